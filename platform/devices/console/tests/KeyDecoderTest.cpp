// Every byte sequence the key decoder knows, and how it treats the ones it does not.
#include "devices/console/KeyDecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using hostfw::ConsoleKeyDecoder;

// Feeds byte strings to a ConsoleKeyDecoder and compares the keys and pointer reports that come
// out with expected values. DecodeAll collects keys alone, while Events turns keys and reports
// into text in arrival order; both push the whole input at once and flush. The split-read tests
// call Push and Next step by step instead, because the flush flag decides whether an unfinished
// sequence is given up or kept waiting. The last test mixes reports and keys in random pieces,
// then feeds random bytes, and checks that the decoder ends up holding nothing.
constexpr UINT32 kValid = EFI_SHIFT_STATE_VALID;
constexpr UINT32 kCtrl  = EFI_LEFT_CONTROL_PRESSED;
constexpr UINT32 kShift = EFI_LEFT_SHIFT_PRESSED;
constexpr UINT32 kAlt   = EFI_LEFT_ALT_PRESSED;

// The parts of EFI_KEY_DATA that the tables compare. Modifiers is the shift state without its
// valid bit, so an unmodified key has 0 here.
struct KEY {
  UINT16 ScanCode;
  CHAR16 Char;
  UINT32 Modifiers;
};

// All keys the bytes give, flushing at the end as at the end of input.
std::vector<KEY>
DecodeAll (const std::string &Bytes)
{
  ConsoleKeyDecoder Decoder;
  // The length goes along explicitly, so a NUL inside the string reaches the decoder as a byte
  // like the others.
  Decoder.Push (Bytes.data (), Bytes.size ());
  std::vector<KEY> Keys;
  EFI_KEY_DATA     Key;
  // Flushing from the first call on is enough: the bytes are already all there, so only a sequence
  // cut off at the very end is affected. The loop stops at the first result that is not a key.
  while (Decoder.Next (&Key, true) == ConsoleKeyDecoder::Result::Key) {
    // The valid bit is checked here for each key and then masked out, so the tables need not
    // repeat it: kValid | kCtrl is stored as kCtrl.
    EXPECT_NE (Key.KeyState.KeyShiftState & kValid, 0u);
    Keys.push_back ({ Key.Key.ScanCode, Key.Key.UnicodeChar, Key.KeyState.KeyShiftState & ~kValid });
  }
  return Keys;
}

// Bytes is a C string that ends at its first NUL, so input containing a NUL byte belongs in
// STREAM_CASE instead.
struct SEQUENCE_CASE {
  const char *Bytes;
  KEY         Key;
};

