// Languages of a list, strings fetched in the best language and stored in every language.
#include "HiiTestSupport.h"

#include "core/Core.h"

#include <Guid/GlobalVariable.h>
#include <hii/HiiLib.h>

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace hiitest;

namespace {

// Exercises the library calls that list a package list's languages, choose the best one, fetch a
// string in it and store a string across languages. The fixture's AddList registers a small list
// whose packages hold the same ids in different languages, and TextIn reads the result back
// through the string protocol, past the library's own choice of language. Tests that care which
// protocol calls are made put a StringProtocolSpy in place after the list is added, so that its
// records cover only the call under test. The last tests look at the debug log and at the
// assertions raised on misuse.
EFI_GUID mListGuid = { 0x6D0F2B57, 0x1C2E, 0x4F3A, { 0x9B, 0x4C, 0x5D, 0x6E, 0x7F, 0x80, 0x91, 0xA2 } };

// Ids follow the position of a text in its StringPackage, starting at 1, so both constants depend
// on the order of the texts in AddList.
constexpr EFI_STRING_ID kGreeting = 1;
constexpr EFI_STRING_ID kFarewell = 2;

class StringsTest : public HiiMachineTest {
protected:
  // A list of an English, a French and a keyword-namespace string package.
  EFI_HII_HANDLE AddList (bool WithKeywords = true)
  {
    // The order of the packages matters: it is the order in which languages are listed, and the
    // first one is the fallback when no language matches.
    std::vector<BYTES> Compiled = {
      CompiledPackage (StringPackage ("en-US", { u"Hello", u"Goodbye" })),
      CompiledPackage (StringPackage ("fr-FR", { u"Bonjour", u"Au revoir" })),
    };
    if (WithKeywords) {
      Compiled.push_back (CompiledPackage (StringPackage ("x-UEFI-ns", { u"greeting", u"farewell" })));
    }
    // The variable arguments end at the first null. Without keywords the third package argument is
    // already that null, and the final NULL is not reached.
    EFI_HII_HANDLE Handle = HiiAddPackageList (&mListGuid, nullptr, Compiled[0].data (), Compiled[1].data (),
                                               WithKeywords ? Compiled[2].data () : nullptr, NULL);
    // An ASSERT macro returns without a value and so does not compile in a function that returns a
    // handle; hence EXPECT.
    EXPECT_NE (Handle, nullptr);
    return Handle;
  }

  // The text of Id in exactly Language, through the string protocol.
  std::u16string TextIn (EFI_HII_HANDLE Handle, EFI_STRING_ID Id, const char *Language)
  {
    CHAR16 Buffer[64];
    UINTN  Size = sizeof (Buffer);
    // Reads through the global gHiiString, so an active spy sees this call too, though it forwards
    // it without recording it.
    if (EFI_ERROR (gHiiString->GetString (gHiiString, Language, Handle, Id, Buffer, &Size, nullptr))) {
      return u"<none>";
    }
    return Buffer;
  }
};

TEST_F (StringsTest, LanguagesComeInPackageOrder)
{
  EFI_HII_HANDLE Handle    = AddList ();
  CHAR8         *Languages = HiiListLanguages (Handle);
  ASSERT_NE (Languages, nullptr);
  EXPECT_STREQ (Languages, "en-US;fr-FR;x-UEFI-ns");
  // The caller owns the returned list of languages and frees it.
  FreePool (Languages);
  EXPECT_EQ (HiiListLanguages ((EFI_HII_HANDLE)0x1234), nullptr);
}

TEST_F (StringsTest, FetchedInThePlatformLanguageOrTheFirst)
{
  struct CASE {
    const char     *PlatformLanguage;   // nullptr: the variable is absent
    const char     *Language;           // the caller's own choice
    // Also decides the language expected from HiiBestLanguage: Hello stands for en-US, any other
    // text for fr-FR. A row that expects a third language needs that check changed.
    std::u16string  Expected;
  };
  const CASE Cases[] = {
    { "fr-FR", nullptr, u"Bonjour" },
    { "en-US", nullptr, u"Hello" },
    { nullptr, nullptr, u"Hello" },     // absent: the list's first language
    { "de-DE", nullptr, u"Hello" },     // not supported: the first language
    { "fr", nullptr, u"Bonjour" },      // a prefix of a supported tag
    { "en-US", "fr-FR", u"Bonjour" },   // the caller's language first
    { "fr-FR", "de", u"Bonjour" },      // an unsupported caller's language: PlatformLang
  };
  EFI_HII_HANDLE Handle = AddList ();
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (std::string ("PlatformLang ") + (Case.PlatformLanguage ? Case.PlatformLanguage : "absent") +
                  ", language " + (Case.Language ? Case.Language : "none"));
    // Deletes the previous row's value first, so the row with an absent variable does not inherit
    // one.
    SetPlatformLanguage (Case.PlatformLanguage);
    // TakeString turns a null result into "<null>", so a missing string shows as a failed
    // comparison, and it frees the buffer.
    EXPECT_EQ (TakeString (HiiFetchString (Handle, kGreeting, Case.Language)), Case.Expected);
    // The language chosen, and the string in exactly it.
    CHAR8 *Best = HiiBestLanguage (Handle, Case.Language);
    ASSERT_NE (Best, nullptr);
    EXPECT_STREQ (Best, Case.Expected == u"Hello" ? "en-US" : "fr-FR");
    EXPECT_EQ (TakeString (HiiFetchStringIn (Handle, kGreeting, Best)), Case.Expected);
    FreePool (Best);
  }
  // In exactly the language given: no prefix match, no fallback.
  EXPECT_EQ (HiiFetchStringIn (Handle, kGreeting, "fr"), nullptr);
  EXPECT_EQ (HiiFetchStringIn (Handle, kGreeting, "de-DE"), nullptr);
  // The language exists but holds only ids 1 and 2, so this null comes from the id.
  EXPECT_EQ (HiiFetchStringIn (Handle, 77, "en-US"), nullptr);
  EXPECT_EQ (HiiBestLanguage ((EFI_HII_HANDLE)0x1234), nullptr);
}

