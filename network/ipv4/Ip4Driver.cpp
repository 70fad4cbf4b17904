// Driver binding and the IPv4 service: one service per controller with a managed network and an
// ARP service, its children, its timers and the datagram identification seed.
#include "Ip4Impl.h"

#include <Protocol/LoadedImage.h>
#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

EFI_IPSEC2_PROTOCOL *mIpSec           = nullptr;
BOOLEAN              mIp4IpSecPresent = FALSE;
UINT16               mIp4NextId       = 0;

EFI_DRIVER_BINDING_PROTOCOL gIp4DriverBinding = {
  Ip4DriverBindingSupported, Ip4DriverBindingStart, Ip4DriverBindingStop, 0xA, nullptr, nullptr,
};

namespace {

EFI_STATUS EFIAPI CreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI DestroyChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle);

VOID EFIAPI OnIpSecInstalled (EFI_EVENT Event, VOID *) {
  EFI_STATUS Status = gBS->LocateProtocol (&gEfiIpSec2ProtocolGuid, nullptr, (VOID **)&mIpSec);
  if (!EFI_ERROR (Status) && mIpSec != nullptr) {
    gBS->CloseEvent (Event);
    mIp4IpSecPresent = TRUE;
  }
}

VOID EFIAPI OnReconfigure (VOID *Context) {
  auto *Service = (Ip4Service *)Context;
  if (Service->State > IP4_SERVICE_UNSTARTED) {
    Service->State = IP4_SERVICE_UNSTARTED;
  }
  Service->ReconfigurePending = TRUE;
  Ip4StartDhcp (&Service->Config);
}

VOID EFIAPI OnReconfigureSignal (EFI_EVENT, VOID *Context) { QueueDpc (TPL_CALLBACK, OnReconfigure, Context); }

// Everything CreateService made, in reverse; the record itself stays for the caller to free.
EFI_STATUS ReleaseService (Ip4Service *Service) {
  Service->State = IP4_SERVICE_DESTROY;
  if (Service->SecondTimer != nullptr) {
    gBS->SetTimer (Service->SecondTimer, TimerCancel, 0);
    gBS->CloseEvent (Service->SecondTimer);
    Service->SecondTimer = nullptr;
  }
  if (Service->MediaCheckTimer != nullptr) {
    gBS->SetTimer (Service->MediaCheckTimer, TimerCancel, 0);
    gBS->CloseEvent (Service->MediaCheckTimer);
    Service->MediaCheckTimer = nullptr;
  }
  if (Service->DefaultInterface != nullptr) {
    EFI_STATUS Status = Ip4ReleaseInterface (Service->DefaultInterface, nullptr);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Service->DefaultInterface = nullptr;
  }
  if (Service->DefaultRouteTable != nullptr) {
    Ip4ReleaseRouteTable (Service->DefaultRouteTable);
    Service->DefaultRouteTable = nullptr;
  }
  Ip4FlushReassembly (&Service->Reassembly);
  Ip4ReleaseIgmp (Service);
  if (Service->MnpChild != nullptr) {
    if (Service->Mnp != nullptr) {
      Service->Mnp->Configure (Service->Mnp, nullptr);
      gBS->CloseProtocol (Service->MnpChild, &gEfiManagedNetworkProtocolGuid, Service->Image, Service->Controller);
      Service->Mnp = nullptr;
    }
    NetLibDestroyChild (Service->Controller, Service->Image, &gEfiManagedNetworkServiceBindingProtocolGuid,
                        Service->MnpChild);
    Service->MnpChild = nullptr;
  }
  if (Service->ReconfigureEvent != nullptr) {
    gBS->CloseEvent (Service->ReconfigureEvent);
    Service->ReconfigureEvent = nullptr;
  }
  if (Service->MacText != nullptr) {
    FreePool (Service->MacText);
    Service->MacText = nullptr;
  }
  Ip4Config2ReleaseRecord (&Service->Config);
  return EFI_SUCCESS;
}

