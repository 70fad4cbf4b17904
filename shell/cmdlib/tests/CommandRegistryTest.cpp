// The command registry: sorted, case-insensitive lookups, profiles, dynamic commands, aliases,
// the script stack, the exit request, and the collation chosen at start.
#include <shell/cmdlib/ShellCommandLib.h>

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "HiiTestSupport.h"

#include <string>

namespace {

SHELL_STATUS EFIAPI
Handler (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return SHELL_SUCCESS;
}

const CHAR16 *EFIAPI
ManFile ()
{
  return u"ShellCommands";
}

class CommandRegistryTest : public hiitest::HiiMachineTest {
protected:
  void SetUp () override
  {
    HiiMachineTest::SetUp ();
    hiitest::SetPlatformLanguage ("en-US");
    ASSERT_EQ (ShellCmdLibConstructor (gImageHandle, gST), EFI_SUCCESS);
  }
  void TearDown () override
  {
    ShellCmdLibDestructor (gImageHandle, gST);
    HiiMachineTest::TearDown ();
  }
  static EFI_STATUS Register (const CHAR16 *Name, UINTN Level = 0, const CHAR16 *Profile = u"")
  {
    return ShellCmdRegisterCommand (Name, Handler, ManFile, Level, Profile, TRUE, nullptr, 7);
  }
  static std::u16string Commands ()
  {
    std::u16string    Out;
    const LIST_ENTRY *List = ShellCmdGetCommandList ();
    for (LIST_ENTRY *Link = GetFirstNode (List); !IsNull (List, Link); Link = GetNextNode (List, Link)) {
      Out += BASE_CR (Link, ShellCommandEntry, Link)->CommandString;
      Out += u" ";
    }
    return Out;
  }
  static std::u16string Aliases ()
  {
    std::u16string    Out;
    const LIST_ENTRY *List = ShellCmdGetAliasList ();
    for (LIST_ENTRY *Link = GetFirstNode (List); !IsNull (List, Link); Link = GetNextNode (List, Link)) {
      Out += BASE_CR (Link, ShellAliasEntry, Link)->Alias;
      Out += u"=";
      Out += BASE_CR (Link, ShellAliasEntry, Link)->CommandString;
      Out += u" ";
    }
    return Out;
  }
};

TEST_F (CommandRegistryTest, CommandsStaySortedAndUnique)
{
  EXPECT_EQ (Register (u"b"), EFI_SUCCESS);
  EXPECT_EQ (Register (u"a"), EFI_SUCCESS);
  EXPECT_EQ (Register (u"C"), EFI_SUCCESS);
  EXPECT_EQ (Register (u"ls", 2), EFI_SUCCESS);
  EXPECT_EQ (Register (u"ls"), EFI_ALREADY_STARTED);
  EXPECT_EQ (Register (u"LS"), EFI_ALREADY_STARTED);
  EXPECT_EQ (Register (u"deep", 4), EFI_UNSUPPORTED);
  EXPECT_EQ (Register (u"Aa", 3), EFI_SUCCESS);
  EXPECT_EQ (Commands (), u"a Aa b C ls ");

  const ShellCommandEntry *Entry = ShellCmdFindCommand (u"lS");
  ASSERT_NE (Entry, nullptr);
  EXPECT_EQ (std::u16string (Entry->CommandString), u"ls");
  EXPECT_EQ (Entry->ManFormatHelp, 7);
  EXPECT_TRUE (Entry->LastError);
  EXPECT_TRUE (ShellCmdIsOnCommandList (u"AA"));
  EXPECT_FALSE (ShellCmdIsOnCommandList (u"deep"));
  EXPECT_FALSE (ShellCmdIsOnCommandList (nullptr));
  EXPECT_EQ (ShellCmdFindCommand (u"l"), nullptr);
}

TEST_F (CommandRegistryTest, ProfilesAreListedOnce)
{
  EXPECT_EQ (mProfileList, nullptr);
  Register (u"l2");   // an empty profile adds nothing
  EXPECT_EQ (mProfileList, nullptr);
  Register (u"connect", 0, u"Driver1");
  Register (u"devices", 0, u"Driver1");
  Register (u"acpiview", 0, u"acpiview");
  Register (u"setsize", 0, u"Debug1");
  Register (u"comp", 0, u"Debug");   // found inside "Debug1"
  Register (u"ping", 0, u"network1");
  ASSERT_NE (mProfileList, nullptr);
  EXPECT_EQ (std::u16string (mProfileList), u";Driver1;acpiview;Debug1;network1;");
  EXPECT_GE (mProfileListSize, sizeof (u";Driver1;acpiview;Debug1;network1;"));
}

EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL mDynamic = { u"DynCmd", nullptr, nullptr };

TEST_F (CommandRegistryTest, DynamicCommandsAreFoundByName)
{
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiShellDynamicCommandProtocolGuid, EFI_NATIVE_INTERFACE, &mDynamic),
             EFI_SUCCESS);
  EXPECT_EQ (ShellCmdFindDynamicCommand (u"dyncmd"), &mDynamic);
  EXPECT_TRUE (ShellCmdIsOnCommandList (u"DYNCMD"));
  EXPECT_EQ (Register (u"dyncmd"), EFI_ALREADY_STARTED);
  EXPECT_EQ (ShellCmdFindDynamicCommand (u"other"), nullptr);
  EXPECT_EQ (ShellCmdFindCommand (u"dyncmd"), nullptr);
  gBS->UninstallProtocolInterface (Handle, &gEfiShellDynamicCommandProtocolGuid, &mDynamic);
  EXPECT_EQ (ShellCmdFindDynamicCommand (u"dyncmd"), nullptr);
}

