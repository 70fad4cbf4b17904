// dh: the handle database, by handle or by protocol, with the driver-model relations (-d), the
// standard-format lines (-sfo) and the name/GUID translation of "decode".
#include "shell/commands/standard/driver1/Driver1Commands.h"

#include <Protocol/ComponentName.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/LoadedImage.h>
#include <hii/HiiLib.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

using namespace driver1;

namespace {

constexpr ShellOptionItem mDhOptions[] = {
  { u"-p", ShellOptionValue },
  { u"-d", ShellOptionFlag },
  { u"-v", ShellOptionFlag },
  { u"-verbose", ShellOptionFlag },
  { u"-sfo", ShellOptionFlag },
  { u"-l", ShellOptionValue },
  { NULL, ShellOptionFlag },
};

struct DhRun {
  BOOLEAN      Verbose;
  BOOLEAN      Sfo;
  BOOLEAN      DriverInfo;
  const CHAR8 *Language;
};

const CHAR16 *
Or (const CHAR16 *Text, const CHAR16 *Fallback)
{
  return Text != NULL ? Text : Fallback;
}

UINTN
Number (EFI_HANDLE Handle)
{
  return HandleParsingHandleToIndex (Handle);
}

// The shell's name for a device (component name, else device path), new pool memory or NULL.
CHAR16 *
DeviceName (EFI_HANDLE Handle, const CHAR8 *Language)
{
  CHAR16 *Name = NULL;
  if (gEfiShellProtocol == NULL || gEfiShellProtocol->GetDeviceName == NULL ||
      EFI_ERROR (gEfiShellProtocol->GetDeviceName (Handle, EFI_DEVICE_NAME_USE_COMPONENT_NAME |
                                                             EFI_DEVICE_NAME_USE_DEVICE_PATH,
                                                   const_cast<CHAR8 *> (Language), &Name))) {
    return NULL;
  }
  return Name;
}

// Appends Name with every '%' doubled, so that the text can serve as a format.
VOID
AppendEscaped (TextBuilder &Text, const CHAR16 *Name)
{
  for (; *Name != 0; Name++) {
    if (*Name == u'%') {
      Text.Append (u"%%%%");
    } else {
      Text.Append (u"%c", *Name);
    }
  }
}

// The names of the handle's protocols. Formatted: a text to print as a format, names between
// colour markers and dumps with their own; else plain names (the -sfo field).
CHAR16 *
ProtocolListText (EFI_HANDLE Handle, const CHAR8 *Language, const CHAR16 *Separator, BOOLEAN Verbose,
                  BOOLEAN ExtraInfo, BOOLEAN Formatted = TRUE)
{
  EFI_GUID **Guids = NULL;
  UINTN      Count = 0;
  if (EFI_ERROR (gBS->ProtocolsPerHandle (Handle, &Guids, &Count))) {
    return NULL;
  }
  TextBuilder Text;
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Text.Length != 0) {
      Text.Append (u"%s", Separator);
    }
    if (Formatted) {
      Text.Append (u"%%H");
    }
    CHAR16 *Name = HandleParsingGuidToName (Guids[Index], Language);
    if (Name != NULL) {
      AppendEscaped (Text, Name);
      FreePool (Name);
    } else {
      Text.Append (u"%g", static_cast<const EFI_GUID *> (Guids[Index]));
    }
    if (Formatted) {
      Text.Append (u"%%N");
    }
    VOID *Interface = NULL;
    if (Verbose && !EFI_ERROR (gBS->HandleProtocol (Handle, Guids[Index], &Interface))) {
      Text.Append (u"(%%H%lx%%N)", (UINT64)(UINTN)Interface);
    }
    if (ExtraInfo) {
      CHAR16 *Dump = HandleParsingDumpProtocolInfo (Handle, Guids[Index], Verbose);
      if (Dump != NULL) {
        if (Verbose) {
          Text.Append (u"%s%s", Separator, static_cast<const CHAR16 *> (Dump));
        } else {
          Text.Append (u"(%s)", static_cast<const CHAR16 *> (Dump));
        }
        FreePool (Dump);
      }
    }
  }
  if (Text.Length != 0) {
    Text.Append (u"%s", Separator);
  }
  FreePool (Guids);
  return Text.Take ();
}

