// A test-side SCSI adapter: an Extended SCSI Pass Thru with one direct-access unit (target 0,
// LUN 0) whose blocks are the file "scsi-lun0.img" of the first file system that has it, read
// into memory at the start; writes change the memory and go on to the file while the file system
// takes them (U-Boot's FAT writes no file in place: there the LUN's changes stay in memory). Like a
// real unit it reports a power-on unit attention to the first command other than INQUIRY and
// REQUEST SENSE, and like a small adapter it refuses transfers above 64 KiB with
// EFI_BAD_BUFFER_SIZE and asks for 4-byte aligned buffers.
#include <Guid/FileInfo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/ExtScsiPassThru.h>
#include <Protocol/ScsiIo.h>
#include <Protocol/SimpleFileSystem.h>
#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Loads the backing file, then publishes a new handle with a device path and the pass-thru
// protocol. Commands arrive at FakePassThru, which answers small queries through Reply, moves
// blocks through Transfer and reports refusals by the unit through CheckCondition. The state is
// one set of globals for one unit: mData holds the blocks, and mFile stays open behind it for
// writes and flushes. OpenBackingFile must succeed before the protocol is installed, because the
// command path uses mFile and mData without testing them.
const CHAR8 *const gEfiCallerBaseName = "FakeScsiPassThru";

