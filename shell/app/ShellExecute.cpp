// Running images and command lines for the shell: ShellExecuteDevicePath, Execute nested or in
// place, and the environment that is in force while they run.
#include <shell/app/ShellProtocol.h>

#include <shell/app/ShellArguments.h>
#include <shell/app/ShellEnvVar.h>
#include <shell/app/ShellInfo.h>
#include <shell/app/ShellProtocolFiles.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/lib/ShellLib.h>

#include <Protocol/LoadedImage.h>
#include <Protocol/UnicodeCollation.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>
#include "ShellStrings.h"

ShellCommandLineRunner gShellCommandLineRunner;

namespace {

constexpr UINT32 kVolatileAtts = EFI_VARIABLE_BOOTSERVICE_ACCESS;

// What one variable named by a temporary environment was in the store before.
struct STORED_VARIABLE {
  CHAR16 *Name;
  CHAR16 *Value;        // NULL: not stored
  UINT32  Atts;
  CHAR16 *CacheValue;   // NULL: not cached
  UINT32  CacheAtts;
};

// A temporary environment: the variables given are set volatile in the cache, and in the store
// only where the store does not hold them non-volatile, so non-volatile storage is never
// written. Pop puts those names back as they were in the store and the cache; other variables
// keep what the command did to them.
struct TEMPORARY_ENVIRONMENT {
  STORED_VARIABLE *Stored;
  UINTN            Count;
  BOOLEAN          Active;
};

// Name=Value entries, the name not empty; an empty list is valid.
BOOLEAN
EnvironmentIsValid (const CHAR16 *const *Environment)
{
  for (const CHAR16 *const *Entry = Environment; *Entry != NULL; Entry++) {
    const CHAR16 *Equals = *Entry;
    while (*Equals != u'\0' && *Equals != u'=') {
      Equals++;
    }
    if (*Equals != u'=' || Equals == *Entry) {
      return FALSE;
    }
  }
  return TRUE;
}

VOID
FreeStored (TEMPORARY_ENVIRONMENT *Temporary)
{
  for (UINTN Index = 0; Index < Temporary->Count; Index++) {
    FreePool (Temporary->Stored[Index].Name);
    FreePool (Temporary->Stored[Index].Value);
    FreePool (Temporary->Stored[Index].CacheValue);
  }
  FreePool (Temporary->Stored);
  Temporary->Stored = NULL;
  Temporary->Count  = 0;
}

// Saves what the given names hold and sets them. Nothing changes on failure.
EFI_STATUS
PushEnvironment (const CHAR16 *const *Environment, TEMPORARY_ENVIRONMENT *Temporary)
{
  *Temporary = {};
  if (Environment == NULL || Environment[0] == NULL) {
    return EFI_SUCCESS;
  }
  UINTN Count = 0;
  while (Environment[Count] != NULL) {
    Count++;
  }
  Temporary->Stored = static_cast<STORED_VARIABLE *> (AllocateZeroPool (Count * sizeof (STORED_VARIABLE)));
  if (Temporary->Stored == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    const CHAR16 *Equals = Environment[Index];
    while (*Equals != u'=') {
      Equals++;
    }
    UINTN Length = (UINTN)(Equals - Environment[Index]);
    auto *Name   = static_cast<CHAR16 *> (AllocateZeroPool ((Length + 1) * sizeof (CHAR16)));
    if (Name == NULL) {
      FreeStored (Temporary);
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem (Name, Environment[Index], Length * sizeof (CHAR16));
    Temporary->Stored[Index].Name  = Name;
    Temporary->Stored[Index].Value = ShellReadVariable (Name, &ShellVariableGuid, &Temporary->Stored[Index].Atts);
    Temporary->Count               = Index + 1;
    const ShellEnvVarNode *Cached  = ShellEnvCacheFind (Name);
    if (Cached != NULL) {
      Temporary->Stored[Index].CacheValue = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Cached->Val), Cached->Val));
      Temporary->Stored[Index].CacheAtts  = Cached->Atts;
      if (Temporary->Stored[Index].CacheValue == NULL) {
        FreeStored (Temporary);
        return EFI_OUT_OF_RESOURCES;
      }
    }
  }
  Temporary->Active = TRUE;
  for (UINTN Index = 0; Index < Count; Index++) {
    const STORED_VARIABLE &Stored = Temporary->Stored[Index];
    const CHAR16          *Value  = Environment[Index] + StrLen (Stored.Name) + 1;
    BOOLEAN InStore = Stored.Value == NULL || (Stored.Atts & EFI_VARIABLE_NON_VOLATILE) == 0;
    if (*Value == u'\0') {
      ShellEnvCacheRemove (Stored.Name);
      if (InStore) {
        gRT->SetVariable (Stored.Name, &ShellVariableGuid, 0, 0, NULL);
      }
      continue;
    }
    ShellEnvCacheSet (Stored.Name, Value, StrSize (Value), kVolatileAtts);
    if (InStore) {
      gRT->SetVariable (Stored.Name, &ShellVariableGuid, kVolatileAtts, StrLen (Value) * sizeof (CHAR16),
                        const_cast<CHAR16 *> (Value));
    }
  }
  return EFI_SUCCESS;
}