EFI_STATUS CreateService (EFI_HANDLE Controller, EFI_HANDLE Image, Ip4Service **Out) {
  auto *Service = (Ip4Service *)AllocateZeroPool (sizeof (Ip4Service));
  if (Service == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Service->Signature      = Ip4Service::SIGNATURE;
  Service->ServiceBinding = { CreateChild, DestroyChild };
  Service->State          = IP4_SERVICE_UNSTARTED;
  InitializeListHead (&Service->Children);
  InitializeListHead (&Service->Interfaces);
  Ip4InitReassembly (&Service->Reassembly);
  InitializeListHead (&Service->IgmpGroups);
  InitializeListHead (&Service->Config.Link);
  Service->Image      = Image;
  Service->Controller = Controller;
  Service->MnpConfig  = { 0, 0, 0x0800, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE, FALSE };
  Service->MediaPresent = TRUE;

  auto Fail = [&] (EFI_STATUS Status) {
    ReleaseService (Service);
    FreePool (Service);
    return Status;
  };
  Service->DefaultRouteTable = Ip4NewRouteTable ();
  if (Service->DefaultRouteTable == nullptr) {
    return Fail (EFI_OUT_OF_RESOURCES);
  }
  EFI_STATUS Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL | EVT_TIMER, TPL_CALLBACK, Ip4OnSecondTick, Service,
                                        &Service->SecondTimer);
  if (!EFI_ERROR (Status)) {
    Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL | EVT_TIMER, TPL_CALLBACK, Ip4OnMediaCheck, Service,
                               &Service->MediaCheckTimer);
  }
  if (!EFI_ERROR (Status)) {
    Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnReconfigureSignal, Service, &Service->ReconfigureEvent);
  }
  if (EFI_ERROR (Status)) {
    return Fail (Status);
  }
  Status = NetLibCreateChild (Controller, Image, &gEfiManagedNetworkServiceBindingProtocolGuid, &Service->MnpChild);
  if (EFI_ERROR (Status)) {
    Service->MnpChild = nullptr;
    return Fail (Status);
  }
  Status = gBS->OpenProtocol (Service->MnpChild, &gEfiManagedNetworkProtocolGuid, (VOID **)&Service->Mnp, Image,
                              Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    Service->Mnp = nullptr;
    return Fail (Status);
  }
  Status = Service->Mnp->Configure (Service->Mnp, &Service->MnpConfig);
  if (EFI_ERROR (Status)) {
    return Fail (Status);
  }
  Status = Service->Mnp->GetModeData (Service->Mnp, nullptr, &Service->SnpMode);
  if (EFI_ERROR (Status)) {
    return Fail (Status);
  }
  Status = Ip4InitIgmp (Service);
  if (EFI_ERROR (Status)) {
    return Fail (Status);
  }
  Status = NetLibFormatMacString (Controller, &Service->MacText);
  if (EFI_ERROR (Status)) {
    Service->MacText = nullptr;
    return Fail (Status);
  }
  Service->DefaultInterface = Ip4NewInterface (Service->Mnp, Controller, Image);
  if (Service->DefaultInterface == nullptr) {
    return Fail (EFI_OUT_OF_RESOURCES);
  }
  InsertHeadList (&Service->Interfaces, &Service->DefaultInterface->Link);
  Status = Ip4Config2InitRecord (Service);
  if (EFI_ERROR (Status)) {
    return Fail (Status);
  }
  Service->MaxPacketSize = Service->SnpMode.MaxPacketSize - IP4_MIN_HEADLEN;
  if (NetLibFindVlanId (Controller) != 0) {
    Service->MaxPacketSize -= 4;
  }
  Service->BaseMaxPacketSize = Service->MaxPacketSize;
  *Out = Service;
  return EFI_SUCCESS;
}

Ip4Service *ServiceFromBinding (EFI_SERVICE_BINDING_PROTOCOL *This) {
  return RecordFromInterface<&Ip4Service::ServiceBinding> (This);
}

