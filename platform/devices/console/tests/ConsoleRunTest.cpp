// hostfw run as a program with a test image: scripted and piped keys, text lines on a pipe, the
// screen file, drawing on a terminal, and the terminal given back at the end, on a signal and after a
// fatal report.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utmp.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct RUN_RESULT {
  int         Status = -1;   // as waitpid gives it
  std::string Out;
  std::string Err;
};

std::string
TempPath (const std::string &Name)
{
  return ::testing::TempDir () + "/console-run-" + std::to_string (getpid ()) + "-" + Name;
}

void
WriteFile (const std::string &Path, const std::string &Bytes)
{
  std::ofstream File (Path, std::ios::binary | std::ios::trunc);
  File << Bytes;
}

std::string
ReadFile (const std::string &Path)
{
  std::ifstream     File (Path, std::ios::binary);
  std::stringstream Text;
  Text << File.rdbuf ();
  return Text.str ();
}

std::vector<char *>
Argv (std::vector<std::string> &Args)
{
  std::vector<char *> Pointers;
  for (std::string &Arg : Args) {
    Pointers.push_back (Arg.data ());
  }
  Pointers.push_back (nullptr);
  return Pointers;
}

// Runs hostfw with pipes on all three descriptors; kills it after 60 seconds.
RUN_RESULT
RunPiped (std::vector<std::string> Args, const std::string &Input)
{
  Args.insert (Args.begin (), HOSTFW_PROGRAM);
  int In[2], Out[2], Err[2];
  EXPECT_EQ (pipe (In), 0);
  EXPECT_EQ (pipe (Out), 0);
  EXPECT_EQ (pipe (Err), 0);
  pid_t Child = fork ();
  if (Child == 0) {
    dup2 (In[0], 0);
    dup2 (Out[1], 1);
    dup2 (Err[1], 2);
    for (int Fd : { In[0], In[1], Out[0], Out[1], Err[0], Err[1] }) {
      close (Fd);
    }
    std::vector<char *> Pointers = Argv (Args);
    execv (Pointers[0], Pointers.data ());
    _exit (127);
  }
  close (In[0]);
  close (Out[1]);
  close (Err[1]);
  fcntl (In[1], F_SETFL, O_NONBLOCK);
  RUN_RESULT Result;
  size_t     Written  = 0;
  int        InFd     = In[1];
  if (Input.empty ()) {
    close (InFd);
    InFd = -1;
  }
  bool OutOpen = true, ErrOpen = true;
  auto Deadline = Clock::now () + std::chrono::seconds (60);
  while ((OutOpen || ErrOpen) && Clock::now () < Deadline) {
    struct pollfd Polls[3] = { { Out[0], POLLIN, 0 }, { Err[0], POLLIN, 0 }, { InFd, POLLOUT, 0 } };
    poll (Polls, InFd >= 0 ? 3 : 2, 100);
    char Buffer[4096];
    for (int Index = 0; Index < 2; Index++) {
      if (Polls[Index].revents != 0) {
        ssize_t Size = read (Polls[Index].fd, Buffer, sizeof (Buffer));
        if (Size > 0) {
          (Index == 0 ? Result.Out : Result.Err).append (Buffer, (size_t)Size);
        } else {
          (Index == 0 ? OutOpen : ErrOpen) = false;
        }
      }
    }
    if (InFd >= 0 && Polls[2].revents != 0) {
      ssize_t Size = write (InFd, Input.data () + Written, Input.size () - Written);
      if (Size > 0) {
        Written += (size_t)Size;
      }
      if (Size < 0 || Written == Input.size ()) {
        close (InFd);
        InFd = -1;
      }
    }
  }
  if (OutOpen || ErrOpen) {
    kill (Child, SIGKILL);
    ADD_FAILURE () << "hostfw did not end";
  }
  if (InFd >= 0) {
    close (InFd);
  }
  close (Out[0]);
  close (Err[0]);
  waitpid (Child, &Result.Status, 0);
  return Result;
}

int
ExitCode (const RUN_RESULT &Result)
{
  return WIFEXITED (Result.Status) ? WEXITSTATUS (Result.Status) : -1;
}

std::vector<std::string>
Lines (const std::string &Text)
{
  std::vector<std::string> Result;
  std::stringstream        Stream (Text);
  std::string              Line;
  while (std::getline (Stream, Line)) {
    Result.push_back (Line);
  }
  return Result;
}

// The demo's title and how to quit it.
const std::vector<std::string> kFrame = { "\u2554\u2550\u2550\u2550\u2550\u2557", "\u2551keys\u2551",
                                          "\u255a\u2550\u2550\u2550\u2550\u255d",
                                          "each key is echoed; q quits, r resets" };

