// Packet buffers: block-op arithmetic, head room, fragments and their free callback, the
// odd-offset checksum, queues, and random operation sequences checked against a flat model.
#include <network/lib/NetLib.h>
#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <support/base/MemoryAllocationLib.h>

#include "FakeUefi.h"

#include <cstring>
#include <random>
#include <vector>

const CHAR8 *const gEfiCallerBaseName = "NetBufferTest";

namespace {

using fakeuefi::FakeUefiTest;
using fakeuefi::Uefi;

using Bytes = std::vector<UINT8>;

// Reads the data through NetBufCopyPrefix, so block boundaries do not show and chains of different
// shape compare equal. An empty buffer skips the copy, because data () of an empty vector may be
// null.
Bytes Contents (NetBuf *Nbuf) {
  Bytes Out (Nbuf->TotalSize);
  if (!Out.empty ()) {
    EXPECT_EQ (NetBufCopyPrefix (Nbuf, 0, Nbuf->TotalSize, Out.data ()), Nbuf->TotalSize);
  }
  return Out;
}

// Byte i is Seed + 7 * i modulo 256, so Seed 1 gives 1, 8, 15. As 7 is odd, a value comes back
// after 256 bytes and not sooner, which makes a small shift of the data visible in a comparison.
Bytes Pattern (size_t Length, UINT8 Seed = 1) {
  Bytes Out (Length);
  for (size_t Index = 0; Index < Length; Index++) {
    Out[Index] = (UINT8)(Seed + Index * 7);
  }
  return Out;
}

// A buffer of Length bytes of Pattern with Head bytes of head room.
NetBuf *Filled (UINT32 Length, UINT32 Head = 0) {
  // Asks for room for both parts, then sets the head aside while the buffer is still empty;
  // NetBufReserveHead asserts once there is data.
  NetBuf *Nbuf = NetBufCreate (Length + Head);
  NetBufReserveHead (Nbuf, Head);
  Bytes Data = Pattern (Length);
  // NetBufExtend asserts on a length of zero, so an empty buffer is left as reserved.
  if (Length > 0) {
    memcpy (NetBufExtend (Nbuf, Length, FALSE), Data.data (), Length);
  }
  return Nbuf;
}

// The plain one's-complement sum of RFC 1071 over bytes, in network order.
UINT16 ReferenceSum (const Bytes &Data) {
  UINT32 Sum = 0;
  for (size_t Index = 0; Index < Data.size (); Index += 2) {
    UINT32 Word = (UINT32)Data[Index] << 8;
    // An odd last byte is the high half of a word padded with zero: 01 02 03 gives 0x0102 + 0x0300
    // = 0x0402.
    if (Index + 1 < Data.size ()) {
      Word |= Data[Index + 1];
    }
    Sum += Word;
  }
  // One fold can carry again, hence the loop: 0x1FFFF becomes 0x10000, then 0x0001.
  while (Sum >> 16) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return (UINT16)Sum;
}

// A one's-complement sum taken over byte-swapped words is the byte-swapped sum, so one swap
// converts between the library's native order and ReferenceSum: 0x0204 becomes 0x0402.
UINT16 Swap (UINT16 Value) { return (UINT16)((Value << 8) | (Value >> 8)); }

int                 gFreeCalls = 0;
// Arg must point to an int that outlives the last buffer using the storage, since the call comes
// at the final release. Tests read that int to see how often their own storage came back.
VOID EFIAPI CountFree (VOID *Arg) { gFreeCalls++; *(int *)Arg += 1; }

class NetBufferTest : public FakeUefiTest {
protected:
  void SetUp () override {
    FakeUefiTest::SetUp ();
    gFreeCalls = 0;
  }
};

TEST_F (NetBufferTest, CreateReserveExtendAndTrim) {
  NetBuf *Nbuf = NetBufCreate (100);
  ASSERT_NE (Nbuf, nullptr);
  EXPECT_EQ (Nbuf->Signature, NET_BUF_SIGNATURE);
  EXPECT_EQ (Nbuf->RefCnt, 1);
  EXPECT_EQ (Nbuf->TotalSize, 0u);
  // Splits the 100 bytes into 40 of head room and 60 of tail room, which the extensions below use
  // up to the limit.
  NetBufReserveHead (Nbuf, 40);
  EXPECT_EQ (Nbuf->BlockOp[0].Head - Nbuf->BlockOp[0].BlockHead, 40);

  // From the head of an empty buffer: entry 0's reserved room.
  UINT8 *Header = NetBufExtend (Nbuf, 20, TRUE);
  ASSERT_NE (Header, nullptr);
  // Head room is taken from its end, next to the data: 40 - 20 leaves the header at offset 20.
  EXPECT_EQ (Header, Nbuf->BlockOp[0].BlockHead + 20);
  memset (Header, 0xAA, 20);
  UINT8 *Tail = NetBufExtend (Nbuf, 60, FALSE);
  ASSERT_NE (Tail, nullptr);
  memset (Tail, 0xBB, 60);
  EXPECT_EQ (Nbuf->TotalSize, 80u);
  // No room left at either end: NULL, the buffer unchanged.
  EXPECT_EQ (NetBufExtend (Nbuf, 21, TRUE), nullptr);
  // The head has 40 - 20 = 20 bytes left, so 21 do not fit; the tail has 60 - 60 = 0 left, so not
  // even one does.
  EXPECT_EQ (NetBufExtend (Nbuf, 1, FALSE), nullptr);
  EXPECT_EQ (Nbuf->TotalSize, 80u);

  EXPECT_EQ (NetBufTrimBytes (Nbuf, 0, TRUE), 0u);
  EXPECT_EQ (NetBufTrimBytes (Nbuf, 20, TRUE), 20u);
  // With the 20 bytes of 0xAA gone, offset 0 must be the first byte of the tail part.
  EXPECT_EQ (*NetBufGetBytePointer (Nbuf, 0, NULL), 0xBB);
  // More than there is: exactly TotalSize goes.
  EXPECT_EQ (NetBufTrimBytes (Nbuf, 1000, FALSE), 60u);
  EXPECT_EQ (Nbuf->TotalSize, 0u);
  EXPECT_EQ (NetBufGetBytePointer (Nbuf, 0, NULL), nullptr);
  // Zero is the result when the buffer's one reference is dropped.
  EXPECT_EQ (NetBufRelease (Nbuf), 0);
}

TEST_F (NetBufferTest, TrimSkipsEmptyEntriesBothWays) {
  // Three data pieces with empty entries between them.
  Bytes   A = Pattern (5, 1), B = Pattern (7, 50), C = Pattern (3, 90);
  int     Freed = 0;
  // The empty entries hold valid pointers but no bytes, so the total is 5 + 7 + 3 = 15. Each trim
  // must step over an empty entry to reach B.
  NetFragment Fragments[] = { { 5, A.data () }, { 0, B.data () }, { 7, B.data () }, { 0, C.data () }, { 3, C.data () } };
  NetBuf *Nbuf = NetBufFromFragments (Fragments, 5, 0, 0, CountFree, &Freed);
  ASSERT_NE (Nbuf, nullptr);
  EXPECT_EQ (Nbuf->TotalSize, 15u);
  EXPECT_EQ (NetBufTrimBytes (Nbuf, 6, TRUE), 6u);    // A and one byte of B
  EXPECT_EQ (NetBufTrimBytes (Nbuf, 4, FALSE), 4u);   // C and one byte of B
  // B keeps its middle 5 bytes, which agrees with 15 - 6 - 4.
  Bytes Expected (B.begin () + 1, B.end () - 1);
  EXPECT_EQ (Contents (Nbuf), Expected);
  NetBufRelease (Nbuf);
  // Trimming narrowed the view of the storage; the whole of it still goes back in a single call.
  EXPECT_EQ (Freed, 1);
}

TEST_F (NetBufferTest, ExtendFromHeadFallsBackToEarlierEmptyEntry) {
  // Entry 0: 30 bytes of head room and no data; entry 1: data with no head room.
  Bytes   Data = Pattern (10);
  int     Freed = 0;
  NetFragment Fragment = { 10, Data.data () };
  NetBuf *Nbuf = NetBufFromFragments (&Fragment, 1, 30, 0, CountFree, &Freed);
  ASSERT_NE (Nbuf, nullptr);
  // One entry for the reserved room and one for the fragment. The extension has to find the room
  // in entry 0 although the data starts in entry 1.
  ASSERT_EQ (Nbuf->BlockOpNum, 2u);
  UINT8 *Header = NetBufExtend (Nbuf, 20, TRUE);
  ASSERT_NE (Header, nullptr);
  EXPECT_EQ (Header, Nbuf->BlockOp[0].Head);
  EXPECT_EQ (Nbuf->BlockOp[0].Size, 20u);
  EXPECT_EQ (Nbuf->TotalSize, 30u);
  // 30 - 20 = 10 bytes of room remain, one too few.
  EXPECT_EQ (NetBufExtend (Nbuf, 11, TRUE), nullptr);
  NetBufRelease (Nbuf);
  EXPECT_EQ (Freed, 1);   // the caller's storage back once; the head block freed by the vector
}

TEST_F (NetBufferTest, FragmentSharesStorageUntilBothAreReleased) {
  NetBuf *Source = Filled (300);
  Bytes   Whole  = Contents (Source);
  // Takes 100 bytes from offset 0 and asks for 60 bytes of head room. The source was made without
  // any, so that room cannot come from the source's own storage.
  NetBuf *Piece  = NetBufGetFragment (Source, 0, 100, 60);
  ASSERT_NE (Piece, nullptr);
  EXPECT_EQ (Piece->TotalSize, 100u);
  EXPECT_EQ (Piece->BlockOp[0].Head - Piece->BlockOp[0].BlockHead, 60);
  // The piece holds a reference to the source's vector instead of copying the bytes; releasing the
  // piece must bring the count back to 1.
  EXPECT_EQ (Source->Vector->RefCnt, 2);
  EXPECT_EQ (Contents (Piece), Bytes (Whole.begin (), Whole.begin () + 100));
  ASSERT_NE (NetBufExtend (Piece, 20, TRUE), nullptr);   // a header goes in front in place

  NetBufRelease (Piece);
  EXPECT_EQ (Source->Vector->RefCnt, 1);
  // The header was placed in the piece's own room, so the source still reads as before.
  EXPECT_EQ (Contents (Source), Whole);

  // The other order: the source's storage lives on in the fragment.
  Piece = NetBufGetFragment (Source, 250, 50, 60);
  ASSERT_NE (Piece, nullptr);
  NetBufRelease (Source);
  EXPECT_EQ (Contents (Piece), Bytes (Whole.begin () + 250, Whole.end ()));
  NetBufRelease (Piece);

  Source = Filled (10);
  // An empty range is refused, and so is one that runs past the end: 5 + 6 = 11 of 10 bytes.
  EXPECT_EQ (NetBufGetFragment (Source, 0, 0, 60), nullptr);
  EXPECT_EQ (NetBufGetFragment (Source, 5, 6, 60), nullptr);
  NetBufRelease (Source);
}

TEST_F (NetBufferTest, FromFragmentsGathersTheHeaderAndRestoresTheCallersArray) {
  Bytes       A = Pattern (2, 1), B = Pattern (10, 30), C = Pattern (30, 70);
  NetFragment Fragments[] = { { 2, A.data () }, { 10, B.data () }, { 30, C.data () } };
  NetFragment Before[3];
  // Snapshot of lengths and pointers. The header ends inside the third fragment, and neither the
  // success nor the failure below may leave the array altered.
  memcpy (Before, Fragments, sizeof (Before));
  int     Freed = 0;
  NetBuf *Nbuf  = NetBufFromFragments (Fragments, 3, 16, 20, CountFree, &Freed);
  ASSERT_NE (Nbuf, nullptr);
  EXPECT_EQ (memcmp (Before, Fragments, sizeof (Before)), 0);
  EXPECT_EQ (Nbuf->TotalSize, 42u);
  EXPECT_EQ (Nbuf->BlockOp[0].Size, 20u);   // 2 + 10 + 8 bytes gathered
  EXPECT_EQ (Nbuf->BlockOp[0].Head - Nbuf->BlockOp[0].BlockHead, 16);
  // The vector's length counts the head room as well as the data, 42 + 16 = 58, while TotalSize
  // counts data alone.
  EXPECT_EQ (Nbuf->Vector->Len, 42u + 16u);
  Bytes Expected = A;
  Expected.insert (Expected.end (), B.begin (), B.end ());
  Expected.insert (Expected.end (), C.begin (), C.end ());
  EXPECT_EQ (Contents (Nbuf), Expected);

  NetFragment Listed[2];
  UINT32      Count = 2;
  EXPECT_EQ (NetBufListFragments (Nbuf, Listed, &Count), EFI_SUCCESS);
  EXPECT_EQ (Count, 2u);
  // C gave 8 of its 30 bytes to the gathered header, so the second entry starts inside C and has
  // 22.
  EXPECT_EQ (Listed[1].Len, 22u);
  Count = 1;
  EXPECT_EQ (NetBufListFragments (Nbuf, Listed, &Count), EFI_BUFFER_TOO_SMALL);
  // The count stays as passed in; it does not report the number of entries needed.
  EXPECT_EQ (Count, 1u);
  NetBufRelease (Nbuf);
  EXPECT_EQ (Freed, 1);

  // An allocation failure leaves nothing behind and does not call the free routine.
  Uefi ().FailAllocationsFrom = Uefi ().Allocations + 1;
  EXPECT_EQ (NetBufFromFragments (Fragments, 3, 16, 20, CountFree, &Freed), nullptr);
  EXPECT_EQ (memcmp (Before, Fragments, sizeof (Before)), 0);
  // Still the 1 from the release above: after a failure the storage remains the caller's to free.
  EXPECT_EQ (Freed, 1);
}

TEST_F (NetBufferTest, OnesSumAtOddOffsetsMatchesOneBlock) {
  Bytes Data = Pattern (97, 13);
  // An odd split starts the second fragment at an odd offset, where its bytes fall into the
  // opposite halves of the words. Splits 1 and 96 also leave a fragment of a single byte, and the
  // even ones serve as the plain case.
  for (UINT32 Split : { 1u, 2u, 3u, 48u, 49u, 96u }) {
    NetFragment Fragments[] = { { Split, Data.data () }, { 97 - Split, Data.data () + Split } };
    int         Freed       = 0;
    NetBuf     *Nbuf        = NetBufFromFragments (Fragments, 2, 0, 0, CountFree, &Freed);
    ASSERT_NE (Nbuf, nullptr);
    // Native-order sum: its byte swap is the network-order sum.
    EXPECT_EQ (Swap (NetBufOnesSum (Nbuf)), ReferenceSum (Data)) << "split " << Split;
    NetBufRelease (Nbuf);
  }
  const UINT8 Three[] = { 0x01, 0x02, 0x03 };
  // Read in native little-endian order, 01 02 is 0x0201 and the odd last byte is a low half,
  // giving 0x0204. That is ReferenceSum's 0x0402 with its bytes swapped.
  EXPECT_EQ (NetBytesOnesSum (Three, 3), 0x0201 + 0x03);
}

TEST_F (NetBufferTest, CloneCopyAndQueue) {
  NetBuf *Source = Filled (64, 16);
  Source->ProtocolData[0] = 0x5A;
  NetBuf *Clone = NetBufClone (Source);
  ASSERT_NE (Clone, nullptr);
  EXPECT_EQ (Clone->Vector, Source->Vector);
  EXPECT_EQ (Clone->ProtocolData[0], 0x5A);
  NetBuf *Copy = NetBufCopyWithHeadroom (Source, 40);
  ASSERT_NE (Copy, nullptr);
  // A clone shares the storage, while a copy has its own; hence its head room is the 40 asked for
  // and not the source's 16.
  EXPECT_NE (Copy->Vector, Source->Vector);
  EXPECT_EQ (Contents (Copy), Contents (Source));
  EXPECT_EQ (Copy->BlockOp[0].Head - Copy->BlockOp[0].BlockHead, 40);
  EXPECT_EQ (Copy->ProtocolData[0], 0x5A);

  NetBufQueue Queue;
  NetBufQueueInit (&Queue);
  // The queue takes over the references to both buffers, so the test does not release them itself;
  // the flush does.
  NetBufQueueAppend (&Queue, Clone);
  NetBufQueueAppend (&Queue, Copy);
  EXPECT_EQ (Queue.BufSize, 128u);
  EXPECT_EQ (Queue.BufNum, 2u);
  Bytes Out (200, 0);
  EXPECT_EQ (NetBufQueueCopy (&Queue, 200, Out.data ()), 128u);   // cut to what is queued
  Bytes Expected = Contents (Source);
  // The second 64 bytes come from Copy, which shows that the queue copy goes on from one buffer
  // into the next.
  EXPECT_TRUE (std::equal (Expected.begin (), Expected.end (), Out.begin () + 64));
  EXPECT_EQ (NetBufQueueCopy (&Queue, 0, Out.data ()), 0u);
  NetBufQueueFlush (&Queue);
  EXPECT_EQ (Queue.BufNum, 0u);
  // The clone's reference went with the flush; had the queue kept it, the count would be 2.
  EXPECT_EQ (Source->Vector->RefCnt, 1);
  NetBufRelease (Source);
}

TEST_F (NetBufferTest, FromBufferListKeepsTheSourcesAliveAsLongAsItself) {
  // The list head comes from the pool because the joined buffer takes it over and frees it; a head
  // on the stack could not be handed over.
  LIST_ENTRY *List = (LIST_ENTRY *)AllocatePool (sizeof (LIST_ENTRY));
  InitializeListHead (List);
  NetBuf *First  = Filled (10);
  NetBuf *Second = Filled (20);
  InsertTailList (List, &First->List);
  InsertTailList (List, &Second->List);
  Bytes Expected = Contents (First);
  Bytes More     = Contents (Second);
  Expected.insert (Expected.end (), More.begin (), More.end ());
  NetBuf *Joined = NetBufFromBufferList (List, List);
  ASSERT_NE (Joined, nullptr);
  EXPECT_EQ (Contents (Joined), Expected);
  NetBufRelease (Joined);   // releases both sources and frees the list head (the fixture checks)
}

// Random sequences of extend, trim, fragment and clone, each buffer checked against a flat copy.
TEST_F (NetBufferTest, RandomOperationsMatchAFlatModel) {
  // The fixed seed makes each run repeat the same sequence, so the round and step in a failure
  // message can be reached again.
  std::mt19937 Random (20261229);
  struct Held {
    NetBuf *Nbuf;
    Bytes   Model;
  };
  for (int Round = 0; Round < 200; Round++) {
    std::vector<Held> Live;
    UINT32            Size    = 1 + Random () % 300;
    UINT32            Head    = Random () % 80;
    // Buffers of odd rounds point straight into Storage, so it must stay in place until the
    // release loop at the end of the round.
    Bytes             Storage = Pattern (Size, (UINT8)Round);
    int               Freed   = 0;
    if (Round % 2 == 0) {
      Live.push_back ({ Filled (Size, Head), Pattern (Size) });
    } else {
      // The caller's storage in up to five pieces, some empty, with gathered header bytes.
      std::vector<NetFragment> Pieces;
      UINT32                   At = 0;
      // Take may be 0, which gives the empty pieces. The loop ends after four pieces or when all
      // bytes are dealt out, in which case the closing piece is empty: for Size 10, takes of 4, 0
      // and 6 are followed by 0.
      while (At < Size && Pieces.size () < 4) {
        UINT32 Take = Random () % (Size - At + 1);
        Pieces.push_back ({ Take, Storage.data () + At });
        At += Take;
      }
      Pieces.push_back ({ Size - At, Storage.data () + At });
      NetBuf *Nbuf = NetBufFromFragments (Pieces.data (), (UINT32)Pieces.size (), Head, Random () % 40, CountFree, &Freed);
      ASSERT_NE (Nbuf, nullptr);
      Live.push_back ({ Nbuf, Storage });
    }
    for (int Step = 0; Step < 40 && !Live.empty (); Step++) {
      Held  &Item = Live[Random () % Live.size ()];
      UINT32 Len  = 1 + Random () % 64;
      switch (Random () % 6) {
        case 0: {
          // Storage may be shared, so nothing is written: the window grows over what is there.
          if (NetBufExtend (Item.Nbuf, Len, TRUE) != nullptr) {
            Bytes Now = Contents (Item.Nbuf);
            // The new first Len bytes are whatever the storage held, so they are adopted into the
            // model; the bytes behind them must not have moved.
            ASSERT_EQ (Bytes (Now.begin () + Len, Now.end ()), Item.Model);
            Item.Model = Now;
          }
          break;
        }
        case 1: {
          UINT32 Cut = NetBufTrimBytes (Item.Nbuf, Len, TRUE);
          EXPECT_EQ (Cut, std::min<UINT32> (Len, (UINT32)Item.Model.size ()));
          Item.Model.erase (Item.Model.begin (), Item.Model.begin () + Cut);
          break;
        }
        case 2: {
          UINT32 Cut = NetBufTrimBytes (Item.Nbuf, Len, FALSE);
          // Cut is not checked here; a wrong count shows up in the size comparison after the step.
          Item.Model.resize (Item.Model.size () - Cut);
          break;
        }
        case 3: {
          // Trims can leave a buffer empty. It has no valid offset, and the modulo below would
          // divide by zero.
          if (Item.Model.empty ()) {
            break;
          }
          UINT32  Offset = Random () % Item.Model.size ();
          UINT32  Take   = 1 + Random () % (Item.Model.size () - Offset);
          NetBuf *Piece  = NetBufGetFragment (Item.Nbuf, Offset, Take, 1 + Random () % 60);
          ASSERT_NE (Piece, nullptr);
          Bytes Slice (Item.Model.begin () + Offset, Item.Model.begin () + Offset + Take);
          Live.push_back ({ Piece, Slice });
          break;
        }
        case 4: {
          NetBuf *Clone = NetBufClone (Item.Nbuf);
          // The model is copied before push_back, which may move the vector's elements and leave
          // Item dangling; Slice above is built first for the same reason.
          Bytes   Model = Item.Model;
          Live.push_back ({ Clone, Model });
          break;
        }
        default: {
          // Picks any live buffer, perhaps not Item. The erase can invalidate Item, so nothing may
          // use it after this.
          size_t Index = Random () % Live.size ();
          NetBufRelease (Live[Index].Nbuf);
          Live.erase (Live.begin () + Index);
          break;
        }
      }
      // Checks all live buffers, not just the one operated on: fragments and clones share storage,
      // so damage may appear in a neighbour.
      for (Held &Check : Live) {
        ASSERT_EQ (Check.Nbuf->TotalSize, Check.Model.size ());
        ASSERT_EQ (Contents (Check.Nbuf), Check.Model) << "round " << Round << " step " << Step;
        UINT32 SumOfSizes = 0;
        for (UINT32 Index = 0; Index < Check.Nbuf->BlockOpNum; Index++) {
          SumOfSizes += Check.Nbuf->BlockOp[Index].Size;
        }
        ASSERT_EQ (SumOfSizes, Check.Nbuf->TotalSize);
        ASSERT_EQ (Swap (NetBufOnesSum (Check.Nbuf)), ReferenceSum (Check.Model));
      }
    }
    for (Held &Item : Live) {
      NetBufRelease (Item.Nbuf);
    }
    // Must follow the release loop, since any fragment or clone still alive keeps the storage.
    // Even rounds pass no callback and expect 0.
    EXPECT_EQ (Freed, Round % 2);   // the caller's storage given back exactly once
  }
}

TEST_F (NetBufferTest, MisuseIsAnAssertion) {
  // A death test runs its statement in a child process, so this buffer is unharmed after each one
  // and can be used again.
  NetBuf *Nbuf = Filled (10);
  EXPECT_DEATH (NetBufReserveHead (Nbuf, 1), "TotalSize");
  EXPECT_DEATH (NetBufExtend (Nbuf, 0, TRUE), "Len > 0");
  Nbuf->Signature = 0;
  EXPECT_DEATH (NetBufClone (Nbuf), "Signature");
  // The bad signature was set in this process, for the child to inherit, so it has to be put back
  // before the release.
  Nbuf->Signature = NET_BUF_SIGNATURE;
  NetBufRelease (Nbuf);
}

}  // namespace
