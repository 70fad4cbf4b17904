// The form driven through the real setup browser, a display engine that answers from a script:
// a person adds an attempt for the NIC with a static target, a field check refuses a bad address
// with its popup, a save that fails its checks leaves the attempt as it was, and the order and
// delete pages act on the variables.
#include "IScsiConfigTestSupport.h"

#include "platform/browser/tests/BrowserTestSupport.h"

#include "devices/runtime/Runtime.h"

#include <support/base/MemoryAllocationLib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace iscsitest {
namespace {

using browsertest::ANSWER;
using browsertest::Select;
using browsertest::SetValue;

// Types Text into the string question Id.
ANSWER
SetString (EFI_QUESTION_ID Id, const std::string &Text)
{
  // The answer captures Id and Text by value, because it runs later, when the engine reaches it in
  // the script, long after SetString has returned. Select first points Input at the question, then
  // the text is laid over that selection.
  return [Id, Text] (DISPLAY_FORM_DATA *Form, DISPLAY_USER_INPUT *Input) {
    Select (Id) (Form, Input);
    if (Input->SelectedStatement == nullptr) {
      return;
    }
    // Widens char by char, so Text must be ASCII. Size counts bytes with the terminator: "1"
    // becomes two CHAR16, 4 bytes.
    std::u16string Wide (Text.begin (), Text.end ());
    UINTN          Size   = (Wide.size () + 1) * sizeof (CHAR16);
    Input->InputValue.Type      = EFI_IFR_TYPE_STRING;
    Input->InputValue.Buffer    = (UINT8 *)AllocateCopyPool (Size, Wide.c_str ());
    Input->InputValue.BufferLen = (UINT16)Size;
    // The typed text travels in Buffer; the value itself keeps the string token the question
    // already has.
    Input->InputValue.Value.string = Input->SelectedStatement->CurrentValue.Value.string;
  };
}

// Fixture for whole conversations with the form. One engine lives through a test, so a test may
// call Run several times and compare variables, the driver's attempt list and the screen between
// the calls.
class IScsiFormBrowserTest : public ConfigMachine {
protected:
  void SetUp () override {
    ConfigMachine::SetUp ();
    browsertest::StartBrowser ();
    mEngine = std::make_unique<browsertest::Engine> ();
    InitForm ();
    AddNic (1, kMac);
  }

  // Takes things down in reverse: the engine, set up after the base machine, goes before it.
  void TearDown () override {
    mEngine.reset ();
    ConfigMachine::TearDown ();
  }

  // Opens the form set at the main page and plays Script, one answer for each form display.
  // Script, cursor and list of shown forms are reset first, so a second Run in the same test
  // starts at its own first answer and FormsShown covers the latest Run alone.
  EFI_STATUS Run (std::vector<ANSWER> Script) {
    browsertest::Engine &Engine = *mEngine;
    Engine.Script     = std::move (Script);
    Engine.NextAnswer = 0;
    Engine.Shown.clear ();
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    return browsertest::Browser ()->SendForm (browsertest::Browser (), &mCallbackInfo->HiiHandle, 1,
                                              &gIScsiConfigFormSetGuid, kIScsiFormMain, nullptr, &Request);
  }

  // Gives one entry per display, not per distinct form: a page drawn again after a refusal or a
  // typed value appears again.
  std::vector<EFI_FORM_ID> FormsShown () {
    std::vector<EFI_FORM_ID> Forms;
    for (const browsertest::SHOWN_FORM &Form : mEngine->Shown) {
      Forms.push_back (Form.FormId);
    }
    return Forms;
  }

  // Copies no more than the variable holds into a zeroed record, so a missing or short variable
  // reads as zeros, with InUse false, instead of reading past the data.
  IScsiAttemptConfig Stored (UINT8 Index) {
    IScsiAttemptConfig Attempt = {};
    std::vector<UINT8> Data    = AttemptVariable (Index);
    std::memcpy (&Attempt, Data.data (), std::min (Data.size (), sizeof (Attempt)));
    return Attempt;
  }

