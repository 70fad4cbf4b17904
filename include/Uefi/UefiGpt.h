// GUID partition table and legacy MBR layouts (UEFI specification 5.2, 5.3).
#pragma once

#include <Uefi/UefiMultiPhase.h>

// Partition type GUIDs.
inline EFI_GUID gEfiPartTypeUnusedGuid     = { 0x00000000, 0x0000, 0x0000, { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 } };
inline EFI_GUID gEfiPartTypeSystemPartGuid = { 0xC12A7328, 0xF81F, 0x11D2, { 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B } };
inline EFI_GUID gEfiPartTypeLegacyMbrGuid  = { 0x024DEE41, 0x33E7, 0x11D3, { 0x9D, 0x69, 0x00, 0x08, 0xC7, 0x81, 0xF3, 0x9F } };

#pragma pack(push, 1)

// ---- Legacy MBR ------------------------------------------------------------------------------

#define MBR_SIGNATURE               0xAA55
#define MAX_MBR_PARTITIONS          4
#define PMBR_GPT_PARTITION          0xEE   // OSType of the protective MBR's partition
#define EFI_PARTITION               0xEF   // OSType of an EFI system partition
#define EXTENDED_DOS_PARTITION      0x05
#define EXTENDED_WINDOWS_PARTITION  0x0F
#define EXTENDED_LINUX_PARTITION    0x85

typedef struct {
  UINT8  BootIndicator;   // 0
  UINT8  StartHead;       // 1
  UINT8  StartSector;     // 2
  UINT8  StartTrack;      // 3
  UINT8  OSIndicator;     // 4
  UINT8  EndHead;         // 5
  UINT8  EndSector;       // 6
  UINT8  EndTrack;        // 7
  UINT8  StartingLBA[4];  // 8, little-endian, unaligned
  UINT8  SizeInLBA[4];    // 12
} MBR_PARTITION_RECORD;

typedef struct {
  UINT8                 BootStrapCode[440];   // 0
  UINT8                 UniqueMbrSignature[4];  // 440
  UINT8                 Unknown[2];           // 444
  MBR_PARTITION_RECORD  Partition[MAX_MBR_PARTITIONS];  // 446
  UINT16                Signature;            // 510, MBR_SIGNATURE
} MASTER_BOOT_RECORD;

static_assert (sizeof (MBR_PARTITION_RECORD) == 16 && offsetof (MBR_PARTITION_RECORD, StartingLBA) == 8);
static_assert (sizeof (MASTER_BOOT_RECORD) == 512 && offsetof (MASTER_BOOT_RECORD, UniqueMbrSignature) == 440 &&
               offsetof (MASTER_BOOT_RECORD, Partition) == 446 && offsetof (MASTER_BOOT_RECORD, Signature) == 510);

// ---- GUID partition table --------------------------------------------------------------------

#define EFI_PTAB_HEADER_ID       0x5452415020494645ULL   // "EFI PART"
#define PRIMARY_PART_HEADER_LBA  1

typedef struct {
  EFI_TABLE_HEADER  Header;                    // 0: Signature "EFI PART", Revision, HeaderSize, CRC32
  EFI_LBA           MyLBA;                     // 24
  EFI_LBA           AlternateLBA;              // 32
  EFI_LBA           FirstUsableLBA;            // 40
  EFI_LBA           LastUsableLBA;             // 48
  EFI_GUID          DiskGUID;                  // 56
  EFI_LBA           PartitionEntryLBA;         // 72
  UINT32            NumberOfPartitionEntries;  // 80
  UINT32            SizeOfPartitionEntry;      // 84
  UINT32            PartitionEntryArrayCRC32;  // 88
} EFI_PARTITION_TABLE_HEADER;

#define EFI_PARTITION_TABLE_HEADER_SIZE  92

typedef struct {
  EFI_GUID  PartitionTypeGUID;     // 0
  EFI_GUID  UniquePartitionGUID;   // 16
  EFI_LBA   StartingLBA;           // 32
  EFI_LBA   EndingLBA;             // 40, inclusive
  UINT64    Attributes;            // 48
  CHAR16    PartitionName[36];     // 56
} EFI_PARTITION_ENTRY;

#define EFI_PARTITION_ENTRY_SIZE  128

#pragma pack(pop)

static_assert (offsetof (EFI_PARTITION_TABLE_HEADER, MyLBA) == 24 &&
               offsetof (EFI_PARTITION_TABLE_HEADER, DiskGUID) == 56 &&
               offsetof (EFI_PARTITION_TABLE_HEADER, PartitionEntryLBA) == 72 &&
               offsetof (EFI_PARTITION_TABLE_HEADER, PartitionEntryArrayCRC32) == 88 &&
               sizeof (EFI_PARTITION_TABLE_HEADER) == EFI_PARTITION_TABLE_HEADER_SIZE);
static_assert (offsetof (EFI_PARTITION_ENTRY, StartingLBA) == 32 && offsetof (EFI_PARTITION_ENTRY, PartitionName) == 56 &&
               sizeof (EFI_PARTITION_ENTRY) == EFI_PARTITION_ENTRY_SIZE);
