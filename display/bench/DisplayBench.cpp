// make bench: the display engine on a form of 200 statements on an 80x25 console: how long the
// first paint takes and how many bytes hostfw sends to the terminal for it and for one Down key
// (what a serial console pays). Figures only (medians of several rounds).
#include "DisplayTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct MARK {
  off_t             Bytes;       // sent to the terminal by hostfw (only changed cells)
  UINT64            Characters;  // handed to the console by the engine, cursor moves counted as 8
  Clock::time_point Time;
};

int               gTerminal = -1;
std::vector<MARK> gMarks;
EFI_EVENT         gKeyEvent  = nullptr;
UINT64            gCharacters = 0;

MARK
Now ()
{
  return { lseek (gTerminal, 0, SEEK_CUR), gCharacters, Clock::now () };
}

// What a console that sends every character and cursor move would carry (a serial terminal
// without a screen copy): counted on the way to hostfw's console.
EFI_TEXT_STRING          gRealOutputString;
EFI_TEXT_SET_CURSOR_POSITION gRealSetCursor;

EFI_STATUS EFIAPI
CountOutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String)
{
  for (const CHAR16 *Char = String; *Char != 0; Char++) {
    gCharacters++;
  }
  return gRealOutputString (This, String);
}

EFI_STATUS EFIAPI
CountSetCursor (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row)
{
  gCharacters += 8;   // ESC [ row ; column H
  return gRealSetCursor (This, Column, Row);
}

// Keys for the engine: each read marks where the drawing stands. Down, then Esc (leave the form).
EFI_STATUS EFIAPI
BenchReadKey (EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key)
{
  gMarks.push_back (Now ());
  *Key = { gMarks.size () == 1 ? (UINT16)SCAN_DOWN : (UINT16)SCAN_ESC, 0 };
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
BenchReset (EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN Extended)
{
  return EFI_SUCCESS;
}

struct ROUND {
  double FirstPaintMs;
  off_t  FirstPaintBytes;
  off_t  DownBytes;
  UINT64 FirstPaintCharacters;
  UINT64 DownCharacters;
};

ROUND
RunRound ()
{
  gTerminal = memfd_create ("display-bench-terminal", 0);
  hiitest::MACHINE_SETUP Setup;
  Setup.Columns    = 80;
  Setup.Rows       = 25;
  Setup.TerminalFd = gTerminal;
  hiitest::StartMachine (Setup);
  DisplayDriverEntry (gImageHandle, gST);

  ROUND Round = {};
  {
    displaytest::FormBuilder Form;
    Form.SetTitle (u"Bench Form");
    for (UINTN Index = 0; Index < 200; Index++) {
      std::string    Text = "Statement " + std::to_string (Index);
      std::u16string Name (Text.begin (), Text.end ());
      switch (Index % 10) {
        case 0:
          Form.Subtitle (u"Group of " + Name);
          break;
        case 1:
        case 5:
          Form.Checkbox ((UINT16)(Index + 1), u"Enable " + Name, u"Turns " + Name + u" on or off.");
          break;
        case 3:
          Form.Text (u"About " + Name, u"", u"Value of " + Name);
          break;
        default:
          Form.Action ((UINT16)(Index + 1), u"Run " + Name, u"Runs the action of " + Name + u".");
          break;
      }
    }
    Form.HotKey (SCAN_F10, DISPLAY_ACTION_SUBMIT, u"F10=Save");
    Form.HotKey (SCAN_F9, DISPLAY_ACTION_DEFAULT, u"F9=Reset to Defaults");
    DISPLAY_FORM_DATA *Data = Form.Form ();

    EFI_SIMPLE_TEXT_INPUT_PROTOCOL Input = {};
    Input.Reset                          = BenchReset;
    Input.ReadKeyStroke                  = BenchReadKey;
    gBS->CreateEvent (0, 0, nullptr, nullptr, &gKeyEvent);
    Input.WaitForKey = gKeyEvent;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Saved = gST->ConIn;
    gST->ConIn                            = &Input;

    gRealOutputString           = gST->ConOut->OutputString;
    gRealSetCursor              = gST->ConOut->SetCursorPosition;
    gST->ConOut->OutputString      = CountOutputString;
    gST->ConOut->SetCursorPosition = CountSetCursor;
    gCharacters                 = 0;

    gMarks.clear ();
    DISPLAY_USER_INPUT Answer = {};
    MARK               Start  = Now ();
    gDisplayEngine.DisplayForm (Data, &Answer);
    gST->ConIn                     = Saved;
    gST->ConOut->OutputString      = gRealOutputString;
    gST->ConOut->SetCursorPosition = gRealSetCursor;
    gBS->CloseEvent (gKeyEvent);
    if (gMarks.size () >= 2) {
      Round.FirstPaintMs    = std::chrono::duration<double, std::milli> (gMarks[0].Time - Start.Time).count ();
      Round.FirstPaintBytes = gMarks[0].Bytes - Start.Bytes;
      Round.DownBytes       = gMarks[1].Bytes - gMarks[0].Bytes;
      Round.FirstPaintCharacters = gMarks[0].Characters - Start.Characters;
      Round.DownCharacters       = gMarks[1].Characters - gMarks[0].Characters;
    }
  }
  UnloadDisplayDriver (gImageHandle);
  hiitest::StopMachine ();
  close (gTerminal);
  return Round;
}

template <typename T>
T
Median (std::vector<T> Values)
{
  std::sort (Values.begin (), Values.end ());
  return Values[Values.size () / 2];
}

}  // namespace

int
main ()
{
  std::vector<double> Times;
  std::vector<off_t>  Paint, Down;
  std::vector<UINT64> PaintCharacters, DownCharacters;
  for (int Round = 0; Round < 7; Round++) {
    ROUND Result = RunRound ();
    Times.push_back (Result.FirstPaintMs);
    Paint.push_back (Result.FirstPaintBytes);
    Down.push_back (Result.DownBytes);
    PaintCharacters.push_back (Result.FirstPaintCharacters);
    DownCharacters.push_back (Result.DownCharacters);
  }
  std::printf ("display engine, form of 200 statements on 80x25: first paint %.2f ms, %lld bytes to the terminal; "
               "one Down key %lld bytes (medians of %zu)\n",
               Median (Times), (long long)Median (Paint), (long long)Median (Down), Times.size ());
  std::printf ("display engine, the same without a screen copy (every character and cursor move sent): "
               "first paint %llu characters, one Down key %llu\n",
               (unsigned long long)Median (PaintCharacters), (unsigned long long)Median (DownCharacters));
  return 0;
}
