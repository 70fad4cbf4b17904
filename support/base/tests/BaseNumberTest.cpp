// Decimal and hexadecimal parsing: prefixes, overflow, the end pointer, bad arguments.
#include <gtest/gtest.h>

#include "BaseTestSupport.h"

using FwBaseTest::Text;

namespace {

template <typename Char> struct NUMBER_API;

template <> struct NUMBER_API<CHAR16> {
  static constexpr auto DecimalUintn  = StrDecimalToUintnS;
  static constexpr auto DecimalUint64 = StrDecimalToUint64S;
  static constexpr auto HexUintn      = StrHexToUintnS;
  static constexpr auto HexUint64     = StrHexToUint64S;
  static constexpr auto Decimal       = StrDecimalToUintn;
  static constexpr auto Hex           = StrHexToUintn;
};

template <> struct NUMBER_API<CHAR8> {
  static constexpr auto DecimalUintn  = AsciiStrDecimalToUintnS;
  static constexpr auto DecimalUint64 = AsciiStrDecimalToUint64S;
  static constexpr auto HexUintn      = AsciiStrHexToUintnS;
  static constexpr auto HexUint64     = AsciiStrHexToUint64S;
  static constexpr auto Decimal       = AsciiStrDecimalToUintn;
  static constexpr auto Hex           = AsciiStrHexToUintn;
};

struct NUMBER_CASE {
  const char   *Text;
  UINT32        Base;
  RETURN_STATUS Status;
  UINT64        Value;
  UINTN         End;   // offset of the end pointer
};

constexpr NUMBER_CASE mNumberCases[] = {
  { "0",                        10, RETURN_SUCCESS,     0,                      1 },
  { "123abc",                   10, RETURN_SUCCESS,     123,                    3 },
  { " \t42",                    10, RETURN_SUCCESS,     42,                     4 },
  { "007",                      10, RETURN_SUCCESS,     7,                      3 },
  { "12 34",                    10, RETURN_SUCCESS,     12,                     2 },
  { "0x10",                     10, RETURN_SUCCESS,     0,                      1 },   // no prefix in decimal
  { "18446744073709551615",     10, RETURN_SUCCESS,     MAX_UINT64,             20 },
  { "18446744073709551616",     10, RETURN_UNSUPPORTED, MAX_UINT64,             20 },  // one past the maximum
  { "184467440737095516150",    10, RETURN_UNSUPPORTED, MAX_UINT64,             21 },  // every digit is consumed
  { "",                         10, RETURN_UNSUPPORTED, 0,                      0 },
  { "abc",                      10, RETURN_UNSUPPORTED, 0,                      0 },
  { "  x",                      10, RETURN_UNSUPPORTED, 0,                      0 },   // nothing used, not even blanks
  { "-5",                       10, RETURN_UNSUPPORTED, 0,                      0 },
  { "0x1F",                     16, RETURN_SUCCESS,     0x1F,                   4 },
  { "0X1f",                     16, RETURN_SUCCESS,     0x1F,                   4 },
  { "1F",                       16, RETURN_SUCCESS,     0x1F,                   2 },
  { " \t0xAbCdEf",              16, RETURN_SUCCESS,     0xABCDEF,               10 },
  { "0x",                       16, RETURN_SUCCESS,     0,                      1 },   // the "0" is the number
  { "0xg",                      16, RETURN_SUCCESS,     0,                      1 },
  { "xFF",                      16, RETURN_UNSUPPORTED, 0,                      0 },
  { "FFFFFFFFFFFFFFFF",         16, RETURN_SUCCESS,     MAX_UINT64,             16 },
  { "0x10000000000000000",      16, RETURN_UNSUPPORTED, MAX_UINT64,             19 },
  { "0x00000000000000000001",   16, RETURN_SUCCESS,     1,                      22 },  // leading zeros do not overflow
  { "0x0x5",                    16, RETURN_SUCCESS,     0,                      3 },   // one prefix only
  { "DEADbeefG",                16, RETURN_SUCCESS,     0xDEADBEEF,             8 },
};

template <typename Char>
class BaseNumberTest : public ::testing::Test {};

using CharacterWidths = ::testing::Types<CHAR16, CHAR8>;
TYPED_TEST_SUITE (BaseNumberTest, CharacterWidths);

// Each row through the pointer-sized and the 64-bit entry point of its base.
TYPED_TEST (BaseNumberTest, ParseTable)
{
  using API = NUMBER_API<TypeParam>;
  for (const NUMBER_CASE &Case : mNumberCases) {
    std::basic_string<TypeParam> String = Text<TypeParam> (Case.Text);
    TypeParam *End    = NULL;
    UINTN      Value  = 12345;
    RETURN_STATUS Status = Case.Base == 10 ? API::DecimalUintn (String.c_str (), &End, &Value)
                                           : API::HexUintn (String.c_str (), &End, &Value);
    EXPECT_EQ (Status, Case.Status) << "'" << Case.Text << "' (pointer-sized)";
    EXPECT_EQ (Value, Case.Value) << "'" << Case.Text << "' (pointer-sized)";
    EXPECT_EQ (End - String.c_str (), (ptrdiff_t)Case.End) << "'" << Case.Text << "' (pointer-sized)";

    End = NULL;
    UINT64 Value64 = 12345;
    Status = Case.Base == 10 ? API::DecimalUint64 (String.c_str (), &End, &Value64)
                             : API::HexUint64 (String.c_str (), &End, &Value64);
    EXPECT_EQ (Status, Case.Status) << "'" << Case.Text << "' (64-bit)";
    EXPECT_EQ (Value64, Case.Value) << "'" << Case.Text << "' (64-bit)";
    EXPECT_EQ (End - String.c_str (), (ptrdiff_t)Case.End) << "'" << Case.Text << "' (64-bit)";

    // The forms without a status give the same value.
    UINTN Plain = Case.Base == 10 ? API::Decimal (String.c_str ()) : API::Hex (String.c_str ());
    EXPECT_EQ (Plain, Case.Value) << "'" << Case.Text << "' (no status)";
  }
}

TYPED_TEST (BaseNumberTest, BadArgumentsWriteNothing)
{
  using API = NUMBER_API<TypeParam>;
  std::basic_string<TypeParam> String = Text<TypeParam> ("42");
  TypeParam *End    = (TypeParam *)String.c_str () + 1;
  UINT64     Value  = 7;
  EXPECT_EQ (API::DecimalUintn (String.c_str (), &End, NULL), RETURN_INVALID_PARAMETER);
  EXPECT_EQ (API::HexUint64 (String.c_str (), &End, NULL), RETURN_INVALID_PARAMETER);
  EXPECT_EQ (End, String.c_str () + 1);
  EXPECT_EQ (API::DecimalUint64 (NULL, &End, &Value), RETURN_INVALID_PARAMETER);
  EXPECT_EQ (End, String.c_str () + 1);
  EXPECT_EQ (Value, 7u);
  // The end pointer is optional.
  EXPECT_EQ (API::HexUint64 (String.c_str (), NULL, &Value), RETURN_SUCCESS);
  EXPECT_EQ (Value, 0x42u);
}

}  // namespace
