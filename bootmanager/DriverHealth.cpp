// Driver health: the state of every controller of every driver with the driver health protocol,
// repair, configuration forms through the setup browser, reconnects and reboots.
#include "BmInternal.h"

#include <Protocol/ComponentName.h>
#include <Protocol/FormBrowser2.h>

#include <hii/HiiLib.h>

namespace {

constexpr UINTN kMaxReconnectRepairCount = 10;

constexpr const CHAR16 *mHealthStatusText[] = {
  u"Healthy", u"Repair Required", u"Configuration Required", u"Failed", u"Reconnect Required", u"Reboot Required",
};

// The reset bound of one boot's repair: whether an earlier boot already reset for a controller
// that would not disconnect, and whether this boot met such a controller.
BOOLEAN mResetAlreadyTried    = FALSE;
BOOLEAN mDisconnectFailedSeen = FALSE;

BOOLEAN
RepairResetMarkerExists ()
{
  UINTN Size = 0;
  return gRT->GetVariable ((CHAR16 *)BM_REPAIR_RESET_VARIABLE_NAME, &BmHddpVariableGuid, NULL, &Size, NULL) ==
         EFI_BUFFER_TOO_SMALL;
}

VOID
ShowConfigurationForm ()
{
  EFI_FORM_BROWSER2_PROTOCOL *FormBrowser = NULL;
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiFormBrowser2ProtocolGuid, NULL, (VOID **)&FormBrowser))) {
    // Without a setup browser nothing can be configured; the repair goes on without it.
    DEBUG ((DEBUG_ERROR, "[BDS] No form browser for a driver that needs configuration\n"));
    return;
  }
  EFI_HII_HANDLE *Handles = HiiListAllHandles ();
  for (UINTN Index = 0; Handles != NULL && Handles[Index] != NULL; Index++) {
    if (!EFI_ERROR (FormBrowser->SendForm (FormBrowser, &Handles[Index], 1, &BmDriverHealthFormSetGuid, 0, NULL, NULL))) {
      break;
    }
  }
  FreePool (Handles);
}

}  // namespace

const CHAR16 *
BmDriverHealthStatusText (UINT32 HealthStatus)
{
  return HealthStatus < sizeof (mHealthStatusText) / sizeof (mHealthStatusText[0]) ? mHealthStatusText[HealthStatus]
                                                                                     : u"Unknown";
}

EFI_STATUS
BmCollectDriverHealth (BmDriverHealthRecord **Array, UINTN *Count, EFI_HANDLE DriverHealthHandle,
                       EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle)
{
  EFI_DRIVER_HEALTH_PROTOCOL *DriverHealth = NULL;
  EFI_STATUS Status = gBS->HandleProtocol (DriverHealthHandle, &gEfiDriverHealthProtocolGuid, (VOID **)&DriverHealth);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_DRIVER_HEALTH_STATUS       HealthStatus = EfiDriverHealthStatusHealthy;
  EFI_DRIVER_HEALTH_HII_MESSAGE *MessageList  = NULL;
  EFI_HII_HANDLE                 HiiHandle    = NULL;
  if (ControllerHandle == NULL) {
    Status = DriverHealth->GetHealthStatus (DriverHealth, NULL, NULL, &HealthStatus, NULL, NULL);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    if (HealthStatus != EfiDriverHealthStatusHealthy) {
      return EFI_SUCCESS;
    }
  } else {
    Status = DriverHealth->GetHealthStatus (DriverHealth, ControllerHandle, ChildHandle, &HealthStatus, &MessageList,
                                            &HiiHandle);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  BmDriverHealthRecord *Grown = (BmDriverHealthRecord *)ReallocatePool (
      *Count * sizeof (BmDriverHealthRecord), (*Count + 1) * sizeof (BmDriverHealthRecord), *Array);
  ASSERT (Grown != NULL);
  if (Grown == NULL) {
    FreePool (MessageList);
    return EFI_OUT_OF_RESOURCES;
  }
  BmDriverHealthRecord *Record = &Grown[*Count];
  ZeroMem (Record, sizeof (*Record));
  Record->DriverHealth       = DriverHealth;
  Record->DriverHealthHandle = DriverHealthHandle;
  Record->ControllerHandle   = ControllerHandle;
  Record->ChildHandle        = ChildHandle;
  Record->MessageList        = MessageList;
  Record->HiiHandle          = HiiHandle;
  Record->HealthStatus       = HealthStatus;
  *Array = Grown;
  (*Count)++;
  // A healthy driver as a whole: its controllers are not asked.
  return ControllerHandle == NULL ? EFI_ABORTED : EFI_SUCCESS;
}

BmDriverHealthRecord *
BmGetAllDriverHealth (UINTN *Count)
{
  *Count = 0;
  UINTN       DriverCount = 0;
  EFI_HANDLE *Drivers     = BmLocateHandles (&gEfiDriverHealthProtocolGuid, &DriverCount);
  if (Drivers == NULL) {
    return NULL;
  }
  BmDriverHealthRecord *Array = NULL;
  EFI_HANDLE *All      = NULL;
  UINTN       AllCount = 0;
  for (UINTN Driver = 0; Driver < DriverCount; Driver++) {
    if (EFI_ERROR (BmCollectDriverHealth (&Array, Count, Drivers[Driver], NULL, NULL))) {
      continue;
    }
    if (All == NULL) {
      All = BmLocateHandles (NULL, &AllCount);
    }
    for (UINTN Controller = 0; Controller < AllCount; Controller++) {
      if (EFI_ERROR (BmCollectDriverHealth (&Array, Count, Drivers[Driver], All[Controller], NULL))) {
        continue;
      }
      for (UINTN Child = 0; Child < AllCount; Child++) {
        BmCollectDriverHealth (&Array, Count, Drivers[Driver], All[Controller], All[Child]);
      }
    }
  }
  FreePool (All);
  FreePool (Drivers);
  return Array;
}

EFI_STATUS
BmFreeDriverHealth (BmDriverHealthRecord *Array, UINTN Count)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    FreePool (Array[Index].MessageList);
  }
  FreePool (Array);
  return EFI_SUCCESS;
}

