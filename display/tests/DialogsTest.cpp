// The popups of browser statuses (choices, the warning count-down on the virtual clock),
// ConfirmUnsavedChanges, and the HII popup protocol's boxes and keys.
#include "DisplayTestSupport.h"

#include <display/InputHandler.h>

#include "core/Core.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using displaytest::DisplayTest;
using displaytest::FormBuilder;

// Drives the engine's dialogs with scripted terminal keys and checks the screen text, the returned
// choice and the console state. Most tests are tables: for each case Start sets up a console with
// its keys, FormBuilder supplies strings and forms, the dialog runs, and TearDown ends the case. A
// dialog that should still be waiting is run through RunUntilKeysEnd, which turns the end of the
// key script into a result. The count-down test also records what is printed, since its numbers
// overwrite each other on the screen.
const std::string kRight = "\x1b[C";
const std::string kLeft  = "\x1b[D";
const std::string kEnter = "\r";
// The arrow sequences start with the same escape byte, so the Esc key is scripted as two of them.
const std::string kEsc   = "\x1b\x1b";

std::string
ScreenText (const std::vector<std::string> &Rows)
{
  std::string Out;
  for (const std::string &Row : Rows) {
    Out += Row + "\n";
  }
  return Out;
}

// The rows are joined with line breaks, so a text that runs over two rows is not found; expected
// texts must fit on one row.
bool
ScreenHas (const std::vector<std::string> &Rows, const std::string &Text)
{
  return ScreenText (Rows).find (Text) != std::string::npos;
}

// Runs Call until the key script is used up while the engine waits for a key.
template <typename Call>
bool
RunUntilKeysEnd (Call &&Body)
{
  // Makes the end of the key script throw instead of ending the test program. It is switched back
  // below, so later calls run with the normal exit.
  hostfw::SetExitThrows (true);
  bool Ended = false;
  try {
    Body ();
  } catch (const hostfw::MachineExitException &) {
    // Reaching this means the dialog was still waiting; a Body that returns normally gives false.
    Ended = true;
  }
  hostfw::SetExitThrows (false);
  // The exception leaves DisplayForm midway, so the depth is reset by hand for the next form.
  gDisplayFormDepth = 0;
  return Ended;
}

// Every text the console printed, in order.
std::vector<std::u16string> *mPrinted;
// Must hold the real function before RecordingOutputString is installed, because each recorded
// text is passed on to it.
EFI_TEXT_STRING              mRealOutputString;

EFI_STATUS EFIAPI
RecordingOutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *Text)
{
  // The vector keeps its own copy of the characters, so the caller may reuse its buffer after the
  // call.
  mPrinted->push_back ((const char16_t *)Text);
  return mRealOutputString (This, Text);
}

using DialogsTest = DisplayTest;

