// The level-2 command group: file and directory commands and the routines they share.
#pragma once

#include <Uefi.h>

#include <Protocol/Shell.h>

#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/commands/strings/ShellCommandStrings.h>
#include <shell/lib/ShellLib.h>
#include "Level2CommandsStrings.h"

// The group's string package, added by its constructor.
inline EFI_HII_HANDLE
Level2HiiHandle ()
{
  return ShellCommandGroupHiiHandle[ShellGroupLevel2];
}

template <typename... Args>
inline VOID
Level2Print (EFI_STRING_ID Id, Args... Arguments)
{
  ShellLibPrintHii (-1, -1, NULL, Id, Level2HiiHandle (), Arguments...);
}

SHELL_STATUS EFIAPI ShellCommandRunAttrib (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDate (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunTime (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunTimeZone (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunCd (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunCp (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunLoad (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunLs (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunMap (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunMkdir (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunMv (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunReset (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunRm (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunVol (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunSet (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunParse (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Parses the command line against Options; an unknown flag prints the group's message and gives
// SHELL_INVALID_PARAMETER. *Package may be NULL on success (no arguments at all).
SHELL_STATUS Level2ParseLine (const CHAR16 *Command, const ShellOptionItem *Options, ShellOptionPackage **Package,
                              BOOLEAN Numbers);

// Case-insensitive comparison of the first Count characters of A and B: 0 when equal, -1 when a
// copy cannot be made.
INTN Level2StrniCompare (const CHAR16 *A, const CHAR16 *B, UINTN Count);

// EFI_SUCCESS when every directory above the last element of Path opens.
EFI_STATUS Level2ParentDirectoriesExist (const CHAR16 *Path);

// Deletes Node and, after the prompt unless Quiet, everything below it.
SHELL_STATUS RmRemoveTree (EFI_SHELL_FILE_INFO *Node, BOOLEAN Quiet);

// Copies the file or tree Source to Dest (CpCopyOneFile of the copy commands).
SHELL_STATUS CpCopyOneFile (const CHAR16 *Source, const CHAR16 *Dest, ShellPromptResponse **Response, BOOLEAN Silent,
                            const CHAR16 *CmdName);

// Converts Time from its own zone to LocalTimeZone (minutes; local time = UTC - zone).
VOID LsShiftTimeZone (EFI_TIME *Time, INT16 LocalTimeZone);
// Path with the current directory in front when it has no mapping, cleaned, trailing '*' removed.
CHAR16 *LsFullPath (const CHAR16 *Path);

// Helpers of the group's sources.
BOOLEAN  Level2IsDotName (const CHAR16 *Name);
BOOLEAN  Level2IsDirectoryEntry (const EFI_SHELL_FILE_INFO *Entry);
// A new pool string of A followed by B, or NULL.
CHAR16  *Level2Join (const CHAR16 *A, const CHAR16 *B);
