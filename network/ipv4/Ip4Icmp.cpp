// ICMP (RFC 792): echo answered here, redirects applied to the children's route caches (RFC 1122
// 3.2.2.2), every other valid message passed to the children.
#include "Ip4Impl.h"

#include <support/base/BaseMemoryLib.h>

namespace {

constexpr UINT8 ICMP_ECHO_REPLY   = 0;
constexpr UINT8 ICMP_REDIRECT     = 5;
constexpr UINT8 ICMP_ECHO_REQUEST = 8;
constexpr UINT8 ICMP_TYPE_MAX     = 16;

constexpr INTN mIcmpClass[ICMP_TYPE_MAX + 1] = {
  ICMP_QUERY_MESSAGE,     // 0 echo reply
  ICMP_INVALID_MESSAGE,   // 1
  ICMP_INVALID_MESSAGE,   // 2
  ICMP_ERROR_MESSAGE,     // 3 destination unreachable
  ICMP_ERROR_MESSAGE,     // 4 source quench
  ICMP_ERROR_MESSAGE,     // 5 redirect
  ICMP_INVALID_MESSAGE,   // 6
  ICMP_INVALID_MESSAGE,   // 7
  ICMP_QUERY_MESSAGE,     // 8 echo request
  ICMP_INVALID_MESSAGE,   // 9
  ICMP_INVALID_MESSAGE,   // 10
  ICMP_ERROR_MESSAGE,     // 11 time exceeded
  ICMP_ERROR_MESSAGE,     // 12 parameter problem
  ICMP_QUERY_MESSAGE,     // 13 timestamp
  ICMP_INVALID_MESSAGE,   // 14
  ICMP_QUERY_MESSAGE,     // 15 information request
  ICMP_QUERY_MESSAGE,     // 16 information reply
};

VOID ReplyToEcho (Ip4Service *Service, IP4_HEAD *Head, NetBuf *Packet) {
  NetBuf *Reply = NetBufCopyWithHeadroom (Packet, IP4_MAX_HEADLEN);
  if (Reply == nullptr) {
    return;
  }
  UINT8 *Bytes = NetBufGetBytePointer (Reply, 0, nullptr);
  Bytes[0] = ICMP_ECHO_REPLY;
  WriteUnaligned16 (Bytes + 2, 0);
  WriteUnaligned16 (Bytes + 2, (UINT16)~NetBufOnesSum (Reply));
  IP4_HEAD Out = {};
  Out.Ttl      = 64;
  Out.Protocol = IP4_PROTO_ICMP;
  Out.Dst      = Head->Src;
  if (EFI_ERROR (Ip4SendDatagram (Service, nullptr, Reply, &Out, nullptr, 0, 0, Ip4OnSystemPacketSent, nullptr))) {
    NetBufRelease (Reply);
  }
}

VOID ApplyRedirect (Ip4Service *Service, IP4_HEAD *Head, NetBuf *Packet) {
  UINT8 Error[28];
  NetBufCopyPrefix (Packet, 0, sizeof (Error), Error);
  UINT32 Gateway  = Ip4Ntohl (ReadUnaligned32 (Error + 4));
  UINT32 InnerSrc = Ip4Ntohl (ReadUnaligned32 (Error + 20));
  UINT32 InnerDst = Ip4Ntohl (ReadUnaligned32 (Error + 24));
  Ip4Interface *If = Ip4FindAddressInterface (Service, InnerSrc);
  if (If == nullptr || ((Gateway ^ If->Address) & If->SubnetMask) != 0) {
    return;
  }
  LIST_ENTRY *Entry;
  IP4_LIST_FOR_EACH (Entry, &If->IpInstances) {
    Ip4Child *Child = BASE_CR (Entry, Ip4Child, AddrLink);
    if (Child->RouteTable == nullptr) {
      continue;
    }
    Ip4CacheEntry *Cache = Ip4LookupCache (Child->RouteTable, InnerDst, InnerSrc);
    if (Cache != nullptr) {
      if (Cache->NextHop == Head->Src) {
        Cache->NextHop = Gateway;
      }
      Ip4ReleaseCacheEntry (Cache);
    }
  }
}

}   // namespace

INTN
Ip4IcmpClass (UINT8 Type)
{
  return Type <= ICMP_TYPE_MAX ? mIcmpClass[Type] : ICMP_INVALID_MESSAGE;
}

VOID
Ip4IcmpHandle (Ip4Service *Service, IP4_HEAD *Head, NetBuf *Packet)
{
  UINT8 Type = 0;
  // Every checksum is verified, a zero one as well.
  if (Packet->TotalSize < 4 || NetBufCopyPrefix (Packet, 0, 1, &Type) != 1 || Type > ICMP_TYPE_MAX ||
      NetBufOnesSum (Packet) != 0xFFFF) {
    NetBufRelease (Packet);
    return;
  }
  switch (mIcmpClass[Type]) {
    case ICMP_QUERY_MESSAGE:
      if (Packet->TotalSize < 8) {
        break;
      }
      if (Type == ICMP_ECHO_REQUEST) {
        ReplyToEcho (Service, Head, Packet);
        break;
      }
      Ip4DeliverToChildren (Service, Head, Packet, nullptr, 0);
      return;
    case ICMP_ERROR_MESSAGE:
      if (Packet->TotalSize < 28) {
        break;
      }
      if (Type == ICMP_REDIRECT) {
        ApplyRedirect (Service, Head, Packet);
        break;
      }
      Ip4GetInfo (Packet)->Status = EFI_ICMP_ERROR;
      Ip4DeliverToChildren (Service, Head, Packet, nullptr, 0);
      return;
    default:
      break;
  }
  NetBufRelease (Packet);
}