// Puts back what the given names held: in the store only where it differs now.
VOID
PopEnvironment (TEMPORARY_ENVIRONMENT *Temporary)
{
  if (!Temporary->Active) {
    return;
  }
  for (UINTN Index = Temporary->Count; Index-- > 0;) {
    const STORED_VARIABLE &Stored = Temporary->Stored[Index];
    if (Stored.CacheValue != NULL) {
      ShellEnvCacheSet (Stored.Name, Stored.CacheValue, StrSize (Stored.CacheValue), Stored.CacheAtts);
    } else {
      ShellEnvCacheRemove (Stored.Name);
    }
    UINT32  Atts = 0;
    CHAR16 *Now  = ShellReadVariable (Stored.Name, &ShellVariableGuid, &Atts);
    BOOLEAN Present = Now != NULL;
    BOOLEAN Same    = (!Present && Stored.Value == NULL) ||
                   (Present && Stored.Value != NULL && Atts == Stored.Atts && StrCmp (Now, Stored.Value) == 0);
    FreePool (Now);
    if (Same) {
      continue;
    }
    if (Present && (Stored.Value == NULL || Atts != Stored.Atts)) {
      gRT->SetVariable (Stored.Name, &ShellVariableGuid, 0, 0, NULL);
    }
    if (Stored.Value != NULL) {
      gRT->SetVariable (Stored.Name, &ShellVariableGuid, Stored.Atts, StrLen (Stored.Value) * sizeof (CHAR16),
                        Stored.Value);
    }
  }
  FreeStored (Temporary);
  Temporary->Active = FALSE;
}

// Removes every '^' that stands right before '#', in place.
VOID
UnescapeCommentMarks (CHAR16 *Line)
{
  CHAR16 *To = Line;
  for (const CHAR16 *From = Line; *From != u'\0'; From++) {
    if (From[0] == u'^' && From[1] == u'#') {
      continue;
    }
    *To++ = *From;
  }
  *To = u'\0';
}

VOID
FreeArguments (CHAR16 **Argv, UINTN Argc)
{
  if (Argv == NULL) {
    return;
  }
  for (UINTN Index = 0; Index < Argc; Index++) {
    FreePool (Argv[Index]);
  }
  FreePool (Argv);
}

