// The DXE services table. hostfw has no firmware volumes to dispatch from, so Dispatch always
// finds nothing left; the memory space map is the memory map seen as GCD descriptors; changing
// the memory or I/O space is not supported.
#include "devices/tables/Tables.h"

#include <Guid/DxeServices.h>

#include <algorithm>
#include <cstring>

namespace hostfw {

namespace {

constexpr UINT64 kAddressSpaceEnd = 1ULL << 48;

EFI_GCD_MEMORY_TYPE
GcdTypeOf (UINT32 MemoryType)
{
  switch (MemoryType) {
    case EfiMemoryMappedIO:
    case EfiMemoryMappedIOPortSpace:
      return EfiGcdMemoryTypeMemoryMappedIo;
    case EfiReservedMemoryType:
    case EfiUnusableMemory:
      return EfiGcdMemoryTypeReserved;
    case EfiPersistentMemory:
      return EfiGcdMemoryTypePersistent;
    default:
      return EfiGcdMemoryTypeSystemMemory;
  }
}

// The whole address space in ascending order: the memory map's ranges, the gaps between them
// as non-existent.
bool
BuildMemorySpaceMap (std::vector<EFI_GCD_MEMORY_SPACE_DESCRIPTOR> *Map)
{
  UINTN  Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  EFI_STATUS Status = CoreGetMemoryMap (&Size, nullptr, &Key, &DescriptorSize, &Version);
  std::vector<UINT8> Buffer;
  while (Status == EFI_BUFFER_TOO_SMALL) {
    Size += 4 * DescriptorSize;
    Buffer.assign (Size, 0);
    Status = CoreGetMemoryMap (&Size, (EFI_MEMORY_DESCRIPTOR *)Buffer.data (), &Key, &DescriptorSize, &Version);
  }
  if (EFI_ERROR (Status) || DescriptorSize < sizeof (EFI_MEMORY_DESCRIPTOR)) {
    return false;
  }
  std::vector<EFI_MEMORY_DESCRIPTOR> Ranges;
  for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
    EFI_MEMORY_DESCRIPTOR Entry;
    memcpy (&Entry, Buffer.data () + Offset, sizeof Entry);
    Ranges.push_back (Entry);
  }
  std::sort (Ranges.begin (), Ranges.end (), [] (const EFI_MEMORY_DESCRIPTOR &A, const EFI_MEMORY_DESCRIPTOR &B) {
    return A.PhysicalStart < B.PhysicalStart;
  });
  Map->clear ();
  UINT64 Next = 0;
  auto AddGap = [Map] (UINT64 From, UINT64 To) {
    if (To > From) {
      Map->push_back ({ From, To - From, 0, 0, EfiGcdMemoryTypeNonExistent, nullptr, nullptr });
    }
  };
  for (const EFI_MEMORY_DESCRIPTOR &Range : Ranges) {
    UINT64 Length = Range.NumberOfPages * EFI_PAGE_SIZE;
    if (Range.PhysicalStart < Next || Length == 0) {
      continue;
    }
    AddGap (Next, Range.PhysicalStart);
    Map->push_back ({ Range.PhysicalStart, Length, Range.Attribute, Range.Attribute, GcdTypeOf (Range.Type),
                      nullptr, nullptr });
    Next = Range.PhysicalStart + Length;
  }
  AddGap (Next, kAddressSpaceEnd);
  return true;
}

EFI_STATUS EFIAPI
DxeAddMemorySpace (EFI_GCD_MEMORY_TYPE GcdMemoryType, EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length,
                   UINT64 Capabilities)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DxeAllocateMemorySpace (EFI_GCD_ALLOCATE_TYPE GcdAllocateType, EFI_GCD_MEMORY_TYPE GcdMemoryType, UINTN Alignment,
                        UINT64 Length, EFI_PHYSICAL_ADDRESS *BaseAddress, EFI_HANDLE ImageHandle,
                        EFI_HANDLE DeviceHandle)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DxeFreeMemorySpace (EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DxeRemoveMemorySpace (EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DxeGetMemorySpaceDescriptor (EFI_PHYSICAL_ADDRESS BaseAddress, EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor)
{
  if (Descriptor == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_GCD_MEMORY_SPACE_DESCRIPTOR> Map;
  if (!BuildMemorySpaceMap (&Map)) {
    return EFI_DEVICE_ERROR;
  }
  for (const EFI_GCD_MEMORY_SPACE_DESCRIPTOR &Entry : Map) {
    if (BaseAddress >= Entry.BaseAddress && BaseAddress - Entry.BaseAddress < Entry.Length) {
      *Descriptor = Entry;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
DxeSetMemorySpaceAttributes (EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length, UINT64 Attributes)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DxeGetMemorySpaceMap (UINTN *NumberOfDescriptors, EFI_GCD_MEMORY_SPACE_DESCRIPTOR **MemorySpaceMap)
{
  if (NumberOfDescriptors == nullptr || MemorySpaceMap == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_GCD_MEMORY_SPACE_DESCRIPTOR> Map;
  if (!BuildMemorySpaceMap (&Map)) {
    return EFI_DEVICE_ERROR;
  }
  // The caller frees the copy with FreePool.
  VOID *Copy = nullptr;
  EFI_STATUS Status = CoreAllocatePool (EfiBootServicesData, Map.size () * sizeof (Map[0]), &Copy);
  if (EFI_ERROR (Status)) {
    return EFI_OUT_OF_RESOURCES;
  }
  memcpy (Copy, Map.data (), Map.size () * sizeof (Map[0]));
  *NumberOfDescriptors = Map.size ();
  *MemorySpaceMap      = (EFI_GCD_MEMORY_SPACE_DESCRIPTOR *)Copy;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
DxeAddIoSpace (EFI_GCD_IO_TYPE GcdIoType, EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DxeAllocateIoSpace (EFI_GCD_ALLOCATE_TYPE GcdAllocateType, EFI_GCD_IO_TYPE GcdIoType, UINTN Alignment, UINT64 Length,
                    EFI_PHYSICAL_ADDRESS *BaseAddress, EFI_HANDLE ImageHandle, EFI_HANDLE DeviceHandle)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DxeFreeIoSpace (EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DxeRemoveIoSpace (EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DxeGetIoSpaceDescriptor (EFI_PHYSICAL_ADDRESS BaseAddress, EFI_GCD_IO_SPACE_DESCRIPTOR *Descriptor)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DxeGetIoSpaceMap (UINTN *NumberOfDescriptors, EFI_GCD_IO_SPACE_DESCRIPTOR **IoSpaceMap)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DxeDispatch ()
{
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
DxeSchedule (EFI_HANDLE FirmwareVolumeHandle, const EFI_GUID *FileName)
{
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
DxeTrust (EFI_HANDLE FirmwareVolumeHandle, const EFI_GUID *FileName)
{
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
DxeProcessFirmwareVolume (const VOID *FirmwareVolumeHeader, UINTN Size, EFI_HANDLE *FirmwareVolumeHandle)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DxeSetMemorySpaceCapabilities (EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length, UINT64 Capabilities)
{
  return EFI_UNSUPPORTED;
}

constexpr DXE_SERVICES mDxeServicesTemplate = {
  .Hdr = { DXE_SERVICES_SIGNATURE, DXE_SERVICES_REVISION, sizeof (DXE_SERVICES), 0, 0 },
  .AddMemorySpace             = DxeAddMemorySpace,
  .AllocateMemorySpace        = DxeAllocateMemorySpace,
  .FreeMemorySpace            = DxeFreeMemorySpace,
  .RemoveMemorySpace          = DxeRemoveMemorySpace,
  .GetMemorySpaceDescriptor   = DxeGetMemorySpaceDescriptor,
  .SetMemorySpaceAttributes   = DxeSetMemorySpaceAttributes,
  .GetMemorySpaceMap          = DxeGetMemorySpaceMap,
  .AddIoSpace                 = DxeAddIoSpace,
  .AllocateIoSpace            = DxeAllocateIoSpace,
  .FreeIoSpace                = DxeFreeIoSpace,
  .RemoveIoSpace              = DxeRemoveIoSpace,
  .GetIoSpaceDescriptor       = DxeGetIoSpaceDescriptor,
  .GetIoSpaceMap              = DxeGetIoSpaceMap,
  .Dispatch                   = DxeDispatch,
  .Schedule                   = DxeSchedule,
  .Trust                      = DxeTrust,
  .ProcessFirmwareVolume      = DxeProcessFirmwareVolume,
  .SetMemorySpaceCapabilities = DxeSetMemorySpaceCapabilities,
};

}  // namespace

void
DxeServicesInstall ()
{
  DXE_SERVICES *Table = (DXE_SERVICES *)TablePagesAllocate (EfiBootServicesData, sizeof (DXE_SERVICES));
  if (Table == nullptr) {
    DebugLog ("tables: no memory for the DXE services table");
    return;
  }
  *Table = mDxeServicesTemplate;
  Table->Hdr.CRC32 = Crc32 (Table, sizeof (DXE_SERVICES));
  EFI_STATUS Status = CoreInstallConfigurationTable (&gEfiDxeServicesTableGuid, Table);
  if (EFI_ERROR (Status)) {
    DebugLog ("tables: cannot publish the DXE services table (status 0x%llx)", (unsigned long long)Status);
    TablePagesFree (Table, sizeof (DXE_SERVICES));
  }
}

}  // namespace hostfw
