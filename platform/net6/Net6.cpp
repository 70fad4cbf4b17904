// Net6: the platform's IPv6 driver image. Its entry starts lwIP and installs the driver binding.
#include "platform/net6/Net6.h"

#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Brings up the stack first and publishes the driver binding only if that worked, so no binding is
// offered without a stack.
const CHAR8 *const gEfiCallerBaseName = "Net6";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  EFI_STATUS Status = Net6StackInitialize ();
  if (!EFI_ERROR (Status)) {
    gNet6DriverBinding.ImageHandle         = ImageHandle;
    gNet6DriverBinding.DriverBindingHandle = ImageHandle;
    // The handle passed in is already set, so the protocol goes onto the image handle and no new
    // one is created.
    Status = gBS->InstallProtocolInterface (&gNet6DriverBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                            EFI_NATIVE_INTERFACE, &gNet6DriverBinding);
  }
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "Net6: cannot start: %r\n", Status));
  }
  return Status;
}
