// cp and mv. An existing destination is replaced only once the copy can be made: the source is
// opened and the free space checked first, and the old data is overwritten in place (never
// truncated up front). mv renames an existing target aside and restores it when the move fails.
#include "Level2Commands.h"

#include <Guid/FileInfo.h>

#include <shell/cmdlib/ShellCommandLib.h>
#include <support/DebugLib.h>
#include <support/FileHandleLib.h>
#include <support/SortLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>

namespace {

// Of the outermost cp list: copies begun and overwrites the user declined.
UINTN mCopies;
UINTN mDeclined;

// Used to open the entries that cp and mv work on, so mv can rename them through the handles
// already in the list.
constexpr UINT64 kReadWrite  = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
// EFI_FILE_MODE_CREATE makes the file when it is missing and opens an existing one with its data
// intact, which is what lets CopyFileData overwrite in place.
constexpr UINT64 kCreate     = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
constexpr UINTN  kBlockSize  = 4096;
// Size of EFI_FILE_INFO up to its FileName field. The name that follows has variable length, so
// RenameEntry adds the name's own bytes to this.
constexpr UINTN  kInfoFixed  = SIZE_OF_EFI_FILE_INFO;

// The entry with the NULL name ends the table.
const ShellOptionItem mCpOptions[] = { { u"-r", ShellOptionFlag }, { u"-q", ShellOptionFlag }, { NULL, ShellOptionFlag } };
// Just the end mark: mv takes no flags, so Level2ParseLine rejects whatever flag is given.
const ShellOptionItem mMvOptions[] = { { NULL, ShellOptionFlag } };

// Slot tells the levels of the recursion apart. NULL marks the outermost list, which resets the
// counters, owns the prompt answer and prints the closing message. CpCopyOneFile passes a non-NULL
// Slot for the contents of a directory.
SHELL_STATUS CpCopyFileList (EFI_SHELL_FILE_INFO *List, const CHAR16 *DestDir, BOOLEAN Silent, BOOLEAN Recursive,
                             ShellPromptResponse **Slot);

// Level2ParseLine may succeed with a NULL package, so the NULL test is kept here. Position 0 is
// the command name itself; arguments start at 1.
const CHAR16 *
Positional (const ShellOptionPackage *Package, UINTN Position)
{
  return Package != NULL ? ShellLibGetPositional (Package, Position) : NULL;
}

// The cast holds because Link is the first member of EFI_SHELL_FILE_INFO, so the node and its link
// share one address.
EFI_SHELL_FILE_INFO *
Entry (LIST_ENTRY *Link)
{
  return reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link);
}

// The list head is not counted, but "." and ".." are if the list has them.
UINTN
ListCount (EFI_SHELL_FILE_INFO *List)
{
  UINTN Count = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link); Link = GetNextNode (&List->Link, Link)) {
    Count++;
  }
  return Count;
}

// A path that cannot be opened or does not exist also gives FALSE, so callers read FALSE as "not
// an existing directory".
BOOLEAN
IsDirectory (const CHAR16 *Path)
{
  return !EFI_ERROR (ShellLibIsDirectory (Path));
}

BOOLEAN
SameText (const CHAR16 *A, const CHAR16 *B)
{
  // The comparison has the form of a sort callback and takes pointers to the string pointers,
  // hence the & on both arguments.
  return CompareStringsNoCase (&A, &B) == 0;
}

// TRUE when Path is Prefix or lies below it (case-insensitive).
BOOLEAN
AtOrBelow (const CHAR16 *Path, const CHAR16 *Prefix)
{
  UINTN Length = StrLen (Prefix);
  // The character after the prefix decides. With Prefix "fs0:\a" (Length 6), "fs0:\a\b" matches
  // because Path[6] is '\', while "fs0:\ab" does not. The length test comes first so that
  // Path[Length] stays inside the string.
  return StrLen (Path) >= Length && Level2StrniCompare (Path, Prefix, Length) == 0 &&
         (Path[Length] == 0 || Path[Length] == u'\\');
}

// "fs0:\" of the mapping of Path (which has a ':'), or NULL.
CHAR16 *
MappingRoot (const CHAR16 *Path)
{
  const CHAR16 *Colon = Path != NULL ? StrStr (Path, u":") : NULL;
  if (Colon == NULL) {
    return NULL;
  }
  // For "fs0:\dir" the colon is at index 3, so the precision is 4: "fs0:" is copied and the '\'
  // added. The '*' precision is read as a UINTN, hence the cast. The caller frees the result.
  return EfiLibCatFormat (NULL, u"%.*s\\", static_cast<UINTN> (Colon - Path) + 1, Path);
}

// Asks the overwrite question unless an All or Cancel answer is kept in *Slot. TRUE: go on.
SHELL_STATUS
AskOverwrite (ShellPromptResponse **Slot, BOOLEAN *GoOn)
{
  *GoOn = FALSE;
  // Yes and No answers are freed below and not stored, so a stored answer is either All or Cancel.
  if (*Slot != NULL) {
    if (**Slot == ShellPromptAnswerAll) {
      *GoOn = TRUE;
      return SHELL_SUCCESS;
    }
    return SHELL_ABORTED;
  }
  VOID *Answer = NULL;
  EFI_STATUS Status = ShellLibPromptForResponseHii (ShellPromptYesNoAllCancel, STR_LEVEL2_GEN_DEST_EXIST_OVR, Level2HiiHandle (),
                                                     &Answer);
  // A prompt that fails or brings no answer counts as a cancel, so nothing is overwritten without
  // consent.
  if (EFI_ERROR (Status) || Answer == NULL) {
    FreePool (Answer);
    return SHELL_ABORTED;
  }
  ShellPromptResponse Value = *static_cast<ShellPromptResponse *> (Answer);
  switch (Value) {
    case ShellPromptAnswerYes:
      FreePool (Answer);
      *GoOn = TRUE;
      return SHELL_SUCCESS;
    // No is a success with *GoOn left FALSE. Callers must test both: the status says whether to
    // continue with the list, *GoOn whether to replace this one target.
    case ShellPromptAnswerNo:
      FreePool (Answer);
      return SHELL_SUCCESS;
    // The answer's pool buffer now belongs to the slot, and the slot's owner frees it:
    // CpCopyFileList through its guard, mv through FreeResponse.
    case ShellPromptAnswerAll:
      *Slot = static_cast<ShellPromptResponse *> (Answer);
      *GoOn = TRUE;
      return SHELL_SUCCESS;
    case ShellPromptAnswerCancel:
      *Slot = static_cast<ShellPromptResponse *> (Answer);
      return SHELL_ABORTED;
    default:
      FreePool (Answer);
      return SHELL_ABORTED;
  }
}