// Prints message Id whose only "%s" receives Text as a format of its own (its colour markers
// take effect); the conversions before the "%s" take Arguments.
VOID
PrintWithFormattedText (EFI_STRING_ID Id, const CHAR16 *Text, const PRINT_ARGS &Arguments)
{
  CHAR16 *Message = HiiFetchString (HiiHandle (), Id, NULL);
  if (Message == NULL) {
    return;
  }
  CHAR16 *Slot = StrStr (Message, u"%s");
  if (Slot == NULL) {
    ShellLibPrintFormatArgs (-1, -1, Message, Arguments);
  } else {
    *Slot = 0;
    ShellLibPrintFormatArgs (-1, -1, Message, Arguments);
    if (Text != NULL) {
      ShellLibPrintFormatArgs (-1, -1, Text, PrintArguments ());
    }
    ShellLibPrintFormatArgs (-1, -1, Slot + 2, PrintArguments ());
  }
  FreePool (Message);
}

// The name of a managing driver: its component name, else its image path.
CHAR16 *
DriverName (EFI_HANDLE Driver, const CHAR8 *Language)
{
  CHAR16 *Name = NULL;
  if (!EFI_ERROR (DhGetComponentName (Driver, Language, &Name)) ||
      !EFI_ERROR (DhGetDriverImagePath (Driver, &Name))) {
    return Name;
  }
  return NULL;
}

struct HandleSet {
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  ~HandleSet () { FreePool (Handles); }
};

// The controller section; FALSE when its last name lookup failed.
BOOLEAN
ControllerSection (EFI_HANDLE Handle, const CHAR8 *Language)
{
  HandleSet Drivers, Parents, Children;
  HandleParsingFindByRelationship (NULL, Handle, HandleRelationDriverBinding | HandleRelationDeviceDriver,
                                   &Drivers.Count, &Drivers.Handles);
  HandleParsingFindByRelationship (NULL, Handle, HandleRelationParent, &Parents.Count, &Parents.Handles);
  HandleParsingFindChildControllers (Handle, &Children.Count, &Children.Handles);
  if (Drivers.Count == 0 && Parents.Count == 0 && Children.Count == 0) {
    return TRUE;
  }
  BOOLEAN Named = TRUE;
  CHAR16 *Name  = DeviceName (Handle, Language);
  Named         = Name != NULL;
  ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER1, HiiHandle (), Or (Name, u"<Unknown>"));
  FreePool (Name);

  EFI_DEVICE_PATH_PROTOCOL *Path     = NULL;
  CHAR16                   *PathText = NULL;
  if (!EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **> (&Path)))) {
    PathText = DevicePathToText (Path, TRUE, FALSE);
  }
  const CHAR16 *Type = Parents.Count == 0 ? u"ROOT" : (Children.Count != 0 ? u"BUS" : u"DEVICE");
  ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER2, HiiHandle (), Or (PathText, u"<None>"), Type,
                    HasConfiguration (Handle) ? u"YES" : u"NO", HasDiagnostics (Handle) ? u"YES" : u"NO");
  FreePool (PathText);

  ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER3, HiiHandle (), Drivers.Count != 0 ? u"" : u"<None>");
  for (UINTN Index = 0; Index < Drivers.Count; Index++) {
    Name  = DriverName (Drivers.Handles[Index], Language);
    Named = Name != NULL;
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER4B, HiiHandle (), Number (Drivers.Handles[Index]),
                      Or (Name, u"<Unknown>"));
    FreePool (Name);
  }
  ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER5, HiiHandle (), Parents.Count != 0 ? u"" : u"<None>");
  for (UINTN Index = 0; Index < Parents.Count; Index++) {
    Name  = DeviceName (Parents.Handles[Index], Language);
    Named = Name != NULL;
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER5B, HiiHandle (), Number (Parents.Handles[Index]), Or (Name, u"<Unknown>"));
    FreePool (Name);
  }
  ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER6, HiiHandle (), Children.Count != 0 ? u"" : u"<None>");
  for (UINTN Index = 0; Index < Children.Count; Index++) {
    Name  = DeviceName (Children.Handles[Index], Language);
    Named = Name != NULL;
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER6B, HiiHandle (), Number (Children.Handles[Index]), Or (Name, u"<Unknown>"));
    FreePool (Name);
  }
  return Named;
}

