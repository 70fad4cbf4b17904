// The front page's form: the banner op-codes and labels of its forms package, then at each start
// the language one-of, a goto per linked form set, Continue and Reset; and its callback.
#include "FrontPageInternal.h"

#include <Guid/GlobalVariable.h>

#include <hii/HiiFormLib.h>
#include <hii/HiiLib.h>
#include <hii/UefiUtilityLib.h>

#include <support/DebugLib.h>

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

FRONT_PAGE_DRIVER_ENTRY *gHiiDriverList         = NULL;
UINTN                    gHiiDriverListCapacity = 0;
CHAR8                   *gLanguageString        = NULL;
EFI_STRING_ID           *gLanguageToken         = NULL;
UINT8                    CurrentLanguageIndex   = 0;

namespace {

// Language names and linked form sets: made once per run.
SETUP_STRING_POOL mFrontPagePool = {};

constexpr UINTN kDriverListGrowth = 8;

constexpr struct {
  EFI_STRING_ID Title;
  UINT16        Line;
  UINT8         Alignment;
} mBannerRows[] = {
  { STR_FRONT_PAGE_COMPUTER_MODEL, 1, IFR_BANNER_ALIGN_LEFT },
  { STR_FRONT_PAGE_CPU_MODEL, 2, IFR_BANNER_ALIGN_LEFT },
  { STR_FRONT_PAGE_CPU_SPEED, 2, IFR_BANNER_ALIGN_RIGHT },
  { STR_FRONT_PAGE_BIOS_VERSION, 3, IFR_BANNER_ALIGN_LEFT },
  { STR_FRONT_PAGE_MEMORY_SIZE, 3, IFR_BANNER_ALIGN_RIGHT },
  { STR_CUSTOMIZE_BANNER_LINE4_LEFT, 4, IFR_BANNER_ALIGN_LEFT },
  { STR_CUSTOMIZE_BANNER_LINE4_RIGHT, 4, IFR_BANNER_ALIGN_RIGHT },
  { STR_CUSTOMIZE_BANNER_LINE5_LEFT, 5, IFR_BANNER_ALIGN_LEFT },
  { STR_CUSTOMIZE_BANNER_LINE5_RIGHT, 5, IFR_BANNER_ALIGN_RIGHT },
};

// The printable name of Code: string 1 of the front page in that language, else the code.
CHAR16 *
LanguageDisplayName (const CHAR8 *Code)
{
  UINTN Size = 0;
  if (gHiiString->GetString (gHiiString, Code, gFrontPagePrivate.HiiHandle, STR_LANGUAGE, NULL, &Size, NULL) ==
      EFI_BUFFER_TOO_SMALL) {
    CHAR16 *Name = static_cast<CHAR16 *> (AllocateZeroPool (Size + sizeof (CHAR16)));
    if (Name != NULL && !EFI_ERROR (gHiiString->GetString (gHiiString, Code, gFrontPagePrivate.HiiHandle, STR_LANGUAGE,
                                                           Name, &Size, NULL))) {
      return Name;
    }
    FreePool (Name);
  }
  UINTN   Length = AsciiStrLen (Code);
  CHAR16 *Name   = static_cast<CHAR16 *> (AllocatePool ((Length + 1) * sizeof (CHAR16)));
  if (Name != NULL) {
    AsciiStrToUnicodeStrS (Code, Name, Length + 1);
  }
  return Name;
}

UINTN
LanguageCount (const CHAR8 *List)
{
  UINTN Count = 0;
  for (const CHAR8 *Code = List; *Code != 0; Count++) {
    while (*Code != 0 && *Code != ';') {
      Code++;
    }
    if (*Code == ';') {
      Code++;
    }
  }
  return Count;
}

// The language one-of (question 0x1002) into Buffer.
VOID
AddLanguageOneOf (HiiOpCodeBuffer *Buffer)
{
  CHAR8 *PlatformLang = NULL;
  CHAR8 *Codes        = NULL;
  ReadGlobalVariable (u"PlatformLang", (VOID **)&PlatformLang);
  ReadGlobalVariable (u"PlatformLangCodes", (VOID **)&Codes);
  if (Codes == NULL) {
    Codes = static_cast<CHAR8 *> (AllocateCopyPool (sizeof (kDefaultLanguageCodes), kDefaultLanguageCodes));
  }
  if (Codes == NULL) {
    FreePool (PlatformLang);
    return;
  }
  UINTN CodesLength = AsciiStrLen (Codes);
  FreePool (gLanguageString);
  gLanguageString = Codes;
  UINTN Count     = LanguageCount (Codes);
  CHAR8 *Code     = static_cast<CHAR8 *> (AllocatePool (CodesLength + 1));
  if (Code == NULL) {
    FreePool (PlatformLang);
    return;
  }
  if (gLanguageToken == NULL) {
    gLanguageToken = static_cast<EFI_STRING_ID *> (AllocateZeroPool ((Count + 1) * sizeof (EFI_STRING_ID)));
    const CHAR8 *List = Codes;
    for (UINTN Index = 0; gLanguageToken != NULL && Index < Count; Index++) {
      GetNextLanguageCode (&List, Code);
      CHAR16 *Name = LanguageDisplayName (Code);
      if (Name != NULL) {
        gLanguageToken[Index] = SetupPoolString (&mFrontPagePool, Name);
        FreePool (Name);
      }
    }
  }
  HiiOpCodeBuffer *Options = HiiNewOpCodeBuffer ();
  ASSERT (Options != NULL);
  const CHAR8 *List = Codes;
  // The one-of holds 8-bit positions: a longer list (an OS may write one) is cut there.
  for (UINTN Index = 0; Index < Count && Index <= 0xFF; Index++) {
    GetNextLanguageCode (&List, Code);
    UINT8 Flags = 0;
    if (PlatformLang != NULL && AsciiStrCmp (Code, PlatformLang) == 0) {
      Flags                = EFI_IFR_OPTION_DEFAULT;
      CurrentLanguageIndex = (UINT8)Index;
    }
    HiiAddOneOfOptionOpCode (Options, gLanguageToken != NULL ? gLanguageToken[Index] : 0, Flags,
                             EFI_IFR_TYPE_NUM_SIZE_8, Index);
  }
  HiiAddOneOfOpCode (Buffer, kFrontPageLanguageQuestion, 0, 0, STR_LANGUAGE_SELECT, STR_LANGUAGE_SELECT_HELP,
                     EFI_IFR_FLAG_CALLBACK, 0, Options);
  HiiFreeOpCodeBuffer (Options);
  FreePool (Code);
  FreePool (PlatformLang);
}

// One row more in the driver list, grown by 8 zeroed rows when full (a zero row always ends it).
FRONT_PAGE_DRIVER_ENTRY *
NextDriverRow (UINTN Count)
{
  if (Count + 1 >= gHiiDriverListCapacity) {
    UINTN NewCapacity = gHiiDriverListCapacity + kDriverListGrowth;
    auto *Grown       = static_cast<FRONT_PAGE_DRIVER_ENTRY *> (
        ReallocatePool (gHiiDriverListCapacity * sizeof (FRONT_PAGE_DRIVER_ENTRY),
                        NewCapacity * sizeof (FRONT_PAGE_DRIVER_ENTRY), gHiiDriverList));
    if (Grown == NULL) {
      return NULL;
    }
    ZeroMem (Grown + gHiiDriverListCapacity, kDriverListGrowth * sizeof (FRONT_PAGE_DRIVER_ENTRY));
    gHiiDriverList         = Grown;
    gHiiDriverListCapacity = NewCapacity;
  }
  return &gHiiDriverList[Count];
}

// The gotos to every form set of the front-page class.
VOID
AddLinkedFormSets (HiiOpCodeBuffer *Buffer)
{
  FreePool (gHiiDriverList);
  gHiiDriverList         = static_cast<FRONT_PAGE_DRIVER_ENTRY *> (
      AllocateZeroPool (kDriverListGrowth * sizeof (FRONT_PAGE_DRIVER_ENTRY)));
  gHiiDriverListCapacity = gHiiDriverList != NULL ? kDriverListGrowth : 0;
  EFI_HII_HANDLE *Handles = HiiListAllHandles ();
  if (Handles == NULL || gHiiDriverList == NULL) {
    FreePool (Handles);
    return;
  }
  UINTN Count = 0;
  for (UINTN Index = 0; Handles[Index] != NULL; Index++) {
    EFI_STRING_ID Title = 0;
    EFI_STRING_ID Help  = 0;
    EFI_GUID      FormSet;
    if (!FormSetHasClassGuid (Handles[Index], &FrontPageClassGuid, &Title, &Help, &FormSet)) {
      continue;
    }
    FRONT_PAGE_DRIVER_ENTRY *Row = NextDriverRow (Count);
    if (Row == NULL) {
      break;
    }
    Row->PromptId    = CopyStringFromList (&mFrontPagePool, Handles[Index], Title, STR_MISSING_STRING);
    Row->HelpId      = CopyStringFromList (&mFrontPagePool, Handles[Index], Help, STR_MISSING_STRING);
    Row->FormSetGuid = FormSet;
    CHAR16 *PathText = DriverDevicePathText (Handles[Index]);
    if (PathText != NULL) {
      Row->DevicePathId = SetupPoolString (&mFrontPagePool, PathText);
      FreePool (PathText);
    }
    if (Row->PromptId == 0) {
      // A row without a prompt would end the list: leave the form set out.
      ZeroMem (Row, sizeof (*Row));
      continue;
    }
    Count++;
  }
  FreePool (Handles);
  for (UINTN Index = 0; Index < Count; Index++) {
    const FRONT_PAGE_DRIVER_ENTRY &Row = gHiiDriverList[Index];
    HiiAddGotoFormSetOpCode (Buffer, Row.PromptId, Row.HelpId, (EFI_QUESTION_ID)(kFrontPageDriverQuestionBase + Index),
                             &Row.FormSetGuid, Row.DevicePathId);
  }
}

}  // namespace

