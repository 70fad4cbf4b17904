// What the driver-model commands share: the group's package, the command frame and handle numbers.
#include "shell/commands/standard/driver1/Driver1Commands.h"

#include <shell/commands/strings/ShellCommandStrings.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/DebugLib.h>
#include <support/PrintLib.h>
#include <support/base/UefiBootServicesTableLib.h>

BOOLEAN mDriver1InReconnect = FALSE;

namespace driver1 {

EFI_HII_HANDLE
HiiHandle ()
{
  return ShellCommandGroupHiiHandle[ShellGroupDriver1];
}

ShellOptionPackage *
ParseFrame (const CHAR16 *Command, const ShellOptionItem *Options, SHELL_STATUS *Result)
{
  EFI_STATUS Status = ShellLibReinitialize ();
  ASSERT_EFI_ERROR (Status);
  Status = ShellCmdLibInitialize ();
  ASSERT_EFI_ERROR (Status);

  ShellOptionPackage *Package = NULL;
  CHAR16             *Problem = NULL;
  Status                      = ShellLibParseCommandLine (Options, &Package, &Problem, TRUE);
  if (EFI_ERROR (Status)) {
    if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_PROBLEM, HiiHandle (), Command, static_cast<const CHAR16 *> (Problem));
    } else {
      ASSERT (FALSE);
    }
    FreePool (Problem);
    *Result = SHELL_INVALID_PARAMETER;
    return NULL;
  }
  *Result = SHELL_SUCCESS;
  return Package;
}

CHAR8 *
AsciiCopy (const CHAR16 *Text)
{
  CHAR8 *Copy = static_cast<CHAR8 *> (AllocateZeroPool (StrSize (Text)));
  if (Copy != NULL) {
    AsciiFormatPrint (Copy, StrSize (Text), "%s", Text);
  }
  return Copy;
}

BOOLEAN
HandleNumber (const CHAR16 *Text, UINT64 *Number)
{
  *Number = 0;
  return Text != NULL && !EFI_ERROR (ShellLibStringToUint64 (Text, Number, TRUE, FALSE));
}

}   // namespace driver1

namespace driver1 {

BOOLEAN
HasProtocol (EFI_HANDLE Handle, EFI_GUID *Guid)
{
  return !EFI_ERROR (gBS->OpenProtocol (Handle, Guid, NULL, gImageHandle, NULL, EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
}

BOOLEAN
HasConfiguration (EFI_HANDLE Handle)
{
  return HasProtocol (Handle, &gDriverConfigurationGuid) || HasProtocol (Handle, &gDriverConfiguration2Guid);
}

BOOLEAN
HasDiagnostics (EFI_HANDLE Handle)
{
  return HasProtocol (Handle, &gDriverDiagnosticsGuid) || HasProtocol (Handle, &gDriverDiagnostics2Guid);
}

VOID
TextBuilder::AppendArgs (const CHAR16 *Format, const PRINT_ARGS &Arguments)
{
  if (Failed) {
    return;
  }
  const UINTN Added = UnicodeFormatLength (Format, Arguments);
  CHAR16     *Grown = static_cast<CHAR16 *> (ReallocatePool (Text == NULL ? 0 : (Length + 1) * sizeof (CHAR16),
                                                             (Length + Added + 1) * sizeof (CHAR16), Text));
  if (Grown == NULL) {
    FreePool (Text);
    Text   = NULL;
    Length = 0;
    Failed = TRUE;
    return;
  }
  Text = Grown;
  UnicodeFormatPrintArgs (Text + Length, (Added + 1) * sizeof (CHAR16), Format, Arguments);
  Length += Added;
}

CHAR16 *
TextBuilder::Take ()
{
  CHAR16 *Out = Text;
  Text        = NULL;
  Length      = 0;
  return Out;
}

}   // namespace driver1
