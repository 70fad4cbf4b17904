// Service children (a driver's managed-network child among them), the NIC behind a service handle, its MAC address, VLAN id and MAC text, media
// detection with a time-out, and the default unload of a network driver.
#include "NetLib.h"

#include <Protocol/AdapterInformation.h>
#include <Protocol/ComponentName.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/ManagedNetwork.h>
#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/NetworkLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

EFI_STATUS OpenServiceBinding (EFI_HANDLE Controller, EFI_HANDLE Image, EFI_GUID *ServiceBindingGuid,
                               EFI_SERVICE_BINDING_PROTOCOL **Service) {
  return gBS->OpenProtocol (Controller, ServiceBindingGuid, (VOID **)Service, Image, Controller,
                            EFI_OPEN_PROTOCOL_GET_PROTOCOL);
}

// The NIC's mode data through a managed-network child of the service handle.
EFI_STATUS ReadModeThroughManagedNetwork (EFI_HANDLE ServiceHandle, EFI_SIMPLE_NETWORK_MODE *SnpMode) {
  EFI_SERVICE_BINDING_PROTOCOL *Service = NULL;
  EFI_STATUS Status = gBS->HandleProtocol (ServiceHandle, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                           (VOID **)&Service);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_HANDLE Child = NULL;
  Status           = Service->CreateChild (Service, &Child);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = NULL;
  Status = gBS->HandleProtocol (Child, &gEfiManagedNetworkProtocolGuid, (VOID **)&Mnp);
  if (!EFI_ERROR (Status)) {
    Status = Mnp->GetModeData (Mnp, NULL, SnpMode);
    if (Status == EFI_NOT_STARTED) {
      Status = EFI_SUCCESS;   // the mode is valid before the child is configured
    }
  }
  Service->DestroyChild (Service, Child);
  return Status;
}

}  // namespace

EFI_STATUS NetLibCreateChild (EFI_HANDLE Controller, EFI_HANDLE Image, EFI_GUID *ServiceBindingGuid,
                              EFI_HANDLE *ChildHandle) {
  ASSERT ((ServiceBindingGuid != NULL) && (ChildHandle != NULL));
  EFI_SERVICE_BINDING_PROTOCOL *Service = NULL;
  EFI_STATUS Status = OpenServiceBinding (Controller, Image, ServiceBindingGuid, &Service);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return Service->CreateChild (Service, ChildHandle);
}

EFI_STATUS NetLibInstallChild (EFI_HANDLE Parent, EFI_GUID *ParentGuid, EFI_HANDLE Image, EFI_GUID *Guid,
                               VOID *Interface, EFI_HANDLE *ChildHandle) {
  EFI_STATUS Status = gBS->InstallProtocolInterface (ChildHandle, Guid, EFI_NATIVE_INTERFACE, Interface);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  VOID *Opened = NULL;
  Status = gBS->OpenProtocol (Parent, ParentGuid, &Opened, Image, *ChildHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR (Status)) {
    gBS->UninstallProtocolInterface (*ChildHandle, Guid, Interface);
  }
  return Status;
}