// Control bytes become the character with Ctrl: 0x03 + 0x60 is 'c', 0x1c + 0x40 is '\\'.
// Backspace, Tab, LF, CR and ESC are keys of their own and carry no Ctrl. In CSI sequences the
// number after the semicolon is one more than a sum of Shift 1, Alt 2 and Ctrl 4, so 5 is Ctrl
// alone and 6 is Ctrl with Shift.
constexpr SEQUENCE_CASE mSingleKeys[] = {
  // Plain characters and control characters.
  { "a", { SCAN_NULL, u'a', 0 } },
  { "A", { SCAN_NULL, u'A', 0 } },            // capitals carry no shift
  { " ", { SCAN_NULL, u' ', 0 } },
  { "~", { SCAN_NULL, u'~', 0 } },
  { "\r", { SCAN_NULL, CHAR_CARRIAGE_RETURN, 0 } },
  { "\n", { SCAN_NULL, CHAR_CARRIAGE_RETURN, 0 } },
  { "\r\n", { SCAN_NULL, CHAR_CARRIAGE_RETURN, 0 } },   // one Enter
  { "\x7f", { SCAN_NULL, CHAR_BACKSPACE, 0 } },
  { "\x08", { SCAN_NULL, CHAR_BACKSPACE, 0 } },
  { "\t", { SCAN_NULL, CHAR_TAB, 0 } },
  { "\x01", { SCAN_NULL, u'a', kCtrl } },
  { "\x03", { SCAN_NULL, u'c', kCtrl } },
  { "\x1a", { SCAN_NULL, u'z', kCtrl } },
  { "\x1c", { SCAN_NULL, u'\\', kCtrl } },
  { "\x1f", { SCAN_NULL, u'_', kCtrl } },
  // UTF-8.
  { "\xc3\xa9", { SCAN_NULL, 0x00E9, 0 } },
  { "\xe2\x94\x80", { SCAN_NULL, 0x2500, 0 } },
  { "\xef\xbf\xbd", { SCAN_NULL, 0xFFFD, 0 } },
  // Esc alone.
  { "\x1b", { SCAN_ESC, 0, 0 } },
  // Cursor keys, CSI and SS3 forms, with modifiers.
  { "\x1b[A", { SCAN_UP, 0, 0 } },
  { "\x1b[B", { SCAN_DOWN, 0, 0 } },
  { "\x1b[C", { SCAN_RIGHT, 0, 0 } },
  { "\x1b[D", { SCAN_LEFT, 0, 0 } },
  { "\x1b[H", { SCAN_HOME, 0, 0 } },
  { "\x1b[F", { SCAN_END, 0, 0 } },
  { "\x1bOA", { SCAN_UP, 0, 0 } },
  { "\x1bOB", { SCAN_DOWN, 0, 0 } },
  { "\x1bOC", { SCAN_RIGHT, 0, 0 } },
  { "\x1bOD", { SCAN_LEFT, 0, 0 } },
  { "\x1bOH", { SCAN_HOME, 0, 0 } },
  { "\x1bOF", { SCAN_END, 0, 0 } },
  { "\x1b[1;5A", { SCAN_UP, 0, kCtrl } },
  { "\x1b[1;2D", { SCAN_LEFT, 0, kShift } },
  { "\x1b[1;3C", { SCAN_RIGHT, 0, kAlt } },
  { "\x1b[1;6H", { SCAN_HOME, 0, kCtrl | kShift } },
  // The vt forms of the editing keys.
  { "\x1b[1~", { SCAN_HOME, 0, 0 } },
  { "\x1b[2~", { SCAN_INSERT, 0, 0 } },
  { "\x1b[3~", { SCAN_DELETE, 0, 0 } },
  { "\x1b[4~", { SCAN_END, 0, 0 } },
  { "\x1b[5~", { SCAN_PAGE_UP, 0, 0 } },
  { "\x1b[6~", { SCAN_PAGE_DOWN, 0, 0 } },
  { "\x1b[7~", { SCAN_HOME, 0, 0 } },
  { "\x1b[8~", { SCAN_END, 0, 0 } },
  { "\x1b[3;5~", { SCAN_DELETE, 0, kCtrl } },
  // Function keys.
  { "\x1bOP", { SCAN_F1, 0, 0 } },
  { "\x1bOQ", { SCAN_F2, 0, 0 } },
  { "\x1bOR", { SCAN_F3, 0, 0 } },
  { "\x1bOS", { SCAN_F4, 0, 0 } },
  { "\x1b[1;2P", { SCAN_F1, 0, kShift } },
  { "\x1b[1;5S", { SCAN_F4, 0, kCtrl } },
  { "\x1b[11~", { SCAN_F1, 0, 0 } },
  { "\x1b[12~", { SCAN_F2, 0, 0 } },
  { "\x1b[13~", { SCAN_F3, 0, 0 } },
  { "\x1b[14~", { SCAN_F4, 0, 0 } },
  { "\x1b[15~", { SCAN_F5, 0, 0 } },
  { "\x1b[17~", { SCAN_F6, 0, 0 } },
  { "\x1b[18~", { SCAN_F7, 0, 0 } },
  { "\x1b[19~", { SCAN_F8, 0, 0 } },
  { "\x1b[20~", { SCAN_F9, 0, 0 } },
  { "\x1b[21~", { SCAN_F10, 0, 0 } },
  { "\x1b[23~", { SCAN_F11, 0, 0 } },
  { "\x1b[24~", { SCAN_F12, 0, 0 } },
  { "\x1b[24;2~", { SCAN_F12, 0, kShift } },
  { "\x1b[[A", { SCAN_F1, 0, 0 } },
  { "\x1b[[E", { SCAN_F5, 0, 0 } },
  // Shift+Tab and the keypad in application mode.
  { "\x1b[Z", { SCAN_NULL, CHAR_TAB, kShift } },
  { "\x1bOM", { SCAN_NULL, CHAR_CARRIAGE_RETURN, 0 } },
  { "\x1bOk", { SCAN_NULL, u'+', 0 } },
  { "\x1bOy", { SCAN_NULL, u'9', 0 } },
};

