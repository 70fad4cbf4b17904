// The encoder, read back by hostfw's decoder: the exact empty stream, round trips over a table of
// inputs and a seeded random run, the items chosen (lazy rule, long runs, the window's reach),
// the size query, allocation failures, and damaged encoder output refused by the decoder.
#include <shell/commands/debug/compress/EfiCompress.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "CompressInputs.h"
#include "FakeUefi.h"
#include "devices/decompress/Decompress.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

const CHAR8 *const gEfiCallerBaseName = "EfiCompressTest";

namespace {

using namespace compressinputs;
using fakeuefi::Uefi;
using Bytes = std::vector<UINT8>;

class EfiCompressTest : public fakeuefi::FakeUefiTest {};

// The size query, then the call into a buffer of that size.
Bytes
Compress (const Bytes &Source)
{
  UINT64 Size = 0;
  EXPECT_EQ (EfiCompressBuffer (Source.data (), Source.size (), nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  Bytes  Result (Size);
  UINT64 Offered = Size;
  EXPECT_EQ (EfiCompressBuffer (Source.data (), Source.size (), Result.data (), &Size), EFI_SUCCESS);
  EXPECT_EQ (Size, Offered);
  return Result;
}

struct DECODED {
  EFI_STATUS               Status;
  Bytes                    Output;
  hostfw::DECOMPRESS_TRACE Trace;
};

DECODED
Decompress (const Bytes &Stream, bool Trace = false)
{
  DECODED Result;
  UINT32  Size, ScratchSize;
  Result.Status = hostfw::DecompressGetInfo (Stream.data (), (UINT32)Stream.size (), &Size, &ScratchSize);
  if (EFI_ERROR (Result.Status)) {
    return Result;
  }
  Result.Output.resize (Size);
  Bytes Scratch (ScratchSize);
  Result.Status = hostfw::DecompressStream (Stream.data (), (UINT32)Stream.size (), Result.Output.data (), Size,
                                            Scratch.data (), ScratchSize, Trace ? &Result.Trace : nullptr);
  return Result;
}

UINT32
Read32 (const Bytes &Stream, size_t Offset)
{
  return Stream[Offset] | (Stream[Offset + 1] << 8) | (Stream[Offset + 2] << 16) | ((UINT32)Stream[Offset + 3] << 24);
}

// Both header fields and the trailing zero byte, then the decoder's answer.
void
ExpectRoundTrip (const Bytes &Source, const std::string &Name)
{
  Bytes Stream = Compress (Source);
  ASSERT_GE (Stream.size (), 9u) << Name;
  EXPECT_EQ (Read32 (Stream, 0), Stream.size () - 8) << Name;
  EXPECT_EQ (Read32 (Stream, 4), Source.size ()) << Name;
  EXPECT_EQ (Stream.back (), 0) << Name;
  DECODED Result = Decompress (Stream);
  ASSERT_EQ (Result.Status, EFI_SUCCESS) << Name;
  EXPECT_TRUE (Result.Output == Source) << Name << ": the decoded bytes differ";
}

TEST_F (EfiCompressTest, EmptySourceIsTheSixteenByteStream)
{
  // One block of 0 items with the one-symbol forms of T, C and P (52 zero bits), padding, the
  // zero byte: 8 bytes after the header.
  Bytes Stream = Compress ({});
  EXPECT_EQ (Stream, (Bytes{ 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
  DECODED Result = Decompress (Stream, true);
  ASSERT_EQ (Result.Status, EFI_SUCCESS);
  EXPECT_TRUE (Result.Output.empty ());
}

struct ROUND_TRIP_CASE {
  const char                          *Name;
  std::function<Bytes (std::mt19937 &)> Make;
};

const ROUND_TRIP_CASE mRoundTripCases[] = {
  { "one byte", [] (std::mt19937 &) { return Bytes{ 0x5A }; } },
  { "two bytes", [] (std::mt19937 &) { return Bytes{ 0, 0 }; } },
  { "three equal bytes", [] (std::mt19937 &) { return Bytes (3, 7); } },
  { "four equal bytes", [] (std::mt19937 &) { return Bytes (4, 7); } },
  { "a run of 257", [] (std::mt19937 &) { return Bytes (257, 0xFF); } },
  { "a run of 100000", [] (std::mt19937 &) { return Bytes (100000, 0); } },
  { "runs", [] (std::mt19937 &R) { return Runs (R, 70000); } },
  { "two symbols", [] (std::mt19937 &R) { return RandomBytes (R, 30000, 2); } },
  { "random 1000", [] (std::mt19937 &R) { return RandomBytes (R, 1000); } },
  { "random 8447", [] (std::mt19937 &R) { return RandomBytes (R, 8447); } },
  { "random 8448", [] (std::mt19937 &R) { return RandomBytes (R, 8448); } },
  { "random 8449", [] (std::mt19937 &R) { return RandomBytes (R, 8449); } },
  { "random 16640", [] (std::mt19937 &R) { return RandomBytes (R, 16640); } },
  { "random 16641", [] (std::mt19937 &R) { return RandomBytes (R, 16641); } },
  { "text 8448", [] (std::mt19937 &R) { return Text (R, 8448); } },
  { "text 8449", [] (std::mt19937 &R) { return Text (R, 8449); } },
  { "text 200000", [] (std::mt19937 &R) { return Text (R, 200000); } },
  { "skewed 100000", [] (std::mt19937 &R) { return SkewedBytes (R, 100000); } },
  // Many one-byte literals fill blocks by item count; matches fill them by bytes.
  { "blocks of literals", [] (std::mt19937 &R) { return RandomBytes (R, 60000, 16); } },
  { "mixed 1 MiB", [] (std::mt19937 &R) { return Mixed (R, 1 << 20); } },
  { "random 1 MiB", [] (std::mt19937 &R) { return RandomBytes (R, 1 << 20); } },
  { "a 1 MiB run", [] (std::mt19937 &) { return Bytes (1 << 20, 0xA5); } },
};

TEST_F (EfiCompressTest, RoundTripsByteExact)
{
  for (const ROUND_TRIP_CASE &Case : mRoundTripCases) {
    std::mt19937 Random (6119);
    ExpectRoundTrip (Case.Make (Random), Case.Name);
  }
}

// Copies at the window's edge: the slot of the position 8192 back is reused before the match
// is sought, so a stretch repeated at distance 8191 is coded as matches reaching that far, and
// one repeated at 8192 or more is not matched.
TEST_F (EfiCompressTest, MatchesReachTheWholeWindowAndNoFurther)
{
  for (size_t Period : { (size_t)4000, (size_t)8191, (size_t)8192, (size_t)8193 }) {
    std::mt19937 Random (8192);
    Bytes        Piece  = RandomBytes (Random, Period);
    Bytes        Source = Piece;
    Source.insert (Source.end (), Piece.begin (), Piece.end ());
    Source.insert (Source.end (), Piece.begin (), Piece.end ());
    DECODED Result = Decompress (Compress (Source), true);
    ASSERT_EQ (Result.Status, EFI_SUCCESS);
    ASSERT_TRUE (Result.Output == Source);
    size_t Copied = 0;
    for (const hostfw::DECOMPRESS_ITEM &Item : Result.Trace.Items) {
      ASSERT_LE (Item.Distance, 8192);
      if (Item.Length >= 200) {
        EXPECT_EQ (Item.Distance, Period) << Period;
        Copied += Item.Length;
      }
    }
    if (Period < 8192) {
      EXPECT_GT (Copied, 2 * Period - 600) << Period;   // the copies are all but a few bytes
    } else {
      EXPECT_EQ (Copied, 0u);
    }
  }
}

TEST_F (EfiCompressTest, ItemsOfRunsAndTheLazyRule)
{
  // One repeated byte: a literal, then matches of 256 at distance 1 (position value 0), the
  // rest as a shorter match.
  Bytes   Run (1 + 3 * 256 + 10, 'z');
  DECODED Result = Decompress (Compress (Run), true);
  ASSERT_EQ (Result.Status, EFI_SUCCESS);
  ASSERT_EQ (Result.Trace.Items.size (), 5u);
  EXPECT_EQ (Result.Trace.Items[0].Length, 0);
  for (size_t Index = 1; Index <= 3; Index++) {
    EXPECT_EQ (Result.Trace.Items[Index].Length, 256);
    EXPECT_EQ (Result.Trace.Items[Index].Distance, 1);
  }
  EXPECT_EQ (Result.Trace.Items[4].Length, 10);

  // At the second "abc..." the longest match is "abc" (3 bytes, from "abcZ"), but the one a
  // byte later is "bcdefghij" (9): a literal 'a', then that match.
  std::string Lazy = "abcZbcdefghij#abcdefghij";
  Result           = Decompress (Compress (Bytes (Lazy.begin (), Lazy.end ())), true);
  ASSERT_EQ (Result.Status, EFI_SUCCESS);
  const std::vector<hostfw::DECOMPRESS_ITEM> &Items = Result.Trace.Items;
  ASSERT_EQ (Items.size (), 16u);
  for (size_t Index = 0; Index < 15; Index++) {
    EXPECT_EQ (Items[Index].Length, 0) << Index;
    EXPECT_EQ (Items[Index].Literal, (UINT8)Lazy[Index]) << Index;
  }
  EXPECT_EQ (Items[15].Length, 9);
  EXPECT_EQ (Items[15].Distance, 11);
}

// A block is sent when a new group of 8 items would start with the buffer's last 24 bytes
// reached: groups of literals take 9 bytes (14544 items a block), groups of matches 25.
TEST_F (EfiCompressTest, BlocksEndWhenTheirBufferIsFull)
{
  // Distinct pairs of bytes (a de Bruijn order of all pairs): nothing to match.
  Bytes Literals;
  for (unsigned First = 0; First < 256; First++) {
    Literals.push_back ((UINT8)First);
    for (unsigned Second = First + 1; Second < 256; Second++) {
      Literals.push_back ((UINT8)First);
      Literals.push_back ((UINT8)Second);
    }
  }
  Literals.resize (20000);
  DECODED Result = Decompress (Compress (Literals), true);
  ASSERT_EQ (Result.Status, EFI_SUCCESS);
  ASSERT_TRUE (Result.Output == Literals);
  ASSERT_EQ (Result.Trace.Blocks.size (), 2u);
  EXPECT_EQ (Result.Trace.Blocks[0].Items, 14544u);
  EXPECT_EQ (Result.Trace.Blocks[1].Items, 20000u - 14544);
  EXPECT_EQ (Result.Trace.Items.size (), 20000u);

  // A run: a literal, then matches of 256; the first group holds 23 bytes.
  Bytes Run (1 + 6000 * 256, 'r');
  Result = Decompress (Compress (Run), true);
  ASSERT_EQ (Result.Status, EFI_SUCCESS);
  ASSERT_TRUE (Result.Output == Run);
  ASSERT_EQ (Result.Trace.Blocks.size (), 2u);
  EXPECT_EQ (Result.Trace.Blocks[0].Items, 5240u);
  EXPECT_EQ (Result.Trace.Blocks[1].Items, 6001u - 5240);
  // Both blocks use one C symbol and one P symbol: the one-symbol forms.
  EXPECT_EQ (Result.Trace.Blocks[1].C.Single, 256 + 253);
  EXPECT_EQ (Result.Trace.Blocks[1].P.Single, 0);
}

// A few thousand sources of random kinds and sizes (most small, some past several windows).
TEST_F (EfiCompressTest, SeededRandomRoundTrips)
{
  std::mt19937 Random (20261229);
  for (int Round = 0; Round < 3000; Round++) {
    double Scale = std::uniform_real_distribution<double> (0, 1) (Random);
    size_t Size  = (size_t)std::exp (Scale * std::log (40001.0)) - 1;
    Bytes  Source;
    switch (Random () % 5) {
    case 0:  Source = RandomBytes (Random, Size, 1 + Random () % 256); break;
    case 1:  Source = SkewedBytes (Random, Size); break;
    case 2:  Source = Runs (Random, Size); break;
    case 3:  Source = Text (Random, Size); break;
    default: Source = Mixed (Random, Size); break;
    }
    ExpectRoundTrip (Source, "round " + std::to_string (Round) + ", " + std::to_string (Size) + " bytes");
    if (HasFatalFailure () || HasNonfatalFailure ()) {
      return;
    }
  }
}

TEST_F (EfiCompressTest, SizeQueryAndShortDestination)
{
  std::mt19937 Random (5);
  Bytes        Source = Mixed (Random, 50000);
  Bytes        Full   = Compress (Source);

  // One byte short: the status and the full size, the bytes written as far as the buffer goes.
  Bytes  Short (Full.size () + 16, 0xCC);
  UINT64 Size = Full.size () - 1;
  EXPECT_EQ (EfiCompressBuffer (Source.data (), Source.size (), Short.data (), &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, Full.size ());
  EXPECT_TRUE (std::equal (Full.begin (), Full.end () - 1, Short.begin ()));
  EXPECT_EQ (Bytes (Short.begin () + Full.size () - 1, Short.end ()), Bytes (17, 0xCC));

  // Room to spare: success and the exact size.
  Bytes Roomy (Full.size () + 16);
  Size = Roomy.size ();
  EXPECT_EQ (EfiCompressBuffer (Source.data (), Source.size (), Roomy.data (), &Size), EFI_SUCCESS);
  EXPECT_EQ (Size, Full.size ());
  EXPECT_TRUE (std::equal (Full.begin (), Full.end (), Roomy.begin ()));

  // The header's fields are 32 bits: a larger source is refused before anything is read.
  UINT8 Dummy = 0;
  Size        = 0;
  EXPECT_EQ (EfiCompressBuffer (&Dummy, 1ULL << 32, nullptr, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Uefi ().Pool.size (), 0u);
}

TEST_F (EfiCompressTest, AllocationFailuresFreeEverything)
{
  Bytes  Source (1000, 'q');
  UINT64 Size = 0;
  Uefi ().FailAllocationsFrom = 0;
  EXPECT_EQ (EfiCompressBuffer (Source.data (), Source.size (), nullptr, &Size), EFI_OUT_OF_RESOURCES);

  // The block buffer is tried at 16384 bytes, then at nine tenths of the last size while that is
  // at least 4096: 14 tries after the state's allocation.
  Uefi ().Allocations         = 0;
  Uefi ().FailAllocationsFrom = 1;
  EXPECT_EQ (EfiCompressBuffer (Source.data (), Source.size (), nullptr, &Size), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Uefi ().Allocations, 15u);
  // The fixture's tear-down checks that no pool is left.
}

std::set<UINTN>    mRefusedSizes;
std::vector<UINTN> mRequestedSizes;
EFI_ALLOCATE_POOL  mRealAllocatePool;

EFI_STATUS EFIAPI
RefusingAllocatePool (EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer)
{
  mRequestedSizes.push_back (Size);
  if (mRefusedSizes.count (Size) != 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  return mRealAllocatePool (Type, Size, Buffer);
}

TEST_F (EfiCompressTest, SmallerBlockBufferWhenMemoryIsShort)
{
  mRealAllocatePool        = gBS->AllocatePool;
  gBS->AllocatePool        = RefusingAllocatePool;
  mRefusedSizes            = { 16384, 14742 };
  std::mt19937 Random (3);
  ExpectRoundTrip (Mixed (Random, 300000), "with a 13266-byte block buffer");
  std::vector<UINTN> BlockSizes;
  for (UINTN Size : mRequestedSizes) {
    if (Size <= 16384) {
      BlockSizes.push_back (Size);
    }
  }
  EXPECT_EQ (BlockSizes, (std::vector<UINTN>{ 16384, 14742, 13266, 16384, 14742, 13266 }));   // two calls
  gBS->AllocatePool = mRealAllocatePool;
}

// The encoder's output cut short or with bits flipped: the decoder refuses it or decodes some
// bytes, never reading or writing out of bounds.
TEST_F (EfiCompressTest, DamagedStreamsAreRefusedByTheDecoder)
{
  std::mt19937 Random (120);
  Bytes        Stream = Compress (Text (Random, 3000));
  for (size_t Length = 8; Length + 2 <= Stream.size (); Length++) {
    Bytes Cut (Stream.begin (), Stream.begin () + Length);
    UINT32 Payload = (UINT32)(Length - 8);
    for (int Byte = 0; Byte < 4; Byte++) {
      Cut[Byte] = (UINT8)(Payload >> (8 * Byte));
    }
    EXPECT_EQ (Decompress (Cut).Status, EFI_INVALID_PARAMETER) << Length;
  }

  Stream = Compress (Mixed (Random, 20000));
  for (int Round = 0; Round < 2000; Round++) {
    Bytes  Damaged = Stream;
    size_t Bit     = 64 + Random () % ((Damaged.size () - 8) * 8);   // not the header's sizes
    Damaged[Bit / 8] ^= (UINT8)(0x80 >> (Bit % 8));
    EFI_STATUS Status = Decompress (Damaged).Status;
    EXPECT_TRUE (Status == EFI_SUCCESS || Status == EFI_INVALID_PARAMETER) << Bit;
  }
}

}  // namespace
