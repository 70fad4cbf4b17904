// Configuration headers of varstores, their matching, and browser data through a browser double.
#include "HiiTestSupport.h"

#include "core/Core.h"

#include <Protocol/FormBrowser2.h>
#include <hii/HiiConfigLib.h>

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

using namespace hiitest;

namespace {

// The boot maintenance varstore.
EFI_GUID mBmmGuid = { 0x642237C7, 0x35D4, 0x472D, { 0x83, 0x65, 0x12, 0xE0, 0xCC, 0xF2, 0x7A, 0x22 } };

HII_BIND_VARSTORE (mBmmGuid, u"BmmData");

constexpr char16_t kBmmHeader[] = u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=0042006d006d0044006100740061&PATH=";

class ConfigHeaderTest : public HiiMachineTest {};

TEST_F (ConfigHeaderTest, HeaderWithoutAHandle)
{
  EXPECT_EQ (TakeString (HiiBuildVarstoreConfigHeader (&mBmmGuid, u"BmmData", nullptr)), kBmmHeader);
  // The file's binding builds the same header.
  EXPECT_EQ (TakeString (HiiBuildVarstoreConfigHeader (nullptr)), kBmmHeader);
}

TEST_F (ConfigHeaderTest, HeaderWithTheDriversDevicePath)
{
  // VenHw(FEDCBA98-...)/End: every byte as two lower-case digits.
  struct {
    VENDOR_DEVICE_PATH       Vendor;
    EFI_DEVICE_PATH_PROTOCOL End;
  } Path = { { { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, { 20, 0 } },
               { 0xFEDCBA98, 0xABCD, 0xEF01, { 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x08, 0x19 } } },
             { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { 4, 0 } } };
  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Driver, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, &Path),
             EFI_SUCCESS);
  std::u16string Expected = std::u16string (u"GUID=0102030405060708090a0b0c0d0e0f10&NAME=0061&PATH=") +
                            u"01041400" u"98badcfecdab01efa2b3c4d5e6f70819" u"7fff0400";
  EFI_GUID Guid = { 0x04030201, 0x0605, 0x0807, { 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10 } };
  CHAR16 *Header = HiiBuildVarstoreConfigHeader (&Guid, u"a", Driver);
  ASSERT_NE (Header, nullptr);
  EXPECT_EQ (std::u16string (Header), Expected);
  FreePool (Header);

  // A handle without a device path gives no header.
  EFI_HANDLE Bare = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Bare, &mBmmGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
  EXPECT_EQ (HiiBuildVarstoreConfigHeader (&Guid, u"a", Bare), nullptr);
}

