// Variables read into pool memory, handle lists and configuration-table lookup.
#include <support/UefiLib.h>

#include <Guid/GlobalVariable.h>
#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// On success *Value is pool memory that the caller frees. The outputs are cleared before the first
// firmware call, so after a failed read they are NULL and 0.
EFI_STATUS
EfiLibGetVariableAlloc (const CHAR16 *Name, const EFI_GUID *VendorGuid, VOID **Value, UINTN *Size)
{
  const EFI_GUID *Guid = VendorGuid;
  ASSERT_RETURN (Name != NULL && Guid != NULL && Value != NULL, EFI_INVALID_PARAMETER);
  *Value = NULL;
  if (Size != NULL) {
    *Size = 0;
  }

  // Asking with size 0 makes the firmware answer EFI_BUFFER_TOO_SMALL and store the size needed in
  // DataSize. Another status, such as EFI_NOT_FOUND, goes to the caller as it is.
  UINTN      DataSize = 0;
  EFI_STATUS Status   = gRT->GetVariable ((CHAR16 *)Name, (EFI_GUID *)Guid, NULL, &DataSize, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  VOID *Buffer = AllocatePool (DataSize);
  if (Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable ((CHAR16 *)Name, (EFI_GUID *)Guid, NULL, &DataSize, Buffer);
  if (EFI_ERROR (Status)) {
    FreePool (Buffer);
    Buffer = NULL;
  }
  *Value = Buffer;
  if (Size != NULL) {
    *Size = DataSize;
  }
  return Status;
}

// Hands out the firmware's own table pointer, not a copy, so the caller must not free it. The
// first entry with a matching GUID wins.
EFI_STATUS
EfiLibGetConfigurationTable (const EFI_GUID *TableGuid, VOID **Table)
{
  ASSERT_RETURN (TableGuid != NULL, EFI_INVALID_PARAMETER);
  ASSERT_RETURN (Table != NULL, EFI_INVALID_PARAMETER);
  *Table = NULL;
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid (TableGuid, &gST->ConfigurationTable[Index].VendorGuid)) {
      *Table = gST->ConfigurationTable[Index].VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

CHAR8 *
EfiLibGetPlatformLanguage ()
{
  VOID  *Value = NULL;
  UINTN  Size  = 0;
  if (EFI_ERROR (EfiLibGetVariableAlloc (u"PlatformLang", &gEfiGlobalVariableGuid, &Value, &Size))) {
    return NULL;
  }
  // The variable may be stored without a NUL, so one zeroed byte more is allocated: 5 bytes
  // "en-US" get 6.
  auto *Language = static_cast<CHAR8 *> (AllocateZeroPool (Size + 1));
  if (Language != NULL) {
    CopyMem (Language, Value, Size);
  }
  FreePool (Value);
  return Language;
}

// Returns a pool array that the caller frees, or NULL when nothing is found or a step fails. A
// NULL Protocol lists all handles.
EFI_HANDLE *
EfiLibLocateHandles (const EFI_GUID *Protocol)
{
  EFI_LOCATE_SEARCH_TYPE Type = Protocol == NULL ? AllHandles : ByProtocol;
  UINTN                  Size = 0;
  if (gBS->LocateHandle (Type, const_cast<EFI_GUID *> (Protocol), NULL, &Size, NULL) != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  // The extra zeroed slot ends the list with a NULL handle, as no count is returned: three 8-byte
  // handles take 24 + 8 = 32 bytes.
  auto *Handles = static_cast<EFI_HANDLE *> (AllocateZeroPool (Size + sizeof (EFI_HANDLE)));
  if (Handles == NULL) {
    return NULL;
  }
  if (EFI_ERROR (gBS->LocateHandle (Type, const_cast<EFI_GUID *> (Protocol), NULL, &Size, Handles))) {
    FreePool (Handles);
    return NULL;
  }
  return Handles;
}
