// Protocol GUIDs and their display names: lookups both ways over the static tables and the names
// registered at run time, the library's string package, and the language a driver answers in.
#include <shell/commands/handleparsing/HandleParsingLib.h>

#include <Guid/GlobalVariable.h>
#include <hii/HiiLib.h>
#include <support/SortLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "HandleParsingStrings.h"

namespace {

// Every row of Table (Count of them) that has a GUID, in order, until Visit returns TRUE.
template <typename Visit>
const HandleParsingGuidInfo *
FindRow (const HandleParsingGuidInfo *Table, UINTN Count, Visit Match)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Table[Index].Guid != NULL && Match (Table[Index])) {
      return &Table[Index];
    }
  }
  return NULL;
}

// The display names of every row in one language of the package, in name-lookup order: the
// emulator rows, the main rows, then the registered rows, fetched when a lookup first needs them.
// The package is the library's own and only RegisterGuidName adds to it (new strings, never a
// changed one), so a fetched name stays true until the package is removed.
struct NAME_INDEX {
  NAME_INDEX  *Next;
  CHAR8       *Language;
  CHAR16     **Names;   // NULL where a row has no GUID or no string in Language
  UINTN        Count;   // rows fetched so far
};

constexpr UINTN kStaticRows = HANDLE_PARSING_EMULATOR_ROWS + HANDLE_PARSING_PROTOCOL_ROWS;

NAME_INDEX *mNameIndexes;

// The row at Position of the name-lookup order (Position below kStaticRows plus the registered
// count).
const HandleParsingGuidInfo &
RowAt (UINTN Position)
{
  if (Position < HANDLE_PARSING_EMULATOR_ROWS) {
    return HandleParsingEmulatorTable[Position];
  }
  if (Position < kStaticRows) {
    return HandleParsingProtocolTable[Position - HANDLE_PARSING_EMULATOR_ROWS];
  }
  return HandleParsingGuidNameList[Position - kStaticRows];
}

// Where Row stands in the name-lookup order; Row is one of the three row sets'.
UINTN
PositionOf (const HandleParsingGuidInfo *Row)
{
  if (Row >= HandleParsingEmulatorTable && Row < HandleParsingEmulatorTable + HANDLE_PARSING_EMULATOR_ROWS) {
    return (UINTN)(Row - HandleParsingEmulatorTable);
  }
  if (Row >= HandleParsingProtocolTable && Row < HandleParsingProtocolTable + HANDLE_PARSING_PROTOCOL_ROWS) {
    return HANDLE_PARSING_EMULATOR_ROWS + (UINTN)(Row - HandleParsingProtocolTable);
  }
  return kStaticRows + (UINTN)(Row - HandleParsingGuidNameList);
}

VOID
FreeNameIndexes ()
{
  while (mNameIndexes != NULL) {
    NAME_INDEX *Index = mNameIndexes;
    mNameIndexes      = Index->Next;
    for (UINTN Position = 0; Position < Index->Count; Position++) {
      FreePool (Index->Names[Position]);
    }
    FreePool (Index->Names);
    FreePool (Index->Language);
    FreePool (Index);
  }
}

