// TCP4 of the Transport4 image: the service binding and protocol of Tcp4Service.h over the TCP
// engine (TcpCore.h), with lwIP's IPv4 reduced to framing. Each (controller, station address)
// has one lwIP netif and one IP4 child of the controller (protocol 6): what lwIP sends loses its
// IPv4 header again and goes out through the IP4 child, so Dovrik does the routing, ARP and
// fragments; what the IP4 child receives gets a fresh 20-byte header (the addresses, type of
// service and time to live of the datagram) and goes into lwIP.
#include "Tcp4Service.h"

#include "TcpCore.h"
#include "TcpFront.h"

#include "lwip/inet_chksum.h"
#include "lwip/ip4.h"
#include "lwip/pbuf.h"
#include "lwip/priv/tcp_priv.h"

#include <Protocol/DevicePath.h>
#include <Protocol/Ip4.h>
#include <Protocol/Tcp4.h>

#include <network/lib/NetLib.h>
#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

static_assert (sizeof (EFI_TCP4_IO_TOKEN) == sizeof (TcpIoToken) &&
               offsetof (EFI_TCP4_RECEIVE_DATA, FragmentTable) == offsetof (TcpReceiveData, FragmentTable) &&
               offsetof (EFI_TCP4_TRANSMIT_DATA, FragmentTable) == offsetof (TcpTransmitData, FragmentTable) &&
               sizeof (EFI_TCP4_CLOSE_TOKEN) == sizeof (TcpCloseToken) &&
               sizeof (EFI_TCP4_LISTEN_TOKEN) == sizeof (TcpListenToken) &&
               offsetof (EFI_TCP4_LISTEN_TOKEN, NewChildHandle) == offsetof (TcpListenToken, NewChildHandle));

namespace {

constexpr UINT32 kServiceSignature = 0x53345054;   // "TP4S"
constexpr UINT32 kChildSignature   = 0x43345054;   // "TP4C"
constexpr UINT8  kProtocolTcp      = 6;

// A route added through Routes, shared by the children of one netif.
struct Tcp4Route {
  LIST_ENTRY        Link;
  EFI_IPv4_ADDRESS  Subnet;
  EFI_IPv4_ADDRESS  Mask;
  EFI_IPv4_ADDRESS  Gateway;
  UINT32            Users;
};

struct Tcp4Netif {
  LIST_ENTRY                 Link;
  Tcp4Service               *Service;
  UINT32                     Users;
  EFI_HANDLE                 Ip4Handle;
  EFI_IP4_PROTOCOL          *Ip4;
  EFI_IPv4_ADDRESS           Station;
  EFI_IPv4_ADDRESS           Mask;
  struct netif               Netif;
  BOOLEAN                    Added;      // netif_add done
  EFI_IP4_COMPLETION_TOKEN   RxToken;
  BOOLEAN                    RxPosted;
  BOOLEAN                    Closing;
  LIST_ENTRY                 Routes;
  LIST_ENTRY                 Sends;      // transmits Dovrik has not completed
  LIST_ENTRY                 FreeSends;  // done, kept with their events for the next ones
};

// One datagram on its way through Dovrik: the segment without lwIP's header. Records (and
// their events) are used again, never closed from their own notification: some firmware
// touches an event after its notification returns.
struct Tcp4Send {
  LIST_ENTRY                Link;
  EFI_IP4_COMPLETION_TOKEN  Token;
  EFI_IP4_TRANSMIT_DATA     TxData;
  EFI_IP4_OVERRIDE_DATA     Override;
  Tcp4Netif                *Owner;
  UINT32                    Capacity;
  UINT8                     Data[1];
};

// A child's share of a route, released with the child's configuration.
struct Tcp4RouteUse {
  LIST_ENTRY  Link;
  Tcp4Route  *Route;
};

struct Tcp4Child {
  UINT32                     Signature;
  LIST_ENTRY                 Link;
  Tcp4Service               *Service;
  EFI_HANDLE                 Handle;
  EFI_TCP4_PROTOCOL          Protocol;
  EFI_DEVICE_PATH_PROTOCOL  *Path;
  TcpConnection             *Connection;
  Tcp4Netif                 *Netif;
  EFI_TCP4_CONFIG_DATA       Config;
  EFI_TCP4_OPTION            Option;
  LIST_ENTRY                 RouteUses;
  BOOLEAN                    Destroying;
};

}  // namespace

struct Tcp4Service {
  UINT32                        Signature;
  EFI_SERVICE_BINDING_PROTOCOL  Binding;
  EFI_HANDLE                    Image;
  EFI_HANDLE                    Controller;
  LIST_ENTRY                    Children;
  LIST_ENTRY                    Netifs;
  BOOLEAN                       StackHeld;
};

