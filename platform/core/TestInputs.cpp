// The test input log (TestInputs.h).
#include "core/TestInputs.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits.h>
#include <openssl/sha.h>
#include <unistd.h>

namespace hostfw {

namespace {

// The log's descriptor, -1 when no log is asked for (decided once per process).
int
LogFile ()
{
  static int File = [] {
    const char *Directory = getenv ("FW_TEST_INPUTS_DIR");
    const char *Test      = getenv ("FW_TEST_NAME");
    if (Directory == nullptr || Test == nullptr || *Directory == '\0' || *Test == '\0') {
      return -1;
    }
    std::string Name = Test;
    for (char &Character : Name) {
      if (Character == '/') {
        Character = '_';
      }
    }
    return open ((std::string (Directory) + "/" + Name + ".log").c_str (), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                 0644);
  }();
  return File;
}

// One whole line per write: lines of processes that log at once do not mix (O_APPEND).
void
Record (const char *Kind, const std::string &Text)
{
  int File = LogFile ();
  if (File < 0) {
    return;
  }
  std::string Line = std::string (Kind) + " " + Text + "\n";
  ssize_t     Ignored = write (File, Line.data (), Line.size ());
  (void)Ignored;
}

std::string
Absolute (const std::string &Path)
{
  char Resolved[PATH_MAX];
  return realpath (Path.c_str (), Resolved) != nullptr ? std::string (Resolved) : Path;
}

// Every program that links the core names itself, whatever it then reads.
__attribute__ ((constructor)) void
RecordProgram ()
{
  if (LogFile () >= 0) {
    Record ("exe", Absolute ("/proc/self/exe"));
  }
}

}  // namespace

void
TestInputFile (const std::string &Path)
{
  if (LogFile () >= 0) {
    Record ("file", Absolute (Path));
  }
}

void
TestInputDirectory (const std::string &Path)
{
  if (LogFile () >= 0) {
    Record ("dir", Absolute (Path));
  }
}

void
TestInputImage (const uint8_t *Bytes, size_t Size)
{
  if (LogFile () < 0) {
    return;
  }
  unsigned char Digest[SHA256_DIGEST_LENGTH];
  SHA256 (Bytes, Size, Digest);
  char Text[2 * SHA256_DIGEST_LENGTH + 1];
  for (size_t Index = 0; Index < sizeof Digest; Index++) {
    snprintf (Text + 2 * Index, 3, "%02x", Digest[Index]);
  }
  Record ("image", std::string (Text) + " " + std::to_string (Size));
}

}  // namespace hostfw
