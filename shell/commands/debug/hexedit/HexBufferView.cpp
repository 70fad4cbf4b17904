// The hex editor's view: a 16-byte line per screen row, the cursor with its nibble, the selection,
// the mouse pointer, and the keys that move the cursor and change bytes.
#include "shell/commands/debug/hexedit/HexEditor.h"

#include <shell/lib/ShellLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

EditorPosition
Screen ()
{
  return gHexMainEditor.ScreenSize;
}

UINTN
NormalColors ()
{
  return gHexMainEditor.ColorAttributes;
}

UINTN
SelectedColors ()
{
  UINTN Attribute = gHexMainEditor.ColorAttributes;
  return (((Attribute & 0xF) << 4) | ((Attribute >> 4) & 0xF)) & 0x7F;
}

VOID
SetColors (UINTN Attribute)
{
  gST->ConOut->SetAttribute (gST->ConOut, Attribute);
}

CHAR16
LowerHexDigit (UINT8 Nibble)
{
  return u"0123456789abcdef"[Nibble & 0xF];
}

// 1-based screen column of byte K's high nibble.
UINTN
HighNibbleColumn (UINTN K)
{
  return K <= 8 ? 3 * K + 7 : 3 * K + 8;
}

BOOLEAN
IsLastLine (const HexLine *Line)
{
  return Line->Link.ForwardLink == gHexBufferImage.ListHead;
}

BOOLEAN
SelectionSet ()
{
  return gHexMainEditor.SelectStart != 0 && gHexMainEditor.SelectEnd != 0;
}

// The highlighted byte columns of line LineNumber; FALSE when none.
BOOLEAN
HighlightOf (UINTN LineNumber, UINTN *First, UINTN *Last)
{
  if (!SelectionSet ()) {
    return FALSE;
  }
  UINTN StartLine = (gHexMainEditor.SelectStart - 1) / HEX_LINE_BYTES + 1;
  UINTN EndLine   = (gHexMainEditor.SelectEnd - 1) / HEX_LINE_BYTES + 1;
  if (LineNumber < StartLine || LineNumber > EndLine) {
    return FALSE;
  }
  *First = LineNumber == StartLine ? (gHexMainEditor.SelectStart - 1) % HEX_LINE_BYTES + 1 : 1;
  *Last  = LineNumber == EndLine ? (gHexMainEditor.SelectEnd - 1) % HEX_LINE_BYTES + 1 : HEX_LINE_BYTES;
  return *First <= *Last;
}

VOID
DrawLine (const HexLine *Line, UINTN ScreenRow, UINTN LineNumber)
{
  INT32 Row = (INT32)ScreenRow - 1;
  SetColors (NormalColors ());
  if (!gHexEditorMouseAction) {
    ShellLibPrintFormat (0, Row, u"%8lx ", (UINT64)(LineNumber - 1) * HEX_LINE_BYTES);
  }
  UINTN   First = 0, Last = 0;
  BOOLEAN Lit   = HighlightOf (LineNumber, &First, &Last);
  for (UINTN K = 1; K <= HEX_LINE_BYTES; K++) {
    INT32 Column = (INT32)HighNibbleColumn (K) - 1;
    if (K <= Line->Size) {
      SetColors (Lit && K >= First && K <= Last ? SelectedColors () : NormalColors ());
      UINT8  Value   = Line->Buffer[K - 1];
      CHAR16 Text[5] = { LowerHexDigit (Value >> 4), LowerHexDigit (Value), u' ', K == 8 ? u' ' : u'\0', 0 };
      ShellLibPrintFormat (Column, Row, u"%s", (const CHAR16 *)Text);
    } else {
      SetColors (NormalColors ());
      ShellLibPrintFormat (Column, Row, K == 8 ? u"    " : u"   ");
    }
  }
  SetColors (NormalColors ());
  if (!gHexEditorMouseAction) {
    // The bytes go out as the characters they are, never through the colour-marker rules.
    CHAR16 Characters[HEX_LINE_BYTES + 1];
    for (UINTN K = 0; K < HEX_LINE_BYTES; K++) {
      Characters[K] = K >= Line->Size ? L' ' : Line->Buffer[K] < 32 ? L'.' : (CHAR16)Line->Buffer[K];
    }
    Characters[HEX_LINE_BYTES] = 0;
    ShellLibPrintFormat (59, Row, u"%s", (const CHAR16 *)Characters);
  }
  if (Lit && Last <= Line->Size) {
    ShellLibPrintFormat ((INT32)HighNibbleColumn (Last) + 1, Row, Last == 8 ? u"  " : u" ");
  }
}

