// Managed network services and their children: the service binding, the eight protocol calls,
// 802.1Q tagging, the receive filters and the delivery of received frames.
#include "platform/link/Link.h"

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

UINT32 mOutstanding = 0;   // MNP_RX_WRAP handed out and not recycled

UINT16 ReadBe16 (const UINT8 *Bytes) { return (UINT16)(Bytes[0] << 8 | Bytes[1]); }
VOID   WriteBe16 (UINT8 *Bytes, UINT16 Value) { Bytes[0] = (UINT8)(Value >> 8); Bytes[1] = (UINT8)Value; }

BOOLEAN
MacEqual (const EFI_MAC_ADDRESS *A, const UINT8 *B, UINT32 Size)
{
  return CompareMem (A->Addr, B, Size) == 0;
}

MNP_INSTANCE *
InstanceOf (MNP_THIS This)
{
  return RecordFromInterface<&MNP_INSTANCE::Mnp> (This);
}

VOID
FreeWrap (MNP_RX_WRAP *Wrap)
{
  if (Wrap->RxData.RecycleEvent != NULL) {
    gBS->CloseEvent (Wrap->RxData.RecycleEvent);
  }
  Wrap->Signature = 0;
  FreePool (Wrap);
  mOutstanding--;
}

VOID EFIAPI
MnpOnRecycle (EFI_EVENT Event, VOID *Context)
{
  MNP_RX_WRAP *Wrap = (MNP_RX_WRAP *)Context;
  ASSERT (Wrap->Signature == MNP_RX_WRAP::SIGNATURE);
  FreeWrap (Wrap);
}

// Completes posted tokens with queued frames, oldest first; TRUE when one completed.
BOOLEAN
MnpDeliver (MNP_INSTANCE *Instance)
{
  BOOLEAN Delivered = FALSE;
  while (!IsListEmpty (&Instance->RxQueue) && !NetMapIsVacant (&Instance->RxTokens)) {
    MNP_RX_WRAP *Wrap = BASE_CR (GetFirstNode (&Instance->RxQueue), MNP_RX_WRAP, Link);
    RemoveEntryList (&Wrap->Link);
    InitializeListHead (&Wrap->Link);
    Instance->RxQueueCount--;
    NetMapItem *Item = BASE_CR (GetFirstNode (&Instance->RxTokens.Used), NetMapItem, Link);
    auto *Token      = (EFI_MANAGED_NETWORK_COMPLETION_TOKEN *)Item->Key;
    NetMapDropItem (&Instance->RxTokens, Item);
    Token->Packet.RxData = &Wrap->RxData;
    Token->Status        = EFI_SUCCESS;
    gBS->SignalEvent (Token->Event);
    Delivered = TRUE;
  }
  return Delivered;
}

VOID
MnpFlushQueue (MNP_INSTANCE *Instance)
{
  while (!IsListEmpty (&Instance->RxQueue)) {
    MNP_RX_WRAP *Wrap = BASE_CR (GetFirstNode (&Instance->RxQueue), MNP_RX_WRAP, Link);
    RemoveEntryList (&Wrap->Link);
    FreeWrap (Wrap);
  }
  Instance->RxQueueCount = 0;
}

struct CANCEL_ARG {
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token;   // NULL: every token
  UINTN                                 Count;
};

EFI_STATUS EFIAPI
MnpCancelOne (NetMap *Map, NetMapItem *Item, VOID *Arg)
{
  auto *Cancel = (CANCEL_ARG *)Arg;
  auto *Token  = (EFI_MANAGED_NETWORK_COMPLETION_TOKEN *)Item->Key;
  if (Cancel->Token != NULL && Cancel->Token != Token) {
    return EFI_SUCCESS;
  }
  NetMapDropItem (Map, Item);
  Token->Status = EFI_ABORTED;
  gBS->SignalEvent (Token->Event);
  Cancel->Count++;
  return Cancel->Token != NULL ? EFI_ABORTED : EFI_SUCCESS;   // one token: stop the walk
}

UINTN
MnpCancelTokens (MNP_INSTANCE *Instance, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token)
{
  CANCEL_ARG Arg = { Token, 0 };
  NetMapForEach (&Instance->RxTokens, MnpCancelOne, &Arg);
  return Arg.Count;
}