// Runs each case twice. With the waiting keys alone the popup must still be open when they run
// out, and its text is checked; with the ending key added the call must return the expected
// action. The first run thus proves that the earlier keys were ignored.
TEST_F (DialogsTest, BrowserStatusPopups)
{
  struct CASE {
    const char  *Name;
    UINT32       Status;
    UINT8        OpCode;         // of the highlight field, 0: none
    const char16_t *ErrorString;
    std::string  Waiting;        // keys before the popup ends
    std::string  Ending;         // the key that ends it
    UINT32       Action;
    const char  *Shown;
  };
  const CASE Cases[] = {
    { "save failed, g", DISPLAY_BROWSER_STATUS_SAVE_FAILED, 0, nullptr, "x", "g", DISPLAY_ACTION_GOTO,
      "Press D(d) to discard changes for this form, Press G(g) to go to this form" },
    { "save failed, D", DISPLAY_BROWSER_STATUS_SAVE_FAILED, 0, nullptr, "\r", "D", DISPLAY_ACTION_DISCARD,
      "Failed to Save" },
    { "no-submit-if check, c", DISPLAY_BROWSER_STATUS_NO_SUBMIT_IF_CHECK_FAILED, 0, nullptr, "", "c",
      DISPLAY_ACTION_GOTO, "NO_SUBMIT_IF check fail." },
    { "reconnect with changes, n", DISPLAY_BROWSER_STATUS_RECONNECT_REQUIRED_CONFIRM, 0, nullptr, "", "n",
      DISPLAY_ACTION_DISCARD, "Press 'Y' to save, 'N' to discard" },
    { "reconnect with changes, Y", DISPLAY_BROWSER_STATUS_RECONNECT_REQUIRED_CONFIRM, 0, nullptr, "", "Y",
      DISPLAY_ACTION_GOTO, "Reconnect is required, confirm the changes then exit and reconnect" },
    { "unknown status waits for Enter", 0x80000055, 0, nullptr, "yn", "\r", 0, "Browser met some error, return!" },
    { "form not found", DISPLAY_BROWSER_STATUS_FORM_NOT_FOUND, 0, nullptr, "", "\r", 0, "Form not found, return!" },
    { "error string", DISPLAY_BROWSER_STATUS_FORM_NOT_FOUND, 0, u"Something else", "", "\r", 0, "Something else" },
    { "inconsistent-if text", DISPLAY_BROWSER_STATUS_INCONSISTENT_IF, EFI_IFR_INCONSISTENT_IF_OP, nullptr, "", "\r", 0,
      "Values do not agree" },
    { "op-code of another kind: the generic text", DISPLAY_BROWSER_STATUS_WARNING_IF, EFI_IFR_INCONSISTENT_IF_OP,
      nullptr, "", "\r", 0, "Browser met some error, return!" },
    { "reconnect failed", DISPLAY_BROWSER_STATUS_RECONNECT_FAILED, 0, nullptr, "", "\r", 0,
      "Reconnect the controller failed!" },
  };
  for (const CASE &Case : Cases) {
    for (bool Waiting : { true, false }) {
      SCOPED_TRACE (std::string (Case.Name) + (Waiting ? " (waiting)" : ""));
      Start (80, 25, Waiting ? Case.Waiting : Case.Waiting + Case.Ending);
      FormBuilder        Builder;
      // The smallest op-code these cases need: the kind, the length 5, then the string id in bytes
      // 2 and 3.
      std::vector<UINT8> OpCode (5, 0);
      DISPLAY_STATEMENT  Failing{};
      if (Case.OpCode != 0) {
        OpCode[0]          = Case.OpCode;
        OpCode[1]          = 5;
        EFI_STRING_ID Id   = Builder.Str (u"Values do not agree");
        std::memcpy (&OpCode[2], &Id, 2);
        Failing.Signature  = DISPLAY_STATEMENT_SIGNATURE;
        Failing.OpCode     = (EFI_IFR_OP_HEADER *)OpCode.data ();
        // Both lists must be valid empty lists, as a zeroed LIST_ENTRY does not point to itself.
        InitializeListHead (&Failing.NestStatementList);
        InitializeListHead (&Failing.OptionListHead);
      }
      DISPLAY_FORM_DATA *Form   = Builder.Form ();
      Form->BrowserStatus       = Case.Status;
      Form->ErrorString         = (CHAR16 *)Case.ErrorString;
      Form->HighLightedStatement = Case.OpCode != 0 ? &Failing : nullptr;
      DISPLAY_USER_INPUT Answer{};
      if (Waiting) {
        EXPECT_TRUE (RunUntilKeysEnd ([&] { DisplayForm (Form, &Answer); }));
        EXPECT_TRUE (ScreenHas (Screen (), Case.Shown)) << ScreenText (Screen ());
      } else {
        EXPECT_EQ (DisplayForm (Form, &Answer), EFI_SUCCESS);
        EXPECT_EQ (Answer.Action, Case.Action);
      }
      // Ends this run's console so that the next Start begins afresh. The test framework calls
      // TearDown once more after the body, so it has to bear a repeated call.
      TearDown ();
    }
  }
}

