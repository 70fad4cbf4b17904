// drvcfg's walk over HII package lists in the export layout: each list a package-list header
// (GUID, 32-bit length with the header) and packages (24-bit length with the header, 8-bit type),
// ending with the end package. The buffers come from users' files, so every length is bounded.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// Called for each device-path package: its list (ListLength bytes, header included) and the
// path right behind the package header. FALSE stops the walk.
typedef BOOLEAN (*DRVCFG_DEVICE_PATH_VISIT) (VOID *Context, const UINT8 *List, UINTN ListLength,
                                             const EFI_DEVICE_PATH_PROTOCOL *DevicePath);

// Walks the package lists of Buffer in order, calling Visit (optional) per device-path package.
// Well formed: every list lies within Buffer and holds at least its header and the end package;
// every package lies within its list and is at least a header; the end package is a bare header
// and the last thing in its list; a device-path package holds a well-formed path within it.
// A package list of length 0 ends the walk; an empty Buffer holds no list.
// EFI_SUCCESS for a well-formed buffer (or a walk that Visit stopped), EFI_VOLUME_CORRUPTED
// otherwise. Visit may have been called for lists before the fault: a caller that changes
// anything per list walks once without Visit first.
EFI_STATUS DrvCfgWalkPackageLists (const UINT8 *Buffer, UINTN Size, DRVCFG_DEVICE_PATH_VISIT Visit, VOID *Context);
