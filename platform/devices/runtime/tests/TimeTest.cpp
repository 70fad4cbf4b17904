// GetTime and SetTime: field validation, capabilities, the offset over the host clock, and its
// persistence across boots.
#include "devices/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include "devices/runtime/RuntimeOptions.h"

using namespace hostfw;

namespace {

// Checks nothing, so that the tests can build times that are out of range. Nanosecond and Daylight
// stay 0, and the zone is the special value for unspecified, not UTC.
EFI_TIME
MakeTime (UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour = 0, UINT8 Minute = 0, UINT8 Second = 0)
{
  EFI_TIME Time = {};
  Time.Year     = Year;
  Time.Month    = Month;
  Time.Day      = Day;
  Time.Hour     = Hour;
  Time.Minute   = Minute;
  Time.Second   = Second;
  Time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return Time;
}

// Seconds from 1970 of a time's fields, through the C library (an independent conversion).
INT64
SecondsOf (const EFI_TIME &Time)
{
  // struct tm counts years from 1900 and months from 0, so June 2024 becomes 124 and 5. timegm
  // takes the fields as UTC whatever the host's zone. TimeZone, Daylight and Nanosecond are left
  // out, so two results compare only for times in the same zone.
  struct tm Fields = {};
  Fields.tm_year = Time.Year - 1900;
  Fields.tm_mon  = Time.Month - 1;
  Fields.tm_mday = Time.Day;
  Fields.tm_hour = Time.Hour;
  Fields.tm_min  = Time.Minute;
  Fields.tm_sec  = Time.Second;
  return (INT64)timegm (&Fields);
}

// Each test starts on a booted machine without a variable file. A test that needs one must tear
// this machine down and call Boot again with a name.
class TimeTest : public ::testing::Test {
protected:
  std::string Directory;

  // The virtual clock stands still unless the test moves it: readings are exact.
  void Boot (const std::string &VarsFile = "")
  {
    Options Opts;
    Opts.Strict   = true;
    Opts.Clock    = ClockMode::Virtual;
    Opts.Device<RuntimeOptions> ().VarsFile = VarsFile;
    CoreInitialize (Opts);
    // The variables must be up before TimeBoot, since the clock's offset is kept in them from boot
    // to boot. A failed ASSERT leaves only Boot itself, not the test that called it.
    ASSERT_TRUE (VariablesBoot (VarsFile));
    TimeBoot ();
  }

  void SetUp () override
  {
    char Template[] = "/tmp/hostfw-time-XXXXXX";
    ASSERT_NE (mkdtemp (Template), nullptr);
    Directory = Template;
    // All tests share one process, so variables still held from an earlier boot, a stored clock
    // offset among them, must go before this one.
    VariablesForget ();
    Boot ();
  }

