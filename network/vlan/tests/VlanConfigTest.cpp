// The VLAN configuration driver on the hosted core: a NIC with a fake VLAN configuration protocol
// and simple network, a fake form browser holding "VlanNvData", and a spy driver that sees every
// controller the driver connects. Forms are read back from the HII database.
#include "SetupTestSupport.h"

#include <network/vlan/VlanConfigImpl.h>

#include <Protocol/FormBrowser2.h>
#include <Protocol/SimpleNetwork.h>

#include <hii/HiiConfigLib.h>
#include <hii/HiiLib.h>

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>
#include <string>
#include <vector>

using namespace setuptest;

namespace {

// ---- The fake NIC --------------------------------------------------------------------------------

struct FAKE_VLAN {
  // One VLAN of the fake NIC. Handle is the child that FakeSet installed, or null for an entry
  // placed directly by AddVlans; Path holds the bytes of the device path installed on that handle
  // and must live as long as it is installed.
  UINT16     Id;
  UINT8      Priority;
  EFI_HANDLE Handle;
  BYTES      Path;
};

// The state behind the fake protocol together with a log of the calls made to it. The fake
// functions reach it through gNic and do not use This, so one NIC exists at a time.
struct FAKE_NIC {
  EFI_VLAN_CONFIG_PROTOCOL     VlanConfig;   // first: the protocol's This is the record
  EFI_SIMPLE_NETWORK_PROTOCOL  Snp   = {};
  EFI_SIMPLE_NETWORK_MODE      Mode  = {};
  EFI_HANDLE                   Handle = nullptr;
  BYTES                        Path;
  std::vector<FAKE_VLAN>       Vlans;
  // Refused calls are logged too, so a test can tell "asked and refused" from "not asked".
  std::vector<std::pair<UINT16, UINT8>> SetCalls;
  std::vector<UINT16>          RemoveCalls;
  EFI_STATUS                   SetStatus    = EFI_SUCCESS;   // answered instead of doing it
  EFI_STATUS                   RemoveStatus = EFI_SUCCESS;
  // 0 refuses none of the VLANs the tests list, as their ids start at 1.
  UINT16                       RemoveRefused = 0;   // this one VLAN cannot be removed
};

// The running test's mNic: set in Start before the protocols are installed, cleared in TearDown.
FAKE_NIC *gNic = nullptr;

// Logs the call first, then answers SetStatus if that is an error. A known id just gets the new
// priority and keeps its child; a new id is appended with a child handle of its own.
EFI_STATUS EFIAPI
FakeSet (EFI_VLAN_CONFIG_PROTOCOL *This, UINT16 VlanId, UINT8 Priority)
{
  gNic->SetCalls.push_back ({ VlanId, Priority });
  if (EFI_ERROR (gNic->SetStatus)) {
    return gNic->SetStatus;
  }
  for (FAKE_VLAN &Vlan : gNic->Vlans) {
    if (Vlan.Id == VlanId) {
      Vlan.Priority = Priority;
      return EFI_SUCCESS;
    }
  }
  // The child the protocol makes at once: the NIC's path and a Vlan node.
  std::string Digits = std::to_string (VlanId);
  // The path text repeats kNicPath, so the two have to change together. VLAN 5 gives a path ending
  // in "/Vlan(5)"; the digits are ASCII, so widening them one by one is enough.
  FAKE_VLAN   Vlan   = { VlanId, Priority, nullptr,
                         bmtest::PathFromText (u"PciRoot(0x0)/Pci(0x2,0x0)/MAC(001A2B3C4D5E,0x1)/Vlan(" +
                                               std::u16string (Digits.begin (), Digits.end ()) + u")") };
  gNic->Vlans.push_back (Vlan);
  // The interface is installed from the stored element, not from the local Vlan, whose path bytes
  // are gone when this function returns.
  FAKE_VLAN &Added = gNic->Vlans.back ();
  return gBS->InstallMultipleProtocolInterfaces (&Added.Handle, &gEfiDevicePathProtocolGuid, Added.Path.data (), nullptr);
}

// Ignores the VlanId filter and lists everything in insertion order. An empty NIC answers
// EFI_NOT_FOUND and leaves the outputs untouched.
EFI_STATUS EFIAPI
FakeFind (EFI_VLAN_CONFIG_PROTOCOL *This, UINT16 *VlanId, UINT16 *NumberOfVlan, EFI_VLAN_FIND_DATA **Entries)
{
  if (gNic->Vlans.empty ()) {
    return EFI_NOT_FOUND;
  }
  // Allocated from pool because the caller of Find owns the array and frees it.
  auto *List = static_cast<EFI_VLAN_FIND_DATA *> (AllocateZeroPool (gNic->Vlans.size () * sizeof (EFI_VLAN_FIND_DATA)));
  for (size_t Index = 0; Index < gNic->Vlans.size (); Index++) {
    List[Index] = { gNic->Vlans[Index].Id, gNic->Vlans[Index].Priority };
  }
  *NumberOfVlan = (UINT16)gNic->Vlans.size ();
  *Entries      = List;
  return EFI_SUCCESS;
}

// RemoveStatus fails all removals, RemoveRefused a single one; both are tested before anything
// changes, so a refused VLAN stays listed.
EFI_STATUS EFIAPI
FakeRemove (EFI_VLAN_CONFIG_PROTOCOL *This, UINT16 VlanId)
{
  gNic->RemoveCalls.push_back (VlanId);
  if (EFI_ERROR (gNic->RemoveStatus)) {
    return gNic->RemoveStatus;
  }
  if (VlanId == gNic->RemoveRefused) {
    return EFI_ACCESS_DENIED;
  }
  for (size_t Index = 0; Index < gNic->Vlans.size (); Index++) {
    if (gNic->Vlans[Index].Id == VlanId) {
      // The device path is uninstalled before the element is erased, since the element owns the
      // bytes that the handle database points to. Entries from AddVlans have no handle to clean
      // up.
      if (gNic->Vlans[Index].Handle != nullptr) {
        gBS->UninstallMultipleProtocolInterfaces (gNic->Vlans[Index].Handle, &gEfiDevicePathProtocolGuid,
                                                  gNic->Vlans[Index].Path.data (), nullptr);
      }
      gNic->Vlans.erase (gNic->Vlans.begin () + (long)Index);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// ---- The fake browser: the uncommitted "VlanNvData" ------------------------------------------

VLAN_CONFIGURATION gBrowserData = {};
// Tells a push of data from the driver apart from storage that merely holds the expected values.
bool               gBrowserPushed = false;

// The routing protocol's block functions work on strings that begin with a configuration header,
// while the data exchanged with the browser starts at OFFSET. This header is put in front for the
// conversion and cut off again.
const CHAR16 kHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";

// Stands in for the browser's copy of the storage. Retrieving turns gBrowserData into a
// configuration string, pushing writes such a string back into it. Storage is chosen by name
// alone; a null or different name is not found.
EFI_STATUS EFIAPI
FakeBrowserCallback (const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize, EFI_STRING ResultsData,
                     BOOLEAN RetrieveData, const EFI_GUID *VariableGuid, const CHAR16 *VariableName)
{
  if (VariableName == nullptr || std::u16string (VariableName) != u"VlanNvData") {
    return EFI_NOT_FOUND;
  }
  if (RetrieveData) {
    // Width 0x68 is 104, the size of VLAN_CONFIGURATION, so one element covers the whole storage.
    std::u16string Request = std::u16string (kHeader) + u"&OFFSET=0&WIDTH=0000000000000068";
    EFI_STRING     Config  = nullptr;
    EFI_STRING     Progress = nullptr;
    EXPECT_EQ (gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Request.c_str (), (UINT8 *)&gBrowserData,
                                                 sizeof (gBrowserData), &Config, &Progress), EFI_SUCCESS);
    // Skips the header and the "&" behind it. The rest is copied into a string of its own, which
    // is why Config can be freed next.
    std::u16string Results = Config + std::char_traits<char16_t>::length (kHeader) + 1;
    FreePool (Config);
    UINTN Need = (Results.size () + 1) * sizeof (CHAR16);
    // Sizes are in bytes and include the terminator. A buffer that is too small gets the needed
    // size back, so the caller can allocate and ask again.
    if (*ResultsDataSize < Need) {
      *ResultsDataSize = Need;
      return EFI_BUFFER_TOO_SMALL;
    }
    memcpy (ResultsData, Results.c_str (), Need);
    return EFI_SUCCESS;
  }
  std::u16string Config = std::u16string (kHeader) + u"&" + ResultsData;
  UINTN          Size   = sizeof (gBrowserData);
  EFI_STRING     Progress = nullptr;
  // Size is the capacity of the block on input. Bytes that the string does not mention keep their
  // value in gBrowserData.
  EXPECT_EQ (gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Config.c_str (), (UINT8 *)&gBrowserData, &Size,
                                               &Progress), EFI_SUCCESS);
  gBrowserPushed = true;
  return EFI_SUCCESS;
}

// There is no SendForm: the callbacks under test have to get by with BrowserCallback alone.
EFI_FORM_BROWSER2_PROTOCOL mFakeBrowser = { nullptr, FakeBrowserCallback };

// ---- The spy driver: controllers that were connected ----------------------------------------

std::vector<EFI_HANDLE> gConnected;

// ConnectController offers a controller to the installed driver bindings through Supported. Noting
// the handle and declining shows what was connected without the spy ever attaching to it.
EFI_STATUS EFIAPI
SpySupported (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  gConnected.push_back (Controller);
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI SpyStart (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SpyStop (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, UINTN, EFI_HANDLE *) { return EFI_SUCCESS; }

EFI_DRIVER_BINDING_PROTOCOL mSpyBinding = { SpySupported, SpyStart, SpyStop, 1, nullptr, nullptr };

std::vector<std::u16string> gPopups;

VOID
RecordPopup (const CHAR16 *Line1, const CHAR16 *Line2)
{
  gPopups.push_back (std::u16string (Line1) + u" / " + Line2);
}

// The MAC in this text, the bytes of Mac in Start and the titles expected by the tests are the
// same address and have to change together.
constexpr char16_t kNicPath[] = u"PciRoot(0x0)/Pci(0x2,0x0)/MAC(001A2B3C4D5E,0x1)";

// Runs the driver for real against the fakes: a test changes mNic or gBrowserData, calls the
// driver through Callback or the configuration access, and then checks the call logs, the recorded
// connections and the forms in the HII database.
class VlanConfigTest : public ::testing::Test {
protected:
  void SetUp () override { Start (kNicPath); }

  // Builds the machine from the bottom up: the NIC's protocols and the browser first, then the
  // driver, then the spy, and the connect last. The path is a parameter so that a derived fixture
  // can put the NIC on a VLAN.
  void Start (const std::u16string &PathText)
  {
    bmtest::StartMachine ();
    HiiConfigLibReset ();
    gNic  = &mNic;
    // Clears the record before it is filled, including the handle, because a null handle is what
    // makes the install below create a new one.
    mNic  = {};
    mNic.VlanConfig            = { FakeSet, FakeFind, FakeRemove };
    mNic.Path                  = bmtest::PathFromText (PathText);
    mNic.Mode.HwAddressSize    = 6;
    const UINT8 Mac[]          = { 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E };
    memcpy (mNic.Mode.CurrentAddress.Addr, Mac, sizeof (Mac));
    mNic.Snp.Mode = &mNic.Mode;
    ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&mNic.Handle, &gEfiDevicePathProtocolGuid, mNic.Path.data (),
                                                       &gEfiSimpleNetworkProtocolGuid, &mNic.Snp,
                                                       &gEfiVlanConfigProtocolGuid, &mNic.VlanConfig, nullptr),
               EFI_SUCCESS);
    EFI_HANDLE BrowserHandle = nullptr;
    ASSERT_EQ (gBS->InstallProtocolInterface (&BrowserHandle, &gEfiFormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE,
                                              &mFakeBrowser), EFI_SUCCESS);
    // An image handle of the driver's own (the firmware's loaded image keeps its unload).
    static UINT8 Tag;
    ASSERT_EQ (gBS->InstallProtocolInterface (&mImage, &gVlanConfigFormSetGuid, EFI_NATIVE_INTERFACE, &Tag), EFI_SUCCESS);
    ASSERT_EQ (VlanConfigDriverEntry (mImage, gST), EFI_SUCCESS);
    mSpyBinding.ImageHandle         = mImage;
    // mSpyBinding is global and still holds the previous test's handle, which means nothing on the
    // new machine; null asks for a new one.
    mSpyBinding.DriverBindingHandle = nullptr;
    ASSERT_EQ (gBS->InstallProtocolInterface (&mSpyBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                              EFI_NATIVE_INTERFACE, &mSpyBinding), EFI_SUCCESS);
    // Starts the driver on the NIC. The spy sees this connect as well, hence its log is cleared
    // only afterwards.
    ASSERT_EQ (gBS->ConnectController (mNic.Handle, nullptr, nullptr, TRUE), EFI_SUCCESS);
    gBrowserData   = {};
    gBrowserPushed = false;
    gConnected.clear ();
    gPopups.clear ();
    // Installed after the driver entry has run, and before a test can provoke a failure.
    gVlanReportFailure = RecordPopup;
    // The marker's interface is the driver's private record. The test borrows it; it is valid
    // until the driver is stopped.
    ASSERT_EQ (gBS->HandleProtocol (mNic.Handle, &gVlanConfigCallerIdGuid, (VOID **)&mPrivate), EFI_SUCCESS);
  }

  void TearDown () override
  {
    // Stops the driver while boot services and the fake NIC are still there; after StopMachine its
    // clean-up could no longer run.
    gBS->DisconnectController (mNic.Handle, nullptr, nullptr);
    bmtest::StopMachine ();
    gNic = nullptr;
  }

  // Calls the driver as the browser does for an action question. The request is reset first, so a
  // result left from an earlier call cannot satisfy a check.
  EFI_STATUS Callback (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Question, EFI_BROWSER_ACTION_REQUEST *Request)
  {
    EFI_IFR_TYPE_VALUE Value = {};
    *Request                 = EFI_BROWSER_ACTION_REQUEST_NONE;
    return mPrivate->ConfigAccess.Callback (&mPrivate->ConfigAccess, Action, Question, EFI_IFR_TYPE_ACTION, &Value,
                                            Request);
  }

  // Puts VLANs 1 to Count on the NIC behind the driver's back: no Set call is logged and no child
  // is made. The priority is the id modulo 8, so VLAN 7 has 7, VLAN 8 has 0 and VLAN 100 has 4.
  // The driver sees them the next time it lists.
  void AddVlans (UINTN Count)
  {
    for (UINTN Index = 1; Index <= Count; Index++) {
      mNic.Vlans.push_back ({ (UINT16)Index, (UINT8)(Index % 8), nullptr, {} });
    }
  }

  // The prompts of the configuration form's VLAN list.
  std::vector<std::u16string> ListedVlans ()
  {
    // Reads the checkboxes back from the HII database, in form order, so this checks what a
    // browser would show and not the driver's own record.
    return Prompts (mPrivate->HiiHandle, OfKind (FormOpCodes (mPrivate->HiiHandle, kVlanConfigFormId),
                                                 EFI_IFR_CHECKBOX_OP), EFI_IFR_CHECKBOX_OP);
  }

  // True if the handle was offered to the spy since gConnected was last cleared.
  bool Connected (EFI_HANDLE Handle)
  {
    return std::find (gConnected.begin (), gConnected.end (), Handle) != gConnected.end ();
  }

  // The installed interfaces point into this member, so it has to outlive the driver; the fixture
  // is destroyed after TearDown.
  FAKE_NIC                  mNic;
  EFI_HANDLE                mImage   = nullptr;
  VLAN_CONFIG_PRIVATE_DATA *mPrivate = nullptr;
};

// ---- Start, the form set and its child ------------------------------------------------------

TEST_F (VlanConfigTest, StartInstallsTheFormChildAndTheMarker)
{
  // SetUp has already started the driver, so this test just inspects the result.
  EXPECT_EQ (mPrivate->ControllerHandle, mNic.Handle);
  EXPECT_EQ (mPrivate->VlanConfig, &mNic.VlanConfig);
  EXPECT_EQ (bmtest::PathText (mPrivate->ChildDevicePath),
             std::u16string (kNicPath) + u"/VenHw(D79DF6B0-EF44-43BD-9797-43E93BCF5FA8)");
  EFI_DEVICE_PATH_PROTOCOL *ChildPath = nullptr;
  ASSERT_EQ (gBS->HandleProtocol (mPrivate->DriverHandle, &gEfiDevicePathProtocolGuid, (VOID **)&ChildPath), EFI_SUCCESS);
  // The vendor node adds 20 bytes: a 4-byte node header and a 16-byte GUID.
  EXPECT_EQ (bmtest::PathBytes (ChildPath).size (), mNic.Path.size () + 20);
  // A second Start has to notice the first, or the NIC would get two forms.
  EXPECT_EQ (gVlanConfigDriverBinding.Start (&gVlanConfigDriverBinding, mNic.Handle, nullptr), EFI_ALREADY_STARTED);

  // The form set: its class, the MAC text in its help and in the first form's title.
  std::vector<IFR_OP> FormSets = FormSetOpCodes (mPrivate->HiiHandle);
  ASSERT_EQ (FormSets.size (), 1u);
  // Offsets in the form set opcode: 2 header bytes and 16 of GUID put the title's string id at 18
  // and the help's at 20.
  EXPECT_EQ (Text (mPrivate->HiiHandle, FormSets[0].U16 (18)), u"VLAN Configuration");
  EXPECT_EQ (Text (mPrivate->HiiHandle, FormSets[0].U16 (20)), u"VLAN Configuration (MAC:001A2B3C4D5E)");
  EXPECT_EQ (Text (mPrivate->HiiHandle, 5), u"VLAN Configuration (MAC:001A2B3C4D5E)");
  std::vector<IFR_OP> Head = FormOpCodes (mPrivate->HiiHandle, kVlanHeadFormId);
  std::vector<IFR_OP> Goto = OfKind (Head, EFI_IFR_REF_OP);
  ASSERT_EQ (Goto.size (), 1u);
  EXPECT_EQ (Goto[0].U16 (6), kVlanEnterQuestion);
  // A reference's target form follows the 2-byte opcode header and the 11-byte question header,
  // hence offset 13.
  EXPECT_EQ (Goto[0].U16 (13), kVlanConfigFormId);

  // The configuration form: two numerics on the storage's first three bytes, two actions.
  std::vector<IFR_OP> Form     = FormOpCodes (mPrivate->HiiHandle, kVlanConfigFormId);
  std::vector<IFR_OP> Numerics = OfKind (Form, EFI_IFR_NUMERIC_OP);
  ASSERT_EQ (Numerics.size (), 2u);
  struct {
    EFI_QUESTION_ID Question;
    UINT16          Offset;
    UINT8           Flags;
    UINT16          Maximum;
    std::u16string  Prompt;
  } const Expected[] = {
    { 1, 0, EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC, 4094, u"  VLAN ID" },
    { 2, 2, EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC, 7, u"  Priority" },
  };
  for (size_t Index = 0; Index < 2; Index++) {
    const IFR_OP &Op = Numerics[Index];
    EXPECT_EQ (Op.U16 (6), Expected[Index].Question);
    EXPECT_EQ (Op.U16 (8), kVlanVarstoreId);
    // Offset 10 holds the question's place in the storage; it has to match VLAN_CONFIGURATION,
    // where VlanId is at 0 and Priority at 2.
    EXPECT_EQ (Op.U16 (10), Expected[Index].Offset);
    EXPECT_EQ (Op.Bytes[13], Expected[Index].Flags);
    // The limits start at offset 14 and are as wide as the value. The two-byte VLAN id has its
    // maximum at 16, the one-byte priority at 15.
    UINT16 Maximum = Index == 0 ? Op.U16 (16) : Op.Bytes[15];
    EXPECT_EQ (Maximum, Expected[Index].Maximum);
    EXPECT_EQ (Text (mPrivate->HiiHandle, Op.U16 (2)), Expected[Index].Prompt);
  }
  std::vector<IFR_OP> Actions = OfKind (Form, EFI_IFR_ACTION_OP);
  ASSERT_EQ (Actions.size (), 2u);
  EXPECT_EQ (Actions[0].U16 (6), kVlanAddQuestion);
  EXPECT_EQ (Actions[1].U16 (6), kVlanRemoveQuestion);
  EXPECT_EQ (Prompts (mPrivate->HiiHandle, Actions, EFI_IFR_ACTION_OP),
             (std::vector<std::u16string> { u"Add VLAN", u"Remove VLAN" }));
}

TEST_F (VlanConfigTest, StopRemovesEverythingAndOtherChildrenAreRefused)
{
  // The NIC itself is not the form's child, so Stop must refuse it.
  EFI_HANDLE Other = mNic.Handle;
  EXPECT_EQ (gVlanConfigDriverBinding.Stop (&gVlanConfigDriverBinding, mNic.Handle, 1, &Other), EFI_DEVICE_ERROR);
  // The right child in first place does not help when a foreign handle comes with it.
  EFI_HANDLE Both[] = { mPrivate->DriverHandle, mNic.Handle };
  EXPECT_EQ (gVlanConfigDriverBinding.Stop (&gVlanConfigDriverBinding, mNic.Handle, 2, Both), EFI_DEVICE_ERROR);

  // Copied out now, because mPrivate belongs to the started driver and must not be read after the
  // disconnect.
  EFI_HII_HANDLE List = mPrivate->HiiHandle;
  ASSERT_EQ (gBS->DisconnectController (mNic.Handle, nullptr, nullptr), EFI_SUCCESS);
  VOID *Marker = nullptr;
  // EFI_UNSUPPORTED means that the handle still exists, with its other protocols, but no longer
  // carries the marker.
  EXPECT_EQ (gBS->HandleProtocol (mNic.Handle, &gVlanConfigCallerIdGuid, &Marker), EFI_UNSUPPORTED);
  EFI_HII_HANDLE *Handles = HiiListAllHandles ();
  for (UINTN Index = 0; Handles != nullptr && Handles[Index] != nullptr; Index++) {
    EXPECT_NE (Handles[Index], List);
  }
  FreePool (Handles);
  EFI_HANDLE *Access = nullptr;
  UINTN       Count  = 0;
  // The form's child was the one handle with configuration access here, so finding none shows that
  // it is gone.
  EXPECT_EQ (gBS->LocateHandleBuffer (ByProtocol, &gEfiHiiConfigAccessProtocolGuid, nullptr, &Count, &Access),
             EFI_NOT_FOUND);
  // Started again, it makes a new form.
  ASSERT_EQ (gBS->ConnectController (mNic.Handle, nullptr, nullptr, TRUE), EFI_SUCCESS);
  // Start works again after Stop. mPrivate still points to the old record, so this test may not
  // use it from here on.
  EXPECT_EQ (gBS->HandleProtocol (mNic.Handle, &gVlanConfigCallerIdGuid, &Marker), EFI_SUCCESS);
}

class VlanConfigOnVlanTest : public VlanConfigTest {
protected:
  // Same NIC, but its own device path already ends in a VLAN node.
  void SetUp () override { Start (std::u16string (kNicPath) + u"/Vlan(100)"); }
};

TEST_F (VlanConfigOnVlanTest, TitleOfANicOnAVlanShowsItsId)
{
  // The id follows the MAC after a backslash as four hexadecimal digits: 100 is 0064.
  EXPECT_EQ (Text (mPrivate->HiiHandle, 3), u"VLAN Configuration (MAC:001A2B3C4D5E\\0064)");
  EXPECT_EQ (Text (mPrivate->HiiHandle, 5), u"VLAN Configuration (MAC:001A2B3C4D5E\\0064)");
}

// ---- The list --------------------------------------------------------------------------------

TEST_F (VlanConfigTest, EnteringTheFormListsAtMostAHundredVlans)
{
  EFI_BROWSER_ACTION_REQUEST Request;
  // With no VLANs Find fails with EFI_NOT_FOUND; the driver must treat that as an empty list, not
  // as an error.
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kVlanEnterQuestion, &Request), EFI_SUCCESS);
  EXPECT_TRUE (ListedVlans ().empty ());

