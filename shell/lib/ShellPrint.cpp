// Printing with colour markers, writing to the running command's standard output, the help
// line of a command, and the string copy with replacement.
#include <shell/lib/ShellLib.h>

#include <hii/HiiLib.h>
#include <support/DebugLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINTN kPrintCharacters = SHELL_PRINT_BUFFER_SIZE / sizeof (CHAR16) - 1;   // 7999

// The attribute a marker letter selects, given the attribute found when the print began; FALSE
// for a letter that is no marker.
BOOLEAN
MarkerAttribute (CHAR16 Letter, UINTN Saved, UINTN *Attribute)
{
  UINTN Background = Saved & 0x70;
  switch (Letter) {
    case u'N': *Attribute = Saved; return TRUE;
    case u'E': *Attribute = Background + 0x0E; return TRUE;
    case u'H': *Attribute = Background + 0x0F; return TRUE;
    case u'B': *Attribute = Background + 0x09; return TRUE;
    case u'V': *Attribute = Background + 0x0A; return TRUE;
    default: return FALSE;
  }
}

// One print: the format is cut at its markers; each piece between them is formatted with the
// arguments it consumes and written as it comes out, so only the format's own text can change
// colours or move the cursor.
struct PRINT_STATE {
  const CHAR16     *Format;
  const PRINT_ARGS *Arguments;
  CHAR16           *Piece;        // the format text of one piece
  CHAR16           *Output;       // that piece formatted
  UINTN             Remaining;    // characters the print may still write
  UINTN             ArgumentsUsed;
  EFI_STATUS        Status;       // of the last write or cursor move
  BOOLEAN           Written;
};

// Writes String; FALSE when the write failed and the print must stop.
BOOLEAN
WriteText (PRINT_STATE &State, const CHAR16 *String)
{
  if (*String == u'\0') {
    return TRUE;
  }
  State.Status  = ShellLibWriteToStdOut (String);
  State.Written = TRUE;
  return !EFI_ERROR (State.Status);
}

// Formats Format[Start, End) with the arguments from ArgumentsUsed on and writes it; Used is the
// number of arguments those conversions take.
BOOLEAN
WritePiece (PRINT_STATE &State, UINTN Start, UINTN End, UINTN Used)
{
  UINTN Length = End - Start;
  UINTN First  = State.ArgumentsUsed;
  State.ArgumentsUsed += Used;
  if (Length == 0 || State.Remaining == 0) {
    return TRUE;
  }
  if (Length > kPrintCharacters) {
    Length = kPrintCharacters;
  }
  CopyMem (State.Piece, State.Format + Start, Length * sizeof (CHAR16));
  State.Piece[Length] = u'\0';
  PRINT_ARGS Slice = { State.Arguments->List, 0 };
  if (First < State.Arguments->Count) {
    Slice = { State.Arguments->List + First, State.Arguments->Count - First };
  }
  UINTN Written = UnicodeFormatPrintArgs (State.Output, (State.Remaining + 1) * sizeof (CHAR16), State.Piece, Slice);
  State.Remaining -= Written;
  return WriteText (State, State.Output);
}

}  // namespace

