// UCS-2 and ASCII string routines; one template serves both character widths.
#include <support/base/BaseLib.h>

#include <support/DebugLib.h>

namespace {

template <typename Char>
UINTN
Length (const Char *String)
{
  ASSERT (String != NULL);
  UINTN Count = 0;
  while (String[Count] != 0) {
    ASSERT (Count < kMaxStringLength);
    Count++;
  }
  return Count;
}

template <typename Char>
UINTN
BoundedLength (const Char *String, UINTN MaxSize)
{
  if (String == NULL || MaxSize == 0) {
    return 0;
  }
  UINTN Count = 0;
  while (Count < MaxSize && String[Count] != 0) {
    Count++;
  }
  return Count;
}

// Characters compare as unsigned values: CHAR8 is signed on the host, and a byte above 0x7F
// must sort after ASCII on every target.
inline INTN CharValue (CHAR8 Char) { return (UINT8)Char; }
inline INTN CharValue (CHAR16 Char) { return Char; }

template <typename Char>
INTN
Compare (const Char *First, const Char *Second, UINTN Limit)
{
  ASSERT (First != NULL && Second != NULL);
  for (UINTN Index = 0; Index < Limit; Index++) {
    if (First[Index] != Second[Index] || First[Index] == 0) {
      return CharValue (First[Index]) - CharValue (Second[Index]);
    }
  }
  return 0;
}

BOOLEAN
Overlaps (const VOID *First, UINTN FirstSize, const VOID *Second, UINTN SecondSize)
{
  const UINT8 *A = (const UINT8 *)First;
  const UINT8 *B = (const UINT8 *)Second;
  return (A < B + SecondSize) && (B < A + FirstSize);
}

// Copies at most Length characters of Source; the checks of the bounded-copy rules.
template <typename Char>
RETURN_STATUS
BoundedCopy (Char *Destination, UINTN DestMax, const Char *Source, UINTN Length)
{
  if (Destination == NULL || Source == NULL || DestMax == 0) {
    return RETURN_INVALID_PARAMETER;
  }
  if (DestMax > kMaxStringLength) {
    return RETURN_INVALID_PARAMETER;
  }
  UINTN SourceLength = BoundedLength (Source, MIN (DestMax, Length));
  // Overlap first: emptying the destination must never clobber the source.
  if (Overlaps (Destination, DestMax * sizeof (Char), Source, (SourceLength + 1) * sizeof (Char))) {
    return RETURN_ACCESS_DENIED;
  }
  if (SourceLength >= DestMax && Length >= DestMax) {
    Destination[0] = 0;
    return RETURN_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    Destination[Index] = Source[Index];
  }
  Destination[SourceLength] = 0;
  return RETURN_SUCCESS;
}

template <typename Char>
RETURN_STATUS
BoundedCat (Char *Destination, UINTN DestMax, const Char *Source, UINTN Length)
{
  if (Destination == NULL || Source == NULL || DestMax == 0 || DestMax > kMaxStringLength) {
    return RETURN_INVALID_PARAMETER;
  }
  UINTN DestLength = BoundedLength (Destination, DestMax);
  if (DestLength == DestMax) {
    return RETURN_BAD_BUFFER_SIZE;
  }
  UINTN Room         = DestMax - DestLength;
  UINTN SourceLength = BoundedLength (Source, MIN (Room, Length));
  if (SourceLength >= Room && Length >= Room) {
    return RETURN_BUFFER_TOO_SMALL;
  }
  if (Overlaps (Destination, DestMax * sizeof (Char), Source, (SourceLength + 1) * sizeof (Char))) {
    return RETURN_ACCESS_DENIED;
  }
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    Destination[DestLength + Index] = Source[Index];
  }
  Destination[DestLength + SourceLength] = 0;
  return RETURN_SUCCESS;
}

