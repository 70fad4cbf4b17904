// Seeded random key storms over a form with every question kind, on odd screen sizes: DisplayForm
// is called again and again as a browser would, its answers applied. No call may crash or hang,
// and no answered value may leave its question's limits or touch a grey or read-only line.
#include "DisplayTestSupport.h"

#include <display/InputHandler.h>

#include "core/Core.h"

#include <support/base/MemoryAllocationLib.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using displaytest::DisplayTest;
using displaytest::FormBuilder;

// Terminal byte sequences, one entry per key press. Enter stands in three of the 37 entries, so a
// uniform draw opens or confirms an editor three times as often as it presses any single other
// key.
const std::vector<std::string> kKeys = {
  "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[5~", "\x1b[6~", "\r", "\r", "\r", " ", "+", "-", "\x7f", "\x1b[3~",
  "0", "1", "2", "5", "9", "a", "F", "g", "y", "n", "Y", "N", "d", "u", "D", "c", "^", "v", "\x1b[20~", "\x1b[21~",
  "\x1b\x1b", "x", "\x1bOP",
};

// Limits and value are raw bits at the question's own width, not sign-extended: 0xFF9C in a
// two-byte signed question means -100. The low two bits of Flags give the width as a power of two,
// 0 for one byte up to 3 for eight.
struct NUMERIC_QUESTION {
  UINT8  Flags;
  UINT64 Minimum, Maximum, Step, Value;
};

// Owns what a statement's option list merely links to. The unique_ptr elements keep op codes and
// records at fixed addresses while the vectors grow, and the set must live as long as the form is
// displayed. Values keeps the option values for the later membership checks.
struct OPTION_SET {
  std::vector<std::unique_ptr<std::vector<UINT8>>> OpCodes;
  std::vector<std::unique_ptr<DISPLAY_OPTION>>     Records;
  std::vector<UINT8>                               Values;
};

// Appends Count one-byte options with the values 10, 11 and so on, so a Count of 5 gives 10 to 14.
// No option has the value 0, which lets an empty slot of an ordered list be told from a real
// choice.
void
AddOptions (FormBuilder &Builder, OPTION_SET &Set, DISPLAY_STATEMENT *Statement, UINTN Count)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    auto Op = std::make_unique<std::vector<UINT8>> (7, 0);
    (*Op)[0] = EFI_IFR_ONE_OF_OPTION_OP;
    (*Op)[1] = 7;
    EFI_STRING_ID Id = Builder.Str (u"Choice number " + std::u16string (1, (char16_t)(u'A' + Index)));
    std::memcpy (&(*Op)[2], &Id, 2);
    (*Op)[5] = EFI_IFR_TYPE_NUM_SIZE_8;
    (*Op)[6] = (UINT8)(10 + Index);
    auto Record          = std::make_unique<DISPLAY_OPTION> ();
    Record->Signature    = DISPLAY_OPTION_SIGNATURE;
    // Points into the vector's heap block. Moving the unique_ptr into Set below leaves that block
    // where it is, so the pointer stays good.
    Record->OptionOpCode = (EFI_IFR_ONE_OF_OPTION *)Op->data ();
    InsertTailList (&Statement->OptionListHead, &Record->Link);
    Set.Values.push_back ((UINT8)(10 + Index));
    Set.OpCodes.push_back (std::move (Op));
    Set.Records.push_back (std::move (Record));
  }
}

// Sign-extends the low Bytes bytes of Value, so that signed limits and answers compare as numbers.
// For 0xFF9C and 2 bytes Sign is 0x8000: the XOR gives 0x7F9C, and subtracting 0x8000 gives -100.
// A positive 100 becomes 0x8064 and then 100 again.
INT64
Extend (UINT64 Value, UINTN Bytes)
{
  if (Bytes >= 8) {
    return (INT64)Value;
  }
  UINT64 Sign = 1ULL << (Bytes * 8 - 1);
  // Drops whatever lies above the question's width, so stray upper bytes in the 64-bit union
  // cannot change the result.
  Value &= (Sign << 1) - 1;
  return (INT64)((Value ^ Sign) - Sign);
}

