// The boot firmware table, read back by a decoder written from the published layout: the sum,
// the control, initiator, NIC and target structures, IPv4-mapped addresses, the heap items; and
// a table that cannot hold every attempt keeps whole sections inside its 2048 bytes.
#include <network/iscsi/IScsiImpl.h>

#include <Guid/ConfigurationTables.h>
#include <IndustryStandard/Acpi.h>
#include <Protocol/AcpiTable.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/debugport/Pl011.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds a copy of the bytes most recently handed to the fake ACPI table protocol, so a test can
// decode the table after the publisher's own buffer is gone. An empty vector means no table is
// installed.
std::vector<UINT8> gInstalled;
UINTN              gInstalls;
UINTN              gUninstalls;

// Takes the copy before returning and hands out the running install count as the key, so keys
// start at 1 and are never 0.
EFI_STATUS EFIAPI
InstallTable (EFI_ACPI_TABLE_PROTOCOL *, VOID *Buffer, UINTN Size, UINTN *Key)
{
  gInstalled.assign ((UINT8 *)Buffer, (UINT8 *)Buffer + Size);
  *Key = ++gInstalls;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
UninstallTable (EFI_ACPI_TABLE_PROTOCOL *, UINTN Key)
{
  gUninstalls++;
  gInstalled.clear ();
  // Only the key of the latest install is accepted. The copy is dropped and the call counted
  // before this check, whichever key arrives.
  return Key == gInstalls ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_ACPI_TABLE_PROTOCOL mAcpiTable = { InstallTable, UninstallTable };

// ---- Decoder ---------------------------------------------------------------------------------

UINT16 Get16 (const std::vector<UINT8> &T, size_t O) { return (UINT16)(T.at (O) | T.at (O + 1) << 8); }

// Reads a four-byte heap reference, length first and then offset from the start of the table. Both
// zero means the item is absent and gives an empty string.
std::string
HeapItem (const std::vector<UINT8> &T, size_t Field)
{
  UINT16 Length = Get16 (T, Field), Offset = Get16 (T, Field + 2);
  if (Length == 0 && Offset == 0) {
    return "";
  }
  // The expectation only records a failure and goes on. The byte after the item must be the NUL
  // that the length does not count, and at() throws if that byte lies past the table.
  EXPECT_LE ((size_t)Offset + Length, 2048u);
  EXPECT_EQ (T.at (Offset + Length), 0);
  return std::string ((const char *)T.data () + Offset, Length);
}

struct DECODED_PAIR {
  std::string Ip, TargetIp, TargetName, ChapName, ChapSecret, ReverseName, ReverseSecret;
  UINT8       Prefix = 0, NicFlags = 0, TargetFlags = 0, ChapType = 0;
  UINT16      Port = 0;
};

// Tells an IPv4-mapped address by its first twelve bytes, ten zeros and two 0xFF, and prints the
// last four as decimal octets. Any other content gives the fixed word "ipv6", so a wrong prefix
// fails the string comparison.
std::string
Address (const std::vector<UINT8> &T, size_t O)
{
  static const UINT8 Mapped[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF };
  if (std::memcmp (T.data () + O, Mapped, 12) == 0) {
    return "::ffff:" + std::to_string (T[O + 12]) + "." + std::to_string (T[O + 13]) + "." + std::to_string (T[O + 14]) +
           "." + std::to_string (T[O + 15]);
  }
  return "ipv6";
}

// Walks the table as an operating system would: header, control structure at 48, then the offsets
// stored there. Offsets are relative to the table start, and a zero NIC offset ends the list
// early.
std::vector<DECODED_PAIR>
Decode (const std::vector<UINT8> &T)
{
  std::vector<DECODED_PAIR> Pairs;
  EXPECT_EQ (T.size (), 2048u);
  EXPECT_EQ (std::memcmp (T.data (), "iBFT", 4), 0);
  // The checksum byte is chosen so that all bytes add up to 0 modulo 256, hence the eight-bit sum.
  UINT8 Sum = 0;
  for (UINT8 Byte : T) {
    Sum = (UINT8)(Sum + Byte);
  }
  EXPECT_EQ (Sum, 0);
  EXPECT_EQ (T[48], 1);   // control
  UINT16 ControlLength = Get16 (T, 50);
  UINT16 Initiator     = Get16 (T, 56);
  EXPECT_EQ (T.at (Initiator), 2);
  EXPECT_EQ (HeapItem (T, Initiator + 70), "iqn.2026-01.test:initiator");
  // Ten bytes of the control structure precede the first pair, and each pair takes two 16-bit
  // offsets. With a length of 22 the limit is 70, so slots 58, 62 and 66 are read.
  for (size_t Slot = 58; Slot + 4 <= 48u + ControlLength; Slot += 4) {
    UINT16 Nic = Get16 (T, Slot), Target = Get16 (T, Slot + 2);
    if (Nic == 0) {
      break;
    }
    EXPECT_EQ (T.at (Nic), 3);
    EXPECT_EQ (T.at (Target), 4);
    // The last heap reference of a target starts at byte 50 and is four bytes long, so a whole
    // target structure ends at 54.
    EXPECT_LE (Target + 54u, 2048u);
    DECODED_PAIR Pair;
    Pair.Ip          = Address (T, Nic + 6);
    Pair.Prefix      = T[Nic + 22];
    Pair.NicFlags    = T[Nic + 5];
    Pair.TargetIp    = Address (T, Target + 6);
    Pair.Port        = Get16 (T, Target + 22);
    Pair.ChapType    = T[Target + 32];
    Pair.TargetFlags = T[Target + 5];
    Pair.TargetName  = HeapItem (T, Target + 34);
    Pair.ChapName    = HeapItem (T, Target + 38);
    Pair.ChapSecret  = HeapItem (T, Target + 42);
    Pair.ReverseName = HeapItem (T, Target + 46);
    Pair.ReverseSecret = HeapItem (T, Target + 50);
    Pairs.push_back (Pair);
  }
  return Pairs;
}

class IScsiIbftTest : public ::testing::Test {
protected:
  IScsiPrivateData Driver = {};
  // Each record on its own 8-byte boundary, as pool memory gives it (the record is packed).
  struct alignas (8) SLOT {
    IScsiAttemptConfig Attempt;
  };
  // Sized once and never resized, because the driver's list links point into these elements.
  std::vector<SLOT> Slots = std::vector<SLOT> (8);
  IScsiAttemptConfig &Attempt (size_t Index) { return Slots[Index].Attempt; }
  EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER Rsdp = {};
  EFI_ACPI_DESCRIPTION_HEADER Xsdt = {};
  EFI_HANDLE Handle = nullptr;

  // Builds a driver state with eight usable attempts but links none of them. A test picks how many
  // take part through List.
  void SetUp () override {
    hostfw::Options Opts;
    Opts.Clock = hostfw::ClockMode::Virtual;
    hostfw::CoreInitialize (Opts);
    hostfw::FirmwareGlobalsSet ();
    hostfw::DebugPortInstall ();
    std::memcpy (Xsdt.OemId, "OEMID ", 6);
    Rsdp.Revision    = 2;
    // The root pointer refers to the fixture's own Xsdt, so both members must live as long as the
    // hosted core does.
    Rsdp.XsdtAddress = (UINT64)(UINTN)&Xsdt;
    ASSERT_EQ (gBS->InstallConfigurationTable (&gEfiAcpi20TableGuid, &Rsdp), EFI_SUCCESS);
    ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiAcpiTableProtocolGuid, EFI_NATIVE_INTERFACE, &mAcpiTable),
               EFI_SUCCESS);
    std::strcpy (Driver.InitiatorName, "iqn.2026-01.test:initiator");
    InitializeListHead (&Driver.AttemptList);
    InitializeListHead (&Driver.NicList);
    mPrivate = &Driver;
    gInstalled.clear ();
    for (size_t Index = 0; Index < Slots.size (); Index++) {
      IScsiAttemptConfig &A = Attempt (Index);
      // Attempt numbers start at 1 while slots start at 0, so boot index 2 means Attempt (1).
      A.AttemptConfigIndex = (UINT8)(Index + 1);
      A.IbftPathValid      = TRUE;
      A.SessionConfigData.Enabled        = ISCSI_ENABLED;
      A.SessionConfigData.TargetTcpPort  = 3260;
      A.SessionConfigData.InitiatorIpAddress.v4 = { { 192, 0, 2, 10 } };
      A.SessionConfigData.InitiatorNetmask      = { { 255, 255, 255, 0 } };
      // The last octet tells the attempts apart: slot 1 gets 192.0.2.101.
      A.SessionConfigData.TargetIpAddress.v4    = { { 192, 0, 2, (UINT8)(100 + Index) } };
      std::snprintf (A.SessionConfigData.TargetName, ISCSI_NAME_MAX_SIZE, "iqn.2026-01.test:target%zu", Index);
    }
  }

  void TearDown () override {
    // The global points at this fixture's Driver, which is destroyed with the test.
    mPrivate = nullptr;
    hostfw::CoreTeardown ();
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }

  // Links the first Count slots in order. Boot is compared with AttemptConfigIndex, so it is
  // one-based. Call it once per test, since linking a slot twice would corrupt the list.
  void List (size_t Count, UINT8 Boot) {
    for (size_t Index = 0; Index < Count; Index++) {
      InsertTailList (&Driver.AttemptList, &Attempt (Index).Link);
    }
    Driver.ValidSinglePathCount = (UINT8)Count;
    Driver.BootAttemptIndex     = Boot;
  }
};

