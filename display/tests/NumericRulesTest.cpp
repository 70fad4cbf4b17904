// The editor's rules without a screen: limits from op-codes, typed digits against them (the
// 64-bit overflow included), steps with their wrap, the days of a month, and value texts.
#include <display/NumericRules.h>
#include <display/ValueFormat.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Runs tables of cases through the editor's number, date and array routines and compares what
// comes back with fixed expectations. The limits used for typing, validating and stepping are not
// filled in by hand: NumericOpCode encodes them, Limits has them decoded, and the result goes to
// the rule under test, so a decoding error shows up in those tests as well. Signed numbers travel
// as 64-bit patterns in UINT64, which is why the tables write (UINT64)-100. The tests share only
// constants and helper functions, no variables, so their order does not matter.
const CHAR8 *const gEfiCallerBaseName = "DisplayRulesTest";

namespace {

// A numeric op-code: header, question header, flags, then minimum, maximum and step of the
// flags' size.
std::vector<UINT8>
NumericOpCode (UINT8 Flags, UINT64 Minimum, UINT64 Maximum, UINT64 Step)
{
  // The low two flag bits are the size's exponent: 0 to 3 give 1, 2, 4 or 8 bytes, hence op-codes
  // of 17, 20, 26 or 38 bytes.
  UINTN              Bytes = (UINTN)1 << (Flags & 3);
  std::vector<UINT8> Op (14 + 3 * Bytes, 0);
  Op[0]  = EFI_IFR_NUMERIC_OP;
  // The length takes the low seven bits and 0x80 is the scope bit; the longest op-code, 38 bytes,
  // leaves that bit free.
  Op[1]  = (UINT8)(Op.size () | 0x80);
  Op[13] = Flags;
  UINT64 Values[3] = { Minimum, Maximum, Step };
  for (UINTN Index = 0; Index < 3; Index++) {
    // Copies the low bytes of a little-endian value, so (UINT64)-100 in two bytes becomes 0xFF9C
    // and its upper bits are lost. The decoder has to extend the sign to get -100 back.
    std::memcpy (Op.data () + 14 + Index * Bytes, &Values[Index], Bytes);
  }
  return Op;
}

NUMERIC_EDIT_LIMITS
Limits (UINT8 Flags, UINT64 Minimum, UINT64 Maximum, UINT64 Step = 1)
{
  std::vector<UINT8>  Op = NumericOpCode (Flags, Minimum, Maximum, Step);
  NUMERIC_EDIT_LIMITS Result;
  NumericLimitsFromOpCode (Op.data (), Op.size (), 27, &Result);
  return Result;
}

// Types Keys as the editor would; each digit refused leaves the value as it was. Returns the
// value and the count of refused digits.
std::pair<UINT64, int>
Type (const NUMERIC_EDIT_LIMITS &Limits, const std::string &Keys)
{
  // Value changes only through accepted digits. A lone "-" therefore leaves it 0 and merely sets
  // the sign for the digits that follow.
  UINT64  Value    = 0;
  BOOLEAN Negative = FALSE;
  UINTN   Digits   = 0;
  int     Refused  = 0;
  for (char Key : Keys) {
    if (Key == '-') {
      Negative = TRUE;
      continue;
    }
    INTN Digit = NumericDigitValue ((CHAR16)Key, Limits.Hexadecimal);
    // Two cases share this exit but count differently: a character that is no digit is refused,
    // while a digit beyond the input width is dropped uncounted. The minus sign takes none of the
    // width here.
    if (Digit < 0 || Digits >= Limits.InputWidth) {
      Refused += Digit < 0 ? 1 : 0;
      continue;
    }
    // Digits == 0 marks the first digit. Digits grows only on success, so after a refused first
    // digit the next one is still the first.
    if (NumericTypeDigit (&Limits, Digits == 0, Negative, (UINTN)Digit, &Value)) {
      Digits++;
    } else {
      Refused++;
    }
  }
  return { Value, Refused };
}

// Each constant joins a storage size with a display format, and both matter: the size sets the
// width of the limits in the op-code, the format decides whether they are read as signed.
constexpr UINT8 kU8  = EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC;
constexpr UINT8 kS16 = EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_INT_DEC;
constexpr UINT8 kS8  = EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_INT_DEC;
constexpr UINT8 kU64 = EFI_IFR_NUMERIC_SIZE_8 | EFI_IFR_DISPLAY_UINT_DEC;
constexpr UINT8 kS64 = EFI_IFR_NUMERIC_SIZE_8 | EFI_IFR_DISPLAY_INT_DEC;
constexpr UINT8 kH8  = EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_HEX;
constexpr UINT8 kH64 = EFI_IFR_NUMERIC_SIZE_8 | EFI_IFR_DISPLAY_UINT_HEX;

TEST (NumericRulesTest, LimitsFromOpCode)
{
  struct CASE {
    const char *Name;
    UINT8       Flags;
    UINT64      Minimum, Maximum;
    UINT64      ExpectMinimum, ExpectMaximum;
    UINT8       InputWidth;
  };
  // Input widths follow the storage size, not the range: s16 with -100 to 100 still gets 6, five
  // digits and a sign. A maximum of 0 means "no limit" only for unsigned formats; for a signed
  // one, 0 is an ordinary upper bound.
  const CASE Cases[] = {
    { "u8", kU8, 0, 200, 0, 200, 3 },
    { "u8 maximum 0 is its all ones", kU8, 0, 0, 0, 0xFF, 3 },
    { "u64 maximum 0", kU64, 0, 0, 0, ~0ULL, 20 },
    { "s16 sign-extended", kS16, 0xFF9C, 100, (UINT64)-100, 100, 6 },
    { "s8 -10..0 keeps its maximum", kS8, 0xF6, 0, (UINT64)-10, 0, 4 },
    { "hex8", kH8, 0, 0xFF, 0, 0xFF, 2 },
    { "hex64", kH64, 0, 0, 0, ~0ULL, 16 },
  };
  for (const CASE &Case : Cases) {
    NUMERIC_EDIT_LIMITS Result = Limits (Case.Flags, Case.Minimum, Case.Maximum);
    EXPECT_EQ (Result.Minimum, Case.ExpectMinimum) << Case.Name;
    EXPECT_EQ (Result.Maximum, Case.ExpectMaximum) << Case.Name;
    EXPECT_EQ (Result.InputWidth, Case.InputWidth) << Case.Name;
  }
}

TEST (NumericRulesTest, TypedDigitsStayInRange)
{
  struct CASE {
    const char         *Name;
    NUMERIC_EDIT_LIMITS Limits;
    std::string         Keys;
    UINT64              Value;
    int                 Refused;
  };
  // Value is what remains after the last accepted digit. For "-101" the steps are -1, -10, then
  // -101 is refused, leaving -10 and a count of 1.
  const CASE Cases[] = {
    { "25 in 0-200", Limits (kU8, 0, 200), "25", 25, 0 },
    { "255 refused in 0-200", Limits (kU8, 0, 200), "255", 25, 1 },
    { "-101 refused in -100..100", Limits (kS16, (UINT64)-100, 100), "-101", (UINT64)-10, 1 },
    { "101 refused in -100..100", Limits (kS16, (UINT64)-100, 100), "101", 10, 1 },
    { "-10..0 reaches 0", Limits (kS8, (UINT64)-10, 0), "0", 0, 0 },
    { "-10..0 refuses 1", Limits (kS8, (UINT64)-10, 0), "1", 0, 1 },
    { "hex aF", Limits (kH8, 0, 0xFF), "aF", 0xAF, 0 },
    { "hex g is no digit", Limits (kH8, 0, 0xFF), "g", 0, 1 },
    { "u64 largest", Limits (kU64, 0, 0), "18446744073709551615", ~0ULL, 0 },
    // One more than 2^64 - 1 would wrap to a small number that passes the range check.
    { "u64 past 2^64 refused", Limits (kU64, 0, 0), "18446744073709551616", 1844674407370955161ULL, 1 },
    { "u64 99999999999999999999 refused", Limits (kU64, 0, 0), "99999999999999999999", 9999999999999999999ULL, 1 },
    { "s64 most negative", Limits (kS64, 1ULL << 63, (UINT64)MAX_INT64), "-9223372036854775808", 1ULL << 63, 0 },
    { "s64 past most negative", Limits (kS64, 1ULL << 63, (UINT64)MAX_INT64), "-9223372036854775809",
      (UINT64)-922337203685477580LL, 1 },
    { "s64 past largest", Limits (kS64, 1ULL << 63, (UINT64)MAX_INT64), "9223372036854775808", 922337203685477580ULL,
      1 },
    { "hex64 16 digits", Limits (kH64, 0, 0), "FFFFFFFFFFFFFFFF", ~0ULL, 0 },
  };
  for (const CASE &Case : Cases) {
    auto [Value, Refused] = Type (Case.Limits, Case.Keys);
    EXPECT_EQ (Value, Case.Value) << Case.Name;
    EXPECT_EQ (Refused, Case.Refused) << Case.Name;
  }
}

TEST (NumericRulesTest, ValidationAtEnter)
{
  NUMERIC_EDIT_LIMITS Range5To10 = Limits (kU8, 5, 10);
  EXPECT_FALSE (NumericValueAccepted (&Range5To10, 3));
  EXPECT_TRUE (NumericValueAccepted (&Range5To10, 5));
  // With both limits negative, the sign alone decides nothing: -10 lies inside -100 to -5, -3 does
  // not.
  NUMERIC_EDIT_LIMITS Signed = Limits (kS16, (UINT64)-100, (UINT64)-5);
  EXPECT_TRUE (NumericValueAccepted (&Signed, (UINT64)-10));
  EXPECT_FALSE (NumericValueAccepted (&Signed, (UINT64)-3));   // negative above the maximum
  NUMERIC_EDIT_LIMITS Positive = Limits (kS16, 5, 100);
  EXPECT_FALSE (NumericValueAccepted (&Positive, 3));
}

TEST (NumericRulesTest, StepsWrapAtTheLimits)
{
  struct CASE {
    const char         *Name;
    NUMERIC_EDIT_LIMITS Limits;
    UINT64              Value;
    BOOLEAN             Increase;
    UINT64              Result;
  };
  // A step that overshoots stops at the limit, and only a step starting on the limit wraps: 195 +
  // 10 gives 200, and the next step gives 0. Near 2^64 the sum itself overflows (2^64 - 4 plus 10
  // is 6 in 64 bits), so comparing the sum with the maximum is not enough.
  const CASE Cases[] = {
    { "up", Limits (kU8, 0, 200, 10), 50, TRUE, 60 },
    { "up to the maximum", Limits (kU8, 0, 200, 10), 195, TRUE, 200 },
    { "up at the maximum wraps", Limits (kU8, 0, 200, 10), 200, TRUE, 0 },
    { "down to the minimum", Limits (kU8, 3, 200, 10), 8, FALSE, 3 },
    { "down at the minimum wraps", Limits (kU8, 3, 200, 10), 3, FALSE, 200 },
    { "signed down wraps", Limits (kS16, (UINT64)-100, 100, 50), (UINT64)-100, FALSE, 100 },
    { "signed up crosses zero", Limits (kS16, (UINT64)-100, 100, 50), (UINT64)-20, TRUE, 30 },
    { "u64 up near 2^64 does not wrap", Limits (kU64, 0, 0, 10), ~0ULL - 3, TRUE, ~0ULL },
    { "s64 down near the most negative", Limits (kS64, 1ULL << 63, (UINT64)MAX_INT64, 10), (1ULL << 63) + 3, FALSE,
      1ULL << 63 },
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ (NumericApplyStep (&Case.Limits, Case.Value, Case.Increase), Case.Result) << Case.Name;
  }
}

TEST (NumericRulesTest, DaysOfMonths)
{
  struct CASE {
    UINT8  Month;
    UINT16 Year;
    UINT8  Days;
  };
  // 1900 is divisible by 100 but not by 400, so its February has 28 days; 2000 has 29. Months
  // outside 1 to 12 count 31 days.
  const CASE Cases[] = {
    { 1, 2019, 31 }, { 2, 2019, 28 }, { 2, 2020, 29 }, { 2, 1900, 28 }, { 2, 2000, 29 }, { 4, 2021, 30 },
    { 6, 2021, 30 }, { 9, 2021, 30 }, { 11, 2021, 30 }, { 12, 2021, 31 }, { 0, 2021, 31 }, { 0xFF, 2021, 31 },
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ (NumericDaysInMonth (Case.Month, Case.Year), Case.Days) << (int)Case.Month << "/" << Case.Year;
  }
  NUMERIC_EDIT_LIMITS Day;
  NumericLimitsForField (NumericEditDay, 2, 2021, &Day);
  EXPECT_EQ (Day.Maximum, 28u);
  EXPECT_EQ (Day.EraseLength, 3);
  NUMERIC_EDIT_LIMITS Year;
  // Range and width are separate limits: the maximum is 65535, yet the field takes only four
  // digits.
  NumericLimitsForField (NumericEditYear, 1, 2021, &Year);
  EXPECT_EQ (Year.Minimum, 1u);
  EXPECT_EQ (Year.Maximum, 0xFFFFu);
  EXPECT_EQ (Year.InputWidth, 4);
}

std::string
Narrow (const CHAR16 *Text)
{
  std::string Out;
  for (; *Text != 0; Text++) {
    // Keeps the low byte only, so it suits ASCII texts: 0x0141 would come out as "A" and could
    // hide a wrong character.
    Out += (char)*Text;
  }
  return Out;
}

TEST (NumericRulesTest, NumberTexts)
{
  struct CASE {
    UINT8       Flags;
    UINT8       Type;
    UINT64      Value;
    const char *Text;
  };
  // The same 0xFF reads as -1, 255 or FF depending on the flags. Values arrive without sign
  // extension, as 0x8000 for -32768 shows.
  const CASE Cases[] = {
    { kS8, EFI_IFR_TYPE_NUM_SIZE_8, 0xFF, "-1" },
    { kU8, EFI_IFR_TYPE_NUM_SIZE_8, 0xFF, "255" },
    { kH8, EFI_IFR_TYPE_NUM_SIZE_8, 0xFF, "FF" },   // the format engine's upper-case digits
    { kS16, EFI_IFR_TYPE_NUM_SIZE_16, 0x8000, "-32768" },
    { kS64, EFI_IFR_TYPE_NUM_SIZE_64, 1ULL << 63, "-9223372036854775808" },
    { kU64, EFI_IFR_TYPE_NUM_SIZE_64, ~0ULL, "18446744073709551615" },
    { kH64, EFI_IFR_TYPE_NUM_SIZE_64, ~0ULL, "FFFFFFFFFFFFFFFF" },
  };
  for (const CASE &Case : Cases) {
    CHAR16 Buffer[NUMBER_TEXT_LENGTH];
    EXPECT_EQ (FormatNumericValue (Case.Flags, Case.Type, Case.Value, Buffer), EFI_SUCCESS);
    EXPECT_EQ (Narrow (Buffer), Case.Text);
  }
  // Left uninitialised on purpose of the check below: the failing call itself must end the text at
  // its first character.
  CHAR16 Buffer[NUMBER_TEXT_LENGTH];
  EXPECT_EQ (FormatNumericValue (0x30, EFI_IFR_TYPE_NUM_SIZE_8, 1, Buffer), EFI_UNSUPPORTED);
  EXPECT_EQ (Buffer[0], 0);
}

TEST (NumericRulesTest, DateAndTimeFieldTexts)
{
  EFI_IFR_TYPE_VALUE Date{};
  // The structure lists year, month, day, but the field numbers in the table run month 0, day 1,
  // year 2.
  Date.date = { 2019, 1, 31 };
  EFI_IFR_TYPE_VALUE Unknown{};
  Unknown.date = { 0xFFFF, 0xFF, 0xFF };
  EFI_IFR_TYPE_VALUE Year255{};
  Year255.date = { 0xFF, 1, 1 };
  EFI_IFR_TYPE_VALUE Time{};
  Time.time = { 7, 5, 0xFF };
  struct CASE {
    BOOLEAN                   IsTime;
    UINTN                     Field;
    const EFI_IFR_TYPE_VALUE *Value;
    const char               *Text;
  };
  const CASE Cases[] = {
    { FALSE, 0, &Date, "[01/" },        { FALSE, 1, &Date, "    31/" },      { FALSE, 2, &Date, "       2019]" },
    { FALSE, 0, &Unknown, "[?\?/" },    { FALSE, 2, &Unknown, "       ????]" },
    { FALSE, 2, &Year255, "       0255]" },   // 255 is a year like any other
    { TRUE, 0, &Time, "[07:" },         { TRUE, 1, &Time, "    05:" },       { TRUE, 2, &Time, "       ??]" },
  };
  for (const CASE &Case : Cases) {
    CHAR16 Buffer[16];
    FormatDateTimeField (Case.IsTime, Case.Field, Case.Value, Buffer, 16);
    EXPECT_EQ (Narrow (Buffer), Case.Text);
  }
}

TEST (NumericRulesTest, ArrayEntriesAreBoundedByTheBuffer)
{
  UINT16 Array[4] = { 2, 1, 0, 9 };
  EXPECT_EQ (GetArrayEntry (Array, EFI_IFR_TYPE_NUM_SIZE_16, 1), 1u);
  SetArrayEntry (Array, EFI_IFR_TYPE_NUM_SIZE_16, 2, 3);
  EXPECT_EQ (Array[2], 3);
  SetArrayEntry (Array, EFI_IFR_TYPE_STRING, 0, 7);   // no entry of a string type
  EXPECT_EQ (Array[0], 2);
  // Capacity is the smaller of the whole entries that fit and the given count: 8 bytes hold four
  // 16-bit entries, so 10 becomes 4 while 3 stays 3. Seven bytes hold one 32-bit entry, the rest
  // being ignored. The get and set calls receive no buffer size, so an index must be kept below
  // this capacity beforehand.
  EXPECT_EQ (ArrayCapacity (sizeof (Array), EFI_IFR_TYPE_NUM_SIZE_16, 10), 4u);
  EXPECT_EQ (ArrayCapacity (sizeof (Array), EFI_IFR_TYPE_NUM_SIZE_16, 3), 3u);
  EXPECT_EQ (ArrayCapacity (7, EFI_IFR_TYPE_NUM_SIZE_32, 10), 1u);
  EXPECT_EQ (ArrayCapacity (8, EFI_IFR_TYPE_BUFFER, 10), 0u);
}

}  // namespace
