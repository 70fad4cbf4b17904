// Scrolling and movement over the menu lines (the highlighted line, the top line and the rows of
// it scrolled out), and the highlight kept between calls: by question id, or by the op-code's
// bytes and its occurrence among identical op-codes.
#include "FormDisplay.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

HIGHLIGHT_MENU_INFO gHighligthMenuInfo;
BOOLEAN             gKeepHighlight;
FORM_ENTRY_INFO     gLastForm;

namespace {

LIST_ENTRY *
FirstLine ()
{
  return gMenuOption.ForwardLink;
}

LIST_ENTRY *
LastLine ()
{
  return gMenuOption.BackLink;
}

BOOLEAN
IsHead (const LIST_ENTRY *Link)
{
  return Link == &gMenuOption || Link == nullptr;
}

EFI_QUESTION_ID
QuestionIdOf (const EFI_IFR_OP_HEADER *OpCode)
{
  return IsQuestionOpCode (OpCode) ? OpCodeWord (OpCode, 6) : 0;   // question id at 6
}

BOOLEAN
SameOpCodeBytes (const EFI_IFR_OP_HEADER *OpCode, const EFI_IFR_OP_HEADER *Copy)
{
  return Copy != nullptr && OpCodeLength (OpCode) == OpCodeLength (Copy) &&
         CompareMem (OpCode, Copy, OpCodeLength (Copy)) == 0;
}

// A remembered entry: by question id, or by op-code bytes and (when non-zero) occurrence.
BOOLEAN
MatchesEntry (const EFI_IFR_OP_HEADER *OpCode, EFI_QUESTION_ID QuestionId, const EFI_IFR_OP_HEADER *Copy,
              UINTN Occurrence)
{
  if (QuestionId != 0) {
    return QuestionIdOf (OpCode) == QuestionId;
  }
  if (!SameOpCodeBytes (OpCode, Copy)) {
    return FALSE;
  }
  return Occurrence == 0 || OpCodeOccurrence (OpCode) == Occurrence;
}

VOID
StoreEntry (const EFI_IFR_OP_HEADER *OpCode, EFI_QUESTION_ID *QuestionId, EFI_IFR_OP_HEADER **Copy, UINTN *Occurrence)
{
  FreePool (*Copy);
  *Copy       = nullptr;
  *Occurrence = 0;
  *QuestionId = QuestionIdOf (OpCode);
  if (*QuestionId == 0) {
    *Copy       = (EFI_IFR_OP_HEADER *)AllocateCopyPool (OpCodeLength (OpCode), OpCode);
    *Occurrence = OpCodeOccurrence (OpCode);
  }
}

// TRUE when A comes before B in the menu.
BOOLEAN
IsBefore (LIST_ENTRY *A, LIST_ENTRY *B)
{
  if (A == B) {
    return FALSE;
  }
  for (LIST_ENTRY *Link = A->ForwardLink; !IsHead (Link); Link = Link->ForwardLink) {
    if (Link == B) {
      return TRUE;
    }
  }
  return FALSE;
}

UINTN
RowsOf (LIST_ENTRY *Link)
{
  return IsHead (Link) ? 0 : MenuLineRows (MenuLineFromLink (Link));
}

UINTN
RowCount ()
{
  return MenuBottomRow () - MenuTopRow () + 1;
}

// The screen row Link starts on with the cursor's top and skip (it must not be above the top).
UINTN
StartRow (const MENU_CURSOR *Cursor, LIST_ENTRY *Link)
{
  UINTN Row = MenuTopRow ();
  for (LIST_ENTRY *Walk = Cursor->TopOfScreen; !IsHead (Walk) && Walk != Link; Walk = Walk->ForwardLink) {
    Row += RowsOf (Walk);
    if (Walk == Cursor->TopOfScreen) {
      Row -= Cursor->SkipValue < RowsOf (Walk) ? Cursor->SkipValue : RowsOf (Walk);
    }
  }
  return Row;
}

// Top of the screen for a highlight on NewPos shown at the bottom.
VOID
TopForHighlight (MENU_CURSOR *Cursor, UINTN Gap)
{
  UINTN Rows = RowsOf (Cursor->NewPos);
  if (Rows < Gap) {
    Cursor->TopOfScreen = FindTopForDistance (Cursor->NewPos, Gap - Rows, &Cursor->SkipValue);
  } else {
    Cursor->TopOfScreen = Cursor->NewPos;
    Cursor->SkipValue   = 0;
  }
}

VOID
StartAtFirstSelectable (MENU_CURSOR *Cursor, UINTN Gap)
{
  Cursor->NewPos = FirstLine ();
  MoveToSelectable (TRUE, &Cursor->NewPos, Gap, TRUE);
  Cursor->TopOfScreen = FirstLine ();
  Cursor->SkipValue   = 0;
}

// The remembered highlight and top, when the remembered highlight line is NewPos (or NULL).
VOID
RestoreRemembered (MENU_CURSOR *Cursor, LIST_ENTRY *Highlight, UINTN Gap)
{
  if (Highlight == nullptr) {
    StartAtFirstSelectable (Cursor, Gap);
    return;
  }
  Cursor->NewPos  = Highlight;
  LIST_ENTRY *Top = FindRememberedTop (Highlight);
  if (Top != nullptr) {
    Cursor->TopOfScreen = AlignDateTimePosition (FALSE, Top);
    Cursor->SkipValue   = gHighligthMenuInfo.SkipValue < RowsOf (Cursor->TopOfScreen) ? gHighligthMenuInfo.SkipValue : 0;
  } else {
    TopForHighlight (Cursor, Gap);
  }
}

// What every movement does at its end.
VOID
FinishMove (MENU_CURSOR *Cursor)
{
  ShowStatusFlag (STATUS_FLAG_INPUT_ERROR, FALSE);
  Cursor->TopOfScreen = AlignDateTimePosition (FALSE, Cursor->TopOfScreen);
  Cursor->NewPos      = AlignDateTimePosition (FALSE, Cursor->NewPos);
  RememberHighlight (Cursor->NewPos, Cursor->TopOfScreen, Cursor->SkipValue);
  Cursor->NewLine = TRUE;
}

BOOLEAN
Selectable (LIST_ENTRY *Link)
{
  return !IsHead (Link) && IsMenuLineSelectable (MenuLineFromLink (Link));
}

}  // namespace

