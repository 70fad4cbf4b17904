// Firmware volume 2 protocol (PI specification volume 3): the files of a firmware volume and the
// sections inside them.
#pragma once

#include <Uefi/UefiSpec.h>

inline EFI_GUID gEfiFirmwareVolume2ProtocolGuid = { 0x220E73B6, 0x6BDB, 0x4413, { 0x84, 0x05, 0xB9, 0x74, 0xB1, 0x08, 0x61, 0x9A } };

typedef UINT64 EFI_FV_ATTRIBUTES;
typedef UINT8  EFI_FV_FILETYPE;
typedef UINT32 EFI_FV_FILE_ATTRIBUTES;
typedef UINT8  EFI_SECTION_TYPE;
typedef UINT32 EFI_FV_WRITE_POLICY;

// File types.
#define EFI_FV_FILETYPE_ALL                    0x00
#define EFI_FV_FILETYPE_RAW                    0x01
#define EFI_FV_FILETYPE_FREEFORM               0x02
#define EFI_FV_FILETYPE_DRIVER                 0x07
#define EFI_FV_FILETYPE_APPLICATION            0x09

// Section types.
#define EFI_SECTION_ALL                        0x00
#define EFI_SECTION_PE32                       0x10
#define EFI_SECTION_USER_INTERFACE             0x15
#define EFI_SECTION_RAW                        0x19

// Volume attributes.
#define EFI_FV2_READ_DISABLE_CAP               0x0000000000000001ULL
#define EFI_FV2_READ_ENABLE_CAP                0x0000000000000002ULL
#define EFI_FV2_READ_STATUS                    0x0000000000000004ULL
#define EFI_FV2_MEMORY_MAPPED                  0x0000000000000200ULL

#define EFI_FV_FILE_ATTRIB_MEMORY_MAPPED       0x00000200

struct EFI_FIRMWARE_VOLUME2_PROTOCOL;

typedef struct {
  EFI_GUID               *NameGuid;
  EFI_FV_FILETYPE         Type;
  EFI_FV_FILE_ATTRIBUTES  FileAttributes;
  VOID                   *Buffer;
  UINT32                  BufferSize;
} EFI_FV_WRITE_FILE_DATA;

typedef EFI_STATUS (EFIAPI *EFI_FV_GET_ATTRIBUTES) (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                    EFI_FV_ATTRIBUTES *FvAttributes);
typedef EFI_STATUS (EFIAPI *EFI_FV_SET_ATTRIBUTES) (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                    EFI_FV_ATTRIBUTES *FvAttributes);
// *Buffer NULL: the volume allocates pool for the caller; else *BufferSize is its size.
typedef EFI_STATUS (EFIAPI *EFI_FV_READ_FILE) (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                               VOID **Buffer, UINTN *BufferSize, EFI_FV_FILETYPE *FoundType,
                                               EFI_FV_FILE_ATTRIBUTES *FileAttributes, UINT32 *AuthenticationStatus);
typedef EFI_STATUS (EFIAPI *EFI_FV_READ_SECTION) (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                                  EFI_SECTION_TYPE SectionType, UINTN SectionInstance,
                                                  VOID **Buffer, UINTN *BufferSize, UINT32 *AuthenticationStatus);
typedef EFI_STATUS (EFIAPI *EFI_FV_WRITE_FILE) (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, UINT32 NumberOfFiles,
                                                EFI_FV_WRITE_POLICY WritePolicy, EFI_FV_WRITE_FILE_DATA *FileData);
// Key: KeySize bytes, zeroed by the caller before the first call.
typedef EFI_STATUS (EFIAPI *EFI_FV_GET_NEXT_FILE) (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, VOID *Key,
                                                   EFI_FV_FILETYPE *FileType, EFI_GUID *NameGuid,
                                                   EFI_FV_FILE_ATTRIBUTES *Attributes, UINTN *Size);
typedef EFI_STATUS (EFIAPI *EFI_FV_GET_INFO) (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *InformationType,
                                              UINTN *BufferSize, VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_FV_SET_INFO) (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *InformationType,
                                              UINTN BufferSize, const VOID *Buffer);

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  EFI_FV_GET_ATTRIBUTES  GetVolumeAttributes;
  EFI_FV_SET_ATTRIBUTES  SetVolumeAttributes;
  EFI_FV_READ_FILE       ReadFile;
  EFI_FV_READ_SECTION    ReadSection;
  EFI_FV_WRITE_FILE      WriteFile;
  EFI_FV_GET_NEXT_FILE   GetNextFile;
  UINT32                 KeySize;
  EFI_HANDLE             ParentHandle;
  EFI_FV_GET_INFO        GetInfo;
  EFI_FV_SET_INFO        SetInfo;
};

static_assert (sizeof (EFI_FIRMWARE_VOLUME2_PROTOCOL) == 10 * sizeof (VOID *) &&
               offsetof (EFI_FIRMWARE_VOLUME2_PROTOCOL, KeySize) == 6 * sizeof (VOID *));
