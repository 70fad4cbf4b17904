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

BOOLEAN
NameMatches (const HandleParsingGuidInfo &Row, const CHAR16 *Name, const CHAR8 *Language)
{
  CHAR16 *RowName = HiiFetchString (mHandleParsingHiiHandle, Row.NameStringId, Language);
  if (RowName == NULL) {
    return FALSE;
  }
  const CHAR16 *Left  = Name;
  const CHAR16 *Right = RowName;
  BOOLEAN       Equal = CompareStringsNoCase (&Left, &Right) == 0;
  FreePool (RowName);
  return Equal;
}

}  // namespace

EFI_STATUS
HandleParsingLibConstructor (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  HandleParsingGuidNameList  = NULL;
  HandleParsingGuidNameCount = 0;
  mHandleParsingHiiHandle    = NULL;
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
  return HiiFetchString (mHandleParsingHiiHandle, Row->NameStringId, Language);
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
  auto Named = [Name, Language] (const HandleParsingGuidInfo &Row) { return NameMatches (Row, Name, Language); };
  const HandleParsingGuidInfo *Row = FindRow (HandleParsingEmulatorTable, HANDLE_PARSING_EMULATOR_ROWS, Named);
  if (Row == NULL) {
    Row = FindRow (HandleParsingProtocolTable, HANDLE_PARSING_PROTOCOL_ROWS, Named);
  }
  if (Row == NULL) {
    Row = FindRow (HandleParsingGuidNameList, HandleParsingGuidNameCount, Named);
  }
  if (Row == NULL) {
    return EFI_NOT_FOUND;
  }
  *GuidOut = Row->Guid;
  return EFI_SUCCESS;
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
  VOID  *Value = NULL;
  UINTN  Size  = 0;
  if (EFI_ERROR (EfiLibGetVariableAlloc (u"PlatformLang", &gEfiGlobalVariableGuid, &Value, &Size))) {
    return NULL;
  }
  // The variable's bytes need not end in a NUL.
  auto *Language = static_cast<CHAR8 *> (AllocateZeroPool (Size + 1));
  if (Language != NULL) {
    CopyMem (Language, Value, Size);
  }
  FreePool (Value);
  return Language;
}
