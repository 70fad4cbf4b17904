// The level-2 command tests' configuration of the machine: two volumes and the group's string
// package.
#pragma once

#include <shell/commands/standard/level2/Level2Commands.h>
#include <shell/testmachine/ShellMachine.h>

namespace shelltest {

class Level2Test : public ShellMachine {
protected:
  void BootLevel2 (SHELL_MACHINE Machine)
  {
    Machine.Packages.push_back (ShellGroupLevel2);
    Boot (Machine);
  }
  void BootLevel2 () { BootLevel2 ({ { FirstVolume.Path, SecondVolume.Path }, {}, {} }); }
};

}  // namespace shelltest
