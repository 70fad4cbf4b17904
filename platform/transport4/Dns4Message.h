// DNS messages (RFC 1035) for A queries: the query, and the strict reading of a reply (its id,
// flags, the one question echoed, the answer records with compression pointers bounded). No
// state: the fuzz target and the unit tests drive these directly.
#pragma once

#include <Uefi.h>

constexpr UINT16 DNS4_SERVER_PORT   = 53;
constexpr UINT32 DNS4_HEADER_SIZE   = 12;
constexpr UINT32 DNS4_MAX_NAME      = 255;   // encoded, with the root label
constexpr UINT32 DNS4_MAX_TEXT_NAME = 253;   // dotted text without the final dot
constexpr UINT32 DNS4_MAX_MESSAGE   = 512;   // over UDP without EDNS
constexpr UINT32 DNS4_MAX_ADDRESSES = 16;    // kept from one answer

enum : UINT16 {
  DNS4_TYPE_A     = 1,
  DNS4_TYPE_CNAME = 5,
  DNS4_CLASS_IN   = 1,
};

// A dotted host name as wire labels. EFI_INVALID_PARAMETER for an empty name, an empty label,
// a label over 63 bytes, a name over 253 characters or a byte outside printable ASCII.
EFI_STATUS Dns4EncodeName (const CHAR8 *Name, UINT8 *Encoded, UINT32 *EncodedLength);

// A recursive A query for an encoded name: DNS4_HEADER_SIZE + name + 4 bytes in Message (room
// for DNS4_MAX_MESSAGE bytes), its length in *Length.
VOID Dns4BuildQuery (UINT16 Id, const UINT8 *Encoded, UINT32 EncodedLength, UINT8 *Message, UINT32 *Length);

struct DNS4_ANSWER {
  UINT32 Count;                           // addresses found
  UINT32 Addresses[DNS4_MAX_ADDRESSES];   // host order, in answer order
  UINT32 Ttl;                             // the smallest TTL of the records taken
};

// Reads a reply to the query (Id, Encoded). EFI_NOT_READY: not a reply to it (another id, not a
// response, another question): the caller keeps waiting. EFI_SUCCESS with at least one address;
// EFI_NOT_FOUND for a name error or an answer without addresses; EFI_PROTOCOL_ERROR for a
// malformed or truncated reply; EFI_DEVICE_ERROR for a server failure or refusal.
EFI_STATUS Dns4ReadReply (const UINT8 *Message, UINT32 Length, UINT16 Id, const UINT8 *Encoded,
                          UINT32 EncodedLength, DNS4_ANSWER *Answer);

// The name at Offset in Message with its compression pointers followed (each must point before
// the label that holds it, at most 32 of them), as wire labels with the root label (at most
// DNS4_MAX_NAME bytes, lower case) in Name; *Next is the offset after the name where it began.
// FALSE when malformed.
BOOLEAN Dns4ReadName (const UINT8 *Message, UINT32 Length, UINT32 Offset, UINT8 *Name, UINT32 *NameLength,
                      UINT32 *Next);
