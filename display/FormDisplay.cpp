// DisplayForm, the key-driven loop of one form: the start of the call, the states the keys drive,
// the repaint of the menu and the highlight, the hot-key question, and the answer.
#include "InputHandler.h"

#include <EngineStrings.h>

#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

enum DISPLAY_CONTROL_FLAG {
  CfInitialize,
  CfRepaint,
  CfRefreshHighlight,
  CfUpdateHelp,
  CfPrepareToReadKey,
  CfReadKey,
  CfScreenOperation,
  CfUiSelect,
  CfUiLeave,
  CfUiLeft,
  CfUiRight,
  CfUiUp,
  CfUiPageUp,
  CfUiPageDown,
  CfUiDown,
  CfUiNoOperation,
  CfExit,
  CfUiHotKey,
};

enum DISPLAY_SCREEN_OPERATION {
  UiNoOperation = 0,
  UiSelect      = 1,
  UiUp          = 2,
  UiDown        = 3,
  UiLeft        = 4,
  UiRight       = 5,
  UiReset       = 6,   // leave
  UiPageUp      = 8,
  UiPageDown    = 9,
  UiHotKey      = 10,
};

struct SCAN_CODE_OPERATION {
  UINT16                    ScanCode;
  DISPLAY_SCREEN_OPERATION  Operation;
};

constexpr UINT16 kScanEsc = 0x17;

constexpr SCAN_CODE_OPERATION kScanCodes[] = {
  { 0x01, UiUp }, { 0x02, UiDown }, { 0x09, UiPageUp }, { 0x0A, UiPageDown },
  { kScanEsc, UiReset }, { 0x04, UiLeft }, { 0x03, UiRight },
};

struct OPERATION_STATE {
  DISPLAY_SCREEN_OPERATION  Operation;
  DISPLAY_CONTROL_FLAG      State;
};

constexpr OPERATION_STATE kOperationStates[] = {
  { UiNoOperation, CfUiNoOperation }, { UiSelect, CfUiSelect }, { UiUp, CfUiUp },         { UiDown, CfUiDown },
  { UiLeft, CfUiLeft },               { UiRight, CfUiRight },   { UiReset, CfUiLeave },   { UiPageUp, CfUiPageUp },
  { UiPageDown, CfUiPageDown },       { UiHotKey, CfUiHotKey },
};

// A hot key's actions as the question it asks: capitalised first piece, the others lower case.
struct ACTION_PIECE {
  UINT32         Action;
  EFI_STRING_ID  First;
  EFI_STRING_ID  Later;
};

constexpr ACTION_PIECE kActionPieces[] = {
  { DISPLAY_ACTION_DISCARD, STR_DISCARD_CHANGES, STR_DISCARD_CHANGES },
  { DISPLAY_ACTION_DEFAULT, STR_LOAD_DEFAULTS, STR_LOAD_DEFAULTS_LOWER },
  { DISPLAY_ACTION_SUBMIT, STR_SAVE_CHANGES, STR_SAVE_CHANGES_LOWER },
  { DISPLAY_ACTION_RESET, STR_RESET, STR_RESET_LOWER },
  { DISPLAY_ACTION_EXIT, STR_EXIT, STR_EXIT_LOWER },
};
constexpr UINT32 kConfirmedActions = 0x1F;

// The state of one call.
struct FORM_LOOP {
  DISPLAY_FORM_DATA       *Form;
  DISPLAY_USER_INPUT      *Answer;
  MENU_CURSOR              Cursor;
  HELP_COLUMN              Help;
  DISPLAY_HOT_KEY         *HotKey;
  DISPLAY_SCREEN_OPERATION Operation;
  BOOLEAN                  MetHighlight;   // the repaint painted NewPos
  BOOLEAN                  Modal;
  BOOLEAN                  Repaired;       // painting repaired a value: the call ends with it
};

BOOLEAN
MenuEmpty ()
{
  return IsListEmpty (&gMenuOption);
}

DISPLAY_MENU_OPTION *
HighlightLine (FORM_LOOP *Loop)
{
  if (MenuEmpty () || Loop->Cursor.NewPos == nullptr || Loop->Cursor.NewPos == &gMenuOption) {
    return nullptr;
  }
  return MenuLineFromLink (Loop->Cursor.NewPos);
}

