// Performance measurement protocol: creates the start, end and single entries of the boot
// performance log.
#pragma once

#include <Uefi/UefiBaseType.h>

inline EFI_GUID gPerformanceMeasurementProtocolGuid = { 0xC85D06BE, 0x5F75, 0x48CE, { 0xA8, 0x0F, 0x12, 0x36, 0xBA, 0x3B, 0x87, 0xB1 } };

typedef enum {
  PerfStartEntry,   // 0: the start of a measured interval
  PerfEndEntry,     // 1: its end
  PerfEntry         // 2: a single entry with its identifier
} PERF_MEASUREMENT_ATTRIBUTE;

struct PERFORMANCE_MEASUREMENT_PROTOCOL;

// CallerIdentifier: an image or controller handle, or a GUID. Guid, String and Address are
// optional. TimeStamp 0 means now. Returns EFI_SUCCESS when the entry was logged.
typedef EFI_STATUS (EFIAPI *CREATE_PERFORMANCE_MEASUREMENT) (const VOID *CallerIdentifier, const VOID *Guid,
                                                             const CHAR8 *String, UINT64 TimeStamp,
                                                             UINT64 Address, UINT32 Identifier,
                                                             PERF_MEASUREMENT_ATTRIBUTE Attribute);

struct PERFORMANCE_MEASUREMENT_PROTOCOL {
  CREATE_PERFORMANCE_MEASUREMENT  CreatePerformanceMeasurement;
};
