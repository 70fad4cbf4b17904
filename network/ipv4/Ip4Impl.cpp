// The IP4 child protocol: configuration, groups, routes, transmit and receive tokens, the
// delivery of queued datagrams and the per-second ageing of a child's queues.
#include "Ip4Impl.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const EFI_IP4_ICMP_TYPE mIp4SupportedIcmp[23] = {
  { 0, 0 },
  { 3, 0 }, { 3, 1 }, { 3, 2 }, { 3, 3 }, { 3, 4 }, { 3, 5 }, { 3, 6 }, { 3, 7 }, { 3, 8 }, { 3, 9 }, { 3, 10 },
  { 3, 11 }, { 3, 12 },
  { 4, 0 },
  { 5, 0 }, { 5, 1 }, { 5, 2 }, { 5, 3 },
  { 8, 0 },
  { 11, 0 }, { 11, 1 },
  { 12, 0 },
};

namespace {

Ip4Child *ChildFrom (IP4_THIS This) { return RecordFromInterface<&Ip4Child::Protocol> (This); }

UINT32 SecondsOf (UINT32 Microseconds) { return (UINT32)(((UINT64)Microseconds + 999999) / 1000000); }

// The promiscuous flag of every interface, and of the managed network when it changes.
VOID UpdatePromiscuous (Ip4Service *Service) {
  BOOLEAN Any = FALSE;
  LIST_ENTRY *Entry, *ChildEntry;
  IP4_LIST_FOR_EACH (Entry, &Service->Interfaces) {
    Ip4Interface *If = BASE_CR (Entry, Ip4Interface, Link);
    If->PromiscuousReceive = FALSE;
    IP4_LIST_FOR_EACH (ChildEntry, &If->IpInstances) {
      if (BASE_CR (ChildEntry, Ip4Child, AddrLink)->ConfigData.AcceptPromiscuous) {
        If->PromiscuousReceive = TRUE;
      }
    }
    Any = Any || If->PromiscuousReceive;
  }
  if (Any != Service->MnpConfig.EnablePromiscuousReceive) {
    Service->MnpConfig.EnablePromiscuousReceive = Any;
    if (EFI_ERROR (Service->Mnp->Configure (Service->Mnp, &Service->MnpConfig))) {
      Service->MnpConfig.EnablePromiscuousReceive = !Any;
    }
  }
}

struct CANCEL_ARGS {
  Ip4Child                  *Child;
  EFI_IP4_COMPLETION_TOKEN  *Token;
  BOOLEAN                    Found;
};

EFI_STATUS EFIAPI CancelTxToken (NetMap *, NetMapItem *Item, VOID *Arg) {
  auto *Args = (CANCEL_ARGS *)Arg;
  if (Args->Token != nullptr && Item->Key != Args->Token) {
    return EFI_SUCCESS;
  }
  Args->Found = TRUE;
  auto *Wrap  = (Ip4TxWrap *)Item->Value;
  if (Args->Child->Interface != nullptr) {
    Ip4DropFrames (Args->Child->Interface, EFI_ABORTED, Ip4IsPacketOrFragment, Wrap->Packet);
  }
  return Args->Token != nullptr ? EFI_ABORTED : EFI_SUCCESS;
}

EFI_STATUS EFIAPI CancelRxToken (NetMap *Map, NetMapItem *Item, VOID *Arg) {
  auto *Args = (CANCEL_ARGS *)Arg;
  if (Args->Token != nullptr && Item->Key != Args->Token) {
    return EFI_SUCCESS;
  }
  Args->Found  = TRUE;
  auto *Token  = (EFI_IP4_COMPLETION_TOKEN *)Item->Key;
  NetMapDropItem (Map, Item);
  Token->Status        = EFI_ABORTED;
  Token->Packet.RxData = nullptr;
  gBS->SignalEvent (Token->Event);
  return Args->Token != nullptr ? EFI_ABORTED : EFI_SUCCESS;
}

EFI_STATUS EFIAPI TokenOrEventInMap (NetMap *, NetMapItem *Item, VOID *Arg) {
  auto *Token = (EFI_IP4_COMPLETION_TOKEN *)Arg;
  auto *Key   = (EFI_IP4_COMPLETION_TOKEN *)Item->Key;
  return (Key == Token || Key->Event == Token->Event) ? EFI_ACCESS_DENIED : EFI_SUCCESS;
}

VOID EFIAPI OnRxWrapRecycled (EFI_EVENT, VOID *Context) {
  auto *Wrap = (Ip4RxWrap *)Context;
  TplLockAcquire (&Wrap->Child->RecycleLock);
  RemoveEntryList (&Wrap->Link);
  TplLockRelease (&Wrap->Child->RecycleLock);
  NetBufRelease (Wrap->Packet);
  gBS->CloseEvent (Wrap->RxData.RecycleSignal);
  FreePool (Wrap);
}

Ip4RxWrap *WrapRxData (Ip4Child *Child, NetBuf *Packet) {
  auto *Wrap = (Ip4RxWrap *)AllocateZeroPool (sizeof (Ip4RxWrap) + Packet->BlockOpNum * sizeof (EFI_IP4_FRAGMENT_DATA));
  if (Wrap == nullptr) {
    return nullptr;
  }
  InitializeListHead (&Wrap->Link);
  Wrap->Child  = Child;
  Wrap->Packet = Packet;
  if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnRxWrapRecycled, Wrap, &Wrap->RxData.RecycleSignal))) {
    FreePool (Wrap);
    return nullptr;
  }
  EFI_IP4_RECEIVE_DATA *RxData = &Wrap->RxData;
  if (!Child->ConfigData.RawData) {
    IP4_HEAD *Head        = Ip4GetHead (Packet);
    RxData->HeaderLength  = Head->HeadLen * 4u;
    // Back to the wire's byte order, in place: the packet is this child's alone.
    Head->TotalLen = Ip4Ntohs (Head->TotalLen);
    Head->Id       = Ip4Ntohs (Head->Id);
    Head->Fragment = Ip4Ntohs (Head->Fragment);
    Head->Src      = Ip4Ntohl (Head->Src);
    Head->Dst      = Ip4Ntohl (Head->Dst);
    RxData->Header        = (EFI_IP4_HEADER *)Head;
    RxData->OptionsLength = RxData->HeaderLength - IP4_MIN_HEADLEN;
    RxData->Options       = RxData->OptionsLength != 0 ? (UINT8 *)Head + IP4_MIN_HEADLEN : nullptr;
  }
  RxData->DataLength  = Packet->TotalSize;
  UINT32 Count        = Packet->BlockOpNum;
  NetBufListFragments (Packet, (NetFragment *)RxData->FragmentTable, &Count);
  RxData->FragmentCount = Count;
  return Wrap;
}

}   // namespace