// Checks the numbers drawn and the time used on the virtual clock. Without Enter a timeout of 3
// shows 3, 2, 1 and takes three seconds; with Enter only the 3 appears and no whole second passes.
TEST_F (DialogsTest, WarningCountdown)
{
  struct CASE {
    const char                 *Name;
    std::string                 Keys;
    UINT64                      Elapsed;   // seconds of the virtual clock
    std::vector<std::u16string> Numbers;
  };
  const CASE Cases[] = {
    { "3, 2, 1 and three seconds without a key", "", 3, { u"3", u"2", u"1" } },
    { "Enter ends it at once", kEnter, 0, { u"3" } },
    { "other keys are ignored", "ab", 3, { u"3", u"2", u"1" } },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start (80, 25, Case.Keys);
    FormBuilder        Builder;
    std::vector<UINT8> OpCode (5, 0);
    OpCode[0]        = EFI_IFR_WARNING_IF_OP;
    OpCode[1]        = 5;
    EFI_STRING_ID Id = Builder.Str (u"Think twice");
    std::memcpy (&OpCode[2], &Id, 2);
    // The last byte of the warning op-code is its timeout in seconds.
    OpCode[4] = 3;
    DISPLAY_STATEMENT Failing{};
    Failing.Signature = DISPLAY_STATEMENT_SIGNATURE;
    Failing.OpCode    = (EFI_IFR_OP_HEADER *)OpCode.data ();
    DISPLAY_FORM_DATA *Form    = Builder.Form ();
    Form->BrowserStatus        = DISPLAY_BROWSER_STATUS_WARNING_IF;
    Form->HighLightedStatement = &Failing;

    std::vector<std::u16string> Printed;
    mPrinted                     = &Printed;
    // Saved before the replacement below; in the other order the recorder would call itself
    // without end.
    mRealOutputString            = gST->ConOut->OutputString;
    gST->ConOut->OutputString    = RecordingOutputString;
    UINT64             Before    = hostfw::ClockNow ();
    DISPLAY_USER_INPUT Answer{};
    EXPECT_EQ (DisplayForm (Form, &Answer), EFI_SUCCESS);
    // The clock counts units of 100 ns, so ten million make a second; a started second is dropped
    // by the division.
    UINT64 Elapsed               = (hostfw::ClockNow () - Before) / 10000000;
    // Put back before Printed goes out of scope, since the recorder writes through a pointer to
    // it.
    gST->ConOut->OutputString    = mRealOutputString;
    EXPECT_EQ (Elapsed, Case.Elapsed);
    std::vector<std::u16string> Numbers;
    for (const std::u16string &Text : Printed) {
      // Picks the count-down out of everything printed: only a text that is a single digit counts,
      // which suits timeouts up to 9.
      if (Text.size () == 1 && Text[0] >= u'0' && Text[0] <= u'9') {
        Numbers.push_back (Text);
      }
    }
    EXPECT_EQ (Numbers, Case.Numbers);
    EXPECT_TRUE (ScreenHas (Screen (), "Think twice"));
    EXPECT_TRUE (ScreenHas (Screen (), "Press ENTER to continue"));
    EXPECT_EQ (Answer.Action, 0u);
    TearDown ();
  }
}

TEST_F (DialogsTest, ConfirmUnsavedChangesIgnoresTheKeyBeforeIt)
{
  struct CASE {
    std::string Keys;
    UINTN       Action;
  };
  // The first key of each script is swallowed. In "yn" the y is lost and n discards; in the last
  // case y is lost, Enter and z are ignored, and N discards.
  const CASE Cases[] = {
    { "yn", DISPLAY_ACTION_DISCARD },
    { "nY", DISPLAY_ACTION_SUBMIT },
    { "xq" + kEsc, DISPLAY_ACTION_NONE },
    { "y\rzN", DISPLAY_ACTION_DISCARD },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Keys);
    Start (80, 25, Case.Keys);
    EXPECT_EQ (ConfirmUnsavedChanges (), Case.Action);
    EXPECT_TRUE (ScreenHas (Screen (), "Changes have not saved. Save Changes and exit?"));
    EXPECT_TRUE (ScreenHas (Screen (), "Press 'Y' to save and exit, 'N' to discard and exit, 'ESC' to cancel."));
    TearDown ();
  }
}

TEST_F (DialogsTest, DialogLinesAreCentred)
{
  Start (80, 25);
  // A text of n letters is expected from column (80 - n - 1) / 2 + 1: 38 for the 5 letters of
  // "Short", 29 for the 22 letters of the longer line.
  ShowDialog (nullptr, u"", u"Short", u"A somewhat longer line", u" inverse", u"");
  std::vector<std::string> Rows = Screen ();
  // Four lines: the top border on row (25 - 2 - 5) / 2 - 1 = 8.
  EXPECT_EQ (Cells (10, (80 - 6) / 2 + 1, 5), "Short") << ScreenText (Rows);
  EXPECT_EQ (Cells (11, (80 - 23) / 2 + 1, 22), "A somewhat longer line");
  // A line starting with a space is an inverse field inside the frame.
  UINTN Column = (80 - 9) / 2 + 1;
  // The leading space only marks the line and is not part of the field, so the letters begin at
  // column 36. Cells takes the row first, AttributeAt the column.
  EXPECT_EQ (Cells (12, Column, 7), "inverse");
  EXPECT_EQ (AttributeAt (Column, 12), DISPLAY_ATTR_HIGHLIGHT);
  // The same column one row up lies inside the longer line, which shows that the inverse colour is
  // limited to its own row.
  EXPECT_EQ (AttributeAt (Column, 11), DISPLAY_ATTR_POPUP);
}

