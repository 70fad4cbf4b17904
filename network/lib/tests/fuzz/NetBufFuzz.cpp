// Random operation sequences over packet buffers (create, extend, trim, fragment, clone, copy,
// buffers from fragments and from lists, queues), each buffer's bytes and checksum checked
// against a flat model after every step. The sanitizers see every overrun and leak.
#include <network/lib/NetLib.h>

#include "../../../../support/devicepath/tests/fuzz/FuzzBootServices.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Drives packet buffers through up to 64 operations chosen by the fuzzer's bytes, keeping beside
// each live buffer a flat vector of the bytes it must contain. A step changes buffers and models
// alike, then every live buffer is compared with its model. Buffers leave the live list when a
// queue or a joined buffer takes them over, or when they are released. What remains is released at
// the end, and then the callbacks for caller-owned storage are counted.
const CHAR8 *const gEfiCallerBaseName = "NetBufFuzz";

namespace {

using Bytes = std::vector<UINT8>;

struct Input {
  const UINT8 *Data;
  size_t       Size;
  size_t       At = 0;
  // Takes one byte for a bound up to 256 and two, high byte first, above that: for Bound 400 the
  // bytes 0x01 0x2C give 300. Exhausted input yields 0, so an operation begun near the end still
  // finishes with numbers in range.
  UINT32 Next (UINT32 Bound) {   // 0 .. Bound - 1
    if (Bound == 0 || At >= Size) {
      return 0;
    }
    UINT32 Value = Data[At++];
    if (Bound > 256 && At < Size) {
      Value = (Value << 8) | Data[At++];
    }
    return Value % Bound;
  }
};

struct Held {
  NetBuf *Nbuf;
  Bytes   Model;
};

// Takes the low byte of each pair first and pads an odd end with zero: 01 02 03 sums to 0x0201 +
// 0x0003 = 0x0204.
UINT16 ModelSum (const Bytes &Data) {   // native-order one's-complement sum
  UINT64 Sum = 0;   // buffers joined from many reach hundreds of kilobytes
  for (size_t Index = 0; Index < Data.size (); Index += 2) {
    Sum += Data[Index] | ((Index + 1 < Data.size ()) ? Data[Index + 1] << 8 : 0);
  }
  // Adds the carries back until 16 bits suffice. One pass may not be enough: 0x1FFFF becomes
  // 0x10000, then 1.
  while (Sum >> 16) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return (UINT16)Sum;
}

void Check (const Held &Item) {
  FUZZ_CHECK (Item.Nbuf->TotalSize == Item.Model.size ());
  UINT32 Sum = 0;
  for (UINT32 Index = 0; Index < Item.Nbuf->BlockOpNum; Index++) {
    const NetBlockOp &Op = Item.Nbuf->BlockOp[Index];
    // Size and TotalSize are stored beside the pointers, so each operation has to keep all of them
    // in step.
    FUZZ_CHECK (Op.BlockHead <= Op.Head && Op.Head <= Op.Tail && Op.Tail <= Op.BlockTail);
    FUZZ_CHECK ((UINT32)(Op.Tail - Op.Head) == Op.Size);
    Sum += Op.Size;
  }
  FUZZ_CHECK (Sum == Item.Nbuf->TotalSize);
  // One byte more than the buffer holds is requested, so the copy must stop at the end of the data
  // by itself.
  Bytes Out (Item.Model.size () + 1, 0);
  FUZZ_CHECK (NetBufCopyPrefix (Item.Nbuf, 0, (UINT32)Out.size (), Out.data ()) == Item.Model.size ());
  FUZZ_CHECK (std::equal (Item.Model.begin (), Item.Model.end (), Out.begin ()));
  FUZZ_CHECK (NetBufOnesSum (Item.Nbuf) == ModelSum (Item.Model) || Item.Model.empty ());
}

int gExternalFrees = 0;
VOID EFIAPI ExternalFree (VOID *) { gExternalFrees++; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput (const UINT8 *Data, size_t Size) {
  devpath_fuzz::FuzzInstallBootServices ();
  Input             In { Data, Size };
  Bytes             Storage (512);
  // Since 31 is odd, the pattern does not repeat a value within 256 bytes, and a copy from a
  // slightly wrong offset shows up.
  for (size_t Index = 0; Index < Storage.size (); Index++) {
    Storage[Index] = (UINT8)(Index * 31 + 7);
  }
  std::vector<Held> Live;
  int               External = 0;   // buffers made over Storage
  // The counter is global and outlives a run, while External starts at 0 in each call.
  gExternalFrees             = 0;
  for (int Step = 0; Step < 64 && In.At < In.Size; Step++) {
    UINT32 Op = In.Next (10);
    if (Live.empty () && Op > 1) {
      Op = 0;
    }
    switch (Op) {
      case 0: {   // a fresh buffer with head room and data
        UINT32  Head = In.Next (100);
        UINT32  Len  = In.Next (400);
        // The extra byte keeps the size above zero when both draws are 0. Head room is reserved
        // before the data is added, since the data starts behind it.
        NetBuf *Nbuf = NetBufCreate (Head + Len + 1);
        FUZZ_CHECK (Nbuf != nullptr);
        NetBufReserveHead (Nbuf, Head);
        Bytes Model;
        if (Len > 0) {
          UINT8 *Tail = NetBufExtend (Nbuf, Len, FALSE);
          FUZZ_CHECK (Tail != nullptr);
          memcpy (Tail, Storage.data (), Len);
          Model.assign (Storage.begin (), Storage.begin () + Len);
        }
        Live.push_back ({ Nbuf, Model });
        break;
      }
      case 1: {   // over the caller's storage in pieces, with gathered header bytes
        std::vector<NetFragment> Pieces;
        UINT32                   At     = In.Next (64);
        UINT32                   Count  = 1 + In.Next (6);
        for (UINT32 Index = 0; Index < Count; Index++) {
          // Take is limited to what remains of Storage, which the pieces could otherwise overrun:
          // a start of 63 plus six times 100 is 663, past 512. Once At reaches the end, the pieces
          // are empty.
          UINT32 Take = In.Next (std::min<UINT32> (100, (UINT32)Storage.size () - At) + 1);
          Pieces.push_back ({ Take, Storage.data () + At });
          At += Take;
        }
        std::vector<NetFragment> Copy = Pieces;
        NetBuf *Nbuf = NetBufFromFragments (Pieces.data (), Count, In.Next (80), In.Next (80), ExternalFree, nullptr);
        FUZZ_CHECK (Nbuf != nullptr);
        FUZZ_CHECK (memcmp (Copy.data (), Pieces.data (), Count * sizeof (NetFragment)) == 0);
        Bytes Model;
        for (const NetFragment &Piece : Pieces) {
          Model.insert (Model.end (), Piece.Bulk, Piece.Bulk + Piece.Len);
        }
        External++;
        Live.push_back ({ Nbuf, Model });
        break;
      }
      case 2: {   // extend at either end over whatever the storage holds
        Held   &Item     = Live[In.Next ((UINT32)Live.size ())];
        UINT32  Len      = 1 + In.Next (64);
        BOOLEAN FromHead = In.Next (2);
        // NULL leaves the model as it was. Otherwise the model adopts whatever the new bytes hold,
        // while the old ones must be intact: ten bytes extended by 4 at the head keep their data
        // at positions 4 to 13.
        if (NetBufExtend (Item.Nbuf, Len, FromHead) != nullptr) {
          Bytes Now (Item.Nbuf->TotalSize);
          NetBufCopyPrefix (Item.Nbuf, 0, (UINT32)Now.size (), Now.data ());
          Bytes Kept = FromHead ? Bytes (Now.begin () + Len, Now.end ()) : Bytes (Now.begin (), Now.end () - Len);
          FUZZ_CHECK (Kept == Item.Model);
          Item.Model = Now;
        }
        break;
      }
      case 3: {   // trim
        Held   &Item     = Live[In.Next ((UINT32)Live.size ())];
        UINT32  Len      = In.Next (600);
        BOOLEAN FromHead = In.Next (2);
        UINT32  Cut      = NetBufTrimBytes (Item.Nbuf, Len, FromHead);
        FUZZ_CHECK (Cut == std::min<UINT32> (Len, (UINT32)Item.Model.size ()));
        if (FromHead) {
          Item.Model.erase (Item.Model.begin (), Item.Model.begin () + Cut);
        } else {
          Item.Model.resize (Item.Model.size () - Cut);
        }
        break;
      }
      case 4: {   // fragment (out-of-range requests answer NULL)
        Held   &Item   = Live[In.Next ((UINT32)Live.size ())];
        UINT32  Offset = In.Next (600);
        UINT32  Len    = In.Next (600);
        NetBuf *Piece  = NetBufGetFragment (Item.Nbuf, Offset, Len, 1 + In.Next (80));
        // On a buffer of 100 bytes, offset 60 and length 50 would end at 110, so NULL is the right
        // answer.
        if ((Len == 0) || ((UINT64)Offset + Len > Item.Model.size ())) {
          FUZZ_CHECK (Piece == nullptr);
        } else {
          FUZZ_CHECK (Piece != nullptr);
          // Item refers into Live, and push_back may move the elements, so the slice is taken
          // first.
          Bytes Slice (Item.Model.begin () + Offset, Item.Model.begin () + Offset + Len);
          Live.push_back ({ Piece, Slice });
        }
        break;
      }
      case 5: {   // clone
        Held &Item = Live[In.Next ((UINT32)Live.size ())];
        Bytes Model = Item.Model;
        Live.push_back ({ NetBufClone (Item.Nbuf), Model });
        FUZZ_CHECK (Live.back ().Nbuf != nullptr);
        break;
      }
      case 6: {   // duplicate with head room
        Held &Item = Live[In.Next ((UINT32)Live.size ())];
        if (Item.Model.empty ()) {
          break;
        }
        Bytes   Model = Item.Model;
        NetBuf *Copy  = NetBufCopyWithHeadroom (Item.Nbuf, In.Next (80));
        FUZZ_CHECK (Copy != nullptr);
        Live.push_back ({ Copy, Model });
        break;
      }
      case 7: {   // a queue of some buffers, copied out, then flushed
        NetBufQueue Queue;
        NetBufQueueInit (&Queue);
        Bytes  Model;
        UINT32 Count = 1 + In.Next ((UINT32)Live.size ());
        for (UINT32 Index = 0; Index < Count && !Live.empty (); Index++) {
          Held Item = Live.back ();
          Live.pop_back ();
          Model.insert (Model.end (), Item.Model.begin (), Item.Model.end ());
          // The queue takes over the buffer, which is why it has left Live; NetBufQueueFlush below
          // releases it.
          NetBufQueueAppend (&Queue, Item.Nbuf);
        }
        FUZZ_CHECK (Queue.BufSize == Model.size ());
        UINT32 Want = In.Next (2000);
        Bytes  Out (Want + 1, 0);
        UINT32 Copied = NetBufQueueCopy (&Queue, Want, Out.data ());
        FUZZ_CHECK (Copied == std::min<UINT32> (Want, (UINT32)Model.size ()));
        FUZZ_CHECK (std::equal (Model.begin (), Model.begin () + Copied, Out.begin ()));
        NetBufQueueFlush (&Queue);
        break;
      }
      case 8: {   // one buffer over a list of some, sharing their data
        // The list head is on the heap because a joined buffer goes on using it after this case
        // ends. When no joined buffer is made, which is accepted for lists without data, the
        // buffers and the head are still to be freed here.
        auto *List = (LIST_ENTRY *)malloc (sizeof (LIST_ENTRY));
        InitializeListHead (List);
        Bytes  Model;
        UINT32 Count = 1 + In.Next ((UINT32)Live.size ());
        for (UINT32 Index = 0; Index < Count && !Live.empty (); Index++) {
          Held Item = Live.back ();
          Live.pop_back ();
          Model.insert (Model.end (), Item.Model.begin (), Item.Model.end ());
          InsertTailList (List, &Item.Nbuf->List);
        }
        NetBuf *Joined = NetBufFromBufferList (List, List);
        if (Joined == nullptr) {
          FUZZ_CHECK (Model.empty ());
          NetBufFreeList (List);
          free (List);
        } else {
          Live.push_back ({ Joined, Model });
        }
        break;
      }
      default: {   // release
        UINT32 Index = In.Next ((UINT32)Live.size ());
        NetBufRelease (Live[Index].Nbuf);
        Live.erase (Live.begin () + Index);
        break;
      }
    }
    // All live buffers are checked, not just the one used, so that damage through shared data
    // shows at the step that caused it.
    for (const Held &Item : Live) {
      Check (Item);
    }
  }
  // Comes before the count and while Storage still exists, because clones, fragments and joined
  // buffers can hold on to Storage until the last of them goes.
  for (Held &Item : Live) {
    NetBufRelease (Item.Nbuf);
  }
  FUZZ_CHECK (gExternalFrees == External);   // the caller's storage given back exactly once each
  return 0;
}
