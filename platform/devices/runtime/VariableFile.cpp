// The --vars file's records and its atomic replacement.
#include "devices/runtime/VariableFile.h"

#include "core/Core.h"
#include "core/HostUtil.h"
#include "core/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace hostfw {

namespace {

// Grows the vector by four bytes and writes the value into them in place, least significant byte
// first, whatever the host's own byte order.
void
PutU32 (std::vector<UINT8> &Out, UINT32 Value)
{
  Out.resize (Out.size () + sizeof Value);
  LeWrite32 (Out.data () + Out.size () - sizeof Value, Value);
}

// Reads errno, so call it before any close or unlink that could overwrite the failure being
// reported.
std::string
ErrnoText (const char *What, const std::string &Path)
{
  return std::string (What) + " " + Path + ": " + strerror (errno);
}

// A file descriptor closed on every return.
struct Fd {
  int Value;
  explicit Fd (int V) : Value (V) {}
  ~Fd () { if (Value >= 0) { close (Value); } }
  Fd (const Fd &) = delete;
  Fd &operator= (const Fd &) = delete;
};


// For example "vars" gives ".", "/vars" gives "/" and "a/b/vars" gives "a/b", so the result can be
// opened as a directory in each case.
std::string
DirectoryOf (const std::string &Path)
{
  size_t Slash = Path.rfind ('/');
  if (Slash == std::string::npos) {
    return ".";
  }
  if (Slash == 0) {
    return "/";
  }
  return Path.substr (0, Slash);
}

}  // namespace

// For example a record named "AB" with 3 bytes of data has NameSize 6 and takes 32 + 6 + 3 = 41
// bytes, of which the CRC covers the first 37.
std::vector<UINT8>
VariableRecordsEncode (const std::vector<VariableRecord> &Records)
{
  std::vector<UINT8> Out;
  for (const VariableRecord &Record : Records) {
    // Kept as an offset, not a pointer, because the vector may move its bytes as it grows.
    size_t Start    = Out.size ();
    UINT32 NameSize = (UINT32)((Record.Name.size () + 1) * sizeof (CHAR16));
    PutU32 (Out, NameSize);
    PutU32 (Out, (UINT32)Record.Data.size ());
    for (CHAR16 Char : Record.Name) {
      Out.push_back ((UINT8)Char);
      Out.push_back ((UINT8)(Char >> 8));
    }
    Out.push_back (0);
    Out.push_back (0);
    const UINT8 *Guid = (const UINT8 *)&Record.Guid;
    Out.insert (Out.end (), Guid, Guid + sizeof (EFI_GUID));
    PutU32 (Out, Record.Attributes);
    Out.insert (Out.end (), Record.Data.begin (), Record.Data.end ());
    PutU32 (Out, Crc32 (Out.data () + Start, Out.size () - Start));
  }
  return Out;
}

