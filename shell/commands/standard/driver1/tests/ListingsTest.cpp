// devices, drivers, devtree, openinfo and unload against the disk, its partition driver and its
// partitions.
#include <shell/testmachine/Driver1Machine.h>

#include <Protocol/ComponentName.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace driver1test {
namespace {

using ListingsTest = Driver1Machine;

std::vector<std::string>
Lines (const std::string &Text)
{
  std::vector<std::string> Out;
  std::istringstream       In (Text);
  for (std::string Line; std::getline (In, Line);) {
    Out.push_back (Line);
  }
  return Out;
}

std::string
Find (const std::vector<std::string> &All, const std::string &Prefix)
{
  for (const std::string &Line : All) {
    if (Line.rfind (Prefix, 0) == 0) {
      return Line;
    }
  }
  return "(none)";
}

std::string
Hex (UINTN Value, const char *Format = "%X")
{
  char Text[32];
  snprintf (Text, sizeof (Text), Format, (unsigned)Value);
  return Text;
}

TEST_F (ListingsTest, DevicesRowsAndRecords)
{
  ASSERT_EQ (Run (ShellCommandRunDevices, u"devices", {}), SHELL_SUCCESS);
  std::vector<std::string> Table = Lines (Output);
  ASSERT_GE (Table.size (), 6u);
  EXPECT_EQ (Table[3], "CTRL E G G #P #D #C  Device Name");
  const std::string DiskNumber = Hex (HandleParsingHandleToIndex (Disk), "%4X");
  // The disk: a root with two children, managed by the partition driver (and what else binds it).
  const std::string DiskRow = Find (Table, DiskNumber + " R - - ");
  EXPECT_NE (DiskRow, "(none)") << Output;
  EXPECT_NE (DiskRow.find ("   2 Dev" + Hex (HandleParsingHandleToIndex (Disk))), std::string::npos) << DiskRow;
  for (EFI_HANDLE Partition : Partitions (Disk)) {
    const std::string Row = Find (Table, Hex (HandleParsingHandleToIndex (Partition), "%4X") + " ");
    EXPECT_EQ (Row.substr (5, 7), "D - -  ") << Row;
    EXPECT_EQ (Row.substr (11, 2), " 1") << Row;   // one parent
  }

  ASSERT_EQ (Run (ShellCommandRunDevices, u"devices", { u"-sfo" }), SHELL_SUCCESS);
  std::vector<std::string> Records = Lines (Output);
  ASSERT_GE (Records.size (), 2u);
  EXPECT_EQ (Records[0], "ShellCommand,\"devices\"");
  const std::string DiskRecord = Find (Records, "DevicesInfo,\"" + Hex (HandleParsingHandleToIndex (Disk)) + "\",");
  EXPECT_EQ (DiskRecord.rfind ("DevicesInfo,\"" + Hex (HandleParsingHandleToIndex (Disk)) + "\",\"R\",\"N\",\"N\",\"0\",", 0), 0u)
    << DiskRecord;
  EXPECT_NE (DiskRecord.find (",\"2\",\"Dev"), std::string::npos) << DiskRecord;
  EXPECT_EQ (Table.size () - 5, Records.size () - 1);

  EXPECT_EQ (Run (ShellCommandRunDevices, u"devices", { u"1" }), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "devices: Too many arguments\n");
  EXPECT_EQ (Run (ShellCommandRunDevices, u"devices", { u"-l" }), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "devices: Missing argument for flag - '-l'\n");
}


TEST_F (ListingsTest, DriversRowsAndRecords)
{
  ASSERT_EQ (Run (ShellCommandRunDrivers, u"drivers", {}), SHELL_SUCCESS);
  std::vector<std::string> Table = Lines (Output);
  ASSERT_GE (Table.size (), 6u);
  EXPECT_EQ (Table[4].substr (0, 36), "== ======== = = = == == ============");
  const std::string Row = Find (Table, Hex (HandleParsingHandleToIndex (PartitionDriver), "%2X") + " ");
  ASSERT_NE (Row, "(none)") << Output;
  // A bus driver of one disk and its two partitions.
  EXPECT_EQ (Row.substr (12, 11), "B - -  1  2") << Row;

  ASSERT_EQ (Run (ShellCommandRunDrivers, u"drivers", { u"-sfo" }), SHELL_SUCCESS);
  std::vector<std::string> Records = Lines (Output);
  EXPECT_EQ (Records[0], "ShellCommand,\"drivers\"");
  const std::string Record = Find (Records, "DriversInfo,\"" + Hex (HandleParsingHandleToIndex (PartitionDriver)) + "\",");
  EXPECT_NE (Record.find (",\"B\",\"N\",\"N\",\"1\",\"2\",\""), std::string::npos) << Record;
  EXPECT_EQ (Table.size () - 5, Records.size () - 1);

  EXPECT_EQ (Run (ShellCommandRunDrivers, u"drivers", { u"1" }), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "drivers: Too many arguments\n");
}

TEST_F (ListingsTest, DevtreeIndentsChildren)
{
  std::vector<EFI_HANDLE> Children = Partitions (Disk);
  ASSERT_EQ (Run (ShellCommandRunDevTree, u"devtree", { Typed (Disk) }), SHELL_SUCCESS);
  std::string Expected = " Ctrl[" + Shown (Disk) + "] Dev" + Hex (HandleParsingHandleToIndex (Disk)) + "\n";
  for (EFI_HANDLE Child : Children) {
    Expected += "   Ctrl[" + Shown (Child) + "] Dev" + Hex (HandleParsingHandleToIndex (Child)) + "\n";
  }
  // Whatever the partitions carry (a file system) has no children of its own here.
  EXPECT_EQ (Output, Expected);

  ASSERT_EQ (Run (ShellCommandRunDevTree, u"devtree", {}), SHELL_SUCCESS);
  EXPECT_NE (Output.find (Expected), std::string::npos) << Output;

  // A driver image handle prints nothing.
  EXPECT_EQ (Run (ShellCommandRunDevTree, u"devtree", { Typed (PartitionDriver) }), SHELL_SUCCESS);
  EXPECT_EQ (Output, "");
  EXPECT_EQ (Run (ShellCommandRunDevTree, u"devtree", { u"FFFF" }), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "devtree: Handle - 'FFFF' not found\n");
  EXPECT_EQ (Run (ShellCommandRunDevTree, u"devtree", { u"1", u"2" }), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "devtree: Too many arguments\n");
}

std::vector<UINT8>
ReadFile (const char *Path)
{
  std::ifstream In (Path, std::ios::binary);
  return std::vector<UINT8> ((std::istreambuf_iterator<char> (In)), std::istreambuf_iterator<char> ());
}

TEST_F (ListingsTest, UnloadThenDevtreeStillShowsLaterRoots)
{
  std::vector<UINT8> Bytes = ReadFile (UNLOADED_IMAGE);
  ASSERT_FALSE (Bytes.empty ());
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ (gBS->LoadImage (FALSE, gImageHandle, nullptr, Bytes.data (), Bytes.size (), &Image), EFI_SUCCESS);
  const std::u16string ImageText = Typed (Image);
  const std::string    ImageShown = Shown (Image);

  // A root device numbered after the image.
  struct {
    VENDOR_DEVICE_PATH       Vendor;
    EFI_DEVICE_PATH_PROTOCOL End;
  } Path = { { { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, { sizeof (VENDOR_DEVICE_PATH), 0 } },
               { 0x1D3C0E55, 0x1A2B, 0x4C3D, { 1, 2, 3, 4, 5, 6, 7, 8 } } },
             { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { 4, 0 } } };
  EFI_HANDLE Root = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Root, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, &Path),
             EFI_SUCCESS);
  ASSERT_GT (HandleParsingHandleToIndex (Root), HandleParsingHandleToIndex (Image));

  EXPECT_EQ (Run (ShellCommandRunUnload, u"unload", { u"-n", u"-v", ImageText }), SHELL_SUCCESS);
  EXPECT_NE (Output.find ("  Revision......: 0x00001000\n  ParentHandle..: "), std::string::npos) << Output;
  EXPECT_NE (Output.find ("  CodeType......: EfiLoaderCode\n"), std::string::npos) << Output;
  EXPECT_EQ (Output.substr (Output.find ("Unload - ")), "Unload - Handle [" + ImageShown + "] Result Success.\n");
  EXPECT_EQ (Run (ShellCommandRunUnload, u"unload", { u"-n", ImageText }), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "unload: Handle - '" + std::string (ImageText.begin (), ImageText.end ()) + "' not found\n");

  ASSERT_EQ (Run (ShellCommandRunDevTree, u"devtree", {}), SHELL_SUCCESS);
  EXPECT_NE (Output.find (" Ctrl[" + Shown (Root) + "] "), std::string::npos) << Output;
  EXPECT_NE (Output.find (" Ctrl[" + Shown (Disk) + "] "), std::string::npos);
  gBS->UninstallProtocolInterface (Root, &gEfiDevicePathProtocolGuid, &Path);
}

