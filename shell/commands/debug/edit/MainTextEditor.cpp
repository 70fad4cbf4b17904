// The edit command: the main text editor, its key tables and its commands.
#include "shell/commands/debug/debug1/Debug1Commands.h"
#include "shell/commands/debug/edit/TextEditor.h"

#include <Guid/FileInfo.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/SimplePointer.h>

#include <hii/HiiLib.h>
#include <shell/lib/ShellLib.h>
#include <support/PrintLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Runs a full-screen text editor from the shell and supplies the commands bound to its keys and
// menu. RunEdit sets up the console and the editor modules, loads the file, and hands control to a
// loop that waits for a key or pointer event, dispatches it and redraws what changed. Commands ask
// their questions through the input bar, act on the shared file buffer and report through the
// status bar. An EFI_OUT_OF_RESOURCES status ends the loop, as does the exit flag; other failures
// become a status message and editing goes on.
EditorFileBuffer &FileBufferBackup ();
BOOLEAN           FileBufferInit ();
VOID              FileBufferRelease ();

namespace {

constexpr const CHAR16 *mName = u"edit";
// The command has no options of its own, so the table holds just its null terminator.
constexpr ShellOptionItem mNoOptions[] = { { nullptr, ShellOptionFlag } };

// State shared with the other editor modules through the MainEditor accessors below. EditorInit
// must fill it before those modules start, because they may ask for the screen size or the input
// protocol.
struct {
  UINTN          ColorAttributes;
  EditorPosition ScreenSize;
  // Owned here: EditorCleanup frees both the record and its text buffer, so whatever is stored
  // must come from pool.
  EditorLine    *CutLine;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInputEx;
  BOOLEAN                      MouseSupported;
  EFI_SIMPLE_POINTER_PROTOCOL *MouseInterface;
  // Movement too small to make a whole cell, kept in the pointer's own units until later events
  // complete the cell.
  INT32                        MouseAccumulatorX;
  INT32                        MouseAccumulatorY;
} mEditor;

// Forces the first Redraw to paint title and status bar without any difference from the backup.
BOOLEAN mEditorFirst;
BOOLEAN mEditorExit;
// Describes the current pass of MainLoop only: cleared at its start, set by HandleMouse on a
// movement or a left click.
BOOLEAN mEditorMouseAction;

// Indexed by the letter's place in the alphabet: E is the fifth letter, so entry 5 is help. Entry
// 0 belongs to no letter, and moving an entry rebinds its key.
const EditorCommand mControlKeys[EDITOR_CONTROL_KEYS] = {
  nullptr,
  nullptr, nullptr, nullptr, nullptr,                         // A B C D
  EditCommandHelp, EditCommandSearch, EditCommandGoToLine,    // E F G
  nullptr, nullptr, nullptr, EditCommandCutLine,              // H I J K
  nullptr, nullptr, nullptr, EditCommandOpen,                 // L M N O
  nullptr, EditCommandExit, EditCommandReplace,               // P Q R
  EditCommandSave, EditCommandFileType, EditCommandPasteLine, // S T U
  nullptr, nullptr, nullptr, nullptr, nullptr,                // V W X Y Z
};

// EditorMenuBarInit receives no count, so the entry with the null command has to stay last as the
// end mark.
const EditorMenuItem mMenu[] = {
  { 13, 17, EditCommandGoToLine },
  { 9, 18, EditCommandSave },
  { 10, 19, EditCommandExit },
  { 14, 20, EditCommandSearch },
  { 15, 21, EditCommandReplace },
  { 11, 22, EditCommandCutLine },
  { 12, 23, EditCommandPasteLine },
  { 8, 24, EditCommandOpen },
  { 16, 25, EditCommandFileType },
  { 16, 27, EditCommandFileType },
  { 0, 0, nullptr },
};

// Runs the input bar with Prompt and at most Size characters; EFI_NOT_READY after ESC.
EFI_STATUS
Ask (const CHAR16 *Prompt, UINTN Size)
{
  // Each step runs only if the one before succeeded, so the bar never runs with a stale prompt or
  // length limit.
  EFI_STATUS Status = EditorInputBarSetPrompt (Prompt);
  if (!EFI_ERROR (Status)) {
    Status = EditorInputBarSetStringSize (Size);
  }
  if (!EFI_ERROR (Status)) {
    Status = EditorInputBarRun (mEditor.ScreenSize.Row, mEditor.ScreenSize.Column);
  }
  // Requested on every path, ESC and failure included, so that the next Redraw paints the status
  // bar again.
  EditorStatusBarSetRefresh ();
  return Status;
}

// A one-key question: the lower-case letter of the accepted answer among Accepted, 0 after ESC,
// or EFI_OUT_OF_RESOURCES in *Status.
CHAR16
AskChoice (const CHAR16 *Prompt, const CHAR16 *Accepted, EFI_STATUS *Status)
{
  // Asks again until the answer is in Accepted. An empty answer yields character 0, which the scan
  // never matches, so it repeats the question too.
  for (;;) {
    *Status = Ask (Prompt, 1);
    // EFI_NOT_READY is itself an error code, so it must be tested before the general check. ESC
    // then returns 0 with success, a failure returns 0 with the error, and callers tell them apart
    // by Status.
    if (*Status == EFI_NOT_READY) {
      *Status = EFI_SUCCESS;
      return 0;
    }
    if (EFI_ERROR (*Status)) {
      return 0;
    }
    CHAR16 Answer = EditorInputBarGetString ()[0];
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

// Folds A to Z only; other letters must match exactly. If Second ends first, its terminator
// differs from the character in First and stops the loop, so neither string is read past its end.
// "ab" against "abc" gives 0 - 'c' = -99.
INTN
CompareNoCase (const CHAR16 *First, const CHAR16 *Second)
{
  auto Lower = [] (CHAR16 C) { return (C >= L'A' && C <= L'Z') ? (CHAR16)(C - L'A' + L'a') : C; };
  while (*First != 0 && Lower (*First) == Lower (*Second)) {
    First++;
    Second++;
  }
  return (INTN)Lower (*First) - (INTN)Lower (*Second);
}

VOID
Redraw ()
{
  EditorFileBuffer &Buffer = FileBufferState ();
  EditorFileBuffer &Backup = FileBufferBackup ();
  gBS->Stall (50);
  // The null test on the backup name must precede StrCmp. Any difference in name, type, modified
  // or read-only state repaints the title.
  if (mEditorFirst || Backup.FileName == NULL || StrCmp (Buffer.FileName, Backup.FileName) != 0 ||
      Buffer.FileType != Backup.FileType || Buffer.FileModified != Backup.FileModified ||
      Buffer.ReadOnly != Backup.ReadOnly) {
    FileBufferTitleRefresh ();
    // Painting the bars moves the console cursor, so it is put back on the edit position after
    // each one.
    FileBufferSetCursor ();
  }
  if (mEditorFirst || Buffer.FilePosition.Row != Backup.FilePosition.Row ||
      Buffer.FilePosition.Column != Backup.FilePosition.Column || Buffer.ModeInsert != Backup.ModeInsert ||
      EditorStatusBarGetRefresh ()) {
    EditorStatusBarRefresh (mEditor.ScreenSize.Row, mEditor.ScreenSize.Column, Buffer.FilePosition.Row,
                            Buffer.FilePosition.Column, Buffer.ModeInsert);
    FileBufferSetCursor ();
  }
  if (mEditorFirst) {
    FileBufferSetCursor ();
  }
  FileBufferRedraw ();
  // Cleared last, because MainEditorFirst lets the other modules read the flag while they are
  // still drawing the first screen.
  mEditorFirst = FALSE;
}

// Pointer movement turned into whole cells: Movement is added to *Accumulator, the cells it
// makes on a screen of Cells (50 mm of travel across it) are returned and the rest is kept.
INT64
MouseCells (INT32 *Accumulator, INT32 Movement, UINTN Cells, UINT64 Resolution)
{
  // The upper limit keeps 50 * Resolution within INT32, so the remainder stored below fits the
  // accumulator. A resolution of 0 means the axis reports no movement and would make the divisor
  // 0.
  if (Resolution == 0 || Resolution > MAX_INT32 / 50) {
    return 0;
  }
  // With 80 cells and a resolution of 4 the divisor is 200. A movement of 7 gives a product of
  // 560: 2 cells are returned, and the remainder 160 / 80 keeps 2 units. A further movement of 1
  // makes 3 units, a product of 240, and so 1 more cell. The sign carries through, so movement
  // back works alike.
  INT64 Sum     = (INT64)*Accumulator + Movement;
  INT64 Product = Sum * (INT64)Cells;
  INT64 Divisor = 50 * (INT64)Resolution;
  INT64 Rest    = (Product % Divisor) / (INT64)Cells;
  *Accumulator  = (INT32)Rest;   // smaller than Divisor
  return Product / Divisor;
}

// Works in signed numbers, since a movement to the left or up may take the position below zero,
// which UINTN would turn into a huge value. Position 3 with -5 cells and Low 1 gives 1.
UINTN
MouseStep (UINTN Position, INT64 Cells, UINTN Low, UINTN High)
{
  INT64 Moved = (INT64)Position + Cells;
  if (Moved < (INT64)Low) {
    return Low;
  }
  return Moved > (INT64)High ? High : (UINTN)Moved;
}

// One pointer state: the pointer moves; the left button puts the cursor where it points.
VOID
HandleMouse ()
{
  EFI_SIMPLE_POINTER_STATE State;
  EFI_SIMPLE_POINTER_PROTOCOL *Mouse = mEditor.MouseInterface;
  // GetState also fails when nothing has changed since the last call, as on a pass woken by a key;
  // the pointer is then left as it is.
  if (EFI_ERROR (Mouse->GetState (Mouse, &State))) {
    return;
  }
  EditorFileBuffer &Buffer = FileBufferState ();
  EditorPosition    Size   = mEditor.ScreenSize;
  BOOLEAN           Moved  = State.RelativeMovementX != 0 || State.RelativeMovementY != 0;
  if (Moved) {
    INT64 Columns = MouseCells (&mEditor.MouseAccumulatorX, State.RelativeMovementX, Size.Column,
                                Mouse->Mode->ResolutionX);
    INT64 Rows = MouseCells (&mEditor.MouseAccumulatorY, State.RelativeMovementY, Size.Row, Mouse->Mode->ResolutionY);
    Buffer.MousePosition.Column = MouseStep (Buffer.MousePosition.Column, Columns, 1, Size.Column);
    // Rows are held between 2 and the last but one, which keeps the pointer off the first and last
    // screen rows.
    Buffer.MousePosition.Row    = MouseStep (Buffer.MousePosition.Row, Rows, 2, Size.Row - 1);
  }
  if (State.LeftButton) {
    // The distance on screen between pointer and cursor is applied to the cursor's place in the
    // file. With file row 30 shown on screen row 12, a click on screen row 9 means row 30 + 9 - 12
    // = 27.
    UINTN Row = Buffer.FilePosition.Row + Buffer.MousePosition.Row - Buffer.DisplayPosition.Row;
    // A click below the text goes to the last line, so the walk is not sent beyond it.
    if (Row > Buffer.NumLines) {
      Row = Buffer.NumLines;
    }
    EditorLine *Line = FileBufferWalk ((INTN)Row - (INTN)Buffer.FilePosition.Row);
    if (Line != NULL) {
      UINTN Column = Buffer.FilePosition.Column + Buffer.MousePosition.Column - Buffer.DisplayPosition.Column;
      // One place past the last character is allowed, so that text can be appended: on a line of
      // size 5, a click at column 20 becomes column 6.
      if (Column > Line->Size + 1) {
        Column = Line->Size + 1;
      }
      FileBufferMoveTo (Row, Column);
    }
    // The pointer is put back on the cursor's screen position, so later movement starts from
    // there.
    Buffer.MousePosition = Buffer.DisplayPosition;
    // The status bar draws only on request: without one the old position would stay on it.
    EditorStatusBarSetRefresh ();
  }
  if (State.LeftButton || Moved) {
    mEditorMouseAction = TRUE;
    FileBufferSetMouseNeedRefresh (TRUE);
  }
}

// One pass per key or pointer event until the user leaves or memory runs out.
EFI_STATUS
MainLoop ()
{
  EFI_STATUS Status = EFI_SUCCESS;
  do {
    mEditorMouseAction = FALSE;
    // Comes before any event is handled; Redraw at the end of the pass compares the buffer with
    // the backup to find what changed.
    MainEditorSnapshot ();
    // Waiting for either event is the poll of both without spinning.
    EFI_EVENT Events[2] = { mEditor.TextInputEx->WaitForKeyEx,
                            mEditor.MouseSupported ? mEditor.MouseInterface->WaitForInput : NULL };
    UINTN Index = 0;
    // Without a pointer the count is 1, so the NULL second entry is not looked at.
    Status      = gBS->WaitForEvent (mEditor.MouseSupported ? 2 : 1, Events, &Index);
    if (mEditor.MouseSupported) {
      HandleMouse ();
    }
    if (!EFI_ERROR (Status)) {
      // The wait may have ended for the pointer alone. This check then gives an error, the key
      // part is skipped, and the loop carries on because only EFI_OUT_OF_RESOURCES counts as
      // fatal.
      Status = gBS->CheckEvent (mEditor.TextInputEx->WaitForKeyEx);
    }
    EFI_KEY_DATA Key;
    if (!EFI_ERROR (Status) && !EFI_ERROR (Status = mEditor.TextInputEx->ReadKeyStrokeEx (mEditor.TextInputEx, &Key))) {
      // Both refreshes are requested before dispatch, so a command need not ask for them; the
      // unknown-key branches withdraw the first.
      FileBufferSetMouseNeedRefresh (TRUE);
      EditorStatusBarSetRefresh ();
      if (EditorMenuBarDispatchControlKey (&Key) == EFI_SUCCESS) {
        Status = EFI_SUCCESS;
      } else if (EditorKeyHasModifier (Key.KeyState.KeyShiftState)) {
        EditorStatusBarSetStatus (u"Unknown Command");
        FileBufferSetMouseNeedRefresh (FALSE);
        Status = EFI_SUCCESS;
      } else if (Key.Key.ScanCode <= 10) {
        Status = FileBufferHandleKey (&Key.Key);
      } else if (Key.Key.ScanCode >= 11 && Key.Key.ScanCode <= 22) {
        Status = EditorMenuBarDispatchFunctionKey (&Key.Key);
      } else {
        EditorStatusBarSetStatus (u"Unknown Command");
        FileBufferSetMouseNeedRefresh (FALSE);
        Status = EFI_SUCCESS;
      }
      const CHAR16 *Text = EditorStatusBarGetString ();
      // The general message is used only when the failing command left no text of its own.
      if (EFI_ERROR (Status) && Status != EFI_OUT_OF_RESOURCES && (Text == NULL || Text[0] == 0)) {
        EditorStatusBarSetStatus (u"Disk Error. Try Again");
      }
    }
    Redraw ();
  } while (Status != EFI_OUT_OF_RESOURCES && !mEditorExit);
  return Status;
}

// The pointer: the console-in handle's, else the first handle's that has one.
VOID
FindMouse ()
{
  mEditor.MouseSupported    = FALSE;
  mEditor.MouseInterface    = NULL;
  mEditor.MouseAccumulatorX = 0;
  mEditor.MouseAccumulatorY = 0;
  EFI_SIMPLE_POINTER_PROTOCOL *Mouse = NULL;
  // The console-in handle is preferred; the search over all handles is only the fallback.
  if (EFI_ERROR (gBS->HandleProtocol (gST->ConsoleInHandle, &gEfiSimplePointerProtocolGuid, (VOID **)&Mouse))) {
    Mouse             = NULL;
    UINTN       Count = 0;
    EFI_HANDLE *Handles = NULL;
    if (!EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimplePointerProtocolGuid, NULL, &Count, &Handles))) {
      for (UINTN Index = 0; Index < Count && Mouse == NULL; Index++) {
        if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiSimplePointerProtocolGuid, (VOID **)&Mouse))) {
          Mouse = NULL;
        }
      }
      // LocateHandleBuffer allocates the array for the caller; the protocol pointer found through
      // it stays usable after the free.
      FreePool (Handles);
    }
  }
  if (Mouse != NULL) {
    mEditor.MouseInterface = Mouse;
    mEditor.MouseSupported = TRUE;
  }
}

