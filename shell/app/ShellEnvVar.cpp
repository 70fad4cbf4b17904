// The environment-variable cache.
#include <shell/app/ShellEnvVar.h>

LIST_ENTRY ShellEnvCache;