TEST_F (ListingsTest, UnloadArguments)
{
  struct Case {
    std::vector<std::u16string> Arguments;
    std::string                 Output;
  } Cases[] = {
    { {}, "unload: Too few arguments\n" },
    { { u"1", u"2" }, "unload: Too many arguments\n" },
    { { u"-n", u"zz" }, "unload: Handle - 'zz' not found\n" },
    { { u"-x", u"1" }, "unload: Unknown flag - '-x'\n" },
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ (Run (ShellCommandRunUnload, u"unload", Each.Arguments), SHELL_INVALID_PARAMETER);
    EXPECT_EQ (Output, Each.Output);
  }
}

TEST_F (ListingsTest, OpenInfoShowsTheDiskRecords)
{
  std::vector<EFI_HANDLE> Children = Partitions (Disk);
  ASSERT_EQ (Run (ShellCommandRunOpenInfo, u"openinfo", { Typed (Disk) }), SHELL_SUCCESS);
  std::vector<std::string> All = Lines (Output);
  ASSERT_FALSE (All.empty ());
  EXPECT_EQ (All[0].rfind ("Handle " + Shown (Disk) + " (", 0), 0u) << All[0];
  // Under BlockIO: the partition driver's own open and one child record per partition.
  auto Block = std::find (All.begin (), All.end (), "BlockIO");
  ASSERT_NE (Block, All.end ()) << Output;
  std::string Section;
  for (auto Line = Block + 1; Line != All.end () && Line->rfind ("  Drv[", 0) == 0; ++Line) {
    Section += *Line + "\n";
  }
  const std::string Driver = Shown (PartitionDriver);
  EXPECT_NE (Section.find ("  Drv[" + Driver + "] Ctrl[" + Shown (Disk) + "] Cnt(01) Driver    Image("), std::string::npos)
    << Section;
  for (EFI_HANDLE Child : Children) {
    EXPECT_NE (Section.find ("  Drv[" + Driver + "] Ctrl[" + Shown (Child) + "] Cnt(01) Child     Image("),
               std::string::npos)
      << Section;
  }

  EXPECT_EQ (Run (ShellCommandRunOpenInfo, u"openinfo", {}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "openinfo: Too few arguments\n");
  EXPECT_EQ (Run (ShellCommandRunOpenInfo, u"openinfo", { u"1", u"2" }), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "openinfo: Too many arguments\n");
  EXPECT_EQ (Run (ShellCommandRunOpenInfo, u"openinfo", { u"FFFF" }), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "openinfo: Handle - 'FFFF' not found\n");
}

}   // namespace
}   // namespace driver1test

