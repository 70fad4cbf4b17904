// The PCI bus model seen through the root bridge protocol.
#include "devices/Devices.h"
#include "devices/pci/PciBus.h"

#include <IndustryStandard/Acpi.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace hostfw {
namespace {

// Each test that needs a machine boots one with the built-in topology or a fixture file, then
// works through the located root bridge protocol rather than the model's internals. The tests
// cover the resource list, scanning, both configuration address forms, write protection, memory
// and port windows, copying and polling. Others feed text to the fixture parser or hand-made
// spaces to the capability walkers without booting. The last one dumps the built-in bus, compares
// lspci's decoding with a view computed from the same bytes, and boots again from that dump.
UINT64
ConfigAddress (UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Register)
{
  // Registers from 0x100 up do not fit the register byte and go into the high half: 0x148 becomes
  // 0x148 << 32 with a register byte of 0.
  return Register >= 0x100 ? (UINT64)Register << 32 | EFI_PCI_ADDRESS (Bus, Device, Function, 0)
                           : EFI_PCI_ADDRESS (Bus, Device, Function, Register);
}

std::string
TempPath (const std::string &Name)
{
  // The process ID keeps test processes that run at the same time from sharing a file.
  return ::testing::TempDir () + "/" + std::to_string (getpid ()) + "-" + Name;
}

std::string
WriteFile (const std::string &Name, const std::string &Text)
{
  std::string   Path = TempPath (Name);
  // Binary mode keeps the \r\n and NUL bytes that some fixtures contain. The stream closes when
  // the function returns, so the file is complete before a caller opens it; the caller removes it.
  std::ofstream Out (Path, std::ios::binary);
  Out << Text;
  return Path;
}

class PciTest : public ::testing::Test {
protected:
  // The path goes straight into the stored options, past the option's own handler, so PciInstall
  // is what loads the file. A failed ASSERT here returns from Boot only, not from the calling
  // test.
  void Boot (const std::string &PciFile = "")
  {
    Options Opts;
    Opts.Strict = true;
    Opts.Clock  = ClockMode::Virtual;
    if (!PciFile.empty ()) {
      Opts.DeviceValues["--pci"] = { PciFile };
    }
    // The core must come first: PciInstall reads the machine's options from it and allocates from
    // its pool.
    CoreInitialize (Opts);
    PciInstall ();
    ASSERT_EQ (BootServices ()->LocateProtocol (&gEfiPciRootBridgeIoProtocolGuid, nullptr, (VOID **)&Rb),
               EFI_SUCCESS);
  }
  // Runs after every test of the fixture, including those that never call Boot. The default
  // registers are removed while the core still exists.
  void TearDown () override
  {
    PciDefaultRegistersRemove ();
    CoreTeardown ();
  }
  // Width is the protocol's number: 0 to 3 for 8, 16, 32 and 64 bits. Value starts at 0, so narrow
  // reads compare directly with plain constants.
  UINT64 Config (UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Register, UINT32 Width)
  {
    UINT64 Value = 0;
    EXPECT_EQ (Rb->Pci.Read (Rb, (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH)Width, ConfigAddress (Bus, Device, Function, Register),
                             1, &Value),
               EFI_SUCCESS);
    return Value;
  }
  // The function's whole space read as the pci command does: 256 bytes, then 0x100-0xFFF.
  std::vector<UINT8> Space (UINT32 Bus, UINT32 Device, UINT32 Function)
  {
    std::vector<UINT8> Bytes (kPciConfigSize);
    EXPECT_EQ (Rb->Pci.Read (Rb, EfiPciWidthUint8, EFI_PCI_ADDRESS (Bus, Device, Function, 0), 256, Bytes.data ()),
               EFI_SUCCESS);
    // The register byte cannot reach past 0xFF, so the rest needs the extended form: 960 dwords
    // are 3840 bytes, which with the first 256 fill the 4096.
    EXPECT_EQ (Rb->Pci.Read (Rb, EfiPciWidthUint32, 0x100ULL << 32 | EFI_PCI_ADDRESS (Bus, Device, Function, 0), 960,
                             Bytes.data () + 0x100),
               EFI_SUCCESS);
    return Bytes;
  }
  // Every present function, as a scan of all buses, devices and functions finds them.
  std::vector<std::string> Scan ()
  {
    std::vector<std::string> Found;
    for (UINT32 Bus = 0; Bus <= 0xFF; Bus++) {
      for (UINT32 Device = 0; Device <= 31; Device++) {
        for (UINT32 Function = 0; Function <= 7; Function++) {
          // A vendor ID of 0xFFFF means no function answers. Without function 0 the device's other
          // functions are not probed, so a lone function 7 stays unlisted; a gap after function 0
          // is merely skipped.
          if (Config (Bus, Device, Function, 0, EfiPciWidthUint16) == 0xFFFF) {
            if (Function == 0) {
              break;
            }
            continue;
          }
          char Name[16];
          snprintf (Name, sizeof (Name), "%02x:%02x.%x", Bus, Device, Function);
          Found.push_back (Name);
          // Bit 7 of function 0's header type marks a multi-function device; when it is clear,
          // functions 1 to 7 are not probed. The built-in 00:02.0 has 0x80 there, which is how
          // 00:02.1 is found.
          if (Function == 0 && (Config (Bus, Device, 0, PciHeaderType, EfiPciWidthUint8) & 0x80) == 0) {
            break;
          }
        }
      }
    }
    return Found;
  }

