// The SCSI disk driver: block I/O and disk information (its INQUIRY data) on the SCSI I/O of a
// direct-access device. The disk is sized with READ CAPACITY (10, then 16 when it has 2^32 blocks
// or more) and moved with READ and WRITE (10, or 16 beyond 2^32 blocks), in commands no larger
// than the adapter takes; sense data decides whether a command runs again (unit attention, busy,
// becoming ready) or fails.
#include "platform/scsi/Scsi.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// When the result is FALSE, Info is left as it was. Otherwise its three fields are all set, with 0
// for codes that a short fixed reply does not reach.
BOOLEAN
ScsiParseSense (const UINT8 *Sense, UINTN Length, SCSI_SENSE_INFO *Info)
{
  if (Sense == nullptr || Length < 2) {
    return FALSE;
  }
  // The top bit is not part of the response code, so 0xF0 counts as 0x70. A cleared buffer gives
  // code 0, which matches neither format.
  UINT8 Code = Sense[0] & 0x7F;
  // In the fixed format the key is in byte 2 and the codes are in bytes 12 and 13. With byte 0 =
  // 0x70, byte 2 = 0x02 and byte 12 = 0x3A the result is NOT_READY with medium not present; if
  // only 8 bytes came, the key is still used and both codes are 0.
  if ((Code == 0x70 || Code == 0x71) && Length >= 3) {
    Info->Key  = Sense[2] & 0x0F;
    Info->Asc  = Length >= 13 ? Sense[12] : 0;
    Info->Ascq = Length >= 14 ? Sense[13] : 0;
    return TRUE;
  }
  // The descriptor format has the key and codes next to each other in bytes 1 to 3, so four bytes
  // are enough.
  if ((Code == 0x72 || Code == 0x73) && Length >= 4) {
    Info->Key  = Sense[1] & 0x0F;
    Info->Asc  = Sense[2];
    Info->Ascq = Sense[3];
    return TRUE;
  }
  return FALSE;
}

