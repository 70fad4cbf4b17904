// Simple text output through the protocol: modes, the wrap and scroll rules, attributes, the
// cursor, characters, the text copies on pipes, the screen file and the terminal drawing.
#include <unistd.h>
#include "ConsoleTestSupport.h"

#include <fstream>
#include <sstream>

namespace hostfw {
namespace {

class ConOutTest : public ConsoleFixture {
protected:
  void Install (UINTN Columns, UINTN Rows, bool Terminal = false, const std::string &ScreenFile = "")
  {
    StartMachine ();
    CONSOLE_CONFIG Config;
    Config.OutputFd       = Output.Fd ();
    Config.ErrorFd        = Error.Fd ();
    Config.OutputTerminal = Terminal;
    Config.Columns        = Columns;
    Config.Rows           = Rows;
    Config.ScreenFile     = ScreenFile;
    InstallConsole (Config);
  }
  EFI_STATUS Print (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Protocol, const std::u16string &Text)
  {
    std::u16string Copy = Text;
    return Protocol->OutputString (Protocol, Copy.data ());
  }
  EFI_STATUS Print (const std::u16string &Text) { return Print (Out, Text); }
  std::vector<std::string> Rows () { return ConsoleScreenRows (); }

  // The fixture's teardown writes the screen file once more: it is removed after that.
  void TearDown () override
  {
    ConsoleFixture::TearDown ();
    if (!ScreenPath.empty ()) {
      std::remove (ScreenPath.c_str ());
    }
  }

