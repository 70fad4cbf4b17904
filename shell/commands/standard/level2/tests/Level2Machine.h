// The machine of the level-2 command tests: the shell's file machine with the group's string
// package added, a command line put on the shell-parameters protocol and its output captured.
#pragma once

#include <shell/app/tests/files/ShellFilesMachine.h>
#include <shell/commands/standard/level2/Level2Commands.h>

#include <string>
#include <vector>

namespace shelltest {

class Level2Test : public ShellFilesTest {
protected:
  void BootLevel2 (const SHELL_MACHINE &Machine);
  void BootLevel2 () { BootLevel2 ({ { FirstVolume.Path, SecondVolume.Path }, {}, {} }); }
  void TearDown () override;

  // Runs Handler with Line split at blanks as its arguments (Line begins with the command name);
  // Output () then holds only this run's output.
  SHELL_STATUS Run (ShellCommandHandler Handler, const std::string &Line);
  // Makes Path (a shell path) the current directory.
  void ChangeTo (const std::string &Path);

  std::string Out;   // the output of the last Run

private:
  std::vector<std::u16string> mWords;
  std::vector<CHAR16 *>       mArgv;
  size_t                      mSeen = 0;
};

}  // namespace shelltest
