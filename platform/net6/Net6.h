// Net6, the platform's IPv6 driver: lwIP's IPv6 (neighbour discovery, MLD, a link-local address
// with duplicate address detection) on a managed-network child for EtherType 0x86DD of every
// managed-network service, with the IP6 service binding (raw ICMPv6 children), the IP6
// configuration protocol, DHCP6 information requests and DNS6 lookups over lwIP's UDP, and TCP6
// on the TCP engine (platform/transport4/TcpCore.h).
//
// One lwIP stack for the image; every lwIP call is made at TPL_CALLBACK.
#pragma once

#include "platform/lwip/LwipPort.h"

#include <Uefi.h>

#include <Protocol/Dhcp6.h>
#include <Protocol/Dns6.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/Ip6.h>
#include <Protocol/Ip6Config.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/Tcp6.h>
#include <network/lib/NetServiceChild.h>
#include <support/base/BaseLib.h>

#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/raw.h"
#include "lwip/udp.h"

#include "platform/net6/Dhcp6Message.h"
#include "platform/net6/Dns6Message.h"

constexpr UINT32
Net6Signature (const char (&Text)[5])
{
  return (UINT32)(UINT8)Text[0] | (UINT32)(UINT8)Text[1] << 8 | (UINT32)(UINT8)Text[2] << 16 |
         (UINT32)(UINT8)Text[3] << 24;
}

constexpr UINT16 NET6_ETHER_TYPE       = 0x86DD;
constexpr UINT32 NET6_ETHER_HEADER     = 14;
constexpr UINT32 NET6_MTU              = 1500;
constexpr UINT32 NET6_MAX_DNS_SERVERS  = 8;
// Datagrams kept for an IP6 child that has no receive token posted; more are dropped.
constexpr UINT32 NET6_RX_QUEUE_LIMIT   = 32;
// The frames and address checks' timer (TPL_CALLBACK), in 100 ns units.
constexpr UINT64 NET6_WORK_INTERVAL    = 1000000;   // 100 ms

struct NET6_SERVICE;

// One IP6 child: a raw pcb of its protocol once configured.
struct NET6_IP6_INSTANCE {
  static constexpr UINT32 SIGNATURE = Net6Signature ("N6Ip");
  UINT32               Signature;
  LIST_ENTRY           Link;          // in the service's Ip6Children
  NET6_SERVICE        *Service;
  EFI_HANDLE           Handle;
  EFI_IP6_PROTOCOL     Ip6;
  BOOLEAN              Configured;
  BOOLEAN              InDestroy;
  EFI_IP6_CONFIG_DATA  Config;
  struct raw_pcb      *Pcb;
  LIST_ENTRY           RxTokens;      // NET6_TOKEN_ENTRY waiting for a datagram
  LIST_ENTRY           Received;      // NET6_RX_PACKET waiting for a token
  UINT32               ReceivedCount;
};

// A received datagram handed to a child: the receive data, a copy of the IPv6 header and the
// payload after the extension headers, in one pool block freed by its recycle event.
struct NET6_RX_PACKET {
  LIST_ENTRY            Link;
  EFI_IP6_RECEIVE_DATA  RxData;
  EFI_IP6_HEADER        Header;
  UINT32                Length;
  UINT8                 Data[1];      // Length bytes
};

struct NET6_TOKEN_ENTRY {
  LIST_ENTRY                Link;
  EFI_IP6_COMPLETION_TOKEN *Token;
};

// One DHCP6 child: an information request at a time.
struct NET6_DHCP6_INSTANCE {
  static constexpr UINT32 SIGNATURE = Net6Signature ("N6Dh");
  UINT32                    Signature;
  LIST_ENTRY                Link;          // in the service's Dhcp6Children
  NET6_SERVICE             *Service;
  EFI_HANDLE                Handle;
  EFI_DHCP6_PROTOCOL        Dhcp6;
  BOOLEAN                   InDestroy;
  // The exchange in progress.
  BOOLEAN                   Running;
  EFI_STATUS                Result;        // EFI_NOT_READY while running
  struct udp_pcb           *Pcb;
  UINT32                    TransactionId;
  UINT8                    *Request;       // pool, RequestLength bytes
  UINTN                     RequestLength;
  UINT32                    Sent;          // transmissions so far
  UINT64                    StartedMs;
  UINT32                    TimeoutMs;     // the current retransmission time-out
  UINT32                    Irt, Mrc, Mrt, Mrd;   // milliseconds and a count
  BOOLEAN                   SentClientId;
  EFI_DHCP6_INFO_CALLBACK   ReplyCallback;
  VOID                     *CallbackContext;
  EFI_EVENT                 TimeoutEvent;
};

