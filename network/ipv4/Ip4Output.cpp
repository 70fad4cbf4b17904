// The output path: interface choice, header, next hop, fragmentation (last fragment first,
// each a view of the datagram's storage) and the frames to the link.
#include "Ip4Impl.h"

#include <support/base/BaseMemoryLib.h>

namespace {

Ip4Interface *ChooseInterface (Ip4Service *Service, IP4_HEAD *Head) {
  Ip4Interface *If = Ip4FindSubnetInterface (Service, Head->Dst);
  if ((If == nullptr || If->Address == 0) && Head->Src != 0) {
    return Ip4FindAddressInterface (Service, Head->Src);
  }
  if (If == nullptr) {
    Ip4Interface *Last = nullptr;
    LIST_ENTRY *Entry;
    IP4_LIST_FOR_EACH (Entry, &Service->Interfaces) {
      Ip4Interface *Cur = BASE_CR (Entry, Ip4Interface, Link);
      if (!Cur->Configured) {
        continue;
      }
      if (Cur->Address != 0) {
        If = Cur;
        break;
      }
      Last = Cur;
    }
    if (If == nullptr) {
      If = Last;
    }
  }
  if (If != nullptr && Head->Src == 0) {
    Head->Src = If->Address;
  }
  return If;
}

}   // namespace

VOID
Ip4OnSystemPacketSent (Ip4Child *, NetBuf *Packet, EFI_STATUS, UINT32, VOID *)
{
  NetBufRelease (Packet);
}

BOOLEAN
Ip4IsPacketOrFragment (Ip4FrameSendToken *Token, VOID *Context)
{
  return Token->Packet == (NetBuf *)Context || Token->Context == Context;
}

EFI_STATUS
Ip4AddHeader (NetBuf *Packet, IP4_HEAD *Head, UINT8 *Options, UINT32 OptionsLength)
{
  BOOLEAN FirstFragment = (Head->Fragment & IP4_HEAD_OFFSET_MASK) == 0;
  UINT8   Copied[IP4_MAX_HEADLEN - IP4_MIN_HEADLEN];
  UINT32  Length = sizeof (Copied);
  if (OptionsLength > 0) {
    EFI_STATUS Status = Ip4CopyOptions (Options, OptionsLength, FirstFragment, Copied, &Length);
    if (EFI_ERROR (Status)) {
      return EFI_BAD_BUFFER_SIZE;
    }
  } else {
    Length = 0;
  }
  UINT32 HeadLen = IP4_MIN_HEADLEN + Length;
  UINT8 *Bytes   = NetBufExtend (Packet, HeadLen, TRUE);
  if (Bytes == nullptr) {
    return EFI_BAD_BUFFER_SIZE;
  }
  CopyMem (Bytes + IP4_MIN_HEADLEN, Copied, Length);
  auto *Wire     = (IP4_HEAD *)Bytes;
  Wire->Ver      = 4;
  Wire->HeadLen  = (UINT8)(HeadLen / 4);
  Wire->Tos      = Head->Tos;
  Wire->TotalLen = Ip4Ntohs ((UINT16)Packet->TotalSize);
  Wire->Id       = Ip4Ntohs (Head->Id);
  Wire->Fragment = Ip4Ntohs (Head->Fragment);
  Wire->Checksum = 0;
  Wire->Ttl      = Head->Ttl;
  Wire->Protocol = Head->Protocol;
  Wire->Src      = Ip4Ntohl (Head->Src);
  Wire->Dst      = Ip4Ntohl (Head->Dst);
  Wire->Checksum = (UINT16)~NetBytesOnesSum (Bytes, HeadLen);
  Packet->Ip.Ip4 = Wire;
  return EFI_SUCCESS;
}

