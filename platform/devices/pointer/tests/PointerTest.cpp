// The simple pointer: terminal reports placed where a consumer of the protocol sees them,
// drags, states nobody reads, and the protocol over the console's key script.
#include "devices/console/tests/ConsoleTestSupport.h"
#include "devices/pointer/Pointer.h"

#include <random>
#include <vector>

namespace hostfw {
namespace {

using KIND = CONSOLE_POINTER_REPORT::KIND;

CONSOLE_POINTER_REPORT
Terminal (KIND Kind, UINT8 Button, UINTN Column, UINTN Row)
{
  CONSOLE_POINTER_REPORT Report;
  Report.Kind   = Kind;
  Report.Button = Button;
  Report.Column = Column;
  Report.Row    = Row;
  return Report;
}

// A consumer that keeps its pointer in the cells Low..High of a Columns x Rows screen and
// turns counts into cells as the editors do: 50 mm of travel across the screen, the rest kept.
struct CONSUMER {
  INT64 Columns, Rows, LowColumn, HighColumn;
  INT64 Column, Row;
  INT64 AccumulatorX = 0, AccumulatorY = 0;
  bool  Left         = false;

  static INT64 Cells (INT64 *Accumulator, INT64 Movement, INT64 Size, INT64 Resolution)
  {
    *Accumulator += Movement;
    INT64 Product = *Accumulator * Size;
    *Accumulator  = (Product % (50 * Resolution)) / Size;
    return Product / (50 * Resolution);
  }
  void Take (const EFI_SIMPLE_POINTER_STATE &State)
  {
    Column = std::clamp<INT64> (std::max<INT64> (0, Column + Cells (&AccumulatorX, State.RelativeMovementX, Columns, Columns)),
                                LowColumn, HighColumn);
    Row    = std::clamp<INT64> (std::max<INT64> (0, Row + Cells (&AccumulatorY, State.RelativeMovementY, Rows, Rows)), 2,
                                Rows - 1);
    Left   = State.LeftButton != FALSE;
  }
  void TakeAll (PointerStates &States)
  {
    EFI_SIMPLE_POINTER_STATE State;
    while (States.Take (&State)) {
      Take (State);
    }
  }
};

// Wherever the consumer's pointer was, a click lands on the clicked cell of its area, on any
// screen size, and the button comes with the last state only.
TEST (PointerStates, ClicksLandOnTheReportedCell)
{
  std::mt19937 Random (7);
  for (INT64 Columns : { 80, 132, 20 }) {
    for (INT64 Rows : { 25, 50, 5 }) {
      PointerStates States;
      CONSUMER      Consumer { Columns, Rows, 1, Columns, 1, 2 };
      for (int Round = 0; Round < 200; Round++) {
        Consumer.Column = 1 + (INT64)(Random () % Columns);   // the consumer moved it itself
        Consumer.Row    = 2 + (INT64)(Random () % (Rows - 2));
        UINTN Column    = 1 + Random () % (Columns + 5);     // beyond the screen too
        UINTN Row       = 1 + Random () % (Rows + 5);
        States.Report (Terminal (KIND::Press, CONSOLE_POINTER_REPORT::kLeftButton, Column, Row), Columns, Rows);
        EFI_SIMPLE_POINTER_STATE First;
        ASSERT_TRUE (States.Take (&First));
        EXPECT_FALSE (First.LeftButton);
        Consumer.Take (First);
        Consumer.TakeAll (States);
        EXPECT_TRUE (Consumer.Left);
        EXPECT_EQ (Consumer.Column, std::min<INT64> (Column, Columns)) << Columns << "x" << Rows;
        EXPECT_EQ (Consumer.Row, std::clamp<INT64> (Row, 2, Rows - 1)) << Columns << "x" << Rows;
        EXPECT_EQ (Consumer.AccumulatorX, 0);
        States.Report (Terminal (KIND::Release, CONSOLE_POINTER_REPORT::kLeftButton, Column, Row), Columns, Rows);
        Consumer.TakeAll (States);
        EXPECT_FALSE (Consumer.Left);
      }
    }
  }
}

// While the button is held the movement from the last cell is given: a drag moves from the press.
TEST (PointerStates, DragsMoveFromThePress)
{
  PointerStates States;
  States.Report (Terminal (KIND::Press, CONSOLE_POINTER_REPORT::kLeftButton, 10, 5), 80, 25);
  EFI_SIMPLE_POINTER_STATE State;
  ASSERT_TRUE (States.Take (&State));
  ASSERT_TRUE (States.Take (&State));
  EXPECT_EQ (State.RelativeMovementX, 9 * kPointerCountsPerCell);
  EXPECT_EQ (State.RelativeMovementY, 3 * kPointerCountsPerCell);
  EXPECT_TRUE (State.LeftButton);
  struct STEP {
    CONSOLE_POINTER_REPORT Report;
    INT32                  X, Y;
    bool                   Left, Right;
  };
  const STEP Steps[] = {
    { Terminal (KIND::Motion, 0, 12, 4), 2 * kPointerCountsPerCell, -kPointerCountsPerCell, true, false },
    { Terminal (KIND::Press, CONSOLE_POINTER_REPORT::kRightButton, 12, 4), 0, 0, true, true },
    { Terminal (KIND::Release, CONSOLE_POINTER_REPORT::kAnyButton, 11, 4), -kPointerCountsPerCell, 0, false, false },
  };
  for (const STEP &Step : Steps) {
    States.Report (Step.Report, 80, 25);
    ASSERT_TRUE (States.Take (&State));
    EXPECT_EQ (State.RelativeMovementX, Step.X);
    EXPECT_EQ (State.RelativeMovementY, Step.Y);
    EXPECT_EQ (State.LeftButton != FALSE, Step.Left);
    EXPECT_EQ (State.RightButton != FALSE, Step.Right);
    EXPECT_FALSE (States.Take (&State));
  }
  // The middle button, which the pointer does not have, gives nothing.
  States.Report (Terminal (KIND::Press, CONSOLE_POINTER_REPORT::kMiddleButton, 11, 4), 80, 25);
  EXPECT_FALSE (States.Pending ());
}

// States nobody took while images waited for keys twice are dropped; a consumer that polls
// between the waits keeps them.
TEST (PointerStates, UnreadStatesAreDropped)
{
  PointerStates States;
  CONSOLE_POINTER_REPORT Movement;
  Movement.Kind = KIND::Movement;
  Movement.X    = 5;
  States.Report (Movement, 80, 25);
  States.KeyWait ();
  States.Polled ();
  States.KeyWait ();
  States.KeyWait ();
  EXPECT_TRUE (States.Pending ()) << "polled in between";
  States.KeyWait ();
  EXPECT_FALSE (States.Pending ());
}

// The protocol on the console-in handle, fed by the key script: a report is taken before the
// keys after it are typed, GetState says when nothing changed, and Reset forgets.
class PointerProtocolTest : public ConsoleFixture {
protected:
  void Install (const std::string &Script)
  {
    StartMachine ();
    CONSOLE_CONFIG Config;
    Config.ScriptedKeys = Script;
    Config.OutputFd     = Output.Fd ();
    InstallConsole (Config);
    PointerInstall ();
    ASSERT_EQ (BootServices ()->HandleProtocol (SystemTable ()->ConsoleInHandle, &gEfiSimplePointerProtocolGuid,
                                                (VOID **)&Pointer),
               EFI_SUCCESS);
  }
  bool Ready (EFI_EVENT Event) { return BootServices ()->CheckEvent (Event) == EFI_SUCCESS; }

