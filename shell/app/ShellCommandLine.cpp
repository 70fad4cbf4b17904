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
#include "ShellStrings.h"

namespace {

// Command lines running inside one another (a script's line, a pipe stage, an alias).
constexpr UINTN kMaxNestedLines = 64;
UINTN           mNestedLines;

EFI_STATUS RunCommandLine (const CHAR16 *CmdLine, UINT64 *ExitStatus);

constexpr SHELL_STATUS kShellInvalidParameter = 2;
constexpr SHELL_STATUS kShellNotFound         = 14;
constexpr SHELL_STATUS kShellAborted  = 21;

CHAR16 *
CopyString (const CHAR16 *Text)
{
  return static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Text), Text));
}

BOOLEAN
IsNameCharacter (CHAR16 Character)
{
  return (Character >= u'a' && Character <= u'z') || (Character >= u'A' && Character <= u'Z') ||
         (Character >= u'0' && Character <= u'9') || Character == u'_';
}

// A growing pool string.
struct TextOut {
  CHAR16 *Text;
  UINTN   Length;
  UINTN   Capacity;   // characters, the terminator included
};

BOOLEAN
Emit (TextOut *Out, const CHAR16 *Text, UINTN Count)
{
  if (Out->Length + Count + 1 > Out->Capacity) {
    UINTN Capacity = Out->Capacity * 2 > Out->Length + Count + 1 ? Out->Capacity * 2 : Out->Length + Count + 1;
    auto *Grown    = static_cast<CHAR16 *> (ReallocatePool (Out->Capacity * sizeof (CHAR16), Capacity * sizeof (CHAR16),
                                                            Out->Text));
    if (Grown == NULL) {
      return FALSE;
    }
    Out->Text     = Grown;
    Out->Capacity = Capacity;
  }
  CopyMem (Out->Text + Out->Length, Text, Count * sizeof (CHAR16));
  Out->Length += Count;
  Out->Text[Out->Length] = 0;
  return TRUE;
}

// The value of the shell variable named exactly Name[0..Length), or NULL; Names is the
// variable list of the shell protocol's GetEnv.
const CHAR16 *
FindVariable (const CHAR16 *Names, const CHAR16 *Name, UINTN Length)
{
  for (const CHAR16 *Walk = Names; Walk != NULL && *Walk != 0; Walk += StrLen (Walk) + 1) {
    if (StrLen (Walk) == Length && CompareMem (Walk, Name, Length * sizeof (CHAR16)) == 0) {
      const CHAR16 *Value = EfiShellGetEnv (Walk);
      return Value != NULL ? Value : u"";
    }
  }
  return NULL;
}

// The loop variable of the running script whose name ("%a") begins At, or NULL.
const ShellLoopVariable *
FindLoopVariable (const CHAR16 *At)
{
  ShellScriptFile *Script = ShellCmdGetCurrentScript ();
  if (Script == NULL) {
    return NULL;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&Script->LoopVariables); !IsNull (&Script->LoopVariables, Link);
       Link = GetNextNode (&Script->LoopVariables, Link)) {
    auto *Variable = BASE_CR (Link, ShellLoopVariable, Link);
    if (Variable->Name != NULL && StrnCmp (At, Variable->Name, StrLen (Variable->Name)) == 0) {
      return Variable;
    }
  }
  return NULL;
}

BOOLEAN
IsReferenceName (const CHAR16 *Name, UINTN Length)
{
  if (Length == 0 || (Name[0] >= u'0' && Name[0] <= u'9')) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    if (!IsNameCharacter (Name[Index])) {
      return FALSE;
    }
  }
  return TRUE;
}

