// Drawing on the text console: formatted prints with the narrow/wide glyph markers, area clears,
// string widths, the key wait, the status row; the screen layout of a DisplayForm call, the
// front-page test and banner, the title and footer boxes.
#include "FormDisplay.h"

#include <DisplayLibStrings.h>

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Lays out the screen for a form, paints its frame and supplies the console drawing that the
// dialogs share. PrepareFormScreen fills the layout globals in a fixed order: the menu area needs
// the footer height, screen area and form class, and the column widths need the menu area.
// Scanning the op-codes finds the class and collects the banner strings that PaintPageFrame
// prints. Formatted text goes through PrintFormattedAtArgs, which removes the glyph markers and
// switches the attribute instead. Colour and cursor are console state, so one drawing call affects
// the next.
EFI_SCREEN_DESCRIPTOR gScreenArea;
EFI_SCREEN_DESCRIPTOR gMenuArea;
// With 25 rows and the value 4, the footer box has its borders on rows 20 and 23 with two rows
// between them, and row 24 is the status row.
UINTN                 gFooterRows;
UINTN                 gFormClass;
UINT16                gOptionColumnWidth;
UINT16                gPromptColumnWidth;
UINT16                gHelpBlockWidth;
UINT16                gModalInset;
// A one-shot request: PrepareFormScreen clears the screen and resets it.
BOOLEAN               gClearWholeScreen;
// A table of kBannerRows by kBannerColumns string identifiers, 0 for an empty cell. It is
// allocated at the first banner op-code, then kept and zeroed for later forms.
EFI_STRING_ID        *gBannerData;

namespace {

constexpr UINTN kPrintBufferSize = 0x10000;   // bytes

VOID
SetAttribute (UINTN Attribute)
{
  gST->ConOut->SetAttribute (gST->ConOut, Attribute);
}

UINTN
CurrentAttribute ()
{
  return (UINTN)gST->ConOut->Mode->Attribute;
}

// Prints Count characters of Text (a run without markers).
VOID
OutputRun (CHAR16 *Text, UINTN Count)
{
  if (Count == 0) {
    return;
  }
  // OutputString prints up to a terminator, so one is put after the run for the call and the old
  // character restored. Text must therefore be writable and reach at least to Text[Count].
  CHAR16 Saved = Text[Count];
  Text[Count]  = 0;
  gST->ConOut->OutputString (gST->ConOut, Text);
  Text[Count] = Saved;
}

// Spaces from the end of mSpaceBuffer (at most its length).
VOID
OutputSpaces (UINTN Count)
{
  if (mSpaceBuffer == nullptr || Count == 0) {
    return;
  }
  if (Count > kSpaceBufferChars) {
    Count = kSpaceBufferChars;
  }
  // Starting Count characters before the terminator prints exactly Count spaces without building a
  // string.
  gST->ConOut->OutputString (gST->ConOut, mSpaceBuffer + kSpaceBufferChars - Count);
}

}  // namespace

