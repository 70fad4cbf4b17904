// Private helpers of the boot manager library, shared by its files only.
#pragma once

#include "BootManagerLib.h"

#include <Guid/GlobalVariable.h>
#include <Protocol/FirmwareVolume2.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <hii/UefiUtilityLib.h>


// "PlatformRecovery" and four digits.
constexpr UINTN kBmOptionNameLength = 16 + 4 + 1;

// Prefix and four upper-case hexadecimal digits, into Name (kBmOptionNameLength characters).
VOID BmMakeOptionName (CHAR16 *Name, UINT32 OptionType, UINTN OptionNumber);

// Deletes a variable (attributes 0, size 0).
EFI_STATUS BmDeleteVariable (const CHAR16 *Name, const EFI_GUID *VendorGuid);

// Writes an order variable (size 0 deletes it).
EFI_STATUS BmWriteOrderVariable (const CHAR16 *Name, const UINT16 *Order, UINTN Count);

// Optional data that is exactly the enumerated-option tag.
BOOLEAN BmIsEnumeratedOption (const BmLoadOptionRecord *Option);

// Two options equal in everything BmLookupLoadOption compares, except Attributes.
BOOLEAN BmSameOptionContent (const BmLoadOptionRecord *First, const BmLoadOptionRecord *Second);

// The first node of a path (the path itself), type and sub-type tests.
inline BOOLEAN
BmNodeIs (const VOID *Node, UINT8 Type, UINT8 SubType)
{
  return DevicePathType (Node) == Type && DevicePathSubType (Node) == SubType;
}

// LocateDevicePath on a copy of the pointer: the handle and the rest of the path.
EFI_STATUS BmLocateDevicePath (EFI_GUID *Protocol, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *Handle,
                               const EFI_DEVICE_PATH_PROTOCOL **Remaining);

// The interface of Protocol on the handle LocateDevicePath finds along DevicePath, and the rest of
// the path (Remaining may be NULL).
EFI_STATUS BmLocateProtocolAlongPath (EFI_GUID *Protocol, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID **Interface,
                                      const EFI_DEVICE_PATH_PROTOCOL **Remaining);

// Every handle with Protocol (NULL: every handle), in handle-database order; the caller frees
// the buffer. NULL with Count 0 when there is none.
EFI_HANDLE *BmLocateHandles (EFI_GUID *Protocol, UINTN *Count);

// Removable medium of the handle's block I/O; FALSE without one. *HasBlockIo tells which.
BOOLEAN BmIsRemovableMedium (EFI_HANDLE Handle, BOOLEAN *HasBlockIo);

// Calls Visit (Instance, Size) with a pool copy of each instance of a multi-instance path (ended
// by an end-of-entire-path node; Size with it) until Visit answers TRUE; the copy is freed after
// each call. TRUE when Visit stopped the walk.
template <typename Visitor>
BOOLEAN
BmForEachInstance (const EFI_DEVICE_PATH_PROTOCOL *MultiInstancePath, Visitor Visit)
{
  EFI_DEVICE_PATH_PROTOCOL *Walk = (EFI_DEVICE_PATH_PROTOCOL *)MultiInstancePath;
  while (Walk != NULL) {
    UINTN Size = 0;
    EFI_DEVICE_PATH_PROTOCOL *Instance = GetNextDevicePathInstance (&Walk, &Size);
    if (Instance == NULL) {
      break;
    }
    BOOLEAN Stop = Visit (Instance, Size);
    FreePool (Instance);
    if (Stop) {
      return TRUE;
    }
  }
  return FALSE;
}

// Byte-compares a path with the beginning of another (Prefix without its end node).
BOOLEAN BmPathBeginsWith (const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Prefix);

// Forget the protocol pointers and lists of one file (BmLibReset).
VOID BmExpandPathReset ();
VOID BmHotkeyReset ();
