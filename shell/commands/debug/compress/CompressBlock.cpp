// The block coder: items collected in the block buffer, three Huffman codes built from the block's
// own frequencies, the code lengths and the items written to the bit stream.
#include "CompressInternal.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace compress {

namespace {

// Number of significant bits of a position value: its P symbol.
UINT16
SignificantBits (UINTN Value)
{
  UINT16 Bits = 0;
  for (; Value != 0; Value >>= 1) {
    Bits++;
  }
  return Bits;
}

// Moves the heap entry at Index down to its place: the right child is taken only when strictly
// lighter than the left, and the walk stops at a child at least as heavy.
void
SiftDown (COMPRESS_STATE *State, const UINT32 *Freq, UINTN HeapSize, UINTN Index)
{
  UINT16 Moving = State->Heap[Index];
  for (UINTN Child = 2 * Index; Child <= HeapSize; Child = 2 * Index) {
    if (Child < HeapSize && Freq[State->Heap[Child]] > Freq[State->Heap[Child + 1]]) {
      Child++;
    }
    if (Freq[Moving] <= Freq[State->Heap[Child]]) {
      break;
    }
    State->Heap[Index] = State->Heap[Child];
    Index              = Child;
  }
  State->Heap[Index] = Moving;
}

// Code lengths of at most 16 bits from the tree below Root: leaves per depth (deeper ones counted
// at 16), rebalanced until the lengths describe a complete code, then handed out along the order
// in which symbols left the heap (the rarest first, so they get the longest codes).
void
AssignLengths (COMPRESS_STATE *State, UINTN SymbolCount, UINTN Root, UINTN OrderCount, UINT8 *Length)
{
  ZeroMem (State->LengthCount, sizeof (State->LengthCount));
  State->Depth[Root] = 0;
  // Inner nodes are numbered in creation order, so a node's parent has a larger id.
  for (UINTN Node = Root; Node >= SymbolCount; Node--) {
    State->Depth[State->Left[Node]]  = (UINT16)(State->Depth[Node] + 1);
    State->Depth[State->Right[Node]] = (UINT16)(State->Depth[Node] + 1);
  }
  for (UINTN Index = 0; Index < OrderCount; Index++) {
    UINT16 Depth = State->Depth[State->SymbolOrder[Index]];
    State->LengthCount[Depth < kMaxCodeLength ? Depth : kMaxCodeLength]++;
  }

  UINT32 Sum = 0;
  for (UINTN Bits = 1; Bits <= kMaxCodeLength; Bits++) {
    Sum += (UINT32)State->LengthCount[Bits] << (kMaxCodeLength - Bits);
  }
  for (; Sum != (1U << kMaxCodeLength); Sum--) {
    State->LengthCount[kMaxCodeLength]--;
    for (UINTN Bits = kMaxCodeLength - 1; Bits >= 1; Bits--) {
      if (State->LengthCount[Bits] != 0) {
        State->LengthCount[Bits]--;
        State->LengthCount[Bits + 1] += 2;
        break;
      }
    }
  }

  UINTN Next = 0;
  for (UINTN Bits = kMaxCodeLength; Bits >= 1; Bits--) {
    for (UINTN Count = State->LengthCount[Bits]; Count > 0; Count--) {
      Length[State->SymbolOrder[Next++]] = (UINT8)Bits;
    }
  }
}

// Canonical codes: within a length, codes rise with the symbol.
void
AssignCodes (COMPRESS_STATE *State, UINTN SymbolCount, const UINT8 *Length, UINT16 *Code)
{
  UINT16 Start[kMaxCodeLength + 2];
  Start[1] = 0;
  for (UINTN Bits = 1; Bits <= kMaxCodeLength; Bits++) {
    Start[Bits + 1] = (UINT16)((Start[Bits] + State->LengthCount[Bits]) << 1);
  }
  for (UINTN Symbol = 0; Symbol < SymbolCount; Symbol++) {
    if (Length[Symbol] != 0) {
      Code[Symbol] = Start[Length[Symbol]]++;
    }
  }
}

// Builds the Huffman code of SymbolCount symbols from Freq (which must have room for the
// SymbolCount - 1 inner nodes after the symbols). Returns the root: a root below SymbolCount is
// the only symbol used (0 when none is), with every length 0 and its code 0.
UINTN
BuildCode (COMPRESS_STATE *State, UINTN SymbolCount, UINT32 *Freq, UINT8 *Length, UINT16 *Code)
{
  UINTN HeapSize = 0;
  State->Heap[1] = 0;
  for (UINTN Symbol = 0; Symbol < SymbolCount; Symbol++) {
    Length[Symbol] = 0;
    if (Freq[Symbol] != 0) {
      State->Heap[++HeapSize] = (UINT16)Symbol;
    }
  }
  if (HeapSize < 2) {
    Code[State->Heap[1]] = 0;
    return State->Heap[1];
  }
  for (UINTN Index = HeapSize / 2; Index >= 1; Index--) {
    SiftDown (State, Freq, HeapSize, Index);
  }

  UINTN NextNode   = SymbolCount;
  UINTN OrderCount = 0;
  UINTN Node;
  do {
    UINT16 First = State->Heap[1];
    if (First < SymbolCount) {
      State->SymbolOrder[OrderCount++] = First;
    }
    State->Heap[1] = State->Heap[HeapSize--];
    SiftDown (State, Freq, HeapSize, 1);
    UINT16 Second = State->Heap[1];
    if (Second < SymbolCount) {
      State->SymbolOrder[OrderCount++] = Second;
    }
    Node              = NextNode++;
    Freq[Node]        = Freq[First] + Freq[Second];
    State->Heap[1]    = (UINT16)Node;
    SiftDown (State, Freq, HeapSize, 1);
    State->Left[Node]  = First;
    State->Right[Node] = Second;
  } while (HeapSize > 1);

  AssignLengths (State, SymbolCount, Node, OrderCount, Length);
  AssignCodes (State, SymbolCount, Length, Code);
  return Node;
}

// The C lengths as T symbols: runs of zeros as symbols 0 (one zero), 1 (3-18, 4 more bits),
// 2 (20 or more, 9 more bits), a run of 19 as 0 then 1; a length k as symbol k + 2.
template <typename Emit>
void
ForEachCLengthSymbol (const COMPRESS_STATE *State, UINTN Count, Emit EmitSymbol)
{
  UINTN Index = 0;
  while (Index < Count) {
    UINT8 Length = State->CLength[Index++];
    if (Length != 0) {
      EmitSymbol (Length + 2, 0, 0);
      continue;
    }
    UINTN Run = 1;
    while (Index < Count && State->CLength[Index] == 0) {
      Index++;
      Run++;
    }
    if (Run <= 2) {
      for (; Run > 0; Run--) {
        EmitSymbol (0, 0, 0);
      }
    } else if (Run <= 18) {
      EmitSymbol (1, 4, Run - 3);
    } else if (Run == 19) {
      EmitSymbol (0, 0, 0);
      EmitSymbol (1, 4, 15);
    } else {
      EmitSymbol (2, kCBits, Run - 20);
    }
  }
}

UINTN
UsedCount (const UINT8 *Length, UINTN Count)
{
  while (Count > 0 && Length[Count - 1] == 0) {
    Count--;
  }
  return Count;
}

// Writes P or T code lengths: their count in CountBits, each length as 3 bits (0-6) or as
// length - 4 one bits and a zero; after index SpecialIndex - 1 (when given) a 2-bit count of the
// zero lengths that follow up to index 5, which are skipped.
void
WritePTLengths (COMPRESS_STATE *State, UINTN SymbolCount, UINTN CountBits, UINTN SpecialIndex)
{
  UINTN Count = UsedCount (State->PTLength, SymbolCount);
  CompressPutBits (State, CountBits, (UINT32)Count);
  UINTN Index = 0;
  while (Index < Count) {
    UINT8 Length = State->PTLength[Index++];
    if (Length <= 6) {
      CompressPutBits (State, 3, Length);
    } else {
      CompressPutBits (State, Length - 3U, (1U << (Length - 3U)) - 2);
    }
    if (Index == SpecialIndex) {
      while (Index < 6 && State->PTLength[Index] == 0) {
        Index++;
      }
      CompressPutBits (State, 2, (UINT32)(Index - SpecialIndex));
    }
  }
}

void
WriteCLengths (COMPRESS_STATE *State)
{
  UINTN Count = UsedCount (State->CLength, kNC);
  CompressPutBits (State, kCBits, (UINT32)Count);
  ForEachCLengthSymbol (State, Count, [State] (UINTN Symbol, UINTN ExtraBits, UINTN Extra) {
    CompressPutBits (State, State->PTLength[Symbol], State->PTCode[Symbol]);
    CompressPutBits (State, ExtraBits, (UINT32)Extra);
  });
}

void
CountTFrequencies (COMPRESS_STATE *State)
{
  ZeroMem (State->TFreq, kNT * sizeof (State->TFreq[0]));
  ForEachCLengthSymbol (State, UsedCount (State->CLength, kNC),
                        [State] (UINTN Symbol, UINTN, UINTN) { State->TFreq[Symbol]++; });
}

// The one-symbol form of a code: a zero count, then the symbol, both in CountBits.
void
WriteSingleSymbol (COMPRESS_STATE *State, UINTN CountBits, UINTN Symbol)
{
  CompressPutBits (State, CountBits, 0);
  CompressPutBits (State, CountBits, (UINT32)Symbol);
}

void
WriteItems (COMPRESS_STATE *State, UINTN ItemCount)
{
  const UINT8 *Block = State->Block;
  UINTN        Read  = 0;
  UINT8        Flags = 0;
  for (UINTN Item = 0; Item < ItemCount; Item++) {
    if (Item % 8 == 0) {
      Flags = Block[Read++];
    } else {
      Flags = (UINT8)(Flags << 1);
    }
    if ((Flags & 0x80) == 0) {
      UINT8 Literal = Block[Read++];
      CompressPutBits (State, State->CLength[Literal], State->CCode[Literal]);
      continue;
    }
    UINTN  Symbol   = Block[Read++] + kLiteralCount;
    UINT32 Value    = ((UINT32)Block[Read] << 8) | Block[Read + 1];
    Read           += 2;
    UINT16 Bits     = SignificantBits (Value);
    CompressPutBits (State, State->CLength[Symbol], State->CCode[Symbol]);
    CompressPutBits (State, State->PTLength[Bits], State->PTCode[Bits]);
    if (Bits > 1) {
      CompressPutBits (State, Bits - 1U, Value & ((1U << (Bits - 1)) - 1));
    }
  }
}

}  // namespace

