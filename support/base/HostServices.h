// Host build only: the services hostfw offers images beyond UEFI, found as a configuration table.
// Device registers (MMIO) live in hostfw's device models, and a dead loop becomes a fatal report.
#pragma once

#include <Uefi.h>

#include <Host/HostAbi.h>

// The table of the running machine, or NULL outside hostfw.
const HOST_SERVICES_TABLE *HostServicesGet ();
// The table's MemoryAccess; EFI_UNSUPPORTED outside hostfw or with an older table.
EFI_STATUS HostMemoryAccess (BOOLEAN Write, UINT32 Width, UINT64 Address, UINTN Count, VOID *Buffer);
VOID HostServicesDeadLoop ();
