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

// The execution break (Ctrl-C) as one run of a command sees it. Each poll of the event consumes
// it, so the first answer is kept: Level3BreakReset at the start of the run, Level3Break for each
// test, and Level3BreakEnd at its end, which gives a break seen back to the event so that the
// script running the command stops too. Level3BreakEnd returns whether there was one.
VOID    Level3BreakReset ();
BOOLEAN Level3Break ();
BOOLEAN Level3BreakEnd ();
