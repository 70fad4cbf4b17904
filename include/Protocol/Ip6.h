// IPv6 protocol and its service binding: one configurable IPv6 endpoint per child, with
// asynchronous transmit and receive tokens, and the neighbor cache and routes of the interface.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/SimpleNetwork.h>

inline EFI_GUID gEfiIp6ServiceBindingProtocolGuid = { 0xEC835DD3, 0xFE0F, 0x617B, { 0xA6, 0x21, 0xB3, 0x50, 0xC3, 0xE1, 0x33, 0x88 } };
inline EFI_GUID gEfiIp6ProtocolGuid = { 0x2C8759D5, 0x5C2D, 0x66EF, { 0x92, 0x5F, 0xB6, 0x6C, 0x10, 0x19, 0x57, 0xE2 } };

// ICMPv6 message types.
constexpr UINT8 ICMP_V6_DEST_UNREACHABLE    = 0x01;
constexpr UINT8 ICMP_V6_PACKET_TOO_BIG      = 0x02;
constexpr UINT8 ICMP_V6_TIME_EXCEEDED       = 0x03;
constexpr UINT8 ICMP_V6_PARAMETER_PROBLEM   = 0x04;
constexpr UINT8 ICMP_V6_ECHO_REQUEST        = 0x80;
constexpr UINT8 ICMP_V6_ECHO_REPLY          = 0x81;
constexpr UINT8 ICMP_V6_LISTENER_QUERY      = 0x82;
constexpr UINT8 ICMP_V6_LISTENER_REPORT     = 0x83;
constexpr UINT8 ICMP_V6_LISTENER_DONE       = 0x84;
constexpr UINT8 ICMP_V6_ROUTER_SOLICIT      = 0x85;
constexpr UINT8 ICMP_V6_ROUTER_ADVERTISE    = 0x86;
constexpr UINT8 ICMP_V6_NEIGHBOR_SOLICIT    = 0x87;
constexpr UINT8 ICMP_V6_NEIGHBOR_ADVERTISE  = 0x88;
constexpr UINT8 ICMP_V6_REDIRECT            = 0x89;
constexpr UINT8 ICMP_V6_LISTENER_REPORT_2   = 0x8F;

// Codes of ICMP_V6_DEST_UNREACHABLE.
constexpr UINT8 ICMP_V6_NO_ROUTE_TO_DEST    = 0x00;
constexpr UINT8 ICMP_V6_COMM_PROHIBITED     = 0x01;
constexpr UINT8 ICMP_V6_BEYOND_SCOPE        = 0x02;
constexpr UINT8 ICMP_V6_ADDR_UNREACHABLE    = 0x03;
constexpr UINT8 ICMP_V6_PORT_UNREACHABLE    = 0x04;
constexpr UINT8 ICMP_V6_SOURCE_ADDR_FAILED  = 0x05;
constexpr UINT8 ICMP_V6_ROUTE_REJECTED      = 0x06;
// Codes of ICMP_V6_TIME_EXCEEDED.
constexpr UINT8 ICMP_V6_TIMEOUT_HOP_LIMIT   = 0x00;
constexpr UINT8 ICMP_V6_TIMEOUT_REASSEMBLE  = 0x01;
// Codes of ICMP_V6_PARAMETER_PROBLEM.
constexpr UINT8 ICMP_V6_ERRONEOUS_HEADER    = 0x00;
constexpr UINT8 ICMP_V6_UNRECOGNIZE_NEXT_HDR = 0x01;
constexpr UINT8 ICMP_V6_UNRECOGNIZE_OPTION  = 0x02;

