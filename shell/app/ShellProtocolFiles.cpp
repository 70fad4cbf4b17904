// The shell protocol's members for files by shell path, volume roots, current directories,
// mappings and the conversions between shell paths and device paths.
#include "shell/app/ShellProtocolFiles.h"
#include "shell/app/ShellEnvVar.h"
#include "shell/app/ShellFileObjects.h"
#include "shell/app/ShellInfo.h"
#include "shell/app/ShellProtocol.h"

#include <Protocol/BlockIo.h>
#include <Protocol/ComponentName.h>
#include <Protocol/DevicePath.h>

#include <shell/cmdlib/ShellMapList.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/FileHandleLib.h>
#include <support/SortLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINT64 kModeCreateNew = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

// Puts Buffer on the list the shell frees after the current command line; Buffer itself.
template <typename T>
T *
PendingFree (T *Buffer)
{
  if (Buffer == NULL) {
    return NULL;
  }
  ShellBufferListEntry *List = &ShellInfoObject.PendingFreeList;
  if (List->Link.ForwardLink == NULL) {
    InitializeListHead (&List->Link);
  }
  auto *Entry = static_cast<ShellBufferListEntry *> (AllocateZeroPool (sizeof (ShellBufferListEntry)));
  if (Entry == NULL) {
    FreePool (const_cast<VOID *> (static_cast<const VOID *> (Buffer)));
    return NULL;
  }
  Entry->Buffer = const_cast<VOID *> (static_cast<const VOID *> (Buffer));
  InsertTailList (&List->Link, &Entry->Link);
  return Buffer;
}

const CHAR16 *
ShellGetEnvValue (const CHAR16 *Name)
{
  EFI_SHELL_PROTOCOL *Shell = ShellInfoObject.NewEfiShellProtocol;
  if (Shell == NULL || Shell->GetEnv == NULL) {
    return NULL;
  }
  return Shell->GetEnv (Name);
}

BOOLEAN
IsNulDeviceName (const CHAR16 *FileName)
{
  return ShellCmdNamesEqualNoCase (FileName, u"NUL") || ShellCmdNamesEqualNoCase (FileName, u"NULL");
}

// A pool copy of Text up to and including its first ':', or NULL (none, or no memory).
CHAR16 *
CopyMapName (const CHAR16 *Text)
{
  const CHAR16 *Colon = StrStr (Text, u":");
  if (Colon == NULL) {
    return NULL;
  }
  UINTN   Length = (UINTN)(Colon - Text) + 1;
  CHAR16 *Copy   = static_cast<CHAR16 *> (AllocateZeroPool ((Length + 1) * sizeof (CHAR16)));
  if (Copy != NULL) {
    CopyMem (Copy, Text, Length * sizeof (CHAR16));
  }
  return Copy;
}

