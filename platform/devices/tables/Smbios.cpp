// SMBIOS: a dump file's structures (or the built-in ones) copied below 4 GiB behind fresh entry
// points, published as the SMBIOS 3.0 and 2.1 configuration tables.
#include "devices/tables/Tables.h"

#include "core/HostUtil.h"
#include "core/RegularFile.h"

#include <Guid/ConfigurationTables.h>
#include <IndustryStandard/SmBios.h>
#include <Protocol/Smbios.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace hostfw {

namespace {

constexpr size_t kEntryPoint3Offset = 0x00;
constexpr size_t kEntryPoint2Offset = 0x20;
constexpr size_t kStructuresOffset  = 0x40;
// A dump: its entry point and a table of at most this much (no machine's table comes near).
constexpr size_t kMaxDumpSize = 16 << 20;

std::string
Hex (size_t Value)
{
  char Text[32];
  snprintf (Text, sizeof Text, "0x%zx", Value);
  return Text;
}

struct TableFacts {
  size_t Count   = 0;
  size_t Largest = 0;
};

TableFacts
Facts (const std::vector<UINT8> &Structures)
{
  TableFacts Result;
  for (size_t Offset = 0; Offset < Structures.size ();) {
    size_t Size = SmbiosStructureSize (Structures.data (), Structures.size (), Offset);
    if (Size == 0) {
      break;
    }
    Result.Count++;
    Result.Largest = std::max (Result.Largest, Size);
    Offset += Size;
  }
  return Result;
}

struct PublishedState {
  UINT8 *Pages = nullptr;
  size_t Size  = 0;
};

PublishedState &
Published ()
{
  static PublishedState S;
  return S;
}

}  // namespace

size_t
SmbiosStructureSize (const UINT8 *Table, size_t Size, size_t Offset)
{
  if (Offset > Size || Size - Offset < sizeof (SMBIOS_STRUCTURE)) {
    return 0;
  }
  size_t Formatted = Table[Offset + 1];
  if (Formatted < sizeof (SMBIOS_STRUCTURE) || Formatted > Size - Offset) {
    return 0;
  }
  // The string set ends with two NULs (just the two when there is no string).
  for (size_t At = Offset + Formatted; At + 1 < Size; At++) {
    if (Table[At] == 0 && Table[At + 1] == 0) {
      return At + 2 - Offset;
    }
  }
  return 0;
}

