// An application the shell starts in its execution tests. It records its arguments, load options,
// the shell variable "given", writes to standard output, and acts on its arguments: "stdin"
// reads standard input, "setenv=NAME" sets NAME to "changed", "status=N" returns error N.
#include "ExecTestRecord.h"

#include <Protocol/LoadedImage.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>

#include <support/base/UefiBootServicesTableLib.h>

// Shows from inside a started image what the shell passed to it, and leaves the findings in
// variables that outlive the image. The entry point first needs the shell parameters protocol and
// gives up without it. It then records arguments and load options, uses the standard files, looks
// up "given", and only then acts on "setenv=" and "status=", so its own changes do not show in the
// recorded value.
const CHAR8 *const gEfiCallerBaseName = "ExecArgsApp";

namespace {

constexpr UINTN kTextChars = 1024;

// The limit counts characters and includes the NUL, so Text must be a buffer of kTextChars
// characters that already holds a terminated string.
VOID
Append (CHAR16 *Text, const CHAR16 *More)
{
  StrCatS (Text, kTextChars, More);
}

// Stops at the first character that is not a digit: "12x" gives 12, and empty text gives 0.
UINTN
DecimalOf (const CHAR16 *Text)
{
  UINTN Value = 0;
  for (; *Text >= u'0' && *Text <= u'9'; Text++) {
    Value = Value * 10 + (UINTN)(*Text - u'0');
  }
  return Value;
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&Parameters, ImageHandle,
                                    NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    ExecTestRecord (u"ExecArgs", u"<no parameters>");
    return EFI_UNSUPPORTED;
  }
  static CHAR16 Text[kTextChars];
  Text[0]          = 0;
  // Only the last digit of the count is kept, so 12 arguments give "2". Three arguments a, b, c
  // are recorded as "3|a|b|c".
  CHAR16 Count[4]  = { (CHAR16)(u'0' + Parameters->Argc % 10), 0 };
  Append (Text, Count);
  for (UINTN Index = 0; Index < Parameters->Argc; Index++) {
    Append (Text, u"|");
    Append (Text, Parameters->Argv[Index]);
  }
  ExecTestRecord (u"ExecArgs", Text);

  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  if (!EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded)) &&
      Loaded->LoadOptions != NULL) {
    ExecTestRecord (u"ExecOptions", (const CHAR16 *)Loaded->LoadOptions);
  }

  if (Parameters->StdOut != NULL) {
    CHAR16 Out[]  = u"out of ExecArgsApp\r\n";
    // Write takes a size in bytes; the NUL is left out of the output.
    UINTN  Size   = sizeof (Out) - sizeof (CHAR16);
    Parameters->StdOut->Write (Parameters->StdOut, &Size, Out);
  }
  BOOLEAN ReadInput = FALSE;
  // Starts at 1 because the first argument is the program's name.
  for (UINTN Index = 1; Index < Parameters->Argc; Index++) {
    ReadInput = ReadInput || StrCmp (Parameters->Argv[Index], u"stdin") == 0;
  }
  if (ReadInput && Parameters->StdIn != NULL) {
    CHAR16 In[32] = {};
    // One character is held back so that the zeroed buffer stays terminated after a full read.
    UINTN  Size   = sizeof (In) - sizeof (CHAR16);
    if (!EFI_ERROR (Parameters->StdIn->Read (Parameters->StdIn, &Size, In))) {
      // A leading 0xFEFF is the byte order mark of a Unicode file and not part of the text.
      ExecTestRecord (u"ExecStdIn", In[0] == 0xFEFF ? In + 1 : In);
    }
  }

  EFI_SHELL_PROTOCOL *Shell = NULL;
  gBS->LocateProtocol (&gEfiShellProtocolGuid, NULL, (VOID **)&Shell);
  if (Shell != NULL) {
    const CHAR16 *Given = Shell->GetEnv (u"given");
    ExecTestRecord (u"ExecGiven", Given != NULL ? Given : u"<none>");
  }
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 1; Index < Parameters->Argc; Index++) {
    const CHAR16 *Argument = Parameters->Argv[Index];
    if (StrnCmp (Argument, u"setenv=", 7) == 0 && Shell != NULL) {
      Shell->SetEnv (Argument + 7, u"changed", TRUE);
    } else if (StrnCmp (Argument, u"status=", 7) == 0) {
      // ENCODE_ERROR sets the top bit, so "status=5" returns error 5. The last such argument
      // decides.
      Result = ENCODE_ERROR (DecimalOf (Argument + 7));
    }
  }
  return Result;
}