// The volume's free space as the open file's file system reports it; FALSE when unknown.
BOOLEAN
FreeSpaceOf (SHELL_FILE_HANDLE Handle, UINT64 *Free)
{
  EFI_FILE_PROTOCOL *File = reinterpret_cast<EFI_FILE_PROTOCOL *> (Handle);
  UINTN              Size = 0;
  // First call with no buffer: EFI_BUFFER_TOO_SMALL is the expected reply and puts the needed size
  // in Size. The record ends in a volume label of variable length, so its size is not known
  // beforehand.
  if (File->GetInfo (File, &gEfiFileSystemInfoGuid, &Size, NULL) != EFI_BUFFER_TOO_SMALL || Size == 0) {
    return FALSE;
  }
  EFI_FILE_SYSTEM_INFO *Info = static_cast<EFI_FILE_SYSTEM_INFO *> (AllocateZeroPool (Size));
  if (Info == NULL) {
    return FALSE;
  }
  BOOLEAN Read = !EFI_ERROR (File->GetInfo (File, &gEfiFileSystemInfoGuid, &Size, Info));
  *Free        = Info->FreeSpace;
  FreePool (Info);
  return Read;
}

// Copies the data of the file Source onto Dest.
SHELL_STATUS
CopyFileData (const CHAR16 *Source, const CHAR16 *Dest, const CHAR16 *CmdName)
{
  SHELL_FILE_HANDLE SourceHandle = NULL;
  // The source is opened before the destination is touched, so a source that cannot be read leaves
  // no new or changed file behind.
  if (EFI_ERROR (ShellLibOpenFileByName (Source, &SourceHandle, EFI_FILE_MODE_READ, 0))) {
    Level2Print (STR_LEVEL2_CP_SRC_OPEN_FAIL, CmdName, Source);
    return SHELL_ACCESS_DENIED;
  }
  SCOPE_GUARD CloseSource ([&SourceHandle] { ShellLibCloseFile (&SourceHandle); });
  // Must be asked before the open below, which creates the file; afterwards the answer would be
  // TRUE for new files too.
  BOOLEAN           Existed    = !EFI_ERROR (ShellLibFileExists (Dest));
  SHELL_FILE_HANDLE DestHandle = NULL;
  if (EFI_ERROR (ShellLibOpenFileByName (Dest, &DestHandle, kCreate, 0))) {
    Level2Print (STR_LEVEL2_CP_DEST_OPEN_FAIL, CmdName, Dest);
    return SHELL_ACCESS_DENIED;
  }
  BOOLEAN     Keep = TRUE;   // FALSE: a file made here that must go again
  // Runs on every exit from here on. Keep is captured by reference, so a later change to it
  // decides between closing and deleting.
  SCOPE_GUARD CloseDest ([&DestHandle, &Keep] {
    if (DestHandle != NULL) {
      if (Keep) {
        ShellLibCloseFile (&DestHandle);
      } else {
        ShellLibDeleteFile (&DestHandle);
      }
    }
  });
  UINT64 SourceSize = 0;
  UINT64 DestSize   = 0;
  ShellLibGetFileSize (SourceHandle, &SourceSize);
  ShellLibGetFileSize (DestHandle, &DestSize);
  // Only growth needs new space, since the old data is overwritten. With 10000 source bytes over a
  // 6000-byte file, 4000 are needed; with a smaller source the result is 0, which also keeps the
  // unsigned subtraction from wrapping.
  UINT64 Needed = SourceSize > DestSize ? SourceSize - DestSize : 0;
  UINT64 Free   = 0;
  // When the free space is unknown the copy goes ahead, and a full volume then shows up as a write
  // error.
  if (FreeSpaceOf (DestHandle, &Free) && Free < Needed) {
    Level2Print (STR_LEVEL2_CP_DEST_ERROR, CmdName);
    // Nothing has been written yet: a file that was there before is kept as it was, and one
    // created by the open above is deleted.
    Keep = Existed;
    return SHELL_VOLUME_FULL;
  }
  UINT8 *Buffer = static_cast<UINT8 *> (AllocateZeroPool (kBlockSize));
  if (Buffer == NULL) {
    Level2Print (STR_LEVEL2_GEN_OUT_MEM, CmdName);
    Keep = Existed;
    return SHELL_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeBuffer (Buffer);
  UINT64 Copied = 0;
  // A short read ends the loop. 10000 bytes are read as 4096, 4096 and 1808, and the last one
  // stops it. A source of exactly 8192 bytes needs a third read that returns 0 bytes; an empty
  // source ends after the first.
  for (;;) {
    UINTN      Size   = kBlockSize;
    EFI_STATUS Status = ShellLibReadFile (SourceHandle, &Size, Buffer);
    if (EFI_ERROR (Status)) {
      Level2Print (STR_LEVEL2_CP_READ_ERROR, CmdName, Source);
      // EFI error codes are the shell codes with the top bit set, so clearing it converts them:
      // EFI_DEVICE_ERROR becomes SHELL_DEVICE_ERROR, both 7 in the low bits.
      return static_cast<SHELL_STATUS> (Status & ~MAX_BIT);
    }
    UINTN Written = Size;
    Status        = ShellLibWriteFile (DestHandle, &Written, Buffer);
    if (EFI_ERROR (Status)) {
      Level2Print (STR_LEVEL2_CP_WRITE_ERROR, CmdName, Dest);
      return static_cast<SHELL_STATUS> (Status & ~MAX_BIT);
    }
    Copied += Size;
    if (Size != kBlockSize) {
      break;
    }
  }
  // The old data was overwritten in place: cut what is left beyond the new end.
  if (DestSize > Copied) {
    EFI_FILE_INFO *Info = ShellLibGetFileInfo (DestHandle);
    if (Info == NULL) {
      Level2Print (STR_LEVEL2_CP_WRITE_ERROR, CmdName, Dest);
      return SHELL_DEVICE_ERROR;
    }
    // Only the size changes; the other fields go back as they were read. If 1808 bytes were copied
    // over a file of 6000, the file is cut to 1808, otherwise 4192 old bytes would remain after
    // the new data.
    Info->FileSize    = Copied;
    EFI_STATUS Status = gEfiShellProtocol->SetFileInfo (DestHandle, Info);
    FreePool (Info);
    if (EFI_ERROR (Status)) {
      Level2Print (STR_LEVEL2_CP_WRITE_ERROR, CmdName, Dest);
      return static_cast<SHELL_STATUS> (Status & ~MAX_BIT);
    }
  }
  return SHELL_SUCCESS;
}

// Works in two passes: the first checks the whole list without writing, the second builds each
// destination path and hands it to CpCopyOneFile. That method calls back here for the contents of
// a directory, so the two recurse through the tree together.
SHELL_STATUS
CpCopyFileList (EFI_SHELL_FILE_INFO *List, const CHAR16 *DestDir, BOOLEAN Silent, BOOLEAN Recursive,
                ShellPromptResponse **Slot)
{
  // A nested list starts with its caller's answer, so an All given further up is not asked again.
  ShellPromptResponse *Response = Slot != NULL ? *Slot : NULL;
  if (Slot == NULL) {
    // Nested lists add to the same totals, so only the outermost one may reset them.
    mCopies = mDeclined = 0;
  }
  // The outermost list frees its answer in any case. A nested one frees only an answer it got
  // itself; one inherited through Slot still belongs to the caller. So an All given inside a
  // directory holds for that directory and what lies below it.
  SCOPE_GUARD          FreeResponse ([&Response, Slot] {
    if (Slot == NULL || Response != *Slot) {
      FreePool (Response);
    }
  });
  CHAR16    *Clean  = NULL;
  EFI_STATUS Status = ShellLibStripQuotes (DestDir, &Clean);
  if (EFI_ERROR (Status)) {
    return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
  }
  POOL_OWNER  FreeClean (Clean);
  BOOLEAN DestIsDir = IsDirectory (Clean);
  UINTN   Count     = ListCount (List);
  // Several sources cannot share one file name, so the destination must then be an existing
  // directory.
  if (!DestIsDir && Count > 1) {
    Level2Print (STR_LEVEL2_GEN_NOT_DIR, u"cp", static_cast<const CHAR16 *> (Clean));
    return SHELL_INVALID_PARAMETER;
  }
  // Checks all directories in the list before the copying starts, so a missing -r or an unsuitable
  // destination is reported with nothing half done. Nested lists come with Recursive set.
  for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link); Link = GetNextNode (&List->Link, Link)) {
    EFI_SHELL_FILE_INFO *Node = Entry (Link);
    if (Level2IsDotName (Node->FileName) || !Level2IsDirectoryEntry (Node)) {
      continue;
    }
    if (!Recursive) {
      Level2Print (STR_LEVEL2_CP_DIR_REQ, u"cp");
      return SHELL_INVALID_PARAMETER;
    }
    if (!DestIsDir) {
      Level2Print (STR_LEVEL2_GEN_NOT_DIR, u"cp", static_cast<const CHAR16 *> (Clean));
      return SHELL_INVALID_PARAMETER;
    }
  }
  const CHAR16 *Cwd    = ShellLibGetCurDir (NULL);
  SHELL_STATUS  Result = SHELL_SUCCESS;
  for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link); Link = GetNextNode (&List->Link, Link)) {
    // Leaves Result as it is; ShellCommandRunCp tests the break again and returns SHELL_ABORTED.
    if (ShellLibGetExecutionBreak ()) {
      break;
    }
    EFI_SHELL_FILE_INFO *Node = Entry (Link);
    if (Level2IsDotName (Node->FileName)) {
      continue;
    }
    CHAR16 *DestPath = NULL;
    // One source and a destination that is no directory: the destination is the new name itself.
    // In the other branch it is a directory and the source's FileName is appended.
    if (Count == 1 && !DestIsDir) {
      if (StrStr (Clean, u":") != NULL) {
        DestPath = Level2Join (Clean, u"");
      } else if (Cwd != NULL) {
        DestPath = EfiLibCatFormat (NULL, u"%s\\%s", Cwd, static_cast<const CHAR16 *> (Clean));
      } else {
        Level2Print (STR_LEVEL2_GEN_DIR_NF, u"cp", static_cast<const CHAR16 *> (Clean));
        return SHELL_INVALID_PARAMETER;
      }
    } else {
      CHAR16 *Base = NULL;
      // A leading '\' means the root of the current mapping. With Cwd "fs0:\dir" and Clean "\out",
      // the root "fs0:\" and "out" give "fs0:\out"; Clean + 1 avoids a doubled '\'.
      if (Clean[0] == u'\\') {
        CHAR16 *Root = MappingRoot (Cwd);
        Base         = Root != NULL ? Level2Join (Root, Clean + 1) : NULL;
        FreePool (Root);
        if (Cwd == NULL) {
          Level2Print (STR_LEVEL2_GEN_DIR_NF, u"cp", static_cast<const CHAR16 *> (Clean));
          return SHELL_INVALID_PARAMETER;
        }
      } else if (StrStr (Clean, u":") != NULL) {
        Base = Level2Join (Clean, u"");
      } else if (Cwd != NULL) {
        Base = EfiLibCatFormat (NULL, u"%s\\%s", Cwd, static_cast<const CHAR16 *> (Clean));
      } else {
        Level2Print (STR_LEVEL2_GEN_DIR_NF, u"cp", static_cast<const CHAR16 *> (Clean));
        return SHELL_INVALID_PARAMETER;
      }
      if (Base != NULL) {
        UINTN Length = StrLen (Base);
        // The separator is added only when Base does not end in one: "fs0:\" and "a.txt" give
        // "fs0:\a.txt", "fs0:\out" and "a.txt" give "fs0:\out\a.txt".
        DestPath     = EfiLibCatFormat (NULL, u"%s%s%s", static_cast<const CHAR16 *> (Base),
                                        Length > 0 && Base[Length - 1] == u'\\' ? u"" : u"\\", Node->FileName);
        FreePool (Base);
      }
    }
    if (DestPath == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    POOL_OWNER  FreeDest (DestPath);
    // The checks below compare paths as text, so the path has to be cleaned before them.
    PathCleanUp (DestPath);
    // cp creates the last element of the path at most; directories above it must already exist.
    if (EFI_ERROR (Level2ParentDirectoriesExist (DestPath))) {
      Level2Print (STR_LEVEL2_CP_DIR_WNF, u"cp", static_cast<const CHAR16 *> (DestPath));
      return SHELL_DEVICE_ERROR;
    }
    // Refuses to copy a directory over one that contains it. Copying "fs0:\a\a" into "fs0:\" gives
    // the destination "fs0:\a", which exists and is the parent of the source.
    if (Level2IsDirectoryEntry (Node) && IsDirectory (DestPath) &&
        (DestPath[0] == 0 || Level2StrniCompare (Node->FullName, DestPath, StrLen (DestPath)) == 0)) {
      Level2Print (STR_LEVEL2_CP_SD_PARENT, u"cp");
      return SHELL_INVALID_PARAMETER;
    }
    // Refuses the source itself and anything inside it. Copying "fs0:\a" into "fs0:\a\b" would
    // give "fs0:\a\b\a", and the copy would add to the very tree it is walking.
    if (SameText (Node->FullName, DestPath) || AtOrBelow (DestPath, Node->FullName)) {
      Level2Print (STR_LEVEL2_CP_SD_SAME, u"cp");
      return SHELL_INVALID_PARAMETER;
    }
    if (!Silent) {
      Level2Print (STR_LEVEL2_CP_OUTPUT, Node->FullName, static_cast<const CHAR16 *> (DestPath));
    }
    Result = CpCopyOneFile (Node->FullName, DestPath, &Response, Silent, u"cp");
    // The first failure or cancel ends the list. A declined overwrite comes back as SHELL_SUCCESS,
    // so the next entry follows.
    if (Result != SHELL_SUCCESS) {
      break;
    }
  }
  // Nothing done because every overwrite was declined is no "ok".
  if (Slot == NULL && Result == SHELL_SUCCESS && !(mDeclined != 0 && mCopies == 0)) {
    Level2Print (STR_LEVEL2_GEN_DONE);
  }
  return Result;
}