template <typename Char>
Char *
Find (const Char *String, const Char *SearchString)
{
  ASSERT (String != NULL && SearchString != NULL);
  if (*SearchString == 0) {
    return (Char *)String;
  }
  for (; *String != 0; String++) {
    UINTN Index = 0;
    while (SearchString[Index] != 0 && String[Index] == SearchString[Index]) {
      Index++;
    }
    if (SearchString[Index] == 0) {
      return (Char *)String;
    }
  }
  return NULL;
}

// Parses a number in Base 10 or 16; a "0x" prefix is accepted for 16.
template <typename Char>
RETURN_STATUS
ParseNumber (const Char *String, Char **EndPointer, UINT64 *Data, UINT32 Base, UINT64 Limit)
{
  if (String == NULL || Data == NULL) {
    return RETURN_INVALID_PARAMETER;
  }
  const Char *Start = String;
  while (*String == ' ' || *String == '\t') {
    String++;
  }
  if (Base == 16 && String[0] == '0' && (String[1] == 'x' || String[1] == 'X') &&
      HexDigitValue (String[2]) >= 0) {
    String += 2;
  }
  UINT64        Value  = 0;
  BOOLEAN       Digits = FALSE;
  RETURN_STATUS Status = RETURN_SUCCESS;
  for (;; String++) {
    INTN Digit = HexDigitValue (*String);
    if (Digit < 0 || (UINT32)Digit >= Base) {
      break;
    }
    Digits = TRUE;
    if (Status == RETURN_SUCCESS) {
      if (Value > (Limit - (UINT64)Digit) / Base) {
        Value  = Limit;
        Status = RETURN_UNSUPPORTED;
      } else {
        Value = Value * Base + (UINT64)Digit;
      }
    }
  }
  if (!Digits) {
    // Nothing converted: the end is where the text began, as no character was used.
    String = Start;
    Status = RETURN_UNSUPPORTED;
  }
  if (EndPointer != NULL) {
    *EndPointer = (Char *)String;
  }
  *Data = Digits ? Value : 0;
  return Status;
}

// The pointer-sized forms: the same parse, checked before anything is written.
template <typename Char>
RETURN_STATUS
ParseUintn (const Char *String, Char **EndPointer, UINTN *Data, UINT32 Base)
{
  if (String == NULL || Data == NULL) {
    return RETURN_INVALID_PARAMETER;
  }
  UINT64        Value  = 0;
  RETURN_STATUS Status = ParseNumber (String, EndPointer, &Value, Base, MAX_UINTN);
  *Data = (UINTN)Value;
  return Status;
}

}  // namespace

INTN
HexDigitValue (CHAR16 Digit)
{
  if (Digit >= '0' && Digit <= '9') {
    return Digit - '0';
  }
  if (Digit >= 'a' && Digit <= 'f') {
    return Digit - 'a' + 10;
  }
  if (Digit >= 'A' && Digit <= 'F') {
    return Digit - 'A' + 10;
  }
  return -1;
}

UINTN StrLen (const CHAR16 *String) { return Length (String); }
UINTN StrSize (const CHAR16 *String) { return (Length (String) + 1) * sizeof (CHAR16); }
UINTN StrnLenS (const CHAR16 *String, UINTN MaxSize) { return BoundedLength (String, MaxSize); }

UINTN
StrnSizeS (const CHAR16 *String, UINTN MaxSize)
{
  if (String == NULL || MaxSize == 0) {
    return 0;
  }
  return (BoundedLength (String, MaxSize) + 1) * sizeof (CHAR16);
}

INTN StrCmp (const CHAR16 *First, const CHAR16 *Second) { return Compare (First, Second, MAX_UINTN); }
INTN StrnCmp (const CHAR16 *First, const CHAR16 *Second, UINTN Length) { return Compare (First, Second, Length); }

RETURN_STATUS StrCpyS (CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source)
{
  return BoundedCopy (Destination, DestMax, Source, MAX_UINTN);
}

RETURN_STATUS StrnCpyS (CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length)
{
  return BoundedCopy (Destination, DestMax, Source, Length);
}

