// The tables device: the HOB list, the DXE services table, SMBIOS and ACPI, its drivers and options.
#include "devices/tables/Tables.h"
#include "devices/tables/TablesOptions.h"

namespace hostfw {

void
TablesInstall ()
{
  const TablesOptions &Opts = MachineOptions ().Device<TablesOptions> ();
  HobListInstall ();
  DxeServicesInstall ();
  if (!SmbiosInstall (Opts.SmbiosFile) || !AcpiInstall (Opts.AcpiDir)) {
    MachineExit (ExitUsage);
  }
}

const PLATFORM_DRIVER gSmbiosDriver = ServiceDriver ("SmbiosProtocol", u"SMBIOS Protocol Driver");
const PLATFORM_DRIVER gAcpiDriver   = ServiceDriver ("AcpiTableProtocol", u"ACPI Table Protocol Driver");

HOSTFW_DEVICE (mTables) = DEVICE {
  .Name    = "tables",
  .Order   = DEVICE_ORDER_TABLES,
  .Install = TablesInstall,
  .Drivers = { &gSmbiosDriver, &gAcpiDriver },
  .Options = {
    { "--smbios", "FILE", "SMBIOS tables (a dmidecode --dump-bin file)",
      [] (const std::string &Value, Options &Opts, std::string &) { Opts.Device<TablesOptions> ().SmbiosFile = Value; return true; } },
    { "--acpi", "DIR", "ACPI tables, one <sig>.dat per table, rsdp.dat optional",
      [] (const std::string &Value, Options &Opts, std::string &) { Opts.Device<TablesOptions> ().AcpiDir = Value; return true; } },
  },
};

}  // namespace hostfw
