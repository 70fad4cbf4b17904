// Partition information protocol: the table entry a partition's handle was made from.
#pragma once

#include <Uefi/UefiGpt.h>

inline EFI_GUID gEfiPartitionInfoProtocolGuid = { 0x8CF2F62C, 0xBC9B, 0x4821, { 0x80, 0x8D, 0xEC, 0x9E, 0xC4, 0x21, 0xA1, 0xA0 } };

#define EFI_PARTITION_INFO_PROTOCOL_REVISION  0x0001000

#define PARTITION_TYPE_OTHER  0x00
#define PARTITION_TYPE_MBR    0x01
#define PARTITION_TYPE_GPT    0x02

#pragma pack(push, 1)

typedef struct {
  UINT32  Revision;     // 0
  UINT32  Type;         // 4: PARTITION_TYPE_*
  UINT8   System;       // 8: 1 for an EFI system partition
  UINT8   Reserved[7];  // 9
  union {
    MBR_PARTITION_RECORD  Mbr;
    EFI_PARTITION_ENTRY   Gpt;
  } Info;               // 16
} EFI_PARTITION_INFO_PROTOCOL;

#pragma pack(pop)

static_assert (offsetof (EFI_PARTITION_INFO_PROTOCOL, System) == 8 && offsetof (EFI_PARTITION_INFO_PROTOCOL, Info) == 16 &&
               sizeof (EFI_PARTITION_INFO_PROTOCOL) == 144);
