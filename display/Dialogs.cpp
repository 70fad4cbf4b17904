// Dialogs: the framed message dialog, the text entry's box, the popups of browser statuses with
// the warning count-down, and the question about unsaved changes.
#include "InputHandler.h"

#include <DisplayLibStrings.h>
#include <EngineStrings.h>

#include <support/DebugLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Draws modal text dialogs straight onto the console and turns the keys read in them into display
// actions. ShowBrowserStatusPopup picks a message from the op-code, the form's error string or a
// table, then offers a choice, runs a timed count-down or waits for Enter. ShowDialogLines centres
// its box in the screen area and DrawEntryBox in the menu area; both cut text with DrawTextCut so
// that the right border survives. What was under a box is not saved, so it stays overwritten until
// something repaints it.
constexpr CHAR16 kCarriageReturn = 0x0D;
constexpr UINT16 kScanEsc        = 0x17;

struct STATUS_MESSAGE {
  UINT32         Status;
  EFI_STRING_ID  Message;
};

// Used only when there is neither an op-code string nor an ErrorString; a status missing here gets
// STR_BROWSER_ERROR.
constexpr STATUS_MESSAGE kStatusMessages[] = {
  { DISPLAY_BROWSER_STATUS_SAVE_FAILED, STR_SAVE_FAILED },
  { DISPLAY_BROWSER_STATUS_FORM_NOT_FOUND, STR_FORM_NOT_FOUND },
  { DISPLAY_BROWSER_STATUS_FORM_SUPPRESSED, STR_FORM_SUPPRESSED },
  { DISPLAY_BROWSER_STATUS_DEVICE_PATH_GOTO_FAILED, STR_DEVICE_PATH_GOTO_FAILED },
  { DISPLAY_BROWSER_STATUS_NO_SUBMIT_IF_CHECK_FAILED, STR_NO_SUBMIT_IF_CHECK_FAILED },
  { DISPLAY_BROWSER_STATUS_RECONNECT_REQUIRED, STR_RECONNECT_REQUIRED },
  { DISPLAY_BROWSER_STATUS_RECONNECT_FAILED, STR_RECONNECT_FAILED },
  { DISPLAY_BROWSER_STATUS_RECONNECT_REQUIRED_CONFIRM, STR_RECONNECT_CONFIRM_CHANGES },
};

// Statuses that ask the user to choose: the prompt line, the key that discards and the other.
struct STATUS_CHOICE {
  UINT32         Status;
  EFI_STRING_ID  Prompt;
  EFI_STRING_ID  DiscardKey;
  EFI_STRING_ID  OtherKey;
};

// The third column's key answers DISPLAY_ACTION_DISCARD and the fourth's DISPLAY_ACTION_GOTO, so
// for the reconnect question No discards and Yes gives the go-to action. Only the first character
// of each key string counts.
constexpr STATUS_CHOICE kStatusChoices[] = {
  { DISPLAY_BROWSER_STATUS_SAVE_FAILED, STR_DISCARD_OR_GOTO, STR_DISCARD_KEY, STR_GOTO_KEY },
  { DISPLAY_BROWSER_STATUS_NO_SUBMIT_IF_CHECK_FAILED, STR_DISCARD_OR_CHECK, STR_DISCARD_KEY, STR_CHECK_KEY },
  { DISPLAY_BROWSER_STATUS_RECONNECT_REQUIRED_CONFIRM, STR_SAVE_OR_DISCARD, STR_NO_KEY, STR_YES_KEY },
};

BOOLEAN
SameLetter (CHAR16 Key, CHAR16 Letter)
{
  // Setting bit 0x20 folds ASCII case: 'Y' (0x59) and 'y' (0x79) both become 0x79. Letter 0, from
  // an empty string, is refused first, or a key without a character would match it.
  return Letter != 0 && (Key | 0x20) == (Letter | 0x20);
}

// The area dialogs are centred in: the call's screen area, or the whole console before any form.
EFI_SCREEN_DESCRIPTOR
DialogArea ()
{
  // A copy, so the fallback below leaves gScreenArea alone; it is zero until PrepareFormScreen
  // fills it.
  EFI_SCREEN_DESCRIPTOR Area = gScreenArea;
  if (Area.RightColumn == 0 || Area.BottomRow == 0) {
    UINTN Columns = 80;
    UINTN Rows    = 25;
    if (EFI_ERROR (gST->ConOut->QueryMode (gST->ConOut, (UINTN)gST->ConOut->Mode->Mode, &Columns, &Rows))) {
      // QueryMode may have written to both before failing, so the default is set again.
      Columns = 80;
      Rows    = 25;
    }
    Area = { 0, Columns, 0, Rows };
  }
  return Area;
}