EFI_STATUS NetLibUninstallChild (EFI_HANDLE Parent, EFI_GUID *ParentGuid, EFI_HANDLE Image, EFI_GUID *Guid,
                                 VOID *Interface, EFI_HANDLE ChildHandle) {
  gBS->CloseProtocol (Parent, ParentGuid, Image, ChildHandle);
  EFI_STATUS Status = gBS->UninstallProtocolInterface (ChildHandle, Guid, Interface);
  if (EFI_ERROR (Status)) {
    VOID *Opened = NULL;
    gBS->OpenProtocol (Parent, ParentGuid, &Opened, Image, ChildHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  }
  return Status;
}

EFI_STATUS NetLibOpenManagedNetwork (EFI_HANDLE Controller, EFI_HANDLE Image, UINT16 ProtocolType, UINT32 Receive,
                                     EFI_HANDLE *MnpChild, EFI_MANAGED_NETWORK_PROTOCOL **Mnp,
                                     EFI_SIMPLE_NETWORK_MODE *Mode) {
  EFI_STATUS Status = NetLibCreateChild (Controller, Image, &gEfiManagedNetworkServiceBindingProtocolGuid, MnpChild);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = gBS->OpenProtocol (*MnpChild, &gEfiManagedNetworkProtocolGuid, (VOID **)Mnp, Image, Controller,
                              EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    *Mnp = NULL;
    return Status;
  }
  EFI_MANAGED_NETWORK_CONFIG_DATA Config = {};
  Config.ProtocolTypeFilter              = ProtocolType;
  Config.EnableUnicastReceive            = (Receive & NET_MNP_RECEIVE_UNICAST) != 0;
  Config.EnableMulticastReceive          = (Receive & NET_MNP_RECEIVE_MULTICAST) != 0;
  Config.EnableBroadcastReceive          = (Receive & NET_MNP_RECEIVE_BROADCAST) != 0;
  Status = (*Mnp)->Configure (*Mnp, &Config);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return (*Mnp)->GetModeData (*Mnp, NULL, Mode);
}

EFI_STATUS NetLibDestroyChild (EFI_HANDLE Controller, EFI_HANDLE Image, EFI_GUID *ServiceBindingGuid,
                               EFI_HANDLE ChildHandle) {
  ASSERT ((ServiceBindingGuid != NULL) && (ChildHandle != NULL));
  EFI_SERVICE_BINDING_PROTOCOL *Service = NULL;
  EFI_STATUS Status = OpenServiceBinding (Controller, Image, ServiceBindingGuid, &Service);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return Service->DestroyChild (Service, ChildHandle);
}

EFI_HANDLE NetLibFindNicHandle (EFI_HANDLE Handle, EFI_GUID *ProtocolGuid) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = NULL;
  UINTN                                Count   = 0;
  if (EFI_ERROR (gBS->OpenProtocolInformation (Handle, ProtocolGuid, &Entries, &Count))) {
    return NULL;
  }
  EFI_HANDLE Nic = NULL;
  for (UINTN Index = 0; Index < Count; Index++) {
    if ((Entries[Index].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
      Nic = Entries[Index].ControllerHandle;
      break;
    }
  }
  FreePool (Entries);
  return Nic;
}

EFI_STATUS NetLibReadMacAddress (EFI_HANDLE ServiceHandle, EFI_MAC_ADDRESS *MacAddress, UINTN *AddressSize) {
  ASSERT ((MacAddress != NULL) && (AddressSize != NULL));
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = NULL;
  if (NetLibFindSnpHandle (ServiceHandle, &Snp) != NULL) {
    CopyMem (MacAddress, &Snp->Mode->CurrentAddress, sizeof (EFI_MAC_ADDRESS));
    *AddressSize = Snp->Mode->HwAddressSize;
    return EFI_SUCCESS;
  }
  EFI_SIMPLE_NETWORK_MODE *Mode = (EFI_SIMPLE_NETWORK_MODE *)AllocateZeroPool (sizeof (EFI_SIMPLE_NETWORK_MODE));
  if (Mode == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = ReadModeThroughManagedNetwork (ServiceHandle, Mode);
  if (!EFI_ERROR (Status)) {
    CopyMem (MacAddress, &Mode->CurrentAddress, sizeof (EFI_MAC_ADDRESS));
    *AddressSize = Mode->HwAddressSize;
  }
  FreePool (Mode);
  return Status;
}

UINT16 NetLibFindVlanId (EFI_HANDLE ServiceHandle) {
  EFI_DEVICE_PATH_PROTOCOL *Node = GetHandleDevicePath (ServiceHandle);
  if (Node == NULL) {
    return 0;
  }
  for (; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if ((DevicePathType (Node) == MESSAGING_DEVICE_PATH) && (DevicePathSubType (Node) == MSG_VLAN_DP)) {
      return ReadUnaligned16 (&((VLAN_DEVICE_PATH *)Node)->VlanId);
    }
  }
  return 0;
}

EFI_STATUS NetLibFormatMacString (EFI_HANDLE ServiceHandle, CHAR16 **MacString) {
  ASSERT (MacString != NULL);
  EFI_MAC_ADDRESS Mac         = {};
  UINTN           AddressSize = 0;
  EFI_STATUS      Status      = NetLibReadMacAddress (ServiceHandle, &Mac, &AddressSize);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (AddressSize > sizeof (Mac.Addr)) {
    return EFI_DEVICE_ERROR;   // a mode that claims more bytes than an address holds
  }
  // Two digits a byte, then "\" and four digits of the VLAN id: (size + 3) * 4 bytes suffices.
  CHAR16 *Text = (CHAR16 *)AllocateZeroPool ((AddressSize + 3) * 4);
  if (Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  static constexpr CHAR16 kDigits[] = u"0123456789ABCDEF";
  CHAR16 *Out = Text;
  for (UINTN Index = 0; Index < AddressSize; Index++) {
    *Out++ = kDigits[Mac.Addr[Index] >> 4];
    *Out++ = kDigits[Mac.Addr[Index] & 0xF];
  }
  UINT16 VlanId = NetLibFindVlanId (ServiceHandle);
  if (VlanId != 0) {
    *Out++ = u'\\';
    for (INTN Shift = 12; Shift >= 0; Shift -= 4) {
      *Out++ = kDigits[(VlanId >> Shift) & 0xF];
    }
  }
  *Out       = 0;
  *MacString = Text;
  return EFI_SUCCESS;
}

EFI_STATUS NetLibDetectMediaWaitTimeout (EFI_HANDLE ServiceHandle, UINT64 Timeout, EFI_STATUS *MediaState) {
  if (MediaState == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *MediaState          = EFI_SUCCESS;
  EFI_HANDLE SnpHandle = NetLibFindSnpHandle (ServiceHandle, NULL);
  if (SnpHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_ADAPTER_INFORMATION_PROTOCOL *Aip = NULL;
  // Reads the adapter's media state block; EFI_UNSUPPORTED when it has none.
  auto ReadState = [&Aip] (EFI_STATUS *State) -> EFI_STATUS {
    VOID      *Block     = NULL;
    UINTN      BlockSize = 0;
    EFI_STATUS Status    = Aip->GetInformation (Aip, &gEfiAdapterInfoMediaStateGuid, &Block, &BlockSize);
    if (!EFI_ERROR (Status)) {
      if ((Block == NULL) || (BlockSize < sizeof (EFI_ADAPTER_INFO_MEDIA_STATE))) {
        Status = EFI_DEVICE_ERROR;
      } else {
        *State = ((EFI_ADAPTER_INFO_MEDIA_STATE *)Block)->MediaState;
      }
    }
    FreePool (Block);
    return Status;
  };
  EFI_STATUS Status = EFI_UNSUPPORTED;
  if (!EFI_ERROR (gBS->HandleProtocol (SnpHandle, &gEfiAdapterInformationProtocolGuid, (VOID **)&Aip))) {
    Status = ReadState (MediaState);
  }
  if (Status == EFI_UNSUPPORTED) {
    BOOLEAN MediaPresent = TRUE;
    Status               = NetLibDetectMediaPresent (ServiceHandle, &MediaPresent);
    if (!EFI_ERROR (Status)) {
      *MediaState = MediaPresent ? EFI_SUCCESS : EFI_NO_MEDIA;
    }
    return Status;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if ((*MediaState != EFI_NOT_READY) || (Timeout < NET_MEDIA_DETECT_INTERVAL)) {
    return EFI_SUCCESS;
  }
  EFI_EVENT Timer = NULL;
  if (EFI_ERROR (gBS->CreateEvent (EVT_TIMER, TPL_CALLBACK, NULL, NULL, &Timer))) {
    return EFI_DEVICE_ERROR;
  }
  UINT64 Remaining = Timeout;
  do {
    if (EFI_ERROR (gBS->SetTimer (Timer, TimerRelative, NET_MEDIA_DETECT_INTERVAL))) {
      gBS->CloseEvent (Timer);
      return EFI_DEVICE_ERROR;
    }
    while (gBS->CheckEvent (Timer) == EFI_NOT_READY) {
    }
    Remaining -= NET_MEDIA_DETECT_INTERVAL;
    Status     = ReadState (MediaState);
    if (EFI_ERROR (Status)) {
      gBS->CloseEvent (Timer);
      return Status;
    }
  } while ((*MediaState == EFI_NOT_READY) && (Remaining >= NET_MEDIA_DETECT_INTERVAL));
  gBS->CloseEvent (Timer);
  return (*MediaState == EFI_NOT_READY) ? EFI_TIMEOUT : EFI_SUCCESS;
}

EFI_STATUS EFIAPI NetLibDefaultUnload (EFI_HANDLE ImageHandle) {
  EFI_HANDLE *Handles = NULL;
  UINTN       Count   = 0;
  EFI_STATUS  Status  = gBS->LocateHandleBuffer (AllHandles, NULL, NULL, &Count, &Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_DRIVER_BINDING_PROTOCOL *Binding = NULL;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiDriverBindingProtocolGuid, (VOID **)&Binding)) ||
        (Binding->ImageHandle != ImageHandle)) {
      continue;
    }
    for (UINTN Controller = 0; Controller < Count; Controller++) {
      gBS->DisconnectController (Handles[Controller], Binding->DriverBindingHandle, NULL);
    }
    EFI_HANDLE BindingHandle = Binding->DriverBindingHandle;
    gBS->UninstallProtocolInterface (BindingHandle, &gEfiDriverBindingProtocolGuid, Binding);
    VOID *Name = NULL;
    if (!EFI_ERROR (gBS->HandleProtocol (BindingHandle, &gEfiComponentNameProtocolGuid, &Name))) {
      gBS->UninstallProtocolInterface (BindingHandle, &gEfiComponentNameProtocolGuid, Name);
    }
    if (!EFI_ERROR (gBS->HandleProtocol (BindingHandle, &gEfiComponentName2ProtocolGuid, &Name))) {
      gBS->UninstallProtocolInterface (BindingHandle, &gEfiComponentName2ProtocolGuid, Name);
    }
  }
  FreePool (Handles);
  return EFI_SUCCESS;
}
