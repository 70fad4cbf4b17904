// The level-2 group's shared routines and its directory commands: rm, mkdir, attrib and cd.
#include "Level2Commands.h"

#include <Guid/FileInfo.h>

#include <shell/cmdlib/ShellCommandLib.h>
#include <support/DebugLib.h>
#include <support/FileHandleLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>

namespace {

constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;

const ShellOptionItem mRmOptions[]     = { { u"-q", ShellOptionFlag }, { NULL, ShellOptionFlag } };
const ShellOptionItem mNoOptions[]     = { { NULL, ShellOptionFlag } };
const ShellOptionItem mAttribOptions[] = {
  { u"-a", ShellOptionFlag }, { u"+a", ShellOptionFlag }, { u"-s", ShellOptionFlag }, { u"+s", ShellOptionFlag },
  { u"-h", ShellOptionFlag }, { u"+h", ShellOptionFlag }, { u"-r", ShellOptionFlag }, { u"+r", ShellOptionFlag },
  { NULL, ShellOptionFlag },
};

const CHAR16 *
Positional (const ShellOptionPackage *Package, UINTN Position)
{
  return Package != NULL ? ShellLibGetPositional (Package, Position) : NULL;
}

// TRUE when the directory holds entries other than "." and "..".
BOOLEAN
DirectoryHasEntries (SHELL_FILE_HANDLE Handle)
{
  EFI_FILE_INFO *Info = NULL;
  BOOLEAN        NoFile = FALSE;
  BOOLEAN        Found  = FALSE;
  EFI_STATUS     Status = FileHandleFindFirstFile (Handle, &Info);
  if (EFI_ERROR (Status) || Info == NULL) {
    return FALSE;
  }
  while (!NoFile) {
    if (!Level2IsDotName (Info->FileName)) {
      Found = TRUE;
    }
    if (EFI_ERROR (FileHandleFindNextFile (Handle, Info, &NoFile))) {
      break;
    }
  }
  if (!NoFile) {
    FreePool (Info);
  }
  return Found;
}

BOOLEAN
BelowOrAtCurrentDirectory (const EFI_SHELL_FILE_INFO *Entry)
{
  const CHAR16 *Cwd = ShellLibGetCurDir (NULL);
  if (Cwd == NULL || gShellCmdUnicodeCollation == NULL) {
    return FALSE;
  }
  CHAR16 *Pattern = EfiLibCatFormat (NULL, u"%s%s", Entry->FullName, Level2IsDirectoryEntry (Entry) ? u"\\*" : u"");
  CHAR16 *Text    = Level2Join (Cwd, u"\\");
  BOOLEAN Match   = Pattern != NULL && Text != NULL &&
                  gShellCmdUnicodeCollation->MetaiMatch (gShellCmdUnicodeCollation, Text, Pattern);
  FreePool (Pattern);
  FreePool (Text);
  // Names are not patterns: a directory named with wildcard characters is caught as well.
  UINTN Length = StrLen (Entry->FullName);
  while (Length > 0 && Entry->FullName[Length - 1] == u'\\') {
    Length--;
  }
  BOOLEAN Prefix = StrLen (Cwd) >= Length && Level2StrniCompare (Cwd, Entry->FullName, Length) == 0 &&
                   (Cwd[Length] == 0 || Cwd[Length] == u'\\');
  return Match || Prefix;
}

}  // namespace

BOOLEAN
Level2IsDotName (const CHAR16 *Name)
{
  return Name != NULL && (StrCmp (Name, u".") == 0 || StrCmp (Name, u"..") == 0);
}

BOOLEAN
Level2IsDirectoryEntry (const EFI_SHELL_FILE_INFO *Entry)
{
  return Entry->Info != NULL && (Entry->Info->Attribute & EFI_FILE_DIRECTORY) != 0;
}

CHAR16 *
Level2Join (const CHAR16 *A, const CHAR16 *B)
{
  return EfiLibCatFormat (NULL, u"%s%s", A, B);
}

