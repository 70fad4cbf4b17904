// The footer's key help (two rows of three slots) and hot-key help, and the help column to the
// right of the menu with its pages ("More (D/d)", "More (U/u)").
#include "FormDisplay.h"

#include <DisplayLibStrings.h>
#include <EngineStrings.h>

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

struct SLOT {
  UINTN Column;
  UINTN Width;
};

UINTN
Third ()
{
  return (gScreenArea.RightColumn - gScreenArea.LeftColumn) / 3;
}

SLOT
KeySlot (UINTN Index)
{
  UINTN Left = gScreenArea.LeftColumn;
  UINTN T    = Third ();
  switch (Index) {
    case 0:
      return { Left + 2, T > 2 ? T - 2 : 0 };
    case 1:
      return { Left + T, T };
    default:
      return { Left + 2 * T, gScreenArea.RightColumn - Left - 2 * T - 1 };
  }
}

// Hot key k's slot: right, middle, left.
SLOT
HotKeySlot (UINTN Index)
{
  UINTN Left = gScreenArea.LeftColumn;
  UINTN T    = Third ();
  switch (Index % 3) {
    case 0:
      return { Left + 2 * T, T > 1 ? T - 1 : 0 };
    case 1:
      return { Left + T, T };
    default:
      return { Left + 2, T > 2 ? T - 2 : 0 };
  }
}

UINTN
HotKeyRow (UINTN Index)
{
  return gScreenArea.BottomRow - 4 - Index / 3;
}

VOID
Slot (UINTN Row, SLOT At, const CHAR16 *Text)
{
  if (Text == nullptr) {
    PrintFormattedAt (At.Width, At.Column, Row, u"");
  } else {
    DrawTextPadded (At.Column, Row, Text, At.Width);
  }
}

VOID
Arrows (UINTN Row, SLOT At, BOOLEAN Four)
{
  if (Four) {
    PrintFormattedAt (At.Width, At.Column, Row, u"%c%c%c%c%s", (UINTN)ARROW_UP, (UINTN)ARROW_DOWN,
                      (UINTN)ARROW_RIGHT, (UINTN)ARROW_LEFT, LibText (STR_MOVE_HIGHLIGHT));
  } else {
    PrintFormattedAt (At.Width, At.Column, Row, u"%c%c%s", (UINTN)ARROW_UP, (UINTN)ARROW_DOWN,
                      LibText (STR_MOVE_HIGHLIGHT));
  }
}

// The numeric question's step (0 when the op-code is too short to hold one).
UINT64
NumericStep (const EFI_IFR_OP_HEADER *OpCode)
{
  UINTN  Size   = (UINTN)1 << (OpCodeByte (OpCode, 13) & 3);
  UINTN  Offset = 14 + 2 * Size;
  UINT64 Step   = 0;
  if (Offset + Size > OpCodeLength (OpCode)) {
    return 0;
  }
  for (UINTN Index = 0; Index < Size; Index++) {
    Step |= (UINT64)OpCodeByte (OpCode, Offset + Index) << (8 * Index);
  }
  return Step;
}

// A copy of Text cut to Width columns.
CHAR16 *
CutToWidth (const CHAR16 *Text, UINTN Width)
{
  UINTN   Length = StrLen (Text);
  CHAR16 *Copy   = (CHAR16 *)AllocateCopyPool ((Length + 1) * sizeof (CHAR16), Text);
  if (Copy == nullptr) {
    return nullptr;
  }
  UINTN Columns = 0;
  UINTN Glyph   = 1;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Copy[Index] == NARROW_CHAR || Copy[Index] == WIDE_CHAR) {
      Glyph = Copy[Index] == WIDE_CHAR ? 2 : 1;
      continue;
    }
    if (Columns + Glyph > Width) {
      Copy[Index] = 0;
      break;
    }
    Columns += Glyph;
  }
  return Copy;
}

}  // namespace

VOID
ShowHotKeyHelp (DISPLAY_FORM_DATA *Form, BOOLEAN Show)
{
  UINTN Count = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&Form->HotKeyListHead); !IsNull (&Form->HotKeyListHead, Link);
       Link             = GetNextNode (&Form->HotKeyListHead, Link), Count++) {
    DISPLAY_HOT_KEY *HotKey = HotKeyFromLink (Link);
    SLOT             At     = HotKeySlot (Count);
    if (!Show || HotKey == nullptr || HotKey->HelpString == nullptr) {
      Slot (HotKeyRow (Count), At, nullptr);
      continue;
    }
    CHAR16 *Cut = CutToWidth (HotKey->HelpString, At.Width);
    Slot (HotKeyRow (Count), At, Cut != nullptr ? Cut : u"");
    FreePool (Cut);
  }
  if (!Show) {
    return;
  }
  if (Count % 3 == 0) {
    Slot (HotKeyRow (Count), HotKeySlot (0), nullptr);
    Slot (HotKeyRow (Count), HotKeySlot (1), nullptr);
  } else if (Count % 3 == 1) {
    Slot (HotKeyRow (Count - 1), HotKeySlot (1), nullptr);
  }
}

