// The front page's private record, its form, banner and language routines.
#pragma once

#include "../Setup.h"

#include <IndustryStandard/SmBios.h>
#include <Protocol/HiiConfigAccess.h>

#include <support/base/BaseLib.h>

#include <FrontPageStrings.h>

// Form, labels and questions of the front page.
constexpr EFI_FORM_ID     kFrontPageFormId          = 0x1000;
constexpr UINT16          kFrontPageLabelStart      = 0x1000;
constexpr UINT16          kFrontPageLabelEnd        = 0xFFFF;
constexpr EFI_QUESTION_ID kFrontPageContinueQuestion = 0x1000;
constexpr EFI_QUESTION_ID kFrontPageResetQuestion    = 0x1001;
constexpr EFI_QUESTION_ID kFrontPageLanguageQuestion = 0x1002;
constexpr EFI_QUESTION_ID kFrontPageDriverQuestionBase = 0x2000;

// The PCD token of the test-key warning.
constexpr UINTN kFrontPageTestKeyToken = 2;

// The firmware version of banner line 3 (a build setting).
inline constexpr CHAR16 kFirmwareVersionText[] = u"Firmware 1.0";

struct FRONT_PAGE_CALLBACK_DATA {
  static constexpr UINT32 SIGNATURE = SignatureOf ("FPCB");
  UINT32                         Signature;
  EFI_HII_HANDLE                 HiiHandle;
  EFI_HANDLE                     DriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL ConfigAccess;
};

// One linked form set of the front page (also the boot maintenance main form's rows).
struct FRONT_PAGE_DRIVER_ENTRY {
  EFI_STRING_ID PromptId;
  EFI_STRING_ID HelpId;
  EFI_STRING_ID DevicePathId;
  EFI_GUID      FormSetGuid;
  BOOLEAN       EmptyLineAfter;
};

extern FRONT_PAGE_CALLBACK_DATA gFrontPagePrivate;
extern EFI_HII_HANDLE           gStringPackHandle;
extern FRONT_PAGE_DRIVER_ENTRY *gHiiDriverList;      // ends at a row with PromptId 0
extern UINTN                    gHiiDriverListCapacity;
extern CHAR8                   *gLanguageString;     // the language codes offered, ';'-separated
extern EFI_STRING_ID           *gLanguageToken;      // one string per code, made once per run
extern UINT8                    CurrentLanguageIndex;

// The default language list when PlatformLangCodes is missing.
inline constexpr CHAR8 kDefaultLanguageCodes[] = "en;fr;en-US;fr-FR";

// ---- Entry -----------------------------------------------------------------------------------

// The constructors: the HII library, then the pages in their install order.
VOID FrontPageConstructors ();
// The pages' teardown in the reverse order.
VOID FrontPageTeardownPages ();
// The front page's handle, configuration access and package list.
BOOLEAN RegisterFrontPage ();
VOID UnregisterFrontPage ();

// ---- Form ------------------------------------------------------------------------------------

// The forms package of the front page in compiled form (pool; the caller frees it).
UINT8 *FrontPageBuildFormsPackage ();
// Fills the section of form 0x1000: language one-of, the linked form sets, Continue and Reset.
EFI_STATUS UpdateFrontPageForm ();
// Frees what the form's building kept (driver list, language list and tokens).
VOID FrontPageFormRelease ();

EFI_STATUS EFIAPI FrontPageCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                     EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                     EFI_BROWSER_ACTION_REQUEST *ActionRequest);

// Copies the characters up to the next ';' or NUL of *List into Buffer (NUL-ended) and moves
// *List past the ';'. Buffer holds at least the list's length plus one.
VOID GetNextLanguageCode (const CHAR8 **List, CHAR8 *Buffer);

// ---- Banner ----------------------------------------------------------------------------------

VOID    UpdateFrontPageBannerStrings (EFI_HII_HANDLE FrontPage);
VOID    CustomizeBannerLine (UINTN LineNumber, BOOLEAN Left, CHAR16 **Text);
BOOLEAN FrontPageTestKeyUsed ();
// String Index (1 = first) of the string set from StringArea (not past AreaEnd): "" for 0,
// "Missing String" when the set ends first or the string is empty.
CHAR16 *GetSmbiosOptionalString (const CHAR8 *StringArea, const CHAR8 *AreaEnd, UINT8 Index);
VOID    ProcessorSpeedText (UINT16 SpeedMhz, CHAR16 *Buffer, UINTN BufferSize);
UINT64  MemoryRangeMegabytes (const SMBIOS_STRUCTURE *Record);
