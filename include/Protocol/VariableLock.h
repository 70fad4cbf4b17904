// Variable lock protocol: a request that a variable become read-only until the next reset.
#pragma once

#include <Uefi/UefiBaseType.h>

inline EFI_GUID gVariableLockProtocolGuid = { 0xCD3D0A05, 0x9E24, 0x437C, { 0xA8, 0x91, 0x1E, 0xE0, 0x53, 0xDB, 0x76, 0x38 } };

struct VARIABLE_LOCK_PROTOCOL;

// EFI_SUCCESS: the variable (present or not) can no longer be created, changed or deleted.
// EFI_INVALID_PARAMETER: a NULL or empty name or a NULL GUID.
// EFI_ACCESS_DENIED: requests are no longer taken (after ExitBootServices).
typedef EFI_STATUS (EFIAPI *VARIABLE_LOCK_REQUEST_TO_LOCK) (const VARIABLE_LOCK_PROTOCOL *This,
                                                            const CHAR16 *VariableName,
                                                            const EFI_GUID *VendorGuid);

struct VARIABLE_LOCK_PROTOCOL {
  VARIABLE_LOCK_REQUEST_TO_LOCK  RequestToLock;
};

static_assert (sizeof (VARIABLE_LOCK_PROTOCOL) == 8);