// Prints at Column and Row, or at the cursor for kAtCursor, and pads with spaces up to Width
// columns; Width 0 means no padding. Returns the characters printed, without markers or padding,
// and 0 if the buffer cannot be allocated.
UINTN
PrintFormattedAtArgs (UINTN Width, UINTN Column, UINTN Row, const CHAR16 *Format, const PRINT_ARGS &Arguments)
{
  if (Column != kAtCursor) {
    gST->ConOut->SetCursorPosition (gST->ConOut, Column, Row);
  }
  CHAR16 *Buffer = (CHAR16 *)AllocatePool (kPrintBufferSize);
  if (Buffer == nullptr) {
    return 0;
  }
  UnicodeFormatPrintArgs (Buffer, kPrintBufferSize, Format, Arguments);

  // Text starts narrow, even if an earlier print left the wide bit set.
  UINTN Attribute = CurrentAttribute () & ~(UINTN)DISPLAY_ATTR_WIDE;
  SetAttribute (Attribute);
  UINTN Printed   = 0;   // characters
  UINTN Columns   = 0;
  UINTN Glyph     = 1;
  UINTN RunStart  = 0;
  UINTN Index     = 0;
  for (;; Index++) {
    CHAR16 Char = Buffer[Index];
    // A marker or the terminator ends a run, which is printed under the attribute set before it.
    // For "ab", WIDE_CHAR, "cd", Printed is 4 and Columns is 2 + 4 = 6, so Width 10 adds 4 spaces.
    if (Char == NARROW_CHAR || Char == WIDE_CHAR || Char == 0) {
      OutputRun (Buffer + RunStart, Index - RunStart);
      Printed  += Index - RunStart;
      Columns  += (Index - RunStart) * Glyph;
      RunStart  = Index + 1;
      if (Char == 0) {
        break;
      }
      Glyph = Char == WIDE_CHAR ? 2 : 1;
      SetAttribute (Glyph == 2 ? Attribute | DISPLAY_ATTR_WIDE : Attribute);
    }
  }
  // Drops the wide bit before the padding, which is counted as one column per space.
  SetAttribute (Attribute);
  if (Width > Columns) {
    OutputSpaces (Width - Columns);
  }
  FreePool (Buffer);
  return Printed;
}

UINTN
DrawCharAt (UINTN Column, UINTN Row, CHAR16 Character)
{
  return PrintFormattedAt (0, Column, Row, u"%c", Character);
}

UINTN
DrawTextAt (UINTN Column, UINTN Row, const CHAR16 *Text)
{
  return PrintFormattedAt (0, Column, Row, u"%s", Text);
}

UINTN
DrawTextPadded (UINTN Column, UINTN Row, const CHAR16 *Text, UINTN Width)
{
  return PrintFormattedAt (Width, Column, Row, u"%s", Text);
}

// Right is left out but Bottom is included, so a single row is cleared with Top equal to Bottom.
// Attribute stays set afterwards and the cursor ends at Left, Top, even when there is nothing to
// clear.
VOID
ClearArea (UINTN Left, UINTN Right, UINTN Top, UINTN Bottom, UINTN Attribute)
{
  SetAttribute (Attribute);
  if (Right > Left && mSpaceBuffer != nullptr) {
    UINTN Count = Right - Left;
    for (UINTN Row = Top; Row <= Bottom; Row++) {
      gST->ConOut->SetCursorPosition (gST->ConOut, Left, Row);
      OutputSpaces (Count);
    }
  }
  gST->ConOut->SetCursorPosition (gST->ConOut, Left, Top);
}

// Writes no terminator; that is left to the caller.
VOID
FillSpaces (CHAR16 *Buffer, UINTN Count)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    Buffer[Index] = u' ';
  }
}

// Returns bytes, terminator included, not columns: four columns give (4 + 1) * 2 = 10. Callers
// halve it for columns plus one, and subtract 1 for the columns alone. Null gives 0, while an
// empty string gives 2.
UINTN
GetStringWidth (const CHAR16 *Text)
{
  if (Text == nullptr) {
    return 0;
  }
  UINTN Columns = 0;
  UINTN Glyph   = 1;
  for (; *Text != 0; Text++) {
    if (*Text == NARROW_CHAR || *Text == WIDE_CHAR) {
      Glyph = *Text == WIDE_CHAR ? 2 : 1;
      continue;
    }
    Columns += Glyph;
  }
  return (Columns + 1) * sizeof (CHAR16);
}

UINTN
LibStringWidth (const CHAR16 *Text)
{
  return GetStringWidth (Text);
}

