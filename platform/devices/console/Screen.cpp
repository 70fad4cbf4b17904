// The virtual screen and the character tests shared by the console's output paths.
#include "devices/console/Screen.h"
#include "core/HostUtil.h"

#include <algorithm>

namespace hostfw {

namespace {

struct CHAR_RANGE {
  CHAR16 First;
  CHAR16 Last;
};

// Characters that take no cell or two cells on a terminal, or have no glyph.
constexpr CHAR_RANGE mHiddenRanges[] = {
  { 0x0000, 0x001F }, { 0x007F, 0x009F }, { 0x00AD, 0x00AD },   // controls, soft hyphen
  { 0x0300, 0x036F }, { 0x0483, 0x0489 }, { 0x0591, 0x05C7 },   // combining marks
  { 0x0610, 0x061A }, { 0x064B, 0x065F }, { 0x1AB0, 0x1AFF },
  { 0x1DC0, 0x1DFF }, { 0x20D0, 0x20FF }, { 0xFE20, 0xFE2F },
  { 0x200B, 0x200F }, { 0x2028, 0x202E }, { 0x2060, 0x206F },   // zero-width and format
  { 0x1100, 0x115F }, { 0x2E80, 0x303E }, { 0x3041, 0x33FF },   // wide
  { 0x3400, 0x4DBF }, { 0x4E00, 0x9FFF }, { 0xA000, 0xA4CF },
  { 0xAC00, 0xD7A3 }, { 0xF900, 0xFAFF }, { 0xFE30, 0xFE4F },
  { 0xFF00, 0xFF60 }, { 0xFFE0, 0xFFE6 },
  { 0xD800, 0xDFFF }, { 0xE000, 0xF8FF },                       // surrogates, private use
  { 0xFEFF, 0xFEFF }, { 0xFFF0, 0xFFFF },                       // byte-order mark, specials
};

// East Asian wide characters (a subset of the hidden ranges above).
constexpr CHAR_RANGE mWideRanges[] = {
  { 0x1100, 0x115F }, { 0x2E80, 0x303E }, { 0x3041, 0x33FF }, { 0x3400, 0x4DBF },
  { 0x4E00, 0x9FFF }, { 0xA000, 0xA4CF }, { 0xAC00, 0xD7A3 }, { 0xF900, 0xFAFF },
  { 0xFE30, 0xFE4F }, { 0xFF00, 0xFF60 }, { 0xFFE0, 0xFFE6 },
};

}  // namespace

bool
ConsoleIsWide (CHAR16 Char)
{
  for (const CHAR_RANGE &Range : mWideRanges) {
    if (Char >= Range.First && Char <= Range.Last) {
      return true;
    }
  }
  return false;
}

bool
ConsoleCanShowWide (CHAR16 Char)
{
  return ConsoleCanShow (Char) || ConsoleIsWide (Char);
}

bool
ConsoleCanShow (CHAR16 Char)
{
  for (const CHAR_RANGE &Range : mHiddenRanges) {
    if (Char >= Range.First && Char <= Range.Last) {
      return false;
    }
  }
  return true;
}

void
ConsoleScreen::Resize (UINTN Columns, UINTN Rows, UINT8 Attribute)
{
  mColumns   = std::max<UINTN> (Columns, 1);
  mRows      = std::max<UINTN> (Rows, 1);
  mAttribute = Attribute;
  mCells.assign (mColumns * mRows, CONSOLE_CELL{ u' ', Attribute });
  Clear ();
}

void
ConsoleScreen::Clear ()
{
  std::fill (mCells.begin (), mCells.end (), CONSOLE_CELL{ u' ', mAttribute });
  mColumn      = 0;
  mRow         = 0;
  mWrapPending = false;
  mScrolls     = 0;
  mGeneration++;
}

bool
ConsoleScreen::SetCursor (UINTN Column, UINTN Row)
{
  if (Column >= mColumns || Row >= mRows) {
    return false;
  }
  mColumn      = Column;
  mRow         = Row;
  mWrapPending = false;
  mGeneration++;
  return true;
}

void
ConsoleScreen::LineFeed ()
{
  if (mRow + 1 < mRows) {
    mRow++;
    return;
  }
  std::move (mCells.begin () + mColumns, mCells.end (), mCells.begin ());
  std::fill (mCells.end () - mColumns, mCells.end (), CONSOLE_CELL{ u' ', mAttribute });
  mScrolls++;
}

void
ConsoleScreen::Output (CHAR16 Char, ConsoleTextSink *Sink)
{
  mGeneration++;
  switch (Char) {
    case u'\r':
      mColumn      = 0;
      mWrapPending = false;
      return;
    case u'\n':
      mWrapPending = false;
      LineFeed ();
      if (Sink != nullptr) {
        Sink->EndLine ();
      }
      return;
    case u'\b':
      // With a wrap pending the cursor stands just past the last column: one step back is the
      // last column itself.
      if (mWrapPending) {
        mWrapPending = false;
      } else if (mColumn > 0) {
        mColumn--;
      }
      return;
    default:
      break;
  }
  if (mWrapPending) {
    mWrapPending = false;
    mColumn      = 0;
    LineFeed ();
    if (Sink != nullptr) {
      Sink->EndLine ();
    }
  }
  // A wide glyph takes this cell and the next; in the last column there is room for one.
  const bool Wide = (mAttribute & kWideAttribute) != 0 && mColumn + 1 < mColumns;
  BreakPair (mColumn);
  mCells[mRow * mColumns + mColumn] = CONSOLE_CELL{ Char, mAttribute };
  if (Sink != nullptr) {
    Sink->Put (mColumn, mRow, Char);
  }
  if (Wide) {
    BreakPair (mColumn + 1);
    mCells[mRow * mColumns + mColumn + 1] = CONSOLE_CELL{ kWideContinuation, mAttribute };
    if (Sink != nullptr) {
      Sink->Put (mColumn + 1, mRow, ConsoleIsWide (Char) ? kWideContinuation : u' ');
    }
  }
  const UINTN Next = mColumn + (Wide ? 2 : 1);
  if (Next < mColumns) {
    mColumn = Next;
  } else if (mRow + 1 < mRows) {
    mColumn = 0;
    mRow++;
    if (Sink != nullptr) {
      Sink->EndLine ();
    }
  } else {
    mColumn      = mColumns - 1;
    mWrapPending = true;
  }
}

void
ConsoleScreen::BreakPair (UINTN Column)
{
  CONSOLE_CELL *Row = &mCells[mRow * mColumns];
  if (Row[Column].Char == kWideContinuation && Column > 0) {
    Row[Column - 1].Char = u' ';
  } else if (Column + 1 < mColumns && Row[Column + 1].Char == kWideContinuation) {
    Row[Column + 1].Char = u' ';
  }
  if (Row[Column].Char == kWideContinuation) {
    Row[Column].Char = u' ';
  }
}

std::string
ConsoleScreen::RowText (UINTN Row) const
{
  UINTN End = mColumns;
  while (End > 0 && (At (End - 1, Row).Char == u' ' ||
                     (At (End - 1, Row).Char == kWideContinuation && (End < 2 || !ConsoleIsWide (At (End - 2, Row).Char))))) {
    End--;
  }
  std::string Text;
  for (UINTN Column = 0; Column < End; Column++) {
    CHAR16 Char = At (Column, Row).Char;
    if (Char == kWideContinuation) {
      // The wide glyph before it fills both columns; a narrow one drawn wide leaves a blank.
      if (Column > 0 && ConsoleIsWide (At (Column - 1, Row).Char)) {
        continue;
      }
      Char = u' ';
    }
    AppendUtf8 (Text, Char);
  }
  return Text;
}

UINTN
ConsoleScreen::TakeScrolls ()
{
  UINTN Scrolls = mScrolls;
  mScrolls      = 0;
  return Scrolls;
}

}  // namespace hostfw