  AddVlans (120);
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kVlanEnterQuestion, &Request), EFI_SUCCESS);
  EXPECT_EQ (Request, EFI_BROWSER_ACTION_REQUEST_NONE);
  std::vector<std::u16string> Listed = ListedVlans ();
  ASSERT_EQ (Listed.size (), 100u);
  // The id is right-aligned in four columns, enough for the largest, 4094.
  EXPECT_EQ (Listed[0], u"  VLAN ID:   1, Priority:1");
  EXPECT_EQ (Listed[99], u"  VLAN ID: 100, Priority:4");
  EXPECT_EQ (mPrivate->NumberOfVlan, 100);
  EXPECT_EQ (mPrivate->VlanId[99], 100);
  std::vector<IFR_OP> Boxes = OfKind (FormOpCodes (mPrivate->HiiHandle, kVlanConfigFormId), EFI_IFR_CHECKBOX_OP);
  for (size_t Index = 0; Index < Boxes.size (); Index++) {
    // Question ids and storage offsets both start at 3, so row 0 has question 3 and byte 3, and
    // row 99 has question 102 and byte 102, the last one before Padding.
    EXPECT_EQ (Boxes[Index].U16 (6), 3 + Index);    // question
    EXPECT_EQ (Boxes[Index].U16 (8), 1);            // varstore
    EXPECT_EQ (Boxes[Index].U16 (10), 3 + Index);   // offset of its mark
    EXPECT_EQ (Text (mPrivate->HiiHandle, Boxes[Index].U16 (4)), u"Select for remove");
  }
  // Only the listed VLANs can be marked: all hundred marks remove the first hundred.
  memset (gBrowserData.VlanList, 1, sizeof (gBrowserData.VlanList));
  // The removal relists the NIC, so VLANs 101 to 120, which had not fitted before, now move up to
  // the first rows.
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, kVlanRemoveQuestion, &Request), EFI_SUCCESS);
  EXPECT_EQ (mNic.RemoveCalls.size (), 100u);
  EXPECT_EQ (ListedVlans (), (std::vector<std::u16string> (
                                 { u"  VLAN ID: 101, Priority:5", u"  VLAN ID: 102, Priority:6", u"  VLAN ID: 103, Priority:7",
                                   u"  VLAN ID: 104, Priority:0", u"  VLAN ID: 105, Priority:1", u"  VLAN ID: 106, Priority:2",
                                   u"  VLAN ID: 107, Priority:3", u"  VLAN ID: 108, Priority:4", u"  VLAN ID: 109, Priority:5",
                                   u"  VLAN ID: 110, Priority:6", u"  VLAN ID: 111, Priority:7", u"  VLAN ID: 112, Priority:0",
                                   u"  VLAN ID: 113, Priority:1", u"  VLAN ID: 114, Priority:2", u"  VLAN ID: 115, Priority:3",
                                   u"  VLAN ID: 116, Priority:4", u"  VLAN ID: 117, Priority:5", u"  VLAN ID: 118, Priority:6",
                                   u"  VLAN ID: 119, Priority:7", u"  VLAN ID: 120, Priority:0" })));
}