  MemoryFile                   Output;
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer = nullptr;
};

TEST_F (PointerProtocolTest, ScriptedReportsComeBetweenTheirKeys)
{
  Install ("a\x1b_pointer 30 -5 L\x1b\\b\x1b[<0;5;3Mc");
  EXPECT_EQ (Pointer->Mode->ResolutionX, 80u);
  EXPECT_EQ (Pointer->Mode->ResolutionY, 25u);
  EXPECT_TRUE (Pointer->Mode->LeftButton);
  EFI_SIMPLE_POINTER_STATE State;
  EXPECT_EQ (Pointer->GetState (Pointer, &State), EFI_NOT_READY);
  EFI_INPUT_KEY Key;
  ASSERT_EQ (In->ReadKeyStroke (In, &Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, u'a');

  EXPECT_TRUE (Ready (Pointer->WaitForInput));
  EXPECT_FALSE (Ready (In->WaitForKey)) << "b waits for the report before it";
  ASSERT_EQ (Pointer->GetState (Pointer, &State), EFI_SUCCESS);
  EXPECT_EQ (State.RelativeMovementX, 30);
  EXPECT_EQ (State.RelativeMovementY, -5);
  EXPECT_TRUE (State.LeftButton);
  EXPECT_FALSE (Ready (Pointer->WaitForInput));
  ASSERT_EQ (In->ReadKeyStroke (In, &Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, u'b');

  ASSERT_EQ (Pointer->GetState (Pointer, &State), EFI_SUCCESS);   // the click: from the corner,
  ASSERT_EQ (Pointer->GetState (Pointer, &State), EFI_SUCCESS);   // then to its cell
  EXPECT_EQ (State.RelativeMovementX, 4 * kPointerCountsPerCell);
  EXPECT_TRUE (State.LeftButton);
  ASSERT_EQ (In->ReadKeyStroke (In, &Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, u'c');
  EXPECT_EQ (Pointer->GetState (Pointer, &State), EFI_NOT_READY);
  EXPECT_EQ (Pointer->GetState (Pointer, nullptr), EFI_INVALID_PARAMETER);
}

// A prompt that reads keys only gets the keys after a click nobody reads; Reset drops states.
TEST_F (PointerProtocolTest, KeysAfterAnUnreadClickAndReset)
{
  Install ("\x1b[<0;5;3Mx\x1b[<0;6;3My");
  EFI_INPUT_KEY Key;
  UINTN         Index = 0;
  ASSERT_EQ (BootServices ()->WaitForEvent (1, &In->WaitForKey, &Index), EFI_SUCCESS);
  ASSERT_EQ (In->ReadKeyStroke (In, &Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, u'x');
  EXPECT_TRUE (Ready (Pointer->WaitForInput));
  EXPECT_EQ (Pointer->Reset (Pointer, FALSE), EFI_SUCCESS);
  EFI_SIMPLE_POINTER_STATE State;
  EXPECT_EQ (Pointer->GetState (Pointer, &State), EFI_NOT_READY);
  ASSERT_EQ (In->ReadKeyStroke (In, &Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, u'y');
}

}  // namespace
}  // namespace hostfw
