// ANSI drawing of the virtual screen.
#include "devices/console/Renderer.h"
#include "core/HostUtil.h"

#include "devices/console/TerminalIo.h"

#include <algorithm>

namespace hostfw {

namespace {

// A cell the terminal is not known to show; never equal to a cell of the screen.
constexpr CONSOLE_CELL kUnknownCell = { 0xFFFF, 0xFF };

// UEFI colour bits are blue 1, green 2, red 4; ANSI's are red 1, green 2, blue 4.
unsigned
AnsiColour (unsigned EfiColour)
{
  return ((EfiColour & 1) << 2) | (EfiColour & 2) | ((EfiColour & 4) >> 2);
}

void
AppendNumber (std::string &Out, UINTN Value)
{
  Out += std::to_string (Value);
}

void
AppendMove (std::string &Out, UINTN Column, UINTN Row)
{
  Out += "\x1b[";
  AppendNumber (Out, Row + 1);
  Out += ';';
  AppendNumber (Out, Column + 1);
  Out += 'H';
}

// Bit 7 of an attribute (wide glyphs) does not change colours.
void
AppendAttribute (std::string &Out, UINT8 Attribute)
{
  unsigned Foreground = Attribute & 0x0F;
  unsigned Background = (Attribute >> 4) & 0x07;
  Out += "\x1b[0;";
  AppendNumber (Out, ((Foreground & 8) != 0 ? 90 : 30) + AnsiColour (Foreground & 7));
  Out += ';';
  AppendNumber (Out, 40 + AnsiColour (Background));
  Out += 'm';
}

// Runs of unchanged cells up to this long are sent again rather than moved over.
constexpr UINTN kShortGap = 4;

}  // namespace

// TRUE when the cells [From, To) of Row have the attribute the terminal has now.
bool
ConsoleRenderer::SameAttribute (const ConsoleScreen &Screen, UINTN Row, UINTN From, UINTN To) const
{
  for (UINTN Column = From; Column < To; Column++) {
    if ((Screen.At (Column, Row).Attribute & 0x7F) != mAttribute) {
      return false;
    }
  }
  return true;
}

// TRUE when the cells [From, To) of Row are one column each on the terminal.
bool
ConsoleRenderer::NarrowCells (const ConsoleScreen &Screen, UINTN Row, UINTN From, UINTN To) const
{
  for (UINTN Column = From; Column < To; Column++) {
    CHAR16 Char = Screen.At (Column, Row).Char;
    if (Char == kWideContinuation || ConsoleIsWide (Char)) {
      return false;
    }
  }
  return true;
}

// Moves the terminal's cursor from (AtColumn, AtRow) to (Column, Row). A few cells to the right
// that the terminal already shows are cheaper to send again than a cursor move.
void
ConsoleRenderer::MoveTo (std::string &Out, const ConsoleScreen &Screen, UINTN Column, UINTN Row, UINTN AtColumn,
                         UINTN AtRow) const
{
  if (AtColumn == Column && AtRow == Row) {
    return;
  }
  if (AtRow == Row && AtColumn < Column && Column - AtColumn <= kShortGap &&
      SameAttribute (Screen, Row, AtColumn, Column) && NarrowCells (Screen, Row, AtColumn, Column)) {
    for (UINTN Gap = AtColumn; Gap < Column; Gap++) {
      AppendUtf8 (Out, Screen.At (Gap, Row).Char);
    }
    return;
  }
  AppendMove (Out, Column, Row);
}

void
ConsoleRenderer::SetTerminalSize (UINTN Columns, UINTN Rows)
{
  if (Columns != mTerminalColumns || Rows != mTerminalRows) {
    mTerminalColumns = std::max<UINTN> (Columns, 1);
    mTerminalRows    = std::max<UINTN> (Rows, 1);
    Invalidate ();
  }
}

void
ConsoleRenderer::Render (ConsoleScreen &Screen, bool CursorVisible)
{
  const UINTN Columns = Screen.Columns ();
  const UINTN Rows    = Screen.Rows ();
  const UINTN Scrolls = Screen.TakeScrolls ();
  std::string Out;

  if (mDrawnColumns != Columns || mDrawnRows != Rows) {
    Out += "\x1b[0m\x1b[H\x1b[2J";
    mAttribute    = -1;
    mCursorColumn = ~(UINTN)0;
    mDrawnColumns = Columns;
    mDrawnRows    = Rows;
    mDrawn.assign (Columns * Rows, kUnknownCell);
  } else if (Scrolls > 0 && Scrolls < Rows && mTerminalRows >= Rows) {
    // Scroll the screen's rows of the terminal; the rows that come in are drawn below.
    Out += "\x1b[0m\x1b[1;";
    AppendNumber (Out, Rows);
    Out += "r\x1b[";
    AppendNumber (Out, Scrolls);
    Out += "S\x1b[r";
    mAttribute    = -1;
    mCursorColumn = ~(UINTN)0;
    std::move (mDrawn.begin () + Scrolls * Columns, mDrawn.end (), mDrawn.begin ());
    std::fill (mDrawn.end () - Scrolls * Columns, mDrawn.end (), kUnknownCell);
  }

  const UINTN VisibleColumns = std::min (Columns, mTerminalColumns);
  const UINTN VisibleRows    = std::min (Rows, mTerminalRows);
  UINTN       AtColumn       = mCursorColumn;   // where the terminal's cursor is while drawing
  UINTN       AtRow          = mCursorRow;
  for (UINTN Row = 0; Row < VisibleRows; Row++) {
    for (UINTN Column = 0; Column < VisibleColumns; Column++) {
      const CONSOLE_CELL &Cell  = Screen.At (Column, Row);
      CONSOLE_CELL       &Shown = mDrawn[Row * Columns + Column];
      if (Cell == Shown) {
        continue;
      }
      // The second cell of a wide glyph: the terminal draws it with the glyph itself; a narrow
      // character drawn wide gets a blank there.
      const bool SecondOfWide = Cell.Char == kWideContinuation && Column > 0 &&
                                ConsoleIsWide (Screen.At (Column - 1, Row).Char);
      if (SecondOfWide && mDrawn[Row * Columns + Column - 1] == Screen.At (Column - 1, Row)) {
        Shown = Cell;
        continue;
      }
      MoveTo (Out, Screen, Column, Row, AtColumn, AtRow);
      if (mAttribute != (Cell.Attribute & 0x7F)) {
        AppendAttribute (Out, Cell.Attribute);
        mAttribute = Cell.Attribute & 0x7F;
      }
      AppendUtf8 (Out, Cell.Char == kWideContinuation ? u' ' : Cell.Char);
      Shown    = Cell;
      AtRow    = Row;
      // A wide glyph moves the terminal's cursor two columns.
      UINTN Width = ConsoleIsWide (Cell.Char) && Column + 1 < Columns &&
                            Screen.At (Column + 1, Row).Char == kWideContinuation
                        ? 2
                        : 1;
      if (Width == 2) {
        mDrawn[Row * Columns + Column + 1] = Screen.At (Column + 1, Row);
        Column++;
      }
      AtColumn = Column + 1 < mTerminalColumns ? Column + 1 : ~(UINTN)0;   // the terminal may wrap
    }
  }

  UINTN CursorColumn = std::min (Screen.CursorColumn (), VisibleColumns - 1);
  UINTN CursorRow    = std::min (Screen.CursorRow (), VisibleRows - 1);
  MoveTo (Out, Screen, CursorColumn, CursorRow, AtColumn, AtRow);
  mCursorColumn = CursorColumn;
  mCursorRow    = CursorRow;
  if ((CursorVisible ? 1 : 0) != mCursorShown) {
    Out += CursorVisible ? "\x1b[?25h" : "\x1b[?25l";
    mCursorShown = CursorVisible ? 1 : 0;
  }
  if (!Out.empty ()) {
    ConsoleWriteAll (mFd, Out.data (), Out.size ());
  }
}

std::string
ConsoleRenderer::RestoreText () const
{
  std::string Out = "\x1b[0m\x1b[r\x1b[?25h";
  AppendMove (Out, 0, std::min (std::max<UINTN> (mDrawnRows, 1), mTerminalRows) - 1);
  Out += "\n";
  return Out;
}

}  // namespace hostfw