void
CompressPutByte (COMPRESS_STATE *State, UINT8 Byte)
{
  if (State->Written < State->DestinationSize) {
    State->Destination[State->Written] = Byte;
  }
  State->Written++;
}

void
CompressPutBits (COMPRESS_STATE *State, UINTN Count, UINT32 Value)
{
  ASSERT (Count <= 16);
  if (Count < State->FreeBits) {
    State->FreeBits    -= Count;
    State->PendingByte |= Value << State->FreeBits;
    return;
  }
  Count -= State->FreeBits;
  CompressPutByte (State, (UINT8)(State->PendingByte | (Value >> Count)));
  if (Count >= 8) {
    Count -= 8;
    CompressPutByte (State, (UINT8)(Value >> Count));
  }
  State->FreeBits    = 8 - Count;
  State->PendingByte = (Value << State->FreeBits) & 0xFF;
}

BOOLEAN
CompressAllocateBlock (COMPRESS_STATE *State)
{
  UINTN Size = kBlockBufferSize;
  for (;;) {
    State->Block = static_cast<UINT8 *> (AllocatePool (Size));
    if (State->Block != NULL) {
      State->BlockSize = Size;
      return TRUE;
    }
    Size = (Size / 10) * 9;
    if (Size < kBlockBufferMinimum) {
      return FALSE;
    }
  }
}

