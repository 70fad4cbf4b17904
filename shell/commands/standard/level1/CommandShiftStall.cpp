// shift: moves a script's arguments down by one. stall microseconds: waits.
#include "shell/commands/standard/level1/Level1Frame.h"

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr ShellOptionItem mNoOptions[] = {
  { nullptr, ShellOptionFlag },
};

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunShift (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  ShellCmdLibInitialize ();
  ShellScriptFile *Script = ShellCmdGetCurrentScript ();
  if (!Level1InScript () || Script == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_SCRIPT, Level1HiiHandle, u"shift");
    return SHELL_UNSUPPORTED;
  }
  if (Script->Argc <= 1 || Script->Argv == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_TOO_FEW, Level1HiiHandle, u"shift");
    return SHELL_UNSUPPORTED;
  }
  if (Script->Argv[0] != NULL) {
    FreePool (Script->Argv[0]);
  }
  for (UINTN Index = 0; Index + 1 < Script->Argc; Index++) {
    Script->Argv[Index] = Script->Argv[Index + 1];
  }
  Script->Argv[Script->Argc - 1] = NULL;
  Script->Argc--;
  return SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI
ShellCommandRunStall (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  ShellLibReinitialize ();
  ShellCmdLibInitialize ();
  ShellOptionPackage *Package = NULL;
  CHAR16             *Problem = NULL;
  EFI_STATUS          Status  = ShellLibParseCommandLine (mNoOptions, &Package, &Problem, FALSE);
  if (EFI_ERROR (Status)) {
    if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_L1_UNKNOWN_FLAG, Level1HiiHandle, u"stall", Problem);
    }
    if (Problem != NULL) {
      FreePool (Problem);
    }
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  UINTN        Count  = ShellLibGetPositionalCount (Package);
  UINT64       Micro  = 0;
  if (Count > 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_TOO_MANY, Level1HiiHandle, u"stall");
    Result = SHELL_INVALID_PARAMETER;
  } else if (Count < 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_TOO_FEW, Level1HiiHandle, u"stall");
    Result = SHELL_INVALID_PARAMETER;
  } else if (Level1IsIncompleteNumber (ShellLibGetPositional (Package, 1)) ||
             EFI_ERROR (ShellLibStringToUint64 (ShellLibGetPositional (Package, 1), &Micro, FALSE, FALSE))) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_PARAM_INV, Level1HiiHandle, u"stall", ShellLibGetPositional (Package, 1));
    Result = SHELL_INVALID_PARAMETER;
  } else if (EFI_ERROR (gBS->Stall ((UINTN)Micro))) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_STALL_FAILED, Level1HiiHandle, u"stall");
    Result = SHELL_DEVICE_ERROR;
  }
  ShellLibFreeOptionPackage (Package);
  return Result;
}
