// Bounded copies and concatenation, comparison, search and lengths, for both string widths.
#include <gtest/gtest.h>

#include "BaseTestSupport.h"

using FwBaseTest::Show;
using FwBaseTest::Text;

namespace {

template <typename Char> struct STRING_API;

template <> struct STRING_API<CHAR16> {
  static constexpr auto Copy   = StrCpyS;
  static constexpr auto NCopy  = StrnCpyS;
  static constexpr auto Cat    = StrCatS;
  static constexpr auto NCat   = StrnCatS;
  static constexpr auto Cmp    = StrCmp;
  static constexpr auto NCmp   = StrnCmp;
  static constexpr auto Find   = StrStr;
  static constexpr auto Len    = StrLen;
  static constexpr auto Size   = StrSize;
  static constexpr auto NLen   = StrnLenS;
  static constexpr auto NSize  = StrnSizeS;
};

template <> struct STRING_API<CHAR8> {
  static constexpr auto Copy   = AsciiStrCpyS;
  static constexpr auto NCopy  = AsciiStrnCpyS;
  static constexpr auto Cat    = AsciiStrCatS;
  static constexpr auto NCat   = AsciiStrnCatS;
  static constexpr auto Cmp    = AsciiStrCmp;
  static constexpr auto NCmp   = AsciiStrnCmp;
  static constexpr auto Find   = AsciiStrStr;
  static constexpr auto Len    = AsciiStrLen;
  static constexpr auto Size   = AsciiStrSize;
  static constexpr auto NLen   = AsciiStrnLenS;
  static constexpr auto NSize  = AsciiStrnSizeS;
};

constexpr UINTN kWhole  = MAX_UINTN;   // the row is for the form without a length
constexpr UINTN kBuffer = 16;          // destination buffer, in characters
constexpr char  kFill   = '#';         // what the buffer holds where nothing was written

// Before: the destination's text (written with its NUL over a buffer of kFill); After: the
// text expected from the start of the buffer (with its NUL), or NULL when the buffer must not
// change at all. Nothing may ever change beyond what After covers.
struct STRING_EDIT_CASE {
  const char   *Name;
  const char   *Before;
  UINTN         DestMax;
  const char   *Source;
  UINTN         Length;
  RETURN_STATUS Status;
  const char   *After;
};

constexpr STRING_EDIT_CASE mCopyCases[] = {
  { "fits with room",              "",  8, "abc",    kWhole, RETURN_SUCCESS,           "abc" },
  { "exact fit",                   "",  4, "abc",    kWhole, RETURN_SUCCESS,           "abc" },
  { "one short",                   "zz", 3, "abc",   kWhole, RETURN_BUFFER_TOO_SMALL,  "" },
  { "empty source",                "zz", 1, "",      kWhole, RETURN_SUCCESS,           "" },
  { "no room at all",              "zz", 0, "abc",   kWhole, RETURN_INVALID_PARAMETER, NULL },
  { "capacity over the limit",     "zz", kMaxStringLength + 1, "abc", kWhole, RETURN_INVALID_PARAMETER, NULL },
  { "length cuts the source",      "",  4, "abcdef", 3,      RETURN_SUCCESS,           "abc" },
  { "length cut does not fit",     "zz", 3, "abcdef", 3,     RETURN_BUFFER_TOO_SMALL,  "" },
  { "length beyond the source",    "",  3, "ab",     10,     RETURN_SUCCESS,           "ab" },
  { "zero length",                 "zz", 3, "abc",   0,      RETURN_SUCCESS,           "" },
  { "source longer than capacity", "",  4, "abcdefghij", kWhole, RETURN_BUFFER_TOO_SMALL, "" },
};

constexpr STRING_EDIT_CASE mCatCases[] = {
  { "fits with room",            "ab", 8, "cd",   kWhole, RETURN_SUCCESS,           "abcd" },
  { "exact fit",                 "ab", 5, "cd",   kWhole, RETURN_SUCCESS,           "abcd" },
  { "one short keeps the text",  "ab", 5, "cde",  kWhole, RETURN_BUFFER_TOO_SMALL,  NULL },
  { "onto an empty string",      "",   5, "abcd", kWhole, RETURN_SUCCESS,           "abcd" },
  { "empty source",              "ab", 3, "",     kWhole, RETURN_SUCCESS,           "ab" },
  { "full destination",          "ab", 3, "c",    kWhole, RETURN_BUFFER_TOO_SMALL,  NULL },
  { "no NUL within capacity",    "abcde", 5, "x", kWhole, RETURN_BAD_BUFFER_SIZE,   NULL },
  { "no room at all",            "ab", 0, "c",    kWhole, RETURN_INVALID_PARAMETER, NULL },
  { "capacity over the limit",   "ab", kMaxStringLength + 1, "c", kWhole, RETURN_INVALID_PARAMETER, NULL },
  { "length cuts the source",    "ab", 5, "cdef", 2,      RETURN_SUCCESS,           "abcd" },
  { "length cut does not fit",   "ab", 5, "cdef", 3,      RETURN_BUFFER_TOO_SMALL,  NULL },
  { "length beyond the source",  "ab", 5, "c",    10,     RETURN_SUCCESS,           "abc" },
};

template <typename Char>
class BaseStringTest : public ::testing::Test {
protected:
  using API = STRING_API<Char>;

