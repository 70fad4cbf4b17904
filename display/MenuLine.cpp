// Menu lines: one record per displayed statement (three for a date or a time), the line splitter
// that fits text into a column, the rows a line needs, whether it can take the highlight, and
// the painting of its prompt and option columns.
#include "FormDisplay.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Turns the statements of a form into a linked list of line records headed by gMenuOption, then
// measures and paints those records. BuildMenuLines walks the statements and their nested ones and
// has AddMenuLine append the records; ComputeMenuLineHeight later raises a line's row count to fit
// its option text. Counting and painting both cut text with SplitLineByWidth, so the rows reserved
// and the rows drawn follow the same breaks. PaintMenuLine reads Row, PromptColumn and
// OptionColumn from the record, so these must be set before it runs. FreeMenuLines has to empty
// the list before it is built again.
LIST_ENTRY gMenuOption = { &gMenuOption, &gMenuOption };

namespace {

constexpr CHAR16 kCarriageReturn = 0x000D;
constexpr CHAR16 kLineFeed       = 0x000A;

// Statements that have no option column: their prompt spans both.
BOOLEAN
HasNoOptionColumn (const DISPLAY_MENU_OPTION *Line)
{
  switch (MenuLineOpCode (Line)) {
    case EFI_IFR_SUBTITLE_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_RESET_BUTTON_OP:
    case EFI_IFR_REF_OP:
      return TRUE;
    case EFI_IFR_TEXT_OP:
      // A text statement has an option column only when its second text has a string ID.
      return OpCodeWord (Line->Statement->OpCode, offsetof (EFI_IFR_TEXT, TextTwo)) == 0;
    default:
      return FALSE;
  }
}

// Columns of a display string (markers count nothing).
UINTN
TextColumns (const CHAR16 *Text)
{
  // GetStringWidth counts in bytes with the terminator included, so 12 bytes mean 5 columns; the
  // test keeps the subtraction from wrapping.
  UINTN Bytes = GetStringWidth (Text);
  return Bytes >= 2 ? Bytes / 2 - 1 : 0;
}

// The lines Text needs at Width columns (at least 1).
UINTN
CountLines (const CHAR16 *Text, UINT16 Width)
{
  UINT16  Glyph = 1;
  UINT16  Index = 0;
  CHAR16 *Line  = nullptr;
  UINTN   Count = 0;
  // NULL or empty text counts 0 lines, because the splitter returns 0 at once. A failed allocation
  // in the splitter also ends the count early.
  while (SplitLineByWidth (Text, Width, &Glyph, &Index, &Line) != 0) {
    FreePool (Line);
    Count++;
  }
  return Count;
}

// The second text of a text statement, NULL when it has none.
CHAR16 *
SecondText (const DISPLAY_MENU_OPTION *Line)
{
  if (MenuLineOpCode (Line) != EFI_IFR_TEXT_OP) {
    return nullptr;
  }
  // The returned string belongs to the caller, who frees it.
  EFI_STRING_ID Id = OpCodeWord (Line->Statement->OpCode, offsetof (EFI_IFR_TEXT, TextTwo));
  return Id != 0 ? EngineGetString (Id, Line->HiiHandle) : nullptr;
}

// Paints the lines of Text from Line->Row on (skipping the first Skip lines, none below
// BottomRow); Width(text) gives the width each printed line is padded to. Returns the rows used
// below the skip. GrowRows: a text taller than the line raises its rows used.
template <typename WidthOf>
UINTN
PaintColumnText (DISPLAY_MENU_OPTION *Line, const CHAR16 *Text, UINT16 SplitWidth, UINTN Column, UINTN Skip,
                 UINTN BottomRow, BOOLEAN Highlighted, BOOLEAN GrowRows, WidthOf &&Width)
{
  UINT16  Glyph   = 1;
  UINT16  Index   = 0;
  CHAR16 *Piece   = nullptr;
  UINTN   Row     = Line->Row;
  UINTN   Painted = 0;
  while (SplitLineByWidth (Text, SplitWidth, &Glyph, &Index, &Piece) != 0) {
    if (Skip == 0) {
      if (Row <= BottomRow) {
        PaintMenuText (Line, Column, Row, Piece, Width (Piece), Highlighted);
      }
      Painted++;
      // The row moves on, and the line grows, only while text remains. With RowsUsed 1 and three
      // pieces, the first raises it to 2, the second to 3 and the last leaves it. Rows below
      // BottomRow are still counted, so the height does not depend on where the screen ends.
      if (Text[Index] != 0) {
        Row++;
        if (GrowRows && Painted >= Line->RowsUsed) {
          Line->RowsUsed++;
        }
      }
    } else {
      Skip--;
    }
    FreePool (Piece);
  }
  return Painted;
}

}  // namespace

