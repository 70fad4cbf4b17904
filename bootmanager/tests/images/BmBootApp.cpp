// The boot manager library in an image of its own, for runs of hostfw:
//   BmBootApp [refresh] [list] [boot HEX] ...   each word in turn: connect all devices and
//                                               refresh the boot options; print "Boot#### text"
//                                               for each BootOrder option; boot Boot#### and
//                                               print "status: TEXT"
#include <Uefi.h>
#include <Guid/GlobalVariable.h>
#include <Protocol/LoadedImage.h>

#include <bootmanager/BootManagerLib.h>
#include <hii/HiiLib.h>

#include <support/DebugLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "BmBootApp";

namespace {

VOID
ListOptions ()
{
  UINTN Count = 0;
  BmLoadOptionRecord *Options = BmLoadBootOptions (&Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    EfiLibPrint (u"Boot%04x %s\n", (UINT32)Options[Index].OptionNumber, Options[Index].Description);
  }
  if (Options != NULL) {
    BmReleaseLoadOptions (Options, Count);
  }
}

VOID
Boot (const CHAR16 *Number)
{
  CHAR16 Name[16];
  UnicodeFormatPrint (Name, sizeof Name, u"Boot%s", Number);
  BmLoadOptionRecord Option;
  EFI_STATUS Status = BmParseLoadOptionVariable (Name, &gEfiGlobalVariableGuid, &Option);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"%s: %r\n", Name, Status);
    return;
  }
  BmBootOption (&Option);
  EfiLibPrint (u"status: %r\n", Option.Status);
  BmReleaseLoadOption (&Option);
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage))) {
    return EFI_LOAD_ERROR;
  }
  HiiLibInitialize ();
  // The command line: the image's name, then the words, separated by blanks.
  UINTN   Length = LoadedImage->LoadOptionsSize / sizeof (CHAR16);
  CHAR16 *Line   = (CHAR16 *)AllocateZeroPool ((Length + 1) * sizeof (CHAR16));
  if (Line == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Length != 0) {
    CopyMem (Line, LoadedImage->LoadOptions, Length * sizeof (CHAR16));
  }
  CHAR16 *Words[16];
  UINTN   Count = 0;
  for (CHAR16 *Walk = Line; *Walk != 0 && Count < 16;) {
    while (*Walk == u' ') {
      *Walk++ = 0;
    }
    if (*Walk == 0) {
      break;
    }
    Words[Count++] = Walk;
    while (*Walk != 0 && *Walk != u' ') {
      Walk++;
    }
  }
  for (UINTN Index = 1; Index < Count; Index++) {
    if (StrCmp (Words[Index], u"refresh") == 0) {
      BmConnectAllDevices ();
      BmRefreshBootOptions ();
    } else if (StrCmp (Words[Index], u"list") == 0) {
      ListOptions ();
    } else if (StrCmp (Words[Index], u"boot") == 0 && Index + 1 < Count) {
      Boot (Words[++Index]);
    } else {
      EfiLibPrint (u"unknown word: %s\n", Words[Index]);
    }
  }
  FreePool (Line);
  return EFI_SUCCESS;
}