SHELL_STATUS
Level2ParseLine (const CHAR16 *Command, const ShellOptionItem *Options, ShellOptionPackage **Package, BOOLEAN Numbers)
{
  CHAR16    *Problem = NULL;
  EFI_STATUS Status  = ShellLibParseCommandLine (Options, Package, &Problem, Numbers);
  if (!EFI_ERROR (Status)) {
    return SHELL_SUCCESS;
  }
  if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
    Level2Print (STR_LEVEL2_GEN_PROBLEM, Command, static_cast<const CHAR16 *> (Problem));
    FreePool (Problem);
    return SHELL_INVALID_PARAMETER;
  }
  FreePool (Problem);
  return SHELL_OUT_OF_RESOURCES;
}

INTN
Level2StrniCompare (const CHAR16 *A, const CHAR16 *B, UINTN Count)
{
  UINTN   LengthA = MIN (Count, StrLen (A));
  UINTN   LengthB = MIN (Count, StrLen (B));
  CHAR16 *CopyA   = static_cast<CHAR16 *> (AllocateZeroPool ((LengthA + 1) * sizeof (CHAR16)));
  CHAR16 *CopyB   = static_cast<CHAR16 *> (AllocateZeroPool ((LengthB + 1) * sizeof (CHAR16)));
  INTN    Result  = -1;
  if (CopyA != NULL && CopyB != NULL && gShellCmdUnicodeCollation != NULL) {
    CopyMem (CopyA, A, LengthA * sizeof (CHAR16));
    CopyMem (CopyB, B, LengthB * sizeof (CHAR16));
    Result = gShellCmdUnicodeCollation->StriColl (gShellCmdUnicodeCollation, CopyA, CopyB);
  }
  FreePool (CopyA);
  FreePool (CopyB);
  return Result;
}

EFI_STATUS
Level2ParentDirectoriesExist (const CHAR16 *Path)
{
  ASSERT (Path != NULL);
  CHAR16 *Copy = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Path), Path));
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeCopy (Copy);
  UINTN Length = StrLen (Copy);
  while (Length > 0 && Copy[Length - 1] != u'\\') {
    Length--;
  }
  if (Length == 0) {
    return EFI_SUCCESS;
  }
  Copy[Length - 1] = 0;
  if (Copy[0] == 0 || Copy[StrLen (Copy) - 1] == u':') {
    return EFI_SUCCESS;
  }
  // The parent opens only when every directory above it exists: one open, however deep.
  SHELL_FILE_HANDLE Handle = NULL;
  EFI_STATUS        Status = ShellLibOpenFileByName (Copy, &Handle, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  ShellLibCloseFile (&Handle);
  return EFI_SUCCESS;
}