// The second attempt is the boot attempt and the only one with CHAP. It must move to the front
// while the other two keep their list order, giving target1, target0, target2.
TEST_F (IScsiIbftTest, BootPairFirstWithMappedAddresses) {
  Attempt (1).AuthenticationMethod = ISCSI_AUTH_TYPE_CHAP;
  Attempt (1).AuthConfig.CHAPType  = ISCSI_CHAP_MUTUAL;
  std::strcpy (Attempt (1).AuthConfig.ChapUsername, "user");
  std::strcpy (Attempt (1).AuthConfig.ChapSecret, "secret-twelve");
  std::strcpy (Attempt (1).AuthConfig.ReverseChapUsername, "target");
  std::strcpy (Attempt (1).AuthConfig.ReverseChapSecret, "reverse-secret");
  List (3, 2);
  IScsiPublishBootTable ();
  auto Pairs = Decode (gInstalled);
  ASSERT_EQ (Pairs.size (), 3u);
  EXPECT_EQ (Pairs[0].TargetName, "iqn.2026-01.test:target1");   // the boot attempt first
  // Flags 7 and the 5 expected for the next pair differ only in bit 1, which marks the structure
  // selected for boot. The target flags of 3 carry the same bit.
  EXPECT_EQ (Pairs[0].NicFlags, 7);
  EXPECT_EQ (Pairs[0].TargetFlags, 3);
  EXPECT_EQ (Pairs[0].ChapType, 2);
  EXPECT_EQ (Pairs[0].ChapSecret, "secret-twelve");
  EXPECT_EQ (Pairs[0].ReverseSecret, "reverse-secret");
  EXPECT_EQ (Pairs[0].Ip, "::ffff:192.0.2.10");
  EXPECT_EQ (Pairs[0].Prefix, 24);
  EXPECT_EQ (Pairs[0].TargetIp, "::ffff:192.0.2.101");
  EXPECT_EQ (Pairs[1].TargetName, "iqn.2026-01.test:target0");
  EXPECT_EQ (Pairs[1].NicFlags, 5);
  EXPECT_EQ (Pairs[1].ChapType, 0);
  EXPECT_EQ (Pairs[2].TargetName, "iqn.2026-01.test:target2");
  EXPECT_EQ (Get16 (gInstalled, 50), 22);   // three pairs: six offsets
  // Republishing replaces the table.
  IScsiPublishBootTable ();
  EXPECT_EQ (gUninstalls, 1u);
  EXPECT_EQ (Decode (gInstalled).size (), 3u);
}

