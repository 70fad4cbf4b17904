// The file protocol over a host directory: open with FAT's modes and name rules, read (files and
// directory entries), write, positions, flush, delete; the Ex forms do the same work at once and
// signal the token's event.
#include "devices/storage/Storage.h"
#include "core/HostUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace hostfw {

namespace {

std::set<HostFile *> &
Files ()
{
  // Never destroyed: handles may be used until the process ends.
  static auto *S = new std::set<HostFile *>;
  return *S;
}

EFI_STATUS EFIAPI FileOpen (EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
                            UINT64 Attributes);
EFI_STATUS EFIAPI FileClose (EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FileDelete (EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FileRead (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileWrite (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileGetPosition (EFI_FILE_PROTOCOL *This, UINT64 *Position);
EFI_STATUS EFIAPI FileSetPosition (EFI_FILE_PROTOCOL *This, UINT64 Position);
EFI_STATUS EFIAPI FileGetInfoEntry (EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileSetInfoEntry (EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileFlush (EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FileOpenEx (EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
                              UINT64 Attributes, EFI_FILE_IO_TOKEN *Token);
EFI_STATUS EFIAPI FileReadEx (EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);
EFI_STATUS EFIAPI FileWriteEx (EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);
EFI_STATUS EFIAPI FileFlushEx (EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);

constexpr EFI_FILE_PROTOCOL mFileFunctions = {
  .Revision    = EFI_FILE_PROTOCOL_REVISION2,
  .Open        = FileOpen,
  .Close       = FileClose,
  .Delete      = FileDelete,
  .Read        = FileRead,
  .Write       = FileWrite,
  .GetPosition = FileGetPosition,
  .SetPosition = FileSetPosition,
  .GetInfo     = FileGetInfoEntry,
  .SetInfo     = FileSetInfoEntry,
  .Flush       = FileFlush,
  .OpenEx      = FileOpenEx,
  .ReadEx      = FileReadEx,
  .WriteEx     = FileWriteEx,
  .FlushEx     = FileFlushEx,
};

constexpr UINT64 kModeRead      = EFI_FILE_MODE_READ;
constexpr UINT64 kModeReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr UINT64 kModeCreate    = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

HostFile *
FileNew (HostVolume *Volume, std::vector<std::string> Components, int Fd, bool Directory, bool Writable)
{
  auto *File       = new HostFile;
  File->File       = mFileFunctions;
  File->Volume     = Volume;
  File->Components = std::move (Components);
  File->Fd         = Fd;
  File->Directory  = Directory;
  File->Writable   = Writable;
  Files ().insert (File);
  return File;
}

// Closed handles stay readable for a while: a caller that uses one after Close still finds the
// function table and gets a misuse report instead of reading freed memory.
constexpr size_t kClosedKept = 1024;

std::deque<HostFile *> &
ClosedFiles ()
{
  static auto *S = new std::deque<HostFile *>;
  return *S;
}

void
FileFree (HostFile *File)
{
  Files ().erase (File);
  if (File->Fd >= 0) {
    close (File->Fd);
    File->Fd = -1;
  }
  File->Signature = 0;
  ClosedFiles ().push_back (File);
  if (ClosedFiles ().size () > kClosedKept) {
    delete ClosedFiles ().front ();
    ClosedFiles ().pop_front ();
  }
}

// Creates Name in the directory Parent as a file or a directory and opens it for writing.
EFI_STATUS
FileCreate (HostVolume *Volume, const std::vector<std::string> &Parent, const std::u16string &Name, UINT64 Attributes,
            std::vector<std::string> *Components, int *Fd)
{
  std::string HostName;
  if (!FatNameValid (Name) || !UefiNameToHost (Name, &HostName)) {
    return EFI_INVALID_PARAMETER;
  }
  if (VolumeReadOnly (Volume)) {
    return EFI_WRITE_PROTECTED;
  }
  bool Directory = (Attributes & EFI_FILE_DIRECTORY) != 0;
  int  Created   = -1;
  if (Directory) {
    int ParentFd = VolumeOpen (Volume, VolumeJoin (Parent), O_PATH | O_DIRECTORY);
    if (ParentFd < 0) {
      return errno == ENOENT ? EFI_NOT_FOUND : StatusFromErrno (errno);
    }
    int Result = mkdirat (ParentFd, HostName.c_str (), 0777);
    int Error  = errno;
    close (ParentFd);
    if (Result != 0) {
      return StatusFromErrno (Error);
    }
    int PathFd = VolumeOpen (Volume, VolumeJoin (Parent, HostName), O_PATH | O_DIRECTORY);
    if (PathFd >= 0) {
      Created = VolumeReopen (PathFd);
      close (PathFd);
    }
  } else {
    Created = VolumeOpen (Volume, VolumeJoin (Parent, HostName), O_CREAT | O_EXCL | O_RDWR | O_NONBLOCK | O_NOCTTY, 0666);
  }
  if (Created < 0) {
    return StatusFromErrno (errno);
  }
  struct stat Stat;
  if (fstat (Created, &Stat) == 0) {
    StoredAttributes Stored;
    Stored.Present    = true;
    Stored.Attributes = (UINT8)(Attributes & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE));
    if (!Directory) {
      Stored.Attributes |= EFI_FILE_ARCHIVE;   // a new file is one to back up
    }
    AttributesStore (Volume, Created, Stat, Stored);
    if ((Attributes & EFI_FILE_READ_ONLY) != 0) {
      fchmod (Created, Stat.st_mode & 07555);
    }
  }
  *Components = Parent;
  Components->push_back (HostName);
  *Fd = Created;
  return EFI_SUCCESS;
}

EFI_STATUS
FileOpenCommon (EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
                UINT64 Attributes)
{
  HostFile *From = FileFromProtocol (This, "Open");
  if (From == nullptr || NewHandle == nullptr || FileName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (OpenMode != kModeRead && OpenMode != kModeReadWrite && OpenMode != kModeCreate) {
    return EFI_INVALID_PARAMETER;
  }
  bool Create = OpenMode == kModeCreate;
  if (Create && (Attributes & ~EFI_FILE_VALID_ATTR) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Path;
  if (!BoundedString (FileName, kPathMax, &Path)) {
    return EFI_INVALID_PARAMETER;
  }
  HostVolume              *Volume = From->Volume;
  std::vector<std::string> Parent;
  std::u16string           Name;
  std::string              HostName;
  LookupResult             Found;
  EFI_STATUS Status = FileResolve (Volume, From->Components, Path, &Parent, &Name, &HostName, &Found);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  bool Write = (OpenMode & EFI_FILE_MODE_WRITE) != 0;
  std::vector<std::string> Components;
  int                      Fd = -1;
  if (!Name.empty () && Found != LookupResult::Found) {
    if (!Create) {
      return EFI_NOT_FOUND;
    }
    if (Found == LookupResult::Invisible) {
      return EFI_ACCESS_DENIED;   // the name is taken by something the volume does not show
    }
    Status = FileCreate (Volume, Parent, Name, Attributes, &Components, &Fd);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  } else {
    Components = Parent;
    if (!Name.empty ()) {
      Components.push_back (HostName);
    }
    int PathFd = VolumeOpen (Volume, VolumeJoin (Components), O_PATH);
    if (PathFd < 0) {
      return errno == ENOENT || errno == ENOTDIR ? EFI_NOT_FOUND : StatusFromErrno (errno);
    }
    struct stat Stat;
    if (fstat (PathFd, &Stat) != 0 || (!S_ISREG (Stat.st_mode) && !S_ISDIR (Stat.st_mode))) {
      close (PathFd);
      return EFI_NOT_FOUND;
    }
    bool IsDirectory = S_ISDIR (Stat.st_mode);
    if (Create && IsDirectory != ((Attributes & EFI_FILE_DIRECTORY) != 0)) {
      close (PathFd);
      return EFI_ACCESS_DENIED;   // a file where a directory was to be made, or the reverse
    }
    if (Write && (VolumeReadOnly (Volume) || (Stat.st_mode & S_IWUSR) == 0)) {
      close (PathFd);
      return EFI_WRITE_PROTECTED;
    }
    Fd        = VolumeReopen (PathFd, Write && !IsDirectory);
    int Error = errno;
    close (PathFd);
    if (Fd < 0) {
      return StatusFromErrno (Error);
    }
  }
  struct stat Stat;
  if (fstat (Fd, &Stat) != 0) {
    close (Fd);
    return EFI_DEVICE_ERROR;
  }
  HostFile *File = FileNew (Volume, std::move (Components), Fd, S_ISDIR (Stat.st_mode), Write);
  *NewHandle     = &File->File;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FileOpen (EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes)
{
  return FileOpenCommon (This, NewHandle, FileName, OpenMode, Attributes);
}

EFI_STATUS EFIAPI
FileClose (EFI_FILE_PROTOCOL *This)
{
  HostFile *File = FileFromProtocol (This, "Close");
  if (File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FileFree (File);
  return EFI_SUCCESS;
}

// Removes the file's directory entry; false when it is not there any more or is something else.
bool
FileUnlink (HostFile *File)
{
  std::vector<std::string> Parent (File->Components.begin (), File->Components.end () - 1);
  const std::string       &Name     = File->Components.back ();
  int                      ParentFd = VolumeOpen (File->Volume, VolumeJoin (Parent), O_PATH | O_DIRECTORY);
  if (ParentFd < 0) {
    return false;
  }
  struct stat Entry, Mine;
  bool        Removed = false;
  if (fstatat (ParentFd, Name.c_str (), &Entry, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK (Entry.st_mode)) {
      Removed = unlinkat (ParentFd, Name.c_str (), 0) == 0;   // the name was a link: the link goes
    } else if (fstat (File->Fd, &Mine) == 0 && Mine.st_dev == Entry.st_dev && Mine.st_ino == Entry.st_ino) {
      Removed = unlinkat (ParentFd, Name.c_str (), File->Directory ? AT_REMOVEDIR : 0) == 0;
      if (Removed && Mine.st_nlink <= 1) {
        AttributesForget (File->Volume, Mine);
      }
    }
  }
  close (ParentFd);
  return Removed;
}

EFI_STATUS EFIAPI
FileDelete (EFI_FILE_PROTOCOL *This)
{
  HostFile *File = FileFromProtocol (This, "Delete");
  if (File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool Removed = !File->Components.empty () && !File->Deleted && File->Writable && !VolumeReadOnly (File->Volume) &&
                 FileUnlink (File);
  if (Removed) {
    FilesMarkDeleted (File, File->Components);
  }
  FileFree (File);
  return Removed ? EFI_SUCCESS : EFI_WARN_DELETE_FAILURE;
}

// The info record of one directory entry, or false when the entry went away meanwhile.
bool
ListingEntryInfo (HostFile *File, const std::string &Entry, std::vector<UINT8> *Info)
{
  std::vector<std::string> Components = File->Components;
  std::u16string           Name;
  if (Entry == ".") {
    Name = u".";
  } else if (Entry == "..") {
    Name = u"..";
    Components.pop_back ();
  } else {
    if (!HostNameToUefi (Entry, &Name)) {
      return false;
    }
    Components.push_back (Entry);
  }
  int PathFd = VolumeOpen (File->Volume, VolumeJoin (Components), O_PATH);
  if (PathFd < 0) {
    return false;
  }
  int Fd = VolumeReopen (PathFd);
  EFI_STATUS Status = FileInfoBuild (File->Volume, Fd >= 0 ? Fd : PathFd, Components.empty (), Name, Info);
  if (Fd >= 0) {
    close (Fd);
  }
  close (PathFd);
  return !EFI_ERROR (Status);
}

EFI_STATUS
DirectoryRead (HostFile *File, UINTN *BufferSize, VOID *Buffer)
{
  if (!File->ListingTaken) {
    std::vector<std::string> Names;
    if (!VolumeList (File->Volume, File->Components, &Names)) {
      return EFI_DEVICE_ERROR;
    }
    File->Listing.clear ();
    if (!File->Components.empty ()) {
      File->Listing.push_back (".");
      File->Listing.push_back ("..");
    }
    File->Listing.insert (File->Listing.end (), Names.begin (), Names.end ());
    File->ListingTaken = true;
    File->ListingIndex = 0;
  }
  std::vector<UINT8> Info;
  while (File->ListingIndex < File->Listing.size () && !ListingEntryInfo (File, File->Listing[File->ListingIndex], &Info)) {
    File->ListingIndex++;
  }
  if (File->ListingIndex >= File->Listing.size ()) {
    *BufferSize = 0;
    return EFI_SUCCESS;
  }
  if (*BufferSize < Info.size ()) {
    *BufferSize = Info.size ();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  memcpy (Buffer, Info.data (), Info.size ());
  *BufferSize = Info.size ();
  File->ListingIndex++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FileRead (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  HostFile *File = FileFromProtocol (This, "Read");
  if (File == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (File->Deleted) {
    return EFI_DEVICE_ERROR;
  }
  if (File->Directory) {
    return DirectoryRead (File, BufferSize, Buffer);
  }
  if (*BufferSize != 0 && Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  struct stat Stat;
  if (fstat (File->Fd, &Stat) != 0) {
    return EFI_DEVICE_ERROR;
  }
  UINT64 Size = (UINT64)Stat.st_size;
  if (File->Position > Size) {
    return EFI_DEVICE_ERROR;
  }
  UINT64 Wanted = std::min<UINT64> (*BufferSize, Size - File->Position);
  // Short without an error: the file shrank meanwhile.
  UINT64 Done = HostRead (File->Fd, Buffer, (size_t)Wanted, (off_t)File->Position);
  if (Done < Wanted && errno != 0) {
    return EFI_DEVICE_ERROR;
  }
  File->Position += Done;
  *BufferSize     = Done;
  return EFI_SUCCESS;
}

// A write sets the archive bit, as FAT does.
void
MarkArchive (HostFile *File)
{
  struct stat Stat;
  if (fstat (File->Fd, &Stat) != 0) {
    return;
  }
  StoredAttributes Stored = AttributesLoad (File->Volume, File->Fd, Stat);
  if (!Stored.Present || (Stored.Attributes & EFI_FILE_ARCHIVE) == 0) {
    Stored.Present     = true;
    Stored.Attributes |= EFI_FILE_ARCHIVE;
    AttributesStore (File->Volume, File->Fd, Stat, Stored);
  }
}

EFI_STATUS EFIAPI
FileWrite (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  HostFile *File = FileFromProtocol (This, "Write");
  if (File == nullptr || BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (File->Deleted) {
    return EFI_DEVICE_ERROR;
  }
  if (File->Directory) {
    return EFI_UNSUPPORTED;
  }
  if (!File->Writable) {
    return EFI_ACCESS_DENIED;
  }
  if (VolumeReadOnly (File->Volume)) {
    return EFI_WRITE_PROTECTED;
  }
  UINT64 Wanted = *BufferSize;
  if (File->Position > kFatFileSizeMax) {
    *BufferSize = 0;
    return EFI_VOLUME_FULL;
  }
  UINT64     Room   = kFatFileSizeMax - File->Position;
  EFI_STATUS Status = EFI_SUCCESS;
  if (Wanted > Room) {
    Wanted = Room;
    Status = EFI_VOLUME_FULL;
  }
  UINT64 Done = HostWrite (File->Fd, Buffer, (size_t)Wanted, (off_t)File->Position);
  if (Done < Wanted) {
    Status = StatusFromErrno (errno);
    if (Status == EFI_ACCESS_DENIED || Status == EFI_NOT_FOUND) {
      Status = EFI_DEVICE_ERROR;
    }
  }
  File->Position += Done;
  *BufferSize     = Done;
  if (Done > 0) {
    MarkArchive (File);
  }
  return Status;
}

EFI_STATUS EFIAPI
FileGetPosition (EFI_FILE_PROTOCOL *This, UINT64 *Position)
{
  HostFile *File = FileFromProtocol (This, "GetPosition");
  if (File == nullptr || Position == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (File->Deleted) {
    return EFI_DEVICE_ERROR;
  }
  if (File->Directory) {
    return EFI_UNSUPPORTED;
  }
  *Position = File->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FileSetPosition (EFI_FILE_PROTOCOL *This, UINT64 Position)
{
  HostFile *File = FileFromProtocol (This, "SetPosition");
  if (File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (File->Deleted) {
    return EFI_DEVICE_ERROR;
  }
  if (File->Directory) {
    if (Position != 0) {
      return EFI_UNSUPPORTED;
    }
    File->ListingTaken = false;   // the next read starts a fresh listing
    File->ListingIndex = 0;
    return EFI_SUCCESS;
  }
  if (Position == 0xFFFFFFFFFFFFFFFFULL) {
    struct stat Stat;
    if (fstat (File->Fd, &Stat) != 0) {
      return EFI_DEVICE_ERROR;
    }
    Position = (UINT64)Stat.st_size;
  }
  File->Position = Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FileGetInfoEntry (EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer)
{
  HostFile *File = FileFromProtocol (This, "GetInfo");
  if (File == nullptr || InformationType == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return FileGetInfo (File, *InformationType, BufferSize, Buffer);
}

EFI_STATUS EFIAPI
FileSetInfoEntry (EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN BufferSize, VOID *Buffer)
{
  HostFile *File = FileFromProtocol (This, "SetInfo");
  if (File == nullptr || InformationType == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return FileSetInfo (File, *InformationType, BufferSize, Buffer);
}

EFI_STATUS EFIAPI
FileFlush (EFI_FILE_PROTOCOL *This)
{
  HostFile *File = FileFromProtocol (This, "Flush");
  if (File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (File->Deleted) {
    return EFI_DEVICE_ERROR;
  }
  if (!File->Writable) {
    return EFI_ACCESS_DENIED;
  }
  if (VolumeReadOnly (File->Volume)) {
    return EFI_WRITE_PROTECTED;
  }
  if (fsync (File->Fd) != 0) {
    return errno == ENOSPC || errno == EDQUOT ? EFI_VOLUME_FULL : EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

// The work of an Ex call is done; its status goes into the token and the token's event fires.
EFI_STATUS
TokenComplete (EFI_FILE_IO_TOKEN *Token, EFI_STATUS Status)
{
  Token->Status = Status;
  if (Token->Event == nullptr) {
    return Status;
  }
  if (EFI_ERROR (BootServices ()->SignalEvent (Token->Event))) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FileOpenEx (EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
            UINT64 Attributes, EFI_FILE_IO_TOKEN *Token)
{
  if (FileFromProtocol (This, "OpenEx") == nullptr || Token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return TokenComplete (Token, FileOpenCommon (This, NewHandle, FileName, OpenMode, Attributes));
}

EFI_STATUS EFIAPI
FileReadEx (EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token)
{
  if (FileFromProtocol (This, "ReadEx") == nullptr || Token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN      Size   = Token->BufferSize;
  EFI_STATUS Status = FileRead (This, &Size, Token->Buffer);
  Token->BufferSize = Size;
  return TokenComplete (Token, Status);
}

EFI_STATUS EFIAPI
FileWriteEx (EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token)
{
  if (FileFromProtocol (This, "WriteEx") == nullptr || Token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN      Size   = Token->BufferSize;
  EFI_STATUS Status = FileWrite (This, &Size, Token->Buffer);
  Token->BufferSize = Size;
  return TokenComplete (Token, Status);
}

EFI_STATUS EFIAPI
FileFlushEx (EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token)
{
  if (FileFromProtocol (This, "FlushEx") == nullptr || Token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return TokenComplete (Token, FileFlush (This));
}

}  // namespace

HostFile *
FileFromProtocol (EFI_FILE_PROTOCOL *This, const char *Service)
{
  if (This == nullptr) {
    return nullptr;
  }
  HostFile *File = RecordOfMember (This, &HostFile::File);
  if (Files ().count (File) == 0 || File->Signature != HostFile::kSignature) {
    Misuse ("file protocol %s called on %p, which is no open file", Service, (void *)This);
    return nullptr;
  }
  return File;
}

EFI_STATUS
FileResolve (HostVolume *Volume, const std::vector<std::string> &Start, const std::u16string &Path,
             std::vector<std::string> *Parent, std::u16string *Name, std::string *HostName, LookupResult *Found)
{
  std::vector<std::u16string> Parts;
  size_t                      Begin = 0;
  while (Begin <= Path.size ()) {
    size_t End = Path.find (u'\\', Begin);
    if (End == std::u16string::npos) {
      End = Path.size ();
    }
    if (End > Begin) {
      Parts.push_back (Path.substr (Begin, End - Begin));
    }
    Begin = End + 1;
  }
  std::vector<std::string> Current;
  if (Path.empty () || Path[0] != u'\\') {
    Current = Start;
  }
  for (size_t Index = 0; Index < Parts.size (); Index++) {
    std::u16string Part = FatNameTrim (Parts[Index]);
    bool           Last = Index + 1 == Parts.size ();
    if (Part.empty ()) {
      Part = Parts[Index];   // "...": no name at all, which no entry has and none can be given
    }
    if (Part == u".") {
      continue;
    }
    if (Part == u"..") {
      if (!Current.empty ()) {
        Current.pop_back ();   // lexical: ".." of the root is the root
      }
      continue;
    }
    std::string  Host;
    LookupResult Result = FatNameValid (Part) ? VolumeLookup (Volume, Current, Part, &Host) : LookupResult::Missing;
    if (Last) {
      *Parent   = std::move (Current);
      *Name     = Part;
      *HostName = Host;
      *Found    = Result;
      return EFI_SUCCESS;
    }
    if (Result != LookupResult::Found) {
      return EFI_NOT_FOUND;
    }
    int PathFd = VolumeOpen (Volume, VolumeJoin (Current, Host), O_PATH | O_DIRECTORY);
    if (PathFd < 0) {
      return EFI_NOT_FOUND;   // a file where a directory was expected
    }
    close (PathFd);
    Current.push_back (Host);
  }
  *Parent = std::move (Current);
  Name->clear ();
  HostName->clear ();
  *Found = LookupResult::Found;
  return EFI_SUCCESS;
}

EFI_STATUS
FileOpenRoot (HostVolume *Volume, EFI_FILE_PROTOCOL **Root)
{
  int PathFd = VolumeOpen (Volume, "", O_PATH | O_DIRECTORY);
  if (PathFd < 0) {
    return EFI_DEVICE_ERROR;
  }
  int Fd = VolumeReopen (PathFd);
  close (PathFd);
  if (Fd < 0) {
    return EFI_DEVICE_ERROR;
  }
  HostFile *File = FileNew (Volume, {}, Fd, true, !VolumeReadOnly (Volume));
  *Root          = &File->File;
  return EFI_SUCCESS;
}

void
FilesForget ()
{
  std::set<HostFile *> Open;
  Open.swap (Files ());
  for (HostFile *File : Open) {
    Files ().insert (File);
    FileFree (File);
  }
  for (HostFile *File : ClosedFiles ()) {
    delete File;
  }
  ClosedFiles ().clear ();
}

void
FilesMarkDeleted (const HostFile *Deleter, const std::vector<std::string> &Components)
{
  for (HostFile *File : Files ()) {
    if (File != Deleter && File->Volume == Deleter->Volume && File->Components == Components) {
      File->Deleted = true;
    }
  }
}

void
FilesRenamed (HostVolume *Volume, const std::vector<std::string> &Components, const std::vector<std::string> &Renamed)
{
  for (HostFile *File : Files ()) {
    if (File->Volume == Volume && File->Components.size () >= Components.size () &&
        std::equal (Components.begin (), Components.end (), File->Components.begin ())) {
      std::vector<std::string> Moved = Renamed;
      Moved.insert (Moved.end (), File->Components.begin () + (ptrdiff_t)Components.size (), File->Components.end ());
      File->Components = std::move (Moved);
    }
  }
}

}  // namespace hostfw
