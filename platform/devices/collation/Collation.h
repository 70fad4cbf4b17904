// hostfw's Unicode collation: English case rules over Latin, Greek and Cyrillic letters, the
// wildcard matcher and the FAT name conversions, offered as Unicode collation 2 ("en;en-US") and
// as the older protocol ("eng") on one handle.
#pragma once

#include "devices/Devices.h"

#include <Protocol/UnicodeCollation.h>

namespace hostfw {

// The two protocol instances the device puts on its handle (tests call them directly).
EFI_UNICODE_COLLATION_PROTOCOL *CollationProtocol2 ();
EFI_UNICODE_COLLATION_PROTOCOL *CollationProtocolIso639 ();

// Installs both protocols on a new handle, managed by gCollationDriver (CollationInstall.cpp).
void CollationInstall ();
extern const PLATFORM_DRIVER gCollationDriver;
// The handle CollationInstall () created, or NULL before.
EFI_HANDLE CollationHandle ();

// The case mapping both protocols use; characters without a case partner map to themselves.
CHAR16 CollationToUpper (CHAR16 Char);
CHAR16 CollationToLower (CHAR16 Char);

}  // namespace hostfw
