// The IP6 service binding and its children: each configured child is a raw lwIP pcb of its
// protocol on the service's netif. ICMPv6 messages get their checksum filled on the way out;
// what arrives is copied out (header, then the payload after it) and queued for the child.
#include "platform/net6/Net6.h"

#include <network/lib/NetReceive.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "lwip/ip6.h"
#include "lwip/ip6_addr.h"

namespace {

constexpr UINT8  kIcmp6          = 58;
constexpr UINT32 kIp6HeaderSize  = 40;
constexpr UINT8  kDefaultHops    = 64;

NET6_IP6_INSTANCE *
InstanceOf (EFI_IP6_PROTOCOL *This)
{
  return RecordFromInterface<&NET6_IP6_INSTANCE::Ip6> (This);
}

BOOLEAN
IsUnspecified (const EFI_IPv6_ADDRESS &Address)
{
  return IsZeroBuffer (Address.Addr, sizeof (Address.Addr));
}

// Hands queued datagrams to posted tokens, in order.
VOID
Net6Ip6Deliver (NET6_IP6_INSTANCE *Instance)
{
  NetDeliverReceived<NET6_TOKEN_ENTRY, NET6_RX_PACKET> (&Instance->RxTokens, &Instance->Received,
                                                        &Instance->ReceivedCount);
}

u8_t
Net6Ip6Recv (void *Argument, struct raw_pcb *, struct pbuf *Packet, const ip_addr_t *)
{
  NET6_IP6_INSTANCE *Instance = static_cast<NET6_IP6_INSTANCE *> (Argument);
  const UINT32       Header   = ip_current_header_tot_len ();
  if (!Instance->Configured || Instance->ReceivedCount >= NET6_RX_QUEUE_LIMIT || Packet->tot_len < Header ||
      Header < kIp6HeaderSize) {
    return 0;
  }
  const UINT32 Length = Packet->tot_len - Header;
  UINT8        Type   = 0;
  if (Instance->Config.DefaultProtocol == kIcmp6) {
    if (Length < 4 || pbuf_copy_partial (Packet, &Type, 1, (u16_t)Header) != 1) {
      return 0;
    }
    if (Type < 128 && !Instance->Config.AcceptIcmpErrors) {
      return 0;   // an error message
    }
  }
  // A child bound to one of our addresses takes what is sent to it, and multicast.
  const ip6_addr_t *Destination = ip6_current_dest_addr ();
  if (!IsUnspecified (Instance->Config.StationAddress) && !ip6_addr_ismulticast (Destination) &&
      CompareMem (Destination->addr, Instance->Config.StationAddress.Addr, 16) != 0) {
    return 0;
  }
  NET6_RX_PACKET *Copy = static_cast<NET6_RX_PACKET *> (AllocateZeroPool (sizeof (NET6_RX_PACKET) + Length));
  if (Copy == NULL) {
    return 0;
  }
  if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, NetFreeOnSignal, Copy, &Copy->RxData.RecycleSignal))) {
    FreePool (Copy);
    return 0;
  }
  pbuf_copy_partial (Packet, &Copy->Header, kIp6HeaderSize, 0);
  pbuf_copy_partial (Packet, Copy->Data, (u16_t)Length, (u16_t)Header);
  Copy->Length                               = Length;
  Copy->RxData.HeaderLength                  = Header;
  Copy->RxData.Header                        = &Copy->Header;
  Copy->RxData.DataLength                    = Length;
  Copy->RxData.FragmentCount                 = 1;
  Copy->RxData.FragmentTable[0].FragmentLength = Length;
  Copy->RxData.FragmentTable[0].FragmentBuffer = Copy->Data;
  InsertTailList (&Instance->Received, &Copy->Link);
  Instance->ReceivedCount++;
  Net6Ip6Deliver (Instance);
  return 0;   // lwIP goes on with it (echo replies, neighbour discovery)
}

