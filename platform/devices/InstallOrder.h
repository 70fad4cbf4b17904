// The order in which hostfw's devices install (rising), in one place: a device may rely on the
// ones before it (the console on the debug port, storage on the HII database, serial ports on the
// PCI root bridge, the tables on PCI). The registry refuses two devices of one order.
#pragma once

#include <Uefi.h>

namespace hostfw {

enum DEVICE_ORDER : UINT32 {
  DEVICE_ORDER_DEBUG_PORT      = 10,
  DEVICE_ORDER_CONSOLE         = 20,
  DEVICE_ORDER_GRAPHICS        = 22,
  DEVICE_ORDER_POINTER         = 25,
  DEVICE_ORDER_RUNTIME         = 30,
  DEVICE_ORDER_COLLATION       = 40,
  DEVICE_ORDER_HII             = 50,
  DEVICE_ORDER_STORAGE         = 60,
  DEVICE_ORDER_CPU_IO          = 62,
  DEVICE_ORDER_PCI             = 64,
  DEVICE_ORDER_SERIAL          = 65,
  DEVICE_ORDER_NET             = 66,
  DEVICE_ORDER_TABLES          = 70,
  DEVICE_ORDER_FIRMWARE_VOLUME = 75,
  DEVICE_ORDER_MEMORY_TYPES    = 78,
  DEVICE_ORDER_RECORDERS       = 80,
  DEVICE_ORDER_DEVICE_PATH     = 90,
  DEVICE_ORDER_DECOMPRESS      = 95,
};

}  // namespace hostfw
