// Fat: the platform's Disk I/O, partition and FAT file system drivers in one image.
#include "platform/fat/Fat.h"

#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "Fat";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  EFI_STATUS Status = FatInstallDrivers (ImageHandle);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "Fat: cannot install its drivers: %r\n", Status));
  }
  return Status;
}
