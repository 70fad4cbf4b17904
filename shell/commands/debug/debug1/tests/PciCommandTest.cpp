// The pci command on the hosted machine's PCI bus: the built-in topology and small fixtures.
#include <shell/testmachine/Debug1Machine.h>

#include "devices/pci/PciBus.h"

#include <shell/commands/debug/debug1/Debug1Handlers.h>
#include <shell/commands/debug/debug1/Pci.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <tuple>
#include <vector>

namespace debug1test {
namespace {

// Counts the places where Part occurs in Text. The search resumes one character after the last
// hit, so overlapping hits count too: "aa" occurs twice in "aaa".
size_t
CountOf (const std::string &Text, const std::string &Part)
{
  size_t Count = 0;
  for (size_t At = Text.find (Part); At != std::string::npos; At = Text.find (Part, At + 1)) {
    Count++;
  }
  return Count;
}

// Starts each test on the built-in topology; a test that needs particular registers swaps in its
// own functions with UseFixture.
class PciCommandTest : public Debug1Test {
protected:
  void SetUp () override
  {
    Debug1Test::SetUp ();
    hostfw::PciInstall ();
  }
  void TearDown () override
  {
    // The default registers are removed while the base class's machine is still up, the reverse of
    // the order in SetUp.
    hostfw::PciDefaultRegistersRemove ();
    Debug1Test::TearDown ();
  }
  // Replaces the bus's functions with those of a fixture text.
  void UseFixture (const std::string &Fixture)
  {
    hostfw::PCI_TOPOLOGY Topology;
    std::string          Error;
    // A failed ASSERT returns from this helper alone: the failure is recorded, but the calling
    // test runs on with the bus it had before.
    ASSERT_TRUE (hostfw::PciTopologyParse (Fixture, &Topology, &Error)) << Error;
    hostfw::PciBusSet (std::move (Topology));
  }
};

constexpr const char *kTitle = "   Seg  Bus  Dev  Func\r\n   ---  ---  ---  ----\r\n";

TEST_F (PciCommandTest, ListsEveryFunctionOfTheDefaultTopologyUnderOneTitle)
{
  ASSERT_EQ (Run (ShellCommandRunPci, "pci"), SHELL_SUCCESS);
  EXPECT_EQ (CountOf (Text, kTitle), 1u) << Text;
  EXPECT_EQ (Text.find (kTitle), 0u);
  for (const char *Line : { "    00   00   01    00 ==> Bridge Device - PCI/PCI bridge\r\n",
                            "    00   01   00    00 ==> Mass Storage Controller - Non-volatile memory subsystem\r\n",
                            "    00   00   02    00 ==> ", "    00   00   02    01 ==> " }) {
    EXPECT_NE (Text.find (Line), std::string::npos) << Line << "\n" << Text;
  }
  // A listed function prints one arrow, so this count rules out functions beyond the four looked
  // for above.
  EXPECT_EQ (CountOf (Text, "==>"), 4u) << Text;
  EXPECT_NE (Text.find ("\r\n             Vendor "), std::string::npos);
}

TEST_F (PciCommandTest, ListingSkipsFunctionsOfSingleFunctionDevicesAndDevicesWithoutFunctionZero)
{
  // 00:03 is single-function (its function 2 is not listed); 00:04 has no function 0; 00:05 is
  // multi-function with functions 0 and 7.
  UseFixture ("00:03.0\n00: 86 80 01 00 00 00 00 00 00 00 00 02 00 00 00 00\n"
              "00:03.2\n00: 86 80 02 00 00 00 00 00 00 00 00 02 00 00 00 00\n"
              "00:04.1\n00: 86 80 03 00 00 00 00 00 00 00 00 02 00 00 00 00\n"
              "00:05.0\n00: 86 80 04 00 00 00 00 00 00 00 00 02 00 00 80 00\n"
              "00:05.7\n00: 86 80 05 00 00 00 00 00 00 00 00 02 00 00 80 00\n");
  // Three lines are expected: 00:03.0, 00:05.0 and 00:05.7. Byte 0x0E of the header decides
  // whether functions above 0 are looked at; it is 80 for device 5, where bit 7 means
  // multi-function, and 00 for device 3.
  ASSERT_EQ (Run (ShellCommandRunPci, "pci -i -s 0 -ec 1"), SHELL_SUCCESS);
  EXPECT_EQ (CountOf (Text, kTitle), 1u);
  EXPECT_EQ (CountOf (Text, "==>"), 3u) << Text;
  EXPECT_NE (Text.find ("    00   00   03    00 ==> Network Controller - Ethernet controller"), std::string::npos);
  EXPECT_NE (Text.find ("    00   00   05    07 ==> "), std::string::npos);
  // 0003 is the device ID given to 00:04.1, so its absence shows that a device is passed over when
  // its function 0 does not answer.
  EXPECT_EQ (Text.find ("Device 0003"), std::string::npos);

  // The text holds nothing but a remark, which parses to a bus without functions. The title is
  // then left out as well, so the output is empty and the command still succeeds.
  UseFixture ("# nothing answers\n");
  ASSERT_EQ (Run (ShellCommandRunPci, "pci"), SHELL_SUCCESS);
  EXPECT_EQ (Text, "");
}

TEST_F (PciCommandTest, ArgumentErrors)
{
  // Operands are hexadecimal. Device 20 is 32, one past the last device 1F, and function 8 is one
  // past 7. Text that is no number at all, such as zz, gets a message of its own. The last row is
  // well formed and fails later, when segment 1 is looked up.
  struct {
    const char  *Line;
    SHELL_STATUS Result;
    const char  *Message;
  } const kCases[] = {
    { "pci 0", SHELL_INVALID_PARAMETER, "pci: Too few arguments.\r\n" },
    { "pci 0 1 0 0", SHELL_INVALID_PARAMETER, "pci: Too many arguments.\r\n" },
    { "pci -x", SHELL_INVALID_PARAMETER, "pci: Unknown flag - '-x'\r\n" },
    { "pci 0 1 -ec", SHELL_INVALID_PARAMETER, "pci: Missing argument for flag - '-ec'\r\n" },
    { "pci 0 1 -s", SHELL_INVALID_PARAMETER, "pci: Missing argument for flag - '-s'\r\n" },
    { "pci 0 20", SHELL_INVALID_PARAMETER, "pci: Invalid argument - '20'\r\n" },
    { "pci 10000 0", SHELL_INVALID_PARAMETER, "pci: Invalid argument - '10000'\r\n" },
    { "pci 0 0 8", SHELL_INVALID_PARAMETER, "pci: Invalid argument - '8'\r\n" },
    { "pci 0 zz", SHELL_INVALID_PARAMETER, "pci: Invalid parameter - 'zz'. Must be hexadecimal.\r\n" },
    { "pci 0 1 -s 1", SHELL_NOT_FOUND, "pci: Cannot find protocol interface for segment 1, bus 0.\r\n" },
  };
  for (const auto &Case : kCases) {
    EXPECT_EQ (Run (ShellCommandRunPci, Case.Line), Case.Result) << Case.Line;
    EXPECT_EQ (Text, Case.Message) << Case.Line;
  }
  // Device 1F is in range; nothing answers there, which reads as all ones.
  EXPECT_EQ (Run (ShellCommandRunPci, "pci 0 1F"), SHELL_SUCCESS);
  EXPECT_NE (Text.find ("PCI Segment 00 Bus 00 Device 1F Func 00"), std::string::npos) << Text;
  // ... and is no header to explain.
  EXPECT_EQ (Run (ShellCommandRunPci, "pci FF 1F 7 -i"), SHELL_NOT_FOUND);
  EXPECT_NE (Text.find ("pci: No device at segment 0, bus FF, device 1F, function 7 (vendor ID FFFF).\r\n"),
             std::string::npos) << Text;
  // The search is case-sensitive: the message above says "vendor ID" in lower case, so it does not
  // match the caption of an explained header.
  EXPECT_EQ (Text.find ("Vendor ID"), std::string::npos) << Text;
}

TEST_F (PciCommandTest, DumpsOneFunctionWithItsExtendedSpaceAndExplainsTheHeader)
{
  ASSERT_EQ (Run (ShellCommandRunPci, "pci 0 1 0 -i"), SHELL_SUCCESS);
  // The bracketed value packs the address as bus, device, function and register, one byte each
  // from bit 24 down. Bus 0, device 1, function 0 and register 0 give 0x00010000, printed with ten
  // digits.
  const size_t Title    = Text.find ("  PCI Segment 00 Bus 00 Device 01 Func 00 [EFI 0000010000]\r\n");
  const size_t Extended = Text.find ("Start dumping PCIex extended configuration space (0x100 - 0xFFF).");
  const size_t Vendor   = Text.find ("Vendor ID(0): ");
  // The positions must be known to be real before they are compared. A missing text yields npos,
  // the largest size_t, and would satisfy a less-than check from the right-hand side.
  ASSERT_NE (Title, std::string::npos) << Text;
  ASSERT_NE (Extended, std::string::npos) << Text;
  ASSERT_NE (Vendor, std::string::npos) << Text;
  EXPECT_LT (Title, Extended);
  EXPECT_LT (Extended, Vendor);
  EXPECT_NE (Text.find ("  (04)New Capabilities linked list:   1"), std::string::npos) << Text;
  EXPECT_NE (Text.find ("Header Type(0E):    01, Single function, P2P bridge\r\n"), std::string::npos) << Text;
  EXPECT_NE (Text.find ("Class: Bridge Device - PCI/PCI bridge - Standard\r\n"), std::string::npos) << Text;

  // A function without the capabilities bit has no extended dump.
  UseFixture ("00:00.0\n00: 86 80 01 00 00 00 00 00 00 00 00 02 00 00 00 00\n30: 00 00 00 00 40 00 00 00\n"
              "40: 10 00 02 00\n");
  // Status byte 0x06 is 00 in this fixture, so the pointer 40 at 0x34 and the ID 10 stored there
  // are not followed.
  ASSERT_EQ (Run (ShellCommandRunPci, "pci 0 0"), SHELL_SUCCESS);
  EXPECT_EQ (Text.find ("Start dumping PCIex"), std::string::npos) << Text;
  // Without -i the registers are dumped but not explained.
  EXPECT_EQ (Text.find ("Vendor ID"), std::string::npos);
}

// Plain TEST, because the lookup needs nothing but the class code and so no machine.
TEST (PciClassStrings, LevelsStopAtTheFirstMissingRow)
{
  // A code holds base class, subclass and programming interface, one byte each from the top:
  // 0x010802 is 01, 08, 02. Once a level has no row, the levels below it are UNDEFINED too:
  // 0x0F0000 has a known base class but no subclass 00, while 0x060499 fails at the interface
  // alone.
  struct {
    UINT32          ClassCode;
    const char16_t *Base, *Sub, *ProgIf;
  } const kCases[] = {
    { 0x010802, u"Mass Storage Controller", u"Non-volatile memory subsystem", u"NVM Express" },
    { 0x000000, u"Pre 2.0 device", u"All devices other than VGA", u"" },
    { 0x060499, u"Bridge Device", u"PCI/PCI bridge", u"UNDEFINED" },
    { 0x0F0000, u"Satellite Communications Controllers", u"UNDEFINED", u"UNDEFINED" },
    { 0x140000, u"UNDEFINED", u"UNDEFINED", u"UNDEFINED" },
    { 0xFF0000, u"Device does not fit in any defined classes", u"Device does not fit in any defined classes", u"" },
  };
  for (const auto &Case : kCases) {
    PCI_CLASS_STRINGS Strings;
    PciGetClassStrings (Case.ClassCode, &Strings);
    // Wrapped in a u16string so that the characters are compared and not the two pointers.
    EXPECT_EQ (std::u16string (Strings.BaseClass), Case.Base) << std::hex << Case.ClassCode;
    EXPECT_EQ (std::u16string (Strings.SubClass), Case.Sub) << std::hex << Case.ClassCode;
    EXPECT_EQ (std::u16string (Strings.ProgIf), Case.ProgIf) << std::hex << Case.ClassCode;
  }
}

TEST (PciClassStrings, ProgrammingInterfaceNames)
{
  // For IDE (0x0101xx) the name is put together from bits. 0x8A is 1000 1010: bits 0 and 2 are
  // clear, so both channels are in compatibility mode, bits 1 and 3 make them switchable, and bit
  // 7 adds bus master. 0x85 sets bits 0 and 2 for native mode, again with bit 7.
  struct {
    UINT32          ClassCode;
    const char16_t *ProgIf;
  } const kCases[] = {
    { 0x010000, u"Vendor specific" },
    { 0x010021, u"SCSI storage device, SOP target port using NVMe" },
    { 0x010100, u"Primary compatibility, secondary compatibility" },
    { 0x01018A, u"Primary compatibility (switchable), secondary compatibility (switchable), bus master" },
    { 0x010185, u"Primary native, secondary native, bus master" },
    { 0x010530, u"ADMA continuous operation" },
    { 0x010701, u"Serial Storage Bus" },
    { 0x010901, u"UFSHCI" },
    { 0x060940, u"Primary bus towards host CPU" },
    { 0x060980, u"Secondary bus towards host CPU" },
    { 0x060B01, u"Portal interface defined by Advanced Switching" },
    { 0x070102, u"ECP 1.X compliant parallel port" },
    { 0x0701FE, u"IEEE 1284 target device (not a controller)" },
    { 0x070300, u"Generic modem" },
    { 0x070304, u"AT command set, 16750-compatible interface" },
    { 0x080020, u"IO(x) APIC interrupt controller" },
    { 0x080102, u"EISA DMA controller" },
    { 0x080203, u"High Performance Event Timer" },
    { 0x080301, u"ISA RTC controller" },
    { 0x090410, u"Legacy" },
    { 0x0C0010, u"IEEE 1394 OpenHCI" },
    { 0x0C0702, u"Block transfer interface" },
    { 0x0D0110, u"UWB radio controller" },
    { 0x0E0000, u"Message FIFO at offset 40h" },
    // Codes between a table's rows have no name.
    { 0x010010, u"UNDEFINED" },
    { 0x010110, u"UNDEFINED" },
    { 0x010500, u"UNDEFINED" },
    { 0x060900, u"UNDEFINED" },
    { 0x0701FF, u"UNDEFINED" },
    { 0x0E0001, u"UNDEFINED" },
  };
  for (const auto &Case : kCases) {
    PCI_CLASS_STRINGS Strings;
    PciGetClassStrings (Case.ClassCode, &Strings);
    EXPECT_EQ (std::u16string (Strings.ProgIf), Case.ProgIf) << std::hex << Case.ClassCode;
  }

  // IDE names every combination of the two channels' mode bits, with and without bus mastering, and nothing else.
  std::set<std::u16string> Names;
  for (UINT32 ProgIf = 0; ProgIf < 0x100; ProgIf++) {
    PCI_CLASS_STRINGS Strings;
    PciGetClassStrings (0x010100 | ProgIf, &Strings);
    // Bits 4 to 6 have no meaning in an IDE interface byte, so a value with one of them set must
    // stay unnamed.
    const bool Named = (ProgIf & 0x70) == 0;
    EXPECT_EQ (std::u16string (Strings.ProgIf) != u"UNDEFINED", Named) << std::hex << ProgIf;
    if (Named) {
      Names.insert (Strings.ProgIf);
    }
  }
  // Five bits are free, 0 to 3 and 7, which makes 2^5 = 32 values. The set drops duplicates, so 32
  // entries also prove that no two values share a name.
  EXPECT_EQ (Names.size (), 32u);
}

TEST (PciExpressCapability, WalkEndsOnLoopsAndBadPointers)
{
  // The bad-pointer rows at 0x3C and 0x42 place the wanted ID 0x10 exactly where the pointer
  // leads. A walk that followed the pointer would return that offset instead of 0. The loop rows
  // also check that the walk ends at all.
  struct {
    const char *Name;
    UINT8       First;
    UINT8       Chain[4][3];   // offset, ID, next
    UINT8       Found;
  } const kCases[] = {
    { "found second", 0x40, { { 0x40, 0x01, 0x50 }, { 0x50, 0x10, 0x00 } }, 0x50 },
    { "points to itself", 0x40, { { 0x40, 0x01, 0x40 } }, 0 },
    { "two-entry loop", 0x40, { { 0x40, 0x01, 0x50 }, { 0x50, 0x05, 0x40 } }, 0 },
    { "below 0x40", 0x3C, { { 0x3C, 0x10, 0x00 } }, 0 },
    { "not a multiple of 4", 0x42, { { 0x42, 0x10, 0x00 } }, 0 },
    { "next pointer past the header end", 0xFC, { { 0xFC, 0x01, 0xFF } }, 0 },
  };
  for (const auto &Case : kCases) {
    UINT8 Config[256] = {};
    // Sets bit 4 of the status register, which says that a capability list exists. The byte at
    // 0x34 then gives the list's first offset.
    Config[0x06]      = 0x10;
    Config[0x34]      = Case.First;
    for (const auto &Entry : Case.Chain) {
      // A case with fewer than four entries has zero-filled rows; offset 0 marks them as unused.
      if (Entry[0] != 0) {
        Config[Entry[0]]     = Entry[1];
        Config[Entry[0] + 1] = Entry[2];
      }
    }
    EXPECT_EQ (PciFindExpressCapability (Config), Case.Found) << Case.Name;
  }
}

}  // namespace
}  // namespace debug1test

