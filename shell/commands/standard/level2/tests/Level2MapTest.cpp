// map on hostfw's file systems.
#include <shell/testmachine/Level2Machine.h>

namespace shelltest {
namespace {

class Level2MapTest : public Level2Test {};

TEST_F (Level2MapTest, ShowAddDelete)
{
  BootLevel2 ();
  EXPECT_EQ (Run (ShellCommandRunMap, "map"), SHELL_SUCCESS);
  EXPECT_EQ (Out.rfind ("Mapping table\r\n", 0), 0u) << Out;
  EXPECT_NE (Out.find ("      FS0: Alias(s):"), std::string::npos) << Out;
  EXPECT_NE (Out.find ("      FS1: Alias(s):"), std::string::npos) << Out;
  EXPECT_EQ (Run (ShellCommandRunMap, "map -v"), SHELL_SUCCESS);
  EXPECT_NE (Out.find ("         Media Type:  "), std::string::npos) << Out;
  EXPECT_EQ (Run (ShellCommandRunMap, "map -sfo fs0:"), SHELL_SUCCESS);
  EXPECT_EQ (Out.rfind ("ShellCommand,\"map\"\r\nMappings,\"FS0:\",\"", 0), 0u) << Out;
  EXPECT_EQ (Run (ShellCommandRunMap, "map myname fs0:"), SHELL_SUCCESS) << Out;
  EXPECT_NE (Out.find ("myname:"), std::string::npos) << Out;
  EXPECT_EQ (Run (ShellCommandRunMap, "map my-name fs0:"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "map: Invalid argument - 'my-name'\r\n");
  EXPECT_EQ (Run (ShellCommandRunMap, "map -d myname"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "map: Cannot find mapped device - 'myname'\r\n");
  EXPECT_EQ (Run (ShellCommandRunMap, "map -d myname:"), SHELL_SUCCESS) << Out;
  EXPECT_EQ (Run (ShellCommandRunMap, "map myname:"), SHELL_NOT_FOUND);
  EXPECT_NE (Out.find ("map: Cannot find mapped device - 'myname:'\r\n"), std::string::npos) << Out;
  EXPECT_EQ (Run (ShellCommandRunMap, "map -d x -v"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "map: Parameters conflict.\r\n");
  EXPECT_EQ (Run (ShellCommandRunMap, "map -t xx"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Out, "map: Invalid argument - 'xx'\r\n");
  EXPECT_EQ (Run (ShellCommandRunMap, "map -t HD"), SHELL_INVALID_PARAMETER);
  // The verbose block follows a type filter that the mapping is of.
  EXPECT_EQ (Run (ShellCommandRunMap, "map -v -t hd"), SHELL_SUCCESS);
  EXPECT_NE (Out.find ("         Media Type:  HardDisk\r\n"), std::string::npos) << Out;
  EXPECT_EQ (Run (ShellCommandRunMap, "map -t cd"), SHELL_NOT_FOUND);
  // -u names a file system that lost its names again.
  EXPECT_EQ (Run (ShellCommandRunMap, "map -d FS1:"), SHELL_SUCCESS) << Out;
  EXPECT_EQ (Run (ShellCommandRunMap, "map -d HD0b65535a1:"), SHELL_SUCCESS) << Out;
  EXPECT_EQ (Run (ShellCommandRunMap, "map"), SHELL_SUCCESS);
  EXPECT_EQ (Out.find ("HD0b65535a1:"), std::string::npos) << Out;
  EXPECT_EQ (Run (ShellCommandRunMap, "map -u"), SHELL_SUCCESS) << Out;
  EXPECT_NE (Out.find ("HD0b65535a1:"), std::string::npos) << Out;
  EXPECT_EQ (Run (ShellCommandRunMap, "map -r"), SHELL_SUCCESS) << Out;
  EXPECT_NE (Out.find ("      FS1: Alias(s):"), std::string::npos) << Out;
}

// A name so long that the store refuses the grown "path" variable (hostfw's limit is 64 KiB):
// map says so and makes no mapping; the shell goes on.
TEST_F (Level2MapTest, APathTheStoreRefusesMakesNoMapping)
{
  BootLevel2 ();
  std::string Long (12000, 'n');
  EXPECT_EQ (Run (ShellCommandRunMap, "map " + Long + ": fs0:"), SHELL_DEVICE_ERROR) << Out.substr (0, 200);
  EXPECT_EQ (Out.rfind ("map: ", 0), 0u) << Out.substr (0, 200);
  EXPECT_EQ (Run (ShellCommandRunMap, "map"), SHELL_SUCCESS);
  EXPECT_EQ (Out.find ("nnnnnnnn"), std::string::npos);
  EXPECT_EQ (Run (ShellCommandRunMap, "map short fs0:"), SHELL_SUCCESS) << Out;
}

}  // namespace
}  // namespace shelltest