DISPLAY_MENU_OPTION *
MenuLineFromLink (LIST_ENTRY *Link)
{
  // The list head is not embedded in a record, so stepping past either end of the list yields NULL
  // instead of a bogus line.
  if (Link == nullptr || Link == &gMenuOption) {
    return nullptr;
  }
  DISPLAY_MENU_OPTION *Line = (DISPLAY_MENU_OPTION *)((UINT8 *)Link - offsetof (DISPLAY_MENU_OPTION, Link));
  ASSERT (Line->Signature == DISPLAY_MENU_OPTION_SIGNATURE);
  return Line;
}

UINT16
GetPromptWidth (DISPLAY_MENU_OPTION *Line, UINT16 *Extra)
{
  UINTN Width;
  UINTN More;
  // Picks the split width by layout and reports in Extra the columns to pad beyond it. With
  // columns of 30 and 20, a prompt spanning both gets 48 plus 2, and one beside an option gets 29
  // plus 1. A modal form ignores both column widths and takes the menu area less its insets.
  if (gCurrentForm != nullptr && IsModalForm (gCurrentForm)) {
    More        = 3;
    UINTN Menu  = gMenuArea.RightColumn - gMenuArea.LeftColumn;
    UINTN Inset = 2 * (UINTN)gModalInset + 6;
    Width       = Menu > Inset ? Menu - Inset : 1;
  } else if (HasNoOptionColumn (Line)) {
    More  = 2;
    Width = (UINTN)gPromptColumnWidth + gOptionColumnWidth - 2;
  } else {
    More  = 1;
    Width = gPromptColumnWidth > 1 ? gPromptColumnWidth - 1 : 1;
  }
  if (Line->Nested) {
    // A nested line gives up two columns, and the result never drops below 1, since the splitter
    // refuses a width of 0.
    Width = Width > 3 ? Width - 2 : 1;
  }
  if (Extra != nullptr) {
    *Extra = (UINT16)More;
  }
  return (UINT16)Width;
}

