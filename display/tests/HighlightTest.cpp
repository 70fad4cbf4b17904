// Movement (Up, Down, PageUp, PageDown with wrap-around and multi-row lines), the initial
// highlight, and the highlight kept between calls.
#include "DisplayTestSupport.h"

namespace displaytest {
namespace {

// An action whose prompt takes Rows rows (one line of text per row).
std::u16string
Tall (const std::u16string &Name, UINTN Rows)
{
  std::u16string Text = Name;
  for (UINTN Row = 1; Row < Rows; Row++) {
    Text += u"\n" + Name + u"." + std::u16string (1, (char16_t)(u'a' + Row % 26));
  }
  return Text;
}

std::u16string
Name (const char *Prefix, UINTN Number)
{
  std::string Text = Prefix + std::to_string (Number);
  return std::u16string (Text.begin (), Text.end ());
}

class HighlightTest : public DisplayTest {
protected:
  // One key of the loop: the move, then the repaint.
  void Key (void (*Move) (MENU_CURSOR *))
  {
    Move (&mCursor);
    PaintMenu ();
  }
  std::string FirstPromptRow (UINTN Row)
  {
    std::string Text = Cells (Row, 3, 20);
    Text.erase (Text.find_last_not_of (' ') + 1);
    return Text;
  }
};

TEST_F (HighlightTest, UpAndDownWrapAroundOnOneScreen)
{
  Start (80, 25);
  FormBuilder Form;
  Form.Subtitle (u"Settings");
  Form.Action (1, u"a1");
  Form.Text (u"plain");
  Form.Subtitle (u"More");
  Form.Action (2, u"a2");
  Form.Subtitle (u"End");
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  PaintMenu ();
  EXPECT_EQ (Highlighted (), "a1");
  EXPECT_EQ (mAnswer.SelectedStatement, MenuLineFromLink (mCursor.NewPos)->Statement);
  Key (MoveHighlightUp);
  EXPECT_EQ (Highlighted (), "a2");
  EXPECT_EQ (AttributeAt (3, 8), 0x07);
  EXPECT_EQ (AttributeAt (3, 5), 0x70);
  Key (MoveHighlightDown);
  EXPECT_EQ (Highlighted (), "a1");
  Key (MoveHighlightDown);
  EXPECT_EQ (Highlighted (), "plain");
  Key (MoveHighlightDown);
  EXPECT_EQ (Highlighted (), "a2");
  Key (MoveHighlightUp);
  EXPECT_EQ (Highlighted (), "plain");
  EXPECT_EQ (TopLine (), "Settings");
  EXPECT_EQ (mAnswer.SelectedStatement, MenuLineFromLink (mCursor.NewPos)->Statement);
}

// Lines of one row on 80x25: the menu shows rows 4 to 18 (15 lines).
TEST_F (HighlightTest, DownScrollsAndUpScrollsBackToTheTop)
{
  Start (80, 25);
  FormBuilder Form;
  Form.Subtitle (u"Heading");
  for (UINTN Index = 1; Index <= 30; Index++) {
    Form.Action ((UINT16)Index, Name ("a", Index));
  }
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  PaintMenu ();
  EXPECT_EQ (CharAt (55, 19), ARROW_DOWN);   // more below
  for (UINTN Step = 0; Step < 13; Step++) {
    Key (MoveHighlightDown);
  }
  EXPECT_EQ (Highlighted (), "a14");
  EXPECT_EQ (TopLine (), "Heading");
  Key (MoveHighlightDown);   // a15 starts below the bottom row: one row scrolled
  EXPECT_EQ (Highlighted (), "a15");
  EXPECT_EQ (TopLine (), "a1");
  EXPECT_EQ (FirstPromptRow (4), "a1");
  EXPECT_EQ (FirstPromptRow (18), "a15");
  EXPECT_EQ (CharAt (55, 3), ARROW_UP);
  for (UINTN Step = 0; Step < 14; Step++) {
    Key (MoveHighlightUp);
  }
  EXPECT_EQ (Highlighted (), "a1");
  EXPECT_EQ (TopLine (), "a1");
  // The heading is scrolled out: Up brings it back, the highlight stays on a1.
  Key (MoveHighlightUp);
  EXPECT_EQ (Highlighted (), "a1");
  EXPECT_EQ (TopLine (), "Heading");
  EXPECT_EQ (FirstPromptRow (4), "Heading");
  // At the very top Up wraps to the last line.
  Key (MoveHighlightUp);
  EXPECT_EQ (Highlighted (), "a30");
  EXPECT_EQ (FirstPromptRow (18), "a30");
  EXPECT_EQ (TopLine (), "a16");
  Key (MoveHighlightDown);   // and Down on the last wraps to the first
  EXPECT_EQ (Highlighted (), "a1");
  EXPECT_EQ (TopLine (), "Heading");
}

TEST_F (HighlightTest, DownOntoATallLineScrollsJustEnough)
{
  Start (80, 25);
  FormBuilder Form;
  for (UINTN Index = 1; Index <= 13; Index++) {
    Form.Action ((UINT16)Index, Name ("a", Index));
  }
  Form.Action (20, Tall (u"tall", 4));
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  PaintMenu ();
  for (UINTN Step = 0; Step < 12; Step++) {
    Key (MoveHighlightDown);
  }
  EXPECT_EQ (Highlighted (), "a13");
  Key (MoveHighlightDown);   // rows 17 to 20: two rows past the bottom
  EXPECT_EQ (FirstPromptRow (15), "tall");
  EXPECT_EQ (FirstPromptRow (18), "tall.d");
  EXPECT_EQ (TopLine (), "a3");
  EXPECT_EQ (mCursor.SkipValue, 0u);
  EXPECT_EQ (AttributeAt (3, 18), 0x07);
}

TEST_F (HighlightTest, PageDownAndPageUpOverMultiRowLines)
{
  Start (80, 25);
  FormBuilder Form;
  for (UINTN Index = 1; Index <= 10; Index++) {
    Form.Action ((UINT16)Index, Tall (Name ("p", Index), 4));
  }
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  PaintMenu ();
  // p1-p3 fill rows 4-15; p4 crosses the bottom with 3 rows shown: it becomes the top, 3 rows
  // of it scrolled out.
  Key (MovePageDown);
  EXPECT_EQ (TopLine (), Utf8 (Tall (u"p4", 4)));
  EXPECT_EQ (mCursor.SkipValue, 3u);
  EXPECT_EQ (FirstPromptRow (4), "p4.d");
  EXPECT_EQ (FirstPromptRow (5), "p5");
  EXPECT_EQ (mCursor.NewPos, mCursor.TopOfScreen);
  Key (MovePageDown);   // p5-p7 and two rows of p8 were shown
  EXPECT_EQ (TopLine (), Utf8 (Tall (u"p8", 4)));
  EXPECT_EQ (mCursor.SkipValue, 2u);
  EXPECT_EQ (FirstPromptRow (4), "p8.c");
  Key (MovePageDown);   // p10 ends the list: the highlight goes to the last line, no scroll
  EXPECT_EQ (FirstPromptRow (4), "p8.c");
  EXPECT_EQ (Highlighted (), Utf8 (Tall (u"p10", 4)));
  Key (MovePageUp);     // a screen back: 15 rows
  EXPECT_EQ (TopLine (), Utf8 (Tall (u"p4", 4)));
  EXPECT_EQ (mCursor.SkipValue, 3u);
  EXPECT_EQ (FirstPromptRow (4), "p4.d");
  EXPECT_EQ (Highlighted (), Utf8 (Tall (u"p4", 4)));
  Key (MovePageUp);
  EXPECT_EQ (TopLine (), Utf8 (Tall (u"p1", 4)));
  EXPECT_EQ (mCursor.SkipValue, 0u);
  EXPECT_EQ (FirstPromptRow (4), "p1");
  EXPECT_EQ (Highlighted (), Utf8 (Tall (u"p1", 4)));
}

TEST_F (HighlightTest, PageKeysInsideALineTallerThanTheScreen)
{
  Start (80, 25);
  FormBuilder Form;
  Form.Action (1, u"first");
  Form.Action (2, Tall (u"huge", 40));
  Form.Action (3, u"last");
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  PaintMenu ();
  Key (MovePageDown);   // huge starts at row 5: 14 rows of it were shown
  EXPECT_EQ (mCursor.SkipValue, 14u);
  Key (MovePageDown);   // the top line itself crosses: a whole screen further
  EXPECT_EQ (mCursor.SkipValue, 29u);
  EXPECT_EQ (Highlighted (), Utf8 (Tall (u"huge", 40)));
  Key (MovePageUp);     // inside the line
  EXPECT_EQ (mCursor.SkipValue, 14u);
  EXPECT_EQ (TopLine (), Utf8 (Tall (u"huge", 40)));
  Key (MovePageUp);
  EXPECT_EQ (TopLine (), "first");
  EXPECT_EQ (mCursor.SkipValue, 0u);
}

TEST_F (HighlightTest, DateAndTimeFieldsMoveAsOneLine)
{
  Start (80, 25);
  FormBuilder Form;
  Form.Action (1, u"before");
  Form.Date (2, u"Date");
  Form.Action (3, u"after");
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  PaintMenu ();
  Key (MoveHighlightDown);
  EXPECT_EQ (Highlighted (), "Date");
  EXPECT_EQ (MenuLineFromLink (mCursor.NewPos)->FieldIndex, 0u);
  Key (MoveHighlightDown);
  EXPECT_EQ (Highlighted (), "after");
  Key (MoveHighlightUp);
  EXPECT_EQ (Highlighted (), "Date");
  EXPECT_EQ (MenuLineFromLink (mCursor.NewPos)->FieldIndex, 0u);
}

// Two text statements with identical op-codes: the second stays highlighted by its occurrence.
TEST_F (HighlightTest, HighlightKeptByOccurrenceAmongIdenticalOpCodes)
{
  Start (80, 25);
  FormBuilder        Form;
  DISPLAY_STATEMENT *First = Form.Text (u"same");
  Form.Text (u"other");
  Form.Text (u"same");
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  PaintMenu ();
  Key (MoveHighlightDown);
  Key (MoveHighlightDown);
  DISPLAY_STATEMENT *Third = MenuLineFromLink (mCursor.NewPos)->Statement;
  EXPECT_EQ (gHighligthMenuInfo.HLTQuestionId, 0);
  EXPECT_EQ (gHighligthMenuInfo.HLTSequence, 1u);
  End ();

  gKeepHighlight = TRUE;
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  EXPECT_EQ (MenuLineFromLink (mCursor.NewPos)->Statement, Third);
  EXPECT_FALSE (gKeepHighlight);
  End ();

  // The browser names the first of the two: the remembered one is another occurrence.
  Form.Form ()->HighLightedStatement = First;
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  EXPECT_EQ (MenuLineFromLink (mCursor.NewPos)->Statement, First);
}

TEST_F (HighlightTest, KeptHighlightAndTopForTheSameFormOnly)
{
  Start (80, 25);
  FormBuilder Form;
  for (UINTN Index = 1; Index <= 40; Index++) {
    Form.Checkbox ((UINT16)Index, Name ("c", Index));
  }
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  PaintMenu ();
  Key (MovePageDown);
  Key (MoveHighlightDown);
  Key (MoveHighlightDown);
  std::string Top  = TopLine ();
  std::string High = Highlighted ();
  EXPECT_EQ (Top, "c16");
  EXPECT_EQ (High, "c18");
  End ();

  // Shown again after a value repair (gKeepHighlight): same highlight, same top.
  gKeepHighlight = TRUE;
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  EXPECT_EQ (Highlighted (), High);
  EXPECT_EQ (TopLine (), Top);
  End ();

  // Named by the browser with the same question id: restored the same way.
  DISPLAY_STATEMENT *Named = nullptr;
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);   // without keep: first line
  EXPECT_EQ (Highlighted (), "c1");
  for (LIST_ENTRY *Link = gMenuOption.ForwardLink; Link != &gMenuOption; Link = Link->ForwardLink) {
    if (Utf8 (MenuLineFromLink (Link)->PromptText) == "c30") {
      Named = MenuLineFromLink (Link)->Statement;
    }
  }
  End ();
  Form.Form ()->HighLightedStatement = Named;
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  EXPECT_EQ (Highlighted (), "c30");
  EXPECT_EQ (TopLine (), "c16");   // c30 shown at the bottom row
  End ();

  // Another form starts at its first selectable line even when asked to keep.
  FormBuilder Other;
  Other.Subtitle (u"Other");
  for (UINTN Index = 1; Index <= 40; Index++) {
    Other.Checkbox ((UINT16)Index, Name ("c", Index));
  }
  Other.Form ()->FormId = 2;
  gKeepHighlight        = TRUE;
  ASSERT_EQ (Begin (Other.Form ()), EFI_SUCCESS);
  EXPECT_EQ (Highlighted (), "c1");
  EXPECT_EQ (TopLine (), "Other");
}

TEST_F (HighlightTest, EmptyMenu)
{
  Start (80, 25);
  FormBuilder Form;
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  EXPECT_EQ (mAnswer.SelectedStatement, nullptr);
  MoveHighlightDown (&mCursor);
  MoveHighlightUp (&mCursor);
  MovePageDown (&mCursor);
  MovePageUp (&mCursor);
  PaintMenu ();
  EXPECT_EQ (Cells (22, 52, 8), "Esc=Exit");
}

}  // namespace
}  // namespace displaytest
