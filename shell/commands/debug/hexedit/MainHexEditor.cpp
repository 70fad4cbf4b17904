// The hexedit command: its command line, the main hex editor with its key tables, the pointer
// and the mouse selection, and the redraw of the whole screen.
#include "shell/commands/debug/debug1/Debug1Commands.h"
#include "shell/commands/debug/hexedit/HexEditor.h"

#include <shell/lib/ShellLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Turns the command line into one data source, sets up the bars and the line buffer, then runs one
// loop of input and redraw until an exit command or a lack of memory. RunHexEdit drives the order:
// ReadCommandLine fills a SOURCE, EditorInit prepares the globals, BufferImageRead loads the
// bytes, MainLoop edits them, and EditorCleanup and the console restore come last. Handlers talk
// to the redraw through shared globals: they change the buffer, selection and refresh flags, and
// Redraw compares the current records with the copies SnapshotPass took at the start of the pass.
// A snapshot therefore has to come before the input it is compared with.
HexMainEditorState gHexMainEditor;
UINTN              gHexSelectStartBackup, gHexSelectEndBackup;
HexClipBoard       gHexClipBoard;
BOOLEAN            gHexEditorFirst, gHexEditorExit, gHexEditorMouseAction;

namespace {

constexpr const CHAR16 *mName = u"hexedit";

constexpr ShellOptionItem mOptions[] = {
  { u"-f", ShellOptionFlag },
  { u"-d", ShellOptionFlag },
  { u"-m", ShellOptionFlag },
  { nullptr, ShellOptionFlag },
};

// Indexed by control code, so slot 0 is unused and Ctrl-A to Ctrl-Z are slots 1 to 26. Ctrl-M has
// the same code as carriage return, which is why Enter opens memory. Moving an entry changes its
// key.
const EditorCommand mControlKeys[EDITOR_CONTROL_KEYS] = {
  nullptr,
  nullptr, nullptr, nullptr, HexCommandSelectEnd,            // A B C D
  HexCommandHelp, nullptr, HexCommandGoToOffset,             // E F G
  nullptr, HexCommandOpenDisk, nullptr, nullptr,             // H I J K
  nullptr, HexCommandOpenMemory, nullptr, HexCommandOpenFile, // L M N O
  nullptr, HexCommandExit, nullptr,                          // P Q R
  HexCommandSave, HexCommandSelectStart, nullptr,            // S T U
  HexCommandPaste, nullptr, HexCommandCut, nullptr, nullptr, // V W X Y Z
};

// Order matters: the rows stand in function-key order, F1 for go to offset, F2 for save, F3 for
// exit and so on. The row with the null command ends the table.
const EditorMenuItem mMenu[] = {
  { 60, 17, HexCommandGoToOffset },
  { 55, 18, HexCommandSave },
  { 10, 19, HexCommandExit },
  { 56, 20, HexCommandSelectStart },
  { 57, 21, HexCommandSelectEnd },
  { 58, 22, HexCommandCut },
  { 59, 23, HexCommandPaste },
  { 52, 24, HexCommandOpenFile },
  { 53, 25, HexCommandOpenDisk },
  { 54, 26, HexCommandOpenMemory },
  { 0, 0, nullptr },
};

// The source the command line chose.
struct SOURCE {
  EditorFileType Type;
  const CHAR16  *FileName;   // a name of the package or of pool memory (Owned)
  BOOLEAN        Owned;
  const CHAR16  *Device;
  // First block for a disk, start address for memory; unused for a file.
  UINT64         Offset;
  // Counted in blocks for a disk and in bytes for memory.
  UINT64         Size;
};

// Mouse selection state across passes.
struct {
  BOOLEAN Down;
  // The button is down but the pointer has not moved since, so this may still be a plain click.
  BOOLEAN Pending;
  // Set by the first movement with the button down and cleared at release.
  BOOLEAN Selecting;
  // The 1-based byte under the press; it becomes the selection start once a drag begins.
  UINTN   PressByte;
} mMouse;

// Keeps CheckLength from repeating its message after each key while the length stays wrong.
BOOLEAN mLengthWarned;

UINTN
LineOfByte (UINTN Byte)
{
  return Byte == 0 ? 0 : (Byte - 1) / HEX_LINE_BYTES + 1;
}

BOOLEAN
SourceChanged ()
{
  switch (gHexBufferImage.BufferType) {
    case BufferTypeDisk:
      return gHexDiskImage.Offset != gHexDiskBackup.Offset || gHexDiskImage.Size != gHexDiskBackup.Size;
    case BufferTypeMemory:
      return gHexMemImage.Offset != gHexMemBackup.Offset || gHexMemImage.Size != gHexMemBackup.Size;
    case BufferTypeFile:
      // StrCmp needs two real strings. With at least one name missing the pointers are compared
      // instead, so two nulls count as unchanged and one null as a change.
      if (gHexFileImage.FileName == NULL || gHexFileBackup.FileName == NULL) {
        return gHexFileImage.FileName != gHexFileBackup.FileName;
      }
      return StrCmp (gHexFileImage.FileName, gHexFileBackup.FileName) != 0;
    default: return FALSE;
  }
}

// Compares the state with the snapshot from the start of the pass and repaints the title when
// type, modified flag or source differ. The first draw takes that path whatever the comparison
// says, because gHexEditorFirst is set, and clears the flag afterwards.
VOID
Redraw ()
{
  gBS->Stall (50);
  if (gHexEditorFirst || gHexBufferImage.BufferType != gHexBufferBackup.BufferType ||
      gHexBufferImage.Modified != gHexBufferBackup.Modified || SourceChanged ()) {
    HexMainEditorTitleRefresh ();
    BufferImageRedraw ();
  }
  EditorStatusBarRefresh (gHexMainEditor.ScreenSize.Row, gHexMainEditor.ScreenSize.Column, (UINTN)-1, (UINTN)-1,
                          FALSE);
  BufferImageRedraw ();
  if (gHexEditorFirst) {
    BufferImageRedraw ();
    gHexEditorFirst = FALSE;
  }
}

// Has to run before the input of a pass is handled. Taken later, it would already hold the new
// state, and Redraw and CheckLength would see no change.
VOID
SnapshotPass ()
{
  gHexEditorMouseAction = FALSE;
  gHexSelectStartBackup = gHexMainEditor.SelectStart;
  gHexSelectEndBackup   = gHexMainEditor.SelectEnd;
  BufferImageSnapshot ();
}

// Signed movement into whole cells; the rest stays in the accumulator.
INT32
CellsOf (INT32 *Accumulator, INT32 Movement, UINTN Cells, UINT64 Resolution)
{
  // Without a usable resolution there is no scale, so the pointer stays put and the accumulator is
  // untouched. The upper bound also keeps the rest small enough for an INT32 on ordinary screen
  // sizes.
  if (Resolution == 0 || Resolution > 0x7FFFFFF) {
    return 0;
  }
  // The sum is widened before it is multiplied, so large movements cannot overflow 32 bits. Cells
  // must not be zero, as the rest is divided by it.
  INT64 Scaled = ((INT64)*Accumulator + Movement) * (INT64)Cells;
  // A full screen width or height takes 50 times the resolution in movement. With 80 columns and
  // resolution 16 the unit is 800: a movement of 24 scales to 1920, which gives 2 cells and leaves
  // 320 / 80 = 4 for the next call. Negative movement leaves a negative rest, so both directions
  // behave alike.
  INT64 Unit   = 50 * (INT64)Resolution;
  *Accumulator = (INT32)((Scaled % Unit) / (INT64)Cells);
  return (INT32)(Scaled / Unit);
}

UINTN
Clamp (INTN Value, UINTN Low, UINTN High)
{
  // The low bound is tested as a signed value first. A negative Value cast to UINTN would be huge
  // and land on High instead: Clamp (-3, 10, 57) must give 10.
  return Value < (INTN)Low ? Low : (UINTN)Value > High ? High : (UINTN)Value;
}

// The cursor under the pointer after a press (NewPress) or while the button stays down.
VOID
MoveToPointer (BOOLEAN NewPress)
{
  HexBufferImage &Buffer = gHexBufferImage;
  BOOLEAN         High   = FALSE;
  UINTN           Byte   = 0;
  // Searches to the right from the pointer until a column belongs to a byte. A click at column 34,
  // in the gap between the two groups of eight, finds byte 9 at column 35. A byte found this way
  // is entered at its high digit, since the pointer was on neither of its digits.
  for (UINTN Column = Buffer.MousePosition.Column; Byte == 0 && Column <= 57; Column++) {
    Byte = BufferImageColumnToByte (Column, &High);
    if (Byte != 0 && Column != Buffer.MousePosition.Column) {
      High = TRUE;
    }
  }
  if (Byte == 0) {
    Byte = HEX_LINE_BYTES;
  }
  INTN Target = (INTN)Buffer.BufferPosition.Row + (INTN)Buffer.MousePosition.Row - (INTN)Buffer.DisplayPosition.Row;
  if (Target < 1) {
    Target = 1;
  }
  if ((UINTN)Target > Buffer.NumLines) {
    Target = (INTN)Buffer.NumLines;
    High   = TRUE;
  }
  // The walk is relative to the current line, so it takes the distance from the cursor's row, not
  // the target row itself.
  HexLine *Line = BufferImageWalk (Target - (INTN)Buffer.BufferPosition.Row);
  if (Line == NULL) {
    return;
  }
  if (Line->Size < Byte) {
    // Past the end of a short line, a new press goes to the free place after the last byte, where
    // bytes can be appended. A drag stays on an existing byte, so that the selection does not run
    // past the data; from an empty line it steps back to byte 16 of the line before.
    if (NewPress) {
      Byte = Line->Size + 1;
      High = TRUE;
    } else if (Line->Size > 0) {
      Byte = Line->Size;
      High = FALSE;
    } else if (Target > 1) {
      Target--;
      Byte = HEX_LINE_BYTES;
      High = FALSE;
    } else {
      Byte = 1;
      High = TRUE;
    }
  }
  BufferImageMoveTo ((UINTN)Target, Byte, High);
  // The pointer snaps to where the cursor really landed. Later movement counts from there: from
  // byte 1 at column 10, three columns right reach column 13, which is byte 2.
  Buffer.MousePosition = Buffer.DisplayPosition;
}

VOID
HandlePointer ()
{
  HexMainEditorState       &Editor = gHexMainEditor;
  HexBufferImage           &Buffer = gHexBufferImage;
  EFI_SIMPLE_POINTER_STATE  State;
  ZeroMem (&State, sizeof (State));
  // A failed read, such as "not ready" when nothing changed, ends the pass early and leaves the
  // remembered button state as it was.
  if (EFI_ERROR (Editor.MouseInterface->GetState (Editor.MouseInterface, &State))) {
    return;
  }
  BOOLEAN Moved = State.RelativeMovementX != 0 || State.RelativeMovementY != 0;
  if (Moved) {
    const EFI_SIMPLE_POINTER_MODE *Mode = Editor.MouseInterface->Mode;
    INT32 TextX = CellsOf (&Editor.MouseAccumulatorX, State.RelativeMovementX, Editor.ScreenSize.Column,
                           Mode == NULL ? 0 : Mode->ResolutionX);
    INT32 TextY = CellsOf (&Editor.MouseAccumulatorY, State.RelativeMovementY, Editor.ScreenSize.Row,
                           Mode == NULL ? 0 : Mode->ResolutionY);
    // Keeps the pointer on the hex digits: columns 10 to 57, and rows from 2, below the title, to
    // the one above the last screen row.
    Buffer.MousePosition.Column = Clamp ((INTN)Buffer.MousePosition.Column + TextX, 10, 57);
    Buffer.MousePosition.Row    = Clamp ((INTN)Buffer.MousePosition.Row + TextY, 2, Editor.ScreenSize.Row - 1);
  }
  BOOLEAN Down       = State.LeftButton;
  UINTN   OldStart   = Editor.SelectStart;
  UINTN   OldEnd     = Editor.SelectEnd;
  BOOLEAN Action     = FALSE;
  // Compares the button with its state in the last pass to tell press, drag and release apart. A
  // press only notes its byte, so a click without movement leaves an existing selection alone.
  // Dragging from byte 1 to byte 2 sets start 1 and end 0; moving one row down then sets the end
  // to 16 + 2 = 18, and the release settles it.
  if (Down) {
    MoveToPointer (!mMouse.Down);
    Action = TRUE;
    if (!mMouse.Down) {
      mMouse.Pending   = TRUE;
      mMouse.PressByte = BufferImageCursorByte ();
    } else if (mMouse.Pending && Moved) {
      Editor.SelectStart = mMouse.PressByte;
      Editor.SelectEnd   = 0;
      mMouse.Selecting   = TRUE;
      mMouse.Pending     = FALSE;
    } else if (!mMouse.Pending) {
      Editor.SelectEnd = BufferImageCursorByte () >= Editor.SelectStart ? BufferImageCursorByte () : 0;
    }
  } else if (mMouse.Down) {
    Action = TRUE;
    if (mMouse.Selecting) {
      if (BufferImageTotalSize () == 0) {
        Editor.SelectStart = 0;
      }
      Editor.SelectEnd = BufferImageCursorByte () >= Editor.SelectStart ? BufferImageCursorByte () : 0;
      // A drag that ends before its starting byte has no valid end, so the start is dropped too
      // and nothing stays selected.
      if (Editor.SelectEnd == 0) {
        Editor.SelectStart = 0;
      }
      mMouse.Selecting = FALSE;
    }
    mMouse.Pending = FALSE;
  } else if (Moved) {
    Action = TRUE;
  }
  if (Editor.SelectStart != OldStart || Editor.SelectEnd != OldEnd) {
    if (LineOfByte (Editor.SelectStart) != LineOfByte (OldStart) || LineOfByte (Editor.SelectEnd) != LineOfByte (OldEnd)) {
      gHexNeedRefresh = TRUE;
    } else {
      gHexOnlyLineNeedRefresh = TRUE;
    }
  }
  if (Action) {
    gHexEditorMouseAction = TRUE;
    gHexMouseNeedRefresh  = TRUE;
  }
  // Stored last, because the code above needs the previous state to recognise a press or a
  // release.
  mMouse.Down = Down;
}

// One key: the control-key table, the buffer's keys, the function keys.
EFI_STATUS
HandleKey (const EFI_KEY_DATA &Key)
{
  gHexMouseNeedRefresh = TRUE;
  EditorStatusBarSetRefresh ();
  EFI_STATUS Status = EFI_SUCCESS;
  // The control table comes first: control combinations must be matched before the next test turns
  // down whatever still carries a modifier.
  if (EditorMenuBarDispatchControlKey (&Key) == EFI_SUCCESS) {
    Status = EFI_SUCCESS;
  } else if (EditorKeyHasModifier (Key.KeyState.KeyShiftState)) {
    EditorStatusBarSetStatus (u"Unknown Command");
    // Undoes the flag set on entry, since an unknown key moves nothing.
    gHexMouseNeedRefresh = FALSE;
  } else if (Key.Key.ScanCode <= 10) {
    // Scan codes up to 10 are plain characters (0) and the cursor and editing keys; 11 to 22 are
    // F1 to F12. Anything above, Escape for example, is unknown.
    Status = BufferImageHandleKey (&Key.Key);
  } else if (Key.Key.ScanCode >= 11 && Key.Key.ScanCode <= 22) {
    Status = EditorMenuBarDispatchFunctionKey (&Key.Key);
  } else {
    EditorStatusBarSetStatus (u"Unknown Command");
    gHexMouseNeedRefresh = FALSE;
  }
  const CHAR16 *Text = EditorStatusBarGetString ();
  // Gives a failed command a general message when it set none of its own. Lack of memory is left
  // out because it ends the main loop and is reported by RunHexEdit.
  if (EFI_ERROR (Status) && Status != EFI_OUT_OF_RESOURCES && (Text == NULL || Text[0] == 0)) {
    EditorStatusBarSetStatus (u"Disk Error. Try Again");
  }
  return Status;
}

// A disk or memory buffer must keep the source's length; said once per change.
VOID
CheckLength ()
{
  EditorFileType Type = gHexBufferImage.BufferType;
  // When the type changed in this pass a new source was opened, so the warning starts afresh.
  if ((Type != BufferTypeDisk && Type != BufferTypeMemory) || Type != gHexBufferBackup.BufferType) {
    mLengthWarned = FALSE;
    return;
  }
  // A disk size is in blocks: 2 blocks of 512 bytes expect 1024 bytes in the buffer.
  UINT64 Expected = Type == BufferTypeDisk ? gHexDiskImage.Size * gHexDiskImage.BlockSize : gHexMemImage.Size;
  if (BufferImageTotalSize () == Expected) {
    mLengthWarned = FALSE;
  } else if (!mLengthWarned) {
    EditorStatusBarSetStatus (u"Disk/Mem Buffer Length should not be changed");
    mLengthWarned = TRUE;
  }
}

EFI_STATUS
MainLoop ()
{
  HexMainEditorState &Editor = gHexMainEditor;
  EFI_STATUS          Status = EFI_SUCCESS;
  do {
    SnapshotPass ();
    // Block until a key or pointer input is there; the pointer is read first, then one key.
    EFI_EVENT Events[2] = { Editor.TextInputEx->WaitForKeyEx, NULL };
    UINTN     Count     = 1;
    // A pointer without an event cannot wake the loop, but it is still read whenever a key does.
    if (Editor.MouseSupported && Editor.MouseInterface->WaitForInput != NULL) {
      Events[Count++] = Editor.MouseInterface->WaitForInput;
    }
    UINTN Index = 0;
    // Index is not looked at: both sources are polled below, so input arriving on both at once is
    // handled in the same pass.
    gBS->WaitForEvent (Count, Events, &Index);
    if (Editor.MouseSupported) {
      HandlePointer ();
    }
    Status = gBS->CheckEvent (Editor.TextInputEx->WaitForKeyEx);
    if (!EFI_ERROR (Status)) {
      EFI_KEY_DATA Key;
      Status = Editor.TextInputEx->ReadKeyStrokeEx (Editor.TextInputEx, &Key);
      if (!EFI_ERROR (Status)) {
        Status = HandleKey (Key);
      }
      CheckLength ();
    }
    Redraw ();
  } while (Status != EFI_OUT_OF_RESOURCES && !gHexEditorExit);
  return Status;
}

// The pointer of the console-in handle, else the first simple pointer there is.
VOID
FindPointer ()
{
  HexMainEditorState &Editor = gHexMainEditor;
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (gST->ConsoleInHandle, &gEfiSimplePointerProtocolGuid, (VOID **)&Pointer))) {
    Pointer          = NULL;
    UINTN       Count   = 0;
    EFI_HANDLE *Handles = NULL;
    if (!EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimplePointerProtocolGuid, NULL, &Count, &Handles))) {
      for (UINTN Index = 0; Index < Count && Pointer == NULL; Index++) {
        if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiSimplePointerProtocolGuid, (VOID **)&Pointer))) {
          Pointer = NULL;
        }
      }
      FreePool (Handles);
    }
  }
  if (Pointer != NULL) {
    Editor.MouseInterface    = Pointer;
    Editor.MouseAccumulatorX = 0;
    Editor.MouseAccumulatorY = 0;
    Editor.MouseSupported    = TRUE;
  }
}