VOID
DriverSection (EFI_HANDLE Handle, const CHAR8 *Language)
{
  EFI_DRIVER_BINDING_PROTOCOL *Binding = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (Handle, &gEfiDriverBindingProtocolGuid, reinterpret_cast<VOID **> (&Binding),
                                    gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Binding == NULL) {
    return;
  }
  HandleSet Controllers;
  HandleParsingFindByRelationship (Handle, NULL, HandleRelationDevice | HandleRelationController, &Controllers.Count,
                                   &Controllers.Handles);
  UINTN ChildCount = 0;
  for (UINTN Index = 0; Index < Controllers.Count; Index++) {
    HandleSet Children;
    HandleParsingFindByRelationship (Handle, Controllers.Handles[Index], HandleRelationDevice | HandleRelationChild,
                                     &Children.Count, &Children.Handles);
    ChildCount += Children.Count;
  }
  CHAR16 *Name = NULL;
  DhGetComponentName (Handle, Language, &Name);
  ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER7, HiiHandle (), Number (Handle), Or (Name, u"<Unknown>"));
  FreePool (Name);
  Name = NULL;
  DhGetDriverImagePath (Handle, &Name);
  ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER7B, HiiHandle (), Or (Name, u"<Unknown>"));
  FreePool (Name);
  const CHAR16 *Type = ChildCount != 0 ? u"Bus" : (Controllers.Count != 0 ? u"Device" : u"<Unknown>");
  ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER8, HiiHandle (), Binding->Version, Type,
                    HasConfiguration (Handle) ? u"YES" : u"NO", HasDiagnostics (Handle) ? u"YES" : u"NO");
  if (Controllers.Count == 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER9, HiiHandle (), u"None");
    return;
  }
  ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER9, HiiHandle (), u"");
  for (UINTN Index = 0; Index < Controllers.Count; Index++) {
    Name = DeviceName (Controllers.Handles[Index], Language);
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER9B, HiiHandle (), Number (Controllers.Handles[Index]),
                      Or (Name, u"<Unknown>"));
    FreePool (Name);
    HandleSet Children;
    HandleParsingFindByRelationship (Handle, Controllers.Handles[Index], HandleRelationDevice | HandleRelationChild,
                                     &Children.Count, &Children.Handles);
    for (UINTN Child = 0; Child < Children.Count; Child++) {
      Name = DeviceName (Children.Handles[Child], Language);
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DRIVER6C, HiiHandle (), Number (Children.Handles[Child]),
                        Or (Name, u"<Unknown>"));
      FreePool (Name);
    }
  }
}

VOID
DisplayHandle (EFI_HANDLE Handle, const DhRun &Run, BOOLEAN Multiple)
{
  if (Run.Sfo) {
    CHAR16 *Text = ProtocolListText (Handle, Run.Language, u";", FALSE, FALSE, FALSE);
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_SFO, HiiHandle (), Multiple ? u"HandlesInfo" : u"HandleInfo", u"DriverName",
                      u"ControllerName", Number (Handle), u"DevPath", Or (Text, u""));
    FreePool (Text);
    return;
  }
  if (Multiple) {
    CHAR16 *Text = ProtocolListText (Handle, Run.Language, u" ", Run.Verbose, TRUE);
    PrintWithFormattedText (STR_DRIVER1_DH_OUTPUT, Text, PrintArguments (Number (Handle)));
    FreePool (Text);
  } else if (Run.Verbose) {
    CHAR16 *Text = ProtocolListText (Handle, Run.Language, u"\r\n", TRUE, TRUE);
    PrintWithFormattedText (STR_DRIVER1_DH_OUTPUT_SINGLE_D, Text, PrintArguments (Number (Handle), (UINTN)Handle));
    FreePool (Text);
  } else {
    CHAR16 *Text = ProtocolListText (Handle, Run.Language, u" ", FALSE, TRUE);
    PrintWithFormattedText (STR_DRIVER1_DH_OUTPUT_SINGLE, Text, PrintArguments (Number (Handle)));
    FreePool (Text);
  }
  if (Run.DriverInfo && ControllerSection (Handle, Run.Language)) {
    DriverSection (Handle, Run.Language);
  }
}

SHELL_STATUS
DisplayHandleList (const EFI_GUID *Guid, const DhRun &Run)
{
  if (!Run.Sfo) {
    if (Guid == NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_HEADER, HiiHandle ());
    } else {
      CHAR16 *Name = HandleParsingGuidToName (Guid, NULL);
      if (Name != NULL) {
        ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_GUID_HEADER, HiiHandle (), static_cast<const CHAR16 *> (Name));
      } else {
        ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_ALL_HEADER, HiiHandle (), Guid);
      }
      FreePool (Name);
    }
  }
  EFI_HANDLE  *Handles = HandleParsingGetHandlesByProtocol (Guid);
  SHELL_STATUS Result  = SHELL_SUCCESS;
  for (EFI_HANDLE *Walker = Handles; Walker != NULL && *Walker != NULL; Walker++) {
    DisplayHandle (*Walker, Run, TRUE);
    if (ShellLibGetExecutionBreak ()) {
      Result = SHELL_ABORTED;
      break;
    }
  }
  FreePool (Handles);
  return Result;
}

