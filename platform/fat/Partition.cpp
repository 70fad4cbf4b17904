// Partitions: a child block device for every entry of a disk's GPT (the primary header, else the
// backup one, each with its CRCs checked) or MBR (primary entries and the chain of extended boot
// records). Entries outside the disk and tables that make no sense give no children.
#include "platform/fat/Fat.h"

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINT32 kGptEntriesMaxBytes = 4 * 1024 * 1024;

UINT32
Le32 (const UINT8 *Bytes)
{
  return (UINT32)Bytes[0] | (UINT32)Bytes[1] << 8 | (UINT32)Bytes[2] << 16 | (UINT32)Bytes[3] << 24;
}

BOOLEAN
ReadBytes (EFI_BLOCK_IO_PROTOCOL *BlockIo, EFI_DISK_IO_PROTOCOL *DiskIo, UINT64 Lba, UINTN Size, VOID *Buffer)
{
  UINT32 BlockSize = BlockIo->Media->BlockSize;
  if (Lba > BlockIo->Media->LastBlock || Lba > ~0ull / BlockSize) {
    return FALSE;
  }
  return !EFI_ERROR (DiskIo->ReadDisk (DiskIo, BlockIo->Media->MediaId, Lba * BlockSize, Size, Buffer));
}

UINT32
Crc32 (const VOID *Data, UINTN Size)
{
  UINT32 Crc = 0;
  gBS->CalculateCrc32 ((VOID *)Data, Size, &Crc);
  return Crc;
}

// One GPT header and its entries; TRUE when both check out.
BOOLEAN
GptRead (EFI_BLOCK_IO_PROTOCOL *BlockIo, EFI_DISK_IO_PROTOCOL *DiskIo, UINT64 HeaderLba, FOUND_PARTITION *Found,
         UINT32 *Count)
{
  UINT32 BlockSize = BlockIo->Media->BlockSize;
  UINT64 LastBlock = BlockIo->Media->LastBlock;
  UINT8 *Block     = (UINT8 *)AllocateZeroPool (BlockSize);
  if (Block == nullptr || !ReadBytes (BlockIo, DiskIo, HeaderLba, BlockSize, Block)) {
    FreePool (Block);
    return FALSE;
  }
  EFI_PARTITION_TABLE_HEADER Header;
  CopyMem (&Header, Block, sizeof (Header));
  UINT32 HeaderSize = Header.Header.HeaderSize;
  BOOLEAN Good = Header.Header.Signature == EFI_PTAB_HEADER_ID && HeaderSize >= EFI_PARTITION_TABLE_HEADER_SIZE &&
                 HeaderSize <= BlockSize && Header.MyLBA == HeaderLba;
  if (Good) {
    UINT32 Stored = Header.Header.CRC32;
    ZeroMem (Block + 16, 4);
    Good = Crc32 (Block, HeaderSize) == Stored;
  }
  FreePool (Block);
  UINT32 EntrySize = Header.SizeOfPartitionEntry;
  UINT32 Entries   = Header.NumberOfPartitionEntries;
  if (!Good || EntrySize < EFI_PARTITION_ENTRY_SIZE || EntrySize % 8 != 0 || Entries == 0 ||
      (UINT64)Entries * EntrySize > kGptEntriesMaxBytes || Header.FirstUsableLBA > Header.LastUsableLBA ||
      Header.LastUsableLBA > LastBlock || Header.PartitionEntryLBA > LastBlock) {
    return FALSE;
  }
  UINTN  Bytes = (UINTN)Entries * EntrySize;
  UINT8 *Array = (UINT8 *)AllocatePool (Bytes);
  if (Array == nullptr || (LastBlock - Header.PartitionEntryLBA + 1) * BlockSize < Bytes ||
      !ReadBytes (BlockIo, DiskIo, Header.PartitionEntryLBA, Bytes, Array) ||
      Crc32 (Array, Bytes) != Header.PartitionEntryArrayCRC32) {
    FreePool (Array);
    return FALSE;
  }
  *Count = 0;
  for (UINT32 Index = 0; Index < Entries && *Count < PARTITION_MAX; Index++) {
    EFI_PARTITION_ENTRY Entry;
    CopyMem (&Entry, Array + (UINTN)Index * EntrySize, sizeof (Entry));
    if (IsZeroGuid (&Entry.PartitionTypeGUID)) {
      continue;
    }
    if (Entry.StartingLBA > Entry.EndingLBA || Entry.StartingLBA < Header.FirstUsableLBA ||
        Entry.EndingLBA > Header.LastUsableLBA) {
      DEBUG ((DEBUG_WARN, "Partition: GPT entry %u lies outside the usable blocks\n", Index + 1));
      continue;
    }
    FOUND_PARTITION *Part = &Found[(*Count)++];
    ZeroMem (Part, sizeof (*Part));
    Part->Number        = Index + 1;
    Part->Start         = Entry.StartingLBA;
    Part->Blocks        = Entry.EndingLBA - Entry.StartingLBA + 1;
    Part->MbrType       = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    Part->SignatureType = SIGNATURE_TYPE_GUID;
    CopyMem (Part->Signature, &Entry.UniquePartitionGUID, 16);
    Part->Info.Revision = EFI_PARTITION_INFO_PROTOCOL_REVISION;
    Part->Info.Type     = PARTITION_TYPE_GPT;
    Part->Info.System   = CompareGuid (&Entry.PartitionTypeGUID, &gEfiPartTypeSystemPartGuid) ? 1 : 0;
    CopyMem (&Part->Info.Info.Gpt, &Entry, sizeof (Entry));
  }
  FreePool (Array);
  return TRUE;
}

