// The line editor over the console: one call edits one line.
#include "shell/app/LineEditor.h"

#include "shell/app/ConsoleLogger.h"
#include "shell/app/ShellInfo.h"

#include <shell/lib/ShellLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>
#include "ShellStrings.h"

namespace {

constexpr CHAR16 kBlank = u' ';
constexpr CHAR16 kQuote = u'"';

// Everything one call works on; only the history and the insert mode outlive it.
struct LINE_EDITOR {
  CHAR16 *Buffer;
  UINTN   BufferSize;     // bytes
  UINTN   StartColumn;
  UINTN   Row;
  UINTN   Column;
  UINTN   TotalColumn;
  UINTN   TotalRow;
  UINTN   MaxStr;         // the line holds at most MaxStr - 1 characters
  UINTN   StringLen;
  UINTN   StringCurPos;
  BOOLEAN UpdateSet;      // the line is reprinted from Update
  UINTN   Update;
  UINTN   Delete;         // blanks to print after the line
  UINTN   OutputLength;   // characters just put in
  LIST_ENTRY *LinePos;    // the history head (a fresh line) or the entry shown

  BOOLEAN              InScrolling;
  BOOLEAN              InTabScrolling;
  EFI_SHELL_FILE_INFO *TabCompleteList;
  EFI_SHELL_FILE_INFO *TabCurrent;
  UINTN                TabUpdatePos;
};

LIST_ENTRY *
HistoryHead ()
{
  LIST_ENTRY *Head = &ShellInfoObject.HistoryList.Link;
  if (Head->ForwardLink == nullptr) {
    InitializeListHead (Head);
  }
  return Head;
}

ShellBufferListEntry *
HistoryEntry (LIST_ENTRY *Link)
{
  return BASE_CR (Link, ShellBufferListEntry, Link);
}

UINTN
Subtract (UINTN Value, UINTN Amount)
{
  return Value > Amount ? Value - Amount : 0;
}

// The row of the line's start, from the cursor's row and index.
UINTN
StartRow (const LINE_EDITOR &Editor)
{
  return Subtract (Editor.Row, (Editor.StartColumn + Editor.StringCurPos) / Editor.TotalColumn);
}

// One place back: the end of the row above from column 0, never above row 0.
VOID
CursorBack (LINE_EDITOR &Editor)
{
  if (Editor.Column > 0) {
    Editor.Column--;
  } else if (Editor.Row > 0) {
    Editor.Column = Editor.TotalColumn - 1;
    Editor.Row--;
  }
}

// ---- Tab completion --------------------------------------------------------------------------

BOOLEAN
IsDotEntry (const CHAR16 *Name)
{
  return Name != nullptr && (StrCmp (Name, u".") == 0 || StrCmp (Name, u"..") == 0);
}

BOOLEAN
IsDirectoryRecord (const EFI_SHELL_FILE_INFO *Record)
{
  return Record->Info != nullptr && (Record->Info->Attribute & EFI_FILE_DIRECTORY) != 0;
}

// The line, after leading blanks, begins with "cd" in either case.
BOOLEAN
LineIsChangeDirectory (const CHAR16 *Line)
{
  while (*Line == kBlank) {
    Line++;
  }
  return (Line[0] == u'c' || Line[0] == u'C') && (Line[1] == u'd' || Line[1] == u'D');
}

VOID
FreeRecord (EFI_SHELL_FILE_INFO *Record)
{
  RemoveEntryList (&Record->Link);
  if (Record->Handle != nullptr && ShellInfoObject.NewEfiShellProtocol != nullptr) {
    ShellInfoObject.NewEfiShellProtocol->CloseFile (Record->Handle);
  }
  FreePool ((VOID *)Record->FullName);
  FreePool ((VOID *)Record->FileName);
  FreePool (Record->Info);
  FreePool (Record);
}

VOID
EndCompletion (LINE_EDITOR &Editor)
{
  if (Editor.TabCompleteList != nullptr) {
    ShellInfoObject.NewEfiShellProtocol->FreeFileList (&Editor.TabCompleteList);
  }
  Editor.TabCompleteList = nullptr;
  Editor.TabCurrent      = nullptr;
  Editor.InTabScrolling  = FALSE;
}

// The candidates for the last word of the line: the files its pattern finds, without "." and
// "..", and only directories after "cd".
VOID
StartCompletion (LINE_EDITOR &Editor)
{
  EFI_SHELL_PROTOCOL *Shell = ShellInfoObject.NewEfiShellProtocol;
  if (Shell == nullptr || Shell->FindFiles == nullptr) {
    return;
  }
  UINTN   Capacity = Editor.BufferSize / sizeof (CHAR16);
  CHAR16 *Pattern  = (CHAR16 *)AllocateZeroPool (Editor.BufferSize);
  if (Pattern == nullptr) {
    return;
  }
  UINTN   TabPos    = 0;
  UINTN   UpdatePos = 0;
  BOOLEAN InQuotes  = FALSE;
  for (UINTN Index = 0; Index < Editor.StringLen; Index++) {
    CHAR16 Char = Editor.Buffer[Index];
    if (Char == kQuote) {
      InQuotes = !InQuotes;
    } else if (Char == kBlank && !InQuotes) {
      TabPos    = Index + 1;
      UpdatePos = Index + 1;
    } else if (Char == u':' || Char == u'\\') {
      UpdatePos = Index + 1;
    }
  }
  const CHAR16 *Word      = Editor.Buffer + TabPos;
  BOOLEAN       HasMap    = FALSE;
  for (UINTN Index = TabPos; Index < Editor.StringLen; Index++) {
    HasMap = HasMap || Editor.Buffer[Index] == u':';
  }
  const CHAR16 *CurDir = (!HasMap && Shell->GetCurDir != nullptr) ? Shell->GetCurDir (nullptr) : nullptr;
  if (CurDir != nullptr) {
    if (Word[0] == u'\\') {
      const CHAR16 *Colon = CurDir;
      while (*Colon != 0 && *Colon != u':') {
        Colon++;
      }
      StrnCatS (Pattern, Capacity, CurDir, (UINTN)(Colon - CurDir) + (*Colon == u':' ? 1 : 0));
    } else {
      StrCatS (Pattern, Capacity, CurDir);
      StrCatS (Pattern, Capacity, u"\\");
    }
  }
  StrnCatS (Pattern, Capacity, Word, Editor.StringLen - TabPos);
  StrCatS (Pattern, Capacity, u"*");

  EFI_SHELL_FILE_INFO *List   = nullptr;
  EFI_STATUS           Status = Shell->FindFiles (Pattern, &List);
  FreePool (Pattern);
  if (EFI_ERROR (Status) || List == nullptr) {
    return;
  }
  BOOLEAN DirectoriesOnly = LineIsChangeDirectory (Editor.Buffer);
  for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link);) {
    EFI_SHELL_FILE_INFO *Record = BASE_CR (Link, EFI_SHELL_FILE_INFO, Link);
    Link                        = GetNextNode (&List->Link, Link);
    if (IsDotEntry (Record->FileName) || (DirectoriesOnly && !IsDirectoryRecord (Record))) {
      FreeRecord (Record);
    }
  }
  if (IsListEmpty (&List->Link)) {
    Shell->FreeFileList (&List);
    return;
  }
  Editor.TabCompleteList = List;
  Editor.TabCurrent      = nullptr;
  Editor.TabUpdatePos    = UpdatePos;
  Editor.InTabScrolling  = TRUE;
}

