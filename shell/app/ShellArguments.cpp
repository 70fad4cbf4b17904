// Argument splitting: blanks separate, double quotes group, '^' makes the next character literal.
#include <shell/app/ShellArguments.h>

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>

namespace {

constexpr CHAR16 kCaret = u'^';
constexpr CHAR16 kQuote = u'"';

BOOLEAN
IsBlankOrTab (CHAR16 Character)
{
  return Character == u' ' || Character == u'\t';
}

// The end of the argument that starts at Start: the first blank outside quotes, or the
// terminator. NULL when a quote is not closed.
const CHAR16 *
FindArgumentEnd (const CHAR16 *Start)
{
  const CHAR16 *End = ShellFindFirstOf (Start, u" \"", kCaret);
  while (*End == kQuote) {
    const CHAR16 *Close = ShellFindFirstOf (End + 1, u"\"", kCaret);
    if (*Close == 0) {
      return NULL;
    }
    End = ShellFindFirstOf (Close + 1, u" \"", kCaret);
  }
  return End;
}

// Removes each '^' (keeping the character after it as it is) and, with StripQuotes, every
// unescaped double quote, in place.
VOID
CleanArgument (CHAR16 *Text, BOOLEAN StripQuotes)
{
  CHAR16 *Write = Text;
  for (CHAR16 *Read = Text; *Read != 0; Read++) {
    if (*Read == kCaret) {
      if (Read[1] == 0) {
        break;
      }
      Read++;
    } else if (*Read == kQuote && StripQuotes) {
      continue;
    }
    *Write++ = *Read;
  }
  *Write = 0;
}

}  // namespace

const CHAR16 *
ShellFindFirstOf (const CHAR16 *String, const CHAR16 *CharList, CHAR16 Escape)
{
  for (; *String != 0; String++) {
    if (*String == Escape) {
      if (String[1] == 0) {
        break;
      }
      String++;
      continue;
    }
    for (const CHAR16 *Candidate = CharList; *Candidate != 0; Candidate++) {
      if (*String == *Candidate) {
        return String;
      }
    }
  }
  while (*String != 0) {
    String++;
  }
  return String;
}

EFI_STATUS
ShellTrimBlanks (CHAR16 **String)
{
  ASSERT_RETURN (String != NULL && *String != NULL, EFI_INVALID_PARAMETER);
  CHAR16 *Text  = *String;
  UINTN   Start = 0;
  while (IsBlankOrTab (Text[Start])) {
    Start++;
  }
  UINTN Length = StrLen (Text + Start);
  while (Length > 0 && IsBlankOrTab (Text[Start + Length - 1])) {
    Length--;
  }
  CopyMem (Text, Text + Start, Length * sizeof (CHAR16));
  Text[Length] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS
ShellNextArgument (CHAR16 **Walker, CHAR16 **Buffer, UINTN BufferSize, BOOLEAN StripQuotes)
{
  if (Walker == NULL || *Walker == NULL || Buffer == NULL || *Buffer == NULL || BufferSize < sizeof (CHAR16)) {
    if (Walker != NULL) {
      *Walker = NULL;
    }
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Start = *Walker;
  while (*Start == u' ') {
    Start++;
  }
  if (*Start == 0) {
    *Walker = NULL;
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *End = FindArgumentEnd (Start);
  if (End == NULL) {
    *Walker = NULL;
    return EFI_NOT_FOUND;
  }
  UINTN Length = (UINTN)(End - Start);
  UINTN Room   = BufferSize / sizeof (CHAR16) - 1;
  if (Length > Room) {
    Length = Room;
  }
  CopyMem (*Buffer, Start, Length * sizeof (CHAR16));
  (*Buffer)[Length] = 0;
  *Walker = Start + (End - Start);
  CleanArgument (*Buffer, StripQuotes);
  return EFI_SUCCESS;
}

EFI_STATUS
ShellSplitArguments (const CHAR16 *CmdLine, BOOLEAN StripQuotes, CHAR16 ***Argv, UINTN *Argc)
{
  ASSERT_RETURN (Argv != NULL && Argc != NULL, EFI_INVALID_PARAMETER);
  *Argv = NULL;
  *Argc = 0;
  if (CmdLine == NULL || *CmdLine == 0) {
    return EFI_SUCCESS;
  }

  UINTN   LineSize = StrSize (CmdLine);
  CHAR16 *Line     = (CHAR16 *)AllocateCopyPool (LineSize, CmdLine);
  if (Line == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeLine (Line);
  ShellTrimBlanks (&Line);

  CHAR16 *Work = (CHAR16 *)AllocateZeroPool (LineSize);
  if (Work == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeWork (Work);

  UINTN Count = 0;
  for (CHAR16 *Walk = Line; Walk != NULL && *Walk != 0;) {
    CHAR16 *Target = Work;
    if (EFI_ERROR (ShellNextArgument (&Walk, &Target, LineSize, TRUE))) {
      break;
    }
    Count++;
  }
  if (Count == 0) {
    // Only blanks, or an unclosed quote in the first argument.
    return *Line == 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  }

  *Argv = (CHAR16 **)AllocateZeroPool (Count * sizeof (CHAR16 *));
  if (*Argv == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Walk = Line;
  while (Walk != NULL && *Walk != 0) {
    ZeroMem (Work, LineSize);
    CHAR16 *Target = Work;
    if (EFI_ERROR (ShellNextArgument (&Walk, &Target, LineSize, StripQuotes))) {
      return EFI_INVALID_PARAMETER;
    }
    ASSERT_RETURN (*Argc < Count, EFI_INVALID_PARAMETER);
    CHAR16 *Copy = (CHAR16 *)AllocateCopyPool (StrSize (Work), Work);
    if (Copy == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    (*Argv)[(*Argc)++] = Copy;
  }
  return EFI_SUCCESS;
}

VOID
ShellRestoreArguments (EFI_SHELL_PARAMETERS_PROTOCOL *Record, CHAR16 ***SavedArgv, UINTN *SavedArgc)
{
  ASSERT_RETURN (Record != NULL && SavedArgv != NULL && SavedArgc != NULL);
  if (Record->Argv != NULL) {
    for (UINTN Index = 0; Index < Record->Argc; Index++) {
      FreePool (Record->Argv[Index]);
    }
    FreePool (Record->Argv);
  }
  Record->Argv = *SavedArgv;
  Record->Argc = *SavedArgc;
  *SavedArgv   = NULL;
  *SavedArgc   = 0;
}
