// The line editor on hostfw's virtual screen, keys scripted: editing over wrapped rows, the
// length limit, history, F7, Esc and Tab completion.
#include "ShellConsoleTestSupport.h"

#include <string>

namespace {

using consoletest::SETUP;
using consoletest::ShellConsoleTest;

const std::string kUp     = "\x1b[A";
const std::string kDown   = "\x1b[B";
const std::string kRight  = "\x1b[C";
const std::string kLeft   = "\x1b[D";
const std::string kHome   = "\x1b[H";
const std::string kEnd    = "\x1b[F";
const std::string kInsert = "\x1b[2~";
const std::string kDelete = "\x1b[3~";
const std::string kF7     = "\x1b[18~";
const std::string kEsc    = "\x1b\x1b";   // two: the first is taken alone, the second too
const std::string kPrompt = "Shell> ";

std::string
Repeat (const std::string &Keys, size_t Count)
{
  std::string Out;
  for (size_t Index = 0; Index < Count; Index++) {
    Out += Keys;
  }
  return Out;
}

// As the screen gives a row: trailing blanks cut.
std::string
Trimmed (std::string Text)
{
  while (!Text.empty () && Text.back () == ' ') {
    Text.pop_back ();
  }
  return Text;
}

std::u16string
Wide (const std::string &Text)
{
  return std::u16string (Text.begin (), Text.end ());
}

// A line of Length characters, each different from its neighbours.
std::string
Pattern (size_t Length)
{
  std::string Out;
  for (size_t Index = 0; Index < Length; Index++) {
    Out += (char)('a' + Index % 26);
  }
  return Out;
}

using LineEditorTest = ShellConsoleTest;

TEST_F (LineEditorTest, InsertOverwriteAndDeletion)
{
  struct CASE {
    std::string Keys;
    std::string Line;
  };
  const CASE Cases[] = {
    { "abcdef" + Repeat (kLeft, 3) + "X", "abcXdef" },
    { "abcdef" + Repeat (kLeft, 3) + "X" + kInsert + "YZ", "abcXYZf" },   // Insert: overwrite from here on
    { kInsert + "abc" + kHome + "12345", "12345" },                      // overwrite past the end appends
    { "hello world" + kHome + kDelete, "ello world" },
    { "hello world\x7f\x7f", "hello wor" },
    { "hello" + kHome + kRight + kRight + "\x7f", "hllo" },
    { "hello" + kHome + kEnd + "!", "hello!" },
    { "ab" + kHome + "\x7f" + kDelete + kDelete + kDelete, "" },          // nothing before, then past the end
    { "a\x01\x02\x0b\x1f" "b", "ab" },                                    // control characters do nothing
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Line);
    Start ({ .Keys = Case.Keys + "\r" });
    Print (u"Shell> ");
    EFI_STATUS Status;
    EXPECT_EQ (ReadLine (&Status), Wide (Case.Line));
    EXPECT_EQ (Status, EFI_SUCCESS);
    EXPECT_EQ (mLastSize, Case.Line.size () * 2);
    EXPECT_EQ (Screen ()[0], Trimmed (kPrompt + Case.Line));
    EXPECT_EQ (gST->ConOut->Mode->CursorRow, 1);
    TearDown ();
  }
}

// 80 x 24 - 7 - 1 characters fit after the prompt; in insert mode the rest is dropped, and in
// overwrite mode characters still replace what is there.
TEST_F (LineEditorTest, LengthLimitOfAScreen)
{
  const std::string Line = Pattern (1912);
  Start ({ .Keys = Line + "xyz" + Repeat (kLeft, 2) + "Q" + kInsert + "R\r" });
  Print (u"Shell> ");
  std::u16string Read = ReadLine ();
  std::string    Expected = Line;
  Expected[1910]          = 'R';
  ASSERT_EQ (Read.size (), 1912u);
  EXPECT_EQ (Read, Wide (Expected));
  std::vector<std::string> Rows = Screen ();
  EXPECT_EQ (Rows[0], kPrompt + Expected.substr (0, 73));
  for (size_t Row = 1; Row <= 23; Row++) {
    EXPECT_EQ (Rows[Row], Expected.substr (73 + (Row - 1) * 80, 80)) << "row " << Row;
  }
  EXPECT_EQ (Rows[24], "");
}

