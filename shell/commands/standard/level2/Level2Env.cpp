// set (shell variables), parse (columns of standard-format output) and vol (volume labels).
#include "Level2Commands.h"

#include <Guid/FileInfo.h>
#include <Guid/GlobalVariable.h>
#include <Protocol/LoadedImage.h>

#include <shell/cmdlib/ShellCommandLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

const ShellOptionItem mSetOptions[]   = { { u"-d", ShellOptionValue }, { u"-v", ShellOptionFlag }, { NULL, ShellOptionFlag } };
const ShellOptionItem mParseOptions[] = { { u"-i", ShellOptionValue }, { u"-s", ShellOptionValue }, { NULL, ShellOptionFlag } };

constexpr const CHAR16 *kSection = u"ShellCommand,";

const CHAR16 *
Positional (const ShellOptionPackage *Package, UINTN Position)
{
  return Package != NULL ? ShellLibGetPositional (Package, Position) : NULL;
}

BOOLEAN
StartsWith (const CHAR16 *Text, const CHAR16 *Prefix)
{
  return StrnCmp (Text, Prefix, StrLen (Prefix)) == 0;
}

// The value of the field that starts at Field: up to the next comma-and-quote sequence, leading
// blanks and one pair of quotes removed, "^^" read as '^' and "^"" as '"'.
CHAR16 *
FieldValue (const CHAR16 *Field)
{
  const CHAR16 *End = StrStr (Field, u",\"");
  UINTN         Length = End != NULL ? static_cast<UINTN> (End - Field) : StrLen (Field);
  while (Length > 0 && *Field == u' ') {
    Field++;
    Length--;
  }
  if (Length > 0 && *Field == u'"') {
    Field++;
    Length--;
  }
  if (Length > 0 && Field[Length - 1] == u'"') {
    Length--;
  }
  CHAR16 *Value = static_cast<CHAR16 *> (AllocateZeroPool ((Length + 1) * sizeof (CHAR16)));
  if (Value == NULL) {
    return NULL;
  }
  UINTN Out = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Field[Index] == u'^' && Index + 1 < Length && (Field[Index + 1] == u'^' || Field[Index + 1] == u'"')) {
      Index++;
    }
    Value[Out++] = Field[Index];
  }
  return Value;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunSet (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellCmdLibInitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"set", mSetOptions, &Package, FALSE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD   FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  const CHAR16 *Name     = Positional (Package, 1);
  const CHAR16 *Value    = Positional (Package, 2);
  BOOLEAN       Delete   = Package != NULL && ShellLibGetOptionFlag (Package, u"-d");
  BOOLEAN       Volatile = Package != NULL && ShellLibGetOptionFlag (Package, u"-v");
  if (Positional (Package, 3) != NULL || (Delete && Name != NULL)) {
    Level2Print (STR_LEVEL2_GEN_TOO_MANY, u"set");
    return SHELL_INVALID_PARAMETER;
  }
  if (Delete) {
    const CHAR16 *Target = ShellLibGetOptionValue (Package, u"-d");
    if (Target == NULL) {
      Level2Print (STR_LEVEL2_GEN_NO_VALUE, u"set", u"-d");
      return SHELL_INVALID_PARAMETER;
    }
    if (gEfiShellProtocol == NULL || EFI_ERROR (gEfiShellProtocol->SetEnv (Target, u"", Volatile))) {
      Level2Print (STR_LEVEL2_SET_ND, u"set", Target);
      return SHELL_DEVICE_ERROR;
    }
    return SHELL_SUCCESS;
  }
  if (Name == NULL) {
    const CHAR16 *Names = gEfiShellProtocol != NULL ? gEfiShellProtocol->GetEnv (NULL) : NULL;
    for (const CHAR16 *Walk = Names; Walk != NULL && *Walk != 0; Walk += StrLen (Walk) + 1) {
      const CHAR16 *Text = gEfiShellProtocol->GetEnv (Walk);
      Level2Print (STR_LEVEL2_SET_DISP, Walk, Text != NULL ? Text : u"");
    }
    return SHELL_SUCCESS;
  }
  if (Value == NULL) {
    const CHAR16 *Text = ShellLibGetEnv (Name);
    if (Text == NULL) {
      Level2Print (STR_LEVEL2_SET_NF, u"set", Name);
      return SHELL_NOT_FOUND;
    }
    Level2Print (STR_LEVEL2_SET_DISP, Name, Text);
    return SHELL_SUCCESS;
  }
  EFI_STATUS Status = gEfiShellProtocol != NULL ? gEfiShellProtocol->SetEnv (Name, Value, Volatile) : EFI_UNSUPPORTED;
  if (EFI_ERROR (Status)) {
    Level2Print (STR_LEVEL2_SET_ERROR_SET, u"set", Name);
    return static_cast<SHELL_STATUS> (Status & ~MAX_BIT);
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI
ShellCommandRunParse (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"parse", mParseOptions, &Package, FALSE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  BOOLEAN           Streaming = FALSE;
  SHELL_FILE_HANDLE Input     = NULL;
  if (!EFI_ERROR (ShellLibOpenFileByName (u">i", &Input, EFI_FILE_MODE_READ, 0))) {
    UINT64 Position = 0;
    UINT16 Probe    = 0;
    UINTN  Size     = sizeof (Probe);
    if (!EFI_ERROR (gEfiShellProtocol->GetFilePosition (Input, &Position)) &&
        !EFI_ERROR (ShellLibReadFile (Input, &Size, &Probe)) && Size == sizeof (Probe)) {
      gEfiShellProtocol->SetFilePosition (Input, Position);
      Streaming = TRUE;
    }
    // ">i" is the command's own standard input: it stays open.
  }
  UINTN First  = Streaming ? 1 : 2;
  UINTN Wanted = First + 1;
  if (Positional (Package, Wanted) == NULL) {
    Level2Print (STR_LEVEL2_GEN_TOO_FEW, u"parse");
    return SHELL_INVALID_PARAMETER;
  }
  if (Positional (Package, Wanted + 1) != NULL) {
    Level2Print (STR_LEVEL2_GEN_TOO_MANY, u"parse");
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *FileName = Streaming ? u">i" : Positional (Package, 1);
  const CHAR16 *Table    = Positional (Package, First);
  UINTN         Column   = ShellLibStringToUintn (Positional (Package, Wanted));
  const CHAR16 *InstanceText = Package != NULL ? ShellLibGetOptionValue (Package, u"-i") : NULL;
  const CHAR16 *SectionText  = Package != NULL ? ShellLibGetOptionValue (Package, u"-s") : NULL;
  UINTN         Instance     = InstanceText != NULL ? ShellLibStringToUintn (InstanceText) : 0;
  UINTN         Section      = SectionText != NULL ? ShellLibStringToUintn (SectionText) : 1;

  SHELL_FILE_HANDLE File = NULL;
  if (EFI_ERROR (ShellLibOpenFileByName (FileName, &File, EFI_FILE_MODE_READ, 0))) {
    Level2Print (STR_LEVEL2_GEN_FILE_OPEN_FAIL, u"parse", FileName);
    return SHELL_NOT_FOUND;
  }
  SCOPE_GUARD CloseFile ([&File, Streaming] {
    if (!Streaming) {
      ShellLibCloseFile (&File);
    }
  });
  if (!Streaming && !EFI_ERROR (ShellLibIsDirectory (FileName))) {
    Level2Print (STR_LEVEL2_GEN_NOT_FILE, u"parse", FileName);
    return SHELL_NOT_FOUND;
  }
  BOOLEAN Ascii    = FALSE;
  UINTN   Sections = 0;
  CHAR16 *Line     = NULL;
  while (Sections < Section) {
    FreePool (Line);
    Line = ShellLibReadLine (File, &Ascii);
    if (Line == NULL || (Streaming && Line[0] == 0)) {
      FreePool (Line);
      return SHELL_NOT_FOUND;
    }
    if (StartsWith (Line, kSection)) {
      Sections++;
    }
  }
  FreePool (Line);
  UINTN Record = 0;
  for (;;) {
    Line = ShellLibReadLine (File, &Ascii);
    if (Line == NULL || Line[0] == 0 || StartsWith (Line, kSection)) {
      break;
    }
    POOL_OWNER  FreeLine (Line);
    if (!StartsWith (Line, Table)) {
      continue;
    }
    Record++;
    if (Instance != 0 && Record != Instance) {
      continue;
    }
    const CHAR16 *Field = Line;
    UINTN         Found = 1;
    while (Found < Column) {
      const CHAR16 *Next = StrStr (Field, u",\"");
      if (Next == NULL) {
        break;
      }
      Field = Next + 1;
      Found++;
    }
    if (Found < Column) {
      if (Found + 1 == Column) {
        Level2Print (STR_LEVEL2_GEN_NO_VALUE, u"parse", u"Column Index");
        Result = SHELL_INVALID_PARAMETER;
      }
      continue;
    }
    CHAR16 *Value = FieldValue (Field);
    if (Value == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    ShellLibPrintFormat (-1, -1, u"%s\r\n", static_cast<const CHAR16 *> (Value));
    FreePool (Value);
  }
  FreePool (Line);
  // A table without any record in the section is not found.
  return Record == 0 ? SHELL_NOT_FOUND : Result;
}

namespace {

const ShellOptionItem mVolOptions[] = { { u"-d", ShellOptionFlag }, { u"-n", ShellOptionValue }, { NULL, ShellOptionFlag } };

EFI_FILE_SYSTEM_INFO *
ReadVolumeRecord (EFI_FILE_PROTOCOL *Root, UINTN Extra)
{
  UINTN Size = 0;
  if (Root->GetInfo (Root, &gEfiFileSystemInfoGuid, &Size, NULL) != EFI_BUFFER_TOO_SMALL || Size == 0) {
    return NULL;
  }
  EFI_FILE_SYSTEM_INFO *Info = static_cast<EFI_FILE_SYSTEM_INFO *> (AllocateZeroPool (Size + Extra));
  if (Info != NULL && EFI_ERROR (Root->GetInfo (Root, &gEfiFileSystemInfoGuid, &Size, Info))) {
    FreePool (Info);
    Info = NULL;
  }
  return Info;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunVol (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellCmdLibInitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"vol", mVolOptions, &Package, FALSE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  if (Positional (Package, 2) != NULL) {
    Level2Print (STR_LEVEL2_GEN_TOO_MANY, u"vol");
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *Volume = Positional (Package, 1);
  if (Volume == NULL) {
    Volume = ShellLibGetCurDir (NULL);
    if (Volume == NULL) {
      Level2Print (STR_LEVEL2_GEN_NO_CWD, u"vol");
      return SHELL_NOT_FOUND;
    }
  }
  UINTN Length = 0;
  while (Volume[Length] != 0 && Volume[Length] != u':' && Volume[Length] != u'\\') {
    Length++;
  }
  CHAR16 *Root = EfiLibCatFormat (NULL, u"%.*s:\\", Length, Volume);
  if (Root == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  POOL_OWNER    FreeRoot (Root);
  BOOLEAN       Delete = Package != NULL && ShellLibGetOptionFlag (Package, u"-d");
  BOOLEAN       Name   = Package != NULL && ShellLibGetOptionFlag (Package, u"-n");
  const CHAR16 *Label  = Name ? ShellLibGetOptionValue (Package, u"-n") : NULL;
  if (Delete && Name) {
    Level2Print (STR_LEVEL2_GEN_FLAG_CONFLICT, u"vol", u"-d", u"-n");
    return SHELL_INVALID_PARAMETER;
  }
  if (Name && Label == NULL) {
    Level2Print (STR_LEVEL2_GEN_NO_VALUE, u"vol", u"-n");
    return SHELL_INVALID_PARAMETER;
  }
  if (Label != NULL) {
    if (StrLen (Label) > 11) {
      Level2Print (STR_LEVEL2_GEN_PARAM_INV_FLAG, u"vol", Label, u"-n");
      return SHELL_INVALID_PARAMETER;
    }
    for (const CHAR16 *Walk = Label; *Walk != 0; Walk++) {
      CHAR16 One[2] = { *Walk, 0 };
      if (StrStr (u"%^*+=[]|:;<>?/\" ", One) != NULL) {
        Level2Print (STR_LEVEL2_GEN_PARAM_INV, u"vol", Label);
        return SHELL_INVALID_PARAMETER;
      }
    }
  }
  BOOLEAN           Change = Delete || Label != NULL;
  SHELL_FILE_HANDLE Handle = NULL;
  if (EFI_ERROR (gEfiShellProtocol->OpenFileByName (Root, &Handle,
                                                     Change ? EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE : EFI_FILE_MODE_READ))) {
    Level2Print (STR_LEVEL2_GEN_FILE_OPEN_FAIL, u"vol", static_cast<const CHAR16 *> (Root));
    return SHELL_ACCESS_DENIED;
  }
  SCOPE_GUARD        CloseRoot ([Handle] { gEfiShellProtocol->CloseFile (Handle); });
  EFI_FILE_PROTOCOL *File = reinterpret_cast<EFI_FILE_PROTOCOL *> (Handle);
  const CHAR16      *New  = Delete ? u"" : Label;
  EFI_FILE_SYSTEM_INFO *Info = ReadVolumeRecord (File, New != NULL ? StrSize (New) : 0);
  if (Info == NULL) {
    Level2Print (STR_LEVEL2_GEN_FILE_AD, u"vol", static_cast<const CHAR16 *> (Root));
    return SHELL_ACCESS_DENIED;
  }
  if (New != NULL) {
    CopyMem (Info->VolumeLabel, New, StrSize (New));
    Info->Size = SIZE_OF_EFI_FILE_SYSTEM_INFO + StrSize (New);
    if (EFI_ERROR (File->SetInfo (File, &gEfiFileSystemInfoGuid, static_cast<UINTN> (Info->Size), Info))) {
      FreePool (Info);
      Level2Print (STR_LEVEL2_GEN_FILE_AD, u"vol", static_cast<const CHAR16 *> (Root));
      return SHELL_ACCESS_DENIED;
    }
    FreePool (Info);
    Info = ReadVolumeRecord (File, 0);
    if (Info == NULL) {
      Level2Print (STR_LEVEL2_GEN_FILE_AD, u"vol", static_cast<const CHAR16 *> (Root));
      return SHELL_ACCESS_DENIED;
    }
  }
  Level2Print (STR_LEVEL2_VOL_OUTPUT, static_cast<const CHAR16 *> (Info->VolumeLabel), Info->ReadOnly ? u"r" : u"rw",
               Info->VolumeSize, Info->FreeSpace, Info->BlockSize);
  FreePool (Info);
  return SHELL_SUCCESS;
}

namespace {

const ShellOptionItem mResetOptions[] = {
  { u"-w", ShellOptionValue }, { u"-s", ShellOptionValue }, { u"-c", ShellOptionValue }, { u"-fwui", ShellOptionFlag },
  { NULL, ShellOptionFlag },
};

constexpr UINT32 kOsIndicationsAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                            EFI_VARIABLE_RUNTIME_ACCESS;

// Asks for a boot into the firmware's user interface when the firmware supports it.
SHELL_STATUS
RequestFirmwareUi ()
{
  UINT64 Supported = 0;
  UINTN  Size      = sizeof (Supported);
  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *> (u"OsIndicationsSupported"), &gEfiGlobalVariableGuid, NULL, &Size,
                                   &Supported))) {
    return SHELL_UNSUPPORTED;
  }
  if ((Supported & EFI_OS_INDICATIONS_BOOT_TO_FW_UI) == 0) {
    return SHELL_SUCCESS;
  }
  UINT64 Indications = 0;
  Size               = sizeof (Indications);
  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *> (u"OsIndications"), &gEfiGlobalVariableGuid, NULL, &Size,
                                   &Indications))) {
    Indications = 0;
  }
  Indications |= EFI_OS_INDICATIONS_BOOT_TO_FW_UI;
  if (EFI_ERROR (gRT->SetVariable (const_cast<CHAR16 *> (u"OsIndications"), &gEfiGlobalVariableGuid, kOsIndicationsAttributes,
                                   sizeof (Indications), &Indications))) {
    return SHELL_UNSUPPORTED;
  }
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunReset (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"reset", mResetOptions, &Package, FALSE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  BOOLEAN Warm     = Package != NULL && ShellLibGetOptionFlag (Package, u"-w");
  BOOLEAN Shutdown = Package != NULL && ShellLibGetOptionFlag (Package, u"-s");
  BOOLEAN Cold     = Package != NULL && ShellLibGetOptionFlag (Package, u"-c");
  if (Positional (Package, 1) != NULL || (Warm && (Shutdown || Cold)) || (Shutdown && Cold)) {
    ShellLibFreeOptionPackage (Package);
    Level2Print (STR_LEVEL2_GEN_TOO_MANY, u"reset");
    return SHELL_INVALID_PARAMETER;
  }
  if (Package != NULL && ShellLibGetOptionFlag (Package, u"-fwui")) {
    Result = RequestFirmwareUi ();
    if (Result != SHELL_SUCCESS) {
      ShellLibFreeOptionPackage (Package);
      return Result;
    }
  }
  const CHAR16  *Option = Warm ? u"-w" : Shutdown ? u"-s" : u"-c";
  const CHAR16  *Text   = Package != NULL ? ShellLibGetOptionValue (Package, Option) : NULL;
  CHAR16        *Data   = Text != NULL ? static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Text), Text)) : NULL;
  UINTN          Size   = Data != NULL ? StrSize (Data) : 0;
  EFI_RESET_TYPE Kind   = Warm ? EfiResetWarm : Shutdown ? EfiResetShutdown : EfiResetCold;
  // Nothing of the command is left over when the machine goes down.
  ShellLibFreeOptionPackage (Package);
  if (Shutdown) {
    ShellLibPrintFormat (-1, -1, u"Reset with %s (%d bytes)", Data != NULL ? static_cast<const CHAR16 *> (Data) : u"",
                         static_cast<UINT32> (Size));
  }
  gRT->ResetSystem (Kind, EFI_SUCCESS, Size, Data);
  FreePool (Data);
  return SHELL_SUCCESS;
}

namespace {

const ShellOptionItem mLoadOptions[] = { { u"-nc", ShellOptionFlag }, { NULL, ShellOptionFlag } };

EFI_STATUS
LoadDriverImage (const CHAR16 *FileName, BOOLEAN Connect)
{
  ShellCmdLibInitialize ();
  EFI_DEVICE_PATH_PROTOCOL *Path = gEfiShellProtocol->GetDevicePathFromFilePath (FileName);
  if (Path == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  POOL_OWNER  FreePath (Path);
  EFI_HANDLE  Image  = NULL;
  EFI_STATUS  Status = gBS->LoadImage (FALSE, gImageHandle, Path, NULL, 0, &Image);
  if (EFI_ERROR (Status)) {
    Level2Print (STR_LEVEL2_LOAD_NOT_IMAGE, FileName);
    return Status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  Status = gBS->OpenProtocol (Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **> (&Loaded), gImageHandle, NULL,
                              EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status) || Loaded == NULL ||
      (Loaded->ImageCodeType != EfiBootServicesCode && Loaded->ImageCodeType != EfiRuntimeServicesCode)) {
    Level2Print (STR_LEVEL2_LOAD_NOT_DRIVER, FileName);
    // The image never ran: it is unloaded again.
    gBS->UnloadImage (Image);
    return EFI_INVALID_PARAMETER;
  }
  Status = gBS->StartImage (Image, NULL, NULL);
  if (EFI_ERROR (Status)) {
    Level2Print (STR_LEVEL2_LOAD_ERROR, FileName, Status);
    return Status;
  }
  Level2Print (STR_LEVEL2_LOAD_LOADED, FileName, reinterpret_cast<UINTN> (Loaded->ImageBase), Status);
  if (Connect) {
    UINTN       Count   = 0;
    EFI_HANDLE *Handles = NULL;
    Status              = gBS->LocateHandleBuffer (AllHandles, NULL, NULL, &Count, &Handles);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      gBS->ConnectController (Handles[Index], NULL, NULL, TRUE);
    }
    FreePool (Handles);
  }
  return EFI_SUCCESS;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunLoad (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"load", mLoadOptions, &Package, FALSE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  if (Positional (Package, 1) == NULL) {
    Level2Print (STR_LEVEL2_GEN_TOO_FEW, u"load");
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN    Connect = !ShellLibGetOptionFlag (Package, u"-nc");
  EFI_STATUS Last    = EFI_SUCCESS;
  BOOLEAN    Failed  = FALSE;
  for (UINTN Position = 1; Positional (Package, Position) != NULL; Position++) {
    const CHAR16        *Argument = Positional (Package, Position);
    EFI_SHELL_FILE_INFO *List     = NULL;
    if (EFI_ERROR (ShellLibOpenFileList (Argument, EFI_FILE_MODE_READ, &List)) || List == NULL) {
      Level2Print (STR_LEVEL2_GEN_FILE_NF, u"load", Argument);
      Result = SHELL_NOT_FOUND;
      continue;
    }
    for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link); Link = GetNextNode (&List->Link, Link)) {
      const EFI_SHELL_FILE_INFO *Entry = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link);
      // A directory is no image (some firmware's LoadImage even faults on one); "." and ".." of
      // a pattern's folder are passed over without a word.
      if (Entry->Info != NULL && (Entry->Info->Attribute & EFI_FILE_DIRECTORY) != 0) {
        if (Entry->FileName != NULL && StrCmp (Entry->FileName, u".") != 0 && StrCmp (Entry->FileName, u"..") != 0) {
          Level2Print (STR_LEVEL2_LOAD_DIRECTORY, Entry->FullName);
        }
        continue;
      }
      EFI_STATUS Status = LoadDriverImage (Entry->FullName, Connect);
      if (!Failed) {
        Last   = Status;
        Failed = EFI_ERROR (Status);
      }
    }
    EFI_STATUS Freed = ShellLibFreeFileList (&List);
    if (EFI_ERROR (Freed) && !Failed) {
      Last   = Freed;
      Failed = TRUE;
    }
  }
  if (EFI_ERROR (Last) && Result == SHELL_SUCCESS) {
    Result = SHELL_DEVICE_ERROR;
  }
  return Result;
}
