// The console logger in front of hostfw's console: its history, scrolling back, the page break,
// the Ctrl+S hold, the key notification and "-noconsoleout".
#include "ShellConsoleTestSupport.h"

#include <support/base/UefiBootServicesTableLib.h>

#include <string>

namespace {

using consoletest::SETUP;
using consoletest::ShellConsoleTest;

using ConsoleLoggerTest = ShellConsoleTest;

std::u16string
Numbered (int Number)
{
  std::string Text = "line " + std::to_string (Number) + "\r\n";
  return std::u16string (Text.begin (), Text.end ());
}

TEST_F (ConsoleLoggerTest, HistoryOfThreeScreens)
{
  Start ({});
  CONSOLE_INFO *Info = Logger ();
  EXPECT_EQ (gST->ConOut, &Info->LoggerConOut);
  EXPECT_EQ (Info->LoggerConOut.Mode, Info->OldConOut->Mode);
  EXPECT_EQ (Info->ColsPerScreen, 80u);
  EXPECT_EQ (Info->RowsPerScreen, 25u);
  EXPECT_EQ (Info->BufferSize, 12300u);
  EXPECT_EQ (Info->AttribSize, 24000u);

  // A line longer than the screen is two history rows; a row that is exactly full is one.
  Print (u"ab");
  gST->ConOut->SetAttribute (gST->ConOut, EFI_TEXT_ATTR (EFI_YELLOW, EFI_BLUE));
  Print (u"cd\r\n");
  Print (std::u16string (100, u'x').c_str ());
  Print (u"\r\n");
  Print (std::u16string (80, u'y').c_str ());
  Print (u"\r\nz");
  auto Row = [Info] (UINTN Index) { return std::u16string (Info->HistoryText + Index * 82, 80); };
  EXPECT_EQ (Row (0).substr (0, 4), u"abcd");
  EXPECT_EQ (Info->HistoryAttributes[1], EFI_LIGHTGRAY);
  EXPECT_EQ (Info->HistoryAttributes[2], EFI_TEXT_ATTR (EFI_YELLOW, EFI_BLUE));
  EXPECT_EQ (Row (1), std::u16string (80, u'x'));
  EXPECT_EQ (Row (2).substr (0, 21), std::u16string (20, u'x') + u'\0');
  EXPECT_EQ (Row (3), std::u16string (80, u'y'));
  EXPECT_EQ (Row (4)[0], u'z');
  EXPECT_EQ (Info->HistoryMode.CursorRow, 4);
  EXPECT_EQ (Info->HistoryMode.CursorColumn, 1);
  EXPECT_EQ (Info->HistoryText[81], 0);   // the two extra characters of a row stay 0
}

// Page Up moves the window half a screen back, never before row 0; Page Down never beyond the
// live window; any other key (here: the stop) shows the live screen again.
TEST_F (ConsoleLoggerTest, ScrollingBack)
{
  Start ({});
  for (int Number = 1; Number <= 60; Number++) {
    Print (Numbered (Number).c_str ());
  }
  CONSOLE_INFO *Info = Logger ();
  ASSERT_EQ (Info->OriginalStartRow, 36u);
  struct STEP {
    BOOLEAN     Forward;
    UINTN       StartRow;
    std::string TopRow;
  };
  const STEP Steps[] = {
    { FALSE, 24, "line 25" }, { FALSE, 12, "line 13" }, { FALSE, 0, "line 1" }, { FALSE, 0, "line 1" },
    { TRUE, 12, "line 13" },  { TRUE, 24, "line 25" },  { TRUE, 36, "line 37" }, { TRUE, 36, "line 37" },
  };
  for (const STEP &Step : Steps) {
    ConsoleLoggerScroll (Step.Forward, Info);
    EXPECT_EQ (Info->CurrentStartRow, Step.StartRow);
    EXPECT_EQ (Screen ()[0], Step.TopRow);
  }
  ConsoleLoggerScroll (FALSE, Info);
  std::vector<std::string> Scrolled = Screen ();
  EXPECT_EQ (Scrolled[24], "line 49");
  ConsoleLoggerStopScroll (Info);
  std::vector<std::string> Live = Screen ();
  EXPECT_EQ (Live[0], "line 37");
  EXPECT_EQ (Live[23], "line 60");
  EXPECT_EQ (gST->ConOut->Mode->CursorRow, 24);
}

// The line editor's Page Up and Page Down: the screen shows older output until another key.
TEST_F (ConsoleLoggerTest, PageKeysInTheLineEditor)
{
  Start ({ .Keys = "\x1b[5~\x1b[5~\x1b[6~x\r" });
  for (int Number = 1; Number <= 40; Number++) {
    Print (Numbered (Number).c_str ());
  }
  Print (u"Shell> ");
  std::vector<CHAR16> Buffer (100);
  UINTN               Size = 200;
  EXPECT_EQ (ShellLineEditorRead (nullptr, &Size, Buffer.data ()), EFI_SUCCESS);
  EXPECT_EQ (std::u16string (Buffer.data ()), u"x");
  std::vector<std::string> Rows = Screen ();
  EXPECT_EQ (Rows[0], "line 18");   // the live screen, moved up by the Enter
  EXPECT_EQ (Rows[23], "Shell> x");
  EXPECT_EQ (Logger ()->CurrentStartRow, Logger ()->OriginalStartRow);
}

struct PAGED_RUN {
  int                      Written = 0;   // OutputString calls that succeeded
  EFI_STATUS               Failure = EFI_SUCCESS;
  std::vector<std::string> Screen;
};

// Each line one OutputString, as a command prints, with page break on.
PAGED_RUN
PrintPaged (int Lines, size_t Length)
{
  ShellInfoObject.PageBreakEnabled = TRUE;
  PAGED_RUN Run;
  for (int Number = 1; Number <= Lines; Number++) {
    std::string    Text = std::to_string (Number);
    std::u16string Line (Text.begin (), Text.end ());
    Line.resize (std::max (Length, Line.size ()), u'.');
    Line += u"\r\n";
    EFI_STATUS Status = gST->ConOut->OutputString (gST->ConOut, (CHAR16 *)Line.c_str ());
    if (EFI_ERROR (Status)) {
      Run.Failure = Status;
      continue;
    }
    Run.Written++;
  }
  ShellInfoObject.PageBreakEnabled = FALSE;
  Run.Screen = hostfw::ConsoleScreenRows ();
  return Run;
}

TEST_F (ConsoleLoggerTest, PageBreakContinues)
{
  Start ({ .Keys = "\r" });
  PAGED_RUN Run = PrintPaged (30, 0);
  EXPECT_EQ (Run.Written, 30);
  // 24 lines, the prompt, the other 6 and the cursor's row: the first 7 rows scrolled away.
  EXPECT_EQ (Run.Screen[0], "8");
  EXPECT_EQ (Run.Screen[16], "24");
  EXPECT_EQ (Run.Screen[17], "Press ENTER to continue or 'Q' break:");
  EXPECT_EQ (Run.Screen[18], "25");
  EXPECT_EQ (Run.Screen[23], "30");
  EXPECT_EQ (Logger ()->RowCounter, 6u);
}

// Q: the rest of the command is silent and ExecutionBreak is signalled. The rows a line takes
// count from its width: a wrap is counted when a character goes past the last column.
TEST_F (ConsoleLoggerTest, PageBreakQuitsAfterAScreenOfRows)
{
  struct CASE {
    size_t Length;
    int    LinesShown;
  };
  const CASE Cases[] = { { 1, 24 }, { 79, 24 }, { 80, 24 }, { 81, 12 }, { 160, 12 }, { 161, 8 } };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Length);
    Start ({ .Keys = "q" });
    PAGED_RUN Run = PrintPaged (40, Case.Length);
    // The line that filled the screen is written, then the prompt stops the rest.
    EXPECT_EQ (Run.Written, Case.LinesShown - 1);
    EXPECT_EQ (Run.Failure, EFI_DEVICE_ERROR);
    EXPECT_FALSE (Logger ()->Enabled);
    gBS->Stall (1);
    EXPECT_TRUE (ConsoleTestShellTakeBreak ());
    TearDown ();
  }
}

