// The VLAN configuration driver's entry and its driver binding: a started NIC carries the
// caller-id marker and a child handle with its form.
#include "VlanConfigImpl.h"

#include <Protocol/LoadedImage.h>

#include <hii/HiiLib.h>
#include <network/lib/NetLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Binds the driver to controllers that carry the VLAN configuration protocol. Start opens that
// protocol, builds a private record with the form and its child handle, and installs the record on
// the NIC under the caller-id GUID; Stop finds the record there and undoes these steps. Supported
// makes the same open as a trial and closes it. The entry point fills in the two handles that are
// NULL here and publishes the binding.
EFI_DRIVER_BINDING_PROTOCOL gVlanConfigDriverBinding = {
  VlanConfigDriverBindingSupported,
  VlanConfigDriverBindingStart,
  VlanConfigDriverBindingStop,
  kVlanDriverVersion,
  NULL,
  NULL,
};

namespace {

// Start copies this into each new record, which supplies the signature and the form callbacks. The
// values are positional, so they must follow the order of the structure's members. The NULL fields
// tell UninstallVlanConfigForm what there is nothing to undo for.
constexpr VLAN_CONFIG_PRIVATE_DATA mVlanConfigPrivateDataTemplate = {
  VLAN_CONFIG_PRIVATE_DATA_SIGNATURE,
  { VlanExtractConfig, VlanRouteConfig, VlanCallback },
  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, {},
};

// Takes back Start's BY_DRIVER open. ImageHandle must be the agent given to that open, the driver
// binding handle, or CloseProtocol finds no match. The device path was fetched with GET_PROTOCOL
// and needs no close.
VOID
CloseNicProtocols (EFI_HANDLE ControllerHandle, EFI_HANDLE ImageHandle)
{
  gBS->CloseProtocol (ControllerHandle, &gEfiVlanConfigProtocolGuid, ImageHandle, ControllerHandle);
}

}  // namespace

// The record starts at the address of its embedded ConfigAccess less that member's offset. A wrong
// signature is reported, and the pointer is returned all the same.
VLAN_CONFIG_PRIVATE_DATA *
VlanConfigPrivateFromAccess (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This)
{
  auto *PrivateData = reinterpret_cast<VLAN_CONFIG_PRIVATE_DATA *> (
    reinterpret_cast<UINTN> (This) - offsetof (VLAN_CONFIG_PRIVATE_DATA, ConfigAccess));
  if (PrivateData->Signature != VLAN_CONFIG_PRIVATE_DATA_SIGNATURE) {
    DebugAssertReport (__FILE__, __LINE__, "CR has Bad Signature");
  }
  return PrivateData;
}

