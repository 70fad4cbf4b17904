// The numeric, date and time editor's rules: limits, typed digits, steps, days of a month.
#include "NumericRules.h"

#include <support/base/BaseMemoryLib.h>

namespace {

// Works out what a numeric, date or time editor may accept, and what a typed digit or a step does
// to the value. Limits come either from a question's opcode or from a fixed table for date and
// time fields, and the other functions work from the filled-in limits. Values travel as UINT64 bit
// patterns that are read as signed when Limits->Signed is set. Typing checks only the bound a
// growing number can pass, so NumericValueAccepted must check the other one when entry ends.
constexpr UINT8 kDecimalWidths[4]     = { 3, 5, 10, 20 };
// Both tables are indexed by the size bits, for 1, 2, 4 and 8 bytes. Hexadecimal needs two digits
// a byte; decimal needs the digits of the largest unsigned value, such as 3 for 255 and 5 for
// 65535.
constexpr UINT8 kHexadecimalWidths[4] = { 2, 4, 8, 16 };

UINT64
AllOnes (UINTN Bytes)
{
  // Eight bytes are handled apart because shifting a 64-bit value by 64 is undefined.
  return Bytes >= 8 ? ~0ULL : (1ULL << (Bytes * 8)) - 1;
}

// Values as 128-bit numbers, so that steps and compares cannot wrap.
__int128
Wide (const NUMERIC_EDIT_LIMITS *Limits, UINT64 Value)
{
  return Limits->Signed ? (__int128)(INT64)Value : (__int128)Value;
}

struct FIELD_RULE {
  UINT64  Minimum;
  UINT64  Maximum;
  UINT8   InputWidth;
  UINT8   EraseLength;
};

// Indexed by the edit kind, so the rows must keep the order of the enumeration. The first row only
// holds the place of plain numbers, whose limits come from the opcode.
constexpr FIELD_RULE kFieldRules[] = {
  /* NumericEditNumber */ { 0, 0, 0, 0 },
  /* NumericEditMonth  */ { 1, 12, 2, 4 },
  /* NumericEditDay    */ { 1, 31, 2, 3 },
  /* NumericEditYear   */ { 1, 0xFFFF, 4, 5 },
  /* NumericEditHour   */ { 0, 23, 2, 4 },
  /* NumericEditMinute */ { 0, 59, 2, 3 },
  /* NumericEditSecond */ { 0, 59, 2, 3 },
};

}  // namespace

UINT64
NumericOpCodeValue (const UINT8 *OpCode, UINTN OpCodeLength, UINTN Index)
{
  if (OpCode == NULL || OpCodeLength < 14) {
    return 0;
  }
  UINTN Bytes  = (UINTN)1 << (OpCode[13] & EFI_IFR_NUMERIC_SIZE);
  // Minimum, maximum and step are packed from byte 14 at the question's own size: with 2-byte
  // values, index 1 is at offset 16. A value that would run past the opcode reads as 0.
  UINTN Offset = 14 + Index * Bytes;
  if (Offset + Bytes > OpCodeLength) {
    return 0;
  }
  UINT64 Value = 0;
  CopyMem (&Value, OpCode + Offset, Bytes);
  return Value;
}

INT64
NumericSignExtend (UINT64 Value, UINTN Bytes)
{
  // One byte 0xFF becomes -1, so limits of any size compare correctly as INT64.
  switch (Bytes) {
  case 1:
    return (INT8)Value;
  case 2:
    return (INT16)Value;
  case 4:
    return (INT32)Value;
  default:
    return (INT64)Value;
  }
}

VOID
NumericLimitsFromOpCode (const UINT8 *OpCode, UINTN OpCodeLength, UINTN ColumnWidth, NUMERIC_EDIT_LIMITS *Limits)
{
  UINT8 Flags     = OpCodeLength > 13 ? OpCode[13] : 0;
  UINTN SizeIndex = Flags & EFI_IFR_NUMERIC_SIZE;
  UINTN Bytes     = (UINTN)1 << SizeIndex;
  UINT8 Display   = Flags & EFI_IFR_DISPLAY;

  *Limits             = {};
  Limits->Signed      = Display == EFI_IFR_DISPLAY_INT_DEC;
  Limits->Hexadecimal = Display == EFI_IFR_DISPLAY_UINT_HEX;
  Limits->Minimum     = NumericOpCodeValue (OpCode, OpCodeLength, 0);
  Limits->Maximum     = NumericOpCodeValue (OpCode, OpCodeLength, 1);
  Limits->Step        = NumericOpCodeValue (OpCode, OpCodeLength, 2);
  if (Limits->Signed) {
    Limits->Minimum = (UINT64)NumericSignExtend (Limits->Minimum, Bytes);
    Limits->Maximum = (UINT64)NumericSignExtend (Limits->Maximum, Bytes);
  } else if (Limits->Maximum == 0) {
    Limits->Maximum = AllOnes (Bytes);
  }
  Limits->InputWidth  = Limits->Hexadecimal ? kHexadecimalWidths[SizeIndex]
                                            : (UINT8)(kDecimalWidths[SizeIndex] + (Limits->Signed ? 1 : 0));
  Limits->EraseLength = (UINT8)(ColumnWidth > 0xFF ? 0xFF : ColumnWidth);
}