// The walk counts in the logger's own record: the console's cursor stays the console's.
TEST_F (ConsoleLoggerTest, PageBreakLeavesTheConsoleCursorAlone)
{
  Start ({});
  ShellInfoObject.PageBreakEnabled = TRUE;
  Print (u"one\r\ntwo\r\nthree");
  EXPECT_EQ (gST->ConOut->Mode->CursorRow, 2);
  EXPECT_EQ (gST->ConOut->Mode->CursorColumn, 5);
  EXPECT_EQ (Logger ()->HistoryMode.CursorRow, 2);
  EXPECT_EQ (Logger ()->HistoryMode.CursorColumn, 5);
  EXPECT_EQ (Logger ()->RowCounter, 2u);
}

TEST_F (ConsoleLoggerTest, KeyNotification)
{
  struct CASE {
    CHAR16  Char;
    UINT32  ShiftState;
    BOOLEAN Halts;
    BOOLEAN Breaks;
  };
  const CASE Cases[] = {
    { u's', 0x80000008, TRUE, FALSE },  { u's', 0x80000004, TRUE, FALSE },  { 0x13, 0, TRUE, FALSE },
    { 0x13, 0x80000008, TRUE, FALSE },  { u's', 0, FALSE, FALSE },          { u's', 0x8000000C, FALSE, FALSE },
    { u'S', 0x80000008, FALSE, FALSE }, { u'c', 0x80000008, FALSE, TRUE },  { u'c', 0x80000004, FALSE, TRUE },
    { 3, 0, FALSE, TRUE },              { u'c', 0x80000000, FALSE, FALSE }, { u'x', 0x80000008, FALSE, FALSE },
  };
  Start ({});
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (testing::Message () << std::hex << (int)Case.Char << " " << Case.ShiftState);
    EFI_KEY_DATA Key           = {};
    Key.Key.UnicodeChar        = Case.Char;
    Key.KeyState.KeyShiftState = Case.ShiftState;
    ShellInfoObject.OutputHalted = FALSE;
    EXPECT_EQ (ShellKeyNotify (&Key), EFI_SUCCESS);
    gBS->Stall (1);
    EXPECT_EQ (ShellInfoObject.OutputHalted, Case.Halts);
    EXPECT_EQ (ConsoleTestShellTakeBreak (), Case.Breaks);
  }
  ShellInfoObject.OutputHalted = FALSE;
}