RETURN_STATUS StrCatS (CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source)
{
  return BoundedCat (Destination, DestMax, Source, MAX_UINTN);
}

RETURN_STATUS StrnCatS (CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length)
{
  return BoundedCat (Destination, DestMax, Source, Length);
}

CHAR16 *StrStr (const CHAR16 *String, const CHAR16 *SearchString) { return Find (String, SearchString); }

CHAR16
CharToUpper (CHAR16 Char)
{
  return (Char >= u'a' && Char <= u'z') ? (CHAR16)(Char - (u'a' - u'A')) : Char;
}

RETURN_STATUS
StrDecimalToUintnS (const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data)
{
  return ParseUintn (String, EndPointer, Data, 10);
}

RETURN_STATUS
StrDecimalToUint64S (const CHAR16 *String, CHAR16 **EndPointer, UINT64 *Data)
{
  return ParseNumber (String, EndPointer, Data, 10, MAX_UINT64);
}

RETURN_STATUS
StrHexToUintnS (const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data)
{
  return ParseUintn (String, EndPointer, Data, 16);
}

RETURN_STATUS
StrHexToUint64S (const CHAR16 *String, CHAR16 **EndPointer, UINT64 *Data)
{
  return ParseNumber (String, EndPointer, Data, 16, MAX_UINT64);
}

UINTN StrDecimalToUintn (const CHAR16 *String) { UINTN V = 0; StrDecimalToUintnS (String, NULL, &V); return V; }
UINT64 StrDecimalToUint64 (const CHAR16 *String) { UINT64 V = 0; StrDecimalToUint64S (String, NULL, &V); return V; }
UINTN StrHexToUintn (const CHAR16 *String) { UINTN V = 0; StrHexToUintnS (String, NULL, &V); return V; }
UINT64 StrHexToUint64 (const CHAR16 *String) { UINT64 V = 0; StrHexToUint64S (String, NULL, &V); return V; }

UINTN AsciiStrLen (const CHAR8 *String) { return Length (String); }
UINTN AsciiStrSize (const CHAR8 *String) { return Length (String) + 1; }
UINTN AsciiStrnLenS (const CHAR8 *String, UINTN MaxSize) { return BoundedLength (String, MaxSize); }

UINTN
AsciiStrnSizeS (const CHAR8 *String, UINTN MaxSize)
{
  if (String == NULL || MaxSize == 0) {
    return 0;
  }
  return BoundedLength (String, MaxSize) + 1;
}

INTN AsciiStrCmp (const CHAR8 *First, const CHAR8 *Second) { return Compare (First, Second, MAX_UINTN); }
INTN AsciiStrnCmp (const CHAR8 *First, const CHAR8 *Second, UINTN Length) { return Compare (First, Second, Length); }

CHAR8
AsciiCharToUpper (CHAR8 Char)
{
  return (Char >= 'a' && Char <= 'z') ? (CHAR8)(Char - ('a' - 'A')) : Char;
}

INTN
AsciiStriCmp (const CHAR8 *First, const CHAR8 *Second)
{
  ASSERT (First != NULL && Second != NULL);
  while (*First != 0 && AsciiCharToUpper (*First) == AsciiCharToUpper (*Second)) {
    First++;
    Second++;
  }
  return (INTN)(UINT8)AsciiCharToUpper (*First) - (INTN)(UINT8)AsciiCharToUpper (*Second);
}

RETURN_STATUS AsciiStrCpyS (CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source)
{
  return BoundedCopy (Destination, DestMax, Source, MAX_UINTN);
}

RETURN_STATUS AsciiStrnCpyS (CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length)
{
  return BoundedCopy (Destination, DestMax, Source, Length);
}

RETURN_STATUS AsciiStrCatS (CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source)
{
  return BoundedCat (Destination, DestMax, Source, MAX_UINTN);
}

RETURN_STATUS AsciiStrnCatS (CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length)
{
  return BoundedCat (Destination, DestMax, Source, Length);
}