// Loads, checks and starts the image; Line is its load options for as long as it runs.
EFI_STATUS
StartShellImage (EFI_HANDLE Parent, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, CHAR16 *Line,
                 const CHAR16 *const *Environment, EFI_STATUS *StartImageStatus)
{
  EFI_HANDLE Image  = NULL;
  EFI_STATUS Status = gBS->LoadImage (FALSE, Parent, const_cast<EFI_DEVICE_PATH_PROTOCOL *> (DevicePath), NULL, 0,
                                      &Image);
  if (EFI_ERROR (Status)) {
    if (Image != NULL) {
      gBS->UnloadImage (Image);
    }
    return Status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  Status = gBS->OpenProtocol (Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **> (&Loaded), gImageHandle,
                              NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    gBS->UnloadImage (Image);   // nothing else would ever unload it
    return Status;
  }
  if (Loaded->ImageCodeType != EfiLoaderCode) {
    ShellLibPrintHii (-1, -1, NULL, STR_SHELL_NOT_APPLICATION, ShellInfoObject.ShellHiiHandle);
    gBS->UnloadImage (Image);
    return EFI_SUCCESS;
  }
  ASSERT (Loaded->LoadOptionsSize == 0);
  Loaded->LoadOptionsSize = (UINT32)StrSize (Line);
  Loaded->LoadOptions     = Line;

  EFI_SHELL_PARAMETERS_PROTOCOL Parameters = {};
  if (ShellInfoObject.NewShellParametersProtocol != NULL) {
    Parameters.StdIn  = ShellInfoObject.NewShellParametersProtocol->StdIn;
    Parameters.StdOut = ShellInfoObject.NewShellParametersProtocol->StdOut;
    Parameters.StdErr = ShellInfoObject.NewShellParametersProtocol->StdErr;
  }
  Status = ShellSplitArguments (Line, TRUE, &Parameters.Argv, &Parameters.Argc);
  SCOPE_GUARD FreeArgv ([&Parameters] { FreeArguments (Parameters.Argv, Parameters.Argc); });
  if (EFI_ERROR (Status)) {
    gBS->UnloadImage (Image);   // an image is never started with a half-split line
    return Status;
  }
  CHAR16 *ShellPath = EfiShellGetFilePathFromDevicePath (DevicePath);
  if (ShellPath != NULL) {
    if (Parameters.Argv == NULL) {
      Parameters.Argv = static_cast<CHAR16 **> (AllocateZeroPool (sizeof (CHAR16 *)));
      if (Parameters.Argv == NULL) {
        FreePool (ShellPath);
        gBS->UnloadImage (Image);
        return EFI_OUT_OF_RESOURCES;
      }
      Parameters.Argc = 1;
    }
    FreePool (Parameters.Argv[0]);
    Parameters.Argv[0] = ShellPath;
  }

  TEMPORARY_ENVIRONMENT Temporary;
  PushEnvironment (Environment, &Temporary);   // on failure it runs with the variables as they are
  SCOPE_GUARD Restore ([&Temporary] { PopEnvironment (&Temporary); });

  EFI_HANDLE Handle = Image;
  Status = gBS->InstallProtocolInterface (&Handle, &gEfiShellParametersProtocolGuid, EFI_NATIVE_INTERFACE, &Parameters);
  if (EFI_ERROR (Status)) {
    gBS->UnloadImage (Image);
    return Status;
  }
  EFI_STATUS ImageStatus = gBS->StartImage (Image, NULL, NULL);
  if (StartImageStatus != NULL) {
    *StartImageStatus = ImageStatus;
  }
  // An image that took the record off its handle itself has nothing left to uninstall.
  gBS->UninstallProtocolInterface (Image, &gEfiShellParametersProtocolGuid, &Parameters);
  return EFI_SUCCESS;
}

BOOLEAN
FileExists (const CHAR16 *Path)
{
  SHELL_FILE_HANDLE File = NULL;
  if (EFI_ERROR (EfiShellOpenFileByName (Path, &File, EFI_FILE_MODE_READ))) {
    return FALSE;
  }
  EfiShellCloseFile (File);
  return TRUE;
}

}  // namespace

EFI_STATUS
ShellExecuteDevicePath (const EFI_HANDLE *ParentImageHandle, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                        const CHAR16 *CommandLine, const CHAR16 *const *Environment, EFI_STATUS *StartImageStatus)
{
  if (ParentImageHandle == NULL || DevicePath == NULL || (Environment != NULL && !EnvironmentIsValid (Environment))) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Source = CommandLine != NULL ? CommandLine : u"";
  auto         *Line   = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Source), Source));
  if (Line == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UnescapeCommentMarks (Line);
  EFI_STATUS Status = StartShellImage (*ParentImageHandle, DevicePath, Line, Environment, StartImageStatus);
  FreePool (Line);
  return Status;
}

