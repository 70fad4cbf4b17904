// connect, disconnect and reconnect against the disk, its partition driver and its partitions.
#include <shell/testmachine/Driver1Machine.h>

#include <Guid/GlobalVariable.h>
#include <Protocol/DevicePath.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

namespace driver1test {
namespace {

using Driver1Test = Driver1Machine;

std::vector<UINT8>
PathBytes (EFI_HANDLE Handle)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EXPECT_EQ (gBS->HandleProtocol (Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Path), EFI_SUCCESS);
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *> (Path);
  return std::vector<UINT8> (Bytes, Bytes + GetDevicePathSize (Path));
}

void
SetConsoleVariable (const CHAR16 *Name, const std::vector<UINT8> &Bytes)
{
  ASSERT_EQ (gRT->SetVariable (const_cast<CHAR16 *> (Name), &gEfiGlobalVariableGuid,
                               EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                               Bytes.size (),
                               const_cast<UINT8 *> (Bytes.data ())),
             EFI_SUCCESS);
}

TEST_F (Driver1Test, DisconnectThenConnectRestoresThePartitions)
{
  ASSERT_EQ (Partitions (Disk).size (), 2u);
  const std::u16string DiskText   = Typed (Disk);
  const std::u16string DriverText = Typed (PartitionDriver);

  EXPECT_EQ (Run (ShellCommandRunDisconnect, u"disconnect", { DiskText, DriverText }), SHELL_SUCCESS);
  EXPECT_EQ (Output, "Disconnect - (" + Shown (Disk) + "," + Shown (PartitionDriver) + ",00) Result Success.\n");
  EXPECT_TRUE (Partitions (Disk).empty ());

  EXPECT_EQ (Run (ShellCommandRunConnect, u"connect", { DiskText, DriverText }), SHELL_SUCCESS);
  EXPECT_EQ (Output, "Connect - Handle [" + Shown (Disk) + "] Result Success.\n");
  EXPECT_EQ (Partitions (Disk).size (), 2u);

  // Already bound: the driver is named, so the failure is shown too.
  EXPECT_EQ (Run (ShellCommandRunConnect, u"connect", { DiskText, DriverText }), SHELL_DEVICE_ERROR);
  EXPECT_NE (Output.find ("Connect - Handle [" + Shown (Disk) + "] Result "), std::string::npos);
  EXPECT_NE (Output.find ("Connect No drivers could be connected.\n"), std::string::npos);
}

TEST_F (Driver1Test, DisconnectOfADeviceAloneShowsZeroes)
{
  EXPECT_EQ (Run (ShellCommandRunDisconnect, u"disconnect", { Typed (Disk) }), SHELL_SUCCESS);
  EXPECT_EQ (Output, "Disconnect - (" + Shown (Disk) + ",00,00) Result Success.\n");
  EXPECT_TRUE (Partitions (Disk).empty ());
}

TEST_F (Driver1Test, ALoneDriverHandleConnectsEveryDevice)
{
  ASSERT_EQ (Run (ShellCommandRunDisconnect, u"disconnect", { Typed (Disk), Typed (PartitionDriver) }), SHELL_SUCCESS);
  EXPECT_EQ (Run (ShellCommandRunConnect, u"connect", { Typed (PartitionDriver) }), SHELL_SUCCESS);
  EXPECT_NE (Output.find ("Connect - Handle [" + Shown (Disk) + "] Result Success.\n"), std::string::npos);
  EXPECT_EQ (Partitions (Disk).size (), 2u);
}

TEST_F (Driver1Test, ConnectWithoutArgumentsAfterDisconnectingEverything)
{
  EXPECT_EQ (Run (ShellCommandRunDisconnect, u"disconnect", { u"-r", u"-nc" }), SHELL_SUCCESS);
  EXPECT_EQ (Output, "");
  EXPECT_TRUE (Partitions (Disk).empty ());

  EXPECT_EQ (Run (ShellCommandRunConnect, u"connect", {}), SHELL_SUCCESS);
  EXPECT_NE (Output.find ("Connect - Handle [" + Shown (Disk) + "] Result Success.\n"), std::string::npos);
  EXPECT_EQ (Partitions (Disk).size (), 2u);
  // Every line is a success line.
  size_t Lines = 0;
  for (size_t At = 0; (At = Output.find ('\n', At)) != std::string::npos; At++) {
    Lines++;
  }
  size_t Successes = 0;
  for (size_t At = 0; (At = Output.find ("Result Success.\n", At)) != std::string::npos; At++) {
    Successes++;
  }
  EXPECT_EQ (Lines, Successes);
}

TEST_F (Driver1Test, RecursiveConnectBindsThePartitionsToo)
{
  ASSERT_EQ (Run (ShellCommandRunDisconnect, u"disconnect", { Typed (Disk) }), SHELL_SUCCESS);
  EXPECT_EQ (Run (ShellCommandRunConnect, u"connect", { u"-r", Typed (Disk) }), SHELL_SUCCESS);
  EXPECT_EQ (Output, "Connect - Handle [" + Shown (Disk) + "] Result Success.\n");
  EXPECT_EQ (Partitions (Disk).size (), 2u);
}

TEST_F (Driver1Test, ReconnectRebindsAndTakesTheChildArgument)
{
  EXPECT_EQ (Run (ShellCommandRunReconnect, u"reconnect", { Typed (Disk), Typed (PartitionDriver) }), SHELL_SUCCESS);
  EXPECT_EQ (Output, "Disconnect - (" + Shown (Disk) + "," + Shown (PartitionDriver) + ",00) Result Success.\n"
                     "Connect - Handle [" + Shown (Disk) + "] Result Success.\n");
  EXPECT_EQ (Partitions (Disk).size (), 2u);

  // Four positionals: connect ignores the child of the disconnect syntax.
  std::vector<EFI_HANDLE> Before = Partitions (Disk);
  const std::string       Line   = "Disconnect - (" + Shown (Disk) + "," + Shown (PartitionDriver) + "," +
                                   Shown (Before[0]) + ") Result Success.\n";
  Run (ShellCommandRunReconnect, u"reconnect", { Typed (Disk), Typed (PartitionDriver), Typed (Before[0]) });
  EXPECT_EQ (Output.substr (0, Output.find ('\n') + 1), Line);
  EXPECT_NE (Output.find ("Connect - Handle [" + Shown (Disk) + "] Result "), std::string::npos);
  EXPECT_EQ (Output.find ("Too many"), std::string::npos);
  EXPECT_FALSE (mDriver1InReconnect);

  // Outside reconnect the child is one argument too many.
  EXPECT_EQ (Run (ShellCommandRunConnect, u"connect", { Typed (Disk), Typed (PartitionDriver), u"1" }),
             SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "connect: Too many arguments\n");
}

TEST_F (Driver1Test, ReconnectStopsWhenDisconnectFails)
{
  EXPECT_EQ (Run (ShellCommandRunReconnect, u"reconnect", { u"FFFF" }), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "disconnect: Handle - 'FFFF' not found\n");
  EXPECT_EQ (Partitions (Disk).size (), 2u);
}

TEST_F (Driver1Test, BadArgumentsGiveTheirMessages)
{
  const std::u16string DiskText = Typed (Disk);
  struct Case {
    ShellCommandHandler         Handler;
    const char16_t             *Name;
    std::vector<std::u16string> Arguments;
    SHELL_STATUS                Status;
    std::string                 Output;
  } Cases[] = {
    { ShellCommandRunConnect, u"connect", { u"-x" }, SHELL_INVALID_PARAMETER, "connect: Unknown flag - '-x'\n" },
    { ShellCommandRunConnect, u"connect", { u"-c", u"-r" }, SHELL_INVALID_PARAMETER, "connect: Too many arguments\n" },
    { ShellCommandRunConnect, u"connect", { u"-c", u"5" }, SHELL_INVALID_PARAMETER, "connect: Too many arguments\n" },
    { ShellCommandRunConnect, u"connect", { u"-r", u"5", u"17" }, SHELL_INVALID_PARAMETER, "connect: Too many arguments\n" },
    { ShellCommandRunConnect, u"connect", { u"1", u"2", u"3" }, SHELL_INVALID_PARAMETER, "connect: Too many arguments\n" },
    { ShellCommandRunConnect, u"connect", { u"zz", u"yy" }, SHELL_INVALID_PARAMETER,
      "connect: Handle - 'zz' not found\nconnect: Handle - 'yy' not found\n" },
    { ShellCommandRunConnect, u"connect", { u"FFFF" }, SHELL_INVALID_PARAMETER, "connect: Handle - 'FFFF' not found\n" },
    { ShellCommandRunConnect, u"connect", { DiskText, DiskText }, SHELL_INVALID_PARAMETER,
      "connect: Handle - '" + std::string (DiskText.begin (), DiskText.end ()) + "' not found\n" },
    { ShellCommandRunDisconnect, u"disconnect", {}, SHELL_INVALID_PARAMETER, "disconnect: Too few arguments\n" },
    { ShellCommandRunDisconnect, u"disconnect", { u"-nc" }, SHELL_INVALID_PARAMETER, "disconnect: Too few arguments\n" },
    { ShellCommandRunDisconnect, u"disconnect", { u"-r", u"5" }, SHELL_INVALID_PARAMETER,
      "disconnect: Too many arguments\n" },
    { ShellCommandRunDisconnect, u"disconnect", { u"1", u"2", u"3", u"4" }, SHELL_INVALID_PARAMETER,
      "disconnect: Too many arguments\n" },
    { ShellCommandRunDisconnect, u"disconnect", { u"zz" }, SHELL_INVALID_PARAMETER,
      "disconnect: Handle - 'zz' not found\n" },
    { ShellCommandRunDisconnect, u"disconnect", { DiskText, DiskText }, SHELL_INVALID_PARAMETER,
      "disconnect: Handle [" + Shown (Disk) + "] is not a valid driver handle\n" },
    { ShellCommandRunReconnect, u"reconnect", { u"-nc" }, SHELL_INVALID_PARAMETER, "reconnect: Unknown flag - '-nc'\n" },
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE (std::string (Each.Name, Each.Name + std::char_traits<char16_t>::length (Each.Name)) + " " +
                  (Each.Arguments.empty () ? std::string () : std::string (Each.Arguments[0].begin (), Each.Arguments[0].end ())));
    EXPECT_EQ (Run (Each.Handler, Each.Name, Each.Arguments), Each.Status);
    EXPECT_EQ (Output, Each.Output);
  }
  EXPECT_EQ (Partitions (Disk).size (), 2u);
}

TEST_F (Driver1Test, ConsoleVariablesConnectEachInstance)
{
  ASSERT_EQ (Run (ShellCommandRunDisconnect, u"disconnect", { Typed (Disk) }), SHELL_SUCCESS);
  // Two instances: one no handle matches, then the disk.
  std::vector<UINT8> Disk = PathBytes (this->Disk);
  std::vector<UINT8> Bogus = { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0 };
  Bogus.resize (20, 0x5A);
  Bogus.insert (Bogus.end (), { END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4, 0 });
  for (const CHAR16 *Name : { u"ConInDev", u"ConOutDev", u"ErrOutDev", u"ErrOut", u"ConIn", u"ConOut" }) {
    gRT->SetVariable (const_cast<CHAR16 *> (Name), &gEfiGlobalVariableGuid, 0, 0, nullptr);
  }
  std::vector<UINT8> Value = Bogus;
  Value.insert (Value.end (), Disk.begin (), Disk.end ());
  SetConsoleVariable (u"ConIn", Value);
  EXPECT_EQ (ConnectFromConsoleVariable (u"ConIn"), EFI_SUCCESS);
  EXPECT_EQ (Partitions (this->Disk).size (), 2u);

  // connect -c tries every variable; the ones missing here make it fail.
  ASSERT_EQ (Run (ShellCommandRunDisconnect, u"disconnect", { Typed (this->Disk) }), SHELL_SUCCESS);
  EXPECT_EQ (Run (ShellCommandRunConnect, u"connect", { u"-c" }), SHELL_DEVICE_ERROR);
  EXPECT_EQ (Output, "");
  EXPECT_EQ (Partitions (this->Disk).size (), 2u);

  Bogus[Bogus.size () - 3] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetConsoleVariable (u"ConOut", Bogus);
  EXPECT_EQ (ConnectFromConsoleVariable (u"ConOut"), EFI_NOT_FOUND);
}

TEST_F (Driver1Test, MalformedConsoleVariablesAreRefused)
{
  std::vector<UINT8> Disk = PathBytes (this->Disk);
  std::vector<std::vector<UINT8>> Values = {
    { 0x01, 0x04, 0x40, 0x00, 0x7F, 0xFF, 0x04, 0x00 },       // a node reaching past the value
    { 0x01, 0x04, 0x02, 0x00 },                               // a node shorter than its header
    { 0x01, 0x04 },                                           // a header cut short
    std::vector<UINT8> (Disk.begin (), Disk.end () - 4),      // no end node
  };
  // An instance end with nothing behind it.
  Values.push_back (Disk);
  Values.back ()[Values.back ().size () - 3] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
  for (const std::vector<UINT8> &Value : Values) {
    SetConsoleVariable (u"ErrOut", Value);
    EXPECT_EQ (ConnectFromConsoleVariable (u"ErrOut"), EFI_UNSUPPORTED);
  }
}

}   // namespace
}   // namespace driver1test
