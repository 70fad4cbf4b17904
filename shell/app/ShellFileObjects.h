// The shell's own file objects: everything it hands out as a SHELL_FILE_HANDLE is an
// EFI_FILE_PROTOCOL, so the console, the NUL device, memory buffers, shell variables and real
// files read as ASCII are used alike. Each object is released through its own Close or Delete;
// the four static ones are never released.
#pragma once

#include <Uefi.h>

#include <Protocol/Shell.h>
#include <Protocol/SimpleFileSystem.h>

// The UCS-2 file tag at the start of a Unicode file.
constexpr CHAR16 kShellFileTag = 0xFEFF;

// Size of the file information the memory and variable files answer with (an empty name).
constexpr UINTN kShellFileInfoSize = 88;

extern EFI_FILE_PROTOCOL ShellStdInFile;    // reads a line through the line editor
extern EFI_FILE_PROTOCOL ShellStdOutFile;   // writes to the console output
extern EFI_FILE_PROTOCOL ShellStdErrFile;   // writes to the standard error output
extern EFI_FILE_PROTOCOL ShellNulFile;      // reads nothing, takes everything

// A file in memory: Unicode keeps the bytes written after the file tag; ASCII stores the low
// byte of each character written. NULL when memory runs out.
EFI_FILE_PROTOCOL *ShellCreateMemoryFile (BOOLEAN Unicode);

// The file view of the shell variable Name: reads give the file tag and the value, writes append
// to the variable (volatile or not as it was when the view was made), Close cuts a final CR LF.
// NULL for a NULL Name, when the variable's volatility cannot be read, or without memory.
EFI_FILE_PROTOCOL *ShellCreateEnvVarFile (const CHAR16 *Name);

// A real file read and written as ASCII while the caller works in UCS-2: reads begin with the
// file tag once, then the file's bytes as characters; writes store the low byte of each
// character. Close and Delete also close or delete Orig. NULL without memory.
EFI_FILE_PROTOCOL *ShellCreateWrappedFile (EFI_FILE_PROTOCOL *Orig);

// What a memory file holds, for its creators and tests: contents and their size in bytes.
EFI_STATUS ShellMemoryFileContents (EFI_FILE_PROTOCOL *File, const UINT8 **Contents, UINT64 *Size);
