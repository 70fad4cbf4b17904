// The input path: header checks, classification, reassembly (bounded in queues and fragments),
// IPsec, and the demultiplexing to ICMP, IGMP and the children.
#include "Ip4Impl.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

UINT32 ReassemblyBucket (UINT32 Dst, UINT32 Src, UINT16 Id, UINT8 Protocol) {
  return (Dst + Src + ((UINT32)Id << 16) + Protocol) % IP4_ASSEMLE_HASH_SIZE;
}

VOID ReleaseFragmentQueue (Ip4ReassemblyTable *Table, Ip4FragmentQueue *Queue) {
  Table->FragmentCount -= Queue->FragmentCount;
  Table->QueueCount--;
  NetBufFreeList (&Queue->Fragments);
  FreePool (Queue);
}

// Unlinks a queue from its bucket and the age list and frees it with its fragments.
VOID DropFragmentQueue (Ip4ReassemblyTable *Table, Ip4FragmentQueue *Queue) {
  RemoveEntryList (&Queue->Link);
  RemoveEntryList (&Queue->AgeLink);
  ReleaseFragmentQueue (Table, Queue);
}

struct ASSEMBLED {
  Ip4ReassemblyTable *Table;
  Ip4FragmentQueue   *Queue;
};

VOID EFIAPI OnReassembledFree (VOID *Arg) {
  auto *Done = (ASSEMBLED *)Arg;
  // The queue left the table's lists already; its counts went with it.
  NetBufFreeList (&Done->Queue->Fragments);
  FreePool (Done->Queue);
  FreePool (Done);
}

// Frees the oldest queues, never Keep, until both bounds leave room for one more.
VOID MakeRoom (Ip4ReassemblyTable *Table, Ip4FragmentQueue *Keep) {
  LIST_ENTRY *Entry, *Next;
  IP4_LIST_FOR_EACH_SAFE (Entry, Next, &Table->Age) {
    if (Table->QueueCount < IP4_REASSEMBLY_MAX_QUEUES && Table->FragmentCount < IP4_REASSEMBLY_MAX_FRAGMENTS) {
      return;
    }
    auto *Queue = BASE_CR (Entry, Ip4FragmentQueue, AgeLink);
    if (Queue != Keep) {
      DropFragmentQueue (Table, Queue);
    }
  }
}

