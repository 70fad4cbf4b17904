// The text editor's buffer, view and main loop, and the commands behind its keys.
#pragma once

#include "shell/commands/debug/edit/EditorBars.h"

#include <support/base/BaseLib.h>

// The two-character endings are told apart by order: CR then LF is 3, LF then CR is 4. LineEndNone
// is 0, so a line from zeroed memory starts with no ending.
enum EditorLineEnd : UINT32 {
  LineEndNone = 0,
  LineEndLf   = 1,
  LineEndCr   = 2,
  LineEndCrLf = 3,
  LineEndLfCr = 4,
};

// The list node is part of the line, so a line is reached from its Link by subtracting the
// member's offset. Unlink a line before freeing it, or its neighbours keep pointing into freed
// memory.
struct EditorLine {
  static constexpr UINTN SIGNATURE = SignatureOf ("eell");
  UINTN         Signature;
  CHAR16       *Buffer;
  UINTN         Size;
  UINTN         TotalSize;
  EditorLineEnd Type;
  LIST_ENTRY    Link;
};

struct EditorFileBuffer {
  CHAR16        *FileName;
  EditorFileType FileType;
  // The head is a separate object. Copying this structure copies only the pointer, and both copies
  // then share one list.
  LIST_ENTRY    *ListHead;
  EditorLine    *Lines;
  UINTN          NumLines;
  EditorPosition DisplayPosition;
  EditorPosition FilePosition;
  EditorPosition MousePosition;
  EditorPosition LowVisibleRange;
  BOOLEAN        FileModified;
  BOOLEAN        ModeInsert;
  BOOLEAN        ReadOnly;
  EditorLine    *CurrentLine;
};

// Buffer operations (one buffer: the editor's).
EditorFileBuffer &FileBufferState ();
EditorLine *FileBufferAppendLine ();
VOID        FileBufferClear ();
EFI_STATUS  FileBufferRename (const CHAR16 *Name);
EFI_STATUS  FileBufferReadFile (const CHAR16 *Name, BOOLEAN Recover);
EFI_STATUS  FileBufferWriteFile (const CHAR16 *Name);
VOID        FileBufferMoveTo (UINTN Row, UINTN Column);
VOID        FileBufferSetCursor ();
EFI_STATUS  FileBufferRedraw ();
EFI_STATUS  FileBufferHandleKey (const EFI_INPUT_KEY *Key);
EFI_STATUS  FileBufferFind (const CHAR16 *Text, UINTN Offset);
EFI_STATUS  FileBufferReplace (const CHAR16 *Replacement, UINTN SearchLength);
EFI_STATUS  FileBufferReplaceAll (const CHAR16 *Search, const CHAR16 *Replacement);
VOID        MainEditorSnapshot ();
VOID        FileBufferSetNeedRefresh ();
VOID        FileBufferSetMouseNeedRefresh (BOOLEAN NeedRefresh);
VOID        FileBufferDrawMouse ();
VOID        FileBufferTitleRefresh ();
// Count is signed while NumLines is a UINTN, so a distance worked out from line counts has to be
// converted to INTN.
EditorLine *FileBufferWalk (INTN Count);

// Editor-wide state the commands use.
EditorPosition MainEditorScreenSize ();
VOID           MainEditorSetExit ();
// Returns a reference to the pointer itself, so a caller can replace the held line by assigning to
// the call's result as well as read it.
EditorLine   *&MainEditorCutLine ();
EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *MainEditorTextInEx ();
BOOLEAN        MainEditorFirst ();
BOOLEAN        MainEditorMouseSupported ();
BOOLEAN        MainEditorMouseAction ();
UINTN          MainEditorColorAttributes ();

// Commands.
EFI_STATUS EditCommandHelp ();
EFI_STATUS EditCommandFileType ();
EFI_STATUS EditCommandGoToLine ();
EFI_STATUS EditCommandSearch ();
EFI_STATUS EditCommandReplace ();
EFI_STATUS EditCommandCutLine ();
EFI_STATUS EditCommandPasteLine ();
EFI_STATUS EditCommandSave ();
EFI_STATUS EditCommandExit ();
EFI_STATUS EditCommandOpen ();
