// The managed network driver binding: one MNP_DEVICE per simple-network handle, with the
// untagged service on that handle, a service per VLAN on a child handle, and the poll timer.
#include "platform/link/Link.h"

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

EFI_STATUS EFIAPI MnpSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *);
EFI_STATUS EFIAPI MnpStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *);
EFI_STATUS EFIAPI MnpStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                           EFI_HANDLE *ChildHandleBuffer);

VOID EFIAPI
MnpOnPollTimer (EFI_EVENT Event, VOID *Context)
{
  MNP_DEVICE *Device = (MNP_DEVICE *)Context;
  BOOLEAN     Wanted = FALSE;
  for (LIST_ENTRY *S = GetFirstNode (&Device->Services); !IsNull (&Device->Services, S); S = GetNextNode (&Device->Services, S)) {
    MNP_SERVICE *Service = BASE_CR (S, MNP_SERVICE, Link);
    for (LIST_ENTRY *C = GetFirstNode (&Service->Children); !IsNull (&Service->Children, C);
         C = GetNextNode (&Service->Children, C)) {
      MNP_INSTANCE *Instance = BASE_CR (C, MNP_INSTANCE, Link);
      Wanted |= Instance->Configured && !Instance->Config.DisableBackgroundPolling;
    }
  }
  if (Wanted) {
    MnpPollDevice (Device);
  }
  MnpTickQueues (Device);
}

MNP_DEVICE *
MnpDeviceOf (EFI_HANDLE Controller, EFI_HANDLE Image)
{
  EFI_VLAN_CONFIG_PROTOCOL *Vlan = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (Controller, &gEfiVlanConfigProtocolGuid, (VOID **)&Vlan, Image, Controller,
                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  return RecordFromInterface<&MNP_DEVICE::VlanConfig> (Vlan);
}

VOID
MnpFreeDevice (MNP_DEVICE *Device)
{
  if (Device->PollTimer != NULL) {
    gBS->CloseEvent (Device->PollTimer);
  }
  FreePool (Device->RxBuffer);
  FreePool (Device->TxBuffer);
  Device->Signature = 0;
  FreePool (Device);
}

EFI_STATUS EFIAPI
MnpSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = NULL;
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &gEfiSimpleNetworkProtocolGuid, (VOID **)&Snp,
                                         This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  gBS->CloseProtocol (Controller, &gEfiSimpleNetworkProtocolGuid, This->DriverBindingHandle, Controller);
  return EFI_SUCCESS;
}

