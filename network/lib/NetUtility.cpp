// Checksums, IPv4 address tests, address text and two list routines.
#include "NetLib.h"

#include <support/DebugLib.h>
#include <support/network/AddressText.h>

const UINT32 gNetIp4ContiguousMask[33] = {
  0x00000000, 0x80000000, 0xC0000000, 0xE0000000, 0xF0000000, 0xF8000000, 0xFC000000, 0xFE000000,
  0xFF000000, 0xFF800000, 0xFFC00000, 0xFFE00000, 0xFFF00000, 0xFFF80000, 0xFFFC0000, 0xFFFE0000,
  0xFFFF0000, 0xFFFF8000, 0xFFFFC000, 0xFFFFE000, 0xFFFFF000, 0xFFFFF800, 0xFFFFFC00, 0xFFFFFE00,
  0xFFFFFF00, 0xFFFFFF80, 0xFFFFFFC0, 0xFFFFFFE0, 0xFFFFFFF0, 0xFFFFFFF8, 0xFFFFFFFC, 0xFFFFFFFE,
  0xFFFFFFFF,
};

UINT16 NetBytesOnesSum (const UINT8 *Bulk, UINT32 Len) {
  ASSERT ((Bulk != NULL) || (Len == 0));
  UINT64 Sum = 0;
  if ((Len & 1) != 0) {
    Sum = Bulk[Len - 1];   // the odd byte as the low byte of a native word
  }
  for (UINT32 Index = 0; Index + 1 < Len; Index += 2) {
    Sum += (UINT16)(Bulk[Index] | (Bulk[Index + 1] << 8));
  }
  while ((Sum >> 16) != 0) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return (UINT16)Sum;
}

UINT16 NetAddChecksum (UINT16 Checksum1, UINT16 Checksum2) {
  UINT32 Sum = (UINT32)Checksum1 + Checksum2;
  if (Sum > 0xFFFF) {
    Sum -= 0xFFFF;   // end-around carry
  }
  return (UINT16)Sum;
}

INTN NetIp4AddressClass (UINT32 Address) {
  UINT8 ByteOne = (UINT8)(Address >> 24);
  if (ByteOne < 0x80) {
    return IP4_ADDR_CLASSA;
  }
  if (ByteOne < 0xC0) {
    return IP4_ADDR_CLASSB;
  }
  if (ByteOne < 0xE0) {
    return IP4_ADDR_CLASSC;
  }
  if (ByteOne < 0xF0) {
    return IP4_ADDR_CLASSD;
  }
  return IP4_ADDR_CLASSE;
}

INTN NetMaskToPrefixLength (UINT32 NetMask) {
  for (INTN Index = 0; Index <= 32; Index++) {
    if (gNetIp4ContiguousMask[Index] == NetMask) {
      return Index;
    }
  }
  return 33;
}

BOOLEAN NetIp4IsHostAddress (UINT32 Ip, UINT32 NetMask) {
  ASSERT (NetMask != 0);
  if ((Ip == 0) || (Ip == 0xFFFFFFFF)) {
    return FALSE;
  }
  if (NetMaskToPrefixLength (NetMask) > 30) {
    return TRUE;   // point-to-point links and single hosts have no network or broadcast address
  }
  UINT32 Host = Ip & ~NetMask;
  return (Host != 0) && (Host != ~NetMask);
}

EFI_STATUS NetLibAsciiStrToIp4 (const CHAR8 *String, EFI_IPv4_ADDRESS *Ip4Address) {
  return netaddr::StrToIp4 (String, Ip4Address);
}

EFI_STATUS NetLibAsciiStrToIp6 (const CHAR8 *String, EFI_IPv6_ADDRESS *Ip6Address) {
  return netaddr::StrToIp6 (String, Ip6Address);
}

VOID NetListLinkBefore (LIST_ENTRY *PostEntry, LIST_ENTRY *NewEntry) {
  ASSERT ((PostEntry != NULL) && (NewEntry != NULL));
  NewEntry->BackLink                = PostEntry->BackLink;
  NewEntry->ForwardLink             = PostEntry;
  PostEntry->BackLink->ForwardLink  = NewEntry;
  PostEntry->BackLink               = NewEntry;
}

LIST_ENTRY *NetListRemoveHead (LIST_ENTRY *Head) {
  ASSERT (Head != NULL);
  if (IsListEmpty (Head)) {
    return NULL;
  }
  LIST_ENTRY *First = Head->ForwardLink;
  RemoveEntryList (First);
  First->ForwardLink = NULL;
  First->BackLink    = NULL;
  return First;
}
