// A small stand-in for the firmware under unit tests of the support library: pool memory with
// leak and double-free checks and injectable failures, variables, LocateProtocol, configuration
// tables, a console that records its text, and a debug port whose dead loop ends the test
// process with the log on standard error (so a death test can match an assertion report).
#pragma once

#include <Uefi.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fakeuefi {

struct FAKE_UEFI {
  // Pool: every live allocation with its size.
  std::map<void *, size_t> Pool;
  size_t                   Allocations         = 0;
  size_t                   FailAllocationsFrom = SIZE_MAX;   // the index of the first failing call

  // Variables by name and GUID.
  std::map<std::pair<std::u16string, std::string>, std::vector<UINT8>> Variables;
  std::vector<std::pair<EFI_GUID, void *>>                             Protocols;
  std::vector<EFI_CONFIGURATION_TABLE>                                 Tables;

  std::u16string ConsoleText;
  EFI_STATUS     ConsoleStatus = EFI_SUCCESS;
  std::string    DebugLog;

  EFI_BOOT_SERVICES               BootServices    = {};
  EFI_RUNTIME_SERVICES            RuntimeServices = {};
  EFI_SYSTEM_TABLE                SystemTable     = {};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL ConOut          = {};

  void SetVariable (const std::u16string &Name, const EFI_GUID &Guid, const std::vector<UINT8> &Data);
  void InstallProtocol (const EFI_GUID &Guid, void *Interface);
  void AddTable (const EFI_GUID &Guid, void *Table);   // call before the code under test runs
  // Publishes the tables (gST, gBS, gRT); called by the fixture and after AddTable.
  void Publish ();
};

FAKE_UEFI &Uefi ();

// The fixture: a fresh firmware per test, and no pool left at its end.
class FakeUefiTest : public ::testing::Test {
protected:
  void SetUp () override;
  void TearDown () override;
};

}  // namespace fakeuefi
