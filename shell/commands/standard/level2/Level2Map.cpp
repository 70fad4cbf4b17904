// map: shows, deletes, adds and rebuilds the shell's mapping names.
#include "Level2Commands.h"

#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/SimpleFileSystem.h>

#include <hii/HiiLib.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/DevicePathLib.h>
#include <support/SortLib.h>
#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

const ShellOptionItem mMapOptions[] = {
  { u"-d", ShellOptionValue }, { u"-r", ShellOptionFlag }, { u"-v", ShellOptionFlag }, { u"-c", ShellOptionFlag },
  { u"-f", ShellOptionFlag },  { u"-u", ShellOptionFlag }, { u"-t", ShellOptionValue }, { u"-sfo", ShellOptionValue },
  { NULL, ShellOptionFlag },
};

const CHAR16 *
Positional (const ShellOptionPackage *Package, UINTN Position)
{
  return Package != NULL ? ShellLibGetPositional (Package, Position) : NULL;
}

BOOLEAN
Flag (const ShellOptionPackage *Package, const CHAR16 *Name)
{
  return Package != NULL && ShellLibGetOptionFlag (Package, Name);
}

BOOLEAN
Matches (const CHAR16 *Name, const CHAR16 *Pattern)
{
  return gShellCmdUnicodeCollation->MetaiMatch (gShellCmdUnicodeCollation, const_cast<CHAR16 *> (Name),
                                                const_cast<CHAR16 *> (Pattern));
}

BOOLEAN
MapNameIsValid (const CHAR16 *Name, UINTN Length)
{
  for (UINTN Index = 0; Name != NULL && Index < Length && Name[Index] != 0; Index++) {
    CHAR16 C = Name[Index];
    if (!((C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9'))) {
      return FALSE;
    }
  }
  return TRUE;
}

// Walks the ';'-separated names of List; *Found (when given) receives a copy of the name hit.
BOOLEAN
MapListFindName (const CHAR16 *List, const CHAR16 *Name, CHAR16 **Found, BOOLEAN UsePattern, BOOLEAN StripTrailingDigits)
{
  for (const CHAR16 *Walk = List; Walk != NULL && *Walk != 0;) {
    if (*Walk == u';') {
      Walk++;
      continue;
    }
    UINTN Length = 0;
    while (Walk[Length] != 0 && Walk[Length] != u';') {
      Length++;
    }
    CHAR16 *Item = EfiLibCatFormat (NULL, u"%.*s", Length, Walk);
    if (Item == NULL) {
      return FALSE;
    }
    if (StripTrailingDigits) {
      for (UINTN End = StrLen (Item); End > 0 && ((Item[End - 1] >= u'0' && Item[End - 1] <= u'9') || Item[End - 1] == u':');
           End--) {
        Item[End - 1] = 0;
      }
    }
    BOOLEAN Hit = UsePattern ? Matches (Item, Name) : StrCmp (Item, Name) == 0;
    if (Hit) {
      if (Found != NULL) {
        *Found = Item;
      } else {
        FreePool (Item);
      }
      return TRUE;
    }
    FreePool (Item);
    Walk += Length;
  }
  return FALSE;
}

EFI_DEVICE_PATH_PROTOCOL *
PathOf (EFI_HANDLE Handle)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  gBS->HandleProtocol (Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **> (&Path));
  return Path;
}

EFI_STRING_ID
MediaType (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; Node != NULL && !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (DevicePathType (Node) == MEDIA_DEVICE_PATH && DevicePathSubType (Node) == MEDIA_HARDDRIVE_DP) {
      return STR_LEVEL2_MAP_MEDIA_HARDDISK;
    }
    if (DevicePathType (Node) == MEDIA_DEVICE_PATH && DevicePathSubType (Node) == MEDIA_CDROM_DP) {
      return STR_LEVEL2_MAP_MEDIA_CDROM;
    }
    if (DevicePathType (Node) == ACPI_DEVICE_PATH && DevicePathSubType (Node) == ACPI_DP &&
        (reinterpret_cast<const ACPI_HID_DEVICE_PATH *> (Node)->HID >> 16) == 0x0604) {
      return STR_LEVEL2_MAP_MEDIA_FLOPPY;
    }
  }
  return STR_LEVEL2_MAP_MEDIA_UNKNOWN;
}

