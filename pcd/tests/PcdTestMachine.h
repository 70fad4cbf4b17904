// The machine of the PCD driver's tests: hostfw's core, debug port, variables, HOB list and
// firmware volume in the test process; the driver started on databases the generator made.
#pragma once

#include <pcd/PcdDatabase.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pcdtest {

using BYTES = std::vector<UINT8>;

// A generated database file of the test build (PCD_TEST_DATA_DIR/<Name>).
BYTES TestDatabase (const std::string &Name);

// Offset of the value of a data token (Index: its local-token index) in Database.
size_t DataValueOffset (const BYTES &Database, size_t Index);

class PcdMachineTest : public ::testing::Test {
protected:
  void SetUp () override;
  void TearDown () override;

  // Starts the driver on Dxe (the raw section) and, unless empty, Pei handed over in two HOBs
  // (in use: the image with its zeroed area; full: the whole file). InUseOnly: one HOB.
  EFI_STATUS Start (const BYTES &Dxe, const BYTES &Pei = {}, bool InUseOnly = false);
  // The debug log written so far.
  std::string DebugLog ();
  // Call must stop at an assertion whose report (on the debug log) contains Text.
  void ExpectAssertion (const std::function<void ()> &Call, const std::string &Text);
  // Variable bytes and attributes, or false when it does not exist.
  bool ReadVariable (const CHAR16 *Name, const EFI_GUID &Guid, BYTES *Data, UINT32 *Attributes = nullptr);

  PCD_PROTOCOL              *Pcd     = nullptr;
  EFI_PCD_PROTOCOL          *EfiPcd  = nullptr;
  GET_PCD_INFO_PROTOCOL     *Info    = nullptr;
  EFI_GET_PCD_INFO_PROTOCOL *EfiInfo = nullptr;

private:
  std::string mLogPath;
  EFI_HANDLE  mImageHandle = nullptr;
};

}  // namespace pcdtest
