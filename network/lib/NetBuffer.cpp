// Packet buffers: block operations over shared, reference-counted storage.
#include "NetLib.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

// NetBuf already holds one NetBlockOp, so only BlockOpNum - 1 more are added: 3 operations need
// the struct plus 2. BlockOpNum must be at least 1, or the unsigned subtraction wraps.
constexpr UINTN NetBufSize (UINT32 BlockOpNum) {
  return sizeof (NetBuf) + (BlockOpNum - 1) * sizeof (NetBlockOp);
}

constexpr UINTN NetVectorSize (UINT32 BlockCount) {
  return sizeof (NetVector) + (BlockCount - 1) * sizeof (NetBlock);
}

// Narrows the window without touching the data or the block limits, so the bytes cut off become
// room that NetBufExtend can take back. The caller lowers the buffer's TotalSize itself.
VOID NetBlockOpTrim (NetBlockOp *BlockOp, UINT32 Len, BOOLEAN FromHead) {
  ASSERT ((BlockOp != NULL) && (BlockOp->Size >= Len));
  BlockOp->Size -= Len;
  if (FromHead) {
    BlockOp->Head += Len;
  } else {
    BlockOp->Tail -= Len;
  }
}

VOID NetCheckBuf (const NetBuf *Nbuf) {
  ASSERT ((Nbuf != NULL) && (Nbuf->Signature == NET_BUF_SIGNATURE));
  ASSERT ((Nbuf->Vector == NULL) || (Nbuf->Vector->Signature == NET_VECTOR_SIGNATURE));
}

// The Free of a buffer made over a list of buffers: releases them and frees the list head.
VOID EFIAPI NetBufReleaseList (VOID *Arg) {
  LIST_ENTRY *List = (LIST_ENTRY *)Arg;
  NetBufFreeList (List);
  FreePool (List);
}

}  // namespace

NetBuf *NetBufFromListEntry (LIST_ENTRY *Entry) {
  NetBuf *Nbuf = (NetBuf *)((UINT8 *)Entry - offsetof (NetBuf, List));
  NetCheckBuf (Nbuf);
  return Nbuf;
}

// Makes the header and, when BlockCount is not zero, a zeroed vector with one reference. The block
// operations stay zeroed and TotalSize is 0, so the caller has to bind storage before use. With
// BlockCount 0 the Vector stays NULL.
NetBuf *NetBufAllocateShell (UINT32 BlockCount, UINT32 BlockOpNum) {
  ASSERT (BlockOpNum >= 1);
  NetBuf *Nbuf = (NetBuf *)AllocateZeroPool (NetBufSize (BlockOpNum));
  if (Nbuf == NULL) {
    return NULL;
  }
  Nbuf->Signature  = NET_BUF_SIGNATURE;
  Nbuf->RefCnt     = 1;
  Nbuf->BlockOpNum = BlockOpNum;
  InitializeListHead (&Nbuf->List);
  if (BlockCount != 0) {
    NetVector *Vector = (NetVector *)AllocateZeroPool (NetVectorSize (BlockCount));
    if (Vector == NULL) {
      FreePool (Nbuf);
      return NULL;
    }
    Vector->Signature  = NET_VECTOR_SIGNATURE;
    Vector->RefCnt     = 1;
    Vector->BlockCount = BlockCount;
    Nbuf->Vector       = Vector;
  }
  return Nbuf;
}

NetBuf *NetBufCreate (UINT32 Len) {
  ASSERT (Len > 0);
  NetBuf *Nbuf = NetBufAllocateShell (1, 1);
  if (Nbuf == NULL) {
    return NULL;
  }
  UINT8 *Bulk = (UINT8 *)AllocatePool (Len);
  if (Bulk == NULL) {
    // The pieces are freed by hand because NetBufRelease would go through NetVectorRelease, which
    // frees a Bulk that was never allocated.
    FreePool (Nbuf->Vector);
    FreePool (Nbuf);
    return NULL;
  }
  NetVector *Vector   = Nbuf->Vector;
  Vector->Len         = Len;
  Vector->Block[0]    = { Len, Bulk };
  // The window starts empty at the front of the block, with Head and Tail both at Bulk. A new
  // buffer therefore has TotalSize 0, and its Len bytes are room to be claimed with NetBufExtend.
  Nbuf->BlockOp[0]    = { Bulk, Bulk + Len, Bulk, Bulk, 0 };
  return Nbuf;
}