// Sets up the console state and the modules; FALSE (after its message) on failure.
BOOLEAN
EditorInit ()
{
  mEditor.ColorAttributes = (UINTN)gST->ConOut->Mode->Attribute;
  // Starting values that remain in use if QueryMode does not fill them in.
  UINTN Columns = 80, Rows = 25;
  gST->ConOut->QueryMode (gST->ConOut, (UINTN)gST->ConOut->Mode->Mode, &Columns, &Rows);
  mEditor.ScreenSize = { Rows, Columns };
  // Set before the first return, because RunEdit calls EditorCleanup after a failed start too and
  // that tests this pointer.
  mEditor.CutLine    = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid,
                                      (VOID **)&mEditor.TextInputEx))) {
    return FALSE;
  }
  FindMouse ();
  if (EFI_ERROR (EditorTitleBarSetTitle (u"UEFI EDIT"))) {
    ShellLibPrintFormat (-1, -1, u"%EMainEditor init failed on TitleBar init\r\n%N");
    return FALSE;
  }
  if (EFI_ERROR (EditorMenuBarInit (mMenu, mControlKeys))) {
    ShellLibPrintFormat (-1, -1, u"%EMainEditor init was not successful on MainMenu init\r\n%N");
    return FALSE;
  }
  if (EFI_ERROR (EditorStatusBarInit ())) {
    ShellLibPrintFormat (-1, -1, u"%EMainEditor init was not successful on StatusBar init\r\n%N");
    return FALSE;
  }
  EditorInputBarInit (mEditor.TextInputEx);
  if (!FileBufferInit ()) {
    ShellLibPrintFormat (-1, -1, u"%EMainEditor init was not successful on FileBuffer init\r\n%N");
    return FALSE;
  }
  gST->ConOut->ClearScreen (gST->ConOut);
  gST->ConOut->EnableCursor (gST->ConOut, TRUE);
  mEditorExit        = FALSE;
  mEditorFirst       = TRUE;
  mEditorMouseAction = FALSE;
  MainEditorSnapshot ();
  return TRUE;
}