// The handle carrying Protocol along DevicePath (located on a copy, so the caller's path stays
// as it is), and in *Remaining, when given, how many bytes of DevicePath that handle's path takes.
EFI_STATUS
LocateAlong (EFI_GUID *Protocol, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *Handle, UINTN *Consumed)
{
  if (DevicePath == NULL || !ValidateDevicePath (DevicePath)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePath (DevicePath);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_DEVICE_PATH_PROTOCOL *Walker = Copy;
  EFI_STATUS                Status = gBS->LocateDevicePath (Protocol, &Walker, Handle);
  if (!EFI_ERROR (Status) && Consumed != NULL) {
    *Consumed = (UINTN)(reinterpret_cast<UINT8 *> (Walker) - reinterpret_cast<UINT8 *> (Copy));
  }
  FreePool (Copy);
  return Status;
}

BOOLEAN
IsFilePathNode (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return DevicePathType (Node) == MEDIA_DEVICE_PATH && DevicePathSubType (Node) == MEDIA_FILEPATH_DP;
}

// The name of a file-path node as an aligned pool string (the node's text need not be aligned
// nor terminated within the node); NULL without memory.
CHAR16 *
FilePathNodeName (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  UINTN   Bytes = DevicePathNodeLength (Node) - SIZE_OF_FILEPATH_DEVICE_PATH;
  UINTN   Chars = Bytes / sizeof (CHAR16);
  CHAR16 *Name  = static_cast<CHAR16 *> (AllocateZeroPool ((Chars + 1) * sizeof (CHAR16)));
  if (Name != NULL) {
    CopyMem (Name, reinterpret_cast<const UINT8 *> (Node) + SIZE_OF_FILEPATH_DEVICE_PATH, Chars * sizeof (CHAR16));
  }
  return Name;
}

// Appends Text to the pool string *String (NULL: none yet); FALSE without memory (*String freed).
BOOLEAN
AppendText (CHAR16 **String, const CHAR16 *Text)
{
  CHAR16 *Joined = EfiLibCatFormat (*String, u"%s", Text);
  FreePool (*String);
  *String = Joined;
  return Joined != NULL;
}

// The current directory of Entry as shell text: its name and directory.
CHAR16 *
MapEntryDirectory (const ShellMapEntry *Entry)
{
  return EfiLibCatFormat (NULL, u"%s%s", static_cast<const CHAR16 *> (Entry->MapName),
                          static_cast<const CHAR16 *> (Entry->CurrentDirectoryPath != NULL ? Entry->CurrentDirectoryPath
                                                                                           : u""));
}

// Drops a final '\' of the entry's directory; an empty directory is the root (NULL).
VOID
TrimDirectory (ShellMapEntry *Entry)
{
  CHAR16 *Directory = Entry->CurrentDirectoryPath;
  if (Directory == NULL) {
    return;
  }
  UINTN Length = StrLen (Directory);
  if (Length != 0 && Directory[Length - 1] == u'\\') {
    Directory[--Length] = 0;
  }
  if (Length == 0) {
    FreePool (Directory);
    Entry->CurrentDirectoryPath = NULL;
  }
}

// The file view of the shell variable Name; a variable that exists non-volatile is not to be
// written through it.
EFI_STATUS
OpenVariableView (const CHAR16 *Name, BOOLEAN Write, SHELL_FILE_HANDLE *FileHandle)
{
  BOOLEAN    Volatile = TRUE;
  EFI_STATUS Status   = ShellEnvIsVolatile (Name, &Volatile);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (!Volatile && Write) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = ShellCreateEnvVarFile (Name);
  return *FileHandle != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

}  // namespace

// ---- Files by shell path ---------------------------------------------------------------------

EFI_STATUS
ShellOpenFileDevicePath (EFI_DEVICE_PATH_PROTOCOL *DevicePath, SHELL_FILE_HANDLE *FileHandle, UINT64 OpenMode,
                         UINT64 Attributes)
{
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = NULL;
  if (DevicePath == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_FILE_HANDLE Last   = NULL;
  EFI_STATUS        Status = EfiShellOpenRoot (DevicePath, &Last);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The root's recorded path is kept for the final handle: the root itself is closed on the way.
  CHAR16 *RootPath = NULL;
  if (ShellCmdFileHandleGetPath (Last) != NULL) {
    RootPath = DevicePathStrDuplicate (ShellCmdFileHandleGetPath (Last));
    if (RootPath == NULL) {
      EfiShellCloseFile (Last);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  POOL_OWNER  FreeRootPath (RootPath);

  UINTN      Consumed = 0;
  EFI_HANDLE Volume   = NULL;
  Status              = LocateAlong (&gEfiSimpleFileSystemProtocolGuid, DevicePath, &Volume, &Consumed);
  if (EFI_ERROR (Status)) {
    EfiShellCloseFile (Last);
    return Status;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *> (
    reinterpret_cast<const UINT8 *> (DevicePath) + Consumed);
  for (; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (!IsFilePathNode (Node)) {
      Status = EFI_UNSUPPORTED;
      break;
    }
    CHAR16 *Name = FilePathNodeName (Node);
    if (Name == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    SHELL_FILE_HANDLE Next = NULL;
    if (IsDevicePathEnd (NextDevicePathNode (Node))) {
      Status = Last->Open (Last, &Next, Name, OpenMode, Attributes);
    } else {
      Status = Last->Open (Last, &Next, Name, OpenMode & ~EFI_FILE_MODE_CREATE, 0);
      if (EFI_ERROR (Status) && (OpenMode & EFI_FILE_MODE_CREATE) != 0) {
        Status = Last->Open (Last, &Next, Name, OpenMode, Attributes);
      }
    }
    FreePool (Name);
    EfiShellCloseFile (Last);
    Last = EFI_ERROR (Status) ? NULL : Next;
    if (EFI_ERROR (Status)) {
      break;
    }
  }
  if (EFI_ERROR (Status)) {
    if (Last != NULL) {
      EfiShellCloseFile (Last);
    }
    return Status;
  }
  if (RootPath != NULL && ShellCmdFileHandleGetPath (Last) == NULL && ShellCmdFileHandleAdd (Last, RootPath) == NULL) {
    EfiShellCloseFile (Last);
    return EFI_OUT_OF_RESOURCES;
  }
  *FileHandle = Last;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
EfiShellOpenFileByName (const CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle, UINT64 OpenMode)
{
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = NULL;
  if (FileName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (StrCmp (FileName, u">i") == 0) {
    if ((OpenMode & EFI_FILE_MODE_WRITE) != 0) {
      return EFI_INVALID_PARAMETER;
    }
    EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = ShellInfoObject.NewShellParametersProtocol;
    if (Parameters == NULL || Parameters->StdIn == NULL) {
      return EFI_NOT_FOUND;
    }
    *FileHandle = Parameters->StdIn;
    return EFI_SUCCESS;
  }
  if (StrCmp (FileName, u">o") == 0) {
    if ((OpenMode & EFI_FILE_MODE_READ) != 0) {
      return EFI_INVALID_PARAMETER;
    }
    *FileHandle = &ShellStdOutFile;
    return EFI_SUCCESS;
  }
  if (IsNulDeviceName (FileName)) {
    *FileHandle = &ShellNulFile;
    return EFI_SUCCESS;
  }
  if (StrCmp (FileName, u">e") == 0) {
    if ((OpenMode & EFI_FILE_MODE_READ) != 0) {
      return EFI_INVALID_PARAMETER;
    }
    *FileHandle = &ShellStdErrFile;
    return EFI_SUCCESS;
  }
  if (StrnCmp (FileName, u">v", 2) == 0) {
    return OpenVariableView (FileName + 2, (OpenMode & EFI_FILE_MODE_WRITE) != 0, FileHandle);
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = EfiShellGetDevicePathFromFilePath (FileName);
  if (DevicePath == NULL) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = ShellOpenFileDevicePath (DevicePath, FileHandle, OpenMode, 0);
  FreePool (DevicePath);
  return Status;
}

EFI_STATUS EFIAPI
EfiShellCreateFile (const CHAR16 *FileName, UINT64 FileAttribs, SHELL_FILE_HANDLE *FileHandle)
{
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = NULL;
  if (FileName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The null device takes what is written; no real file of that name is made.
  if (IsNulDeviceName (FileName)) {
    *FileHandle = &ShellNulFile;
    return EFI_SUCCESS;
  }
  if (StrnCmp (FileName, u">v", 2) == 0) {
    return OpenVariableView (FileName + 2, TRUE, FileHandle);
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = EfiShellGetDevicePathFromFilePath (FileName);
  if (DevicePath == NULL) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = ShellOpenFileDevicePath (DevicePath, FileHandle, kModeCreateNew, FileAttribs);
  FreePool (DevicePath);
  return Status;
}

EFI_STATUS EFIAPI
EfiShellDeleteFileByName (const CHAR16 *FileName)
{
  if (FileName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsNulDeviceName (FileName)) {
    return EFI_SUCCESS;
  }
  // Opened without the create bit: a missing file is reported, never made in order to go.
  SHELL_FILE_HANDLE Handle = NULL;
  EFI_STATUS        Status = EfiShellOpenFileByName (FileName, &Handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  ShellCmdFileHandleRemove (Handle);
  return DeleteFile (Handle);
}

EFI_STATUS EFIAPI
EfiShellCloseFile (SHELL_FILE_HANDLE FileHandle)
{
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ShellCmdFileHandleRemove (FileHandle);
  return FileHandleClose (FileHandle);
}

EFI_STATUS EFIAPI
EfiShellOpenRoot (EFI_DEVICE_PATH_PROTOCOL *DevicePath, SHELL_FILE_HANDLE *FileHandle)
{
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = NULL;
  EFI_HANDLE Handle = NULL;
  EFI_STATUS Status = LocateAlong (&gEfiSimpleFileSystemProtocolGuid, DevicePath, &Handle, NULL);
  if (EFI_ERROR (Status)) {
    return Status == EFI_OUT_OF_RESOURCES ? Status : EFI_NOT_FOUND;
  }
  return EfiShellOpenRootByHandle (Handle, FileHandle);
}

EFI_STATUS EFIAPI
EfiShellOpenRootByHandle (EFI_HANDLE DeviceHandle, SHELL_FILE_HANDLE *FileHandle)
{
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = NULL;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
  EFI_DEVICE_PATH_PROTOCOL        *DevicePath = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (DeviceHandle, &gEfiSimpleFileSystemProtocolGuid,
                                    reinterpret_cast<VOID **> (&FileSystem), gImageHandle, NULL,
                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      EFI_ERROR (gBS->OpenProtocol (DeviceHandle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **> (&DevicePath),
                                    gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_NOT_FOUND;
  }
  EFI_FILE_PROTOCOL *Root   = NULL;
  EFI_STATUS         Status = FileSystem->OpenVolume (FileSystem, &Root);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // GetMapFromDevicePath ends the path it is given after its first instance: a copy is given.
  EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePath (DevicePath);
  if (Copy == NULL) {
    Root->Close (Root);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_DEVICE_PATH_PROTOCOL *Walker   = Copy;
  const CHAR16             *MapNames = EfiShellGetMapFromDevicePath (&Walker);
  FreePool (Copy);
  if (MapNames != NULL && ShellCmdFileHandleAdd (Root, MapNames) == NULL) {
    Root->Close (Root);
    return EFI_OUT_OF_RESOURCES;
  }
  *FileHandle = Root;
  return EFI_SUCCESS;
}

// ---- Current directories ------------------------------------------------------------------------

const CHAR16 *EFIAPI
EfiShellGetCurDir (const CHAR16 *FileSystemMapping)
{
  if (IsListEmpty (&ShellMapList)) {
    return NULL;
  }
  if (FileSystemMapping == NULL) {
    return ShellGetEnvValue (u"cwd");
  }
  ShellMapEntry *Entry = ShellCmdFindMapEntry (FileSystemMapping);
  if (Entry == NULL) {
    return NULL;
  }
  return PendingFree (MapEntryDirectory (Entry));
}

EFI_STATUS EFIAPI
EfiShellSetCurDir (const CHAR16 *FileSystem, const CHAR16 *Dir)
{
  if (Dir == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsListEmpty (&ShellMapList)) {
    return EFI_NOT_FOUND;
  }
  CHAR16 *Copy = DevicePathStrDuplicate (Dir);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeCopy (Copy);
  PathCleanUp (Copy);
  UINTN CopyLength = StrLen (Copy);

  ShellMapEntry *Entry = NULL;
  CHAR16        *Text  = NULL;   // becomes the entry's directory
  if (FileSystem == NULL) {
    CHAR16 *MapName = CopyMapName (Copy);
    if (MapName != NULL) {
      Entry = ShellCmdFindMapEntry (MapName);
      if (Entry != NULL) {
        ShellCurrentMapping = Entry;
      }
    } else if (StrStr (Copy, u":") != NULL) {
      return EFI_OUT_OF_RESOURCES;
    } else {
      Entry = ShellCurrentMapping;
    }
    UINTN MapLength = MapName != NULL ? StrLen (MapName) : 0;
    FreePool (MapName);
    if (Entry == NULL) {
      return EFI_NOT_FOUND;
    }
    if (CopyLength != 0 && Copy[CopyLength - 1] == u':') {
      // A bare mapping name keeps that mapping's directory.
      Text = NULL;
    } else {
      Text = DevicePathStrDuplicate (Copy + MapLength);
      if (Text == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }
      FreePool (Entry->CurrentDirectoryPath);
      Entry->CurrentDirectoryPath = Text;
    }
  } else {
    if (StrStr (Copy, u":") != NULL) {
      return EFI_INVALID_PARAMETER;
    }
    Entry = ShellCmdFindMapEntry (FileSystem);
    if (Entry == NULL) {
      CHAR16 *Named = EfiLibCatFormat (NULL, u"%s:", FileSystem);
      if (Named == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }
      Entry = ShellCmdFindMapEntry (Named);
      FreePool (Named);
    }
    if (Entry == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    Text = EfiLibCatFormat (NULL, u"\\%s", static_cast<const CHAR16 *> (Copy));
    if (Text == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    PathCleanUp (Text);
    FreePool (Entry->CurrentDirectoryPath);
    Entry->CurrentDirectoryPath = Text;
  }
  TrimDirectory (Entry);

  if (Entry != ShellCurrentMapping) {
    return EFI_SUCCESS;
  }
  CHAR16 *Cwd = MapEntryDirectory (Entry);
  if (Cwd == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = ShellInternalSetEnv (u"cwd", Cwd, TRUE);
  FreePool (Cwd);
  return Status;
}

// ---- Mappings -------------------------------------------------------------------------------------

const EFI_DEVICE_PATH_PROTOCOL *EFIAPI
EfiShellGetDevicePathFromMap (const CHAR16 *Mapping)
{
  if (Mapping == NULL) {
    return NULL;
  }
  UINTN Length = StrLen (Mapping);
  if (Length != 0 && Mapping[Length - 1] == u':') {
    ShellMapEntry *Entry = ShellCmdFindMapEntry (Mapping);
    return Entry != NULL ? Entry->DevicePath : NULL;
  }
  CHAR16 *Named = EfiLibCatFormat (NULL, u"%s:", Mapping);
  if (Named == NULL) {
    return NULL;
  }
  ShellMapEntry *Entry = ShellCmdFindMapEntry (Named);
  FreePool (Named);
  return Entry != NULL ? Entry->DevicePath : NULL;
}

const CHAR16 *EFIAPI
EfiShellGetMapFromDevicePath (EFI_DEVICE_PATH_PROTOCOL **DevicePath)
{
  if (DevicePath == NULL || *DevicePath == NULL || !ValidateDevicePath (*DevicePath)) {
    return NULL;
  }
  // Entries are compared by text, as CompareDevicePathsByText does; the path's own text is made
  // once. A path without text matches no entry.
  CHAR16 *Text = DevicePathToText (*DevicePath, FALSE, FALSE);
  if (Text == NULL) {
    return NULL;
  }
  POOL_OWNER  FreeText (Text);
  CHAR16 *Names = NULL;
  for (LIST_ENTRY *Link = GetFirstNode (&ShellMapList); !IsNull (&ShellMapList, Link);
       Link = GetNextNode (&ShellMapList, Link)) {
    auto   *Entry     = reinterpret_cast<ShellMapEntry *> (Link);
    CHAR16 *EntryText = Entry->DevicePath != NULL ? DevicePathToText (Entry->DevicePath, FALSE, FALSE) : NULL;
    const CHAR16 *Left = EntryText, *Right = Text;
    BOOLEAN Same = EntryText != NULL && CompareStringsNoCase (&Left, &Right) == 0;
    FreePool (EntryText);
    if (!Same) {
      continue;
    }
    if ((Names != NULL && !AppendText (&Names, u";")) || !AppendText (&Names, Entry->MapName)) {
      return NULL;
    }
  }
  if (Names == NULL) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Node = *DevicePath;
  while (!IsDevicePathEndType (Node)) {
    Node = NextDevicePathNode (Node);
  }
  SetDevicePathEndNode (Node);
  *DevicePath = Node;
  return PendingFree (Names);
}

EFI_STATUS EFIAPI
EfiShellSetMap (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const CHAR16 *Mapping)
{
  if (Mapping == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Length = StrLen (Mapping);
  if (Length == 0 || Mapping[Length - 1] != u':') {
    return EFI_INVALID_PARAMETER;
  }
  if (DevicePath == NULL) {
    ShellMapEntry *Entry = ShellCmdFindMapEntry (Mapping);
    if (Entry == NULL) {
      return EFI_NOT_FOUND;
    }
    // Clears the current mapping when it is this entry, so nothing refers to the freed entry.
    ShellCmdRemoveMapEntry (Entry);
    return EFI_SUCCESS;
  }
  EFI_HANDLE Handle = NULL;
  if (EFI_ERROR (LocateAlong (&gEfiSimpleFileSystemProtocolGuid, DevicePath, &Handle, NULL)) &&
      EFI_ERROR (LocateAlong (&gEfiBlockIoProtocolGuid, DevicePath, &Handle, NULL))) {
    return EFI_INVALID_PARAMETER;
  }
  ShellMapEntry *Old        = ShellCmdFindMapEntry (Mapping);
  BOOLEAN        WasCurrent = Old != NULL && Old == ShellCurrentMapping;
  if (Old != NULL) {
    ShellCmdRemoveMapEntry (Old);
  }
  EFI_STATUS Status = ShellCmdAddMapEntry (Mapping, DevicePath, TRUE);
  if (!EFI_ERROR (Status) && WasCurrent) {
    // The name that was current stays current, now on the new device.
    ShellCurrentMapping = ShellCmdFindMapEntry (Mapping);
  }
  return Status;
}

// ---- Shell paths and device paths ----------------------------------------------------------------

EFI_STATUS
ShellPathFromCurrentDirectory (const CHAR16 *Path, CHAR16 **Absolute)
{
  const CHAR16 *Current = EfiShellGetCurDir (NULL);
  // A current directory without a mapping cannot anchor a relative path.
  if (Current == NULL || StrStr (Current, u":") == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN   Size   = StrSize (Current) + StrSize (Path);
  CHAR16 *Buffer = static_cast<CHAR16 *> (AllocateZeroPool (Size));
  if (Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  StrCpyS (Buffer, Size / sizeof (CHAR16), Current);
  StrCatS (Buffer, Size / sizeof (CHAR16), u"\\");
  if (Path[0] == u'\\') {
    Path++;
    while (PathCutLastItem (Buffer)) {
    }
  }
  StrCatS (Buffer, Size / sizeof (CHAR16), Path);
  *Absolute = Buffer;
  return EFI_SUCCESS;
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI
EfiShellGetDevicePathFromFilePath (const CHAR16 *Path)
{
  if (Path == NULL) {
    return NULL;
  }
  if (StrStr (Path, u":") == NULL) {
    CHAR16 *Absolute = NULL;
    if (EFI_ERROR (ShellPathFromCurrentDirectory (Path, &Absolute))) {
      return NULL;
    }
    EFI_DEVICE_PATH_PROTOCOL *Result = EfiShellGetDevicePathFromFilePath (Absolute);
    FreePool (Absolute);
    return Result;
  }

  CHAR16 *MapName = CopyMapName (Path);
  if (MapName == NULL) {
    return NULL;
  }
  UINTN                           MapLength = StrLen (MapName);
  const EFI_DEVICE_PATH_PROTOCOL *MapPath   = EfiShellGetDevicePathFromMap (MapName);
  FreePool (MapName);
  if (MapPath == NULL) {
    return NULL;
  }
  EFI_HANDLE Handle = NULL;
  if (EFI_ERROR (LocateAlong (&gEfiSimpleFileSystemProtocolGuid, MapPath, &Handle, NULL))) {
    return NULL;
  }
  // "fs0:\" and "fs0:/" are the root; any other text after the mapping name is the file's path,
  // one character long or not. It is cleaned here, where every file path leaves the shell: a
  // file system need not know "." and "..", and a ".." at the root stays there.
  CHAR16 *Rest = DevicePathStrDuplicate (Path + MapLength);
  if (Rest == NULL) {
    return NULL;
  }
  POOL_OWNER  FreeRest (Rest);
  PathCleanUp (Rest);
  return BuildFileDevicePath (Handle, Rest);
}

CHAR16 *EFIAPI
EfiShellGetFilePathFromDevicePath (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  ASSERT_RETURN (Path != NULL, NULL);
  EFI_HANDLE Volume   = NULL;
  UINTN      Consumed = 0;
  if (EFI_ERROR (LocateAlong (&gEfiSimpleFileSystemProtocolGuid, Path, &Volume, &Consumed))) {
    return NULL;
  }
  const auto *Remaining =
    reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *> (reinterpret_cast<const UINT8 *> (Path) + Consumed);
  for (LIST_ENTRY *Link = GetFirstNode (&ShellMapList); !IsNull (&ShellMapList, Link);
       Link = GetNextNode (&ShellMapList, Link)) {
    auto      *Entry  = reinterpret_cast<ShellMapEntry *> (Link);
    EFI_HANDLE Handle = NULL;
    if (EFI_ERROR (LocateAlong (&gEfiSimpleFileSystemProtocolGuid, Entry->DevicePath, &Handle, NULL)) ||
        Handle != Volume) {
      continue;
    }
    CHAR16 *Result = DevicePathStrDuplicate (Entry->MapName);
    for (const EFI_DEVICE_PATH_PROTOCOL *Node = Remaining; Result != NULL && !IsDevicePathEnd (Node);
         Node = NextDevicePathNode (Node)) {
      if (!IsFilePathNode (Node)) {
        FreePool (Result);
        Result = NULL;
        break;
      }
      CHAR16 *Name = FilePathNodeName (Node);
      if (Name == NULL || (Name[0] != u'\\' && !AppendText (&Result, u"\\")) || !AppendText (&Result, Name)) {
        FreePool (Name);
        FreePool (Result);
        Result = NULL;
        break;
      }
      FreePool (Name);
    }
    if (Result != NULL) {
      return Result;
    }
  }
  return NULL;
}

// ---- Device names ---------------------------------------------------------------------------------

namespace {

// The controller name the drivers of Controller give (Child NULL: the controller itself), or NULL.
CHAR16 *
ControllerNameFromDrivers (EFI_HANDLE Controller, EFI_HANDLE Child, const CHAR8 *Language)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Drivers = NULL;
  if (EFI_ERROR (HandleParsingFindByRelationship (NULL, Controller,
                                                  HandleRelationDriverBinding | HandleRelationDeviceDriver, &Count,
                                                  &Drivers))) {
    return NULL;
  }
  CHAR16 *Found = NULL;
  for (UINTN Index = 0; Index < Count && Found == NULL; Index++) {
    EFI_COMPONENT_NAME2_PROTOCOL *Names = NULL;
    if (EFI_ERROR (gBS->OpenProtocol (Drivers[Index], &gEfiComponentName2ProtocolGuid,
                                      reinterpret_cast<VOID **> (&Names), gImageHandle, NULL,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
        EFI_ERROR (gBS->OpenProtocol (Drivers[Index], &gEfiComponentNameProtocolGuid,
                                      reinterpret_cast<VOID **> (&Names), gImageHandle, NULL,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      continue;
    }
    CHAR8  *Best = HandleParsingBestDriverLanguage (Names->SupportedLanguages, Language);
    CHAR16 *Name = NULL;
    if (!EFI_ERROR (Names->GetControllerName (Names, Controller, Child, Best, &Name)) && Name != NULL) {
      Found = DevicePathStrDuplicate (Name);
    }
    FreePool (Best);
  }
  FreePool (Drivers);
  return Found;
}

}  // namespace

EFI_STATUS EFIAPI
EfiShellGetDeviceName (EFI_HANDLE DeviceHandle, EFI_SHELL_DEVICE_NAME_FLAGS Flags, CHAR8 *Language,
                       CHAR16 **BestDeviceName)
{
  if (BestDeviceName == NULL || DeviceHandle == NULL ||
      (Flags & (EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH)) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  *BestDeviceName = NULL;
  if ((Flags & EFI_DEVICE_NAME_USE_COMPONENT_NAME) != 0) {
    CHAR16 *Name = ControllerNameFromDrivers (DeviceHandle, NULL, Language);
    if (Name == NULL) {
      UINTN       Count   = 0;
      EFI_HANDLE *Parents = NULL;
      if (!EFI_ERROR (HandleParsingFindByRelationship (NULL, DeviceHandle, HandleRelationParent, &Count, &Parents))) {
        for (UINTN Index = 0; Index < Count && Name == NULL; Index++) {
          Name = ControllerNameFromDrivers (Parents[Index], DeviceHandle, Language);
        }
        FreePool (Parents);
      }
    }
    if (Name != NULL) {
      *BestDeviceName = Name;
      return EFI_SUCCESS;
    }
  }
  if ((Flags & EFI_DEVICE_NAME_USE_DEVICE_PATH) != 0) {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
    if (!EFI_ERROR (gBS->OpenProtocol (DeviceHandle, &gEfiDevicePathProtocolGuid,
                                       reinterpret_cast<VOID **> (&DevicePath), gImageHandle, NULL,
                                       EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      *BestDeviceName = DevicePathToText (DevicePath, TRUE, TRUE);
      return *BestDeviceName != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_NOT_FOUND;
}
