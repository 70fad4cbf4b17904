// The comparators the shell sorts with: strings without regard to case, device paths by text.
#include <support/SortLib.h>

#include <Protocol/UnicodeCollation.h>
#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Located on first use and kept for the life of the image.
EFI_UNICODE_COLLATION2_PROTOCOL *mUnicodeCollation = NULL;

EFI_UNICODE_COLLATION2_PROTOCOL *
UnicodeCollation ()
{
  if (mUnicodeCollation == NULL) {
    EFI_STATUS Status = gBS->LocateProtocol (&gEfiUnicodeCollation2ProtocolGuid, NULL, (VOID **)&mUnicodeCollation);
    ASSERT_EFI_ERROR (Status);
    if (EFI_ERROR (Status)) {
      // A failed lookup must not stay cached: with the pointer back at NULL, the next call asks
      // the firmware again.
      mUnicodeCollation = NULL;
    }
  }
  return mUnicodeCollation;
}

INTN
StriColl (const CHAR16 *String1, const CHAR16 *String2)
{
  EFI_UNICODE_COLLATION2_PROTOCOL *Collation = UnicodeCollation ();
  if (Collation == NULL) {
    // If all pairs compare as equal, QuickSortRange finds each element already in its slot, so the
    // array keeps the order it came in.
    return 0;
  }
  return Collation->StriColl (Collation, (CHAR16 *)String1, (CHAR16 *)String2);
}

}  // namespace

// The sort passes the addresses of array elements, and the elements are themselves string
// pointers, so one dereference gives the string.
INTN EFIAPI
CompareStringsNoCase (const VOID *Buffer1, const VOID *Buffer2)
{
  return StriColl (*(CHAR16 *const *)Buffer1, *(CHAR16 *const *)Buffer2);
}

// A NULL path sorts before a real one and equals another NULL, which keeps NULL entries away from
// DevicePathToText.
INTN EFIAPI
CompareDevicePathsByText (const VOID *Buffer1, const VOID *Buffer2)
{
  const EFI_DEVICE_PATH_PROTOCOL *Path1 = *(EFI_DEVICE_PATH_PROTOCOL *const *)Buffer1;
  const EFI_DEVICE_PATH_PROTOCOL *Path2 = *(EFI_DEVICE_PATH_PROTOCOL *const *)Buffer2;
  if (Path1 == NULL) {
    return Path2 == NULL ? 0 : -1;
  }
  if (Path2 == NULL) {
    return 1;
  }
  CHAR16 *Text1 = DevicePathToText (Path1, FALSE, FALSE);
  CHAR16 *Text2 = DevicePathToText (Path2, FALSE, FALSE);
  // Held in a variable because both texts are pool memory owned here and can be freed only after
  // the comparison has read them.
  INTN    Result;
  if (Text1 == NULL) {
    Result = -1;
  } else if (Text2 == NULL) {
    Result = 1;
  } else {
    Result = StriColl (Text1, Text2);
  }
  FreePool (Text1);
  FreePool (Text2);
  return Result;
}

// Only the pointers in Array change places; the device paths they point to are neither moved nor
// copied.
VOID
SortDevicePathPointers (EFI_DEVICE_PATH_PROTOCOL **Array, UINTN Count)
{
  if (Array == NULL || Count < 2) {
    return;   // an empty mapping list may come as NULL
  }
  // QuickSortRange swaps through this buffer, so it must hold exactly one element, here one
  // pointer.
  VOID *Scratch = AllocatePool (sizeof (EFI_DEVICE_PATH_PROTOCOL *));
  if (Scratch == NULL) {
    return;
  }
  QuickSortRange (Array, Count, sizeof (EFI_DEVICE_PATH_PROTOCOL *), CompareDevicePathsByText, Scratch);
  FreePool (Scratch);
}
