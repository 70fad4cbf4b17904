// UCS-2 to ASCII and back: capacity, lengths, the characters beyond ASCII, overlap.
#include <gtest/gtest.h>

#include "BaseTestSupport.h"

namespace {

constexpr UINTN kWhole = MAX_UINTN;

struct CONVERT_CASE {
  const char16_t *Source;
  UINTN           Length;    // kWhole: the form without a length
  UINTN           DestMax;
  RETURN_STATUS   Status;
  const char     *Ascii;     // the expected ASCII text (both directions use it)
};

constexpr CONVERT_CASE mConvertCases[] = {
  { u"hello", kWhole, 8, RETURN_SUCCESS,           "hello" },
  { u"hello", kWhole, 6, RETURN_SUCCESS,           "hello" },   // exact fit
  { u"hello", kWhole, 5, RETURN_BUFFER_TOO_SMALL,  "" },
  { u"",      kWhole, 1, RETURN_SUCCESS,           "" },
  { u"hello", kWhole, 0, RETURN_INVALID_PARAMETER, "zz" },      // untouched
  { u"hello", 3,      4, RETURN_SUCCESS,           "hel" },
  { u"hello", 4,      4, RETURN_BUFFER_TOO_SMALL,  "" },
  { u"hi",    9,      3, RETURN_SUCCESS,           "hi" },
  { u"hello", 0,      1, RETURN_SUCCESS,           "" },
};

TEST (StringConvertTest, UnicodeToAsciiTable)
{
  for (const CONVERT_CASE &Case : mConvertCases) {
    CHAR8 Buffer[16] = "zz";
    UINTN Converted  = 99;
    RETURN_STATUS Status = Case.Length == kWhole
                             ? UnicodeStrToAsciiStrS (Case.Source, Buffer, Case.DestMax)
                             : UnicodeStrnToAsciiStrS (Case.Source, Case.Length, Buffer, Case.DestMax, &Converted);
    EXPECT_EQ (Status, Case.Status) << Case.Ascii << " DestMax " << Case.DestMax;
    EXPECT_STREQ (Buffer, Case.Ascii) << "DestMax " << Case.DestMax;
    if (Case.Length != kWhole) {
      EXPECT_EQ (Converted, Status == RETURN_SUCCESS ? strlen (Case.Ascii) : 99u) << Case.Ascii;
    }
  }
}

TEST (StringConvertTest, AsciiToUnicodeTable)
{
  for (const CONVERT_CASE &Case : mConvertCases) {
    std::string Source;
    for (const char16_t *Char = Case.Source; *Char != 0; Char++) {
      Source.push_back ((char)*Char);
    }
    CHAR16 Buffer[16] = u"zz";
    UINTN  Converted  = 99;
    RETURN_STATUS Status = Case.Length == kWhole
                             ? AsciiStrToUnicodeStrS (Source.c_str (), Buffer, Case.DestMax)
                             : AsciiStrnToUnicodeStrS (Source.c_str (), Case.Length, Buffer, Case.DestMax, &Converted);
    EXPECT_EQ (Status, Case.Status) << Case.Ascii << " DestMax " << Case.DestMax;
    EXPECT_EQ (FwBaseTest::Show (Buffer), Case.Ascii) << "DestMax " << Case.DestMax;
    if (Case.Length != kWhole) {
      EXPECT_EQ (Converted, Status == RETURN_SUCCESS ? strlen (Case.Ascii) : 99u) << Case.Ascii;
    }
  }
}

TEST (StringConvertTest, CharactersBeyondAscii)
{
  // ASCII bytes above 0x7F widen as unsigned values (Latin-1), never sign-extended.
  CHAR16 Wide[4];
  ASSERT_EQ (AsciiStrToUnicodeStrS ("\xE9\x80", Wide, 4), RETURN_SUCCESS);
  EXPECT_EQ (Wide[0], u'\u00E9');
  EXPECT_EQ (Wide[1], u'\u0080');
  EXPECT_EQ (Wide[2], 0);
  // UCS-2 to ASCII keeps the low byte: callers pass ASCII text.
  CHAR8 Narrow[4];
  ASSERT_EQ (UnicodeStrToAsciiStrS (u"\u00E9\u20AC", Narrow, 4), RETURN_SUCCESS);
  EXPECT_EQ ((UINT8)Narrow[0], 0xE9);
  EXPECT_EQ ((UINT8)Narrow[1], 0xAC);
  EXPECT_EQ (Narrow[2], 0);
}

TEST (StringConvertTest, NullArguments)
{
  CHAR8  Narrow[4] = "zz";
  CHAR16 Wide[4]   = u"zz";
  EXPECT_EQ (UnicodeStrToAsciiStrS (NULL, Narrow, 4), RETURN_INVALID_PARAMETER);
  EXPECT_EQ (UnicodeStrToAsciiStrS (u"a", NULL, 4), RETURN_INVALID_PARAMETER);
  EXPECT_EQ (AsciiStrToUnicodeStrS (NULL, Wide, 4), RETURN_INVALID_PARAMETER);
  EXPECT_EQ (AsciiStrToUnicodeStrS ("a", NULL, 4), RETURN_INVALID_PARAMETER);
  EXPECT_STREQ (Narrow, "zz");
  EXPECT_EQ (FwBaseTest::Show (Wide), "zz");
}

TEST (StringConvertTest, OverlapIsRefusedAndLosesNothing)
{
  // The ASCII text converted into the buffer that holds it, with and without room.
  union {
    CHAR16 Wide[8];
    CHAR8  Narrow[16];
  } Buffer = {};
  memcpy (Buffer.Narrow, "abcdefg", 8);
  EXPECT_EQ (AsciiStrToUnicodeStrS (Buffer.Narrow, Buffer.Wide, 8), RETURN_ACCESS_DENIED);
  EXPECT_EQ (AsciiStrToUnicodeStrS (Buffer.Narrow, Buffer.Wide, 3), RETURN_ACCESS_DENIED);
  EXPECT_STREQ (Buffer.Narrow, "abcdefg");

  memcpy (Buffer.Wide, u"abcdefg", 16);
  EXPECT_EQ (UnicodeStrToAsciiStrS (Buffer.Wide, Buffer.Narrow + 2, 8), RETURN_ACCESS_DENIED);
  EXPECT_EQ (UnicodeStrToAsciiStrS (Buffer.Wide, Buffer.Narrow + 2, 2), RETURN_ACCESS_DENIED);
  EXPECT_EQ (FwBaseTest::Show (Buffer.Wide), "abcdefg");
}

}  // namespace