UINTN
Inset (FORM_LOOP *Loop)
{
  return Loop->Modal ? gModalInset : 0;
}

UINTN
ArrowColumn ()
{
  return gMenuArea.LeftColumn + gPromptColumnWidth + gOptionColumnWidth + 1;
}

VOID
LayOutLine (FORM_LOOP *Loop, DISPLAY_MENU_OPTION *Line, UINTN Row)
{
  Line->Row          = Row;
  Line->PromptColumn = gMenuArea.LeftColumn + 3 + Inset (Loop) + (Line->Nested ? 2 : 0);
  Line->OptionColumn = gMenuArea.LeftColumn + 3 + gPromptColumnWidth + Inset (Loop);
}

EFI_STATUS
PaintLine (FORM_LOOP *Loop, DISPLAY_MENU_OPTION *Line, BOOLEAN Highlighted, BOOLEAN UpdateColumn)
{
  UINTN Skip = &Line->Link == Loop->Cursor.TopOfScreen ? Loop->Cursor.SkipValue : 0;
  return PaintMenuLine (Line, Line->PromptColumn - gMenuArea.LeftColumn, gMenuArea.LeftColumn + Inset (Loop), Skip,
                        MenuBottomRow (), Highlighted, UpdateColumn);
}

// A line repainted alone (highlight moved): only when it is on the screen now.
VOID
RepaintOneLine (FORM_LOOP *Loop, LIST_ENTRY *Link, BOOLEAN Highlighted)
{
  if (Link == nullptr || Link == &gMenuOption) {
    return;
  }
  DISPLAY_MENU_OPTION *Line = MenuLineFromLink (Link);
  if (Line == nullptr || Line->Row < MenuTopRow () || Line->Row > MenuBottomRow ()) {
    return;
  }
  PaintLine (Loop, Line, Highlighted && IsMenuLineSelectable (Line), FALSE);
}

// The whole menu from the top line. An error of an option text ends the call.
EFI_STATUS
RepaintMenu (FORM_LOOP *Loop)
{
  MENU_CURSOR *Cursor = &Loop->Cursor;
  UINTN        Left   = gMenuArea.LeftColumn + Inset (Loop);
  UINTN        Width  = (gMenuArea.RightColumn - gMenuArea.LeftColumn) - 2 * Inset (Loop);
  UINTN        Top    = MenuTopRow ();
  UINTN        Bottom = MenuBottomRow ();

  gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_MENU);
  ClearArea (Left, Left + Width, gMenuArea.TopRow, gMenuArea.TopRow, DISPLAY_ATTR_MENU);
  if (!MenuEmpty () && Cursor->TopOfScreen != nullptr &&
      (GetPreviousNode (&gMenuOption, Cursor->TopOfScreen) != &gMenuOption || Cursor->SkipValue > 0)) {
    gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_ARROW);
    DrawCharAt (ArrowColumn (), gMenuArea.TopRow, ARROW_UP);
  }

  Loop->MetHighlight = FALSE;
  BOOLEAN DownArrow  = FALSE;
  UINTN   Row        = Top;
  if (!MenuEmpty () && Cursor->TopOfScreen != nullptr) {
    for (LIST_ENTRY *Link = Cursor->TopOfScreen; !IsNull (&gMenuOption, Link); Link = GetNextNode (&gMenuOption, Link)) {
      DISPLAY_MENU_OPTION *Line = MenuLineFromLink (Link);
      LayOutLine (Loop, Line, Row);
      BOOLEAN    Highlighted = Link == Cursor->NewPos && IsMenuLineSelectable (Line);
      EFI_STATUS Status      = PaintLine (Loop, Line, Highlighted, TRUE);
      if (EFI_ERROR (Status)) {
        if (gKeepHighlight) {
          Loop->Repaired = TRUE;
          return EFI_SUCCESS;
        }
        return Status;
      }
      if (Link == Cursor->NewPos) {
        Loop->MetHighlight = TRUE;
      }
      UINTN Rows = MenuLineRows (Line);
      UINTN Skip = Link == Cursor->TopOfScreen ? Cursor->SkipValue : 0;
      Row += Rows > Skip ? Rows - Skip : 0;
      if (Row > Bottom) {
        DownArrow = Row > Bottom + 1 || !IsNull (&gMenuOption, GetNextNode (&gMenuOption, Link));
        break;
      }
    }
  }
  if (Row <= Bottom) {
    UINTN ClearWidth = Loop->Modal ? Width : gMenuArea.RightColumn - gHelpBlockWidth - gMenuArea.LeftColumn;
    ClearArea (Left, Left + ClearWidth, Row, Bottom, DISPLAY_ATTR_MENU);
  }
  ClearArea (Left, Left + Width, gMenuArea.BottomRow - 1, gMenuArea.BottomRow - 1, DISPLAY_ATTR_MENU);
  if (DownArrow) {
    gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_ARROW);
    DrawCharAt (ArrowColumn (), gMenuArea.BottomRow - 1, ARROW_DOWN);
  }
  gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_MENU);
  Cursor->SavedMenuOption = nullptr;
  return EFI_SUCCESS;
}

