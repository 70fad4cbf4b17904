// The SCSI bus and disk drivers over a fake Extended SCSI Pass Thru on the hosted core: units
// found and typed, block I/O on disks only, transfers cut to what the adapter takes, 16-byte
// commands beyond 2^32 blocks, sense data deciding retry or failure, and request checks.
#include "platform/scsi/Scsi.h"

#include <Protocol/ComponentName.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/debugport/Pl011.h"
#include "devices/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;

// Ways for a scripted command to fail: sense data in the packet in fixed or descriptor format,
// sense data held back until REQUEST SENSE, a busy target, good status with half the data, or a
// timeout in the host adapter.
enum class FaultKind { Sense, DescriptorSense, SenseByRequest, Busy, Short, HostTimeout };

// The three codes matter for the sense kinds only; Busy, Short and HostTimeout leave them zero.
struct Fault {
  FaultKind Kind;
  UINT8     Key = 0, Asc = 0, Ascq = 0;
};

// One logical unit as the commands show it: Type and Qualifier go into INQUIRY, the sizes into
// READ CAPACITY, and WriteProtected into both MODE SENSE and the refusal of writes.
struct FakeLun {
  UINT8                   Type      = 0;
  UINT8                   Qualifier = 0;
  UINT32                  BlockSize = 512;
  UINT64                  Blocks    = 1000;
  bool                    WriteProtected = false;
  // Storing written blocks alone is what lets a test declare a disk of 2^33 blocks.
  std::map<UINT64, Bytes> Data;   // sparse: blocks never written read as zeros
};

// Both the script and the record of a test: tests set the units, limits and faults, the callbacks
// obey them, and Opcodes and Lengths keep what the drivers sent for the test to count.
struct FakeAdapter {
  EFI_EXT_SCSI_PASS_THRU_PROTOCOL PassThru = {};
  EFI_EXT_SCSI_PASS_THRU_MODE     Mode     = {};
  // Must stay ordered by LUN, because FakeNext finds the next unit as the next larger key.
  std::map<UINT64, FakeLun>       Luns;
  UINT32                          MaxTransfer = 0;      // 0: any
  std::deque<Fault>               Faults;               // for READ, WRITE and TEST UNIT READY, in turn
  // Holds each command's opcode in order, including commands to units that are not there.
  std::vector<UINT8>              Opcodes;
  // Holds the byte size of READ and WRITE commands that reach Transfer, refused ones included.
  std::vector<UINT32>             Lengths;
  UINT8                           PendingSense[3] = {};
  bool                            EndlessUnits = false;  // GetNextTargetLun never ends
  bool                            IllegalSync  = false;
};
// The callbacks reach the adapter through this pointer, not through the protocol argument; SetUp
// aims it at the fixture's own adapter.
FakeAdapter *gAdapter;

UINT32 Be32 (const UINT8 *B) { return (UINT32)B[0] << 24 | (UINT32)B[1] << 16 | (UINT32)B[2] << 8 | B[3]; }
UINT64 Be64 (const UINT8 *B) { return (UINT64)Be32 (B) << 32 | Be32 (B + 4); }
void   PutBe32 (UINT8 *B, UINT32 V) { B[0] = (UINT8)(V >> 24); B[1] = (UINT8)(V >> 16); B[2] = (UINT8)(V >> 8); B[3] = (UINT8)V; }

// Ends a command with CHECK CONDITION yet returns EFI_SUCCESS, as the transport itself worked.
// Descriptor picks the sense format, and Withhold parks the codes in PendingSense in place of the
// packet.
EFI_STATUS
Check (EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet, UINT8 Key, UINT8 Asc, UINT8 Ascq, bool Descriptor = false,
       bool Withhold = false)
{
  UINT8 Sense[18] = {};
  if (Descriptor) {
    // Descriptor format keeps key, code and qualifier in bytes 1 to 3, where the fixed format has
    // them in 2, 12 and 13. A driver must look at byte 0 before it reads the rest.
    Sense[0] = 0x72;
    Sense[1] = Key;
    Sense[2] = Asc;
    Sense[3] = Ascq;
  } else {
    Sense[0]  = 0x70;
    Sense[2]  = Key;
    Sense[7]  = 10;
    Sense[12] = Asc;
    Sense[13] = Ascq;
  }
  Packet->TargetStatus     = EFI_SCSI_IO_STATUS_TARGET_CHECK_CONDITION;
  Packet->InTransferLength = Packet->OutTransferLength = 0;
  if (Withhold) {
    // Sense data only through REQUEST SENSE.
    gAdapter->PendingSense[0] = Key;
    gAdapter->PendingSense[1] = Asc;
    gAdapter->PendingSense[2] = Ascq;
    // Zero sense bytes beside a check condition leave the driver to fetch them with REQUEST SENSE.
    Packet->SenseDataLength   = 0;
    return EFI_SUCCESS;
  }
  // The length is the driver's room on entry and the bytes filled on return, at most the 18 of
  // Sense.
  UINT8 Length = Packet->SenseDataLength < 18 ? Packet->SenseDataLength : 18;
  memcpy (Packet->SenseData, Sense, Length);
  Packet->SenseDataLength = Length;
  return EFI_SUCCESS;
}

