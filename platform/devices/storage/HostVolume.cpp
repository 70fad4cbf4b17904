// A host directory as a volume: every path is opened beneath the directory (links that lead out
// are refused by the kernel), names are found ignoring case, and the FAT attributes the host
// cannot hold live in an extended attribute (or in memory where the host refuses those).
#include "devices/storage/Storage.h"
#include "core/HostUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace hostfw {

namespace {

constexpr const char *kAttributeName = "user.hostfw.fat";
constexpr const char *kLabelName     = "user.hostfw.label";
constexpr UINT8       kAttributeVersion = 1;
// Layout of the record: byte 0 the version, byte 1 the FAT bits, byte 2 whether a creation time
// follows, bytes 4 to 7 its nanoseconds and bytes 8 to 15 its seconds, both little-endian.
constexpr size_t      kAttributeSize    = 16;
constexpr UINT8       kStoredBits       = EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE;

// Set when the kernel lacks openat2: paths are then walked one name at a time and links refused.
bool mNoOpenat2 = false;

int
WalkWithoutLinks (int RootFd, const std::string &Path, int Flags, mode_t Mode)
{
  std::vector<std::string> Names;
  size_t                   Start = 0;
  while (Start <= Path.size ()) {
    size_t End = Path.find ('/', Start);
    if (End == std::string::npos) {
      End = Path.size ();
    }
    if (End > Start) {
      Names.push_back (Path.substr (Start, End - Start));
    }
    Start = End + 1;
  }
  // Works on a duplicate, so the loop can close each directory as it goes without closing the
  // volume's RootFd.
  int Directory = fcntl (RootFd, F_DUPFD_CLOEXEC, 0);
  if (Directory < 0) {
    return -1;
  }
  // An empty path, or one of slashes alone, means the root directory itself.
  if (Names.empty ()) {
    int Fd = openat (Directory, ".", Flags | O_CLOEXEC, Mode);
    close (Directory);
    return Fd;
  }
  for (size_t Index = 0; Index + 1 < Names.size (); Index++) {
    // O_NOFOLLOW covers just the last name of a path, which is why the names are opened one by
    // one: a link anywhere along the way fails.
    int Next = openat (Directory, Names[Index].c_str (), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int Saved = errno;
    close (Directory);
    if (Next < 0) {
      errno = Saved;
      return -1;
    }
    Directory = Next;
  }
  int Fd    = openat (Directory, Names.back ().c_str (), Flags | O_NOFOLLOW | O_CLOEXEC, Mode);
  int Saved = errno;
  close (Directory);
  if (Fd >= 0) {
    // With O_PATH, O_NOFOLLOW opens the link itself and does not fail, so a link has to be
    // recognised here and turned into ELOOP.
    struct stat Stat;
    if (fstat (Fd, &Stat) == 0 && S_ISLNK (Stat.st_mode)) {
      close (Fd);
      errno = ELOOP;
      return -1;
    }
    return Fd;
  }
  errno = Saved;
  return -1;
}

// A directory's entries as host names (without "." and "..").
bool
ReadDirectory (HostVolume *Volume, const std::vector<std::string> &Components, std::vector<std::string> *Names)
{
  int PathFd = VolumeOpen (Volume, VolumeJoin (Components), O_PATH | O_DIRECTORY);
  if (PathFd < 0) {
    return false;
  }
  // An O_PATH descriptor cannot be read from, so the directory is opened again for reading.
  int Fd = VolumeReopen (PathFd);
  close (PathFd);
  if (Fd < 0) {
    return false;
  }
  // From here on the stream owns Fd, and closedir closes it.
  DIR *Stream = fdopendir (Fd);
  if (Stream == nullptr) {
    close (Fd);
    return false;
  }
  Names->clear ();
  while (struct dirent *Entry = readdir (Stream)) {
    if (strcmp (Entry->d_name, ".") != 0 && strcmp (Entry->d_name, "..") != 0) {
      Names->push_back (Entry->d_name);
    }
  }
  closedir (Stream);
  // The host returns entries in no fixed order. Sorting makes listings repeatable and settles
  // which of several names differing in case VolumeLookup finds first.
  std::sort (Names->begin (), Names->end ());
  return true;
}

// An entry is part of the volume when it is (or links, inside the volume, to) a regular file or
// a directory.
bool
EntryVisible (HostVolume *Volume, const std::vector<std::string> &Components, const std::string &HostName)
{
  // O_PATH looks at the entry without opening its content, so a pipe or device is not touched. A
  // link that leads out of the volume, or to nothing, fails to open and is not visible.
  int Fd = VolumeOpen (Volume, VolumeJoin (Components, HostName), O_PATH);
  if (Fd < 0) {
    return false;
  }
  struct stat Stat;
  bool        Visible = fstat (Fd, &Stat) == 0 && (S_ISREG (Stat.st_mode) || S_ISDIR (Stat.st_mode));
  close (Fd);
  return Visible;
}

// Tells a file system that has no extended attributes from a failure on one file; just the former
// switches the volume to memory.
bool
ExtendedAttributesRefused (int Error)
{
  return Error == ENOTSUP || Error == EOPNOTSUPP;
}

void
RefuseExtendedAttributes (HostVolume *Volume)
{
  // Nothing here raises the flag again, so the message appears once for the volume.
  if (Volume->ExtendedAttributes) {
    Volume->ExtendedAttributes = false;
    DebugLog ("storage: %s keeps no extended attributes; hidden, system and archive bits last until the machine "
              "ends",
              Volume->Directory.c_str ());
  }
}

// fsetxattr on a file without the owner's write bit: the bit is lent for the call.
int
SetAttribute (int Fd, const char *Name, const void *Value, size_t Size)
{
  if (fsetxattr (Fd, Name, Value, Size, 0) == 0) {
    return 0;
  }
  int         Error = errno;
  struct stat Stat;
  // The bit is lent only when its absence explains the refusal; with the bit present the first
  // error is returned.
  if ((Error == EACCES || Error == EPERM) && fstat (Fd, &Stat) == 0 && (Stat.st_mode & S_IWUSR) == 0 &&
      fchmod (Fd, (Stat.st_mode & 07777) | S_IWUSR) == 0) {
    int Result = fsetxattr (Fd, Name, Value, Size, 0);
    Error      = errno;
    // The old mode is put back whether or not the second try worked, and Error keeps that try's
    // result across the call.
    fchmod (Fd, Stat.st_mode & 07777);
    if (Result == 0) {
      return 0;
    }
  }
  errno = Error;
  return -1;
}

}  // namespace

// With Use false the walk is taken at once. With true VolumeOpen tries openat2 again, and still
// falls back if the kernel lacks it.
void
VolumeUseOpenat2 (bool Use)
{
  mNoOpenat2 = !Use;
}

int
VolumeOpen (HostVolume *Volume, const std::string &Path, int Flags, mode_t Mode)
{
  const char *Name = Path.empty () ? "." : Path.c_str ();
  if (!mNoOpenat2) {
    struct open_how How = {};
    How.flags           = (UINT64)(Flags | O_CLOEXEC);
    // openat2 rejects a nonzero mode without O_CREAT, where openat ignores it.
    How.mode            = (Flags & O_CREAT) != 0 ? Mode : 0;
    How.resolve         = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long Fd             = syscall (SYS_openat2, Volume->RootFd, Name, &How, sizeof (How));
    // Just ENOSYS leads to the fallback. Other errors, such as EXDEV for a path that leaves the
    // volume, are the answer.
    if (Fd >= 0 || errno != ENOSYS) {
      return (int)Fd;
    }
    mNoOpenat2 = true;
    DebugLog ("storage: no openat2; symbolic links inside --fs directories are not followed");
  }
  return WalkWithoutLinks (Volume->RootFd, Path, Flags, Mode);
}

// Turns an O_PATH descriptor into one that can be read or written, with its own file position. The
// caller owns the result, and PathFd stays open.
int
VolumeReopen (int PathFd, bool Write)
{
  struct stat Stat;
  if (fstat (PathFd, &Stat) != 0) {
    return -1;
  }
  // The type is checked before the open, since opening a pipe or a device can block or have
  // effects of its own.
  if (!S_ISREG (Stat.st_mode) && !S_ISDIR (Stat.st_mode)) {
    errno = ENXIO;
    return -1;
  }
  char Link[64];
  snprintf (Link, sizeof (Link), "/proc/self/fd/%d", PathFd);
  // Directories cannot be opened for writing, so Write is ignored for them.
  int Flags = S_ISDIR (Stat.st_mode) ? O_RDONLY | O_DIRECTORY : (Write ? O_RDWR : O_RDONLY);
  return open (Link, Flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The root, with no components, gives an empty path, which VolumeOpen reads as ".".
std::string
VolumeJoin (const std::vector<std::string> &Components)
{
  std::string Path;
  for (const std::string &Component : Components) {
    if (!Path.empty ()) {
      Path += '/';
    }
    Path += Component;
  }
  return Path;
}

std::string
VolumeJoin (const std::vector<std::string> &Components, const std::string &Name)
{
  std::string Path = VolumeJoin (Components);
  return Path.empty () ? Name : Path + "/" + Name;
}

// Tries the exact spelling first and scans the directory ignoring case only if that is absent.
// With "README" and "Readme" both on the host, each can be reached by its own name. HostName is
// set only for Found.
LookupResult
VolumeLookup (HostVolume *Volume, const std::vector<std::string> &Components, const std::u16string &Name,
              std::string *HostName)
{
  std::string Exact;
  if (UefiNameToHost (Name, &Exact)) {
    int DirectoryFd = VolumeOpen (Volume, VolumeJoin (Components), O_PATH | O_DIRECTORY);
    if (DirectoryFd < 0) {
      return LookupResult::Missing;
    }
    struct stat Stat;
    // The link itself is looked at here, so a broken or outward link counts as an existing name
    // and is reported as Invisible, not Missing.
    bool        Exists = fstatat (DirectoryFd, Exact.c_str (), &Stat, AT_SYMLINK_NOFOLLOW) == 0;
    close (DirectoryFd);
    if (Exists) {
      if (!EntryVisible (Volume, Components, Exact)) {
        return LookupResult::Invisible;
      }
      *HostName = Exact;
      return LookupResult::Found;
    }
  }
  std::vector<std::string> Names;
  if (!ReadDirectory (Volume, Components, &Names)) {
    return LookupResult::Missing;
  }
  bool Invisible = false;
  for (const std::string &Candidate : Names) {
    std::u16string CandidateName;
    if (!HostNameToUefi (Candidate, &CandidateName) || !NamesEqualIgnoringCase (CandidateName, Name)) {
      continue;
    }
    if (EntryVisible (Volume, Components, Candidate)) {
      *HostName = Candidate;
      return LookupResult::Found;
    }
    // The scan goes on, as a visible entry differing only in case may follow. Invisible tells the
    // caller that the name is taken on the host.
    Invisible = true;
  }
  return Invisible ? LookupResult::Invisible : LookupResult::Missing;
}

bool
VolumeList (HostVolume *Volume, const std::vector<std::string> &Components, std::vector<std::string> *Names)
{
  std::vector<std::string> All;
  if (!ReadDirectory (Volume, Components, &All)) {
    return false;
  }
  Names->clear ();
  for (const std::string &Candidate : All) {
    std::u16string Name;
    // Entries whose names have no UEFI form are dropped, as they could not be opened by name.
    if (HostNameToUefi (Candidate, &Name) && EntryVisible (Volume, Components, Candidate)) {
      Names->push_back (Candidate);
    }
  }
  return true;
}

bool
VolumeReadOnly (HostVolume *Volume)
{
  struct statvfs FileSystem;
  struct stat    Stat;
  if (fstatvfs (Volume->RootFd, &FileSystem) == 0 && (FileSystem.f_flag & ST_RDONLY) != 0) {
    return true;
  }
  // The mode bit is tested as well as the access below, because a process running as root passes
  // the access check even without the bit. A failing fstat counts as read-only.
  if (fstat (Volume->RootFd, &Stat) != 0 || (Stat.st_mode & S_IWUSR) == 0) {
    return true;
  }
  return faccessat (Volume->RootFd, ".", W_OK, AT_EACCESS) != 0;
}

StoredAttributes
AttributesLoad (HostVolume *Volume, int Fd, const struct stat &Stat)
{
  StoredAttributes Stored;
  if (Volume->ExtendedAttributes && Fd >= 0) {
    UINT8   Bytes[kAttributeSize];
    ssize_t Size = fgetxattr (Fd, kAttributeName, Bytes, sizeof (Bytes));
    // A record of another size or version is treated as absent.
    if (Size == (ssize_t)kAttributeSize && Bytes[0] == kAttributeVersion) {
      Stored.Present           = true;
      Stored.Attributes        = Bytes[1] & kStoredBits;
      Stored.HasCreateTime     = Bytes[2] != 0;
      // Keeps the nanoseconds below one second whatever the attribute holds.
      Stored.CreateNanoseconds = LeRead32 (Bytes + 4) % 1000000000U;
      Stored.CreateSeconds     = (INT64)LeRead64 (Bytes + 8);
      return Stored;
    }
    if (Size < 0 && ExtendedAttributesRefused (errno)) {
      RefuseExtendedAttributes (Volume);
    }
    // While extended attributes work, a missing record means no record, and memory is not
    // searched. If the call above has just turned them off, control goes on to the memory table.
    if (Volume->ExtendedAttributes) {
      return Stored;
    }
  }
  auto Found = Volume->MemoryAttributes.find ({ Stat.st_dev, Stat.st_ino });
  return Found != Volume->MemoryAttributes.end () ? Found->second : Stored;
}

bool
AttributesStore (HostVolume *Volume, int Fd, const struct stat &Stat, const StoredAttributes &Stored)
{
  if (Volume->ExtendedAttributes && Fd >= 0) {
    UINT8 Bytes[kAttributeSize] = {};
    Bytes[0]                    = kAttributeVersion;
    Bytes[1]                    = Stored.Attributes & kStoredBits;
    Bytes[2]                    = Stored.HasCreateTime ? 1 : 0;
    LeWrite32 (Bytes + 4, Stored.CreateNanoseconds);
    LeWrite64 (Bytes + 8, (UINT64)Stored.CreateSeconds);
    if (SetAttribute (Fd, kAttributeName, Bytes, sizeof (Bytes)) == 0) {
      return true;
    }
    // Other failures, such as a full disk, go back to the caller with errno set. Just a file
    // system without extended attributes falls through to memory, so that the request still
    // succeeds.
    if (!ExtendedAttributesRefused (errno)) {
      return false;
    }
    RefuseExtendedAttributes (Volume);
  }
  StoredAttributes Copy = Stored;
  Copy.Present          = true;
  Volume->MemoryAttributes[{ Stat.st_dev, Stat.st_ino }] = Copy;
  return true;
}

// A host can give a freed inode number to a new file, which would inherit the bits of an entry
// left behind.
void
AttributesForget (HostVolume *Volume, const struct stat &Stat)
{
  Volume->MemoryAttributes.erase ({ Stat.st_dev, Stat.st_ino });
}

std::u16string
VolumeLabel (HostVolume *Volume)
{
  // A label in memory takes precedence, as it was set after the host refused to store one.
  if (Volume->HasMemoryLabel) {
    return Volume->MemoryLabel;
  }
  std::u16string Label;
  int            Fd = VolumeReopen (Volume->RootFd);
  if (Fd < 0) {
    return Label;
  }
  char    Bytes[256];
  ssize_t Size = fgetxattr (Fd, kLabelName, Bytes, sizeof (Bytes));
  close (Fd);
  std::u16string Decoded;
  // A label that is missing or cannot be decoded reads as empty.
  if (Size > 0 && HostNameToUefi (std::string (Bytes, (size_t)Size), &Decoded)) {
    Label = Decoded;
  }
  return Label;
}

EFI_STATUS
VolumeSetLabel (HostVolume *Volume, const std::u16string &Label)
{
  std::string Bytes;
  if (!UefiNameToHost (Label, &Bytes)) {
    return EFI_INVALID_PARAMETER;
  }
  // Once a label is held in memory, later ones go there too; VolumeLabel looks there first and
  // would not see one written to the host.
  if (Volume->ExtendedAttributes && !Volume->HasMemoryLabel) {
    int Fd = VolumeReopen (Volume->RootFd);
    if (Fd < 0) {
      return StatusFromErrno (errno);
    }
    int Result = Bytes.empty () ? fremovexattr (Fd, kLabelName) : SetAttribute (Fd, kLabelName, Bytes.data (), Bytes.size ());
    int Error  = errno;
    close (Fd);
    // An empty label removes the attribute, and finding none to remove is success as well.
    if (Result == 0 || (Bytes.empty () && Error == ENODATA)) {
      return EFI_SUCCESS;
    }
    if (!ExtendedAttributesRefused (Error)) {
      return StatusFromErrno (Error);
    }
    RefuseExtendedAttributes (Volume);
  }
  Volume->HasMemoryLabel = true;
  Volume->MemoryLabel    = Label;
  return EFI_SUCCESS;
}

// Maps host errors to the statuses callers return. EXDEV is also how openat2 reports a path that
// leaves the volume, and ELOOP how WalkWithoutLinks reports a link, so both read as access denied.
EFI_STATUS
StatusFromErrno (int Error)
{
  switch (Error) {
    case ENOENT:
    case ENOTDIR:
      return EFI_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EEXIST:
    case ENOTEMPTY:
    case EXDEV:
    case ELOOP:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
      return EFI_ACCESS_DENIED;
    case EROFS:
      return EFI_WRITE_PROTECTED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return EFI_VOLUME_FULL;
    case ENAMETOOLONG:
      return EFI_INVALID_PARAMETER;
    case ENOMEM:
      return EFI_OUT_OF_RESOURCES;
    default:
      return EFI_DEVICE_ERROR;
  }
}

}  // namespace hostfw
