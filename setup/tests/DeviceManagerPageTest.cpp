// The Device Manager page: form sets of the platform-setup class, network ones grouped per MAC
// text (with the VLAN), the main form built when it opens.
#include "SetupTestSupport.h"

#include "../devicemanager/DeviceManagerInternal.h"

#include <Protocol/PciIo.h>

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

using namespace setuptest;

namespace {

// ---- MAC text ----------------------------------------------------------------------------------

struct MAC_TEXT_CASE {
  std::u16string Path;
  std::u16string Text;   // u"" : no MAC node
};

const MAC_TEXT_CASE mMacTextCases[] = {
  { u"PciRoot(0x0)/Pci(0x2,0x0)/MAC(525400123456,0x1)", u"MAC:52:54:00:12:34:56" },
  { u"PciRoot(0x0)/Pci(0x2,0x0)/MAC(525400123456,0x1)/Vlan(100)", u"MAC:52:54:00:12:34:56\\0064" },
  // The last VLAN node counts; a VLAN id of 0 adds nothing.
  { u"MAC(0A0B0C0D0E0F,0x0)/Vlan(5)/Vlan(4095)", u"MAC:0A:0B:0C:0D:0E:0F\\0FFF" },
  { u"MAC(0A0B0C0D0E0F,0x0)/Vlan(0)", u"MAC:0A:0B:0C:0D:0E:0F" },
  { u"PciRoot(0x0)/Pci(0x2,0x0)", u"" },
};

TEST (DeviceManagerMacText, OfEachPath)
{
  bmtest::StartMachine ();
  for (const MAC_TEXT_CASE &Case : mMacTextCases) {
    BYTES   Path = bmtest::PathFromText (Case.Path);
    CHAR16 *Text = MacDevicePathText (bmtest::AsPath (Path));
    EXPECT_EQ (Text == nullptr ? u"" : bmtest::TakeString (Text), Case.Text)
        << std::string (Case.Path.begin (), Case.Path.end ());
  }
  // Another interface type than Ethernet: all 32 bytes.
  BYTES Path = bmtest::PathFromText (u"MAC(0102,0x6)");
  std::u16string Text = bmtest::TakeString (MacDevicePathText (bmtest::AsPath (Path)));
  EXPECT_EQ (Text.size (), 4u + 32u * 3u - 1u);
  EXPECT_EQ (Text.substr (0, 13), u"MAC:01:02:00:");
  bmtest::StopMachine ();
}

// ---- The forms ---------------------------------------------------------------------------------

EFI_GUID
ListGuid (UINT32 Number)
{
  return EFI_GUID { 0xDEC00000 + Number, 0x1234, 0x4567, { 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67 } };
}

const std::u16string kNic = u"PciRoot(0x0)/Pci(0x2,0x0)/MAC(525400123456,0x1)";

class DeviceManagerPageTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    bmtest::StartMachine ();
    // Registered before the page is installed: on its form from the start.
    RegisterFormSet (ListGuid (1), PlatformSetupFormSetGuid, u"IPv4 Network Configuration",
                     HandleWithPath (kNic + u"/VenHw(AAAAAAAA-0000-0000-0000-000000000001)"));
    RegisterFormSet (ListGuid (2), PlatformSetupFormSetGuid, u"iSCSI Configuration",
                     HandleWithPath (kNic + u"/VenHw(AAAAAAAA-0000-0000-0000-000000000002)"));
    RegisterFormSet (ListGuid (3), PlatformSetupFormSetGuid, u"VLAN 100 IPv4",
                     HandleWithPath (kNic + u"/Vlan(100)/VenHw(AAAAAAAA-0000-0000-0000-000000000003)"));
    RegisterFormSet (ListGuid (4), PlatformSetupFormSetGuid, u"Disk Settings",
                     HandleWithPath (u"VenHw(AAAAAAAA-0000-0000-0000-000000000004)"));
    RegisterFormSet (ListGuid (5), PlatformSetupFormSetGuid, u"No Handle");
    RegisterFormSet (ListGuid (6), FrontPageClassGuid, u"Front page class only");
    DeviceManagerInstall ();
  }
  void TearDown () override
  {
    DeviceManagerTeardown ();
    bmtest::StopMachine ();
  }
  EFI_STATUS Callback (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Question)
  {
    EFI_IFR_TYPE_VALUE         Value   = {};
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    return DeviceManagerCallback (&gDeviceManagerPrivate.ConfigAccess, Action, Question, EFI_IFR_TYPE_UNDEFINED,
                                  &Value, &Request);
  }
  std::vector<IFR_OP>         Gotos (EFI_FORM_ID Form) { return OfKind (FormOpCodes (Page (), Form), EFI_IFR_REF_OP); }
  std::vector<std::u16string> Titles (EFI_FORM_ID Form) { return Prompts (Page (), FormOpCodes (Page (), Form), EFI_IFR_REF_OP); }
  EFI_HII_HANDLE              Page () { return gDeviceManagerPrivate.HiiHandle; }
};

