// Handle display numbers (handed out once, never reused, checked for liveness), handle lists by
// protocol, and the relationships between drivers and controllers read from the open-protocol
// records; driver names.
#include <shell/commands/handleparsing/HandleParsingLib.h>

#include <Protocol/ComponentName.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/LoadedImage.h>
#include <support/DebugLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

LIST_ENTRY mIndexList = { &mIndexList, &mIndexList };
UINTN      mNextIndex;   // the number the next new handle gets; 0: the list is not built

// Rows (1-based) of the protocol table whose GUIDs give relationship bits.
constexpr UINTN kRowDriverDiagnostics   = 14;
constexpr UINTN kRowDriverDiagnostics2  = 15;
constexpr UINTN kRowDriverConfiguration = 99;

BOOLEAN
IsRowGuid (const EFI_GUID *Guid, UINTN Row)
{
  const EFI_GUID *RowGuid = HandleParsingProtocolTable[Row - 1].Guid;
  return RowGuid != NULL && CompareGuid (Guid, RowGuid);
}

HandleParsingIndexEntry *
EntryOf (LIST_ENTRY *Link)
{
  return BASE_CR (Link, HandleParsingIndexEntry, Link);
}

// TRUE when Handle is in the handle database.
BOOLEAN
HandleIsAlive (EFI_HANDLE Handle)
{
  EFI_GUID **Guids = NULL;
  UINTN      Count = 0;
  if (EFI_ERROR (gBS->ProtocolsPerHandle (Handle, &Guids, &Count))) {
    return FALSE;
  }
  FreePool (Guids);
  return TRUE;
}

EFI_STATUS
EnsureIndexList ()
{
  return mNextIndex == 0 ? HandleParsingBuildIndexList () : EFI_SUCCESS;
}

// The protocol bit a handle's protocol gives it, or 0.
HandleRelationship
ProtocolBit (const EFI_GUID *Guid)
{
  if (CompareGuid (Guid, &gEfiLoadedImageProtocolGuid)) {
    return HandleRelationImage;
  }
  if (CompareGuid (Guid, &gEfiDriverBindingProtocolGuid)) {
    return HandleRelationDriverBinding;
  }
  // The second version of driver configuration has no GUID in this build.
  if (IsRowGuid (Guid, kRowDriverConfiguration)) {
    return HandleRelationDriverConfiguration;
  }
  if (IsRowGuid (Guid, kRowDriverDiagnostics2) || IsRowGuid (Guid, kRowDriverDiagnostics)) {
    return HandleRelationDriverDiagnostics;
  }
  if (CompareGuid (Guid, &gEfiComponentName2ProtocolGuid) || CompareGuid (Guid, &gEfiComponentNameProtocolGuid)) {
    return HandleRelationComponentName;
  }
  if (CompareGuid (Guid, &gEfiDevicePathProtocolGuid)) {
    return HandleRelationDevice;
  }
  return 0;
}

// Adds Bits to every position of Handles that holds Handle.
VOID
MarkAll (EFI_HANDLE *Handles, UINTN Count, HandleRelationship *Relationships, EFI_HANDLE Handle, HandleRelationship Bits)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Handles[Index] == Handle) {
      Relationships[Index] |= Bits;
    }
  }
}

}  // namespace

// ---- Display numbers -------------------------------------------------------------------------

EFI_STATUS
HandleParsingBuildIndexList ()
{
  HandleParsingFreeIndexList ();
  mNextIndex          = 1;
  EFI_HANDLE *Handles = NULL;
  UINTN       Count   = 0;
  EFI_STATUS  Status  = gBS->LocateHandleBuffer (AllHandles, NULL, NULL, &Count, &Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    auto *Entry = static_cast<HandleParsingIndexEntry *> (AllocateZeroPool (sizeof (HandleParsingIndexEntry)));
    if (Entry != NULL) {
      Entry->Handle = Handles[Index];
      Entry->Index  = mNextIndex;
      InsertTailList (&mIndexList, &Entry->Link);
    }
    mNextIndex++;   // spent even when the entry could not be made
  }
  FreePool (Handles);
  return EFI_SUCCESS;
}

VOID
HandleParsingFreeIndexList ()
{
  while (!IsListEmpty (&mIndexList)) {
    HandleParsingIndexEntry *Entry = EntryOf (GetFirstNode (&mIndexList));
    RemoveEntryList (&Entry->Link);
    FreePool (Entry);
  }
  mNextIndex = 0;
}

