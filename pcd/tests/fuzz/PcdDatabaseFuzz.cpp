// Fuzz target: arbitrary bytes as the PCD databases. Input: a UINT16 size, that many bytes of
// PEI database (handed over in a HOB list; none when 0), then the DXE section. Whatever the
// driver accepts is then walked, described, read and given a SKU; nothing may read outside the
// buffers, leak, or stop at an assertion (a hang the fuzzer reports).
#include <pcd/PcdDatabase.h>

#include <Guid/HobList.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadedImage.h>

#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

const CHAR8 *const gEfiCallerBaseName = "PcdDatabaseFuzz";

namespace {

std::vector<UINT8>        mSection;
std::vector<UINT64>       mHobs;   // 8-byte aligned HOB list
EFI_LOADED_IMAGE_PROTOCOL mLoadedImage;
EFI_CONFIGURATION_TABLE   mTables[1];
EFI_SYSTEM_TABLE          mSystemTable;
EFI_BOOT_SERVICES         mBootServices;
EFI_RUNTIME_SERVICES      mRuntimeServices;
EFI_HANDLE const          kImage  = (EFI_HANDLE)0x1000;
EFI_HANDLE const          kVolume = (EFI_HANDLE)0x2000;

EFI_STATUS EFIAPI
FuzzAllocatePool (EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer)
{
  *Buffer = std::malloc (Size == 0 ? 1 : Size);
  if (*Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memset (*Buffer, 0xA5, Size);   // fresh pool is not zero
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FuzzFreePool (VOID *Buffer)
{
  std::free (Buffer);
  return EFI_SUCCESS;
}

EFI_TPL EFIAPI
FuzzRaiseTpl (EFI_TPL)
{
  return TPL_APPLICATION;
}

VOID EFIAPI
FuzzRestoreTpl (EFI_TPL)
{
}

EFI_STATUS EFIAPI
FuzzReadSection (const EFI_FIRMWARE_VOLUME2_PROTOCOL *, const EFI_GUID *, EFI_SECTION_TYPE, UINTN, VOID **Buffer,
                 UINTN *BufferSize, UINT32 *)
{
  // A buffer of exactly the section's size: any read past it is a sanitizer report.
  if (EFI_ERROR (FuzzAllocatePool (EfiBootServicesData, mSection.size (), Buffer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!mSection.empty ()) {
    std::memcpy (*Buffer, mSection.data (), mSection.size ());
  }
  *BufferSize = mSection.size ();
  return EFI_SUCCESS;
}

EFI_FIRMWARE_VOLUME2_PROTOCOL mVolume;

EFI_STATUS EFIAPI
FuzzHandleProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface)
{
  if (Handle == kImage && CompareGuid (Protocol, &gEfiLoadedImageProtocolGuid)) {
    *Interface = &mLoadedImage;
    return EFI_SUCCESS;
  }
  if (Handle == kVolume && CompareGuid (Protocol, &gEfiFirmwareVolume2ProtocolGuid)) {
    *Interface = &mVolume;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
FuzzGetVariable (CHAR16 *, EFI_GUID *, UINT32 *, UINTN *, VOID *)
{
  return EFI_NOT_FOUND;
}

VOID
Exercise ()
{
  UINTN Token = 0;
  for (UINTN Step = 0; Step < 512 && PcdGetNextToken (NULL, &Token) == EFI_SUCCESS; Step++) {
    EFI_PCD_INFO Info = {};
    if (!EFI_ERROR (PcdTokenGetInfo (Token, &Info)) && Info.PcdName != NULL) {
      FuzzFreePool (Info.PcdName);
    }
    UINT32 Word = PcdLocalTokenWord (PcdIsPeiToken (Token), Token);
    UINTN  Size = (Word & PcdDatumMask) >> PcdDatumShift;
    PcdGetWorker (Token, Size);
  }
  const EFI_GUID *Space = NULL;
  for (UINTN Step = 0; Step < 64 && PcdGetNextTokenSpace (&Space) == EFI_SUCCESS; Step++) {
    UINTN ExToken = 0;
    for (UINTN Walk = 0; Walk < 512 && PcdGetNextToken (Space, &ExToken) == EFI_SUCCESS; Walk++) {
      EFI_PCD_INFO Info = {};
      if (!EFI_ERROR (PcdGetInfo (Space, ExToken, &Info)) && Info.PcdName != NULL) {
        FuzzFreePool (Info.PcdName);
      }
    }
  }
  // One SKU change, to the first listed id that is not the default.
  const UINT8 *Dxe   = mPcdDatabase.Dxe.Bytes;
  UINTN        Table = PcdHeader (Dxe)->SkuIdTableOffset;
  UINT64       Count = PcdRead64 (Dxe, Table);
  for (UINT64 Index = 0; Index < Count && PcdGetSku () == 0; Index++) {
    UINT64 Sku = PcdRead64 (Dxe, Table + 8 + 8 * (UINTN)Index);
    if (Sku != 0) {
      PcdSetSku ((UINTN)Sku);
      break;
    }
  }
}

}  // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  mBootServices.AllocatePool   = FuzzAllocatePool;
  mBootServices.FreePool       = FuzzFreePool;
  mBootServices.RaiseTPL       = FuzzRaiseTpl;
  mBootServices.RestoreTPL     = FuzzRestoreTpl;
  mBootServices.HandleProtocol = FuzzHandleProtocol;
  mRuntimeServices.GetVariable = FuzzGetVariable;
  mVolume.ReadSection          = FuzzReadSection;
  mLoadedImage.DeviceHandle    = kVolume;
  mSystemTable.BootServices    = &mBootServices;
  mSystemTable.RuntimeServices = &mRuntimeServices;
  mSystemTable.ConfigurationTable = mTables;
  gST = &mSystemTable;
  gBS = &mBootServices;
  gRT = &mRuntimeServices;
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  if (Size < 2) {
    return 0;
  }
  size_t PeiSize = Data[0] | (Data[1] << 8);
  if (PeiSize > Size - 2) {
    return 0;
  }
  const uint8_t *Pei = Data + 2;
  mSection.assign (Pei + PeiSize, Data + Size);

  mSystemTable.NumberOfTableEntries = 0;
  if (PeiSize != 0) {
    // One GUID HOB with the PEI database, then the end of the list.
    size_t HobSize = (sizeof (EFI_HOB_GUID_TYPE) + PeiSize + 7) & ~(size_t)7;
    if (HobSize > 0xFFF8) {
      return 0;   // a HOB's length is 16 bits
    }
    mHobs.assign ((HobSize + sizeof (EFI_HOB_GENERIC_HEADER)) / 8, 0);
    auto *Hob              = (EFI_HOB_GUID_TYPE *)mHobs.data ();
    Hob->Header.HobType    = EFI_HOB_TYPE_GUID_EXTENSION;
    Hob->Header.HobLength  = (UINT16)HobSize;
    Hob->Name              = PcdDatabaseHobGuid;
    std::memcpy (Hob + 1, Pei, PeiSize);
    auto *End              = (EFI_HOB_GENERIC_HEADER *)((UINT8 *)mHobs.data () + HobSize);
    End->HobType           = EFI_HOB_TYPE_END_OF_HOB_LIST;
    End->HobLength         = sizeof (EFI_HOB_GENERIC_HEADER);
    mTables[0].VendorGuid  = gEfiHobListGuid;
    mTables[0].VendorTable = mHobs.data ();
    mSystemTable.NumberOfTableEntries = 1;
  }

  PcdDriverReset ();
  if (!EFI_ERROR (PcdDatabasesLoad (kImage))) {
    Exercise ();
    PcdDatabasesFree ();
  }
  return 0;
}
