// hostfw as a program: variables shared by two runs through --vars, resets that boot the machine
// again with the same variables, a run killed while it writes, damaged and unusable files.
#include "devices/runtime/VariableFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace hostfw;

namespace {

// Status starts at -1, which is not a normal exit, so a result that waitpid never filled in reads
// as a failure. The raw value is kept so that an exit and a death by signal can be told apart.
struct RunResult {
  int         Status = -1;   // as waitpid gives it
  std::string Out;
  std::string Err;
};

// Gives -1 for a child that a signal ended, a value no exit status can have, since those run from
// 0 to 255. A run that exits with 2 gives 2; one that RunHostFw had to kill gives -1 and so fails
// a comparison with 0, 2 or 4.
int
ExitCode (const RunResult &Result)
{
  return WIFEXITED (Result.Status) ? WEXITSTATUS (Result.Status) : -1;
}

// Starts hostfw (stdin empty, stdout and stderr to pipes); returns the child.
pid_t
Start (std::vector<std::string> Args, int *Out, int *Err)
{
  // Args is a copy because the program's path goes in front of it, to serve both as the file to
  // run and as argv[0], and because execv takes pointers to writable strings.
  Args.insert (Args.begin (), HOSTFW_PROGRAM);
  int OutPipe[2], ErrPipe[2];
  EXPECT_EQ (pipe (OutPipe), 0);
  EXPECT_EQ (pipe (ErrPipe), 0);
  pid_t Child = fork ();
  if (Child == 0) {
    int Null = open ("/dev/null", O_RDONLY);
    dup2 (Null, 0);
    dup2 (OutPipe[1], 1);
    dup2 (ErrPipe[1], 2);
    // The pointers lead into the strings of Args, so Args must not change between here and execv.
    // The null pointer added last ends the array, as execv requires.
    std::vector<char *> Pointers;
    for (std::string &Arg : Args) {
      Pointers.push_back (Arg.data ());
    }
    Pointers.push_back (nullptr);
    execv (Pointers[0], Pointers.data ());
    // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
    // the stream buffers copied from the test program; the test then sees exit code 127.
    _exit (127);
  }
  // The parent must give up its write ends: a pipe reports its end only when no process holds one,
  // and Drain waits for that end. Closing them before returning also keeps them out of children
  // forked later.
  close (OutPipe[1]);
  close (ErrPipe[1]);
  *Out = OutPipe[0];
  *Err = ErrPipe[0];
  return Child;
}

// Reads both pipes until they close or Deadline passes; true when they closed.
bool
Drain (int Out, int Err, RunResult *Result, std::chrono::steady_clock::time_point Deadline,
       const std::string &StopAt = "")
{
  // Both pipes are served in one loop because a child blocks once a pipe is full: reading stdout
  // to its end first could hang on a child busy filling stderr.
  bool OutOpen = true, ErrOpen = true;
  while ((OutOpen || ErrOpen) && std::chrono::steady_clock::now () < Deadline) {
    // Here false means that the text has come, not that time ran out; the child still runs and the
    // pipes stay open for the caller. All of Out is searched, so a text split over two reads is
    // found too.
    if (!StopAt.empty () && Result->Out.find (StopAt) != std::string::npos) {
      return false;
    }
    // poll ignores an entry with a negative descriptor and leaves its revents at 0, so a pipe that
    // has ended is not read again.
    struct pollfd Polls[2] = { { OutOpen ? Out : -1, POLLIN, 0 }, { ErrOpen ? Err : -1, POLLIN, 0 } };
    // The 50 ms limit brings the loop back to the deadline check even when the child prints
    // nothing.
    poll (Polls, 2, 50);
    char Buffer[4096];
    for (int Index = 0; Index < 2; Index++) {
      // Any event leads to a read, not just POLLIN: a pipe whose writer is gone may report POLLHUP
      // alone, and the read of 0 bytes is what marks it closed.
      if (Polls[Index].revents != 0) {
        ssize_t Size = read (Polls[Index].fd, Buffer, sizeof Buffer);
        if (Size > 0) {
          (Index == 0 ? Result->Out : Result->Err).append (Buffer, (size_t)Size);
        } else {
          (Index == 0 ? OutOpen : ErrOpen) = false;
        }
      }
    }
  }
  return !OutOpen && !ErrOpen;
}

RunResult
RunHostFw (const std::vector<std::string> &Args)
{
  int Out = -1, Err = -1;
  pid_t Child = Start (Args, &Out, &Err);
  RunResult Result;
  // Runs one hostfw to its end, taking the closing of both pipes as that end. After 60 seconds the
  // child is killed first, because the waitpid below has no time limit of its own.
  if (!Drain (Out, Err, &Result, std::chrono::steady_clock::now () + std::chrono::seconds (60))) {
    kill (Child, SIGKILL);
    ADD_FAILURE () << "hostfw did not end";
  }
  close (Out);
  close (Err);
  waitpid (Child, &Result.Status, 0);
  return Result;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<UINT8>
ReadFile (const std::string &Path)
{
  std::ifstream File (Path, std::ios::binary);
  return std::vector<UINT8> ((std::istreambuf_iterator<char> (File)), std::istreambuf_iterator<char> ());
}

// stat follows links, so a link to a missing file counts as absent here.
bool
Exists (const std::string &Path)
{
  struct stat Info;
  return stat (Path.c_str (), &Info) == 0;
}

// gtest makes a new fixture object for each test, so each gets its own directory, variable file
// and debug log, and no test sees variables another one stored.
class RuntimeRunTest : public ::testing::Test {
protected:
  std::string Directory;
  std::string Vars;

  void SetUp () override
  {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char Template[] = "/tmp/hostfw-run-XXXXXX";
    ASSERT_NE (mkdtemp (Template), nullptr);
    Directory = Template;
    Vars      = Directory + "/vars.bin";
  }

  void TearDown () override
  {
    std::string Command = "rm -rf '" + Directory + "'";
    ASSERT_EQ (system (Command.c_str ()), 0);
  }

  // hostfw with --vars (when given) and the test image with these commands.
  std::vector<std::string> Command (const std::string &VarsFile, std::vector<std::string> Commands,
                                    std::vector<std::string> Options = {})
  {
    // The order matters: options for hostfw come before the image, the image's commands after it.
    // Command ("", { "get:A" }, { "--smbios", "x" }) ends in --smbios x, the image, get:A, and
    // holds no --vars at all.
    std::vector<std::string> Args = { "--clock", "virtual", "--no-drivers", "--debug-log",
                                      Directory + "/debug.log" };
    if (!VarsFile.empty ()) {
      Args.push_back ("--vars");
      Args.push_back (VarsFile);
    }
    Args.insert (Args.end (), Options.begin (), Options.end ());
    Args.push_back (VARIABLE_APP);
    Args.insert (Args.end (), Commands.begin (), Commands.end ());
    return Args;
  }
};

TEST_F (RuntimeRunTest, TwoRunsShareTheVariableFile)
{
  RunResult First = RunHostFw (Command (Vars, { "set:Color=blue", "year:2033", "get:Color" }));
  ASSERT_EQ (ExitCode (First), 0) << First.Err;
  EXPECT_NE (First.Out.find ("set Color 0x0"), std::string::npos) << First.Out;
  EXPECT_NE (First.Out.find ("Color=blue"), std::string::npos) << First.Out;

  // This run sets nothing, so the colour and the year 2033 can only have come through the file.
  // The status for Missing is EFI_NOT_FOUND: error 14 with the top bit set.
  RunResult Second = RunHostFw (Command (Vars, { "get:Color", "get:Missing", "time" }));
  ASSERT_EQ (ExitCode (Second), 0) << Second.Err;
  EXPECT_NE (Second.Out.find ("Color=blue"), std::string::npos) << Second.Out;
  EXPECT_NE (Second.Out.find ("Missing 0x800000000000000e"), std::string::npos) << Second.Out;
  EXPECT_NE (Second.Out.find ("time 2033 zone 60"), std::string::npos) << Second.Out;

  // The file is a save file the shell's dmpstore reads: whole records, the first-boot
  // variables among them.
  std::vector<UINT8> Bytes = ReadFile (Vars);
  std::vector<VariableRecord> Records;
  std::string Problem;
  ASSERT_TRUE (VariableRecordsDecode (Bytes.data (), Bytes.size (), &Records, &Problem)) << Problem;
  bool Color = false, PlatformLang = false;
  // The flags only ever turn true, so neither the order of the records nor other variables matter.
  // The data must be exactly the four bytes of "blue", with no terminator.
  for (const VariableRecord &Record : Records) {
    Color        = Color || (Record.Name == u"Color" && std::string (Record.Data.begin (), Record.Data.end ()) == "blue");
    PlatformLang = PlatformLang || Record.Name == u"PlatformLang";
  }
  EXPECT_TRUE (Color);
  EXPECT_TRUE (PlatformLang);
}

TEST_F (RuntimeRunTest, AResetBootsAgainWithTheSameVariables)
{
  for (bool WithFile : { true, false }) {
    SCOPED_TRACE (WithFile ? "with --vars" : "without --vars");
    // The boots are counted from 1, so a count left in the file would shift the numbers expected
    // below.
    unlink (Vars.c_str ());
    // An empty name leaves --vars out, so in the second pass the variables must outlive a reset
    // without any file. Three boots within a single RunHostFw call show that the process itself
    // starts the machine again.
    RunResult Result = RunHostFw (Command (WithFile ? Vars : "", { "boots", "reset-until:3" }));
    EXPECT_EQ (ExitCode (Result), 0) << Result.Err;
    EXPECT_NE (Result.Out.find ("boot 1"), std::string::npos) << Result.Out;
    EXPECT_NE (Result.Out.find ("boot 2"), std::string::npos) << Result.Out;
    EXPECT_NE (Result.Out.find ("boot 3"), std::string::npos) << Result.Out;
    // No fourth boot: the image stops resetting once it has reached 3.
    EXPECT_EQ (Result.Out.find ("boot 4"), std::string::npos) << Result.Out;
  }
  // With --no-reboot the first reset ends hostfw with status 4.
  unlink (Vars.c_str ());
  RunResult Result = RunHostFw (Command (Vars, { "boots", "reset-until:3" }, { "--no-reboot" }));
  EXPECT_EQ (ExitCode (Result), 4) << Result.Err;
  EXPECT_NE (Result.Out.find ("boot 1"), std::string::npos) << Result.Out;
  EXPECT_EQ (Result.Out.find ("boot 2"), std::string::npos) << Result.Out;
  std::vector<UINT8> Log = ReadFile (Directory + "/debug.log");
  EXPECT_NE (std::string (Log.begin (), Log.end ()).find ("reset: cold reset, status 0x0: again"), std::string::npos);
}

TEST_F (RuntimeRunTest, ARunKilledWhileWritingLeavesAWholeFile)
{
  // The fixed seed gives the same delays on every run of the test; the point in the writing where
  // a kill lands still varies with the host.
  std::mt19937 Random (4321);
  int Written = 0;   // rounds that got counts into the file before the kill
  for (int Round = 0; Round < 5; Round++) {
    SCOPED_TRACE (Round);
    // Each run counts from 1 again: a file left by the round before would pair a new A with an old B.
    unlink (Vars.c_str ());
    int Out = -1, Err = -1;
    pid_t Child = Start (Command (Vars, { "loop" }), &Out, &Err);
    RunResult Partial;
    // Returns as soon as the image prints "looping", so the delay that follows counts from when
    // the loop is under way and not from the start of the process.
    Drain (Out, Err, &Partial, std::chrono::steady_clock::now () + std::chrono::seconds (30), "looping");
    // Between 20 and 99 ms.
    std::this_thread::sleep_for (std::chrono::milliseconds (20 + Random () % 80));
    kill (Child, SIGKILL);
    int Status = 0;
    waitpid (Child, &Status, 0);
    close (Out);
    close (Err);
    // Shows that the kill ended the run; a loop that had stopped by itself would prove nothing
    // about interrupted writes.
    ASSERT_TRUE (WIFSIGNALED (Status));

    std::vector<UINT8> Bytes = ReadFile (Vars);
    std::vector<VariableRecord> Records;
    std::string Problem;
    ASSERT_TRUE (VariableRecordsDecode (Bytes.data (), Bytes.size (), &Records, &Problem)) << Problem;
    // Both stay 0 when the kill came before the first write, which the comparison below accepts as
    // an equal pair.
    unsigned long A = 0, B = 0;
    for (const VariableRecord &Record : Records) {
      std::string Text (Record.Data.begin (), Record.Data.end ());
      if (Record.Name == u"A") {
        A = std::stoul (Text);
      } else if (Record.Name == u"B") {
        B = std::stoul (Text);
      }
    }
    // The loop writes A and then B with the same count. A kill between the two leaves, say, A 8
    // and B 7; B ahead of A, or a gap of two, would mean that a finished write was lost.
    EXPECT_TRUE (A == B || A == B + 1) << "A " << A << ", B " << B;
    Written += A > 0 ? 1 : 0;
    // The next run takes the file without a word about damage.
    RunResult Next = RunHostFw (Command (Vars, { "get:A" }));
    EXPECT_EQ (ExitCode (Next), 0);
    EXPECT_EQ (Next.Err.find ("damaged"), std::string::npos) << Next.Err;
    EXPECT_FALSE (Exists (Vars + ".damaged-1"));
  }
  // Without this the test could pass on rounds that were all killed before anything was written,
  // where 0 equals 0.
  EXPECT_GE (Written, 2);
}

TEST_F (RuntimeRunTest, ADamagedFileIsReportedAndSetAside)
{
  ASSERT_EQ (ExitCode (RunHostFw (Command (Vars, { "set:First=1", "set:Second=2" }))), 0);
  std::vector<UINT8> Bytes = ReadFile (Vars);
  // Flipping all bits of one CRC byte makes a mismatch certain. The record hit is that of Second,
  // the last one written, so First must survive.
  Bytes.back () ^= 0xFF;   // the last record's CRC
  {
    // The inner block closes the stream, and so flushes it, before hostfw opens the file.
    std::ofstream File (Vars, std::ios::binary | std::ios::trunc);
    File.write ((const char *)Bytes.data (), (std::streamsize)Bytes.size ());
  }
  RunResult Result = RunHostFw (Command (Vars, { "get:First", "get:Second" }));
  EXPECT_EQ (ExitCode (Result), 0) << Result.Err;
  EXPECT_NE (Result.Err.find ("is damaged"), std::string::npos) << Result.Err;
  EXPECT_NE (Result.Err.find (Vars + ".damaged-1"), std::string::npos) << Result.Err;
  EXPECT_NE (Result.Out.find ("First=1"), std::string::npos) << Result.Out;
  EXPECT_NE (Result.Out.find ("Second 0x800000000000000e"), std::string::npos) << Result.Out;
  // Bytes holds the file after the flip, so the copy set aside must have the damage in it, byte
  // for byte.
  EXPECT_EQ (ReadFile (Vars + ".damaged-1"), Bytes);
  std::vector<UINT8> Log = ReadFile (Directory + "/debug.log");
  EXPECT_NE (std::string (Log.begin (), Log.end ()).find ("bad CRC-32"), std::string::npos);
}

TEST_F (RuntimeRunTest, UnusableFilesAreUsageErrors)
{
  // Each case holds the options that cannot be used and a part of the message that must name the
  // reason. The fixtures they point to are made below, before the loop.
  struct {
    std::vector<std::string> Options;
    std::string              Message;
  } Cases[] = {
    { { "--vars", Directory + "/missing/vars.bin" }, "--vars cannot create" },
    { { "--smbios", Directory + "/none.bin" }, "--smbios " + Directory + "/none.bin" },
    { { "--acpi", Directory + "/none" }, "--acpi " + Directory + "/none: cannot read the directory" },
    { { "--vars", Directory + "/fifo" }, "a FIFO, not a regular file" },
    { { "--vars", Directory }, "a directory, not a regular file" },
    { { "--vars", Directory + "/dangling" }, "a symbolic link to a missing file" },
    { { "--vars", Directory + "/huge" }, "larger than the 1048576 bytes" },
    { { "--smbios", Directory }, "--smbios " + Directory + ": a directory, not a regular file" },
    { { "--smbios", Directory + "/fifo" }, "a FIFO, not a regular file" },
    { { "--smbios", "/dev/zero" }, "--smbios /dev/zero: a device, not a regular file" },
    { { "--smbios", Directory + "/huge" }, "larger than the 16777216 bytes" },
    { { "--keys", "/dev/zero" }, "--keys /dev/zero: a device, not a regular file" },
    { { "--keys", Directory }, "--keys " + Directory + ": a directory, not a regular file" },
    { { "--acpi", Directory + "/acpi" }, "--acpi " + Directory + "/acpi: ssdt.dat: larger than the 16777216 bytes" },
  };
  // An SSDT larger than any table may be, its header true to its size.
  ASSERT_EQ (mkdir ((Directory + "/acpi").c_str (), 0700), 0);
  {
    // 17 << 20 is 17825792 bytes, above the limit of 16777216. Since the length field agrees with
    // the file's size, the size alone is left as the reason to refuse it.
    std::vector<char> Table (17 << 20);
    memcpy (Table.data (), "SSDT", 4);
    UINT32 Length = (UINT32)Table.size ();
    memcpy (Table.data () + 4, &Length, 4);
    std::ofstream Ssdt (Directory + "/acpi/ssdt.dat", std::ios::binary);
    Ssdt.write (Table.data (), (std::streamsize)Table.size ());
  }
  // No process ever writes to this FIFO. Opening one to read normally blocks until a writer comes,
  // so a hostfw that opened it before checking its type could hang until RunHostFw's limit.
  ASSERT_EQ (mkfifo ((Directory + "/fifo").c_str (), 0600), 0);
  ASSERT_EQ (symlink ((Directory + "/nowhere").c_str (), (Directory + "/dangling").c_str ()), 0);
  {
    std::ofstream Huge (Directory + "/huge");
  }
  // One TiB in size but with hardly a block on disk, so the limit has to be checked without
  // reading the whole file.
  ASSERT_EQ (truncate ((Directory + "/huge").c_str (), 1LL << 40), 0);   // sparse
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Message);
    // The empty name keeps the fixture's own --vars out, so that the option in the case is the
    // only one of its kind.
    RunResult Result = RunHostFw (Command ("", { "get:A" }, Case.Options));
    EXPECT_EQ (ExitCode (Result), 2);
    EXPECT_NE (Result.Err.find (Case.Message), std::string::npos) << Result.Err;
    EXPECT_EQ (Result.Out.find ("get"), std::string::npos);
  }
  // lstat looks at the link itself: refusing it must not have removed it or put a file in its
  // place.
  struct stat Link;
  EXPECT_EQ (lstat ((Directory + "/dangling").c_str (), &Link), 0);
  EXPECT_TRUE (S_ISLNK (Link.st_mode));
  // The fixtures themselves are accepted.
  RunResult Result = RunHostFw (Command ("", { "get:A" }, { "--smbios", std::string (TABLES_TEST_DATA) + "/smbios/qemu-virt-filled.bin",
                                                      "--acpi", std::string (TABLES_TEST_DATA) + "/acpi-gicv2" }));
  EXPECT_EQ (ExitCode (Result), 0) << Result.Err;
}