// The storm's form and the browser's side of it.
struct STORM_FORM {
  FormBuilder                     Builder;
  OPTION_SET                      OneOfOptions, ListOptions;
  std::vector<DISPLAY_STATEMENT *> Numerics;
  // Runs parallel to Numerics: the same index gives the statement and the limits it is checked
  // against.
  std::vector<NUMERIC_QUESTION>   NumericLimits;
  DISPLAY_STATEMENT              *Date = nullptr, *Time = nullptr, *OneOf = nullptr, *List = nullptr, *Text = nullptr,
                                 *Password = nullptr, *Box = nullptr, *Grey = nullptr, *ReadOnly = nullptr;
  // These arrays back the CurrentValue.Buffer pointers of the list, text and password questions.
  // They may be overwritten in place but not resized once the form is built, or the pointers would
  // dangle.
  std::vector<UINT8>              ListValue;
  std::vector<CHAR16>             TextValue, PasswordValue;
  std::vector<std::unique_ptr<std::vector<UINT8>>> RawOps;
};

// Builds the op code by hand because minimum, maximum and step must differ per question. The three
// limits follow byte 13 at the question's width, so the length is 17, 20, 26 or 38 bytes for
// widths 1, 2, 4 and 8.
std::vector<UINT8>
NumericOpCode (FormBuilder &Builder, UINT16 QuestionId, const NUMERIC_QUESTION &Question)
{
  UINTN              Size = (UINTN)1 << (Question.Flags & 3);
  std::vector<UINT8> Op (14 + 3 * Size, 0);
  Op[0] = EFI_IFR_NUMERIC_OP;
  Op[1] = (UINT8)Op.size ();
  EFI_STRING_ID Prompt = Builder.Str (u"Number " + std::u16string (1, (char16_t)(u'0' + QuestionId)));
  EFI_STRING_ID Help   = Builder.Str (u"A number within its range; + and - step it.");
  std::memcpy (&Op[2], &Prompt, 2);
  std::memcpy (&Op[4], &Help, 2);
  std::memcpy (&Op[6], &QuestionId, 2);
  Op[13]           = Question.Flags;
  UINT64 Values[3] = { Question.Minimum, Question.Maximum, Question.Step };
  for (UINTN Index = 0; Index < 3; Index++) {
    // Copies the low Size bytes of a 64-bit number, which relies on a little-endian host.
    std::memcpy (&Op[14 + Index * Size], &Values[Index], Size);
  }
  return Op;
}

// Answers success for whatever string it is given, so no stored password has to be matched before
// the storm can edit the question.
EFI_STATUS EFIAPI
NoPasswordSet (DISPLAY_FORM_DATA *, DISPLAY_STATEMENT *, CHAR16 *)
{
  return EFI_SUCCESS;
}

