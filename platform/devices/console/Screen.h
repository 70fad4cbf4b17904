// The console's virtual screen: a grid of characters and attributes with a cursor, changed the
// way a UEFI text console changes it (wrap at the last column, scroll at the last row, but the
// bottom-right cell is written without scrolling until more text follows). The attribute's bit 7
// (EFI_WIDE_ATTRIBUTE) is a glyph width: a character written with it takes two cells, the second
// holding kWideContinuation.
#pragma once

#include <Uefi.h>

#include <string>
#include <vector>

namespace hostfw {

struct CONSOLE_CELL {
  CHAR16 Char;
  UINT8  Attribute;
  bool   operator== (const CONSOLE_CELL &) const = default;
};

// TRUE for the characters the console draws in one cell: everything printable in the BMP except
// controls, combining and zero-width marks, double-width (East Asian wide) characters,
// surrogates, private-use and special codes.
bool ConsoleCanShow (CHAR16 Char);
// TRUE for East Asian wide characters: two columns on a terminal.
bool ConsoleIsWide (CHAR16 Char);
// What the console draws with the wide attribute: ConsoleCanShow's characters and the wide ones.
bool ConsoleCanShowWide (CHAR16 Char);

constexpr UINT8  kWideAttribute    = 0x80;
// The second cell of a wide glyph; never a character of its own.
constexpr CHAR16 kWideContinuation = 0x0000;

// Receives text as the screen takes it, so that a copy can be written line by line.
class ConsoleTextSink {
public:
  virtual ~ConsoleTextSink () = default;
  // Char was written at (Column, Row).
  virtual void Put (UINTN Column, UINTN Row, CHAR16 Char) = 0;
  // A line feed, or a wrap to the next line.
  virtual void EndLine () = 0;
  // The screen was cleared or resized.
  virtual void Break () = 0;
};

class ConsoleScreen {
public:
  // A new size, cleared to blanks in Attribute, cursor at (0, 0).
  void Resize (UINTN Columns, UINTN Rows, UINT8 Attribute);
  void Clear ();
  // FALSE (nothing changed) when the position is off the screen.
  bool SetCursor (UINTN Column, UINTN Row);
  void SetAttribute (UINT8 Attribute) { mAttribute = Attribute; }

  // One character: CR, LF and BS move the cursor; anything else is drawn (callers pass only
  // characters that ConsoleCanShow accepts). Sink may be NULL.
  void Output (CHAR16 Char, ConsoleTextSink *Sink);

  UINTN Columns () const { return mColumns; }
  UINTN Rows () const { return mRows; }
  UINTN CursorColumn () const { return mColumn; }
  UINTN CursorRow () const { return mRow; }
  UINT8 Attribute () const { return mAttribute; }
  // TRUE after the bottom-right cell was written: the next character scrolls first.
  bool  WrapPending () const { return mWrapPending; }
  const CONSOLE_CELL &At (UINTN Column, UINTN Row) const { return mCells[Row * mColumns + Column]; }
  // The row as UTF-8 text, trailing blanks cut.
  std::string RowText (UINTN Row) const;

  // Lines scrolled since the last call (the renderer scrolls the terminal instead of redrawing).
  UINTN TakeScrolls ();
  // Bumped by every change of cells or cursor.
  UINT64 Generation () const { return mGeneration; }

private:
  void LineFeed ();
  // A cell about to be written: the other half of a wide glyph it belongs to becomes a blank.
  void BreakPair (UINTN Column);

  std::vector<CONSOLE_CELL> mCells;
  UINTN                     mColumns     = 0;
  UINTN                     mRows        = 0;
  UINTN                     mColumn      = 0;
  UINTN                     mRow         = 0;
  UINT8                     mAttribute   = 0x07;
  bool                      mWrapPending = false;
  UINTN                     mScrolls     = 0;
  UINT64                    mGeneration  = 0;
};

}  // namespace hostfw
