// The hex editor: its line buffer over a file, a disk block range or a memory range, the view,
// the main editor and the commands behind its keys.
#pragma once

#include "shell/commands/debug/edit/EditorBars.h"

#include <Protocol/CpuIo2.h>
#include <Protocol/SimplePointer.h>

#include <support/base/BaseLib.h>

constexpr EditorFileType BufferTypeDisk   = FileTypeDiskBuffer;
constexpr EditorFileType BufferTypeMemory = FileTypeMemBuffer;
constexpr EditorFileType BufferTypeFile   = FileTypeFileBuffer;

constexpr UINTN HEX_LINE_BYTES = 16;

struct HexLine {
  static constexpr UINTN SIGNATURE = SignatureOf ("eell");
  UINTN      Signature;
  UINT8      Buffer[HEX_LINE_BYTES];
  UINTN      Size;
  LIST_ENTRY Link;
};

struct HexFileImage {
  CHAR16 *FileName;
  UINTN   Size;
  BOOLEAN ReadOnly;
};

struct HexDiskImage {
  CHAR16 *Name;
  UINTN   BlockSize;
  UINT64  Size;     // blocks
  UINT64  Offset;   // first block
};

struct HexMemImage {
  EFI_CPU_IO2_PROTOCOL *IoFncs;
  UINT64                Offset;
  UINTN                 Size;
};

struct HexBufferImage {
  LIST_ENTRY    *ListHead;
  HexLine       *Lines;
  UINTN          NumLines;
  HexLine       *CurrentLine;
  EditorPosition DisplayPosition;
  EditorPosition MousePosition;
  EditorPosition BufferPosition;
  UINTN          LowVisibleRow;
  BOOLEAN        HighBits;
  BOOLEAN        Modified;
  EditorFileType BufferType;
  HexFileImage  *FileImage;
  HexDiskImage  *DiskImage;
  HexMemImage   *MemImage;
};

struct HexMainEditorState {
  HexBufferImage                    *BufferImage;
  UINTN                              ColorAttributes;
  EditorPosition                     ScreenSize;   // Row = rows, Column = columns
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInputEx;
  BOOLEAN                            MouseSupported;
  EFI_SIMPLE_POINTER_PROTOCOL       *MouseInterface;
  INT32                              MouseAccumulatorX;
  INT32                              MouseAccumulatorY;
  UINTN                              SelectStart;   // 1-based byte numbers; 0 = not set
  UINTN                              SelectEnd;
};

struct HexClipBoard {
  UINT8 *Buffer;
  UINTN  Size;
};

// The editor's records (one editor runs at a time).
extern HexBufferImage     gHexBufferImage;
extern HexBufferImage     gHexBufferBackup;
extern HexFileImage       gHexFileImage, gHexFileBackup;
extern HexDiskImage       gHexDiskImage, gHexDiskBackup;
extern HexMemImage        gHexMemImage, gHexMemBackup;
extern HexMainEditorState gHexMainEditor;
extern UINTN              gHexSelectStartBackup, gHexSelectEndBackup;
extern HexClipBoard       gHexClipBoard;
extern BOOLEAN            gHexNeedRefresh, gHexOnlyLineNeedRefresh, gHexMouseNeedRefresh;
extern BOOLEAN            gHexEditorFirst, gHexEditorExit, gHexEditorMouseAction;

// ---- Buffer and its sources ----
HexLine   *BufferImageAppendLine ();
VOID       BufferImageFreeLines ();
HexLine   *BufferImageWalk (INTN Count);
UINTN      BufferImageTotalSize ();
EFI_STATUS BufferImageToBytes (UINT8 *Buffer, UINTN Length);
EFI_STATUS BufferImageFromBytes (const UINT8 *Bytes, UINTN Length);
EFI_STATUS BufferImageRemoveBytes (UINTN Position, UINTN Count, UINT8 *Copy);
EFI_STATUS FileImageRename (const CHAR16 *Name);
EFI_STATUS FileImageRead (const CHAR16 *Name, BOOLEAN Recover);
EFI_STATUS DiskImageRead (const CHAR16 *DeviceName, UINT64 Offset, UINT64 Size, BOOLEAN Recover);
EFI_STATUS MemImageRead (UINT64 Offset, UINTN Size, BOOLEAN Recover);
EFI_STATUS BufferImageRead (const CHAR16 *FileName, const CHAR16 *DiskName, UINT64 DiskOffset, UINT64 DiskSize,
                            UINT64 MemOffset, UINTN MemSize, EditorFileType BufferType, BOOLEAN Recover);
EFI_STATUS BufferImageSave (const CHAR16 *FileName, const CHAR16 *DiskName, UINT64 DiskOffset, UINT64 DiskSize,
                            UINT64 MemOffset, UINTN MemSize, EditorFileType BufferType);
VOID       BufferImageSnapshot ();
// TRUE when Size bytes from Offset neither wrap nor leave the memory map.
BOOLEAN    MemImageRangeValid (UINT64 Offset, UINT64 Size);
// Starts the buffer, the images and their backups; FALSE when the list head cannot be made.
BOOLEAN    BufferImageInit ();
// Frees the lines, the list head and the names; FALSE when freeing the lines failed.
BOOLEAN    BufferImageCleanup ();

// ---- View, cursor and byte input ----
VOID       BufferImageMoveTo (UINTN Row, UINTN Column, BOOLEAN HighBits);
VOID       BufferImageSetCursor ();
BOOLEAN    BufferImageInSelection (UINTN Row, UINTN Column);
UINTN      BufferImageColumnToByte (UINTN Column, BOOLEAN *HighBits);
VOID       BufferImageDrawMouse ();
EFI_STATUS BufferImageRedraw ();
EFI_STATUS BufferImageHandleKey (const EFI_INPUT_KEY *Key);
// The 1-based byte number of the cursor.
UINTN      BufferImageCursorByte ();

// ---- Main editor ----
VOID HexMainEditorTitleRefresh ();

// ---- Commands ----
EFI_STATUS HexCommandHelp ();
EFI_STATUS HexCommandGoToOffset ();
EFI_STATUS HexCommandSave ();
EFI_STATUS HexCommandExit ();
EFI_STATUS HexCommandSelectStart ();
EFI_STATUS HexCommandSelectEnd ();
EFI_STATUS HexCommandCut ();
EFI_STATUS HexCommandPaste ();
EFI_STATUS HexCommandOpenFile ();
EFI_STATUS HexCommandOpenDisk ();
EFI_STATUS HexCommandOpenMemory ();