struct NET6_DNS_CACHE_ENTRY {
  CHAR16            Name[DNS_MAX_NAME + 1];
  UINT32            Count;
  EFI_IPv6_ADDRESS  Addresses[DNS_MAX_ADDRESSES];
  UINT64            ExpiresMs;
};
constexpr UINT32 NET6_DNS_CACHE_SIZE = 16;

// One DNS6 child: its configuration and the lookups it has running.
struct NET6_DNS6_INSTANCE {
  static constexpr UINT32 SIGNATURE = Net6Signature ("N6Dn");
  UINT32                Signature;
  LIST_ENTRY            Link;              // in the service's Dns6Children
  NET6_SERVICE         *Service;
  EFI_HANDLE            Handle;
  EFI_DNS6_PROTOCOL     Dns6;
  BOOLEAN               InDestroy;
  BOOLEAN               Configured;
  EFI_DNS6_CONFIG_DATA  Config;            // DnsServerList points to Servers
  EFI_IPv6_ADDRESS      Servers[NET6_MAX_DNS_SERVERS];
  LIST_ENTRY            Queries;           // NET6_DNS_QUERY
};

struct NET6_DNS_QUERY {
  LIST_ENTRY                 Link;         // in the instance's Queries
  NET6_DNS6_INSTANCE        *Instance;
  EFI_DNS6_COMPLETION_TOKEN *Token;
  struct udp_pcb            *Pcb;
  UINT16                     Id;
  UINT8                      Name[DNS_MAX_NAME];
  UINTN                      NameLength;
  CHAR16                     HostName[DNS_MAX_NAME + 1];
  UINT8                      Query[DNS_MAX_QUERY_SIZE];
  UINTN                      QueryLength;
  UINT32                     Server;       // index into the instance's servers
  UINT32                     TriesLeft;    // on this server
  UINT32                     IntervalMs;
};

// The stack on one managed-network service.
struct NET6_SERVICE {
  static constexpr UINT32 SIGNATURE = Net6Signature ("N6Sv");
  UINT32                                Signature;
  LIST_ENTRY                            Link;          // in gNet6Services
  EFI_HANDLE                            ImageHandle;
  EFI_HANDLE                            Controller;
  EFI_HANDLE                            MnpChild;
  EFI_MANAGED_NETWORK_PROTOCOL         *Mnp;
  EFI_SIMPLE_NETWORK_MODE               SnpMode;
  UINT32                                IfIndex;
  struct netif                          Netif;
  BOOLEAN                               NetifAdded;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN  RxToken;
  BOOLEAN                               Stopping;
  UINT8                                 Duid[DHCP6_DUID_LL_SIZE];

  EFI_SERVICE_BINDING_PROTOCOL          Ip6Binding;
  EFI_SERVICE_BINDING_PROTOCOL          Dhcp6Binding;
  EFI_SERVICE_BINDING_PROTOCOL          Dns6Binding;
  EFI_SERVICE_BINDING_PROTOCOL          Tcp6Binding;
  EFI_IP6_CONFIG_PROTOCOL               Ip6Config;
  LIST_ENTRY                            Ip6Children;
  LIST_ENTRY                            Dhcp6Children;
  LIST_ENTRY                            Dns6Children;
  LIST_ENTRY                            Tcp6Children;

  // The configuration.
  EFI_IP6_CONFIG_POLICY                 Policy;
  UINT32                                DadTransmits;
  EFI_IPv6_ADDRESS                      DnsServers[NET6_MAX_DNS_SERVERS];
  UINT32                                DnsServerCount;
  EFI_EVENT                             Notify[Ip6ConfigDataTypeMaximum][4];   // events per data type
  UINT8                                 ValidAddresses;   // bitmap of netif addresses last seen valid
  NET6_DNS_CACHE_ENTRY                  Cache[NET6_DNS_CACHE_SIZE];
};

extern LIST_ENTRY                  gNet6Services;
extern EFI_DRIVER_BINDING_PROTOCOL gNet6DriverBinding;

// ---- The stack (Net6Stack.cpp) --------------------------------------------------------------

