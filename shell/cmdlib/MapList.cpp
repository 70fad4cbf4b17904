// The map list: default names FSn: and BLKn:, consistent names, the current mapping, and the
// search path "path" that follows the file systems.
#include "shell/cmdlib/ShellMapList.h"

#include <Protocol/BlockIo.h>
#include <Protocol/SimpleFileSystem.h>

#include <shell/lib/ShellLib.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/SortLib.h>
#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>

namespace {

constexpr UINTN kDefaultMapNameSize = 100;

// The next default number of each mapping type; both restart at 0 with every rebuild.
UINTN mDefaultNameCounters[MappingTypeMax];

VOID
FreeMapEntry (ShellMapEntry *Entry)
{
  FreePool (Entry->DevicePath);
  FreePool (Entry->MapName);
  FreePool (Entry->CurrentDirectoryPath);
  FreePool (Entry);
}

// The device paths of every handle carrying Protocol, sorted by their text ignoring case; the
// paths belong to the handles. *Count 0 and EFI_SUCCESS when there is none.
EFI_STATUS
SortedDevicePathsOf (EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL ***Paths, UINTN *Count)
{
  *Paths = NULL;
  *Count = 0;
  EFI_HANDLE *Handles = EfiLibLocateHandles (Protocol);
  if (Handles == NULL) {
    return EFI_SUCCESS;
  }
  POOL_OWNER  FreeHandles (Handles);
  UINTN       HandleCount = 0;
  while (Handles[HandleCount] != NULL) {
    HandleCount++;
  }
  auto **Array = static_cast<EFI_DEVICE_PATH_PROTOCOL **> (AllocateZeroPool ((HandleCount + 1) * sizeof (VOID *)));
  if (Array == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Filled = 0;
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = GetHandleDevicePath (Handles[Index]);
    if (DevicePath != NULL) {
      Array[Filled++] = DevicePath;
    }
  }
  SortDevicePathPointers (Array, Filled);
  *Paths = Array;
  *Count = Filled;
  return EFI_SUCCESS;
}

}  // namespace

BOOLEAN
ShellCmdNamesEqualNoCase (const CHAR16 *Left, const CHAR16 *Right)
{
  if (Left == NULL || Right == NULL) {
    return FALSE;
  }
  if (gShellCmdUnicodeCollation != NULL) {
    return gShellCmdUnicodeCollation->StriColl (gShellCmdUnicodeCollation, const_cast<CHAR16 *> (Left),
                                                const_cast<CHAR16 *> (Right)) == 0;
  }
  return CompareStringsNoCase (&Left, &Right) == 0;
}

CHAR16 *
ShellCmdNewDefaultMapName (ShellMappingType Type)
{
  ASSERT_RETURN (Type < MappingTypeMax, NULL);
  CHAR16 *Name = static_cast<CHAR16 *> (AllocateZeroPool (kDefaultMapNameSize));
  if (Name == NULL) {
    return NULL;
  }
  UINT32 Number = (UINT32)mDefaultNameCounters[Type]++;
  if (Type == MappingTypeFileSystem) {
    UnicodeFormatPrint (Name, kDefaultMapNameSize, u"FS%d:", Number);
  } else {
    UnicodeFormatPrint (Name, kDefaultMapNameSize, u"BLK%d:", Number);
  }
  return Name;
}

ShellMapEntry *
ShellCmdFindMapEntry (const CHAR16 *MapName)
{
  if (MapName == NULL) {
    return NULL;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&ShellMapList); !IsNull (&ShellMapList, Link);
       Link = GetNextNode (&ShellMapList, Link)) {
    auto *Entry = reinterpret_cast<ShellMapEntry *> (Link);
    if (ShellCmdNamesEqualNoCase (Entry->MapName, MapName)) {
      return Entry;
    }
  }
  return NULL;
}