namespace {

constexpr UINT32 kBlockSize   = 512;
constexpr UINT32 kMaxTransfer = 64 * 1024;

EFI_FILE_PROTOCOL          *mFile;
UINT8                      *mData;
UINT64                      mBlocks;
// Set by how the file could be opened. It decides both the refusal of writes in Transfer and the
// write-protect bit in MODE SENSE, so the two agree.
BOOLEAN                     mWritable;
// Drops to FALSE at the first failed file write and is not raised again, so later writes change
// mData alone.
BOOLEAN                     mWriteThrough = TRUE;
BOOLEAN                     mUnitAttention = TRUE;
// Keeps the sense data of the last check condition for REQUEST SENSE; a command that succeeds does
// not clear it.
UINT8                       mSense[18];
// The last field is IoAlign; the mask of 3 in FakePassThru must match this 4.
EFI_EXT_SCSI_PASS_THRU_MODE mMode = { 0, EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_PHYSICAL | EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_LOGICAL, 4 };

// Code that walks a device path steps by each node's length, so the end node must follow the
// vendor node directly. The length is stored low byte first.
struct {
  VENDOR_DEVICE_PATH       Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
} mPath = {
  { { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, { sizeof (VENDOR_DEVICE_PATH), 0 } },
    { 0x5E3A9C71, 0x0D42, 0x4B8F, { 0xA6, 0x13, 0x27, 0xC9, 0x8E, 0x51, 0xF0, 0x6D } } },
  { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { 4, 0 } },
};

// Reads a big-endian number: 00 01 00 00 gives 65536. The casts come before the shifts so that a
// first byte of 0x80 or more does not land in the sign bit of an int.
UINT32 Be32 (const UINT8 *B) { return (UINT32)B[0] << 24 | (UINT32)B[1] << 16 | (UINT32)B[2] << 8 | B[3]; }
UINT64 Be64 (const UINT8 *B) { return (UINT64)Be32 (B) << 32 | Be32 (B + 4); }
VOID   PutBe32 (UINT8 *B, UINT32 V) { B[0] = (UINT8)(V >> 24); B[1] = (UINT8)(V >> 16); B[2] = (UINT8)(V >> 8); B[3] = (UINT8)V; }

// Returns EFI_SUCCESS because the adapter did deliver the command; the failure is told by
// TargetStatus and the sense data, and both transfer lengths become zero.
EFI_STATUS
CheckCondition (EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet, UINT8 Key, UINT8 Asc)
{
  ZeroMem (mSense, sizeof (mSense));
  // Fixed-format sense: the key is in byte 2 and the additional code in byte 12. Byte 7 counts
  // what follows it, 18 - 8 = 10.
  mSense[0]  = 0x70;
  mSense[2]  = Key;
  mSense[7]  = 10;
  mSense[12] = Asc;
  Packet->TargetStatus     = EFI_SCSI_IO_STATUS_TARGET_CHECK_CONDITION;
  Packet->InTransferLength = Packet->OutTransferLength = 0;
  // SenseDataLength is the caller's room on entry and the bytes given on return: room for 252
  // yields 18, room for 8 yields 8.
  UINT8 Length = Packet->SenseDataLength < sizeof (mSense) ? Packet->SenseDataLength : (UINT8)sizeof (mSense);
  if (Packet->SenseData != nullptr) {
    CopyMem (Packet->SenseData, mSense, Length);
  }
  Packet->SenseDataLength = Length;
  return EFI_SUCCESS;
}

EFI_STATUS
Reply (EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet, const UINT8 *Data, UINT32 Size)
{
  // A caller may ask for less than there is: an INQUIRY with room for 36 of the 96 bytes gets 36,
  // and the length says so.
  UINT32 Length = Size < Packet->InTransferLength ? Size : Packet->InTransferLength;
  if (Length > 0) {
    CopyMem (Packet->InDataBuffer, Data, Length);
  }
  Packet->InTransferLength = Length;
  Packet->TargetStatus     = EFI_SCSI_IO_STATUS_TARGET_GOOD;
  Packet->SenseDataLength  = 0;
  return EFI_SUCCESS;
}

// Size, range and write protection are checked before a byte is copied, so a refused request
// leaves the memory and the file as they were.
EFI_STATUS
Transfer (EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet, BOOLEAN Write, UINT64 Lba, UINT32 Count)
{
  // Widened first: 8388608 blocks of 512 bytes are 2^32, which would wrap to 0 in 32 bits and pass
  // the size check.
  UINT64 Bytes  = (UINT64)Count * kBlockSize;
  UINT32 Buffer = Write ? Packet->OutTransferLength : Packet->InTransferLength;
  if (Bytes > kMaxTransfer) {
    // The lengths carry the limit back so that the caller can cut its request: 129 blocks are
    // 66048 bytes and are refused with 65536, while 128 blocks pass.
    Packet->InTransferLength = Packet->OutTransferLength = kMaxTransfer;
    return EFI_BAD_BUFFER_SIZE;
  }
  // Testing Lba first keeps the subtraction from wrapping. With 1000 blocks, Lba 999 and Count 2
  // fail because only 1 block is left. A buffer shorter than the request takes the same exit.
  if (Lba > mBlocks || Count > mBlocks - Lba || Buffer < Bytes) {
    return CheckCondition (Packet, 0x5, 0x21);   // logical block address out of range
  }
  if (Write && !mWritable) {
    return CheckCondition (Packet, 0x7, 0x27);   // write protected
  }
  UINT8 *At = mData + Lba * kBlockSize;
  if (Write) {
    CopyMem (At, Packet->OutDataBuffer, (UINTN)Bytes);
    // Write replaces Size with the bytes it wrote, so a partial write is caught by comparing it
    // with Bytes. The memory is already changed by then, and the command still ends well.
    UINTN Size = (UINTN)Bytes;
    if (mWriteThrough && (EFI_ERROR (mFile->SetPosition (mFile, Lba * kBlockSize)) ||
                          EFI_ERROR (mFile->Write (mFile, &Size, At)) || Size != Bytes)) {
      DEBUG ((DEBUG_WARN, "FakeScsiPassThru: the backing file takes no writes; the LUN keeps them in memory\n"));
      mWriteThrough = FALSE;
    }
  } else {
    CopyMem (Packet->InDataBuffer, At, (UINTN)Bytes);
  }
  if (Write) {
    Packet->OutTransferLength = (UINT32)Bytes;
    Packet->InTransferLength  = 0;
  } else {
    Packet->InTransferLength  = (UINT32)Bytes;
    Packet->OutTransferLength = 0;
  }
  Packet->TargetStatus    = EFI_SCSI_IO_STATUS_TARGET_GOOD;
  Packet->SenseDataLength = 0;
  return EFI_SUCCESS;
}

// Checks run from the outside in: arguments, address, buffer alignment, pending unit attention,
// and last the opcode in the first command byte.
EFI_STATUS EFIAPI
FakePassThru (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 *Target, UINT64 Lun,
              EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet, EFI_EVENT Event)
{
  if (Target == nullptr || Packet == nullptr || Packet->Cdb == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Target[0] != 0 || Lun != 0) {
    Packet->HostAdapterStatus = EFI_SCSI_IO_STATUS_HOST_ADAPTER_SELECTION_TIMEOUT;
    return EFI_TIMEOUT;
  }
  const UINT8 *Cdb = (const UINT8 *)Packet->Cdb;
  if ((Packet->InDataBuffer != nullptr && ((UINTN)Packet->InDataBuffer & 3) != 0) ||
      (Packet->OutDataBuffer != nullptr && ((UINTN)Packet->OutDataBuffer & 3) != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  Packet->HostAdapterStatus = EFI_SCSI_IO_STATUS_HOST_ADAPTER_OK;
  if (Cdb[0] != 0x12 && Cdb[0] != 0x03 && mUnitAttention) {
    // Cleared before it is reported, so the same command sent again is carried out.
    mUnitAttention = FALSE;
    return CheckCondition (Packet, 0x6, 0x29);   // power on or reset occurred
  }
  UINT8 Data[96] = {};
  switch (Cdb[0]) {
    case 0x12:   // INQUIRY
      Data[0] = 0x00;
      Data[2] = 0x05;
      Data[3] = 0x02;
      // Counts the bytes after byte 4: 96 - 5 = 91.
      Data[4] = sizeof (Data) - 5;
      // Space-padded fields without a terminator: 8 bytes of vendor, 16 of product, 4 of revision.
      CopyMem (Data + 8, "TESTBED FAKE DISK       0001", 28);
      return Reply (Packet, Data, sizeof (Data));
    case 0x00:   // TEST UNIT READY
      return Reply (Packet, Data, 0);
    case 0x03:   // REQUEST SENSE
      return Reply (Packet, mSense, sizeof (mSense));
    case 0x25:   // READ CAPACITY (10)
      // The reply holds the last block's address, not the count: 2048 blocks give 2047.
      // OpenBackingFile refuses zero blocks, so the subtraction does not wrap.
      PutBe32 (Data, mBlocks - 1 > 0xFFFFFFFF ? 0xFFFFFFFF : (UINT32)(mBlocks - 1));
      PutBe32 (Data + 4, kBlockSize);
      return Reply (Packet, Data, 8);
    case 0x1A:   // MODE SENSE (6)
      Data[0] = 3;
      Data[2] = mWritable ? 0 : 0x80;
      return Reply (Packet, Data, 4);
    case 0x35:   // SYNCHRONIZE CACHE (10)
      mFile->Flush (mFile);
      return Reply (Packet, Data, 0);
    case 0x28:
      // The 10-byte commands hold the address in bytes 2 to 5 and the block count in bytes 7 and
      // 8; the 16-byte ones below use bytes 2 to 9 and 10 to 13.
      return Transfer (Packet, FALSE, Be32 (Cdb + 2), (UINT32)Cdb[7] << 8 | Cdb[8]);
    case 0x2A:
      return Transfer (Packet, TRUE, Be32 (Cdb + 2), (UINT32)Cdb[7] << 8 | Cdb[8]);
    case 0x88:
      return Transfer (Packet, FALSE, Be64 (Cdb + 2), Be32 (Cdb + 10));
    case 0x8A:
      return Transfer (Packet, TRUE, Be64 (Cdb + 2), Be32 (Cdb + 10));
    default:
      return CheckCondition (Packet, 0x5, 0x20);   // invalid command operation code
  }
}

// A first target byte of 0xFF starts the walk and yields the one unit; any other value ends it.
EFI_STATUS EFIAPI
FakeGetNextTargetLun (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 **Target, UINT64 *Lun)
{
  if (Target == nullptr || *Target == nullptr || Lun == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((*Target)[0] == 0xFF) {
    ZeroMem (*Target, TARGET_MAX_BYTES);
    *Lun = 0;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
FakeBuildDevicePath (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 *Target, UINT64 Lun, EFI_DEVICE_PATH_PROTOCOL **Path)
{
  if (Target == nullptr || Path == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Target[0] != 0 || Lun != 0) {
    return EFI_NOT_FOUND;
  }
  *Path = CreateDeviceNode (MESSAGING_DEVICE_PATH, MSG_SCSI_DP, sizeof (SCSI_DEVICE_PATH));
  return *Path == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Any SCSI node maps to the one unit, since only its type and subtype are looked at.
EFI_STATUS EFIAPI
FakeGetTargetLun (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 **Target, UINT64 *Lun)
{
  if (Path == nullptr || Target == nullptr || *Target == nullptr || Lun == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (DevicePathType (Path) != MESSAGING_DEVICE_PATH || DevicePathSubType (Path) != MSG_SCSI_DP) {
    return EFI_UNSUPPORTED;
  }
  ZeroMem (*Target, TARGET_MAX_BYTES);
  *Lun = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeResetChannel (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FakeResetTargetLun (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 *Target, UINT64 Lun) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI
FakeGetNextTarget (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 **Target)
{
  if (Target == nullptr || *Target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((*Target)[0] == 0xFF) {
    ZeroMem (*Target, TARGET_MAX_BYTES);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_EXT_SCSI_PASS_THRU_PROTOCOL mPassThru = { &mMode, FakePassThru, FakeGetNextTargetLun, FakeBuildDevicePath,
                                              FakeGetTargetLun, FakeResetChannel, FakeResetTargetLun,
                                              FakeGetNextTarget };

// The backing file on the first file system that has it, read-write where the volume lets.
BOOLEAN
OpenBackingFile ()
{
  EFI_HANDLE *Handles = EfiLibLocateHandles (&gEfiSimpleFileSystemProtocolGuid);
  for (UINTN Index = 0; Handles != nullptr && Handles[Index] != nullptr && mFile == nullptr; Index++) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
    EFI_FILE_PROTOCOL               *Root = nullptr;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiSimpleFileSystemProtocolGuid, (VOID **)&Fs)) ||
        EFI_ERROR (Fs->OpenVolume (Fs, &Root))) {
      continue;
    }
    mWritable = !EFI_ERROR (Root->Open (Root, &mFile, (CHAR16 *)u"scsi-lun0.img",
                                        EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0));
    if (!mWritable) {
      // The loop condition and the test after the loop take a non-null mFile as found, so the
      // failed attempt must not leave a value here.
      mFile = nullptr;
      Root->Open (Root, &mFile, (CHAR16 *)u"scsi-lun0.img", EFI_FILE_MODE_READ, 0);
    }
    Root->Close (Root);
  }
  FreePool (Handles);
  if (mFile == nullptr) {
    return FALSE;
  }
  // The file's name follows the fixed fields of EFI_FILE_INFO, so the buffer is larger than the
  // structure.
  UINT8 Info[512];
  UINTN Size = sizeof (Info);
  if (EFI_ERROR (mFile->GetInfo (mFile, &gEfiFileInfoGuid, &Size, Info))) {
    return FALSE;
  }
  // Rounds down: a file of 1300 bytes gives 2 blocks, and its last 276 bytes are not part of the
  // LUN.
  mBlocks = ((EFI_FILE_INFO *)Info)->FileSize / kBlockSize;
  // The upper limit is 64 MiB, or 131072 blocks, since the whole LUN is held in pool memory.
  if (mBlocks == 0 || mBlocks > 64 * 1024 * 1024 / kBlockSize) {
    return FALSE;
  }
  UINTN Bytes = (UINTN)mBlocks * kBlockSize;
  mData       = (UINT8 *)AllocatePool (Bytes);
  // Read updates Bytes to what it delivered, so a short read fails here and does not leave part of
  // mData unfilled.
  return mData != nullptr && !EFI_ERROR (mFile->SetPosition (mFile, 0)) &&
         !EFI_ERROR (mFile->Read (mFile, &Bytes, mData)) && Bytes == mBlocks * kBlockSize;
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  if (!OpenBackingFile ()) {
    DEBUG ((DEBUG_ERROR, "FakeScsiPassThru: no scsi-lun0.img on any file system\n"));
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces (&Handle, &gEfiDevicePathProtocolGuid, &mPath,
                                                 &gEfiExtScsiPassThruProtocolGuid, &mPassThru, nullptr);
}
