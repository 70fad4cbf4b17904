// The screen frame both editors share: title, status, input and menu bars, and small helpers.
#pragma once

#include <Uefi.h>

#include <Protocol/SimpleTextInEx.h>
#include <Uefi/UefiInternalFormRepresentation.h>

struct EditorPosition {
  UINTN Row;
  UINTN Column;
};

enum EditorFileType : UINT32 {
  FileTypeNone       = 0,
  FileTypeAscii      = 1,
  FileTypeUnicode    = 2,
  FileTypeDiskBuffer = 3,
  FileTypeMemBuffer  = 4,
  FileTypeFileBuffer = 5,
};

typedef EFI_STATUS (*EditorCommand) ();

struct EditorMenuItem {
  UINT16        NameToken;
  UINT16        FunctionKeyToken;
  EditorCommand Function;
};

constexpr UINTN EDITOR_CONTROL_KEYS = 27;

// ---- Title bar ----
EFI_STATUS EditorTitleBarSetTitle (const CHAR16 *Title);
EFI_STATUS EditorTitleBarRefresh (const CHAR16 *FileName, EditorFileType FileType, BOOLEAN ReadOnly, BOOLEAN Modified,
                                  UINTN LastColumn, UINTN LastRow, UINTN Offset, UINTN Size);
VOID       EditorTitleBarCleanup ();

// ---- Status bar ----
EFI_STATUS    EditorStatusBarInit ();
EFI_STATUS    EditorStatusBarSetStatus (const CHAR16 *Text);
const CHAR16 *EditorStatusBarGetString ();
VOID          EditorStatusBarSetRefresh ();
BOOLEAN       EditorStatusBarGetRefresh ();
EFI_STATUS    EditorStatusBarRefresh (UINTN LastRow, UINTN LastColumn, UINTN FileRow, UINTN FileColumn,
                                      BOOLEAN InsertMode);
VOID          EditorStatusBarCleanup ();

// ---- Input bar ----
VOID          EditorInputBarInit (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx);
EFI_STATUS    EditorInputBarSetPrompt (const CHAR16 *Prompt);
EFI_STATUS    EditorInputBarSetStringSize (UINTN Size);
EFI_STATUS    EditorInputBarRun (UINTN LastRow, UINTN LastColumn);
const CHAR16 *EditorInputBarGetString ();
VOID          EditorInputBarCleanup ();

// ---- Menu bar ----
EFI_STATUS EditorMenuBarInit (const EditorMenuItem *Items, const EditorCommand *ControlKeys);
VOID       EditorMenuBarCleanup ();
EFI_STATUS EditorMenuBarDispatchControlKey (const EFI_KEY_DATA *KeyData);
EFI_STATUS EditorMenuBarDispatchFunctionKey (const EFI_INPUT_KEY *Key);

// ---- Shared routines ----
VOID    EditorBlankRow (UINTN Row, UINTN LastColumn, UINTN LastRow);
BOOLEAN EditorCheckFileName (const CHAR16 *Name);
CHAR16 *EditorMakeNewFileName (const CHAR16 *Extension);

// Replaces (or creates) the file Name with Count Bytes so that a failure at any step leaves the
// old file whole. EFI_LOAD_ERROR with *Message ("Directory Can Not Be Saved", "Create File
// Failed", "Write File Failed") on failure.
EFI_STATUS EditorSaveFileBytes (const CHAR16 *Name, UINT8 *Bytes, UINTN Count, const CHAR16 **Message);

// Runs the input bar on the last row with Prompt and at most Size characters and requests a
// status refresh; EFI_NOT_READY after ESC.
EFI_STATUS EditorInputBarAsk (const CHAR16 *Prompt, UINTN Size, UINTN LastRow, UINTN LastColumn);
// A one-key question: the lower-case letter of the answer among Accepted (other keys ask again),
// 0 after ESC (*Status EFI_SUCCESS) or when the input bar fails (*Status its failure).
CHAR16 EditorInputBarChoose (const CHAR16 *Prompt, const CHAR16 *Accepted, UINTN LastRow, UINTN LastColumn,
                             EFI_STATUS *Status);

// The help screen: the strings Lines of Package, one a row from screen row 2 down as far as they
// fit above the last of ScreenRows rows, each row blanked across its ScreenColumns first (the
// strings are shorter than the editors' rows) and the rows below them blank too, then waits for
// Ctrl-W (Control with W or w, or 0x17).
VOID EditorShowHelp (EFI_HII_HANDLE Package, const UINT16 *Lines, UINTN Count, UINTN ScreenRows,
                     UINTN ScreenColumns, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Input);

// TRUE when the shift state reports a modifier (its valid bit and any other bit).
inline BOOLEAN
EditorKeyHasModifier (UINT32 ShiftState)
{
  return (ShiftState & EFI_SHIFT_STATE_VALID) != 0 && ShiftState != EFI_SHIFT_STATE_VALID;
}
