// SendForm through a recording display engine: the records it gets, the callback orders,
// storage, submit, discard, defaults, statuses, navigation and nesting.
#include "BrowserTestSupport.h"

#include <Protocol/DriverBinding.h>
#include <hii/HiiConfigLib.h>
#include <hii/HiiLib.h>
#include <hii/HiiOpCodeLib.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

using namespace browsertest;

namespace {

// Drives the browser from both sides at once: a test driver supplies a form set, storage and a
// callback, while a scripted engine plays the user. Each browser test registers one or more
// drivers, queues one answer per expected form, and calls SendForm, which returns once the script
// has led out of the session. The checks then read two logs, the forms the engine was shown and
// the callbacks and routed configurations the driver received, and often the driver's storage.
// Later parts call the parser and the configuration routing directly, and swap in a HII database
// that refuses forms.
constexpr EFI_GUID kFormSet  = { 0x3C1E0A7D, 0x51B2, 0x4E55, { 0x8F, 0x20, 0x1A, 0x6D, 0x3B, 0x90, 0x42, 0x11 } };
constexpr EFI_GUID kOtherSet = { 0x3C1E0A7D, 0x51B2, 0x4E55, { 0x8F, 0x20, 0x1A, 0x6D, 0x3B, 0x90, 0x42, 0x22 } };
constexpr EFI_GUID kVarGuid  = { 0x8D7A3E01, 0x0C4B, 0x4A6F, { 0x9E, 0x31, 0x55, 0x12, 0xC0, 0xDE, 0x77, 0x01 } };
constexpr EFI_GUID kListGuid = { 0x8D7A3E01, 0x0C4B, 0x4A6F, { 0x9E, 0x31, 0x55, 0x12, 0xC0, 0xDE, 0x77, 0x02 } };

// String ids count from 1 in this order, so 1 is "Title" and 4 is "Other". The first string added
// to a list built from these four gets id 5, which some tests depend on.
const std::vector<std::u16string> kStrings = { u"Title", u"Prompt", u"Error", u"Other" };

// Form 1: checkbox 10 (offset 0, callback), one-of 11 (offset 1, default option 2), numeric 12
// (offset 2, callback, reset required) hidden while 10 is set, action 13, ref 14 to form 2.
// Form 2: checkbox 20 (offset 3, callback).
IFR
MainFormSet ()
{
  // Op-codes are appended in call order and End closes the innermost open scope. Here the Ends
  // close, in turn, the one-of, the suppress condition, form 1, form 2 and the form set. With
  // question 12 visible, form 1 shows seven statements, and the tests index them by position: 0 is
  // the subtitle, 1 to 3 are questions 10 to 12.
  IFR Ifr;
  Ifr.FormSet (kFormSet, 1)
      .VarStore (1, kVarGuid, 8, "Data")
      .DefaultStore (1, 0)
      .Form (1, 1)
      .Subtitle (2)
      .CheckBox (10, 1, 0, EFI_IFR_FLAG_CALLBACK)
      .OneOf (11, 1, 1)
      .Option (2, 1)
      .Option (2, 2, EFI_IFR_OPTION_DEFAULT)
      .Option (2, 3, EFI_IFR_OPTION_DEFAULT_MFG)
      .End ()
      .SuppressIf ()
      .EqIdVal (10, 1)
      .Numeric (12, 1, 2, EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED, 0, 100)
      .End ()
      .Action (13)
      .Ref (14, 2, EFI_IFR_FLAG_CALLBACK)
      .ResetButton (2, 1)
      .End ()
      .Form (2, 4)
      .CheckBox (20, 1, 3, EFI_IFR_FLAG_CALLBACK)
      .End ()
      .End ();
  return Ifr;
}

class BrowserTest : public hiitest::HiiMachineTest {
protected:
  void SetUp () override
  {
    hiitest::HiiMachineTest::SetUp ();
    StartBrowser ();
  }
  void TearDown () override
  {
    for (DRIVER *Driver : mStarted) {
      StopDriver (*Driver);
    }
    hiitest::HiiMachineTest::TearDown ();
  }
  // Size is the length of the driver's storage and has to match the variable store declared in the
  // form set: the default 8 suits MainFormSet, while tests with a 16-byte store pass 16. Tests
  // that run several drivers at once give each its own Instance.
  void Start (DRIVER &Driver, UINTN Instance, const IFR &Ifr, UINT16 Size = 8, const EFI_GUID &List = kListGuid)
  {
    StartDriver (Driver, Instance, List, Ifr, kStrings, Size);
    mStarted.push_back (&Driver);
  }
  // FormId 0 names no form, and the session then starts on the first one, form 1 in these form
  // sets. A test that wants the action request back passes a variable for it.
  EFI_STATUS Send (DRIVER &Driver, const EFI_GUID *FormSet = &kFormSet, EFI_FORM_ID FormId = 0,
                   EFI_BROWSER_ACTION_REQUEST *Request = nullptr)
  {
    return Browser ()->SendForm (Browser (), &Driver.HiiHandle, 1, FormSet, FormId, nullptr, Request);
  }
  std::vector<DRIVER *> mStarted;
};

TEST_F (BrowserTest, FormRecordsCarryStatementsValuesAndOptions)
{
  DRIVER Driver;
  Start (Driver, 1, MainFormSet ());
  // Byte 0 clear keeps question 12 visible, byte 1 selects option 3, and byte 2 gives the numeric
  // the value 7.
  Driver.Storage = { 0, 3, 7, 0, 0, 0, 0, 0 };
  // No Script is set, so the engine answers the first form by leaving. Tests that set a Script
  // rely on the same behaviour once their answers run out.
  Engine Recorder;
  // Starts at a value SendForm is not expected to return, so the check below shows that it was
  // really written.
  EFI_BROWSER_ACTION_REQUEST Request = 99;
  ASSERT_EQ (Send (Driver, &kFormSet, 0, &Request), EFI_SUCCESS);
  EXPECT_EQ (Request, EFI_BROWSER_ACTION_REQUEST_NONE);
  ASSERT_EQ (Recorder.Shown.size (), 1u);
  const SHOWN_FORM &Form = Recorder.Shown[0];
  EXPECT_EQ (Form.FormId, 1);
  EXPECT_EQ (Form.Title, 1);
  EXPECT_EQ (Form.Status, 0u);
  EXPECT_FALSE (Form.Changed);
  // The subtitle holds nothing (no scope); the numeric is shown since 10 is clear.
  ASSERT_EQ (Form.Statements.size (), 7u);
  EXPECT_EQ (Form.Statements[0].OpCode, EFI_IFR_SUBTITLE_OP);
  EXPECT_EQ (Form.Statements[1].QuestionId, 10);
  EXPECT_EQ (Form.Statements[2].QuestionId, 11);
  EXPECT_EQ (Form.Statements[2].Value, 3u);
  EXPECT_EQ (Form.Statements[2].Options, 3u);
  EXPECT_EQ (Form.Statements[3].QuestionId, 12);
  EXPECT_EQ (Form.Statements[3].Value, 7u);
  // One read of the store serves all the questions kept in it.
  EXPECT_EQ (Driver.Extracts, 1u);
}

// Statements inside a subtitle's scope come in its nested list; hidden ones nowhere; grayed-out
// and read-only ones with their attributes.
TEST_F (BrowserTest, SubtitleScopesNestTheirStatements)
{
  IFR Ifr;
  Ifr.FormSet (kFormSet, 1)
      .VarStore (1, kVarGuid, 8, "Data")
      .Form (1, 1)
      .Subtitle (2, true)
      .CheckBox (10, 1, 0)
      .GrayOutIf ()
      .True ()
      .CheckBox (11, 1, 1)
      .End ()
      .SuppressIf ()
      .True ()
      .CheckBox (12, 1, 2)
      .End ()
      .End ()
      .CheckBox (13, 1, 3, EFI_IFR_FLAG_READ_ONLY)
      .End ()
      .End ();
  DRIVER Driver;
  Start (Driver, 1, Ifr);
  Engine Recorder;
  // The checks on the nested list run inside the engine's turn, while the browser's display
  // records exist; Exit then supplies the actual answer. What the recorder copied is checked after
  // SendForm returns.
  Recorder.Script = { Inspect (
      [] (DISPLAY_FORM_DATA *Form) {
        // The subtitle is the first op-code of the form, so the first link of the statement list
        // is its record.
        DISPLAY_STATEMENT *Subtitle = BASE_CR (GetFirstNode (&Form->StatementListHead), DISPLAY_STATEMENT, DisplayLink);
        std::vector<std::pair<EFI_QUESTION_ID, UINT32>> Nested;
        for (LIST_ENTRY *Link = GetFirstNode (&Subtitle->NestStatementList); !IsNull (&Subtitle->NestStatementList, Link);
             Link             = GetNextNode (&Subtitle->NestStatementList, Link)) {
          DISPLAY_STATEMENT *Statement = BASE_CR (Link, DISPLAY_STATEMENT, DisplayLink);
          EFI_QUESTION_ID    Id        = 0;
          // The question id sits behind the two-byte op-code header and the two-byte prompt and
          // help string ids, at offset 2 + 2 + 2 = 6.
          CopyMem (&Id, (UINT8 *)Statement->OpCode + 6, sizeof (Id));   // op-codes are not aligned
          Nested.push_back ({ Id, Statement->Attribute });
        }
        EXPECT_EQ (Nested, (std::vector<std::pair<EFI_QUESTION_ID, UINT32>>{ { 10, 0 }, { 11, DISPLAY_STATEMENT_GRAYOUT } }));
      },
      Exit ()) };
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  ASSERT_EQ (Recorder.Shown.size (), 1u);
  // Nested statements are not repeated at the top level: the list holds the subtitle and question
  // 13, nothing else.
  ASSERT_EQ (Recorder.Shown[0].Statements.size (), 2u);
  EXPECT_EQ (Recorder.Shown[0].Statements[0].Nested, 2u);
  EXPECT_EQ (Recorder.Shown[0].Statements[1].QuestionId, 13);
  EXPECT_EQ (Recorder.Shown[0].Statements[1].Attribute, (UINT32)DISPLAY_STATEMENT_READ_ONLY);
}

// An unknown form set and an unknown form in a known set give the same status, while a call
// without any handle is a parameter error. In none of the three cases may the engine be asked to
// show something.
TEST_F (BrowserTest, MissingFormSetIsNotFound)
{
  DRIVER Driver;
  Start (Driver, 1, MainFormSet ());
  Engine Recorder;
  EXPECT_EQ (Send (Driver, &kOtherSet), EFI_NOT_FOUND);
  EXPECT_EQ (Send (Driver, &kFormSet, 77), EFI_NOT_FOUND);
  EXPECT_EQ (Browser ()->SendForm (Browser (), nullptr, 0, &kFormSet, 0, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE (Recorder.Shown.empty ());
}

TEST_F (BrowserTest, FormOpenCoversSuppressedQuestionsThenRetrieveThenClose)
{
  DRIVER Driver;
  Start (Driver, 1, MainFormSet ());
  Driver.Storage[0] = 1;   // question 12 suppressed
  Engine Recorder;
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  std::vector<EFI_BROWSER_ACTION> Order;
  // Runs of the same action shrink to one entry, so twelve calls become three. A form-open call
  // arriving after the first retrieve would add a fourth entry and fail the comparison, which a
  // plain count of calls would miss.
  for (const CALL &Call : Driver.Calls) {
    if (Order.empty () || Order.back () != Call.Action) {
      Order.push_back (Call.Action);
    }
  }
  EXPECT_EQ (Order, (std::vector<EFI_BROWSER_ACTION>{ EFI_BROWSER_ACTION_FORM_OPEN, EFI_BROWSER_ACTION_RETRIEVE,
                                                      EFI_BROWSER_ACTION_FORM_CLOSE }));
  // Question 11 has no callback flag and so is absent. Question 12 is suppressed by the stored 1
  // in question 10, yet still gets its calls, because a driver may need to prepare a question
  // before it becomes visible.
  std::vector<EFI_QUESTION_ID> All = { 10, 12, 13, 14 };
  EXPECT_EQ (CallsOf (Driver, EFI_BROWSER_ACTION_FORM_OPEN), All);
  EXPECT_EQ (CallsOf (Driver, EFI_BROWSER_ACTION_RETRIEVE), All);
  EXPECT_EQ (CallsOf (Driver, EFI_BROWSER_ACTION_FORM_CLOSE), All);
  ASSERT_EQ (Recorder.Shown.size (), 1u);
  EXPECT_EQ (Recorder.Shown[0].Statements.size (), 6u);   // 12 hidden
}

TEST_F (BrowserTest, ChangingThenChangedAndAnErrorPutsTheOldValueBack)
{
  DRIVER Driver;
  Start (Driver, 1, MainFormSet ());
  Driver.Storage[2] = 5;
  // Refusing at CHANGED and not at CHANGING matters: by then the browser has already accepted 66
  // as the new value, so it has to restore the previous one.
  Driver.OnCallback = [] (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8, EFI_IFR_TYPE_VALUE *Value,
                          EFI_BROWSER_ACTION_REQUEST *) {
    // The field check refuses 66 after the change.
    return Action == EFI_BROWSER_ACTION_CHANGED && Id == 12 && Value->u8 == 66 ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
  };
  Engine Recorder;
  // Three forms follow from this script: the first with the stored 5, the second with 9 and marked
  // changed, the third again with 9 because 66 was refused. The submit then routes 9 to the driver
  // in a single call.
  Recorder.Script = { SetValue (12, 9), SetValue (12, 66), Act (DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT) };
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  std::vector<CALL> Changes;
  for (const CALL &Call : Driver.Calls) {
    if (Call.Action == EFI_BROWSER_ACTION_CHANGING || Call.Action == EFI_BROWSER_ACTION_CHANGED) {
      Changes.push_back (Call);
    }
  }
  // Two calls per answer: changing and changed for 9, then changing and changed for 66.
  ASSERT_EQ (Changes.size (), 4u);
  EXPECT_EQ (Changes[0].Action, EFI_BROWSER_ACTION_CHANGING);
  EXPECT_EQ (Changes[0].Value, 9u);
  EXPECT_EQ (Changes[1].Action, EFI_BROWSER_ACTION_CHANGED);
  EXPECT_EQ (Changes[1].Value, 9u);
  EXPECT_EQ (Changes[3].Value, 66u);
  ASSERT_EQ (Recorder.Shown.size (), 3u);
  // Index 3 is question 12, behind the subtitle and questions 10 and 11.
  EXPECT_EQ (Recorder.Shown[1].Statements[3].Value, 9u);
  EXPECT_TRUE (Recorder.Shown[1].Changed);
  EXPECT_EQ (Recorder.Shown[2].Statements[3].Value, 9u);   // 66 refused
  ASSERT_EQ (Driver.Routed.size (), 1u);
  EXPECT_EQ (Driver.Storage[2], 9);
  EXPECT_TRUE (gBrowserExtension.IsResetRequired ());   // question 12 requires a reset
}

TEST_F (BrowserTest, HotKeyActionsDiscardDefaultsAndSubmit)
{
  // Every round starts with 3 stored and 1 typed into question 11. Discard returns to 3, so the
  // submit after it has nothing to route. The standard default is 2, which differs from the stored
  // 3 and is routed once. The manufacturing default is 3, equal to what is stored, so no route
  // happens although a submit was asked for.
  struct CASE {
    const char         *Name;
    std::vector<UINT32> Actions;
    UINT16              DefaultId;
    UINT8               Stored11;   // storage after the session
    size_t              Routes;
  } Cases[] = {
    { "discard", { DISPLAY_ACTION_DISCARD, DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT }, 0, 3, 0 },
    { "standard default then submit", { DISPLAY_ACTION_DEFAULT | DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT }, 0, 2, 1 },
    { "manufacturing default", { DISPLAY_ACTION_DEFAULT | DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT }, 1, 3, 0 },
    { "exit without submit", { DISPLAY_ACTION_EXIT }, 0, 3, 0 },
  };
  // The reset button loads the manufacturing defaults (its default id 1).
  {
    DRIVER Driver;
    Start (Driver, 1, MainFormSet ());
    Engine Recorder;
    // The first answer is a placeholder, replaced just below: Select looks a statement up by
    // question id, and a reset button has none, so it has to be found by its op-code.
    Recorder.Script = { Select (0), Act (DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT) };
    Recorder.Script[0] = [] (DISPLAY_FORM_DATA *Form, DISPLAY_USER_INPUT *Input) {
      for (LIST_ENTRY *Link = GetFirstNode (&Form->StatementListHead); !IsNull (&Form->StatementListHead, Link);
           Link             = GetNextNode (&Form->StatementListHead, Link)) {
        DISPLAY_STATEMENT *Statement = BASE_CR (Link, DISPLAY_STATEMENT, DisplayLink);
        if (Statement->OpCode->OpCode == EFI_IFR_RESET_BUTTON_OP) {
          Input->SelectedStatement = Statement;
        }
      }
    };
    // The button names default id 1, for which option 3 of the one-of is the default; the submit
    // after it stores that 3.
    ASSERT_EQ (Send (Driver), EFI_SUCCESS);
    EXPECT_EQ (Driver.Storage[1], 3);
    StopDriver (Driver);
    // The driver was stopped by hand, so it has to leave the list, or TearDown would stop it a
    // second time. The rounds of the loops in other tests end the same way, which also lets the
    // next round register the same package list afresh.
    mStarted.clear ();
  }
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    DRIVER Driver;
    Start (Driver, 1, MainFormSet ());
    Driver.Storage[1] = 3;
    Engine Recorder;
    Recorder.Script.push_back (SetValue (11, 1));
    // One answer may combine several actions. With default, submit and exit in one mask, the
    // defaults are loaded before the submit, as the stored 2 in the second case shows.
    for (UINT32 Action : Case.Actions) {
      Recorder.Script.push_back (Act (Action, Case.DefaultId));
    }
    ASSERT_EQ (Send (Driver), EFI_SUCCESS);
    EXPECT_EQ (Driver.Storage[1], Case.Stored11);
    EXPECT_EQ (Driver.Routed.size (), Case.Routes);
    // Leaving by a hot key asks nothing, even in the last case, where the typed 1 is still unsaved
    // and is dropped.
    EXPECT_EQ (Recorder.Confirms, 0u);
    StopDriver (Driver);
    mStarted.clear ();
  }
}

// Exit stands for Esc, which may not drop unsaved changes silently. Submit and discard both end
// the session after the second form and differ in whether the 1 reaches storage.
TEST_F (BrowserTest, LeavingAChangedFormSetAsksFirst)
{
  for (UINTN Answer : { (UINTN)DISPLAY_ACTION_SUBMIT, (UINTN)DISPLAY_ACTION_DISCARD, (UINTN)DISPLAY_ACTION_NONE }) {
    DRIVER Driver;
    Start (Driver, 1, MainFormSet ());
    Engine Recorder;
    Recorder.ConfirmAnswer = Answer;
    // No answer (NONE) stays on the form: the second Esc asks again, the hot key leaves.
    Recorder.Script = { SetValue (10, 1), Exit (), Act (DISPLAY_ACTION_DISCARD | DISPLAY_ACTION_EXIT) };
    ASSERT_EQ (Send (Driver), EFI_SUCCESS);
    EXPECT_EQ (Recorder.Confirms, 1u);
    // Without an answer to the question the browser shows the form a third time, and the hot key
    // in the script then leaves it. With the other two answers that third script entry is not
    // used.
    EXPECT_EQ (Recorder.Shown.size (), Answer == DISPLAY_ACTION_NONE ? 3u : 2u);
    EXPECT_EQ (Driver.Storage[0], Answer == DISPLAY_ACTION_SUBMIT ? 1 : 0);
    StopDriver (Driver);
    mStarted.clear ();
  }
}

TEST_F (BrowserTest, ReferenceGetsChangingOnlyAndHistoryReturns)
{
  DRIVER Driver;
  Start (Driver, 1, MainFormSet ());
  Engine Recorder;
  // Two answers cover three forms: the reference leads to form 2, Exit goes back to form 1, and
  // the exhausted script leaves from there.
  Recorder.Script = { Select (14), Exit () };
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  ASSERT_EQ (Recorder.Shown.size (), 3u);
  EXPECT_EQ (Recorder.Shown[0].FormId, 1);
  EXPECT_EQ (Recorder.Shown[1].FormId, 2);
  EXPECT_EQ (Recorder.Shown[2].FormId, 1);
  std::vector<EFI_QUESTION_ID> Changing = CallsOf (Driver, EFI_BROWSER_ACTION_CHANGING);
  // Question 14 has the callback flag, so the driver hears of the selection and could refuse it.
  // There is no new value to confirm, so no changed call follows.
  EXPECT_EQ (Changing, (std::vector<EFI_QUESTION_ID>{ 14 }));
  EXPECT_TRUE (CallsOf (Driver, EFI_BROWSER_ACTION_CHANGED).empty ());
  // Form 2 was opened and closed around its own question.
  std::vector<EFI_QUESTION_ID> Closed = CallsOf (Driver, EFI_BROWSER_ACTION_FORM_CLOSE);
  EXPECT_NE (std::find (Closed.begin (), Closed.end (), 20), Closed.end ());
}

TEST_F (BrowserTest, ActionRequestsOfCallbacks)
{
  // Each round first sets question 10, so that an unsaved change exists, then selects action 13,
  // whose callback makes the request. Shown counts the forms: 2 means the request ended the
  // session, 3 means the browser came back to the form and Exit left it. After apply or discard
  // nothing is unsaved any more, so only the NONE round is asked about its change.
  struct CASE {
    EFI_BROWSER_ACTION_REQUEST Request;
    size_t                     Routes;
    EFI_BROWSER_ACTION_REQUEST Reported;
    size_t                     Shown;
    UINTN                      Confirms;   // unsaved changes left when the form set is left
  } Cases[] = {
    { EFI_BROWSER_ACTION_REQUEST_SUBMIT, 1, EFI_BROWSER_ACTION_REQUEST_NONE, 2, 0 },
    { EFI_BROWSER_ACTION_REQUEST_EXIT, 0, EFI_BROWSER_ACTION_REQUEST_NONE, 2, 0 },
    { EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT, 1, EFI_BROWSER_ACTION_REQUEST_NONE, 2, 0 },
    { EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT, 0, EFI_BROWSER_ACTION_REQUEST_NONE, 2, 0 },
    { EFI_BROWSER_ACTION_REQUEST_FORM_APPLY, 1, EFI_BROWSER_ACTION_REQUEST_NONE, 3, 0 },
    { EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, 0, EFI_BROWSER_ACTION_REQUEST_NONE, 3, 0 },
    { EFI_BROWSER_ACTION_REQUEST_NONE, 0, EFI_BROWSER_ACTION_REQUEST_NONE, 3, 1 },
    // Last: the reset-required flag stays set once a reset was asked for.
    { EFI_BROWSER_ACTION_REQUEST_RESET, 0, EFI_BROWSER_ACTION_REQUEST_RESET, 2, 0 },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Request);
    DRIVER Driver;
    Start (Driver, 1, MainFormSet ());
    Driver.OnCallback = [&Case] (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8, EFI_IFR_TYPE_VALUE *,
                                 EFI_BROWSER_ACTION_REQUEST *Request) {
      // Question 10 also has a callback and is changed first. Limiting the request to 13 lets that
      // change go through without one.
      if (Action == EFI_BROWSER_ACTION_CHANGED && Id == 13) {
        *Request = Case.Request;
      }
      return EFI_SUCCESS;
    };
    Engine Recorder;
    // Used in the NONE round alone, where Exit finds the unsaved change; discarding it lets the
    // session end without a route.
    Recorder.ConfirmAnswer = DISPLAY_ACTION_DISCARD;
    Recorder.Script        = { SetValue (10, 1), Select (13), Exit () };
    // A leftover 99 would show that SendForm had not reported an action request.
    EFI_BROWSER_ACTION_REQUEST Reported = 99;
    ASSERT_EQ (Send (Driver, &kFormSet, 0, &Reported), EFI_SUCCESS);
    EXPECT_EQ (Driver.Routed.size (), Case.Routes);
    EXPECT_EQ (Reported, Case.Reported);
    EXPECT_EQ (Recorder.Shown.size (), Case.Shown);
    EXPECT_EQ (Recorder.Confirms, Case.Confirms);
    EXPECT_EQ (gBrowserExtension.IsResetRequired (), Case.Request == EFI_BROWSER_ACTION_REQUEST_RESET);
    StopDriver (Driver);
    mStarted.clear ();
  }
}

// A callback may read and overwrite the values being edited while the form is on screen. The data
// comes from the edit buffer of the running session and not from the driver's storage, so a push
// is visible on the next form but reaches storage only through a submit.
TEST_F (BrowserTest, BrowserCallbackRetrievesAndPushesTheInnermostEditBuffer)
{
  DRIVER Driver;
  Start (Driver, 1, MainFormSet ());
  Driver.Storage    = { 0, 3, 7, 0, 0, 0, 0, 0 };
  std::u16string Seen;
  Driver.OnCallback = [&Seen] (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8, EFI_IFR_TYPE_VALUE *,
                               EFI_BROWSER_ACTION_REQUEST *) {
    if (Action == EFI_BROWSER_ACTION_CHANGED && Id == 13) {
      // Size probe in bytes with the NUL, then the body without a header.
      UINTN      Size   = 0;
      CHAR16     Probe  = 0;
      EFI_STATUS Status = Browser ()->BrowserCallback (Browser (), &Size, &Probe, TRUE, &kVarGuid, u"Data");
      EXPECT_EQ (Status, EFI_BUFFER_TOO_SMALL);
      CHAR16 *Results = HiiSyncBrowserData (&kVarGuid, u"Data", nullptr);
      EXPECT_NE (Results, nullptr);
      if (Results != nullptr) {
        Seen = (const char16_t *)Results;
        // The probe reports bytes including the terminator. For the text expected below that is 39
        // characters plus one, times two, which makes 80.
        EXPECT_EQ (Size, (Seen.size () + 1) * sizeof (CHAR16));
        FreePool (Results);
      }
      // The pushed text has no header either. It sets byte 2, question 12, to 0x2a, which is 42
      // and within that question's limits of 0 to 100.
      CHAR16 Push[] = u"OFFSET=2&WIDTH=1&VALUE=2a";
      // For a push the helper returns the pointer it was given when it succeeds. Here that is an
      // array on the stack, so unlike the retrieved text it must not be freed.
      EXPECT_EQ (HiiSyncBrowserData (&kVarGuid, u"Data", Push), Push);
    }
    return EFI_SUCCESS;
  };
  Engine Recorder;
  Recorder.Script = { Select (13), Act (DISPLAY_ACTION_EXIT) };
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  // VALUE is written with the highest offset first: storage 0, 3, 7 followed by five zeros reads
  // as five times 00, then 07, 03, 00.
  EXPECT_EQ (Seen, u"OFFSET=0&WIDTH=8&VALUE=0000000000070300");
  ASSERT_EQ (Recorder.Shown.size (), 2u);
  EXPECT_EQ (Recorder.Shown[1].Statements[3].Value, 0x2Au);
  EXPECT_EQ (Driver.Storage[2], 7);   // the push reached the edit buffer only
  EXPECT_EQ (Browser ()->BrowserCallback (Browser (), nullptr, nullptr, TRUE, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// A changed callback may call SendForm itself, and each session has to keep its own edit buffer.
// The same driver and form set serve all four levels, so the value in storage at the moment a
// session starts is what tells them apart.
TEST_F (BrowserTest, NestedSessionsThreeDeepEachWithItsOwnStorage)
{
  DRIVER Outer;
  Start (Outer, 1, MainFormSet ());
  Outer.Storage[1] = 1;
  UINTN Depth      = 0;
  std::vector<UINT8> Retrieved;
  Outer.OnCallback = [&] (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8, EFI_IFR_TYPE_VALUE *,
                          EFI_BROWSER_ACTION_REQUEST *) {
    // Depth is raised before the inner SendForm because that call re-enters this same callback.
    // The fourth selection arrives with Depth at 3, opens nothing, and merely shows the innermost
    // form again.
    if (Action == EFI_BROWSER_ACTION_CHANGED && Id == 13 && Depth < 3) {
      Depth++;
      // Must be written before SendForm: the inner session reads storage when it starts and does
      // not look at it again while it runs.
      Outer.Storage[1] = (UINT8)(Depth + 1);   // what the next session's ExtractConfig reads
      EXPECT_EQ (Browser ()->SendForm (Browser (), &Outer.HiiHandle, 1, &kFormSet, 0, nullptr, nullptr), EFI_SUCCESS);
      EXPECT_EQ (Engine::Current->Resets, 0u);   // an inner session leaves the screen to the outer one
      // Back in the outer session: its own edit buffer again.
      CHAR16 *Results = HiiSyncBrowserData (&kVarGuid, u"Data", nullptr);
      EXPECT_NE (Results, nullptr);
      if (Results != nullptr) {
        std::u16string Text = (const char16_t *)Results;
        // The text ends with the two digits of byte 0, so byte 1 takes the two before them and its
        // low digit is third from the end: in "...0300" that is the 3. Subtracting '0' is enough
        // since the values stay between 1 and 4.
        Retrieved.push_back ((UINT8)(Text[Text.size () - 3] - u'0'));   // byte 1's low digit
        FreePool (Results);
      }
    }
    return EFI_SUCCESS;
  };
  Engine Recorder;
  // The single engine serves all levels from one queue: three selections go one level down each,
  // the fourth stays in the innermost session, and the four exits then unwind from the inside out.
  for (int Level = 0; Level < 4; Level++) {
    Recorder.Script.push_back (Select (13));
  }
  for (int Level = 0; Level < 4; Level++) {
    Recorder.Script.push_back (Act (DISPLAY_ACTION_EXIT));
  }
  ASSERT_EQ (Send (Outer), EFI_SUCCESS);
  EXPECT_EQ (Depth, 3u);
  EXPECT_EQ (Recorder.Resets, 1u);   // the screen is cleared once the outermost session ends
  // Each session showed its own storage's one-of value.
  std::vector<UINT64> Values;
  for (const SHOWN_FORM &Form : Recorder.Shown) {
    Values.push_back (Form.Statements[2].Value);
  }
  // Going down shows 1, 2, 3 and 4. The second 4 is the innermost form after its selection, and 3,
  // 2, 1 are the outer forms shown again with the values they had, although storage holds 4 by
  // then.
  EXPECT_EQ (Values, (std::vector<UINT64>{ 1, 2, 3, 4, 4, 3, 2, 1 }));
  // The first entry comes from the third level, as soon as the innermost session has returned to
  // it.
  EXPECT_EQ (Retrieved, (std::vector<UINT8>{ 3, 2, 1 }));
}

TEST_F (BrowserTest, StatusesAndTheirOpCodes)
{
  IFR Ifr;
  // The last argument of CheckBox and Numeric opens the question's own scope. The conditions that
  // follow belong to that question, which is why an extra End closes it after theirs.
  Ifr.FormSet (kFormSet, 1)
      .VarStore (1, kVarGuid, 8, "Data")
      .Form (1, 1)
      .CheckBox (10, 1, 0, 0, 0, true)
      .InconsistentIf (3)
      .EqIdVal (10, 1)
      .End ()
      .End ()
      .Numeric (11, 1, 1, 0, 0, 100, true)
      .NoSubmitIf (3)
      .EqIdVal (11, 5)
      .End ()
      .WarningIf (3)
      .EqIdVal (11, 6)
      .End ()
      .End ()
      .Ref (12, 9)
      .Ref (13, 2)
      .Ref3 (14, 0, kOtherSet)
      .End ()
      .SuppressIf ()
      .True ()
      .Form (2, 1)
      .Text (2)
      .End ()
      .End ()
      .End ();
  DRIVER Driver;
  Start (Driver, 1, Ifr);
  Engine Recorder;
  // In order: 10 = 1 breaks the inconsistency rule, 11 = 6 only warns, 11 = 5 is accepted until
  // the submit, which the no-submit rule stops. Then 12 names form 9, which does not exist, 13
  // names form 2, which is suppressed, and 14 names a form set nobody registered.
  Recorder.Script = { SetValue (10, 1), SetValue (11, 6), SetValue (11, 5), Act (DISPLAY_ACTION_SUBMIT),
                      Select (12),      Select (13),      Select (14),      Act (DISPLAY_ACTION_EXIT) };
  // Any submit that got as far as the driver would now fail and add a save-failed status to the
  // list. Its absence shows that the no-submit rule acts before anything is routed.
  Driver.RouteStatus = EFI_ACCESS_DENIED;
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  std::vector<std::pair<UINT32, UINT8>> Statuses;
  for (const SHOWN_FORM &Form : Recorder.Shown) {
    // Forms without a status are the ordinary ones between the popups and are left out of the
    // comparison.
    if (Form.Status != 0) {
      Statuses.push_back ({ Form.Status, Form.HighlightOpCode });
    }
  }
  // Each status raised by a question's rule names the op-code of that rule, so the engine can find
  // its message. Navigation failures have no such op-code and carry 0.
  std::vector<std::pair<UINT32, UINT8>> Expected = {
    { DISPLAY_BROWSER_STATUS_INCONSISTENT_IF, EFI_IFR_INCONSISTENT_IF_OP },
    { DISPLAY_BROWSER_STATUS_WARNING_IF, EFI_IFR_WARNING_IF_OP },
    { DISPLAY_BROWSER_STATUS_NO_SUBMIT_IF, EFI_IFR_NO_SUBMIT_IF_OP },
    { DISPLAY_BROWSER_STATUS_FORM_NOT_FOUND, 0 },
    { DISPLAY_BROWSER_STATUS_FORM_SUPPRESSED, 0 },
    { DISPLAY_BROWSER_STATUS_FORM_NOT_FOUND, 0 },
  };
  EXPECT_EQ (Statuses, Expected);
  EXPECT_EQ (Driver.Storage[0], 0);   // the inconsistent value was taken back
}

// A failed save is a status; its popup's discard answer drops the changes, goto keeps them.
TEST_F (BrowserTest, SaveFailureIsAStatus)
{
  for (UINT32 Answer : { (UINT32)DISPLAY_ACTION_GOTO, (UINT32)DISPLAY_ACTION_DISCARD }) {
    DRIVER Driver;
    Start (Driver, 1, MainFormSet ());
    Driver.RouteStatus = EFI_DEVICE_ERROR;
    Engine Recorder;
    Recorder.StatusAnswer  = Answer;
    Recorder.ConfirmAnswer = DISPLAY_ACTION_DISCARD;
    // Four forms come from three answers: the first form, the form after the change, the form
    // carrying the failure, and the one after it. The failure is answered by StatusAnswer and
    // takes nothing from the script, so Exit is still there for the last form.
    Recorder.Script        = { SetValue (12, 9), Act (DISPLAY_ACTION_SUBMIT), Exit () };
    ASSERT_EQ (Send (Driver), EFI_SUCCESS);
    ASSERT_EQ (Recorder.Shown.size (), 4u);
    EXPECT_EQ (Recorder.Shown[2].Status, DISPLAY_BROWSER_STATUS_SAVE_FAILED);
    EXPECT_EQ (Recorder.Shown[3].Changed, Answer == DISPLAY_ACTION_GOTO);
    // Goto keeps the unsaved 9, so Exit asks about it and the confirm answer discards it. After
    // the discard answer nothing is left to ask about.
    EXPECT_EQ (Recorder.Confirms, Answer == DISPLAY_ACTION_GOTO ? 1u : 0u);
    EXPECT_FALSE (gBrowserExtension.IsResetRequired ());   // nothing was saved
    StopDriver (Driver);
    mStarted.clear ();
  }
}

// Reconnect-required questions: leaving after their change was saved says so and reconnects
// the driver's handle; unsaved, the engine asks to save or discard first.
TEST_F (BrowserTest, ReconnectRequiredQuestions)
{
  // Statuses lists the popups in the order they appear. On the confirmation popup GOTO stands for
  // saving and DISCARD for dropping the change; the plain notice comes only after a save, since
  // without one the driver has nothing new to pick up.
  struct CASE {
    const char            *Name;
    ANSWER                 Leave;
    UINT32                 StatusAnswer;
    std::vector<UINT32>    Statuses;
    size_t                 Routes;
  } Cases[] = {
    { "saved with F10", Act (DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT), 0,
      { DISPLAY_BROWSER_STATUS_RECONNECT_REQUIRED }, 1 },
    { "Esc, then save", Exit (), DISPLAY_ACTION_GOTO,
      { DISPLAY_BROWSER_STATUS_RECONNECT_REQUIRED_CONFIRM, DISPLAY_BROWSER_STATUS_RECONNECT_REQUIRED }, 1 },
    { "Esc, then discard", Exit (), DISPLAY_ACTION_DISCARD, { DISPLAY_BROWSER_STATUS_RECONNECT_REQUIRED_CONFIRM }, 0 },
    { "discarded with a hot key", Act (DISPLAY_ACTION_DISCARD | DISPLAY_ACTION_EXIT), 0, {}, 0 },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    IFR Ifr;
    Ifr.FormSet (kFormSet, 1)
        .VarStore (1, kVarGuid, 8, "Data")
        .Form (1, 1)
        .CheckBox (10, 1, 0, EFI_IFR_FLAG_RECONNECT_REQUIRED)
        .End ()
        .End ();
    DRIVER Driver;
    Start (Driver, 1, Ifr);
    Engine Recorder;
    Recorder.StatusAnswer = Case.StatusAnswer;
    Recorder.Script       = { SetValue (10, 1), Case.Leave };
    ASSERT_EQ (Send (Driver), EFI_SUCCESS);
    std::vector<UINT32> Statuses;
    for (const SHOWN_FORM &Form : Recorder.Shown) {
      if (Form.Status != 0) {
        Statuses.push_back (Form.Status);
      }
    }
    EXPECT_EQ (Statuses, Case.Statuses);
    EXPECT_EQ (Driver.Routed.size (), Case.Routes);
    // The reconnect confirmation takes the place of the usual question about unsaved changes, so
    // the user is not asked twice.
    EXPECT_EQ (Recorder.Confirms, 0u);
    StopDriver (Driver);
    mStarted.clear ();
  }
}

TEST_F (BrowserTest, Ref3AndRef4ReachTheRightNicOfTwoWithOneFormSetGuid)
{
  // Two NICs register the same form set; a third list links to the second NIC by device path.
  IFR Nic;
  Nic.FormSet (kOtherSet, 1).VarStore (1, kVarGuid, 8, "Data").Form (1, 1).CheckBox (30, 1, 0).End ().End ();
  DRIVER First, Second, Menu;
  Start (First, 1, Nic);
  Start (Second, 2, Nic);
  First.Storage[0]  = 0;
  // The stored value tells the two apart on screen: the first NIC's checkbox reads 0, the second's
  // reads 1.
  Second.Storage[0] = 1;
  // A Ref4 names its target device by the id of a string holding the device path as text. The text
  // is taken from the running driver, so it matches whatever path this machine gave it.
  CHAR16 *PathText = DevicePathToText ((const EFI_DEVICE_PATH_PROTOCOL *)Second.DevicePath.data (), FALSE, FALSE);
  ASSERT_NE (PathText, nullptr);
  std::vector<std::u16string> Strings = kStrings;
  Strings.push_back ((const char16_t *)PathText);   // string 5
  FreePool (PathText);
  IFR Links;
  // The Ref3 names no device and reaches the NIC started first. Reference 41 points at string 5,
  // the path of the second NIC, while 42 points at string 4, "Other", which cannot be read as a
  // path.
  Links.FormSet (kFormSet, 1).Form (1, 1).Ref3 (40, 0, kOtherSet).Ref4 (41, 0, kOtherSet, 5).Ref4 (42, 0, kOtherSet, 4).End ().End ();
  StartDriver (Menu, 3, kListGuid, Links, Strings, 8);
  mStarted.push_back (&Menu);
  Engine Recorder;
  // The seven forms are the menu, the first NIC, the menu, the second NIC, the menu, the menu with
  // the failed-path status, and the menu once more, from which the last Exit leaves.
  Recorder.Script = { Select (40), Exit (), Select (41), Exit (), Select (42), Exit () };
  ASSERT_EQ (Send (Menu), EFI_SUCCESS);
  std::vector<std::pair<EFI_HII_HANDLE, UINT64>> Nics;
  UINT32 LastStatus = 0;
  for (const SHOWN_FORM &Form : Recorder.Shown) {
    if (CompareGuid (&Form.FormSet, &kOtherSet)) {
      Nics.push_back ({ Form.HiiHandle, Form.Statements[0].Value });
    }
    LastStatus = Form.Status != 0 ? Form.Status : LastStatus;
  }
  EXPECT_EQ (Nics, (std::vector<std::pair<EFI_HII_HANDLE, UINT64>>{ { First.HiiHandle, 0 }, { Second.HiiHandle, 1 } }));
  EXPECT_EQ (LastStatus, DISPLAY_BROWSER_STATUS_DEVICE_PATH_GOTO_FAILED);   // "Other" is no device path
  EXPECT_TRUE (CompareGuid (&Recorder.Shown.back ().FormSet, &kFormSet));   // exit from a linked form set returns here
  // Back from a linked form set, the reference that led there is highlighted.
  ASSERT_EQ (Recorder.Shown.size (), 7u);
  EXPECT_EQ (Recorder.Shown[2].Highlighted, 40);
  EXPECT_EQ (Recorder.Shown[4].Highlighted, 41);
}

// A numeric answer outside the question's limits reaches neither the driver nor the storage;
// signed questions compare as signed numbers.
TEST_F (BrowserTest, NumericAnswersOutsideTheirLimitsAreRefused)
{
  // In the second row the bytes are signed: 0xF6 is -10, so the range runs from -10 to 0, 0xF5 is
  // -11 and falls below it, and 1 lies above it. Compared as unsigned numbers, the minimum 246
  // would exceed the maximum 0 and no answer could pass.
  struct {
    UINT8 Display;
    UINT8 Min, Max, Answer;
    bool  Taken;
  } const kCases[] = {
    { 0x10, 5, 100, 100, true },  { 0x10, 5, 100, 101, false }, { 0x10, 5, 100, 4, false },
    { 0x00, 0xF6, 0, 0xF6, true }, { 0x00, 0xF6, 0, 0xF5, false }, { 0x00, 0xF6, 0, 1, false },
  };
  for (const auto &Case : kCases) {
    SCOPED_TRACE (testing::Message () << "answer " << (int)Case.Answer << " flags " << (int)Case.Display);
    IFR Ifr;
    Ifr.FormSet (kFormSet, 1).VarStore (1, kVarGuid, 8, "Data").Form (1, 1);
    // Built by hand because the display flags vary. The bytes in braces are flags, minimum,
    // maximum and step, one byte each for a one-byte numeric.
    Ifr.Question (EFI_IFR_NUMERIC_OP, 2, 12, 1, 2, EFI_IFR_FLAG_CALLBACK, { Case.Display, Case.Min, Case.Max, 1 }, false);
    Ifr.End ().End ();
    DRIVER Driver;
    Start (Driver, 1, Ifr);
    // Starts the question at a value within its limits that differs from each answer that must be
    // refused, so a refused answer that slipped through would show in storage.
    Driver.Storage[2] = Case.Min;
    Engine Recorder;
    Recorder.Script = { SetValue (12, Case.Answer), Act (DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT) };
    ASSERT_EQ (Send (Driver), EFI_SUCCESS);
    EXPECT_EQ (Driver.Storage[2], Case.Taken ? Case.Answer : Case.Min);
    // The limits are checked before the driver is called, so a refused answer causes no changing
    // call at all.
    EXPECT_EQ (CallsOf (Driver, EFI_BROWSER_ACTION_CHANGING).size (), Case.Taken ? 1u : 0u);
    StopDriver (Driver);
    mStarted.clear ();
  }
}

// The engine is told which statement to highlight: the one just answered, and on return to a
// form the one that led away from it; a form entered anew names none (the engine's choice).
TEST_F (BrowserTest, HighlightStaysOnTheStatementAnswered)
{
  DRIVER Driver;
  Start (Driver, 1, MainFormSet ());
  Engine Recorder;
  // Question 12 is answered before 10 is set, since setting 10 hides it. The last step shows that
  // a question can stay highlighted while its own change removes another one from the form.
  Recorder.Script = { SetValue (11, 3), Select (13), Select (14), SetValue (20, 1), Exit (), SetValue (12, 5),
                      SetValue (10, 1), Act (DISPLAY_ACTION_EXIT) };
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  struct {
    EFI_FORM_ID     Form;
    // One entry per form shown. The fourth form is form 2 entered anew and names no statement; the
    // sixth is form 1 again after Exit and names 14, the reference that led away.
    EFI_QUESTION_ID Highlighted;
  } const kExpected[] = { { 1, 0 }, { 1, 11 }, { 1, 13 }, { 2, 0 }, { 2, 20 }, { 1, 14 }, { 1, 12 }, { 1, 10 } };
  ASSERT_EQ (Recorder.Shown.size (), sizeof (kExpected) / sizeof (kExpected[0]));
  for (size_t Index = 0; Index < Recorder.Shown.size (); Index++) {
    SCOPED_TRACE (Index);
    EXPECT_EQ (Recorder.Shown[Index].FormId, kExpected[Index].Form);
    EXPECT_EQ (Recorder.Shown[Index].Highlighted, kExpected[Index].Highlighted);
    // A highlighted statement must also be in the list the engine got; with no highlight there is
    // nothing to find.
    EXPECT_EQ (Recorder.Shown[Index].HighlightListed, kExpected[Index].Highlighted != 0);
  }
}

// A form set entered through a reference: its SUBMIT and EXIT requests leave only it.
TEST_F (BrowserTest, RequestsOfALinkedFormSetLeaveOnlyIt)
{
  for (EFI_BROWSER_ACTION_REQUEST Request : { EFI_BROWSER_ACTION_REQUEST_SUBMIT, EFI_BROWSER_ACTION_REQUEST_EXIT }) {
    SCOPED_TRACE (Request);
    IFR Nic;
    Nic.FormSet (kOtherSet, 1).VarStore (1, kVarGuid, 8, "Data").Form (1, 1).CheckBox (30, 1, 0, EFI_IFR_FLAG_CALLBACK).End ().End ();
    IFR Menu;
    Menu.FormSet (kFormSet, 1).Form (1, 1).Ref3 (40, 0, kOtherSet).End ().End ();
    DRIVER NicDriver, MenuDriver;
    Start (NicDriver, 1, Nic);
    Start (MenuDriver, 2, Menu);
    NicDriver.OnCallback = [Request] (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *,
                                      EFI_BROWSER_ACTION_REQUEST *Asked) {
      if (Action == EFI_BROWSER_ACTION_CHANGED) {
        *Asked = Request;
      }
      return EFI_SUCCESS;
    };
    Engine Recorder;
    // The callback on question 30 leaves the linked form set, so the third answer goes to the
    // menu. Had the request ended the whole session, two forms would have been shown instead of
    // three.
    Recorder.Script = { Select (40), SetValue (30, 1), Act (DISPLAY_ACTION_EXIT) };
    ASSERT_EQ (Send (MenuDriver), EFI_SUCCESS);
    ASSERT_EQ (Recorder.Shown.size (), 3u);
    EXPECT_TRUE (CompareGuid (&Recorder.Shown[1].FormSet, &kOtherSet));
    EXPECT_TRUE (CompareGuid (&Recorder.Shown[2].FormSet, &kFormSet));
    EXPECT_EQ (NicDriver.Routed.size (), Request == EFI_BROWSER_ACTION_REQUEST_SUBMIT ? 1u : 0u);
    // Exit drops the changed checkbox without asking, since it was the driver that requested it.
    // Submit has already saved it.
    EXPECT_EQ (Recorder.Confirms, 0u);
    // Each round runs two drivers, and both have to go before the next round registers the same
    // lists again.
    for (DRIVER *Driver : mStarted) {
      StopDriver (*Driver);
    }
    mStarted.clear ();
  }
}

TEST_F (BrowserTest, HotKeysInRegistrationOrderAndReplaced)
{
  EFI_INPUT_KEY F10 = { 0x14, 0 }, F9 = { 0x13, 0 };
  CHAR16 Save[] = u"F10=Save", Reset[] = u"F9=Reset to Defaults", Again[] = u"F10=Again";
  EXPECT_EQ (gBrowserExtension.RegisterHotKey (&F10, DISPLAY_ACTION_SUBMIT, 0, Save), EFI_SUCCESS);
  EXPECT_EQ (gBrowserExtension.RegisterHotKey (&F9, DISPLAY_ACTION_DEFAULT, 0, Reset), EFI_SUCCESS);
  Save[0] = u'X';   // the browser keeps its own copy
  // Registering a key a second time replaces its action and help text but keeps its place: F10
  // stays ahead of F9 in the list the engine gets, although it was registered last.
  EXPECT_EQ (gBrowserExtension.RegisterHotKey (&F10, DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT, 0, Again), EFI_SUCCESS);
  EXPECT_EQ (gBrowserExtension.RegisterHotKey (nullptr, 1, 0, Again), EFI_INVALID_PARAMETER);
  EXPECT_EQ (gBrowserExtension.Reserved0 (), EFI_UNSUPPORTED);
  DRIVER Driver;
  Start (Driver, 1, MainFormSet ());
  Engine Recorder;
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  ASSERT_EQ (Recorder.Shown.size (), 1u);
  EXPECT_EQ (Recorder.Shown[0].HotKeys, (std::vector<UINT16>{ 0x14, 0x13 }));
  EXPECT_EQ (Recorder.Shown[0].HotKeyHelp, (std::vector<std::u16string>{ u"F10=Again", u"F9=Reset to Defaults" }));
}

// Malformed form sets are refused with an error; nothing is shown.
TEST_F (BrowserTest, MalformedIfrIsRefused)
{
  struct CASE {
    const char *Name;
    BYTES       Bytes;
  };
  IFR Good = MainFormSet ();
  // Cuts the form set off after its first 40 bytes, leaving scopes open behind it.
  BYTES Truncated (Good.Bytes.begin (), Good.Bytes.begin () + 40);
  // The last two bytes are the End op-code that closes the form set, so dropping them leaves the
  // outermost scope open.
  BYTES Unclosed (Good.Bytes.begin (), Good.Bytes.end () - 2);
  BYTES LongOp = Good.Bytes;
  LongOp[1] = 0x80 | 0x7F;   // the form set op-code claims more bytes than there are
  IFR NoEnd;
  // The condition lacks the End that finishes its expression, so a reader that looks for one runs
  // into the end of the package.
  NoEnd.FormSet (kFormSet, 1).Form (1, 1).CheckBox (10, 0, 0, 0, 0, true).InconsistentIf (3).EqIdVal (10, 1);
  IFR ZeroLength;
  ZeroLength.FormSet (kFormSet, 1).Form (1, 1);
  // A walk that advances by each op-code's length would stay on this one forever, so it has to be
  // refused and not stepped over.
  ZeroLength.Bytes.insert (ZeroLength.Bytes.end (), { EFI_IFR_TEXT_OP, 0 });
  IFR Deep;
  Deep.FormSet (kFormSet, 1).Form (1, 1);
  for (int Index = 0; Index < 100; Index++) {
    // Each SuppressIf opens a scope that stays open, so the nesting gets one level deeper per
    // round, down to 100 below the form.
    Deep.SuppressIf ().False ();
  }
  CASE Cases[] = {
    { "truncated", Truncated }, { "scope never closed", Unclosed }, { "length past the package", LongOp },
    { "expression never ends", NoEnd.Bytes }, { "zero-length op-code", ZeroLength.Bytes }, { "too deep", Deep.Bytes },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    // The forms package gets a proper package list around it, so the damage lies in the op-codes
    // and not in the framing.
    BYTES List = hiitest::PackageList (kListGuid, { hiitest::Package (EFI_HII_PACKAGE_FORMS, Case.Bytes) });
    UINT8 *Copy = (UINT8 *)AllocateCopyPool (List.size (), List.data ());
    BROWSER_FORMSET *FormSet = nullptr;
    EXPECT_EQ (BrowserParseFormSet (Copy, List.size (), &kFormSet, &FormSet), EFI_INVALID_PARAMETER);
    // A failed parse leaves the output null, so a caller has no half-built form set to release.
    EXPECT_EQ (FormSet, nullptr);
  }
}

}  // namespace

namespace {

// ConfigToBlock and BlockToConfig of the browser's routing (and, for what the pages rely on,
// the firmware's): the dummy header, numbers of any length, the size probe, malformed input.
class BrowserConfigRouting : public hiitest::HiiMachineTest {};

TEST_F (BrowserConfigRouting, BlockConversions)
{
  // What BlockSize means depends on the status. On success it is the offset of the last byte
  // written: OFFSET=1 with WIDTH=2 gives 2. When the block is too small it is the size needed:
  // OFFSET=2 with WIDTH=4 gives 6. For malformed input it stays at the 4 passed in. Values are
  // numbers with the low byte first, so beef is stored as EF, BE.
  struct CASE {
    const char16_t *Config;
    EFI_STATUS      Status;
    UINTN           BlockSize;   // after the call
    BYTES           Block;       // of 4 bytes, from zero
  } Cases[] = {
    { u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=1&WIDTH=2&VALUE=beef", EFI_SUCCESS, 2,
      { 0, 0xEF, 0xBE, 0 } },
    { u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=0000000000000000&WIDTH=0000000000000004"
      u"&VALUE=01020304",
      EFI_SUCCESS, 3, { 4, 3, 2, 1 } },
    { u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=0&WIDTH=1&VALUE=7&OFFSET=3&WIDTH=1&VALUE=0009",
      EFI_SUCCESS, 3, { 7, 0, 0, 9 } },
    { u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=2&WIDTH=4&VALUE=1", EFI_BUFFER_TOO_SMALL, 6,
      { 0, 0, 0, 0 } },
    { u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=0&WIDTH=1&VALUE=123", EFI_INVALID_PARAMETER, 4,
      { 0, 0, 0, 0 } },
    { u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=&WIDTH=1&VALUE=1", EFI_INVALID_PARAMETER, 4,
      { 0, 0, 0, 0 } },
    { u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=0&WIDTH=1", EFI_INVALID_PARAMETER, 4, { 0, 0, 0, 0 } },
    { u"OFFSET=0&WIDTH=1&VALUE=1", EFI_INVALID_PARAMETER, 4, { 0, 0, 0, 0 } },
    { u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=fffffffffffffffff&WIDTH=1&VALUE=1",
      EFI_INVALID_PARAMETER, 4, { 0, 0, 0, 0 } },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (std::string (Case.Config, Case.Config + std::char_traits<char16_t>::length (Case.Config)));
    // Starts from zeros, so the expected blocks also show that the failing cases wrote nothing.
    BYTES      Block (4, 0);
    UINTN      Size     = Block.size ();
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status   = gBrowserConfigRouting.ConfigToBlock (&gBrowserConfigRouting, (const CHAR16 *)Case.Config,
                                                               Block.data (), &Size, &Progress);
    EXPECT_EQ (Status, Case.Status);
    EXPECT_EQ (Size, Case.BlockSize);
    EXPECT_EQ (Block, Case.Block);
    // Progress has to be set on failure too, since callers use it to see how far the text was
    // understood.
    EXPECT_NE (Progress, nullptr);
  }
  // The size probe without a block.
  UINTN      Size     = 0;
  EFI_STRING Progress = nullptr;
  // Widths are hexadecimal: WIDTH=10 asks for 16 bytes from offset 0, so that is the size reported
  // back.
  EXPECT_EQ (gBrowserConfigRouting.ConfigToBlock (&gBrowserConfigRouting,
                                                  (const CHAR16 *)u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00"
                                                                  u"&OFFSET=0&WIDTH=10&VALUE=1",
                                                  nullptr, &Size, &Progress),
             EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 16u);
  // Back the other way, with a 16-digit width.
  UINT8      Bytes[3] = { 0x01, 0xAB, 0x00 };
  EFI_STRING Config   = nullptr;
  ASSERT_EQ (gBrowserConfigRouting.BlockToConfig (
                 &gBrowserConfigRouting,
                 (const CHAR16 *)u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=0&WIDTH=0000000000000003",
                 Bytes, sizeof (Bytes), &Config, &Progress),
             EFI_SUCCESS);
  // The request is repeated as it was written, leading zeros included, and VALUE is added with the
  // highest byte first in lower case: 01, AB, 00 becomes 00ab01.
  EXPECT_EQ (std::u16string ((const char16_t *)Config),
             u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=0&WIDTH=0000000000000003&VALUE=00ab01");
  FreePool (Config);
  // Bytes 2 and 3 are requested but the block ends after byte 2, so the request reaches past it
  // and is refused with a different status than malformed text gets.
  EXPECT_EQ (gBrowserConfigRouting.BlockToConfig (&gBrowserConfigRouting,
                                                  (const CHAR16 *)u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00"
                                                                  u"&OFFSET=2&WIDTH=2",
                                                  Bytes, sizeof (Bytes), &Config, &Progress),
             EFI_DEVICE_ERROR);
}

}  // namespace

namespace {

// Replaces what stands between labels 0x1000 and 0x1001 of form 1 by one callback checkbox.
EFI_STATUS
PutCheckBoxBetweenLabels (EFI_HII_HANDLE Handle, EFI_QUESTION_ID Id)
{
  // The replacement works by matching labels: the first buffer starts with the opening label and
  // carries the new op-codes, the second holds the closing label. Both labels survive the
  // replacement, so a later call finds them again and swaps out the checkbox an earlier call put
  // there.
  HiiOpCodeBuffer *Start = HiiNewOpCodeBuffer ();
  HiiOpCodeBuffer *End   = HiiNewOpCodeBuffer ();
  IFR_EXTENSION_LABEL *Label = (IFR_EXTENSION_LABEL *)HiiAddLabelOpCode (Start);
  Label->ExtendOpCode        = IFR_EXTENSION_OP_LABEL;
  Label->Number              = 0x1000;
  // The checkbox lives at byte 4 of the store, clear of checkbox 10 at byte 0 and of the string at
  // bytes 8 to 15.
  HiiAddCheckBoxOpCode (Start, Id, 1, 4, 2, 0, EFI_IFR_FLAG_CALLBACK, 0);
  Label               = (IFR_EXTENSION_LABEL *)HiiAddLabelOpCode (End);
  Label->ExtendOpCode = IFR_EXTENSION_OP_LABEL;
  Label->Number       = 0x1001;
  EFI_STATUS Status   = HiiReplaceFormSection (Handle, &kFormSet, 1, Start, End);
  HiiFreeOpCodeBuffer (Start);
  HiiFreeOpCodeBuffer (End);
  return Status;
}

IFR
LabelledFormSet ()
{
  // The labels stand next to each other, so the section between them is empty until a callback
  // fills it. Reference 15 leads to the form it is on and has no callback flag, so it is missing
  // from the lists of calls.
  IFR Ifr;
  Ifr.FormSet (kFormSet, 1)
      .VarStore (1, kVarGuid, 16, "Data")
      .Form (1, 1)
      .CheckBox (10, 1, 0, EFI_IFR_FLAG_CALLBACK)
      .Label (0x1000)
      .Label (0x1001)
      .String (60, 1, 8, 4, EFI_IFR_FLAG_CALLBACK)
      .Ref (15, 1)
      .End ()
      .End ();
  return Ifr;
}

std::vector<EFI_QUESTION_ID>
QuestionsShown (const SHOWN_FORM &Form)
{
  std::vector<EFI_QUESTION_ID> Ids;
  for (const SHOWN_STATEMENT &Statement : Form.Statements) {
    // Statements that are not questions are recorded with id 0 and are skipped.
    if (Statement.QuestionId != 0) {
      Ids.push_back (Statement.QuestionId);
    }
  }
  return Ids;
}

// Form open adds a question: retrieve and the form already have it. A changed value that makes
// the driver rebuild the form shows the new form next, through the database's notification.
TEST_F (BrowserTest, FormsUpdatedByCallbacksAreReadAgain)
{
  DRIVER Driver;
  Start (Driver, 1, LabelledFormSet (), 16);
  Driver.OnCallback = [&Driver] (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8, EFI_IFR_TYPE_VALUE *Value,
                                 EFI_BROWSER_ACTION_REQUEST *) {
    if (Action == EFI_BROWSER_ACTION_FORM_OPEN && Id == 10) {
      EXPECT_EQ (PutCheckBoxBetweenLabels (Driver.HiiHandle, 50), EFI_SUCCESS);
    }
    // Rebuilding only when the box gets set ties the second form to this one answer. Question 50
    // gives way to 51 in the same section.
    if (Action == EFI_BROWSER_ACTION_CHANGED && Id == 10 && Value->b) {
      EXPECT_EQ (PutCheckBoxBetweenLabels (Driver.HiiHandle, 51), EFI_SUCCESS);
    }
    return EFI_SUCCESS;
  };
  Engine Recorder;
  Recorder.Script = { SetValue (10, 1), Act (DISPLAY_ACTION_EXIT) };
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  ASSERT_EQ (Recorder.Shown.size (), 2u);
  EXPECT_EQ (QuestionsShown (Recorder.Shown[0]), (std::vector<EFI_QUESTION_ID>{ 10, 50, 60, 15 }));
  EXPECT_EQ (QuestionsShown (Recorder.Shown[1]), (std::vector<EFI_QUESTION_ID>{ 10, 51, 60, 15 }));
  // Question 50 did not exist when the round of form-open calls began, so it gets none, while 60
  // still gets its own after the rebuild. The retrieve round runs on the form read again and
  // includes 50. The later rebuild starts neither round again, so 51 is in neither list.
  EXPECT_EQ (CallsOf (Driver, EFI_BROWSER_ACTION_FORM_OPEN), (std::vector<EFI_QUESTION_ID>{ 10, 60 }));
  EXPECT_EQ (CallsOf (Driver, EFI_BROWSER_ACTION_RETRIEVE), (std::vector<EFI_QUESTION_ID>{ 10, 50, 60 }));
}

// An action whose changed callback rebuilds the form it is on (a list that grows): the form is
// shown rebuilt right after, also when the callback asks for form apply.
TEST_F (BrowserTest, FormRebuiltByAnActionIsShownRebuilt)
{
  // The action stands before the labels, so it survives the rebuild that its own callback causes.
  IFR Ifr;
  Ifr.FormSet (kFormSet, 1)
      .VarStore (1, kVarGuid, 16, "Data")
      .Form (1, 1)
      .Action (20)
      .Label (0x1000)
      .Label (0x1001)
      .End ()
      .End ();
  DRIVER Driver;
  Start (Driver, 1, Ifr, 16);
  Driver.OnCallback = [&Driver] (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8, EFI_IFR_TYPE_VALUE *,
                                 EFI_BROWSER_ACTION_REQUEST *Request) {
    if (Action == EFI_BROWSER_ACTION_CHANGED && Id == 20) {
      EXPECT_EQ (PutCheckBoxBetweenLabels (Driver.HiiHandle, 52), EFI_SUCCESS);
      *Request = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
    }
    return EFI_SUCCESS;
  };
  Engine Recorder;
  Recorder.Script = { Select (20), Act (DISPLAY_ACTION_EXIT) };
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  ASSERT_EQ (Recorder.Shown.size (), 2u);
  EXPECT_EQ (QuestionsShown (Recorder.Shown[0]), (std::vector<EFI_QUESTION_ID>{ 20 }));
  EXPECT_EQ (QuestionsShown (Recorder.Shown[1]), (std::vector<EFI_QUESTION_ID>{ 20, 52 }));
}

// A string question: the value's buffer holds the text with room for the engine's copies, the
// answer's text reaches the storage, and the callback gets it as a string of the form set.
TEST_F (BrowserTest, StringQuestions)
{
  DRIVER Driver;
  Start (Driver, 1, LabelledFormSet (), 16);
  // Characters take two bytes with the low one first, so bytes 8 and 10 hold the letters and the
  // zeros at 9 and 11 complete them. The zeros behind them end the text.
  Driver.Storage[8] = 'o';
  Driver.Storage[10] = 'k';
  std::u16string Changing;
  Driver.OnCallback = [&] (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                           EFI_BROWSER_ACTION_REQUEST *) {
    if (Action == EFI_BROWSER_ACTION_CHANGING && Id == 60) {
      EXPECT_EQ (Type, EFI_IFR_TYPE_STRING);
      CHAR16 *Text = Value->string == 0 ? nullptr : HiiFetchString (Driver.HiiHandle, Value->string);
      Changing     = Text != nullptr ? (const char16_t *)Text : u"<none>";
      FreePool (Text);
    }
    return EFI_SUCCESS;
  };
  Engine Recorder;
  Recorder.Script = {
    [] (DISPLAY_FORM_DATA *Form, DISPLAY_USER_INPUT *Input) {
      // Select returns an answer function. Calling it at once fills in the selected statement, and
      // the lines below add the typed text to the same answer.
      Select (60) (Form, Input);
      DISPLAY_VALUE &Current = Input->SelectedStatement->CurrentValue;
      EXPECT_EQ (Current.Type, EFI_IFR_TYPE_STRING);
      // Four characters of two bytes each: the full width of the question, not the length of "ok".
      EXPECT_EQ (Current.BufferLen, 8);
      EXPECT_EQ (std::u16string ((const char16_t *)Current.Buffer), u"ok");
      EXPECT_EQ (Current.Buffer[Current.BufferLen], 0);   // "length + 2" stays inside, zeroed
      EXPECT_EQ (Current.Buffer[Current.BufferLen + 1], 0);
      static const char16_t kNew[] = u"abcd";
      Input->InputValue.Type      = EFI_IFR_TYPE_STRING;
      Input->InputValue.BufferLen = 8;
      // Copies eight of the ten bytes of kNew, leaving the terminator out. A text may fill the
      // question completely, so the browser has to add the end itself before it can hand the text
      // to the callback as a string.
      Input->InputValue.Buffer    = (UINT8 *)AllocateCopyPool (8, kNew);
    },
    Act (DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT),
  };
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  EXPECT_EQ (Changing, u"abcd");
  // The length is given because storage holds no terminator after a text of full width.
  EXPECT_EQ (std::u16string ((const char16_t *)&Driver.Storage[8], 4), u"abcd");
}

// Callbacks without the user's text add no strings to the form set's list: a stored password
// is not copied into it at form open, close or retrieve, and an empty text is string 0 (U-Boot
// aborts on removing a list given a new empty string). A text that is there is handed on.
TEST_F (BrowserTest, CallbacksAddNoPasswordsAndNoEmptyStrings)
{
  IFR Ifr;
  Ifr.FormSet (kFormSet, 1).VarStore (1, kVarGuid, 16, "Data").Form (1, 1);
  // The bytes in braces are the minimum and maximum length as 16-bit numbers, 0 and 4 characters.
  // The password thus takes bytes 0 to 7, and the two strings of two characters follow at 8 and
  // 12.
  Ifr.Question (EFI_IFR_PASSWORD_OP, 2, 70, 1, 0, EFI_IFR_FLAG_CALLBACK, { 0, 0, 4, 0 }, false);
  Ifr.String (71, 1, 8, 2, EFI_IFR_FLAG_CALLBACK).String (72, 1, 12, 2, EFI_IFR_FLAG_CALLBACK).End ().End ();
  DRIVER Driver;
  Start (Driver, 1, Ifr, 16);
  Driver.Storage[0] = 'p';
  Driver.Storage[2] = 'w';   // the stored password "pw"
  Driver.Storage[12] = 'o';  // question 72 holds "o"; 71 is empty
  std::vector<std::u16string> Texts;
  Driver.OnCallback = [&] (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8, EFI_IFR_TYPE_VALUE *Value,
                           EFI_BROWSER_ACTION_REQUEST *) {
    // The text is fetched during the callback, while the string it is given holds the value.
    if (Action == EFI_BROWSER_ACTION_FORM_OPEN && Value->string != 0) {
      CHAR16 *Text = HiiFetchString (Driver.HiiHandle, Value->string);
      Texts.push_back (Text != nullptr ? (const char16_t *)Text : u"<none>");
      FreePool (Text);
    }
    return EFI_SUCCESS;
  };
  Engine Recorder;   // shows the form once and leaves
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  for (EFI_BROWSER_ACTION Action : { EFI_BROWSER_ACTION_FORM_OPEN, EFI_BROWSER_ACTION_RETRIEVE, EFI_BROWSER_ACTION_FORM_CLOSE }) {
    std::vector<std::pair<EFI_QUESTION_ID, bool>> Given;
    for (const CALL &Call : Driver.Calls) {
      if (Call.Action == Action) {
        Given.push_back ({ Call.QuestionId, Call.Value != 0 });
      }
    }
    // The same three answers are expected for each action: nothing for the stored password,
    // nothing for the empty text, and a string for question 72.
    EXPECT_EQ (Given, (std::vector<std::pair<EFI_QUESTION_ID, bool>>{ { 70, false }, { 71, false }, { 72, true } }))
        << "action " << Action;
  }
  EXPECT_EQ (Texts, (std::vector<std::u16string>{ u"o" }));
  // The only strings added are those holding question 72's text.
  CHAR16 *Next = HiiFetchString (Driver.HiiHandle, (EFI_STRING_ID)(kStrings.size () + 1));
  ASSERT_NE (Next, nullptr);
  EXPECT_EQ (std::u16string ((const char16_t *)Next), u"o");
  FreePool (Next);
}

// What the user types into a password question reaches the driver as a string of the form set's
// list and is blanked there once the callback returned: neither the old password of the check
// nor the new one stays readable in the HII database.
TEST_F (BrowserTest, TypedPasswordsDoNotStayInTheDatabase)
{
  IFR Ifr;
  Ifr.FormSet (kFormSet, 1).VarStore (1, kVarGuid, 16, "Data").Form (1, 1);
  Ifr.Question (EFI_IFR_PASSWORD_OP, 2, 70, 1, 0, EFI_IFR_FLAG_CALLBACK, { 0, 0, 4, 0 }, false);
  Ifr.End ().End ();
  DRIVER Driver;
  Start (Driver, 1, Ifr, 16);
  std::vector<std::pair<EFI_STRING_ID, std::u16string>> Given;
  Driver.OnCallback = [&] (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8, EFI_IFR_TYPE_VALUE *Value,
                           EFI_BROWSER_ACTION_REQUEST *) {
    if (Action == EFI_BROWSER_ACTION_CHANGING && Value->string != 0) {
      CHAR16 *Text = HiiFetchString (Driver.HiiHandle, Value->string);
      // The id is kept beside the text so the same string can be read again after the session,
      // when it should no longer hold the password.
      Given.push_back ({ Value->string, Text != nullptr ? (const char16_t *)Text : u"<none>" });
      FreePool (Text);
    }
    return EFI_SUCCESS;
  };
  Engine Recorder;
  Recorder.Script = {
    [] (DISPLAY_FORM_DATA *Form, DISPLAY_USER_INPUT *Input) {
      Select (70) (Form, Input);
      DISPLAY_STATEMENT *Statement = Input->SelectedStatement;
      ASSERT_NE (Statement->PasswordCheck, nullptr);
      static CHAR16 kOld[] = u"oldpw";
      // The engine lets the driver check the old password through this function. It arrives as a
      // changing call with the text as a string, so Given gets its first entry here and its second
      // from the answer below.
      EXPECT_EQ (Statement->PasswordCheck (Form, Statement, kOld), EFI_SUCCESS);
      static const char16_t kNew[] = u"newpw";
      Input->InputValue.Type      = EFI_IFR_TYPE_STRING;
      Input->InputValue.BufferLen = sizeof (kNew);
      Input->InputValue.Buffer    = (UINT8 *)AllocateCopyPool (sizeof (kNew), kNew);
    },
    Act (DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT),
  };
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  ASSERT_EQ (Given.size (), 2u);
  EXPECT_EQ (Given[0].second, u"oldpw");
  EXPECT_EQ (Given[1].second, u"newpw");
  for (const auto &[Id, Text] : Given) {
    CHAR16 *Now = HiiFetchString (Driver.HiiHandle, Id);
    // Either outcome is accepted: the string is gone, or it is there without the password in it.
    EXPECT_TRUE (Now == nullptr || std::u16string ((const char16_t *)Now).find (Text) == std::u16string::npos)
        << "string " << Id << " still holds the password";
    FreePool (Now);
  }
}

// An ordered list: the array goes to the callback whole and comes back from it; the engine's new
// order reaches the storage.
TEST_F (BrowserTest, OrderedListsCarryTheirArray)
{
  IFR Ifr;
  Ifr.FormSet (kFormSet, 1)
      .VarStore (1, kVarGuid, 8, "Data")
      .Form (1, 1)
      .OrderedList (70, 1, 4, 3, EFI_IFR_FLAG_CALLBACK)
      .Option (2, 1)
      .Option (2, 2)
      .Option (2, 3)
      .End ()
      .End ()
      .End ();
  DRIVER Driver;
  Start (Driver, 1, Ifr);
  Driver.Storage = { 0, 0, 0, 0, 1, 2, 3, 0 };
  std::vector<BYTES> Arrays;
  Driver.OnCallback = [&Arrays] (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                 EFI_BROWSER_ACTION_REQUEST *) {
    EXPECT_EQ (Type, EFI_IFR_TYPE_BUFFER);
    // The copy is taken before the swap below, so the log holds what the browser passed in and not
    // what the callback made of it.
    Arrays.push_back (BYTES (Value->buffer, Value->buffer + 3));
    if (Action == EFI_BROWSER_ACTION_RETRIEVE) {
      std::swap (Value->buffer[0], Value->buffer[2]);   // the driver's own order: 3 2 1
    }
    return EFI_SUCCESS;
  };
  Engine Recorder;
  Recorder.Script = {
    [] (DISPLAY_FORM_DATA *Form, DISPLAY_USER_INPUT *Input) {
      Select (70) (Form, Input);
      DISPLAY_VALUE &Current = Input->SelectedStatement->CurrentValue;
      // A failed ASSERT returns from this lambda alone, without an answer filled in; the test
      // itself carries on.
      ASSERT_EQ (Current.BufferLen, 3);
      // The order the callback wrote during retrieve is what the engine sees, although storage
      // still holds 1, 2, 3.
      EXPECT_EQ (BYTES (Current.Buffer, Current.Buffer + 3), (BYTES{ 3, 2, 1 }));
      static const UINT8 kNew[] = { 2, 3, 1 };
      Input->InputValue.Type      = EFI_IFR_TYPE_BUFFER;
      Input->InputValue.BufferLen = 3;
      Input->InputValue.Buffer    = (UINT8 *)AllocateCopyPool (3, kNew);
    },
    Act (DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT),
  };
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  EXPECT_EQ (BYTES (Driver.Storage.begin () + 4, Driver.Storage.begin () + 7), (BYTES{ 2, 3, 1 }));
  // Form open, retrieve, changing (the new order), changed, form close.
  ASSERT_EQ (Arrays.size (), 5u);
  EXPECT_EQ (Arrays[1], (BYTES{ 1, 2, 3 }));
  EXPECT_EQ (Arrays[2], (BYTES{ 2, 3, 1 }));
}

// A driver on the form set's handle that cannot be stopped: the reconnect fails, and says so.
EFI_HANDLE mStubborn = nullptr;

// The binding is offered every controller the firmware tries to connect, so it accepts just the
// one handle under test and cannot attach itself to others.
EFI_STATUS EFIAPI
StubbornSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  return Controller == mStubborn ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// Opening the device path BY_DRIVER records this driver as the one managing the controller. That
// record is what makes the firmware call Stop when the handle is to be disconnected.
EFI_STATUS EFIAPI
StubbornStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  VOID *Interface = nullptr;
  return gBS->OpenProtocol (Controller, &gEfiDevicePathProtocolGuid, &Interface, This->DriverBindingHandle, Controller,
                            EFI_OPEN_PROTOCOL_BY_DRIVER);
}

// A Stop that fails keeps the handle connected, so the browser's attempt to reconnect it cannot
// succeed.
EFI_STATUS EFIAPI
StubbornStop (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, UINTN, EFI_HANDLE *)
{
  return EFI_DEVICE_ERROR;
}

TEST_F (BrowserTest, ReconnectThatFailsIsAStatus)
{
  IFR Ifr;
  Ifr.FormSet (kFormSet, 1).VarStore (1, kVarGuid, 8, "Data").Form (1, 1).CheckBox (10, 1, 0, EFI_IFR_FLAG_RECONNECT_REQUIRED).End ().End ();
  DRIVER Driver;
  Start (Driver, 1, Ifr);
  // Static because the firmware keeps a pointer to it once it is installed, and the test does not
  // uninstall it.
  static EFI_DRIVER_BINDING_PROTOCOL Binding;
  Binding            = { StubbornSupported, StubbornStart, StubbornStop, 0x10, gImageHandle, nullptr };
  EFI_HANDLE Handle  = nullptr;
  ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Handle, &gEfiDriverBindingProtocolGuid, &Binding, nullptr), EFI_SUCCESS);
  // The handle is known only after the installation, and has to be set before ConnectController,
  // since StubbornStart passes it on as the agent that opens the protocol.
  Binding.DriverBindingHandle = Handle;
  mStubborn                   = Driver.Handle;
  ASSERT_EQ (gBS->ConnectController (Driver.Handle, nullptr, nullptr, FALSE), EFI_SUCCESS);
  Engine Recorder;
  Recorder.Script = { SetValue (10, 1), Act (DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT) };
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  std::vector<UINT32> Statuses;
  for (const SHOWN_FORM &Form : Recorder.Shown) {
    if (Form.Status != 0) {
      Statuses.push_back (Form.Status);
    }
  }
  // The notice that a reconnect is needed comes first, the failure after the attempt. SendForm
  // itself still succeeds, because the change was saved.
  EXPECT_EQ (Statuses, (std::vector<UINT32>{ DISPLAY_BROWSER_STATUS_RECONNECT_REQUIRED, DISPLAY_BROWSER_STATUS_RECONNECT_FAILED }));
  mStarted.clear ();   // the handle stays with the driver that holds it
  // From here on no controller matches, so the installed binding stays idle.
  mStubborn = nullptr;
}

// A reference to the form being shown shows it afresh: no new history entry to go back to.
TEST_F (BrowserTest, ReferenceToTheCurrentFormRefreshes)
{
  DRIVER Driver;
  Start (Driver, 1, LabelledFormSet (), 16);
  Engine Recorder;
  // The second Exit is a spare. If the reference had added a history entry, the first Exit would
  // go back to it and a third form would be shown.
  Recorder.Script = { Select (15), Exit (), Exit () };
  ASSERT_EQ (Send (Driver), EFI_SUCCESS);
  ASSERT_EQ (Recorder.Shown.size (), 2u);
  EXPECT_EQ (Recorder.Shown[1].FormId, 1);
  // Read again and retrieved, but not opened a second time.
  EXPECT_EQ (CallsOf (Driver, EFI_BROWSER_ACTION_FORM_OPEN), (std::vector<EFI_QUESTION_ID>{ 10, 60 }));
  EXPECT_EQ (CallsOf (Driver, EFI_BROWSER_ACTION_RETRIEVE), (std::vector<EFI_QUESTION_ID>{ 10, 60, 10, 60 }));
}

// A firmware database that takes no forms packages: the browser's own database keeps them, with
// export, update and notifications, and the form set is shown as anywhere else.
EFI_HII_DATABASE_PROTOCOL mRefusing;
// The real database, to which the replacements pass on what they do not refuse. It is also given
// as This in those calls, since its functions expect their own protocol instance.
EFI_HII_DATABASE_PROTOCOL *mFirmware = nullptr;
bool                       mExportRefused = false;   // exports nothing (as U-Boot)

EFI_STATUS EFIAPI
RefuseExport (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *Size, EFI_HII_PACKAGE_LIST_HEADER *Buffer)
{
  return mExportRefused ? EFI_NOT_FOUND : mFirmware->ExportPackageLists (mFirmware, Handle, Size, Buffer);
}

EFI_STATUS EFIAPI
RefuseForms (const EFI_HII_DATABASE_PROTOCOL *This, const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_HANDLE Driver,
             EFI_HII_HANDLE *Handle)
{
  const UINT8 *Bytes = (const UINT8 *)List;
  // Walks the packages behind the list header. A package header takes four bytes, a 24-bit length
  // with the low byte first and then the type, and the loop condition keeps those four inside the
  // list.
  for (UINTN Offset = sizeof (EFI_HII_PACKAGE_LIST_HEADER); Offset + 4 <= List->PackageLength;) {
    UINT32 Size = Bytes[Offset] | (Bytes[Offset + 1] << 8) | (Bytes[Offset + 2] << 16);
    if (Bytes[Offset + 3] == EFI_HII_PACKAGE_FORMS) {
      return EFI_INVALID_PARAMETER;
    }
    // A length below four would not even cover the package header, and zero would keep the walk on
    // the same spot.
    if (Size < 4) {
      break;
    }
    Offset += Size;
  }
  return mFirmware->NewPackageList (mFirmware, List, Driver, Handle);
}

TEST_F (BrowserTest, FormsKeptForADatabaseThatTakesNone)
{
  // Run against the unchanged database first, to show that nothing is installed where it is not
  // needed.
  EXPECT_FALSE (BrowserInstallFormsDatabase ());   // hostfw's database keeps forms itself
  EFI_HANDLE *Handles = nullptr;
  UINTN       Count   = 0;
  ASSERT_EQ (gBS->LocateHandleBuffer (ByProtocol, &gEfiHiiDatabaseProtocolGuid, nullptr, &Count, &Handles), EFI_SUCCESS);
  VOID *Interface = nullptr;
  ASSERT_EQ (gBS->HandleProtocol (Handles[0], &gEfiHiiDatabaseProtocolGuid, &Interface), EFI_SUCCESS);
  mFirmware                = (EFI_HII_DATABASE_PROTOCOL *)Interface;
  mRefusing                = *mFirmware;
  mRefusing.NewPackageList = RefuseForms;
  mRefusing.ExportPackageLists = RefuseExport;
  // Swaps the interface on the handle that already carries the protocol, so whoever looks the
  // database up from now on finds the refusing one. This has to happen before the next call, which
  // tests what the database accepts.
  ASSERT_EQ (gBS->ReinstallProtocolInterface (Handles[0], &gEfiHiiDatabaseProtocolGuid, Interface, &mRefusing), EFI_SUCCESS);
  FreePool (Handles);
  ASSERT_TRUE (BrowserInstallFormsDatabase ());
  StartBrowser ();
  // The library must now go through the browser's own database, or registering a form set would
  // fail at the refusing one.
  ASSERT_NE (gHiiDatabase, &mRefusing);

  // With the firmware's export and without it: the strings are those of its string protocol.
  for (bool Refused : { false, true }) {
    SCOPED_TRACE (Refused ? "the firmware exports nothing" : "the firmware exports");
    mExportRefused = Refused;
    DRIVER Driver;
    Start (Driver, 1, LabelledFormSet (), 16);
    // The page stores strings, then replaces a form section: the strings stay as stored.
    EFI_STRING_ID Added = 0;
    Driver.OnCallback = [&] (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8, EFI_IFR_TYPE_VALUE *,
                             EFI_BROWSER_ACTION_REQUEST *) {
      if (Action == EFI_BROWSER_ACTION_FORM_OPEN && Id == 10) {
        // Id 4 overwrites the existing "Other", while id 0 in the next call asks for a new string
        // and returns its id. The form section is replaced last, so a rebuild from an outdated
        // copy of the list would lose both.
        EXPECT_EQ (HiiStoreString (Driver.HiiHandle, 4, u"Stored"), 4);
        Added = HiiStoreString (Driver.HiiHandle, 0, u"Added");
        EXPECT_NE (Added, 0);
        EXPECT_EQ (PutCheckBoxBetweenLabels (Driver.HiiHandle, 50), EFI_SUCCESS);
      }
      return EFI_SUCCESS;
    };
    EFI_HANDLE Found = nullptr;
    EXPECT_EQ (gHiiDatabase->GetPackageListHandle (gHiiDatabase, Driver.HiiHandle, &Found), EFI_SUCCESS);
    EXPECT_EQ (Found, Driver.Handle);
    UINTN Size = 0;
    // A size probe with no buffer: room for one handle is asked for, so exactly one list with
    // forms is known, the one of this driver.
    EXPECT_EQ (gHiiDatabase->ListPackageLists (gHiiDatabase, EFI_HII_PACKAGE_FORMS, nullptr, &Size, nullptr),
               EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ (Size, sizeof (EFI_HII_HANDLE));
    Engine Recorder;
    ASSERT_EQ (Send (Driver), EFI_SUCCESS);
    ASSERT_EQ (Recorder.Shown.size (), 1u);
    EXPECT_EQ (QuestionsShown (Recorder.Shown[0]), (std::vector<EFI_QUESTION_ID>{ 10, 50, 60, 15 }));
    // Strings still come from the firmware's database, as they are now.
    for (auto [Id, Text] : std::vector<std::pair<EFI_STRING_ID, std::u16string>>{ { 1, u"Title" }, { 4, u"Stored" },
                                                                                    { Added, u"Added" } }) {
      SCOPED_TRACE (Id);
      CHAR16 *Fetched = HiiFetchString (Driver.HiiHandle, Id);
      ASSERT_NE (Fetched, nullptr);
      EXPECT_EQ (std::u16string ((const char16_t *)Fetched), Text);
      FreePool (Fetched);
    }
    // The export carries them too, with the forms kept here.
    EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
    UINTN                        ListSize = 0;
    ASSERT_EQ (HiiExportPackageListAlloc (Driver.HiiHandle, &List, &ListSize), EFI_SUCCESS);
    EXPECT_TRUE (BrowserListHasFormSet ((const UINT8 *)List, ListSize, &kFormSet));
    // The export is searched as raw bytes, two per character, so the check does not depend on how
    // the strings package is laid out around the text.
    std::string Bytes ((const char *)List, ListSize);
    for (const std::u16string &Text : { std::u16string (u"Stored"), std::u16string (u"Added") }) {
      EXPECT_NE (Bytes.find (std::string ((const char *)Text.data (), Text.size () * 2)), std::string::npos);
    }
    FreePool (List);
    StopDriver (Driver);
    mStarted.clear ();
  }
  // Back to the normal setting, since the variable outlives this test.
  mExportRefused = false;
}

}  // namespace
