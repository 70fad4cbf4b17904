// The format engine: every conversion and flag through the typed front end, the VA_LIST path and
// the count-only pass, which must all agree; buffer limits; the status texts.
#include <support/PrintLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include "FakeUefi.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

const CHAR8 *const gEfiCallerBaseName = "PrintFormatTest";

namespace {

std::string
Narrow (const std::u16string &Text)
{
  std::string Result;
  for (char16_t Character : Text) {
    Result += Character < 0x80 ? (char)Character : '?';
  }
  return Result;
}

UINTN
VaPrint (CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...)
{
  va_list Marker;
  va_start (Marker, Format);
  UINTN Count = UnicodeFormatPrintV (Buffer, BufferSize, Format, Marker);
  va_end (Marker);
  return Count;
}

UINTN
VaLength (const CHAR16 *Format, ...)
{
  va_list Marker;
  va_start (Marker, Format);
  UINTN Count = UnicodeFormatLength (Format, Marker);
  va_end (Marker);
  return Count;
}

// One row's results: the typed front end, the VA_LIST front end, the count-only pass and the
// ASCII front end (format narrowed, output compared on ASCII rows only).
struct RESULT {
  std::u16string Typed;
  std::u16string Va;
  UINTN          TypedCount;
  UINTN          Length;
  std::string    Ascii;
};

template <typename... Args>
RESULT
Format (UNICODE_FORMAT<Args...> Format, Args... Arguments)
{
  RESULT  Result;
  CHAR16  Buffer[512];
  Result.TypedCount = UnicodeFormatPrint (Buffer, sizeof (Buffer), Format, Arguments...);
  Result.Typed      = Buffer;
  VaPrint (Buffer, sizeof (Buffer), Format.Text, Arguments...);
  Result.Va     = Buffer;
  Result.Length = VaLength (Format.Text, Arguments...);

  std::string AsciiFormat = Narrow (Format.Text);
  CHAR8       AsciiBuffer[512];
  AsciiFormatPrintArgs (AsciiBuffer, sizeof (AsciiBuffer), AsciiFormat.c_str (), PrintArguments (Arguments...));
  Result.Ascii = AsciiBuffer;
  return Result;
}

struct FORMAT_CASE {
  const char    *Name;
  RESULT         Result;
  std::u16string Expected;
};

EFI_GUID mGuid = { 0x09576E92, 0x6D3F, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } };
EFI_TIME mTime = { 2024, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0 };
const CHAR16 *const mNullText = nullptr;

