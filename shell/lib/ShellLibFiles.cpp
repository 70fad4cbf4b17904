// The shell library's files by shell path: opening and creating (parent directory first), the
// file operations of the table, existence and kind tests, and wildcard file lists.
#include "shell/lib/ShellLib.h"
#include "shell/lib/ShellLibFileTable.h"

#include <Protocol/UnicodeCollation.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/FileHandleLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINT64 kModeCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

EFI_UNICODE_COLLATION_PROTOCOL *mNameCollation;

EFI_STATUS
LocateNameCollation ()
{
  if (mNameCollation != NULL) {
    return EFI_SUCCESS;
  }
  VOID      *Found  = NULL;
  EFI_STATUS Status = gBS->LocateProtocol (&gEfiUnicodeCollation2ProtocolGuid, NULL, &Found);
  if (!EFI_ERROR (Status)) {
    mNameCollation = static_cast<EFI_UNICODE_COLLATION_PROTOCOL *> (Found);
  }
  return Status;
}

BOOLEAN
IsNulDeviceName (const CHAR16 *Name)
{
  return mNameCollation->StriColl (mNameCollation, const_cast<CHAR16 *> (Name), const_cast<CHAR16 *> (u"NUL")) == 0 ||
         mNameCollation->StriColl (mNameCollation, const_cast<CHAR16 *> (Name), const_cast<CHAR16 *> (u"NULL")) == 0;
}

// Creates the directory that would hold FileName; a failure (it exists, or its own parent is
// missing) is left for the open of FileName to report.
VOID
CreateParentDirectory (const CHAR16 *FileName)
{
  CHAR16 *Parent = DevicePathStrDuplicate (FileName);
  if (Parent == NULL) {
    return;
  }
  PathCleanUp (Parent);
  if (PathCutLastItem (Parent)) {
    SHELL_FILE_HANDLE Directory = NULL;
    if (!EFI_ERROR (ShellLibCreateDirectory (Parent, &Directory)) && Directory != NULL) {
      ShellLibCloseFile (&Directory);
    }
  }
  FreePool (Parent);
}

}  // namespace

