// Sorquin: the VLAN configuration driver.
#include <network/vlan/VlanConfigImpl.h>
#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "Sorquin";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  return VlanConfigDriverEntry (ImageHandle, SystemTable);
}