namespace debug1test {
namespace {

TEST_F (PciCommandTest, ExplainsTheExpressCapabilityAndFiltersExtendedCapabilities)
{
  ASSERT_EQ (Run (ShellCommandRunPci, "pci 0 1 0 -i"), SHELL_SUCCESS);
  const size_t Structure = Text.find ("\r\nPci Express device capability structure:\r\n");
  ASSERT_NE (Structure, std::string::npos) << Text;
  // The search starts at the structure's heading, so a similar caption earlier in the output
  // cannot satisfy it.
  for (const char *Caption : { "CapID(", "Link Capabilities( C):", "Slot Capabilities(14):", "Root Status(20):" }) {
    EXPECT_NE (Text.find (Caption, Structure), std::string::npos) << Caption;
  }
  const std::string All = Text.substr (Structure);

  ASSERT_EQ (Run (ShellCommandRunPci, "pci 0 1 0 -i -ec 1"), SHELL_SUCCESS);
  const std::string Only = Text.substr (Text.find ("\r\nPci Express device capability structure:\r\n"));
  // Extended capability ID 1 is Advanced Error Reporting, so with -ec 1 it must still be explained
  // while capabilities with other IDs drop out.
  EXPECT_NE (Only.find ("  Advanced Error Reporting\r\n    UncorrectableErrorStatus       "), std::string::npos) << Only;
  EXPECT_EQ (Only.find ("Unknown PCIe extended capability"), std::string::npos) << Only;
  EXPECT_LE (Only.size (), All.size ());
}

TEST_F (PciCommandTest, ExtendedSpaceStartingWithIdZeroPrintsNothingAfterTheRegisters)
{
  UseFixture ("00:00.0\n00: 86 80 01 00 00 00 10 00 00 00 00 02 00 00 00 00\n30: 00 00 00 00 40 00 00 00\n"
              "40: 10 00 02 00\n100: 00 00 01 20\n");
  // The row at 0x100 reads as 0x20010000 in little-endian order: ID 0, version 1, next 0x200. The
  // next pointer is not zero, so it has to be the ID that ends the walk.
  ASSERT_EQ (Run (ShellCommandRunPci, "pci 0 0 -i"), SHELL_SUCCESS);
  const size_t Last = Text.find ("Root Status(20):");
  ASSERT_NE (Last, std::string::npos) << Text;
  // The first line break after the last caption must also be the end of the output.
  EXPECT_EQ (Text.find ("\r\n", Last) + 2, Text.size ()) << Text.substr (Last);
}

// Counts the capabilities a walk visits.
VOID
CountVisit (VOID *Context, UINT16, UINT32, const UINT8 *, UINTN)
{
  // Context is the address of the caller's counter, handed through the walk unchanged.
  ++*(UINTN *)Context;
}

TEST (PciExtendedWalk, EndsOnLoopsBadOffsetsAndIdZero)
{
  // Each entry: offset, ID, next offset (version 1).
  struct Entry {
    UINT32 Offset;
    UINT16 Id;
    UINT32 Next;
  };
  // A filter of 0xFFFF visits every ID. With filter 1, the entry with ID 3 is not counted but its
  // pointer is still followed, hence 2. In "next not a multiple of 4" a valid entry waits at
  // 0x140, so a walk that rounded 0x142 down would count 2 instead of 1. Offset 0xFFC is the last
  // that holds a whole header and is still visited.
  struct {
    const char        *Name;
    std::vector<Entry> Chain;
    UINT16             Filter;
    UINTN              Visited;
  } const kCases[] = {
    { "three in a row", { { 0x100, 1, 0x140 }, { 0x140, 3, 0x180 }, { 0x180, 0xB, 0 } }, 0xFFFF, 3 },
    { "filter follows every pointer", { { 0x100, 3, 0x140 }, { 0x140, 1, 0x180 }, { 0x180, 1, 0 } }, 1, 2 },
    { "two-entry loop", { { 0x100, 1, 0x140 }, { 0x140, 3, 0x100 } }, 0xFFFF, 2 },
    { "points to itself", { { 0x100, 1, 0x100 } }, 0xFFFF, 1 },
    { "next below 0x100", { { 0x100, 1, 0x040 } }, 0xFFFF, 1 },
    { "next not a multiple of 4", { { 0x100, 1, 0x142 }, { 0x140, 3, 0 } }, 0xFFFF, 1 },
    { "last doubleword", { { 0x100, 1, 0xFFC }, { 0xFFC, 3, 0x100 } }, 0xFFFF, 2 },
    { "starts with ID 0", { { 0x100, 0, 0x140 }, { 0x140, 1, 0 } }, 0xFFFF, 0 },
  };
  for (const auto &Case : kCases) {
    // Holds offsets 0x100 to 0xFFF, 0xF00 bytes, so index 0 stands for offset 0x100. The vector
    // starts zeroed, and unset places therefore read as ID 0.
    std::vector<UINT8> Extended (0xF00);
    for (const Entry &Item : Case.Chain) {
      UINT8 *Cap = Extended.data () + (Item.Offset - 0x100);
      Cap[0]     = (UINT8)Item.Id;
      Cap[1]     = (UINT8)(Item.Id >> 8);
      // The next offset is 12 bits wide and shares this byte with the version: its low four bits
      // go into the upper half here and the other eight into the byte after. Next 0x142 gives 21
      // 14, next 0x140 gives 01 14.
      Cap[2]     = (UINT8)(1 | (Item.Next & 0xF) << 4);
      Cap[3]     = (UINT8)(Item.Next >> 4);
    }
    UINTN Count = 0;
    // The walk's return value and the number of callbacks are checked separately, since a caller
    // may rely on either.
    EXPECT_EQ (PciExtendedCapabilityWalk (Extended.data (), Case.Filter, CountVisit, &Count), Case.Visited) << Case.Name;
    EXPECT_EQ (Count, Case.Visited) << Case.Name;
  }
}

}  // namespace
}  // namespace debug1test

