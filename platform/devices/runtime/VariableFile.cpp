// The --vars file's records and its atomic replacement.
#include "devices/runtime/VariableFile.h"

#include "core/Core.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostfw {

namespace {

void
PutU32 (std::vector<UINT8> &Out, UINT32 Value)
{
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Out.push_back ((UINT8)(Value >> Shift));
  }
}

UINT32
GetU32 (const UINT8 *Bytes)
{
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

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

bool
WriteAll (int Descriptor, const UINT8 *Bytes, size_t Size)
{
  while (Size > 0) {
    ssize_t Written = write (Descriptor, Bytes, Size);
    if (Written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    Bytes += Written;
    Size  -= (size_t)Written;
  }
  return true;
}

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

std::vector<UINT8>
VariableRecordsEncode (const std::vector<VariableRecord> &Records)
{
  std::vector<UINT8> Out;
  for (const VariableRecord &Record : Records) {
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

bool
VariableRecordsDecode (const UINT8 *Bytes, size_t Size, std::vector<VariableRecord> *Records, std::string *Problem)
{
  size_t Offset = 0;
  char   Text[160];

  while (Offset < Size) {
    size_t Left = Size - Offset;
    if (Left < kVariableRecordHeaderSize) {
      snprintf (Text, sizeof Text, "record at offset %zu is truncated (%zu bytes left)", Offset, Left);
      *Problem = Text;
      return false;
    }
    UINT64 NameSize   = GetU32 (Bytes + Offset);
    UINT64 DataSize   = GetU32 (Bytes + Offset + 4);
    UINT64 RecordSize = kVariableRecordFixedSize + NameSize + DataSize;
    if (RecordSize > Left) {
      snprintf (Text, sizeof Text, "record at offset %zu is truncated (%llu bytes, %zu left)", Offset,
                (unsigned long long)RecordSize, Left);
      *Problem = Text;
      return false;
    }
    const UINT8 *Record = Bytes + Offset;
    UINT32 Stored = GetU32 (Record + RecordSize - 4);
    if (Crc32 (Record, (size_t)RecordSize - 4) != Stored) {
      snprintf (Text, sizeof Text, "record at offset %zu has a bad CRC-32", Offset);
      *Problem = Text;
      return false;
    }
    // A name is a UCS-2 string whose only NUL is its last character.
    bool NameGood = NameSize >= 2 * sizeof (CHAR16) && NameSize % sizeof (CHAR16) == 0;
    std::u16string Name;
    for (UINT64 Index = 0; NameGood && Index < NameSize; Index += 2) {
      CHAR16 Char = (CHAR16)(Record[8 + Index] | (Record[8 + Index + 1] << 8));
      bool   Last = Index + 2 == NameSize;
      if ((Char == 0) != Last) {
        NameGood = false;
      } else if (!Last) {
        Name.push_back (Char);
      }
    }
    if (!NameGood) {
      snprintf (Text, sizeof Text, "record at offset %zu has no valid name", Offset);
      *Problem = Text;
      return false;
    }
    VariableRecord Decoded;
    Decoded.Name = Name;
    memcpy (&Decoded.Guid, Record + 8 + NameSize, sizeof (EFI_GUID));
    Decoded.Attributes = GetU32 (Record + 24 + NameSize);
    Decoded.Data.assign (Record + 28 + NameSize, Record + 28 + NameSize + DataSize);
    Records->push_back (std::move (Decoded));
    Offset += (size_t)RecordSize;
  }
  return true;
}

bool
VariableFileRead (const std::string &Path, std::vector<UINT8> *Bytes, bool *Exists, std::string *Error)
{
  Fd File (open (Path.c_str (), O_RDONLY | O_CLOEXEC));
  if (File.Value < 0) {
    if (errno == ENOENT) {
      *Exists = false;
      Bytes->clear ();
      return true;
    }
    *Error = ErrnoText ("cannot open", Path);
    return false;
  }
  struct stat Info;
  if (fstat (File.Value, &Info) != 0) {
    *Error = ErrnoText ("cannot read", Path);
    return false;
  }
  if (!S_ISREG (Info.st_mode)) {
    *Error = "not a regular file: " + Path;
    return false;
  }
  std::vector<UINT8> Content;
  UINT8 Chunk[65536];
  for (;;) {
    ssize_t Got = read (File.Value, Chunk, sizeof Chunk);
    if (Got < 0) {
      if (errno == EINTR) {
        continue;
      }
      *Error = ErrnoText ("cannot read", Path);
      return false;
    }
    if (Got == 0) {
      break;
    }
    Content.insert (Content.end (), Chunk, Chunk + Got);
  }
  *Exists = true;
  *Bytes  = std::move (Content);
  return true;
}

bool
VariableFileWrite (const std::string &Given, const std::vector<UINT8> &Bytes, std::string *Error)
{
  // Through a symbolic link to the file it names, so that the link stays a link.
  std::string Path = Given;
  struct stat Link;
  if (lstat (Given.c_str (), &Link) == 0 && S_ISLNK (Link.st_mode)) {
    if (char *Target = realpath (Given.c_str (), nullptr)) {
      Path = Target;
      free (Target);
    }
  }
  // One fixed temporary name: a run killed mid-write leaves at most this one file behind, and
  // the next write replaces it.
  std::string Temporary = Path + ".tmp";
  {
    Fd File (open (Temporary.c_str (), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (File.Value < 0) {
      *Error = ErrnoText ("cannot create", Temporary);
      return false;
    }
    // The new file keeps the permissions of the one it replaces.
    struct stat Old;
    if (stat (Path.c_str (), &Old) == 0) {
      fchmod (File.Value, Old.st_mode & 07777);
    }
    if (!WriteAll (File.Value, Bytes.data (), Bytes.size ()) || fsync (File.Value) != 0) {
      *Error = ErrnoText ("cannot write", Temporary);
      unlink (Temporary.c_str ());
      return false;
    }
    int Closed = close (File.Value);
    File.Value = -1;
    if (Closed != 0) {
      *Error = ErrnoText ("cannot write", Temporary);
      unlink (Temporary.c_str ());
      return false;
    }
  }
  if (rename (Temporary.c_str (), Path.c_str ()) != 0) {
    *Error = ErrnoText ("cannot replace", Path);
    unlink (Temporary.c_str ());
    return false;
  }
  // The rename is durable only once the directory is.
  Fd Directory (open (DirectoryOf (Path).c_str (), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Directory.Value >= 0) {
    fsync (Directory.Value);
  }
  return true;
}

std::string
VariableFileSetAside (const std::string &Path, std::string *Error)
{
  for (unsigned Number = 1; Number < 100000; Number++) {
    std::string Aside = Path + ".damaged-" + std::to_string (Number);
    struct stat Info;
    if (lstat (Aside.c_str (), &Info) == 0) {
      continue;
    }
    // link + unlink instead of rename: rename would silently replace a file created meanwhile.
    if (link (Path.c_str (), Aside.c_str ()) != 0) {
      if (errno == EEXIST) {
        continue;
      }
      if (rename (Path.c_str (), Aside.c_str ()) != 0) {
        *Error = ErrnoText ("cannot rename", Path);
        return {};
      }
      return Aside;
    }
    if (unlink (Path.c_str ()) != 0) {
      *Error = ErrnoText ("cannot remove", Path);
      unlink (Aside.c_str ());
      return {};
    }
    return Aside;
  }
  *Error = "no free name for a copy of " + Path;
  return {};
}

}  // namespace hostfw
