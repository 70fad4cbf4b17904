// DHCPv6 messages of the information-request exchange (RFC 8415): the request built into a
// buffer, the options of a reply walked within the datagram's bounds, the reply checked against
// the request it answers.
#pragma once

#include <Uefi.h>

constexpr UINT16 DHCP6_CLIENT_PORT = 546;
constexpr UINT16 DHCP6_SERVER_PORT = 547;

constexpr UINT8 DHCP6_MSG_REPLY        = 7;
constexpr UINT8 DHCP6_MSG_INFO_REQUEST = 11;

constexpr UINT16 DHCP6_OPT_CLIENT_ID    = 1;
constexpr UINT16 DHCP6_OPT_SERVER_ID    = 2;
constexpr UINT16 DHCP6_OPT_ORO          = 6;
constexpr UINT16 DHCP6_OPT_ELAPSED_TIME = 8;
constexpr UINT16 DHCP6_OPT_STATUS_CODE  = 13;
constexpr UINT16 DHCP6_OPT_DNS_SERVERS  = 23;

constexpr UINT32 DHCP6_HEADER_SIZE        = 4;     // message type, 24-bit transaction id
constexpr UINT32 DHCP6_OPTION_HEADER_SIZE = 4;     // code, length
constexpr UINT32 DHCP6_DUID_LL_SIZE       = 10;    // type 3, hardware type 1, a 6-byte MAC
constexpr UINT32 DHCP6_MAX_DUID_SIZE      = 130;   // RFC 8415: at most 128 bytes after the type

// One option of a message: its code and length in host order and where its bytes lie (within
// the message the walk was given).
struct Dhcp6OptionView {
  UINT16       Code;
  UINT16       Length;
  const UINT8 *Header;   // the code field
  const UINT8 *Data;
};

// An option to put into a request, code and length in host order.
struct Dhcp6OptionInput {
  UINT16       Code;
  UINT16       Length;
  const UINT8 *Data;
};

// The DUID-LL of a MAC address (Duid holds DHCP6_DUID_LL_SIZE bytes).
VOID Dhcp6MakeDuidLl (const UINT8 Mac[6], UINT8 *Duid);

// The next option at *Offset of Options[0, Size): EFI_SUCCESS and *Offset past it,
// EFI_NOT_FOUND at the end, EFI_PROTOCOL_ERROR when an option runs past the end.
EFI_STATUS Dhcp6NextOption (const UINT8 *Options, UINTN Size, UINTN *Offset, Dhcp6OptionView *Option);

// Counts the options of Options[0, Size) and checks that each lies inside it; with a table, its
// first *Count entries get the option headers in order. EFI_BUFFER_TOO_SMALL when the table is
// missing or shorter (*Count then says how many there are); EFI_PROTOCOL_ERROR for a cut option.
EFI_STATUS Dhcp6ListOptions (const UINT8 *Options, UINTN Size, UINT32 *Count, const UINT8 **Table);

// The first option with Code in Options[0, Size) (none: EFI_NOT_FOUND; a cut one before it:
// EFI_PROTOCOL_ERROR).
EFI_STATUS Dhcp6FindOption (const UINT8 *Options, UINTN Size, UINT16 Code, Dhcp6OptionView *Option);

// Builds an information request: the header, the client id when Duid is given, the elapsed
// time, then the caller's options in order (an option request among them). *Length gets the
// size; EFI_BUFFER_TOO_SMALL when it does not fit in Capacity; EFI_INVALID_PARAMETER when the
// caller's options carry a client id or elapsed time of their own.
EFI_STATUS Dhcp6BuildInfoRequest (UINT32 TransactionId, const UINT8 *Duid, UINTN DuidLength, UINT16 ElapsedCs,
                                  const Dhcp6OptionInput *Options, UINT32 OptionCount, UINT8 *Buffer,
                                  UINTN Capacity, UINTN *Length);

// Whether Message[0, Size) is a reply to our request TransactionId: type 7, the same id, every
// option within bounds, a server id of 1 to 130 bytes, and, when we sent Duid, a client id equal
// to it (RFC 8415 18.2.10). EFI_SUCCESS or EFI_PROTOCOL_ERROR. *StatusCode (when given) gets the
// message's status code option (0, success, when it has none).
EFI_STATUS Dhcp6CheckReply (const UINT8 *Message, UINTN Size, UINT32 TransactionId, const UINT8 *Duid,
                            UINTN DuidLength, UINT16 *StatusCode);
