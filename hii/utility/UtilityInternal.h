// The protocol pointers and the HOB list that the utility routines locate on first use.
#pragma once

#include <hii/UefiUtilityLib.h>
#include <Protocol/PerformanceMeasurement.h>

extern VOID                             *mHobList;
extern PCD_PROTOCOL                     *mPcd;
extern EFI_STATUS_CODE_PROTOCOL         *mStatusCode;
extern PERFORMANCE_MEASUREMENT_PROTOCOL *mPerformance;
