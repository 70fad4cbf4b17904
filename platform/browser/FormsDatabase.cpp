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
  UINT8          *List;        // the list as registered, its forms as updated since
  UINTN           ListSize;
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
  Record->ListSize     = List->PackageLength;
  Record->List         = (UINT8 *)AllocateCopyPool (Record->ListSize, List);
  if (Record->List == NULL) {
    mInner->RemovePackageList (mInner, *Handle);
    FreePool (Forms);
    FreePool (Record);
    return EFI_OUT_OF_RESOURCES;
  }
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
    FreePool (Record->List);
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
  // The kept list: its forms packages replaced by the new ones, before its end.
  UINT8 *Copy = (UINT8 *)AllocateZeroPool (Record->ListSize - Record->FormsSize + FormsSize);
  if (Copy == NULL) {
    FreePool (Forms);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Used = sizeof (EFI_HII_PACKAGE_LIST_HEADER);
  CopyMem (Copy, Record->List, Used);
  for (UINTN Offset = Used; Offset + sizeof (EFI_HII_PACKAGE_HEADER) <= Record->ListSize;) {
    const UINT8 *Package = Record->List + Offset;
    UINT32       Size    = PackageLength (Package);
    if (Package[3] == EFI_HII_PACKAGE_END) {
      CopyMem (Copy + Used, Forms, FormsSize);
      Used += FormsSize;
    }
    if (Package[3] != EFI_HII_PACKAGE_FORMS) {
      CopyMem (Copy + Used, Package, Size);
      Used += Size;
    }
    Offset += Size;
    if (Package[3] == EFI_HII_PACKAGE_END) {
      break;
    }
  }
  ((EFI_HII_PACKAGE_LIST_HEADER *)Copy)->PackageLength = (UINT32)Used;
  Notify (Record, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  FreePool (Record->Forms);
  FreePool (Record->List);
  Record->Forms     = Forms;
  Record->FormsSize = FormsSize;
  Record->List      = Copy;
  Record->ListSize  = Used;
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

// The number of string ids the blocks of a string package define (gaps included), or 0 when
// the blocks cannot be walked.
UINTN
StringIdCount (const UINT8 *Package, UINT32 Size)
{
  if (Size < sizeof (EFI_HII_STRING_PACKAGE_HDR)) {
    return 0;
  }
  UINT32 Offset = ((const EFI_HII_STRING_PACKAGE_HDR *)Package)->StringInfoOffset;
  UINTN  Count  = 0;
  // The end of a NUL-terminated text of Unit bytes a character at At, or Size when none.
  auto TextEnd = [&] (UINT32 At, UINT32 Unit) {
    for (; At + Unit <= Size; At += Unit) {
      if (Package[At] == 0 && (Unit == 1 || Package[At + 1] == 0)) {
        return At + Unit;
      }
    }
    return Size + 1;
  };
  while (Offset < Size) {
    UINT8  Type  = Package[Offset];
    UINT32 Next  = Offset + 1;
    UINT32 Texts = 1;
    switch (Type) {
      case EFI_HII_SIBT_END:
        return Count;
      case EFI_HII_SIBT_STRING_SCSU_FONT:
      case EFI_HII_SIBT_STRING_UCS2_FONT:
        Next++;
        [[fallthrough]];
      case EFI_HII_SIBT_STRING_SCSU:
      case EFI_HII_SIBT_STRING_UCS2:
        Next = TextEnd (Next, Type <= EFI_HII_SIBT_STRINGS_SCSU_FONT ? 1 : 2);
        break;
      case EFI_HII_SIBT_STRINGS_SCSU_FONT:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT:
        Next++;
        [[fallthrough]];
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_UCS2:
        if (Next + 2 > Size) {
          return 0;
        }
        Texts = (UINT32)Package[Next] | ((UINT32)Package[Next + 1] << 8);
        Next += 2;
        for (UINT32 Index = 0; Index < Texts && Next <= Size; Index++) {
          Next = TextEnd (Next, Type <= EFI_HII_SIBT_STRINGS_SCSU_FONT ? 1 : 2);
        }
        break;
      case EFI_HII_SIBT_DUPLICATE:
        Next += 2;
        break;
      case EFI_HII_SIBT_SKIP2:
        Texts = Next + 2 <= Size ? ((UINT32)Package[Next] | ((UINT32)Package[Next + 1] << 8)) : 0;
        Next += 2;
        break;
      case EFI_HII_SIBT_SKIP1:
        Texts = Next < Size ? Package[Next] : 0;
        Next += 1;
        break;
      case EFI_HII_SIBT_EXT1:
        Texts = 0;
        Next  = Next + 2 <= Size ? Offset + Package[Next + 1] : Size + 1;
        break;
      case EFI_HII_SIBT_EXT2:
        Texts = 0;
        Next  = Next + 3 <= Size ? Offset + ((UINT32)Package[Next + 1] | ((UINT32)Package[Next + 2] << 8)) : Size + 1;
        break;
      case EFI_HII_SIBT_EXT4: {
        Texts = 0;
        UINT32 Length = 0;
        if (Next + 5 <= Size) {
          CopyMem (&Length, Package + Next + 1, sizeof (Length));
        }
        Next = Length != 0 && Length <= Size - Offset ? Offset + Length : Size + 1;
        break;
      }
      default:
        return 0;
    }
    if (Next > Size || Next <= Offset) {
      return 0;
    }
    Count += Texts;
    Offset = Next;
  }
  return 0;
}

// A string package of the language of Original with every string the firmware's string protocol
// holds for it now: those Original defines, and the ones added after them. Pool memory, NULL
// when the strings cannot be read.
UINT8 *
CurrentStringPackage (EFI_HII_HANDLE Handle, const UINT8 *Original, UINT32 OriginalSize, UINT32 *Size)
{
  const EFI_HII_STRING_PACKAGE_HDR *Header = (const EFI_HII_STRING_PACKAGE_HDR *)Original;
  UINTN Defined = StringIdCount (Original, OriginalSize);
  if (gHiiString == NULL || Defined == 0 || Header->HdrSize > OriginalSize ||
      Header->HdrSize < sizeof (EFI_HII_STRING_PACKAGE_HDR) ||
      AsciiStrnLenS (Header->Language, Header->HdrSize - offsetof (EFI_HII_STRING_PACKAGE_HDR, Language)) ==
          Header->HdrSize - offsetof (EFI_HII_STRING_PACKAGE_HDR, Language)) {
    return NULL;
  }
  UINTN  Capacity = Header->HdrSize + 64;
  UINTN  Used     = Header->HdrSize;
  UINT8 *Out      = (UINT8 *)AllocateZeroPool (Capacity);
  UINTN  Skipped  = 0;   // ids without a string, not yet written
  if (Out == NULL) {
    return NULL;
  }
  CopyMem (Out, Original, Header->HdrSize);
  for (UINTN Id = 1; Id <= MAX_UINT16; Id++) {
    UINTN      Bytes  = 0;
    CHAR16     Probe  = 0;
    EFI_STATUS Status = gHiiString->GetString (gHiiString, Header->Language, Handle, (EFI_STRING_ID)Id, &Probe, &Bytes, NULL);
    if (Status == EFI_NOT_FOUND) {
      if (Id > Defined) {
        break;   // past the last string
      }
      Skipped++;
      continue;
    }
    CHAR16 *Text = Status == EFI_BUFFER_TOO_SMALL && Bytes >= sizeof (CHAR16) ? (CHAR16 *)AllocateZeroPool (Bytes) : NULL;
    if (Text == NULL ||
        EFI_ERROR (gHiiString->GetString (gHiiString, Header->Language, Handle, (EFI_STRING_ID)Id, Text, &Bytes, NULL))) {
      FreePool (Text);
      FreePool (Out);
      return NULL;
    }
    Bytes = StrSize (Text);
    // A skip block for the gap, the string, and room for the end block.
    UINTN Needed = Used + 2 * ((Skipped + 254) / 255) + 1 + Bytes + 1;
    if (Needed > Capacity) {
      UINTN  Grown  = Needed * 2;
      UINT8 *Larger = (UINT8 *)ReallocatePool (Capacity, Grown, Out);
      if (Larger == NULL) {
        FreePool (Text);
        FreePool (Out);
        return NULL;
      }
      ZeroMem (Larger + Capacity, Grown - Capacity);
      Out      = Larger;
      Capacity = Grown;
    }
    for (; Skipped != 0; Skipped -= Out[Used++]) {
      Out[Used++] = EFI_HII_SIBT_SKIP1;
      Out[Used]   = (UINT8)(Skipped > 255 ? 255 : Skipped);
    }
    Out[Used++] = EFI_HII_SIBT_STRING_UCS2;
    CopyMem (Out + Used, Text, Bytes);
    Used += Bytes;
    FreePool (Text);
  }
  Out[Used++] = EFI_HII_SIBT_END;   // room was kept for it
  EFI_HII_STRING_PACKAGE_HDR *New = (EFI_HII_STRING_PACKAGE_HDR *)Out;
  New->StringInfoOffset           = Header->HdrSize;
  New->Header.Length              = (UINT32)Used & 0xFFFFFF;
  New->Header.Type                = EFI_HII_PACKAGE_STRINGS;
  *Size                           = (UINT32)Used;
  return Out;
}

// The kept list with its string packages as the firmware's string protocol has them now.
EFI_STATUS
ExportKept (FORMS_RECORD *Record, UINTN *BufferSize, EFI_HII_PACKAGE_LIST_HEADER *Buffer)
{
  UINTN  Capacity = Record->ListSize + 256;
  UINTN  Used     = sizeof (EFI_HII_PACKAGE_LIST_HEADER);
  UINT8 *Out      = (UINT8 *)AllocateZeroPool (Capacity);
  if (Out == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem (Out, Record->List, Used);
  for (UINTN Offset = Used; Offset + sizeof (EFI_HII_PACKAGE_HEADER) <= Record->ListSize;) {
    const UINT8 *Package = Record->List + Offset;
    UINT32       Size    = PackageLength (Package);
    if (Size < sizeof (EFI_HII_PACKAGE_HEADER) || Size > Record->ListSize - Offset) {
      break;
    }
    UINT8 *Fresh = Package[3] == EFI_HII_PACKAGE_STRINGS ? CurrentStringPackage (Record->Handle, Package, Size, &Size) : NULL;
    const UINT8 *Source = Fresh != NULL ? Fresh : Package;
    if (Fresh == NULL) {
      Size = PackageLength (Package);
    }
    if (Used + Size > Capacity) {
      UINTN  Grown  = (Used + Size) * 2;
      UINT8 *Larger = (UINT8 *)ReallocatePool (Capacity, Grown, Out);
      if (Larger == NULL) {
        FreePool (Fresh);
        FreePool (Out);
        return EFI_OUT_OF_RESOURCES;
      }
      Out      = Larger;
      Capacity = Grown;
    }
    CopyMem (Out + Used, Source, Size);
    Used += Size;
    FreePool (Fresh);
    Offset += PackageLength (Package);
    if (Package[3] == EFI_HII_PACKAGE_END) {
      break;
    }
  }
  ((EFI_HII_PACKAGE_LIST_HEADER *)Out)->PackageLength = (UINT32)Used;
  EFI_STATUS Status = EFI_SUCCESS;
  if (*BufferSize < Used || Buffer == NULL) {
    Status = EFI_BUFFER_TOO_SMALL;
  } else {
    CopyMem (Buffer, Out, Used);
  }
  *BufferSize = Used;
  FreePool (Out);
  return Status;
}

// One list: the firmware's export of it (strings as they are now) with the forms packages kept
// here before its end; where the firmware exports nothing, the kept list with its strings read
// from the string protocol. All lists and unknown handles: the firmware's.
EFI_STATUS EFIAPI
FormsExport (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *BufferSize,
             EFI_HII_PACKAGE_LIST_HEADER *Buffer)
{
  FORMS_RECORD *Record = Handle == NULL ? NULL : RecordOf (Handle);
  if (Record == NULL || BufferSize == NULL) {
    return mInner->ExportPackageLists (mInner, Handle, BufferSize, Buffer);
  }
  // The size probe with a buffer (some firmware refuses a NULL one even for a size of 0).
  EFI_HII_PACKAGE_LIST_HEADER Probe     = {};
  UINTN                       InnerSize = 0;
  EFI_STATUS                  Status    = mInner->ExportPackageLists (mInner, Handle, &InnerSize, &Probe);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return ExportKept (Record, BufferSize, Buffer);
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
