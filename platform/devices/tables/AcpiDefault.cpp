// The built-in ACPI tables: those of a virtual Arm machine with a GICv3, four processors, PCIe,
// a PL011 console and an ITS (embedded from data/acpi/ at build time).
#include "devices/tables/EmbeddedFile.h"
#include "devices/tables/Tables.h"

namespace hostfw {

std::vector<AcpiTableFile>
AcpiDefaultFiles ()
{
  std::vector<AcpiTableFile> Files;
  for (size_t Index = 0; Index < kAcpiDefaultFilesCount; Index++) {
    const EMBEDDED_FILE &File = kAcpiDefaultFiles[Index];
    Files.push_back ({ File.Name, std::vector<UINT8> (File.Bytes, File.Bytes + File.Size) });
  }
  return Files;
}

}  // namespace hostfw
