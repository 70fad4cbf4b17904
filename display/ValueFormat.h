// Question values as text and as numbers: the numeric text, the date and time field texts, and
// the typed access to values and ordered-list arrays.
#pragma once

#include <Uefi.h>

#include <Protocol/DisplayEngine.h>

constexpr UINTN NUMBER_TEXT_LENGTH = 21;   // characters of a formatted number, terminator included

// The number Value of HII value type ValueType as a numeric question with Flags shows it:
// signed decimal (sign-extended from the type's size), unsigned decimal, or hexadecimal in the
// format engine's upper-case digits. EFI_UNSUPPORTED, Buffer empty, for the fourth display kind.
EFI_STATUS FormatNumericValue (UINT8 Flags, UINT8 ValueType, UINT64 Value, CHAR16 Buffer[NUMBER_TEXT_LENGTH]);

// The option text of one field of a date (Time FALSE) or time: "[MM/", "    DD/", "       YYYY]"
// or "[HH:", "    MM:", "       SS]". An unreadable field (all ones of its width) shows "??" or
// "????". Buffer holds at least 16 characters.
VOID FormatDateTimeField (BOOLEAN Time, UINTN Field, const EFI_IFR_TYPE_VALUE *Value, CHAR16 *Buffer, UINTN BufferSize);

// A number of HII value type Type: types 0 and 4 one byte, 1 two, 2 four, the others eight.
UINT64 ValueToUint64 (const DISPLAY_VALUE *Value);
UINT64 TypedValueToUint64 (UINT8 Type, const EFI_IFR_TYPE_VALUE *Value);

// Bytes of a number of HII value type Type (1, 2, 4 or 8 for types 0-3, 1 for a boolean); 0 for
// the other types.
UINTN ValueTypeSize (UINT8 Type);

// Entry Index of an ordered-list array of entries of Type (0-3); other types read 0 and write
// nothing. The caller bounds Index by the array's size.
UINT64 GetArrayEntry (const VOID *Array, UINT8 Type, UINTN Index);
VOID SetArrayEntry (VOID *Array, UINT8 Type, UINTN Index, UINT64 Value);

// Entries an array of BufferLength bytes of Type can hold, at most MaxContainers.
UINTN ArrayCapacity (UINT16 BufferLength, UINT8 Type, UINTN MaxContainers);

// Copies the 1, 2, 4 or 8 bytes of a number or boolean of Type; other types are an assertion.
VOID CopyValueByType (EFI_IFR_TYPE_VALUE *Destination, const EFI_IFR_TYPE_VALUE *Source, UINT8 Type);
