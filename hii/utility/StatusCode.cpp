// Status codes reported through the status code runtime protocol, with TalvaneFileGuid as caller.
#include "UtilityInternal.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Data that fits behind the header in the on-stack buffer.
constexpr UINTN kStackBufferSize = 512;
constexpr UINTN kStackDataLimit  = kStackBufferSize - sizeof (EFI_STATUS_CODE_DATA);

// The build setting of each class of status code.
struct STATUS_CODE_CLASS {
  EFI_STATUS_CODE_TYPE Class;
  BOOLEAN (*Enabled) ();
};

constexpr STATUS_CODE_CLASS mStatusCodeClasses[] = {
  { EFI_PROGRESS_CODE, StatusCodeProgressEnabled },
  { EFI_ERROR_CODE, StatusCodeErrorEnabled },
  { EFI_DEBUG_CODE, StatusCodeDebugEnabled },
};

BOOLEAN
StatusCodeClassEnabled (EFI_STATUS_CODE_TYPE Type)
{
  for (const STATUS_CODE_CLASS &Entry : mStatusCodeClasses) {
    if (Entry.Class == (Type & EFI_STATUS_CODE_TYPE_MASK)) {
      return Entry.Enabled ();
    }
  }
  return FALSE;
}

// The current TPL, read by raising to the top and restoring at once.
EFI_TPL
CurrentTpl ()
{
  EFI_TPL Tpl = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  gBS->RestoreTPL (Tpl);
  return Tpl;
}

}  // namespace

BOOLEAN
StatusCodeProgressEnabled ()
{
  return TRUE;
}

BOOLEAN
StatusCodeErrorEnabled ()
{
  return TRUE;
}

BOOLEAN
StatusCodeDebugEnabled ()
{
  return TRUE;
}

EFI_STATUS
StatusCodeLocateService ()
{
  if (mStatusCode != NULL) {
    return EFI_SUCCESS;
  }
  VOID      *Interface = NULL;
  EFI_STATUS Status    = gBS->LocateProtocol (&gEfiStatusCodeRuntimeProtocolGuid, NULL, &Interface);
  if (EFI_ERROR (Status) || Interface == NULL) {
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }
  mStatusCode = static_cast<EFI_STATUS_CODE_PROTOCOL *> (Interface);
  return EFI_SUCCESS;
}

EFI_STATUS
StatusCodeProgress (UINT32 Value)
{
  if (!StatusCodeProgressEnabled () || EFI_ERROR (StatusCodeLocateService ())) {
    return EFI_UNSUPPORTED;
  }
  return mStatusCode->ReportStatusCode (EFI_PROGRESS_CODE, Value, 0, &TalvaneFileGuid, NULL);
}

EFI_STATUS
StatusCodeReportWithData (EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, const EFI_GUID *DataTypeGuid,
                          const VOID *Data, UINTN DataSize)
{
  ASSERT (!((Data == NULL) && (DataSize != 0)));
  ASSERT (!((Data != NULL) && (DataSize == 0)));
  // The header's Size is 16 bits: larger data cannot be described, and is not cut.
  if (DataSize > MAX_UINT16) {
    return EFI_INVALID_PARAMETER;
  }

  UINT64                StackBuffer[kStackBufferSize / sizeof (UINT64)];
  EFI_STATUS_CODE_DATA *Header = reinterpret_cast<EFI_STATUS_CODE_DATA *> (StackBuffer);
  VOID                 *Pool   = NULL;
  if (DataSize > kStackDataLimit) {
    if (gBS == NULL || gBS->AllocatePool == NULL || gBS->FreePool == NULL) {
      return EFI_UNSUPPORTED;
    }
    if (CurrentTpl () > TPL_NOTIFY) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (EFI_ERROR (gBS->AllocatePool (EfiBootServicesData, sizeof (EFI_STATUS_CODE_DATA) + DataSize, &Pool))) {
      return EFI_OUT_OF_RESOURCES;
    }
    Header = static_cast<EFI_STATUS_CODE_DATA *> (Pool);
  }

  Header->HeaderSize = (UINT16)sizeof (EFI_STATUS_CODE_DATA);
  Header->Size       = (UINT16)DataSize;
  CopyGuid (&Header->Type, DataTypeGuid != NULL ? DataTypeGuid : &gEfiStatusCodeSpecificDataGuid);
  if (DataSize != 0) {
    CopyMem (Header + 1, Data, DataSize);
  }

  EFI_STATUS Status = EFI_UNSUPPORTED;
  if (StatusCodeClassEnabled (Type) && !EFI_ERROR (StatusCodeLocateService ())) {
    Status = mStatusCode->ReportStatusCode (Type, Value, 0, &TalvaneFileGuid, Header);
  }
  if (Pool != NULL) {
    gBS->FreePool (Pool);
  }
  return Status;
}
