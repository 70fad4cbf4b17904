// The registry of the machine's devices: each folder adds its own at static initialisation.
#include "Devices.h"

#include <support/base/UefiBootServicesTableLib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

// hostfw's process runs firmware library code (device paths, print); its assertion reports name it.
const CHAR8 *const gEfiCallerBaseName = "hostfw";

namespace hostfw {

namespace {

std::vector<const DEVICE *> &
Registry ()
{
  // Never destroyed: built during static initialisation, read until the process ends.
  static auto *Devices = new std::vector<const DEVICE *>;
  return *Devices;
}

}  // namespace

DeviceRegistration::DeviceRegistration (DEVICE Device)
{
  std::vector<const DEVICE *> &Devices = Registry ();
  const DEVICE                *Kept    = new DEVICE (std::move (Device));
  // Kept sorted by Order. Two devices of one order would install in the linker's order of their
  // objects: refused, before main runs.
  auto Place = std::lower_bound (Devices.begin (), Devices.end (), Kept,
                                 [] (const DEVICE *Left, const DEVICE *Right) { return Left->Order < Right->Order; });
  if (Place != Devices.end () && (*Place)->Order == Kept->Order) {
    fprintf (stderr, "hostfw: devices %s and %s have one install order (%u)\n", (*Place)->Name, Kept->Name,
             (unsigned)Kept->Order);
    abort ();
  }
  Devices.insert (Place, Kept);
}

const std::vector<const DEVICE *> &
RegisteredDevices ()
{
  return Registry ();
}

const DEVICE_OPTION *
FindDeviceOption (const std::string &Name)
{
  for (const DEVICE *Device : Registry ()) {
    for (const DEVICE_OPTION &Option : Device->Options) {
      if (Name == Option.Name) {
        return &Option;
      }
    }
  }
  return nullptr;
}

void
FirmwareGlobalsSet ()
{
  gST          = SystemTable ();
  gBS          = BootServices ();
  gRT          = RuntimeServices ();
  gImageHandle = FirmwareImage ();
}

void
DevicesInstall ()
{
  FirmwareGlobalsSet ();
  PlatformDriversInstall ();
  for (const DEVICE *Device : Registry ()) {
    if (Device->Install != nullptr) {
      Device->Install ();
    }
  }
}

}  // namespace hostfw
