// The global-variable reader, the HOB list and the PCD service, and the cache of located pointers.
#include "UtilityInternal.h"

#include <Guid/ConfigurationTables.h>
#include <Guid/GlobalVariable.h>

#include <support/DebugLib.h>
#include <support/UefiLib.h>
#include <support/base/UefiBootServicesTableLib.h>

VOID                             *mHobList     = NULL;
PCD_PROTOCOL                     *mPcd         = NULL;
EFI_STATUS_CODE_PROTOCOL         *mStatusCode  = NULL;
PERFORMANCE_MEASUREMENT_PROTOCOL *mPerformance = NULL;

VOID
UefiUtilityLibReset ()
{
  mHobList     = NULL;
  mPcd         = NULL;
  mStatusCode  = NULL;
  mPerformance = NULL;
}

EFI_STATUS
ReadGlobalVariable (const CHAR16 *Name, VOID **Value, UINTN *Size)
{
  return EfiLibGetVariableAlloc (Name, &gEfiGlobalVariableGuid, Value, Size);
}

VOID *
HobListStart ()
{
  if (mHobList == NULL) {
    EfiLibGetConfigurationTable (&gEfiHobListGuid, &mHobList);
  }
  ASSERT (mHobList != NULL);
  return mHobList;
}

PCD_PROTOCOL *
PcdLocateService ()
{
  if (mPcd == NULL) {
    VOID *Interface = NULL;
    if (!EFI_ERROR (gBS->LocateProtocol (&gPcdProtocolGuid, NULL, &Interface))) {
      mPcd = static_cast<PCD_PROTOCOL *> (Interface);
    }
  }
  ASSERT (mPcd != NULL);
  return mPcd;
}
