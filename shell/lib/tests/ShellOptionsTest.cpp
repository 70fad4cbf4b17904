// Option parsing: every kind of table row, the last occurrence winning, the built-in flags, the
// unknown-option result, numbers as values, and the queries.
#include <shell/lib/ShellLib.h>

#include <support/base/MemoryAllocationLib.h>

#include "HiiTestSupport.h"

#include <string>
#include <vector>

namespace {

using ShellOptionsTest = hiitest::HiiMachineTest;

// The first matching row wins: "-pos" before the prefixed "-p", which would take it.
constexpr ShellOptionItem kTable[] = {
  { u"-a", ShellOptionFlag },       { u"-d", ShellOptionValue },    { u"-t", ShellOptionValue },
  { u"-pos", ShellOptionPositional }, { u"-p", ShellOptionPrefixed }, { u"-two", ShellOptionTwoValues },
  { u"-x", ShellOptionMultiValue }, { u"-tz", ShellOptionTimeValue }, { u"-y", ShellOptionFlag },
  { nullptr, ShellOptionFlag },
};

// Splits Line at blanks (no quoting: the parser gets arguments already split).
struct PARSE {
  // Owned by this object and released in the destructor; it stays null when parsing fails.
  ShellOptionPackage *Package = nullptr;
  // A copy of the rejected argument, empty when the parser reported none.
  std::u16string      Problem;
  EFI_STATUS          Status  = EFI_SUCCESS;

  // Parses Line at once, so a test reads Status, Problem and the queries straight after
  // construction. Table can be replaced, but defaults to kTable.
  PARSE (const std::u16string &Line, BOOLEAN AlwaysAllowNumbers = FALSE, const ShellOptionItem *Table = kTable)
  {
    std::vector<std::u16string> Words;
    size_t Start = 0;
    // With <= the text after the last blank is taken too, even when it is empty: "cmd" gives one
    // word, and a line ending in a blank would give an empty last word. Two blanks in a row would
    // also give an empty word between them.
    while (Start <= Line.size ()) {
      size_t End = Line.find (u' ', Start);
      if (End == std::u16string::npos) {
        End = Line.size ();
      }
      Words.push_back (Line.substr (Start, End - Start));
      Start = End + 1;
    }
    std::vector<CHAR16 *> Argv;
    // The pointers are taken after Words is complete, because a later push_back could move the
    // strings and leave earlier pointers dangling.
    for (std::u16string &Word : Words) {
      Argv.push_back (Word.data ());
    }
    CHAR16 *ProblemParam = nullptr;
    // Words and Argv end with the constructor, so the queries made later depend on the package
    // holding its own copies of the text.
    Status = ShellLibParseArgs (Table, &Package, &ProblemParam, Argv.data (), Argv.size (), AlwaysAllowNumbers);
    if (ProblemParam != nullptr) {
      Problem = ProblemParam;
      // The problem text is a pool allocation that belongs to the caller, hence the copy into
      // Problem first.
      FreePool (ProblemParam);
    }
  }
  // Also runs after a failed parse, when Package is null; NullPackageAndKeys checks that freeing
  // null succeeds.
  ~PARSE () { ShellLibFreeOptionPackage (Package); }

