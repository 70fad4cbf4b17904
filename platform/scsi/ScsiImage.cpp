// Scsi: the platform's SCSI bus and SCSI disk drivers in one image.
#include "platform/scsi/Scsi.h"

#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "Scsi";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  EFI_STATUS Status = ScsiInstallDrivers (ImageHandle);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "Scsi: cannot install its drivers: %r\n", Status));
  }
  return Status;
}
