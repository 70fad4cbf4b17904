// hostfw's platform drivers as the driver model sees them. Every device of the hosted machine is
// started by a driver of its own: a driver image handle (a built-in image of hostfw) carrying the
// loaded-image protocol, a driver binding and both component name protocols. When a device's
// installer has made its handle, it names its driver here, and the driver leaves the open-protocol
// records a real driver's Start would: the controller's underlying protocol opened BY_DRIVER on
// the controller, and for a bus driver the controller's protocol opened BY_CHILD_CONTROLLER for
// each child. ConnectController finds every such controller already started.
//
// What Stop does, per driver (DisconnectController answers with it):
//   Console            refused (EFI_UNSUPPORTED): the system table points at the console.
//   FileSystem         really stops: the simple file system leaves the volume handle (files
//                      opened before keep working); Start puts it back.
//   DiskImage          really stops: block I/O and disk information leave the disk handle (the
//                      partition driver on it is stopped first); Start puts them back.
//   Partition          really stops: each partition child handle goes; Start reads the partition
//                      table again and makes new children.
//   Collation, Hii, DevicePath, Variables, Smbios, Acpi, Recorders
//                      service drivers: Stop lets go of the service handle (its BY_DRIVER open)
//                      but the service stays, since every image finds it by protocol; Start
//                      takes the handle again.
//
//   PlatformDrivers.cpp     the driver records, their images and the calls devices make
//   DriverBinding.cpp       Supported, Start and Stop
//   ComponentName.cpp       both component name protocols
//   DriverTable.cpp         the drivers, their names and what Start and Stop do for each
#pragma once

#include "devices/Devices.h"

#include <string>

namespace hostfw {

enum class PlatformDriverId : UINT32 {
  Console,
  FileSystem,
  DiskImage,
  Partition,
  Collation,
  Hii,
  DevicePath,
  Variables,
  Smbios,
  Acpi,
  Recorders,
  Count
};

// The driver image handle of Driver on this machine (created with all the others when needed).
EFI_HANDLE PlatformDriverHandle (PlatformDriverId Driver);

// Driver has started on Controller: opens Protocol of Controller BY_DRIVER and remembers the
// controller under Name (UTF-8; what GetControllerName answers). Idempotent.
EFI_STATUS PlatformDriverManage (PlatformDriverId Driver, EFI_HANDLE Controller, EFI_GUID *Protocol,
                                 const std::string &Name);

// Bus drivers: Child is a child of Controller (which Driver manages): opens the controller's
// protocol BY_CHILD_CONTROLLER for it and names it Name (UTF-8).
EFI_STATUS PlatformDriverAddChild (PlatformDriverId Driver, EFI_HANDLE Controller, EFI_HANDLE Child,
                                   const std::string &Name);

}  // namespace hostfw