  void TearDown () override
  {
    // Lets go of the variable file before its directory is removed.
    VariablesForget ();
    CoreTeardown ();
    std::string Command = "rm -rf '" + Directory + "'";
    ASSERT_EQ (system (Command.c_str ()), 0);
  }
};

TEST_F (TimeTest, GetTimeFollowsTheHostClock)
{
  EFI_TIME              Time = {};
  EFI_TIME_CAPABILITIES Capabilities = {};
  INT64 Before = (INT64)::time (nullptr);
  ASSERT_EQ (RuntimeGetTime (&Time, &Capabilities), EFI_SUCCESS);
  EXPECT_EQ (TimeValidate (Time), EFI_SUCCESS);
  // Two seconds of slack, because the host's second may change between the two readings. The
  // comparison with the host's UTC count works because the zone of a clock not yet set is 0.
  EXPECT_LE (std::llabs (SecondsOf (Time) - Before), 2);
  EXPECT_EQ (Time.TimeZone, 0);
  EXPECT_EQ (Time.Daylight, 0);
  EXPECT_EQ (Capabilities.Resolution, 1u);
  // UEFI gives the accuracy in millionths of a part per million, so 50000000 means 50 ppm; a
  // resolution of 1 is one count per second.
  EXPECT_EQ (Capabilities.Accuracy, 50000000u);
  EXPECT_EQ (Capabilities.SetsToZero, FALSE);
  // The capabilities are optional, the time is not.
  EXPECT_EQ (RuntimeGetTime (&Time, nullptr), EFI_SUCCESS);
  EXPECT_EQ (RuntimeGetTime (nullptr, &Capabilities), EFI_INVALID_PARAMETER);
}

TEST_F (TimeTest, SetTimeChecksEveryField)
{
  // Each refused case has one field just out of range. The February cases cover the whole leap
  // rule: 2024 divides by 4, 1900 by 100 but not by 400, 2000 by 400.
  struct {
    const char *Field;
    EFI_TIME    Time;
    EFI_STATUS  Expected;
  } Cases[] = {
    { "year 1899",           MakeTime (1899, 12, 31), EFI_INVALID_PARAMETER },
    { "year 1900",           MakeTime (1900, 1, 1),   EFI_SUCCESS },
    { "year 9999",           MakeTime (9999, 12, 31, 23, 59, 59), EFI_SUCCESS },
    { "year 10000",          MakeTime (10000, 1, 1),  EFI_INVALID_PARAMETER },
    { "month 0",             MakeTime (2024, 0, 1),   EFI_INVALID_PARAMETER },
    { "month 13",            MakeTime (2024, 13, 1),  EFI_INVALID_PARAMETER },
    { "day 0",               MakeTime (2024, 1, 0),   EFI_INVALID_PARAMETER },
    { "April 31",            MakeTime (2024, 4, 31),  EFI_INVALID_PARAMETER },
    { "February 29, 2023",   MakeTime (2023, 2, 29),  EFI_INVALID_PARAMETER },
    { "February 29, 2024",   MakeTime (2024, 2, 29),  EFI_SUCCESS },
    { "February 29, 1900",   MakeTime (1900, 2, 29),  EFI_INVALID_PARAMETER },
    { "February 29, 2000",   MakeTime (2000, 2, 29),  EFI_SUCCESS },
    { "hour 24",             MakeTime (2024, 1, 1, 24), EFI_INVALID_PARAMETER },
    { "minute 60",           MakeTime (2024, 1, 1, 0, 60), EFI_INVALID_PARAMETER },
    { "second 60",           MakeTime (2024, 1, 1, 0, 0, 60), EFI_INVALID_PARAMETER },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Field);
    EFI_TIME Time = Case.Time;
    EXPECT_EQ (RuntimeSetTime (&Time), Case.Expected);
  }

