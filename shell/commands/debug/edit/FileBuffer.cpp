// The text editor's line list: reading and saving files, the view, the cursor and editing.
#include "shell/commands/debug/edit/TextEditor.h"

#include <Guid/FileInfo.h>
#include <Protocol/SimpleFileSystem.h>

#include <shell/lib/ShellLib.h>
#include <support/DebugLib.h>
#include <shell/lib/ShellLibFileTable.h>
#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// The one text buffer that the functions here work on. CurrentLine must be the line numbered
// FilePosition.Row, because FileBufferWalk counts from CurrentLine while its callers compute the
// distance from FilePosition.Row.
EditorFileBuffer mBuffer;
// The state at the last MainEditorSnapshot. Redraw and mouse drawing compare against it to learn
// whether the view or the mouse has moved. It owns its own copy of the file name and holds no
// lines.
EditorFileBuffer mBackup;
// Asks for every text row to be drawn again at the next FileBufferRedraw.
BOOLEAN          mNeedRefresh;
// Asks for the cursor's row alone. It is honoured when mNeedRefresh is clear and the view has not
// scrolled; otherwise the whole text area is drawn.
BOOLEAN          mOnlyLineNeedRefresh;
BOOLEAN          mMouseNeedRefresh;

// Link must be embedded in an EditorLine. The list head is a bare LIST_ENTRY, so callers compare
// with it before coming here; the signature assertion catches a wrong pointer in builds that keep
// assertions.
EditorLine *
LineOf (LIST_ENTRY *Link)
{
  EditorLine *Line = BASE_CR (Link, EditorLine, Link);
  ASSERT (Line->Signature == EditorLine::SIGNATURE);
  return Line;
}

EditorLine *
FirstLine ()
{
  return IsListEmpty (mBuffer.ListHead) ? NULL : LineOf (mBuffer.ListHead->ForwardLink);
}

// The list is circular, so the last line is the one whose forward link comes back to the head.
BOOLEAN
IsLastLine (const EditorLine *Line)
{
  return Line->Link.ForwardLink == mBuffer.ListHead;
}

EditorLine *
NextLine (EditorLine *Line)
{
  return IsLastLine (Line) ? NULL : LineOf (Line->Link.ForwardLink);
}

EditorLine *
PreviousLine (EditorLine *Line)
{
  return Line->Link.BackLink == mBuffer.ListHead ? NULL : LineOf (Line->Link.BackLink);
}

// The line must already be out of the list, or its neighbours keep pointing at freed memory.
VOID
FreeLine (EditorLine *Line)
{
  if (Line->Buffer != NULL) {
    FreePool (Line->Buffer);
  }
  FreePool (Line);
}

// A new unlinked line holding Count characters of Text.
EditorLine *
MakeLine (const CHAR16 *Text, UINTN Count, EditorLineEnd Type)
{
  EditorLine *Line = (EditorLine *)AllocateZeroPool (sizeof (EditorLine));
  if (Line == NULL) {
    return NULL;
  }
  Line->Signature = EditorLine::SIGNATURE;
  // One character more than Count is allocated and zeroed, which ends the text with a terminator.
  // StrStr and the moves below rely on Buffer[Size] being 0, while Size and TotalSize both leave
  // the terminator out.
  Line->Buffer    = (CHAR16 *)AllocateZeroPool ((Count + 1) * sizeof (CHAR16));
  if (Line->Buffer == NULL) {
    FreePool (Line);
    return NULL;
  }
  CopyMem (Line->Buffer, Text, Count * sizeof (CHAR16));
  Line->Size      = Count;
  Line->TotalSize = Count;
  Line->Type      = Type;
  return Line;
}

// Makes room for Needed characters (the terminator not counted).
BOOLEAN
GrowLine (EditorLine *Line, UINTN Needed)
{
  if (Needed <= Line->TotalSize) {
    return TRUE;
  }
  // Both sizes get one extra character for the terminator. Line is updated after the allocation
  // has succeeded, so on failure the old text and capacity stay valid.
  CHAR16 *Grown = (CHAR16 *)ReallocatePool ((Line->TotalSize + 1) * sizeof (CHAR16), (Needed + 1) * sizeof (CHAR16),
                                            Line->Buffer);
  if (Grown == NULL) {
    return FALSE;
  }
  Line->Buffer    = Grown;
  Line->TotalSize = Needed;
  return TRUE;
}

// Position is the 1-based column of the character to remove and must lie in 1 to Size. The move
// takes the terminator along: for "abc" and Position 2, two characters ("c" and the 0) go from
// index 2 to index 1, leaving "ac".
VOID
RemoveChar (EditorLine *Line, UINTN Position)
{
  CopyMem (Line->Buffer + Position - 1, Line->Buffer + Position, (Line->Size - Position + 1) * sizeof (CHAR16));
  Line->Size--;
}

// Appends Second's text to First; Second stays linked.
BOOLEAN
JoinLines (EditorLine *First, EditorLine *Second)
{
  // Growing comes before any change, so a FALSE return leaves both lines as they were and the
  // caller can give up without repair.
  if (!GrowLine (First, First->Size + Second->Size)) {
    return FALSE;
  }
  CopyMem (First->Buffer + First->Size, Second->Buffer, (Second->Size + 1) * sizeof (CHAR16));
  First->Size += Second->Size;
  return TRUE;
}

// CurrentLine is not adjusted here, so Line must not be the current line. The Delete key passes
// the line after it, and Backspace first steps to the line before.
VOID
UnlinkAndFree (EditorLine *Line)
{
  RemoveEntryList (&Line->Link);
  FreeLine (Line);
  mBuffer.NumLines--;
  mBuffer.Lines = FirstLine ();
}

BOOLEAN
SamePosition (const EditorPosition &A, const EditorPosition &B)
{
  return A.Row == B.Row && A.Column == B.Column;
}

EditorPosition
Screen ()
{
  return MainEditorScreenSize ();
}

// ---- Files ----

VOID
CloseFile (SHELL_FILE_HANDLE *File)
{
  if (*File != NULL) {
    ShellLibCloseFile (File);
    *File = NULL;
  }
}

// The result points into Name. "fs0:\dir\a.txt" gives "a.txt", a name with no separator is
// returned whole, and one that ends in a separator gives an empty string.
const CHAR16 *
LeafOf (const CHAR16 *Name)
{
  const CHAR16 *Leaf = Name;
  for (const CHAR16 *Walk = Name; *Walk != 0; Walk++) {
    if (*Walk == L'\\' || *Walk == L':') {
      Leaf = Walk + 1;
    }
  }
  return Leaf;
}