NetBuf *Reassemble (Ip4ReassemblyTable *Table, NetBuf *Packet) {
  IP4_HEAD      *Head = Ip4GetHead (Packet);
  Ip4PacketInfo *This = Ip4GetInfo (Packet);
  LIST_ENTRY    *Bucket = &Table->Bucket[ReassemblyBucket (Head->Dst, Head->Src, Head->Id, Head->Protocol)];

  Ip4FragmentQueue *Queue = nullptr;
  LIST_ENTRY *Entry, *Next;
  IP4_LIST_FOR_EACH (Entry, Bucket) {
    auto *Cur = BASE_CR (Entry, Ip4FragmentQueue, Link);
    if (Cur->Dst == Head->Dst && Cur->Src == Head->Src && Cur->Id == Head->Id && Cur->Protocol == Head->Protocol) {
      Queue = Cur;
      break;
    }
  }
  if (Queue == nullptr) {
    MakeRoom (Table, nullptr);
    Queue = (Ip4FragmentQueue *)AllocateZeroPool (sizeof (Ip4FragmentQueue));
    if (Queue == nullptr) {
      NetBufRelease (Packet);
      return nullptr;
    }
    Queue->Dst      = Head->Dst;
    Queue->Src      = Head->Src;
    Queue->Id       = Head->Id;
    Queue->Protocol = Head->Protocol;
    Queue->Life     = IP4_FRAGMENT_LIFE;
    InitializeListHead (&Queue->Fragments);
    InsertHeadList (Bucket, &Queue->Link);
    InsertTailList (&Table->Age, &Queue->AgeLink);
    Table->QueueCount++;
  } else if (Table->FragmentCount >= IP4_REASSEMBLY_MAX_FRAGMENTS) {
    MakeRoom (Table, Queue);
    if (Table->FragmentCount >= IP4_REASSEMBLY_MAX_FRAGMENTS) {
      NetBufRelease (Packet);
      return nullptr;
    }
  }

  // The first queued fragment that starts after this one.
  LIST_ENTRY *Position = Queue->Fragments.ForwardLink;
  while (Position != &Queue->Fragments && Ip4GetInfo (NetBufFromListEntry (Position))->Start <= This->Start) {
    Position = Position->ForwardLink;
  }
  if (Position->BackLink != &Queue->Fragments) {
    Ip4PacketInfo *Prev = Ip4GetInfo (NetBufFromListEntry (Position->BackLink));
    if (Prev->End > This->Start) {
      if (Prev->End >= This->End) {
        NetBufRelease (Packet);
        return nullptr;
      }
      Ip4TrimFragment (Packet, Prev->End, This->End);
    }
  }
  NetListLinkBefore (Position, &Packet->List);
  Queue->FragmentCount++;
  Table->FragmentCount++;

  for (Entry = Packet->List.ForwardLink; Entry != &Queue->Fragments; Entry = Next) {
    Next = Entry->ForwardLink;
    NetBuf        *Later = NetBufFromListEntry (Entry);
    Ip4PacketInfo *Info  = Ip4GetInfo (Later);
    if (Info->End > This->End) {
      if (Info->Start >= This->End) {
        break;
      }
      if (Info->Start == This->Start) {
        RemoveEntryList (&Packet->List);
        Queue->FragmentCount--;
        Table->FragmentCount--;
        NetBufRelease (Packet);
        return nullptr;
      }
      Ip4TrimFragment (Packet, This->Start, Info->Start);
      break;
    }
    RemoveEntryList (Entry);
    Queue->CurLen -= Info->Length;
    Queue->FragmentCount--;
    Table->FragmentCount--;
    NetBufRelease (Later);
  }

  Queue->CurLen += This->Length;
  if (This->Start == 0) {
    Queue->Head = Head;
    CopyMem (&Queue->Info, This, sizeof (Ip4PacketInfo));
  }
  if ((Head->Fragment & IP4_HEAD_MF_MASK) == 0 && Queue->TotalLen == 0) {
    Queue->TotalLen = This->End;
  }
  if (Queue->TotalLen == 0 || Queue->CurLen < Queue->TotalLen) {
    return nullptr;
  }

  RemoveEntryList (&Queue->Link);
  RemoveEntryList (&Queue->AgeLink);
  Ip4PacketInfo *Last = Ip4GetInfo (NetBufFromListEntry (Queue->Fragments.BackLink));
  // The whole datagram, with the first fragment's header, fits the 16-bit total length.
  if (Last->End != Queue->TotalLen || Queue->Head == nullptr ||
      Queue->TotalLen + Queue->Head->HeadLen * 4 > (INTN)IP4_MAX_PACKET_SIZE) {
    ReleaseFragmentQueue (Table, Queue);
    return nullptr;
  }
  // The assembled buffer owns the queue from here: take it out of the table's counts.
  Table->QueueCount--;
  Table->FragmentCount -= Queue->FragmentCount;

  UINT32 Blocks = 0;
  IP4_LIST_FOR_EACH (Entry, &Queue->Fragments) {
    Blocks += NetBufFromListEntry (Entry)->BlockOpNum;
  }
  auto *Fragments = (NetFragment *)AllocatePool (Blocks * sizeof (NetFragment));
  auto *Done      = (ASSEMBLED *)AllocatePool (sizeof (ASSEMBLED));
  NetBuf *Whole   = nullptr;
  if (Fragments != nullptr && Done != nullptr) {
    UINT32 Used = 0;
    IP4_LIST_FOR_EACH (Entry, &Queue->Fragments) {
      UINT32 Count = Blocks - Used;
      NetBufListFragments (NetBufFromListEntry (Entry), Fragments + Used, &Count);
      Used += Count;
    }
    *Done = { Table, Queue };
    Whole = NetBufFromFragments (Fragments, Used, 0, 0, OnReassembledFree, Done);
  }
  if (Fragments != nullptr) {
    FreePool (Fragments);
  }
  if (Whole == nullptr) {
    if (Done != nullptr) {
      FreePool (Done);
    }
    NetBufFreeList (&Queue->Fragments);
    FreePool (Queue);
    return nullptr;
  }
  Whole->Ip.Ip4 = Queue->Head;
  CopyMem (Ip4GetInfo (Whole), &Queue->Info, sizeof (Ip4PacketInfo));
  return Whole;
}

}   // namespace

