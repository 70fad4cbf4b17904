// The encoder's main loop: matches chosen with a one-step lazy rule, the blocks, the header.
#include "EfiCompress.h"

#include "CompressInternal.h"

#include <support/DebugLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>

using namespace compress;

namespace {

void
PutHeaderField (COMPRESS_STATE *State, UINT32 Value)
{
  for (UINTN Byte = 0; Byte < 4; Byte++) {
    CompressPutByte (State, (UINT8)(Value >> (8 * Byte)));
  }
}

void
ClampMatchLength (COMPRESS_STATE *State)
{
  if (State->MatchLength > State->Remainder) {
    State->MatchLength = State->Remainder;
  }
}

void
Encode (COMPRESS_STATE *State)
{
  CompressInitializeTrie (State);
  CompressStartText (State);
  ClampMatchLength (State);
  while (State->Remainder > 0) {
    UINTN LastLength   = State->MatchLength;
    UINTN LastPosition = State->MatchPosition;
    CompressAdvance (State);
    ClampMatchLength (State);
    // A match is taken unless the one starting a byte later is longer.
    if (State->MatchLength > LastLength || LastLength < kThreshold) {
      CompressAddItem (State, State->Text[State->Pos - 1], 0);
      continue;
    }
    CompressAddItem (State, (UINT16)(LastLength + kMatchSymbolBias),
                     (UINT16)((State->Pos - LastPosition - 2) & (kWindowSize - 1)));
    // The match covers LastLength bytes from Pos - 1: move past the rest of it.
    for (UINTN Covered = 1; Covered < LastLength; Covered++) {
      CompressAdvance (State);
    }
    ClampMatchLength (State);
  }
  CompressSendBlock (State);
  CompressPutBits (State, 7, 0);   // completes the last byte
}

}  // namespace

EFI_STATUS
EfiCompressBuffer (const UINT8 *SrcBuffer, UINT64 SrcSize, UINT8 *DstBuffer, UINT64 *DstSize)
{
  ASSERT (DstSize != NULL);
  ASSERT (SrcBuffer != NULL || SrcSize == 0);
  ASSERT (DstBuffer != NULL || *DstSize == 0);

  // The header holds both sizes in 32 bits.
  if (SrcSize > MAX_UINT32) {
    return EFI_INVALID_PARAMETER;
  }
  COMPRESS_STATE *State = static_cast<COMPRESS_STATE *> (AllocateZeroPool (sizeof (COMPRESS_STATE)));
  if (State == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeState (State);
  if (!CompressAllocateBlock (State)) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_SLOT   FreeBlock (State->Block);

  State->Source          = SrcBuffer;
  State->SourceSize      = SrcSize;
  State->Destination     = DstBuffer;
  State->DestinationSize = *DstSize;
  State->FreeBits        = 8;
  PutHeaderField (State, 0);
  PutHeaderField (State, 0);

  Encode (State);

  CompressPutByte (State, 0);
  UINT64 Total = State->Written;
  if (Total - 8 > MAX_UINT32) {
    return EFI_INVALID_PARAMETER;
  }
  State->Written = 0;
  PutHeaderField (State, (UINT32)(Total - 8));
  PutHeaderField (State, (UINT32)State->SourceRead);

  UINT64 Offered = *DstSize;
  *DstSize       = Total;
  return Total <= Offered ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
}
