// drvcfg's bounded walk over package lists in the export layout.
#include "shell/commands/standard/driver1/DrvCfgPackages.h"

#include <support/DevicePathLib.h>
#include <support/base/BaseLib.h>

namespace {

// Checks the structure of a buffer of HII package lists in place, with two nested loops. The outer
// loop bounds each list against the buffer, and WalkPackages bounds each package against its list
// before looking at its contents. Device-path packages go to the callback, whose FALSE travels
// back to the outer loop through Stopped.
constexpr UINTN kListHeaderSize    = sizeof (EFI_HII_PACKAGE_LIST_HEADER);
constexpr UINTN kPackageHeaderSize = sizeof (EFI_HII_PACKAGE_HEADER);

// The packages of one list (Length bytes, already within the buffer). Stopped is set when Visit
// asked to stop.
EFI_STATUS
WalkPackages (const UINT8 *List, UINTN Length, DRVCFG_DEVICE_PATH_VISIT Visit, VOID *Context, BOOLEAN *Stopped)
{
  // Offset never exceeds Length: the caller ensures room for both headers and each step adds at
  // most the bytes left, so Length - Offset cannot wrap.
  UINTN Offset = kListHeaderSize;
  for (;;) {
    if (Length - Offset < kPackageHeaderSize) {
      return EFI_VOLUME_CORRUPTED;   // no end package within the list
    }
    const UINT32 Header  = ReadUnaligned32 (List + Offset);
    const UINTN  Package = Header & EFI_HII_PACKAGE_LENGTH_MASK;
    const UINT8  Type    = (UINT8)(Header >> EFI_HII_PACKAGE_TYPE_SHIFT);
    if (Package < kPackageHeaderSize || Package > Length - Offset) {
      return EFI_VOLUME_CORRUPTED;
    }
    if (Type == EFI_HII_PACKAGE_END) {
      // The smallest list has 24 bytes: 20 + 4 == 24 passes, while bytes behind the end package
      // fail.
      return Package == kPackageHeaderSize && Offset + Package == Length ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
    }
    if (Type == EFI_HII_PACKAGE_DEVICE_PATH) {
      const auto *Path     = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *> (List + Offset + kPackageHeaderSize);
      if (GetDevicePathSizeBounded (Path, Package - kPackageHeaderSize) == 0) {
        return EFI_VOLUME_CORRUPTED;
      }
      if (Visit != NULL && !Visit (Context, List, Length, Path)) {
        *Stopped = TRUE;
        return EFI_SUCCESS;
      }
    }
    Offset += Package;
  }
}

}  // namespace

EFI_STATUS
DrvCfgWalkPackageLists (const UINT8 *Buffer, UINTN Size, DRVCFG_DEVICE_PATH_VISIT Visit, VOID *Context)
{
  if (Buffer == NULL && Size != 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINTN Offset = 0;
  while (Offset < Size) {
    // Fewer than 20 bytes cannot hold the list header, so even zero padding that short is
    // rejected.
    if (Size - Offset < kListHeaderSize) {
      return EFI_VOLUME_CORRUPTED;
    }
    const UINTN Length = ReadUnaligned32 (Buffer + Offset + OFFSET_OF (EFI_HII_PACKAGE_LIST_HEADER, PackageLength));
    if (Length == 0) {
      return EFI_SUCCESS;
    }
    if (Length < kListHeaderSize + kPackageHeaderSize || Length > Size - Offset) {
      return EFI_VOLUME_CORRUPTED;
    }
    BOOLEAN    Stopped = FALSE;
    EFI_STATUS Status  = WalkPackages (Buffer + Offset, Length, Visit, Context, &Stopped);
    // After a stop Status is EFI_SUCCESS, so both cases can return it.
    if (EFI_ERROR (Status) || Stopped) {
      return Status;
    }
    Offset += Length;
  }
  return EFI_SUCCESS;
}
