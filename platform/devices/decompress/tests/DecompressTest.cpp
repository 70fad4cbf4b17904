// The decoder over hand-built streams of each block form, its argument and size checks, and
// streams that are damaged or hostile: each is refused with EFI_INVALID_PARAMETER.
#include "devices/Devices.h"
#include "devices/decompress/Decompress.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace hostfw;

namespace {

// Bits most significant first, as the format writes them.
class BitStream {
public:
  BitStream &Put (UINT32 Count, UINT32 Value)
  {
    for (UINT32 Bit = Count; Bit > 0; Bit--) {
      if (mUsed % 8 == 0) {
        mBytes.push_back (0);
      }
      if ((Value >> (Bit - 1)) & 1) {
        mBytes.back () |= (UINT8)(0x80 >> (mUsed % 8));
      }
      mUsed++;
    }
    return *this;
  }

  // The one-symbol form of a code: a zero count, then the symbol, both CountBits wide.
  BitStream &Single (UINT32 CountBits, UINT32 Symbol) { return Put (CountBits, 0).Put (CountBits, Symbol); }

  // Header (compressed size, decompressed size), the bits and the trailing zero byte.
  std::vector<UINT8> Stream (UINT32 DecompressedSize) const
  {
    std::vector<UINT8> Bytes;
    Append32 (Bytes, (UINT32)mBytes.size () + 1);
    Append32 (Bytes, DecompressedSize);
    Bytes.insert (Bytes.end (), mBytes.begin (), mBytes.end ());
    Bytes.push_back (0);
    return Bytes;
  }

