// Redirection of a command line's standard files and pipelines of command lines.
#pragma once

#include <Uefi.h>

#include <Protocol/SimpleFileSystem.h>

// What the set-up replaced, put back by ShellRedirectRestore.
struct ShellRedirectState {
  EFI_FILE_PROTOCOL *StdIn;
  EFI_FILE_PROTOCOL *StdOut;
  EFI_FILE_PROTOCOL *StdErr;
};

// Saves the standard files of the shell's parameters record and opens the line's redirection
// targets; the line is cut before its first redirection operator.
EFI_STATUS ShellRedirectSetUp (CHAR16 *Line, ShellRedirectState *State);
VOID       ShellRedirectRestore (ShellRedirectState *State);

// TRUE when the line holds a '|' that is neither escaped nor quoted.
BOOLEAN    ShellLineHasPipe (const CHAR16 *Line);
EFI_STATUS ShellRunPipeline (const CHAR16 *Line);