// ---- Add and remove ----------------------------------------------------------------------------

TEST_F (VlanConfigTest, AddVlanListsItConnectsItsChildAndApplies)
{
  // What the user typed is in the browser's uncommitted storage; the driver has to fetch it from
  // there, since Callback passes a zero value.
  gBrowserData.VlanId   = 5;
  gBrowserData.Priority = 3;
  EFI_BROWSER_ACTION_REQUEST Request;
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, kVlanAddQuestion, &Request), EFI_SUCCESS);
  EXPECT_EQ (Request, EFI_BROWSER_ACTION_REQUEST_FORM_APPLY);
  ASSERT_EQ (mNic.SetCalls.size (), 1u);
  EXPECT_EQ (mNic.SetCalls[0], (std::pair<UINT16, UINT8> (5, 3)));
  EXPECT_EQ (ListedVlans (), (std::vector<std::u16string> { u"  VLAN ID:   5, Priority:3" }));
  ASSERT_EQ (mNic.Vlans.size (), 1u);
  // The new VLAN's child is what gets connected. Connecting the NIC as well is not wanted while it
  // has VLANs.
  EXPECT_TRUE (Connected (mNic.Vlans[0].Handle));
  EXPECT_FALSE (Connected (mNic.Handle));
  // The form is ready for the next one.
  EXPECT_TRUE (gBrowserPushed);
  // A successful add pushes zeros back to the browser.
  EXPECT_EQ (gBrowserData.VlanId, 0);
  EXPECT_EQ (gBrowserData.Priority, 0);
  EXPECT_TRUE (gPopups.empty ());
}