  Char mBuffer[kBuffer];
  Char mInitial[kBuffer];

  void
  Prepare (const char *Before)
  {
    for (Char &Slot : mBuffer) {
      Slot = (Char)kFill;
    }
    std::basic_string<Char> Text = ::FwBaseTest::Text<Char> (Before);
    std::copy (Text.c_str (), Text.c_str () + Text.size () + 1, mBuffer);
    std::copy (mBuffer, mBuffer + kBuffer, mInitial);
  }

  void
  ExpectBuffer (const STRING_EDIT_CASE &Case)
  {
    Char Expected[kBuffer];
    std::copy (mInitial, mInitial + kBuffer, Expected);
    if (Case.After != NULL) {
      std::basic_string<Char> After = ::FwBaseTest::Text<Char> (Case.After);
      std::copy (After.c_str (), After.c_str () + After.size () + 1, Expected);
    }
    for (UINTN Index = 0; Index < kBuffer; Index++) {
      EXPECT_EQ ((UINT32)mBuffer[Index], (UINT32)Expected[Index]) << Case.Name << ": character " << Index;
    }
  }
};

using CharacterWidths = ::testing::Types<CHAR16, CHAR8>;
TYPED_TEST_SUITE (BaseStringTest, CharacterWidths);

TYPED_TEST (BaseStringTest, CopyTable)
{
  using API = typename TestFixture::API;
  for (const STRING_EDIT_CASE &Case : mCopyCases) {
    this->Prepare (Case.Before);
    std::basic_string<TypeParam> Source = Text<TypeParam> (Case.Source);
    RETURN_STATUS Status = Case.Length == kWhole
                             ? API::Copy (this->mBuffer, Case.DestMax, Source.c_str ())
                             : API::NCopy (this->mBuffer, Case.DestMax, Source.c_str (), Case.Length);
    EXPECT_EQ (Status, Case.Status) << Case.Name;
    this->ExpectBuffer (Case);
  }
}

TYPED_TEST (BaseStringTest, CatTable)
{
  using API = typename TestFixture::API;
  for (const STRING_EDIT_CASE &Case : mCatCases) {
    this->Prepare (Case.Before);
    std::basic_string<TypeParam> Source = Text<TypeParam> (Case.Source);
    RETURN_STATUS Status = Case.Length == kWhole
                             ? API::Cat (this->mBuffer, Case.DestMax, Source.c_str ())
                             : API::NCat (this->mBuffer, Case.DestMax, Source.c_str (), Case.Length);
    EXPECT_EQ (Status, Case.Status) << Case.Name;
    this->ExpectBuffer (Case);
  }
}

TYPED_TEST (BaseStringTest, NullArgumentsAreRejected)
{
  using API = typename TestFixture::API;
  this->Prepare ("ab");
  std::basic_string<TypeParam> Source = Text<TypeParam> ("cd");
  EXPECT_EQ (API::Copy (NULL, 4, Source.c_str ()), RETURN_INVALID_PARAMETER);
  EXPECT_EQ (API::Copy (this->mBuffer, 4, NULL), RETURN_INVALID_PARAMETER);
  EXPECT_EQ (API::NCopy (this->mBuffer, 4, NULL, 1), RETURN_INVALID_PARAMETER);
  EXPECT_EQ (API::Cat (NULL, 4, Source.c_str ()), RETURN_INVALID_PARAMETER);
  EXPECT_EQ (API::Cat (this->mBuffer, 4, NULL), RETURN_INVALID_PARAMETER);
  EXPECT_EQ (API::NCat (this->mBuffer, 4, NULL, 1), RETURN_INVALID_PARAMETER);
  EXPECT_EQ (Show (this->mBuffer), "ab");
}

// Source and destination in one buffer holding "abcdefgh": an overlap is refused and loses
// nothing, whatever else is wrong with the call; ranges that only touch are fine.
struct OVERLAP_CASE {
  const char   *Name;
  BOOLEAN       Cat;
  UINTN         DestinationOffset;
  UINTN         DestMax;
  UINTN         SourceOffset;
  RETURN_STATUS Status;
};

constexpr OVERLAP_CASE mOverlapCases[] = {
  { "copy onto itself",                   FALSE, 0, 9,  0, RETURN_ACCESS_DENIED },
  { "copy forward into the source",       FALSE, 2, 10, 0, RETURN_ACCESS_DENIED },
  { "copy backward from inside",          FALSE, 0, 8,  3, RETURN_ACCESS_DENIED },
  { "too small and overlapping",          FALSE, 2, 4,  0, RETURN_ACCESS_DENIED },
  { "destination ends where source starts", FALSE, 0, 2, 2, RETURN_BUFFER_TOO_SMALL },
  { "cat of its own tail",                TRUE,  0, 16, 4, RETURN_ACCESS_DENIED },
  { "cat of text reaching into it",       TRUE,  4, 12, 2, RETURN_ACCESS_DENIED },
};

TYPED_TEST (BaseStringTest, OverlapTable)
{
  using API = typename TestFixture::API;
  for (const OVERLAP_CASE &Case : mOverlapCases) {
    this->Prepare ("abcdefgh");
    TypeParam     *Destination = this->mBuffer + Case.DestinationOffset;
    const TypeParam *Source    = this->mBuffer + Case.SourceOffset;
    RETURN_STATUS  Status      = Case.Cat ? API::Cat (Destination, Case.DestMax, Source)
                                          : API::Copy (Destination, Case.DestMax, Source);
    EXPECT_EQ (Status, Case.Status) << Case.Name;
    if (Status == RETURN_ACCESS_DENIED) {
      EXPECT_EQ (Show (this->mBuffer), "abcdefgh") << Case.Name << ": the source was changed";
    }
  }
}

TYPED_TEST (BaseStringTest, DisjointRangesInOneBufferCopy)
{
  using API = typename TestFixture::API;
  this->Prepare ("abc");
  // Destination [4, 8) follows the source "abc" and its NUL at [0, 4).
  EXPECT_EQ (API::Copy (this->mBuffer + 4, 4, this->mBuffer), RETURN_SUCCESS);
  EXPECT_EQ (Show (this->mBuffer + 4), "abc");
  EXPECT_EQ (Show (this->mBuffer), "abc");
}

struct COMPARE_CASE {
  const char *First;
  const char *Second;
  UINTN       Length;   // kWhole for the form without a length
  int         Sign;
};

constexpr COMPARE_CASE mCompareCases[] = {
  { "abc",  "abc",  kWhole, 0 },
  { "abc",  "abd",  kWhole, -1 },
  { "abd",  "abc",  kWhole, 1 },
  { "ab",   "abc",  kWhole, -1 },   // a prefix sorts first
  { "abc",  "ab",   kWhole, 1 },
  { "",     "",     kWhole, 0 },
  { "abcX", "abcY", 3,      0 },    // the difference lies beyond the length
  { "abcX", "abcY", 4,      -1 },
  { "ab",   "ab",   10,     0 },    // both end before the length
  { "abc",  "xyz",  0,      0 },
  { "\xE9", "e",    kWhole, 1 },    // characters compare as unsigned values
  { "a\x80", "a\x7F", kWhole, 1 },
};

int
SignOf (INTN Value)
{
  return (Value > 0) - (Value < 0);
}

TYPED_TEST (BaseStringTest, CompareTable)
{
  using API = typename TestFixture::API;
  for (const COMPARE_CASE &Case : mCompareCases) {
    std::basic_string<TypeParam> First  = Text<TypeParam> (Case.First);
    std::basic_string<TypeParam> Second = Text<TypeParam> (Case.Second);
    INTN Result = Case.Length == kWhole ? API::Cmp (First.c_str (), Second.c_str ())
                                        : API::NCmp (First.c_str (), Second.c_str (), Case.Length);
    EXPECT_EQ (SignOf (Result), Case.Sign) << Show (First.c_str ()) << " vs " << Show (Second.c_str ())
                                            << " length " << Case.Length;
  }
}

TYPED_TEST (BaseStringTest, FindTable)
{
  using API = typename TestFixture::API;
  struct FIND_CASE {
    const char *String;
    const char *Search;
    INTN        Offset;   // -1: not found
  };
  static constexpr FIND_CASE Cases[] = {
    { "hello world", "world", 6 },
    { "hello world", "hello", 0 },
    { "hello world", "",      0 },    // an empty search text is found at the start
    { "hello",       "hello!", -1 },  // the search text runs past the end
    { "aaab",        "aab",   1 },    // a partial match is retried one character later
    { "",            "a",     -1 },
  };
  for (const FIND_CASE &Case : Cases) {
    std::basic_string<TypeParam> String = Text<TypeParam> (Case.String);
    std::basic_string<TypeParam> Search = Text<TypeParam> (Case.Search);
    const TypeParam *Found = API::Find (String.c_str (), Search.c_str ());
    INTN Offset = Found == NULL ? -1 : (INTN)(Found - String.c_str ());
    EXPECT_EQ (Offset, Case.Offset) << Case.String << " / " << Case.Search;
  }
}

TYPED_TEST (BaseStringTest, LengthsAndSizes)
{
  using API = typename TestFixture::API;
  std::basic_string<TypeParam> Five = Text<TypeParam> ("abcde");
  EXPECT_EQ (API::Len (Five.c_str ()), 5u);
  EXPECT_EQ (API::Size (Five.c_str ()), 6 * sizeof (TypeParam));
  EXPECT_EQ (API::NLen (Five.c_str (), 3), 3u);     // no NUL within the bound
  EXPECT_EQ (API::NLen (Five.c_str (), 6), 5u);
  EXPECT_EQ (API::NLen (NULL, 6), 0u);
  EXPECT_EQ (API::NLen (Five.c_str (), 0), 0u);
  EXPECT_EQ (API::NSize (Five.c_str (), 6), 6 * sizeof (TypeParam));
  EXPECT_EQ (API::NSize (NULL, 6), 0u);
}

TEST (BaseCharacterTest, UpperCaseOnlyChangesAsciiLetters)
{
  EXPECT_EQ (CharToUpper (u'a'), u'A');
  EXPECT_EQ (CharToUpper (u'z'), u'Z');
  EXPECT_EQ (CharToUpper (u'A'), u'A');
  EXPECT_EQ (CharToUpper (u'{'), u'{');
  EXPECT_EQ (CharToUpper (u'\u00E9'), u'\u00E9');
  EXPECT_EQ (AsciiCharToUpper ('m'), 'M');
  EXPECT_EQ (AsciiCharToUpper ('`'), '`');
  EXPECT_EQ (AsciiStriCmp ("Hello", "hELLO"), 0);
  EXPECT_LT (AsciiStriCmp ("abc", "ABD"), 0);
  EXPECT_GT (AsciiStriCmp ("abcd", "ABC"), 0);
}

}  // namespace