BOOLEAN
Removable (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; Node != NULL && !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (DevicePathType (Node) == MESSAGING_DEVICE_PATH) {
      return DevicePathSubType (Node) == MSG_SCSI_DP || DevicePathSubType (Node) == MSG_USB_DP;
    }
  }
  return FALSE;
}

struct MapView {
  BOOLEAN       Verbose;
  BOOLEAN       Consist;
  BOOLEAN       Normal;
  const CHAR16 *TypePattern;
  BOOLEAN       Sfo;
  const CHAR16 *Specific;
};

EFI_STATUS
MapDisplayOne (const MapView &View, EFI_HANDLE Handle)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = PathOf (Handle);
  if (Path == NULL) {
    return EFI_NOT_FOUND;
  }
  EFI_DEVICE_PATH_PROTOCOL *Walk = Path;
  const CHAR16             *List = gEfiShellProtocol->GetMapFromDevicePath (&Walk);
  if (List == NULL) {
    return EFI_NOT_FOUND;
  }
  BOOLEAN Selected = FALSE;
  if (View.Specific != NULL) {
    UINTN   Length  = StrLen (View.Specific);
    CHAR16 *Pattern = Length > 0 && View.Specific[Length - 1] == u':' ? Level2Join (View.Specific, u"")
                                                                       : Level2Join (View.Specific, u":");
    if (Pattern == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Selected = MapListFindName (List, Pattern, NULL, TRUE, FALSE);
    FreePool (Pattern);
  } else {
    Selected = (View.Consist && (MapListFindName (List, u"HD*", NULL, TRUE, TRUE) || MapListFindName (List, u"CD*", NULL, TRUE, TRUE) ||
                                 MapListFindName (List, u"F*", NULL, TRUE, TRUE) || MapListFindName (List, u"FP*", NULL, TRUE, TRUE))) ||
               (View.Normal && (MapListFindName (List, u"FS", NULL, FALSE, TRUE) || MapListFindName (List, u"BLK", NULL, FALSE, TRUE)));
  }
  if (!Selected && View.TypePattern != NULL) {
    Selected = MapListFindName (List, View.TypePattern, NULL, TRUE, TRUE);
  }
  if (!Selected) {
    return EFI_NOT_FOUND;
  }
  // The shown name and its aliases.
  CHAR16 *Shown   = NULL;
  CHAR16 *Aliases = NULL;
  if (View.Consist && !View.Normal) {
    const CHAR16 *Rest = StrStr (List, u";");
    const CHAR16 *Patterns[] = { u"HD*", u"CD*", u"FP*", u"F*" };
    for (const CHAR16 *Pattern : Patterns) {
      if (Rest != NULL && MapListFindName (Rest + 1, Pattern, &Shown, TRUE, FALSE)) {
        break;
      }
    }
    if (Shown != NULL) {
      Aliases = Level2Join (u"", u"");
      for (const CHAR16 *Item = List; Aliases != NULL && *Item != 0;) {
        UINTN Length = 0;
        while (Item[Length] != 0 && Item[Length] != u';') {
          Length++;
        }
        if (Length > 0 && !(Length == StrLen (Shown) && StrnCmp (Item, Shown, Length) == 0)) {
          CHAR16 *Longer = EfiLibCatFormat (Aliases, u"%s%.*s", Aliases[0] != 0 ? u";" : u"", Length, Item);
          FreePool (Aliases);
          Aliases = Longer;
        }
        Item += Length;
        if (*Item == u';') {
          Item++;
        }
      }
    }
  }
  if (Shown == NULL) {
    const CHAR16 *Semicolon = StrStr (List, u";");
    UINTN         Length    = Semicolon != NULL ? static_cast<UINTN> (Semicolon - List) : StrLen (List);
    Shown                   = EfiLibCatFormat (NULL, u"%.*s", Length, List);
    Aliases                 = Level2Join (Semicolon != NULL ? Semicolon + 1 : u"", u"");
  }
  CHAR16 *Text = DevicePathToText (Path, TRUE, FALSE);
  SCOPE_GUARD FreeTexts ([Shown, Aliases, Text] {
    FreePool (Shown);
    FreePool (Aliases);
    FreePool (Text);
  });
  if (Shown == NULL || Aliases == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Length = StrLen (Aliases); Length > 0 && Aliases[Length - 1] == u';'; Length--) {
    Aliases[Length - 1] = 0;
  }
  const CHAR16 *PathText = Text != NULL ? Text : u"";
  if (View.Sfo) {
    Level2Print (STR_LEVEL2_MAP_SFO_MAPPINGS, static_cast<const CHAR16 *> (Shown), PathText,
                 View.Consist ? u"" : static_cast<const CHAR16 *> (Aliases));
    return EFI_SUCCESS;
  }
  Level2Print (STR_LEVEL2_MAP_ENTRY, static_cast<const CHAR16 *> (Shown), static_cast<const CHAR16 *> (Aliases), PathText);
  if (View.Verbose) {
    EFI_STRING_ID Media = MediaType (Path);
    CHAR16       *MediaText = HiiFetchString (Level2HiiHandle (), Media);
    // With a type filter the block follows when the mapping is of that type.
    BOOLEAN Show = View.TypePattern == NULL || MapListFindName (List, View.TypePattern, NULL, TRUE, TRUE);
    if (Show) {
      const CHAR16 *Cwd = ShellLibGetCurDir (Shown);
      Level2Print (STR_LEVEL2_MAP_ENTRY_VERBOSE, static_cast<UINT32> (HandleParsingHandleToIndex (Handle)),
                   MediaText != NULL ? static_cast<const CHAR16 *> (MediaText) : u"", Removable (Path) ? u"Yes" : u"No",
                   Cwd != NULL ? Cwd : u"");
    }
    FreePool (MediaText);
  }
  return EFI_SUCCESS;
}