// Drops one reference and frees the storage with the last. Without a Free callback the vector owns
// each block; with one, the callback gives the storage back and only a first block marked
// NET_VECTOR_OWN_FIRST is freed here.
VOID NetVectorRelease (NetVector *Vector) {
  ASSERT ((Vector != NULL) && (Vector->Signature == NET_VECTOR_SIGNATURE) && (Vector->RefCnt > 0));
  if (--Vector->RefCnt > 0) {
    return;
  }
  if (Vector->Free != NULL) {
    // The storage is someone else's, but for a first block the vector made itself.
    if ((Vector->Flag & NET_VECTOR_OWN_FIRST) != 0) {
      FreePool (Vector->Block[0].Bulk);
    }
    Vector->Free (Vector->Arg);
  } else {
    for (UINT32 Index = 0; Index < Vector->BlockCount; Index++) {
      FreePool (Vector->Block[Index].Bulk);
    }
  }
  Vector->Signature = 0;
  FreePool (Vector);
}

// Two counts are at work: RefCnt here counts owners of this shell, the vector's counts users of
// the storage. The last release of a shell gives up just one vector reference, so clones and
// fragments keep the data alive.
INTN NetBufRelease (NetBuf *Nbuf) {
  NetCheckBuf (Nbuf);
  ASSERT (Nbuf->RefCnt > 0);
  INTN Remaining = --Nbuf->RefCnt;
  if (Remaining == 0) {
    if (Nbuf->Vector != NULL) {
      NetVectorRelease (Nbuf->Vector);
    }
    Nbuf->Signature = 0;
    FreePool (Nbuf);
  }
  return Remaining;
}

// The Free callback of a buffer made by NetBufGetFragment. Arg is the parent's vector, and this
// returns the reference the fragment took on it, which may in turn free the parent's storage.
VOID EFIAPI NetBufFragmentFree (VOID *Arg) {
  NetVectorRelease ((NetVector *)Arg);
}

VOID NetBufFreeList (LIST_ENTRY *Head) {
  ASSERT (Head != NULL);
  while (!IsListEmpty (Head)) {
    LIST_ENTRY *Entry = Head->ForwardLink;
    // Unlinked before the release, because the release may free the memory that holds the link. A
    // buffer with other owners survives, off the list.
    RemoveEntryList (Entry);
    NetBufRelease (NetBufFromListEntry (Entry));
  }
}

// Moves the empty window forward so that headers can later be put in front with NetBufExtend from
// the head. It works only on a buffer with one block, no data yet and storage of its own:
// reserving 40 of 100 bytes leaves 60 for data.
VOID NetBufReserveHead (NetBuf *Nbuf, UINT32 Len) {
  NetCheckBuf (Nbuf);
  ASSERT ((Nbuf->BlockOpNum == 1) && (Nbuf->TotalSize == 0));
  ASSERT ((Nbuf->Vector->Free == NULL) && (Nbuf->Vector->Len >= Len));
  Nbuf->BlockOp[0].Head += Len;
  Nbuf->BlockOp[0].Tail += Len;
  ASSERT (Nbuf->BlockOp[0].Tail <= Nbuf->BlockOp[0].BlockTail);
}