TEST_F (DialogsTest, DialogLineWiderThanTheScreen)
{
  // The scripted Enter lets the message return, and the screen is read afterwards.
  Start (40, 25, kEnter);
  ShowMessageUntilEnter (u"This message is a good deal wider than forty columns of screen");
  std::vector<std::string> Rows = Screen ();
  // Framed at the screen's width - 2: both corners on the screen, the text inside.
  bool Framed = false;
  // The byte strings are the UTF-8 forms of the top corners. Both must be on one row, because a
  // frame wider than the screen would lose its right corner.
  for (const std::string &Row : Rows) {
    if (Row.find ("\xe2\x94\x8c") != std::string::npos) {   // top left corner
      Framed = Row.find ("\xe2\x94\x90") != std::string::npos;
    }
  }
  EXPECT_TRUE (Framed) << ScreenText (Rows);
  EXPECT_TRUE (ScreenHas (Rows, "Press ENTER to continue"));
}

TEST_F (DialogsTest, HiiPopupKeys)
{
  struct CASE {
    const char             *Name;
    EFI_HII_POPUP_TYPE      Type;
    std::string             Keys;
    EFI_HII_POPUP_SELECTION Selection;
  };
  // The highlight starts on the first button and wraps at both ends: one step left from Ok reaches
  // Cancel, and three steps right over three buttons return to Yes. Letters work in either case,
  // and a letter without a button in the box is ignored.
  const CASE Cases[] = {
    { "ok: Enter", EfiHiiPopupTypeOk, "y" + kEnter, EfiHiiPopupSelectionOk },
    { "ok: o", EfiHiiPopupTypeOk, "O", EfiHiiPopupSelectionOk },
    { "ok-cancel: left wraps to Cancel", EfiHiiPopupTypeOkCancel, kLeft + kEnter, EfiHiiPopupSelectionCancel },
    { "ok-cancel: c", EfiHiiPopupTypeOkCancel, "c", EfiHiiPopupSelectionCancel },
    { "yes-no: right, Enter", EfiHiiPopupTypeYesNo, "o" + kRight + kEnter, EfiHiiPopupSelectionNo },
    { "yes-no: Y", EfiHiiPopupTypeYesNo, "Y", EfiHiiPopupSelectionYes },
    { "yes-no-cancel: right on Cancel wraps to Yes", EfiHiiPopupTypeYesNoCancel, kRight + kRight + kRight + kEnter,
      EfiHiiPopupSelectionYes },
    { "yes-no-cancel: o ignored, c", EfiHiiPopupTypeYesNoCancel, "oc", EfiHiiPopupSelectionCancel },
    { "yes-no-cancel: n", EfiHiiPopupTypeYesNoCancel, "n", EfiHiiPopupSelectionNo },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start (80, 25, Case.Keys);
    FormBuilder   Builder;
    EFI_STRING_ID Message = Builder.Str (u"Proceed?");
    // An unusual colour and cursor position, so a popup that fails to restore them shows up in the
    // checks below.
    gST->ConOut->SetAttribute (gST->ConOut, 0x2E);
    gST->ConOut->SetCursorPosition (gST->ConOut, 5, 6);
    // No valid selection, so a call that returns without storing one is noticed.
    EFI_HII_POPUP_SELECTION Selection = (EFI_HII_POPUP_SELECTION)99;
    EXPECT_EQ (gHiiPopup.CreatePopup (&gHiiPopup, EfiHiiPopupStyleInfo, Case.Type, Builder.Handle (), Message, &Selection),
               EFI_SUCCESS);
    EXPECT_EQ (Selection, Case.Selection);
    EXPECT_EQ (gST->ConOut->Mode->Attribute, 0x2E);   // the console as it was
    EXPECT_EQ (gST->ConOut->Mode->CursorColumn, 5);
    EXPECT_EQ (gST->ConOut->Mode->CursorRow, 6);
    TearDown ();
  }
}

