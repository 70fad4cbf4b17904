// Sorting: an in-place quick sort with a caller's comparator, the case-insensitive string
// comparator (through the Unicode collation protocol) and the device-path comparator that orders
// paths by their text.
#pragma once

#include <Uefi.h>

// <0, 0 or >0 as the element at Buffer1 sorts before, with or after the one at Buffer2.
typedef INTN (EFIAPI *SORT_COMPARE) (const VOID *Buffer1, const VOID *Buffer2);

// Sorts Count elements of ElementSize bytes in place; Buffer is one scratch element. Not stable:
// equal elements end up on the pivot's low side. Nothing happens for Count < 2 or ElementSize 0.
// The stack it needs grows with the logarithm of Count only.
VOID QuickSortRange (VOID *BufferToSort, UINTN Count, UINTN ElementSize, SORT_COMPARE CompareFunction, VOID *Buffer);

// Orders an array of device-path pointers by CompareDevicePathsByText; left unsorted when no
// scratch element can be allocated.
VOID SortDevicePathPointers (EFI_DEVICE_PATH_PROTOCOL **Array, UINTN Count);

// StriColl of *(CHAR16 **)Buffer1 and *(CHAR16 **)Buffer2: the arguments are the addresses of
// two string pointers (as a comparator gets them), not the strings. The collation protocol is
// located on first use and kept.
INTN EFIAPI CompareStringsNoCase (const VOID *Buffer1, const VOID *Buffer2);
// Passing the strings themselves is a compile error: pass their addresses.
INTN CompareStringsNoCase (const CHAR16 *String1, const CHAR16 *String2) = delete;

// Orders *(EFI_DEVICE_PATH_PROTOCOL **)Buffer1 and Buffer2 by their texts, without regard to
// case: NULL first, a path without text before one with text.
INTN EFIAPI CompareDevicePathsByText (const VOID *Buffer1, const VOID *Buffer2);
