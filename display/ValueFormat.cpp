// Question values as text and as numbers.
#include "ValueFormat.h"

#include "NumericRules.h"

#include <support/DebugLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>

// Converts question values between their typed storage, plain 64-bit numbers and display text.
// ValueTypeSize is the base of the rest: the other functions take their byte count from it and
// each decides what a size of 0 means. Reading a single value then falls back to eight bytes,
// while the array helpers do nothing. The functions keep no state and write only to the buffers
// they are given.
UINTN
ValueTypeSize (UINT8 Type)
{
  switch (Type) {
  case EFI_IFR_TYPE_NUM_SIZE_8:
  case EFI_IFR_TYPE_BOOLEAN:
    return 1;
  case EFI_IFR_TYPE_NUM_SIZE_16:
    return 2;
  case EFI_IFR_TYPE_NUM_SIZE_32:
    return 4;
  case EFI_IFR_TYPE_NUM_SIZE_64:
    return 8;
  default:
    return 0;
  }
}

UINT64
TypedValueToUint64 (UINT8 Type, const EFI_IFR_TYPE_VALUE *Value)
{
  UINTN  Bytes  = ValueTypeSize (Type);
  UINT64 Result = 0;
  // Result starts at zero, so the unread high bytes stay clear and a one-byte 0xFF becomes 255,
  // not -1. This relies on little-endian storage.
  CopyMem (&Result, Value, Bytes == 0 ? 8 : Bytes);
  return Result;
}

UINT64
ValueToUint64 (const DISPLAY_VALUE *Value)
{
  return TypedValueToUint64 (Value->Type, &Value->Value);
}

EFI_STATUS
FormatNumericValue (UINT8 Flags, UINT8 ValueType, UINT64 Value, CHAR16 Buffer[NUMBER_TEXT_LENGTH])
{
  constexpr UINTN Size = NUMBER_TEXT_LENGTH * sizeof (CHAR16);
  // Emptied first, so the unsupported kind leaves a valid empty text.
  Buffer[0] = 0;
  switch (Flags & EFI_IFR_DISPLAY) {
  case EFI_IFR_DISPLAY_UINT_DEC:
    UnicodeFormatPrint (Buffer, Size, u"%lu", Value);
    return EFI_SUCCESS;
  case EFI_IFR_DISPLAY_UINT_HEX:
    UnicodeFormatPrint (Buffer, Size, u"%lx", Value);
    return EFI_SUCCESS;
  case EFI_IFR_DISPLAY_INT_DEC: {
    UINTN Bytes  = ValueTypeSize (ValueType);
    // The sign bit depends on the type's size: 0xFF is -1 as one byte but 255 as two.
    INT64 Signed = NumericSignExtend (Value, Bytes == 0 ? 8 : Bytes);
    if (Signed < 0) {
      // Subtracting as unsigned also gives the magnitude of the lowest INT64, whose signed
      // negation would overflow. That text, a minus and 19 digits, exactly fills the buffer with
      // its terminator.
      UnicodeFormatPrint (Buffer, Size, u"-%lu", (UINT64)0 - (UINT64)Signed);
    } else {
      UnicodeFormatPrint (Buffer, Size, u"%ld", (UINT64)Signed);
    }
    return EFI_SUCCESS;
  }
  default:
    return EFI_UNSUPPORTED;
  }
}

VOID
FormatDateTimeField (BOOLEAN Time, UINTN Field, const EFI_IFR_TYPE_VALUE *Value, CHAR16 *Buffer, UINTN BufferSize)
{
  static constexpr const CHAR16 *kLeads[3] = { u"[", u"    ", u"       " };
  const CHAR16                  *Lead      = kLeads[Field > 2 ? 2 : Field];
  CHAR16                         Separator = Time ? u':' : u'/';
  // BufferSize counts characters, but the print function wants bytes.
  UINTN                          Size      = BufferSize * sizeof (CHAR16);
  UINT64                         Number;
  BOOLEAN                        Unknown;
  if (Time) {
    Number  = Field == 0 ? Value->time.Hour : Field == 1 ? Value->time.Minute : Value->time.Second;
    Unknown = Number == 0xFF;
  } else if (Field == 2) {
    Number  = Value->date.Year;
    Unknown = Number == 0xFFFF;
  } else {
    Number  = Field == 0 ? Value->date.Month : Value->date.Day;
    Unknown = Number == 0xFF;
  }
  CHAR16 Digits[8];
  if (Unknown) {
    UnicodeFormatPrint (Digits, sizeof (Digits), u"%s", !Time && Field == 2 ? u"????" : u"??");
  } else if (!Time && Field == 2) {
    UnicodeFormatPrint (Digits, sizeof (Digits), u"%04d", (int)Number);
  } else {
    UnicodeFormatPrint (Digits, sizeof (Digits), u"%02d", (int)Number);
  }
  if (Field >= 2) {
    UnicodeFormatPrint (Buffer, Size, u"%s%s]", Lead, Digits);
  } else {
    UnicodeFormatPrint (Buffer, Size, u"%s%s%c", Lead, Digits, Separator);
  }
}

UINT64
GetArrayEntry (const VOID *Array, UINT8 Type, UINTN Index)
{
  // The type bound keeps booleans out, for which ValueTypeSize alone would return 1.
  UINTN Bytes = Type <= EFI_IFR_TYPE_NUM_SIZE_64 ? ValueTypeSize (Type) : 0;
  if (Bytes == 0) {
    return 0;
  }
  UINT64 Value = 0;
  CopyMem (&Value, (const UINT8 *)Array + Index * Bytes, Bytes);
  return Value;
}

VOID
SetArrayEntry (VOID *Array, UINT8 Type, UINTN Index, UINT64 Value)
{
  UINTN Bytes = Type <= EFI_IFR_TYPE_NUM_SIZE_64 ? ValueTypeSize (Type) : 0;
  if (Bytes != 0) {
    // Writes the low bytes only: 0x1234 as a one-byte entry is stored as 0x34.
    CopyMem ((UINT8 *)Array + Index * Bytes, &Value, Bytes);
  }
}

UINTN
ArrayCapacity (UINT16 BufferLength, UINT8 Type, UINTN MaxContainers)
{
  UINTN Bytes = Type <= EFI_IFR_TYPE_NUM_SIZE_64 ? ValueTypeSize (Type) : 0;
  if (Bytes == 0) {
    return 0;
  }
  // A partial entry at the end does not count: 10 bytes of four-byte entries hold 2.
  UINTN Fits = BufferLength / Bytes;
  return Fits < MaxContainers ? Fits : MaxContainers;
}

VOID
CopyValueByType (EFI_IFR_TYPE_VALUE *Destination, const EFI_IFR_TYPE_VALUE *Source, UINT8 Type)
{
  UINTN Bytes = ValueTypeSize (Type);
  ASSERT (Bytes != 0);
  // Where ASSERT is compiled out, a type without a size leaves the destination unchanged.
  if (Bytes != 0) {
    CopyMem (Destination, Source, Bytes);
  }
}