// The screen cell (Row, Column) redrawn with its nibble, in Colors.
VOID
DrawCell (EditorPosition Cell, UINTN Colors)
{
  SetColors (Colors);
  ShellLibPrintFormat ((INT32)Cell.Column - 1, (INT32)Cell.Row - 1, u" ");
  BOOLEAN  High   = FALSE;
  UINTN    Byte   = BufferImageColumnToByte (Cell.Column, &High);
  HexLine *Line   = BufferImageWalk ((INTN)Cell.Row - (INTN)gHexBufferImage.DisplayPosition.Row);
  if (Byte != 0 && Line != NULL && Byte <= Line->Size) {
    UINT8 Value = Line->Buffer[Byte - 1];
    CHAR16 Text[2] = { LowerHexDigit (High ? Value >> 4 : Value), 0 };
    ShellLibPrintFormat ((INT32)Cell.Column - 1, (INT32)Cell.Row - 1, u"%s", (const CHAR16 *)Text);
  }
}

}  // namespace

UINTN
BufferImageCursorByte ()
{
  return (gHexBufferImage.BufferPosition.Row - 1) * HEX_LINE_BYTES + gHexBufferImage.BufferPosition.Column;
}

VOID
BufferImageMoveTo (UINTN Row, UINTN Column, BOOLEAN HighBits)
{
  HexBufferImage &Buffer = gHexBufferImage;
  UINTN           Rows   = Screen ().Row;
  Buffer.HighBits        = HighBits;
  INTN Gap               = (INTN)Row - (INTN)Buffer.BufferPosition.Row;
  if (Row > Buffer.LowVisibleRow + Rows - 3) {
    // Below the view: the display row stays and the view follows.
  } else if (Row >= Buffer.LowVisibleRow) {
    Buffer.DisplayPosition.Row = (UINTN)((INTN)Buffer.DisplayPosition.Row + Gap);
  } else if (Row + 1 < Buffer.DisplayPosition.Row) {
    Buffer.DisplayPosition.Row = Row + 1;
  }
  Buffer.BufferPosition         = { Row, Column };
  Buffer.LowVisibleRow          = Row - Buffer.DisplayPosition.Row + 2;
  Buffer.DisplayPosition.Column = HighNibbleColumn (Column) + (HighBits ? 0 : 1);
  HexLine *Target               = BufferImageWalk (Gap);
  if (Target != NULL) {
    Buffer.CurrentLine = Target;
  }
}

VOID
BufferImageSetCursor ()
{
  gST->ConOut->SetCursorPosition (gST->ConOut, gHexBufferImage.DisplayPosition.Column - 1,
                                  gHexBufferImage.DisplayPosition.Row - 1);
}

BOOLEAN
BufferImageInSelection (UINTN Row, UINTN Column)
{
  UINTN First = 0, Last = 0;
  if (Row + gHexBufferImage.LowVisibleRow < 2 ||
      !HighlightOf (Row + gHexBufferImage.LowVisibleRow - 2, &First, &Last)) {
    return FALSE;
  }
  return Column >= HighNibbleColumn (First) && Column <= HighNibbleColumn (Last) + 1;
}

UINTN
BufferImageColumnToByte (UINTN Column, BOOLEAN *HighBits)
{
  *HighBits = FALSE;
  if (Column == 34 || Column < 10) {
    return 0;
  }
  UINTN Offset = Column < 34 ? Column - 10 : Column - 11;
  if (Offset % 3 == 2) {
    return 0;
  }
  *HighBits = Offset % 3 == 0;
  UINTN Byte = Offset / 3 + 1;
  return Byte <= HEX_LINE_BYTES ? Byte : 0;
}

VOID
BufferImageDrawMouse ()
{
  if (!gHexMainEditor.MouseSupported || !gHexMouseNeedRefresh) {
    return;
  }
  gHexMouseNeedRefresh       = FALSE;
  const EditorPosition &Now  = gHexBufferImage.MousePosition;
  const EditorPosition &Then = gHexBufferBackup.MousePosition;
  if (Now.Row == Then.Row && Now.Column == Then.Column && gHexEditorMouseAction) {
    return;
  }
  if (Then.Row >= 2 && Then.Row <= Screen ().Row - 1) {
    DrawCell (Then, BufferImageInSelection (Then.Row, Then.Column) ? SelectedColors () : NormalColors ());
  }
  DrawCell (Now, BufferImageInSelection (Now.Row, Now.Column) ? NormalColors () : SelectedColors ());
  SetColors (NormalColors ());
}