EFI_STATUS
Good (EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet, const UINT8 *Data, UINT32 Size)
{
  // Gives the smaller of what there is and what was asked for, and reports that length back.
  UINT32 Length = Size < Packet->InTransferLength ? Size : Packet->InTransferLength;
  if (Length > 0) {
    memcpy (Packet->InDataBuffer, Data, Length);
  }
  Packet->InTransferLength = Length;
  Packet->TargetStatus     = EFI_SCSI_IO_STATUS_TARGET_GOOD;
  Packet->SenseDataLength  = 0;
  return EFI_SUCCESS;
}

EFI_STATUS
Transfer (EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet, FakeLun &Lun, bool Write, UINT64 Lba, UINT32 Count)
{
  UINT64 Bytes64 = (UINT64)Count * Lun.BlockSize;
  // Recorded before the limit is checked, so that a test can count the refused commands too.
  gAdapter->Lengths.push_back ((UINT32)Bytes64);
  if (gAdapter->MaxTransfer != 0 && Bytes64 > gAdapter->MaxTransfer) {
    // Reports the limit in the lengths, from which the driver can learn how far to cut its
    // requests.
    Packet->InTransferLength = Packet->OutTransferLength = gAdapter->MaxTransfer;
    return EFI_BAD_BUFFER_SIZE;
  }
  // The first comparison keeps the subtraction from wrapping: with 1000 blocks, Lba 999 and Count
  // 2 fail since 2 is more than the 1 left.
  if (Lba > Lun.Blocks || Count > Lun.Blocks - Lba) {
    return Check (Packet, 0x5, 0x21, 0);
  }
  if (Write && Lun.WriteProtected) {
    return Check (Packet, 0x7, 0x27, 0);
  }
  UINT8 *Buffer = (UINT8 *)(Write ? Packet->OutDataBuffer : Packet->InDataBuffer);
  for (UINT32 Index = 0; Index < Count; Index++) {
    UINT8 *At = Buffer + (UINTN)Index * Lun.BlockSize;
    if (Write) {
      Lun.Data[Lba + Index] = Bytes (At, At + Lun.BlockSize);
    } else if (Lun.Data.count (Lba + Index)) {
      // Reached only after count has found the block, since indexing a missing one would insert an
      // empty vector.
      memcpy (At, Lun.Data[Lba + Index].data (), Lun.BlockSize);
    } else {
      memset (At, 0, Lun.BlockSize);
    }
  }
  (Write ? Packet->OutTransferLength : Packet->InTransferLength) = (UINT32)Bytes64;
  Packet->TargetStatus    = EFI_SCSI_IO_STATUS_TARGET_GOOD;
  Packet->SenseDataLength = 0;
  return EFI_SUCCESS;
}