// The count-down of a warning popup, shared with its timer's notify function.
struct WARNING_COUNTDOWN {
  EFI_EVENT      WaitEvent;
  EFI_EVENT      TimerEvent;
  const CHAR16  *Message;
  // Points to a local of RunWarningCountdown that the notify function writes through, so the timer
  // must be closed before that function returns.
  UINT8         *Remaining;
};

// CreateEvent demands a notify function for EVT_NOTIFY_WAIT; WarningCountdownNotify signals the
// event itself, so nothing is left to do here.
VOID EFIAPI
NoOpNotify (EFI_EVENT Event, VOID *Context)
{
}

// Runs once at the start and then once a second. With a time-out of 3, the first three calls draw
// 3, 2 and 1, and the fourth finds 0 and wakes the waiting loop, about three seconds after the
// popup appeared.
VOID EFIAPI
WarningCountdownNotify (EFI_EVENT Event, VOID *Context)
{
  WARNING_COUNTDOWN *Countdown = (WARNING_COUNTDOWN *)Context;
  if (*Countdown->Remaining > 0) {
    CHAR16 Number[8];
    UnicodeFormatPrint (Number, sizeof (Number), u"%d", (int)*Countdown->Remaining);
    ShowDialog (nullptr, u"", Countdown->Message, EngineText (STR_PRESS_ENTER), u"", (const CHAR16 *)Number);
    (*Countdown->Remaining)--;
    return;
  }
  // Cancelled, not closed: the popup closes both events once its loop has ended.
  gBS->SetTimer (Countdown->TimerEvent, TimerCancel, 0);
  gBS->SignalEvent (Countdown->WaitEvent);
}

// Shows Message until Enter is pressed or Timeout seconds have passed. The drawing happens in the
// timer's notify function while the loop here only waits, so nothing is shown if either event
// cannot be created.
VOID
RunWarningCountdown (const CHAR16 *Message, UINT8 Timeout)
{
  UINT8             Remaining = Timeout;
  WARNING_COUNTDOWN Countdown = { nullptr, nullptr, Message, &Remaining };
  EFI_STATUS        Status    = gBS->CreateEvent (EVT_NOTIFY_WAIT, TPL_CALLBACK, NoOpNotify, nullptr, &Countdown.WaitEvent);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    return;
  }
  Status = gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, WarningCountdownNotify, &Countdown,
                             &Countdown.TimerEvent);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    gBS->CloseEvent (Countdown.WaitEvent);
    return;
  }
  // Signalled by hand so that the popup appears at once and not after the first period.
  gBS->SignalEvent (Countdown.TimerEvent);
  // The period counts units of 100 ns, so this is one second.
  Status = gBS->SetTimer (Countdown.TimerEvent, TimerPeriodic, 10000000);
  ASSERT_EFI_ERROR (Status);

  for (;;) {
    EFI_INPUT_KEY Key;
    Status = gST->ConIn->ReadKeyStroke (gST->ConIn, &Key);
    // Sleeps until the count-down ends (index 0) or a key arrives (index 1). The next pass reads
    // that key, and keys other than Enter are dropped.
    if (Status == EFI_NOT_READY) {
      EFI_EVENT Events[2] = { Countdown.WaitEvent, gST->ConIn->WaitForKey };
      UINTN     Index     = 0;
      gBS->WaitForEvent (2, Events, &Index);
      if (Index == 0) {
        break;
      }
      continue;
    }
    if (!EFI_ERROR (Status) && Key.UnicodeChar == kCarriageReturn) {
      break;
    }
  }
  gBS->CloseEvent (Countdown.TimerEvent);
  gBS->CloseEvent (Countdown.WaitEvent);
}

}  // namespace

