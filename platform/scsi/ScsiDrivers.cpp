// Both drivers' bindings and English names, installed once at the image's entry.
#include "platform/scsi/Scsi.h"

#include <support/UefiLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

ENGLISH_DRIVER_NAME mNames[] = { EnglishDriverName (u"SCSI Bus Driver"), EnglishDriverName (u"SCSI Disk Driver") };

}  // namespace

EFI_STATUS
ScsiInstallDrivers (EFI_HANDLE ImageHandle)
{
  // A handle each: one handle carries one driver binding.
  EFI_DRIVER_BINDING_PROTOCOL *Bindings[] = { &gScsiBusDriverBinding, &gScsiDiskDriverBinding };
  for (UINTN Index = 0; Index < 2; Index++) {
    Bindings[Index]->ImageHandle         = ImageHandle;
    Bindings[Index]->DriverBindingHandle = Index == 0 ? ImageHandle : nullptr;
    EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (
      &Bindings[Index]->DriverBindingHandle, &gEfiDriverBindingProtocolGuid, Bindings[Index],
      &gEfiComponentName2ProtocolGuid, &mNames[Index].Name2, &gEfiComponentNameProtocolGuid, &mNames[Index].Name,
      nullptr);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}