// Runs after a normal session and after a failed EditorInit, so it also reaches modules that had
// not been started. A cleanup routine added here must cope with that.
VOID
EditorCleanup ()
{
  EditorTitleBarCleanup ();
  EditorStatusBarCleanup ();
  EditorInputBarCleanup ();
  EditorMenuBarCleanup ();
  FileBufferRelease ();
  if (mEditor.CutLine != NULL) {
    FreePool (mEditor.CutLine->Buffer);
    FreePool (mEditor.CutLine);
    mEditor.CutLine = NULL;
  }
}

// Without a current directory, the one the "path" variable starts with (its first entry cut
// after the first '\'); a value of another shape is left alone.
VOID
CurrentDirectoryFallback ()
{
  if (ShellLibGetCurDir (NULL) != NULL) {
    return;
  }
  const CHAR16 *Path = ShellLibGetEnv (u"path");
  if (Path == NULL || StrLen (Path) < 3) {
    return;
  }
  CHAR16 *Copy = (CHAR16 *)AllocateCopyPool ((StrLen (Path) + 1) * sizeof (CHAR16), Path + 3);
  if (Copy == NULL) {
    return;
  }
  CHAR16 *Slash = NULL;
  // Only the first entry after the skipped characters counts. From ".\;FS0:\efi\tools\;FS1:\" the
  // scan keeps "FS0:\efi\tools\" and notes the first backslash; cutting behind it leaves "FS0:\".
  // Without a backslash no directory is set.
  for (CHAR16 *Walk = Copy; *Walk != 0; Walk++) {
    if (*Walk == L';') {
      *Walk = 0;
      break;
    }
    if (*Walk == L'\\' && Slash == NULL) {
      Slash = Walk;
    }
  }
  if (Slash != NULL) {
    Slash[1] = 0;
    if (gEfiShellProtocol != NULL) {
      gEfiShellProtocol->SetCurDir (NULL, Copy);
    }
  }
  FreePool (Copy);
}