EFI_STATUS
ShellCmdAddMapEntry (const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN UpdatePath)
{
  if (Name == NULL || DevicePath == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Entry = static_cast<ShellMapEntry *> (AllocateZeroPool (sizeof (ShellMapEntry)));
  if (Entry == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->MapName    = DevicePathStrDuplicate (Name);
  Entry->DevicePath = DuplicateDevicePath (DevicePath);
  if (Entry->MapName == NULL || Entry->DevicePath == NULL) {
    FreeMapEntry (Entry);
    return EFI_OUT_OF_RESOURCES;
  }
  InsertTailList (&ShellMapList, &Entry->Link);

  if (UpdatePath && gEfiShellProtocol != NULL) {
    const CHAR16 *OldPath = gEfiShellProtocol->GetEnv (u"path");
    CHAR16       *NewPath = NULL;
    if (OldPath != NULL && OldPath[0] != 0) {
      NewPath = EfiLibCatFormat (NULL, u"%s;", OldPath);
    }
    CHAR16 *Joined = EfiLibCatFormat (NewPath, u"%s\\efi\\tools\\;%s\\efi\\boot\\;%s\\", Name, Name, Name);
    FreePool (NewPath);
    if (Joined == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    // The store may refuse the grown variable (firmware limits its size): then the mapping is
    // not made either, and the caller reports it.
    EFI_STATUS Status = gEfiShellProtocol->SetEnv (u"path", Joined, TRUE);
    FreePool (Joined);
    if (EFI_ERROR (Status)) {
      RemoveEntryList (&Entry->Link);
      FreeMapEntry (Entry);
      return Status;
    }
  }
  return EFI_SUCCESS;
}

VOID
ShellCmdFreeMapList ()
{
  // Cleared first: the current mapping points into the list being freed.
  ShellCurrentMapping = NULL;
  while (!IsListEmpty (&ShellMapList)) {
    auto *Entry = reinterpret_cast<ShellMapEntry *> (GetFirstNode (&ShellMapList));
    RemoveEntryList (&Entry->Link);
    FreeMapEntry (Entry);
  }
}

BOOLEAN
ShellCmdRemoveMapEntry (ShellMapEntry *Entry)
{
  if (Entry == NULL) {
    return FALSE;
  }
  if (ShellCurrentMapping == Entry) {
    ShellCurrentMapping = NULL;
  }
  RemoveEntryList (&Entry->Link);
  FreeMapEntry (Entry);
  return TRUE;
}

EFI_STATUS
ShellCmdCreateInitialMappings ()
{
  for (UINTN &Counter : mDefaultNameCounters) {
    Counter = 0;
  }
  if (gEfiShellProtocol != NULL) {
    gEfiShellProtocol->SetEnv (u"path", u"", TRUE);
  }
  BOOLEAN HadCurrentMapping = ShellCurrentMapping != NULL;
  ShellCmdFreeMapList ();

  EFI_DEVICE_PATH_PROTOCOL **FileSystems     = NULL;
  UINTN                      FileSystemCount = 0;
  EFI_STATUS Status = SortedDevicePathsOf (&gEfiSimpleFileSystemProtocolGuid, &FileSystems, &FileSystemCount);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  POOL_OWNER  FreeFileSystems (FileSystems);
  if (FileSystemCount != 0) {
    EFI_DEVICE_PATH_PROTOCOL **Table = NULL;
    Status                           = ShellCmdInitConsistMapTable (&Table);
    ASSERT_EFI_ERROR (Status);
    for (UINTN Index = 0; Index < FileSystemCount; Index++) {
      CHAR16 *Name = ShellCmdNewDefaultMapName (MappingTypeFileSystem);
      ASSERT (Name != NULL);
      if (Name == NULL) {
        break;
      }
      // A file system whose mapping cannot be made (the store refusing the grown "path") is
      // left without one; the others are still mapped.
      Status = ShellCmdAddMapEntry (Name, FileSystems[Index], TRUE);
      FreePool (Name);
      if (!EFI_ERROR (Status) && Table != NULL) {
        CHAR16 *ConsistentName = ShellCmdGetConsistentMapName (FileSystems[Index], Table);
        if (ConsistentName != NULL) {
          ShellCmdAddMapEntry (ConsistentName, FileSystems[Index], FALSE);
          FreePool (ConsistentName);
        }
      }
    }
    if (Table != NULL) {
      ShellCmdFreeConsistMapTable (Table);
    }
  }

  // The current mapping is chosen again by the mapping name in "cwd", also when no file system
  // came back; a "cwd" without a mapping leaves none.
  if (HadCurrentMapping && gEfiShellProtocol != NULL) {
    const CHAR16 *Cwd = gEfiShellProtocol->GetEnv (u"cwd");
    if (Cwd != NULL) {
      CHAR16 *MapName = DevicePathStrDuplicate (Cwd);
      if (MapName == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }
      POOL_OWNER  FreeMapName (MapName);
      CHAR16     *Colon = StrStr (MapName, u":");
      if (Colon == NULL) {
        return EFI_UNSUPPORTED;
      }
      Colon[1]            = 0;
      ShellCurrentMapping = ShellCmdFindMapEntry (MapName);
    }
  }

  EFI_DEVICE_PATH_PROTOCOL **BlockDevices     = NULL;
  UINTN                      BlockDeviceCount = 0;
  Status = SortedDevicePathsOf (&gEfiBlockIoProtocolGuid, &BlockDevices, &BlockDeviceCount);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  POOL_OWNER  FreeBlockDevices (BlockDevices);
  for (UINTN Index = 0; Index < BlockDeviceCount; Index++) {
    CHAR16 *Name = ShellCmdNewDefaultMapName (MappingTypeBlockIo);
    ASSERT (Name != NULL);
    if (Name == NULL) {
      break;
    }
    ShellCmdAddMapEntry (Name, BlockDevices[Index], FALSE);
    FreePool (Name);
  }
  if (BlockDeviceCount == 0 && FileSystemCount == 0) {
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}
