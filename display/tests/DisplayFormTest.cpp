// DisplayForm driven with hand-built records and scripted keys: leaving, hot keys and their
// question, modal forms, the form's refresh event, and each question kind's editor through the
// keys a person presses.
#include "DisplayTestSupport.h"

#include <display/InputHandler.h>

#include "core/Core.h"

#include <support/base/MemoryAllocationLib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using displaytest::DisplayTest;
using displaytest::FormBuilder;

// Keys reach the form as the bytes a terminal sends, so a test's script is plain string addition
// read from left to right: kDown + kEnter is a move followed by a choice.
const std::string kUp       = "\x1b[A";
const std::string kDown     = "\x1b[B";
const std::string kRight    = "\x1b[C";
const std::string kLeft     = "\x1b[D";
const std::string kPageDown = "\x1b[6~";
const std::string kDelete   = "\x1b[3~";
const std::string kF9       = "\x1b[20~";
const std::string kF10      = "\x1b[21~";
const std::string kEsc      = "\x1b\x1b";   // the second ESC shows the first starts no sequence
const std::string kEnter    = "\r";

// Hot keys are registered by scan code, while kF9 and kF10 above are the bytes typed. The hot-key
// test needs both halves to name the same key.
constexpr UINT16 kScanF9  = 0x13;
constexpr UINT16 kScanF10 = 0x14;

// A numeric op-code with its own range.
std::vector<UINT8>
NumericOpCode (FormBuilder &Builder, UINT16 QuestionId, const std::u16string &Prompt, UINT8 Flags, UINT64 Minimum,
               UINT64 Maximum, UINT64 Step)
{
  // The low two bits of Flags give the width as a power of two: 0, 1, 2, 3 mean 1, 2, 4, 8 bytes.
  // Three values of that width follow the 14 fixed bytes, so a 16-bit question takes 14 + 3 * 2 =
  // 20 bytes.
  UINTN              Size = (UINTN)1 << (Flags & 3);
  std::vector<UINT8> Op (14 + 3 * Size, 0);
  Op[0] = EFI_IFR_NUMERIC_OP;
  Op[1] = (UINT8)Op.size ();
  EFI_STRING_ID Id = Builder.Str (Prompt);
  // The fields are placed by byte offset: prompt at 2, question id at 6, flags at 13, the range
  // from 14 on. Bytes not written here, such as the help id at 4, stay 0.
  std::memcpy (&Op[2], &Id, 2);
  std::memcpy (&Op[6], &QuestionId, 2);
  Op[13]           = Flags;
  UINT64 Values[3] = { Minimum, Maximum, Step };
  for (UINTN Index = 0; Index < 3; Index++) {
    // Copies the low Size bytes of each 64-bit value, which relies on little-endian order. A
    // negative limit is passed as its bit pattern in the question's width: 0xFF9C in two bytes is
    // -100.
    std::memcpy (&Op[14 + Index * Size], &Values[Index], Size);
  }
  return Op;
}

// Adds the numeric op-code and sets the current value, with the value type picked by the same
// width bits as the op-code so that the two agree. Value is a raw bit pattern and is not
// sign-extended: -1 in 8 bits is passed as 0xFF.
DISPLAY_STATEMENT *
AddNumeric (FormBuilder &Builder, UINT16 QuestionId, const std::u16string &Prompt, UINT8 Flags, UINT64 Minimum,
            UINT64 Maximum, UINT64 Step, UINT64 Value)
{
  DISPLAY_STATEMENT *Statement      = Builder.Raw (NumericOpCode (Builder, QuestionId, Prompt, Flags, Minimum, Maximum, Step));
  static constexpr UINT8 kTypes[4]  = { EFI_IFR_TYPE_NUM_SIZE_8, EFI_IFR_TYPE_NUM_SIZE_16, EFI_IFR_TYPE_NUM_SIZE_32,
                                        EFI_IFR_TYPE_NUM_SIZE_64 };
  Statement->CurrentValue.Type      = kTypes[Flags & 3];
  Statement->CurrentValue.Value.u64 = Value;
  return Statement;
}

// One-of options with values 1..N (8-bit) and texts.
struct OPTIONS {
  // The statement's option list links the records, and each record points into its op-code bytes.
  // Both are allocated one by one so that growing these vectors does not move them. An OPTIONS
  // object must live as long as anything walks the list.
  std::vector<std::unique_ptr<std::vector<UINT8>>> OpCodes;
  std::vector<std::unique_ptr<DISPLAY_OPTION>>     Records;
};

// Builds one option per text and links it to the statement. The values count up from 1 in the
// order of Texts, which leaves 0 free to mean "no value" in the tests. Type has to match the type
// of the question's current value.
void
AddOptions (FormBuilder &Builder, OPTIONS &Options, DISPLAY_STATEMENT *Statement, const std::vector<std::u16string> &Texts,
            UINT8 Type = EFI_IFR_TYPE_NUM_SIZE_8)
{
  for (size_t Index = 0; Index < Texts.size (); Index++) {
    // The length byte counts the bytes in use, 7 with an 8-bit value and 8 with a 16-bit one, and
    // not the 14 bytes allocated.
    auto Op = std::make_unique<std::vector<UINT8>> (7 + 7, 0);   // room for any value width
    (*Op)[0] = EFI_IFR_ONE_OF_OPTION_OP;
    (*Op)[1] = (UINT8)(6 + (Type == EFI_IFR_TYPE_NUM_SIZE_16 ? 2 : 1));
    EFI_STRING_ID Id = Builder.Str (Texts[Index]);
    std::memcpy (&(*Op)[2], &Id, 2);
    (*Op)[5]    = Type;
    // The first text gets 1. With an 8-bit type just the low byte is stored, so a list must stay
    // at 255 texts or fewer to keep its values distinct.
    UINT16 Value = (UINT16)(Index + 1);
    std::memcpy (&(*Op)[6], &Value, Type == EFI_IFR_TYPE_NUM_SIZE_16 ? 2 : 1);
    auto Record          = std::make_unique<DISPLAY_OPTION> ();
    Record->Signature    = DISPLAY_OPTION_SIGNATURE;
    // The pointer is taken before Op is moved into Options. Moving a unique_ptr hands over the
    // vector without relocating its bytes, so the pointer stays valid.
    Record->OptionOpCode = (EFI_IFR_ONE_OF_OPTION *)Op->data ();
    // Appending at the tail keeps the list in the order of Texts, which the popup and ordered-list
    // tests count on when they step with the arrows.
    InsertTailList (&Statement->OptionListHead, &Record->Link);
    Options.OpCodes.push_back (std::move (Op));
    Options.Records.push_back (std::move (Record));
  }
}