BOOLEAN
IsExtended (UINT8 Type)
{
  return Type == EXTENDED_DOS_PARTITION || Type == EXTENDED_WINDOWS_PARTITION || Type == EXTENDED_LINUX_PARTITION;
}

VOID
MbrAdd (FOUND_PARTITION *Found, UINT32 *Count, UINT32 Number, UINT64 Start, UINT64 Blocks,
        const MBR_PARTITION_RECORD &Record, const UINT8 *DiskSignature)
{
  if (*Count >= PARTITION_MAX) {
    return;
  }
  FOUND_PARTITION *Part = &Found[(*Count)++];
  ZeroMem (Part, sizeof (*Part));
  Part->Number        = Number;
  Part->Start         = Start;
  Part->Blocks        = Blocks;
  Part->MbrType       = MBR_TYPE_PCAT;
  Part->SignatureType = SIGNATURE_TYPE_MBR;
  CopyMem (Part->Signature, DiskSignature, 4);
  Part->Info.Revision = EFI_PARTITION_INFO_PROTOCOL_REVISION;
  Part->Info.Type     = PARTITION_TYPE_MBR;
  Part->Info.System   = Record.OSIndicator == 0xEF ? 1 : 0;
  Part->Info.Info.Mbr = Record;
  Part->Info.Info.Mbr.StartingLBA[0] = (UINT8)Start;
  Part->Info.Info.Mbr.StartingLBA[1] = (UINT8)(Start >> 8);
  Part->Info.Info.Mbr.StartingLBA[2] = (UINT8)(Start >> 16);
  Part->Info.Info.Mbr.StartingLBA[3] = (UINT8)(Start >> 24);
}

// Does the first block look like a FAT boot sector (a volume without partitions)?
BOOLEAN
LooksLikeBootSector (const UINT8 *Block)
{
  if (Block[0] != 0xEB && Block[0] != 0xE9) {
    return FALSE;
  }
  UINT32 BytesPerSector = (UINT32)Block[11] | (UINT32)Block[12] << 8;
  UINT8  PerCluster     = Block[13];
  return BytesPerSector >= 512 && BytesPerSector <= 4096 && (BytesPerSector & (BytesPerSector - 1)) == 0 &&
         PerCluster != 0 && (PerCluster & (PerCluster - 1)) == 0 && Block[16] != 0;
}

