// The platform's Transport4 driver: per controller that carries Dovrik's IP4 service binding one
// T4_SERVICE with UDP4, DHCP4 and DNS4 (and TCP4, Tcp4Service.h) service bindings. UDP rides on
// IP4 children of Dovrik (protocol 17): Dovrik does all routing, ARP and fragmentation.
#pragma once

#include <Uefi.h>

#include <Protocol/DevicePath.h>
#include <Protocol/Dhcp4.h>
#include <Protocol/Dns4.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/Ip4.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/Udp4.h>
#include <network/lib/NetLib.h>
#include <network/lib/NetServiceChild.h>
#include <support/base/BaseLib.h>

#include "platform/transport4/Dns4Message.h"
#include "platform/transport4/Tcp4Service.h"

constexpr UINT32
T4Signature (const char (&Text)[5])
{
  return (UINT32)(UINT8)Text[0] | (UINT32)(UINT8)Text[1] << 8 | (UINT32)(UINT8)Text[2] << 16 |
         (UINT32)(UINT8)Text[3] << 24;
}

constexpr UINT8  T4_UDP_PROTOCOL      = 17;
constexpr UINT32 T4_UDP_HEADER_SIZE   = 8;
constexpr UINT32 T4_UDP_MAX_PAYLOAD   = 65507;
constexpr UINT16 T4_EPHEMERAL_FIRST   = 49152;
constexpr UINT64 T4_TICK              = 1000000;   // 100 ms in 100 ns units
constexpr UINT32 T4_TICKS_PER_SECOND  = 10;
constexpr UINT32 T4_UDP_RX_QUEUE_LIMIT = 32;       // datagrams a UDP4 child holds without a token

// Host-order address helpers at the protocol boundary.
inline UINT32
T4FromEfi (const EFI_IPv4_ADDRESS &Address)
{
  return (UINT32)Address.Addr[0] << 24 | (UINT32)Address.Addr[1] << 16 | (UINT32)Address.Addr[2] << 8 |
         Address.Addr[3];
}

inline EFI_IPv4_ADDRESS
T4ToEfi (UINT32 Address)
{
  EFI_IPv4_ADDRESS Out;
  Out.Addr[0] = (UINT8)(Address >> 24);
  Out.Addr[1] = (UINT8)(Address >> 16);
  Out.Addr[2] = (UINT8)(Address >> 8);
  Out.Addr[3] = (UINT8)Address;
  return Out;
}

struct T4_SERVICE;

// ---- UDP endpoint over one Dovrik IP4 child --------------------------------------------------

struct UDP_IO;

struct UDP_IO_DATAGRAM {
  UINT32       Source;            // host order
  UINT32       Destination;
  UINT16       SourcePort;
  UINT16       DestinationPort;
  const UINT8 *Data;
  UINT32       Length;
};

typedef VOID (*UDP_IO_RECEIVE) (UDP_IO *Io, const UDP_IO_DATAGRAM *Datagram, VOID *Context);
typedef VOID (*UDP_IO_SENT) (EFI_STATUS Status, VOID *Context);

struct UDP_IO_CONFIG {
  BOOLEAN UseDefaultAddress;
  UINT32  Station;                 // host order, with Mask; 0/0 for the DHCP client
  UINT32  Mask;
  UINT16  LocalPort;               // 0: a free ephemeral port
  UINT32  RemoteAddress;           // 0: any
  UINT16  RemotePort;              // 0: any
  BOOLEAN AcceptBroadcast;
  BOOLEAN AcceptAnyPort;
  BOOLEAN AllowDuplicatePort;
  BOOLEAN AcceptPromiscuous;
  UINT8   TypeOfService;
  UINT8   TimeToLive;
  BOOLEAN DoNotFragment;
};

