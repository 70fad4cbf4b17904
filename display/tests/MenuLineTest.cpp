// Menu lines: the line splitter (width, spaces, CR/LF, wide runs), the rows a line takes, and the
// painting of prompts on the screen.
#include "DisplayTestSupport.h"

#include <support/base/MemoryAllocationLib.h>

namespace displaytest {
namespace {

const std::u16string kWide (1, (char16_t)WIDE_CHAR);
const std::u16string kNarrow (1, (char16_t)NARROW_CHAR);

// The line records of Text at Width, markers kept.
std::vector<std::u16string>
Split (const std::u16string &Text, UINT16 Width)
{
  std::vector<std::u16string> Lines;
  UINT16                      Glyph = 1;
  UINT16                      Index = 0;
  CHAR16                     *Line  = nullptr;
  UINT16                      Length;
  while ((Length = SplitLineByWidth ((const CHAR16 *)Text.c_str (), Width, &Glyph, &Index, &Line)) != 0) {
    std::u16string Record ((const char16_t *)Line);
    EXPECT_EQ (Length, Record.size () + 1) << "length is characters + 2";
    Lines.push_back (Record);
    FreePool (Line);
    if (Lines.size () > 100) {
      ADD_FAILURE () << "the text is never used up";
      break;
    }
  }
  return Lines;
}

std::u16string
N (const std::u16string &Text)
{
  return kNarrow + Text;
}

class MenuLineTest : public DisplayTest {};

TEST_F (MenuLineTest, SplitLines)
{
  Start ();
  struct CASE {
    const char                 *Name;
    std::u16string              Text;
    UINT16                      Width;
    std::vector<std::u16string> Lines;
  } const Cases[] = {
    { "CR LF", u"a\r\nb", 10, { N (u"a"), N (u"b") } },
    { "LF CR", u"a\n\rb", 10, { N (u"a"), N (u"b") } },
    { "lone CR", u"a\rb", 10, { N (u"a"), N (u"b") } },
    { "no empty last line", u"ab\r\n", 10, { N (u"ab") } },
    { "empty line kept", u"a\n\nb", 10, { N (u"a"), N (u""), N (u"b") } },
    { "last space that fits", u"hello brave world", 12, { N (u"hello brave"), N (u"world") } },
    { "space right at the width", u"hello world foo", 11, { N (u"hello world"), N (u"foo") } },
    { "word longer than the column", u"abcdefghij", 4, { N (u"abcd"), N (u"efgh"), N (u"ij") } },
    { "one space skipped", u"a  b", 1, { N (u"a"), N (u""), N (u"b") } },
    { "exact fit", u"abcd", 4, { N (u"abcd") } },
    { "empty", u"", 4, {} },
    { "narrow marker and CR skipped", kNarrow + u"\rab", 4, { N (u"ab") } },
    { "wide run counts two columns", u"ab" + kWide + u"cdef", 6, { N (u"ab" + kWide + u"cd"), kWide + u"ef" } },
    { "wide break at a space", kWide + u"ab cd", 6, { N (kWide + u"ab"), kWide + u"cd" } },
    { "wide glyph wider than the column", kWide + u"ab", 1, { N (kWide + u"a"), kWide + u"b" } },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    EXPECT_EQ (Split (Case.Text, Case.Width), Case.Lines);
  }
  UINT16  Glyph = 1, Index = 0;
  CHAR16 *Line  = nullptr;
  EXPECT_EQ (SplitLineByWidth ((const CHAR16 *)u"abc", 0, &Glyph, &Index, &Line), 0);
  Glyph = 0;
  EXPECT_EQ (SplitLineByWidth ((const CHAR16 *)u"abc", 3, &Glyph, &Index, &Line), 0);
  EXPECT_EQ (SplitLineByWidth (nullptr, 3, &Glyph, &Index, &Line), 0);
}

TEST_F (MenuLineTest, PromptWiderThanItsColumnWrapsAtSpaces)
{
  Start (80, 25);
  FormBuilder Form;
  // A checkbox has an option column: its prompt gets 26 columns on 80; an action 52.
  Form.Checkbox (1, u"Enable the network stack on every port of the machine");
  Form.Action (2, u"Reconnect every controller of the platform after the settings have been saved to flash");
  Form.Subtitle (u"Subtitle");
  DISPLAY_STATEMENT *Lit = Form.Action (3, u"Lit action");
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  PaintMenu ();
  EXPECT_EQ (Cells (4, 3, 26), "Enable the network stack  ");
  EXPECT_EQ (Cells (5, 3, 26), "on every port of the      ");
  EXPECT_EQ (Cells (6, 3, 26), "machine                   ");
  EXPECT_EQ (Cells (7, 3, 52), "Reconnect every controller of the platform after the");
  EXPECT_EQ (Cells (8, 3, 52), "settings have been saved to flash                   ");
  EXPECT_EQ (Cells (9, 3, 8), "Subtitle");
  DISPLAY_MENU_OPTION *First = MenuLineFromLink (gMenuOption.ForwardLink);
  EXPECT_EQ (First->RowsUsed, 3u);
  // The highlighted checkbox shows the highlight on its value only; the prompt and the other
  // lines keep their colours.
  EXPECT_EQ (Cells (4, 30, 3), "[ ]");
  EXPECT_EQ (AttributeAt (30, 4), 0x07);
  EXPECT_EQ (AttributeAt (33, 4), 0x70);
  EXPECT_EQ (AttributeAt (3, 4), 0x70);
  EXPECT_EQ (AttributeAt (3 + 6, 6), 0x70);
  EXPECT_EQ (AttributeAt (3, 7), 0x70);
  EXPECT_EQ (AttributeAt (3, 9), 0x71);
  // Key help of the checkbox.
  EXPECT_NE (Row (22).find ("<Spacebar>Toggle Checkbox"), std::string::npos);
  // A statement without an option column is lit on its prompt text, not on the padding after it.
  mCursor.NewPos = gMenuOption.BackLink;
  ASSERT_EQ (MenuLineFromLink (mCursor.NewPos)->Statement, Lit);
  PaintMenu ();
  EXPECT_EQ (AttributeAt (3, 10), 0x07);
  EXPECT_EQ (AttributeAt (12, 10), 0x07);
  EXPECT_EQ (AttributeAt (13, 10), 0x70);
}

TEST_F (MenuLineTest, ColumnsMarksAndColours)
{
  Start (100, 31);
  FormBuilder Form;
  DISPLAY_STATEMENT *Group = Form.Subtitle (u"Group");
  Form.NestInto (Group);
  Form.Reference (1, u"Nested goto");
  DISPLAY_STATEMENT *Grey = Form.Action (2, u"Greyed action");
  Grey->Attribute         = DISPLAY_STATEMENT_GRAYOUT;
  Form.NestInto (nullptr);
  Form.Text (u"Left", u"", u"Right text");
  Form.Reference (3, u"Plain goto");
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  PaintMenu ();
  // Nested lines two columns right; the goto mark two columns before the prompt.
  EXPECT_EQ (Cells (4, 3, 5), "Group");
  EXPECT_EQ (Cells (5, 3, 13), "► Nested goto");
  EXPECT_EQ (Cells (6, 5, 13), "Greyed action");
  EXPECT_EQ (AttributeAt (5, 6), 0x78);
  EXPECT_EQ (AttributeAt (5, 5), 0x07);   // the first selectable line is lit
  // A text with a second text prints it in the option column.
  UINTN Option = 3 + gPromptColumnWidth;
  EXPECT_EQ (Cells (7, 3, 4), "Left");
  EXPECT_EQ (Cells (7, Option, 10), "Right text");
  EXPECT_EQ (Cells (8, 1, 12), "► Plain goto");
  DISPLAY_MENU_OPTION *Nested = MenuLineFromLink (gMenuOption.ForwardLink->ForwardLink);
  EXPECT_TRUE (Nested->Nested);
  UINT16 Extra = 0;
  EXPECT_EQ (GetPromptWidth (Nested, &Extra), gPromptColumnWidth + gOptionColumnWidth - 2 - 2);
  EXPECT_EQ (Extra, 2);
}

TEST_F (MenuLineTest, SelectableLines)
{
  Start ();
  FormBuilder Form;
  Form.Subtitle (u"Subtitle");
  Form.Text (u"Text");
  Form.Action (1, u"Locked")->Attribute    = DISPLAY_STATEMENT_LOCKED;
  Form.Action (2, u"Read only")->Attribute = DISPLAY_STATEMENT_READ_ONLY;
  Form.Action (3, u"Action");
  Form.Date (4, u"Date");
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  std::vector<bool>  Selectable;
  std::vector<UINTN> Rows;
  for (LIST_ENTRY *Link = gMenuOption.ForwardLink; Link != &gMenuOption; Link = Link->ForwardLink) {
    Selectable.push_back (IsMenuLineSelectable (MenuLineFromLink (Link)));
    Rows.push_back (MenuLineFromLink (Link)->RowsUsed);
  }
  EXPECT_EQ (Selectable, (std::vector<bool>{ false, true, false, false, true, true, true, true }));
  // A date is three lines sharing one row: only its last field counts the row.
  EXPECT_EQ (Rows, (std::vector<UINTN>{ 1, 1, 1, 1, 1, 0, 0, 1 }));
  DISPLAY_MENU_OPTION *Field = MenuLineFromLink (gMenuOption.BackLink);
  EXPECT_EQ (Field->FieldIndex, 2u);
  EXPECT_EQ (Field->EntryNumber, 5);

  // A locked form shows every line grey.
  FormBuilder Locked;
  Locked.Action (1, u"Action");
  Locked.Form ()->Attribute = DISPLAY_FORM_LOCKED;
  ASSERT_EQ (Begin (Locked.Form ()), EFI_SUCCESS);
  EXPECT_TRUE (MenuLineFromLink (gMenuOption.ForwardLink)->Grey);
}

// A one-of whose option text needs three rows next to a one-row prompt takes three rows, the
// prompt column below the prompt cleared; a date with its day suppressed keeps its separators.
TEST_F (MenuLineTest, RowsOfOptionTextsAndSuppressedDateFields)
{
  Start (80, 25);
  FormBuilder        Form;
  DISPLAY_STATEMENT *Choice = Form.OneOf (1, u"Boot mode");
  Form.Option (Choice, u"Legacy compatibility together with the native interface of every card", 1);
  Form.Option (Choice, u"Native", 2);
  Choice->CurrentValue.Type     = EFI_IFR_TYPE_NUM_SIZE_8;
  Choice->CurrentValue.Value.u8 = 1;
  Form.Date (2, u"Plain date");
  Form.Date (3, u"No day", 0x04);
  Form.Action (4, u"After");
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  // Dirty rows first: what the paint leaves must be its own.
  gST->ConOut->SetAttribute (gST->ConOut, 0x70);
  for (UINTN Row = 4; Row <= 9; Row++) {
    PrintFormattedAt (0, 0, Row, u"%s", u"################################################################");
  }
  PaintMenu ();
  DISPLAY_MENU_OPTION *Line = MenuLineFromLink (gMenuOption.ForwardLink);
  EXPECT_EQ (Line->RowsUsed, 3u);
  EXPECT_EQ (Cells (4, 3, 9), "Boot mode");
  EXPECT_EQ (Cells (5, 0, 30), std::string (30, ' '));
  EXPECT_EQ (Cells (6, 0, 30), std::string (30, ' '));
  EXPECT_NE (Cells (5, 30, 26), std::string (26, ' '));
  EXPECT_NE (Cells (6, 30, 26), std::string (26, ' '));
  // The dates: the rows after the one-of.
  std::string Plain = Cells (7, 30, 12);
  std::string NoDay = Cells (8, 30, 12);
  ASSERT_EQ (Plain.size (), 12u);
  EXPECT_EQ (Plain, "[12/29/2026]");
  EXPECT_EQ (NoDay, "[12/  /2026]");
  EXPECT_EQ (Cells (9, 3, 5), "After");
}

}  // namespace
}  // namespace displaytest
