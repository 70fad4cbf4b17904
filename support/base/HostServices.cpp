#include <support/base/HostServices.h>

#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const HOST_SERVICES_TABLE *
HostServicesGet ()
{
  if (gST == NULL) {
    return NULL;
  }
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    const EFI_CONFIGURATION_TABLE &Entry = gST->ConfigurationTable[Index];
    if (CompareGuid (&Entry.VendorGuid, &gHostServicesTableGuid)) {
      const HOST_SERVICES_TABLE *Table = (const HOST_SERVICES_TABLE *)Entry.VendorTable;
      if (Table != NULL && Table->Signature == HOST_SERVICES_TABLE_SIGNATURE) {
        return Table;
      }
    }
  }
  return NULL;
}

EFI_STATUS
HostMemoryAccess (BOOLEAN Write, UINT32 Width, UINT64 Address, UINTN Count, VOID *Buffer)
{
  const HOST_SERVICES_TABLE *Table = HostServicesGet ();
  if (Table == NULL || Table->Revision < 2 || Table->MemoryAccess == NULL) {
    return EFI_UNSUPPORTED;
  }
  return Table->MemoryAccess (Write, Width, Address, Count, Buffer);
}

VOID
HostServicesDeadLoop ()
{
  const HOST_SERVICES_TABLE *Table = HostServicesGet ();
  if (Table != NULL) {
    Table->DeadLoop (gImageHandle);
  }
  __builtin_trap ();
}