// The names in the language that a fetch for Language gives, with every row fetched; NULL when
// the package has no language or memory runs out. Rows that could not be fetched for want of
// memory are fetched on a later call.
const NAME_INDEX *
NameIndexFor (const CHAR8 *Language)
{
  CHAR8 *Best = HiiBestLanguage (mHandleParsingHiiHandle, Language);
  if (Best == NULL) {
    return NULL;
  }
  NAME_INDEX *Index = mNameIndexes;
  while (Index != NULL && AsciiStrCmp (Index->Language, Best) != 0) {
    Index = Index->Next;
  }
  if (Index != NULL) {
    FreePool (Best);
  } else {
    Index = static_cast<NAME_INDEX *> (AllocateZeroPool (sizeof (NAME_INDEX)));
    if (Index == NULL) {
      FreePool (Best);
      return NULL;
    }
    Index->Language = Best;
    Index->Next     = mNameIndexes;
    mNameIndexes    = Index;
  }

  const UINTN Rows = kStaticRows + HandleParsingGuidNameCount;
  if (Index->Count < Rows) {
    auto *Names = static_cast<CHAR16 **> (
      ReallocatePool (Index->Count * sizeof (CHAR16 *), Rows * sizeof (CHAR16 *), Index->Names));
    if (Names == NULL) {
      return Index;
    }
    Index->Names = Names;
    for (; Index->Count < Rows; Index->Count++) {
      const HandleParsingGuidInfo &Row = RowAt (Index->Count);
      Names[Index->Count] = Row.Guid != NULL && Row.NameStringId != 0
                              ? HiiFetchStringIn (mHandleParsingHiiHandle, Row.NameStringId, Index->Language)
                              : NULL;
    }
  }
  return Index;
}

}  // namespace

EFI_STATUS
HandleParsingLibConstructor (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  HandleParsingGuidNameList  = NULL;
  HandleParsingGuidNameCount = 0;
  mHandleParsingHiiHandle    = NULL;
  mNameIndexes               = NULL;
  return EFI_SUCCESS;
}

EFI_STATUS
HandleParsingLibDestructor (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  for (UINTN Index = 0; Index < HandleParsingGuidNameCount; Index++) {
    FreePool (HandleParsingGuidNameList[Index].Guid);
  }
  FreePool (HandleParsingGuidNameList);
  HandleParsingGuidNameList  = NULL;
  HandleParsingGuidNameCount = 0;
  FreeNameIndexes ();
  if (mHandleParsingHiiHandle != NULL) {
    HiiRemovePackageList (mHandleParsingHiiHandle);
    mHandleParsingHiiHandle = NULL;
  }
  HandleParsingFreeIndexList ();
  return EFI_SUCCESS;
}

VOID
HandleParsingRegisterStrings ()
{
  if (mHandleParsingHiiHandle == NULL) {
    mHandleParsingHiiHandle = HiiAddPackageList (&HandleParsingPackageListGuid, gImageHandle, HandleParsingStrings);
  }
}

const HandleParsingGuidInfo *
HandleParsingFindGuidInfo (const EFI_GUID *Guid)
{
  if (Guid == NULL) {
    return NULL;
  }
  auto Same = [Guid] (const HandleParsingGuidInfo &Row) { return CompareGuid (Row.Guid, Guid); };
  const HandleParsingGuidInfo *Row = FindRow (HandleParsingGuidNameList, HandleParsingGuidNameCount, Same);
  if (Row == NULL) {
    Row = FindRow (HandleParsingEmulatorTable, HANDLE_PARSING_EMULATOR_ROWS, Same);
  }
  if (Row == NULL) {
    Row = FindRow (HandleParsingProtocolTable, HANDLE_PARSING_PROTOCOL_ROWS, Same);
  }
  return Row;
}

CHAR16 *
HandleParsingGuidToName (const EFI_GUID *Guid, const CHAR8 *Language)
{
  const HandleParsingGuidInfo *Row = HandleParsingFindGuidInfo (Guid);
  if (Row == NULL) {
    return NULL;
  }
  HandleParsingRegisterStrings ();
  if (mHandleParsingHiiHandle == NULL || Row->NameStringId == 0) {
    return NULL;
  }
  const NAME_INDEX *Index    = NameIndexFor (Language);
  const UINTN       Position = PositionOf (Row);
  if (Index == NULL || Position >= Index->Count || Index->Names[Position] == NULL) {
    return NULL;
  }
  return static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Index->Names[Position]), Index->Names[Position]));
}

