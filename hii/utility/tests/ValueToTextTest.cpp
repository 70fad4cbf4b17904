// Numbers as text: grouping, leading zeros, hexadecimal, widths and buffer sizes.
#include "HiiTestSupport.h"

#include <hii/UefiUtilityLib.h>

using namespace hiitest;

namespace {

TEST (ValueToTextTest, Conversions)
{
  struct CASE {
    UINTN          Flags;
    INT64          Value;
    UINTN          Width;
    std::u16string Text;
  };
  const CASE Cases[] = {
    { COMMA_TYPE, 1234567, 0, u"1,234,567" },
    { PREFIX_ZERO, -42, 5, u"-0042" },
    { RADIX_HEX | PREFIX_ZERO, 255, 4, u"00FF" },
    { 0, 0, 0, u"0" },
    { 0, -9223372036854775807LL - 1, 0, u"-9223372036854775808" },
    { RADIX_HEX, -1, 0, u"FFFFFFFFFFFFFFFF" },
    { COMMA_TYPE, -1234, 0, u"-1,234" },
    { COMMA_TYPE, 999, 0, u"999" },
    { COMMA_TYPE, 1000, 0, u"1,000" },
    { 0, 123456, 3, u"123" },                        // cut to Width: the leftmost characters
    { COMMA_TYPE, 1234567, 4, u"1,23" },
    { PREFIX_ZERO, 5, 0, u"5" },                     // Width 0: no leading zeros
    { PREFIX_ZERO | COMMA_TYPE, 5, 4, u"5" },        // grouping: no leading zeros
    { PREFIX_ZERO, 123456, 3, u"123" },
    { LEFT_JUSTIFY, 7, 4, u"7" },                    // accepted, no effect
    { RADIX_HEX, 0xABCDEF, 0, u"ABCDEF" },
    { PREFIX_ZERO, 1, 37, std::u16string (36, u'0') + u"1" },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (std::to_string (Case.Value) + " flags " + std::to_string (Case.Flags) + " width " +
                  std::to_string (Case.Width));
    CHAR16 Buffer[40] = {};
    ASSERT_EQ (UnicodeValueToText (Buffer, sizeof (Buffer), Case.Flags, Case.Value, Case.Width), RETURN_SUCCESS);
    EXPECT_EQ (std::u16string (Buffer), Case.Text);
  }
}

TEST (ValueToTextTest, BufferMustHoldTheTextAndItsNul)
{
  CHAR16 Buffer[8];
  for (UINTN Index = 0; Index < 8; Index++) {
    Buffer[Index] = u'#';
  }
  EXPECT_EQ (UnicodeValueToText (Buffer, 10, 0, 12345, 0), RETURN_BUFFER_TOO_SMALL);
  EXPECT_EQ (Buffer[0], u'#');   // untouched
  EXPECT_EQ (UnicodeValueToText (Buffer, 12, 0, 12345, 0), RETURN_SUCCESS);
  EXPECT_EQ (std::u16string (Buffer), u"12345");
}

TEST (ValueToTextDeathTest, InvalidParametersAreAnAssertion)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  StartMachine ();
  CHAR16 Buffer[40];
  EXPECT_EXIT (UnicodeValueToText (Buffer, sizeof (Buffer), COMMA_TYPE | RADIX_HEX, 1, 0),
               ::testing::ExitedWithCode (3), "\\(\\(Flags & 0x08\\) == 0\\) \\|\\| \\(\\(Flags & 0x80\\) == 0\\)");
  EXPECT_EXIT (UnicodeValueToText (Buffer, sizeof (Buffer), 0, 1, 38), ::testing::ExitedWithCode (3),
               "Width <= kValueTextMaxWidth");
  EXPECT_EXIT (UnicodeValueToText (Buffer, sizeof (Buffer), 0x02, 1, 0), ::testing::ExitedWithCode (3),
               "\\(Flags & ~kKnownFlags\\) == 0");
  EXPECT_EXIT (UnicodeValueToText (Buffer, 2000002, 0, 1, 0), ::testing::ExitedWithCode (3),
               "BufferSize <= kValueTextMaxBuffer");
  EXPECT_EXIT (UnicodeValueToText (nullptr, 4, 0, 1, 0), ::testing::ExitedWithCode (3),
               "Buffer != \\(\\(void \\*\\) 0\\)");
  EXPECT_EXIT (UnicodeValueToText ((CHAR16 *)((UINT8 *)Buffer + 1), 8, 0, 1, 0), ::testing::ExitedWithCode (3),
               "\\(\\(UINTN\\)Buffer & 1\\) == 0");
  StopMachine ();
}

}  // namespace
