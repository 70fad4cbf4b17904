// hostfw's device-path protocols: to text, from text and the utilities, on one handle, built on
// the firmware device-path library so that images calling the protocols get the same text as
// images that link the library.
#pragma once

#include "devices/Devices.h"

#include <Protocol/DevicePathFromText.h>
#include <Protocol/DevicePathToText.h>
#include <Protocol/DevicePathUtilities.h>

namespace hostfw {

// The instances DevicePathProtocolsInstall () puts on its handle (tests call them directly).
const EFI_DEVICE_PATH_TO_TEXT_PROTOCOL   *DevicePathToTextProtocol ();
const EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL *DevicePathFromTextProtocol ();
const EFI_DEVICE_PATH_UTILITIES_PROTOCOL *DevicePathUtilitiesProtocol ();

// The handle DevicePathProtocolsInstall () created, or NULL before.
EFI_HANDLE DevicePathProtocolsHandle ();

// Installs the three protocols on a new handle, managed by gDevicePathDriver.
void DevicePathProtocolsInstall ();
extern const PLATFORM_DRIVER gDevicePathDriver;

}  // namespace hostfw
