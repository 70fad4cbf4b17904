// Numbers as UCS-2 text: decimal (signed, with optional comma grouping) or hexadecimal.
#include <hii/UefiUtilityLib.h>

#include <support/DebugLib.h>

namespace {

constexpr UINTN kKnownFlags = LEFT_JUSTIFY | COMMA_TYPE | PREFIX_ZERO | RADIX_HEX;

// 64 bits are at most 20 decimal digits; 20 digits and 6 commas, a sign.
constexpr UINTN kDigitsMax = 32;

}  // namespace

RETURN_STATUS
UnicodeValueToText (CHAR16 *Buffer, UINTN BufferSize, UINTN Flags, INT64 Value, UINTN Width)
{
  ASSERT (Buffer != NULL);
  ASSERT (((UINTN)Buffer & 1) == 0);
  ASSERT (BufferSize <= kValueTextMaxBuffer);
  ASSERT ((Flags & ~kKnownFlags) == 0);
  ASSERT (((Flags & COMMA_TYPE) == 0) || ((Flags & RADIX_HEX) == 0));
  ASSERT (Width <= kValueTextMaxWidth);
  if (Buffer == NULL || ((UINTN)Buffer & 1) != 0 || BufferSize > kValueTextMaxBuffer || (Flags & ~kKnownFlags) != 0 ||
      ((Flags & COMMA_TYPE) != 0 && (Flags & RADIX_HEX) != 0) || Width > kValueTextMaxWidth) {
    return RETURN_INVALID_PARAMETER;
  }

  if (Width == 0 || (Flags & COMMA_TYPE) != 0) {
    Flags &= ~(UINTN)PREFIX_ZERO;
  }
  if (Width == 0) {
    Width = kValueTextMaxWidth;
  }

  // The magnitude's digits, least significant first, with the commas.
  BOOLEAN Hexadecimal = (Flags & RADIX_HEX) != 0;
  BOOLEAN Negative    = !Hexadecimal && Value < 0;
  UINT64  Magnitude   = (UINT64)Value;
  if (Negative) {
    Magnitude = (UINT64)(-(Value + 1)) + 1;   // MIN_INT64 included
  }
  CHAR16 Reversed[kDigitsMax];
  UINTN  Count  = 0;
  UINTN  Digits = 0;
  do {
    if ((Flags & COMMA_TYPE) != 0 && Digits != 0 && Digits % 3 == 0) {
      Reversed[Count++] = u',';
    }
    UINTN Digit = Hexadecimal ? (UINTN)(Magnitude & 0xF) : (UINTN)(Magnitude % 10);
    Reversed[Count++] = u"0123456789ABCDEF"[Digit];
    Magnitude         = Hexadecimal ? Magnitude >> 4 : Magnitude / 10;
    Digits++;
  } while (Magnitude != 0);

  UINTN Sign   = Negative ? 1 : 0;
  UINTN Zeros  = 0;
  if ((Flags & PREFIX_ZERO) != 0 && Sign + Count < Width) {
    Zeros = Width - Sign - Count;
  }
  UINTN Length = Sign + Zeros + Count;
  if (Length > Width) {
    Length = Width;   // the leftmost characters stay
  }
  if (BufferSize < (Length + 1) * sizeof (CHAR16)) {
    return RETURN_BUFFER_TOO_SMALL;
  }

  UINTN Written = 0;
  if (Sign != 0 && Written < Length) {
    Buffer[Written++] = u'-';
  }
  for (UINTN Index = 0; Index < Zeros && Written < Length; Index++) {
    Buffer[Written++] = u'0';
  }
  for (UINTN Index = Count; Index > 0 && Written < Length; Index--) {
    Buffer[Written++] = Reversed[Index - 1];
  }
  Buffer[Written] = 0;
  return RETURN_SUCCESS;
}
