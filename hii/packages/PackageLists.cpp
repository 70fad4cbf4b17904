// Package lists: registered from compiled packages, removed, listed and exported.
#include <hii/HiiLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>

namespace {

// The compiled form: a size word (the package's size plus 4), then the package.
constexpr UINT32 kSizeWordBytes = sizeof (UINT32);

constexpr UINT8 kEndPackage[] = { 0x04, 0x00, 0x00, EFI_HII_PACKAGE_END };

}  // namespace

EFI_HII_HANDLE
HiiAddPackageListArray (const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle, const VOID *const *Packages,
                        UINTN PackageCount)
{
  ASSERT (PackageListGuid != NULL);
  if (PackageListGuid == NULL || (Packages == NULL && PackageCount != 0) || !HiiLibReady ()) {
    return NULL;
  }

  // The list's length is a UINT32: its header, the packages and the end package must fit.
  UINT64 Sum = 0;
  for (UINTN Index = 0; Index < PackageCount; Index++) {
    if (Packages[Index] == NULL) {
      return NULL;
    }
    UINT32 SizeWord = ReadUnaligned32 (Packages[Index]);
    if (SizeWord < kSizeWordBytes) {
      return NULL;
    }
    Sum += SizeWord - kSizeWordBytes;
    if (Sum > MAX_UINT32 - sizeof (EFI_HII_PACKAGE_LIST_HEADER) - sizeof (kEndPackage)) {
      return NULL;
    }
  }
  if (Sum == 0) {
    return NULL;
  }

  UINTN  ListSize = (UINTN)Sum + sizeof (EFI_HII_PACKAGE_LIST_HEADER) + sizeof (kEndPackage);
  UINT8 *List     = static_cast<UINT8 *> (AllocateZeroPool (ListSize));
  if (List == NULL) {
    return NULL;
  }
  POOL_OWNER  FreeList (List);

  EFI_HII_PACKAGE_LIST_HEADER *Header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *> (List);
  CopyGuid (&Header->PackageListGuid, PackageListGuid);
  Header->PackageLength = (UINT32)ListSize;
  UINT8 *Next = List + sizeof (EFI_HII_PACKAGE_LIST_HEADER);
  for (UINTN Index = 0; Index < PackageCount; Index++) {
    UINT32 PackageSize = ReadUnaligned32 (Packages[Index]) - kSizeWordBytes;
    CopyMem (Next, static_cast<const UINT8 *> (Packages[Index]) + kSizeWordBytes, PackageSize);
    Next += PackageSize;
  }
  CopyMem (Next, kEndPackage, sizeof (kEndPackage));

  EFI_HII_HANDLE HiiHandle = NULL;
  if (EFI_ERROR (gHiiDatabase->NewPackageList (gHiiDatabase, Header, DeviceHandle, &HiiHandle))) {
    return NULL;
  }
  return HiiHandle;
}

VOID
HiiRemovePackageList (EFI_HII_HANDLE HiiHandle)
{
  ASSERT (HiiHandle != NULL);
  if (HiiHandle == NULL || !HiiLibReady ()) {
    return;
  }
  EFI_STATUS Status = gHiiDatabase->RemovePackageList (gHiiDatabase, HiiHandle);
  ASSERT_EFI_ERROR (Status);
}

EFI_HII_HANDLE *
HiiListAllHandles ()
{
  if (!HiiLibReady ()) {
    return NULL;
  }
  UINTN      Size      = 0;
  EFI_HII_HANDLE Probe = NULL;
  EFI_STATUS Status    = gHiiDatabase->ListPackageLists (gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, &Probe);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  // Room for the NULL handle that ends the array, which the database never writes.
  EFI_HII_HANDLE *Handles = static_cast<EFI_HII_HANDLE *> (AllocateZeroPool (Size + sizeof (EFI_HII_HANDLE)));
  if (Handles == NULL) {
    return NULL;
  }
  Status = gHiiDatabase->ListPackageLists (gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, Handles);
  if (EFI_ERROR (Status)) {
    FreePool (Handles);
    return NULL;
  }
  return Handles;
}