VOID
GetNextLanguageCode (const CHAR8 **List, CHAR8 *Buffer)
{
  const CHAR8 *Code  = *List;
  UINTN        Index = 0;
  while (Code[Index] != 0 && Code[Index] != ';') {
    Buffer[Index] = Code[Index];
    Index++;
  }
  Buffer[Index] = 0;
  *List         = Code[Index] == ';' ? Code + Index + 1 : Code + Index;
}

UINT8 *
FrontPageBuildFormsPackage ()
{
  HiiOpCodeBuffer *Buffer = HiiNewOpCodeBuffer ();
  if (Buffer == NULL) {
    return NULL;
  }
  HiiAddFormSetOpCode (Buffer, &FrontPageFormSetGuid, STR_FRONT_PAGE_TITLE, STR_BLANK, &FrontPageFormSetGuid, 1);
  HiiAddDefaultStoreOpCode (Buffer, 0, kSetupDefaultStoreStandard);
  HiiAddDefaultStoreOpCode (Buffer, 0, kSetupDefaultStoreManufacturing);
  HiiAddFormOpCode (Buffer, kFrontPageFormId, STR_FRONT_PAGE_TITLE);
  for (const auto &Row : mBannerRows) {
    HiiAddBannerOpCode (Buffer, Row.Title, Row.Line, Row.Alignment);
  }
  HiiAddNumberedLabelOpCode (Buffer, kFrontPageLabelStart);
  HiiAddNumberedLabelOpCode (Buffer, kFrontPageLabelEnd);
  HiiAddEndOpCode (Buffer);
  HiiAddEndOpCode (Buffer);
  UINT8 *Package = HiiCompileFormsPackage (Buffer);
  HiiFreeOpCodeBuffer (Buffer);
  return Package;
}