VOID
RefreshHighlight (FORM_LOOP *Loop)
{
  MENU_CURSOR *Cursor = &Loop->Cursor;
  RememberHighlight (Cursor->NewPos, Cursor->TopOfScreen, Cursor->SkipValue);
  DISPLAY_MENU_OPTION *Line = HighlightLine (Loop);
  if (Loop->MetHighlight && Line != nullptr) {
    Loop->MetHighlight = FALSE;
    ShowKeyHelp (Loop->Form, Line->Statement, FALSE);
    Cursor->SavedMenuOption = Cursor->NewPos;
    return;
  }
  if (Line == nullptr) {
    ShowKeyHelp (Loop->Form, nullptr, FALSE);
    return;
  }
  if (Cursor->SavedMenuOption == Cursor->NewPos) {
    return;
  }
  if (Cursor->SavedMenuOption != nullptr) {
    RepaintOneLine (Loop, Cursor->SavedMenuOption, FALSE);
  }
  ShowKeyHelp (Loop->Form, Line->Statement, FALSE);
  RepaintOneLine (Loop, Cursor->NewPos, TRUE);
  Cursor->SavedMenuOption = Cursor->NewPos;
}

BOOLEAN
LineEditable (DISPLAY_MENU_OPTION *Line)
{
  return Line != nullptr && !IsMenuLineLocked (Line);
}

// Waits for a key or the form's refresh event. FALSE: the refresh event came.
BOOLEAN
ReadFormKey (FORM_LOOP *Loop, EFI_INPUT_KEY *Key)
{
  for (;;) {
    EFI_STATUS Status = gST->ConIn->ReadKeyStroke (gST->ConIn, Key);
    if (!EFI_ERROR (Status)) {
      return TRUE;
    }
    EFI_EVENT Events[2] = { gST->ConIn->WaitForKey, Loop->Form->FormRefreshEvent };
    UINTN     Count     = Loop->Form->FormRefreshEvent != nullptr ? 2 : 1;
    UINTN     Index     = 0;
    if (EFI_ERROR (gBS->WaitForEvent (Count, Events, &Index))) {
      Index = 0;
    }
    if (Index == 1) {
      return FALSE;
    }
  }
}

DISPLAY_HOT_KEY *
FindHotKey (DISPLAY_FORM_DATA *Form, UINT16 ScanCode)
{
  LIST_ENTRY *Head  = &Form->HotKeyListHead;
  UINTN       Count = 0;
  for (LIST_ENTRY *Link = GetFirstNode (Head); !IsNull (Head, Link) && Count < kMaxDisplayListEntries;
       Link = GetNextNode (Head, Link), Count++) {
    DISPLAY_HOT_KEY *HotKey = HotKeyFromLink (Link);
    if (HotKey != nullptr && HotKey->KeyData != nullptr && HotKey->KeyData->ScanCode == ScanCode) {
      return HotKey;
    }
  }
  return nullptr;
}

