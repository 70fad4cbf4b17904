// dmem on the hosted machine: the system table, a device's MMIO window, uncovered addresses.
#include <shell/testmachine/Debug1Machine.h>

#include "devices/pci/PciBus.h"

#include <shell/commands/debug/debug1/Debug1Handlers.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace debug1test {
namespace {

class DmemTest : public Debug1Test {
protected:
  void SetUp () override
  {
    Debug1Test::SetUp ();
    hostfw::PciInstall ();
  }
  void TearDown () override
  {
    hostfw::PciDefaultRegistersRemove ();
    Debug1Test::TearDown ();
  }
};

std::string
Hex16 (UINT64 Value)
{
  char Text[17];
  snprintf (Text, sizeof (Text), "%016llX", (unsigned long long)Value);
  return Text;
}

TEST_F (DmemTest, SystemTableByDefault)
{
  ASSERT_EQ (Run (ShellCommandRunDmem, "dmem"), SHELL_SUCCESS) << Text;
  EXPECT_EQ (Text.rfind ("Memory Address " + Hex16 ((UINTN)gST) + " 78 Bytes\r\n", 0), 0u) << Text;
  EXPECT_NE (Text.find ("Valid EFI Header at Address"), std::string::npos) << Text;
  EXPECT_NE (Text.find ("Boot Services    " + Hex16 ((UINTN)gST->BootServices)), std::string::npos) << Text;
  // The first row shows the table's signature "IBI SYST".
  EXPECT_NE (Text.find ("*IBI SYST"), std::string::npos) << Text;
}

TEST_F (DmemTest, DeviceWindowAndAddressesNothingCovers)
{
  ASSERT_EQ (Run (ShellCommandRunDmem, "dmem 20000000 40 -mmio"), SHELL_SUCCESS) << Text;
  EXPECT_EQ (Text.rfind ("Memory Mapped IO Address 0000000020000000 40 Bytes\r\n", 0), 0u) << Text;
  ASSERT_EQ (Run (ShellCommandRunDmem, "dmem 20000000 10"), SHELL_SUCCESS) << Text;
  EXPECT_EQ (Text.rfind ("Memory Address 0000000020000000 10 Bytes\r\n", 0), 0u) << Text;

  EXPECT_EQ (Run (ShellCommandRunDmem, "dmem FFFF000000000000 10"), SHELL_ACCESS_DENIED);
  EXPECT_EQ (Text, "dmem: No memory or device answers at address FFFF000000000000.\r\n");
  EXPECT_EQ (Run (ShellCommandRunDmem, "dmem FFFF000000000000 10 -mmio"), SHELL_NOT_FOUND);
  EXPECT_EQ (Text, "dmem: Problem accessing the data using Protocol - PciRootBridgeIo\r\n");
}

TEST_F (DmemTest, Errors)
{
  EXPECT_EQ (Run (ShellCommandRunDmem, "dmem 1 2 3"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Text, "dmem: Too many arguments.\r\n");
  EXPECT_EQ (Run (ShellCommandRunDmem, "dmem xyz"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Text, "dmem: Invalid argument - 'xyz'\r\n");
  // The size is examined before the address.
  EXPECT_EQ (Run (ShellCommandRunDmem, "dmem xyz q"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Text, "dmem: Invalid argument - 'q'\r\n");
  // A size whose buffer (one byte more) cannot be had, never a buffer of the wrapped size.
  EXPECT_EQ (Run (ShellCommandRunDmem, "dmem 0 FFFFFFFFFFFFFFFF"), SHELL_OUT_OF_RESOURCES);
  EXPECT_EQ (Text.find ("dmem: "), 0u) << Text;
  EXPECT_EQ (Text.find ("No memory or device answers"), std::string::npos) << Text;
}

}  // namespace
}  // namespace debug1test
