// Disk I/O over block I/O: whole aligned blocks go straight to the device, partial blocks and
// buffers the device cannot take go through a bounce buffer (read, changed, written back).
#include "platform/fat/Fat.h"

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINTN kBounceSize = 64 * 1024;

EFI_STATUS
DiskIoCheck (DISK_IO *Io, UINT32 MediaId, UINT64 Offset, UINTN Size, VOID *Buffer)
{
  EFI_BLOCK_IO_MEDIA *Media = Io->BlockIo->Media;
  if (!Media->MediaPresent) {
    return EFI_NO_MEDIA;
  }
  if (MediaId != Media->MediaId) {
    return EFI_MEDIA_CHANGED;
  }
  if (Buffer == nullptr && Size > 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 DiskSize = (Media->LastBlock + 1) * (UINT64)Media->BlockSize;
  if (Offset > DiskSize || Size > DiskSize - Offset) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS
DiskIoTransfer (DISK_IO *Io, BOOLEAN Write, UINT32 MediaId, UINT64 Offset, UINTN Size, UINT8 *Buffer)
{
  EFI_STATUS Status = DiskIoCheck (Io, MediaId, Offset, Size, Buffer);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Write && Io->BlockIo->Media->ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  EFI_BLOCK_IO_PROTOCOL *BlockIo   = Io->BlockIo;
  UINT32                 BlockSize = BlockIo->Media->BlockSize;
  UINT32                 Align     = BlockIo->Media->IoAlign;
  UINT64                 Lba       = Offset / BlockSize;
  UINTN                  Within    = (UINTN)(Offset % BlockSize);
  while (Size > 0) {
    BOOLEAN Aligned = Align <= 1 || ((UINTN)Buffer & (Align - 1)) == 0;
    if (Within == 0 && Size >= BlockSize && Aligned) {
      UINTN Whole = Size - Size % BlockSize;
      Status = Write ? BlockIo->WriteBlocks (BlockIo, MediaId, Lba, Whole, Buffer)
                     : BlockIo->ReadBlocks (BlockIo, MediaId, Lba, Whole, Buffer);
      if (EFI_ERROR (Status)) {
        return Status;
      }
      Buffer += Whole;
      Size   -= Whole;
      Lba    += Whole / BlockSize;
      continue;
    }
    UINTN Blocks = (Within + Size + BlockSize - 1) / BlockSize;
    if (Blocks > Io->BounceSize / BlockSize) {
      Blocks = Io->BounceSize / BlockSize;
    }
    UINTN Span  = Blocks * BlockSize;
    UINTN Bytes = Span - Within < Size ? Span - Within : Size;
    if (!Write || Within != 0 || Bytes != Span) {
      Status = BlockIo->ReadBlocks (BlockIo, MediaId, Lba, Span, Io->Bounce);
      if (EFI_ERROR (Status)) {
        return Status;
      }
    }
    if (Write) {
      CopyMem (Io->Bounce + Within, Buffer, Bytes);
      Status = BlockIo->WriteBlocks (BlockIo, MediaId, Lba, Span, Io->Bounce);
      if (EFI_ERROR (Status)) {
        return Status;
      }
    } else {
      CopyMem (Buffer, Io->Bounce + Within, Bytes);
    }
    Buffer += Bytes;
    Size   -= Bytes;
    Lba    += Blocks;
    Within  = 0;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
DiskIoRead (EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN Size, VOID *Buffer)
{
  return DiskIoTransfer (RecordFromInterface<&DISK_IO::DiskIo> (This), FALSE, MediaId, Offset, Size, (UINT8 *)Buffer);
}

EFI_STATUS EFIAPI
DiskIoWrite (EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN Size, VOID *Buffer)
{
  return DiskIoTransfer (RecordFromInterface<&DISK_IO::DiskIo> (This), TRUE, MediaId, Offset, Size, (UINT8 *)Buffer);
}

EFI_STATUS EFIAPI
DiskIoSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining)
{
  VOID      *Interface = nullptr;
  EFI_STATUS Status    = gBS->OpenProtocol (Controller, &gEfiBlockIoProtocolGuid, &Interface, This->DriverBindingHandle,
                                            Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  gBS->CloseProtocol (Controller, &gEfiBlockIoProtocolGuid, This->DriverBindingHandle, Controller);
  // A firmware that brings Disk I/O of its own keeps it.
  return gBS->OpenProtocol (Controller, &gEfiDiskIoProtocolGuid, nullptr, This->DriverBindingHandle, Controller,
                            EFI_OPEN_PROTOCOL_TEST_PROTOCOL) == EFI_SUCCESS ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

EFI_STATUS EFIAPI
DiskIoStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining)
{
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo,
                                         This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINTN BounceSize = BlockIo->Media->BlockSize > kBounceSize ? BlockIo->Media->BlockSize : kBounceSize;
  auto *Io         = (DISK_IO *)AllocateZeroPool (sizeof (DISK_IO));
  UINT8 *Bounce    = (UINT8 *)AllocatePages (EFI_SIZE_TO_PAGES (BounceSize));
  if (Io == nullptr || Bounce == nullptr || BlockIo->Media->BlockSize == 0) {
    FreePool (Io);
    if (Bounce != nullptr) {
      FreePages (Bounce, EFI_SIZE_TO_PAGES (BounceSize));
    }
    gBS->CloseProtocol (Controller, &gEfiBlockIoProtocolGuid, This->DriverBindingHandle, Controller);
    return BlockIo->Media->BlockSize == 0 ? EFI_UNSUPPORTED : EFI_OUT_OF_RESOURCES;
  }
  Io->Signature  = DISK_IO::SIGNATURE;
  Io->DiskIo     = { EFI_DISK_IO_PROTOCOL_REVISION, DiskIoRead, DiskIoWrite };
  Io->BlockIo    = BlockIo;
  Io->Bounce     = Bounce;
  Io->BounceSize = BounceSize;
  Status = gBS->InstallProtocolInterface (&Controller, &gEfiDiskIoProtocolGuid, EFI_NATIVE_INTERFACE, &Io->DiskIo);
  if (EFI_ERROR (Status)) {
    FreePages (Bounce, EFI_SIZE_TO_PAGES (BounceSize));
    FreePool (Io);
    gBS->CloseProtocol (Controller, &gEfiBlockIoProtocolGuid, This->DriverBindingHandle, Controller);
  }
  return Status;
}

EFI_STATUS EFIAPI
DiskIoStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren, EFI_HANDLE *Children)
{
  EFI_DISK_IO_PROTOCOL *DiskIo = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &gEfiDiskIoProtocolGuid, (VOID **)&DiskIo,
                                         This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    return EFI_DEVICE_ERROR;
  }
  DISK_IO *Io = RecordFromInterface<&DISK_IO::DiskIo> (DiskIo);
  Status      = gBS->UninstallProtocolInterface (Controller, &gEfiDiskIoProtocolGuid, &Io->DiskIo);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  gBS->CloseProtocol (Controller, &gEfiBlockIoProtocolGuid, This->DriverBindingHandle, Controller);
  FreePages (Io->Bounce, EFI_SIZE_TO_PAGES (Io->BounceSize));
  FreePool (Io);
  return EFI_SUCCESS;
}

}  // namespace

EFI_DRIVER_BINDING_PROTOCOL gDiskIoDriverBinding = { DiskIoSupported, DiskIoStart, DiskIoStop, 0x10, nullptr, nullptr };