UINT16
SplitLineByWidth (const CHAR16 *Text, UINT16 Width, UINT16 *GlyphWidth, UINT16 *Index, CHAR16 **Line)
{
  // GlyphWidth and Index carry the state between calls: start them at 1 and 0 and pass them back
  // unchanged until 0 is returned. The return value counts the characters of the piece with its
  // leading marker and terminator. Zero means the text is used up, an argument is unusable or the
  // allocation failed. Each piece returned is the caller's to free.
  if (Text == nullptr || GlyphWidth == nullptr || Index == nullptr || Line == nullptr || Width == 0 ||
      *GlyphWidth == 0) {
    return 0;
  }
  *Line = nullptr;
  // The index is 16 bits: text past it is not reached.
  auto At = [&] (UINTN Offset) -> CHAR16 { return (UINTN)*Index + Offset < 0xFFFF ? Text[*Index + Offset] : 0; };

  // Stepping over this pair at the start of a piece keeps it from producing a blank line.
  if (At (0) == NARROW_CHAR && At (1) == kCarriageReturn) {
    *Index = (UINT16)(*Index + 2);
  }

  // The width in force at the start becomes the piece's own marker, so that each piece prints
  // correctly by itself; the running width goes on to the next call.
  UINT16 StartGlyph     = *GlyphWidth;
  UINT16 Glyph          = *GlyphWidth;
  UINTN  Columns        = 0;
  UINTN  Offset         = 0;
  UINTN  Shown          = 0;   // characters other than markers
  UINTN  SpaceOffset    = 0;
  UINT16 SpaceGlyph     = 0;
  BOOLEAN HaveSpace     = FALSE;
  BOOLEAN Overflow      = FALSE;
  for (;; Offset++) {
    CHAR16 Char = At (Offset);
    // Markers take no columns but stay in the piece, so Offset can run ahead of Shown.
    if (Char == NARROW_CHAR || Char == WIDE_CHAR) {
      Glyph = Char == WIDE_CHAR ? 2 : 1;
      continue;
    }
    if (Char == kCarriageReturn || Char == kLineFeed || Char == 0) {
      break;
    }
    if (Columns + Glyph > Width) {
      Overflow = TRUE;
      break;
    }
    Columns += Glyph;
    Shown++;
    // Remembers the latest space as a break point, with the glyph width in force there.
    if (Char == u' ') {
      SpaceOffset = Offset;
      SpaceGlyph  = Glyph;
      HaveSpace   = TRUE;
    }
  }
  if (Overflow) {
    if (At (Offset) == u' ') {
      // The text before the space fills the width exactly: break at the space itself.
    } else if (HaveSpace) {
      Offset = SpaceOffset;
      Glyph  = SpaceGlyph;
    } else if (Shown == 0) {
      // Not even one character fits (a wide glyph in one column): take it anyway, or the text
      // would never be used up.
      Offset++;
      Shown = 1;
    }
  }
  // Only markers before the end make no line, so a final line feed adds no empty row. A line break
  // with nothing before it still returns an empty piece, which keeps blank lines in the text.
  if (Shown == 0 && At (Offset) == 0) {
    return 0;
  }

  // The two extra characters are the leading marker and the terminator.
  CHAR16 *Piece = (CHAR16 *)AllocatePool ((Offset + 2) * sizeof (CHAR16));
  if (Piece == nullptr) {
    return 0;
  }
  Piece[0] = StartGlyph == 2 ? WIDE_CHAR : NARROW_CHAR;
  CopyMem (Piece + 1, Text + *Index, Offset * sizeof (CHAR16));
  Piece[Offset + 1] = 0;
  *Line             = Piece;
  *GlyphWidth       = Glyph;

  UINTN Next = *Index + Offset;
  auto  Peek = [&] (UINTN Position) -> CHAR16 { return Position < 0xFFFF ? Text[Position] : 0; };
  // Consumes exactly one separator: a space, or one line break, with CR LF and LF CR counting as
  // one. Two line feeds in a row therefore leave a blank line, and a second space starts the next
  // piece. After a cut inside a word nothing is skipped.
  if (Peek (Next) == u' ') {
    Next++;
  } else if (Peek (Next) == kLineFeed) {
    Next++;
    if (Peek (Next) == kCarriageReturn) {
      Next++;
    }
  } else if (Peek (Next) == kCarriageReturn) {
    Next++;
    if (Peek (Next) == kLineFeed) {
      Next++;
    }
  }
  *Index = (UINT16)(Next < 0xFFFF ? Next : 0xFFFF);
  return (UINT16)(Offset + 2);
}