SHELL_STATUS
RunEdit (const ShellOptionPackage *Package)
{
  UINTN Count = ShellLibGetPositionalCount (Package);
  if (Count > 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_MANY, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  CurrentDirectoryFallback ();
  UINTN OriginalAttribute = (UINTN)gST->ConOut->Mode->Attribute;
  if (!EditorInit ()) {
    EditorCleanup ();
    gST->ConOut->ClearScreen (gST->ConOut);
    gST->ConOut->EnableCursor (gST->ConOut, TRUE);
    ShellLibPrintFormat (-1, -1, u"%Hedit%N: Initialization was not successful\r\n");
    return SHELL_SUCCESS;
  }
  // The count includes the command's own name, so 2 means one file was given, at position 1.
  // Otherwise the buffer keeps the name it got from FileBufferInit.
  if (Count == 2) {
    FileBufferRename (ShellLibGetPositional (Package, 1));
  }
  EFI_STATUS Status = FileBufferReadFile (FileBufferState ().FileName, FALSE);
  if (!EFI_ERROR (Status)) {
    Redraw ();
    Status = MainLoop ();
  }
  CHAR16 *Message = NULL;
  // The text must be copied now: it belongs to the status bar, which EditorCleanup tears down, and
  // it can be printed only after the screen has been cleared.
  if (Status != EFI_OUT_OF_RESOURCES && EditorStatusBarGetString () != NULL) {
    Message = (CHAR16 *)AllocateCopyPool ((StrLen (EditorStatusBarGetString ()) + 1) * sizeof (CHAR16),
                                          EditorStatusBarGetString ());
  }
  EditorCleanup ();
  // The colours go back before ClearScreen, since clearing fills the screen with the current
  // attribute.
  gST->ConOut->SetAttribute (gST->ConOut, OriginalAttribute);
  gST->ConOut->ClearScreen (gST->ConOut);
  if (Status == EFI_OUT_OF_RESOURCES) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_OUT_MEM, Debug1HiiHandle, mName);
  } else if (EFI_ERROR (Status)) {
    if (Message != NULL && Message[0] != 0) {
      ShellLibPrintFormat (-1, -1, u"%Hedit%N: %s\r\n", (const CHAR16 *)Message);
    } else {
      ShellLibPrintFormat (-1, -1, u"%Hedit%N: Unknown Editor Error\r\n");
    }
  }
  if (Message != NULL) {
    FreePool (Message);
  }
  return SHELL_SUCCESS;
}

}  // namespace