// The BY_DRIVER open fails when the protocol is absent or another driver holds it, so it is the
// whole test. It is closed at once because Supported must leave the controller as it found it.
EFI_STATUS EFIAPI
VlanConfigDriverBindingSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                  EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath)
{
  EFI_VLAN_CONFIG_PROTOCOL *VlanConfig = NULL;
  EFI_STATUS Status = gBS->OpenProtocol (ControllerHandle, &gEfiVlanConfigProtocolGuid, (VOID **)&VlanConfig,
                                         This->DriverBindingHandle, ControllerHandle, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  gBS->CloseProtocol (ControllerHandle, &gEfiVlanConfigProtocolGuid, This->DriverBindingHandle, ControllerHandle);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
VlanConfigDriverBindingStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                              EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath)
{
  VOID *Marker = NULL;
  // The marker's presence means the NIC is already managed; its value is not used here.
  if (!EFI_ERROR (gBS->OpenProtocol (ControllerHandle, &gVlanConfigCallerIdGuid, &Marker, This->DriverBindingHandle,
                                     ControllerHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_ALREADY_STARTED;
  }
  EFI_VLAN_CONFIG_PROTOCOL *VlanConfig = NULL;
  EFI_STATUS Status = gBS->OpenProtocol (ControllerHandle, &gEfiVlanConfigProtocolGuid, (VOID **)&VlanConfig,
                                         This->DriverBindingHandle, ControllerHandle, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
  Status = gBS->OpenProtocol (ControllerHandle, &gEfiDevicePathProtocolGuid, (VOID **)&DevicePath,
                              This->DriverBindingHandle, ControllerHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    CloseNicProtocols (ControllerHandle, This->DriverBindingHandle);
    return Status;
  }
  auto *PrivateData = static_cast<VLAN_CONFIG_PRIVATE_DATA *> (
    AllocateCopyPool (sizeof (VLAN_CONFIG_PRIVATE_DATA), &mVlanConfigPrivateDataTemplate));
  if (PrivateData == NULL) {
    CloseNicProtocols (ControllerHandle, This->DriverBindingHandle);
    return EFI_OUT_OF_RESOURCES;
  }
  // Despite the field's name this is the driver binding handle. InstallVlanConfigForm uses it as
  // the agent when it opens the protocol for the child.
  PrivateData->ImageHandle      = This->DriverBindingHandle;
  PrivateData->ControllerHandle = ControllerHandle;
  PrivateData->VlanConfig       = VlanConfig;
  PrivateData->ParentDevicePath = DevicePath;

  Status = InstallVlanConfigForm (PrivateData);
  if (!EFI_ERROR (Status)) {
    // The marker goes on last, so a NIC that carries it has a complete form behind it.
    Status = gBS->InstallMultipleProtocolInterfaces (&ControllerHandle, &gVlanConfigCallerIdGuid, PrivateData, NULL);
  }
  // The form may be partly built here; UninstallVlanConfigForm goes by the fields that are set.
  if (EFI_ERROR (Status)) {
    CloseNicProtocols (ControllerHandle, This->DriverBindingHandle);
    UninstallVlanConfigForm (PrivateData);
    PrivateData->Signature = 0;
    FreePool (PrivateData);
  }
  return Status;
}

// Firmware stops a controller with children in two calls, first with the child handles, then with
// none. The first removes the form and its child; the second removes the marker, closes the
// protocol and frees the record.
EFI_STATUS EFIAPI
VlanConfigDriverBindingStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE ControllerHandle, UINTN NumberOfChildren,
                             EFI_HANDLE *ChildHandleBuffer)
{
  VLAN_CONFIG_PRIVATE_DATA *PrivateData = NULL;
  EFI_STATUS Status = gBS->OpenProtocol (ControllerHandle, &gVlanConfigCallerIdGuid, (VOID **)&PrivateData,
                                         This->DriverBindingHandle, ControllerHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (PrivateData->Signature != VLAN_CONFIG_PRIVATE_DATA_SIGNATURE) {
    DebugAssertReport (__FILE__, __LINE__,
                       "PrivateData->Signature == ((('V') | ('C' << 8)) | ((('P') | ('D' << 8)) << 16))");
  }
  if (NumberOfChildren != 0) {
    if (NumberOfChildren != 1 || ChildHandleBuffer[0] != PrivateData->DriverHandle) {
      return EFI_DEVICE_ERROR;
    }
    return UninstallVlanConfigForm (PrivateData);
  }
  if (PrivateData->DriverHandle != NULL) {
    // The form child is still there (it was not stopped first): it goes before the record.
    Status = UninstallVlanConfigForm (PrivateData);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  // The marker's interface is the record itself, so it has to go before the memory does. If the
  // removal is refused, the record stays in place.
  Status = gBS->UninstallMultipleProtocolInterfaces (ControllerHandle, &gVlanConfigCallerIdGuid, PrivateData, NULL);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = gBS->CloseProtocol (ControllerHandle, &gEfiVlanConfigProtocolGuid, This->DriverBindingHandle,
                               ControllerHandle);
  // The form went with the child; nothing refers to the record any more.
  PrivateData->Signature = 0;
  FreePool (PrivateData);
  return Status;
}

EFI_STATUS
VlanConfigDriverEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS Status = HiiLibInitialize ();
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  if (!EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded))) {
    Loaded->Unload = NetLibDefaultUnload;
  }
  gVlanConfigDriverBinding.ImageHandle         = ImageHandle;
  gVlanConfigDriverBinding.DriverBindingHandle = ImageHandle;
  // DriverBindingHandle is already set, so the protocol goes onto the image's handle and no new
  // one is created.
  Status = gBS->InstallMultipleProtocolInterfaces (&gVlanConfigDriverBinding.DriverBindingHandle,
                                                   &gEfiDriverBindingProtocolGuid, &gVlanConfigDriverBinding, NULL);
  ASSERT_EFI_ERROR (Status);
  return Status;
}
