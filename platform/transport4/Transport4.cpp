// Transport4: the platform's UDP4, DHCP4, DNS4 and TCP4 over Dovrik's IP4 children.
#include "platform/transport4/Transport4.h"

#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "Transport4";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *)
{
  Pl011UartInitialize ();
  EFI_STATUS Status = Transport4InstallDriver (ImageHandle);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "Transport4: cannot install its driver: %r\n", Status));
  }
  return Status;
}