TEST (KeyDecoder, EverySequenceGivesOneKey)
{
  for (const SEQUENCE_CASE &Case : mSingleKeys) {
    std::vector<KEY> Keys = DecodeAll (Case.Bytes);
    std::string      Shown;
    // Raw ESC bytes in a failure message would act on the terminal that shows it, so they are
    // spelled out; other bytes are copied as they are.
    for (const char *Byte = Case.Bytes; *Byte != 0; Byte++) {
      Shown += (*Byte == 0x1b) ? std::string ("ESC") : std::string (1, *Byte);
    }
    // This must be an ASSERT, since the checks below read Keys[0], which does not exist when
    // nothing was decoded.
    ASSERT_EQ (Keys.size (), 1u) << "bytes " << Shown;
    EXPECT_EQ (Keys[0].ScanCode, Case.Key.ScanCode) << "bytes " << Shown;
    EXPECT_EQ (Keys[0].Char, Case.Key.Char) << "bytes " << Shown;
    EXPECT_EQ (Keys[0].Modifiers, Case.Key.Modifiers) << "bytes " << Shown;
  }
}

// Bytes is a std::string so that it can hold a NUL. A literal with one inside needs the
// constructor that takes a length, as the plain conversion would stop at the NUL.
struct STREAM_CASE {
  const char      *Name;
  std::string      Bytes;
  std::vector<KEY> Keys;
};

TEST (KeyDecoder, StreamsOfKeys)
{
  // A well-formed but unknown sequence vanishes whole, while one broken by an impossible byte
  // falls back to Esc and text. An LF is swallowed only right after a CR, so CR LF CR is two
  // Enters and LF LF is two as well. The dropped UTF-8 cases would decode to 0x2F in three bytes,
  // the surrogate 0xD800, U+1F600, which does not fit a CHAR16, and the control 0x85; the z after
  // each shows that decoding resumes at the right byte.
  const STREAM_CASE Cases[] = {
    { "text and enter", "ls\r", { { 0, u'l', 0 }, { 0, u's', 0 }, { 0, CHAR_CARRIAGE_RETURN, 0 } } },
    { "two line feeds", "\n\n", { { 0, CHAR_CARRIAGE_RETURN, 0 }, { 0, CHAR_CARRIAGE_RETURN, 0 } } },
    { "CR LF CR", "\r\n\r", { { 0, CHAR_CARRIAGE_RETURN, 0 }, { 0, CHAR_CARRIAGE_RETURN, 0 } } },
    { "esc esc", "\x1b\x1b", { { SCAN_ESC, 0, 0 }, { SCAN_ESC, 0, 0 } } },
    { "esc then a letter", "\x1bq", { { SCAN_ESC, 0, 0 }, { 0, u'q', 0 } } },
    { "esc then an arrow", "\x1b\x1b[A", { { SCAN_ESC, 0, 0 }, { SCAN_UP, 0, 0 } } },
    { "arrows back to back", "\x1b[A\x1b[B", { { SCAN_UP, 0, 0 }, { SCAN_DOWN, 0, 0 } } },
    { "unknown CSI dropped", "\x1b[99~x", { { 0, u'x', 0 } } },
    { "private CSI dropped", "\x1b[?1;2cx", { { 0, u'x', 0 } } },
    { "unknown SS3 dropped", "\x1bOzx", { { 0, u'x', 0 } } },
    { "broken CSI is esc and text", std::string ("\x1b[\x03", 3),
      { { SCAN_ESC, 0, 0 }, { 0, u'[', 0 }, { 0, u'c', kCtrl } } },
    { "NUL dropped", std::string ("a\0b", 3), { { 0, u'a', 0 }, { 0, u'b', 0 } } },
    { "stray continuation dropped", "\x80z", { { 0, u'z', 0 } } },
    { "cut UTF-8 dropped", "\xc3z", { { 0, u'z', 0 } } },
    { "overlong UTF-8 dropped", "\xe0\x80\xafz", { { 0, u'z', 0 } } },
    { "surrogate in UTF-8 dropped", "\xed\xa0\x80z", { { 0, u'z', 0 } } },
    { "beyond UCS-2 dropped", "\xf0\x9f\x98\x80z", { { 0, u'z', 0 } } },
    { "UTF-8 C1 control dropped", "\xc2\x85z", { { 0, u'z', 0 } } },
    { "unfinished at the end", "a\x1b[", { { 0, u'a', 0 }, { SCAN_ESC, 0, 0 }, { 0, u'[', 0 } } },
  };
  for (const STREAM_CASE &Case : Cases) {
    std::vector<KEY> Keys = DecodeAll (Case.Bytes);
    // Equal sizes make the shared index below valid for both vectors. A mismatch ends the whole
    // test, so later cases do not run.
    ASSERT_EQ (Keys.size (), Case.Keys.size ()) << Case.Name;
    for (size_t Index = 0; Index < Keys.size (); Index++) {
      EXPECT_EQ (Keys[Index].ScanCode, Case.Keys[Index].ScanCode) << Case.Name << " key " << Index;
      EXPECT_EQ (Keys[Index].Char, Case.Keys[Index].Char) << Case.Name << " key " << Index;
      EXPECT_EQ (Keys[Index].Modifiers, Case.Keys[Index].Modifiers) << Case.Name << " key " << Index;
    }
  }
}