// Reads before waiting, so a key already queued is returned at once; errors are retried and never
// reach the caller.
EFI_STATUS
WaitKey (EFI_INPUT_KEY *Key)
{
  for (;;) {
    EFI_STATUS Status = gST->ConIn->ReadKeyStroke (gST->ConIn, Key);
    if (!EFI_ERROR (Status)) {
      return EFI_SUCCESS;
    }
    if (Status == EFI_NOT_READY) {
      UINTN Index;
      gBS->WaitForEvent (1, &gST->ConIn->WaitForKey, &Index);
    }
  }
}

// Shows or erases a mark on the last screen row, below the footer box. The input error mark starts
// at one third of the width and the changed mark at two thirds; another Kind is ignored.
VOID
ShowStatusFlag (UINTN Kind, BOOLEAN On)
{
  UINTN         Third = (gScreenArea.RightColumn - gScreenArea.LeftColumn) / 3;
  UINTN         Row   = gScreenArea.BottomRow - 1;
  UINTN         Column;
  EFI_STRING_ID Text;
  UINTN         Attribute;
  if (Kind == STATUS_FLAG_INPUT_ERROR) {
    Column    = gScreenArea.LeftColumn + Third;
    Text      = STR_INPUT_ERROR_MARK;
    Attribute = DISPLAY_ATTR_INPUT_ERROR;
  } else if (Kind == STATUS_FLAG_SETTINGS_CHANGED) {
    Column    = gScreenArea.LeftColumn + 2 * Third;
    Text      = STR_CONFIGURATION_CHANGED;
    Attribute = DISPLAY_ATTR_CHANGED;
  } else {
    return;
  }
  if (On) {
    SetAttribute (Attribute);
    DrawTextAt (Column, Row, LibText (Text));
    return;
  }
  SetAttribute (DISPLAY_ATTR_CLEAR);
  UINTN Width = GetStringWidth (LibText (Text)) / 2 - 1;
  for (UINTN Index = 0; Index < Width; Index++) {
    PrintFormattedAt (0, Column + Index, Row, u"  ");
  }
}

// ---- Layout -----------------------------------------------------------------------------------

UINTN
CountHotKeys (DISPLAY_FORM_DATA *Form)
{
  UINTN Count = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&Form->HotKeyListHead); !IsNull (&Form->HotKeyListHead, Link);
       Link             = GetNextNode (&Form->HotKeyListHead, Link)) {
    Count++;
  }
  return Count;
}