namespace driver1test {
namespace {

EFI_STATUS EFIAPI
NeverSupported (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *)
{
  return EFI_UNSUPPORTED;
}

// 35 characters; the driver answers with one more.
constexpr const char16_t *kLongName = u"Thirty-Six Character Long Driver Nm";

EFI_STATUS EFIAPI
LongDriverName (EFI_COMPONENT_NAME2_PROTOCOL *, CHAR8 *, CHAR16 **Name)
{
  static std::u16string Whole = std::u16string (kLongName) + u"X";
  *Name                       = const_cast<CHAR16 *> (Whole.c_str ());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
NoControllerName (EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *, CHAR16 **)
{
  return EFI_UNSUPPORTED;
}

// A driver with a 36-character name managing 100 controllers of its own.
TEST_F (ListingsTest, DriversShowsLongNamesAndLargeCounts)
{
  EFI_DRIVER_BINDING_PROTOCOL  Binding = {};
  EFI_COMPONENT_NAME2_PROTOCOL Names   = { LongDriverName, NoControllerName, (CHAR8 *)"en-US" };
  Binding.Supported                    = NeverSupported;
  Binding.Version                      = 0x21;
  EFI_HANDLE Driver                    = nullptr;
  ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Driver, &gEfiDriverBindingProtocolGuid, &Binding,
                                                     &gEfiComponentName2ProtocolGuid, &Names, nullptr),
             EFI_SUCCESS);
  Binding.DriverBindingHandle = Driver;
  Binding.ImageHandle         = Driver;
  struct NODE {
    VENDOR_DEVICE_PATH       Vendor;
    EFI_DEVICE_PATH_PROTOCOL End;
  };
  std::vector<NODE> Paths (100);
  for (UINT8 Index = 0; Index < 100; Index++) {
    Paths[Index] = { { { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, { sizeof (VENDOR_DEVICE_PATH), 0 } },
                       { 0x6A2B3C4D, 0x1111, 0x2222, { 1, 2, 3, 4, 5, 6, 7, Index } } },
                     { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { 4, 0 } } };
    EFI_HANDLE Controller = nullptr;
    ASSERT_EQ (gBS->InstallProtocolInterface (&Controller, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                              &Paths[Index]),
               EFI_SUCCESS);
    VOID *Interface = nullptr;
    ASSERT_EQ (gBS->OpenProtocol (Controller, &gEfiDevicePathProtocolGuid, &Interface, Driver, Controller,
                                  EFI_OPEN_PROTOCOL_BY_DRIVER),
               EFI_SUCCESS);
  }
  const std::string Cut = std::string (kLongName, kLongName + 35);