EFI_HANDLE
HandleParsingIndexToHandle (UINTN Index)
{
  if (EFI_ERROR (EnsureIndexList ()) || Index == 0 || Index >= mNextIndex) {
    return NULL;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&mIndexList); !IsNull (&mIndexList, Link); Link = GetNextNode (&mIndexList, Link)) {
    HandleParsingIndexEntry *Entry = EntryOf (Link);
    if (Entry->Index != Index || Entry->Handle == NULL) {
      continue;
    }
    if (!HandleIsAlive (Entry->Handle)) {
      Entry->Handle = NULL;
      return NULL;
    }
    return Entry->Handle;
  }
  return NULL;
}

UINTN
HandleParsingHandleToIndex (EFI_HANDLE Handle)
{
  if (Handle == NULL || EFI_ERROR (EnsureIndexList ())) {
    return 0;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&mIndexList); !IsNull (&mIndexList, Link); Link = GetNextNode (&mIndexList, Link)) {
    HandleParsingIndexEntry *Entry = EntryOf (Link);
    if (Entry->Handle != Handle) {
      continue;
    }
    if (!HandleIsAlive (Handle)) {
      RemoveEntryList (&Entry->Link);
      FreePool (Entry);
      return 0;
    }
    return Entry->Index;
  }
  if (!HandleIsAlive (Handle)) {
    return 0;
  }
  auto *Entry = static_cast<HandleParsingIndexEntry *> (AllocateZeroPool (sizeof (HandleParsingIndexEntry)));
  if (Entry == NULL) {
    return 0;
  }
  Entry->Handle = Handle;
  Entry->Index  = mNextIndex++;
  InsertTailList (&mIndexList, &Entry->Link);
  return Entry->Index;
}

// ---- Handle lists ----------------------------------------------------------------------------

EFI_HANDLE *
HandleParsingGetHandlesByProtocol (const EFI_GUID *Guid)
{
  return EfiLibLocateHandles (Guid);
}

EFI_HANDLE *
HandleParsingGetHandlesByProtocolList (const EFI_GUID *const *Guids)
{
  if (Guids == NULL) {
    return NULL;
  }
  UINTN Total = sizeof (EFI_HANDLE);
  for (const EFI_GUID *const *Guid = Guids; *Guid != NULL; Guid++) {
    UINTN Size = 0;
    if (gBS->LocateHandle (ByProtocol, const_cast<EFI_GUID *> (*Guid), NULL, &Size, NULL) == EFI_BUFFER_TOO_SMALL) {
      Total += Size;
    }
  }
  if (Total == sizeof (EFI_HANDLE)) {
    return NULL;
  }
  auto *Handles = static_cast<EFI_HANDLE *> (AllocateZeroPool (Total));
  if (Handles == NULL) {
    return NULL;
  }
  // The database may have grown since the sizes were taken: each call gets only the room left.
  UINTN Used = 0;
  for (const EFI_GUID *const *Guid = Guids; *Guid != NULL; Guid++) {
    UINTN Size = Total - sizeof (EFI_HANDLE) - Used;
    if (!EFI_ERROR (gBS->LocateHandle (ByProtocol, const_cast<EFI_GUID *> (*Guid), NULL, &Size,
                                       reinterpret_cast<EFI_HANDLE *> (reinterpret_cast<UINT8 *> (Handles) + Used)))) {
      Used += Size;
    }
  }
  UINTN Count = Used / sizeof (EFI_HANDLE);
  ASSERT (Handles[Total / sizeof (EFI_HANDLE) - 1] == NULL);
  for (UINTN Index = 0; Index < Count; Index++) {
    UINTN Keep = Index + 1;
    for (UINTN Later = Index + 1; Later < Count; Later++) {
      if (Handles[Later] != Handles[Index]) {
        Handles[Keep++] = Handles[Later];
      }
    }
    for (UINTN Clear = Keep; Clear < Count; Clear++) {
      Handles[Clear] = NULL;
    }
    Count = Keep;
  }
  return Handles;
}

// ---- Relationships ---------------------------------------------------------------------------