  // The marker "<null>" keeps a missing value apart from an empty one: "-t" at the end of the line
  // has no value, while a bare "-p" has the empty text after its prefix.
  std::u16string Value (const CHAR16 *Key) const
  {
    const CHAR16 *Text = ShellLibGetOptionValue (Package, Key);
    return Text != nullptr ? Text : u"<null>";
  }
  std::u16string Positional (UINTN Position) const
  {
    const CHAR16 *Text = ShellLibGetPositional (Package, Position);
    return Text != nullptr ? Text : u"<null>";
  }
};

TEST_F (ShellOptionsTest, CommandNameAlone)
{
  PARSE Parse (u"cmd");
  ASSERT_EQ (Parse.Status, EFI_SUCCESS);
  // The command name counts as position 0, so a command without arguments still has a count of
  // one.
  EXPECT_EQ (ShellLibGetPositionalCount (Parse.Package), 1u);
  EXPECT_EQ (Parse.Positional (0), u"cmd");
  EXPECT_EQ (Parse.Positional (1), u"<null>");
}

TEST_F (ShellOptionsTest, KindsAndValues)
{
  struct CASE {
    const char16_t *Line;
    BOOLEAN         Numbers;
    const CHAR16   *Key;
    BOOLEAN         Flag;
    std::u16string  Value;
  };
  // Repeated options show the last occurrence winning: "-d a -d b" gives "b". Words gathered for
  // one option are joined with a blank, so "-two a b c" gives "a b" and leaves "c" out, while
  // "-two a -a" stops early at the next option. "-posx" is no exact match for "-pos" and falls
  // through to the prefixed "-p", giving "osx". "-b" and "-?" are accepted without a table row.
  const CASE Cases[] = {
    { u"cmd -a -a", FALSE, u"-a", TRUE, u"<null>" },
    { u"cmd -d -d x", FALSE, u"-d", TRUE, u"x" },
    { u"cmd -x a -x b", FALSE, u"-x", TRUE, u"b" },
    { u"cmd -d a -d b", FALSE, u"-d", TRUE, u"b" },
    { u"cmd -t -5", TRUE, u"-t", TRUE, u"-5" },
    { u"cmd -tz -1:00", TRUE, u"-tz", TRUE, u"-1:00" },
    { u"cmd -t ^-x", FALSE, u"-t", TRUE, u"^-x" },
    { u"cmd -t", FALSE, u"-t", TRUE, u"<null>" },
    { u"cmd -x 1 2 3 -y", FALSE, u"-x", TRUE, u"1 2 3" },
    { u"cmd -x 1 2 3", FALSE, u"-x", TRUE, u"1 2 3" },
    { u"cmd -two a b c", FALSE, u"-two", TRUE, u"a b" },
    { u"cmd -two a -a", FALSE, u"-two", TRUE, u"a" },
    { u"cmd -pd", FALSE, u"-p", TRUE, u"d" },
    { u"cmd -PD", FALSE, u"-p", TRUE, u"D" },
    { u"cmd -p", FALSE, u"-p", TRUE, u"" },
    { u"cmd -D x", FALSE, u"-d", TRUE, u"x" },   // table options ignore case
    { u"cmd -a", FALSE, u"-d", FALSE, u"<null>" },
    { u"cmd -b", FALSE, u"-b", TRUE, u"<null>" },
    { u"cmd -?", FALSE, u"-?", TRUE, u"<null>" },
    { u"cmd -pos x", FALSE, u"-pos", TRUE, u"<null>" },
    { u"cmd -posx", FALSE, u"-p", TRUE, u"osx" },
  };
  for (const CASE &Case : Cases) {
    std::string Name (Case.Line, Case.Line + std::char_traits<char16_t>::length (Case.Line));
    PARSE Parse (Case.Line, Case.Numbers);
    // Stops here on a failed parse, since the queries below would then be given a null package.
    ASSERT_EQ (Parse.Status, EFI_SUCCESS) << Name;
    EXPECT_EQ (ShellLibGetOptionFlag (Parse.Package, Case.Key), Case.Flag) << Name;
    EXPECT_EQ (Parse.Value (Case.Key), Case.Value) << Name;
  }
}

TEST_F (ShellOptionsTest, PositionalArguments)
{
  // "v" belongs to "-d" and is not counted, which leaves five positions. The caret lets "-x"
  // through as an ordinary argument and is removed from it, unlike the option value "^-x" in
  // KindsAndValues, which keeps its caret.
  PARSE Parse (u"cmd one -d v two ^-x -a three");
  ASSERT_EQ (Parse.Status, EFI_SUCCESS);
  EXPECT_EQ (ShellLibGetPositionalCount (Parse.Package), 5u);
  const std::u16string Expected[] = { u"cmd", u"one", u"two", u"-x", u"three" };
  for (UINTN Position = 0; Position < 5; Position++) {
    EXPECT_EQ (Parse.Positional (Position), Expected[Position]);
  }
  EXPECT_EQ (Parse.Value (u"-d"), u"v");

  // "-pos" in the table is a flag; it counts as no positional argument.
  PARSE Flag (u"cmd -pos x");
  EXPECT_EQ (ShellLibGetPositionalCount (Flag.Package), 2u);
  EXPECT_EQ (Flag.Positional (1), u"x");
}

TEST_F (ShellOptionsTest, UnknownOptionText)
{
  struct CASE {
    const char16_t *Line;
    BOOLEAN         Numbers;
    std::u16string  Problem;
  };
  // The number switch decides whether "-5" can be a value: the same line succeeds in
  // KindsAndValues with numbers allowed. The last rows show that a leading '/' and a lone '+' are
  // also read as options.
  const CASE Cases[] = {
    { u"cmd -t -5", FALSE, u"-5" },
    { u"cmd -t -1:00", TRUE, u"-1:00" },   // a time is a value only for a time option
    { u"cmd -B", FALSE, u"-B" },           // the built-in -b is exact-case
    { u"cmd /q", FALSE, u"/q" },
    { u"cmd a +", FALSE, u"+" },
  };
  for (const CASE &Case : Cases) {
    PARSE Parse (Case.Line, Case.Numbers);
    EXPECT_EQ (Parse.Status, EFI_VOLUME_CORRUPTED);
    // A failed parse hands back no partial package, just the text of the offending argument.
    EXPECT_EQ (Parse.Package, nullptr);
    EXPECT_EQ (Parse.Problem, Case.Problem);
  }
  // A signed number is an ordinary argument when numbers are allowed.
  PARSE Numbers (u"cmd -5 +0x10", TRUE);
  ASSERT_EQ (Numbers.Status, EFI_SUCCESS);
  EXPECT_EQ (Numbers.Positional (1), u"-5");
  EXPECT_EQ (Numbers.Positional (2), u"+0x10");
}

TEST_F (ShellOptionsTest, NullPackageAndKeys)
{
  EXPECT_FALSE (ShellLibGetOptionFlag (nullptr, u"-a"));
  EXPECT_EQ (ShellLibGetOptionValue (nullptr, u"-a"), nullptr);
  EXPECT_EQ (ShellLibGetPositional (nullptr, 0), nullptr);
  EXPECT_EQ (ShellLibGetPositionalCount (nullptr), 0u);
  EXPECT_EQ (ShellLibFreeOptionPackage (nullptr), EFI_SUCCESS);
  // A valid package with a null key must give the same answers as no package at all.
  PARSE Parse (u"cmd -a");
  EXPECT_FALSE (ShellLibGetOptionFlag (Parse.Package, nullptr));
  EXPECT_EQ (ShellLibGetOptionValue (Parse.Package, nullptr), nullptr);
}

TEST_F (ShellOptionsTest, CommandLineOfTheRunningCommand)
{
  CHAR16 *Argv[] = { (CHAR16 *)u"cmd", (CHAR16 *)u"-d", (CHAR16 *)u"7" };
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters = { Argv, 3, nullptr, nullptr, nullptr };
  // ShellLibParseCommandLine takes no argument list; it reads Argv and Argc through this global.
  gEfiShellParametersProtocol = &Parameters;
  ShellOptionPackage *Package = nullptr;
  ASSERT_EQ (ShellLibParseCommandLine (kTable, &Package, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ (std::u16string (ShellLibGetOptionValue (Package, u"-d")), u"7");
  ShellLibFreeOptionPackage (Package);

  Parameters.Argc = 0;
  // A non-null start value proves that the parser itself stores null when there are no arguments,
  // rather than leaving the variable untouched.
  Package = (ShellOptionPackage *)1;
  EXPECT_EQ (ShellLibParseCommandLine (kTable, &Package, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ (Package, nullptr);
  // Parameters ends with this test, so the global must not go on pointing to it.
  gEfiShellParametersProtocol = nullptr;
}

}  // namespace