namespace debug1test {
namespace {

TEST_F (PciCommandTest, ExplainersFollowThePortType)
{
  // The root port with slot 3: every group is explained.
  ASSERT_EQ (Run (ShellCommandRunPci, "pci 0 1 0 -i"), SHELL_SUCCESS);
  // Entries that end in "0x" or "x" are prefixes: they require the explanation to be there and
  // leave its value open.
  for (const char *Line : { "  Device/PortType(7:4):             Root Port of PCI Express Root Complex\r\n",
                            "  Slot Implemented(8):              1\r\n",
                            "  Physical Slot Number(31:19):                        3\r\n",
                            "  PME Requester ID(15:0):                       0x",
                            "  Maximum Link Width(9:4):                            x" }) {
    EXPECT_NE (Text.find (Line), std::string::npos) << Line;
  }
  // The endpoint: slot and root captions print, their explainers do not.
  ASSERT_EQ (Run (ShellCommandRunPci, "pci 1 0 0 -i"), SHELL_SUCCESS);
  EXPECT_NE (Text.find ("  Device/PortType(7:4):             PCI Express Endpoint\r\n"), std::string::npos) << Text;
  EXPECT_NE (Text.find ("Slot Capabilities(14):"), std::string::npos);
  EXPECT_NE (Text.find ("Root Status(20):"), std::string::npos);
  EXPECT_NE (Text.find ("  Function Level Reset Capability(28):"), std::string::npos);
  EXPECT_EQ (Text.find ("Physical Slot Number"), std::string::npos);
  EXPECT_EQ (Text.find ("PME Requester ID"), std::string::npos);
}

}  // namespace
}  // namespace debug1test

