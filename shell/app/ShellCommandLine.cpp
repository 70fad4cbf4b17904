// One command line: comment cutting, alias and variable expansion, classification, redirection
// around the command, dispatch to a built-in command, script or image, and "lasterror".
#include "shell/app/ShellCommandLine.h"

#include "shell/app/ShellArguments.h"
#include "shell/app/ShellInfo.h"
#include "shell/app/ShellProtocol.h"
#include "shell/app/ShellProtocolFiles.h"
#include "shell/app/ShellRedirect.h"

#include <shell/lib/ShellLib.h>
#include <support/PrintLib.h>
#include <support/SortLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr SHELL_STATUS kShellNotFound = 14;
constexpr SHELL_STATUS kShellAborted  = 21;

CHAR16 *
CopyString (const CHAR16 *Text)
{
  return static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Text), Text));
}

// The first unescaped Character at or after From, or NULL.
CHAR16 *
FindCharUnescaped (CHAR16 *From, CHAR16 Character)
{
  const CHAR16 Target[2] = { Character, 0 };
  return const_cast<CHAR16 *> (ShellFindUnescaped (From, Target));
}

BOOLEAN
IsNameCharacter (CHAR16 Character)
{
  return (Character >= u'a' && Character <= u'z') || (Character >= u'A' && Character <= u'Z') ||
         (Character >= u'0' && Character <= u'9') || Character == u'_';
}

UINTN
CountOccurrences (const CHAR16 *Text, const CHAR16 *Target)
{
  UINTN Count = 0;
  UINTN Length = StrLen (Target);
  for (const CHAR16 *Walk = StrStr (Text, Target); Walk != NULL; Walk = StrStr (Walk + Length, Target)) {
    Count++;
  }
  return Count;
}

// Replaces every Target in the pool string *Text by Replacement (escaped ones kept when
// SkipAfterCaret). FALSE when memory runs out (*Text unchanged).
BOOLEAN
ReplaceAll (CHAR16 **Text, const CHAR16 *Target, const CHAR16 *Replacement, BOOLEAN SkipAfterCaret)
{
  UINTN Count = CountOccurrences (*Text, Target);
  if (Count == 0) {
    return TRUE;
  }
  UINTN   Size   = StrSize (*Text) + Count * StrSize (Replacement);
  CHAR16 *Result = static_cast<CHAR16 *> (AllocateZeroPool (Size));
  if (Result == NULL) {
    return FALSE;
  }
  if (EFI_ERROR (ShellLibCopyReplace (*Text, Result, Size, Target, Replacement, SkipAfterCaret))) {
    FreePool (Result);
    return FALSE;
  }
  FreePool (*Text);
  *Text = Result;
  return TRUE;
}

// "%" Name "%" for every shell variable, then the running script's loop variables.
BOOLEAN
ReplaceVariables (CHAR16 **Text)
{
  const CHAR16 *Names = EfiShellGetEnv (NULL);
  for (const CHAR16 *Name = Names; Name != NULL && *Name != 0; Name += StrLen (Name) + 1) {
    const CHAR16 *Value = EfiShellGetEnv (Name);
    CHAR16       *Reference = EfiLibCatFormat (NULL, u"%%%s%%", Name);
    if (Reference == NULL) {
      return FALSE;
    }
    BOOLEAN Done = ReplaceAll (Text, Reference, Value != NULL ? Value : u"", TRUE);
    FreePool (Reference);
    if (!Done) {
      return FALSE;
    }
  }
  ShellScriptFile *Script = ShellCmdGetCurrentScript ();
  if (Script != NULL) {
    for (LIST_ENTRY *Link = GetFirstNode (&Script->LoopVariables); !IsNull (&Script->LoopVariables, Link);
         Link = GetNextNode (&Script->LoopVariables, Link)) {
      auto *Variable = BASE_CR (Link, ShellLoopVariable, Link);
      if (!ReplaceAll (Text, Variable->Name, Variable->Value != NULL ? Variable->Value : u"", TRUE)) {
        return FALSE;
      }
    }
  }
  return TRUE;
}

