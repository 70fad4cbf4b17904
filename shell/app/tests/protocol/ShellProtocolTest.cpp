// The shell protocol instance: its slots, its installation over other shells' instances, and the
// members for variables, aliases, GUID names, page break and help text.
#include "ShellProtocolMachine.h"

#include <shell/commands/handleparsing/HandleParsingLib.h>

#include <Protocol/HiiString.h>
#include <support/base/BaseMemoryLib.h>

#include <vector>

namespace {

using shelltest::Narrow;
using shelltest::ShellProtocolTest;
using shelltest::WriteHostFile;

// Calls the members of mShellProtocol directly and checks their effect from a second side: the
// protocol database, the firmware's variable store, the shell's variable cache or the HII strings.
// The fixture has the protocol installed before a test body starts, and its TearDown removes it,
// so a test that takes the protocol down must either install it again or clear Installed. Store
// and cache are compared separately because a value can be right in one and stale in the other.
// The two constants are the exact attributes expected of shell variables and aliases, without
// runtime access.
constexpr UINT32 kVolatile    = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNonVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_NON_VOLATILE;

// The names of a GetEnvEx (NULL) buffer, which ends in an empty name.
std::vector<std::string>
NameList (const CHAR16 *Names)
{
  std::vector<std::string> Result;
  // Each step skips one name and its NUL: in "first", "second" the pointer moves by 6, then by 7,
  // and lands on the empty name that ends the list.
  for (; *Names != 0; Names += StrLen (Names) + 1) {
    Result.push_back (Narrow (Names));
  }
  return Result;
}

TEST_F (ShellProtocolTest, EverySlotFilledAndInstalledOnTheImage)
{
  const VOID *const *Slots = reinterpret_cast<const VOID *const *> (&mShellProtocol);
  // Reads the start of the structure as an array of pointers; the message counts slots from 1
  // while Index counts from 0.
  for (UINTN Index = 0; Index < 39; Index++) {
    EXPECT_NE (Slots[Index], nullptr) << "slot " << Index + 1;
  }
  EXPECT_EQ (mShellProtocol.MajorVersion, 2u);
  EXPECT_EQ (mShellProtocol.MinorVersion, 2u);
  EXPECT_NE (mShellProtocol.RegisterGuidName, nullptr);
  EXPECT_NE (mShellProtocol.GetGuidName, nullptr);
  EXPECT_NE (mShellProtocol.GetGuidFromName, nullptr);
  EXPECT_NE (mShellProtocol.GetEnvEx, nullptr);
  EXPECT_EQ (ShellInfoObject.NewEfiShellProtocol, &mShellProtocol);

  // ExecutionBreak: an event with nothing attached, not signalled at first.
  ASSERT_NE (mShellProtocol.ExecutionBreak, nullptr);
  // CheckEvent rejects an event of the notify-on-signal type, so this answer also shows that
  // callers can poll the event.
  EXPECT_EQ (gBS->CheckEvent (mShellProtocol.ExecutionBreak), EFI_NOT_READY);
  EXPECT_EQ (gBS->SignalEvent (mShellProtocol.ExecutionBreak), EFI_SUCCESS);
  EXPECT_EQ (gBS->CheckEvent (mShellProtocol.ExecutionBreak), EFI_SUCCESS);

  VOID *Found = nullptr;
  ASSERT_EQ (gBS->HandleProtocol (gImageHandle, &gEfiShellProtocolGuid, &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, &mShellProtocol);
  EXPECT_EQ (ShellCleanUpProtocol (&mShellProtocol), EFI_SUCCESS);
  // EFI_UNSUPPORTED means that the handle is still valid but no longer carries the protocol.
  EXPECT_EQ (gBS->HandleProtocol (gImageHandle, &gEfiShellProtocolGuid, &Found), EFI_UNSUPPORTED);
  EXPECT_EQ (mShellProtocol.ExecutionBreak, nullptr);
  // The protocol is already gone, so TearDown has to skip its whole branch. That branch would also
  // have run the library destructor, which is therefore called here.
  Installed = false;
  ShellCmdLibDestructor (gImageHandle, gST);
}

TEST_F (ShellProtocolTest, ReplacesOtherShellsAndGivesThemBack)
{
  // The fixture's own instance goes first, so that the two installed below are the ones
  // ShellInitializeProtocol finds.
  ShellCleanUpProtocol (&mShellProtocol);
  EFI_SHELL_PROTOCOL Other[2] = {};
  EFI_HANDLE         Handles[2] = {};
  for (UINTN Index = 0; Index < 2; Index++) {
    // A NULL handle makes the firmware create a new one, so each instance sits on a handle of its
    // own.
    ASSERT_EQ (gBS->InstallProtocolInterface (&Handles[Index], &gEfiShellProtocolGuid, EFI_NATIVE_INTERFACE, &Other[Index]),
               EFI_SUCCESS);
  }
  ASSERT_EQ (ShellInitializeProtocol (), EFI_SUCCESS);
  VOID *Found = nullptr;
  for (UINTN Index = 0; Index < 2; Index++) {
    ASSERT_EQ (gBS->HandleProtocol (Handles[Index], &gEfiShellProtocolGuid, &Found), EFI_SUCCESS);
    EXPECT_EQ (Found, &mShellProtocol);
  }
  // With other instances to replace, the shell takes over their handles and puts nothing on its
  // own image handle.
  EXPECT_EQ (gBS->HandleProtocol (gImageHandle, &gEfiShellProtocolGuid, &Found), EFI_UNSUPPORTED);

  EXPECT_EQ (ShellCleanUpProtocol (&mShellProtocol), EFI_SUCCESS);
  for (UINTN Index = 0; Index < 2; Index++) {
    ASSERT_EQ (gBS->HandleProtocol (Handles[Index], &gEfiShellProtocolGuid, &Found), EFI_SUCCESS);
    EXPECT_EQ (Found, &Other[Index]);
    // The interface pointer must match what the handle holds, so this works only after the
    // clean-up has put Other back. Other lives on the stack and must leave the protocol database
    // before the test returns.
    gBS->UninstallProtocolInterface (Handles[Index], &gEfiShellProtocolGuid, &Other[Index]);
  }
  // The saved instances are dropped once restored; entries left here would be restored again by a
  // later clean-up.
  EXPECT_TRUE (IsListEmpty (&ShellInfoObject.OldShellList.Link));
  ASSERT_EQ (ShellInitializeProtocol (), EFI_SUCCESS);   // for TearDown
}

TEST_F (ShellProtocolTest, RootBatchAndPageBreak)
{
  EXPECT_TRUE (mShellProtocol.IsRootShell ());
  // The fixture set this to TRUE. Changing the field after installation shows that IsRootShell
  // reads it at the time of the call.
  ShellInfoObject.IsRootInstance = FALSE;
  EXPECT_FALSE (mShellProtocol.IsRootShell ());

  EXPECT_FALSE (mShellProtocol.BatchIsActive ());
  // The record and its name come from the pool because popping the script hands both to
  // ShellCmdDeleteScript, which frees them.
  auto *Script = static_cast<ShellScriptFile *> (AllocateZeroPool (sizeof (ShellScriptFile)));
  Script->ScriptName = static_cast<CHAR16 *> (AllocateCopyPool (sizeof (u"a.nsh"), u"a.nsh"));
  InitializeListHead (&Script->LineList);
  InitializeListHead (&Script->LoopVariables);
  ShellCmdSetNewScript (Script);
  EXPECT_TRUE (mShellProtocol.BatchIsActive ());
  // A null argument pops the script. It was the only one on the stack, so no batch is active
  // afterwards.
  ShellCmdSetNewScript (nullptr);
  EXPECT_FALSE (mShellProtocol.BatchIsActive ());

  EXPECT_FALSE (mShellProtocol.GetPageBreak ());
  mShellProtocol.EnablePageBreak ();
  EXPECT_TRUE (mShellProtocol.GetPageBreak ());
  mShellProtocol.DisablePageBreak ();
  EXPECT_FALSE (mShellProtocol.GetPageBreak ());
}

TEST_F (ShellProtocolTest, ReadOnlyNamesAndArguments)
{
  struct CASE {
    const char16_t *Name;
    BOOLEAN         NoNest;
    EFI_STATUS      Status;
  };
  const CASE Cases[] = {
    { u"cwd", FALSE, EFI_INVALID_PARAMETER },
    { u"lasterror", FALSE, EFI_INVALID_PARAMETER },
    { u"profiles", FALSE, EFI_INVALID_PARAMETER },
    { u"uefishellsupport", FALSE, EFI_INVALID_PARAMETER },
    { u"uefishellversion", FALSE, EFI_INVALID_PARAMETER },
    { u"uefiversion", FALSE, EFI_INVALID_PARAMETER },
    { u"nonesting", FALSE, EFI_INVALID_PARAMETER },
    { u"nonesting", TRUE, EFI_SUCCESS },   // writable when started with -nonest
    { u"", FALSE, EFI_INVALID_PARAMETER },
    { nullptr, FALSE, EFI_INVALID_PARAMETER },
    { u"CWD", FALSE, EFI_SUCCESS },   // names are case-sensitive
  };
  for (const CASE &Case : Cases) {
    // Set anew for each row, so the flag of the "nonesting" row does not carry over to the rows
    // after it.
    ShellInfoObject.ShellInitSettings.StartFlags = Case.NoNest ? SHELL_START_NO_NEST : 0;
    EXPECT_EQ (mShellProtocol.SetEnv (Case.Name, u"x", TRUE), Case.Status) << Narrow (Case.Name);
  }
  ShellInfoObject.ShellInitSettings.StartFlags = 0;
  // The row "CWD" did store "x", but under a different name, so the value of "cwd" must be
  // untouched.
  EXPECT_NE (Variable (u"cwd"), "x");
}

TEST_F (ShellProtocolTest, SetGetAndDeleteVariables)
{
  ASSERT_EQ (mShellProtocol.SetEnv (u"kept", u"stored", FALSE), EFI_SUCCESS);
  UINT32 Atts = 0;
  // Atts receives the attributes along with the value; the lookup below compares them with what
  // the firmware itself stored.
  EXPECT_EQ (Narrow (mShellProtocol.GetEnvEx (u"kept", &Atts)), "stored");
  EXPECT_EQ (Atts, kNonVolatile);
  EXPECT_EQ (StoredText (u"kept", ShellVariableGuid, &Atts), "stored");
  EXPECT_EQ (Atts, kNonVolatile);

  // Set again as volatile: it becomes volatile.
  ASSERT_EQ (mShellProtocol.SetEnv (u"kept", u"again", TRUE), EFI_SUCCESS);
  // The firmware refuses to rewrite a variable with different attributes, so this result needs the
  // old one deleted before the new one is written.
  EXPECT_EQ (StoredText (u"kept", ShellVariableGuid, &Atts), "again");
  EXPECT_EQ (Atts, kVolatile);

  // An empty value deletes it from the store and the cache.
  ASSERT_EQ (mShellProtocol.SetEnv (u"kept", u"", TRUE), EFI_SUCCESS);
  EXPECT_EQ (mShellProtocol.GetEnv (u"kept"), nullptr);
  EXPECT_EQ (StoredText (u"kept", ShellVariableGuid), "<none>");
  // Asked of the cache directly, because GetEnv also looks in the store and could not show which
  // of the two still had the value.
  EXPECT_EQ (ShellEnvCacheFind (u"kept"), nullptr);

  // Written by another program: found in the store, and the cache is read again.
  CHAR16 Outside[] = u"outside";
  // 14 bytes are the seven characters of "outside" without a NUL, so GetEnv has to supply the
  // terminator itself.
  ASSERT_EQ (gRT->SetVariable ((CHAR16 *)u"other", &ShellVariableGuid, kVolatile, 14, Outside), EFI_SUCCESS);
  EXPECT_EQ (Narrow (mShellProtocol.GetEnv (u"other")), "outside");
  // The lookup that missed the cache and found the store has also filled the cache.
  EXPECT_NE (ShellEnvCacheFind (u"other"), nullptr);
  EXPECT_EQ (mShellProtocol.GetEnv (u"never"), nullptr);
}

TEST_F (ShellProtocolTest, NameListEndsInTwoNuls)
{
  // Clears whatever set-up left in the cache, so the first list must be empty and the second holds
  // just the two names set here.
  ShellEnvListFree (&ShellEnvCache);
  ShellEnvCacheInitialize ();
  const CHAR16 *Empty = mShellProtocol.GetEnvEx (nullptr, nullptr);
  ASSERT_NE (Empty, nullptr);
  // An empty list is still a buffer, with two NULs, and not a null pointer.
  EXPECT_EQ (Empty[0], 0);
  EXPECT_EQ (Empty[1], 0);

  ASSERT_EQ (mShellProtocol.SetEnv (u"first", u"1", TRUE), EFI_SUCCESS);
  ASSERT_EQ (mShellProtocol.SetEnv (u"second", u"2", TRUE), EFI_SUCCESS);
  const CHAR16 *Names = mShellProtocol.GetEnv (nullptr);
  ASSERT_NE (Names, nullptr);
  EXPECT_EQ (NameList (Names), (std::vector<std::string>{ "first", "second" }));
  // The index is 5 + 1 + 6 + 1 = 13: "second" ends with the NUL at 12, and the one at 13 closes
  // the list.
  EXPECT_EQ (Names[StrLen (u"first") + 1 + StrLen (u"second") + 1], 0);
}

// A write of the new value that fails (store full) keeps the old value in the store and in the cache.
EFI_SET_VARIABLE mRealSetVariable;

// Takes the place of the firmware's SetVariable and fails just for shell variables whose new data
// begins with "new". Deletions and a rewrite of "old" reach the real function, so code that
// deletes first is able to put the old value back.
EFI_STATUS EFIAPI
FullStoreSetVariable (CHAR16 *Name, EFI_GUID *Guid, UINT32 Atts, UINTN Size, VOID *Data)
{
  // Size is tested first because a deletion may come with null data. Three characters are compared
  // because the data need not end in a NUL.
  if (Size > 0 && CompareGuid (Guid, &ShellVariableGuid) && StrnCmp ((CHAR16 *)Data, u"new", 3) == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  return mRealSetVariable (Name, Guid, Atts, Size, Data);
}

TEST_F (ShellProtocolTest, FailedWriteKeepsTheOldValue)
{
  for (BOOLEAN Volatile : { FALSE, TRUE }) {   // the same attributes, then a change of them
    // Written again in each round, so both start from the same non-volatile value.
    ASSERT_EQ (mShellProtocol.SetEnv (u"precious", u"old", FALSE), EFI_SUCCESS);
    // Works on a copy of the table and points gRT at it, which leaves the firmware's own table
    // unchanged.
    EFI_RUNTIME_SERVICES Runtime = *gRT;
    EFI_RUNTIME_SERVICES *Real   = gRT;
    mRealSetVariable             = gRT->SetVariable;
    Runtime.SetVariable          = FullStoreSetVariable;
    gRT                          = &Runtime;
    // An EXPECT and not an ASSERT: a failure must not leave the test here, or gRT would go on
    // pointing at a local variable.
    EXPECT_EQ (mShellProtocol.SetEnv (u"precious", u"new", Volatile), EFI_OUT_OF_RESOURCES);
    gRT = Real;
    UINT32 Atts = 0;
    EXPECT_EQ (StoredText (u"precious", ShellVariableGuid, &Atts), "old") << (int)Volatile;
    // In the second round a volatile write was asked for, yet the old attributes must survive
    // together with the old value.
    EXPECT_EQ (Atts, kNonVolatile);
    EXPECT_EQ (Narrow (mShellProtocol.GetEnv (u"precious")), "old") << (int)Volatile;
  }
}

TEST_F (ShellProtocolTest, AliasesInLowerCaseAndProtected)
{
  ASSERT_EQ (ShellCmdRegisterAlias (u"dir", u"ls"), EFI_SUCCESS);   // a built-in one
  // Both names of the built-in pair are protected, here its alias and below its command, and upper
  // case does not get round that.
  EXPECT_EQ (mShellProtocol.SetAlias (u"echo hi", u"LS", TRUE, TRUE), EFI_ACCESS_DENIED);
  EXPECT_EQ (mShellProtocol.SetAlias (u"DIR", nullptr, TRUE, TRUE), EFI_ACCESS_DENIED);
  EXPECT_EQ (mShellProtocol.SetAlias (nullptr, u"x", TRUE, TRUE), EFI_INVALID_PARAMETER);
  EXPECT_EQ (mShellProtocol.SetAlias (u"", u"x", TRUE, TRUE), EFI_INVALID_PARAMETER);

  ASSERT_EQ (mShellProtocol.SetAlias (u"echo hello", u"HeLLo", FALSE, FALSE), EFI_SUCCESS);
  UINT32 Atts = 0;
  // Variable names are case-sensitive in the firmware, so finding "hello" shows that the name was
  // lowered before it was stored.
  EXPECT_EQ (StoredText (u"hello", ShellAliasGuid, &Atts), "echo hello");
  EXPECT_EQ (Atts, kNonVolatile);
  // Starts as TRUE so that the FALSE checked below must have been written by GetAlias.
  BOOLEAN Volatile = TRUE;
  EXPECT_EQ (Narrow (mShellProtocol.GetAlias (u"HELLO", &Volatile)), "echo hello");
  EXPECT_FALSE (Volatile);
  EXPECT_EQ (Narrow (mShellProtocol.GetAlias (u"hello", nullptr)), "echo hello");

  // Without Replace the alias being defined is protected, whatever the command text is named.
  EXPECT_EQ (mShellProtocol.SetAlias (u"echo other", u"hello", FALSE, TRUE), EFI_ACCESS_DENIED);
  EXPECT_EQ (Narrow (mShellProtocol.GetAlias (u"hello", nullptr)), "echo hello");
  // A command text that names an existing alias does not block a new one.
  EXPECT_EQ (mShellProtocol.SetAlias (u"hello", u"fresh", FALSE, TRUE), EFI_SUCCESS);
  EXPECT_EQ (Narrow (mShellProtocol.GetAlias (u"fresh", nullptr)), "hello");
  // Replace changes both parts: the text becomes "echo other", and the alias stored as
  // non-volatile becomes volatile.
  EXPECT_EQ (mShellProtocol.SetAlias (u"echo other", u"hello", TRUE, TRUE), EFI_SUCCESS);
  EXPECT_EQ (Narrow (mShellProtocol.GetAlias (u"hello", &Volatile)), "echo other");
  EXPECT_TRUE (Volatile);

  // Deleted through its name as Command with no Alias.
  EXPECT_EQ (mShellProtocol.SetAlias (u"FRESH", nullptr, TRUE, TRUE), EFI_SUCCESS);
  EXPECT_EQ (mShellProtocol.GetAlias (u"fresh", nullptr), nullptr);
}

TEST_F (ShellProtocolTest, AliasListInEnumerationOrder)
{
  // With no alias the list is a null pointer, unlike the list of variable names, which is an empty
  // buffer.
  EXPECT_EQ (mShellProtocol.GetAlias (nullptr, nullptr), nullptr);
  std::u16string Long (70, u'l');   // longer than the first name buffer
  ASSERT_EQ (mShellProtocol.SetAlias (u"echo 1", u"one", TRUE, TRUE), EFI_SUCCESS);
  ASSERT_EQ (mShellProtocol.SetAlias (u"echo 2", Long.c_str (), TRUE, TRUE), EFI_SUCCESS);
  ASSERT_EQ (mShellProtocol.SetAlias (u"echo 3", u"two", TRUE, TRUE), EFI_SUCCESS);
  CHAR16 Other[] = u"x";
  // A variable of the other vendor GUID, which the alias list has to pass over.
  gRT->SetVariable ((CHAR16 *)u"notalias", &ShellVariableGuid, kVolatile, 2, Other);

  // The expected order is the firmware's.
  std::string Expected;
  CHAR16      Name[256] = {};
  EFI_GUID    Guid      = {};
  for (;;) {
    // Reset for each step, because the call stores the size of the name it found here.
    UINTN Size = sizeof (Name);
    if (gRT->GetNextVariableName (&Size, Name, &Guid) != EFI_SUCCESS) {
      break;
    }
    if (CompareGuid (&Guid, &ShellAliasGuid)) {
      Expected += Narrow (Name) + ";";
    }
  }
  EXPECT_EQ (Narrow (mShellProtocol.GetAlias (nullptr, nullptr)), Expected);
  // "one;two;" has 8 characters and the long name 70 plus its semicolon, 79 in all, so a shortened
  // or missing name shows up even if both lists agree.
  EXPECT_EQ (Expected.size (), std::string ("one;two;").size () + 71);
}

TEST_F (ShellProtocolTest, GuidNamesInEveryLanguage)
{
  HandleParsingRegisterStrings ();
  ASSERT_NE (mHandleParsingHiiHandle, nullptr);
  // A second language and a keyword language on the package.
  EFI_STRING_ID Id = 0;
  ASSERT_EQ (gHiiString->NewString (gHiiString, mHandleParsingHiiHandle, &Id, "fr-FR", nullptr, (CHAR16 *)u"x", nullptr),
             EFI_SUCCESS);

  // The three differ in the last byte alone, so a lookup that compares less than the whole GUID
  // finds the wrong row.
  EFI_GUID Guids[3] = {
    { 0x11111111, 0x2222, 0x3333, { 1, 2, 3, 4, 5, 6, 7, 8 } },
    { 0x11111111, 0x2222, 0x3333, { 1, 2, 3, 4, 5, 6, 7, 9 } },
    { 0x11111111, 0x2222, 0x3333, { 1, 2, 3, 4, 5, 6, 7, 10 } },
  };
  UINTN Rows = HandleParsingGuidNameCount;
  EXPECT_EQ (mShellProtocol.RegisterGuidName (nullptr, u"n"), EFI_INVALID_PARAMETER);
  EXPECT_EQ (mShellProtocol.RegisterGuidName (&Guids[0], nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ (mShellProtocol.RegisterGuidName (&Guids[0], u"TestGuidOne"), EFI_SUCCESS);
  EXPECT_EQ (mShellProtocol.RegisterGuidName (&Guids[0], u"Again"), EFI_ACCESS_DENIED);
  ASSERT_EQ (mShellProtocol.RegisterGuidName (&Guids[1], u"TestGuidTwo"), EFI_SUCCESS);
  ASSERT_EQ (mShellProtocol.RegisterGuidName (&Guids[2], u"TestGuidThree"), EFI_SUCCESS);
  // The refused calls, two with null arguments and one with a GUID already named, add no row.
  EXPECT_EQ (HandleParsingGuidNameCount, Rows + 3);

  const HandleParsingGuidInfo *Row = HandleParsingFindGuidInfo (&Guids[0]);
  ASSERT_NE (Row, nullptr);
  // One registration must have stored the name under both languages of the package, since each is
  // fetched by the same string ID.
  for (const char *Language : { "en-US", "fr-FR" }) {
    CHAR16 *Text = HiiFetchString (mHandleParsingHiiHandle, Row->NameStringId, Language);
    EXPECT_EQ (Narrow (Text), "TestGuidOne") << Language;
    FreePool (Text);
  }

  const CHAR16 *Name = nullptr;
  ASSERT_EQ (mShellProtocol.GetGuidName (&Guids[1], &Name), EFI_SUCCESS);
  EXPECT_EQ (Narrow (Name), "TestGuidTwo");
  EFI_GUID Found = {};
  // The name was registered in mixed case, so the search by name has to ignore case.
  ASSERT_EQ (mShellProtocol.GetGuidFromName (u"testguidthree", &Found), EFI_SUCCESS);
  EXPECT_TRUE (CompareGuid (&Found, &Guids[2]));

  EFI_GUID Unknown = { 0x99999999, 0, 0, { 0 } };
  EXPECT_EQ (mShellProtocol.GetGuidName (&Unknown, &Name), EFI_NOT_FOUND);
  EXPECT_EQ (mShellProtocol.GetGuidName (nullptr, &Name), EFI_INVALID_PARAMETER);
  EXPECT_EQ (mShellProtocol.GetGuidName (&Guids[0], nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (mShellProtocol.GetGuidFromName (u"NoSuchName", &Found), EFI_NOT_FOUND);
  EXPECT_EQ (mShellProtocol.GetGuidFromName (nullptr, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ (mShellProtocol.GetGuidFromName (u"TestGuidOne", nullptr), EFI_INVALID_PARAMETER);
}

// Gives the help file's name without ".man"; the test writes a matching toolbox.man.
const CHAR16 *EFIAPI
ToolsManFile ()
{
  return u"toolbox";
}

// Registration demands a handler, but no test here runs the command.
SHELL_STATUS EFIAPI
NoHandler (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return 0;
}

TEST_F (ShellProtocolTest, HelpTextSources)
{
  WriteHostFile (FirstVolume / "tool.man", ".TH tool 0 \"A tool\"\n.SH NAME\ntool - from tool.man\n");
  WriteHostFile (FirstVolume / ".efi.man", ".TH .efi 0\n.SH NAME\n.efi - a page named .efi\n");
  WriteHostFile (FirstVolume / "broken.man", "no title\n.SH NAME\nbroken - never reached\n");
  WriteHostFile (FirstVolume / "toolbox.man", ".TH grouped 0\n.SH NAME\ngrouped - from the group's file\n");
  // The command has two sources of help, the string ID given here and the file toolbox.man. Their
  // texts differ, so the result shows which one was used.
  ASSERT_EQ (ShellCmdRegisterCommand (u"grouped", NoHandler, ToolsManFile, 0, u"", FALSE, ShellInfoObject.ShellHiiHandle,
                                      STR_HELP_GROUPED),
             EFI_SUCCESS);

  struct CASE {
    const char16_t *Command;
    EFI_STATUS      Status;
    std::string     Text;
  };
  const CASE Cases[] = {
    { u"tool", EFI_SUCCESS, "tool - from tool.man\r\n" },
    { u"tool.EFI", EFI_SUCCESS, "tool - from tool.man\r\n" },   // the name without ".efi"
    { u".efi", EFI_SUCCESS, ".efi - a page named .efi\r\n" },   // not longer than 4: as it is
    { u"GROUPED", EFI_SUCCESS, "grouped - from the command's help string\r\n" },   // over toolbox.man
    { u"missing", EFI_NOT_FOUND, "<null>" },
    { u"broken", EFI_NOT_FOUND, "<null>" },   // a page without a title
  };
  for (const CASE &Case : Cases) {
    // Starts as null, so the "<null>" expected for a failed search means that no text was handed
    // out.
    CHAR16    *Text   = nullptr;
    // Asks for the NAME section alone: neither the title line nor the section heading is in the
    // expected text, and line ends become "\r\n".
    EFI_STATUS Status = mShellProtocol.GetHelpText (Case.Command, u"NAME", &Text);
    EXPECT_EQ (Status, Case.Status) << Narrow (Case.Command);
    EXPECT_EQ (Text == nullptr ? "<null>" : Narrow (Text), Case.Text) << Narrow (Case.Command);
    FreePool (Text);
  }
  CHAR16 *Text = nullptr;
  EXPECT_EQ (mShellProtocol.GetHelpText (nullptr, nullptr, &Text), EFI_INVALID_PARAMETER);
  EXPECT_EQ (mShellProtocol.GetHelpText (u"tool", nullptr, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
