// The File Explorer over a host directory: names, the listing and its filter, entering
// directories, new files and folders, and the question ids of many pages.
#include "SetupTestSupport.h"

#include "../fileexplorer/FileExplorerInternal.h"

#include <hii/HiiLib.h>

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <FileExplorerStrings.h>

using namespace setuptest;

namespace {

struct APPEND_CASE {
  std::u16string Directory;
  std::u16string Name;
  std::u16string Joined;
};

const APPEND_CASE mAppendCases[] = {
  { u"\\", u"EFI", u"\\EFI" },
  { u"\\EFI", u"BOOT", u"\\EFI\\BOOT" },
  { u"\\EFI", u"..", u"\\EFI\\.." },                 // no trailing separator: kept
  { u"\\EFI\\BOOT", u"..\\x.efi", u"\\EFI\\x.efi" },
  { u"\\a\\b", u"..\\..\\c", u"\\c" },
  { u"\\a", u".\\b", u"\\a\\b" },
  { u"\\", u"..\\..\\up", u"\\up" },                 // never above the root
};

TEST (FileExplorerNames, AppendFileName)
{
  bmtest::StartMachine ();
  for (const APPEND_CASE &Case : mAppendCases) {
    CHAR16 *Joined = AppendFileName (Case.Directory.c_str (), Case.Name.c_str ());
    ASSERT_NE (Joined, nullptr);
    EXPECT_EQ (bmtest::TakeString (Joined), Case.Joined) << std::string (Case.Name.begin (), Case.Name.end ());
  }
  bmtest::StopMachine ();
}

class FileExplorerTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    char Template[] = "/tmp/setuptest-fe-XXXXXX";
    ASSERT_NE (mkdtemp (Template), nullptr);
    mRoot = Template;
    for (const char *File : { "EFI/BOOT/BOOTAA64.EFI", "readme.txt", "LICENSE", "tool.ef", "app.efi" }) {
      bmtest::WriteHostFile (mRoot + "/" + File, BYTES (16, 'x'));
    }
    std::filesystem::create_directories (mRoot + "/docs");
    bmtest::StartMachine ({ .FileSystems = { mRoot } });
    FileExplorerInstall ();
    ASSERT_EQ (FileExplorerListVolumes (), EFI_SUCCESS);
  }
  void TearDown () override
  {
    FreeFileMenu (&gFileExplorerPrivate.FileMenu);
    FileExplorerTeardown ();
    bmtest::StopMachine ();
    std::filesystem::remove_all (mRoot);
  }
  EFI_STATUS Call (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Question, EFI_STRING_ID String = 0)
  {
    EFI_IFR_TYPE_VALUE Value = {};
    Value.string             = String;
    mRequest                 = EFI_BROWSER_ACTION_REQUEST_NONE;
    return FileExplorerCallback (&gFileExplorerPrivate.ConfigAccess, Action, Question, EFI_IFR_TYPE_STRING, &Value,
                                 &mRequest);
  }
  std::vector<IFR_OP> Page () { return FormOpCodes (gFileExplorerPrivate.FeHiiHandle, kFileExplorerFormId); }
  // The prompts of the page's gotos and actions, in order.
  std::vector<std::u16string> Listing ()
  {
    std::vector<std::u16string> Texts;
    for (const IFR_OP &Op : Page ()) {
      if (Op.OpCode == EFI_IFR_REF_OP || Op.OpCode == EFI_IFR_ACTION_OP) {
        Texts.push_back (Text (gFileExplorerPrivate.FeHiiHandle, Op.U16 (2)));
      }
    }
    return Texts;
  }
  // Enters the entry shown as Display.
  EFI_STATUS Enter (const std::u16string &Display)
  {
    const FILE_MENU &Menu = gFileExplorerPrivate.FileMenu;
    for (UINTN Index = 0; Index < Menu.MenuNumber; Index++) {
      if (std::u16string (Menu.Entries[Index]->DisplayString) == Display) {
        return Call (EFI_BROWSER_ACTION_CHANGING, FileEntryQuestion (Index));
      }
    }
    ADD_FAILURE () << "no entry " << std::string (Display.begin (), Display.end ());
    return EFI_NOT_FOUND;
  }
  EFI_STRING_ID Typed (const std::u16string &Name)
  {
    return HiiStoreString (gFileExplorerPrivate.FeHiiHandle, 0, Name.c_str ());
  }

  std::string                mRoot;
  EFI_BROWSER_ACTION_REQUEST mRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
};

