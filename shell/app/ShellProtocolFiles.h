// The shell protocol's members for files, directories, wildcards, current directories and
// mappings, with the signatures of their EFI_SHELL_PROTOCOL slots, ready for the protocol
// instance. Strings returned by GetCurDir and GetMapFromDevicePath go on the shell's pending-free
// list; GetDevicePathFromFilePath, GetFilePathFromDevicePath and GetDeviceName return pool memory
// the caller frees.
#pragma once

#include <Uefi.h>

#include <Protocol/Shell.h>

// ---- Files by shell path ---------------------------------------------------------------------

// Special names: ">i" the current standard input (no write), ">o" standard output (no read), "NUL"
// and "NULL" in any case the NUL file, ">e" standard error (no read), ">vNAME" the file view of
// the shell variable NAME. Any other name is a shell path.
EFI_STATUS EFIAPI EfiShellOpenFileByName (const CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle, UINT64 OpenMode);
EFI_STATUS EFIAPI EfiShellCreateFile (const CHAR16 *FileName, UINT64 FileAttribs, SHELL_FILE_HANDLE *FileHandle);
// Deletes an existing file; EFI_NOT_FOUND for a missing one. NUL is the null device: nothing to delete.
EFI_STATUS EFIAPI EfiShellDeleteFileByName (const CHAR16 *FileName);
EFI_STATUS EFIAPI EfiShellCloseFile (SHELL_FILE_HANDLE FileHandle);
EFI_STATUS EFIAPI EfiShellOpenRoot (EFI_DEVICE_PATH_PROTOCOL *DevicePath, SHELL_FILE_HANDLE *FileHandle);
EFI_STATUS EFIAPI EfiShellOpenRootByHandle (EFI_HANDLE DeviceHandle, SHELL_FILE_HANDLE *FileHandle);

// ---- Wildcards and file lists ------------------------------------------------------------------

EFI_STATUS EFIAPI EfiShellFindFiles (const CHAR16 *FilePattern, EFI_SHELL_FILE_INFO **FileList);
EFI_STATUS EFIAPI EfiShellFindFilesInDir (SHELL_FILE_HANDLE FileDirHandle, EFI_SHELL_FILE_INFO **FileList);
EFI_STATUS EFIAPI EfiShellOpenFileList (CHAR16 *Path, UINT64 OpenMode, EFI_SHELL_FILE_INFO **FileList);
EFI_STATUS EFIAPI EfiShellFreeFileList (EFI_SHELL_FILE_INFO **FileList);
EFI_STATUS EFIAPI EfiShellRemoveDupInFileList (EFI_SHELL_FILE_INFO **FileList);

// ---- Current directories and mappings -------------------------------------------------------------

const CHAR16 *EFIAPI EfiShellGetCurDir (const CHAR16 *FileSystemMapping);
EFI_STATUS EFIAPI    EfiShellSetCurDir (const CHAR16 *FileSystem, const CHAR16 *Dir);
const EFI_DEVICE_PATH_PROTOCOL *EFIAPI EfiShellGetDevicePathFromMap (const CHAR16 *Mapping);
const CHAR16 *EFIAPI EfiShellGetMapFromDevicePath (EFI_DEVICE_PATH_PROTOCOL **DevicePath);
EFI_STATUS EFIAPI    EfiShellSetMap (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const CHAR16 *Mapping);
EFI_DEVICE_PATH_PROTOCOL *EFIAPI EfiShellGetDevicePathFromFilePath (const CHAR16 *Path);
CHAR16 *EFIAPI EfiShellGetFilePathFromDevicePath (const EFI_DEVICE_PATH_PROTOCOL *Path);
EFI_STATUS EFIAPI EfiShellGetDeviceName (EFI_HANDLE DeviceHandle, EFI_SHELL_DEVICE_NAME_FLAGS Flags, CHAR8 *Language,
                                         CHAR16 **BestDeviceName);

// ---- Internal steps ---------------------------------------------------------------------------

// A relative shell path made absolute: the current directory, '\' and Path; a Path that begins
// with '\' starts at the current mapping's root. EFI_NOT_FOUND without a current directory on a
// mapping. *Absolute is new pool memory.
EFI_STATUS ShellPathFromCurrentDirectory (const CHAR16 *Path, CHAR16 **Absolute);
EFI_STATUS ShellOpenFileDevicePath (EFI_DEVICE_PATH_PROTOCOL *DevicePath, SHELL_FILE_HANDLE *FileHandle,
                                    UINT64 OpenMode, UINT64 Attributes);
// A new record: FullName is BasePath (when given) and FileName, cleaned; Info copied. NULL
// without memory.
EFI_SHELL_FILE_INFO *ShellCreateFileInfo (const CHAR16 *BasePath, const CHAR16 *FileName, SHELL_FILE_HANDLE Handle,
                                          const EFI_FILE_INFO *Info);
// A copy of Record; without Save the source's handle moves to the copy.
EFI_SHELL_FILE_INFO *ShellDuplicateFileInfo (EFI_SHELL_FILE_INFO *Record, BOOLEAN Save);
VOID                 ShellFreeFileInfo (EFI_SHELL_FILE_INFO *Record);