// Resolves the destination, which may be a pattern or a relative path, to at most one existing
// entry before the copy starts.
SHELL_STATUS
CpCheckDestination (EFI_SHELL_FILE_INFO *List, const CHAR16 *DestName, BOOLEAN Silent, BOOLEAN Recursive)
{
  EFI_SHELL_FILE_INFO *Matches = NULL;
  if (EFI_ERROR (ShellLibOpenFileList (DestName, EFI_FILE_MODE_READ, &Matches)) || Matches == NULL) {
    // No match means the destination is a name still to be created, so it is passed on as given.
    return CpCopyFileList (List, DestName, Silent, Recursive, NULL);
  }
  SCOPE_GUARD FreeMatches ([&Matches] { ShellLibFreeFileList (&Matches); });
  if (ListCount (Matches) > 1) {
    Level2Print (STR_LEVEL2_GEN_MARG_ERROR, u"cp", DestName);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_SHELL_FILE_INFO *Match = Entry (GetFirstNode (&Matches->Link));
  // Tested before any copying, for a directory as well as for a file.
  if (Match->Info != NULL && (Match->Info->Attribute & EFI_FILE_READ_ONLY) != 0) {
    Level2Print (STR_LEVEL2_CP_DEST_RO, u"cp");
    return SHELL_ACCESS_DENIED;
  }
  // From here on the full name of the match replaces what was typed, so a pattern such as "ou*"
  // becomes the one entry it stands for.
  CHAR16 *Name = Level2Join (Match->FullName, u"");
  if (Name == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_STATUS Result = CpCopyFileList (List, Name, Silent, Recursive, NULL);
  FreePool (Name);
  return Result;
}

// Renames the open file Node to Name (a path from the root of its file system).
EFI_STATUS
RenameEntry (SHELL_FILE_HANDLE Handle, const EFI_FILE_INFO *Old, const CHAR16 *Name)
{
  // StrSize counts bytes including the terminator. For "\b.txt" that is 7 characters or 14 bytes,
  // on top of the fixed part.
  UINTN          Size = kInfoFixed + StrSize (Name);
  EFI_FILE_INFO *Info = static_cast<EFI_FILE_INFO *> (AllocateZeroPool (Size));
  if (Info == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Copies only the fixed part, so size, times and attributes stay the same and the old name is
  // left out.
  CopyMem (Info, Old, kInfoFixed);
  Info->Size = Size;
  CopyMem (Info->FileName, Name, StrSize (Name));
  // In UEFI a rename is a SetFileInfo call whose FileName differs from the current one. The file
  // data does not move, so this works only within one file system.
  EFI_STATUS Status = gEfiShellProtocol->SetFileInfo (Handle, Info);
  FreePool (Info);
  return Status;
}

// Maps the errors mv reports by their own code; any other one, such as EFI_NOT_FOUND, becomes
// SHELL_INVALID_PARAMETER.
SHELL_STATUS
MvStatus (EFI_STATUS Status)
{
  switch (Status) {
    case EFI_SECURITY_VIOLATION: return SHELL_SECURITY_VIOLATION;
    case EFI_WRITE_PROTECTED: return SHELL_WRITE_PROTECTED;
    case EFI_OUT_OF_RESOURCES: return SHELL_OUT_OF_RESOURCES;
    case EFI_DEVICE_ERROR: return SHELL_DEVICE_ERROR;
    case EFI_ACCESS_DENIED: return SHELL_ACCESS_DENIED;
    default: return SHELL_INVALID_PARAMETER;
  }
}

// Renames Node to the full path Target on its own file system. An existing Target file is first
// renamed aside and put back when the rename fails; it is deleted only after success.
SHELL_STATUS
MvRename (EFI_SHELL_FILE_INFO *Node, const CHAR16 *Target, BOOLEAN Replace)
{
  const CHAR16 *Colon = StrStr (Target, u":");
  // Drops the mapping and makes sure of a leading '\': "fs0:\dir\b.txt" becomes "\dir\b.txt", and
  // "fs0:b.txt" becomes "\b.txt".
  CHAR16 *NewName = EfiLibCatFormat (NULL, u"%s%s", Colon != NULL && Colon[1] == u'\\' ? u"" : u"\\",
                                     Colon != NULL ? Colon + 1 : Target);
  // The rename needs the node's open handle and its file information; without either it ends here
  // with the same messages as a failed allocation.
  if (NewName == NULL || Node->Info == NULL || Node->Handle == NULL) {
    FreePool (NewName);
    Level2Print (STR_LEVEL2_GEN_NO_MEM, u"mv");
    Level2Print (STR_LEVEL2_GEN_ERR_UK, u"mv", EFI_OUT_OF_RESOURCES);
    return SHELL_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeName (NewName);
  SHELL_FILE_HANDLE Old     = NULL;
  EFI_FILE_INFO    *OldInfo = NULL;
  CHAR16           *Aside   = NULL;
  if (Replace) {
    EFI_STATUS Status = ShellLibOpenFileByName (Target, &Old, kReadWrite, 0);
    // If the target cannot be opened, OldInfo stays NULL, nothing is set aside, and the rename
    // below decides the outcome.
    OldInfo           = Status == EFI_SUCCESS ? ShellLibGetFileInfo (Old) : NULL;
    if (OldInfo != NULL && (OldInfo->Attribute & EFI_FILE_DIRECTORY) != 0) {
      // A directory target goes only when empty; a non-empty one makes the rename fail.
      FreePool (OldInfo);
      OldInfo = NULL;
      ShellLibDeleteFile (&Old);
    }
    // Looks for a free name beside the target: for "\b.txt" it tries "\b.txt.mv0", then
    // "\b.txt.mv1", up to "\b.txt.mv99".
    for (UINTN Try = 0; OldInfo != NULL && Aside == NULL && Try < 100; Try++) {
      CHAR16 *Candidate = EfiLibCatFormat (NULL, u"%s.mv%u", static_cast<const CHAR16 *> (NewName), static_cast<UINT32> (Try));
      // Two forms of the same name are needed: Candidate without the mapping for the rename, Full
      // with the mapping for the existence test.
      CHAR16 *Full      = Candidate != NULL && Colon != NULL
                            ? EfiLibCatFormat (NULL, u"%.*s%s", static_cast<UINTN> (Colon - Target) + 1, Target,
                                               static_cast<const CHAR16 *> (Candidate))
                            : NULL;
      if (Full != NULL && EFI_ERROR (ShellLibFileExists (Full)) && !EFI_ERROR (RenameEntry (Old, OldInfo, Candidate))) {
        // Aside takes over the string. Clearing Candidate keeps the FreePool below from releasing
        // it.
        Aside = Candidate;
        Candidate = NULL;
      }
      FreePool (Full);
      FreePool (Candidate);
    }
    // No candidate worked: the target still has its own name and data, and the source has not been
    // touched.
    if (OldInfo != NULL && Aside == NULL) {
      FreePool (OldInfo);
      ShellLibCloseFile (&Old);
      Level2Print (STR_LEVEL2_GEN_ERR_UK, u"mv", EFI_ACCESS_DENIED);
      return SHELL_ACCESS_DENIED;
    }
  }
  EFI_STATUS Status = RenameEntry (Node->Handle, Node->Info, NewName);
  if (Aside != NULL) {
    if (EFI_ERROR (Status)) {
      // The move failed, so the old target gets its name back. Old is still open on it, which is
      // why the handle is kept until this point.
      RenameEntry (Old, OldInfo, NewName);
      ShellLibCloseFile (&Old);
    } else {
      // The new file is in place, so the old one can go. Deleting through the handle also closes
      // it.
      ShellLibDeleteFile (&Old);
    }
    FreePool (Aside);
    FreePool (OldInfo);
  }
  if (EFI_ERROR (Status)) {
    Level2Print (STR_LEVEL2_GEN_ERR_UK, u"mv", Status);
    return MvStatus (Status);
  }
  Level2Print (STR_LEVEL2_GEN_DONE);
  return SHELL_SUCCESS;
}

// Settles the destination once for the whole list, then checks and moves each entry on its own. An
// entry that is refused is reported and skipped, and the remaining ones are still moved.
SHELL_STATUS
MvMoveFileList (EFI_SHELL_FILE_INFO *List, ShellPromptResponse **Slot, const CHAR16 *DestParameter)
{
  const CHAR16 *Cwd      = ShellLibGetCurDir (NULL);
  CHAR16       *CwdSlash = Cwd != NULL ? Level2Join (Cwd, u"\\") : NULL;
  POOL_OWNER    FreeCwd (CwdSlash);
  CHAR16       *Clean  = NULL;
  EFI_STATUS    Status = ShellLibStripQuotes (DestParameter, &Clean);
  if (EFI_ERROR (Status)) {
    return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
  }
  POOL_OWNER  FreeClean (Clean);
  CHAR16     *DestPath = NULL;
  UINT64      DestAttr = 0;
  // As in cp, a leading '\' means the root of the current mapping, so a current directory is
  // required.
  if (Clean[0] == u'\\') {
    if (CwdSlash == NULL) {
      return SHELL_INVALID_PARAMETER;
    }
    CHAR16 *Root = MappingRoot (CwdSlash);
    DestPath     = Root != NULL ? Level2Join (Root, Clean + 1) : NULL;
    FreePool (Root);
  } else {
    // Resolved for reading only: the destination is never created by the lookup.
    EFI_SHELL_FILE_INFO *Matches = NULL;
    if (!EFI_ERROR (ShellLibOpenFileList (Clean, EFI_FILE_MODE_READ, &Matches)) && Matches != NULL) {
      SCOPE_GUARD FreeMatches ([&Matches] { ShellLibFreeFileList (&Matches); });
      if (ListCount (Matches) > 1) {
        Level2Print (STR_LEVEL2_GEN_MARG_ERROR, u"mv", static_cast<const CHAR16 *> (Clean));
        return SHELL_INVALID_PARAMETER;
      }
      EFI_SHELL_FILE_INFO *Match = Entry (GetFirstNode (&Matches->Link));
      // A directory gets a trailing '\' and receives the entries under their own names. An
      // existing file is accepted only for a single source.
      if (Level2IsDirectoryEntry (Match)) {
        DestPath = Level2Join (Match->FullName, u"\\");
      } else if (ListCount (List) == 1) {
        DestPath = Level2Join (Match->FullName, u"");
      } else {
        Level2Print (STR_LEVEL2_GEN_FILE_ERROR, u"mv", static_cast<const CHAR16 *> (Clean));
        return SHELL_INVALID_PARAMETER;
      }
      // Remembered because Matches is freed at the end of this block, while the read-only test in
      // the loop needs the attribute for every entry.
      DestAttr = Match->Info != NULL ? Match->Info->Attribute : 0;
    } else if (StrStr (Clean, u":") != NULL) {
      DestPath = Level2Join (Clean, u"");
    } else if (CwdSlash != NULL) {
      DestPath = Level2Join (CwdSlash, Clean);
    } else {
      Level2Print (STR_LEVEL2_GEN_NO_CWD, u"mv");
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (DestPath == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeDest (DestPath);
  PathCleanUp (DestPath);
  // Decided once, before anything is moved: TRUE appends each entry's name to DestPath, FALSE uses
  // DestPath as the new name.
  BOOLEAN      DestIsDir = IsDirectory (DestPath);
  SHELL_STATUS Result    = SHELL_SUCCESS;
  for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link); Link = GetNextNode (&List->Link, Link)) {
    if (ShellLibGetExecutionBreak ()) {
      break;
    }
    EFI_SHELL_FILE_INFO *Node = Entry (Link);
    if (Level2IsDotName (Node->FileName)) {
      continue;
    }
    UINTN   DestLength = StrLen (DestPath);
    CHAR16 *Target     = DestIsDir ? EfiLibCatFormat (NULL, u"%s%s%s", static_cast<const CHAR16 *> (DestPath),
                                                   (DestLength > 0 && DestPath[DestLength - 1] == u'\\') ||
                                                       Node->FileName[0] == u'\\'
                                                     ? u""
                                                     : u"\\",
                                                   Node->FileName)
                                   : Level2Join (DestPath, u"");
    if (Target == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    POOL_OWNER  FreeTarget (Target);
    // A directory that is the current one, or holds it, may not move, since the shell's current
    // directory would then name a path that is gone.
    if (Level2IsDirectoryEntry (Node) && CwdSlash != NULL) {
      CHAR16 *Source = Level2Join (Node->FullName, u"");
      CHAR16 *Here   = Level2Join (CwdSlash, u"");
      BOOLEAN Holds  = FALSE;
      if (Source != NULL && Here != NULL) {
        // Works on copies, because the upper-casing and the cut of the trailing '\' change the
        // text in place.
        CHAR16 *Texts[] = { Source, Here };
        for (CHAR16 *Text : Texts) {
          gShellCmdUnicodeCollation->StrUpr (gShellCmdUnicodeCollation, Text);
          UINTN Length = StrLen (Text);
          if (Length > 0 && Text[Length - 1] == u'\\') {
            Text[Length - 1] = 0;
          }
        }
        // With the current directory "FS0:\A\B", the source "FS0:\A" is a prefix followed by '\'
        // and is refused. For "FS0:\AB" the next character is 'B', so "FS0:\A" may move.
        Holds = StrCmp (Source, Here) == 0 ||
                (StrnCmp (Here, Source, StrLen (Source)) == 0 && Here[StrLen (Source)] == u'\\');
      }
      FreePool (Source);
      FreePool (Here);
      if (Holds) {
        Level2Print (STR_LEVEL2_MV_INV_CWD);
        Result = SHELL_INVALID_PARAMETER;
        continue;
      }
    }
    // The sources were opened for writing, so a write-protected one can show in Status as well as
    // in its attributes.
    if (Node->Status == EFI_WRITE_PROTECTED || (Node->Info != NULL && (Node->Info->Attribute & EFI_FILE_READ_ONLY) != 0) ||
        (DestAttr & EFI_FILE_READ_ONLY) != 0) {
      Level2Print (STR_LEVEL2_MV_INV_RO, Node->FullName);
      Result = SHELL_INVALID_PARAMETER;
      continue;
    }
    {
      const CHAR16 *Start = Target;
      while (*Start == u'\\') {
        Start++;
      }
      CHAR16 *Trimmed = Level2Join (Start, u"");
      if (Trimmed == NULL) {
        return SHELL_OUT_OF_RESOURCES;
      }
      // Removes the trailing '\' characters so that "fs0:\a\" and "fs0:\a" have the same length in
      // the test for the same entry below.
      for (UINTN Length = StrLen (Trimmed); Length > 0 && Trimmed[Length - 1] == u'\\'; Length--) {
        Trimmed[Length - 1] = 0;
      }
      // Moving "fs0:\a" to "fs0:\a\b" is inside and refused, as a directory cannot become its own
      // child.
      BOOLEAN Inside = AtOrBelow (Trimmed, Node->FullName);
      // The entry itself (in any letter case) is no directory to move into: the same file.
      BOOLEAN Same = Inside && StrLen (Trimmed) == StrLen (Node->FullName);
      FreePool (Trimmed);
      if (Same) {
        Level2Print (STR_LEVEL2_CP_SD_SAME, u"mv");
        Result = SHELL_INVALID_PARAMETER;
        continue;
      }
      if (Inside) {
        Level2Print (STR_LEVEL2_MV_INV_SUB);
        Result = SHELL_INVALID_PARAMETER;
        continue;
      }
    }
    Level2Print (STR_LEVEL2_MV_OUTPUT, Node->FullName, static_cast<const CHAR16 *> (Target));
    BOOLEAN Exists = !EFI_ERROR (ShellLibFileExists (Target));
    if (Exists) {
      BOOLEAN      GoOn   = FALSE;
      SHELL_STATUS Answer = AskOverwrite (Slot, &GoOn);
      // A cancel or a failed prompt ends the whole list; a declined overwrite only skips this
      // entry.
      if (Answer != SHELL_SUCCESS) {
        return Answer;
      }
      if (!GoOn) {
        continue;
      }
    }
    // A path without ':' lies on the current mapping, so CwdSlash stands in for it.
    const CHAR16 *SourceMap = StrStr (Node->FullName, u":") != NULL ? Node->FullName : CwdSlash;
    const CHAR16 *TargetMap = StrStr (DestPath, u":") != NULL ? DestPath : CwdSlash;
    const CHAR16 *SourceColon = SourceMap != NULL ? StrStr (SourceMap, u":") : NULL;
    const CHAR16 *TargetColon = TargetMap != NULL ? StrStr (TargetMap, u":") : NULL;
    // Compares the names before the colon, first by length, then without regard to case: "fs0" and
    // "FS0" match, "fs0" and "fs10" differ in length (3 and 4). If either side has no mapping, the
    // two count as the same.
    BOOLEAN       SameMap     = SourceColon == NULL || TargetColon == NULL ||
                          (SourceColon - SourceMap == TargetColon - TargetMap &&
                           Level2StrniCompare (SourceMap, TargetMap, static_cast<UINTN> (SourceColon - SourceMap)) == 0);
    SHELL_STATUS  Moved       = SHELL_SUCCESS;
    // A rename cannot cross file systems, so between two mappings the entry is copied and the
    // source then deleted.
    if (!SameMap) {
      if (!DestIsDir) {
        // Here Target is the new name itself, so trailing '\' characters are removed before it is
        // opened as a file or created as a directory.
        for (UINTN Length = StrLen (Target); Length > 0 && Target[Length - 1] == u'\\'; Length--) {
          Target[Length - 1] = 0;
        }
      }
      // The copy replaces an existing target only once it can be made.
      Moved = CpCopyOneFile (Node->FullName, Target, Slot, TRUE, u"mv");
      // The source is removed only after the whole copy succeeded; after a failed copy it stays
      // where it was.
      if (Moved == SHELL_SUCCESS) {
        Moved = RmRemoveTree (Node, TRUE);
        if (Moved == SHELL_SUCCESS) {
          Level2Print (STR_LEVEL2_GEN_DONE);
        }
      } else {
        // Only the access error keeps its own code; every other failure of the copy is returned as
        // SHELL_INVALID_PARAMETER.
        Moved = Moved == SHELL_ACCESS_DENIED ? SHELL_ACCESS_DENIED : SHELL_INVALID_PARAMETER;
      }
    } else {
      Moved = MvRename (Node, Target, Exists);
    }
    if (Moved != SHELL_SUCCESS) {
      // Keeps the latest failure; an entry moved successfully afterwards does not clear it.
      Result = Moved;
    }
  }
  return Result;
}

}  // namespace

// Copies one file directly, or creates the directory Dest and sends the contents of Source through
// CpCopyFileList. cp uses it for each list entry, mv for moves between mappings.
SHELL_STATUS
CpCopyOneFile (const CHAR16 *Source, const CHAR16 *Dest, ShellPromptResponse **Response, BOOLEAN Silent,
               const CHAR16 *CmdName)
{
  if (StrCmp (Source, Dest) == 0) {
    return SHELL_SUCCESS;
  }
  // Silent replaces an existing destination without asking. mv passes TRUE because it has already
  // asked.
  if (!Silent && !EFI_ERROR (ShellLibFileExists (Dest))) {
    BOOLEAN      GoOn   = FALSE;
    SHELL_STATUS Answer = AskOverwrite (Response, &GoOn);
    // Only an explicit No counts as declined. A cancel returns SHELL_ABORTED and needs no count.
    if (Answer == SHELL_SUCCESS && !GoOn) {
      mDeclined++;
    }
    if (Answer != SHELL_SUCCESS || !GoOn) {
      return Answer;
    }
  }
  mCopies++;
  if (!IsDirectory (Source)) {
    return CopyFileData (Source, Dest, CmdName);
  }
  SHELL_FILE_HANDLE Handle = NULL;
  if (EFI_ERROR (ShellLibCreateDirectory (Dest, &Handle))) {
    Level2Print (STR_LEVEL2_CP_DEST_DIR_FAIL, CmdName, Dest);
    return SHELL_ACCESS_DENIED;
  }
  // Only the directory's existence matters here; its contents are opened by path later.
  ShellLibCloseFile (&Handle);
  // For "fs0:\a" the pattern is "fs0:\a\*". The list it gives may hold "." and "..", which
  // CpCopyFileList skips.
  CHAR16 *Pattern = Level2Join (Source, u"\\*");
  CHAR16 *Into    = Level2Join (Dest, u"\\");
  SHELL_STATUS Result = SHELL_OUT_OF_RESOURCES;
  if (Pattern != NULL && Into != NULL) {
    EFI_SHELL_FILE_INFO *List = NULL;
    Result                    = SHELL_SUCCESS;
    // If the pattern yields no list, the directory counts as copied, with nothing below it.
    if (!EFI_ERROR (ShellLibOpenFileList (Pattern, EFI_FILE_MODE_READ, &List)) && List != NULL) {
      // Response is passed as a non-NULL Slot, which marks the list as nested: the counters run on
      // and no closing message is printed for each directory.
      Result = CpCopyFileList (List, Into, Silent, TRUE, Response);
      ShellLibFreeFileList (&List);
    }
  }
  FreePool (Pattern);
  FreePool (Into);
  return Result;
}

SHELL_STATUS EFIAPI
ShellCommandRunCp (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellCmdLibInitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"cp", mCpOptions, &Package, FALSE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  // A running script has nobody to answer prompts, so it is treated like -q. The member is tested
  // for NULL before the call.
  BOOLEAN Silent = (gEfiShellProtocol->BatchIsActive != NULL && gEfiShellProtocol->BatchIsActive ()) ||
                   ShellLibGetOptionFlag (Package, u"-q");
  BOOLEAN Recursive = Package != NULL && ShellLibGetOptionFlag (Package, u"-r");
  // The command name is the first positional, so "cp a b" has three and Count is 2: one source and
  // the destination. The test for > 0 keeps the subtraction from wrapping.
  UINTN   Count     = Package != NULL && ShellLibGetPositionalCount (Package) > 0 ? ShellLibGetPositionalCount (Package) - 1 : 0;
  if (Count == 0) {
    Level2Print (STR_LEVEL2_GEN_TOO_FEW, u"cp");
    return SHELL_INVALID_PARAMETER;
  }
  EFI_SHELL_FILE_INFO *List = NULL;
  // Covers the early returns. The normal path frees the list itself and sets List to NULL, so it
  // is not freed twice.
  SCOPE_GUARD          FreeList ([&List] {
    if (List != NULL) {
      ShellLibFreeFileList (&List);
    }
  });
  // A single argument is copied into the current directory.
  if (Count == 1) {
    const CHAR16 *Cwd = ShellLibGetCurDir (NULL);
    if (Cwd == NULL) {
      Level2Print (STR_LEVEL2_GEN_NO_CWD, u"cp");
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *Argument = Positional (Package, 1);
    if (EFI_ERROR (ShellLibOpenFileList (Argument, kReadWrite, &List)) || List == NULL) {
      Level2Print (STR_LEVEL2_GEN_FILE_NF, u"cp", Argument);
      return SHELL_NOT_FOUND;
    }
    CHAR16 *Dest = Level2Join (Cwd, u"");
    if (Dest == NULL) {
      Level2Print (STR_LEVEL2_GEN_OUT_MEM, u"cp");
      return SHELL_OUT_OF_RESOURCES;
    }
    Result = CpCheckDestination (List, Dest, Silent, Recursive);
    FreePool (Dest);
  } else {
    // Every argument but the last is a source. They are opened into the same list before copying
    // begins, so a source that is not found ends the command with nothing copied, and the checks
    // see all sources together.
    for (UINTN Position = 1; Position < Count; Position++) {
      if (ShellLibGetExecutionBreak ()) {
        break;
      }
      const CHAR16 *Argument = Positional (Package, Position);
      if (EFI_ERROR (ShellLibOpenFileList (Argument, kReadWrite, &List)) || List == NULL) {
        Level2Print (STR_LEVEL2_GEN_FILE_NF, u"cp", Argument);
        return SHELL_NOT_FOUND;
      }
    }
    // List is still NULL when a break came before the first source was opened.
    if (List != NULL) {
      CHAR16 *Dest = Level2Join (Positional (Package, Count), u"");
      if (Dest == NULL) {
        Level2Print (STR_LEVEL2_GEN_OUT_MEM, u"cp");
        return SHELL_OUT_OF_RESOURCES;
      }
      // A relative destination is cleaned once it is joined to the current directory.
      PathCleanUpIfAbsolute (Dest);
      Result = CpCheckDestination (List, Dest, Silent, Recursive);
      FreePool (Dest);
    }
  }
  // Freed here and not left to the guard, because a failure while closing the files must turn a
  // successful result into SHELL_ACCESS_DENIED.
  if (List != NULL && EFI_ERROR (ShellLibFreeFileList (&List)) && Result == SHELL_SUCCESS) {
    Level2Print (STR_LEVEL2_GEN_ERR_FILE, u"cp", Positional (Package, Count), static_cast<EFI_STATUS> (MAX_BIT));
    Result = SHELL_ACCESS_DENIED;
  }
  List = NULL;
  // A break overrides whatever result the copying gave.
  if (ShellLibGetExecutionBreak ()) {
    return SHELL_ABORTED;
  }
  return Result;
}

SHELL_STATUS EFIAPI
ShellCommandRunMv (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"mv", mMvOptions, &Package, FALSE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  UINTN Count = Package != NULL && ShellLibGetPositionalCount (Package) > 0 ? ShellLibGetPositionalCount (Package) - 1 : 0;
  if (Count == 0) {
    Level2Print (STR_LEVEL2_GEN_TOO_FEW, u"mv");
    return SHELL_INVALID_PARAMETER;
  }
  ShellPromptResponse *Response = NULL;
  // The slot is empty now and filled by AskOverwrite later. It is shared by all arguments, so an
  // All given for the first one also covers the rest.
  POOL_SLOT            FreeResponse (Response);
  if (Count == 1) {
    const CHAR16 *Cwd = ShellLibGetCurDir (NULL);
    if (Cwd == NULL) {
      Level2Print (STR_LEVEL2_GEN_NO_CWD, u"mv");
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16        *Argument = Positional (Package, 1);
    EFI_SHELL_FILE_INFO *List     = NULL;
    if (EFI_ERROR (ShellLibOpenFileList (Argument, kReadWrite, &List)) || List == NULL) {
      Level2Print (STR_LEVEL2_GEN_FILE_NF, u"mv", Argument);
      return SHELL_NOT_FOUND;
    }
    // The trailing '\' marks the current directory as the place to move into.
    CHAR16 *Dest = Level2Join (Cwd, u"\\");
    if (Dest == NULL) {
      Level2Print (STR_LEVEL2_GEN_OUT_MEM, u"mv");
      Result = SHELL_OUT_OF_RESOURCES;
    } else {
      Result = MvMoveFileList (List, &Response, Dest);
      FreePool (Dest);
    }
    ShellLibFreeFileList (&List);
    return Result;
  }
  // Unlike cp, each argument is opened and moved before the next one is looked at. One that is not
  // found is reported and the rest still move.
  for (UINTN Position = 1; Position < Count; Position++) {
    if (ShellLibGetExecutionBreak ()) {
      break;
    }
    const CHAR16        *Argument = Positional (Package, Position);
    EFI_SHELL_FILE_INFO *List     = NULL;
    if (EFI_ERROR (ShellLibOpenFileList (Argument, kReadWrite, &List)) || List == NULL) {
      Level2Print (STR_LEVEL2_GEN_FILE_NF, u"mv", Argument);
      Result = Result == SHELL_SUCCESS ? SHELL_NOT_FOUND : Result;
      continue;
    }
    SHELL_STATUS Moved = MvMoveFileList (List, &Response, Positional (Package, Count));
    // Across arguments the first failure is kept, so later successes or other errors do not hide
    // it.
    Result             = Result == SHELL_SUCCESS ? Moved : Result;
    if (EFI_ERROR (ShellLibFreeFileList (&List)) && Result == SHELL_SUCCESS) {
      Level2Print (STR_LEVEL2_GEN_ERR_FILE, u"mv", Positional (Package, 1), EFI_ACCESS_DENIED);
      Result = SHELL_ACCESS_DENIED;
    }
  }
  if (ShellLibGetExecutionBreak ()) {
    return SHELL_ABORTED;
  }
  return Result;
}