bool
SmbiosLoadDump (const std::vector<UINT8> &File, SmbiosTable *Table, std::string *Error)
{
  SmbiosTable Loaded;
  UINT64      Address = 0;
  UINT64      Length  = 0;
  if (File.size () >= sizeof (SMBIOS_TABLE_3_0_ENTRY_POINT) && memcmp (File.data (), "_SM3_", 5) == 0) {
    size_t EntryLength = File[6];
    if (EntryLength < sizeof (SMBIOS_TABLE_3_0_ENTRY_POINT) || EntryLength > File.size ()) {
      *Error = "the 3.0 entry point's length " + Hex (EntryLength) + " is not valid";
      return false;
    }
    if (TableChecksum (File.data (), EntryLength, 5) != File[5]) {
      DebugLog ("tables: the SMBIOS entry point's checksum is wrong; it is rebuilt");
    }
    Loaded.MajorVersion = File[7];
    Loaded.MinorVersion = File[8];
    Loaded.DocRev       = File[9];
    Length              = LeRead32 (File.data () + 0x0C);
    Address             = LeRead64 (File.data () + 0x10);
  } else if (File.size () >= sizeof (SMBIOS_TABLE_ENTRY_POINT) && memcmp (File.data (), "_SM_", 4) == 0) {
    if (memcmp (File.data () + 0x10, "_DMI_", 5) != 0) {
      *Error = "the 2.1 entry point has no \"_DMI_\" anchor";
      return false;
    }
    Loaded.MajorVersion = File[6];
    Loaded.MinorVersion = File[7];
    Length              = LeRead16 (File.data () + 0x16);
    Address             = LeRead32 (File.data () + 0x18);
  } else if (File.size () >= 5 && memcmp (File.data (), "_SM3_", 5) == 0) {
    *Error = "the 3.0 entry point is cut short (" + std::to_string (File.size ()) + " bytes)";
    return false;
  } else if (File.size () >= 4 && memcmp (File.data (), "_SM_", 4) == 0) {
    *Error = "the 2.1 entry point is cut short (" + std::to_string (File.size ()) + " bytes)";
    return false;
  } else {
    *Error = "no SMBIOS entry point (\"_SM3_\" or \"_SM_\") at its start";
    return false;
  }
  // In a dump, the table address is an offset into the file.
  if (Address >= File.size () || Address < sizeof (SMBIOS_TABLE_3_0_ENTRY_POINT)) {
    *Error = "the table address " + Hex (Address) + " is not within the file";
    return false;
  }
  Length = std::min<UINT64> (Length, File.size () - Address);
  const UINT8 *Structures = File.data () + Address;

  // Handles are never the protocol's reserved one. They should be unique, but real generators
  // repeat some (QEMU's port connectors take handle 0): such a table is published as given, with
  // a warning, and the walks keep to its physical order.
  bool Ended = false;
  size_t Repeated = 0;
  size_t FirstRepeat = 0;
  UINT16 LargestHandle = 0;
  std::vector<bool> Used (0x10000);
  size_t Offset = 0;
  while (Offset < Length && !Ended) {
    size_t Size = SmbiosStructureSize (Structures, (size_t)Length, Offset);
    if (Size == 0) {
      *Error = "the structure at table offset " + Hex (Offset) + " does not end within the table";
      return false;
    }
    UINT16 Handle = LeRead16 (Structures + Offset + 2);
    if (Handle == SMBIOS_HANDLE_PI_RESERVED) {
      *Error = "the structure at table offset " + Hex (Offset) + " has the reserved handle 0xfffe";
      return false;
    }
    if (Used[Handle] && Repeated++ == 0) {
      FirstRepeat = Offset;
    }
    Used[Handle]  = true;
    Ended         = Structures[Offset] == SMBIOS_TYPE_END_OF_TABLE;
    LargestHandle = std::max (LargestHandle, Handle);
    Offset       += Size;
  }
  if (Offset == 0) {
    *Error = "the table holds no structure";
    return false;
  }
  if (Repeated != 0) {
    DebugLog ("tables: warning: %zu SMBIOS structure(s) repeat an earlier handle, the first at table offset %s "
              "(handle %s); the table is published as given",
              Repeated, Hex (FirstRepeat).c_str (), Hex (LeRead16 (Structures + FirstRepeat + 2)).c_str ());
  }
  Loaded.Structures.assign (Structures, Structures + Offset);
  if (!Ended) {
    // Consumers stop at the end-of-table structure: give the table one.
    UINT32 Handle = (UINT32)LargestHandle + 1;
    if (Handle >= SMBIOS_HANDLE_PI_RESERVED) {
      for (Handle = 0; Handle < SMBIOS_HANDLE_PI_RESERVED && Used[Handle]; Handle++) {
      }
    }
    if (Handle >= SMBIOS_HANDLE_PI_RESERVED) {
      *Error = "no handle is left for the end-of-table structure";
      return false;
    }
    const UINT8 End[] = { SMBIOS_TYPE_END_OF_TABLE, 4, (UINT8)Handle, (UINT8)(Handle >> 8), 0, 0 };
    Loaded.Structures.insert (Loaded.Structures.end (), End, End + sizeof End);
  }
  *Table = std::move (Loaded);
  return true;
}