// The next candidate, round the list.
VOID
NextCandidate (LINE_EDITOR &Editor)
{
  LIST_ENTRY *Head = &Editor.TabCompleteList->Link;
  LIST_ENTRY *Next = Editor.TabCurrent == nullptr ? GetFirstNode (Head) : GetNextNode (Head, &Editor.TabCurrent->Link);
  if (IsNull (Head, Next)) {
    Next = GetFirstNode (Head);
  }
  Editor.TabCurrent = BASE_CR (Next, EFI_SHELL_FILE_INFO, Link);
}

// Puts the candidate shown at the completion point; the line ends after it.
VOID
ShowCandidate (LINE_EDITOR &Editor)
{
  const CHAR16 *Name = Editor.TabCurrent->FileName;
  if (Name == nullptr) {
    return;
  }
  CHAR16 *Replacement = (CHAR16 *)AllocateZeroPool (Editor.BufferSize);
  if (Replacement == nullptr) {
    return;
  }
  UINTN   Capacity = Editor.BufferSize / sizeof (CHAR16);
  BOOLEAN Quoted   = StrStr (Name, u" ") != nullptr;
  if (Quoted) {
    StrCatS (Replacement, Capacity, u"\"");
  }
  StrnCatS (Replacement, Capacity, Name, Capacity - 3);
  if (Quoted) {
    StrCatS (Replacement, Capacity, u"\"");
  }

  UINTN OldRowOffset = (Editor.StartColumn + Editor.StringCurPos) / Editor.TotalColumn;
  UINTN NewRowOffset = (Editor.StartColumn + Editor.TabUpdatePos) / Editor.TotalColumn;
  Editor.Column      = (Editor.StartColumn + Editor.TabUpdatePos) % Editor.TotalColumn;
  Editor.Row         = Subtract (Editor.Row, OldRowOffset) + NewRowOffset;

  UINTN Room          = Subtract (Editor.MaxStr - 1, Editor.TabUpdatePos);
  Editor.OutputLength = MIN (StrLen (Replacement), Room);
  CopyMem (Editor.Buffer + Editor.TabUpdatePos, Replacement, Editor.OutputLength * sizeof (CHAR16));
  UINTN NewEnd          = Editor.TabUpdatePos + Editor.OutputLength;
  Editor.Buffer[NewEnd] = 0;
  Editor.StringCurPos   = NewEnd;
  Editor.UpdateSet      = TRUE;
  Editor.Update         = Editor.TabUpdatePos;
  Editor.Delete         = Editor.StringLen > NewEnd ? Editor.StringLen - NewEnd : 0;
  FreePool (Replacement);
}

