// exit [/b] [code]: asks the shell (or, with /b inside a script, the running script alone) to end
// with code.
#include "shell/commands/standard/StandardCommands.h"
#include "shell/commands/standard/level1/Level1Frame.h"

#include <shell/lib/ShellLib.h>
#include <support/base/BaseLib.h>

namespace {

constexpr SHELL_STATUS kInvalidParameter = 2;

// The exit code's argument: the first that is not "/b".
const CHAR16 *
Argument (const EFI_SHELL_PARAMETERS_PROTOCOL *Parameters)
{
  for (UINTN Index = 1; Index < Parameters->Argc; Index++) {
    if (StrCmp (Parameters->Argv[Index], u"/b") != 0 && StrCmp (Parameters->Argv[Index], u"/B") != 0) {
      return Parameters->Argv[Index];
    }
  }
  return u"";
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunExit (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = gEfiShellParametersProtocol;
  BOOLEAN                        ScriptOnly = FALSE;
  UINT64                         Code       = 0;
  BOOLEAN                        HaveCode   = FALSE;
  for (UINTN Index = 1; Parameters != NULL && Index < Parameters->Argc; Index++) {
    const CHAR16 *Argument = Parameters->Argv[Index];
    if (StrCmp (Argument, u"/b") == 0 || StrCmp (Argument, u"/B") == 0) {
      ScriptOnly = TRUE;
    } else if (Argument[0] == u'-' || Argument[0] == u'/') {
      ShellLibPrintHii (-1, -1, NULL, STR_L1_UNKNOWN_FLAG, Level1HiiHandle, u"exit", Argument);
      return kInvalidParameter;
    } else if (!HaveCode) {
      // Further arguments are ignored.
      if (EFI_ERROR (ShellLibStringToUint64 (Argument, &Code, FALSE, FALSE))) {
        ShellLibPrintHii (-1, -1, NULL, STR_L1_PARAM_INV, Level1HiiHandle, u"exit", Argument);
        return kInvalidParameter;
      }
      HaveCode = TRUE;
    }
  }
  // Outside a script "/b" has no script to end.
  ScriptOnly = ScriptOnly && ShellCmdGetCurrentScript () != NULL;
  if (ScriptOnly && Code > MAX_UINT32) {
    // "lasterror" holds 32 bits: cut, 0x100000000 would read as success. The script still ends,
    // with the error of a bad argument.
    ShellLibPrintHii (-1, -1, NULL, STR_L1_PARAM_INV, Level1HiiHandle, u"exit", Argument (Parameters));
    ShellCmdRegisterExit (TRUE, kInvalidParameter);
    return kInvalidParameter;
  }
  ShellCmdRegisterExit (ScriptOnly, Code);
  return 0;
}
