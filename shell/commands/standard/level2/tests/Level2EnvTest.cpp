// set, parse, vol and reset.
#include <shell/testmachine/Level2Machine.h>

#include "core/Core.h"

#include <Guid/GlobalVariable.h>
#include <shell/app/ShellFileObjects.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace shelltest {
namespace {

// Runs set, parse, vol, reset and load on a booted machine, with one fixture class per group, and
// checks status, output and the state left behind. This fixture can also swap the shell's standard
// input for an empty memory file, which parse needs. The swap changes the shared Parameters, so it
// has to be undone before the machine goes away.
class Level2EnvTest : public Level2Test {
protected:
  // Puts the real input back before closing the memory file, so that Parameters never points at a
  // closed file, and does both before the base class tears down. Empty doubles as the mark that
  // NoPipe ran; tests that never call it skip the whole step.
  void TearDown () override
  {
    if (Empty != nullptr) {
      Parameters->StdIn = Saved;
      Empty->Close (Empty);
      Empty = nullptr;
    }
    Level2Test::TearDown ();
  }
  // Standard input that holds nothing: parse reads its file argument.
  void NoPipe ()
  {
    // Needs a booted machine, since Parameters belongs to the running shell, and is meant to be
    // called once: a second call would save the memory file as the original.
    Saved             = Parameters->StdIn;
    Empty             = ShellCreateMemoryFile (FALSE);
    Parameters->StdIn = Empty;
  }
  // Owned by the fixture and closed in TearDown.
  EFI_FILE_PROTOCOL *Empty = nullptr;
  // Only borrowed from the shell: it is put back, never closed here.
  EFI_FILE_PROTOCOL *Saved = nullptr;
};

TEST_F (Level2EnvTest, SetShowsSetsAndDeletes)
{
  BootLevel2 ();
  // -v makes the variable volatile, so it is not kept across a reset.
  EXPECT_EQ (Run (ShellCommandRunSet, "set -v x 1"), SHELL_SUCCESS);
  EXPECT_EQ (Variable (u"x"), "1");
  EXPECT_EQ (Run (ShellCommandRunSet, "set x"), SHELL_SUCCESS);
  EXPECT_EQ (Out, "       x = 1\r\n");
  EXPECT_EQ (Run (ShellCommandRunSet, "set -d x"), SHELL_SUCCESS);
  EXPECT_EQ (Variable (u"x"), "<none>");
  // A name that is not defined is an error, not a success.
  EXPECT_EQ (Run (ShellCommandRunSet, "set x"), SHELL_NOT_FOUND);
  EXPECT_EQ (Out, "set: Environment Variable 'x' not defined.\r\n");
  EXPECT_EQ (Run (ShellCommandRunSet, "set -d"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "set: Missing argument for flag - '-d'\r\n");
  EXPECT_EQ (Run (ShellCommandRunSet, "set a b c"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "set: Too many arguments.\r\n");
}

TEST_F (Level2EnvTest, ParseColumns)
{
  // Holds the output of two ls runs, so that -s has a second block to choose. In the last FileInfo
  // row ^ is the escape character: ^" is a quote that does not end the field and ^^ is a single
  // caret, so c^"q^^ reads as c"q^.
  WriteHostFile (FirstVolume / "out.txt",
                 "ShellCommand,\"ls\"\r\n"
                 "VolumeInfo,\"vol\",\"100\",\"FALSE\",\"50\",\"512\"\r\n"
                 "FileInfo,\"FS0:\\a\",\"1\"\r\n"
                 "FileInfo,\"FS0:\\b\",\"2\"\r\n"
                 "FileInfo,\"FS0:\\c^\"q^^\",\"3\"\r\n"
                 "ShellCommand,\"ls\"\r\n"
                 "VolumeInfo,\"second\",\"7\"\r\n");
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  // Has to follow the boot and come before the first parse, which would otherwise look at the
  // shell's own input.
  NoPipe ();
  // Columns count from 1 and the row's name is column 1, so FileInfo 2 is the path. -i picks one
  // matching row and -s one ShellCommand block, both from 1. A FileInfo row has three columns:
  // asking for column 4 gives one message for each of the three rows, while 5 prints nothing and
  // succeeds. A missing row name or block is not found, without a message.
  struct {
    const char  *Line;
    SHELL_STATUS Result;
    const char  *Output;
  } const Cases[] = {
    { "parse out.txt FileInfo 2", SHELL_SUCCESS, "FS0:\\a\r\nFS0:\\b\r\nFS0:\\c\"q^\r\n" },
    { "parse out.txt FileInfo 2 -i 2", SHELL_SUCCESS, "FS0:\\b\r\n" },
    { "parse out.txt VolumeInfo 2 -s 2", SHELL_SUCCESS, "second\r\n" },
    { "parse out.txt FileInfo 4", SHELL_INVALID_PARAMETER,
      "parse: Missing argument for flag - 'Column Index'\r\n"
      "parse: Missing argument for flag - 'Column Index'\r\n"
      "parse: Missing argument for flag - 'Column Index'\r\n" },
    { "parse out.txt FileInfo 5", SHELL_SUCCESS, "" },
    { "parse out.txt Missing 2", SHELL_NOT_FOUND, "" },
    { "parse out.txt FileInfo 2 -s 3", SHELL_NOT_FOUND, "" },
    { "parse nofile FileInfo 2", SHELL_NOT_FOUND, "parse: Cannot open file - 'nofile'\r\n" },
    { "parse out.txt FileInfo", SHELL_INVALID_PARAMETER, "parse: Too few arguments.\r\n" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Line);
    EXPECT_EQ (Run (ShellCommandRunParse, Case.Line), Case.Result);
    EXPECT_EQ (Out, Case.Output);
  }
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

class Level2VolTest : public Level2Test {};

TEST_F (Level2VolTest, LabelRules)
{
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  // ABCDEFGHIJKL has twelve characters, one more than the eleven a FAT label can hold, and a
  // semicolon is not allowed in a label. There is no status column because every row must give the
  // same one.
  struct {
    const char  *Line;
    const char  *Message;
  } const Refused[] = {
    { "vol -n ABCDEFGHIJKL", "vol: Bad value - 'ABCDEFGHIJKL' for flag - '-n'\r\n" },
    { "vol -n a;b", "vol: Invalid argument - 'a;b'\r\n" },
    { "vol -d -n x", "vol: Flags conflict with - '-d' and '-n'\r\n" },
    { "vol -n", "vol: Missing argument for flag - '-n'\r\n" },
    { "vol fs0 fs1", "vol: Too many arguments.\r\n" },
  };
  for (const auto &Case : Refused) {
    SCOPED_TRACE (Case.Line);
    EXPECT_EQ (Run (ShellCommandRunVol, Case.Line), SHELL_INVALID_PARAMETER);
    EXPECT_EQ (Out, Case.Message);
  }
  // Only the volume part of the path counts: the label belongs to all of fs1:, whatever directory
  // is named.
  EXPECT_EQ (Run (ShellCommandRunVol, "vol fs1:\\efi -n DATA"), SHELL_SUCCESS) << Out;
  // rfind with position 0 can match only at the start, so this tests how the output begins and
  // leaves the size figures after it open.
  EXPECT_EQ (Out.rfind ("Volume DATA (rw)\r\n", 0), 0u) << Out;
  EXPECT_NE (Out.find (" bytes available on disk\r\n"), std::string::npos) << Out;
  // Reads the label back in a run of its own, which shows that it was stored and not just echoed.
  EXPECT_EQ (Run (ShellCommandRunVol, "vol fs1"), SHELL_SUCCESS);
  EXPECT_EQ (Out.rfind ("Volume DATA (rw)\r\n", 0), 0u) << Out;
  EXPECT_EQ (Run (ShellCommandRunVol, "vol fs1: -d"), SHELL_SUCCESS);
  // The two spaces enclose the label, now empty.
  EXPECT_EQ (Out.rfind ("Volume  (rw)\r\n", 0), 0u) << Out;
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

class Level2ResetTest : public Level2Test {
protected:
  // The exit code the reset ended the machine with, or -1 when it returned.
  int ResetCode (const std::string &Line)
  {
    // Turns the end of the machine into an exception that carries the exit code. It must be set
    // before the command runs, as a reset does not return to its caller.
    hostfw::SetExitThrows (true);
    try {
      Run (ShellCommandRunReset, Line);
    } catch (const hostfw::MachineExitException &Exit) {
      return Exit.Code;
    }
    // Reached only when Run came back, so no reset took place. The value differs from the 0 of a
    // shutdown.
    return -1;
  }
};

TEST_F (Level2ResetTest, KindsAndConflicts)
{
  BootLevel2 ();
  // Called through Run and not ResetCode, since a refused command has to return with a status.
  EXPECT_EQ (Run (ShellCommandRunReset, "reset -w -s"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "reset: Too many arguments.\r\n");
  EXPECT_EQ (Run (ShellCommandRunReset, "reset now"), SHELL_INVALID_PARAMETER);
  // A shutdown ends with 0 and both other kinds with ExitReset. The machine stays usable after the
  // exception, so one boot serves all three.
  EXPECT_EQ (ResetCode ("reset -s"), 0);
  EXPECT_EQ (ResetCode ("reset"), hostfw::ExitReset);
  EXPECT_EQ (ResetCode ("reset -fwui -w"), hostfw::ExitReset);
  UINT64 Indications = 0;
  // GetVariable reads the buffer's size from here and writes back the size of the data.
  UINTN  Size        = sizeof (Indications);
  // Stops the test on failure, as Indications would then hold nothing worth checking. The
  // const_cast is there because the UEFI prototype takes a plain CHAR16 pointer.
  ASSERT_EQ (gRT->GetVariable (const_cast<CHAR16 *> (u"OsIndications"), &gEfiGlobalVariableGuid, NULL, &Size, &Indications),
             EFI_SUCCESS);
  // Bit 0 asks the firmware to open its setup screen at the next boot. Only that bit is tested, so
  // others may be set too.
  EXPECT_EQ (Indications & 1, 1u);
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

class Level2LoadTest : public Level2Test {};

TEST_F (Level2LoadTest, DriverLoadsApplicationRefused)
{
  // Both images are real ones, copied byte for byte from host files, because load decides by the
  // image's type and not by its name.
  WriteHostFile (FirstVolume / "driver.efi", ReadHostFile (LOAD_DRIVER_IMAGE));
  WriteHostFile (FirstVolume / "app.efi", ReadHostFile (LOAD_APP_IMAGE));
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  // -nc loads the driver without connecting it to devices afterwards.
  EXPECT_EQ (Run (ShellCommandRunLoad, "load -nc driver.efi"), SHELL_SUCCESS) << Out;
  // The load address between the two texts can vary, so the start and the end of the line are
  // checked apart.
  EXPECT_EQ (Out.rfind ("Image 'FS0:\\driver.efi' loaded at ", 0), 0u) << Out;
  EXPECT_NE (Out.find (" - Success\r\n"), std::string::npos) << Out;
  // The application is found but refused, which is why the status differs from that of a missing
  // file.
  EXPECT_EQ (Run (ShellCommandRunLoad, "load app.efi"), SHELL_DEVICE_ERROR);
  EXPECT_EQ (Out, "Image 'FS0:\\app.efi' is not a driver.\r\n");
  EXPECT_EQ (Run (ShellCommandRunLoad, "load none.efi"), SHELL_NOT_FOUND);
  EXPECT_EQ (Out, "load: File not found - 'none.efi'\r\n");
  EXPECT_EQ (Run (ShellCommandRunLoad, "load"), SHELL_INVALID_PARAMETER);
}

// A pattern that matches folders ("." and ".." too) hands LoadImage only the files.
TEST_F (Level2LoadTest, DirectoriesAreSkipped)
{
  MakeHostDirectory (FirstVolume / "efi");
  MakeHostDirectory (FirstVolume / "efi/sub");
  WriteHostFile (FirstVolume / "efi/driver.efi", ReadHostFile (LOAD_DRIVER_IMAGE));
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  EXPECT_EQ (Run (ShellCommandRunLoad, "load -nc fs0:\\efi\\*"), SHELL_SUCCESS) << Out;
  EXPECT_NE (Out.find ("Image 'FS0:\\efi\\driver.efi' loaded at "), std::string::npos) << Out;
  // The folder is reported but does not count as a failure: the command above still succeeds.
  EXPECT_NE (Out.find ("Image 'FS0:\\efi\\sub' is a directory: skipped.\r\n"), std::string::npos) << Out;
  // This is the complaint that a folder handed to LoadImage would bring.
  EXPECT_EQ (Out.find ("not an image"), std::string::npos) << Out;
  // The dot entries are dropped without even the skipped message that sub gets.
  EXPECT_EQ (Out.find ("'FS0:\\efi\\.'"), std::string::npos) << Out;
  // A folder named outright is treated like one matched by a pattern, even when nothing is left to
  // load.
  EXPECT_EQ (Run (ShellCommandRunLoad, "load -nc efi\\sub"), SHELL_SUCCESS) << Out;
  EXPECT_EQ (Out, "Image 'FS0:\\efi\\sub' is a directory: skipped.\r\n");
}

}  // namespace
}  // namespace shelltest
