// Unicode collation through the protocol tables: matching, comparison, case and FAT names.
#include "devices/collation/Collation.h"

#include "core/Core.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hostfw::CollationProtocol2;
using hostfw::CollationProtocolIso639;

// One row of the matcher table: the subject, the pattern and whether the pattern must cover the
// whole subject.
struct MATCH_CASE {
  const char16_t *String;
  const char16_t *Pattern;
  bool            Matches;
};

// The star rows exercise the retry in the matcher. For "abcabd" against "*abd" the star first
// takes nothing: 'a' and 'b' match, 'c' fails against 'd'. The star then takes one character more
// each time, and from index 3 "abd" matches up to both ends. In "[a-]" the '-' is followed by ']',
// so it is read as a member and not as a range.
constexpr MATCH_CASE mMatchCases[] = {
  { u"", u"", true },
  { u"", u"*", true },
  { u"", u"?", false },
  { u"a", u"", false },
  { u"Readme.TXT", u"readme.txt", true },          // literal, any case
  { u"Readme.TXT", u"*.txt", true },
  { u"Readme.TXT", u"*.tx", false },
  { u"Readme.TXT", u"r*e*.t?t", true },
  { u"abc", u"a?c", true },
  { u"ac", u"a?c", false },                        // '?' takes exactly one
  { u"abc", u"***c", true },
  { u"abcabd", u"*abd", true },                    // star retries after a partial match
  { u"abcab", u"*abd", false },
  { u"a", u"[abc]", true },
  { u"B", u"[abc]", true },                        // sets ignore case
  { u"d", u"[abc]", false },
  { u"m", u"[a-z]", true },
  { u"M", u"[a-z]", true },
  { u"m", u"[A-Z]", true },
  { u"5", u"[a-z]", false },
  { u"5", u"[0-9a-f]", true },
  { u"-", u"[a-]", true },                         // a trailing '-' is literal
  { u"file7.efi", u"file[0-9].efi", true },
  { u"fileX.efi", u"file[0-9].efi", false },
  { u"x", u"[]", false },                          // the empty set matches nothing
  { u"a", u"[a", false },                          // unclosed set matches nothing
  { u"[", u"[", false },
  { u"\u00e9t\u00e9", u"\u00c9T\u00c9", true },      // Latin-1 letters ignore case
  { u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*a*a*a*a*a*c", false },   // no blow-up
};

TEST (Collation, MetaiMatchTable)
{
  for (const MATCH_CASE &Case : mMatchCases) {
    // The protocol takes non-const CHAR16 pointers, so the literals are copied into writable
    // strings; data () is NUL-terminated, which the matcher relies on to stop.
    std::u16string String (Case.String), Pattern (Case.Pattern);
    // The BOOLEAN is turned into a bool before it is compared with the row. The message narrows
    // each character to one byte, which is enough to recognise the row.
    EXPECT_EQ (CollationProtocol2 ()->MetaiMatch (CollationProtocol2 (), String.data (), Pattern.data ()) != 0,
               Case.Matches)
      << "string \"" << std::string (String.begin (), String.end ()) << "\" pattern \""
      << std::string (Pattern.begin (), Pattern.end ()) << "\"";
  }
}

TEST (Collation, NullArgumentsAreHarmless)
{
  EFI_UNICODE_COLLATION_PROTOCOL *C = CollationProtocol2 ();
  CHAR16 Text[] = u"a";
  EXPECT_FALSE (C->MetaiMatch (C, nullptr, Text));
  EXPECT_FALSE (C->MetaiMatch (C, Text, nullptr));
  EXPECT_EQ (C->StriColl (C, nullptr, nullptr), 0);
  // A null string compares as the empty one, so the result is 'A' minus the terminator, 0x41 - 0 =
  // 65.
  EXPECT_GT (C->StriColl (C, Text, nullptr), 0);
  C->StrUpr (C, nullptr);
  C->StrLwr (C, nullptr);
  // The null output returns first, before the size of 4 or the null source matters.
  C->FatToStr (C, 4, nullptr, nullptr);
  EXPECT_FALSE (C->StrToFat (C, nullptr, 4, nullptr));
}

TEST (Collation, StriCollOrdersIgnoringCase)
{
  struct {
    const char16_t *Left;
    const char16_t *Right;
    // Only the sign is compared, because StriColl returns the difference of the first unequal
    // capitals: "abc" against "abd" gives 0x43 - 0x44 = -1, but "ab" against "abc" gives 0 - 0x43
    // = -67.
    int             Sign;
  } Cases[] = {
    { u"abc", u"ABC", 0 },
    { u"abc", u"abd", -1 },
    { u"ABD", u"abc", 1 },
    { u"ab", u"abc", -1 },
    { u"", u"", 0 },
    { u"a_", u"aZ", 1 },                  // compared as capitals: '_' sorts after 'Z'
    { u"\u0101", u"\u0100", 0 },          // Latin Extended-A pair
    { u"\u03c3", u"\u03a3", 0 },          // Greek sigma
    { u"\u0436", u"\u0416", 0 },          // Cyrillic zhe
  };
  EFI_UNICODE_COLLATION_PROTOCOL *C = CollationProtocol2 ();
  // Taken by reference because the row number in the message is the distance of Case from the
  // start of the array; a copy would break that subtraction.
  for (auto &Case : Cases) {
    std::u16string Left (Case.Left), Right (Case.Right);
    INTN Result = C->StriColl (C, Left.data (), Right.data ());
    int  Sign   = Result < 0 ? -1 : (Result > 0 ? 1 : 0);
    EXPECT_EQ (Sign, Case.Sign) << "row " << (&Case - Cases);
  }
}

TEST (Collation, StrUprAndStrLwrInPlace)
{
  EFI_UNICODE_COLLATION_PROTOCOL *C = CollationProtocol2 ();
  // Picks letters at the edges of the case runs: 0xF6 maps to 0xD6, the last code of its run, and
  // 0xFF goes to 0x0178, outside Latin-1, by a special case. 0x0131 would map to 0x0130, which no
  // run holds, so it stays.
  std::u16string Text = u"Hello, W\u00f6rld \u00ff \u0131 1_z";
  C->StrUpr (C, Text.data ());
  EXPECT_EQ (Text, u"HELLO, W\u00d6RLD \u0178 \u0131 1_Z");   // dotless i has no plain capital here
  // Lowering starts from the capitals, so the 'H' and 'W' of the first text do not come back.
  C->StrLwr (C, Text.data ());
  EXPECT_EQ (Text, u"hello, w\u00f6rld \u00ff \u0131 1_z");
  std::u16string Symbols = u"\u00d7\u00f7[]";   // multiplication and division signs are not letters
  C->StrLwr (C, Symbols.data ());
  EXPECT_EQ (Symbols, u"\u00d7\u00f7[]");
}

TEST (Collation, FatToStrStopsAtSizeOrNul)
{
  EFI_UNICODE_COLLATION_PROTOCOL *C = CollationProtocol2 ();
  // 0xC9 shows that bytes are widened without sign: as a signed char it would otherwise become
  // 0xFFC9. The closing 0 is at index 9.
  CHAR8  Fat[] = { 'R', 'E', 'A', 'D', 'M', 'E', ' ', ' ', (CHAR8)0xC9, 0 };
  CHAR16 Out[16];
  // Stops at the size, ahead of the blanks, and writes the terminator at Out[6]; the output needs
  // room for one character more than the size.
  C->FatToStr (C, 6, Fat, Out);
  EXPECT_EQ (std::u16string (Out), u"README");
  // The size of 10 covers the NUL too, so the NUL ends the copy after nine characters. Padding
  // blanks are kept.
  C->FatToStr (C, sizeof (Fat), Fat, Out);
  EXPECT_EQ (std::u16string (Out), u"README  \u00c9");
  // Even a size of 0 writes the terminator, which wipes the result of the call before.
  C->FatToStr (C, 0, Fat, Out);
  EXPECT_EQ (std::u16string (Out), u"");
}

TEST (Collation, StrToFatReportsSubstitutions)
{
  // Letters are counted as they are written, not as they are read: "long name" has nine
  // characters, but without its blank it fills the eight bytes exactly.
  struct {
    const char16_t *Input;
    UINTN           Size;
    const char     *Expected;   // the bytes written, '#' marks bytes left alone
    bool            Lossy;
  } Cases[] = {
    { u"readme", 8, "README##", false },
    { u"a+b", 8, "A_B#####", true },              // '+' is not legal in a short name
    { u"long name", 8, "LONGNAME", true },         // blank left out
    { u"x.y", 8, "XY######", true },
    { u"toolongname", 8, "TOOLONGN", false },      // cut at FatSize; not a substitution
    { u"\u4e2d!", 8, "_!######", true },           // no OEM form
    { u"caf\u00e9", 8, "CAF\xc9####", false },
  };
  EFI_UNICODE_COLLATION_PROTOCOL *C = CollationProtocol2 ();
  for (auto &Case : Cases) {
    std::u16string Input (Case.Input);
    CHAR8 Fat[8];
    // Refilled for each row, since StrToFat neither pads nor terminates; the marks left over show
    // where it stopped writing.
    for (CHAR8 &Byte : Fat) {
      Byte = '#';
    }
    BOOLEAN Lossy = C->StrToFat (C, Input.data (), Case.Size, Fat);
    // The buffer has no NUL, so its length is given; each Expected text must be exactly eight
    // bytes long.
    EXPECT_EQ (std::string (Fat, 8), std::string (Case.Expected)) << "row " << (&Case - Cases);
    EXPECT_EQ (Lossy != 0, Case.Lossy) << "row " << (&Case - Cases);
  }
}

TEST (Collation, LanguagesOfBothProtocols)
{
  EXPECT_STREQ ((const char *)CollationProtocol2 ()->SupportedLanguages, "en;en-US");
  EXPECT_STREQ ((const char *)CollationProtocolIso639 ()->SupportedLanguages, "eng");
  // Both tables point to one matcher, so the match rows run through collation 2 hold for the older
  // protocol as well.
  EXPECT_EQ (CollationProtocol2 ()->MetaiMatch, CollationProtocolIso639 ()->MetaiMatch);
}

// Both protocols on one handle of their own, found by the usual searches.
TEST (Collation, InstalledOnItsOwnHandle)
{
  hostfw::Options Opts;
  Opts.Strict = true;
  // Has to come before the install, which returns without creating a handle when there are no boot
  // services.
  hostfw::CoreInitialize (Opts);
  hostfw::CollationInstall ();
  EFI_BOOT_SERVICES *Services = hostfw::BootServices ();
  // Fatal on failure, because the calls below take this handle.
  ASSERT_NE (hostfw::CollationHandle (), nullptr);
  VOID *Interface = nullptr;
  ASSERT_EQ (Services->LocateProtocol (&gEfiUnicodeCollation2ProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ (Interface, CollationProtocol2 ());
  ASSERT_EQ (Services->HandleProtocol (hostfw::CollationHandle (), &gEfiUnicodeCollationProtocolGuid, &Interface),
             EFI_SUCCESS);
  EXPECT_EQ (Interface, CollationProtocolIso639 ());
  EFI_GUID **Protocols = nullptr;
  UINTN      Count     = 0;
  ASSERT_EQ (Services->ProtocolsPerHandle (hostfw::CollationHandle (), &Protocols, &Count), EFI_SUCCESS);
  // Exactly two: handing the handle to its driver during the install added no further protocol to
  // it.
  EXPECT_EQ (Count, 2u);
  // ProtocolsPerHandle allocates the array from pool and leaves it to the caller to free, here
  // while the boot services are still up.
  Services->FreePool (Protocols);
  hostfw::CoreTeardown ();
}

}  // namespace
