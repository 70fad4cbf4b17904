// Number syntax: decimal and hexadecimal rules, blanks, overflow and negative numbers.
#include <shell/lib/ShellLib.h>

#include "HiiTestSupport.h"

namespace {

using ShellNumbersTest = hiitest::HiiMachineTest;

// Pairs a text with three switches and the expected answer. Texts repeat under different switches
// to show what each one changes: "1f" passes once hexadecimal is forced, "1:00" once time numbers
// are allowed. A bare "0x" passes although no digit follows it, while a bare "-" does not.
TEST_F (ShellNumbersTest, RecognisesNumbers)
{
  struct CASE {
    const char16_t *Text;
    // With StopAtSpace the text after the blank is not judged, so "12 zz" passes, while "12 34"
    // without it fails.
    BOOLEAN         ForceHex, StopAtSpace, TimeNumbers, Number;
  };
  const CASE Cases[] = {
    { u"0", FALSE, FALSE, FALSE, TRUE },      { u"0x", FALSE, FALSE, FALSE, TRUE },
    { u"-0x1f", FALSE, FALSE, FALSE, TRUE },  { u"007", FALSE, FALSE, FALSE, TRUE },
    { u"x1", FALSE, FALSE, FALSE, FALSE },    { u"-", FALSE, FALSE, FALSE, FALSE },
    { u"", FALSE, FALSE, FALSE, FALSE },      { u"1f", FALSE, FALSE, FALSE, FALSE },
    { u"1f", TRUE, FALSE, FALSE, TRUE },      { u"12 34", FALSE, FALSE, FALSE, FALSE },
    { u"12 zz", FALSE, TRUE, FALSE, TRUE },   { u"1:00", FALSE, FALSE, FALSE, FALSE },
    { u"1:00", FALSE, FALSE, TRUE, TRUE },    { u"0x1_", FALSE, FALSE, FALSE, FALSE },
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ (ShellLibIsHexOrDecimalNumber (Case.Text, Case.ForceHex, Case.StopAtSpace, Case.TimeNumbers), Case.Number)
      << std::string (Case.Text, Case.Text + std::char_traits<char16_t>::length (Case.Text));
  }
  EXPECT_FALSE (ShellLibIsHexOrDecimalNumber (nullptr, FALSE, FALSE, FALSE));
  EXPECT_TRUE (ShellLibIsHexDigit (u'a') && ShellLibIsHexDigit (u'F') && ShellLibIsHexDigit (u'9'));
  // Joined with ||, so a single wrongly accepted character makes the check fail.
  EXPECT_FALSE (ShellLibIsHexDigit (u'g') || ShellLibIsHexDigit (u'G') || ShellLibIsHexDigit (u' '));
}

TEST_F (ShellNumbersTest, ConvertsToUint64)
{
  struct CASE {
    const char16_t *Text;
    BOOLEAN         ForceHex, StopAtSpace;
    EFI_STATUS      Status;
    // On overflow this is the value reached before the digit that did not fit:
    // 18446744073709551616 leaves 1844674407370955161, its last digit dropped, and 0x1 with
    // sixteen zeros leaves 0x1 with fifteen.
    UINT64          Value;
  };
  const CASE Cases[] = {
    { u"18446744073709551615", FALSE, FALSE, EFI_SUCCESS, ~0ull },
    { u"18446744073709551616", FALSE, FALSE, EFI_DEVICE_ERROR, 1844674407370955161ull },
    { u"0xFFFFFFFFFFFFFFFF", FALSE, FALSE, EFI_SUCCESS, ~0ull },
    { u"0x10000000000000000", FALSE, FALSE, EFI_DEVICE_ERROR, 0x1000000000000000ull },
    { u"10", FALSE, FALSE, EFI_SUCCESS, 10 },
    { u"10", TRUE, FALSE, EFI_SUCCESS, 16 },
    { u"1A", FALSE, FALSE, EFI_SUCCESS, 26 },   // valid only as hexadecimal
    { u"0x1f", FALSE, FALSE, EFI_SUCCESS, 31 },
    { u"007", FALSE, FALSE, EFI_SUCCESS, 7 },
    { u"0x1_", FALSE, FALSE, EFI_INVALID_PARAMETER, 0 },
    { u"  12", FALSE, FALSE, EFI_INVALID_PARAMETER, 0 },
    { u"  12", FALSE, TRUE, EFI_SUCCESS, 12 },
    { u"12 34", FALSE, TRUE, EFI_SUCCESS, 12 },
    { u"zz", FALSE, FALSE, EFI_INVALID_PARAMETER, 0 },
    { u"", FALSE, FALSE, EFI_INVALID_PARAMETER, 0 },
    { u"-5", FALSE, FALSE, EFI_INVALID_PARAMETER, 0 },   // no unsigned value
    { u"-0x1f", FALSE, FALSE, EFI_INVALID_PARAMETER, 0 },
  };
  for (const CASE &Case : Cases) {
    std::string Name (Case.Text, Case.Text + std::char_traits<char16_t>::length (Case.Text));
    UINT64 Value = 0;
    EXPECT_EQ (ShellLibStringToUint64 (Case.Text, &Value, Case.ForceHex, Case.StopAtSpace), Case.Status) << Name;
    // Value is compared after success and after overflow, since both store a result; for a
    // malformed text the 0 in the table is a filler.
    if (Case.Status != EFI_INVALID_PARAMETER) {
      EXPECT_EQ (Value, Case.Value) << Name;
    }
    // Without a place for the value, a convertible text gives EFI_NOT_FOUND instead of
    // EFI_SUCCESS; the two error results stay the same.
    EFI_STATUS TestOnly = Case.Status == EFI_SUCCESS ? EFI_NOT_FOUND : Case.Status;
    EXPECT_EQ (ShellLibStringToUint64 (Case.Text, nullptr, Case.ForceHex, Case.StopAtSpace), TestOnly) << Name;
  }
}

TEST_F (ShellNumbersTest, UintnAndIsNumber)
{
  EXPECT_EQ (ShellLibStringToUintn (u"10"), 10u);
  EXPECT_EQ (ShellLibStringToUintn (u"1A"), 26u);
  EXPECT_EQ (ShellLibStringToUintn (u"0x10"), 16u);
  // The conversion stops at the blank here, whereas ShellLibIsNumber below refuses "12 3".
  EXPECT_EQ (ShellLibStringToUintn (u"12 34"), 12u);
  // No number, a negative number and an overflow share one result, all bits set, so a caller
  // cannot tell them apart.
  EXPECT_EQ (ShellLibStringToUintn (u"xyz"), ~(UINTN)0);
  EXPECT_EQ (ShellLibStringToUintn (u"-1"), ~(UINTN)0);
  EXPECT_EQ (ShellLibStringToUintn (u"0x10000000000000000"), ~(UINTN)0);

  EXPECT_TRUE (ShellLibIsNumber (u"123", FALSE));
  // "ab" passes without forcing hexadecimal, as "1A" does in the conversion. The next line shows
  // that correct syntax is not enough: the value must also fit 64 bits.
  EXPECT_TRUE (ShellLibIsNumber (u"ab", FALSE));
  EXPECT_FALSE (ShellLibIsNumber (u"18446744073709551616", FALSE));
  EXPECT_FALSE (ShellLibIsNumber (u"-3", FALSE));
  EXPECT_FALSE (ShellLibIsNumber (u"12 3", FALSE));
}

}  // namespace