// Bytes arrive in several reads: an unfinished sequence waits for the rest unless flushed.
TEST (KeyDecoder, SequencesSplitAcrossReadsWait)
{
  // One decoder serves the whole test, so each step starts from the state the one before it left,
  // and the steps cannot be reordered freely.
  ConsoleKeyDecoder Decoder;
  EFI_KEY_DATA      Key;
  // Empty means that nothing is held, NeedMore that the start of a sequence is held and could
  // still become a key.
  EXPECT_EQ (Decoder.Next (&Key, false), ConsoleKeyDecoder::Result::Empty);
  Decoder.Push ("\x1b", 1);
  EXPECT_EQ (Decoder.Next (&Key, false), ConsoleKeyDecoder::Result::NeedMore);
  Decoder.Push ("[1;", 3);
  EXPECT_EQ (Decoder.Next (&Key, false), ConsoleKeyDecoder::Result::NeedMore);
  Decoder.Push ("5B", 2);
  // The three pieces join to ESC [ 1 ; 5 B: B is the down arrow and 5 - 1 = 4 is Ctrl.
  ASSERT_EQ (Decoder.Next (&Key, false), ConsoleKeyDecoder::Result::Key);
  EXPECT_EQ (Key.Key.ScanCode, SCAN_DOWN);
  EXPECT_EQ (Key.KeyState.KeyShiftState, kValid | kCtrl);

  // The lead byte 0xE2 announces three bytes, so two are not enough. With 0x82 they give 0x2000 +
  // (0x14 << 6) + 0x02 = 0x2502.
  Decoder.Push ("\xe2\x94", 2);
  EXPECT_EQ (Decoder.Next (&Key, false), ConsoleKeyDecoder::Result::NeedMore);
  Decoder.Push ("\x82", 1);
  ASSERT_EQ (Decoder.Next (&Key, false), ConsoleKeyDecoder::Result::Key);
  EXPECT_EQ (Key.Key.UnicodeChar, 0x2502);

  // CR at the end of one read, LF at the start of the next: still one Enter.
  Decoder.Push ("\r", 1);
  // Enter comes out at once, without waiting for a possible LF. The decoder has to remember the CR
  // across calls to drop the LF pushed next.
  ASSERT_EQ (Decoder.Next (&Key, false), ConsoleKeyDecoder::Result::Key);
  Decoder.Push ("\n", 1);
  EXPECT_EQ (Decoder.Next (&Key, false), ConsoleKeyDecoder::Result::Empty);

  // A lone ESC becomes Esc when the wait is over.
  Decoder.Push ("\x1b", 1);
  EXPECT_EQ (Decoder.Next (&Key, false), ConsoleKeyDecoder::Result::NeedMore);
  // Nothing is pushed between these two calls; the flush flag alone turns the held ESC into a key.
  ASSERT_EQ (Decoder.Next (&Key, true), ConsoleKeyDecoder::Result::Key);
  EXPECT_EQ (Key.Key.ScanCode, SCAN_ESC);
  EXPECT_EQ (Decoder.Buffered (), 0u);
}

