// smbiosview as an application: its load options become the command's arguments through a
// shell-parameters protocol on its own image handle, and its output goes to the console. The
// command's result is the image's status.
#include "shell/commands/debug/smbiosview/SmbiosView.h"

#include <Protocol/LoadedImage.h>
#include <hii/HiiLib.h>
#include <shell/commands/groups/ShellCommandGroups.h>
#include <shell/lib/ShellLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Runs the smbiosview handler directly from an image entry point, with no shell underneath. The
// entry point cuts the load options into mArgv, publishes mParameters on the image handle, points
// the two shell globals at this file's objects and adds the Debug1 strings before it calls the
// command. ConsoleWriteFile then receives what the command writes. Teardown comes after the
// command returns, because the arguments point into the pool copy of the options.
const CHAR8 *const gEfiCallerBaseName = "SmbiosViewApp";

namespace {

constexpr UINTN kMaxArguments = 16;

// BufferSize counts bytes: 10 bytes give 5 characters in a 12-byte zeroed copy, whose last element
// is the NUL. The file handle is ignored, so every write lands on ConOut.
EFI_STATUS EFIAPI
ConsoleWriteFile (SHELL_FILE_HANDLE, UINTN *BufferSize, VOID *Buffer)
{
  // The text arrives without its NUL; the console takes NUL-terminated strings.
  UINTN   Count = *BufferSize / sizeof (CHAR16);
  CHAR16 *Text  = static_cast<CHAR16 *> (AllocateZeroPool ((Count + 1) * sizeof (CHAR16)));
  if (Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem (Text, Buffer, Count * sizeof (CHAR16));
  EFI_STATUS Status = gST->ConOut->OutputString (gST->ConOut, Text);
  FreePool (Text);
  return Status;
}

// Only WriteFile is filled in later; the other members stay null from static initialization.
EFI_SHELL_PROTOCOL            mShell;
EFI_SHELL_PARAMETERS_PROTOCOL mParameters;
CHAR16                       *mArgv[kMaxArguments];

// Splits the load options at blanks into mArgv (in place, in a pool copy).
UINTN
SplitLoadOptions (EFI_HANDLE ImageHandle, CHAR16 **Copy)
{
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  *Copy                             = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded)) ||
      Loaded->LoadOptions == NULL) {
    return 0;
  }
  UINTN Count = Loaded->LoadOptionsSize / sizeof (CHAR16);
  *Copy       = static_cast<CHAR16 *> (AllocateZeroPool ((Count + 1) * sizeof (CHAR16)));
  if (*Copy == NULL) {
    return 0;
  }
  CopyMem (*Copy, Loaded->LoadOptions, Count * sizeof (CHAR16));
  UINTN Argc = 0;
  // Zeroing the blanks before a word also ends the word before it: "a  bc" yields Argc 2 with "a"
  // and "bc". Quotes have no special meaning here.
  for (CHAR16 *Walk = *Copy; *Walk != 0 && Argc < kMaxArguments;) {
    while (*Walk == u' ') {
      *Walk++ = 0;
    }
    if (*Walk == 0) {
      break;
    }
    mArgv[Argc++] = Walk;
    while (*Walk != 0 && *Walk != u' ') {
      Walk++;
    }
  }
  return Argc;
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS Status = HiiLibInitialize ();
  if (EFI_ERROR (Status)) {
    return Status;
  }
  CHAR16 *Options = NULL;
  mParameters.Argc = SplitLoadOptions (ImageHandle, &Options);
  mParameters.Argv = mArgv;
  mShell.WriteFile = ConsoleWriteFile;
  // The handle is not null, so the protocol joins the existing image handle instead of creating a
  // new one.
  Status = gBS->InstallProtocolInterface (&ImageHandle, &gEfiShellParametersProtocolGuid,
                                                     EFI_NATIVE_INTERFACE, &mParameters);
  if (EFI_ERROR (Status)) {
    FreePool (Options);
    return Status;
  }
  gEfiShellParametersProtocol    = &mParameters;
  gEfiShellProtocol              = &mShell;
  const ShellCommandGroup &Group = ShellCommandGroups[ShellGroupDebug1];
  Debug1HiiHandle                = HiiAddPackageList (&Group.PackageListGuid, ImageHandle, Group.Package);

  SHELL_STATUS Result = ShellCommandRunSmbiosView (ImageHandle, SystemTable);

  HiiRemovePackageList (Debug1HiiHandle);
  Debug1HiiHandle             = NULL;
  gEfiShellProtocol           = NULL;
  gEfiShellParametersProtocol = NULL;
  // mParameters lives in this image, so the interface must be gone before the image returns.
  gBS->UninstallProtocolInterface (ImageHandle, &gEfiShellParametersProtocolGuid, &mParameters);
  FreePool (Options);
  // ENCODE_ERROR sets the top bit, so SHELL_INVALID_PARAMETER (2) leaves as EFI_INVALID_PARAMETER.
  return Result == SHELL_SUCCESS ? EFI_SUCCESS : ENCODE_ERROR (Result);
}
