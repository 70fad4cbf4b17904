// Drawing primitives, the screen layout with its descriptor check, the page frame on several
// console sizes, the front page and its banner, the status row.
#include "DisplayTestSupport.h"

namespace displaytest {
namespace {

// The tests here draw through the driver onto a test console and then read the cells back. The
// usual path is Start, a form put together with FormBuilder, Begin, whose status tells whether the
// form was accepted, and End. The checks come after End because the screen contents and the
// driver's globals, such as gMenuArea, are still there to read. For the same reason a loop over
// several cases has to clear or redraw what the previous case left.
class DisplayDrawTest : public DisplayTest {};

TEST_F (DisplayDrawTest, ScreenDescriptorLimits)
{
  Start (80, 25);
  // The height must be at least the footer rows plus 11: without hot keys the footer takes 4, so
  // 14 rows fail and 15 pass, while three keys make it 5, so 15 fail and 16 pass. The last three
  // cases have equal or swapped edges. UINTN is unsigned, so 40 - 50 wraps to a huge width, and a
  // minimum tested on the difference alone would let swapped edges through.
  struct CASE {
    EFI_SCREEN_DESCRIPTOR Screen;
    UINTN                 HotKeys;
    EFI_STATUS            Expected;
  } const Cases[] = {
    { { 0, 3, 0, 15 }, 0, EFI_SUCCESS },              // 3 columns, footer 4 + 11 rows
    { { 0, 2, 0, 15 }, 0, EFI_INVALID_PARAMETER },    // 2 columns
    { { 10, 13, 0, 25 }, 0, EFI_SUCCESS },
    { { 0, 80, 0, 14 }, 0, EFI_INVALID_PARAMETER },   // footer rows + 10
    { { 0, 80, 5, 20 }, 0, EFI_SUCCESS },
    { { 0, 80, 0, 15 }, 3, EFI_INVALID_PARAMETER },   // 3 hot keys: a 5-row footer
    { { 0, 80, 0, 16 }, 3, EFI_SUCCESS },
    { { 0, 81, 0, 25 }, 0, EFI_INVALID_PARAMETER },   // wider than the console
    { { 0, 80, 0, 26 }, 0, EFI_INVALID_PARAMETER },   // taller
    { { 40, 40, 0, 25 }, 0, EFI_INVALID_PARAMETER },
    { { 50, 40, 0, 25 }, 0, EFI_INVALID_PARAMETER },
    { { 0, 80, 20, 10 }, 0, EFI_INVALID_PARAMETER },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (testing::Message () << Case.Screen.LeftColumn << "-" << Case.Screen.RightColumn << " x "
                                      << Case.Screen.TopRow << "-" << Case.Screen.BottomRow << " keys "
                                      << Case.HotKeys);
    FormBuilder Form;
    Form.Text (u"line");
    for (UINTN Key = 0; Key < Case.HotKeys; Key++) {
      Form.HotKey ((UINT16)(SCAN_F1 + Key), DISPLAY_ACTION_EXIT, u"key");
    }
    // The cases are const and the form keeps only a pointer, so a local copy is used that outlives
    // both Begin and End.
    EFI_SCREEN_DESCRIPTOR Screen = Case.Screen;
    DISPLAY_FORM_DATA    *Data   = Form.Form ();
    Data->ScreenDimensions       = &Screen;
    // Wipes the previous case's drawing; without this the empty-row checks below would find old
    // text after a refusal.
    ResetDisplay ();
    EXPECT_EQ (Begin (Data), Case.Expected);
    End ();
    if (Case.Expected != EFI_SUCCESS) {
      for (UINTN Row = 0; Row < 25; Row++) {
        // The loop variable hides the fixture's Row method, hence this->.
        EXPECT_EQ (this->Row (Row), "") << "drawn before the check, row " << Row;
      }
    } else {
      // An accepted descriptor must arrive in the driver's own area unchanged, so that later
      // drawing stays inside it.
      EXPECT_EQ (gScreenArea.LeftColumn, Case.Screen.LeftColumn);
      EXPECT_EQ (gScreenArea.BottomRow, Case.Screen.BottomRow);
    }
  }
}

// The division rounds down, so 0 to 2 keys give 4 footer rows, 3 to 5 give 5, and 6 give 6.
TEST_F (DisplayDrawTest, FooterGrowsOneRowPerThreeHotKeys)
{
  Start (80, 25);
  for (UINTN Keys = 0; Keys <= 6; Keys++) {
    SCOPED_TRACE (Keys);
    FormBuilder Form;
    Form.Text (u"line");
    for (UINTN Key = 0; Key < Keys; Key++) {
      Form.HotKey ((UINT16)(SCAN_F1 + Key), DISPLAY_ACTION_EXIT, u"key");
    }
    ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
    End ();
    UINTN Footer = 4 + Keys / 3;
    EXPECT_EQ (gFooterRows, Footer);
    // With 4 footer rows this is row 20, the same row that holds the footer's top border. The box
    // then runs from row 20 to its bottom border on row 23, which stays put while the top moves
    // up, and row 24 is left below it for the status flags.
    EXPECT_EQ (gMenuArea.BottomRow, 25 - Footer - 1);
    EXPECT_EQ (CharAt (0, 25 - Footer - 1), BOXDRAW_DOWN_RIGHT);
    EXPECT_EQ (CharAt (0, 23), BOXDRAW_UP_RIGHT);
    EXPECT_EQ (CharAt (79, 25 - Footer), BOXDRAW_VERTICAL);
  }
}

// The title box, the footer box and their attributes on every console size.
TEST_F (DisplayDrawTest, PageFrameOnSeveralConsoles)
{
  struct SIZE {
    UINTN Columns;
    UINTN Rows;
  } const Sizes[] = { { 80, 25 }, { 100, 31 }, { 200, 60 } };
  for (const SIZE &Size : Sizes) {
    SCOPED_TRACE (testing::Message () << Size.Columns << "x" << Size.Rows);
    Start (Size.Columns, Size.Rows);
    {
      // The enclosing block destroys the form before the driver is unloaded and the machine
      // stopped further down.
      FormBuilder Form;
      Form.SetTitle (u"Boot Maintenance Manager");
      Form.Text (u"line");
      ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
      End ();
      UINTN       R    = Size.Columns;
      std::string Line;
      for (UINTN Index = 0; Index < R - 2; Index++) {
        // The line character takes several bytes in UTF-8, so it is appended as a string and
        // cannot be repeated with the count-and-char constructor.
        Line += "─";
      }
      EXPECT_EQ (Row (0), "┌" + Line + "┐");
      EXPECT_EQ (Row (2), "└" + Line + "┘");
      // The title has 24 characters and the centring counts one more. On 80 columns that gives (80
      // - 25) / 2 = 27, so 26 spaces follow the left border and 80 - 1 - 27 - 24 = 28 precede the
      // right one.
      UINTN Title = (R - (24 + 1)) / 2;
      EXPECT_EQ (Row (1), "│" + std::string (Title - 1, ' ') + "Boot Maintenance Manager" +
                              std::string (R - 1 - Title - 24, ' ') + "│");
      EXPECT_EQ (Row (Size.Rows - 2), "└" + Line + "┘");
      EXPECT_EQ (CharAt (0, Size.Rows - 5), BOXDRAW_DOWN_RIGHT);
      for (UINTN Column : { (UINTN)0, Title, R - 1 }) {
        EXPECT_EQ (AttributeAt (Column, 1), 0x1F) << Column;
      }
      EXPECT_EQ (AttributeAt (R / 2, Size.Rows - 2), 0x1F);
      // Column widths from the menu's width.
      UINTN Third = R / 3;
      EXPECT_EQ (gOptionColumnWidth, Third + 1);
      EXPECT_EQ (gHelpBlockWidth, Third - 3);
      EXPECT_EQ (gPromptColumnWidth, R - 2 * Third - 1);
      EXPECT_EQ (gModalInset, R / 6);
    }
    EXPECT_EQ (UnloadDisplayDriver (gImageHandle), EFI_SUCCESS);
    // The driver was unloaded by hand, so the flag has to follow; the next Start then sets up a
    // machine with the next console size.
    mStarted = false;
    hiitest::StopMachine ();
  }
}

// The result is in bytes: two for each column plus two for the terminator. In the fourth case a
// and b take one column each, c and d after WIDE_CHAR two each, and e after NARROW_CHAR one, so 7
// columns give 16. The two control characters add nothing, even at the end of the text.
TEST_F (DisplayDrawTest, StringWidthsCountColumnsNotCharacters)
{
  Start ();
  struct CASE {
    std::u16string Text;
    UINTN          Bytes;
  } const Cases[] = {
    { u"", 2 },
    { u"ab", 6 },
    { std::u16string (u"ab") + (char16_t)WIDE_CHAR + u"cd", 14 },
    { std::u16string (u"ab") + (char16_t)WIDE_CHAR + u"cd" + (char16_t)NARROW_CHAR + u"e", 16 },
    { std::u16string (u"ab") + (char16_t)WIDE_CHAR, 6 },
    { std::u16string (1, (char16_t)NARROW_CHAR) + u"x", 4 },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Utf8 (Case.Text));
    EXPECT_EQ (GetStringWidth ((const CHAR16 *)Case.Text.c_str ()), Case.Bytes);
    EXPECT_EQ (LibStringWidth ((const CHAR16 *)Case.Text.c_str ()), Case.Bytes);
  }
  // A null pointer gives 0, which differs from the 2 of an empty string.
  EXPECT_EQ (GetStringWidth (nullptr), 0u);
}

TEST_F (DisplayDrawTest, WideRunsArePrintedWideAndPaddedByColumns)
{
  Start ();
  std::u16string Text = std::u16string (u"ab") + (char16_t)WIDE_CHAR + u"cd" + (char16_t)NARROW_CHAR + u"e";
  gST->ConOut->SetAttribute (gST->ConOut, 0x70);
  gST->ConOut->SetCursorPosition (gST->ConOut, 0, 5);
  // Filling the row with X first shows both that the padding overwrites old text and that nothing
  // outside the ten columns is touched.
  gST->ConOut->OutputString (gST->ConOut, (CHAR16 *)u"XXXXXXXXXXXXXXXXXXXX");
  // The return value counts the five visible characters, not the seven columns they cover. The
  // text starts at column 2 and ends at column 8, so three spaces fill columns 9 to 11.
  EXPECT_EQ (DrawTextPadded (2, 5, (const CHAR16 *)Text.c_str (), 10), 5u);
  // a b, then c and d two cells each, e, and spaces up to 10 columns.
  EXPECT_EQ (Cells (5, 0, 2), "XX");
  EXPECT_EQ (CharAt (2, 5), u'a');
  EXPECT_EQ (CharAt (4, 5), u'c');
  // This is 0x70 with the wide bit 0x80 added; it must be gone again for the e at column 8.
  EXPECT_EQ (AttributeAt (4, 5), 0xF0);
  EXPECT_EQ (CharAt (6, 5), u'd');
  EXPECT_EQ (CharAt (8, 5), u'e');
  EXPECT_EQ (AttributeAt (8, 5), 0x70);
  EXPECT_EQ (Cells (5, 9, 3), "   ");
  EXPECT_EQ (Cells (5, 12, 2), "XX");
  EXPECT_EQ (gST->ConOut->Mode->Attribute, 0x70);   // the wide bit is cleared again
  EXPECT_EQ (Row (5), "XXabc d e   XXXXXXXX");
}

TEST_F (DisplayDrawTest, ClearAreaAndPaddingOfLongFills)
{
  Start (200, 60);
  // The right column is exclusive and the bottom row inclusive: columns 5 to 14 on rows 3 and 4
  // change, column 15 does not. The cursor ends at the area's top left corner.
  ClearArea (5, 15, 3, 4, 0x1F);
  EXPECT_EQ (Cells (3, 5, 10), "          ");
  EXPECT_EQ (AttributeAt (5, 4), 0x1F);
  EXPECT_EQ (AttributeAt (15, 4), 0x07);
  EXPECT_EQ (gST->ConOut->Mode->CursorColumn, 5);
  EXPECT_EQ (gST->ConOut->Mode->CursorRow, 3);
  gST->ConOut->SetAttribute (gST->ConOut, 0x70);
  // Width, column and row come in that order. The text is four characters long, which is what is
  // returned, but the fill runs from column 10 up to 159.
  EXPECT_EQ (PrintFormattedAt (150, 10, 8, u"%s=%d", u"x", 42), 4u);
  EXPECT_EQ (Cells (8, 10, 4), "x=42");
  EXPECT_EQ (AttributeAt (159, 8), 0x70);
  EXPECT_EQ (AttributeAt (160, 8), 0x07);
}

TEST_F (DisplayDrawTest, FrontPageBannerFromExtensionOpCodes)
{
  Start (80, 25);
  FormBuilder Form;
  EFI_STRING_ID Left   = Form.Str (u"Left banner");
  EFI_STRING_ID Centre = Form.Str (u"Centre");
  EFI_STRING_ID Right  = Form.Str (u"Right side");
  EFI_STRING_ID Early  = Form.Str (u"too early");
  Form.Scanned (FormBuilder::BannerOpCode (Early, 4, 0));   // before the form set: ignored
  // The form set's own GUID is an ordinary one; the front page is recognised by the GUID in its
  // class list.
  Form.Scanned (FormBuilder::FormSetOpCode (kFormSetGuid, { FrontPageFormSetGuid }));
  Form.Scanned (FormBuilder::BannerOpCode (Left, 0, 0));
  Form.Scanned (FormBuilder::BannerOpCode (Centre, 2, 1));
  Form.Scanned (FormBuilder::BannerOpCode (Right, 5, 2));
  Form.Scanned (FormBuilder::BannerOpCode (Right, 6, 0));   // outside the table
  Form.Scanned (FormBuilder::BannerOpCode (Right, 1, 3));
  Form.Reference (1, u"Boot Manager");
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  End ();
  EXPECT_EQ (gFormClass, (UINTN)FORMSET_CLASS_FRONT_PAGE);
  EXPECT_EQ (gMenuArea.TopRow, 6u);
  EXPECT_EQ (Row (0), " Left banner");
  // Centre and right texts start at 80 / 3 = 26 and 160 / 3 = 53. They are placed at thirds of the
  // row and not aligned by their length, since true centring of six characters would give column
  // 37.
  EXPECT_EQ (Row (2), std::string (26, ' ') + "Centre");
  EXPECT_EQ (Row (5), std::string (53, ' ') + "Right side");
  EXPECT_EQ (Row (4), "");
  EXPECT_EQ (Row (1), "");
  EXPECT_EQ (AttributeAt (0, 0), 0x71);
  EXPECT_EQ (AttributeAt (79, 5), 0x71);
  // No frame: the footer rows are cleared in 0x07.
  EXPECT_EQ (Row (23), "");
  EXPECT_EQ (AttributeAt (40, 20), 0x07);

  // A later front page without banner op-codes shows none of the earlier ones.
  FormBuilder Later;
  // Here the form set's own GUID marks the front page. The banner table must be emptied for each
  // form, or the first form's texts would come back.
  Later.Scanned (FormBuilder::FormSetOpCode (FrontPageFormSetGuid));
  Later.Reference (1, u"Device Manager");
  ASSERT_EQ (Begin (Later.Form ()), EFI_SUCCESS);
  End ();
  EXPECT_EQ (gFormClass, (UINTN)FORMSET_CLASS_FRONT_PAGE);
  for (UINTN Row = 0; Row < 6; Row++) {
    EXPECT_EQ (this->Row (Row), "") << Row;
  }
}

TEST_F (DisplayDrawTest, FormClassFromFormSetAndClassOpCodes)
{
  Start ();
  // The front page GUID counts as the form set's own GUID or anywhere in the class list, and a
  // class op-code can decide without a form set. The short form set has 10 bytes, too few for a
  // 16-byte GUID, so it must leave the class at its ordinary value.
  struct CASE {
    const char                     *Name;
    std::vector<std::vector<UINT8>> Scanned;
    UINTN                           Class;
  } const Cases[] = {
    { "ordinary", { FormBuilder::FormSetOpCode (kFormSetGuid) }, FORMSET_CLASS_PLATFORM_SETUP },
    { "front page guid", { FormBuilder::FormSetOpCode (FrontPageFormSetGuid) }, FORMSET_CLASS_FRONT_PAGE },
    { "second class guid", { FormBuilder::FormSetOpCode (kFormSetGuid, { kFormSetGuid, FrontPageFormSetGuid }) },
      FORMSET_CLASS_FRONT_PAGE },
    { "class 2", { FormBuilder::ClassOpCode (2) }, FORMSET_CLASS_FRONT_PAGE },
    { "class 1", { FormBuilder::ClassOpCode (1) }, FORMSET_CLASS_PLATFORM_SETUP },
    { "short form set", { { EFI_IFR_FORM_SET_OP, 10, 0, 0, 0, 0, 0, 0, 0, 0 } }, FORMSET_CLASS_PLATFORM_SETUP },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    FormBuilder Form;
    for (const auto &OpCode : Case.Scanned) {
      Form.Scanned (OpCode);
    }
    Form.Text (u"line");
    ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
    End ();
    EXPECT_EQ (gFormClass, Case.Class);
  }
}

TEST_F (DisplayDrawTest, StatusRowFlags)
{
  Start (80, 25);
  FormBuilder Form;
  Form.Text (u"line");
  // Set before Begin, so the flag is drawn along with the page and needs no ShowStatusFlag call.
  Form.Form ()->SettingChangedFlag = TRUE;
  ASSERT_EQ (Begin (Form.Form ()), EFI_SUCCESS);
  End ();
  EXPECT_EQ (Cells (24, 52, 21), "Configuration changed");
  EXPECT_EQ (AttributeAt (52, 24), 0x0E);
  ShowStatusFlag (STATUS_FLAG_INPUT_ERROR, TRUE);
  EXPECT_EQ (Cells (24, 26, 2), "!!");
  EXPECT_EQ (AttributeAt (26, 24), 0x0C);
  // Each flag has its own place, at columns 26 and 52 of the last row, and is switched off
  // separately; the row is empty only after both calls.
  ShowStatusFlag (STATUS_FLAG_INPUT_ERROR, FALSE);
  ShowStatusFlag (STATUS_FLAG_SETTINGS_CHANGED, FALSE);
  EXPECT_EQ (Row (24), "");
  EXPECT_EQ (AttributeAt (52, 24), 0x00);
  EXPECT_EQ (AttributeAt (73, 24), 0x00);   // one column past the text
}

}  // namespace
}  // namespace displaytest