TEST (KeyDecoder, LongGarbageNeverBlocks)
{
  // 'A' would end a cursor key sequence, so without a length limit this would decode as the up
  // arrow.
  std::string Bytes = "\x1b[";
  Bytes += std::string (200, '1');
  Bytes += "A!";
  std::vector<KEY> Keys = DecodeAll (Bytes);
  // The exact number of keys is left open; what counts is that the first is Esc and that the last
  // byte still gets through.
  ASSERT_GE (Keys.size (), 2u);
  EXPECT_EQ (Keys.front ().ScanCode, SCAN_ESC);   // too long for a sequence: plain bytes
  EXPECT_EQ (Keys.back ().Char, u'!');
}

// Keys and pointer reports in the order the bytes give them, as text: a key is its character
// ("ENTER", "ESC", "^c" for control keys), a report "press 0 5,3", "release 3 1,1",
// "motion 6,3" or "move 30,-5 L-".
std::vector<std::string>
Events (const std::string &Bytes)
{
  using KIND = hostfw::CONSOLE_POINTER_REPORT::KIND;
  ConsoleKeyDecoder Decoder;
  Decoder.Push (Bytes.data (), Bytes.size ());
  std::vector<std::string>       Seen;
  EFI_KEY_DATA                   Key;
  hostfw::CONSOLE_POINTER_REPORT Report;
  for (;;) {
    // Passing a report buffer is what makes the decoder return Pointer results. Flush is set
    // throughout, as in DecodeAll.
    ConsoleKeyDecoder::Result Result = Decoder.Next (&Key, true, &Report);
    if (Result == ConsoleKeyDecoder::Result::Key) {
      CHAR16 Char = Key.Key.UnicodeChar;
      // Esc has character 0, so it is told by its scan code before the character is looked at.
      if (Key.Key.ScanCode == SCAN_ESC) {
        Seen.push_back ("ESC");
      } else if (Char == CHAR_CARRIAGE_RETURN) {
        Seen.push_back ("ENTER");
      } else if ((Key.KeyState.KeyShiftState & kCtrl) != 0) {
        // A control key carries its letter and not the control byte, so byte 0x03 shows as "^c".
        Seen.push_back ("^" + std::string (1, (char)Char));
      } else {
        Seen.push_back (std::string (1, (char)Char));
      }
    } else if (Result == ConsoleKeyDecoder::Result::Pointer) {
      std::string Cell = std::to_string (Report.Column) + "," + std::to_string (Report.Row);
      switch (Report.Kind) {
        case KIND::Press:   Seen.push_back ("press " + std::to_string (Report.Button) + " " + Cell); break;
        case KIND::Release: Seen.push_back ("release " + std::to_string (Report.Button) + " " + Cell); break;
        case KIND::Motion:  Seen.push_back ("motion " + Cell); break;
        // Movement is relative and may be negative, so it uses X and Y instead of a cell. The
        // button marks have fixed places, left then right: "30 -5 L" gives "move 30,-5 L-".
        case KIND::Movement:
          Seen.push_back ("move " + std::to_string (Report.X) + "," + std::to_string (Report.Y) + " " +
                          (Report.Left ? "L" : "-") + (Report.Right ? "R" : "-"));
          break;
      }
    } else {
      // With flush set, a fragment must have been thrown away by now, not merely left in the
      // buffer; the cut-short cases rely on this check.
      EXPECT_EQ (Decoder.Buffered (), 0u) << "bytes left after a flush";
      return Seen;
    }
  }
}