// Runs started together on one file, while another loops on it or not: each either runs and
// keeps what it was told it wrote, or is refused at once with exit 2; none fails otherwise.
TEST_F (RuntimeRunTest, RunsOnOneFileNeverLoseAcknowledgedWrites)
{
  std::mt19937 Random (97531);
  int Refused = 0, Ran = 0;
  for (int Round = 0; Round < 12; Round++) {
    SCOPED_TRACE (Round);
    // The star stands outside the quotes so that the shell expands it; this clears the files whose
    // names extend that of the variable file along with it.
    std::string Command = "rm -f '" + Vars + "'*";
    ASSERT_EQ (system (Command.c_str ()), 0);
    // Rounds 2, 5, 8 and 11 of the twelve have a looping run.
    bool  Looping = Round % 3 == 2;
    pid_t Loop    = -1;
    int   LoopOut = -1, LoopErr = -1;
    if (Looping) {
      // The local string Command hides the fixture's method of that name, hence this->.
      Loop = Start (this->Command (Vars, { "loop" }), &LoopOut, &LoopErr);
      RunResult Partial;
      // Waiting for "looping" makes sure that the loop holds the file before the four runs start,
      // so each of them must be refused.
      Drain (LoopOut, LoopErr, &Partial, std::chrono::steady_clock::now () + std::chrono::seconds (30), "looping");
    }
    constexpr int kRuns = 4;
    pid_t Children[kRuns];
    int   Outs[kRuns], Errs[kRuns];
    for (int Index = 0; Index < kRuns; Index++) {
      // Up to 3 ms between starts, so that the runs meet at different stages of opening and
      // writing the file.
      std::this_thread::sleep_for (std::chrono::microseconds (Random () % 3000));
      Children[Index] = Start (this->Command (Vars, { "set:V" + std::to_string (Index) + "=x" }), &Outs[Index], &Errs[Index]);
    }
    std::vector<std::string> Expected;
    for (int Index = 0; Index < kRuns; Index++) {
      RunResult Result;
      EXPECT_TRUE (Drain (Outs[Index], Errs[Index], &Result, std::chrono::steady_clock::now () + std::chrono::seconds (30)));
      close (Outs[Index]);
      close (Errs[Index]);
      waitpid (Children[Index], &Result.Status, 0);
      if (ExitCode (Result) == 2) {
        EXPECT_NE (Result.Err.find ("is in use by another hostfw run"), std::string::npos) << Result.Err;
        Refused++;
      } else {
        EXPECT_EQ (ExitCode (Result), 0) << Result.Err;
        EXPECT_FALSE (Looping) << "ran beside a looping run";
        // Only a write reported with status 0x0 is owed to the user, so only those names are
        // looked for in the file afterwards.
        if (Result.Out.find ("set V" + std::to_string (Index) + " 0x0") != std::string::npos) {
          Expected.push_back ("V" + std::to_string (Index));
        }
        Ran++;
      }
    }
    // The loop is killed only after all four runs have been collected; ending it sooner would free
    // the file for a late one.
    if (Looping) {
      kill (Loop, SIGKILL);
      waitpid (Loop, nullptr, 0);
      close (LoopOut);
      close (LoopErr);
    }
    std::vector<UINT8> Bytes = ReadFile (Vars);
    std::vector<VariableRecord> Records;
    std::string Problem;
    EXPECT_TRUE (VariableRecordsDecode (Bytes.data (), Bytes.size (), &Records, &Problem)) << Problem;
    for (const std::string &Name : Expected) {
      bool Found = false;
      for (const VariableRecord &Record : Records) {
        // Building the u16string from chars widens them one by one, which is right for these plain
        // ASCII names.
        Found = Found || Record.Name == std::u16string (Name.begin (), Name.end ());
      }
      EXPECT_TRUE (Found) << Name << " was acknowledged and is gone";
    }
  }
  // Both outcomes must have occurred. The four looping rounds alone should give 16 refusals, while
  // successful runs can come only from the other eight rounds.
  EXPECT_GT (Ran, 0);
  EXPECT_GT (Refused, 0);
}