namespace {

constexpr size_t kMaxReportedDamage = 4;          // damaged places named in a Problem text
// Each candidate offset can cost a CRC over nearly the whole rest of the input, so without a limit
// a badly damaged file could take quadratic time.
constexpr size_t kResyncBudget      = 64 << 20;   // bytes checked for CRCs while looking for a record

// The record at Offset: true with it and its length, or false with why it is not one.
bool
RecordAt (const UINT8 *Bytes, size_t Size, size_t Offset, VariableRecord *Decoded, size_t *Length, std::string *Why)
{
  char   Text[96];
  size_t Left = Size - Offset;
  if (Left < kVariableRecordHeaderSize) {
    snprintf (Text, sizeof Text, "is truncated (%zu bytes left)", Left);
    *Why = Text;
    return false;
  }
  // Held in 64 bits so that two 32-bit sizes and the fixed part cannot wrap and slip past the
  // length check below.
  UINT64 NameSize   = LeRead32 (Bytes + Offset);
  UINT64 DataSize   = LeRead32 (Bytes + Offset + 4);
  UINT64 RecordSize = kVariableRecordFixedSize + NameSize + DataSize;
  if (RecordSize > Left) {
    snprintf (Text, sizeof Text, "is truncated (%llu bytes, %zu left)", (unsigned long long)RecordSize, Left);
    *Why = Text;
    return false;
  }
  const UINT8 *Record = Bytes + Offset;
  // The length check has already shown that the whole record, with its trailing CRC, lies inside
  // the buffer.
  if (Crc32 (Record, (size_t)RecordSize - 4) != LeRead32 (Record + RecordSize - 4)) {
    *Why = "has a bad CRC-32";
    return false;
  }
  // A name is a UCS-2 string whose only NUL is its last character.
  bool NameGood = NameSize >= 2 * sizeof (CHAR16) && NameSize % sizeof (CHAR16) == 0;
  std::u16string Name;
  // An empty name is refused before the loop, since at least one character and the NUL are needed.
  for (UINT64 Index = 0; NameGood && Index < NameSize; Index += 2) {
    CHAR16 Char = (CHAR16)(Record[8 + Index] | (Record[8 + Index + 1] << 8));
    bool   Last = Index + 2 == NameSize;
    // One comparison catches both faults: a NUL before the last character, and a last character
    // that is not a NUL.
    if ((Char == 0) != Last) {
      NameGood = false;
    } else if (!Last) {
      Name.push_back (Char);
    }
  }
  if (!NameGood) {
    *Why = "has no valid name";
    return false;
  }
  // Decoded and Length are filled only after every check has passed, so a failed call leaves them
  // alone.
  Decoded->Name = std::move (Name);
  memcpy (&Decoded->Guid, Record + 8 + NameSize, sizeof (EFI_GUID));
  Decoded->Attributes = LeRead32 (Record + 24 + NameSize);
  Decoded->Data.assign (Record + 28 + NameSize, Record + 28 + NameSize + DataSize);
  *Length = (size_t)RecordSize;
  return true;
}

// Whether a record could start at Offset, before its CRC is computed: sizes that fit and a
// name that ends in a NUL.
bool
MayStartRecord (const UINT8 *Bytes, size_t Size, size_t Offset, size_t *CrcBytes)
{
  // Ensures that the two sizes can be read, and that Size - Offset is at least the fixed part of a
  // record.
  if (Size - Offset < kVariableRecordFixedSize) {
    return false;
  }
  UINT64 NameSize = LeRead32 (Bytes + Offset);
  UINT64 DataSize = LeRead32 (Bytes + Offset + 4);
  if (NameSize < 2 * sizeof (CHAR16) || NameSize % sizeof (CHAR16) != 0 ||
      kVariableRecordFixedSize + NameSize + DataSize > Size - Offset) {
    return false;
  }
  // Points at the last character of the name. NameSize is at least 4 here, so the character before
  // it, at Nul[-2], is still part of the name.
  const UINT8 *Nul = Bytes + Offset + 8 + NameSize - 2;
  if (Nul[0] != 0 || Nul[1] != 0 || (Nul[-2] == 0 && Nul[-1] == 0)) {
    return false;
  }
  *CrcBytes = (size_t)(kVariableRecordFixedSize - 4 + NameSize + DataSize);
  // CrcBytes leaves out the stored CRC, so it is both the number of bytes to sum and the distance
  // from the record's start to that CRC.
  return true;
}

}  // namespace