TEST (ConsoleRun, ScriptedKeysTextLinesAndScreenFile)
{
  std::string Keys   = TempPath ("keys");
  std::string Screen = TempPath ("screen");
  WriteFile (Keys, "ab\x03\x1b[A\xc3\xa9q");
  RUN_RESULT Run = RunPiped ({ "--clock", "virtual", "--no-reboot", "--keys", Keys, "--screen", Screen,
                               CONSOLE_KEYS_APP },
                             "");
  EXPECT_EQ (ExitCode (Run), 0) << Run.Err;
  std::vector<std::string> Expected = kFrame;
  for (const char *Line : { "key 0000 0061 80000000 a", "key 0000 0062 80000000 b",
                            "[break]",   // as the key arrives, before the image reads it
                            "key 0000 0063 80000008 c", "key 0001 0000 80000000",
                            "key 0000 00e9 80000000 \u00e9", "key 0000 0071 80000000 q", "bye" }) {
    Expected.push_back (Line);
  }
  EXPECT_EQ (Lines (Run.Out), Expected);
  EXPECT_EQ (Run.Out.find ('\x1b'), std::string::npos);   // no escape sequences on a pipe

  std::vector<std::string> Rows = Lines (ReadFile (Screen));
  ASSERT_EQ (Rows.size (), 25u);
  for (size_t Index = 0; Index < Expected.size (); Index++) {
    EXPECT_EQ (Rows[Index], Expected[Index]) << "row " << Index;
  }
  EXPECT_EQ (Rows[Expected.size ()], "");
  unlink (Keys.c_str ());
  unlink (Screen.c_str ());
}

TEST (ConsoleRun, KeysFromAPipeAndTheEndOfInput)
{
  std::string Screen = TempPath ("screen-mode");
  RUN_RESULT  Run    = RunPiped ({ "--clock", "virtual", "--no-reboot", "--mode", "100x30", "--screen", Screen,
                                   CONSOLE_KEYS_APP },
                                 "hi\n\x1b");
  // No 'q': the image waits for a key that can never come, and hostfw ends.
  EXPECT_EQ (ExitCode (Run), 0) << Run.Err;
  std::vector<std::string> Out = Lines (Run.Out);
  std::vector<std::string> Expected = kFrame;
  Expected.insert (Expected.end (), { "key 0000 0068 80000000 h", "key 0000 0069 80000000 i", "key 0000 000d 80000000",
                                      "key 0017 0000 80000000" });   // Esc at the end of input
  EXPECT_EQ (Out, Expected);
  EXPECT_EQ (Lines (ReadFile (Screen)).size (), 30u);
  unlink (Screen.c_str ());
}

// A reset runs hostfw again: the keys the first boot did not read go to the second, once.
TEST (ConsoleRun, KeysGoOnAfterAReset)
{
  std::string Keys = TempPath ("keys-reset");
  WriteFile (Keys, "arbq");
  RUN_RESULT Run = RunPiped ({ "--clock", "virtual", "--keys", Keys, CONSOLE_KEYS_APP }, "");
  EXPECT_EQ (ExitCode (Run), 0) << Run.Err;
  std::vector<std::string> Expected = kFrame;
  Expected.push_back ("key 0000 0061 80000000 a");
  Expected.push_back ("key 0000 0072 80000000 r");
  Expected.insert (Expected.end (), kFrame.begin (), kFrame.end ());
  Expected.push_back ("key 0000 0062 80000000 b");
  Expected.push_back ("key 0000 0071 80000000 q");
  Expected.push_back ("bye");
  EXPECT_EQ (Lines (Run.Out), Expected) << Run.Err;
  unlink (Keys.c_str ());
}

TEST (ConsoleRun, MissingKeysFileIsAUsageError)
{
  RUN_RESULT Run = RunPiped ({ "--keys", TempPath ("absent"), CONSOLE_KEYS_APP }, "");
  EXPECT_EQ (ExitCode (Run), 2);
  EXPECT_NE (Run.Err.find ("--keys"), std::string::npos) << Run.Err;
}

