// mm on the hosted machine: memory, the PCI bus, addresses nothing covers, the interactive loop.
#include <shell/testmachine/Debug1Machine.h>

#include "devices/pci/PciBus.h"

#include <shell/commands/debug/debug1/Debug1Handlers.h>
#include <support/base/MemoryAllocationLib.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace debug1test {
namespace {

class MmTest : public Debug1Test {
protected:
  // The machine comes up first because the PCI setup and the pool allocation build on it; TearDown
  // undoes the steps in reverse. The 64 bytes start as zero, which the interactive test relies on
  // for cell 2.
  void SetUp () override
  {
    Debug1Test::SetUp ();
    hostfw::PciInstall ();
    Cell = (UINT8 *)AllocateZeroPool (64);
    ASSERT_NE (Cell, nullptr);
  }
  void TearDown () override
  {
    FreePool (Cell);
    hostfw::PciDefaultRegistersRemove ();
    Debug1Test::TearDown ();
  }
  // Gives the address of a byte in Cell as mm reads it, in hex without prefix or padding. Tests
  // that match printed addresses add zeros up to 16 digits themselves.
  std::string At (UINTN Offset = 0) const
  {
    char Text[32];
    snprintf (Text, sizeof (Text), "%llX", (unsigned long long)((UINTN)Cell + Offset));
    return Text;
  }
  UINT8 *Cell = nullptr;
};

TEST_F (MmTest, OptionErrors)
{
  // Numbers are hexadecimal, which decides several rows: 1001 is odd and so not aligned for width
  // 2, 100 needs nine bits and does not fit width 1, and 100000000 is one past the largest 32-bit
  // address.
  struct {
    const char  *Line;
    SHELL_STATUS Result;
    const char  *Message;
  } const kCases[] = {
    { "mm", SHELL_INVALID_PARAMETER, "mm: Too few arguments.\r\n" },
    { "mm 0 1 2", SHELL_INVALID_PARAMETER, "mm: Too many arguments.\r\n" },
    { "mm 0 -w", SHELL_INVALID_PARAMETER, "mm: Missing argument for flag - '-w'\r\n" },
    { "mm 0 -w 3", SHELL_INVALID_PARAMETER, "mm: Bad value - '3' for flag - '-w'\r\n" },
    { "mm 1001 -w 2", SHELL_INVALID_PARAMETER, "mm: Address parameter 0000000000001001 is not aligned.\r\n" },
    { "mm 0 -mem -io", SHELL_INVALID_PARAMETER, "mm: Too many arguments.\r\n" },
    { "mm zz", SHELL_INVALID_PARAMETER, "mm: Invalid argument - 'zz'\r\n" },
    { "mm 0 100 -w 1", SHELL_INVALID_PARAMETER, "mm: Invalid argument - '100'\r\n" },
    { "mm 100000000 -pci -n", SHELL_INVALID_PARAMETER,
      "mm: Address parameter 0000000100000000 is not a valid PCI/PCIE address.\r\n" },
    { "mm -x 0", SHELL_INVALID_PARAMETER, "mm: Unknown flag - '-x'\r\n" },
  };
  for (const auto &Case : kCases) {
    EXPECT_EQ (Run (ShellCommandRunMm, Case.Line), Case.Result) << Case.Line;
    EXPECT_EQ (Text, Case.Message) << Case.Line;
  }
}

TEST_F (MmTest, WritesAndReadsMemoryAtEveryWidth)
{
  // Giving a value writes it without prompting, and without -w the width is one byte.
  EXPECT_EQ (Run (ShellCommandRunMm, "mm " + At (0) + " 5A"), SHELL_SUCCESS) << Text;
  EXPECT_EQ (Cell[0], 0x5A);
  // Offset 8 keeps the address aligned for width 8, as UEFI pool memory is 8-byte aligned.
  EXPECT_EQ (Run (ShellCommandRunMm, "mm " + At (8) + " FFFFFFFFFFFFFFFF -w 8"), SHELL_SUCCESS) << Text;
  EXPECT_EQ (*(UINT64 *)(Cell + 8), ~0ULL);
  EXPECT_EQ (Run (ShellCommandRunMm, "mm " + At (4) + " 12345678 -w 4"), SHELL_SUCCESS) << Text;
  // Memory is little-endian: 12345678 is stored as 78 56 34 12, so a two-byte read at the same
  // address gives 5678. The -n flag shows the value without waiting for an answer.
  ASSERT_EQ (Run (ShellCommandRunMm, "mm " + At (4) + " -w 2 -n"), SHELL_SUCCESS);
  EXPECT_EQ (Text, "MEM  0x" + std::string (16 - At (4).size (), '0') + At (4) + " : 0x5678\r\n");
  // Byte 0 must still hold 5A after the wider writes at offsets 4 and 8.
  ASSERT_EQ (Run (ShellCommandRunMm, "mm " + At (0) + " -w 0x1 -n -mem"), SHELL_SUCCESS);
  EXPECT_NE (Text.find (" : 0x5A\r\n"), std::string::npos) << Text;
}

TEST_F (MmTest, ConfigurationSpaceInBothAddressForms)
{
  // 00:01.0: vendor at register 0, the extended capability header at 0x100.
  UINT64 Vendor = hostfw::PciBusRead (0, 1, 0, 0, 2), Extended = hostfw::PciBusRead (0, 1, 0, 0x100, 4);
  char   Expect[64];
  ASSERT_EQ (Run (ShellCommandRunMm, "mm 00010000 -pci -w 2 -n"), SHELL_SUCCESS) << Text;
  snprintf (Expect, sizeof (Expect), "PCI  0x0000000000010000 : 0x%04llX\r\n", (unsigned long long)Vendor);
  EXPECT_EQ (Text, Expect);
  ASSERT_EQ (Run (ShellCommandRunMm, "mm 00100100 -pcie -w 4 -n"), SHELL_SUCCESS) << Text;
  snprintf (Expect, sizeof (Expect), "PCIE  0x0000000000100100 : 0x%08llX\r\n", (unsigned long long)Extended);
  EXPECT_EQ (Text, Expect);
}

TEST_F (MmTest, AddressesNothingCoversAreErrors)
{
  // The third line carries a value, so a write must be refused as well as a read. The last lies
  // above the 16-bit port range.
  for (const char *Line : { "mm FFFF000000000000 -n", "mm FFFF000000000000 -mmio -n", "mm FFFF000000000000 1",
                            "mm FFFFFFF0 -io -n" }) {
    EXPECT_EQ (Run (ShellCommandRunMm, Line), SHELL_ACCESS_DENIED) << Line;
    EXPECT_NE (Text.find ("No memory or device answers at address"), std::string::npos) << Line << ": " << Text;
  }
}

class MmInteractiveTest : public MmTest {
protected:
  void SetUp () override
  {
    // Four answers, each ended by a carriage return: an empty one keeps cell 0 and moves on, zz is
    // rejected at cell 1, 7 is written there, and q ends the loop at cell 2. They are set before
    // the base SetUp runs.
    Keys = "\rzz\r7\rq\r";
    MmTest::SetUp ();
  }
};

TEST_F (MmInteractiveTest, EmptyAnswerAdvancesBadInputRepeatsQEnds)
{
  Cell[0] = 0x11;
  Cell[1] = 0x22;
  // With neither a value nor -n, mm prompts at each cell and reads its answers from Keys.
  ASSERT_EQ (Run (ShellCommandRunMm, "mm " + At (0)), SHELL_SUCCESS) << Text;
  // Builds the start of a prompt line for one cell, with the address padded to 16 digits.
  auto Shown            = [&] (UINTN Offset) {
    std::string Address = At (Offset);
    return "MEM  0x" + std::string (16 - Address.size (), '0') + Address + " : ";
  };
  size_t First = Text.find (Shown (0) + "0x11 > ");
  size_t Bad   = Text.find ("mm: Input had incorrect format\r\n");
  ASSERT_NE (First, std::string::npos) << Text;
  ASSERT_NE (Bad, std::string::npos) << Text;
  // Cell 1 is shown twice (before and after the bad answer), written with 7, then cell 2 ends it.
  size_t Second = Text.find (Shown (1) + "0x22 > ");
  ASSERT_NE (Second, std::string::npos) << Text;
  // Searching from one past the first match finds the repeated prompt; it still shows 22, so the
  // bad answer wrote nothing.
  EXPECT_NE (Text.find (Shown (1) + "0x22 > ", Second + 1), std::string::npos) << Text;
  EXPECT_NE (Text.find (Shown (2) + "0x00 > "), std::string::npos) << Text;
  EXPECT_EQ (Cell[1], 0x07);
  // Cell 3 never appears, so q stopped the loop instead of moving on.
  EXPECT_EQ (Text.find (Shown (3)), std::string::npos) << Text;
}

}  // namespace
}  // namespace debug1test
