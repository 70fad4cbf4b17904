// date, time and timezone on hostfw's clock.
#include <shell/testmachine/Level2Machine.h>

#include <support/base/UefiBootServicesTableLib.h>

namespace shelltest {
namespace {

class Level2TimeTest : public Level2Test {
protected:
  EFI_TIME Clock ()
  {
    EFI_TIME Time = {};
    EXPECT_EQ (gRT->GetTime (&Time, NULL), EFI_SUCCESS);
    return Time;
  }
  void SetClock (UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, INT16 Zone, UINT8 Daylight = 0)
  {
    EFI_TIME Time = Clock ();
    Time.Year     = Year;
    Time.Month    = Month;
    Time.Day      = Day;
    Time.Hour     = Hour;
    Time.Minute   = Minute;
    Time.Second   = 0;
    Time.TimeZone = Zone;
    Time.Daylight = Daylight;
    ASSERT_EQ (gRT->SetTime (&Time), EFI_SUCCESS);
  }
};

TEST_F (Level2TimeTest, DateSetsAndShows)
{
  BootLevel2 ();
  EXPECT_EQ (Run (ShellCommandRunDate, "date 12/25/25"), SHELL_SUCCESS) << Out;
  EXPECT_EQ (Clock ().Year, 2025);
  EXPECT_EQ (Clock ().Month, 12);
  EXPECT_EQ (Clock ().Day, 25);
  EXPECT_EQ (Run (ShellCommandRunDate, "date -sfo"), SHELL_SUCCESS);
  EXPECT_EQ (Out, "ShellCommand,\"date\"\r\nDate,\"25\",\"12\",\"2025\"\r\n");
  EXPECT_EQ (Run (ShellCommandRunDate, "date 1/1/98"), SHELL_SUCCESS);
  EXPECT_EQ (Clock ().Year, 1998);
  EXPECT_EQ (Run (ShellCommandRunDate, "date"), SHELL_SUCCESS);
  EXPECT_EQ (Out, "01/01/1998\r\n");
  for (const char *Line : { "date 2020-01-01", "date 12/25", "date 13/01/2020" }) {
    SCOPED_TRACE (Line);
    EXPECT_EQ (Run (ShellCommandRunDate, Line), SHELL_INVALID_PARAMETER);
    EXPECT_EQ (Out, std::string ("date: Invalid argument - '") + (Line + 5) + "'\r\n");
  }
  EXPECT_EQ (Clock ().Year, 1998);
}

TEST_F (Level2TimeTest, TimeShowsSetsZoneAndDaylight)
{
  BootLevel2 ();
  SetClock (2024, 5, 1, 10, 30, -60);
  EXPECT_EQ (Run (ShellCommandRunTime, "time"), SHELL_SUCCESS);
  EXPECT_EQ (Out, "10:30:00 (UTC+01:00)\r\n");
  SetClock (2024, 5, 1, 10, 30, EFI_UNSPECIFIED_TIMEZONE);
  EXPECT_EQ (Run (ShellCommandRunTime, "time"), SHELL_SUCCESS);
  EXPECT_EQ (Out, "10:30:00 (LOCAL)\r\n");
  EXPECT_EQ (Run (ShellCommandRunTime, "time 11:45:15"), SHELL_SUCCESS) << Out;
  EXPECT_EQ (Clock ().Hour, 11);
  EXPECT_EQ (Clock ().Minute, 45);
  EXPECT_EQ (Run (ShellCommandRunTime, "time 25:00"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "time: Invalid argument - '25:00'\r\n");
  struct {
    const char *Line;
    INT16       Zone;
  } const Zones[] = { { "time -tz 60", -60 }, { "time -tz -300", 300 }, { "time -tz _LOCAL", EFI_UNSPECIFIED_TIMEZONE } };
  for (const auto &Case : Zones) {
    SCOPED_TRACE (Case.Line);
    EXPECT_EQ (Run (ShellCommandRunTime, Case.Line), SHELL_SUCCESS) << Out;
    EXPECT_EQ (Clock ().TimeZone, Case.Zone);
  }
  EXPECT_EQ (Run (ShellCommandRunTime, "time -tz 1500"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "time: Bad value - '1500' for flag - '-tz'\r\n");
  // All four daylight settings are accepted, 2 included.
  EXPECT_EQ (Run (ShellCommandRunTime, "time -d 2"), SHELL_SUCCESS) << Out;
  EXPECT_EQ (Clock ().Daylight, 2);
  EXPECT_EQ (Run (ShellCommandRunTime, "time -d 4"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "time: Bad value - '4' for flag - '-d'\r\n");
  SetClock (2024, 5, 1, 10, 30, -60, 1);
  EXPECT_EQ (Run (ShellCommandRunTime, "time -d"), SHELL_SUCCESS);
  EXPECT_EQ (Out, "10:30:00 (UTC+01:00) DST: Affected\r\n");
}

TEST_F (Level2TimeTest, TimeZoneSetListShow)
{
  BootLevel2 ();
  struct {
    const char  *Line;
    SHELL_STATUS Result;
    INT16        Zone;
  } const Cases[] = {
    { "timezone -s 5:30", SHELL_SUCCESS, -330 },
    { "timezone -s -3:30", SHELL_SUCCESS, 210 },
    { "timezone -s 5:15", SHELL_INVALID_PARAMETER, 210 },
    { "timezone -s +5:00", SHELL_INVALID_PARAMETER, 210 },
    { "timezone -s _local", SHELL_SUCCESS, EFI_UNSPECIFIED_TIMEZONE },
    { "timezone -s 1:00", SHELL_SUCCESS, -60 },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Line);
    EXPECT_EQ (Run (ShellCommandRunTimeZone, Case.Line), Case.Result) << Out;
    EXPECT_EQ (Clock ().TimeZone, Case.Zone);
  }
  EXPECT_EQ (Run (ShellCommandRunTimeZone, "timezone"), SHELL_SUCCESS);
  EXPECT_EQ (Out, "UTC+01:00\r\n");
  EXPECT_EQ (Run (ShellCommandRunTimeZone, "timezone -f"), SHELL_SUCCESS);
  EXPECT_EQ (Out, "UTC+01:00, Amsterdam, Berlin, Bern, Rome, Paris, West Central Africa\r\n");
  EXPECT_EQ (Run (ShellCommandRunTimeZone, "timezone -l"), SHELL_SUCCESS);
  size_t Lines = 0;
  for (char Character : Out) {
    Lines += Character == '\n';
  }
  EXPECT_EQ (Lines, 36u);
  EXPECT_EQ (Out.rfind ("UTC-12:00, International Date Line West\r\n", 0), 0u);
  EXPECT_EQ (Run (ShellCommandRunTimeZone, "timezone -s 1:00 -l"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "timezone: Invalid argument - '-l or -f'\r\n");
  EXPECT_EQ (Run (ShellCommandRunTimeZone, "timezone -s"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "timezone: Missing argument for flag - '-s'\r\n");
}

}  // namespace
}  // namespace shelltest
