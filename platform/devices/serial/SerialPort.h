// The serial port: one UART-like port with the Serial I/O protocol on a handle of its own. What
// it sends comes back to it (an internal loopback), so that a program can read what it wrote.
#pragma once

#include "devices/Devices.h"

#include <Protocol/SerialIo.h>

namespace hostfw {

void SerialInstall ();
extern const PLATFORM_DRIVER gSerialDriver;

// The port's handle and protocol (nullptr before SerialInstall).
EFI_HANDLE              SerialPortHandle ();
EFI_SERIAL_IO_PROTOCOL *SerialPortProtocol ();
// A broken port answers EFI_DEVICE_ERROR to everything that touches the line.
void SerialPortSetBroken (bool Broken);

}  // namespace hostfw