VOID
DecodeGuid (const EFI_GUID *Guid, const CHAR8 *Language)
{
  CHAR16 *Name = HandleParsingGuidToName (Guid, Language);
  if (Name != NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DECODE, HiiHandle (), static_cast<const CHAR16 *> (Name), Guid);
    FreePool (Name);
  } else {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_NO_GUID_FOUND, HiiHandle (), Guid);
  }
}

SHELL_STATUS
Decode (const CHAR16 *Text, const CHAR8 *Language)
{
  if (Text == NULL) {
    UINTN Count = 0;
    HandleParsingGetKnownGuids (NULL, &Count);
    EFI_GUID *Guids = static_cast<EFI_GUID *> (AllocateZeroPool ((Count + 1) * sizeof (EFI_GUID)));
    if (Guids == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    if (!EFI_ERROR (HandleParsingGetKnownGuids (Guids, &Count))) {
      for (UINTN Index = 0; Index < Count; Index++) {
        DecodeGuid (&Guids[Index], Language);
      }
    }
    FreePool (Guids);
    return SHELL_SUCCESS;
  }
  if (DhIsGuidText (Text)) {
    EFI_GUID Guid;
    DhGuidTextToGuid (Text, &Guid);
    DecodeGuid (&Guid, Language);
    return SHELL_SUCCESS;
  }
  EFI_GUID *Guid = NULL;
  if (!EFI_ERROR (HandleParsingGuidFromName (Text, Language, &Guid)) && Guid != NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_OUTPUT_DECODE, HiiHandle (), Text, static_cast<const EFI_GUID *> (Guid));
  } else {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_NO_NAME_FOUND, HiiHandle (), Text);
  }
  return SHELL_SUCCESS;
}

BOOLEAN
IsDecode (const CHAR16 *Text)
{
  if (gShellCmdUnicodeCollation != NULL) {
    return gShellCmdUnicodeCollation->StriColl (gShellCmdUnicodeCollation, const_cast<CHAR16 *> (Text),
                                                const_cast<CHAR16 *> (u"decode")) == 0;
  }
  return StrCmp (Text, u"decode") == 0;
}

SHELL_STATUS
RunDh (const ShellOptionPackage *Package, const CHAR8 *Language)
{
  DhRun Run = {};
  Run.Verbose    = ShellLibGetOptionFlag (Package, u"-v") || ShellLibGetOptionFlag (Package, u"-verbose");
  Run.Sfo        = ShellLibGetOptionFlag (Package, u"-sfo");
  Run.DriverInfo = ShellLibGetOptionFlag (Package, u"-d") && !Run.Sfo;
  Run.Language   = Language;

  const BOOLEAN  HasP   = ShellLibGetOptionFlag (Package, u"-p");
  const CHAR16  *PValue = ShellLibGetOptionValue (Package, u"-p");
  const CHAR16  *Target = ShellLibGetPositional (Package, 1);
  if (Target != NULL && !IsDecode (Target)) {
    if (HasP) {
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_TOO_MANY, HiiHandle (), u"dh");
      return SHELL_INVALID_PARAMETER;
    }
    UINT64     Value  = 0;
    EFI_HANDLE Handle = HandleNumber (Target, &Value) ? HandleParsingIndexToHandle ((UINTN)Value) : NULL;
    if (Handle == NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_INV_HANDLE, HiiHandle (), u"dh", Target);
      return SHELL_INVALID_PARAMETER;
    }
    DisplayHandle (Handle, Run, FALSE);
    return SHELL_SUCCESS;
  }
  if (HasP && PValue == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_NO_VALUE, HiiHandle (), u"dh", u"-p");
    return SHELL_INVALID_PARAMETER;
  }
  if (Target != NULL) {
    return Decode (PValue, Language);
  }
  if (!HasP) {
    return DisplayHandleList (NULL, Run);
  }
  if (DhIsGuidText (PValue)) {
    EFI_GUID Guid;
    DhGuidTextToGuid (PValue, &Guid);
    return DisplayHandleList (&Guid, Run);
  }
  EFI_GUID *Guid = NULL;
  if (EFI_ERROR (HandleParsingGuidFromName (PValue, Language, &Guid)) || Guid == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DH_NO_NAME_FOUND, HiiHandle (), PValue);
    return SHELL_NOT_FOUND;
  }
  return DisplayHandleList (Guid, Run);
}

}   // namespace

