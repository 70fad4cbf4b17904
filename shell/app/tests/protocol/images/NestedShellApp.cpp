// Stands in for the shell image when Execute nests: a second shell with its own globals that
// takes its caller's standard files, installs its protocol over the caller's, runs the line after
// "-exit" with the smallest runner and returns that line's status. It records its Argv and the
// variable "given" it sees, and changes its own cwd, aliases and variables on the way.
#include "ExecTestRecord.h"

#include <shell/app/ShellEnvVar.h>
#include <shell/app/ShellInfo.h>
#include <shell/app/ShellProtocol.h>
#include <shell/app/ShellProtocolFiles.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/cmdlib/ShellMapList.h>
#include <shell/lib/ShellLib.h>

#include <Protocol/LoadedImage.h>
#include <Protocol/UnicodeCollation.h>

#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "NestedShellApp";

namespace {

constexpr UINTN kTextChars = 1024;

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&Parameters, ImageHandle,
                                    NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_UNSUPPORTED;
  }
  static CHAR16 Text[kTextChars];
  Text[0] = 0;
  for (UINTN Index = 0; Index < Parameters->Argc; Index++) {
    StrCatS (Text, kTextChars, Index == 0 ? u"" : u"|");
    StrCatS (Text, kTextChars, Parameters->Argv[Index]);
  }
  ExecTestRecord (u"NestArgs", Text);

  InitializeListHead (&ShellInfoObject.PendingFreeList.Link);
  ShellInfoObject.NewShellParametersProtocol = Parameters;
  ShellInfoObject.IsRootInstance             = FALSE;
  ShellEnvCacheInitialize ();
  ShellEnvListLoad (&ShellEnvCache);
  gBS->LocateProtocol (&gEfiUnicodeCollation2ProtocolGuid, NULL, (VOID **)&gShellCmdUnicodeCollation);
  InitializeListHead (&ShellMapList);
  ShellCmdCreateInitialMappings ();
  EFI_STATUS Status = ShellInitializeProtocol ();
  if (EFI_ERROR (Status)) {
    return Status;
  }
  ShellLibConstructor (ImageHandle, SystemTable);
  gEfiShellProtocol           = &mShellProtocol;
  gEfiShellParametersProtocol = Parameters;

  const CHAR16 *Given = EfiShellGetEnv (u"given");
  ExecTestRecord (u"NestGiven", Given != NULL ? Given : u"<none>");
  ExecTestRecord (u"NestRoot", EfiShellIsRootShell () ? u"root" : u"nested");
  // State of this shell only: its cwd and mappings die with it.
  EfiShellSetCurDir (NULL, u"FS1:\\");

  const CHAR16 *Line = (const CHAR16 *)u"";
  for (UINTN Index = 0; Index + 1 < Parameters->Argc; Index++) {
    if (StrCmp (Parameters->Argv[Index], u"-exit") == 0) {
      EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
      gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
      const CHAR16 *Options = (const CHAR16 *)Loaded->LoadOptions;
      const CHAR16 *Exit    = Options;
      while (*Exit != 0 && StrnCmp (Exit, u"-exit ", 6) != 0) {
        Exit++;
      }
      Line = *Exit != 0 ? Exit + 6 : Exit;
      break;
    }
  }
  EFI_STATUS CommandStatus = EFI_SUCCESS;
  Status                   = ShellRunApplicationLine (Line, &CommandStatus);

  ShellCmdFreeBufferList (&ShellInfoObject.PendingFreeList);
  ShellCleanUpProtocol (&mShellProtocol);
  ShellCmdFreeMapList ();
  ShellCmdFreeFileHandleList ();
  ShellEnvListFree (&ShellEnvCache);
  return EFI_ERROR (Status) ? Status : CommandStatus;
}