UINTN
MenuTopRow ()
{
  return gMenuArea.TopRow + 1;
}

UINTN
MenuBottomRow ()
{
  return gMenuArea.BottomRow - 2;
}

UINTN
MenuLineRows (DISPLAY_MENU_OPTION *Line)
{
  if (Line->Row == 0) {
    ComputeMenuLineHeight (Line);
  }
  return Line->RowsUsed;
}

VOID
ForgetHighlight ()
{
  FreePool (gHighligthMenuInfo.HLTOpCode);
  FreePool (gHighligthMenuInfo.TOSOpCode);
  ZeroMem (&gHighligthMenuInfo, sizeof (gHighligthMenuInfo));
}

UINTN
OpCodeOccurrence (const EFI_IFR_OP_HEADER *OpCode)
{
  UINTN Count = 0;
  for (LIST_ENTRY *Link = FirstLine (); !IsHead (Link); Link = Link->ForwardLink) {
    const EFI_IFR_OP_HEADER *Other = MenuLineFromLink (Link)->Statement->OpCode;
    if (Other == OpCode) {
      break;
    }
    if (SameOpCodeBytes (Other, OpCode)) {
      Count++;
    }
  }
  return Count;
}

VOID
RememberHighlight (LIST_ENTRY *Highlight, LIST_ENTRY *Top, UINTN Skip)
{
  if (gCurrentForm != nullptr) {
    gHighligthMenuInfo.HiiHandle = gCurrentForm->HiiHandle;
    gHighligthMenuInfo.FormId    = gCurrentForm->FormId;
  }
  gHighligthMenuInfo.SkipValue = Skip;
  if (IsHead (Highlight) || IsHead (Top)) {
    if (gUserInput != nullptr) {
      gUserInput->SelectedStatement = nullptr;
    }
    FreePool (gHighligthMenuInfo.HLTOpCode);
    FreePool (gHighligthMenuInfo.TOSOpCode);
    gHighligthMenuInfo.HLTOpCode     = nullptr;
    gHighligthMenuInfo.TOSOpCode     = nullptr;
    gHighligthMenuInfo.HLTQuestionId = 0;
    gHighligthMenuInfo.HLTSequence   = 0;
    gHighligthMenuInfo.HLTIndex      = 0;
    gHighligthMenuInfo.TOSQuestionId = 0;
    gHighligthMenuInfo.TOSIndex      = 0;
    return;
  }
  DISPLAY_MENU_OPTION *Line = MenuLineFromLink (Highlight);
  if (gUserInput != nullptr) {
    gUserInput->SelectedStatement = Line->Statement;
  }
  StoreEntry (Line->Statement->OpCode, &gHighligthMenuInfo.HLTQuestionId, &gHighligthMenuInfo.HLTOpCode,
              &gHighligthMenuInfo.HLTSequence);
  gHighligthMenuInfo.HLTIndex = Line->FieldIndex;
  StoreEntry (MenuLineFromLink (Top)->Statement->OpCode, &gHighligthMenuInfo.TOSQuestionId,
              &gHighligthMenuInfo.TOSOpCode, &gHighligthMenuInfo.TOSIndex);
}