// Joins the rows with a line break after each. The same text serves as the failure message and as
// the search text for ScreenHas.
std::string
ScreenText (const std::vector<std::string> &Rows)
{
  std::string Out;
  for (const std::string &Row : Rows) {
    Out += Row + "\n";
  }
  return Out;
}

bool
ScreenHas (const std::vector<std::string> &Rows, const std::string &Text)
{
  // Because of the line breaks, a text is found only if it stands within a single row. A message
  // wrapped over two rows has to be looked up by one of its parts.
  return ScreenText (Rows).find (Text) != std::string::npos;
}

// Runs whole forms through DisplayForm. Show is for scripts that make the call return,
// ShowUntilKeysEnd for scripts that stop while something is still open on the screen. Both leave
// their result in mAnswer.
class DisplayFormTest : public DisplayTest {
protected:
  // The answer is zeroed first, so an Action of 0 or a null Buffer seen afterwards is not left
  // over from an earlier case. Zeroing also drops the old Buffer pointer, so FreeAnswerBuffer has
  // to run before the next Show.
  EFI_STATUS Show (FormBuilder &Builder)
  {
    mAnswer = {};
    return DisplayForm (Builder.Form (), &mAnswer);
  }
  // Runs the form until the key script is used up while the engine waits for a key; the screen
  // then shows what the person sees at that moment.
  void ShowUntilKeysEnd (FormBuilder &Builder)
  {
    mAnswer = {};
    // With this switch on, the end of the key script arrives as an exception that can be caught
    // here, and the test goes on to read the screen.
    hostfw::SetExitThrows (true);
    bool Ended = false;
    try {
      DisplayForm (Builder.Form (), &mAnswer);
    } catch (const hostfw::MachineExitException &) {
      Ended = true;
    }
    // Switched back before the checks, so that the setting does not reach later calls.
    hostfw::SetExitThrows (false);
    EXPECT_TRUE (Ended) << "the call ended before its keys did";
    // The exception leaves DisplayForm in the middle of its loop, past the code that follows it.
    // The menu lines and the depth count are therefore put back by hand; otherwise the next form
    // would start with old lines and look like a nested call.
    FreeMenuLines ();
    gDisplayFormDepth = 0;
  }
  // A string, password or ordered-list answer carries a pool buffer that the caller has to free.
  // Clearing the pointer makes a second call do nothing.
  void FreeAnswerBuffer ()
  {
    if (mAnswer.InputValue.Buffer != nullptr) {
      FreePool (mAnswer.InputValue.Buffer);
      mAnswer.InputValue.Buffer = nullptr;
    }
  }
};

// Each case runs on a fresh form with the same two statements and three hot keys. The question a
// hot key opens takes y, Y, N and Esc as answers and ignores other keys: in the F9 case "x" has no
// effect and the "y" after it confirms.
TEST_F (DisplayFormTest, LeavingAndHotKeys)
{
  struct CASE {
    const char *Name;
    std::string Keys;
    bool        FrontPage;
    bool        Modal;
    UINT32      Action;
    UINT16      DefaultId;
    const char *Shown;   // on the screen when the call ends, or nullptr
  };
  // The script must hold enough keys for every step. In "F10 asks, Esc returns" the first Esc
  // closes the question and the second one leaves the form. In the modal case Esc, F10 and F2 pass
  // without effect, and the last Enter selects a statement.
  const CASE Cases[] = {
    { "Esc leaves a form", kEsc, false, false, DISPLAY_ACTION_FORM_EXIT, 0, nullptr },
    { "Esc on the front page stays; F10 y submits", kEsc + kF10 + "y", true, false, DISPLAY_ACTION_SUBMIT, 0, nullptr },
    { "F10 asks, N returns, Esc leaves", kF10 + "N" + kEsc, false, false, DISPLAY_ACTION_FORM_EXIT, 0, nullptr },
    { "F10 asks", kF10 + "x", false, false, 0, 0, "Save configuration changes?" },
    { "F10 asks, Esc returns", kF10 + kEsc + kEsc, false, false, DISPLAY_ACTION_FORM_EXIT, 0, nullptr },
    { "F10 Y submits", kF10 + "Y", false, false, DISPLAY_ACTION_SUBMIT, 0, nullptr },
    { "F9 y loads defaults with its store", kF9 + "x" + "y", false, false, DISPLAY_ACTION_DEFAULT, 7,
      "Load default configuration?" },
    { "F2 submit and exit asks both", "\x1bOQ" "y", false, false, DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT, 0,
      "Save configuration changes and exit?" },
    { "a modal form ignores Esc and hot keys", kEsc + kF10 + "\x1bOQ" + kEnter, false, true, 0, 0, nullptr },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start (80, 25, Case.Keys);
    FormBuilder Builder;
    Builder.Action (1, u"Do it");
    Builder.Text (u"Plain text");
    Builder.HotKey (kScanF10, DISPLAY_ACTION_SUBMIT, u"F10=Save");
    Builder.HotKey (kScanF9, DISPLAY_ACTION_DEFAULT, u"F9=Reset to Defaults", 7);
    Builder.HotKey (0x0C /* F2 */, DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT, u"F2=Save and Exit");
    if (Case.FrontPage) {
      // The front page is told by its form set GUID in the scanned op-codes, not by a flag on the
      // form.
      Builder.Scanned (FormBuilder::FormSetOpCode (FrontPageFormSetGuid));
    }
    if (Case.Modal) {
      Builder.Form ()->Attribute |= DISPLAY_FORM_MODAL;
    }
    // Action 0 together with an expected text marks the case in which the question is still open
    // when the keys run out. The modal case also has Action 0 but expects no text, so it goes
    // through Show and must return.
    if (Case.Action == 0 && Case.Shown != nullptr) {
      ShowUntilKeysEnd (Builder);   // the question waits
    } else {
      EXPECT_EQ (Show (Builder), EFI_SUCCESS);
    }
    EXPECT_EQ (mAnswer.Action, Case.Action);
    EXPECT_EQ (mAnswer.DefaultId, Case.DefaultId);
    // This is the modal case: Action 0 means that a statement was chosen, and the highlight is
    // still on the first one because none of the earlier keys moved it.
    if (Case.Action == 0 && Case.Shown == nullptr) {
      EXPECT_EQ (mAnswer.SelectedStatement, StatementFromLink (GetFirstNode (&Builder.Form ()->StatementListHead)));
    }
    if (Case.Shown != nullptr) {
      EXPECT_TRUE (ScreenHas (Screen (), Case.Shown)) << ScreenText (Screen ());
    }
    // Start and TearDown are paired by hand for each case. GoogleTest calls TearDown once more
    // after the test body, so it has to bear a second call with nothing left to undo.
    TearDown ();
  }
}

