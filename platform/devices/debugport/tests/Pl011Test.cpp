// The PL011 model of the debug port, driven as the firmware's port set-up and writer drive it.
#include <unistd.h>
#include "devices/debugport/Pl011.h"

#include "devices/Devices.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace hostfw;

class Pl011Test : public ::testing::Test {
protected:
  void SetUp () override
  {
    DebugPortReset ();
    Device = DebugPortDevice ();
  }
  UINT32 Read32 (UINT32 Offset) { return (UINT32)Device.Read (Offset, 4); }
  void   Write32 (UINT32 Offset, UINT32 Value) { Device.Write (Offset, 4, Value); }

  MmioDevice Device;
};

TEST_F (Pl011Test, ResetValuesOfAFreshPort)
{
  EXPECT_EQ (Read32 (Pl011Cr), 0x300u);   // transmit and receive enabled, UART disabled
  EXPECT_EQ (Read32 (Pl011LcrH), 0u);
  EXPECT_EQ (Read32 (Pl011Ibrd), 0u);
  EXPECT_EQ (Read32 (Pl011Fbrd), 0u);
  EXPECT_EQ (Read32 (Pl011Ecr), 0u);
  EXPECT_EQ (Read32 (Pl011Fr), kPl011FrTxfe | kPl011FrRxfe);
  EXPECT_EQ (Read32 (0xFE0), 0x11u);   // peripheral id: a PL011
  EXPECT_EQ (Read32 (0xFE4), 0x10u);
  EXPECT_EQ (Read32 (0xFFC), 0xB1u);
}

// The set-up of the debug log: check, wait for an empty FIFO, then program in order.
TEST_F (Pl011Test, SetUpSequenceReadsBackAndIsLogged)
{
  bool AlreadySetUp = (Read32 (Pl011Cr) & 1) != 0 && Read32 (Pl011LcrH) == 0x70 && Read32 (Pl011Ibrd) == 13 &&
                      Read32 (Pl011Fbrd) == 1;
  ASSERT_FALSE (AlreadySetUp);
  while ((Read32 (Pl011Fr) & kPl011FrTxfe) == 0) {
  }
  Write32 (Pl011Cr, 0);
  Write32 (Pl011Ibrd, 13);
  Write32 (Pl011Fbrd, 1);
  Write32 (Pl011LcrH, 0x70);
  Write32 (Pl011Ecr, 0);
  Write32 (Pl011Cr, 0x301);

  const PL011_REGISTERS &R = DebugPortRegisters ();
  EXPECT_EQ (R.Cr, 0x301u);
  EXPECT_EQ (R.Ibrd, 13u);
  EXPECT_EQ (R.Fbrd, 1u);
  EXPECT_EQ (R.LcrH, 0x70u);
  EXPECT_EQ (R.Ecr, 0u);
  EXPECT_EQ (Read32 (Pl011Cr), 0x301u);
  EXPECT_EQ (Read32 (Pl011LcrH), 0x70u);

  std::vector<PL011_ACCESS> Writes;
  for (const PL011_ACCESS &Access : DebugPortAccesses ()) {
    if (Access.Write) {
      Writes.push_back (Access);
    }
  }
  const UINT32 Order[][2] = { { Pl011Cr, 0 },      { Pl011Ibrd, 13 }, { Pl011Fbrd, 1 },
                              { Pl011LcrH, 0x70 }, { Pl011Ecr, 0 },   { Pl011Cr, 0x301 } };
  ASSERT_EQ (Writes.size (), std::size (Order));
  for (size_t Index = 0; Index < Writes.size (); Index++) {
    EXPECT_EQ (Writes[Index].Offset, Order[Index][0]) << "write " << Index;
    EXPECT_EQ (Writes[Index].Value, Order[Index][1]) << "write " << Index;
    EXPECT_EQ (Writes[Index].Width, 4u);
  }
  // The FIFO wait came before the first write.
  std::vector<PL011_ACCESS> All = DebugPortAccesses ();
  size_t FlagRead = 0, FirstWrite = 0;
  for (size_t Index = 0; Index < All.size (); Index++) {
    if (!All[Index].Write && All[Index].Offset == Pl011Fr && FlagRead == 0) {
      FlagRead = Index + 1;
    }
    if (All[Index].Write && FirstWrite == 0) {
      FirstWrite = Index + 1;
    }
  }
  EXPECT_GT (FlagRead, 0u);
  EXPECT_LT (FlagRead, FirstWrite);
}