  std::unique_ptr<browsertest::Engine> mEngine;
};

// The answers and the displays run in step. Displays 0 to 2 are the main page: the refused add,
// the initiator name, the add that works. Display 3 is the NIC list and display 4 the attempt
// page. A refused field does not end the script; the next answer corrects it.
TEST_F (IScsiFormBrowserTest, PersonAddsAnAttemptWithAStaticTarget) {
  ASSERT_EQ (Run ({
               Select (kQidAddAttempt),   // no initiator name yet: refused
               SetString (kQidInitiatorName, kInitiator),
               Select (kQidAddAttempt),
               Select (kQidMacEntryBase + 1),
               browsertest::Inspect (
                 [] (DISPLAY_FORM_DATA *Form) {
                   // Page 3 shows the new slot's defaults.
                   DISPLAY_USER_INPUT Probe = {};
                   // Select serves here as a lookup: it fills a scratch input with the question
                   // found on the form, leaving the real input to the SetValue answer that goes
                   // with this inspection.
                   Select (kQidConnectTimeout) (Form, &Probe);
                   ASSERT_NE (Probe.SelectedStatement, nullptr);
                   EXPECT_EQ (Probe.SelectedStatement->CurrentValue.Value.u16, 1000);
                 },
                 SetValue (kQidMode, ISCSI_ENABLED)),
               SetValue (kQidAuthType, ISCSI_AUTH_TYPE_NONE),
               SetString (kQidInitiatorIp, "300.1.2.3"),   // refused: not an address
               SetString (kQidInitiatorIp, "127.10.0.100"),
               SetString (kQidSubnetMask, "255.255.255.0"),
               SetString (kQidTargetName, "IQN.2026-01.test:Target"),
               SetString (kQidTargetIp, "127.10.0.1"),
               SetString (kQidBootLun, "1"),
               Select (kQidSaveAttempt),
             }),
             EFI_SUCCESS);
  std::vector<EFI_FORM_ID> Forms = FormsShown ();
  ASSERT_GE (Forms.size (), 5u);
  EXPECT_EQ (Forms[0], kIScsiFormMain);
  EXPECT_EQ (Forms[1], kIScsiFormMain);   // stayed after the refusal
  EXPECT_EQ (Forms[3], kIScsiFormMac);
  EXPECT_EQ (Forms[4], kIScsiFormAttempt);
  std::string Shown = Screen ();
  EXPECT_NE (Shown.find ("Invalid IP address!"), std::string::npos);

  EXPECT_EQ (Variable (u"AttemptOrder", gIScsiConfigFormSetGuid), (std::vector<UINT8>{ 1 }));
  IScsiAttemptConfig Attempt = Stored (1);
  EXPECT_TRUE (Attempt.InUse);
  EXPECT_EQ (std::string (Attempt.MacText), kMacText);
  EXPECT_EQ (Attempt.SessionConfigData.Enabled, ISCSI_ENABLED);
  // The name was typed with capitals; it is stored in lower case.
  EXPECT_EQ (std::string (Attempt.SessionConfigData.TargetName), "iqn.2026-01.test:target");
  EXPECT_EQ (std::memcmp (&Attempt.SessionConfigData.TargetIpAddress, "\x7F\x0A\x00\x01", 4), 0);
  EXPECT_EQ (std::memcmp (&Attempt.SessionConfigData.InitiatorIpAddress, "\x7F\x0A\x00\x64", 4), 0);
  // LUN "1" lands in byte 1: the first level of the eight-byte LUN is a big-endian 16-bit number,
  // 00 01.
  EXPECT_EQ (Attempt.SessionConfigData.Lun[1], 1);
  EXPECT_EQ (Attempt.AuthenticationMethod, ISCSI_AUTH_TYPE_NONE);
  // The top two bits of the first ISID byte are its type field and are cleared: 0x52 becomes 0x12.
  EXPECT_EQ (Attempt.SessionConfigData.Isid[0], 0x52 & 0x3F);
  // The save must also reach the driver's own list and path count, not just the variables.
  ASSERT_NE (IScsiFindAttempt (1), nullptr);
  EXPECT_EQ (mPrivate->SinglePathCount, 1);

  // A save that fails its checks keeps the stored attempt as it was.
  std::vector<UINT8> Before = AttemptVariable (1);
  ASSERT_EQ (Run ({
               Select (kQidAttemptEntryBase + 1),
               SetString (kQidGateway, "192.0.2.1"),
               Select (kQidSaveAttempt),
             }),
             EFI_SUCCESS);
  EXPECT_NE (Screen ().find ("Local IP and Gateway are not in the same subnet."), std::string::npos);
  EXPECT_EQ (AttemptVariable (1), Before);
}

// A save whose variable write fails is not a save: no order entry, nothing in the list.
TEST_F (IScsiFormBrowserTest, FailedWriteIsNoSave) {
  SetInitiatorName ();
  // In the second round the record has already been written when the order write fails, so finding
  // it equal to Before means the save put the old contents back.
  for (unsigned Refused : { 1u, 2u }) {   // the attempt's record, then "AttemptOrder"
    SCOPED_TRACE (Refused);
    std::vector<UINT8> Before = AttemptVariable (1);
    // The refusal is armed inside the answer, right before the save, so that no write made by the
    // earlier steps uses up the count.
    ANSWER Save = [Refused] (DISPLAY_FORM_DATA *Form, DISPLAY_USER_INPUT *Input) {
      hostfw::VariablesRefuseWrite (Refused);
      Select (kQidSaveAttempt) (Form, Input);
    };
    ASSERT_EQ (Run ({
                 Select (kQidAddAttempt),
                 Select (kQidMacEntryBase + 1),
                 SetValue (kQidMode, ISCSI_ENABLED),
                 SetValue (kQidAuthType, ISCSI_AUTH_TYPE_NONE),
                 SetString (kQidTargetName, "iqn.2026-01.test:target"),
                 SetString (kQidTargetIp, "127.10.0.1"),
                 Save,
               }),
               EFI_SUCCESS);
    hostfw::VariablesRefuseWrite (0);
    // Starts as true, so the check below passes just when Variable itself reports the absence.
    bool Exists = true;
    Variable (u"AttemptOrder", gIScsiConfigFormSetGuid, &Exists);
    EXPECT_FALSE (Exists);
    EXPECT_EQ (AttemptVariable (1), Before);
    EXPECT_EQ (IScsiFindAttempt (1), nullptr);
    EXPECT_EQ (mPrivate->SinglePathCount, 0);
  }
}

TEST_F (IScsiFormBrowserTest, SecretsTypedOnPage3ReachTheAttemptOnly) {
  SetInitiatorName ();
  ASSERT_EQ (Run ({
               Select (kQidAddAttempt),
               Select (kQidMacEntryBase + 1),
               SetValue (kQidMode, ISCSI_ENABLED),
               SetValue (kQidAuthType, ISCSI_AUTH_TYPE_CHAP),
               SetString (kQidTargetName, "iqn.2026-01.test:target"),
               SetString (kQidTargetIp, "127.10.0.1"),
               SetString (kQidChapName, "user"),
               SetString (kQidChapSecret, "Sesame-Secret1"),
               Select (kQidSaveAttempt),
             }),
             EFI_SUCCESS);
  IScsiAttemptConfig Attempt = Stored (1);
  EXPECT_EQ (std::string (Attempt.AuthConfig.ChapSecret), "Sesame-Secret1");
  EXPECT_EQ (std::string (Attempt.AuthConfig.ChapUsername), "user");
  // Reopened, page 3 holds no secret.
  ASSERT_EQ (Run ({ Select (kQidAttemptEntryBase + 1) }), EFI_SUCCESS);
  CHAR16 *Progress = nullptr;
  CHAR16 *Results  = nullptr;
  ASSERT_EQ (mCallbackInfo->ConfigAccess.ExtractConfig (&mCallbackInfo->ConfigAccess, nullptr, &Progress, &Results),
             EFI_SUCCESS);
  // Copied so that the pool string can be freed before an expectation is evaluated.
  std::u16string All (Results);
  FreePool (Results);
  // "Sesa" in the reversed value hex.
  EXPECT_EQ (All.find (u"0061007300650053"), std::u16string::npos);
}

TEST_F (IScsiFormBrowserTest, OrderAndDeletePages) {
  SetInitiatorName ();
  for (UINT8 Index = 1; Index <= 4; Index++) {
    StoreAttempt (MakeAttempt (Index));
  }
  SetAttemptOrder ({ 1, 2, 3, 4 });
  ASSERT_EQ (IScsiReadConfiguration (&Driver), EFI_SUCCESS);
  // The ordered list's value is eight bytes, one attempt number each, ended here by zero. It names
  // 3 and 1 alone; the commit puts them first and keeps 2 and 4 behind them in their old order.
  // The buffer is a pool copy because Order is gone once the lambda returns.
  ANSWER Reorder = [] (DISPLAY_FORM_DATA *Form, DISPLAY_USER_INPUT *Input) {
    Select (kQidOrderList) (Form, Input);
    if (Input->SelectedStatement == nullptr) {
      return;
    }
    UINT8 Order[8] = { 3, 1, 0 };
    Input->InputValue.Type      = EFI_IFR_TYPE_BUFFER;
    Input->InputValue.Buffer    = (UINT8 *)AllocateCopyPool (sizeof (Order), Order);
    Input->InputValue.BufferLen = sizeof (Order);
  };
  ASSERT_EQ (Run ({ Select (kQidOrderAttempts), Reorder, Select (kQidOrderCommit) }), EFI_SUCCESS);
  EXPECT_EQ (Variable (u"AttemptOrder", gIScsiConfigFormSetGuid), (std::vector<UINT8>{ 3, 1, 2, 4 }));

  // The list now runs 3, 1, 2, 4: mark the second (attempt 1) and the fourth (attempt 4).
  ASSERT_EQ (Run ({ Select (kQidDeleteAttempts), SetValue (kQidDeleteEntryBase + 1, 1), SetValue (kQidDeleteEntryBase + 3, 1),
                    Select (kQidDeleteCommit) }),
             EFI_SUCCESS);
  EXPECT_EQ (Variable (u"AttemptOrder", gIScsiConfigFormSetGuid), (std::vector<UINT8>{ 3, 2 }));
  // Deleting keeps the record's variable but clears its InUse flag, and that makes the slot free
  // again.
  EXPECT_FALSE (Stored (1).InUse);
  EXPECT_FALSE (Stored (4).InUse);
  EXPECT_EQ (IScsiFindAttempt (4), nullptr);

  // Every slot in use: adding shows its popup and changes nothing.
  for (UINT8 Index = 1; Index <= 8; Index++) {
    // These records carry another MAC and are stored without reading the configuration again, so
    // the driver's list still holds just 3 and 2. The refusal therefore has to come from the
    // stored slots, not from the length of the list.
    IScsiAttemptConfig Used = MakeAttempt (Index, "00:00:00:00:00:09");
    StoreAttempt (Used);
  }
  auto Before = AttemptVariable (5);
  ASSERT_EQ (Run ({ Select (kQidAddAttempt), Select (kQidMacEntryBase + 1) }), EFI_SUCCESS);
  EXPECT_NE (Screen ().find ("Can not create more attempts"), std::string::npos);
  EXPECT_EQ (AttemptVariable (5), Before);
}

}  // namespace
}  // namespace iscsitest
