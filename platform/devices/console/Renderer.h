// Draws the virtual screen on an ANSI terminal in UTF-8, sending only the cells that changed
// since the last drawing (a scroll of the screen becomes a scroll of the terminal).
#pragma once

#include "devices/console/Screen.h"

namespace hostfw {

class ConsoleRenderer {
public:
  explicit ConsoleRenderer (int Fd) : mFd (Fd) {}

  // The terminal's size: cells beyond it are not drawn.
  void SetTerminalSize (UINTN Columns, UINTN Rows);
  // The next Render clears the terminal and draws every cell.
  void Invalidate () { mDrawnColumns = 0; }
  void Render (ConsoleScreen &Screen, bool CursorVisible);
  // Gives the terminal back: default attributes, cursor shown on the line below the console.
  std::string RestoreText () const;

private:
  bool SameAttribute (const ConsoleScreen &Screen, UINTN Row, UINTN From, UINTN To) const;
  bool NarrowCells (const ConsoleScreen &Screen, UINTN Row, UINTN From, UINTN To) const;
  void MoveTo (std::string &Out, const ConsoleScreen &Screen, UINTN Column, UINTN Row, UINTN AtColumn,
               UINTN AtRow) const;

  int                       mFd;
  UINTN                     mTerminalColumns = 80;
  UINTN                     mTerminalRows    = 25;
  std::vector<CONSOLE_CELL> mDrawn;
  UINTN                     mDrawnColumns    = 0;
  UINTN                     mDrawnRows       = 0;
  int                       mAttribute       = -1;   // the terminal's current attribute, -1 unknown
  int                       mCursorShown     = -1;
  UINTN                     mCursorColumn    = ~(UINTN)0;
  UINTN                     mCursorRow       = ~(UINTN)0;
};

}  // namespace hostfw
