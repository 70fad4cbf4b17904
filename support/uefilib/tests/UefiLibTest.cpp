// UEFI utility routines over a fake firmware: best language, variables, configuration tables,
// formatted strings, console printing and image debug names.
#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "FakeUefi.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

// Runs the utility routines against a fake firmware that is fresh for each test and compares
// results, console text and failures with expected values. A test first shapes that firmware
// (variables, tables, console status, index of the first failing allocation), because the routines
// meet that state when called. Strings returned in pool memory pass through Take or TakeText,
// which copy and free them, so the fixture's leftover-pool check covers ownership too. The
// debug-name tests build their input with IMAGE_BUILDER instead, and DebugName reads the name back
// out of those bytes.
const CHAR8 *const gEfiCallerBaseName = "UefiLibTest";

namespace {

using fakeuefi::FakeUefiTest;
using fakeuefi::Uefi;

// The result as a std::string (NULL as "(null)"), freed.
std::string
Take (CHAR8 *Language)
{
  if (Language == nullptr) {
    return "(null)";
  }
  std::string Result (Language);
  FreePool (Language);
  return Result;
}

using UefiLibTest = FakeUefiTest;

TEST_F (UefiLibTest, BestLanguageRfc4646)
{
  // The rows call the routine while the table is initialised, so every result is copied and freed
  // before the first comparison. A candidate without a match is cut at its last dash and tried
  // again: en-US-x becomes en-US, which is listed, while fra has no dash to cut.
  struct {
    const char *Name;
    std::string Actual;
    std::string Expected;
  } const Cases[] = {
    { "prefix returns the supported tag", Take (EfiLibBestLanguage ("en-US;fr-FR", FALSE, "fr", NULL)), "fr-FR" },
    { "first matching candidate", Take (EfiLibBestLanguage ("en-US;fr-FR", FALSE, "de-DE", "en-US", NULL)), "en-US" },
    { "no match", Take (EfiLibBestLanguage ("en-US;fr-FR", FALSE, "de", NULL)), "(null)" },
    { "shortened at its last dash", Take (EfiLibBestLanguage ("en;en-US", FALSE, "en-GB", NULL)), "en" },
    { "shortened twice", Take (EfiLibBestLanguage ("fr;en-US", FALSE, "en-US-x", nullptr)), "en-US" },
    { "doubled separators", Take (EfiLibBestLanguage ("en-US;;fr-FR", FALSE, "fr", NULL)), "fr-FR" },
    { "leading separator", Take (EfiLibBestLanguage (";fr-FR", FALSE, "fr", NULL)), "fr-FR" },
    { "first tag of a candidate list", Take (EfiLibBestLanguage ("en-US;fr-FR", FALSE, "fr;en", NULL)), "fr-FR" },
    { "a tag shorter than the candidate", Take (EfiLibBestLanguage ("en;fr", FALSE, "fra", NULL)), "(null)" },
    // An empty candidate would match the first tag and hide the platform language behind it.
    { "empty candidate skipped", Take (EfiLibBestLanguage ("en-US;fr-FR", FALSE, "", "fr", NULL)), "fr-FR" },
    { "candidate cut to nothing skipped", Take (EfiLibBestLanguage ("en-US;fr-FR", FALSE, "-x", "fr", NULL)), "fr-FR" },
    { "only empty candidates", Take (EfiLibBestLanguage ("en-US", FALSE, "", NULL)), "(null)" },
    { "empty supported list", Take (EfiLibBestLanguage ("", FALSE, "en", NULL)), "(null)" },
    { "no candidates", Take (EfiLibBestLanguage ("en", FALSE, NULL)), "(null)" },
    { "list ends at the first NULL", Take (EfiLibBestLanguage ("en", FALSE, "de", NULL, "en")), "(null)" },
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ (Case.Actual, Case.Expected) << Case.Name;
  }
}

TEST_F (UefiLibTest, BestLanguageIso639)
{
  // With TRUE the list is a run of three-letter codes without separators, so engfra is read at
  // offsets 0 and 3. That is why gfr, found at offset 2, must not match.
  struct {
    const char *Name;
    std::string Actual;
    std::string Expected;
  } const Cases[] = {
    { "exact", Take (EfiLibBestLanguage ("engfra", TRUE, "fra", NULL)), "fra" },
    { "two letters", Take (EfiLibBestLanguage ("engfra", TRUE, "fr", NULL)), "fra" },
    { "longer candidate compares three", Take (EfiLibBestLanguage ("engfra", TRUE, "fra-x", NULL)), "fra" },
    { "second candidate", Take (EfiLibBestLanguage ("engfra", TRUE, "deu", "eng", NULL)), "eng" },
    { "no match", Take (EfiLibBestLanguage ("engfra", TRUE, "deu", NULL)), "(null)" },
    { "empty candidate skipped", Take (EfiLibBestLanguage ("engfra", TRUE, "", "fra", NULL)), "fra" },
    { "partial last code is never read", Take (EfiLibBestLanguage ("engfr", TRUE, "fr", NULL)), "(null)" },
    { "codes are not re-aligned", Take (EfiLibBestLanguage ("engfra", TRUE, "gfr", NULL)), "(null)" },
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ (Case.Actual, Case.Expected) << Case.Name;
  }
}

TEST_F (UefiLibTest, BestLanguageOutOfMemory)
{
  Uefi ().FailAllocationsFrom = 0;
  EXPECT_EQ (EfiLibBestLanguage ("en-US", FALSE, "en", NULL), nullptr);
}

EFI_GUID mVendor = { 0x12345678, 0x1234, 0x5678, { 1, 2, 3, 4, 5, 6, 7, 8 } };
// Differs from mVendor in the first field only, so a lookup by name alone would be caught.
EFI_GUID mOther  = { 0x87654321, 0x1234, 0x5678, { 1, 2, 3, 4, 5, 6, 7, 8 } };

TEST_F (UefiLibTest, GetVariableAlloc)
{
  // Both outputs start with values that a failed lookup has to overwrite with NULL and 0.
  VOID *Value = (VOID *)1;
  UINTN Size  = 99;
  EXPECT_EQ (EfiLibGetVariableAlloc (u"Missing", &mVendor, &Value, &Size), EFI_NOT_FOUND);
  EXPECT_EQ (Value, nullptr);
  EXPECT_EQ (Size, 0u);

  // Three bytes without a terminator, so the check below compares by length and not as a string.
  Uefi ().SetVariable (u"Lang", mVendor, { 'e', 'n', 'g' });
  EXPECT_EQ (EfiLibGetVariableAlloc (u"Lang", &mVendor, &Value, &Size), EFI_SUCCESS);
  ASSERT_NE (Value, nullptr);
  EXPECT_EQ (Size, 3u);
  EXPECT_EQ (std::memcmp (Value, "eng", 3), 0);
  FreePool (Value);

  EXPECT_EQ (EfiLibGetVariableAlloc (u"Lang", &mOther, &Value, NULL), EFI_NOT_FOUND);
  EXPECT_EQ (EfiLibGetVariableAlloc (u"Lang", &mVendor, &Value, NULL), EFI_SUCCESS);
  FreePool (Value);

  // The number of allocations so far is the index of the next one, so the next request fails while
  // the earlier ones succeeded.
  Uefi ().FailAllocationsFrom = Uefi ().Allocations;
  EXPECT_EQ (EfiLibGetVariableAlloc (u"Lang", &mVendor, &Value, &Size), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Value, nullptr);
}

TEST_F (UefiLibTest, ConfigurationTable)
{
  int First = 0, Second = 0;
  // The wanted GUID stands second and third. The search has to pass the first entry and stop at
  // the second, giving &First.
  Uefi ().AddTable (mOther, &Second);
  Uefi ().AddTable (mVendor, &First);
  Uefi ().AddTable (mVendor, &Second);
  VOID *Table = nullptr;
  EXPECT_EQ (EfiLibGetConfigurationTable (&mVendor, &Table), EFI_SUCCESS);
  EXPECT_EQ (Table, &First);
  EFI_GUID Absent = { 1, 2, 3, { 4 } };
  Table           = &First;
  EXPECT_EQ (EfiLibGetConfigurationTable (&Absent, &Table), EFI_NOT_FOUND);
  EXPECT_EQ (Table, nullptr);
}

std::u16string
TakeText (CHAR16 *Text)
{
  if (Text == nullptr) {
    return u"(null)";
  }
  std::u16string Result (Text);
  FreePool (Text);
  return Result;
}

CHAR16 *
CatFormatVa (const CHAR16 *String, const CHAR16 *Format, ...)
{
  // EfiLibCatFormatV takes a va_list, which has to come from a variadic function; this wrapper
  // provides one. The caller frees the result.
  va_list Marker;
  va_start (Marker, Format);
  CHAR16 *Result = EfiLibCatFormatV (String, Format, Marker);
  va_end (Marker);
  return Result;
}

TEST_F (UefiLibTest, CatFormat)
{
  EXPECT_EQ (TakeText (EfiLibCatFormat (NULL, u"%s%d", u"cd", 5)), u"cd5");
  // Old lives on the stack, so the routine may neither free it nor grow it in place; it has to
  // return a new string.
  const CHAR16 Old[] = u"ab";
  EXPECT_EQ (TakeText (EfiLibCatFormat (Old, u"%s", u"cd")), u"abcd");
  EXPECT_EQ (std::u16string (Old), u"ab");
  // The first dash in the result is literal, the second is the sign of -3. %ld reads 64 bits,
  // hence the cast.
  EXPECT_EQ (TakeText (CatFormatVa (Old, u"%a-%ld", "x", (INT64)-3)), u"abx--3");
  EXPECT_EQ (TakeText (EfiLibCatFormat (u"", u"")), u"");

  // Growing a text step by step, each step freeing the one before.
  CHAR16 *Text = EfiLibCatFormat (NULL, u"");
  for (int Step = 0; Step < 200; Step++) {
    // Text is the source of the copy, so it may be freed only after the call has returned.
    CHAR16 *Longer = EfiLibCatFormat (Text, u"%02d,", Step % 100);
    ASSERT_NE (Longer, nullptr);
    FreePool (Text);
    Text = Longer;
  }
  std::u16string Grown = TakeText (Text);
  // Each of the 200 steps adds two digits and a comma. The number restarts at step 100, so steps
  // 197 to 199 fill the last nine positions, from 591 on.
  EXPECT_EQ (Grown.size (), 600u);
  EXPECT_EQ (Grown.substr (0, 9), u"00,01,02,");
  EXPECT_EQ (Grown.substr (591), u"97,98,99,");

  Uefi ().FailAllocationsFrom = Uefi ().Allocations;
  EXPECT_EQ (EfiLibCatFormat (Old, u"%s", u"cd"), nullptr);
}

TEST_F (UefiLibTest, PrintToConsole)
{
  // The line feed is printed as carriage return and line feed, and both count: four visible
  // characters plus two make 6.
  EXPECT_EQ (EfiLibPrint (u"%s=%d\n", u"x", 42), 6u);
  EXPECT_EQ (Uefi ().ConsoleText, u"x=42\r\n");

  Uefi ().ConsoleText.clear ();
  std::u16string Long (400, u'w');
  EXPECT_EQ (EfiLibPrint (u"%s", Long.c_str ()), 320u);
  EXPECT_EQ (Uefi ().ConsoleText, std::u16string (320, u'w'));

  Uefi ().ConsoleText.clear ();
  EXPECT_EQ (EfiLibPrint (u""), 0u);
  EXPECT_EQ (Uefi ().ConsoleText, u"");

  Uefi ().ConsoleStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ (EfiLibPrint (u"text"), 0u);

  // The console has to work again, or the 0 below would come from the device error and not from
  // the failed allocation.
  Uefi ().ConsoleStatus       = EFI_SUCCESS;
  Uefi ().FailAllocationsFrom = Uefi ().Allocations;
  EXPECT_EQ (EfiLibPrint (u"text"), 0u);
}

using UefiLibDeathTest = FakeUefiTest;

TEST_F (UefiLibDeathTest, PrintWithoutConsoleIsAnAssertion)
{
  Uefi ().SystemTable.ConOut = nullptr;
  // The statement runs in a child process, so the test continues after it. The pattern accepts any
  // line number, which lets the library source change without breaking the match.
  EXPECT_DEATH (EfiLibPrint (u"text"), "ASSERT \\[UefiLibTest\\] support/uefilib/FormattedStrings.cpp\\([0-9]+\\): "
                                       "Console != \\(\\(void \\*\\) 0\\)");
  // A CHAR16 array starts on an even address, so one byte further is odd. The console is still
  // missing, so the expected text also needs the alignment to be checked first.
  CHAR16 Misaligned[4];
  EXPECT_DEATH (EfiLibPrint ((const CHAR16 *)((UINT8 *)Misaligned + 1)), "Format & 0x00000001");
}

// ---- Image debug names -------------------------------------------------------------------

struct IMAGE_BUILDER {
  // Parentheses give 0x800 zero bytes where a brace list would give two elements. Offsets are not
  // checked by the Put methods, so callers must stay inside this size.
  std::vector<UINT8> Bytes = std::vector<UINT8> (0x800, 0);

