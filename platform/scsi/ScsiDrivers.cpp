// Both drivers' bindings and English names, installed once at the image's entry.
#include "platform/scsi/Scsi.h"

#include <Protocol/ComponentName.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

struct DRIVER_NAMES {
  EFI_COMPONENT_NAME2_PROTOCOL  Name2;
  EFI_COMPONENT_NAME_PROTOCOL   Name;
  const CHAR16                 *Text;
};

EFI_STATUS EFIAPI GetDriverName2 (EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName);
EFI_STATUS EFIAPI GetDriverName1 (EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName);

EFI_STATUS EFIAPI
GetControllerName (EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *, CHAR16 **)
{
  return EFI_UNSUPPORTED;
}

DRIVER_NAMES mNames[] = {
  { { GetDriverName2, GetControllerName, (CHAR8 *)"en" }, { GetDriverName1, GetControllerName, (CHAR8 *)"eng" },
    u"SCSI Bus Driver" },
  { { GetDriverName2, GetControllerName, (CHAR8 *)"en" }, { GetDriverName1, GetControllerName, (CHAR8 *)"eng" },
    u"SCSI Disk Driver" },
};

EFI_STATUS
Answer (const DRIVER_NAMES *Names, const CHAR8 *Language, const CHAR8 *Supported, CHAR16 **DriverName)
{
  if (Language == nullptr || DriverName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (AsciiStrCmp (Language, Supported) != 0) {
    return EFI_UNSUPPORTED;
  }
  *DriverName = (CHAR16 *)Names->Text;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
GetDriverName2 (EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName)
{
  for (const DRIVER_NAMES &Names : mNames) {
    if (&Names.Name2 == This) {
      return Answer (&Names, Language, "en", DriverName);
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI
GetDriverName1 (EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName)
{
  for (const DRIVER_NAMES &Names : mNames) {
    if (&Names.Name == This) {
      return Answer (&Names, Language, "eng", DriverName);
    }
  }
  return EFI_INVALID_PARAMETER;
}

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