// Removes the references of undefined names ("%name%" with a name of letters, digits and '_'
// not beginning with a digit); a pair with a double quote between its two '%' stays.
VOID
RemoveUnreplacedReferences (CHAR16 *Text)
{
  CHAR16 *Scan = Text;
  while (Scan != NULL && *Scan != 0) {
    CHAR16 *Quote  = FindCharUnescaped (Scan, u'"');
    CHAR16 *First  = FindCharUnescaped (Scan, u'%');
    CHAR16 *Second = First != NULL ? FindCharUnescaped (First + 1, u'%') : NULL;
    if (Second == NULL) {
      return;
    }
    if (Quote != NULL && Quote < First) {
      CHAR16 *Closing = FindCharUnescaped (Quote + 1, u'"');
      if (Closing == NULL) {
        return;   // the rest of the line is an unclosed quoted text: left as it is
      }
      Scan = First > Closing ? Closing + 1 : First;
      continue;
    }
    if (Quote != NULL && Quote < Second) {
      Scan = Quote;
      continue;
    }
    BOOLEAN Name = Second > First + 1 && !(First[1] >= u'0' && First[1] <= u'9');
    for (CHAR16 *Walk = First + 1; Name && Walk < Second; Walk++) {
      Name = IsNameCharacter (*Walk);
    }
    if (Name) {
      CopyMem (First, Second + 1, StrSize (Second + 1));
      // Scan again from the same place.
    } else {
      Scan = Second + 1;
    }
  }
}

// Turns the line into "help <line>" when one of its arguments begins with "-?".
VOID
ExpandHelp (CHAR16 **Line)
{
  if (StrStr (*Line, u"?") == NULL) {
    return;
  }
  UINTN   Size   = StrSize (*Line);
  CHAR16 *Buffer = static_cast<CHAR16 *> (AllocateZeroPool (Size));
  if (Buffer == NULL) {
    return;
  }
  BOOLEAN Help   = FALSE;
  CHAR16 *Walker = *Line;
  while (!Help && Walker != NULL && *Walker != 0) {
    if (EFI_ERROR (ShellNextArgument (&Walker, &Buffer, Size, TRUE))) {
      break;
    }
    Help = StrnCmp (Buffer, u"-?", 2) == 0;
  }
  FreePool (Buffer);
  if (Help) {
    CHAR16 *New = EfiLibCatFormat (NULL, u"help %s", *Line);
    if (New != NULL) {
      FreePool (*Line);
      *Line = New;
    }
  }
}

BOOLEAN
IsCommand (const CHAR16 *Word)
{
  return ShellCmdIsOnCommandList (Word) || ShellCmdFindDynamicCommand (Word) != NULL;
}

VOID
PrintError (EFI_STATUS Status)
{
  ShellScriptFile *Script = ShellCmdGetCurrentScript ();
  if (Script != NULL && Script->CurrentLine != NULL && &Script->CurrentLine->Link != &Script->LineList) {
    ShellLibPrintHii (-1, -1, NULL, SHELL_STRING_SCRIPT_ERROR, ShellInfoObject.ShellHiiHandle, Status,
                      (INT32)Script->CurrentLine->LineNumber);
  } else {
    ShellLibPrintHii (-1, -1, NULL, SHELL_STRING_COMMAND_ERROR, ShellInfoObject.ShellHiiHandle, Status);
  }
}