// Grows the data by Len contiguous bytes and returns where they start, uninitialized. The request
// is never split over blocks: if neither the block at that end of the data nor its outer neighbour
// has room, the result is NULL and nothing changes.
UINT8 *NetBufExtend (NetBuf *Nbuf, UINT32 Len, BOOLEAN FromHead) {
  NetCheckBuf (Nbuf);
  ASSERT (Len > 0);
  UINT32 Index = 0;
  if (FromHead) {
    if (Nbuf->TotalSize != 0) {
      // Finds the block holding the first byte. In a buffer from NetBufGetFragment with 40 bytes
      // of head space that is block 1, which has no room in front, so a 20-byte header steps back
      // to block 0 and takes its last 20 bytes.
      NetBufGetBytePointer (Nbuf, 0, &Index);
      if (((UINTN)(Nbuf->BlockOp[Index].Head - Nbuf->BlockOp[Index].BlockHead) < Len) && (Index > 0)) {
        Index--;
      }
    }
    NetBlockOp &BlockOp = Nbuf->BlockOp[Index];
    if ((UINTN)(BlockOp.Head - BlockOp.BlockHead) < Len) {
      return NULL;
    }
    BlockOp.Head    -= Len;
    BlockOp.Size    += Len;
    Nbuf->TotalSize += Len;
    return BlockOp.Head;
  }
  // With no data yet the search is skipped and block 0 is used, which is where NetBufReserveHead
  // placed the window.
  if (Nbuf->TotalSize != 0) {
    NetBufGetBytePointer (Nbuf, Nbuf->TotalSize - 1, &Index);
    if (((UINTN)(Nbuf->BlockOp[Index].BlockTail - Nbuf->BlockOp[Index].Tail) < Len) &&
        (Index < Nbuf->BlockOpNum - 1)) {
      Index++;
    }
  }
  NetBlockOp &BlockOp = Nbuf->BlockOp[Index];
  if ((UINTN)(BlockOp.BlockTail - BlockOp.Tail) < Len) {
    return NULL;
  }
  UINT8 *Start     = BlockOp.Tail;
  BlockOp.Tail    += Len;
  BlockOp.Size    += Len;
  Nbuf->TotalSize += Len;
  return Start;
}

// Cuts up to Len bytes from one end and returns the number cut, at most TotalSize. Blocks of 10
// and 20 bytes trimmed by 15 from the head lose 10 and 5; from the tail the second block alone
// loses 15.
UINT32 NetBufTrimBytes (NetBuf *Nbuf, UINT32 Len, BOOLEAN FromHead) {
  NetCheckBuf (Nbuf);
  if ((Len == 0) || (Nbuf->TotalSize == 0)) {
    return 0;
  }
  if (Len > Nbuf->TotalSize) {
    Len = Nbuf->TotalSize;
  }
  Nbuf->TotalSize -= Len;
  UINT32 Trimmed   = Len;
  for (UINT32 Step = 0; (Step < Nbuf->BlockOpNum) && (Len > 0); Step++) {
    UINT32      Index   = FromHead ? Step : Nbuf->BlockOpNum - 1 - Step;
    NetBlockOp &BlockOp = Nbuf->BlockOp[Index];
    // Skips blocks without data, such as the head-room block of a fragment, which would otherwise
    // take a cut of zero.
    if (BlockOp.Size == 0) {
      continue;
    }
    UINT32 Cut = (Len > BlockOp.Size) ? BlockOp.Size : Len;
    NetBlockOpTrim (&BlockOp, Cut, FromHead);
    Len -= Cut;
  }
  return Trimmed;
}

// Walks the blocks, adding up their sizes, to turn a packet offset into an address. An offset at
// or past TotalSize gives NULL and leaves Index unwritten. The pointer is good only up to the end
// of its block.
UINT8 *NetBufGetBytePointer (NetBuf *Nbuf, UINT32 Offset, UINT32 *Index) {
  NetCheckBuf (Nbuf);
  if (Offset >= Nbuf->TotalSize) {
    return NULL;
  }
  UINT32 Current = 0;
  for (UINT32 Loop = 0; Loop < Nbuf->BlockOpNum; Loop++) {
    NetBlockOp &BlockOp = Nbuf->BlockOp[Loop];
    // The strict comparison passes over empty blocks: with sizes 10, 0 and 20, offset 10 lands on
    // the first byte of block 2.
    if (Offset < Current + BlockOp.Size) {
      if (Index != NULL) {
        *Index = Loop;
      }
      return BlockOp.Head + (Offset - Current);
    }
    Current += BlockOp.Size;
  }
  return NULL;
}

