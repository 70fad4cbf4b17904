// DHCPv6 protocol and its service binding: stateful address acquisition for one identity
// association of an interface, and stateless information requests, with a callback at every
// step of the exchange.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/ServiceBinding.h>

inline EFI_GUID gEfiDhcp6ServiceBindingProtocolGuid = { 0x9FB9A8A1, 0x2F4A, 0x43A6, { 0x88, 0x9C, 0xD0, 0xF7, 0xB6, 0xC4, 0x7A, 0xD5 } };
inline EFI_GUID gEfiDhcp6ProtocolGuid = { 0x87C8BAD7, 0x0595, 0x4053, { 0x82, 0x97, 0xDE, 0xDE, 0x39, 0x5F, 0x5D, 0x5B } };

// Identity association types (the option codes IA_NA and IA_TA).
constexpr UINT16 EFI_DHCP6_IA_TYPE_NA = 3;
constexpr UINT16 EFI_DHCP6_IA_TYPE_TA = 4;

#pragma pack(push, 1)
// OpCode and OpLen in network byte order.
typedef struct {
  UINT16  OpCode;
  UINT16  OpLen;
  UINT8   Data[1];   // OpLen bytes
} EFI_DHCP6_PACKET_OPTION;

// The fields of the first 32-bit word in host order: convert the word from network order before
// reading them (MessageType is the first byte on the wire).
typedef struct {
  UINT32  TransactionId : 24;
  UINT32  MessageType : 8;
} EFI_DHCP6_HEADER;

typedef struct {
  UINT32  Size;     // bytes allocated for Dhcp6
  UINT32  Length;   // bytes used in Dhcp6
  struct {
    EFI_DHCP6_HEADER  Header;
    UINT8             Option[1];
  } Dhcp6;
} EFI_DHCP6_PACKET;
#pragma pack(pop)
static_assert (sizeof (EFI_DHCP6_HEADER) == 4 && sizeof (EFI_DHCP6_PACKET_OPTION) == 5);

// A fixed 32-bit width, as the structure layouts need.
typedef enum : UINT32 {
  Dhcp6Init       = 0x0,
  Dhcp6Selecting  = 0x1,
  Dhcp6Requesting = 0x2,
  Dhcp6Declining  = 0x3,
  Dhcp6Confirming = 0x4,
  Dhcp6Releasing  = 0x5,
  Dhcp6Bound      = 0x6,
  Dhcp6Renewing   = 0x7,
  Dhcp6Rebinding  = 0x8
} EFI_DHCP6_STATE;

typedef enum : UINT32 {
  Dhcp6SendSolicit     = 0x0,
  Dhcp6RcvdAdvertise   = 0x1,
  Dhcp6SelectAdvertise = 0x2,
  Dhcp6SendRequest     = 0x3,
  Dhcp6RcvdReply       = 0x4,
  Dhcp6RcvdReconfigure = 0x5,
  Dhcp6SendDecline     = 0x6,
  Dhcp6SendConfirm     = 0x7,
  Dhcp6SendRelease     = 0x8,
  Dhcp6EnterRenewing   = 0x9,
  Dhcp6EnterRebinding  = 0xA
} EFI_DHCP6_EVENT;

typedef struct {
  EFI_IPv6_ADDRESS  IpAddress;
  UINT32            PreferredLifetime;   // seconds
  UINT32            ValidLifetime;       // seconds
} EFI_DHCP6_IA_ADDRESS;

typedef struct {
  UINT16  Type;   // EFI_DHCP6_IA_TYPE_NA or EFI_DHCP6_IA_TYPE_TA
  UINT32  IaId;
} EFI_DHCP6_IA_DESCRIPTOR;

typedef struct {
  EFI_DHCP6_IA_DESCRIPTOR  Descriptor;
  EFI_DHCP6_STATE          State;
  EFI_DHCP6_PACKET        *ReplyPacket;
  UINT32                   IaAddressCount;
  EFI_DHCP6_IA_ADDRESS     IaAddress[1];   // IaAddressCount entries
} EFI_DHCP6_IA;

typedef struct {
  UINT16  Length;
  UINT8   Duid[1];   // Length bytes
} EFI_DHCP6_DUID;

typedef struct {
  EFI_DHCP6_DUID  *ClientId;
  EFI_DHCP6_IA    *Ia;
} EFI_DHCP6_MODE_DATA;

// Retransmission parameters (RFC 8415 15): times in seconds, a count; a 0 maximum is no limit.
typedef struct {
  UINT32  Irt;   // initial retransmission time
  UINT32  Mrc;   // maximum retransmission count
  UINT32  Mrt;   // maximum retransmission time
  UINT32  Mrd;   // maximum retransmission duration
} EFI_DHCP6_RETRANSMISSION;

struct EFI_DHCP6_PROTOCOL;
typedef EFI_DHCP6_PROTOCOL *DHCP6_THIS;

