// Console output and the shutdown switch of the image tests. Header only: every test image carries
// its own copy, as images share no code.
#pragma once

#include <Protocol/LoadedImage.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace TestImage {

// Fills a device-path node's header.
inline VOID
SetNode (EFI_DEVICE_PATH_PROTOCOL *Node, UINT8 Type, UINT8 SubType, UINTN Length)
{
  Node->Type      = Type;
  Node->SubType   = SubType;
  Node->Length[0] = (UINT8)Length;
  Node->Length[1] = (UINT8)(Length >> 8);
}

inline VOID
Print (const CHAR16 *Text)
{
  gST->ConOut->OutputString (gST->ConOut, (CHAR16 *)Text);
}

// TRUE when the image's load options hold Switch as a whole word. The options are UCS-2 text
// that may or may not be NUL-terminated (U-Boot passes its bootargs, hostfw the command line).
inline BOOLEAN
HasSwitch (EFI_HANDLE ImageHandle, const CHAR16 *Switch)
{
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      Image->LoadOptions == NULL) {
    return FALSE;
  }
  const CHAR16 *Options      = (const CHAR16 *)Image->LoadOptions;
  UINTN         Length       = StrnLenS (Options, Image->LoadOptionsSize / sizeof (CHAR16));
  UINTN         SwitchLength = StrLen (Switch);
  for (UINTN Index = 0; Index + SwitchLength <= Length; Index++) {
    BOOLEAN Starts = Index == 0 || Options[Index - 1] == u' ';
    BOOLEAN Ends   = Index + SwitchLength == Length || Options[Index + SwitchLength] == u' ';
    if (Starts && Ends && CompareMem (Options + Index, Switch, SwitchLength * sizeof (CHAR16)) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// Ends the run when the load options say "-shutdown"; otherwise returns Status to the caller.
inline EFI_STATUS
Finish (EFI_HANDLE ImageHandle, EFI_STATUS Status)
{
  if (HasSwitch (ImageHandle, u"-shutdown")) {
    gRT->ResetSystem (EfiResetShutdown, Status, 0, NULL);
  }
  return Status;
}

}  // namespace TestImage