TEST_F (DeviceManagerPageTest, MainFormListsOthersAndOneNetworkDeviceList)
{
  EXPECT_EQ (Titles (kDeviceManagerFormId),
             (std::vector<std::u16string> { u"Network Device List", u"Disk Settings", u"No Handle" }));
  std::vector<IFR_OP> Refs = Gotos (kDeviceManagerFormId);
  ASSERT_EQ (Refs.size (), 3u);
  EXPECT_EQ (Refs[0].U16 (6), kNetworkDeviceListQuestion);
  EXPECT_EQ (Refs[0].U16 (13), kNetworkDeviceListFormId);
  // Disk Settings names its driver's path (REF4); the list without a handle has none (REF3).
  ASSERT_EQ (Refs[1].Bytes.size (), 35u);
  EXPECT_EQ (Text (Page (), Refs[1].U16 (33)), u"VenHw(AAAAAAAA-0000-0000-0000-000000000004)");
  EXPECT_GE (Refs[1].U16 (6), kDeviceFormSetQuestionBase);
  EXPECT_EQ (Refs[2].Bytes.size (), 33u);
  EFI_GUID Listed = ListGuid (5);
  EXPECT_EQ (memcmp (Refs[2].Bytes.data () + 17, &Listed, 16), 0);
}

TEST_F (DeviceManagerPageTest, NetworkDevicesGroupPerMacAndVlan)
{
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kNetworkDeviceListQuestion), EFI_SUCCESS);
  EXPECT_EQ (Titles (kNetworkDeviceListFormId),
             (std::vector<std::u16string> { u"MAC:52:54:00:12:34:56", u"MAC:52:54:00:12:34:56\\0064" }));
  std::vector<IFR_OP> Rows = Gotos (kNetworkDeviceListFormId);
  ASSERT_EQ (Rows.size (), 2u);
  EXPECT_EQ (Rows[0].U16 (6), kMacRowQuestionBase);
  EXPECT_EQ (Rows[1].U16 (6), kMacRowQuestionBase + 1);

  // The NIC's two form sets behind its row; the VLAN child's one behind the other.
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kMacRowQuestionBase), EFI_SUCCESS);
  EXPECT_EQ (Titles (kNetworkDeviceFormId),
             (std::vector<std::u16string> { u"IPv4 Network Configuration", u"iSCSI Configuration" }));
  EXPECT_EQ (Text (Page (), 9), u"Network Device MAC:52:54:00:12:34:56");
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kMacRowQuestionBase + 1), EFI_SUCCESS);
  EXPECT_EQ (Titles (kNetworkDeviceFormId), (std::vector<std::u16string> { u"VLAN 100 IPv4" }));

  // Taken again, the list starts empty: the same two rows, not four.
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kNetworkDeviceListQuestion), EFI_SUCCESS);
  EXPECT_EQ (Gotos (kNetworkDeviceListFormId).size (), 2u);
}

TEST_F (DeviceManagerPageTest, FormSetOfALaterDeviceAppearsWhenTheFormOpens)
{
  RegisterFormSet (ListGuid (7), PlatformSetupFormSetGuid, u"Bound Later",
                   HandleWithPath (u"VenHw(AAAAAAAA-0000-0000-0000-000000000007)"));
  EXPECT_EQ (Titles (kDeviceManagerFormId).size (), 3u);
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_FORM_OPEN, kDeviceManagerFormOpenQuestion), EFI_SUCCESS);
  std::vector<std::u16string> Shown = Titles (kDeviceManagerFormId);
  ASSERT_EQ (Shown.size (), 4u);
  EXPECT_EQ (Shown[3], u"Bound Later");
}

TEST_F (DeviceManagerPageTest, PciControllerWithAMacChildIsANetworkDevice)
{
  static UINT8 FakePciIo;
  EFI_HANDLE   Controller = HandleWithPath (u"PciRoot(0x0)/Pci(0x5,0x0)");
  ASSERT_EQ (gBS->InstallProtocolInterface (&Controller, &gEfiPciIoProtocolGuid, EFI_NATIVE_INTERFACE, &FakePciIo),
             EFI_SUCCESS);
  EFI_HANDLE Child = HandleWithPath (u"PciRoot(0x0)/Pci(0x5,0x0)/MAC(001122334455,0x1)");
  VOID      *Opened = nullptr;
  ASSERT_EQ (gBS->OpenProtocol (Controller, &gEfiPciIoProtocolGuid, &Opened, gImageHandle, Child,
                                EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
             EFI_SUCCESS);
  RegisterFormSet (ListGuid (8), PlatformSetupFormSetGuid, u"On The Controller", Controller);
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_FORM_OPEN, kDeviceManagerFormOpenQuestion), EFI_SUCCESS);
  EXPECT_EQ (Titles (kDeviceManagerFormId).size (), 3u);   // not listed by itself
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kNetworkDeviceListQuestion), EFI_SUCCESS);
  std::vector<std::u16string> Rows = Titles (kNetworkDeviceListFormId);
  ASSERT_EQ (Rows.size (), 3u);
  EXPECT_EQ (Rows[2], u"MAC:00:11:22:33:44:55");
}

TEST_F (DeviceManagerPageTest, CallbackRefusesWhatItDoesNotHandle)
{
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EXPECT_EQ (DeviceManagerCallback (&gDeviceManagerPrivate.ConfigAccess, EFI_BROWSER_ACTION_CHANGING,
                                    kNetworkDeviceListQuestion, 0, nullptr, &Request),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, kNetworkDeviceListQuestion), EFI_UNSUPPORTED);
  // A MAC row that was never listed builds an empty device form.
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kMacRowQuestionBase + 7), EFI_SUCCESS);
  EXPECT_TRUE (Gotos (kNetworkDeviceFormId).empty ());
}

}  // namespace