// Puts the cursor on the last row of an 80x25 screen: the next line feed scrolls.
void
ToLastRow ()
{
  gST->ConOut->SetCursorPosition (gST->ConOut, 0, 24);
}

// Ctrl+S typed holds the next output that scrolls; a further Ctrl+S keeps holding; the next
// other key resumes, and the keys of the hold are not left for the reader.
TEST_F (ConsoleLoggerTest, ControlSHoldsOutput)
{
  Start ({ .Keys = "\x13\x13xy" });
  ASSERT_EQ (ShellRegisterKeyNotifications (TRUE, TRUE), EFI_SUCCESS);
  ToLastRow ();
  Print (u"before ");
  gBS->Stall (1);   // the first key arrives and its notification runs
  EXPECT_TRUE (ShellInfoObject.OutputHalted);
  Print (u"after\r\n");
  EXPECT_FALSE (ShellInfoObject.OutputHalted);
  EXPECT_EQ (Screen ()[23], "before after");
  EFI_INPUT_KEY Key = {};
  UINTN         Index;
  gBS->WaitForEvent (1, &gST->ConIn->WaitForKey, &Index);
  EXPECT_EQ (gST->ConIn->ReadKeyStroke (gST->ConIn, &Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, u'y');
  ShellUnregisterKeyNotifications ();
}

// A full-screen application draws without scrolling and reads its own Ctrl+S (the editors' Save
// key): nothing is held, and once the Ctrl+S is read the hold is given up, even for output that
// scrolls later.
TEST_F (ConsoleLoggerTest, ControlSReachesAnApplicationThatReadsIt)
{
  Start ({ .Keys = "\x13" });
  ASSERT_EQ (ShellRegisterKeyNotifications (TRUE, TRUE), EFI_SUCCESS);
  gBS->Stall (1);
  ASSERT_TRUE (ShellInfoObject.OutputHalted);
  gST->ConOut->SetCursorPosition (gST->ConOut, 10, 24);
  Print (u"status bar");   // stops short of the last cell
  EFI_KEY_DATA Key = {};
  ASSERT_EQ (gST->ConIn->ReadKeyStroke (gST->ConIn, &Key.Key), EFI_SUCCESS);
  EXPECT_EQ (Key.Key.UnicodeChar, 0x13);
  ToLastRow ();
  Print (u"scrolls\r\n");   // no key waits: this Ctrl+S was the application's
  EXPECT_FALSE (ShellInfoObject.OutputHalted);
  EXPECT_EQ (Screen ()[23], "scrolls   status bar");
  ShellUnregisterKeyNotifications ();
}

// A terminal that gives Ctrl+S as the control code without a Control state holds too.
struct FAKE_INPUT {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL Protocol;
  std::vector<EFI_KEY_DATA>         Keys;
  size_t                            Next = 0;
};
FAKE_INPUT *mFakeInput;

EFI_STATUS EFIAPI
FakeReadKey (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *Key)
{
  if (mFakeInput->Next == mFakeInput->Keys.size ()) {
    return EFI_NOT_READY;
  }
  *Key = mFakeInput->Keys[mFakeInput->Next++];
  return EFI_SUCCESS;
}

VOID EFIAPI
AlwaysReady (EFI_EVENT Event, VOID *Context)
{
  gBS->SignalEvent (Event);
}

// A console input of fixed keys, put in as the system table's for the test's life.
class FakeConsoleInput {
public:
  explicit FakeConsoleInput (std::vector<EFI_KEY_DATA> Keys)
  {
    mInput.Keys                    = std::move (Keys);
    mInput.Protocol.ReadKeyStrokeEx = FakeReadKey;
    mFakeInput                     = &mInput;
    EXPECT_EQ (gBS->CreateEvent (EVT_NOTIFY_WAIT, TPL_NOTIFY, AlwaysReady, nullptr, &mInput.Protocol.WaitForKeyEx),
               EFI_SUCCESS);
    EXPECT_EQ (gBS->InstallProtocolInterface (&mHandle, &gEfiSimpleTextInputExProtocolGuid, EFI_NATIVE_INTERFACE,
                                              &mInput.Protocol),
               EFI_SUCCESS);
    mSaved               = gST->ConsoleInHandle;
    gST->ConsoleInHandle = mHandle;
  }
  ~FakeConsoleInput ()
  {
    gST->ConsoleInHandle = mSaved;
    gBS->UninstallProtocolInterface (mHandle, &gEfiSimpleTextInputExProtocolGuid, &mInput.Protocol);
    gBS->CloseEvent (mInput.Protocol.WaitForKeyEx);
    mFakeInput = nullptr;
  }
  size_t Read () const { return mInput.Next; }

private:
  FAKE_INPUT mInput;
  EFI_HANDLE mHandle = nullptr;
  EFI_HANDLE mSaved  = nullptr;
};

EFI_KEY_DATA
KeyOf (CHAR16 Char, UINT32 ShiftState)
{
  EFI_KEY_DATA Key           = {};
  Key.Key.UnicodeChar        = Char;
  Key.KeyState.KeyShiftState = ShiftState;
  return Key;
}

TEST_F (ConsoleLoggerTest, ControlCodeHoldsOutput)
{
  Start ({});
  FakeConsoleInput Input ({ KeyOf (0x13, 0), KeyOf (0x13, 0x80000000), KeyOf (u'q', 0) });
  ToLastRow ();
  ShellInfoObject.OutputHalted = TRUE;
  Print (u"held\r\n");
  EXPECT_EQ (Input.Read (), 3u);
  EXPECT_FALSE (ShellInfoObject.OutputHalted);
  EXPECT_EQ (Screen ()[23], "held");
}

// Only output that scrolls the screen is held: a line feed on the last row, or a character in
// the screen's last cell.
TEST_F (ConsoleLoggerTest, HoldOnlyWhereTheOutputScrolls)
{
  struct CASE {
    INT32          Column;
    INT32          Row;
    const char16_t *Text;
    bool            Held;
  };
  const CASE Cases[] = {
    { 0, 24, u"line\r\n", true },    { 0, 23, u"line\r\n", false },   { 0, 23, u"a\r\nb\r\n", true },
    { 0, 24, u"no line end", false }, { 79, 24, u"x", true },           { 78, 24, u"x", false },
    { 70, 23, u"0123456789", false }, { 70, 24, u"0123456789", true },  { 5, 24, u"\r\b\b", false },
  };
  Start ({});
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (testing::Message () << Case.Column << "," << Case.Row);
    FakeConsoleInput Input ({ KeyOf (u'q', 0) });
    gST->ConOut->SetCursorPosition (gST->ConOut, Case.Column, Case.Row);
    ShellInfoObject.OutputHalted = TRUE;
    Print (Case.Text);
    EXPECT_EQ (Input.Read (), Case.Held ? 1u : 0u);
    EXPECT_EQ (ShellInfoObject.OutputHalted, Case.Held ? FALSE : TRUE);
  }
  ShellInfoObject.OutputHalted = FALSE;
}

