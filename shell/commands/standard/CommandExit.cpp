// exit [/b] [code]: asks the shell (or, with /b inside a script, the running script alone) to end
// with code.
#include "shell/commands/standard/StandardCommands.h"
#include "shell/commands/standard/level1/Level1Frame.h"

#include <shell/lib/ShellLib.h>
#include <support/base/BaseLib.h>

namespace {

constexpr SHELL_STATUS kInvalidParameter = 2;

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
  ShellCmdRegisterExit (ScriptOnly && ShellCmdGetCurrentScript () != NULL, Code);
  return 0;
}