  // Located by Boot and not owned by the fixture. Any test that uses it must call Boot first.
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Rb = nullptr;
};

TEST_F (PciTest, ConfigurationGivesQwordDescriptorsAndTheBusRange)
{
  Boot ();
  EXPECT_EQ (Rb->SegmentNumber, 0u);
  VOID *Resources = nullptr;
  ASSERT_EQ (Rb->Configuration (Rb, &Resources), EFI_SUCCESS);
  // The list is walked as raw bytes instead of through the structure, so wrong packing or field
  // order shows up.
  const UINT8 *Bytes = (const UINT8 *)Resources;
  struct Expected {
    UINT8  Type;
    UINT64 Minimum, Maximum;
  } const Rows[] = {
    { ACPI_ADDRESS_SPACE_TYPE_MEM, kPciMmioBase, kPciMmioLimit },
    { ACPI_ADDRESS_SPACE_TYPE_IO, 0, 0xFFFF },
    { ACPI_ADDRESS_SPACE_TYPE_BUS, 0, 0xFF },
  };
  for (const Expected &Row : Rows) {
    UINT64 Minimum, Maximum, Length;
    // In a QWORD descriptor the minimum is at offset 14, the maximum at 22 and the length at 38;
    // the translation offset at 30 is not looked at.
    memcpy (&Minimum, Bytes + 14, 8);
    memcpy (&Maximum, Bytes + 22, 8);
    memcpy (&Length, Bytes + 38, 8);
    EXPECT_EQ (Bytes[0], 0x8A);
    // The length is stored low byte first and counts what follows the first three bytes: 46 - 3 =
    // 0x2B.
    EXPECT_EQ (Bytes[1] | Bytes[2] << 8, 0x2B);
    EXPECT_EQ (Bytes[3], Row.Type);
    EXPECT_EQ (Minimum, Row.Minimum);
    EXPECT_EQ (Maximum, Row.Maximum);
    EXPECT_EQ (Length, Row.Maximum - Row.Minimum + 1);
    Bytes += 46;
  }
  // After three steps of 46 bytes the walk must land exactly on the end tag.
  EXPECT_EQ (Bytes[0], 0x79);
  EXPECT_EQ (Rb->Configuration (Rb, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (PciTest, DefaultTopologyThroughTheProtocol)
{
  Boot ();
  // The scan goes up by bus, device and function, so the order of this list matters.
  EXPECT_EQ (Scan (), (std::vector<std::string> { "00:01.0", "00:02.0", "00:02.1", "01:00.0" }));
  // Root port: a type 1 header bridging to bus 1, a PCI Express root port with a slot.
  EXPECT_EQ (Config (0, 1, 0, PciHeaderType, 0), 0x01u);
  // The dword at 0x08 has the revision in its low byte; shifting it out leaves the 24-bit class
  // code.
  EXPECT_EQ (Config (0, 1, 0, 0x08, 2) >> 8, 0x060400u);
  EXPECT_EQ (Config (0, 1, 0, 0x19, 0), 1u);
  std::vector<UINT8> Port = Space (0, 1, 0);
  std::array<UINT8, kPciConfigSize> Copy;
  // The capability walkers take a fixed-size array while Space returns a vector, hence the copy.
  std::copy (Port.begin (), Port.end (), Copy.begin ());
  UINT32 Express = PciExpressCapability (Copy);
  ASSERT_NE (Express, 0u);
  // The capabilities register lies 2 bytes into the PCI Express capability, low byte first; its
  // bits 4-7 give the port type and bit 8 the slot.
  UINT16 Capabilities = (UINT16)(Port[Express + 2] | Port[Express + 3] << 8);
  EXPECT_EQ ((Capabilities >> 4) & 0xF, 4) << "root port";
  EXPECT_NE (Capabilities & 0x100, 0) << "slot implemented";
  EXPECT_EQ (PciExtendedCapabilityOffsets (Copy), (std::vector<UINT32> { 0x100, 0x148 }));
  // The multi-function device says so on function 0; the endpoint does not.
  EXPECT_EQ (Config (0, 2, 0, PciHeaderType, 0), 0x80u);
  EXPECT_EQ (Config (1, 0, 0, PciHeaderType, 0), 0x00u);
  // Absent functions read all ones at every width.
  EXPECT_EQ (Config (0, 3, 0, 0, 2), 0xFFFFFFFFu);
  EXPECT_EQ (Config (0, 2, 2, 0x100, 2), 0xFFFFFFFFu);
  // Width 3 reads 64 bits, so an absent function must fill all eight bytes with ones.
  EXPECT_EQ (Config (5, 0, 0, 0, 3), MAX_UINT64);
}

TEST_F (PciTest, BothAddressFormsAndTheirLimits)
{
  Boot ();
  // The extended-register field replaces the register byte; 0x100 and up only that way.
  UINT32 Header = (UINT32)Config (1, 0, 0, 0x100, 2);
  EXPECT_EQ (Header & 0xFFFF, 0x0001u) << "advanced error reporting first";
  UINT32 Viaform = 0;
  // The low byte of 0x34 must be ignored here because the high half is nonzero.
  ASSERT_EQ (Rb->Pci.Read (Rb, EfiPciWidthUint32, 0x100ULL << 32 | EFI_PCI_ADDRESS (1, 0, 0, 0x34), 1, &Viaform),
             EFI_SUCCESS);
  EXPECT_EQ (Viaform, Header);
  // The extended form also works below 0x100, where it must agree with the register byte.
  ASSERT_EQ (Rb->Pci.Read (Rb, EfiPciWidthUint32, 0x40ULL << 32 | EFI_PCI_ADDRESS (1, 0, 0, 0), 1, &Viaform),
             EFI_SUCCESS);
  EXPECT_EQ (Viaform, Config (1, 0, 0, 0x40, 2));

  UINT32 Value = 0;
  // Buffer only says whether a buffer is passed at all: the loop puts its own storage in place of
  // any non-null pointer.
  struct Case {
    const char *Name;
    UINT32      Width;
    UINT64      Address;
    UINTN       Count;
    VOID       *Buffer;
    EFI_STATUS  Expected;
  } const Cases[] = {
    { "extended register past the space", EfiPciWidthUint8, 0x1000ULL << 32, 1, &Value, EFI_INVALID_PARAMETER },
    { "count running past 0xFFF", EfiPciWidthUint32, 0xFFCULL << 32, 2, &Value, EFI_INVALID_PARAMETER },
    { "a FIFO read stays on its register", EfiPciWidthFifoUint32, 0xFFCULL << 32, 2, &Value, EFI_SUCCESS },
    { "last dword of the space", EfiPciWidthUint32, 0xFFCULL << 32, 1, &Value, EFI_SUCCESS },
    { "register byte past 0xFF needs the extended form", EfiPciWidthUint32, EFI_PCI_ADDRESS (0, 1, 0, 0xFC), 2,
      &Value, EFI_SUCCESS },
    { "device 32", EfiPciWidthUint8, EFI_PCI_ADDRESS (0, 32, 0, 0), 1, &Value, EFI_INVALID_PARAMETER },
    { "function 8", EfiPciWidthUint8, EFI_PCI_ADDRESS (0, 1, 8, 0), 1, &Value, EFI_INVALID_PARAMETER },
    { "misaligned", EfiPciWidthUint16, EFI_PCI_ADDRESS (0, 1, 0, 1), 1, &Value, EFI_UNSUPPORTED },
    { "no such width", EfiPciWidthMaximum, EFI_PCI_ADDRESS (0, 1, 0, 0), 1, &Value, EFI_INVALID_PARAMETER },
    { "no buffer", EfiPciWidthUint8, EFI_PCI_ADDRESS (0, 1, 0, 0), 1, nullptr, EFI_INVALID_PARAMETER },
    { "count 0", EfiPciWidthUint8, EFI_PCI_ADDRESS (0, 1, 0, 0), 0, &Value, EFI_SUCCESS },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Name);
    // Sixteen bytes are more than the largest accepted case moves, two dwords. In those cases the
    // write sends back what the read has just fetched.
    UINT64 Big[2] = {};
    VOID  *Buffer = C.Buffer == nullptr ? nullptr : (VOID *)Big;
    EXPECT_EQ (Rb->Pci.Read (Rb, (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH)C.Width, C.Address, C.Count, Buffer), C.Expected);
    EXPECT_EQ (Rb->Pci.Write (Rb, (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH)C.Width, C.Address, C.Count, Buffer), C.Expected);
  }
}

TEST_F (PciTest, ConfigurationWritesKeepReadOnlyRegisters)
{
  Boot ();
  // Each write goes to 01:00.0, the built-in endpoint, and must report success even where the
  // register ignores it.
  auto Write = [&] (UINT32 Register, UINT32 Width, UINT64 Value) {
    EXPECT_EQ (Rb->Pci.Write (Rb, (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH)Width, ConfigAddress (1, 0, 0, Register), 1,
                              &Value),
               EFI_SUCCESS);
  };
  UINT64 Ids = Config (1, 0, 0, 0, 2);
  Write (0, 2, 0x12345678);
  EXPECT_EQ (Config (1, 0, 0, 0, 2), Ids) << "identifiers are read-only";
  // 0x0407 sets the I/O, memory and bus master enables and the interrupt disable bit.
  Write (PciCommand, 1, 0x0407);
  EXPECT_EQ (Config (1, 0, 0, PciCommand, 1), 0x0407u);
  Write (PciInterruptLine, 0, 0x2A);
  EXPECT_EQ (Config (1, 0, 0, PciInterruptLine, 0), 0x2Au);
  // PCI Express: device control is writable, device capabilities and the header are not.
  UINT64 DeviceCap = Config (1, 0, 0, 0x44, 2);
  Write (0x44, 2, 0);
  EXPECT_EQ (Config (1, 0, 0, 0x44, 2), DeviceCap);
  Write (0x48, 1, 0x0000);
  EXPECT_EQ (Config (1, 0, 0, 0x48, 1), 0u);
  Write (0x40, 1, 0);
  EXPECT_EQ (Config (1, 0, 0, 0x40, 0), PciCapIdExpress);
  // Extended space: the chain's headers stay, the bodies take writes; a 64-bit access too.
  UINT64 Header = Config (1, 0, 0, 0x148, 2);
  // One 8-byte write spans a protected header at 0x148 and a writable dword at 0x14C. The low half
  // is dropped and the high half, 0x11223344, is kept, so protection works within an access.
  Write (0x148, 3, 0x1122334455667788ULL);
  EXPECT_EQ (Config (1, 0, 0, 0x148, 2), Header);
  EXPECT_EQ (Config (1, 0, 0, 0x14C, 2), 0x11223344u);
  // The fill form writes one value over a range; an absent function ignores writes.
  UINT32 Fill = 0xA5A5A5A5;
  // Four dwords from 0x200 end at 0x20F: the dword at 0x20C must have the value and the one at
  // 0x210 must not.
  ASSERT_EQ (Rb->Pci.Write (Rb, EfiPciWidthFillUint32, 0x200ULL << 32 | EFI_PCI_ADDRESS (1, 0, 0, 0), 4, &Fill),
             EFI_SUCCESS);
  EXPECT_EQ (Config (1, 0, 0, 0x20C, 2), 0xA5A5A5A5u);
  EXPECT_EQ (Config (1, 0, 0, 0x210, 2), 0u);
  Write (0x10, 2, 0);
  EXPECT_EQ (Config (0, 4, 0, 0, 2), 0xFFFFFFFFu);
}

TEST_F (PciTest, MemoryAndIoThroughTheBridge)
{
  Boot ();
  // The BAR is 64 bits wide: the low four bits of its first dword are flags, and the next dword
  // holds the upper half of the address.
  UINT64 Bar = (Config (1, 0, 0, PciBar0, 2) & ~0xFULL) | Config (1, 0, 0, PciBar0 + 4, 2) << 32;
  ASSERT_EQ (Bar, kPciMmioBase);
  for (UINT32 Width = EfiPciWidthUint8; Width <= EfiPciWidthUint64; Width++) {
    SCOPED_TRACE (Width);
    // The shift leaves as many bits as the access has: width 0 shifts by 56 and gives 0xF0, width
    // 1 by 48 and gives 0xF0E1, width 3 by 0.
    UINT64 Value = 0xF0E1D2C3B4A59687ULL >> (64 - (8 << Width)), Back = 0;
    // 0x3FF8 is aligned for every width, and the 8-byte access ends exactly at 0x4000, the first
    // offset that is refused below.
    ASSERT_EQ (Rb->Mem.Write (Rb, (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH)Width, Bar + 0x3FF8, 1, &Value), EFI_SUCCESS);
    ASSERT_EQ (Rb->Mem.Read (Rb, (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH)Width, Bar + 0x3FF8, 1, &Back), EFI_SUCCESS);
    EXPECT_EQ (Back, Value);
  }
  UINT32 Word = 0;
  // Outside the bridge's window, RAM included: refused; inside it but no BAR there: refused.
  EXPECT_EQ (Rb->Mem.Read (Rb, EfiPciWidthUint32, kArenaBase, 1, &Word), EFI_INVALID_PARAMETER);
  // One dword fits in the window's last four bytes; the second would run past it.
  EXPECT_EQ (Rb->Mem.Read (Rb, EfiPciWidthUint32, kPciMmioLimit - 3, 2, &Word), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Rb->Mem.Read (Rb, EfiPciWidthUint32, Bar + 0x4000, 1, &Word), EFI_UNSUPPORTED);
  // The first dword is inside the BAR and the second is not, so the whole access is refused.
  EXPECT_EQ (Rb->Mem.Read (Rb, EfiPciWidthUint32, Bar + 0x3FFC, 2, &Word), EFI_UNSUPPORTED);

  // The low two bits of an I/O BAR are flags, not address.
  UINT64 Ports = Config (0, 2, 0, PciBar0, 2) & ~0x3ULL;
  UINT8  Bytes[4] = { 1, 2, 3, 4 }, Back[4] = {};
  // Written as four bytes and read back as one dword, so the byte order between widths is checked
  // as well.
  ASSERT_EQ (Rb->Io.Write (Rb, EfiPciWidthUint8, Ports + 0x1C, 4, Bytes), EFI_SUCCESS);
  ASSERT_EQ (Rb->Io.Read (Rb, EfiPciWidthUint32, Ports + 0x1C, 1, Back), EFI_SUCCESS);
  EXPECT_EQ (memcmp (Bytes, Back, 4), 0);
  EXPECT_EQ (Rb->Io.Read (Rb, EfiPciWidthUint8, Ports + 0x20, 1, Back), EFI_UNSUPPORTED);
  // 0x10000 lies past the bridge's port window and gives the window's status, unlike the port
  // above that is in the window but has no BAR.
  EXPECT_EQ (Rb->Io.Read (Rb, EfiPciWidthUint8, 0x10000, 1, Back), EFI_INVALID_PARAMETER);

  // CopyMem over overlapping ranges copies as if through a buffer.
  UINT8 Pattern[8] = { 1, 2, 3, 4, 5, 6, 7, 8 }, Moved[8] = {};
  ASSERT_EQ (Rb->Mem.Write (Rb, EfiPciWidthUint8, Bar, 8, Pattern), EFI_SUCCESS);
  // Three 2-byte units move up by one unit. Copying from the low end would spread the first pair
  // and leave 1 2 1 2 1 2 1 2.
  ASSERT_EQ (Rb->CopyMem (Rb, EfiPciWidthUint16, Bar + 2, Bar, 3), EFI_SUCCESS);
  ASSERT_EQ (Rb->Mem.Read (Rb, EfiPciWidthUint8, Bar, 8, Moved), EFI_SUCCESS);
  EXPECT_EQ (std::vector<UINT8> (Moved, Moved + 8), (std::vector<UINT8> { 1, 2, 1, 2, 3, 4, 5, 6 }));
  // The source range is good, but the destination's second dword falls past the BAR.
  EXPECT_EQ (Rb->CopyMem (Rb, EfiPciWidthUint32, Bar + 0x3FFC, Bar, 2), EFI_UNSUPPORTED);

  // Polling: a match at once, and a time-out on the virtual clock.
  UINT64 Result = 0;
  // The copy left the byte at Bar as 1, so the first read already matches.
  EXPECT_EQ (Rb->PollMem (Rb, EfiPciWidthUint8, Bar, 0xFF, 1, 1000, &Result), EFI_SUCCESS);
  EXPECT_EQ (Result, 1u);
  // The byte stays 1 and never equals 9, so the poll lasts its full 1000 units of 100 ns.
  EXPECT_EQ (Rb->PollMem (Rb, EfiPciWidthUint8, Bar, 0xFF, 9, 1000, &Result), EFI_TIMEOUT);
  // The port holds 1, not 9; a Delay of 0 still succeeds after its single read.
  EXPECT_EQ (Rb->PollIo (Rb, EfiPciWidthUint8, Ports + 0x1C, 0xFF, 9, 0, &Result), EFI_SUCCESS);
  EXPECT_EQ (Rb->PollIo (Rb, EfiPciWidthFifoUint8, Ports, 0xFF, 9, 0, &Result), EFI_INVALID_PARAMETER);
}

// Text of a dump of every function, as lspci -xxxx writes one and as --pci reads it.
std::string
DumpText (const std::vector<std::pair<std::string, std::vector<UINT8>>> &Functions)
{
  std::string Text;
  char        Line[80];
  for (const auto &[Name, Bytes] : Functions) {
    Text += Name + " Device\n";
    for (UINT32 Row = 0; Row < kPciConfigSize; Row += 16) {
      // The offset has at least two digits and grows to three from 0x100 on, giving rows from 00:
      // to ff0:.
      snprintf (Line, sizeof (Line), "%02x:", Row);
      Text += Line;
      for (UINT32 Index = 0; Index < 16; Index++) {
        snprintf (Line, sizeof (Line), " %02x", Bytes[Row + Index]);
        Text += Line;
      }
      Text += "\n";
    }
    // A blank line ends each function's block.
    Text += "\n";
  }
  return Text;
}

TEST_F (PciTest, FixtureFilesGiveTheBus)
{
  // Besides plain rows, the text has a comment, short rows, a CR LF line end, an offset past 0xFF,
  // a segment prefix and a one-digit offset, which the loader must all accept.
  std::string Path = WriteFile ("pci-good.txt",
                                "# two functions\n"
                                "00:00.0 Host bridge\n"
                                "00: 34 12 78 56 00 00 10 00 00 00 00 06 00 00 00 00\n"
                                "30: 00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00\n"
                                "40: 10 00 42 00\r\n"
                                "100: 01 00 01 00\n"
                                "\n"
                                "0000:00:1f.7\n"
                                "0: ab cd\n");
  Boot (Path);
  EXPECT_EQ (Scan (), (std::vector<std::string> { "00:00.0" })) << "00:1f.7 without function 0 is not listed";
  // Rows list bytes in ascending order, so 34 12 78 56 reads back as the little-endian dword
  // 0x56781234.
  EXPECT_EQ (Config (0, 0, 0, 0, 2), 0x56781234u);
  EXPECT_EQ (Config (0, 0x1F, 7, 0, 1), 0xCDABu);
  EXPECT_EQ (Config (0, 0, 0, 0x100, 2), 0x00010001u);
  // Row 40 gives only four bytes, so the dword after them was never set.
  EXPECT_EQ (Config (0, 0, 0, 0x44, 2), 0u) << "bytes not given are 0";
  std::remove (Path.c_str ());
}

TEST_F (PciTest, BadFixturesAreRefusedWithTheirLine)
{
  // Message is only the start of the expected error, which may go on with further detail.
  struct Case {
    const char *Text;
    const char *Message;
  } const Cases[] = {
    { "00: 00\n", "line 1: a row of bytes before any function line" },
    { "00:01.0\n00: 0g\n", "line 2: '0g' is not a byte" },
    { "00:01.0\n00: 123\n", "line 2: '123' is not a byte" },
    { "00:01.0\nff0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n", "line 2: bytes past the 4 KiB" },
    { "00:01.0\n1000: 00\n", "line 2: neither a function line" },
    { "00:01.0\n# again\n00:01.0\n", "line 3: function 00:01.0 given twice" },
    { "00:20.0\n", "line 1: '00:20.0': device must be 00-1f" },
    { "00:01.8\n", "line 1: '00:01.8': device must be 00-1f and function 0-7" },
    { "0001:00:01.0\n", "line 1: '0001:00:01.0': only segment 0000" },
    { "100:01.0\n", "line 1: '100:01.0' is not a function address" },
    { "hello\n", "line 1: neither a function line" },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Text);
    PCI_TOPOLOGY Topology;
    std::string  Error;
    EXPECT_FALSE (PciTopologyParse (C.Text, &Topology, &Error));
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // Error begins with Message.
    EXPECT_EQ (Error.rfind (C.Message, 0), 0u) << Error;
  }
  std::string Many;
  // The inclusive bound makes one function too many. Index is split into bus and device, so 256
  // becomes 08:00.0; no address repeats, and the limit is the only reason to refuse.
  for (UINT32 Index = 0; Index <= kPciFunctionLimit; Index++) {
    char Line[16];
    snprintf (Line, sizeof (Line), "%02x:%02x.%x\n", Index >> 5, Index & 31, 0);
    Many += Line;
  }
  PCI_TOPOLOGY Topology;
  std::string  Error;
  EXPECT_FALSE (PciTopologyParse (Many, &Topology, &Error));
  EXPECT_NE (Error.find ("more than 256 functions"), std::string::npos) << Error;

  // The option itself: a directory, a missing file, one too large, one with NUL bytes.
  const DEVICE_OPTION *Option = FindDeviceOption ("--pci");
  ASSERT_NE (Option, nullptr);
  // A row of # would be a valid comment line, so only the size can cause the refusal.
  std::string Large = WriteFile ("pci-large.txt", std::string (kPciFileLimit + 1, '#'));
  // The explicit length of 10 keeps the NUL; without it the string would stop after the first
  // line.
  std::string Binary = WriteFile ("pci-binary.txt", std::string ("00:01.0\n\0\n", 10));
  struct FileCase {
    std::string Path;
    const char *Message;
  } const Files[] = {
    { ::testing::TempDir (), "a directory, not a regular file" },
    { TempPath ("pci-missing.txt"), "No such file" },
    { Large, "larger than the 1048576 bytes" },
    { Binary, "not a text file" },
  };
  for (const FileCase &F : Files) {
    Options     Opts;
    std::string Message;
    EXPECT_FALSE (Option->Apply (F.Path, Opts, Message));
    EXPECT_EQ (Message.rfind ("--pci " + F.Path + ": " + F.Message, 0), 0u) << Message;
    // A refused file must leave no value behind for a later installation to pick up.
    EXPECT_EQ (Opts.DeviceValues.count ("--pci"), 0u);
  }
  std::remove (Large.c_str ());
  std::remove (Binary.c_str ());
}

TEST_F (PciTest, LoopingAndStrayCapabilityListsEndTheirWalks)
{
  // A blank space is filled by hand with chains that the built-in topology does not have.
  std::array<UINT8, kPciConfigSize> Config {};
  Config[PciStatus]        = PciStatusCapabilities;
  Config[PciCapabilityPtr] = 0x40;
  // A capability is an ID byte followed by the offset of the next one: ID 1 at 0x40 points to
  // 0x50, where ID 0x10, PCI Express, points back.
  Config[0x40]             = 0x01;
  Config[0x41]             = 0x50;
  Config[0x50]             = 0x10;
  Config[0x51]             = 0x40;   // back to the first
  EXPECT_EQ (PciCapabilityOffsets (Config), (std::vector<UINT32> { 0x40, 0x50 }));
  EXPECT_EQ (PciExpressCapability (Config), 0x50u);
  // Offset 0x20 lies within the 64-byte standard header, so the walk must stop instead of reading
  // a BAR as a capability.
  Config[0x51] = 0x20;               // into the header
  EXPECT_EQ (PciCapabilityOffsets (Config), (std::vector<UINT32> { 0x40, 0x50 }));

  auto Put = [&] (UINT32 Offset, UINT32 Value) { memcpy (&Config[Offset], &Value, 4); };
  // An extended header has its ID in bits 0-15, the version in 16-19 and the next offset in 20-31.
  // The constant also sets bit 20, so the stored offset is 0x201 and the walk must drop the low
  // two bits to reach 0x200.
  Put (0x100, 0x00110001 | 0x200 << 20);
  Put (0x200, 0x00110002 | 0x100 << 20);   // loops
  EXPECT_EQ (PciExtendedCapabilityOffsets (Config), (std::vector<UINT32> { 0x100, 0x200 }));
  Put (0x200, 0x00110002 | 0x040 << 20);   // below the extended space
  EXPECT_EQ (PciExtendedCapabilityOffsets (Config), (std::vector<UINT32> { 0x100, 0x200 }));
  Put (0x200, 0x00110002 | 0xFFE << 20);   // the last dword, then past the space
  // The entry at 0xFFC has room for its header only, and its next offset of 0xFFF rounds down to
  // 0xFFC itself; it must be listed once.
  Put (0xFFC, 0x00110003 | 0xFFF << 20);
  EXPECT_EQ (PciExtendedCapabilityOffsets (Config), (std::vector<UINT32> { 0x100, 0x200, 0xFFC }));
  PCI_FUNCTION Function;
  Function.Config = Config;
  PciWriteMaskSet (Function);
  // A chain header stays read-only even when it is the last dword of the space and no body follows
  // it.
  EXPECT_EQ (Function.WriteMask[0xFFC], 0);
}

std::string
CommandOutput (const std::string &Command)
{
  std::string Output;
  FILE       *Pipe = popen (Command.c_str (), "r");
  if (Pipe == nullptr) {
    // A pipe that cannot be opened gives an empty string, as a command without output does.
    return Output;
  }
  char Chunk[4096];
  size_t Got;
  // A short read is appended as it is; only a read of zero bytes, at the end or on an error, stops
  // the loop.
  while ((Got = fread (Chunk, 1, sizeof (Chunk), Pipe)) > 0) {
    Output.append (Chunk, Got);
  }
  pclose (Pipe);
  return Output;
}

// What lspci says of one function, taken from its -vvv text; -1 where it says nothing.
struct LSPCI_VIEW {
  std::string                      Type;
  // The -1 defaults matter to the comparison: a field that lspci leaves out must also be left
  // alone by ModelView.
  int                              Port = -1, CapWidth = -1, StaWidth = -1, CapPayload = -1, Payload = -1;
  int                              ReadRequest = -1, Slot = -1, PowerLimit = -1;
  std::string                      CapSpeed, StaSpeed;
  std::vector<std::pair<int, int>> Extended;   // offset, version
};

std::map<std::string, LSPCI_VIEW>
LspciViews (const std::string &Output)
{
  std::map<std::string, LSPCI_VIEW> Views;
  std::istringstream Lines (Output);
  std::string        Line;
  LSPCI_VIEW        *View = nullptr;
  std::smatch        M;
  while (std::getline (Lines, Line)) {
    if (std::regex_search (Line, M, std::regex ("^([0-9a-f]{2}:[0-9a-f]{2}\\.[0-7]) "))) {
      // Later lines fill the entry selected here. Map nodes do not move on insertion, so the
      // pointer stays valid as functions are added.
      View = &Views[M[1]];
    } else if (View == nullptr) {
      // Text before the first function line, such as a warning on the merged error stream, belongs
      // to no function.
      continue;
    } else if (std::regex_search (Line, M, std::regex ("Express \\(v2\\) (.*), MSI"))) {
      View->Type = M[1];
    } else if (std::regex_search (Line, M, std::regex ("LnkCap:\tPort #(\\d+), Speed ([0-9.]+)GT/s, Width x(\\d+)"))) {
      // Speeds are kept as text, so 2.5 needs no floating-point comparison.
      View->Port = std::stoi (M[1]), View->CapSpeed = M[2], View->CapWidth = std::stoi (M[3]);
    } else if (std::regex_search (Line, M, std::regex ("LnkSta:\tSpeed ([0-9.]+)GT/s.*, Width x(\\d+)"))) {
      View->StaSpeed = M[1], View->StaWidth = std::stoi (M[2]);
    } else if (std::regex_search (Line, M, std::regex ("DevCap:\tMaxPayload (\\d+) bytes"))) {
      View->CapPayload = std::stoi (M[1]);
    } else if (std::regex_search (Line, M, std::regex ("^\t\t\tMaxPayload (\\d+) bytes, MaxReadReq (\\d+) bytes"))) {
      // The three leading tabs single out the continuation line with the current settings; the
      // DevCap line also contains a MaxPayload.
      View->Payload = std::stoi (M[1]), View->ReadRequest = std::stoi (M[2]);
    } else if (std::regex_search (Line, M, std::regex ("Slot #(\\d+), PowerLimit ([0-9.]+)W"))) {
      // stoi stops at the decimal point, so a limit such as 25.000 is kept as 25.
      View->Slot = std::stoi (M[1]), View->PowerLimit = std::stoi (M[2]);
    } else if (std::regex_search (Line, M, std::regex ("Capabilities: \\[([0-9a-f]{3}) v(\\d+)\\]"))) {
      // Three hexadecimal digits and a version mark an extended capability; ordinary ones are
      // printed with two digits. [148 v1] gives the pair 0x148 and 1.
      View->Extended.push_back ({ std::stoi (M[1], nullptr, 16), std::stoi (M[2]) });
    }
  }
  return Views;
}

// The same view, computed from the configuration space as the model holds it.
LSPCI_VIEW
ModelView (const std::vector<UINT8> &Bytes)
{
  std::array<UINT8, kPciConfigSize> Config;
  std::copy (Bytes.begin (), Bytes.end (), Config.begin ());
  // Configuration space is little-endian: a word is put together from its low byte first, and a
  // dword from its low word first.
  auto Word  = [&] (UINT32 Offset) { return (UINT32)(Config[Offset] | Config[Offset + 1] << 8); };
  auto Dword = [&] (UINT32 Offset) { return Word (Offset) | Word (Offset + 2) << 16; };
  // Indexed by the link speed code, so code 1 is 2.5 GT/s and code 3 is 8 GT/s.
  const char *Speeds[] = { "", "2.5", "5", "8", "16", "32" };
  // Indexed by the port type from bits 4-7 of the capabilities register and spelled as lspci
  // prints it; the empty entries are types without a text here.
  const char *Types[]  = { "Endpoint", "Legacy Endpoint", "", "", "Root Port (Slot+)", "Upstream Port",
                           "Downstream Port (Slot+)", "", "", "Root Complex Integrated Endpoint" };
  LSPCI_VIEW View;
  UINT32     E    = PciExpressCapability (Config);
  UINT32     Type = (Word (E + 2) >> 4) & 0xF;
  View.Type       = Types[Type];
  // Sizes are coded as powers of two from 128 bytes: code 0 is 128, 1 is 256 and 2 is 512.
  View.CapPayload  = 128 << (Dword (E + 4) & 7);
  View.Payload     = 128 << ((Word (E + 8) >> 5) & 7);
  View.ReadRequest = 128 << ((Word (E + 8) >> 12) & 7);
  // Type 9, an endpoint integrated in the root complex, has no link registers to decode, so these
  // fields keep their defaults.
  if (Type != 9) {
    View.Port     = (int)(Dword (E + 0xC) >> 24);
    View.CapSpeed = Speeds[Dword (E + 0xC) & 0xF];
    View.CapWidth = (int)((Dword (E + 0xC) >> 4) & 0x3F);
    View.StaSpeed = Speeds[Word (E + 0x12) & 0xF];
    View.StaWidth = (int)((Word (E + 0x12) >> 4) & 0x3F);
  }
  // Only root and downstream ports can have a slot, and the slot register means something only
  // when the slot bit is set.
  if ((Type == 4 || Type == 6) && (Word (E + 2) & 0x100) != 0) {
    UINT32 Slot     = Dword (E + 0x14);
    // The slot number takes bits 19-31, above the power limit in bits 7-14.
    View.Slot       = (int)(Slot >> 19);
    View.PowerLimit = (int)((Slot >> 7) & 0xFF);   // scale 0: whole watts
  }
  for (UINT32 Offset : PciExtendedCapabilityOffsets (Config)) {
    View.Extended.push_back ({ (int)Offset, (int)(Config[Offset + 2] & 0xF) });
  }
  return View;
}

TEST_F (PciTest, LspciDecodesTheSameSpaces)
{
  Boot ();
  std::vector<std::pair<std::string, std::vector<UINT8>>> Functions;
  for (const std::string &Name : Scan ()) {
    unsigned Bus, Device, Function;
    ASSERT_EQ (sscanf (Name.c_str (), "%x:%x.%x", &Bus, &Device, &Function), 3);
    Functions.push_back ({ Name, Space (Bus, Device, Function) });
  }
  std::string Path   = WriteFile ("pci-lspci.txt", DumpText (Functions));
  // The -F option makes lspci decode the dump instead of the host's own devices. Joining the error
  // stream puts its complaints into the assertion message below.
  std::string Output = CommandOutput ("lspci -F " + Path + " -vvv 2>&1");
  std::map<std::string, LSPCI_VIEW> Views = LspciViews (Output);
  // Stops the test here when lspci is missing or rejects the dump, since the comparisons would
  // otherwise run against empty views.
  ASSERT_EQ (Views.size (), Functions.size ()) << "is pciutils installed?\n" << Output;
  for (const auto &[Name, Bytes] : Functions) {
    SCOPED_TRACE (Name);
    const LSPCI_VIEW &Seen = Views[Name];
    LSPCI_VIEW        Want = ModelView (Bytes);
    EXPECT_EQ (Seen.Type, Want.Type);
    EXPECT_EQ (Seen.Port, Want.Port);
    EXPECT_EQ (Seen.CapSpeed, Want.CapSpeed);
    EXPECT_EQ (Seen.CapWidth, Want.CapWidth);
    EXPECT_EQ (Seen.StaSpeed, Want.StaSpeed);
    EXPECT_EQ (Seen.StaWidth, Want.StaWidth);
    EXPECT_EQ (Seen.CapPayload, Want.CapPayload);
    EXPECT_EQ (Seen.Payload, Want.Payload);
    EXPECT_EQ (Seen.ReadRequest, Want.ReadRequest);
    EXPECT_EQ (Seen.Slot, Want.Slot);
    EXPECT_EQ (Seen.PowerLimit, Want.PowerLimit);
    EXPECT_EQ (Seen.Extended, Want.Extended);
  }
  // The topology covers what the views compare: a slot, links, and extended chains.
  EXPECT_EQ (Views["00:01.0"].Slot, 3);
  EXPECT_EQ (Views["01:00.0"].Extended.size (), 3u);

  // The same text is a --pci fixture that gives back every byte.
  PciDefaultRegistersRemove ();
  // The same steps as TearDown, done by hand because Boot is about to start a second machine;
  // TearDown then takes care of that one.
  CoreTeardown ();
  Boot (Path);
  for (const auto &[Name, Bytes] : Functions) {
    unsigned Bus, Device, Function;
    sscanf (Name.c_str (), "%x:%x.%x", &Bus, &Device, &Function);
    // All 4096 bytes are compared, which checks the dump text, the loader and both read forms
    // together.
    EXPECT_EQ (Space (Bus, Device, Function), Bytes) << Name;
  }
  std::remove (Path.c_str ());
}

}  // namespace
}  // namespace hostfw