SHELL_STATUS
RmRemoveTree (EFI_SHELL_FILE_INFO *Node, BOOLEAN Quiet)
{
  if (Node->Info != NULL && (Node->Info->Attribute & EFI_FILE_READ_ONLY) != 0) {
    Level2Print (STR_LEVEL2_RM_LOG_DELETE_RO, u"rm", Node->FullName);
    return SHELL_ACCESS_DENIED;
  }
  if (Level2IsDirectoryEntry (Node) && Node->Handle != NULL && DirectoryHasEntries (Node->Handle)) {
    if (!Quiet) {
      Level2Print (STR_LEVEL2_RM_LOG_DELETE_CONF, Node->FullName);
      VOID      *Answer = NULL;
      EFI_STATUS Status = ShellLibPromptForResponse (ShellPromptYesNo, NULL, &Answer);
      BOOLEAN    Yes    = !EFI_ERROR (Status) && Answer != NULL &&
                      *static_cast<ShellPromptResponse *> (Answer) == ShellPromptAnswerYes;
      FreePool (Answer);
      if (!Yes) {
        return SHELL_ABORTED;
      }
    }
    EFI_SHELL_FILE_INFO *List = NULL;
    if (EFI_ERROR (gEfiShellProtocol->FindFilesInDir (Node->Handle, &List)) || List == NULL) {
      return SHELL_DEVICE_ERROR;
    }
    SHELL_STATUS Result = SHELL_SUCCESS;
    for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link) && Result == SHELL_SUCCESS;
         Link = GetNextNode (&List->Link, Link)) {
      EFI_SHELL_FILE_INFO *Entry = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link);
      if (Level2IsDotName (Entry->FileName)) {
        continue;
      }
      EFI_STATUS Status = gEfiShellProtocol->OpenFileByName (Entry->FullName, &Entry->Handle, kReadWrite);
      if (EFI_ERROR (Status) && StrStr (Entry->FileName, u":") == NULL) {
        const CHAR16 *Colon = StrStr (Node->FullName, u":");
        UINTN         Keep  = Colon != NULL ? static_cast<UINTN> (Colon - Node->FullName) + 1 : 0;
        CHAR16       *Name  = static_cast<CHAR16 *> (AllocateZeroPool ((Keep + StrLen (Entry->FullName) + 1) * sizeof (CHAR16)));
        if (Name == NULL) {
          Result = SHELL_OUT_OF_RESOURCES;
          break;
        }
        CopyMem (Name, Node->FullName, Keep * sizeof (CHAR16));
        StrCatS (Name, Keep + StrLen (Entry->FullName) + 1, Entry->FullName);
        FreePool (const_cast<CHAR16 *> (Entry->FullName));
        Entry->FullName = Name;
        Status          = gEfiShellProtocol->OpenFileByName (Entry->FullName, &Entry->Handle, kReadWrite);
      }
      if (EFI_ERROR (Status)) {
        Entry->Handle = NULL;
        Level2Print (STR_LEVEL2_RM_NOT_DELETED, u"rm", Entry->FullName, Status);
        Result = static_cast<SHELL_STATUS> (Status & ~MAX_BIT);
        break;
      }
      Result = RmRemoveTree (Entry, Quiet);
    }
    gEfiShellProtocol->FreeFileList (&List);
    if (Result != SHELL_SUCCESS) {
      // Whatever stopped the walk was said; the directories above it stay, and say so.
      if (Result != SHELL_ABORTED) {
        Level2Print (STR_LEVEL2_RM_KEPT, u"rm", Node->FullName);
      }
      return Result;
    }
  }
  if (Level2IsDotName (Node->FileName)) {
    return SHELL_SUCCESS;
  }
  if (!Quiet) {
    Level2Print (STR_LEVEL2_RM_LOG_DELETE, Node->FullName);
  }
  EFI_STATUS Status = gEfiShellProtocol->DeleteFile (Node->Handle);
  Node->Handle      = NULL;
  // EFI_WARN_DELETE_FAILURE is no error code, but the file is still there.
  if (Status != EFI_SUCCESS) {
    if (Quiet) {
      Level2Print (STR_LEVEL2_RM_NOT_DELETED, u"rm", Node->FullName, Status);
    } else {
      Level2Print (STR_LEVEL2_RM_LOG_DELETE_ERR, Status);
    }
    return SHELL_ACCESS_DENIED;
  }
  if (!Quiet) {
    Level2Print (STR_LEVEL2_RM_LOG_DELETE_COMP);
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI
ShellCommandRunRm (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"rm", mRmOptions, &Package, FALSE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  if (Positional (Package, 1) == NULL) {
    Level2Print (STR_LEVEL2_GEN_TOO_FEW, u"rm");
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN              Quiet = ShellLibGetOptionFlag (Package, u"-q");
  EFI_SHELL_FILE_INFO *List  = NULL;
  SCOPE_GUARD          FreeList ([&List] {
    if (List != NULL) {
      ShellLibFreeFileList (&List);
    }
  });
  // Every argument is resolved before anything is deleted.
  for (UINTN Position = 1; Positional (Package, Position) != NULL; Position++) {
    const CHAR16 *Argument = Positional (Package, Position);
    EFI_STATUS    Status   = ShellLibOpenFileList (Argument, kReadWrite, &List);
    if (EFI_ERROR (Status) || List == NULL || IsListEmpty (&List->Link)) {
      Level2Print (STR_LEVEL2_GEN_FILE_NF, u"rm", Argument);
      return SHELL_NOT_FOUND;
    }
  }
  for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link); Link = GetNextNode (&List->Link, Link)) {
    if (ShellLibGetExecutionBreak ()) {
      break;
    }
    EFI_SHELL_FILE_INFO *Entry = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link);
    if (Level2IsDotName (Entry->FileName)) {
      continue;
    }
    if (EFI_ERROR (Entry->Status)) {
      Level2Print (STR_LEVEL2_RM_LOG_DELETE_ERR2, Entry->Status);
      return SHELL_ACCESS_DENIED;
    }
    const CHAR16 *Colon = Entry->FullName != NULL ? StrStr (Entry->FullName, u":") : NULL;
    if (Entry->FullName == NULL || Colon == NULL || StrLen (Colon) < 3 || BelowOrAtCurrentDirectory (Entry)) {
      Level2Print (STR_LEVEL2_RM_LOG_DELETE_ERR3, Entry->FullName != NULL ? Entry->FullName : u"");
      return SHELL_INVALID_PARAMETER;
    }
    Result = RmRemoveTree (Entry, Quiet);
  }
  return Result;
}

