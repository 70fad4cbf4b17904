// The shell-wide state: zero at load; the entry fills it.
#include "shell/app/ShellInfo.h"

SHELL_INFO ShellInfoObject;
BOOLEAN    ShellAsciiInput;