EFI_STATUS Net6StackInitialize ();
// lwIP's clock in milliseconds, 64 bits wide.
UINT64     Net6NowMs ();
// Receives what the managed network has, runs lwIP's timers: what a Poll of any child does.
VOID       Net6ServicePoll (NET6_SERVICE *Service);
// Starts and stops the stack on a service (the netif, the managed network's receive).
EFI_STATUS Net6ServiceStart (NET6_SERVICE *Service);
VOID       Net6ServiceStop (NET6_SERVICE *Service);
// The netif's first valid link-local address (NULL while none is: still tentative, or a
// duplicate).
const ip6_addr_t *Net6LinkLocal (NET6_SERVICE *Service);
// Whether Address is a valid (preferred or deprecated) address of the netif.
BOOLEAN    Net6IsOwnAddress (NET6_SERVICE *Service, const EFI_IPv6_ADDRESS *Address);
VOID       Net6ToLwip (const EFI_IPv6_ADDRESS *Address, NET6_SERVICE *Service, ip_addr_t *Out);
VOID       Net6FromLwip (const ip6_addr_t *Address, EFI_IPv6_ADDRESS *Out);

// ---- IP6 (Net6Ip6.cpp) ----------------------------------------------------------------------

extern const EFI_SERVICE_BINDING_PROTOCOL gNet6Ip6BindingTemplate;
VOID       Net6Ip6DestroyAll (NET6_SERVICE *Service);
// The IPv6 mode data of the service for a child's configuration (NULL: unconfigured), with the
// address, group, route, neighbour, prefix and ICMP type lists in pool the caller frees.
EFI_STATUS Net6FillModeData (NET6_SERVICE *Service, const EFI_IP6_CONFIG_DATA *Config, EFI_IP6_MODE_DATA *Mode);

// ---- IP6 configuration (Net6Config.cpp) -----------------------------------------------------

extern const EFI_IP6_CONFIG_PROTOCOL gNet6ConfigTemplate;
// Signals the notify events of a data type (the addresses: the interface information).
VOID       Net6ConfigChanged (NET6_SERVICE *Service, EFI_IP6_CONFIG_DATA_TYPE Type);

// ---- DHCP6 and DNS6 (Net6Dhcp6.cpp, Net6Dns6.cpp) -------------------------------------------

extern const EFI_SERVICE_BINDING_PROTOCOL gNet6Dhcp6BindingTemplate;
extern const EFI_SERVICE_BINDING_PROTOCOL gNet6Dns6BindingTemplate;
VOID       Net6Dhcp6DestroyAll (NET6_SERVICE *Service);
VOID       Net6Dns6DestroyAll (NET6_SERVICE *Service);

// ---- TCP6 (Net6Tcp6.cpp) --------------------------------------------------------------------

extern const EFI_SERVICE_BINDING_PROTOCOL gNet6Tcp6BindingTemplate;
VOID       Net6Tcp6DestroyAll (NET6_SERVICE *Service);

// ---- Children (Net6Driver.cpp) --------------------------------------------------------------

// Installs Guid/Interface on a new child handle and opens the service's managed-network child
// BY_CHILD_CONTROLLER from it (so the driver model sees the relation).
EFI_STATUS Net6InstallChild (NET6_SERVICE *Service, EFI_GUID *Guid, VOID *Interface, EFI_HANDLE *Handle);
EFI_STATUS Net6UninstallChild (NET6_SERVICE *Service, EFI_GUID *Guid, VOID *Interface, EFI_HANDLE Handle);

// The part of a child kind (network/lib/NetServiceChild.h) every Net6 binding with a list of
// children shares: the service from its binding member, the child installed below the managed
// network child and kept on the service's list Children.
template <auto ProtocolMember, auto ProtocolTable, EFI_GUID *ProtocolGuid, auto Binding,
          LIST_ENTRY NET6_SERVICE::*Children>
struct NET6_CHILD_KIND : NET_CHILD_PROTOCOL<ProtocolMember, ProtocolTable, ProtocolGuid> {
  static NET6_SERVICE *ServiceOf (EFI_SERVICE_BINDING_PROTOCOL *This) { return RecordFromInterface<Binding> (This); }
  static EFI_HANDLE    ImageOf (NET6_SERVICE *Service) { return Service->ImageHandle; }

  template <typename INSTANCE>
  static EFI_STATUS
  Attach (INSTANCE *Instance, EFI_HANDLE *ChildHandle)
  {
    EFI_STATUS Status = Net6InstallChild (Instance->Service, ProtocolGuid, &(Instance->*ProtocolMember), ChildHandle);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Instance->Handle = *ChildHandle;
    EFI_TPL Old      = gBS->RaiseTPL (TPL_CALLBACK);
    InsertTailList (&(Instance->Service->*Children), &Instance->Link);
    gBS->RestoreTPL (Old);
    return EFI_SUCCESS;
  }

  template <typename INSTANCE>
  static EFI_STATUS
  Detach (INSTANCE *Instance, EFI_HANDLE ChildHandle)
  {
    return Net6UninstallChild (Instance->Service, ProtocolGuid, &(Instance->*ProtocolMember), ChildHandle);
  }
};
