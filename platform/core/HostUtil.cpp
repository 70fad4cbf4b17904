// The helpers of HostUtil.h that are not inline.
#include "HostUtil.h"

#include <cerrno>

#include <unistd.h>

namespace hostfw {

void
AppendUtf8 (std::string &Out, CHAR16 Char)
{
  UINT32 Code = Char >= 0xD800 && Char <= 0xDFFF ? 0xFFFD : Char;
  if (Code < 0x80) {
    Out.push_back ((char)Code);
  } else if (Code < 0x800) {
    Out.push_back ((char)(0xC0 | (Code >> 6)));
    Out.push_back ((char)(0x80 | (Code & 0x3F)));
  } else {
    Out.push_back ((char)(0xE0 | (Code >> 12)));
    Out.push_back ((char)(0x80 | ((Code >> 6) & 0x3F)));
    Out.push_back ((char)(0x80 | (Code & 0x3F)));
  }
}

size_t
HostRead (int Fd, void *Buffer, size_t Size, off_t Offset)
{
  size_t Done = 0;
  errno       = 0;
  while (Done < Size) {
    UINT8  *At    = static_cast<UINT8 *> (Buffer) + Done;
    ssize_t Count = Offset < 0 ? read (Fd, At, Size - Done) : pread (Fd, At, Size - Done, Offset + (off_t)Done);
    if (Count < 0 && errno == EINTR) {
      errno = 0;
      continue;
    }
    if (Count <= 0) {
      break;   // the end of the file (errno 0), or an error
    }
    Done += (size_t)Count;
  }
  return Done;
}

size_t
HostWrite (int Fd, const void *Buffer, size_t Size, off_t Offset)
{
  size_t Done = 0;
  errno       = 0;
  while (Done < Size) {
    const UINT8 *At    = static_cast<const UINT8 *> (Buffer) + Done;
    ssize_t      Count = Offset < 0 ? write (Fd, At, Size - Done) : pwrite (Fd, At, Size - Done, Offset + (off_t)Done);
    if (Count < 0 && errno == EINTR) {
      errno = 0;
      continue;
    }
    if (Count <= 0) {
      if (Count == 0) {
        errno = ENOSPC;
      }
      break;
    }
    Done += (size_t)Count;
  }
  return Done;
}

}  // namespace hostfw