namespace debug1test {
namespace {

// A function with a PCI Express capability at 0x40 and the given extended space rows.
std::string
ExpressFixture (const std::string &ExtendedRows)
{
  // Byte 0x06 is 10, which announces a capability list; 0x34 points to 0x40, where ID 10 with next
  // 00 is the whole list. The bytes 02 00 after it mean version 2 and port type 0, an endpoint.
  // ExtendedRows must bring its own row offsets and line ends.
  return "00:00.0\n00: 86 80 01 00 00 00 10 00 00 00 00 02 00 00 00 00\n30: 00 00 00 00 40 00 00 00\n"
         "40: 10 00 02 00\n" + ExtendedRows;
}

TEST_F (PciCommandTest, ExtendedCapabilitiesDumpWhatTheyPrint)
{
  // DPA with m = 2: three allocation bytes are printed, and the dump covers them (16 + 3 bytes).
  UseFixture (ExpressFixture ("100: 16 00 01 00 02 00 00 00 00 00 00 00 00 00 00 00\n110: A1 A2 A3 FF\n"));
  ASSERT_EQ (Run (ShellCommandRunPci, "pci 0 0 -i"), SHELL_SUCCESS);
  const size_t Dpa = Text.find ("  DPA\r\n    DpaCapability                  0002\r\n");
  ASSERT_NE (Dpa, std::string::npos) << Text;
  // The printed index counts from 1, so entry 3 is the byte at 0x112.
  EXPECT_NE (Text.find ("    DpaPowerAllocationArray[3]    A3\r\n", Dpa), std::string::npos) << Text.substr (Dpa);
  EXPECT_EQ (Text.find ("DpaPowerAllocationArray[4]", Dpa), std::string::npos);
  const size_t Row = Text.find ("    00000110: A1 A2 A3 ", Dpa);
  ASSERT_NE (Row, std::string::npos) << Text.substr (Dpa);
  // The fixture puts FF at 0x113, right behind the last allocation byte, so a dump one byte too
  // long would show it.
  EXPECT_EQ (Text.find ("FF", Row), std::string::npos) << Text.substr (Row);

  // An unknown ID, then a capability whose size runs past the end of the space.
  UseFixture (ExpressFixture ("100: 99 00 01 FF\nFF0: 01 00 01 00\n"));
  ASSERT_EQ (Run (ShellCommandRunPci, "pci 0 0 -i"), SHELL_SUCCESS);
  // The bytes 99 00 01 FF decode to ID 0x0099, version 1, next 0xFF0. An unknown ID must not stop
  // the walk, or the capability at FF0 would go unreported.
  EXPECT_NE (Text.find ("Unknown PCIe extended capability ID (0099h).  No interpretation available.\r\n"),
             std::string::npos) << Text;
  EXPECT_NE (Text.find ("  Extended capability 0001 at FF0 runs past offset 0xFFF.\r\n"), std::string::npos) << Text;
  // From FF0 to FFF just 16 bytes remain, fewer than this structure needs, so it is rejected
  // before its title is printed.
  EXPECT_EQ (Text.find ("Advanced Error Reporting"), std::string::npos);
}

}  // namespace
}  // namespace debug1test