// The transmit buffer's free callback.
VOID EFIAPI
Ip4ReleaseTxWrap (VOID *Arg)
{
  auto *Wrap = (Ip4TxWrap *)Arg;
  if (Wrap->IpSecRecycleSignal != nullptr) {
    gBS->SignalEvent (Wrap->IpSecRecycleSignal);
  }
  NetMapItem *Item = NetMapLookupKey (&Wrap->Child->TxTokens, Wrap->Token);
  if (Item != nullptr) {
    NetMapDropItem (&Wrap->Child->TxTokens, Item);
  }
  if (Wrap->Sent) {
    gBS->SignalEvent (Wrap->Token->Event);
    DeferredCallDispatch ();
  }
  FreePool (Wrap);
}

namespace {

VOID OnChildPacketSent (Ip4Child *, NetBuf *Packet, EFI_STATUS Status, UINT32, VOID *Context) {
  auto *Wrap = (Ip4TxWrap *)Context;
  Wrap->Token->Status = Status;
  NetBufRelease (Packet);
}

EFI_STATUS EFIAPI GetModeData (IP4_THIS This, EFI_IP4_MODE_DATA *ModeData, EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfig,
                               EFI_SIMPLE_NETWORK_MODE *SnpMode) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Ip4Child   *Child   = ChildFrom (This);
  Ip4Service *Service = Child->Service;
  EFI_TPL     OldTpl  = gBS->RaiseTPL (TPL_CALLBACK);
  if (ModeData != nullptr) {
    ModeData->IsStarted     = Child->State == IP4_STATE_CONFIGED;
    ModeData->MaxPacketSize = Service->MaxPacketSize;
    CopyMem (&ModeData->ConfigData, &Child->ConfigData, sizeof (EFI_IP4_CONFIG_DATA));
    ModeData->IsConfigured  = FALSE;
    ModeData->GroupCount    = Child->GroupCount;
    ModeData->GroupTable    = (EFI_IPv4_ADDRESS *)Child->Groups;
    ModeData->IcmpTypeCount = 23;
    ModeData->IcmpTypeList  = (EFI_IP4_ICMP_TYPE *)mIp4SupportedIcmp;
    ModeData->RouteTable    = nullptr;
    ModeData->RouteCount    = 0;
    if (ModeData->IsStarted && Child->Interface != nullptr) {
      ModeData->ConfigData.StationAddress = Ip4ToEfi (Child->Interface->Address);
      ModeData->ConfigData.SubnetMask     = Ip4ToEfi (Child->Interface->SubnetMask);
      ModeData->IsConfigured              = Child->Interface->Configured;
      if (Child->EfiRouteTable != nullptr) {
        FreePool (Child->EfiRouteTable);
        Child->EfiRouteTable = nullptr;
        Child->EfiRouteCount = 0;
      }
      EFI_STATUS Status = Ip4BuildEfiRouteTable (Child->RouteTable, TRUE, &Child->EfiRouteTable, &Child->EfiRouteCount);
      if (EFI_ERROR (Status)) {
        gBS->RestoreTPL (OldTpl);
        return Status;
      }
      ModeData->RouteTable = Child->EfiRouteTable;
      ModeData->RouteCount = Child->EfiRouteCount;
    }
  }
  EFI_STATUS Status = Service->Mnp->GetModeData (Service->Mnp, MnpConfig, SnpMode);
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS ConfigureChild (Ip4Child *Child, EFI_IP4_CONFIG_DATA *Config) {
  Ip4Service *Service = Child->Service;
  UINT32 Station = Ip4FromEfi (Config->StationAddress);
  UINT32 Mask    = Ip4FromEfi (Config->SubnetMask);
  if (!Config->UseDefaultAddress && !Ip4IsValidStation (Station, Mask)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Child->State == IP4_STATE_CONFIGED) {
    if (Config->UseDefaultAddress != Child->ConfigData.UseDefaultAddress ||
        (!Config->UseDefaultAddress &&
         (Station != Ip4FromEfi (Child->ConfigData.StationAddress) || Mask != Ip4FromEfi (Child->ConfigData.SubnetMask)))) {
      return EFI_ALREADY_STARTED;
    }
    if (Config->UseDefaultAddress && !Ip4ChildHasMapping (Child)) {
      return EFI_NO_MAPPING;
    }
    if (EFI_ERROR (Ip4CancelTokens (Child, nullptr))) {
      return EFI_DEVICE_ERROR;
    }
    EFI_IPv4_ADDRESS KeptStation = Child->ConfigData.StationAddress;
    EFI_IPv4_ADDRESS KeptMask    = Child->ConfigData.SubnetMask;
    CopyMem (&Child->ConfigData, Config, sizeof (EFI_IP4_CONFIG_DATA));
    if (Config->UseDefaultAddress) {
      Child->ConfigData.StationAddress = KeptStation;
      Child->ConfigData.SubnetMask     = KeptMask;
    }
    UpdatePromiscuous (Service);
    return EFI_SUCCESS;
  }

  Child->RouteTable = Ip4NewRouteTable ();
  if (Child->RouteTable == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  auto Undo = [&] (EFI_STATUS Failure) {
    if (Child->Interface != nullptr) {
      Ip4ReleaseInterface (Child->Interface, Child);
      Child->Interface = nullptr;
    }
    if (Child->RouteTable->Next != nullptr) {
      Ip4ReleaseRouteTable (Child->RouteTable->Next);
    }
    Ip4ReleaseRouteTable (Child->RouteTable);
    Child->RouteTable = nullptr;
    UpdatePromiscuous (Service);
    return Failure;
  };
  if (!Config->UseDefaultAddress) {
    Ip4Interface *If = nullptr;
    LIST_ENTRY *Entry;
    IP4_LIST_FOR_EACH (Entry, &Service->Interfaces) {
      Ip4Interface *Cur = BASE_CR (Entry, Ip4Interface, Link);
      if (Cur->Configured && Cur->Address == Station && Cur->SubnetMask == Mask) {
        If = Cur;
        break;
      }
    }
    if (If != nullptr) {
      If->RefCnt++;
    } else {
      If = Ip4NewInterface (Service->Mnp, Service->Controller, Service->Image);
      if (If == nullptr) {
        return Undo (EFI_OUT_OF_RESOURCES);
      }
      if (EFI_ERROR (Ip4AssignAddress (If, Station, Mask))) {
        Ip4ReleaseInterface (If, nullptr);
        return Undo (EFI_DEVICE_ERROR);
      }
      InsertTailList (&Service->Interfaces, &If->Link);
    }
    Child->Interface = If;
    Ip4InsertRoute (Child->RouteTable, Station & Mask, Mask, 0);
  } else {
    if (Service->State == IP4_SERVICE_UNSTARTED && Service->Config.Policy == Ip4Config2PolicyStatic) {
      EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyDhcp;
      Status = Service->Config.Protocol.SetData (&Service->Config.Protocol, Ip4Config2DataTypePolicy, sizeof (Policy),
                                                 &Policy);
      if (EFI_ERROR (Status)) {
        return Undo (Status);
      }
    }
    Child->Interface = Service->DefaultInterface;
    Child->Interface->RefCnt++;
    Child->RouteTable->Next = Service->DefaultRouteTable;
    Service->DefaultRouteTable->RefCnt++;
  }
  if (Child->Interface->Arp != nullptr) {
    VOID *Arp = nullptr;
    Status = gBS->OpenProtocol (Child->Interface->ArpHandle, &gEfiArpProtocolGuid, &Arp, gIp4DriverBinding.DriverBindingHandle,
                                Child->Handle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    if (EFI_ERROR (Status)) {
      return Undo (Status);
    }
  }
  InsertTailList (&Child->Interface->IpInstances, &Child->AddrLink);
  CopyMem (&Child->ConfigData, Config, sizeof (EFI_IP4_CONFIG_DATA));
  Child->State = IP4_STATE_CONFIGED;
  UpdatePromiscuous (Service);
  return (Config->UseDefaultAddress && !Ip4ChildHasMapping (Child)) ? EFI_NO_MAPPING : EFI_SUCCESS;
}

EFI_STATUS EFIAPI Configure (IP4_THIS This, EFI_IP4_CONFIG_DATA *Config) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Ip4Child  *Child  = ChildFrom (This);
  EFI_TPL    OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS Status;
  if (Config != nullptr) {
    Status = ConfigureChild (Child, Config);
  } else {
    Status = Ip4ReleaseChild (Child);
    Child->State = IP4_STATE_UNCONFIGED;
    ZeroMem (&Child->ConfigData, sizeof (Child->ConfigData));
    UpdatePromiscuous (Child->Service);
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS JoinOrLeave (Ip4Child *Child, BOOLEAN Join, const UINT32 *Group) {
  Ip4Service *Service = Child->Service;
  if (Join) {
    for (UINT32 Index = 0; Index < Child->GroupCount; Index++) {
      if (Child->Groups[Index] == *Group) {
        return EFI_ALREADY_STARTED;
      }
    }
    auto *Groups = (UINT32 *)AllocatePool ((Child->GroupCount + 1) * sizeof (UINT32));
    if (Groups == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (Child->GroupCount != 0) {
      CopyMem (Groups, Child->Groups, Child->GroupCount * sizeof (UINT32));
    }
    Groups[Child->GroupCount] = *Group;
    if (EFI_ERROR (Ip4JoinIgmpGroup (Service, Ip4Ntohl (*Group)))) {
      FreePool (Groups);
      return EFI_DEVICE_ERROR;
    }
    if (Child->Groups != nullptr) {
      FreePool (Child->Groups);
    }
    Child->Groups = Groups;
    Child->GroupCount++;
    return EFI_SUCCESS;
  }
  for (UINT32 Index = Child->GroupCount; Index-- > 0;) {
    if (Group != nullptr && Child->Groups[Index] != *Group) {
      continue;
    }
    if (EFI_ERROR (Ip4LeaveIgmpGroup (Service, Ip4Ntohl (Child->Groups[Index])))) {
      return EFI_DEVICE_ERROR;
    }
    CopyMem (&Child->Groups[Index], &Child->Groups[Index + 1], (Child->GroupCount - Index - 1) * sizeof (UINT32));
    if (--Child->GroupCount == 0) {
      FreePool (Child->Groups);
      Child->Groups = nullptr;
    }
    if (Group != nullptr) {
      return EFI_SUCCESS;
    }
  }
  return Group != nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI Groups (IP4_THIS This, BOOLEAN JoinFlag, EFI_IPv4_ADDRESS *GroupAddress) {
  if (This == nullptr || (JoinFlag && GroupAddress == nullptr) ||
      (GroupAddress != nullptr && !Ip4IsMulticast (Ip4FromEfi (*GroupAddress)))) {
    return EFI_INVALID_PARAMETER;
  }
  Ip4Child *Child  = ChildFrom (This);
  EFI_TPL   OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS Status;
  if (Child->State != IP4_STATE_CONFIGED) {
    Status = EFI_NOT_STARTED;
  } else if (!Ip4ChildHasMapping (Child)) {
    Status = EFI_NO_MAPPING;
  } else {
    UINT32 Group = GroupAddress != nullptr ? ReadUnaligned32 (GroupAddress->Addr) : 0;
    Status = JoinOrLeave (Child, JoinFlag, GroupAddress != nullptr ? &Group : nullptr);
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS EFIAPI Routes (IP4_THIS This, BOOLEAN DeleteRoute, EFI_IPv4_ADDRESS *SubnetAddress, EFI_IPv4_ADDRESS *SubnetMask,
                          EFI_IPv4_ADDRESS *GatewayAddress) {
  if (This == nullptr || SubnetAddress == nullptr || SubnetMask == nullptr || GatewayAddress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Ip4Child *Child  = ChildFrom (This);
  EFI_TPL   OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS Status;
  if (Child->State != IP4_STATE_CONFIGED) {
    Status = EFI_NOT_STARTED;
  } else if (!Ip4ChildHasMapping (Child)) {
    Status = EFI_NO_MAPPING;
  } else {
    Ip4Interface *If   = Child->Interface;
    UINT32 Dest        = Ip4FromEfi (*SubnetAddress);
    UINT32 Netmask     = Ip4FromEfi (*SubnetMask);
    UINT32 Nexthop     = Ip4FromEfi (*GatewayAddress);
    if (NetMaskToPrefixLength (Netmask) == 33 ||
        (Nexthop != 0 && ((If->SubnetMask != IP4_ALLONE_ADDRESS && ((Nexthop ^ If->Address) & If->SubnetMask) != 0) ||
                          Nexthop == If->BroadcastAddress))) {
      Status = EFI_INVALID_PARAMETER;
    } else if (DeleteRoute) {
      Status = Ip4RemoveRoute (Child->RouteTable, Dest, Netmask, Nexthop);
    } else {
      Status = Ip4InsertRoute (Child->RouteTable, Dest, Netmask, Nexthop);
    }
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

BOOLEAN IsUsableAddress (UINT32 Address, Ip4Interface *If) {
  INTN Class = NetIp4AddressClass (Address);
  return Class >= IP4_ADDR_CLASSA && Class <= IP4_ADDR_CLASSC && Address != IP4_ALLONE_ADDRESS &&
         Ip4ClassifyOnInterface (Address, If) < IP4_LOCAL_BROADCAST;
}

EFI_STATUS CheckTxToken (Ip4Child *Child, EFI_IP4_COMPLETION_TOKEN *Token) {
  if (Token == nullptr || Token->Event == nullptr || Token->Packet.TxData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_IP4_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  if (TxData->TotalDataLength == 0 || TxData->FragmentCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (TxData->TotalDataLength > IP4_MAX_PACKET_SIZE) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINT64 Sum = 0;
  for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
    if (TxData->FragmentTable[Index].FragmentBuffer == nullptr || TxData->FragmentTable[Index].FragmentLength == 0) {
      return EFI_INVALID_PARAMETER;
    }
    Sum += TxData->FragmentTable[Index].FragmentLength;
  }
  if (Sum != TxData->TotalDataLength) {
    return EFI_INVALID_PARAMETER;
  }
  if (Child->ConfigData.RawData) {
    return EFI_SUCCESS;
  }
  if (TxData->OptionsLength != 0 &&
      (TxData->OptionsLength > 40 || TxData->OptionsBuffer == nullptr ||
       !Ip4OptionsValid ((UINT8 *)TxData->OptionsBuffer, TxData->OptionsLength, FALSE))) {
    return EFI_INVALID_PARAMETER;
  }
  Ip4Interface *If = Child->Interface;
  if (TxData->OverrideData != nullptr) {
    UINT32 Src     = Ip4FromEfi (TxData->OverrideData->SourceAddress);
    UINT32 Gateway = Ip4FromEfi (TxData->OverrideData->GatewayAddress);
    if (!IsUsableAddress (Src, If)) {
      return EFI_INVALID_PARAMETER;
    }
    if (Gateway != 0 && (!IsUsableAddress (Gateway, If) || ((Gateway ^ If->Address) & If->SubnetMask) != 0)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  UINT32 HeadLen = IP4_MIN_HEADLEN + ((TxData->OptionsLength + 3) & ~3u);
  if (HeadLen > IP4_MAX_HEADLEN || HeadLen + TxData->TotalDataLength > IP4_MAX_PACKET_SIZE) {
    return EFI_BAD_BUFFER_SIZE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS TransmitLocked (Ip4Child *Child, EFI_IP4_COMPLETION_TOKEN *Token) {
  if (!Ip4ChildHasMapping (Child)) {
    return EFI_NO_MAPPING;
  }
  EFI_STATUS Status = CheckTxToken (Child, Token);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (EFI_ERROR (NetMapForEach (&Child->TxTokens, TokenOrEventInMap, Token))) {
    return EFI_ACCESS_DENIED;
  }
  EFI_IP4_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  Ip4Service *Service = Child->Service;
  IP4_HEAD    Head    = {};
  UINT8      *Options = nullptr;
  UINT32      OptionsLength = 0;
  UINT32      Gateway = 0;
  BOOLEAN     DontFragment;
  UINT32      HeadRoom;
  EFI_IP4_FRAGMENT_DATA SavedFirst = TxData->FragmentTable[0];
  if (Child->ConfigData.RawData) {
    auto *Raw = (UINT8 *)SavedFirst.FragmentBuffer;
    if (SavedFirst.FragmentLength < IP4_MIN_HEADLEN || (Raw[0] & 0x0F) < 5 ||
        (UINT32)(Raw[0] & 0x0F) * 4 > SavedFirst.FragmentLength) {
      return EFI_INVALID_PARAMETER;
    }
    CopyMem (&Head, Raw, sizeof (Head));
    Ip4HeaderToHost (&Head);
    if ((Head.Fragment & IP4_HEAD_DF_MASK) == 0) {
      return EFI_INVALID_PARAMETER;
    }
    UINT32 HeadLen = Head.HeadLen * 4u;
    OptionsLength  = HeadLen - IP4_MIN_HEADLEN;
    Options        = OptionsLength != 0 ? Raw + IP4_MIN_HEADLEN : nullptr;
    DontFragment   = TRUE;
    HeadRoom       = 0;
    if (SavedFirst.FragmentLength == HeadLen && TxData->FragmentCount == 1) {
      return EFI_INVALID_PARAMETER;   // a header and no data
    }
  } else {
    Head.Dst = Ip4FromEfi (TxData->DestinationAddress);
    if (TxData->OverrideData != nullptr) {
      Head.Protocol = TxData->OverrideData->Protocol;
      Head.Tos      = TxData->OverrideData->TypeOfService;
      Head.Ttl      = TxData->OverrideData->TimeToLive;
      DontFragment  = TxData->OverrideData->DoNotFragment;
      Head.Src      = Ip4FromEfi (TxData->OverrideData->SourceAddress);
      Gateway       = Ip4FromEfi (TxData->OverrideData->GatewayAddress);
    } else {
      Head.Src      = Child->Interface->Address;
      Head.Protocol = Child->ConfigData.DefaultProtocol;
      Head.Tos      = Child->ConfigData.TypeOfService;
      Head.Ttl      = Child->ConfigData.TimeToLive;
      DontFragment  = Child->ConfigData.DoNotFragment;
    }
    Head.Fragment = DontFragment ? IP4_HEAD_DF_MASK : 0;
    Options       = (UINT8 *)TxData->OptionsBuffer;
    OptionsLength = TxData->OptionsLength;
    HeadRoom      = (OptionsLength + 3) & ~3u;
  }
  if (DontFragment && TxData->TotalDataLength + HeadRoom > Service->MaxPacketSize) {
    return EFI_BAD_BUFFER_SIZE;
  }

  auto *Wrap = (Ip4TxWrap *)AllocateZeroPool (sizeof (Ip4TxWrap));
  if (Wrap == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Wrap->Child = Child;
  Wrap->Token = Token;
  Wrap->Life  = SecondsOf (Child->ConfigData.TransmitTimeout);
  if (Child->ConfigData.RawData) {
    UINT32 HeadLen = Head.HeadLen * 4u;
    TxData->FragmentTable[0].FragmentBuffer = (UINT8 *)SavedFirst.FragmentBuffer + HeadLen;
    TxData->FragmentTable[0].FragmentLength = SavedFirst.FragmentLength - HeadLen;
  }
  // A raw header-only first fragment leaves an empty block, which the buffer skips.
  static_assert (sizeof (NetFragment) == sizeof (EFI_IP4_FRAGMENT_DATA));
  Wrap->Packet = NetBufFromFragments ((NetFragment *)TxData->FragmentTable, TxData->FragmentCount, IP4_MAX_HEADLEN, 0,
                                      Ip4ReleaseTxWrap, Wrap);
  auto Restore = [&] { TxData->FragmentTable[0] = SavedFirst; };
  if (Wrap->Packet == nullptr) {
    Restore ();
    FreePool (Wrap);
    return EFI_OUT_OF_RESOURCES;
  }
  Token->Status = EFI_NOT_READY;
  if (EFI_ERROR (NetMapAppend (&Child->TxTokens, Token, Wrap))) {
    NetBufRelease (Wrap->Packet);   // frees the wrap through its callback
    Restore ();
    return EFI_OUT_OF_RESOURCES;
  }
  Wrap->Sent = TRUE;
  NetBuf *Packet = Wrap->Packet;
  Status = Ip4SendDatagram (Service, Child, Packet, &Head, Options, OptionsLength, Gateway, OnChildPacketSent, Wrap);
  if (EFI_ERROR (Status)) {
    Wrap->Sent = FALSE;
    NetBufRelease (Wrap->Packet);
  }
  Restore ();
  return Status;
}

EFI_STATUS EFIAPI Transmit (IP4_THIS This, EFI_IP4_COMPLETION_TOKEN *Token) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Ip4Child *Child = ChildFrom (This);
  if (Child->State != IP4_STATE_CONFIGED) {
    return EFI_NOT_STARTED;
  }
  EFI_TPL    OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS Status = TransmitLocked (Child, Token);
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS EFIAPI Receive (IP4_THIS This, EFI_IP4_COMPLETION_TOKEN *Token) {
  if (This == nullptr || Token == nullptr || Token->Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Ip4Child *Child  = ChildFrom (This);
  EFI_TPL   OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS Status;
  if (Child->State != IP4_STATE_CONFIGED) {
    Status = EFI_NOT_STARTED;
  } else if (EFI_ERROR (NetMapForEach (&Child->RxTokens, TokenOrEventInMap, Token))) {
    Status = EFI_ACCESS_DENIED;
  } else if (EFI_ERROR (NetMapAppend (&Child->RxTokens, Token, nullptr))) {
    Status = EFI_OUT_OF_RESOURCES;
  } else {
    Status = Ip4ChildDeliver (Child);
    DeferredCallDispatch ();
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS EFIAPI Cancel (IP4_THIS This, EFI_IP4_COMPLETION_TOKEN *Token) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Ip4Child *Child  = ChildFrom (This);
  EFI_TPL   OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS Status;
  if (Child->State != IP4_STATE_CONFIGED) {
    Status = EFI_NOT_STARTED;
  } else if (!Ip4ChildHasMapping (Child)) {
    Status = EFI_NO_MAPPING;
  } else {
    Status = Ip4CancelTokens (Child, Token);
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS EFIAPI Poll (IP4_THIS This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Ip4Child *Child = ChildFrom (This);
  if (Child->State != IP4_STATE_CONFIGED) {
    return EFI_NOT_STARTED;
  }
  return Child->Service->Mnp->Poll (Child->Service->Mnp);
}

constexpr EFI_IP4_PROTOCOL mIp4ProtocolTemplate = {
  .GetModeData = GetModeData,
  .Configure   = Configure,
  .Groups      = Groups,
  .Routes      = Routes,
  .Transmit    = Transmit,
  .Receive     = Receive,
  .Cancel      = Cancel,
  .Poll        = Poll,
};

EFI_STATUS EFIAPI AgeTxToken (NetMap *, NetMapItem *Item, VOID *Arg) {
  auto *Child = (Ip4Child *)Arg;
  auto *Wrap  = (Ip4TxWrap *)Item->Value;
  if (Wrap->Life > 0 && --Wrap->Life == 0 && Child->Interface != nullptr) {
    Ip4DropFrames (Child->Interface, EFI_ABORTED, Ip4IsPacketOrFragment, Wrap->Packet);
  }
  return EFI_SUCCESS;
}

}   // namespace

BOOLEAN
Ip4ChildHasMapping (Ip4Child *Child)
{
  return !(Child->ConfigData.UseDefaultAddress && (Child->Interface == nullptr || !Child->Interface->Configured));
}

VOID
Ip4InitChild (Ip4Service *Service, Ip4Child *Child)
{
  ZeroMem (Child, sizeof (*Child));
  Child->Signature = Ip4Child::SIGNATURE;
  CopyMem (&Child->Protocol, &mIp4ProtocolTemplate, sizeof (Child->Protocol));
  Child->State   = IP4_STATE_UNCONFIGED;
  Child->Service = Service;
  InitializeListHead (&Child->Link);
  NetMapSetup (&Child->RxTokens);
  NetMapSetup (&Child->TxTokens);
  InitializeListHead (&Child->Received);
  InitializeListHead (&Child->Delivered);
  InitializeListHead (&Child->AddrLink);
  Child->RecycleLock = TPL_LOCK_INIT (TPL_NOTIFY);
}

EFI_STATUS
Ip4CancelTokens (Ip4Child *Child, EFI_IP4_COMPLETION_TOKEN *Token)
{
  CANCEL_ARGS Args = { Child, Token, FALSE };
  NetMapForEach (&Child->TxTokens, CancelTxToken, &Args);
  if (Token != nullptr && Args.Found) {
    DeferredCallDispatch ();
    return EFI_SUCCESS;
  }
  NetMapForEach (&Child->RxTokens, CancelRxToken, &Args);
  DeferredCallDispatch ();
  if (Token != nullptr) {
    return Args.Found ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  return (NetMapIsVacant (&Child->TxTokens) && NetMapIsVacant (&Child->RxTokens)) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS
Ip4ReleaseChild (Ip4Child *Child)
{
  if (EFI_ERROR (Ip4CancelTokens (Child, nullptr)) || EFI_ERROR (JoinOrLeave (Child, FALSE, nullptr))) {
    return EFI_DEVICE_ERROR;
  }
  if (Child->Interface != nullptr) {
    RemoveEntryList (&Child->AddrLink);
    InitializeListHead (&Child->AddrLink);
    if (Child->Interface->Arp != nullptr) {
      gBS->CloseProtocol (Child->Interface->ArpHandle, &gEfiArpProtocolGuid, gIp4DriverBinding.DriverBindingHandle,
                          Child->Handle);
    }
    Ip4ReleaseInterface (Child->Interface, Child);
    Child->Interface = nullptr;
  }
  if (Child->RouteTable != nullptr) {
    if (Child->RouteTable->Next != nullptr) {
      Ip4ReleaseRouteTable (Child->RouteTable->Next);
    }
    Ip4ReleaseRouteTable (Child->RouteTable);
    Child->RouteTable = nullptr;
  }
  // Datagrams queued for a receive token that never came.
  NetBufFreeList (&Child->Received);
  if (Child->EfiRouteTable != nullptr) {
    FreePool (Child->EfiRouteTable);
    Child->EfiRouteTable = nullptr;
  }
  Child->EfiRouteCount = 0;
  NetMapRelease (&Child->RxTokens);
  NetMapRelease (&Child->TxTokens);
  return EFI_SUCCESS;
}

BOOLEAN
Ip4ChildAccepts (Ip4Child *Child, IP4_HEAD *Head, NetBuf *Packet, INTN CastType)
{
  EFI_IP4_CONFIG_DATA *Config = &Child->ConfigData;
  if (Child->State != IP4_STATE_CONFIGED || Config->ReceiveTimeout == 0xFFFFFFFF) {
    return FALSE;
  }
  if (Config->AcceptPromiscuous) {
    return TRUE;
  }
  UINT8 Protocol = Head->Protocol;
  if (Protocol == IP4_PROTO_ICMP && !Config->AcceptAnyProtocol && Config->DefaultProtocol != IP4_PROTO_ICMP) {
    UINT8 Type = 0;
    NetBufCopyPrefix (Packet, 0, 1, &Type);
    if (Ip4IcmpClass (Type) == ICMP_ERROR_MESSAGE) {
      if (!Config->AcceptIcmpErrors) {
        return FALSE;
      }
      if (NetBufCopyPrefix (Packet, 17, 1, &Protocol) != 1) {
        return FALSE;
      }
    }
  }
  if (!Config->AcceptAnyProtocol && Protocol != Config->DefaultProtocol) {
    return FALSE;
  }
  if (CastType >= IP4_LOCAL_BROADCAST) {
    return Config->AcceptBroadcast;
  }
  if (CastType == IP4_MULTICAST) {
    if (!Config->UseDefaultAddress && Child->Interface->Address == 0) {
      return TRUE;
    }
    UINT32 Group = Ip4Ntohl (Head->Dst);
    for (UINT32 Index = 0; Index < Child->GroupCount; Index++) {
      if (Child->Groups[Index] == Group) {
        return TRUE;
      }
    }
    return FALSE;
  }
  return TRUE;
}

EFI_STATUS
Ip4ChildEnqueue (Ip4Child *Child, IP4_HEAD *Head, NetBuf *Packet, UINT8 *, UINT32)
{
  NetBuf *Copy;
  if (Child->ConfigData.RawData) {
    // A raw child receives the whole datagram: its header (options included) and the data, in
    // a buffer of its own.
    UINT32 HeadLen = Head->HeadLen * 4u;
    Copy = NetBufCopyWithHeadroom (Packet, HeadLen);
    if (Copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    auto *Wire = (IP4_HEAD *)NetBufExtend (Copy, HeadLen, TRUE);
    CopyMem (Wire, Head, HeadLen);
    Wire->TotalLen = Ip4Ntohs ((UINT16)Copy->TotalSize);
    Wire->Id       = Ip4Ntohs (Head->Id);
    Wire->Fragment = Ip4Ntohs (Head->Fragment);
    Wire->Src      = Ip4Ntohl (Head->Src);
    Wire->Dst      = Ip4Ntohl (Head->Dst);
    Wire->Checksum = 0;
    Wire->Checksum = (UINT16)~NetBytesOnesSum ((UINT8 *)Wire, HeadLen);
    Copy->Ip.Ip4   = Wire;
    CopyMem (Ip4GetInfo (Copy), Ip4GetInfo (Packet), sizeof (Ip4PacketInfo));
  } else {
    Copy = NetBufClone (Packet);
    if (Copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  Ip4GetInfo (Copy)->Life = SecondsOf (Child->ConfigData.ReceiveTimeout);
  UINT32 Queued = 0;
  LIST_ENTRY *Entry;
  IP4_LIST_FOR_EACH (Entry, &Child->Received) {
    Queued++;
  }
  if (Queued >= IP4_CHILD_MAX_QUEUED) {
    NetBuf *Oldest = NetBufFromListEntry (Child->Received.ForwardLink);
    RemoveEntryList (&Oldest->List);
    NetBufRelease (Oldest);
  }
  InsertTailList (&Child->Received, &Copy->List);
  return EFI_SUCCESS;
}

EFI_STATUS
Ip4ChildDeliver (Ip4Child *Child)
{
  while (!IsListEmpty (&Child->Received) && !NetMapIsVacant (&Child->RxTokens)) {
    NetBuf *Packet = NetBufFromListEntry (Child->Received.ForwardLink);
    NetBuf *Mine   = Packet;
    if (Packet->RefCnt != 1 || Packet->Vector->RefCnt != 1) {
      BOOLEAN Raw     = Child->ConfigData.RawData;
      UINT32  HeadLen = Raw ? 0 : Ip4GetHead (Packet)->HeadLen * 4u;
      Mine = NetBufCopyWithHeadroom (Packet, Raw ? 0 : IP4_MAX_HEADLEN);
      if (Mine == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      CopyMem (Ip4GetInfo (Mine), Ip4GetInfo (Packet), sizeof (Ip4PacketInfo));
      if (!Raw) {
        UINT8 *Head = NetBufExtend (Mine, HeadLen, TRUE);
        CopyMem (Head, Ip4GetHead (Packet), HeadLen);
        Mine->Ip.Ip4 = (IP4_HEAD *)Head;
        NetBufTrimBytes (Mine, HeadLen, TRUE);
      } else {
        Mine->Ip.Ip4 = Packet->Ip.Ip4;
      }
    }
    Ip4RxWrap *Wrap = WrapRxData (Child, Mine);
    if (Wrap == nullptr) {
      if (Mine != Packet) {
        NetBufRelease (Mine);
      }
      return EFI_OUT_OF_RESOURCES;
    }
    RemoveEntryList (&Packet->List);
    if (Mine != Packet) {
      NetBufRelease (Packet);
    }
    TplLockAcquire (&Child->RecycleLock);
    InsertHeadList (&Child->Delivered, &Wrap->Link);
    TplLockRelease (&Child->RecycleLock);
    NetMapItem *Item  = BASE_CR (Child->RxTokens.Used.ForwardLink, NetMapItem, Link);
    auto       *Token = (EFI_IP4_COMPLETION_TOKEN *)Item->Key;
    NetMapDropItem (&Child->RxTokens, Item);
    Token->Packet.RxData = &Wrap->RxData;
    Token->Status        = Ip4GetInfo (Mine)->Status;
    gBS->SignalEvent (Token->Event);
  }
  return EFI_SUCCESS;
}

VOID
Ip4ChildTicking (Ip4Child *Child)
{
  LIST_ENTRY *Entry, *Next;
  IP4_LIST_FOR_EACH_SAFE (Entry, Next, &Child->Received) {
    NetBuf        *Packet = NetBufFromListEntry (Entry);
    Ip4PacketInfo *Info   = Ip4GetInfo (Packet);
    if (Info->Life > 0 && --Info->Life == 0) {
      RemoveEntryList (Entry);
      NetBufRelease (Packet);
    }
  }
  NetMapForEach (&Child->TxTokens, AgeTxToken, Child);
}
