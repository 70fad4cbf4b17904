// The status-code and performance-measurement recorders: each protocol call becomes a record
// that tests (and hostfw itself) can read. Records belong to the current boot.
#pragma once

#include "devices/Devices.h"

#include <Protocol/PerformanceMeasurement.h>
#include <Protocol/StatusCode.h>

#include <string>
#include <vector>

namespace hostfw {

constexpr size_t kMaxRecords = 10000;   // per recorder and boot; later calls are counted only

struct StatusCodeRecord {
  EFI_STATUS_CODE_TYPE  Type;
  EFI_STATUS_CODE_VALUE Value;
  UINT32                Instance;
  bool                  HasCallerId;
  EFI_GUID              CallerId;
  bool                  HasData;
  EFI_GUID              DataType;     // the data header's Type
  std::vector<UINT8>    Data;         // the Size bytes after the data header
};

struct PerformanceRecord {
  const void                *CallerIdentifier;
  bool                       CallerIsHandle;   // else CallerGuid holds the GUID it points at
  EFI_GUID                   CallerGuid;
  bool                       HasGuid;
  EFI_GUID                   Guid;
  std::string                String;
  UINT64                     TimeStamp;        // ClockNow () units when the caller gave 0
  UINT64                     Address;
  UINT32                     Identifier;
  PERF_MEASUREMENT_ATTRIBUTE Attribute;
};

const std::vector<StatusCodeRecord> &StatusCodeRecords ();
const std::vector<PerformanceRecord> &PerformanceRecords ();
// Calls beyond kMaxRecords, not recorded.
size_t RecordsDropped ();
void RecordsClear ();

EFI_STATUS EFIAPI RecorderReportStatusCode (EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                            const EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data);
EFI_STATUS EFIAPI RecorderCreatePerformanceMeasurement (const VOID *CallerIdentifier, const VOID *Guid,
                                                        const CHAR8 *String, UINT64 TimeStamp, UINT64 Address,
                                                        UINT32 Identifier, PERF_MEASUREMENT_ATTRIBUTE Attribute);

// Installs both recorders on a new handle, managed by gRecordersDriver; starts with no records.
void RecordersInstall ();
extern const PLATFORM_DRIVER gRecordersDriver;

}  // namespace hostfw
