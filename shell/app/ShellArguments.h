// Cutting a command line into arguments (blanks, double quotes and the '^' escape) and swapping
// the arguments of a shell-parameters record around a command.
#pragma once

#include <Uefi.h>

#include <Protocol/ShellParameters.h>

// Argv becomes a new pool array of Argc new pool strings (NULL and 0 for an empty line). Quotes
// are removed with StripQuotes and kept otherwise. EFI_INVALID_PARAMETER for an unclosed quote,
// EFI_OUT_OF_RESOURCES when memory runs out; on failure Argv and Argc hold what was built so
// far, which ShellRestoreArguments frees.
EFI_STATUS ShellSplitArguments (const CHAR16 *CmdLine, BOOLEAN StripQuotes, CHAR16 ***Argv, UINTN *Argc);

// Copies the argument at *Walker into *Buffer (BufferSize bytes) and moves *Walker past it.
// EFI_INVALID_PARAMETER for a NULL pointer or nothing but blanks left, EFI_NOT_FOUND for an
// unclosed quote; on both failures *Walker becomes NULL.
EFI_STATUS ShellNextArgument (CHAR16 **Walker, CHAR16 **Buffer, UINTN BufferSize, BOOLEAN StripQuotes);

// The first character of String that is in CharList, stepping over Escape and the character
// after it; String's terminator when none is.
const CHAR16 *ShellFindFirstOf (const CHAR16 *String, const CHAR16 *CharList, CHAR16 Escape);

// Frees the record's Argv and puts *SavedArgv and *SavedArgc back; clears the saved ones.
VOID ShellRestoreArguments (EFI_SHELL_PARAMETERS_PROTOCOL *Record, CHAR16 ***SavedArgv, UINTN *SavedArgc);

// Removes blanks (0x20) and tabs (0x09) at both ends of the pool string *String, in place.
EFI_STATUS ShellTrimBlanks (CHAR16 **String);
