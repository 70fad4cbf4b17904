// The editors' title, status, input and menu bars and their shared routines.
#include "shell/commands/debug/edit/EditorBars.h"

#include <hii/HiiLib.h>
#include <shell/lib/ShellLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// The bars keep their state in these variables, so there is one set of bars at a time. The title,
// status, prompt and answer are pool strings owned here and are NULL until set.
CHAR16  *mTitle;
CHAR16  *mStatus;
// Asks for a repaint of the row, for instance after the input bar has covered it.
BOOLEAN  mStatusNeedRefresh;
// Says that a text was set since the last paint. A repaint without it drops the old message.
BOOLEAN  mStatusChanged;
CHAR16  *mPrompt;
CHAR16  *mAnswer;
// Capacity in characters, without the terminating NUL.
UINTN    mAnswerSize;
EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *mTextInEx;
EditorMenuItem      *mMenuItems;
UINTN                mMenuCount;
// The caller's table, not a copy, so it must outlive the menu bar. Slot 1 is Ctrl-A and slot 26 is
// Ctrl-Z.
const EditorCommand *mControlKeys;

// Replaces *Slot by a pool copy of Text.
EFI_STATUS
ReplaceString (CHAR16 **Slot, const CHAR16 *Text)
{
  // The copy is made before the old string is freed, so Text may point into the string being
  // replaced. If the allocation fails, the old string is gone as well and the slot is NULL.
  CHAR16 *Copy = (CHAR16 *)AllocateCopyPool ((StrLen (Text) + 1) * sizeof (CHAR16), Text);
  if (*Slot != NULL) {
    FreePool (*Slot);
  }
  *Slot = Copy;
  return Copy == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

VOID
FreeString (CHAR16 **Slot)
{
  if (*Slot != NULL) {
    FreePool (*Slot);
    *Slot = NULL;
  }
}

UINTN
CurrentAttribute ()
{
  return (UINTN)gST->ConOut->Mode->Attribute;
}

// Foreground = background of A & 7, background = foreground of A & 7.
UINTN
InverseAttribute (UINTN Attribute)
{
  // For example, 0x1F becomes 0x71. The intensity bit of the old foreground is dropped, since a
  // background has only three bits.
  return ((Attribute >> 4) & 7) | ((Attribute & 7) << 4);
}

}  // namespace

// ---- Title bar ----

EFI_STATUS
EditorTitleBarSetTitle (const CHAR16 *Title)
{
  return ReplaceString (&mTitle, Title);
}

EFI_STATUS
EditorTitleBarRefresh (const CHAR16 *FileName, EditorFileType FileType, BOOLEAN ReadOnly, BOOLEAN Modified,
                       UINTN LastColumn, UINTN LastRow, UINTN Offset, UINTN Size)
{
  UINTN Original = CurrentAttribute ();
  // Like InverseAttribute, but keeps four bits of the old high nibble for the foreground.
  gST->ConOut->SetAttribute (gST->ConOut, (((Original >> 4) & 0xF) | ((Original & 7) << 4)) & 0x7F);
  // EditorBlankRow counts rows from 1 while the print calls count from 0, so row 1 here is row 0
  // below. The later prints pass -1, -1 to continue at the cursor, which makes their order the
  // layout.
  EditorBlankRow (1, LastColumn, LastRow);
  if (mTitle != NULL) {
    ShellLibPrintFormat (0, 0, u"%s ", (const CHAR16 *)mTitle);
  }
  if (FileName != NULL) {
    // Only the part after the last backslash is shown: fs0:\dir\a.txt appears as a.txt.
    const CHAR16 *Leaf = FileName;
    for (const CHAR16 *Walk = FileName; *Walk != 0; Walk++) {
      if (*Walk == L'\\') {
        Leaf = Walk + 1;
      }
    }
    UINTN Length = StrLen (Leaf);
    // Both branches fill 23 columns, so the fields after the name don't move: a long name gives 17
    // characters, three dots and three spaces, a short one is padded to 20 plus three spaces.
    if (Length > 20) {
      CHAR16 Short[18];
      CopyMem (Short, Leaf, 17 * sizeof (CHAR16));
      Short[17] = 0;
      ShellLibPrintFormat (-1, -1, u"%s...   ", (const CHAR16 *)Short);
    } else {
      ShellLibPrintFormat (-1, -1, u"%s   ", Leaf);
      for (UINTN Pad = Length; Pad < 20; Pad++) {
        ShellLibPrintFormat (-1, -1, u" ");
      }
    }
    if (FileType == FileTypeAscii || FileType == FileTypeUnicode) {
      ShellLibPrintFormat (-1, -1, u"%s", FileType == FileTypeAscii ? u"     ASCII     " : u"     UNICODE   ");
      ShellLibPrintFormat (-1, -1, u"%s", ReadOnly ? u"ReadOnly   " : u"           ");
    } else if (FileType == FileTypeDiskBuffer || FileType == FileTypeMemBuffer) {
      // %lX takes a 64-bit argument, and UINTN may be narrower, hence the casts.
      ShellLibPrintFormat (-1, -1, u"Offset %lX | Size %lX", (UINT64)Offset, (UINT64)Size);
    }
    if (Modified) {
      ShellLibPrintFormat (-1, -1, u"Modified");
    }
  }
  gST->ConOut->SetAttribute (gST->ConOut, Original);
  return EFI_SUCCESS;
}