EFI_STATUS
HiiExportPackageListAlloc (EFI_HII_HANDLE HiiHandle, EFI_HII_PACKAGE_LIST_HEADER **List, UINTN *Size)
{
  ASSERT_RETURN (List != NULL && Size != NULL, EFI_INVALID_PARAMETER);
  if (!HiiLibReady ()) {
    return EFI_NOT_FOUND;
  }
  UINTN                       ExportSize = 0;
  EFI_HII_PACKAGE_LIST_HEADER Probe      = {};
  EFI_STATUS Status = gHiiDatabase->ExportPackageLists (gHiiDatabase, HiiHandle, &ExportSize, &Probe);
  if (Status == EFI_SUCCESS) {
    return EFI_NOT_FOUND;   // nothing was exported
  }
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  if (ExportSize < sizeof (EFI_HII_PACKAGE_LIST_HEADER)) {
    return EFI_VOLUME_CORRUPTED;
  }
  EFI_HII_PACKAGE_LIST_HEADER *Export = static_cast<EFI_HII_PACKAGE_LIST_HEADER *> (AllocatePool (ExportSize));
  if (Export == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gHiiDatabase->ExportPackageLists (gHiiDatabase, HiiHandle, &ExportSize, Export);
  if (!EFI_ERROR (Status) && (ExportSize < sizeof (EFI_HII_PACKAGE_LIST_HEADER) ||
                              Export->PackageLength < sizeof (EFI_HII_PACKAGE_LIST_HEADER) ||
                              Export->PackageLength > ExportSize)) {
    Status = EFI_VOLUME_CORRUPTED;
  }
  if (EFI_ERROR (Status)) {
    FreePool (Export);
    return Status;
  }
  *List = Export;
  *Size = ExportSize;
  return EFI_SUCCESS;
}

EFI_STATUS
HiiCollectFormSetOpCodes (EFI_HII_HANDLE HiiHandle, UINT8 **Buffer, UINTN *BufferSize)
{
  ASSERT_RETURN (Buffer != NULL && BufferSize != NULL, EFI_INVALID_PARAMETER);
  *Buffer     = NULL;
  *BufferSize = 0;

  EFI_HII_PACKAGE_LIST_HEADER *Export     = NULL;
  UINTN                        ExportSize = 0;
  EFI_STATUS Status = HiiExportPackageListAlloc (HiiHandle, &Export, &ExportSize);
  if (Status == EFI_NOT_FOUND) {
    return EFI_NOT_FOUND;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  POOL_OWNER  FreeExport (Export);

  const UINT8 *Bytes     = reinterpret_cast<const UINT8 *> (Export);
  UINT8       *Collected = NULL;
  UINTN        Size      = 0;
  Status                 = EFI_NOT_FOUND;
  UINTN Offset           = sizeof (EFI_HII_PACKAGE_LIST_HEADER);
  while (Offset + sizeof (EFI_HII_PACKAGE_HEADER) <= Export->PackageLength) {
    UINT32 Word          = ReadUnaligned32 (Bytes + Offset);
    UINT32 PackageLength = Word & EFI_HII_PACKAGE_LENGTH_MASK;
    UINT8  PackageType   = (UINT8)(Word >> EFI_HII_PACKAGE_TYPE_SHIFT);
    // A package that does not fit its list ends the walk.
    if (PackageLength < sizeof (EFI_HII_PACKAGE_HEADER) || PackageLength > Export->PackageLength - Offset) {
      break;
    }
    if (PackageType == EFI_HII_PACKAGE_FORMS) {
      UINTN OpOffset = sizeof (EFI_HII_PACKAGE_HEADER);
      while (OpOffset + sizeof (EFI_IFR_OP_HEADER) <= PackageLength) {
        const UINT8 *OpCode = Bytes + Offset + OpOffset;
        UINTN        Length = OpCode[1] & EFI_IFR_LENGTH_MASK;
        if (Length == 0 || Length > PackageLength - OpOffset) {
          break;
        }
        if (OpCode[0] == EFI_IFR_FORM_SET_OP) {
          UINT8 *Grown = static_cast<UINT8 *> (ReallocatePool (Size, Size + Length, Collected));
          if (Grown == NULL) {
            *Buffer     = Collected;
            *BufferSize = Size;
            return EFI_OUT_OF_RESOURCES;
          }
          Collected = Grown;
          CopyMem (Collected + Size, OpCode, Length);
          Size  += Length;
          Status = EFI_SUCCESS;
          break;
        }
        OpOffset += Length;
      }
    }
    Offset += PackageLength;
  }
  *Buffer     = Collected;
  *BufferSize = Size;
  return Status;
}