// The next state after a key; CfReadKey again when the key does nothing here.
DISPLAY_CONTROL_FLAG
ClassifyKey (FORM_LOOP *Loop, const EFI_INPUT_KEY &Key)
{
  DISPLAY_MENU_OPTION *Line = HighlightLine (Loop);
  Loop->Operation           = UiNoOperation;
  switch (Key.UnicodeChar) {
  case u'D':
  case u'd':
  case u'U':
  case u'u':
    if (Loop->Modal || !HelpColumnPageKey (&Loop->Help, Key.UnicodeChar)) {
      return CfReadKey;
    }
    return CfUpdateHelp;
  case u'^':
    Loop->Operation = UiUp;
    break;
  case u'V':
  case u'v':
    Loop->Operation = UiDown;
    break;
  case u' ':
    if (Line == nullptr) {
      return CfReadKey;
    }
    if (MenuLineOpCode (Line) == EFI_IFR_CHECKBOX_OP && LineEditable (Line)) {
      Loop->Operation = UiSelect;
    }
    break;
  case u'+':
  case u'-': {
    if (!LineEditable (Line)) {
      return CfReadKey;
    }
    UINT8 OpCode = MenuLineOpCode (Line);
    if (OpCode == EFI_IFR_DATE_OP || OpCode == EFI_IFR_TIME_OP ||
        (OpCode == EFI_IFR_NUMERIC_OP && GetNumericStep (Line->Statement->OpCode) != 0)) {
      gPendingStep      = Key.UnicodeChar == u'+' ? 3 : 4;
      CHAR16    *Text   = nullptr;
      EFI_STATUS Status = ProcessOptions (Line, TRUE, &Text, TRUE);
      gPendingStep      = 0;
      if (Text != nullptr) {
        FreePool (Text);
      }
      if (!EFI_ERROR (Status)) {
        return CfExit;
      }
      Loop->Cursor.Repaint = TRUE;
      Loop->Cursor.NewLine = TRUE;
    }
    break;
  }
  case 0x0D:
    if (!LineEditable (Line)) {
      return CfReadKey;
    }
    gPendingStep    = 0;
    Loop->Operation = UiSelect;
    break;
  case 0: {
    const SCAN_CODE_OPERATION *Listed = nullptr;
    for (const SCAN_CODE_OPERATION &Entry : kScanCodes) {
      if (Entry.ScanCode == Key.ScanCode) {
        Listed = &Entry;
      }
    }
    if (Loop->Modal) {
      if (Listed == nullptr || Key.ScanCode == kScanEsc) {
        return CfReadKey;
      }
      Loop->Operation = Listed->Operation;
    } else if (Listed != nullptr) {
      Loop->Operation = Listed->Operation;
    } else {
      Loop->HotKey = FindHotKey (Loop->Form, Key.ScanCode);
      if (Loop->HotKey != nullptr) {
        Loop->Operation = UiHotKey;
      }
    }
    break;
  }
  default:
    break;
  }
  return CfScreenOperation;
}

// "Save configuration changes and exit?" for the hot key's action bits; NULL when out of memory.
CHAR16 *
HotKeyQuestion (UINT32 Action)
{
  UINTN Length = StrLen (EngineText (STR_QUESTION_MARK)) + 1;
  for (const ACTION_PIECE &Piece : kActionPieces) {
    if ((Action & Piece.Action) != 0) {
      Length += StrLen (EngineText (Piece.First)) + StrLen (EngineText (Piece.Later)) + StrLen (EngineText (STR_JOIN_AND));
    }
  }
  CHAR16 *Question = (CHAR16 *)AllocateZeroPool (Length * sizeof (CHAR16));
  if (Question == nullptr) {
    return nullptr;
  }
  BOOLEAN First = TRUE;
  for (const ACTION_PIECE &Piece : kActionPieces) {
    if ((Action & Piece.Action) == 0) {
      continue;
    }
    if (!First) {
      StrCatS (Question, Length, EngineText (STR_JOIN_AND));
    }
    StrCatS (Question, Length, EngineText (First ? Piece.First : Piece.Later));
    First = FALSE;
  }
  StrCatS (Question, Length, EngineText (STR_QUESTION_MARK));
  return Question;
}

