// Redirection of a command's standard files to files, shell variables and the NUL device, and
// pipelines whose stages hand their output on through memory files.
#include "shell/app/ShellRedirect.h"

#include "shell/app/ConsoleOnFile.h"
#include "shell/app/ShellArguments.h"
#include "shell/app/ShellCommandLine.h"
#include "shell/app/ShellEnvVar.h"
#include "shell/app/ShellFileObjects.h"
#include "shell/app/ShellInfo.h"
#include "shell/app/ShellProtocol.h"
#include "shell/app/ShellProtocolFiles.h"

#include <shell/lib/ShellLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>
#include "ShellStrings.h"

namespace {

enum Stream : UINT8 { StreamIn, StreamOut, StreamErr, StreamCount };

struct Operator {
  const CHAR16 *Text;
  Stream        Target;
  BOOLEAN       Variable;
  BOOLEAN       Append;
  BOOLEAN       Ascii;
};

// In the order they are searched.
constexpr Operator kOperators[] = {
  { u" 2>>v ", StreamErr, TRUE, TRUE, FALSE },   { u" 1>>v ", StreamOut, TRUE, TRUE, FALSE },
  { u" >>v ", StreamOut, TRUE, TRUE, FALSE },    { u" >v ", StreamOut, TRUE, FALSE, FALSE },
  { u" 1>>a ", StreamOut, FALSE, TRUE, TRUE },   { u" 1>> ", StreamOut, FALSE, TRUE, FALSE },
  { u" >> ", StreamOut, FALSE, TRUE, FALSE },    { u" >>a ", StreamOut, FALSE, TRUE, TRUE },
  { u" 1>a ", StreamOut, FALSE, FALSE, TRUE },   { u" >a ", StreamOut, FALSE, FALSE, TRUE },
  { u" 2>> ", StreamErr, FALSE, TRUE, FALSE },   { u" 2>v ", StreamErr, TRUE, FALSE, FALSE },
  { u" 1>v ", StreamOut, TRUE, FALSE, FALSE },   { u" 2>a ", StreamErr, FALSE, FALSE, TRUE },
  { u" 2> ", StreamErr, FALSE, FALSE, FALSE },   { u" 1> ", StreamOut, FALSE, FALSE, FALSE },
  { u" > ", StreamOut, FALSE, FALSE, FALSE },    { u" < ", StreamIn, FALSE, FALSE, FALSE },
  { u" <a ", StreamIn, FALSE, FALSE, TRUE },     { u" <v ", StreamIn, TRUE, FALSE, FALSE },
};

constexpr Stream kOutputs[]    = { StreamOut, StreamErr };
constexpr Stream kErrorFirst[] = { StreamErr, StreamOut };

struct Request {
  CHAR16 *File[StreamCount];       // pool names, or NULL
  CHAR16 *Variable[StreamCount];
  UINTN   FileAt[StreamCount];     // where the name begins in the line; MAX_UINTN: none
  UINTN   VariableAt[StreamCount];
  BOOLEAN Append[StreamCount];
  BOOLEAN Unicode[StreamCount];
};

VOID
FreeRequest (Request *Request)
{
  for (UINTN Index = 0; Index < StreamCount; Index++) {
    if (Request->File[Index] != NULL) {
      FreePool (Request->File[Index]);
    }
    if (Request->Variable[Index] != NULL) {
      FreePool (Request->Variable[Index]);
    }
  }
}

SPLIT_LIST *
CurrentStage ()
{
  LIST_ENTRY *List = &ShellInfoObject.SplitList;
  if (List->ForwardLink == NULL || IsListEmpty (List)) {
    return NULL;
  }
  return BASE_CR (GetFirstNode (List), SPLIT_LIST, Link);
}

// Blanks every character between two double quotes (an escaped quote is an ordinary one).
VOID
BlankQuoted (CHAR16 *Copy)
{
  BOOLEAN Quoted = FALSE;
  for (CHAR16 *Walk = Copy; *Walk != 0; Walk++) {
    if (Walk[0] == u'^' && Walk[1] == u'"') {
      if (Quoted) {
        Walk[0] = Walk[1] = u' ';
      }
      Walk++;
    } else if (*Walk == u'"') {
      Quoted = !Quoted;
    } else if (Quoted) {
      *Walk = u' ';
    }
  }
}

// Finds the operators in Copy; EFI_NOT_FOUND for one given twice, EFI_INVALID_PARAMETER for two
// targets of one kind on a stream.
EFI_STATUS
SearchOperators (CHAR16 *Copy, Request *Request, UINTN *First)
{
  BOOLEAN Found[sizeof (kOperators) / sizeof (kOperators[0])] = {};
  *First                                                      = StrLen (Copy);
  for (UINTN Index = 0; Index < sizeof (kOperators) / sizeof (kOperators[0]); Index++) {
    // " >>v " only without " 1>>v ", " >v " only without either.
    if ((Index == 2 && Found[1]) || (Index == 3 && (Found[1] || Found[2]))) {
      continue;
    }
    const Operator &Op     = kOperators[Index];
    CHAR16         *Where  = StrStr (Copy, Op.Text);
    if (Where == NULL) {
      continue;
    }
    Found[Index] = TRUE;
    UINTN Length = StrLen (Op.Text);
    UINTN At     = (UINTN)(Where - Copy);
    if (At < *First) {
      *First = At;
    }
    SetMem16 (Where, Length * sizeof (CHAR16), u' ');
    UINTN *Slot = Op.Variable ? &Request->VariableAt[Op.Target] : &Request->FileAt[Op.Target];
    if (*Slot != MAX_UINTN) {
      return EFI_INVALID_PARAMETER;
    }
    *Slot                       = At + Length;
    Request->Append[Op.Target]  = Op.Append;
    if (!Op.Variable) {
      Request->Unicode[Op.Target] = !Op.Ascii;
    }
    if (StrStr (Where + Length, Op.Text) != NULL) {
      return EFI_NOT_FOUND;
    }
  }
  return EFI_SUCCESS;
}

BOOLEAN
SameName (const CHAR16 *A, const CHAR16 *B)
{
  return A != NULL && B != NULL && ShellNamesEqualNoCase (A, B);
}

EFI_STATUS
CheckConflicts (const CHAR16 *Line, const Request *Request)
{
  CHAR16 *const *File = Request->File;
  CHAR16 *const *Var  = Request->Variable;
  if (SameName (File[StreamErr], File[StreamOut]) || SameName (File[StreamErr], File[StreamIn]) ||
      SameName (File[StreamOut], File[StreamIn]) || SameName (Var[StreamErr], Var[StreamIn]) ||
      SameName (Var[StreamOut], Var[StreamIn]) || SameName (Var[StreamErr], Var[StreamOut])) {
    return EFI_INVALID_PARAMETER;
  }
  SPLIT_LIST *Stage = CurrentStage ();
  if (Stage != NULL && ((Stage->SplitStdIn != NULL && (File[StreamIn] != NULL || Var[StreamIn] != NULL)) ||
                        (Stage->SplitStdOut != NULL && (File[StreamOut] != NULL || Var[StreamOut] != NULL)))) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < StreamCount; Index++) {
    if (File[Index] != NULL && Var[Index] != NULL) {
      return EFI_INVALID_PARAMETER;
    }
  }
  for (Stream Output : kOutputs) {
    BOOLEAN Volatile = TRUE;
    if (Var[Output] != NULL && !EFI_ERROR (ShellEnvIsVolatile (Var[Output], &Volatile)) && !Volatile) {
      return EFI_INVALID_PARAMETER;
    }
  }
  BOOLEAN Output = File[StreamOut] != NULL || File[StreamErr] != NULL || Var[StreamOut] != NULL ||
                   Var[StreamErr] != NULL;
  if (Output && StrStr (Line, u"connect -r") != NULL) {
    return EFI_INVALID_PARAMETER;
  }
  for (Stream Target : kOutputs) {
    if (File[Target] != NULL && Request->Append[Target] && !EFI_ERROR (ShellLibFileExists (File[Target]))) {
      // A file that cannot be written fails for that (Write Protected), before its text kind.
      SHELL_FILE_HANDLE Probe  = NULL;
      EFI_STATUS        Status = ShellLibOpenFileByName (File[Target], &Probe, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
      if (Status == EFI_WRITE_PROTECTED || Status == EFI_ACCESS_DENIED) {
        return Status;
      }
      if (!EFI_ERROR (Status)) {
        ShellLibCloseFile (&Probe);
      }
      BOOLEAN Unicode = !EFI_ERROR (ShellFileIsUnicode (File[Target]));
      if (Unicode != Request->Unicode[Target]) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  return EFI_SUCCESS;
}

// An output file: truncated unless appended, tagged when Unicode, wrapped when ASCII.
EFI_STATUS
OpenOutputFile (const CHAR16 *Name, BOOLEAN Append, BOOLEAN Unicode, SHELL_FILE_HANDLE *Handle)
{
  BOOLEAN Nul = ShellNamesEqualNoCase (Name, u"NUL");
  // A directory is never a target: deleting an empty one would replace it by a file.
  if (!Nul && !EFI_ERROR (ShellLibIsDirectory (Name))) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Append) {
    EfiShellDeleteFileByName (Name);
  }
  EFI_STATUS Status = ShellLibOpenFileByName (Name, Handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Nul) {
    return EFI_SUCCESS;
  }
  if (Append) {
    (*Handle)->SetPosition (*Handle, MAX_UINT64);
    UINT64 Position = 0;
    (*Handle)->GetPosition (*Handle, &Position);
    if (Unicode && Position == 0) {
      Status = ShellWriteUnicodeTag (*Handle);
    }
  } else if (Unicode) {
    Status = ShellWriteUnicodeTag (*Handle);
  }
  if (!EFI_ERROR (Status) && !Unicode) {
    EFI_FILE_PROTOCOL *Wrapped = ShellCreateWrappedFile (*Handle);
    if (Wrapped == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      *Handle = Wrapped;
    }
  }
  if (EFI_ERROR (Status)) {
    EfiShellCloseFile (*Handle);
    *Handle = NULL;
  }
  return Status;
}

EFI_STATUS
UseOutput (Stream Target, SHELL_FILE_HANDLE Handle)
{
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = ShellInfoObject.NewShellParametersProtocol;
  EFI_HANDLE                     ConHandle  = NULL;
  ShellConOutOnFile *ConOut = ShellCreateConOutOnFile (Handle, &ConHandle, Target == StreamOut ? gST->ConOut : gST->StdErr);
  if (Target == StreamOut) {
    Parameters->StdOut = Handle;
  } else {
    Parameters->StdErr = Handle;
  }
  if (ConOut == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Target == StreamOut) {
    gST->ConOut          = &ConOut->Protocol;
    gST->ConsoleOutHandle = ConHandle;
  } else {
    gST->StdErr             = &ConOut->Protocol;
    gST->StandardErrorHandle = ConHandle;
  }
  return EFI_SUCCESS;
}

EFI_STATUS
UseInput (SHELL_FILE_HANDLE Handle)
{
  ShellInfoObject.NewShellParametersProtocol->StdIn = Handle;
  EFI_HANDLE        ConHandle = NULL;
  ShellConInOnFile *ConIn     = ShellCreateConInOnFile (Handle, &ConHandle);
  if (ConIn == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  gST->ConIn           = &ConIn->Protocol;
  gST->ConsoleInHandle = ConHandle;
  return EFI_SUCCESS;
}

EFI_STATUS
OpenTargets (const Request *Request)
{
  EFI_STATUS Status = EFI_SUCCESS;
  for (Stream Target : kErrorFirst) {
    if (Request->File[Target] != NULL) {
      SHELL_FILE_HANDLE Handle = NULL;
      Status = OpenOutputFile (Request->File[Target], Request->Append[Target], Request->Unicode[Target], &Handle);
      if (!EFI_ERROR (Status)) {
        Status = UseOutput (Target, Handle);
      }
      if (EFI_ERROR (Status)) {
        return Status;
      }
    }
  }
  for (Stream Target : kOutputs) {
    const CHAR16 *Name = Request->Variable[Target];
    if (Name == NULL) {
      continue;
    }
    if (!Request->Append[Target]) {
      Status = ShellInternalSetEnv (Name, NULL, TRUE);
      if (EFI_ERROR (Status) && Status != EFI_NOT_FOUND) {
        return Status;
      }
    }
    EFI_FILE_PROTOCOL *Handle = ShellCreateEnvVarFile (Name);
    if (Handle == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = UseOutput (Target, Handle);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  if (Request->Variable[StreamIn] != NULL) {
    EFI_FILE_PROTOCOL *Handle = ShellCreateEnvVarFile (Request->Variable[StreamIn]);
    if (Handle == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN Size = 0;
    if (Handle->Read (Handle, &Size, NULL) != EFI_BUFFER_TOO_SMALL) {
      EfiShellCloseFile (Handle);
      return EFI_INVALID_PARAMETER;
    }
    Status = UseInput (Handle);
  } else if (Request->File[StreamIn] != NULL) {
    SHELL_FILE_HANDLE Handle = NULL;
    Status = ShellLibOpenFileByName (Request->File[StreamIn], &Handle, EFI_FILE_MODE_READ, 0);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    if (!Request->Unicode[StreamIn]) {
      EFI_FILE_PROTOCOL *Wrapped = ShellCreateWrappedFile (Handle);
      if (Wrapped == NULL) {
        EfiShellCloseFile (Handle);
        return EFI_OUT_OF_RESOURCES;
      }
      Handle          = Wrapped;
      ShellAsciiInput = TRUE;
    }
    Status = UseInput (Handle);
  }
  return Status;
}

// The '|' that splits Line, or NULL: not escaped, not between two closed double quotes.
const CHAR16 *
FindPipe (const CHAR16 *Line)
{
  for (const CHAR16 *Walk = Line; *Walk != 0; Walk++) {
    if (Walk[0] == u'^' && Walk[1] != 0) {
      Walk++;
    } else if (*Walk == u'"') {
      const CHAR16 *Closing = Walk + 1;
      while (*Closing != 0 && !(*Closing == u'"' && Closing[-1] != u'^')) {
        Closing++;
      }
      if (*Closing != 0) {
        Walk = Closing;   // a quote never closed quotes nothing
      }
    } else if (*Walk == u'|') {
      return Walk;
    }
  }
  return NULL;
}

// Where the text after the pipe at Pipe begins; *Ascii for "|a".
const CHAR16 *
AfterPipe (const CHAR16 *Pipe, BOOLEAN *Ascii)
{
  *Ascii = Pipe[1] == u'a' && (Pipe[2] == u' ' || Pipe[2] == 0);
  return Pipe + (*Ascii ? 2 : 1);
}

CHAR16 *
CopyRange (const CHAR16 *Start, const CHAR16 *End)
{
  UINTN   Length = (UINTN)(End - Start);
  CHAR16 *Copy   = static_cast<CHAR16 *> (AllocateZeroPool ((Length + 1) * sizeof (CHAR16)));
  if (Copy != NULL) {
    CopyMem (Copy, Start, Length * sizeof (CHAR16));
  }
  return Copy;
}

// Every stage must name something known before any runs.
EFI_STATUS
CheckStages (const CHAR16 *Line)
{
  const CHAR16 *Start = Line;
  for (BOOLEAN Last = FALSE; !Last;) {
    const CHAR16 *Pipe = FindPipe (Start);
    Last               = Pipe == NULL;
    CHAR16 *Stage      = CopyRange (Start, Last ? Start + StrLen (Start) : Pipe);
    if (Stage == NULL || EFI_ERROR (ShellExpandCommandLine (&Stage))) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (*Stage == 0) {
      FreePool (Stage);
      ShellLibPrintHii (-1, -1, NULL, STR_SHELL_BAD_PIPE, ShellInfoObject.ShellHiiHandle, Line);
      return EFI_INVALID_PARAMETER;
    }
    UINTN   Size   = StrSize (Stage);
    CHAR16 *Word   = static_cast<CHAR16 *> (AllocateZeroPool (Size));
    CHAR16 *Walker = Stage;
    EFI_STATUS Status = EFI_SUCCESS;
    if (Word != NULL && *Stage != 0 && !EFI_ERROR (ShellNextArgument (&Walker, &Word, Size, TRUE)) &&
        ShellClassifyCommand (Word) == ShellKindUnknown) {
      ShellLibPrintHii (-1, -1, NULL, STR_SHELL_NOT_FOUND, ShellInfoObject.ShellHiiHandle, Word);
      ShellSetLastError (14);
      Status = EFI_NOT_FOUND;
    }
    if (Word != NULL) {
      FreePool (Word);
    }
    FreePool (Stage);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    if (!Last) {
      BOOLEAN Ascii = FALSE;
      Start         = AfterPipe (Pipe, &Ascii);
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

VOID
ShellRecomputeTableCrc (EFI_TABLE_HEADER *Header)
{
  Header->CRC32 = 0;
  gBS->CalculateCrc32 (Header, Header->HeaderSize, &Header->CRC32);
}

EFI_STATUS
ShellWriteUnicodeTag (SHELL_FILE_HANDLE Handle)
{
  CHAR16 Tag  = kShellFileTag;
  UINTN  Size = sizeof (Tag);
  return gEfiShellProtocol->WriteFile (Handle, &Size, &Tag);
}

EFI_STATUS
ShellFileIsUnicode (const CHAR16 *FileName)
{
  SHELL_FILE_HANDLE Handle = NULL;
  EFI_STATUS        Status = EfiShellOpenFileByName (FileName, &Handle, EFI_FILE_MODE_READ);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINT64 Position = 0;
  Handle->GetPosition (Handle, &Position);
  Handle->SetPosition (Handle, 0);
  CHAR16 Tag  = 0;
  UINTN  Size = sizeof (Tag);
  Status      = Handle->Read (Handle, &Size, &Tag);
  Handle->SetPosition (Handle, Position);
  EfiShellCloseFile (Handle);
  return !EFI_ERROR (Status) && Size == sizeof (Tag) && Tag == kShellFileTag ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
}

CHAR16 *
ShellRedirectFileName (const CHAR16 *Text)
{
  if (Text == NULL) {
    return NULL;
  }
  const CHAR16 *Start = Text;
  const CHAR16 *End   = NULL;
  if (*Start == u'"') {
    Start++;
    End = StrStr (Start, u"\"");
  } else {
    while (*Start == u' ') {
      Start++;
    }
    End = StrStr (Start, u" ");
  }
  if (End == NULL) {
    End = Start + StrLen (Start);
  }
  return End == Start ? NULL : CopyRange (Start, End);
}

CHAR16 *
ShellRedirectVarName (const CHAR16 *Text)
{
  if (Text == NULL) {
    return NULL;
  }
  if (*Text != u'%') {
    return ShellRedirectFileName (Text);
  }
  CHAR16 *Copy = CopyRange (Text + 1, Text + StrLen (Text));
  if (Copy == NULL) {
    return NULL;
  }
  CHAR16 *Percent = StrStr (Copy, u"%");
  if (Percent != NULL) {
    *Percent = 0;
  }
  CHAR16 *Name = ShellRedirectFileName (Copy);
  FreePool (Copy);
  return Name;
}

EFI_STATUS
ShellApplyRedirection (CHAR16 *Line, ShellRedirectState *State)
{
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = ShellInfoObject.NewShellParametersProtocol;
  ShellAsciiInput                           = FALSE;
  State->StdIn                              = Parameters->StdIn;
  State->StdOut                             = Parameters->StdOut;
  State->StdErr                             = Parameters->StdErr;
  State->ConIn                              = gST->ConIn;
  State->ConInHandle                        = gST->ConsoleInHandle;
  State->ConOut                             = gST->ConOut;
  State->ConOutHandle                       = gST->ConsoleOutHandle;
  State->StdErrOut                          = gST->StdErr;
  State->StdErrHandle                       = gST->StandardErrorHandle;

  CHAR16 *Copy = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Line), Line));
  if (Copy == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_SHELL_REDIRECT_FAILED, ShellInfoObject.ShellHiiHandle);
    return EFI_OUT_OF_RESOURCES;
  }
  BlankQuoted (Copy);
  SPLIT_LIST *Stage = CurrentStage ();
  if (Stage != NULL) {
    if (Stage->SplitStdIn != NULL) {
      Parameters->StdIn = Stage->SplitStdIn;
    }
    if (Stage->SplitStdOut != NULL) {
      Parameters->StdOut = Stage->SplitStdOut;
    }
  }
  Request Request = {};
  for (UINTN Index = 0; Index < StreamCount; Index++) {
    Request.FileAt[Index] = Request.VariableAt[Index] = MAX_UINTN;
    Request.Unicode[Index]                            = TRUE;
  }
  UINTN      First  = 0;
  EFI_STATUS Status    = SearchOperators (Copy, &Request, &First);
  BOOLEAN    Redundant = Status == EFI_NOT_FOUND;
  FreePool (Copy);
  if (!EFI_ERROR (Status)) {
    for (UINTN Index = 0; Index < StreamCount; Index++) {
      if (Request.FileAt[Index] != MAX_UINTN) {
        Request.File[Index] = ShellRedirectFileName (Line + Request.FileAt[Index]);
        Status              = Request.File[Index] == NULL ? EFI_INVALID_PARAMETER : Status;
      }
      if (Request.VariableAt[Index] != MAX_UINTN) {
        Request.Variable[Index] = ShellRedirectVarName (Line + Request.VariableAt[Index]);
        Status                  = Request.Variable[Index] == NULL ? EFI_INVALID_PARAMETER : Status;
      }
    }
  }
  if (!EFI_ERROR (Status)) {
    Status = CheckConflicts (Line, &Request);
    if (EFI_ERROR (Status)) {
      Parameters->StdIn  = State->StdIn;
      Parameters->StdOut = State->StdOut;
      Parameters->StdErr = State->StdErr;
    }
  }
  if (!Redundant && First < StrLen (Line)) {
    Line[First] = 0;
  }
  if (!EFI_ERROR (Status)) {
    Status = OpenTargets (&Request);
  }
  FreeRequest (&Request);
  ShellRecomputeTableCrc (&gST->Hdr);
  if (!EFI_ERROR (Status) && (gST->ConIn == NULL || gST->ConOut == NULL)) {
    Status = EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR (Status)) {
    ShellLibPrintHii (-1, -1, NULL, Redundant ? STR_SHELL_REDIRECT_TWICE : STR_SHELL_REDIRECT_FAILED,
                      ShellInfoObject.ShellHiiHandle);
  }
  return Status;
}

VOID
ShellRestoreRedirection (const ShellRedirectState *State)
{
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = ShellInfoObject.NewShellParametersProtocol;
  SPLIT_LIST                    *Stage      = CurrentStage ();
  if (Parameters->StdIn != State->StdIn) {
    if (Stage == NULL || Parameters->StdIn != Stage->SplitStdIn) {
      EfiShellCloseFile (Parameters->StdIn);
    }
    Parameters->StdIn = State->StdIn;
  }
  if (Parameters->StdOut != State->StdOut) {
    if (Stage == NULL || Parameters->StdOut != Stage->SplitStdOut) {
      EfiShellCloseFile (Parameters->StdOut);
    }
    Parameters->StdOut = State->StdOut;
  }
  if (Parameters->StdErr != State->StdErr) {
    EfiShellCloseFile (Parameters->StdErr);
    Parameters->StdErr = State->StdErr;
  }
  if (gST->ConIn != State->ConIn) {
    ShellCloseConInOnFile (BASE_CR (gST->ConIn, ShellConInOnFile, Protocol));
    gST->ConIn           = State->ConIn;
    gST->ConsoleInHandle = State->ConInHandle;
  }
  if (gST->ConOut != State->ConOut) {
    ShellCloseConOutOnFile (BASE_CR (gST->ConOut, ShellConOutOnFile, Protocol));
    gST->ConOut           = State->ConOut;
    gST->ConsoleOutHandle = State->ConOutHandle;
  }
  if (gST->StdErr != State->StdErrOut) {
    ShellCloseConOutOnFile (BASE_CR (gST->StdErr, ShellConOutOnFile, Protocol));
    gST->StdErr              = State->StdErrOut;
    gST->StandardErrorHandle = State->StdErrHandle;
  }
  ShellRecomputeTableCrc (&gST->Hdr);
}

BOOLEAN
ShellLineHasPipe (const CHAR16 *Line)
{
  return FindPipe (Line) != NULL;
}

EFI_STATUS
ShellRunPipeLine (const CHAR16 *Line, BOOLEAN *Refused)
{
  EFI_STATUS Status = CheckStages (Line);
  *Refused          = EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  SPLIT_LIST *Stage = CurrentStage ();
  Status            = ShellRunPipeline (Line, Stage != NULL ? Stage->SplitStdIn : NULL, NULL);
  // An aborted stage has said why already.
  if (EFI_ERROR (Status) && Status != EFI_ABORTED) {
    ShellLibPrintHii (-1, -1, NULL, STR_SHELL_BAD_PIPE, ShellInfoObject.ShellHiiHandle, Line);
  }
  return Status;
}

EFI_STATUS
ShellRunPipeline (const CHAR16 *CmdLine, SHELL_FILE_HANDLE StdIn, SHELL_FILE_HANDLE StdOut)
{
  if (CmdLine == NULL || StdOut != NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Pipe = FindPipe (CmdLine);
  if (Pipe == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Ascii = FALSE;
  CHAR16 *Left  = CopyRange (CmdLine, Pipe);
  const CHAR16 *After = AfterPipe (Pipe, &Ascii);
  CHAR16 *Right = CopyRange (After, After + StrLen (After));
  EFI_STATUS Status = Left == NULL || Right == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  if (!EFI_ERROR (Status)) {
    ShellTrimBlanks (&Left);
    ShellTrimBlanks (&Right);
    Status = *Left == 0 || *Right == 0 ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
  }
  auto *Node = static_cast<SPLIT_LIST *> (EFI_ERROR (Status) ? NULL : AllocateZeroPool (sizeof (SPLIT_LIST)));
  if (!EFI_ERROR (Status) && Node != NULL) {
    Node->SplitStdIn  = StdIn;
    Node->SplitStdOut = ShellCreateMemoryFile (!Ascii);
  }
  if (!EFI_ERROR (Status) && (Node == NULL || Node->SplitStdOut == NULL)) {
    Status = EFI_OUT_OF_RESOURCES;
  }
  if (!EFI_ERROR (Status)) {
    if (ShellInfoObject.SplitList.ForwardLink == NULL) {
      InitializeListHead (&ShellInfoObject.SplitList);
    }
    InsertHeadList (&ShellInfoObject.SplitList, &Node->Link);
    Status            = ShellRunCommandLine (Left, NULL);
    Node->SplitStdIn  = Node->SplitStdOut;
    Node->SplitStdOut = NULL;
    Node->SplitStdIn->SetPosition (Node->SplitStdIn, 0);
    if (!EFI_ERROR (Status)) {
      Status = ShellRunCommandLine (Right, NULL);
    }
    RemoveEntryList (&Node->Link);
    EfiShellCloseFile (Node->SplitStdIn);
  } else if (Node != NULL && Node->SplitStdOut != NULL) {
    EfiShellCloseFile (Node->SplitStdOut);
  }
  if (Node != NULL) {
    FreePool (Node);
  }
  if (Left != NULL) {
    FreePool (Left);
  }
  if (Right != NULL) {
    FreePool (Right);
  }
  return Status;
}
