// hostfw's graphics output: a frame buffer of its own (nothing is drawn on the terminal) behind
// the graphics output protocol on the console output handle, so that firmware finds a graphics
// resolution beside the text modes. Mode 0 is 800 x 600 and current at boot; mode 1 is
// 1024 x 768.
#pragma once

#include "devices/Devices.h"

#include <Protocol/GraphicsOutput.h>

namespace hostfw {

// Installs the protocol on the system table's console output handle (after the console).
void GraphicsOutputInstall ();
EFI_GRAPHICS_OUTPUT_PROTOCOL *GraphicsOutputProtocol ();

}  // namespace hostfw
