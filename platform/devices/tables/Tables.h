// hostfw's configuration tables: the HOB list, the DXE services table, SMBIOS and ACPI (with the
// ACPI table protocol). TablesInstall publishes them; the routines here are for the
// rest of this folder, for other platform parts that add HOBs, and for tests.
#pragma once

#include "devices/Devices.h"

#include <IndustryStandard/Acpi.h>

#include <string>
#include <vector>

namespace hostfw {

// ---- Support (TableSupport.cpp) ------------------------------------------------------------

// Zeroed pages below 4 GiB of the given type, owned by hostfw; nullptr when none are left.
void *TablePagesAllocate (EFI_MEMORY_TYPE Type, size_t Size);
void TablePagesFree (void *Pages, size_t Size);

// TRUE when the system table's configuration table holds Table under Guid.
bool TablePublished (const EFI_GUID &Guid, const void *Table);

// The byte that makes the sum of Size bytes zero when stored in their checksum field.
UINT8 TableChecksum (const void *Bytes, size_t Size, size_t ChecksumOffset);

// ---- HOB list (HobList.cpp) --------------------------------------------------------------------

// A GUID-named HOB in the HOB list of every boot of this process, in the order added (like the
// flash contents a PEI phase would read). Added after the list was published, the list is built
// and published again; other platform parts add theirs before the images that read them load.
void HobListAddGuidHob (const EFI_GUID &Name, const void *Data, size_t Size);
// Builds the list (hand-off HOB, CPU, the arena's resource descriptor, the GUID HOBs, end) and
// publishes it under gEfiHobListGuid.
// The HOB list, the DXE services table, SMBIOS and ACPI from the machine's options
// (TablesInstall.cpp); SMBIOS and ACPI each on a handle of its driver.
void TablesInstall ();
extern const PLATFORM_DRIVER gSmbiosDriver;
extern const PLATFORM_DRIVER gAcpiDriver;

void HobListInstall ();
// Forgets the GUID HOBs (tests).
void HobListForget ();

// ---- DXE services table (DxeServices.cpp) ---------------------------------------------------

void DxeServicesInstall ();

// ---- SMBIOS (Smbios.cpp, SmbiosDefault.cpp) ----------------------------------------------------

struct SmbiosTable {
  UINT8              MajorVersion = 3;
  UINT8              MinorVersion = 0;
  UINT8              DocRev       = 0;
  std::vector<UINT8> Structures;   // every structure with its strings, type 127 last
};

// Reads a `dmidecode --dump-bin` file: an entry point ("_SM3_" or "_SM_") at offset 0 whose
// table address is an offset into the file. Every structure is checked to end within the table.
bool SmbiosLoadDump (const std::vector<UINT8> &File, SmbiosTable *Table, std::string *Error);
// The built-in structures describing the hosted machine: types 0, 1, 3, 4, 16, 17, 19, 32, 127.
SmbiosTable SmbiosDefaultTable ();
// Copies the structures below 4 GiB, builds the 3.0 entry point (and the 2.1 one when the table
// fits it) and publishes them under gEfiSmbios3TableGuid and gEfiSmbiosTableGuid; the pages of
// the previous publication are freed. Structures, when not NULL, receives the copy's address.
EFI_STATUS SmbiosPublish (const SmbiosTable &Table, const UINT8 **Structures = nullptr);
// The SMBIOS protocol (SmbiosProtocol.cpp): takes Table's structures as its records, publishes
// them and installs the protocol; each change through the protocol publishes the table again.
EFI_STATUS SmbiosProtocolInstall (const SmbiosTable &Table);
// The size of the structure at Offset of a table of Size bytes, strings included; 0 when it does
// not end within Size.
size_t SmbiosStructureSize (const UINT8 *Table, size_t Size, size_t Offset);
// --smbios FILE, or the built-in table. False (after a message) for a file that cannot be used.
bool SmbiosInstall (const std::string &File);

// ---- ACPI (Acpi.cpp, AcpiDefault.cpp) -----------------------------------------------------------

struct AcpiTableFile {
  std::string        Name;    // e.g. "apic.dat"
  std::vector<UINT8> Bytes;
};

// The tables of one machine, as files: one table per file; "rsdp.dat" gives the root pointer's
// OEM ID, "xsdt.dat" the XSDT's header fields; "rsdt.dat" is not used.
// Checks each table's length and signature; the order of the XSDT is FACP first, then the rest
// by file name.
bool AcpiLoadDirectory (const std::string &Directory, std::vector<AcpiTableFile> *Files, std::string *Error);
// The built-in set: a virtual Arm machine with GICv3 (embedded at build time).
std::vector<AcpiTableFile> AcpiDefaultFiles ();
// Installs the tables (copies with checksums recomputed, FACP pointed at the DSDT and FACS), a
// new XSDT and root pointer, publishes the root pointer under the ACPI 2.0 and 1.0 GUIDs, and
// installs the ACPI table protocol.
bool AcpiPublish (const std::vector<AcpiTableFile> &Files, std::string *Error);
// --acpi DIR, or the built-in set. False (after a message) for a directory that cannot be used.
bool AcpiInstall (const std::string &Directory);
// The ACPI table protocol's services (also what AcpiPublish uses for each table).
EFI_STATUS AcpiInstallTable (const void *Buffer, size_t Size, UINTN *TableKey);
EFI_STATUS AcpiUninstallTable (UINTN TableKey);

}  // namespace hostfw