// Makes the window fill the given range completely, leaving no room at either end. TotalSize is
// left to the caller.
VOID NetBufPointBlockOp (NetBuf *Nbuf, UINT8 *Bulk, UINT32 Len, UINT32 Index) {
  NetCheckBuf (Nbuf);
  ASSERT (Index < Nbuf->BlockOpNum);
  Nbuf->BlockOp[Index] = { Bulk, Bulk + Len, Bulk, Bulk + Len, Len };
}

// Records the storage in the vector and points the block operation with the same Index at it, so
// Index must be valid in both arrays. The vector's Len and the buffer's TotalSize are set by the
// caller.
VOID NetBufBindBlock (NetBuf *Nbuf, UINT8 *Bulk, UINT32 Len, UINT32 Index) {
  NetCheckBuf (Nbuf);
  ASSERT (Index < Nbuf->Vector->BlockCount);
  Nbuf->Vector->Block[Index] = { Len, Bulk };
  NetBufPointBlockOp (Nbuf, Bulk, Len, Index);
}

// Builds a buffer over external pieces without copying them, except for the first HeadLen bytes,
// which are gathered into an own block behind HeadSpace bytes of room. On success the storage goes
// back through ExtFree(Arg) at the last release; on failure ExtFree is not called and the caller
// still owns everything. The fragment array can be reused afterwards.
NetBuf *NetBufFromFragments (NetFragment *ExtFragment, UINT32 ExtNum, UINT32 HeadSpace, UINT32 HeadLen,
                             NET_VECTOR_EXT_FREE ExtFree, VOID *Arg) {
  ASSERT ((ExtFragment != NULL) && (ExtNum > 0) && (ExtFree != NULL));
  // Nothing needs gathering when the first fragment already holds the header contiguously or there
  // is only one fragment.
  if ((ExtFragment[0].Len >= HeadLen) || (ExtNum == 1)) {
    HeadLen = 0;
  }
  UINT32 SavedIndex = 0;
  UINT32 SavedLen   = 0;
  UINT8 *SavedBulk  = NULL;
  BOOLEAN Saved     = FALSE;
  UINT32 BlockNum   = ExtNum;
  UINT8 *FirstBlock = NULL;
  UINT32 Copied     = 0;
  UINT32 Index      = 0;
  if ((HeadSpace != 0) || (HeadLen != 0)) {
    FirstBlock = (UINT8 *)AllocatePool ((UINTN)HeadSpace + HeadLen);
    if (FirstBlock == NULL) {
      return NULL;
    }
    BlockNum++;
  }
  // The first HeadLen bytes gathered into the first block, after its head space.
  if (HeadLen > 0) {
    UINT8 *Header = FirstBlock + HeadSpace;
    for (Index = 0; Index < ExtNum; Index++) {
      UINT32 Want = HeadLen - Copied;
      // A fragment used up by the header needs no block of its own. For lengths 10, 20, 30 and
      // HeadLen 24, the count starts at 3 + 1, drops to 3 after the first fragment, and the second
      // gives 14 bytes and keeps 6. The blocks then hold 24, 6 and 30 bytes.
      if (ExtFragment[Index].Len <= Want) {
        CopyMem (Header + Copied, ExtFragment[Index].Bulk, ExtFragment[Index].Len);
        Copied += ExtFragment[Index].Len;
        BlockNum--;
      } else {
        CopyMem (Header + Copied, ExtFragment[Index].Bulk, Want);
        Copied    += Want;
        // The split fragment is shortened in the caller's array for the binding loop below, so its
        // old values are kept and restored on both the success and the failure path.
        SavedIndex = Index;
        SavedLen   = ExtFragment[Index].Len;
        SavedBulk  = ExtFragment[Index].Bulk;
        Saved      = TRUE;
        ExtFragment[Index].Bulk += Want;
        ExtFragment[Index].Len  -= Want;
        break;
      }
      if (Copied == HeadLen) {
        // The header ended exactly at a fragment boundary, so binding has to continue with the
        // next one; otherwise these bytes would appear twice.
        Index++;
        break;
      }
    }
  }
  NetBuf *Nbuf = NetBufAllocateShell (BlockNum, BlockNum);
  if (Nbuf == NULL) {
    if (Saved) {
      ExtFragment[SavedIndex].Bulk = SavedBulk;
      ExtFragment[SavedIndex].Len  = SavedLen;
    }
    FreePool (FirstBlock);
    return NULL;
  }
  NetVector *Vector = Nbuf->Vector;
  Vector->Free      = ExtFree;
  Vector->Arg       = Arg;
  Vector->Flag      = (FirstBlock != NULL) ? NET_VECTOR_OWN_FIRST : 0;
  UINT32 CurBlock   = 0;
  UINT32 TotalLen   = 0;
  if (FirstBlock != NULL) {
    // The block is bound whole, then the window is moved past the head space, which stays
    // available to NetBufExtend.
    NetBufBindBlock (Nbuf, FirstBlock, HeadSpace + Copied, 0);
    Nbuf->BlockOp[0].Head += HeadSpace;
    Nbuf->BlockOp[0].Size  = Copied;
    TotalLen              += Copied;
    CurBlock++;
  }
  for (; Index < ExtNum; Index++) {
    NetBufBindBlock (Nbuf, ExtFragment[Index].Bulk, ExtFragment[Index].Len, CurBlock);
    TotalLen += ExtFragment[Index].Len;
    CurBlock++;
  }
  if (Saved) {
    ExtFragment[SavedIndex].Bulk = SavedBulk;
    ExtFragment[SavedIndex].Len  = SavedLen;
  }
  Vector->Len     = TotalLen + HeadSpace;
  Nbuf->TotalSize = TotalLen;
  return Nbuf;
}