// Events holds the texts in the format of the Events function; comparing whole vectors checks
// count and order too.
struct POINTER_CASE {
  const char              *Name;
  std::string              Bytes;
  std::vector<std::string> Events;
};

// Mouse reports of a terminal and the key script's movements are no keys; what is cut short,
// malformed or overlong is dropped whole and the keys around it come through.
TEST (KeyDecoder, PointerReportsAreNoKeys)
{
  // More digits than the decoder accepts in a report. Unlike the overlong key sequence above,
  // which falls back to plain bytes, this one leaves no keys behind.
  const std::string Long (100, '1');
  // SGR reports give button, column and row in decimal, ending in M for a press and m for a
  // release. In the button number 32 marks motion, 16 is a modifier and is ignored, and 64 and up
  // are wheel or extra buttons. X10 reports add 32 to each of three bytes: "#", 0x30, 0x22 are 35,
  // 48, 34, which gives 3 for release at cell 16,2, and 0xff gives 223. Cells count from 1, so a 0
  // makes either form malformed.
  const POINTER_CASE Cases[] = {
    { "SGR press and release", "\x1b[<0;5;3M\x1b[<0;5;3m", { "press 0 5,3", "release 0 5,3" } },
    { "SGR right button", "a\x1b[<2;80;25Mb", { "a", "press 2 80,25", "b" } },
    { "SGR drag", "\x1b[<32;6;3M", { "motion 6,3" } },
    { "SGR with modifier bits", "\x1b[<16;1;1M", { "press 0 1,1" } },
    { "SGR wheel dropped", "\x1b[<64;5;5M\x1b[<65;5;5Mx", { "x" } },
    { "SGR extra button dropped", "\x1b[<128;5;5Mx", { "x" } },
    { "X10 press", "\x1b[M !!", { "press 0 1,1" } },
    { "X10 release", "\x1b[M#\x30\x22", { "release 3 16,2" } },
    { "X10 far cell", "\x1b[M \xff\xff", { "press 0 223,223" } },
    { "scripted movement", "\x1b_pointer 30 -5 L\x1b\\x", { "move 30,-5 L-", "x" } },
    { "scripted buttons", "\x1b_pointer 0 0 -\x1b\\\x1b_pointer -1 2 LR\x1b\\", { "move 0,0 --", "move -1,2 LR" } },
    { "SGR cut short", "a\x1b[<0;5", { "a" } },
    { "SGR broken by Enter", "\x1b[<0;5\rx", { "ENTER", "x" } },
    { "SGR two fields", "\x1b[<0;5Mx", { "x" } },
    { "SGR four fields", "\x1b[<0;5;3;4Mx", { "x" } },
    { "SGR empty field", "\x1b[<;5;3Mx", { "x" } },
    { "SGR cell 0", "\x1b[<0;0;3Mx", { "x" } },
    { "SGR other final", "\x1b[<0;5;3Ax", { "x" } },
    { "SGR huge number", "\x1b[<0;99999999;3Mx", { "x" } },
    { "SGR overlong", "\x1b[<" + Long + ";1;1Mx", { "x" } },
    { "X10 cut short", "a\x1b[M ", { "a" } },
    { "X10 broken by Enter", "\x1b[M \rx", { "ENTER", "x" } },
    { "X10 cell 0", "\x1b[M   x", { "x" } },
    { "scripted too few words", "\x1b_pointer 1\x1b\\x", { "x" } },
    { "scripted bad buttons", "\x1b_pointer 1 1 X\x1b\\x", { "x" } },
    { "scripted count too long", "\x1b_pointer 1234567 0 -\x1b\\x", { "x" } },
    { "other control string", "\x1b_hello\x1b\\x", { "x" } },
    { "control string cut short", "x\x1b_pointer 1 2 L", { "x" } },
    { "control string broken by Enter", "\x1b_poi\rx", { "ENTER", "x" } },
    { "control string overlong", "\x1b_" + std::string (200, 'a') + "\x1b\\x", { "x" } },
    { "Alt+_ alone", "\x1b_", { "ESC", "_" } },
  };
  for (const POINTER_CASE &Case : Cases) {
    // A failing case does not stop the loop, so each case is still run and named.
    EXPECT_EQ (Events (Case.Bytes), Case.Events) << Case.Name;
  }
}

