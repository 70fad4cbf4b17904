// The memmap command: the UEFI memory map, one row per descriptor, with totals per type.
#include "shell/commands/debug/debug1/Debug1Commands.h"

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr const CHAR16   *mName             = u"memmap";
constexpr ShellOptionItem mMemMapOptions[] = { { u"-sfo", ShellOptionFlag }, { nullptr, ShellOptionFlag } };

constexpr UINT32 kLastStandardType = 14;

constexpr const CHAR16 *mTypeNames[] = {
  u"Reserved", u"LoaderCode", u"LoaderData", u"BS_Code",  u"BS_Data",   u"RT_Code",  u"RT_Data",    u"Available",
  u"Unusable", u"ACPI_Recl",  u"ACPI_NVS",   u"MMIO",     u"MMIO_Port", u"PalCode",  u"Persistent",
};
constexpr const CHAR16 *mSfoNames[] = {
  u"Reserved",          u"LoaderCode",    u"LoaderData",     u"BootServiceCode", u"BootServiceData",
  u"RuntimeCode",       u"RuntimeData",   u"Available",      u"UnusableMemory",  u"ACPIReclaimMemory",
  u"ACPIMemoryNVS",     u"MemoryMappedIO", u"MemoryMappedIOPortSpace", u"PalCode", u"Persistent",
};

// Pages of a type outside the standard ones.
struct OTHER_TYPE {
  UINT32 Type;
  UINT64 Pages;
};

// Adds Pages to Type's row of Others (kept in increasing type order).
VOID
AddOtherType (OTHER_TYPE *Others, UINTN *Count, UINT32 Type, UINT64 Pages)
{
  UINTN At = 0;
  while (At < *Count && Others[At].Type < Type) {
    At++;
  }
  if (At < *Count && Others[At].Type == Type) {
    Others[At].Pages += Pages;
    return;
  }
  for (UINTN Index = *Count; Index > At; Index--) {
    Others[Index] = Others[Index - 1];
  }
  Others[At] = { Type, Pages };
  (*Count)++;
}

// The memory map in a pool buffer the caller frees; NULL when it cannot be read.
EFI_MEMORY_DESCRIPTOR *
ReadMemoryMap (UINTN *Size, UINTN *DescriptorSize)
{
  UINTN  MapKey  = 0;
  UINT32 Version = 0;
  *Size          = 0;
  EFI_STATUS Status = gBS->GetMemoryMap (Size, NULL, &MapKey, DescriptorSize, &Version);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  *Size += 1024;
  EFI_MEMORY_DESCRIPTOR *Map = (EFI_MEMORY_DESCRIPTOR *)AllocateZeroPool (*Size);
  if (Map == NULL) {
    return NULL;
  }
  Status = gBS->GetMemoryMap (Size, Map, &MapKey, DescriptorSize, &Version);
  if (EFI_ERROR (Status) || Version != EFI_MEMORY_DESCRIPTOR_VERSION ||
      *DescriptorSize < sizeof (EFI_MEMORY_DESCRIPTOR)) {
    FreePool (Map);
    return NULL;
  }
  return Map;
}

