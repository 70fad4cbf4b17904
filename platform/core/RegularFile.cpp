// Reading files named on the command line.
#include "core/RegularFile.h"

#include "core/HostUtil.h"
#include "core/TestInputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostfw {

namespace {

const char *
KindOf (mode_t Mode)
{
  if (S_ISDIR (Mode)) {
    return "a directory";
  }
  if (S_ISFIFO (Mode)) {
    return "a FIFO";
  }
  if (S_ISCHR (Mode) || S_ISBLK (Mode)) {
    return "a device";
  }
  if (S_ISSOCK (Mode)) {
    return "a socket";
  }
  return "not a regular file";
}

int
OpenRegular (const std::string &Path, bool *Missing, std::string *Error, uint64_t *Size)
{
  *Missing   = false;
  int File = open (Path.c_str (), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (File < 0) {
    int Saved = errno;
    struct stat Link;
    if (Saved == ENOENT && lstat (Path.c_str (), &Link) == 0 && S_ISLNK (Link.st_mode)) {
      *Error = Path + ": a symbolic link to a missing file";
      return -1;
    }
    *Missing = Saved == ENOENT;
    *Error   = Path + ": " + strerror (Saved);
    return -1;
  }
  struct stat Info;
  if (fstat (File, &Info) != 0) {
    *Error = Path + ": " + strerror (errno);
    close (File);
    return -1;
  }
  if (!S_ISREG (Info.st_mode)) {
    *Error = Path + ": " + KindOf (Info.st_mode) + ", not a regular file";
    close (File);
    return -1;
  }
  int Flags = fcntl (File, F_GETFL);
  if (Flags >= 0) {
    fcntl (File, F_SETFL, Flags & ~O_NONBLOCK);
  }
  if (Size != nullptr) {
    *Size = (uint64_t)Info.st_size;
  }
  TestInputFile (Path);
  return File;
}

}  // namespace

int
RegularFileOpen (const std::string &Path, std::string *Error, uint64_t *Size)
{
  bool Missing = false;
  return OpenRegular (Path, &Missing, Error, Size);
}

RegularFileResult
RegularFileRead (const std::string &Path, size_t MaxSize, std::vector<uint8_t> *Bytes, std::string *Error)
{
  bool     Missing = false;
  uint64_t Size    = 0;
  int      File    = OpenRegular (Path, &Missing, Error, &Size);
  if (File < 0) {
    return Missing ? RegularFileResult::Missing : RegularFileResult::Failed;
  }
  char Limit[96];
  snprintf (Limit, sizeof Limit, ": larger than the %zu bytes such a file can have", MaxSize);
  if (Size > MaxSize) {
    *Error = Path + Limit;
    close (File);
    return RegularFileResult::Failed;
  }
  // Read straight into the result (images are megabytes: a copy through a buffer cost as much as
  // the read), going one byte past the limit to catch a file that grew since fstat.
  std::vector<uint8_t> Content ((size_t)Size + 1);
  size_t               Filled = 0;
  while (Filled <= MaxSize) {
    if (Filled == Content.size ()) {
      Content.resize (std::min (MaxSize + 1, Content.size () + 65536));
    }
    size_t Want = Content.size () - Filled;
    size_t Got  = HostRead (File, Content.data () + Filled, Want);
    if (Got < Want && errno != 0) {
      *Error = Path + ": " + strerror (errno);
      close (File);
      return RegularFileResult::Failed;
    }
    Filled += Got;
    if (Got < Want) {
      break;   // the end of the file
    }
  }
  close (File);
  Content.resize (Filled);
  if (Content.size () > MaxSize) {
    *Error = Path + Limit;
    return RegularFileResult::Failed;
  }
  *Bytes = std::move (Content);
  return RegularFileResult::Read;
}

}  // namespace hostfw
