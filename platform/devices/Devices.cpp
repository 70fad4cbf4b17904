#include "Devices.h"

namespace hostfw {

void
DevicesInstall ()
{
  PlatformDriversInstall ();
  DebugPortInstall ();
  ConsoleInstall ();
  RuntimeInstall ();
  CollationInstall ();
  HiiInstall ();
  StorageInstall ();
  TablesInstall ();
  RecordersInstall ();
  DevicePathProtocolsInstall ();
}

}  // namespace hostfw
