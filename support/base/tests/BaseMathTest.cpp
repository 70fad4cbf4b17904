// Byte swaps, bit scans, shifts and division, and the overflow-checked arithmetic.
#include <gtest/gtest.h>

#include <support/base/BaseLib.h>

namespace {

TEST (BaseMathTest, SwapBytes)
{
  EXPECT_EQ (SwapBytes16 (0x1234), 0x3412);
  EXPECT_EQ (SwapBytes16 (0x00FF), 0xFF00);
  EXPECT_EQ (SwapBytes32 (0x12345678u), 0x78563412u);
  EXPECT_EQ (SwapBytes32 (0x000000FFu), 0xFF000000u);
  EXPECT_EQ (SwapBytes64 (0x0123456789ABCDEFull), 0xEFCDAB8967452301ull);
  EXPECT_EQ (SwapBytes64 (SwapBytes64 (0x8000000000000001ull)), 0x8000000000000001ull);
}

TEST (BaseMathTest, BitScanTable)
{
  struct BIT_CASE {
    UINT64 Value;
    INTN   High;
    INTN   Low;
  };
  static constexpr BIT_CASE Cases[] = {
    { 0,                     -1, -1 },
    { 1,                      0,  0 },
    { 0x80000000u,           31, 31 },
    { 0x00F0u,                7,  4 },
    { 0xFFFFFFFFu,           31,  0 },
    { 0x100000000ull,        32, 32 },
    { BIT63,                 63, 63 },
    { 0x8000000000000002ull, 63,  1 },
  };
  for (const BIT_CASE &Case : Cases) {
    EXPECT_EQ (HighBitSet64 (Case.Value), Case.High) << std::hex << Case.Value;
    EXPECT_EQ (LowBitSet64 (Case.Value), Case.Low) << std::hex << Case.Value;
    if (Case.Value <= MAX_UINT32) {
      EXPECT_EQ (HighBitSet32 ((UINT32)Case.Value), Case.High) << std::hex << Case.Value;
      EXPECT_EQ (LowBitSet32 ((UINT32)Case.Value), Case.Low) << std::hex << Case.Value;
    }
  }
}

TEST (BaseMathTest, SafeArithmeticTable)
{
  struct SAFE_CASE {
    BOOLEAN Multiply;
    UINTN   Left;
    UINTN   Right;
    BOOLEAN Fits;
    UINTN   Result;
  };
  static constexpr SAFE_CASE Cases[] = {
    { FALSE, 1, 2,                          TRUE,  3 },
    { FALSE, MAX_UINTN, 0,                  TRUE,  MAX_UINTN },
    { FALSE, MAX_UINTN, 1,                  FALSE, 0 },
    { FALSE, MAX_UINTN / 2 + 1, MAX_UINTN / 2 + 1, FALSE, 0 },
    { FALSE, MAX_UINTN / 2, MAX_UINTN / 2 + 1,     TRUE,  MAX_UINTN },
    { TRUE,  0, MAX_UINTN,                  TRUE,  0 },
    { TRUE,  1ull << 32, (1ull << 32) - 1,  TRUE,  0xFFFFFFFF00000000ull },
    { TRUE,  1ull << 32, 1ull << 32,        FALSE, 0 },
    { TRUE,  MAX_UINTN, 2,                  FALSE, 0 },
    { TRUE,  0x100000001ull, 0xFFFFFFFFull, TRUE,  0xFFFFFFFFFFFFFFFFull },
  };
  for (const SAFE_CASE &Case : Cases) {
    UINTN   Result = 0x5A5A;
    BOOLEAN Fits   = Case.Multiply ? SafeUintnMult (Case.Left, Case.Right, &Result)
                                   : SafeUintnAdd (Case.Left, Case.Right, &Result);
    EXPECT_EQ (Fits, Case.Fits) << std::hex << Case.Left << (Case.Multiply ? " * " : " + ") << Case.Right;
    // A result that does not fit leaves the output alone.
    EXPECT_EQ (Result, Case.Fits ? Case.Result : 0x5A5A) << std::hex << Case.Left << " " << Case.Right;
  }
}

TEST (BaseMathTest, ShiftsAndDivision)
{
  EXPECT_EQ (LShiftU64 (1, 63), BIT63);
  EXPECT_EQ (RShiftU64 (BIT63, 63), 1u);
  EXPECT_EQ (ARShiftU64 (BIT63, 63), MAX_UINT64);   // the sign is copied in
  EXPECT_EQ (ARShiftU64 (0x4000000000000000ull, 62), 1u);
  EXPECT_EQ (MultU64x32 (0x100000000ull, 0x10), 0x1000000000ull);
  EXPECT_EQ (MultS64x64 (-3, 7), -21);

  UINT32 Remainder32 = 0;
  EXPECT_EQ (DivU64x32Remainder (0x1000000007ull, 0x10, &Remainder32), 0x100000000ull);
  EXPECT_EQ (Remainder32, 7u);
  EXPECT_EQ (ModU64x32 (MAX_UINT64, 10), 5u);
  UINT64 Remainder64 = 0;
  EXPECT_EQ (DivU64x64Remainder (MAX_UINT64, 0x100000000ull, &Remainder64), 0xFFFFFFFFull);
  EXPECT_EQ (Remainder64, 0xFFFFFFFFull);
  INT64 SignedRemainder = 0;
  EXPECT_EQ (DivS64x64Remainder (-7, 2, &SignedRemainder), -3);   // rounds toward zero
  EXPECT_EQ (SignedRemainder, -1);
  EXPECT_EQ (DivU64x32 (10, 3), 3u);
}

TEST (BaseMathTest, UnalignedAccess)
{
  UINT8 Bytes[16] = {};
  WriteUnaligned64 (Bytes + 1, 0x0807060504030201ull);
  WriteUnaligned32 (Bytes + 9, 0x0C0B0A09u);
  EXPECT_EQ (Bytes[1], 0x01);
  EXPECT_EQ (Bytes[8], 0x08);
  EXPECT_EQ (ReadUnaligned16 (Bytes + 3), 0x0403);
  EXPECT_EQ (ReadUnaligned32 (Bytes + 9), 0x0C0B0A09u);
  EXPECT_EQ (ReadUnaligned64 (Bytes + 1), 0x0807060504030201ull);
}

}  // namespace