TEST_F (StringsTest, PlatformLanguageWithoutItsNulStillMatches)
{
  EFI_HII_HANDLE Handle = AddList ();
  // The variable has to be absent before it is written with other attributes: UEFI refuses a write
  // that changes the attributes of an existing variable.
  SetPlatformLanguage (nullptr);
  // Size 5 covers the characters of fr-FR without the NUL; SetPlatformLanguage would write 6
  // bytes. A failed match would fall back to the first language and give Goodbye.
  ASSERT_EQ (gRT->SetVariable ((CHAR16 *)u"PlatformLang", &gEfiGlobalVariableGuid,
                               EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 5, (VOID *)"fr-FR"),
             EFI_SUCCESS);
  EXPECT_EQ (TakeString (HiiFetchString (Handle, kFarewell)), u"Au revoir");
}

TEST_F (StringsTest, MissingStringsAndListsGiveNull)
{
  EFI_HII_HANDLE Handle = AddList ();
  EXPECT_EQ (HiiFetchString (Handle, 77), nullptr);
  EXPECT_EQ (HiiFetchString ((EFI_HII_HANDLE)0x1234, kGreeting), nullptr);
}

TEST_F (StringsTest, NewStringGoesToEveryLanguageButKeywordOnes)
{
  EFI_HII_HANDLE    Handle = AddList ();
  StringProtocolSpy Spy;
  // Id 0 asks for a new string; a nonzero id replaces an existing one.
  EFI_STRING_ID     Id = HiiStoreString (Handle, 0, u"Fresh");
  // The list already uses ids 1 and 2, so the next free one is 3.
  ASSERT_EQ (Id, 3);
  // Created in the first language, set under the same id in the second, never in x-UEFI-ns.
  EXPECT_EQ (Spy->NewStringLanguages, (std::vector<std::string>{ "en-US" }));
  EXPECT_EQ (Spy->SetStringLanguages, (std::vector<std::string>{ "fr-FR" }));
  EXPECT_EQ (TextIn (Handle, Id, "en-US"), u"Fresh");
  EXPECT_EQ (TextIn (Handle, Id, "fr-FR"), u"Fresh");
}

TEST_F (StringsTest, ExistingStringIsReplacedInEveryLanguage)
{
  EFI_HII_HANDLE Handle = AddList ();
  // Success returns the id that was passed in; 0 would mean failure.
  EXPECT_EQ (HiiStoreString (Handle, kFarewell, u"Bye"), kFarewell);
  EXPECT_EQ (TextIn (Handle, kFarewell, "en-US"), u"Bye");
  EXPECT_EQ (TextIn (Handle, kFarewell, "fr-FR"), u"Bye");
  EXPECT_EQ (TextIn (Handle, kFarewell, "x-UEFI-ns"), u"farewell");
  EXPECT_EQ (TextIn (Handle, kGreeting, "en-US"), u"Hello");
}

TEST_F (StringsTest, GivenLanguagesAreTheOnlyOnes)
{
  EFI_HII_HANDLE Handle = AddList ();
  // Naming a keyword language explicitly lifts the exclusion that applies when no languages are
  // given.
  EXPECT_EQ (HiiStoreString (Handle, kGreeting, u"salutation", "x-UEFI-ns"), kGreeting);
  EXPECT_EQ (TextIn (Handle, kGreeting, "x-UEFI-ns"), u"salutation");
  EXPECT_EQ (TextIn (Handle, kGreeting, "en-US"), u"Hello");
}