TEST_F (ConfigHeaderTest, HeadersMatchOnGuidAndNameWithTheirCase)
{
  struct CASE {
    const char16_t *ConfigString;
    bool            Matches;
  };
  const CASE Cases[] = {
    { kBmmHeader, true },
    { u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=0042006d006d0044006100740061&PATH=0104140000&OFFSET=0", true },
    { u"GUID=C7372264D4352D47836512E0CCF27A22&NAME=0042006d006d0044006100740061&PATH=", false },   // upper case
    { u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=0042006D006D0044006100740061&PATH=", false },
    { u"GUID=c7372264d4352d47836512e0ccf27a22&PATH=", false },                                       // no NAME
    { u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=0042006d006d00440061007400610062&PATH=", false }, // longer name
    { u"GUID=c7372264d4352d47836512e0ccf27a23&NAME=0042006d006d0044006100740061&PATH=", false },
    { u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=0042006d006d0044006100740061", false },           // no PATH
    { u"", false },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (std::string (Case.ConfigString, Case.ConfigString + std::char_traits<char16_t>::length (Case.ConfigString)));
    EXPECT_EQ (HiiConfigHeaderMatches (Case.ConfigString, &mBmmGuid, u"BmmData"), Case.Matches);
    EXPECT_EQ (HiiConfigHeaderMatches (Case.ConfigString), Case.Matches);
  }
}

TEST_F (ConfigHeaderTest, FieldsAreComparedBetweenTheirMarkers)
{
  struct CASE {
    const char16_t *First;
    const char16_t *Second;
    bool            Equal;
  };
  const CASE Cases[] = {
    { u"A&X=12&Y=3", u"B&X=12&Y=4", true },
    { u"A&X=12&Y=3", u"&X=123&Y=3", false },   // lengths differ
    { u"A&X=12&Y=3", u"A&X=13&Y=3", false },
    { u"A&X=ab&Y=3", u"A&X=AB&Y=3", false },   // case-sensitive
    { u"A&X=12", u"A&X=12&Y=3", false },       // no stop marker in the first
    { u"A&Y=3&X=12", u"A&X=12&Y=3", false },   // the stop marker only before the start marker
    { u"A&Z=12&Y=3", u"A&X=12&Y=3", false },   // no start marker
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ (HiiCompareConfigField (Case.First, Case.Second, u"&X=", u"&Y="), Case.Equal)
      << std::string (Case.First, Case.First + std::char_traits<char16_t>::length (Case.First));
  }
}

// ---- Browser data --------------------------------------------------------------------------------

struct BROWSER_DOUBLE {
  EFI_FORM_BROWSER2_PROTOCOL                  Protocol;
  std::map<std::u16string, std::u16string>    Data;          // by varstore name
  std::vector<std::pair<UINTN, bool>>         Calls;         // size given, RetrieveData
  EFI_STATUS                                  Status = EFI_SUCCESS;
};

BROWSER_DOUBLE *mBrowser = nullptr;

EFI_STATUS EFIAPI
DoubleSendForm (const EFI_FORM_BROWSER2_PROTOCOL *, EFI_HII_HANDLE *, UINTN, const EFI_GUID *, EFI_FORM_ID,
                const EFI_SCREEN_DESCRIPTOR *, EFI_BROWSER_ACTION_REQUEST *)
{
  return EFI_UNSUPPORTED;
}

// The browser's callback as the UEFI specification gives it, for one form set's varstores.
EFI_STATUS EFIAPI
DoubleBrowserCallback (const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *ResultsDataSize, EFI_STRING ResultsData,
                       BOOLEAN RetrieveData, const EFI_GUID *VariableGuid, const CHAR16 *VariableName)
{
  mBrowser->Calls.push_back ({ *ResultsDataSize, RetrieveData != FALSE });
  if (EFI_ERROR (mBrowser->Status)) {
    return mBrowser->Status;
  }
  if (VariableGuid == nullptr || VariableName == nullptr || memcmp (VariableGuid, &mBmmGuid, sizeof (EFI_GUID)) != 0) {
    return EFI_NOT_FOUND;
  }
  if (!RetrieveData) {
    if (mBrowser->Data.count (VariableName) == 0) {
      return EFI_NOT_FOUND;
    }
    mBrowser->Data[VariableName] = ResultsData;
    return EFI_SUCCESS;
  }
  auto Found = mBrowser->Data.find (VariableName);
  if (Found == mBrowser->Data.end ()) {
    return EFI_NOT_FOUND;   // not a varstore of the form set shown
  }
  const std::u16string &Data   = Found->second;
  UINTN                 Needed = Data.empty () ? 0 : (Data.size () + 1) * sizeof (CHAR16);
  if (*ResultsDataSize < Needed) {
    *ResultsDataSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy (ResultsData, Data.c_str (), Needed);
  *ResultsDataSize = Needed;
  return EFI_SUCCESS;
}

class BrowserDataTest : public HiiMachineTest {
protected:
  void InstallBrowser ()
  {
    Browser.Protocol = { DoubleSendForm, DoubleBrowserCallback };
    Browser.Data[u"BmmData"] = u"";
    mBrowser         = &Browser;
    ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiFormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE,
                                              &Browser.Protocol),
               EFI_SUCCESS);
  }
  void TearDown () override
  {
    mBrowser = nullptr;
    HiiMachineTest::TearDown ();
  }

  BROWSER_DOUBLE Browser;
  EFI_HANDLE     Handle = nullptr;
};

TEST_F (BrowserDataTest, WithoutABrowserNothingIsExchanged)
{
  CHAR16 Results[] = u"&OFFSET=0&WIDTH=1&VALUE=1";
  EXPECT_EQ (HiiSyncBrowserData (&mBmmGuid, u"BmmData", nullptr), nullptr);
  EXPECT_EQ (HiiSyncBrowserData (&mBmmGuid, u"BmmData", Results), nullptr);
}

TEST_F (BrowserDataTest, ResultsAreRetrievedAndPushed)
{
  InstallBrowser ();
  // Nothing held: an empty string, not NULL.
  EXPECT_EQ (TakeString (HiiSyncBrowserData (nullptr)), u"");

  CHAR16 Results[] = u"&OFFSET=0010&WIDTH=0002&VALUE=0005";
  EXPECT_EQ (HiiSyncBrowserData (Results), Results);
  EXPECT_EQ (Browser.Data[u"BmmData"], Results);
  EXPECT_EQ (TakeString (HiiSyncBrowserData (&mBmmGuid, u"BmmData", nullptr)), Results);
  // The retrieval asked for the size first; the push gave no size.
  ASSERT_EQ (Browser.Calls.size (), 4u);
  EXPECT_EQ (Browser.Calls[0], (std::pair<UINTN, bool>{ 0, true }));
  EXPECT_EQ (Browser.Calls[1], (std::pair<UINTN, bool>{ 0, false }));
  EXPECT_EQ (Browser.Calls[2], (std::pair<UINTN, bool>{ 0, true }));
  EXPECT_EQ (Browser.Calls[3], (std::pair<UINTN, bool>{ sizeof (Results), true }));
}

TEST_F (BrowserDataTest, BrowserFailuresGiveNull)
{
  InstallBrowser ();
  CHAR16 Results[] = u"&OFFSET=0&WIDTH=1&VALUE=1";
  EXPECT_EQ (HiiSyncBrowserData (&mBmmGuid, u"Other", nullptr), nullptr);   // not the browser's varstore
  Browser.Status = EFI_DEVICE_ERROR;
  EXPECT_EQ (HiiSyncBrowserData (&mBmmGuid, u"BmmData", nullptr), nullptr);
  EXPECT_EQ (HiiSyncBrowserData (&mBmmGuid, u"BmmData", Results), nullptr);
}

using ConfigHeaderDeathTest = ConfigHeaderTest;

TEST_F (ConfigHeaderDeathTest, MisuseIsAnAssertion)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  EXPECT_EXIT (HiiConfigHeaderMatches (nullptr, &mBmmGuid, u"BmmData"), ::testing::ExitedWithCode (3),
               "ConfigHdr != \\(\\(void \\*\\) 0\\)");
  EXPECT_EXIT (HiiCompareConfigField (u"a", nullptr, u"b", u"c"), ::testing::ExitedWithCode (3),
               "SecondString != \\(\\(void \\*\\) 0\\)");
}

}  // namespace