VOID
EditorTitleBarCleanup ()
{
  FreeString (&mTitle);
}

// ---- Status bar ----

EFI_STATUS
EditorStatusBarInit ()
{
  mStatusNeedRefresh = TRUE;
  FreeString (&mStatus);
  mStatusChanged = FALSE;
  EFI_STATUS Status = EditorStatusBarSetStatus (u"");
  // EditorStatusBarSetStatus has just raised this flag. Only the refresh request stays set, so the
  // first refresh paints an empty bar.
  mStatusChanged = FALSE;
  return Status;
}

// The text counts as changed even when the copy fails; the refresh then prints an empty text for
// the NULL string.
EFI_STATUS
EditorStatusBarSetStatus (const CHAR16 *Text)
{
  mStatusChanged = TRUE;
  return ReplaceString (&mStatus, Text);
}

// The pointer is valid until the status is next set or cleaned up, and may be NULL.
const CHAR16 *
EditorStatusBarGetString ()
{
  return mStatus;
}

VOID
EditorStatusBarSetRefresh ()
{
  mStatusNeedRefresh = TRUE;
}

BOOLEAN
EditorStatusBarGetRefresh ()
{
  return mStatusNeedRefresh;
}

EFI_STATUS
EditorStatusBarRefresh (UINTN LastRow, UINTN LastColumn, UINTN FileRow, UINTN FileColumn, BOOLEAN InsertMode)
{
  // A repaint request without a new text clears the message, so a message stays up only until the
  // next such request. Setting the empty text also raises mStatusChanged, so painting goes ahead.
  if (!mStatusChanged && mStatusNeedRefresh) {
    EditorStatusBarSetStatus (u"");
  }
  if (!mStatusChanged && !mStatusNeedRefresh) {
    return EFI_SUCCESS;
  }
  UINTN Original = CurrentAttribute ();
  gST->ConOut->EnableCursor (gST->ConOut, FALSE);
  gST->ConOut->SetAttribute (gST->ConOut, InverseAttribute (Original));
  EditorBlankRow (LastRow, LastColumn, LastRow);
  const CHAR16 *Text = mStatus != NULL ? mStatus : u"";
  // A row or column of -1 means that there is no position to show.
  if (FileRow == (UINTN)-1 || FileColumn == (UINTN)-1) {
    ShellLibPrintFormat (0, (INT32)LastRow - 1, u"  %s", Text);
  } else {
    ShellLibPrintFormat (0, (INT32)LastRow - 1, u" %d,%d       %s", (int)FileRow, (int)FileColumn, Text);
  }
  // The text is 20 characters long. On 80 columns it fills 59 to 78 and leaves the bottom right
  // cell alone, since writing there can scroll the screen.
  ShellLibPrintFormat ((INT32)LastColumn - 21, (INT32)LastRow - 1, u"|%s|   Help: Ctrl-E",
                       InsertMode ? u"INS" : u"OVR");
  gST->ConOut->SetAttribute (gST->ConOut, Original);
  gST->ConOut->EnableCursor (gST->ConOut, TRUE);
  mStatusNeedRefresh = FALSE;
  mStatusChanged     = FALSE;
  return EFI_SUCCESS;
}