// Texts the browser marks read-only, as it does for statements a person cannot act on.
TEST_F (DisplayFormTest, OnlyTextsPaintNoHighlightAndEscLeaves)
{
  // Enter, space and down come before Esc. If one of them acted on a text, the call would end
  // early and the answer would not be FORM_EXIT.
  Start (80, 25, kEnter + " " + kDown + kEsc);
  FormBuilder Builder;
  Builder.Subtitle (u"A subtitle");
  Builder.Text (u"Some text")->Attribute = DISPLAY_STATEMENT_READ_ONLY;
  EXPECT_EQ (Show (Builder), EFI_SUCCESS);
  EXPECT_EQ (mAnswer.Action, (UINT32)DISPLAY_ACTION_FORM_EXIT);
  // Checks every menu row cell by cell. The first 50 columns cover the statements and stop short
  // of the help column on the right.
  for (UINTN Row = MenuTopRow (); Row <= MenuBottomRow (); Row++) {
    for (UINTN Column = 0; Column < 50; Column++) {
      EXPECT_NE (AttributeAt (Column, Row), DISPLAY_ATTR_HIGHLIGHT) << Column << "," << Row;
    }
  }
}

// Movement through the loop: the answer names the line Enter was pressed on, and the screen
// shows it lit.
TEST_F (DisplayFormTest, MovementThroughTheLoop)
{
  // Twenty moves are more than the menu rows can hold on a 25-row screen, so this script forces
  // the list to scroll.
  std::string Downs;
  for (int Index = 0; Index < 20; Index++) {
    Downs += kDown;
  }
  struct CASE {
    const char *Name;
    std::string Keys;
    int         Selected;   // index of the action answered
  };
  // Selected counts from 0. "vvv^" goes down to 3 and back up to 2. Up and then down crosses the
  // wrap twice, 0 to 39 to 0. One page down from the first action lands on index 15.
  const CASE Cases[] = {
    { "Enter on the first", kEnter, 0 },
    { "twenty downs scroll", Downs + kEnter, 20 },
    { "up on the first wraps to the last", kUp + kEnter, 39 },
    { "down on the last wraps to the first", kUp + kDown + kEnter, 0 },
    { "^ and v move too", "vvv^" + kEnter, 2 },
    { "page down", kPageDown + kEnter, 15 },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start (80, 25, Case.Keys);
    FormBuilder                      Builder;
    std::vector<DISPLAY_STATEMENT *> Actions;
    // The labels have two digits, Action 00 to Action 39. With a single digit, "Action 2" would
    // also match the start of "Action 20" in the row search below.
    for (int Index = 0; Index < 40; Index++) {
      Actions.push_back (Builder.Action ((UINT16)(Index + 1),
                                         u"Action " + std::u16string (1, (char16_t)(u'0' + Index / 10)) +
                                           std::u16string (1, (char16_t)(u'0' + Index % 10))));
    }
    EXPECT_EQ (Show (Builder), EFI_SUCCESS);
    EXPECT_EQ (mAnswer.Action, 0u);
    EXPECT_EQ (mAnswer.SelectedStatement, Actions[Case.Selected]) << ScreenText (Screen ());
    std::string Name = "Action " + std::string (1, (char)('0' + Case.Selected / 10)) + std::string (1, (char)('0' + Case.Selected % 10));
    // Stays false if the label is on no visible row, so the check covers scrolling as well as
    // colour. Prompts start in column 3.
    bool Lit = false;
    for (UINTN Row = MenuTopRow (); Row <= MenuBottomRow (); Row++) {
      if (Cells (Row, 3, Name.size ()) == Name) {
        Lit = AttributeAt (3, Row) == DISPLAY_ATTR_HIGHLIGHT;
      }
    }
    EXPECT_TRUE (Lit) << ScreenText (Screen ());
    TearDown ();
  }
}

