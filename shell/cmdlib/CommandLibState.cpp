// State of the command library shared by its parts.
#include <shell/cmdlib/ShellCommandLib.h>

LIST_ENTRY                      ShellMapList;
ShellMapEntry                  *ShellCurrentMapping;
BOOLEAN                         ShellEchoState;
CHAR16                         *mProfileList;
UINTN                           mProfileListSize;
EFI_UNICODE_COLLATION_PROTOCOL *gShellCmdUnicodeCollation;
