// The script runner: a script's lines read into a list, then run one by one with %0-%9
// replaced, '@' and echo, labels passed over, until a line fails, a break or an exit.
#include "shell/app/ShellArguments.h"
#include "shell/app/ShellCommandLine.h"
#include "shell/app/ShellInfo.h"
#include "shell/app/ShellProtocol.h"

#include <shell/lib/ShellLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include "ShellStrings.h"

namespace {

constexpr UINTN kLineChars = 8000;

// Replaces the script parameters of Line into Out (kLineChars characters). FALSE when the
// result does not fit.
BOOLEAN
ReplaceParameters (const ShellScriptFile *Script, const CHAR16 *Line, CHAR16 *Out, CHAR16 *Work)
{
  StrnCpyS (Out, kLineChars, Line, kLineChars - 1);
  if (Script->Argv != NULL) {
    UINTN Limit = Script->Argc < 10 ? Script->Argc : 10;
    for (UINTN Index = Limit; Index > 0; Index--) {
      CHAR16        Target[3]   = { u'%', (CHAR16)(u'0' + Index - 1), 0 };
      const CHAR16 *Replacement = Script->Argv[Index - 1] != NULL ? Script->Argv[Index - 1] : u"";
      if (StrStr (Out, Target) == NULL) {
        continue;
      }
      if (EFI_ERROR (ShellLibCopyReplace (Out, Work, kLineChars * sizeof (CHAR16), Target, Replacement, FALSE))) {
        return FALSE;
      }
      StrCpyS (Out, kLineChars, Work);
    }
  }
  for (CHAR16 Digit = u'1'; Digit <= u'9'; Digit++) {
    CHAR16 Target[3] = { u'%', Digit, 0 };
    if (StrStr (Out, Target) == NULL) {
      continue;
    }
    if (EFI_ERROR (ShellLibCopyReplace (Out, Work, kLineChars * sizeof (CHAR16), Target, u"\"\"", FALSE))) {
      return FALSE;
    }
    StrCpyS (Out, kLineChars, Work);
  }
  return TRUE;
}

// Escapes and comments of a script line: "^:" gives ':', "^#" stays, a '#' between double
// quotes is text, any other '#' ends it.
VOID
CutComment (CHAR16 *Line)
{
  CHAR16 *To     = Line;
  BOOLEAN Quoted = FALSE;
  for (CHAR16 *From = Line; *From != 0; From++) {
    if (From[0] == u'^' && From[1] == u':') {
      continue;
    }
    if (From[0] == u'^' && (From[1] == u'#' || From[1] == u'"')) {
      *To++ = *From++;
    } else if (*From == u'"') {
      Quoted = !Quoted;
    } else if (*From == u'#' && !Quoted) {
      break;
    }
    *To++ = *From;
  }
  *To = 0;
}

BOOLEAN
ReadLines (SHELL_FILE_HANDLE File, ShellScriptFile *Script)
{
  BOOLEAN Ascii  = FALSE;
  UINTN   Number = 0;
  for (CHAR16 *Text = ShellLibReadLine (File, &Ascii); Text != NULL; Text = ShellLibReadLine (File, &Ascii)) {
    Number++;
    if (Text[0] == 0 || Text[0] == u'#') {
      FreePool (Text);
      continue;
    }
    auto *Line = static_cast<ShellScriptLine *> (AllocateZeroPool (sizeof (ShellScriptLine)));
    if (Line == NULL) {
      FreePool (Text);
      return FALSE;
    }
    Line->LineNumber = Number;
    Line->Text       = Text;
    InsertTailList (&Script->LineList, &Line->Link);
  }
  return TRUE;
}

ShellScriptFile *
NewScript (const CHAR16 *ScriptPath, CHAR16 **Argv, UINTN Argc)
{
  auto *Script = static_cast<ShellScriptFile *> (AllocateZeroPool (sizeof (ShellScriptFile)));
  if (Script == NULL) {
    return NULL;
  }
  InitializeListHead (&Script->LineList);
  InitializeListHead (&Script->LoopVariables);
  Script->CurrentLine = NULL;
  Script->ScriptName  = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (ScriptPath), ScriptPath));
  Script->Argc        = Argc;
  if (Argc != 0) {
    Script->Argv = static_cast<CHAR16 **> (AllocateZeroPool (Argc * sizeof (CHAR16 *)));
  }
  BOOLEAN Complete = Script->ScriptName != NULL && (Argc == 0 || Script->Argv != NULL);
  for (UINTN Index = 0; Complete && Index < Argc && Index < 10; Index++) {
    const CHAR16 *Source = Index == 0 ? ScriptPath : Argv[Index];
    Script->Argv[Index]  = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Source), Source));
    Complete             = Script->Argv[Index] != NULL;
  }
  if (!Complete) {
    ShellCmdDeleteScript (Script);
    return NULL;
  }
  return Script;
}

// Runs one substituted line; leading blanks skipped, labels and empty lines passed over.
EFI_STATUS
RunScriptLine (CHAR16 *Line)
{
  CHAR16 *Start = Line;
  while (*Start == u' ' || *Start == u'\t') {
    Start++;
  }
  if (*Start == u':' || *Start == 0) {
    return EFI_SUCCESS;
  }
  if (*Start == u'@') {
    BOOLEAN Echo   = ShellEchoState;
    ShellEchoState = FALSE;
    EFI_STATUS Status = ShellRunCommandLine (Start + 1, NULL);
    if (StrCmp (Start, u"@echo -off") != 0 && StrCmp (Start, u"@echo -on") != 0) {
      ShellEchoState = Echo;
    }
    return Status;
  }
  if (ShellEchoState) {
    ShellPrintPrompt ();
    ShellLibPrintFormat (-1, -1, u"%s\r\n", Line);
  }
  return ShellRunCommandLine (Line, NULL);
}

}  // namespace

