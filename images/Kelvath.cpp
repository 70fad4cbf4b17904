// Kelvath: the platform configuration database driver.
#include <pcd/PcdDatabase.h>
#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "Kelvath";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  return PcdDriverStart (ImageHandle);
}