EFI_STATUS EFIAPI CreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Ip4Service *Service = ServiceFromBinding (This);
  auto *Child = (Ip4Child *)AllocatePool (sizeof (Ip4Child));
  if (Child == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Ip4InitChild (Service, Child);
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (ChildHandle, &gEfiIp4ProtocolGuid, &Child->Protocol, nullptr);
  if (EFI_ERROR (Status)) {
    Ip4ReleaseChild (Child);
    FreePool (Child);
    return Status;
  }
  Child->Handle = *ChildHandle;
  VOID *Mnp = nullptr;
  Status = gBS->OpenProtocol (Service->MnpChild, &gEfiManagedNetworkProtocolGuid, &Mnp, gIp4DriverBinding.DriverBindingHandle,
                              Child->Handle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR (Status)) {
    gBS->UninstallMultipleProtocolInterfaces (Child->Handle, &gEfiIp4ProtocolGuid, &Child->Protocol, nullptr);
    Ip4ReleaseChild (Child);
    FreePool (Child);
    return Status;
  }
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  InsertTailList (&Service->Children, &Child->Link);
  Service->ChildCount++;
  gBS->RestoreTPL (OldTpl);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DestroyChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Ip4Service       *Service = ServiceFromBinding (This);
  EFI_IP4_PROTOCOL *Ip4     = nullptr;
  if (EFI_ERROR (gBS->OpenProtocol (ChildHandle, &gEfiIp4ProtocolGuid, (VOID **)&Ip4, gIp4DriverBinding.DriverBindingHandle,
                                    ChildHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_UNSUPPORTED;
  }
  Ip4Child *Child = RecordFromInterface<&Ip4Child::Protocol> (Ip4);
  if (Child->Service != Service) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  if (Child->InDestroy) {
    gBS->RestoreTPL (OldTpl);
    return EFI_SUCCESS;
  }
  Child->InDestroy = TRUE;
  gBS->CloseProtocol (Service->MnpChild, &gEfiManagedNetworkProtocolGuid, gIp4DriverBinding.DriverBindingHandle, ChildHandle);
  if (Child->Interface != nullptr && Child->Interface->Arp != nullptr) {
    gBS->CloseProtocol (Child->Interface->ArpHandle, &gEfiArpProtocolGuid, gIp4DriverBinding.DriverBindingHandle, ChildHandle);
  }
  gBS->RestoreTPL (OldTpl);
  EFI_STATUS Status = gBS->UninstallProtocolInterface (ChildHandle, &gEfiIp4ProtocolGuid, &Child->Protocol);
  OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  if (EFI_ERROR (Status)) {
    Child->InDestroy = FALSE;
    gBS->RestoreTPL (OldTpl);
    return Status;
  }
  Status = Ip4ReleaseChild (Child);
  if (EFI_ERROR (Status)) {
    gBS->InstallProtocolInterface (&ChildHandle, &gEfiIp4ProtocolGuid, EFI_NATIVE_INTERFACE, &Child->Protocol);
    gBS->RestoreTPL (OldTpl);
    return Status;
  }
  RemoveEntryList (&Child->Link);
  Service->ChildCount--;
  gBS->RestoreTPL (OldTpl);
  Child->Signature = 0;
  FreePool (Child);
  return EFI_SUCCESS;
}

}   // namespace

UINT16
Ip4SeedIdentification ()
{
  EFI_TIME Time = {};
  gRT->GetTime (&Time, nullptr);
  UINT64 Count = 0;
  gBS->GetNextMonotonicCount (&Count);
  UINT32 Seed = (((UINT32)Time.Hour << 24) | ((UINT32)Time.Day << 16) | ((UINT32)Time.Minute << 8) | Time.Second) ^
                Time.Nanosecond ^ ((UINT32)Time.Year << 7);
  Seed += (UINT32)Count;
  UINT32 Next = Seed * 1103515245u + 12345u;
  return (UINT16)(Next % 0xFFFFFFFFu);
}

VOID EFIAPI
Ip4OnSecondTick (EFI_EVENT, VOID *Context)
{
  auto *Service = (Ip4Service *)Context;
  Ip4ReassemblyTicking (&Service->Reassembly);
  LIST_ENTRY *Entry;
  IP4_LIST_FOR_EACH (Entry, &Service->Children) {
    Ip4ChildTicking (BASE_CR (Entry, Ip4Child, Link));
  }
  Ip4IgmpTicking (Service);
}

VOID EFIAPI
Ip4OnMediaCheck (EFI_EVENT, VOID *Context)
{
  auto *Service = (Ip4Service *)Context;
  BOOLEAN Old = Service->MediaPresent;
  EFI_SIMPLE_NETWORK_MODE Mode;
  EFI_STATUS Status = Service->Mnp->GetModeData (Service->Mnp, nullptr, &Mode);
  if (EFI_ERROR (Status) && Status != EFI_NOT_STARTED) {
    return;
  }
  Service->MediaPresent = Mode.MediaPresent;
  if (!Old && Service->MediaPresent && Service->Config.Policy == Ip4Config2PolicyDhcp) {
    gBS->SignalEvent (Service->ReconfigureEvent);
    DeferredCallDispatch ();
  }
}

EFI_STATUS EFIAPI
Ip4DriverBindingSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &gEfiManagedNetworkServiceBindingProtocolGuid, nullptr,
                                         This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return gBS->OpenProtocol (Controller, &gEfiArpServiceBindingProtocolGuid, nullptr, This->DriverBindingHandle,
                            Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

EFI_STATUS EFIAPI
Ip4DriverBindingStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  if (!EFI_ERROR (gBS->OpenProtocol (Controller, &gEfiIp4ServiceBindingProtocolGuid, nullptr, This->DriverBindingHandle,
                                     Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_ALREADY_STARTED;
  }
  Ip4Service *Service = nullptr;
  EFI_STATUS  Status  = CreateService (Controller, This->DriverBindingHandle, &Service);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = gBS->InstallMultipleProtocolInterfaces (&Controller, &gEfiIp4ServiceBindingProtocolGuid,
                                                   &Service->ServiceBinding, &gEfiIp4Config2ProtocolGuid,
                                                   &Service->Config.Protocol, nullptr);
  if (EFI_ERROR (Status)) {
    ReleaseService (Service);
    FreePool (Service);
    return Status;
  }
  // The stored configuration was loaded once, with the record; apply it through SetData. One
  // that cannot be applied is ignored: the interface starts with the defaults.
  Ip4Config2Record *Config = &Service->Config;
  constexpr EFI_IP4_CONFIG2_DATA_TYPE Order[] = { Ip4Config2DataTypePolicy, Ip4Config2DataTypeManualAddress,
                                                  Ip4Config2DataTypeGateway, Ip4Config2DataTypeDnsServer };
  BOOLEAN StoredDhcp = Config->Policy == Ip4Config2PolicyDhcp;
  for (EFI_IP4_CONFIG2_DATA_TYPE Type : Order) {
    Ip4ConfigDataItem *Item = &Config->DataItem[Type];
    if (Type == Ip4Config2DataTypePolicy) {
      EFI_IP4_CONFIG2_POLICY Policy = Config->Policy;
      Status = Config->Protocol.SetData (&Config->Protocol, Type, sizeof (Policy), &Policy);
    } else {
      if (Item->DataSize == 0 || EFI_ERROR (Item->Status)) {
        continue;
      }
      // The item's own buffer cannot be passed to its own setter: hand it over.
      VOID  *Data = Item->Data;
      UINTN  Size = Item->DataSize;
      Item->Data     = nullptr;
      Item->DataSize = 0;
      Item->Status   = EFI_NOT_FOUND;
      Status = Config->Protocol.SetData (&Config->Protocol, Type, Size, Data);
      FreePool (Data);
    }
    if (EFI_ERROR (Status)) {
      DEBUG ((DEBUG_WARN, "Ip4: the stored configuration of %s cannot be applied (%r): starting with defaults\n",
              Service->MacText, Status));
      Ip4Config2ResetToDefaults (Config);
      break;
    }
    if (StoredDhcp) {
      break;
    }
  }
  Status = Ip4PostReceive (Service->DefaultInterface, Service);
  if (EFI_ERROR (Status) && Status != EFI_ALREADY_STARTED) {
    gBS->UninstallMultipleProtocolInterfaces (Controller, &gEfiIp4ServiceBindingProtocolGuid, &Service->ServiceBinding,
                                              &gEfiIp4Config2ProtocolGuid, &Service->Config.Protocol, nullptr);
    ReleaseService (Service);
    FreePool (Service);
    return Status;
  }
  gBS->SetTimer (Service->SecondTimer, TimerPeriodic, 10000000);
  gBS->SetTimer (Service->MediaCheckTimer, TimerPeriodic, 5000000);
  mIp4NextId = Ip4SeedIdentification ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Ip4DriverBindingStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                      EFI_HANDLE *ChildHandleBuffer)
{
  BOOLEAN    IsDhcpStop = FALSE;
  EFI_HANDLE NicHandle  = NetLibFindNicHandle (Controller, &gEfiManagedNetworkProtocolGuid);
  if (NicHandle == nullptr) {
    NicHandle = NetLibFindNicHandle (Controller, &gEfiArpProtocolGuid);
  }
  if (NicHandle == nullptr) {
    NicHandle  = NetLibFindNicHandle (Controller, &gEfiDhcp4ProtocolGuid);
    IsDhcpStop = NicHandle != nullptr;
  }
  if (NicHandle == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  if (EFI_ERROR (gBS->OpenProtocol (NicHandle, &gEfiIp4ServiceBindingProtocolGuid, (VOID **)&Binding,
                                    This->DriverBindingHandle, NicHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_DEVICE_ERROR;
  }
  Ip4Service *Service = ServiceFromBinding (Binding);
  if (IsDhcpStop) {
    EFI_STATUS Status = Ip4StopDhcp (&Service->Config);
    if (Service->Config.DhcpDoneEvent != nullptr) {
      gBS->CloseEvent (Service->Config.DhcpDoneEvent);
      Service->Config.DhcpDoneEvent = nullptr;
    }
    return Status;
  }
  if (NumberOfChildren != 0) {
    UINTN Before;
    do {
      Before = Service->ChildCount;
      LIST_ENTRY *Entry = Service->Children.ForwardLink;
      while (Entry != &Service->Children) {
        Ip4Child  *Child  = BASE_CR (Entry, Ip4Child, Link);
        LIST_ENTRY *Next  = Entry->ForwardLink;
        BOOLEAN    Listed = FALSE;
        for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
          Listed = Listed || ChildHandleBuffer[Index] == Child->Handle;
        }
        if (!Listed) {
          Entry = Next;
          continue;
        }
        EFI_STATUS Status = Binding->DestroyChild (Binding, Child->Handle);
        if (EFI_ERROR (Status)) {
          return Status;
        }
        // The destroyed child's successor may have gone too: start again from the head then.
        BOOLEAN StillThere = FALSE;
        LIST_ENTRY *Probe;
        IP4_LIST_FOR_EACH (Probe, &Service->Children) {
          StillThere = StillThere || Probe == Next;
        }
        Entry = (StillThere || Next == &Service->Children) ? Next : Service->Children.ForwardLink;
      }
    } while (Service->ChildCount != Before);
    return EFI_SUCCESS;
  }
  if (Service->DefaultInterface != nullptr && Controller == Service->DefaultInterface->ArpHandle) {
    // The default interface lost its ARP child: rebuild it unconfigured. When the new one cannot
    // be allocated, the old one stays without its address and ARP child, so that the service
    // always has a default interface.
    if (EFI_ERROR (Ip4ReplaceDefaultInterface (Service))) {
      Ip4AssignAddress (Service->DefaultInterface, 0, 0);
      Service->DefaultInterface->Configured = FALSE;
    }
    Service->State = IP4_SERVICE_UNSTARTED;
    return EFI_SUCCESS;
  }
  if (IsListEmpty (&Service->Children)) {
    INTN       State  = Service->State;
    EFI_STATUS Status = ReleaseService (Service);
    if (EFI_ERROR (Status)) {
      Service->State = State;
      return Status;
    }
    gBS->UninstallMultipleProtocolInterfaces (NicHandle, &gEfiIp4ServiceBindingProtocolGuid, &Service->ServiceBinding,
                                              &gEfiIp4Config2ProtocolGuid, &Service->Config.Protocol, nullptr);
    Service->Signature = 0;
    FreePool (Service);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Ip4DriverEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *)
{
  EFI_STATUS Status = NetLibInitializeDpc ();
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (!EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded))) {
    Loaded->Unload = NetLibDefaultUnload;
  }
  VOID *Registration = nullptr;
  CreateProtocolNotifyEvent (&gEfiIpSec2ProtocolGuid, OnIpSecInstalled, nullptr, &Registration);
  gIp4DriverBinding.ImageHandle         = ImageHandle;
  gIp4DriverBinding.DriverBindingHandle = ImageHandle;
  return gBS->InstallMultipleProtocolInterfaces (&gIp4DriverBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                                 &gIp4DriverBinding, nullptr);
}
