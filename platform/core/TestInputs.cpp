// The test input log (TestInputs.h).
#include "core/TestInputs.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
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
  // OpenSSL's SHA-256, loaded only when a log is asked for: hostfw's start loads no libcrypto.
  using SHA256_FUNCTION = unsigned char *(*)(const unsigned char *, size_t, unsigned char *);
  static SHA256_FUNCTION Sha256 = [] {
    void *Library = dlopen ("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    return Library != nullptr ? (SHA256_FUNCTION)dlsym (Library, "SHA256") : nullptr;
  }();
  if (Sha256 == nullptr) {
    Record ("image", "unknown " + std::to_string (Size));   // matches no file: stands on every image
    return;
  }
  unsigned char Digest[32];
  Sha256 (Bytes, Size, Digest);
  char Text[2 * sizeof Digest + 1];
  for (size_t Index = 0; Index < sizeof Digest; Index++) {
    snprintf (Text + 2 * Index, 3, "%02x", Digest[Index]);
  }
  Record ("image", std::string (Text) + " " + std::to_string (Size));
}

}  // namespace hostfw
