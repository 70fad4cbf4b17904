// Firmware volume 2 protocol (PI specification, volume 3, 3.4.1): the files of a firmware volume
// and their sections. Members this tree does not call are kept as untyped slots.
#pragma once

#include <Uefi/UefiSpec.h>

inline EFI_GUID gEfiFirmwareVolume2ProtocolGuid = { 0x220E73B6, 0x6BDB, 0x4413, { 0x84, 0x05, 0xB9, 0x74, 0xB1, 0x08, 0x61, 0x9A } };

typedef UINT8  EFI_FV_FILETYPE;
typedef UINT32 EFI_FV_FILE_ATTRIBUTES;
typedef UINT8  EFI_SECTION_TYPE;

#define EFI_SECTION_PE32  0x10

struct EFI_FIRMWARE_VOLUME2_PROTOCOL;

// *Buffer NULL: the volume allocates pool memory for the file, which the caller frees.
typedef EFI_STATUS (EFIAPI *EFI_FV_READ_FILE) (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                               VOID **Buffer, UINTN *BufferSize, EFI_FV_FILETYPE *FoundType,
                                               EFI_FV_FILE_ATTRIBUTES *FileAttributes, UINT32 *AuthenticationStatus);
// *Buffer NULL: the volume allocates pool memory for the section's contents.
typedef EFI_STATUS (EFIAPI *EFI_FV_READ_SECTION) (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                                  EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer,
                                                  UINTN *BufferSize, UINT32 *AuthenticationStatus);

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  VOID                *GetVolumeAttributes;
  VOID                *SetVolumeAttributes;
  EFI_FV_READ_FILE     ReadFile;
  EFI_FV_READ_SECTION  ReadSection;
  VOID                *WriteFile;
  VOID                *GetNextFile;
  UINT32               KeySize;
  EFI_HANDLE           ParentHandle;
  VOID                *GetInfo;
  VOID                *SetInfo;
};

static_assert (offsetof (EFI_FIRMWARE_VOLUME2_PROTOCOL, ReadSection) == 3 * sizeof (VOID *) &&
               offsetof (EFI_FIRMWARE_VOLUME2_PROTOCOL, ParentHandle) == 7 * sizeof (VOID *));