// ---- History ---------------------------------------------------------------------------------

VOID
AddToHistory (const CHAR16 *Line)
{
  LIST_ENTRY           *Head  = HistoryHead ();
  ShellBufferListEntry *Entry = (ShellBufferListEntry *)AllocateZeroPool (sizeof (ShellBufferListEntry));
  if (Entry == nullptr) {
    return;
  }
  Entry->Buffer = AllocateCopyPool (StrSize (Line), Line);
  if (Entry->Buffer == nullptr) {
    FreePool (Entry);
    return;
  }
  UINTN Count = 0;
  for (LIST_ENTRY *Link = GetFirstNode (Head); !IsNull (Head, Link); Link = GetNextNode (Head, Link)) {
    Count++;
  }
  if (Count >= SHELL_HISTORY_LINES) {
    ShellBufferListEntry *Oldest = HistoryEntry (GetFirstNode (Head));
    RemoveEntryList (&Oldest->Link);
    FreePool (Oldest->Buffer);
    FreePool (Oldest);
  }
  InsertTailList (Head, &Entry->Link);
}

// F7: the history, oldest first, numbered from 1, with a pause at every screenful.
VOID
ListHistory (const LINE_EDITOR &Editor)
{
  LIST_ENTRY *Head = HistoryHead ();
  ShellLibPrintFormat (-1, -1, u"\r\n");
  UINTN Rows   = 0;
  INT32 Number = 1;
  for (LIST_ENTRY *Link = GetFirstNode (Head); !IsNull (Head, Link); Link = GetNextNode (Head, Link), Number++) {
    const CHAR16 *Line  = (const CHAR16 *)HistoryEntry (Link)->Buffer;
    UINTN         Extra = (StrLen (Line) + 5) / Editor.TotalColumn;
    if (Rows + Extra + 1 >= Editor.TotalRow) {
      ShellLibPromptForResponseHii (ShellPromptEnterToContinue, STR_ENTER_TO_CONTINUE,
                                    ShellInfoObject.ShellHiiHandle, nullptr);
      Rows = 0;
    }
    Rows += Extra + 1;
    ShellLibPrintFormat (-1, -1, u"%2d. %s\r\n", Number, Line);
  }
}

// ---- Keys ------------------------------------------------------------------------------------

enum class KEY_RESULT { Continue, EndLine };