// A report split across reads waits for its rest; without a report buffer the reports are
// passed over and only keys come out.
TEST (KeyDecoder, PointerReportsSplitAcrossReads)
{
  ConsoleKeyDecoder              Decoder;
  EFI_KEY_DATA                   Key;
  hostfw::CONSOLE_POINTER_REPORT Report;
  Decoder.Push ("\x1b[<0;1", 6);
  EXPECT_EQ (Decoder.Next (&Key, false, &Report), ConsoleKeyDecoder::Result::NeedMore);
  Decoder.Push ("2;3", 3);
  // The column's digits came in two pieces, "1" and "2", and have to join to 12. The row could
  // also still grow until the final M arrives.
  EXPECT_EQ (Decoder.Next (&Key, false, &Report), ConsoleKeyDecoder::Result::NeedMore);
  // The q arrives together with the end of the report and has to stay buffered until the next call
  // for a key.
  Decoder.Push ("Mq", 2);
  ASSERT_EQ (Decoder.Next (&Key, false, &Report), ConsoleKeyDecoder::Result::Pointer);
  EXPECT_EQ (Report.Column, 12u);
  EXPECT_EQ (Report.Row, 3u);

  Decoder.Push ("\x1b[M", 3);
  EXPECT_EQ (Decoder.Next (&Key, false, &Report), ConsoleKeyDecoder::Result::Key);   // the q
  // ESC [ M already looks like a complete sequence, but an X10 report has three more bytes after
  // the M, so the decoder must wait for them.
  EXPECT_EQ (Decoder.Next (&Key, false, &Report), ConsoleKeyDecoder::Result::NeedMore);
  Decoder.Push (" !!", 3);
  ASSERT_EQ (Decoder.Next (&Key, false, &Report), ConsoleKeyDecoder::Result::Pointer);
  EXPECT_EQ (Report.Row, 1u);

  // An overlong report's rest, still coming, is dropped as it comes.
  std::string Overlong = "\x1b[<" + std::string (40, '1');
  Decoder.Push (Overlong.data (), Overlong.size ());
  // Empty and not NeedMore: the bytes held so far are gone, yet the decoder has to remember that
  // it is inside a report. Otherwise the digits pushed next would come out as typed text.
  EXPECT_EQ (Decoder.Next (&Key, false, &Report), ConsoleKeyDecoder::Result::Empty);
  Decoder.Push ("11;1;1Mz", 8);
  // The skipping ends with the report's M, so z is the first byte taken as a key again.
  ASSERT_EQ (Decoder.Next (&Key, false, &Report), ConsoleKeyDecoder::Result::Key);
  EXPECT_EQ (Key.Key.UnicodeChar, u'z');

  Decoder.Push ("\x1b[<0;1;1Mk", 10);
  // The first call already returns the key: without a report buffer the report before it is
  // consumed without a result of its own.
  ASSERT_EQ (Decoder.Next (&Key, false), ConsoleKeyDecoder::Result::Key);
  EXPECT_EQ (Key.Key.UnicodeChar, u'k');
}

