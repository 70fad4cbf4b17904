// The serial ports: UART-like ports with the Serial I/O protocol and an ISA serial device path
// (PNP0501, its UID the port's index, then a UART node) on a handle each. What a port sends
// comes back to it (an internal loopback), so that a program can read what it wrote.
#pragma once

#include "devices/Devices.h"

#include <Protocol/SerialIo.h>

#include <vector>

namespace hostfw {

void SerialInstall ();
extern const PLATFORM_DRIVER gSerialDriver;

constexpr size_t kSerialPortCount = 2;

// A port's handle and protocol (nullptr before SerialInstall).
EFI_HANDLE              SerialPortHandle (size_t Index = 0);
EFI_SERIAL_IO_PROTOCOL *SerialPortProtocol (size_t Index = 0);
// A broken port answers EFI_DEVICE_ERROR to everything that touches the line.
void SerialPortSetBroken (bool Broken, size_t Index = 0);
// The device path of port Index with its end node, whether or not it is installed.
std::vector<UINT8> SerialPortDevicePath (size_t Index);

}  // namespace hostfw