EFI_STATUS
AddMenuLine (DISPLAY_STATEMENT *Statement, UINT16 *EntryCounter, BOOLEAN Nested)
{
  if (Statement == nullptr || Statement->OpCode == nullptr || EntryCounter == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_IFR_OP_HEADER *OpCode = Statement->OpCode;
  // The prompt's string ID directly follows the two-byte opcode header, so an opcode that is only
  // a header has none.
  EFI_STRING_ID      Prompt = OpCodeLength (OpCode) > 2 ? OpCodeWord (OpCode, 2) : 0;
  if (Prompt == 0) {
    // The browser is another image: a statement without a prompt is refused, not trusted.
    return EFI_INVALID_PARAMETER;
  }
  // A date or time becomes three records sharing one statement and one entry number; FieldIndex
  // tells them apart. The entry counter therefore moves once per statement, after the loop.
  UINTN Count = (OpCode->OpCode == EFI_IFR_DATE_OP || OpCode->OpCode == EFI_IFR_TIME_OP) ? 3 : 1;
  for (UINTN Field = 0; Field < Count; Field++) {
    DISPLAY_MENU_OPTION *Line = (DISPLAY_MENU_OPTION *)AllocateZeroPool (sizeof (DISPLAY_MENU_OPTION));
    if (Line == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Line->Signature   = DISPLAY_MENU_OPTION_SIGNATURE;
    Line->HiiHandle   = gCurrentForm != nullptr ? gCurrentForm->HiiHandle : nullptr;
    Line->Statement   = Statement;
    Line->EntryNumber = *EntryCounter;
    Line->PromptText  = EngineGetString (Prompt, Line->HiiHandle);
    Line->FieldIndex  = Field;
    Line->Grey        = (Statement->Attribute & (DISPLAY_STATEMENT_GRAYOUT | DISPLAY_STATEMENT_LOCKED)) != 0 ||
                 (gCurrentForm != nullptr && (gCurrentForm->Attribute & DISPLAY_FORM_LOCKED) != 0);
    Line->ReadOnly = (Statement->Attribute & DISPLAY_STATEMENT_READ_ONLY) != 0;
    Line->Nested   = Nested;
    if (Count == 3) {
      // Only the last field claims a row, so the three fields together take one screen row.
      Line->RowsUsed = Field == 2 ? 1 : 0;
    } else {
      // GetPromptWidth reads Statement and Nested, so both must be set by now. A NULL prompt
      // counts 0 lines here and is rejected just below; an empty one still gets one row.
      UINTN Rows     = CountLines (Line->PromptText, GetPromptWidth (Line, nullptr));
      Line->RowsUsed = Rows != 0 ? Rows : 1;
    }
    if (Line->PromptText == nullptr) {
      FreePool (Line);
      return EFI_OUT_OF_RESOURCES;
    }
    // A failure on a later field leaves the earlier ones in the list, where FreeMenuLines picks
    // them up.
    InsertTailList (&gMenuOption, &Line->Link);
  }
  (*EntryCounter)++;
  return EFI_SUCCESS;
}

EFI_STATUS
BuildMenuLines (DISPLAY_FORM_DATA *Form)
{
  // Resets the head without freeing anything, so records still linked here would be lost. If
  // building fails, the lines added so far stay in the list.
  InitializeListHead (&gMenuOption);
  UINT16 Entry = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&Form->StatementListHead); !IsNull (&Form->StatementListHead, Link);
       Link             = GetNextNode (&Form->StatementListHead, Link)) {
    DISPLAY_STATEMENT *Statement = StatementFromLink (Link);
    if (Statement == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // A GUID statement gets no line of its own, but the statements nested in it are still visited.
    if (Statement->OpCode->OpCode != EFI_IFR_GUID_OP) {
      EFI_STATUS Status = AddMenuLine (Statement, &Entry, FALSE);
      if (EFI_ERROR (Status)) {
        return Status;
      }
    }
    LIST_ENTRY *Nest = &Statement->NestStatementList;
    for (LIST_ENTRY *Inner = GetFirstNode (Nest); !IsNull (Nest, Inner); Inner = GetNextNode (Nest, Inner)) {
      DISPLAY_STATEMENT *Nested = StatementFromLink (Inner);
      if (Nested == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      if (Nested->OpCode->OpCode != EFI_IFR_GUID_OP) {
        EFI_STATUS Status = AddMenuLine (Nested, &Entry, TRUE);
        if (EFI_ERROR (Status)) {
          return Status;
        }
      }
    }
  }
  return EFI_SUCCESS;
}

VOID
FreeMenuLines ()
{
  // A zeroed head would not compare as empty, and the loop would then follow a NULL link.
  if (gMenuOption.ForwardLink == nullptr) {
    InitializeListHead (&gMenuOption);
  }
  while (!IsListEmpty (&gMenuOption)) {
    DISPLAY_MENU_OPTION *Line = MenuLineFromLink (GetFirstNode (&gMenuOption));
    RemoveEntryList (&Line->Link);
    // The record owns its prompt text but only points at the statement, which is left alone.
    FreePool (Line->PromptText);
    FreePool (Line);
  }
}

VOID
UpdateOptionLineCount (DISPLAY_MENU_OPTION *Line, const CHAR16 *Text)
{
  if (Text == nullptr || gOptionColumnWidth < 2) {
    return;
  }
  // Uses the column less one, the same width PaintMenuLine splits at. The count only ever rises,
  // and date and time fields are left out so that they keep sharing one row.
  UINTN Rows = CountLines (Text, (UINT16)(gOptionColumnWidth - 1));
  if (Rows > Line->RowsUsed && !IsDateTimeLine (Line)) {
    Line->RowsUsed = Rows;
  }
}

VOID
ComputeMenuLineHeight (DISPLAY_MENU_OPTION *Line)
{
  CHAR16    *Option = nullptr;
  EFI_STATUS Status = ProcessOptions (Line, FALSE, &Option, TRUE);
  // An option that cannot be fetched leaves the height the prompt gave. Otherwise the line ends up
  // as tall as its tallest text: a two-row prompt with a three-row option takes three rows.
  if (!EFI_ERROR (Status) && Option != nullptr) {
    UpdateOptionLineCount (Line, Option);
  }
  FreePool (Option);
  CHAR16 *Two = SecondText (Line);
  if (Two != nullptr) {
    UpdateOptionLineCount (Line, Two);
    FreePool (Two);
  }
}

BOOLEAN
IsMenuLineSelectable (DISPLAY_MENU_OPTION *Line)
{
  if (MenuLineOpCode (Line) == EFI_IFR_SUBTITLE_OP || IsMenuLineLocked (Line)) {
    return FALSE;
  }
  // A visible prompt settles the matter without formatting the option. A line with an empty prompt
  // qualifies only if its option or second text shows something.
  if (Line->PromptText != nullptr && Line->PromptText[0] != 0) {
    return TRUE;
  }
  CHAR16    *Option = nullptr;
  EFI_STATUS Status = ProcessOptions (Line, FALSE, &Option, FALSE);
  BOOLEAN    Shown  = !EFI_ERROR (Status) && Option != nullptr && Option[0] != 0;
  FreePool (Option);
  if (Shown) {
    return TRUE;
  }
  CHAR16 *Two = SecondText (Line);
  Shown       = Two != nullptr && Two[0] != 0;
  FreePool (Two);
  return Shown;
}

VOID
SetMenuLineColor (DISPLAY_MENU_OPTION *Line, BOOLEAN Highlighted)
{
  UINTN Attribute = DISPLAY_ATTR_MENU;
  // The order sets the precedence: highlight wins over grey, and grey over the subtitle colour.
  if (Highlighted) {
    Attribute = DISPLAY_ATTR_HIGHLIGHT;
  } else if (Line->Grey) {
    Attribute = DISPLAY_ATTR_GREY;
  } else if (MenuLineOpCode (Line) == EFI_IFR_SUBTITLE_OP) {
    Attribute = DISPLAY_ATTR_SUBTITLE;
  }
  gST->ConOut->SetAttribute (gST->ConOut, Attribute);
}

VOID
PaintMenuText (DISPLAY_MENU_OPTION *Line, UINTN Column, UINTN Row, const CHAR16 *Text, UINTN Width,
               BOOLEAN Highlighted)
{
  if (!Highlighted) {
    DrawTextPadded (Column, Row, Text, Width);
    return;
  }
  // The highlight covers only the text. The padding follows in the line's normal colours, which
  // also stay set on the console afterwards. A 12-column text in a width of 20 gets 8 plain
  // blanks.
  gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_HIGHLIGHT);
  DrawTextAt (Column, Row, Text);
  SetMenuLineColor (Line, FALSE);
  UINTN Columns = TextColumns (Text);
  if (Width > Columns) {
    PrintFormattedAt (Width - Columns, kAtCursor, Row, u"");
  }
}

EFI_STATUS
PaintMenuLine (DISPLAY_MENU_OPTION *Line, UINTN SkipWidth, UINTN BeginColumn, UINTN SkipLines, UINTN BottomRow,
               BOOLEAN Highlighted, BOOLEAN UpdateColumn)
{
  SetMenuLineColor (Line, FALSE);
  CHAR16    *Option = nullptr;
  EFI_STATUS Status = ProcessOptions (Line, FALSE, &Option, FALSE);
  if (EFI_ERROR (Status)) {
    FreePool (Option);
    return Status;
  }

  const EFI_IFR_OP_HEADER *OpCode       = Line->Statement->OpCode;
  // The highlight falls on the option if there is one, and on the prompt only when the option is
  // empty.
  BOOLEAN                  PromptLit    = Highlighted;
  UINTN                    OptionRows   = 0;
  UINTN                    OptionWidth  = gOptionColumnWidth > 1 ? gOptionColumnWidth - 1 : 1;
  if (Option != nullptr && Option[0] != 0) {
    CHAR16 *Text = Option;
    if (IsDateTimeLine (Line)) {
      // Leading blanks are dropped and, with UpdateColumn, turned into a shift of OptionColumn so
      // the field keeps its place. The shift adds up, so repainting a line already positioned must
      // pass FALSE or the field drifts right.
      while (*Text == u' ') {
        Text++;
        if (UpdateColumn) {
          Line->OptionColumn++;
        }
      }
      // Suppressed fields show blanks in place of their digits.
      UINT8  Flags  = OpCodeByte (OpCode, 13);
      UINTN  Length = StrLen (Text);
      // Offsets count from the first character after the stripped blanks, so blanking must come
      // after the stripping; otherwise the new blanks would be stripped as well. Length keeps the
      // writes inside the text.
      auto   Blank  = [&] (UINTN From, UINTN Count) {
        for (UINTN Index = From; Index < From + Count && Index < Length; Index++) {
          Text[Index] = u' ';
        }
      };
      BOOLEAN Date = OpCode->OpCode == EFI_IFR_DATE_OP;
      UINTN   Field = Line->FieldIndex;
      // The flag bits do not follow the same order for both kinds: fields 0, 1 and 2 test 0x02,
      // 0x04 and 0x01 for a date, but 0x01, 0x02 and 0x04 for a time. Field 0 keeps its first
      // character, and field 2 of a date blanks four characters instead of two.
      if (Field == 0 && (Flags & (Date ? 0x02 : 0x01)) != 0) {
        Blank (1, 2);
      } else if (Field == 1 && (Flags & (Date ? 0x04 : 0x02)) != 0) {
        Blank (0, 2);
      } else if (Field == 2 && (Flags & (Date ? 0x01 : 0x04)) != 0) {
        Blank (0, Date ? 4 : 2);
      }
    }
    BOOLEAN DateTime = IsDateTimeLine (Line);
    OptionRows       = PaintColumnText (Line, Text, (UINT16)OptionWidth, Line->OptionColumn, SkipLines, BottomRow,
                                        Highlighted, TRUE, [&] (const CHAR16 *Piece) -> UINTN {
                                    // An ordinary option is padded over the whole column to wipe
                                    // what was there. The first two date or time fields pad no
                                    // further than their own text, since the next field stands on
                                    // the same row; the last one clears most of the rest. With a
                                    // column of 30 these widths are 30, the text's own, and 23.
                                    if (!DateTime) {
                                      return OptionWidth + 1;
                                    }
                                    if (Line->RowsUsed != 0) {
                                      return OptionWidth > 6 ? OptionWidth - 6 : 0;
                                    }
                                    return TextColumns (Piece);
                                  });
    PromptLit = FALSE;
  }
  FreePool (Option);

  UINT16 Extra       = 0;
  UINT16 PromptWidth = GetPromptWidth (Line, &Extra);
  UINTN  PromptRows  = 0;
  SetMenuLineColor (Line, FALSE);
  if (Line->PromptText == nullptr || Line->PromptText[0] == 0) {
    // With no prompt text, the margin and prompt area are still cleared on the line's first row,
    // unless that row is scrolled off or below the area.
    if (SkipLines == 0 && Line->Row <= BottomRow) {
      PrintFormattedAt (SkipWidth + PromptWidth + Extra, BeginColumn, Line->Row, u"");
    }
  } else {
    UINT16  Glyph = 1;
    UINT16  Index = 0;
    CHAR16 *Piece = nullptr;
    UINTN   Row   = Line->Row;
    UINTN   Skip  = SkipLines;
    while (SplitLineByWidth (Line->PromptText, PromptWidth, &Glyph, &Index, &Piece) != 0) {
      if (Skip == 0) {
        if (Row <= BottomRow) {
          SetMenuLineColor (Line, FALSE);
          PrintFormattedAt (SkipWidth, BeginColumn, Row, u"");
          // The triangle goes beside the first row painted, and after the margin has been blanked,
          // which would otherwise erase it. The column test keeps the subtraction from wrapping.
          if (PromptRows == 0 && OpCode->OpCode == EFI_IFR_REF_OP && Line->PromptColumn >= 2) {
            DrawCharAt (Line->PromptColumn - 2, Row, GEOMETRICSHAPE_RIGHT_TRIANGLE);
          }
          PaintMenuText (Line, Line->PromptColumn, Row, Piece, (UINTN)PromptWidth + Extra, PromptLit);
        }
        PromptRows++;
        if (Line->PromptText[Index] != 0) {
          Row++;
        }
      } else {
        Skip--;
      }
      FreePool (Piece);
    }
  }

  CHAR16 *Two = SecondText (Line);
  if (Two != nullptr) {
    SetMenuLineColor (Line, FALSE);
    // The second text is never highlighted. The larger row count is kept so that the clearing
    // below covers both texts.
    UINTN Rows = PaintColumnText (Line, Two, (UINT16)OptionWidth, Line->OptionColumn, SkipLines, BottomRow, FALSE, TRUE,
                                  [&] (const CHAR16 *) -> UINTN { return gOptionColumnWidth; });
    OptionRows = Rows > OptionRows ? Rows : OptionRows;
    FreePool (Two);
  }

  // Rows where only one column had text are cleared in the other.
  if (!HasNoOptionColumn (Line)) {
    SetMenuLineColor (Line, FALSE);
    UINTN From = OptionRows < PromptRows ? OptionRows : PromptRows;
    UINTN To   = OptionRows < PromptRows ? PromptRows : OptionRows;
    for (UINTN Offset = From; Offset < To; Offset++) {
      UINTN Row = Line->Row + Offset;
      if (Row > BottomRow) {
        break;
      }
      if (PromptRows > OptionRows) {
        PrintFormattedAt (gOptionColumnWidth, Line->OptionColumn, Row, u"");
      } else {
        PrintFormattedAt (SkipWidth + PromptWidth + Extra, BeginColumn, Row, u"");
      }
    }
  }
  return EFI_SUCCESS;
}