// At the bottom row the screen scrolls as the line grows and the cursor follows it: a line that
// ends exactly at the last column puts the cursor on a fresh row, and editing after the scroll
// reaches the right cells.
TEST_F (LineEditorTest, WrappingAtTheBottomRow)
{
  struct CASE {
    size_t      Typed;
    std::string Edit;
    std::string Line;
  };
  const std::string Base = Pattern (200);
  const CASE Cases[] = {
    { 73, "", Base.substr (0, 73) },
    { 73, "#", Base.substr (0, 73) + "#" },
    { 100, Repeat (kLeft, 28) + "#", Base.substr (0, 72) + "#" + Base.substr (72, 28) },
    { 100, kHome + "#", "#" + Base.substr (0, 100) },
    { 153, kLeft + kRight + "#", Base.substr (0, 153) + "#" },
    { 153, "", Base.substr (0, 153) },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (testing::Message () << Case.Typed << " typed, then " << Case.Edit.size () << " key bytes");
    Start ({ .Keys = Base.substr (0, Case.Typed) + Case.Edit + "\r" });
    Print (std::u16string (24, u'\n').c_str ());
    Print (u"Shell> ");
    EXPECT_EQ (ReadLine (), Wide (Case.Line));
    Print (u"next");
    // The line's rows from its start, then the row after Enter.
    std::string Text    = kPrompt + Case.Line;
    size_t      Rows    = Text.size () / 80 + 1;
    std::vector<std::string> Screen = this->Screen ();
    for (size_t Index = 0; Index < Rows; Index++) {
      size_t Row = 24 - Rows + Index;
      EXPECT_EQ (Screen[Row], Text.substr (Index * 80, 80)) << "row " << Row;
    }
    EXPECT_EQ (Screen[24], "next");
    TearDown ();
  }
}

UINTN
HistoryCount ()
{
  LIST_ENTRY *Head  = &ShellInfoObject.HistoryList.Link;
  UINTN       Count = 0;
  for (LIST_ENTRY *Link = GetFirstNode (Head); !IsNull (Head, Link); Link = GetNextNode (Head, Link)) {
    Count++;
  }
  return Count;
}

// The 33rd line drops the oldest; a repeated line is an entry of its own.
TEST_F (LineEditorTest, HistoryKeepsThirtyTwoLines)
{
  std::string Keys;
  for (int Index = 1; Index <= 33; Index++) {
    Keys += "l" + std::to_string (Index % 2 == 0 ? 0 : Index) + "\r";
  }
  Start ({ .Rows = 50, .Keys = Keys + kDown + "\r" + Repeat (kUp, 40) + "\r" });
  for (int Index = 1; Index <= 33; Index++) {
    ReadLine ();
  }
  EXPECT_EQ (HistoryCount (), 32u);
  EXPECT_EQ (ReadLine (), u"l0");   // down from a fresh line: the oldest left (l1 was dropped)
  EXPECT_EQ (ReadLine (), u"l3");   // the oldest after the next drop
  EXPECT_EQ (HistoryCount (), 32u);
}

TEST_F (LineEditorTest, HistoryWalk)
{
  std::string Keys = "a\rb\rc\r";
  Keys += kUp + "\r";                        // newest: c
  Keys += kDown + "\r";                      // oldest: a
  Keys += Repeat (kUp, 10) + "\r";           // up stops at the oldest: a
  Keys += kDown + kDown + "\r";              // a, then b
  Keys += kUp + Repeat (kDown, 10) + "\r";   // down stops at the newest: b
  Keys += "\r";                              // empty: not kept
  Keys += kUp + "\r";                        // b
  Keys += kUp + "\x7fX\r" + kUp + kUp + "\r";   // editing a recalled line leaves its entry alone
  Start ({ .Keys = Keys });
  for (const char16_t *Expected : { u"a", u"b", u"c", u"c", u"a", u"a", u"b", u"b", u"", u"b", u"X", u"b" }) {
    EXPECT_EQ (ReadLine (), Expected);
  }
  EXPECT_EQ (HistoryCount (), 11u);
}

TEST_F (LineEditorTest, RecallingAShorterLineClearsTheLongerOne)
{
  Start ({ .Keys = "ls\rdir -b fs0:\\efi\r" + kUp + kUp + "\r" });
  ReadLine ();
  Print (u"\r\n");
  ReadLine ();
  Print (u"\r\n");
  Print (u"Shell> ");
  EXPECT_EQ (ReadLine (), u"ls");
  EXPECT_EQ (Screen ()[4], "Shell> ls");
}

