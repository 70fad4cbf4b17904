// The selection popup: the options of a one-of to pick one, or the entries of an ordered list to
// put in a new order.
#include "InputHandler.h"
#include "ValueFormat.h"

#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Lets the user move a highlight through a statement's options and turns the outcome into the
// answer in gUserInput. RunSelectionPopup puts an ordered list's options into stored order,
// CollectOptions gathers them with their texts into parallel arrays, and a loop then draws, takes
// one key and changes the highlight or the order until Enter or Esc. The lambdas share the
// highlight, the first shown index and the two scroll marks. EFI_SUCCESS means gUserInput holds a
// new value; Esc and an unchanged value return an error.
constexpr UINT16 kScanUp         = 0x01;
constexpr UINT16 kScanDown       = 0x02;
constexpr UINT16 kScanEsc        = 0x17;
constexpr CHAR16 kCarriageReturn = 0x0D;

// The options of the statement in list order, with their texts.
struct POPUP_OPTIONS {
  // Borrowed pointers: the options stay in the statement's list, and only this array is freed.
  DISPLAY_OPTION **Options;
  // Owned strings, each for the option at the same index, so both arrays must be reordered
  // together.
  CHAR16         **Texts;
  UINTN            Count;
};

// Also takes a half-built popup, where an array may be null or Count still 0. The final reset
// makes a second call harmless.
VOID
FreePopupOptions (POPUP_OPTIONS *Popup)
{
  for (UINTN Index = 0; Popup->Texts != nullptr && Index < Popup->Count; Index++) {
    if (Popup->Texts[Index] != nullptr) {
      FreePool (Popup->Texts[Index]);
    }
  }
  if (Popup->Texts != nullptr) {
    FreePool (Popup->Texts);
  }
  if (Popup->Options != nullptr) {
    FreePool (Popup->Options);
  }
  *Popup = {};
}

// Counts first, so both arrays can be allocated at their exact size, then fills them in a second
// walk. On FALSE the popup is empty; on TRUE the caller must call FreePopupOptions.
BOOLEAN
CollectOptions (DISPLAY_STATEMENT *Statement, POPUP_OPTIONS *Popup)
{
  *Popup           = {};
  LIST_ENTRY *Head = &Statement->OptionListHead;
  UINTN       Count = 0;
  for (LIST_ENTRY *Link = GetFirstNode (Head); !IsNull (Head, Link) && Count < kMaxDisplayListEntries;
       Link = GetNextNode (Head, Link)) {
    DISPLAY_OPTION *Option = OptionFromLink (Link);
    // An entry without an op-code ends the count, so the filling loop can read OptionOpCode
    // unchecked.
    if (Option == nullptr || Option->OptionOpCode == nullptr) {
      break;
    }
    Count++;
  }
  if (Count == 0) {
    return FALSE;
  }
  Popup->Options = (DISPLAY_OPTION **)AllocateZeroPool (Count * sizeof (DISPLAY_OPTION *));
  Popup->Texts   = (CHAR16 **)AllocateZeroPool (Count * sizeof (CHAR16 *));
  if (Popup->Options == nullptr || Popup->Texts == nullptr) {
    FreePopupOptions (Popup);
    return FALSE;
  }
  LIST_ENTRY *Link = GetFirstNode (Head);
  for (UINTN Index = 0; Index < Count; Index++, Link = GetNextNode (Head, Link)) {
    Popup->Options[Index] = OptionFromLink (Link);
    Popup->Texts[Index]   = EngineGetString (Popup->Options[Index]->OptionOpCode->Option, gCurrentForm->HiiHandle);
  }
  Popup->Count = Count;
  return TRUE;
}

// Links the statement's options again in the order of the array.
VOID
RelinkOptions (DISPLAY_STATEMENT *Statement, const POPUP_OPTIONS *Popup)
{
  for (UINTN Index = 0; Index < Popup->Count; Index++) {
    RemoveEntryList (&Popup->Options[Index]->Link);
  }
  for (UINTN Index = 0; Index < Popup->Count; Index++) {
    InsertTailList (&Statement->OptionListHead, &Popup->Options[Index]->Link);
  }
}

// Reads the value at the size of the caller's Type, which is the type of the array entries, not
// the one stored with this option.
UINT64
OptionNumber (const DISPLAY_OPTION *Option, UINT8 Type)
{
  DISPLAY_VALUE Value;
  OptionValue (Option->OptionOpCode, &Value);
  return TypedValueToUint64 (Type, &Value.Value);
}

