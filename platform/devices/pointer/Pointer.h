// The simple pointer on the console-in handle. Its input is the console's input stream: the
// terminal's mouse reports and the key script's movements (devices/console/KeyDecoder.h).
//
// A terminal reports the cell under its mouse, a simple pointer reports movement. Each report
// made with no button held places the pointer from scratch: one state moves it far up and left,
// where a consumer stops it at the top-left cell of its pointer area (column 1, row 2: the row
// below a title bar), and the next moves it on to the reported cell. While a button is held the
// movement from the last reported cell is given, so a drag moves from where the press was.
// A cell is kPointerCountsPerCell counts and the resolution is the console's size in cells: a
// consumer that maps 50 mm of travel onto the screen width (or height) moves one cell per cell.
#pragma once

#include "devices/Devices.h"
#include "devices/console/PointerReport.h"

#include <Protocol/SimplePointer.h>

#include <deque>

namespace hostfw {

constexpr INT32 kPointerCountsPerCell = 50;

// The states GetState hands out, one per call, oldest first.
class PointerStates {
public:
  // A report of the input stream, on a console of Columns x Rows cells.
  void Report (const CONSOLE_POINTER_REPORT &Report, UINTN Columns, UINTN Rows);
  // The oldest state not yet taken; FALSE when there is none.
  bool Take (EFI_SIMPLE_POINTER_STATE *State);
  bool Pending () const { return !mStates.empty (); }
  // A consumer looked at the pointer (GetState, or a check of WaitForInput).
  void Polled ();
  // An image looked at the key event. States that nobody took while images waited for keys
  // twice are nobody's: they are dropped, so that a scripted click at a prompt that reads no
  // pointer holds no key behind it for ever.
  void KeyWait ();
  // Forgets every state, the buttons and the last cell (Reset).
  void Clear ();

private:
  void Add (INT32 X, INT32 Y, bool Left, bool Right);

  std::deque<EFI_SIMPLE_POINTER_STATE> mStates;
  bool   mLeft        = false;   // the buttons as the last state left them
  bool   mRight       = false;
  bool   mPlaced      = false;   // mColumn and mRow hold the last reported cell
  UINTN  mColumn      = 0;
  UINTN  mRow         = 0;
  bool   mPolled      = false;
  UINT32 mUnreadWaits = 0;
};

void PointerInstall ();

// The installed protocol (nullptr before PointerInstall).
EFI_SIMPLE_POINTER_PROTOCOL *PointerProtocol ();

}  // namespace hostfw