struct UDP_IO {
  static constexpr UINT32 SIGNATURE = T4Signature ("T4Ui");
  UINT32                   Signature;
  LIST_ENTRY               Link;          // in the service's Endpoints
  T4_SERVICE              *Service;
  EFI_HANDLE               IpChild;
  EFI_IP4_PROTOCOL        *Ip4;
  BOOLEAN                  Configured;
  UDP_IO_CONFIG            Config;        // LocalPort is the port taken
  UDP_IO_RECEIVE           Receive;
  VOID                    *Context;
  EFI_IP4_COMPLETION_TOKEN RxToken;
  BOOLEAN                  RxPosted;
  LIST_ENTRY               Pending;       // UDP_IO_TX not yet completed
};

EFI_STATUS UdpIoCreate (T4_SERVICE *Service, UDP_IO_RECEIVE Receive, VOID *Context, UDP_IO **Io);
// NULL: unconfigured, every pending send completed with EFI_ABORTED. A port in use by another
// endpoint (unless both allow duplicates) is EFI_ACCESS_DENIED; Dovrik's own refusals pass through
// (EFI_NO_MAPPING for the default address before it has one).
EFI_STATUS UdpIoConfigure (UDP_IO *Io, const UDP_IO_CONFIG *Config);
// Copies Data; Done (may be NULL) is called once with the transmit's result.
EFI_STATUS UdpIoSend (UDP_IO *Io, UINT32 Destination, UINT16 DestinationPort, UINT32 Gateway, UINT16 SourcePort,
                      const UINT8 *Data, UINT32 Length, UDP_IO_SENT Done, VOID *Context);
EFI_STATUS UdpIoPoll (UDP_IO *Io);
// The source address the endpoint sends from now (host order), 0 when it has none.
UINT32     UdpIoStation (UDP_IO *Io, UINT32 *Mask);
VOID       UdpIoDestroy (UDP_IO *Io);

// ---- Service children ------------------------------------------------------------------------

enum T4_BINDING_KIND : UINT32 { T4_BINDING_UDP4, T4_BINDING_DHCP4, T4_BINDING_DNS4, T4_BINDING_COUNT };

struct T4_BINDING {
  static constexpr UINT32 SIGNATURE = T4Signature ("T4Sb");
  UINT32                       Signature;
  T4_BINDING_KIND              Kind;
  EFI_SERVICE_BINDING_PROTOCOL Binding;
  T4_SERVICE                  *Service;
};

struct T4_DNS_CACHE_ENTRY {
  LIST_ENTRY Link;
  CHAR16     HostName[DNS4_MAX_TEXT_NAME + 1];
  UINT32     Address;        // host order
  UINT32     Remaining;      // seconds; static entries count down too
};
constexpr UINT32 T4_DNS_CACHE_LIMIT = 64;

struct DHCP4_INSTANCE;

struct T4_SERVICE {
  static constexpr UINT32 SIGNATURE = T4Signature ("T4Sv");
  UINT32                        Signature;
  EFI_HANDLE                    Controller;
  EFI_HANDLE                    Image;           // the driver binding handle
  EFI_SERVICE_BINDING_PROTOCOL *Ip4Binding;
  EFI_DEVICE_PATH_PROTOCOL     *DevicePath;      // the controller's, NULL when it has none
  UINT8                         HwType;
  UINT8                         HwLength;
  UINT8                         HwAddress[16];
  LIST_ENTRY                    Endpoints;       // UDP_IO
  T4_BINDING                    Bindings[T4_BINDING_COUNT];
  LIST_ENTRY                    Children[T4_BINDING_COUNT];
  Tcp4Service                  *Tcp;
  EFI_SERVICE_BINDING_PROTOCOL *TcpBinding;
  DHCP4_INSTANCE               *ActiveDhcp;      // the one configured DHCP client
  LIST_ENTRY                    DnsCache;
  UINT32                        DnsCacheCount;
  EFI_EVENT                     SecondTimer;     // the cache's clock
  UINT16                        NextPort;
};