TEST_F (LineEditorTest, F7ListsTheHistoryAndEndsWithAnEmptyLine)
{
  Start ({ .Keys = "ls\rdir x\rtyped" + kF7 });
  ReadLine ();
  ReadLine ();
  Print (u"Shell> ");
  EFI_STATUS Status;
  EXPECT_EQ (ReadLine (&Status), u"");
  EXPECT_EQ (Status, EFI_SUCCESS);
  EXPECT_EQ (mLastSize, 0u);
  std::vector<std::string> Rows = Screen ();
  EXPECT_EQ (Rows[2], "Shell> typed");
  EXPECT_EQ (Rows[3], " 1. ls");
  EXPECT_EQ (Rows[4], " 2. dir x");
}

TEST_F (LineEditorTest, F7PausesEveryScreenful)
{
  std::string Keys;
  for (int Index = 1; Index <= 12; Index++) {
    Keys += "l" + std::to_string (Index) + "\r";
  }
  Start ({ .Rows = 10, .Keys = Keys + kF7 + "x\r" });
  for (int Index = 1; Index <= 12; Index++) {
    ReadLine ();
  }
  EXPECT_EQ (ReadLine (), u"");
  std::vector<std::string> Rows = Screen ();
  // Nine entries, the pause (which waits for Enter, not x), the other three, a fresh row.
  EXPECT_EQ (Rows[4], " 9. l9");
  EXPECT_EQ (Rows[5], "Press ENTER to continue:x");
  EXPECT_EQ (Rows[6], "10. l10");
  EXPECT_EQ (Rows[8], "12. l12");
  EXPECT_EQ (Rows[9], "");
}

TEST_F (LineEditorTest, EscapeClearsTheLine)
{
  const std::string Long = Pattern (150);
  Start ({ .Keys = Long + kLeft + kLeft + kEsc.substr (0, 1) + "x" + "\r" });
  Print (u"Shell> ");
  EXPECT_EQ (ReadLine (), u"x");
  std::vector<std::string> Rows = Screen ();
  EXPECT_EQ (Rows[0], "Shell> x");
  EXPECT_EQ (Rows[1], "");
}

TEST_F (LineEditorTest, TabCompletesQuotesAndCycles)
{
  const std::vector<CONSOLE_TEST_FILE> Files = {
    { u"paper.txt", FALSE }, { u"Program Files", TRUE }, { u"pics", TRUE }, { u".", TRUE }, { u"..", TRUE },
    { u"readme", FALSE },
  };
  struct CASE {
    std::string    Keys;
    std::u16string Line;
    std::u16string Pattern;
  };
  const CASE Cases[] = {
    { "ls p\t", u"ls paper.txt", u"FS0:\\\\p*" },
    { "ls p\t\t", u"ls \"Program Files\"", u"FS0:\\\\p*" },
    { "ls p\t\t\t", u"ls pics", u"FS0:\\\\p*" },
    { "ls p\t\t\t\t", u"ls paper.txt", u"FS0:\\\\p*" },          // round again
    { "cd p\t", u"cd \"Program Files\"", u"FS0:\\\\p*" },        // directories only after cd
    { "  CD p\t\t", u"  CD pics", u"FS0:\\\\p*" },
    { "ls \\p\t", u"ls \\paper.txt", u"FS0:\\p*" },              // from the root of the mapping
    { "ls fs1:p\t", u"ls fs1:paper.txt", u"fs1:p*" },            // a mapping of its own: no directory
    { "ls p\tx", u"ls paper.txtx", u"FS0:\\\\p*" },              // another key ends the completion
    { "ls z\t", u"ls z", u"FS0:\\\\z*" },                        // nothing found
    { "ls .\t", u"ls .", u"FS0:\\\\.*" },                        // "." and ".." are no candidates
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Keys);
    Start ({ .Keys = Case.Keys + "\r", .Files = Files });
    Print (u"> ");
    EXPECT_EQ (ReadLine (), Case.Line);
    EXPECT_EQ (std::u16string (ConsoleTestShellLastPattern ()), Case.Pattern);
    std::string Shown (Case.Line.begin (), Case.Line.end ());
    EXPECT_EQ (Screen ()[0], "> " + Shown);
    TearDown ();
  }
}

TEST_F (LineEditorTest, SmallBuffersAndReadErrors)
{
  Start ({ .Keys = "abcdef\r" });
  CHAR16 Small[2] = {};
  UINTN  Size     = 3;
  EXPECT_EQ (ShellLineEditorRead (nullptr, &Size, Small), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 4u);
  // A 4-byte buffer holds one character and the NUL.
  EXPECT_EQ (ReadLine (nullptr, 4), u"a");
}

}  // namespace
