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

// An index by handle beside the list, so that a lookup costs the same with 10,000 files open
// as with one: buckets of entries chained newest first, doubled when they average two entries.
ShellOpenFileEntry **mBuckets;
UINTN                mBucketCount;
UINTN                mEntryCount;

UINTN
BucketOf (SHELL_FILE_HANDLE Handle, UINTN Count)
{
  UINT64 Key = (UINT64)(UINTN)Handle;
  Key ^= Key >> 33;
  Key *= 0xFF51AFD7ED558CCDULL;
  Key ^= Key >> 33;
  return (UINTN)(Key & (Count - 1));
}

// Doubles the buckets (or makes the first ones); the index stays as it was without memory.
VOID
GrowBuckets ()
{
  UINTN Count   = mBucketCount == 0 ? 64 : mBucketCount * 2;
  auto *Buckets = static_cast<ShellOpenFileEntry **> (AllocateZeroPool (Count * sizeof (ShellOpenFileEntry *)));
  if (Buckets == NULL) {
    return;
  }
  // Oldest first, so that each chain stays newest first.
  for (LIST_ENTRY *Link = GetPreviousNode (&mFileHandleList, &mFileHandleList); !IsNull (&mFileHandleList, Link);
       Link = GetPreviousNode (&mFileHandleList, Link)) {
    auto *Entry         = reinterpret_cast<ShellOpenFileEntry *> (Link);
    UINTN Bucket        = BucketOf (Entry->Record->Handle, Count);
    Entry->NextInBucket = Buckets[Bucket];
    Buckets[Bucket]     = Entry;
  }
  FreePool (mBuckets);
  mBuckets     = Buckets;
  mBucketCount = Count;
}

ShellOpenFileEntry *
FindOpenFile (SHELL_FILE_HANDLE Handle)
{
  if (mBucketCount == 0) {
    return NULL;
  }
  for (ShellOpenFileEntry *Entry = mBuckets[BucketOf (Handle, mBucketCount)]; Entry != NULL;
       Entry = Entry->NextInBucket) {
    if (Entry->Record->Handle == Handle) {
      return Entry;
    }
  }
  return NULL;
}

VOID
FreeOpenFile (ShellOpenFileEntry *Entry)
{
  ShellOpenFileEntry **Place = &mBuckets[BucketOf (Entry->Record->Handle, mBucketCount)];
  while (*Place != Entry) {
    Place = &(*Place)->NextInBucket;
  }
  *Place = Entry->NextInBucket;
  mEntryCount--;
  RemoveEntryList (&Entry->Link);
  FreePool (Entry->Record->Path);
  FreePool (Entry->Record);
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
  if (mEntryCount >= mBucketCount * 2) {
    GrowBuckets ();
  }
  if (mBucketCount == 0) {
    FreePool (Entry);
    FreePool (Record);
    FreePool (Copy);
    return NULL;
  }
  Record->Handle = Handle;
  Record->Path   = Copy;
  Entry->Record  = Record;
  InsertHeadList (&mFileHandleList, &Entry->Link);
  UINTN Bucket        = BucketOf (Handle, mBucketCount);
  Entry->NextInBucket = mBuckets[Bucket];
  mBuckets[Bucket]    = Entry;
  mEntryCount++;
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
  FreePool (mBuckets);
  mBuckets     = NULL;
  mBucketCount = 0;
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
