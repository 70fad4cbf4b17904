// Thin operations on an open file and the directory walk.
#include <support/FileHandleLib.h>

#include <support/DebugLib.h>
#include <support/base/MemoryAllocationLib.h>

EFI_FILE_INFO *EFIAPI
GetFileInfo (SHELL_FILE_HANDLE FileHandle)
{
  if (FileHandle == NULL) {
    return NULL;
  }
  UINTN      Size   = 0;
  EFI_STATUS Status = FileHandle->GetInfo (FileHandle, &gEfiFileInfoGuid, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  // Never smaller than the fixed part and an empty name, whatever size the file system says.
  Size                = MAX (Size, SIZE_OF_EFI_FILE_INFO + sizeof (CHAR16));
  EFI_FILE_INFO *Info = (EFI_FILE_INFO *)AllocateZeroPool (Size);
  if (Info == NULL) {
    return NULL;
  }
  UINTN Allocated = Size;
  Status          = FileHandle->GetInfo (FileHandle, &gEfiFileInfoGuid, &Size, Info);
  if (EFI_ERROR (Status)) {
    FreePool (Info);
    return NULL;
  }
  ((CHAR16 *)((UINT8 *)Info + Allocated))[-1] = 0;   // the name ends inside the record
  return Info;
}

EFI_STATUS EFIAPI
SetFileInfo (SHELL_FILE_HANDLE FileHandle, const EFI_FILE_INFO *FileInfo)
{
  if (FileHandle == NULL || FileInfo == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->SetInfo (FileHandle, &gEfiFileInfoGuid, (UINTN)FileInfo->Size, (VOID *)FileInfo);
}

EFI_STATUS EFIAPI
ReadFile (SHELL_FILE_HANDLE FileHandle, UINTN *ReadSize, VOID *Buffer)
{
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->Read (FileHandle, ReadSize, Buffer);
}

EFI_STATUS EFIAPI
WriteFile (SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize, VOID *Buffer)
{
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->Write (FileHandle, BufferSize, Buffer);
}

EFI_STATUS EFIAPI
FileHandleClose (SHELL_FILE_HANDLE FileHandle)
{
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->Close (FileHandle);
}

EFI_STATUS EFIAPI
DeleteFile (SHELL_FILE_HANDLE FileHandle)
{
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->Delete (FileHandle);
}

EFI_STATUS EFIAPI
GetFilePosition (SHELL_FILE_HANDLE FileHandle, UINT64 *Position)
{
  if (FileHandle == NULL || Position == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->GetPosition (FileHandle, Position);
}

EFI_STATUS EFIAPI
SetFilePosition (SHELL_FILE_HANDLE FileHandle, UINT64 Position)
{
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->SetPosition (FileHandle, Position);
}

EFI_STATUS EFIAPI
FlushFile (SHELL_FILE_HANDLE FileHandle)
{
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->Flush (FileHandle);
}

EFI_STATUS EFIAPI
GetFileSize (SHELL_FILE_HANDLE FileHandle, UINT64 *Size)
{
  if (FileHandle == NULL || Size == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_FILE_INFO *Info = GetFileInfo (FileHandle);
  if (Info == NULL) {
    return EFI_DEVICE_ERROR;
  }
  *Size = Info->FileSize;
  FreePool (Info);
  return EFI_SUCCESS;
}

EFI_STATUS
FileHandleIsDirectory (SHELL_FILE_HANDLE DirHandle)
{
  if (DirHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_FILE_INFO *Info = GetFileInfo (DirHandle);
  if (Info == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Directory = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  FreePool (Info);
  return Directory ? EFI_SUCCESS : EFI_NOT_FOUND;
}

namespace {

// Reads the next entry into Buffer; the name always ends inside the buffer.
EFI_STATUS
ReadEntry (SHELL_FILE_HANDLE DirHandle, EFI_FILE_INFO *Buffer, UINTN *Size)
{
  *Size             = FILE_HANDLE_FIND_BUFFER_SIZE;
  EFI_STATUS Status = DirHandle->Read (DirHandle, Size, Buffer);
  ((CHAR16 *)((UINT8 *)Buffer + FILE_HANDLE_FIND_BUFFER_SIZE))[-1] = 0;
  return Status;
}

}  // namespace

EFI_STATUS
FileHandleFindFirstFile (SHELL_FILE_HANDLE DirHandle, EFI_FILE_INFO **Buffer)
{
  if (DirHandle == NULL || Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = FileHandleIsDirectory (DirHandle);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_FILE_INFO *Entry = (EFI_FILE_INFO *)AllocateZeroPool (FILE_HANDLE_FIND_BUFFER_SIZE);
  if (Entry == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Buffer = NULL;
  Status  = SetFilePosition (DirHandle, 0);
  if (EFI_ERROR (Status)) {
    FreePool (Entry);
    return Status;
  }
  UINTN Size = 0;
  Status     = ReadEntry (DirHandle, Entry, &Size);
  if (EFI_ERROR (Status)) {
    FreePool (Entry);
    return Status;
  }
  if (Size == 0) {
    FreePool (Entry);
    return EFI_NOT_FOUND;
  }
  *Buffer = Entry;
  return EFI_SUCCESS;
}

EFI_STATUS
FileHandleFindNextFile (SHELL_FILE_HANDLE DirHandle, EFI_FILE_INFO *Buffer, BOOLEAN *NoFile)
{
  if (DirHandle == NULL || Buffer == NULL || NoFile == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN      Size   = 0;
  EFI_STATUS Status = ReadEntry (DirHandle, Buffer, &Size);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Size == 0) {
    FreePool (Buffer);
    *NoFile = TRUE;
    return EFI_SUCCESS;
  }
  *NoFile = FALSE;
  return EFI_SUCCESS;
}
