// The protocols the shell library found for the running image.
#include <shell/lib/ShellLib.h>

EFI_SHELL_PROTOCOL            *gEfiShellProtocol;
EFI_SHELL_PARAMETERS_PROTOCOL *gEfiShellParametersProtocol;
EFI_SHELL_INTERFACE           *mEfiShellInterface;
