// Dovrik: the IPv4 driver.
#include <network/ipv4/Ip4Impl.h>
#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "Dovrik";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  return Ip4DriverEntry (ImageHandle, SystemTable);
}