// Runs the built-in command of the line; *ExitValue its result in the error form of a status.
EFI_STATUS
RunInternal (const CHAR16 *Line, const CHAR16 *Word, UINT64 *ExitStatus)
{
  CHAR16 *Copy = CopyString (Line);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // "^#" runs as "#".
  CHAR16 *To = Copy;
  for (const CHAR16 *From = Copy; *From != 0; From++) {
    if (!(From[0] == u'^' && From[1] == u'#')) {
      *To++ = *From;
    }
  }
  *To = 0;

  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = ShellInfoObject.NewShellParametersProtocol;
  CHAR16                       **SavedArgv  = Parameters->Argv;
  UINTN                          SavedArgc  = Parameters->Argc;
  Parameters->Argv                          = NULL;
  Parameters->Argc                          = 0;
  EFI_STATUS Status                         = ShellSplitArguments (Copy, TRUE, &Parameters->Argv, &Parameters->Argc);
  FreePool (Copy);
  if (!EFI_ERROR (Status)) {
    SHELL_STATUS             Result    = 0;
    BOOLEAN                  LastError = TRUE;
    const ShellCommandEntry *Entry     = ShellCmdFindCommand (Word);
    if (Entry != NULL && Entry->CommandHandler != NULL) {
      Result    = Entry->CommandHandler (NULL, gST);
      LastError = Entry->LastError;
    } else if (EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Dynamic = ShellCmdFindDynamicCommand (Word); Dynamic != NULL) {
      Result    = Dynamic->Handler (Dynamic, gST, Parameters, ShellInfoObject.NewEfiShellProtocol);
      LastError = FALSE;
    } else {
      Status = EFI_NOT_FOUND;
    }
    if (Status != EFI_NOT_FOUND) {
      if (ExitStatus != NULL) {
        *ExitStatus = Result == 0 ? 0 : ((UINT64)Result | MAX_BIT);
      }
      if (LastError) {
        ShellSetLastError ((UINT32)Result);
      }
      if (ShellCmdGetExit ()) {
        Status = (EFI_STATUS)Result;
      } else if ((Result != 0 && ShellIsScriptOnlyCommand (Word)) ||
                 (ShellCmdGetCurrentScript () != NULL && Result == kShellAborted)) {
        Status = EFI_ABORTED;
      } else {
        Status = EFI_SUCCESS;
      }
    }
  }
  ShellRestoreArguments (Parameters, &SavedArgv, &SavedArgc);
  if (ShellCmdGetCurrentScript () != NULL && !ShellIsScriptOnlyCommand (Word) && Status != EFI_ABORTED) {
    Status = EFI_SUCCESS;
  }
  return Status;
}

// The file the word names: as given when it has ':' and is a file, else by the path search.
CHAR16 *
FindCommandFile (const CHAR16 *Word)
{
  if (StrStr (Word, u":") != NULL && !EFI_ERROR (ShellLibIsFile (Word))) {
    return CopyString (Word);
  }
  return ShellLibFindFileOnPathEx (Word);
}

EFI_STATUS
RunFile (ShellCommandKind Kind, const CHAR16 *Line, const CHAR16 *Word, UINT64 *ExitStatus)
{
  CHAR16 *File = FindCommandFile (Word);
  if (File == NULL) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status;
  if (Kind == ShellKindScript) {
    CHAR16 *Full = ShellLibFullyQualifyPath (File);
    Status       = ShellRunScriptFile (Full != NULL ? Full : File, Line, ShellInfoObject.NewShellParametersProtocol);
    if (Full != NULL) {
      FreePool (Full);
    }
  } else {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = EfiShellGetDevicePathFromFilePath (File);
    if (DevicePath == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      EFI_STATUS ImageStatus = EFI_SUCCESS;
      Status = ShellExecuteDevicePath (&gImageHandle, DevicePath, Line, NULL, &ImageStatus);
      FreePool (DevicePath);
      EFI_STATUS Result = EFI_ERROR (Status) ? Status : ImageStatus;
      // The error form of the low 32 bits, so that a failure never reads as success.
      if (ExitStatus != NULL) {
        *ExitStatus = (UINT32)Result | (EFI_ERROR (Result) ? MAX_BIT : 0);
      }
      ShellSetLastError ((UINT32)Result);
    }
  }
  FreePool (File);
  return Status;
}

// Commands that remove no file, folder, volume or driver: after them the current directory
// needs no check. Any other command, and every image, may have taken it away.
constexpr const CHAR16 *mLeavesFilesAlone[] = {
  u"echo", u"if", u"else", u"endif", u"for", u"endfor", u"goto", u"shift", u"exit", u"stall",
  u"set", u"alias", u"cls", u"pause", u"ver", u"help", u"date", u"time", u"timezone", u"getmtc",
  u"type", u"ls", u"cd", u"mode", u"memmap", u"dmem", u"pci", u"smbiosview", u"acpiview", u"dh",
  u"devices", u"drivers", u"devtree", u"openinfo", u"comp", u"dblk",
};