// The form's refresh event must end the call with no key pressed, and the answer must still name
// the highlighted line so that a caller can restore it.
TEST_F (DisplayFormTest, RefreshEventEndsTheCallAndKeepsTheHighlight)
{
  Start (80, 25, kDown);
  FormBuilder Builder;
  Builder.Action (1, u"First");
  DISPLAY_STATEMENT *Second = Builder.Action (2, u"Second");
  EFI_EVENT          Refresh = nullptr;
  // A plain event without a notify function: it is there to be waited on by the form.
  ASSERT_EQ (gBS->CreateEvent (0, TPL_CALLBACK, nullptr, nullptr, &Refresh), EFI_SUCCESS);
  // Signalled once the down arrow was read: a timer that fires at once.
  EFI_EVENT Timer = nullptr;
  // The timer's notify function receives Refresh as its context and signals it, which needs no
  // global variable.
  ASSERT_EQ (gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                               [] (EFI_EVENT, VOID *Context) { gBS->SignalEvent ((EFI_EVENT)Context); }, Refresh, &Timer),
             EFI_SUCCESS);
  // Timer units are 100 ns, so 1000000 is 0.1 s. The down arrow is in the script from the start
  // and is taken first, which is why the answer names Second and not First.
  ASSERT_EQ (gBS->SetTimer (Timer, TimerRelative, 1000000), EFI_SUCCESS);
  Builder.Form ()->FormRefreshEvent = Refresh;
  EXPECT_EQ (Show (Builder), EFI_SUCCESS);
  EXPECT_EQ (mAnswer.Action, (UINT32)DISPLAY_ACTION_NONE);
  EXPECT_EQ (mAnswer.SelectedStatement, Second);
  // The timer goes first, since its notify function uses Refresh.
  gBS->CloseEvent (Timer);
  gBS->CloseEvent (Refresh);
}

TEST_F (DisplayFormTest, CheckboxTogglesWithoutPopup)
{
  // The list needs elements of one type, hence the explicit std::string around the blank. Each
  // script is a single key: if a popup opened, there would be no second key to close it.
  for (const std::string &Keys : { kEnter, std::string (" ") }) {
    Start (80, 25, Keys);
    FormBuilder        Builder;
    DISPLAY_STATEMENT *Box           = Builder.Checkbox (1, u"Enable");
    Box->CurrentValue.Type           = EFI_IFR_TYPE_BOOLEAN;
    // Starts as TRUE so that the toggled value, FALSE, is a real change. The zeroed answer alone
    // would also read FALSE, which is why the type and the statement are checked too.
    Box->CurrentValue.Value.b        = TRUE;
    EXPECT_EQ (Show (Builder), EFI_SUCCESS);
    EXPECT_EQ (mAnswer.SelectedStatement, Box);
    EXPECT_EQ (mAnswer.InputValue.Type, EFI_IFR_TYPE_BOOLEAN);
    EXPECT_EQ (mAnswer.InputValue.Value.b, FALSE);
    EXPECT_EQ (mAnswer.Action, 0u);
    TearDown ();
  }
}

// Follows each question from its painted text through typing to the committed value. A digit that
// would pass the maximum is dropped and the rest is kept, while a number below the minimum can be
// typed but not committed.
TEST_F (DisplayFormTest, NumericTextsAndTyping)
{
  // Each constant joins a width with a way of showing the number. The same byte 0xFF is -1, 255 or
  // FF depending on the display bits.
  constexpr UINT8 kU8  = EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC;
  constexpr UINT8 kS8  = EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_INT_DEC;
  constexpr UINT8 kS16 = EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_INT_DEC;
  constexpr UINT8 kH8  = EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_HEX;
  constexpr UINT8 kU64 = EFI_IFR_NUMERIC_SIZE_8 | EFI_IFR_DISPLAY_UINT_DEC;
  struct CASE {
    const char *Name;
    UINT8       Flags;
    // Raw bit patterns in the question's width, also for signed ranges: 0xF6 to 0 in 8 bits is -10
    // to 0. In these cases Minimum and Maximum both 0 set no limit, so 255 is accepted.
    UINT64      Minimum, Maximum, Step, Value;
    std::string Keys;
    const char *Shown;      // the option text before the keys
    UINT64      Answer;     // the committed value
  };
  // For "255" in 0-200 the digits give 2, then 25, and the last 5 is dropped, so 25 is committed.
  // "-101" stops at -10, which is 0xFFF6. The twenty digits of 2^64 lose their last one. "\x7f" is
  // a backspace, and its string is split from "6" because the hexadecimal escape would otherwise
  // swallow that digit. "+" and "-" act on the highlighted line without opening an editor.
  const CASE Cases[] = {
    { "signed -1", kS8, 0x80, 0x7F, 1, 0xFF, kEnter + kEnter, "[-1]", 0xFF },
    { "unsigned 255", kU8, 0, 0, 1, 0xFF, kEnter + kEnter, "[255]", 0xFF },
    { "hexadecimal FF", kH8, 0, 0, 1, 0xFF, kEnter + kEnter, "[FF]", 0xFF },
    { "25 typed", kU8, 0, 200, 1, 7, kEnter + "25" + kEnter, "[7]", 25 },
    { "255 refused in 0-200", kU8, 0, 200, 1, 7, kEnter + "255" + kEnter, "[7]", 25 },
    { "-101 refused in -100..100", kS16, 0xFF9C, 100, 1, 0, kEnter + "-101" + kEnter, "[0]", 0xFFF6 },
    { "3 in 5-10: Enter shows !! and waits", kU8, 5, 10, 1, 7, kEnter + "3" + kEnter + "\x7f" "6" + kEnter, "[7]", 6 },
    { "-10..0 takes 0", kS8, 0xF6, 0, 1, 0xFB, kEnter + "0" + kEnter, "[-5]", 0 },
    { "hex aF", kH8, 0, 0, 1, 0, kEnter + "aF" + kEnter, "[0]", 0xAF },
    { "hex g shows !!", kH8, 0, 0, 1, 0, kEnter + "g1" + kEnter, "[0]", 1 },
    { "2^64 refused", kU64, 0, 0, 1, 0, kEnter + "18446744073709551616" + kEnter, "[0]", 1844674407370955161ULL },
    { "Enter alone keeps the value", kU8, 0, 200, 1, 9, kEnter + kEnter, "[9]", 9 },
    { "up arrow acts as Enter", kU8, 0, 200, 1, 9, kEnter + "12" + kUp, "[9]", 12 },
    { "+ at the maximum wraps", kU8, 0, 200, 10, 200, "+", "[200]", 0 },
    { "- at the minimum wraps", kU8, 3, 200, 10, 3, "-", "[3]", 200 },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start (80, 25, Case.Keys);
    FormBuilder        Builder;
    DISPLAY_STATEMENT *Number =
      AddNumeric (Builder, 1, u"Number", Case.Flags, Case.Minimum, Case.Maximum, Case.Step, Case.Value);
    // Paints once before any key is read, because Show returns after the keys and could no longer
    // tell what the old value looked like. End closes this round before Show starts its own.
    ASSERT_EQ (Begin (Builder.Form ()), EFI_SUCCESS);
    PaintMenu ();
    EXPECT_TRUE (ScreenHas (Screen (), Case.Shown)) << ScreenText (Screen ());
    End ();
    EXPECT_EQ (Show (Builder), EFI_SUCCESS);
    EXPECT_EQ (mAnswer.SelectedStatement, Number);
    EXPECT_EQ (mAnswer.InputValue.Type, Number->CurrentValue.Type);
    UINTN Bytes = (UINTN)1 << (Case.Flags & 3);
    // Just the bytes of the question's width are compared: two bytes give the mask 0xFFFF. Eight
    // bytes are handled apart because shifting a 64-bit value by 64 is undefined.
    UINT64 Mask = Bytes == 8 ? ~0ULL : (1ULL << (8 * Bytes)) - 1;
    EXPECT_EQ (mAnswer.InputValue.Value.u64 & Mask, Case.Answer);
    TearDown ();
  }
}