TEST_F (StringsTest, KeywordLanguagesOnlyStoreNothing)
{
  BYTES          Keywords = CompiledPackage (StringPackage ("x-UEFI-ns", { u"greeting" }));
  EFI_HII_HANDLE Handle   = HiiAddPackageList (&mListGuid, nullptr, Keywords.data (), NULL);
  ASSERT_NE (Handle, nullptr);
  StringProtocolSpy Spy;
  // With keyword languages left out nothing remains to store in, so a new string and a replacement
  // both return 0, and the spy must see no call.
  EXPECT_EQ (HiiStoreString (Handle, 0, u"new"), 0);
  EXPECT_EQ (HiiStoreString (Handle, 1, u"new"), 0);
  EXPECT_TRUE (Spy->NewStringLanguages.empty ());
  EXPECT_TRUE (Spy->SetStringLanguages.empty ());
  EXPECT_EQ (TextIn (Handle, 1, "x-UEFI-ns"), u"greeting");
}

TEST_F (StringsTest, ReplacementFailingInOneLanguageLeavesNoLanguageChanged)
{
  EFI_HII_HANDLE    Handle = AddList (false);
  StringProtocolSpy Spy;
  // fr-FR refuses the new text once; the earlier English text must come back.
  bool Refused = false;
  // Returning true makes the spy answer with *Status and skip the real protocol; false forwards
  // the call. The flag limits the refusal to one, so any later write to fr-FR would go through.
  Spy->OnSetString = [&Refused] (const char *Language, EFI_STATUS *Status) {
    if (std::string (Language) == "fr-FR" && !Refused) {
      Refused = true;
      *Status = EFI_OUT_OF_RESOURCES;
      return true;
    }
    return false;
  };
  EXPECT_EQ (HiiStoreString (Handle, kGreeting, u"Howdy"), 0);
  EXPECT_EQ (TextIn (Handle, kGreeting, "en-US"), u"Hello");
  EXPECT_EQ (TextIn (Handle, kGreeting, "fr-FR"), u"Bonjour");
  // Howdy is written to en-US, refused by fr-FR, then Hello is written back to en-US. French needs
  // no restoring because its write did not take effect.
  EXPECT_EQ (Spy->SetStringLanguages, (std::vector<std::string>{ "en-US", "fr-FR", "en-US" }));
}

// Uses no fixture because the log path has to be in the setup before the machine starts.
TEST (StringsReportTest, NewStringStoredInSomeLanguagesIsReported)
{
  char LogPath[] = "/tmp/hii-strings-log-XXXXXX";
  int  Fd        = mkstemp (LogPath);
  ASSERT_GE (Fd, 0);
  // mkstemp is used only to reserve a unique name; the machine gets the file by its path.
  close (Fd);
  MACHINE_SETUP Setup;
  Setup.DebugLogFile = LogPath;
  StartMachine (Setup);
  {
    std::vector<BYTES> Compiled = {
      CompiledPackage (StringPackage ("en-US", { u"Hello" })),
      CompiledPackage (StringPackage ("fr-FR", { u"Bonjour" })),
    };
    EFI_HII_HANDLE Handle = HiiAddPackageList (&mListGuid, nullptr, Compiled[0].data (), Compiled[1].data (), NULL);
    ASSERT_NE (Handle, nullptr);
    // The spy must end with this block, before StopMachine. Destroyed later, it would put the old
    // protocol pointer back into gHiiString after StopMachine had cleared it.
    StringProtocolSpy Spy;
    // NewString in en-US still succeeds; it is the following SetString for fr-FR that fails.
    Spy->OnSetString = [] (const char *, EFI_STATUS *Status) {
      *Status = EFI_DEVICE_ERROR;
      return true;
    };
    EXPECT_EQ (HiiStoreString (Handle, 0, u"Fresh"), 0);
  }
  StopMachine ();
  std::ifstream     Log (LogPath);
  std::stringstream Text;
  Text << Log.rdbuf ();
  // The text is already in memory, so the file can go before the check.
  unlink (LogPath);
  // Each package holds one string, which makes the new id 2.
  EXPECT_NE (Text.str ().find ("HiiStoreString: new string 2 stored only in the languages before fr-FR (Device Error)"),
             std::string::npos)
    << Text.str ();
}

using StringsDeathTest = StringsTest;

TEST_F (StringsDeathTest, MisuseIsAnAssertion)
{
  // This style runs the test again from its start in a fresh process, so the child builds its own
  // list before it reaches the statement.
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  EFI_HII_HANDLE Handle = AddList ();
  // The pattern accepts any line number, so edits to Strings.cpp do not break it.
  EXPECT_EXIT (HiiFetchString (Handle, 0), ::testing::ExitedWithCode (3), "Strings.cpp\\([0-9]+\\): StringId != 0");
  // The assertion text shows the null constant in its expanded form, whose parentheses and star
  // must be escaped in the pattern.
  EXPECT_EXIT (HiiFetchString (nullptr, 1), ::testing::ExitedWithCode (3), "HiiHandle != \\(\\(void \\*\\) 0\\)");
  EXPECT_EXIT (HiiStoreString (Handle, 1, nullptr), ::testing::ExitedWithCode (3), "String != \\(\\(void \\*\\) 0\\)");
}

}  // namespace
