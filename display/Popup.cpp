// The HII popup protocol: a message of the caller's string package in a titled box with a row of
// buttons, on the whole console.
#include "InputHandler.h"

#include <EngineStrings.h>

#include <hii/HiiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINT16 kScanRight      = 0x03;
constexpr UINT16 kScanLeft       = 0x04;
constexpr CHAR16 kCarriageReturn = 0x0D;
constexpr CHAR16 kLineFeed       = 0x0A;

constexpr UINT32 DISPLAY_POPUP_BUTTON_SIGNATURE = (UINT32)DisplaySignature ("usso");

struct POPUP_BUTTON_KIND {
  EFI_STRING_ID            Text;
  EFI_HII_POPUP_SELECTION  Selection;
};

struct POPUP_TYPE_INFO {
  UINTN              RowWidth;   // the button row's width
  UINTN              Count;
  POPUP_BUTTON_KIND  Buttons[3];
};

constexpr POPUP_TYPE_INFO kPopupTypes[] = {
  { 6 + 4, 1, { { STR_OK_BUTTON, EfiHiiPopupSelectionOk } } },
  { 6 + 8 + 6, 2, { { STR_OK_BUTTON, EfiHiiPopupSelectionOk }, { STR_CANCEL_BUTTON, EfiHiiPopupSelectionCancel } } },
  { 7 + 6 + 6, 2, { { STR_YES_BUTTON, EfiHiiPopupSelectionYes }, { STR_NO_BUTTON, EfiHiiPopupSelectionNo } } },
  { 7 + 6 + 8 + 8, 3,
    { { STR_YES_BUTTON, EfiHiiPopupSelectionYes },
      { STR_NO_BUTTON, EfiHiiPopupSelectionNo },
      { STR_CANCEL_BUTTON, EfiHiiPopupSelectionCancel } } },
};

// One button of the row (pool record, kept in a list while the popup is up).
struct DISPLAY_POPUP_BUTTON {
  UINT32                   Signature;
  LIST_ENTRY               Link;
  EFI_HII_POPUP_SELECTION  Selection;
  const CHAR16            *Text;
  UINTN                    Index;
  UINTN                    Row;
  UINTN                    Column;
  UINTN                    HighestIndex;
  UINTN                    LowestIndex;
};

// The line of Message starting at *Index (advanced past its break): its characters in *Length.
// FALSE at the end of the message.
BOOLEAN
NextMessageLine (const CHAR16 *Message, UINTN *Index, UINTN *Start, UINTN *Length)
{
  if (Message[*Index] == 0) {
    return FALSE;
  }
  *Start = *Index;
  UINTN End = *Index;
  while (Message[End] != 0 && Message[End] != kCarriageReturn && Message[End] != kLineFeed) {
    End++;
  }
  *Length = End - *Start;
  if (Message[End] != 0) {
    CHAR16 First = Message[End++];
    if ((Message[End] == kCarriageReturn || Message[End] == kLineFeed) && Message[End] != First) {
      End++;   // CR LF and LF CR are one break
    }
  }
  *Index = End;
  return TRUE;
}

// Columns of Length characters of Text, glyph markers counted as the engine prints them.
UINTN
LineColumns (const CHAR16 *Text, UINTN Length)
{
  UINTN Columns = 0;
  UINTN Glyph   = 1;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Text[Index] == NARROW_CHAR) {
      Glyph = 1;
    } else if (Text[Index] == WIDE_CHAR) {
      Glyph = 2;
    } else {
      Columns += Glyph;
    }
  }
  return Columns;
}

// Characters of Text that fit in Columns.
UINTN
CharactersFitting (const CHAR16 *Text, UINTN Length, UINTN Columns)
{
  UINTN Used  = 0;
  UINTN Glyph = 1;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Text[Index] == NARROW_CHAR || Text[Index] == WIDE_CHAR) {
      Glyph = Text[Index] == WIDE_CHAR ? 2 : 1;
      continue;
    }
    if (Used + Glyph > Columns) {
      return Index;
    }
    Used += Glyph;
  }
  return Length;
}