DISPLAY_OPTION *
OptionOfEntry (DISPLAY_STATEMENT *Statement, UINT8 Type, UINT64 Entry)
{
  DISPLAY_VALUE Value = {};
  Value.Type          = Type;
  Value.Value.u64     = Entry;
  return FindOptionByValue (Statement, &Value);
}

}  // namespace

// Blocks until Enter or Esc. For an ordered list the statement's own links are rearranged while
// the popup is open, before Enter confirms anything.
EFI_STATUS
RunSelectionPopup (DISPLAY_MENU_OPTION *Line)
{
  DISPLAY_STATEMENT *Statement = Line->Statement;
  BOOLEAN            Ordered   = Statement->OpCode->OpCode == EFI_IFR_ORDERED_LIST_OP;
  if (IsListEmpty (&Statement->OptionListHead)) {
    return EFI_DEVICE_ERROR;
  }

  // An ordered list shows its stored order first; options no entry names stay behind.
  UINT8  Type     = 0;
  UINTN  Entries  = 0;
  UINTN  Capacity = 0;
  UINT8 *Array    = Statement->CurrentValue.Buffer;
  if (Ordered) {
    DISPLAY_OPTION *First = OptionFromLink (GetFirstNode (&Statement->OptionListHead));
    if (First == nullptr || First->OptionOpCode == nullptr) {
      return EFI_DEVICE_ERROR;
    }
    Type     = First->OptionOpCode->Type;
    // Without a stored array the capacity is 0 and no entry is read. Otherwise byte 13 of the
    // op-code caps what fits: 10 bytes of two-byte entries with a maximum of 4 give 4.
    Capacity = Array != nullptr ? ArrayCapacity (Statement->CurrentValue.BufferLen, Type, OpCodeByte (Statement->OpCode, 13)) : 0;
    // A zero entry ends the stored order: 3, 1, 0, 2 counts as two entries.
    while (Entries < Capacity && GetArrayEntry (Array, Type, Entries) != 0) {
      Entries++;
    }
    // Walking backwards while inserting at the head leaves the first entry first: options 1, 2, 3
    // with entries 3, 1 end up as 3, 1, 2.
    for (UINTN Index = Entries; Index > 0; Index--) {
      DISPLAY_OPTION *Option = OptionOfEntry (Statement, Type, GetArrayEntry (Array, Type, Index - 1));
      if (Option != nullptr) {
        RemoveEntryList (&Option->Link);
        InsertHeadList (&Statement->OptionListHead, &Option->Link);
      }
    }
  }

  POPUP_OPTIONS Popup;
  if (!CollectOptions (Statement, &Popup)) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Longest   = 0;
  UINTN Highlight = 0;
  for (UINTN Index = 0; Index < Popup.Count; Index++) {
    UINTN Width = GetStringWidth (Popup.Texts[Index]) / 2;
    Width       = Width > 0 ? Width - 1 : 0;
    Longest     = Width > Longest ? Width : Longest;
    if (!Ordered) {
      DISPLAY_VALUE Value;
      OptionValue (Popup.Options[Index]->OptionOpCode, &Value);
      INTN Result = 1;
      // A failed comparison counts as no match; without a match the highlight stays on the first
      // option.
      if (!EFI_ERROR (CompareQuestionValues (&Value, &Statement->CurrentValue, &Result, gCurrentForm->HiiHandle)) &&
          Result == 0) {
        Highlight = Index;
      }
    }
  }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out       = gST->ConOut;
  UINTN                            SavedAttr = (UINTN)Out->Mode->Attribute;
  Out->SetAttribute (Out, DISPLAY_ATTR_POPUP);
  UINTN MenuWidth = gMenuArea.RightColumn - gMenuArea.LeftColumn;
  // Width counts the columns between the borders. In an 80-column area a longest text of 10 gives
  // 15, with the left border 31 columns in; a text of 75 is held to 78.
  UINTN Width     = MenuWidth < Longest + 7 ? (MenuWidth >= 2 ? MenuWidth - 2 : 0) : Longest + 5;
  UINTN Start     = gMenuArea.LeftColumn + (MenuWidth >= Width + 2 ? (MenuWidth - Width - 2) / 2 : 0);
  // The two borders take two rows. An area of 18 rows leaves 16: 4 options start 6 rows down,
  // while 20 options fill the area and scroll.
  UINTN InView    = gMenuArea.BottomRow - gMenuArea.TopRow > 2 ? gMenuArea.BottomRow - gMenuArea.TopRow - 2 : 1;
  UINTN TopRow, BottomRow;
  BOOLEAN UpMark = FALSE, DownMark = FALSE;
  if (InView >= Popup.Count) {
    TopRow    = gMenuArea.TopRow + (InView - Popup.Count) / 2;
    BottomRow = TopRow + Popup.Count + 1;
  } else {
    TopRow    = gMenuArea.TopRow;
    BottomRow = gMenuArea.BottomRow - 1;
    DownMark  = TRUE;
  }
  UINTN ShownRows = BottomRow - TopRow - 1;
  // A highlight beyond the first page starts on the last shown row: index 18 with 16 rows shows
  // from 3.
  UINTN FirstShown = Highlight >= ShownRows ? Highlight - ShownRows + 1 : 0;
  if (FirstShown > 0) {
    UpMark = TRUE;
  }
  if (FirstShown + ShownRows >= Popup.Count) {
    DownMark = FALSE;
  }
  UINTN Middle = (2 * Start + Width + 2) / 2;

  // Repaints the whole frame from the captured state, so the key handling only changes variables
  // and leaves drawing to the loop's next pass.
  auto Draw = [&] () {
    ClearArea (Start, Start + Width + 2, TopRow, BottomRow, DISPLAY_ATTR_POPUP);
    DrawCharAt (Start, TopRow, BOXDRAW_DOWN_RIGHT);
    for (UINTN Column = Start + 1; Column <= Start + Width; Column++) {
      DrawCharAt (Column, TopRow, UpMark && Column == Middle ? GEOMETRICSHAPE_UP_TRIANGLE : BOXDRAW_HORIZONTAL);
    }
    DrawCharAt (Start + Width + 1, TopRow, BOXDRAW_DOWN_LEFT);
    for (UINTN Row = TopRow + 1; Row < BottomRow; Row++) {
      DrawCharAt (Start, Row, BOXDRAW_VERTICAL);
      DrawCharAt (Start + Width + 1, Row, BOXDRAW_VERTICAL);
      UINTN Index = FirstShown + (Row - TopRow - 1);
      if (Index >= Popup.Count) {
        continue;
      }
      Out->SetAttribute (Out, Index == Highlight ? DISPLAY_ATTR_POPUP_SELECT : DISPLAY_ATTR_POPUP);
      const CHAR16 *Text    = Popup.Texts[Index];
      UINTN         Columns = GetStringWidth (Text) / 2;
      Columns               = Columns > 0 ? Columns - 1 : 0;
      // Text starts two columns in, leaving Width - 1 columns. At Width 78 a text over 77 columns
      // is cut to 73, and the dots follow where DrawTextCut stopped.
      if (Columns > (Width > 1 ? Width - 1 : 0)) {
        UINTN Keep = Width > 5 ? Width - 5 : 0;
        UINTN Printed = DrawTextCut (Start + 2, Row, Text, Keep);
        DrawTextAt (Start + 2 + Printed, Row, u"...");
      } else {
        DrawTextAt (Start + 2, Row, Text);
      }
      Out->SetAttribute (Out, DISPLAY_ATTR_POPUP);
    }
    DrawCharAt (Start, BottomRow, BOXDRAW_UP_RIGHT);
    for (UINTN Column = Start + 1; Column <= Start + Width; Column++) {
      DrawCharAt (Column, BottomRow, DownMark && Column == Middle ? GEOMETRICSHAPE_DOWN_TRIANGLE : BOXDRAW_HORIZONTAL);
    }
    DrawCharAt (Start + Width + 1, BottomRow, BOXDRAW_UP_LEFT);
  };
  auto MoveUp = [&] () {
    // The window scrolls only from its first row, so this test must come before the highlight
    // moves.
    if (Highlight == FirstShown && Highlight > 0) {
      FirstShown--;
      DownMark = TRUE;
      UpMark   = FirstShown > 0;
    }
    Highlight -= Highlight > 0 ? 1 : 0;
  };
  auto MoveDown = [&] () {
    // With 20 options and 16 rows, moving from index 15 to 16 shows from 1.
    if (Highlight == FirstShown + ShownRows - 1 && Highlight + 1 < Popup.Count) {
      FirstShown++;
      UpMark   = TRUE;
      DownMark = FirstShown + ShownRows < Popup.Count;
    }
    Highlight += Highlight + 1 < Popup.Count ? 1 : 0;
  };
  // Keeps option and text paired, then gives the statement's list the same order.
  auto Swap = [&] (UINTN First, UINTN Second) {
    DISPLAY_OPTION *Option  = Popup.Options[First];
    CHAR16         *Text    = Popup.Texts[First];
    Popup.Options[First]    = Popup.Options[Second];
    Popup.Texts[First]      = Popup.Texts[Second];
    Popup.Options[Second]   = Option;
    Popup.Texts[Second]     = Text;
    RelinkOptions (Statement, &Popup);
  };

  EFI_STATUS Status = EFI_SUCCESS;
  for (;;) {
    Draw ();
    EFI_INPUT_KEY Key = {};
    // A pending 1 or 2 equals the Up or Down scan code and replaces a key press. Clearing it makes
    // it act once.
    if (gPendingStep == 1 || gPendingStep == 2) {
      Key.ScanCode = (UINT16)gPendingStep;
      gPendingStep = 0;
    } else {
      WaitKey (&Key);
    }
    if (Key.ScanCode == kScanUp) {
      MoveUp ();
    } else if (Key.ScanCode == kScanDown) {
      MoveDown ();
    } else if (Ordered && Key.ScanCode == 0 && Key.UnicodeChar == u'+') {
      // The entry follows the highlight, so it stays selected. An unchanged index means it is
      // already at the top.
      UINTN Was = Highlight;
      MoveUp ();
      if (Highlight != Was) {
        Swap (Was, Highlight);
      }
    } else if (Ordered && Key.ScanCode == 0 && Key.UnicodeChar == u'-') {
      UINTN Was = Highlight;
      MoveDown ();
      if (Highlight != Was) {
        Swap (Was, Highlight);
      }
    } else if (Key.ScanCode == 0 && Key.UnicodeChar == kCarriageReturn) {
      break;
    } else if (Key.ScanCode == kScanEsc) {
      Out->SetAttribute (Out, SavedAttr);
      Status = EFI_DEVICE_ERROR;
      if (Ordered) {
        // Back to the stored order.
        for (UINTN Index = 0; Index < Entries; Index++) {
          // The swaps never touched Array, so it still holds the stored order. An entry without an
          // option ends the loop with EFI_NOT_FOUND.
          DISPLAY_OPTION *Option = OptionOfEntry (Statement, Type, GetArrayEntry (Array, Type, Index));
          if (Option == nullptr) {
            Status = EFI_NOT_FOUND;
            break;
          }
          RemoveEntryList (&Option->Link);
          InsertTailList (&Statement->OptionListHead, &Option->Link);
        }
      }
      FreePopupOptions (&Popup);
      return Status;
    }
  }

  if (Ordered) {
    UINT16 Bytes    = Statement->CurrentValue.BufferLen;
    // Zeroed, so slots after the last option read as the zero that ends a list.
    UINT8 *NewArray = (UINT8 *)AllocateZeroPool (Bytes > 0 ? Bytes : 1);
    if (NewArray == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      for (UINTN Index = 0; Index < Popup.Count && Index < Capacity; Index++) {
        SetArrayEntry (NewArray, Type, Index, OptionNumber (Popup.Options[Index], Type));
      }
      // The same bytes as before are no new answer, so the copy is freed and an error returned.
      if (Array == nullptr || CompareMem (NewArray, Array, Bytes) == 0) {
        FreePool (NewArray);
        Status = EFI_DEVICE_ERROR;
      } else {
        gUserInput->InputValue.Type      = Statement->CurrentValue.Type;
        // The buffer now belongs to the answer and is not freed here.
        gUserInput->InputValue.Buffer    = NewArray;
        gUserInput->InputValue.BufferLen = Bytes;
      }
    }
  } else {
    DISPLAY_VALUE Chosen;
    OptionValue (Popup.Options[Highlight]->OptionOpCode, &Chosen);
    INTN Result = 1;
    if (!EFI_ERROR (CompareQuestionValues (&Chosen, &Statement->CurrentValue, &Result, gCurrentForm->HiiHandle)) &&
        Result == 0) {
      Status = EFI_DEVICE_ERROR;
    } else if (ValueTypeSize (Chosen.Type) == 0) {
      Status = EFI_DEVICE_ERROR;   // no number or boolean: nothing the answer can carry
    } else {
      gUserInput->InputValue.Type = Chosen.Type;
      CopyValueByType (&gUserInput->InputValue.Value, &Chosen.Value, Chosen.Type);
    }
  }
  Out->SetAttribute (Out, SavedAttr);
  FreePopupOptions (&Popup);
  return Status;
}