// A key with scan code; NewPos receives the history entry to show, if any.
KEY_RESULT
ActOnScanCode (LINE_EDITOR &Editor, UINT16 ScanCode, LIST_ENTRY **NewPos)
{
  LIST_ENTRY *Head = HistoryHead ();
  switch (ScanCode) {
    case SCAN_UP: {
      LIST_ENTRY *Entry = GetPreviousNode (Head, Editor.LinePos);
      if (!IsNull (Head, Entry)) {
        *NewPos = Entry;
      }
      break;
    }
    case SCAN_DOWN: {
      LIST_ENTRY *Entry = GetNextNode (Head, Editor.LinePos);
      if (!IsNull (Head, Entry)) {
        *NewPos = Entry;
      }
      break;
    }
    case SCAN_RIGHT:
      if (Editor.StringCurPos < Editor.StringLen) {
        Editor.StringCurPos++;
        Editor.Column++;
        if (Editor.Column >= Editor.TotalColumn) {
          Editor.Column = 0;
          if (Editor.Row < Editor.TotalRow - 1) {
            Editor.Row++;
          }
        }
      }
      break;
    case SCAN_LEFT:
      if (Editor.StringCurPos > 0) {
        Editor.StringCurPos--;
        CursorBack (Editor);
      }
      break;
    case SCAN_HOME:
      Editor.Row          = StartRow (Editor);
      Editor.Column       = Editor.StartColumn;
      Editor.StringCurPos = 0;
      break;
    case SCAN_END: {
      UINTN Offset        = Editor.StringLen - Editor.StringCurPos + Editor.Column;
      Editor.Row         += Offset / Editor.TotalColumn;
      Editor.Column       = Offset % Editor.TotalColumn;
      Editor.StringCurPos = Editor.StringLen;
      break;
    }
    case SCAN_INSERT:
      ShellInfoObject.EditInsertMode = !ShellInfoObject.EditInsertMode;
      break;
    case SCAN_DELETE:
      if (Editor.StringCurPos < Editor.StringLen) {
        CopyMem (Editor.Buffer + Editor.StringCurPos, Editor.Buffer + Editor.StringCurPos + 1,
                 (Editor.StringLen - Editor.StringCurPos) * sizeof (CHAR16));
        Editor.UpdateSet = TRUE;
        Editor.Update    = Editor.StringCurPos;
        Editor.Delete    = 1;
      }
      break;
    case SCAN_F7:
      ListHistory (Editor);
      // The line typed before F7 is dropped: its length must not be reported with the empty text.
      Editor.Buffer[0] = 0;
      Editor.StringLen = 0;
      return KEY_RESULT::EndLine;
    case SCAN_ESC:
      Editor.Buffer[0]    = 0;
      Editor.UpdateSet    = TRUE;
      Editor.Update       = 0;
      Editor.Delete       = Editor.StringLen;
      Editor.OutputLength = 0;
      Editor.Row          = StartRow (Editor);
      Editor.Column       = Editor.StartColumn;
      break;
    default:
      break;
  }
  return KEY_RESULT::Continue;
}

KEY_RESULT
ActOnKey (LINE_EDITOR &Editor, const EFI_INPUT_KEY &Key, LIST_ENTRY **NewPos)
{
  CHAR16 Char = Key.UnicodeChar;
  if (Char == CHAR_CARRIAGE_RETURN) {
    UINTN Offset = Editor.StringLen - Editor.StringCurPos + Editor.Column;
    ShellLibPrintFormat ((INT32)(Offset % Editor.TotalColumn), (INT32)(Editor.Row + Offset / Editor.TotalColumn),
                         u"%N\r\n");
    return KEY_RESULT::EndLine;
  }
  if (Char == CHAR_BACKSPACE) {
    if (Editor.StringCurPos > 0) {
      // The NUL after the line moves too.
      CopyMem (Editor.Buffer + Editor.StringCurPos - 1, Editor.Buffer + Editor.StringCurPos,
               (Editor.StringLen - Editor.StringCurPos + 1) * sizeof (CHAR16));
      Editor.StringCurPos--;
      Editor.UpdateSet = TRUE;
      Editor.Update    = Editor.StringCurPos;
      Editor.Delete    = 1;
      CursorBack (Editor);
    }
    return KEY_RESULT::Continue;
  }
  if (Char == CHAR_TAB) {
    if (!Editor.InTabScrolling) {
      StartCompletion (Editor);
    }
    if (Editor.InTabScrolling) {
      NextCandidate (Editor);
    }
    return KEY_RESULT::Continue;
  }
  if (Char >= 0x20) {
    BOOLEAN Full = Editor.StringLen >= Editor.MaxStr - 1;
    if (Full && (ShellInfoObject.EditInsertMode || Editor.StringCurPos == Editor.StringLen)) {
      return KEY_RESULT::Continue;
    }
    if (ShellInfoObject.EditInsertMode) {
      CopyMem (Editor.Buffer + Editor.StringCurPos + 1, Editor.Buffer + Editor.StringCurPos,
               (Editor.StringLen - Editor.StringCurPos) * sizeof (CHAR16));
    }
    Editor.Buffer[Editor.StringCurPos] = Char;
    Editor.UpdateSet                   = TRUE;
    Editor.Update                      = Editor.StringCurPos;
    Editor.StringCurPos++;
    Editor.OutputLength = 1;
    return KEY_RESULT::Continue;
  }
  if (Char == 0) {
    return ActOnScanCode (Editor, Key.ScanCode, NewPos);
  }
  return KEY_RESULT::Continue;   // other control characters
}