// On entry *ExtNum is the capacity of the array, on success the number of entries filled. Empty
// blocks are left out. When the array is too small, *ExtNum keeps its value although entries may
// already have been written.
EFI_STATUS NetBufListFragments (NetBuf *Nbuf, NetFragment *ExtFragment, UINT32 *ExtNum) {
  NetCheckBuf (Nbuf);
  UINT32 Current = 0;
  for (UINT32 Index = 0; Index < Nbuf->BlockOpNum; Index++) {
    if (Nbuf->BlockOp[Index].Size == 0) {
      continue;
    }
    if (Current >= *ExtNum) {
      return EFI_BUFFER_TOO_SMALL;
    }
    ExtFragment[Current++] = { Nbuf->BlockOp[Index].Size, Nbuf->BlockOp[Index].Head };
  }
  *ExtNum = Current;
  return EFI_SUCCESS;
}

NetBuf *NetBufFromBufferList (LIST_ENTRY *BufList, VOID *Arg) {
  ASSERT (BufList != NULL);
  UINT32 Degree = 0;
  for (LIST_ENTRY *Entry = BufList->ForwardLink; Entry != BufList; Entry = Entry->ForwardLink) {
    // Counts all block operations, empty ones too, so the array is large enough for the non-empty
    // ones collected below.
    Degree += NetBufFromListEntry (Entry)->BlockOpNum;
  }
  if (Degree == 0) {
    return NULL;
  }
  NetFragment *Fragment = (NetFragment *)AllocatePool (Degree * sizeof (NetFragment));
  if (Fragment == NULL) {
    return NULL;
  }
  UINT32 Current = 0;
  for (LIST_ENTRY *Entry = BufList->ForwardLink; Entry != BufList; Entry = Entry->ForwardLink) {
    NetBuf *Nbuf = NetBufFromListEntry (Entry);
    for (UINT32 Index = 0; Index < Nbuf->BlockOpNum; Index++) {
      if (Nbuf->BlockOp[Index].Size != 0) {
        Fragment[Current++] = { Nbuf->BlockOp[Index].Size, Nbuf->BlockOp[Index].Head };
      }
    }
  }
  // No head space and no header length means nothing is copied. When the result is NULL,
  // NetBufReleaseList has not run and the list with its buffers still belongs to the caller.
  NetBuf *Result = (Current == 0) ? NULL : NetBufFromFragments (Fragment, Current, 0, 0, NetBufReleaseList, Arg);
  FreePool (Fragment);
  return Result;
}