// hostfw on a terminal: raw mode while it runs, ANSI drawing, and the settings given back.
class ConsoleTerminalRun : public ::testing::Test {
protected:
  void Start (const std::vector<std::string> &Image = { CONSOLE_KEYS_APP })
  {
    struct winsize Size = {};
    Size.ws_col         = 90;
    Size.ws_row         = 30;
    // The settings are read before hostfw exists: read after the fork, they could already be its
    // raw mode (a busy machine runs the child first).
    int Slave = -1;
    ASSERT_EQ (openpty (&Master, &Slave, nullptr, nullptr, &Size), 0);
    ASSERT_EQ (tcgetattr (Master, &Before), 0);
    Child = fork ();
    ASSERT_GE (Child, 0);
    if (Child == 0) {
      close (Master);
      if (login_tty (Slave) != 0) {   // the terminal as hostfw's controlling one and its standard files
        _exit (127);
      }
      std::vector<std::string> Args = { HOSTFW_PROGRAM, "--clock", "virtual", "--no-reboot", "--debug-log",
                                        "/dev/null" };
      Args.insert (Args.end (), Image.begin (), Image.end ());
      std::vector<char *>      Pointers = Argv (Args);
      execv (Pointers[0], Pointers.data ());
      _exit (127);
    }
    close (Slave);
  }
  // Reads the terminal until Text shows up (or the child is gone); FALSE on time-out.
  bool ReadUntil (const std::string &Text)
  {
    auto Deadline = Clock::now () + std::chrono::seconds (30);
    while (Output.find (Text) == std::string::npos && Clock::now () < Deadline) {
      struct pollfd Poll = { Master, POLLIN, 0 };
      if (poll (&Poll, 1, 100) > 0) {
        char    Buffer[4096];
        ssize_t Size = read (Master, Buffer, sizeof (Buffer));
        if (Size <= 0) {
          return Output.find (Text) != std::string::npos;
        }
        Output.append (Buffer, (size_t)Size);
      }
    }
    return Output.find (Text) != std::string::npos;
  }
  int Wait ()
  {
    int  Status   = 0;
    auto Deadline = Clock::now () + std::chrono::seconds (30);
    while (waitpid (Child, &Status, WNOHANG) == 0) {
      ReadUntil ("\x01never");   // keep draining the terminal
      if (Clock::now () > Deadline) {
        kill (Child, SIGKILL);
        ADD_FAILURE () << "hostfw did not end";
      }
    }
    Child = -1;
    // What it wrote before it ended may still wait in the terminal: read until the terminal has
    // nothing more (its other side closed, or a moment without bytes).
    for (auto Stop = Clock::now () + std::chrono::seconds (5); Clock::now () < Stop;) {
      struct pollfd Poll = { Master, POLLIN, 0 };
      if (poll (&Poll, 1, 200) <= 0) {
        break;
      }
      char    Buffer[4096];
      ssize_t Size = read (Master, Buffer, sizeof (Buffer));
      if (Size <= 0) {
        break;
      }
      Output.append (Buffer, (size_t)Size);
    }
    return Status;
  }
  void TearDown () override
  {
    if (Child > 0) {
      kill (Child, SIGKILL);
      waitpid (Child, nullptr, 0);
    }
    close (Master);
  }

  pid_t          Child  = -1;
  int            Master = -1;
  struct termios Before;
  std::string    Output;
};

