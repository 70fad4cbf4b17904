#include <support/base/BaseLib.h>

#include <support/DebugLib.h>

UINT64 LShiftU64 (UINT64 Operand, UINTN Count) { ASSERT (Count < 64); return Operand << Count; }
UINT64 RShiftU64 (UINT64 Operand, UINTN Count) { ASSERT (Count < 64); return Operand >> Count; }
UINT64 ARShiftU64 (UINT64 Operand, UINTN Count) { ASSERT (Count < 64); return (UINT64)((INT64)Operand >> Count); }
UINT64 MultU64x32 (UINT64 Multiplicand, UINT32 Multiplier) { return Multiplicand * Multiplier; }
UINT64 MultU64x64 (UINT64 Multiplicand, UINT64 Multiplier) { return Multiplicand * Multiplier; }
INT64 MultS64x64 (INT64 Multiplicand, INT64 Multiplier) { return (INT64)((UINT64)Multiplicand * (UINT64)Multiplier); }

UINT64
DivU64x32 (UINT64 Dividend, UINT32 Divisor)
{
  ASSERT (Divisor != 0);
  return Dividend / Divisor;
}

UINT32
ModU64x32 (UINT64 Dividend, UINT32 Divisor)
{
  ASSERT (Divisor != 0);
  return (UINT32)(Dividend % Divisor);
}

UINT64
DivU64x32Remainder (UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder)
{
  ASSERT (Divisor != 0);
  if (Remainder != NULL) {
    *Remainder = (UINT32)(Dividend % Divisor);
  }
  return Dividend / Divisor;
}

UINT64
DivU64x64Remainder (UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder)
{
  ASSERT (Divisor != 0);
  if (Remainder != NULL) {
    *Remainder = Dividend % Divisor;
  }
  return Dividend / Divisor;
}

INT64
DivS64x64Remainder (INT64 Dividend, INT64 Divisor, INT64 *Remainder)
{
  ASSERT (Divisor != 0);
  ASSERT (!(Dividend == (-MAX_INT64 - 1) && Divisor == -1));
  if (Remainder != NULL) {
    *Remainder = Dividend % Divisor;
  }
  return Dividend / Divisor;
}

UINT16 SwapBytes16 (UINT16 Value) { return __builtin_bswap16 (Value); }
UINT32 SwapBytes32 (UINT32 Value) { return __builtin_bswap32 (Value); }
UINT64 SwapBytes64 (UINT64 Value) { return __builtin_bswap64 (Value); }

INTN HighBitSet32 (UINT32 Operand) { return Operand == 0 ? -1 : 31 - __builtin_clz (Operand); }
INTN HighBitSet64 (UINT64 Operand) { return Operand == 0 ? -1 : 63 - __builtin_clzll (Operand); }
INTN LowBitSet32 (UINT32 Operand) { return Operand == 0 ? -1 : __builtin_ctz (Operand); }
INTN LowBitSet64 (UINT64 Operand) { return Operand == 0 ? -1 : __builtin_ctzll (Operand); }

BOOLEAN
SafeUintnAdd (UINTN Augend, UINTN Addend, UINTN *Result)
{
  UINTN Sum;
  if (__builtin_add_overflow (Augend, Addend, &Sum)) {
    return FALSE;
  }
  *Result = Sum;
  return TRUE;
}

BOOLEAN
SafeUintnMult (UINTN Multiplicand, UINTN Multiplier, UINTN *Result)
{
  UINTN Product;
  if (__builtin_mul_overflow (Multiplicand, Multiplier, &Product)) {
    return FALSE;
  }
  *Result = Product;
  return TRUE;
}

UINT16 ReadUnaligned16 (const VOID *Buffer) { UINT16 V; __builtin_memcpy (&V, Buffer, 2); return V; }
UINT32 ReadUnaligned32 (const VOID *Buffer) { UINT32 V; __builtin_memcpy (&V, Buffer, 4); return V; }
UINT64 ReadUnaligned64 (const VOID *Buffer) { UINT64 V; __builtin_memcpy (&V, Buffer, 8); return V; }
UINT16 WriteUnaligned16 (VOID *Buffer, UINT16 Value) { __builtin_memcpy (Buffer, &Value, 2); return Value; }
UINT32 WriteUnaligned32 (VOID *Buffer, UINT32 Value) { __builtin_memcpy (Buffer, &Value, 4); return Value; }
UINT64 WriteUnaligned64 (VOID *Buffer, UINT64 Value) { __builtin_memcpy (Buffer, &Value, 8); return Value; }
