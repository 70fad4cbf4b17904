// lwIP's IPv6 on a managed-network child: the netif (its output through the managed network, the
// multicast groups MLD joins as MAC filters) and the received frames into lwIP. lwIP itself, its
// clock and its timers (neighbour discovery, duplicate address detection, MLD, TCP) are the TCP
// engine's stack, held while a service runs.
#include "platform/net6/Net6.h"

#include <network/lib/NetReceive.h>
#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "lwip/ethip6.h"
#include "lwip/init.h"
#include "lwip/ip6.h"
#include "lwip/mld6.h"
#include "lwip/nd6.h"
#include "lwip/sys.h"
#include "lwip/timeouts.h"

#include "platform/transport4/TcpCore.h"

LIST_ENTRY gNet6Services;

namespace {

EFI_EVENT mKickEvent;   // checked in every poll: firmware runs its due timers then
EFI_EVENT mWorkEvent;
UINT32    mClockSeen;   // sys_now () when Net6NowMs last looked
UINT64    mNowMs;
BOOLEAN   mInStack;     // frames are being delivered: no second entry from a poll inside it

VOID Net6PostReceive (NET6_SERVICE *Service);

// Tells the configuration's listeners when the set of valid addresses changed (a link-local
// address leaving duplicate address detection).
VOID
Net6CheckAddresses (NET6_SERVICE *Service)
{
  UINT8 Valid = 0;
  for (UINT8 Index = 0; Index < LWIP_IPV6_NUM_ADDRESSES; Index++) {
    if (ip6_addr_isvalid (netif_ip6_addr_state (&Service->Netif, Index))) {
      Valid |= (UINT8)(1u << Index);
    }
  }
  if (Valid != Service->ValidAddresses) {
    Service->ValidAddresses = Valid;
    Net6ConfigChanged (Service, Ip6ConfigDataTypeInterfaceInfo);
  }
}

// The frame the receive token holds, into lwIP; then the token is posted again.
VOID
Net6DeliverFrame (NET6_SERVICE *Service)
{
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN &Token = Service->RxToken;
  if (Token.Status == EFI_NOT_READY || Service->Stopping) {
    return;
  }
  EFI_MANAGED_NETWORK_RECEIVE_DATA *Rx = Token.Packet.RxData;
  Token.Packet.RxData                  = NULL;
  if (!EFI_ERROR (Token.Status) && Rx != NULL) {
    if (Rx->DataLength > 0 && Rx->DataLength <= 0xFFFF && Rx->PacketData != NULL) {
      struct pbuf *Packet = pbuf_alloc (PBUF_RAW, (u16_t)Rx->DataLength, PBUF_RAM);
      if (Packet != NULL) {
        pbuf_take (Packet, Rx->PacketData, (u16_t)Rx->DataLength);
        // ip6_input frees the packet whatever becomes of it.
        ip6_input (Packet, &Service->Netif);
      }
    }
    gBS->SignalEvent (Rx->RecycleEvent);
  }
  if (Token.Status == EFI_ABORTED) {
    return;   // cancelled: the service is going away
  }
  Net6PostReceive (Service);
}

VOID
Net6RunStack (NET6_SERVICE *Only)
{
  if (mInStack) {
    return;
  }
  mInStack = TRUE;
  for (LIST_ENTRY *Link = GetFirstNode (&gNet6Services); !IsNull (&gNet6Services, Link);
       Link = GetNextNode (&gNet6Services, Link)) {
    NET6_SERVICE *Service = BASE_CR (Link, NET6_SERVICE, Link);
    if (Only == NULL || Only == Service) {
      Net6DeliverFrame (Service);
    }
  }
  sys_check_timeouts ();
  for (LIST_ENTRY *Link = GetFirstNode (&gNet6Services); !IsNull (&gNet6Services, Link);
       Link = GetNextNode (&gNet6Services, Link)) {
    Net6CheckAddresses (BASE_CR (Link, NET6_SERVICE, Link));
  }
  mInStack = FALSE;
}

VOID EFIAPI
Net6OnWork (EFI_EVENT, VOID *)
{
  Net6RunStack (NULL);
}

VOID EFIAPI
Net6OnFrame (EFI_EVENT, VOID *Context)
{
  NET6_SERVICE *Service = static_cast<NET6_SERVICE *> (Context);
  if (mInStack) {
    return;   // the poll that is running takes the frame
  }
  mInStack = TRUE;
  Net6DeliverFrame (Service);
  Net6CheckAddresses (Service);
  mInStack = FALSE;
}

VOID
Net6PostReceive (NET6_SERVICE *Service)
{
  Service->RxToken.Status = EFI_NOT_READY;
  EFI_STATUS Status       = Service->Mnp->Receive (Service->Mnp, &Service->RxToken);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "Net6: cannot receive: %r\n", Status));
    Service->RxToken.Status = EFI_NOT_READY;
  }
}

// ---- Output -----------------------------------------------------------------------------------

struct NET6_TX {
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token;
  EFI_MANAGED_NETWORK_TRANSMIT_DATA    TxData;
  EFI_MAC_ADDRESS                      Destination;
  UINT8                                Frame[1];
};