void
BuildStormForm (STORM_FORM &Storm)
{
  FormBuilder &B = Storm.Builder;
  B.Subtitle (u"Every kind of question");
  B.Text (u"A text line", u"", u"with a second text");
  // The rows cover the corners of the range logic: a 200 limit that steps of 5 hit exactly, a
  // signed range of -100 to 100 that steps of 7 from 0 miss, a hexadecimal one, an unsigned
  // maximum of 0, a signed maximum of 0 with minimum -10 (0xF6), and the whole signed 64-bit range
  // with a step of 2^62, where a plain addition can overflow.
  const NUMERIC_QUESTION Numerics[] = {
    { EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC, 0, 200, 5, 100 },
    { EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_INT_DEC, 0xFF9C, 100, 7, 0 },
    { EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_HEX, 0x10, 0xFFFF, 0x10, 0x20 },
    { EFI_IFR_NUMERIC_SIZE_8 | EFI_IFR_DISPLAY_UINT_DEC, 0, 0, 1000, 5 },
    { EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_INT_DEC, 0xF6, 0, 1, 0xFB },
    { EFI_IFR_NUMERIC_SIZE_8 | EFI_IFR_DISPLAY_INT_DEC, 1ULL << 63, 0x7FFFFFFFFFFFFFFFULL, 1ULL << 62, 0 },
  };
  static constexpr UINT8 kTypes[4] = { EFI_IFR_TYPE_NUM_SIZE_8, EFI_IFR_TYPE_NUM_SIZE_16, EFI_IFR_TYPE_NUM_SIZE_32,
                                       EFI_IFR_TYPE_NUM_SIZE_64 };
  UINT16 Id = 1;
  for (const NUMERIC_QUESTION &Question : Numerics) {
    DISPLAY_STATEMENT *Statement      = B.Raw (NumericOpCode (B, Id++, Question));
    Statement->CurrentValue.Type      = kTypes[Question.Flags & 3];
    Statement->CurrentValue.Value.u64 = Question.Value;
    Storm.Numerics.push_back (Statement);
    NUMERIC_QUESTION Limits = Question;
    UINTN            Bytes  = (UINTN)1 << (Question.Flags & 3);
    // An unsigned maximum of 0 is checked as "no upper limit", so the expected maximum becomes the
    // largest number of that width. A signed 0 stays a real limit, as in the range -10 to 0. Eight
    // bytes need their own case because shifting a 64-bit number by 64 is undefined.
    if ((Question.Flags & EFI_IFR_DISPLAY) != EFI_IFR_DISPLAY_INT_DEC && Limits.Maximum == 0) {
      Limits.Maximum = Bytes == 8 ? ~0ULL : (1ULL << (8 * Bytes)) - 1;
    }
    Storm.NumericLimits.push_back (Limits);
  }
  Storm.Date                       = B.Date (20, u"Date");
  // A leap day: changing the year alone to 2021 would make this day invalid, which the day check
  // in the test would catch.
  Storm.Date->CurrentValue.Value.date = { 2020, 2, 29 };
  Storm.Time                       = B.Time (21, u"Time");
  Storm.OneOf                      = B.OneOf (22, u"One of five");
  Storm.OneOf->CurrentValue.Type   = EFI_IFR_TYPE_NUM_SIZE_8;
  Storm.OneOf->CurrentValue.Value.u8 = 12;
  AddOptions (B, Storm.OneOfOptions, Storm.OneOf, 5);
  // Byte 13 of an ordered list's op code is its container count. It must agree with the four
  // options and with the four-byte value buffer set below.
  Storm.List                       = B.OrderedList (23, u"Boot order of four");
  ((UINT8 *)Storm.List->OpCode)[13] = 4;
  AddOptions (B, Storm.ListOptions, Storm.List, 4);
  Storm.ListValue                  = { 11, 10, 0, 0 };   // two missing: repaired first
  Storm.List->CurrentValue.Type    = EFI_IFR_TYPE_BUFFER;
  Storm.List->CurrentValue.Buffer  = Storm.ListValue.data ();
  Storm.List->CurrentValue.BufferLen = 4;
  // Bytes 13 and 14 hold the minimum and maximum length in characters. The buffer has room for 10
  // characters and a terminator, 11 CHAR16 or 22 bytes.
  Storm.Text                       = B.StringQuestion (24, u"A name of 2 to 10");
  ((UINT8 *)Storm.Text->OpCode)[13] = 2;
  ((UINT8 *)Storm.Text->OpCode)[14] = 10;
  Storm.TextValue.assign (11, 0);
  Storm.Text->CurrentValue.Type    = EFI_IFR_TYPE_STRING;
  Storm.Text->CurrentValue.Buffer  = (UINT8 *)Storm.TextValue.data ();
  Storm.Text->CurrentValue.BufferLen = 22;
  Storm.Text->CurrentValue.Value.string = B.Str (u"text value");
  Storm.Password                   = B.Password (25, u"Password");
  UINT16 Maximum                   = 8;
  // A password's limits are 16 bits wide, the minimum at 13 and the maximum at 15. The minimum
  // stays 0; 8 characters and a terminator make the 18 bytes below.
  std::memcpy ((UINT8 *)Storm.Password->OpCode + 15, &Maximum, 2);
  Storm.PasswordValue.assign (9, 0);
  Storm.Password->CurrentValue.Type   = EFI_IFR_TYPE_STRING;
  Storm.Password->CurrentValue.Buffer = (UINT8 *)Storm.PasswordValue.data ();
  Storm.Password->CurrentValue.BufferLen = 18;
  Storm.Password->CurrentValue.Value.string = B.Str (u"password value");
  Storm.Password->PasswordCheck    = NoPasswordSet;
  Storm.Box                        = B.Checkbox (26, u"A checkbox");
  Storm.Box->CurrentValue.Type     = EFI_IFR_TYPE_BOOLEAN;
  Storm.Grey                       = B.Checkbox (27, u"A grey checkbox");
  Storm.Grey->CurrentValue.Type    = EFI_IFR_TYPE_BOOLEAN;
  Storm.Grey->Attribute            = DISPLAY_STATEMENT_GRAYOUT;
  // Built from the first numeric's limits but kept out of Storm.Numerics. An answer for it is
  // caught by the attribute check, not by the range check.
  Storm.ReadOnly                   = B.Raw (NumericOpCode (B, 28, Numerics[0]));
  Storm.ReadOnly->CurrentValue.Type = EFI_IFR_TYPE_NUM_SIZE_8;
  Storm.ReadOnly->Attribute        = DISPLAY_STATEMENT_READ_ONLY;
  B.Action (30, u"An action", u"Runs something.");
  B.Reference (31, u"Another form", u"Goes there.");
  for (int Index = 0; Index < 6; Index++) {
    B.Text (u"Filler text number " + std::u16string (1, (char16_t)(u'0' + Index)) + u" that is long enough to wrap in a narrow prompt column",
            u"Help of a filler line, long enough to need paging of the help column on a short screen, so that D and U have something to page through. More words, more words, more words, more words.");
  }
  // The scan codes match the keys named in the help texts, and kKeys holds the escape sequences of
  // all three, so the storm also triggers form-wide actions.
  B.HotKey (0x14, DISPLAY_ACTION_SUBMIT, u"F10=Save");
  B.HotKey (0x13, DISPLAY_ACTION_DEFAULT, u"F9=Reset to Defaults");
  B.HotKey (0x0B, DISPLAY_ACTION_DISCARD | DISPLAY_ACTION_EXIT, u"F1=Discard and Exit");
}