  void Put16 (size_t Offset, UINT16 Value) { std::memcpy (&Bytes[Offset], &Value, 2); }
  void Put32 (size_t Offset, UINT32 Value) { std::memcpy (&Bytes[Offset], &Value, 4); }
  void PutText (size_t Offset, const char *Text) { std::memcpy (&Bytes[Offset], Text, std::strlen (Text) + 1); }

  // A debug directory entry at Offset.
  void
  Entry (size_t Offset, UINT32 Type, UINT32 SizeOfData, UINT32 Rva)
  {
    Put32 (Offset + 12, Type);
    Put32 (Offset + 16, SizeOfData);
    Put32 (Offset + 20, Rva);
  }
};

// A PE image with a DOS header: the PE header at 0x80, the debug directory at 0x400 holding a
// non-CodeView entry and then a CodeView entry whose record is at 0x500.
IMAGE_BUILDER
PeImage (UINT16 Machine, UINT16 Magic, const char *Signature, size_t NameOffset)
{
  IMAGE_BUILDER Image;
  Image.Put16 (0, 0x5A4D);
  Image.Put32 (60, 0x00010080);   // only the low 16 bits count
  Image.Put32 (0x80, 0x00004550);
  Image.Put16 (0x84, Machine);
  // The 4-byte signature and the 20-byte file header come first, which puts the optional header at
  // 0x98.
  size_t Optional = 0x80 + 24;
  Image.Put16 (Optional, Magic);
  Image.Put32 (Optional + 56, (UINT32)Image.Bytes.size ());
  bool   Plus     = Magic == 0x20B;
  Image.Put32 (Optional + (Plus ? 108 : 92), 16);
  // Debug is directory 6, at 8 bytes each: 0x98 + 112 + 48 = 0x138 for PE32+, and 0x98 + 96 + 48 =
  // 0x128 for PE32.
  size_t Debug = Optional + (Plus ? 112 : 96) + 6 * 8;
  Image.Put32 (Debug, 0x400);
  Image.Put32 (Debug + 4, 2 * 28);
  Image.Entry (0x400, 4, 16, 0x600);
  Image.Entry (0x400 + 28, 2, 64, 0x500);
  std::memcpy (&Image.Bytes[0x500], Signature, 4);
  Image.PutText (0x500 + NameOffset, "build/Shell.pdb");
  return Image;
}

std::string
DebugName (const IMAGE_BUILDER &Image)
{
  // The name points into the image and is not a copy, so nothing is freed; the returned string is
  // made while the image still exists.
  const CHAR8 *Name = PeCoffDebugFileName (Image.Bytes.data ());
  if (Name == nullptr) {
    return "(null)";
  }
  EXPECT_GE ((const UINT8 *)Name, Image.Bytes.data ());
  EXPECT_LT ((const UINT8 *)Name, Image.Bytes.data () + Image.Bytes.size ());
  return Name;
}

TEST_F (UefiLibTest, PeCoffDebugFileName)
{
  EXPECT_EQ (DebugName (PeImage (0xAA64, 0x20B, "RSDS", 24)), "build/Shell.pdb");
  EXPECT_EQ (DebugName (PeImage (0x014C, 0x10B, "NB10", 16)), "build/Shell.pdb");
  EXPECT_EQ (DebugName (PeImage (0x8664, 0x20B, "MTOC", 20)), "build/Shell.pdb");
  EXPECT_EQ (DebugName (PeImage (0x8664, 0x10B, "RSDS", 24)), "(null)");   // x64 needs PE32+
  EXPECT_EQ (DebugName (PeImage (0xAA64, 0x999, "RSDS", 24)), "(null)");   // no known layout
  EXPECT_EQ (DebugName (PeImage (0xAA64, 0x20B, "XXXX", 24)), "(null)");   // unknown record

  IMAGE_BUILDER FewDirectories = PeImage (0xAA64, 0x20B, "RSDS", 24);
  // A count of 6 covers directories 0 to 5, so the debug directory no longer counts although its
  // bytes are still filled in.
  FewDirectories.Put32 (0x80 + 24 + 108, 6);
  EXPECT_EQ (DebugName (FewDirectories), "(null)");

  // Records that point outside the image are not followed.
  IMAGE_BUILDER Outside = PeImage (0xAA64, 0x20B, "RSDS", 24);
  Outside.Entry (0x400 + 28, 2, 64, 0x7FFFFFF0);
  EXPECT_EQ (DebugName (Outside), "(null)");
  IMAGE_BUILDER Unterminated = PeImage (0xAA64, 0x20B, "RSDS", 24);
  // Fills everything from 0x518 to the end of the image, so no terminator is left for the name.
  std::memset (&Unterminated.Bytes[0x500 + 24], 'x', Unterminated.Bytes.size () - 0x500 - 24);
  EXPECT_EQ (DebugName (Unterminated), "(null)");
  IMAGE_BUILDER FarDirectory = PeImage (0xAA64, 0x20B, "RSDS", 24);
  FarDirectory.Put32 (0x80 + 24 + 112 + 6 * 8, 0xFFFFFF00);
  EXPECT_EQ (DebugName (FarDirectory), "(null)");

  IMAGE_BUILDER NotAnImage;
  EXPECT_EQ (DebugName (NotAnImage), "(null)");
}

TEST_F (UefiLibTest, TeDebugFileName)
{
  // A TE image whose first 0x100 bytes were stripped: RVAs are 0x100 - 40 bytes ahead of the
  // image's position in memory.
  IMAGE_BUILDER Image;
  Image.Put16 (0, 0x5A56);
  Image.Put16 (6, 0x100);
  // A position is the RVA plus Adjust, here -216. The directory at 0x300 (768) is therefore stored
  // as 984 and the record at 0x380 (896) as 1112.
  INT64 Adjust = 40 - 0x100;
  Image.Put32 (32, (UINT32)(0x300 - Adjust));
  Image.Put32 (36, 28);
  Image.Entry (0x300, 2, 32, (UINT32)(0x380 - Adjust));
  std::memcpy (&Image.Bytes[0x380], "MTOC", 4);
  Image.PutText (0x380 + 20, "Te.dll");
  EXPECT_EQ (DebugName (Image), "Te.dll");
  // A directory RVA of 0 means there is none, even with the size beside it still 28.
  Image.Put32 (32, 0);
  EXPECT_EQ (DebugName (Image), "(null)");
}

TEST_F (UefiLibTest, FvFileNodeNameGuid)
{
  // The length of 20 is the 4-byte node header plus the 16-byte GUID.
  UINT8 Node[20] = { 4, 6, 20, 0 };
  std::memcpy (Node + 4, &mVendor, sizeof (mVendor));
  EFI_GUID *Name = EfiLibFvFileNodeNameGuid ((EFI_DEVICE_PATH_PROTOCOL *)Node);
  EXPECT_EQ ((UINT8 *)Name, Node + 4);
  Node[1] = 4;
  EXPECT_EQ (EfiLibFvFileNodeNameGuid ((EFI_DEVICE_PATH_PROTOCOL *)Node), nullptr);
  // Restores the subtype so that the length alone causes the next refusal.
  Node[1] = 6;
  Node[2] = 8;   // too short to hold a GUID
  EXPECT_EQ (EfiLibFvFileNodeNameGuid ((EFI_DEVICE_PATH_PROTOCOL *)Node), nullptr);
}

}  // namespace
