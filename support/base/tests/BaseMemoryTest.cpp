// Memory copies in both overlap directions, fills, comparison, scans and GUID helpers.
#include <gtest/gtest.h>

#include <string>

#include <support/base/BaseMemoryLib.h>

namespace {

TEST (BaseMemoryTest, CopyOverlapTable)
{
  struct COPY_CASE {
    const char *Name;
    UINTN       Destination;
    UINTN       Source;
    UINTN       Length;
    const char *After;
  };
  static constexpr COPY_CASE Cases[] = {
    { "forward overlap",     2, 0, 6, "ababcdefij" },   // destination after the source
    { "backward overlap",    0, 2, 6, "cdefghghij" },   // destination before the source
    { "by one, forward",     1, 0, 9, "aabcdefghi" },
    { "by one, backward",    0, 1, 9, "bcdefghijj" },
    { "onto itself",         3, 3, 4, "abcdefghij" },
    { "nothing",             0, 5, 0, "abcdefghij" },
    { "disjoint",            0, 5, 5, "fghijfghij" },
  };
  for (const COPY_CASE &Case : Cases) {
    char Buffer[11] = "abcdefghij";
    VOID *Result = CopyMem (Buffer + Case.Destination, Buffer + Case.Source, Case.Length);
    EXPECT_EQ (Result, Buffer + Case.Destination) << Case.Name;
    EXPECT_EQ (std::string (Buffer, 10), Case.After) << Case.Name;
  }
}

TEST (BaseMemoryTest, FillsStayInsideTheirLength)
{
  UINT8 Bytes[12];
  SetMem (Bytes, sizeof (Bytes), 0xEE);
  SetMem (Bytes + 1, 3, 0x11);
  EXPECT_EQ (Bytes[0], 0xEE);
  EXPECT_EQ (Bytes[3], 0x11);
  EXPECT_EQ (Bytes[4], 0xEE);
  SetMem16 (Bytes + 1, 4, 0xA1B2);          // unaligned on purpose
  EXPECT_EQ (Bytes[1], 0xB2);
  EXPECT_EQ (Bytes[4], 0xA1);
  EXPECT_EQ (Bytes[5], 0xEE);
  SetMem32 (Bytes + 4, 8, 0x01020304u);
  EXPECT_EQ (Bytes[4], 0x04);
  EXPECT_EQ (Bytes[11], 0x01);
  ZeroMem (Bytes, 2);
  EXPECT_EQ (Bytes[1], 0);
  EXPECT_EQ (Bytes[2], 0xA1);
  EXPECT_TRUE (IsZeroBuffer (Bytes, 2));
  EXPECT_FALSE (IsZeroBuffer (Bytes, 3));
  EXPECT_EQ (SetMem (NULL, 0, 1), nullptr);   // zero length touches nothing
}

TEST (BaseMemoryTest, CompareIsUnsignedAndBounded)
{
  const UINT8 Low[]  = { 1, 2, 0x01, 9 };
  const UINT8 High[] = { 1, 2, 0x80, 0 };
  EXPECT_LT (CompareMem (Low, High, 4), 0);
  EXPECT_GT (CompareMem (High, Low, 4), 0);
  EXPECT_EQ (CompareMem (Low, High, 2), 0);
  EXPECT_EQ (CompareMem (Low, High, 0), 0);
}

TEST (BaseMemoryTest, ScansFindTheFirstMatchInRange)
{
  const UINT8 Bytes[] = { 5, 7, 9, 7, 0x34, 0x12, 0x34, 0x12 };
  EXPECT_EQ (ScanMem8 (Bytes, sizeof (Bytes), 7), Bytes + 1);
  EXPECT_EQ (ScanMem8 (Bytes, 1, 7), nullptr);
  EXPECT_EQ (ScanMem8 (Bytes, sizeof (Bytes), 0xFF), nullptr);
  // 16-bit units from the start: 0x0705, 0x0709, 0x1234, ...
  EXPECT_EQ (ScanMem16 (Bytes, sizeof (Bytes), 0x1234), Bytes + 4);
  EXPECT_EQ (ScanMem16 (Bytes, sizeof (Bytes), 0x3407), nullptr);   // straddles two units
  EXPECT_EQ (ScanMem16 (Bytes, 4, 0x1234), nullptr);
}

TEST (BaseMemoryTest, Guids)
{
  const GUID First  = { 0x12345678, 0x9ABC, 0xDEF0, { 1, 2, 3, 4, 5, 6, 7, 8 } };
  GUID       Second = {};
  EXPECT_TRUE (IsZeroGuid (&Second));
  EXPECT_FALSE (CompareGuid (&First, &Second));
  EXPECT_EQ (CopyGuid (&Second, &First), &Second);
  EXPECT_TRUE (CompareGuid (&First, &Second));
  Second.Data4[7] = 9;
  EXPECT_FALSE (CompareGuid (&First, &Second));
  EXPECT_FALSE (IsZeroGuid (&First));
}

}  // namespace
