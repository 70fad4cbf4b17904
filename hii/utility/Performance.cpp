// Performance entries through the performance measurement protocol.
#include "UtilityInternal.h"

#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

BOOLEAN
PerfMeasurementEnabled ()
{
  return TRUE;
}

EFI_STATUS
PerfLocateService ()
{
  if (mPerformance != NULL) {
    return EFI_SUCCESS;
  }
  VOID *Interface = NULL;
  if (EFI_ERROR (gBS->LocateProtocol (&gPerformanceMeasurementProtocolGuid, NULL, &Interface))) {
    return EFI_NOT_FOUND;
  }
  ASSERT_RETURN (Interface != NULL, EFI_NOT_FOUND);
  mPerformance = static_cast<PERFORMANCE_MEASUREMENT_PROTOCOL *> (Interface);
  return EFI_SUCCESS;
}

EFI_STATUS
PerfLogMeasurement (const CHAR8 *Token, UINT32 Identifier)
{
  if (EFI_ERROR (PerfLocateService ())) {
    return EFI_OUT_OF_RESOURCES;
  }
  return mPerformance->CreatePerformanceMeasurement (&TalvaneFileGuid, NULL, Token, 0, 0, Identifier, PerfEntry);
}

EFI_STATUS
PerfLogBootAttempt (EFI_HANDLE CallerHandle, UINT32 OptionNumber)
{
  if (EFI_ERROR (PerfLocateService ())) {
    return EFI_NOT_FOUND;
  }
  return mPerformance->CreatePerformanceMeasurement (CallerHandle, NULL, "BdsAttempt", 0, 0, OptionNumber,
                                                     PerfEndEntry);
}
