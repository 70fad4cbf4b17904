// The shell's in-process test machine, one library for every shell and command test: hostfw's
// core in the test process with --fs directories and --disk images, the console on a virtual
// screen with scripted keys, variables (in memory or in a file) and collation, and a shell
// protocol made of the shell's own file and environment members, its mappings built as the shell
// builds them. Options add the HII database, the Decompress protocol and command groups; a
// command runs with a command line and its output is kept; a leak check counts the pool a run
// leaves behind.
#pragma once

#include <Uefi.h>

#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/commands/strings/ShellCommandStrings.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace shelltest {

// A directory under /tmp, removed again with everything in it.
class ScratchDirectory {
public:
  ScratchDirectory ();
  ~ScratchDirectory ();
  std::string operator/ (const std::string &Name) const { return Path + "/" + Name; }

  std::string Path;
};

void        WriteHostFile (const std::string &Path, const std::string &Content);
std::string ReadHostFile (const std::string &Path);
bool        HostExists (const std::string &Path);
void        MakeHostDirectory (const std::string &Path);

// A GPT disk image of 8 MiB with Partitions partitions of 1 MiB each (sfdisk); false when it
// cannot be made.
bool MakeGptDisk (const std::string &Path, unsigned Partitions);
// An MBR disk image of 8192 blocks with two primary FAT partitions of 2048 blocks each.
void MakeMbrDisk (const std::string &Path);

std::string    Narrow (const CHAR16 *Text);
std::u16string Wide (const std::string &Text);

struct SHELL_MACHINE {
  std::vector<std::string> FileSystems;
  std::vector<std::string> Disks;
  std::string              Keys;   // scripted key bytes of the console
  std::string              VarsFile;   // the non-volatile variables' file; empty: in memory only
  bool                     NoReboot = false;   // a reset ends the machine (exit status 4)
  // Device options without a field of their own ("--disk-align", "--fs-no-rename").
  std::map<std::string, std::vector<std::string>> DeviceValues;
  bool                     Hii      = false;   // the HII database, and the HII library set up
  bool                     Decompress = false; // the Decompress protocol
  bool                     HandleParsing = false;   // the protocol-information library set up
  // The shell and shell-parameters protocols also on the firmware image's handle, where a
  // command finds them by its image handle.
  bool                     ProtocolsOnImage = false;
  // Groups whose string package is added (their commands run by their handlers), and groups
  // constructed as the shell does (package, commands and aliases registered). Either implies Hii.
  std::vector<ShellCommandGroupId> Packages;
  std::vector<ShellCommandGroupId> Groups;
};

class ShellMachine : public ::testing::Test {
protected:
  ScratchDirectory FirstVolume;
  ScratchDirectory SecondVolume;

  // Boots the machine and builds the mappings; the standard output of the running command is a
  // Unicode memory file (StdOutText ()).
  void Boot (const SHELL_MACHINE &Machine);
  // Boots with the two scratch directories as file systems.
  void BootVolumes () { Boot ({ { FirstVolume.Path, SecondVolume.Path }, {}, {} }); }
  void TearDown () override;

  // What was written to standard output so far, as text (the file tag left out).
  std::string StdOutText ();
  // The value of a shell variable, or "<none>".
  std::string Variable (const char16_t *Name);
  // Frees the pending-free list (what the shell does after each command line).
  void EndCommandLine ();

  // Runs Handler with Line split at blanks as its arguments (Line begins with the command name),
  // or with the words of Argv; Out then holds what this run wrote to standard output. The
  // arguments stay valid until the next run.
  SHELL_STATUS Run (ShellCommandHandler Handler, const std::string &Line);
  SHELL_STATUS RunArgs (ShellCommandHandler Handler, const std::vector<std::u16string> &Argv,
                        EFI_HANDLE ImageHandle = nullptr);
  // Text without its carriage returns.
  static std::string WithoutCarriageReturns (const std::string &Text);
  // Makes Path (a shell path) the current directory.
  void ChangeTo (const std::string &Path);

  // A variable's bytes and attributes; false when it is missing.
  bool GetVar (const char16_t *Name, const EFI_GUID &Guid, std::string *Data, UINT32 *Attributes = nullptr);
  void SetVar (const char16_t *Name, const EFI_GUID &Guid, UINT32 Attributes, const std::string &Data);

  // The leak check: how many pool and page allocations of the firmware image that Work made are
  // still there after it (and the end of its command line). Standard output goes to the console
  // meanwhile, so the growth of its memory file does not count.
  template <typename Work>
  size_t AllocationsLeftBy (Work &&Run)
  {
    MarkAllocations ();
    Run ();
    EndCommandLine ();
    return NewAllocations ();
  }

  std::string                    Out;   // what the last Run wrote to standard output
  EFI_SHELL_PROTOCOL            *Shell      = nullptr;
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = nullptr;

private:
  void   MarkAllocations ();
  size_t NewAllocations ();

  SHELL_MACHINE               mMachine;
  EFI_FILE_PROTOCOL          *mSavedStdOut = nullptr;
  std::vector<std::u16string> mWords;
  std::vector<CHAR16 *>       mArgv;
};

// The full names (and file names) of a file list, in list order.
std::vector<std::string> FullNames (EFI_SHELL_FILE_INFO *List);
std::vector<std::string> FileNames (EFI_SHELL_FILE_INFO *List);

}  // namespace shelltest
