// SKU selection (the delta records after each image) and the locking of read-only variables.
#include "PcdDatabase.h"

#include <Protocol/VariableLock.h>

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

UINTN
AlignUp8 (UINTN Value)
{
  return (Value + 7) & ~(UINTN)7;
}

struct SKU_RECORD {
  const UINT8 *Patches;
  UINTN        PatchCount;
};

// The first record of SkuId with compared id 0 among the records after the image's Length
// bytes, up to Size. A record that does not fit, or a length that cannot move the walk on, ends
// it as EFI_VOLUME_CORRUPTED.
EFI_STATUS
FindSkuRecord (const CHAR8 *What, const UINT8 *Image, UINTN Length, UINTN Size, UINT64 SkuId, SKU_RECORD *Record)
{
  for (UINTN At = AlignUp8 (Length); At < Size;) {
    if (Size - At < PcdSkuDeltaHeaderSize) {
      break;   // padding after the last record
    }
    UINT32 RecordLength = PcdRead32 (Image, At + 16);
    if (RecordLength < PcdSkuDeltaHeaderSize || RecordLength > Size - At ||
        (RecordLength - PcdSkuDeltaHeaderSize) % 4 != 0) {
      DEBUG ((DEBUG_ERROR, "Kelvath - A SKU delta record of the %a database has a bad length (%d).\n", What,
              RecordLength));
      return EFI_VOLUME_CORRUPTED;
    }
    if (PcdRead64 (Image, At) == SkuId && PcdRead64 (Image, At + 8) == 0) {
      Record->Patches    = Image + At + PcdSkuDeltaHeaderSize;
      Record->PatchCount = (RecordLength - PcdSkuDeltaHeaderSize) / 4;
      return EFI_SUCCESS;
    }
    At = AlignUp8 (At + RecordLength);
  }
  return EFI_NOT_FOUND;
}

// Applies Record to a copy of the database in use and checks the copy like a new image: a patch
// may neither leave the database nor touch its header, nor break a table.
EFI_STATUS
PatchedCopy (const CHAR8 *What, const PCD_DATABASE_VIEW *View, const SKU_RECORD &Record, UINT8 **Copy)
{
  UINT8 *Bytes = (UINT8 *)AllocateCopyPool (View->MemorySize, View->Bytes);
  if (Bytes == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Record.PatchCount; Index++) {
    UINT32 Patch  = PcdRead32 (Record.Patches, 4 * Index);
    UINTN  Offset = Patch & PcdSkuPatchOffsetMask;
    if (Offset < sizeof (PCD_DATABASE_HEADER) || Offset >= View->MemorySize) {
      DEBUG ((DEBUG_ERROR, "Kelvath - A SKU delta of the %a database patches offset 0x%x, outside its values.\n", What,
              (UINT32)Offset));
      FreePool (Bytes);
      return EFI_VOLUME_CORRUPTED;
    }
    Bytes[Offset] = (UINT8)(Patch >> 24);
  }
  EFI_STATUS Status = PcdDatabaseCheck (What, Bytes, View->MemorySize,
                                         View == &mPcdDatabase.Pei ? 1 : mPcdDatabase.PeiLocalTokenCount + 1);
  if (EFI_ERROR (Status)) {
    FreePool (Bytes);
    return Status;
  }
  *Copy = Bytes;
  return EFI_SUCCESS;
}

// Locks the variable of every read-only HII token of one database.
VOID
PcdLockReadOnlyVariables (BOOLEAN IsPeiDb, VARIABLE_LOCK_PROTOCOL *VariableLock)
{
  const UINT8 *Database = IsPeiDb ? mPcdDatabase.Pei.Bytes : mPcdDatabase.Dxe.Bytes;
  UINTN        First    = IsPeiDb ? 1 : mPcdDatabase.PeiLocalTokenCount + 1;
  UINTN        Last     = IsPeiDb ? mPcdDatabase.PeiLocalTokenCount : mPcdTotalTokenCount;
  for (UINTN TokenNumber = First; TokenNumber <= Last; TokenNumber++) {
    UINT32 Word = PcdLocalTokenWord (IsPeiDb, TokenNumber);
    if ((Word & PcdHiiBit) == 0) {
      continue;
    }
    UINTN Entry = Word & PcdOffsetMask;
    if ((PcdRead16 (Database, Entry + 16) & PcdHiiPropertyReadOnly) == 0) {
      continue;
    }
    const CHAR16   *Name   = PcdStringAt (Database, PcdRead32 (Database, Entry));
    const EFI_GUID *Vendor = PcdGuidEntry (Database, PcdRead16 (Database, Entry + 8));
    EFI_STATUS      Status = VariableLock->RequestToLock (VariableLock, Name, Vendor);
    ASSERT_EFI_ERROR (Status);
  }
}

}  // namespace