// Reports put anywhere between the keys of a text, with the bytes arriving in random pieces,
// take nothing from the keys and add none; random bytes around them never block the decoder.
TEST (KeyDecoder, ReportsAmongKeysInRandomPieces)
{
  // The first five are reports; a wheel and a report of four fields give none.
  const std::vector<std::string> Reports = { "\x1b[<0;5;3M", "\x1b[<35;120;40m", "\x1b[M !!", "\x1b[M#\xff\xff",
                                             "\x1b_pointer -30 7 LR\x1b\\", "\x1b[<64;1;1M", "\x1b[<0;1;1;1M" };
  // The fixed seed gives the same inputs on each run, so a failing round can be repeated.
  std::mt19937 Random (11);
  for (int Round = 0; Round < 500; Round++) {
    std::string Bytes;
    size_t      Expected = 0;
    // Reports go only between keys: a, b, the arrow, Enter, c, F1, d, Backspace, ^A, e.
    const std::vector<std::string> Pieces = { "a", "b", "\x1b[A", "\r", "c", "\x1bOP", "d", "\x7f", "\x01", "e" };
    for (const std::string &Piece : Pieces) {
      // Each gap gets zero or more reports, so some stand back to back. None follows the last key.
      while (Random () % 3 == 0) {
        size_t Which = Random () % Reports.size ();
        Bytes += Reports[Which];
        // The comparison adds 1 for the five entries that give a report and 0 for the last two,
        // which must be dropped silently.
        Expected += Which < 5;
      }
      Bytes += Piece;
    }
    ConsoleKeyDecoder              Decoder;
    EFI_KEY_DATA                   Key;
    hostfw::CONSOLE_POINTER_REPORT Report;
    size_t                         Given = 0, KeysSeen = 0, ReportsSeen = 0;
    // The step limit keeps a decoder that never empties from hanging the test; the Buffered check
    // after the loop then fails instead.
    for (int Step = 0; Step < 10000 && (Given < Bytes.size () || Decoder.Buffered () > 0); Step++) {
      if (Given < Bytes.size () && Random () % 2 == 0) {
        // One to four bytes, but no more than are left: with 3 left, a draw of 4 pushes 3.
        size_t Size = std::min<size_t> (1 + Random () % 4, Bytes.size () - Given);
        Decoder.Push (Bytes.data () + Given, Size);
        Given += Size;
      }
      // Flush is set only once all bytes are in. Set earlier, it would turn an ESC at the end of a
      // piece into an Esc key and the rest of its sequence into text.
      ConsoleKeyDecoder::Result Result = Decoder.Next (&Key, Given == Bytes.size (), &Report);
      KeysSeen += Result == ConsoleKeyDecoder::Result::Key;
      ReportsSeen += Result == ConsoleKeyDecoder::Result::Pointer;
    }
    EXPECT_EQ (Decoder.Buffered (), 0u) << "round " << Round;
    // Each piece is exactly one key, the multi-byte arrow and F1 included, so the count must be 10
    // whatever reports lie between.
    EXPECT_EQ (KeysSeen, Pieces.size ()) << "round " << Round;
    EXPECT_EQ (ReportsSeen, Expected) << "round " << Round;
  }

  // Random bytes, heavy on the bytes of sequences: the decoder always ends with nothing held.
  const char Alphabet[] = "\x1b[<M_;0123456789mM\\ pointer-LR\r\x01\xff";
  for (int Round = 0; Round < 500; Round++) {
    std::string Bytes;
    for (int Index = 0; Index < 200; Index++) {
      // The - 1 leaves out the NUL that ends the array.
      Bytes += Alphabet[Random () % (sizeof (Alphabet) - 1)];
    }
    ConsoleKeyDecoder              Decoder;
    EFI_KEY_DATA                   Key;
    hostfw::CONSOLE_POINTER_REPORT Report;
    Decoder.Push (Bytes.data (), Bytes.size ());
    int Steps = 0;
    // 200 bytes stay far below 1000 steps even at one result per byte. A decoder that kept
    // answering NeedMore despite the flush would reach the limit and fail.
    while (Decoder.Next (&Key, true, &Report) != ConsoleKeyDecoder::Result::Empty && Steps < 1000) {
      Steps++;
    }
    EXPECT_LT (Steps, 1000);
    EXPECT_EQ (Decoder.Buffered (), 0u);
  }
}

}  // namespace