BOOLEAN
MainEditorFirst ()
{
  return mEditorFirst;
}

BOOLEAN
MainEditorMouseSupported ()
{
  return mEditor.MouseSupported;
}

BOOLEAN
MainEditorMouseAction ()
{
  return mEditorMouseAction;
}

UINTN
MainEditorColorAttributes ()
{
  return mEditor.ColorAttributes;
}

EditorPosition
MainEditorScreenSize ()
{
  return mEditor.ScreenSize;
}

// Only raises the flag. MainLoop tests it after the pass's Redraw, so the command that calls this
// still runs to its end.
VOID
MainEditorSetExit ()
{
  mEditorExit = TRUE;
}

// Returns a reference so that callers can replace the pointer itself. A line left in it is freed
// by EditorCleanup.
EditorLine *&
MainEditorCutLine ()
{
  return mEditor.CutLine;
}

EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *
MainEditorTextInEx ()
{
  return mEditor.TextInputEx;
}

// ---- Commands ----

EFI_STATUS
EditCommandHelp ()
{
  static const UINT16 Lines[] = { 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 29, 41,
                                  29, 29, 29, 29, 29, 29, 29, 31 };
  EditorShowHelp (Debug1HiiHandle, Lines, ARRAY_SIZE (Lines), mEditor.ScreenSize.Row, mEditor.ScreenSize.Column,
                  mEditor.TextInputEx);
  FileBufferSetCursor ();
  // The help has covered the text, although the buffer itself is unchanged, so the repaint must be
  // requested explicitly before FileBufferRedraw.
  FileBufferSetNeedRefresh ();
  FileBufferRedraw ();
  return EFI_SUCCESS;
}