// Each name has 17 + 200 + 1 = 218 characters. With two user names of 126 and two secrets of 16,
// an attempt needs 502 bytes plus five NULs, 507 in all. Eight would take 4056 bytes of heap, so
// some attempts have to be left out.
TEST_F (IScsiIbftTest, EightLongAttemptsStayInsideTheTable) {
  for (SLOT &Slot : Slots) {
    IScsiAttemptConfig &A = Slot.Attempt;
    A.AuthenticationMethod = ISCSI_AUTH_TYPE_CHAP;
    A.AuthConfig.CHAPType  = ISCSI_CHAP_MUTUAL;
    std::string Long = "iqn.2026-01.test:" + std::string (200, 'n') + std::to_string (A.AttemptConfigIndex);
    std::strcpy (A.SessionConfigData.TargetName, Long.c_str ());
    // No terminator is written here. It comes from the zeroed record, of which only 126 characters
    // are filled.
    std::memset (A.AuthConfig.ChapUsername, 'u', 126);
    std::memset (A.AuthConfig.ReverseChapUsername, 'r', 126);
    std::strcpy (A.AuthConfig.ChapSecret, "0123456789abcdef");
    std::strcpy (A.AuthConfig.ReverseChapSecret, "fedcba9876543210");
  }
  List (8, 1);
  IScsiPublishBootTable ();
  auto Pairs = Decode (gInstalled);
  // Without this check an empty table would pass, because the loop below would have nothing to
  // compare.
  ASSERT_GE (Pairs.size (), 1u);
  EXPECT_LT (Pairs.size (), 8u);
  for (const DECODED_PAIR &Pair : Pairs) {
    EXPECT_EQ (Pair.ChapName, std::string (126, 'u'));   // every listed pair is whole
    EXPECT_EQ (Pair.ReverseSecret, "fedcba9876543210");
  }
}

TEST_F (IScsiIbftTest, NothingToDescribeRemovesTheTable) {
  List (2, 1);
  IScsiPublishBootTable ();
  EXPECT_FALSE (gInstalled.empty ());
  // The attempts stay linked; the zero count alone must make the publisher withdraw the table.
  Driver.ValidSinglePathCount = 0;
  IScsiPublishBootTable ();
  EXPECT_TRUE (gInstalled.empty ());
  Attempt (0).SessionConfigData.Enabled = ISCSI_DISABLED;   // the boot attempt cannot be listed
  Driver.ValidSinglePathCount = 2;
  IScsiPublishBootTable ();
  // Decode still demands a full 2048-byte table with a valid sum, so a table is installed here and
  // only its pair list is empty. The second attempt is still enabled but is not listed without the
  // boot attempt.
  EXPECT_TRUE (Decode (gInstalled).empty ());
}

}   // namespace
