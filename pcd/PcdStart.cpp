// Start-up: the DXE database from the driver's own firmware file, the PEI database from the HOB
// list, their checks, the counts every other routine uses, and the protocol installation.
#include "PcdDatabase.h"

#include <Guid/HobList.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/VariableLock.h>

#include <support/DebugLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

PCD_DATABASE      mPcdDatabase;
UINTN             mPcdTotalTokenCount;
LIST_ENTRY       *mCallbackFnTable;
UINTN             mVpdBaseAddress;
BOOLEAN           mVpdBaseAddressKnown;
TplLock           mPcdDatabaseLock = TPL_LOCK_INIT (TPL_NOTIFY);
const EFI_GUID  **mTokenSpaceList;
UINTN             mTokenSpaceCount;

namespace {

EFI_HANDLE mPcdHandle;
EFI_EVENT  mVariableLockEvent;
VOID      *mVariableLockRegistration;

// The raw section of the driver's own file, in pool the volume allocated.
EFI_STATUS
ReadDxeSection (EFI_HANDLE ImageHandle, VOID **Section, UINTN *SectionSize)
{
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  EFI_STATUS Status = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage);
  if (EFI_ERROR (Status) || LoadedImage == NULL) {
    return EFI_NOT_FOUND;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = NULL;
  if (LoadedImage->DeviceHandle == NULL ||
      EFI_ERROR (gBS->HandleProtocol (LoadedImage->DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&Volume)) ||
      Volume == NULL) {
    return EFI_NOT_FOUND;
  }
  UINT32 AuthenticationStatus = 0;
  *Section                    = NULL;
  *SectionSize                = 0;
  return Volume->ReadSection (Volume, &PcdDriverFileGuid, EFI_SECTION_RAW, 0, Section, SectionSize,
                              &AuthenticationStatus);
}

// The first two PCD database HOBs: the PEI database in use and the full image with its deltas.
VOID
FindPeiHobs (UINT8 **InUse, UINTN *InUseSize, const UINT8 **Full, UINTN *FullSize)
{
  *InUse = NULL;
  *Full  = NULL;
  VOID *HobList = NULL;
  if (EFI_ERROR (EfiLibGetConfigurationTable (&gEfiHobListGuid, &HobList)) || HobList == NULL) {
    DEBUG ((DEBUG_WARN, "Kelvath - No HOB list: the PEI database is empty.\n"));
    return;
  }
  for (UINT8 *Hob = (UINT8 *)HobList;;) {
    EFI_HOB_GENERIC_HEADER Header;
    CopyMem (&Header, Hob, sizeof Header);
    if (Header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header.HobLength < sizeof (EFI_HOB_GENERIC_HEADER)) {
      return;   // a zero length would never reach the end
    }
    if (Header.HobType == EFI_HOB_TYPE_GUID_EXTENSION && Header.HobLength >= sizeof (EFI_HOB_GUID_TYPE) &&
        CompareGuid (&((EFI_HOB_GUID_TYPE *)Hob)->Name, &PcdDatabaseHobGuid)) {
      UINT8 *Data = Hob + sizeof (EFI_HOB_GUID_TYPE);
      UINTN  Size = Header.HobLength - sizeof (EFI_HOB_GUID_TYPE);
      if (*InUse == NULL) {
        *InUse     = Data;
        *InUseSize = Size;
      } else {
        *Full     = Data;
        *FullSize = Size;
        return;
      }
    }
    Hob += Header.HobLength;
  }
}

VOID
DeriveCounts ()
{
  const PCD_DATABASE_HEADER *Pei = PcdHeader (mPcdDatabase.Pei.Bytes);
  const PCD_DATABASE_HEADER *Dxe = PcdHeader (mPcdDatabase.Dxe.Bytes);
  mPcdDatabase.PeiLocalTokenCount = Pei->LocalTokenCount;
  mPcdDatabase.DxeLocalTokenCount = Dxe->LocalTokenCount;
  mPcdDatabase.PeiExTokenCount    = Pei->ExTokenCount;
  mPcdDatabase.DxeExTokenCount    = Dxe->ExTokenCount;
  mPcdDatabase.PeiGuidTableSize   = Pei->GuidTableCount;
  mPcdDatabase.DxeGuidTableSize   = Dxe->GuidTableCount;
  mPcdDatabase.PeiNexTokenCount   = Pei->LocalTokenCount - Pei->ExTokenCount;
  mPcdDatabase.DxeNexTokenCount   = Dxe->LocalTokenCount - Dxe->ExTokenCount;
  mPcdDatabase.PeiExMapTableEmpty = Pei->ExTokenCount == 0;
  mPcdDatabase.DxeExMapTableEmpty = Dxe->ExTokenCount == 0;
  mPcdDatabase.PeiDatabaseEmpty   = Pei->LocalTokenCount == 0;
  mPcdTotalTokenCount             = Pei->LocalTokenCount + Dxe->LocalTokenCount;
}

// The VPD base: the 64-bit ex token 0x30006 of the module token space, when the database has it.
VOID
ReadVpdBaseAddress ()
{
  mVpdBaseAddressKnown = FALSE;
  UINTN TokenNumber    = PcdFindExToken (&gEfiQuolmModulePkgTokenSpaceGuid, PcdVpdBaseExToken);
  if (TokenNumber == 0 || DxePcdGetSize (TokenNumber) != sizeof (UINT64) ||
      (PcdLocalTokenWord (PcdIsPeiToken (TokenNumber), TokenNumber) & PcdKindMask) == PcdKindVpd) {
    DEBUG ((DEBUG_ERROR, "Kelvath - The database has no VPD base address token: VPD tokens cannot be read.\n"));
    return;
  }
  const VOID *Value = PcdGetWorker (TokenNumber, sizeof (UINT64));
  if (Value != NULL) {
    mVpdBaseAddress      = (UINTN)ReadUnaligned64 ((const UINT64 *)Value);
    mVpdBaseAddressKnown = TRUE;
  }
}

}  // namespace