// Brings the NIC to the initialized state.
EFI_STATUS
MnpStartSnp (EFI_SIMPLE_NETWORK_PROTOCOL *Snp)
{
  EFI_STATUS Status = EFI_SUCCESS;
  if (Snp->Mode->State == EfiSimpleNetworkStopped) {
    Status = Snp->Start (Snp);
    if (EFI_ERROR (Status) && Status != EFI_ALREADY_STARTED) {
      return Status;
    }
  }
  if (Snp->Mode->State == EfiSimpleNetworkStarted) {
    Status = Snp->Initialize (Snp, 0, 0);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
MnpStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = NULL;
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &gEfiSimpleNetworkProtocolGuid, (VOID **)&Snp,
                                         This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  SCOPE_GUARD CloseSnp ([&] {
    gBS->CloseProtocol (Controller, &gEfiSimpleNetworkProtocolGuid, This->DriverBindingHandle, Controller);
  });
  if (Snp->Mode == NULL || Snp->Mode->HwAddressSize == 0 || Snp->Mode->HwAddressSize > sizeof (EFI_MAC_ADDRESS)) {
    return EFI_UNSUPPORTED;
  }
  Status = MnpStartSnp (Snp);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "Link: the NIC does not start: %r\n", Status));
    return Status;
  }
  MNP_DEVICE *Device = (MNP_DEVICE *)AllocateZeroPool (sizeof (MNP_DEVICE));
  if (Device == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Device->Signature   = MNP_DEVICE::SIGNATURE;
  Device->Controller  = Controller;
  Device->ImageHandle = This->DriverBindingHandle;
  Device->Snp         = Snp;
  Device->VlanConfig  = gVlanConfigTemplate;
  InitializeListHead (&Device->Services);
  // Some NICs count the media header in MaxPacketSize: an Ethernet payload is 1500 bytes.
  Device->MaxPacketSize = Snp->Mode->MaxPacketSize;
  if (Snp->Mode->MediaHeaderSize == ETHER_HEADER_SIZE && Device->MaxPacketSize > ETHER_MTU) {
    Device->MaxPacketSize = ETHER_MTU;
  }
  // Some NICs leave the broadcast address zero: Ethernet's is all ones.
  Device->Broadcast            = Snp->Mode->BroadcastAddress;
  static constexpr UINT8 Zero[sizeof (EFI_MAC_ADDRESS)] = {};
  if (CompareMem (Device->Broadcast.Addr, Zero, Snp->Mode->HwAddressSize) == 0) {
    SetMem (Device->Broadcast.Addr, Snp->Mode->HwAddressSize, 0xFF);
  }
  Device->BufferSize = Device->MaxPacketSize + Snp->Mode->MediaHeaderSize + VLAN_TAG_SIZE + 64;
  Device->RxBuffer   = (UINT8 *)AllocateZeroPool (Device->BufferSize);
  Device->TxBuffer   = (UINT8 *)AllocateZeroPool (Device->BufferSize);
  gBS->OpenProtocol (Controller, &gEfiDevicePathProtocolGuid, (VOID **)&Device->DevicePath, This->DriverBindingHandle,
                     Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (Device->RxBuffer == NULL || Device->TxBuffer == NULL) {
    MnpFreeDevice (Device);
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, MnpOnPollTimer, Device, &Device->PollTimer);
  if (!EFI_ERROR (Status)) {
    Status = gBS->SetTimer (Device->PollTimer, TimerPeriodic, MNP_POLL_INTERVAL);
  }
  if (!EFI_ERROR (Status)) {
    Status = gBS->InstallProtocolInterface (&Controller, &gEfiVlanConfigProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &Device->VlanConfig);
  }
  if (EFI_ERROR (Status)) {
    MnpFreeDevice (Device);
    return Status;
  }
  if (MnpCreateService (Device, 0, 0) == NULL) {
    gBS->UninstallProtocolInterface (Controller, &gEfiVlanConfigProtocolGuid, &Device->VlanConfig);
    MnpFreeDevice (Device);
    return EFI_OUT_OF_RESOURCES;
  }
  VlanLoadSaved (Device);
  MnpUpdateFilters (Device);
  CloseSnp.Dismiss ();
  return EFI_SUCCESS;
}

MNP_INSTANCE *
MnpInstanceOnHandle (MNP_DEVICE *Device, EFI_HANDLE Handle)
{
  for (LIST_ENTRY *S = GetFirstNode (&Device->Services); !IsNull (&Device->Services, S); S = GetNextNode (&Device->Services, S)) {
    MNP_SERVICE *Service = BASE_CR (S, MNP_SERVICE, Link);
    for (LIST_ENTRY *C = GetFirstNode (&Service->Children); !IsNull (&Service->Children, C);
         C = GetNextNode (&Service->Children, C)) {
      MNP_INSTANCE *Instance = BASE_CR (C, MNP_INSTANCE, Link);
      if (Instance->Handle == Handle) {
        return Instance;
      }
    }
  }
  return NULL;
}

EFI_STATUS EFIAPI
MnpStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren, EFI_HANDLE *ChildHandleBuffer)
{
  MNP_DEVICE *Device = MnpDeviceOf (Controller, This->DriverBindingHandle);
  if (Device == NULL) {
    return EFI_DEVICE_ERROR;
  }
  if (NumberOfChildren > 0) {
    // Children left by consumers that did not use the driver model, and VLAN handles.
    EFI_STATUS Result = EFI_SUCCESS;
    for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
      MNP_INSTANCE *Instance = MnpInstanceOnHandle (Device, ChildHandleBuffer[Index]);
      if (Instance != NULL) {
        EFI_SERVICE_BINDING_PROTOCOL *Sb = &Instance->Service->ServiceBinding;
        if (EFI_ERROR (Sb->DestroyChild (Sb, ChildHandleBuffer[Index]))) {
          Result = EFI_DEVICE_ERROR;
        }
      }
    }
    for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
      for (LIST_ENTRY *S = GetFirstNode (&Device->Services); !IsNull (&Device->Services, S);
           S = GetNextNode (&Device->Services, S)) {
        MNP_SERVICE *Service = BASE_CR (S, MNP_SERVICE, Link);
        if (Service->VlanId != 0 && Service->Handle == ChildHandleBuffer[Index]) {
          if (Service->ChildCount != 0) {
            Result = EFI_DEVICE_ERROR;
          } else {
            MnpDestroyService (Service);
          }
          break;
        }
      }
    }
    return Result;
  }
  // Everything: first what is still on the services, then the device.
  while (!IsListEmpty (&Device->Services)) {
    MNP_SERVICE *Service = BASE_CR (GetFirstNode (&Device->Services), MNP_SERVICE, Link);
    while (!IsListEmpty (&Service->Children)) {
      MNP_INSTANCE *Instance = BASE_CR (GetFirstNode (&Service->Children), MNP_INSTANCE, Link);
      if (EFI_ERROR (Service->ServiceBinding.DestroyChild (&Service->ServiceBinding, Instance->Handle))) {
        return EFI_DEVICE_ERROR;
      }
    }
    MnpDestroyService (Service);
  }
  gBS->UninstallProtocolInterface (Controller, &gEfiVlanConfigProtocolGuid, &Device->VlanConfig);
  gBS->CloseProtocol (Controller, &gEfiSimpleNetworkProtocolGuid, This->DriverBindingHandle, Controller);
  MnpFreeDevice (Device);
  return EFI_SUCCESS;
}

}  // namespace

EFI_DRIVER_BINDING_PROTOCOL gMnpDriverBinding = { MnpSupported, MnpStart, MnpStop, 0x10, NULL, NULL };
