// CPU I/O 2 over the checked address space: every width and stepping in RAM, an MMIO window and
// I/O ports; addresses nothing covers are refused before anything moves.
#include "devices/cpuio/CpuIo.h"

#include <Host/HostAbi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace hostfw {
namespace {

// Drives the CPU I/O 2 protocol on a freshly initialised core, with byte vectors behind an MMIO
// window and a port model, and a pool block as RAM. The tests can look at those bytes directly, so
// they compare what landed in the backing store as well as what reads back. Later tests probe the
// edges of what counts as RAM and reach the same checks through the host services table.
constexpr UINT64 kWindow = 0x30000000;   // a test MMIO window outside the arena
constexpr UINT64 kPorts  = 0x200;

class CpuIoTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    Options Opts;
    Opts.Strict = true;
    Opts.Clock  = ClockMode::Virtual;
    CoreInitialize (Opts);
    // Has to come before the lookup below, which finds the protocol this call installs.
    CpuIoInstall ();
    ASSERT_EQ (BootServices ()->LocateProtocol (&gEfiCpuIo2ProtocolGuid, nullptr, (VOID **)&Io), EFI_SUCCESS);
    MmioRegister (kWindow, 0x100, Registers (Window));
    IoPortRegister (kPorts, 0x10, Registers (Ports));
    ASSERT_EQ (BootServices ()->AllocatePool (EfiBootServicesData, 64, (VOID **)&Ram), EFI_SUCCESS);
  }
  void TearDown () override
  {
    // The devices and the pool block go before CoreTeardown, since FreePool still needs the
    // running boot services.
    MmioUnregister (kWindow);
    IoPortUnregister (kPorts);
    BootServices ()->FreePool (Ram);
    CoreTeardown ();
  }
  // Builds a device whose registers are the bytes of a vector. The callbacks hold a reference, so
  // the vector must outlive the registration, and they index it without a bounds check: its length
  // must equal the registered size, 0x100 for the window and 0x10 for the ports.
  static MmioDevice Registers (std::vector<UINT8> &Bytes)
  {
    return MmioDevice {
      [&Bytes] (UINT64 Offset, UINT32 Width) {
        UINT64 Value = 0;
        memcpy (&Value, &Bytes[Offset], Width);
        return Value;
      },
      [&Bytes] (UINT64 Offset, UINT32 Width, UINT64 Value) { memcpy (&Bytes[Offset], &Value, Width); },
    };
  }

  EFI_CPU_IO2_PROTOCOL *Io  = nullptr;
  UINT8                *Ram = nullptr;
  std::vector<UINT8>    Window = std::vector<UINT8> (0x100, 0);
  std::vector<UINT8>    Ports  = std::vector<UINT8> (0x10, 0);
};

TEST_F (CpuIoTest, EveryWidthRoundTripsInRamWindowAndPorts)
{
  // Address is what the protocol is given and Backing the host's own pointer to the same bytes.
  // Starting at offset 8 shows that a model receives offsets from its base, and an 8-byte unit
  // there ends exactly at the last of the 0x10 ports.
  struct Space {
    const char                 *Name;
    EFI_CPU_IO_PROTOCOL_ACCESS  Access;
    UINT64                      Address;
    std::function<UINT8 *()>    Backing;
  } const Spaces[] = {
    { "ram", Io->Mem, (UINT64)(uintptr_t)Ram, [this] { return Ram; } },
    { "mmio", Io->Mem, kWindow + 8, [this] { return Window.data () + 8; } },
    { "io", Io->Io, kPorts + 8, [this] { return Ports.data () + 8; } },
  };
  for (const Space &S : Spaces) {
    for (UINT32 Width = EfiCpuIoWidthUint8; Width <= EfiCpuIoWidthUint64; Width++) {
      SCOPED_TRACE (std::string (S.Name) + " width " + std::to_string (Width));
      // All eight bytes differ, so a wrong size or a misplaced byte shows up.
      UINT64 Value = 0x8877665544332211ULL, Back = 0;
      UINT32 Size  = 1U << Width;
      // Clears what the previous width wrote, so that a nonzero byte after the unit can only come
      // from this write.
      memset (S.Backing (), 0, 8);
      ASSERT_EQ (S.Access.Write (Io, (EFI_CPU_IO_PROTOCOL_WIDTH)Width, S.Address, 1, &Value), EFI_SUCCESS);
      ASSERT_EQ (S.Access.Read (Io, (EFI_CPU_IO_PROTOCOL_WIDTH)Width, S.Address, 1, &Back), EFI_SUCCESS);
      UINT64 Mask = Size == 8 ? MAX_UINT64 : (1ULL << (Size * 8)) - 1;
      EXPECT_EQ (Back, Value & Mask);
      // The unit's highest byte lies last: for width code 2 the size is 4, and byte 3 must be
      // 0x44.
      EXPECT_EQ (S.Backing ()[Size - 1], (UINT8)(Value >> (8 * (Size - 1))));
      if (Size < 8) {
        EXPECT_EQ (S.Backing ()[Size], 0) << "wrote past the unit";
      }
    }
  }
}