BOOLEAN
EditorInit ()
{
  // Clears what an earlier run may have left, since these globals outlive one command. Any failure
  // below returns FALSE and relies on the caller to run EditorCleanup.
  HexMainEditorState &Editor = gHexMainEditor;
  ZeroMem (&Editor, sizeof (Editor));
  ZeroMem (&mMouse, sizeof (mMouse));
  mLengthWarned          = FALSE;
  Editor.BufferImage     = &gHexBufferImage;
  Editor.ColorAttributes = (UINTN)gST->ConOut->Mode->Attribute & 0x7F;
  // Used as the screen size if the query fails and leaves them alone.
  UINTN Columns = 80, Rows = 25;
  gST->ConOut->QueryMode (gST->ConOut, (UINTN)gST->ConOut->Mode->Mode, &Columns, &Rows);
  Editor.ScreenSize = { Rows, Columns };
  if (EFI_ERROR (gBS->HandleProtocol (gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid,
                                      (VOID **)&Editor.TextInputEx))) {
    return FALSE;
  }
  FindPointer ();
  if (EFI_ERROR (EditorTitleBarSetTitle (u"UEFI HEXEDIT"))) {
    ShellLibPrintFormat (-1, -1, u"%EMainEditor init failed on TitleBar init\r\n%N");
    return FALSE;
  }
  if (EFI_ERROR (EditorMenuBarInit (mMenu, mControlKeys))) {
    ShellLibPrintFormat (-1, -1, u"%EMainEditor init failed on MainMenu init\r\n%N");
    return FALSE;
  }
  if (EFI_ERROR (EditorStatusBarInit ())) {
    ShellLibPrintFormat (-1, -1, u"%EMainEditor init failed on StatusBar init\r\n%N");
    return FALSE;
  }
  EditorInputBarInit (Editor.TextInputEx);
  if (!BufferImageInit ()) {
    ShellLibPrintFormat (-1, -1, u"%EMainEditor init failed on BufferImage init\r\n%N");
    return FALSE;
  }
  gHexClipBoard = { NULL, 0 };
  gST->ConOut->ClearScreen (gST->ConOut);
  gST->ConOut->EnableCursor (gST->ConOut, TRUE);
  gHexEditorFirst       = TRUE;
  gHexEditorExit        = FALSE;
  gHexEditorMouseAction = FALSE;
  SnapshotPass ();
  return TRUE;
}

