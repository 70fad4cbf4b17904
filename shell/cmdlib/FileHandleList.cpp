// The open-file list: the path each SHELL_FILE_HANDLE the shell handed out was opened under,
// newest first; and the free routine of buffer lists.
#include "shell/cmdlib/ShellMapList.h"

#include <shell/lib/ShellLib.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/FileHandleLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

LIST_ENTRY mFileHandleList = { &mFileHandleList, &mFileHandleList };

ShellOpenFileEntry *
FindOpenFile (SHELL_FILE_HANDLE Handle)
{
  for (LIST_ENTRY *Link = GetFirstNode (&mFileHandleList); !IsNull (&mFileHandleList, Link);
       Link = GetNextNode (&mFileHandleList, Link)) {
    auto *Entry = reinterpret_cast<ShellOpenFileEntry *> (Link);
    if (Entry->Record != NULL && Entry->Record->Handle == Handle) {
      return Entry;
    }
  }
  return NULL;
}

VOID
FreeOpenFile (ShellOpenFileEntry *Entry)
{
  RemoveEntryList (&Entry->Link);
  if (Entry->Record != NULL) {
    FreePool (Entry->Record->Path);
    FreePool (Entry->Record);
  }
  FreePool (Entry);
}

}  // namespace

SHELL_FILE_HANDLE
ShellCmdFileHandleAdd (SHELL_FILE_HANDLE Handle, const CHAR16 *Path)
{
  if (Path == NULL) {
    return Handle;
  }
  auto *Entry  = static_cast<ShellOpenFileEntry *> (AllocateZeroPool (sizeof (ShellOpenFileEntry)));
  auto *Record = static_cast<ShellFileHandleRecord *> (AllocateZeroPool (sizeof (ShellFileHandleRecord)));
  CHAR16 *Copy = DevicePathStrDuplicate (Path);
  if (Entry == NULL || Record == NULL || Copy == NULL) {
    FreePool (Entry);
    FreePool (Record);
    FreePool (Copy);
    return NULL;
  }
  Record->Handle = Handle;
  Record->Path   = Copy;
  Entry->Record  = Record;
  InsertHeadList (&mFileHandleList, &Entry->Link);
  return Handle;
}

BOOLEAN
ShellCmdFileHandleRemove (SHELL_FILE_HANDLE Handle)
{
  ShellOpenFileEntry *Entry = FindOpenFile (Handle);
  if (Entry == NULL) {
    return FALSE;
  }
  FreeOpenFile (Entry);
  return TRUE;
}

const CHAR16 *
ShellCmdFileHandleGetPath (SHELL_FILE_HANDLE Handle)
{
  ShellOpenFileEntry *Entry = FindOpenFile (Handle);
  return Entry != NULL ? Entry->Record->Path : NULL;
}

VOID
ShellCmdFreeFileHandleList ()
{
  while (!IsListEmpty (&mFileHandleList)) {
    FreeOpenFile (reinterpret_cast<ShellOpenFileEntry *> (GetFirstNode (&mFileHandleList)));
  }
}

BOOLEAN
ShellCmdFileAtEnd (SHELL_FILE_HANDLE Handle)
{
  ASSERT_RETURN (Handle != NULL, FALSE);
  // The shell protocol's members when there is one; they are the same file-handle routines.
  auto GetPosition = gEfiShellProtocol != NULL ? gEfiShellProtocol->GetFilePosition : GetFilePosition;
  auto GetInfo     = gEfiShellProtocol != NULL ? gEfiShellProtocol->GetFileInfo : GetFileInfo;
  auto SetPosition = gEfiShellProtocol != NULL ? gEfiShellProtocol->SetFilePosition : SetFilePosition;

  UINT64 Position = 0;
  GetPosition (Handle, &Position);
  EFI_FILE_INFO *Info = GetInfo (Handle);
  SetPosition (Handle, Position);
  if (Info == NULL) {
    return FALSE;
  }
  BOOLEAN AtEnd = Position == Info->FileSize;
  FreePool (Info);
  return AtEnd;
}

VOID
ShellCmdFreeBufferList (ShellBufferListEntry *List)
{
  if (List == NULL) {
    return;
  }
  while (!IsListEmpty (&List->Link)) {
    auto *Entry = reinterpret_cast<ShellBufferListEntry *> (GetFirstNode (&List->Link));
    RemoveEntryList (&Entry->Link);
    FreePool (Entry->Buffer);
    FreePool (Entry);
  }
}
