// DisplayForm with hand-built records and scripted keys on 80x25, 100x31 and 200x60: the frame,
// word wrap and CR/LF lines, the footer with five hot keys, Up wrapping to the last line with
// the scroll arrow, PageDown, and the help column's second page.
#include "DisplayTestSupport.h"

#include "core/Core.h"

namespace displaytest {
namespace {

// The escape sequences a terminal sends for these keys; as strings they join with letter keys into
// one script.
const std::string kUp       = "\x1b[A";
const std::string kDown     = "\x1b[B";
const std::string kPageDown = "\x1b[6~";

struct SIZE {
  UINTN                    Columns;
  UINTN                    Rows;
  std::vector<std::string> CheckboxRows;   // the checkbox prompt as wrapped in its column
};

// The prompt column is C - 2 * (C / 3) - 2 wide: 26, 32 and 66 columns. On 100 columns "Enable the
// network stack on" takes 27 and " every" would make it 33, so the line breaks there.
const SIZE kSizes[] = {
  { 80, 25, { "Enable the network stack", "on every port of the", "machine" } },
  { 100, 31, { "Enable the network stack on", "every port of the machine" } },
  { 200, 60, { "Enable the network stack on every port of the machine" } },
};

class FormScreenTest : public DisplayTest {
protected:
  // Runs DisplayForm until the engine waits for a key after the script: the screen then shows
  // what a person sees.
  void ShowUntilKeysEnd (DISPLAY_FORM_DATA *Form)
  {
    mAnswer = {};
    // With throwing on, the end of the key script leaves DisplayForm as an exception. That is the
    // expected way out; a normal return fails the check below.
    hostfw::SetExitThrows (true);
    bool Ended = false;
    try {
      DisplayForm (Form, &mAnswer);
    } catch (const hostfw::MachineExitException &) {
      Ended = true;
    }
    hostfw::SetExitThrows (false);
    EXPECT_TRUE (Ended) << "the call ended before its keys did";
    // The exception skips the rest of DisplayForm, so the menu lines and the call depth are reset
    // by hand before another call.
    FreeMenuLines ();
    gDisplayFormDepth = 0;
  }

  std::string Trimmed (UINTN Row, UINTN From, UINTN Count)
  {
    std::string Text = Cells (Row, From, Count);
    // On a blank range find_last_not_of gives npos, and npos + 1 is 0, so the whole text is erased
    // and "" is returned.
    Text.erase (Text.find_last_not_of (' ') + 1);
    return Text;
  }