// Takes the form class and banner strings from one op-code and ignores those that are too short or
// of another kind. It only ever raises gFormClass to the front page, so the caller must set the
// default first.
VOID
ScanExtensionOpCode (const EFI_IFR_OP_HEADER *OpCode)
{
  if (OpCode == nullptr) {
    return;
  }
  UINT8        Length = OpCodeLength (OpCode);
  const UINT8 *Bytes  = (const UINT8 *)OpCode;
  if (OpCode->OpCode == EFI_IFR_FORM_SET_OP) {
    if (Length < sizeof (EFI_IFR_FORM_SET)) {
      return;
    }
    EFI_GUID Guid;
    // GUIDs inside an op-code need not be aligned, so they are copied out before the comparison.
    CopyMem (&Guid, Bytes + offsetof (EFI_IFR_FORM_SET, Guid), sizeof (Guid));
    if (CompareGuid (&Guid, &FrontPageFormSetGuid)) {
      gFormClass = FORMSET_CLASS_FRONT_PAGE;
      return;
    }
    // The low two bits of Flags give the number of class GUIDs, 0 to 3, that follow the fixed
    // part; the check against Length stops at one that is not wholly there.
    UINTN ClassCount = Bytes[offsetof (EFI_IFR_FORM_SET, Flags)] & 3;
    for (UINTN Index = 0; Index < ClassCount; Index++) {
      UINTN Offset = sizeof (EFI_IFR_FORM_SET) + Index * sizeof (EFI_GUID);
      if (Offset + sizeof (EFI_GUID) > Length) {
        break;
      }
      CopyMem (&Guid, Bytes + Offset, sizeof (Guid));
      if (CompareGuid (&Guid, &FrontPageFormSetGuid)) {
        gFormClass = FORMSET_CLASS_FRONT_PAGE;
        return;
      }
    }
    return;
  }
  // The header and GUID take 2 + 16 = 18 bytes, so the extra one guarantees that Bytes[18], the
  // extension code, exists.
  if (OpCode->OpCode != EFI_IFR_GUID_OP || Length < sizeof (EFI_IFR_GUID) + 1) {
    return;
  }
  EFI_GUID Guid;
  CopyMem (&Guid, Bytes + 2, sizeof (Guid));
  if (!CompareGuid (&Guid, &IfrExtensionGuid)) {
    return;
  }
  UINT8 Extension = Bytes[18];
  if (Extension == IFR_EXTENSION_OP_BANNER) {
    // A banner counts only once the front page has been recognised, so the op-code that sets the
    // class must be scanned earlier.
    if (gFormClass != FORMSET_CLASS_FRONT_PAGE || Length < sizeof (IFR_EXTENSION_BANNER)) {
      return;
    }
    if (gBannerData == nullptr) {
      gBannerData = (EFI_STRING_ID *)AllocateZeroPool (kBannerRows * kBannerColumns * sizeof (EFI_STRING_ID));
      if (gBannerData == nullptr) {
        return;
      }
    }
    UINT16 Title     = OpCodeWord (OpCode, offsetof (IFR_EXTENSION_BANNER, Title));
    UINT16 Line      = OpCodeWord (OpCode, offsetof (IFR_EXTENSION_BANNER, LineNumber));
    UINT8  Alignment = Bytes[offsetof (IFR_EXTENSION_BANNER, Alignment)];
    // Cells outside the table are ignored; a later banner for the same cell replaces the earlier
    // one.
    if (Line < kBannerRows && Alignment < kBannerColumns) {
      gBannerData[Line * kBannerColumns + Alignment] = Title;
    }
  } else if (Extension == IFR_EXTENSION_OP_SUBCLASS) {
    if (Length >= sizeof (IFR_EXTENSION_CLASS) &&
        OpCodeWord (OpCode, offsetof (IFR_EXTENSION_CLASS, Value)) == FORMSET_CLASS_FRONT_PAGE) {
      gFormClass = FORMSET_CLASS_FRONT_PAGE;
    }
  }
}

namespace {

// Nested statements are scanned with WithNested FALSE, so the recursion goes one level deep at
// most.
VOID
ScanStatementList (LIST_ENTRY *Head, BOOLEAN WithNested)
{
  for (LIST_ENTRY *Link = GetFirstNode (Head); !IsNull (Head, Link); Link = GetNextNode (Head, Link)) {
    DISPLAY_STATEMENT *Statement = StatementFromLink (Link);
    if (Statement == nullptr) {
      continue;
    }
    ScanExtensionOpCode (Statement->OpCode);
    if (WithNested) {
      ScanStatementList (&Statement->NestStatementList, FALSE);
    }
  }
}

// A row of the box: Left corner, the line, Right corner.
VOID
DrawBoxLine (UINTN Row, CHAR16 Left, CHAR16 Right, const CHAR16 *Line)
{
  // Line must be two columns shorter than the screen area, since the right corner is drawn
  // wherever the cursor stops.
  DrawCharAt (gScreenArea.LeftColumn, Row, Left);
  DrawTextAt (kAtCursor, Row, Line);
  DrawCharAt (kAtCursor, Row, Right);
}

}  // namespace