EFI_STATUS
UpdateFrontPageForm ()
{
  if (mFrontPagePool.Handle != gFrontPagePrivate.HiiHandle) {
    SetupPoolRelease (&mFrontPagePool);
    mFrontPagePool = SetupStringPool (gFrontPagePrivate.HiiHandle, STR_POOL_FIRST, STR_POOL_LAST);
  }
  HiiOpCodeBuffer *Start = HiiNewOpCodeBuffer ();
  HiiOpCodeBuffer *End   = HiiNewOpCodeBuffer ();
  ASSERT (Start != NULL && End != NULL);
  HiiAddNumberedLabelOpCode (Start, kFrontPageLabelStart);
  HiiAddNumberedLabelOpCode (End, kFrontPageLabelEnd);
  AddLanguageOneOf (Start);
  HiiAddSubtitleOpCode (Start, STR_BLANK, 0);
  AddLinkedFormSets (Start);
  HiiAddSubtitleOpCode (Start, STR_BLANK, 0);
  HiiAddActionOpCode (Start, kFrontPageContinueQuestion, STR_CONTINUE_PROMPT, STR_CONTINUE_PROMPT);
  HiiAddActionOpCode (Start, kFrontPageResetQuestion, STR_RESET_PROMPT, STR_RESET_PROMPT);
  EFI_STATUS Status = HiiReplaceFormSection (gFrontPagePrivate.HiiHandle, &FrontPageFormSetGuid, kFrontPageFormId,
                                             Start, End);
  SetupPoolFlush (&mFrontPagePool);
  HiiFreeOpCodeBuffer (Start);
  HiiFreeOpCodeBuffer (End);
  return Status;
}

