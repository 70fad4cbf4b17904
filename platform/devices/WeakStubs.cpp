// Weak stand-ins for device installers that do not exist yet; each real one overrides its own.
#include "Devices.h"

namespace hostfw {

__attribute__ ((weak)) void DebugPortInstall () {}
__attribute__ ((weak)) void ConsoleInstall () {}
__attribute__ ((weak)) void RuntimeInstall () {}
__attribute__ ((weak)) void CollationInstall () {}
__attribute__ ((weak)) void StorageInstall () {}
__attribute__ ((weak)) void TablesInstall () {}
__attribute__ ((weak)) void RecordersInstall () {}

}  // namespace hostfw