BOOLEAN
DhIsGuidText (const CHAR16 *Text)
{
  if (Text == NULL) {
    return FALSE;
  }
  constexpr UINTN kGroups[] = { 8, 4, 4, 4, 12 };
  for (UINTN Group = 0; Group < 5; Group++) {
    for (UINTN Digit = 0; Digit < kGroups[Group]; Digit++, Text++) {
      if (!ShellLibIsHexDigit (*Text)) {
        return FALSE;
      }
    }
    if (*Text != (Group < 4 ? u'-' : u'\0')) {
      return FALSE;
    }
    Text++;
  }
  return TRUE;
}

namespace {

UINT64
HexAt (const CHAR16 *Text)
{
  UINT64 Value = 0;
  for (; ShellLibIsHexDigit (*Text); Text++) {
    Value = (Value << 4) | (UINT64)HexDigitValue (*Text);
  }
  return Value;
}

}   // namespace

EFI_STATUS
DhGuidTextToGuid (const CHAR16 *Text, EFI_GUID *Guid)
{
  Guid->Data1 = (UINT32)HexAt (Text);
  Guid->Data2 = (UINT16)HexAt (Text + 9);
  Guid->Data3 = (UINT16)HexAt (Text + 14);
  const CHAR16 *Walker = Text + 19;
  for (UINTN Index = 0; Index < 8; Index++) {
    if (*Walker == u'-') {
      Walker++;
    }
    const CHAR16 Pair[3] = { Walker[0], Walker[1], 0 };
    Guid->Data4[Index]   = (UINT8)HexAt (Pair);
    Walker += 2;
  }
  return EFI_SUCCESS;
}

EFI_STATUS
DhGetDriverImagePath (EFI_HANDLE Handle, CHAR16 **Text)
{
  if (Handle == NULL || Text == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Image  = NULL;
  EFI_STATUS                 Status = gBS->OpenProtocol (Handle, &gEfiLoadedImageProtocolGuid,
                                                         reinterpret_cast<VOID **> (&Image), gImageHandle, NULL,
                                                         EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  *Text = DevicePathToText (Image->FilePath, TRUE, TRUE);
  return *Text != NULL ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS
DhGetComponentName (EFI_HANDLE DriverHandle, const CHAR8 *Language, CHAR16 **Name)
{
  if (Name == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_COMPONENT_NAME2_PROTOCOL *Names = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (DriverHandle, &gEfiComponentName2ProtocolGuid, reinterpret_cast<VOID **> (&Names),
                                    gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
      EFI_ERROR (gBS->OpenProtocol (DriverHandle, &gEfiComponentNameProtocolGuid, reinterpret_cast<VOID **> (&Names),
                                    gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_NOT_FOUND;
  }
  if (Names == NULL) {
    return EFI_NOT_FOUND;
  }
  CHAR8 *Best = HandleParsingBestDriverLanguage (Names->SupportedLanguages, Language);
  CHAR16    *Found  = NULL;
  EFI_STATUS Status = Names->GetDriverName (Names, Best, &Found);
  FreePool (Best);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Found == NULL) {
    return EFI_NOT_FOUND;
  }
  *Name = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Found), Found));
  return *Name != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

SHELL_STATUS EFIAPI
ShellCommandRunDh (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  SHELL_STATUS        Result  = SHELL_SUCCESS;
  ShellOptionPackage *Package = ParseFrame (u"dh", mDhOptions, &Result);
  if (Package == NULL) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  if (ShellLibGetPositionalCount (Package) > 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_TOO_MANY, HiiHandle (), u"dh");
    return SHELL_INVALID_PARAMETER;
  }
  CHAR8 *Language = NULL;
  if (ShellLibGetOptionFlag (Package, u"-l")) {
    const CHAR16 *Value = ShellLibGetOptionValue (Package, u"-l");
    if (Value == NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_NO_VALUE, HiiHandle (), u"dh", u"-l");
      return SHELL_INVALID_PARAMETER;
    }
    Language = static_cast<CHAR8 *> (AllocateZeroPool (StrSize (Value)));
    if (Language != NULL) {
      AsciiFormatPrint (Language, StrSize (Value), "%s", Value);
    }
  } else {
    Language = static_cast<CHAR8 *> (AllocateCopyPool (6, "en-us"));
  }
  if (Language == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeLanguage (Language);
  return RunDh (Package, Language);
}