TEST_F (VlanConfigTest, FailedSetOrRemoveIsReportedAndNotApplied)
{
  AddVlans (2);
  EFI_BROWSER_ACTION_REQUEST Request;
  // Entering the form fills the driver's row table, which the removal marks further down refer to.
  Callback (EFI_BROWSER_ACTION_CHANGING, kVlanEnterQuestion, &Request);
  std::vector<std::u16string> Before = ListedVlans ();

  // The protocol refuses the VLAN (as it refuses id 0): a popup, the typed values stay.
  mNic.SetStatus        = EFI_INVALID_PARAMETER;
  gBrowserData.VlanId   = 0;
  gBrowserData.Priority = 6;
  gConnected.clear ();
  // The callback itself succeeds although the protocol refused; the failure shows in the popup and
  // in the absence of an apply request.
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, kVlanAddQuestion, &Request), EFI_SUCCESS);
  EXPECT_EQ (Request, EFI_BROWSER_ACTION_REQUEST_NONE);
  EXPECT_EQ (gPopups, (std::vector<std::u16string> { u"VLAN 0 was not added or updated! / Status: Invalid Parameter" }));
  EXPECT_EQ (ListedVlans (), Before);
  EXPECT_TRUE (gConnected.empty ());
  // The typed values are kept after a failure, so the user can correct them instead of starting
  // over.
  EXPECT_EQ (gBrowserData.Priority, 6);

  // Both removals fail: the list and its marks stay.
  gPopups.clear ();
  mNic.RemoveStatus       = EFI_DEVICE_ERROR;
  gBrowserData.VlanList[0] = 1;
  gBrowserData.VlanList[1] = 1;
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, kVlanRemoveQuestion, &Request), EFI_SUCCESS);
  EXPECT_EQ (Request, EFI_BROWSER_ACTION_REQUEST_NONE);
  // Two popups: the first failure does not keep the second marked VLAN from being tried.
  EXPECT_EQ (gPopups, (std::vector<std::u16string> { u"VLAN 1 was not removed! / Status: Device Error",
                                                     u"VLAN 2 was not removed! / Status: Device Error" }));
  EXPECT_EQ (ListedVlans (), Before);
  EXPECT_EQ (gBrowserData.VlanList[0], 1);
  EXPECT_TRUE (gConnected.empty ());

  // One of two goes: the list shows what is left, the failure is reported, nothing is applied.
  gPopups.clear ();
  mNic.RemoveStatus  = EFI_SUCCESS;
  // Both marks are still set from the step before, so VLANs 1 and 2 are tried again and this time
  // just VLAN 2 is refused.
  mNic.RemoveRefused = 2;
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, kVlanRemoveQuestion, &Request), EFI_SUCCESS);
  // One failure is enough to withhold the apply request, even though VLAN 1 was removed.
  EXPECT_EQ (Request, EFI_BROWSER_ACTION_REQUEST_NONE);
  EXPECT_EQ (gPopups, (std::vector<std::u16string> { u"VLAN 2 was not removed! / Status: Access Denied" }));
  EXPECT_EQ (ListedVlans (), (std::vector<std::u16string> { u"  VLAN ID:   2, Priority:2" }));
  // Marks belong to rows, not to VLANs. VLAN 2 has moved up to row 0, so a mark left there would
  // now select it.
  EXPECT_EQ (gBrowserData.VlanList[0], 0);
}

