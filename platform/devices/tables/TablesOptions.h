// The firmware tables' options: Opts.Device<TablesOptions> () (core/Core.h).
#pragma once

#include <string>

namespace hostfw {

struct TablesOptions {
  std::string SmbiosFile;   // --smbios FILE
  std::string AcpiDir;      // --acpi DIR
};

}  // namespace hostfw