LIST_ENTRY *
FindHighlightLine (DISPLAY_STATEMENT *Statement)
{
  for (LIST_ENTRY *Link = FirstLine (); !IsHead (Link); Link = Link->ForwardLink) {
    DISPLAY_MENU_OPTION *Line = MenuLineFromLink (Link);
    if (Statement != nullptr) {
      if (Line->Statement == Statement) {
        return Link;
      }
    } else if (MatchesEntry (Line->Statement->OpCode, gHighligthMenuInfo.HLTQuestionId, gHighligthMenuInfo.HLTOpCode,
                             gHighligthMenuInfo.HLTSequence) &&
               Line->FieldIndex == gHighligthMenuInfo.HLTIndex) {
      return Link;
    }
  }
  return nullptr;
}

LIST_ENTRY *
FindRememberedTop (LIST_ENTRY *Highlight)
{
  UINTN Gap = gMenuArea.BottomRow - gMenuArea.TopRow - 2;
  for (LIST_ENTRY *Link = FirstLine (); !IsHead (Link); Link = Link->ForwardLink) {
    if (!MatchesEntry (MenuLineFromLink (Link)->Statement->OpCode, gHighligthMenuInfo.TOSQuestionId,
                       gHighligthMenuInfo.TOSOpCode, gHighligthMenuInfo.TOSIndex)) {
      if (Link == Highlight) {
        return nullptr;   // the remembered top lies below the highlight
      }
      continue;
    }
    UINTN Rows = 0;
    for (LIST_ENTRY *Walk = Link; !IsHead (Walk); Walk = Walk->ForwardLink) {
      Rows += RowsOf (Walk);
      if (Walk == Highlight) {
        UINTN Skip = gHighligthMenuInfo.SkipValue;
        return Rows - (Skip < Rows ? Skip : 0) <= Gap ? Link : nullptr;
      }
    }
    return nullptr;
  }
  return nullptr;
}

