// dmpstore's save-file records: reading a whole file with every size checked, and the attribute
// text.
#include "shell/commands/debug/debug1/Debug1Commands.h"

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

UINT32
ReadUint32 (const UINT8 *Bytes)
{
  return (UINT32)Bytes[0] | (UINT32)Bytes[1] << 8 | (UINT32)Bytes[2] << 16 | (UINT32)Bytes[3] << 24;
}

VOID
FreeRecord (DmpStoreVarRecord *Record)
{
  Record->Signature = 0;
  if (Record->Name != NULL) {
    FreePool (Record->Name);
  }
  if (Record->Data != NULL) {
    FreePool (Record->Data);
  }
  FreePool (Record);
}

// Checks one record at File[0..Left) and copies it out; *Length its size.
EFI_STATUS
ReadOneRecord (const UINT8 *File, UINT64 Left, DmpStoreVarRecord **Out, UINT64 *Length)
{
  if (Left < 8) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINT32 NameSize = ReadUint32 (File);
  UINT32 DataSize = ReadUint32 (File + 4);
  // 64-bit sums: two 32-bit sizes and the overhead cannot wrap.
  UINT64 RecordSize = DMPSTORE_RECORD_OVERHEAD + (UINT64)NameSize + DataSize;
  if (NameSize < sizeof (CHAR16) || NameSize % sizeof (CHAR16) != 0 || RecordSize > Left) {
    return EFI_VOLUME_CORRUPTED;
  }
  const UINT8 *Name = File + 8;
  for (UINT32 Offset = 0; Offset < NameSize; Offset += 2) {
    BOOLEAN IsNul = Name[Offset] == 0 && Name[Offset + 1] == 0;
    if (IsNul != (Offset + 2 == NameSize)) {
      return EFI_VOLUME_CORRUPTED;
    }
  }
  UINTN  Covered = (UINTN)RecordSize - 4;
  UINT32 Crc     = 0;
  if (EFI_ERROR (gBS->CalculateCrc32 (const_cast<UINT8 *> (File), Covered, &Crc)) ||
      Crc != ReadUint32 (File + Covered)) {
    return EFI_VOLUME_CORRUPTED;
  }

  DmpStoreVarRecord *Record = static_cast<DmpStoreVarRecord *> (AllocateZeroPool (sizeof (DmpStoreVarRecord)));
  if (Record == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Record->Signature = DmpStoreVarRecord::SIGNATURE;
  Record->Name      = static_cast<CHAR16 *> (AllocateCopyPool (NameSize, Name));
  Record->Data      = static_cast<UINT8 *> (AllocateCopyPool (DataSize == 0 ? 1 : DataSize, Name + NameSize + 20));
  if (Record->Name == NULL || Record->Data == NULL) {
    FreeRecord (Record);
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem (&Record->VendorGuid, Name + NameSize, sizeof (EFI_GUID));
  Record->Attributes = ReadUint32 (Name + NameSize + 16);
  Record->DataSize   = DataSize;
  *Out               = Record;
  *Length            = RecordSize;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS
DmpStoreReadRecords (const UINT8 *File, UINTN FileSize, LIST_ENTRY *List)
{
  UINT64 Consumed = 0;
  while (Consumed < FileSize) {
    DmpStoreVarRecord *Record = NULL;
    UINT64             Length = 0;
    EFI_STATUS         Status = ReadOneRecord (File + Consumed, FileSize - Consumed, &Record, &Length);
    if (EFI_ERROR (Status)) {
      DmpStoreFreeRecords (List);
      return Status;
    }
    InsertTailList (List, &Record->Link);
    Consumed += Length;
  }
  return EFI_SUCCESS;
}

VOID
DmpStoreFreeRecords (LIST_ENTRY *List)
{
  while (!IsListEmpty (List)) {
    DmpStoreVarRecord *Record = RecordFromInterface<&DmpStoreVarRecord::Link> (GetFirstNode (List));
    RemoveEntryList (&Record->Link);
    FreeRecord (Record);
  }
}

CHAR16 *
DmpStoreAttributeText (UINT32 Attributes)
{
  struct ATTRIBUTE_BIT {
    UINT32        Bit;
    UINT32        Unless;   // not shown when this bit is also set
    const CHAR16 *Text;
  };
  static constexpr ATTRIBUTE_BIT mBits[] = {
    { EFI_VARIABLE_NON_VOLATILE, 0, u"+NV" },
    { EFI_VARIABLE_RUNTIME_ACCESS, 0, u"+RT+BS" },
    { EFI_VARIABLE_BOOTSERVICE_ACCESS, EFI_VARIABLE_RUNTIME_ACCESS, u"+BS" },
    { EFI_VARIABLE_HARDWARE_ERROR_RECORD, 0, u"+HR" },
    { EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, 0, u"+AW" },
    { EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, 0, u"+AT" },
  };
  CHAR16 *Text = NULL;
  UINTN   Size = 0;
  for (const ATTRIBUTE_BIT &Entry : mBits) {
    if ((Attributes & Entry.Bit) != 0 && (Attributes & Entry.Unless) == 0) {
      if (ShellLibGrowAppend (&Text, &Size, Entry.Text, 0) == NULL) {
        return NULL;
      }
    }
  }
  if (Text == NULL) {
    return ShellLibGrowAppend (&Text, &Size, u"Invalid", 0);
  }
  CopyMem (Text, Text + 1, StrSize (Text + 1));
  return Text;
}
