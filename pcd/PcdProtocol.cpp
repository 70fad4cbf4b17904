// The four PCD protocols: the get and set family of every size in both addressing forms, and
// the tables installed on the driver's handle.
#include "PcdDatabase.h"

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>

namespace {

// A fixed-size value read through the worker; 0 when the token cannot be read.
template <typename T>
T
ReadValue (const VOID *Value)
{
  T Result = 0;
  if (Value != NULL) {
    CopyMem (&Result, Value, sizeof Result);
  }
  return Result;
}

template <typename T>
T EFIAPI
TokenGet (UINTN TokenNumber)
{
  return ReadValue<T> (PcdGetWorker (TokenNumber, sizeof (T)));
}

VOID *EFIAPI
TokenGetPtr (UINTN TokenNumber)
{
  return PcdGetWorker (TokenNumber, 0);
}

UINTN EFIAPI
TokenGetSize (UINTN TokenNumber)
{
  return DxePcdGetSize (TokenNumber);
}

template <typename T>
T EFIAPI
ExGet (const EFI_GUID *Guid, UINTN ExTokenNumber)
{
  return ReadValue<T> (PcdExGetWorker (Guid, ExTokenNumber, sizeof (T)));
}

VOID *EFIAPI
ExGetPtr (const EFI_GUID *Guid, UINTN ExTokenNumber)
{
  return PcdExGetWorker (Guid, ExTokenNumber, 0);
}

UINTN EFIAPI
ExGetSize (const EFI_GUID *Guid, UINTN ExTokenNumber)
{
  UINTN TokenNumber = PcdExTokenToLocal (Guid, ExTokenNumber);
  return TokenNumber == 0 ? 0 : DxePcdGetSize (TokenNumber);
}

template <typename T>
EFI_STATUS EFIAPI
TokenSet (UINTN TokenNumber, T Value)
{
  UINTN Size = sizeof (T);
  return PcdSetWorker (TokenNumber, &Value, &Size, FALSE);
}

EFI_STATUS EFIAPI
TokenSetPtr (UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer)
{
  if (SizeOfBuffer == NULL || (Buffer == NULL && *SizeOfBuffer != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  return PcdSetWorker (TokenNumber, Buffer, SizeOfBuffer, TRUE);
}

template <typename T>
EFI_STATUS EFIAPI
ExSet (const EFI_GUID *Guid, UINTN ExTokenNumber, T Value)
{
  UINTN Size = sizeof (T);
  return PcdExSetWorker (ExTokenNumber, Guid, &Value, &Size, FALSE);
}

// The 16-bit token 0x30004 of the module token space is never written through this driver.
EFI_STATUS EFIAPI
ExSet16 (const EFI_GUID *Guid, UINTN ExTokenNumber, UINT16 Value)
{
  if (Guid != NULL && CompareGuid (Guid, &gEfiQuolmModulePkgTokenSpaceGuid) && ExTokenNumber == PcdReadOnlyExToken16) {
    DEBUG ((DEBUG_ERROR, "Kelvath - Token 0x%x of the module token space cannot be set.\n", (UINT32)ExTokenNumber));
    return EFI_WRITE_PROTECTED;
  }
  return ExSet<UINT16> (Guid, ExTokenNumber, Value);
}

EFI_STATUS EFIAPI
ExSetPtr (const EFI_GUID *Guid, UINTN ExTokenNumber, UINTN *SizeOfBuffer, VOID *Buffer)
{
  if (SizeOfBuffer == NULL || (Buffer == NULL && *SizeOfBuffer != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  return PcdExSetWorker (ExTokenNumber, Guid, Buffer, SizeOfBuffer, TRUE);
}

}  // namespace

PCD_PROTOCOL mPcdInstance = {
  .SetSku            = PcdSetSku,
  .TokenGet8         = TokenGet<UINT8>,
  .TokenGet16        = TokenGet<UINT16>,
  .TokenGet32        = TokenGet<UINT32>,
  .TokenGet64        = TokenGet<UINT64>,
  .TokenGetPtr       = TokenGetPtr,
  .TokenGetBool      = TokenGet<UINT8>,   // BOOLEAN is a byte: the 8-bit routines serve
  .TokenGetSize      = TokenGetSize,
  .Get8              = ExGet<UINT8>,
  .Get16             = ExGet<UINT16>,
  .Get32             = ExGet<UINT32>,
  .Get64             = ExGet<UINT64>,
  .GetPtr            = ExGetPtr,
  .GetBool           = ExGet<UINT8>,
  .GetSize           = ExGetSize,
  .TokenSet8         = TokenSet<UINT8>,
  .TokenSet16        = TokenSet<UINT16>,
  .TokenSet32        = TokenSet<UINT32>,
  .TokenSet64        = TokenSet<UINT64>,
  .TokenSetPtr       = TokenSetPtr,
  .TokenSetBool      = TokenSet<UINT8>,
  .Set8              = ExSet<UINT8>,
  .Set16             = ExSet16,
  .Set32             = ExSet<UINT32>,
  .Set64             = ExSet<UINT64>,
  .SetPtr            = ExSetPtr,
  .SetBool           = ExSet<UINT8>,
  .CallbackOnSet     = PcdCallbackOnSet,
  .CancelCallback    = PcdCancelCallback,
  .GetNextToken      = PcdGetNextToken,
  .GetNextTokenSpace = PcdGetNextTokenSpace,
};

EFI_PCD_PROTOCOL mEfiPcdInstance = {
  .SetSku            = PcdSetSku,
  .Get8              = ExGet<UINT8>,
  .Get16             = ExGet<UINT16>,
  .Get32             = ExGet<UINT32>,
  .Get64             = ExGet<UINT64>,
  .GetPtr            = ExGetPtr,
  .GetBool           = ExGet<UINT8>,
  .GetSize           = ExGetSize,
  .Set8              = ExSet<UINT8>,
  .Set16             = ExSet16,
  .Set32             = ExSet<UINT32>,
  .Set64             = ExSet<UINT64>,
  .SetPtr            = ExSetPtr,
  .SetBool           = ExSet<UINT8>,
  .CallbackOnSet     = PcdCallbackOnSet,
  .CancelCallback    = PcdCancelCallback,
  .GetNextToken      = PcdGetNextToken,
  .GetNextTokenSpace = PcdGetNextTokenSpace,
};

GET_PCD_INFO_PROTOCOL mPcdInfoInstance = {
  .TokenGetInfo = PcdTokenGetInfo,
  .GetInfo      = PcdGetInfo,
  .GetSku       = PcdGetSku,
};

EFI_GET_PCD_INFO_PROTOCOL mEfiPcdInfoInstance = {
  .GetInfo = PcdGetInfo,
  .GetSku  = PcdGetSku,
};