namespace debug1test {
namespace {

// Runs Command through the shell and returns what it wrote to standard output, or an empty string
// if the pipe could not be opened. Callers add 2>&1 so that an error message, for instance for a
// program that is not installed, ends up in the string and can be shown.
std::string
Capture (const std::string &Command)
{
  std::string Output;
  FILE       *Pipe = popen (Command.c_str (), "r");
  if (Pipe == nullptr) {
    return Output;
  }
  char   Chunk[4096];
  size_t Got;
  while ((Got = fread (Chunk, 1, sizeof (Chunk), Pipe)) > 0) {
    Output.append (Chunk, Got);
  }
  pclose (Pipe);
  return Output;
}

// The first match's groups of Pattern in Text, joined by '/'; empty when none.
std::string
Find (const std::string &Text, const std::string &Pattern)
{
  std::smatch Match;
  if (!std::regex_search (Text, Match, std::regex (Pattern))) {
    return "";
  }
  std::string Joined;
  // Group 0 is the whole match, so the loop starts at 1. Two groups holding 128 and 512 come back
  // as "128/512", which lets one comparison cover both values.
  for (size_t Group = 1; Group < Match.size (); Group++) {
    Joined += (Group > 1 ? "/" : "") + Match[Group].str ();
  }
  return Joined;
}

// pciutils' lspci (a black-box peer) decodes the same configuration spaces as pci -i: link
// speed and width, payload sizes, the slot number and the extended capabilities' offsets.
TEST_F (PciCommandTest, AgreesWithLspciOnTheBuiltInTopology)
{
  // The three differ in port type: the root port 00:01.0, the endpoint 01:00.0 and the integrated
  // 00:02.1.
  for (const auto &[Bus, Device, Function] : { std::tuple (0, 1, 0), std::tuple (1, 0, 0), std::tuple (0, 2, 1) }) {
    char Name[16];
    snprintf (Name, sizeof (Name), "%02x:%02x.%x", Bus, Device, Function);
    SCOPED_TRACE (Name);
    std::string Dump = std::string (Name) + " Device\n";
    // Writes all 4096 bytes in the hex dump form lspci reads, with rows from "00:" to "ff0:".
    // Stopping at 0x100 would hide the extended capabilities from lspci.
    for (UINT32 Row = 0; Row < 0x1000; Row += 16) {
      char Line[8];
      snprintf (Line, sizeof (Line), "%02x:", Row);
      Dump += Line;
      for (UINT32 Index = 0; Index < 16; Index++) {
        // Read from the bus model directly and not taken from the pci command's output, so that
        // lspci's result does not depend on the code being tested.
        snprintf (Line, sizeof (Line), " %02llx", (unsigned long long)hostfw::PciBusRead (Bus, Device, Function, Row + Index, 1));
        Dump += Line;
      }
      Dump += "\n";
    }
    std::string Path = (SecondVolume / "lspci.txt");
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before lspci opens it.
    std::ofstream (Path) << Dump;
    std::string Peer = Capture ("lspci -F " + Path + " -vvv 2>&1");
    ASSERT_NE (Peer.find ("Express"), std::string::npos) << "is pciutils installed?\n" << Peer;

    char Line[32];
    snprintf (Line, sizeof (Line), "pci %x %x %x -i", Bus, Device, Function);
    ASSERT_EQ (Run (ShellCommandRunPci, Line), SHELL_SUCCESS);

    // Find returns an empty string when nothing matches, and two empty strings compare equal. This
    // makes sure that at least one pattern really matches the output before the comparisons below.
    ASSERT_NE (Find (Text, "Max_Payload_Size Supported\\(2:0\\): +(\\d+) bytes"), "");
    // 00:02.1 is integrated in the root complex: it has no link.
    EXPECT_EQ (Find (Text, "Maximum Link Width\\(9:4\\): +x(\\d+)").empty (), Device == 2 && Function == 1);
    // Speeds as numbers: "8.0 GT/s" here, "8GT/s" there.
    auto Speed = [] (const std::string &Text) { return Text.empty () ? -1.0 : std::stod (Text); };
    // Where neither side reports a link, both speeds are -1.0 and agree.
    EXPECT_EQ (Speed (Find (Text, "Maximum Link Speed\\(3:0\\): +([0-9.]+) GT/s")),
               Speed (Find (Peer, "LnkCap:\tPort #\\d+, Speed ([0-9.]+)GT/s")));
    EXPECT_EQ (Find (Text, "Maximum Link Width\\(9:4\\): +x(\\d+)"), Find (Peer, "LnkCap:\t.*Width x(\\d+)"));
    // Compares whether a port number is shown, not its value: one side prints it in hexadecimal
    // and the other in decimal.
    EXPECT_EQ (Find (Text, "Port Number\\(31:24\\): +0x([0-9A-F]+)").empty (), Find (Peer, "LnkCap:\tPort #(\\d+)").empty ());
    EXPECT_EQ (Speed (Find (Text, "Current Link Speed\\(3:0\\): +([0-9.]+) GT/s")),
               Speed (Find (Peer, "LnkSta:\tSpeed ([0-9.]+)GT/s")));
    EXPECT_EQ (Find (Text, "Negotiated Link Width\\(9:4\\): +x(\\d+)"), Find (Peer, "LnkSta:\t.*Width x(\\d+)"));
    EXPECT_EQ (Find (Text, "Max_Payload_Size Supported\\(2:0\\): +(\\d+) bytes"), Find (Peer, "DevCap:\tMaxPayload (\\d+) bytes"));
    // [^]* also runs across line ends, which a dot does not, and so joins two fields from
    // different lines. The three tabs in lspci's pattern pick the continuation line with the
    // current setting; the supported size stands directly after "DevCap:".
    EXPECT_EQ (Find (Text, "  Max_Payload_Size\\(7:5\\): +(\\d+) bytes[^]*Max_Read_Request_Size\\(14:12\\): +(\\d+) bytes"),
               Find (Peer, "\t\t\tMaxPayload (\\d+) bytes, MaxReadReq (\\d+) bytes"));
    EXPECT_EQ (Find (Text, "Physical Slot Number\\(31:19\\): +(\\d+)"), Find (Peer, "SltCap:[^]*Slot #(\\d+)"));

    // Extended capabilities: the offsets pci dumps (indent 4) and those lspci lists.
    std::vector<std::string> Ours, Theirs;
    // A first digit of 1 to F limits the rows to offsets from 0x100 up. On lspci's side the
    // three-digit offset followed by a version selects the extended capabilities.
    const std::regex DumpRow ("\r\n    00000([1-9A-F][0-9A-F]{2}): "), PeerCap ("Capabilities: \\[([0-9a-f]{3}) v");
    for (std::sregex_iterator At (Text.begin (), Text.end (), DumpRow), End;
         At != End; ++At) {
      Ours.push_back ((*At)[1]);
    }
    for (std::sregex_iterator At (Peer.begin (), Peer.end (), PeerCap), End;
         At != End; ++At) {
      std::string Offset = (*At)[1];
      // lspci prints offsets in lower case and pci in upper case.
      std::transform (Offset.begin (), Offset.end (), Offset.begin (), ::toupper);
      Theirs.push_back (Offset);
    }
    // pci dumps each capability from its start; only the first row of each counts.
    std::vector<std::string> Starts;
    for (const std::string &Offset : Ours) {
      // A capability dumped in rows 100, 110 and 120 contributes just 100, because lspci lists no
      // capability at the other two. Order and repeats are kept, so the final comparison also
      // catches a capability dumped twice or out of turn.
      if (std::find (Theirs.begin (), Theirs.end (), Offset) != Theirs.end ()) {
        Starts.push_back (Offset);
      }
    }
    // Without this, two empty lists would count as agreement.
    EXPECT_FALSE (Theirs.empty ());
    if (Bus == 0 && Device == 1) {
      EXPECT_EQ (Find (Text, "Physical Slot Number\\(31:19\\): +(\\d+)"), "3");
    }
    EXPECT_EQ (Starts, Theirs) << Text;
  }
}

}  // namespace
}  // namespace debug1test