namespace {

Tcp4Child *
ChildFrom (EFI_TCP4_PROTOCOL *This)
{
  Tcp4Child *Child = BASE_CR (This, Tcp4Child, Protocol);
  ASSERT (Child->Signature == kChildSignature);
  return Child;
}

// The connection of a child, NULL once its service has gone while the child was still open.
TcpConnection *
ConnectionOf (EFI_TCP4_PROTOCOL *This)
{
  return ChildFrom (This)->Connection;
}

BOOLEAN
IsZero (const EFI_IPv4_ADDRESS &Address)
{
  return (Address.Addr[0] | Address.Addr[1] | Address.Addr[2] | Address.Addr[3]) == 0;
}

BOOLEAN
SameAddress (const EFI_IPv4_ADDRESS &First, const EFI_IPv4_ADDRESS &Second)
{
  return CompareMem (&First, &Second, sizeof (First)) == 0;
}

UINT32
HostOrder (const EFI_IPv4_ADDRESS &Address)
{
  return ((UINT32)Address.Addr[0] << 24) | ((UINT32)Address.Addr[1] << 16) | ((UINT32)Address.Addr[2] << 8) | Address.Addr[3];
}

VOID
ToLwip (const EFI_IPv4_ADDRESS &Address, ip_addr_t *Out)
{
  IP_ADDR4 (Out, Address.Addr[0], Address.Addr[1], Address.Addr[2], Address.Addr[3]);
}

VOID
FromLwip (const ip_addr_t &Address, EFI_IPv4_ADDRESS *Out)
{
  UINT32 Value = ip4_addr_get_u32 (ip_2_ip4 (&Address));   // network order in memory
  CopyMem (Out->Addr, &Value, 4);
}

// A station address a host may have: not 0, not broadcast or multicast, not the subnet's own
// or broadcast address, with a contiguous mask.
BOOLEAN
ValidStation (const EFI_IPv4_ADDRESS &Station, const EFI_IPv4_ADDRESS &Mask)
{
  UINT32 Address = HostOrder (Station);
  UINT32 Bits    = HostOrder (Mask);
  if (Address == 0 || Address >= 0xE0000000u || (Bits != 0 && (~Bits & (~Bits + 1)) != 0)) {
    return FALSE;
  }
  if (Bits != 0 && Bits != 0xFFFFFFFFu && Bits != 0xFFFFFFFEu &&
      ((Address & ~Bits) == 0 || (Address & ~Bits) == ~Bits)) {
    return FALSE;
  }
  return TRUE;
}

// ---- The netif ---------------------------------------------------------------------------------

VOID EFIAPI OnIp4Received (EFI_EVENT Event, VOID *Context);

VOID
PostReceive (Tcp4Netif *Netif)
{
  if (Netif->RxPosted || Netif->Closing || Netif->Ip4 == nullptr) {
    return;
  }
  Netif->RxToken.Status = EFI_NOT_READY;
  Netif->RxToken.Packet.RxData = nullptr;
  if (!EFI_ERROR (Netif->Ip4->Receive (Netif->Ip4, &Netif->RxToken))) {
    Netif->RxPosted = TRUE;
  }
}

// A datagram for this station: a fresh header in front of its data, into lwIP.
VOID
TakeDatagram (Tcp4Netif *Netif)
{
  EFI_IP4_RECEIVE_DATA *RxData = Netif->RxToken.Packet.RxData;
  EFI_STATUS            Status = Netif->RxToken.Status;
  Netif->RxPosted = FALSE;
  struct pbuf *Packet = nullptr;
  if (Status == EFI_SUCCESS && RxData != nullptr) {
    if (RxData->Header != nullptr && RxData->Header->Protocol == kProtocolTcp && RxData->DataLength != 0 &&
        RxData->DataLength <= 0xFFFF - IP_HLEN) {
      Packet = pbuf_alloc (PBUF_RAW, (u16_t)(IP_HLEN + RxData->DataLength), PBUF_RAM);
    }
    if (Packet != nullptr) {
      UINT8 *Bytes = (UINT8 *)Packet->payload;
      ZeroMem (Bytes, IP_HLEN);
      Bytes[0] = 0x45;
      Bytes[1] = RxData->Header->TypeOfService;
      Bytes[2] = (UINT8)((IP_HLEN + RxData->DataLength) >> 8);
      Bytes[3] = (UINT8)(IP_HLEN + RxData->DataLength);
      Bytes[8] = RxData->Header->TimeToLive;
      Bytes[9] = kProtocolTcp;
      CopyMem (Bytes + 12, &RxData->Header->SourceAddress, 4);
      CopyMem (Bytes + 16, &RxData->Header->DestinationAddress, 4);
      u16_t Sum = inet_chksum (Bytes, IP_HLEN);
      CopyMem (Bytes + 10, &Sum, 2);
      UINT32 Offset = IP_HLEN;
      for (UINT32 Index = 0; Index < RxData->FragmentCount && Offset < Packet->tot_len; Index++) {
        const EFI_IP4_FRAGMENT_DATA &Fragment = RxData->FragmentTable[Index];
        UINT32 Take = MIN (Fragment.FragmentLength, (UINT32)Packet->tot_len - Offset);
        if (Take != 0 && Fragment.FragmentBuffer != nullptr) {
          CopyMem (Bytes + Offset, Fragment.FragmentBuffer, Take);
          Offset += Take;
        }
      }
      if (Offset != Packet->tot_len) {
        pbuf_free (Packet);   // fragments shorter than the length they claim
        Packet = nullptr;
      }
    }
  }
  if (RxData != nullptr && RxData->RecycleSignal != nullptr) {
    gBS->SignalEvent (RxData->RecycleSignal);
  }
  if (Status != EFI_ABORTED) {
    PostReceive (Netif);
  }
  if (Packet != nullptr && Netif->Added) {
    if (Netif->Netif.input (Packet, &Netif->Netif) != ERR_OK) {
      pbuf_free (Packet);
    }
  } else if (Packet != nullptr) {
    pbuf_free (Packet);
  }
}

// The receive token's event. A token that completes at once when posted again is taken here
// too: some firmware drops a signal that comes while the event's own notification runs.
VOID EFIAPI
OnIp4Received (EFI_EVENT Event, VOID *Context)
{
  Tcp4Netif *Netif = (Tcp4Netif *)Context;
  for (UINTN Round = 0; Round < 256 && Netif->RxPosted && Netif->RxToken.Status != EFI_NOT_READY; Round++) {
    TakeDatagram (Netif);
  }
}

VOID
FreeSend (Tcp4Send *Send)
{
  RemoveEntryList (&Send->Link);
  gBS->CloseEvent (Send->Token.Event);
  FreePool (Send);
}

VOID EFIAPI
OnIp4Sent (EFI_EVENT Event, VOID *Context)
{
  Tcp4Send *Send = (Tcp4Send *)Context;
  RemoveEntryList (&Send->Link);
  InsertTailList (&Send->Owner->FreeSends, &Send->Link);
}

// A record for Length bytes: a free one when it is large enough, else a new one.
Tcp4Send *
TakeSend (Tcp4Netif *Netif, UINT32 Length)
{
  if (!IsListEmpty (&Netif->FreeSends)) {
    Tcp4Send *Send = BASE_CR (GetFirstNode (&Netif->FreeSends), Tcp4Send, Link);
    if (Send->Capacity >= Length) {
      RemoveEntryList (&Send->Link);
      return Send;
    }
  }
  UINT32    Capacity = MAX (Length, (UINT32)Netif->Netif.mtu);
  Tcp4Send *Send     = (Tcp4Send *)AllocateZeroPool (sizeof (Tcp4Send) + Capacity);
  if (Send == nullptr) {
    return nullptr;
  }
  Send->Owner    = Netif;
  Send->Capacity = Capacity;
  if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnIp4Sent, Send, &Send->Token.Event))) {
    FreePool (Send);
    return nullptr;
  }
  return Send;
}

