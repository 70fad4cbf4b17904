// cp and mv on hostfw file systems, checked on the host directories.
#include <shell/testmachine/Level2Machine.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace shelltest {
namespace {

// Runs cp and mv on a booted machine whose two volumes are host directories, then checks the
// status from Run, the text in Out and the files on the host. A test lays out its host files,
// boots with the keys its prompts will read, moves to fs0: and runs its commands. What one command
// leaves on the volumes is what the next one meets, so the order of the runs within a test
// matters.
class Level2CopyTest : public Level2Test {
protected:
  // Keys serves the whole test, not one command: each prompt takes the next character, so a test
  // must list its answers in the order its commands ask for them. The change to fs0: comes after
  // the boot and lets the tests use bare names such as a.txt.
  void BootWithKeys (const std::string &Keys)
  {
    BootLevel2 ({ { FirstVolume.Path, SecondVolume.Path }, {}, Keys });
    ChangeTo ("fs0:\\");
  }
};

// Stands in for the shell's BatchIsActive, so a command believes it runs inside a script. It needs
// EFIAPI because it is called through the shell protocol's function pointer.
BOOLEAN EFIAPI
BatchActive ()
{
  return TRUE;
}

TEST_F (Level2CopyTest, CpFileAndOutput)
{
  WriteHostFile (FirstVolume / "a.txt", "hello");
  BootWithKeys ("");
  EXPECT_EQ (Run (ShellCommandRunCp, "cp a.txt b.txt"), SHELL_SUCCESS);
  // Out holds the text of the latest Run only. The names come out as full paths with the mapping
  // in capitals, although they were typed bare.
  EXPECT_EQ (Out, "Copying FS0:\\a.txt -> FS0:\\b.txt\r\n- [ok]\r\n");
  EXPECT_EQ (ReadHostFile (FirstVolume / "b.txt"), "hello");
  // Into a directory of the other volume, quietly: only the final mark.
  EXPECT_EQ (Run (ShellCommandRunCp, "cp -q a.txt fs1:\\"), SHELL_SUCCESS);
  EXPECT_EQ (Out, "- [ok]\r\n");
  EXPECT_EQ (ReadHostFile (SecondVolume / "a.txt"), "hello");
}

TEST_F (Level2CopyTest, CpRefusesSelfAndOwnSubtree)
{
  WriteHostFile (FirstVolume / "a.txt", "keep");
  MakeHostDirectory (FirstVolume / "dir");
  MakeHostDirectory (FirstVolume / "dir/sub");
  WriteHostFile (FirstVolume / "dir/f", "f");
  BootWithKeys ("");
  // Each row must fail with exactly this message. A.TXT counts as a.txt because names are compared
  // without regard to case, and dir\sub is refused for dir because the copy would walk into its
  // own output.
  struct {
    const char  *Line;
    SHELL_STATUS Result;
    const char  *Message;
  } const Cases[] = {
    { "cp a.txt .", SHELL_INVALID_PARAMETER, "cp: The source and destination are the same.\r\n" },
    { "cp a.txt fs0:\\A.TXT", SHELL_INVALID_PARAMETER, "cp: The source and destination are the same.\r\n" },
    { "cp -r dir dir\\sub", SHELL_INVALID_PARAMETER, "cp: The source and destination are the same.\r\n" },
    { "cp -r dir newname", SHELL_INVALID_PARAMETER, "cp: 'newname' is not a directory.\r\n" },
    { "cp dir fs1:\\", SHELL_INVALID_PARAMETER, "cp: Copying a directory requires -r.\r\n" },
    { "cp nothere x", SHELL_NOT_FOUND, "cp: File not found - 'nothere'\r\n" },
    { "cp", SHELL_INVALID_PARAMETER, "cp: Too few arguments.\r\n" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Line);
    EXPECT_EQ (Run (ShellCommandRunCp, Case.Line), Case.Result);
    EXPECT_EQ (Out, Case.Message);
  }
  // The refusals have to come before the destination is opened for writing: a self copy that
  // emptied its target first would lose the only data there is.
  EXPECT_EQ (ReadHostFile (FirstVolume / "a.txt"), "keep");
  EXPECT_EQ (ReadHostFile (FirstVolume / "dir/f"), "f");
  // A refusal halfway through would leave a partial dir inside dir\sub.
  EXPECT_FALSE (HostExists (FirstVolume / "dir/sub/dir"));
}

TEST_F (Level2CopyTest, CpTreeRecursive)
{
  MakeHostDirectory (FirstVolume / "dir");
  MakeHostDirectory (FirstVolume / "dir/sub");
  WriteHostFile (FirstVolume / "dir/sub/f", "deep");
  BootWithKeys ("");
  // Nothing named dir exists on the second volume, so cp has to create both dir and sub there
  // before it can write f.
  EXPECT_EQ (Run (ShellCommandRunCp, "cp -r -q dir fs1:\\"), SHELL_SUCCESS) << Out;
  EXPECT_EQ (ReadHostFile (SecondVolume / "dir/sub/f"), "deep");
}

TEST_F (Level2CopyTest, CpOverwritePrompts)
{
  WriteHostFile (FirstVolume / "a", "new-a");
  WriteHostFile (FirstVolume / "b", "new-b");
  MakeHostDirectory (FirstVolume / "d");
  WriteHostFile (FirstVolume / "d/a", "old-a");
  WriteHostFile (FirstVolume / "d/b", "old-b");
  // n: a kept; then y: b replaced; then a (All): both replaced, b without a question; then c.
  BootWithKeys ("nyac");
  // Answering No is not an error: the file is skipped and the command still succeeds.
  EXPECT_EQ (Run (ShellCommandRunCp, "cp a d"), SHELL_SUCCESS);
  EXPECT_NE (Out.find ("Destination file already exists.  Overwrite? Yes, No, All, Cancel "), std::string::npos) << Out;
  EXPECT_EQ (ReadHostFile (FirstVolume / "d/a"), "old-a");
  EXPECT_EQ (Run (ShellCommandRunCp, "cp b d"), SHELL_SUCCESS);
  EXPECT_EQ (ReadHostFile (FirstVolume / "d/b"), "new-b");
  // Puts the old text back, since the run before left new-b here and the next check would pass
  // without any copy.
  WriteHostFile (FirstVolume / "d/b", "old-b");
  EXPECT_EQ (Run (ShellCommandRunCp, "cp a b d"), SHELL_SUCCESS);
  EXPECT_EQ (ReadHostFile (FirstVolume / "d/a"), "new-a");
  EXPECT_EQ (ReadHostFile (FirstVolume / "d/b"), "new-b");
  // Looks for a second prompt behind the first: two files are replaced, but All is asked for once.
  size_t First = Out.find ("Overwrite?");
  EXPECT_EQ (Out.find ("Overwrite?", First + 1), std::string::npos) << Out;
  WriteHostFile (FirstVolume / "d/a", "old-a");
  // An earlier All does not carry over to a new command, so this run asks again and reads the last
  // key, c. Cancel gives an aborted status, unlike No.
  EXPECT_EQ (Run (ShellCommandRunCp, "cp a d"), SHELL_ABORTED);
  EXPECT_EQ (ReadHostFile (FirstVolume / "d/a"), "old-a");
}

TEST_F (Level2CopyTest, CpInScriptOverwritesShorterExactly)
{
  WriteHostFile (FirstVolume / "short", "xy");
  // 10000 bytes are replaced by 2. Writing over the old file without cutting it would leave xy
  // followed by 9998 letters L.
  WriteHostFile (FirstVolume / "long", std::string (10000, 'L'));
  BootWithKeys ("");
  Shell->BatchIsActive = BatchActive;
  EXPECT_EQ (Run (ShellCommandRunCp, "cp short long"), SHELL_SUCCESS);
  // No question and no file names appear although -q was not given: an active script makes cp both
  // quiet and willing to overwrite.
  EXPECT_EQ (Out, "- [ok]\r\n");
  EXPECT_EQ (ReadHostFile (FirstVolume / "long"), "xy");
}

TEST_F (Level2CopyTest, CpOntoItselfThroughAnotherNameKeepsData)
{
  // Comparing the whole 9000 bytes afterwards shows a source that was emptied or cut short, which
  // a check for existence would miss.
  WriteHostFile (FirstVolume / "a.txt", std::string (9000, 'z'));
  BootWithKeys ("");
  // The consistent name of the same volume names the same file.
  EXPECT_EQ (Run (ShellCommandRunCp, "cp -q fs0:\\a.txt HD0a65535a1:\\a.txt"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "cp: The source and destination are the same.\r\n");
  EXPECT_EQ (ReadHostFile (FirstVolume / "a.txt"), std::string (9000, 'z'));
}

TEST_F (Level2CopyTest, CpUnreadableSourceLeavesDestination)
{
  // Root may read a file of mode 0, so the copy would succeed and the test would prove nothing.
  if (geteuid () == 0) {
    GTEST_SKIP () << "permissions do not bind root";
  }
  WriteHostFile (FirstVolume / "src", "secret");
  WriteHostFile (FirstVolume / "dst", "precious");
  chmod ((FirstVolume / "src").c_str (), 0);
  BootWithKeys ("");
  // With a script active there is no overwrite question, so cp gets past that point and fails on
  // the source itself.
  Shell->BatchIsActive = BatchActive;
  // Just the failure is required here, not a particular status; what counts is that dst was not
  // emptied before src proved readable.
  EXPECT_NE (Run (ShellCommandRunCp, "cp src dst"), SHELL_SUCCESS);
  EXPECT_EQ (ReadHostFile (FirstVolume / "dst"), "precious");
}

// A small tmpfs as the second volume (root only); detached again at the end (lazily, as the
// machine still holds it open).
struct SmallVolume {
  SmallVolume (const std::string &Path) : Path (Path)
  {
    // The mount is tried only as root, because && stops before system otherwise. A failed mount is
    // silent and leaves Mounted false, so the user of this object must test Mounted before relying
    // on the size limit.
    Mounted = geteuid () == 0 && system (("mount -t tmpfs -o size=64k tmpfs '" + Path + "' 2>/dev/null").c_str ()) == 0;
  }
  ~SmallVolume ()
  {
    // Only a mount made by this object is undone; without the test, a skipped run would try to
    // unmount a plain directory.
    if (Mounted) {
      [[maybe_unused]] int Ignored = system (("umount -l '" + Path + "'").c_str ());
    }
  }
  std::string Path;
  bool        Mounted = false;
};

TEST_F (Level2CopyTest, CpOntoFullVolumeLeavesDestination)
{
  // Mount is declared before Small so that it is destroyed after it: the tmpfs is detached first,
  // and then the scratch directory under it can go.
  ScratchDirectory Mount;
  SmallVolume      Small (Mount.Path);
  if (!Small.Mounted) {
    GTEST_SKIP () << "no small volume can be mounted here";
  }
  // The sizes are chosen around the 64k (65536 bytes) of the volume: 200000 bytes can never fit,
  // not even with old removed, while the 20000 bytes of old do.
  WriteHostFile (FirstVolume / "big", std::string (200000, 'b'));
  // Must be written after the mount, or it would land in the directory hidden beneath the tmpfs.
  WriteHostFile (Mount / "old", std::string (20000, 'o'));
  // The single y is meant for the mv at the end; the cp runs use -q and ask nothing, so they do
  // not consume it.
  BootLevel2 ({ { FirstVolume.Path, Mount.Path }, {}, "y" });
  ChangeTo ("fs0:\\");
  EXPECT_EQ (Run (ShellCommandRunCp, "cp -q big fs1:\\old"), SHELL_VOLUME_FULL);
  EXPECT_EQ (Out, "cp: Copy failure: insufficient capacity on destination media.\r\n");
  // All 20000 bytes must survive, so old may not be given up before the new content is known to
  // fit.
  EXPECT_EQ (ReadHostFile (Mount / "old"), std::string (20000, 'o'));
  // A new destination that cannot be written is not left behind.
  EXPECT_EQ (Run (ShellCommandRunCp, "cp -q big fs1:\\new"), SHELL_VOLUME_FULL);
  // Whatever part was written before the volume filled up has to be deleted again.
  EXPECT_FALSE (HostExists (Mount / "new"));
  // A move that cannot copy keeps its source and the old target (overwrite answered Yes).
  EXPECT_NE (Run (ShellCommandRunMv, "mv big fs1:\\old"), SHELL_SUCCESS);
  // The source of a move across volumes may be deleted only once its copy is complete.
  EXPECT_TRUE (HostExists (FirstVolume / "big"));
  EXPECT_EQ (ReadHostFile (Mount / "old"), std::string (20000, 'o'));
}

TEST_F (Level2CopyTest, MvRenamesAndMovesAcrossVolumes)
{
  WriteHostFile (FirstVolume / "a", "A");
  WriteHostFile (FirstVolume / "b", "B");
  MakeHostDirectory (FirstVolume / "d");
  BootWithKeys ("");
  EXPECT_EQ (Run (ShellCommandRunMv, "mv a renamed"), SHELL_SUCCESS);
  EXPECT_EQ (Out, "Moving FS0:\\a -> FS0:\\renamed\r\n- [ok]\r\n");
  EXPECT_EQ (ReadHostFile (FirstVolume / "renamed"), "A");
  EXPECT_FALSE (HostExists (FirstVolume / "a"));
  // d is an existing directory, so the file goes into it under its own name instead of replacing
  // d.
  EXPECT_EQ (Run (ShellCommandRunMv, "mv renamed d"), SHELL_SUCCESS) << Out;
  EXPECT_EQ (ReadHostFile (FirstVolume / "d/renamed"), "A");
  // A rename works within one volume only, so here the content has to be copied and the source
  // deleted, which is why both ends are checked.
  EXPECT_EQ (Run (ShellCommandRunMv, "mv b fs1:\\"), SHELL_SUCCESS) << Out;
  EXPECT_EQ (ReadHostFile (SecondVolume / "b"), "B");
  EXPECT_FALSE (HostExists (FirstVolume / "b"));
}

TEST_F (Level2CopyTest, MvOverExistingTarget)
{
  WriteHostFile (FirstVolume / "a", "new");
  WriteHostFile (FirstVolume / "t", "old");
  // One key for each of the two mv runs: n leaves both files as they were and still reports
  // success, then y lets the same command replace t.
  BootWithKeys ("ny");
  EXPECT_EQ (Run (ShellCommandRunMv, "mv a t"), SHELL_SUCCESS);
  EXPECT_EQ (ReadHostFile (FirstVolume / "t"), "old");
  EXPECT_TRUE (HostExists (FirstVolume / "a"));
  EXPECT_EQ (Run (ShellCommandRunMv, "mv a t"), SHELL_SUCCESS) << Out;
  EXPECT_EQ (ReadHostFile (FirstVolume / "t"), "new");
  EXPECT_FALSE (HostExists (FirstVolume / "a"));
  // Nothing of the old target is left aside.
  EXPECT_FALSE (HostExists (FirstVolume / "t.mv0"));
}

TEST_F (Level2CopyTest, MvRefusals)
{
  MakeHostDirectory (FirstVolume / "w");
  MakeHostDirectory (FirstVolume / "w/in");
  MakeHostDirectory (FirstVolume / "d");
  MakeHostDirectory (FirstVolume / "d/s");
  WriteHostFile (FirstVolume / "f", "f");
  WriteHostFile (FirstVolume / "ro", "r");
  // Mode 0444 has no write bit, which the machine shows to the shell as a read-only file.
  chmod ((FirstVolume / "ro").c_str (), 0444);
  BootWithKeys ("");
  // Puts the current directory two levels down, so that w is a parent of it and not the directory
  // itself. From here on the commands need full paths.
  ChangeTo ("fs0:\\w\\in");
  // The directory holding the cwd stays; the other source still moves.
  EXPECT_EQ (Run (ShellCommandRunMv, "mv fs0:\\w fs0:\\f fs0:\\d"), SHELL_INVALID_PARAMETER);
  // The status reports the refusal of w even though f, named after it, was moved: one bad source
  // fails the command without stopping it.
  EXPECT_NE (Out.find ("Cannot move current working directory or its subdirectory.\r\n"), std::string::npos) << Out;
  EXPECT_TRUE (HostExists (FirstVolume / "w/in"));
  EXPECT_EQ (ReadHostFile (FirstVolume / "d/f"), "f");
  EXPECT_EQ (Run (ShellCommandRunMv, "mv fs0:\\d fs0:\\d\\s"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "Cannot move a directory into itself or its subdirectory.\r\n");
  EXPECT_TRUE (HostExists (FirstVolume / "d/s"));
  EXPECT_EQ (Run (ShellCommandRunMv, "mv fs0:\\ro fs0:\\d"), SHELL_INVALID_PARAMETER);
  // Only the volume's own path is matched here, as the message is looked for inside the output and
  // not compared as a whole.
  EXPECT_NE (Out.find ("Cannot move to or from a read-only file or directory 'FS0:\\ro'"), std::string::npos) << Out;
  EXPECT_TRUE (HostExists (FirstVolume / "ro"));
}

}  // namespace
}  // namespace shelltest