EFI_STATUS
EditCommandFileType ()
{
  EditorFileBuffer &Buffer = FileBufferState ();
  if (Buffer.ReadOnly) {
    EditorStatusBarSetStatus (u"Read Only File Can Not Be Modified");
    return EFI_SUCCESS;
  }
  Buffer.FileType     = Buffer.FileType == FileTypeUnicode ? FileTypeAscii : FileTypeUnicode;
  // The text is the same but its encoding on disk would differ, so leaving or opening another file
  // must offer to save.
  Buffer.FileModified = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS
EditCommandGoToLine ()
{
  EFI_STATUS Status = Ask (u"Go To Line: ", 6);
  if (Status == EFI_NOT_READY) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  const CHAR16 *Answer = EditorInputBarGetString ();
  if (Answer[0] == 0) {
    return EFI_SUCCESS;
  }
  UINT64 Line = 0;
  // Lines count from 1. An answer that is not a number, 0, or a number above NumLines leaves the
  // cursor where it is; in a file of 10 lines, 10 is accepted and 11 is not.
  if (EFI_ERROR (ShellLibStringToUint64 (Answer, &Line, FALSE, FALSE)) || Line == 0 ||
      Line > FileBufferState ().NumLines) {
    EditorStatusBarSetStatus (u"No Such Line");
    return EFI_SUCCESS;
  }
  FileBufferMoveTo ((UINTN)Line, 1);
  return EFI_SUCCESS;
}

namespace {

// A pool copy of the input bar's answer (NULL when memory is short).
CHAR16 *
CopyAnswer ()
{
  const CHAR16 *Answer = EditorInputBarGetString ();
  return (CHAR16 *)AllocateCopyPool ((StrLen (Answer) + 1) * sizeof (CHAR16), Answer);
}

}  // namespace

EFI_STATUS
EditCommandSearch ()
{
  EFI_STATUS Status = Ask (u"Enter Search String: ", 40);
  if (Status == EFI_NOT_READY) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (EditorInputBarGetString ()[0] == 0) {
    return EFI_SUCCESS;
  }
  CHAR16 *Text = CopyAnswer ();
  if (Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Offset = 0;
  for (;;) {
    MainEditorSnapshot ();
    if (FileBufferFind (Text, Offset) != EFI_SUCCESS) {
      EditorStatusBarSetStatus (u"Search String Not Found");
      break;
    }
    CHAR16 Answer = AskChoice (u"Find Next (Yes/No) ?", u"yn", &Status);
    if (Answer != L'y') {
      break;
    }
    // The next search must begin past the match just shown or it would find it again: for "abc"
    // the offset is 3.
    Offset = StrLen (Text);
  }
  FreePool (Text);
  return EFI_ERROR (Status) ? Status : EFI_SUCCESS;
}

EFI_STATUS
EditCommandReplace ()
{
  EFI_STATUS Status = Ask (u"Enter Search String: ", 40);
  if (Status == EFI_NOT_READY) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (EditorInputBarGetString ()[0] == 0) {
    return EFI_SUCCESS;
  }
  CHAR16 *Search = CopyAnswer ();
  if (Search == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = Ask (u"Replace With: ", 40);
  if (Status == EFI_NOT_READY) {
    FreePool (Search);
    return EFI_SUCCESS;
  }
  // An empty answer is valid here and means the match is deleted. NULL stands for a failed prompt
  // or a failed copy, and Status tells the two apart below.
  CHAR16 *Replacement = EFI_ERROR (Status) ? NULL : CopyAnswer ();
  if (Replacement == NULL) {
    FreePool (Search);
    return EFI_ERROR (Status) ? Status : EFI_OUT_OF_RESOURCES;
  }
  UINTN Offset = 0;
  for (;;) {
    MainEditorSnapshot ();
    if (FileBufferFind (Search, Offset) != EFI_SUCCESS) {
      EditorStatusBarSetStatus (u"Search String Not Found");
      break;
    }
    CHAR16 Answer = AskChoice (u"Replace (Yes/No/All/Cancel) ?", u"ynac", &Status);
    if (Answer == 0 || Answer == L'c') {
      break;
    }
    BOOLEAN Replaced = FALSE;
    if (Answer == L'y' || Answer == L'a') {
      // Checked only once a replacement is chosen, so a read-only file can still be stepped
      // through by answering no.
      if (FileBufferState ().ReadOnly) {
        EditorStatusBarSetStatus (u"Read Only File Can Not Be Modified");
        break;
      }
      if (Answer == L'a') {
        Status = FileBufferReplaceAll (Search, Replacement);
        break;
      }
      Status = FileBufferReplace (Replacement, StrLen (Search));
      if (EFI_ERROR (Status)) {
        break;
      }
      Replaced = TRUE;
    }
    if (AskChoice (u"Find Next (Yes/No) ?", u"yn", &Status) != L'y') {
      break;
    }
    // After replacing "cat" with "horse" the search moves on by 5, so text just inserted is not
    // searched again; after a no it moves on by 3, the length of the match.
    Offset = Replaced ? (StrLen (Replacement) == 0 ? 1 : StrLen (Replacement)) : StrLen (Search);
  }
  FreePool (Search);
  FreePool (Replacement);
  return Status;
}

EFI_STATUS
EditCommandSave ()
{
  EditorFileBuffer &Buffer = FileBufferState ();
  // The fixed text takes 16 characters and the terminator one, so 20 beyond the name are enough.
  // The minimum of 120 bytes is 60 characters, which keeps index 50 below inside the buffer.
  UINTN             Size   = (StrLen (Buffer.FileName) + 20) * sizeof (CHAR16);
  CHAR16           *Prompt = (CHAR16 *)AllocateZeroPool (Size < 120 ? 120 : Size);
  if (Prompt == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UnicodeFormatPrint (Prompt, Size < 120 ? 120 : Size, u"File to Save: [%s]", (const CHAR16 *)Buffer.FileName);
  // Shortens the prompt to 50 characters. A 40-character name makes 56, so positions 46 to 48
  // become dots, 49 closes the bracket and 50 ends the string.
  if (StrLen (Prompt) >= 50) {
    Prompt[46] = Prompt[47] = Prompt[48] = L'.';
    Prompt[49] = L']';
    Prompt[50] = 0;
  }
  EFI_STATUS Status = Ask (Prompt, 100);
  FreePool (Prompt);
  if (Status == EFI_NOT_READY) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // An empty answer accepts the name shown in the prompt. Both choices yield a pool copy, so one
  // FreePool at the end covers them.
  CHAR16 *Name = EditorInputBarGetString ()[0] == 0
                   ? (CHAR16 *)AllocateCopyPool ((StrLen (Buffer.FileName) + 1) * sizeof (CHAR16), Buffer.FileName)
                   : CopyAnswer ();
  if (Name == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = EFI_SUCCESS;
  if (!EditorCheckFileName (Name)) {
    EditorStatusBarSetStatus (u"Invalid File Name");
  } else if (CompareNoCase (Name, Buffer.FileName) == 0) {
    if (Buffer.ReadOnly) {
      EditorStatusBarSetStatus (u"Access Denied");
    } else {
      // Set before each write here, so that FileBufferWriteFile sees a modified buffer even if
      // nothing was edited.
      Buffer.FileModified = TRUE;
      // The writer compares exactly; save under the buffer's own spelling of the name.
      Status = FileBufferWriteFile (Buffer.FileName);
    }
  } else if (ShellLibFileExists (Name) == EFI_NOT_FOUND) {
    Buffer.FileModified = TRUE;
    Status              = FileBufferWriteFile (Name);
  } else {
    // The existing file is opened only to read its attributes, and is closed again before the
    // question and any write to the same name.
    SHELL_FILE_HANDLE File = NULL;
    if (EFI_ERROR (ShellLibOpenFileByName (Name, &File, EFI_FILE_MODE_READ, 0))) {
      EditorStatusBarSetStatus (u"Open Failed");
    } else {
      EFI_FILE_INFO *Info = ShellLibGetFileInfo (File);
      ShellLibCloseFile (&File);
      if (Info == NULL) {
        EditorStatusBarSetStatus (u"Access Denied");
      } else if ((Info->Attribute & EFI_FILE_READ_ONLY) != 0) {
        // No, cancel and ESC leave the file untouched with Status at success; a failed prompt
        // passes its error out through Status.
        EditorStatusBarSetStatus (u"Access Denied - Read Only");
      } else if (AskChoice (u"File exists. Overwrite (Yes/No/Cancel) ? ", u"ync", &Status) == L'y') {
        Buffer.FileModified = TRUE;
        Status              = FileBufferWriteFile (Name);
      }
      if (Info != NULL) {
        FreePool (Info);
      }
    }
  }
  FreePool (Name);
  return Status;
}

namespace {

// Asks whether to save a modified buffer: 'y' saved (Status the save's), 'n', or 'c'/0 stay.
CHAR16
AskSaveModified (EFI_STATUS *Status)
{
  *Status = EFI_SUCCESS;
  // An unmodified buffer is reported as 'n', so callers go on without a question. After 'y' they
  // must check Status as well, because the save may have failed.
  if (!FileBufferState ().FileModified) {
    return L'n';
  }
  CHAR16 Answer = AskChoice (u"File modified. Save (Yes/No/Cancel) ? ", u"ync", Status);
  if (Answer == L'y') {
    *Status = FileBufferWriteFile (FileBufferState ().FileName);
  }
  return Answer;
}

}  // namespace

EFI_STATUS
EditCommandExit ()
{
  EFI_STATUS Status = EFI_SUCCESS;
  CHAR16     Answer = AskSaveModified (&Status);
  // A failed save keeps the editor open with the text still in memory.
  if ((Answer == L'y' && !EFI_ERROR (Status)) || Answer == L'n') {
    MainEditorSetExit ();
  }
  return Status;
}

EFI_STATUS
EditCommandOpen ()
{
  EditorFileBuffer &Buffer = FileBufferState ();
  EFI_STATUS        Status = EFI_SUCCESS;
  CHAR16            Answer = AskSaveModified (&Status);
  if (Answer == 0 || Answer == L'c') {
    return Status;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Answer == L'y') {
    // The save may have changed the state shown in the title, and the file name prompt comes
    // before the next Redraw.
    FileBufferTitleRefresh ();
  }
  do {
    Status = Ask (u"File Name to Open: ", 100);
    if (Status == EFI_NOT_READY) {
      return EFI_SUCCESS;
    }
    if (EFI_ERROR (Status)) {
      FileBufferReadFile (Buffer.FileName, TRUE);
      return Status;
    }
  } while (EditorInputBarGetString ()[0] == 0);
  CHAR16 *Name = CopyAnswer ();
  if (Name == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Copied before the new file is read, since reading may replace the buffer's name, and the old
  // one is needed to return to the previous file.
  CHAR16 *Current = (CHAR16 *)AllocateCopyPool ((StrLen (Buffer.FileName) + 1) * sizeof (CHAR16), Buffer.FileName);
  if (Current == NULL) {
    FreePool (Name);
    return EFI_OUT_OF_RESOURCES;
  }
  if (!EditorCheckFileName (Name)) {
    FileBufferReadFile (Current, TRUE);
    EditorStatusBarSetStatus (u"Invalid File Name");
  } else if (EFI_ERROR (FileBufferReadFile (Name, FALSE))) {
    FileBufferReadFile (Current, TRUE);
    // Whatever the read returned, this status is not the fatal one, so MainLoop goes on and adds
    // its general message if the status bar has no text.
    Status = EFI_LOAD_ERROR;
  }
  FreePool (Name);
  FreePool (Current);
  return Status;
}

SHELL_STATUS EFIAPI
ShellCommandRunEdit (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Debug1RunCommand (mName, mNoOptions, TRUE, RunEdit);
}