SHELL_STATUS EFIAPI
ShellCommandRunMkdir (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"mkdir", mNoOptions, &Package, FALSE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  if (Positional (Package, 1) == NULL) {
    Level2Print (STR_LEVEL2_GEN_TOO_FEW, u"mkdir");
    return SHELL_INVALID_PARAMETER;
  }
  for (UINTN Position = 1; Positional (Package, Position) != NULL; Position++) {
    const CHAR16     *Argument = Positional (Package, Position);
    SHELL_FILE_HANDLE Handle   = NULL;
    // Opened for reading, so that an existing name is found on a read-only volume too; a file
    // is said to be one.
    if (!EFI_ERROR (ShellLibOpenFileByName (Argument, &Handle, EFI_FILE_MODE_READ, 0))) {
      BOOLEAN Directory = FileHandleIsDirectory (Handle) == EFI_SUCCESS;
      ShellLibCloseFile (&Handle);
      Level2Print (Directory ? STR_LEVEL2_MKDIR_ALREADY : STR_LEVEL2_MKDIR_IS_FILE, Argument);
      Result = SHELL_INVALID_PARAMETER;
      continue;
    }
    // Cleaned as a full path: in a relative one a ".." could not remove the first item, so that
    // q\..\r would make q\r.
    CHAR16 *Copy = ShellLibFullyQualifyPath (Argument);
    if (Copy == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    POOL_OWNER  FreeCopy (Copy);
    // Each missing directory along the path, then the path itself.
    UINTN Length = StrLen (Copy);
    for (UINTN End = 1; End <= Length; End++) {
      if (End != Length && Copy[End - 1] != u'\\') {
        continue;
      }
      if (End == 1 && End != Length) {
        continue;
      }
      CHAR16 Saved = Copy[End];
      Copy[End]    = 0;
      Handle       = NULL;
      if (!EFI_ERROR (ShellLibOpenFileByName (Copy, &Handle, EFI_FILE_MODE_READ, 0))) {
        BOOLEAN Directory = FileHandleIsDirectory (Handle) == EFI_SUCCESS;
        ShellLibCloseFile (&Handle);
        if (!Directory) {
          if (End != Length) {
            Copy[End - 1] = 0;   // the file's name without the '\' after it
          }
          Level2Print (STR_LEVEL2_MKDIR_IS_FILE, Copy);
          return SHELL_ACCESS_DENIED;
        }
      } else if (!EFI_ERROR (ShellLibCreateDirectory (Copy, &Handle))) {
        ShellLibCloseFile (&Handle);
      } else {
        Copy[End] = Saved;
        Level2Print (STR_LEVEL2_MKDIR_CREATEFAIL, Argument);
        return SHELL_ACCESS_DENIED;
      }
      Copy[End] = Saved;
    }
  }
  return Result;
}

SHELL_STATUS EFIAPI
ShellCommandRunAttrib (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"attrib", mAttribOptions, &Package, FALSE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  struct {
    const CHAR16 *Set;
    const CHAR16 *Clear;
    UINT64        Bit;
  } const Bits[] = { { u"+a", u"-a", EFI_FILE_ARCHIVE }, { u"+s", u"-s", EFI_FILE_SYSTEM },
                     { u"+h", u"-h", EFI_FILE_HIDDEN }, { u"+r", u"-r", EFI_FILE_READ_ONLY } };
  UINT64 SetMask = 0;
  UINT64 ClearMask = 0;
  for (const auto &Row : Bits) {
    SetMask |= Package != NULL && ShellLibGetOptionFlag (Package, Row.Set) ? Row.Bit : 0;
    ClearMask |= Package != NULL && ShellLibGetOptionFlag (Package, Row.Clear) ? Row.Bit : 0;
  }
  if (SetMask == 0 && ClearMask == 0) {
    for (UINTN Position = 1; Position == 1 || Positional (Package, Position) != NULL; Position++) {
      const CHAR16        *Argument = Positional (Package, Position) != NULL ? Positional (Package, Position) : u"*";
      EFI_SHELL_FILE_INFO *List     = NULL;
      if (EFI_ERROR (ShellLibOpenFileList (Argument, EFI_FILE_MODE_READ, &List)) || List == NULL) {
        Level2Print (STR_LEVEL2_GEN_FILE_OPEN_FAIL, u"attrib", Argument);
        return SHELL_NOT_FOUND;
      }
      for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link);
           Link = GetNextNode (&List->Link, Link)) {
        EFI_SHELL_FILE_INFO *Entry = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link);
        UINT64               Attr  = Entry->Info != NULL ? Entry->Info->Attribute : 0;
        Level2Print (STR_LEVEL2_ATTRIB_OUTPUT_LINE, static_cast<CHAR16> ((Attr & EFI_FILE_DIRECTORY) ? u'D' : u' '),
                     static_cast<CHAR16> ((Attr & EFI_FILE_ARCHIVE) ? u'A' : u' '),
                     static_cast<CHAR16> ((Attr & EFI_FILE_SYSTEM) ? u'S' : u' '),
                     static_cast<CHAR16> ((Attr & EFI_FILE_HIDDEN) ? u'H' : u' '),
                     static_cast<CHAR16> ((Attr & EFI_FILE_READ_ONLY) ? u'R' : u' '), Entry->FileName);
        if (ShellLibGetExecutionBreak ()) {
          Result = SHELL_ABORTED;
          break;
        }
      }
      if (EFI_ERROR (ShellLibFreeFileList (&List))) {
        Level2Print (STR_LEVEL2_GEN_FILE_CLOSE_FAIL, u"attrib", Argument);
        return SHELL_NOT_FOUND;
      }
    }
    return Result;
  }
  if ((SetMask & ClearMask) != 0) {
    Level2Print (STR_LEVEL2_GEN_PARAM_CON, u"attrib");
    return SHELL_INVALID_PARAMETER;
  }
  if (Positional (Package, 1) == NULL) {
    Level2Print (STR_LEVEL2_GEN_TOO_FEW, u"attrib");
    return SHELL_INVALID_PARAMETER;
  }
  for (UINTN Position = 1; Positional (Package, Position) != NULL; Position++) {
    const CHAR16        *Argument = Positional (Package, Position);
    EFI_SHELL_FILE_INFO *List     = NULL;
    if (EFI_ERROR (ShellLibOpenFileList (Argument, EFI_FILE_MODE_READ, &List)) || List == NULL) {
      Level2Print (STR_LEVEL2_GEN_FILE_OPEN_FAIL, u"attrib", Argument);
      return SHELL_NOT_FOUND;
    }
    for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link); Link = GetNextNode (&List->Link, Link)) {
      EFI_SHELL_FILE_INFO *Entry = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link);
      if (Level2IsDotName (Entry->FileName)) {
        continue;
      }
      EFI_FILE_INFO *Info = gEfiShellProtocol->GetFileInfo (Entry->Handle);
      if (Info == NULL) {
        Level2Print (STR_LEVEL2_GEN_FILE_AD, u"attrib", Argument);
        Result = SHELL_ACCESS_DENIED;
        continue;
      }
      EFI_STATUS Status = EFI_SUCCESS;
      if ((ClearMask & EFI_FILE_READ_ONLY) != 0) {
        Info->Attribute &= ~static_cast<UINT64> (EFI_FILE_READ_ONLY);
        Status = gEfiShellProtocol->SetFileInfo (Entry->Handle, Info);
      }
      if (!EFI_ERROR (Status)) {
        Info->Attribute = (Info->Attribute & ~ClearMask) | SetMask;
        Status          = gEfiShellProtocol->SetFileInfo (Entry->Handle, Info);
      }
      FreePool (Info);
      if (EFI_ERROR (Status)) {
        Level2Print (STR_LEVEL2_GEN_FILE_AD, u"attrib", Argument);
        Result = SHELL_ACCESS_DENIED;
      }
    }
    if (EFI_ERROR (ShellLibFreeFileList (&List))) {
      Level2Print (STR_LEVEL2_GEN_FILE_CLOSE_FAIL, u"attrib", Argument);
      return SHELL_NOT_FOUND;
    }
  }
  return Result;
}