INTN
MoveToSelectable (BOOLEAN Down, LIST_ENTRY **Position, UINTN Gap, BOOLEAN StopInForm)
{
  LIST_ENTRY *Link     = *Position;
  LIST_ENTRY *Previous = nullptr;
  UINTN       Passed   = 0;
  while (!IsHead (Link)) {
    UINTN Rows = RowsOf (Link);
    if (Passed + Rows > Gap) {
      *Position = StopInForm && Previous != nullptr ? Previous : Link;
      return (INTN)Passed;
    }
    if (Selectable (Link)) {
      *Position = Link;
      return (INTN)Passed;
    }
    Passed  += Rows;
    Previous = Link;
    Link     = Down ? Link->ForwardLink : Link->BackLink;
  }
  if (Previous != nullptr) {
    *Position = Previous;
  }
  return -1;
}

LIST_ENTRY *
FindTopForDistance (LIST_ENTRY *Line, UINTN Rows, UINTN *Skip)
{
  *Skip            = 0;
  LIST_ENTRY *Link = Line;
  while (Rows > 0) {
    LIST_ENTRY *Previous = Link->BackLink;
    if (IsHead (Previous)) {
      return Link;
    }
    UINTN Height = RowsOf (Previous);
    if (Height >= Rows) {
      *Skip = Height - Rows;
      return Previous;
    }
    Rows -= Height;
    Link  = Previous;
  }
  return Link;
}

LIST_ENTRY *
AlignDateTimePosition (BOOLEAN Down, LIST_ENTRY *Position)
{
  if (IsHead (Position)) {
    return Position;
  }
  DISPLAY_MENU_OPTION *Line = MenuLineFromLink (Position);
  if (!IsDateTimeLine (Line)) {
    return Position;
  }
  for (;;) {
    LIST_ENTRY *Next = Down ? Position->ForwardLink : Position->BackLink;
    if (IsHead (Next) || MenuLineFromLink (Next)->Statement != Line->Statement) {
      return Position;
    }
    Position = Next;
  }
}

EFI_STATUS
ChooseInitialHighlight (MENU_CURSOR *Cursor)
{
  UINTN Gap               = gMenuArea.BottomRow - gMenuArea.TopRow - 2;
  Cursor->SkipValue       = 0;
  Cursor->SavedMenuOption = nullptr;
  if (IsListEmpty (&gMenuOption)) {
    Cursor->NewPos = Cursor->TopOfScreen = &gMenuOption;
    gKeepHighlight                      = FALSE;
    RememberHighlight (Cursor->NewPos, Cursor->TopOfScreen, 0);
    return EFI_SUCCESS;
  }
  DISPLAY_FORM_DATA *Form = gCurrentForm;
  BOOLEAN Same = gHighligthMenuInfo.HiiHandle == Form->HiiHandle && gHighligthMenuInfo.FormId == Form->FormId;
  if (gKeepHighlight && Same) {
    RestoreRemembered (Cursor, FindHighlightLine (nullptr), Gap);
  } else if (Form->HighLightedStatement != nullptr) {
    const EFI_IFR_OP_HEADER *OpCode = Form->HighLightedStatement->OpCode;
    LIST_ENTRY              *Line   = FindHighlightLine (Form->HighLightedStatement);
    if (Line == nullptr) {
      // The browser named a statement the form does not show.
      return EFI_INVALID_PARAMETER;
    }
    BOOLEAN Remembered = FALSE;
    if (Same) {
      EFI_QUESTION_ID Question = QuestionIdOf (OpCode);
      if (gHighligthMenuInfo.HLTQuestionId != 0) {
        Remembered = Question == gHighligthMenuInfo.HLTQuestionId;
      } else if (Question == 0 && SameOpCodeBytes (OpCode, gHighligthMenuInfo.HLTOpCode)) {
        Remembered = gHighligthMenuInfo.HLTSequence == 0 || OpCodeOccurrence (OpCode) == gHighligthMenuInfo.HLTSequence;
      }
    }
    if (Remembered) {
      RestoreRemembered (Cursor, FindHighlightLine (nullptr), Gap);
    } else {
      Cursor->NewPos = Line;
      TopForHighlight (Cursor, Gap);
    }
    Cursor->TopOfScreen = AlignDateTimePosition (FALSE, Cursor->TopOfScreen);
  } else {
    StartAtFirstSelectable (Cursor, Gap);
  }
  gKeepHighlight = FALSE;
  RememberHighlight (Cursor->NewPos, Cursor->TopOfScreen, Cursor->SkipValue);
  return EFI_SUCCESS;
}