// Shows history entry NewPos in place of the line.
VOID
ShowHistoryEntry (LINE_EDITOR &Editor, LIST_ENTRY *NewPos)
{
  Editor.Row     = StartRow (Editor);
  Editor.Column  = Editor.StartColumn;
  Editor.LinePos = NewPos;
  const CHAR16 *Line   = (const CHAR16 *)HistoryEntry (NewPos)->Buffer;
  UINTN         Length = MIN (StrLen (Line), Editor.MaxStr - 1);
  CopyMem (Editor.Buffer, Line, Length * sizeof (CHAR16));
  Editor.Buffer[Length] = 0;
  Editor.StringCurPos   = Length;
  Editor.OutputLength   = Length;
  Editor.UpdateSet      = TRUE;
  Editor.Update         = 0;
  Editor.Delete         = Editor.StringLen > Length ? Editor.StringLen - Length : 0;
}

// Reprints the line from Update with Delete blanks behind it and moves the cursor past what
// was put in.
// A console may write the bottom-right cell without scrolling until more text follows. When the
// line's text just printed ended there, the line feed completes the scroll the cursor arithmetic below
// counts on; a console that scrolled at once has its cursor at column 0 already.
VOID
CompleteBottomRowScroll (const LINE_EDITOR &Editor, UINTN PrintColumn, UINTN PrintRow, UINTN Printed)
{
  UINTN End = PrintColumn + Printed;
  if (Printed == 0 || End % Editor.TotalColumn != 0 || PrintRow + (End - 1) / Editor.TotalColumn < Editor.TotalRow - 1) {
    return;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  if ((UINTN)ConOut->Mode->CursorColumn == Editor.TotalColumn - 1 && (UINTN)ConOut->Mode->CursorRow == Editor.TotalRow - 1) {
    ConOut->OutputString (ConOut, (CHAR16 *)u"\n");
  }
}

VOID
Redraw (LINE_EDITOR &Editor, BOOLEAN Deleting)
{
  UINTN PrintColumn = Editor.Column;
  UINTN PrintRow    = Editor.Row;
  UINTN Printed     = StrLen (Editor.Buffer + Editor.Update);
  BOOLEAN Blanks    = Editor.Delete > 0;   // a blank after the line's end scrolls any console
  ShellLibPrintFormat ((INT32)Editor.Column, (INT32)Editor.Row, u"%s%.*s", Editor.Buffer + Editor.Update, Editor.Delete,
                       u"");
  if (!Deleting && !Blanks) {
    CompleteBottomRowScroll (Editor, PrintColumn, PrintRow, Printed);
  }
  Editor.StringLen = StrLen (Editor.Buffer);
  if (Editor.Delete > 0) {
    UINTN Count = MIN (Editor.Delete, Editor.MaxStr - Editor.StringLen);
    ZeroMem (Editor.Buffer + Editor.StringLen, Count * sizeof (CHAR16));
  }
  Editor.StringCurPos = MIN (Editor.StringCurPos, Editor.StringLen);
  Editor.Delete       = 0;
  if (!Deleting) {
    Editor.Column += Editor.OutputLength;
    UINTN Offset = Editor.StringLen + Editor.Column - Editor.StringCurPos;
    UINTN Rows   = Offset / Editor.TotalColumn;
    if (Offset % Editor.TotalColumn == 0 && Rows > 0 && Editor.Row + Rows >= Editor.TotalRow) {
      Editor.Row = Subtract (Editor.Row, 1);   // the screen scrolled by one row
    }
    if (Editor.Column >= Editor.TotalColumn) {
      UINTN Past    = Editor.Column - Editor.TotalColumn;
      Editor.Row    = MIN (Editor.Row + Past / Editor.TotalColumn + 1, Editor.TotalRow - 1);
      Editor.Column = Past % Editor.TotalColumn;
    }
  }
  Editor.UpdateSet = FALSE;
}

BOOLEAN
IsPageKey (const EFI_INPUT_KEY &Key)
{
  return Key.UnicodeChar == 0 && (Key.ScanCode == SCAN_PAGE_UP || Key.ScanCode == SCAN_PAGE_DOWN);
}

}  // namespace

