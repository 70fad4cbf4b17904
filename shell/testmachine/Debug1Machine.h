// The Debug1 command tests' configuration of the machine: a --fs volume, a variable file,
// disks and keys as the test sets them, the HII database, the Decompress protocol and the
// Debug1 group constructed.
#pragma once

#include <shell/testmachine/ShellMachine.h>

#include <Uefi.h>

#include <map>
#include <string>
#include <vector>

namespace debug1test {

// A test GUID for variables of the tests' own.
extern EFI_GUID        kTestGuid;
extern const char16_t *kTestGuidText;

class Debug1Test : public shelltest::ShellMachine {
protected:
  void SetUp () override;

  std::string             &Text = Out;   // what the last Run printed
  std::string              VarsPath;
  std::vector<std::string> Disks;   // disk images of the machine, set before SetUp
  std::string              Keys;    // scripted console keys, set before SetUp
  std::map<std::string, std::vector<std::string>> DeviceValues;   // device options, set before SetUp
};

}  // namespace debug1test