EFI_STATUS
ShellRunScriptFile (const CHAR16 *ScriptPath, const CHAR16 *CmdLine, EFI_SHELL_PARAMETERS_PROTOCOL *ParamProtocol)
{
  if (ScriptPath == NULL || ParamProtocol == NULL || EFI_ERROR (ShellLibIsFile (ScriptPath))) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16   **SavedArgv = ParamProtocol->Argv;
  UINTN      SavedArgc = ParamProtocol->Argc;
  ParamProtocol->Argv  = NULL;
  ParamProtocol->Argc  = 0;
  EFI_STATUS Status    = ShellSplitArguments (CmdLine != NULL ? CmdLine : u"", FALSE, &ParamProtocol->Argv,
                                              &ParamProtocol->Argc);
  if (EFI_ERROR (Status)) {
    ShellRestoreArguments (ParamProtocol, &SavedArgv, &SavedArgc);
    return Status;
  }
  SHELL_FILE_HANDLE File = NULL;
  Status                 = ShellLibOpenFileByName (ScriptPath, &File, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR (Status)) {
    ShellRestoreArguments (ParamProtocol, &SavedArgv, &SavedArgc);
    return Status;
  }
  BOOLEAN          Echo   = ShellEchoState;
  ShellScriptFile *Script = NewScript (ScriptPath, ParamProtocol->Argv, ParamProtocol->Argc);
  Status                  = EFI_OUT_OF_RESOURCES;
  if (Script != NULL && !ReadLines (File, Script)) {
    ShellCmdDeleteScript (Script);
    Script = NULL;
  }
  CHAR16 *Line = static_cast<CHAR16 *> (AllocateZeroPool (kLineChars * sizeof (CHAR16)));
  CHAR16 *Run  = static_cast<CHAR16 *> (AllocateZeroPool (kLineChars * sizeof (CHAR16)));
  CHAR16 *Work = static_cast<CHAR16 *> (AllocateZeroPool (kLineChars * sizeof (CHAR16)));
  if (Script != NULL && Line != NULL && Run != NULL && Work != NULL && ShellCmdSetNewScript (Script) == Script) {
    Status              = EFI_SUCCESS;
    Script->CurrentLine = IsListEmpty (&Script->LineList)
                            ? NULL
                            : BASE_CR (GetFirstNode (&Script->LineList), ShellScriptLine, Link);
    while (Script->CurrentLine != NULL && &Script->CurrentLine->Link != &Script->LineList) {
      ShellScriptLine *Current = Script->CurrentLine;
      // A line longer than the buffer is an error of that line: cut, it could name another file.
      BOOLEAN TooLong = StrLen (Current->Text) > kLineChars - 1;
      StrnCpyS (Line, kLineChars, Current->Text, kLineChars - 1);
      LIST_ENTRY Saved;
      ShellPendingFreeSave (&Saved);
      CutComment (Line);
      EFI_STATUS LineStatus = EFI_SUCCESS;
      if (TooLong || Line[0] != 0) {
        if (TooLong || !ReplaceParameters (Script, Line, Run, Work)) {
          // A line grown past the work buffer is an error of that line.
          LineStatus = EFI_BUFFER_TOO_SMALL;
          ShellLibPrintHii (-1, -1, NULL, STR_SHELL_SCRIPT_ERROR, ShellInfoObject.ShellHiiHandle, LineStatus,
                            (INT32)Current->LineNumber);
        } else {
          LineStatus = RunScriptLine (Run);
        }
      }
      BOOLEAN End = FALSE;
      if (ShellCmdGetExit () && ShellCmdGetScriptExit ()) {
        ShellSetLastError ((UINT32)ShellCmdGetExitCode ());
        ShellCmdRegisterExit (FALSE, 0);
        End = TRUE;
      } else if (ShellLibGetExecutionBreak () || ShellCmdGetExit ()) {
        End = TRUE;
      } else if (EFI_ERROR (LineStatus)) {
        // The caller sees why the script ended ("goto" and the like leave "lasterror" alone).
        ShellSetLastError ((UINT32)(LineStatus & ~MAX_BIT));
        End = TRUE;
      }
      if (!End && Script->CurrentLine == Current) {
        LIST_ENTRY *Next = GetNextNode (&Script->LineList, &Current->Link);
        Script->CurrentLine = BASE_CR (Next, ShellScriptLine, Link);
        if (Next != &Script->LineList) {
          Script->CurrentLine->ResetFlag = TRUE;
        }
      }
      ShellPendingFreeRestore (&Saved);
      if (End) {
        break;
      }
    }
    ShellCmdSetNewScript (NULL);
    if (ShellCmdGetCurrentScript () == NULL) {
      ShellEchoState = Echo;
    }
  } else if (Script != NULL) {
    ShellCmdDeleteScript (Script);
  }
  if (Line != NULL) {
    FreePool (Line);
  }
  if (Run != NULL) {
    FreePool (Run);
  }
  if (Work != NULL) {
    FreePool (Work);
  }
  ShellLibCloseFile (&File);
  ShellRestoreArguments (ParamProtocol, &SavedArgv, &SavedArgc);
  return Status;
}
