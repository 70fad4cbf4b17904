// Memory-type information as a platform keeps it for its boot manager: a GUID HOB with the pages
// per memory type this boot started with (the "MemoryTypeInformation" variable, as an earlier
// phase would have read it), and a configuration table of the pages each type uses, brought up to
// date when ready-to-boot is signalled.
#include "devices/Devices.h"
#include "devices/runtime/Runtime.h"
#include "devices/tables/Tables.h"

#include <Guid/EventGroup.h>
#include <Guid/MemoryTypeInformation.h>

#include <cstring>
#include <vector>

namespace hostfw {

namespace {

// The types a platform sizes ahead, ended by EfiMaxMemoryType.
constexpr UINT32 kTrackedTypes[] = {
  EfiACPIReclaimMemory, EfiACPIMemoryNVS,     EfiReservedMemoryType, EfiRuntimeServicesData,
  EfiRuntimeServicesCode, EfiBootServicesCode, EfiBootServicesData,  EfiLoaderCode,
  EfiLoaderData,
};
constexpr size_t kEntries = sizeof (kTrackedTypes) / sizeof (kTrackedTypes[0]) + 1;

EFI_MEMORY_TYPE_INFORMATION *mTable = nullptr;
bool                         mHobAdded = false;

// The stored entries when they are a whole list ended by EfiMaxMemoryType, else all zero.
std::vector<EFI_MEMORY_TYPE_INFORMATION>
PreviousEntries ()
{
  std::vector<EFI_MEMORY_TYPE_INFORMATION> Entries;
  std::vector<UINT8>                       Stored;
  UINT32                                   Attributes = 0;
  if (VariableGetInternal (EFI_MEMORY_TYPE_INFORMATION_VARIABLE_NAME, gEfiMemoryTypeInformationGuid, &Attributes,
                           &Stored) &&
      !Stored.empty () && Stored.size () % sizeof (EFI_MEMORY_TYPE_INFORMATION) == 0) {
    Entries.resize (Stored.size () / sizeof (EFI_MEMORY_TYPE_INFORMATION));
    memcpy (Entries.data (), Stored.data (), Stored.size ());
    if (Entries.back ().Type == EfiMaxMemoryType) {
      return Entries;
    }
  }
  Entries.clear ();
  for (UINT32 Type : kTrackedTypes) {
    Entries.push_back ({ Type, 0 });
  }
  Entries.push_back ({ EfiMaxMemoryType, 0 });
  return Entries;
}

// The pages of each tracked type in the memory map now.
VOID EFIAPI
UpdateCurrent (EFI_EVENT, VOID *)
{
  if (mTable == nullptr) {
    return;
  }
  UINTN  Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  std::vector<UINT8> Map;
  EFI_STATUS Status = CoreGetMemoryMap (&Size, nullptr, &Key, &DescriptorSize, &Version);
  while (Status == EFI_BUFFER_TOO_SMALL) {
    Size += 4 * DescriptorSize;
    Map.assign (Size, 0);
    Status = CoreGetMemoryMap (&Size, (EFI_MEMORY_DESCRIPTOR *)Map.data (), &Key, &DescriptorSize, &Version);
  }
  if (EFI_ERROR (Status) || DescriptorSize < sizeof (EFI_MEMORY_DESCRIPTOR)) {
    return;
  }
  for (size_t Index = 0; Index + 1 < kEntries; Index++) {
    mTable[Index].NumberOfPages = 0;
  }
  for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
    EFI_MEMORY_DESCRIPTOR Descriptor;
    memcpy (&Descriptor, Map.data () + Offset, sizeof Descriptor);
    for (size_t Index = 0; Index + 1 < kEntries; Index++) {
      if (mTable[Index].Type == Descriptor.Type) {
        mTable[Index].NumberOfPages += (UINT32)Descriptor.NumberOfPages;
      }
    }
  }
}

void
MemoryTypesInstall ()
{
  // The previous boot's counts go into the HOB list once per run of hostfw, as a PEI phase
  // hands them over.
  if (!mHobAdded) {
    std::vector<EFI_MEMORY_TYPE_INFORMATION> Previous = PreviousEntries ();
    HobListAddGuidHob (gEfiMemoryTypeInformationGuid, Previous.data (), Previous.size () * sizeof (Previous[0]));
    mHobAdded = true;
  }
  VOID *Table = nullptr;
  if (EFI_ERROR (CoreAllocatePool (EfiBootServicesData, kEntries * sizeof (EFI_MEMORY_TYPE_INFORMATION), &Table))) {
    DebugLog ("memorytypes: no memory for the table");
    return;
  }
  mTable = (EFI_MEMORY_TYPE_INFORMATION *)Table;
  for (size_t Index = 0; Index + 1 < kEntries; Index++) {
    mTable[Index] = { kTrackedTypes[Index], 0 };
  }
  mTable[kEntries - 1] = { EfiMaxMemoryType, 0 };
  UpdateCurrent (nullptr, nullptr);
  CoreInstallConfigurationTable (&gEfiMemoryTypeInformationGuid, mTable);
  EFI_EVENT Event = nullptr;
  CoreCreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, UpdateCurrent, nullptr, &gEfiEventReadyToBootGuid, &Event);
}

}  // namespace

HOSTFW_DEVICE (mMemoryTypesDevice) = DEVICE {
  .Name    = "memorytypes",
  .Order   = DEVICE_ORDER_MEMORY_TYPES,
  .Install = MemoryTypesInstall,
  .Drivers = {},
  .Options = {},
};

}  // namespace hostfw
