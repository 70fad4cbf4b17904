#include "Devices.h"

namespace hostfw {

void
DevicesInstall ()
{
  DebugPortInstall ();
  ConsoleInstall ();
  RuntimeInstall ();
  CollationInstall ();
  StorageInstall ();
  TablesInstall ();
  RecordersInstall ();
  DevicePathProtocolsInstall ();
}

}  // namespace hostfw