TEST_F (CommandRegistryTest, AliasesSortByAlias)
{
  EXPECT_EQ (ShellCmdRegisterAlias (u"rm", u"del"), EFI_SUCCESS);
  EXPECT_EQ (ShellCmdRegisterAlias (u"ls", u"dir"), EFI_SUCCESS);
  EXPECT_EQ (ShellCmdRegisterAlias (u"cd ..", u"cd.."), EFI_SUCCESS);
  EXPECT_EQ (ShellCmdRegisterAlias (u"type", u"cat"), EFI_SUCCESS);
  EXPECT_EQ (ShellCmdRegisterAlias (u"mv", u"DEL"), EFI_SUCCESS);   // equal: goes before the one listed
  EXPECT_EQ (Aliases (), u"cat=type cd..=cd .. DEL=mv del=rm dir=ls ");
  EXPECT_TRUE (ShellCmdIsOnAliasList (u"DIR"));
  EXPECT_TRUE (ShellCmdIsOnAliasList (u"ls"));
  EXPECT_TRUE (ShellCmdIsOnAliasList (u"CD .."));
  EXPECT_FALSE (ShellCmdIsOnAliasList (u"list"));
  EXPECT_FALSE (ShellCmdIsOnAliasList (nullptr));
}

ShellScriptFile *
NewScript (const CHAR16 *Name)
{
  auto *Script       = static_cast<ShellScriptFile *> (AllocateZeroPool (sizeof (ShellScriptFile)));
  Script->ScriptName = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Name), Name));
  Script->Argc       = 2;
  Script->Argv       = static_cast<CHAR16 **> (AllocateZeroPool (2 * sizeof (CHAR16 *)));
  Script->Argv[0]    = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Name), Name));
  Script->Argv[1]    = static_cast<CHAR16 *> (AllocateCopyPool (sizeof (u"x"), u"x"));
  InitializeListHead (&Script->LineList);
  InitializeListHead (&Script->LoopVariables);
  auto *Line     = static_cast<ShellScriptLine *> (AllocateZeroPool (sizeof (ShellScriptLine)));
  Line->Text     = static_cast<CHAR16 *> (AllocateCopyPool (sizeof (u"echo"), u"echo"));
  Line->FlowData = AllocateZeroPool (8);
  InsertTailList (&Script->LineList, &Line->Link);
  Script->CurrentLine = Line;
  return Script;
}

TEST_F (CommandRegistryTest, ScriptStackExitAndEcho)
{
  EXPECT_TRUE (ShellEchoState);
  EXPECT_EQ (ShellCmdSetNewScript (nullptr), nullptr);
  EXPECT_EQ (ShellCmdGetCurrentScript (), nullptr);
  ShellScriptFile *Outer = NewScript (u"outer.nsh");
  ShellScriptFile *Inner = NewScript (u"inner.nsh");
  EXPECT_EQ (ShellCmdSetNewScript (Outer), Outer);
  EXPECT_EQ (ShellCmdSetNewScript (Inner), Inner);
  EXPECT_EQ (ShellCmdGetCurrentScript (), Inner);
  EXPECT_EQ (ShellCmdSetNewScript (nullptr), Outer);   // the inner one is freed
  ShellCmdDeleteScript (nullptr);
  // The outer one is freed by the destructor.

  EXPECT_FALSE (ShellCmdGetExit ());
  ShellCmdRegisterExit (TRUE, 5);
  EXPECT_TRUE (ShellCmdGetExit ());
  EXPECT_TRUE (ShellCmdGetScriptExit ());
  EXPECT_EQ (ShellCmdGetExitCode (), 5u);
  ShellCmdRegisterExit (TRUE, 9);
  EXPECT_FALSE (ShellCmdGetExit ());
  EXPECT_FALSE (ShellCmdGetScriptExit ());
  EXPECT_EQ (ShellCmdGetExitCode (), 9u);
}

TEST_F (CommandRegistryTest, CollationWithoutAMatchingPlatformLanguage)
{
  for (const char *Language : { static_cast<const char *> (nullptr), "xx-YY" }) {
    ShellCmdLibDestructor (gImageHandle, gST);
    hiitest::SetPlatformLanguage (Language);
    EXPECT_EQ (ShellCmdLibConstructor (gImageHandle, gST), EFI_SUCCESS);
    EXPECT_NE (gShellCmdUnicodeCollation, nullptr);
    EXPECT_EQ (Register (u"b"), EFI_SUCCESS);
    EXPECT_EQ (Register (u"A"), EFI_SUCCESS);
    EXPECT_EQ (Commands (), u"A b ");
  }
}

}  // namespace