// lwIP's Ethernet frame out through the managed network, which builds the header again from the
// destination and type (and tags it on a VLAN).
err_t
Net6LinkOutput (struct netif *Netif, struct pbuf *Packet)
{
  NET6_SERVICE *Service = static_cast<NET6_SERVICE *> (Netif->state);
  if (Packet->tot_len <= NET6_ETHER_HEADER || Service->Stopping) {
    return ERR_IF;
  }
  NET6_TX *Tx = static_cast<NET6_TX *> (AllocateZeroPool (sizeof (NET6_TX) + Packet->tot_len));
  if (Tx == NULL) {
    return ERR_MEM;
  }
  pbuf_copy_partial (Packet, Tx->Frame, Packet->tot_len, 0);
  if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, NetFreeOnSignal, Tx, &Tx->Token.Event))) {
    FreePool (Tx);
    return ERR_MEM;
  }
  CopyMem (Tx->Destination.Addr, Tx->Frame, 6);
  Tx->TxData.DestinationAddress                = &Tx->Destination;
  Tx->TxData.ProtocolType                      = NET6_ETHER_TYPE;
  Tx->TxData.DataLength                        = Packet->tot_len - NET6_ETHER_HEADER;
  Tx->TxData.FragmentCount                     = 1;
  Tx->TxData.FragmentTable[0].FragmentLength   = Tx->TxData.DataLength;
  Tx->TxData.FragmentTable[0].FragmentBuffer   = Tx->Frame + NET6_ETHER_HEADER;
  Tx->Token.Packet.TxData                      = &Tx->TxData;
  EFI_STATUS Status                            = Service->Mnp->Transmit (Service->Mnp, &Tx->Token);
  if (EFI_ERROR (Status)) {
    gBS->CloseEvent (Tx->Token.Event);
    FreePool (Tx);
    return ERR_IF;
  }
  return ERR_OK;
}

// The MAC of an IPv6 multicast group (RFC 2464 7).
VOID
Net6GroupMac (const ip6_addr_t *Group, EFI_MAC_ADDRESS *Mac)
{
  ZeroMem (Mac, sizeof (*Mac));
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *> (Group->addr);
  Mac->Addr[0]       = 0x33;
  Mac->Addr[1]       = 0x33;
  CopyMem (&Mac->Addr[2], Bytes + 12, 4);
}

err_t
Net6MacFilter (struct netif *Netif, const ip6_addr_t *Group, enum netif_mac_filter_action Action)
{
  NET6_SERVICE   *Service = static_cast<NET6_SERVICE *> (Netif->state);
  EFI_MAC_ADDRESS Mac;
  Net6GroupMac (Group, &Mac);
  EFI_STATUS Status = Service->Mnp->Groups (Service->Mnp, Action == NETIF_ADD_MAC_FILTER, &Mac);
  return EFI_ERROR (Status) && Status != EFI_ALREADY_STARTED ? ERR_IF : ERR_OK;
}

err_t
Net6NetifInit (struct netif *Netif)
{
  NET6_SERVICE *Service = static_cast<NET6_SERVICE *> (Netif->state);
  Netif->name[0]        = 'e';
  Netif->name[1]        = 'n';
  Netif->hwaddr_len     = (u8_t)MIN (Service->SnpMode.HwAddressSize, (UINT32)NETIF_MAX_HWADDR_LEN);
  CopyMem (Netif->hwaddr, Service->SnpMode.CurrentAddress.Addr, Netif->hwaddr_len);
  UINT32 Mtu  = Service->SnpMode.MaxPacketSize;
  Netif->mtu  = (u16_t)(Mtu == 0 || Mtu > NET6_MTU ? NET6_MTU : Mtu);
  Netif->flags = NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHERNET | NETIF_FLAG_MLD6;
  Netif->output_ip6 = ethip6_output;
  Netif->linkoutput = Net6LinkOutput;
  netif_set_mld_mac_filter (Netif, Net6MacFilter);
  return ERR_OK;
}

}   // namespace

EFI_STATUS
Net6StackInitialize ()
{
  InitializeListHead (&gNet6Services);
  EFI_STATUS Status = gBS->CreateEvent (EVT_TIMER, TPL_CALLBACK, NULL, NULL, &mKickEvent);
  if (!EFI_ERROR (Status)) {
    Status = gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Net6OnWork, NULL, &mWorkEvent);
  }
  return Status;
}

UINT64
Net6NowMs ()
{
  const UINT32 Clock = sys_now ();
  mNowMs += (UINT32)(Clock - mClockSeen);   // the 32-bit clock's wrap included
  mClockSeen = Clock;
  return mNowMs;
}

VOID
Net6ServicePoll (NET6_SERVICE *Service)
{
  gBS->CheckEvent (mKickEvent);
  EFI_TPL Old = gBS->RaiseTPL (TPL_CALLBACK);
  if (!Service->Stopping) {
    Service->Mnp->Poll (Service->Mnp);
  }
  Net6RunStack (Service);
  gBS->RestoreTPL (Old);
}