TEST_F (CpuIoTest, FifoKeepsTheAddressAndFillKeepsTheBuffer)
{
  UINT16 Source[4] = { 0x1111, 0x2222, 0x3333, 0x4444 };
  ASSERT_EQ (Io->Mem.Write (Io, EfiCpuIoWidthFifoUint16, kWindow, 4, Source), EFI_SUCCESS);
  // All four units went to the same two bytes, so the last value is the one left.
  EXPECT_EQ (Window[0] | Window[1] << 8, 0x4444);
  EXPECT_EQ (Window[2], 0) << "a FIFO write moved on";

  UINT16 Fill = 0xABCD;
  // One 2-byte buffer unit feeds four port units, filling ports 0x200 to 0x207.
  ASSERT_EQ (Io->Io.Write (Io, EfiCpuIoWidthFillUint16, kPorts, 4, &Fill), EFI_SUCCESS);
  for (int Index = 0; Index < 8; Index += 2) {
    EXPECT_EQ (Ports[Index] | Ports[Index + 1] << 8, 0xABCD);
  }
  UINT16 Read[4] = {};
  // The port address stays put while the buffer advances: the array starts as zeros, so every
  // element has to be written to pass.
  ASSERT_EQ (Io->Io.Read (Io, EfiCpuIoWidthFifoUint16, kPorts + 2, 4, Read), EFI_SUCCESS);
  for (UINT16 Value : Read) {
    EXPECT_EQ (Value, 0xABCD);
  }
}

TEST_F (CpuIoTest, UncoveredAddressesAreErrorsAndNothingMoves)
{
  UINT64 Arena    = (UINT64)(uintptr_t)Ram;
  UINT64 Sentinel = 0x5A5A5A5A5A5A5A5AULL;
  // In the straddling cases the first unit is covered and the second is not: 0x300000F8 lies in
  // the window, 0x30000100 is past it. They show that the whole request is checked before the
  // first unit moves.
  struct Case {
    const char *Name;
    bool        Ports;
    UINT32      Width;
    UINT64      Address;
    UINTN       Count;
    EFI_STATUS  Expected;
  } const Cases[] = {
    { "page zero", false, EfiCpuIoWidthUint32, 0x1000, 1, EFI_UNSUPPORTED },
    { "past the window", false, EfiCpuIoWidthUint8, kWindow + 0x100, 1, EFI_UNSUPPORTED },
    { "straddling the window's end", false, EfiCpuIoWidthUint64, kWindow + 0xF8, 2, EFI_UNSUPPORTED },
    { "top of the address space", false, EfiCpuIoWidthUint64, 0xFFFFFFFFFFFFFFF8ULL, 2, EFI_UNSUPPORTED },
    { "misaligned", false, EfiCpuIoWidthUint32, kWindow + 2, 1, EFI_UNSUPPORTED },
    { "no such width", false, EfiCpuIoWidthMaximum, Arena, 1, EFI_INVALID_PARAMETER },
    { "no port model", true, EfiCpuIoWidthUint8, 0x80, 1, EFI_UNSUPPORTED },
    { "past the last port", true, EfiCpuIoWidthUint32, 0xFFFE, 1, EFI_UNSUPPORTED },
    { "ports beyond 0xFFFF", true, EfiCpuIoWidthUint8, 0x10200, 1, EFI_UNSUPPORTED },
    { "straddling the port model", true, EfiCpuIoWidthUint32, kPorts + 0xC, 2, EFI_UNSUPPORTED },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Name);
    EFI_CPU_IO_PROTOCOL_ACCESS Access = C.Ports ? Io->Io : Io->Mem;
    // Two 8-byte units hold the largest request in the table, so a read that wrongly went through
    // would overwrite the sentinel.
    UINT64 Buffer[2] = { Sentinel, Sentinel };
    EXPECT_EQ (Access.Read (Io, (EFI_CPU_IO_PROTOCOL_WIDTH)C.Width, C.Address, C.Count, Buffer), C.Expected);
    EXPECT_EQ (Buffer[0], Sentinel);
    EXPECT_EQ (Access.Write (Io, (EFI_CPU_IO_PROTOCOL_WIDTH)C.Width, C.Address, C.Count, Buffer), C.Expected);
  }
  // The straddling writes carried 0x5A bytes, so a zero here proves that even their covered first
  // unit stayed untouched.
  EXPECT_EQ (Window[0xF8], 0) << "a refused write moved its first unit";
  EXPECT_EQ (Ports[0xC], 0);
  // Width and address are valid here, which leaves the null buffer as the sole reason to refuse.
  EXPECT_EQ (Io->Mem.Read (Io, EfiCpuIoWidthUint8, Arena, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Io->Mem.Read (Io, EfiCpuIoWidthUint8, Arena, 0, &Sentinel), EFI_SUCCESS);
}