// TRUE until the current directory has been checked after whatever may have removed it; a
// check that could not be made (no memory, a device error) stays due.
BOOLEAN mCurrentDirectoryCheckDue = TRUE;

BOOLEAN
LeavesFilesAlone (ShellCommandKind Kind, const CHAR16 *Word)
{
  if (Kind == ShellKindUnknown) {
    return TRUE;   // nothing ran
  }
  if (Kind != ShellKindInternal) {
    return FALSE;
  }
  for (const CHAR16 *Name : mLeavesFilesAlone) {
    if (ShellNamesEqualNoCase (Name, Word)) {
      return TRUE;
    }
  }
  return FALSE;
}

// The current directory is gone (its volume removed, its folder deleted): forget it. Checked
// only when the line may have removed it, not after every line (a check opens the folder, and
// some firmware leaks memory on each device-path lookup: a long script then ran out of it).
VOID
CheckCurrentDirectory (ShellCommandKind Kind, const CHAR16 *Word)
{
  if (LeavesFilesAlone (Kind, Word) && !mCurrentDirectoryCheckDue) {
    return;
  }
  const CHAR16 *Current = EfiShellGetCurDir (NULL);
  if (Current == NULL) {
    mCurrentDirectoryCheckDue = FALSE;
    return;
  }
  EFI_STATUS Status = ShellLibFileExists (Current);
  if (Status == EFI_NOT_FOUND || Status == EFI_NO_MEDIA || Status == EFI_MEDIA_CHANGED) {
    ShellInternalSetEnv (u"cwd", NULL, TRUE);
    ShellCurrentMapping = NULL;
  }
  // Could not check: the directory is kept, and checked again after the next line.
  mCurrentDirectoryCheckDue = EFI_ERROR (Status) && Status != EFI_NOT_FOUND && Status != EFI_NO_MEDIA &&
                              Status != EFI_MEDIA_CHANGED;
}

// Runs the expanded line (no pipe).
EFI_STATUS
RunExpandedLine (CHAR16 *Line, UINT64 *ExitStatus)
{
  UINTN   Size   = StrSize (Line);
  CHAR16 *Word   = static_cast<CHAR16 *> (AllocateZeroPool (Size));
  if (Word == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16          *Walker = Line;
  ShellCommandKind Kind   = ShellKindUnknown;
  if (!EFI_ERROR (ShellNextArgument (&Walker, &Word, Size, TRUE))) {
    Kind = ShellClassifyCommand (Word);
  }
  EFI_STATUS Status = EFI_SUCCESS;
  switch (Kind) {
    case ShellKindUnknown:
      ShellLibPrintHii (-1, -1, NULL, SHELL_STRING_NOT_FOUND, ShellInfoObject.ShellHiiHandle, Word);
      ShellSetLastError (kShellNotFound);
      break;
    case ShellKindMapChange:
      Status = EfiShellSetCurDir (NULL, Word);
      if (EFI_ERROR (Status)) {
        ShellLibPrintHii (-1, -1, NULL, SHELL_STRING_BAD_MAPPING, ShellInfoObject.ShellHiiHandle, Word);
      }
      break;
    default: {
      ShellRedirectState Redirect = {};
      Status                      = ShellApplyRedirection (Line, &Redirect);
      if (!EFI_ERROR (Status)) {
        CHAR16 *Trimmed = Line;
        ShellTrimBlanks (&Trimmed);
        Status = Kind == ShellKindInternal ? RunInternal (Line, Word, ExitStatus) : RunFile (Kind, Line, Word, ExitStatus);
      }
      if (EFI_ERROR (Status)) {
        PrintError (Status);
      }
      ShellRestoreRedirection (&Redirect);
      break;
    }
  }
  CheckCurrentDirectory (Kind, Word);
  FreePool (Word);
  return Status;
}

}  // namespace

// ---- Public routines -----------------------------------------------------------------------------

