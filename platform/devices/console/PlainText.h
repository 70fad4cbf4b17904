// Console text for a pipe or file: the characters written to the screen, as UTF-8 lines without
// escape sequences. A line is written when it ends (line feed or wrap), when the cursor leaves
// its row, and at the end; overwrites within the line (CR, BS, cursor moves) are applied first.
#pragma once

#include "devices/console/Screen.h"

namespace hostfw {

class ConsolePlainText : public ConsoleTextSink {
public:
  explicit ConsolePlainText (int Fd) : mFd (Fd) {}

  void Put (UINTN Column, UINTN Row, CHAR16 Char) override;
  void EndLine () override;
  void Break () override;
  // Writes a started line (with its newline), as at the end of the run.
  void Flush ();

private:
  void Emit ();

  int            mFd;
  std::u16string mLine;
  UINTN          mRow   = 0;
  bool           mDirty = false;
};

}  // namespace hostfw
