// memmap on the hosted machine's memory map, with pages of an OEM type added.
#include <shell/testmachine/Debug1Machine.h>

#include <shell/commands/debug/debug1/Debug1Handlers.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace debug1test {
namespace {

using MemMapTest = Debug1Test;

// The row pattern passes in at most sixteen hex digits, which just fit 64 bits, so stoull cannot
// overflow here.
UINT64
Hex (const std::string &Text)
{
  return std::stoull (Text, nullptr, 16);
}

// Totals are printed with commas, and stoull would stop at the first one: 1,048,576 would read as
// 1. Text is a copy, so the caller's string is unchanged.
UINT64
Number (std::string Text)
{
  Text.erase (std::remove (Text.begin (), Text.end (), ','), Text.end ());
  return std::stoull (Text);
}

TEST_F (MemMapTest, RowsTotalsAndOemTypes)
{
  EFI_PHYSICAL_ADDRESS Oem = 0;
  ASSERT_EQ (gBS->AllocatePages (AllocateAnyPages, (EFI_MEMORY_TYPE)0x80000001, 3, &Oem), EFI_SUCCESS);
  ASSERT_EQ (Run (ShellCommandRunMemMap, "memmap"), SHELL_SUCCESS);
  ASSERT_EQ (Text.rfind ("Type       Start            End              # Pages          Attributes\r\n", 0), 0u) << Text;

  // getline removes the line feed but leaves the carriage return, so the pattern must end with
  // one. Types without a name appear as eight small hex digits.
  const std::regex   Row ("^([A-Za-z_]+|[0-9a-f]{8}) +([0-9A-F]{16})-([0-9A-F]{16}) ([0-9A-F]{16}) ([0-9A-F]{16})\r$");
  std::istringstream Lines (Text);
  std::string        Line;
  std::map<std::string, UINT64> Pages;
  size_t             Rows = 0;
  bool               OemRow = false;
  while (std::getline (Lines, Line)) {
    std::smatch Match;
    if (!std::regex_match (Line, Match, Row)) {
      continue;
    }
    Rows++;
    UINT64 Start = Hex (Match[2]), End = Hex (Match[3]), Count = Hex (Match[4]);
    // The end address is inclusive: 3 pages from 0x1000 end at 0x3FFF.
    EXPECT_EQ (End, Start + Count * 4096 - 1) << Line;
    Pages[Match[1]] += Count;
    // The row only has to contain the address, since it may cover more than the three pages
    // allocated.
    OemRow |= Match[1] == "80000001" && Start <= Oem && Oem <= End;
  }
  // Without this, a pattern that matched nothing would let the loop's checks pass unrun.
  EXPECT_GT (Rows, 2u);
  EXPECT_TRUE (OemRow) << Text;

  // The match points into Text, so its groups must be read before the next Run replaces the
  // output.
  std::smatch Match;
  ASSERT_TRUE (std::regex_search (Text, Match, std::regex ("  80000001  : +([0-9,]+) Pages \\(([0-9,]+) Bytes\\)")))
    << Text;
  EXPECT_EQ (Number (Match[1]), Pages["80000001"]);
  EXPECT_EQ (Number (Match[2]), Pages["80000001"] * 4096);
  ASSERT_TRUE (std::regex_search (Text, Match, std::regex ("  Available : +([0-9,]+) Pages")));
  EXPECT_EQ (Number (Match[1]), Pages["Available"]);

  UINT64 Total = 0;
  // Four types stay out of the total; the OEM pages count towards it.
  for (const auto &[Type, Count] : Pages) {
    if (Type != "Reserved" && Type != "Unusable" && Type != "MMIO" && Type != "MMIO_Port") {
      Total += Count;
    }
  }
  ASSERT_TRUE (std::regex_search (Text, Match, std::regex ("Total Memory: +([0-9,]+) MB \\(([0-9,]+) Bytes\\)")));
  EXPECT_EQ (Number (Match[2]), Total * 4096);
  // Whole megabytes are rounded down: 1,572,864 bytes give 1.
  EXPECT_EQ (Number (Match[1]), Total * 4096 / 1048576);

  // Standard format: OEM rows are left out but summed into the total, which leads 16 fields.
  ASSERT_EQ (Run (ShellCommandRunMemMap, "memmap -sfo"), SHELL_SUCCESS);
  EXPECT_EQ (Text.rfind ("ShellCommand,\"memmap\"\r\n", 0), 0u) << Text;
  EXPECT_EQ (Text.find ("80000001"), std::string::npos);
  EXPECT_NE (Text.find ("MemoryMap,\"Available\",\""), std::string::npos);
  ASSERT_TRUE (std::regex_search (Text, Match, std::regex ("MemoryMapSummary,((\"[0-9]+\",?){16})\r\n"))) << Text;
  // Total was summed from the first run, so the counted pages must not change between the two. The
  // OEM pages are therefore freed only afterwards.
  EXPECT_EQ (Match[1].str ().rfind ("\"" + std::to_string (Total * 4096) + "\"", 0), 0u) << Match[1];
  EXPECT_EQ (gBS->FreePages (Oem, 3), EFI_SUCCESS);
}

TEST_F (MemMapTest, Errors)
{
  EXPECT_EQ (Run (ShellCommandRunMemMap, "memmap x"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Text, "memmap: Too many arguments.\r\n");
  EXPECT_EQ (Run (ShellCommandRunMemMap, "memmap -x"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Text, "memmap: Unknown flag - '-x'\r\n");
}

}  // namespace
}  // namespace debug1test