// A mode change or a reset throws the history away and sizes it for the new mode.
TEST_F (ConsoleLoggerTest, SetModeAndResetStartAFreshHistory)
{
  Start ({ .Columns = 100, .Rows = 31 });
  CONSOLE_INFO *Info = Logger ();
  EXPECT_EQ (Info->ColsPerScreen, 100u);
  for (int Number = 1; Number <= 40; Number++) {
    Print (Numbered (Number).c_str ());
  }
  EXPECT_EQ (Info->OriginalStartRow, 10u);
  EXPECT_EQ (gST->ConOut->SetMode (gST->ConOut, 0), EFI_SUCCESS);
  EXPECT_EQ (Info->ColsPerScreen, 80u);
  EXPECT_EQ (Info->RowsPerScreen, 25u);
  EXPECT_EQ (Info->BufferSize, 12300u);
  EXPECT_EQ (Info->OriginalStartRow, 0u);
  EXPECT_EQ (Info->HistoryText[0], u' ');   // cleared, with the screen
  EXPECT_EQ (Screen ().size (), 25u);
  EXPECT_EQ (gST->ConOut->SetMode (gST->ConOut, 7), EFI_UNSUPPORTED);
  EXPECT_EQ (Info->ColsPerScreen, 80u);

  Print (u"abc\r\n");
  EXPECT_EQ (gST->ConOut->Reset (gST->ConOut, TRUE), EFI_SUCCESS);
  EXPECT_EQ (Info->HistoryText[0], 0);
  EXPECT_EQ (Info->CurrentStartRow, 0u);
}