// A front page gets banner strings and a plain footer band; other forms get a boxed title and a
// boxed footer. If the line buffer cannot be allocated, neither the boxes nor the status flag are
// drawn.
VOID
PaintPageFrame (DISPLAY_FORM_DATA *Form)
{
  UINTN Left   = gScreenArea.LeftColumn;
  UINTN Right  = gScreenArea.RightColumn;
  UINTN Top    = gScreenArea.TopRow;
  UINTN Bottom = gScreenArea.BottomRow;

  if (gFormClass == FORMSET_CLASS_FRONT_PAGE) {
    ClearArea (Left, Right, Top, Top + kBannerRows - 1, DISPLAY_ATTR_SUBTITLE);
    if (gBannerData != nullptr) {
      for (UINTN Row = 0; Row < kBannerRows; Row++) {
        for (UINTN Column = 0; Column < kBannerColumns; Column++) {
          EFI_STRING_ID Id = gBannerData[Row * kBannerColumns + Column];
          if (Id == 0) {
            continue;
          }
          CHAR16 *Text = EngineGetString (Id, Form->HiiHandle);
          // With 80 columns from 0, the three banner columns start at 1, 26 and 53.
          UINTN   At   = Column == 0 ? Left + 1 : Column == 1 ? Left + (Right - Left) / 3 : Left + (2 * (Right - Left)) / 3;
          DrawTextAt (At, Top + Row, Text);
          FreePool (Text);
        }
      }
    }
    ClearArea (Left, Right, Bottom - gFooterRows - 1, Bottom - 2, DISPLAY_ATTR_HIGHLIGHT);
  } else {
    // PrepareFormScreen accepts only areas wider than two columns, so this cannot wrap.
    UINTN   LineLength = Right - Left - 2;
    CHAR16 *Line       = (CHAR16 *)AllocatePool ((LineLength + 1) * sizeof (CHAR16));
    if (Line == nullptr) {
      return;
    }
    // SetMem16 takes its length in bytes, not characters.
    SetMem16 (Line, LineLength * sizeof (CHAR16), BOXDRAW_HORIZONTAL);
    Line[LineLength] = 0;

    SetAttribute (DISPLAY_ATTR_FRAME);
    DrawBoxLine (Top, BOXDRAW_DOWN_RIGHT, BOXDRAW_DOWN_LEFT, Line);
    DrawCharAt (Left, Top + 1, BOXDRAW_VERTICAL);
    DrawCharAt (Right - 1, Top + 1, BOXDRAW_VERTICAL);
    CHAR16 *Title   = EngineGetString (Form->FormTitle, Form->HiiHandle);
    UINTN   Columns = GetStringWidth (Title) / 2 - 1;
    // Left + Right centres the title in console coordinates. For 0, 80 and a title of 10 columns,
    // Start is (80 - 11) / 2 = 34; a title too long to centre starts next to the left border.
    UINTN   Start   = Left + Right > Columns + 1 ? (Left + Right - (Columns + 1)) / 2 : 0;
    if (Start < Left + 1) {
      Start = Left + 1;
    }
    // An empty string padded to a width blanks the row left of the title; the next call pads from
    // the title to the right border. With Start 34 these cover columns 1 to 33 and 34 to 78.
    PrintFormattedAt (Start - (Left + 1), Left + 1, Top + 1, u"");
    DrawTextPadded (Start, Top + 1, Title, Right - 1 > Start ? Right - 1 - Start : 0);
    FreePool (Title);
    DrawBoxLine (Top + 2, BOXDRAW_UP_RIGHT, BOXDRAW_UP_LEFT, Line);

    DrawBoxLine (Bottom - gFooterRows - 1, BOXDRAW_DOWN_RIGHT, BOXDRAW_DOWN_LEFT, Line);
    for (UINTN Row = Bottom - gFooterRows; Row <= Bottom - 3; Row++) {
      DrawCharAt (Left, Row, BOXDRAW_VERTICAL);
      DrawCharAt (Right - 1, Row, BOXDRAW_VERTICAL);
    }
    DrawBoxLine (Bottom - 2, BOXDRAW_UP_RIGHT, BOXDRAW_UP_LEFT, Line);
    FreePool (Line);
  }
  ShowStatusFlag (STATUS_FLAG_SETTINGS_CHANGED, Form->SettingChangedFlag);
}

