// touch [-r] file...: sets the modification and last access times to now.
#include "shell/commands/standard/level3/Level3Frame.h"

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>
#include <support/FileHandleLib.h>

namespace {

constexpr ShellOptionItem mTouchOptions[] = {
  { u"-r", ShellOptionFlag },
  { nullptr, ShellOptionFlag },
};

}  // namespace

// Sets both times on one open file, then with Recursive does the same for the entries below a
// directory. Handle belongs to the caller and is left open. EFI_ACCESS_DENIED means that the
// message has been printed already, and TouchRun relies on this to print none of its own.
EFI_STATUS
TouchFileAndDescend (const CHAR16 *Name, SHELL_FILE_HANDLE Handle, BOOLEAN Recursive)
{
  EFI_FILE_INFO *Info = gEfiShellProtocol->GetFileInfo (Handle);
  if (Info == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_FILE_OPEN_FAIL, Level3HiiHandle, u"touch", Name);
    return EFI_DEVICE_ERROR;
  }
  // A read-only directory ends here too, so nothing below it is touched.
  if ((Info->Attribute & EFI_FILE_READ_ONLY) != 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_FILE_OPEN_FAIL, Level3HiiHandle, u"touch", Name);
    FreePool (Info);
    return EFI_ACCESS_DENIED;
  }
  EFI_STATUS Status = gRT->GetTime (&Info->ModificationTime, NULL);
  if (EFI_ERROR (Status)) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_STATUS, Level3HiiHandle, u"gRT->GetTime", Status);
  } else {
    // Both times come from a single clock reading and are therefore equal. The other fields go
    // back as GetFileInfo gave them, because SetFileInfo takes the whole record.
    CopyMem (&Info->LastAccessTime, &Info->ModificationTime, sizeof (EFI_TIME));
    Status = gEfiShellProtocol->SetFileInfo (Handle, Info);
    if (EFI_ERROR (Status)) {
      ShellLibPrintHii (-1, -1, NULL, STR_L3_FILE_OPEN_FAIL, Level3HiiHandle, u"touch", Name);
      FreePool (Info);
      return Status;
    }
  }
  FreePool (Info);
  if (!Recursive || FileHandleIsDirectory (Handle) != EFI_SUCCESS) {
    return EFI_SUCCESS;
  }
  EFI_SHELL_FILE_INFO *List = NULL;
  if (EFI_ERROR (gEfiShellProtocol->FindFilesInDir (Handle, &List))) {
    return EFI_INVALID_PARAMETER;
  }
  // Status may still hold an error from GetTime, which would end the loop before its first entry.
  Status = EFI_SUCCESS;
  if (List != NULL) {
    for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link) && !EFI_ERROR (Status);
         Link             = GetNextNode (&List->Link, Link)) {
      EFI_SHELL_FILE_INFO *Entry = BASE_CR (Link, EFI_SHELL_FILE_INFO, Link);
      // Following "." or ".." would lead back to this directory or its parent and recurse without
      // end.
      if (StrCmp (Entry->FileName, u".") == 0 || StrCmp (Entry->FileName, u"..") == 0) {
        continue;
      }
      SHELL_FILE_HANDLE Child = NULL;
      // Setting the file information needs a handle opened for writing, so the entry is opened by
      // its full path with both modes.
      if (EFI_ERROR (gEfiShellProtocol->OpenFileByName (Entry->FullName, &Child,
                                                        EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE))) {
        ShellLibPrintHii (-1, -1, NULL, STR_L3_FILE_OPEN_FAIL, Level3HiiHandle, u"touch", Entry->FullName);
        Status = EFI_ACCESS_DENIED;
        break;
      }
      Status = TouchFileAndDescend (Entry->FullName, Child, TRUE);
      // Closed whatever the recursion returned, before the loop tests Status. One child handle per
      // directory level is open at a time.
      gEfiShellProtocol->CloseFile (Child);
    }
    // The list is freed on each way out of the loop; a failure to free it counts only if no entry
    // failed before.
    if (EFI_ERROR (gEfiShellProtocol->FreeFileList (&List)) && !EFI_ERROR (Status)) {
      Status = EFI_INVALID_PARAMETER;
    }
  }
  return Status;
}