using DisplayStormTest = DisplayTest;

TEST_F (DisplayStormTest, RandomKeysKeepEveryValueInItsLimits)
{
  struct SIZE {
    UINTN Columns, Rows;
  };
  const SIZE Sizes[] = { { 80, 25 }, { 61, 19 }, { 132, 43 }, { 47, 22 }, { 100, 17 } };
  UINT32     Seed    = 20261229;
  for (const SIZE &Size : Sizes) {
    for (int Round = 0; Round < 1; Round++, Seed++) {
      SCOPED_TRACE (std::to_string (Size.Columns) + "x" + std::to_string (Size.Rows) + " seed " + std::to_string (Seed));
      // The C++ standard fixes the output of mt19937, so the seed in a failure's trace, with the
      // same kKeys, rebuilds the same key string.
      std::mt19937 Random (Seed);
      std::string  Keys;
      for (int Index = 0; Index < 1200; Index++) {
        Keys += kKeys[Random () % kKeys.size ()];
      }
      Start (Size.Columns, Size.Rows, Keys);
      // Leaves scope only after the TearDown at the end of the round, so FormBuilder's destructor
      // runs with the machine already stopped and has to look at gBS before it removes the
      // strings.
      STORM_FORM Storm;
      BuildStormForm (Storm);
      // Fetched after the whole form is built, because the string package is made once, from the
      // strings known at this moment.
      DISPLAY_FORM_DATA *Form  = Storm.Builder.Form ();
      int                Calls = 0;
      std::set<DISPLAY_STATEMENT *> ChangedOnes;
      // Turns the machine's exit into a C++ exception. That is the expected way out of the loop
      // below; running through all 3000 calls counts as a failure.
      hostfw::SetExitThrows (true);
      try {
        for (; Calls < 3000; Calls++) {
          DISPLAY_USER_INPUT Answer{};
          Answer.InputValue.Type = 0xEE;   // untouched unless a value is answered
          ASSERT_EQ (DisplayForm (Form, &Answer), EFI_SUCCESS);
          // The marker is still there, so the call ended with an action or a selection and no
          // value. Only the highlight carries over to the next call.
          if (Answer.InputValue.Type == 0xEE) {
            Form->HighLightedStatement = Answer.SelectedStatement;
            continue;
          }
          DISPLAY_STATEMENT *Changed = Answer.SelectedStatement;
          ASSERT_NE (Changed, nullptr);
          ChangedOnes.insert (Changed);
          EXPECT_EQ (Changed->Attribute & (DISPLAY_STATEMENT_GRAYOUT | DISPLAY_STATEMENT_READ_ONLY), 0u);
          DISPLAY_VALUE &Value = Answer.InputValue;
          for (size_t Index = 0; Index < Storm.Numerics.size (); Index++) {
            if (Changed != Storm.Numerics[Index]) {
              continue;
            }
            const NUMERIC_QUESTION &Limits = Storm.NumericLimits[Index];
            UINTN                   Bytes  = (UINTN)1 << (Limits.Flags & 3);
            EXPECT_EQ (Value.Type, Changed->CurrentValue.Type);
            // Signed questions compare after sign extension: for the range -100 to 100 an answer
            // of 0xFFFF is -1 and passes, while as raw bits it would lie above 100.
            if ((Limits.Flags & EFI_IFR_DISPLAY) == EFI_IFR_DISPLAY_INT_DEC) {
              INT64 Number = Extend (Value.Value.u64, Bytes);
              EXPECT_GE (Number, Extend (Limits.Minimum, Bytes)) << "question " << Index;
              EXPECT_LE (Number, Extend (Limits.Maximum, Bytes)) << "question " << Index;
            } else {
              UINT64 Number = Bytes == 8 ? Value.Value.u64 : Value.Value.u64 & ((1ULL << (8 * Bytes)) - 1);
              EXPECT_GE (Number, Limits.Minimum) << "question " << Index;
              EXPECT_LE (Number, Limits.Maximum) << "question " << Index;
            }
          }
          if (Changed == Storm.Date) {
            EFI_HII_DATE Date = Value.Value.date;
            static const int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
            // The month must be proved first, and with ASSERT, since it indexes kDays: month 0
            // would read before the table.
            ASSERT_GE (Date.Month, 1);
            ASSERT_LE (Date.Month, 12);
            // The Gregorian rule: 2020 and 2000 have a February 29, 2100 has none.
            bool Leap = (Date.Year % 4 == 0 && Date.Year % 100 != 0) || Date.Year % 400 == 0;
            EXPECT_GE (Date.Day, 1);
            EXPECT_LE (Date.Day, kDays[Date.Month - 1] + (Date.Month == 2 && Leap ? 1 : 0));
            EXPECT_GE (Date.Year, 1);
          }
          if (Changed == Storm.Time) {
            EXPECT_LT (Value.Value.time.Hour, 24);
            EXPECT_LT (Value.Value.time.Minute, 60);
            EXPECT_LT (Value.Value.time.Second, 60);
          }
          if (Changed == Storm.OneOf) {
            EXPECT_NE (std::find (Storm.OneOfOptions.Values.begin (), Storm.OneOfOptions.Values.end (), Value.Value.u8),
                       Storm.OneOfOptions.Values.end ());
          }
          if (Changed == Storm.Box) {
            EXPECT_LE (Value.Value.u8, 1);
          }
          if (Changed == Storm.List) {
            ASSERT_NE (Value.Buffer, nullptr);
            ASSERT_EQ (Value.BufferLen, 4);
            // Four bytes that form the same set as the four option values must be a permutation of
            // them: a duplicate or a leftover 0 would make the sets differ.
            std::set<UINT8> Seen (Value.Buffer, Value.Buffer + 4);
            EXPECT_EQ (Seen, std::set<UINT8> (Storm.ListOptions.Values.begin (), Storm.ListOptions.Values.end ()));
            std::memcpy (Storm.ListValue.data (), Value.Buffer, 4);
          }
          if (Changed == Storm.Text || Changed == Storm.Password) {
            ASSERT_NE (Value.Buffer, nullptr);
            std::vector<CHAR16> &Stored = Changed == Storm.Text ? Storm.TextValue : Storm.PasswordValue;
            ASSERT_EQ (Value.BufferLen, Stored.size () * 2);
            const CHAR16 *Text   = (const CHAR16 *)Value.Buffer;
            size_t        Length = 0;
            // The bound keeps the scan inside the buffer when no terminator is there; Length then
            // equals the buffer size and the assertion below fails.
            while (Length < Stored.size () && Text[Length] != 0) {
              Length++;
            }
            ASSERT_LT (Length, Stored.size ()) << "terminated within the buffer";
            if (Changed == Storm.Text) {
              EXPECT_GE (Length, 2u);
            }
            std::memcpy (Stored.data (), Text, Value.BufferLen);
          }
          // The caller owns an answered buffer. It is freed only here, after the list, text and
          // password branches have copied it.
          if (Value.Buffer != nullptr) {
            FreePool (Value.Buffer);
          }
          // Buffer questions were stored through their arrays above. Their CurrentValue must keep
          // pointing at those arrays, so the union is copied for the other kinds only.
          if (Changed != Storm.List && Changed != Storm.Text && Changed != Storm.Password) {
            Changed->CurrentValue.Value = Value.Value;
          }
          Form->HighLightedStatement = Changed;
        }
      } catch (const hostfw::MachineExitException &Exit) {
        EXPECT_EQ (Exit.Code, 0) << Exit.Message;
      }
      hostfw::SetExitThrows (false);
      EXPECT_LT (Calls, 3000) << "the keys ended long ago: a call that reads no key";
      // The storm reached the editors: several questions were changed.
      EXPECT_GE (ChangedOnes.size (), 3u) << Calls << " calls";
      // The exception left DisplayForm in the middle of a call, so its depth count and menu lines
      // were not wound down. Both are reset by hand, before TearDown unloads the driver; End would
      // not free the lines, as this test never called Begin.
      gDisplayFormDepth = 0;
      FreeMenuLines ();
      // Called per round so that the next Start gets a fresh machine. The test framework calls it
      // once more after the last round, which its checks of mStarted and gBS allow for.
      TearDown ();
    }
  }
}

}  // namespace