// Records the opcode, checks that the unit exists, applies the next scripted fault if the command
// can take one, and otherwise answers as a healthy unit would.
EFI_STATUS EFIAPI
FakePassThru (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *, UINT8 *Target, UINT64 LunNumber,
              EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet, EFI_EVENT)
{
  const UINT8 *Cdb = (const UINT8 *)Packet->Cdb;
  gAdapter->Opcodes.push_back (Cdb[0]);
  Packet->HostAdapterStatus = 0;
  if (Target[0] != 0 || !gAdapter->Luns.count (LunNumber)) {
    Packet->HostAdapterStatus = EFI_SCSI_IO_STATUS_HOST_ADAPTER_SELECTION_TIMEOUT;
    return EFI_TIMEOUT;
  }
  if (gAdapter->Mode.IoAlign > 1) {
    // A null buffer passes as well, its address being 0.
    EXPECT_EQ ((UINTN)Packet->InDataBuffer % gAdapter->Mode.IoAlign, 0u);
    EXPECT_EQ ((UINTN)Packet->OutDataBuffer % gAdapter->Mode.IoAlign, 0u);
  }
  FakeLun &Lun = gAdapter->Luns[LunNumber];
  // READ and WRITE in both sizes and TEST UNIT READY. Other commands leave the queue alone, so an
  // INQUIRY or a REQUEST SENSE between two attempts does not use up a fault.
  bool Faultable = Cdb[0] == 0x28 || Cdb[0] == 0x2A || Cdb[0] == 0x88 || Cdb[0] == 0x8A || Cdb[0] == 0x00;
  if (Faultable && !gAdapter->Faults.empty ()) {
    // Copied out, because pop_front destroys the element.
    Fault F = gAdapter->Faults.front ();
    gAdapter->Faults.pop_front ();
    if (F.Kind == FaultKind::Sense && F.Key == 0x1) {
      // A recovered error: the data moved, the sense tells how.
      UINT32 In = Packet->InTransferLength, Out = Packet->OutTransferLength;
      Check (Packet, F.Key, F.Asc, F.Ascq);
      Packet->InTransferLength  = In;
      Packet->OutTransferLength = Out;
      if (Cdb[0] == 0x28) {
        // The read buffer is filled with zeros here, not with the unit's stored blocks.
        memset (Packet->InDataBuffer, 0, In);
      }
      return EFI_SUCCESS;
    }
    switch (F.Kind) {
      case FaultKind::Sense: return Check (Packet, F.Key, F.Asc, F.Ascq);
      case FaultKind::DescriptorSense: return Check (Packet, F.Key, F.Asc, F.Ascq, true);
      case FaultKind::SenseByRequest: return Check (Packet, F.Key, F.Asc, F.Ascq, false, true);
      case FaultKind::Busy:
        Packet->TargetStatus = EFI_SCSI_IO_STATUS_TARGET_BUSY;
        Packet->InTransferLength = Packet->OutTransferLength = 0;
        return EFI_SUCCESS;
      case FaultKind::Short:
        Packet->TargetStatus = EFI_SCSI_IO_STATUS_TARGET_GOOD;
        // A 4096-byte read comes back as 2048 with good status, so the length alone shows that
        // data is missing.
        Packet->InTransferLength /= 2;
        return EFI_SUCCESS;
      case FaultKind::HostTimeout:
        Packet->HostAdapterStatus = EFI_SCSI_IO_STATUS_HOST_ADAPTER_TIMEOUT_COMMAND;
        return EFI_TIMEOUT;
    }
  }
  UINT8 Data[96] = {};
  switch (Cdb[0]) {
    case 0x12:
      // The qualifier takes the top three bits and the type the low five: qualifier 3 with type 0
      // gives 0x60.
      Data[0] = (UINT8)(Lun.Qualifier << 5 | Lun.Type);
      Data[4] = 91;
      memcpy (Data + 8, "FAKE    LUN DISK        ", 24);   // vendor, product
      return Good (Packet, Data, 96);
    case 0x00:
      return Good (Packet, Data, 0);
    case 0x03:
      Data[0]  = 0x70;
      Data[2]  = gAdapter->PendingSense[0];
      Data[7]  = 10;
      Data[12] = gAdapter->PendingSense[1];
      Data[13] = gAdapter->PendingSense[2];
      return Good (Packet, Data, 18);
    case 0x25:
      // A last address that does not fit in 32 bits is reported as 0xFFFFFFFF, which sends the
      // driver to the 16-byte form, opcode 0x9E.
      PutBe32 (Data, Lun.Blocks - 1 > 0xFFFFFFFF ? 0xFFFFFFFF : (UINT32)(Lun.Blocks - 1));
      PutBe32 (Data + 4, Lun.BlockSize);
      return Good (Packet, Data, 8);
    case 0x9E:
      // The 64-bit last address goes out high half first: 2^33 blocks give 0x00000001, then
      // 0xFFFFFFFF.
      PutBe32 (Data, (UINT32)((Lun.Blocks - 1) >> 32));
      PutBe32 (Data + 4, (UINT32)(Lun.Blocks - 1));
      PutBe32 (Data + 8, Lun.BlockSize);
      // The field is an exponent: 2^3 = 8.
      Data[13] = 3;   // eight logical blocks per physical one
      return Good (Packet, Data, 32);
    case 0x1A:
      Data[0] = 3;
      Data[2] = Lun.WriteProtected ? 0x80 : 0;
      return Good (Packet, Data, 4);
    case 0x35:
    case 0x91:
      // With IllegalSync the unit answers as one that does not know the command: key 5, code 0x20.
      return gAdapter->IllegalSync ? Check (Packet, 0x5, 0x20, 0) : Good (Packet, Data, 0);
    case 0x28: return Transfer (Packet, Lun, false, Be32 (Cdb + 2), (UINT32)Cdb[7] << 8 | Cdb[8]);
    case 0x2A: return Transfer (Packet, Lun, true, Be32 (Cdb + 2), (UINT32)Cdb[7] << 8 | Cdb[8]);
    case 0x88: return Transfer (Packet, Lun, false, Be64 (Cdb + 2), Be32 (Cdb + 10));
    case 0x8A: return Transfer (Packet, Lun, true, Be64 (Cdb + 2), Be32 (Cdb + 10));
    default:   return Check (Packet, 0x5, 0x20, 0);
  }
}