EFI_STATUS
ShellLibOpenFileByName (const CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle, UINT64 OpenMode, UINT64 Attributes)
{
  ASSERT (FileName != NULL);
  if (FileName == NULL || FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (gEfiShellProtocol == NULL) {
    // Only the older shell environment could open by name without the shell protocol.
    return EFI_UNSUPPORTED;
  }
  BOOLEAN Create = (OpenMode & EFI_FILE_MODE_CREATE) != 0;
  if (Create && (Attributes & EFI_FILE_DIRECTORY) != 0) {
    return ShellLibCreateDirectory (FileName, FileHandle);
  }
  // Attributes belong to a file this call creates; an existing file keeps its own.
  // Special names (standard files, NUL, variable views) are never probed: closing a variable view
  // rewrites the variable.
  BOOLEAN Special = FileName[0] == u'>' || (!EFI_ERROR (LocateNameCollation ()) && IsNulDeviceName (FileName));
  BOOLEAN Existed = FALSE;
  if (Create && !Special) {
    CreateParentDirectory (FileName);
    SHELL_FILE_HANDLE Probe = NULL;
    if (!EFI_ERROR (gEfiShellProtocol->OpenFileByName (FileName, &Probe, EFI_FILE_MODE_READ))) {
      Existed = TRUE;
      gEfiShellProtocol->CloseFile (Probe);
    }
  }
  EFI_STATUS Status = gEfiShellProtocol->OpenFileByName (FileName, FileHandle, OpenMode);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = LocateNameCollation ();
  if (EFI_ERROR (Status)) {
    ShellLibCloseFile (FileHandle);
    return Status;
  }
  if (!Create || Existed || Special) {
    return EFI_SUCCESS;
  }
  EFI_FILE_INFO *Info = ShellFileFunctions ().GetFileInfo (*FileHandle);
  if (Info == NULL) {
    return EFI_SUCCESS;   // an object without file information has no attributes to set
  }
  Info->Attribute = Attributes;
  Status          = ShellFileFunctions ().SetFileInfo (*FileHandle, Info);
  FreePool (Info);
  if (EFI_ERROR (Status)) {
    ShellLibCloseFile (FileHandle);
    return Status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS
ShellLibCreateDirectory (const CHAR16 *DirectoryName, SHELL_FILE_HANDLE *FileHandle)
{
  if (DirectoryName == NULL || FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (gEfiShellProtocol != NULL) {
    return gEfiShellProtocol->CreateFile (DirectoryName, EFI_FILE_DIRECTORY, FileHandle);
  }
  return ShellLibOpenFileByName (DirectoryName, FileHandle, kModeCreate, EFI_FILE_DIRECTORY);
}

EFI_FILE_INFO *
ShellLibGetFileInfo (SHELL_FILE_HANDLE FileHandle)
{
  return FileHandle != NULL ? ShellFileFunctions ().GetFileInfo (FileHandle) : NULL;
}

EFI_STATUS
ShellLibReadFile (SHELL_FILE_HANDLE FileHandle, UINTN *ReadSize, VOID *Buffer)
{
  return FileHandle != NULL ? ShellFileFunctions ().ReadFile (FileHandle, ReadSize, Buffer) : EFI_INVALID_PARAMETER;
}

EFI_STATUS
ShellLibWriteFile (SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize, VOID *Buffer)
{
  return FileHandle != NULL ? ShellFileFunctions ().WriteFile (FileHandle, BufferSize, Buffer) : EFI_INVALID_PARAMETER;
}

EFI_STATUS
ShellLibCloseFile (SHELL_FILE_HANDLE *FileHandle)
{
  if (FileHandle == NULL || *FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ShellFileFunctions ().CloseFile (*FileHandle);
  *FileHandle       = NULL;
  return Status;
}

EFI_STATUS
ShellLibDeleteFile (SHELL_FILE_HANDLE *FileHandle)
{
  if (FileHandle == NULL || *FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ShellFileFunctions ().DeleteFile (*FileHandle);
  *FileHandle       = NULL;
  return Status;
}

EFI_STATUS
ShellLibGetFileSize (SHELL_FILE_HANDLE FileHandle, UINT64 *Size)
{
  return FileHandle != NULL ? ShellFileFunctions ().GetFileSize (FileHandle, Size) : EFI_INVALID_PARAMETER;
}

EFI_STATUS
ShellLibRewindFile (SHELL_FILE_HANDLE FileHandle)
{
  return FileHandle != NULL ? ShellFileFunctions ().SetFilePosition (FileHandle, 0) : EFI_INVALID_PARAMETER;
}

EFI_STATUS
ShellLibDeleteFileByName (const CHAR16 *Name)
{
  EFI_STATUS Status = ShellLibFileExists (Name);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  SHELL_FILE_HANDLE Handle = NULL;
  Status                   = ShellLibOpenFileByName (Name, &Handle, kModeCreate, 0);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return ShellLibDeleteFile (&Handle);
}

EFI_STATUS
ShellLibFileExists (const CHAR16 *Name)
{
  if (Name != NULL && StrStr (Name, u"*") == NULL && StrStr (Name, u"?") == NULL && StrStr (Name, u"[") == NULL) {
    // No pattern: the file opens or it does not, without a search of each directory on its path.
    SHELL_FILE_HANDLE Handle = NULL;
    EFI_STATUS        Status = ShellLibOpenFileByName (Name, &Handle, EFI_FILE_MODE_READ, 0);
    if (!EFI_ERROR (Status)) {
      ShellLibCloseFile (&Handle);
    }
    return Status;
  }
  EFI_SHELL_FILE_INFO *List   = NULL;
  EFI_STATUS           Status = ShellLibOpenFileList (Name, EFI_FILE_MODE_READ, &List);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  ShellLibFreeFileList (&List);
  return EFI_SUCCESS;
}

EFI_STATUS
ShellLibIsFile (const CHAR16 *Name)
{
  SHELL_FILE_HANDLE Handle = NULL;
  EFI_STATUS        Status = ShellLibOpenFileByName (Name, &Handle, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  BOOLEAN Directory = FileHandleIsDirectory (Handle) == EFI_SUCCESS;
  ShellLibCloseFile (&Handle);
  return Directory ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS
ShellLibIsDirectory (const CHAR16 *DirName)
{
  if (DirName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_FILE_HANDLE Handle = NULL;
  EFI_STATUS        Status = ShellLibOpenFileByName (DirName, &Handle, EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR (Status)) {
    BOOLEAN Directory = FileHandleIsDirectory (Handle) == EFI_SUCCESS;
    ShellLibCloseFile (&Handle);
    return Directory ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  if (gEfiShellProtocol == NULL) {
    const CHAR16 *Separator = StrStr (DirName, u"\\");
    return (Separator != NULL && Separator[1] == 0) ? EFI_SUCCESS : Status;
  }
  // A bare mapping ("fs0:" or "fs0:\") is a directory even when its root cannot be opened.
  CHAR16 *Copy = DevicePathStrDuplicate (DirName);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Colon = StrStr (Copy, u":");
  if (Colon != NULL && StrLen (Colon) == 2) {
    Colon[1] = 0;
  }
  BOOLEAN Mapped = gEfiShellProtocol->GetDevicePathFromMap (Copy) != NULL;
  FreePool (Copy);
  return Mapped ? EFI_SUCCESS : Status;
}

EFI_STATUS
ShellLibStripQuotes (const CHAR16 *Text, CHAR16 **Clean)
{
  if (Text == NULL || Clean == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Copy = DevicePathStrDuplicate (Text);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Write = Copy;
  for (const CHAR16 *Read = Copy; *Read != 0; Read++) {
    if (*Read != u'"') {
      *Write++ = *Read;
    }
  }
  *Write = 0;
  *Clean = Copy;
  return EFI_SUCCESS;
}

EFI_STATUS
ShellLibOpenFileList (const CHAR16 *Arg, UINT64 OpenMode, EFI_SHELL_FILE_INFO **ListHead)
{
  if (Arg == NULL || ListHead == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (gEfiShellProtocol == NULL) {
    return EFI_UNSUPPORTED;
  }
  CHAR16    *Copy   = NULL;
  EFI_STATUS Status = ShellLibStripQuotes (Arg, &Copy);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  POOL_OWNER  FreeCopy (Copy);
  if (*ListHead == NULL) {
    *ListHead = static_cast<EFI_SHELL_FILE_INFO *> (AllocateZeroPool (sizeof (EFI_SHELL_FILE_INFO)));
    if (*ListHead == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    InitializeListHead (&(*ListHead)->Link);
  }
  Status                = gEfiShellProtocol->OpenFileList (Copy, OpenMode, ListHead);
  EFI_STATUS DupStatus  = gEfiShellProtocol->RemoveDupInFileList (ListHead);
  if (!EFI_ERROR (Status)) {
    Status = DupStatus;
  }
  if (*ListHead != NULL && IsListEmpty (&(*ListHead)->Link)) {
    FreePool (*ListHead);
    *ListHead = NULL;
    return EFI_NOT_FOUND;
  }
  return Status;
}

EFI_STATUS
ShellLibFreeFileList (EFI_SHELL_FILE_INFO **ListHead)
{
  ASSERT_RETURN (ListHead != NULL, EFI_INVALID_PARAMETER);
  if (gEfiShellProtocol == NULL) {
    return EFI_UNSUPPORTED;
  }
  return gEfiShellProtocol->FreeFileList (ListHead);
}
