// The hex editor's commands: help, go to offset, selection, cut, paste, save, exit and the three
// open commands.
#include "shell/commands/debug/debug1/Debug1Commands.h"
#include "shell/commands/debug/hexedit/HexEditor.h"

#include <Guid/FileInfo.h>
#include <Protocol/SimpleFileSystem.h>

#include <hii/HiiLib.h>
#include <shell/cmdlib/ShellMapList.h>
#include <shell/lib/ShellLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

EFI_STATUS
Ask (const CHAR16 *Prompt, UINTN Size)
{
  return EditorInputBarAsk (Prompt, Size, gHexMainEditor.ScreenSize.Row, gHexMainEditor.ScreenSize.Column);
}

CHAR16
Choose (const CHAR16 *Prompt, EFI_STATUS *Status)
{
  return EditorInputBarChoose (Prompt, u"ync", gHexMainEditor.ScreenSize.Row, gHexMainEditor.ScreenSize.Column,
                               Status);
}

CHAR16 *
CopyString (const CHAR16 *Text)
{
  return Text == NULL ? NULL : (CHAR16 *)AllocateCopyPool ((StrLen (Text) + 1) * sizeof (CHAR16), Text);
}

// Asks until the answer is a hexadecimal number (above 0 when NonZero); EFI_NOT_READY after ESC.
EFI_STATUS
AskNumber (const CHAR16 *Prompt, UINTN Size, BOOLEAN NonZero, UINT64 *Value)
{
  for (;;) {
    EFI_STATUS Status = Ask (Prompt, Size);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    const CHAR16 *Answer = EditorInputBarGetString ();
    if (Answer[0] != 0 && ShellLibIsHexOrDecimalNumber (Answer, TRUE, FALSE, FALSE) &&
        !EFI_ERROR (ShellLibStringToUint64 (Answer, Value, TRUE, FALSE)) && (!NonZero || *Value != 0)) {
      return EFI_SUCCESS;
    }
  }
}

// Asks until the answer is not empty; the answer in a new pool string (*Answer NULL after ESC).
EFI_STATUS
AskText (const CHAR16 *Prompt, UINTN Size, CHAR16 **Answer)
{
  *Answer = NULL;
  for (;;) {
    EFI_STATUS Status = Ask (Prompt, Size);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    if (EditorInputBarGetString ()[0] != 0) {
      *Answer = CopyString (EditorInputBarGetString ());
      return *Answer == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
    }
  }
}

// Saves the buffer to where it came from.
EFI_STATUS
SaveToSource ()
{
  return BufferImageSave (gHexFileImage.FileName, gHexDiskImage.Name, gHexDiskImage.Offset, gHexDiskImage.Size,
                          gHexMemImage.Offset, gHexMemImage.Size, gHexBufferImage.BufferType);
}

// The source before an open, to read again when the open fails.
struct PREVIOUS {
  EditorFileType Type;
  CHAR16        *FileName;
  CHAR16        *Device;
  UINT64         DiskOffset;
  UINT64         DiskSize;
  UINT64         MemOffset;
  UINTN          MemSize;
};

VOID
Remember (PREVIOUS *Previous)
{
  Previous->Type       = gHexBufferImage.BufferType;
  Previous->FileName   = CopyString (gHexFileImage.FileName);
  Previous->Device     = CopyString (gHexDiskImage.Name);
  Previous->DiskOffset = gHexDiskImage.Offset;
  Previous->DiskSize   = gHexDiskImage.Size;
  Previous->MemOffset  = gHexMemImage.Offset;
  Previous->MemSize    = gHexMemImage.Size;
}

EFI_STATUS
ReadAgain (PREVIOUS *Previous)
{
  return BufferImageRead (Previous->FileName, Previous->Device, Previous->DiskOffset, Previous->DiskSize,
                          Previous->MemOffset, Previous->MemSize, Previous->Type, TRUE);
}

VOID
Forget (PREVIOUS *Previous)
{
  if (Previous->FileName != NULL) {
    FreePool (Previous->FileName);
  }
  if (Previous->Device != NULL) {
    FreePool (Previous->Device);
  }
}

// Before an open: asks to save a modified buffer. FALSE when the open must not go on (*Status
// the save's failure, or success after cancel).
BOOLEAN
SaveBeforeOpen (EFI_STATUS *Status)
{
  *Status = EFI_SUCCESS;
  if (!gHexBufferImage.Modified) {
    return TRUE;
  }
  CHAR16 Answer = Choose (u"Buffer modified. Save (Yes/No/Cancel) ? ", Status);
  if (Answer == L'y') {
    *Status = SaveToSource ();
    if (EFI_ERROR (*Status)) {
      return FALSE;
    }
    HexMainEditorTitleRefresh ();
    return TRUE;
  }
  return Answer == L'n';
}

}  // namespace

