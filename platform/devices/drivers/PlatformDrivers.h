// hostfw's platform drivers as the driver model sees them. Every device of the hosted machine is
// started by a driver of its own: a driver image handle (a built-in image of hostfw) carrying the
// loaded-image protocol, a driver binding and both component name protocols. When a device's
// installer has made its handle, it names its driver here, and the driver leaves the open-protocol
// records a real driver's Start would: the controller's underlying protocol opened BY_DRIVER on
// the controller, and for a bus driver the controller's protocol opened BY_CHILD_CONTROLLER for
// each child. ConnectController finds every such controller already started.
//
// What Stop and Start do for a driver beyond those records, its PLATFORM_DRIVER row says
// (devices/Devices.h); each device folder keeps the rows of its drivers. DisconnectController
// answers with them: the console refuses, file systems, disks and partitions really stop, service
// drivers let go of the service handle but the service stays.
//
//   PlatformDrivers.cpp     the driver records, their images and the calls devices make
//   DriverBinding.cpp       Supported, Start and Stop
//   ComponentName.cpp       both component name protocols
#pragma once

#include "devices/Devices.h"

#include <string>
#include <vector>

namespace hostfw {

// The driver image handle of Driver on this machine (created with all the others when needed);
// NULL for a driver no device registered.
EFI_HANDLE PlatformDriverHandle (const PLATFORM_DRIVER &Driver);

// Every registered device's drivers, in the install order of their devices.
std::vector<const PLATFORM_DRIVER *> PlatformDriverList ();
// The registered driver whose image is called ImageName, or nullptr.
const PLATFORM_DRIVER *PlatformDriverNamed (const std::string &ImageName);

// Driver has started on Controller: opens Protocol of Controller BY_DRIVER and remembers the
// controller under Name (UTF-8; what GetControllerName answers). Idempotent.
EFI_STATUS PlatformDriverManage (const PLATFORM_DRIVER &Driver, EFI_HANDLE Controller, EFI_GUID *Protocol,
                                 const std::string &Name);

// Bus drivers: Child is a child of Controller (which Driver manages): opens the controller's
// protocol BY_CHILD_CONTROLLER for it and names it Name (UTF-8).
EFI_STATUS PlatformDriverAddChild (const PLATFORM_DRIVER &Driver, EFI_HANDLE Controller, EFI_HANDLE Child,
                                   const std::string &Name);

}  // namespace hostfw
