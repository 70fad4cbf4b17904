// Argument splitting: blanks, quotes and '^', the walker's failures and restoring a record.
#include <shell/app/ShellArguments.h>

#include <support/base/MemoryAllocationLib.h>

#include "HiiTestSupport.h"

#include <string>
#include <vector>

namespace {

using hiitest::HiiMachineTest;

struct SPLIT {
  EFI_STATUS                Status;
  std::vector<std::u16string> Args;
};

SPLIT
Split (const char16_t *Line, BOOLEAN StripQuotes)
{
  CHAR16 **Argv = nullptr;
  UINTN    Argc = 99;
  SPLIT    Result;
  Result.Status = ShellSplitArguments (Line, StripQuotes, &Argv, &Argc);
  for (UINTN Index = 0; Index < Argc; Index++) {
    Result.Args.push_back (Argv[Index] != nullptr ? Argv[Index] : u"<null>");
  }
  EFI_SHELL_PARAMETERS_PROTOCOL Record = { Argv, Argc, nullptr, nullptr, nullptr };
  CHAR16 **SavedArgv = nullptr;
  UINTN    SavedArgc = 0;
  ShellRestoreArguments (&Record, &SavedArgv, &SavedArgc);
  return Result;
}

using ShellArgumentsTest = HiiMachineTest;

TEST_F (ShellArgumentsTest, SplitsLines)
{
  struct CASE {
    const char16_t             *Line;
    BOOLEAN                     StripQuotes;
    std::vector<std::u16string> Args;
  };
  const CASE Cases[] = {
    { u"ls -b \"my file\"", TRUE, { u"ls", u"-b", u"my file" } },
    { u"ls -b \"my file\"", FALSE, { u"ls", u"-b", u"\"my file\"" } },
    { u"echo ab\"c d\"ef g", TRUE, { u"echo", u"abc def", u"g" } },
    { u"echo a^ b", TRUE, { u"echo", u"a b" } },
    { u"echo a^\"b c", TRUE, { u"echo", u"a\"b", u"c" } },
    { u"echo a^^b", TRUE, { u"echo", u"a^b" } },
    { u"echo a\tb", TRUE, { u"echo", u"a\tb" } },
    { u" \t echo   x  \t", TRUE, { u"echo", u"x" } },
    { u"a \"\" b", TRUE, { u"a", u"", u"b" } },
    { u"x^", TRUE, { u"x" } },
  };
  for (const CASE &Case : Cases) {
    SPLIT Result = Split (Case.Line, Case.StripQuotes);
    EXPECT_EQ (Result.Status, EFI_SUCCESS);
    EXPECT_EQ (Result.Args, Case.Args);
  }
}

TEST_F (ShellArgumentsTest, EmptyLinesAndUnclosedQuotes)
{
  for (const char16_t *Line : { u"", u"   ", u" \t " }) {
    CHAR16 **Argv = (CHAR16 **)1;
    UINTN    Argc = 7;
    EXPECT_EQ (ShellSplitArguments (Line, TRUE, &Argv, &Argc), EFI_SUCCESS);
    EXPECT_EQ (Argv, nullptr);
    EXPECT_EQ (Argc, 0u);
  }
  CHAR16 **Argv = (CHAR16 **)1;
  UINTN    Argc = 7;
  EXPECT_EQ (ShellSplitArguments (nullptr, TRUE, &Argv, &Argc), EFI_SUCCESS);
  EXPECT_EQ (Argc, 0u);

  SPLIT Open = Split (u"echo \"abc", TRUE);
  EXPECT_EQ (Open.Status, EFI_INVALID_PARAMETER);
  EXPECT_EQ (Open.Args, std::vector<std::u16string> { u"echo" });   // what was built, freed by restore
  EXPECT_EQ (Split (u"ec\"ho abc", TRUE).Status, EFI_INVALID_PARAMETER);
}

TEST_F (ShellArgumentsTest, WalkerStopsOnFailure)
{
  CHAR16  Line[] = u"one \"two";
  CHAR16  Storage[32];
  CHAR16 *Buffer = Storage;
  CHAR16 *Walker = Line;
  ASSERT_EQ (ShellNextArgument (&Walker, &Buffer, sizeof (Storage), TRUE), EFI_SUCCESS);
  EXPECT_EQ (std::u16string (Storage), u"one");
  EXPECT_EQ (Walker, Line + 3);
  EXPECT_EQ (ShellNextArgument (&Walker, &Buffer, sizeof (Storage), TRUE), EFI_NOT_FOUND);
  EXPECT_EQ (Walker, nullptr);

  CHAR16 Blanks[] = u"   ";
  Walker          = Blanks;
  EXPECT_EQ (ShellNextArgument (&Walker, &Buffer, sizeof (Storage), TRUE), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Walker, nullptr);

  // A buffer too small for the argument gets what fits.
  CHAR16 Long[] = u"abcdefgh";
  Walker        = Long;
  ASSERT_EQ (ShellNextArgument (&Walker, &Buffer, 4 * sizeof (CHAR16), TRUE), EFI_SUCCESS);
  EXPECT_EQ (std::u16string (Storage), u"abc");
}

TEST_F (ShellArgumentsTest, FindFirstOfStepsOverEscapes)
{
  const CHAR16 *Text = u"a^|b|c";
  EXPECT_EQ (ShellFindFirstOf (Text, u"|", u'^'), Text + 4);
  EXPECT_EQ (ShellFindFirstOf (Text, u"#", u'^'), Text + 6);
  const CHAR16 *Trailing = u"ab^";
  EXPECT_EQ (ShellFindFirstOf (Trailing, u"x", u'^'), Trailing + 3);
}

TEST_F (ShellArgumentsTest, RestorePutsSavedArgumentsBack)
{
  CHAR16 **Argv = nullptr;
  UINTN    Argc = 0;
  ASSERT_EQ (ShellSplitArguments (u"a b c", TRUE, &Argv, &Argc), EFI_SUCCESS);
  CHAR16 *Original[] = { (CHAR16 *)u"shell" };
  EFI_SHELL_PARAMETERS_PROTOCOL Record = { Argv, Argc, nullptr, nullptr, nullptr };
  CHAR16 **SavedArgv = Original;
  UINTN    SavedArgc = 1;
  ShellRestoreArguments (&Record, &SavedArgv, &SavedArgc);
  EXPECT_EQ (Record.Argv, Original);
  EXPECT_EQ (Record.Argc, 1u);
  EXPECT_EQ (SavedArgv, nullptr);
  EXPECT_EQ (SavedArgc, 0u);
}

}  // namespace