// TRUE: the user confirmed the hot key's actions.
BOOLEAN
ConfirmHotKey (DISPLAY_HOT_KEY *HotKey)
{
  CHAR16 *Question = HotKeyQuestion (HotKey->Action);
  if (Question == nullptr) {
    return FALSE;
  }
  CHAR16        Yes = EngineText (STR_YES_KEY)[0] | 0x20;
  CHAR16        No  = EngineText (STR_NO_KEY)[0] | 0x20;
  EFI_INPUT_KEY Key;
  for (;;) {
    ShowDialog (&Key, u"", (const CHAR16 *)Question, EngineText (STR_CONFIRM_PROMPT), u"");
    CHAR16 Lower = Key.UnicodeChar | 0x20;
    if (Key.ScanCode == kScanEsc || (Key.ScanCode == 0 && (Lower == Yes || Lower == No))) {
      break;
    }
  }
  FreePool (Question);
  return Key.ScanCode == 0 && (Key.UnicodeChar | 0x20) == Yes;
}

DISPLAY_CONTROL_FLAG
SelectLine (FORM_LOOP *Loop)
{
  DISPLAY_MENU_OPTION *Line = HighlightLine (Loop);
  if (Line == nullptr || !IsMenuLineSelectable (Line)) {
    return CfRepaint;
  }
  switch (MenuLineOpCode (Line)) {
  case EFI_IFR_TEXT_OP:
    return CfRepaint;
  case EFI_IFR_ACTION_OP:
  case EFI_IFR_RESET_BUTTON_OP:
  case EFI_IFR_REF_OP:
    return CfExit;
  default:
    break;
  }
  ShowKeyHelp (Loop->Form, Line->Statement, TRUE);
  CHAR16    *Text   = nullptr;
  EFI_STATUS Status = ProcessOptions (Line, TRUE, &Text, TRUE);
  if (Text != nullptr) {
    FreePool (Text);
  }
  if (!EFI_ERROR (Status)) {
    return CfExit;
  }
  ShowKeyHelp (Loop->Form, Line->Statement, FALSE);
  Loop->Cursor.Repaint = TRUE;
  Loop->Cursor.NewLine = TRUE;
  return CfRepaint;
}

// Left and right move between the fields of a date or a time.
VOID
MoveField (FORM_LOOP *Loop, BOOLEAN Right)
{
  DISPLAY_MENU_OPTION *Line = HighlightLine (Loop);
  if (Line == nullptr || !IsDateTimeLine (Line)) {
    return;
  }
  if (Right ? Line->FieldIndex >= 2 : Line->FieldIndex == 0) {
    return;
  }
  LIST_ENTRY *Next = Right ? GetNextNode (&gMenuOption, Loop->Cursor.NewPos) : GetPreviousNode (&gMenuOption, Loop->Cursor.NewPos);
  if (!IsNull (&gMenuOption, Next)) {
    Loop->Cursor.NewPos  = Next;
    Loop->Cursor.NewLine = TRUE;
  }
}