EFI_STATUS
HexCommandHelp ()
{
  static const UINT16 Lines[] = { 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 62, 75,
                                  62, 62, 62, 62, 62, 62, 64 };
  EditorShowHelp (Debug1HiiHandle, Lines, ARRAY_SIZE (Lines), gHexMainEditor.ScreenSize.Row,
                  gHexMainEditor.ScreenSize.Column, gHexMainEditor.TextInputEx);
  gHexNeedRefresh         = TRUE;
  gHexOnlyLineNeedRefresh = FALSE;
  BufferImageRedraw ();
  return EFI_SUCCESS;
}

EFI_STATUS
HexCommandGoToOffset ()
{
  EFI_STATUS Status;
  do {
    Status = Ask (u"Go To Offset: ", 8);
    if (Status == EFI_NOT_READY) {
      return EFI_SUCCESS;
    }
    if (EFI_ERROR (Status)) {
      return Status;
    }
  } while (EditorInputBarGetString ()[0] == 0);
  UINT64 Offset = 0;
  if (EFI_ERROR (ShellLibStringToUint64 (EditorInputBarGetString (), &Offset, TRUE, FALSE)) ||
      Offset >= BufferImageTotalSize ()) {
    EditorStatusBarSetStatus (u"Invalid Offset");
    return EFI_SUCCESS;
  }
  BufferImageMoveTo ((UINTN)Offset / HEX_LINE_BYTES + 1, (UINTN)Offset % HEX_LINE_BYTES + 1, TRUE);
  gHexNeedRefresh         = TRUE;
  gHexOnlyLineNeedRefresh = FALSE;
  gHexMouseNeedRefresh    = TRUE;
  return EFI_SUCCESS;
}

namespace {

BOOLEAN
CursorPastEnd ()
{
  return gHexBufferImage.CurrentLine != NULL &&
         gHexBufferImage.BufferPosition.Column > gHexBufferImage.CurrentLine->Size;
}

}  // namespace

