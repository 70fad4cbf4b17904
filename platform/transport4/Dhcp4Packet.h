// DHCP messages (RFC 2131) and their options (RFC 2132): the option walk over a received packet
// (options field, then the file and sname fields when option 52 says so), the builder of the
// packets the client sends, and the checks a reply must pass. No state: the fuzz target and the
// unit tests drive these directly.
#pragma once

#include <Uefi.h>

#include <Protocol/Dhcp4.h>

constexpr UINT16 DHCP4_SERVER_PORT = 67;
constexpr UINT16 DHCP4_CLIENT_PORT = 68;
constexpr UINT32 DHCP4_MAGIC       = 0x63825363;   // network order on the wire
constexpr UINT32 DHCP4_FIXED_SIZE  = sizeof (EFI_DHCP4_HEADER) + 4;   // header and magic
// A BOOTP server may refuse shorter messages: the client pads what it sends to this.
constexpr UINT32 DHCP4_MIN_SEND_SIZE = 300;
// The largest reply taken (RFC 2131's 576 minimum, with room for big option sets); the size of
// option 57 the client sends.
constexpr UINT32 DHCP4_MAX_PACKET = 1472;

enum : UINT8 {
  DHCP4_BOOTREQUEST = 1,
  DHCP4_BOOTREPLY   = 2,
};

enum : UINT8 {
  DHCP4_TAG_PAD             = 0,
  DHCP4_TAG_NETMASK         = 1,
  DHCP4_TAG_ROUTER          = 3,
  DHCP4_TAG_DNS             = 6,
  DHCP4_TAG_HOSTNAME        = 12,
  DHCP4_TAG_ROOT_PATH       = 17,
  DHCP4_TAG_REQUESTED_IP    = 50,
  DHCP4_TAG_LEASE           = 51,
  DHCP4_TAG_OVERLOAD        = 52,
  DHCP4_TAG_MESSAGE_TYPE    = 53,
  DHCP4_TAG_SERVER_ID       = 54,
  DHCP4_TAG_PARAMETER_LIST  = 55,
  DHCP4_TAG_MESSAGE         = 56,
  DHCP4_TAG_MAX_MESSAGE     = 57,
  DHCP4_TAG_T1              = 58,
  DHCP4_TAG_T2              = 59,
  DHCP4_TAG_CLIENT_ID       = 61,
  DHCP4_TAG_END             = 255,
};

enum : UINT8 {
  DHCP4_MSG_DISCOVER = 1,
  DHCP4_MSG_OFFER    = 2,
  DHCP4_MSG_REQUEST  = 3,
  DHCP4_MSG_DECLINE  = 4,
  DHCP4_MSG_ACK      = 5,
  DHCP4_MSG_NAK      = 6,
  DHCP4_MSG_RELEASE  = 7,
  DHCP4_MSG_INFORM   = 8,
};

// Walks every option of Packet in order (options field, then file, then sname as option 52
// asks; pads and the end marks left out). Stores up to Capacity pointers into the packet in List
// (NULL with Capacity 0) and the number found in *Count. EFI_INVALID_PARAMETER when the packet is
// not a well-formed DHCP message: Length beyond Size or below the fixed part, a wrong magic, or
// an option that runs past the end of its field.
EFI_STATUS Dhcp4WalkOptions (const EFI_DHCP4_PACKET *Packet, UINT32 *Count, EFI_DHCP4_PACKET_OPTION **List,
                             UINT32 Capacity);

// The first option Tag of a well-formed Packet, or NULL.
EFI_DHCP4_PACKET_OPTION *Dhcp4FindOption (const EFI_DHCP4_PACKET *Packet, UINT8 Tag);

// A 4-byte option as a host-order number; FALSE when absent or of another length.
BOOLEAN Dhcp4OptionUint32 (const EFI_DHCP4_PACKET *Packet, UINT8 Tag, UINT32 *Value);

// The message type (option 53 of length 1), 0 when missing or malformed.
UINT8 Dhcp4MessageType (const EFI_DHCP4_PACKET *Packet);

// What a client message carries besides its options (addresses in host order).
struct DHCP4_REQUEST_FIELDS {
  UINT8          MessageType;
  UINT32         Xid;
  UINT16         Seconds;
  UINT32         ClientAddress;    // ciaddr
  UINT32         RequestedIp;      // option 50 when non-zero
  UINT32         ServerId;         // option 54 when non-zero
  UINT8          HwType;
  UINT8          HwLength;         // at most 16
  const UINT8   *HwAddress;
};

// A new pool packet: the BOOTP header with the broadcast flag, the magic, option 53, 50 and 54
// as given, 57, then the caller's options (any of 53, 50, 54, 57 among them are left out: the
// client sets those), the end mark, padding to DHCP4_MIN_SEND_SIZE. A release or decline carries
// none of the caller's options. NULL when out of memory or the options do not fit.
EFI_DHCP4_PACKET *Dhcp4BuildMessage (const DHCP4_REQUEST_FIELDS *Fields, UINT32 OptionCount,
                                     EFI_DHCP4_PACKET_OPTION *const *Options);

// A new pool packet from Seed: its header, its options without those in DeleteList and those
// replaced by AppendList, then AppendList. EFI_INVALID_PARAMETER for a malformed seed.
EFI_STATUS Dhcp4RebuildPacket (const EFI_DHCP4_PACKET *Seed, UINT32 DeleteCount, const UINT8 *DeleteList,
                               UINT32 AppendCount, EFI_DHCP4_PACKET_OPTION *const *AppendList,
                               EFI_DHCP4_PACKET **NewPacket);

// A received datagram as a pool packet (Size = Length = the datagram's size), when it is a
// well-formed reply to this client: BOOTREPLY, Xid, the hardware address, a message type.
// NULL otherwise (or too long, or out of memory).
EFI_DHCP4_PACKET *Dhcp4AcceptReply (const UINT8 *Data, UINT32 Length, UINT32 Xid, const UINT8 *HwAddress,
                                    UINT8 HwLength);

// The whole packet (Size bytes of record) copied into new pool memory.
EFI_DHCP4_PACKET *Dhcp4CopyPacket (const EFI_DHCP4_PACKET *Packet);

// The options given are well formed (no NULL entry; length as stored).
BOOLEAN Dhcp4OptionsValid (UINT32 Count, EFI_DHCP4_PACKET_OPTION *const *Options);
