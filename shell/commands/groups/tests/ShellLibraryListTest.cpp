// The shell image's start-up and teardown lists: the groups' packages, the built-in aliases, and
// a start without a matching "PlatformLang".
#include "shell/commands/debug/acpiview/AcpiViewParsers.h"
#include "shell/commands/groups/ShellCommandGroups.h"

#include <hii/HiiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "HiiTestSupport.h"

#include <string>

namespace {

class ShellLibraryListTest : public hiitest::HiiMachineTest {
protected:
  static std::u16string Aliases ()
  {
    std::u16string    Out;
    const LIST_ENTRY *List = ShellCmdGetAliasList ();
    for (LIST_ENTRY *Link = GetFirstNode (List); !IsNull (List, Link); Link = GetNextNode (List, Link)) {
      Out += BASE_CR (Link, ShellAliasEntry, Link)->Alias;
      Out += u":";
      Out += BASE_CR (Link, ShellAliasEntry, Link)->CommandString;
      Out += u"; ";
    }
    return Out;
  }
};

TEST_F (ShellLibraryListTest, StartUpAddsThePackagesAndTheAliases)
{
  for (const char *Language : { "en-US", static_cast<const char *> (nullptr), "xx-YY" }) {
    SCOPED_TRACE (Language != nullptr ? Language : "no PlatformLang");
    hiitest::SetPlatformLanguage (Language);
    ASSERT_EQ (ShellLibraryConstructorList (gImageHandle, gST), EFI_SUCCESS);
    EXPECT_EQ (Aliases (), u"cat:type; cd..:cd ..; cd\\:cd \\; copy:cp; del:rm; dir:ls; md:mkdir; mem:dmem; "
                           u"mount:map; move:mv; ren:mv; ");
    for (UINT32 Group = 0; Group < ShellGroupCount; Group++) {
      if (Group == ShellGroupInstall1) {
        EXPECT_EQ (ShellCommandGroupHiiHandle[Group], nullptr);   // bcfg came with Debug1
        continue;
      }
      ASSERT_NE (ShellCommandGroupHiiHandle[Group], nullptr) << Group;
      EXPECT_EQ (hiitest::TakeString (HiiFetchString (ShellCommandGroupHiiHandle[Group], 1)), u"English");
    }
    EXPECT_EQ (Debug1HiiHandle, ShellCommandGroupHiiHandle[ShellGroupDebug1]);
    EXPECT_TRUE (ShellEchoState);
    EXPECT_FALSE (ShellCmdGetExit ());

    EXPECT_EQ (ShellLibraryDestructorList (gImageHandle, gST), EFI_SUCCESS);
    for (UINT32 Group = 0; Group < ShellGroupCount; Group++) {
      EXPECT_EQ (ShellCommandGroupHiiHandle[Group], nullptr);
    }
    EXPECT_EQ (Debug1HiiHandle, nullptr);
    EXPECT_TRUE (IsListEmpty (ShellCmdGetAliasList ()));
    EXPECT_EQ (gShellCmdUnicodeCollation, nullptr);
  }
}

// help finds a command's text only when it is a manual page: ".TH name 0 ..." first.
TEST_F (ShellLibraryListTest, EveryBuiltCommandHasAManualPage)
{
  ASSERT_EQ (ShellLibraryConstructorList (gImageHandle, gST), EFI_SUCCESS);
  for (UINT32 Group = 0; Group < ShellGroupCount; Group++) {
    const ShellCommandGroup &Each = ShellCommandGroups[Group];
    if (Each.Package == NULL) {
      continue;
    }
    for (UINTN Index = 0; Index < Each.RowCount; Index++) {
      const ShellCommandRow &Row = Each.Rows[Index];
      if (Row.Handler == nullptr) {
        continue;
      }
      std::u16string Page = hiitest::TakeString (HiiFetchString (ShellCommandGroupHiiHandle[Group], Row.HelpId));
      EXPECT_EQ (Page.rfind (u".TH " + std::u16string (Row.Name) + u" 0 ", 0), 0u)
        << std::string (Row.Name, Row.Name + std::char_traits<char16_t>::length (Row.Name));
    }
  }
  EXPECT_EQ (ShellLibraryDestructorList (gImageHandle, gST), EFI_SUCCESS);
}

VOID EFIAPI
ParserA (BOOLEAN, UINT8 *, UINT32, UINT8)
{
}

VOID EFIAPI
ParserB (BOOLEAN, UINT8 *, UINT32, UINT8)
{
}

TEST_F (ShellLibraryListTest, AcpiParserTableHasSixteenSlots)
{
  AcpiResetParsers ();
  EXPECT_EQ (AcpiRegisterParser (0, ParserA), EFI_INVALID_PARAMETER);
  EXPECT_EQ (AcpiRegisterParser (AcpiSignature ("FACP"), nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (AcpiRegisterParser (AcpiSignature ("FACP"), ParserA), EFI_SUCCESS);
  EXPECT_EQ (AcpiRegisterParser (AcpiSignature ("FACP"), ParserB), EFI_ALREADY_STARTED);
  EXPECT_EQ (AcpiGetParser (0x50434146), ParserA);   // "FACP" little endian
  for (UINT32 Index = 1; Index < ACPI_PARSER_SLOTS; Index++) {
    EXPECT_EQ (AcpiRegisterParser (0x1000 + Index, ParserB), EFI_SUCCESS);
  }
  EXPECT_EQ (AcpiRegisterParser (AcpiSignature ("SSDT"), ParserB), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (AcpiGetParser (AcpiSignature ("SSDT")), nullptr);
  AcpiResetParsers ();
  EXPECT_EQ (AcpiGetParser (AcpiSignature ("FACP")), nullptr);
}

}  // namespace