BOOLEAN
ShellNestingEnabled ()
{
  if ((ShellInfoObject.ShellInitSettings.StartFlags & SHELL_START_NO_NEST) == 0) {
    return TRUE;
  }
  UINT32  Atts  = 0;
  CHAR16 *Value = ShellReadVariable (u"nonesting", &ShellVariableGuid, &Atts);
  BOOLEAN Off   = Value != NULL && ShellCompareNoCase (Value, u"True") == 0;
  FreePool (Value);
  return !Off;
}

EFI_STATUS EFIAPI
EfiShellExecute (EFI_HANDLE *ParentImageHandle, CHAR16 *CommandLine, CHAR16 **Environment, EFI_STATUS *StatusCode)
{
  const CHAR16 *const *Variables = Environment;
  if (Variables != NULL && !EnvironmentIsValid (Variables)) {
    return EFI_INVALID_PARAMETER;
  }
  if (ShellNestingEnabled ()) {
    if (ParentImageHandle == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    EFI_DEVICE_PATH_PROTOCOL *ShellImage = AppendDevicePath (ShellInfoObject.ImageDevicePath,
                                                             ShellInfoObject.ImageFilePath);
    const CHAR16 *Prefix = u"Shell.efi -exit ";
    UINTN         Size   = StrSize (Prefix) + (CommandLine != NULL ? StrLen (CommandLine) * sizeof (CHAR16) : 0);
    auto         *Line   = static_cast<CHAR16 *> (AllocateZeroPool (Size));
    if (ShellImage == NULL || Line == NULL) {
      FreePool (ShellImage);
      FreePool (Line);
      return EFI_OUT_OF_RESOURCES;
    }
    StrCpyS (Line, Size / sizeof (CHAR16), Prefix);
    if (CommandLine != NULL) {
      StrCatS (Line, Size / sizeof (CHAR16), CommandLine);
    }
    EFI_STATUS Status = ShellExecuteDevicePath (ParentImageHandle, ShellImage, Line, Variables, StatusCode);
    FreePool (ShellImage);
    FreePool (Line);
    return Status;
  }

  TEMPORARY_ENVIRONMENT Temporary;
  EFI_STATUS            Status = PushEnvironment (Variables, &Temporary);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  ShellCommandLineRunner Runner        = gShellCommandLineRunner != NULL ? gShellCommandLineRunner : ShellRunApplicationLine;
  EFI_STATUS             CommandStatus = EFI_SUCCESS;
  Status = Runner (CommandLine != NULL ? CommandLine : u"", &CommandStatus);
  if (StatusCode != NULL) {
    *StatusCode = CommandStatus;
  }
  PopEnvironment (&Temporary);
  return Status;
}

EFI_STATUS
ShellRunApplicationLine (const CHAR16 *CommandLine, EFI_STATUS *CommandStatus)
{
  if (CommandLine == NULL || CommandStatus == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16   **Argv   = NULL;
  UINTN      Argc   = 0;
  EFI_STATUS Status = ShellSplitArguments (CommandLine, TRUE, &Argv, &Argc);
  SCOPE_GUARD FreeArgv ([&Argv, &Argc] { FreeArguments (Argv, Argc); });
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Argc == 0) {
    *CommandStatus = EFI_SUCCESS;
    return EFI_SUCCESS;
  }
  CHAR16 *Path = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Argv[0]), Argv[0]));
  if (Path != NULL && !FileExists (Path)) {
    UINTN Size  = StrSize (Path) + 4 * sizeof (CHAR16);
    auto *WithExtension = static_cast<CHAR16 *> (AllocateZeroPool (Size));
    if (WithExtension != NULL) {
      StrCpyS (WithExtension, Size / sizeof (CHAR16), Path);
      StrCatS (WithExtension, Size / sizeof (CHAR16), u".efi");
    }
    FreePool (Path);
    Path = WithExtension != NULL && FileExists (WithExtension) ? WithExtension : NULL;
    if (Path == NULL) {
      FreePool (WithExtension);
      return EFI_NOT_FOUND;
    }
  }
  if (Path == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = EfiShellGetDevicePathFromFilePath (Path);
  FreePool (Path);
  if (DevicePath == NULL) {
    return EFI_NOT_FOUND;
  }
  Status = ShellExecuteDevicePath (&gImageHandle, DevicePath, CommandLine, NULL, CommandStatus);
  FreePool (DevicePath);
  return Status;
}
