// echo [-on|-off] [text]: prints its arguments joined by blanks, or switches script echo.
#include "shell/commands/standard/StandardCommands.h"

#include <shell/lib/ShellLib.h>
#include <support/base/BaseLib.h>

SHELL_STATUS EFIAPI
ShellCommandRunEcho (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = gEfiShellParametersProtocol;
  UINTN                          Argc       = Parameters != NULL ? Parameters->Argc : 0;
  BOOLEAN On  = FALSE;
  BOOLEAN Off = FALSE;
  for (UINTN Index = 1; Index < Argc; Index++) {
    On  = On || StrCmp (Parameters->Argv[Index], u"-on") == 0;
    Off = Off || StrCmp (Parameters->Argv[Index], u"-off") == 0;
  }
  if (On || Off) {
    ShellEchoState = On;
    return 0;
  }
  if (Argc <= 1) {
    ShellLibPrintFormat (-1, -1, u"Echo is %s.\r\n", ShellEchoState ? u"on" : u"off");
    return 0;
  }
  for (UINTN Index = 1; Index < Argc; Index++) {
    ShellLibPrintFormat (-1, -1, Index + 1 < Argc ? u"%s " : u"%s\r\n", Parameters->Argv[Index]);
  }
  return 0;
}