VOID
MoveHighlightUp (MENU_CURSOR *Cursor)
{
  if (IsListEmpty (&gMenuOption)) {
    return;
  }
  LIST_ENTRY *Old      = AlignDateTimePosition (FALSE, Cursor->NewPos);
  LIST_ENTRY *Reached  = Old->BackLink;
  INTN        Passed   = -1;
  if (!IsHead (Reached)) {
    UINTN OldRow = MenuLineFromLink (Old)->Row;
    UINTN Gap    = OldRow > MenuTopRow () ? OldRow - MenuTopRow () : 0;
    Passed       = MoveToSelectable (FALSE, &Reached, Gap, FALSE);
  }
  if (Passed >= 0) {
    BOOLEAN Above = IsBefore (Reached, Cursor->TopOfScreen) ||
                    (Reached == Cursor->TopOfScreen && Cursor->SkipValue != 0);
    if (Above) {
      Cursor->TopOfScreen = Reached;
      Cursor->SkipValue   = 0;
      Cursor->Repaint     = TRUE;
    }
    // A line that cannot take the highlight is scrolled into view; the highlight stays.
    if (!Selectable (Reached) && Selectable (Old) && RowsOf (Reached) <= RowCount ()) {
      Reached = Old;
    }
    Cursor->NewPos = Reached;
  } else if (Cursor->TopOfScreen != FirstLine () || Cursor->SkipValue != 0) {
    Cursor->TopOfScreen = FirstLine ();
    Cursor->SkipValue   = 0;
    Cursor->NewPos      = Old;
    Cursor->Repaint     = TRUE;
  } else {
    UINTN Distance      = MenuBottomRow () - MenuTopRow ();
    Cursor->TopOfScreen = FindTopForDistance (LastLine (), Distance, &Cursor->SkipValue);
    Cursor->NewPos      = LastLine ();
    MoveToSelectable (FALSE, &Cursor->NewPos, Distance, TRUE);
    Cursor->Repaint = TRUE;
  }
  FinishMove (Cursor);
}

VOID
MoveHighlightDown (MENU_CURSOR *Cursor)
{
  if (IsListEmpty (&gMenuOption)) {
    return;
  }
  LIST_ENTRY *Old = AlignDateTimePosition (TRUE, Cursor->NewPos);
  LIST_ENTRY *Position = Old;
  // A line that fits but cannot take the highlight is passed over; the menu's length bounds it.
  for (UINTN Round = 0;; Round++) {
    LIST_ENTRY *Next   = Position->ForwardLink;
    BOOLEAN     Failed = IsHead (Next) || Round > kMaxDisplayListEntries;
    if (!Failed) {
      UINTN NextRow = StartRow (Cursor, Next);
      if (NextRow <= MenuBottomRow () + 1) {
        Failed = MoveToSelectable (TRUE, &Next, MenuBottomRow () + 1 - NextRow, FALSE) < 0;
      }
    }
    if (Failed) {
      if (Cursor->TopOfScreen != FirstLine () || Cursor->SkipValue != 0) {
        Cursor->TopOfScreen     = FirstLine ();
        Cursor->Repaint         = TRUE;
        Cursor->SavedMenuOption = nullptr;
      }
      Cursor->NewPos = FirstLine ();
      MoveToSelectable (TRUE, &Cursor->NewPos, RowCount (), TRUE);
      Cursor->SkipValue = 0;
      break;
    }
    Next       = AlignDateTimePosition (TRUE, Next);
    UINTN Rows = RowsOf (Next);
    // Date and time fields share the rows of their last field.
    LIST_ENTRY *First = AlignDateTimePosition (FALSE, Next);
    UINTN       Start = StartRow (Cursor, First);
    UINTN       Last  = Start + (Rows != 0 ? Rows - 1 : 0);
    if (Last > MenuBottomRow ()) {
      UINTN Overflow = Last - MenuBottomRow ();
      UINTN TopLeft  = RowsOf (Cursor->TopOfScreen) - Cursor->SkipValue;
      if (Overflow < TopLeft) {
        Cursor->SkipValue += Overflow;
      } else {
        Overflow           -= TopLeft;
        Cursor->TopOfScreen = Cursor->TopOfScreen->ForwardLink;
        Cursor->SkipValue   = 0;
        while (Overflow > 0 && Cursor->TopOfScreen != First && !IsHead (Cursor->TopOfScreen)) {
          UINTN Height = RowsOf (Cursor->TopOfScreen);
          if (Height > Overflow) {
            Cursor->SkipValue = Overflow;
            break;
          }
          Overflow           -= Height;
          Cursor->TopOfScreen = Cursor->TopOfScreen->ForwardLink;
        }
        if (Cursor->TopOfScreen == First) {
          Cursor->SkipValue = 0;
        }
      }
      Cursor->Repaint = TRUE;
    } else if (!Selectable (Next)) {
      Position = Next;
      continue;
    }
    Cursor->NewPos = Next;
    if (!Selectable (Next) && Selectable (Old) && Rows <= RowCount ()) {
      Cursor->NewPos = Old;
    }
    break;
  }
  FinishMove (Cursor);
}