const CHAR16 *
PopupTitle (EFI_HII_POPUP_STYLE Style)
{
  switch (Style) {
  case EfiHiiPopupStyleError:
    return EngineText (STR_ERROR_TITLE);
  case EfiHiiPopupStyleWarning:
    return EngineText (STR_WARNING_TITLE);
  default:
    return EngineText (STR_INFO_TITLE);
  }
}

VOID
FreeButtons (LIST_ENTRY *Buttons)
{
  while (!IsListEmpty (Buttons)) {
    LIST_ENTRY *Link = GetFirstNode (Buttons);
    RemoveEntryList (Link);
    DISPLAY_POPUP_BUTTON *Button = BASE_CR (Link, DISPLAY_POPUP_BUTTON, Link);
    Button->Signature            = 0;
    FreePool (Button);
  }
}

VOID
DrawButtons (LIST_ENTRY *Buttons, UINTN Current)
{
  for (LIST_ENTRY *Link = GetFirstNode (Buttons); !IsNull (Buttons, Link); Link = GetNextNode (Buttons, Link)) {
    DISPLAY_POPUP_BUTTON *Button = BASE_CR (Link, DISPLAY_POPUP_BUTTON, Link);
    gST->ConOut->SetAttribute (gST->ConOut, Button->Index == Current ? DISPLAY_ATTR_HIGHLIGHT : DISPLAY_ATTR_POPUP);
    DrawTextAt (Button->Column, Button->Row, Button->Text);
  }
  gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_POPUP);
}

}  // namespace

VOID
HiiPopupMeasure (const CHAR16 *Message, UINTN *LineCount, UINTN *Widest)
{
  UINTN Index = 0, Start = 0, Length = 0;
  *LineCount  = 0;
  *Widest     = 0;
  while (NextMessageLine (Message, &Index, &Start, &Length)) {
    UINTN Columns = LineColumns (Message + Start, Length);
    *Widest       = Columns > *Widest ? Columns : *Widest;
    (*LineCount)++;
  }
}

VOID
HiiPopupLayout (EFI_HII_POPUP_TYPE Type, UINTN LineCount, UINTN Widest, UINTN Columns, UINTN Rows,
                HII_POPUP_LAYOUT *Layout)
{
  const POPUP_TYPE_INFO &Info = kPopupTypes[(UINT32)Type <= EfiHiiPopupTypeYesNoCancel ? (UINT32)Type : 0u];
  *Layout                     = {};
  Layout->LineCount           = LineCount;
  Layout->ShownLines          = Rows >= 7 && LineCount > Rows - 7 ? Rows - 7 : (Rows >= 7 ? LineCount : 0);
  Layout->Width               = Widest > Info.RowWidth ? Widest : Info.RowWidth;
  if (Columns >= 2 && Layout->Width > Columns - 2) {
    Layout->Width = Columns - 2;
  }
  Layout->StartColumn = Columns >= Layout->Width + 2 ? (Columns - Layout->Width - 2) / 2 : 0;
  Layout->EndColumn   = Layout->StartColumn + Layout->Width + 1;
  Layout->StartRow    = Rows >= Layout->ShownLines + 7 ? (Rows - Layout->ShownLines - 7) / 2 : 0;
  Layout->EndRow      = Layout->StartRow + Layout->ShownLines + 5;

  UINTN Start  = Layout->StartColumn;
  UINTN End    = Layout->EndColumn;
  UINTN Height = End + 1 - Start;   // the popup's width in columns
  auto  Part   = [] (UINTN Total, UINTN Used, UINTN Parts) { return Total > Used ? (Total - Used) / Parts : 0; };
  Layout->ButtonCount = Info.Count;
  switch (Type) {
  case EfiHiiPopupTypeOk:
    Layout->ButtonColumn[0] = Start + Part (Height, 6, 2);
    break;
  case EfiHiiPopupTypeOkCancel:
    Layout->ButtonColumn[0] = Start + Part (Height, 6 + 8, 3);
    Layout->ButtonColumn[1] = End + 1 - Part (Height, 6 + 8, 3) - 8;
    break;
  case EfiHiiPopupTypeYesNo:
    Layout->ButtonColumn[0] = Start + Part (Height, 7 + 6, 3);
    Layout->ButtonColumn[1] = End + 1 - Part (Height, 7 + 6, 3) - 6;
    break;
  default:
    Layout->ButtonColumn[0] = Start + Part (Height, 8 + 7 + 6, 4);
    Layout->ButtonColumn[1] = Start + Part (Height, 6, 2);
    Layout->ButtonColumn[2] = End + 1 - 8 - Part (Height, 8 + 7 + 6, 4);
    break;
  }
}

