// The hex editor's buffer: a list of 16-byte lines, read from and saved to a file, a block range
// of a disk or a memory range.
#include "shell/commands/debug/hexedit/HexEditor.h"

#include <Guid/FileInfo.h>
#include <Protocol/BlockIo.h>
#include <Protocol/SimpleFileSystem.h>

#include <shell/cmdlib/ShellMapList.h>
#include <shell/lib/ShellLib.h>
#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

HexBufferImage gHexBufferImage;
// Holds what BufferImageSnapshot last copied: positions, flags and the source's identity, but no
// line contents.
HexBufferImage gHexBufferBackup;
HexFileImage   gHexFileImage, gHexFileBackup;
HexDiskImage   gHexDiskImage, gHexDiskBackup;
HexMemImage    gHexMemImage, gHexMemBackup;
BOOLEAN        gHexNeedRefresh, gHexOnlyLineNeedRefresh, gHexMouseNeedRefresh;

namespace {

// The largest buffer the editor holds.
constexpr UINT64 kMaxBufferBytes = 0x40000000;

// Link must belong to a line. The list head has no HexLine around it, so callers compare against
// ListHead, or test for an empty list, before they call this.
HexLine *
LineOf (LIST_ENTRY *Link)
{
  HexLine *Line = BASE_CR (Link, HexLine, Link);
  ASSERT (Line->Signature == HexLine::SIGNATURE);
  return Line;
}

HexLine *
FirstLine ()
{
  return IsListEmpty (gHexBufferImage.ListHead) ? NULL : LineOf (gHexBufferImage.ListHead->ForwardLink);
}

CHAR16 *
CopyString (const CHAR16 *Text)
{
  return (CHAR16 *)AllocateCopyPool ((StrLen (Text) + 1) * sizeof (CHAR16), Text);
}

// The copy is made before the old string is freed, so Text may be the string already in the slot.
// A NULL Text empties the slot, and so does a failed copy.
VOID
ReplaceString (CHAR16 **Slot, const CHAR16 *Text)
{
  CHAR16 *Copy = Text == NULL ? NULL : CopyString (Text);
  if (*Slot != NULL) {
    FreePool (*Slot);
  }
  *Slot = Copy;
}

// What every successful read ends with; EFI_OUT_OF_RESOURCES when the message or the empty line
// cannot be made.
EFI_STATUS
ReadDone (BOOLEAN Recover)
{
  HexBufferImage &Buffer = gHexBufferImage;
  Buffer.DisplayPosition = { 2, 10 };
  Buffer.MousePosition   = { 2, 10 };
  Buffer.HighBits        = TRUE;
  Buffer.BufferPosition  = { 1, 1 };
  Buffer.LowVisibleRow   = 1;
  // With Recover set, the status bar message and the current selection are left as they are; the
  // cursor and view are reset either way.
  if (!Recover) {
    CHAR16 Text[64];
    // The cast matches %ld, which takes a 64-bit value, whatever the width of UINTN. The longest
    // number has 20 characters, so the text fits well within 64.
    UnicodeFormatPrint (Text, sizeof (Text), u"%ld Lines Read", (UINT64)Buffer.NumLines);
    if (EFI_ERROR (EditorStatusBarSetStatus (Text))) {
      return EFI_OUT_OF_RESOURCES;
    }
    gHexMainEditor.SelectStart = 0;
    gHexMainEditor.SelectEnd   = 0;
  }
  Buffer.CurrentLine = Buffer.Lines != NULL ? Buffer.Lines : BufferImageAppendLine ();
  if (Buffer.CurrentLine == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  gHexNeedRefresh         = TRUE;
  gHexOnlyLineNeedRefresh = FALSE;
  gHexMouseNeedRefresh    = TRUE;
  Buffer.Modified         = FALSE;
  return EFI_SUCCESS;
}

// The block I/O protocol of the mapping Name; EFI_INVALID_PARAMETER when there is no such mapping.
EFI_STATUS
FindBlockIo (const CHAR16 *Name, EFI_BLOCK_IO_PROTOCOL **BlockIo)
{
  const EFI_DEVICE_PATH_PROTOCOL *Path =
    gEfiShellProtocol == NULL ? NULL : gEfiShellProtocol->GetDevicePathFromMap (Name);
  if (Path == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // LocateDevicePath moves the pointer it is given past the part of the path it matched. Walk
  // takes that change, while Copy keeps the start of the allocation for FreePool.
  EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePath (Path);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_DEVICE_PATH_PROTOCOL *Walk   = Copy;
  EFI_HANDLE                Handle = NULL;
  EFI_STATUS                Status = gBS->LocateDevicePath (&gEfiBlockIoProtocolGuid, &Walk, &Handle);
  FreePool (Copy);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Opening with GET_PROTOCOL needs no matching CloseProtocol, so callers just use the interface
  // and drop it.
  return gBS->OpenProtocol (Handle, &gEfiBlockIoProtocolGuid, (VOID **)BlockIo, gImageHandle, NULL,
                            EFI_OPEN_PROTOCOL_GET_PROTOCOL);
}

// Blocks Offset to Offset + Size - 1 lie on the medium and their bytes fit the editor.
BOOLEAN
DiskRangeValid (const EFI_BLOCK_IO_MEDIA *Media, UINT64 Offset, UINT64 Size)
{
  // Size is tested for zero first so that Size - 1 cannot wrap, and the second test keeps the sum
  // from wrapping. With LastBlock 99 and Offset 90, a Size of 10 ends at 99 and passes; 11 ends at
  // 100 and is refused.
  if (Size == 0 || Offset > MAX_UINT64 - (Size - 1) || Offset + Size - 1 > Media->LastBlock) {
    return FALSE;
  }
  // Dividing the limit avoids a product that could overflow. With 512-byte blocks the largest Size
  // is 0x40000000 / 512 = 2097152.
  return Media->BlockSize != 0 && Size <= kMaxBufferBytes / Media->BlockSize;
}

// A flat copy of the buffer in Length bytes (zeroed past its end); NULL when memory is short.
UINT8 *
Flatten (UINTN Length)
{
  // A zero Length still allocates one byte, so NULL from here means only that memory ran out.
  UINT8 *Bytes = (UINT8 *)AllocateZeroPool (Length == 0 ? 1 : Length);
  if (Bytes != NULL) {
    BufferImageToBytes (Bytes, Length);
  }
  return Bytes;
}

}  // namespace

// ---- Lines ----

HexLine *
BufferImageAppendLine ()
{
  HexLine *Line = (HexLine *)AllocateZeroPool (sizeof (HexLine));
  if (Line == NULL) {
    return NULL;
  }
  // The allocation is zeroed, so a new line has Size 0 and adds no bytes until the caller fills
  // it.
  Line->Signature = HexLine::SIGNATURE;
  InsertTailList (gHexBufferImage.ListHead, &Line->Link);
  gHexBufferImage.NumLines++;
  // Lines follows the first line of the list, so only the append that starts an empty list sets
  // it.
  if (gHexBufferImage.Lines == NULL) {
    gHexBufferImage.Lines = Line;
  }
  return Line;
}

// Frees the lines but keeps the list head, so new lines can be appended at once. A line's bytes
// are stored inside it and go with it. CurrentLine is NULL afterwards, and whoever refills the
// list has to set it again.
VOID
BufferImageFreeLines ()
{
  if (gHexBufferImage.ListHead != NULL) {
    while (!IsListEmpty (gHexBufferImage.ListHead)) {
      HexLine *Line = LineOf (gHexBufferImage.ListHead->ForwardLink);
      RemoveEntryList (&Line->Link);
      FreePool (Line);
    }
  }
  gHexBufferImage.Lines       = NULL;
  gHexBufferImage.CurrentLine = NULL;
  gHexBufferImage.NumLines    = 0;
}

// Walks from CurrentLine without changing it: forward for a positive Count, back for a negative
// one, and 0 gives CurrentLine itself. The list is circular, so reaching ListHead means the end
// was passed and the result is NULL.
HexLine *
BufferImageWalk (INTN Count)
{
  HexLine *Line = gHexBufferImage.CurrentLine;
  for (; Line != NULL && Count > 0; Count--) {
    Line = Line->Link.ForwardLink == gHexBufferImage.ListHead ? NULL : LineOf (Line->Link.ForwardLink);
  }
  for (; Line != NULL && Count < 0; Count++) {
    Line = Line->Link.BackLink == gHexBufferImage.ListHead ? NULL : LineOf (Line->Link.BackLink);
  }
  return Line;
}

// Relies on every line but the last being full, so only the last one's Size is read: three lines
// ending in one of 5 bytes give 2 * 16 + 5 = 37. Code that changes lines must keep them packed
// this way. The zero check also keeps NumLines - 1 from wrapping.
UINTN
BufferImageTotalSize ()
{
  if (gHexBufferImage.NumLines == 0 || gHexBufferImage.ListHead == NULL) {
    return 0;
  }
  return (gHexBufferImage.NumLines - 1) * HEX_LINE_BYTES + LineOf (gHexBufferImage.ListHead->BackLink)->Size;
}

// Copies the lines' bytes in order into Buffer; a line that does not fit whole gives the bytes
// that do, so exactly min(Length, total size) bytes are copied.
EFI_STATUS
BufferImageToBytes (UINT8 *Buffer, UINTN Length)
{
  UINTN Used = 0;
  for (LIST_ENTRY *Link = gHexBufferImage.ListHead->ForwardLink;
       Link != gHexBufferImage.ListHead && Used < Length; Link = Link->ForwardLink) {
    HexLine *Line  = LineOf (Link);
    UINTN    Count = Line->Size < Length - Used ? Line->Size : Length - Used;
    CopyMem (Buffer + Used, Line->Buffer, Count);
    Used += Count;
  }
  return EFI_SUCCESS;
}

// Appends to whatever the list holds, so callers empty it with BufferImageFreeLines first. Bytes
// is not touched when Length is 0, which lets a new file pass NULL.
EFI_STATUS
BufferImageFromBytes (const UINT8 *Bytes, UINTN Length)
{
  HexLine *Last = NULL;
  for (UINTN Used = 0; Used < Length; Used += HEX_LINE_BYTES) {
    Last = BufferImageAppendLine ();
    if (Last == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Last->Size = Length - Used < HEX_LINE_BYTES ? Length - Used : HEX_LINE_BYTES;
    CopyMem (Last->Buffer, Bytes + Used, Last->Size);
  }
  // The last line is always left with room for one more byte, so the position just past the data
  // has a line. 20 bytes make lines of 16 and 4; 32 bytes make two full lines and an empty third;
  // 0 bytes make one empty line. The empty line does not change the total size.
  if ((Last == NULL || Last->Size == HEX_LINE_BYTES) && BufferImageAppendLine () == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// Removes bytes by flattening the buffer, closing the gap and rebuilding every line, which keeps
// the lines packed. HexLine pointers held from before the call are invalid afterwards. Copy, when
// given, receives the removed bytes and needs room for Count of them.
EFI_STATUS
BufferImageRemoveBytes (UINTN Position, UINTN Count, UINT8 *Copy)
{
  HexBufferImage &Buffer = gHexBufferImage;
  UINTN           Total  = BufferImageTotalSize ();
  // Total < Count is tested first so that Total - Count cannot wrap. With 20 bytes in the buffer
  // and a Count of 5, the last accepted Position is 15.
  if (Total < Count || Position > Total - Count) {
    return EFI_LOAD_ERROR;
  }
  // Past the check above, a Total of 0 means Position and Count are 0 too, so there is nothing to
  // do.
  if (Total == 0) {
    return EFI_SUCCESS;
  }
  // Turns the 1-based row and column into a 0-based offset: row 2, column 3 is 16 + 2 = 18.
  UINTN Cursor = (Buffer.BufferPosition.Row - 1) * HEX_LINE_BYTES + Buffer.BufferPosition.Column - 1;
  // The anchor is the byte just before the removed range. It survives the removal, so its row
  // exists in both the old list and the rebuilt one; for Position 0 the first row serves, which a
  // rebuilt list always has.
  UINTN Anchor = Position > 0 ? Position - 1 : 0;
  BufferImageMoveTo (Anchor / HEX_LINE_BYTES + 1, Anchor % HEX_LINE_BYTES + 1, TRUE);
  UINT8 *Bytes = Flatten (Total);
  if (Bytes == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The removed bytes are saved now because the next copy writes over them.
  if (Copy != NULL) {
    CopyMem (Copy, Bytes + Position, Count);
  }
  // Source and destination can overlap, which CopyMem allows. With Total 20, Position 4 and Count
  // 3, the 13 bytes from offset 7 move down to offset 4.
  CopyMem (Bytes + Position, Bytes + Position + Count, Total - Position - Count);
  BufferImageFreeLines ();
  EFI_STATUS Status = BufferImageFromBytes (Bytes, Total - Count);
  FreePool (Bytes);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The cursor's line number is the anchor's; find that line in the new list.
  Buffer.CurrentLine = FirstLine ();
  Buffer.CurrentLine = BufferImageWalk ((INTN)(Anchor / HEX_LINE_BYTES));
  // A cursor inside the removed range goes to its start, and one behind it moves back by Count.
  // Removing 5 bytes at 10 takes a cursor at 12 to 10 and one at 20 to 15, and leaves one at 7
  // alone.
  if (Cursor >= Position && Cursor < Position + Count) {
    Cursor = Position;
  } else if (Cursor >= Position + Count) {
    Cursor -= Count;
  }
  BufferImageMoveTo (Cursor / HEX_LINE_BYTES + 1, Cursor % HEX_LINE_BYTES + 1, TRUE);
  return EFI_SUCCESS;
}

// ---- Sources ----

EFI_STATUS
FileImageRename (const CHAR16 *Name)
{
  // This compares pointers, not text: a caller that passes the stored name itself, as a re-read
  // can, needs no new copy.
  if (Name == gHexFileImage.FileName) {
    return EFI_SUCCESS;
  }
  // Copying before the old name is freed keeps that name in place when memory is short.
  CHAR16 *Copy = CopyString (Name);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (gHexFileImage.FileName != NULL) {
    FreePool (gHexFileImage.FileName);
  }
  gHexFileImage.FileName = Copy;
  return EFI_SUCCESS;
}

// The whole file is read into Bytes before the list is touched, so a failed open or read leaves
// the old lines and name in place. A file that does not exist gives an empty buffer under the new
// name.
EFI_STATUS
FileImageRead (const CHAR16 *Name, BOOLEAN Recover)
{
  SHELL_FILE_HANDLE File    = NULL;
  UINT8            *Bytes   = NULL;
  UINTN             Count   = 0;
  BOOLEAN           ReadOnly = FALSE;
  EFI_STATUS        Status  = ShellLibOpenFileByName (Name, &File, EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR (Status)) {
    EFI_FILE_INFO *Info = ShellLibGetFileInfo (File);
    if (Info == NULL) {
      Status = EFI_LOAD_ERROR;
    } else if ((Info->Attribute & EFI_FILE_DIRECTORY) != 0) {
      Status = EFI_INVALID_PARAMETER;
    } else if (Info->FileSize > kMaxBufferBytes) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      ReadOnly = (Info->Attribute & EFI_FILE_READ_ONLY) != 0;
      Count    = (UINTN)Info->FileSize;
      Bytes    = (UINT8 *)AllocateZeroPool (Count == 0 ? 1 : Count);
      if (Bytes == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
      } else {
        UINTN Read = Count;
        Status     = Count == 0 ? EFI_SUCCESS : ShellLibReadFile (File, &Read, Bytes);
        // A read that succeeds but returns fewer bytes than the file's size is an error too;
        // otherwise the rest of Bytes would show up as zeros.
        if (EFI_ERROR (Status) || Read != Count) {
          Status = EFI_LOAD_ERROR;
        }
      }
    }
    if (Info != NULL) {
      FreePool (Info);
    }
    ShellLibCloseFile (&File);
  } else if (Status == EFI_NOT_FOUND) {
    // A new file: it must be possible to create it, but nothing stays on disk until a save.
    Status = ShellLibOpenFileByName (Name, &File, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
    if (!EFI_ERROR (Status)) {
      Status = ShellLibDeleteFile (&File);
      // This status is a warning, which EFI_ERROR does not catch, so it is turned into an error
      // here. Without that, the file created for the test could stay behind while the read counted
      // as successful.
      if (Status == EFI_WARN_DELETE_FAILURE) {
        Status = EFI_ACCESS_DENIED;
      }
    }
  } else {
    Status = EFI_LOAD_ERROR;
  }
  if (EFI_ERROR (Status)) {
    if (Bytes != NULL) {
      FreePool (Bytes);
    }
    CHAR16 Text[300];
    // The size passed is in bytes and bounds the output, so a long name is cut off rather than
    // written past Text.
    UnicodeFormatPrint (Text, sizeof (Text), u"Read error on file %s: %r", Name, Status);
    EditorStatusBarSetStatus (Text);
    return Status;
  }
  gHexFileImage.ReadOnly = ReadOnly;
  gHexFileImage.Size     = Count;
  // The rename can fail, so it comes before the old lines are freed.
  Status                 = FileImageRename (Name);
  if (!EFI_ERROR (Status)) {
    BufferImageFreeLines ();
    Status = BufferImageFromBytes (Bytes, Count);
  }
  if (Bytes != NULL) {
    FreePool (Bytes);
  }
  if (EFI_ERROR (Status)) {
    EditorStatusBarSetStatus (u"Error parsing file.");
    return Status;
  }
  gHexBufferImage.BufferType = BufferTypeFile;
  return ReadDone (Recover);
}

namespace {

// A buffer of Length bytes at the block device's I/O alignment: a device that asks for one may
// refuse (or fail) a transfer into any other buffer. *Pool is what FreePool takes; NULL when
// memory is short.
UINT8 *
AlignedBlockBuffer (const EFI_BLOCK_IO_MEDIA *Media, UINTN Length, VOID **Pool)
{
  // An IoAlign of 0 or 1 means the device has no alignment requirement.
  UINTN Align = Media->IoAlign > 1 ? Media->IoAlign : 1;
  // Keeps Length + Align from wrapping to a small allocation.
  if (Length > MAX_UINTN - Align) {
    return NULL;
  }
  UINT8 *Base = (UINT8 *)AllocateZeroPool (Length + Align);
  if (Base == NULL) {
    return NULL;
  }
  *Pool = Base;
  // Skips to the next multiple of Align. For Base 0x1008 and Align 0x200 the remainder is 8, so
  // 0x1F8 is added and the result is 0x1200. The outer modulo makes the step 0 when Base is
  // already aligned. The step is below Align, so Length bytes still fit behind it.
  return Base + (Align - (UINTN)Base % Align) % Align;
}

}  // namespace

// The blocks are read into a temporary buffer first, so a missing device, a bad range or a failed
// transfer leaves the old lines in place. Offset and Size count blocks, not bytes.
EFI_STATUS
DiskImageRead (const CHAR16 *DeviceName, UINT64 Offset, UINT64 Size, BOOLEAN Recover)
{
  gHexBufferImage.BufferType       = BufferTypeDisk;
  EFI_BLOCK_IO_PROTOCOL *BlockIo   = NULL;
  EFI_STATUS             Status    = FindBlockIo (DeviceName, &BlockIo);
  if (Status == EFI_INVALID_PARAMETER) {
    EditorStatusBarSetStatus (u"Cannot Find Device");
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR (Status)) {
    EditorStatusBarSetStatus (u"Read Disk Failed");
    return Status;
  }
  const EFI_BLOCK_IO_MEDIA *Media = BlockIo->Media;
  if (!DiskRangeValid (Media, Offset, Size)) {
    EditorStatusBarSetStatus (u"Invalid Offset + Size");
    return EFI_LOAD_ERROR;
  }
  // DiskRangeValid has limited this product to kMaxBufferBytes, so it cannot overflow UINTN.
  UINTN  Length = (UINTN)Size * Media->BlockSize;
  VOID  *Pool   = NULL;
  UINT8 *Bytes  = AlignedBlockBuffer (Media, Length, &Pool);
  if (Bytes == NULL) {
    EditorStatusBarSetStatus (u"Read Disk Failed");
    return EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR (BlockIo->ReadBlocks (BlockIo, Media->MediaId, Offset, Length, Bytes))) {
    FreePool (Pool);
    EditorStatusBarSetStatus (u"Read Disk Failed");
    return EFI_LOAD_ERROR;
  }
  BufferImageFreeLines ();
  Status = BufferImageFromBytes (Bytes, Length);
  // Pool is the address that was allocated; Bytes may lie some bytes into it and must not be
  // passed to FreePool.
  FreePool (Pool);
  if (EFI_ERROR (Status)) {
    EditorStatusBarSetStatus (u"Read Disk Failed");
    return Status;
  }
  // Compares pointers: when the stored name is passed back in, it is kept, with no copy made and
  // nothing freed.
  if (DeviceName != gHexDiskImage.Name) {
    CHAR16 *Copy = CopyString (DeviceName);
    if (Copy == NULL) {
      EditorStatusBarSetStatus (u"Read Disk Failed");
      return EFI_OUT_OF_RESOURCES;
    }
    if (gHexDiskImage.Name != NULL) {
      FreePool (gHexDiskImage.Name);
    }
    gHexDiskImage.Name = Copy;
  }
  gHexDiskImage.Size      = Size;
  gHexDiskImage.Offset    = Offset;
  gHexDiskImage.BlockSize = Media->BlockSize;
  Status                  = ReadDone (Recover);
  if (EFI_ERROR (Status)) {
    EditorStatusBarSetStatus (u"Read Disk Failed");
  }
  return Status;
}

// Tells whether the memory map covers every byte from Offset to Offset + Size - 1. An empty range
// is valid; one that wraps past the top of the address space is not. Failing to get the map counts
// as not valid.
BOOLEAN
MemImageRangeValid (UINT64 Offset, UINT64 Size)
{
  if (Size == 0) {
    return TRUE;
  }
  if (Offset > MAX_UINT64 - (Size - 1)) {
    return FALSE;
  }
  UINTN                  MapSize = 0, Key = 0, DescriptorSize = 0;
  UINT32                 Version = 0;
  EFI_MEMORY_DESCRIPTOR *Map     = NULL;
  // Called with no buffer, this returns EFI_BUFFER_TOO_SMALL and sets MapSize to the size needed,
  // which starts the loop.
  EFI_STATUS             Status  = gBS->GetMemoryMap (&MapSize, NULL, &Key, &DescriptorSize, &Version);
  while (Status == EFI_BUFFER_TOO_SMALL) {
    if (Map != NULL) {
      FreePool (Map);
    }
    // Allocating the map's own buffer can add descriptors to the map, so some room is added. If
    // the map still does not fit, the loop frees the buffer and tries again with the new size.
    MapSize += 4 * sizeof (EFI_MEMORY_DESCRIPTOR);
    Map = (EFI_MEMORY_DESCRIPTOR *)AllocatePool (MapSize);
    if (Map == NULL) {
      return FALSE;
    }
    Status = gBS->GetMemoryMap (&MapSize, Map, &Key, &DescriptorSize, &Version);
  }
  // The scan below steps by DescriptorSize, so a size of 0 would never end and one below the
  // structure's would read past an entry.
  if (EFI_ERROR (Status) || DescriptorSize < sizeof (EFI_MEMORY_DESCRIPTOR)) {
    if (Map != NULL) {
      FreePool (Map);
    }
    return FALSE;
  }
  // The range is covered when each of its bytes lies in some descriptor.
  UINT64  Next    = Offset;
  UINT64  Last    = Offset + Size - 1;
  BOOLEAN Covered = FALSE;
  // Descriptors need not be in address order, so passes repeat while Next still advances. For
  // 0x1800 to 0x27FF with entries 0x2000-0x2FFF and then 0x1000-0x1FFF, the first pass moves Next
  // to 0x2000 with the second entry, and the next pass finishes with the first entry.
  for (BOOLEAN Progress = TRUE; Progress && !Covered;) {
    Progress = FALSE;
    for (UINTN Place = 0; Place + DescriptorSize <= MapSize; Place += DescriptorSize) {
      const EFI_MEMORY_DESCRIPTOR *Entry = (const EFI_MEMORY_DESCRIPTOR *)((UINT8 *)Map + Place);
      UINT64 Start = Entry->PhysicalStart;
      // Skips entries that are empty or whose byte length or end address would overflow 64 bits,
      // so End below is exact.
      if (Entry->NumberOfPages == 0 || Entry->NumberOfPages > (MAX_UINT64 >> 12) ||
          Start > MAX_UINT64 - ((Entry->NumberOfPages << 12) - 1)) {
        continue;
      }
      UINT64 End = Start + (Entry->NumberOfPages << 12) - 1;
      if (Next >= Start && Next <= End) {
        if (End >= Last) {
          Covered = TRUE;
          break;
        }
        // End is below Last here, so adding 1 cannot wrap.
        Next     = End + 1;
        Progress = TRUE;
      }
    }
  }
  FreePool (Map);
  return Covered;
}

EFI_STATUS
MemImageRead (UINT64 Offset, UINTN Size, BOOLEAN Recover)
{
  gHexBufferImage.BufferType = BufferTypeMemory;
  if (gHexMemImage.IoFncs == NULL) {
    EditorStatusBarSetStatus (u"Memory Editing Needs The CPU I/O 2 Protocol");
    return EFI_UNSUPPORTED;
  }
  // A range outside the memory map is refused as such, however large.
  if (!MemImageRangeValid (Offset, Size)) {
    EditorStatusBarSetStatus (u"Memory Specified Not Accessible");
    return EFI_LOAD_ERROR;
  }
  if (Size > kMaxBufferBytes) {
    EditorStatusBarSetStatus (u"Read Memory Failed");
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Bytes = (UINT8 *)AllocateZeroPool (Size == 0 ? 1 : Size);
  if (Bytes == NULL) {
    EditorStatusBarSetStatus (u"Read Memory Failed");
    return EFI_OUT_OF_RESOURCES;
  }
  // An empty range skips the read and ends up as a buffer with one empty line. The access width is
  // one byte, so the count passed is simply Size.
  if (Size != 0 &&
      EFI_ERROR (gHexMemImage.IoFncs->Mem.Read (gHexMemImage.IoFncs, EfiCpuIoWidthUint8, Offset, Size, Bytes))) {
    FreePool (Bytes);
    EditorStatusBarSetStatus (u"Memory Specified Not Accessible");
    return EFI_LOAD_ERROR;
  }
  BufferImageFreeLines ();
  EFI_STATUS Status = BufferImageFromBytes (Bytes, Size);
  FreePool (Bytes);
  if (EFI_ERROR (Status)) {
    EditorStatusBarSetStatus (u"Read Memory Failed");
    return Status;
  }
  // The range is recorded only once the lines hold its contents, so a failed read leaves the
  // previous one in place.
  gHexMemImage.Offset = Offset;
  gHexMemImage.Size   = Size;
  Status              = ReadDone (Recover);
  if (EFI_ERROR (Status)) {
    EditorStatusBarSetStatus (u"Read Memory Failed");
  }
  return Status;
}

// Only the arguments of the chosen source are used. BufferType is stored before the read runs, so
// it is already set when the read fails.
EFI_STATUS
BufferImageRead (const CHAR16 *FileName, const CHAR16 *DiskName, UINT64 DiskOffset, UINT64 DiskSize,
                 UINT64 MemOffset, UINTN MemSize, EditorFileType BufferType, BOOLEAN Recover)
{
  gHexBufferImage.BufferType = BufferType;
  switch (BufferType) {
    case BufferTypeFile: return FileImageRead (FileName, Recover);
    case BufferTypeDisk: return DiskImageRead (DiskName, DiskOffset, DiskSize, Recover);
    case BufferTypeMemory: return MemImageRead (MemOffset, MemSize, Recover);
    default: return EFI_NOT_FOUND;
  }
}

namespace {

EFI_STATUS
SaveFile (const CHAR16 *FileName)
{
  HexBufferImage &Buffer = gHexBufferImage;
  // The shortcuts below apply only when the target is the loaded file, names compared without
  // case, and it still exists. If it has been deleted, the save goes on and writes it again even
  // with no changes.
  if (gHexFileImage.FileName != NULL && ShellCmdNamesEqualNoCase (gHexFileImage.FileName, FileName) &&
      ShellLibIsFile (FileName) == EFI_SUCCESS) {
    if (!Buffer.Modified) {
      return EFI_SUCCESS;
    }
    if (gHexFileImage.ReadOnly) {
      EditorStatusBarSetStatus (u"Read Only File Can Not Be Saved");
      return EFI_SUCCESS;
    }
  }
  if (ShellLibIsDirectory (FileName) == EFI_SUCCESS) {
    EditorStatusBarSetStatus (u"Directory Can Not Be Saved");
    return EFI_LOAD_ERROR;
  }
  // The whole content is ready before the file is touched.
  UINTN  Total = BufferImageTotalSize ();
  UINT8 *Bytes = Flatten (Total);
  if (Bytes == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  const CHAR16 *Message = NULL;
  EFI_STATUS    Status  = EditorSaveFileBytes (FileName, Bytes, Total, &Message);
  FreePool (Bytes);
  if (EFI_ERROR (Status)) {
    // Message is still NULL when the save gave no text of its own, and then the status bar is left
    // alone.
    if (Message != NULL) {
      EditorStatusBarSetStatus (Message);
    }
    return EFI_LOAD_ERROR;
  }
  // Cleared before the rename below, because the bytes are on disk even if storing the new name
  // fails.
  Buffer.Modified = FALSE;
  CHAR16 Text[64];
  UnicodeFormatPrint (Text, sizeof (Text), u"%ld Lines Wrote", (UINT64)Buffer.NumLines);
  EditorStatusBarSetStatus (Text);
  if (gHexFileImage.FileName != NULL && !ShellCmdNamesEqualNoCase (gHexFileImage.FileName, FileName) &&
      EFI_ERROR (FileImageRename (FileName))) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The flag described the file that was read. This point is reached only after a successful
  // write, so it no longer applies to the current one.
  gHexFileImage.ReadOnly = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS
SaveDisk (const CHAR16 *DiskName, UINT64 DiskOffset, UINT64 DiskSize)
{
  if (!gHexBufferImage.Modified) {
    return EFI_SUCCESS;
  }
  EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
  EFI_STATUS             Status  = FindBlockIo (DiskName, &BlockIo);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The range is checked again against the medium as it is now, not as it was when the blocks were
  // read.
  if (!DiskRangeValid (BlockIo->Media, DiskOffset, DiskSize)) {
    return EFI_LOAD_ERROR;
  }
  UINTN  Length = (UINTN)DiskSize * BlockIo->Media->BlockSize;
  // Length comes from the block range, not from the buffer: a shorter buffer is filled up with
  // zeros to the end of the last block, and bytes past the range are not written.
  UINT8 *Bytes  = Flatten (Length);
  if (Bytes == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  VOID  *Pool    = NULL;
  // Flatten does not align its result, so the data goes through a second buffer that meets the
  // device's requirement.
  UINT8 *Aligned = AlignedBlockBuffer (BlockIo->Media, Length, &Pool);
  if (Aligned == NULL) {
    FreePool (Bytes);
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem (Aligned, Bytes, Length);
  FreePool (Bytes);
  Status = BlockIo->WriteBlocks (BlockIo, BlockIo->Media->MediaId, DiskOffset, Length, Aligned);
  FreePool (Pool);
  if (EFI_ERROR (Status)) {
    return EFI_LOAD_ERROR;
  }
  // Reached only after a successful write; every failure above leaves the changes marked as
  // unsaved.
  gHexBufferImage.Modified = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS
SaveMemory (UINT64 MemOffset, UINTN MemSize)
{
  if (!gHexBufferImage.Modified) {
    return EFI_SUCCESS;
  }
  if (gHexMemImage.IoFncs == NULL || !MemImageRangeValid (MemOffset, MemSize)) {
    return EFI_LOAD_ERROR;
  }
  // As with a disk, the range sets the length: a shorter buffer is filled up with zeros and a
  // longer one is cut off.
  UINT8 *Bytes = Flatten (MemSize);
  if (Bytes == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = MemSize == 0 ? EFI_SUCCESS
                                   : gHexMemImage.IoFncs->Mem.Write (gHexMemImage.IoFncs, EfiCpuIoWidthUint8,
                                                                     MemOffset, MemSize, Bytes);
  FreePool (Bytes);
  if (EFI_ERROR (Status)) {
    return EFI_LOAD_ERROR;
  }
  gHexBufferImage.Modified = FALSE;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS
BufferImageSave (const CHAR16 *FileName, const CHAR16 *DiskName, UINT64 DiskOffset, UINT64 DiskSize,
                 UINT64 MemOffset, UINTN MemSize, EditorFileType BufferType)
{
  (VOID)BufferType;
  // The source is taken from the buffer's own type, not from the parameter, so a buffer goes back
  // to the kind of place it was read from.
  switch (gHexBufferImage.BufferType) {
    case BufferTypeMemory: return SaveMemory (MemOffset, MemSize);
    case BufferTypeDisk: return SaveDisk (DiskName, DiskOffset, DiskSize);
    case BufferTypeFile: return FileName == NULL ? EFI_INVALID_PARAMETER : SaveFile (FileName);
    default: return EFI_NOT_FOUND;
  }
}

// Copies single values and leaves out the list and image pointers. Only the current source's
// details are refreshed; the other backups keep what an earlier snapshot gave them.
VOID
BufferImageSnapshot ()
{
  HexBufferImage &Buffer       = gHexBufferImage;
  HexBufferImage &Backup       = gHexBufferBackup;
  Backup.MousePosition         = Buffer.MousePosition;
  Backup.BufferPosition        = Buffer.BufferPosition;
  Backup.Modified              = Buffer.Modified;
  Backup.LowVisibleRow         = Buffer.LowVisibleRow;
  Backup.HighBits              = Buffer.HighBits;
  Backup.BufferType            = Buffer.BufferType;
  switch (Buffer.BufferType) {
    case BufferTypeMemory:
      gHexMemBackup.Offset = gHexMemImage.Offset;
      gHexMemBackup.Size   = gHexMemImage.Size;
      break;
    case BufferTypeFile:
      // The backup owns its own copy of the name, because FileImageRename frees the live one.
      ReplaceString (&gHexFileBackup.FileName, gHexFileImage.FileName);
      break;
    case BufferTypeDisk:
      ReplaceString (&gHexDiskBackup.Name, gHexDiskImage.Name);
      gHexDiskBackup.Offset = gHexDiskImage.Offset;
      gHexDiskBackup.Size   = gHexDiskImage.Size;
      break;
    default: break;
  }
}

BOOLEAN
BufferImageInit ()
{
  // Zeroing drops pointers without freeing them, so BufferImageCleanup must run before this is
  // called a second time.
  ZeroMem (&gHexBufferImage, sizeof (gHexBufferImage));
  ZeroMem (&gHexBufferBackup, sizeof (gHexBufferBackup));
  ZeroMem (&gHexFileImage, sizeof (gHexFileImage));
  ZeroMem (&gHexFileBackup, sizeof (gHexFileBackup));
  ZeroMem (&gHexDiskImage, sizeof (gHexDiskImage));
  ZeroMem (&gHexDiskBackup, sizeof (gHexDiskBackup));
  ZeroMem (&gHexMemImage, sizeof (gHexMemImage));
  ZeroMem (&gHexMemBackup, sizeof (gHexMemBackup));
  gHexBufferImage.FileImage       = &gHexFileImage;
  gHexBufferImage.DiskImage       = &gHexDiskImage;
  gHexBufferImage.MemImage        = &gHexMemImage;
  gHexBufferImage.DisplayPosition = { 2, 10 };
  gHexBufferImage.MousePosition   = { 2, 10 };
  gHexBufferImage.HighBits        = TRUE;
  gHexBufferImage.LowVisibleRow   = 1;
  gHexBufferImage.BufferPosition  = { 1, 1 };
  // Copied before the list head is allocated, so the backup's ListHead stays NULL and the head has
  // a single owner.
  gHexBufferBackup                = gHexBufferImage;
  gHexNeedRefresh                 = FALSE;
  gHexOnlyLineNeedRefresh         = FALSE;
  gHexMouseNeedRefresh            = FALSE;
  // Without CPU I/O 2 files and disks are still edited; only memory editing is refused.
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiCpuIo2ProtocolGuid, NULL, (VOID **)&gHexMemImage.IoFncs))) {
    // MemImageRead and SaveMemory test this pointer for NULL, so it must not keep a stray value
    // after a failed lookup.
    gHexMemImage.IoFncs = NULL;
  }
  gHexBufferImage.ListHead = (LIST_ENTRY *)AllocateZeroPool (sizeof (LIST_ENTRY));
  if (gHexBufferImage.ListHead == NULL) {
    return FALSE;
  }
  InitializeListHead (gHexBufferImage.ListHead);
  return TRUE;
}

// The lines go first, since they are reached through the head that is freed next. Each pointer is
// set to NULL once freed, so a second call finds nothing to free, and a call after a failed
// BufferImageInit works as well.
BOOLEAN
BufferImageCleanup ()
{
  BufferImageFreeLines ();
  if (gHexBufferImage.ListHead != NULL) {
    FreePool (gHexBufferImage.ListHead);
    gHexBufferImage.ListHead = NULL;
  }
  ReplaceString (&gHexFileImage.FileName, NULL);
  ReplaceString (&gHexFileBackup.FileName, NULL);
  ReplaceString (&gHexDiskImage.Name, NULL);
  ReplaceString (&gHexDiskBackup.Name, NULL);
  return TRUE;
}