VOID
MovePageUp (MENU_CURSOR *Cursor)
{
  if (IsListEmpty (&gMenuOption)) {
    return;
  }
  if (Cursor->SkipValue < RowCount ()) {
    UINTN Distance      = MenuBottomRow () - MenuTopRow () - Cursor->SkipValue + 1;
    Cursor->TopOfScreen = FindTopForDistance (Cursor->TopOfScreen, Distance, &Cursor->SkipValue);
    Cursor->NewPos      = Cursor->TopOfScreen;
    MoveToSelectable (TRUE, &Cursor->NewPos, MenuBottomRow () - MenuTopRow (), FALSE);
    FinishMove (Cursor);
  } else {
    Cursor->NewPos     = Cursor->TopOfScreen;
    Cursor->SkipValue -= RowCount ();
    RememberHighlight (Cursor->NewPos, Cursor->TopOfScreen, Cursor->SkipValue);
  }
  Cursor->Repaint = Cursor->NewLine = TRUE;
}

VOID
MovePageDown (MENU_CURSOR *Cursor)
{
  if (IsListEmpty (&gMenuOption)) {
    return;
  }
  LIST_ENTRY *Link  = Cursor->TopOfScreen;
  UINTN       Limit = MenuBottomRow () + 1;
  UINTN       Sum   = MenuTopRow () + RowsOf (Link) - Cursor->SkipValue;
  while (Sum <= Limit && !IsHead (Link->ForwardLink)) {
    Link = Link->ForwardLink;
    Sum += RowsOf (Link);
  }
  if (Sum > Limit) {
    if (Link == Cursor->TopOfScreen) {
      Cursor->SkipValue += RowCount ();
    } else {
      UINTN Start         = Sum - RowsOf (Link);
      Cursor->SkipValue   = Limit > Start ? Limit - Start : 0;
      Cursor->TopOfScreen = Link;
    }
    Cursor->NewPos = Cursor->TopOfScreen;
    MoveToSelectable (TRUE, &Cursor->NewPos, MenuBottomRow () - MenuTopRow (), TRUE);
    Cursor->Repaint         = TRUE;
    Cursor->SavedMenuOption = nullptr;
  } else {
    Cursor->NewPos = LastLine ();
    MoveToSelectable (FALSE, &Cursor->NewPos, Sum - MenuTopRow (), TRUE);
  }
  FinishMove (Cursor);
}
