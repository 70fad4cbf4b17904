// ls on hostfw file systems: listings, filters, standard-format records and the zone shift.
#include <shell/testmachine/Level2Machine.h>

namespace shelltest {
namespace {

class Level2LsTest : public Level2Test {};

TEST_F (Level2LsTest, ShiftTimeZone)
{
  struct {
    EFI_TIME Time;
    INT16    Local;
    UINT16   Year;
    UINT8    Month, Day, Hour, Minute;
  } const Cases[] = {
    { { 2024, 3, 1, 10, 0, 0, 0, 0, 60, 0, 0 }, 0, 2024, 3, 1, 11, 0 },
    { { 2024, 1, 1, 0, 30, 0, 0, 0, -60, 0, 0 }, 0, 2023, 12, 31, 23, 30 },
    { { 2024, 3, 1, 0, 10, 0, 0, 0, -60, 0, 0 }, 0, 2024, 2, 29, 23, 10 },
    { { 2023, 3, 1, 0, 10, 0, 0, 0, -60, 0, 0 }, 0, 2023, 2, 28, 23, 10 },
    { { 2023, 12, 31, 23, 30, 0, 0, 0, 60, 0, 0 }, 0, 2024, 1, 1, 0, 30 },
    { { 2023, 6, 15, 12, 0, 0, 0, 0, 0, 0, 0 }, 0, 2023, 6, 15, 12, 0 },
  };
  for (const auto &Case : Cases) {
    EFI_TIME Time = Case.Time;
    LsShiftTimeZone (&Time, Case.Local);
    EXPECT_EQ (Time.Year, Case.Year);
    EXPECT_EQ (Time.Month, Case.Month);
    EXPECT_EQ (Time.Day, Case.Day);
    EXPECT_EQ (Time.Hour, Case.Hour);
    EXPECT_EQ (Time.Minute, Case.Minute);
    EXPECT_EQ (Time.TimeZone, Case.Time.TimeZone);
  }
}

TEST_F (Level2LsTest, ListsDirectoryWithSummary)
{
  MakeHostDirectory (FirstVolume / "empty");
  MakeHostDirectory (FirstVolume / "d");
  WriteHostFile (FirstVolume / "d/run.efi", "12345");
  WriteHostFile (FirstVolume / "d/notes.txt", "abc");
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  EXPECT_EQ (Run (ShellCommandRunLs, "ls d"), SHELL_SUCCESS);
  EXPECT_NE (Out.find ("Directory of: FS0:\\d\\\r\n"), std::string::npos) << Out;
  EXPECT_NE (Out.find ("           5  run.efi\r\n"), std::string::npos) << Out;
  EXPECT_NE (Out.find ("           3  notes.txt\r\n"), std::string::npos) << Out;
  EXPECT_NE (Out.find ("          2 File(s)           8 bytes\r\n"), std::string::npos) << Out;
  EXPECT_EQ (Run (ShellCommandRunLs, "ls d\\*.efi"), SHELL_SUCCESS);
  EXPECT_EQ (Out.find ("notes.txt"), std::string::npos) << Out;
  EXPECT_NE (Out.find ("run.efi"), std::string::npos) << Out;
  EXPECT_EQ (Run (ShellCommandRunLs, "ls -r *.efi"), SHELL_SUCCESS);
  EXPECT_NE (Out.find ("run.efi"), std::string::npos) << Out;
  EXPECT_EQ (Run (ShellCommandRunLs, "ls empty"), SHELL_SUCCESS) << Out;
  EXPECT_EQ (Run (ShellCommandRunLs, "ls nothing*"), SHELL_NOT_FOUND);
  EXPECT_EQ (Out, "ls: File Not Found - 'FS0:\\'\r\n");
}

TEST_F (Level2LsTest, AttributeFilters)
{
  WriteHostFile (FirstVolume / "seen", "s");
  WriteHostFile (FirstVolume / "secret", "h");
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  ASSERT_EQ (Run (ShellCommandRunAttrib, "attrib +h secret"), SHELL_SUCCESS);
  EXPECT_EQ (Run (ShellCommandRunLs, "ls"), SHELL_SUCCESS);
  EXPECT_EQ (Out.find ("secret"), std::string::npos) << Out;
  EXPECT_NE (Out.find ("seen"), std::string::npos) << Out;
  EXPECT_EQ (Run (ShellCommandRunLs, "ls -a"), SHELL_SUCCESS);
  EXPECT_NE (Out.find ("secret"), std::string::npos) << Out;
  EXPECT_EQ (Run (ShellCommandRunLs, "ls -ah"), SHELL_SUCCESS);
  EXPECT_NE (Out.find ("secret"), std::string::npos) << Out;
  EXPECT_EQ (Out.find ("seen"), std::string::npos) << Out;
  EXPECT_EQ (Run (ShellCommandRunLs, "ls -ax"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "ls: Invalid argument - '-ax'\r\n");
  EXPECT_EQ (Run (ShellCommandRunLs, "ls a b"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "ls: Too many arguments.\r\n");
}

TEST_F (Level2LsTest, StandardFormatRecords)
{
  MakeHostDirectory (FirstVolume / "d");
  WriteHostFile (FirstVolume / "d/f", "1234");
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  EXPECT_EQ (Run (ShellCommandRunLs, "ls -sfo d\\f"), SHELL_SUCCESS);
  EXPECT_EQ (Out.rfind ("ShellCommand,\"ls\"\r\nVolumeInfo,\"", 0), 0u) << Out;
  size_t Record = Out.find ("FileInfo,\"FS0:\\d\\f\",\"4\",\"");
  ASSERT_NE (Record, std::string::npos) << Out;
  std::string Line = Out.substr (Record, Out.find ("\r\n", Record) - Record);
  // Three times as hh:mm:ss and dd.mm.yyyy.
  size_t Dots = 0;
  for (char Character : Line) {
    Dots += Character == '.';
  }
  EXPECT_EQ (Dots, 6u) << Line;
  EXPECT_EQ (Out.find ("Directory of"), std::string::npos);
  EXPECT_EQ (Out.find ("File(s)"), std::string::npos);
}

}  // namespace
}  // namespace shelltest
