// The debug log against hostfw's PL011 register model: the set-up and the log read back from it.
#include <support/DebugLib.h>
#include <Host/HostAbi.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "devices/debugport/Pl011.h"

#include <gtest/gtest.h>

#include <cstring>

const CHAR8 *const gEfiCallerBaseName = "DebugPortModelTest";

namespace {

using namespace hostfw;

// The image's MMIO path (IoLib -> host services) ends at the model's register interface.
MmioDevice mDevice;

UINT64 EFIAPI
ModelRead (UINT64 Address, UINT32 Width)
{
  EXPECT_GE (Address, kDebugPortBase);
  EXPECT_LT (Address, kDebugPortBase + kDebugPortSize);
  return mDevice.Read (Address - kDebugPortBase, Width);
}

VOID EFIAPI
ModelWrite (UINT64 Address, UINT32 Width, UINT64 Value)
{
  EXPECT_GE (Address, kDebugPortBase);
  EXPECT_LT (Address, kDebugPortBase + kDebugPortSize);
  mDevice.Write (Address - kDebugPortBase, Width, Value);
}

VOID EFIAPI
NoDeadLoop (EFI_HANDLE)
{
  FAIL () << "dead loop";
}

class DebugPortModelTest : public ::testing::Test {
protected:
  void
  SetUp () override
  {
    mDevice  = DebugPortDevice ();
    Services = { HOST_SERVICES_TABLE_SIGNATURE, HOST_SERVICES_TABLE_REVISION, 0, ModelRead, ModelWrite, NoDeadLoop };
    Entry    = { gHostServicesTableGuid, &Services };
    std::memset (&System, 0, sizeof (System));
    System.NumberOfTableEntries = 1;
    System.ConfigurationTable   = &Entry;
    gST                         = &System;
    DebugPortReset ();
  }

  void TearDown () override { gST = nullptr; }

  HOST_SERVICES_TABLE     Services = {};
  EFI_CONFIGURATION_TABLE Entry    = {};
  EFI_SYSTEM_TABLE        System   = {};
};

size_t
Writes ()
{
  size_t Count = 0;
  for (const PL011_ACCESS &Access : DebugPortAccesses ()) {
    Count += Access.Write ? 1 : 0;
  }
  return Count;
}

TEST_F (DebugPortModelTest, SetUpThenLeftAlone)
{
  DebugPortHoldTransmitter (3);
  EXPECT_EQ (Pl011UartInitialize (), EFI_SUCCESS);
  const PL011_REGISTERS &Registers = DebugPortRegisters ();
  EXPECT_EQ (Registers.Cr, 0x301u);
  EXPECT_EQ (Registers.Ibrd, 13u);
  EXPECT_EQ (Registers.Fbrd, 1u);
  EXPECT_EQ (Registers.LcrH, 0x70u);
  EXPECT_EQ (Writes (), 6u);

  // A second image finds the port set up: nothing is written again.
  EXPECT_EQ (Pl011UartInitialize (), EFI_SUCCESS);
  EXPECT_EQ (Writes (), 6u);
}

TEST_F (DebugPortModelTest, MessagesReachTheLog)
{
  Pl011UartInitialize ();
  DebugPortHoldTransmitter (4);   // the writer waits while the FIFO is full
  DEBUG ((DEBUG_LOAD, "Loading %s at 0x%lx\n", u"Shell.efi", (UINT64)0x40000000));
  DEBUG ((DEBUG_INFO, "not written\n"));
  EXPECT_EQ (DebugPortTransmitted (), "Loading Shell.efi at 0x40000000\r\n");
}

}  // namespace
