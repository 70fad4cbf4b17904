// The shell protocol's wildcard search and file lists: FindFiles, FindFilesInDir, OpenFileList,
// FreeFileList and RemoveDupInFileList, with the records they are made of.
#include "shell/app/ShellProtocolFiles.h"

#include <shell/cmdlib/ShellMapList.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/FileHandleLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>

namespace {

EFI_SHELL_FILE_INFO *
NewListHead ()
{
  auto *Head = static_cast<EFI_SHELL_FILE_INFO *> (AllocateZeroPool (sizeof (EFI_SHELL_FILE_INFO)));
  if (Head != NULL) {
    InitializeListHead (&Head->Link);
  }
  return Head;
}

// Appends Record to *FileList, making the head when there is none; FALSE without memory.
BOOLEAN
AppendRecord (EFI_SHELL_FILE_INFO **FileList, EFI_SHELL_FILE_INFO *Record)
{
  if (*FileList == NULL) {
    *FileList = NewListHead ();
    if (*FileList == NULL) {
      return FALSE;
    }
  }
  InsertTailList (&(*FileList)->Link, &Record->Link);
  return TRUE;
}

VOID
FreeRecordClosing (EFI_SHELL_FILE_INFO *Record)
{
  if (Record->Handle != NULL) {
    EfiShellCloseFile (Record->Handle);
    Record->Handle = NULL;
  }
  ShellFreeFileInfo (Record);
}

VOID
FreeList (EFI_SHELL_FILE_INFO *List)
{
  while (!IsListEmpty (&List->Link)) {
    auto *Record = reinterpret_cast<EFI_SHELL_FILE_INFO *> (GetFirstNode (&List->Link));
    RemoveEntryList (&Record->Link);
    FreeRecordClosing (Record);
  }
  FreePool (List);
}

BOOLEAN
IsDotEntry (const CHAR16 *Name)
{
  return StrCmp (Name, u".") == 0 || StrCmp (Name, u"..") == 0;
}

// The path of an open directory from its volume's root ("\" for the root, "\a\b\" below it),
// walking "..": the file-handle library's way.
EFI_STATUS
DirectoryPathFromRoot (SHELL_FILE_HANDLE Directory, CHAR16 **Path)
{
  *Path                     = NULL;
  SHELL_FILE_HANDLE Current = NULL;
  EFI_STATUS        Status  = Directory->Open (Directory, &Current, const_cast<CHAR16 *> (u"."), EFI_FILE_MODE_READ, 0);
  if (Status == EFI_NOT_FOUND) {
    *Path = DevicePathStrDuplicate (u"\\");
    return *Path != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  CHAR16 *Built = NULL;
  for (;;) {
    EFI_FILE_INFO *Info = GetFileInfo (Current);
    if (Info == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    if (Info->FileName[0] == 0) {
      FreePool (Info);
      if (Built == NULL) {
        Built = DevicePathStrDuplicate (u"\\");
        Status = Built != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
      }
      break;
    }
    CHAR16 *Grown = EfiLibCatFormat (NULL, u"\\%s%s", static_cast<const CHAR16 *> (Info->FileName),
                                     static_cast<const CHAR16 *> (Built != NULL ? Built : u"\\"));
    FreePool (Info);
    FreePool (Built);
    Built = Grown;
    if (Built == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    SHELL_FILE_HANDLE Parent = NULL;
    if (EFI_ERROR (Current->Open (Current, &Parent, const_cast<CHAR16 *> (u".."), EFI_FILE_MODE_READ, 0))) {
      break;
    }
    Current->Close (Current);
    Current = Parent;
  }
  if (!EFI_ERROR (Status)) {
    UINTN Length = StrLen (Built);
    if (Length > 1 && Built[Length - 1] == u'\\' && FileHandleIsDirectory (Directory) != EFI_SUCCESS) {
      Built[Length - 1] = 0;
    }
  }
  Current->Close (Current);
  if (EFI_ERROR (Status)) {
    FreePool (Built);
    return Status;
  }
  *Path = Built;
  return EFI_SUCCESS;
}

EFI_STATUS ListDirectory (SHELL_FILE_HANDLE FileDirHandle, const CHAR16 *Base, EFI_SHELL_FILE_INFO **FileList);

// The recursive worker of FindFiles: matches the first element of FilePattern in Directory and
// descends for the rest. Below the root, Parent's full name names Directory, and each directory
// on the way is opened from the one above it: a search costs the same per level at any depth.
EFI_STATUS
ShellSearchHandle (const CHAR16 *FilePattern, EFI_UNICODE_COLLATION_PROTOCOL *Collation, SHELL_FILE_HANDLE Directory,
                   EFI_SHELL_FILE_INFO **FileList, EFI_SHELL_FILE_INFO *Parent, const CHAR16 *MapName)
{
  if (FilePattern[0] == u'\\') {
    FilePattern++;
  }
  const CHAR16 *Rest = FilePattern;
  while (*Rest != 0 && *Rest != u'\\') {
    Rest++;
  }
  UINTN   ElementLength = (UINTN)(Rest - FilePattern);
  CHAR16 *Element       = static_cast<CHAR16 *> (AllocateZeroPool ((ElementLength + 1) * sizeof (CHAR16)));
  if (Element == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeElement (Element);
  CopyMem (Element, FilePattern, ElementLength * sizeof (CHAR16));

  if (ElementLength == 0 && *Rest == 0) {
    // The pattern named the directory itself.
    EFI_SHELL_FILE_INFO *Record = NULL;
    if (Parent == NULL) {
      EFI_FILE_INFO *Info = GetFileInfo (Directory);
      Record              = ShellCreateFileInfo (MapName, u"\\", Directory, Info);
      FreePool (Info);
    } else {
      Record = ShellDuplicateFileInfo (Parent, TRUE);
    }
    if (Record == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Record->Handle = NULL;
    if (!AppendRecord (FileList, Record)) {
      ShellFreeFileInfo (Record);
      return EFI_OUT_OF_RESOURCES;
    }
    return EFI_SUCCESS;
  }

  EFI_SHELL_FILE_INFO *Entries = NULL;
  EFI_STATUS           Status  = EFI_SUCCESS;
  if (Parent != NULL && Parent->FullName != NULL) {
    CHAR16 *Base = EfiLibCatFormat (NULL, u"%s\\", Parent->FullName);
    Status       = Base != NULL ? ListDirectory (Directory, Base, &Entries) : EFI_OUT_OF_RESOURCES;
    FreePool (Base);
  } else {
    Status = EfiShellFindFilesInDir (Directory, &Entries);
  }
  if (!EFI_ERROR (Status) && Entries != NULL) {
    BOOLEAN MoreElements = StrStr (Rest, u"\\") != NULL;
    for (LIST_ENTRY *Link = GetFirstNode (&Entries->Link); !IsNull (&Entries->Link, Link) && !EFI_ERROR (Status);
         Link = GetNextNode (&Entries->Link, Link)) {
      auto *Entry = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link);
      if (Entry->FileName == NULL ||
          !Collation->MetaiMatch (Collation, const_cast<CHAR16 *> (Entry->FileName), Element)) {
        continue;
      }
      if (Entry->FullName != NULL && StrStr (Entry->FullName, u":") == NULL) {
        CHAR16 *Full = EfiLibCatFormat (NULL, u"%s%s", MapName, Entry->FullName);
        if (Full == NULL) {
          Status = EFI_OUT_OF_RESOURCES;
          break;
        }
        FreePool (const_cast<CHAR16 *> (Entry->FullName));
        Entry->FullName = Full;
      }
      if (MoreElements && Entry->FullName != NULL) {
        if (IsDotEntry (Entry->FileName)) {
          continue;
        }
        Entry->Status = Directory->Open (Directory, &Entry->Handle, const_cast<CHAR16 *> (Entry->FileName),
                                         EFI_FILE_MODE_READ, 0);
        if (!EFI_ERROR (Entry->Status) && FileHandleIsDirectory (Entry->Handle) != EFI_SUCCESS) {
          // A file: nothing below it.
          FileHandleClose (Entry->Handle);
          Entry->Handle = NULL;
          continue;
        }
        if (EFI_ERROR (Entry->Status)) {
          // Gone since the listing (or not to be opened): nothing below it can match.
          Entry->Handle = NULL;
          continue;
        }
        Status = ShellSearchHandle (Rest, Collation, Entry->Handle, FileList, Entry, MapName);
        if (Status == EFI_NOT_FOUND) {
          Status = EFI_SUCCESS;   // nothing below this one: the next directory may hold matches
        }
        EfiShellCloseFile (Entry->Handle);
        Entry->Handle = NULL;
      } else if (!MoreElements) {
        EFI_SHELL_FILE_INFO *Copy = ShellDuplicateFileInfo (Entry, FALSE);
        if (Copy == NULL) {
          Status = EFI_OUT_OF_RESOURCES;
        } else if (!AppendRecord (FileList, Copy)) {
          ShellFreeFileInfo (Copy);
          Status = EFI_OUT_OF_RESOURCES;
        }
      }
    }
  }
  if (Entries != NULL) {
    EfiShellFreeFileList (&Entries);
  }
  if (*FileList == NULL || IsListEmpty (&(*FileList)->Link)) {
    Status = EFI_NOT_FOUND;
  }
  return Status;
}

}  // namespace

// ---- Records --------------------------------------------------------------------------------------

EFI_SHELL_FILE_INFO *
ShellCreateFileInfo (const CHAR16 *BasePath, const CHAR16 *FileName, SHELL_FILE_HANDLE Handle,
                     const EFI_FILE_INFO *Info)
{
  if (FileName == NULL) {
    return NULL;
  }
  auto *Record = static_cast<EFI_SHELL_FILE_INFO *> (AllocateZeroPool (sizeof (EFI_SHELL_FILE_INFO)));
  if (Record == NULL) {
    return NULL;
  }
  if (Info != NULL && Info->Size != 0) {
    Record->Info = static_cast<EFI_FILE_INFO *> (AllocateCopyPool ((UINTN)Info->Size, Info));
    if (Record->Info == NULL) {
      ShellFreeFileInfo (Record);
      return NULL;
    }
  }
  Record->FileName = DevicePathStrDuplicate (FileName);
  CHAR16 *Full = EfiLibCatFormat (NULL, u"%s%s", static_cast<const CHAR16 *> (BasePath != NULL ? BasePath : u""),
                                  FileName);
  Record->FullName = Full;
  if (Record->FileName == NULL || Full == NULL) {
    ShellFreeFileInfo (Record);
    return NULL;
  }
  PathCleanUp (Full);
  Record->Handle = Handle;
  Record->Status = EFI_SUCCESS;
  return Record;
}

EFI_SHELL_FILE_INFO *
ShellDuplicateFileInfo (EFI_SHELL_FILE_INFO *Record, BOOLEAN Save)
{
  auto *Copy = static_cast<EFI_SHELL_FILE_INFO *> (AllocateZeroPool (sizeof (EFI_SHELL_FILE_INFO)));
  if (Copy == NULL) {
    return NULL;
  }
  Copy->FullName = Record->FullName != NULL ? DevicePathStrDuplicate (Record->FullName) : NULL;
  Copy->FileName = Record->FileName != NULL ? DevicePathStrDuplicate (Record->FileName) : NULL;
  if (Record->Info != NULL) {
    Copy->Info = static_cast<EFI_FILE_INFO *> (AllocateCopyPool ((UINTN)Record->Info->Size, Record->Info));
  }
  if ((Record->FullName != NULL && Copy->FullName == NULL) || (Record->FileName != NULL && Copy->FileName == NULL) ||
      (Record->Info != NULL && Copy->Info == NULL)) {
    ShellFreeFileInfo (Copy);
    return NULL;
  }
  Copy->Status = Record->Status;
  Copy->Handle = Record->Handle;
  if (!Save) {
    Record->Handle = NULL;
  }
  return Copy;
}

VOID
ShellFreeFileInfo (EFI_SHELL_FILE_INFO *Record)
{
  if (Record == NULL) {
    return;
  }
  FreePool (const_cast<CHAR16 *> (Record->FullName));
  FreePool (const_cast<CHAR16 *> (Record->FileName));
  FreePool (Record->Info);
  FreePool (Record);
}

// ---- Members ----------------------------------------------------------------------------------------

EFI_STATUS EFIAPI
EfiShellFindFilesInDir (SHELL_FILE_HANDLE FileDirHandle, EFI_SHELL_FILE_INFO **FileList)
{
  if (FileDirHandle == NULL || FileList == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *FileList      = NULL;
  CHAR16 *Path   = NULL;
  EFI_STATUS Status = DirectoryPathFromRoot (FileDirHandle, &Path);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  CHAR16       *Base     = Path;
  const CHAR16 *Recorded = ShellCmdFileHandleGetPath (FileDirHandle);
  if (Recorded != NULL) {
    UINTN FirstLength = 0;
    while (Recorded[FirstLength] != 0 && Recorded[FirstLength] != u';') {
      FirstLength++;
    }
    Base = static_cast<CHAR16 *> (AllocateZeroPool ((FirstLength + StrLen (Path) + 1) * sizeof (CHAR16)));
    if (Base == NULL) {
      FreePool (Path);
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem (Base, Recorded, FirstLength * sizeof (CHAR16));
    CopyMem (Base + FirstLength, Path, StrLen (Path) * sizeof (CHAR16));
    FreePool (Path);
  }
  POOL_OWNER  FreeBase (Base);
  return ListDirectory (FileDirHandle, Base, FileList);
}

namespace {

// The entries of an open directory, each full name Base and its name.
EFI_STATUS
ListDirectory (SHELL_FILE_HANDLE FileDirHandle, const CHAR16 *Base, EFI_SHELL_FILE_INFO **FileList)
{
  *FileList = NULL;
  EFI_SHELL_FILE_INFO *List  = NULL;
  EFI_FILE_INFO       *Found = NULL;
  BOOLEAN              NoFile = FALSE;
  EFI_STATUS Status = FileHandleFindFirstFile (FileDirHandle, &Found);
  if (Status == EFI_NOT_FOUND && Found == NULL) {
    return EFI_SUCCESS;
  }
  for (; !EFI_ERROR (Status) && !NoFile; Status = FileHandleFindNextFile (FileDirHandle, Found, &NoFile)) {
    EFI_SHELL_FILE_INFO *Record = ShellCreateFileInfo (Base, Found->FileName, NULL, Found);
    if (Record == NULL || !AppendRecord (&List, Record)) {
      ShellFreeFileInfo (Record);
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
  }
  if (!NoFile) {
    FreePool (Found);
  }
  if (EFI_ERROR (Status)) {
    if (List != NULL) {
      FreeList (List);
    }
    return Status;
  }
  *FileList = List;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI
EfiShellFindFiles (const CHAR16 *FilePattern, EFI_SHELL_FILE_INFO **FileList)
{
  if (FilePattern == NULL || FileList == NULL || StrStr (FilePattern, u":") == NULL ||
      gShellCmdUnicodeCollation == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Pattern = DevicePathStrDuplicate (FilePattern);
  if (Pattern == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreePattern (Pattern);
  PathCleanUp (Pattern);
  CHAR16 *Colon = StrStr (Pattern, u":");
  if (Colon == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN   MapLength = (UINTN)(Colon - Pattern) + 1;
  CHAR16 *MapName   = static_cast<CHAR16 *> (AllocateZeroPool ((MapLength + 1) * sizeof (CHAR16)));
  if (MapName == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeMapName (MapName);
  CopyMem (MapName, Pattern, MapLength * sizeof (CHAR16));

  EFI_DEVICE_PATH_PROTOCOL *RootPath = EfiShellGetDevicePathFromFilePath (Pattern);
  if (RootPath == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_FILE_HANDLE Root   = NULL;
  EFI_STATUS        Status = EfiShellOpenRoot (RootPath, &Root);
  FreePool (RootPath);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = ShellSearchHandle (Colon + 1, gShellCmdUnicodeCollation, Root, FileList, NULL, MapName);
  EfiShellCloseFile (Root);
  return Status;
}

EFI_STATUS EFIAPI
EfiShellOpenFileList (CHAR16 *Path, UINT64 OpenMode, EFI_SHELL_FILE_INFO **FileList)
{
  if (Path == NULL || FileList == NULL || *FileList == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // A relative path is cleaned once the current directory is in front of it: on its own a ".."
  // cannot remove its first item, and sub\..\b.txt would name sub\b.txt.
  PathCleanUpIfAbsolute (Path);
  const CHAR16 *Walker = Path;
  if (Walker[0] == u'.' && Walker[1] == u'\\') {
    Walker += 2;
  }
  CHAR16 *Search = NULL;
  if (StrStr (Walker, u":") == NULL) {
    EFI_STATUS Status = ShellPathFromCurrentDirectory (Walker, &Search);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  } else {
    Search = DevicePathStrDuplicate (Walker);
    if (Search == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  POOL_OWNER  FreeSearch (Search);
  PathCleanUp (Search);

  EFI_STATUS Status = EfiShellFindFiles (Search, FileList);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  BOOLEAN Opened = FALSE;
  for (LIST_ENTRY *Link = GetFirstNode (&(*FileList)->Link); !IsNull (&(*FileList)->Link, Link);
       Link = GetNextNode (&(*FileList)->Link, Link)) {
    auto *Record = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link);
    if (Record->Status == EFI_SUCCESS && Record->Handle == NULL && Record->FullName != NULL) {
      Record->Status = EfiShellOpenFileByName (Record->FullName, &Record->Handle, OpenMode);
      Opened         = TRUE;
    }
  }
  return Opened ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
EfiShellFreeFileList (EFI_SHELL_FILE_INFO **FileList)
{
  if (FileList == NULL || *FileList == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  FreeList (*FileList);
  *FileList = NULL;
  return EFI_SUCCESS;
}

namespace {

// The pairwise walk, for when the hashed one cannot run (no collation, no memory).
VOID
RemoveDuplicatesPairwise (LIST_ENTRY *Head)
{
  for (LIST_ENTRY *Link = GetFirstNode (Head); !IsNull (Head, Link); Link = GetNextNode (Head, Link)) {
    auto *First = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link);
    for (LIST_ENTRY *Later = GetNextNode (Head, Link); !IsNull (Head, Later);) {
      auto       *Record = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Later);
      LIST_ENTRY *Next   = GetNextNode (Head, Later);
      if (ShellCmdNamesEqualNoCase (First->FullName, Record->FullName)) {
        RemoveEntryList (&Record->Link);
        FreeRecordClosing (Record);
      }
      Later = Next;
    }
  }
}

// FNV-1a over the upper-case form of Name (Scratch holds at least its size); names equal
// without regard to case hash alike.
UINT64
NameHash (const CHAR16 *Name, CHAR16 *Scratch)
{
  CopyMem (Scratch, Name, StrSize (Name));
  gShellCmdUnicodeCollation->StrUpr (gShellCmdUnicodeCollation, Scratch);
  UINT64 Hash = 0xCBF29CE484222325ull;
  for (const CHAR16 *Walk = Scratch; *Walk != 0; Walk++) {
    Hash = (Hash ^ *Walk) * 0x100000001B3ull;
  }
  return Hash;
}

}  // namespace

// Keeps the first record of each name (case ignored); records without a name stay. The names
// go through a hash table, so a long list costs about one comparison per record, not n squared.
EFI_STATUS EFIAPI
EfiShellRemoveDupInFileList (EFI_SHELL_FILE_INFO **FileList)
{
  if (FileList == NULL || *FileList == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  LIST_ENTRY *Head    = &(*FileList)->Link;
  UINTN       Count   = 0;
  UINTN       Longest = 0;
  for (LIST_ENTRY *Link = GetFirstNode (Head); !IsNull (Head, Link); Link = GetNextNode (Head, Link)) {
    const CHAR16 *Name = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link)->FullName;
    if (Name != NULL) {
      Count++;
      Longest = MAX (Longest, StrSize (Name));
    }
  }
  if (Count < 2) {
    return EFI_SUCCESS;
  }
  UINTN Slots = 4;
  while (Slots < 2 * Count) {
    Slots *= 2;
  }
  auto *Table   = static_cast<EFI_SHELL_FILE_INFO **> (AllocateZeroPool (Slots * sizeof (EFI_SHELL_FILE_INFO *)));
  auto *Scratch = static_cast<CHAR16 *> (AllocatePool (Longest));
  if (Table == NULL || Scratch == NULL || gShellCmdUnicodeCollation == NULL) {
    FreePool (Table);
    FreePool (Scratch);
    RemoveDuplicatesPairwise (Head);
    return EFI_SUCCESS;
  }
  for (LIST_ENTRY *Link = GetFirstNode (Head); !IsNull (Head, Link);) {
    auto       *Record = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link);
    LIST_ENTRY *Next   = GetNextNode (Head, Link);
    if (Record->FullName != NULL) {
      UINTN Slot = (UINTN)NameHash (Record->FullName, Scratch) & (Slots - 1);
      while (Table[Slot] != NULL && !ShellCmdNamesEqualNoCase (Table[Slot]->FullName, Record->FullName)) {
        Slot = (Slot + 1) & (Slots - 1);
      }
      if (Table[Slot] == NULL) {
        Table[Slot] = Record;
      } else {
        RemoveEntryList (&Record->Link);
        FreeRecordClosing (Record);
      }
    }
    Link = Next;
  }
  FreePool (Table);
  FreePool (Scratch);
  return EFI_SUCCESS;
}