VOID
PcdDatabasesFree ()
{
  if (mPcdDatabase.Dxe.Bytes != NULL) {
    FreePool (mPcdDatabase.Dxe.Bytes);
  }
  if (mPcdDatabase.Dxe.HiiValues != NULL) {
    FreePool (mPcdDatabase.Dxe.HiiValues);
  }
  if (mPcdDatabase.Pei.HiiValues != NULL) {
    FreePool (mPcdDatabase.Pei.HiiValues);
  }
  if (mPcdDatabase.PeiOwned) {
    FreePool (mPcdDatabase.Pei.Bytes);
  }
  if (mPcdDatabase.DxeSection != NULL) {
    FreePool ((VOID *)mPcdDatabase.DxeSection);
  }
  if (mCallbackFnTable != NULL) {
    FreePool (mCallbackFnTable);
  }
  if (mTokenSpaceList != NULL) {
    FreePool (mTokenSpaceList);
  }
  PcdDriverReset ();
}

VOID
PcdDriverReset ()
{
  ZeroMem (&mPcdDatabase, sizeof mPcdDatabase);
  mPcdTotalTokenCount       = 0;
  mCallbackFnTable          = NULL;
  mVpdBaseAddress           = 0;
  mVpdBaseAddressKnown      = FALSE;
  mPcdDatabaseLock          = TPL_LOCK_INIT (TPL_NOTIFY);
  mTokenSpaceList           = NULL;
  mTokenSpaceCount          = 0;
  mPcdHandle                = NULL;
  mVariableLockEvent        = NULL;
  mVariableLockRegistration = NULL;
}