VOID
ShowKeyHelp (DISPLAY_FORM_DATA *Form, DISPLAY_STATEMENT *Statement, BOOLEAN Editing)
{
  gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_HIGHLIGHT);
  if (IsModalForm (Form)) {
    return;
  }
  UINTN Lower = gScreenArea.BottomRow - 3;
  UINTN Upper = gScreenArea.BottomRow - gFooterRows;
  PrintFormattedAt (1, gScreenArea.LeftColumn + 1, Lower, u"");
  PrintFormattedAt (1, gScreenArea.LeftColumn + 1, Upper, u"");

  const CHAR16 *Esc  = gFormClass == FORMSET_CLASS_FRONT_PAGE ? nullptr : LibText (STR_ESC_EXIT);
  SLOT          C1   = KeySlot (0);
  SLOT          C2   = KeySlot (1);
  SLOT          C3   = KeySlot (2);
  auto Browse = [&] (const CHAR16 *Middle, BOOLEAN FourArrows, const CHAR16 *UpperLeft) {
    ShowHotKeyHelp (Form, TRUE);
    Arrows (Lower, C1, FourArrows);
    Slot (Lower, C2, Middle);
    Slot (Lower, C3, Esc);
    Slot (Upper, C1, UpperLeft);
  };
  auto Edit = [&] (BOOLEAN WithArrows, const CHAR16 *Middle, const CHAR16 *Right) {
    ShowHotKeyHelp (Form, FALSE);
    if (WithArrows) {
      Arrows (Lower, C1, FALSE);
    } else {
      Slot (Lower, C1, nullptr);
    }
    Slot (Lower, C2, Middle);
    Slot (Lower, C3, Right);
  };

  if (Statement == nullptr) {
    ShowHotKeyHelp (Form, TRUE);
    Slot (Lower, C1, nullptr);
    Slot (Lower, C2, nullptr);
    Slot (Lower, C3, Esc);
    Slot (Upper, C1, nullptr);
    return;
  }
  const EFI_IFR_OP_HEADER *OpCode = Statement->OpCode;
  switch (OpCode->OpCode) {
    case EFI_IFR_SUBTITLE_OP:
    case EFI_IFR_TEXT_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_RESET_BUTTON_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_STRING_OP: {
      BOOLEAN Plain = OpCode->OpCode == EFI_IFR_SUBTITLE_OP || OpCode->OpCode == EFI_IFR_TEXT_OP;
      if (!Editing) {
        Browse (Plain ? nullptr : LibText (STR_ENTER_SELECT_ENTRY), FALSE, nullptr);
      } else {
        BOOLEAN Reference = OpCode->OpCode == EFI_IFR_REF_OP;
        Edit (FALSE, Reference ? nullptr : LibText (STR_ENTER_COMPLETE_ENTRY),
              Reference ? nullptr : LibText (STR_ESC_EXIT_ENTRY));
        Slot (Upper, C1, nullptr);
      }
      return;
    }
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_ORDERED_LIST_OP:
      if (!Editing) {
        Browse (LibText (STR_ENTER_SELECT_ENTRY), FALSE, nullptr);
      } else if (OpCode->OpCode == EFI_IFR_ONE_OF_OP) {
        Edit (TRUE, LibText (STR_ENTER_COMPLETE_ENTRY), LibText (STR_ESC_EXIT_ENTRY));
        Slot (Upper, C1, nullptr);
        Slot (Upper, C2, nullptr);
        Slot (Upper, C3, nullptr);
      } else {
        Edit (TRUE, LibText (STR_ENTER_COMPLETE_ENTRY), LibText (STR_ESC_EXIT_ENTRY));
        Slot (Upper, C1, LibText (STR_MOVE_SELECTION_UP));
        Slot (Upper, C2, nullptr);
        Slot (Upper, C3, LibText (STR_MOVE_SELECTION_DOWN));
      }
      return;
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP: {
      BOOLEAN Numeric = OpCode->OpCode == EFI_IFR_NUMERIC_OP;
      if (!Editing) {
        BOOLEAN Adjust = !Numeric || NumericStep (OpCode) != 0;
        Browse (LibText (STR_ENTER_SELECT_ENTRY), !Numeric, Adjust ? LibText (STR_ADJUST_VALUE) : nullptr);
      } else {
        Edit (FALSE, LibText (STR_ENTER_COMPLETE_ENTRY), LibText (STR_ESC_EXIT_ENTRY));
        BOOLEAN Hex = Numeric && (OpCodeByte (OpCode, 13) & 0x30) == 0x20;
        // The right slot is blanked first: a hint wider than the middle slot (27 characters on
        // 80 columns) then stays whole.
        Slot (Upper, C1, nullptr);
        Slot (Upper, C3, nullptr);
        Slot (Upper, C2, LibText (Hex ? STR_HEX_INPUT : STR_DECIMAL_INPUT));
      }
      return;
    }
    case EFI_IFR_CHECKBOX_OP:
      Browse (LibText (STR_TOGGLE_CHECKBOX), FALSE, nullptr);
      return;
    default:
      return;
  }
}