// lwIP's output: the segment after lwIP's header, through the IP4 child with the header's
// addresses, type of service and time to live.
err_t
OnLwipOutput (struct netif *LwipNetif, struct pbuf *Packet, const ip4_addr_t *NextHop)
{
  Tcp4Netif *Netif = (Tcp4Netif *)LwipNetif->state;
  UINT8      Header[IP_HLEN];
  if (Netif->Closing || Netif->Ip4 == nullptr || Packet->tot_len <= IP_HLEN ||
      pbuf_copy_partial (Packet, Header, IP_HLEN, 0) != IP_HLEN) {
    return ERR_IF;
  }
  UINT16 HeaderLength = (UINT16)((Header[0] & 0x0F) * 4);
  if (HeaderLength < IP_HLEN || HeaderLength >= Packet->tot_len) {
    return ERR_VAL;
  }
  UINT32    Length = Packet->tot_len - HeaderLength;
  Tcp4Send *Send   = TakeSend (Netif, Length);
  if (Send == nullptr) {
    return ERR_MEM;
  }
  pbuf_copy_partial (Packet, Send->Data, (u16_t)Length, HeaderLength);
  Send->Override.SourceAddress = Netif->Station;
  Send->Override.Protocol      = kProtocolTcp;
  Send->Override.TypeOfService = Header[1];
  Send->Override.TimeToLive    = Header[8];
  CopyMem (&Send->TxData.DestinationAddress, Header + 16, 4);
  Send->TxData.OverrideData                  = &Send->Override;
  Send->TxData.TotalDataLength               = Length;
  Send->TxData.FragmentCount                 = 1;
  Send->TxData.FragmentTable[0].FragmentLength = Length;
  Send->TxData.FragmentTable[0].FragmentBuffer = Send->Data;
  Send->Token.Packet.TxData                  = &Send->TxData;
  Send->Token.Status                         = EFI_NOT_READY;
  InsertTailList (&Netif->Sends, &Send->Link);
  EFI_STATUS Status = Netif->Ip4->Transmit (Netif->Ip4, &Send->Token);
  if (EFI_ERROR (Status)) {
    RemoveEntryList (&Send->Link);
    InsertTailList (&Netif->FreeSends, &Send->Link);
    return Status == EFI_OUT_OF_RESOURCES ? ERR_MEM : ERR_RTE;
  }
  return ERR_OK;
}

err_t
OnNetifInit (struct netif *LwipNetif)
{
  LwipNetif->name[0] = 't';
  LwipNetif->name[1] = '4';
  LwipNetif->output  = OnLwipOutput;
  LwipNetif->flags   = NETIF_FLAG_LINK_UP;
  return ERR_OK;
}