TEST (PrintFormat, ConversionsAndFlags)
{
  const FORMAT_CASE Cases[] = {
    { "d negative", Format (u"%d", -5), u"-5" },
    { "u of int -1", Format (u"%u", -1), u"4294967295" },
    { "x of int -1", Format (u"%x", -1), u"FFFFFFFF" },
    { "lx of INT64 -1", Format (u"%lx", (INT64)-1), u"FFFFFFFFFFFFFFFF" },
    { "Lx", Format (u"%Lx", (UINT64)0xABCDEF0123ULL), u"ABCDEF0123" },
    { "ld minimum", Format (u"%ld", (INT64)(-9223372036854775807LL - 1)), u"-9223372036854775808" },
    { "lu maximum", Format (u"%lu", MAX_UINT64), u"18446744073709551615" },
    { "d of a 16-bit value", Format (u"%d", (UINT16)65535), u"65535" },
    { "width pads with blanks", Format (u"%5d", 42), u"   42" },
    { "left-justified", Format (u"%-5d", 42), u"42   " },
    { "zero fill", Format (u"%05d", 42), u"00042" },
    { "left-justify beats zero fill", Format (u"%-05d", 42), u"42   " },
    { "zero fill after the sign", Format (u"%05d", -5), u"-0005" },
    { "width narrower than the text", Format (u"%2d", 12345), u"12345" },
    { "precision below the text", Format (u"%5.1d", 123), u"  123" },
    { "grouping", Format (u"%,d", 1000000), u"1,000,000" },
    { "grouping of a short value", Format (u"%,d", 123), u"123" },
    { "grouping of four digits", Format (u"%,d", 1234), u"1,234" },
    { "grouping negative", Format (u"%,d", -1234567), u"-1,234,567" },
    { "grouping cancels zero fill", Format (u"%0,10d", 12345), u"    12,345" },
    { "grouping ignored for x", Format (u"%,x", 0x123456), u"123456" },
    { "grouping 64-bit", Format (u"%,ld", (INT64)9876543210LL), u"9,876,543,210" },
    { "precision 0 of 0", Format (u"[%.0d]", 0), u"[]" },
    { "precision 0 of 0 with width", Format (u"[%3.0d]", 0), u"[   ]" },
    { "precision", Format (u"%.3d", 7), u"007" },
    { "precision with width", Format (u"%6.3d", 7), u"   007" },
    { "precision with sign", Format (u"%+.3d", 7), u"+007" },
    { "sign", Format (u"%+d", 5), u"+5" },
    { "blank", Format (u"% d", 5), u" 5" },
    { "sign dropped for u", Format (u"%+u", 5), u"5" },
    { "blank kept for u", Format (u"% u", 5), u" 5" },
    { "sign for x", Format (u"%+x", 0x1F), u"+1F" },
    { "x is upper case", Format (u"%x", 0xabcdef), u"ABCDEF" },
    { "X zero-fills", Format (u"%8X", 0xab), u"000000AB" },
    { "08X", Format (u"%08X", 0xab), u"000000AB" },
    { "p", Format (u"%p", (VOID *)0x1234), u"1234" },
    { "p with width", Format (u"%16p", (VOID *)0x1234), u"0000000000001234" },
    { "p drops sign and blank", Format (u"%+ p", (VOID *)0xAB), u"AB" },
    { "star width", Format (u"%*d", (UINTN)5, 42), u"   42" },
    { "star precision", Format (u"%.*a", (UINTN)2, "abcdef"), u"ab" },
    { "star left-justified", Format (u"[%-*s]", (UINTN)4, u"ab"), u"[ab  ]" },
    { "precision pads a string in front", Format (u"%.10s", u"abc"), u"       abc" },
    { "precision cuts a string", Format (u"%.3s", u"abcdef"), u"abc" },
    { "width pads ASCII in front", Format (u"%5a", "ab"), u"   ab" },
    { "width pads after when left", Format (u"%-5s", u"ab"), u"ab   " },
    { "S is s", Format (u"%S", u"xyz"), u"xyz" },
    { "null string", Format (u"%s", mNullText), u"<null string>" },
    { "null ASCII string", Format (u"%a", (const CHAR8 *)nullptr), u"<null string>" },
    { "null guid", Format (u"%g", (EFI_GUID *)nullptr), u"<null guid>" },
    { "null time", Format (u"%t", (EFI_TIME *)nullptr), u"<null time>" },
    { "guid", Format (u"%g", &mGuid), u"09576E92-6D3F-11D2-8E39-00A0C969723B" },
    { "guid with width", Format (u"%-38g|", &mGuid), u"09576E92-6D3F-11D2-8E39-00A0C969723B  |" },
    { "time", Format (u"%t", &mTime), u"01/02/2024  03:04" },
    { "c", Format (u"%c", 0x41), u"A" },
    { "c takes the low 16 bits", Format (u"%c", (UINTN)0x10042), u"B" },
    { "c with width", Format (u"%3c", u'x'), u"  x" },
    { "c of 0 writes nothing", Format (u"[%c]", 0), u"[]" },
    { "c of a UCS-2 character", Format (u"%c", u'\u20ac'), u"\u20ac" },
    { "percent", Format (u"100%%"), u"100%" },
    { "unknown conversion", Format (u"%q"), u"q" },
    { "dangling percent", Format (u"ab%"), u"ab" },
    { "dangling width", Format (u"ab%5"), u"ab     " },
    { "dangling flags", Format (u"ab%-l"), u"ab" },
    { "line feed", Format (u"a\nb"), u"a\r\nb" },
    { "carriage return and line feed", Format (u"a\r\nb"), u"a\r\nb" },
    { "line feed and carriage return", Format (u"a\n\rb"), u"a\r\nb" },
    { "lone carriage return", Format (u"a\rb"), u"a\rb" },
    { "line feed after percent", Format (u"a%\nb"), u"a\r\nb" },
    { "status success", Format (u"%r", EFI_SUCCESS), u"Success" },
    { "status warning 4", Format (u"%r", EFI_WARN_BUFFER_TOO_SMALL), u"Warning Buffer Too Small" },
    { "status error 5", Format (u"%r", EFI_BUFFER_TOO_SMALL), u"Buffer Too Small" },
    { "status error 0", Format (u"%r", (EFI_STATUS)MAX_BIT), u"00000000" },
    { "status error 34", Format (u"%r", EFI_IP_ADDRESS_CONFLICT), u"00000022" },
    { "status warning 6", Format (u"%r", EFI_WARN_FILE_SYSTEM), u"00000006" },
    { "status low 32 bits", Format (u"%r", (EFI_STATUS)0x1234567890ULL), u"34567890" },
    { "status with width", Format (u"%-10r|", EFI_ABORTED), u"Aborted   |" },
    { "several", Format (u"%a=%d (%s) %r", "x", 1, u"y", EFI_NOT_FOUND), u"x=1 (y) Not Found" },
    { "UCS-2 format characters", Format (u"\u00e9%d\u20ac", 1), u"\u00e91\u20ac" },
  };
  for (const FORMAT_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    EXPECT_EQ (Case.Result.Typed, Case.Expected);
    EXPECT_EQ (Case.Result.Va, Case.Expected);
    EXPECT_EQ (Case.Result.TypedCount, Case.Expected.size ());
    EXPECT_EQ (Case.Result.Length, Case.Expected.size ());
    if (Narrow (Case.Expected).find ('?') == std::string::npos) {
      EXPECT_EQ (Case.Result.Ascii, Narrow (Case.Expected));
    }
  }
}