typedef struct {
  UINT8             DefaultProtocol;      // the next header of sent packets and the one accepted
  BOOLEAN           AcceptAnyProtocol;
  BOOLEAN           AcceptIcmpErrors;
  BOOLEAN           AcceptPromiscuous;
  EFI_IPv6_ADDRESS  DestinationAddress;   // unspecified: any; set per packet on transmit
  EFI_IPv6_ADDRESS  StationAddress;       // unspecified: chosen by source address selection
  UINT8             TrafficClass;
  UINT8             HopLimit;
  UINT32            FlowLabel;
  UINT32            ReceiveTimeout;       // microseconds
  UINT32            TransmitTimeout;      // microseconds
} EFI_IP6_CONFIG_DATA;

typedef struct {
  EFI_IPv6_ADDRESS  Address;
  UINT8             PrefixLength;
} EFI_IP6_ADDRESS_INFO;

typedef struct {
  EFI_IPv6_ADDRESS  Gateway;
  EFI_IPv6_ADDRESS  Destination;
  UINT8             PrefixLength;
} EFI_IP6_ROUTE_TABLE;

// A fixed 32-bit width, as the structure layout needs.
typedef enum : UINT32 {
  EfiNeighborInComplete,
  EfiNeighborReachable,
  EfiNeighborStale,
  EfiNeighborDelay,
  EfiNeighborProbe
} EFI_IP6_NEIGHBOR_STATE;

typedef struct {
  EFI_IPv6_ADDRESS        Neighbor;
  EFI_MAC_ADDRESS         LinkAddress;
  EFI_IP6_NEIGHBOR_STATE  State;
} EFI_IP6_NEIGHBOR_CACHE;

typedef struct {
  UINT8  Type;
  UINT8  Code;
} EFI_IP6_ICMP_TYPE;

typedef struct EFI_IP6_MODE_DATA {
  BOOLEAN                  IsStarted;
  UINT32                   MaxPacketSize;
  EFI_IP6_CONFIG_DATA      ConfigData;
  BOOLEAN                  IsConfigured;
  UINT32                   AddressCount;
  EFI_IP6_ADDRESS_INFO    *AddressList;
  UINT32                   GroupCount;
  EFI_IPv6_ADDRESS        *GroupTable;
  UINT32                   RouteCount;
  EFI_IP6_ROUTE_TABLE     *RouteTable;
  UINT32                   NeighborCount;
  EFI_IP6_NEIGHBOR_CACHE  *NeighborCache;
  UINT32                   PrefixCount;
  EFI_IP6_ADDRESS_INFO    *PrefixTable;
  UINT32                   IcmpTypeCount;
  EFI_IP6_ICMP_TYPE       *IcmpTypeList;
} EFI_IP6_MODE_DATA;

#pragma pack(push, 1)
// The wire header (RFC 8200 3), network byte order.
typedef struct EFI_IP6_HEADER {
  UINT8             TrafficClassH : 4;   // 0, low nibble
  UINT8             Version : 4;
  UINT8             FlowLabelH : 4;      // 1, low nibble
  UINT8             TrafficClassL : 4;
  UINT16            FlowLabelL;          // 2
  UINT16            PayloadLength;       // 4
  UINT8             NextHeader;          // 6
  UINT8             HopLimit;            // 7
  EFI_IPv6_ADDRESS  SourceAddress;       // 8
  EFI_IPv6_ADDRESS  DestinationAddress;  // 24
} EFI_IP6_HEADER;
#pragma pack(pop)
static_assert (sizeof (EFI_IP6_HEADER) == 40);

typedef struct {
  UINT32  FragmentLength;
  VOID   *FragmentBuffer;
} EFI_IP6_FRAGMENT_DATA;

typedef struct {
  EFI_TIME               TimeStamp;
  EFI_EVENT              RecycleSignal;
  UINT32                 HeaderLength;       // the header and its extension headers
  EFI_IP6_HEADER        *Header;
  UINT32                 DataLength;
  UINT32                 FragmentCount;
  EFI_IP6_FRAGMENT_DATA  FragmentTable[1];   // FragmentCount entries
} EFI_IP6_RECEIVE_DATA;

typedef struct {
  UINT8   Protocol;
  UINT8   HopLimit;
  UINT32  FlowLabel;
} EFI_IP6_OVERRIDE_DATA;