EFI_STATUS
ShellLibWriteToStdOut (const CHAR16 *String)
{
  if (String == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = StrSize (String) - sizeof (CHAR16);
  if (Size == 0) {
    return EFI_SUCCESS;
  }
  if (gEfiShellParametersProtocol != NULL && gEfiShellProtocol != NULL) {
    return gEfiShellProtocol->WriteFile (gEfiShellParametersProtocol->StdOut, &Size, const_cast<CHAR16 *> (String));
  }
  if (mEfiShellInterface != NULL && mEfiShellInterface->StdOut != NULL) {
    if (mEfiShellInterface->RedirArgc == 0) {
      Size /= 2;
    }
    return mEfiShellInterface->StdOut->Write (mEfiShellInterface->StdOut, &Size, const_cast<CHAR16 *> (String));
  }
  ASSERT (FALSE);
  return EFI_UNSUPPORTED;
}

EFI_STATUS
ShellLibPrintWorker (INT32 Column, INT32 Row, const CHAR16 *Format, const PRINT_ARGS &Arguments)
{
  if (Format == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Piece  = static_cast<CHAR16 *> (AllocateZeroPool (SHELL_PRINT_BUFFER_SIZE));
  auto *Output = static_cast<CHAR16 *> (AllocateZeroPool (SHELL_PRINT_BUFFER_SIZE));
  SCOPE_GUARD FreeBuffers ([&] {
    FreePool (Piece);
    FreePool (Output);
  });
  if (Piece == NULL || Output == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  UINTN       Saved = ConOut->Mode->Attribute;
  PRINT_STATE State = { Format, &Arguments, Piece, Output, kPrintCharacters, 0, EFI_SUCCESS, FALSE };

  if (Column != -1 && Row != -1) {
    State.Status = ConOut->SetCursorPosition (ConOut, (UINTN)Column, (UINTN)Row);
  }

  UINTN Start = 0;   // first character of the piece being gathered
  UINTN Used  = 0;   // arguments its conversions take
  UINTN Index = 0;
  while (Format[Index] != u'\0') {
    if (Format[Index] != u'%') {
      Index++;
      continue;
    }
    CHAR16  Next      = Format[Index + 1];
    UINTN   Attribute = 0;
    BOOLEAN Caret     = Index > Start && Format[Index - 1] == u'^';
    BOOLEAN Marker    = MarkerAttribute (Next, Saved, &Attribute);
    if (Caret && (Marker || Next == u'%')) {
      // "^%": the caret is written, then overwritten by a plain '%'.
      if (!WritePiece (State, Start, Index, Used)) {
        break;
      }
      Used = 0;
      if (State.Remaining > 0) {
        INT32 CursorColumn = ConOut->Mode->CursorColumn;
        State.Status       = ConOut->SetCursorPosition (ConOut, CursorColumn > 0 ? (UINTN)CursorColumn - 1 : 0,
                                                        (UINTN)ConOut->Mode->CursorRow);
        State.Remaining--;
        if (!WriteText (State, u"%")) {
          break;
        }
      }
      Index += Next == u'%' ? 2 : 1;   // a marker letter after it is plain text
      Start  = Index;
      continue;
    }
    if (Marker) {
      if (!WritePiece (State, Start, Index, Used)) {
        break;
      }
      Used = 0;
      ConOut->SetAttribute (ConOut, Attribute);
      Index += 2;
      Start  = Index;
      continue;
    }
    // A conversion stays in the piece; count the arguments it takes.
    PrintDetail::CONVERSION Conversion = PrintDetail::ParseConversion (
      [Format] (UINTN At) -> UINT32 { return Format[At]; }, Index + 1, [&Used] () -> UINTN {
        Used++;
        return 0;
      });
    PrintDetail::NEED Need;
    if (PrintDetail::ConversionTakesArgument (Conversion.Character, Conversion.Flags, &Need)) {
      Used++;
    }
    Index = Conversion.Character == 0 ? Conversion.End : Conversion.End + 1;
  }
  if (Format[Index] == u'\0') {
    WritePiece (State, Start, Index, Used);
  }
  ConOut->SetAttribute (ConOut, Saved);
  return State.Status;
}

EFI_STATUS
ShellLibPrintFormatArgs (INT32 Column, INT32 Row, const CHAR16 *Format, const PRINT_ARGS &Arguments)
{
  if (Format == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return ShellLibPrintWorker (Column, Row, Format, Arguments);
}

EFI_STATUS
ShellLibPrintHiiArgs (INT32 Column, INT32 Row, const CHAR8 *Language, EFI_STRING_ID StringId, EFI_HII_HANDLE HiiHandle,
                      const PRINT_ARGS &Arguments)
{
  if (HiiHandle == NULL || StringId == 0) {
    return EFI_DEVICE_ERROR;
  }
  CHAR16 *Format = HiiFetchString (HiiHandle, StringId, Language);
  if (Format == NULL) {
    return EFI_DEVICE_ERROR;
  }
  EFI_STATUS Status = ShellLibPrintWorker (Column, Row, Format, Arguments);
  FreePool (Format);
  return Status;
}

EFI_STATUS
ShellLibPrintCommandHelp (const CHAR16 *CommandName, const CHAR16 *Sections, BOOLEAN PrintCommandName)
{
  if (CommandName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (gEfiShellProtocol == NULL || gEfiShellProtocol->GetHelpText == NULL) {
    return EFI_UNSUPPORTED;
  }
  CHAR16    *Text   = NULL;
  EFI_STATUS Status = gEfiShellProtocol->GetHelpText (CommandName, Sections, &Text);
  if (EFI_ERROR (Status)) {
    FreePool (Text);
    return Status;
  }
  if (Text == NULL || *Text == u'\0') {
    FreePool (Text);
    return EFI_NOT_FOUND;
  }
  for (UINTN Length = StrLen (Text); Length > 0; Length--) {
    CHAR16 Last = Text[Length - 1];
    if (Last != u'\r' && Last != u'\n' && Last != u' ') {
      break;
    }
    Text[Length - 1] = u'\0';
  }
  if (PrintCommandName) {
    ShellLibPrintFormat (-1, -1, u"%H%-14s%N- %s\r\n", CommandName, static_cast<const CHAR16 *> (Text));
  } else {
    ShellLibPrintFormat (-1, -1, u"%N%s\r\n", static_cast<const CHAR16 *> (Text));
  }
  FreePool (Text);
  return EFI_SUCCESS;
}

EFI_STATUS
ShellLibCopyReplace (const CHAR16 *Source, CHAR16 *Destination, UINTN DestinationSize, const CHAR16 *Target,
                     const CHAR16 *Replacement, BOOLEAN SkipAfterCaret)
{
  if (Source == NULL || Destination == NULL || Target == NULL || Replacement == NULL || *Source == u'\0' ||
      *Target == u'\0') {
    return EFI_INVALID_PARAMETER;
  }
  // Replacement may lie inside Destination: work from a copy.
  UINTN   ReplacementSize = StrSize (Replacement);
  CHAR16 *Copy            = static_cast<CHAR16 *> (AllocateCopyPool (ReplacementSize, Replacement));
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN ReplacementLength = ReplacementSize / sizeof (CHAR16) - 1;
  UINTN TargetLength      = StrLen (Target);
  ZeroMem (Destination, DestinationSize);
  UINTN      Length = 0;   // characters in Destination
  EFI_STATUS Status = EFI_SUCCESS;
  for (const CHAR16 *Walk = Source; *Walk != u'\0';) {
    BOOLEAN Match = StrnCmp (Walk, Target, TargetLength) == 0 &&
                    (!SkipAfterCaret || Walk == Source || Walk[-1] != u'^');
    UINTN   Size  = (Length + 1) * sizeof (CHAR16);
    if (Match) {
      if (Size + ReplacementLength * sizeof (CHAR16) > DestinationSize) {
        Status = EFI_BUFFER_TOO_SMALL;
        break;
      }
      CopyMem (Destination + Length, Copy, ReplacementLength * sizeof (CHAR16));
      Length += ReplacementLength;
      Walk   += TargetLength;
    } else {
      if (Size + sizeof (CHAR16) > DestinationSize) {
        Status = EFI_BUFFER_TOO_SMALL;
        break;
      }
      Destination[Length++] = *Walk++;
    }
  }
  FreePool (Copy);
  return Status;
}
