// TablesInstall: the HOB list, the DXE services table, SMBIOS and ACPI.
#include "devices/Devices.h"
#include "devices/tables/Tables.h"

namespace hostfw {

void
TablesInstall ()
{
  const Options &Opts = MachineOptions ();
  HobListInstall ();
  DxeServicesInstall ();
  if (!SmbiosInstall (Opts.SmbiosFile) || !AcpiInstall (Opts.AcpiDir)) {
    MachineExit (ExitUsage);
  }
}

}  // namespace hostfw