EFI_STATUS
RunFormLoop (FORM_LOOP *Loop)
{
  MENU_CURSOR         *Cursor = &Loop->Cursor;
  DISPLAY_CONTROL_FLAG State  = CfInitialize;
  for (;;) {
    switch (State) {
    case CfInitialize:
      if (Loop->Form->HiiHandle != gLastForm.HiiHandle || !CompareGuid (&Loop->Form->FormSetGuid, &gLastForm.FormSetGuid)) {
        ClearArea (gMenuArea.LeftColumn, gMenuArea.RightColumn, gMenuArea.TopRow, gMenuArea.BottomRow - 1,
                   DISPLAY_ATTR_MENU);
      }
      State = CfRepaint;
      break;

    case CfRepaint:
      if (Cursor->Repaint) {
        EFI_STATUS Status = RepaintMenu (Loop);
        if (EFI_ERROR (Status)) {
          return Status;
        }
        if (Loop->Repaired) {
          // A value that matched no option was repaired: the answer carries it to the browser.
          return EFI_SUCCESS;
        }
      }
      State = CfRefreshHighlight;
      break;

    case CfRefreshHighlight:
      RefreshHighlight (Loop);
      State = CfUpdateHelp;
      break;

    case CfUpdateHelp:
      if (!Loop->Modal) {
        UpdateHelpColumn (&Loop->Help, HighlightLine (Loop), Cursor->Repaint || Cursor->NewLine);
        Cursor->Repaint = FALSE;
        Cursor->NewLine = FALSE;
      }
      State = CfPrepareToReadKey;
      break;

    case CfPrepareToReadKey:
      Loop->Operation = UiNoOperation;
      State           = CfReadKey;
      break;

    case CfReadKey: {
      EFI_INPUT_KEY Key = {};
      if (!ReadFormKey (Loop, &Key)) {
        gKeepHighlight       = TRUE;
        Loop->Answer->Action = DISPLAY_ACTION_NONE;
        State                = CfExit;
        break;
      }
      State = ClassifyKey (Loop, Key);
      break;
    }

    case CfScreenOperation:
      if (Loop->Operation != UiReset && Loop->Operation != UiHotKey && MenuEmpty ()) {
        State = CfReadKey;
        break;
      }
      State = CfUiNoOperation;
      for (const OPERATION_STATE &Entry : kOperationStates) {
        if (Entry.Operation == Loop->Operation) {
          State = Entry.State;
        }
      }
      break;

    case CfUiSelect:
      State = SelectLine (Loop);
      break;

    case CfUiLeave:
      if (gFormClass == FORMSET_CLASS_FRONT_PAGE) {
        Cursor->Repaint = TRUE;
        Cursor->NewLine = TRUE;
        State           = CfRepaint;
        break;
      }
      Loop->Answer->Action = DISPLAY_ACTION_FORM_EXIT;
      State                = CfExit;
      break;

    case CfUiLeft:
    case CfUiRight:
      MoveField (Loop, State == CfUiRight);
      State = CfRepaint;
      break;

    case CfUiUp:
      MoveHighlightUp (Cursor);
      State = CfRepaint;
      break;

    case CfUiDown:
      MoveHighlightDown (Cursor);
      State = CfRepaint;
      break;

    case CfUiPageUp:
      MovePageUp (Cursor);
      State = CfRepaint;
      break;

    case CfUiPageDown:
      MovePageDown (Cursor);
      State = CfRepaint;
      break;

    case CfUiNoOperation:
      State = CfRepaint;
      break;

    case CfUiHotKey: {
      DISPLAY_HOT_KEY *HotKey = Loop->HotKey;
      if (HotKey == nullptr) {
        State = CfRepaint;
        break;
      }
      if ((HotKey->Action & kConfirmedActions) != 0 && !ConfirmHotKey (HotKey)) {
        Cursor->Repaint = TRUE;
        Cursor->NewLine = TRUE;
        State           = CfRepaint;
        break;
      }
      Loop->Answer->Action = HotKey->Action;
      if ((HotKey->Action & DISPLAY_ACTION_DEFAULT) != 0) {
        Loop->Answer->DefaultId = HotKey->DefaultId;
      }
      State = CfExit;
      break;
    }

    case CfExit:
      gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_HIGHLIGHT);
      return EFI_SUCCESS;
    }
  }
}

}  // namespace

EFI_STATUS EFIAPI
DisplayForm (DISPLAY_FORM_DATA *FormData, DISPLAY_USER_INPUT *UserInputData)
{
  if (FormData == nullptr || UserInputData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ValidateFormData (FormData);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  gDisplayFormDepth++;
  gCurrentForm = FormData;
  gUserInput   = UserInputData;
  if (FormData->BrowserStatus != DISPLAY_BROWSER_STATUS_NONE) {
    ShowBrowserStatusPopup (FormData, UserInputData);
    gDisplayFormDepth--;
    return EFI_SUCCESS;
  }

  FORM_LOOP Loop = {};
  Loop.Form      = FormData;
  Loop.Answer    = UserInputData;
  Loop.Modal     = IsModalForm (FormData);
  Status         = PrepareFormScreen (FormData);
  if (!EFI_ERROR (Status)) {
    Status = BuildMenuLines (FormData);
  }
  if (!EFI_ERROR (Status)) {
    Status = ChooseInitialHighlight (&Loop.Cursor);
  }
  if (!EFI_ERROR (Status)) {
    gST->ConOut->EnableCursor (gST->ConOut, FALSE);
    Loop.Cursor.Repaint = TRUE;
    Loop.Cursor.NewLine = TRUE;
    Status              = RunFormLoop (&Loop);
    FreeHelpColumn (&Loop.Help);
    gLastForm.HiiHandle   = FormData->HiiHandle;
    gLastForm.FormSetGuid = FormData->FormSetGuid;
    gLastForm.FormId      = FormData->FormId;
  }
  FreeMenuLines ();
  gDisplayFormDepth--;
  return Status;
}