  ASSERT_EQ (Run (ShellCommandRunDrivers, u"drivers", {}), SHELL_SUCCESS);
  const std::string Row = Find (Lines (Output), Hex (HandleParsingHandleToIndex (Driver), "%2X") + " ");
  EXPECT_EQ (Row.substr (3), "00000021 D - - 100  - " + Cut + " ") << Row;

  ASSERT_EQ (Run (ShellCommandRunDrivers, u"drivers", { u"-sfo" }), SHELL_SUCCESS);
  const std::string Record = Find (Lines (Output), "DriversInfo,\"" + Hex (HandleParsingHandleToIndex (Driver)) + "\",");
  EXPECT_EQ (Record, "DriversInfo,\"" + Hex (HandleParsingHandleToIndex (Driver)) + "\",\"21\",\"D\",\"N\",\"N\",\"100\",\"0\",\"" +
                       Cut + "X\",\"\"");
}

}   // namespace
}   // namespace driver1test

namespace driver1test {
namespace {

class UnloadPromptTest : public Driver1Machine {
protected:
  UnloadPromptTest () { ConsoleKeys = "ny"; }
};

TEST_F (UnloadPromptTest, NoKeepsTheImageAndYesUnloadsIt)
{
  std::vector<UINT8> Bytes = ReadFile (UNLOADED_IMAGE);
  EFI_HANDLE         Image = nullptr;
  ASSERT_EQ (gBS->LoadImage (FALSE, gImageHandle, nullptr, Bytes.data (), Bytes.size (), &Image), EFI_SUCCESS);
  const std::string Number = Shown (Image);
  const std::string Prompt = "Unload - Handle [" + Number + "].  [y/n]?\n";

  EXPECT_EQ (Run (ShellCommandRunUnload, u"unload", { Typed (Image) }), SHELL_SUCCESS);
  EXPECT_EQ (Output.rfind (Prompt, 0), 0u) << Output;
  EXPECT_EQ (Output.find ("Result"), std::string::npos);
  EXPECT_EQ (HandleParsingIndexToHandle (HandleParsingHandleToIndex (Image)), Image);

  EXPECT_EQ (Run (ShellCommandRunUnload, u"unload", { Typed (Image) }), SHELL_SUCCESS);
  EXPECT_EQ (Output.rfind (Prompt, 0), 0u) << Output;
  EXPECT_NE (Output.find ("\ny\nUnload - Handle [" + Number + "] Result Success.\n"), std::string::npos) << Output;
}

}   // namespace
}   // namespace driver1test
