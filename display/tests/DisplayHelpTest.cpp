// The footer's key help and hot-key help, and the help column's pages.
#include "DisplayTestSupport.h"

#include <algorithm>

namespace displaytest {
namespace {

// Reads the footer and the help column straight from the screen cells. Most tests lay the form out
// with Begin and then call the painting functions themselves, without a key loop.
class DisplayHelpTest : public DisplayTest {
protected:
  // Slot C1, C2 or C3 of a key-help row on 80 columns, trailing blanks cut.
  std::string Slot (UINTN Row, UINTN Index)
  {
    // The slots cover columns 2-25, 26-51 and 52-78, which leaves the last column of the screen
    // out.
    static const UINTN Columns[] = { 2, 26, 52 };
    static const UINTN Widths[]  = { 24, 26, 27 };
    std::string        Text      = Cells (Row, Columns[Index], Widths[Index]);
    // For a slot of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
    // text is erased and the slot reads as empty.
    Text.erase (Text.find_last_not_of (' ') + 1);
    return Text;
  }
};

// Three hot keys fit on a row. The first goes to the right slot, the next ones to its left, and
// the fourth starts a new row above.
TEST_F (DisplayHelpTest, HotKeysFillTheFooterFromTheRight)
{
  Start (80, 25);
  for (UINTN Count = 1; Count <= 6; Count++) {
    SCOPED_TRACE (Count);
    // The screen is started once, so the layout of the previous count has to be cleared before a
    // form with another footer height begins.
    ResetDisplay ();
    FormBuilder Form;
    Form.Action (1, u"Action");
    for (UINTN Key = 0; Key < Count; Key++) {
      Form.HotKey ((UINT16)(SCAN_F1 + Key), DISPLAY_ACTION_EXIT, u"Hot" + std::u16string (1, (char16_t)(u'0' + Key)));
    }
    ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
    PaintMenu ();
    static const UINTN Columns[] = { 52, 26, 2 };   // right, middle, left
    for (UINTN Key = 0; Key < Count; Key++) {
      // Key 4 is expected on row 21 - 4 / 3 = 20 in slot 4 % 3 = 1, which is column 26.
      EXPECT_EQ (Cells (21 - Key / 3, Columns[Key % 3], 4), "Hot" + std::to_string (Key)) << "key " << Key;
    }
    // The key-help rows stay below and above them.
    EXPECT_EQ (Slot (22, 1), "<Enter>=Select Entry");
    // The top corner of the footer frame moves up with gFooterRows, while the key-help row stays
    // on row 22.
    EXPECT_EQ (CharAt (0, 25 - gFooterRows - 1), BOXDRAW_DOWN_RIGHT);
  }
}

// The cut happens while painting and must not touch the string itself.
TEST_F (DisplayHelpTest, LongHotKeyTextIsCutToItsSlotAndKeptWhole)
{
  Start (80, 25);
  FormBuilder      Form;
  std::u16string   Long = u"F5=Load the settings of the last good boot";
  Form.Action (1, u"Action");
  DISPLAY_HOT_KEY *Key = Form.HotKey (SCAN_F5, DISPLAY_ACTION_DEFAULT, Long);
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  PaintMenu ();
  EXPECT_EQ (Cells (21, 52, 25), "F5=Load the settings of t");
  // 52 + 25 = 77, so this is the first column after the cut text.
  EXPECT_EQ (CharAt (77, 21), u' ');
  EXPECT_EQ (std::u16string ((const char16_t *)Key->HelpString), Long);
  // The second painting must give the same 25 characters, which it would not if the first one had
  // shortened the text or moved it.
  PaintMenu ();
  EXPECT_EQ (Cells (21, 52, 25), "F5=Load the settings of t");
}

// Compares both help rows for each kind of statement, at rest and while it is edited. Arrows and
// Esc=Exit belong to the form; an open editor replaces them with its own keys.
TEST_F (DisplayHelpTest, KeyHelpByStatementKind)
{
  Start (80, 25);
  FormBuilder Form;
  DISPLAY_STATEMENT *Text    = Form.Text (u"Text");
  DISPLAY_STATEMENT *Action  = Form.Action (1, u"Action");
  DISPLAY_STATEMENT *Step    = Form.Numeric (2, u"Stepped", 0, 1);
  DISPLAY_STATEMENT *NoStep  = Form.Numeric (3, u"Unstepped", 0, 0);
  DISPLAY_STATEMENT *Hex     = Form.Numeric (4, u"Hex", 0x20, 1);
  DISPLAY_STATEMENT *Date    = Form.Date (5, u"Date");
  DISPLAY_STATEMENT *Time    = Form.Time (6, u"Time");
  DISPLAY_STATEMENT *Ordered = Form.OrderedList (7, u"Order");
  DISPLAY_STATEMENT *OneOf   = Form.OneOf (8, u"Choice");
  DISPLAY_STATEMENT *Goto    = Form.Reference (9, u"Goto");
  DISPLAY_STATEMENT *Check   = Form.Checkbox (10, u"Check");
  DISPLAY_STATEMENT *String  = Form.StringQuestion (11, u"Name");
  Form.HotKey (SCAN_F10, DISPLAY_ACTION_SUBMIT, u"F10=Save");
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  // The statements stay usable after End, and ShowKeyHelp is called on them directly.
  End ();

  // Date and time have fields side by side, so their help names the left and right arrows too.
  const std::string Arrows = "↑↓=Move Highlight";
  const std::string Four   = "↑↓→←=Move Highlight";
  // On 80 columns the 27-character digit hint runs one column into the blank right slot.
  struct CASE {
    // HotKeyShown is false while an editor is open, since hot keys do not work there. The checkbox
    // has no editor, so its help keeps the hot key and Esc=Exit even with Editing set.
    const char        *Name;
    DISPLAY_STATEMENT *Statement;
    bool               Editing;
    std::string        Lower[3];
    std::string        UpperLeft, UpperMiddle, UpperRight;
    bool               HotKeyShown;
  } const Cases[] = {
    { "empty form", nullptr, false, { "", "", "Esc=Exit" }, "", "", "", true },
    { "text", Text, false, { Arrows, "", "Esc=Exit" }, "", "", "", true },
    { "action", Action, false, { Arrows, "<Enter>=Select Entry", "Esc=Exit" }, "", "", "", true },
    { "string", String, false, { Arrows, "<Enter>=Select Entry", "Esc=Exit" }, "", "", "", true },
    { "string edited", String, true, { "", "<Enter>=Complete Entry", "Esc=Exit Entry" }, "", "", "", false },
    { "goto edited", Goto, true, { "", "", "" }, "", "", "", false },
    { "numeric with a step", Step, false, { Arrows, "<Enter>=Select Entry", "Esc=Exit" }, "+/- =Adjust Value", "", "", true },
    { "numeric without", NoStep, false, { Arrows, "<Enter>=Select Entry", "Esc=Exit" }, "", "", "", true },
    { "numeric edited", Step, true, { "", "<Enter>=Complete Entry", "Esc=Exit Entry" }, "", "0123456789 are valid inputs", "s", false },
    { "hex edited", Hex, true, { "", "<Enter>=Complete Entry", "Esc=Exit Entry" }, "", "0-9 a-f are valid inputs", "", false },
    { "date", Date, false, { Four, "<Enter>=Select Entry", "Esc=Exit" }, "+/- =Adjust Value", "", "", true },
    { "time edited", Time, true, { "", "<Enter>=Complete Entry", "Esc=Exit Entry" }, "", "0123456789 are valid inputs", "s", false },
    { "one-of edited", OneOf, true, { Arrows, "<Enter>=Complete Entry", "Esc=Exit Entry" }, "", "", "", false },
    { "ordered list edited", Ordered, true, { Arrows, "<Enter>=Complete Entry", "Esc=Exit Entry" },
      "+ =Move Selection Up", "", "- =Move Selection Down", false },
    { "checkbox", Check, true, { Arrows, "<Spacebar>Toggle Checkbox", "Esc=Exit" }, "", "", "", true },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    // Every slot starts dirty: what the case leaves must be what it wrote.
    gST->ConOut->SetAttribute (gST->ConOut, 0x07);
    // Fills both rows with a visible character, so that a slot the function forgets to clear shows
    // up as a difference.
    for (UINTN Row : { (UINTN)21, (UINTN)22 }) {
      PrintFormattedAt (0, 1, Row, u"%s", u"############################################################################");
    }
    ShowKeyHelp (Form.Form (), Case.Statement, Case.Editing);
    for (UINTN Index = 0; Index < 3; Index++) {
      EXPECT_EQ (Slot (22, Index), Case.Lower[Index]) << "lower slot " << Index;
    }
    EXPECT_EQ (Slot (21, 0), Case.UpperLeft);
    EXPECT_EQ (CharAt (1, 22), u' ');
    EXPECT_EQ (AttributeAt (2, 22), 0x07);
    // Read with Cells because the digit hint is wider than its slot; the extra column checks that
    // a blank follows. An empty UpperMiddle is not compared.
    if (!Case.UpperMiddle.empty ()) {
      EXPECT_EQ (Cells (21, 26, Case.UpperMiddle.size () + 1), Case.UpperMiddle + " ");
    }
    // The hot key shares the upper row's right slot.
    EXPECT_EQ (Slot (21, 2), Case.HotKeyShown ? "F10=Save" : Case.UpperRight);
  }
}

// Esc does not leave the front page, so its help must not offer it.
TEST_F (DisplayHelpTest, FrontPageHasNoEscHelp)
{
  Start (80, 25);
  FormBuilder Form;
  Form.Scanned (FormBuilder::FormSetOpCode (FrontPageFormSetGuid));
  DISPLAY_STATEMENT *Goto = Form.Reference (1, u"Boot Manager");
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  End ();
  ShowKeyHelp (Form.Form (), Goto, FALSE);
  EXPECT_EQ (Slot (22, 1), "<Enter>=Select Entry");
  EXPECT_EQ (Slot (22, 2), "");
}

// Paging takes two steps: HelpColumnPageKey changes PageIndex, and UpdateHelpColumn with FALSE
// paints that page. TRUE is passed when the help text of a line is first loaded.
TEST_F (DisplayHelpTest, HelpColumnPages)
{
  Start (80, 25);   // help rows 4..18: 15 rows, column 57, 23 wide
  // 15 lines fill the column exactly and need no marks. 16 lines split into 14 + 2. 29 lines split
  // into 14 + 13 + 2, as a middle page gives up a row at both ends for its marks.
  for (UINTN Lines : { (UINTN)16, (UINTN)29, (UINTN)15 }) {
    SCOPED_TRACE (Lines);
    std::u16string Text;
    for (UINTN Line = 1; Line <= Lines; Line++) {
      // Adding 100 and cutting the first digit pads the number to two digits: 5 gives 105 and then
      // "L05".
      std::string Label = "L" + std::to_string (100 + Line).substr (1);
      // The last line gets no line break, so the text has exactly Lines lines.
      Text += std::u16string (Label.begin (), Label.end ()) + (Line < Lines ? u"\n" : u"");
    }
    FormBuilder Form;
    Form.Action (1, u"Action", Text);
    ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
    HELP_COLUMN Help = {};
    DISPLAY_MENU_OPTION *Line = MenuLineFromLink (mCursor.NewPos);
    UpdateHelpColumn (&Help, Line, TRUE);
    auto Label = [] (UINTN Number) { return "L" + std::to_string (100 + Number).substr (1); };
    auto Shown = [&] (UINTN Row) {
      std::string Text = Cells (Row, 57, 23);
      Text.erase (Text.find_last_not_of (' ') + 1);
      return Text;
    };
    if (Lines == 15) {
      EXPECT_EQ (Help.PageCount, 1u);
      EXPECT_EQ (Shown (18), Label (15));
      // With a single page the keys are not taken, and FALSE leaves them to the caller.
      EXPECT_FALSE (HelpColumnPageKey (&Help, u'd'));
      EXPECT_FALSE (HelpColumnPageKey (&Help, u'U'));
      // Freed here because continue skips the call at the end of the loop.
      FreeHelpColumn (&Help);
      continue;
    }
    EXPECT_EQ (Help.PageCount, Lines == 16 ? 2u : 3u);
    // Page 0: RowCount - 1 lines and "More (D/d)" at the bottom, right-aligned, yellow.
    for (UINTN Row = 4; Row <= 17; Row++) {
      EXPECT_EQ (Shown (Row), Label (Row - 3)) << Row;
      EXPECT_EQ (AttributeAt (57, Row), 0x71);
    }
    // The ten characters stand in columns 68 to 77, which leaves two blanks at the right edge of
    // the column.
    EXPECT_EQ (Cells (18, 68, 10), "More (D/d)");
    EXPECT_EQ (AttributeAt (68, 18), 0x7E);

    EXPECT_TRUE (HelpColumnPageKey (&Help, u'd'));
    UpdateHelpColumn (&Help, Line, FALSE);
    EXPECT_EQ (Cells (4, 68, 10), "More (U/u)");
    EXPECT_EQ (Shown (5), Label (15));
    if (Lines == 16) {
      EXPECT_EQ (Shown (6), Label (16));
      // The second page is shorter than the first; the rows below it, with the old mark, must be
      // blank.
      EXPECT_EQ (Shown (7), "");
      EXPECT_EQ (Shown (18), "");
      // At the last page the key still counts as taken although the page does not change, in
      // contrast to help with a single page.
      EXPECT_TRUE (HelpColumnPageKey (&Help, u'D'));   // not beyond the last page
      EXPECT_EQ (Help.PageIndex, 1u);
    } else {
      EXPECT_EQ (Shown (17), Label (27));
      EXPECT_EQ (Cells (18, 68, 10), "More (D/d)");
      EXPECT_TRUE (HelpColumnPageKey (&Help, u'd'));
      UpdateHelpColumn (&Help, Line, FALSE);
      EXPECT_EQ (Shown (5), Label (28));
      EXPECT_EQ (Shown (6), Label (29));
      EXPECT_EQ (Shown (7), "");
    }
    while (Help.PageIndex > 0) {
      EXPECT_TRUE (HelpColumnPageKey (&Help, u'u'));
    }
    EXPECT_TRUE (HelpColumnPageKey (&Help, u'U'));   // not below 0
    UpdateHelpColumn (&Help, Line, FALSE);
    EXPECT_EQ (Shown (4), Label (1));
    FreeHelpColumn (&Help);
  }
}

// Help depends on the line: a date whose month is unknown gets an error text, while a subtitle and
// a null line get none.
TEST_F (DisplayHelpTest, HelpTextOfTheHighlight)
{
  Start (80, 25);
  FormBuilder        Form;
  DISPLAY_STATEMENT *Date = Form.Date (1, u"Date");
  Form.Subtitle (u"Subtitle");
  Date->CurrentValue.Value.date.Month = 0xFF;
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  HELP_COLUMN Help = {};
  UpdateHelpColumn (&Help, MenuLineFromLink (gMenuOption.ForwardLink), TRUE);
  EXPECT_EQ (Cells (4, 57, 22), " Get date/time fail,  ");
  FreeHelpColumn (&Help);
  // The column must be painted blank, or the error text of the date would stay on the screen.
  UpdateHelpColumn (&Help, MenuLineFromLink (gMenuOption.BackLink), TRUE);
  EXPECT_EQ (Cells (4, 57, 23), std::string (23, ' '));
  EXPECT_EQ (Help.LineCount, 0u);
  FreeHelpColumn (&Help);
  // A null line is allowed and leaves no help lines; the structure can still be freed afterwards.
  UpdateHelpColumn (&Help, nullptr, TRUE);
  EXPECT_EQ (Help.LineCount, 0u);
  FreeHelpColumn (&Help);
}

}  // namespace
}  // namespace displaytest