// A first target byte of 0xFF asks for the first unit; otherwise the LUN passed in is where the
// walk stands.
EFI_STATUS EFIAPI
FakeNext (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *, UINT8 **Target, UINT64 *Lun)
{
  bool First = (*Target)[0] == 0xFF;
  if (gAdapter->EndlessUnits) {
    // Every call names another unit, none of them there.
    memset (*Target, 0, TARGET_MAX_BYTES);
    *Lun = First ? 100 : *Lun + 1;
    return EFI_SUCCESS;
  }
  // From LUN 0 among 0, 1 and 2, upper_bound gives 1; from 2 it gives the end, and the walk stops
  // with EFI_NOT_FOUND.
  auto Next = First ? gAdapter->Luns.begin () : gAdapter->Luns.upper_bound (*Lun);
  if (Next == gAdapter->Luns.end ()) {
    return EFI_NOT_FOUND;
  }
  memset (*Target, 0, TARGET_MAX_BYTES);
  *Lun = Next->first;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeBuildPath (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *, UINT8 *Target, UINT64 Lun, EFI_DEVICE_PATH_PROTOCOL **Path)
{
  auto *Node = (SCSI_DEVICE_PATH *)CreateDeviceNode (MESSAGING_DEVICE_PATH, MSG_SCSI_DP, sizeof (SCSI_DEVICE_PATH));
  Node->Pun = Target[0];
  Node->Lun = (UINT16)Lun;
  *Path     = (EFI_DEVICE_PATH_PROTOCOL *)Node;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeGetTargetLun (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *, EFI_DEVICE_PATH_PROTOCOL *, UINT8 **, UINT64 *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FakeResetChannel (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FakeResetTargetLun (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *, UINT8 *, UINT64) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FakeNextTarget (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *, UINT8 **) { return EFI_NOT_FOUND; }

// Each test gets a fresh core with both drivers installed but nothing connected. It shapes Adapter
// first and then calls Connect, which starts the drivers on it.
class ScsiTest : public ::testing::Test {
protected:
  // As a member it is destroyed after TearDown, so the callbacks still have it while the drivers
  // are being disconnected.
  FakeAdapter               Adapter;
  EFI_HANDLE                Controller = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Path       = nullptr;

  void SetUp () override {
    hostfw::Options Opts;
    Opts.Strict = true;
    Opts.Clock  = hostfw::ClockMode::Virtual;
    hostfw::CoreInitialize (Opts);
    hostfw::FirmwareGlobalsSet ();
    hostfw::DebugPortInstall ();
    hostfw::RuntimeInstall ();
    gAdapter         = &Adapter;
    // The 8 is IoAlign; FakePassThru checks buffers against it and Aligned satisfies it.
    Adapter.Mode     = { 7, EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_PHYSICAL | EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_LOGICAL, 8 };
    Adapter.PassThru = { &Adapter.Mode, FakePassThru, FakeNext, FakeBuildPath, FakeGetTargetLun, FakeResetChannel,
                         FakeResetTargetLun, FakeNextTarget };
    // Indexing is enough to create the unit with its default values.
    Adapter.Luns[0];   // a disk of 1000 blocks at LUN 0
    // Needs the boot services, so it comes after the core is up.
    ASSERT_EQ (ScsiInstallDrivers (gImageHandle), EFI_SUCCESS);
  }

  void TearDown () override {
    if (Controller != nullptr) {
      // Done while the core still runs, since stopping the drivers needs boot services. A test
      // that never connected has no controller to stop.
      gBS->DisconnectController (Controller, nullptr, nullptr);
    }
    hostfw::CoreTeardown ();
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }

  // Separate from SetUp because the drivers read the unit's type, size and write protection as
  // they start; a test must have set these by then.
  void Connect () {
    Path = DevicePathFromText (u"PciRoot(0x0)/Pci(0x4,0x0)");
    ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Controller, &gEfiExtScsiPassThruProtocolGuid, &Adapter.PassThru,
                                                       &gEfiDevicePathProtocolGuid, Path, nullptr),
               EFI_SUCCESS);
    // The final TRUE connects recursively, so that the disk driver also starts on the handles the
    // bus driver creates.
    ASSERT_EQ (gBS->ConnectController (Controller, nullptr, nullptr, TRUE), EFI_SUCCESS);
  }

  // A failed lookup, as when no handle has the protocol, gives an empty vector; the tests rely on
  // this to show that something is absent.
  std::vector<EFI_HANDLE> Handles (EFI_GUID *Guid) {
    UINTN       Count = 0;
    EFI_HANDLE *List  = nullptr;
    std::vector<EFI_HANDLE> Found;
    if (!EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, Guid, nullptr, &Count, &List))) {
      Found.assign (List, List + Count);
      gBS->FreePool (List);
    }
    return Found;
  }

  // Expects exactly one block device. It returns null when there is none, so callers assert on the
  // result before using it.
  EFI_BLOCK_IO_PROTOCOL *Disk () {
    auto Found = Handles (&gEfiBlockIoProtocolGuid);
    EXPECT_EQ (Found.size (), 1u);
    VOID *BlockIo = nullptr;
    if (!Found.empty ()) {
      gBS->HandleProtocol (Found[0], &gEfiBlockIoProtocolGuid, &BlockIo);
    }
    return (EFI_BLOCK_IO_PROTOCOL *)BlockIo;
  }

  // A buffer aligned for the adapter (IoAlign 8).
  static UINT8 *Aligned (Bytes &Storage, size_t Size) {
    // Rounding up to a multiple of 16 skips at most 15 bytes, which the extra 16 cover: 0x1004
    // becomes 0x1010. The result points into Storage, which must live on and not be resized.
    Storage.resize (Size + 16);
    return (UINT8 *)(((UINTN)Storage.data () + 15) & ~(UINTN)15);
  }
};

