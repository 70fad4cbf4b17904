// UDP4 protocol and its service binding: one UDP endpoint over IPv4 per child, with
// asynchronous transmit and receive tokens.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/Ip4.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/SimpleNetwork.h>

inline EFI_GUID gEfiUdp4ServiceBindingProtocolGuid = { 0x83F01464, 0x99BD, 0x45E5, { 0xB3, 0x83, 0xAF, 0x63, 0x05, 0xD8, 0xE9, 0xE6 } };
inline EFI_GUID gEfiUdp4ProtocolGuid = { 0x3AD9DF29, 0x4501, 0x478D, { 0xB1, 0xF8, 0x7F, 0x7F, 0xE7, 0x0E, 0x50, 0xF3 } };

// One configured child, as published in the UDP4 variable of the service.
typedef struct {
  EFI_HANDLE        InstanceHandle;
  EFI_IPv4_ADDRESS  LocalAddress;
  UINT16            LocalPort;
  EFI_IPv4_ADDRESS  RemoteAddress;
  UINT16            RemotePort;
} EFI_UDP4_SERVICE_POINT;

typedef struct {
  EFI_HANDLE              DriverHandle;
  UINT32                  ServiceCount;
  EFI_UDP4_SERVICE_POINT  Services[1];   // ServiceCount entries
} EFI_UDP4_VARIABLE_DATA;

typedef struct {
  BOOLEAN           AcceptBroadcast;
  BOOLEAN           AcceptPromiscuous;
  BOOLEAN           AcceptAnyPort;
  BOOLEAN           AllowDuplicatePort;
  UINT8             TypeOfService;
  UINT8             TimeToLive;
  BOOLEAN           DoNotFragment;
  UINT32            ReceiveTimeout;    // microseconds; 0: never
  UINT32            TransmitTimeout;   // microseconds; 0: never
  BOOLEAN           UseDefaultAddress;
  EFI_IPv4_ADDRESS  StationAddress;
  EFI_IPv4_ADDRESS  SubnetMask;
  UINT16            StationPort;       // 0: a free port is chosen
  EFI_IPv4_ADDRESS  RemoteAddress;     // 0.0.0.0: any remote host
  UINT16            RemotePort;        // 0: any remote port
} EFI_UDP4_CONFIG_DATA;

typedef struct {
  EFI_IPv4_ADDRESS  SourceAddress;
  UINT16            SourcePort;
  EFI_IPv4_ADDRESS  DestinationAddress;
  UINT16            DestinationPort;
} EFI_UDP4_SESSION_DATA;

typedef struct {
  UINT32  FragmentLength;
  VOID   *FragmentBuffer;
} EFI_UDP4_FRAGMENT_DATA;

typedef struct {
  EFI_TIME                TimeStamp;
  EFI_EVENT               RecycleSignal;     // signalled by the receiver when done with the data
  EFI_UDP4_SESSION_DATA   UdpSession;
  UINT32                  DataLength;
  UINT32                  FragmentCount;
  EFI_UDP4_FRAGMENT_DATA  FragmentTable[1];   // FragmentCount entries
} EFI_UDP4_RECEIVE_DATA;

typedef struct {
  EFI_UDP4_SESSION_DATA  *UdpSessionData;   // NULL: the configured addresses and ports
  EFI_IPv4_ADDRESS       *GatewayAddress;   // NULL: the routing table decides
  UINT32                  DataLength;
  UINT32                  FragmentCount;
  EFI_UDP4_FRAGMENT_DATA  FragmentTable[1];   // FragmentCount entries
} EFI_UDP4_TRANSMIT_DATA;

typedef struct {
  EFI_EVENT   Event;
  EFI_STATUS  Status;
  union {
    EFI_UDP4_RECEIVE_DATA   *RxData;
    EFI_UDP4_TRANSMIT_DATA  *TxData;
  } Packet;
} EFI_UDP4_COMPLETION_TOKEN;

struct EFI_UDP4_PROTOCOL;
typedef EFI_UDP4_PROTOCOL *UDP4_THIS;

typedef EFI_STATUS (EFIAPI *EFI_UDP4_GET_MODE_DATA) (UDP4_THIS This, EFI_UDP4_CONFIG_DATA *Udp4ConfigData,
                                                     EFI_IP4_MODE_DATA *Ip4ModeData,
                                                     EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                                                     EFI_SIMPLE_NETWORK_MODE *SnpModeData);
// UdpConfigData NULL: the child is reset to unconfigured and its pending tokens are aborted.
typedef EFI_STATUS (EFIAPI *EFI_UDP4_CONFIGURE) (UDP4_THIS This, EFI_UDP4_CONFIG_DATA *UdpConfigData);
// MulticastAddress NULL with JoinFlag FALSE: leave every group.
typedef EFI_STATUS (EFIAPI *EFI_UDP4_GROUPS) (UDP4_THIS This, BOOLEAN JoinFlag, EFI_IPv4_ADDRESS *MulticastAddress);
typedef EFI_STATUS (EFIAPI *EFI_UDP4_ROUTES) (UDP4_THIS This, BOOLEAN DeleteRoute, EFI_IPv4_ADDRESS *SubnetAddress,
                                              EFI_IPv4_ADDRESS *SubnetMask, EFI_IPv4_ADDRESS *GatewayAddress);
typedef EFI_STATUS (EFIAPI *EFI_UDP4_TRANSMIT) (UDP4_THIS This, EFI_UDP4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_UDP4_RECEIVE) (UDP4_THIS This, EFI_UDP4_COMPLETION_TOKEN *Token);
// Token NULL: every pending token of the child.
typedef EFI_STATUS (EFIAPI *EFI_UDP4_CANCEL) (UDP4_THIS This, EFI_UDP4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_UDP4_POLL) (UDP4_THIS This);

struct EFI_UDP4_PROTOCOL {
  EFI_UDP4_GET_MODE_DATA  GetModeData;
  EFI_UDP4_CONFIGURE      Configure;
  EFI_UDP4_GROUPS         Groups;
  EFI_UDP4_ROUTES         Routes;
  EFI_UDP4_TRANSMIT       Transmit;
  EFI_UDP4_RECEIVE        Receive;
  EFI_UDP4_CANCEL         Cancel;
  EFI_UDP4_POLL           Poll;
};

static_assert (sizeof (EFI_UDP4_CONFIG_DATA) == 36 && sizeof (EFI_UDP4_SESSION_DATA) == 12);
