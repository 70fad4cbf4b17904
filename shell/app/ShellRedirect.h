// Redirection of a command line's standard files and pipelines of command lines.
#pragma once

#include <Uefi.h>

#include <Protocol/Shell.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

// What the set-up replaced, put back by ShellRedirectRestore.
struct ShellRedirectState {
  SHELL_FILE_HANDLE                StdIn;
  SHELL_FILE_HANDLE                StdOut;
  SHELL_FILE_HANDLE                StdErr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL  *ConIn;
  EFI_HANDLE                       ConInHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE                       ConOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErrOut;
  EFI_HANDLE                       StdErrHandle;
};

// A pipe stage in progress (ShellInfoObject.SplitList, newest first).
struct SPLIT_LIST {
  LIST_ENTRY        Link;
  SHELL_FILE_HANDLE SplitStdOut;
  SHELL_FILE_HANDLE SplitStdIn;
};

// Saves the standard files of the shell's parameters record and the system table's console
// entries, applies the current pipe stage and opens the line's redirection targets; the line is
// cut before its first operator. On failure the message is printed and the caller restores.
EFI_STATUS ShellApplyRedirection (CHAR16 *Line, ShellRedirectState *State);
VOID       ShellRestoreRedirection (const ShellRedirectState *State);

// TRUE when the line holds a '|' that is neither escaped nor between two double quotes.
BOOLEAN ShellLineHasPipe (const CHAR16 *Line);
// The pipeline path of a command line holding a pipe: every stage checked, then run.
EFI_STATUS ShellRunPipeLine (const CHAR16 *Line, BOOLEAN *Refused);
EFI_STATUS ShellRunPipeline (const CHAR16 *CmdLine, SHELL_FILE_HANDLE StdIn, SHELL_FILE_HANDLE StdOut);

VOID       ShellRecomputeTableCrc (EFI_TABLE_HEADER *Header);
EFI_STATUS ShellWriteUnicodeTag (SHELL_FILE_HANDLE Handle);
EFI_STATUS ShellFileIsUnicode (const CHAR16 *FileName);
// Pool copies of a redirection target's name (NULL for none or an empty name).
CHAR16 *ShellRedirectFileName (const CHAR16 *Text);
CHAR16 *ShellRedirectVarName (const CHAR16 *Text);
