// The debug log (--debug-log), hostfw's own lines on it, misuse lines and fatal reports.
#include "MachineInternal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace hostfw {

namespace {

FILE *mLogFile      = nullptr;   // nullptr: standard error
bool  mAtLineStart  = true;      // hostfw's lines never start in the middle of a port's line
bool  mExitThrows   = false;
std::string mLostOutput;         // the first output that could not be written, and why

// Also the fallback when the log could not be opened: mLogFile is then nullptr and lines go to
// standard error.
FILE *
LogStream ()
{
  return mLogFile != nullptr ? mLogFile : stderr;
}

std::string
FormatV (const char *Format, va_list Arguments)
{
  char    Small[512];
  va_list Copy;
  // The first vsnprintf uses up the list it is given, so it works on a copy and Arguments stays
  // fresh for the second pass.
  va_copy (Copy, Arguments);
  int Length = vsnprintf (Small, sizeof (Small), Format, Copy);
  va_end (Copy);
  if (Length < 0) {
    return Format;
  }
  if ((size_t)Length < sizeof (Small)) {
    return std::string (Small, (size_t)Length);
  }
  // One byte more than the text, for the terminator that vsnprintf writes, cut off afterwards. A
  // result of 512 characters already takes this path, since Small holds 511 and the terminator.
  std::string Text ((size_t)Length + 1, '\0');
  vsnprintf (Text.data (), Text.size (), Format, Arguments);
  Text.resize ((size_t)Length);
  return Text;
}

void
LogLine (const std::string &Line)
{
  std::string Text = (mAtLineStart ? "" : "\n") + Line + "\n";
  DebugLogWrite (Text.data (), Text.size ());
}

std::string
RunningImageName ()
{
  std::string Name = ImageName (CurrentImage ());
  return Name.empty () ? "hostfw" : Name;
}

}  // namespace

void
LogOpen (const std::string &Path)
{
  LogClose ();
  mAtLineStart = true;
  if (Path.empty () || Path == "-") {
    return;
  }
  // After a restart the file is appended to, so the log written before the reset is kept.
  mLogFile = fopen (Path.c_str (), MachineRestarted () ? "a" : "w");
  if (mLogFile == nullptr) {
    fprintf (stderr, "hostfw: cannot write the debug log %s: %s\n", Path.c_str (), strerror (errno));
  }
}

void
LogClose ()
{
  if (mLogFile != nullptr) {
    fclose (mLogFile);
    mLogFile = nullptr;
  }
}

void
LogFlush ()
{
  fflush (LogStream ());
  fflush (stdout);
  fflush (stderr);
}

bool
ExitThrows ()
{
  return mExitThrows;
}

void
SetExitThrows (bool Throws)
{
  mExitThrows = Throws;
}

void
DebugLogWrite (const void *Bytes, size_t Size)
{
  if (Size == 0) {
    return;
  }
  FILE *Stream = LogStream ();
  bool  Written = fwrite (Bytes, 1, Size, Stream) == Size;
  // If the last byte written is not a newline, LogLine puts one in front of the next hostfw line.
  mAtLineStart = ((const char *)Bytes)[Size - 1] == '\n';
  // The log must survive a crash of the machine: each write reaches the file at once.
  if (fflush (Stream) != 0 || !Written) {
    OutputWriteFailed (mLogFile != nullptr ? "the debug log" : "standard error", errno);
    // Cleared so that later writes are judged by their own result; OutputWriteFailed already holds
    // the first failure.
    clearerr (Stream);
  }
}

void
OutputWriteFailed (const char *What, int Errno)
{
  if (mLostOutput.empty ()) {
    mLostOutput = std::string (What) + ": " + strerror (Errno);
  }
}

bool
LogReportLostOutput ()
{
  // Buffered output may fail only when flushed, so stdout is flushed before its error flag is
  // read.
  if (fflush (stdout) != 0 || ferror (stdout)) {
    OutputWriteFailed ("standard output", errno);
  }
  if (mLostOutput.empty ()) {
    return false;
  }
  fprintf (stderr, "hostfw: output was lost: cannot write %s\n", mLostOutput.c_str ());
  return true;
}

void
DebugLog (const char *Format, ...)
{
  va_list Arguments;
  va_start (Arguments, Format);
  std::string Text = FormatV (Format, Arguments);
  va_end (Arguments);
  LogLine ("hostfw: " + Text);
}

void
DebugTrace (const char *Format, ...)
{
  // Trace lines appear only in a log file; unlike those of DebugLog they never fall back to
  // standard error.
  if (mLogFile == nullptr) {
    return;
  }
  va_list Arguments;
  va_start (Arguments, Format);
  std::string Text = FormatV (Format, Arguments);
  va_end (Arguments);
  LogLine ("hostfw: " + Text);
}

void
Misuse (const char *Format, ...)
{
  va_list Arguments;
  va_start (Arguments, Format);
  std::string Text = FormatV (Format, Arguments);
  va_end (Arguments);
  std::string Image = RunningImageName ();
  // Under Strict a misuse ends the machine, as FatalNamed does not return; otherwise it is logged
  // and control goes back to the caller.
  if (MachineOptions ().Strict) {
    FatalNamed (Image, Text);
  }
  LogLine ("hostfw: misuse: " + Image + ": " + Text);
}

void
FatalReport (const char *ImageName, const char *Text)
{
  char Line[1024];
  int  Length = snprintf (Line, sizeof (Line), "hostfw: fatal: %s: %s\n",
                          ImageName != nullptr && ImageName[0] != 0 ? ImageName : "hostfw", Text);
  if (Length < 0) {
    return;
  }
  // snprintf returns the length the full text would need: if that is 1500, only the 1023
  // characters that fit in Line are written.
  size_t Size = std::min ((size_t)Length, sizeof (Line) - 1);
  // Plain writes: the report must come out even when the fault hit inside the C library.
  if (mLogFile != nullptr) {
    if (!mAtLineStart) {
      (void)!write (fileno (mLogFile), "\n", 1);
    }
    (void)!write (fileno (mLogFile), Line, Size);
  } else if (!mAtLineStart) {
    (void)!write (STDERR_FILENO, "\n", 1);
  }
  (void)!write (STDERR_FILENO, Line, Size);
  mAtLineStart = true;
}

void
FatalNamed (const std::string &ImageName, const std::string &Text)
{
  // With ExitThrows set nothing is printed here; the text travels in the exception to whoever
  // catches it.
  if (mExitThrows) {
    throw MachineExitException{ ExitFatal, Text };
  }
  fflush (stdout);
  fflush (stderr);
  FatalReport (ImageName.c_str (), Text.c_str ());
  MachineExit (ExitFatal);
}

void
Fatal (const char *Format, ...)
{
  va_list Arguments;
  va_start (Arguments, Format);
  std::string Text = FormatV (Format, Arguments);
  va_end (Arguments);
  FatalNamed (RunningImageName (), Text);
}

}  // namespace hostfw
