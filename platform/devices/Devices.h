// hostfw's platform drivers: the devices of the hosted machine, each written from what the suite
// expects of it. hostfw installs them in this order after the core is up and before it loads any
// image; each reads what it needs from MachineOptions ().
#pragma once

#include "core/Core.h"

namespace hostfw {

void DebugPortInstall ();    // the PL011 register model writing the debug log
void ConsoleInstall ();      // console in, out and standard error on the terminal or pipes
void RuntimeInstall ();      // variables, time, reset, high monotonic count
void CollationInstall ();    // Unicode collation 2 and the older collation
void StorageInstall ();      // --fs directories and --disk images
void TablesInstall ();       // HOB list, DXE services, SMBIOS and ACPI tables
void RecordersInstall ();    // status-code and performance-measurement recorders
void DevicePathProtocolsInstall ();   // device path to text, from text and utilities
void HiiInstall ();                   // HII database, string, configuration routing, font, image

// The driver image handles of the platform drivers (devices/drivers/PlatformDrivers.h), made
// before the devices so that each device finds its driver.
void PlatformDriversInstall ();

// All of the above, in order, after PlatformDriversInstall ().
void DevicesInstall ();

}  // namespace hostfw
