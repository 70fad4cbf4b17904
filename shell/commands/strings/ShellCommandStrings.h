// The shell's command groups by id and the HII handle of each group's string package: what a
// command needs to print its messages. The generated <Group>CommandsStrings.h headers hold the
// string ids; the groups library (shell/commands/groups/) adds the packages and sets the handles.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

enum ShellCommandGroupId : UINT32 {
  ShellGroupLevel2,
  ShellGroupLevel1,
  ShellGroupLevel3,
  ShellGroupDriver1,
  ShellGroupAcpiView,
  ShellGroupDebug1,
  ShellGroupBcfg,
  ShellGroupInstall1,   // bcfg under the profile "Install1" when Debug1 did not register it
  ShellGroupNetwork1,
  ShellGroupCount,
};

// The HII handle of each group's package, NULL until the group added it (bcfg's also when
// Debug1 added it for bcfg).
extern EFI_HII_HANDLE ShellCommandGroupHiiHandle[ShellGroupCount];
// The Debug1 group's package, as the debug commands print their messages from it.
extern EFI_HII_HANDLE Debug1HiiHandle;