TEST_F (ConsoleTerminalRun, DrawsInRawModeAndRestores)
{
  Start ();
  ASSERT_TRUE (ReadUntil ("keys\u2551")) << Output;
  struct termios During;
  ASSERT_EQ (tcgetattr (Master, &During), 0);
  EXPECT_EQ (During.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_NE (Output.find ("\x1b[2J"), std::string::npos);
  EXPECT_NE (Output.find ("\x1b[0;97;44m"), std::string::npos);   // white on blue

  // Mouse reports are asked for; those that come are no keys, whole or cut short.
  EXPECT_NE (Output.find ("\x1b[?1000h\x1b[?1002h\x1b[?1006h"), std::string::npos);
  const char Reports[] = "\x1b[<0;5;5M\x1b[<0;5;5m\x1b[M !!\x1b[<0;7";
  ASSERT_EQ (write (Master, Reports, sizeof (Reports) - 1), (ssize_t)sizeof (Reports) - 1);
  std::this_thread::sleep_for (std::chrono::milliseconds (200));   // the cut report times out
  ASSERT_EQ (write (Master, "\x1b[Bq", 4), 4);
  ASSERT_TRUE (ReadUntil ("bye")) << Output;
  int Status = Wait ();
  EXPECT_TRUE (WIFEXITED (Status) && WEXITSTATUS (Status) == 0) << Status;
  EXPECT_NE (Output.find ("key 0002 0000 80000000"), std::string::npos);   // short gaps are resent
  for (const char *Garbage : { "key 0017", "key 0000 003c", "key 0000 005b", "key 0000 0035", "key 0000 0021",
                               "key 0000 0037", "key 0000 004d" }) {
    EXPECT_EQ (Output.find (Garbage), std::string::npos) << Garbage << " in " << Output;
  }
  EXPECT_NE (Output.find ("\x1b[?25h"), std::string::npos);   // the cursor shown again
  EXPECT_NE (Output.find ("\x1b[?1006l\x1b[?1002l\x1b[?1000l"), std::string::npos);   // mouse reports off

  struct termios After;
  ASSERT_EQ (tcgetattr (Master, &After), 0);
  EXPECT_EQ (After.c_lflag, Before.c_lflag);
  EXPECT_EQ (After.c_iflag, Before.c_iflag);
}

TEST_F (ConsoleTerminalRun, SignalRestoresTheTerminal)
{
  Start ();
  ASSERT_TRUE (ReadUntil ("keys\u2551")) << Output;
  kill (Child, SIGTERM);
  int Status = Wait ();
  EXPECT_TRUE (WIFSIGNALED (Status) && WTERMSIG (Status) == SIGTERM) << Status;
  struct termios After;
  ASSERT_EQ (tcgetattr (Master, &After), 0);
  EXPECT_EQ (After.c_lflag, Before.c_lflag);
  EXPECT_NE (Output.find ("\x1b[?25h"), std::string::npos);
  EXPECT_NE (Output.find ("\x1b[?1000l"), std::string::npos);
}

// A terminal that goes away (its window closed) ends hostfw even where no hang-up signal reaches
// it: here the terminal is no controlling terminal of hostfw's, and its input just ends. hostfw
// must not run on with nobody to see it, holding its files. The front page waits for keys without
// end, and the user network's timer keeps the machine from stopping on its own.
TEST (ConsoleTerminalHangUp, TerminalGoneEndsHostfw)
{
  struct winsize Size = {};
  Size.ws_col         = 90;
  Size.ws_row         = 30;
  int Master = -1, Slave = -1;
  ASSERT_EQ (openpty (&Master, &Slave, nullptr, nullptr, &Size), 0);
  pid_t Child = fork ();
  ASSERT_GE (Child, 0);
  if (Child == 0) {
    setsid ();   // a session of its own, without a controlling terminal
    dup2 (Slave, STDIN_FILENO);
    dup2 (Slave, STDOUT_FILENO);
    dup2 (Slave, STDERR_FILENO);
    close (Master);
    std::vector<std::string> Args = { HOSTFW_PROGRAM, "--clock", "real", "--no-reboot", "--debug-log", "/dev/null",
                                      "--nic", "user" };
    std::vector<char *>      Pointers = Argv (Args);
    execv (Pointers[0], Pointers.data ());
    _exit (127);
  }
  close (Slave);
  std::string Output;
  for (auto Deadline = Clock::now () + std::chrono::seconds (30);
       Output.find ("Device Manager") == std::string::npos && Clock::now () < Deadline;) {
    struct pollfd Poll = { Master, POLLIN, 0 };
    char          Buffer[4096];
    ssize_t       Got = poll (&Poll, 1, 100) > 0 ? read (Master, Buffer, sizeof (Buffer)) : 0;
    if (Got < 0) {
      break;
    }
    Output.append (Buffer, Got > 0 ? (size_t)Got : 0);
  }
  EXPECT_NE (Output.find ("Device Manager"), std::string::npos) << Output;
  close (Master);   // the terminal goes
  int  Status = 0;
  bool Ended  = false;
  for (auto Deadline = Clock::now () + std::chrono::seconds (10); !Ended && Clock::now () < Deadline;) {
    Ended = waitpid (Child, &Status, WNOHANG) == Child;
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
  }
  if (!Ended) {
    kill (Child, SIGKILL);
    waitpid (Child, nullptr, 0);
  }
  ASSERT_TRUE (Ended) << "hostfw ran on after its terminal went";
  EXPECT_TRUE (WIFSIGNALED (Status) && WTERMSIG (Status) == SIGHUP) << Status;
}

// A fatal report ends hostfw with status 3 and still gives the terminal back.
TEST_F (ConsoleTerminalRun, FatalReportsRestoreTheTerminal)
{
  std::vector<std::string> Ends = { "-assert", "-deadloop" };
#if !defined(__SANITIZE_ADDRESS__)
  Ends.push_back ("-fault");   // the sanitizer reports faults itself
#endif
  for (const std::string &End : Ends) {
    SCOPED_TRACE (End);
    Output.clear ();
    Start ({ CONSOLE_EXIT_APP, End });
    int Status = Wait ();
    EXPECT_TRUE (WIFEXITED (Status) && WEXITSTATUS (Status) == 3) << Status << "\n" << Output;
    EXPECT_NE (Output.find ("hostfw: fatal: TestExitApp"), std::string::npos) << Output;
    struct termios After;
    ASSERT_EQ (tcgetattr (Master, &After), 0);
    EXPECT_EQ (After.c_lflag, Before.c_lflag);
    EXPECT_EQ (After.c_iflag, Before.c_iflag);
    close (Master);
    Master = -1;
  }
}

}  // namespace
