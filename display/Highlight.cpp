// Scrolling and movement over the menu lines, and the highlight kept between calls.
#include "FormDisplay.h"

HIGHLIGHT_MENU_INFO gHighligthMenuInfo;
BOOLEAN             gKeepHighlight;
FORM_ENTRY_INFO     gLastForm;

UINTN MenuTopRow () { return gMenuArea.TopRow + 1; }
UINTN MenuBottomRow () { return gMenuArea.BottomRow - 2; }
VOID RememberHighlight (LIST_ENTRY *Highlight, LIST_ENTRY *Top, UINTN Skip) {}
VOID ForgetHighlight () {}
UINTN OpCodeOccurrence (const EFI_IFR_OP_HEADER *OpCode) { return 0; }
LIST_ENTRY *FindHighlightLine (DISPLAY_STATEMENT *Statement) { return nullptr; }
LIST_ENTRY *FindRememberedTop (LIST_ENTRY *Highlight) { return nullptr; }
INTN MoveToSelectable (BOOLEAN Down, LIST_ENTRY **Position, UINTN Gap, BOOLEAN StopInForm) { return -1; }
LIST_ENTRY *FindTopForDistance (LIST_ENTRY *Line, UINTN Rows, UINTN *Skip) { *Skip = 0; return Line; }
LIST_ENTRY *AlignDateTimePosition (BOOLEAN Down, LIST_ENTRY *Position) { return Position; }
UINTN MenuLineRows (DISPLAY_MENU_OPTION *Line) { return Line->RowsUsed; }
EFI_STATUS ChooseInitialHighlight (MENU_CURSOR *Cursor) { return EFI_SUCCESS; }
VOID MoveHighlightUp (MENU_CURSOR *Cursor) {}
VOID MoveHighlightDown (MENU_CURSOR *Cursor) {}
VOID MovePageUp (MENU_CURSOR *Cursor) {}
VOID MovePageDown (MENU_CURSOR *Cursor) {}