// Called at every event of the exchange; *NewPacket set by the callback replaces the packet to
// be sent. EFI_SUCCESS continues, EFI_NOT_READY (on an advertisement) waits for more, EFI_ABORTED
// stops the exchange.
typedef EFI_STATUS (EFIAPI *EFI_DHCP6_CALLBACK) (DHCP6_THIS This, VOID *Context, EFI_DHCP6_STATE CurrentState,
                                                 EFI_DHCP6_EVENT Dhcp6Event, EFI_DHCP6_PACKET *Packet,
                                                 EFI_DHCP6_PACKET **NewPacket);

typedef struct {
  EFI_DHCP6_CALLBACK         Dhcp6Callback;
  VOID                      *CallbackContext;
  UINT32                     OptionCount;
  EFI_DHCP6_PACKET_OPTION  **OptionList;              // appended to every message sent
  EFI_DHCP6_IA_DESCRIPTOR    IaDescriptor;
  EFI_EVENT                  IaInfoEvent;             // NULL: Start blocks until bound or failed
  BOOLEAN                    ReconfigureAccept;
  BOOLEAN                    RapidCommit;
  EFI_DHCP6_RETRANSMISSION  *SolicitRetransmission;
} EFI_DHCP6_CONFIG_DATA;

// Called for each reply to an information request; EFI_SUCCESS ends the exchange, EFI_NOT_READY
// waits for another reply.
typedef EFI_STATUS (EFIAPI *EFI_DHCP6_INFO_CALLBACK) (DHCP6_THIS This, VOID *Context, EFI_DHCP6_PACKET *Packet);

typedef EFI_STATUS (EFIAPI *EFI_DHCP6_GET_MODE_DATA) (DHCP6_THIS This, EFI_DHCP6_MODE_DATA *Dhcp6ModeData,
                                                      EFI_DHCP6_CONFIG_DATA *Dhcp6ConfigData);
// Dhcp6CfgData NULL: the child is reset to unconfigured.
typedef EFI_STATUS (EFIAPI *EFI_DHCP6_CONFIGURE) (DHCP6_THIS This, EFI_DHCP6_CONFIG_DATA *Dhcp6CfgData);
typedef EFI_STATUS (EFIAPI *EFI_DHCP6_START) (DHCP6_THIS This);
// TimeoutEvent NULL: blocks until the exchange ends.
typedef EFI_STATUS (EFIAPI *EFI_DHCP6_INFO_REQUEST) (DHCP6_THIS This, BOOLEAN SendClientId,
                                                     EFI_DHCP6_PACKET_OPTION *OptionRequest, UINT32 OptionCount,
                                                     EFI_DHCP6_PACKET_OPTION *OptionList[],
                                                     EFI_DHCP6_RETRANSMISSION *Retransmission,
                                                     EFI_EVENT TimeoutEvent, EFI_DHCP6_INFO_CALLBACK ReplyCallback,
                                                     VOID *CallbackContext);
typedef EFI_STATUS (EFIAPI *EFI_DHCP6_RENEW_REBIND) (DHCP6_THIS This, BOOLEAN RebindRequest);
typedef EFI_STATUS (EFIAPI *EFI_DHCP6_DECLINE) (DHCP6_THIS This, UINT32 AddressCount, EFI_IPv6_ADDRESS *Addresses);
typedef EFI_STATUS (EFIAPI *EFI_DHCP6_RELEASE) (DHCP6_THIS This, UINT32 AddressCount, EFI_IPv6_ADDRESS *Addresses);
typedef EFI_STATUS (EFIAPI *EFI_DHCP6_STOP) (DHCP6_THIS This);
// *OptionCount in: the list's room; out: the options found (EFI_BUFFER_TOO_SMALL when more than
// the room). The list's entries point into Packet.
typedef EFI_STATUS (EFIAPI *EFI_DHCP6_PARSE) (DHCP6_THIS This, EFI_DHCP6_PACKET *Packet, UINT32 *OptionCount,
                                              EFI_DHCP6_PACKET_OPTION *PacketOptionList[]);

struct EFI_DHCP6_PROTOCOL {
  EFI_DHCP6_GET_MODE_DATA  GetModeData;
  EFI_DHCP6_CONFIGURE      Configure;
  EFI_DHCP6_START          Start;
  EFI_DHCP6_INFO_REQUEST   InfoRequest;
  EFI_DHCP6_RENEW_REBIND   RenewRebind;
  EFI_DHCP6_DECLINE        Decline;
  EFI_DHCP6_RELEASE        Release;
  EFI_DHCP6_STOP           Stop;
  EFI_DHCP6_PARSE          Parse;
};

static_assert (sizeof (EFI_DHCP6_IA_ADDRESS) == 24 && sizeof (EFI_DHCP6_IA_DESCRIPTOR) == 8 &&
               sizeof (EFI_DHCP6_CONFIG_DATA) == 64);