  MemoryFile  Output;
  MemoryFile  Error;
  std::string ScreenPath;
};

TEST_F (ConOutTest, ModesOfAnEightyByTwentyFiveConsole)
{
  Install (80, 25);
  UINTN Columns = 0, Rows = 0;
  EXPECT_EQ (Out->Mode->MaxMode, 2);
  EXPECT_EQ (Out->Mode->Mode, 0);
  EXPECT_EQ (Out->QueryMode (Out, 0, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ (Columns, 80u);
  EXPECT_EQ (Rows, 25u);
  EXPECT_EQ (Out->QueryMode (Out, 1, &Columns, &Rows), EFI_UNSUPPORTED);   // 80x50 does not fit
  EXPECT_EQ (Out->QueryMode (Out, 2, &Columns, &Rows), EFI_UNSUPPORTED);
  EXPECT_EQ (Out->QueryMode (Out, 0, nullptr, &Rows), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Out->SetMode (Out, 1), EFI_UNSUPPORTED);
  EXPECT_EQ (Out->SetMode (Out, 7), EFI_UNSUPPORTED);
  EXPECT_EQ (Out->Mode->Mode, 0);
}

TEST_F (ConOutTest, ALargerConsoleOffersItsOwnSize)
{
  Install (132, 60);
  UINTN Columns = 0, Rows = 0;
  ASSERT_EQ (Out->Mode->MaxMode, 3);
  EXPECT_EQ (Out->Mode->Mode, 2);   // starts at the console's size
  EXPECT_EQ (Out->QueryMode (Out, 1, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ (Columns, 80u);
  EXPECT_EQ (Rows, 50u);
  EXPECT_EQ (Out->QueryMode (Out, 2, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ (Columns, 132u);
  EXPECT_EQ (Rows, 60u);

  Print (u"text");
  ASSERT_EQ (Out->SetMode (Out, 1), EFI_SUCCESS);
  EXPECT_EQ (Out->Mode->Mode, 1);
  EXPECT_EQ (Out->Mode->CursorColumn, 0);
  EXPECT_EQ (Out->Mode->CursorRow, 0);
  EXPECT_EQ (ConsoleScreenRows ().size (), 50u);
  EXPECT_EQ (ConsoleScreenRows ()[0], "");   // cleared
  EXPECT_EQ (Out->SetCursorPosition (Out, 80, 0), EFI_UNSUPPORTED);
  EXPECT_EQ (Out->SetCursorPosition (Out, 79, 49), EFI_SUCCESS);
}

TEST_F (ConOutTest, EightyByFiftyConsoleStartsInModeOne)
{
  Install (80, 50);
  EXPECT_EQ (Out->Mode->MaxMode, 2);
  EXPECT_EQ (Out->Mode->Mode, 1);
}

struct WRAP_CASE {
  const char               *Name;
  std::u16string            Text;
  std::vector<std::string>  Rows;   // the 10x4 screen afterwards
  INT32                     Column;
  INT32                     Row;
};

// A 10x4 console (its own mode 2) shows every rule on a few cells.
TEST_F (ConOutTest, WrapScrollAndControlCharacters)
{
  const WRAP_CASE Cases[] = {
    { "plain", u"abc", { "abc", "", "", "" }, 3, 0 },
    { "full row wraps", u"0123456789", { "0123456789", "", "", "" }, 0, 1 },
    { "wrapped text", u"0123456789X", { "0123456789", "X", "", "" }, 1, 1 },
    { "fills without scrolling", u"a\r\nb\r\nc\r\nd", { "a", "b", "c", "d" }, 1, 3 },
    { "line feed on the last row scrolls", u"a\r\nb\r\nc\r\nd\r\ne", { "b", "c", "d", "e" }, 1, 3 },
    { "bottom-right cell does not scroll", u"top\r\n\r\n\r\n0123456789", { "top", "", "", "0123456789" }, 9, 3 },
    { "the next character scrolls", u"top\r\n\r\n\r\n0123456789X", { "", "", "0123456789", "X" }, 1, 3 },
    { "CR LF after it scrolls once", u"top\r\n\r\n\r\n0123456789\r\n", { "", "", "0123456789", "" }, 0, 3 },
    { "CR after it returns on the row", u"top\r\n\r\n\r\n0123456789\rX", { "top", "", "", "X123456789" }, 1, 3 },
    { "BS after it steps onto the cell", u"top\r\n\r\n\r\n0123456789\bY", { "top", "", "", "012345678Y" }, 9, 3 },
    { "line feed keeps the column", u"ab\ncd", { "ab", "  cd", "", "" }, 4, 1 },
    { "carriage return", u"abc\rX", { "Xbc", "", "", "" }, 1, 0 },
    { "backspace", u"abc\b\bX", { "aXc", "", "", "" }, 2, 0 },
    { "backspace at column 0", u"\bX", { "X", "", "", "" }, 1, 0 },
    { "backspace does not go up", u"0123456789\b", { "0123456789", "", "", "" }, 0, 1 },
    { "long text scrolls many times", std::u16string (45, u'x'), { "xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx", "xxxxx" }, 5, 3 },
  };
  for (const WRAP_CASE &Case : Cases) {
    Install (10, 4);
    ASSERT_EQ (Out->Mode->Mode, 2);
    EXPECT_EQ (Print (Case.Text), EFI_SUCCESS) << Case.Name;
    EXPECT_EQ (Rows (), Case.Rows) << Case.Name;
    EXPECT_EQ (Out->Mode->CursorColumn, Case.Column) << Case.Name;
    EXPECT_EQ (Out->Mode->CursorRow, Case.Row) << Case.Name;
    ConsoleFinish ();
    CoreTeardown ();
  }
}

TEST_F (ConOutTest, AttributesOfCellsAndClearedRows)
{
  Install (10, 4);
  const ConsoleScreen &Screen = ConsoleOutputScreen ();
  EXPECT_EQ (Out->Mode->Attribute, EFI_TEXT_ATTR (EFI_LIGHTGRAY, EFI_BLACK));
  for (UINTN Attribute : { 0x00u, 0x1Fu, 0x7Fu, 0x80u, 0xFFu }) {
    EXPECT_EQ (Out->SetAttribute (Out, Attribute), EFI_SUCCESS) << Attribute;
    EXPECT_EQ ((UINTN)Out->Mode->Attribute, Attribute);
  }
  EXPECT_EQ (Out->SetAttribute (Out, 0x100), EFI_UNSUPPORTED);
  EXPECT_EQ (Out->Mode->Attribute, 0xFF);

  Out->SetAttribute (Out, EFI_TEXT_ATTR (EFI_YELLOW, EFI_BLUE));
  ASSERT_EQ (Out->ClearScreen (Out), EFI_SUCCESS);
  EXPECT_EQ (Screen.At (9, 3).Attribute, EFI_TEXT_ATTR (EFI_YELLOW, EFI_BLUE));
  Out->SetAttribute (Out, EFI_TEXT_ATTR (EFI_WHITE, EFI_RED));
  Out->SetCursorPosition (Out, 0, 3);
  Print (u"a\r\n");   // one scroll brings in a row of the current attribute
  EXPECT_EQ (Screen.At (0, 2).Char, u'a');
  EXPECT_EQ (Screen.At (0, 2).Attribute, EFI_TEXT_ATTR (EFI_WHITE, EFI_RED));
  EXPECT_EQ (Screen.At (5, 2).Attribute, EFI_TEXT_ATTR (EFI_YELLOW, EFI_BLUE));
  EXPECT_EQ (Screen.At (5, 3).Attribute, EFI_TEXT_ATTR (EFI_WHITE, EFI_RED));
  EXPECT_EQ (Out->Mode->CursorColumn, 0);
  EXPECT_EQ (Out->Mode->CursorRow, 3);
}

TEST_F (ConOutTest, CursorPositionAndVisibility)
{
  Install (10, 4);
  EXPECT_EQ (Out->SetCursorPosition (Out, 10, 0), EFI_UNSUPPORTED);
  EXPECT_EQ (Out->SetCursorPosition (Out, 0, 4), EFI_UNSUPPORTED);
  ASSERT_EQ (Out->SetCursorPosition (Out, 4, 2), EFI_SUCCESS);
  EXPECT_EQ (Out->Mode->CursorColumn, 4);
  EXPECT_EQ (Out->Mode->CursorRow, 2);
  Print (u"Z");
  EXPECT_EQ (Rows ()[2], "    Z");
  EXPECT_TRUE (Out->Mode->CursorVisible);
  EXPECT_EQ (Out->EnableCursor (Out, FALSE), EFI_SUCCESS);
  EXPECT_FALSE (Out->Mode->CursorVisible);
  EXPECT_EQ (Out->EnableCursor (Out, TRUE), EFI_SUCCESS);
  EXPECT_TRUE (Out->Mode->CursorVisible);
}

TEST_F (ConOutTest, ResetRestoresTheDefaults)
{
  Install (100, 30);
  Out->SetMode (Out, 0);
  Out->SetAttribute (Out, 0x4E);
  Out->EnableCursor (Out, FALSE);
  Print (u"junk");
  ASSERT_EQ (Out->Reset (Out, FALSE), EFI_SUCCESS);
  EXPECT_EQ (Out->Mode->Mode, 2);
  EXPECT_EQ (Out->Mode->Attribute, 0x07);
  EXPECT_TRUE (Out->Mode->CursorVisible);
  EXPECT_EQ (Out->Mode->CursorColumn, 0);
  EXPECT_EQ (Rows ()[0], "");
}

TEST_F (ConOutTest, DrawingCharactersAndTestString)
{
  Install (20, 3);
  std::u16string Box = { BOXDRAW_DOWN_RIGHT, BOXDRAW_HORIZONTAL, BOXDRAW_DOUBLE_DOWN_LEFT, BLOCKELEMENT_FULL_BLOCK,
                         BLOCKELEMENT_LIGHT_SHADE, GEOMETRICSHAPE_UP_TRIANGLE, GEOMETRICSHAPE_LEFT_TRIANGLE,
                         ARROW_LEFT, ARROW_DOWN, BOXDRAW_DOUBLE_VERTICAL_HORIZONTAL, u'\u00e9' };
  std::u16string Copy = Box;
  EXPECT_EQ (Out->TestString (Out, Copy.data ()), EFI_SUCCESS);
  EXPECT_EQ (Print (Box), EFI_SUCCESS);
  EXPECT_EQ (Rows ()[0], "\u250c\u2500\u2557\u2588\u2591\u25b2\u25c4\u2190\u2193\u256c\u00e9");

  struct {
    std::u16string Text;
    EFI_STATUS     Status;
  } Tests[] = {
    { u"plain\r\n\b", EFI_SUCCESS },
    { u"tab\t", EFI_UNSUPPORTED },
    { u"wide \u4e2d", EFI_UNSUPPORTED },
    { u"combining e\u0301", EFI_UNSUPPORTED },
    { std::u16string (1, (char16_t)0xD800), EFI_UNSUPPORTED },
    { u"private \uE000", EFI_UNSUPPORTED },
    { u"bell \a", EFI_UNSUPPORTED },
  };
  for (auto &Test : Tests) {
    EXPECT_EQ (Out->TestString (Out, Test.Text.data ()), Test.Status) << (&Test - Tests);
  }
  // What cannot be shown is left out, with a warning.
  Out->SetCursorPosition (Out, 0, 1);
  EXPECT_EQ (Print (u"a\u4e2db\tc"), EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ (Rows ()[1], "abc");
}

// The wide attribute bit is a glyph width: each character takes two cells; it changes no colour.
TEST_F (ConOutTest, WideAttributeDrawsTwoCellsPerCharacter)
{
  Install (12, 4, true);
  Output.TakeNew ();
  const ConsoleScreen &Screen = ConsoleOutputScreen ();
  Out->SetAttribute (Out, EFI_TEXT_ATTR (EFI_BLACK, EFI_LIGHTGRAY) | kWideAttribute);
  EXPECT_EQ (Print (u"\u4e2dA"), EFI_SUCCESS);   // East Asian wide characters are drawn when wide
  EXPECT_EQ (Screen.At (0, 0).Char, u'\u4e2d');
  EXPECT_EQ (Screen.At (1, 0).Char, kWideContinuation);
  EXPECT_EQ (Screen.At (2, 0).Char, u'A');
  EXPECT_EQ (Screen.At (2, 0).Attribute, 0xF0);
  EXPECT_EQ (Out->Mode->CursorColumn, 4);
  std::string Drawn = Output.TakeNew ();
  // Colours as without the bit; the wide glyph alone (the terminal gives it two columns), the
  // narrow one followed by a blank.
  EXPECT_NE (Drawn.find ("\x1b[0;30;47m\u4e2dA "), std::string::npos) << Drawn;
  EXPECT_EQ (Rows ()[0], "\u4e2dA");

  Out->SetAttribute (Out, EFI_TEXT_ATTR (EFI_BLACK, EFI_LIGHTGRAY));
  Print (u"b");
  EXPECT_EQ (Out->Mode->CursorColumn, 5);
  EXPECT_EQ (Rows ()[0], "\u4e2dA b");
  // A narrow character over either half of a wide pair blanks the other half.
  Out->SetCursorPosition (Out, 1, 0);
  Print (u"x");
  EXPECT_EQ (Screen.At (0, 0).Char, u' ');
  EXPECT_EQ (Rows ()[0], " xA b");
  Out->SetCursorPosition (Out, 2, 0);
  Print (u"y");
  EXPECT_EQ (Screen.At (3, 0).Char, u' ');
  EXPECT_EQ (Rows ()[0], " xy b");

  // In the last column there is room for one cell; the next row takes the rest.
  Out->SetAttribute (Out, EFI_TEXT_ATTR (EFI_WHITE, EFI_BLUE) | kWideAttribute);
  Out->SetCursorPosition (Out, 11, 1);
  Print (u"ZW");
  EXPECT_EQ (Screen.At (11, 1).Char, u'Z');
  EXPECT_EQ (Screen.At (0, 2).Char, u'W');
  EXPECT_EQ (Screen.At (1, 2).Char, kWideContinuation);
  // Without the bit a wide character is still left out.
  Out->SetAttribute (Out, EFI_TEXT_ATTR (EFI_WHITE, EFI_BLUE));
  EXPECT_EQ (Print (u"\u4e2d"), EFI_WARN_UNKNOWN_GLYPH);
}

// The bottom-right cell is written without a scroll; the next character scrolls, a cursor move
// does not (the display engine draws its footer box there, the line editor wraps there).
TEST_F (ConOutTest, BottomRightCellScrollsOnlyWhenMoreTextFollows)
{
  Install (6, 3);
  Out->SetCursorPosition (Out, 5, 2);
  Print (u"Z");
  EXPECT_EQ (Rows ()[2], "     Z");
  Out->SetCursorPosition (Out, 0, 0);
  Print (u"top");
  EXPECT_EQ (Rows ()[0], "top");
  EXPECT_EQ (Rows ()[2], "     Z");
  Out->SetCursorPosition (Out, 5, 2);
  Print (u"Z!");
  EXPECT_EQ (Rows ()[1], "     Z");
  EXPECT_EQ (Rows ()[2], "!");
}

TEST_F (ConOutTest, BadArgumentsAreRefused)
{
  Install (80, 25);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Stranger = *Out;
  CHAR16 Text[] = u"x";
  EXPECT_EQ (Out->OutputString (Out, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Out->TestString (Out, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Out->OutputString (&Stranger, Text), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Out->SetMode (nullptr, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Out->ClearScreen (&Stranger), EFI_INVALID_PARAMETER);
}

// Without a terminal, console out writes text lines to its descriptor and standard error to its.
TEST_F (ConOutTest, TextLinesOnPipes)
{
  Install (10, 4);
  Print (u"hello\r\n");
  EXPECT_EQ (Output.TakeNew (), "hello\n");
  Print (u"50%\r75%\r100%\r\n");   // overwrites within a line
  EXPECT_EQ (Output.TakeNew (), "100%\n");
  Print (u"abc\b \b\r\n");   // an editor's erase
  EXPECT_EQ (Output.TakeNew (), "ab\n");
  Print (u"0123456789wrapped");
  EXPECT_EQ (Output.TakeNew (), "0123456789\n");
  Print (u"\r\n\r\n");
  EXPECT_EQ (Output.TakeNew (), "wrapped\n\n");
  Print (u"\u2500\u2502 box\r\n");
  EXPECT_EQ (Output.TakeNew (), "\u2500\u2502 box\n");
  Print (Err, u"oops\r\n");
  EXPECT_EQ (Error.TakeNew (), "oops\n");
  EXPECT_EQ (Output.TakeNew (), "");
  Print (u"prompt> ");   // an unfinished line comes at the end
  EXPECT_EQ (Output.TakeNew (), "");
  ConsoleFinish ();
  EXPECT_EQ (Output.TakeNew (), "prompt>\n");
  EXPECT_EQ (Output.Text ().find ('\x1b'), std::string::npos);
}

TEST_F (ConOutTest, CursorMovesEndTextLines)
{
  Install (20, 5);
  Print (u"title");
  Out->SetCursorPosition (Out, 2, 3);
  Print (u"item");
  Out->SetCursorPosition (Out, 10, 3);   // same row: the same line
  Print (u"x");
  Out->ClearScreen (Out);
  EXPECT_EQ (Output.TakeNew (), "title\n  item    x\n");
}

TEST_F (ConOutTest, ScreenFileHasOneLinePerRow)
{
  ScreenPath       = ::testing::TempDir () + "/console-screen-" + std::to_string (getpid ()) + ".txt";
  std::string Path = ScreenPath;
  Install (12, 3, false, Path);
  Print (u"first   \r\n\u2554\u2550\u2557");
  Out->SetCursorPosition (Out, 11, 2);
  Print (u"!");
  ConsoleFinish ();
  std::ifstream     File (Path, std::ios::binary);
  std::stringstream Text;
  Text << File.rdbuf ();
  EXPECT_EQ (Text.str (), "first\n\u2554\u2550\u2557\n           !\n");
}

// On a terminal only changed cells are sent, as UTF-8 with colours, and no text lines.
TEST_F (ConOutTest, TerminalDrawingSendsChanges)
{
  Install (10, 4, true);
  std::string First = Output.TakeNew ();
  EXPECT_NE (First.find ("\x1b[2J"), std::string::npos);   // cleared once at the start

  Out->SetAttribute (Out, EFI_TEXT_ATTR (EFI_LIGHTRED, EFI_BLUE));
  Print (u"A\u2502");
  std::string Drawn = Output.TakeNew ();
  EXPECT_NE (Drawn.find ("\x1b[0;91;44mA\u2502"), std::string::npos);   // red is ANSI 1, blue 4
  EXPECT_EQ (Drawn.find ("\x1b[2J"), std::string::npos);

  Print (u"B");
  Drawn = Output.TakeNew ();
  EXPECT_NE (Drawn.find ('B'), std::string::npos);
  EXPECT_EQ (Drawn.find ('A'), std::string::npos);   // unchanged cells are not sent again

  Print (u"");
  EXPECT_EQ (Output.TakeNew (), "");   // nothing changed, nothing sent

  Print (u"\r\n\r\n\r\n\r\nC");   // one scroll: the terminal scrolls, only new cells are drawn
  Drawn = Output.TakeNew ();
  EXPECT_NE (Drawn.find ("\x1b[1;4r\x1b[1S\x1b[r"), std::string::npos);
  EXPECT_EQ (Drawn.find ('A'), std::string::npos);
  EXPECT_NE (Drawn.find ('C'), std::string::npos);

  Out->EnableCursor (Out, FALSE);
  EXPECT_NE (Output.TakeNew ().find ("\x1b[?25l"), std::string::npos);
  EXPECT_EQ (Error.Text (), "");

  ConsoleFinish ();   // the terminal is given back: colours reset, cursor shown, below the console
  EXPECT_EQ (Output.TakeNew (), "\x1b[0m\x1b[r\x1b[?25h\x1b[4;1H\n");
}

TEST_F (ConOutTest, TerminalSmallerThanTheModeIsClipped)
{
  StartMachine ();
  CONSOLE_CONFIG Config;
  Config.OutputFd        = Output.Fd ();
  Config.OutputTerminal  = true;
  Config.Columns         = 80;
  Config.Rows            = 25;
  Config.TerminalColumns = 5;
  Config.TerminalRows    = 2;
  InstallConsole (Config);
  Output.TakeNew ();
  Out->SetCursorPosition (Out, 0, 1);
  Print (u"abcdefgh");
  std::string Drawn = Output.TakeNew ();
  EXPECT_NE (Drawn.find ("abcde"), std::string::npos);
  EXPECT_EQ (Drawn.find ('f'), std::string::npos);
  EXPECT_EQ (Rows ()[1], "abcdefgh");
}

}  // namespace
}  // namespace hostfw