SHELL_STATUS EFIAPI
ShellCommandRunCd (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellCmdLibInitialize ();
  ShellLibReinitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"cd", mNoOptions, &Package, FALSE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  if (Positional (Package, 2) != NULL) {
    Level2Print (STR_LEVEL2_GEN_TOO_MANY, u"cd");
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *Cwd = ShellLibGetCurDir (NULL);
  if (Cwd == NULL) {
    Level2Print (STR_LEVEL2_GEN_NO_CWD, u"cd");
    return SHELL_NOT_FOUND;
  }
  const CHAR16 *Argument = Positional (Package, 1);
  if (Argument == NULL) {
    Level2Print (STR_LEVEL2_CD_PRINT, Cwd);
    return SHELL_SUCCESS;
  }
  CHAR16 *Copy = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Argument), Argument));
  if (Copy == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  POOL_SLOT   FreeCopy (Copy);
  for (CHAR16 *Walk = Copy; *Walk != 0; Walk++) {
    if (*Walk == u'"') {
      CopyMem (Walk, Walk + 1, StrSize (Walk + 1));
    }
  }
  const CHAR16 *CwdColon = StrStr (Cwd, u":");
  UINTN         CwdMapLength = CwdColon != NULL ? static_cast<UINTN> (CwdColon - Cwd) : StrLen (Cwd);
  CHAR16       *Colon  = StrStr (Copy, u":");
  CHAR16       *Absolute = NULL;
  if (Colon != NULL) {
    UINTN MapLength = static_cast<UINTN> (Colon - Copy);
    if (MapLength != CwdMapLength || Level2StrniCompare (Copy, Cwd, MapLength) != 0) {
      // Another file system is reached with its "fsN:" command line, not with cd.
      Level2Print (STR_LEVEL2_GEN_MAP_NF, u"cd");
      return SHELL_NOT_FOUND;
    }
    if (Colon[1] != 0 && Colon[1] != u'\\' && Colon[1] != u'/') {
      Absolute = EfiLibCatFormat (NULL, u"%s\\%s", Cwd, static_cast<const CHAR16 *> (Colon + 1));
    } else {
      Absolute = Level2Join (Copy, u"");
    }
  } else if (Copy[0] == u'\\') {
    Absolute = EfiLibCatFormat (NULL, u"%.*s:%s", CwdMapLength, Cwd, static_cast<const CHAR16 *> (Copy));
  } else {
    Absolute = EfiLibCatFormat (NULL, u"%s\\%s", Cwd, static_cast<const CHAR16 *> (Copy));
  }
  if (Absolute == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeAbsolute (Absolute);
  PathCleanUp (Absolute);
  CHAR16 *Split = StrStr (Absolute, u":");
  if (Split == NULL || Split[1] == 0) {
    return SHELL_SUCCESS;
  }
  if (EFI_ERROR (ShellLibIsDirectory (Absolute))) {
    Level2Print (STR_LEVEL2_GEN_NOT_DIR, u"cd", static_cast<const CHAR16 *> (Absolute));
    return SHELL_NOT_FOUND;
  }
  CHAR16 *Directory = Split + 1;
  CHAR16 *MapName   = EfiLibCatFormat (NULL, u"%.*s", static_cast<UINTN> (Directory - Absolute), Absolute);
  if (MapName == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = gEfiShellProtocol->SetCurDir (MapName, Directory[0] == u'\\' ? Directory + 1 : Directory);
  FreePool (MapName);
  if (EFI_ERROR (Status)) {
    Level2Print (STR_LEVEL2_GEN_DIR_NF, u"cd", static_cast<const CHAR16 *> (Absolute));
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}