UINT32
MbrScan (EFI_BLOCK_IO_PROTOCOL *BlockIo, EFI_DISK_IO_PROTOCOL *DiskIo, const UINT8 *Block, FOUND_PARTITION *Found)
{
  UINT64 Blocks = BlockIo->Media->LastBlock + 1;
  MASTER_BOOT_RECORD Mbr;
  CopyMem (&Mbr, Block, sizeof (Mbr));
  if (Mbr.Signature != MBR_SIGNATURE || LooksLikeBootSector (Block)) {
    return 0;
  }
  // Every entry must make sense, or the block is no partition table.
  for (const MBR_PARTITION_RECORD &Record : Mbr.Partition) {
    UINT64 Start = Le32 (Record.StartingLBA), Size = Le32 (Record.SizeInLBA);
    if (Record.OSIndicator == 0) {
      continue;
    }
    if ((Record.BootIndicator != 0 && Record.BootIndicator != 0x80) || Start == 0 || Size == 0 ||
        Start + Size > Blocks) {
      return 0;
    }
  }
  UINT32 Count = 0;
  for (UINT32 Index = 0; Index < MAX_MBR_PARTITIONS; Index++) {
    const MBR_PARTITION_RECORD &Record = Mbr.Partition[Index];
    UINT64 Start = Le32 (Record.StartingLBA), Size = Le32 (Record.SizeInLBA);
    if (Record.OSIndicator == 0 || Record.OSIndicator == PMBR_GPT_PARTITION) {
      continue;
    }
    if (!IsExtended (Record.OSIndicator)) {
      MbrAdd (Found, &Count, Index + 1, Start, Size, Record, Mbr.UniqueMbrSignature);
      continue;
    }
    // The extended partition: a chain of boot records, each with one logical partition and the
    // link to the next (relative to the extended partition's start).
    UINT64 Next   = Start;
    UINT32 Number = 5;
    UINT8 *Ebr    = (UINT8 *)AllocatePool (BlockIo->Media->BlockSize);
    for (UINT32 Step = 0; Ebr != nullptr && Step < PARTITION_MAX_LOGICAL; Step++) {
      if (Next >= Blocks || !ReadBytes (BlockIo, DiskIo, Next, BlockIo->Media->BlockSize, Ebr)) {
        break;
      }
      MASTER_BOOT_RECORD Record2;
      CopyMem (&Record2, Ebr, sizeof (Record2));
      if (Record2.Signature != MBR_SIGNATURE) {
        break;
      }
      const MBR_PARTITION_RECORD &Logical = Record2.Partition[0];
      UINT64 LogicalStart = Next + Le32 (Logical.StartingLBA), LogicalSize = Le32 (Logical.SizeInLBA);
      if (Logical.OSIndicator != 0 && LogicalSize > 0 && LogicalStart < Start + Size &&
          LogicalSize <= Start + Size - LogicalStart) {
        MbrAdd (Found, &Count, Number++, LogicalStart, LogicalSize, Logical, Mbr.UniqueMbrSignature);
      }
      const MBR_PARTITION_RECORD &Link = Record2.Partition[1];
      UINT64 Offset = Le32 (Link.StartingLBA);
      if (!IsExtended (Link.OSIndicator) || Offset == 0 || Start + Offset <= Next) {
        break;   // the end of the chain, or a link back (a loop)
      }
      Next = Start + Offset;
    }
    FreePool (Ebr);
  }
  return Count;
}

}  // namespace

UINT32
PartitionScan (EFI_BLOCK_IO_PROTOCOL *BlockIo, EFI_DISK_IO_PROTOCOL *DiskIo, FOUND_PARTITION *Found)
{
  UINT32 BlockSize = BlockIo->Media->BlockSize;
  if (BlockSize < 512 || !BlockIo->Media->MediaPresent) {
    return 0;
  }
  UINT8 *Block = (UINT8 *)AllocateZeroPool (BlockSize);
  if (Block == nullptr || !ReadBytes (BlockIo, DiskIo, 0, BlockSize, Block)) {
    FreePool (Block);
    return 0;
  }
  UINT32 Count = 0;
  MASTER_BOOT_RECORD Mbr;
  CopyMem (&Mbr, Block, sizeof (Mbr));
  BOOLEAN Protective = FALSE;
  for (const MBR_PARTITION_RECORD &Record : Mbr.Partition) {
    Protective = Protective || Record.OSIndicator == PMBR_GPT_PARTITION;
  }
  if (Mbr.Signature == MBR_SIGNATURE && Protective) {
    if (!GptRead (BlockIo, DiskIo, PRIMARY_PART_HEADER_LBA, Found, &Count)) {
      DEBUG ((DEBUG_WARN, "Partition: the primary GPT header is bad, trying the backup\n"));
      if (!GptRead (BlockIo, DiskIo, BlockIo->Media->LastBlock, Found, &Count)) {
        Count = 0;
      }
    }
  } else {
    Count = MbrScan (BlockIo, DiskIo, Block, Found);
  }
  FreePool (Block);
  return Count;
}