// "g" is no decimal digit, so the mark must stand while the editor is still open; the script
// therefore ends there and does not commit.
TEST_F (DisplayFormTest, NumericErrorMarkWhileTyping)
{
  Start (80, 25, kEnter + "g");
  FormBuilder Builder;
  AddNumeric (Builder, 1, u"Number", EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC, 0, 200, 1, 5);
  ShowUntilKeysEnd (Builder);
  // Cells takes the row first, AttributeAt the column first. Both calls look at row 24, column 26.
  EXPECT_EQ (Cells (24, 26, 2), "!!");
  EXPECT_EQ (AttributeAt (26, 24), DISPLAY_ATTR_INPUT_ERROR);
}

// The fields are edited in the order month, day, year, so one right arrow reaches the day and two
// reach the year. The day is corrected whenever the new month or year does not have it.
TEST_F (DisplayFormTest, DateFieldsClampTheDay)
{
  struct CASE {
    const char  *Name;
    EFI_HII_DATE Date;
    std::string  Keys;
    EFI_HII_DATE Answer;
  };
  // The values are written year, month, day. Month 2 turns day 31 into 28 in 2019, while typing
  // 2021 over a leap year ends on day 1. Typing "31" in April keeps the 3 and drops the 1. "+" on
  // December wraps to January and leaves the year alone.
  const CASE Cases[] = {
    { "month of 01/31/2019 to 2", { 2019, 1, 31 }, kEnter + "2" + kEnter, { 2019, 2, 28 } },
    { "year of 02/29/2020 to 2021", { 2020, 2, 29 }, kRight + kRight + kEnter + "2021" + kEnter, { 2021, 2, 1 } },
    { "+ on the month of 12/31/2019", { 2019, 12, 31 }, "+", { 2019, 1, 31 } },
    { "- on the day 1 of April wraps to 30", { 2021, 4, 1 }, kRight + "-", { 2021, 4, 30 } },
    { "day 31 refused in April", { 2021, 4, 5 }, kRight + kEnter + "31" + kEnter, { 2021, 4, 3 } },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start (80, 25, Case.Keys);
    FormBuilder        Builder;
    DISPLAY_STATEMENT *Date       = Builder.Date (1, u"Date");
    Date->CurrentValue.Value.date = Case.Date;
    EXPECT_EQ (Show (Builder), EFI_SUCCESS);
    EXPECT_EQ (mAnswer.SelectedStatement, Date);
    EXPECT_EQ (mAnswer.InputValue.Type, EFI_IFR_TYPE_DATE);
    EXPECT_EQ (mAnswer.InputValue.Value.date.Year, Case.Answer.Year);
    EXPECT_EQ (mAnswer.InputValue.Value.date.Month, Case.Answer.Month);
    EXPECT_EQ (mAnswer.InputValue.Value.date.Day, Case.Answer.Day);
    TearDown ();
  }
}

TEST_F (DisplayFormTest, DateAndTimeTextsWithUnknownFields)
{
  Start (80, 25);
  FormBuilder        Builder;
  DISPLAY_STATEMENT *Date       = Builder.Date (1, u"Date");
  // All bits set marks a field as unknown; it is painted as question marks in the field's usual
  // width.
  Date->CurrentValue.Value.date = { 0xFFFF, 0xFF, 0xFF };
  DISPLAY_STATEMENT *Time       = Builder.Time (2, u"Time");
  Time->CurrentValue.Value.time = { 9, 5, 0 };
  ASSERT_EQ (Begin (Builder.Form ()), EFI_SUCCESS);
  PaintMenu ();
  EXPECT_TRUE (ScreenHas (Screen (), "[?\?/?\?/?\?\?\?]")) << ScreenText (Screen ());
  EXPECT_TRUE (ScreenHas (Screen (), "[09:05:00]")) << ScreenText (Screen ());
}