// Ends every posted receive token with Status, and drops the datagrams nobody took.
VOID
Net6Ip6Flush (NET6_IP6_INSTANCE *Instance, EFI_STATUS Status)
{
  while (!IsListEmpty (&Instance->RxTokens)) {
    NET6_TOKEN_ENTRY *Entry = BASE_CR (GetFirstNode (&Instance->RxTokens), NET6_TOKEN_ENTRY, Link);
    RemoveEntryList (&Entry->Link);
    Entry->Token->Status = Status;
    gBS->SignalEvent (Entry->Token->Event);
    FreePool (Entry);
  }
  while (!IsListEmpty (&Instance->Received)) {
    NET6_RX_PACKET *Packet = BASE_CR (GetFirstNode (&Instance->Received), NET6_RX_PACKET, Link);
    RemoveEntryList (&Packet->Link);
    gBS->SignalEvent (Packet->RxData.RecycleSignal);
  }
  Instance->ReceivedCount = 0;
}

template <typename Item>
EFI_STATUS
PoolArray (UINT32 Count, Item **Out)
{
  *Out = NULL;
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  *Out = static_cast<Item *> (AllocateZeroPool (Count * sizeof (Item)));
  return *Out == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// ---- The protocol ------------------------------------------------------------------------------

EFI_STATUS EFIAPI
Net6Ip6GetModeData (EFI_IP6_PROTOCOL *This, EFI_IP6_MODE_DATA *Mode, EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfig,
                    EFI_SIMPLE_NETWORK_MODE *SnpMode)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_IP6_INSTANCE *Instance = InstanceOf (This);
  NET6_SERVICE      *Service  = Instance->Service;
  EFI_TPL            Old      = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS         Status   = EFI_SUCCESS;
  if (Mode != NULL) {
    Status = Net6FillModeData (Service, Instance->Configured ? &Instance->Config : NULL, Mode);
  }
  if (!EFI_ERROR (Status) && (MnpConfig != NULL || SnpMode != NULL)) {
    Status = Service->Mnp->GetModeData (Service->Mnp, MnpConfig, SnpMode);
  }
  gBS->RestoreTPL (Old);
  return Status;
}

EFI_STATUS EFIAPI
Net6Ip6Configure (EFI_IP6_PROTOCOL *This, EFI_IP6_CONFIG_DATA *Config)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_IP6_INSTANCE *Instance = InstanceOf (This);
  NET6_SERVICE      *Service  = Instance->Service;
  EFI_TPL Old = gBS->RaiseTPL (TPL_CALLBACK);
  if (Instance->Pcb != NULL) {
    raw_remove (Instance->Pcb);
    Instance->Pcb = NULL;
  }
  Net6Ip6Flush (Instance, EFI_ABORTED);
  Instance->Configured = FALSE;
  if (Config == NULL) {
    gBS->RestoreTPL (Old);
    return EFI_SUCCESS;
  }

  EFI_STATUS Status = EFI_SUCCESS;
  if (!IsUnspecified (Config->StationAddress)) {
    if (Config->StationAddress.Addr[0] == 0xFF) {
      Status = EFI_INVALID_PARAMETER;
    } else if (!Net6IsOwnAddress (Service, &Config->StationAddress)) {
      // One of ours still in duplicate address detection is not usable yet; anything else is not ours.
      Status = EFI_INVALID_PARAMETER;
      for (UINT8 Index = 0; Index < LWIP_IPV6_NUM_ADDRESSES; Index++) {
        if (ip6_addr_istentative (netif_ip6_addr_state (&Service->Netif, Index)) &&
            CompareMem (netif_ip6_addr (&Service->Netif, Index)->addr, Config->StationAddress.Addr, 16) == 0) {
          Status = EFI_NO_MAPPING;
        }
      }
    }
  }
  if (!EFI_ERROR (Status)) {
    Instance->Pcb = raw_new_ip6 (Config->DefaultProtocol);
    if (Instance->Pcb == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
    }
  }
  if (!EFI_ERROR (Status)) {
    raw_bind_netif (Instance->Pcb, &Service->Netif);
    Instance->Pcb->ttl = Config->HopLimit != 0 ? Config->HopLimit : kDefaultHops;
    if (Config->DefaultProtocol == kIcmp6) {
      Instance->Pcb->chksum_reqd   = 1;
      Instance->Pcb->chksum_offset = 2;
    }
    raw_recv (Instance->Pcb, Net6Ip6Recv, Instance);
    CopyMem (&Instance->Config, Config, sizeof (*Config));
    Instance->Configured = TRUE;
  }
  gBS->RestoreTPL (Old);
  return Status;
}

