// Printing with colour markers, read back from hostfw's screen; the copy with replacement.
#include <shell/lib/ShellLib.h>

#include "HiiTestSupport.h"
#include "devices/console/ConsoleImpl.h"

#include <hii/HiiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <string>
#include <vector>

namespace {

using hiitest::HiiMachineTest;

constexpr EFI_GUID kPrintListGuid = { 0x6A2E5F10, 0x1C3B, 0x4D7E, { 0x9F, 0x21, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88 } };

std::u16string mWritten;        // every text written to standard output
EFI_STATUS     mWriteStatus;    // what the next write returns

// Stands in for the shell's WriteFile. It records the text and passes it on to the console, so a
// test can compare what was sent with what the screen shows, colours included. With an error in
// mWriteStatus it does neither.
EFI_STATUS EFIAPI
FakeWriteFile (SHELL_FILE_HANDLE, UINTN *BufferSize, VOID *Buffer)
{
  if (EFI_ERROR (mWriteStatus)) {
    return mWriteStatus;
  }
  // The size is in bytes and leaves out the terminator, so half of it is the character count. The
  // copy also supplies the terminator that OutputString needs.
  std::u16string Text (static_cast<const char16_t *> (Buffer), *BufferSize / 2);
  mWritten += Text;
  return gST->ConOut->OutputString (gST->ConOut, const_cast<CHAR16 *> (Text.c_str ()));
}

// Routes the library's output through FakeWriteFile and reads the result back from the simulated
// screen.
class ShellPrintTest : public HiiMachineTest {
protected:
  void SetUp () override
  {
    HiiMachineTest::SetUp ();
    // Zeroed first, so GetHelpText stays null until a test sets it.
    mShell             = {};
    mShell.WriteFile   = FakeWriteFile;
    mParameters        = {};
    // Both globals must be set: ShellLibWriteToStdOut uses WriteFile only when neither is null.
    gEfiShellProtocol  = &mShell;
    gEfiShellParametersProtocol = &mParameters;
    mWritten.clear ();
    mWriteStatus = EFI_SUCCESS;
  }
  void TearDown () override
  {
    // The globals point into this fixture, so they are cleared before it goes away.
    gEfiShellProtocol           = nullptr;
    gEfiShellParametersProtocol = nullptr;
    HiiMachineTest::TearDown ();
  }
  // The attribute is set before clearing because ClearScreen fills the cells with the current
  // background and puts the cursor at 0,0. The next print then finds Attribute as its saved one.
  void Reset (UINTN Attribute)
  {
    gST->ConOut->SetAttribute (gST->ConOut, Attribute);
    gST->ConOut->ClearScreen (gST->ConOut);
    mWritten.clear ();
  }
  // Characters and attributes of Row from Column on, Count cells.
  static std::u16string Text (UINTN Row, UINTN Column, UINTN Count)
  {
    std::u16string Out;
    for (UINTN Index = 0; Index < Count; Index++) {
      Out += hostfw::ConsoleOutputScreen ().At (Column + Index, Row).Char;
    }
    return Out;
  }
  static std::vector<UINT8> Attributes (UINTN Row, UINTN Column, UINTN Count)
  {
    std::vector<UINT8> Out;
    for (UINTN Index = 0; Index < Count; Index++) {
      Out.push_back (hostfw::ConsoleOutputScreen ().At (Column + Index, Row).Attribute);
    }
    return Out;
  }