namespace debug1test {
namespace {

// One endpoint with a PCI Express capability at 0x40 (link speed codes Max and Current) and
// extended capabilities from the rows given, in the fixture text the bus model reads.
std::string
Endpoint (UINT8 Max, UINT8 Current, const std::string &Extended = "")
{
  // The link capabilities lie at 0x4C and the link status at 0x52, 0x0C and 0x12 into the
  // structure. The 0x10 sets a width of x1 in bits 9:4 and the speed code fills bits 3:0, so code
  // 3 is written as 13. Codes must stay below 16 or they would alter the width.
  char Rows[256];
  snprintf (Rows, sizeof (Rows),
            "00:00.0 Device\n00: 86 80 01 00 00 00 10 00 00 00 00 02 00 00 00 00\n30: 00 00 00 00 40 00 00 00\n"
            "40: 10 00 02 00 00 00 00 00 00 00 00 00 %02x 00 00 00\n50: 00 00 %02x 00\n",
            0x10 | Max, 0x10 | Current);
  return Rows + Extended;
}

// Link speeds and the extent of AER's explanation, against pciutils' lspci (a black-box peer)
// on the same configuration space.
TEST_F (PciCommandTest, LinkSpeedsAndAerAgreeWithLspci)
{
  // Gives lspci the same text that UseFixture parses, so both decode identical registers. The file
  // is overwritten by each call.
  auto Peer = [this] (const std::string &Fixture) {
    std::string Path = (SecondVolume / "lspci.txt");
    std::ofstream (Path) << Fixture;
    return Capture ("lspci -F " + Path + " -vvv 2>&1");
  };
  struct {
    UINT8       Code;
    const char *Ours;
    const char *Theirs;
  } Speeds[] = {
    { 1, "2.5 GT/s", "2.5GT/s" },   { 3, "8.0 GT/s", "8GT/s" },    { 4, "16.0 GT/s", "16GT/s" },
    { 5, "32.0 GT/s", "32GT/s" },   { 6, "64.0 GT/s", "64GT/s" },
  };
  for (const auto &Case : Speeds) {
    SCOPED_TRACE (Case.Ours);
    std::string Fixture = Endpoint (Case.Code, Case.Code);
    UseFixture (Fixture);
    ASSERT_EQ (Run (ShellCommandRunPci, "pci 0 0 0 -i"), SHELL_SUCCESS);
    // Captures everything up to the line end, so extra text after the speed would fail the
    // comparison.
    EXPECT_EQ (Find (Text, "Maximum Link Speed\\(3:0\\): +([^\r]*)"), Case.Ours);
    EXPECT_EQ (Find (Text, "Current Link Speed\\(3:0\\): +([^\r]*)"), Case.Ours);
    std::string Decoded = Peer (Fixture);
    EXPECT_EQ (Find (Decoded, "LnkCap:\tPort #\\d+, Speed ([^,]*),"), Case.Theirs) << Decoded;
    EXPECT_EQ (Find (Decoded, "LnkSta:\tSpeed ([^,]*),"), Case.Theirs);
  }
  // Speed codes without a rate: 7 as the maximum speed prints "Unknown", while 0 as the current
  // speed prints "Reserved".
  UseFixture (Endpoint (7, 0));
  ASSERT_EQ (Run (ShellCommandRunPci, "pci 0 0 0 -i"), SHELL_SUCCESS);
  EXPECT_EQ (Find (Text, "Maximum Link Speed\\(3:0\\): +([^\r]*)"), "Unknown");
  EXPECT_EQ (Find (Text, "Current Link Speed\\(3:0\\): +([^\r]*)"), "Reserved");

  // AER at 0x100, then a serial number capability at Next; bit 11 of the capabilities and
  // control register (0x118) tells whether the TLP prefix log (0x138 to 0x147) is there.
  struct {
    const char *Name;
    UINT32      Next;
    bool        Present;
    bool        Shown;
  } Aer[] = {
    { "no log, next at 0x140", 0x140, false, false },
    { "log, next after it", 0x148, true, true },
    { "log claimed, next inside it", 0x140, true, false },
    { "no log, next after it", 0x148, false, false },
  };
  for (const auto &Case : Aer) {
    SCOPED_TRACE (Case.Name);
    char Rows[256];
    // The first row packs the next offset as the walk expects it: 0x148 gives 01 00 82 14, that is
    // ID 1, version 2, next 0x148. The tenth byte of row 110 is 0x119, where 08 is bit 11 of the
    // register at 0x118. The log's first word sits at 0x138, and a1 a2 a3 a4 reads as A4A3A2A1.
    // With the next capability at 0x140 the log would overlap it, so it must stay hidden even
    // though the bit is set.
    snprintf (Rows, sizeof (Rows),
              "100: 01 00 %02x %02x\n110: 00 00 00 00 00 00 00 00 00 %02x 00 00\n130: 00 00 00 00 00 00 00 00 a1 a2 a3 a4\n"
              "%x: 03 00 01 00 11 22 33 44 55 66 77 88\n",
              (unsigned)((Case.Next << 4) & 0xF0) | 2, (unsigned)(Case.Next >> 4), Case.Present ? 0x08 : 0, Case.Next);
    std::string Fixture = Endpoint (3, 3, Rows);
    UseFixture (Fixture);
    ASSERT_EQ (Run (ShellCommandRunPci, "pci 0 0 0 -i"), SHELL_SUCCESS);
    EXPECT_EQ (Text.find ("TlpPrefixLog1                  A4A3A2A1") != std::string::npos, Case.Shown) << Text;
    // The line above looks for the exact value; this one makes sure that a hidden log leaves no
    // line of any kind.
    EXPECT_EQ (Text.find ("TlpPrefixLog") != std::string::npos, Case.Shown);
    // Each capability dumped from its own start: the rows' offsets at the capabilities lspci
    // lists appear once each.
    std::string Decoded = Peer (Fixture);
    ASSERT_NE (Decoded.find ("Advanced Error Reporting"), std::string::npos) << Decoded;
    char Start[32];
    snprintf (Start, sizeof (Start), "[%x v1] Device Serial Number", Case.Next);
    ASSERT_NE (Decoded.find (Start), std::string::npos) << Decoded;
    snprintf (Start, sizeof (Start), "\r\n    %08X: ", Case.Next);
    // Rows advance by 16 bytes from a capability's start. If the dump from 0x100 ran on past
    // 0x13F, it would print a row labelled 140 as well, and the count would be 2 where the serial
    // number starts there.
    EXPECT_EQ (CountOf (Text, Start), 1u) << Text;
    EXPECT_NE (Text.find ("  Serial Number\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace debug1test
