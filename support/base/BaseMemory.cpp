#include <support/base/BaseMemoryLib.h>

#include <support/DebugLib.h>

VOID *
CopyMem (VOID *DestinationBuffer, const VOID *SourceBuffer, UINTN Length)
{
  if (Length == 0 || DestinationBuffer == SourceBuffer) {
    return DestinationBuffer;
  }
  ASSERT ((Length - 1) <= (MAX_ADDRESS - (UINTN)DestinationBuffer));
  ASSERT ((Length - 1) <= (MAX_ADDRESS - (UINTN)SourceBuffer));
  return __builtin_memmove (DestinationBuffer, SourceBuffer, Length);
}

VOID *
SetMem (VOID *Buffer, UINTN Length, UINT8 Value)
{
  if (Length == 0) {
    return Buffer;
  }
  ASSERT (Buffer != NULL);
  return __builtin_memset (Buffer, Value, Length);
}

VOID *
SetMem16 (VOID *Buffer, UINTN Length, UINT16 Value)
{
  ASSERT ((Length & 1) == 0);
  for (UINTN Index = 0; Index + 2 <= Length; Index += 2) {
    __builtin_memcpy ((UINT8 *)Buffer + Index, &Value, 2);
  }
  return Buffer;
}

VOID *
SetMem32 (VOID *Buffer, UINTN Length, UINT32 Value)
{
  ASSERT ((Length & 3) == 0);
  for (UINTN Index = 0; Index + 4 <= Length; Index += 4) {
    __builtin_memcpy ((UINT8 *)Buffer + Index, &Value, 4);
  }
  return Buffer;
}

VOID *
ZeroMem (VOID *Buffer, UINTN Length)
{
  return SetMem (Buffer, Length, 0);
}

INTN
CompareMem (const VOID *DestinationBuffer, const VOID *SourceBuffer, UINTN Length)
{
  if (Length == 0 || DestinationBuffer == SourceBuffer) {
    return 0;
  }
  ASSERT (DestinationBuffer != NULL);
  ASSERT (SourceBuffer != NULL);
  const UINT8 *A = (const UINT8 *)DestinationBuffer;
  const UINT8 *B = (const UINT8 *)SourceBuffer;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      return (INTN)A[Index] - (INTN)B[Index];
    }
  }
  return 0;
}

VOID *
ScanMem8 (const VOID *Buffer, UINTN Length, UINT8 Value)
{
  const UINT8 *Pointer = (const UINT8 *)Buffer;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Pointer[Index] == Value) {
      return (VOID *)(Pointer + Index);
    }
  }
  return NULL;
}

VOID *
ScanMem16 (const VOID *Buffer, UINTN Length, UINT16 Value)
{
  const UINT8 *Pointer = (const UINT8 *)Buffer;
  for (UINTN Index = 0; Index + 2 <= Length; Index += 2) {
    UINT16 Candidate;
    __builtin_memcpy (&Candidate, Pointer + Index, 2);
    if (Candidate == Value) {
      return (VOID *)(Pointer + Index);
    }
  }
  return NULL;
}

GUID *
CopyGuid (GUID *DestinationGuid, const GUID *SourceGuid)
{
  __builtin_memmove (DestinationGuid, SourceGuid, sizeof (GUID));
  return DestinationGuid;
}

BOOLEAN
CompareGuid (const GUID *Guid1, const GUID *Guid2)
{
  return __builtin_memcmp (Guid1, Guid2, sizeof (GUID)) == 0;
}

BOOLEAN
IsZeroBuffer (const VOID *Buffer, UINTN Length)
{
  const UINT8 *Pointer = (const UINT8 *)Buffer;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Pointer[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN
IsZeroGuid (const GUID *Guid)
{
  return IsZeroBuffer (Guid, sizeof (GUID));
}