TEST_F (VlanConfigTest, RemovingMarkedVlansAndTheLastReconnectsTheNic)
{
  AddVlans (3);
  EFI_BROWSER_ACTION_REQUEST Request;
  Callback (EFI_BROWSER_ACTION_CHANGING, kVlanEnterQuestion, &Request);
  // Row 1 is the second VLAN listed, id 2; the driver has to translate the row into an id through
  // its table.
  gBrowserData.VlanList[1] = 1;
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, kVlanRemoveQuestion, &Request), EFI_SUCCESS);
  EXPECT_EQ (Request, EFI_BROWSER_ACTION_REQUEST_FORM_APPLY);
  EXPECT_EQ (mNic.RemoveCalls, (std::vector<UINT16> { 2 }));
  EXPECT_EQ (ListedVlans (), (std::vector<std::u16string> { u"  VLAN ID:   1, Priority:1", u"  VLAN ID:   3, Priority:3" }));
  EXPECT_EQ (gBrowserData.VlanList[1], 0);
  // VLANs 1 and 3 remain, so the NIC itself is not reconnected yet.
  EXPECT_FALSE (Connected (mNic.Handle));

  // After the relisting, rows 0 and 1 are VLANs 1 and 3, so these two marks remove all that is
  // left.
  gBrowserData.VlanList[0] = 1;
  gBrowserData.VlanList[1] = 1;
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, kVlanRemoveQuestion, &Request), EFI_SUCCESS);
  EXPECT_EQ (Request, EFI_BROWSER_ACTION_REQUEST_FORM_APPLY);
  EXPECT_TRUE (ListedVlans ().empty ());
  // With the last VLAN gone the NIC is connected again.
  EXPECT_TRUE (Connected (mNic.Handle));
  EXPECT_TRUE (gPopups.empty ());
}