VOID
Ip4InitReassembly (Ip4ReassemblyTable *Table)
{
  for (LIST_ENTRY &Head : Table->Bucket) {
    InitializeListHead (&Head);
  }
  InitializeListHead (&Table->Age);
  Table->QueueCount    = 0;
  Table->FragmentCount = 0;
}

VOID
Ip4FlushReassembly (Ip4ReassemblyTable *Table)
{
  while (!IsListEmpty (&Table->Age)) {
    DropFragmentQueue (Table, BASE_CR (Table->Age.ForwardLink, Ip4FragmentQueue, AgeLink));
  }
}

VOID
Ip4ReassemblyTicking (Ip4ReassemblyTable *Table)
{
  LIST_ENTRY *Entry, *Next;
  IP4_LIST_FOR_EACH_SAFE (Entry, Next, &Table->Age) {
    auto *Queue = BASE_CR (Entry, Ip4FragmentQueue, AgeLink);
    if (Queue->Life > 0 && --Queue->Life == 0) {
      DropFragmentQueue (Table, Queue);
    }
  }
}

VOID
Ip4TrimFragment (NetBuf *Packet, INTN Start, INTN End)
{
  Ip4PacketInfo *Info = Ip4GetInfo (Packet);
  if (Info->Start < Start) {
    INTN Len = Start - Info->Start;
    NetBufTrimBytes (Packet, (UINT32)Len, TRUE);
    Info->Start   = Start;
    Info->Length -= Len;
  }
  if (End < Info->End) {
    INTN Len = Info->End - End;
    NetBufTrimBytes (Packet, (UINT32)Len, FALSE);
    Info->End     = End;
    Info->Length -= Len;
  }
}