TEST_F (DialogsTest, HiiPopupBoxes)
{
  std::u16string Thirty;
  for (int Line = 1; Line <= 30; Line++) {
    Thirty += u"Line " + std::u16string (1, (char16_t)(u'0' + Line / 10)) + std::u16string (1, (char16_t)(u'0' + Line % 10)) +
              u"\r\n";
  }
  struct CASE {
    const char         *Name;
    EFI_HII_POPUP_STYLE Style;
    EFI_HII_POPUP_TYPE  Type;
    std::u16string      Message;
    std::vector<const char *> Shown;
    // Texts that must not be on the screen, to show where a long message was cut off.
    std::vector<const char *> Absent;
  };
  // A style value outside the known ones is drawn as INFO. Of 30 lines the first 18 fit on 25 rows
  // and a row of dots replaces the rest; a line that is too wide ends in three dots, so its END is
  // gone.
  const CASE Cases[] = {
    { "style 7 is INFO", (EFI_HII_POPUP_STYLE)7, EfiHiiPopupTypeOk, u"Hello", { "INFO", "Hello", "[ Ok ]" }, {} },
    { "warning", EfiHiiPopupStyleWarning, EfiHiiPopupTypeYesNo, u"Sure?", { "WARNING", "[ Yes ]", "[ No ]" }, {} },
    { "error", EfiHiiPopupStyleError, EfiHiiPopupTypeOkCancel, u"Bad", { "ERROR", "[ Ok ]", "[Cancel]" }, {} },
    { "30 lines on 25 rows", EfiHiiPopupStyleInfo, EfiHiiPopupTypeOk, Thirty, { "Line 01", "Line 18", "......" },
      { "Line 19" } },
    { "CR LF and two breaks", EfiHiiPopupStyleInfo, EfiHiiPopupTypeOk, u"First\r\n\r\nThird", { "First", "Third" }, {} },
    { "a line wider than the console is cut", EfiHiiPopupStyleInfo, EfiHiiPopupTypeOk,
      std::u16string (100, u'w') + u"END", { "www..." }, { "END" } },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start (80, 25);
    FormBuilder   Builder;
    EFI_STRING_ID Message = Builder.Str (Case.Message);
    // Without a selection the popup is drawn and the call returns: no key is read.
    EXPECT_EQ (gHiiPopup.CreatePopup (&gHiiPopup, Case.Style, Case.Type, Builder.Handle (), Message, nullptr), EFI_SUCCESS);
    std::vector<std::string> Rows = Screen ();
    for (const char *Text : Case.Shown) {
      EXPECT_TRUE (ScreenHas (Rows, Text)) << Text << "\n" << ScreenText (Rows);
    }
    for (const char *Text : Case.Absent) {
      EXPECT_FALSE (ScreenHas (Rows, Text)) << Text;
    }
    TearDown ();
  }
}

TEST_F (DialogsTest, HiiPopupRefusesBadArgumentsBeforeDrawing)
{
  Start (80, 25);
  FormBuilder   Builder;
  EFI_STRING_ID Message = Builder.Str (u"Text");
  EFI_HII_HANDLE Handle = Builder.Handle ();
  // Taken before the refused calls and compared once after the last, so a drawing by any of the
  // four would show.
  std::string    Before = ScreenText (Screen ());
  EFI_HII_POPUP_SELECTION Selection;
  // The popup types run from 0 to 3, so 4 is the first value outside them.
  EXPECT_EQ (gHiiPopup.CreatePopup (&gHiiPopup, EfiHiiPopupStyleInfo, (EFI_HII_POPUP_TYPE)4, Handle, Message, &Selection),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (gHiiPopup.CreatePopup (&gHiiPopup, EfiHiiPopupStyleInfo, EfiHiiPopupTypeOk, nullptr, Message, &Selection),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (gHiiPopup.CreatePopup (&gHiiPopup, EfiHiiPopupStyleInfo, EfiHiiPopupTypeOk, Handle, 0, &Selection),
             EFI_INVALID_PARAMETER);
  // The handle is valid here, but the builder has added no string with this id.
  EXPECT_EQ (gHiiPopup.CreatePopup (&gHiiPopup, EfiHiiPopupStyleInfo, EfiHiiPopupTypeOk, Handle, 999, &Selection),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (ScreenText (Screen ()), Before);
}

}  // namespace