TEST (PrintFormat, StatusTexts)
{
  static const char *const Expected[39] = {
    "Success", "Warning Unknown Glyph", "Warning Delete Failure", "Warning Write Failure",
    "Warning Buffer Too Small", "Warning Stale Data", "Load Error", "Invalid Parameter", "Unsupported",
    "Bad Buffer Size", "Buffer Too Small", "Not Ready", "Device Error", "Write Protected", "Out of Resources",
    "Volume Corrupt", "Volume Full", "No Media", "Media changed", "Not Found", "Access Denied", "No Response",
    "No mapping", "Time out", "Not started", "Already started", "Aborted", "ICMP Error", "TFTP Error",
    "Protocol Error", "Incompatible Version", "Security Violation", "CRC Error", "End of Media",
    "Reserved (29)", "Reserved (30)", "End of File", "Invalid Language", "Compromised Data",
  };
  for (UINTN Index = 0; Index < 39; Index++) {
    EFI_STATUS Status = Index <= 5 ? (EFI_STATUS)Index : ENCODE_ERROR (Index - 5);
    CHAR8      Buffer[64];
    AsciiFormatPrint (Buffer, sizeof (Buffer), "%r", Status);
    EXPECT_STREQ (Buffer, Expected[Index]) << "index " << Index;
  }
  EXPECT_STREQ (PrintStatusTextOf (EFI_COMPROMISED_DATA), "Compromised Data");
  EXPECT_EQ (PrintStatusTextOf (ENCODE_ERROR (34)), nullptr);
  EXPECT_EQ (PrintStatusTextOf (6), nullptr);
  EXPECT_EQ (PrintStatusTextOf (MAX_BIT), nullptr);
}