// Draws as much of Text as fits in Columns. Returns the characters printed, markers not counted,
// or 0 if the shortened copy cannot be allocated.
UINTN
DrawTextCut (UINTN Column, UINTN Row, const CHAR16 *Text, UINTN Columns)
{
  UINTN Length = StrLen (Text);
  UINTN Used = 0, Glyph = 1, Keep = 0;
  for (; Keep < Length; Keep++) {
    // Markers take no column but set the width of what follows. With Columns 3 and a WIDE_CHAR
    // before two characters, the first uses 2 and the second would make 4, so Keep stops at 2: the
    // marker and one character.
    if (Text[Keep] == NARROW_CHAR || Text[Keep] == WIDE_CHAR) {
      Glyph = Text[Keep] == WIDE_CHAR ? 2 : 1;
      continue;
    }
    if (Used + Glyph > Columns) {
      break;
    }
    Used += Glyph;
  }
  if (Keep == Length) {
    return DrawTextAt (Column, Row, Text);
  }
  CHAR16 *Cut = (CHAR16 *)AllocateCopyPool ((Keep + 1) * sizeof (CHAR16), Text);
  if (Cut == nullptr) {
    return 0;
  }
  Cut[Keep]     = 0;
  UINTN Printed = DrawTextAt (Column, Row, Cut);
  FreePool (Cut);
  return Printed;
}

// Draws Count lines in a centred frame, waits for a key if Key is given, then restores the
// attribute and cursor visibility. A line starting with a space becomes a highlighted bar, without
// printing that space; a null line counts as empty.
VOID
ShowDialogLines (EFI_INPUT_KEY *Key, const CHAR16 *const *Lines, UINTN Count)
{
  EFI_SCREEN_DESCRIPTOR Area    = DialogArea ();
  UINTN                 Width   = Area.RightColumn - Area.LeftColumn;
  UINTN                 Longest = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    // Half the byte width is the columns plus one for the terminator: 20 columns give 21.
    UINTN LineWidth = LibStringWidth (Lines[Index]) / 2;
    Longest         = LineWidth > Longest ? LineWidth : Longest;
  }
  if (Width < Longest + 2) {
    Longest = Width >= 2 ? Width - 2 : 0;
  }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out             = gST->ConOut;
  UINTN                            SavedAttribute  = (UINTN)Out->Mode->Attribute;
  BOOLEAN                          SavedCursorShow = Out->Mode->CursorVisible;
  Out->EnableCursor (Out, FALSE);
  Out->SetAttribute (Out, DISPLAY_ATTR_POPUP);

  // Start and End are the border columns themselves. With 80 columns from 0 and Longest 21, Start
  // is 57 / 2 + 1 = 29 and End is 50, which leaves 30 to 49 for 20 columns of text.
  UINTN Start  = Area.LeftColumn + (Width - Longest - 2) / 2 + 1;
  UINTN End    = Start + Longest;
  // With 25 rows and 5 lines, Top is 18 / 2 - 1 = 8. Requiring Count + 4 rows makes the halved
  // value at least 1, so subtracting 1 cannot wrap.
  UINTN Height = Area.BottomRow - Area.TopRow;
  // A dialog taller than the screen starts at its top row; rows below the screen are left out.
  UINTN Top = Height >= Count + 4 ? Area.TopRow + (Height - 2 - Count) / 2 - 1 : Area.TopRow;
  auto  Border = [&] (UINTN Row, CHAR16 Left, CHAR16 Right) {
    if (Row >= Area.BottomRow) {
      return;
    }
    DrawCharAt (Start, Row, Left);
    for (UINTN Column = Start + 1; Column < End; Column++) {
      DrawCharAt (kAtCursor, Row, BOXDRAW_HORIZONTAL);
    }
    DrawCharAt (kAtCursor, Row, Right);
  };

  Border (Top, BOXDRAW_DOWN_RIGHT, BOXDRAW_DOWN_LEFT);
  for (UINTN Index = 0; Index < Count; Index++) {
    UINTN Row = Top + 1 + Index;
    if (Row >= Area.BottomRow) {
      break;
    }
    const CHAR16 *Line      = Lines[Index] != nullptr ? Lines[Index] : u"";
    UINTN         LineWidth = LibStringWidth (Line) / 2;
    UINTN         Column    = Width > LineWidth ? Area.LeftColumn + (Width - LineWidth) / 2 + 1 : Start + 1;
    const CHAR16 *Text      = Line;
    if (Line[0] == u' ') {
      // ClearArea leaves out its right column, so End keeps the bar inside the borders, while End
      // + 1 below covers them too.
      ClearArea (Start + 1, End, Row, Row, DISPLAY_ATTR_HIGHLIGHT);
      Text = Line + 1;
    } else {
      ClearArea (Start, End + 1, Row, Row, DISPLAY_ATTR_POPUP);
    }
    if (Text[0] != 0 && Column < End) {
      // Never past the right border: a line wider than the screen is cut.
      DrawTextCut (Column, Row, Text, End - Column);
    }
    Out->SetAttribute (Out, DISPLAY_ATTR_POPUP);
    DrawCharAt (Start, Row, BOXDRAW_VERTICAL);
    DrawCharAt (End, Row, BOXDRAW_VERTICAL);
  }
  Border (Top + Count + 1, BOXDRAW_UP_RIGHT, BOXDRAW_UP_LEFT);

  // The wait comes before the restore, so the cursor stays hidden while the dialog is up.
  if (Key != nullptr) {
    WaitKey (Key);
  }
  Out->SetAttribute (Out, SavedAttribute);
  Out->EnableCursor (Out, SavedCursorShow);
}