SHELL_STATUS
RunMemMap (const ShellOptionPackage *Package)
{
  if (ShellLibGetPositionalCount (Package) > 1) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_MANY, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  const BOOLEAN Sfo = ShellLibGetOptionFlag (Package, u"-sfo");
  UINTN         Size = 0, DescriptorSize = 0;
  EFI_MEMORY_DESCRIPTOR *Map = ReadMemoryMap (&Size, &DescriptorSize);
  if (Map == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_MEMMAP_GET_FAILED, Debug1HiiHandle, mName);
    return SHELL_ACCESS_DENIED;
  }
  UINTN       Descriptors = Size / DescriptorSize;
  OTHER_TYPE *Others      = (OTHER_TYPE *)AllocateZeroPool ((Descriptors + 1) * sizeof (OTHER_TYPE));
  if (Others == NULL) {
    FreePool (Map);
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_OUT_MEM, Debug1HiiHandle, mName);
    return SHELL_OUT_OF_RESOURCES;
  }
  UINTN  OtherCount = 0;
  UINT64 Pages[kLastStandardType + 1] = {};
  UINT64 Total = 0;
  if (Sfo) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_SFO_HEADER, Debug1HiiHandle, mName);
  } else {
    ShellLibPrintHii (-1, -1, NULL, STR_MEMMAP_HEADER, Debug1HiiHandle);
  }
  for (UINTN Index = 0; Index < Descriptors; Index++) {
    const EFI_MEMORY_DESCRIPTOR *Entry =
      (const EFI_MEMORY_DESCRIPTOR *)((const UINT8 *)Map + Index * DescriptorSize);
    UINT64 Start = Entry->PhysicalStart;
    UINT64 End   = Start + Entry->NumberOfPages * EFI_PAGE_SIZE - 1;
    if (Entry->Type <= kLastStandardType) {
      if (Sfo) {
        ShellLibPrintHii (-1, -1, NULL, STR_MEMMAP_ROW_SFO, Debug1HiiHandle, mSfoNames[Entry->Type], Start, End,
                          Entry->NumberOfPages, Entry->Attribute);
      } else {
        ShellLibPrintHii (-1, -1, NULL, STR_MEMMAP_ROW, Debug1HiiHandle, mTypeNames[Entry->Type], Start, End,
                          Entry->NumberOfPages, Entry->Attribute);
      }
      Pages[Entry->Type] += Entry->NumberOfPages;
    } else {
      if (!Sfo) {
        ShellLibPrintHii (-1, -1, NULL, STR_MEMMAP_ROW_OTHER, Debug1HiiHandle, Entry->Type, Start, End,
                          Entry->NumberOfPages, Entry->Attribute);
      }
      AddOtherType (Others, &OtherCount, Entry->Type, Entry->NumberOfPages);
    }
    if (Entry->Type != EfiReservedMemoryType && Entry->Type != EfiUnusableMemory &&
        Entry->Type != EfiMemoryMappedIO && Entry->Type != EfiMemoryMappedIOPortSpace) {
      Total += Entry->NumberOfPages;
    }
  }
  auto Bytes = [] (UINT64 Count) { return Count * EFI_PAGE_SIZE; };
  if (Sfo) {
    ShellLibPrintHii (-1, -1, NULL, STR_MEMMAP_SUMMARY_SFO, Debug1HiiHandle, Bytes (Total), Bytes (Pages[0]),
                      Bytes (Pages[3]), Bytes (Pages[4]), Bytes (Pages[5]), Bytes (Pages[6]), Bytes (Pages[1]),
                      Bytes (Pages[2]), Bytes (Pages[7]), Bytes (Pages[11]), Bytes (Pages[12]), Bytes (Pages[8]),
                      Bytes (Pages[9]), Bytes (Pages[10]), Bytes (Pages[13]), Bytes (Pages[14]));
  } else {
    ShellLibPrintHii (-1, -1, NULL, STR_MEMMAP_SUMMARY, Debug1HiiHandle, Pages[0], Bytes (Pages[0]), Pages[1],
                      Bytes (Pages[1]), Pages[2], Bytes (Pages[2]), Pages[3], Bytes (Pages[3]), Pages[4],
                      Bytes (Pages[4]), Pages[5], Bytes (Pages[5]), Pages[6], Bytes (Pages[6]), Pages[9],
                      Bytes (Pages[9]), Pages[10], Bytes (Pages[10]), Pages[11], Bytes (Pages[11]), Pages[12],
                      Bytes (Pages[12]), Pages[13], Bytes (Pages[13]), Pages[7], Bytes (Pages[7]), Pages[14],
                      Bytes (Pages[14]));
    for (UINTN Index = 0; Index < OtherCount; Index++) {
      ShellLibPrintHii (-1, -1, NULL, STR_MEMMAP_OTHER_TOTAL, Debug1HiiHandle, Others[Index].Type,
                        Others[Index].Pages, Bytes (Others[Index].Pages));
    }
    ShellLibPrintHii (-1, -1, NULL, STR_MEMMAP_TOTAL, Debug1HiiHandle, Bytes (Total) / 1048576, Bytes (Total));
  }
  FreePool (Others);
  FreePool (Map);
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunMemMap (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Debug1RunCommand (mName, mMemMapOptions, TRUE, RunMemMap);
}
