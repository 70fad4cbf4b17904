// The command groups' HII handles, set as the groups add their packages.
#include "shell/commands/strings/ShellCommandStrings.h"

EFI_HII_HANDLE ShellCommandGroupHiiHandle[ShellGroupCount];
EFI_HII_HANDLE Debug1HiiHandle;