EFI_STATUS EFIAPI
Net6Ip6Unsupported3 (EFI_IP6_PROTOCOL *, BOOLEAN, EFI_IPv6_ADDRESS *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
Net6Ip6Routes (EFI_IP6_PROTOCOL *, BOOLEAN, EFI_IPv6_ADDRESS *, UINT8, EFI_IPv6_ADDRESS *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
Net6Ip6Neighbors (EFI_IP6_PROTOCOL *, BOOLEAN, EFI_IPv6_ADDRESS *, EFI_MAC_ADDRESS *, UINT32, BOOLEAN)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
Net6Ip6Transmit (EFI_IP6_PROTOCOL *This, EFI_IP6_COMPLETION_TOKEN *Token)
{
  if (This == NULL || Token == NULL || Token->Event == NULL || Token->Packet.TxData == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_IP6_INSTANCE     *Instance = InstanceOf (This);
  NET6_SERVICE          *Service  = Instance->Service;
  EFI_IP6_TRANSMIT_DATA *TxData   = Token->Packet.TxData;
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  if (TxData->FragmentCount == 0 || TxData->DataLength == 0 || TxData->DataLength > 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Sum = 0;
  if (!NetFragmentsMatch (TxData, &Sum)) {
    return EFI_INVALID_PARAMETER;
  }
  if (TxData->ExtHdrsLength != 0 || (TxData->OverrideData != NULL && TxData->OverrideData->Protocol != 0 &&
                                     TxData->OverrideData->Protocol != Instance->Config.DefaultProtocol)) {
    return EFI_UNSUPPORTED;
  }
  const EFI_IPv6_ADDRESS &Target = IsUnspecified (TxData->DestinationAddress) ? Instance->Config.DestinationAddress
                                                                             : TxData->DestinationAddress;
  if (IsUnspecified (Target)) {
    return EFI_INVALID_PARAMETER;
  }

  EFI_TPL   Old = gBS->RaiseTPL (TPL_CALLBACK);
  ip_addr_t Destination;
  Net6ToLwip (&Target, Service, &Destination);
  ip_addr_t  Source;
  EFI_STATUS Status = EFI_SUCCESS;
  if (!IsUnspecified (Instance->Config.StationAddress)) {
    if (!Net6IsOwnAddress (Service, &Instance->Config.StationAddress)) {
      Status = EFI_NO_MAPPING;
    }
    Net6ToLwip (&Instance->Config.StationAddress, Service, &Source);
  } else {
    const ip_addr_t *Chosen = ip6_select_source_address (&Service->Netif, ip_2_ip6 (&Destination));
    if (Chosen == NULL) {
      Status = EFI_NO_MAPPING;
    } else {
      ip_addr_copy (Source, *Chosen);
    }
  }
  struct pbuf *Packet = NULL;
  if (!EFI_ERROR (Status)) {
    Packet = pbuf_alloc (PBUF_IP, (u16_t)TxData->DataLength, PBUF_RAM);
    Status = Packet == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }
  if (!EFI_ERROR (Status)) {
    UINT32 Offset = 0;
    for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
      const EFI_IP6_FRAGMENT_DATA &Fragment = TxData->FragmentTable[Index];
      if (Fragment.FragmentLength != 0) {
        pbuf_take_at (Packet, Fragment.FragmentBuffer, (u16_t)Fragment.FragmentLength, (u16_t)Offset);
      }
      Offset += Fragment.FragmentLength;
    }
    if (Instance->Pcb->chksum_reqd && Packet->len >= Instance->Pcb->chksum_offset + 2) {
      ZeroMem ((UINT8 *)Packet->payload + Instance->Pcb->chksum_offset, 2);   // the sum covers the field
    }
    const u8_t Hops = Instance->Pcb->ttl;
    if (TxData->OverrideData != NULL && TxData->OverrideData->HopLimit != 0) {
      Instance->Pcb->ttl = TxData->OverrideData->HopLimit;
    }
    err_t Error = raw_sendto_if_src (Instance->Pcb, Packet, &Destination, &Service->Netif, &Source);
    Instance->Pcb->ttl = Hops;
    pbuf_free (Packet);
    Status = Error == ERR_OK ? EFI_SUCCESS : Error == ERR_MEM ? EFI_OUT_OF_RESOURCES
                                           : Error == ERR_RTE ? EFI_NO_MAPPING : EFI_DEVICE_ERROR;
  }
  gBS->RestoreTPL (Old);
  if (Status == EFI_OUT_OF_RESOURCES || Status == EFI_NO_MAPPING) {
    return Status;
  }
  Token->Status = Status;
  gBS->SignalEvent (Token->Event);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Net6Ip6Receive (EFI_IP6_PROTOCOL *This, EFI_IP6_COMPLETION_TOKEN *Token)
{
  if (This == NULL || Token == NULL || Token->Event == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_IP6_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  EFI_TPL Old = gBS->RaiseTPL (TPL_CALLBACK);
  for (LIST_ENTRY *Link = GetFirstNode (&Instance->RxTokens); !IsNull (&Instance->RxTokens, Link);
       Link = GetNextNode (&Instance->RxTokens, Link)) {
    if (BASE_CR (Link, NET6_TOKEN_ENTRY, Link)->Token == Token) {
      gBS->RestoreTPL (Old);
      return EFI_ACCESS_DENIED;
    }
  }
  NET6_TOKEN_ENTRY *Entry = static_cast<NET6_TOKEN_ENTRY *> (AllocateZeroPool (sizeof (NET6_TOKEN_ENTRY)));
  if (Entry == NULL) {
    gBS->RestoreTPL (Old);
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->Token         = Token;
  Token->Status        = EFI_NOT_READY;
  Token->Packet.RxData = NULL;
  InsertTailList (&Instance->RxTokens, &Entry->Link);
  Net6Ip6Deliver (Instance);
  gBS->RestoreTPL (Old);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Net6Ip6Cancel (EFI_IP6_PROTOCOL *This, EFI_IP6_COMPLETION_TOKEN *Token)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_IP6_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  EFI_TPL    Old    = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS Status = Token == NULL ? EFI_SUCCESS : EFI_NOT_FOUND;
  for (LIST_ENTRY *Link = GetFirstNode (&Instance->RxTokens); !IsNull (&Instance->RxTokens, Link);) {
    NET6_TOKEN_ENTRY *Entry = BASE_CR (Link, NET6_TOKEN_ENTRY, Link);
    Link                    = GetNextNode (&Instance->RxTokens, Link);
    if (Token == NULL || Entry->Token == Token) {
      RemoveEntryList (&Entry->Link);
      Entry->Token->Status = EFI_ABORTED;
      gBS->SignalEvent (Entry->Token->Event);
      FreePool (Entry);
      Status = EFI_SUCCESS;
    }
  }
  gBS->RestoreTPL (Old);
  // Transmits complete at once: a token of one is no longer pending.
  return Status;
}

EFI_STATUS EFIAPI
Net6Ip6Poll (EFI_IP6_PROTOCOL *This)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_IP6_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  Net6ServicePoll (Instance->Service);
  return EFI_SUCCESS;
}

constexpr EFI_IP6_PROTOCOL mIp6Template = {
  Net6Ip6GetModeData, Net6Ip6Configure, Net6Ip6Unsupported3, Net6Ip6Routes, Net6Ip6Neighbors,
  Net6Ip6Transmit,    Net6Ip6Receive,   Net6Ip6Cancel,       Net6Ip6Poll,
};

// ---- Service binding -----------------------------------------------------------------------------

struct NET6_IP6_KIND : NET6_CHILD_KIND<&NET6_IP6_INSTANCE::Ip6, &mIp6Template, &gEfiIp6ProtocolGuid,
                                       &NET6_SERVICE::Ip6Binding, &NET6_SERVICE::Ip6Children> {
  static EFI_STATUS
  Init (NET6_IP6_INSTANCE *Instance)
  {
    InitializeListHead (&Instance->RxTokens);
    InitializeListHead (&Instance->Received);
    return EFI_SUCCESS;
  }

  static VOID Stop (NET6_IP6_INSTANCE *Instance) { Net6Ip6Configure (&Instance->Ip6, NULL); }
};

}   // namespace

const EFI_SERVICE_BINDING_PROTOCOL gNet6Ip6BindingTemplate = { NetServiceCreateChild<NET6_IP6_KIND>,
                                                               NetServiceDestroyChild<NET6_IP6_KIND> };

VOID
Net6Ip6DestroyAll (NET6_SERVICE *Service)
{
  NetServiceDestroyChildren<NET6_IP6_KIND> (&Service->Ip6Binding, &Service->Ip6Children);
}

EFI_STATUS
Net6FillModeData (NET6_SERVICE *Service, const EFI_IP6_CONFIG_DATA *Config, EFI_IP6_MODE_DATA *Mode)
{
  ZeroMem (Mode, sizeof (*Mode));
  Mode->IsStarted     = Config != NULL;
  Mode->IsConfigured  = Config != NULL;
  Mode->MaxPacketSize = Service->Netif.mtu - kIp6HeaderSize;
  if (Config != NULL) {
    CopyMem (&Mode->ConfigData, Config, sizeof (*Config));
  }
  UINT32 Addresses = 0;
  for (UINT8 Index = 0; Index < LWIP_IPV6_NUM_ADDRESSES; Index++) {
    if (ip6_addr_isvalid (netif_ip6_addr_state (&Service->Netif, Index))) {
      Addresses++;
    }
  }
  // The groups: every node's, and the solicited-node group of each address.
  const UINT32 Groups = 1 + Addresses;
  EFI_STATUS   Status = PoolArray (Addresses, &Mode->AddressList);
  if (!EFI_ERROR (Status)) {
    Status = PoolArray (Groups, &Mode->GroupTable);
  }
  // One route and one prefix: the link's own fe80::/64.
  if (!EFI_ERROR (Status)) {
    Status = PoolArray (1, &Mode->RouteTable);
  }
  if (!EFI_ERROR (Status)) {
    Status = PoolArray (1, &Mode->PrefixTable);
  }
  if (EFI_ERROR (Status)) {
    FreePool (Mode->AddressList);
    FreePool (Mode->GroupTable);
    FreePool (Mode->RouteTable);
    FreePool (Mode->PrefixTable);
    ZeroMem (Mode, sizeof (*Mode));
    return Status;
  }
  UINT32 At                    = 0;
  Mode->GroupTable[0].Addr[0]  = 0xFF;
  Mode->GroupTable[0].Addr[1]  = 0x02;
  Mode->GroupTable[0].Addr[15] = 0x01;
  for (UINT8 Index = 0; Index < LWIP_IPV6_NUM_ADDRESSES; Index++) {
    if (!ip6_addr_isvalid (netif_ip6_addr_state (&Service->Netif, Index))) {
      continue;
    }
    const ip6_addr_t *Address = netif_ip6_addr (&Service->Netif, Index);
    Net6FromLwip (Address, &Mode->AddressList[At].Address);
    Mode->AddressList[At].PrefixLength = 64;
    EFI_IPv6_ADDRESS &Group            = Mode->GroupTable[1 + At];
    Group.Addr[0]                      = 0xFF;
    Group.Addr[1]                      = 0x02;
    Group.Addr[11]                     = 0x01;
    Group.Addr[12]                     = 0xFF;
    CopyMem (&Group.Addr[13], &Mode->AddressList[At].Address.Addr[13], 3);
    At++;
  }
  Mode->AddressCount                    = Addresses;
  Mode->GroupCount                      = Groups;
  Mode->RouteTable[0].Destination.Addr[0] = 0xFE;
  Mode->RouteTable[0].Destination.Addr[1] = 0x80;
  Mode->RouteTable[0].PrefixLength      = 64;
  Mode->RouteCount                      = 1;
  CopyMem (&Mode->PrefixTable[0].Address, &Mode->RouteTable[0].Destination, sizeof (EFI_IPv6_ADDRESS));
  Mode->PrefixTable[0].PrefixLength = 64;
  Mode->PrefixCount                 = 1;
  return EFI_SUCCESS;
}
