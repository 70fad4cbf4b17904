// Fuzz target: arbitrary bytes as a dmpstore save file. Whatever the reader accepts must be
// records that fill the file exactly, each with a NUL-terminated name; nothing may read outside
// the input, leak, or stop at an assertion.
#include <shell/commands/debug/debug1/Debug1Commands.h>

#include <support/base/UefiBootServicesTableLib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

const CHAR8 *const gEfiCallerBaseName = "DmpStoreRecordsFuzz";

namespace {

EFI_BOOT_SERVICES mBootServices;
EFI_SYSTEM_TABLE  mSystemTable;

EFI_STATUS EFIAPI
FuzzAllocatePool (EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer)
{
  *Buffer = std::malloc (Size == 0 ? 1 : Size);
  return *Buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FuzzFreePool (VOID *Buffer)
{
  std::free (Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FuzzCrc32 (VOID *Data, UINTN Size, UINT32 *Crc)
{
  UINT32 Value = 0xFFFFFFFF;
  for (UINTN Index = 0; Index < Size; Index++) {
    Value ^= static_cast<const UINT8 *> (Data)[Index];
    for (int Bit = 0; Bit < 8; Bit++) {
      Value = (Value >> 1) ^ (0xEDB88320 & (0 - (Value & 1)));
    }
  }
  *Crc = ~Value;
  return EFI_SUCCESS;
}

}  // namespace

// The attribute text is not what this target reads.
CHAR16 *
ShellLibGrowAppend (CHAR16 **, UINTN *, const CHAR16 *, UINTN)
{
  return NULL;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  mBootServices.AllocatePool   = FuzzAllocatePool;
  mBootServices.FreePool       = FuzzFreePool;
  mBootServices.CalculateCrc32 = FuzzCrc32;
  mSystemTable.BootServices    = &mBootServices;
  gST                          = &mSystemTable;
  gBS                          = &mBootServices;

  // A copy of exactly Size bytes, so that a read past the end is caught.
  std::vector<UINT8> File (Data, Data + Size);
  LIST_ENTRY         List;
  InitializeListHead (&List);
  if (DmpStoreReadRecords (File.data (), File.size (), &List) == EFI_SUCCESS) {
    UINT64 Total = 0;
    for (LIST_ENTRY *Link = GetFirstNode (&List); !IsNull (&List, Link); Link = GetNextNode (&List, Link)) {
      DmpStoreVarRecord *Record = RecordFromInterface<&DmpStoreVarRecord::Link> (Link);
      UINTN              Length = StrLen (Record->Name);
      Total += DMPSTORE_RECORD_OVERHEAD + (Length + 1) * sizeof (CHAR16) + Record->DataSize;
    }
    if (Total != Size) {
      std::abort ();
    }
  }
  DmpStoreFreeRecords (&List);
  return 0;
}