namespace {

PARTITION *
PartitionOf (EFI_BLOCK_IO_PROTOCOL *This)
{
  return RecordFromInterface<&PARTITION::BlockIo> (This);
}

EFI_STATUS
PartitionCheck (PARTITION *Part, UINT32 MediaId, EFI_LBA Lba, UINTN Size, VOID *Buffer)
{
  if (MediaId != Part->Media.MediaId || MediaId != Part->ParentBlockIo->Media->MediaId) {
    return EFI_MEDIA_CHANGED;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Size % Part->Media.BlockSize != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINT64 Blocks = Size / Part->Media.BlockSize;
  if (Lba > Part->Media.LastBlock || (Blocks > 0 && Blocks - 1 > Part->Media.LastBlock - Lba)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PartitionReset (EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN Extended)
{
  PARTITION *Part = PartitionOf (This);
  return Part->ParentBlockIo->Reset (Part->ParentBlockIo, Extended);
}

EFI_STATUS EFIAPI
PartitionRead (EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN Size, VOID *Buffer)
{
  PARTITION *Part   = PartitionOf (This);
  EFI_STATUS Status = PartitionCheck (Part, MediaId, Lba, Size, Buffer);
  return EFI_ERROR (Status) ? Status
                            : Part->ParentBlockIo->ReadBlocks (Part->ParentBlockIo, MediaId, Lba + Part->Start, Size,
                                                               Buffer);
}

EFI_STATUS EFIAPI
PartitionWrite (EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN Size, VOID *Buffer)
{
  PARTITION *Part   = PartitionOf (This);
  EFI_STATUS Status = PartitionCheck (Part, MediaId, Lba, Size, Buffer);
  return EFI_ERROR (Status) ? Status
                            : Part->ParentBlockIo->WriteBlocks (Part->ParentBlockIo, MediaId, Lba + Part->Start, Size,
                                                                Buffer);
}

EFI_STATUS EFIAPI
PartitionFlush (EFI_BLOCK_IO_PROTOCOL *This)
{
  PARTITION *Part = PartitionOf (This);
  return Part->ParentBlockIo->FlushBlocks (Part->ParentBlockIo);
}

// A handle with exactly Path already exists (a firmware that made its partitions itself).
BOOLEAN
PathTaken (EFI_DEVICE_PATH_PROTOCOL *Path)
{
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE                Handle    = nullptr;
  return !EFI_ERROR (gBS->LocateDevicePath (&gEfiBlockIoProtocolGuid, &Remaining, &Handle)) &&
         IsDevicePathEnd (Remaining);
}

EFI_STATUS
PartitionAdd (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_BLOCK_IO_PROTOCOL *BlockIo,
              EFI_DEVICE_PATH_PROTOCOL *ParentPath, const FOUND_PARTITION &Found)
{
  HARDDRIVE_DEVICE_PATH Node = {};
  Node.Header.Type    = MEDIA_DEVICE_PATH;
  Node.Header.SubType = MEDIA_HARDDRIVE_DP;
  SetDevicePathNodeLength (&Node, sizeof (Node));
  Node.PartitionNumber = Found.Number;
  Node.PartitionStart  = Found.Start;
  Node.PartitionSize   = Found.Blocks;
  CopyMem (Node.Signature, Found.Signature, 16);
  Node.MBRType       = Found.MbrType;
  Node.SignatureType = Found.SignatureType;
  EFI_DEVICE_PATH_PROTOCOL *Path = AppendDevicePathNode (ParentPath, (EFI_DEVICE_PATH_PROTOCOL *)&Node);
  if (Path == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (PathTaken (Path)) {
    FreePool (Path);
    return EFI_ALREADY_STARTED;
  }
  auto *Part = (PARTITION *)AllocateZeroPool (sizeof (PARTITION));
  if (Part == nullptr) {
    FreePool (Path);
    return EFI_OUT_OF_RESOURCES;
  }
  Part->Signature                  = PARTITION::SIGNATURE;
  Part->ParentBlockIo              = BlockIo;
  Part->Start                      = Found.Start;
  Part->DevicePath                 = Path;
  Part->Info                       = Found.Info;
  Part->Media                      = *BlockIo->Media;
  Part->Media.LogicalPartition     = TRUE;
  Part->Media.LastBlock            = Found.Blocks - 1;
  Part->Media.LowestAlignedLba     = 0;
  Part->BlockIo = { EFI_BLOCK_IO_PROTOCOL_REVISION, &Part->Media, PartitionReset, PartitionRead, PartitionWrite,
                    PartitionFlush };
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (&Part->Handle, &gEfiDevicePathProtocolGuid, Path,
                                                              &gEfiBlockIoProtocolGuid, &Part->BlockIo,
                                                              &gEfiPartitionInfoProtocolGuid, &Part->Info, nullptr);
  if (EFI_ERROR (Status)) {
    FreePool (Path);
    FreePool (Part);
    return Status;
  }
  VOID *Interface = nullptr;
  gBS->OpenProtocol (Controller, &gEfiDiskIoProtocolGuid, &Interface, This->DriverBindingHandle, Part->Handle,
                     EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PartitionSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining)
{
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo,
                                         This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (BlockIo->Media->LogicalPartition) {
    return EFI_UNSUPPORTED;   // partitions are not partitioned again
  }
  VOID *Interface = nullptr;
  Status = gBS->OpenProtocol (Controller, &gEfiDevicePathProtocolGuid, &Interface, This->DriverBindingHandle,
                              Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = gBS->OpenProtocol (Controller, &gEfiDiskIoProtocolGuid, &Interface, This->DriverBindingHandle, Controller,
                              EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  gBS->CloseProtocol (Controller, &gEfiDiskIoProtocolGuid, This->DriverBindingHandle, Controller);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PartitionStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining)
{
  EFI_BLOCK_IO_PROTOCOL    *BlockIo = nullptr;
  EFI_DISK_IO_PROTOCOL     *DiskIo  = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Path    = nullptr;
  if (EFI_ERROR (gBS->OpenProtocol (Controller, &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo, This->DriverBindingHandle,
                                    Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      EFI_ERROR (gBS->OpenProtocol (Controller, &gEfiDevicePathProtocolGuid, (VOID **)&Path, This->DriverBindingHandle,
                                    Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &gEfiDiskIoProtocolGuid, (VOID **)&DiskIo,
                                         This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  auto *Found = (FOUND_PARTITION *)AllocatePool (sizeof (FOUND_PARTITION) * PARTITION_MAX);
  UINT32 Count = Found == nullptr ? 0 : PartitionScan (BlockIo, DiskIo, Found);
  UINT32 Made  = 0;
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (!EFI_ERROR (PartitionAdd (This, Controller, BlockIo, Path, Found[Index]))) {
      Made++;
    }
  }
  FreePool (Found);
  if (Made == 0) {
    // No partitions: the disk is left to a file system of its own.
    gBS->CloseProtocol (Controller, &gEfiDiskIoProtocolGuid, This->DriverBindingHandle, Controller);
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PartitionStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren, EFI_HANDLE *Children)
{
  if (NumberOfChildren == 0) {
    gBS->CloseProtocol (Controller, &gEfiDiskIoProtocolGuid, This->DriverBindingHandle, Controller);
    return EFI_SUCCESS;
  }
  BOOLEAN AllGone = TRUE;
  for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
    EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
    if (EFI_ERROR (gBS->OpenProtocol (Children[Index], &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo,
                                      This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      AllGone = FALSE;
      continue;
    }
    PARTITION *Part = PartitionOf (BlockIo);
    gBS->CloseProtocol (Controller, &gEfiDiskIoProtocolGuid, This->DriverBindingHandle, Children[Index]);
    EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces (
      Children[Index], &gEfiDevicePathProtocolGuid, Part->DevicePath, &gEfiBlockIoProtocolGuid, &Part->BlockIo,
      &gEfiPartitionInfoProtocolGuid, &Part->Info, nullptr);
    if (EFI_ERROR (Status)) {
      VOID *Interface = nullptr;
      gBS->OpenProtocol (Controller, &gEfiDiskIoProtocolGuid, &Interface, This->DriverBindingHandle, Children[Index],
                         EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      AllGone = FALSE;
      continue;
    }
    FreePool (Part->DevicePath);
    FreePool (Part);
  }
  return AllGone ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

}  // namespace

// Above the file system driver: a partitioned disk gets its children before a volume is looked
// for on the disk itself.
EFI_DRIVER_BINDING_PROTOCOL gPartitionDriverBinding = { PartitionSupported, PartitionStart, PartitionStop, 0x20,
                                                        nullptr, nullptr };