// Makes a second shell over the same storage. Trimming or extending one leaves the other's window
// alone, but bytes written through one are seen through the other.
NetBuf *NetBufClone (NetBuf *Nbuf) {
  NetCheckBuf (Nbuf);
  NetBuf *Clone = (NetBuf *)AllocatePool (NetBufSize (Nbuf->BlockOpNum));
  if (Clone == NULL) {
    return NULL;
  }
  // The memory comes from AllocatePool and is not zeroed, so each field has to be set here.
  Clone->Signature = NET_BUF_SIGNATURE;
  Clone->RefCnt    = 1;
  InitializeListHead (&Clone->List);
  Clone->Ip        = Nbuf->Ip;
  Clone->Transport = Nbuf->Transport;
  ZeroMem (Clone->TransportHeader, sizeof (Clone->TransportHeader));
  CopyMem (Clone->ProtocolData, Nbuf->ProtocolData, NET_PROTO_DATA);
  Clone->Vector = Nbuf->Vector;
  Clone->Vector->RefCnt++;
  Clone->BlockOpNum = Nbuf->BlockOpNum;
  Clone->TotalSize  = Nbuf->TotalSize;
  CopyMem (Clone->BlockOp, Nbuf->BlockOp, sizeof (NetBlockOp) * Nbuf->BlockOpNum);
  return Clone;
}

// Gives a new buffer over Len bytes of this one, sharing the data and adding a private first block
// of HeadSpace bytes for headers. The parent shell may be released first, because the child holds
// a reference on its vector. An empty or out-of-range request gives NULL.
NetBuf *NetBufGetFragment (NetBuf *Nbuf, UINT32 Offset, UINT32 Len, UINT32 HeadSpace) {
  NetCheckBuf (Nbuf);
  ASSERT (HeadSpace > 0);
  // The sum is made in 64 bits: in 32 bits, offset 0xFFFFFFFF with length 2 would wrap to 1 and
  // pass.
  if ((Len == 0) || ((UINT64)Offset + Len > Nbuf->TotalSize)) {
    return NULL;
  }
  UINT32 First = 0;
  UINT32 Last  = 0;
  UINT8 *Start = NetBufGetBytePointer (Nbuf, Offset, &First);
  NetBufGetBytePointer (Nbuf, Offset + Len - 1, &Last);
  ASSERT ((Start != NULL) && (Last >= First));
  UINT32 FirstSkip = (UINT32)(Start - Nbuf->BlockOp[First].Head);

  // The vector owns just the head block, while the operations cover that block and each parent
  // block from First to Last: blocks 1 to 3 need 3 + 1 = 4.
  NetBuf *Child = NetBufAllocateShell (1, Last - First + 2);
  if (Child == NULL) {
    return NULL;
  }
  UINT8 *FirstBulk = (UINT8 *)AllocatePool (HeadSpace);
  if (FirstBulk == NULL) {
    FreePool (Child->Vector);
    FreePool (Child);
    return NULL;
  }
  NetVector *Vector = Child->Vector;
  Vector->Free      = NetBufFragmentFree;
  Vector->Arg       = Nbuf->Vector;
  Vector->Flag      = NET_VECTOR_OWN_FIRST;
  Vector->Len       = HeadSpace;
  NetBufBindBlock (Child, FirstBulk, HeadSpace, 0);
  // Head moves up to Tail, so block 0 holds no data and all of it is head room.
  Child->BlockOp[0].Head += HeadSpace;
  Child->BlockOp[0].Size  = 0;
  // Taken after the last step that can fail, so the error paths above have no reference to give
  // back.
  Nbuf->Vector->RefCnt++;

  Child->TotalSize = Len;
  UINT32 Remain    = Len;
  UINT32 Current   = 1;
  for (UINT32 Index = First; (Index <= Last) && (Remain > 0); Index++) {
    NetBlockOp &Source = Nbuf->BlockOp[Index];
    // Only the first block is entered partway. From blocks of 10 and 20 bytes, offset 6 and length
    // 10 give 4 bytes of the first and 6 of the second.
    UINT32      Skip   = (Index == First) ? FirstSkip : 0;
    UINT32      Take   = Source.Size - Skip;
    if (Take > Remain) {
      Take = Remain;
    }
    // The child's window is limited to its slice, so extending the child cannot run into
    // neighbouring parent bytes.
    NetBufPointBlockOp (Child, Source.Head + Skip, Take, Current++);
    Remain -= Take;
  }
  CopyMem (Child->ProtocolData, Nbuf->ProtocolData, NET_PROTO_DATA);
  return Child;
}