TEST_F (FileExplorerTest, VolumePageThenDirectoriesFirstAndTheEfiFilter)
{
  std::vector<std::u16string> Volumes = Listing ();
  ASSERT_EQ (Volumes.size (), 1u);
  EXPECT_EQ (Volumes[0].back (), u']');
  EXPECT_NE (Volumes[0].find (u", ["), std::u16string::npos);
  EXPECT_EQ (OfKind (Page (), EFI_IFR_TEXT_OP).size (), 0u);   // no new file or folder on the volume page

  ASSERT_EQ (Call (EFI_BROWSER_ACTION_CHANGING, FileEntryQuestion (0)), EFI_SUCCESS);
  std::vector<std::u16string> Shown = Listing ();
  ASSERT_GE (Shown.size (), 2u);
  EXPECT_EQ (Shown[0], u"***NEW FILE***");
  EXPECT_EQ (Shown[1], u"***NEW FOLDER***");
  std::vector<std::u16string> Entries (Shown.begin () + 2, Shown.end ());
  // Directories (in angle brackets) before files; readme.txt filtered out, .ef kept (substring).
  auto FirstFile = std::find_if (Entries.begin (), Entries.end (), [] (const std::u16string &Text) {
    return Text.empty () || Text[0] != u'<';
  });
  std::set<std::u16string> Directories (Entries.begin (), FirstFile);
  std::set<std::u16string> Files (FirstFile, Entries.end ());
  EXPECT_TRUE (Directories.count (u"<EFI>") && Directories.count (u"<docs>"));
  EXPECT_EQ (Files, (std::set<std::u16string> { u"LICENSE", u"tool.ef", u"app.efi" }));
  // Directory entries are gotos to the same form, files actions.
  for (const IFR_OP &Op : Page ()) {
    if (Op.OpCode == EFI_IFR_REF_OP || Op.OpCode == EFI_IFR_ACTION_OP) {
      EXPECT_GE (Op.U16 (6), 0x5000);
    }
  }

  ASSERT_EQ (Enter (u"<EFI>"), EFI_SUCCESS);
  ASSERT_EQ (Enter (u"<BOOT>"), EFI_SUCCESS);
  std::vector<std::u16string> Boot = Listing ();
  EXPECT_NE (std::find (Boot.begin (), Boot.end (), u"BOOTAA64.EFI"), Boot.end ());
}

TEST_F (FileExplorerTest, ChoosingAFileHandsItsPathToTheHandler)
{
  ASSERT_EQ (Call (EFI_BROWSER_ACTION_CHANGING, FileEntryQuestion (0)), EFI_SUCCESS);
  const FILE_MENU &Menu  = gFileExplorerPrivate.FileMenu;
  UINTN            Index = 0;
  while (Index < Menu.MenuNumber && std::u16string (Menu.Entries[Index]->DisplayString) != u"app.efi") {
    Index++;
  }
  ASSERT_LT (Index, Menu.MenuNumber);
  static std::u16string Seen;
  static bool           Accept = false;
  gFileExplorerPrivate.FileChosenHandler = [] (EFI_DEVICE_PATH_PROTOCOL *Path) -> BOOLEAN {
    Seen = bmtest::PathText (Path);
    return Accept;
  };
  ASSERT_EQ (Call (EFI_BROWSER_ACTION_CHANGED, FileEntryQuestion (Index)), EFI_SUCCESS);
  EXPECT_EQ (mRequest, EFI_BROWSER_ACTION_REQUEST_NONE);
  EXPECT_NE (Seen.find (u"\\app.efi"), std::u16string::npos);
  Accept = true;
  ASSERT_EQ (Call (EFI_BROWSER_ACTION_CHANGED, FileEntryQuestion (Index)), EFI_SUCCESS);
  EXPECT_EQ (mRequest, EFI_BROWSER_ACTION_REQUEST_EXIT);
  gFileExplorerPrivate.FileChosenHandler = nullptr;
}

