// Disk I/O protocol: byte-granular reads and writes over a block device's media.
#pragma once

#include <Uefi/UefiSpec.h>

inline EFI_GUID gEfiDiskIoProtocolGuid = { 0xCE345171, 0xBA0B, 0x11D2, { 0x8E, 0x4F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } };

constexpr UINT64 EFI_DISK_IO_PROTOCOL_REVISION = 0x00010000;

struct EFI_DISK_IO_PROTOCOL;

// MediaId must match the block device's current media; Offset is in bytes from its start.
typedef EFI_STATUS (EFIAPI *EFI_DISK_READ) (EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset,
                                            UINTN BufferSize, VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_DISK_WRITE) (EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset,
                                             UINTN BufferSize, VOID *Buffer);

struct EFI_DISK_IO_PROTOCOL {
  UINT64          Revision;
  EFI_DISK_READ   ReadDisk;
  EFI_DISK_WRITE  WriteDisk;
};
