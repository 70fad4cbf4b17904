// The recorders behind the status code runtime protocol and the performance measurement
// protocol. Error codes also go to the debug log.
#include "devices/Devices.h"
#include "devices/drivers/PlatformDrivers.h"
#include "devices/recorders/Recorders.h"

#include <cstring>

namespace hostfw {

namespace {

// Keeps status codes and performance measurements in two lists in memory, in the order they were
// reported. Each protocol structure holds one function pointer, so callers land directly in the
// two Recorder functions, which copy the GUIDs, data and text they are given and append a record.
// Both lists live in one shared state with a single count of dropped records, while kMaxRecords
// limits each list separately. RecordersInstall empties everything before it publishes both
// protocols on one handle.
constexpr size_t kMaxTokenLength = 256;

struct RecorderState {
  std::vector<StatusCodeRecord>  StatusCodes;
  std::vector<PerformanceRecord> Performance;
  size_t                         Dropped = 0;
};

// Built on the first call, so it does not depend on the order in which static objects of different
// files are set up.
RecorderState &
State ()
{
  static RecorderState S;
  return S;
}

EFI_STATUS_CODE_PROTOCOL         mStatusCode  = { RecorderReportStatusCode };
PERFORMANCE_MEASUREMENT_PROTOCOL mPerformance = { RecorderCreatePerformanceMeasurement };

}  // namespace

// This is the live list, not a copy: a later report may move its elements and RecordsClear removes
// them, so keep no pointers into it across either.
const std::vector<StatusCodeRecord> &
StatusCodeRecords ()
{
  return State ().StatusCodes;
}

const std::vector<PerformanceRecord> &
PerformanceRecords ()
{
  return State ().Performance;
}

size_t
RecordsDropped ()
{
  return State ().Dropped;
}

void
RecordsClear ()
{
  RecorderState &S = State ();
  S.StatusCodes.clear ();
  S.Performance.clear ();
  S.Dropped = 0;
}

EFI_STATUS EFIAPI
RecorderReportStatusCode (EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                          const EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data)
{
  // The mask leaves out the severity bits, so 0x80000002, a major error, still compares as 0x2.
  // Logging comes before the limit check, so errors reach the log even when the list is full.
  if ((Type & EFI_STATUS_CODE_TYPE_MASK) == EFI_ERROR_CODE) {
    DebugLog ("status code: error 0x%08x, value 0x%08x, instance %u", Type, Value, Instance);
  }
  RecorderState &S = State ();
  // A full list still returns success to the reporter; only the dropped count shows the loss.
  if (S.StatusCodes.size () >= kMaxRecords) {
    S.Dropped++;
    return EFI_SUCCESS;
  }
  StatusCodeRecord Record = {};
  Record.Type        = Type;
  Record.Value       = Value;
  Record.Instance    = Instance;
  Record.HasCallerId = CallerId != nullptr;
  if (CallerId != nullptr) {
    Record.CallerId = *CallerId;
  }
  // The data follow a header of HeaderSize bytes, whose Type names them.
  if (Data != nullptr && Data->HeaderSize >= sizeof (EFI_STATUS_CODE_DATA)) {
    // Size counts only the bytes after the header: with HeaderSize 20 and Size 8, bytes 20 to 27
    // are copied. A shorter HeaderSize leaves the record without data.
    Record.HasData  = true;
    Record.DataType = Data->Type;
    const UINT8 *Bytes = (const UINT8 *)Data + Data->HeaderSize;
    Record.Data.assign (Bytes, Bytes + Data->Size);
  }
  S.StatusCodes.push_back (std::move (Record));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RecorderCreatePerformanceMeasurement (const VOID *CallerIdentifier, const VOID *Guid, const CHAR8 *String,
                                      UINT64 TimeStamp, UINT64 Address, UINT32 Identifier,
                                      PERF_MEASUREMENT_ATTRIBUTE Attribute)
{
  // The unsigned cast turns a negative attribute into a large number, so one comparison refuses
  // both ends.
  if (CallerIdentifier == nullptr || (UINT32)Attribute > (UINT32)PerfEntry) {
    return EFI_INVALID_PARAMETER;
  }
  RecorderState &S = State ();
  if (S.Performance.size () >= kMaxRecords) {
    S.Dropped++;
    return EFI_OUT_OF_RESOURCES;
  }
  PerformanceRecord Record = {};
  Record.CallerIdentifier = CallerIdentifier;
  // The identifier is either a handle or a pointer to a GUID. The handle check has to come first,
  // because only a GUID may be read through the pointer.
  Record.CallerIsHandle   = HandleIsValid ((EFI_HANDLE)CallerIdentifier);
  if (!Record.CallerIsHandle) {
    memcpy (&Record.CallerGuid, CallerIdentifier, sizeof (EFI_GUID));
  }
  Record.HasGuid = Guid != nullptr;
  if (Guid != nullptr) {
    memcpy (&Record.Guid, Guid, sizeof (EFI_GUID));
  }
  if (String != nullptr) {
    size_t Length = 0;
    // The length is tested before the character, so at most 256 characters are read and longer
    // text is cut there.
    while (Length < kMaxTokenLength && String[Length] != 0) {
      Length++;
    }
    Record.String.assign (String, Length);
  }
  // A time stamp of zero means the moment of this call.
  Record.TimeStamp  = TimeStamp != 0 ? TimeStamp : ClockNow ();
  Record.Address    = Address;
  Record.Identifier = Identifier;
  Record.Attribute  = Attribute;
  S.Performance.push_back (std::move (Record));
  return EFI_SUCCESS;
}

void
RecordersInstall ()
{
  RecordsClear ();
  // A null handle makes the first install create one; the second then adds its protocol to that
  // same handle.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = CoreInstallProtocolInterface (&Handle, &gEfiStatusCodeRuntimeProtocolGuid, EFI_NATIVE_INTERFACE,
                                                    &mStatusCode);
  if (!EFI_ERROR (Status)) {
    Status = CoreInstallProtocolInterface (&Handle, &gPerformanceMeasurementProtocolGuid, EFI_NATIVE_INTERFACE,
                                           &mPerformance);
  }
  if (EFI_ERROR (Status)) {
    DebugLog ("recorders: cannot install the protocols (status 0x%llx)", (unsigned long long)Status);
  } else {
    PlatformDriverManage (gRecordersDriver, Handle, &gEfiStatusCodeRuntimeProtocolGuid,
                          "Status code and performance records");
  }
}

const PLATFORM_DRIVER gRecordersDriver =
  ServiceDriver ("StatusCodeRecorder", u"Status Code and Performance Recorder Driver");

HOSTFW_DEVICE (mRecorders) = DEVICE {
  .Name = "recorders", .Order = DEVICE_ORDER_RECORDERS, .Install = RecordersInstall, .Drivers = { &gRecordersDriver } };

}  // namespace hostfw
