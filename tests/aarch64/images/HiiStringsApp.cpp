// Test application: registers its generated string package with the firmware's HII database and
// prints its strings in the best language, first with PlatformLang "en-US", then "fr-FR"; puts
// PlatformLang back and removes the package again. Every line that depends on the HII database
// starts with "hii ".
#include "TestSupport.h"

#include "HiiStringsAppStrings.h"

#include <Guid/GlobalVariable.h>
#include <hii/HiiLib.h>

#include <support/DebugLib.h>
#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>

const CHAR8 *const gEfiCallerBaseName = "HiiStringsApp";

namespace {

EFI_GUID mPackageListGuid = { 0x9C3F6E21, 0x4B8A, 0x4D57, { 0xA1, 0x6E, 0x2F, 0x90, 0x3B, 0xC4, 0x58, 0xD7 } };

constexpr UINT32 kPlatformLangAttributes =
  EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

EFI_STATUS
SetPlatformLang (const CHAR8 *Language, UINTN Size)
{
  return gRT->SetVariable ((CHAR16 *)u"PlatformLang", &gEfiGlobalVariableGuid, kPlatformLangAttributes, Size,
                           (VOID *)Language);
}

// The languages of a ';'-separated list in ASCII order, so that firmware listing them in another
// order prints the same line.
VOID
PrintSortedLanguages (CHAR8 *List)
{
  CHAR8 *Languages[8];
  UINTN  Count = 0;
  for (CHAR8 *Next = List; *Next != 0 && Count < ARRAY_SIZE (Languages);) {
    Languages[Count++] = Next;
    while (*Next != 0 && *Next != ';') {
      Next++;
    }
    if (*Next == ';') {
      *Next++ = 0;
    }
  }
  for (UINTN Index = 1; Index < Count; Index++) {
    for (UINTN Back = Index; Back > 0 && AsciiStrCmp (Languages[Back - 1], Languages[Back]) > 0; Back--) {
      CHAR8 *Swap         = Languages[Back];
      Languages[Back]     = Languages[Back - 1];
      Languages[Back - 1] = Swap;
    }
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EfiLibPrint (u"%s%a", Index == 0 ? u"" : u";", Languages[Index]);
  }
}

// "hii <Language>: <greeting> / <fixed>" after PlatformLang became Language.
BOOLEAN
PrintIn (EFI_HII_HANDLE Handle, const CHAR8 *Language, UINTN LanguageSize)
{
  EFI_STATUS Status = SetPlatformLang (Language, LanguageSize);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"hii strings: PlatformLang not set\r\n");
    return FALSE;
  }
  CHAR16 *Greeting = HiiFetchString (Handle, STR_GREETING);
  CHAR16 *Fixed    = HiiFetchString (Handle, STR_FIXED);
  EfiLibPrint (u"hii %a: %s / %s\r\n", Language, Greeting != NULL ? Greeting : u"<no string>",
               Fixed != NULL ? Fixed : u"<no string>");
  BOOLEAN Found = Greeting != NULL && Fixed != NULL;
  FreePool (Greeting);
  FreePool (Fixed);
  return Found;
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  EfiLibPrint (u"strings test: started\r\n");
  if (EFI_ERROR (HiiLibInitialize ())) {
    EfiLibPrint (u"strings test: no HII database\r\n");
    return TestImage::Finish (ImageHandle, EFI_NOT_FOUND);
  }
  EFI_HII_HANDLE Handle = HiiAddPackageList (&mPackageListGuid, NULL, HiiStringsAppStrings, NULL);
  if (Handle == NULL) {
    EfiLibPrint (u"hii strings: package list refused\r\n");
    return TestImage::Finish (ImageHandle, EFI_DEVICE_ERROR);
  }
  EfiLibPrint (u"hii strings: package list added\r\n");
  CHAR8 *Languages = HiiListLanguages (Handle);
  EfiLibPrint (u"hii languages: ");
  if (Languages != NULL) {
    PrintSortedLanguages (Languages);
  } else {
    EfiLibPrint (u"<none>");
  }
  EfiLibPrint (u"\r\n");
  FreePool (Languages);

  // PlatformLang as it was, to be put back at the end.
  VOID *Saved     = NULL;
  UINTN SavedSize = 0;
  EfiLibGetVariableAlloc (u"PlatformLang", &gEfiGlobalVariableGuid, &Saved, &SavedSize);

  BOOLEAN Passed = PrintIn (Handle, "en-US", sizeof ("en-US"));
  Passed &= PrintIn (Handle, "fr-FR", sizeof ("fr-FR"));

  if (Saved != NULL) {
    SetPlatformLang ((const CHAR8 *)Saved, SavedSize);
    FreePool (Saved);
  }
  HiiRemovePackageList (Handle);
  EfiLibPrint (u"hii strings: %s\r\n", Passed ? u"done" : u"failed");
  return TestImage::Finish (ImageHandle, Passed ? EFI_SUCCESS : EFI_NOT_FOUND);
}