EFI_STATUS EFIAPI
ShellLineEditorRead (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  if (BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*BufferSize < 4) {
    *BufferSize = 4;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  LINE_EDITOR Editor = {};
  Editor.Buffer      = (CHAR16 *)Buffer;
  Editor.BufferSize  = *BufferSize & ~(UINTN)1;
  Editor.StartColumn = (UINTN)ConOut->Mode->CursorColumn;
  Editor.Row         = (UINTN)ConOut->Mode->CursorRow;
  if (EFI_ERROR (ConOut->QueryMode (ConOut, (UINTN)ConOut->Mode->Mode, &Editor.TotalColumn, &Editor.TotalRow)) ||
      Editor.TotalColumn == 0 || Editor.TotalRow < 2) {
    Editor.TotalColumn = 80;
    Editor.TotalRow    = 25;
  }
  UINTN ScreenRoom = Subtract (Editor.TotalColumn * (Editor.TotalRow - 1), Editor.StartColumn);
  Editor.MaxStr    = MAX (MIN (ScreenRoom, Editor.BufferSize / sizeof (CHAR16)), (UINTN)1);
  ZeroMem (Editor.Buffer, Editor.MaxStr * sizeof (CHAR16));
  Editor.Column  = Editor.StartColumn;
  Editor.LinePos = HistoryHead ();

  EFI_STATUS Status = EFI_SUCCESS;
  for (;;) {
    EFI_INPUT_KEY Key   = {};
    UINTN         Index = 0;
    gBS->WaitForEvent (1, &gST->ConIn->WaitForKey, &Index);
    Status = gST->ConIn->ReadKeyStroke (gST->ConIn, &Key);
    if (Status == EFI_NOT_READY) {
      continue;
    }
    if (EFI_ERROR (Status)) {
      ZeroMem (Editor.Buffer, Editor.MaxStr * sizeof (CHAR16));
      Editor.StringLen = 0;
      break;
    }

    CONSOLE_INFO *Logger = ShellInfoObject.ConsoleInfo;
    if (IsPageKey (Key)) {
      if (Logger != nullptr) {
        ConsoleLoggerScroll (Key.ScanCode == SCAN_PAGE_DOWN, Logger);
        Editor.InScrolling = TRUE;
      }
      if (Editor.InTabScrolling) {
        EndCompletion (Editor);
      }
      continue;
    }
    if (Editor.InScrolling) {
      ConsoleLoggerStopScroll (Logger);
      Editor.InScrolling = FALSE;
    }
    if (Editor.InTabScrolling && Key.UnicodeChar != CHAR_TAB) {
      EndCompletion (Editor);
    }

    LIST_ENTRY *NewPos = nullptr;
    if (ActOnKey (Editor, Key, &NewPos) == KEY_RESULT::EndLine) {
      break;
    }
    if (Editor.InTabScrolling && Editor.TabCurrent != nullptr) {
      ShowCandidate (Editor);
    }
    if (NewPos != nullptr) {
      ShowHistoryEntry (Editor, NewPos);
    }
    if (Editor.UpdateSet) {
      BOOLEAN Deleting = Key.UnicodeChar == CHAR_BACKSPACE || (Key.UnicodeChar == 0 && Key.ScanCode == SCAN_DELETE);
      Redraw (Editor, Deleting);
    }
    gST->ConOut->SetCursorPosition (gST->ConOut, Editor.Column, Editor.Row);
  }

  if (Editor.Buffer[0] != 0) {
    AddToHistory (Editor.Buffer);
  }
  *BufferSize = Editor.StringLen * sizeof (CHAR16);
  if (Editor.InTabScrolling) {
    EndCompletion (Editor);
  }
  return Status;
}

VOID
ShellLineEditorFreeHistory ()
{
  LIST_ENTRY *Head = HistoryHead ();
  while (!IsListEmpty (Head)) {
    ShellBufferListEntry *Entry = HistoryEntry (GetFirstNode (Head));
    RemoveEntryList (&Entry->Link);
    FreePool (Entry->Buffer);
    FreePool (Entry);
  }
}