EFI_STATUS
PcdDatabasesLoad (EFI_HANDLE ImageHandle)
{
  VOID      *Section     = NULL;
  UINTN      SectionSize = 0;
  EFI_STATUS Status      = ReadDxeSection (ImageHandle, &Section, &SectionSize);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "Kelvath - The DXE database section cannot be read: %r.\n", Status));
    return Status;
  }
  mPcdDatabase.DxeSection     = (const UINT8 *)Section;
  mPcdDatabase.DxeSectionSize = SectionSize;
  SCOPE_GUARD Undo ([] { PcdDatabasesFree (); });

  UINTN DxeMemorySize = 0;
  Status = PcdDatabaseHeaderCheck ("DXE", (const UINT8 *)Section, SectionSize, &DxeMemorySize);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINT8 *KelvathDb = (UINT8 *)AllocateZeroPool (DxeMemorySize);
  UINT8 *DxeValues = (UINT8 *)AllocateZeroPool (DxeMemorySize);
  mPcdDatabase.Dxe = { KelvathDb, DxeMemorySize, DxeValues };
  if (KelvathDb == NULL || DxeValues == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem (KelvathDb, Section, PcdHeader ((const UINT8 *)Section)->Length);

  UINT8       *PeiInUse     = NULL;
  UINTN        PeiInUseSize = 0;
  const UINT8 *PeiFull      = NULL;
  UINTN        PeiFullSize  = 0;
  FindPeiHobs (&PeiInUse, &PeiInUseSize, &PeiFull, &PeiFullSize);
  UINTN PeiMemorySize = sizeof (PCD_DATABASE_HEADER);
  if (PeiInUse != NULL) {
    Status = PcdDatabaseHeaderCheck ("PEI", PeiInUse, PeiInUseSize, &PeiMemorySize);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    mPcdDatabase.Pei.Bytes    = PeiInUse;
    mPcdDatabase.PeiImage     = PeiFull;
    mPcdDatabase.PeiImageSize = PeiFullSize;
    if (PeiFull != NULL && PeiFullSize < PcdHeader (PeiInUse)->Length) {
      DEBUG ((DEBUG_ERROR, "Kelvath - The full PEI image is shorter than the PEI database: its SKU deltas are ignored.\n"));
      mPcdDatabase.PeiImage = NULL;
    }
  } else {
    // No PEI phase handed a database over: an empty one, every count 0.
    mPcdDatabase.Pei.Bytes = (UINT8 *)AllocateZeroPool (sizeof (PCD_DATABASE_HEADER));
    mPcdDatabase.PeiOwned  = TRUE;
    ASSERT_RETURN (mPcdDatabase.Pei.Bytes != NULL, EFI_OUT_OF_RESOURCES);
  }
  mPcdDatabase.Pei.MemorySize = PeiMemorySize;
  mPcdDatabase.Pei.HiiValues  = (UINT8 *)AllocateZeroPool (PeiMemorySize);
  if (mPcdDatabase.Pei.HiiValues == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  UINTN Total = (UINTN)PcdHeader (mPcdDatabase.Pei.Bytes)->LocalTokenCount + PcdHeader (KelvathDb)->LocalTokenCount;
  if (Total > MAX_UINT16) {
    DEBUG ((DEBUG_ERROR, "Kelvath - DXE database refused: with the PEI database, %d tokens, more than token numbers can name.\n",
            (UINT32)Total));
    return EFI_VOLUME_CORRUPTED;
  }
  if (PeiInUse != NULL) {
    Status = PcdDatabaseCheck ("PEI", PeiInUse, PeiInUseSize, 1);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  Status = PcdDatabaseCheck ("DXE", KelvathDb, DxeMemorySize,
                             (UINTN)PcdHeader (mPcdDatabase.Pei.Bytes)->LocalTokenCount + 1);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  DeriveCounts ();

  // The SKU the PEI phase chose: only the DXE half is left to apply.
  UINT64 PeiSku = PcdHeader (mPcdDatabase.Pei.Bytes)->SystemSkuId;
  if (PeiSku != 0) {
    Status = PcdApplySkuDelta (PeiSku, FALSE);
    if (EFI_ERROR (Status)) {
      DEBUG ((DEBUG_ERROR, "Kelvath - The DXE database has no usable delta for the PEI SKU 0x%lx.\n", PeiSku));
      return Status;
    }
    PcdHeader (KelvathDb)->SystemSkuId = PeiSku;
  }

  UINTN ExCount    = mPcdDatabase.PeiExTokenCount + mPcdDatabase.DxeExTokenCount;
  mTokenSpaceList  = (const EFI_GUID **)AllocateZeroPool ((ExCount + 1) * sizeof (EFI_GUID *));
  mCallbackFnTable = (LIST_ENTRY *)AllocateZeroPool ((mPcdTotalTokenCount + 1) * sizeof (LIST_ENTRY));
  PCD_ASSERT_TEXT (mCallbackFnTable != NULL, "mCallbackFnTable != ((void *) 0)");
  if (mTokenSpaceList == NULL || mCallbackFnTable == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < mPcdTotalTokenCount; Index++) {
    InitializeListHead (&mCallbackFnTable[Index]);
  }
  Undo.Dismiss ();
  return EFI_SUCCESS;
}

EFI_STATUS
PcdDriverStart (EFI_HANDLE ImageHandle)
{
  VOID *Installed = NULL;
  if (!EFI_ERROR (gBS->LocateProtocol (&gPcdProtocolGuid, NULL, &Installed))) {
    PCD_ASSERT_TEXT (FALSE, "&gPcdProtocolGuid already installed in database");
    return EFI_ALREADY_STARTED;
  }
  PcdDriverReset ();
  EFI_STATUS Status = PcdDatabasesLoad (ImageHandle);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  mPcdHandle = NULL;
  Status = gBS->InstallMultipleProtocolInterfaces (&mPcdHandle, &gPcdProtocolGuid, &mPcdInstance,
                                                   &gEfiPcdProtocolGuid, &mEfiPcdInstance, NULL);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    PcdDatabasesFree ();
    return Status;
  }
  Status = gBS->InstallMultipleProtocolInterfaces (&mPcdHandle, &gGetPcdInfoProtocolGuid, &mPcdInfoInstance,
                                                   &gEfiGetPcdInfoProtocolGuid, &mEfiPcdInfoInstance, NULL);
  ASSERT_EFI_ERROR (Status);

  // Variables of read-only tokens are locked as soon as the lock service exists; the event is
  // signalled once for a service that is there already.
  EFI_STATUS EventStatus = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PcdVariableLockNotify, NULL,
                                             &mVariableLockEvent);
  ASSERT_EFI_ERROR (EventStatus);
  if (!EFI_ERROR (EventStatus)) {
    EventStatus = gBS->RegisterProtocolNotify (&gVariableLockProtocolGuid, mVariableLockEvent,
                                               &mVariableLockRegistration);
    ASSERT_EFI_ERROR (EventStatus);
    gBS->SignalEvent (mVariableLockEvent);
  }

  ReadVpdBaseAddress ();
  return Status;
}
