// Base routines every image carries: strings with explicit sizes, 64-bit math, lists, checked
// container-of, CPU helpers. Freestanding: no C or C++ library behind any of them.
#pragma once

#include <Uefi.h>

// ---- Strings ---------------------------------------------------------------------------------
// Lengths are in characters, sizes in bytes (with the terminating NUL). The "S" forms follow the
// bounded-copy rules: DestMax is the destination's capacity in characters, including the NUL. A
// copy that does not fit leaves the destination an empty string; a concatenation that fails
// leaves it unchanged; overlapping buffers are refused before anything is written.

constexpr UINTN kMaxStringLength = 1000000;   // the suite's string length limit

UINTN   StrLen (const CHAR16 *String);
UINTN   StrSize (const CHAR16 *String);
UINTN   StrnLenS (const CHAR16 *String, UINTN MaxSize);
UINTN   StrnSizeS (const CHAR16 *String, UINTN MaxSize);
INTN    StrCmp (const CHAR16 *FirstString, const CHAR16 *SecondString);
INTN    StrnCmp (const CHAR16 *FirstString, const CHAR16 *SecondString, UINTN Length);
RETURN_STATUS StrCpyS (CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
RETURN_STATUS StrnCpyS (CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length);
RETURN_STATUS StrCatS (CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
RETURN_STATUS StrnCatS (CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length);
CHAR16 *StrStr (const CHAR16 *String, const CHAR16 *SearchString);
CHAR16  CharToUpper (CHAR16 Char);

// Number parsing: leading blanks skipped; stops at the first character that is not a digit;
// RETURN_UNSUPPORTED when no digit, RETURN_UNSUPPORTED on overflow with *Data = MAX value.
// EndPointer, when not NULL, receives the position after the last digit.
RETURN_STATUS StrDecimalToUintnS (const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data);
RETURN_STATUS StrDecimalToUint64S (const CHAR16 *String, CHAR16 **EndPointer, UINT64 *Data);
RETURN_STATUS StrHexToUintnS (const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data);
RETURN_STATUS StrHexToUint64S (const CHAR16 *String, CHAR16 **EndPointer, UINT64 *Data);
UINTN   StrDecimalToUintn (const CHAR16 *String);
UINT64  StrDecimalToUint64 (const CHAR16 *String);
UINTN   StrHexToUintn (const CHAR16 *String);
UINT64  StrHexToUint64 (const CHAR16 *String);
// The value of a hexadecimal digit of either case, or -1 for any other character.
INTN    HexDigitValue (CHAR16 Digit);

UINTN   AsciiStrLen (const CHAR8 *String);
UINTN   AsciiStrSize (const CHAR8 *String);
UINTN   AsciiStrnLenS (const CHAR8 *String, UINTN MaxSize);
UINTN   AsciiStrnSizeS (const CHAR8 *String, UINTN MaxSize);
INTN    AsciiStrCmp (const CHAR8 *FirstString, const CHAR8 *SecondString);
INTN    AsciiStrnCmp (const CHAR8 *FirstString, const CHAR8 *SecondString, UINTN Length);
INTN    AsciiStriCmp (const CHAR8 *FirstString, const CHAR8 *SecondString);
RETURN_STATUS AsciiStrCpyS (CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source);
RETURN_STATUS AsciiStrnCpyS (CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length);
RETURN_STATUS AsciiStrCatS (CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source);
RETURN_STATUS AsciiStrnCatS (CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length);
CHAR8  *AsciiStrStr (const CHAR8 *String, const CHAR8 *SearchString);
CHAR8   AsciiCharToUpper (CHAR8 Char);
RETURN_STATUS AsciiStrDecimalToUintnS (const CHAR8 *String, CHAR8 **EndPointer, UINTN *Data);
RETURN_STATUS AsciiStrDecimalToUint64S (const CHAR8 *String, CHAR8 **EndPointer, UINT64 *Data);
RETURN_STATUS AsciiStrHexToUintnS (const CHAR8 *String, CHAR8 **EndPointer, UINTN *Data);
RETURN_STATUS AsciiStrHexToUint64S (const CHAR8 *String, CHAR8 **EndPointer, UINT64 *Data);
UINTN   AsciiStrDecimalToUintn (const CHAR8 *String);
UINTN   AsciiStrHexToUintn (const CHAR8 *String);

// Conversions: UCS-2 to ASCII keeps the low byte of each character (callers pass ASCII text);
// DestMax counts destination characters including the NUL.
RETURN_STATUS UnicodeStrToAsciiStrS (const CHAR16 *Source, CHAR8 *Destination, UINTN DestMax);
RETURN_STATUS UnicodeStrnToAsciiStrS (const CHAR16 *Source, UINTN Length, CHAR8 *Destination,
                                      UINTN DestMax, UINTN *DestinationLength);
RETURN_STATUS AsciiStrToUnicodeStrS (const CHAR8 *Source, CHAR16 *Destination, UINTN DestMax);
RETURN_STATUS AsciiStrnToUnicodeStrS (const CHAR8 *Source, UINTN Length, CHAR16 *Destination,
                                      UINTN DestMax, UINTN *DestinationLength);

// ---- 64-bit math -----------------------------------------------------------------------------

UINT64  LShiftU64 (UINT64 Operand, UINTN Count);
UINT64  RShiftU64 (UINT64 Operand, UINTN Count);
UINT64  ARShiftU64 (UINT64 Operand, UINTN Count);
UINT64  MultU64x32 (UINT64 Multiplicand, UINT32 Multiplier);
UINT64  MultU64x64 (UINT64 Multiplicand, UINT64 Multiplier);
INT64   MultS64x64 (INT64 Multiplicand, INT64 Multiplier);
UINT64  DivU64x32 (UINT64 Dividend, UINT32 Divisor);
UINT32  ModU64x32 (UINT64 Dividend, UINT32 Divisor);
UINT64  DivU64x32Remainder (UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder);
UINT64  DivU64x64Remainder (UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder);
// MIN_INT64 / -1 does not fit: it asserts like a zero divisor.
INT64   DivS64x64Remainder (INT64 Dividend, INT64 Divisor, INT64 *Remainder);
UINT16  SwapBytes16 (UINT16 Value);
UINT32  SwapBytes32 (UINT32 Value);
UINT64  SwapBytes64 (UINT64 Value);
INTN    HighBitSet32 (UINT32 Operand);   // -1 for 0
INTN    HighBitSet64 (UINT64 Operand);
INTN    LowBitSet32 (UINT32 Operand);
INTN    LowBitSet64 (UINT64 Operand);

// Overflow-checked arithmetic: FALSE (and *Result untouched) when the result does not fit.
BOOLEAN SafeUintnAdd (UINTN Augend, UINTN Addend, UINTN *Result);
BOOLEAN SafeUintnMult (UINTN Multiplicand, UINTN Multiplier, UINTN *Result);

// ---- Unaligned access ------------------------------------------------------------------------

UINT16  ReadUnaligned16 (const VOID *Buffer);
UINT32  ReadUnaligned32 (const VOID *Buffer);
UINT64  ReadUnaligned64 (const VOID *Buffer);
UINT16  WriteUnaligned16 (VOID *Buffer, UINT16 Value);
UINT32  WriteUnaligned32 (VOID *Buffer, UINT32 Value);
UINT64  WriteUnaligned64 (VOID *Buffer, UINT64 Value);

// ---- Doubly linked lists ---------------------------------------------------------------------
// A list is a head record linked to itself when empty; elements embed a LIST_ENTRY.

struct LIST_ENTRY {
  LIST_ENTRY  *ForwardLink;
  LIST_ENTRY  *BackLink;
};

#define INITIALIZE_LIST_HEAD_VARIABLE(ListHead)  { &(ListHead), &(ListHead) }

LIST_ENTRY *InitializeListHead (LIST_ENTRY *ListHead);
LIST_ENTRY *InsertHeadList (LIST_ENTRY *ListHead, LIST_ENTRY *Entry);
LIST_ENTRY *InsertTailList (LIST_ENTRY *ListHead, LIST_ENTRY *Entry);
LIST_ENTRY *GetFirstNode (const LIST_ENTRY *List);
LIST_ENTRY *GetNextNode (const LIST_ENTRY *List, const LIST_ENTRY *Node);
LIST_ENTRY *GetPreviousNode (const LIST_ENTRY *List, const LIST_ENTRY *Node);
BOOLEAN     IsListEmpty (const LIST_ENTRY *ListHead);
BOOLEAN     IsNull (const LIST_ENTRY *List, const LIST_ENTRY *Node);        // Node is the head
BOOLEAN     IsNodeAtEnd (const LIST_ENTRY *List, const LIST_ENTRY *Node);
LIST_ENTRY *SwapListEntries (LIST_ENTRY *FirstEntry, LIST_ENTRY *SecondEntry);
LIST_ENTRY *RemoveEntryList (const LIST_ENTRY *Entry);   // returns the entry after the removed one

// ---- Container-of ----------------------------------------------------------------------------

#define BASE_CR(Record, TYPE, Field)  ((TYPE *)((CHAR8 *)(Record) - offsetof (TYPE, Field)))

template <typename T> struct MemberPointerTraits;
template <typename R, typename M> struct MemberPointerTraits<M R::*> {
  using RecordType = R;
  using MemberType = M;
};
template <typename T> struct MemberPointerTraits<const T> : MemberPointerTraits<T> {};

// Offset of a member named by a pointer-to-member.
template <auto Field>
inline UINTN
MemberOffsetOf ()
{
  using Record = typename MemberPointerTraits<decltype (Field)>::RecordType;
  alignas (Record) static constexpr UINT8 Probe[sizeof (Record)] = {};
  const Record *Base = reinterpret_cast<const Record *> (Probe);
  return (UINTN)(reinterpret_cast<const UINT8 *> (&(Base->*Field)) - Probe);
}

// Reports a private record whose signature does not match (a stale or foreign interface pointer):
// a programming error of the caller, so it asserts and stops.
[[noreturn]] VOID SignatureMismatch (const CHAR8 *FileName, UINTN LineNumber, UINT32 Expected, UINT32 Found);

// The private record whose member Field is *Pointer, checked by the record's SIGNATURE constant
// against its Signature member. A NULL Pointer gives NULL.
//   SHELL_OPEN_FILE *Open = RecordFromInterface<&SHELL_OPEN_FILE::File> (This);
template <auto Field>
inline typename MemberPointerTraits<decltype (Field)>::RecordType *
RecordFromInterface (typename MemberPointerTraits<decltype (Field)>::MemberType *Pointer,
                     const CHAR8 *FileName = __builtin_FILE (), UINTN LineNumber = __builtin_LINE ())
{
  using Record = typename MemberPointerTraits<decltype (Field)>::RecordType;
  if (Pointer == nullptr) {
    return nullptr;
  }
  Record *Found = reinterpret_cast<Record *> (reinterpret_cast<UINT8 *> (Pointer) - MemberOffsetOf<Field> ());
  if (Found->Signature != Record::SIGNATURE) {
    SignatureMismatch (FileName, LineNumber, Record::SIGNATURE, Found->Signature);
  }
  return Found;
}

// ---- CPU -------------------------------------------------------------------------------------

// Loops for ever; a debugger may end it by changing the loop variable.
VOID CpuDeadLoop ();
VOID CpuPause ();
VOID MemoryFence ();
