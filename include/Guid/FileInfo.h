// File information records (UEFI specification 13.5.16 - 13.5.18).
#pragma once

#include <Uefi/UefiBaseType.h>

inline EFI_GUID gEfiFileInfoGuid = { 0x09576E92, 0x6D3F, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } };
inline EFI_GUID gEfiFileSystemInfoGuid = { 0x09576E93, 0x6D3F, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } };
inline EFI_GUID gEfiFileSystemVolumeLabelInfoIdGuid = { 0xDB47D7D3, 0xFE81, 0x11D3, { 0x9A, 0x35, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } };

typedef struct {
  UINT64    Size;
  UINT64    FileSize;
  UINT64    PhysicalSize;
  EFI_TIME  CreateTime;
  EFI_TIME  LastAccessTime;
  EFI_TIME  ModificationTime;
  UINT64    Attribute;
  CHAR16    FileName[1];
} EFI_FILE_INFO;

#define SIZE_OF_EFI_FILE_INFO  offsetof (EFI_FILE_INFO, FileName)

typedef struct {
  UINT64   Size;
  BOOLEAN  ReadOnly;
  UINT64   VolumeSize;
  UINT64   FreeSpace;
  UINT32   BlockSize;
  CHAR16   VolumeLabel[1];
} EFI_FILE_SYSTEM_INFO;

#define SIZE_OF_EFI_FILE_SYSTEM_INFO  offsetof (EFI_FILE_SYSTEM_INFO, VolumeLabel)

typedef struct {
  CHAR16  VolumeLabel[1];
} EFI_FILE_SYSTEM_VOLUME_LABEL;

static_assert (SIZE_OF_EFI_FILE_INFO == 80 && offsetof (EFI_FILE_INFO, Attribute) == 72 &&
               SIZE_OF_EFI_FILE_SYSTEM_INFO == 36);