VOID
CloseNetif (Tcp4Netif *Netif)
{
  Netif->Closing = TRUE;
  if (Netif->Added) {
    netif_remove (&Netif->Netif);
    Netif->Added = FALSE;
  }
  if (Netif->Ip4 != nullptr) {
    Netif->Ip4->Cancel (Netif->Ip4, nullptr);
    while (!IsListEmpty (&Netif->Routes)) {
      Tcp4Route *Route = BASE_CR (GetFirstNode (&Netif->Routes), Tcp4Route, Link);
      RemoveEntryList (&Route->Link);
      FreePool (Route);
    }
    Netif->Ip4->Configure (Netif->Ip4, nullptr);
    gBS->CloseProtocol (Netif->Ip4Handle, &gEfiIp4ProtocolGuid, Netif->Service->Image, Netif->Service->Controller);
    Netif->Ip4 = nullptr;
  }
  if (Netif->Ip4Handle != nullptr) {
    NetLibDestroyChild (Netif->Service->Controller, Netif->Service->Image, &gEfiIp4ServiceBindingProtocolGuid,
                        Netif->Ip4Handle);
    Netif->Ip4Handle = nullptr;
  }
  // The IP4 child is gone, and with it every transmit it held.
  while (!IsListEmpty (&Netif->Sends)) {
    FreeSend (BASE_CR (GetFirstNode (&Netif->Sends), Tcp4Send, Link));
  }
  while (!IsListEmpty (&Netif->FreeSends)) {
    FreeSend (BASE_CR (GetFirstNode (&Netif->FreeSends), Tcp4Send, Link));
  }
  if (Netif->RxToken.Event != nullptr) {
    gBS->CloseEvent (Netif->RxToken.Event);
  }
  RemoveEntryList (&Netif->Link);
  FreePool (Netif);
}

VOID
ReleaseNetif (Tcp4Netif *Netif)
{
  if (Netif != nullptr && --Netif->Users == 0) {
    CloseNetif (Netif);
  }
}