EFI_STATUS EFIAPI
CreatePopup (EFI_HII_POPUP_PROTOCOL *This, EFI_HII_POPUP_STYLE PopupStyle, EFI_HII_POPUP_TYPE PopupType,
             EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Message, EFI_HII_POPUP_SELECTION *UserSelection)
{
  if ((UINT32)PopupType > EfiHiiPopupTypeYesNoCancel || HiiHandle == nullptr || Message == 0) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Text = HiiFetchString (HiiHandle, Message);
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out   = gST->ConOut;
  EFI_SIMPLE_TEXT_OUTPUT_MODE      Saved = *Out->Mode;
  Out->EnableCursor (Out, FALSE);
  Out->SetAttribute (Out, DISPLAY_ATTR_POPUP);

  UINTN Columns = 80, Rows = 25;
  if (EFI_ERROR (Out->QueryMode (Out, (UINTN)Out->Mode->Mode, &Columns, &Rows))) {
    Columns = 80;
    Rows    = 25;
  }
  UINTN LineCount = 0, Widest = 0;
  HiiPopupMeasure (Text, &LineCount, &Widest);
  HII_POPUP_LAYOUT Layout;
  HiiPopupLayout (PopupType, LineCount, Widest, Columns, Rows, &Layout);
  UINTN SC = Layout.StartColumn, EC = Layout.EndColumn, SR = Layout.StartRow, ER = Layout.EndRow;

  auto Restore = [&] () {
    Out->SetCursorPosition (Out, (UINTN)Saved.CursorColumn, (UINTN)Saved.CursorRow);
    Out->EnableCursor (Out, Saved.CursorVisible);
    Out->SetAttribute (Out, (UINTN)Saved.Attribute);
  };
  auto Rule = [&] (UINTN Row, CHAR16 Left, CHAR16 Right) {
    DrawCharAt (SC, Row, Left);
    for (UINTN Column = SC + 1; Column < EC; Column++) {
      DrawCharAt (kAtCursor, Row, BOXDRAW_HORIZONTAL);
    }
    DrawCharAt (EC, Row, Right);
  };
  auto BlankRow = [&] (UINTN Row) {
    ClearArea (SC, EC, Row, Row, DISPLAY_ATTR_POPUP);
    DrawCharAt (SC, Row, BOXDRAW_VERTICAL);
    DrawCharAt (EC, Row, BOXDRAW_VERTICAL);
  };
  UINTN ContentWidth = Layout.Width;
  auto  Centred      = [&] (UINTN TextColumns) {
    return ContentWidth + 2 > TextColumns ? SC + (ContentWidth + 2 - TextColumns) / 2 : SC + 1;
  };

  Rule (SR, BOXDRAW_DOWN_RIGHT, BOXDRAW_DOWN_LEFT);
  BlankRow (SR + 1);
  const CHAR16 *Title = PopupTitle (PopupStyle);
  DrawTextAt (Centred (StrLen (Title)), SR + 1, Title);
  BlankRow (SR + 2);
  for (UINTN Column = SC + 1; Column < EC; Column++) {
    DrawCharAt (Column, SR + 2, BOXDRAW_HORIZONTAL);
  }

  UINTN Index = 0, Start = 0, Length = 0, Row = SR + 3;
  for (UINTN Line = 0; Line < Layout.ShownLines && NextMessageLine (Text, &Index, &Start, &Length); Line++, Row++) {
    BlankRow (Row);
    UINTN Columns = LineColumns (Text + Start, Length);
    if (Columns <= ContentWidth) {
      PrintFormattedAt (0, Centred (Columns), Row, u"%.*s", Length, Text + Start);
      continue;
    }
    // Cut three characters before the content width and marked.
    UINTN   Fit = CharactersFitting (Text + Start, Length, ContentWidth);
    Fit         = Fit > 3 ? Fit - 3 : 0;
    CHAR16 *Cut = (CHAR16 *)AllocatePool ((Fit + 4) * sizeof (CHAR16));
    if (Cut == nullptr) {
      Restore ();
      FreePool (Text);
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem (Cut, Text + Start, Fit * sizeof (CHAR16));
    CopyMem (Cut + Fit, u"...", 4 * sizeof (CHAR16));
    DrawTextAt (SC + 1, Row, Cut);
    FreePool (Cut);
  }
  BlankRow (Row);
  if (Layout.ShownLines < Layout.LineCount) {
    DrawTextAt (Centred (6), Row, u"......");
  }
  BlankRow (ER - 1);
  Rule (ER, BOXDRAW_UP_RIGHT, BOXDRAW_UP_LEFT);

  const POPUP_TYPE_INFO &Info = kPopupTypes[PopupType];
  LIST_ENTRY             Buttons;
  InitializeListHead (&Buttons);
  for (UINTN Button = 0; Button < Info.Count; Button++) {
    DISPLAY_POPUP_BUTTON *Record = (DISPLAY_POPUP_BUTTON *)AllocateZeroPool (sizeof (DISPLAY_POPUP_BUTTON));
    if (Record == nullptr) {
      FreeButtons (&Buttons);
      Restore ();
      FreePool (Text);
      return EFI_OUT_OF_RESOURCES;
    }
    *Record = { DISPLAY_POPUP_BUTTON_SIGNATURE,        {},
                Info.Buttons[Button].Selection,        EngineText (Info.Buttons[Button].Text),
                Button,                                ER - 1,
                Layout.ButtonColumn[Button],           Info.Count - 1,
                0 };
    InsertTailList (&Buttons, &Record->Link);
  }

  UINTN Current = 0;
  DrawButtons (&Buttons, Current);
  if (UserSelection != nullptr) {
    BOOLEAN YesNo  = PopupType == EfiHiiPopupTypeYesNo || PopupType == EfiHiiPopupTypeYesNoCancel;
    BOOLEAN Ok     = PopupType == EfiHiiPopupTypeOk || PopupType == EfiHiiPopupTypeOkCancel;
    BOOLEAN Cancel = PopupType == EfiHiiPopupTypeOkCancel || PopupType == EfiHiiPopupTypeYesNoCancel;
    auto    Letter = [] (CHAR16 Key, EFI_STRING_ID Id) { return (Key | 0x20) == (EngineText (Id)[0] | 0x20); };
    for (;;) {
      EFI_INPUT_KEY Key;
      WaitKey (&Key);
      if (Key.ScanCode == kScanRight) {
        Current = Current == Info.Count - 1 ? 0 : Current + 1;
      } else if (Key.ScanCode == kScanLeft) {
        Current = Current == 0 ? Info.Count - 1 : Current - 1;
      } else if (Key.ScanCode == 0 && Key.UnicodeChar == kCarriageReturn) {
        *UserSelection = Info.Buttons[Current].Selection;
        break;
      } else if (Key.ScanCode == 0 && YesNo && Letter (Key.UnicodeChar, STR_YES_KEY)) {
        *UserSelection = EfiHiiPopupSelectionYes;
        break;
      } else if (Key.ScanCode == 0 && YesNo && Letter (Key.UnicodeChar, STR_NO_KEY)) {
        *UserSelection = EfiHiiPopupSelectionNo;
        break;
      } else if (Key.ScanCode == 0 && Ok && Letter (Key.UnicodeChar, STR_OK_KEY)) {
        *UserSelection = EfiHiiPopupSelectionOk;
        break;
      } else if (Key.ScanCode == 0 && Cancel && Letter (Key.UnicodeChar, STR_CANCEL_KEY)) {
        *UserSelection = EfiHiiPopupSelectionCancel;
        break;
      }
      DrawButtons (&Buttons, Current);
    }
  }

  Restore ();
  FreeButtons (&Buttons);
  FreePool (Text);
  return EFI_SUCCESS;
}
