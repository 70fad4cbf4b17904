// Lumbrin: the form display engine driver.
#include <display/FormDisplay.h>
#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "Lumbrin";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  return DisplayDriverEntry (ImageHandle, SystemTable);
}