// An answer is given only when the popup closes with another value. Enter on the current option
// and Esc both return to the form, which is why those scripts need one more Esc to end the call.
TEST_F (DisplayFormTest, OneOfPopup)
{
  struct CASE {
    const char *Name;
    UINT8       Value;
    std::string Keys;
    EFI_STATUS  Status;
    UINT8       Answer;   // 0: no value in the answer
  };
  const CASE Cases[] = {
    { "down picks the next", 2, kEnter + kDown + kEnter, EFI_SUCCESS, 3 },
    { "Enter unchanged repaints, Esc leaves", 2, kEnter + kEnter + kEsc, EFI_SUCCESS, 0 },
    { "Esc in the popup keeps the value", 2, kEnter + kEsc + kEsc, EFI_SUCCESS, 0 },
    { "last of 30 opens scrolled; up then Enter", 30, kEnter + kUp + kEnter, EFI_SUCCESS, 29 },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start (80, 25, Case.Keys);
    FormBuilder        Builder;
    OPTIONS            Options;
    DISPLAY_STATEMENT *OneOf       = Builder.OneOf (1, u"Choice");
    OneOf->CurrentValue.Type       = EFI_IFR_TYPE_NUM_SIZE_8;
    OneOf->CurrentValue.Value.u8   = Case.Value;
    std::vector<std::u16string> Texts;
    // Gives "Option A01" to "Option Z26" and then "Option A27" to "Option D30". Thirty options are
    // more than the popup can show, so value 30 opens it scrolled.
    for (int Index = 1; Index <= 30; Index++) {
      Texts.push_back (u"Option " + std::u16string (1, (char16_t)(u'A' + (Index - 1) % 26)) +
                       std::u16string (1, (char16_t)(u'0' + Index / 10)) + std::u16string (1, (char16_t)(u'0' + Index % 10)));
    }
    AddOptions (Builder, Options, OneOf, Texts);
    EXPECT_EQ (Show (Builder), Case.Status);
    if (Case.Answer != 0) {
      EXPECT_EQ (mAnswer.InputValue.Type, EFI_IFR_TYPE_NUM_SIZE_8);
      EXPECT_EQ (mAnswer.InputValue.Value.u8, Case.Answer);
      EXPECT_EQ (mAnswer.Action, 0u);
    } else {
      EXPECT_EQ (mAnswer.Action, (UINT32)DISPLAY_ACTION_FORM_EXIT);
    }
    TearDown ();
  }
}

// Here the popup is left open to look at its position. In the test above it has closed by the time
// the call returns.
TEST_F (DisplayFormTest, OneOfPopupOpensScrolledToTheValue)
{
  Start (80, 25, kEnter);
  FormBuilder        Builder;
  OPTIONS            Options;
  DISPLAY_STATEMENT *OneOf     = Builder.OneOf (1, u"Choice");
  OneOf->CurrentValue.Type     = EFI_IFR_TYPE_NUM_SIZE_8;
  OneOf->CurrentValue.Value.u8 = 30;
  std::vector<std::u16string> Texts;
  for (int Index = 1; Index <= 30; Index++) {
    Texts.push_back (u"Item" + std::u16string (1, (char16_t)(u'0' + Index / 10)) + std::u16string (1, (char16_t)(u'0' + Index % 10)));
  }
  AddOptions (Builder, Options, OneOf, Texts);
  ShowUntilKeysEnd (Builder);
  std::vector<std::string> Rows = Screen ();
  // Menu rows 3-19: the popup fills them, the current value on its last row in view.
  UINTN LastInView = gMenuArea.BottomRow - 2;
  EXPECT_NE (Rows[LastInView].find ("Item30"), std::string::npos) << ScreenText (Rows);
  // The first option has to be out of view; together with the mark on the top row this shows that
  // the list was scrolled and not merely drawn from its end.
  EXPECT_FALSE (ScreenHas (Rows, "Item01"));
  EXPECT_NE (Rows[gMenuArea.TopRow].find ("\xe2\x96\xb2"), std::string::npos) << "the up mark";
}

