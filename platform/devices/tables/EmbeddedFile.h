// Files embedded in hostfw at build time (EmbedFiles.cmake, sources.cmake).
#pragma once

#include <Uefi.h>

namespace hostfw {

struct EMBEDDED_FILE {
  const char  *Name;
  const UINT8 *Bytes;
  size_t       Size;
};

// The built-in ACPI tables: data/acpi/*.dat.
extern const EMBEDDED_FILE kAcpiDefaultFiles[];
extern const size_t        kAcpiDefaultFilesCount;

}  // namespace hostfw
