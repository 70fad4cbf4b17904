// The rules of the numeric, date and time editor that need no screen: the limits of a question
// or field, a typed digit against them, one step with its wrap, and the days of a month.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// A question's limits as the editor uses them. Signed: Minimum, Maximum and values are INT64
// bit patterns, compared signed.
struct NUMERIC_EDIT_LIMITS {
  UINT64   Minimum;
  UINT64   Maximum;
  UINT64   Step;
  BOOLEAN  Signed;        // numeric shown in signed decimal
  BOOLEAN  Hexadecimal;   // numeric shown in hexadecimal: 0-9, a-f and A-F typed
  UINT8    InputWidth;    // digits that can be typed (a signed question: one more for the sign)
  UINT8    EraseLength;   // columns the field takes on the screen
};

// What the editor edits of a question: the whole numeric, or one field of a date or time.
enum NUMERIC_EDIT_KIND : UINT8 {
  NumericEditNumber,
  NumericEditMonth,
  NumericEditDay,
  NumericEditYear,
  NumericEditHour,
  NumericEditMinute,
  NumericEditSecond,
};

// The value bytes of a numeric op-code read by its size flag (1, 2, 4 or 8 bytes), little-endian;
// Index 0 minimum, 1 maximum, 2 step. OpCodeLength bounds the read (0 beyond it).
UINT64 NumericOpCodeValue (const UINT8 *OpCode, UINTN OpCodeLength, UINTN Index);

// Sign-extends Value from Bytes (1, 2, 4; 8 as is).
INT64 NumericSignExtend (UINT64 Value, UINTN Bytes);

// The limits of a numeric op-code. A maximum of 0 on an unsigned question means all ones of its
// width; a signed question keeps the maximum it gives. ColumnWidth is the option column's width.
VOID NumericLimitsFromOpCode (const UINT8 *OpCode, UINTN OpCodeLength, UINTN ColumnWidth, NUMERIC_EDIT_LIMITS *Limits);

// The limits of one date or time field; Month and Year of the value edited give the days.
VOID NumericLimitsForField (NUMERIC_EDIT_KIND Kind, UINT8 Month, UINT16 Year, NUMERIC_EDIT_LIMITS *Limits);

BOOLEAN NumericIsLeapYear (UINT16 Year);
// Days of Month in Year; a month outside 1-12 (a value the browser could not read) has 31.
UINT8 NumericDaysInMonth (UINT8 Month, UINT16 Year);

// The digit of Char (0-9, and a-f / A-F when Hexadecimal), or -1.
INTN NumericDigitValue (CHAR16 Char, BOOLEAN Hexadecimal);

// One typed digit: *Value becomes Value x base + Digit (the first digit: Digit; a negative
// number grows away from zero). FALSE, *Value unchanged, when the result leaves the limits or
// does not fit 64 bits.
BOOLEAN NumericTypeDigit (const NUMERIC_EDIT_LIMITS *Limits, BOOLEAN FirstDigit, BOOLEAN Negative, UINTN Digit,
                          UINT64 *Value);

// The check at Enter: unsigned, at least the minimum; signed, a negative value at most the
// maximum and a non-negative one at least the minimum.
BOOLEAN NumericValueAccepted (const NUMERIC_EDIT_LIMITS *Limits, UINT64 Value);

// One step up (Increase) or down: past the maximum to the maximum when below it, else wrap to the
// minimum; below the minimum to the minimum when above it, else wrap to the maximum.
UINT64 NumericApplyStep (const NUMERIC_EDIT_LIMITS *Limits, UINT64 Value, BOOLEAN Increase);