UINTN
SplitHelpText (const CHAR16 *Text, CHAR16 **Block, UINTN *LineWidth)
{
  *Block     = nullptr;
  *LineWidth = 0;
  UINT16 Width = gHelpBlockWidth > 1 ? (UINT16)(gHelpBlockWidth - 1) : 1;
  UINT16 Glyph = 1;
  UINT16 Index = 0;
  CHAR16 *Piece = nullptr;
  UINTN   Count = 0;
  UINTN   Longest = 0;
  UINT16  Length;
  while ((Length = SplitLineByWidth (Text, Width, &Glyph, &Index, &Piece)) != 0) {
    Longest = Length > Longest ? Length : Longest;
    Count++;
    FreePool (Piece);
  }
  if (Count == 0) {
    return 0;
  }
  CHAR16 *Lines = (CHAR16 *)AllocateZeroPool (Count * Longest * sizeof (CHAR16));
  if (Lines == nullptr) {
    return 0;
  }
  Glyph = 1;
  Index = 0;
  for (UINTN Line = 0; Line < Count && SplitLineByWidth (Text, Width, &Glyph, &Index, &Piece) != 0; Line++) {
    StrnCpyS (Lines + Line * Longest, Longest, Piece, Longest - 1);
    FreePool (Piece);
  }
  *Block     = Lines;
  *LineWidth = Longest;
  return Count;
}

VOID
FreeHelpColumn (HELP_COLUMN *Help)
{
  FreePool (Help->Lines);
  FreePool (Help->Header);
  FreePool (Help->Bottom);
  ZeroMem (Help, sizeof (*Help));
}

namespace {

CHAR16 *
HelpText (DISPLAY_MENU_OPTION *Highlight)
{
  if (Highlight == nullptr) {
    return EngineGetString (STR_EMPTY_STRING, gHiiHandle);
  }
  DISPLAY_STATEMENT *Statement = Highlight->Statement;
  UINT8              OpCode    = Statement->OpCode->OpCode;
  BOOLEAN            Invalid   = (OpCode == EFI_IFR_DATE_OP && Statement->CurrentValue.Value.date.Month == 0xFF) ||
                    (OpCode == EFI_IFR_TIME_OP && Statement->CurrentValue.Value.time.Hour == 0xFF);
  EFI_STRING_ID      HelpId    = OpCodeWord (Statement->OpCode, 4);
  CHAR16            *Help      = nullptr;
  if (HelpId != 0 && IsMenuLineSelectable (Highlight)) {
    Help = EngineGetString (HelpId, Highlight->HiiHandle);
  }
  if (!Invalid) {
    return Help != nullptr ? Help : EngineGetString (STR_EMPTY_STRING, gHiiHandle);
  }
  CHAR16 *Failed = EngineGetString (STR_DATE_TIME_FAILED, gHiiHandle);
  if (Help == nullptr) {
    return Failed;
  }
  UINTN   Size     = StrSize (Help) + StrSize (Failed);
  CHAR16 *Combined = (CHAR16 *)AllocatePool (Size);
  if (Combined != nullptr) {
    StrCpyS (Combined, Size / sizeof (CHAR16), Help);
    StrCatS (Combined, Size / sizeof (CHAR16), Failed);
  }
  FreePool (Help);
  FreePool (Failed);
  return Combined;
}

UINTN
Columns (const CHAR16 *Text)
{
  UINTN Bytes = GetStringWidth (Text);
  return Bytes >= 2 ? Bytes / 2 - 1 : 0;
}

// The "More" lines, right-aligned in the help column, from Row on.
VOID
PaintMore (const CHAR16 *Lines, UINTN Count, UINTN Width, UINTN Row)
{
  UINTN HelpColumn = gMenuArea.RightColumn - gHelpBlockWidth;
  gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_MORE);
  for (UINTN Line = 0; Line < Count; Line++) {
    const CHAR16 *Text = Lines + Line * Width;
    UINTN         Used = Columns (Text) + 2;
    PrintFormattedAt (gHelpBlockWidth, HelpColumn, Row + Line, u"");
    DrawTextAt (gMenuArea.RightColumn > Used ? gMenuArea.RightColumn - Used : HelpColumn, Row + Line, Text);
  }
}

}  // namespace