// A stored array that does not fit the options is repaired and answered after a single Enter,
// without a move in the popup. An array in good order is answered only if its order was changed.
TEST_F (DisplayFormTest, OrderedListRepairAndReorder)
{
  struct CASE {
    const char          *Name;
    std::vector<UINT8>   Stored;
    std::string          Keys;
    std::vector<UINT8>   Answer;   // empty: no array answered
    UINT32               Action;
  };
  // In 2,1,0 the 0 is no entry, so the missing option 3 is appended and gives 2,1,3. In 2,9,1 the
  // 9 matches no option, and the whole order falls back to that of the list, 1,2,3. Once the popup
  // is open, "-" swaps 2 with the 1 below it.
  const CASE Cases[] = {
    { "2,1,0 over 1,2,3 repairs to 2,1,3", { 2, 1, 0 }, kEnter, { 2, 1, 3 }, 0 },
    { "an entry without option repairs to the list", { 2, 9, 1 }, kEnter, { 1, 2, 3 }, 0 },
    { "+ on the first entry changes nothing", { 2, 1, 3 }, kEnter + "+" + kEnter + kEsc, {}, DISPLAY_ACTION_FORM_EXIT },
    { "- moves the first down", { 2, 1, 3 }, kEnter + "-" + kEnter, { 1, 2, 3 }, 0 },
    { "Esc restores the order", { 3, 1, 2 }, kEnter + "-" + kEsc + kEsc, {}, DISPLAY_ACTION_FORM_EXIT },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start (80, 25, Case.Keys);
    FormBuilder        Builder;
    OPTIONS            Options;
    DISPLAY_STATEMENT *List = Builder.OrderedList (1, u"Order");
    ((UINT8 *)List->OpCode)[13] = 3;   // at most 3 entries
    // The form gets a copy and not Case.Stored itself, so that the two can be compared after the
    // call.
    std::vector<UINT8> Array     = Case.Stored;
    List->CurrentValue.Type      = EFI_IFR_TYPE_BUFFER;
    List->CurrentValue.Buffer    = Array.data ();
    List->CurrentValue.BufferLen = (UINT16)Array.size ();
    AddOptions (Builder, Options, List, { u"One", u"Two", u"Three" });
    EXPECT_EQ (Show (Builder), EFI_SUCCESS);
    EXPECT_EQ (mAnswer.Action, Case.Action);
    if (Case.Answer.empty ()) {
      EXPECT_EQ (mAnswer.InputValue.Buffer, nullptr);
    } else {
      ASSERT_NE (mAnswer.InputValue.Buffer, nullptr);
      // The answer has as many bytes as the stored array, one per entry.
      ASSERT_EQ (mAnswer.InputValue.BufferLen, Case.Answer.size ());
      EXPECT_EQ (std::vector<UINT8> (mAnswer.InputValue.Buffer, mAnswer.InputValue.Buffer + Case.Answer.size ()),
                 Case.Answer);
      EXPECT_EQ (mAnswer.SelectedStatement, List);
    }
    EXPECT_EQ (Array, Case.Stored);   // the browser's array is never written
    if (Case.Answer.empty ()) {
      // Esc or no change: the options stand in the stored order again.
      std::vector<UINT8> Order;
      // Moving entries in the popup relinks this list. Reading the values back in list order shows
      // whether a cancelled move was undone.
      for (LIST_ENTRY *Link = GetFirstNode (&List->OptionListHead); !IsNull (&List->OptionListHead, Link);
           Link = GetNextNode (&List->OptionListHead, Link)) {
        Order.push_back (OptionFromLink (Link)->OptionOpCode->Value.u8);
      }
      EXPECT_EQ (Order, Case.Stored);
    }
    FreeAnswerBuffer ();
    TearDown ();
  }
}

// Minimum and maximum count characters. The entry starts empty, so the answers hold just what was
// typed and nothing of the current text "old".
TEST_F (DisplayFormTest, StringEntryLimits)
{
  struct CASE {
    const char    *Name;
    UINT8          Minimum, Maximum;
    std::string    Keys;
    std::u16string Answer;   // empty: nothing answered
  };
  // After "abd" one left arrow puts the cursor before the d, and c goes in there. After "abc" two
  // left arrows put it before the b, which delete removes. The text that is too short needs one
  // Enter to submit it, one to close the message and an Esc to leave the form.
  const CASE Cases[] = {
    { "eight of nine taken", 0, 8, kEnter + "abcdefghi" + kEnter, u"abcdefgh" },
    { "a full text fills storage without a terminator", 0, 8, kEnter + "12345678" + kEnter, u"12345678" },
    { "backspace and insert", 0, 8, kEnter + "abd" + kLeft + "c" + kEnter, u"abcd" },
    { "delete at the cursor", 0, 8, kEnter + "abc" + kLeft + kLeft + kDelete + kEnter, u"ac" },
    { "too short cancels", 4, 8, kEnter + "abc" + kEnter + kEnter + kEsc, u"" },
    { "Esc cancels", 0, 8, kEnter + "abc" + kEsc + kEsc, u"" },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start (80, 25, Case.Keys);
    FormBuilder        Builder;
    DISPLAY_STATEMENT *Text          = Builder.StringQuestion (1, u"Name");
    ((UINT8 *)Text->OpCode)[13]      = Case.Minimum;
    ((UINT8 *)Text->OpCode)[14]      = Case.Maximum;
    // The storage of a string question: its maximum of characters, no room for a terminator.
    std::vector<CHAR16> Current (Case.Maximum, 0);
    Text->CurrentValue.Type          = EFI_IFR_TYPE_STRING;
    Text->CurrentValue.Buffer        = (UINT8 *)Current.data ();
    // The length is in bytes: eight characters of two bytes give 16.
    Text->CurrentValue.BufferLen     = (UINT16)(Current.size () * 2);
    Text->CurrentValue.Value.string  = Builder.Str (u"old");
    EXPECT_EQ (Show (Builder), EFI_SUCCESS);
    if (Case.Answer.empty ()) {
      EXPECT_EQ (mAnswer.InputValue.Buffer, nullptr);
      EXPECT_EQ (mAnswer.Action, (UINT32)DISPLAY_ACTION_FORM_EXIT);
    } else {
      ASSERT_NE (mAnswer.InputValue.Buffer, nullptr);
      // The answered length is that of the whole storage, 16 bytes for a maximum of 8, even when
      // the text is just "ac".
      EXPECT_EQ (mAnswer.InputValue.BufferLen, Current.size () * 2);
      const char16_t *Answered = (const char16_t *)mAnswer.InputValue.Buffer;
      EXPECT_EQ (std::u16string (Answered, std::char_traits<char16_t>::length (Answered) < Current.size ()
                                               ? std::char_traits<char16_t>::length (Answered)
                                               : Current.size ()),
                 Case.Answer);
      // The text is answered twice, in the buffer and as a string id of the form's string package,
      // and both must match.
      EXPECT_EQ (hiitest::TakeString (HiiFetchString (Builder.Handle (), mAnswer.InputValue.Value.string)), Case.Answer);
    }
    FreeAnswerBuffer ();
    TearDown ();
  }
}

// The browser's side of a password question: a password "old1" set, or none.
struct PASSWORD_STATE {
  bool                          Set;
  std::vector<std::u16string>   Checked;   // every text the check saw ("<NULL>" for a cancel)
};
// CheckPassword has no context argument, so it finds the running case through this pointer. It has
// to be set before the form is shown and is valid just for the iteration that owns the state.
PASSWORD_STATE *mPassword;

