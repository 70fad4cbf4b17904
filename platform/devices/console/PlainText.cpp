// Line-by-line console text for a standard output that is not a terminal.
#include "devices/console/PlainText.h"
#include "core/HostUtil.h"

#include "devices/console/TerminalIo.h"

namespace hostfw {

void
ConsolePlainText::Put (UINTN Column, UINTN Row, CHAR16 Char)
{
  if (mDirty && Row != mRow) {
    Emit ();
  }
  mRow = Row;
  if (mLine.size () <= Column) {
    mLine.resize (Column + 1, u' ');
  }
  mLine[Column] = Char;
  mDirty        = true;
}

void
ConsolePlainText::EndLine ()
{
  Emit ();
}

void
ConsolePlainText::Break ()
{
  if (mDirty) {
    Emit ();
  }
}

void
ConsolePlainText::Flush ()
{
  if (mDirty) {
    Emit ();
  }
}

void
ConsolePlainText::Emit ()
{
  size_t End = mLine.size ();
  while (End > 0 && mLine[End - 1] == u' ') {
    End--;
  }
  std::string Text;
  for (size_t Index = 0; Index < End; Index++) {
    if (mLine[Index] != kWideContinuation) {   // the second column of a wide glyph
      AppendUtf8 (Text, mLine[Index]);
    }
  }
  Text.push_back ('\n');
  ConsoleWriteAll (mFd, Text.data (), Text.size ());
  mLine.clear ();
  mDirty = false;
}

}  // namespace hostfw