void
CompressAddItem (COMPRESS_STATE *State, UINT16 Symbol, UINT16 PositionValue)
{
  State->FlagBit = (UINT8)(State->FlagBit >> 1);
  if (State->FlagBit == 0) {
    if (State->BlockUsed >= State->BlockSize - kBlockGroupBytes) {
      CompressSendBlock (State);
      State->BlockUsed = 0;
    }
    State->FlagIndex                = State->BlockUsed++;
    State->Block[State->FlagIndex]  = 0;
    State->FlagBit                  = 0x80;
  }
  State->Block[State->BlockUsed++] = (UINT8)Symbol;
  State->CFreq[Symbol]++;
  if (Symbol >= kLiteralCount) {
    State->Block[State->FlagIndex]  |= State->FlagBit;
    State->Block[State->BlockUsed++] = (UINT8)(PositionValue >> 8);
    State->Block[State->BlockUsed++] = (UINT8)PositionValue;
    State->PFreq[SignificantBits (PositionValue)]++;
  }
}

void
CompressSendBlock (COMPRESS_STATE *State)
{
  UINTN Root      = BuildCode (State, kNC, State->CFreq, State->CLength, State->CCode);
  UINTN ItemCount = State->CFreq[Root];
  CompressPutBits (State, 16, (UINT32)ItemCount);
  if (Root >= kNC) {
    CountTFrequencies (State);
    Root = BuildCode (State, kNT, State->TFreq, State->PTLength, State->PTCode);
    if (Root >= kNT) {
      WritePTLengths (State, kNT, kTBits, 3);
    } else {
      WriteSingleSymbol (State, kTBits, Root);
    }
    WriteCLengths (State);
  } else {
    WriteSingleSymbol (State, kTBits, 0);
    WriteSingleSymbol (State, kCBits, Root);
  }
  Root = BuildCode (State, kNP, State->PFreq, State->PTLength, State->PTCode);
  if (Root >= kNP) {
    WritePTLengths (State, kNP, kPBits, 0);
  } else {
    WriteSingleSymbol (State, kPBits, Root);
  }
  WriteItems (State, ItemCount);
  ZeroMem (State->CFreq, kNC * sizeof (State->CFreq[0]));
  ZeroMem (State->PFreq, kNP * sizeof (State->PFreq[0]));
}

}  // namespace compress