EFI_STATUS
PcdApplySkuDelta (UINT64 SkuId, BOOLEAN WithPeiHalf)
{
  // Both halves are found and checked before either database changes.
  UINT8     *PeiCopy = NULL;
  EFI_STATUS Status  = EFI_SUCCESS;
  if (WithPeiHalf && mPcdDatabase.PeiImage != NULL) {
    SKU_RECORD Record;
    Status = FindSkuRecord ("PEI", mPcdDatabase.PeiImage, PcdHeader (mPcdDatabase.Pei.Bytes)->Length,
                            mPcdDatabase.PeiImageSize, SkuId, &Record);
    if (!EFI_ERROR (Status)) {
      Status = PatchedCopy ("PEI", &mPcdDatabase.Pei, Record, &PeiCopy);
    }
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  SKU_RECORD Record;
  UINT8     *DxeCopy = NULL;
  Status = FindSkuRecord ("DXE", mPcdDatabase.DxeSection, PcdHeader (mPcdDatabase.Dxe.Bytes)->Length,
                          mPcdDatabase.DxeSectionSize, SkuId, &Record);
  if (!EFI_ERROR (Status)) {
    Status = PatchedCopy ("DXE", &mPcdDatabase.Dxe, Record, &DxeCopy);
  }
  if (EFI_ERROR (Status)) {
    if (PeiCopy != NULL) {
      FreePool (PeiCopy);
    }
    return Status;
  }
  if (PeiCopy != NULL) {
    CopyMem (mPcdDatabase.Pei.Bytes, PeiCopy, mPcdDatabase.Pei.MemorySize);
    FreePool (PeiCopy);
  }
  CopyMem (mPcdDatabase.Dxe.Bytes, DxeCopy, mPcdDatabase.Dxe.MemorySize);
  FreePool (DxeCopy);
  return EFI_SUCCESS;
}

VOID EFIAPI
PcdSetSku (UINTN SkuId)
{
  PCD_DATABASE_HEADER *Header = PcdHeader (mPcdDatabase.Dxe.Bytes);
  DEBUG ((DEBUG_INFO, "Kelvath - SkuId 0x%lx is to be set.\n", (UINT64)SkuId));
  if (SkuId == Header->SystemSkuId) {
    DEBUG ((DEBUG_INFO, "Kelvath - SkuId is same to current system Sku.\n"));
    return;
  }
  if (Header->SystemSkuId != 0) {
    DEBUG ((DEBUG_ERROR, "Kelvath - The SKU Id could be changed only once."));
    DEBUG ((DEBUG_ERROR, "Kelvath - The SKU Id was set to 0x%lx already, it could not be set to 0x%lx any more.",
            Header->SystemSkuId, (UINT64)SkuId));
    PCD_ASSERT_FALSE ();
    return;
  }
  UINTN  SkuTable = Header->SkuIdTableOffset;
  UINT64 Count    = PcdRead64 (mPcdDatabase.Dxe.Bytes, SkuTable);
  for (UINT64 Index = 0; Index < Count; Index++) {
    if (PcdRead64 (mPcdDatabase.Dxe.Bytes, SkuTable + 8 + 8 * (UINTN)Index) != SkuId) {
      continue;
    }
    DEBUG ((DEBUG_INFO, "Kelvath - SkuId is found in SkuId table.\n"));
    if (!EFI_ERROR (PcdApplySkuDelta (SkuId, TRUE))) {
      // The patched copy replaced the header too: read it again.
      Header              = PcdHeader (mPcdDatabase.Dxe.Bytes);
      Header->SystemSkuId = SkuId;
      DEBUG ((DEBUG_INFO, "Kelvath - Set current SKU Id to 0x%lx.\n", (UINT64)SkuId));
      return;
    }
  }
  DEBUG ((DEBUG_ERROR, "Kelvath - Invalid input SkuId, the default SKU Id will be still used.\n"));
}

VOID EFIAPI
PcdVariableLockNotify (EFI_EVENT Event, VOID *Context)
{
  VARIABLE_LOCK_PROTOCOL *VariableLock = NULL;
  if (EFI_ERROR (gBS->LocateProtocol (&gVariableLockProtocolGuid, NULL, (VOID **)&VariableLock)) ||
      VariableLock == NULL) {
    DEBUG ((DEBUG_WARN, "Kelvath - No variable-lock service yet: read-only variables are locked once it is installed.\n"));
    return;
  }
  PcdLockReadOnlyVariables (TRUE, VariableLock);
  PcdLockReadOnlyVariables (FALSE, VariableLock);
}
