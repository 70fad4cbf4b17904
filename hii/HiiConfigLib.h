// Configuration headers (the GUID, NAME and PATH fields of the UEFI configuration language that
// address a varstore), their matching, and a varstore's uncommitted data exchanged with the
// setup browser.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// "GUID=" the 16 GUID bytes in memory order, "&NAME=" every name character as 4 digits, "&PATH="
// every byte of DriverHandle's device path (nothing without a handle); hexadecimal digits in
// lower case. New pool memory; NULL when the handle has no device path or memory runs out.
// VarstoreGuid or VarstoreName NULL are assertions.
CHAR16 *HiiBuildVarstoreConfigHeader (const EFI_GUID *VarstoreGuid, const CHAR16 *VarstoreName, EFI_HANDLE DriverHandle);

// TRUE when both strings hold StartSearchString, then StopSearchString after it, and the same
// text (case-sensitive) from the start marker to the stop marker. Any NULL is an assertion.
BOOLEAN HiiCompareConfigField (const CHAR16 *FirstString, const CHAR16 *SecondString, const CHAR16 *StartSearchString,
                               const CHAR16 *StopSearchString);

// TRUE when ConfigHdr's GUID and NAME fields equal those of the varstore's own header (the PATH
// is not compared; digits must be lower case). ConfigHdr NULL is an assertion.
BOOLEAN HiiConfigHeaderMatches (const CHAR16 *ConfigHdr, const EFI_GUID *VarstoreGuid, const CHAR16 *VarstoreName);

// With ResultsString NULL: the browser's current uncommitted results for the varstore in new
// pool memory (an empty string when it holds nothing). With a ResultsString: hands it to the
// browser as the varstore's new uncommitted data and returns ResultsString. NULL on any failure,
// also without a form browser 2 protocol (located on first use and kept).
CHAR16 *HiiSyncBrowserData (const EFI_GUID *VariableGuid, const CHAR16 *VariableName, CHAR16 *ResultsString);

// Forgets the kept form browser pointer (a test that starts a new machine in the same process).
VOID HiiConfigLibReset ();

// A file whose configuration routines all concern one varstore binds it once, and calls the
// routines without the GUID and the name:
//   HII_BIND_VARSTORE (mBmmVarstoreGuid, u"BmmData");
//   CHAR16 *Header = HiiBuildVarstoreConfigHeader (DriverHandle);
//   if (HiiConfigHeaderMatches (Request)) { ... HiiSyncBrowserData (Results) ... }
#define HII_BIND_VARSTORE(VarstoreGuidVariable, VarstoreNameText)                                                \
  [[maybe_unused]] static inline CHAR16 *HiiBuildVarstoreConfigHeader (EFI_HANDLE DriverHandle)                   \
  {                                                                                                                \
    return HiiBuildVarstoreConfigHeader (&(VarstoreGuidVariable), (VarstoreNameText), DriverHandle);              \
  }                                                                                                                \
  [[maybe_unused]] static inline BOOLEAN HiiConfigHeaderMatches (const CHAR16 *ConfigHdr)                          \
  {                                                                                                                \
    return HiiConfigHeaderMatches (ConfigHdr, &(VarstoreGuidVariable), (VarstoreNameText));                        \
  }                                                                                                                \
  [[maybe_unused]] static inline CHAR16 *HiiSyncBrowserData (CHAR16 *ResultsString)                                \
  {                                                                                                                \
    return HiiSyncBrowserData (&(VarstoreGuidVariable), (VarstoreNameText), ResultsString);                       \
  }                                                                                                                \
  static_assert (true, "")
