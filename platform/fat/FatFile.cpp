// The file protocol of a FAT volume: open files shared by their handles (FAT_OFILE), paths
// walked from a directory or the root, create, read, write, positions, delete, flush, and the
// token forms that complete at once.
#include "platform/fat/Fat.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Limit in characters for scanning a caller's path; FatOpen refuses a string with no terminator
// within it, and FatWalkPath can then read up to the terminator.
constexpr UINTN kPathMax = 32768;

// Steps from the protocol structure given to the caller back to the FAT_IFILE around it; This must
// therefore be a pointer handed out by NewHandleFor.
FAT_IFILE *
IFileOf (EFI_FILE_PROTOCOL *This)
{
  return RecordFromInterface<&FAT_IFILE::File> (This);
}

// Runs every service at TPL_CALLBACK: one operation on a volume at a time.
struct TPL_GUARD {
  EFI_TPL Old;
  TPL_GUARD () : Old (gBS->RaiseTPL (TPL_CALLBACK)) {}
  ~TPL_GUARD () { gBS->RestoreTPL (Old); }
};

// Run at the start of the services on a handle. Released is tested first because it applies to the
// whole volume; Deleted covers handles that outlive a FatDelete through another handle to the same
// file.
EFI_STATUS
Usable (FAT_IFILE *IFile)
{
  if (IFile->OFile->Volume->Released) {
    return EFI_MEDIA_CHANGED;
  }
  return IFile->OFile->Deleted ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

// Declared ahead because NewHandleFor fills the protocol table with these functions, while FatOpen
// in turn needs NewHandleFor.
EFI_STATUS EFIAPI FatOpen (EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
                           UINT64 Attributes);
EFI_STATUS EFIAPI FatClose (EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FatDelete (EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FatRead (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FatWrite (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FatGetPosition (EFI_FILE_PROTOCOL *This, UINT64 *Position);
EFI_STATUS EFIAPI FatSetPosition (EFI_FILE_PROTOCOL *This, UINT64 Position);
EFI_STATUS EFIAPI FatGetInfoService (EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FatSetInfoService (EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FatFlush (EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FatOpenEx (EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
                             UINT64 Attributes, EFI_FILE_IO_TOKEN *Token);
EFI_STATUS EFIAPI FatReadEx (EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);
EFI_STATUS EFIAPI FatWriteEx (EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);
EFI_STATUS EFIAPI FatFlushEx (EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);

// Takes over the reference the caller holds on OFile: on success the handle owns it until
// CloseHandle, on failure it is released here. Callers must not release it in either case.
EFI_STATUS
NewHandleFor (FAT_OFILE *OFile, BOOLEAN Writable, EFI_FILE_PROTOCOL **Handle)
{
  auto *IFile = (FAT_IFILE *)AllocateZeroPool (sizeof (FAT_IFILE));
  if (IFile == nullptr) {
    FatOFileRelease (OFile);
    return EFI_OUT_OF_RESOURCES;
  }
  IFile->Signature = FAT_IFILE::SIGNATURE;
  IFile->File      = { EFI_FILE_PROTOCOL_REVISION2, FatOpen, FatClose, FatDelete, FatRead, FatWrite, FatGetPosition,
                       FatSetPosition, FatGetInfoService, FatSetInfoService, FatFlush, FatOpenEx, FatReadEx, FatWriteEx,
                       FatFlushEx };
  IFile->OFile     = OFile;
  IFile->Writable  = Writable;
  // Counts handles, not distinct files; FatStop and CloseHandle use it to decide when the volume
  // can go.
  OFile->Volume->OpenFiles++;
  *Handle = &IFile->File;
  return EFI_SUCCESS;
}

// Writes "." and ".." into a new directory's first cluster.
EFI_STATUS
MakeDotEntries (FAT_OFILE *Dir)
{
  FAT_DIRENT Dot = Dir->Entry;
  SetMem (Dot.Name, 11, ' ');
  Dot.Name[0]   = '.';
  Dot.CaseFlags = 0;
  Dot.FileSize  = 0;
  FatSetFirstCluster (&Dot, Dir->FirstCluster);
  EFI_STATUS Status = FatDirWrite (Dir, 0, &Dot);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Dot.Name[1] = '.';
  // ".." of a directory in the root names cluster 0, on FAT32 too.
  FatSetFirstCluster (&Dot, Dir->Parent == nullptr || Dir->Parent->Parent == nullptr ? 0 : Dir->Parent->FirstCluster);
  return FatDirWrite (Dir, 1, &Dot);
}

// Adds the entry, opens it, and for a directory allocates one cluster and fills in the dot
// entries. On success *Created holds one reference for the caller; on failure it is null.
EFI_STATUS
CreateIn (FAT_OFILE *Dir, const CHAR16 *Name, UINT64 Attributes, FAT_OFILE **Created)
{
  FAT_DIRENT Entry = {};
  BOOLEAN    IsDir = (Attributes & EFI_FILE_DIRECTORY) != 0;
  Entry.Attributes = (UINT8)(Attributes & (EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE));
  // The EFI attribute bits used here have the same values as the FAT ones, so the mask above is
  // enough. A new file is marked for archiving even when the caller did not ask for it.
  Entry.Attributes |= IsDir ? FAT_ATTR_DIRECTORY : FAT_ATTR_ARCHIVE;
  FatNow (&Entry.CreateDate, &Entry.CreateTime, &Entry.CreateTenths);
  Entry.WriteDate  = Entry.CreateDate;
  Entry.WriteTime  = Entry.CreateTime;
  Entry.AccessDate = Entry.CreateDate;
  FAT_FOUND *Found = (FAT_FOUND *)AllocatePool (sizeof (FAT_FOUND));
  if (Found == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = FatDirAdd (Dir, Name, &Entry, Found);
  FAT_OFILE *OFile  = EFI_ERROR (Status) ? nullptr : FatOFileOpen (Dir, Found);
  if (!EFI_ERROR (Status) && OFile == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
  }
  if (!EFI_ERROR (Status) && IsDir) {
    Status = FatSetChainLength (OFile, 1, TRUE);
    if (!EFI_ERROR (Status)) {
      // The entry was written before the cluster was allocated and still names cluster 0, so it
      // has to be stored again.
      Status = FatOFileUpdateEntry (OFile);
    }
    if (!EFI_ERROR (Status)) {
      Status = MakeDotEntries (OFile);
    }
    if (EFI_ERROR (Status)) {
      // Undo: no half-made directory stays behind.
      if (OFile->FirstCluster != 0) {
        FatFreeChain (OFile->Volume, OFile->FirstCluster);
      }
      FatDirRemove (Dir, Found->LfnStart, Found->Index);
      // Set before the release so that nothing writes this entry back or shares the object.
      OFile->Deleted = TRUE;
      FatOFileRelease (OFile);
      OFile = nullptr;
    }
  }
  FreePool (Found);
  *Created = OFile;
  return Status;
}

// Drops the trailing periods and blanks FAT does not keep ("a.txt. " is "a.txt").
VOID
TrimName (CHAR16 *Name)
{
  UINTN Length = StrLen (Name);
  // Only cuts the end; blanks and periods inside a name stay.
  while (Length > 0 && (Name[Length - 1] == u'.' || Name[Length - 1] == u' ')) {
    Length--;
  }
  if (Length > 0) {
    Name[Length] = 0;   // "." and ".." stay as they are
  }
}

// Checks the arguments, walks to the directory with FatWalkPath, then finds or creates the last
// element and wraps it in a new handle. References move along: Dir is released here, Target passes
// to NewHandleFor.
EFI_STATUS EFIAPI
FatOpen (EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
         UINT64 Attributes)
{
  if (This == nullptr || NewHandle == nullptr || FileName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // These are the three combinations allowed by UEFI: create requires write, and write requires
  // read.
  if (OpenMode != EFI_FILE_MODE_READ && OpenMode != (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE) &&
      OpenMode != (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & ~EFI_FILE_VALID_ATTR) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  TPL_GUARD  Guard;
  FAT_IFILE *IFile  = IFileOf (This);
  EFI_STATUS Status = Usable (IFile);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  FAT_VOLUME *Volume = IFile->OFile->Volume;
  BOOLEAN     Write  = (OpenMode & EFI_FILE_MODE_WRITE) != 0;
  if (Write && Volume->ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  if (StrnLenS (FileName, kPathMax) >= kPathMax) {
    return EFI_INVALID_PARAMETER;
  }
  // A path from a file handle starts in the file's directory.
  FAT_OFILE *Start = IFile->OFile->Directory ? IFile->OFile : IFile->OFile->Parent;
  FAT_OFILE *Dir   = nullptr;
  CHAR16     Last[FAT_NAME_MAX + 1];
  Status = FatWalkPath (Start, FileName, &Dir, Last);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  FAT_OFILE *Target  = nullptr;
  BOOLEAN    Created = FALSE;
  // An empty Last means that the path ended at a directory itself, as with "\", "." or "..". Its
  // reference moves from Dir to Target, and clearing Dir prevents a second release.
  if (Last[0] == 0) {
    Target = Dir;
    Dir    = nullptr;
  } else {
    TrimName (Last);
    FAT_FOUND *Found = (FAT_FOUND *)AllocatePool (sizeof (FAT_FOUND));
    Status           = Found == nullptr ? EFI_OUT_OF_RESOURCES : FatDirFind (Dir, Last, Found);
    if (!EFI_ERROR (Status)) {
      Target = FatOFileOpen (Dir, Found);
      // Create mode on an existing name simply opens it; Attributes are used only when something
      // is created.
      Status = Target == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
    } else if (Status == EFI_NOT_FOUND && (OpenMode & EFI_FILE_MODE_CREATE) != 0) {
      // Validity is tested only for creation, since looking up an invalid name just finds nothing.
      Status = FatNameValid (Last) ? CreateIn (Dir, Last, Attributes, &Target) : EFI_INVALID_PARAMETER;
      Created = !EFI_ERROR (Status);
    }
    FreePool (Found);
  }
  if (Dir != nullptr) {
    FatOFileRelease (Dir);
  }
  // A file created with the read-only attribute may still be written through the handle that
  // created it; later opens for writing are refused.
  if (!EFI_ERROR (Status) && !Created && Write && (Target->Entry.Attributes & FAT_ATTR_READ_ONLY) != 0) {
    FatOFileRelease (Target);
    Status = EFI_ACCESS_DENIED;
  }
  if (!EFI_ERROR (Status)) {
    Status = NewHandleFor (Target, Write, NewHandle);
  }
  EFI_STATUS Flushed = FatFlushVolume (Volume);
  return EFI_ERROR (Status) ? Status : Flushed;
}

// Ends one handle; the FAT_OFILE stays if others use it. IFile is gone on return, whatever the
// status.
EFI_STATUS
CloseHandle (FAT_IFILE *IFile)
{
  FAT_OFILE  *OFile  = IFile->OFile;
  // Fetched now because FatOFileRelease may free OFile, while the volume is still needed
  // afterwards.
  FAT_VOLUME *Volume = OFile->Volume;
  EFI_STATUS  Status = EFI_SUCCESS;
  if (!Volume->Released) {
    Status = FatFlushVolume (Volume);
  }
  FatOFileRelease (OFile);
  // Wiped before freeing, so the old memory no longer carries the mark of a live handle.
  IFile->Signature = 0;
  FreePool (IFile);
  Volume->OpenFiles--;
  // Completes a FatStop that had to leave the volume in place for its open files.
  if (Volume->Released && Volume->OpenFiles == 0) {
    FatUnmount (Volume);
  }
  return Status;
}

EFI_STATUS EFIAPI
FatClose (EFI_FILE_PROTOCOL *This)
{
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TPL_GUARD Guard;
  // The flush status is dropped: the handle is closed in any case, and UEFI defines close as
  // successful.
  CloseHandle (IFileOf (This));
  return EFI_SUCCESS;
}

// Another open file lies in Dir (it cannot go while they do).
BOOLEAN
HasOpenChildren (FAT_OFILE *Dir)
{
  LIST_ENTRY *List = &Dir->Volume->OFiles;
  for (LIST_ENTRY *Node = GetFirstNode (List); !IsNull (List, Node); Node = GetNextNode (List, Node)) {
    if (BASE_CR (Node, FAT_OFILE, Link)->Parent == Dir) {
      return TRUE;
    }
  }
  return FALSE;
}

// Closes the handle on each path past the null check, even when the file cannot be deleted; the
// caller then gets EFI_WARN_DELETE_FAILURE and must not use the handle again.
EFI_STATUS EFIAPI
FatDelete (EFI_FILE_PROTOCOL *This)
{
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TPL_GUARD  Guard;
  FAT_IFILE *IFile  = IFileOf (This);
  FAT_OFILE *OFile  = IFile->OFile;
  EFI_STATUS Status = Usable (IFile);
  BOOLEAN    Done   = FALSE;
  // The root has no entry to remove, hence the Parent test. A directory must be empty on disk and
  // have no open children, whose Parent would otherwise be a deleted directory.
  if (!EFI_ERROR (Status) && OFile->Parent != nullptr && IFile->Writable && !OFile->Volume->ReadOnly &&
      (!OFile->Directory || (FatDirIsEmpty (OFile) && !HasOpenChildren (OFile)))) {
    // The entry goes before the clusters, so that no live entry refers to clusters that are
    // already free.
    Status = FatDirRemove (OFile->Parent, OFile->LfnStart, OFile->EntryIndex);
    if (!EFI_ERROR (Status) && OFile->FirstCluster != 0) {
      Status = FatFreeChain (OFile->Volume, OFile->FirstCluster);
    }
    // Other handles to the file now fail in Usable, and FatOFileUpdateEntry leaves the slot alone,
    // which may soon belong to another file.
    OFile->Deleted      = TRUE;
    OFile->FirstCluster = 0;
    Done                = !EFI_ERROR (Status);
  }
  CloseHandle (IFile);
  return Done ? EFI_SUCCESS : EFI_WARN_DELETE_FAILURE;
}

// Reads file data, or for a directory one entry per call as file information. In a file Position
// counts bytes; in a directory it is the index of the next slot to look at.
EFI_STATUS EFIAPI
FatRead (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  if (This == nullptr || BufferSize == nullptr || (Buffer == nullptr && *BufferSize > 0)) {
    return EFI_INVALID_PARAMETER;
  }
  TPL_GUARD  Guard;
  FAT_IFILE *IFile  = IFileOf (This);
  FAT_OFILE *OFile  = IFile->OFile;
  EFI_STATUS Status = Usable (IFile);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (OFile->Directory) {
    // Clamped so the narrowing to 32 bits cannot wrap round to an earlier entry.
    UINT32     Index = IFile->Position > FAT_DIR_MAX_ENTRIES ? FAT_DIR_MAX_ENTRIES : (UINT32)IFile->Position;
    FAT_FOUND *Found = (FAT_FOUND *)AllocatePool (sizeof (FAT_FOUND));
    if (Found == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = FatDirNext (OFile, &Index, Found);
    if (Status == EFI_NOT_FOUND) {
      IFile->Position = Index;
      *BufferSize     = 0;
      FreePool (Found);
      return EFI_SUCCESS;
    }
    if (!EFI_ERROR (Status)) {
      // An entry of an open file reads as the file is now.
      LIST_ENTRY *List = &OFile->Volume->OFiles;
      for (LIST_ENTRY *Node = GetFirstNode (List); !IsNull (List, Node); Node = GetNextNode (List, Node)) {
        FAT_OFILE *Open = BASE_CR (Node, FAT_OFILE, Link);
        if (Open->Parent == OFile && Open->EntryIndex == Found->Index && !Open->Deleted) {
          Found->Entry = Open->Entry;
        }
      }
      Status = FatBuildFileInfo (OFile->Volume, &Found->Entry, Found->Name, FALSE, BufferSize, Buffer);
      // Moves on only after success. If the buffer is too small, the next call with a larger one
      // gets the same entry and not the one after it.
      if (!EFI_ERROR (Status)) {
        IFile->Position = Index;
      }
    }
    FreePool (Found);
    return Status;
  }
  // A position equal to Size is allowed and reads 0 bytes, the normal end of file; only a position
  // beyond it is an error.
  if (IFile->Position > OFile->Size) {
    return EFI_DEVICE_ERROR;
  }
  if (!OFile->ChainChecked) {
    // Once per open file: a chain that loops or ends before the size does is reported, not read.
    UINT32 Clusters = 0;
    Status = FatChainLength (OFile, &Clusters);
    // With 4096-byte clusters, a size of 10000 needs three clusters; two cover only 8192 and fail.
    // The product is taken in 64 bits, as it can pass 4 GiB.
    if (EFI_ERROR (Status) || (UINT64)Clusters * OFile->Volume->ClusterSize < OFile->Size) {
      *BufferSize = 0;
      return EFI_VOLUME_CORRUPTED;
    }
    OFile->ChainChecked = TRUE;
  }
  UINT64 Left  = OFile->Size - IFile->Position;
  // Shortens a request that reaches past the end: at position 900 of 1000 bytes, asking for 512
  // returns 100.
  UINTN  Count = *BufferSize < Left ? *BufferSize : (UINTN)Left;
  Status       = FatDataIo (OFile, FALSE, IFile->Position, Count, Buffer);
  if (EFI_ERROR (Status)) {
    *BufferSize = 0;
    return Status == EFI_VOLUME_CORRUPTED ? EFI_VOLUME_CORRUPTED : EFI_DEVICE_ERROR;
  }
  IFile->Position += Count;
  *BufferSize      = Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FatWrite (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  if (This == nullptr || BufferSize == nullptr || (Buffer == nullptr && *BufferSize > 0)) {
    return EFI_INVALID_PARAMETER;
  }
  TPL_GUARD  Guard;
  FAT_IFILE *IFile  = IFileOf (This);
  FAT_OFILE *OFile  = IFile->OFile;
  EFI_STATUS Status = Usable (IFile);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (OFile->Directory) {
    return EFI_UNSUPPORTED;
  }
  if (OFile->Volume->ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  if (!IFile->Writable) {
    return EFI_ACCESS_DENIED;
  }
  UINT64 Size = *BufferSize;
  // Written as a subtraction so that a huge Size cannot overflow the sum; the first test keeps the
  // subtraction itself from wrapping.
  if (IFile->Position > FAT_FILE_MAX || Size > FAT_FILE_MAX - IFile->Position) {
    *BufferSize = 0;
    return EFI_VOLUME_FULL;   // FAT files end at 4 GiB - 1
  }
  UINT64 End = IFile->Position + Size;
  // The file is grown before the data is written, because the clusters must exist. This also
  // covers a position beyond the old end: FatResize fills from the old size, gap included.
  if (End > OFile->Size) {
    Status = FatResize (OFile, End);
  }
  if (!EFI_ERROR (Status)) {
    Status = FatDataIo (OFile, TRUE, IFile->Position, (UINTN)Size, Buffer);
  }
  if (!EFI_ERROR (Status)) {
    IFile->Position = End;
    UINT8 Tenths = 0;
    // Only the write time is kept; FAT stores no hundredths for it, so Tenths is discarded.
    FatNow (&OFile->Entry.WriteDate, &OFile->Entry.WriteTime, &Tenths);
    OFile->Entry.Attributes  |= FAT_ATTR_ARCHIVE;
    Status = FatOFileUpdateEntry (OFile);
  } else {
    *BufferSize = 0;
  }
  // Flushes even after a failure, as FatResize may already have changed the chain and the entry.
  EFI_STATUS Flushed = FatFlushVolume (OFile->Volume);
  if (EFI_ERROR (Status)) {
    // Passes on the errors a caller can act on and folds the others into EFI_DEVICE_ERROR.
    return Status == EFI_VOLUME_FULL || Status == EFI_VOLUME_CORRUPTED || Status == EFI_WRITE_PROTECTED
             ? Status : EFI_DEVICE_ERROR;
  }
  return EFI_ERROR (Flushed) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FatGetPosition (EFI_FILE_PROTOCOL *This, UINT64 *Position)
{
  if (This == nullptr || Position == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FAT_IFILE *IFile  = IFileOf (This);
  EFI_STATUS Status = Usable (IFile);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // A directory's position is a slot index internal to FatRead and means nothing to callers.
  if (IFile->OFile->Directory) {
    return EFI_UNSUPPORTED;
  }
  *Position = IFile->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FatSetPosition (EFI_FILE_PROTOCOL *This, UINT64 Position)
{
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FAT_IFILE *IFile  = IFileOf (This);
  EFI_STATUS Status = Usable (IFile);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // A directory can only be rewound, which starts the listing again at slot 0.
  if (IFile->OFile->Directory) {
    if (Position != 0) {
      return EFI_UNSUPPORTED;
    }
    IFile->Position = 0;
    return EFI_SUCCESS;
  }
  // All ones means the end of the file, for appending. Other values are not checked against the
  // size: a read beyond the end then fails, while a write there extends the file.
  IFile->Position = Position == ~0ull ? IFile->OFile->Size : Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FatGetInfoService (EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN *BufferSize, VOID *Buffer)
{
  if (This == nullptr || Type == nullptr || BufferSize == nullptr || (Buffer == nullptr && *BufferSize > 0)) {
    return EFI_INVALID_PARAMETER;
  }
  TPL_GUARD  Guard;
  FAT_IFILE *IFile  = IFileOf (This);
  EFI_STATUS Status = Usable (IFile);
  return EFI_ERROR (Status) ? Status : FatGetInfo (IFile, Type, BufferSize, Buffer);
}

EFI_STATUS EFIAPI
FatSetInfoService (EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN BufferSize, VOID *Buffer)
{
  if (This == nullptr || Type == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TPL_GUARD  Guard;
  FAT_IFILE *IFile  = IFileOf (This);
  EFI_STATUS Status = Usable (IFile);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status             = FatSetInfo (IFile, Type, BufferSize, Buffer);
  // Also flushed when FatSetInfo fails, since it may have changed something first; its own error
  // takes precedence.
  EFI_STATUS Flushed = FatFlushVolume (IFile->OFile->Volume);
  return EFI_ERROR (Status) ? Status : Flushed;
}

EFI_STATUS EFIAPI
FatFlush (EFI_FILE_PROTOCOL *This)
{
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TPL_GUARD  Guard;
  FAT_IFILE *IFile  = IFileOf (This);
  EFI_STATUS Status = Usable (IFile);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  FAT_VOLUME *Volume = IFile->OFile->Volume;
  if (Volume->ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  if (!IFile->Writable) {
    return EFI_ACCESS_DENIED;
  }
  // Two stages in fixed order: the driver's own cached data goes to the disk first, then the
  // device is told to empty its write cache.
  Status = FatFlushVolume (Volume);
  if (!EFI_ERROR (Status)) {
    Status = Volume->BlockIo->FlushBlocks (Volume->BlockIo);
  }
  return EFI_ERROR (Status) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

// The work is finished before this runs, so the status is stored first and the event signalled
// second, for a waiter to find the result in place. The returned success means only that the
// request was accepted; the outcome is in Token->Status.
EFI_STATUS
Complete (EFI_FILE_IO_TOKEN *Token, EFI_STATUS Status)
{
  Token->Status = Status;
  if (Token->Event != nullptr) {
    gBS->SignalEvent (Token->Event);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FatOpenEx (EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
           UINT64 Attributes, EFI_FILE_IO_TOKEN *Token)
{
  if (Token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Complete (Token, FatOpen (This, NewHandle, FileName, OpenMode, Attributes));
}

// FatRead has already restored the TPL when Complete signals the event, because its guard ends
// with the call. The token's BufferSize is updated in place with the count read.
EFI_STATUS EFIAPI
FatReadEx (EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token)
{
  if (Token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Complete (Token, FatRead (This, &Token->BufferSize, Token->Buffer));
}

EFI_STATUS EFIAPI
FatWriteEx (EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token)
{
  if (Token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Complete (Token, FatWrite (This, &Token->BufferSize, Token->Buffer));
}

EFI_STATUS EFIAPI
FatFlushEx (EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token)
{
  if (Token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Complete (Token, FatFlush (This));
}

}  // namespace

// Returns the one FAT_OFILE for an entry, so that all handles share size, first cluster and entry.
// Parent and slot index identify it. The caller gets one reference and must release it; null means
// out of memory.
FAT_OFILE *
FatOFileOpen (FAT_OFILE *Parent, const FAT_FOUND *Found)
{
  FAT_VOLUME *Volume = Parent->Volume;
  LIST_ENTRY *List   = &Volume->OFiles;
  for (LIST_ENTRY *Node = GetFirstNode (List); !IsNull (List, Node); Node = GetNextNode (List, Node)) {
    FAT_OFILE *Open = BASE_CR (Node, FAT_OFILE, Link);
    // Deleted files are passed over, because their slot may already hold a new file with the same
    // index.
    if (Open->Parent == Parent && Open->EntryIndex == Found->Index && !Open->Deleted) {
      Open->References++;
      return Open;
    }
  }
  auto *OFile = (FAT_OFILE *)AllocateZeroPool (sizeof (FAT_OFILE));
  if (OFile == nullptr) {
    return nullptr;
  }
  OFile->Volume       = Volume;
  OFile->References   = 1;
  OFile->Parent       = Parent;
  OFile->EntryIndex   = Found->Index;
  OFile->LfnStart     = Found->LfnStart;
  OFile->Entry        = Found->Entry;
  OFile->Directory    = (Found->Entry.Attributes & FAT_ATTR_DIRECTORY) != 0;
  OFile->FirstCluster = FatFirstClusterOf (&Found->Entry, Volume->Type);
  // Directories store a size of 0 in their entry; their extent follows from the cluster chain
  // alone.
  OFile->Size         = OFile->Directory ? 0 : Found->Entry.FileSize;
  CopyMem (OFile->Name, Found->Name, sizeof (OFile->Name));
  // A child keeps its parent alive, so Parent can be followed without checks as long as the child
  // is open.
  Parent->References++;
  InsertTailList (&Volume->OFiles, &OFile->Link);
  return OFile;
}

// Drops one reference and, when the object goes, the one it held on its parent, and so on upwards.
// Closing the last handle on \a\b\c can free c, b and a in one call. The root has no Parent and is
// never freed here.
VOID
FatOFileRelease (FAT_OFILE *OFile)
{
  while (OFile != nullptr && --OFile->References == 0 && OFile->Parent != nullptr) {
    FAT_OFILE *Parent = OFile->Parent;
    RemoveEntryList (&OFile->Link);
    FreePool (OFile);
    OFile = Parent;
  }
}

// Brings the stored entry up to date with Size and FirstCluster; call it after changing either.
// The root has no entry, and a deleted file's slot is no longer its own, so both are skipped with
// success.
EFI_STATUS
FatOFileUpdateEntry (FAT_OFILE *OFile)
{
  if (OFile->Parent == nullptr || OFile->Deleted) {
    return EFI_SUCCESS;
  }
  OFile->Entry.FileSize = OFile->Directory ? 0 : (UINT32)OFile->Size;
  FatSetFirstCluster (&OFile->Entry, OFile->FirstCluster);
  return FatDirWrite (OFile->Parent, OFile->EntryIndex, &OFile->Entry);
}

// Used for growing and shrinking: the chain length is set first, then any added range is written,
// then size and entry are updated.
EFI_STATUS
FatResize (FAT_OFILE *OFile, UINT64 Size)
{
  FAT_VOLUME *Volume   = OFile->Volume;
  // Rounds up to whole clusters: 5000 bytes with 4096-byte clusters need 2, and a size of 0 needs
  // none.
  UINT64      Clusters = (Size + Volume->ClusterSize - 1) / Volume->ClusterSize;
  if (Size > FAT_FILE_MAX) {
    return EFI_VOLUME_FULL;
  }
  EFI_STATUS Status = FatSetChainLength (OFile, (UINT32)Clusters, FALSE);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // What a file grows by reads as zeros.
  for (UINT64 At = OFile->Size; At < Size;) {
    // One cluster's worth at most per step, the piece taken from ClusterBuffer. When shrinking,
    // the loop does not run.
    UINT64 Bytes = Size - At < Volume->ClusterSize ? Size - At : Volume->ClusterSize;
    if (EFI_ERROR (Status = FatDataIo (OFile, TRUE, At, (UINTN)Bytes, Volume->ClusterBuffer))) {
      return Status;
    }
    At += Bytes;
  }
  // Changed only after the added range is written, so a failed growth does not show in Size.
  OFile->Size = Size;
  return FatOFileUpdateEntry (OFile);
}

EFI_STATUS
FatOpenRoot (FAT_VOLUME *Volume, EFI_FILE_PROTOCOL **Root)
{
  // The extra reference is the one that NewHandleFor takes over.
  Volume->Root->References++;
  return NewHandleFor (Volume->Root, !Volume->ReadOnly, Root);
}

// Resolves all but the last element and returns the directory in *DirOut with a reference the
// caller must release. Last receives the final element, or is empty when the path ends at the
// directory itself. "a\b\c.txt" gives directory b and "c.txt"; "a\.." gives the start and an empty
// Last. Last needs FAT_NAME_MAX + 1 characters.
EFI_STATUS
FatWalkPath (FAT_OFILE *Start, const CHAR16 *Path, FAT_OFILE **DirOut, CHAR16 *Last)
{
  FAT_VOLUME *Volume  = Start->Volume;
  // A leading backslash makes the path absolute; otherwise it is relative to Start.
  FAT_OFILE  *Current = Path[0] == u'\\' ? Volume->Root : Start;
  Current->References++;
  FAT_FOUND *Found = (FAT_FOUND *)AllocatePool (sizeof (FAT_FOUND));
  if (Found == nullptr) {
    FatOFileRelease (Current);
    return EFI_OUT_OF_RESOURCES;
  }
  const CHAR16 *Cursor = Path;
  EFI_STATUS    Status = EFI_SUCCESS;
  for (;;) {
    while (*Cursor == u'\\') {
      Cursor++;
    }
    UINTN Length = 0;
    while (Cursor[Length] != 0 && Cursor[Length] != u'\\') {
      Length++;
    }
    if (Length > FAT_NAME_MAX) {
      Status = EFI_NOT_FOUND;
      break;
    }
    CopyMem (Last, Cursor, Length * sizeof (CHAR16));
    Last[Length] = 0;
    Cursor += Length;
    BOOLEAN Final = TRUE;
    // An element is final if only backslashes follow, so "a\b\" is treated like "a\b".
    for (const CHAR16 *Rest = Cursor; *Rest != 0; Rest++) {
      if (*Rest != u'\\') {
        Final = FALSE;
        break;
      }
    }
    if (StrCmp (Last, u".") == 0 || (Length == 0 && !Final)) {
      Last[0] = 0;
      if (Final) {
        break;
      }
      continue;
    }
    if (StrCmp (Last, u"..") == 0) {
      Last[0] = 0;
      // At the root ".." stays at the root.
      if (Current->Parent != nullptr) {
        FAT_OFILE *Parent = Current->Parent;
        // Referenced before Current is released, because that release may drop the last other
        // reference to the parent.
        Parent->References++;
        FatOFileRelease (Current);
        Current = Parent;
      }
      if (Final) {
        break;
      }
      continue;
    }
    if (Final) {
      break;   // Last names the element in Current
    }
    Status = FatDirFind (Current, Last, Found);
    if (EFI_ERROR (Status) || (Found->Entry.Attributes & FAT_ATTR_DIRECTORY) == 0) {
      // A missing element and a file in the middle of a path both give EFI_NOT_FOUND; disk errors
      // keep their own status.
      Status = EFI_ERROR (Status) && Status != EFI_NOT_FOUND ? Status : EFI_NOT_FOUND;
      break;
    }
    FAT_OFILE *Child = FatOFileOpen (Current, Found);
    if (Child == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    // Child holds its own reference on Current, so the directory stays alive although the walk
    // lets go of it.
    FatOFileRelease (Current);
    Current = Child;
  }
  FreePool (Found);
  if (EFI_ERROR (Status)) {
    FatOFileRelease (Current);
    return Status;
  }
  if (!Current->Directory) {
    FatOFileRelease (Current);
    return EFI_NOT_FOUND;
  }
  *DirOut = Current;
  return EFI_SUCCESS;
}
