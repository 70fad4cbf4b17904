// The command-line engine: cleaning, expansion, classification and dispatch of one command line,
// "lasterror", and the script runner.
#pragma once

#include <Uefi.h>

#include <Protocol/ShellParameters.h>
#include <shell/cmdlib/ShellCommandLib.h>

enum ShellCommandKind : UINT32 {
  ShellKindInternal    = 0,
  ShellKindScript      = 1,
  ShellKindApplication = 2,
  ShellKindMapChange   = 3,
  ShellKindUnknown     = 4,
};

// Runs one command line (not changed). *ExitStatus, when given, gets the exit value of an
// internal command or an application.
EFI_STATUS ShellRunCommandLine (const CHAR16 *CmdLine, UINT64 *ExitStatus);
// Replaces the pool string *CmdLine by its expanded form (alias, variables, "-?").
EFI_STATUS       ShellExpandCommandLine (CHAR16 **CmdLine);
ShellCommandKind ShellClassifyCommand (const CHAR16 *Word);
BOOLEAN          ShellIsScriptOnlyCommand (const CHAR16 *Word);
EFI_STATUS       ShellSetLastError (UINT32 Status);
BOOLEAN          ShellNamesEqualNoCase (const CHAR16 *A, const CHAR16 *B);
// The first Target in String not directly preceded by '^', or NULL.
const CHAR16 *ShellFindUnescaped (const CHAR16 *String, const CHAR16 *Target);
// Frees the buffers of the pending-free list and puts *Saved back as its content.
VOID ShellPendingFreeRestore (LIST_ENTRY *Saved);
// Saves the pending-free list into *Saved and starts it empty.
VOID ShellPendingFreeSave (LIST_ENTRY *Saved);

// Runs the script at ScriptPath with CmdLine as its command line (arguments %0-%9).
EFI_STATUS ShellRunScriptFile (const CHAR16 *ScriptPath, const CHAR16 *CmdLine,
                               EFI_SHELL_PARAMETERS_PROTOCOL *ParamProtocol);

// The prompt: the current directory when "cwd" has two characters or more, else "Shell> ".
VOID ShellPrintPrompt ();

// The runner the shell protocol's Execute uses in place: *CommandStatus the exit value.
EFI_STATUS ShellRunCommandLineForExecute (const CHAR16 *CommandLine, EFI_STATUS *CommandStatus);