const CHAR16 *
ShellFindUnescaped (const CHAR16 *String, const CHAR16 *Target)
{
  if (String == NULL || Target == NULL || *Target == 0) {
    return NULL;
  }
  for (const CHAR16 *Walk = StrStr (String, Target); Walk != NULL; Walk = StrStr (Walk + 1, Target)) {
    if (Walk == String || Walk[-1] != u'^') {
      return Walk;
    }
  }
  return NULL;
}

BOOLEAN
ShellNamesEqualNoCase (const CHAR16 *A, const CHAR16 *B)
{
  return CompareStringsNoCase (&A, &B) == 0;
}

BOOLEAN
ShellIsScriptOnlyCommand (const CHAR16 *Word)
{
  static constexpr const CHAR16 *kScriptOnly[] = { u"for", u"endfor", u"if", u"else", u"endif", u"goto" };
  for (const CHAR16 *Name : kScriptOnly) {
    if (ShellNamesEqualNoCase (Word, Name)) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS
ShellSetLastError (UINT32 Status)
{
  CHAR16 Text[19];
  UnicodeFormatPrint (Text, sizeof (Text), u"0x%Lx", (UINT64)Status);
  for (CHAR16 *Digit = Text; *Digit != 0; Digit++) {
    if (*Digit >= u'A' && *Digit <= u'F') {
      *Digit = (CHAR16)(*Digit - u'A' + u'a');
    }
  }
  ShellInternalSetEnv (u"debuglasterror", Text, TRUE);
  ShellInternalSetEnv (u"lasterror", Text, TRUE);
  return EFI_SUCCESS;
}

VOID
ShellPendingFreeSave (LIST_ENTRY *Saved)
{
  LIST_ENTRY *List = &ShellInfoObject.PendingFreeList.Link;
  if (List->ForwardLink == NULL) {
    InitializeListHead (List);
  }
  InitializeListHead (Saved);
  if (!IsListEmpty (List)) {
    // Move the nodes over to Saved.
    Saved->ForwardLink              = List->ForwardLink;
    Saved->BackLink                 = List->BackLink;
    Saved->ForwardLink->BackLink    = Saved;
    Saved->BackLink->ForwardLink    = Saved;
  }
  InitializeListHead (List);
}

VOID
ShellPendingFreeRestore (LIST_ENTRY *Saved)
{
  LIST_ENTRY *List = &ShellInfoObject.PendingFreeList.Link;
  if (List->ForwardLink != NULL) {
    ShellCmdFreeBufferList (&ShellInfoObject.PendingFreeList);
  }
  InitializeListHead (List);
  if (!IsListEmpty (Saved)) {
    List->ForwardLink            = Saved->ForwardLink;
    List->BackLink               = Saved->BackLink;
    List->ForwardLink->BackLink  = List;
    List->BackLink->ForwardLink  = List;
  }
  InitializeListHead (Saved);
}

ShellCommandKind
ShellClassifyCommand (const CHAR16 *Word)
{
  if (IsCommand (Word)) {
    return ShellKindInternal;
  }
  UINTN Length = StrLen (Word);
  if (Length != 0 && Word[Length - 1] == u':') {
    const CHAR16 *Colon = StrStr (Word, u":");
    return StrStr (Word, u" ") == NULL && Colon == Word + Length - 1 ? ShellKindMapChange : ShellKindUnknown;
  }
  CHAR16 *Found = ShellLibFindFileOnPathEx (Word);
  if (Found == NULL) {
    return ShellKindUnknown;
  }
  UINTN            FoundLength = StrLen (Found);
  const CHAR16    *Extension   = Found + (FoundLength > 4 ? FoundLength - 4 : 0);
  ShellCommandKind Kind        = FoundLength > 4 && ShellNamesEqualNoCase (Extension, u".NSH") ? ShellKindScript
                                                                                               : ShellKindApplication;
  FreePool (Found);
  return Kind;
}

EFI_STATUS
ShellExpandCommandLine (CHAR16 **CmdLine)
{
  ShellTrimBlanks (CmdLine);
  CHAR16 *Line = *CmdLine;

  // Alias of the first word, once.
  CHAR16 *Blank = StrStr (Line, u" ");
  UINTN   WordLength = Blank != NULL ? (UINTN)(Blank - Line) : StrLen (Line);
  CHAR16 *Word = static_cast<CHAR16 *> (AllocateCopyPool ((WordLength + 1) * sizeof (CHAR16), Line));
  if (Word == NULL) {
    FreePool (Line);
    *CmdLine = NULL;
    return EFI_OUT_OF_RESOURCES;
  }
  Word[WordLength] = 0;
  if (!IsCommand (Word)) {
    const CHAR16 *Alias = EfiShellGetAlias (Word, NULL);
    if (Alias != NULL) {
      CHAR16 *New = EfiLibCatFormat (NULL, u"%s%s", Alias, Blank != NULL ? Blank : u"");
      if (New == NULL) {
        FreePool (Word);
        FreePool (Line);
        *CmdLine = NULL;
        return EFI_OUT_OF_RESOURCES;
      }
      FreePool (Line);
      Line = New;
    }
  }
  FreePool (Word);
  ShellTrimBlanks (&Line);

  if (!ReplaceVariables (&Line)) {
    FreePool (Line);
    *CmdLine = NULL;
    return EFI_OUT_OF_RESOURCES;
  }
  RemoveUnreplacedReferences (Line);
  // "^%" stands for '%'.
  CHAR16 *To = Line;
  for (const CHAR16 *From = Line; *From != 0; From++) {
    if (From[0] == u'^' && From[1] == u'%') {
      From++;
    }
    *To++ = *From;
  }
  *To = 0;
  ShellTrimBlanks (&Line);
  ExpandHelp (&Line);
  ShellTrimBlanks (&Line);
  *CmdLine = Line;
  return EFI_SUCCESS;
}

EFI_STATUS
ShellRunCommandLine (const CHAR16 *CmdLine, UINT64 *ExitStatus)
{
  if (CmdLine == NULL || *CmdLine == 0) {
    return EFI_SUCCESS;
  }
  CHAR16 *Line = CopyString (CmdLine);
  if (Line == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  ShellTrimBlanks (&Line);
  for (CHAR16 *Walk = Line; *Walk != 0; Walk++) {
    if (Walk[0] == u'^' && Walk[1] == u'#') {
      Walk++;
    } else if (*Walk == u'#') {
      *Walk = 0;
      break;
    }
  }
  ShellTrimBlanks (&Line);
  if (*Line == 0) {
    FreePool (Line);
    return EFI_SUCCESS;
  }
  // A pipeline is handed on before expansion: each stage expands once, as a line of its own.
  if (ShellLineHasPipe (Line)) {
    EFI_STATUS Status = ShellRunPipeLine (Line);
    FreePool (Line);
    return Status;
  }
  EFI_STATUS Status = ShellExpandCommandLine (&Line);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (ShellLineHasPipe (Line)) {
    Status = ShellRunPipeLine (Line);
  } else {
    Status = RunExpandedLine (Line, ExitStatus);
  }
  FreePool (Line);
  return Status;
}

VOID
ShellPrintPrompt ()
{
  const CHAR16 *Current = EfiShellGetEnv (u"cwd");
  if (Current != NULL && StrLen (Current) >= 2) {
    ShellLibPrintHii (-1, -1, NULL, SHELL_STRING_PROMPT_CWD, ShellInfoObject.ShellHiiHandle, Current);
  } else {
    ShellLibPrintHii (-1, -1, NULL, SHELL_STRING_PROMPT, ShellInfoObject.ShellHiiHandle);
  }
}

EFI_STATUS
ShellRunCommandLineForExecute (const CHAR16 *CommandLine, EFI_STATUS *CommandStatus)
{
  UINT64     ExitStatus = 0;
  EFI_STATUS Status     = ShellRunCommandLine (CommandLine, &ExitStatus);
  if (CommandStatus != NULL) {
    *CommandStatus = (EFI_STATUS)ExitStatus;
  }
  return Status;
}