TEST_F (CpuIoTest, RamIsTheArenaAndTheRangesTheMapLists)
{
  // Pages stay RAM after they are freed: the map lists them as available memory.
  EFI_PHYSICAL_ADDRESS Pages = 0;
  ASSERT_EQ (BootServices ()->AllocatePages (AllocateAnyPages, EfiBootServicesData, 2, &Pages), EFI_SUCCESS);
  UINT32 Word = 0x12345678;
  // 0x1FFC is the last aligned word of the two 4 KiB pages, 0x2000 - 4.
  ASSERT_EQ (Io->Mem.Write (Io, EfiCpuIoWidthUint32, Pages + 0x1FFC, 1, &Word), EFI_SUCCESS);
  EXPECT_EQ (*(UINT32 *)(uintptr_t)(Pages + 0x1FFC), 0x12345678u);
  ASSERT_EQ (BootServices ()->FreePages (Pages, 2), EFI_SUCCESS);
  EXPECT_EQ (Io->Mem.Read (Io, EfiCpuIoWidthUint32, Pages + 0x1FFC, 1, &Word), EFI_SUCCESS);
  // A pool block's header is RAM too, even where the sanitizer keeps it poisoned.
  UINT64 Header = 0;
  // Going back by 32, a multiple of 8, keeps the address aligned for the 8-byte unit.
  EXPECT_EQ (Io->Mem.Read (Io, EfiCpuIoWidthUint64, (UINT64)(uintptr_t)Ram - 32, 1, &Header), EFI_SUCCESS);
  // The arena's last bytes, and past them.
  UINT64 End = kArenaBase + kArenaSize;
  EXPECT_EQ (Io->Mem.Read (Io, EfiCpuIoWidthUint32, End - 4, 1, &Word), EFI_SUCCESS);
  // The second unit would start exactly at End. Header serves as the buffer because it has room
  // for both words.
  EXPECT_EQ (Io->Mem.Read (Io, EfiCpuIoWidthUint32, End - 4, 2, &Header), EFI_UNSUPPORTED);
  // Just below the base the offset into the arena wraps to a huge value, so this exercises the
  // lower bound.
  EXPECT_EQ (Io->Mem.Read (Io, EfiCpuIoWidthUint32, kArenaBase - 4, 1, &Word), EFI_UNSUPPORTED);
  // The system table lies outside the arena, in a range the map lists.
  EFI_TABLE_HEADER Table;
  // Byte units need no alignment and let the count be the structure's size.
  ASSERT_EQ (Io->Mem.Read (Io, EfiCpuIoWidthUint8, (UINT64)(uintptr_t)SystemTable (), sizeof (Table), &Table),
             EFI_SUCCESS);
  EXPECT_EQ (Table.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
}

// Images reach the same checks through the host services table (their memory copies on the host).
TEST_F (CpuIoTest, HostServicesCheckTheSameAddresses)
{
  const HOST_SERVICES_TABLE *Host = nullptr;
  for (UINTN Index = 0; Index < SystemTable ()->NumberOfTableEntries; Index++) {
    const EFI_CONFIGURATION_TABLE &Entry = SystemTable ()->ConfigurationTable[Index];
    if (memcmp (&Entry.VendorGuid, &gHostServicesTableGuid, sizeof (EFI_GUID)) == 0) {
      Host = (const HOST_SERVICES_TABLE *)Entry.VendorTable;
    }
  }
  ASSERT_NE (Host, nullptr);
  // Stops the test before MemoryAccess is called on a table of a lower revision.
  ASSERT_GE (Host->Revision, 2u);
  UINT32 Value = 0xCAFEF00D, Back = 0;
  EXPECT_EQ (Host->MemoryAccess (TRUE, EfiCpuIoWidthUint32, kWindow + 4, 1, &Value), EFI_SUCCESS);
  EXPECT_EQ (Host->MemoryAccess (FALSE, EfiCpuIoWidthUint32, kWindow + 4, 1, &Back), EFI_SUCCESS);
  EXPECT_EQ (Back, Value);
  // Four byte units fill the four bytes of Back exactly.
  EXPECT_EQ (Host->MemoryAccess (FALSE, EfiCpuIoWidthUint8, (UINT64)(uintptr_t)Ram, 4, &Back), EFI_SUCCESS);
  EXPECT_EQ (Host->MemoryAccess (FALSE, EfiCpuIoWidthUint32, 0x1000, 1, &Back), EFI_UNSUPPORTED);
  EXPECT_EQ (Host->MemoryAccess (TRUE, EfiCpuIoWidthUint32, kWindow + 0x100, 1, &Value), EFI_UNSUPPORTED);
}

}  // namespace
}  // namespace hostfw