// A format known only at run time is checked at run time: nothing is read past the arguments
// and no integer is dereferenced.
TEST (PrintFormat, RuntimeFormatsReadOnlyTheirArguments)
{
  struct RUNTIME_CASE {
    const char     *Name;
    std::u16string  Actual;
    std::u16string  Expected;
  };
  auto Run = [] (const CHAR16 *Runtime, auto... Arguments) {
    CHAR16 Buffer[128];
    UnicodeFormatPrint (Buffer, sizeof (Buffer), Runtime, Arguments...);
    return std::u16string (Buffer);
  };
  const RUNTIME_CASE Cases[] = {
    { "missing arguments read as 0", Run (u"%d %d %a", 7), u"7 0 <null string>" },
    { "integer for a string", Run (u"%s", 1234), u"<null string>" },
    { "integer for a GUID", Run (u"%g", (UINTN)&mGuid), u"<null guid>" },
    { "ASCII string for %s", Run (u"%s", "ascii"), u"ascii" },
    { "UCS-2 string for %a", Run (u"%a", u"wide"), u"wide" },
    { "64-bit value for %d", Run (u"%d", (UINT64)0x100000005ULL), u"5" },
    { "32-bit value for %ld", Run (u"%ld", (INT32)-1), u"-1" },
    { "unsigned 32-bit value for %lx", Run (u"%lx", (UINT32)0xFFFFFFFF), u"FFFFFFFF" },
    { "32-bit value for star", Run (u"%*d", 4, 1), u"   1" },
    { "extra arguments ignored", Run (u"%d", 1, 2, 3), u"1" },
    { "a CHAR8 for %c is not sign-extended", Run (u"%c", (CHAR8)0xE9), u"\u00e9" },
  };
  for (const RUNTIME_CASE &Case : Cases) {
    EXPECT_EQ (Case.Actual, Case.Expected) << Case.Name;
  }
}

TEST (PrintFormat, BufferLimits)
{
  CHAR16 Buffer[16];
  // Four characters for a five-letter word: three letters and a NUL.
  std::fill (std::begin (Buffer), std::end (Buffer), u'#');
  EXPECT_EQ (UnicodeFormatPrint (Buffer, 4 * sizeof (CHAR16), u"hello"), 3u);
  EXPECT_EQ (std::u16string (Buffer), u"hel");
  EXPECT_EQ (Buffer[4], u'#');
  EXPECT_EQ (UnicodeFormatCount (u"hello"), 5u);

  // Size 0 writes nothing, not even the NUL; size 1 only the NUL.
  std::fill (std::begin (Buffer), std::end (Buffer), u'#');
  EXPECT_EQ (UnicodeFormatPrint (Buffer, 0, u"hello"), 0u);
  EXPECT_EQ (Buffer[0], u'#');
  EXPECT_EQ (UnicodeFormatPrint (Buffer, sizeof (CHAR16), u"hello"), 0u);
  EXPECT_EQ (Buffer[0], 0);
  EXPECT_EQ (Buffer[1], u'#');

  // An odd byte size rounds down; a conversion that does not fit is cut at the end.
  std::fill (std::begin (Buffer), std::end (Buffer), u'#');
  EXPECT_EQ (UnicodeFormatPrint (Buffer, 7, u"%10d", 5), 2u);
  EXPECT_EQ (std::u16string (Buffer), u"  ");
  EXPECT_EQ (Buffer[3], u'#');

  // A line end that does not fit is cut between its two characters.
  EXPECT_EQ (UnicodeFormatPrint (Buffer, 3 * sizeof (CHAR16), u"a\n"), 2u);
  EXPECT_EQ (std::u16string (Buffer), u"a\r");

  CHAR8 Ascii[8];
  std::memset (Ascii, '#', sizeof (Ascii));
  EXPECT_EQ (AsciiFormatPrint (Ascii, 6, "%s and %a", u"wide", "narrow"), 5u);
  EXPECT_STREQ (Ascii, "wide ");
  EXPECT_EQ (Ascii[6], '#');

  // Widths and precisions are capped at the string limit, so counts cannot overflow.
  EXPECT_EQ (UnicodeFormatCount (u"%99999999999999999999999d", 1), kMaxStringLength);
  EXPECT_EQ (UnicodeFormatCount (u"%*d", MAX_UINTN, 1), kMaxStringLength);

  // Count-only through the engine itself: no buffer at all.
  EXPECT_EQ (PrintFormatCoreArgs (nullptr, 0, PRINT_COUNT_ONLY, "abc%d", PrintArguments (12)), 5u);
}

TEST (PrintFormat, AsciiOutputOfWideCharacters)
{
  CHAR8 Buffer[16];
  // A UCS-2 character written to ASCII output keeps its low byte.
  AsciiFormatPrint (Buffer, sizeof (Buffer), "%s", u"\u0141x");
  EXPECT_EQ ((UINT8)Buffer[0], 0x41);
  EXPECT_EQ (Buffer[1], 'x');
  EXPECT_EQ (Buffer[2], 0);
}