T4_SERVICE *T4ServiceFromBinding (EFI_SERVICE_BINDING_PROTOCOL *Binding, T4_BINDING_KIND Kind);
// A random number from the platform's RNG when it has one, else mixed from the clocks.
UINT32      T4Random ();
// The child's protocol opened for the child handle the way the driver model tracks children;
// the NIC path with an IPv4 node appended, installed on the child (NULL node: nothing installed).
EFI_STATUS  T4OpenChildLink (T4_SERVICE *Service, EFI_HANDLE Child);
VOID        T4CloseChildLink (T4_SERVICE *Service, EFI_HANDLE Child);
// The common end of a CreateChild: Protocol under Guid on *ChildHandle, the child's link opened,
// the handle kept in *InstanceHandle and Link on the service's list of children of Kind. On
// failure the protocol is taken off again.
EFI_STATUS  T4AddChild (T4_SERVICE *Service, T4_BINDING_KIND Kind, EFI_GUID *Guid, VOID *Protocol,
                        EFI_HANDLE *ChildHandle, EFI_HANDLE *InstanceHandle, LIST_ENTRY *Link);

// A child's UDP endpoint and, with OnTick, its timer of T4_TICK (at TPL_CALLBACK, for Context);
// nothing is kept on failure. T4CloseChildIo gives both back (Timer may be NULL).
EFI_STATUS  T4OpenChildIo (T4_SERVICE *Service, UDP_IO_RECEIVE Receive, EFI_EVENT_NOTIFY OnTick, VOID *Context,
                           UDP_IO **Io, EFI_EVENT *Timer);
VOID        T4CloseChildIo (UDP_IO *Io, EFI_EVENT Timer);

// The part of a child kind (network/lib/NetServiceChild.h) the UDP4, DHCP4 and DNS4 bindings
// share: the service from its binding of Kind, the child on the service's list of Kind with its
// link to the IP4 service binding, and the UDP endpoint (Io) every such child has, given up last.
template <auto ProtocolMember, auto ProtocolTable, EFI_GUID *ProtocolGuid, T4_BINDING_KIND Kind>
struct T4_CHILD_KIND : NET_CHILD_PROTOCOL<ProtocolMember, ProtocolTable, ProtocolGuid> {
  static T4_SERVICE *ServiceOf (EFI_SERVICE_BINDING_PROTOCOL *This) { return T4ServiceFromBinding (This, Kind); }
  static EFI_HANDLE  ImageOf (T4_SERVICE *Service) { return Service->Image; }

  template <typename INSTANCE>
  static EFI_STATUS
  Attach (INSTANCE *Instance, EFI_HANDLE *ChildHandle)
  {
    return T4AddChild (Instance->Service, Kind, ProtocolGuid, &(Instance->*ProtocolMember), ChildHandle,
                       &Instance->Handle, &Instance->Link);
  }

  template <typename INSTANCE>
  static EFI_STATUS
  Detach (INSTANCE *Instance, EFI_HANDLE ChildHandle)
  {
    T4CloseChildLink (Instance->Service, ChildHandle);
    EFI_STATUS Status =
      gBS->UninstallMultipleProtocolInterfaces (ChildHandle, ProtocolGuid, &(Instance->*ProtocolMember), NULL);
    if (EFI_ERROR (Status)) {
      T4OpenChildLink (Instance->Service, ChildHandle);
    }
    return Status;
  }

  template <typename INSTANCE> static VOID Release (INSTANCE *Instance) { UdpIoDestroy (Instance->Io); }
};

// UDP4 children (Udp4Impl.cpp).
EFI_STATUS EFIAPI Udp4CreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI Udp4DestroyChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle);

// DHCP4 children (Dhcp4Impl.cpp).
EFI_STATUS EFIAPI Dhcp4CreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI Dhcp4DestroyChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle);

// DNS4 children and the cache (Dns4Impl.cpp).
EFI_STATUS EFIAPI Dns4CreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI Dns4DestroyChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle);
VOID              Dns4CacheTick (T4_SERVICE *Service);
VOID              Dns4CacheFlush (T4_SERVICE *Service);

// The driver (Transport4Driver.cpp).
extern EFI_DRIVER_BINDING_PROTOCOL gTransport4DriverBinding;
EFI_STATUS Transport4InstallDriver (EFI_HANDLE ImageHandle);
EFI_STATUS Transport4InstallNames (EFI_HANDLE DriverHandle);   // ComponentName.cpp
