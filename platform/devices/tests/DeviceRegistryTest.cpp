// The device registry: devices in install order, their options found by name, and a device of the
// test's own, registered as a folder registers one, installed after the globals and the drivers.
#include "devices/Devices.h"
#include "devices/console/Console.h"
#include "devices/drivers/PlatformDrivers.h"

#include <support/base/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace hostfw {
namespace {

struct INSTALL_SEEN {
  bool       Called  = false;
  bool       Globals = false;   // gST, gBS, gRT and gImageHandle were this machine's
  EFI_HANDLE Driver  = nullptr;
};
INSTALL_SEEN mSeen;

extern const PLATFORM_DRIVER gTestDeviceDriver;

void
TestDeviceInstall ()
{
  mSeen.Called  = true;
  mSeen.Globals = gST == SystemTable () && gBS == BootServices () && gRT == RuntimeServices () &&
                  gImageHandle == FirmwareImage () && gST != nullptr;
  mSeen.Driver  = PlatformDriverHandle (gTestDeviceDriver);
}

const PLATFORM_DRIVER gTestDeviceDriver = ServiceDriver ("TestDeviceDriver", u"Test Device Driver");

HOSTFW_DEVICE (mTestDevice) = DEVICE {
  .Name    = "test",
  .Order   = DEVICE_ORDER_DEBUG_PORT + 5,
  .Install = TestDeviceInstall,
  .Drivers = { &gTestDeviceDriver },
  .Options = {
    { "--test-value", "VALUE", "a value kept for the test device",
      [] (const std::string &Value, Options &Opts, std::string &Error) {
        if (Value == "bad") {
          Error = "--test-value is bad";
          return false;
        }
        Opts.DeviceValues["--test-value"].push_back (Value);
        return true;
      } },
  },
};

TEST (DeviceRegistryTest, DevicesInInstallOrder)
{
  std::vector<std::string> Names;
  for (const DEVICE *Device : RegisteredDevices ()) {
    Names.push_back (Device->Name);
  }
  EXPECT_EQ (Names, (std::vector<std::string> { "debugport", "test", "console", "graphics", "pointer", "runtime", "collation", "hii",
                                                "storage", "cpuio", "pci", "serial", "net", "tables", "firmwarevolume", "memorytypes",
                                                "recorders", "devicepath", "decompress" }));
}

TEST (DeviceRegistryTest, OneDevicePerOrder)
{
  UINT32 Previous = 0;
  for (const DEVICE *Device : RegisteredDevices ()) {
    EXPECT_GT (Device->Order, Previous) << Device->Name;
    Previous = Device->Order;
  }
  // A second device of a taken order stops the process before it could install out of order.
  EXPECT_DEATH ((void)DeviceRegistration (DEVICE { .Name = "twin", .Order = DEVICE_ORDER_PCI, .Install = nullptr }),
                "devices pci and twin have one install order");
}

TEST (DeviceRegistryTest, OptionsByName)
{
  // Every option belongs to one device only.
  std::set<std::string> Seen;
  for (const DEVICE *Device : RegisteredDevices ()) {
    for (const DEVICE_OPTION &Option : Device->Options) {
      EXPECT_TRUE (Seen.insert (Option.Name).second) << Option.Name;
      EXPECT_EQ (FindDeviceOption (Option.Name), &Option);
      EXPECT_NE (Option.Apply, nullptr);
    }
  }
  EXPECT_EQ (FindDeviceOption ("--test"), nullptr);
  EXPECT_EQ (FindDeviceOption (""), nullptr);

  const DEVICE_OPTION *Option = FindDeviceOption ("--test-value");
  ASSERT_NE (Option, nullptr);
  Options     Opts;
  std::string Error;
  EXPECT_TRUE (Option->Apply ("one", Opts, Error));
  EXPECT_TRUE (Option->Apply ("two", Opts, Error));
  EXPECT_FALSE (Option->Apply ("bad", Opts, Error));
  EXPECT_EQ (Error, "--test-value is bad");
  EXPECT_EQ (Opts.DeviceValues["--test-value"], (std::vector<std::string> { "one", "two" }));
}

TEST (DeviceRegistryTest, DeviceInstallsAfterGlobalsAndDrivers)
{
  EXPECT_EQ (PlatformDriverNamed ("TestDeviceDriver"), &gTestDeviceDriver);
  EXPECT_EQ (PlatformDriverNamed ("NoSuchDriver"), nullptr);

  Options Opts;
  Opts.Strict       = true;
  Opts.Clock        = ClockMode::Virtual;
  Opts.DebugLogFile = "/dev/null";
  gST = nullptr, gBS = nullptr, gRT = nullptr, gImageHandle = nullptr;
  CoreInitialize (Opts);
  DevicesInstall ();
  EXPECT_TRUE (mSeen.Called);
  EXPECT_TRUE (mSeen.Globals);
  EXPECT_NE (mSeen.Driver, nullptr);
  ConsoleFinish ();
  CoreTeardown ();
}

}  // namespace
}  // namespace hostfw