// A file without write bits is used read-only: changes last for the run, the file stays.
TEST_F (RuntimeRunTest, AReadOnlyFileIsNotRewritten)
{
  ASSERT_EQ (ExitCode (RunHostFw (Command (Vars, { "set:Kept=1" }))), 0);
  ASSERT_EQ (chmod (Vars.c_str (), 0444), 0);
  // Taken after the chmod and before the run, so that any byte the run changes shows up.
  std::vector<UINT8> Before = ReadFile (Vars);
  RunResult Result = RunHostFw (Command (Vars, { "set:New=2", "get:New", "get:Kept" }));
  EXPECT_EQ (ExitCode (Result), 0) << Result.Err;
  EXPECT_NE (Result.Err.find ("is read-only"), std::string::npos) << Result.Err;
  EXPECT_NE (Result.Out.find ("New=2"), std::string::npos) << Result.Out;
  EXPECT_NE (Result.Out.find ("Kept=1"), std::string::npos) << Result.Out;
  EXPECT_EQ (ReadFile (Vars), Before);
  struct stat Info;
  ASSERT_EQ (stat (Vars.c_str (), &Info), 0);
  EXPECT_EQ (Info.st_mode & 0777, 0444u);
  // New was readable within the run that set it but is not found by the next one: the change lived
  // in memory only.
  RunResult Next = RunHostFw (Command (Vars, { "get:New" }));
  EXPECT_NE (Next.Out.find ("New 0x800000000000000e"), std::string::npos) << Next.Out;
}

}  // namespace
