// The decoder of the UEFI compression format. Stream: UINT32 compressed size, UINT32 decompressed
// size, then blocks of bits (most significant first). A block: 16 bits of item count; the T code
// (lengths of the C code's lengths); the C code (literals 0-255, match lengths 3-256 as 256-509);
// the P code (significant bits of a match's distance - 1); then the items.
#include "devices/decompress/Decompress.h"

#include <cstring>
#include <memory>
#include <new>

namespace hostfw {

namespace {

constexpr UINT32 kHeaderSize     = 8;
constexpr UINT32 kNC             = 510;
constexpr UINT32 kNP             = 14;
constexpr UINT32 kNT             = 19;
constexpr UINT32 kCBits          = 9;
constexpr UINT32 kPBits          = 4;
constexpr UINT32 kTBits          = 5;
constexpr UINT32 kMaxCodeLength  = 16;
constexpr UINT32 kTSpecialIndex  = 3;   // after the T length at index 2: 2 bits of zero lengths
constexpr UINT32 kMatchBias      = 253;   // C symbol - match length

class BitReader {
public:
  BitReader (const UINT8 *Bytes, UINT32 Size) : mBytes (Bytes), mBitsLeft ((UINT64)Size * 8) {}

  // FALSE when the stream holds fewer than Count more bits.
  bool Read (UINT32 Count, UINT32 *Value)
  {
    if (Count > mBitsLeft) {
      return false;
    }
    UINT32 Result = 0;
    for (UINT32 Bit = 0; Bit < Count; Bit++) {
      Result = (Result << 1) | ((mBytes[mPosition >> 3] >> (7 - (mPosition & 7))) & 1);
      mPosition++;
    }
    mBitsLeft -= Count;
    *Value = Result;
    return true;
  }

private:
  const UINT8 *mBytes;
  UINT64       mPosition = 0;
  UINT64       mBitsLeft;
};

// A canonical Huffman code (within a length, codes rise with the symbol), or one symbol that
// takes no bits.
struct HUFFMAN_CODE {
  INT32  Single;
  UINT16 LengthCount[kMaxCodeLength + 1];
  UINT16 Sorted[kNC];   // symbols by length, then by value

  // Lengths must describe a complete code: every bit string leads to a symbol.
  bool Build (const UINT8 *Lengths, UINT32 SymbolCount)
  {
    Single = -1;
    std::memset (LengthCount, 0, sizeof (LengthCount));
    for (UINT32 Symbol = 0; Symbol < SymbolCount; Symbol++) {
      LengthCount[Lengths[Symbol]]++;
    }
    INT64 Open = 1;
    for (UINT32 Bits = 1; Bits <= kMaxCodeLength; Bits++) {
      Open = Open * 2 - LengthCount[Bits];
      if (Open < 0) {
        return false;
      }
    }
    if (Open != 0) {
      return false;
    }
    UINT16 Offset[kMaxCodeLength + 1];
    Offset[1] = 0;
    for (UINT32 Bits = 1; Bits < kMaxCodeLength; Bits++) {
      Offset[Bits + 1] = (UINT16)(Offset[Bits] + LengthCount[Bits]);
    }
    for (UINT32 Symbol = 0; Symbol < SymbolCount; Symbol++) {
      if (Lengths[Symbol] != 0) {
        Sorted[Offset[Lengths[Symbol]]++] = (UINT16)Symbol;
      }
    }
    return true;
  }

  void SetSingle (UINT32 Symbol) { Single = (INT32)Symbol; }