EFI_STATUS
HandleParsingGetRelationships (EFI_HANDLE DriverBindingHandle, EFI_HANDLE ControllerHandle, UINTN *Count,
                               EFI_HANDLE **Handles, HandleRelationship **Relationships)
{
  if (Count == NULL || Handles == NULL || Relationships == NULL ||
      (DriverBindingHandle == NULL && ControllerHandle == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  *Count         = 0;
  *Handles       = NULL;
  *Relationships = NULL;
  EFI_STATUS Status = gBS->LocateHandleBuffer (AllHandles, NULL, NULL, Count, Handles);
  if (EFI_ERROR (Status)) {
    *Count   = 0;
    *Handles = NULL;
    return Status;
  }
  UINTN       Total  = *Count;
  EFI_HANDLE *All    = *Handles;
  auto       *Bits   = static_cast<HandleRelationship *> (AllocateZeroPool (Total * sizeof (HandleRelationship)));
  if (Bits == NULL) {
    FreePool (All);
    *Count   = 0;
    *Handles = NULL;
    return EFI_OUT_OF_RESOURCES;
  }
  *Relationships = Bits;

  BOOLEAN DriverFound = FALSE;
  UINTN   DriverIndex = 0;
  for (UINTN Index = 0; DriverBindingHandle != NULL && Index < Total; Index++) {
    if (All[Index] == DriverBindingHandle) {
      DriverFound = TRUE;
      DriverIndex = Index;
    }
  }

  for (UINTN Index = 0; Index < Total; Index++) {
    EFI_HANDLE Handle    = All[Index];
    EFI_GUID **Protocols = NULL;
    UINTN      Protocol  = 0;
    if (EFI_ERROR (gBS->ProtocolsPerHandle (Handle, &Protocols, &Protocol))) {
      continue;
    }
    for (UINTN P = 0; P < Protocol; P++) {
      Bits[Index] |= ProtocolBit (Protocols[P]);
      EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Opens     = NULL;
      UINTN                                OpenCount = 0;
      if (EFI_ERROR (gBS->OpenProtocolInformation (Handle, Protocols[P], &Opens, &OpenCount))) {
        continue;
      }
      for (UINTN O = 0; O < OpenCount; O++) {
        const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Open = Opens[O];
        BOOLEAN ByDriver = (Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0;
        BOOLEAN ByChild  = (Open.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0;
        if (ControllerHandle == NULL) {
          if (Open.AgentHandle != DriverBindingHandle) {
            continue;
          }
          if (ByDriver) {
            Bits[Index] |= HandleRelationDevice | HandleRelationController;
            if (DriverFound) {
              Bits[DriverIndex] |= HandleRelationDeviceDriver;
            }
          }
          if (ByChild) {
            Bits[Index] |= HandleRelationDevice | HandleRelationController;
            if (DriverFound) {
              Bits[DriverIndex] |= HandleRelationDeviceDriver | HandleRelationBusDriver;
            }
            MarkAll (All, Total, Bits, Open.ControllerHandle, HandleRelationDevice | HandleRelationChild);
          }
        } else if (Handle == ControllerHandle) {
          Bits[Index] |= HandleRelationDevice | HandleRelationController;
          if (DriverBindingHandle == NULL) {
            if (ByDriver) {
              MarkAll (All, Total, Bits, Open.AgentHandle, HandleRelationDeviceDriver);
            }
            if (ByChild) {
              MarkAll (All, Total, Bits, Open.AgentHandle, HandleRelationDeviceDriver | HandleRelationBusDriver);
              MarkAll (All, Total, Bits, Open.ControllerHandle, HandleRelationDevice | HandleRelationChild);
            }
          } else {
            if (ByDriver && Open.AgentHandle == DriverBindingHandle && DriverFound) {
              Bits[DriverIndex] |= HandleRelationDeviceDriver;
            }
            if (ByChild) {
              if (Open.AgentHandle == DriverBindingHandle) {
                MarkAll (All, Total, Bits, Open.ControllerHandle, HandleRelationDevice | HandleRelationChild);
              }
              MarkAll (All, Total, Bits, Open.AgentHandle, HandleRelationDeviceDriver | HandleRelationBusDriver);
            }
          }
        } else if (ByChild && Open.ControllerHandle == ControllerHandle) {
          Bits[Index] |= HandleRelationDevice | HandleRelationParent;
        }
      }
      FreePool (Opens);
    }
    FreePool (Protocols);
  }
  return EFI_SUCCESS;
}

EFI_STATUS
HandleParsingFindByRelationship (EFI_HANDLE DriverBindingHandle, EFI_HANDLE ControllerHandle, UINTN Mask, UINTN *Count,
                                 EFI_HANDLE **Handles)
{
  if (Count == NULL || (DriverBindingHandle == NULL && ControllerHandle == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = 0;
  if (Handles != NULL) {
    *Handles = NULL;
  }
  if ((Mask & ~HandleRelationValidMask) != 0 || ((Mask & HandleRelationChild) != 0 && DriverBindingHandle == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN               Total         = 0;
  EFI_HANDLE         *All           = NULL;
  HandleRelationship *Relationships = NULL;
  EFI_STATUS          Status        = HandleParsingGetRelationships (DriverBindingHandle, ControllerHandle, &Total, &All,
                                                                     &Relationships);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINTN Matches = 0;
  for (UINTN Index = 0; Index < Total; Index++) {
    if ((Relationships[Index] & Mask) == Mask) {
      Matches++;
    }
  }
  if (Matches == 0) {
    Status = EFI_NOT_FOUND;
  } else if (Handles != NULL) {
    auto *Found = static_cast<EFI_HANDLE *> (AllocateZeroPool ((Matches + 1) * sizeof (EFI_HANDLE)));
    if (Found == NULL) {
      Status  = EFI_OUT_OF_RESOURCES;
      Matches = 0;
    } else {
      UINTN Next = 0;
      for (UINTN Index = 0; Index < Total; Index++) {
        if ((Relationships[Index] & Mask) == Mask) {
          Found[Next++] = All[Index];
        }
      }
      *Handles = Found;
    }
  }
  *Count = Matches;
  FreePool (All);
  FreePool (Relationships);
  return Status;
}

EFI_STATUS
HandleParsingFindChildControllers (EFI_HANDLE ControllerHandle, UINTN *Count, EFI_HANDLE **Handles)
{
  if (ControllerHandle == NULL || Count == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = 0;
  if (Handles != NULL) {
    *Handles = NULL;
  }
  UINTN       DriverCount = 0;
  EFI_HANDLE *Drivers     = NULL;
  EFI_STATUS  Status      = HandleParsingFindByRelationship (
    NULL, ControllerHandle, HandleRelationDriverBinding | HandleRelationDeviceDriver, &DriverCount, &Drivers);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_HANDLE *Children = HandleParsingGetHandlesByProtocol (NULL);
  if (Children == NULL) {
    FreePool (Drivers);
    return EFI_NOT_FOUND;
  }
  UINTN Found = 0;
  for (UINTN D = 0; D < DriverCount; D++) {
    UINTN       ChildCount = 0;
    EFI_HANDLE *Child      = NULL;
    if (EFI_ERROR (HandleParsingFindByRelationship (Drivers[D], ControllerHandle,
                                                    HandleRelationDevice | HandleRelationChild, &ChildCount, &Child))) {
      continue;
    }
    for (UINTN C = 0; C < ChildCount; C++) {
      BOOLEAN Known = FALSE;
      for (UINTN K = 0; K < Found && !Known; K++) {
        Known = Children[K] == Child[C];
      }
      if (!Known) {
        Children[Found++] = Child[C];   // the scratch array holds every handle: room for all
      }
    }
    FreePool (Child);
  }
  FreePool (Drivers);
  *Count = Found;
  if (Handles != NULL && Found > 0) {
    *Handles = Children;
  } else {
    FreePool (Children);
  }
  return EFI_SUCCESS;
}

const CHAR16 *
HandleParsingGetDriverName (EFI_HANDLE DriverHandle, const CHAR8 *Language)
{
  if (DriverHandle == NULL) {
    return NULL;
  }
  const EFI_GUID *Versions[] = { &gEfiComponentName2ProtocolGuid, &gEfiComponentNameProtocolGuid };
  for (const EFI_GUID *Guid : Versions) {
    EFI_COMPONENT_NAME2_PROTOCOL *Name = NULL;
    if (EFI_ERROR (gBS->OpenProtocol (DriverHandle, const_cast<EFI_GUID *> (Guid), reinterpret_cast<VOID **> (&Name),
                                      gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
        Name == NULL) {
      continue;
    }
    CHAR8  *Best   = HandleParsingBestDriverLanguage (Name->SupportedLanguages, Language);
    CHAR16 *Result = NULL;
    EFI_STATUS Status = Best == NULL ? EFI_NOT_FOUND : Name->GetDriverName (Name, Best, &Result);
    FreePool (Best);
    if (!EFI_ERROR (Status) && Result != NULL) {
      return Result;
    }
  }
  return NULL;
}