CHAR16 *
BmGetControllerName (EFI_HANDLE DriverHealthHandle, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle)
{
  struct NAME_PROTOCOL {
    EFI_GUID     *Guid;
    BOOLEAN       Iso639;
    const CHAR16 *LanguageVariable;
    const CHAR8  *Fallback;
  };
  const NAME_PROTOCOL Protocols[] = {
    { &gEfiComponentName2ProtocolGuid, FALSE, u"PlatformLang", "en-US" },
    { &gEfiComponentNameProtocolGuid, TRUE, u"Lang", "eng" },
  };
  for (const NAME_PROTOCOL &Protocol : Protocols) {
    EFI_COMPONENT_NAME2_PROTOCOL *ComponentName = NULL;
    if (EFI_ERROR (gBS->HandleProtocol (DriverHealthHandle, Protocol.Guid, (VOID **)&ComponentName))) {
      continue;
    }
    CHAR8 *Variable = NULL;
    UINTN  Size     = 0;
    ReadGlobalVariable (Protocol.LanguageVariable, (VOID **)&Variable, &Size);
    // Outside bytes: only a NUL-terminated value is a language.
    const CHAR8 *Candidate = Variable != NULL && AsciiStrnLenS (Variable, Size) < Size ? Variable : "";
    CHAR8 *Language = EfiLibBestLanguage (ComponentName->SupportedLanguages, Protocol.Iso639, Candidate,
                                          Protocol.Fallback, NULL);
    FreePool (Variable);
    CHAR16 *Name = NULL;
    EFI_STATUS Status = Language == NULL ? EFI_NOT_FOUND
                                         : ComponentName->GetControllerName (ComponentName, ControllerHandle,
                                                                             ChildHandle, Language, &Name);
    FreePool (Language);
    if (!EFI_ERROR (Status) && Name != NULL) {
      return DevicePathStrDuplicate (Name);
    }
    break;
  }
  return DevicePathToText (GetHandleDevicePath (ChildHandle != NULL ? ChildHandle : ControllerHandle), FALSE, FALSE);
}

VOID
BmShowDriverHealthMessages (const BmDriverHealthRecord *Record)
{
  if (Record->MessageList == NULL || Record->MessageList[0].HiiHandle == NULL) {
    return;
  }
  CHAR16 *Name = BmGetControllerName (Record->DriverHealthHandle, Record->ControllerHandle, Record->ChildHandle);
  EfiLibPrint (u"Controller: %s\n", Name);
  DEBUG ((DEBUG_INFO, "Controller: %s\n", Name));
  FreePool (Name);
  for (const EFI_DRIVER_HEALTH_HII_MESSAGE *Message = Record->MessageList; Message->HiiHandle != NULL; Message++) {
    if (Message->StringId == 0) {
      continue;
    }
    CHAR16 *Text = HiiFetchString (Message->HiiHandle, Message->StringId);
    if (Text == NULL) {
      continue;
    }
    EfiLibPrint (u"  %s\n", Text);
    DEBUG ((DEBUG_INFO, "  %s\n", Text));
    FreePool (Text);
  }
}

EFI_STATUS EFIAPI
RepairNotify (UINTN Value, UINTN Limit)
{
  DEBUG ((DEBUG_INFO, "[BDS]RepairNotify: %d/%d\n", (UINT32)Value, (UINT32)Limit));
  EfiLibPrint (u"[BDS]RepairNotify: %d/%d\n", (UINT32)Value, (UINT32)Limit);
  return EFI_SUCCESS;
}

