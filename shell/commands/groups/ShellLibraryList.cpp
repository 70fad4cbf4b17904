// The shell image's start-up and teardown lists: every library constructor in order, then the
// command groups; the destructors in reverse order.
#include "shell/commands/groups/ShellCommandGroups.h"

#include <Guid/ConfigurationTables.h>
#include <hii/HiiLib.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <shell/lib/ShellLib.h>
#include <support/DebugLib.h>
#include <support/UefiLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr ShellCommandGroupId kGroupOrder[] = {
  ShellGroupLevel2, ShellGroupLevel1, ShellGroupLevel3,   ShellGroupDriver1,  ShellGroupAcpiView,
  ShellGroupDebug1, ShellGroupBcfg,   ShellGroupInstall1, ShellGroupNetwork1,
};

// Found at start-up for the libraries that read them; a firmware without them (U-Boot) has none.
VOID *mDxeServicesTable;
VOID *mHobList;

}  // namespace

EFI_STATUS
ShellLibraryConstructorList (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  if (ImageHandle == NULL || SystemTable == NULL || SystemTable->BootServices == NULL ||
      SystemTable->RuntimeServices == NULL || gBS == NULL || gRT == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = HiiLibInitialize ();
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EfiLibGetConfigurationTable (&gEfiDxeServicesTableGuid, &mDxeServicesTable);
  if (mHobList == NULL) {
    EfiLibGetConfigurationTable (&gEfiHobListGuid, &mHobList);
  }
  ShellLibConstructor (ImageHandle, SystemTable);
  HandleParsingLibConstructor (ImageHandle, SystemTable);
  // Without any collation the commands cannot compare names.
  if (EFI_ERROR (ShellCmdLibConstructor (ImageHandle, SystemTable))) {
    return EFI_DEVICE_ERROR;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  for (ShellCommandGroupId Group : kGroupOrder) {
    Status = ShellCommandGroupConstructor (Group, ImageHandle);
    if (EFI_ERROR (Status) && !EFI_ERROR (Result)) {
      Result = Status;
    }
  }
  return Result;
}

EFI_STATUS
ShellLibraryDestructorList (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  for (UINTN Index = sizeof (kGroupOrder) / sizeof (kGroupOrder[0]); Index > 0; Index--) {
    ShellCommandGroupDestructor (kGroupOrder[Index - 1]);
  }
  ShellCmdLibDestructor (ImageHandle, SystemTable);
  HandleParsingLibDestructor (ImageHandle, SystemTable);
  return ShellLibDestructor (ImageHandle, SystemTable);
}