// Variables in one pass over the line as typed, so that a value is never expanded again and a
// '%' in one cannot pair with the next reference: "%name%" of a shell variable (names as
// stored), then a loop variable of the running script ("%a"); a "%name%" of no variable is
// removed unless a double quote lies between its two '%'; "^%" gives '%'. NULL when memory
// runs out.
CHAR16 *
ExpandVariables (const CHAR16 *Line)
{
  TextOut Out = { static_cast<CHAR16 *> (AllocateZeroPool (64 * sizeof (CHAR16))), 0, 64 };
  if (Out.Text == NULL) {
    return NULL;
  }
  const CHAR16 *PairsFrom = Line;   // a '%' before this closed a pair that was no reference
  const CHAR16 *Names     = EfiShellGetEnv (NULL);
  BOOLEAN       Good      = TRUE;
  for (const CHAR16 *Walk = Line; Good && *Walk != 0;) {
    if (Walk[0] == u'^' && Walk[1] == u'%') {
      Good = Emit (&Out, Walk + 1, 1);
      Walk += 2;
      continue;
    }
    if (*Walk != u'%') {
      Good = Emit (&Out, Walk, 1);
      Walk++;
      continue;
    }
    const CHAR16 *Close = ShellFindUnescaped (Walk + 1, u"%");
    UINTN         Length = Close != NULL ? (UINTN)(Close - Walk - 1) : 0;
    const CHAR16 *Value  = Close != NULL && Length != 0 ? FindVariable (Names, Walk + 1, Length) : NULL;
    if (Value != NULL) {
      Good = Emit (&Out, Value, StrLen (Value));
      Walk = Close + 1;
      continue;
    }
    if (const ShellLoopVariable *Loop = FindLoopVariable (Walk); Loop != NULL) {
      const CHAR16 *Text = Loop->Value != NULL ? Loop->Value : u"";
      Good               = Emit (&Out, Text, StrLen (Text));
      Walk += StrLen (Loop->Name);
      continue;
    }
    if (Close != NULL && Walk >= PairsFrom) {
      const CHAR16 *Quote = ShellFindUnescaped (Walk + 1, u"\"");
      if (Quote != NULL && Quote < Close) {
        PairsFrom = Quote;
      } else if (IsReferenceName (Walk + 1, Length)) {
        Walk = Close + 1;   // an undefined name: removed
        continue;
      } else {
        PairsFrom = Close + 1;
      }
    }
    Good = Emit (&Out, Walk, 1);
    Walk++;
  }
  if (!Good) {
    FreePool (Out.Text);
    return NULL;
  }
  return Out.Text;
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
    ShellLibPrintHii (-1, -1, NULL, STR_SHELL_SCRIPT_ERROR, ShellInfoObject.ShellHiiHandle, Status,
                      (INT32)Script->CurrentLine->LineNumber);
  } else {
    ShellLibPrintHii (-1, -1, NULL, STR_SHELL_COMMAND_ERROR, ShellInfoObject.ShellHiiHandle, Status);
  }
}