EFI_STATUS
BufferImageRedraw ()
{
  HexBufferImage &Buffer = gHexBufferImage;
  EditorPosition  Size   = Screen ();
  BOOLEAN SameView       = Buffer.LowVisibleRow == gHexBufferBackup.LowVisibleRow;
  if (!gHexEditorFirst && !gHexNeedRefresh && !gHexOnlyLineNeedRefresh && SameView) {
    BufferImageDrawMouse ();
    BufferImageSetCursor ();
    return EFI_SUCCESS;
  }
  gST->ConOut->EnableCursor (gST->ConOut, FALSE);
  if (gHexOnlyLineNeedRefresh && !gHexNeedRefresh && !gHexEditorFirst && SameView && Buffer.CurrentLine != NULL) {
    DrawLine (Buffer.CurrentLine, Buffer.DisplayPosition.Row, Buffer.BufferPosition.Row);
  } else {
    // The rows to draw: all of the area, or for a drag only those of the lines whose highlight changed.
    UINTN FirstRow = 2, LastRow = Size.Row - 1;
    if (gHexEditorMouseAction && SelectionSet ()) {
      UINTN Start = gHexMainEditor.SelectStart, End = gHexMainEditor.SelectEnd;
      if (gHexSelectStartBackup != 0 && gHexSelectStartBackup < Start) {
        Start = gHexSelectStartBackup;
      }
      if (gHexSelectEndBackup > End) {
        End = gHexSelectEndBackup;
      }
      // Screen rows of those lines, kept inside the hex area (none when they are all off it).
      INTN StartRow = (INTN)((Start - 1) / HEX_LINE_BYTES + 1) + 2 - (INTN)Buffer.LowVisibleRow;
      INTN EndRow   = (INTN)((End - 1) / HEX_LINE_BYTES + 1) + 2 - (INTN)Buffer.LowVisibleRow;
      if (EndRow < (INTN)FirstRow) {
        LastRow = FirstRow - 1;
      } else {
        if (StartRow > (INTN)FirstRow) {
          FirstRow = (UINTN)StartRow;
        }
        if (EndRow < (INTN)LastRow) {
          LastRow = (UINTN)EndRow;
        }
      }
    }
    if (Buffer.NumLines > 0 && FirstRow <= LastRow) {
      UINTN    LineNumber = Buffer.LowVisibleRow + FirstRow - 2;
      HexLine *Line       = BufferImageWalk ((INTN)LineNumber - (INTN)Buffer.BufferPosition.Row);
      if (Line == NULL) {
        gST->ConOut->EnableCursor (gST->ConOut, TRUE);
        return EFI_LOAD_ERROR;
      }
      UINTN Row = FirstRow;
      for (; Line != NULL && Row <= LastRow; Row++, LineNumber++) {
        DrawLine (Line, Row, LineNumber);
        Line = IsLastLine (Line) ? NULL : BASE_CR (Line->Link.ForwardLink, HexLine, Link);
      }
      SetColors (NormalColors ());
      for (; Row <= LastRow; Row++) {
        EditorBlankRow (Row, Size.Column, Size.Row);
      }
    }
  }
  BufferImageDrawMouse ();
  BufferImageSetCursor ();
  gHexNeedRefresh         = FALSE;
  gHexOnlyLineNeedRefresh = FALSE;
  gST->ConOut->EnableCursor (gST->ConOut, TRUE);
  return EFI_SUCCESS;
}

namespace {

// To line Row keeping the byte column, or one past a shorter line's last byte.
VOID
MoveToLineKeepingColumn (UINTN Row)
{
  HexLine *Target = BufferImageWalk ((INTN)Row - (INTN)gHexBufferImage.BufferPosition.Row);
  if (Target == NULL) {
    return;
  }
  UINTN Column = gHexBufferImage.BufferPosition.Column;
  if (Target->Size < Column) {
    BufferImageMoveTo (Row, Target->Size + 1, TRUE);
  } else {
    BufferImageMoveTo (Row, Column, gHexBufferImage.HighBits);
  }
}

EFI_STATUS
EnterDigit (UINT8 Digit)
{
  HexBufferImage &Buffer = gHexBufferImage;
  HexLine        *Line   = Buffer.CurrentLine;
  UINTN           Row    = Buffer.BufferPosition.Row;
  UINTN           Column = Buffer.BufferPosition.Column;
  gHexOnlyLineNeedRefresh = TRUE;
  if (Column == Line->Size + 1) {
    Line->Buffer[Line->Size++] = Digit;
    BufferImageMoveTo (Row, Column, FALSE);
  } else {
    Line->Buffer[Column - 1] = (UINT8)((Line->Buffer[Column - 1] << 4) | Digit);
    if (Buffer.HighBits) {
      BufferImageMoveTo (Row, Column, FALSE);
    } else if (Column < HEX_LINE_BYTES) {
      BufferImageMoveTo (Row, Column + 1, TRUE);
    } else {
      gHexOnlyLineNeedRefresh = FALSE;
      gHexNeedRefresh         = TRUE;
      Buffer.Modified         = TRUE;
      if (IsLastLine (Line) && BufferImageAppendLine () == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }
      BufferImageMoveTo (Row + 1, 1, TRUE);
    }
  }
  Buffer.Modified = TRUE;
  return EFI_SUCCESS;
}

// Removes the byte at the 0-based Position and asks for the redraw it needs.
EFI_STATUS
RemoveOne (UINTN Position, BOOLEAN LineOnly)
{
  EFI_STATUS Status = BufferImageRemoveBytes (Position, 1, NULL);
  if (LineOnly && IsLastLine (gHexBufferImage.CurrentLine)) {
    gHexOnlyLineNeedRefresh = TRUE;
  } else {
    gHexNeedRefresh = TRUE;
  }
  gHexBufferImage.Modified = TRUE;
  return Status;
}

}  // namespace