// Computes the layout and paints the frame. On an error nothing has been drawn, but gFooterRows
// and gScreenArea have already changed.
EFI_STATUS
PrepareFormScreen (DISPLAY_FORM_DATA *Form)
{
  gFooterRows = 4 + CountHotKeys (Form) / 3;

  UINTN Columns = 0;
  UINTN Rows    = 0;
  ZeroMem (&gScreenArea, sizeof (gScreenArea));
  // The status is not checked: sizes left at zero by a failed query are rejected by the tests
  // below.
  gST->ConOut->QueryMode (gST->ConOut, gST->ConOut->Mode->Mode, &Columns, &Rows);
  gScreenArea.RightColumn = Columns;
  gScreenArea.BottomRow   = Rows;
  if (Form->ScreenDimensions != nullptr) {
    EFI_SCREEN_DESCRIPTOR Screen = *Form->ScreenDimensions;
    // The order of the tests matters: right must exceed left, and bottom top, before the unsigned
    // subtractions. With 4 footer rows the area needs at least 15 rows.
    if (Screen.RightColumn > Columns || Screen.BottomRow > Rows || Screen.RightColumn <= Screen.LeftColumn ||
        Screen.BottomRow <= Screen.TopRow || Screen.RightColumn - Screen.LeftColumn <= 2 ||
        Screen.BottomRow - Screen.TopRow <= gFooterRows + 10) {
      return EFI_INVALID_PARAMETER;
    }
    gScreenArea = Screen;
  } else if (Columns <= 2 || Rows <= gFooterRows + 10) {
    // A console too small for the frame: nothing sensible can be drawn.
    return EFI_UNSUPPORTED;
  }

  // The banner is the front page's own: a later front page starts from an empty table.
  if (gBannerData != nullptr) {
    ZeroMem (gBannerData, kBannerRows * kBannerColumns * sizeof (EFI_STRING_ID));
  }
  // The default comes before the scans, which can only raise it. StatementListOSF goes first, so a
  // front page recognised there lets banners in the second list be accepted.
  gFormClass = FORMSET_CLASS_PLATFORM_SETUP;
  ScanStatementList (&Form->StatementListOSF, FALSE);
  ScanStatementList (&Form->StatementListHead, TRUE);

  gMenuArea.LeftColumn  = gScreenArea.LeftColumn;
  gMenuArea.RightColumn = gScreenArea.RightColumn;
  // Needs the class from the scans: the menu starts below the banner, or below the three rows of
  // the title box.
  gMenuArea.TopRow      = gScreenArea.TopRow + (gFormClass == FORMSET_CLASS_FRONT_PAGE ? kBannerRows : 3);
  gMenuArea.BottomRow   = gScreenArea.BottomRow - gFooterRows - 1;

  // A modal form clears the console from column 0 and row 0 each time and gets no frame.
  if (gClearWholeScreen || IsModalForm (Form)) {
    SetAttribute (DISPLAY_ATTR_HIGHLIGHT);
    ClearArea (0, gScreenArea.RightColumn, 0, gScreenArea.BottomRow - 1, DISPLAY_ATTR_CLEAR);
    gClearWholeScreen = FALSE;
  }
  if (!IsModalForm (Form)) {
    PaintPageFrame (Form);
  }

  // A width of 80 gives Third 26, so the option column is 27, the help block 23, the prompt column
  // 80 - 52 - 1 = 27 and the modal inset 13.
  UINTN Width         = gMenuArea.RightColumn - gMenuArea.LeftColumn;
  UINTN Third         = Width / 3;
  gOptionColumnWidth  = (UINT16)(Third + 1);
  gHelpBlockWidth     = (UINT16)(Third > 3 ? Third - 3 : 0);
  gPromptColumnWidth  = (UINT16)(Width - 2 * Third - 1);
  gModalInset         = (UINT16)(Width / 6);
  return EFI_SUCCESS;
}