namespace {

SHELL_STATUS
TouchRun (const ShellOptionPackage *Package)
{
  if (ShellLibGetPositional (Package, 1) == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_TOO_FEW, Level3HiiHandle, u"touch");
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN      Recursive = ShellLibGetOptionFlag (Package, u"-r");
  SHELL_STATUS Result    = SHELL_SUCCESS;
  for (UINTN Position = 1;; Position++) {
    const CHAR16 *Argument = ShellLibGetPositional (Package, Position);
    if (Argument == NULL) {
      break;
    }
    EFI_SHELL_FILE_INFO *List = NULL;
    if (EFI_ERROR (ShellLibOpenFileList (Argument, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &List))) {
      ShellLibPrintHii (-1, -1, NULL, STR_L3_PARAM_INV, Level3HiiHandle, u"touch", Argument);
      Result = SHELL_NOT_FOUND;
      break;
    }
    if (List == NULL || IsListEmpty (&List->Link)) {
      ShellLibPrintHii (-1, -1, NULL, STR_L3_FILE_NOT_FOUND, Level3HiiHandle, u"touch", Argument);
    } else if (Result == SHELL_SUCCESS) {
      // After a failure in one argument, the files of later arguments are opened and closed but
      // not touched, while the rest of the same list is still worked through.
      for (LIST_ENTRY *Link = GetFirstNode (&List->Link);
           !IsNull (&List->Link, Link) && !Level3Break (); Link = GetNextNode (&List->Link, Link)) {
        EFI_SHELL_FILE_INFO *Entry = BASE_CR (Link, EFI_SHELL_FILE_INFO, Link);
        if (EFI_ERROR (Entry->Status)) {
          // The open's own reason (a read-only volume says Write Protected), not "not found".
          ShellLibPrintHii (-1, -1, NULL, STR_L3_FILE_OPEN_STATUS, Level3HiiHandle, u"touch", Entry->FileName,
                            Entry->Status);
          // EFI error codes have the top bit set and shell codes do not: EFI_WRITE_PROTECTED,
          // error 8, becomes SHELL_WRITE_PROTECTED, 8.
          Result = (SHELL_STATUS)(Entry->Status & ~MAX_BIT);
          continue;
        }
        EFI_STATUS Status = Entry->Handle == NULL
                                          ? EFI_NOT_FOUND
                                          : TouchFileAndDescend (Entry->FullName, Entry->Handle, Recursive);
        if (Status == EFI_ACCESS_DENIED) {
          // Reported inside; a file left unchanged is a failure of the command.
          Result = SHELL_ACCESS_DENIED;
        } else if (EFI_ERROR (Status)) {
          ShellLibPrintHii (-1, -1, NULL, STR_L3_FILE_OPEN_FAIL, Level3HiiHandle, u"touch", Entry->FileName);
          Result = SHELL_NOT_FOUND;
        }
      }
    }
    if (List != NULL) {
      ShellLibFreeFileList (&List);
    }
  }
  return Result;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunTouch (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  Level3Reinitialize (TRUE);
  Level3BreakReset ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level3ParseCommandLine (u"touch", mTouchOptions, &Package);
  if (Result == SHELL_SUCCESS) {
    // TouchFileAndDescend calls the shell protocol without testing it, so a missing protocol is
    // turned away here.
    Result = gEfiShellProtocol == NULL ? SHELL_UNSUPPORTED : TouchRun (Package);
    ShellLibFreeOptionPackage (Package);
  }
  // A break takes the place of any other result. The call is made even after a failed parse, so
  // that a break is handed on in that case too.
  return Level3BreakEnd () ? SHELL_ABORTED : Result;
}
