// The machine of the shell's file tests: hostfw's core in the test process with --fs
// directories and --disk images, the console on a virtual screen, variables and collation, and a
// shell protocol made of the shell's own file members (with a small environment over the variable
// cache), its mappings built as the shell builds them.
#pragma once

#include <Uefi.h>

#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>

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
};

class ShellFilesTest : public ::testing::Test {
protected:
  ScratchDirectory FirstVolume;
  ScratchDirectory SecondVolume;

  // Boots the machine and builds the mappings; the standard output of the running command is a
  // Unicode memory file (Output ()).
  void Boot (const SHELL_MACHINE &Machine);
  // Boots with the two scratch directories as file systems.
  void BootVolumes () { Boot ({ { FirstVolume.Path, SecondVolume.Path }, {}, {} }); }
  void TearDown () override;

  // What was written to standard output so far, as text (the file tag left out).
  std::string Output ();
  // The value of a shell variable, or "<none>".
  std::string Variable (const char16_t *Name);
  // Frees the pending-free list (what the shell does after each command line).
  void EndCommandLine ();

  EFI_SHELL_PROTOCOL            *Shell      = nullptr;
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = nullptr;
};

// The full names (and file names) of a file list, in list order.
std::vector<std::string> FullNames (EFI_SHELL_FILE_INFO *List);
std::vector<std::string> FileNames (EFI_SHELL_FILE_INFO *List);

}  // namespace shelltest
