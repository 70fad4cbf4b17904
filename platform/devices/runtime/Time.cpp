// GetTime and SetTime: the host's clock plus an offset that SetTime chooses, with the time zone
// and daylight fields SetTime stores. The three survive runs in a non-volatile variable of
// hostfw's own. The wakeup alarm does not exist on this machine.
#include "devices/runtime/Runtime.h"

#include <cstring>
#include <ctime>

namespace hostfw {

namespace {

constexpr INT64  kNanosecondsPerSecond = 1000000000;
constexpr INT64  kSecondsPerDay        = 86400;
constexpr UINT32 kClockStateVersion    = 1;

// The stored state: the offset from the host's UTC clock to the machine's clock.
struct ClockState {
  UINT32 Version;              // kClockStateVersion
  UINT32 OffsetNanoseconds;    // 0 .. 999,999,999, added to OffsetSeconds
  INT64  OffsetSeconds;
  INT16  TimeZone;
  UINT8  Daylight;
  UINT8  Reserved[5];
};

static_assert (sizeof (ClockState) == 24);

struct TimeState {
  ClockState Clock;
  INT64      VirtualOriginNanoseconds;   // host time when the machine booted (--clock virtual)
};

TimeState &
State ()
{
  static TimeState S;
  return S;
}

INT64
HostRealNanoseconds ()
{
  struct timespec Now;
  clock_gettime (CLOCK_REALTIME, &Now);
  return (INT64)Now.tv_sec * kNanosecondsPerSecond + Now.tv_nsec;
}

// The machine's notion of "now" on the host's UTC scale. With the virtual clock it moves only
// as the virtual clock does, so waits that jump ahead show up in the time of day too.
INT64
HostNowNanoseconds ()
{
  if (MachineOptions ().Clock == ClockMode::Virtual) {
    return State ().VirtualOriginNanoseconds + (INT64)ClockNow () * 100;
  }
  return HostRealNanoseconds ();
}

bool
IsLeapYear (INT64 Year)
{
  return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

UINT8
DaysInMonth (INT64 Year, UINT8 Month)
{
  static constexpr UINT8 Days[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
  return (Month == 2 && IsLeapYear (Year)) ? 29 : Days[Month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date. Counts in 400-year eras of 146097 days,
// with years starting in March so that the leap day is the last day of a year.
INT64
DaysFromDate (INT64 Year, UINT8 Month, UINT8 Day)
{
  Year -= Month <= 2 ? 1 : 0;
  INT64  Era         = (Year >= 0 ? Year : Year - 399) / 400;
  UINT64 YearOfEra   = (UINT64)(Year - Era * 400);
  UINT64 MarchMonth  = Month > 2 ? Month - 3 : Month + 9;
  UINT64 DayOfYear   = (153 * MarchMonth + 2) / 5 + Day - 1;
  UINT64 DayOfEra    = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + (INT64)DayOfEra - 719468;
}

void
DateFromDays (INT64 Days, INT64 *Year, UINT8 *Month, UINT8 *Day)
{
  Days += 719468;
  INT64  Era        = (Days >= 0 ? Days : Days - 146096) / 146097;
  UINT64 DayOfEra   = (UINT64)(Days - Era * 146097);
  UINT64 YearOfEra  = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  UINT64 DayOfYear  = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  UINT64 MarchMonth = (5 * DayOfYear + 2) / 153;
  *Day   = (UINT8)(DayOfYear - (153 * MarchMonth + 2) / 5 + 1);
  *Month = (UINT8)(MarchMonth < 10 ? MarchMonth + 3 : MarchMonth - 9);
  *Year  = (INT64)YearOfEra + Era * 400 + (*Month <= 2 ? 1 : 0);
}

INT64
FloorDivide (INT64 Value, INT64 Divisor)
{
  INT64 Quotient = Value / Divisor;
  return (Value % Divisor != 0 && (Value < 0) != (Divisor < 0)) ? Quotient - 1 : Quotient;
}

void
SaveClock ()
{
  EFI_STATUS Status = VariableSetInternal (kTimeVariableName, gHostFwRuntimeVariableGuid,
                                           EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                           &State ().Clock, sizeof (ClockState));
  if (EFI_ERROR (Status)) {
    DebugLog ("time: cannot store the clock's state (status 0x%llx)", (unsigned long long)Status);
  }
}

}  // namespace

EFI_STATUS
TimeValidate (const EFI_TIME &Time)
{
  if (Time.Year < 1900 || Time.Year > 9999 || Time.Month < 1 || Time.Month > 12 || Time.Day < 1 ||
      Time.Day > DaysInMonth (Time.Year, Time.Month) || Time.Hour > 23 || Time.Minute > 59 ||
      Time.Second > 59 || Time.Nanosecond > 999999999 ||
      (Time.TimeZone != EFI_UNSPECIFIED_TIMEZONE && (Time.TimeZone < -1440 || Time.TimeZone > 1440)) ||
      (Time.Daylight & ~(EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT)) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RuntimeGetTime (EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities)
{
  if (Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const ClockState &Clock = State ().Clock;
  INT64 Now         = HostNowNanoseconds () + (INT64)Clock.OffsetNanoseconds;
  INT64 Seconds     = FloorDivide (Now, kNanosecondsPerSecond) + Clock.OffsetSeconds;
  INT64 Nanoseconds = Now - FloorDivide (Now, kNanosecondsPerSecond) * kNanosecondsPerSecond;
  INT64 Days        = FloorDivide (Seconds, kSecondsPerDay);
  INT64 OfDay       = Seconds - Days * kSecondsPerDay;
  INT64 Year;
  UINT8 Month, Day;
  DateFromDays (Days, &Year, &Month, &Day);
  if (Year < 1900 || Year > 9999) {
    return EFI_DEVICE_ERROR;
  }
  EFI_TIME Result = {};
  Result.Year       = (UINT16)Year;
  Result.Month      = Month;
  Result.Day        = Day;
  Result.Hour       = (UINT8)(OfDay / 3600);
  Result.Minute     = (UINT8)(OfDay / 60 % 60);
  Result.Second     = (UINT8)(OfDay % 60);
  Result.Nanosecond = (UINT32)Nanoseconds;
  Result.TimeZone   = Clock.TimeZone;
  Result.Daylight   = Clock.Daylight;
  *Time = Result;
  if (Capabilities != nullptr) {
    Capabilities->Resolution = 1;
    Capabilities->Accuracy   = 50000000;
    Capabilities->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RuntimeSetTime (EFI_TIME *Time)
{
  if (Time == nullptr || EFI_ERROR (TimeValidate (*Time))) {
    return EFI_INVALID_PARAMETER;
  }
  INT64 Wanted = (DaysFromDate (Time->Year, Time->Month, Time->Day) * kSecondsPerDay + Time->Hour * 3600 +
                  Time->Minute * 60 + Time->Second);
  INT64 Now        = HostNowNanoseconds ();
  INT64 NowSeconds = FloorDivide (Now, kNanosecondsPerSecond);
  INT64 Fraction   = (INT64)Time->Nanosecond - (Now - NowSeconds * kNanosecondsPerSecond);
  INT64 Seconds    = Wanted - NowSeconds;
  if (Fraction < 0) {
    Fraction += kNanosecondsPerSecond;
    Seconds  -= 1;
  }
  ClockState &Clock = State ().Clock;
  Clock.Version           = kClockStateVersion;
  Clock.OffsetSeconds     = Seconds;
  Clock.OffsetNanoseconds = (UINT32)Fraction;
  Clock.TimeZone          = Time->TimeZone;
  Clock.Daylight          = Time->Daylight;
  SaveClock ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RuntimeGetWakeupTime (BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
RuntimeSetWakeupTime (BOOLEAN Enable, EFI_TIME *Time)
{
  return EFI_UNSUPPORTED;
}

void
TimeBoot ()
{
  TimeState &S = State ();
  S.VirtualOriginNanoseconds = HostRealNanoseconds ();
  // The first boot: the host's UTC, which time zone 0 describes truthfully.
  S.Clock          = {};
  S.Clock.Version  = kClockStateVersion;
  S.Clock.TimeZone = 0;

  std::vector<UINT8> Data;
  if (!VariableGetInternal (kTimeVariableName, gHostFwRuntimeVariableGuid, nullptr, &Data)) {
    return;
  }
  ClockState Stored;
  if (Data.size () != sizeof (ClockState)) {
    DebugLog ("time: the stored clock state has %zu bytes, not %zu; the host's clock is used",
              Data.size (), sizeof (ClockState));
    return;
  }
  memcpy (&Stored, Data.data (), sizeof Stored);
  if (Stored.Version != kClockStateVersion || Stored.OffsetNanoseconds >= kNanosecondsPerSecond ||
      (Stored.TimeZone != EFI_UNSPECIFIED_TIMEZONE && (Stored.TimeZone < -1440 || Stored.TimeZone > 1440)) ||
      (Stored.Daylight & ~(EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT)) != 0) {
    DebugLog ("time: the stored clock state is not valid; the host's clock is used");
    return;
  }
  S.Clock = Stored;
}

}  // namespace hostfw