EFI_STATUS
BufferImageHandleKey (const EFI_INPUT_KEY *Key)
{
  HexBufferImage &Buffer = gHexBufferImage;
  HexLine        *Line   = Buffer.CurrentLine;
  UINTN           Rows   = Screen ().Row;
  UINTN           Row    = Buffer.BufferPosition.Row;
  UINTN           Column = Buffer.BufferPosition.Column;
  if (Line == NULL) {
    return EFI_SUCCESS;
  }
  switch (Key->ScanCode) {
    case 0: break;
    case 1:
      if (Row > 1) {
        BufferImageMoveTo (Row - 1, Column, Buffer.HighBits);
      }
      return EFI_SUCCESS;
    case 2:
      if (!IsLastLine (Line)) {
        MoveToLineKeepingColumn (Row + 1);
      }
      return EFI_SUCCESS;
    case 3:
      if (Column > Line->Size) {
        return EFI_SUCCESS;
      }
      if (Column == HEX_LINE_BYTES) {
        if (!IsLastLine (Line)) {
          BufferImageMoveTo (Row + 1, 1, TRUE);
        }
      } else {
        BufferImageMoveTo (Row, Column + 1, TRUE);
      }
      return EFI_SUCCESS;
    case 4:
      if (Column > 1) {
        BufferImageMoveTo (Row, Column - 1, TRUE);
      } else if (Row > 1) {
        BufferImageMoveTo (Row - 1, HEX_LINE_BYTES, TRUE);
      }
      return EFI_SUCCESS;
    case 5: BufferImageMoveTo (Row, 1, TRUE); return EFI_SUCCESS;
    case 6:
      if (Line->Size == HEX_LINE_BYTES) {
        BufferImageMoveTo (Row, HEX_LINE_BYTES, FALSE);
      } else {
        BufferImageMoveTo (Row, Line->Size + 1, TRUE);
      }
      gHexMouseNeedRefresh = TRUE;
      return EFI_SUCCESS;
    case 7: EditorStatusBarSetStatus (u"Unknown Command"); return EFI_SUCCESS;
    case 8:
      if (Column > Line->Size) {
        return EFI_SUCCESS;
      }
      return RemoveOne ((Row - 1) * HEX_LINE_BYTES + Column - 1, TRUE);
    case 9: {
      UINTN Gap = Rows - 2 < Row - 1 ? Rows - 2 : Row - 1;
      BufferImageMoveTo (Row - Gap, Column, Buffer.HighBits);
      return EFI_SUCCESS;
    }
    case 10: {
      UINTN Gap = Rows - 2 < Buffer.NumLines - Row ? Rows - 2 : Buffer.NumLines - Row;
      MoveToLineKeepingColumn (Row + Gap);
      return EFI_SUCCESS;
    }
    default: return EFI_SUCCESS;
  }
  CHAR16 Character = Key->UnicodeChar;
  if (Character == 0 || Character == 9 || Character == 10 || Character == 13) {
    return EFI_SUCCESS;
  }
  if (Character == 8) {
    if (Row == 1 && Column == 1) {
      return EFI_SUCCESS;
    }
    return RemoveOne ((Row - 1) * HEX_LINE_BYTES + Column - 2, Column > 1);
  }
  if (HexDigitValue (Character) >= 0) {
    return EnterDigit ((UINT8)HexDigitValue (Character));
  }
  if (Character >= 32 && Character <= 127) {
    return EFI_SUCCESS;
  }
  EditorStatusBarSetStatus (u"Unknown Command");
  return EFI_SUCCESS;
}