typedef struct {
  EFI_IPv6_ADDRESS        DestinationAddress;   // unspecified: the configured destination
  EFI_IP6_OVERRIDE_DATA  *OverrideData;
  UINT32                  ExtHdrsLength;
  VOID                   *ExtHdrs;
  UINT8                   NextHeader;           // the protocol after the extension headers
  UINT32                  DataLength;
  UINT32                  FragmentCount;
  EFI_IP6_FRAGMENT_DATA   FragmentTable[1];     // FragmentCount entries
} EFI_IP6_TRANSMIT_DATA;

typedef struct {
  EFI_EVENT   Event;
  EFI_STATUS  Status;
  union {
    EFI_IP6_RECEIVE_DATA   *RxData;
    EFI_IP6_TRANSMIT_DATA  *TxData;
  } Packet;
} EFI_IP6_COMPLETION_TOKEN;

struct EFI_IP6_PROTOCOL;
typedef EFI_IP6_PROTOCOL *IP6_THIS;

typedef EFI_STATUS (EFIAPI *EFI_IP6_GET_MODE_DATA) (IP6_THIS This, EFI_IP6_MODE_DATA *Ip6ModeData,
                                                    EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                                                    EFI_SIMPLE_NETWORK_MODE *SnpModeData);
// Ip6ConfigData NULL: the child is reset to unconfigured.
typedef EFI_STATUS (EFIAPI *EFI_IP6_CONFIGURE) (IP6_THIS This, EFI_IP6_CONFIG_DATA *Ip6ConfigData);
// GroupAddress NULL with JoinFlag FALSE: leave every group.
typedef EFI_STATUS (EFIAPI *EFI_IP6_GROUPS) (IP6_THIS This, BOOLEAN JoinFlag, EFI_IPv6_ADDRESS *GroupAddress);
typedef EFI_STATUS (EFIAPI *EFI_IP6_ROUTES) (IP6_THIS This, BOOLEAN DeleteRoute, EFI_IPv6_ADDRESS *Destination,
                                             UINT8 PrefixLength, EFI_IPv6_ADDRESS *GatewayAddress);
// Timeout in 100 ns units; 0 with a link address: a static entry. Override replaces an entry.
typedef EFI_STATUS (EFIAPI *EFI_IP6_NEIGHBORS) (IP6_THIS This, BOOLEAN DeleteFlag, EFI_IPv6_ADDRESS *TargetIp6Address,
                                                EFI_MAC_ADDRESS *TargetLinkAddress, UINT32 Timeout,
                                                BOOLEAN Override);
typedef EFI_STATUS (EFIAPI *EFI_IP6_TRANSMIT) (IP6_THIS This, EFI_IP6_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_IP6_RECEIVE) (IP6_THIS This, EFI_IP6_COMPLETION_TOKEN *Token);
// Token NULL: every pending token of the child.
typedef EFI_STATUS (EFIAPI *EFI_IP6_CANCEL) (IP6_THIS This, EFI_IP6_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_IP6_POLL) (IP6_THIS This);

struct EFI_IP6_PROTOCOL {
  EFI_IP6_GET_MODE_DATA  GetModeData;
  EFI_IP6_CONFIGURE      Configure;
  EFI_IP6_GROUPS         Groups;
  EFI_IP6_ROUTES         Routes;
  EFI_IP6_NEIGHBORS      Neighbors;
  EFI_IP6_TRANSMIT       Transmit;
  EFI_IP6_RECEIVE        Receive;
  EFI_IP6_CANCEL         Cancel;
  EFI_IP6_POLL           Poll;
};

static_assert (sizeof (EFI_IP6_CONFIG_DATA) == 52 && sizeof (EFI_IP6_ADDRESS_INFO) == 17 &&
               sizeof (EFI_IP6_ROUTE_TABLE) == 33 && sizeof (EFI_IP6_NEIGHBOR_CACHE) == 52);