  static void Append32 (std::vector<UINT8> &Bytes, UINT32 Value)
  {
    for (int Shift = 0; Shift < 32; Shift += 8) {
      Bytes.push_back ((UINT8)(Value >> Shift));
    }
  }

private:
  std::vector<UINT8> mBytes;
  UINT32             mUsed = 0;
};

constexpr UINT32 kTBits = 5;
constexpr UINT32 kCBits = 9;
constexpr UINT32 kPBits = 4;

struct DECODED {
  EFI_STATUS         Status;
  std::vector<UINT8> Output;
  DECOMPRESS_TRACE   Trace;
};

// GetInfo, then Decompress into buffers of exactly the sizes it asked for.
DECODED
Decode (const std::vector<UINT8> &Stream)
{
  DECODED Result;
  UINT32  Size, ScratchSize;
  Result.Status = DecompressGetInfo (Stream.data (), (UINT32)Stream.size (), &Size, &ScratchSize);
  if (EFI_ERROR (Result.Status)) {
    return Result;
  }
  Result.Output.resize (Size);
  std::vector<UINT8> Scratch (ScratchSize);
  Result.Status = DecompressStream (Stream.data (), (UINT32)Stream.size (), Result.Output.data (), Size,
                                    Scratch.data (), ScratchSize, &Result.Trace);
  return Result;
}

std::vector<UINT8>
Bytes (const std::string &Text)
{
  return std::vector<UINT8> (Text.begin (), Text.end ());
}

// 'a' and 'b' as 2-bit codes and match length 3 (C symbol 256) as 1 bit, sent through a T code
// with zero runs; P symbols 1 and 3 as 1-bit codes. Items: a, b, match 3 at distance 2, b,
// match 3 at distance 5 (P symbol 3 and two extra bits).
std::vector<UINT8>
TableStream ()
{
  BitStream Bits;
  Bits.Put (16, 5);
  // T lengths: count 5; index 0-2: 0, 0, 1; two bits: no zero lengths skipped; index 3-4: 2, 2.
  Bits.Put (kTBits, 5).Put (3, 0).Put (3, 0).Put (3, 1).Put (2, 0).Put (3, 2).Put (3, 2);
  // T codes: symbol 2 "0", 3 (length 1) "10", 4 (length 2) "11".
  // C lengths: count 257; 97 zeros; 2; 2; 157 zeros; 1.
  Bits.Put (kCBits, 257);
  Bits.Put (1, 0).Put (kCBits, 97 - 20);
  Bits.Put (2, 3).Put (2, 3);
  Bits.Put (1, 0).Put (kCBits, 157 - 20);
  Bits.Put (2, 2);
  // P lengths: count 4; 0, 1, 0, 1.
  Bits.Put (kPBits, 4).Put (3, 0).Put (3, 1).Put (3, 0).Put (3, 1);
  // C codes: 256 "0", 'a' "10", 'b' "11"; P codes: 1 "0", 3 "1".
  Bits.Put (2, 2).Put (2, 3);
  Bits.Put (1, 0).Put (1, 0);
  Bits.Put (2, 3);
  Bits.Put (1, 0).Put (1, 1).Put (2, 0);
  return Bits.Stream (9);
}

TEST (Decompress, OneSymbolCodes)
{
  // A literal as the only C symbol, then a block whose only C symbol is a match of 4 at
  // distance 1.
  BitStream Literals;
  Literals.Put (16, 1).Single (kTBits, 0).Single (kCBits, 'x').Single (kPBits, 0);
  Literals.Put (16, 3).Single (kTBits, 0).Single (kCBits, 4 + 253).Single (kPBits, 0);
  DECODED Result = Decode (Literals.Stream (13));
  ASSERT_EQ (Result.Status, EFI_SUCCESS);
  EXPECT_EQ (Result.Output, Bytes ("xxxxxxxxxxxxx"));
  ASSERT_EQ (Result.Trace.Blocks.size (), 2u);
  EXPECT_EQ (Result.Trace.Blocks[1].C.Single, 4 + 253);
  EXPECT_EQ (Result.Trace.Blocks[1].P.Single, 0);
  ASSERT_EQ (Result.Trace.Items.size (), 4u);
  EXPECT_EQ (Result.Trace.Items[3].Length, 4);
  EXPECT_EQ (Result.Trace.Items[3].Distance, 1);

  // T has one symbol (length 1): the two C lengths take no bits.
  BitStream OneT;
  OneT.Put (16, 4).Single (kTBits, 3).Put (kCBits, 2).Single (kPBits, 0);
  OneT.Put (1, 0).Put (1, 1).Put (1, 1).Put (1, 0);
  Result = Decode (OneT.Stream (4));
  ASSERT_EQ (Result.Status, EFI_SUCCESS);
  EXPECT_EQ (Result.Output, (std::vector<UINT8>{ 0, 1, 1, 0 }));
  EXPECT_EQ (Result.Trace.Blocks[0].T.Single, 3);
  EXPECT_EQ (Result.Trace.Blocks[0].C.LengthCount, 2u);
}

TEST (Decompress, TableCodesWithZeroRunsAndExtraBits)
{
  DECODED Result = Decode (TableStream ());
  ASSERT_EQ (Result.Status, EFI_SUCCESS);
  EXPECT_EQ (Result.Output, Bytes ("abababbab"));
  ASSERT_EQ (Result.Trace.Blocks.size (), 1u);
  EXPECT_EQ (Result.Trace.Blocks[0].T.LengthCount, 5u);
  EXPECT_EQ (Result.Trace.Blocks[0].C.LengthCount, 257u);
  EXPECT_EQ (Result.Trace.Blocks[0].P.LengthCount, 4u);
  ASSERT_EQ (Result.Trace.Items.size (), 5u);
  EXPECT_EQ (Result.Trace.Items[2].Distance, 2);
  EXPECT_EQ (Result.Trace.Items[4].Distance, 5);
}

TEST (Decompress, TLengthsSkipAndLongLengths)
{
  // T lengths 1, 0, 0, then two bits skipping index 3, then index 4 (C length 2): T0 "0", T4 "1".
  // C: four symbols of length 2.
  BitStream Skip;
  Skip.Put (16, 4);
  Skip.Put (kTBits, 5).Put (3, 1).Put (3, 0).Put (3, 0).Put (2, 1).Put (3, 1);
  Skip.Put (kCBits, 4).Put (4, 0xF);
  Skip.Single (kPBits, 0);
  Skip.Put (2, 3).Put (2, 2).Put (2, 1).Put (2, 0);
  DECODED Result = Decode (Skip.Stream (4));
  ASSERT_EQ (Result.Status, EFI_SUCCESS);
  EXPECT_EQ (Result.Output, (std::vector<UINT8>{ 3, 2, 1, 0 }));

  // T lengths 1, 0, 0, (no skip), 2, 3, 4, 5, 6, 7, 8, 9, 9: the lengths from 7 up as three one
  // bits, one more one bit per step and a zero. C: symbols 0 and 1 of length 1 (T3 "10").
  BitStream Long;
  Long.Put (16, 2);
  Long.Put (kTBits, 12).Put (3, 1).Put (3, 0).Put (3, 0).Put (2, 0);
  Long.Put (3, 2).Put (3, 3).Put (3, 4).Put (3, 5).Put (3, 6);
  Long.Put (4, 0xE).Put (5, 0x1E).Put (6, 0x3E).Put (6, 0x3E);
  Long.Put (kCBits, 2).Put (2, 2).Put (2, 2);
  Long.Single (kPBits, 0);
  Long.Put (1, 1).Put (1, 0);
  Result = Decode (Long.Stream (2));
  ASSERT_EQ (Result.Status, EFI_SUCCESS);
  EXPECT_EQ (Result.Output, (std::vector<UINT8>{ 1, 0 }));
}

TEST (Decompress, GetInfoChecksItsArguments)
{
  std::vector<UINT8> Stream = TableStream ();
  UINT32             Size = 0, Scratch = 0;
  EXPECT_EQ (DecompressGetInfo (Stream.data (), (UINT32)Stream.size (), &Size, &Scratch), EFI_SUCCESS);
  EXPECT_EQ (Size, 9u);
  EXPECT_GT (Scratch, 0u);
  EXPECT_EQ (DecompressGetInfo (nullptr, (UINT32)Stream.size (), &Size, &Scratch), EFI_INVALID_PARAMETER);
  EXPECT_EQ (DecompressGetInfo (Stream.data (), (UINT32)Stream.size (), nullptr, &Scratch), EFI_INVALID_PARAMETER);
  EXPECT_EQ (DecompressGetInfo (Stream.data (), (UINT32)Stream.size (), &Size, nullptr), EFI_INVALID_PARAMETER);
  for (UINT32 Short : { 0u, 7u }) {
    EXPECT_EQ (DecompressGetInfo (Stream.data (), Short, &Size, &Scratch), EFI_INVALID_PARAMETER) << Short;
  }
  // The compressed size the header states must lie within SourceSize.
  EXPECT_EQ (DecompressGetInfo (Stream.data (), (UINT32)Stream.size () - 1, &Size, &Scratch), EFI_INVALID_PARAMETER);
  std::vector<UINT8> Huge = Stream;
  Huge[3]                 = 0xFF;   // compressed size near 4 GiB: no wrap in the check
  EXPECT_EQ (DecompressGetInfo (Huge.data (), (UINT32)Huge.size (), &Size, &Scratch), EFI_INVALID_PARAMETER);
  // Bytes after the stated stream are allowed.
  Stream.resize (Stream.size () + 100, 0xEE);
  EXPECT_EQ (DecompressGetInfo (Stream.data (), (UINT32)Stream.size (), &Size, &Scratch), EFI_SUCCESS);
}

TEST (Decompress, DecompressChecksBuffers)
{
  std::vector<UINT8> Stream = TableStream ();
  UINT32             Size, ScratchSize;
  ASSERT_EQ (DecompressGetInfo (Stream.data (), (UINT32)Stream.size (), &Size, &ScratchSize), EFI_SUCCESS);
  std::vector<UINT8> Output (Size + 4, 0xCC), Scratch (ScratchSize);
  auto Call = [&] (VOID *Destination, UINT32 DestinationSize, VOID *Work, UINT32 WorkSize) {
    return DecompressStream (Stream.data (), (UINT32)Stream.size (), Destination, DestinationSize, Work, WorkSize);
  };
  EXPECT_EQ (Call (Output.data (), Size - 1, Scratch.data (), ScratchSize), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Call (nullptr, Size, Scratch.data (), ScratchSize), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Call (Output.data (), Size, nullptr, ScratchSize), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Call (Output.data (), Size, Scratch.data (), ScratchSize - 1), EFI_INVALID_PARAMETER);
  // A larger destination is fine: only the stated size is written. The scratch area need not be
  // aligned.
  std::vector<UINT8> Unaligned (ScratchSize + 1);
  ASSERT_EQ (Call (Output.data (), Size + 4, Unaligned.data () + 1, ScratchSize), EFI_SUCCESS);
  EXPECT_EQ (std::vector<UINT8> (Output.begin (), Output.begin () + Size), Bytes ("abababbab"));
  EXPECT_EQ (std::vector<UINT8> (Output.begin () + Size, Output.end ()), std::vector<UINT8> (4, 0xCC));

  // An empty result needs no destination.
  BitStream Empty;
  Empty.Put (16, 0).Single (kTBits, 0).Single (kCBits, 0).Single (kPBits, 0);
  std::vector<UINT8> EmptyStream = Empty.Stream (0);
  EXPECT_EQ (DecompressStream (EmptyStream.data (), (UINT32)EmptyStream.size (), nullptr, 0, Scratch.data (),
                               ScratchSize),
             EFI_SUCCESS);
}

// Streams whose damage lies in one field each.
struct HOSTILE_CASE {
  const char *Name;
  void (*Build) (BitStream &Bits);
  UINT32      DecompressedSize;
};

const HOSTILE_CASE mHostileCases[] = {
  { "T count above 19", [] (BitStream &B) { B.Put (16, 1).Put (kTBits, 20); }, 1 },
  { "T single symbol 19", [] (BitStream &B) { B.Put (16, 1).Single (kTBits, 19); }, 1 },
  { "T length above 16",
    [] (BitStream &B) { B.Put (16, 1).Put (kTBits, 1).Put (3, 7).Put (10, 0x3FF).Put (1, 0); }, 1 },
  { "T code incomplete", [] (BitStream &B) { B.Put (16, 1).Put (kTBits, 1).Put (3, 1).Put (2, 0); }, 1 },
  { "T code oversubscribed",
    [] (BitStream &B) { B.Put (16, 1).Put (kTBits, 3).Put (3, 1).Put (3, 1).Put (3, 1).Put (2, 0); }, 1 },
  { "T lengths all zero",
    [] (BitStream &B) { B.Put (16, 1).Put (kTBits, 3).Put (3, 0).Put (3, 0).Put (3, 0).Put (2, 0); }, 1 },
  { "C count above 510", [] (BitStream &B) { B.Put (16, 1).Single (kTBits, 3).Put (kCBits, 511); }, 1 },
  { "C single symbol 510", [] (BitStream &B) { B.Put (16, 1).Single (kTBits, 0).Single (kCBits, 510); }, 1 },
  { "C zero run past its count",
    [] (BitStream &B) { B.Put (16, 1).Single (kTBits, 2).Put (kCBits, 5).Put (kCBits, 0); }, 1 },
  { "C code incomplete (one length of 1)",
    [] (BitStream &B) { B.Put (16, 1).Single (kTBits, 3).Put (kCBits, 1); }, 1 },
  { "P count above 14",
    [] (BitStream &B) { B.Put (16, 1).Single (kTBits, 0).Single (kCBits, 'a').Put (kPBits, 15); }, 1 },
  { "P single symbol 14",
    [] (BitStream &B) { B.Put (16, 1).Single (kTBits, 0).Single (kCBits, 'a').Single (kPBits, 14); }, 1 },
  { "match before the start",
    [] (BitStream &B) { B.Put (16, 1).Single (kTBits, 0).Single (kCBits, 256).Single (kPBits, 0); }, 3 },
  { "match distance past what was written",
    [] (BitStream &B) {
      B.Put (16, 1).Single (kTBits, 0).Single (kCBits, 'a').Single (kPBits, 0);
      B.Put (16, 1).Single (kTBits, 0).Single (kCBits, 256).Single (kPBits, 2).Put (1, 0);   // distance 3
    },
    4 },
  { "match longer than the output",
    [] (BitStream &B) {
      B.Put (16, 1).Single (kTBits, 0).Single (kCBits, 'a').Single (kPBits, 0);
      B.Put (16, 1).Single (kTBits, 0).Single (kCBits, 257).Single (kPBits, 0);   // length 4
    },
    4 },
  { "more items than output", [] (BitStream &B) { B.Put (16, 3).Single (kTBits, 0).Single (kCBits, 'a').Single (kPBits, 0); }, 2 },
  { "bits end before the output", [] (BitStream &B) { B.Put (16, 1).Single (kTBits, 0).Single (kCBits, 'a').Single (kPBits, 0); }, 2 },
  { "bits end inside a block header", [] (BitStream &B) { B.Put (16, 1).Put (kTBits, 0); }, 1 },
  { "stream of zero-item blocks", [] (BitStream &B) {
      for (int Block = 0; Block < 50; Block++) {
        B.Put (16, 0).Single (kTBits, 0).Single (kCBits, 0).Single (kPBits, 0);
      }
    },
    1 },
};

TEST (Decompress, HostileStreamsAreRefused)
{
  for (const HOSTILE_CASE &Case : mHostileCases) {
    BitStream Bits;
    Case.Build (Bits);
    std::vector<UINT8> Stream = Bits.Stream (Case.DecompressedSize);
    // Without the trailing zero byte of the format: the decoder must not read past the stated
    // size, which the sanitizers see when the vector ends there.
    Stream.pop_back ();
    Stream[0]--;
    EXPECT_EQ (Decode (Stream).Status, EFI_INVALID_PARAMETER) << Case.Name;
  }
}

// Each truncation, each flipped bit and random bytes: a status, never a read past the stated
// stream or a write past the destination (the sanitizer tree sees both).
TEST (Decompress, DamagedStreamsNeverOverrun)
{
  const std::vector<UINT8> Good = TableStream ();
  for (size_t Length = 8; Length + 1 < Good.size (); Length++) {   // the trailing zero byte is not needed
    std::vector<UINT8> Short (Good.begin (), Good.begin () + Length);
    Short[0] = (UINT8)(Length - 8);
    Short[1] = Short[2] = Short[3] = 0;
    EXPECT_EQ (Decode (Short).Status, EFI_INVALID_PARAMETER) << Length;
  }
  for (size_t Bit = 0; Bit < (Good.size () - 1) * 8; Bit++) {
    std::vector<UINT8> Flipped = Good;
    Flipped[Bit / 8] ^= (UINT8)(0x80 >> (Bit % 8));
    if (Bit >= 32 && Bit < 64) {
      continue;   // the decompressed size: a larger one just asks for more
    }
    DECODED Result = Decode (Flipped);
    EXPECT_TRUE (Result.Status == EFI_SUCCESS || Result.Status == EFI_INVALID_PARAMETER) << Bit;
  }
  std::mt19937 Random (21);
  for (int Round = 0; Round < 20000; Round++) {
    std::vector<UINT8> Noise (8 + Random () % 64);
    for (UINT8 &Byte : Noise) {
      Byte = (UINT8)Random ();
    }
    UINT32 Payload = (UINT32)Noise.size () - 8;
    for (int Byte = 0; Byte < 4; Byte++) {
      Noise[Byte] = (UINT8)(Payload >> (8 * Byte));
    }
    Noise[6] = Noise[7] = 0;   // at most 64 KiB out
    DECODED Result = Decode (Noise);
    EXPECT_TRUE (Result.Status == EFI_SUCCESS || Result.Status == EFI_INVALID_PARAMETER);
  }
}

TEST (Decompress, ProtocolIsInstalledOnItsHandle)
{
  Options Opts;
  Opts.Strict = true;
  Opts.Clock  = ClockMode::Virtual;
  CoreInitialize (Opts);
  DecompressInstall ();
  EFI_DECOMPRESS_PROTOCOL *Protocol = nullptr;
  ASSERT_EQ (CoreLocateProtocol (&gEfiDecompressProtocolGuid, nullptr, (VOID **)&Protocol), EFI_SUCCESS);
  EXPECT_EQ (Protocol, DecompressProtocol ());
  EXPECT_NE (DecompressHandle (), nullptr);

  std::vector<UINT8> Stream = TableStream ();
  UINT32             Size, ScratchSize;
  ASSERT_EQ (Protocol->GetInfo (Protocol, Stream.data (), (UINT32)Stream.size (), &Size, &ScratchSize), EFI_SUCCESS);
  std::vector<UINT8> Output (Size), Scratch (ScratchSize);
  ASSERT_EQ (Protocol->Decompress (Protocol, Stream.data (), (UINT32)Stream.size (), Output.data (), Size,
                                   Scratch.data (), ScratchSize),
             EFI_SUCCESS);
  EXPECT_EQ (Output, Bytes ("abababbab"));
  CoreTeardown ();
}

}  // namespace