  EFI_SHELL_PROTOCOL            mShell;
  EFI_SHELL_PARAMETERS_PROTOCOL mParameters;
};

TEST_F (ShellPrintTest, MarkersSetAttributesOnTheSavedBackground)
{
  Reset (0x1F);
  EXPECT_EQ (ShellLibPrintFormat (-1, -1, u"%HHello%N world"), EFI_SUCCESS);
  EXPECT_EQ (Text (0, 0, 11), u"Hello world");
  // On 0x1F the %H marker gives 0x10 + 0x0F, the saved attribute itself, so no change of colour
  // shows.
  EXPECT_EQ (Attributes (0, 0, 11), std::vector<UINT8> (11, 0x1F));

  Reset (0x17);
  ShellLibPrintFormat (-1, -1, u"%HHello%N world");
  // From 0x17, %H gives 0x1F for the five letters of "Hello", and %N returns to 0x17 for the six
  // characters after it.
  std::vector<UINT8> Expected (5, 0x1F);
  Expected.insert (Expected.end (), 6, 0x17);
  EXPECT_EQ (Attributes (0, 0, 11), Expected);
  EXPECT_EQ (gST->ConOut->Mode->Attribute, 0x17);

  // Bit 7 and the old foreground go; each marker keeps the background.
  Reset (0xC3);
  ShellLibPrintFormat (-1, -1, u"%Ea%Hb%Bc%Vd%Ne");
  EXPECT_EQ (Text (0, 0, 5), u"abcde");
  // 0xC3 & 0x70 leaves the background 0x40, to which the markers add 0x0E, 0x0F, 0x09 and 0x0A. %N
  // takes the saved value whole, so bit 7 comes back with 0xC3.
  EXPECT_EQ (Attributes (0, 0, 5), (std::vector<UINT8>{ 0x4E, 0x4F, 0x49, 0x4A, 0xC3 }));
  EXPECT_EQ (gST->ConOut->Mode->Attribute, 0xC3);
}

TEST_F (ShellPrintTest, PercentSignsCaretsAndLowerCaseLetters)
{
  struct CASE {
    const char16_t *Format;
    const char16_t *Screen;
    const char16_t *Written;
  };
  // Screen and Written differ where a caret precedes a percent sign. For "50^%E" the print sends
  // "50^", moves the cursor back one column, sends "%" over the caret and goes on with "E" as
  // plain text. In "a^%%b" both percent signs are consumed, so one is shown.
  const CASE Cases[] = {
    { u"100%% done", u"100% done", u"100% done" },
    { u"50^%E", u"50%E", u"50^%E" },        // the caret is overwritten, the colour stays
    { u"a^%%b", u"a%b", u"a^%b" },
    { u"x^y", u"x^y", u"x^y" },
  };
  for (const CASE &Case : Cases) {
    Reset (0x07);
    ShellLibPrintFormatArgs (-1, -1, reinterpret_cast<const CHAR16 *> (Case.Format), PrintArguments ());
    std::u16string Screen = Case.Screen;
    // One cell more than the text is compared, and it must be blank, so a stray character after
    // the text is noticed.
    EXPECT_EQ (Text (0, 0, Screen.size () + 1), Screen + u" ") << std::string (Case.Format, Case.Format + 8).c_str ();
    EXPECT_EQ (mWritten, Case.Written);
    EXPECT_EQ (Attributes (0, 0, Screen.size ()), std::vector<UINT8> (Screen.size (), 0x07));
  }
}

TEST_F (ShellPrintTest, ArgumentsArePrintedAsTheyAre)
{
  Reset (0x07);
  // Looks like markers and caret escapes, but arrives as an argument. The print cuts just the
  // format at its markers, so this text must come out unchanged.
  const CHAR16 *Name = u"a%Eb^%Nc%Hd";
  ShellLibPrintFormat (-1, -1, u"%E%s%N=%d %s", Name, 42, static_cast<const CHAR16 *> (u"%V"));
  std::u16string Expected = u"a%Eb^%Nc%Hd=42 %V";
  EXPECT_EQ (mWritten, Expected);
  EXPECT_EQ (Text (0, 0, Expected.size ()), Expected);
  // The 11 characters of Name take %E on background 0, which is 0x0E; the rest follows %N and has
  // the saved 0x07.
  std::vector<UINT8> Colours (11, 0x0E);
  Colours.insert (Colours.end (), Expected.size () - 11, 0x07);
  EXPECT_EQ (Attributes (0, 0, Expected.size ()), Colours);

  // Arguments keep their places across markers, '*' widths included.
  Reset (0x07);
  // The first piece takes two arguments, the width 4 and the value 7, and prints "   7". The piece
  // after %H therefore starts at the third argument, and the one after %N at the fourth.
  ShellLibPrintFormat (-1, -1, u"%*d%H%s%N%x", (UINTN)4, 7, static_cast<const CHAR16 *> (u"%N"), 0xAB);
  EXPECT_EQ (mWritten, u"   7%NAB");
  EXPECT_EQ (Attributes (0, 0, 8), (std::vector<UINT8>{ 7, 7, 7, 7, 0x0F, 0x0F, 7, 7 }));
}

TEST_F (ShellPrintTest, CursorPlacementAndLimits)
{
  Reset (0x07);
  gST->ConOut->SetCursorPosition (gST->ConOut, 0, 1);
  // Placement needs both coordinates. With Row at -1 the column 5 is ignored, and the text starts
  // where the cursor already was, at column 0 of row 1.
  ShellLibPrintFormat (5, -1, u"here");
  EXPECT_EQ (Text (1, 0, 4), u"here");

  ShellLibPrintFormat (5, 2, u"there");
  EXPECT_EQ (Text (2, 5, 5), u"there");

  // An empty format writes nothing but still moves the cursor.
  EXPECT_EQ (ShellLibPrintFormat (7, 4, u""), EFI_SUCCESS);
  EXPECT_EQ (gST->ConOut->Mode->CursorColumn, 7);
  EXPECT_EQ (gST->ConOut->Mode->CursorRow, 4);
  // Nothing is written after the refused cursor move, so its status is what the print returns.
  EXPECT_EQ (ShellLibPrintFormat (5000, 4, u""), EFI_UNSUPPORTED);
  EXPECT_TRUE (mWritten.find (u"here") != std::u16string::npos);

  mWritten.clear ();
  std::u16string Long (9000, u'x');
  ShellLibPrintFormat (-1, -1, u"%s", static_cast<const CHAR16 *> (Long.c_str ()));
  // The print buffer holds 7999 characters and a terminator, so the 9000 are cut there.
  EXPECT_EQ (mWritten.size (), 7999u);
  mWritten.clear ();
  // The limit covers the whole print, not one piece: the first argument uses it up, so "more" is
  // dropped.
  ShellLibPrintFormat (-1, -1, u"%s%H%s", static_cast<const CHAR16 *> (Long.c_str ()),
                       static_cast<const CHAR16 *> (u"more"));
  EXPECT_EQ (mWritten.size (), 7999u);

  EXPECT_EQ (ShellLibPrintFormatArgs (-1, -1, nullptr, PrintArguments ()), EFI_INVALID_PARAMETER);
}

TEST_F (ShellPrintTest, FailedWriteEndsThePrintAndRestoresTheAttribute)
{
  Reset (0x17);
  mWriteStatus = EFI_ACCESS_DENIED;
  // "a" is written when the print reaches %H. That write fails, so the loop ends before %H is
  // applied and the final piece is skipped, but the saved attribute is still put back.
  EXPECT_EQ (ShellLibPrintFormat (-1, -1, u"%Ea%Hb"), EFI_ACCESS_DENIED);
  EXPECT_EQ (gST->ConOut->Mode->Attribute, 0x17);

  gEfiShellProtocol           = nullptr;
  gEfiShellParametersProtocol = nullptr;
  // An empty text returns before an output is looked for, so it succeeds even without the shell
  // protocols.
  EXPECT_EQ (ShellLibWriteToStdOut (u""), EFI_SUCCESS);
}

TEST_F (ShellPrintTest, PrintHiiFetchesTheFormat)
{
  // The format is the second string of the package and is fetched below as identifier 2.
  hiitest::BYTES Strings = hiitest::CompiledPackage (hiitest::StringPackage ("en-US", { u"English", u"%HName%N: %s\r\n" }));
  EFI_HII_HANDLE Handle  = HiiAddPackageList (&kPrintListGuid, nullptr, Strings.data ());
  ASSERT_NE (Handle, nullptr);
  Reset (0x07);
  EXPECT_EQ (ShellLibPrintHii (-1, -1, NULL, 2, Handle, static_cast<const CHAR16 *> (u"x")), EFI_SUCCESS);
  EXPECT_EQ (mWritten, u"Name: x\r\n");
  EXPECT_EQ (Attributes (0, 0, 6), (std::vector<UINT8>{ 0x0F, 0x0F, 0x0F, 0x0F, 0x07, 0x07 }));
  mWritten.clear ();
  // Identifier 9 is not in the package, so the fetch finds nothing; a null handle is refused
  // before any fetch. Neither may write.
  EXPECT_EQ (ShellLibPrintHii (-1, -1, NULL, 9, Handle), EFI_DEVICE_ERROR);
  EXPECT_EQ (ShellLibPrintHii (-1, -1, NULL, 2, nullptr), EFI_DEVICE_ERROR);
  EXPECT_EQ (mWritten, u"");
}

// The pool string the next FakeGetHelpText call hands out.
CHAR16 *mHelpText;

EFI_STATUS EFIAPI
FakeGetHelpText (const CHAR16 *, const CHAR16 *, CHAR16 **HelpText)
{
  *HelpText = mHelpText;
  // The caller frees the text, so the pointer is forgotten here. A second call without new text
  // then reports EFI_NOT_FOUND.
  mHelpText = nullptr;
  return *HelpText == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

TEST_F (ShellPrintTest, CommandHelpLine)
{
  mShell.GetHelpText = FakeGetHelpText;
  Reset (0x07);
  mHelpText = static_cast<CHAR16 *> (AllocateCopyPool (sizeof (u"Lists files \r\n \r\n"), u"Lists files \r\n \r\n"));
  EXPECT_EQ (ShellLibPrintCommandHelp (u"ls", nullptr, TRUE), EFI_SUCCESS);
  // The trailing blanks and line ends of the help text are trimmed, and the print adds one line
  // end. "ls" is padded to 14 columns in the %H colour; the dash after them already follows %N,
  // hence the 15th cell at 0x07.
  EXPECT_EQ (mWritten, u"ls            - Lists files\r\n");
  std::vector<UINT8> Colours (14, 0x0F);
  Colours.push_back (0x07);
  EXPECT_EQ (Attributes (0, 0, 15), Colours);
  mWritten.clear ();
  mHelpText = static_cast<CHAR16 *> (AllocateCopyPool (sizeof (u"Text\n"), u"Text\n"));
  EXPECT_EQ (ShellLibPrintCommandHelp (u"ls", nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ (mWritten, u"Text\r\n");
  mHelpText = static_cast<CHAR16 *> (AllocateCopyPool (sizeof (u" \r\n"), u" \r\n"));
  // Emptiness is tested before trimming, so a text of blanks and line ends counts as found and
  // prints an empty line.
  EXPECT_EQ (ShellLibPrintCommandHelp (u"ls", nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ (ShellLibPrintCommandHelp (u"ls", nullptr, FALSE), EFI_NOT_FOUND);
  // Two zero bytes make an empty string rather than a null pointer; both are reported as not
  // found.
  mHelpText = static_cast<CHAR16 *> (AllocateZeroPool (2));
  EXPECT_EQ (ShellLibPrintCommandHelp (u"ls", nullptr, FALSE), EFI_NOT_FOUND);
}

struct REPLACE {
  EFI_STATUS     Status;
  std::u16string Text;
};

REPLACE
Replace (const CHAR16 *Source, UINTN Size, const CHAR16 *Target, const CHAR16 *Replacement, BOOLEAN Skip)
{
  // One character beyond Size is kept as a terminator, so reading the buffer as a string ends
  // there whatever the call left in it. The '?' fill remains if the call returns before clearing
  // the destination.
  std::vector<CHAR16> Buffer (Size / 2 + 1, u'?');
  Buffer.back () = u'\0';
  REPLACE Result;
  Result.Status = ShellLibCopyReplace (Source, Buffer.data (), Size, Target, Replacement, Skip);
  Result.Text   = Buffer.data ();
  return Result;
}

TEST_F (ShellPrintTest, CopyReplace)
{
  struct CASE {
    const char16_t *Source;
    UINTN           Size;
    const char16_t *Target;
    const char16_t *Replacement;
    BOOLEAN         Skip;
    EFI_STATUS      Status;
    const char16_t *Result;
  };
  // Size is in bytes and includes the terminator: 10 bytes hold "abcd", so "abcde" fails after
  // four characters. A replacement is copied whole or not at all, which leaves "x" from "xax". The
  // scan moves on in the source, so a "%N" inside the replacement is not matched again, and "aaa"
  // gives "ba".
  const CASE Cases[] = {
    { u"a^%Nb%N", 64, u"%N", u"%%N", TRUE, EFI_SUCCESS, u"a^%Nb%%N" },
    { u"a^%Nb%N", 64, u"%N", u"%%N", FALSE, EFI_SUCCESS, u"a^%%Nb%%N" },
    { u"%Nx", 64, u"%N", u"[]", TRUE, EFI_SUCCESS, u"[]x" },            // a match at the start
    { u"abcde", 10, u"z", u"y", FALSE, EFI_BUFFER_TOO_SMALL, u"abcd" },
    { u"abcd", 10, u"z", u"y", FALSE, EFI_SUCCESS, u"abcd" },
    { u"xax", 6, u"a", u"long", FALSE, EFI_BUFFER_TOO_SMALL, u"x" },
    { u"%1 and %1", 64, u"%1", u"", FALSE, EFI_SUCCESS, u" and " },     // an empty argument
    { u"aaa", 64, u"aa", u"b", FALSE, EFI_SUCCESS, u"ba" },
    { u"", 64, u"a", u"b", FALSE, EFI_INVALID_PARAMETER, u"" },
    { u"abc", 64, u"", u"b", FALSE, EFI_INVALID_PARAMETER, u"" },
  };
  for (const CASE &Case : Cases) {
    REPLACE Result = Replace (reinterpret_cast<const CHAR16 *> (Case.Source), Case.Size,
                              reinterpret_cast<const CHAR16 *> (Case.Target),
                              reinterpret_cast<const CHAR16 *> (Case.Replacement), Case.Skip);
    EXPECT_EQ (Result.Status, Case.Status) << std::string (Case.Source, Case.Source + 3).c_str ();
    // Invalid arguments are refused before the destination is touched, so the buffer still holds
    // its fill and is not compared.
    if (Case.Status != EFI_INVALID_PARAMETER) {
      EXPECT_EQ (Result.Text, Case.Result);
    }
  }
  CHAR16 Buffer[8];
  EXPECT_EQ (ShellLibCopyReplace (u"a", Buffer, sizeof (Buffer), u"a", nullptr, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ShellLibCopyReplace (nullptr, Buffer, sizeof (Buffer), u"a", u"b", FALSE), EFI_INVALID_PARAMETER);
}

}  // namespace
