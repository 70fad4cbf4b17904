// echo [-on|-off] [text]: prints its arguments joined by blanks, or switches script echo.
#include "shell/commands/standard/StandardCommands.h"
#include "shell/commands/standard/level3/Level3Frame.h"

#include <shell/lib/ShellLib.h>
#include <support/base/BaseLib.h>

namespace {

constexpr ShellOptionItem mEchoOptions[] = {
  { u"-on", ShellOptionFlag },
  { u"-off", ShellOptionFlag },
  { nullptr, ShellOptionFlag },
};

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunEcho (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  Level3Reinitialize (FALSE);
  ShellOptionPackage *Package = NULL;
  // Numbers are text ("echo -5" prints -5); any other unknown "-x" is refused; "^-x" prints -x.
  SHELL_STATUS Result = Level3ParseCommandLine (u"echo", mEchoOptions, &Package, TRUE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  UINTN Count = ShellLibGetPositionalCount (Package);
  if (ShellLibGetOptionFlag (Package, u"-on")) {
    ShellEchoState = TRUE;
  } else if (ShellLibGetOptionFlag (Package, u"-off")) {
    ShellEchoState = FALSE;
  } else if (Count > 1) {
    for (UINTN Index = 1; Index < Count; Index++) {
      ShellLibPrintFormat (-1, -1, Index + 1 < Count ? u"%s " : u"%s\r\n", ShellLibGetPositional (Package, Index));
    }
  } else {
    ShellLibPrintHii (-1, -1, NULL, ShellEchoState ? STR_ECHO_ON : STR_ECHO_OFF, Level3HiiHandle);
  }
  ShellLibFreeOptionPackage (Package);
  return SHELL_SUCCESS;
}
