// Thin operations on an open file (an EFI_FILE_PROTOCOL, which is what a SHELL_FILE_HANDLE is),
// the directory walk, and the shell's path clean-up. Every file operation passes the file's own
// status through; a NULL handle gives EFI_INVALID_PARAMETER without any call.
#pragma once

#include <Uefi.h>

#include <Guid/FileInfo.h>
#include <Protocol/SimpleFileSystem.h>

typedef EFI_FILE_PROTOCOL *SHELL_FILE_HANDLE;

// One directory entry read by the walk: the fixed part and 260 characters of name with the NUL.
constexpr UINTN FILE_HANDLE_FIND_BUFFER_SIZE = SIZE_OF_EFI_FILE_INFO + 261 * sizeof (CHAR16);
static_assert (FILE_HANDLE_FIND_BUFFER_SIZE == 602);

// ---- The shell protocol's file slots ---------------------------------------------------------

// A new pool EFI_FILE_INFO of the file (the caller frees it), or NULL.
EFI_FILE_INFO *EFIAPI GetFileInfo (SHELL_FILE_HANDLE FileHandle);
// Writes the record back (its Size field is the size); NULL FileInfo gives EFI_INVALID_PARAMETER.
EFI_STATUS EFIAPI SetFileInfo (SHELL_FILE_HANDLE FileHandle, const EFI_FILE_INFO *FileInfo);
EFI_STATUS EFIAPI ReadFile (SHELL_FILE_HANDLE FileHandle, UINTN *ReadSize, VOID *Buffer);
EFI_STATUS EFIAPI WriteFile (SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileHandleClose (SHELL_FILE_HANDLE FileHandle);
// Deletes the file; the handle is closed too.
EFI_STATUS EFIAPI DeleteFile (SHELL_FILE_HANDLE FileHandle);
EFI_STATUS EFIAPI GetFilePosition (SHELL_FILE_HANDLE FileHandle, UINT64 *Position);
EFI_STATUS EFIAPI SetFilePosition (SHELL_FILE_HANDLE FileHandle, UINT64 Position);
EFI_STATUS EFIAPI FlushFile (SHELL_FILE_HANDLE FileHandle);
// The FileSize of the file's information; EFI_DEVICE_ERROR when it cannot be read.
EFI_STATUS EFIAPI GetFileSize (SHELL_FILE_HANDLE FileHandle, UINT64 *Size);

// ---- Directories -----------------------------------------------------------------------------

// EFI_SUCCESS for a directory, EFI_NOT_FOUND for a file, EFI_INVALID_PARAMETER for NULL or when
// the information cannot be read.
EFI_STATUS FileHandleIsDirectory (SHELL_FILE_HANDLE DirHandle);

// The first entry of a directory into a new FILE_HANDLE_FIND_BUFFER_SIZE buffer (*Buffer).
// EFI_NOT_FOUND with *Buffer NULL for an empty directory; the directory test's status for a file.
EFI_STATUS FileHandleFindFirstFile (SHELL_FILE_HANDLE DirHandle, EFI_FILE_INFO **Buffer);
// The next entry into the same buffer. At the end the buffer is freed and *NoFile set TRUE:
// callers loop until then and do not free the buffer themselves. An entry whose name does not
// fit gives EFI_BUFFER_TOO_SMALL.
EFI_STATUS FileHandleFindNextFile (SHELL_FILE_HANDLE DirHandle, EFI_FILE_INFO *Buffer, BOOLEAN *NoFile);

// ---- Strings and paths -----------------------------------------------------------------------

// Puts Source in front of the pool string *Destination (NULL for none), growing it: with
// CurrentSize (its capacity in bytes) by steps of twice Source's size, else to exactly the size
// needed. NULL for a NULL Destination or when memory runs out (the old string is then kept).
CHAR16 *StrGrowPrepend (CHAR16 **Destination, UINTN *CurrentSize, const CHAR16 *Source);

// Normalises a shell path in place: '/' to '\', doubled separators, "\.\" items, a final "\.",
// and ".." items with the item before them ("fs0:/a//b/./c/../d" becomes "fs0:\a\b\d",
// "fs0:\.." becomes "fs0:\"). Returns Path.
CHAR16 *PathCleanUp (CHAR16 *Path);
// PathCleanUp for a path that names its mapping; a relative one only has its '/' turned into '\'
// (its ".." can only be resolved once the current directory is in front of it). Returns Path.
CHAR16 *PathCleanUpIfAbsolute (CHAR16 *Path);

// Cuts the last item of a path, keeping its separator ("fs0:\a\b" to "fs0:\a\", "fs0:a" to
// "fs0:"); FALSE when there was none to cut.
BOOLEAN PathCutLastItem (CHAR16 *Path);
