// The refresh of boot options: one tagged Boot#### per bootable device present, descriptions
// made unique, tagged options of vanished devices deleted, new devices added.
#include "BmInternal.h"

#include <Protocol/BlockIo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/SimpleFileSystem.h>

namespace {

struct ENUMERATION {
  BmLoadOptionRecord *Options = NULL;
  UINTN               Count   = 0;
};

VOID
AddEnumerated (ENUMERATION *Enumeration, EFI_HANDLE Handle)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = GetHandleDevicePath (Handle);
  if (Path == NULL) {
    return;
  }
  BmLoadOptionRecord *Grown = (BmLoadOptionRecord *)ReallocatePool (
      Enumeration->Count * sizeof (BmLoadOptionRecord), (Enumeration->Count + 1) * sizeof (BmLoadOptionRecord),
      Enumeration->Options);
  ASSERT_RETURN (Grown != NULL);
  Enumeration->Options = Grown;
  CHAR16 *Description  = BmMakeBootDescription (Handle);
  EFI_STATUS Status = BmInitLoadOption (&Grown[Enumeration->Count], BmOptionNumberNone, LoadOptionTypeBoot,
                                        LOAD_OPTION_ACTIVE, Description, Path, NULL, 0);
  ASSERT_EFI_ERROR (Status);
  FreePool (Description);
  if (!EFI_ERROR (Status)) {
    Enumeration->Count++;
  }
}

VOID
EnumerateBootableDevices (ENUMERATION *Enumeration)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = BmLocateHandles (&gEfiBlockIoProtocolGuid, &Count);
  for (UINTN Pass = 0; Pass < 2; Pass++) {
    BOOLEAN WantRemovable = Pass == 0;
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
      if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo)) ||
          BlockIo->Media == NULL || BlockIo->Media->LogicalPartition ||
          (BlockIo->Media->RemovableMedia != 0) != WantRemovable) {
        continue;
      }
      AddEnumerated (Enumeration, Handles[Index]);
    }
  }
  FreePool (Handles);

  Handles = BmLocateHandles (&gEfiSimpleFileSystemProtocolGuid, &Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    VOID *BlockIo = NULL;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiBlockIoProtocolGuid, &BlockIo))) {
      AddEnumerated (Enumeration, Handles[Index]);
    }
  }
  FreePool (Handles);

  Handles = BmLocateHandles (&gEfiLoadFileProtocolGuid, &Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    if (!BmIsBootManagerMenuPath (GetHandleDevicePath (Handles[Index]))) {
      AddEnumerated (Enumeration, Handles[Index]);
    }
  }
  FreePool (Handles);
}

// Equal descriptions: the first keeps its own, the others get " 2", " 3", ...
VOID
MakeDescriptionsUnique (BmLoadOptionRecord *Options, UINTN Count)
{
  BOOLEAN *Visited = (BOOLEAN *)AllocateZeroPool (Count * sizeof (BOOLEAN) + 1);
  ASSERT_RETURN (Visited != NULL);
  UINTN Digits = 1;
  for (UINTN Value = Count; Value >= 10; Value /= 10) {
    Digits++;
  }
  for (UINTN Base = 0; Base < Count; Base++) {
    if (Visited[Base]) {
      continue;
    }
    Visited[Base] = TRUE;
    UINTN Counter = 2;
    for (UINTN Other = Base + 1; Other < Count; Other++) {
      if (Visited[Other] || StrCmp (Options[Base].Description, Options[Other].Description) != 0) {
        continue;
      }
      Visited[Other] = TRUE;
      UINTN   Size    = StrSize (Options[Base].Description) + sizeof (CHAR16) + Digits * sizeof (CHAR16);
      CHAR16 *Renamed = (CHAR16 *)AllocateZeroPool (Size);
      ASSERT (Renamed != NULL);
      if (Renamed == NULL) {
        continue;
      }
      UnicodeFormatPrint (Renamed, Size, u"%s %d", Options[Base].Description, (UINT32)Counter++);
      FreePool (Options[Other].Description);
      Options[Other].Description = Renamed;
    }
  }
  FreePool (Visited);
}

// A stored tagged option stands for an enumerated device whatever its attributes: a user who
// made it inactive or hidden keeps that and its place in BootOrder.
BOOLEAN
ContainsDevice (const BmLoadOptionRecord *Key, const BmLoadOptionRecord *Array, UINTN Count)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    if (BmSameOptionContent (Key, &Array[Index])) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

EFI_STATUS
BmRefreshBootOptions ()
{
  ENUMERATION Enumeration;
  EnumerateBootableDevices (&Enumeration);
  MakeDescriptionsUnique (Enumeration.Options, Enumeration.Count);
  for (UINTN Index = 0; Index < Enumeration.Count; Index++) {
    UINT8 *Tag = (UINT8 *)AllocateCopyPool (sizeof (EFI_GUID), &BmEnumeratedOptionTag);
    ASSERT (Tag != NULL);
    Enumeration.Options[Index].OptionalData     = Tag;
    Enumeration.Options[Index].OptionalDataSize = Tag == NULL ? 0 : sizeof (EFI_GUID);
  }

  UINTN StoredCount = 0;
  BmLoadOptionRecord *Stored = BmLoadBootOptions (&StoredCount);
  for (UINTN Index = 0; Index < StoredCount; Index++) {
    const BmLoadOptionRecord *Option = &Stored[Index];
    if (BmNodeIs (Option->FilePath, BBS_DEVICE_PATH, BBS_BBS_DP) || !BmIsEnumeratedOption (Option) ||
        ContainsDevice (Option, Enumeration.Options, Enumeration.Count)) {
      continue;
    }
    EFI_STATUS Status = BmRemoveLoadOption (Option->OptionNumber, LoadOptionTypeBoot);
    ASSERT_EFI_ERROR (Status);
  }
  for (UINTN Index = 0; Index < Enumeration.Count; Index++) {
    if (!ContainsDevice (&Enumeration.Options[Index], Stored, StoredCount)) {
      BmStoreNewLoadOption (&Enumeration.Options[Index]);
    }
  }
  if (Stored != NULL) {
    BmReleaseLoadOptions (Stored, StoredCount);
  }
  if (Enumeration.Options != NULL) {
    BmReleaseLoadOptions (Enumeration.Options, Enumeration.Count);
  }
  return EFI_SUCCESS;
}