TEST_F (VlanConfigTest, OtherActionsAndNoBrowserData)
{
  EFI_BROWSER_ACTION_REQUEST Request;
  // Opening and closing a form is accepted without doing anything, even with the id of the add
  // question; actions the driver does not handle are reported as unsupported.
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_FORM_OPEN, kVlanAddQuestion, &Request), EFI_SUCCESS);
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_FORM_CLOSE, kVlanAddQuestion, &Request), EFI_SUCCESS);
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_RETRIEVE, kVlanAddQuestion, &Request), EFI_UNSUPPORTED);
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_SUBMITTED, kVlanAddQuestion, &Request), EFI_UNSUPPORTED);
  EXPECT_TRUE (mNic.SetCalls.empty ());
  EXPECT_FALSE (gBrowserPushed);
}

// ---- Configuration strings ---------------------------------------------------------------------

TEST_F (VlanConfigTest, ExtractConfigReportsZerosAndRouteConfigStoresNothing)
{
  const EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = &mPrivate->ConfigAccess;
  EFI_STRING Progress = nullptr;
  EFI_STRING Results  = nullptr;
  // Both output pointers are required, while a null request is valid and is used further down.
  EXPECT_EQ (Access->ExtractConfig (Access, nullptr, nullptr, &Results), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Access->ExtractConfig (Access, nullptr, &Progress, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Access->RouteConfig (Access, nullptr, &Progress), EFI_INVALID_PARAMETER);

  // The name is written as four hexadecimal digits per character: 0041 is "A", a storage this form
  // does not have.
  const CHAR16 Other[] = u"GUID=00000000000000000000000000000000&NAME=0041&PATH=00";
  EXPECT_EQ (Access->ExtractConfig (Access, Other, &Progress, &Results), EFI_NOT_FOUND);
  // Compares pointers: Progress at the very start of the string says that none of it was accepted.
  EXPECT_EQ (Progress, Other);
  EXPECT_EQ (Access->RouteConfig (Access, Other, &Progress), EFI_NOT_FOUND);
  EXPECT_EQ (Progress, Other);

  // Two VLANs exist, yet the extracted storage below is all zeros: it holds input and marks, not
  // the NIC's VLANs.
  AddVlans (2);
  ASSERT_EQ (Access->ExtractConfig (Access, nullptr, &Progress, &Results), EFI_SUCCESS);
  // Without a request there is no string for Progress to point into.
  EXPECT_EQ (Progress, nullptr);
  std::u16string Text = bmtest::TakeString (Results);
  std::u16string Header = bmtest::TakeString (HiiBuildVarstoreConfigHeader (&gVlanConfigFormSetGuid, u"VlanNvData",
                                                                            mPrivate->DriverHandle));
  // 104 bytes of storage take 208 hexadecimal digits.
  EXPECT_EQ (Text, Header + u"&OFFSET=0&WIDTH=0000000000000068&VALUE=" + std::u16string (208, u'0'));

  // A header alone: the whole storage; the progress at the request's end.
  ASSERT_EQ (Access->ExtractConfig (Access, Header.c_str (), &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ (Progress, Header.c_str () + Header.size ());
  FreePool (Results);

  // Two bytes at offset 0 are the VlanId field, here set to 5.
  std::u16string Config = Header + u"&OFFSET=0&WIDTH=0000000000000002&VALUE=0005";
  EXPECT_EQ (Access->RouteConfig (Access, Config.c_str (), &Progress), EFI_SUCCESS);
  EXPECT_EQ (Progress, Config.c_str () + Config.size ());
  // Routing accepts the string but adds no VLAN; in these tests a Set call comes from the add
  // question's callback.
  EXPECT_TRUE (mNic.SetCalls.empty ());
}

}  // namespace