  // These fields are not among MakeTime's parameters. The zone is in minutes, so 1440 either way
  // is a full day; the unspecified zone lies outside that range and is accepted as a special
  // value. Of the daylight bits, only the two named ones are valid.
  struct {
    const char *Field;
    UINT32      Nanosecond;
    INT16       TimeZone;
    UINT8       Daylight;
    EFI_STATUS  Expected;
  } Extras[] = {
    { "nanosecond 1e9",       1000000000, 0, 0, EFI_INVALID_PARAMETER },
    { "nanosecond 999999999", 999999999,  0, 0, EFI_SUCCESS },
    { "time zone -1441",      0, -1441, 0, EFI_INVALID_PARAMETER },
    { "time zone 1441",       0, 1441, 0, EFI_INVALID_PARAMETER },
    { "time zone -1440",      0, -1440, 0, EFI_SUCCESS },
    { "unspecified zone",     0, EFI_UNSPECIFIED_TIMEZONE, 0, EFI_SUCCESS },
    { "daylight bits",        0, 0, EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT, EFI_SUCCESS },
    { "unknown daylight bit", 0, 0, 0x04, EFI_INVALID_PARAMETER },
  };
  for (const auto &Case : Extras) {
    SCOPED_TRACE (Case.Field);
    // A valid date, so that the extra fields alone decide the result.
    EFI_TIME Time   = MakeTime (2024, 6, 1);
    Time.Nanosecond = Case.Nanosecond;
    Time.TimeZone   = Case.TimeZone;
    Time.Daylight   = Case.Daylight;
    EXPECT_EQ (RuntimeSetTime (&Time), Case.Expected);
  }
  EXPECT_EQ (RuntimeSetTime (nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (TimeTest, SetTimeThenGetTimeGivesTheTimeSet)
{
  // Dates around the places where conversions break: 1969-12-31 23:59:59 is second -1, 2038-01-19
  // 03:14:08 is 2^31, one past a signed 32-bit count, and 2100 has no February 29. The first and
  // last are the limits of the year range.
  const EFI_TIME Dates[] = {
    MakeTime (1900, 1, 1),
    MakeTime (1969, 12, 31, 23, 59, 59),
    MakeTime (2000, 2, 29, 12, 34, 56),
    MakeTime (2038, 1, 19, 3, 14, 8),
    MakeTime (2100, 3, 1),
    MakeTime (9999, 12, 31, 23, 59, 59),
  };
  for (const EFI_TIME &Date : Dates) {
    SCOPED_TRACE (std::to_string (Date.Year) + "-" + std::to_string (Date.Month) + "-" + std::to_string (Date.Day));
    EFI_TIME Wanted   = Date;
    // A quarter of a second is a whole number of the clock's 100 ns units, so it can come back
    // exactly.
    Wanted.Nanosecond = 250000000;
    // UEFI defines UTC as local time plus TimeZone, so 1900-01-01 00:00 at -300 is 1899-12-31
    // 19:00 UTC. It must still be accepted: the year limits hold for the fields as given.
    Wanted.TimeZone   = -300;
    Wanted.Daylight   = EFI_TIME_ADJUST_DAYLIGHT;
    ASSERT_EQ (RuntimeSetTime (&Wanted), EFI_SUCCESS);
    EFI_TIME Now = {};
    ASSERT_EQ (RuntimeGetTime (&Now, nullptr), EFI_SUCCESS);
    EXPECT_EQ (Now.Year, Wanted.Year);
    EXPECT_EQ (Now.Month, Wanted.Month);
    EXPECT_EQ (Now.Day, Wanted.Day);
    EXPECT_EQ (Now.Hour, Wanted.Hour);
    EXPECT_EQ (Now.Minute, Wanted.Minute);
    EXPECT_EQ (Now.Second, Wanted.Second);
    EXPECT_EQ (Now.Nanosecond, Wanted.Nanosecond);
    EXPECT_EQ (Now.TimeZone, -300);
    EXPECT_EQ (Now.Daylight, EFI_TIME_ADJUST_DAYLIGHT);
  }
}

TEST_F (TimeTest, TheClockMovesWithTheMachineClock)
{
  EFI_TIME Wanted = MakeTime (2030, 12, 31, 23, 59, 58);
  ASSERT_EQ (RuntimeSetTime (&Wanted), EFI_SUCCESS);
  // ClockNow counts in units of 100 ns, 10000000 to the second. From 23:59:58 three seconds lead
  // to 00:00:01, so the carry runs through every field up to the year.
  ClockAdvanceTo (ClockNow () + 3 * 10000000ULL);   // three seconds
  EFI_TIME Now = {};
  ASSERT_EQ (RuntimeGetTime (&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ (SecondsOf (Now) - SecondsOf (Wanted), 3);
  EXPECT_EQ (Now.Year, 2031);
}

TEST_F (TimeTest, TheOffsetZoneAndDaylightSurviveABoot)
{
  std::string File = Directory + "/vars.bin";
  // SetUp booted without a file; that machine has to go before one with a file can take its place.
  CoreTeardown ();
  VariablesForget ();
  Boot (File);
  EFI_TIME Wanted = MakeTime (2031, 7, 4, 10, 0, 0);
  Wanted.TimeZone = 120;
  Wanted.Daylight = EFI_TIME_IN_DAYLIGHT;
  ASSERT_EQ (RuntimeSetTime (&Wanted), EFI_SUCCESS);
  CoreTeardown ();
  // Drops what this process still holds, so the second boot can know the offset, zone and daylight
  // only from the file.
  VariablesForget ();

  Boot (File);
  EFI_TIME Now = {};
  ASSERT_EQ (RuntimeGetTime (&Now, nullptr), EFI_SUCCESS);
  // Only the host time between the two boots lies between set and read.
  EXPECT_GE (SecondsOf (Now) - SecondsOf (Wanted), 0);
  // SecondsOf ignores the zone, which does no harm here as both times are meant to be in zone 120.
  // The five seconds allow for a slow host.
  EXPECT_LE (SecondsOf (Now) - SecondsOf (Wanted), 5);
  EXPECT_EQ (Now.TimeZone, 120);
  EXPECT_EQ (Now.Daylight, EFI_TIME_IN_DAYLIGHT);
}

TEST_F (TimeTest, WakeupTimeIsUnsupported)
{
  // The arguments are all valid, so the status comes from the missing feature and not from a
  // parameter check.
  BOOLEAN  Enabled = FALSE, Pending = FALSE;
  EFI_TIME Time = MakeTime (2024, 1, 1);
  EXPECT_EQ (RuntimeGetWakeupTime (&Enabled, &Pending, &Time), EFI_UNSUPPORTED);
  EXPECT_EQ (RuntimeSetWakeupTime (TRUE, &Time), EFI_UNSUPPORTED);
}

}  // namespace