EFI_STATUS
HexCommandSelectStart ()
{
  UINTN Byte = BufferImageCursorByte ();
  if (CursorPastEnd () || (gHexMainEditor.SelectEnd != 0 && gHexMainEditor.SelectEnd < Byte)) {
    EditorStatusBarSetStatus (u"Invalid Block Start");
    return EFI_LOAD_ERROR;
  }
  gHexMainEditor.SelectStart = Byte;
  gHexNeedRefresh            = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS
HexCommandSelectEnd ()
{
  UINTN Byte = BufferImageCursorByte ();
  if (CursorPastEnd ()) {
    EditorStatusBarSetStatus (u"Invalid Block End");
    return EFI_LOAD_ERROR;
  }
  if (Byte < gHexMainEditor.SelectStart) {
    EditorStatusBarSetStatus (u"Invalid Block End");
    return EFI_SUCCESS;
  }
  gHexMainEditor.SelectEnd = Byte;
  gHexNeedRefresh          = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS
HexCommandCut ()
{
  HexMainEditorState &Editor = gHexMainEditor;
  if (Editor.SelectStart == 0 || Editor.SelectEnd == 0 || Editor.SelectEnd < Editor.SelectStart) {
    EditorStatusBarSetStatus (u"No Block is Selected");
    return EFI_SUCCESS;
  }
  UINTN  Count = Editor.SelectEnd - Editor.SelectStart + 1;
  UINT8 *Block = (UINT8 *)AllocateZeroPool (Count);
  if (Block == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = BufferImageRemoveBytes (Editor.SelectStart - 1, Count, Block);
  if (EFI_ERROR (Status)) {
    FreePool (Block);
    return Status;
  }
  if (gHexClipBoard.Buffer != NULL) {
    FreePool (gHexClipBoard.Buffer);
  }
  gHexClipBoard            = { Block, Count };
  gHexNeedRefresh          = TRUE;
  gHexBufferImage.Modified = TRUE;
  Editor.SelectStart       = 0;
  Editor.SelectEnd         = 0;
  return EFI_SUCCESS;
}

EFI_STATUS
HexCommandPaste ()
{
  if (gHexClipBoard.Buffer == NULL || gHexClipBoard.Size == 0) {
    EditorStatusBarSetStatus (u"Nothing to Paste");
    return EFI_SUCCESS;
  }
  HexBufferImage &Buffer = gHexBufferImage;
  UINTN           Total  = BufferImageTotalSize ();
  UINTN           Cursor = BufferImageCursorByte () - 1;
  UINTN           Clip   = gHexClipBoard.Size;
  BOOLEAN LineOnly = Buffer.CurrentLine != NULL && Buffer.CurrentLine->Link.ForwardLink == Buffer.ListHead &&
                     Buffer.CurrentLine->Size + Clip < HEX_LINE_BYTES;
  UINT8 *Bytes = (UINT8 *)AllocateZeroPool (Total + Clip);
  if (Bytes == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  BufferImageToBytes (Bytes, Total);
  CopyMem (Bytes + Cursor + Clip, Bytes + Cursor, Total - Cursor);
  CopyMem (Bytes + Cursor, gHexClipBoard.Buffer, Clip);
  BufferImageFreeLines ();
  EFI_STATUS Status = BufferImageFromBytes (Bytes, Total + Clip);
  FreePool (Bytes);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The line numbers keep their places; the cursor's byte moved up by the clipboard's size.
  Buffer.CurrentLine = Buffer.Lines;
  Buffer.CurrentLine = BufferImageWalk ((INTN)Buffer.BufferPosition.Row - 1);
  UINTN Target       = Cursor + Clip;
  BufferImageMoveTo (Target / HEX_LINE_BYTES + 1, Target % HEX_LINE_BYTES + 1, TRUE);
  if (LineOnly) {
    gHexOnlyLineNeedRefresh = TRUE;
  } else {
    gHexNeedRefresh = TRUE;
  }
  Buffer.Modified = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS
HexCommandSave ()
{
  HexBufferImage &Buffer = gHexBufferImage;
  EFI_STATUS      Status = EFI_SUCCESS;
  if (Buffer.BufferType != BufferTypeFile) {
    if (!Buffer.Modified) {
      return EFI_SUCCESS;
    }
    if (Choose (u"Dangerous to save disk/mem buffer. Save (Yes/No/Cancel) ? ", &Status) != L'y') {
      return Status;
    }
    Status = SaveToSource ();
    if (EFI_ERROR (Status)) {
      EditorStatusBarSetStatus (u"BufferSave: Problems Writing");
    }
    return Status;
  }
  const CHAR16 *Current = gHexFileImage.FileName != NULL ? gHexFileImage.FileName : u"";
  UINTN         Size    = (StrLen (Current) + 32) * sizeof (CHAR16);
  CHAR16       *Prompt  = (CHAR16 *)AllocateZeroPool (Size);
  if (Prompt == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UnicodeFormatPrint (Prompt, Size, u"File to Save: [%s]", Current);
  if (StrLen (Prompt) > 50) {
    Prompt[46] = Prompt[47] = Prompt[48] = L'.';
    Prompt[49]                           = L']';
    Prompt[50]                           = 0;
  }
  Status = Ask (Prompt, 100);
  FreePool (Prompt);
  if (Status == EFI_NOT_READY) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  CHAR16 *Name = CopyString (EditorInputBarGetString ()[0] == 0 ? Current : EditorInputBarGetString ());
  if (Name == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  BOOLEAN Save = FALSE;
  if (!EditorCheckFileName (Name)) {
    EditorStatusBarSetStatus (u"Invalid File Name");
  } else if (ShellCmdNamesEqualNoCase (Name, Current)) {
    if (gHexFileImage.ReadOnly) {
      EditorStatusBarSetStatus (u"Access Denied");
    } else {
      Save = TRUE;
    }
  } else {
    SHELL_FILE_HANDLE File = NULL;
    if (EFI_ERROR (ShellLibOpenFileByName (Name, &File, EFI_FILE_MODE_READ, 0))) {
      Save = TRUE;
    } else {
      EFI_FILE_INFO *Info = ShellLibGetFileInfo (File);
      ShellLibCloseFile (&File);
      if (Info == NULL || (Info->Attribute & EFI_FILE_READ_ONLY) != 0) {
        EditorStatusBarSetStatus (u"Access Denied");
      } else {
        Save = Choose (u"File exists. Overwrite (Yes/No/Cancel) ? ", &Status) == L'y';
      }
      if (Info != NULL) {
        FreePool (Info);
      }
    }
  }
  if (Save) {
    // The buffer's own spelling of its name keeps the file's name as it is.
    const CHAR16 *Target = ShellCmdNamesEqualNoCase (Name, Current) ? Current : Name;
    Status = BufferImageSave (Target, gHexDiskImage.Name, gHexDiskImage.Offset, gHexDiskImage.Size,
                              gHexMemImage.Offset, gHexMemImage.Size, Buffer.BufferType);
    if (EFI_ERROR (Status)) {
      Status = EFI_LOAD_ERROR;
    }
  }
  FreePool (Name);
  return Status;
}

EFI_STATUS
HexCommandExit ()
{
  if (!gHexBufferImage.Modified) {
    gHexEditorExit = TRUE;
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  CHAR16     Answer = Choose (u"Buffer modified. Save (Yes/No/Cancel) ? ", &Status);
  if (Answer == L'y') {
    Status = SaveToSource ();
    if (!EFI_ERROR (Status)) {
      gHexEditorExit = TRUE;
    }
  } else if (Answer == L'n') {
    gHexEditorExit = TRUE;
  }
  return Status;
}

EFI_STATUS
HexCommandOpenFile ()
{
  EFI_STATUS Status = EFI_SUCCESS;
  if (!SaveBeforeOpen (&Status)) {
    return Status;
  }
  PREVIOUS Previous;
  Remember (&Previous);
  CHAR16 *Name = NULL;
  Status       = AskText (u"File Name to Open: ", 100, &Name);
  if (EFI_ERROR (Status)) {
    // ESC, or no prompt or answer buffer: the current source again.
    EFI_STATUS Again = ReadAgain (&Previous);
    Forget (&Previous);
    return Status == EFI_NOT_READY ? Again : Status;
  }
  if (!EditorCheckFileName (Name)) {
    ReadAgain (&Previous);
    EditorStatusBarSetStatus (u"Invalid File Name");
  } else {
    gHexBufferImage.BufferType = BufferTypeFile;
    if (EFI_ERROR (FileImageRead (Name, FALSE))) {
      ReadAgain (&Previous);
      Status = EFI_LOAD_ERROR;
    }
  }
  FreePool (Name);
  Forget (&Previous);
  return Status;
}

EFI_STATUS
HexCommandOpenDisk ()
{
  EFI_STATUS Status = EFI_SUCCESS;
  if (!SaveBeforeOpen (&Status)) {
    return Status;
  }
  CHAR16 *Device = NULL;
  UINT64  First = 0, Count = 0;
  Status        = AskText (u"Block Device to Open: ", 100, &Device);
  if (!EFI_ERROR (Status)) {
    Status = AskNumber (u"First Block No.: ", 16, FALSE, &First);
  }
  if (!EFI_ERROR (Status)) {
    Status = AskNumber (u"Number of Blocks: ", 8, TRUE, &Count);
  }
  if (EFI_ERROR (Status)) {
    if (Device != NULL) {
      FreePool (Device);
    }
    return Status == EFI_NOT_READY ? EFI_SUCCESS : Status;
  }
  PREVIOUS Previous;
  Remember (&Previous);
  gHexBufferImage.BufferType = BufferTypeDisk;
  if (EFI_ERROR (DiskImageRead (Device, First, Count, FALSE))) {
    ReadAgain (&Previous);
    Status = EFI_NOT_FOUND;
  }
  FreePool (Device);
  Forget (&Previous);
  return Status;
}

EFI_STATUS
HexCommandOpenMemory ()
{
  EFI_STATUS Status = EFI_SUCCESS;
  if (gHexMemImage.IoFncs == NULL) {
    EditorStatusBarSetStatus (u"Memory Editing Needs The CPU I/O 2 Protocol");
    return EFI_UNSUPPORTED;
  }
  if (!SaveBeforeOpen (&Status)) {
    return Status;
  }
  // Addresses are 64-bit: RAM commonly lies above 4 GiB.
  UINT64 Offset = 0, Size = 0;
  Status        = AskNumber (u"Starting Offset: ", 16, FALSE, &Offset);
  if (!EFI_ERROR (Status)) {
    Status = AskNumber (u"Buffer Size: ", 8, TRUE, &Size);
  }
  if (EFI_ERROR (Status)) {
    return Status == EFI_NOT_READY ? EFI_SUCCESS : Status;
  }
  if (!MemImageRangeValid (Offset, Size)) {
    EditorStatusBarSetStatus (u"Invalid parameter");
    return EFI_LOAD_ERROR;
  }
  PREVIOUS Previous;
  Remember (&Previous);
  gHexBufferImage.BufferType = BufferTypeMemory;
  if (EFI_ERROR (MemImageRead (Offset, (UINTN)Size, FALSE))) {
    EditorStatusBarSetStatus (u"Read Device Error!");
    ReadAgain (&Previous);
    Status = EFI_NOT_FOUND;
  }
  Forget (&Previous);
  return Status;
}