VOID
ShowMessageUntilEnter (const CHAR16 *Message)
{
  EFI_INPUT_KEY Key;
  do {
    ShowDialog (&Key, u"", Message, EngineText (STR_PRESS_ENTER), u"");
  } while (Key.UnicodeChar != kCarriageReturn);
}

// Draws the prompt over an empty highlighted entry bar and returns without reading a key. It
// leaves the popup attribute set on the console, unlike ShowDialogLines.
VOID
DrawEntryBox (UINTN Width, const CHAR16 *Prompt)
{
  const CHAR16 *Lines[4] = { u"", Prompt, u" ", u"" };
  UINTN         MenuWidth  = gMenuArea.RightColumn - gMenuArea.LeftColumn;
  UINTN         MenuHeight = gMenuArea.BottomRow - gMenuArea.TopRow;
  if (MenuWidth < Width + 2) {
    Width = MenuWidth >= 2 ? MenuWidth - 2 : 0;
  }
  gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_POPUP);
  UINTN Start = gMenuArea.LeftColumn + (MenuWidth - Width - 2) / 2 + 1;
  // Here End is one past the right border. A menu area of 80 columns from 0 and Width 30 give
  // Start 25 and End 56, with the border in column 55 and 29 columns for the bar.
  UINTN End   = Start + Width + 1;
  // Row is the first line inside the box; six rows are four lines and two borders. A menu area
  // from row 3 up to row 20 is 17 high, so Row is 3 + 5 = 8 and the borders are on rows 7 and 12.
  UINTN Row   = gMenuArea.TopRow + (MenuHeight >= 6 ? (MenuHeight - 6) / 2 : 0);
  if (Row == 0) {
    Row = 1;   // the top border above it must stay on the screen
  }
  auto Border = [&] (UINTN BorderRow, CHAR16 Left, CHAR16 Right) {
    DrawCharAt (Start, BorderRow, Left);
    for (UINTN Column = Start + 1; Column + 1 < End; Column++) {
      DrawCharAt (kAtCursor, BorderRow, BOXDRAW_HORIZONTAL);
    }
    DrawCharAt (End - 1, BorderRow, Right);
  };
  Border (Row - 1, BOXDRAW_DOWN_RIGHT, BOXDRAW_DOWN_LEFT);
  for (UINTN Index = 0; Index < 4; Index++) {
    const CHAR16 *Line = Lines[Index];
    UINTN         Cur  = Row + Index;
    ClearArea (Start, End, Cur, Cur, DISPLAY_ATTR_POPUP);
    if (Line[0] == u' ') {
      ClearArea (Start + 1, End - 1, Cur, Cur, DISPLAY_ATTR_HIGHLIGHT);
    } else if (Line[0] != 0) {
      UINTN LineWidth = GetStringWidth (Line) / 2;
      UINTN Column    = MenuWidth > LineWidth ? gMenuArea.LeftColumn + (MenuWidth - LineWidth) / 2 + 1 : Start + 1;
      if (Column + 1 < End) {
        DrawTextCut (Column, Cur, Line, End - 1 - Column);
      }
    }
    gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_POPUP);
    DrawCharAt (Start, Cur, BOXDRAW_VERTICAL);
    DrawCharAt (End - 1, Cur, BOXDRAW_VERTICAL);
  }
  Border (Row + 4, BOXDRAW_UP_RIGHT, BOXDRAW_UP_LEFT);
}

