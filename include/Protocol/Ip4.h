// IPv4 protocol (UEFI specification 28.3) and its service binding: one configurable IPv4
// endpoint per child, with asynchronous transmit and receive tokens.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/SimpleNetwork.h>

inline EFI_GUID gEfiIp4ServiceBindingProtocolGuid = { 0xC51711E7, 0xB4BF, 0x404A, { 0xBF, 0xB8, 0x0A, 0x04, 0x8E, 0xF1, 0xFF, 0xE4 } };
inline EFI_GUID gEfiIp4ProtocolGuid = { 0x41D94CD2, 0x35B6, 0x455A, { 0x82, 0x58, 0xD4, 0xE5, 0x13, 0x34, 0xAA, 0xDD } };

typedef struct {
  UINT8             DefaultProtocol;
  BOOLEAN           AcceptAnyProtocol;
  BOOLEAN           AcceptIcmpErrors;
  BOOLEAN           AcceptBroadcast;
  BOOLEAN           AcceptPromiscuous;
  BOOLEAN           UseDefaultAddress;
  EFI_IPv4_ADDRESS  StationAddress;
  EFI_IPv4_ADDRESS  SubnetMask;
  UINT8             TypeOfService;
  UINT8             TimeToLive;
  BOOLEAN           DoNotFragment;
  BOOLEAN           RawData;
  UINT32            ReceiveTimeout;    // microseconds
  UINT32            TransmitTimeout;   // microseconds
} EFI_IP4_CONFIG_DATA;

typedef struct {
  EFI_IPv4_ADDRESS  SubnetAddress;
  EFI_IPv4_ADDRESS  SubnetMask;
  EFI_IPv4_ADDRESS  GatewayAddress;
} EFI_IP4_ROUTE_TABLE;

typedef struct {
  UINT8  Type;
  UINT8  Code;
} EFI_IP4_ICMP_TYPE;

typedef struct EFI_IP4_MODE_DATA {   // named: TCP4 declares it ahead
  BOOLEAN               IsStarted;
  UINT32                MaxPacketSize;
  EFI_IP4_CONFIG_DATA   ConfigData;
  BOOLEAN               IsConfigured;
  UINT32                GroupCount;
  EFI_IPv4_ADDRESS     *GroupTable;
  UINT32                RouteCount;
  EFI_IP4_ROUTE_TABLE  *RouteTable;
  UINT32                IcmpTypeCount;
  EFI_IP4_ICMP_TYPE    *IcmpTypeList;
} EFI_IP4_MODE_DATA;

#pragma pack(push, 1)
// The wire header (RFC 791 3.1), network byte order.
typedef struct {
  UINT8             HeaderLength : 4;   // 0, low nibble
  UINT8             Version : 4;
  UINT8             TypeOfService;      // 1
  UINT16            TotalLength;        // 2
  UINT16            Identification;     // 4
  UINT16            Fragmentation;      // 6
  UINT8             TimeToLive;         // 8
  UINT8             Protocol;           // 9
  UINT16            Checksum;           // 10
  EFI_IPv4_ADDRESS  SourceAddress;      // 12
  EFI_IPv4_ADDRESS  DestinationAddress; // 16
} EFI_IP4_HEADER;
#pragma pack(pop)
static_assert (sizeof (EFI_IP4_HEADER) == 20);

typedef struct {
  UINT32  FragmentLength;
  VOID   *FragmentBuffer;
} EFI_IP4_FRAGMENT_DATA;

typedef struct {
  EFI_TIME               TimeStamp;
  EFI_EVENT              RecycleSignal;
  UINT32                 HeaderLength;
  EFI_IP4_HEADER        *Header;
  UINT32                 OptionsLength;
  VOID                  *Options;
  UINT32                 DataLength;
  UINT32                 FragmentCount;
  EFI_IP4_FRAGMENT_DATA  FragmentTable[1];   // FragmentCount entries
} EFI_IP4_RECEIVE_DATA;

typedef struct {
  EFI_IPv4_ADDRESS  SourceAddress;
  EFI_IPv4_ADDRESS  GatewayAddress;
  UINT8             Protocol;
  UINT8             TypeOfService;
  UINT8             TimeToLive;
  BOOLEAN           DoNotFragment;
} EFI_IP4_OVERRIDE_DATA;

typedef struct {
  EFI_IPv4_ADDRESS        DestinationAddress;
  EFI_IP4_OVERRIDE_DATA  *OverrideData;
  UINT32                  OptionsLength;
  VOID                   *OptionsBuffer;
  UINT32                  TotalDataLength;
  UINT32                  FragmentCount;
  EFI_IP4_FRAGMENT_DATA   FragmentTable[1];   // FragmentCount entries
} EFI_IP4_TRANSMIT_DATA;

typedef struct {
  EFI_EVENT   Event;
  EFI_STATUS  Status;
  union {
    EFI_IP4_RECEIVE_DATA   *RxData;
    EFI_IP4_TRANSMIT_DATA  *TxData;
  } Packet;
} EFI_IP4_COMPLETION_TOKEN;

struct EFI_IP4_PROTOCOL;
typedef EFI_IP4_PROTOCOL *IP4_THIS;

typedef EFI_STATUS (EFIAPI *EFI_IP4_GET_MODE_DATA) (IP4_THIS This, EFI_IP4_MODE_DATA *Ip4ModeData,
                                                    EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                                                    EFI_SIMPLE_NETWORK_MODE *SnpModeData);
// IpConfigData NULL: the child is reset to unconfigured.
typedef EFI_STATUS (EFIAPI *EFI_IP4_CONFIGURE) (IP4_THIS This, EFI_IP4_CONFIG_DATA *IpConfigData);
// GroupAddress NULL with JoinFlag FALSE: leave every group.
typedef EFI_STATUS (EFIAPI *EFI_IP4_GROUPS) (IP4_THIS This, BOOLEAN JoinFlag, EFI_IPv4_ADDRESS *GroupAddress);
typedef EFI_STATUS (EFIAPI *EFI_IP4_ROUTES) (IP4_THIS This, BOOLEAN DeleteRoute, EFI_IPv4_ADDRESS *SubnetAddress,
                                             EFI_IPv4_ADDRESS *SubnetMask, EFI_IPv4_ADDRESS *GatewayAddress);
typedef EFI_STATUS (EFIAPI *EFI_IP4_TRANSMIT) (IP4_THIS This, EFI_IP4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_IP4_RECEIVE) (IP4_THIS This, EFI_IP4_COMPLETION_TOKEN *Token);
// Token NULL: every pending token of the child.
typedef EFI_STATUS (EFIAPI *EFI_IP4_CANCEL) (IP4_THIS This, EFI_IP4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_IP4_POLL) (IP4_THIS This);

struct EFI_IP4_PROTOCOL {
  EFI_IP4_GET_MODE_DATA  GetModeData;
  EFI_IP4_CONFIGURE      Configure;
  EFI_IP4_GROUPS         Groups;
  EFI_IP4_ROUTES         Routes;
  EFI_IP4_TRANSMIT       Transmit;
  EFI_IP4_RECEIVE        Receive;
  EFI_IP4_CANCEL         Cancel;
  EFI_IP4_POLL           Poll;
};