BOOLEAN
NumericIsLeapYear (UINT16 Year)
{
  // 2000 is a leap year, 1900 is not.
  return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

UINT8
NumericDaysInMonth (UINT8 Month, UINT16 Year)
{
  switch (Month) {
  case 2:
    return NumericIsLeapYear (Year) ? 29 : 28;
  case 4:
  case 6:
  case 9:
  case 11:
    return 30;
  default:
    return 31;
  }
}

VOID
NumericLimitsForField (NUMERIC_EDIT_KIND Kind, UINT8 Month, UINT16 Year, NUMERIC_EDIT_LIMITS *Limits)
{
  const FIELD_RULE &Rule = kFieldRules[Kind <= NumericEditSecond ? Kind : NumericEditSecond];
  *Limits             = {};
  Limits->Minimum     = Rule.Minimum;
  // The day's upper bound follows the month and year passed in; the other kinds ignore both.
  Limits->Maximum     = Kind == NumericEditDay ? NumericDaysInMonth (Month, Year) : Rule.Maximum;
  Limits->Step        = 1;
  Limits->InputWidth  = Rule.InputWidth;
  Limits->EraseLength = Rule.EraseLength;
}

INTN
NumericDigitValue (CHAR16 Char, BOOLEAN Hexadecimal)
{
  if (Char >= u'0' && Char <= u'9') {
    return Char - u'0';
  }
  if (Hexadecimal && Char >= u'a' && Char <= u'f') {
    return Char - u'a' + 10;
  }
  if (Hexadecimal && Char >= u'A' && Char <= u'F') {
    return Char - u'A' + 10;
  }
  return -1;
}

BOOLEAN
NumericTypeDigit (const NUMERIC_EDIT_LIMITS *Limits, BOOLEAN FirstDigit, BOOLEAN Negative, UINTN Digit, UINT64 *Value)
{
  UINT64 Base = Limits->Hexadecimal ? 16 : 10;
  // This also refuses the -1 of NumericDigitValue, which turns into a huge number as a UINTN.
  if (Digit >= Base) {
    return FALSE;
  }
  BOOLEAN SignedNegative = Limits->Signed && Negative;
  // The magnitude typed so far, then with the new digit; a value that no longer fits is refused
  // before the range check could see it wrapped.
  UINT64 Magnitude = FirstDigit ? 0 : (SignedNegative ? 0 - *Value : *Value);
  if (Magnitude > (~0ULL - Digit) / Base) {
    return FALSE;
  }
  Magnitude = Magnitude * Base + Digit;

  UINT64 Result;
  if (Limits->Signed) {
    // The negative side reaches one further, since the lowest INT64 has magnitude 2^63.
    if (SignedNegative ? Magnitude > (1ULL << 63) : Magnitude > (UINT64)MAX_INT64) {
      return FALSE;
    }
    Result = SignedNegative ? 0 - Magnitude : Magnitude;
    INT64 Signed = (INT64)Result;
    // Only the bound away from zero is checked: with a minimum of 10, typing 12 must pass through
    // 1. With a minimum of -20, -3 is taken but a following 5 is refused, and Value keeps -3.
    if (SignedNegative ? Signed < (INT64)Limits->Minimum : Signed > (INT64)Limits->Maximum) {
      return FALSE;
    }
  } else {
    Result = Magnitude;
    if (Result > Limits->Maximum) {
      return FALSE;
    }
  }
  *Value = Result;
  return TRUE;
}

BOOLEAN
NumericValueAccepted (const NUMERIC_EDIT_LIMITS *Limits, UINT64 Value)
{
  if (!Limits->Signed) {
    return Value >= Limits->Minimum;
  }
  INT64 Signed = (INT64)Value;
  // Checks the bound nearer zero that typing lets through: in a range of -20 to -10, -5 is refused
  // here.
  return Signed < 0 ? Signed <= (INT64)Limits->Maximum : Signed >= (INT64)Limits->Minimum;
}

UINT64
NumericApplyStep (const NUMERIC_EDIT_LIMITS *Limits, UINT64 Value, BOOLEAN Increase)
{
  __int128 Current = Wide (Limits, Value);
  __int128 Minimum = Wide (Limits, Limits->Minimum);
  __int128 Maximum = Wide (Limits, Limits->Maximum);
  __int128 Step    = (__int128)Limits->Step;
  if (Increase) {
    // A step past the end stops at the limit first and wraps only from there: with 0 to 10 in
    // steps of 4, 8 goes to 10 and then to 0. Going down, 2 goes to 0 and then to 10.
    if (Current + Step > Maximum) {
      return Current < Maximum ? Limits->Maximum : Limits->Minimum;
    }
    return (UINT64)(Current + Step);
  }
  if (Current < Minimum + Step) {
    return Current > Minimum ? Limits->Minimum : Limits->Maximum;
  }
  return (UINT64)(Current - Step);
}
