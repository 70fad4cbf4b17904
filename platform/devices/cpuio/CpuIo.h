// The CPU I/O 2 device: memory and I/O port access by address through the core's checked address
// space (core/AddressSpace.h), on a handle of its own.
#pragma once

#include "core/AddressSpace.h"
#include "devices/Devices.h"

#include <Protocol/CpuIo2.h>

namespace hostfw {

EFI_CPU_IO2_PROTOCOL *CpuIo2Protocol ();
void CpuIoInstall ();
extern const PLATFORM_DRIVER gCpuIo2Driver;

}  // namespace hostfw