// Three units are offered: a disk, a CD-ROM and one whose qualifier says nothing can be there. The
// first two get SCSI I/O, and only the disk gets block I/O and disk information.
TEST_F (ScsiTest, FindsEveryUnitAndGivesBlockIoToDisksOnly) {
  Adapter.Luns[0].Blocks = 2048;
  Adapter.Luns[1].Type   = EFI_SCSI_IO_TYPE_CDROM;
  Adapter.Luns[2].Qualifier = 3;   // nothing can be there
  Connect ();
  auto Units = Handles (&gEfiScsiIoProtocolGuid);
  ASSERT_EQ (Units.size (), 2u);
  std::vector<std::u16string> Paths;
  for (EFI_HANDLE Unit : Units) {
    CHAR16 *Text = DevicePathToText (GetHandleDevicePath (Unit), FALSE, FALSE);
    Paths.push_back ((char16_t *)Text);
    FreePool (Text);
  }
  EXPECT_EQ (Paths[0], u"PciRoot(0x0)/Pci(0x4,0x0)/Scsi(0x0,0x0)");
  EXPECT_EQ (Paths[1], u"PciRoot(0x0)/Pci(0x4,0x0)/Scsi(0x0,0x1)");
  EFI_SCSI_IO_PROTOCOL *ScsiIo = nullptr;
  ASSERT_EQ (gBS->HandleProtocol (Units[1], &gEfiScsiIoProtocolGuid, (VOID **)&ScsiIo), EFI_SUCCESS);
  UINT8 Type = 0;
  EXPECT_EQ (ScsiIo->GetDeviceType (ScsiIo, &Type), EFI_SUCCESS);
  EXPECT_EQ (Type, EFI_SCSI_IO_TYPE_CDROM);
  EXPECT_EQ (ScsiIo->IoAlign, 8u);

  EFI_BLOCK_IO_PROTOCOL *BlockIo = Disk ();
  ASSERT_NE (BlockIo, nullptr);
  EXPECT_EQ (BlockIo->Media->BlockSize, 512u);
  EXPECT_EQ (BlockIo->Media->LastBlock, 2047u);
  EXPECT_EQ (BlockIo->Media->IoAlign, 8u);
  EXPECT_TRUE (BlockIo->Media->MediaPresent);
  EXPECT_FALSE (BlockIo->Media->ReadOnly);
  EXPECT_FALSE (BlockIo->Media->LogicalPartition);

  // The disk's information: the SCSI interface with the unit's INQUIRY data, whole or not at all.
  auto Informed = Handles (&gEfiDiskInfoProtocolGuid);
  ASSERT_EQ (Informed.size (), 1u);
  EXPECT_EQ (Informed[0], Handles (&gEfiBlockIoProtocolGuid)[0]);
  EFI_DISK_INFO_PROTOCOL *Info = nullptr;
  ASSERT_EQ (gBS->HandleProtocol (Informed[0], &gEfiDiskInfoProtocolGuid, (VOID **)&Info), EFI_SUCCESS);
  EXPECT_TRUE (CompareGuid (&Info->Interface, &gEfiDiskInfoScsiInterfaceGuid));
  UINT8  Inquiry[96] = {};
  UINT32 Size        = 36;
  // Room for 36 bytes is too little for 96, so the call fails and puts the needed size in Size,
  // which the next call then uses.
  EXPECT_EQ (Info->Inquiry (Info, Inquiry, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 96u);
  EXPECT_EQ (Inquiry[0], 0);
  EXPECT_EQ (Info->Inquiry (Info, Inquiry, &Size), EFI_SUCCESS);
  EXPECT_EQ (std::string ((char *)Inquiry + 8, 24), "FAKE    LUN DISK        ");
  UINT8  Identify[512];
  UINT32 IdentifySize = sizeof (Identify);
  EXPECT_EQ (Info->Identify (Info, Identify, &IdentifySize), EFI_NOT_FOUND);

  auto Drivers = Handles (&gEfiComponentName2ProtocolGuid);
  std::vector<std::u16string> Names;
  for (EFI_HANDLE Driver : Drivers) {
    EFI_COMPONENT_NAME2_PROTOCOL *Name = nullptr;
    CHAR16                       *Text = nullptr;
    gBS->HandleProtocol (Driver, &gEfiComponentName2ProtocolGuid, (VOID **)&Name);
    if (Name != nullptr && Name->GetDriverName (Name, (CHAR8 *)"en", &Text) == EFI_SUCCESS) {
      Names.push_back ((char16_t *)Text);
    }
  }
  EXPECT_NE (std::find (Names.begin (), Names.end (), u"SCSI Bus Driver"), Names.end ());
  EXPECT_NE (std::find (Names.begin (), Names.end (), u"SCSI Disk Driver"), Names.end ());

  // Disconnecting the channel takes the units and their block I/O away.
  EXPECT_EQ (gBS->DisconnectController (Controller, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE (Handles (&gEfiScsiIoProtocolGuid).empty ());
  EXPECT_TRUE (Handles (&gEfiBlockIoProtocolGuid).empty ());
  EXPECT_TRUE (Handles (&gEfiDiskInfoProtocolGuid).empty ());
}

TEST_F (ScsiTest, MovesDataInPiecesTheAdapterTakes) {
  Adapter.Luns[0].Blocks = 8192;
  Adapter.MaxTransfer    = 64 * 1024;
  Connect ();
  EFI_BLOCK_IO_PROTOCOL *BlockIo = Disk ();
  ASSERT_NE (BlockIo, nullptr);
  Bytes  Storage, Back;
  UINT8 *Out = Aligned (Storage, 1024 * 1024);
  for (size_t Index = 0; Index < 1024 * 1024; Index++) {
    // Index * 7 alone repeats every 256 bytes, so all blocks would look alike; adding the block
    // number makes a piece written to a neighbouring block show up.
    Out[Index] = (UINT8)(Index * 7 + Index / 512);
  }
  ASSERT_EQ (BlockIo->WriteBlocks (BlockIo, 0, 10, 1024 * 1024, Out), EFI_SUCCESS);
  UINT8 *In = Aligned (Back, 1024 * 1024);
  ASSERT_EQ (BlockIo->ReadBlocks (BlockIo, 0, 10, 1024 * 1024, In), EFI_SUCCESS);
  EXPECT_EQ (memcmp (In, Out, 1024 * 1024), 0);
  // After the first refusal every command fits.
  size_t Refused = 0;
  for (UINT32 Length : Adapter.Lengths) {
    Refused += Length > 64 * 1024;
  }
  // Only the first write exceeds the limit; the driver keeps what it learned, for the later reads
  // too.
  EXPECT_EQ (Refused, 1u);
  // 1 MiB in pieces of 64 KiB makes 16 reads.
  EXPECT_EQ (std::count (Adapter.Opcodes.begin (), Adapter.Opcodes.end (), 0x28), 16);
}

// The size must be set before Connect, where the driver meets the saturated 32-bit capacity and
// asks again with 0x9E.
TEST_F (ScsiTest, DisksBeyondFourBillionBlocksUseSixteenByteCommands) {
  Adapter.Luns[0].Blocks    = 1ull << 33;
  Adapter.Luns[0].BlockSize = 4096;
  Connect ();
  EFI_BLOCK_IO_PROTOCOL *BlockIo = Disk ();
  ASSERT_NE (BlockIo, nullptr);
  EXPECT_EQ (BlockIo->Media->LastBlock, (1ull << 33) - 1);
  EXPECT_EQ (BlockIo->Media->BlockSize, 4096u);
  EXPECT_EQ (BlockIo->Media->LogicalBlocksPerPhysicalBlock, 8u);
  EXPECT_NE (std::find (Adapter.Opcodes.begin (), Adapter.Opcodes.end (), 0x9E), Adapter.Opcodes.end ());
  Bytes  Storage;
  UINT8 *Buffer = Aligned (Storage, 8192);
  memset (Buffer, 0x5A, 8192);
  // Needs 33 bits: cut to 32 it would become block 5.
  UINT64 Lba = (1ull << 32) + 5;
  ASSERT_EQ (BlockIo->WriteBlocks (BlockIo, 0, Lba, 8192, Buffer), EFI_SUCCESS);
  memset (Buffer, 0, 8192);
  ASSERT_EQ (BlockIo->ReadBlocks (BlockIo, 0, Lba, 8192, Buffer), EFI_SUCCESS);
  EXPECT_EQ (Buffer[8191], 0x5A);
  // 8192 bytes are two blocks of 4096, so the second one must have been stored under the full
  // address.
  EXPECT_EQ (Adapter.Luns[0].Data.count (Lba + 1), 1u);
  EXPECT_NE (std::find (Adapter.Opcodes.begin (), Adapter.Opcodes.end (), 0x8A), Adapter.Opcodes.end ());
  EXPECT_NE (std::find (Adapter.Opcodes.begin (), Adapter.Opcodes.end (), 0x88), Adapter.Opcodes.end ());
  // Two blocks starting at the last one run past the end by one.
  EXPECT_EQ (BlockIo->ReadBlocks (BlockIo, 0, BlockIo->Media->LastBlock, 8192, Buffer), EFI_INVALID_PARAMETER);
}

// One row of the table: the faults to queue, the direction of the transfer, and the status and
// number of attempts that must follow.
struct SenseCase {
  const char        *Name;
  std::vector<Fault> Faults;
  bool               Write;
  EFI_STATUS         Expected;
  long               Commands;   // READ or WRITE commands the adapter saw
};

const Fault kUnitAttention    = { FaultKind::Sense, 0x6, 0x29, 0x00 };
// The qualifier matters: 0x01 here is worth waiting for, while 0x03 under the same key and code
// fails at once in the table below.
const Fault kBecomingReady    = { FaultKind::Sense, 0x2, 0x04, 0x01 };
const Fault kBusy             = { FaultKind::Busy };

// Where a retry succeeds, the count is the faults plus one: three busy answers make 4 commands.
// With 50 unit attentions queued, the driver must stop after 8; errors that a retry cannot cure
// allow 1.
const SenseCase kSenseCases[] = {
  { "UnitAttentionIsRetried", { kUnitAttention }, false, EFI_SUCCESS, 2 },
  { "DescriptorSenseToo", { { FaultKind::DescriptorSense, 0x6, 0x28, 0 } }, false, EFI_SUCCESS, 2 },
  { "SenseOnlyByRequestSense", { { FaultKind::SenseByRequest, 0x6, 0x29, 0 } }, true, EFI_SUCCESS, 2 },
  { "BecomingReadyIsWaitedFor", { kBecomingReady, kBecomingReady }, false, EFI_SUCCESS, 3 },
  { "BusyIsRetried", { kBusy, kBusy, kBusy }, true, EFI_SUCCESS, 4 },
  { "RecoveredErrorIsSuccess", { { FaultKind::Sense, 0x1, 0x17, 0 } }, false, EFI_SUCCESS, 1 },
  { "EndlessUnitAttentionGivesUp", std::vector<Fault> (50, kUnitAttention), false, EFI_DEVICE_ERROR, 8 },
  { "MediumError", { { FaultKind::Sense, 0x3, 0x11, 0 } }, false, EFI_DEVICE_ERROR, 1 },
  { "HardwareError", { { FaultKind::Sense, 0x4, 0x44, 0 } }, true, EFI_DEVICE_ERROR, 1 },
  { "NotReadyForGood", { { FaultKind::Sense, 0x2, 0x04, 0x03 } }, false, EFI_DEVICE_ERROR, 1 },
  { "NoMedium", { { FaultKind::Sense, 0x2, 0x3A, 0 } }, false, EFI_NO_MEDIA, 1 },
  { "DataProtect", { { FaultKind::Sense, 0x7, 0x27, 0 } }, true, EFI_WRITE_PROTECTED, 1 },
  { "ShortTransferIsAnError", { { FaultKind::Short } }, false, EFI_DEVICE_ERROR, 1 },
  { "AdapterTimeout", { { FaultKind::HostTimeout } }, false, EFI_DEVICE_ERROR, 1 },
};

class ScsiSenseTest : public ScsiTest, public ::testing::WithParamInterface<SenseCase> {};

TEST_P (ScsiSenseTest, SenseDecidesRetryOrFailure) {
  const SenseCase &C = GetParam ();
  Connect ();
  EFI_BLOCK_IO_PROTOCOL *BlockIo = Disk ();
  ASSERT_NE (BlockIo, nullptr);
  // Queued after Connect, so that the commands sent at start-up do not use up the faults; the
  // record is emptied for the same reason.
  Adapter.Faults.assign (C.Faults.begin (), C.Faults.end ());
  Adapter.Opcodes.clear ();
  Bytes  Storage;
  UINT8 *Buffer = Aligned (Storage, 4096);
  memset (Buffer, 0x33, 4096);
  // 4096 bytes are 8 blocks of 512, and the adapter has no size limit here, so each READ or WRITE
  // counted is one attempt.
  EFI_STATUS Status = C.Write ? BlockIo->WriteBlocks (BlockIo, 0, 8, 4096, Buffer)
                              : BlockIo->ReadBlocks (BlockIo, 0, 8, 4096, Buffer);
  EXPECT_EQ (Status, C.Expected);
  // The default disk has 1000 blocks, so the 10-byte opcodes are the ones expected.
  UINT8 Op = C.Write ? 0x2A : 0x28;
  EXPECT_EQ (std::count (Adapter.Opcodes.begin (), Adapter.Opcodes.end (), Op), C.Commands);
}

INSTANTIATE_TEST_SUITE_P (Sense, ScsiSenseTest, ::testing::ValuesIn (kSenseCases),
                          [] (const auto &Info) { return std::string (Info.param.Name); });

// Queues the faults before Connect, so they strike the first commands of the driver's own start,
// which must still end in a block device.
TEST_F (ScsiTest, StartsThroughAPowerOnUnitAttention) {
  Adapter.Faults = { kUnitAttention, kBecomingReady };
  Connect ();
  EXPECT_NE (Disk (), nullptr);
}

TEST_F (ScsiTest, BlockIoRefusesBadRequests) {
  Adapter.Luns[0].WriteProtected = true;
  Connect ();
  EFI_BLOCK_IO_PROTOCOL *BlockIo = Disk ();
  ASSERT_NE (BlockIo, nullptr);
  EXPECT_TRUE (BlockIo->Media->ReadOnly);
  Bytes  Storage;
  UINT8 *Buffer = Aligned (Storage, 2048);
  // Off by 4 from a 16-byte boundary, which breaks the alignment of 8.
  EXPECT_EQ (BlockIo->ReadBlocks (BlockIo, 0, 0, 512, Buffer + 4), EFI_INVALID_PARAMETER);   // IoAlign 8
  EXPECT_EQ (BlockIo->ReadBlocks (BlockIo, 0, 0, 500, Buffer), EFI_BAD_BUFFER_SIZE);
  // 1024 bytes are two blocks, but 999 is the last one.
  EXPECT_EQ (BlockIo->ReadBlocks (BlockIo, 0, 999, 1024, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BlockIo->ReadBlocks (BlockIo, 0, 1000, 512, Buffer), EFI_INVALID_PARAMETER);
  // The media ID 5 does not match; the other calls pass 0.
  EXPECT_EQ (BlockIo->ReadBlocks (BlockIo, 5, 0, 512, Buffer), EFI_MEDIA_CHANGED);
  EXPECT_EQ (BlockIo->ReadBlocks (BlockIo, 0, 0, 512, nullptr), EFI_INVALID_PARAMETER);
  // An empty read succeeds, given that its other arguments are valid.
  EXPECT_EQ (BlockIo->ReadBlocks (BlockIo, 0, 0, 0, Buffer), EFI_SUCCESS);
  EXPECT_EQ (BlockIo->WriteBlocks (BlockIo, 0, 0, 512, Buffer), EFI_WRITE_PROTECTED);
  EXPECT_EQ (BlockIo->ReadBlocks (BlockIo, 0, 999, 512, Buffer), EFI_SUCCESS);
}

TEST_F (ScsiTest, FlushSynchronizesTheCacheAndAUnitWithoutOneIsFine) {
  Connect ();
  EFI_BLOCK_IO_PROTOCOL *BlockIo = Disk ();
  ASSERT_NE (BlockIo, nullptr);
  EXPECT_EQ (BlockIo->FlushBlocks (BlockIo), EFI_SUCCESS);
  // The last command sent must be the 10-byte SYNCHRONIZE CACHE.
  EXPECT_EQ (Adapter.Opcodes.back (), 0x35);
  Adapter.IllegalSync = true;
  // The unit now rejects the command as unknown, and the flush must treat that as nothing to do.
  EXPECT_EQ (BlockIo->FlushBlocks (BlockIo), EFI_SUCCESS);
}

TEST_F (ScsiTest, AChannelThatListsUnitsWithoutEndIsCutShort) {
  Adapter.EndlessUnits = true;
  Connect ();
  // Every unit it names fails selection: no child, and the walk ends.
  EXPECT_TRUE (Handles (&gEfiScsiIoProtocolGuid).empty ());
  // Each named unit costs one INQUIRY, recorded before its selection fails, so the count shows how
  // far the bus driver walked.
  EXPECT_EQ (std::count (Adapter.Opcodes.begin (), Adapter.Opcodes.end (), 0x12), (long)SCSI_BUS_MAX_DEVICES);
}

}  // namespace
