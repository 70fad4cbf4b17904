// Pointer reports turned into simple-pointer states.
#include "devices/pointer/Pointer.h"

#include <algorithm>

namespace hostfw {

namespace {

// States waiting beyond this many are dropped: nobody is reading them.
constexpr size_t kMaxStates = 64;
// Counted in key waits in a row with states queued and no poll since the wait before.
constexpr UINT32 kUnreadWaitLimit = 2;

using KIND = CONSOLE_POINTER_REPORT::KIND;

}  // namespace

void
PointerStates::Add (INT32 X, INT32 Y, bool Left, bool Right)
{
  // A full queue is emptied whole: the 65th state is then the only one waiting.
  if (mStates.size () >= kMaxStates) {
    DebugTrace ("pointer: %zu states nobody read were dropped", mStates.size ());
    mStates.clear ();
  }
  EFI_SIMPLE_POINTER_STATE State = {};
  State.RelativeMovementX        = X;
  State.RelativeMovementY        = Y;
  State.LeftButton               = Left ? TRUE : FALSE;
  State.RightButton              = Right ? TRUE : FALSE;
  mStates.push_back (State);
  mLeft  = Left;
  mRight = Right;
}

void
PointerStates::Report (const CONSOLE_POINTER_REPORT &Report, UINTN Columns, UINTN Rows)
{
  // Scripted movement is already in counts, so it is not scaled, and the last cell stays as it
  // was.
  if (Report.Kind == KIND::Movement) {
    Add (Report.X, Report.Y, Report.Left, Report.Right);
    return;
  }
  if (Report.Button == CONSOLE_POINTER_REPORT::kMiddleButton && Report.Kind != KIND::Motion) {
    return;   // no such button
  }
  bool Left = mLeft, Right = mRight;
  bool Down = Report.Kind == KIND::Press;
  // A release that names no button lifts both.
  if (Report.Kind == KIND::Release && Report.Button == CONSOLE_POINTER_REPORT::kAnyButton) {
    Left = Right = false;
  } else if (Report.Kind != KIND::Motion) {
    (Report.Button == CONSOLE_POINTER_REPORT::kLeftButton ? Left : Right) = Down;
  }
  // Both minimums keep the clamps below valid when the console reports a size of zero.
  Columns      = std::max<UINTN> (Columns, 1);
  Rows         = std::max<UINTN> (Rows, 2);
  UINTN Column = std::clamp<UINTN> (Report.Column, 1, Columns);
  UINTN Row    = std::clamp<UINTN> (Report.Row, 1, Rows);
  // This tests the buttons as they were before the report, so the release that ends a drag still
  // moves relative to the last cell.
  if (mPlaced && (mLeft || mRight)) {
    INT32 X = ((INT32)Column - (INT32)mColumn) * kPointerCountsPerCell;
    INT32 Y = ((INT32)Row - (INT32)mRow) * kPointerCountsPerCell;
    // Motion inside one cell adds nothing, but a button change without movement still does.
    if (X != 0 || Y != 0 || Left != mLeft || Right != mRight) {
      Add (X, Y, Left, Right);
    }
  } else {
    // On 80 x 25, a press at column 10, row 5 gives -4050, -1300 with no buttons, then 450, 150
    // with the button down.
    Add (-(INT32)(Columns + 1) * kPointerCountsPerCell, -(INT32)(Rows + 1) * kPointerCountsPerCell, false, false);
    Add (((INT32)Column - 1) * kPointerCountsPerCell, ((INT32)Row - 2) * kPointerCountsPerCell, Left, Right);
  }
  mPlaced = true;
  mColumn = Column;
  mRow    = Row;
}

bool
PointerStates::Take (EFI_SIMPLE_POINTER_STATE *State)
{
  if (mStates.empty ()) {
    return false;
  }
  *State = mStates.front ();
  mStates.pop_front ();
  return true;
}

void
PointerStates::Polled ()
{
  mPolled      = true;
  mUnreadWaits = 0;
}

void
PointerStates::KeyWait ()
{
  // A poll excuses only the next wait: after it, one wait resets the count, the second makes it 1
  // and the third drops the states.
  if (mStates.empty () || mPolled) {
    mUnreadWaits = 0;
  } else if (++mUnreadWaits >= kUnreadWaitLimit) {
    DebugTrace ("pointer: %zu states nobody read were dropped", mStates.size ());
    Clear ();
  }
  mPolled = false;
}

void
PointerStates::Clear ()
{
  mStates.clear ();
  mLeft = mRight = false;
  mPlaced        = false;
  mUnreadWaits   = 0;
}

}  // namespace hostfw