VOID
FrontPageFormRelease ()
{
  SetupPoolRelease (&mFrontPagePool);
  FreePool (gHiiDriverList);
  gHiiDriverList         = NULL;
  gHiiDriverListCapacity = 0;
  FreePool (gLanguageString);
  gLanguageString = NULL;
  FreePool (gLanguageToken);
  gLanguageToken = NULL;
}

EFI_STATUS EFIAPI
FrontPageCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                   UINT8 Type, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  if (QuestionId < kFrontPageContinueQuestion || QuestionId > kFrontPageLanguageQuestion) {
    return EFI_UNSUPPORTED;
  }
  if (Action == EFI_BROWSER_ACTION_RETRIEVE) {
    if (QuestionId != kFrontPageLanguageQuestion || Value == NULL) {
      return EFI_UNSUPPORTED;
    }
    Value->u8 = CurrentLanguageIndex;
    return EFI_SUCCESS;
  }
  if (Action != EFI_BROWSER_ACTION_CHANGED) {
    return EFI_UNSUPPORTED;
  }
  if (Value == NULL || ActionRequest == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  switch (QuestionId) {
    case kFrontPageResetQuestion:
      gRT->ResetSystem (EfiResetCold, EFI_SUCCESS, 0, NULL);
      return EFI_SUCCESS;
    case kFrontPageContinueQuestion:
      *ActionRequest = EFI_BROWSER_ACTION_REQUEST_EXIT;
      return EFI_SUCCESS;
    default:
      break;
  }
  if (gLanguageString == NULL) {
    return EFI_SUCCESS;
  }
  CHAR8 *Code = static_cast<CHAR8 *> (AllocatePool (AsciiStrLen (gLanguageString) + 1));
  if (Code == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  const CHAR8 *List  = gLanguageString;
  UINTN        Index = 0;
  Code[0]            = 0;
  while (*List != 0 && Index <= Value->u8) {
    GetNextLanguageCode (&List, Code);
    Index++;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Index == (UINTN)Value->u8 + 1 && Code[0] != 0) {
    CurrentLanguageIndex = Value->u8;
    Status = gRT->SetVariable ((CHAR16 *)u"PlatformLang", &gEfiGlobalVariableGuid,
                               EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                   EFI_VARIABLE_RUNTIME_ACCESS,
                               AsciiStrSize (Code), Code);
    Status = EFI_ERROR (Status) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  }
  FreePool (Code);
  return Status;
}