// Unconfigures the child: pending tokens aborted, queued frames and groups dropped.
VOID
MnpReset (MNP_INSTANCE *Instance)
{
  MnpCancelTokens (Instance, NULL);
  MnpFlushQueue (Instance);
  Instance->GroupCount = 0;
  Instance->Configured = FALSE;
  ZeroMem (&Instance->Config, sizeof (Instance->Config));
}

// ---- The protocol ------------------------------------------------------------------------------

EFI_STATUS EFIAPI
MnpGetModeData (MNP_THIS This, EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData, EFI_SIMPLE_NETWORK_MODE *SnpModeData)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = InstanceOf (This);
  EFI_TPL       Old      = gBS->RaiseTPL (TPL_CALLBACK);
  if (MnpConfigData != NULL) {
    *MnpConfigData = Instance->Config;
  }
  if (SnpModeData != NULL) {
    MNP_DEVICE *Device = Instance->Service->Device;
    // GetStatus refreshes the media state of NICs that detect it.
    if (Device->Snp->Mode->MediaPresentSupported) {
      Device->Snp->GetStatus (Device->Snp, NULL, NULL);
    }
    *SnpModeData                  = *Device->Snp->Mode;
    SnpModeData->MaxPacketSize    = Device->MaxPacketSize;
    SnpModeData->BroadcastAddress = Device->Broadcast;
    if (!Device->Snp->Mode->MediaPresentSupported) {
      SnpModeData->MediaPresent = TRUE;
    }
  }
  EFI_STATUS Status = Instance->Configured ? EFI_SUCCESS : EFI_NOT_STARTED;
  gBS->RestoreTPL (Old);
  return Status;
}

