// The debug port device: the PL011 model at the debug port's base, and its option.
#include "devices/debugport/Pl011.h"

namespace hostfw {

// Each machine start is a hardware reset of the UART.
void
DebugPortInstall ()
{
  DebugPortReset ();
  MmioRegister (kDebugPortBase, kDebugPortSize, DebugPortDevice ());
}

// The log file itself opens with the core (CoreInitialize), before any device.
HOSTFW_DEVICE (mDebugPort) = DEVICE {
  .Name    = "debugport",
  .Order   = DEVICE_ORDER_DEBUG_PORT,
  .Install = DebugPortInstall,
  .Options = {
    { "--debug-log", "FILE", "the debug port's bytes (default -: standard error)",
      [] (const std::string &Value, Options &Opts, std::string &) { Opts.DebugLogFile = Value; return true; } },
  },
};

}  // namespace hostfw
