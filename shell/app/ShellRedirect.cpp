// Redirection and pipes.
#include "shell/app/ShellRedirect.h"

#include "shell/app/ShellCommandLine.h"
#include "shell/app/ShellInfo.h"

#include <shell/lib/ShellLib.h>

EFI_STATUS
ShellRedirectSetUp (CHAR16 *Line, ShellRedirectState *State)
{
  (void)Line;
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = ShellInfoObject.NewShellParametersProtocol;
  State->StdIn                              = Parameters->StdIn;
  State->StdOut                             = Parameters->StdOut;
  State->StdErr                             = Parameters->StdErr;
  return EFI_SUCCESS;
}

VOID
ShellRedirectRestore (ShellRedirectState *State)
{
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = ShellInfoObject.NewShellParametersProtocol;
  Parameters->StdIn                         = State->StdIn;
  Parameters->StdOut                        = State->StdOut;
  Parameters->StdErr                        = State->StdErr;
}

BOOLEAN
ShellLineHasPipe (const CHAR16 *Line)
{
  BOOLEAN Quoted = FALSE;
  for (const CHAR16 *Walk = Line; *Walk != 0; Walk++) {
    if (*Walk == u'^' && Walk[1] != 0) {
      Walk++;
    } else if (*Walk == u'"') {
      Quoted = !Quoted;
    } else if (*Walk == u'|' && !Quoted) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS
ShellRunPipeline (const CHAR16 *Line)
{
  (void)Line;
  ShellLibPrintHii (-1, -1, NULL, SHELL_STRING_BAD_PIPE, ShellInfoObject.ShellHiiHandle);
  return EFI_INVALID_PARAMETER;
}