// Gives the file Name the leaf name NewLeaf in its directory.
EFI_STATUS
RenameFile (const CHAR16 *Name, const CHAR16 *NewLeaf)
{
  SHELL_FILE_HANDLE File   = NULL;
  EFI_STATUS        Status = ShellLibOpenFileByName (Name, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_FILE_INFO *Info = ShellLibGetFileInfo (File);
  Status              = EFI_DEVICE_ERROR;
  if (Info != NULL) {
    // The UEFI file information structure ends in a variable-length name, so a new block is sized
    // for NewLeaf and its terminator. The copy below takes the fixed part alone, which keeps
    // attributes, times and file size while the name is replaced.
    UINTN          Size    = SIZE_OF_EFI_FILE_INFO + (StrLen (NewLeaf) + 1) * sizeof (CHAR16);
    EFI_FILE_INFO *Renamed = (EFI_FILE_INFO *)AllocateZeroPool (Size);
    if (Renamed == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      CopyMem (Renamed, Info, SIZE_OF_EFI_FILE_INFO);
      Renamed->Size = Size;
      CopyMem (Renamed->FileName, NewLeaf, (StrLen (NewLeaf) + 1) * sizeof (CHAR16));
      // Setting file information with a different FileName is how UEFI renames a file.
      Status = ShellFileFunctions ().SetFileInfo (File, Renamed);
      FreePool (Renamed);
    }
    FreePool (Info);
  }
  CloseFile (&File);
  return Status;
}

// A free name in Name's directory for a side file: "EditSave<n>.tmp" (a pool string; NULL when
// memory is short or no name is free).
CHAR16 *
SideFileName (const CHAR16 *Name)
{
  // The length of the directory part, separator included. The 32 characters added to it leave
  // ample room for the longest leaf, "EditSave999.tmp", and its terminator.
  UINTN   Directory = (UINTN)(LeafOf (Name) - Name);
  UINTN   Size      = (Directory + 32) * sizeof (CHAR16);
  CHAR16 *Result    = (CHAR16 *)AllocateZeroPool (Size);
  if (Result == NULL) {
    return NULL;
  }
  CopyMem (Result, Name, Directory * sizeof (CHAR16));
  for (UINT32 Number = 0; Number < 1000; Number++) {
    UnicodeFormatPrint (Result + Directory, Size - Directory * sizeof (CHAR16), u"EditSave%d.tmp", (int)Number);
    // A name counts as free on EFI_NOT_FOUND alone. Any other result, errors included, moves on to
    // the next number.
    if (ShellLibFileExists (Result) == EFI_NOT_FOUND) {
      return Result;
    }
  }
  FreePool (Result);
  return NULL;
}

// The bytes of the whole list in the buffer's type and line ends.
UINT8 *
BuildContent (UINTN *ByteCount)
{
  BOOLEAN Unicode = mBuffer.FileType == FileTypeUnicode;
  UINTN   Unit    = Unicode ? 2 : 1;
  UINTN   Total   = Unicode ? 2 : 0;
  for (LIST_ENTRY *Link = mBuffer.ListHead->ForwardLink; Link != mBuffer.ListHead; Link = Link->ForwardLink) {
    // An upper bound: each line is counted with a two-character line end, though it may be written
    // with one or, for the last line, with none. Used holds the real length at the end.
    Total += (LineOf (Link)->Size + 2) * Unit;
  }
  UINT8 *Bytes = (UINT8 *)AllocatePool (Total == 0 ? 1 : Total);
  if (Bytes == NULL) {
    return NULL;
  }
  UINTN Used = 0;
  // Unicode text is written low byte first, so the mark 0xFEFF becomes the bytes FF FE that
  // FileBufferReadFile looks for. In the other file types the upper byte of each character is
  // dropped.
  auto  Put  = [&] (CHAR16 Character) {
    Bytes[Used++] = (UINT8)Character;
    if (Unicode) {
      Bytes[Used++] = (UINT8)(Character >> 8);
    }
  };
  if (Unicode) {
    Put (0xFEFF);
  }
  // Lines made by the editor carry LineEndNone and take the line end of the nearest earlier line
  // that has one, or CR LF when there is none. If a line that ended in LF is split with Enter,
  // both halves are therefore written with LF.
  EditorLineEnd InForce = LineEndCrLf;
  for (LIST_ENTRY *Link = mBuffer.ListHead->ForwardLink; Link != mBuffer.ListHead; Link = Link->ForwardLink) {
    EditorLine *Line = LineOf (Link);
    for (UINTN Index = 0; Index < Line->Size; Index++) {
      Put (Line->Buffer[Index]);
    }
    if (Line->Type != LineEndNone) {
      InForce = Line->Type;
    }
    // The last line gets no line end. Reading adds an empty line after a final line end, so "a\n"
    // is held as "a" and "" and is written back as "a\n" again.
    if (Link->ForwardLink == mBuffer.ListHead) {
      break;
    }
    switch (InForce) {
      case LineEndLf: Put (L'\n'); break;
      case LineEndCr: Put (L'\r'); break;
      case LineEndLfCr: Put (L'\n'); Put (L'\r'); break;
      default: Put (L'\r'); Put (L'\n'); break;
    }
  }
  *ByteCount = Used;
  return Bytes;
}

// Writes Bytes to a new file Name (which must not exist); a failure removes what was made.
EFI_STATUS
WriteNewFile (const CHAR16 *Name, UINT8 *Bytes, UINTN Count, UINT64 Attributes, const CHAR16 **Message)
{
  SHELL_FILE_HANDLE File = NULL;
  if (EFI_ERROR (ShellLibOpenFileByName (Name, &File,
                                         EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                                         Attributes))) {
    *Message = u"Create File Failed";
    return EFI_LOAD_ERROR;
  }
  // An empty file needs no write call. Written starts as Count, so the comparison below then
  // holds.
  UINTN      Written = Count;
  EFI_STATUS Status  = Count == 0 ? EFI_SUCCESS : ShellLibWriteFile (File, &Written, Bytes);
  // A write can succeed and still store fewer bytes than asked; this turns that case into a
  // failure.
  if (!EFI_ERROR (Status) && Written != Count) {
    Status = EFI_VOLUME_FULL;
  }
  if (!EFI_ERROR (Status)) {
    // Flushing here brings out a late write error while the new file can still be removed, before
    // EditorSaveFileBytes renames anything.
    Status = ShellFileFunctions ().FlushFile (File);
  }
  if (EFI_ERROR (Status)) {
    // Deleting through the handle also closes it, so this path has no CloseFile.
    ShellLibDeleteFile (&File);
    *Message = u"Write File Failed";
    return EFI_LOAD_ERROR;
  }
  CloseFile (&File);
  return EFI_SUCCESS;
}

// Where the volume refuses renames (U-Boot's FAT does): the content, complete in memory, goes
// into the file itself, once the side file (now removed) has shown that the volume has room for
// it. The file is written from its start and then cut to the new size; a volume that cannot cut
// it gets the file made anew.
EFI_STATUS
RewriteInPlace (const CHAR16 *Name, UINT8 *Bytes, UINTN Count, UINT64 Attributes, const CHAR16 **Message)
{
  SHELL_FILE_HANDLE File   = NULL;
  EFI_STATUS        Status = ShellLibOpenFileByName (Name, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  if (EFI_ERROR (Status)) {
    *Message = u"Write File Failed";
    return EFI_LOAD_ERROR;
  }
  UINTN Written = Count;
  Status        = ShellFileFunctions ().SetFilePosition (File, 0);
  if (!EFI_ERROR (Status) && Count != 0) {
    Status = ShellLibWriteFile (File, &Written, Bytes);
    if (!EFI_ERROR (Status) && Written != Count) {
      Status = EFI_VOLUME_FULL;
    }
  }
  // Cut tells whether the file now ends at Count. It is kept apart from Status because a refused
  // size change is not yet a failed save: the file can still be deleted and written anew.
  BOOLEAN Cut = !EFI_ERROR (Status);
  if (Cut) {
    EFI_FILE_INFO *Info = ShellLibGetFileInfo (File);
    if (Info == NULL) {
      Status = EFI_DEVICE_ERROR;
    } else if (Info->FileSize != Count) {
      // A longer old file still has its tail here. With 100 old bytes and 60 new ones, FileSize
      // reads 100 and is set to 60.
      Info->FileSize = Count;
      Cut            = !EFI_ERROR (ShellFileFunctions ().SetFileInfo (File, Info));
    }
    if (Info != NULL) {
      FreePool (Info);
    }
  }
  if (!EFI_ERROR (Status)) {
    Status = ShellFileFunctions ().FlushFile (File);
  }
  if (!EFI_ERROR (Status) && !Cut) {
    // The old content's tail would stay behind the new: the file is made again at its size.
    ShellLibDeleteFile (&File);
    return WriteNewFile (Name, Bytes, Count, Attributes, Message);
  }
  CloseFile (&File);
  if (EFI_ERROR (Status)) {
    *Message = u"Write File Failed";
    return EFI_LOAD_ERROR;
  }
  return EFI_SUCCESS;
}

}  // namespace

// The content goes to a side file first, which takes the name only once complete.
EFI_STATUS
EditorSaveFileBytes (const CHAR16 *Name, UINT8 *Bytes, UINTN Count, const CHAR16 **Message)
{
  UINT64            Attributes = 0;
  BOOLEAN           Exists     = FALSE;
  SHELL_FILE_HANDLE File       = NULL;
  if (!EFI_ERROR (ShellLibOpenFileByName (Name, &File, EFI_FILE_MODE_READ, 0))) {
    Exists              = TRUE;
    EFI_FILE_INFO *Info = ShellLibGetFileInfo (File);
    if (Info != NULL) {
      if ((Info->Attribute & EFI_FILE_DIRECTORY) != 0) {
        FreePool (Info);
        CloseFile (&File);
        *Message = u"Directory Can Not Be Saved";
        return EFI_LOAD_ERROR;
      }
      // The attributes carry over to the new file, except read-only, which is dropped, and bits
      // outside the valid UEFI set.
      Attributes = Info->Attribute & ~(UINT64)EFI_FILE_READ_ONLY & EFI_FILE_VALID_ATTR;
      FreePool (Info);
    }
    CloseFile (&File);
  }
  // With no old file to protect, the content is written straight under its own name.
  if (!Exists) {
    return WriteNewFile (Name, Bytes, Count, Attributes, Message);
  }
  // The side file lies in Name's own directory, so a change of leaf name is enough to put it in
  // place.
  CHAR16    *Side   = SideFileName (Name);
  CHAR16    *Old    = NULL;
  if (Side == NULL) {
    *Message = u"Create File Failed";
    return EFI_LOAD_ERROR;
  }
  EFI_STATUS Status = WriteNewFile (Side, Bytes, Count, Attributes, Message);
  if (!EFI_ERROR (Status)) {
    // The new content is complete: the old file steps aside, the new one takes its name.
    Old = SideFileName (Name);
    // The first side file exists by now, so the search moves on to another number: if the content
    // is in EditSave0.tmp, the old file can step aside as EditSave1.tmp. Equal names would make
    // the two renames collide, hence the check.
    if (Old == NULL || StrCmp (Old, Side) == 0) {
      ShellLibDeleteFileByName (Side);
      *Message = u"Write File Failed";
      Status   = EFI_LOAD_ERROR;
    } else {
      EFI_STATUS Renamed = RenameFile (Name, LeafOf (Old));
      // These two codes are taken to mean that the volume does not support renaming, and the save
      // goes on another way. Any other error ends it with the old file still under its name.
      if (Renamed == EFI_ACCESS_DENIED || Renamed == EFI_UNSUPPORTED) {
        // The volume renames nothing: the side file has done its work (the volume has room).
        ShellLibDeleteFileByName (Side);
        Status = RewriteInPlace (Name, Bytes, Count, Attributes, Message);
      } else if (EFI_ERROR (Renamed)) {
        ShellLibDeleteFileByName (Side);
        *Message = u"Write File Failed";
        Status   = EFI_LOAD_ERROR;
      } else if (EFI_ERROR (RenameFile (Side, LeafOf (Name)))) {
        // The old file has already given up its name, so it is renamed back before the side file
        // is deleted.
        RenameFile (Old, LeafOf (Name));
        ShellLibDeleteFileByName (Side);
        *Message = u"Write File Failed";
        Status   = EFI_LOAD_ERROR;
      } else {
        // The old content is deleted last, once the new file bears the name. Until then it could
        // still be renamed back.
        ShellLibDeleteFileByName (Old);
      }
    }
  }
  if (Side != NULL) {
    FreePool (Side);
  }
  if (Old != NULL) {
    FreePool (Old);
  }
  return Status;
}

EditorFileBuffer &
FileBufferState ()
{
  return mBuffer;
}

// A full redraw covers the single row too, so the narrower request is withdrawn.
VOID
FileBufferSetNeedRefresh ()
{
  mNeedRefresh         = TRUE;
  mOnlyLineNeedRefresh = FALSE;
}

// Adds an empty line at the end and leaves CurrentLine alone. NULL means memory is short and the
// list is unchanged.
EditorLine *
FileBufferAppendLine ()
{
  EditorLine *Line = MakeLine (u"", 0, LineEndNone);
  if (Line == NULL) {
    return NULL;
  }
  InsertTailList (mBuffer.ListHead, &Line->Link);
  mBuffer.NumLines++;
  mBuffer.Lines = FirstLine ();
  return Line;
}

// Frees the lines but keeps the list head, so the buffer can be filled again. CurrentLine is NULL
// afterwards, and a caller must set it before keys or drawing use the buffer.
VOID
FileBufferClear ()
{
  if (mBuffer.ListHead != NULL) {
    while (!IsListEmpty (mBuffer.ListHead)) {
      EditorLine *Line = LineOf (mBuffer.ListHead->ForwardLink);
      RemoveEntryList (&Line->Link);
      FreeLine (Line);
    }
  }
  mBuffer.Lines       = NULL;
  mBuffer.CurrentLine = NULL;
  mBuffer.NumLines    = 0;
}

EFI_STATUS
FileBufferRename (const CHAR16 *Name)
{
  if (!EditorCheckFileName (Name)) {
    return EFI_INVALID_PARAMETER;
  }
  // The copy is made before the old name is freed. A failed allocation thus keeps the old name,
  // and Name may point at the old string itself.
  CHAR16 *Copy = (CHAR16 *)AllocateCopyPool ((StrLen (Name) + 1) * sizeof (CHAR16), Name);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (mBuffer.FileName != NULL) {
    FreePool (mBuffer.FileName);
  }
  mBuffer.FileName = Copy;
  return EFI_SUCCESS;
}

// Goes Count lines forward, or back when Count is negative, starting from CurrentLine. Zero gives
// CurrentLine, and a walk past either end gives NULL.
EditorLine *
FileBufferWalk (INTN Count)
{
  EditorLine *Line = mBuffer.CurrentLine;
  for (; Line != NULL && Count > 0; Count--) {
    Line = NextLine (Line);
  }
  for (; Line != NULL && Count < 0; Count++) {
    Line = PreviousLine (Line);
  }
  return Line;
}

// The file is read and checked completely before the buffer's lines are touched, so a file that
// cannot be opened, read or accepted leaves the text being edited in place. Recover suppresses the
// "Lines Read" message.
EFI_STATUS
FileBufferReadFile (const CHAR16 *Name, BOOLEAN Recover)
{
  SHELL_FILE_HANDLE File   = NULL;
  UINT8            *Bytes  = NULL;
  UINTN             Count  = 0;
  BOOLEAN           IsNew  = FALSE;
  EFI_STATUS        Status = ShellLibOpenFileByName (Name, &File, EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR (Status)) {
    EFI_FILE_INFO *Info = ShellLibGetFileInfo (File);
    if (Info == NULL) {
      CloseFile (&File);
      EditorStatusBarSetStatus (u"Read File Failed");
      return EFI_LOAD_ERROR;
    }
    if ((Info->Attribute & EFI_FILE_DIRECTORY) != 0) {
      FreePool (Info);
      CloseFile (&File);
      EditorStatusBarSetStatus (u"Directory Can Not Be Edited");
      return EFI_INVALID_PARAMETER;
    }
    BOOLEAN ReadOnly = (Info->Attribute & EFI_FILE_READ_ONLY) != 0;
    UINT64  FileSize = Info->FileSize;
    FreePool (Info);
    // The limit is 1 GiB. It also keeps the later allocation of two bytes per character within
    // about 2 GiB, so that product does not overflow a 32-bit UINTN.
    if (FileSize > (UINT64)0x40000000) {
      CloseFile (&File);
      return EFI_OUT_OF_RESOURCES;
    }
    Count = (UINTN)FileSize;
    // The extra byte gives an empty file a real allocation too, so NULL can only mean that memory
    // is short.
    Bytes = (UINT8 *)AllocateZeroPool (Count + 1);
    if (Bytes == NULL) {
      CloseFile (&File);
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN Read = Count;
    Status     = Count == 0 ? EFI_SUCCESS : ShellLibReadFile (File, &Read, Bytes);
    CloseFile (&File);
    if (EFI_ERROR (Status) || Read != Count) {
      FreePool (Bytes);
      EditorStatusBarSetStatus (u"Read File Failed");
      return EFI_LOAD_ERROR;
    }
    // FF FE marks two-byte characters, so a file that starts with it and has an odd number of
    // bytes ends in half a character and is refused.
    if (Count > 1 && Bytes[0] == 0xFF && Bytes[1] == 0xFE && (Count % 2) != 0) {
      FreePool (Bytes);
      EditorStatusBarSetStatus (u"File Format Wrong");
      return EFI_LOAD_ERROR;
    }
    mBuffer.ReadOnly = ReadOnly;
  } else if (Status == EFI_NOT_FOUND) {
    // The name does not exist yet. Creating the file and deleting it at once shows whether the
    // name and volume can be written, and leaves nothing on the volume until the user saves.
    Status = ShellLibOpenFileByName (Name, &File, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
    if (EFI_ERROR (Status)) {
      if (Status == EFI_WRITE_PROTECTED || Status == EFI_ACCESS_DENIED || Status == EFI_NO_MEDIA ||
          Status == EFI_MEDIA_CHANGED) {
        EditorStatusBarSetStatus (u"Access Denied");
      } else if (Status == EFI_DEVICE_ERROR || Status == EFI_VOLUME_CORRUPTED || Status == EFI_VOLUME_FULL) {
        EditorStatusBarSetStatus (u"Disk Error");
      } else {
        EditorStatusBarSetStatus (u"Invalid File Name or Current-working-directory");
      }
      return Status;
    }
    Status = ShellLibDeleteFile (&File);
    if (Status != EFI_SUCCESS) {
      EditorStatusBarSetStatus (u"Access Denied");
      // EFI_WARN_DELETE_FAILURE is a warning, which EFI_ERROR does not count as an error, so it is
      // turned into one for callers that test that way.
      return Status == EFI_WARN_DELETE_FAILURE ? EFI_ACCESS_DENIED : Status;
    }
    mBuffer.ReadOnly = FALSE;
    IsNew            = TRUE;
  } else {
    EditorStatusBarSetStatus (u"Read File Failed");
    return EFI_LOAD_ERROR;
  }

  if (mBuffer.FileName == NULL || StrCmp (mBuffer.FileName, Name) != 0) {
    FileBufferRename (Name);
  }
  // From here on the old lines are gone, and a later shortage of memory cannot bring them back.
  FileBufferClear ();
  mBuffer.FileModified = FALSE;
  Status               = EFI_SUCCESS;
  // A new file has nothing to parse and keeps the file type the buffer already had, which is
  // Unicode after FileBufferInit.
  if (!IsNew) {
    BOOLEAN Unicode = Count > 1 && Bytes[0] == 0xFF && Bytes[1] == 0xFE;
    mBuffer.FileType = Unicode ? FileTypeUnicode : FileTypeAscii;
    UINTN   Total    = Unicode ? (Count - 2) / 2 : Count;
    CHAR16 *Text     = (CHAR16 *)AllocateZeroPool ((Total + 1) * sizeof (CHAR16));
    if (Text == NULL) {
      FreePool (Bytes);
      return EFI_OUT_OF_RESOURCES;
    }
    for (UINTN Index = 0; Index < Total; Index++) {
      // Two-byte characters are put together low byte first, starting after the two mark bytes. In
      // other files each byte becomes one character with the same value.
      Text[Index] = Unicode ? (CHAR16)(Bytes[2 + 2 * Index] | (Bytes[3 + 2 * Index] << 8)) : Bytes[Index];
    }
    FreePool (Bytes);
    Bytes = NULL;
    for (UINTN Position = 0; Position < Total;) {
      UINTN         End  = Position;
      EditorLineEnd Type = LineEndNone;
      while (End < Total && Text[End] != L'\r' && Text[End] != L'\n') {
        End++;
      }
      UINTN EndLength = 0;
      if (End < Total) {
        // CR and LF in either order form one line end when they are neighbours, and pairs are
        // taken from the left. "a\r\nb" gives "a" with CR LF and then "b"; "\n\r\n" gives one
        // empty line with LF CR and one with LF.
        BOOLEAN Pair = End + 1 < Total && Text[End + 1] == (Text[End] == L'\r' ? L'\n' : L'\r');
        Type         = Text[End] == L'\r' ? (Pair ? LineEndCrLf : LineEndCr) : (Pair ? LineEndLfCr : LineEndLf);
        EndLength    = Pair ? 2 : 1;
      }
      EditorLine *Line = MakeLine (Text + Position, End - Position, Type);
      if (Line == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      InsertTailList (mBuffer.ListHead, &Line->Link);
      mBuffer.NumLines++;
      Position = End + EndLength;
      // A line end at the very end of the file opens one more, empty line, where the cursor can
      // stand. "a\r\n" is therefore held and reported as two lines.
      if (EndLength != 0 && Position == Total && FileBufferAppendLine () == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
    }
    FreePool (Text);
    mBuffer.Lines = FirstLine ();
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  mBuffer.FilePosition    = { 1, 1 };
  mBuffer.DisplayPosition = { 2, 1 };
  mBuffer.MousePosition   = { 2, 1 };
  mBuffer.LowVisibleRange = { 1, 1 };
  if (!Recover) {
    CHAR16 Message[64];
    UnicodeFormatPrint (Message, sizeof (Message), u"%d Lines Read", (int)mBuffer.NumLines);
    EditorStatusBarSetStatus (Message);
  }
  // An empty or new file still gets one line, because the key and drawing code expects CurrentLine
  // to exist. It is added after the message, which therefore reports 0 lines for such a file.
  if (mBuffer.NumLines == 0 && FileBufferAppendLine () == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  mBuffer.CurrentLine  = FirstLine ();
  mNeedRefresh         = TRUE;
  mOnlyLineNeedRefresh = FALSE;
  mMouseNeedRefresh    = TRUE;
  mBuffer.FileModified = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS
FileBufferWriteFile (const CHAR16 *Name)
{
  // The unmodified and read-only checks apply to the buffer's own name. Under another name the
  // text is written in either case, and the buffer then takes that name.
  if (mBuffer.FileName != NULL && StrCmp (mBuffer.FileName, Name) == 0) {
    if (!mBuffer.FileModified) {
      return EFI_SUCCESS;
    }
    if (mBuffer.ReadOnly) {
      EditorStatusBarSetStatus (u"Read Only File Can Not Be Saved");
      return EFI_SUCCESS;
    }
  }
  UINTN  Count = 0;
  UINT8 *Bytes = BuildContent (&Count);
  if (Bytes == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  const CHAR16 *Message = NULL;
  EFI_STATUS    Status  = EditorSaveFileBytes (Name, Bytes, Count, &Message);
  FreePool (Bytes);
  if (EFI_ERROR (Status)) {
    if (Message != NULL) {
      EditorStatusBarSetStatus (Message);
    }
    return Status;
  }
  mBuffer.FileModified = FALSE;
  CHAR16 Text[64];
  UnicodeFormatPrint (Text, sizeof (Text), u"%d Lines Wrote", (int)mBuffer.NumLines);
  EditorStatusBarSetStatus (Text);
  if (mBuffer.FileName == NULL || StrCmp (mBuffer.FileName, Name) != 0) {
    if (EFI_ERROR (FileBufferRename (Name))) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  // The file just written was given no read-only attribute, so editing is allowed from here on,
  // even if the text came from a read-only file.
  mBuffer.ReadOnly = FALSE;
  return EFI_SUCCESS;
}

// Copies what the redraw code compares, not the text, so this is no undo record. It must run after
// drawing: taken between a scroll and FileBufferRedraw, it would make the view look unmoved and
// the rows would not be redrawn.
VOID
MainEditorSnapshot ()
{
  mBackup.MousePosition = mBuffer.MousePosition;
  if (mBackup.FileName != NULL) {
    FreePool (mBackup.FileName);
    mBackup.FileName = NULL;
  }
  if (mBuffer.FileName != NULL) {
    mBackup.FileName = (CHAR16 *)AllocateCopyPool ((StrLen (mBuffer.FileName) + 1) * sizeof (CHAR16), mBuffer.FileName);
  }
  mBackup.ModeInsert      = mBuffer.ModeInsert;
  mBackup.FileType        = mBuffer.FileType;
  mBackup.FilePosition    = mBuffer.FilePosition;
  mBackup.LowVisibleRange = mBuffer.LowVisibleRange;
  mBackup.FileModified    = mBuffer.FileModified;
  mBackup.ReadOnly        = mBuffer.ReadOnly;
}

// The backup record (for the main editor's redraw).
EditorFileBuffer &
FileBufferBackup ()
{
  return mBackup;
}

// Starts the buffer and its backup; FALSE when memory is short.
BOOLEAN
FileBufferInit ()
{
  ZeroMem (&mBuffer, sizeof (mBuffer));
  ZeroMem (&mBackup, sizeof (mBackup));
  mBuffer.FileType        = FileTypeUnicode;
  mBuffer.ModeInsert      = TRUE;
  mBuffer.FileName        = EditorMakeNewFileName (u"txt");
  mBuffer.ListHead        = (LIST_ENTRY *)AllocateZeroPool (sizeof (LIST_ENTRY));
  mBuffer.DisplayPosition = { 2, 1 };
  mBuffer.LowVisibleRange = { 2, 1 };
  mNeedRefresh            = FALSE;
  mOnlyLineNeedRefresh    = FALSE;
  mMouseNeedRefresh       = FALSE;
  if (mBuffer.ListHead != NULL) {
    InitializeListHead (mBuffer.ListHead);
  }
  // On FALSE one of the two allocations may still be held; FileBufferRelease accepts either
  // pointer as NULL and frees the other.
  return mBuffer.FileName != NULL && mBuffer.ListHead != NULL;
}

VOID
FileBufferRelease ()
{
  // The lines go first, since finding them needs the list head that is freed below. The zeroed
  // records make a second call harmless.
  FileBufferClear ();
  if (mBuffer.FileName != NULL) {
    FreePool (mBuffer.FileName);
  }
  if (mBuffer.ListHead != NULL) {
    FreePool (mBuffer.ListHead);
  }
  if (mBackup.FileName != NULL) {
    FreePool (mBackup.FileName);
  }
  ZeroMem (&mBuffer, sizeof (mBuffer));
  ZeroMem (&mBackup, sizeof (mBackup));
}

// ---- View ----

VOID
FileBufferMoveTo (UINTN Row, UINTN Column)
{
  EditorPosition Size = Screen ();
  UINTN          Low  = mBuffer.LowVisibleRange.Row;
  // Taken before FilePosition.Row changes, because the walk at the end needs the distance from the
  // old line.
  INTN           Gap  = (INTN)Row - (INTN)mBuffer.FilePosition.Row;
  if (Row < Low) {
    if (Row < mBuffer.DisplayPosition.Row - 1) {
      mBuffer.DisplayPosition.Row = Row + 1;
    }
  } else if (Row > Low + Size.Row - 3) {
    // The display row stays; the view follows.
  } else {
    mBuffer.DisplayPosition.Row = (UINTN)((INTN)mBuffer.DisplayPosition.Row + Gap);
  }
  mBuffer.FilePosition.Row    = Row;
  mBuffer.LowVisibleRange.Row = Row - mBuffer.DisplayPosition.Row + 2;

  UINTN LowC = mBuffer.LowVisibleRange.Column;
  if (Column < LowC) {
    if (Column < mBuffer.DisplayPosition.Column) {
      mBuffer.DisplayPosition.Column = Column;
    }
  } else if (Column > LowC + Size.Column - 1) {
    // Past the right edge the cursor goes to the last screen column and the view shifts. With 80
    // columns, moving to column 81 makes column 2 the first visible one.
    mBuffer.DisplayPosition.Column = Size.Column;
  } else {
    mBuffer.DisplayPosition.Column =
      (UINTN)((INTN)mBuffer.DisplayPosition.Column + (INTN)Column - (INTN)mBuffer.FilePosition.Column);
  }
  mBuffer.FilePosition.Column    = Column;
  mBuffer.LowVisibleRange.Column = Column - mBuffer.DisplayPosition.Column + 1;
  // With an unchanged row, Gap is 0 and CurrentLine stays. Cut and paste rely on this: they set
  // CurrentLine themselves and then call with the same row.
  EditorLine *Target             = FileBufferWalk (Gap);
  if (Target != NULL) {
    mBuffer.CurrentLine = Target;
  }
}

VOID
FileBufferSetCursor ()
{
  // Display positions count from 1 and console positions from 0.
  gST->ConOut->SetCursorPosition (gST->ConOut, mBuffer.DisplayPosition.Column - 1, mBuffer.DisplayPosition.Row - 1);
}

namespace {

VOID
DrawLine (const EditorLine *Line, UINTN Row)
{
  UINTN   Columns = Screen ().Column;
  CHAR16 *Text    = (CHAR16 *)AllocateZeroPool ((Columns + 1) * sizeof (CHAR16));
  if (Text == NULL) {
    return;
  }
  UINTN Used  = 0;
  UINTN First = mBuffer.LowVisibleRange.Column - 1;
  for (UINTN Index = 0; Index < Columns; Index++) {
    // Columns past the end of the text become blanks, so the row also covers whatever was drawn
    // there before. Control characters are shown as one blank each, which keeps screen columns in
    // step with character indexes.
    CHAR16 Character = First + Index < Line->Size ? Line->Buffer[First + Index] : L' ';
    if (Character < 32) {
      Character = L' ';
    }
    Text[Used++] = Character;
  }
  // The printer takes colour markers from the format only, so the text needs no escaping.
  ShellLibPrintFormatArgs (0, (INT32)Row - 1, u"%s", PrintArguments ((const CHAR16 *)Text));
  FreePool (Text);
}

VOID
StepRight ()
{
  EditorLine *Line = mBuffer.CurrentLine;
  if (Line->Size == 0 && IsLastLine (Line)) {
    return;
  }
  // The cursor may stand one column past the last character, at Size + 1. A step from there goes
  // to the start of the next line, and on the last line it stays.
  if (mBuffer.FilePosition.Column > Line->Size) {
    if (!IsLastLine (Line)) {
      FileBufferMoveTo (mBuffer.FilePosition.Row + 1, 1);
    }
  } else {
    FileBufferMoveTo (mBuffer.FilePosition.Row, mBuffer.FilePosition.Column + 1);
  }
}

VOID
StepLeft ()
{
  if (mBuffer.FilePosition.Column > 1) {
    FileBufferMoveTo (mBuffer.FilePosition.Row, mBuffer.FilePosition.Column - 1);
  } else if (mBuffer.FilePosition.Row > 1) {
    EditorLine *Previous = PreviousLine (mBuffer.CurrentLine);
    FileBufferMoveTo (mBuffer.FilePosition.Row - 1, Previous->Size + 1);
  }
}

// To line Row, same column or one past that line's end.
VOID
MoveToLineKeepingColumn (UINTN Row)
{
  EditorLine *Target = FileBufferWalk ((INTN)Row - (INTN)mBuffer.FilePosition.Row);
  if (Target == NULL) {
    return;
  }
  // When the target line is shorter, the column is cut back to just past its end: from column 40
  // to a line of 10 characters, the cursor lands on column 11.
  UINTN Column = mBuffer.FilePosition.Column;
  if (Column > Target->Size + 1) {
    Column = Target->Size + 1;
  }
  FileBufferMoveTo (Row, Column);
}

}  // namespace

VOID
FileBufferSetMouseNeedRefresh (BOOLEAN NeedRefresh)
{
  mMouseNeedRefresh = NeedRefresh;
}

namespace {

// Redraws one cell of the text area in Attribute: a blank, then the character the view shows
// there, if any.
VOID
DrawMouseCell (const EditorPosition &Cell, UINTN Attribute)
{
  EditorPosition Size = Screen ();
  // Cells on the bars or off the screen are skipped. This also covers the zeroed backup position
  // that exists before the first snapshot.
  if (Cell.Row < 2 || Cell.Row > Size.Row - 1 || Cell.Column < 1 || Cell.Column > Size.Column) {
    return;
  }
  gST->ConOut->SetAttribute (gST->ConOut, Attribute);
  ShellLibPrintFormat ((INT32)Cell.Column - 1, (INT32)Cell.Row - 1, u" ");
  // Screen row 2 shows line LowVisibleRange.Row, hence the 2. The column takes off 2 as well, once
  // for each of the two 1-based values, to give a 0-based index.
  INTN        LineNumber = (INTN)(mBuffer.LowVisibleRange.Row + Cell.Row - 2);
  EditorLine *Line       = FileBufferWalk (LineNumber - (INTN)mBuffer.FilePosition.Row);
  UINTN       Index      = mBuffer.LowVisibleRange.Column + Cell.Column - 2;
  if (Line != NULL && Index < Line->Size && Line->Buffer[Index] >= 32) {
    ShellLibPrintFormat ((INT32)Cell.Column - 1, (INT32)Cell.Row - 1, u"%c", Line->Buffer[Index]);
  }
}

}  // namespace

VOID
FileBufferDrawMouse ()
{
  if (!MainEditorMouseSupported () || !mMouseNeedRefresh) {
    return;
  }
  mMouseNeedRefresh = FALSE;
  if (SamePosition (mBuffer.MousePosition, mBackup.MousePosition) && MainEditorMouseAction ()) {
    return;
  }
  UINTN Normal  = MainEditorColorAttributes ();
  // The low four bits hold the foreground and the bits above them the background. They are
  // swapped, and 0x7F keeps the background to the three bits a console attribute has: 0x1F becomes
  // 0xF1 and then 0x71.
  UINTN Inverse = (((Normal & 0x0F) << 4) | ((Normal >> 4) & 0x0F)) & 0x7F;
  // The old cell is restored before the new one is marked, so the mark survives when both are the
  // same cell.
  DrawMouseCell (mBackup.MousePosition, Normal);
  DrawMouseCell (mBuffer.MousePosition, Inverse);
  gST->ConOut->SetAttribute (gST->ConOut, Normal);
}

EFI_STATUS
FileBufferRedraw ()
{
  EditorPosition Size = Screen ();
  // Scrolling sets no flag; it shows as a difference between the current view and the one in the
  // last snapshot. With no change at all, drawing the mouse and placing the cursor is enough.
  if (!MainEditorFirst () && !mNeedRefresh && !mOnlyLineNeedRefresh &&
      SamePosition (mBuffer.LowVisibleRange, mBackup.LowVisibleRange)) {
    FileBufferDrawMouse ();
    FileBufferSetCursor ();
    return EFI_SUCCESS;
  }
  gST->ConOut->EnableCursor (gST->ConOut, FALSE);
  // Typing past the right edge asks for one row but also shifts the view. The comparison then
  // fails and the whole area is drawn.
  if (mOnlyLineNeedRefresh && !mNeedRefresh && SamePosition (mBuffer.LowVisibleRange, mBackup.LowVisibleRange)) {
    EditorBlankRow (mBuffer.DisplayPosition.Row, Size.Column, Size.Row);
    DrawLine (mBuffer.CurrentLine, mBuffer.DisplayPosition.Row);
  } else if (mBuffer.NumLines > 0) {
    EditorLine *Line = FileBufferWalk ((INTN)mBuffer.LowVisibleRange.Row - (INTN)mBuffer.FilePosition.Row);
    // The refresh flags stay set on this path, so the next call tries the full drawing again.
    if (Line == NULL) {
      gST->ConOut->EnableCursor (gST->ConOut, TRUE);
      return EFI_LOAD_ERROR;
    }
    UINTN Row = 2;
    for (; Line != NULL && Row <= Size.Row - 1; Row++, Line = NextLine (Line)) {
      DrawLine (Line, Row);
    }
    // Rows below the last line are blanked, or lines drawn there earlier would remain after a
    // deletion.
    for (; Row <= Size.Row - 1; Row++) {
      EditorBlankRow (Row, Size.Column, Size.Row);
    }
  }
  FileBufferDrawMouse ();
  FileBufferSetCursor ();
  mNeedRefresh         = FALSE;
  mOnlyLineNeedRefresh = FALSE;
  gST->ConOut->EnableCursor (gST->ConOut, TRUE);
  return EFI_SUCCESS;
}

VOID
FileBufferTitleRefresh ()
{
  EditorPosition Size = Screen ();
  EditorTitleBarRefresh (mBuffer.FileName, mBuffer.FileType, mBuffer.ReadOnly, mBuffer.FileModified, Size.Column,
                         Size.Row, 0, 0);
}

EFI_STATUS
FileBufferHandleKey (const EFI_INPUT_KEY *Key)
{
  EditorPosition Size = Screen ();
  EditorLine    *Line = mBuffer.CurrentLine;
  // Scan code 0 means the key is a character and 8 is Delete, the two kinds that can change text.
  // Cursor keys still work in a read-only file.
  if ((Key->ScanCode == 0 || Key->ScanCode == 8) && mBuffer.ReadOnly) {
    EditorStatusBarSetStatus (u"Read Only File Can Not Be Modified");
    return EFI_SUCCESS;
  }
  UINTN Row    = mBuffer.FilePosition.Row;
  UINTN Column = mBuffer.FilePosition.Column;
  switch (Key->ScanCode) {
    case 1:
      if (Row > 1) {
        MoveToLineKeepingColumn (Row - 1);
      }
      return EFI_SUCCESS;
    case 2:
      if (Row < mBuffer.NumLines) {
        MoveToLineKeepingColumn (Row + 1);
      }
      return EFI_SUCCESS;
    case 3: StepRight (); return EFI_SUCCESS;
    case 4: StepLeft (); return EFI_SUCCESS;
    case 5: FileBufferMoveTo (Row, 1); return EFI_SUCCESS;
    case 6: FileBufferMoveTo (Row, Line->Size + 1); return EFI_SUCCESS;
    case 7: mBuffer.ModeInsert = !mBuffer.ModeInsert; return EFI_SUCCESS;
    // Delete removes the character under the cursor, or at the end of a line pulls up the next
    // one. The cursor does not move, so a removed character needs one row redrawn, while a joined
    // line shifts all rows below it.
    case 8:
      if (Column <= Line->Size) {
        RemoveChar (Line, Column);
        mBuffer.FileModified = TRUE;
        mOnlyLineNeedRefresh = TRUE;
      } else if (!IsLastLine (Line)) {
        EditorLine *Next = NextLine (Line);
        if (!JoinLines (Line, Next)) {
          return EFI_OUT_OF_RESOURCES;
        }
        UnlinkAndFree (Next);
        mBuffer.FileModified = TRUE;
        FileBufferSetNeedRefresh ();
      }
      return EFI_SUCCESS;
    case 9: {
      UINTN Gap = Size.Row - 2 < Row - 1 ? Size.Row - 2 : Row - 1;
      MoveToLineKeepingColumn (Row - Gap);
      return EFI_SUCCESS;
    }
    case 10: {
      UINTN Gap = Size.Row - 2 < mBuffer.NumLines - Row ? Size.Row - 2 : mBuffer.NumLines - Row;
      MoveToLineKeepingColumn (Row + Gap);
      return EFI_SUCCESS;
    }
    case 0: break;
    default: return EFI_SUCCESS;
  }
  CHAR16 Character = Key->UnicodeChar;
  if (Character == 0 || Character == 9) {
    return EFI_SUCCESS;
  }
  if (Character == 8) {
    if (Column == 1 && Row == 1) {
      return EFI_SUCCESS;
    }
    if (Column == 1) {
      // The step comes before the join because it uses the previous line's old length. Joining
      // "ab" and "cd" thus leaves the cursor on column 3, in front of the "c". It also moves
      // CurrentLine off the line that is freed below.
      StepLeft ();
      EditorLine *Previous = mBuffer.CurrentLine;
      if (!JoinLines (Previous, Line)) {
        return EFI_OUT_OF_RESOURCES;
      }
      UnlinkAndFree (Line);
      FileBufferSetNeedRefresh ();
    } else {
      RemoveChar (Line, Column - 1);
      StepLeft ();
      mOnlyLineNeedRefresh = TRUE;
    }
    mBuffer.FileModified = TRUE;
    return EFI_SUCCESS;
  }
  if (Character == 10 || Character == 13) {
    // The text from the cursor on becomes the new line, copied before the old one is cut. For
    // "hello" at column 3 the new line holds "llo" and the old one keeps "he" along with its line
    // end type.
    EditorLine *New = MakeLine (Line->Buffer + Column - 1, Line->Size - (Column - 1), LineEndNone);
    if (New == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Line->Size              = Column - 1;
    Line->Buffer[Line->Size] = 0;
    // Inserting at the head of Line's own link puts the new line directly after it. This must
    // precede FileBufferMoveTo, which walks one line forward to reach it.
    InsertHeadList (&Line->Link, &New->Link);
    mBuffer.NumLines++;
    FileBufferMoveTo (Row + 1, 1);
    mBuffer.FileModified = TRUE;
    FileBufferSetNeedRefresh ();
    return EFI_SUCCESS;
  }
  if (Character >= 32 && Character <= 127) {
    mOnlyLineNeedRefresh = TRUE;
    // Overwrite mode also inserts when the cursor is past the last character, since there is
    // nothing there to replace.
    if (mBuffer.ModeInsert || Column > Line->Size) {
      // Room is added eight characters at a time, so that not every typed character needs a new
      // allocation.
      if (Line->Size >= Line->TotalSize && !GrowLine (Line, Line->TotalSize + 8)) {
        return EFI_SUCCESS;
      }
      // Opens a gap at the cursor and moves the terminator too: "abc" at column 2 moves three
      // characters ("b", "c" and the 0) from index 1 to index 2.
      CopyMem (Line->Buffer + Column, Line->Buffer + Column - 1, (Line->Size - Column + 2) * sizeof (CHAR16));
      Line->Buffer[Column - 1] = Character;
      Line->Size++;
    } else {
      Line->Buffer[Column - 1] = Character;
    }
    mBuffer.FileModified = TRUE;
    StepRight ();
    return EFI_SUCCESS;
  }
  EditorStatusBarSetStatus (u"Unknown Command");
  return EFI_SUCCESS;
}

// Searches from the cursor to the last line without wrapping round, and a match must lie within
// one line. Offset 0 accepts a match at the cursor, while 1 starts one character further on. On
// success the cursor stands on the first character of the match.
EFI_STATUS
FileBufferFind (const CHAR16 *Text, UINTN Offset)
{
  EditorLine *Line  = mBuffer.CurrentLine;
  UINTN       Start = mBuffer.FilePosition.Column - 1 + Offset;
  // The start is held at the terminator, so a cursor at the end of the line does not make StrStr
  // read beyond the buffer.
  if (Start > Line->Size) {
    Start = Line->Size;
  }
  UINTN Row = mBuffer.FilePosition.Row;
  for (; Line != NULL; Line = NextLine (Line), Row++, Start = 0) {
    CHAR16 *Found = StrStr (Line->Buffer + Start, Text);
    if (Found != NULL) {
      FileBufferMoveTo (Row, (UINTN)(Found - Line->Buffer) + 1);
      FileBufferRedraw ();
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

namespace {

// Replaces SearchLength characters at Index of Line by Replacement.
BOOLEAN
ReplaceAt (EditorLine *Line, UINTN Index, UINTN SearchLength, const CHAR16 *Replacement)
{
  UINTN Length = StrLen (Replacement);
  if (Length > SearchLength && !GrowLine (Line, Line->Size + Length - SearchLength)) {
    return FALSE;
  }
  // The rest of the line moves with its terminator, before the replacement is copied in. In "one
  // two", replacing "one" by "1" moves five characters from index 3 to index 1, giving "1 two" and
  // Size 5. Index + SearchLength must not exceed Size.
  CopyMem (Line->Buffer + Index + Length, Line->Buffer + Index + SearchLength,
           (Line->Size - Index - SearchLength + 1) * sizeof (CHAR16));
  CopyMem (Line->Buffer + Index, Replacement, Length * sizeof (CHAR16));
  Line->Size = Line->Size + Length - SearchLength;
  return TRUE;
}

}  // namespace

// The text under the cursor is not compared with anything, so the caller must have placed the
// cursor on a match of SearchLength characters, as FileBufferFind does.
EFI_STATUS
FileBufferReplace (const CHAR16 *Replacement, UINTN SearchLength)
{
  if (!ReplaceAt (mBuffer.CurrentLine, mBuffer.FilePosition.Column - 1, SearchLength, Replacement)) {
    return EFI_OUT_OF_RESOURCES;
  }
  mBuffer.FileModified = TRUE;
  mOnlyLineNeedRefresh = TRUE;
  FileBufferTitleRefresh ();
  FileBufferSetCursor ();
  FileBufferRedraw ();
  return EFI_SUCCESS;
}

// Works from the cursor to the end of the file, so matches before the cursor stay. If memory runs
// out, replacements already made remain, and the text is still marked modified and redrawn.
EFI_STATUS
FileBufferReplaceAll (const CHAR16 *Search, const CHAR16 *Replacement)
{
  UINTN       SearchLength = StrLen (Search);
  UINTN       Length       = StrLen (Replacement);
  EditorLine *Line         = mBuffer.CurrentLine;
  UINTN       Position     = mBuffer.FilePosition.Column - 1 < Line->Size ? mBuffer.FilePosition.Column - 1 : Line->Size;
  EFI_STATUS  Status       = EFI_SUCCESS;
  while (Line != NULL) {
    CHAR16 *Found = StrStr (Line->Buffer + Position, Search);
    if (Found == NULL) {
      Line     = NextLine (Line);
      Position = 0;
      continue;
    }
    UINTN Index = (UINTN)(Found - Line->Buffer);
    if (!ReplaceAt (Line, Index, SearchLength, Replacement)) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    // The search goes on behind the inserted text, so a replacement that contains the search text
    // is not matched again: "a" by "ab" turns "aa" into "abab" and ends.
    Position = Index + Length;
  }
  mBuffer.FileModified = TRUE;
  FileBufferSetNeedRefresh ();
  FileBufferRedraw ();
  return Status;
}

EFI_STATUS
EditCommandCutLine ()
{
  EditorLine *Line = mBuffer.CurrentLine;
  if (mBuffer.ReadOnly) {
    EditorStatusBarSetStatus (u"Read Only File Can Not Be Modified");
    return EFI_SUCCESS;
  }
  if (Line->Size == 0 && IsLastLine (Line)) {
    EditorStatusBarSetStatus (u"Nothing to Cut");
    return EFI_SUCCESS;
  }
  // Cutting the last line first adds an empty one behind it, so the buffer keeps at least one line
  // and CurrentLine has somewhere to go.
  if (IsLastLine (Line) && FileBufferAppendLine () == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  mBuffer.NumLines--;
  // The next line is looked up while Line is still linked, since its links are what lead there.
  mBuffer.CurrentLine = NextLine (Line);
  RemoveEntryList (&Line->Link);
  mBuffer.Lines = FirstLine ();
  // The next line now carries the cut line's number.
  FileBufferMoveTo (mBuffer.FilePosition.Row, 1);
  mBuffer.FileModified = TRUE;
  FileBufferSetNeedRefresh ();
  // Clip is a reference to the main editor's slot, which takes over the line itself rather than a
  // copy. The line cut earlier is freed first, so one line at a time is kept.
  EditorLine *&Clip = MainEditorCutLine ();
  if (Clip != NULL) {
    FreeLine (Clip);
  }
  Clip = Line;
  return EFI_SUCCESS;
}

EFI_STATUS
EditCommandPasteLine ()
{
  EditorLine *Clip = MainEditorCutLine ();
  if (Clip == NULL) {
    EditorStatusBarSetStatus (u"No Line to Paste");
    return EFI_SUCCESS;
  }
  if (mBuffer.ReadOnly) {
    EditorStatusBarSetStatus (u"Read Only File Can Not Be Modified");
    return EFI_SUCCESS;
  }
  // A copy is pasted and the cut line stays in its slot, so it can be pasted again.
  EditorLine *New = MakeLine (Clip->Buffer, Clip->Size, Clip->Type);
  if (New == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Inserting at the tail of the current line's link puts the new line directly before it. The
  // pasted line takes over the current row number, and the old line moves down by one.
  InsertTailList (&mBuffer.CurrentLine->Link, &New->Link);
  mBuffer.CurrentLine = New;
  mBuffer.NumLines++;
  mBuffer.Lines = FirstLine ();
  FileBufferMoveTo (mBuffer.FilePosition.Row, 1);
  mBuffer.CurrentLine  = New;
  mBuffer.FileModified = TRUE;
  FileBufferSetNeedRefresh ();
  return EFI_SUCCESS;
}
