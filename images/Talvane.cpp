// Talvane: the front-page application.
#include <setup/Setup.h>
#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "Talvane";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  return FrontPageEntry (ImageHandle, SystemTable);
}