// The netif of a station on the service: shared when it exists, else a new IP4 child
// configured for it (EFI_NO_MAPPING while the default address is not there yet).
EFI_STATUS
AcquireNetif (Tcp4Service *Service, const EFI_TCP4_ACCESS_POINT &Access, Tcp4Netif **Result)
{
  if (!Access.UseDefaultAddress) {
    for (LIST_ENTRY *Link = GetFirstNode (&Service->Netifs); !IsNull (&Service->Netifs, Link); Link = GetNextNode (&Service->Netifs, Link)) {
      Tcp4Netif *Netif = BASE_CR (Link, Tcp4Netif, Link);
      if (SameAddress (Netif->Station, Access.StationAddress) && SameAddress (Netif->Mask, Access.SubnetMask)) {
        Netif->Users++;
        *Result = Netif;
        return EFI_SUCCESS;
      }
    }
  }
  Tcp4Netif *Netif = (Tcp4Netif *)AllocateZeroPool (sizeof (Tcp4Netif));
  if (Netif == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Netif->Service = Service;
  Netif->Users   = 1;
  InitializeListHead (&Netif->Routes);
  InitializeListHead (&Netif->Sends);
  InitializeListHead (&Netif->FreeSends);
  InsertTailList (&Service->Netifs, &Netif->Link);
  EFI_STATUS Status = NetLibCreateChild (Service->Controller, Service->Image, &gEfiIp4ServiceBindingProtocolGuid,
                                         &Netif->Ip4Handle);
  if (!EFI_ERROR (Status)) {
    Status = gBS->OpenProtocol (Netif->Ip4Handle, &gEfiIp4ProtocolGuid, (VOID **)&Netif->Ip4, Service->Image,
                                Service->Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (EFI_ERROR (Status)) {
      Netif->Ip4 = nullptr;
    }
  }
  if (!EFI_ERROR (Status)) {
    Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnIp4Received, Netif, &Netif->RxToken.Event);
  }
  EFI_IP4_CONFIG_DATA Ip4Config = {};
  Ip4Config.DefaultProtocol   = kProtocolTcp;
  Ip4Config.UseDefaultAddress = Access.UseDefaultAddress;
  Ip4Config.StationAddress    = Access.StationAddress;
  Ip4Config.SubnetMask        = Access.SubnetMask;
  Ip4Config.TimeToLive        = TCP_TTL;
  if (!EFI_ERROR (Status)) {
    Status = Netif->Ip4->Configure (Netif->Ip4, &Ip4Config);
  }
  EFI_IP4_MODE_DATA Mode = {};
  if (!EFI_ERROR (Status)) {
    Status = Netif->Ip4->GetModeData (Netif->Ip4, &Mode, nullptr, nullptr);
  }
  if (EFI_ERROR (Status)) {
    CloseNetif (Netif);
    return Status;
  }
  Netif->Station = Mode.ConfigData.StationAddress;
  Netif->Mask    = Mode.ConfigData.SubnetMask;
  ip4_addr_t Address, Mask, Gateway;
  IP4_ADDR (&Address, Netif->Station.Addr[0], Netif->Station.Addr[1], Netif->Station.Addr[2], Netif->Station.Addr[3]);
  IP4_ADDR (&Mask, Netif->Mask.Addr[0], Netif->Mask.Addr[1], Netif->Mask.Addr[2], Netif->Mask.Addr[3]);
  ip4_addr_set_zero (&Gateway);
  if (netif_add (&Netif->Netif, &Address, &Mask, &Gateway, Netif, OnNetifInit, ip4_input) == nullptr) {
    CloseNetif (Netif);
    return EFI_OUT_OF_RESOURCES;
  }
  Netif->Added      = TRUE;
  Netif->Netif.mtu  = (u16_t)MIN (Mode.MaxPacketSize + IP_HLEN, 0xFFFFu);
  netif_set_up (&Netif->Netif);
  PostReceive (Netif);
  *Result = Netif;
  return EFI_SUCCESS;
}

// ---- Children ------------------------------------------------------------------------------------

// The child's path: the controller's + an IPv4 node of the configured or accepted endpoints.
EFI_STATUS
UpdatePath (Tcp4Child *Child)
{
  IPv4_DEVICE_PATH Node = {};
  Node.Header.Type    = MESSAGING_DEVICE_PATH;
  Node.Header.SubType = MSG_IPv4_DP;
  SetDevicePathNodeLength (&Node.Header, sizeof (Node));
  Node.Protocol = kProtocolTcp;
  if (Child->Connection != nullptr && TcpConnectionConfigured (Child->Connection)) {
    TcpEndpoint Endpoint;
    TcpConnectionEndpoint (Child->Connection, &Endpoint, nullptr);
    Node.LocalIpAddress  = Child->Netif != nullptr ? Child->Netif->Station : Child->Config.AccessPoint.StationAddress;
    Node.SubnetMask      = Child->Netif != nullptr ? Child->Netif->Mask : Child->Config.AccessPoint.SubnetMask;
    FromLwip (Endpoint.RemoteIp, &Node.RemoteIpAddress);
    Node.LocalPort       = Endpoint.LocalPort;
    Node.RemotePort      = Endpoint.RemotePort;
    Node.StaticIpAddress = !Child->Config.AccessPoint.UseDefaultAddress;
  }
  EFI_DEVICE_PATH_PROTOCOL *Parent = GetHandleDevicePath (Child->Service->Controller);
  EFI_DEVICE_PATH_PROTOCOL *Path   = AppendDevicePathNode (Parent, &Node.Header);
  if (Path == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status;
  if (Child->Path == nullptr) {
    Status = gBS->InstallProtocolInterface (&Child->Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, Path);
  } else {
    Status = gBS->ReinstallProtocolInterface (Child->Handle, &gEfiDevicePathProtocolGuid, Child->Path, Path);
  }
  if (EFI_ERROR (Status)) {
    FreePool (Path);
    return Status;
  }
  if (Child->Path != nullptr) {
    FreePool (Child->Path);
  }
  Child->Path = Path;
  return EFI_SUCCESS;
}

VOID
ReleaseRoutes (Tcp4Child *Child)
{
  while (!IsListEmpty (&Child->RouteUses)) {
    Tcp4RouteUse *Use = BASE_CR (GetFirstNode (&Child->RouteUses), Tcp4RouteUse, Link);
    RemoveEntryList (&Use->Link);
    Tcp4Route *Route = Use->Route;
    FreePool (Use);
    if (--Route->Users == 0) {
      if (Child->Netif != nullptr && Child->Netif->Ip4 != nullptr) {
        Child->Netif->Ip4->Routes (Child->Netif->Ip4, TRUE, &Route->Subnet, &Route->Mask, &Route->Gateway);
      }
      RemoveEntryList (&Route->Link);
      FreePool (Route);
    }
  }
}

VOID
Unconfigure (Tcp4Child *Child)
{
  if (Child->Connection != nullptr) {
    TcpConnectionReset (Child->Connection);
  }
  ReleaseRoutes (Child);
  ReleaseNetif (Child->Netif);
  Child->Netif = nullptr;
  ZeroMem (&Child->Config, sizeof (Child->Config));
}

extern const EFI_TCP4_PROTOCOL kTcp4Protocol;
extern const TcpFrontOps       kFrontOps;

// A child record with its connection (new, or one accepted) and handle with protocol and path.
EFI_STATUS
MakeChild (Tcp4Service *Service, TcpConnection *Connection, EFI_HANDLE *ChildHandle, Tcp4Child **Result)
{
  Tcp4Child *Child = (Tcp4Child *)AllocateZeroPool (sizeof (Tcp4Child));
  if (Child == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Child->Signature = kChildSignature;
  Child->Service   = Service;
  Child->Protocol  = kTcp4Protocol;
  Child->Handle    = *ChildHandle;
  InitializeListHead (&Child->RouteUses);
  EFI_STATUS Status = EFI_SUCCESS;
  if (Connection == nullptr) {
    Status = TcpConnectionCreate (&kFrontOps, Child, &Connection);
  } else {
    TcpConnectionSetFrontContext (Connection, Child);
  }
  if (EFI_ERROR (Status)) {
    FreePool (Child);
    return Status;
  }
  Child->Connection = Connection;
  Status = gBS->InstallProtocolInterface (&Child->Handle, &gEfiTcp4ProtocolGuid, EFI_NATIVE_INTERFACE, &Child->Protocol);
  if (!EFI_ERROR (Status)) {
    Status = UpdatePath (Child);
    if (EFI_ERROR (Status)) {
      gBS->UninstallProtocolInterface (Child->Handle, &gEfiTcp4ProtocolGuid, &Child->Protocol);
    }
  }
  if (!EFI_ERROR (Status)) {
    // The child hangs below the controller in the handle database.
    VOID *Unused = nullptr;
    Status = gBS->OpenProtocol (Service->Controller, &gEfiIp4ServiceBindingProtocolGuid, &Unused, Service->Image,
                                Child->Handle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    if (EFI_ERROR (Status)) {
      gBS->UninstallMultipleProtocolInterfaces (Child->Handle, &gEfiTcp4ProtocolGuid, &Child->Protocol,
                                                &gEfiDevicePathProtocolGuid, Child->Path, nullptr);
    }
  }
  if (EFI_ERROR (Status)) {
    TcpConnectionDestroy (Connection);
    if (Child->Path != nullptr) {
      FreePool (Child->Path);
    }
    FreePool (Child);
    return Status;
  }
  InsertTailList (&Service->Children, &Child->Link);
  *ChildHandle = Child->Handle;
  if (Result != nullptr) {
    *Result = Child;
  }
  return EFI_SUCCESS;
}

EFI_STATUS
DestroyChild (Tcp4Child *Child)
{
  if (Child->Destroying) {
    return EFI_SUCCESS;
  }
  Child->Destroying = TRUE;
  Tcp4Service *Service = Child->Service;
  gBS->CloseProtocol (Service->Controller, &gEfiIp4ServiceBindingProtocolGuid, Service->Image, Child->Handle);
  EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces (Child->Handle, &gEfiTcp4ProtocolGuid, &Child->Protocol,
                                                                &gEfiDevicePathProtocolGuid, Child->Path, nullptr);
  if (EFI_ERROR (Status)) {
    VOID *Unused = nullptr;
    gBS->OpenProtocol (Service->Controller, &gEfiIp4ServiceBindingProtocolGuid, &Unused, Service->Image, Child->Handle,
                       EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    Child->Destroying = FALSE;
    return Status;
  }
  RemoveEntryList (&Child->Link);
  Unconfigure (Child);
  TcpConnectionDestroy (Child->Connection);
  FreePool (Child->Path);
  Child->Signature = 0;
  FreePool (Child);
  return EFI_SUCCESS;
}

// A peer accepted on a listening child: a new child, configured like the listener.
EFI_STATUS
AcceptChild (VOID *FrontContext, TcpConnection *Accepted, EFI_HANDLE *ChildHandle)
{
  Tcp4Child *Listener = (Tcp4Child *)FrontContext;
  EFI_HANDLE Handle   = nullptr;
  Tcp4Child *Child    = nullptr;
  Listener->Netif->Users++;
  EFI_STATUS Status = MakeChild (Listener->Service, Accepted, &Handle, &Child);
  if (EFI_ERROR (Status)) {
    Listener->Netif->Users--;
    return Status;
  }
  Child->Netif  = Listener->Netif;
  Child->Config = Listener->Config;
  Child->Option = Listener->Option;
  if (Child->Config.ControlOption != nullptr) {
    Child->Config.ControlOption = &Child->Option;
  }
  TcpEndpoint Endpoint;
  TcpConnectionEndpoint (Accepted, &Endpoint, nullptr);
  FromLwip (Endpoint.RemoteIp, &Child->Config.AccessPoint.RemoteAddress);
  Child->Config.AccessPoint.RemotePort  = Endpoint.RemotePort;
  Child->Config.AccessPoint.StationPort = Endpoint.LocalPort;
  UpdatePath (Child);
  *ChildHandle = Handle;
  return EFI_SUCCESS;
}

const TcpFrontOps kFrontOps = { AcceptChild };

// ---- The protocol --------------------------------------------------------------------------------

EFI_STATUS EFIAPI
Tcp4GetModeData (EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_STATE *Tcp4State, EFI_TCP4_CONFIG_DATA *ConfigData,
                 EFI_IP4_MODE_DATA *Ip4ModeData, EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                 EFI_SIMPLE_NETWORK_MODE *SnpModeData)
{
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Tcp4Child *Child = ChildFrom (This);
  if (Child->Connection == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  TplGuard   Tpl;
  BOOLEAN    Configured = TcpConnectionConfigured (Child->Connection);
  if (Tcp4State != nullptr) {
    *Tcp4State = (EFI_TCP4_CONNECTION_STATE)TcpConnectionState (Child->Connection);
  }
  if (ConfigData != nullptr) {
    if (!Configured) {
      return EFI_NOT_STARTED;
    }
    EFI_TCP4_OPTION *Caller = ConfigData->ControlOption;
    TcpEndpoint      Endpoint;
    TcpOptions       Options;
    TcpConnectionEndpoint (Child->Connection, &Endpoint, &Options);
    ConfigData->TypeOfService = Child->Config.TypeOfService;
    ConfigData->TimeToLive    = Child->Config.TimeToLive;
    ConfigData->AccessPoint   = Child->Config.AccessPoint;
    ConfigData->AccessPoint.StationAddress = Child->Netif->Station;
    ConfigData->AccessPoint.SubnetMask     = Child->Netif->Mask;
    ConfigData->AccessPoint.StationPort    = Endpoint.LocalPort;
    ConfigData->ControlOption = Caller;
    if (Caller != nullptr) {
      *Caller = Child->Option;
    }
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Ip4ModeData != nullptr || MnpConfigData != nullptr || SnpModeData != nullptr) {
    if (Child->Netif != nullptr && Child->Netif->Ip4 != nullptr) {
      Status = Child->Netif->Ip4->GetModeData (Child->Netif->Ip4, Ip4ModeData, MnpConfigData, SnpModeData);
    } else {
      if (Ip4ModeData != nullptr) {
        ZeroMem (Ip4ModeData, sizeof (*Ip4ModeData));
      }
      if (MnpConfigData != nullptr || SnpModeData != nullptr) {
        Status = EFI_NOT_STARTED;
      }
    }
  }
  return Status;
}

EFI_STATUS EFIAPI
Tcp4Configure (EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONFIG_DATA *ConfigData)
{
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Tcp4Child *Child = ChildFrom (This);
  if (Child->Connection == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  TplGuard   Tpl;
  if (ConfigData == nullptr) {
    Unconfigure (Child);
    UpdatePath (Child);
    return EFI_SUCCESS;
  }
  const EFI_TCP4_ACCESS_POINT &Access = ConfigData->AccessPoint;
  if (!Access.UseDefaultAddress && !ValidStation (Access.StationAddress, Access.SubnetMask)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Access.ActiveFlag && (IsZero (Access.RemoteAddress) || Access.RemotePort == 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (!IsZero (Access.RemoteAddress) && HostOrder (Access.RemoteAddress) >= 0xE0000000u) {
    return EFI_INVALID_PARAMETER;
  }
  if (TcpConnectionConfigured (Child->Connection)) {
    return EFI_ACCESS_DENIED;
  }
  Tcp4Netif *Netif  = nullptr;
  EFI_STATUS Status = AcquireNetif (Child->Service, Access, &Netif);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_TCP4_OPTION Option = ConfigData->ControlOption != nullptr ? *ConfigData->ControlOption : TcpDefaultOption<EFI_TCP4_OPTION> ();
  TcpOptions      Options = TcpOptionsOf (Option);
  TcpEndpoint Endpoint = {};
  ToLwip (Netif->Station, &Endpoint.LocalIp);
  Endpoint.LocalPort  = Access.StationPort;
  ToLwip (Access.RemoteAddress, &Endpoint.RemoteIp);
  Endpoint.RemotePort = Access.RemotePort;
  Endpoint.Active     = Access.ActiveFlag;
  Endpoint.Netif      = &Netif->Netif;
  Endpoint.Tos        = ConfigData->TypeOfService;
  Endpoint.Ttl        = ConfigData->TimeToLive;
  Status = TcpConnectionConfigure (Child->Connection, &Endpoint, &Options);
  if (EFI_ERROR (Status)) {
    ReleaseNetif (Netif);
    return Status;
  }
  Child->Netif  = Netif;
  Child->Config = *ConfigData;
  Child->Option = Option;
  Child->Config.ControlOption = ConfigData->ControlOption != nullptr ? &Child->Option : nullptr;
  UpdatePath (Child);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Tcp4Routes (EFI_TCP4_PROTOCOL *This, BOOLEAN DeleteRoute, EFI_IPv4_ADDRESS *SubnetAddress, EFI_IPv4_ADDRESS *SubnetMask,
            EFI_IPv4_ADDRESS *GatewayAddress)
{
  if (This == nullptr || SubnetAddress == nullptr || SubnetMask == nullptr || GatewayAddress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Tcp4Child *Child = ChildFrom (This);
  if (Child->Connection == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  TplGuard   Tpl;
  Tcp4Netif *Netif = Child->Netif;
  if (!TcpConnectionConfigured (Child->Connection) || Netif == nullptr || Netif->Ip4 == nullptr) {
    return EFI_NOT_STARTED;
  }
  auto Same = [&] (const Tcp4Route *Route) {
    return SameAddress (Route->Subnet, *SubnetAddress) && SameAddress (Route->Mask, *SubnetMask) &&
           SameAddress (Route->Gateway, *GatewayAddress);
  };
  if (DeleteRoute) {
    for (LIST_ENTRY *Link = GetFirstNode (&Child->RouteUses); !IsNull (&Child->RouteUses, Link); Link = GetNextNode (&Child->RouteUses, Link)) {
      Tcp4RouteUse *Use = BASE_CR (Link, Tcp4RouteUse, Link);
      if (Same (Use->Route)) {
        RemoveEntryList (&Use->Link);
        Tcp4Route *Route = Use->Route;
        FreePool (Use);
        EFI_STATUS Status = EFI_SUCCESS;
        if (--Route->Users == 0) {
          Status = Netif->Ip4->Routes (Netif->Ip4, TRUE, &Route->Subnet, &Route->Mask, &Route->Gateway);
          RemoveEntryList (&Route->Link);
          FreePool (Route);
        }
        return Status;
      }
    }
    return EFI_NOT_FOUND;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&Child->RouteUses); !IsNull (&Child->RouteUses, Link); Link = GetNextNode (&Child->RouteUses, Link)) {
    if (Same (BASE_CR (Link, Tcp4RouteUse, Link)->Route)) {
      return EFI_ACCESS_DENIED;
    }
  }
  Tcp4RouteUse *Use = (Tcp4RouteUse *)AllocateZeroPool (sizeof (Tcp4RouteUse));
  if (Use == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Tcp4Route *Route = nullptr;
  for (LIST_ENTRY *Link = GetFirstNode (&Netif->Routes); !IsNull (&Netif->Routes, Link); Link = GetNextNode (&Netif->Routes, Link)) {
    if (Same (BASE_CR (Link, Tcp4Route, Link))) {
      Route = BASE_CR (Link, Tcp4Route, Link);
      break;
    }
  }
  if (Route == nullptr) {
    Route = (Tcp4Route *)AllocateZeroPool (sizeof (Tcp4Route));
    if (Route == nullptr) {
      FreePool (Use);
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS Status = Netif->Ip4->Routes (Netif->Ip4, FALSE, SubnetAddress, SubnetMask, GatewayAddress);
    if (EFI_ERROR (Status)) {
      FreePool (Route);
      FreePool (Use);
      return Status;
    }
    Route->Subnet  = *SubnetAddress;
    Route->Mask    = *SubnetMask;
    Route->Gateway = *GatewayAddress;
    InsertTailList (&Netif->Routes, &Route->Link);
  }
  Route->Users++;
  Use->Route = Route;
  InsertTailList (&Child->RouteUses, &Use->Link);
  return EFI_SUCCESS;
}

// Moves the IP4 child's traffic along (and with it the managed network's and the NIC's).
EFI_STATUS EFIAPI
Tcp4Poll (EFI_TCP4_PROTOCOL *This)
{
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Tcp4Child *Child = ChildFrom (This);
  Tcp4Netif *Netif = Child->Netif;
  if (Netif == nullptr || Netif->Ip4 == nullptr) {
    return EFI_NOT_STARTED;
  }
  {
    TplGuard Tpl;
    OnIp4Received (nullptr, Netif);
    PostReceive (Netif);
  }
  return Netif->Ip4->Poll (Netif->Ip4);
}

using Tcp4Calls = TcpFrontCalls<ConnectionOf>;

const EFI_TCP4_PROTOCOL kTcp4Protocol = {
  Tcp4GetModeData,     Tcp4Configure,     Tcp4Routes,      Tcp4Calls::Connect, Tcp4Calls::Accept,
  Tcp4Calls::Transmit, Tcp4Calls::Receive, Tcp4Calls::Close, Tcp4Calls::Cancel,  Tcp4Poll,
};

// ---- The service binding -------------------------------------------------------------------------

Tcp4Service *
ServiceFrom (EFI_SERVICE_BINDING_PROTOCOL *This)
{
  Tcp4Service *Service = BASE_CR (This, Tcp4Service, Binding);
  ASSERT (Service->Signature == kServiceSignature);
  return Service;
}

using Tcp4Binding = TcpFrontBinding<Tcp4Child, ServiceFrom, &Tcp4Service::Children, MakeChild, DestroyChild>;

}  // namespace

EFI_STATUS
Tcp4ServiceCreate (EFI_HANDLE Image, EFI_HANDLE Controller, Tcp4Service **Service, EFI_SERVICE_BINDING_PROTOCOL **Binding)
{
  if (Image == nullptr || Controller == nullptr || Service == nullptr || Binding == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Tcp4Service *New = (Tcp4Service *)AllocateZeroPool (sizeof (Tcp4Service));
  if (New == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = TcpStackAcquire ();
  if (EFI_ERROR (Status)) {
    FreePool (New);
    return Status;
  }
  New->Signature           = kServiceSignature;
  New->Image               = Image;
  New->Controller          = Controller;
  New->Binding.CreateChild  = Tcp4Binding::CreateChild;
  New->Binding.DestroyChild = Tcp4Binding::DestroyChild;
  New->StackHeld           = TRUE;
  InitializeListHead (&New->Children);
  InitializeListHead (&New->Netifs);
  *Service = New;
  *Binding = &New->Binding;
  return EFI_SUCCESS;
}

VOID
Tcp4ServiceDestroy (Tcp4Service *Service)
{
  if (Service == nullptr) {
    return;
  }
  {
    TplGuard Tpl;
    while (!IsListEmpty (&Service->Children)) {
      Tcp4Child *Child = BASE_CR (GetFirstNode (&Service->Children), Tcp4Child, Link);
      if (EFI_ERROR (DestroyChild (Child))) {
        // Still open by someone: the child goes, its handle stays without a protocol we own.
        RemoveEntryList (&Child->Link);
        Unconfigure (Child);
        TcpConnectionDestroy (Child->Connection);
        Child->Connection = nullptr;
      }
    }
    while (!IsListEmpty (&Service->Netifs)) {
      CloseNetif (BASE_CR (GetFirstNode (&Service->Netifs), Tcp4Netif, Link));
    }
  }
  if (Service->StackHeld) {
    TcpStackRelease ();
  }
  Service->Signature = 0;
  FreePool (Service);
}

BOOLEAN
Tcp4ServiceOwnsChild (Tcp4Service *Service, EFI_HANDLE Child)
{
  if (Service == nullptr || Child == nullptr) {
    return FALSE;
  }
  TplGuard Tpl;
  return Tcp4Binding::Find (Service, Child) != nullptr;
}