  // Builds the test form; the long help has RowCount + 1 lines.
  void Build (FormBuilder &Form, UINTN RowCount)
  {
    Form.SetTitle (u"Screen Test");
    Form.Subtitle (u"Options");
    Form.Checkbox (1, u"Enable the network stack on every port of the machine", u"Turns the stack on.");
    Form.Text (u"first\r\nsecond");
    std::u16string Help;
    for (UINTN Line = 1; Line <= RowCount + 1; Line++) {
      std::string Label = "H" + std::to_string (Line);
      // The newline goes between lines only, so the text has exactly RowCount + 1 lines: 15 for
      // the 14 menu rows of 80x25, just enough to need a second help page.
      Help += std::u16string (Label.begin (), Label.end ()) + (Line <= RowCount ? u"\n" : u"");
    }
    Form.Action (2, u"Long help", Help);
    // These 60 rows bring the menu to at least 65, more than the 49 that 200x60 can show, so it
    // scrolls on each size. Question ids 11 to 70 stay clear of 1 and 2.
    for (UINTN Index = 1; Index <= 60; Index++) {
      std::string Name = "a" + std::to_string (Index);
      Form.Action ((UINT16)(10 + Index), std::u16string (Name.begin (), Name.end ()));
    }
    for (UINTN Key = 0; Key < 5; Key++) {
      std::string Help = "K" + std::to_string (Key) + "=Key";
      Form.HotKey ((UINT16)(SCAN_F1 + Key), DISPLAY_ACTION_EXIT, std::u16string (Help.begin (), Help.end ()));
    }
  }
};

TEST_F (FormScreenTest, OnThreeConsoleSizes)
{
  // Two Downs lead from the checkbox, the first selectable line, over the text to "Long help"; the
  // letters then page its help.
  struct SCENARIO {
    const char *Name;
    std::string Keys;
  } const Scenarios[] = {
    { "first paint", "" },
    { "up wraps", kUp },
    { "page down", kPageDown },
    { "help page", kDown + kDown + "d" },
    { "help back", kDown + kDown + "dU" },
  };
  for (const SIZE &Size : kSizes) {
    const UINTN C = Size.Columns, R = Size.Rows;
    const UINTN T = C / 3;
    // On 80x25 the menu has rows 4 to 17, so RowCount is 14; T is 26 and the help starts at column
    // 57.
    const UINTN Footer = 5, TopRow = 4, BottomRow = R - Footer - 3, RowCount = BottomRow - TopRow + 1;
    const UINTN HelpColumn = C - (T - 3);
    for (const SCENARIO &Scenario : Scenarios) {
      SCOPED_TRACE (testing::Message () << C << "x" << R << " " << Scenario.Name);
      Start (C, R, Scenario.Keys);
      {
        // The inner block destroys the builder before the driver is unloaded and the machine
        // stopped.
        FormBuilder Form;
        Build (Form, RowCount);
        ShowUntilKeysEnd (Form.Form ());
        std::string Scenario_ = Scenario.Name;

        // Frame and footer on every screen.
        EXPECT_EQ (Trimmed (1, (C - 12) / 2, 11), "Screen Test");
        EXPECT_EQ (CharAt (0, R - Footer - 1), BOXDRAW_DOWN_RIGHT);
        static const UINTN Slot[] = { 2, 1, 0 };   // key k: right, middle, left
        for (UINTN Key = 0; Key < 5; Key++) {
          // Hot keys fill the footer from the right, then upwards: on 80x25 K0, K1 and K2 stand at
          // columns 52, 26 and 2 of row 21, K3 and K4 at 52 and 26 of row 20.
          UINTN Column = Slot[Key % 3] == 2 ? 2 * T : Slot[Key % 3] == 1 ? T : 2;
          EXPECT_EQ (Cells (R - 4 - Key / 3, Column, 6), "K" + std::to_string (Key) + "=Key") << Key;
        }

        if (Scenario_ == "first paint") {
          EXPECT_EQ (Trimmed (4, 3, 20), "Options");
          UINTN Row = 5;
          for (const std::string &Line : Size.CheckboxRows) {
            EXPECT_EQ (Trimmed (Row++, 3, C - 2 * T - 2), Line);
          }
          EXPECT_EQ (Trimmed (Row++, 3, 20), "first");
          EXPECT_EQ (Trimmed (Row++, 3, 20), "second");
          EXPECT_EQ (Trimmed (Row, 3, 20), "Long help");
          EXPECT_EQ (Trimmed (TopRow, HelpColumn, T - 3), "Turns the stack on.");
          EXPECT_EQ (CharAt (C - T + 1, R - Footer - 2), ARROW_DOWN);   // more below
          EXPECT_EQ (CharAt (C - T + 1, 3), u' ');
        } else if (Scenario_ == "up wraps") {
          EXPECT_EQ (Trimmed (BottomRow, 3, 20), "a60");
          EXPECT_EQ (AttributeAt (3, BottomRow), 0x07);
          EXPECT_EQ (CharAt (C - T + 1, 3), ARROW_UP);   // lines above
        } else if (Scenario_ == "page down") {
          EXPECT_EQ (AttributeAt (3, TopRow), 0x07);
          EXPECT_EQ (CharAt (C - T + 1, 3), ARROW_UP);
        } else if (Scenario_ == "help page") {
          EXPECT_EQ (Cells (TopRow, C - 12, 10), "More (U/u)");
          EXPECT_EQ (AttributeAt (C - 12, TopRow), 0x7E);
          // A "More" marker costs each page one row: of 15 lines in 14 rows, the first page holds
          // H1 to H13, leaving H14 and H15 here.
          EXPECT_EQ (Trimmed (TopRow + 1, HelpColumn, 5), "H" + std::to_string (RowCount));
          EXPECT_EQ (Trimmed (TopRow + 2, HelpColumn, 5), "H" + std::to_string (RowCount + 1));
          EXPECT_EQ (Trimmed (BottomRow, HelpColumn, T - 3), "");
        } else {
          EXPECT_EQ (Trimmed (TopRow, HelpColumn, 5), "H1");
          EXPECT_EQ (Cells (BottomRow, C - 12, 10), "More (D/d)");
          EXPECT_EQ (Trimmed (BottomRow - 1, HelpColumn, 5), "H" + std::to_string (RowCount - 1));
        }
      }
      EXPECT_EQ (UnloadDisplayDriver (gImageHandle), EFI_SUCCESS);
      mStarted = false;
      hiitest::StopMachine ();
    }
  }
}

// The smallest screens a descriptor may give, and a console too small for the frame: keys over
// them end in no fault.
TEST_F (FormScreenTest, SmallestScreens)
{
  // Left, right, top and bottom, the right and bottom ends exclusive: 3, 4 and 9 columns by 16, 16
  // and 25 rows. The second also has its origin off (0, 0).
  const EFI_SCREEN_DESCRIPTOR Screens[] = { { 0, 3, 0, 16 }, { 10, 14, 2, 18 }, { 0, 9, 0, 25 } };   // 5 hot keys: footer 5
  for (const EFI_SCREEN_DESCRIPTOR &Descriptor : Screens) {
    SCOPED_TRACE (testing::Message () << Descriptor.RightColumn - Descriptor.LeftColumn << " columns");
    Start (80, 25, kDown + kUp + kPageDown + "d" + kDown + "u");
    {
      FormBuilder Form;
      Build (Form, 3);
      EFI_SCREEN_DESCRIPTOR Screen = Descriptor;
      // The form keeps only a pointer, so the local copy has to outlive the DisplayForm call.
      Form.Form ()->ScreenDimensions = &Screen;
      ShowUntilKeysEnd (Form.Form ());
      EXPECT_EQ (CharAt (Descriptor.LeftColumn, Descriptor.TopRow), BOXDRAW_DOWN_RIGHT);
    }
    EXPECT_EQ (UnloadDisplayDriver (gImageHandle), EFI_SUCCESS);
    mStarted = false;
    hiitest::StopMachine ();
  }
  // Here DisplayForm refuses the console and returns by itself, so no key script or exception is
  // needed.
  Start (20, 12);
  FormBuilder Form;
  Build (Form, 3);
  DISPLAY_USER_INPUT Answer = {};
  EXPECT_EQ (DisplayForm (Form.Form (), &Answer), EFI_UNSUPPORTED);
}

}  // namespace
}  // namespace displaytest