// The check is asked with an empty text whether a password exists, with the old password to test
// it, and with null when the procedure is given up.
EFI_STATUS EFIAPI
CheckPassword (DISPLAY_FORM_DATA *, DISPLAY_STATEMENT *, CHAR16 *Password)
{
  // Recorded before any return, so Checked.size () below already counts the current call.
  mPassword->Checked.push_back (Password == nullptr ? u"<NULL>" : std::u16string ((const char16_t *)Password));
  if (Password == nullptr) {
    return EFI_SUCCESS;
  }
  if (Password[0] == 0) {
    // EFI_ALREADY_STARTED tells the form that a password is set and that the old one must be asked
    // for first.
    return mPassword->Set ? EFI_ALREADY_STARTED : EFI_SUCCESS;
  }
  // Size 2 is the call right after the empty one, so its text is the old password. A wrong one
  // gets EFI_NOT_READY.
  if (mPassword->Set && mPassword->Checked.size () == 2) {
    return std::u16string ((const char16_t *)Password) == u"old1" ? EFI_SUCCESS : EFI_NOT_READY;
  }
  return EFI_SUCCESS;
}

TEST_F (DisplayFormTest, PasswordProcedure)
{
  struct CASE {
    const char                 *Name;
    bool                        Set;
    std::string                 Keys;
    std::u16string              Answer;   // empty: nothing answered
    std::vector<std::u16string> Checked;
  };
  // The new password is not sent to the check; it comes back in the answer after both entries
  // agree. Two different entries or Esc on the new one end with a null call. A wrong old password
  // does not, so its list stops at "bad".
  const CASE Cases[] = {
    { "new password twice", false, kEnter + "abcd" + kEnter + "abcd" + kEnter, u"abcd", { u"" } },
    { "old one first", true, kEnter + "old1" + kEnter + "new2" + kEnter + "new2" + kEnter, u"new2", { u"", u"old1" } },
    { "wrong old one", true, kEnter + "bad" + kEnter + kEnter + kEsc, u"", { u"", u"bad" } },
    { "two different", false, kEnter + "abcd" + kEnter + "abce" + kEnter + kEnter + kEsc, u"", { u"", u"<NULL>" } },
    { "Esc on the new one cancels", false, kEnter + kEsc + kEsc, u"", { u"", u"<NULL>" } },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start (80, 25, Case.Keys);
    PASSWORD_STATE State{ Case.Set, {} };
    mPassword = &State;
    FormBuilder        Builder;
    DISPLAY_STATEMENT *Password      = Builder.Password (1, u"Password");
    UINT16             Maximum       = 8;
    // The maximum is a 16-bit field at the odd offset 15, hence memcpy instead of a plain store.
    std::memcpy ((UINT8 *)Password->OpCode + 15, &Maximum, 2);
    // Unlike the string question above, this storage has room for a terminator: 9 characters for a
    // maximum of 8. The answer can therefore be read as a terminated string.
    std::vector<CHAR16> Current (Maximum + 1, 0);
    Password->CurrentValue.Type         = EFI_IFR_TYPE_STRING;
    Password->CurrentValue.Buffer       = (UINT8 *)Current.data ();
    Password->CurrentValue.BufferLen    = (UINT16)(Current.size () * 2);
    Password->CurrentValue.Value.string = Builder.Str (u"pw");
    Password->PasswordCheck             = CheckPassword;
    EXPECT_EQ (Show (Builder), EFI_SUCCESS);
    EXPECT_EQ (State.Checked, Case.Checked);
    if (Case.Answer.empty ()) {
      EXPECT_EQ (mAnswer.InputValue.Buffer, nullptr);
    } else {
      ASSERT_NE (mAnswer.InputValue.Buffer, nullptr);
      EXPECT_EQ (std::u16string ((const char16_t *)mAnswer.InputValue.Buffer), Case.Answer);
    }
    // Stars only: the typed text never reaches the screen.
    EXPECT_FALSE (ScreenHas (Screen (), "abcd"));
    EXPECT_FALSE (ScreenHas (Screen (), "new2"));
    FreeAnswerBuffer ();
    TearDown ();
  }
}

// The scripts stop with a dialog still open, so the prompts and messages themselves can be read
// from the screen.
TEST_F (DisplayFormTest, PasswordDialogs)
{
  struct CASE {
    const char *Name;
    bool        Set;
    std::string Keys;
    const char *Shown;
  };
  const CASE Cases[] = {
    { "stars while typing", false, kEnter + "abc", "***" },
    { "new password prompt", false, kEnter, "Please type in your new password" },
    { "old password prompt", true, kEnter, "Please type in your password" },
    { "confirm prompt", false, kEnter + "abc" + kEnter, "Please confirm your new password" },
    { "wrong old one", true, kEnter + "bad" + kEnter, "Incorrect password" },
    { "two different", false, kEnter + "abcd" + kEnter + "abce" + kEnter, "Passwords are not the same" },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start (80, 25, Case.Keys);
    PASSWORD_STATE State{ Case.Set, {} };
    mPassword = &State;
    FormBuilder        Builder;
    // No value buffer is set up, because none of these scripts gets as far as two matching entries
    // and nothing is committed.
    DISPLAY_STATEMENT *Password = Builder.Password (1, u"Password");
    UINT16             Maximum  = 8;
    std::memcpy ((UINT8 *)Password->OpCode + 15, &Maximum, 2);
    Password->PasswordCheck = CheckPassword;
    ShowUntilKeysEnd (Builder);
    EXPECT_TRUE (ScreenHas (Screen (), Case.Shown)) << ScreenText (Screen ());
    // The typed letters must not show in any dialog, including the error messages that follow
    // them.
    EXPECT_FALSE (ScreenHas (Screen (), "abc"));
    EXPECT_FALSE (ScreenHas (Screen (), "bad"));
    TearDown ();
  }
}

}  // namespace