VOID
BmRepairAllControllers (UINTN ReconnectRepairCount)
{
  if (ReconnectRepairCount == 0) {
    mResetAlreadyTried    = RepairResetMarkerExists ();
    mDisconnectFailedSeen = FALSE;
  }
  BOOLEAN ConfigurationRequired;
  BOOLEAN RepairRequired;
  do {
    UINTN Count = 0;
    BmDriverHealthRecord *Array = BmGetAllDriverHealth (&Count);
    ConfigurationRequired = FALSE;
    RepairRequired        = FALSE;
    for (UINTN Index = 0; Index < Count; Index++) {
      BmDriverHealthRecord *Record = &Array[Index];
      if (Record->HealthStatus == EfiDriverHealthStatusConfigurationRequired) {
        ConfigurationRequired = TRUE;
      } else if (Record->HealthStatus == EfiDriverHealthStatusRepairRequired) {
        BmShowDriverHealthMessages (Record);
        EFI_STATUS Status = Record->DriverHealth->Repair (Record->DriverHealth, Record->ControllerHandle,
                                                          Record->ChildHandle, RepairNotify);
        if (!EFI_ERROR (Status) && !ConfigurationRequired) {
          EFI_DRIVER_HEALTH_STATUS Now = EfiDriverHealthStatusHealthy;
          if (!EFI_ERROR (Record->DriverHealth->GetHealthStatus (Record->DriverHealth, Record->ControllerHandle,
                                                                 Record->ChildHandle, &Now, NULL, NULL)) &&
              Now == EfiDriverHealthStatusConfigurationRequired) {
            ConfigurationRequired = TRUE;
          }
        }
        RepairRequired = TRUE;
      }
    }
    if (ConfigurationRequired) {
      ShowConfigurationForm ();
    }
    if (Array != NULL) {
      BmFreeDriverHealth (Array, Count);
    }
  } while (ConfigurationRequired || RepairRequired);

  UINTN Count = 0;
  BmDriverHealthRecord *Array = BmGetAllDriverHealth (&Count);
  BOOLEAN ReconnectRequired = FALSE;
  BOOLEAN RebootRequired    = FALSE;
  for (UINTN Index = 0; Index < Count; Index++) {
    BmDriverHealthRecord *Record = &Array[Index];
    BmShowDriverHealthMessages (Record);
    if (Record->HealthStatus == EfiDriverHealthStatusReconnectRequired) {
      if (EFI_ERROR (gBS->DisconnectController (Record->ControllerHandle, NULL, NULL))) {
        // A reset is tried once; while the fault persists, later boots only report it.
        mDisconnectFailedSeen = TRUE;
        if (mResetAlreadyTried) {
          DEBUG ((DEBUG_ERROR, "[BDS] Controller %p cannot be disconnected for a reconnect; a reset did not help\n",
                  Record->ControllerHandle));
        } else {
          RebootRequired = TRUE;
        }
      } else {
        gBS->ConnectController (Record->ControllerHandle, NULL, NULL, TRUE);
        ReconnectRequired = TRUE;
      }
    } else if (Record->HealthStatus == EfiDriverHealthStatusRebootRequired) {
      RebootRequired = TRUE;
    }
  }
  if (Array != NULL) {
    BmFreeDriverHealth (Array, Count);
  }

  DEBUG_CODE_BEGIN ();
  Array = BmGetAllDriverHealth (&Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16 *Name = BmGetControllerName (Array[Index].DriverHealthHandle, Array[Index].ControllerHandle,
                                        Array[Index].ChildHandle);
    DEBUG ((DEBUG_INFO, "%02d: %s - %s\n", (UINT32)Index, Name, BmDriverHealthStatusText (Array[Index].HealthStatus)));
    FreePool (Name);
  }
  if (Array != NULL) {
    BmFreeDriverHealth (Array, Count);
  }
  DEBUG_CODE_END ();

  if (ReconnectRequired) {
    if (ReconnectRepairCount < kMaxReconnectRepairCount) {
      if (!IsZeroGuid (&BmDriverHealthFormSetGuid)) {
        BmRepairAllControllers (ReconnectRepairCount + 1);
      }
    } else {
      DEBUG ((DEBUG_ERROR, "[%a:%d] Repair failed after %d retries.\n", "BmRepairAllControllers", 583,
              (UINT32)ReconnectRepairCount));
    }
  }
  if (RebootRequired) {
    if (mDisconnectFailedSeen && !mResetAlreadyTried) {
      gRT->SetVariable ((CHAR16 *)BM_REPAIR_RESET_VARIABLE_NAME, &BmHddpVariableGuid,
                        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, (VOID *)"");
    }
    DEBUG ((DEBUG_INFO, "[BDS] One of the Driver Health instances requires rebooting.\n"));
    gRT->ResetSystem (EfiResetWarm, EFI_SUCCESS, 0, NULL);
  }
  if (ReconnectRepairCount == 0 && !mDisconnectFailedSeen && mResetAlreadyTried) {
    BmDeleteVariable (BM_REPAIR_RESET_VARIABLE_NAME, &BmHddpVariableGuid);
  }
}