namespace {

// SCSI fields are big-endian: 0x00012345 is stored as 00 01 23 45. Writing byte by byte also works
// at unaligned places such as Cdb + 2.
VOID
PutBe32 (UINT8 *Bytes, UINT32 Value)
{
  Bytes[0] = (UINT8)(Value >> 24);
  Bytes[1] = (UINT8)(Value >> 16);
  Bytes[2] = (UINT8)(Value >> 8);
  Bytes[3] = (UINT8)Value;
}

// The high half goes first, so block 0x100000000 becomes 00 00 00 01 00 00 00 00.
VOID
PutBe64 (UINT8 *Bytes, UINT64 Value)
{
  PutBe32 (Bytes, (UINT32)(Value >> 32));
  PutBe32 (Bytes + 4, (UINT32)Value);
}

UINT32
GetBe32 (const UINT8 *Bytes)
{
  // The casts come before the shifts, since a byte of 0x80 or more shifted by 24 would not fit a
  // signed int.
  return (UINT32)Bytes[0] << 24 | (UINT32)Bytes[1] << 16 | (UINT32)Bytes[2] << 8 | Bytes[3];
}

UINT64
GetBe64 (const UINT8 *Bytes)
{
  return (UINT64)GetBe32 (Bytes) << 32 | GetBe32 (Bytes + 4);
}

// The block I/O struct is a member of SCSI_DISK, so the record is found from its address. This
// works only for a protocol this driver installed.
SCSI_DISK *
DiskOf (EFI_BLOCK_IO_PROTOCOL *This)
{
  return RecordFromInterface<&SCSI_DISK::BlockIo> (This);
}

// Disk information of the SCSI interface: the INQUIRY data read at start (the boot manager names
// the disk by its vendor and product); a SCSI unit has no IDENTIFY data and no IDE channel.
EFI_STATUS EFIAPI
ScsiDiskInfoInquiry (EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size)
{
  if (This == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SCSI_DISK *Disk = RecordFromInterface<&SCSI_DISK::DiskInfo> (This);
  // A caller can learn the size by passing no buffer or one that is too small. If the unit sent 36
  // bytes at start, *Size becomes 36 and a second call with that much room succeeds.
  if (*Size < Disk->InquirySize || Data == nullptr) {
    *Size = Disk->InquirySize;
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem (Data, Disk->Inquiry, Disk->InquirySize);
  *Size = Disk->InquirySize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ScsiDiskInfoIdentify (EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *)
{
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
ScsiDiskInfoSenseData (EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *, UINT8 *)
{
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
ScsiDiskInfoWhichIde (EFI_DISK_INFO_PROTOCOL *, UINT32 *, UINT32 *)
{
  return EFI_UNSUPPORTED;
}

// The sense data of the last command, from the packet or, when the adapter gave none, by REQUEST
// SENSE.
BOOLEAN
ScsiDiskSense (SCSI_DISK *Disk, UINT32 SenseLength, SCSI_SENSE_INFO *Info)
{
  // ScsiDiskRun clears the buffer before each command, so what parses here belongs to the command
  // that just failed.
  if (ScsiParseSense (Disk->Sense, SenseLength, Info)) {
    return TRUE;
  }
  UINT8 Cdb[6] = { SCSI_OP_REQUEST_SENSE, 0, 0, 0, (UINT8)SCSI_SENSE_BUFFER_SIZE, 0 };
  ZeroMem (Disk->Sense, SCSI_SENSE_BUFFER_SIZE);
  // The command goes straight to the SCSI I/O and not through ScsiDiskRun, which calls this
  // function and could end up calling itself. The reply arrives as ordinary data in the sense
  // buffer, and the packet names no sense buffer of its own.
  EFI_SCSI_IO_SCSI_REQUEST_PACKET Packet = {};
  Packet.Timeout          = SCSI_TIMEOUT_SHORT;
  Packet.InDataBuffer     = Disk->Sense;
  Packet.InTransferLength = SCSI_SENSE_BUFFER_SIZE;
  Packet.Cdb              = Cdb;
  Packet.CdbLength        = sizeof (Cdb);
  Packet.DataDirection    = EFI_SCSI_IO_DATA_DIRECTION_READ;
  EFI_STATUS Status       = Disk->ScsiIo->ExecuteScsiCommand (Disk->ScsiIo, &Packet, nullptr);
  // Only the bytes that arrived are parsed; a short or failed reply gives FALSE, and the caller
  // then reports a device error.
  return !EFI_ERROR (Status) && Packet.TargetStatus == EFI_SCSI_IO_STATUS_TARGET_GOOD &&
         ScsiParseSense (Disk->Sense, Packet.InTransferLength, Info);
}

// One command, sent again while the unit asks for it (bounded). On return *Length holds the
// bytes moved (EFI_BAD_BUFFER_SIZE: the bytes the adapter could take) and *Info the sense of a
// failed command (key NO_SENSE when there was none).
EFI_STATUS
ScsiDiskRun (SCSI_DISK *Disk, UINT8 *Cdb, UINT8 CdbLength, UINT8 Direction, VOID *Data, UINT32 *Length,
             UINT64 Timeout, SCSI_SENSE_INFO *Info)
{
  SCSI_SENSE_INFO Ignored;
  Info = Info == nullptr ? &Ignored : Info;
  // *Length is overwritten in each round, so the size asked for is kept here and every retry asks
  // for the full transfer again.
  UINT32 Requested = *Length;
  for (UINT32 Attempt = 0; Attempt < SCSI_DISK_RETRIES; Attempt++) {
    *Info = {};
    EFI_SCSI_IO_SCSI_REQUEST_PACKET Packet = {};
    Packet.Timeout         = Timeout;
    Packet.SenseData       = Disk->Sense;
    Packet.SenseDataLength = (UINT8)SCSI_SENSE_BUFFER_SIZE;
    Packet.Cdb             = Cdb;
    Packet.CdbLength       = CdbLength;
    Packet.DataDirection   = Direction;
    if (Direction == EFI_SCSI_IO_DATA_DIRECTION_WRITE) {
      Packet.OutDataBuffer     = Data;
      Packet.OutTransferLength = Requested;
    } else {
      Packet.InDataBuffer     = Data;
      Packet.InTransferLength = Requested;
    }
    // Old sense data must go, or ScsiDiskSense could take it for the reason of this failure.
    ZeroMem (Disk->Sense, SCSI_SENSE_BUFFER_SIZE);
    EFI_STATUS Status = Disk->ScsiIo->ExecuteScsiCommand (Disk->ScsiIo, &Packet, nullptr);
    UINT32 Moved = Direction == EFI_SCSI_IO_DATA_DIRECTION_WRITE ? Packet.OutTransferLength : Packet.InTransferLength;
    *Length      = Moved <= Requested ? Moved : Requested;
    // These come from the adapter and say that it did not accept the request, so sending the same
    // one again is pointless. *Length is already set, and ScsiDiskTransfer uses it to pick a
    // smaller size.
    if (Status == EFI_BAD_BUFFER_SIZE || Status == EFI_INVALID_PARAMETER || Status == EFI_UNSUPPORTED) {
      return Status;
    }
    // A time-out is not repeated: with 60 seconds for a transfer, eight tries would hold the
    // caller for eight minutes.
    if (Status == EFI_TIMEOUT || Packet.HostAdapterStatus == EFI_SCSI_IO_STATUS_HOST_ADAPTER_TIMEOUT ||
        Packet.HostAdapterStatus == EFI_SCSI_IO_STATUS_HOST_ADAPTER_TIMEOUT_COMMAND) {
      return EFI_TIMEOUT;
    }
    // After a bus reset the command may not have run, so it is sent again. The host adapter's
    // status is looked at before the target's, which counts only if the command got through.
    if (Packet.HostAdapterStatus == EFI_SCSI_IO_STATUS_HOST_ADAPTER_BUS_RESET) {
      continue;
    }
    if (Packet.HostAdapterStatus != EFI_SCSI_IO_STATUS_HOST_ADAPTER_OK) {
      return EFI_DEVICE_ERROR;
    }
    switch (Packet.TargetStatus) {
      case EFI_SCSI_IO_STATUS_TARGET_GOOD:
      case EFI_SCSI_IO_STATUS_TARGET_CONDITION_MET:
        // An adapter that is not ready can leave the target status at zero, which reads as good.
        // The call's own status therefore decides between waiting, failing and success.
        if (Status == EFI_NOT_READY) {
          gBS->Stall (10000);   // the adapter is busy: wait a little
          continue;
        }
        return EFI_ERROR (Status) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
      case EFI_SCSI_IO_STATUS_TARGET_BUSY:
      case EFI_SCSI_IO_STATUS_TARGET_QUEUE_FULL:
        // The stall is 10 ms, so a target that stays busy costs about 80 ms before the command
        // fails.
        gBS->Stall (10000);
        continue;
      case EFI_SCSI_IO_STATUS_TARGET_CHECK_CONDITION:
        break;
      default:
        return EFI_DEVICE_ERROR;
    }
    // A check condition says only that there is a reason; the sense data holds it. Without that
    // the failure cannot be sorted, so it counts as a device error.
    if (!ScsiDiskSense (Disk, Packet.SenseDataLength, Info)) {
      return EFI_DEVICE_ERROR;
    }
    switch (Info->Key) {
      // Success here does not promise a full transfer: ScsiDiskTransfer compares *Length with what
      // it asked for.
      case SCSI_SENSE_NO_SENSE:
      case SCSI_SENSE_RECOVERED_ERROR:
        return EFI_SUCCESS;   // the command completed
      case SCSI_SENSE_UNIT_ATTENTION:
      case SCSI_SENSE_ABORTED_COMMAND:
        continue;             // not carried out: send it again
      case SCSI_SENSE_NOT_READY:
        if (Info->Asc == SCSI_ASC_MEDIUM_NOT_PRESENT) {
          return EFI_NO_MEDIA;
        }
        // Code 0x04 with qualifier 0x01 says that the unit will be ready by itself. Waiting 100 ms
        // each time gives it about 0.8 seconds in all; other not-ready causes fail at once.
        if (Info->Asc == SCSI_ASC_NOT_READY && Info->Ascq == 0x01) {
          gBS->Stall (100000);   // becoming ready
          continue;
        }
        return EFI_DEVICE_ERROR;
      case SCSI_SENSE_DATA_PROTECT:
        return EFI_WRITE_PROTECTED;
      default:
        DEBUG ((DEBUG_ERROR, "ScsiDisk: command 0x%x failed, sense %x/%x/%x\n", Cdb[0], Info->Key, Info->Asc,
                Info->Ascq));
        return EFI_DEVICE_ERROR;
    }
  }
  // Reached only when all eight tries ended in a retry. Info then holds the sense of the last one,
  // if it had any.
  return EFI_DEVICE_ERROR;
}

// The size of the disk: READ CAPACITY (10), then (16) when the last block does not fit 32 bits.
EFI_STATUS
ScsiDiskReadCapacity (SCSI_DISK *Disk)
{
  UINT8  Cdb[16] = { SCSI_OP_READ_CAPACITY10 };
  UINT8 *Data    = Disk->Scratch;
  ZeroMem (Data, 32);
  UINT32     Length = 8;
  EFI_STATUS Status = ScsiDiskRun (Disk, Cdb, 10, EFI_SCSI_IO_DATA_DIRECTION_READ, Data, &Length, SCSI_TIMEOUT_SHORT,
                                   nullptr);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Both the last block and the block size are needed, so a reply short of 8 bytes is no use.
  if (Length < 8) {
    return EFI_DEVICE_ERROR;
  }
  // The reply names the last block, not the count: 0x001FFFFF with 512-byte blocks is 2,097,152
  // blocks, or 1 GiB.
  UINT64 LastBlock = GetBe32 (Data);
  UINT32 BlockSize = GetBe32 (Data + 4);
  UINT32 PerPhysical = 1;
  UINT64 LowestAligned = 0;
  Disk->Use16 = FALSE;
  // 0xFFFFFFFF is how the short command says that the number does not fit, so the long one must be
  // asked.
  if (LastBlock == 0xFFFFFFFF) {
    ZeroMem (Cdb, sizeof (Cdb));
    Cdb[0] = SCSI_OP_SERVICE_ACTION_IN16;
    Cdb[1] = SCSI_SA_READ_CAPACITY16;
    // The allocation length of the long command is a 32-bit field at byte 10; 32 bytes are asked
    // for.
    PutBe32 (Cdb + 10, 32);
    ZeroMem (Data, 32);
    Length = 32;
    Status = ScsiDiskRun (Disk, Cdb, 16, EFI_SCSI_IO_DATA_DIRECTION_READ, Data, &Length, SCSI_TIMEOUT_SHORT, nullptr);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    // The first 12 bytes hold the size and are required. The alignment fields up to byte 15 are
    // optional and keep the defaults of 1 and 0 when they are missing.
    if (Length < 12) {
      return EFI_DEVICE_ERROR;
    }
    LastBlock = GetBe64 (Data);
    BlockSize = GetBe32 (Data + 8);
    if (Length >= 16) {
      UINT32 Exponent = Data[13] & 0x0F;
      // The field is a power of two: 3 means 8 logical blocks per physical one, as on a disk with
      // 512-byte blocks on 4096-byte sectors. Four bits keep the shift at 15 or less.
      PerPhysical     = 1u << Exponent;
      LowestAligned   = ((UINT64)(Data[14] & 0x3F) << 8) | Data[15];
    }
    Disk->Use16 = TRUE;
  }
  // Block sizes a disk can have: a power of two from 512 bytes to 64 KiB.
  if (BlockSize < 512 || BlockSize > 65536 || (BlockSize & (BlockSize - 1)) != 0 || LastBlock == ~0ull) {
    DEBUG ((DEBUG_ERROR, "ScsiDisk: unusable capacity (last block 0x%lx, block size %u)\n", LastBlock, BlockSize));
    return EFI_DEVICE_ERROR;
  }
  Disk->Media.BlockSize                     = BlockSize;
  Disk->Media.LastBlock                     = LastBlock;
  Disk->Media.LowestAlignedLba              = LowestAligned;
  Disk->Media.LogicalBlocksPerPhysicalBlock = PerPhysical;
  // With 512-byte blocks this gives 8192 blocks a command, with 4096-byte blocks 1024.
  // ScsiDiskTransfer relies on the product staying within 4 MiB.
  UINT32 Max = SCSI_DISK_MAX_TRANSFER / BlockSize;
  Disk->MaxBlocks = Max == 0 ? 1 : Max;
  if (!Disk->Use16 && Disk->MaxBlocks > 0xFFFF) {
    Disk->MaxBlocks = 0xFFFF;
  }
  return EFI_SUCCESS;
}

// Whether the unit is write protected (MODE SENSE (6)); FALSE when it cannot tell.
BOOLEAN
ScsiDiskWriteProtected (SCSI_DISK *Disk)
{
  // Page 0x3F asks for all pages, but the 4 bytes allowed take in just the header, whose byte 2
  // has the write-protect bit on top.
  UINT8 Cdb[6] = { SCSI_OP_MODE_SENSE6, 0, 0x3F, 0, 4, 0 };
  ZeroMem (Disk->Scratch, 4);
  UINT32 Length = 4;
  if (EFI_ERROR (ScsiDiskRun (Disk, Cdb, sizeof (Cdb), EFI_SCSI_IO_DATA_DIRECTION_READ, Disk->Scratch, &Length,
                              SCSI_TIMEOUT_SHORT, nullptr)) ||
      Length < 3) {
    return FALSE;
  }
  return (Disk->Scratch[2] & 0x80) != 0;
}

EFI_STATUS
ScsiDiskIdentify (SCSI_DISK *Disk)
{
  UINT8 Cdb[6] = { SCSI_OP_INQUIRY, 0, 0, 0, (UINT8)SCSI_INQUIRY_SIZE, 0 };
  ZeroMem (Disk->Scratch, SCSI_INQUIRY_SIZE);
  UINT32     Length = SCSI_INQUIRY_SIZE;
  EFI_STATUS Status = ScsiDiskRun (Disk, Cdb, sizeof (Cdb), EFI_SCSI_IO_DATA_DIRECTION_READ, Disk->Scratch, &Length,
                                   SCSI_TIMEOUT_SHORT, nullptr);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Byte 0 must have qualifier 0 in its top three bits. This is stricter than the bus driver,
  // which gives a child to qualifiers 1 and 2 as well.
  if (Length < 2 || (Disk->Scratch[0] >> 5) != 0) {
    return EFI_NOT_FOUND;   // no unit connected there
  }
  Disk->Media.RemovableMedia = (Disk->Scratch[1] & 0x80) != 0;
  // The length that came is kept, so disk information hands out no bytes the unit did not send.
  Disk->InquirySize          = Length < SCSI_INQUIRY_SIZE ? Length : SCSI_INQUIRY_SIZE;
  CopyMem (Disk->Inquiry, Disk->Scratch, Disk->InquirySize);
  // A unit that holds no medium keeps its block I/O: the media reads as absent.
  UINT8 Ready[6] = { SCSI_OP_TEST_UNIT_READY };
  // The command moves no data, hence the null buffer and length 0; the direction has no effect on
  // it. Running it first also uses up a pending unit attention through the retries.
  Length         = 0;
  Status         = ScsiDiskRun (Disk, Ready, sizeof (Ready), EFI_SCSI_IO_DATA_DIRECTION_READ, nullptr, &Length,
                                SCSI_TIMEOUT_SHORT, nullptr);
  if (Status == EFI_NO_MEDIA) {
    Disk->Media.MediaPresent = FALSE;
    // Only a removable unit may go on without a medium. Its block size stays 0, and reads, writes
    // and flushes answer EFI_NO_MEDIA.
    return Disk->Media.RemovableMedia ? EFI_SUCCESS : EFI_NO_MEDIA;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = ScsiDiskReadCapacity (Disk);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Disk->Media.MediaPresent = TRUE;
  // This comes last, since it needs a ready unit. If the question fails, the disk counts as
  // writable and a protected one shows itself by its sense data on the first write.
  Disk->Media.ReadOnly     = ScsiDiskWriteProtected (Disk);
  return EFI_SUCCESS;
}

EFI_STATUS
ScsiDiskTransfer (SCSI_DISK *Disk, BOOLEAN Write, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer)
{
  EFI_BLOCK_IO_MEDIA *Media = &Disk->Media;
  // This must be the first test: without a medium BlockSize is 0, and the remainder below would
  // divide by zero.
  if (!Media->MediaPresent) {
    return EFI_NO_MEDIA;
  }
  if (MediaId != Media->MediaId) {
    return EFI_MEDIA_CHANGED;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Write && Media->ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  if (BufferSize == 0) {
    return EFI_SUCCESS;
  }
  if (BufferSize % Media->BlockSize != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINT64 Blocks = BufferSize / Media->BlockSize;
  // Written with subtractions so that nothing can overflow. With LastBlock 999 and Lba 990, 10
  // blocks give 9 > 9 and pass, while 11 give 10 > 9 and are refused. Blocks is at least 1 here,
  // because empty requests have already returned.
  if (Lba > Media->LastBlock || Blocks - 1 > Media->LastBlock - Lba) {
    return EFI_INVALID_PARAMETER;
  }
  // The mask works for a power of two: with IoAlign 4, an address ending in 2 is refused. The
  // caller's buffer goes straight to the adapter, so there is no copy that could mend it.
  if (Media->IoAlign > 1 && ((UINTN)Buffer & (Media->IoAlign - 1)) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Cursor = (UINT8 *)Buffer;
  while (Blocks > 0) {
    // MaxBlocks is read anew in each round, because a refused size lowers it below.
    UINT32 Count = Blocks < Disk->MaxBlocks ? (UINT32)Blocks : Disk->MaxBlocks;
    UINT8  Cdb[16] = {};
    UINT8  CdbLength;
    // The 16-byte form is used for the whole of a large disk, even for its low blocks. The 10-byte
    // form has only 32 bits for the block and 16 for the count.
    if (Disk->Use16 || Lba + Count - 1 > 0xFFFFFFFFull) {
      Cdb[0] = Write ? SCSI_OP_WRITE16 : SCSI_OP_READ16;
      PutBe64 (Cdb + 2, Lba);
      PutBe32 (Cdb + 10, Count);
      CdbLength = 16;
    } else {
      if (Count > 0xFFFF) {
        Count = 0xFFFF;
      }
      Cdb[0] = Write ? SCSI_OP_WRITE10 : SCSI_OP_READ10;
      PutBe32 (Cdb + 2, (UINT32)Lba);
      Cdb[7]    = (UINT8)(Count >> 8);
      Cdb[8]    = (UINT8)Count;
      CdbLength = 10;
    }
    // The product fits 32 bits, since Count never exceeds MaxBlocks and that was set for at most 4
    // MiB.
    UINT32     Bytes  = Count * Media->BlockSize;
    UINT32     Length = Bytes;
    EFI_STATUS Status = ScsiDiskRun (Disk, Cdb, CdbLength,
                                     Write ? EFI_SCSI_IO_DATA_DIRECTION_WRITE : EFI_SCSI_IO_DATA_DIRECTION_READ, Cursor,
                                     &Length, SCSI_TIMEOUT_IO, nullptr);
    if (Status == EFI_BAD_BUFFER_SIZE) {
      // The adapter takes less in one command: the same blocks again in smaller pieces.
      UINT32 Fits = Length / Media->BlockSize;
      // The piece must get smaller, or the loop would send the same command forever. If 4 MiB were
      // refused and 1 MiB fits, 8192 blocks of 512 bytes become 2048. The new limit stays for
      // later transfers, and Cursor, Lba and Blocks have not moved yet.
      if (Fits == 0 || Fits >= Count) {
        return EFI_DEVICE_ERROR;
      }
      Disk->MaxBlocks = Fits;
      continue;
    }
    if (EFI_ERROR (Status)) {
      // Time-outs and other causes are folded into a device error; only the two states a caller
      // can act on keep their own code.
      return Status == EFI_NO_MEDIA || Status == EFI_WRITE_PROTECTED ? Status : EFI_DEVICE_ERROR;
    }
    // A short transfer fails as a whole, even when the command reported success. Earlier pieces of
    // the same request may have been moved by then.
    if (Length != Bytes) {
      DEBUG ((DEBUG_ERROR, "ScsiDisk: %u of %u bytes moved at LBA 0x%lx\n", Length, Bytes, Lba));
      return EFI_DEVICE_ERROR;
    }
    Cursor += Bytes;
    Lba    += Count;
    Blocks -= Count;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ScsiDiskReset (EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN ExtendedVerification)
{
  SCSI_DISK *Disk   = DiskOf (This);
  EFI_STATUS Status = Disk->ScsiIo->ResetDevice (Disk->ScsiIo);
  // An adapter that cannot reset one unit does not make the reset fail. ExtendedVerification makes
  // no difference.
  return Status == EFI_UNSUPPORTED || !EFI_ERROR (Status) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI
ScsiDiskReadBlocks (EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer)
{
  return ScsiDiskTransfer (DiskOf (This), FALSE, MediaId, Lba, BufferSize, Buffer);
}

EFI_STATUS EFIAPI
ScsiDiskWriteBlocks (EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer)
{
  return ScsiDiskTransfer (DiskOf (This), TRUE, MediaId, Lba, BufferSize, Buffer);
}

EFI_STATUS EFIAPI
ScsiDiskFlushBlocks (EFI_BLOCK_IO_PROTOCOL *This)
{
  SCSI_DISK *Disk = DiskOf (This);
  if (!Disk->Media.MediaPresent) {
    return EFI_NO_MEDIA;
  }
  // Nothing can have been written through this driver to a read-only disk, so there is nothing to
  // flush.
  if (Disk->Media.ReadOnly) {
    return EFI_SUCCESS;
  }
  // The rest of the CDB stays zero: block 0 with a count of 0 means the whole disk.
  UINT8 Cdb[16] = { Disk->Use16 ? SCSI_OP_SYNC_CACHE16 : SCSI_OP_SYNC_CACHE10 };
  UINT32          Length = 0;
  SCSI_SENSE_INFO Info   = {};
  EFI_STATUS Status = ScsiDiskRun (Disk, Cdb, Disk->Use16 ? 16 : 10, EFI_SCSI_IO_DATA_DIRECTION_READ, nullptr, &Length,
                                   SCSI_TIMEOUT_IO, &Info);
  // A unit without a cache to flush refuses the command.
  if (EFI_ERROR (Status) && Info.Key == SCSI_SENSE_ILLEGAL_REQUEST) {
    return EFI_SUCCESS;
  }
  return EFI_ERROR (Status) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ScsiDiskSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining)
{
  EFI_SCSI_IO_PROTOCOL *ScsiIo = nullptr;
  // Opening by driver shows whether the unit is free. The open is closed again before the answer,
  // as Start makes its own.
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &gEfiScsiIoProtocolGuid, (VOID **)&ScsiIo, This->DriverBindingHandle,
                                         Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINT8 Type = EFI_SCSI_IO_TYPE_UNKNOWN;
  Status     = ScsiIo->GetDeviceType (ScsiIo, &Type);
  gBS->CloseProtocol (Controller, &gEfiScsiIoProtocolGuid, This->DriverBindingHandle, Controller);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Other device types, such as CD drives and tapes, are left to other drivers.
  return Type == EFI_SCSI_IO_TYPE_DISK || Type == MFI_EFI_SCSI_IO_TYPE_RBC ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
ScsiDiskStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining)
{
  EFI_SCSI_IO_PROTOCOL *ScsiIo = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &gEfiScsiIoProtocolGuid, (VOID **)&ScsiIo, This->DriverBindingHandle,
                                         Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  auto *Disk    = (SCSI_DISK *)AllocateZeroPool (sizeof (SCSI_DISK));
  UINT8 *Page   = (UINT8 *)ScsiAllocateAligned (EFI_PAGE_SIZE, ScsiIo->IoAlign);
  // The two allocations are checked together, so one failure path covers either of them.
  if (Disk == nullptr || Page == nullptr) {
    FreePool (Disk);
    ScsiFreeAligned (Page, EFI_PAGE_SIZE);
    gBS->CloseProtocol (Controller, &gEfiScsiIoProtocolGuid, This->DriverBindingHandle, Controller);
    return EFI_OUT_OF_RESOURCES;
  }
  Disk->Signature     = SCSI_DISK::SIGNATURE;
  Disk->Handle        = Controller;
  Disk->ScsiIo        = ScsiIo;
  Disk->Scratch       = Page;
  // Replies use the first 96 bytes of the page at most and the sense data begins at 1024, so a
  // command can fill both without overlap.
  Disk->Sense         = Page + 1024;
  Disk->MaxBlocks     = 1;
  // Alignments of 0 and 1 both mean no demand and are shown as 0.
  Disk->Media.IoAlign = ScsiIo->IoAlign > 1 ? ScsiIo->IoAlign : 0;
  // Revision 2 tells callers that the media's alignment fields, filled in by ScsiDiskReadCapacity,
  // are there to read.
  Disk->BlockIo       = { EFI_BLOCK_IO_PROTOCOL_REVISION2, &Disk->Media, ScsiDiskReset, ScsiDiskReadBlocks,
                          ScsiDiskWriteBlocks, ScsiDiskFlushBlocks };
  Disk->DiskInfo      = { gEfiDiskInfoScsiInterfaceGuid, ScsiDiskInfoInquiry, ScsiDiskInfoIdentify,
                          ScsiDiskInfoSenseData, ScsiDiskInfoWhichIde };
  // The unit is sized before the protocols go in, because others may read the media and start
  // transfers once they are installed. The fields above must be set by now, as these commands
  // already use ScsiIo, Scratch and Sense.
  Status = ScsiDiskIdentify (Disk);
  if (!EFI_ERROR (Status)) {
    Status = gBS->InstallMultipleProtocolInterfaces (&Disk->Handle, &gEfiBlockIoProtocolGuid, &Disk->BlockIo,
                                                     &gEfiDiskInfoProtocolGuid, &Disk->DiskInfo, nullptr);
  }
  // Reached by a failed identify as well as a failed install. In neither case is a protocol left
  // on the handle, so the memory can go, followed by the open on the SCSI I/O.
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "ScsiDisk: no block I/O for the unit: %r\n", Status));
    ScsiFreeAligned (Page, EFI_PAGE_SIZE);
    FreePool (Disk);
    gBS->CloseProtocol (Controller, &gEfiScsiIoProtocolGuid, This->DriverBindingHandle, Controller);
    return Status;
  }
  DEBUG ((DEBUG_INFO, "ScsiDisk: %lu blocks of %u bytes%a\n", Disk->Media.LastBlock + 1, Disk->Media.BlockSize,
          Disk->Media.ReadOnly ? " (read-only)" : ""));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ScsiDiskStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
              EFI_HANDLE *ChildHandleBuffer)
{
  // The record is not stored anywhere else; it is found again through the block I/O on the handle.
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo,
                                         This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    return EFI_DEVICE_ERROR;
  }
  SCSI_DISK *Disk = DiskOf (BlockIo);
  // If a driver above still holds one of the protocols this fails, and the disk stays whole and
  // usable. Only after success may the SCSI I/O be closed and the record freed, since both
  // protocol structs and the media lie in it.
  Status          = gBS->UninstallMultipleProtocolInterfaces (Controller, &gEfiBlockIoProtocolGuid, &Disk->BlockIo,
                                                              &gEfiDiskInfoProtocolGuid, &Disk->DiskInfo, nullptr);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  gBS->CloseProtocol (Controller, &gEfiScsiIoProtocolGuid, This->DriverBindingHandle, Controller);
  ScsiFreeAligned (Disk->Scratch, EFI_PAGE_SIZE);
  FreePool (Disk);
  return EFI_SUCCESS;
}

}  // namespace

// As in the bus driver, the image and binding handles start as null and must be set before the
// firmware calls these functions.
EFI_DRIVER_BINDING_PROTOCOL gScsiDiskDriverBinding = { ScsiDiskSupported, ScsiDiskStart, ScsiDiskStop, 0x10, nullptr,
                                                       nullptr };