EFI_STATUS
Ip4SendDatagram (Ip4Service *Service, Ip4Child *Child, NetBuf *Packet, IP4_HEAD *Head, UINT8 *Options,
                 UINT32 OptionsLength, UINT32 Gateway, IP4_FRAME_CALLBACK CallBack, VOID *Context)
{
  Ip4Interface *Interface;
  if (Child != nullptr) {
    Interface = Child->Interface;
  } else {
    Interface = ChooseInterface (Service, Head);
  }
  if (Interface == nullptr) {
    return EFI_NO_MAPPING;
  }
  BOOLEAN Raw = Child != nullptr && Child->ConfigData.RawData;

  UINT32 HeadLen = IP4_MIN_HEADLEN + ((OptionsLength + 3) & ~3u);
  if (HeadLen > IP4_MAX_HEADLEN) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (!Raw) {
    Head->HeadLen = (UINT8)(HeadLen / 4);
    Head->Ver     = 4;
    Head->Id      = mIp4NextId++;
  }

  EFI_STATUS Status;
  if (mIp4IpSecPresent) {
    Status = Ip4ApplyIpSec (Service, &Head, &Packet, &Options, &OptionsLength, EfiIPsecOutBound, Context);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }

  UINT32 Dest = Head->Dst;
  UINT32 NextHop;
  if (Ip4ClassifyOnInterface (Dest, Interface) >= IP4_LOCAL_BROADCAST || Dest == IP4_ALLONE_ADDRESS) {
    NextHop = IP4_ALLONE_ADDRESS;
  } else if (Ip4IsMulticast (Dest)) {
    NextHop = Dest;
  } else if (Gateway != 0) {
    NextHop = Gateway;
  } else {
    Ip4CacheEntry *Cache = nullptr;
    if (Child == nullptr) {
      Cache = Ip4ResolveNextHop (Service->DefaultRouteTable, Dest, Head->Src, Interface->SubnetMask, TRUE);
    } else {
      if (Child->RouteTable != nullptr) {
        Cache = Ip4ResolveNextHop (Child->RouteTable, Dest, Head->Src, Interface->SubnetMask, FALSE);
      }
      if (Cache == nullptr) {
        Cache = Ip4ResolveNextHop (Service->DefaultRouteTable, Dest, Head->Src, Interface->SubnetMask, TRUE);
      }
    }
    if (Cache == nullptr) {
      return EFI_NOT_FOUND;
    }
    NextHop = Cache->NextHop;
    Ip4ReleaseCacheEntry (Cache);
  }

  // Frames of this datagram already queued are cancelled with the failure.
  auto Fail = [&] (EFI_STATUS Failure) {
    Ip4DropFrames (Interface, Failure, Ip4IsPacketOrFragment, Packet);
    return Failure;
  };
  UINT32 Mtu = Service->MaxPacketSize + IP4_MIN_HEADLEN;
  if (HeadLen + Packet->TotalSize > Mtu) {
    if (Raw) {
      return EFI_BAD_BUFFER_SIZE;
    }
    UINT32 Size  = Packet->TotalSize;
    UINT32 Per   = (Mtu - HeadLen) & ~7u;
    UINT32 Count = (Size + Per - 1) / Per;
    UINT32 Offset = Per * (Count - 1);
    UINT32 Len    = Size - Offset;
    UINT16 Flags  = Head->Fragment & ~(IP4_HEAD_MF_MASK | IP4_HEAD_OFFSET_MASK);
    for (UINT32 Index = 0; Index < Count - 1; Index++) {
      NetBuf *Fragment = NetBufGetFragment (Packet, Offset, Len, IP4_MAX_HEADLEN);
      if (Fragment == nullptr) {
        return Fail (EFI_OUT_OF_RESOURCES);
      }
      Head->Fragment = (UINT16)(Flags | (Index != 0 ? IP4_HEAD_MF_MASK : 0) | (Offset / 8));
      Status = Ip4AddHeader (Fragment, Head, Options, OptionsLength);
      if (!EFI_ERROR (Status)) {
        Status = Ip4SendFrameOnLink (Interface, Child, Fragment, NextHop, Ip4OnSystemPacketSent, Packet, Service);
      }
      if (EFI_ERROR (Status)) {
        NetBufRelease (Fragment);
        return Fail (Status);
      }
      Offset -= Per;
      Len     = Per;
    }
    NetBufTrimBytes (Packet, Packet->TotalSize - Per, FALSE);
    Head->Fragment = (UINT16)(Flags | IP4_HEAD_MF_MASK);
  }

  Status = Ip4AddHeader (Packet, Head, Options, OptionsLength);
  if (!EFI_ERROR (Status)) {
    Status = Ip4SendFrameOnLink (Interface, Child, Packet, NextHop, CallBack, Context, Service);
  }
  return EFI_ERROR (Status) ? Fail (Status) : EFI_SUCCESS;
}