CHAR8 *AsciiStrStr (const CHAR8 *String, const CHAR8 *SearchString) { return Find (String, SearchString); }

RETURN_STATUS
AsciiStrDecimalToUintnS (const CHAR8 *String, CHAR8 **EndPointer, UINTN *Data)
{
  return ParseUintn (String, EndPointer, Data, 10);
}

RETURN_STATUS
AsciiStrDecimalToUint64S (const CHAR8 *String, CHAR8 **EndPointer, UINT64 *Data)
{
  return ParseNumber (String, EndPointer, Data, 10, MAX_UINT64);
}

RETURN_STATUS
AsciiStrHexToUintnS (const CHAR8 *String, CHAR8 **EndPointer, UINTN *Data)
{
  return ParseUintn (String, EndPointer, Data, 16);
}

RETURN_STATUS
AsciiStrHexToUint64S (const CHAR8 *String, CHAR8 **EndPointer, UINT64 *Data)
{
  return ParseNumber (String, EndPointer, Data, 16, MAX_UINT64);
}

UINTN AsciiStrDecimalToUintn (const CHAR8 *String) { UINTN V = 0; AsciiStrDecimalToUintnS (String, NULL, &V); return V; }
UINTN AsciiStrHexToUintn (const CHAR8 *String) { UINTN V = 0; AsciiStrHexToUintnS (String, NULL, &V); return V; }

RETURN_STATUS
UnicodeStrnToAsciiStrS (const CHAR16 *Source, UINTN Length, CHAR8 *Destination, UINTN DestMax,
                        UINTN *DestinationLength)
{
  if (Source == NULL || Destination == NULL || DestMax == 0 || DestMax > kMaxStringLength) {
    return RETURN_INVALID_PARAMETER;
  }
  UINTN SourceLength = BoundedLength (Source, MIN (Length, DestMax));
  if (Overlaps (Destination, DestMax, Source, (SourceLength + 1) * sizeof (CHAR16))) {
    return RETURN_ACCESS_DENIED;
  }
  if (SourceLength >= DestMax && Length >= DestMax) {
    Destination[0] = 0;
    return RETURN_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    Destination[Index] = (CHAR8)Source[Index];
  }
  Destination[SourceLength] = 0;
  if (DestinationLength != NULL) {
    *DestinationLength = SourceLength;
  }
  return RETURN_SUCCESS;
}

RETURN_STATUS
UnicodeStrToAsciiStrS (const CHAR16 *Source, CHAR8 *Destination, UINTN DestMax)
{
  return UnicodeStrnToAsciiStrS (Source, MAX_UINTN, Destination, DestMax, NULL);
}

RETURN_STATUS
AsciiStrnToUnicodeStrS (const CHAR8 *Source, UINTN Length, CHAR16 *Destination, UINTN DestMax,
                        UINTN *DestinationLength)
{
  if (Source == NULL || Destination == NULL || DestMax == 0 || DestMax > kMaxStringLength) {
    return RETURN_INVALID_PARAMETER;
  }
  UINTN SourceLength = BoundedLength (Source, MIN (Length, DestMax));
  if (Overlaps (Destination, DestMax * sizeof (CHAR16), Source, SourceLength + 1)) {
    return RETURN_ACCESS_DENIED;
  }
  if (SourceLength >= DestMax && Length >= DestMax) {
    Destination[0] = 0;
    return RETURN_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    Destination[Index] = (CHAR16)(UINT8)Source[Index];
  }
  Destination[SourceLength] = 0;
  if (DestinationLength != NULL) {
    *DestinationLength = SourceLength;
  }
  return RETURN_SUCCESS;
}

RETURN_STATUS
AsciiStrToUnicodeStrS (const CHAR8 *Source, CHAR16 *Destination, UINTN DestMax)
{
  return AsciiStrnToUnicodeStrS (Source, MAX_UINTN, Destination, DestMax, NULL);
}
