// rm, mkdir, attrib and cd on hostfw file systems, checked on the host directories.
#include <shell/testmachine/Level2Machine.h>

#include <sys/stat.h>

namespace shelltest {
namespace {

// Looks at the owner's write bit alone: 0444 has it clear and gives true, 0644 has it set and
// gives false. A path that stat cannot examine also gives false, so a false result does not prove
// that the file exists.
bool
HostReadOnly (const std::string &Path)
{
  struct stat Stat;
  return stat (Path.c_str (), &Stat) == 0 && (Stat.st_mode & S_IWUSR) == 0;
}

// Runs rm, mkdir, attrib and cd on a booted machine and compares the status, the output and the
// host directories behind its volumes. The tests build their tree on the host, boot, then choose a
// current directory, which decides both how relative names resolve and which directories rm must
// refuse. Most of the rm checks are about what has to survive a refused or broken-off command.
class Level2FilesTest : public Level2Test {};

TEST_F (Level2FilesTest, RmRefusesRootsCwdAndItsParents)
{
  MakeHostDirectory (FirstVolume / "a");
  MakeHostDirectory (FirstVolume / "a/b");
  WriteHostFile (FirstVolume / "a/b/f.txt", "data");
  BootLevel2 ();
  ChangeTo ("fs0:\\a\\b");
  // Target is the name as the message shows it: the root appears as typed, the others as resolved
  // paths, so .. from a\b becomes FS0:\a. The last row shows that -q silences questions but does
  // not lift the refusal.
  struct {
    const char *Line;
    const char *Target;
  } const Cases[] = {
    { "rm fs0:\\", "fs0:\\" },
    { "rm fs0:\\a\\b", "FS0:\\a\\b" },
    { "rm fs0:\\a", "FS0:\\a" },
    { "rm -q ..", "FS0:\\a" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Line);
    EXPECT_EQ (Run (ShellCommandRunRm, Case.Line), SHELL_INVALID_PARAMETER);
    EXPECT_NE (Out.find (std::string ("Delete error.  Invalid target '") + Case.Target + "'"), std::string::npos) << Out;
  }
  // One file at the bottom of the tree stands for all of it: any of the four commands going
  // through would have removed it.
  EXPECT_EQ (ReadHostFile (FirstVolume / "a/b/f.txt"), "data");
  // A file in the current directory may go.
  EXPECT_EQ (Run (ShellCommandRunRm, "rm f.txt"), SHELL_SUCCESS);
  // A plain file is deleted without a question; the exact output would show one.
  EXPECT_EQ (Out, "Deleting 'FS0:\\a\\b\\f.txt'\r\nDelete successful.\r\n");
  EXPECT_FALSE (HostExists (FirstVolume / "a/b/f.txt"));
}

// The machine's leak check over file commands: a run, failed or not, leaves no pool behind.
TEST_F (Level2FilesTest, FileCommandsLeaveNoPoolBehind)
{
  MakeHostDirectory (FirstVolume / "d");
  WriteHostFile (FirstVolume / "d/f.txt", "data");
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  // The shell's lists that grow once and are kept (open files by handle) are there before.
  Run (ShellCommandRunLs, "ls -r");
  // The rows build on each other: cp makes g.txt, mkdir makes the e that mv puts it in, and attrib
  // works on it there. Read-only is taken off again in the next row. The last row fails on
  // purpose, to cover the error path as well.
  struct {
    ShellCommandHandler Handler;
    const char         *Line;
  } const Cases[] = {
    { ShellCommandRunLs, "ls -r" },
    { ShellCommandRunCp, "cp d\\f.txt g.txt" },
    { ShellCommandRunMkdir, "mkdir e e\\f" },
    { ShellCommandRunMv, "mv g.txt e" },
    { ShellCommandRunAttrib, "attrib +r e\\g.txt" },
    { ShellCommandRunAttrib, "attrib -r e\\g.txt" },
    { ShellCommandRunRm, "rm missing.txt" },
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ (AllocationsLeftBy ([&] { Run (Case.Handler, Case.Line); }), 0u) << Case.Line;
  }
  // The loop checks only allocations, not statuses, so this shows that cp, mkdir and mv really did
  // their work.
  EXPECT_EQ (ReadHostFile (FirstVolume / "e/g.txt"), "data");
}

TEST_F (Level2FilesTest, RmRefusesParentNamedLikeAPattern)
{
  // Read as a pattern, a[1] matches a1 and not its own name. A guard that compares paths by
  // pattern matching would therefore not see that this directory holds the current one.
  MakeHostDirectory (FirstVolume / "a[1]");
  MakeHostDirectory (FirstVolume / "a[1]/b");
  BootLevel2 ();
  ChangeTo ("fs0:\\a[1]\\b");
  // A wildcard reaches the directory whose name reads as a pattern.
  EXPECT_EQ (Run (ShellCommandRunRm, "rm -q fs0:\\a?1?"), SHELL_INVALID_PARAMETER);
  // The two question marks stand for the brackets, so the pattern resolves to the real name, and
  // that name is what gets refused.
  EXPECT_EQ (Out, "Delete error.  Invalid target 'FS0:\\a[1]'\r\n");
  EXPECT_TRUE (HostExists (FirstVolume / "a[1]/b"));
}

TEST_F (Level2FilesTest, RmTreeAsksPerNonEmptyDirectory)
{
  // t and sub hold something and are asked about one by one; the folder named empty holds nothing
  // and needs no answer, so two keys are enough.
  MakeHostDirectory (FirstVolume / "t");
  MakeHostDirectory (FirstVolume / "t/sub");
  MakeHostDirectory (FirstVolume / "t/empty");
  WriteHostFile (FirstVolume / "t/sub/x", "1");
  WriteHostFile (FirstVolume / "t/y", "2");
  // Yes for t, No for t\sub: nothing below sub goes, the walk stops there.
  BootLevel2 ({ { FirstVolume.Path, SecondVolume.Path }, {}, "yn" });
  ChangeTo ("fs0:\\");
  EXPECT_EQ (Run (ShellCommandRunRm, "rm t"), SHELL_ABORTED);
  EXPECT_NE (Out.find ("Remove Subtree 'FS0:\\t' [y/n]?"), std::string::npos) << Out;
  EXPECT_NE (Out.find ("Remove Subtree 'FS0:\\t\\sub' [y/n]?"), std::string::npos) << Out;
  EXPECT_TRUE (HostExists (FirstVolume / "t/sub/x"));
  // t stays although its own question got a Yes, because sub is still inside it. Nothing is
  // checked about t/empty and t/y, which the walk may meet before or after sub.
  EXPECT_TRUE (HostExists (FirstVolume / "t"));
}

TEST_F (Level2FilesTest, RmQuietRemovesTreeSilently)
{
  MakeHostDirectory (FirstVolume / "t");
  MakeHostDirectory (FirstVolume / "t/sub");
  WriteHostFile (FirstVolume / "t/sub/x", "1");
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  // The tree is not empty, yet no key is supplied: -q takes the Yes for granted at each level.
  EXPECT_EQ (Run (ShellCommandRunRm, "rm -q t"), SHELL_SUCCESS);
  EXPECT_EQ (Out, "");
  EXPECT_FALSE (HostExists (FirstVolume / "t"));
}

TEST_F (Level2FilesTest, RmResolvesEveryArgumentFirst)
{
  WriteHostFile (FirstVolume / "keep", "k");
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  EXPECT_EQ (Run (ShellCommandRunRm, "rm keep missing"), SHELL_NOT_FOUND);
  EXPECT_EQ (Out, "rm: File not found - 'missing'\r\n");
  // keep is named first and would be gone if rm deleted while still resolving its arguments.
  EXPECT_TRUE (HostExists (FirstVolume / "keep"));
  EXPECT_EQ (Run (ShellCommandRunRm, "rm"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "rm: Too few arguments.\r\n");
  EXPECT_EQ (Run (ShellCommandRunRm, "rm -x keep"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "rm: Unknown flag - '-x'\r\n");
}

TEST_F (Level2FilesTest, RmReadOnlyFileKept)
{
  WriteHostFile (FirstVolume / "ro", "r");
  WriteHostFile (FirstVolume / "rw", "w");
  // On the host, deleting a file depends on the directory's permissions and not on the file's, so
  // it is the shell's open of the file that has to protect it.
  chmod ((FirstVolume / "ro").c_str (), 0444);
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  // The read-write open of a read-only file fails: the walk stops there.
  EXPECT_EQ (Run (ShellCommandRunRm, "rm -q rw ro"), SHELL_ACCESS_DENIED);
  EXPECT_EQ (Out, "Delete error.  Couldn't open file: Write Protected\r\n");
  EXPECT_TRUE (HostExists (FirstVolume / "ro"));
  // rw comes first and is already gone when ro fails; what was deleted before an error is not
  // brought back.
  EXPECT_FALSE (HostExists (FirstVolume / "rw"));
}

TEST_F (Level2FilesTest, MkdirCreatesParentsAndReportsExisting)
{
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  // Neither a nor a\b exists yet, so one command has to make three levels.
  EXPECT_EQ (Run (ShellCommandRunMkdir, "mkdir a\\b\\c"), SHELL_SUCCESS);
  EXPECT_EQ (Out, "");
  struct stat Stat;
  EXPECT_EQ (stat ((FirstVolume / "a/b/c").c_str (), &Stat), 0);
  // stat succeeds for a plain file as well, so the type is checked on its own.
  EXPECT_TRUE (S_ISDIR (Stat.st_mode));
  // The directory that exists already makes the command fail, but the arguments after it are still
  // handled, so d must appear.
  EXPECT_EQ (Run (ShellCommandRunMkdir, "mkdir a\\b fs0:\\d"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "Directory 'a\\b' already exists.\r\n");
  EXPECT_TRUE (HostExists (FirstVolume / "d"));
  EXPECT_EQ (Run (ShellCommandRunMkdir, "mkdir"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "mkdir: Too few arguments.\r\n");
}

TEST_F (Level2FilesTest, AttribShowsAndChanges)
{
  WriteHostFile (FirstVolume / "f", "x");
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  EXPECT_EQ (Run (ShellCommandRunAttrib, "attrib +r f"), SHELL_SUCCESS);
  // Checked on the host, which shows that the attribute reached the file's mode and not just the
  // shell's view of it.
  EXPECT_TRUE (HostReadOnly (FirstVolume / "f"));
  EXPECT_EQ (Run (ShellCommandRunAttrib, "attrib f"), SHELL_SUCCESS);
  // A is the archive attribute and R read-only; each has its own place in the line, so the spaces
  // matter.
  EXPECT_NE (Out.find ("Attrib:  A  R f\r\n"), std::string::npos) << Out;
  EXPECT_EQ (Run (ShellCommandRunAttrib, "attrib -r f"), SHELL_SUCCESS);
  EXPECT_FALSE (HostReadOnly (FirstVolume / "f"));
  // The conflict is found while reading the arguments, before f is touched.
  EXPECT_EQ (Run (ShellCommandRunAttrib, "attrib +r -r f"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "attrib: Parameters conflict.\r\n");
  EXPECT_EQ (Run (ShellCommandRunAttrib, "attrib +r nothere"), SHELL_NOT_FOUND);
  EXPECT_EQ (Out, "attrib: Cannot open file - 'nothere'\r\n");
}

TEST_F (Level2FilesTest, CdForms)
{
  MakeHostDirectory (FirstVolume / "a");
  MakeHostDirectory (FirstVolume / "a/b");
  WriteHostFile (FirstVolume / "file", "x");
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  // The shell keeps a mapping root as the bare mapping name.
  struct {
    // The rows run in order and each starts where the one before left off: cd b works only because
    // cd a came first. A failed cd must leave the current directory alone, so Cwd stays FS0:
    // through the last four rows. One of them, fs1:\, shows that cd does not move to another
    // volume.
    const char  *Line;
    SHELL_STATUS Result;
    const char  *Cwd;
  } const Cases[] = {
    { "cd a", SHELL_SUCCESS, "FS0:\\a" },
    { "cd b", SHELL_SUCCESS, "FS0:\\a\\b" },
    { "cd ..", SHELL_SUCCESS, "FS0:\\a" },
    { "cd \\", SHELL_SUCCESS, "FS0:" },
    { "cd fs0:a\\b", SHELL_SUCCESS, "FS0:\\a\\b" },
    { "cd \\a", SHELL_SUCCESS, "FS0:\\a" },
    { "cd \"b\"", SHELL_SUCCESS, "FS0:\\a\\b" },
    { "cd fs0:\\", SHELL_SUCCESS, "FS0:" },
    { "cd fs1:\\", SHELL_NOT_FOUND, "FS0:" },
    { "cd nothere", SHELL_NOT_FOUND, "FS0:" },
    { "cd file", SHELL_NOT_FOUND, "FS0:" },
    { "cd a b", SHELL_INVALID_PARAMETER, "FS0:" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Line);
    EXPECT_EQ (Run (ShellCommandRunCd, Case.Line), Case.Result) << Out;
    // Reads the shell's cwd variable and not the command's output, since a successful cd is judged
    // by where it leads.
    EXPECT_EQ (Variable (u"cwd"), Case.Cwd);
  }
  EXPECT_EQ (Run (ShellCommandRunCd, "cd fs1:\\x"), SHELL_NOT_FOUND);
  // Another volume and a plain file give the same status, so only the message tells the two cases
  // apart.
  EXPECT_EQ (Out, "cd: No mapping found.\r\n");
  EXPECT_EQ (Run (ShellCommandRunCd, "cd file"), SHELL_NOT_FOUND);
  EXPECT_EQ (Out, "cd: 'FS0:\\file' is not a directory.\r\n");
  // Without an argument cd prints the current directory, which the failed runs above have not
  // moved.
  EXPECT_EQ (Run (ShellCommandRunCd, "cd"), SHELL_SUCCESS);
  EXPECT_EQ (Out, "FS0:\r\n");
}

}  // namespace
}  // namespace shelltest
