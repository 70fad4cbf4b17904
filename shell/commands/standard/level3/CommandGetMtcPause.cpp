// getmtc: the next monotonic count. pause [-q]: waits in a script for a key; q ends the script.
#include "shell/commands/standard/level3/Level3Frame.h"

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr ShellOptionItem mNoOptions[] = {
  { nullptr, ShellOptionFlag },
};

constexpr ShellOptionItem mPauseOptions[] = {
  { u"-q", ShellOptionFlag },
  { nullptr, ShellOptionFlag },
};

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunGetMtc (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  Level3Reinitialize (FALSE);
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level3ParseCommandLine (u"getmtc", mNoOptions, &Package);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  if (ShellLibGetPositionalCount (Package) > 1) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_TOO_MANY, Level3HiiHandle, u"getmtc");
    Result = SHELL_INVALID_PARAMETER;
  } else {
    UINT64     Count  = 0;
    EFI_STATUS Status = gBS->GetNextMonotonicCount (&Count);
    if (Status == EFI_SECURITY_VIOLATION) {
      Result = SHELL_SECURITY_VIOLATION;
    } else if (EFI_ERROR (Status)) {
      Result = SHELL_DEVICE_ERROR;
    } else {
      ShellLibPrintHii (-1, -1, NULL, STR_GETMTC_OUTPUT, Level3HiiHandle, Count);
    }
  }
  ShellLibFreeOptionPackage (Package);
  return Result;
}

SHELL_STATUS EFIAPI
ShellCommandRunPause (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  Level3Reinitialize (TRUE);
  if (ShellCmdGetCurrentScript () == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_NOT_IN_SCRIPT, Level3HiiHandle, u"pause");
    return SHELL_UNSUPPORTED;
  }
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level3ParseCommandLine (u"pause", mPauseOptions, &Package);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  if (ShellLibGetPositionalCount (Package) > 1) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_TOO_MANY, Level3HiiHandle, u"pause");
    ShellLibFreeOptionPackage (Package);
    return SHELL_INVALID_PARAMETER;
  }
  VOID      *Answer = NULL;
  EFI_STATUS Status = ShellLibGetOptionFlag (Package, u"-q")
                          ? ShellLibPromptForResponse (ShellPromptQuitContinue, NULL, &Answer)
                          : ShellLibPromptForResponseHii (ShellPromptQuitContinue, STR_PAUSE_PROMPT, Level3HiiHandle,
                                                          &Answer);
  if (EFI_ERROR (Status) || Answer == NULL || *(ShellPromptResponse *)Answer == ShellPromptAnswerQuit) {
    ShellCmdRegisterExit (TRUE, 0);
    Result = SHELL_ABORTED;
  }
  if (Answer != NULL) {
    FreePool (Answer);
  }
  ShellLibFreeOptionPackage (Package);
  return Result;
}
