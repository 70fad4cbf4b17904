// The machine of the Debug1 command tests: the shell's file-test machine (a --fs volume, a
// variable file, standard output in memory) with HII, the Decompress protocol and the Debug1
// group registered; commands run with their arguments on the shell-parameters protocol.
#pragma once

#include "ShellFilesMachine.h"

#include <Uefi.h>

#include <map>
#include <string>
#include <vector>

namespace debug1test {

// A test GUID for variables of the tests' own.
extern EFI_GUID        kTestGuid;
extern const char16_t *kTestGuidText;

class Debug1Test : public shelltest::ShellFilesTest {
protected:
  void SetUp () override;
  void TearDown () override;

  // Runs Handler with Line split at blanks as its arguments; Text receives what it printed.
  SHELL_STATUS Run (SHELL_STATUS (EFIAPI *Handler) (EFI_HANDLE, EFI_SYSTEM_TABLE *), const std::string &Line);

  // A variable's bytes and attributes; false when it is missing.
  bool GetVar (const char16_t *Name, const EFI_GUID &Guid, std::string *Data, UINT32 *Attributes = nullptr);
  void SetVar (const char16_t *Name, const EFI_GUID &Guid, UINT32 Attributes, const std::string &Data);

  std::string              Text;
  std::string              VarsPath;
  std::vector<std::string> Disks;   // disk images of the machine, set before SetUp
  std::string              Keys;    // scripted console keys, set before SetUp
  std::map<std::string, std::vector<std::string>> DeviceValues;   // device options, set before SetUp
};

}  // namespace debug1test