// Copies at most Len bytes from Offset into Dest and returns the number copied, which is smaller
// when the data ends first. Dest needs room for that many; the buffer itself is unchanged.
UINT32 NetBufCopyPrefix (NetBuf *Nbuf, UINT32 Offset, UINT32 Len, UINT8 *Dest) {
  NetCheckBuf (Nbuf);
  ASSERT (Dest != NULL);
  if ((Len == 0) || (Offset >= Nbuf->TotalSize)) {
    return 0;
  }
  if (Len > Nbuf->TotalSize - Offset) {
    Len = Nbuf->TotalSize - Offset;
  }
  UINT32 Index = 0;
  UINT8 *Start = NetBufGetBytePointer (Nbuf, Offset, &Index);
  UINT32 Copied = 0;
  for (; (Index < Nbuf->BlockOpNum) && (Copied < Len); Index++) {
    NetBlockOp &BlockOp = Nbuf->BlockOp[Index];
    // Start applies to the first block only. It points at an existing byte, so that pass copies at
    // least one and Copied is no longer 0 on the next.
    UINT8      *From    = (Copied == 0) ? Start : BlockOp.Head;
    UINT32      Avail   = (UINT32)(BlockOp.Tail - From);
    UINT32      Take    = (Avail > Len - Copied) ? Len - Copied : Avail;
    CopyMem (Dest + Copied, From, Take);
    Copied += Take;
  }
  return Copied;
}

// Makes an independent copy with the data in one contiguous block behind HeadSpace free bytes. The
// total is computed in 64 bits so that a sum beyond 32 bits is refused instead of wrapping.
NetBuf *NetBufCopyWithHeadroom (NetBuf *Nbuf, UINT32 HeadSpace) {
  NetCheckBuf (Nbuf);
  UINT64 Total = (UINT64)Nbuf->TotalSize + HeadSpace;
  if ((Total == 0) || (Total > MAX_UINT32)) {
    return NULL;
  }
  NetBuf *Duplicate = NetBufCreate ((UINT32)Total);
  if (Duplicate == NULL) {
    return NULL;
  }
  CopyMem (Duplicate->ProtocolData, Nbuf->ProtocolData, NET_PROTO_DATA);
  // Has to come before the data is added, because NetBufReserveHead requires an empty buffer. What
  // remains is exactly TotalSize bytes, so the extension below fits.
  NetBufReserveHead (Duplicate, HeadSpace);
  if (Nbuf->TotalSize != 0) {
    UINT8 *Dest = NetBufExtend (Duplicate, Nbuf->TotalSize, FALSE);
    NetBufCopyPrefix (Nbuf, 0, Nbuf->TotalSize, Dest);
  }
  return Duplicate;
}

