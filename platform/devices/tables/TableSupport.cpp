// Support for configuration tables: pages from the arena below 4 GiB owned by hostfw, the
// configuration-table lookup, checksums.
#include "devices/tables/Tables.h"

#include <cstring>

namespace hostfw {

void *
TablePagesAllocate (EFI_MEMORY_TYPE Type, size_t Size)
{
  EFI_PHYSICAL_ADDRESS Address = 0xFFFFFFFFULL;
  UINTN                Pages   = EFI_SIZE_TO_PAGES (Size == 0 ? 1 : Size);
  if (EFI_ERROR (CoreAllocatePages (AllocateMaxAddress, Type, Pages, &Address))) {
    return nullptr;
  }
  memset ((void *)(uintptr_t)Address, 0, EFI_PAGES_TO_SIZE (Pages));
  return (void *)(uintptr_t)Address;
}

void
TablePagesFree (void *Pages, size_t Size)
{
  if (Pages != nullptr) {
    CoreFreePages ((EFI_PHYSICAL_ADDRESS)(uintptr_t)Pages, EFI_SIZE_TO_PAGES (Size == 0 ? 1 : Size));
  }
}

bool
TablePublished (const EFI_GUID &Guid, const void *Table)
{
  EFI_SYSTEM_TABLE *System = SystemTable ();
  if (System == nullptr || System->ConfigurationTable == nullptr) {
    return false;
  }
  for (UINTN Index = 0; Index < System->NumberOfTableEntries; Index++) {
    const EFI_CONFIGURATION_TABLE &Entry = System->ConfigurationTable[Index];
    if (memcmp (&Entry.VendorGuid, &Guid, sizeof (EFI_GUID)) == 0) {
      return Entry.VendorTable == Table;
    }
  }
  return false;
}

UINT8
TableChecksum (const void *Bytes, size_t Size, size_t ChecksumOffset)
{
  const UINT8 *Byte = (const UINT8 *)Bytes;
  UINT8        Sum  = 0;
  for (size_t Index = 0; Index < Size; Index++) {
    if (Index != ChecksumOffset) {
      Sum = (UINT8)(Sum + Byte[Index]);
    }
  }
  return (UINT8)(0 - Sum);
}

}  // namespace hostfw
