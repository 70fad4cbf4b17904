// For an HII database that takes no forms packages: a database protocol in front of the
// firmware's that keeps the forms packages of each list itself and hands the rest on. Export
// puts them into the firmware's export of the list (its strings as they are now), update
// replaces them, and forms changes are notified from here.
#include "platform/browser/Browser.h"

#include <hii/HiiLib.h>
#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

struct FORMS_RECORD {
  LIST_ENTRY      Link;
  EFI_HII_HANDLE  Handle;
  EFI_HANDLE      DriverHandle;
  UINT8          *Forms;       // the forms packages, back to back
  UINTN           FormsSize;
};

struct FORMS_NOTIFY {
  LIST_ENTRY                    Link;
  EFI_HII_DATABASE_NOTIFY       Function;
  EFI_HII_DATABASE_NOTIFY_TYPE  Types;
};

EFI_HII_DATABASE_PROTOCOL *mInner = NULL;
LIST_ENTRY                 mRecords;
LIST_ENTRY                 mNotifies;

UINT32
PackageLength (const UINT8 *Package)
{
  return (UINT32)Package[0] | ((UINT32)Package[1] << 8) | ((UINT32)Package[2] << 16);
}

FORMS_RECORD *
RecordOf (EFI_HII_HANDLE Handle)
{
  for (LIST_ENTRY *Link = GetFirstNode (&mRecords); !IsNull (&mRecords, Link); Link = GetNextNode (&mRecords, Link)) {
    FORMS_RECORD *Record = BASE_CR (Link, FORMS_RECORD, Link);
    if (Record->Handle == Handle) {
      return Record;
    }
  }
  return NULL;
}

VOID
Notify (FORMS_RECORD *Record, EFI_HII_DATABASE_NOTIFY_TYPE Type)
{
  for (UINTN Offset = 0; Offset + sizeof (EFI_HII_PACKAGE_HEADER) <= Record->FormsSize;) {
    const UINT8 *Package = Record->Forms + Offset;
    for (LIST_ENTRY *Link = GetFirstNode (&mNotifies); !IsNull (&mNotifies, Link); Link = GetNextNode (&mNotifies, Link)) {
      FORMS_NOTIFY *Entry = BASE_CR (Link, FORMS_NOTIFY, Link);
      if ((Entry->Types & Type) != 0) {
        Entry->Function (EFI_HII_PACKAGE_FORMS, NULL, (const EFI_HII_PACKAGE_HEADER *)Package, Record->Handle, Type);
      }
    }
    Offset += PackageLength (Package);
  }
}