EFI_STATUS EFIAPI
MnpConfigure (MNP_THIS This, EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (MnpConfigData != NULL && MnpConfigData->EnableReceiveTimestamps) {
    return EFI_UNSUPPORTED;
  }
  MNP_INSTANCE *Instance = InstanceOf (This);
  EFI_TPL       Old      = gBS->RaiseTPL (TPL_CALLBACK);
  if (MnpConfigData == NULL) {
    MnpReset (Instance);
  } else {
    if (Instance->Configured && MnpConfigData->FlushQueuesOnReset) {
      MnpFlushQueue (Instance);
    }
    Instance->Config     = *MnpConfigData;
    Instance->Configured = TRUE;
    if (!Instance->Config.EnableMulticastReceive) {
      Instance->GroupCount = 0;
    }
  }
  MnpUpdateFilters (Instance->Service->Device);
  gBS->RestoreTPL (Old);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
MnpMcastIpToMac (MNP_THIS This, BOOLEAN Ipv6Flag, EFI_IP_ADDRESS *IpAddress, EFI_MAC_ADDRESS *MacAddress)
{
  if (This == NULL || IpAddress == NULL || MacAddress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Ip = IpAddress->v6.Addr;
  if ((!Ipv6Flag && (Ip[0] & 0xF0) != 0xE0) || (Ipv6Flag && Ip[0] != 0xFF)) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  ZeroMem (MacAddress, sizeof (*MacAddress));
  UINT8 *Mac = MacAddress->Addr;
  if (Ipv6Flag) {   // RFC 2464 7
    Mac[0] = 0x33;
    Mac[1] = 0x33;
    CopyMem (Mac + 2, Ip + 12, 4);
  } else {          // RFC 1112 6.4
    Mac[0] = 0x01;
    Mac[1] = 0x00;
    Mac[2] = 0x5E;
    Mac[3] = Ip[1] & 0x7F;
    Mac[4] = Ip[2];
    Mac[5] = Ip[3];
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
MnpGroups (MNP_THIS This, BOOLEAN JoinFlag, EFI_MAC_ADDRESS *MacAddress)
{
  if (This == NULL || (JoinFlag && MacAddress == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  if (MacAddress != NULL && (MacAddress->Addr[0] & 0x01) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  UINT32 Size = Instance->Service->Device->Snp->Mode->HwAddressSize;
  if (!Instance->Config.EnableMulticastReceive) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL    Old    = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS Status = EFI_SUCCESS;
  UINT32     Found  = Instance->GroupCount;
  for (UINT32 Index = 0; MacAddress != NULL && Index < Instance->GroupCount; Index++) {
    if (MacEqual (&Instance->Groups[Index], MacAddress->Addr, Size)) {
      Found = Index;
    }
  }
  if (JoinFlag) {
    if (Found < Instance->GroupCount) {
      Status = EFI_ALREADY_STARTED;
    } else if (Instance->GroupCount == MAX_MCAST_FILTER_CNT) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      ZeroMem (&Instance->Groups[Instance->GroupCount], sizeof (EFI_MAC_ADDRESS));
      CopyMem (Instance->Groups[Instance->GroupCount].Addr, MacAddress->Addr, Size);
      Instance->GroupCount++;
    }
  } else if (MacAddress == NULL) {
    Instance->GroupCount = 0;
  } else if (Found == Instance->GroupCount) {
    Status = EFI_NOT_FOUND;
  } else {
    Instance->Groups[Found] = Instance->Groups[Instance->GroupCount - 1];
    Instance->GroupCount--;
  }
  if (!EFI_ERROR (Status)) {
    MnpUpdateFilters (Instance->Service->Device);
  }
  gBS->RestoreTPL (Old);
  return Status;
}

// Builds the frame in the device's transmit buffer; 0 when the transmit data is not valid.
UINT32
MnpBuildFrame (MNP_INSTANCE *Instance, EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData)
{
  MNP_DEVICE *Device = Instance->Service->Device;
  UINT32      Mac    = Device->Snp->Mode->HwAddressSize;
  UINT32      Header = Device->Snp->Mode->MediaHeaderSize;
  if (TxData->FragmentCount == 0 || (TxData->DestinationAddress == NULL && TxData->HeaderLength != Header) ||
      TxData->DataLength > Device->MaxPacketSize) {
    return 0;
  }
  UINT64 Sum = 0;
  for (UINT16 Index = 0; Index < TxData->FragmentCount; Index++) {
    const EFI_MANAGED_NETWORK_FRAGMENT_DATA &Fragment = TxData->FragmentTable[Index];
    if (Fragment.FragmentLength == 0 || Fragment.FragmentBuffer == NULL) {
      return 0;
    }
    Sum += Fragment.FragmentLength;
  }
  UINT32 Given = TxData->DestinationAddress == NULL ? TxData->HeaderLength : 0;
  if (Sum != (UINT64)TxData->DataLength + Given) {
    return 0;
  }
  BOOLEAN Tagged = Instance->Service->VlanId != 0 && Header == ETHER_HEADER_SIZE;
  UINT8  *Frame  = Device->TxBuffer;
  UINT32  Offset = 0;
  if (TxData->DestinationAddress != NULL) {
    CopyMem (Frame, TxData->DestinationAddress->Addr, Mac);
    CopyMem (Frame + Mac, TxData->SourceAddress != NULL ? TxData->SourceAddress->Addr : Device->Snp->Mode->CurrentAddress.Addr,
             Mac);
    WriteBe16 (Frame + 2 * Mac, TxData->ProtocolType);
    Offset = Header;
  }
  for (UINT16 Index = 0; Index < TxData->FragmentCount; Index++) {
    const EFI_MANAGED_NETWORK_FRAGMENT_DATA &Fragment = TxData->FragmentTable[Index];
    CopyMem (Frame + Offset, Fragment.FragmentBuffer, Fragment.FragmentLength);
    Offset += Fragment.FragmentLength;
  }
  if (Offset < ETHER_MIN_FRAME) {
    ZeroMem (Frame + Offset, ETHER_MIN_FRAME - Offset);
    Offset = ETHER_MIN_FRAME;
  }
  if (Tagged) {   // 802.1Q: TPID and TCI between the source address and the type
    CopyMem (Frame + 2 * Mac + VLAN_TAG_SIZE, Frame + 2 * Mac, Offset - 2 * Mac);
    WriteBe16 (Frame + 2 * Mac, ETHER_TYPE_VLAN);
    WriteBe16 (Frame + 2 * Mac + 2, (UINT16)(Instance->Service->Priority << 13 | Instance->Service->VlanId));
    Offset += VLAN_TAG_SIZE;
  }
  return Offset;
}

// Sends one frame and waits (bounded) until the NIC gives its buffer back.
EFI_STATUS
MnpSendFrame (MNP_DEVICE *Device, UINT32 Length)
{
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = Device->Snp;
  EFI_STATUS                   Status;
  for (UINT32 Try = 0;; Try++) {
    Status = Snp->Transmit (Snp, 0, Length, Device->TxBuffer, NULL, NULL, NULL);
    if (Status != EFI_NOT_READY || Try == 100) {
      break;
    }
    VOID *Done = NULL;
    Snp->GetStatus (Snp, NULL, &Done);
    gBS->Stall (10);
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  for (UINT32 Try = 0; Try < 1000; Try++) {
    VOID *Done = NULL;
    if (EFI_ERROR (Snp->GetStatus (Snp, NULL, &Done))) {
      return EFI_DEVICE_ERROR;
    }
    if (Done != NULL) {
      return EFI_SUCCESS;
    }
    gBS->Stall (10);
  }
  return EFI_TIMEOUT;
}

EFI_STATUS EFIAPI
MnpTransmit (MNP_THIS This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token)
{
  if (This == NULL || Token == NULL || Token->Event == NULL || Token->Packet.TxData == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  MNP_DEVICE *Device = Instance->Service->Device;
  EFI_TPL     Old    = gBS->RaiseTPL (TPL_CALLBACK);
  if (Device->InTransmit) {   // a completion handler sending again uses the one buffer
    gBS->RestoreTPL (Old);
    return EFI_NOT_READY;
  }
  UINT32 Length = MnpBuildFrame (Instance, Token->Packet.TxData);
  if (Length == 0) {
    gBS->RestoreTPL (Old);
    return EFI_INVALID_PARAMETER;
  }
  Device->InTransmit = TRUE;
  Token->Status      = MnpSendFrame (Device, Length);
  Device->InTransmit = FALSE;
  gBS->SignalEvent (Token->Event);
  LinkDispatchDpc (&gLinkDpc);
  gBS->RestoreTPL (Old);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
MnpReceive (MNP_THIS This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token)
{
  if (This == NULL || Token == NULL || Token->Event == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  EFI_TPL Old = gBS->RaiseTPL (TPL_CALLBACK);
  for (LIST_ENTRY *Entry = GetFirstNode (&Instance->RxTokens.Used); !IsNull (&Instance->RxTokens.Used, Entry);
       Entry = GetNextNode (&Instance->RxTokens.Used, Entry)) {
    auto *Posted = (EFI_MANAGED_NETWORK_COMPLETION_TOKEN *)BASE_CR (Entry, NetMapItem, Link)->Key;
    if (Posted == Token || Posted->Event == Token->Event) {
      gBS->RestoreTPL (Old);
      return EFI_ACCESS_DENIED;
    }
  }
  EFI_STATUS Status = NetMapAppend (&Instance->RxTokens, Token, NULL);
  if (!EFI_ERROR (Status) && MnpDeliver (Instance)) {
    LinkDispatchDpc (&gLinkDpc);
  }
  gBS->RestoreTPL (Old);
  return Status;
}

EFI_STATUS EFIAPI
MnpCancel (MNP_THIS This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  EFI_TPL Old   = gBS->RaiseTPL (TPL_CALLBACK);
  UINTN   Count = MnpCancelTokens (Instance, Token);
  LinkDispatchDpc (&gLinkDpc);
  gBS->RestoreTPL (Old);
  // Transmit tokens complete before Transmit returns, so a transmit token is never found.
  return Token != NULL && Count == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI
MnpPoll (MNP_THIS This)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  EFI_TPL Old  = gBS->RaiseTPL (TPL_CALLBACK);
  BOOLEAN Took = MnpPollDevice (Instance->Service->Device);
  gBS->RestoreTPL (Old);
  return Took ? EFI_SUCCESS : EFI_NOT_READY;
}

constexpr EFI_MANAGED_NETWORK_PROTOCOL mMnpTemplate = {
  MnpGetModeData, MnpConfigure, MnpMcastIpToMac, MnpGroups, MnpTransmit, MnpReceive, MnpCancel, MnpPoll,
};

// ---- Service binding ---------------------------------------------------------------------------

struct MNP_KIND : LINK_CHILD_KIND<MNP_KIND, &MNP_INSTANCE::Mnp, &mMnpTemplate, &gEfiManagedNetworkProtocolGuid> {
  static MNP_SERVICE *
  ServiceOf (EFI_SERVICE_BINDING_PROTOCOL *This)
  {
    return RecordFromInterface<&MNP_SERVICE::ServiceBinding> (This);
  }
  static EFI_HANDLE ImageOf (MNP_SERVICE *Service) { return Service->Device->ImageHandle; }
  // The child of the NIC's controller, so that disconnecting the NIC stops its users first.
  static LINK_CHILD_PARENT
  ParentOf (MNP_SERVICE *Service)
  {
    return { Service->Device->Controller, &gEfiSimpleNetworkProtocolGuid, Service->Device->ImageHandle };
  }

  static EFI_STATUS
  Init (MNP_INSTANCE *Instance)
  {
    NetMapSetup (&Instance->RxTokens);
    InitializeListHead (&Instance->RxQueue);
    return EFI_SUCCESS;
  }

  static VOID
  Abort (MNP_INSTANCE *Instance)
  {
    MnpReset (Instance);
    LinkDispatchDpc (&gLinkDpc);
  }

  static VOID
  Forget (MNP_INSTANCE *Instance)
  {
    LINK_CHILD_KIND::Forget (Instance);
    NetMapRelease (&Instance->RxTokens);
    MnpUpdateFilters (Instance->Service->Device);
  }
};

EFI_STATUS EFIAPI
MnpCreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle)
{
  return NetServiceCreateChild<MNP_KIND> (This, ChildHandle);
}

EFI_STATUS EFIAPI
MnpDestroyChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle)
{
  return NetServiceDestroyChild<MNP_KIND> (This, ChildHandle);
}

// Whether a child takes a frame of this type and kind.
BOOLEAN
MnpWants (const MNP_INSTANCE *Instance, UINT16 Type, const UINT8 *Destination, BOOLEAN Broadcast, BOOLEAN Multicast,
          BOOLEAN Unicast, UINT32 MacSize)
{
  const EFI_MANAGED_NETWORK_CONFIG_DATA &Config = Instance->Config;
  if (!Instance->Configured || Instance->InDestroy ||
      (Config.ProtocolTypeFilter != 0 && Config.ProtocolTypeFilter != Type)) {
    return FALSE;
  }
  if (Config.EnablePromiscuousReceive) {
    return TRUE;
  }
  if (Broadcast) {
    return Config.EnableBroadcastReceive;
  }
  if (Multicast) {
    if (!Config.EnableMulticastReceive) {
      return FALSE;
    }
    for (UINT32 Index = 0; Index < Instance->GroupCount; Index++) {
      if (MacEqual (&Instance->Groups[Index], Destination, MacSize)) {
        return TRUE;
      }
    }
    return FALSE;
  }
  return Unicast && Config.EnableUnicastReceive;
}

// Copies the frame (its VLAN tag taken out) for one child and queues it there.
VOID
MnpQueueFrame (MNP_INSTANCE *Instance, const UINT8 *Frame, UINT32 Length, UINT32 TagOffset, UINT16 Type,
               BOOLEAN Broadcast, BOOLEAN Multicast, BOOLEAN Promiscuous)
{
  MNP_DEVICE *Device = Instance->Service->Device;
  UINT32      Header = Device->Snp->Mode->MediaHeaderSize;
  UINT32      Mac    = Device->Snp->Mode->HwAddressSize;
  UINT32      Size   = TagOffset != 0 ? Length - VLAN_TAG_SIZE : Length;
  if (Instance->RxQueueCount >= MNP_RX_QUEUE_LIMIT || mOutstanding >= MNP_RX_OUTSTANDING_LIMIT) {
    return;
  }
  MNP_RX_WRAP *Wrap = (MNP_RX_WRAP *)AllocateZeroPool (sizeof (MNP_RX_WRAP) + Size);
  if (Wrap == NULL) {
    return;
  }
  Wrap->Signature = MNP_RX_WRAP::SIGNATURE;
  mOutstanding++;
  if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, MnpOnRecycle, Wrap, &Wrap->RxData.RecycleEvent))) {
    Wrap->RxData.RecycleEvent = NULL;
    FreeWrap (Wrap);
    return;
  }
  if (TagOffset != 0) {
    CopyMem (Wrap->Frame, Frame, TagOffset);
    CopyMem (Wrap->Frame + TagOffset, Frame + TagOffset + VLAN_TAG_SIZE, Length - TagOffset - VLAN_TAG_SIZE);
  } else {
    CopyMem (Wrap->Frame, Frame, Length);
  }
  Wrap->Length                        = Size;
  Wrap->QueuedAt                      = 0;
  EFI_MANAGED_NETWORK_RECEIVE_DATA &Rx = Wrap->RxData;
  Rx.PacketLength                     = Size;
  Rx.HeaderLength                     = Header;
  Rx.AddressLength                    = Mac;
  Rx.DataLength                       = Size - Header;
  Rx.BroadcastFlag                    = Broadcast;
  Rx.MulticastFlag                    = Multicast;
  Rx.PromiscuousFlag                  = Promiscuous;
  Rx.ProtocolType                     = Type;
  Rx.MediaHeader                      = Wrap->Frame;
  Rx.DestinationAddress               = Wrap->Frame;
  Rx.SourceAddress                    = Wrap->Frame + Mac;
  Rx.PacketData                       = Wrap->Frame + Header;
  InsertTailList (&Instance->RxQueue, &Wrap->Link);
  Instance->RxQueueCount++;
}

// Hands one received frame to every child of its service that wants it.
BOOLEAN
MnpDispatchFrame (MNP_DEVICE *Device, const UINT8 *Frame, UINT32 Length)
{
  const EFI_SIMPLE_NETWORK_MODE *Mode   = Device->Snp->Mode;
  UINT32                         Mac    = Mode->HwAddressSize;
  UINT32                         Header = Mode->MediaHeaderSize;
  if (Header != ETHER_HEADER_SIZE || Mac != 6 || Length < Header) {
    return FALSE;   // only Ethernet frames are understood
  }
  UINT16 Type      = ReadBe16 (Frame + 12);
  UINT16 VlanId    = 0;
  UINT32 TagOffset = 0;
  if (Type == ETHER_TYPE_VLAN) {
    if (Length < Header + VLAN_TAG_SIZE) {
      return FALSE;
    }
    VlanId    = ReadBe16 (Frame + 14) & 0x0FFF;
    Type      = ReadBe16 (Frame + 16);
    TagOffset = 12;
  }
  MNP_SERVICE *Service = MnpFindService (Device, VlanId);
  if (Service == NULL) {
    return FALSE;
  }
  BOOLEAN Broadcast   = MacEqual (&Device->Broadcast, Frame, Mac);
  BOOLEAN Multicast   = !Broadcast && (Frame[0] & 0x01) != 0;
  BOOLEAN Unicast     = !Broadcast && !Multicast && MacEqual (&Mode->CurrentAddress, Frame, Mac);
  BOOLEAN Promiscuous = !Broadcast && !Multicast && !Unicast;
  BOOLEAN Delivered   = FALSE;
  for (LIST_ENTRY *C = GetFirstNode (&Service->Children); !IsNull (&Service->Children, C); C = GetNextNode (&Service->Children, C)) {
    MNP_INSTANCE *Instance = BASE_CR (C, MNP_INSTANCE, Link);
    if (MnpWants (Instance, Type, Frame, Broadcast, Multicast, Unicast, Mac)) {
      MnpQueueFrame (Instance, Frame, Length, TagOffset, Type, Broadcast, Multicast, Promiscuous);
      Delivered |= MnpDeliver (Instance);
    }
  }
  return Delivered;
}

// Drops queued frames older than their child's queue time-out.
VOID
MnpAgeQueues (MNP_DEVICE *Device, UINT64 Now)
{
  for (LIST_ENTRY *S = GetFirstNode (&Device->Services); !IsNull (&Device->Services, S); S = GetNextNode (&Device->Services, S)) {
    MNP_SERVICE *Service = BASE_CR (S, MNP_SERVICE, Link);
    for (LIST_ENTRY *C = GetFirstNode (&Service->Children); !IsNull (&Service->Children, C);
         C = GetNextNode (&Service->Children, C)) {
      MNP_INSTANCE *Instance = BASE_CR (C, MNP_INSTANCE, Link);
      UINT64        Limit    = (UINT64)Instance->Config.ReceivedQueueTimeoutValue * 10;   // microseconds
      LIST_ENTRY   *Entry    = GetFirstNode (&Instance->RxQueue);
      while (!IsNull (&Instance->RxQueue, Entry)) {
        MNP_RX_WRAP *Wrap = BASE_CR (Entry, MNP_RX_WRAP, Link);
        Entry             = GetNextNode (&Instance->RxQueue, Entry);
        if (Wrap->QueuedAt == 0) {
          Wrap->QueuedAt = Now;
        } else if (Limit != 0 && Now - Wrap->QueuedAt > Limit) {
          RemoveEntryList (&Wrap->Link);
          Instance->RxQueueCount--;
          FreeWrap (Wrap);
        }
      }
    }
  }
}

}  // namespace

// One tick of the poll timer (10 ms): the queues age by it, not by the polls a child makes.
VOID
MnpTickQueues (MNP_DEVICE *Device)
{
  Device->QueueTicks++;
  if (!Device->InPoll) {
    MnpAgeQueues (Device, Device->QueueTicks * MNP_POLL_INTERVAL);
  }
}

BOOLEAN
MnpPollDevice (MNP_DEVICE *Device)
{
  if (Device->InPoll) {
    return FALSE;
  }
  Device->InPoll                   = TRUE;
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = Device->Snp;
  BOOLEAN                      Took = FALSE, Delivered = FALSE;
  for (UINT32 Count = 0; Count < MNP_POLL_BURST; Count++) {
    UINTN      Size   = Device->BufferSize;
    UINTN      Header = 0;
    EFI_STATUS Status = Snp->Receive (Snp, &Header, &Size, Device->RxBuffer, NULL, NULL, NULL);
    if (Status == EFI_NOT_READY || (EFI_ERROR (Status) && Status != EFI_BUFFER_TOO_SMALL)) {
      break;
    }
    Took = TRUE;
    if (EFI_ERROR (Status) || Size > Device->BufferSize) {
      continue;   // a frame larger than any this NIC may carry is dropped
    }
    Delivered |= MnpDispatchFrame (Device, Device->RxBuffer, (UINT32)Size);
  }
  Device->InPoll = FALSE;
  if (Delivered) {
    LinkDispatchDpc (&gLinkDpc);
  }
  return Took;
}

UINT32
MnpOutstandingFrames ()
{
  return mOutstanding;
}

VOID
MnpUpdateFilters (MNP_DEVICE *Device)
{
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp     = Device->Snp;
  UINT32                       Enable  = 0;
  UINTN                        Count   = 0;
  BOOLEAN                      AllMcast = FALSE;
  EFI_MAC_ADDRESS              List[MAX_MCAST_FILTER_CNT];
  for (LIST_ENTRY *S = GetFirstNode (&Device->Services); !IsNull (&Device->Services, S); S = GetNextNode (&Device->Services, S)) {
    MNP_SERVICE *Service = BASE_CR (S, MNP_SERVICE, Link);
    for (LIST_ENTRY *C = GetFirstNode (&Service->Children); !IsNull (&Service->Children, C);
         C = GetNextNode (&Service->Children, C)) {
      MNP_INSTANCE *Instance = BASE_CR (C, MNP_INSTANCE, Link);
      if (!Instance->Configured || Instance->InDestroy) {
        continue;
      }
      const EFI_MANAGED_NETWORK_CONFIG_DATA &Config = Instance->Config;
      Enable |= Config.EnableUnicastReceive ? (UINT32)EFI_SIMPLE_NETWORK_RECEIVE_UNICAST : 0u;
      Enable |= Config.EnableBroadcastReceive ? (UINT32)EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST : 0u;
      Enable |= Config.EnablePromiscuousReceive ? (UINT32)EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS : 0u;
      for (UINT32 Index = 0; Index < Instance->GroupCount; Index++) {
        BOOLEAN Known = FALSE;
        for (UINTN Other = 0; Other < Count; Other++) {
          Known |= CompareMem (&List[Other], &Instance->Groups[Index], sizeof (EFI_MAC_ADDRESS)) == 0;
        }
        if (!Known && Count < MAX_MCAST_FILTER_CNT) {
          List[Count++] = Instance->Groups[Index];
        } else if (!Known) {
          AllMcast = TRUE;
        }
      }
    }
  }
  if (Count > Snp->Mode->MaxMCastFilterCount) {
    AllMcast = TRUE;
  }
  if (AllMcast) {
    Enable |= EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;
    Count = 0;
  } else if (Count > 0) {
    Enable |= EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST;
  }
  Enable &= Snp->Mode->ReceiveFilterMask != 0 ? Snp->Mode->ReceiveFilterMask : Enable;
  if (Device->FiltersUnsupported) {
    return;   // the NIC delivers what it delivers; the children's filters are applied here anyway
  }
  UINT32     Disable = Snp->Mode->ReceiveFilterMask & ~Enable;
  EFI_STATUS Status  = Snp->ReceiveFilters (Snp, Enable, Disable, Count == 0, Count, Count > 0 ? List : NULL);
  if (Status == EFI_UNSUPPORTED) {
    Device->FiltersUnsupported = TRUE;
  } else if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "Link: receive filters %x refused: %r\n", Enable, Status));
  }
  Device->FilterSetting = Enable;
}

MNP_SERVICE *
MnpFindService (MNP_DEVICE *Device, UINT16 VlanId)
{
  for (LIST_ENTRY *S = GetFirstNode (&Device->Services); !IsNull (&Device->Services, S); S = GetNextNode (&Device->Services, S)) {
    MNP_SERVICE *Service = BASE_CR (S, MNP_SERVICE, Link);
    if (Service->VlanId == VlanId) {
      return Service;
    }
  }
  return NULL;
}

MNP_SERVICE *
MnpCreateService (MNP_DEVICE *Device, UINT16 VlanId, UINT8 Priority)
{
  MNP_SERVICE *Service = (MNP_SERVICE *)AllocateZeroPool (sizeof (MNP_SERVICE));
  if (Service == NULL) {
    return NULL;
  }
  Service->Signature      = MNP_SERVICE::SIGNATURE;
  Service->Device         = Device;
  Service->VlanId         = VlanId;
  Service->Priority       = Priority;
  Service->ServiceBinding = { MnpCreateChild, MnpDestroyChild };
  InitializeListHead (&Service->Children);
  EFI_STATUS Status;
  if (VlanId == 0) {
    Service->Handle = Device->Controller;
    Status = gBS->InstallProtocolInterface (&Service->Handle, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                            EFI_NATIVE_INTERFACE, &Service->ServiceBinding);
  } else {
    // The VLAN's own controller: the NIC's path and a Vlan(id) node.
    VLAN_DEVICE_PATH Node = {};
    Node.Header.Type      = MESSAGING_DEVICE_PATH;
    Node.Header.SubType   = MSG_VLAN_DP;
    SetDevicePathNodeLength (&Node.Header, sizeof (Node));
    Node.VlanId         = VlanId;
    Service->DevicePath = AppendDevicePathNode (Device->DevicePath, &Node.Header);
    if (Service->DevicePath == NULL) {
      FreePool (Service);
      return NULL;
    }
    Status = gBS->InstallMultipleProtocolInterfaces (&Service->Handle, &gEfiDevicePathProtocolGuid, Service->DevicePath,
                                                     &gEfiManagedNetworkServiceBindingProtocolGuid,
                                                     &Service->ServiceBinding, NULL);
    if (!EFI_ERROR (Status)) {
      EFI_SIMPLE_NETWORK_PROTOCOL *Snp = NULL;
      Status = gBS->OpenProtocol (Device->Controller, &gEfiSimpleNetworkProtocolGuid, (VOID **)&Snp, Device->ImageHandle,
                                  Service->Handle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      if (EFI_ERROR (Status)) {
        gBS->UninstallMultipleProtocolInterfaces (Service->Handle, &gEfiDevicePathProtocolGuid, Service->DevicePath,
                                                  &gEfiManagedNetworkServiceBindingProtocolGuid, &Service->ServiceBinding,
                                                  NULL);
      }
    }
  }
  if (EFI_ERROR (Status)) {
    FreePool (Service->DevicePath);
    FreePool (Service);
    return NULL;
  }
  EFI_TPL Old = gBS->RaiseTPL (TPL_CALLBACK);
  // Untagged first, then VLANs in the order they were made.
  InsertTailList (&Device->Services, &Service->Link);
  gBS->RestoreTPL (Old);
  return Service;
}

VOID
MnpDestroyService (MNP_SERVICE *Service)
{
  MNP_DEVICE *Device = Service->Device;
  EFI_TPL     Old    = gBS->RaiseTPL (TPL_CALLBACK);
  RemoveEntryList (&Service->Link);
  gBS->RestoreTPL (Old);
  if (Service->VlanId == 0) {
    gBS->UninstallProtocolInterface (Service->Handle, &gEfiManagedNetworkServiceBindingProtocolGuid, &Service->ServiceBinding);
  } else {
    gBS->CloseProtocol (Device->Controller, &gEfiSimpleNetworkProtocolGuid, Device->ImageHandle, Service->Handle);
    gBS->UninstallMultipleProtocolInterfaces (Service->Handle, &gEfiDevicePathProtocolGuid, Service->DevicePath,
                                              &gEfiManagedNetworkServiceBindingProtocolGuid, &Service->ServiceBinding, NULL);
    FreePool (Service->DevicePath);
  }
  Service->Signature = 0;
  FreePool (Service);
}
