// Shared frame of the level 3 commands: the group's HII handle and the option parse.
#pragma once

#include <shell/commands/strings/ShellCommandStrings.h>
#include "shell/commands/standard/StandardCommands.h"

#include <shell/lib/ShellLib.h>

#include "Level3CommandsStrings.h"

#define Level3HiiHandle (ShellCommandGroupHiiHandle[ShellGroupLevel3])

// Parses the running command's line against Table; an unknown flag prints the group's message
// and gives SHELL_INVALID_PARAMETER. *Package is NULL for an empty line.
SHELL_STATUS Level3ParseCommandLine (const CHAR16 *Name, const ShellOptionItem *Table, ShellOptionPackage **Package,
                                     BOOLEAN AllowNumbers = FALSE);

// Re-initialises the shell library and, with CommandLib, the command library.
VOID Level3Reinitialize (BOOLEAN CommandLib);