// Only a choice sets Answer->Action; after a count-down or an acknowledged message it keeps the
// value it came with.
VOID
ShowBrowserStatusPopup (DISPLAY_FORM_DATA *Form, DISPLAY_USER_INPUT *Answer)
{
  const EFI_IFR_OP_HEADER *OpCode =
    Form->HighLightedStatement != nullptr ? Form->HighLightedStatement->OpCode : nullptr;
  EFI_STRING_ID StringId = 0;
  UINT8         Timeout  = 0;
  if (OpCode != nullptr) {
    // The op-code comes from the browser: one of another kind than the status names gives the
    // generic message rather than a fault.
    if (Form->BrowserStatus == DISPLAY_BROWSER_STATUS_WARNING_IF && OpCode->OpCode == EFI_IFR_WARNING_IF_OP) {
      // The string identifier follows the two-byte op-code header, and the time-out in seconds
      // follows it; a time-out of 0 means waiting for Enter.
      StringId = OpCodeWord (OpCode, 2);
      Timeout  = OpCodeByte (OpCode, 4);
    } else if ((Form->BrowserStatus == DISPLAY_BROWSER_STATUS_NO_SUBMIT_IF && OpCode->OpCode == EFI_IFR_NO_SUBMIT_IF_OP) ||
               (Form->BrowserStatus == DISPLAY_BROWSER_STATUS_INCONSISTENT_IF &&
                OpCode->OpCode == EFI_IFR_INCONSISTENT_IF_OP)) {
      StringId = OpCodeWord (OpCode, 2);
    }
  }

  // Set only for a string that must be freed here; Message may also point to text this function
  // does not own.
  CHAR16       *Fetched = nullptr;
  const CHAR16 *Message = nullptr;
  if (StringId != 0) {
    Fetched = EngineGetString (StringId, Form->HiiHandle);
    Message = Fetched;
  } else if (Form->ErrorString != nullptr) {
    Message = Form->ErrorString;
  } else {
    Message = EngineText (STR_BROWSER_ERROR);
    for (const STATUS_MESSAGE &Entry : kStatusMessages) {
      if (Entry.Status == Form->BrowserStatus) {
        Message = EngineText (Entry.Message);
      }
    }
  }

  const STATUS_CHOICE *Choice = nullptr;
  for (const STATUS_CHOICE &Entry : kStatusChoices) {
    if (Entry.Status == Form->BrowserStatus) {
      Choice = &Entry;
    }
  }
  if (Choice != nullptr) {
    CHAR16        Discard = EngineText (Choice->DiscardKey)[0];
    CHAR16        Other   = EngineText (Choice->OtherKey)[0];
    EFI_INPUT_KEY Key;
    do {
      ShowDialog (&Key, u"", Message, EngineText (Choice->Prompt), u"");
    } while (!SameLetter (Key.UnicodeChar, Discard) && !SameLetter (Key.UnicodeChar, Other));
    Answer->Action = SameLetter (Key.UnicodeChar, Discard) ? DISPLAY_ACTION_DISCARD : DISPLAY_ACTION_GOTO;
  } else if (Timeout > 0) {
    RunWarningCountdown (Message, Timeout);
  } else {
    ShowMessageUntilEnter (Message);
  }
  // Freed last, because the dialogs and the count-down's timer read the text until they are done.
  if (Fetched != nullptr) {
    FreePool (Fetched);
  }
}

// Yes submits, No discards and Esc gives no action; another key brings the question up again.
UINTN EFIAPI
ConfirmUnsavedChanges (VOID)
{
  EFI_INPUT_KEY Key;
  gST->ConIn->ReadKeyStroke (gST->ConIn, &Key);   // the key that led here

  CHAR16 Yes = LibText (STR_YES_LETTER)[0];
  CHAR16 No  = LibText (STR_NO_LETTER)[0];
  for (;;) {
    ShowDialog (&Key, u"", LibText (STR_SAVE_AND_EXIT_QUESTION), LibText (STR_SAVE_AND_EXIT_KEYS), u"");
    if (Key.ScanCode == kScanEsc) {
      return DISPLAY_ACTION_NONE;
    }
    if (SameLetter (Key.UnicodeChar, Yes)) {
      return DISPLAY_ACTION_SUBMIT;
    }
    if (SameLetter (Key.UnicodeChar, No)) {
      return DISPLAY_ACTION_DISCARD;
    }
  }
}