TEST_F (FileExplorerTest, NewFileAndFolderLandInTheCurrentDirectoryOnly)
{
  // Each creation closes the explorer: it is opened again on docs for the next.
  auto OpenDocs = [this] {
    ASSERT_EQ (FileExplorerListVolumes (), EFI_SUCCESS);
    ASSERT_EQ (Call (EFI_BROWSER_ACTION_CHANGING, FileEntryQuestion (0)), EFI_SUCCESS);
    ASSERT_EQ (Enter (u"<docs>"), EFI_SUCCESS);
  };
  OpenDocs ();

  ASSERT_EQ (Call (EFI_BROWSER_ACTION_CHANGED, kNewFileNameQuestion, Typed (u"notes.efi")), EFI_SUCCESS);
  ASSERT_EQ (Call (EFI_BROWSER_ACTION_CHANGED, kNewFileCreateQuestion), EFI_SUCCESS);
  EXPECT_EQ (mRequest, EFI_BROWSER_ACTION_REQUEST_EXIT);
  EXPECT_TRUE (std::filesystem::is_regular_file (mRoot + "/docs/notes.efi"));
  EXPECT_NE (bmtest::PathText (gFileExplorerPrivate.ChosenDevicePath).find (u"\\docs\\notes.efi"), std::u16string::npos);

  // Twenty characters: the whole name.
  OpenDocs ();
  ASSERT_EQ (Call (EFI_BROWSER_ACTION_CHANGED, kNewFolderNameQuestion, Typed (u"abcdefghijklmnopqrst")), EFI_SUCCESS);
  ASSERT_EQ (Call (EFI_BROWSER_ACTION_CHANGED, kNewFolderCreateQuestion), EFI_SUCCESS);
  EXPECT_TRUE (std::filesystem::is_directory (mRoot + "/docs/abcdefghijklmnopqrst"));

  // Names that would leave the directory, or that are too long, create nothing.
  for (const std::u16string &Name : { std::u16string (u"..\\escaped"), std::u16string (u"a\\b"),
                                      std::u16string (u".."), std::u16string (u"abcdefghijklmnopqrstu") }) {
    OpenDocs ();
    Call (EFI_BROWSER_ACTION_CHANGED, kNewFileNameQuestion, Typed (Name));
    ASSERT_EQ (Call (EFI_BROWSER_ACTION_CHANGED, kNewFileCreateQuestion), EFI_SUCCESS);
    EXPECT_EQ (mRequest, EFI_BROWSER_ACTION_REQUEST_EXIT);
  }
  EXPECT_FALSE (std::filesystem::exists (mRoot + "/escaped"));
  EXPECT_FALSE (std::filesystem::exists (mRoot + "/docs/abcdefghijklmnopqrstu"));
  EXPECT_EQ (std::distance (std::filesystem::directory_iterator (mRoot + "/docs"), {}), 2);

  // Discard empties the name: create then does nothing.
  OpenDocs ();
  Call (EFI_BROWSER_ACTION_CHANGED, kNewFileNameQuestion, Typed (u"discarded"));
  ASSERT_EQ (Call (EFI_BROWSER_ACTION_CHANGED, kNewFileDiscardQuestion), EFI_SUCCESS);
  ASSERT_EQ (Call (EFI_BROWSER_ACTION_CHANGED, kNewFileCreateQuestion), EFI_SUCCESS);
  EXPECT_FALSE (std::filesystem::exists (mRoot + "/docs/discarded"));
  EXPECT_EQ (Call (EFI_BROWSER_ACTION_CHANGED, kNewFileNameQuestion, 0x7777), EFI_INVALID_PARAMETER);
}

TEST_F (FileExplorerTest, ADirectoryThatCannotBeOpenedLeavesThePageAsItWas)
{
  ASSERT_EQ (Call (EFI_BROWSER_ACTION_CHANGING, FileEntryQuestion (0)), EFI_SUCCESS);
  std::vector<IFR_OP> Before = Page ();
  std::filesystem::remove_all (mRoot + "/docs");
  EXPECT_TRUE (EFI_ERROR (Enter (u"<docs>")));
  std::vector<IFR_OP> After = Page ();
  ASSERT_EQ (After.size (), Before.size ());
  for (size_t Index = 0; Index < After.size (); Index++) {
    EXPECT_EQ (After[Index].Bytes, Before[Index].Bytes) << Index;
  }
  // The entries are still there to use.
  EXPECT_EQ (Enter (u"<EFI>"), EFI_SUCCESS);
}

TEST_F (FileExplorerTest, QuestionIdsStayAboveTheStaticOnesPageAfterPage)
{
  ASSERT_EQ (Call (EFI_BROWSER_ACTION_CHANGING, FileEntryQuestion (0)), EFI_SUCCESS);
  for (int Round = 0; Round < 400; Round++) {
    UpdateFileExplorerPage ();
    for (UINTN Index = 0; Index < gFileExplorerPrivate.FileMenu.MenuNumber; Index++) {
      EFI_QUESTION_ID Question = FileEntryQuestion (Index);
      ASSERT_GE (Question, kFileQuestionFlag) << Round;
      ASSERT_EQ (FileEntryIndex (Question), Index) << Round;
    }
  }
  for (const IFR_OP &Op : OfKind (Page (), EFI_IFR_REF_OP)) {
    UINT16 Question = Op.U16 (6);
    EXPECT_TRUE ((Question >= 0x5000 && Question < 0x7000) || Question >= kFileQuestionFlag) << Question;
  }
  // Entering still works on the 401st page.
  EXPECT_EQ (Enter (u"<EFI>"), EFI_SUCCESS);
}

TEST_F (FileExplorerTest, FormsOfTheNewNames)
{
  std::vector<IFR_OP> Strings = OfKind (FormOpCodes (gFileExplorerPrivate.FeHiiHandle, kNewFileFormId), EFI_IFR_STRING_OP);
  ASSERT_EQ (Strings.size (), 1u);
  EXPECT_EQ (Strings[0].U16 (6), kNewFileNameQuestion);
  EXPECT_EQ (Strings[0].Bytes[13], 2);    // MinSize
  EXPECT_EQ (Strings[0].Bytes[14], 20);   // MaxSize
  std::vector<IFR_OP> FormSets = FormSetOpCodes (gFileExplorerPrivate.FeHiiHandle);
  ASSERT_EQ (FormSets.size (), 1u);
  EXPECT_EQ (memcmp (FormSets[0].Bytes.data () + 23, &FileExplorerFormSetGuid, 16), 0);
}

}  // namespace