EFI_STATUS
Ip4CheckAndReassemble (Ip4Service *Service, NetBuf **Packet, UINT8 *Header, UINT8 *Options, UINT32 OptionsLength,
                       UINT32 Flag)
{
  NetBuf   *Buf  = *Packet;
  auto     *Head = (IP4_HEAD *)Header;
  UINT32    HeadLen  = (UINT32)Head->HeadLen * 4;
  UINT32    TotalLen = Ip4Ntohs (Head->TotalLen);
  if (TotalLen < Buf->TotalSize) {
    NetBufTrimBytes (Buf, Buf->TotalSize - TotalLen, FALSE);
  }
  if (Head->Ver != 4 || HeadLen < IP4_MIN_HEADLEN || TotalLen < HeadLen || TotalLen != Buf->TotalSize) {
    return EFI_INVALID_PARAMETER;
  }
  // Every header checksum is verified, a zero one as well.
  if (NetBytesOnesSum (Header, HeadLen) != 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  Ip4HeaderToHost (Head);
  Buf->Ip.Ip4 = Head;

  Ip4PacketInfo *Info = Ip4GetInfo (Buf);
  Info->LinkFlag = Flag;
  Info->CastType = Ip4ServiceCastType (Service, Head->Dst, Head->Src);
  Info->Start    = (Head->Fragment & IP4_HEAD_OFFSET_MASK) << 3;
  Info->Length   = Head->TotalLen - HeadLen;
  Info->End      = Info->Start + Info->Length;
  Info->Life     = 0;
  Info->Status   = EFI_SUCCESS;
  // A fragment reaching past the largest datagram, its own header counted, is dropped at once.
  if (Info->CastType == 0 || Info->End + (INTN)HeadLen > (INTN)IP4_MAX_PACKET_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  if (OptionsLength != 0 && !Ip4OptionsValid (Options, OptionsLength, TRUE)) {
    return EFI_INVALID_PARAMETER;
  }
  NetBufTrimBytes (Buf, HeadLen, TRUE);
  if (!Ip4IsFragment (Head)) {
    return EFI_SUCCESS;
  }
  if ((Head->Fragment & IP4_HEAD_DF_MASK) != 0 ||
      ((Head->Fragment & IP4_HEAD_MF_MASK) != 0 && Info->Length % 8 != 0) || Info->Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  NetBuf *Whole = Reassemble (&Service->Reassembly, Buf);
  if (Whole == nullptr) {
    *Packet = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  *Packet = Whole;
  return EFI_SUCCESS;
}

VOID
Ip4OnDatagramArrival (Ip4Child *, NetBuf *Packet, EFI_STATUS IoStatus, UINT32 Flag, VOID *Context)
{
  auto *Service = (Ip4Service *)Context;
  if (EFI_ERROR (IoStatus) || Service->State == IP4_SERVICE_DESTROY) {
    if (Packet != nullptr) {
      NetBufRelease (Packet);
    }
    return;
  }
  // Step through the checks; a NULL packet was kept for reassembly or dropped already.
  auto Check = [&] () -> BOOLEAN {
    if (Packet->TotalSize < IP4_MIN_HEADLEN) {
      return FALSE;
    }
    // The header must lie in one block: the link hands one block per frame.
    UINT32 Index  = 0;
    UINT8 *Header = NetBufGetBytePointer (Packet, 0, &Index);
    if (Header == nullptr || Packet->BlockOp[Index].Size < IP4_MIN_HEADLEN) {
      return FALSE;
    }
    UINT32 HeadLen = ((IP4_HEAD *)Header)->HeadLen * 4u;
    if (HeadLen < IP4_MIN_HEADLEN || HeadLen > Packet->BlockOp[Index].Size) {
      return FALSE;
    }
    UINT32 OptionsLength = HeadLen - IP4_MIN_HEADLEN;
    return !EFI_ERROR (Ip4CheckAndReassemble (Service, &Packet, Header, OptionsLength != 0 ? Header + IP4_MIN_HEADLEN : nullptr,
                                             OptionsLength, Flag));
  };
  BOOLEAN Good = Check ();
  if (Good && mIp4IpSecPresent) {
    IP4_HEAD *Head          = Ip4GetHead (Packet);
    UINT8    *Options       = (UINT8 *)Head + IP4_MIN_HEADLEN;
    UINT32    OptionsLength = Head->HeadLen * 4u - IP4_MIN_HEADLEN;
    Good = !EFI_ERROR (Ip4ApplyIpSec (Service, &Head, &Packet, &Options, &OptionsLength, EfiIPsecInBound, nullptr));
    if (Good) {
      static constexpr UINT8 Zero[IP4_MIN_HEADLEN] = {};
      if (CompareMem (Ip4GetHead (Packet), Zero, sizeof (Zero)) == 0) {
        Good = Check ();
      }
    }
  }
  if (Good) {
    IP4_HEAD *Head = Ip4GetHead (Packet);
    Ip4GetInfo (Packet)->Status = EFI_SUCCESS;
    UINT32 OptionsLength = Head->HeadLen * 4u - IP4_MIN_HEADLEN;
    UINT8 *Options       = OptionsLength != 0 ? (UINT8 *)Head + IP4_MIN_HEADLEN : nullptr;
    NetBuf *Datagram = Packet;
    Packet = nullptr;
    switch (Head->Protocol) {
      case IP4_PROTO_ICMP: Ip4IcmpHandle (Service, Head, Datagram); break;
      case IP4_PROTO_IGMP: Ip4IgmpHandle (Service, Head, Datagram); break;
      default: Ip4DeliverToChildren (Service, Head, Datagram, Options, OptionsLength); break;
    }
    DeferredCallDispatch ();
  }
  if (Service->DefaultInterface != nullptr) {
    Ip4PostReceive (Service->DefaultInterface, Service);
  }
  if (Packet != nullptr) {
    NetBufRelease (Packet);
  }
}

EFI_STATUS
Ip4DeliverToChildren (Ip4Service *Service, IP4_HEAD *Head, NetBuf *Packet, UINT8 *Options, UINT32 OptionsLength)
{
  Ip4PacketInfo *Info  = Ip4GetInfo (Packet);
  UINTN          Takers = 0;
  LIST_ENTRY    *Entry, *ChildEntry;
  IP4_LIST_FOR_EACH (Entry, &Service->Interfaces) {
    Ip4Interface *If = BASE_CR (Entry, Ip4Interface, Link);
    if (!If->Configured) {
      continue;
    }
    INTN Saved = Info->CastType;
    INTN Type;
    if (Saved == IP4_MULTICAST || Saved == IP4_LOCAL_BROADCAST) {
      Type = Saved;
    } else if (If->Address == 0) {
      Type = IP4_LOCAL_HOST;
    } else {
      Type = Ip4ClassifyOnInterface (Head->Dst, If);
      if (Type == 0 && If->PromiscuousReceive) {
        Type = IP4_PROMISCUOUS;
      }
    }
    if (Type == 0) {
      continue;
    }
    Info->CastType = Type;
    IP4_LIST_FOR_EACH (ChildEntry, &If->IpInstances) {
      Ip4Child *Child = BASE_CR (ChildEntry, Ip4Child, AddrLink);
      if (Ip4ChildAccepts (Child, Head, Packet, Type) &&
          !EFI_ERROR (Ip4ChildEnqueue (Child, Head, Packet, Options, OptionsLength))) {
        Takers++;
      }
    }
    Info->CastType = Saved;
  }
  NetBufRelease (Packet);
  if (Takers == 0) {
    return EFI_NOT_FOUND;
  }
  IP4_LIST_FOR_EACH (Entry, &Service->Interfaces) {
    Ip4Interface *If = BASE_CR (Entry, Ip4Interface, Link);
    if (!If->Configured) {
      continue;
    }
    IP4_LIST_FOR_EACH (ChildEntry, &If->IpInstances) {
      Ip4ChildDeliver (BASE_CR (ChildEntry, Ip4Child, AddrLink));
    }
  }
  return EFI_SUCCESS;
}

namespace {

struct IPSEC_WRAP {
  EFI_EVENT  IpSecRecycleSignal;
  NetBuf    *Packet;
};

VOID EFIAPI OnIpSecWrapFree (VOID *Arg) {
  auto *Wrap = (IPSEC_WRAP *)Arg;
  if (Wrap->IpSecRecycleSignal != nullptr) {
    gBS->SignalEvent (Wrap->IpSecRecycleSignal);
  }
  NetBufRelease (Wrap->Packet);
  FreePool (Wrap);
}

}   // namespace

EFI_STATUS
Ip4ApplyIpSec (Ip4Service *Service, IP4_HEAD **Head, NetBuf **Packet, UINT8 **Options, UINT32 *OptionsLength,
               EFI_IPSEC_TRAFFIC_DIR Direction, VOID *TxWrap)
{
  if (mIpSec == nullptr || mIpSec->DisabledFlag) {
    Service->MaxPacketSize = Service->BaseMaxPacketSize;
    return EFI_SUCCESS;
  }
  Service->MaxPacketSize = Service->BaseMaxPacketSize - IP4_IPSEC_OVERHEAD;
  NetBuf *Old   = *Packet;
  UINT32  Count = Old->BlockOpNum;
  auto   *Table = (EFI_IPSEC_FRAGMENT_DATA *)AllocatePool ((Count + 1) * sizeof (EFI_IPSEC_FRAGMENT_DATA));
  if (Table == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = NetBufListFragments (Old, (NetFragment *)Table, &Count);
  if (EFI_ERROR (Status)) {
    FreePool (Table);
    return Status;
  }
  EFI_IPSEC_FRAGMENT_DATA *Given = Table;
  UINT32   GivenCount = Count;
  EFI_EVENT Recycle   = nullptr;
  IP4_HEAD *Header    = *Head;
  Ip4HeaderToHost (Header);   // the same swap both ways
  Status = mIpSec->ProcessExt (mIpSec, Service->Controller, 4, Header, &Header->Protocol, (VOID **)Options,
                               OptionsLength, &Table, &Count, Direction, &Recycle);
  Ip4HeaderToHost (Header);
  if (EFI_ERROR (Status)) {
    FreePool (Given);
    return Status;
  }
  if (Table == Given && Count == GivenCount) {
    FreePool (Given);
    return EFI_SUCCESS;
  }
  FreePool (Given);
  if (Direction == EfiIPsecOutBound && TxWrap != nullptr) {
    auto *Wrap = (Ip4TxWrap *)TxWrap;
    Wrap->IpSecRecycleSignal = Recycle;
    extern VOID EFIAPI Ip4ReleaseTxWrap (VOID *Arg);
    NetBuf *New = NetBufFromFragments ((NetFragment *)Table, Count, IP4_MAX_HEADLEN, 0, Ip4ReleaseTxWrap, Wrap);
    if (New == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Wrap->Packet = New;
    // The old buffer's storage callback would release the wrap: free it directly instead.
    Old->Vector->Free = nullptr;
    NetBufRelease (Old);
    *Packet = New;
    return EFI_SUCCESS;
  }
  auto *Wrap = (IPSEC_WRAP *)AllocateZeroPool (sizeof (IPSEC_WRAP));
  if (Wrap == nullptr) {
    if (Recycle != nullptr) {
      gBS->SignalEvent (Recycle);
    }
    return EFI_OUT_OF_RESOURCES;
  }
  Wrap->IpSecRecycleSignal = Recycle;
  Wrap->Packet             = Old;
  NetBuf *New = NetBufFromFragments ((NetFragment *)Table, Count, IP4_MAX_HEADLEN, 0, OnIpSecWrapFree, Wrap);
  if (New == nullptr) {
    if (Recycle != nullptr) {
      gBS->SignalEvent (Recycle);
    }
    FreePool (Wrap);
    return EFI_OUT_OF_RESOURCES;
  }
  static constexpr UINT8 Zero[IP4_MIN_HEADLEN] = {};
  if (Direction == EfiIPsecInBound && CompareMem (Header, Zero, sizeof (Zero)) != 0) {
    UINT32 HeadLen = IP4_MIN_HEADLEN + *OptionsLength;
    if (!EFI_ERROR (Ip4AddHeader (New, Header, *Options, *OptionsLength))) {
      Ip4HeaderToHost (New->Ip.Ip4);
      NetBufTrimBytes (New, HeadLen, TRUE);
    }
    CopyMem (Ip4GetInfo (New), Ip4GetInfo (Old), sizeof (Ip4PacketInfo));
  }
  *Packet = New;
  *Head   = New->Ip.Ip4 != nullptr ? New->Ip.Ip4 : Header;
  return EFI_SUCCESS;
}
