// The setsize command: set the size of files, creating those that are missing.
#include "shell/commands/debug/debug1/Debug1Commands.h"

#include <shell/lib/ShellLibFileTable.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

constexpr ShellOptionItem mNoOptions[] = { { nullptr, ShellOptionFlag } };
constexpr const CHAR16   *mName        = u"setsize";

// Sets one file's size; the result and its message.
SHELL_STATUS
SetOneFile (const CHAR16 *FileName, UINT64 Size, BOOLEAN First)
{
  SHELL_FILE_HANDLE File   = NULL;
  EFI_STATUS        Opened = ShellLibOpenFileByName (FileName, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  if (EFI_ERROR (Opened) &&
      EFI_ERROR (Opened = ShellLibOpenFileByName (FileName, &File,
                                                  EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    // A file there that cannot be written (a read-only volume) is said with its reason.
    if (Opened == EFI_WRITE_PROTECTED || Opened == EFI_ACCESS_DENIED || Opened == EFI_VOLUME_FULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_FILE_OPEN_FAIL, Debug1HiiHandle, FileName, Opened);
      return (SHELL_STATUS)(Opened & ~MAX_BIT);
    }
    if (First) {
      ShellLibPrintHii (-1, -1, NULL, STR_FILE_NOT_SPEC, Debug1HiiHandle, mName);
    } else {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, Debug1HiiHandle, mName, FileName);
    }
    return SHELL_INVALID_PARAMETER;
  }
  EFI_STATUS     Status = EFI_DEVICE_ERROR;
  EFI_FILE_INFO *Info   = ShellLibGetFileInfo (File);
  if (Info != NULL) {
    Info->FileSize = Size;
    Status         = ShellFileFunctions ().SetFileInfo (File, Info);
    FreePool (Info);
  }
  ShellLibCloseFile (&File);
  if (Status == EFI_VOLUME_FULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_SET_SIZE_FULL, Debug1HiiHandle, mName);
    return SHELL_VOLUME_FULL;
  }
  if (EFI_ERROR (Status)) {
    ShellLibPrintHii (-1, -1, NULL, STR_SET_SIZE_FAIL, Debug1HiiHandle, mName, FileName);
    return SHELL_INVALID_PARAMETER;
  }
  ShellLibPrintHii (-1, -1, NULL, STR_SET_SIZE_DONE, Debug1HiiHandle, FileName);
  return SHELL_SUCCESS;
}

SHELL_STATUS
RunSetSize (const ShellOptionPackage *Package)
{
  UINTN Count = ShellLibGetPositionalCount (Package);
  if (Count < 3) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_FEW, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  UINT64 Size = 0;
  if (EFI_ERROR (ShellLibStringToUint64 (ShellLibGetPositional (Package, 1), &Size, FALSE, FALSE))) {
    ShellLibPrintHii (-1, -1, NULL, STR_SIZE_NOT_SPEC, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  for (UINTN Position = 2; Position < Count && Result == SHELL_SUCCESS; Position++) {
    Result = SetOneFile (ShellLibGetPositional (Package, Position), Size, Position == 2);
  }
  return Result;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunSetSize (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Debug1RunCommand (mName, mNoOptions, TRUE, RunSetSize);
}
