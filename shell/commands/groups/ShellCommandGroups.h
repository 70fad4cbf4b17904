// The shell's nine command groups: each adds its string package and registers its commands and
// built-in aliases with the command library. A command row without a handler is one not built
// yet: its group leaves it out.
#pragma once

#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/commands/strings/ShellCommandStrings.h>

// One row of a group: a command, or (Alias set) a built-in alias of the text in Name.
struct ShellCommandRow {
  const CHAR16        *Name;
  ShellCommandHandler  Handler;     // NULL: not built yet
  UINT8                Level;       // minimum support level
  BOOLEAN              LastError;   // the result goes to "lasterror"
  EFI_STRING_ID        HelpId;      // manual text in the group's package
  const CHAR16        *Alias;       // an alias row: the alias of Name
};

struct ShellCommandGroup {
  const CHAR16           *Name;
  EFI_GUID                PackageListGuid;
  const UINT8            *Package;       // the compiled string package; NULL: the group adds none
  const CHAR16           *Profile;       // "" for the level groups
  ShellGetManFileName     ManFile;
  const ShellCommandRow  *Rows;
  UINTN                   RowCount;
};

extern const ShellCommandGroup ShellCommandGroups[ShellGroupCount];

// Adds the group's package and registers its rows that have a handler, and its aliases.
// EFI_DEVICE_ERROR (nothing registered) when the package cannot be added.
EFI_STATUS ShellCommandGroupConstructor (ShellCommandGroupId Group, EFI_HANDLE ImageHandle);
// Removes the group's package when the group added it.
EFI_STATUS ShellCommandGroupDestructor (ShellCommandGroupId Group);