EFI_STATUS
SmbiosPublish (const SmbiosTable &Table, const UINT8 **PublishedStructures)
{
  size_t Size  = kStructuresOffset + Table.Structures.size ();
  UINT8 *Pages = (UINT8 *)TablePagesAllocate (EfiRuntimeServicesData, Size);
  if (Pages == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT64 Structures = (UINT64)(uintptr_t)(Pages + kStructuresOffset);
  memcpy (Pages + kStructuresOffset, Table.Structures.data (), Table.Structures.size ());

  SMBIOS_TABLE_3_0_ENTRY_POINT Entry3 = {};
  memcpy (Entry3.AnchorString, "_SM3_", 5);
  Entry3.EntryPointLength   = sizeof Entry3;
  Entry3.MajorVersion       = Table.MajorVersion;
  Entry3.MinorVersion       = Table.MinorVersion;
  Entry3.DocRev             = Table.DocRev;
  Entry3.EntryPointRevision = 1;
  Entry3.TableMaximumSize   = (UINT32)Table.Structures.size ();
  Entry3.TableAddress       = Structures;
  Entry3.EntryPointStructureChecksum = TableChecksum (&Entry3, sizeof Entry3,
                                                      offsetof (SMBIOS_TABLE_3_0_ENTRY_POINT, EntryPointStructureChecksum));
  memcpy (Pages + kEntryPoint3Offset, &Entry3, sizeof Entry3);

  PublishedState &Previous = Published ();
  bool            Stale    = Previous.Pages == nullptr ||
                             !TablePublished (gEfiSmbios3TableGuid, Previous.Pages + kEntryPoint3Offset);
  EFI_STATUS Status = CoreInstallConfigurationTable (&gEfiSmbios3TableGuid, Pages + kEntryPoint3Offset);
  if (EFI_ERROR (Status)) {
    TablePagesFree (Pages, Size);
    return Status;
  }

  // The 32-bit entry point can describe the table only while it is below 64 KiB.
  if (Table.Structures.size () <= 0xFFFF) {
    TableFacts Counted = Facts (Table.Structures);
    SMBIOS_TABLE_ENTRY_POINT Entry2 = {};
    memcpy (Entry2.AnchorString, "_SM_", 4);
    Entry2.EntryPointLength   = sizeof Entry2;
    Entry2.MajorVersion       = Table.MajorVersion;
    Entry2.MinorVersion       = Table.MinorVersion;
    Entry2.MaxStructureSize   = (UINT16)std::min<size_t> (Counted.Largest, 0xFFFF);
    memcpy (Entry2.IntermediateAnchorString, "_DMI_", 5);
    Entry2.TableLength              = (UINT16)Table.Structures.size ();
    Entry2.TableAddress             = (UINT32)Structures;
    Entry2.NumberOfSmbiosStructures = (UINT16)std::min<size_t> (Counted.Count, 0xFFFF);
    Entry2.SmbiosBcdRevision        = (UINT8)((std::min<UINT8> (Table.MajorVersion, 9) << 4) |
                                              std::min<UINT8> (Table.MinorVersion, 9));
    Entry2.IntermediateChecksum = TableChecksum ((UINT8 *)&Entry2 + 0x10, 0x0F, 0x05);
    Entry2.EntryPointStructureChecksum = TableChecksum (&Entry2, sizeof Entry2,
                                                        offsetof (SMBIOS_TABLE_ENTRY_POINT, EntryPointStructureChecksum));
    memcpy (Pages + kEntryPoint2Offset, &Entry2, sizeof Entry2);
    Status = CoreInstallConfigurationTable (&gEfiSmbiosTableGuid, Pages + kEntryPoint2Offset);
    if (EFI_ERROR (Status)) {
      DebugLog ("tables: cannot publish the SMBIOS 2.1 entry point (status 0x%llx)", (unsigned long long)Status);
    }
  } else {
    // A table this large has no 2.1 entry point; an older one must not stay published.
    CoreInstallConfigurationTable (&gEfiSmbiosTableGuid, nullptr);
  }
  // The previous pages, unless they went with a previous machine.
  if (!Stale) {
    TablePagesFree (Previous.Pages, Previous.Size);
  }
  Previous.Pages = Pages;
  Previous.Size  = Size;
  if (PublishedStructures != nullptr) {
    *PublishedStructures = Pages + kStructuresOffset;
  }
  return EFI_SUCCESS;
}

bool
SmbiosInstall (const std::string &File)
{
  SmbiosTable Table;
  if (File.empty ()) {
    Table = SmbiosDefaultTable ();
  } else {
    std::vector<UINT8> Bytes;
    std::string Error;
    if (RegularFileRead (File, kMaxDumpSize, &Bytes, &Error) != RegularFileResult::Read) {
      fprintf (stderr, "hostfw: --smbios %s\n", Error.c_str ());
      return false;
    }
    if (!SmbiosLoadDump (Bytes, &Table, &Error)) {
      fprintf (stderr, "hostfw: --smbios %s: %s\n", File.c_str (), Error.c_str ());
      return false;
    }
  }
  EFI_STATUS Status = SmbiosProtocolInstall (Table);
  if (EFI_ERROR (Status)) {
    DebugLog ("tables: cannot publish the SMBIOS tables (status 0x%llx)", (unsigned long long)Status);
  }
  return true;
}

}  // namespace hostfw