VOID
UpdateHelpColumn (HELP_COLUMN *Help, DISPLAY_MENU_OPTION *Highlight, BOOLEAN Rebuild)
{
  if (gCurrentForm != nullptr && IsModalForm (gCurrentForm)) {
    return;
  }
  UINTN TopRow    = MenuTopRow ();
  UINTN BottomRow = MenuBottomRow ();
  UINTN RowCount  = BottomRow - TopRow + 1;
  if (Rebuild) {
    FreeHelpColumn (Help);
    CHAR16 *Text    = HelpText (Highlight);
    Help->LineCount = Text != nullptr ? SplitHelpText (Text, &Help->Lines, &Help->LineWidth) : 0;
    FreePool (Text);
    Help->PageCount = 1;
    if (Help->LineCount > RowCount && RowCount > 2) {
      CHAR16 *Up        = EngineGetString (STR_MORE_UP, gHiiHandle);
      CHAR16 *Down      = EngineGetString (STR_MORE_DOWN, gHiiHandle);
      Help->HeaderCount = SplitHelpText (Up, &Help->Header, &Help->HeaderWidth);
      Help->BottomCount = SplitHelpText (Down, &Help->Bottom, &Help->BottomWidth);
      FreePool (Up);
      FreePool (Down);
      UINTN Lines = Help->LineCount;
      if (Lines <= 2 * RowCount - 2) {
        Help->PageCount = 2;
      } else {
        Help->PageCount = (Lines - RowCount + 1) / (RowCount - 2) + 1 + ((Lines - RowCount + 1) % (RowCount - 2) != 0);
      }
    }
  }

  UINTN HelpColumn = gMenuArea.RightColumn - gHelpBlockWidth;
  UINTN Row        = TopRow;
  BOOLEAN Last     = Help->PageIndex + 1 >= Help->PageCount;
  UINTN   Reserve  = Last ? 0 : Help->BottomCount;   // rows of "More (D/d)" at the bottom
  UINTN   First    = 0;
  if (Help->PageIndex > 0) {
    PaintMore (Help->Header, Help->HeaderCount, Help->HeaderWidth, Row);
    Row  += Help->HeaderCount;
    First = Help->PageIndex * (RowCount - 2) + 1;
  }
  gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_SUBTITLE);
  for (UINTN Line = First; Line < Help->LineCount && Row + Reserve <= BottomRow; Line++, Row++) {
    DrawTextPadded (HelpColumn, Row, Help->Lines + Line * Help->LineWidth, gHelpBlockWidth);
  }
  if (Last) {
    for (; Row <= BottomRow; Row++) {
      PrintFormattedAt (gHelpBlockWidth, HelpColumn, Row, u"");
    }
    gST->ConOut->SetCursorPosition (gST->ConOut, gMenuArea.RightColumn - 1, BottomRow);
  } else {
    PaintMore (Help->Bottom, Help->BottomCount, Help->BottomWidth, BottomRow + 1 - Help->BottomCount);
  }
}

BOOLEAN
HelpColumnPageKey (HELP_COLUMN *Help, CHAR16 Key)
{
  if (Help->PageCount <= 1) {
    return FALSE;
  }
  if ((Key == u'D' || Key == u'd') && Help->PageIndex + 1 < Help->PageCount) {
    Help->PageIndex++;
  } else if ((Key == u'U' || Key == u'u') && Help->PageIndex > 0) {
    Help->PageIndex--;
  } else if (Key != u'D' && Key != u'd' && Key != u'U' && Key != u'u') {
    return FALSE;
  }
  return TRUE;
}