EFI_STATUS
Net6ServiceStart (NET6_SERVICE *Service)
{
  EFI_STATUS Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Net6OnFrame, Service, &Service->RxToken.Event);
  if (EFI_ERROR (Status)) {
    Service->RxToken.Event = NULL;
    return Status;
  }
  // Every node's group; MLD adds the solicited-node groups of the addresses.
  ip6_addr_t AllNodes;
  ip6_addr_set_allnodes_linklocal (&AllNodes);
  EFI_MAC_ADDRESS Mac;
  Net6GroupMac (&AllNodes, &Mac);
  Status = Service->Mnp->Groups (Service->Mnp, TRUE, &Mac);
  if (EFI_ERROR (Status) && Status != EFI_ALREADY_STARTED) {
    return Status;
  }

  // The first service starts lwIP's clock and timers, and the frames and address checks.
  EFI_TPL Old = gBS->RaiseTPL (TPL_CALLBACK);
  if (IsListEmpty (&gNet6Services)) {
    Status = TcpStackAcquire ();
    if (!EFI_ERROR (Status)) {
      Status = gBS->SetTimer (mWorkEvent, TimerPeriodic, NET6_WORK_INTERVAL);
      if (EFI_ERROR (Status)) {
        TcpStackRelease ();
      }
    }
    if (EFI_ERROR (Status)) {
      gBS->RestoreTPL (Old);
      return Status;
    }
  }
  if (netif_add_noaddr (&Service->Netif, Service, Net6NetifInit, ip6_input) == NULL) {
    if (IsListEmpty (&gNet6Services)) {
      gBS->SetTimer (mWorkEvent, TimerCancel, 0);
      TcpStackRelease ();
    }
    gBS->RestoreTPL (Old);
    return EFI_OUT_OF_RESOURCES;
  }
  Service->NetifAdded = TRUE;
  Service->IfIndex    = Service->Netif.num;
  // The link-local address from the MAC; it stays tentative until duplicate address
  // detection has passed.
  netif_create_ip6_linklocal_address (&Service->Netif, 1);
  netif_set_link_up (&Service->Netif);
  netif_set_up (&Service->Netif);
  InsertTailList (&gNet6Services, &Service->Link);
  Net6PostReceive (Service);
  gBS->RestoreTPL (Old);
  return EFI_SUCCESS;
}

VOID
Net6ServiceStop (NET6_SERVICE *Service)
{
  EFI_TPL Old = gBS->RaiseTPL (TPL_CALLBACK);
  Service->Stopping = TRUE;
  if (Service->Mnp != NULL) {
    Service->Mnp->Cancel (Service->Mnp, NULL);
    if (Service->RxToken.Packet.RxData != NULL) {
      gBS->SignalEvent (Service->RxToken.Packet.RxData->RecycleEvent);
      Service->RxToken.Packet.RxData = NULL;
    }
  }
  if (Service->NetifAdded) {
    netif_set_down (&Service->Netif);
    netif_remove (&Service->Netif);
    Service->NetifAdded = FALSE;
    RemoveEntryList (&Service->Link);
    if (IsListEmpty (&gNet6Services)) {
      gBS->SetTimer (mWorkEvent, TimerCancel, 0);
      TcpStackRelease ();
    }
  }
  gBS->RestoreTPL (Old);
  if (Service->RxToken.Event != NULL) {
    gBS->CloseEvent (Service->RxToken.Event);
    Service->RxToken.Event = NULL;
  }
}

const ip6_addr_t *
Net6LinkLocal (NET6_SERVICE *Service)
{
  for (UINT8 Index = 0; Index < LWIP_IPV6_NUM_ADDRESSES; Index++) {
    const ip6_addr_t *Address = netif_ip6_addr (&Service->Netif, Index);
    if (ip6_addr_isvalid (netif_ip6_addr_state (&Service->Netif, Index)) && ip6_addr_islinklocal (Address)) {
      return Address;
    }
  }
  return NULL;
}

BOOLEAN
Net6IsOwnAddress (NET6_SERVICE *Service, const EFI_IPv6_ADDRESS *Address)
{
  for (UINT8 Index = 0; Index < LWIP_IPV6_NUM_ADDRESSES; Index++) {
    if (ip6_addr_isvalid (netif_ip6_addr_state (&Service->Netif, Index)) &&
        CompareMem (netif_ip6_addr (&Service->Netif, Index)->addr, Address->Addr, 16) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID
Net6ToLwip (const EFI_IPv6_ADDRESS *Address, NET6_SERVICE *Service, ip_addr_t *Out)
{
  ZeroMem (Out, sizeof (*Out));
  IP_SET_TYPE_VAL (*Out, IPADDR_TYPE_V6);
  CopyMem (ip_2_ip6 (Out)->addr, Address->Addr, 16);
  ip6_addr_assign_zone (ip_2_ip6 (Out), IP6_UNKNOWN, &Service->Netif);
}

VOID
Net6FromLwip (const ip6_addr_t *Address, EFI_IPv6_ADDRESS *Out)
{
  CopyMem (Out->Addr, Address->addr, 16);
}