VOID
EditorStatusBarCleanup ()
{
  FreeString (&mStatus);
}

// ---- Input bar ----

VOID
EditorInputBarInit (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx)
{
  FreeString (&mPrompt);
  FreeString (&mAnswer);
  mAnswerSize = 0;
  mTextInEx   = TextInEx;
}

EFI_STATUS
EditorInputBarSetPrompt (const CHAR16 *Prompt)
{
  return ReplaceString (&mPrompt, Prompt);
}

EFI_STATUS
EditorInputBarSetStringSize (UINTN Size)
{
  // Frees the previous answer, so a pointer from EditorInputBarGetString must not be kept across
  // this call.
  FreeString (&mAnswer);
  mAnswerSize = Size;
  mAnswer     = (CHAR16 *)AllocateZeroPool ((Size + 1) * sizeof (CHAR16));
  return mAnswer == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

const CHAR16 *
EditorInputBarGetString ()
{
  return mAnswer != NULL ? mAnswer : u"";
}

namespace {

VOID
InputBarPrintInput (UINTN LastColumn, UINTN LastRow)
{
  gST->ConOut->EnableCursor (gST->ConOut, FALSE);
  UINTN PromptLength = StrLen (mPrompt);
  // With 80 columns and a prompt of 10 characters, 69 remain. A longer answer shows its last 69
  // characters, so the end being typed stays visible.
  UINTN Room         = LastColumn > PromptLength + 1 ? LastColumn - 1 - PromptLength : 0;
  UINTN Length       = StrLen (mAnswer);
  const CHAR16 *Shown = Length > Room ? mAnswer + Length - Room : mAnswer;
  ShellLibPrintFormat ((INT32)PromptLength, (INT32)LastRow - 1, u"%s", Shown);
  UINTN End = PromptLength + StrLen (Shown);
  // The blank wipes the character that a backspace just removed. It is left out where it would
  // touch the last column.
  if (End + 1 < LastColumn) {
    ShellLibPrintFormat ((INT32)End, (INT32)LastRow - 1, u" ");
  }
  gST->ConOut->EnableCursor (gST->ConOut, TRUE);
  gST->ConOut->SetCursorPosition (gST->ConOut, End, LastRow - 1);
}

}  // namespace

EFI_STATUS
EditorInputBarRun (UINTN LastRow, UINTN LastColumn)
{
  // Needs EditorInputBarInit, a prompt and an answer buffer first. The status is the same one a
  // cancelled input returns.
  if (mPrompt == NULL || mAnswer == NULL || mTextInEx == NULL) {
    return EFI_NOT_READY;
  }
  UINTN Original = CurrentAttribute ();
  UINTN Column   = (UINTN)gST->ConOut->Mode->CursorColumn;
  UINTN Row      = (UINTN)gST->ConOut->Mode->CursorRow;
  gST->ConOut->SetAttribute (gST->ConOut, InverseAttribute (Original));
  EditorBlankRow (LastRow, LastColumn, LastRow);
  gST->ConOut->SetCursorPosition (gST->ConOut, 0, LastRow - 1);
  ShellLibPrintFormat (0, (INT32)LastRow - 1, u"%s", (const CHAR16 *)mPrompt);
  // A prompt containing "Yes/No" takes its answer without echo, and the first printable key ends
  // the input without Enter. Cursor and colours go back at once because nothing more is drawn in
  // the bar.
  BOOLEAN Silent = StrStr (mPrompt, u"Yes/No") != NULL;
  if (Silent) {
    gST->ConOut->SetCursorPosition (gST->ConOut, Column, Row);
    gST->ConOut->SetAttribute (gST->ConOut, Original);
  }
  UINTN      Length = 0;
  EFI_STATUS Result = EFI_SUCCESS;
  mAnswer[0]        = 0;
  for (;;) {
    UINTN Index = 0;
    gBS->WaitForEvent (1, &mTextInEx->WaitForKeyEx, &Index);
    EFI_KEY_DATA Key;
    // A signalled event doesn't guarantee a key that can be read, so a failed read just waits
    // again.
    if (EFI_ERROR (mTextInEx->ReadKeyStrokeEx (mTextInEx, &Key))) {
      continue;
    }
    if (EditorKeyHasModifier (Key.KeyState.KeyShiftState)) {
      continue;
    }
    // Cancels: the answer is emptied after the loop, so no partial text remains.
    if (Key.Key.ScanCode == 0x17) {
      Result = EFI_NOT_READY;
      Length = 0;
      break;
    }
    CHAR16 Character = Key.Key.UnicodeChar;
    if (Character == 10 || Character == 13) {
      break;
    }
    if (Character == 8) {
      if (Length > 0) {
        mAnswer[--Length] = 0;
        if (!Silent) {
          InputBarPrintInput (LastColumn, LastRow);
        }
      }
      continue;
    }
    if (Character >= 32 && Character <= 127 && Key.Key.ScanCode == 0) {
      // Once the buffer is full, further characters are ignored until a backspace makes room. The
      // allocation has one CHAR16 more than mAnswerSize, so the NUL fits.
      if (Length < mAnswerSize) {
        mAnswer[Length++] = Character;
        mAnswer[Length]   = 0;
        if (Silent) {
          break;
        }
        InputBarPrintInput (LastColumn, LastRow);
      }
    }
  }
  mAnswer[Length] = 0;
  gST->ConOut->SetCursorPosition (gST->ConOut, Column, Row);
  gST->ConOut->SetAttribute (gST->ConOut, Original);
  return Result;
}

EFI_STATUS
EditorInputBarAsk (const CHAR16 *Prompt, UINTN Size, UINTN LastRow, UINTN LastColumn)
{
  EFI_STATUS Status = EditorInputBarSetPrompt (Prompt);
  if (!EFI_ERROR (Status)) {
    Status = EditorInputBarSetStringSize (Size);
  }
  if (!EFI_ERROR (Status)) {
    Status = EditorInputBarRun (LastRow, LastColumn);
  }
  // Requested on failure too, because the input bar is drawn over the status row.
  EditorStatusBarSetRefresh ();
  return Status;
}

// Asks again until the answer is in Accepted. A return of 0 means cancelled when *Status is
// EFI_SUCCESS and failed otherwise, so callers must look at both.
CHAR16
EditorInputBarChoose (const CHAR16 *Prompt, const CHAR16 *Accepted, UINTN LastRow, UINTN LastColumn,
                      EFI_STATUS *Status)
{
  for (;;) {
    *Status = EditorInputBarAsk (Prompt, 1, LastRow, LastColumn);
    if (*Status == EFI_NOT_READY) {
      *Status = EFI_SUCCESS;
      return 0;
    }
    if (EFI_ERROR (*Status)) {
      return 0;
    }
    CHAR16 Answer = mAnswer[0];
    // Letters are folded to lower case before the comparison, so Accepted must list them in lower
    // case: Y matches "yn" but nothing matches "YN". An empty answer is 0, which the walk never
    // reaches, so the question is repeated.
    if (Answer >= L'A' && Answer <= L'Z') {
      Answer = (CHAR16)(Answer - L'A' + L'a');
    }
    for (const CHAR16 *Walk = Accepted; *Walk != 0; Walk++) {
      if (*Walk == Answer) {
        return Answer;
      }
    }
  }
}

VOID
EditorInputBarCleanup ()
{
  FreeString (&mPrompt);
  FreeString (&mAnswer);
  mAnswerSize = 0;
}

// ---- Menu bar ----

EFI_STATUS
EditorMenuBarInit (const EditorMenuItem *Items, const EditorCommand *ControlKeys)
{
  mControlKeys = ControlKeys;
  UINTN Count  = 0;
  // The list ends at the first item without a name token or without a function. The copy includes
  // that terminator.
  while (Items[Count].NameToken != 0 && Items[Count].Function != NULL) {
    Count++;
  }
  mMenuItems = (EditorMenuItem *)AllocateCopyPool ((Count + 1) * sizeof (EditorMenuItem), Items);
  mMenuCount = mMenuItems == NULL ? 0 : Count;
  return mMenuItems == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

VOID
EditorMenuBarCleanup ()
{
  if (mMenuItems != NULL) {
    FreePool (mMenuItems);
    mMenuItems = NULL;
  }
  mMenuCount = 0;
}

EFI_STATUS
EditorMenuBarDispatchControlKey (const EFI_KEY_DATA *KeyData)
{
  UINT32 Shift     = KeyData->KeyState.KeyShiftState;
  CHAR16 Character = KeyData->Key.UnicodeChar;
  UINTN  Slot      = 0;
  // Control keys arrive in two forms: as a bare control character or as a letter with the Control
  // state set. Ctrl-S is 19 in the first and 's' - 'a' + 1 = 19 in the second, so both reach the
  // same slot.
  if (!EditorKeyHasModifier (Shift)) {
    if (Character > 26) {
      return EFI_NOT_FOUND;
    }
    Slot = Character;
  } else {
    const UINT32 Control = EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED;
    // Control must be the only modifier; Ctrl with Alt, for example, is refused.
    // EFI_SHIFT_STATE_VALID merely marks the state as reported and is masked out.
    if ((Shift & Control) == 0 || (Shift & ~(Control | EFI_SHIFT_STATE_VALID)) != 0) {
      return EFI_NOT_FOUND;
    }
    if (Character >= L'A' && Character <= L'Z') {
      Slot = Character - L'A' + 1;
    } else if (Character >= L'a' && Character <= L'z') {
      Slot = Character - L'a' + 1;
    } else {
      return EFI_NOT_FOUND;
    }
  }
  // Slot 0 is a key without a character, and an empty slot is a control key without a command.
  if (mControlKeys == NULL || Slot == 0 || Slot >= EDITOR_CONTROL_KEYS || mControlKeys[Slot] == NULL) {
    return EFI_NOT_FOUND;
  }
  mControlKeys[Slot]();
  return EFI_SUCCESS;
}

EFI_STATUS
EditorMenuBarDispatchFunctionKey (const EFI_INPUT_KEY *Key)
{
  UINTN Index = (UINTN)Key->ScanCode - 0x0B;
  // Scan code 0x0B selects item 0, 0x0D item 2. The subtraction wraps for smaller codes, so they
  // are tested separately. An unknown key puts a message in the status bar and still counts as
  // success.
  if (Key->ScanCode < 0x0B || Index >= mMenuCount) {
    EditorStatusBarSetStatus (u"Unknown Command");
    return EFI_SUCCESS;
  }
  return mMenuItems[Index].Function ();
}

// ---- Shared routines ----

VOID
EditorBlankRow (UINTN Row, UINTN LastColumn, UINTN LastRow)
{
  if (Row == 0) {
    Row = 1;
  }
  // On the last row the final column is left out, since filling the bottom right cell can scroll
  // the screen.
  UINTN Width = Row == LastRow && LastColumn > 0 ? LastColumn - 1 : LastColumn;
  CHAR16 Blanks[200];
  UINTN  Column = 0;
  while (Column < Width) {
    // Wide rows go out in pieces that leave room for the NUL: 250 columns are printed as 199 and
    // then 51.
    UINTN Piece = Width - Column > 199 ? 199 : Width - Column;
    SetMem16 (Blanks, Piece * sizeof (CHAR16), L' ');
    Blanks[Piece] = 0;
    ShellLibPrintFormat ((INT32)Column, (INT32)Row - 1, u"%s", (const CHAR16 *)Blanks);
    Column += Piece;
  }
}

BOOLEAN
EditorCheckFileName (const CHAR16 *Name)
{
  if (Name == NULL) {
    return FALSE;
  }
  const CHAR16 *Leaf = Name;
  for (const CHAR16 *Walk = Name; *Walk != 0; Walk++) {
    // These characters are refused anywhere in the path, not just in the last part.
    if (*Walk < 32 || *Walk == L'"' || *Walk == L'*' || *Walk == L'/' || *Walk == L'<' || *Walk == L'>' ||
        *Walk == L'?' || *Walk == L'|') {
      return FALSE;
    }
    if (*Walk == L'\\' || *Walk == L':') {
      Leaf = Walk + 1;
    }
  }
  UINTN Length = StrLen (Leaf);
  return Length >= 1 && Length <= 255;
}

CHAR16 *
EditorMakeNewFileName (const CHAR16 *Extension)
{
  // The 32 extra characters cover "NewFile", at most five digits, the dot and the NUL.
  UINTN   Size = (StrLen (Extension) + 32) * sizeof (CHAR16);
  CHAR16 *Name = (CHAR16 *)AllocateZeroPool (Size);
  if (Name == NULL) {
    return NULL;
  }
  for (UINT32 Number = 0; Number < 0xFFFF; Number++) {
    UnicodeFormatPrint (Name, Size, u"NewFile%d.%s", (int)Number, Extension);
    // Only a definite "not found" makes a name free; any other result moves on to the next number.
    // The caller owns the returned string. NULL means either no memory or no free number.
    if (ShellLibFileExists (Name) == EFI_NOT_FOUND) {
      return Name;
    }
  }
  FreePool (Name);
  return NULL;
}

VOID
EditorShowHelp (EFI_HII_HANDLE Package, const UINT16 *Lines, UINTN Count, UINTN ScreenRows, UINTN ScreenColumns,
                EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Input)
{
  UINTN Row = 1;
  // Row counts from 0 here, so on 25 rows the help uses 1 to 23 and spares the title row 0 and the
  // status row 24.
  for (UINTN Index = 0; Index < Count && Row + 1 < ScreenRows; Index++, Row++) {
    EditorBlankRow (Row + 1, ScreenColumns, ScreenRows);
    EFI_STRING Text = HiiFetchString (Package, Lines[Index]);
    // A string that can't be fetched leaves its row blank. A fetched one is a pool copy to be
    // freed here.
    if (Text != NULL) {
      ShellLibPrintFormat (0, (INT32)Row, u"%E%s%N", (const CHAR16 *)Text);
      FreePool (Text);
    }
  }
  // A screen taller than the help: the rows below it down to the status bar are blank too.
  for (; Row + 1 < ScreenRows; Row++) {
    EditorBlankRow (Row + 1, ScreenColumns, ScreenRows);
  }
  const UINT32 Control = EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED;
  for (;;) {
    UINTN Index = 0;
    gBS->WaitForEvent (1, &Input->WaitForKeyEx, &Index);
    EFI_KEY_DATA Key;
    if (EFI_ERROR (Input->ReadKeyStrokeEx (Input, &Key))) {
      continue;
    }
    UINT32 Shift = Key.KeyState.KeyShiftState;
    // Blocks until Ctrl-W, accepted in the same two forms as in the control key dispatch: the
    // letter with Control alone, or the bare character 0x17, which is 'W' - 'A' + 1.
    if (EditorKeyHasModifier (Shift)) {
      if ((Shift & Control) != 0 && (Shift & ~(Control | EFI_SHIFT_STATE_VALID)) == 0 &&
          (Key.Key.UnicodeChar == L'W' || Key.Key.UnicodeChar == L'w')) {
        return;
      }
    } else if (Key.Key.UnicodeChar == 0x17) {
      return;
    }
  }
}
