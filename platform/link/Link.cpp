// Link: the platform's network driver below IPv4. It installs the deferred-procedure-call
// protocol, then the managed network and ARP driver bindings.
#include "platform/link/Link.h"

#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "Link";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  EFI_STATUS Status = LinkInstallDrivers (ImageHandle);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "Link: cannot install its drivers: %r\n", Status));
  }
  return Status;
}
