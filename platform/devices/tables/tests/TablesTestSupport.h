// Shared by the table tests: a hosted core booted with the tables, and configuration-table
// lookups.
#pragma once

#include "devices/Devices.h"
#include "devices/tables/Tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "devices/tables/TablesOptions.h"

namespace hostfw {

inline void
BootWithTables (const std::string &SmbiosFile = "", const std::string &AcpiDir = "")
{
  Options Opts;
  Opts.Strict     = true;
  Opts.Clock      = ClockMode::Virtual;
  Opts.Device<TablesOptions> ().SmbiosFile = SmbiosFile;
  Opts.Device<TablesOptions> ().AcpiDir    = AcpiDir;
  CoreInitialize (Opts);
  TablesInstall ();
}

// The table published under Guid, or nullptr.
inline void *
ConfigurationTable (const EFI_GUID &Guid)
{
  EFI_SYSTEM_TABLE *System = SystemTable ();
  for (UINTN Index = 0; Index < System->NumberOfTableEntries; Index++) {
    if (memcmp (&System->ConfigurationTable[Index].VendorGuid, &Guid, sizeof (EFI_GUID)) == 0) {
      return System->ConfigurationTable[Index].VendorTable;
    }
  }
  return nullptr;
}

inline UINT8
ByteSum (const void *Bytes, size_t Size)
{
  UINT8 Sum = 0;
  for (size_t Index = 0; Index < Size; Index++) {
    Sum = (UINT8)(Sum + ((const UINT8 *)Bytes)[Index]);
  }
  return Sum;
}

// The memory type the memory map gives Address.
inline UINT32
MemoryTypeAt (UINT64 Address)
{
  UINTN  Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  CoreGetMemoryMap (&Size, nullptr, &Key, &DescriptorSize, &Version);
  std::vector<UINT8> Map (Size + 8 * DescriptorSize);
  Size = Map.size ();
  EXPECT_EQ (CoreGetMemoryMap (&Size, (EFI_MEMORY_DESCRIPTOR *)Map.data (), &Key, &DescriptorSize, &Version), EFI_SUCCESS);
  for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
    EFI_MEMORY_DESCRIPTOR Entry;
    memcpy (&Entry, Map.data () + Offset, sizeof Entry);
    if (Address >= Entry.PhysicalStart && Address < Entry.PhysicalStart + Entry.NumberOfPages * EFI_PAGE_SIZE) {
      return Entry.Type;
    }
  }
  return 0xFFFFFFFF;
}

inline std::vector<UINT8>
ReadTestFile (const std::string &Path)
{
  std::ifstream File (Path, std::ios::binary);
  EXPECT_TRUE (File.good ()) << Path;
  return std::vector<UINT8> ((std::istreambuf_iterator<char> (File)), std::istreambuf_iterator<char> ());
}

}  // namespace hostfw
