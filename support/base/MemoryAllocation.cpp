#include <support/base/MemoryAllocationLib.h>

#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

static VOID *
InternalAllocatePool (EFI_MEMORY_TYPE MemoryType, UINTN AllocationSize)
{
  VOID *Buffer = NULL;
  if (EFI_ERROR (gBS->AllocatePool (MemoryType, AllocationSize, &Buffer))) {
    return NULL;
  }
  return Buffer;
}

VOID *
AllocatePool (UINTN AllocationSize)
{
  return InternalAllocatePool (EfiBootServicesData, AllocationSize);
}

VOID *
AllocateRuntimePool (UINTN AllocationSize)
{
  return InternalAllocatePool (EfiRuntimeServicesData, AllocationSize);
}

VOID *
AllocateReservedPool (UINTN AllocationSize)
{
  return InternalAllocatePool (EfiReservedMemoryType, AllocationSize);
}

VOID *
AllocateZeroPool (UINTN AllocationSize)
{
  VOID *Buffer = AllocatePool (AllocationSize);
  if (Buffer != NULL) {
    ZeroMem (Buffer, AllocationSize);
  }
  return Buffer;
}

VOID *
AllocateRuntimeZeroPool (UINTN AllocationSize)
{
  VOID *Buffer = AllocateRuntimePool (AllocationSize);
  if (Buffer != NULL) {
    ZeroMem (Buffer, AllocationSize);
  }
  return Buffer;
}

VOID *
AllocateCopyPool (UINTN AllocationSize, const VOID *Buffer)
{
  VOID *Copy = AllocatePool (AllocationSize);
  if (Copy != NULL) {
    CopyMem (Copy, Buffer, AllocationSize);
  }
  return Copy;
}

VOID *
ReallocatePool (UINTN OldSize, UINTN NewSize, VOID *OldBuffer)
{
  VOID *NewBuffer = AllocateZeroPool (NewSize);
  if (NewBuffer == NULL) {
    return NULL;
  }
  if (OldBuffer != NULL) {
    CopyMem (NewBuffer, OldBuffer, MIN (OldSize, NewSize));
    FreePool (OldBuffer);
  }
  return NewBuffer;
}

VOID
FreePool (VOID *Buffer)
{
  if (Buffer != NULL) {
    gBS->FreePool (Buffer);
  }
}

static VOID *
InternalAllocatePages (EFI_MEMORY_TYPE MemoryType, UINTN Pages)
{
  EFI_PHYSICAL_ADDRESS Memory = 0;
  if (Pages == 0 || EFI_ERROR (gBS->AllocatePages (AllocateAnyPages, MemoryType, Pages, &Memory))) {
    return NULL;
  }
  return (VOID *)(UINTN)Memory;
}

VOID *
AllocatePages (UINTN Pages)
{
  return InternalAllocatePages (EfiBootServicesData, Pages);
}

VOID *
AllocateReservedPages (UINTN Pages)
{
  return InternalAllocatePages (EfiReservedMemoryType, Pages);
}

VOID
FreePages (VOID *Buffer, UINTN Pages)
{
  if (Buffer != NULL && Pages != 0) {
    gBS->FreePages ((EFI_PHYSICAL_ADDRESS)(UINTN)Buffer, Pages);
  }
}
