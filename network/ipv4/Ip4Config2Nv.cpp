// The stored configuration of one interface: a variable named by its MAC text holding every
// non-volatile item, checked by a ones-complement checksum.
#include "Ip4Impl.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

#pragma pack(push, 1)
struct IP4_CONFIG_VARIABLE_RECORD {
  UINT16  Offset;
  UINT16  Reserved;
  UINT32  DataSize;
  UINT32  DataType;
};
#pragma pack(pop)
static_assert (sizeof (IP4_CONFIG_VARIABLE_RECORD) == 12);

constexpr UINTN  IP4_CONFIG_VARIABLE_HEAD = 4;   // checksum, record count
constexpr UINT32 IP4_CONFIG_VARIABLE_ATTRIBUTES = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

BOOLEAN IsStored (const Ip4ConfigDataItem &Item) {
  return (Item.Attribute & DATA_ATTRIB_VOLATILE) == 0 && !EFI_ERROR (Item.Status);
}

}   // namespace

EFI_STATUS
Ip4LoadConfigVariable (const CHAR16 *Name, Ip4Config2Record *Record)
{
  UINTN Size = 0;
  EFI_STATUS Status = gRT->GetVariable ((CHAR16 *)Name, &gEfiIp4Config2ProtocolGuid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  auto *Variable = (UINT8 *)AllocatePool (Size);
  if (Variable == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable ((CHAR16 *)Name, &gEfiIp4Config2ProtocolGuid, nullptr, &Size, Variable);
  if (EFI_ERROR (Status) || Size < IP4_CONFIG_VARIABLE_HEAD || Size > 0xFFFF ||
      NetBytesOnesSum (Variable, (UINT32)Size) != 0xFFFF) {
    FreePool (Variable);
    gRT->SetVariable ((CHAR16 *)Name, &gEfiIp4Config2ProtocolGuid, IP4_CONFIG_VARIABLE_ATTRIBUTES, 0, nullptr);
    return EFI_NOT_FOUND;
  }
  UINT16 Count = ReadUnaligned16 (Variable + 2);
  for (UINT32 Index = 0; Index < Count; Index++) {
    UINTN At = IP4_CONFIG_VARIABLE_HEAD + Index * sizeof (IP4_CONFIG_VARIABLE_RECORD);
    if (At + sizeof (IP4_CONFIG_VARIABLE_RECORD) > Size) {
      break;
    }
    IP4_CONFIG_VARIABLE_RECORD Entry;
    CopyMem (&Entry, Variable + At, sizeof (Entry));
    if (Entry.DataType >= Ip4Config2DataTypeMaximum || Entry.DataSize > Size || Entry.Offset > Size - Entry.DataSize) {
      continue;
    }
    Ip4ConfigDataItem *Item = &Record->DataItem[Entry.DataType];
    if ((Item->Attribute & DATA_ATTRIB_SIZE_FIXED) != 0) {
      if (Entry.DataSize != Item->DataSize) {
        continue;
      }
      CopyMem (Item->Data, Variable + Entry.Offset, Entry.DataSize);
    } else {
      VOID *Data = Entry.DataSize != 0 ? AllocateCopyPool (Entry.DataSize, Variable + Entry.Offset) : nullptr;
      if (Data == nullptr) {
        continue;
      }
      if (Item->Data != nullptr) {
        FreePool (Item->Data);
      }
      Item->Data = Data;
    }
    Item->DataSize = Entry.DataSize;
    Item->Status   = EFI_SUCCESS;
  }
  FreePool (Variable);
  return EFI_SUCCESS;
}

EFI_STATUS
Ip4SaveConfigVariable (const CHAR16 *Name, Ip4Config2Record *Record)
{
  UINTN  Size  = IP4_CONFIG_VARIABLE_HEAD;
  UINT16 Count = 0;
  for (const Ip4ConfigDataItem &Item : Record->DataItem) {
    if (IsStored (Item)) {
      Size += sizeof (IP4_CONFIG_VARIABLE_RECORD) + Item.DataSize;
      Count++;
    }
  }
  auto *Variable = (UINT8 *)AllocateZeroPool (Size);
  if (Variable == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN  End    = Size;
  UINT32 Index  = 0;
  for (UINT32 Type = 0; Type < Ip4Config2DataTypeMaximum; Type++) {
    const Ip4ConfigDataItem &Item = Record->DataItem[Type];
    if (!IsStored (Item)) {
      continue;
    }
    End -= Item.DataSize;
    if (Item.DataSize != 0) {
      CopyMem (Variable + End, Item.Data, Item.DataSize);
    }
    IP4_CONFIG_VARIABLE_RECORD Entry = { (UINT16)End, 0, (UINT32)Item.DataSize, Type };
    CopyMem (Variable + IP4_CONFIG_VARIABLE_HEAD + Index * sizeof (Entry), &Entry, sizeof (Entry));
    Index++;
  }
  WriteUnaligned16 (Variable + 2, Count);
  WriteUnaligned16 (Variable, 0);
  WriteUnaligned16 (Variable, (UINT16)~NetBytesOnesSum (Variable, (UINT32)Size));
  EFI_STATUS Status = gRT->SetVariable ((CHAR16 *)Name, &gEfiIp4Config2ProtocolGuid, IP4_CONFIG_VARIABLE_ATTRIBUTES,
                                        Size, Variable);
  FreePool (Variable);
  return Status;
}
