// Block I/O over a disk image file (512-byte blocks, read-only when the file is) and over each
// partition of it, plus the disk information protocol of an AHCI disk with its IDENTIFY data.
#include "devices/storage/Storage.h"
#include "core/HostUtil.h"
#include "core/TestInputs.h"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace hostfw {

namespace {

// Serves block reads and writes from a disk image through one host file descriptor.
// BlockDeviceOpenDisk opens the image and describes it as a medium, and BlockDeviceOpenPartition
// makes a second device that shares the descriptor and shifts its blocks by the partition's start.
// Protocol calls arrive with a pointer to a member of a device, which is traced back to the device
// and looked up in one shared list before use. Transfers then pass TransferCheck, which keeps a
// partition's access inside its own blocks. BlockDevicesForget ends the life of disks and
// partitions together.
constexpr UINT32 kBlockSize = 512;
// Partitions copy this with the rest of their disk's medium, so one value is valid for both.
constexpr UINT32 kMediaId   = 1;

// The list of live devices: DeviceNew adds to it, BlockDevicesForget empties it, and the protocol
// functions accept only devices found in it.
std::vector<BlockDevice *> &
Devices ()
{
  // Never destroyed: devices may be used until the process ends.
  static auto *S = new std::vector<BlockDevice *>;
  return *S;
}

// Works back from the address of an embedded member to the record around it. The result is only a
// candidate until the list confirms it, so the address is compared first and Signature is read
// only after a match. A null pointer returns without the misuse report.
template <typename Member>
BlockDevice *
DeviceFrom (Member *Pointer, Member BlockDevice::*Field, const char *Service)
{
  if (Pointer == nullptr) {
    return nullptr;
  }
  auto *Device = RecordOfMember (Pointer, Field);
  for (BlockDevice *Known : Devices ()) {
    if (Known == Device && Device->Signature == BlockDevice::kSignature) {
      return Device;
    }
  }
  Misuse ("%s called on %p, which is no block device of hostfw", Service, (void *)Pointer);
  return nullptr;
}

BlockDevice *
DeviceFromBlockIo (EFI_BLOCK_IO_PROTOCOL *This, const char *Service)
{
  return DeviceFrom (This, &BlockDevice::BlockIo, Service);
}

// Partitions carry no disk information, so for a device with a parent this answers null and the
// callers return EFI_INVALID_PARAMETER.
BlockDevice *
DeviceFromDiskInfo (EFI_DISK_INFO_PROTOCOL *This, const char *Service)
{
  BlockDevice *Device = DeviceFrom (This, &BlockDevice::DiskInfo, Service);
  return Device != nullptr && Device->Parent == nullptr ? Device : nullptr;
}

// The checks of every read and write, first failure answered: a changed medium, a read-only one,
// no buffer, a size that is no whole number of blocks, a range past the last block, an unaligned
// buffer.
EFI_STATUS
TransferCheck (const BlockDevice *Device, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, const VOID *Buffer,
               bool Write)
{
  const EFI_BLOCK_IO_MEDIA &Media = Device->Media;
  if (MediaId != Media.MediaId) {
    return EFI_MEDIA_CHANGED;
  }
  if (Write && Media.ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (BufferSize % Media.BlockSize != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // An empty transfer succeeds even at a block past the end, but only after the medium, write
  // protection and buffer were checked.
  if (BufferSize == 0) {
    return EFI_SUCCESS;
  }
  UINT64 Blocks = BufferSize / Media.BlockSize;
  // Written as a subtraction because Lba plus Blocks could wrap; the first half keeps LastBlock -
  // Lba from wrapping in turn. With LastBlock 99 and Lba 98, two blocks pass (1 is not above 1)
  // and three are refused (2 is).
  if (Lba > Media.LastBlock || Blocks - 1 > Media.LastBlock - Lba) {
    return EFI_INVALID_PARAMETER;
  }
  // Zero and one both mean no requirement. The mask test works for powers of two: with 16, an
  // address ending in hex 8 is refused.
  if (Media.IoAlign > 1 && ((UINTN)Buffer & (Media.IoAlign - 1)) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// There is no device state to reset, so only the pointer is checked.
EFI_STATUS EFIAPI
BlockReset (EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN ExtendedVerification)
{
  return DeviceFromBlockIo (This, "Reset") != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI
BlockRead (EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer)
{
  BlockDevice *Device = DeviceFromBlockIo (This, "ReadBlocks");
  if (Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = TransferCheck (Device, MediaId, Lba, BufferSize, Buffer, false);
  if (EFI_ERROR (Status) || BufferSize == 0) {
    return Status;
  }
  // Lba counts from the start of this device. In a partition starting at block 2048, Lba 1 is
  // block 2049 of the image, byte 1049088.
  UINT64 Offset = (Device->FirstBlock + Lba) * kBlockSize;
  // Short: a host error, or the image shrank under the machine.
  return HostRead (Device->Fd, Buffer, BufferSize, (off_t)Offset) == BufferSize ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI
BlockWrite (EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer)
{
  BlockDevice *Device = DeviceFromBlockIo (This, "WriteBlocks");
  if (Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = TransferCheck (Device, MediaId, Lba, BufferSize, Buffer, true);
  if (EFI_ERROR (Status) || BufferSize == 0) {
    return Status;
  }
  UINT64 Offset = (Device->FirstBlock + Lba) * kBlockSize;
  // A short write is an error, though the blocks before the failure may already have changed in
  // the image.
  return HostWrite (Device->Fd, Buffer, BufferSize, (off_t)Offset) == BufferSize ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI
BlockFlush (EFI_BLOCK_IO_PROTOCOL *This)
{
  BlockDevice *Device = DeviceFromBlockIo (This, "FlushBlocks");
  if (Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The descriptor is shared, so flushing a partition also flushes the rest of its disk. A
  // read-only device has nothing to flush and succeeds.
  if (!Device->Media.ReadOnly && fdatasync (Device->Fd) != 0) {
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

// The template DeviceNew copies. Media is null here because it has to point into each device.
constexpr EFI_BLOCK_IO_PROTOCOL mBlockIoFunctions = {
  .Revision    = EFI_BLOCK_IO_PROTOCOL_REVISION3,
  .Media       = nullptr,
  .Reset       = BlockReset,
  .ReadBlocks  = BlockRead,
  .WriteBlocks = BlockWrite,
  .FlushBlocks = BlockFlush,
};

// Inquiry data is not provided: a valid disk answers EFI_NOT_FOUND and the output arguments are
// not touched. DiskSenseData does the same.
EFI_STATUS EFIAPI
DiskInquiry (EFI_DISK_INFO_PROTOCOL *This, VOID *InquiryData, UINT32 *InquiryDataSize)
{
  return DeviceFromDiskInfo (This, "Inquiry") != nullptr ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI
DiskIdentify (EFI_DISK_INFO_PROTOCOL *This, VOID *IdentifyData, UINT32 *IdentifyDataSize)
{
  BlockDevice *Device = DeviceFromDiskInfo (This, "Identify");
  if (Device == nullptr || IdentifyDataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The size is checked before the buffer, so a caller can pass a size of zero and a null buffer
  // to learn how much room is needed.
  if (*IdentifyDataSize < sizeof (Device->Identify)) {
    *IdentifyDataSize = sizeof (Device->Identify);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (IdentifyData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  memcpy (IdentifyData, Device->Identify, sizeof (Device->Identify));
  *IdentifyDataSize = sizeof (Device->Identify);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
DiskSenseData (EFI_DISK_INFO_PROTOCOL *This, VOID *SenseData, UINT32 *SenseDataSize, UINT8 *SenseDataNumber)
{
  return DeviceFromDiskInfo (This, "SenseData") != nullptr ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI
DiskWhichIde (EFI_DISK_INFO_PROTOCOL *This, UINT32 *IdeChannel, UINT32 *IdeDevice)
{
  BlockDevice *Device = DeviceFromDiskInfo (This, "WhichIde");
  if (Device == nullptr || IdeChannel == nullptr || IdeDevice == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *IdeChannel = Device->Port;   // for an AHCI disk: the port and the port multiplier's port
  *IdeDevice  = 0;
  return EFI_SUCCESS;
}

// An ATA string field: two characters per word, the first in the high byte, blank-padded.
void
IdentifyString (UINT16 *Words, size_t FirstWord, size_t WordCount, const std::string &Text)
{
  // Text longer than the field is cut. "1.0" in four words becomes 0x312E, 0x3020, 0x2020, 0x2020.
  for (size_t Index = 0; Index < WordCount * 2; Index++) {
    UINT8 Char = Index < Text.size () ? (UINT8)Text[Index] : (UINT8)' ';
    UINT16 &Word = Words[FirstWord + Index / 2];
    // Replaces one half of the word and keeps the other, so the two characters can be stored one
    // after the other.
    Word         = Index % 2 == 0 ? (UINT16)((Word & 0x00FF) | Char << 8) : (UINT16)((Word & 0xFF00) | Char);
  }
}

// IDENTIFY DEVICE data of a non-rotating LBA48 disk of Blocks 512-byte sectors.
void
IdentifyBuild (BlockDevice *Device, UINT64 Blocks)
{
  UINT16 Words[256] = {};
  Words[0]          = 0x0040;   // fixed, not removable
  Words[1]          = 16383;    // the legacy geometry ATA gives for large disks
  Words[3]          = 16;
  Words[6]          = 63;
  // The port number makes the serial numbers of disks on different ports differ, so Port must be
  // set before this function runs.
  IdentifyString (Words, 10, 10, "HOSTFW" + std::to_string (Device->Port));
  IdentifyString (Words, 23, 4, "1.0");
  IdentifyString (Words, 27, 20, "hostfw disk image");
  Words[47]  = 0x8001;
  Words[49]  = 0x0300;   // LBA and DMA
  Words[53]  = 0x0006;
  // The 28-bit count stops at its maximum, and the cap comes before the narrowing cast so that
  // large counts do not wrap. For 0x20000000 blocks, words 60 and 61 hold 0xFFFF and 0x0FFF, while
  // words 100 to 103 hold the true count.
  UINT32 Lba28 = (UINT32)std::min<UINT64> (Blocks, 0x0FFFFFFF);
  Words[60]  = (UINT16)Lba28;
  Words[61]  = (UINT16)(Lba28 >> 16);
  Words[80]  = 0x01F0;   // ATA/ATAPI-4 to -8
  Words[83]  = 0x4400;   // LBA48 supported
  Words[86]  = 0x0400;   // LBA48 enabled
  for (int Index = 0; Index < 4; Index++) {
    // Sixteen bits per word, lowest first.
    Words[100 + Index] = (UINT16)(Blocks >> (16 * Index));
  }
  Words[106] = 0x4000;   // one 512-byte logical sector per physical sector
  Words[217] = 0x0001;   // not rotating
  Words[255] = 0x00A5;
  UINT8 *Bytes = Device->Identify;
  for (int Index = 0; Index < 256; Index++) {
    // Stores the low byte first whatever the byte order of the host.
    LeWrite16 (Bytes + 2 * Index, Words[Index]);
  }
  UINT8 Sum = 0;
  // Has to run after the last word is stored, since a later change would spoil the checksum. A sum
  // of 0xF0 gives 0x10, and a sum of zero gives 0x100, which the cast turns into zero.
  for (int Index = 0; Index < 511; Index++) {
    Sum = (UINT8)(Sum + Bytes[Index]);
  }
  Bytes[511] = (UINT8)(0x100 - Sum);   // the checksum byte makes all 512 bytes sum to zero
}

// Makes an empty device and enters it in the list, which from then on keeps it for
// BlockDevicesForget to delete. The caller fills in the image, the descriptor and the medium.
BlockDevice *
DeviceNew ()
{
  auto *Device    = new BlockDevice;
  Device->BlockIo = mBlockIoFunctions;
  // Must follow the copy of the template, which would set the pointer back to null.
  Device->BlockIo.Media = &Device->Media;
  Device->Media   = {};
  Device->DiskInfo = {};
  Device->PartitionInfo = {};
  memset (Device->Identify, 0, sizeof (Device->Identify));
  Devices ().push_back (Device);
  return Device;
}

}  // namespace

// Returns null on failure and puts the reason in Error, which must not be null; on success Error
// is not written.
BlockDevice *
BlockDeviceOpenDisk (const std::string &Image, UINT32 Port, std::string *Error)
{
  struct stat Stat;
  if (stat (Image.c_str (), &Stat) != 0) {
    *Error = strerror (errno);
    return nullptr;
  }
  if (!S_ISREG (Stat.st_mode)) {
    *Error = "not a regular file";
    return nullptr;
  }
  // Without this, an empty or tiny file would give zero blocks, and LastBlock would wrap to the
  // largest number.
  if (Stat.st_size < (off_t)kBlockSize) {
    *Error = "smaller than one block of 512 bytes";
    return nullptr;
  }
  // The mode decides, since root may write any file: a file without write bits is a read-only disk.
  bool ReadOnly = (Stat.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  // A file with write bits that still cannot be opened for writing, for example for lack of
  // permission, falls through to the read-only open below. If that fails too, its error is the one
  // reported.
  int  Fd       = ReadOnly ? -1 : open (Image.c_str (), O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    ReadOnly = true;
    Fd       = open (Image.c_str (), O_RDONLY | O_CLOEXEC);
  }
  if (Fd < 0) {
    *Error = strerror (errno);
    return nullptr;
  }
  TestInputFile (Image);
  BlockDevice *Device = DeviceNew ();
  Device->Image       = Image;
  Device->Fd          = Fd;
  Device->Port        = Port;
  // Rounds down: an image of 1000 bytes has one block, and its last 488 bytes are out of reach.
  UINT64 Blocks       = (UINT64)Stat.st_size / kBlockSize;
  EFI_BLOCK_IO_MEDIA &Media              = Device->Media;
  Media.MediaId                          = kMediaId;
  Media.RemovableMedia                   = FALSE;
  Media.MediaPresent                     = TRUE;
  Media.LogicalPartition                 = FALSE;
  Media.ReadOnly                         = ReadOnly ? TRUE : FALSE;
  Media.WriteCaching                     = FALSE;
  Media.BlockSize                        = kBlockSize;
  Media.IoAlign                          = 0;
  // If the option was given more than once, the last value counts. Base 0 accepts both 16 and
  // 0x10, and text that is no number gives zero, meaning no alignment.
  auto Align = MachineOptions ().DeviceValues.find (kDiskAlignOption);
  if (Align != MachineOptions ().DeviceValues.end () && !Align->second.empty ()) {
    Media.IoAlign = (UINT32)strtoul (Align->second.back ().c_str (), nullptr, 0);
  }
  Media.LastBlock                        = Blocks - 1;
  Media.LowestAlignedLba                 = 0;
  Media.LogicalBlocksPerPhysicalBlock    = 1;
  Media.OptimalTransferLengthGranularity = 0;
  Device->DiskInfo = { gEfiDiskInfoAhciInterfaceGuid, DiskInquiry, DiskIdentify, DiskSenseData, DiskWhichIde };
  IdentifyBuild (Device, Blocks);
  if (Stat.st_size % kBlockSize != 0) {
    DebugLog ("storage: --disk %s: the last %llu bytes are no whole block and stay unused", Image.c_str (),
              (unsigned long long)(Stat.st_size % kBlockSize));
  }
  return Device;
}

// Borrows the disk's descriptor instead of duplicating it, so the partition is usable only while
// the disk is open. DiskInfo stays empty, as it describes whole disks.
BlockDevice *
BlockDeviceOpenPartition (BlockDevice *Disk, const FoundPartition &Partition)
{
  BlockDevice *Device            = DeviceNew ();
  Device->Image                  = Disk->Image;
  Device->Fd                     = Disk->Fd;
  Device->Port                   = Disk->Port;
  Device->Parent                 = Disk;
  // Counts from the start of the image, so a transfer needs a single addition and no walk up the
  // parents.
  Device->FirstBlock             = Disk->FirstBlock + Partition.Start;
  // Copies the values into the partition's own medium, which its protocol already points to; the
  // fields that differ are changed after the copy.
  Device->Media                  = Disk->Media;
  Device->Media.LogicalPartition = TRUE;
  // Needs a partition of at least one block, as zero would wrap. A partition of 1000 blocks ends
  // at 999.
  Device->Media.LastBlock        = Partition.Blocks - 1;
  Device->PartitionInfo          = Partition.Info;
  return Device;
}

// Invalidates each device pointer and protocol handed out before; the list is empty afterwards and
// can be filled again.
void
BlockDevicesForget ()
{
  for (BlockDevice *Device : Devices ()) {
    // Only whole disks close the descriptor, or it would be closed again for each partition.
    // Parent is compared and not followed, because the disk may already have been deleted earlier
    // in this loop.
    if (Device->Parent == nullptr && Device->Fd >= 0) {
      close (Device->Fd);
    }
    Device->Signature = 0;
    delete Device;
  }
  Devices ().clear ();
}

}  // namespace hostfw
