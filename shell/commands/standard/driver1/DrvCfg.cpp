// drvcfg: configures drivers through their driver configuration protocols, lists the handles
// with HII configuration access, and exports or imports a device's HII package lists.
#include "shell/commands/standard/driver1/Driver1Commands.h"
#include "shell/commands/standard/driver1/DrvCfgPackages.h"

#include <Protocol/DriverConfiguration.h>
#include <Protocol/HiiConfigAccess.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/SortLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

using namespace driver1;

namespace {

// HII mode: the configuration-access listing and the file options.
constexpr ShellOptionItem mHiiOptions[] = {
  { u"-s", ShellOptionFlag },
  { u"-l", ShellOptionValue },
  { u"-f", ShellOptionValue },
  { u"-o", ShellOptionValue },
  { u"-i", ShellOptionValue },
  { NULL, ShellOptionFlag },
};

// Driver-configuration mode.
constexpr ShellOptionItem mConfigOptions[] = {
  { u"-c", ShellOptionFlag },
  { u"-s", ShellOptionFlag },
  { u"-v", ShellOptionFlag },
  { u"-l", ShellOptionValue },
  { u"-f", ShellOptionValue },
  { NULL, ShellOptionFlag },
};

template <typename... Args>
VOID
Print (EFI_STRING_ID Id, Args... Arguments)
{
  ShellLibPrintHii (-1, -1, NULL, Id, HiiHandle (), Arguments...);
}

UINTN
Number (EFI_HANDLE Handle)
{
  return HandleParsingHandleToIndex (Handle);
}

VOID
ClearScreen ()
{
  gST->ConOut->ClearScreen (gST->ConOut);
}

VOID
WaitForEnter ()
{
  VOID *Response = NULL;
  ShellLibPromptForResponse (ShellPromptEnterToContinue, NULL, &Response);
  FreePool (Response);
}

// The relationship arrays of one query; both freed with the record.
struct Relations {
  UINTN               Count   = 0;
  EFI_HANDLE         *Handles = NULL;
  HandleRelationship *Types   = NULL;
  ~Relations ()
  {
    FreePool (Handles);
    FreePool (Types);
  }
  BOOLEAN Get (EFI_HANDLE Driver, EFI_HANDLE Controller)
  {
    return !EFI_ERROR (HandleParsingGetRelationships (Driver, Controller, &Count, &Handles, &Types));
  }
};

// What one run of the driver-configuration mode does to each controller or child.
struct ConfigRequest {
  BOOLEAN ForceDefaults;
  UINT32  DefaultType;
  BOOLEAN ValidateOptions;
  BOOLEAN SetOptions;
};

// The line naming Controller (and Child) of Driver; continued by the operation's result.
VOID
PrintTarget (const EFI_DRIVER_CONFIGURATION2_PROTOCOL *Config, EFI_HANDLE Driver, EFI_HANDLE Controller,
             EFI_HANDLE Child)
{
  const CHAR8 *Languages = Config->SupportedLanguages;
  if (Child == NULL) {
    Print (STR_DRIVER1_DRVCFG_CTRL_LANG, Number (Driver), Number (Controller), Languages);
  } else {
    Print (STR_DRIVER1_DRVCFG_CHILD_LANG, Number (Driver), Number (Controller), Number (Child), Languages);
  }
}

// The requested operation on one controller (and child); FALSE when the driver refused it.
BOOLEAN
ConfigureTarget (EFI_DRIVER_CONFIGURATION2_PROTOCOL *Config, const ConfigRequest &Request, CHAR8 *Language,
                 EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child)
{
  PrintTarget (Config, Driver, Controller, Child);
  EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED Action = EfiDriverConfigurationActionNone;
  if (Request.ForceDefaults) {
    EFI_STATUS Status = Config->ForceDefaults (Config, Controller, Child, Request.DefaultType, &Action);
    if (EFI_ERROR (Status)) {
      Print (STR_DRIVER1_DRVCFG_FORCE_FAILED, Status);
      return FALSE;
    }
    Print (STR_DRIVER1_DRVCFG_DEF_FORCED);
    DrvCfgProcessActionRequired (Driver, Controller, Child, Action);
    return TRUE;
  }
  if (Request.ValidateOptions) {
    EFI_STATUS Status = Config->OptionsValid (Config, Controller, Child);
    if (EFI_ERROR (Status)) {
      Print (STR_DRIVER1_DRVCFG_OPTIONS_INVALID, Status);
      return FALSE;
    }
    Print (STR_DRIVER1_DRVCFG_OPTIONS_VALID);
    return TRUE;
  }
  if (!Request.SetOptions) {
    ShellLibPrintFormat (-1, -1, u"\n");
    return TRUE;
  }
  // The driver draws its own configuration interface between the two clears.
  ClearScreen ();
  EFI_STATUS Status = Config->SetOptions (Config, Controller, Child, Language, &Action);
  ClearScreen ();
  PrintTarget (Config, Driver, Controller, Child);
  if (EFI_ERROR (Status)) {
    Print (STR_DRIVER1_DRVCFG_OPTIONS_NOT_SET, Status);
    return FALSE;
  }
  Print (STR_DRIVER1_DRVCFG_OPTIONS_SET);
  DrvCfgProcessActionRequired (Driver, Controller, Child, Action);
  return TRUE;
}

// One driver's configuration protocol, version 2 before version 1.
EFI_DRIVER_CONFIGURATION2_PROTOCOL *
OpenConfiguration (EFI_HANDLE Driver, BOOLEAN *Iso639)
{
  VOID *Interface = NULL;
  if (!EFI_ERROR (gBS->OpenProtocol (Driver, &gEfiDriverConfiguration2ProtocolGuid, &Interface, gImageHandle, NULL,
                                     EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
      Interface != NULL) {
    *Iso639 = FALSE;
    return static_cast<EFI_DRIVER_CONFIGURATION2_PROTOCOL *> (Interface);
  }
  if (!EFI_ERROR (gBS->OpenProtocol (Driver, &gEfiDriverConfigurationProtocolGuid, &Interface, gImageHandle, NULL,
                                     EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
      Interface != NULL) {
    *Iso639 = TRUE;
    return static_cast<EFI_DRIVER_CONFIGURATION2_PROTOCOL *> (Interface);
  }
  return NULL;
}

// The driver-configuration run of one driver; its share of the command's result.
SHELL_STATUS
ConfigureDriver (EFI_HANDLE Driver, const CHAR8 *Language, const ConfigRequest &Request, BOOLEAN AllChildren,
                 EFI_HANDLE DeviceHandle, EFI_HANDLE ChildHandle)
{
  BOOLEAN                             Iso639 = FALSE;
  EFI_DRIVER_CONFIGURATION2_PROTOCOL *Config = OpenConfiguration (Driver, &Iso639);
  if (Config == NULL) {
    return SHELL_UNSUPPORTED;
  }
  CHAR8 *Best = EfiLibBestLanguage (Config->SupportedLanguages, Iso639, Language != NULL ? Language : "",
                                    static_cast<const CHAR8 *> (Config->SupportedLanguages));
  if (Best == NULL) {
    Print (STR_DRIVER1_NO_VALUE, u"drvcfg", u"-l");
    return SHELL_INVALID_PARAMETER;
  }
  POOL_OWNER  FreeBest (Best);
  Relations   Managed;
  if (!Managed.Get (Driver, NULL)) {
    return SHELL_SUCCESS;
  }

  // Options of the whole driver: the action applies to every controller it manages.
  if (Request.SetOptions && DeviceHandle == NULL) {
    EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED Action = EfiDriverConfigurationActionNone;
    ClearScreen ();
    EFI_STATUS Status = Config->SetOptions (Config, NULL, NULL, Best, &Action);
    ClearScreen ();
    Print (STR_DRIVER1_DRVCFG_ALL_LANG, Number (Driver), static_cast<const CHAR8 *> (Config->SupportedLanguages));
    if (EFI_ERROR (Status)) {
      Print (STR_DRIVER1_DRVCFG_OPTIONS_NOT_SET, Status);
      return SHELL_DEVICE_ERROR;
    }
    Print (STR_DRIVER1_DRVCFG_OPTIONS_SET);
    for (UINTN Index = 0; Index < Managed.Count; Index++) {
      if ((Managed.Types[Index] & HandleRelationController) != 0) {
        DrvCfgProcessActionRequired (Driver, Managed.Handles[Index], NULL, Action);
      }
    }
    return SHELL_SUCCESS;
  }

  SHELL_STATUS Result = SHELL_SUCCESS;
  for (UINTN Index = 0; Index < Managed.Count; Index++) {
    const EFI_HANDLE Controller = Managed.Handles[Index];
    if ((Managed.Types[Index] & HandleRelationController) == 0 || (DeviceHandle != NULL && Controller != DeviceHandle)) {
      continue;
    }
    if (!AllChildren && ChildHandle == NULL) {
      if (!ConfigureTarget (Config, Request, Best, Driver, Controller, NULL)) {
        Result = SHELL_DEVICE_ERROR;
      }
      continue;
    }
    Relations Below;
    if (!Below.Get (Driver, Controller)) {
      continue;
    }
    for (UINTN Entry = 0; Entry < Below.Count; Entry++) {
      const EFI_HANDLE Child = Below.Handles[Entry];
      if ((Below.Types[Entry] & HandleRelationChild) == 0 || (ChildHandle != NULL && Child != ChildHandle)) {
        continue;
      }
      if (!ConfigureTarget (Config, Request, Best, Driver, Controller, Child)) {
        Result = SHELL_DEVICE_ERROR;
      }
    }
  }
  return Result;
}

}  // namespace

EFI_STATUS
DrvCfgProcessActionRequired (EFI_HANDLE DriverImageHandle, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
                             UINT32 ActionRequired)
{
  switch (ActionRequired) {
    case EfiDriverConfigurationActionNone:
      Print (STR_DRIVER1_DRVCFG_NONE);
      return EFI_SUCCESS;
    case EfiDriverConfigurationActionStopController:
      Print (STR_DRIVER1_DRVCFG_STOP);
      Print (STR_DRIVER1_DRVCFG_ENTER_S, u"stop controller");
      WaitForEnter ();
      gBS->DisconnectController (ControllerHandle, DriverImageHandle, ChildHandle);
      Print (STR_DRIVER1_DRVCFG_CTRL_S, u"stopped");
      return EFI_SUCCESS;
    case EfiDriverConfigurationActionRestartController: {
      Print (STR_DRIVER1_DRVCFG_RESTART_S, u"controller");
      Print (STR_DRIVER1_DRVCFG_ENTER_S, u"restart controller");
      WaitForEnter ();
      gBS->DisconnectController (ControllerHandle, DriverImageHandle, ChildHandle);
      EFI_HANDLE Drivers[] = { DriverImageHandle, NULL };
      gBS->ConnectController (ControllerHandle, Drivers, NULL, TRUE);
      Print (STR_DRIVER1_DRVCFG_CTRL_S, u"restarted");
      return EFI_SUCCESS;
    }
    case EfiDriverConfigurationActionRestartPlatform:
      Print (STR_DRIVER1_DRVCFG_RESTART_S, u"platform");
      Print (STR_DRIVER1_DRVCFG_ENTER_S, u"restart platform");
      WaitForEnter ();
      gRT->ResetSystem (EfiResetCold, EFI_SUCCESS, 0, NULL);
      return EFI_SUCCESS;
    default:
      return EFI_INVALID_PARAMETER;
  }
}

SHELL_STATUS
DrvCfgDriverConfiguration (const CHAR8 *Language, BOOLEAN ForceDefaults, UINT32 DefaultType, BOOLEAN AllChildren,
                           BOOLEAN ValidateOptions, BOOLEAN SetOptions, EFI_HANDLE DriverImageHandle,
                           EFI_HANDLE DeviceHandle, EFI_HANDLE ChildHandle)
{
  // Options are set per child only for a child named: -c alone lists.
  if (AllChildren && ChildHandle == NULL) {
    SetOptions = FALSE;
  }
  if (ForceDefaults) {
    Print (STR_DRIVER1_DRVCFG_FORCE_D, DefaultType);
  } else if (ValidateOptions) {
    Print (STR_DRIVER1_DRVCFG_VALIDATE);
  } else if (SetOptions) {
    Print (STR_DRIVER1_DRVCFG_SET);
  }

  EFI_HANDLE  One[] = { DriverImageHandle, NULL };
  EFI_HANDLE *Drivers = One;
  if (DriverImageHandle == NULL) {
    const EFI_GUID *Guids[] = { &gEfiDriverConfigurationProtocolGuid, &gEfiDriverConfiguration2ProtocolGuid, NULL };
    Drivers                 = HandleParsingGetHandlesByProtocolList (Guids);
    if (Drivers == NULL) {
      return SHELL_NOT_FOUND;
    }
  }
  SCOPE_GUARD FreeDrivers ([Drivers, &One] {
    if (Drivers != One) {
      FreePool (Drivers);
    }
  });

  const ConfigRequest Request = { ForceDefaults, DefaultType, ValidateOptions, SetOptions };
  SHELL_STATUS        Result  = SHELL_SUCCESS;
  for (EFI_HANDLE *Driver = Drivers; *Driver != NULL; Driver++) {
    SHELL_STATUS Status = ConfigureDriver (*Driver, Language, Request, AllChildren, DeviceHandle, ChildHandle);
    if (Status != SHELL_SUCCESS) {
      Result = Status;
    }
  }
  return Result;
}

namespace {

struct PathMatch {
  const EFI_DEVICE_PATH_PROTOCOL *Wanted;
  BOOLEAN                         Found;
};

BOOLEAN
MatchPath (VOID *Context, const UINT8 *, UINTN, const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  PathMatch *Match = static_cast<PathMatch *> (Context);
  Match->Found     = CompareDevicePathsByText (&Match->Wanted, &DevicePath) == 0;
  return !Match->Found;
}

// TRUE when one of the package lists exported for Handle has a device-path package of Path.
BOOLEAN
PackageListsHoldPath (EFI_HII_DATABASE_PROTOCOL *HiiDatabase, EFI_HII_HANDLE Handle,
                      const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  UINTN Size = 0;
  if (HiiDatabase->ExportPackageLists (HiiDatabase, Handle, &Size, NULL) != EFI_BUFFER_TOO_SMALL) {
    return FALSE;
  }
  UINT8 *Buffer = static_cast<UINT8 *> (AllocatePool (Size));
  if (Buffer == NULL) {
    return FALSE;
  }
  POOL_OWNER  FreeBuffer (Buffer);
  if (EFI_ERROR (HiiDatabase->ExportPackageLists (HiiDatabase, Handle, &Size,
                                                  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *> (Buffer)))) {
    return FALSE;
  }
  PathMatch Match = { Path, FALSE };
  DrvCfgWalkPackageLists (Buffer, Size, MatchPath, &Match);
  return Match.Found;
}

}  // namespace

EFI_STATUS
DrvCfgFindHiiHandleByDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HII_HANDLE *HiiHandle,
                                 EFI_HII_DATABASE_PROTOCOL *HiiDatabase)
{
  ASSERT (DevicePath != NULL && HiiHandle != NULL && HiiDatabase != NULL && *HiiHandle == NULL);
  if (DevicePath == NULL || HiiHandle == NULL || HiiDatabase == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN      Size   = 0;
  EFI_STATUS Status = HiiDatabase->ListPackageLists (HiiDatabase, EFI_HII_PACKAGE_DEVICE_PATH, NULL, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }
  EFI_HII_HANDLE *Handles = static_cast<EFI_HII_HANDLE *> (AllocateZeroPool (Size));
  if (Handles == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeHandles (Handles);
  Status = HiiDatabase->ListPackageLists (HiiDatabase, EFI_HII_PACKAGE_DEVICE_PATH, NULL, &Size, Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Size / sizeof (EFI_HII_HANDLE); Index++) {
    if (PackageListsHoldPath (HiiDatabase, Handles[Index], DevicePath)) {
      *HiiHandle = Handles[Index];
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS
DrvCfgFindHiiHandleForDevice (EFI_HANDLE DeviceHandle, EFI_HII_HANDLE *HiiHandle, EFI_HII_DATABASE_PROTOCOL *HiiDatabase)
{
  if (HiiHandle == NULL || HiiDatabase == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *HiiHandle = NULL;
  if (DeviceHandle == NULL) {
    return EFI_SUCCESS;
  }
  VOID *Path = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (DeviceHandle, &gEfiDevicePathProtocolGuid, &Path, gImageHandle, NULL,
                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Path == NULL) {
    return EFI_NOT_FOUND;
  }
  return DrvCfgFindHiiHandleByDevicePath (static_cast<EFI_DEVICE_PATH_PROTOCOL *> (Path), HiiHandle, HiiDatabase);
}

namespace {

EFI_HII_DATABASE_PROTOCOL *
LocateHiiDatabase ()
{
  VOID *Interface = NULL;
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiHiiDatabaseProtocolGuid, NULL, &Interface)) || Interface == NULL) {
    Print (STR_DRIVER1_NO_PROT, u"drvcfg", u"EfiHiiDatabaseProtocol",
           static_cast<const EFI_GUID *> (&gEfiHiiDatabaseProtocolGuid));
    return NULL;
  }
  return static_cast<EFI_HII_DATABASE_PROTOCOL *> (Interface);
}

SHELL_STATUS
ExportToFile (const CHAR16 *FileName, EFI_HANDLE Driver)
{
  SHELL_FILE_HANDLE File = NULL;
  if (EFI_ERROR (ShellLibOpenFileByName (FileName, &File,
                                         EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    Print (STR_DRIVER1_FILE_OPEN_FAIL, u"drvcfg", FileName);
    return SHELL_DEVICE_ERROR;
  }
  // A failed export leaves no file behind (it would block the next try with "file exists").
  BOOLEAN     Written = FALSE;
  SCOPE_GUARD CloseFile ([&File, &Written] {
    if (Written) {
      ShellLibCloseFile (&File);
    } else {
      ShellLibDeleteFile (&File);
    }
  });
  EFI_HII_DATABASE_PROTOCOL *HiiDatabase = LocateHiiDatabase ();
  if (HiiDatabase == NULL) {
    return SHELL_NOT_FOUND;
  }
  EFI_HII_HANDLE HiiHandle = NULL;
  if (EFI_ERROR (DrvCfgFindHiiHandleForDevice (Driver, &HiiHandle, HiiDatabase))) {
    Print (STR_DRIVER1_HANDLE_NOT, u"drvcfg", Number (Driver), u"Device");
    return SHELL_DEVICE_ERROR;
  }
  UINTN      Size   = 0;
  EFI_STATUS Status = HiiDatabase->ExportPackageLists (HiiDatabase, HiiHandle, &Size, NULL);
  UINT8     *Buffer = NULL;
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Buffer = static_cast<UINT8 *> (AllocatePool (Size));
    if (Buffer == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    Status = HiiDatabase->ExportPackageLists (HiiDatabase, HiiHandle, &Size,
                                              reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *> (Buffer));
  }
  POOL_OWNER  FreeBuffer (Buffer);
  if (EFI_ERROR (Status) || Buffer == NULL) {
    Print (STR_DRIVER1_UEFI_FUNC_WARN, u"drvcfg", u"HiiDatabase->ExportPackageLists", Status);
    return SHELL_DEVICE_ERROR;
  }
  if (EFI_ERROR (ShellLibWriteFile (File, &Size, Buffer))) {
    Print (STR_DRIVER1_FILE_WRITE_FAIL, u"drvcfg", FileName);
    return SHELL_DEVICE_ERROR;
  }
  Written = TRUE;
  Print (STR_DRIVER1_DRVCFG_COMPLETE);
  return SHELL_SUCCESS;
}

// The whole of a file in new pool memory; NULL after message 17 (or when memory runs out).
UINT8 *
ReadWholeFile (SHELL_FILE_HANDLE File, const CHAR16 *FileName, UINTN *Size)
{
  UINT64 FileSize = 0;
  if (EFI_ERROR (ShellLibGetFileSize (File, &FileSize)) || FileSize > MAX_UINTN - 1) {
    Print (STR_DRIVER1_FILE_READ_FAIL, u"drvcfg", FileName);
    return NULL;
  }
  // One byte more, so that an empty file still gets a buffer.
  UINT8 *Buffer = static_cast<UINT8 *> (AllocatePool ((UINTN)FileSize + 1));
  if (Buffer == NULL) {
    return NULL;
  }
  UINTN Read = (UINTN)FileSize;
  if (EFI_ERROR (ShellLibReadFile (File, &Read, Buffer)) || Read != FileSize) {
    Print (STR_DRIVER1_FILE_READ_FAIL, u"drvcfg", FileName);
    FreePool (Buffer);
    return NULL;
  }
  *Size = Read;
  return Buffer;
}

struct ImportRun {
  EFI_HII_DATABASE_PROTOCOL *HiiDatabase;
  BOOLEAN                    Failed;
};

// One device-path package of the file: its list replaces the packages of the matching list.
BOOLEAN
ImportList (VOID *Context, const UINT8 *List, UINTN, const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  ImportRun     *Run       = static_cast<ImportRun *> (Context);
  EFI_HII_HANDLE HiiHandle = NULL;
  if (EFI_ERROR (DrvCfgFindHiiHandleByDevicePath (DevicePath, &HiiHandle, Run->HiiDatabase))) {
    CHAR16 *Text = DevicePathToText (DevicePath, TRUE, TRUE);
    Print (STR_DRIVER1_DRVCFG_PATH_NOT_FOUND, static_cast<const CHAR16 *> (Text != NULL ? Text : u""));
    FreePool (Text);
    return TRUE;
  }
  EFI_STATUS Status = Run->HiiDatabase->UpdatePackageList (Run->HiiDatabase, HiiHandle,
                                                           reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *> (List));
  if (EFI_ERROR (Status)) {
    Print (STR_DRIVER1_UEFI_FUNC_WARN, u"drvcfg", u"HiiDatabase->UpdatePackageList", Status);
    Run->Failed = TRUE;
    return FALSE;
  }
  EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *> (DevicePath);
  EFI_HANDLE                Located   = NULL;
  gBS->LocateDevicePath (&gEfiHiiConfigAccessProtocolGuid, &Remaining, &Located);
  Print (STR_DRIVER1_DRVCFG_DONE_HII, Number (Located));
  return TRUE;
}

SHELL_STATUS
ImportFromFile (const CHAR16 *FileName, EFI_HANDLE Driver)
{
  SHELL_FILE_HANDLE File = NULL;
  if (EFI_ERROR (ShellLibOpenFileByName (FileName, &File, EFI_FILE_MODE_READ, 0))) {
    Print (STR_DRIVER1_FILE_OPEN_FAIL, u"drvcfg", FileName);
    return SHELL_DEVICE_ERROR;
  }
  EFI_HII_DATABASE_PROTOCOL *HiiDatabase = LocateHiiDatabase ();
  if (HiiDatabase == NULL) {
    ShellLibCloseFile (&File);
    return SHELL_NOT_FOUND;
  }
  UINTN  Size   = 0;
  UINT8 *Buffer = ReadWholeFile (File, FileName, &Size);
  ShellLibCloseFile (&File);
  if (Buffer == NULL) {
    return SHELL_DEVICE_ERROR;
  }
  POOL_OWNER  FreeBuffer (Buffer);

  // The whole file is checked before anything changes; a device's import needs one list.
  const BOOLEAN Malformed = EFI_ERROR (DrvCfgWalkPackageLists (Buffer, Size, NULL, NULL)) ||
                            (Driver != NULL && (Size < sizeof (EFI_HII_PACKAGE_LIST_HEADER) ||
                                                ReadUnaligned32 (Buffer + OFFSET_OF (EFI_HII_PACKAGE_LIST_HEADER,
                                                                                     PackageLength)) == 0));
  if (Malformed) {
    Print (STR_DRIVER1_PARAM_INVALID, u"drvcfg", FileName);
    return SHELL_INVALID_PARAMETER;
  }
  if (Driver != NULL) {
    EFI_HII_HANDLE HiiHandle = NULL;
    if (EFI_ERROR (DrvCfgFindHiiHandleForDevice (Driver, &HiiHandle, HiiDatabase))) {
      Print (STR_DRIVER1_HANDLE_NOT, u"drvcfg", Number (Driver), u"Device");
      return SHELL_DEVICE_ERROR;
    }
    EFI_STATUS Status = HiiDatabase->UpdatePackageList (HiiDatabase, HiiHandle,
                                                        reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *> (Buffer));
    if (EFI_ERROR (Status)) {
      Print (STR_DRIVER1_UEFI_FUNC_WARN, u"drvcfg", u"HiiDatabase->UpdatePackageList", Status);
      return SHELL_DEVICE_ERROR;
    }
  } else {
    ImportRun Run = { HiiDatabase, FALSE };
    DrvCfgWalkPackageLists (Buffer, Size, ImportList, &Run);
    if (Run.Failed) {
      return SHELL_DEVICE_ERROR;
    }
  }
  Print (STR_DRIVER1_DRVCFG_COMPLETE);
  return SHELL_SUCCESS;
}

// -f's default type: decimal, or hexadecimal after "0x"; 32 bits.
BOOLEAN
DefaultTypeOf (const CHAR16 *Text, UINT32 *Type)
{
  const BOOLEAN Hex    = Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X');
  const CHAR16 *Digits = Hex ? Text + 2 : Text;
  if (*Digits == 0) {
    return FALSE;
  }
  for (const CHAR16 *Walker = Digits; *Walker != 0; Walker++) {
    if (Hex ? !ShellLibIsHexDigit (*Walker) : (*Walker < u'0' || *Walker > u'9')) {
      return FALSE;
    }
  }
  UINT64 Value = 0;
  if (EFI_ERROR (ShellLibStringToUint64 (Text, &Value, Hex, FALSE)) || Value > MAX_UINT32) {
    return FALSE;
  }
  *Type = (UINT32)Value;
  return TRUE;
}

// The command line parsed against the HII table, else (or with more than one handle) against
// the driver-configuration table; *HiiMode tells which.
ShellOptionPackage *
ParseDrvCfg (BOOLEAN *HiiMode, SHELL_STATUS *Result)
{
  EFI_STATUS Status = ShellLibReinitialize ();
  ASSERT_EFI_ERROR (Status);
  Status = ShellCmdLibInitialize ();
  ASSERT_EFI_ERROR (Status);
  ShellOptionPackage *Package = NULL;
  CHAR16             *Problem = NULL;
  Status                      = ShellLibParseCommandLine (mHiiOptions, &Package, &Problem, TRUE);
  FreePool (Problem);
  if (!EFI_ERROR (Status) && ShellLibGetPositionalCount (Package) <= 2) {
    *HiiMode = TRUE;
    *Result  = SHELL_SUCCESS;
    return Package;
  }
  if (Package != NULL) {
    ShellLibFreeOptionPackage (Package);
  }
  *HiiMode = FALSE;
  return ParseFrame (u"drvcfg", mConfigOptions, Result);
}

struct DrvCfgArguments {
  CHAR8        *Language;
  BOOLEAN       ForceDefaults;
  UINT32        DefaultType;
  BOOLEAN       AllChildren;
  BOOLEAN       ValidateOptions;
  BOOLEAN       SetOptions;
  BOOLEAN       HasImport;
  BOOLEAN       HasExport;
  const CHAR16 *FileName;
  EFI_HANDLE    Handles[3];   // driver, device, child
};

// Steps through the options; SHELL_SUCCESS when Arguments may be acted on.
SHELL_STATUS
CheckArguments (const ShellOptionPackage *Package, DrvCfgArguments *Arguments)
{
  if (ShellLibGetPositionalCount (Package) >= 5) {
    Print (STR_DRIVER1_TOO_MANY, u"drvcfg");
    return SHELL_INVALID_PARAMETER;
  }
  if (ShellLibGetOptionFlag (Package, u"-l")) {
    const CHAR16 *Value = ShellLibGetOptionValue (Package, u"-l");
    if (Value == NULL) {
      Print (STR_DRIVER1_NO_VALUE, u"drvcfg", u"-l");
      return SHELL_INVALID_PARAMETER;
    }
    Arguments->Language = AsciiCopy (Value);
    if (Arguments->Language == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
  }

  Arguments->HasImport = ShellLibGetOptionFlag (Package, u"-i");
  Arguments->HasExport = ShellLibGetOptionFlag (Package, u"-o");
  const CHAR16 *Import = ShellLibGetOptionValue (Package, u"-i");
  const CHAR16 *Export = ShellLibGetOptionValue (Package, u"-o");
  if (Arguments->HasImport && Arguments->HasExport) {
    Print (STR_DRIVER1_PARAM_CON, u"drvcfg", u"-i", u"-o");
    return SHELL_INVALID_PARAMETER;
  }
  if (Import != NULL && EFI_ERROR (ShellLibFileExists (Import))) {
    Print (STR_DRIVER1_FILE_NF, u"drvcfg", Import);
    return SHELL_INVALID_PARAMETER;
  }
  if (Export != NULL && !EFI_ERROR (ShellLibFileExists (Export))) {
    Print (STR_DRIVER1_FILE_EXIST, u"drvcfg", Export);
    return SHELL_INVALID_PARAMETER;
  }
  Arguments->FileName = Import != NULL ? Import : Export;

  Arguments->ForceDefaults = ShellLibGetOptionFlag (Package, u"-f");
  if (Arguments->ForceDefaults) {
    const CHAR16 *Value = ShellLibGetOptionValue (Package, u"-f");
    if (Value == NULL) {
      Print (STR_DRIVER1_NO_VALUE, u"drvcfg", u"-f");
      return SHELL_INVALID_PARAMETER;
    }
    if (!DefaultTypeOf (Value, &Arguments->DefaultType)) {
      Print (STR_DRIVER1_PARAM_INV, u"drvcfg", Value, u"-f");
      return SHELL_INVALID_PARAMETER;
    }
  }

  for (UINTN Position = 1; Position <= 3; Position++) {
    const CHAR16 *Text   = ShellLibGetPositional (Package, Position);
    UINT64        Number = 0;
    if (!HandleNumber (Text, &Number)) {
      continue;
    }
    Arguments->Handles[Position - 1] = HandleParsingIndexToHandle ((UINTN)Number);
    if (Arguments->Handles[Position - 1] == NULL) {
      Print (STR_DRIVER1_INV_HANDLE, u"drvcfg", Text);
      return SHELL_INVALID_PARAMETER;
    }
  }

  if ((Arguments->HasImport || Arguments->HasExport) && Arguments->FileName == NULL) {
    Print (STR_DRIVER1_NO_VALUE, u"drvcfg", Arguments->HasImport ? u"-i" : u"-o");
    return SHELL_INVALID_PARAMETER;
  }

  Arguments->AllChildren     = ShellLibGetOptionFlag (Package, u"-c");
  Arguments->ValidateOptions = ShellLibGetOptionFlag (Package, u"-v");
  Arguments->SetOptions      = ShellLibGetOptionFlag (Package, u"-s");
  struct Conflict {
    BOOLEAN       Both;
    const CHAR16 *First;
    const CHAR16 *Second;
  } const Conflicts[] = {
    { Arguments->ForceDefaults && Arguments->ValidateOptions, u"-v", u"-f" },
    { Arguments->ValidateOptions && Arguments->SetOptions, u"-v", u"-s" },
    { Arguments->ForceDefaults && Arguments->SetOptions, u"-s", u"-f" },
  };
  for (const Conflict &Each : Conflicts) {
    if (Each.Both) {
      Print (STR_DRIVER1_PARAM_CON, u"drvcfg", Each.First, Each.Second);
      return SHELL_INVALID_PARAMETER;
    }
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
ConfigureAndReport (const DrvCfgArguments &Arguments, BOOLEAN List)
{
  SHELL_STATUS Result = DrvCfgDriverConfiguration (
    Arguments.Language, !List && Arguments.ForceDefaults, Arguments.DefaultType, Arguments.AllChildren,
    !List && Arguments.ValidateOptions, !List && Arguments.SetOptions, List ? NULL : Arguments.Handles[0],
    List ? NULL : Arguments.Handles[1], List ? NULL : Arguments.Handles[2]);
  if (Result == SHELL_UNSUPPORTED) {
    Print (STR_DRIVER1_DRVCFG_NOT_SUPPORT, Number (List ? NULL : Arguments.Handles[0]));
  }
  return Result;
}

SHELL_STATUS
DrvCfg (const ShellOptionPackage *Package, BOOLEAN HiiMode)
{
  DrvCfgArguments Arguments = {};
  POOL_SLOT    FreeLanguage (Arguments.Language);
  SHELL_STATUS Result = CheckArguments (Package, &Arguments);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }

  const EFI_HANDLE Driver     = Arguments.Handles[0];
  const BOOLEAN    FileOption = Arguments.HasImport || Arguments.HasExport;
  const BOOLEAN    HasAccess  = Driver != NULL && HasProtocol (Driver, &gEfiHiiConfigAccessProtocolGuid);
  const BOOLEAN    Configure  = Arguments.ForceDefaults || Arguments.SetOptions;
  if (HiiMode && Configure && FileOption) {
    return SHELL_SUCCESS;
  }
  if (!HiiMode || Configure || (Driver != NULL && !HasAccess && !FileOption)) {
    return ConfigureAndReport (Arguments, FALSE);
  }
  if (Driver != NULL && !HasAccess) {
    Print (STR_DRIVER1_DRVCFG_NOT_SUPPORT, Number (Driver));
    return SHELL_UNSUPPORTED;
  }

  if (!FileOption) {
    if (Driver != NULL) {
      Print (STR_DRIVER1_DRVCFG_LINE_HII, Number (Driver));
      return SHELL_SUCCESS;
    }
    if (ShellLibGetPositional (Package, 1) != NULL) {
      return ConfigureAndReport (Arguments, TRUE);
    }
    EFI_HANDLE *Access = HandleParsingGetHandlesByProtocol (&gEfiHiiConfigAccessProtocolGuid);
    BOOLEAN     Listed = FALSE;
    for (EFI_HANDLE *Walker = Access; Walker != NULL && *Walker != NULL; Walker++) {
      Print (STR_DRIVER1_DRVCFG_LINE_HII, Number (*Walker));
      Listed = TRUE;
    }
    FreePool (Access);
    if (DrvCfgDriverConfiguration (Arguments.Language, FALSE, 0, Arguments.AllChildren, FALSE, FALSE, NULL, NULL, NULL) !=
          SHELL_SUCCESS &&
        !Listed) {
      Print (STR_DRIVER1_DRVCFG_NONE_FOUND);
    }
    return SHELL_SUCCESS;
  }
  return Arguments.HasExport ? ExportToFile (Arguments.FileName, Driver) : ImportFromFile (Arguments.FileName, Driver);
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunDrvCfg (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  BOOLEAN             HiiMode = FALSE;
  SHELL_STATUS        Result  = SHELL_SUCCESS;
  ShellOptionPackage *Package = ParseDrvCfg (&HiiMode, &Result);
  if (Package == NULL) {
    return Result;
  }
  Result = DrvCfg (Package, HiiMode);
  ShellLibFreeOptionPackage (Package);
  return Result;
}
