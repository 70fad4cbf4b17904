// The popup drawn on hostfw's virtual screen, and display widths.
#include "HiiTestSupport.h"

#include "devices/console/Console.h"

#include <hii/UefiUtilityLib.h>

#include <support/base/UefiBootServicesTableLib.h>

using namespace hiitest;

namespace {

// Box-drawing characters as the screen's rows hold them (UTF-8).
const std::string kH  = "\u2500";
const std::string kV  = "\u2502";
const std::string kTL = "\u250c";
const std::string kTR = "\u2510";
const std::string kBL = "\u2514";
const std::string kBR = "\u2518";

std::string
Repeat (const std::string &Text, size_t Count)
{
  std::string All;
  for (size_t Index = 0; Index < Count; Index++) {
    All += Text;
  }
  return All;
}

class PopUpTest : public ::testing::Test {
protected:
  void Start (UINTN Columns, UINTN Rows, const std::string &Keys = "")
  {
    MACHINE_SETUP Setup;
    Setup.Columns = Columns;
    Setup.Rows    = Rows;
    Setup.Keys    = Keys;
    StartMachine (Setup);
  }
  void TearDown () override { StopMachine (); }
};

TEST (ConsoleStringWidthTest, NarrowAndWideCharacters)
{
  const CHAR16 Wide[]  = { 0xFFF1, u'a', u'b', 0 };
  const CHAR16 Mixed[] = { u'a', 0xFFF1, u'b', 0xFFF0, u'c', 0 };
  UINTN        Offset  = 99;
  EXPECT_EQ (ConsoleStringWidth (Wide, FALSE, 0, nullptr), 4u);
  EXPECT_EQ (ConsoleStringWidth (Mixed, FALSE, 0, nullptr), 4u);
  EXPECT_EQ (ConsoleStringWidth (nullptr, FALSE, 0, &Offset), 0u);
  // Limited: the count stops before the character that would not fit, Offset is its index.
  EXPECT_EQ (ConsoleStringWidth (u"abcdef", TRUE, 3, &Offset), 3u);
  EXPECT_EQ (Offset, 3u);
  EXPECT_EQ (ConsoleStringWidth (Wide, TRUE, 3, &Offset), 2u);
  EXPECT_EQ (Offset, 2u);
  EXPECT_EQ (ConsoleStringWidth (u"ab", TRUE, 10, &Offset), 2u);
  EXPECT_EQ (Offset, 2u);
}

TEST_F (PopUpTest, LinesAreCentredInABox)
{
  Start (80, 25);
  gST->ConOut->SetAttribute (gST->ConOut, 0x07);
  gST->ConOut->SetCursorPosition (gST->ConOut, 3, 4);
  EFI_SIMPLE_TEXT_OUTPUT_MODE Before = *gST->ConOut->Mode;

  ASSERT_EQ (ConsolePopUp (0x17, nullptr, u"Hello", u"A longer second line", NULL), EFI_SUCCESS);
  std::vector<std::string> Rows = hostfw::ConsoleScreenRows ();
  // 2 lines, 20 columns: the top border on row (25 - 3 - 2) / 2 = 10, the frame at column 29.
  std::string Margin (29, ' ');
  EXPECT_EQ (Rows[9], "");
  EXPECT_EQ (Rows[10], Margin + kTL + Repeat (kH, 20) + kTR);
  EXPECT_EQ (Rows[11], Margin + kV + std::string (7, ' ') + "Hello" + std::string (8, ' ') + kV);
  EXPECT_EQ (Rows[12], Margin + kV + "A longer second line" + kV);
  EXPECT_EQ (Rows[13], Margin + kBL + Repeat (kH, 20) + kBR);
  EXPECT_EQ (Rows[14], "");

  // Cursor, its visibility and the attribute are as they were.
  EXPECT_EQ (gST->ConOut->Mode->CursorColumn, Before.CursorColumn);
  EXPECT_EQ (gST->ConOut->Mode->CursorRow, Before.CursorRow);
  EXPECT_EQ (gST->ConOut->Mode->Attribute, Before.Attribute);
  EXPECT_EQ (gST->ConOut->Mode->CursorVisible, Before.CursorVisible);
}

TEST_F (PopUpTest, LineWiderThanTheScreenIsCutWithDots)
{
  Start (30, 10);
  std::u16string Long (40, u'x');
  ASSERT_EQ (ConsolePopUp (0x17, nullptr, Long.c_str (), NULL), EFI_SUCCESS);
  std::vector<std::string> Rows = hostfw::ConsoleScreenRows ();
  // The box is two columns narrower than the screen: 28 columns inside, from column 0.
  EXPECT_EQ (Rows[3], kTL + Repeat (kH, 28) + kTR);
  EXPECT_EQ (Rows[4], kV + std::string (25, 'x') + "..." + kV);
  EXPECT_EQ (Rows[5], kBL + Repeat (kH, 28) + kBR);
}

TEST_F (PopUpTest, MoreLinesThanRowsKeepTheFirstOnes)
{
  Start (20, 6);
  ASSERT_EQ (ConsolePopUp (0x17, nullptr, u"one", u"two", u"three", u"four", u"five", NULL), EFI_SUCCESS);
  std::vector<std::string> Rows = hostfw::ConsoleScreenRows ();
  // Rows - 3 = 3 lines, from row 0; the frame at column (20 - 5 - 2) / 2 = 6.
  EXPECT_EQ (Rows[0], std::string (6, ' ') + kTL + Repeat (kH, 5) + kTR);
  EXPECT_EQ (Rows[1], std::string (6, ' ') + kV + " one " + kV);
  EXPECT_EQ (Rows[3], std::string (6, ' ') + kV + "three" + kV);
  EXPECT_EQ (Rows[4], std::string (6, ' ') + kBL + Repeat (kH, 5) + kBR);
}

TEST_F (PopUpTest, ScreensTooSmallForAFrameGetNoBox)
{
  struct CASE {
    UINTN Columns;
    UINTN Rows;
  };
  for (const CASE &Case : { CASE{ 2, 25 }, CASE{ 1, 25 }, CASE{ 80, 2 }, CASE{ 3, 3 } }) {
    SCOPED_TRACE (std::to_string (Case.Columns) + "x" + std::to_string (Case.Rows));
    Start (Case.Columns, Case.Rows, "k");
    EFI_INPUT_KEY Key = {};
    EXPECT_EQ (ConsolePopUp (0x17, &Key, u"A line that does not fit", NULL), EFI_SUCCESS);
    EXPECT_EQ (Key.UnicodeChar, u'k');
    for (const std::string &Row : hostfw::ConsoleScreenRows ()) {
      EXPECT_EQ (Row.find ("\u2502"), std::string::npos) << Row;
      EXPECT_EQ (Row.find ("A line"), std::string::npos) << Row;
    }
    StopMachine ();
  }
  Start (80, 25);
}

TEST_F (PopUpTest, NarrowBoxCutsLinesToItsColumns)
{
  // Three columns: one inside the frame; the cut text is only what fits.
  Start (3, 10);
  ASSERT_EQ (ConsolePopUp (0x17, nullptr, u"wide", NULL), EFI_SUCCESS);
  std::vector<std::string> Rows = hostfw::ConsoleScreenRows ();
  EXPECT_EQ (Rows[3], kTL + kH + kTR);
  EXPECT_EQ (Rows[4], kV + "." + kV);
  // Wide characters that leave no room for three dots.
  StopMachine ();
  Start (6, 10);
  const CHAR16 Wide[] = { 0xFFF1, u'a', u'b', u'c', 0 };
  ASSERT_EQ (ConsolePopUp (0x17, nullptr, Wide, NULL), EFI_SUCCESS);
}

TEST_F (PopUpTest, KeyIsWaitedForAndReturned)
{
  Start (80, 25, "y");
  EFI_INPUT_KEY Key = {};
  ASSERT_EQ (ConsolePopUp (0x17, &Key, u"Press a key", NULL), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, u'y');
  EXPECT_EQ (Key.ScanCode, 0);
}

using PopUpDeathTest = PopUpTest;

TEST_F (PopUpDeathTest, NoLinesOrOnlyEmptyOnesAreAnAssertion)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  Start (80, 25);
  EXPECT_EXIT (ConsolePopUp (0x17, nullptr, NULL), ::testing::ExitedWithCode (3), "NumberOfLines != 0");
  EXPECT_EXIT (ConsolePopUp (0x17, nullptr, u"", NULL), ::testing::ExitedWithCode (3), "MaxLength != 0");
}

}  // namespace