  bool Decode (BitReader &Reader, UINT32 *Symbol) const
  {
    if (Single >= 0) {
      *Symbol = (UINT32)Single;
      return true;
    }
    // Code: the bits read so far; First: the first code of the current length; Index: the
    // symbols of the shorter lengths.
    UINT32 Code  = 0;
    UINT32 First = 0;
    UINT32 Index = 0;
    for (UINT32 Bits = 1; Bits <= kMaxCodeLength; Bits++) {
      UINT32 Bit;
      if (!Reader.Read (1, &Bit)) {
        return false;
      }
      Code |= Bit;
      UINT32 Count = LengthCount[Bits];
      if (Code - First < Count) {
        *Symbol = Sorted[Index + Code - First];
        return true;
      }
      Index += Count;
      First  = (First + Count) << 1;
      Code <<= 1;
    }
    return false;   // unreachable for a complete code
  }
};

struct DECODER_SCRATCH {
  HUFFMAN_CODE T;
  HUFFMAN_CODE C;
  HUFFMAN_CODE P;
  UINT8        Lengths[kNC];
};

constexpr UINT32 kScratchSize = sizeof (DECODER_SCRATCH) + alignof (DECODER_SCRATCH) - 1;

UINT32
ReadLittleEndian32 (const UINT8 *Bytes)
{
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

// The one-symbol form (a zero count, then the symbol in CountBits), or Count lengths followed by
// zeros: a P or T length is 3 bits (0-6), 7 and up continue with one bits ended by a zero.
bool
ReadPTCode (BitReader &Reader, HUFFMAN_CODE &Code, UINT8 *Lengths, UINT32 SymbolCount, UINT32 CountBits,
            UINT32 SpecialIndex, DECOMPRESS_CODE_FORM *Form)
{
  UINT32 Count;
  if (!Reader.Read (CountBits, &Count)) {
    return false;
  }
  if (Count == 0) {
    UINT32 Symbol;
    if (!Reader.Read (CountBits, &Symbol) || Symbol >= SymbolCount) {
      return false;
    }
    Code.SetSingle (Symbol);
    Form->Single = (INT32)Symbol;
    return true;
  }
  if (Count > SymbolCount) {
    return false;
  }
  Form->LengthCount = Count;
  std::memset (Lengths, 0, SymbolCount);
  UINT32 Index = 0;
  while (Index < Count) {
    UINT32 Length;
    if (!Reader.Read (3, &Length)) {
      return false;
    }
    if (Length == 7) {
      UINT32 Bit;
      for (;;) {
        if (!Reader.Read (1, &Bit)) {
          return false;
        }
        if (Bit == 0) {
          break;
        }
        if (++Length > kMaxCodeLength) {
          return false;
        }
      }
    }
    Lengths[Index++] = (UINT8)Length;
    if (Index == SpecialIndex) {
      UINT32 Zeros;
      if (!Reader.Read (2, &Zeros)) {
        return false;
      }
      Index += Zeros;   // at most index 6, within every table
    }
  }
  return Code.Build (Lengths, SymbolCount);
}

// The C lengths, sent as T symbols: 0 one zero, 1 (4 more bits) 3-18 zeros, 2 (9 more bits) 20
// or more zeros, k + 2 a length k.
bool
ReadCCode (BitReader &Reader, DECODER_SCRATCH &Scratch, DECOMPRESS_CODE_FORM *Form)
{
  UINT32 Count;
  if (!Reader.Read (kCBits, &Count)) {
    return false;
  }
  if (Count == 0) {
    UINT32 Symbol;
    if (!Reader.Read (kCBits, &Symbol) || Symbol >= kNC) {
      return false;
    }
    Scratch.C.SetSingle (Symbol);
    Form->Single = (INT32)Symbol;
    return true;
  }
  if (Count > kNC) {
    return false;
  }
  Form->LengthCount = Count;
  UINT8 *Lengths = Scratch.Lengths;
  std::memset (Lengths, 0, kNC);
  UINT32 Index = 0;
  while (Index < Count) {
    UINT32 Symbol;
    if (!Scratch.T.Decode (Reader, &Symbol)) {
      return false;
    }
    if (Symbol > 2) {
      Lengths[Index++] = (UINT8)(Symbol - 2);
      continue;
    }
    UINT32 Zeros = 1;
    if (Symbol == 1 || Symbol == 2) {
      UINT32 Extra;
      if (!Reader.Read (Symbol == 1 ? 4 : kCBits, &Extra)) {
        return false;
      }
      Zeros = Extra + (Symbol == 1 ? 3 : 20);
    }
    if (Zeros > Count - Index) {
      return false;
    }
    Index += Zeros;   // already zero
  }
  return Scratch.C.Build (Lengths, kNC);
}

}  // namespace

EFI_STATUS
DecompressGetInfo (const VOID *Source, UINT32 SourceSize, UINT32 *DestinationSize, UINT32 *ScratchSize)
{
  if (Source == nullptr || DestinationSize == nullptr || ScratchSize == nullptr || SourceSize < kHeaderSize) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *> (Source);
  if (ReadLittleEndian32 (Bytes) > SourceSize - kHeaderSize) {
    return EFI_INVALID_PARAMETER;
  }
  *DestinationSize = ReadLittleEndian32 (Bytes + 4);
  *ScratchSize     = kScratchSize;
  return EFI_SUCCESS;
}

EFI_STATUS
DecompressStream (const VOID *Source, UINT32 SourceSize, VOID *Destination, UINT32 DestinationSize,
                  VOID *Scratch, UINT32 ScratchSize, DECOMPRESS_TRACE *Trace)
{
  UINT32 OutputSize;
  UINT32 Needed;
  if (EFI_ERROR (DecompressGetInfo (Source, SourceSize, &OutputSize, &Needed)) || Scratch == nullptr ||
      ScratchSize < Needed || DestinationSize < OutputSize || (Destination == nullptr && OutputSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Bytes  = static_cast<const UINT8 *> (Source);
  UINT8       *Output = static_cast<UINT8 *> (Destination);
  void        *Space  = Scratch;
  size_t       Room   = ScratchSize;
  std::align (alignof (DECODER_SCRATCH), sizeof (DECODER_SCRATCH), Space, Room);
  DECODER_SCRATCH &Tables = *new (Space) DECODER_SCRATCH;

  BitReader Reader (Bytes + kHeaderSize, ReadLittleEndian32 (Bytes));
  UINT32    Written = 0;
  while (Written < OutputSize) {
    DECOMPRESS_BLOCK Block = {};
    if (!Reader.Read (16, &Block.Items) ||
        !ReadPTCode (Reader, Tables.T, Tables.Lengths, kNT, kTBits, kTSpecialIndex, &Block.T) ||
        !ReadCCode (Reader, Tables, &Block.C) ||
        !ReadPTCode (Reader, Tables.P, Tables.Lengths, kNP, kPBits, 0, &Block.P)) {
      return EFI_INVALID_PARAMETER;
    }
    if (Trace != nullptr) {
      Trace->Blocks.push_back (Block);
    }
    for (UINT32 Item = 0; Item < Block.Items; Item++) {
      UINT32 Symbol;
      if (!Tables.C.Decode (Reader, &Symbol) || Written == OutputSize) {
        return EFI_INVALID_PARAMETER;
      }
      if (Symbol < 256) {
        Output[Written++] = (UINT8)Symbol;
        if (Trace != nullptr) {
          Trace->Items.push_back ({ 0, (UINT8)Symbol, 0 });
        }
        continue;
      }
      UINT32 Length = Symbol - kMatchBias;
      UINT32 Bits;
      if (!Tables.P.Decode (Reader, &Bits)) {
        return EFI_INVALID_PARAMETER;
      }
      UINT32 Value = Bits;   // 0 or 1: the value itself
      if (Bits > 1) {
        UINT32 Low;
        if (!Reader.Read (Bits - 1, &Low)) {
          return EFI_INVALID_PARAMETER;
        }
        Value = (1U << (Bits - 1)) | Low;
      }
      UINT32 Distance = Value + 1;
      if (Distance > Written || Length > OutputSize - Written) {
        return EFI_INVALID_PARAMETER;
      }
      // Byte by byte: the copy may overlap what it writes.
      for (UINT32 Index = 0; Index < Length; Index++, Written++) {
        Output[Written] = Output[Written - Distance];
      }
      if (Trace != nullptr) {
        Trace->Items.push_back ({ (UINT16)Length, 0, (UINT16)Distance });
      }
    }
  }
  return EFI_SUCCESS;
}

}  // namespace hostfw