EFI_STATUS
HandleParsingGuidFromName (const CHAR16 *Name, const CHAR8 *Language, EFI_GUID **GuidOut)
{
  if (GuidOut == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *GuidOut = NULL;
  if (Name == NULL) {
    return EFI_NOT_FOUND;
  }
  HandleParsingRegisterStrings ();
  if (mHandleParsingHiiHandle == NULL) {
    return EFI_NOT_FOUND;
  }
  const NAME_INDEX *Index = NameIndexFor (Language);
  if (Index == NULL) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Position = 0; Position < Index->Count; Position++) {
    const CHAR16 *Left  = Name;
    const CHAR16 *Right = Index->Names[Position];
    if (Right != NULL && CompareStringsNoCase (&Left, &Right) == 0) {
      *GuidOut = RowAt (Position).Guid;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS
HandleParsingGetKnownGuids (EFI_GUID *Guids, UINTN *Count)
{
  if (Count == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Needed = HANDLE_PARSING_EMULATOR_ROWS + HandleParsingProtocolGuidCount + HandleParsingGuidNameCount;
  if (*Count < Needed) {
    *Count = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Guids == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Next = 0;
  auto  Copy = [Guids, &Next] (const HandleParsingGuidInfo &Row) {
    CopyGuid (&Guids[Next++], Row.Guid);
    return FALSE;
  };
  FindRow (HandleParsingEmulatorTable, HANDLE_PARSING_EMULATOR_ROWS, Copy);
  FindRow (HandleParsingProtocolTable, HANDLE_PARSING_PROTOCOL_ROWS, Copy);
  FindRow (HandleParsingGuidNameList, HandleParsingGuidNameCount, Copy);
  return EFI_SUCCESS;
}

EFI_STATUS
HandleParsingRegisterGuidName (const EFI_GUID *Guid, const CHAR16 *GuidName)
{
  if (Guid == NULL || GuidName == NULL || *GuidName == u'\0') {
    return EFI_INVALID_PARAMETER;
  }
  if (HandleParsingFindGuidInfo (Guid) != NULL) {
    return EFI_ACCESS_DENIED;
  }
  HandleParsingRegisterStrings ();
  if (mHandleParsingHiiHandle == NULL) {
    return EFI_DEVICE_ERROR;
  }
  auto *Copy = static_cast<EFI_GUID *> (AllocateCopyPool (sizeof (EFI_GUID), Guid));
  auto *List = static_cast<HandleParsingGuidInfo *> (
    ReallocatePool (HandleParsingGuidNameCount * sizeof (HandleParsingGuidInfo),
                    (HandleParsingGuidNameCount + 1) * sizeof (HandleParsingGuidInfo), HandleParsingGuidNameList));
  if (List != NULL) {
    HandleParsingGuidNameList = List;
  }
  if (Copy == NULL || List == NULL) {
    FreePool (Copy);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STRING_ID Id = HiiStoreString (mHandleParsingHiiHandle, 0, GuidName);
  if (Id == 0) {
    FreePool (Copy);
    return EFI_OUT_OF_RESOURCES;
  }
  List[HandleParsingGuidNameCount++] = { Id, Copy, NULL };
  return EFI_SUCCESS;
}

CHAR16 *
HandleParsingDumpProtocolInfo (EFI_HANDLE Handle, const EFI_GUID *Guid, BOOLEAN Verbose)
{
  if (Handle == NULL || Guid == NULL) {
    return NULL;
  }
  const HandleParsingGuidInfo *Row = HandleParsingFindGuidInfo (Guid);
  if (Row == NULL || Row->Dump == NULL) {
    return NULL;
  }
  return Row->Dump (Handle, Verbose);
}

CHAR8 *
HandleParsingBestDriverLanguage (const CHAR8 *SupportedLanguages, const CHAR8 *Language)
{
  if (SupportedLanguages == NULL) {
    return NULL;
  }
  CHAR8 *PlatformLang = HandleParsingPlatformLanguage ();
  CHAR8 *Best = EfiLibBestLanguage (SupportedLanguages, FALSE, Language != NULL ? Language : "",
                                    PlatformLang != NULL ? PlatformLang : "", SupportedLanguages, NULL);
  FreePool (PlatformLang);
  return Best;
}

CHAR8 *
HandleParsingPlatformLanguage ()
{
  return EfiLibGetPlatformLanguage ();
}
