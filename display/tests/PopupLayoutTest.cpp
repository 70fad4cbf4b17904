// The HII popup's geometry and message lines, without a screen.
#include <display/InputHandler.h>

#include <gtest/gtest.h>

namespace {

TEST (PopupLayoutTest, MessageLines)
{
  struct CASE {
    const char16_t *Message;
    UINTN           Lines;
    UINTN           Widest;
  };
  const CASE Cases[] = {
    { u"one", 1, 3 },
    { u"one\r\ntwo!", 2, 4 },
    { u"one\n\rtwo", 2, 3 },
    { u"one\r\n\r\nthree", 3, 5 },   // two breaks: an empty line between
    { u"a\r\rb", 3, 1 },             // CR CR is two breaks
    { u"end\r\n", 1, 3 },            // a final break makes no empty line
    { u"", 0, 0 },
    { u"x\xFFF1" u"ab", 1, 5 },      // wide characters take two columns
  };
  for (const CASE &Case : Cases) {
    UINTN Lines = 0, Widest = 0;
    HiiPopupMeasure ((const CHAR16 *)Case.Message, &Lines, &Widest);
    EXPECT_EQ (Lines, Case.Lines);
    EXPECT_EQ (Widest, Case.Widest);
  }
}

TEST (PopupLayoutTest, GeometryAndButtons)
{
  struct CASE {
    const char        *Name;
    EFI_HII_POPUP_TYPE Type;
    UINTN              Lines, Widest, Columns, Rows;
    HII_POPUP_LAYOUT   Expect;
  };
  const CASE Cases[] = {
    // Width 10 (the Ok row), SC = (80 - 12) / 2.
    { "ok, short message", EfiHiiPopupTypeOk, 1, 5, 80, 25, { 1, 1, 10, 34, 45, 8, 14, { 37 }, 1 } },
    // H = 22: Ok at 29 + 8 / 3, Cancel at 51 - 2 - 8.
    { "ok-cancel", EfiHiiPopupTypeOkCancel, 1, 5, 80, 25, { 1, 1, 20, 29, 50, 8, 14, { 31, 41 }, 2 } },
    { "yes-no", EfiHiiPopupTypeYesNo, 2, 30, 80, 25, { 2, 2, 30, 24, 55, 8, 15, { 30, 44 }, 2 } },
    { "yes-no-cancel", EfiHiiPopupTypeYesNoCancel, 1, 10, 80, 25, { 1, 1, 29, 24, 54, 8, 14, { 26, 36, 45 }, 3 } },
    // 30 lines on 25 rows: 18 shown, the popup fills the rows.
    { "30 lines on 25 rows", EfiHiiPopupTypeOk, 30, 10, 80, 25, { 30, 18, 10, 34, 45, 0, 23, { 37 }, 1 } },
    // A line wider than the console: content width columns - 2.
    { "wide line", EfiHiiPopupTypeOk, 1, 200, 80, 25, { 1, 1, 78, 0, 79, 8, 14, { 37 }, 1 } },
  };
  for (const CASE &Case : Cases) {
    HII_POPUP_LAYOUT Layout;
    HiiPopupLayout (Case.Type, Case.Lines, Case.Widest, Case.Columns, Case.Rows, &Layout);
    EXPECT_EQ (Layout.ShownLines, Case.Expect.ShownLines) << Case.Name;
    EXPECT_EQ (Layout.Width, Case.Expect.Width) << Case.Name;
    EXPECT_EQ (Layout.StartColumn, Case.Expect.StartColumn) << Case.Name;
    EXPECT_EQ (Layout.EndColumn, Case.Expect.EndColumn) << Case.Name;
    EXPECT_EQ (Layout.StartRow, Case.Expect.StartRow) << Case.Name;
    EXPECT_EQ (Layout.EndRow, Case.Expect.EndRow) << Case.Name;
    ASSERT_EQ (Layout.ButtonCount, Case.Expect.ButtonCount) << Case.Name;
    for (UINTN Index = 0; Index < Layout.ButtonCount; Index++) {
      EXPECT_EQ (Layout.ButtonColumn[Index], Case.Expect.ButtonColumn[Index]) << Case.Name << " button " << Index;
    }
  }
}

}  // namespace