UINT16 NetBufOnesSum (NetBuf *Nbuf) {
  NetCheckBuf (Nbuf);
  UINT16 TotalSum = 0;
  UINT32 Offset   = 0;
  for (UINT32 Index = 0; Index < Nbuf->BlockOpNum; Index++) {
    NetBlockOp &BlockOp = Nbuf->BlockOp[Index];
    if (BlockOp.Size == 0) {
      continue;
    }
    UINT16 BlockSum = NetBytesOnesSum (BlockOp.Head, BlockOp.Size);
    // A block that starts at an odd position of the packet has its bytes in the other lanes.
    if ((Offset & 1) != 0) {
      // Swapping the bytes of a ones' complement sum equals summing with the lanes exchanged.
      // After a 3-byte block the next starts at offset 3, so its sum 0x1234 counts as 0x3412.
      BlockSum = (UINT16)((BlockSum << 8) | (BlockSum >> 8));
    }
    TotalSum = NetAddChecksum (TotalSum, BlockSum);
    Offset  += BlockOp.Size;
  }
  return TotalSum;
}

VOID NetBufQueueInit (NetBufQueue *NbufQue) {
  ASSERT (NbufQue != NULL);
  NbufQue->Signature = NET_QUE_SIGNATURE;
  NbufQue->RefCnt    = 1;
  InitializeListHead (&NbufQue->List);
  InitializeListHead (&NbufQue->BufList);
  NbufQue->BufSize = 0;
  NbufQue->BufNum  = 0;
}

// The queue takes over the caller's reference, which NetBufQueueFlush later releases. The buffer
// is linked through its own List, so it can be on only one list at a time. BufSize adds the size
// as it is now and does not follow later changes to the buffer.
VOID NetBufQueueAppend (NetBufQueue *NbufQue, NetBuf *Nbuf) {
  ASSERT ((NbufQue != NULL) && (NbufQue->Signature == NET_QUE_SIGNATURE));
  NetCheckBuf (Nbuf);
  InsertTailList (&NbufQue->BufList, &Nbuf->List);
  NbufQue->BufSize += Nbuf->TotalSize;
  NbufQue->BufNum++;
}

// Copies from the front of the queue across buffer boundaries and leaves the queue as it was. The
// result is the number of bytes copied, limited by BufSize.
UINT32 NetBufQueueCopy (NetBufQueue *NbufQue, UINT32 Len, UINT8 *Dest) {
  ASSERT ((NbufQue != NULL) && (NbufQue->Signature == NET_QUE_SIGNATURE) && (Dest != NULL));
  if ((Len == 0) || (NbufQue->BufSize == 0)) {
    return 0;
  }
  if (Len > NbufQue->BufSize) {
    Len = NbufQue->BufSize;
  }
  UINT32 Copied = 0;
  for (LIST_ENTRY *Entry = NbufQue->BufList.ForwardLink; (Entry != &NbufQue->BufList) && (Copied < Len);
       Entry = Entry->ForwardLink) {
    NetBuf *Nbuf = NetBufFromListEntry (Entry);
    Copied += NetBufCopyPrefix (Nbuf, 0, Len - Copied, Dest + Copied);
  }
  return Copied;
}

// Leaves the queue empty but initialized, so it can be filled again.
VOID NetBufQueueFlush (NetBufQueue *NbufQue) {
  ASSERT ((NbufQue != NULL) && (NbufQue->Signature == NET_QUE_SIGNATURE));
  NetBufFreeList (&NbufQue->BufList);
  NbufQue->BufSize = 0;
  NbufQue->BufNum  = 0;
}