// Store keeps one slot per variable and Index maps a key to its slot. A deletion only marks the
// slot dead, because removing it would shift the slots the index refers to. For example A=1, B=1,
// A=2, delete B, B=3 leaves the slots A=2, dead B, B=3, and the result is A=2, B=3: a variable
// created again goes to the end.
std::vector<VariableRecord>
VariableRecordsReplay (const std::vector<VariableRecord> &Records)
{
  struct KeyHash {
    size_t operator() (const std::pair<std::u16string, std::string> &Key) const
    {
      return std::hash<std::u16string> () (Key.first) ^ std::hash<std::string> () (Key.second);
    }
  };
  std::vector<VariableRecord> Store;
  std::vector<bool>           Live;
  std::unordered_map<std::pair<std::u16string, std::string>, size_t, KeyHash> Index;
  for (const VariableRecord &Record : Records) {
    std::pair<std::u16string, std::string> Key (Record.Name, std::string ((const char *)&Record.Guid, sizeof (EFI_GUID)));
    auto Found = Index.find (Key);
    if (Record.Data.empty ()) {
      if (Found != Index.end ()) {
        Live[Found->second] = false;
        Index.erase (Found);
      }
    } else if (Found != Index.end ()) {
      Store[Found->second] = Record;
    } else {
      // Runs before the push_back, while Store.size () is still the number of the slot the record
      // is about to get.
      Index.emplace (std::move (Key), Store.size ());
      Store.push_back (Record);
      Live.push_back (true);
    }
  }
  std::vector<VariableRecord> Result;
  for (size_t Index = 0; Index < Store.size (); Index++) {
    if (Live[Index]) {
      Result.push_back (std::move (Store[Index]));
    }
  }
  return Result;
}

// Good records are appended to Records even when the result is false, so a caller can keep what
// survived. Problem is appended to as well, not cleared first.
bool
VariableRecordsDecode (const UINT8 *Bytes, size_t Size, std::vector<VariableRecord> *Records, std::string *Problem,
                       size_t *TornTail)
{
  if (TornTail != nullptr) {
    *TornTail = 0;
  }
  size_t Offset  = 0;
  size_t Damaged = 0;   // damaged places
  size_t Budget  = kResyncBudget;
  char   Text[160];

  while (Offset < Size) {
    VariableRecord Decoded;
    size_t         Length = 0;
    std::string    Why;
    if (RecordAt (Bytes, Size, Offset, &Decoded, &Length, &Why)) {
      Records->push_back (std::move (Decoded));
      Offset += Length;
      continue;
    }
    // Resynchronise on the next offset where a whole record checks.
    size_t Next = Offset + 1;
    // Tries every byte offset, since a damaged size field says nothing reliable about where the
    // next record starts. The cheap test on sizes and name runs first and spares most offsets a
    // CRC.
    for (; Next < Size; Next++) {
      size_t CrcBytes = 0;
      if (!MayStartRecord (Bytes, Size, Next, &CrcBytes)) {
        continue;
      }
      // Giving up counts the rest of the input as one damaged place, or as a torn tail if the
      // record at Offset claims more bytes than remain.
      if (CrcBytes > Budget) {
        Next = Size;
        break;
      }
      // The budget is shared by all damaged places of one call, not renewed for each.
      Budget -= CrcBytes;
      // RecordAt repeats the CRC and also checks the inside of the name. The record found is not
      // stored here; the next pass of the outer loop decodes it at Next.
      if (Crc32 (Bytes + Next, CrcBytes) == LeRead32 (Bytes + Next + CrcBytes) &&
          RecordAt (Bytes, Size, Next, &Decoded, &Length, &Why)) {
        break;
      }
    }
    // The header test comes first so that the sizes are read only when all 8 bytes are there.
    bool Truncated = Size - Offset < kVariableRecordHeaderSize ||
                     kVariableRecordFixedSize + (UINT64)LeRead32 (Bytes + Offset) + LeRead32 (Bytes + Offset + 4) >
                       Size - Offset;
    // Only a record that runs past the end with nothing good found after it counts as torn. For
    // example, if 20 bytes of a 41-byte record were written, TornTail becomes 20. A last record of
    // full length with a bad CRC is still damage.
    if (TornTail != nullptr && Next >= Size && Truncated) {
      *TornTail = Size - Offset;
      break;
    }
    if (Damaged < kMaxReportedDamage) {
      if (Next < Size) {
        snprintf (Text, sizeof Text, "%srecord at offset %zu %s (%zu bytes skipped)", Damaged == 0 ? "" : "; ", Offset,
                  Why.c_str (), Next - Offset);
      } else {
        snprintf (Text, sizeof Text, "%srecord at offset %zu %s (the last %zu bytes skipped)",
                  Damaged == 0 ? "" : "; ", Offset, Why.c_str (), Size - Offset);
      }
      *Problem += Text;
    }
    Damaged++;
    // Next equals Size when no further record was found, which ends the loop.
    Offset = Next;
  }
  if (Damaged > kMaxReportedDamage) {
    snprintf (Text, sizeof Text, "; %zu more damaged places", Damaged - kMaxReportedDamage);
    *Problem += Text;
  }
  return Damaged == 0;
}