VOID
EditorCleanup ()
{
  EditorTitleBarCleanup ();
  EditorMenuBarCleanup ();
  EditorStatusBarCleanup ();
  EditorInputBarCleanup ();
  if (!BufferImageCleanup ()) {
    ShellLibPrintFormat (-1, -1, u"BufferImage cleanup failed\r\n");
  }
  if (gHexClipBoard.Buffer != NULL) {
    FreePool (gHexClipBoard.Buffer);
  }
  // Resetting the record keeps a later cleanup from freeing the same buffer twice.
  gHexClipBoard = { NULL, 0 };
}

BOOLEAN
HaveCurrentDirectory ()
{
  return ShellLibGetCurDir (NULL) != NULL;
}

// Steps through the command line; SHELL_SUCCESS with Source->Type set, or the result to return.
SHELL_STATUS
ReadCommandLine (const ShellOptionPackage *Package, SOURCE *Source)
{
  // The count includes the command name at position 0, so -d with device, offset and size needs 4.
  // The options are tried in the order -d, -f, -m, and the first that yields a source wins. Once a
  // message was printed the result is an error, even if a later option was well formed.
  UINTN   Count   = ShellLibGetPositionalCount (Package);
  BOOLEAN Printed = FALSE;
  auto    Say     = [&] (EFI_STRING_ID Id, const CHAR16 *Argument) {
    ShellLibPrintHii (-1, -1, NULL, Id, Debug1HiiHandle, mName, Argument);
    Printed = TRUE;
  };
  *Source = {};
  if (ShellLibGetOptionFlag (Package, u"-d")) {
    if (Count < 4) {
      Say (STR_GEN_TOO_FEW, NULL);
    } else if (Count > 4) {
      Say (STR_GEN_TOO_MANY, NULL);
    } else if (!Debug1ReadNumber (ShellLibGetPositional (Package, 2), &Source->Offset) ||
               !Debug1ReadNumber (ShellLibGetPositional (Package, 3), &Source->Size)) {
      Say (STR_GEN_NO_VALUE, u"-d");
    } else {
      Source->Type   = BufferTypeDisk;
      Source->Device = ShellLibGetPositional (Package, 1);
    }
  }
  if (Source->Type == FileTypeNone && ShellLibGetOptionFlag (Package, u"-f")) {
    if (Count < 2) {
      Say (STR_GEN_TOO_FEW, NULL);
    } else if (Count > 2) {
      Say (STR_GEN_TOO_MANY, NULL);
    } else if (!EditorCheckFileName (ShellLibGetPositional (Package, 1))) {
      Say (STR_GEN_PARAM_INVALID, ShellLibGetPositional (Package, 1));
    } else {
      Source->Type     = BufferTypeFile;
      Source->FileName = ShellLibGetPositional (Package, 1);
    }
  }
  if (Source->Type == FileTypeNone && ShellLibGetOptionFlag (Package, u"-m")) {
    if (Count < 3) {
      Say (STR_GEN_TOO_FEW, NULL);
    } else if (Count > 3) {
      Say (STR_GEN_TOO_MANY, NULL);
    } else if (!Debug1ReadNumber (ShellLibGetPositional (Package, 1), &Source->Offset)) {
      Say (STR_GEN_PARAM_INVALID, ShellLibGetPositional (Package, 1));
    } else if (!Debug1ReadNumber (ShellLibGetPositional (Package, 2), &Source->Size) || Source->Size > MAX_UINTN) {
      Say (STR_GEN_PARAM_INVALID, ShellLibGetPositional (Package, 2));
    } else {
      Source->Type = BufferTypeMemory;
    }
  }
  if (!Printed && Source->Type == FileTypeNone) {
    if (Count == 2) {
      if (EditorCheckFileName (ShellLibGetPositional (Package, 1))) {
        Source->Type     = BufferTypeFile;
        Source->FileName = ShellLibGetPositional (Package, 1);
      } else {
        Say (STR_GEN_PARAM_INVALID, ShellLibGetPositional (Package, 1));
      }
    } else if (Count > 2) {
      Say (STR_GEN_TOO_MANY, NULL);
    } else if (HaveCurrentDirectory ()) {
      Source->FileName = EditorMakeNewFileName (u"bin");
      if (Source->FileName == NULL) {
        ShellLibPrintHii (-1, -1, NULL, STR_GEN_OUT_MEM, Debug1HiiHandle, mName);
        return SHELL_OUT_OF_RESOURCES;
      }
      Source->Type  = BufferTypeFile;
      Source->Owned = TRUE;
    } else {
      ShellLibPrintFormat (-1, -1, u"%H%s%N: Current directory not specified.\r\n", mName);
      return SHELL_NOT_FOUND;
    }
  }
  // Catches names given on the command line; the generated name has passed the same check above.
  if (!Printed && Source->Type == BufferTypeFile && !HaveCurrentDirectory ()) {
    ShellLibPrintFormat (-1, -1, u"%H%s%N: Current directory not specified.\r\n", mName);
    Printed = TRUE;
  }
  if (Printed) {
    if (Source->Owned) {
      FreePool ((VOID *)Source->FileName);
    }
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
RunHexEdit (const ShellOptionPackage *Package)
{
  SOURCE       Source;
  SHELL_STATUS Result = ReadCommandLine (Package, &Source);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  // Mode and attribute are saved before EditorInit touches the screen, so that Restore can put
  // them back on both the failure and the normal path.
  UINTN OriginalAttribute = (UINTN)gST->ConOut->Mode->Attribute;
  INT32 OriginalMode      = gST->ConOut->Mode->Mode;
  auto  Restore           = [&] () {
    if (gST->ConOut->Mode->Mode != OriginalMode) {
      gST->ConOut->SetMode (gST->ConOut, (UINTN)OriginalMode);
    }
    gST->ConOut->SetAttribute (gST->ConOut, OriginalAttribute);
    gST->ConOut->ClearScreen (gST->ConOut);
  };
  if (!EditorInit ()) {
    gST->ConOut->ClearScreen (gST->ConOut);
    gST->ConOut->EnableCursor (gST->ConOut, TRUE);
    ShellLibPrintFormat (-1, -1, u"%Hhexedit%N: Initialization failed\r\n");
    EditorCleanup ();
    Restore ();
    ShellLibPrintFormat (-1, -1, u"%Hhexedit%N: Unknown editor error\r\n");
    if (Source.Owned) {
      FreePool ((VOID *)Source.FileName);
    }
    return SHELL_UNSUPPORTED;
  }
  // The same offset and size fill the disk and the memory parameters; the type decides which pair
  // counts.
  EFI_STATUS Status = BufferImageRead (Source.FileName, Source.Device, Source.Offset, Source.Size, Source.Offset,
                                       (UINTN)Source.Size, Source.Type, FALSE);
  if (Source.Owned) {
    FreePool ((VOID *)Source.FileName);
  }
  if (!EFI_ERROR (Status)) {
    Redraw ();
    Status = MainLoop ();
  }
  CHAR16 *Message = NULL;
  if (Status != EFI_OUT_OF_RESOURCES && EditorStatusBarGetString () != NULL) {
    // Room for the text plus carriage return, line feed and the terminating null. The copy is
    // taken here because EditorCleanup tears down the status bar that holds the text.
    UINTN Size = (StrLen (EditorStatusBarGetString ()) + 3) * sizeof (CHAR16);
    Message    = (CHAR16 *)AllocateZeroPool (Size);
    if (Message != NULL) {
      UnicodeFormatPrint (Message, Size, u"%s\r\n", EditorStatusBarGetString ());
    }
  }
  EditorCleanup ();
  // Restore clears the screen, so messages have to be printed after it or they would be wiped at
  // once.
  Restore ();
  Result = SHELL_SUCCESS;
  if (EFI_ERROR (Status)) {
    if (Status == EFI_OUT_OF_RESOURCES) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_OUT_MEM, Debug1HiiHandle, mName);
    } else if (Message != NULL && StrLen (Message) > 2) {
      ShellLibPrintFormat (-1, -1, u"%s", (const CHAR16 *)Message);
    } else {
      ShellLibPrintFormat (-1, -1, u"%Hhexedit%N: Unknown editor error\r\n");
    }
    Result = SHELL_UNSUPPORTED;
  }
  if (Message != NULL) {
    FreePool (Message);
  }
  return Result;
}

}  // namespace

VOID
HexMainEditorTitleRefresh ()
{
  // A memory range has no name and a file shows no range, so those values stay null or zero for
  // the title bar.
  const CHAR16 *Name   = NULL;
  UINT64        Offset = 0, Size = 0;
  switch (gHexBufferImage.BufferType) {
    case BufferTypeFile: Name = gHexFileImage.FileName; break;
    case BufferTypeDisk:
      Name   = gHexDiskImage.Name;
      Offset = gHexDiskImage.Offset;
      Size   = gHexDiskImage.Size;
      break;
    case BufferTypeMemory:
      Offset = gHexMemImage.Offset;
      Size   = gHexMemImage.Size;
      break;
    default: break;
  }
  EditorTitleBarRefresh (Name, gHexBufferImage.BufferType, gHexFileImage.ReadOnly, gHexBufferImage.Modified,
                         gHexMainEditor.ScreenSize.Column, gHexMainEditor.ScreenSize.Row, (UINTN)Offset, (UINTN)Size);
}

SHELL_STATUS EFIAPI
ShellCommandRunHexEdit (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Debug1RunCommand (mName, mOptions, TRUE, RunHexEdit);
}