TEST_F (Pl011Test, DataBytesAreTransmittedNotLogged)
{
  for (char Byte : std::string ("ok\r\n")) {
    ASSERT_EQ (Read32 (Pl011Fr) & kPl011FrTxff, 0u);   // never full
    Device.Write (Pl011Dr, 1, (UINT8)Byte);
  }
  Device.Write (Pl011Dr, 4, 0x1234);   // a wide store sends its low byte
  EXPECT_EQ (DebugPortTransmitted (), std::string ("ok\r\n\x34"));
  EXPECT_TRUE (DebugPortAccesses ().size () == 4u);   // only the flag reads
  EXPECT_EQ (Read32 (Pl011Dr), 0u);                   // nothing received
}

TEST_F (Pl011Test, RegisterWidthsAndReadOnlyFlags)
{
  Write32 (Pl011Fbrd, 0xFF);          // six bits
  Write32 (Pl011Ibrd, 0x12345);       // sixteen bits
  Device.Write (Pl011LcrH, 1, 0x60);  // byte store
  Write32 (Pl011Fr, 0);               // read only
  EXPECT_EQ (Read32 (Pl011Fbrd), 0x3Fu);
  EXPECT_EQ (Read32 (Pl011Ibrd), 0x2345u);
  EXPECT_EQ (Read32 (Pl011LcrH), 0x60u);
  EXPECT_EQ (Read32 (Pl011Fr), kPl011FrTxfe | kPl011FrRxfe);
  EXPECT_EQ (Device.Read (Pl011Ibrd + 1, 1), 0x23u);   // byte read of the upper half
}

TEST_F (Pl011Test, HeldTransmitterReportsFullThenEmpties)
{
  DebugPortHoldTransmitter (2);
  EXPECT_NE (Read32 (Pl011Fr) & kPl011FrTxff, 0u);
  EXPECT_EQ (Read32 (Pl011Fr) & kPl011FrTxfe, 0u);
  EXPECT_EQ (Read32 (Pl011Fr), kPl011FrTxfe | kPl011FrRxfe);
}

TEST_F (Pl011Test, AccessLogKeepsTheMostRecent)
{
  for (size_t Index = 0; Index < kDebugPortAccessLimit + 10; Index++) {
    Write32 (Pl011Imsc, (UINT32)Index & 0x7FF);
  }
  std::vector<PL011_ACCESS> All = DebugPortAccesses ();
  ASSERT_EQ (All.size (), kDebugPortAccessLimit);
  EXPECT_EQ (All.back ().Value, (kDebugPortAccessLimit + 9) & 0x7FF);
}

// Installed on a machine: the firmware's accesses at the port's base reach the model, and its
// bytes reach the debug log file.
TEST (Pl011Machine, RegisteredAtTheBaseAndWritesTheLog)
{
  std::string Path = ::testing::TempDir () + "/pl011-debug-log-" + std::to_string (getpid ()) + ".txt";
  Options     Opts;
  Opts.Strict       = true;
  Opts.DebugLogFile = Path;
  CoreInitialize (Opts);
  DebugPortInstall ();
  EXPECT_EQ (kDebugPortBase, 0x1C0A0000ULL);
  EXPECT_EQ (MmioRead (kDebugPortBase + Pl011Fr, 4), kPl011FrTxfe | kPl011FrRxfe);
  MmioWrite (kDebugPortBase + Pl011Ibrd, 4, 13);
  EXPECT_EQ (DebugPortRegisters ().Ibrd, 13u);
  for (char Byte : std::string ("ASSERT\r\n")) {
    MmioWrite (kDebugPortBase + Pl011Dr, 1, (UINT8)Byte);
  }
  CoreTeardown ();
  std::ifstream     File (Path, std::ios::binary);
  std::stringstream Text;
  Text << File.rdbuf ();
  EXPECT_EQ (Text.str (), "ASSERT\r\n");
  std::remove (Path.c_str ());
}

}  // namespace
