// Memory routines and GUID helpers over byte buffers.
#pragma once

#include <Uefi.h>

VOID   *CopyMem (VOID *DestinationBuffer, const VOID *SourceBuffer, UINTN Length);   // overlap allowed
VOID   *SetMem (VOID *Buffer, UINTN Length, UINT8 Value);
VOID   *SetMem16 (VOID *Buffer, UINTN Length, UINT16 Value);
VOID   *SetMem32 (VOID *Buffer, UINTN Length, UINT32 Value);
VOID   *ZeroMem (VOID *Buffer, UINTN Length);
INTN    CompareMem (const VOID *DestinationBuffer, const VOID *SourceBuffer, UINTN Length);
VOID   *ScanMem8 (const VOID *Buffer, UINTN Length, UINT8 Value);
VOID   *ScanMem16 (const VOID *Buffer, UINTN Length, UINT16 Value);

GUID   *CopyGuid (GUID *DestinationGuid, const GUID *SourceGuid);
BOOLEAN CompareGuid (const GUID *Guid1, const GUID *Guid2);
BOOLEAN IsZeroGuid (const GUID *Guid);
BOOLEAN IsZeroBuffer (const VOID *Buffer, UINTN Length);