EFI_HANDLE *
HandlesWith (EFI_GUID *Protocol, UINTN *Count)
{
  EFI_HANDLE *Handles = NULL;
  *Count              = 0;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, Protocol, NULL, Count, &Handles))) {
    *Count = 0;
    return NULL;
  }
  return Handles;
}

SHELL_STATUS
MapDisplayAll (MapView View, const CHAR16 *TypeText, BOOLEAN Header)
{
  if (!View.Consist && !View.Normal && View.Specific == NULL && TypeText == NULL) {
    Level2Print (STR_LEVEL2_GEN_TOO_FEW, u"map");
    return SHELL_INVALID_PARAMETER;
  }
  if (TypeText != NULL) {
    if (StrnCmp (TypeText, u"cd", 2) == 0) {
      View.TypePattern = u"cd*";
    } else if (StrnCmp (TypeText, u"hd", 2) == 0) {
      View.TypePattern = u"hd*";
    } else if (StrnCmp (TypeText, u"fp", 2) == 0) {
      View.TypePattern = u"fp*";
    } else {
      Level2Print (STR_LEVEL2_GEN_PARAM_INV, u"map", TypeText);
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (Header) {
    if (View.Sfo) {
      Level2Print (STR_LEVEL2_GEN_SFO_HEADER, u"map");
    } else {
      Level2Print (STR_LEVEL2_MAP_HEADER);
    }
  }
  BOOLEAN     Shown       = FALSE;
  UINTN       FsCount     = 0;
  UINTN       BlockCount  = 0;
  EFI_HANDLE *FileSystems = HandlesWith (&gEfiSimpleFileSystemProtocolGuid, &FsCount);
  EFI_HANDLE *Blocks      = HandlesWith (&gEfiBlockIoProtocolGuid, &BlockCount);
  for (UINTN Index = 0; Index < FsCount; Index++) {
    Shown = MapDisplayOne (View, FileSystems[Index]) == EFI_SUCCESS || Shown;
  }
  for (UINTN Index = 0; Index < BlockCount; Index++) {
    VOID *Interface = NULL;
    if (EFI_ERROR (gBS->HandleProtocol (Blocks[Index], &gEfiSimpleFileSystemProtocolGuid, &Interface))) {
      Shown = MapDisplayOne (View, Blocks[Index]) == EFI_SUCCESS || Shown;
    }
  }
  FreePool (FileSystems);
  FreePool (Blocks);
  if (!Shown) {
    if (View.Specific == NULL) {
      Level2Print (STR_LEVEL2_GEN_MAP_NF, u"map");
    } else {
      Level2Print (STR_LEVEL2_MAP_NF, u"map", View.Specific);
    }
    // A display that matched nothing is not a success.
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

EFI_STATUS
MapDeleteForHandle (const CHAR16 *Pattern, EFI_HANDLE Handle)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = PathOf (Handle);
  EFI_DEVICE_PATH_PROTOCOL *Walk = Path;
  const CHAR16             *List = Path != NULL ? gEfiShellProtocol->GetMapFromDevicePath (&Walk) : NULL;
  CHAR16                   *Name = NULL;
  if (List == NULL || !MapListFindName (List, Pattern, &Name, TRUE, FALSE)) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = gEfiShellProtocol->SetMap (NULL, Name);
  FreePool (Name);
  return Status;
}

SHELL_STATUS
MapDelete (const CHAR16 *Pattern)
{
  BOOLEAN     Deleted = FALSE;
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = HandlesWith (&gEfiDevicePathProtocolGuid, &Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    Deleted = MapDeleteForHandle (Pattern, Handles[Index]) == EFI_SUCCESS || Deleted;
  }
  FreePool (Handles);
  if (!Deleted) {
    Level2Print (STR_LEVEL2_MAP_NF, u"map", Pattern);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
MapAdd (const CHAR16 *SName, const CHAR16 *Target, BOOLEAN Sfo)
{
  EFI_HANDLE Handle = NULL;
  if (ShellLibIsNumber (Target, TRUE)) {
    Handle = HandleParsingIndexToHandle (StrHexToUintn (Target));
  }
  UINTN TargetLength = StrLen (Target);
  if (Handle == NULL && (TargetLength == 0 || Target[TargetLength - 1] != u':')) {
    Level2Print (STR_LEVEL2_GEN_PARAM_INV, u"map", Target);
    return SHELL_INVALID_PARAMETER;
  }
  UINTN NameLength = StrLen (SName);
  BOOLEAN HasColon = NameLength > 0 && SName[NameLength - 1] == u':';
  if (!HasColon && !MapNameIsValid (SName, NameLength)) {
    Level2Print (STR_LEVEL2_GEN_PARAM_INV, u"map", SName);
    return SHELL_INVALID_PARAMETER;
  }
  CHAR16 *NewName = Level2Join (SName, HasColon ? u"" : u":");
  if (NewName == NULL) {
    Level2Print (STR_LEVEL2_GEN_ERR_UK, u"map", EFI_OUT_OF_RESOURCES);
    return SHELL_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeName (NewName);
  const EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  if (Handle == NULL) {
    Path = gEfiShellProtocol->GetDevicePathFromMap (Target);
    if (Path == NULL) {
      Level2Print (STR_LEVEL2_GEN_PARAM_INV, u"map", Target);
      return SHELL_INVALID_PARAMETER;
    }
  } else {
    EFI_DEVICE_PATH_PROTOCOL *Opened = NULL;
    if (EFI_ERROR (gBS->OpenProtocol (Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **> (&Opened), gImageHandle,
                                      NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      Level2Print (STR_LEVEL2_MAP_NOF, u"map", Target);
      return SHELL_DEVICE_ERROR;
    }
    Path = Opened;
  }
  if (EFI_ERROR (gEfiShellProtocol->SetMap (Path, NewName))) {
    Level2Print (STR_LEVEL2_MAP_NOF, u"map", Target);
    return SHELL_DEVICE_ERROR;
  }
  return MapDisplayAll ({ FALSE, FALSE, FALSE, NULL, Sfo, SName }, NULL, TRUE);
}

// Gives every file system without a mapping the next default name and its consistent name.
EFI_STATUS
MapUpdate ()
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = HandlesWith (&gEfiSimpleFileSystemProtocolGuid, &Count);
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  EFI_DEVICE_PATH_PROTOCOL **Paths = static_cast<EFI_DEVICE_PATH_PROTOCOL **> (AllocateZeroPool (Count * sizeof (VOID *)));
  if (Paths == NULL) {
    FreePool (Handles);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Used = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *Path = PathOf (Handles[Index]);
    if (Path != NULL) {
      Paths[Used++] = Path;
    }
  }
  FreePool (Handles);
  SortDevicePathPointers (Paths, Used);
  EFI_DEVICE_PATH_PROTOCOL **Table  = NULL;
  EFI_STATUS                 Status = ShellCmdInitConsistMapTable (&Table);
  for (UINTN Index = 0; !EFI_ERROR (Status) && Index < Used; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *Walk = Paths[Index];
    if (gEfiShellProtocol->GetMapFromDevicePath (&Walk) != NULL) {
      continue;
    }
    CHAR16 *Name = ShellCmdNewDefaultMapName (MappingTypeFileSystem);
    if (Name == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    Status = gEfiShellProtocol->SetMap (Paths[Index], Name);
    FreePool (Name);
    if (!EFI_ERROR (Status)) {
      CHAR16 *Consistent = ShellCmdGetConsistentMapName (Paths[Index], Table);
      if (Consistent != NULL) {
        gEfiShellProtocol->SetMap (Paths[Index], Consistent);
        FreePool (Consistent);
      }
    }
  }
  if (Table != NULL) {
    ShellCmdFreeConsistMapTable (Table);
  }
  FreePool (Paths);
  return Status;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunMap (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellCmdLibInitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"map", mMapOptions, &Package, FALSE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  if (Positional (Package, 3) != NULL) {
    Level2Print (STR_LEVEL2_GEN_TOO_MANY, u"map");
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN Sfo     = Flag (Package, u"-sfo");
  BOOLEAN Consist = Flag (Package, u"-c");
  BOOLEAN Normal  = Flag (Package, u"-f");
  BOOLEAN Verbose = Flag (Package, u"-v");
  BOOLEAN Refresh = Flag (Package, u"-r");
  BOOLEAN Update  = Flag (Package, u"-u");
  BOOLEAN Typed   = Flag (Package, u"-t");
  if (Flag (Package, u"-d")) {
    if (Refresh || Verbose || Consist || Normal || Update || Typed) {
      Level2Print (STR_LEVEL2_GEN_PARAM_CON, u"map");
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *Pattern = ShellLibGetOptionValue (Package, u"-d");
    if (Pattern == NULL) {
      Level2Print (STR_LEVEL2_GEN_TOO_FEW, u"map");
      return SHELL_INVALID_PARAMETER;
    }
    return MapDelete (Pattern);
  }
  const CHAR16 *SName  = Positional (Package, 1);
  const CHAR16 *Target = Positional (Package, 2);
  if (Refresh || Consist || Normal || Update || Typed) {
    if (Refresh) {
      EFI_STATUS Status = ShellCmdCreateInitialMappings ();
      if (EFI_ERROR (Status)) {
        Level2Print (STR_LEVEL2_GEN_ERR_UK, u"map", Status);
        return SHELL_UNSUPPORTED;
      }
    }
    if (Update) {
      EFI_STATUS Status = MapUpdate ();
      if (EFI_ERROR (Status)) {
        Level2Print (STR_LEVEL2_GEN_ERR_UK, u"map", Status);
        return SHELL_UNSUPPORTED;
      }
    }
    if (!Consist && !Normal && !Typed) {
      return MapDisplayAll ({ Verbose, TRUE, TRUE, NULL, Sfo, SName }, NULL, TRUE);
    }
    if (!Typed) {
      return MapDisplayAll ({ Verbose, Consist, Normal, NULL, Sfo, SName }, NULL, TRUE);
    }
    const CHAR16 *Types = ShellLibGetOptionValue (Package, u"-t");
    if (Types == NULL) {
      Level2Print (STR_LEVEL2_GEN_NO_VALUE, u"map", u"-t");
      return SHELL_INVALID_PARAMETER;
    }
    BOOLEAN First = TRUE;
    for (const CHAR16 *Walk = Types; *Walk != 0;) {
      UINTN Length = 0;
      while (Walk[Length] != 0 && Walk[Length] != u',') {
        Length++;
      }
      CHAR16 *Type = EfiLibCatFormat (NULL, u"%.*s", Length, Walk);
      if (Type == NULL) {
        return SHELL_OUT_OF_RESOURCES;
      }
      SHELL_STATUS Shown = MapDisplayAll ({ Verbose, Consist, Normal, NULL, Sfo, SName }, Type, First);
      FreePool (Type);
      Result = Result == SHELL_SUCCESS ? Shown : Result;
      First  = FALSE;
      Walk += Length;
      if (*Walk == u',') {
        Walk++;
      }
    }
    return Result;
  }
  if (SName == NULL && Target == NULL) {
    return MapDisplayAll ({ Verbose, TRUE, TRUE, NULL, Sfo, NULL }, NULL, TRUE);
  }
  if (Target == NULL) {
    return MapDisplayAll ({ FALSE, FALSE, FALSE, NULL, Sfo, SName }, NULL, TRUE);
  }
  return MapAdd (SName, Target, Sfo);
}
