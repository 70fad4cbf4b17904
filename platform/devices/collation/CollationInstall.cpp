// The collation device: both protocols on one handle, its driver and its registration.
#include "devices/collation/Collation.h"
#include "devices/drivers/PlatformDrivers.h"

namespace hostfw {

namespace {

// Holds a handle only after both protocols went on; otherwise it is null.
EFI_HANDLE mCollationHandle = nullptr;

}  // namespace

void
CollationInstall ()
{
  EFI_BOOT_SERVICES *Services = BootServices ();
  // Cleared before anything can fail, so a repeated install that returns early does not leave the
  // handle of an earlier one behind.
  mCollationHandle            = nullptr;
  if (Services == nullptr) {
    return;
  }
  // A null handle makes the call create a new one; both protocols go on together or neither does.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = Services->InstallMultipleProtocolInterfaces (
    &Handle, &gEfiUnicodeCollation2ProtocolGuid, CollationProtocol2 (), &gEfiUnicodeCollationProtocolGuid,
    CollationProtocolIso639 (), nullptr);
  if (EFI_ERROR (Status)) {
    DebugLog ("collation: installing the protocols failed (0x%llx)", (unsigned long long)Status);
    return;
  }
  mCollationHandle = Handle;
  PlatformDriverManage (gCollationDriver, Handle, &gEfiUnicodeCollation2ProtocolGuid, "Unicode collation (English)");
}

// ServiceDriver is constexpr and its arguments are constants, so this is filled in before the
// registration below runs.
const PLATFORM_DRIVER gCollationDriver = ServiceDriver ("UnicodeCollation", u"Unicode Collation Driver");

HOSTFW_DEVICE (mCollation) = DEVICE {
  .Name = "collation", .Order = DEVICE_ORDER_COLLATION, .Install = CollationInstall, .Drivers = { &gCollationDriver } };

EFI_HANDLE
CollationHandle ()
{
  return mCollationHandle;
}

}  // namespace hostfw
