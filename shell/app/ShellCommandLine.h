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

// Ids of the shell's own string package printed by the engine and the entry.
enum : EFI_STRING_ID {
  SHELL_STRING_PROMPT_CWD      = 2,
  SHELL_STRING_BAD_ARGUMENT    = 3,
  SHELL_STRING_PROMPT          = 4,
  SHELL_STRING_COUNTDOWN       = 5,
  SHELL_STRING_NOT_FOUND       = 8,
  SHELL_STRING_CRLF            = 9,
  SHELL_STRING_COMMAND_ERROR   = 10,
  SHELL_STRING_SCRIPT_ERROR    = 11,
  SHELL_STRING_BAD_MAPPING     = 12,
  SHELL_STRING_BAD_PIPE        = 13,
  SHELL_STRING_REDIRECT_FAILED = 14,
  SHELL_STRING_REDIRECT_TWICE  = 15,
  SHELL_STRING_BANNER_TITLE    = 16,
  SHELL_STRING_BANNER_LINE     = 17,
  SHELL_STRING_BANNER_UEFI     = 18,
  SHELL_STRING_NO_TEXT_IN_EX   = 19,
  SHELL_STRING_NESTED_TOO_DEEP = 21,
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
