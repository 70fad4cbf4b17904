// GetInfo and SetInfo: the file record (size, times, attributes, and renames within the volume),
// the file-system record and the volume label.
#include "platform/fat/Fat.h"

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

// A string of at most MaxCharacters ending in a NUL inside the buffer.
BOOLEAN
BoundedString (const CHAR16 *String, UINTN MaxCharacters)
{
  // Reading stops at MaxCharacters, so an unterminated string never leads past the caller's
  // buffer. With a bound of 0 nothing is read and the answer is FALSE.
  for (UINTN At = 0; At < MaxCharacters; At++) {
    if (String[At] == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// An all-zero time in a SetInfo record means "leave this time as it is". SetFileInfo asks here
// first, so that such a time never reaches the conversion.
BOOLEAN
IsZeroTime (const EFI_TIME *Time)
{
  return IsZeroBuffer (Time, sizeof (*Time));
}

// Dir lies inside (or is) Moved.
BOOLEAN
IsWithin (FAT_OFILE *Dir, FAT_OFILE *Moved)
{
  // Climbs the Parent links up to the root, whose Parent is null. The first step compares Dir
  // itself, so a directory counts as lying within itself.
  for (FAT_OFILE *At = Dir; At != nullptr; At = At->Parent) {
    if (At == Moved) {
      return TRUE;
    }
  }
  return FALSE;
}

// Moves or renames OFile to NewName (a path: absolute, or relative to its directory).
EFI_STATUS
Rename (FAT_OFILE *OFile, const CHAR16 *NewName)
{
  CHAR16     Last[FAT_NAME_MAX + 1];
  FAT_OFILE *Target = nullptr;
  // On success Target is the directory that is to hold the name, with a reference that each later
  // exit must release; Last receives the final path component.
  EFI_STATUS Status = FatWalkPath (OFile->Parent, NewName, &Target, Last);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINTN Length = StrLen (Last);
  // Trailing dots and spaces go before the name is checked or searched for, so both see the form
  // that gets stored: "a. ." becomes "a".
  while (Length > 0 && (Last[Length - 1] == u'.' || Last[Length - 1] == u' ')) {
    Last[--Length] = 0;
  }
  FAT_FOUND *Found = (FAT_FOUND *)AllocatePool (sizeof (FAT_FOUND));
  if (Found == nullptr) {
    FatOFileRelease (Target);
    return EFI_OUT_OF_RESOURCES;
  }
  if (!FatNameValid (Last)) {
    Status = EFI_INVALID_PARAMETER;
  } else if (OFile->Directory && IsWithin (Target, OFile)) {
    Status = EFI_ACCESS_DENIED;   // a directory cannot move into itself
  } else {
    // Any result but EFI_SUCCESS and EFI_NOT_FOUND is a real error and falls through to the
    // cleanup at the end with no entry touched.
    Status = FatDirFind (Target, Last, Found);
    if (Status == EFI_SUCCESS) {
      // The same file under another case of its name is a rename; any other file is in the way.
      Status = Target == OFile->Parent && Found->Index == OFile->EntryIndex ? EFI_NOT_FOUND : EFI_ACCESS_DENIED;
    }
    if (Status == EFI_NOT_FOUND) {
      FAT_OFILE *OldParent = OFile->Parent;
      UINT32     OldStart = OFile->LfnStart, OldIndex = OFile->EntryIndex;
      // The old entries go first, so that a rename within one directory can reuse their room.
      Status = FatDirRemove (OldParent, OldStart, OldIndex);
      if (!EFI_ERROR (Status)) {
        // OFile->Entry serves as the model for the new entry; its final form and position come
        // back in Found.
        Status = FatDirAdd (Target, Last, &OFile->Entry, Found);
        if (EFI_ERROR (Status)) {
          // Put the old name back where it was.
          for (UINT32 At = OldStart; At <= OldIndex; At++) {
            FAT_DIRENT Entry;
            if (!EFI_ERROR (FatDirRead (OldParent, At, &Entry))) {
              Entry.Name[0] = At == OldIndex ? OFile->Entry.Name[0] : Entry.Name[0];
              if (At != OldIndex) {
                // A long-name entry's first byte is its ordinal: rebuilt from its position.
                UINT32 Ordinal = OldIndex - At;
                // With OldStart 5 and OldIndex 8, entries 5, 6 and 7 get 0x43, 0x02 and 0x01:
                // ordinals fall towards the short entry, and 0x40 marks the one stored first.
                Entry.Name[0]  = (UINT8)(Ordinal | (At == OldStart ? 0x40 : 0));
              }
              FatDirWrite (OldParent, At, &Entry);
            }
          }
        }
      }
      if (!EFI_ERROR (Status)) {
        // The open file takes its new name and position only now, so after a failed rename it
        // still describes the old ones.
        OFile->Entry      = Found->Entry;
        OFile->EntryIndex = Found->Index;
        OFile->LfnStart   = Found->LfnStart;
        CopyMem (OFile->Name, Found->Name, sizeof (OFile->Name));
        if (Target != OldParent) {
          // The child holds its own reference on its parent. The one from FatWalkPath is dropped
          // at the end of the function, so it cannot serve for this.
          Target->References++;
          OFile->Parent = Target;
          FatOFileRelease (OldParent);
          if (OFile->Directory && OFile->FirstCluster != 0) {
            // ".." follows the move.
            FAT_DIRENT DotDot;
            // Entry 1 of a subdirectory should be ".."; the name is compared first so that no
            // other entry gets overwritten.
            if (!EFI_ERROR (FatDirRead (OFile, 1, &DotDot)) && CompareMem (DotDot.Name, "..         ", 11) == 0) {
              // FAT records cluster 0 for a parent that is the root, even on FAT32, where the root
              // has a real cluster number.
              FatSetFirstCluster (&DotDot, Target->Parent == nullptr ? 0 : Target->FirstCluster);
              Status = FatDirWrite (OFile, 1, &DotDot);
            }
          }
        }
      }
    }
  }
  FreePool (Found);
  FatOFileRelease (Target);
  return Status;
}

// Checks the whole request and works out the new values in locals, then applies them in a fixed
// order: size, directory entry, name.
EFI_STATUS
SetFileInfo (FAT_IFILE *IFile, UINTN BufferSize, const EFI_FILE_INFO *Info)
{
  FAT_OFILE *OFile = IFile->OFile;
  // The order of the tests matters: the fixed part must fit before Info->Size may be read, and
  // Info->Size must lie within the buffer before it can bound the search for the name's NUL.
  if (BufferSize < SIZE_OF_EFI_FILE_INFO + sizeof (CHAR16) || Info->Size > BufferSize ||
      Info->Size < SIZE_OF_EFI_FILE_INFO + sizeof (CHAR16) ||
      !BoundedString (Info->FileName, (UINTN)(Info->Size - SIZE_OF_EFI_FILE_INFO) / sizeof (CHAR16))) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if ((Info->Attribute & ~EFI_FILE_VALID_ATTR) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN IsDir = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  if (IsDir != OFile->Directory) {
    return EFI_ACCESS_DENIED;
  }
  if (OFile->Parent == nullptr) {
    // The root has no entry: nothing of it can change.
    return Info->FileName[0] == 0 || StrCmp (Info->FileName, u"\\") == 0 ? EFI_SUCCESS : EFI_ACCESS_DENIED;
  }
  // These start from the current values, so a time given as zero keeps what the entry already has.
  UINT16 CreateDate = OFile->Entry.CreateDate, CreateTime = OFile->Entry.CreateTime;
  UINT16 WriteDate = OFile->Entry.WriteDate, WriteTime = OFile->Entry.WriteTime;
  // FAT keeps only a date for the last access; the converted time of day goes into Ignored.
  UINT16 AccessDate = OFile->Entry.AccessDate, Ignored = 0;
  if ((!IsZeroTime (&Info->CreateTime) && !FatTimeFromEfi (&Info->CreateTime, &CreateDate, &CreateTime)) ||
      (!IsZeroTime (&Info->ModificationTime) && !FatTimeFromEfi (&Info->ModificationTime, &WriteDate, &WriteTime)) ||
      (!IsZeroTime (&Info->LastAccessTime) && !FatTimeFromEfi (&Info->LastAccessTime, &AccessDate, &Ignored))) {
    return EFI_INVALID_PARAMETER;
  }
  // The exact comparison makes a change of case alone count as a rename, "readme" to "README" for
  // instance.
  BOOLEAN Renamed = !FatNamesEqual (Info->FileName, OFile->Name) || StrCmp (Info->FileName, OFile->Name) != 0;
  BOOLEAN Resized = !OFile->Directory && Info->FileSize != OFile->Size;
  // Only the bits in 0x27 come from the caller; the others, the directory bit among them, stay.
  // Entry 0x31 with a requested 0x12 gives 0x10 | 0x02 = 0x12.
  UINT8   Attributes = (UINT8)((OFile->Entry.Attributes & ~0x27) | (Info->Attribute & 0x27));
  // A directory's size cannot be set, but 0, which FatBuildFileInfo reports for it, is accepted so
  // that a record read earlier can be written back.
  if (OFile->Directory && Info->FileSize != 0 && Info->FileSize != OFile->Size) {
    return EFI_ACCESS_DENIED;
  }
  if (!IFile->Writable) {
    // A read-only handle may change nothing.
    BOOLEAN Same = !Renamed && !Resized && Attributes == OFile->Entry.Attributes && CreateDate == OFile->Entry.CreateDate &&
                   CreateTime == OFile->Entry.CreateTime && WriteDate == OFile->Entry.WriteDate &&
                   WriteTime == OFile->Entry.WriteTime && AccessDate == OFile->Entry.AccessDate;
    return Same ? EFI_SUCCESS : EFI_ACCESS_DENIED;
  }
  // A read-only file can be resized only by a call that also clears the read-only attribute.
  if (Resized && (OFile->Entry.Attributes & FAT_ATTR_READ_ONLY) != 0 && (Attributes & FAT_ATTR_READ_ONLY) != 0) {
    return EFI_ACCESS_DENIED;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Resized) {
    if (Info->FileSize > FAT_FILE_MAX) {
      return EFI_VOLUME_FULL;
    }
    if (EFI_ERROR (Status = FatResize (OFile, Info->FileSize))) {
      return Status;
    }
  }
  OFile->Entry.Attributes = Attributes;
  OFile->Entry.CreateDate = CreateDate;
  OFile->Entry.CreateTime = CreateTime;
  OFile->Entry.WriteDate  = WriteDate;
  OFile->Entry.WriteTime  = WriteTime;
  OFile->Entry.AccessDate = AccessDate;
  if (EFI_ERROR (Status = FatOFileUpdateEntry (OFile))) {
    return Status;
  }
  // The rename comes last because it builds the new directory entry from OFile->Entry, which must
  // already hold the new attributes and times.
  return Renamed ? Rename (OFile, Info->FileName) : EFI_SUCCESS;
}

}  // namespace

// When the buffer is too small, only *BufferSize is written, with the size needed, so a caller can
// ask first and allocate after. With Root set, Entry is not read, and sizes and times stay zero.
EFI_STATUS
FatBuildFileInfo (FAT_VOLUME *Volume, const FAT_DIRENT *Entry, const CHAR16 *Name, BOOLEAN Root, UINTN *BufferSize,
                  VOID *Buffer)
{
  UINTN NameSize = (StrLen (Name) + 1) * sizeof (CHAR16);
  UINTN Needed   = SIZE_OF_EFI_FILE_INFO + NameSize;
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  auto *Info = (EFI_FILE_INFO *)Buffer;
  ZeroMem (Info, SIZE_OF_EFI_FILE_INFO);
  Info->Size = Needed;
  if (Root) {
    Info->Attribute = EFI_FILE_DIRECTORY;
  } else {
    BOOLEAN IsDir      = (Entry->Attributes & FAT_ATTR_DIRECTORY) != 0;
    UINT64  Size       = IsDir ? 0 : Entry->FileSize;
    Info->FileSize     = Size;
    // File sizes round up to whole clusters: 5000 bytes with 4096-byte clusters give 9095 / 4096 =
    // 2 clusters, or 8192, and an empty file gives 0. A directory reports one cluster whatever the
    // length of its chain.
    Info->PhysicalSize = IsDir ? Volume->ClusterSize
                               : (Size + Volume->ClusterSize - 1) / Volume->ClusterSize * Volume->ClusterSize;
    Info->Attribute    = Entry->Attributes & EFI_FILE_VALID_ATTR;
    FatTimeToEfi (Entry->CreateDate, Entry->CreateTime, Entry->CreateTenths, &Info->CreateTime);
    FatTimeToEfi (Entry->AccessDate, 0, 0, &Info->LastAccessTime);
    FatTimeToEfi (Entry->WriteDate, Entry->WriteTime, 0, &Info->ModificationTime);
  }
  CopyMem (Info->FileName, Name, NameSize);
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS
FatGetInfo (FAT_IFILE *IFile, EFI_GUID *Type, UINTN *BufferSize, VOID *Buffer)
{
  FAT_OFILE  *OFile  = IFile->OFile;
  FAT_VOLUME *Volume = OFile->Volume;
  if (CompareGuid (Type, &gEfiFileInfoGuid)) {
    // The size of an open file is kept in OFile->Size, so the entry's copy is brought up to date
    // before the record is built from it.
    OFile->Entry.FileSize = OFile->Directory ? 0 : (UINT32)OFile->Size;
    return FatBuildFileInfo (Volume, &OFile->Entry, OFile->Parent == nullptr ? u"" : OFile->Name,
                             OFile->Parent == nullptr, BufferSize, Buffer);
  }
  // Room for the 11 characters of a FAT label and its NUL.
  CHAR16     Label[12];
  EFI_STATUS Status = FatReadLabel (Volume, Label);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINTN LabelSize = (StrLen (Label) + 1) * sizeof (CHAR16);
  if (CompareGuid (Type, &gEfiFileSystemInfoGuid)) {
    UINTN Needed = SIZE_OF_EFI_FILE_SYSTEM_INFO + LabelSize;
    if (*BufferSize < Needed) {
      *BufferSize = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    auto *Info       = (EFI_FILE_SYSTEM_INFO *)Buffer;
    Info->Size       = Needed;
    Info->ReadOnly   = Volume->ReadOnly;
    // Counts the data clusters only, not the reserved sectors, the FATs or a fixed root directory.
    Info->VolumeSize = (UINT64)Volume->ClusterCount * Volume->ClusterSize;
    // FreeCount is kept current by FatSetEntry, so no scan of the FAT is needed here.
    Info->FreeSpace  = (UINT64)Volume->FreeCount * Volume->ClusterSize;
    Info->BlockSize  = Volume->ClusterSize;
    CopyMem (Info->VolumeLabel, Label, LabelSize);
    *BufferSize = Needed;
    return EFI_SUCCESS;
  }
  if (CompareGuid (Type, &gEfiFileSystemVolumeLabelInfoIdGuid)) {
    if (*BufferSize < LabelSize) {
      *BufferSize = LabelSize;
      return EFI_BUFFER_TOO_SMALL;
    }
    CopyMem (Buffer, Label, LabelSize);
    *BufferSize = LabelSize;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS
FatSetInfo (FAT_IFILE *IFile, EFI_GUID *Type, UINTN BufferSize, VOID *Buffer)
{
  FAT_VOLUME *Volume = IFile->OFile->Volume;
  if (CompareGuid (Type, &gEfiFileInfoGuid)) {
    if (Volume->ReadOnly) {
      return EFI_WRITE_PROTECTED;
    }
    return SetFileInfo (IFile, BufferSize, (const EFI_FILE_INFO *)Buffer);
  }
  const CHAR16 *Label = nullptr;
  UINTN         Room  = 0;
  if (CompareGuid (Type, &gEfiFileSystemInfoGuid)) {
    if (BufferSize < SIZE_OF_EFI_FILE_SYSTEM_INFO + sizeof (CHAR16)) {
      return EFI_BAD_BUFFER_SIZE;
    }
    // Of the file-system record only the label can be changed; its other fields are ignored.
    Label = ((const EFI_FILE_SYSTEM_INFO *)Buffer)->VolumeLabel;
    Room  = (BufferSize - SIZE_OF_EFI_FILE_SYSTEM_INFO) / sizeof (CHAR16);
  } else if (CompareGuid (Type, &gEfiFileSystemVolumeLabelInfoIdGuid)) {
    Label = (const CHAR16 *)Buffer;
    Room  = BufferSize / sizeof (CHAR16);
  } else {
    return EFI_UNSUPPORTED;
  }
  // Both label types meet here: Room is the number of whole characters left in the buffer, and the
  // NUL must be among them before FatWriteLabel reads the string.
  if (Room == 0 || !BoundedString (Label, Room)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (Volume->ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  return FatWriteLabel (Volume, Label);
}
