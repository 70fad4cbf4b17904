// The IPv4 configuration protocol of one interface: five data items applied to the default
// interface and route table, DHCP under the DHCP policy, notification per data type, and the
// stored variable after every change.
#include "Ip4Impl.h"

#include <support/DebugLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

LIST_ENTRY mIp4Config2Records = INITIALIZE_LIST_HEAD_VARIABLE (mIp4Config2Records);

namespace {

Ip4Config2Record *RecordFrom (IP4_CONFIG2_THIS This) { return RecordFromInterface<&Ip4Config2Record::Protocol> (This); }

VOID EmptyItem (Ip4ConfigDataItem *Item) {
  if (Item->Data != nullptr) {
    FreePool (Item->Data);
  }
  Item->Data     = nullptr;
  Item->DataSize = 0;
  Item->Status   = EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI SignalOne (NetMap *, NetMapItem *Item, VOID *) {
  gBS->SignalEvent ((EFI_EVENT)Item->Key);
  return EFI_SUCCESS;
}

VOID SignalItem (Ip4ConfigDataItem *Item) { NetMapForEach (&Item->EventMap, SignalOne, nullptr); }

VOID EmptyAndSignal (Ip4ConfigDataItem *Item) {
  EmptyItem (Item);
  SignalItem (Item);
}

EFI_STATUS StoreDnsServers (Ip4Config2Record *Record, UINTN DataSize, VOID *Data) {
  Ip4ConfigDataItem *Item  = &Record->DataItem[Ip4Config2DataTypeDnsServer];
  UINTN              Count = DataSize / sizeof (EFI_IPv4_ADDRESS);
  auto              *New   = (EFI_IPv4_ADDRESS *)Data;
  BOOLEAN            AllKnown = Item->DataSize == DataSize && !EFI_ERROR (Item->Status);
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT32 Address = Ip4FromEfi (New[Index]);
    if (Address == 0 || Address == IP4_ALLONE_ADDRESS) {
      return EFI_INVALID_PARAMETER;
    }
    BOOLEAN Known = FALSE;
    for (UINTN Old = 0; AllKnown && Old < Item->DataSize / sizeof (EFI_IPv4_ADDRESS); Old++) {
      Known = Known || CompareMem (&((EFI_IPv4_ADDRESS *)Item->Data)[Old], &New[Index], sizeof (EFI_IPv4_ADDRESS)) == 0;
    }
    AllKnown = AllKnown && Known;
  }
  if (AllKnown) {
    Item->Status = EFI_SUCCESS;
    return EFI_ABORTED;
  }
  if (Item->DataSize != DataSize || Item->Data == nullptr) {
    VOID *Buffer = AllocateCopyPool (DataSize, Data);
    if (Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (Item->Data != nullptr) {
      FreePool (Item->Data);
    }
    Item->Data = Buffer;
  } else {
    CopyMem (Item->Data, Data, DataSize);
  }
  Item->DataSize = DataSize;
  Item->Status   = EFI_SUCCESS;
  return EFI_SUCCESS;
}

EFI_STATUS SetPolicyItem (Ip4Config2Record *Record, UINTN DataSize, VOID *Data) {
  if (DataSize != sizeof (EFI_IP4_CONFIG2_POLICY)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  EFI_IP4_CONFIG2_POLICY Policy;
  CopyMem (&Policy, Data, sizeof (Policy));
  if ((UINT32)Policy > Ip4Config2PolicyDhcp) {
    return EFI_INVALID_PARAMETER;
  }
  Ip4Service *Service = Ip4ServiceFromConfig (Record);
  if (Policy != Record->Policy) {
    EmptyAndSignal (&Record->DataItem[Ip4Config2DataTypeManualAddress]);
    EmptyAndSignal (&Record->DataItem[Ip4Config2DataTypeGateway]);
    EmptyAndSignal (&Record->DataItem[Ip4Config2DataTypeDnsServer]);
    if (Policy == Ip4Config2PolicyDhcp) {
      Record->DataItem[Ip4Config2DataTypeDnsServer].Attribute |= DATA_ATTRIB_VOLATILE;
    } else {
      if (Record->DhcpChild != nullptr) {
        Ip4StopDhcp (Record);
      }
      if (Record->DhcpDoneEvent != nullptr) {
        gBS->CloseEvent (Record->DhcpDoneEvent);
        Record->DhcpDoneEvent = nullptr;
      }
    }
  } else if (Policy == Ip4Config2PolicyStatic || Record->DhcpSuccess) {
    return EFI_ABORTED;
  }
  EFI_STATUS Status = Ip4ReplaceDefaultInterface (Service);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Record->Policy = Policy;
  if (Policy == Ip4Config2PolicyDhcp) {
    Ip4StartDhcp (Record);
  }
  return EFI_SUCCESS;
}

EFI_STATUS SetManualAddressItem (Ip4Config2Record *Record, UINTN DataSize, VOID *Data) {
  if (DataSize % sizeof (EFI_IP4_CONFIG2_MANUAL_ADDRESS) != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (Record->Policy != Ip4Config2PolicyStatic) {
    return EFI_WRITE_PROTECTED;
  }
  Ip4Service        *Service = Ip4ServiceFromConfig (Record);
  Ip4ConfigDataItem *Item    = &Record->DataItem[Ip4Config2DataTypeManualAddress];
  if (Data == nullptr) {
    EmptyItem (Item);
    return Ip4ReplaceDefaultInterface (Service);
  }
  auto  *First   = (EFI_IP4_CONFIG2_MANUAL_ADDRESS *)Data;
  UINT32 Address = Ip4FromEfi (First->Address);
  UINT32 Mask    = Ip4FromEfi (First->SubnetMask);
  if (!Ip4IsValidStation (Address, Mask)) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Copy = AllocateCopyPool (DataSize, Data);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Item->Data != nullptr) {
    FreePool (Item->Data);
  }
  Item->Data     = Copy;
  Item->DataSize = DataSize;
  Item->Status   = EFI_NOT_READY;
  Service->ReconfigurePending = TRUE;
  EFI_STATUS Status = Ip4ApplyDefaultAddress (Service, Address, Mask);
  Item->Status = Status;
  if (EFI_ERROR (Status) && Status != EFI_NOT_READY) {
    FreePool (Item->Data);
    Item->Data     = nullptr;
    Item->DataSize = 0;
  }
  return Status;
}

EFI_STATUS SetGatewayItem (Ip4Config2Record *Record, UINTN DataSize, VOID *Data) {
  if (DataSize % sizeof (EFI_IPv4_ADDRESS) != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (Record->Policy != Ip4Config2PolicyStatic) {
    return EFI_WRITE_PROTECTED;
  }
  Ip4Service        *Service = Ip4ServiceFromConfig (Record);
  Ip4ConfigDataItem *Item    = &Record->DataItem[Ip4Config2DataTypeGateway];
  for (UINTN Index = 0; Index < Item->DataSize / sizeof (EFI_IPv4_ADDRESS); Index++) {
    Ip4RemoveRoute (Service->DefaultRouteTable, 0, 0, Ip4FromEfi (((EFI_IPv4_ADDRESS *)Item->Data)[Index]));
  }
  if (Data == nullptr) {
    EmptyItem (Item);
    return EFI_SUCCESS;
  }
  auto  *New   = (EFI_IPv4_ADDRESS *)Data;
  UINTN  Count = DataSize / sizeof (EFI_IPv4_ADDRESS);
  UINT32 Mask  = Service->DefaultInterface != nullptr ? Service->DefaultInterface->SubnetMask : 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT32 Gateway = Ip4FromEfi (New[Index]);
    if (Mask != 0 && !NetIp4IsHostAddress (Gateway, Mask)) {
      return EFI_INVALID_PARAMETER;
    }
    for (UINTN Other = Index + 1; Other < Count; Other++) {
      if (CompareMem (&New[Index], &New[Other], sizeof (EFI_IPv4_ADDRESS)) == 0) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  VOID *Buffer = Item->Data;
  if (Item->DataSize != DataSize || Buffer == nullptr) {
    Buffer = AllocatePool (DataSize);
    if (Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Ip4InsertRoute (Service->DefaultRouteTable, 0, 0, Ip4FromEfi (New[Index]));
  }
  CopyMem (Buffer, Data, DataSize);
  if (Buffer != Item->Data && Item->Data != nullptr) {
    FreePool (Item->Data);
  }
  Item->Data     = Buffer;
  Item->DataSize = DataSize;
  Item->Status   = EFI_SUCCESS;
  return EFI_SUCCESS;
}

EFI_STATUS SetDnsItem (Ip4Config2Record *Record, UINTN DataSize, VOID *Data) {
  if (Record->Policy != Ip4Config2PolicyStatic) {
    return EFI_WRITE_PROTECTED;
  }
  Ip4ConfigDataItem *Item = &Record->DataItem[Ip4Config2DataTypeDnsServer];
  Item->Attribute &= (UINT8)~DATA_ATTRIB_VOLATILE;
  if (Data == nullptr) {
    EmptyItem (Item);
    return EFI_SUCCESS;
  }
  if (DataSize % sizeof (EFI_IPv4_ADDRESS) != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  return StoreDnsServers (Record, DataSize, Data);
}

EFI_STATUS GetInterfaceInfoItem (Ip4Config2Record *Record, UINTN *DataSize, VOID *Data) {
  Ip4Service *Service = Ip4ServiceFromConfig (Record);
  UINT32      Routes  = Service->DefaultRouteTable != nullptr ? Service->DefaultRouteTable->TotalNum : 0;
  UINTN       Length  = sizeof (EFI_IP4_CONFIG2_INTERFACE_INFO) + Routes * sizeof (EFI_IP4_ROUTE_TABLE);
  if (*DataSize < Length) {
    *DataSize = Length;
    return EFI_BUFFER_TOO_SMALL;
  }
  auto *Info = (EFI_IP4_CONFIG2_INTERFACE_INFO *)Data;
  CopyMem (Info, &Record->InterfaceInfo, sizeof (*Info));
  if (Service->DefaultInterface != nullptr) {
    Info->StationAddress = Ip4ToEfi (Service->DefaultInterface->Address);
    Info->SubnetMask     = Ip4ToEfi (Service->DefaultInterface->SubnetMask);
  }
  Info->RouteTableSize = Routes;
  Info->RouteTable     = nullptr;
  if (Routes != 0) {
    EFI_IP4_ROUTE_TABLE *Table = nullptr;
    UINT32 Count = 0;
    EFI_STATUS Status = Ip4BuildEfiRouteTable (Service->DefaultRouteTable, FALSE, &Table, &Count);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Info->RouteTable = (EFI_IP4_ROUTE_TABLE *)(Info + 1);
    CopyMem (Info->RouteTable, Table, Count * sizeof (EFI_IP4_ROUTE_TABLE));
    FreePool (Table);
  }
  *DataSize = Length;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetData (IP4_CONFIG2_THIS This, EFI_IP4_CONFIG2_DATA_TYPE DataType, UINTN DataSize, VOID *Data) {
  if (This == nullptr || ((Data == nullptr) != (DataSize == 0))) {
    return EFI_INVALID_PARAMETER;
  }
  if ((UINT32)DataType >= Ip4Config2DataTypeMaximum) {
    return EFI_UNSUPPORTED;
  }
  Ip4Config2Record  *Record = RecordFrom (This);
  Ip4ConfigDataItem *Item   = &Record->DataItem[DataType];
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS Status;
  if (Item->Status == EFI_NOT_READY) {
    Status = EFI_ACCESS_DENIED;
  } else if (Item->SetData == nullptr) {
    Status = EFI_WRITE_PROTECTED;
  } else {
    Status = Item->SetData (Record, DataSize, Data);
    if (!EFI_ERROR (Status)) {
      SignalItem (Item);
      Ip4SaveConfigVariable (Ip4ServiceFromConfig (Record)->MacText, Record);
    } else if (Status == EFI_ABORTED) {
      SignalItem (Item);
      Status = EFI_SUCCESS;
    }
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS EFIAPI GetData (IP4_CONFIG2_THIS This, EFI_IP4_CONFIG2_DATA_TYPE DataType, UINTN *DataSize, VOID *Data) {
  if (This == nullptr || DataSize == nullptr || (*DataSize != 0 && Data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((UINT32)DataType >= Ip4Config2DataTypeMaximum) {
    return EFI_NOT_FOUND;
  }
  Ip4Config2Record  *Record = RecordFrom (This);
  Ip4ConfigDataItem *Item   = &Record->DataItem[DataType];
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS Status = Item->Status;
  if (!EFI_ERROR (Status)) {
    if (Item->GetData != nullptr) {
      Status = Item->GetData (Record, DataSize, Data);
    } else if (*DataSize < Item->DataSize) {
      *DataSize = Item->DataSize;
      Status    = EFI_BUFFER_TOO_SMALL;
    } else {
      *DataSize = Item->DataSize;
      CopyMem (Data, Item->Data, Item->DataSize);
    }
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS EFIAPI RegisterDataNotify (IP4_CONFIG2_THIS This, EFI_IP4_CONFIG2_DATA_TYPE DataType, EFI_EVENT Event) {
  if (This == nullptr || Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((UINT32)DataType >= Ip4Config2DataTypeMaximum) {
    return EFI_UNSUPPORTED;
  }
  Ip4Config2Record *Record = RecordFrom (This);
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  NetMap *Map = &Record->DataItem[DataType].EventMap;
  EFI_STATUS Status;
  if (NetMapLookupKey (Map, Event) != nullptr) {
    Status = EFI_ACCESS_DENIED;
  } else {
    Status = EFI_ERROR (NetMapAppend (Map, Event, nullptr)) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS EFIAPI UnregisterDataNotify (IP4_CONFIG2_THIS This, EFI_IP4_CONFIG2_DATA_TYPE DataType, EFI_EVENT Event) {
  if (This == nullptr || Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((UINT32)DataType >= Ip4Config2DataTypeMaximum) {
    return EFI_NOT_FOUND;
  }
  Ip4Config2Record *Record = RecordFrom (This);
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  NetMap     *Map  = &Record->DataItem[DataType].EventMap;
  NetMapItem *Item = NetMapLookupKey (Map, Event);
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (Item != nullptr) {
    NetMapDropItem (Map, Item);
    Status = EFI_SUCCESS;
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

constexpr EFI_IP4_CONFIG2_PROTOCOL mIp4Config2Template = {
  .SetData              = SetData,
  .GetData              = GetData,
  .RegisterDataNotify   = RegisterDataNotify,
  .UnregisterDataNotify = UnregisterDataNotify,
};

VOID EFIAPI OnDhcpDone (EFI_EVENT, VOID *Context);

EFI_STATUS ParseDhcpDns (Ip4Config2Record *Record, EFI_DHCP4_PACKET *Reply) {
  UINT32 Count = 0;
  EFI_STATUS Status = Record->Dhcp->Parse (Record->Dhcp, Reply, &Count, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  auto **Options = (EFI_DHCP4_PACKET_OPTION **)AllocateZeroPool ((Count + 1) * sizeof (VOID *));
  if (Options == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = Record->Dhcp->Parse (Record->Dhcp, Reply, &Count, Options);
  if (!EFI_ERROR (Status)) {
    for (UINT32 Index = 0; Index < Count; Index++) {
      if (Options[Index] != nullptr && Options[Index]->OpCode == 6 && Options[Index]->Length != 0 &&
          Options[Index]->Length % 4 == 0) {
        StoreDnsServers (Record, Options[Index]->Length, Options[Index]->Data);
        break;
      }
    }
  }
  FreePool (Options);
  return Status;
}

VOID EFIAPI OnDhcpDone (EFI_EVENT, VOID *Context) {
  auto       *Record  = (Ip4Config2Record *)Context;
  Ip4Service *Service = Ip4ServiceFromConfig (Record);
  if (Record->Dhcp == nullptr) {
    return;
  }
  EFI_DHCP4_MODE_DATA Mode = {};
  if (!EFI_ERROR (Record->Dhcp->GetModeData (Record->Dhcp, &Mode)) && Mode.State == Dhcp4Bound) {
    UINT32 Address = Ip4FromEfi (Mode.ClientAddress);
    UINT32 Mask    = Ip4FromEfi (Mode.SubnetMask);
    UINT32 Router  = Ip4FromEfi (Mode.RouterAddress);
    if (Ip4IsValidStation (Address, Mask) && !EFI_ERROR (Ip4ApplyDefaultAddress (Service, Address, Mask))) {
      if (Router != 0) {
        Ip4InsertRoute (Service->DefaultRouteTable, 0, 0, Router);
      }
      if (Mode.ReplyPacket == nullptr || !EFI_ERROR (ParseDhcpDns (Record, Mode.ReplyPacket))) {
        Record->DhcpSuccess = TRUE;
      }
    }
  }
  Ip4StopDhcp (Record);
  if (Record->DhcpDoneEvent != nullptr) {
    gBS->CloseEvent (Record->DhcpDoneEvent);
    Record->DhcpDoneEvent = nullptr;
  }
  DeferredCallDispatch ();
}

VOID EFIAPI OnDhcpServiceInstalled (EFI_EVENT, VOID *Context) {
  auto *Record = (Ip4Config2Record *)Context;
  if (Record->DhcpChild == nullptr && Record->Policy == Ip4Config2PolicyDhcp) {
    Ip4StartDhcp (Record);
  }
}

}   // namespace

EFI_STATUS
Ip4ReplaceDefaultInterface (Ip4Service *Service)
{
  // Built before the old ones go: on an allocation failure the service keeps what it had.
  Ip4Interface  *Interface = Ip4NewInterface (Service->Mnp, Service->Controller, Service->Image);
  Ip4RouteTable *Table     = Ip4NewRouteTable ();
  if (Interface == nullptr || Table == nullptr) {
    if (Interface != nullptr) {
      Ip4ReleaseInterface (Interface, nullptr);
    }
    if (Table != nullptr) {
      Ip4ReleaseRouteTable (Table);
    }
    return EFI_OUT_OF_RESOURCES;
  }
  if (Service->DefaultRouteTable != nullptr) {
    Ip4ReleaseRouteTable (Service->DefaultRouteTable);
  }
  if (Service->DefaultInterface != nullptr) {
    Ip4StopReceive (Service->DefaultInterface);
    Ip4ReleaseInterface (Service->DefaultInterface, nullptr);
  }
  Ip4FlushReassembly (&Service->Reassembly);
  Service->DefaultInterface  = Interface;
  Service->DefaultRouteTable = Table;
  InsertHeadList (&Service->Interfaces, &Interface->Link);
  Ip4PostReceive (Interface, Service);
  if (Service->State == IP4_SERVICE_STARTED || Service->State == IP4_SERVICE_CONFIGED) {
    Service->State = IP4_SERVICE_UNSTARTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS
Ip4ApplyDefaultAddress (Ip4Service *Service, UINT32 Address, UINT32 SubnetMask)
{
  Ip4Interface *If = Service->DefaultInterface;
  if (If != nullptr && If->Configured && If->Address == Address && If->SubnetMask == SubnetMask) {
    Service->State = IP4_SERVICE_CONFIGED;
    return EFI_SUCCESS;
  }
  if (Service->ReconfigurePending) {
    EFI_STATUS Status = Ip4ReplaceDefaultInterface (Service);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    If = Service->DefaultInterface;
  }
  if (Service->State == IP4_SERVICE_CONFIGED) {
    Service->State = IP4_SERVICE_UNSTARTED;
  }
  EFI_STATUS Status = Ip4AssignAddress (If, Address, SubnetMask);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (If->Arp != nullptr) {
    LIST_ENTRY *Entry;
    IP4_LIST_FOR_EACH (Entry, &If->IpInstances) {
      Ip4Child *Child = BASE_CR (Entry, Ip4Child, AddrLink);
      VOID     *Arp   = nullptr;
      Status = gBS->OpenProtocol (If->ArpHandle, &gEfiArpProtocolGuid, &Arp, gIp4DriverBinding.DriverBindingHandle,
                                  Child->Handle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      if (EFI_ERROR (Status)) {
        return Status;
      }
    }
  }
  Ip4InsertRoute (Service->DefaultRouteTable, Address & SubnetMask, SubnetMask, 0);
  Service->ReconfigurePending = FALSE;
  Service->State              = IP4_SERVICE_CONFIGED;
  return EFI_SUCCESS;
}

EFI_STATUS
Ip4StartDhcp (Ip4Config2Record *Record)
{
  Ip4Service *Service = Ip4ServiceFromConfig (Record);
  if (Service->State > IP4_SERVICE_UNSTARTED || Record->DhcpChild != nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = NetLibCreateChild (Service->Controller, Service->Image, &gEfiDhcp4ServiceBindingProtocolGuid,
                                         &Record->DhcpChild);
  if (EFI_ERROR (Status)) {
    Record->DhcpChild = nullptr;
    if (Status == EFI_UNSUPPORTED && Record->DhcpServiceEvent == nullptr) {
      Record->DhcpServiceEvent = CreateProtocolNotifyEvent (&gEfiDhcp4ServiceBindingProtocolGuid, OnDhcpServiceInstalled,
                                                            Record, &Record->DhcpServiceRegistration);
    }
    return Status;
  }
  if (Record->DhcpServiceEvent != nullptr) {
    gBS->CloseEvent (Record->DhcpServiceEvent);
    Record->DhcpServiceEvent = nullptr;
  }
  Status = gBS->OpenProtocol (Record->DhcpChild, &gEfiDhcp4ProtocolGuid, (VOID **)&Record->Dhcp, Service->Image,
                              Service->Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    NetLibDestroyChild (Service->Controller, Service->Image, &gEfiDhcp4ServiceBindingProtocolGuid, Record->DhcpChild);
    Record->DhcpChild = nullptr;
    Record->Dhcp      = nullptr;
    return Status;
  }
  EFI_DHCP4_MODE_DATA Mode = {};
  Status = Record->Dhcp->GetModeData (Record->Dhcp, &Mode);
  if (EFI_ERROR (Status)) {
    Ip4StopDhcp (Record);
    return Status;
  }
  if (Mode.State == Dhcp4Bound) {
    OnDhcpDone (nullptr, Record);
    return EFI_SUCCESS;
  }
  struct {
    UINT8 OpCode;
    UINT8 Length;
    UINT8 Data[3];
  } ParameterRequest = { 55, 3, { 1, 3, 6 } };
  auto *Option = (EFI_DHCP4_PACKET_OPTION *)&ParameterRequest;
  EFI_DHCP4_CONFIG_DATA Config = Mode.ConfigData;
  Config.OptionCount = 1;
  Config.OptionList  = &Option;
  Status = Record->Dhcp->Configure (Record->Dhcp, &Config);
  if (EFI_ERROR (Status)) {
    Ip4StopDhcp (Record);
    return Status;
  }
  Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnDhcpDone, Record, &Record->DhcpDoneEvent);
  if (!EFI_ERROR (Status)) {
    Status = Record->Dhcp->Start (Record->Dhcp, Record->DhcpDoneEvent);
  }
  if (EFI_ERROR (Status)) {
    Ip4StopDhcp (Record);
    if (Record->DhcpDoneEvent != nullptr) {
      gBS->CloseEvent (Record->DhcpDoneEvent);
      Record->DhcpDoneEvent = nullptr;
    }
    return Status;
  }
  if (Record->DhcpChild != nullptr) {
    Service->State = IP4_SERVICE_STARTED;
  }
  DeferredCallDispatch ();
  return EFI_SUCCESS;
}

EFI_STATUS
Ip4StopDhcp (Ip4Config2Record *Record)
{
  if (Record->DhcpChild == nullptr) {
    return EFI_SUCCESS;
  }
  Ip4Service *Service = Ip4ServiceFromConfig (Record);
  if (Record->Dhcp != nullptr) {
    Record->Dhcp->Stop (Record->Dhcp);
    Record->Dhcp->Configure (Record->Dhcp, nullptr);
    gBS->CloseProtocol (Record->DhcpChild, &gEfiDhcp4ProtocolGuid, Service->Image, Service->Controller);
    Record->Dhcp = nullptr;
  }
  EFI_STATUS Status = NetLibDestroyChild (Service->Controller, Service->Image, &gEfiDhcp4ServiceBindingProtocolGuid,
                                          Record->DhcpChild);
  Record->DhcpChild = nullptr;
  return Status;
}

VOID
Ip4Config2ResetToDefaults (Ip4Config2Record *Record)
{
  if (Record->DhcpChild != nullptr) {
    Ip4StopDhcp (Record);
  }
  if (Record->DhcpDoneEvent != nullptr) {
    gBS->CloseEvent (Record->DhcpDoneEvent);
    Record->DhcpDoneEvent = nullptr;
  }
  Record->Policy = Ip4Config2PolicyStatic;
  EmptyItem (&Record->DataItem[Ip4Config2DataTypeManualAddress]);
  EmptyItem (&Record->DataItem[Ip4Config2DataTypeGateway]);
  EmptyItem (&Record->DataItem[Ip4Config2DataTypeDnsServer]);
  Record->DataItem[Ip4Config2DataTypeDnsServer].Attribute &= (UINT8)~DATA_ATTRIB_VOLATILE;
  Ip4ReplaceDefaultInterface (Ip4ServiceFromConfig (Record));
}

EFI_STATUS
Ip4Config2InitRecord (Ip4Service *Service)
{
  Ip4Config2Record *Record = &Service->Config;
  Record->Signature = Ip4Config2Record::SIGNATURE;
  // The smallest index no other record uses: records are ordered by index.
  UINT16      Index = 0;
  LIST_ENTRY *Entry = mIp4Config2Records.ForwardLink;
  while (Entry != &mIp4Config2Records && BASE_CR (Entry, Ip4Config2Record, Link)->IfIndex <= Index) {
    Index++;
    Entry = Entry->ForwardLink;
  }
  Record->IfIndex = Index;
  NetListLinkBefore (Entry, &Record->Link);

  for (Ip4ConfigDataItem &Item : Record->DataItem) {
    NetMapSetup (&Item.EventMap);
  }
  EFI_IP4_CONFIG2_INTERFACE_INFO *Info = &Record->InterfaceInfo;
  UnicodeFormatPrint (Info->Name, sizeof (Info->Name), u"eth%d", (UINT32)Record->IfIndex);
  Info->IfType        = Service->SnpMode.IfType;
  Info->HwAddressSize = Service->SnpMode.HwAddressSize;
  CopyMem (&Info->HwAddress, &Service->SnpMode.CurrentAddress, Info->HwAddressSize);

  Ip4ConfigDataItem *Item = Record->DataItem;
  Item[Ip4Config2DataTypeInterfaceInfo].GetData   = GetInterfaceInfoItem;
  Item[Ip4Config2DataTypeInterfaceInfo].Data      = Info;
  Item[Ip4Config2DataTypeInterfaceInfo].DataSize  = sizeof (*Info);
  Item[Ip4Config2DataTypeInterfaceInfo].Attribute = DATA_ATTRIB_SIZE_FIXED | DATA_ATTRIB_VOLATILE;
  Item[Ip4Config2DataTypeInterfaceInfo].Status    = EFI_SUCCESS;
  Item[Ip4Config2DataTypePolicy].SetData   = SetPolicyItem;
  Item[Ip4Config2DataTypePolicy].Data      = &Record->Policy;
  Item[Ip4Config2DataTypePolicy].DataSize  = sizeof (Record->Policy);
  Item[Ip4Config2DataTypePolicy].Attribute = DATA_ATTRIB_SIZE_FIXED;
  Item[Ip4Config2DataTypePolicy].Status    = EFI_SUCCESS;
  Record->Policy = Ip4Config2PolicyStatic;
  Item[Ip4Config2DataTypeManualAddress].SetData = SetManualAddressItem;
  Item[Ip4Config2DataTypeManualAddress].Status  = EFI_NOT_FOUND;
  Item[Ip4Config2DataTypeGateway].SetData = SetGatewayItem;
  Item[Ip4Config2DataTypeGateway].Status  = EFI_NOT_FOUND;
  Item[Ip4Config2DataTypeDnsServer].SetData = SetDnsItem;
  Item[Ip4Config2DataTypeDnsServer].Status  = EFI_NOT_FOUND;
  Record->Configured = TRUE;

  EFI_STATUS Status = Ip4LoadConfigVariable (Service->MacText, Record);
  if (Status == EFI_NOT_FOUND) {
    Status = Ip4SaveConfigVariable (Service->MacText, Record);
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Record->Policy == Ip4Config2PolicyDhcp) {
    Item[Ip4Config2DataTypeDnsServer].Attribute |= DATA_ATTRIB_VOLATILE;
  }
  CopyMem (&Record->Protocol, &mIp4Config2Template, sizeof (Record->Protocol));
  // The interface works without its form (a firmware whose HII database takes no forms).
  Status = Ip4FormInstall (Record);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "Ip4: no configuration form for %s: %r\n", Service->MacText, Status));
  }
  return EFI_SUCCESS;
}

VOID
Ip4Config2ReleaseRecord (Ip4Config2Record *Record)
{
  if (!Record->Configured) {
    return;
  }
  if (Record->DhcpChild != nullptr) {
    Ip4StopDhcp (Record);
  }
  if (Record->DhcpDoneEvent != nullptr) {
    gBS->CloseEvent (Record->DhcpDoneEvent);
    Record->DhcpDoneEvent = nullptr;
  }
  if (Record->DhcpServiceEvent != nullptr) {
    gBS->CloseEvent (Record->DhcpServiceEvent);
    Record->DhcpServiceEvent = nullptr;
  }
  for (Ip4ConfigDataItem &Item : Record->DataItem) {
    if ((Item.Attribute & DATA_ATTRIB_SIZE_FIXED) == 0 && Item.Data != nullptr) {
      FreePool (Item.Data);
      Item.Data = nullptr;
    }
    NetMapRelease (&Item.EventMap);
  }
  Ip4FormRemove (Record);
  RemoveEntryList (&Record->Link);
  InitializeListHead (&Record->Link);
  Record->Configured = FALSE;
}
