// The driver's protocols, installed once at the image's entry.
#include "platform/link/Link.h"

#include <support/base/UefiBootServicesTableLib.h>

EFI_STATUS
LinkInstallDrivers (EFI_HANDLE ImageHandle)
{
  EFI_STATUS Status = LinkDpcInstall ();
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = NetLibInitializeDpc ();
  if (EFI_ERROR (Status)) {
    return Status;
  }
  gMnpDriverBinding.ImageHandle         = ImageHandle;
  gMnpDriverBinding.DriverBindingHandle = ImageHandle;
  Status = gBS->InstallProtocolInterface (&gMnpDriverBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                          EFI_NATIVE_INTERFACE, &gMnpDriverBinding);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // A handle of its own: one handle carries one driver binding.
  gArpDriverBinding.ImageHandle         = ImageHandle;
  gArpDriverBinding.DriverBindingHandle = NULL;
  Status = gBS->InstallProtocolInterface (&gArpDriverBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                          EFI_NATIVE_INTERFACE, &gArpDriverBinding);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return LinkInstallNames (gMnpDriverBinding.DriverBindingHandle, gArpDriverBinding.DriverBindingHandle);
}
