// The shell's nine command groups: each adds its string package and registers its commands and
// built-in aliases with the command library. A command row without a handler is one not built
// yet: its group leaves it out.
#pragma once

#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/commands/strings/ShellCommandStrings.h>

// A command of a group. A row without a handler is a command not built yet: it is left out.
struct ShellCommandRow {
  const CHAR16        *Name;
  ShellCommandHandler  Handler;     // NULL: not built yet
  UINT8                Level;       // minimum support level
  BOOLEAN              LastError;   // the result goes to "lasterror"
  EFI_STRING_ID        HelpId;      // manual text in the group's package
};

// A built-in alias that a group registers: Alias stands for the command line Command.
struct ShellAliasRow {
  const CHAR16 *Alias;
  const CHAR16 *Command;
};

struct ShellCommandGroup {
  const CHAR16           *Name;
  EFI_GUID                PackageListGuid;
  const UINT8            *Package;       // the compiled string package; NULL: the group adds none
  const CHAR16           *Profile;       // "" for the level groups
  ShellGetManFileName     ManFile;
  const ShellCommandRow  *Rows;
  UINTN                   RowCount;
  const ShellAliasRow    *Aliases;
  UINTN                   AliasCount;
};

extern const ShellCommandGroup ShellCommandGroups[ShellGroupCount];

// Adds the group's package and registers its rows that have a handler, and its aliases.
// EFI_DEVICE_ERROR (nothing registered) when the package cannot be added.
EFI_STATUS ShellCommandGroupConstructor (ShellCommandGroupId Group, EFI_HANDLE ImageHandle);
// Removes the group's package when the group added it.
EFI_STATUS ShellCommandGroupDestructor (ShellCommandGroupId Group);
