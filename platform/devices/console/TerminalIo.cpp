// Raw mode, restoration and size of the terminal.
#include "devices/console/TerminalIo.h"

#include "core/Core.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace hostfw {

namespace {

// Filled before mRawFd is set, so a restore that sees a descriptor there also has settings to put
// back.
struct termios        mSavedSettings;
volatile sig_atomic_t mRawFd = -1;   // the terminal in raw mode, or -1

char                  mRestoreText[256];
volatile sig_atomic_t mRestoreLength = 0;
volatile sig_atomic_t mRestoreFd     = -1;

volatile sig_atomic_t mResized = 0;

volatile sig_atomic_t mMouseFd = -1;   // the terminal sending mouse reports, or -1
// The off string undoes these modes in reverse order.
constexpr char        kMouseOn[]  = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr char        kMouseOff[] = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

constexpr int    kEndingSignals[] = { SIGINT, SIGTERM, SIGHUP };

void
RestoreAtExit ()
{
  ConsoleTerminalRestore ();
}

// Handler for the kEndingSignals: gives the terminal back, then lets the default action end the
// process, so that a parent sees death by this signal and not a normal exit.
void
EndBySignal (int Signal)
{
  ConsoleTerminalRestore ();
  signal (Signal, SIG_DFL);
  sigset_t Blocked;
  sigemptyset (&Blocked);
  sigaddset (&Blocked, Signal);
  sigprocmask (SIG_UNBLOCK, &Blocked, nullptr);   // blocked while its handler runs
  raise (Signal);
  // Reached only if the raised signal did not end the process; SIGINT (2) then gives status 130.
  _exit (128 + Signal);
}

void
NoteResize (int)
{
  mResized = 1;
}

}  // namespace

bool
ConsoleWriteAll (int Fd, const void *Data, size_t Size)
{
  const char *Cursor = (const char *)Data;
  while (Size > 0) {
    ssize_t Written = write (Fd, Cursor, Size);
    if (Written < 0) {
      // Neither error loses data: the same remaining bytes are offered again.
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      if (Fd == STDOUT_FILENO) {
        OutputWriteFailed ("standard output", errno);
      }
      return false;
    }
    // A write may take only part: if 4 of 10 bytes go out, the next pass sends 6 from Cursor + 4.
    Cursor += Written;
    Size -= (size_t)Written;
  }
  return true;
}

bool
ConsoleTerminalEnterRaw (int Fd)
{
  struct termios Settings;
  if (!isatty (Fd) || tcgetattr (Fd, &Settings) != 0) {
    return false;
  }
  // On a second call the terminal is already raw; saving again would replace the user's settings
  // with raw ones.
  if (mRawFd < 0) {
    mSavedSettings = Settings;
    static bool AtExitRegistered = false;
    if (!AtExitRegistered) {
      AtExitRegistered = true;
      std::atexit (RestoreAtExit);
    }
  }
  // Without ICRNL, Enter arrives as CR; without ISIG below, Ctrl+C arrives as byte 0x03.
  Settings.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  Settings.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  Settings.c_cflag &= ~(tcflag_t)(CSIZE | PARENB);
  Settings.c_cflag |= CS8;
  // A read waits for at least one byte, then returns without a timer.
  Settings.c_cc[VMIN]  = 1;
  Settings.c_cc[VTIME] = 0;
  // Output processing stays on: lines of the debug log on the same terminal keep their column.
  if (tcsetattr (Fd, TCSADRAIN, &Settings) != 0) {
    return false;
  }
  mRawFd = Fd;
  return true;
}

void
ConsoleTerminalSetRestoreText (int OutputFd, const std::string &Text)
{
  // The length is 0 during the copy and set last, so that a signal in between finds no text
  // instead of half of it. Text beyond the 256-byte buffer is cut.
  mRestoreLength = 0;
  size_t Length  = Text.size () < sizeof (mRestoreText) ? Text.size () : sizeof (mRestoreText);
  memcpy (mRestoreText, Text.data (), Length);
  mRestoreFd     = OutputFd;
  mRestoreLength = (sig_atomic_t)Length;
}

void
ConsoleTerminalEnableMouse (int OutputFd)
{
  if (mMouseFd >= 0 || !isatty (OutputFd)) {
    return;
  }
  if (ConsoleWriteAll (OutputFd, kMouseOn, sizeof (kMouseOn) - 1)) {
    // Recorded only after the request was written, so the restore turns off only what was turned
    // on.
    mMouseFd = OutputFd;
  }
}

void
ConsoleTerminalRestore ()
{
  // Each piece of state is taken and cleared before it is used, so a later call, such as the
  // atexit hook after an explicit restore, finds nothing left to do.
  int MouseFd = mMouseFd;
  mMouseFd    = -1;
  if (MouseFd >= 0) {
    ConsoleWriteAll (MouseFd, kMouseOff, sizeof (kMouseOff) - 1);
  }
  int Fd = mRawFd;
  mRawFd = -1;
  if (Fd >= 0) {
    tcsetattr (Fd, TCSADRAIN, &mSavedSettings);
  }
  sig_atomic_t Length = mRestoreLength;
  mRestoreLength      = 0;
  if (Length > 0 && mRestoreFd >= 0) {
    ConsoleWriteAll (mRestoreFd, mRestoreText, (size_t)Length);
  }
}

void
ConsoleTerminalInstallSignals ()
{
  static bool Installed = false;
  if (Installed) {
    return;
  }
  Installed = true;
  for (int Signal : kEndingSignals) {
    struct sigaction Action, Previous;
    memset (&Action, 0, sizeof (Action));
    // A null new action only reads the current one.
    sigaction (Signal, nullptr, &Previous);
    if (Previous.sa_handler == SIG_IGN) {
      continue;
    }
    Action.sa_handler = EndBySignal;
    sigemptyset (&Action.sa_mask);
    sigaction (Signal, &Action, nullptr);
  }
  struct sigaction Resize;
  memset (&Resize, 0, sizeof (Resize));
  Resize.sa_handler = NoteResize;
  // Lets an interrupted read or write resume after a resize instead of failing with EINTR.
  Resize.sa_flags   = SA_RESTART;
  sigemptyset (&Resize.sa_mask);
  sigaction (SIGWINCH, &Resize, nullptr);
}

bool
ConsoleTerminalResized ()
{
  if (mResized == 0) {
    return false;
  }
  // Several resizes before this call count as one; one arriving after the clearing is reported
  // next time.
  mResized = 0;
  return true;
}

bool
ConsoleTerminalSize (int Fd, UINTN *Columns, UINTN *Rows)
{
  struct winsize Size;
  // On failure the caller's values stay untouched.
  if (ioctl (Fd, TIOCGWINSZ, &Size) != 0 || Size.ws_col == 0 || Size.ws_row == 0) {
    return false;
  }
  *Columns = Size.ws_col;
  *Rows    = Size.ws_row;
  return true;
}

}  // namespace hostfw
