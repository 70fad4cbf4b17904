// DNS messages of an address lookup (RFC 1035, AAAA of RFC 3596): a host name encoded into a
// query, a reply walked within the datagram's bounds, with compression pointers that may only
// point backwards and names no longer than 255 bytes.
#pragma once

#include <Uefi.h>

constexpr UINT16 DNS_PORT           = 53;
constexpr UINT16 DNS_TYPE_A         = 1;
constexpr UINT16 DNS_TYPE_CNAME     = 5;
constexpr UINT16 DNS_TYPE_AAAA      = 28;
constexpr UINT16 DNS_CLASS_IN       = 1;
constexpr UINT32 DNS_HEADER_SIZE    = 12;
constexpr UINT32 DNS_MAX_NAME       = 255;   // encoded, with the length bytes and the root
constexpr UINT32 DNS_MAX_ADDRESSES  = 16;    // kept from one reply
constexpr UINT32 DNS_MAX_QUERY_SIZE = DNS_HEADER_SIZE + DNS_MAX_NAME + 4;

// The addresses of a reply, in the order of the answer section.
struct Dns6Answer {
  UINT32           Count;
  UINT32           Ttl;   // the smallest TTL of the records taken (seconds)
  EFI_IPv6_ADDRESS Addresses[DNS_MAX_ADDRESSES];
};

// Encodes an ASCII host name ("a.b.c", one final dot allowed) as labels: each of 1 to 63
// letters, digits, '-' or '_', the whole at most DNS_MAX_NAME bytes. Name gets the encoding and
// *Length its size; EFI_INVALID_PARAMETER for anything else.
EFI_STATUS Dns6EncodeName (const CHAR8 *HostName, UINT8 Name[DNS_MAX_NAME], UINTN *Length);

// A recursive query for one name and type into Buffer (DNS_MAX_QUERY_SIZE bytes): *Length gets
// its size.
EFI_STATUS Dns6BuildQuery (UINT16 Id, const UINT8 *Name, UINTN NameLength, UINT16 Type, UINT8 *Buffer,
                           UINTN *Length);

// Reads the name at *Offset of Message[0, Size) into Name (lower case, encoded), following
// compression pointers; *Offset moves past the name as it stands at *Offset.
// EFI_PROTOCOL_ERROR for a cut name, a pointer that does not point backwards, a label of a
// reserved kind or a name over DNS_MAX_NAME bytes.
EFI_STATUS Dns6ReadName (const UINT8 *Message, UINTN Size, UINTN *Offset, UINT8 Name[DNS_MAX_NAME],
                         UINTN *NameLength);

// Parses a reply to the query Id for Name (encoded, any case) and Type (DNS_TYPE_AAAA: 16-byte
// records; DNS_TYPE_A: 4-byte ones, mapped into the first 4 bytes of each address): the records
// of the name or of the names it is a CNAME of. Results:
//   EFI_SUCCESS        *Answer holds at least one address;
//   EFI_NOT_READY      not a reply to this query (id, flags, question): wait for another;
//   EFI_PROTOCOL_ERROR a reply that does not parse: wait for another;
//   EFI_NOT_FOUND      the name does not exist or has no such record;
//   EFI_DEVICE_ERROR   the server reports another failure.
EFI_STATUS Dns6ParseReply (const UINT8 *Message, UINTN Size, UINT16 Id, const UINT8 *Name, UINTN NameLength,
                           UINT16 Type, Dns6Answer *Answer);