// Splits a list into a copy without its forms packages (*Rest) and those packages (*Forms).
// *RestPackages counts the packages left besides the end package.
EFI_STATUS
SplitList (const EFI_HII_PACKAGE_LIST_HEADER *List, UINT8 **Rest, UINT8 **Forms, UINTN *FormsSize, UINTN *RestPackages)
{
  *Rest = *Forms = NULL;
  *FormsSize = *RestPackages = 0;
  if (List == NULL || List->PackageLength < sizeof (EFI_HII_PACKAGE_LIST_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN        Length = List->PackageLength;
  const UINT8 *Bytes  = (const UINT8 *)List;
  *Rest               = (UINT8 *)AllocateZeroPool (Length);
  *Forms              = (UINT8 *)AllocateZeroPool (Length);
  if (*Rest == NULL || *Forms == NULL) {
    FreePool (*Rest);
    FreePool (*Forms);
    *Rest = *Forms = NULL;
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem (*Rest, Bytes, sizeof (EFI_HII_PACKAGE_LIST_HEADER));
  UINTN RestSize = sizeof (EFI_HII_PACKAGE_LIST_HEADER);
  for (UINTN Offset = sizeof (EFI_HII_PACKAGE_LIST_HEADER); Offset + sizeof (EFI_HII_PACKAGE_HEADER) <= Length;) {
    const UINT8 *Package = Bytes + Offset;
    UINT32       Size    = PackageLength (Package);
    if (Size < sizeof (EFI_HII_PACKAGE_HEADER) || Size > Length - Offset) {
      FreePool (*Rest);
      FreePool (*Forms);
      *Rest = *Forms = NULL;
      return EFI_INVALID_PARAMETER;
    }
    if (Package[3] == EFI_HII_PACKAGE_FORMS) {
      CopyMem (*Forms + *FormsSize, Package, Size);
      *FormsSize += Size;
    } else {
      CopyMem (*Rest + RestSize, Package, Size);
      RestSize += Size;
      *RestPackages += Package[3] == EFI_HII_PACKAGE_END ? 0 : 1;
    }
    Offset += Size;
    if (Package[3] == EFI_HII_PACKAGE_END) {
      break;
    }
  }
  ((EFI_HII_PACKAGE_LIST_HEADER *)*Rest)->PackageLength = (UINT32)RestSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FormsNew (const EFI_HII_DATABASE_PROTOCOL *This, const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_HANDLE DriverHandle,
          EFI_HII_HANDLE *Handle)
{
  if (Handle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8     *Rest = NULL, *Forms = NULL;
  UINTN      FormsSize = 0, RestPackages = 0;
  EFI_STATUS Status = SplitList (List, &Rest, &Forms, &FormsSize, &RestPackages);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = mInner->NewPackageList (mInner, (const EFI_HII_PACKAGE_LIST_HEADER *)Rest, DriverHandle, Handle);
  FreePool (Rest);
  FORMS_RECORD *Record = EFI_ERROR (Status) ? NULL : (FORMS_RECORD *)AllocateZeroPool (sizeof (FORMS_RECORD));
  if (Record == NULL) {
    FreePool (Forms);
    return EFI_ERROR (Status) ? Status : EFI_OUT_OF_RESOURCES;
  }
  Record->Handle       = *Handle;
  Record->DriverHandle = DriverHandle;
  Record->Forms        = Forms;
  Record->FormsSize    = FormsSize;
  InsertTailList (&mRecords, &Record->Link);
  Notify (Record, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FormsRemove (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle)
{
  EFI_STATUS    Status = mInner->RemovePackageList (mInner, Handle);
  FORMS_RECORD *Record = RecordOf (Handle);
  if (Record != NULL) {
    Notify (Record, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
    RemoveEntryList (&Record->Link);
    FreePool (Record->Forms);
    FreePool (Record);
  }
  return Status;
}

EFI_STATUS EFIAPI
FormsUpdate (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_LIST_HEADER *List)
{
  FORMS_RECORD *Record = RecordOf (Handle);
  if (Record == NULL) {
    return EFI_NOT_FOUND;
  }
  UINT8     *Rest = NULL, *Forms = NULL;
  UINTN      FormsSize = 0, RestPackages = 0;
  EFI_STATUS Status = SplitList (List, &Rest, &Forms, &FormsSize, &RestPackages);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (RestPackages != 0) {
    Status = mInner->UpdatePackageList (mInner, Handle, (const EFI_HII_PACKAGE_LIST_HEADER *)Rest);
  }
  FreePool (Rest);
  if (EFI_ERROR (Status) || FormsSize == 0) {
    FreePool (Forms);
    return Status;
  }
  Notify (Record, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  FreePool (Record->Forms);
  Record->Forms     = Forms;
  Record->FormsSize = FormsSize;
  Notify (Record, EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FormsList (const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *PackageGuid,
           UINTN *HandleBufferLength, EFI_HII_HANDLE *Handle)
{
  if (PackageType != EFI_HII_PACKAGE_FORMS) {
    return mInner->ListPackageLists (mInner, PackageType, PackageGuid, HandleBufferLength, Handle);
  }
  if (HandleBufferLength == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Count = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&mRecords); !IsNull (&mRecords, Link); Link = GetNextNode (&mRecords, Link)) {
    Count += BASE_CR (Link, FORMS_RECORD, Link)->FormsSize != 0 ? 1 : 0;
  }
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  if (*HandleBufferLength < Count * sizeof (EFI_HII_HANDLE) || Handle == NULL) {
    *HandleBufferLength = Count * sizeof (EFI_HII_HANDLE);
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN Index = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&mRecords); !IsNull (&mRecords, Link); Link = GetNextNode (&mRecords, Link)) {
    FORMS_RECORD *Record = BASE_CR (Link, FORMS_RECORD, Link);
    if (Record->FormsSize != 0) {
      Handle[Index++] = Record->Handle;
    }
  }
  *HandleBufferLength = Count * sizeof (EFI_HII_HANDLE);
  return EFI_SUCCESS;
}

// One list: the firmware's export of it (strings as they are now) with the forms packages kept
// here before its end; all lists and unknown handles: the firmware's.
EFI_STATUS EFIAPI
FormsExport (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *BufferSize,
             EFI_HII_PACKAGE_LIST_HEADER *Buffer)
{
  FORMS_RECORD *Record = Handle == NULL ? NULL : RecordOf (Handle);
  if (Record == NULL || BufferSize == NULL) {
    return mInner->ExportPackageLists (mInner, Handle, BufferSize, Buffer);
  }
  UINTN      InnerSize = 0;
  EFI_STATUS Status    = mInner->ExportPackageLists (mInner, Handle, &InnerSize, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR (Status) ? Status : EFI_DEVICE_ERROR;
  }
  if (InnerSize < sizeof (EFI_HII_PACKAGE_LIST_HEADER)) {
    return EFI_DEVICE_ERROR;
  }
  UINT8 *Inner = (UINT8 *)AllocateZeroPool (InnerSize);
  if (Inner == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = mInner->ExportPackageLists (mInner, Handle, &InnerSize, (EFI_HII_PACKAGE_LIST_HEADER *)Inner);
  UINTN Length = ((const EFI_HII_PACKAGE_LIST_HEADER *)Inner)->PackageLength;
  if (!EFI_ERROR (Status) && (Length < sizeof (EFI_HII_PACKAGE_LIST_HEADER) || Length > InnerSize)) {
    Status = EFI_DEVICE_ERROR;
  }
  if (EFI_ERROR (Status)) {
    FreePool (Inner);
    return Status;
  }
  // The firmware's packages up to its end (forms it may hold are dropped), ours, then the end.
  UINTN Kept = sizeof (EFI_HII_PACKAGE_LIST_HEADER);
  for (UINTN Offset = Kept; Offset + sizeof (EFI_HII_PACKAGE_HEADER) <= Length;) {
    UINT8 *Package = Inner + Offset;
    UINT32 Size    = PackageLength (Package);
    if (Size < sizeof (EFI_HII_PACKAGE_HEADER) || Size > Length - Offset || Package[3] == EFI_HII_PACKAGE_END) {
      break;
    }
    if (Package[3] != EFI_HII_PACKAGE_FORMS) {
      CopyMem (Inner + Kept, Package, Size);   // moves down over dropped packages only
      Kept += Size;
    }
    Offset += Size;
  }
  UINTN Needed = Kept + Record->FormsSize + sizeof (EFI_HII_PACKAGE_HEADER);
  if (*BufferSize < Needed || Buffer == NULL) {
    *BufferSize = Needed;
    FreePool (Inner);
    return EFI_BUFFER_TOO_SMALL;
  }
  UINT8 *Out = (UINT8 *)Buffer;
  CopyMem (Out, Inner, Kept);
  CopyMem (Out + Kept, Record->Forms, Record->FormsSize);
  static const UINT8 kEnd[] = { sizeof (EFI_HII_PACKAGE_HEADER), 0, 0, EFI_HII_PACKAGE_END };
  CopyMem (Out + Kept + Record->FormsSize, kEnd, sizeof (kEnd));
  Buffer->PackageLength = (UINT32)Needed;
  *BufferSize           = Needed;
  FreePool (Inner);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FormsRegisterNotify (const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *PackageGuid,
                     EFI_HII_DATABASE_NOTIFY Function, EFI_HII_DATABASE_NOTIFY_TYPE Types, EFI_HANDLE *NotifyHandle)
{
  if (PackageType != EFI_HII_PACKAGE_FORMS) {
    return mInner->RegisterPackageNotify (mInner, PackageType, PackageGuid, Function, Types, NotifyHandle);
  }
  if (Function == NULL || NotifyHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  FORMS_NOTIFY *Entry = (FORMS_NOTIFY *)AllocateZeroPool (sizeof (FORMS_NOTIFY));
  if (Entry == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->Function = Function;
  Entry->Types    = Types;
  InsertTailList (&mNotifies, &Entry->Link);
  *NotifyHandle = (EFI_HANDLE)Entry;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FormsUnregisterNotify (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HANDLE NotifyHandle)
{
  for (LIST_ENTRY *Link = GetFirstNode (&mNotifies); !IsNull (&mNotifies, Link); Link = GetNextNode (&mNotifies, Link)) {
    if ((EFI_HANDLE)BASE_CR (Link, FORMS_NOTIFY, Link) == NotifyHandle) {
      RemoveEntryList (Link);
      FreePool (BASE_CR (Link, FORMS_NOTIFY, Link));
      return EFI_SUCCESS;
    }
  }
  return mInner->UnregisterPackageNotify (mInner, NotifyHandle);
}

EFI_STATUS EFIAPI
FormsFindLayouts (const EFI_HII_DATABASE_PROTOCOL *This, UINT16 *Length, EFI_GUID *Guids)
{
  return mInner->FindKeyboardLayouts (mInner, Length, Guids);
}

EFI_STATUS EFIAPI
FormsGetLayout (const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *Guid, UINT16 *Length,
                EFI_HII_KEYBOARD_LAYOUT *Layout)
{
  return mInner->GetKeyboardLayout (mInner, Guid, Length, Layout);
}

EFI_STATUS EFIAPI
FormsSetLayout (const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *Guid)
{
  return mInner->SetKeyboardLayout (mInner, Guid);
}

EFI_STATUS EFIAPI
FormsDriverHandle (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, EFI_HANDLE *DriverHandle)
{
  FORMS_RECORD *Record = RecordOf (Handle);
  if (Record != NULL && DriverHandle != NULL) {
    *DriverHandle = Record->DriverHandle;
    return Record->DriverHandle != NULL ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  return mInner->GetPackageListHandle (mInner, Handle, DriverHandle);
}

EFI_HII_DATABASE_PROTOCOL mFormsDatabase = {
  FormsNew,           FormsRemove,      FormsUpdate,    FormsList,      FormsExport,       FormsRegisterNotify,
  FormsUnregisterNotify, FormsFindLayouts, FormsGetLayout, FormsSetLayout, FormsDriverHandle,
};

// A forms package holding one empty form set: whether the firmware keeps it.
BOOLEAN
DatabaseKeepsForms (EFI_HII_DATABASE_PROTOCOL *Database)
{
  static const UINT8 kProbe[] = {
    // List header: GUID, length 20 + 29 + 4.
    0x7B, 0x1E, 0x2C, 0x55, 0x0A, 0x4D, 0x41, 0x9B, 0x8E, 0x61, 0x33, 0x0F, 0xA2, 0x9C, 0x47, 0x5D, 53, 0, 0, 0,
    // Forms package: header, a form set (scope) and its END.
    29, 0, 0, EFI_HII_PACKAGE_FORMS, EFI_IFR_FORM_SET_OP, 0x80 | 23, 0x7B, 0x1E, 0x2C, 0x55, 0x0A, 0x4D, 0x41, 0x9B, 0x8E,
    0x61, 0x33, 0x0F, 0xA2, 0x9C, 0x47, 0x5E, 0, 0, 0, 0, 0, EFI_IFR_END_OP, 2,
    // End package.
    4, 0, 0, EFI_HII_PACKAGE_END,
  };
  static_assert (sizeof (kProbe) == 53);
  EFI_HII_HANDLE Handle = NULL;
  if (EFI_ERROR (Database->NewPackageList (Database, (const EFI_HII_PACKAGE_LIST_HEADER *)kProbe, NULL, &Handle))) {
    return FALSE;
  }
  // The export must hold the forms package again.
  BOOLEAN Kept   = FALSE;
  UINTN   Size   = 0;
  UINT8  *Export = NULL;
  if (Database->ExportPackageLists (Database, Handle, &Size, NULL) == EFI_BUFFER_TOO_SMALL && Size >= sizeof (kProbe) &&
      (Export = (UINT8 *)AllocateZeroPool (Size)) != NULL &&
      !EFI_ERROR (Database->ExportPackageLists (Database, Handle, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)Export))) {
    UINTN Length = ((EFI_HII_PACKAGE_LIST_HEADER *)Export)->PackageLength;
    for (UINTN Offset = sizeof (EFI_HII_PACKAGE_LIST_HEADER); !Kept && Length <= Size &&
                                                              Offset + sizeof (EFI_HII_PACKAGE_HEADER) <= Length;) {
      UINT32 PackageSize = PackageLength (Export + Offset);
      Kept               = Export[Offset + 3] == EFI_HII_PACKAGE_FORMS;
      if (PackageSize < sizeof (EFI_HII_PACKAGE_HEADER)) {
        break;
      }
      Offset += PackageSize;
    }
  }
  FreePool (Export);
  Database->RemovePackageList (Database, Handle);
  return Kept;
}

}  // namespace

BOOLEAN
BrowserInstallFormsDatabase ()
{
  VOID *Interface = NULL;
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiHiiDatabaseProtocolGuid, NULL, &Interface)) || Interface == NULL ||
      Interface == &mFormsDatabase || DatabaseKeepsForms ((EFI_HII_DATABASE_PROTOCOL *)Interface)) {
    return FALSE;
  }
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiHiiDatabaseProtocolGuid, NULL, &Count, &Handles)) || Count == 0) {
    return FALSE;
  }
  mInner = (EFI_HII_DATABASE_PROTOCOL *)Interface;
  InitializeListHead (&mRecords);
  InitializeListHead (&mNotifies);
  EFI_STATUS Status = gBS->ReinstallProtocolInterface (Handles[0], &gEfiHiiDatabaseProtocolGuid, Interface, &mFormsDatabase);
  FreePool (Handles);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "browser: cannot put the forms database in place: %r\n", Status));
    return FALSE;
  }
  gHiiDatabase = &mFormsDatabase;
  return TRUE;
}