TEST (PrintFormat, FillBuffer)
{
  CHAR8 Bytes[8];
  std::memset (Bytes, '#', sizeof (Bytes));
  CHAR8 *End = PrintFillBuffer (Bytes, Bytes + 6, 5, 0x1234, 2);
  EXPECT_EQ (End, Bytes + 6);   // three characters fit before the end
  EXPECT_EQ ((UINT8)Bytes[0], 0x34);
  EXPECT_EQ ((UINT8)Bytes[1], 0x12);
  EXPECT_EQ (Bytes[6], '#');
  End = PrintFillBuffer (Bytes, Bytes + 8, 2, 0x1234, 1);
  EXPECT_EQ (End, Bytes + 2);
  EXPECT_EQ ((UINT8)Bytes[1], 0x34);
  EXPECT_EQ (PrintFillBuffer (Bytes, Bytes + 8, -3, 'x', 1), Bytes);
}

TEST (PrintFormat, DecimalToString)
{
  struct {
    INT64          Value;
    EFI_STATUS     Status;
    std::u16string Text;
  } const Cases[] = {
    { 42, EFI_SUCCESS, u"42" },  { -7, EFI_SUCCESS, u"-7" },   { 0, EFI_SUCCESS, u"0" },
    { 99, EFI_SUCCESS, u"99" },  { -9, EFI_SUCCESS, u"-9" },   { 100, EFI_BUFFER_TOO_SMALL, u"##" },
    { -10, EFI_BUFFER_TOO_SMALL, u"##" }, { MAX_INT64, EFI_BUFFER_TOO_SMALL, u"##" },
    { -MAX_INT64 - 1, EFI_BUFFER_TOO_SMALL, u"##" },
  };
  for (const auto &Case : Cases) {
    CHAR16 Buffer[3] = { u'#', u'#', 0 };
    EXPECT_EQ (UnicodeDecimalToString (Buffer, Case.Value), Case.Status) << Case.Value;
    EXPECT_EQ (std::u16string (Buffer), Case.Text) << Case.Value;
  }
}

// Misuse by the caller is an assertion: the report goes to the debug port and the image stops.
using PrintFormatDeathTest = fakeuefi::FakeUefiTest;

TEST_F (PrintFormatDeathTest, NullBufferOrFormatStops)
{
  CHAR16 Buffer[8];
  EXPECT_DEATH (UnicodeFormatPrint (nullptr, 16, u"x"),
                "ASSERT \\[PrintFormatTest\\] support/print/PrintCore.cpp\\([0-9]+\\): \\(Buffer != \\(\\(void \\*\\) 0\\)\\)");
  EXPECT_DEATH (UnicodeFormatPrint (Buffer, sizeof (Buffer), (const CHAR16 *)nullptr),
                "\\(Format != \\(\\(void \\*\\) 0\\)\\)");
  EXPECT_DEATH (UnicodeFormatPrint ((CHAR16 *)((UINT8 *)Buffer + 1), 8, u"x"),
                "\\(\\(\\(UINTN\\) \\(StartOfBuffer\\)\\) & 0x01\\) == 0");
  EXPECT_DEATH (PrintFormatCoreArgs (Buffer, kMaxStringLength + 1, PRINT_OUTPUT_UNICODE | PRINT_FORMAT_UNICODE, u"x",
                                     PrintArguments ()),
                "\\(BufferSize <= \\(_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength\\)\\)");
}

// A format too long for the limit comes from data, not from the caller's code: no text, and the
// image goes on.
using PrintFormatLimitTest = fakeuefi::FakeUefiTest;

TEST_F (PrintFormatLimitTest, OverlongFormatGivesNoText)
{
  std::u16string Format (kMaxStringLength + 1, u'f');
  CHAR16         Buffer[8] = { u'#' };
  EXPECT_EQ (UnicodeFormatPrint (Buffer, sizeof (Buffer), Format.c_str ()), 0u);
  EXPECT_EQ (UnicodeFormatLength (Format.c_str (), PrintArguments ()), 0u);
  EXPECT_NE (fakeuefi::Uefi ().DebugLog.find ("format longer than 1000000 characters"), std::string::npos);
  Format.pop_back ();
  EXPECT_EQ (UnicodeFormatLength (Format.c_str (), PrintArguments ()), kMaxStringLength);
}

}  // namespace
