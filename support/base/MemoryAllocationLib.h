// Pool and page helpers over the boot services (EfiBootServicesData unless named otherwise).
// Every routine returns NULL when the memory cannot be had.
#pragma once

#include <Uefi.h>

VOID *AllocatePool (UINTN AllocationSize);
VOID *AllocateZeroPool (UINTN AllocationSize);
VOID *AllocateCopyPool (UINTN AllocationSize, const VOID *Buffer);
VOID *AllocateRuntimePool (UINTN AllocationSize);
VOID *AllocateRuntimeZeroPool (UINTN AllocationSize);
VOID *AllocateReservedPool (UINTN AllocationSize);
// Copies MIN (OldSize, NewSize) bytes to a new buffer and frees OldBuffer; on failure OldBuffer
// is left untouched.
VOID *ReallocatePool (UINTN OldSize, UINTN NewSize, VOID *OldBuffer);
VOID  FreePool (VOID *Buffer);   // NULL is ignored

VOID *AllocatePages (UINTN Pages);
VOID *AllocateReservedPages (UINTN Pages);
VOID  FreePages (VOID *Buffer, UINTN Pages);