TEST_F (ConsoleLoggerTest, NoConsoleOut)
{
  Start ({});
  ShellInfoObject.ShellInitSettings.StartFlags = SHELL_START_NO_CONSOLE_OUT;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  EXPECT_EQ (Out->OutputString (Out, (CHAR16 *)u"x"), EFI_UNSUPPORTED);
  EXPECT_EQ (Out->ClearScreen (Out), EFI_UNSUPPORTED);
  EXPECT_EQ (Out->SetCursorPosition (Out, 1, 1), EFI_UNSUPPORTED);
  EXPECT_EQ (Out->SetAttribute (Out, EFI_TEXT_ATTR (EFI_WHITE, EFI_BLACK)), EFI_SUCCESS);
  EXPECT_EQ (Logger ()->HistoryMode.Attribute, EFI_TEXT_ATTR (EFI_WHITE, EFI_BLACK));
  UINTN Columns = 0, Rows = 0;
  EXPECT_EQ (Out->QueryMode (Out, 0, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ (Columns, 80u);
  EXPECT_EQ (Screen ()[0], "");
  ShellInfoObject.ShellInitSettings.StartFlags = 0;
}

TEST_F (ConsoleLoggerTest, ClearScreenAndUninstall)
{
  Start ({});
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Replaced = Logger ()->OldConOut;
  Print (u"abc\r\ndef");
  EXPECT_EQ (gST->ConOut->ClearScreen (gST->ConOut), EFI_SUCCESS);
  EXPECT_EQ (Logger ()->HistoryText[0], u' ');
  EXPECT_EQ (Logger ()->HistoryMode.CursorRow, 0);
  EXPECT_EQ (ConsoleLoggerUninstall (Logger ()), EFI_SUCCESS);
  ShellInfoObject.ConsoleInfo = nullptr;
  EXPECT_EQ (gST->ConOut, Replaced);
  UINT32 Crc   = gST->Hdr.CRC32;
  gST->Hdr.CRC32 = 0;
  UINT32 Again = 0;
  gBS->CalculateCrc32 (&gST->Hdr, gST->Hdr.HeaderSize, &Again);
  gST->Hdr.CRC32 = Crc;
  EXPECT_EQ (Crc, Again);
}

}  // namespace