bool
VariableFileRead (const std::string &Path, size_t MaxSize, std::vector<UINT8> *Bytes, VariableFileState *State,
                  std::string *Error)
{
  // A missing file is a success with no bytes, so the caller can create it. On a failure State is
  // not set.
  switch (RegularFileRead (Path, MaxSize, Bytes, Error)) {
    case RegularFileResult::Missing:
      *State = VariableFileState::Missing;
      Bytes->clear ();
      return true;
    case RegularFileResult::Failed:
      return false;
    case RegularFileResult::Read:
      break;
  }
  // Write bits decide, as for --disk: the superuser could write the file all the same.
  struct stat Info;
  bool Writable = stat (Path.c_str (), &Info) == 0 && (Info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  if (Writable) {
    // Tests actual access, which the mode bits alone do not show. Without O_TRUNC the contents
    // stay, and the descriptor closes at the end of this block.
    Fd File (open (Path.c_str (), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    Writable = File.Value >= 0;
  }
  *State = Writable ? VariableFileState::Writable : VariableFileState::ReadOnly;
  return true;
}

namespace {

// The file a symbolic link names (so that the link stays a link), else Path itself.
std::string
ResolvedPath (const std::string &Path)
{
  struct stat Link;
  if (lstat (Path.c_str (), &Link) == 0 && S_ISLNK (Link.st_mode)) {
    // Fails for a link whose target does not exist, and then the link's own path is returned. The
    // buffer comes from malloc, so it is freed here.
    if (char *Target = realpath (Path.c_str (), nullptr)) {
      std::string Resolved = Target;
      free (Target);
      return Resolved;
    }
  }
  return Path;
}

std::string
BaseNameOf (const std::string &Path)
{
  size_t Slash = Path.rfind ('/');
  return Slash == std::string::npos ? Path : Path.substr (Slash + 1);
}

// Temporary files are PATH.tmp-PID-N.
constexpr const char *kTemporaryMark = ".tmp-";

// With the base "vars", "vars.tmp-123-4" matches, while "vars.tmp-123" and "vars.tmp-1-2-3" do
// not, having no dash or two after the mark.
bool
IsTemporaryOf (const std::string &Name, const std::string &Base)
{
  std::string Prefix = Base + kTemporaryMark;
  if (Name.size () <= Prefix.size () || Name.compare (0, Prefix.size (), Prefix) != 0) {
    return false;
  }
  size_t Dashes = 0;
  for (size_t Index = Prefix.size (); Index < Name.size (); Index++) {
    char Char = Name[Index];
    if (Char == '-') {
      Dashes++;
    } else if (Char < '0' || Char > '9') {
      return false;
    }
  }
  return Dashes == 1;
}

// Removes the temporaries of killed runs; only called with the lock held.
void
RemoveStaleTemporaries (const std::string &Path)
{
  std::string Directory = DirectoryOf (Path);
  std::string Base      = BaseNameOf (Path);
  DIR *Listing = opendir (Directory.c_str ());
  if (Listing == nullptr) {
    // Cleaning up is optional: leftovers do no harm to the variables, so a failure is not
    // reported.
    return;
  }
  while (struct dirent *Entry = readdir (Listing)) {
    if (IsTemporaryOf (Entry->d_name, Base)) {
      unlinkat (dirfd (Listing), Entry->d_name, 0);
    }
  }
  closedir (Listing);
}

// Creates a new file of a name no other file has, never through a link; Name receives it.
int
CreateExclusive (const std::string &Stem, mode_t Mode, std::string *Name)
{
  // The process ID keeps concurrent runs apart, and the counter keeps apart the files of one run.
  static unsigned mCounter;
  for (int Attempt = 0; Attempt < 1000; Attempt++) {
    *Name = Stem + std::to_string (getpid ()) + "-" + std::to_string (++mCounter);
    int File = open (Name->c_str (), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
    // Only a name already taken is worth another try. For any other error the caller reads errno.
    if (File >= 0 || errno != EEXIST) {
      return File;
    }
  }
  errno = EEXIST;
  return -1;
}

// Writes, syncs and closes File; false (errno set) on any failure.
bool
WriteAndClose (int File, const std::vector<UINT8> &Bytes)
{
  bool Good = HostWrite (File, Bytes.data (), Bytes.size ()) == Bytes.size () && fsync (File) == 0;
  // The close below may change errno, which must still describe the write or sync that failed.
  // File is closed on every path, so callers must not close it again.
  int  Saved = errno;
  if (close (File) != 0 && Good) {
    return false;
  }
  errno = Saved;
  return Good;
}

// Takes the path of a file, not of its directory. Failures are ignored, as the file itself is
// already in place by then.
void
SyncDirectory (const std::string &Path)
{
  Fd Directory (open (DirectoryOf (Path).c_str (), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Directory.Value >= 0) {
    fsync (Directory.Value);
  }
}

}  // namespace

int
VariableFileLock (const std::string &Path, bool *InUse, std::string *Error)
{
  *InUse = false;
  // Built from the resolved path, so runs that reach one file through different links compete for
  // the same lock.
  std::string LockPath = ResolvedPath (Path) + ".lock";
  struct stat Wanted;
  if (const char *Value = getenv (kVariableLockEnvironment)) {
    // A restart of this machine: the lock it held is handed over, not taken again.
    int Handed = atoi (Value);
    // Removed at once so that neither a later call nor a child process takes the number for a lock
    // of its own.
    unsetenv (kVariableLockEnvironment);
    struct stat Held;
    // The number is only trusted if it is open on the very lock file, by device and inode. No
    // flock call is needed: the lock belongs to the open file description, which survives exec,
    // and a second open of the file would conflict with it.
    if (Handed >= 0 && fstat (Handed, &Held) == 0 && stat (LockPath.c_str (), &Wanted) == 0 &&
        Held.st_dev == Wanted.st_dev && Held.st_ino == Wanted.st_ino) {
      // Undoes what VariableFileKeepLock did, so that other programs started later do not inherit
      // the lock.
      fcntl (Handed, F_SETFD, FD_CLOEXEC);
      RemoveStaleTemporaries (ResolvedPath (Path));
      return Handed;
    }
    // Standard input, output and error stay open even if the variable names one of them; atoi also
    // gives 0 for text that is no number.
    if (Handed > 2) {
      close (Handed);
    }
  }
  int Lock = open (LockPath.c_str (), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (Lock < 0) {
    *Error = ErrnoText ("cannot create the lock file", LockPath);
    return -1;
  }
  struct stat Info;
  if (fstat (Lock, &Info) != 0 || !S_ISREG (Info.st_mode)) {
    *Error = "the lock file " + LockPath + " is not a regular file";
    close (Lock);
    return -1;
  }
  // Does not wait for another holder: a held lock fails with EWOULDBLOCK, which sets InUse. Only
  // an interrupted call is repeated.
  while (flock (Lock, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    *InUse = errno == EWOULDBLOCK;
    *Error = *InUse ? Path + " is in use by another hostfw run (lock " + LockPath + ")"
                    : ErrnoText ("cannot lock", LockPath);
    close (Lock);
    return -1;
  }
  // Must follow the lock, as until then a temporary file may belong to a run that is still writing
  // it.
  RemoveStaleTemporaries (ResolvedPath (Path));
  return Lock;
}

void
VariableFileKeepLock (int Descriptor)
{
  if (Descriptor < 0) {
    return;
  }
  // Clears the close-on-exec flag, the only descriptor flag, so the descriptor and its lock pass
  // to the new program.
  fcntl (Descriptor, F_SETFD, 0);
  setenv (kVariableLockEnvironment, std::to_string (Descriptor).c_str (), 1);
}

bool
VariableFileWrite (const std::string &Given, const std::vector<UINT8> &Bytes, std::string *Error)
{
  // Renaming over a link would replace the link itself and leave its target with the old contents.
  std::string Path = ResolvedPath (Given);
  std::string Temporary;
  // Made in the target's own directory because rename cannot move a file between file systems.
  int File = CreateExclusive (Path + kTemporaryMark, 0644, &Temporary);
  if (File < 0) {
    *Error = ErrnoText ("cannot create a temporary file beside", Path);
    return false;
  }
  // The new file keeps the permissions of the one it replaces.
  struct stat Old;
  if (stat (Path.c_str (), &Old) == 0) {
    fchmod (File, Old.st_mode & 07777);
  }
  // The data is synced before the rename; otherwise a crash could leave the final name on a file
  // whose contents never reached the disk.
  if (!WriteAndClose (File, Bytes)) {
    *Error = ErrnoText ("cannot write", Temporary);
    unlink (Temporary.c_str ());
    return false;
  }
  if (rename (Temporary.c_str (), Path.c_str ()) != 0) {
    *Error = ErrnoText ("cannot replace", Path);
    unlink (Temporary.c_str ());
    return false;
  }
  // The rename is durable only once the directory is.
  SyncDirectory (Path);
  return true;
}

// Has no O_CREAT, so a missing file is an error. After VariableFileWrite an older descriptor still
// refers to the replaced file, so the log has to be opened again.
int
VariableFileOpenLog (const std::string &Given, std::string *Error)
{
  std::string Path = ResolvedPath (Given);
  int File = open (Path.c_str (), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (File < 0) {
    *Error = ErrnoText ("cannot open", Path);
  }
  return File;
}

bool
VariableFileAppend (int Descriptor, const std::string &Given, UINT64 Size, const std::vector<UINT8> &Bytes,
                    bool *Damaged, std::string *Error)
{
  *Damaged = false;
  std::string Path = ResolvedPath (Given);
  struct stat Open, Named;
  // If another program renamed a new file over Path, Descriptor would still write to the old one
  // and the change would be lost. A different length means that someone else wrote. Damaged is set
  // in these cases so that the caller replaces the file.
  if (fstat (Descriptor, &Open) != 0 || stat (Path.c_str (), &Named) != 0 || Open.st_dev != Named.st_dev ||
      Open.st_ino != Named.st_ino || Open.st_nlink == 0 || (UINT64)Open.st_size != Size) {
    *Error = Path + " was changed or removed by another program";
    *Damaged = true;
    return false;
  }
  if (HostWrite (Descriptor, Bytes.data (), Bytes.size ()) == Bytes.size () && fdatasync (Descriptor) == 0) {
    return true;
  }
  *Error = ErrnoText ("cannot write", Path);
  *Damaged = ftruncate (Descriptor, (off_t)Size) != 0 || fdatasync (Descriptor) != 0;
  // With Damaged false the file is back to Size bytes, and a later append can use the same Size.
  return false;
}

// Path is used as given, so for a symbolic link the copy is made beside the link and not beside
// its target.
std::string
VariableFileSetAside (const std::string &Path, const std::vector<UINT8> &Bytes, std::string *Error)
{
  for (unsigned Number = 1; Number < 100000; Number++) {
    std::string Aside = Path + ".damaged-" + std::to_string (Number);
    int File = open (Aside.c_str (), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (File < 0) {
      // O_EXCL makes the existence test and the creation one step, so an earlier copy is never
      // overwritten.
      if (errno == EEXIST) {
        continue;
      }
      *Error = ErrnoText ("cannot create", Aside);
      return {};
    }
    if (!WriteAndClose (File, Bytes)) {
      *Error = ErrnoText ("cannot write", Aside);
      unlink (Aside.c_str ());
      return {};
    }
    // Makes the copy's name durable before the caller goes on to replace the original.
    SyncDirectory (Aside);
    return Aside;
  }
  *Error = "no free name for a copy of " + Path;
  return {};
}

}  // namespace hostfw
