// hostfw's devices: each folder of platform/devices/ is one device of the hosted machine and
// registers itself with HOSTFW_DEVICE, naming its install routine, the platform drivers that
// start it and the command-line options it reads. Nothing outside the folder lists it.
//
// A new device, for example platform/devices/ramdisk/, needs only files in its folder:
//   ramdisk/sources.cmake        target_sources (HostFwDevices PRIVATE ${CMAKE_CURRENT_LIST_DIR}/...),
//                                  its sources listed one per line
//   ramdisk/RamDisk.h            what the folder's files and its tests share
//   ramdisk/RamDiskInstall.cpp   its install routine, its PLATFORM_DRIVER rows, its options and,
//                                  at file scope,
//                                  HOSTFW_DEVICE (mRamDisk) = DEVICE {
//                                    .Name = "ramdisk", .Order = DEVICE_ORDER_RAM_DISK,
//                                    .Install = RamDiskInstall,
//                                    .Drivers = { &gRamDiskDriver }, .Options = { ... } };
//   ramdisk/tests/CMakeLists.txt and its tests (optional)
// and its place in the install order, a new constant in InstallOrder.h.
// An image-load or -unload duty (as the HII device's package lists) is an ImageHooksAdd call in
// the install routine.
#pragma once

#include "core/Core.h"
#include "devices/InstallOrder.h"

#include <string>
#include <vector>

namespace hostfw {

// A driver of hostfw's own that starts a device's controllers (devices/drivers/ implements the
// driver model for all of them). Stop and Start beyond the open-protocol records:
struct PLATFORM_DRIVER {
  const char     *ImageName;    // the driver image's name and its file name under \hostfw
  const char16_t *DriverName;   // GetDriverName, in English
  bool            BusDriver;    // has child handles
  bool            Stoppable;    // false: Stop of the controller answers EFI_UNSUPPORTED
  // Stop of a controller, before the driver lets go of it: takes away what the driver produced
  // there. nullptr: nothing to take away (a service driver: the service stays).
  EFI_STATUS (*Release) (EFI_HANDLE Controller) = nullptr;
  // Start after a Stop, once the driver holds the controller again: produces it all again.
  EFI_STATUS (*Restart) (EFI_HANDLE Controller) = nullptr;
  // Bus drivers: takes Child away, after the driver let go of it.
  EFI_STATUS (*RemoveChild) (EFI_HANDLE Controller, EFI_HANDLE Child) = nullptr;
};

// A service driver: Stop lets go of the service handle and Start takes it again; the service
// itself never goes.
constexpr PLATFORM_DRIVER
ServiceDriver (const char *ImageName, const char16_t *DriverName)
{
  return PLATFORM_DRIVER { .ImageName = ImageName, .DriverName = DriverName, .BusDriver = false, .Stoppable = true };
}

// One command-line option of a device.
struct DEVICE_OPTION {
  const char *Name;       // "--fs"
  const char *Argument;   // the value's name in the usage text; "" for a flag
  const char *Help;
  // Stores Value (empty for a flag) in Opts: a field of Options, or, for an option that has
  // none, Opts.DeviceValues[Name]. False with Error set when Value is not valid. The device reads
  // it back from MachineOptions () when it installs.
  bool (*Apply) (const std::string &Value, Options &Opts, std::string &Error);
};

struct DEVICE {
  const char *Name;
  // Devices install in rising Order (InstallOrder.h); no two share one.
  UINT32                               Order;
  void                               (*Install) ();
  std::vector<const PLATFORM_DRIVER *> Drivers;   // made before any device installs
  std::vector<DEVICE_OPTION>           Options;
};

// Adds a device to the machine (at static initialisation; HOSTFW_DEVICE declares one).
class DeviceRegistration {
public:
  DeviceRegistration (DEVICE Device);   // NOLINT: HOSTFW_DEVICE initialises by copy
};

#define HOSTFW_DEVICE(Variable) static const ::hostfw::DeviceRegistration Variable

// Every registered device, in install order.
const std::vector<const DEVICE *> &RegisteredDevices ();
// The device option called Name, or nullptr.
const DEVICE_OPTION *FindDeviceOption (const std::string &Name);

// The driver image handles of every device's drivers (devices/drivers/PlatformDrivers.h), made
// before the devices so that each device finds its driver.
void PlatformDriversInstall ();

// Points the firmware library's globals (gST, gBS, gRT, gImageHandle) at this machine: the
// library code hostfw runs (device paths, print) calls through them. DevicesInstall does it first;
// a test that installs single devices calls it itself.
void FirmwareGlobalsSet ();

// FirmwareGlobalsSet, PlatformDriversInstall, then every device's Install, in order.
void DevicesInstall ();

}  // namespace hostfw
