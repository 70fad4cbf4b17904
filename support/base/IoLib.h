// Memory-mapped I/O. On the target these are volatile accesses; on the host they go to hostfw's
// device models through the host MMIO table, since no device lives at those addresses.
#pragma once

#include <Uefi.h>

UINT8   MmioRead8 (UINTN Address);
UINT16  MmioRead16 (UINTN Address);
UINT32  MmioRead32 (UINTN Address);
UINT64  MmioRead64 (UINTN Address);
UINT8   MmioWrite8 (UINTN Address, UINT8 Value);
UINT16  MmioWrite16 (UINTN Address, UINT16 Value);
UINT32  MmioWrite32 (UINTN Address, UINT32 Value);
UINT64  MmioWrite64 (UINTN Address, UINT64 Value);
UINT32  MmioOr32 (UINTN Address, UINT32 OrData);
UINT32  MmioAnd32 (UINTN Address, UINT32 AndData);

// Count units of Width bytes (1, 2, 4 or 8) at the physical Address into or from Buffer. On the
// host an address no region covers is EFI_UNSUPPORTED; firmware builds access it directly.
EFI_STATUS PhysicalMemoryAccess (BOOLEAN Write, UINT64 Address, UINTN Width, UINTN Count, VOID *Buffer);