// Runs the built-in command of the line; *ExitValue its result in the error form of a status.
EFI_STATUS
RunInternal (const CHAR16 *Line, const CHAR16 *Word, UINT64 *ExitStatus)
{
  // Room for a second '^' before every character.
  CHAR16 *Copy = static_cast<CHAR16 *> (AllocateZeroPool (StrSize (Line) * 2));
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // "^#" runs as "#". An argument that begins "^-", "^+" or "^/" keeps its '^' through the
  // splitter, so that the option parser takes it for text and not for an option ("echo ^-z").
  CHAR16 *To     = Copy;
  BOOLEAN Quoted = FALSE;
  for (const CHAR16 *From = Line; *From != 0; From++) {
    if (From[0] == u'^' && From[1] == u'#') {
      continue;
    }
    BOOLEAN Starts = !Quoted ? (From == Line || From[-1] == u' ')
                             : (From[-1] == u'"' && (From - 1 == Line || From[-2] == u' '));
    if (From[0] == u'^' && Starts && (From[1] == u'-' || From[1] == u'+' || From[1] == u'/')) {
      *To++ = u'^';
    } else if (From[0] == u'^' && From[1] == u'"') {
      *To++ = *From++;   // an escaped quote opens nothing
    } else if (*From == u'"') {
      Quoted = !Quoted;
    }
    *To++ = *From;
  }
  *To = 0;

  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = ShellInfoObject.NewShellParametersProtocol;
  CHAR16                       **SavedArgv  = Parameters->Argv;
  UINTN                          SavedArgc  = Parameters->Argc;
  Parameters->Argv                          = NULL;
  Parameters->Argc                          = 0;
  EFI_STATUS Status                         = ShellSplitArguments (Copy, TRUE, &Parameters->Argv, &Parameters->Argc);
  BOOLEAN    SplitFailed                    = EFI_ERROR (Status);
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
  if (SplitFailed) {
    // The line cannot be split (a double quote not closed): an error of the line, also in a
    // script, never a silent success.
    ShellSetLastError (kShellInvalidParameter);
    return Status;
  }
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

// A pipeline refused as a whole (a side empty, a stage naming nothing) is an error of the line,
// reported as such; its stages report their own.
EFI_STATUS
RunPipeLine (const CHAR16 *Line)
{
  BOOLEAN    Refused = FALSE;
  EFI_STATUS Status  = ShellRunPipeLine (Line, &Refused);
  if (Refused) {
    PrintError (Status);
  }
  return Status;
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
      ShellLibPrintHii (-1, -1, NULL, STR_SHELL_NOT_FOUND, ShellInfoObject.ShellHiiHandle, Word);
      ShellSetLastError (kShellNotFound);
      break;
    case ShellKindMapChange:
      Status = EfiShellSetCurDir (NULL, Word);
      if (EFI_ERROR (Status)) {
        ShellLibPrintHii (-1, -1, NULL, STR_SHELL_BAD_MAPPING, ShellInfoObject.ShellHiiHandle, Word);
        // Like a failing command: seen in "lasterror", and a script goes on.
        ShellSetLastError ((UINT32)(Status & ~MAX_BIT));
        if (ShellCmdGetCurrentScript () != NULL) {
          Status = EFI_SUCCESS;
        }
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

  CHAR16 *Expanded = ExpandVariables (Line);
  FreePool (Line);
  if (Expanded == NULL) {
    *CmdLine = NULL;
    return EFI_OUT_OF_RESOURCES;
  }
  Line = Expanded;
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
  // Scripts, pipe stages and aliases that run themselves end here, not when memory or stack
  // runs out.
  if (mNestedLines >= kMaxNestedLines) {
    ShellLibPrintHii (-1, -1, NULL, STR_SHELL_NESTED_TOO_DEEP, ShellInfoObject.ShellHiiHandle, (INT32)kMaxNestedLines);
    PrintError (EFI_ABORTED);
    ShellSetLastError (kShellAborted);
    return EFI_ABORTED;
  }
  mNestedLines++;
  EFI_STATUS Status = RunCommandLine (CmdLine, ExitStatus);
  mNestedLines--;
  return Status;
}

namespace {

EFI_STATUS
RunCommandLine (const CHAR16 *CmdLine, UINT64 *ExitStatus)
{
  CHAR16 *Line = CopyString (CmdLine);
  if (Line == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  ShellTrimBlanks (&Line);
  // A '#' between double quotes is text.
  BOOLEAN Quoted = FALSE;
  for (CHAR16 *Walk = Line; *Walk != 0; Walk++) {
    if (Walk[0] == u'^' && (Walk[1] == u'#' || Walk[1] == u'"')) {
      Walk++;
    } else if (*Walk == u'"') {
      Quoted = !Quoted;
    } else if (*Walk == u'#' && !Quoted) {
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
    EFI_STATUS Status = RunPipeLine (Line);
    FreePool (Line);
    return Status;
  }
  EFI_STATUS Status = ShellExpandCommandLine (&Line);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (ShellLineHasPipe (Line)) {
    Status = RunPipeLine (Line);
  } else {
    Status = RunExpandedLine (Line, ExitStatus);
  }
  FreePool (Line);
  return Status;
}

}  // namespace

VOID
ShellPrintPrompt ()
{
  const CHAR16 *Current = EfiShellGetEnv (u"cwd");
  if (Current != NULL && StrLen (Current) >= 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_SHELL_PROMPT_CWD, ShellInfoObject.ShellHiiHandle, Current);
  } else {
    ShellLibPrintHii (-1, -1, NULL, STR_SHELL_PROMPT, ShellInfoObject.ShellHiiHandle);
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
