// The Boot Manager page: the list built at form open, legacy grouping in BootOrder, and the boot
// of the chosen option.
#include "SetupTestSupport.h"

#include "../bootmanager/BootManagerInternal.h"

#include "images/BootTargetApp.h"

#include <Protocol/SimpleFileSystem.h>

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>
#include <filesystem>

using namespace setuptest;
using bmtest::GetOrder;
using bmtest::LoadOptionBytes;
using bmtest::PathFromText;
using bmtest::PutOrder;
using bmtest::PutVariable;

namespace {

// ---- Grouping alone ------------------------------------------------------------------------------

constexpr UINT16 U = kNotLegacy;   // a UEFI option

struct GROUPING_CASE {
  const char         *Name;
  std::vector<UINT16> Types;      // of BootOrder entries 0, 1, 2, ...
  std::vector<UINT16> Expected;   // the entries' first positions, in their new order
  bool                Moved;
};

const GROUPING_CASE mGroupingCases[] = {
  { "three-hard-drives-around-uefi", { 2, U, 2, U, 2 }, { 0, 2, 4, 1, 3 }, true },
  { "already-adjacent", { 2, 2, U, 3 }, { 0, 1, 2, 3 }, false },
  { "two-types-interleaved", { 2, 3, 2, 3 }, { 0, 2, 1, 3 }, true },
  // Types of 7 and above keep their place.
  { "unknown-types-stay", { 7, U, 9, 7 }, { 0, 1, 2, 3 }, false },
  { "uefi-only", { U, U }, { 0, 1 }, false },
  { "cd-then-hard-drive-groups", { 3, 2, U, 3, 2 }, { 0, 3, 1, 4, 2 }, true },
};

TEST (BootManagerGrouping, LegacyOptionsOfOneTypeBecomeAdjacent)
{
  for (const GROUPING_CASE &Case : mGroupingCases) {
    std::vector<UINT16> Order (Case.Types.size ());
    for (size_t Index = 0; Index < Order.size (); Index++) {
      Order[Index] = (UINT16)Index;
    }
    std::vector<UINT16> Types = Case.Types;
    EXPECT_EQ (GroupLegacyBootOrder (Order.data (), Types.data (), Order.size ()), Case.Moved) << Case.Name;
    EXPECT_EQ (Order, Case.Expected) << Case.Name;
  }
}

// ---- The page on a machine -----------------------------------------------------------------------

// A BBS path of DeviceType.
BYTES
BbsPath (UINT16 DeviceType)
{
  return BYTES { BBS_DEVICE_PATH, BBS_BBS_DP, 10, 0, (UINT8)DeviceType, (UINT8)(DeviceType >> 8), 0, 0, 'x', 0,
                END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 };
}

std::u16string
OptionName (UINT16 Number)
{
  char Name[16];
  snprintf (Name, sizeof Name, "Boot%04X", Number);
  return std::u16string (Name, Name + strlen (Name));
}

class BootManagerPageTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    char Template[] = "/tmp/setuptest-bm-XXXXXX";
    ASSERT_NE (mkdtemp (Template), nullptr);
    mRoot = Template;
    bmtest::WriteHostFile (mRoot + "/boot.efi", bmtest::ReadHostFile (bmtest::ImagePath ("BootTargetApp")));
    bmtest::StartMachine ({ .FileSystems = { mRoot }, .Keys = "\r\r" });
    BootManagerInstall ();
    // The refresh's own options for the volume first, so that a test's options come after them.
    BmRefreshBootOptions ();
    mRefreshed = GetOrder (u"BootOrder");
  }
  void TearDown () override
  {
    BootManagerTeardown ();
    bmtest::StopMachine ();
    std::filesystem::remove_all (mRoot);
  }
  void Put (UINT16 Number, UINT32 Attributes, const std::u16string &Description, const BYTES &Path)
  {
    PutVariable (OptionName (Number), LoadOptionBytes (Attributes, Description, Path));
  }
  BYTES TargetPath ()
  {
    UINTN       Count   = 0;
    EFI_HANDLE *Handles = nullptr;
    EXPECT_EQ (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles),
               EFI_SUCCESS);
    EFI_DEVICE_PATH_PROTOCOL *Path  = BuildFileDevicePath (Handles[0], u"\\boot.efi");
    BYTES                     Bytes = bmtest::PathBytes (Path);
    FreePool (Path);
    FreePool (Handles);
    return Bytes;
  }
  void SetOrder (const std::vector<UINT16> &Ours)
  {
    std::vector<UINT16> Order = Ours;
    Order.insert (Order.end (), mRefreshed.begin (), mRefreshed.end ());
    PutOrder (u"BootOrder", Order);
  }
  EFI_STATUS Callback (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Question)
  {
    EFI_IFR_TYPE_VALUE         Value   = {};
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    return BootManagerCallback (&gBootManagerPrivate.ConfigAccess, Action, Question, EFI_IFR_TYPE_UNDEFINED, &Value,
                                &Request);
  }
  std::vector<IFR_OP> Form () { return FormOpCodes (gBootManagerPrivate.HiiHandle, kBootManagerFormId); }
  std::u16string      Text (EFI_STRING_ID Id) { return setuptest::Text (gBootManagerPrivate.HiiHandle, Id); }

  std::string         mRoot;
  std::vector<UINT16> mRefreshed;
};

TEST_F (BootManagerPageTest, HiddenAndInactiveOptionsUseUpQuestionIds)
{
  BYTES Path = TargetPath ();
  Put (0x10, LOAD_OPTION_ACTIVE, u"First", Path);
  Put (0x11, LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN, u"Hidden", Path);
  Put (0x12, 0, u"Inactive", Path);
  Put (0x13, LOAD_OPTION_ACTIVE, u"Fourth", Path);
  SetOrder ({ 0x10, 0x11, 0x12, 0x13 });
  bmtest::VariableWriteSpy Spy;
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_FORM_OPEN, kBootManagerFormOpenQuestion), EFI_SUCCESS);
  std::vector<IFR_OP> Actions = OfKind (Form (), EFI_IFR_ACTION_OP);
  // The hidden form-open question, then one action per shown option.
  ASSERT_GE (Actions.size (), 3u);
  EXPECT_EQ (Actions[0].U16 (6), kBootManagerFormOpenQuestion);
  EXPECT_EQ (Text (Actions[1].U16 (2)), u"First");
  EXPECT_EQ (Actions[1].U16 (6), 1);
  EXPECT_EQ (Text (Actions[2].U16 (2)), u"Fourth");
  EXPECT_EQ (Actions[2].U16 (6), 4);
  EXPECT_EQ (Text (Actions[2].U16 (4)).rfind (u"Device Path : ", 0), 0u);
  // Nothing to group: BootOrder is not written.
  for (const std::u16string &Name : Spy.Writes ()) {
    EXPECT_NE (Name, u"BootOrder");
  }
}

TEST_F (BootManagerPageTest, LegacyHardDrivesGroupUnderOneSubtitle)
{
  BYTES Path = TargetPath ();
  Put (0x20, LOAD_OPTION_ACTIVE, u"HD one", BbsPath (2));
  Put (0x21, LOAD_OPTION_ACTIVE, u"UEFI", Path);
  Put (0x22, LOAD_OPTION_ACTIVE, u"HD two", BbsPath (2));
  Put (0x23, LOAD_OPTION_ACTIVE, u"HD three", BbsPath (0x102));
  Put (0x24, LOAD_OPTION_ACTIVE, u"Odd type", BbsPath (9));
  SetOrder ({ 0x20, 0x21, 0x22, 0x23, 0x24 });
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_FORM_OPEN, kBootManagerFormOpenQuestion), EFI_SUCCESS);
  std::vector<UINT16> Order = GetOrder (u"BootOrder");
  ASSERT_GE (Order.size (), 5u);
  EXPECT_EQ (std::vector<UINT16> (Order.begin (), Order.begin () + 5),
             (std::vector<UINT16> { 0x20, 0x22, 0x23, 0x21, 0x24 }));
  EXPECT_NE (bmtest::DebugLog ().find ("[Ulvreth] ==== Find Legacy Boot Option  0x0! ==== "), std::string::npos);

  // Subtitles with scope: the three hard drives inside the first, the odd type in its own.
  std::vector<IFR_OP>         Ops = Form ();
  std::vector<std::u16string> Groups;
  std::vector<std::u16string> InFirstGroup;
  bool                        InGroup = false;
  for (const IFR_OP &Op : Ops) {
    if (Op.OpCode == EFI_IFR_SUBTITLE_OP && (Op.Bytes[1] & 0x80) != 0) {
      Groups.push_back (Text (Op.U16 (2)));
      InGroup = Groups.size () == 1;
    } else if (Op.OpCode == EFI_IFR_END_OP && Op.Depth == 0) {
      InGroup = false;
    } else if (InGroup && Op.OpCode == EFI_IFR_ACTION_OP) {
      InFirstGroup.push_back (Text (Op.U16 (2)));
    }
  }
  EXPECT_EQ (Groups, (std::vector<std::u16string> { u"Legacy Hard Drive", u"Legacy Unknown Device" }));
  EXPECT_EQ (InFirstGroup, (std::vector<std::u16string> { u"HD one", u"HD two", u"HD three" }));
}

TEST_F (BootManagerPageTest, OptionsAnOsWroteBadlyDoNotStopThePage)
{
  BYTES Path = TargetPath ();
  Put (0x30, LOAD_OPTION_ACTIVE, u"Good", Path);
  PutVariable (OptionName (0x31), BYTES { 1, 0, 0, 0, 0xFF, 0xFF, 'x' });    // path length past the end
  Put (0x32, LOAD_OPTION_ACTIVE, u"", Path);                                 // no description
  PutVariable (OptionName (0x33), LoadOptionBytes (LOAD_OPTION_ACTIVE, u"Legacy", BYTES { 5, 1, 4, 0, 0x7F, 0xFF, 4, 0 }));
  SetOrder ({ 0x30, 0x31, 0x32, 0x33, 0x7777 });
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_FORM_OPEN, kBootManagerFormOpenQuestion), EFI_SUCCESS);
  std::vector<std::u16string> Prompts = setuptest::Prompts (gBootManagerPrivate.HiiHandle, Form (), EFI_IFR_ACTION_OP);
  ASSERT_GE (Prompts.size (), 3u);
  EXPECT_EQ (Prompts[1], u"Good");
  // The option without a description is shown by its path.
  EXPECT_NE (Prompts[2].find (u"boot.efi"), std::u16string::npos) << std::string (Prompts[2].begin (), Prompts[2].end ());
}

bool
TargetRan (UINT16 *BootCurrent)
{
  BYTES Record;
  if (!bmtest::GetVariable (BM_TEST_BOOT_TARGET_VARIABLE, &Record, nullptr, gBmTestBootTargetGuid) ||
      Record.size () < 2) {
    return false;
  }
  memcpy (BootCurrent, Record.data (), 2);
  bmtest::DeleteVariable (BM_TEST_BOOT_TARGET_VARIABLE, gBmTestBootTargetGuid);
  return true;
}

TEST_F (BootManagerPageTest, ChoiceBootsTheOptionShownEvenWhenTheListChanged)
{
  BYTES Path = TargetPath ();
  Put (0x40, LOAD_OPTION_ACTIVE, u"A", Path);
  Put (0x41, LOAD_OPTION_ACTIVE, u"B", Path);
  SetOrder ({ 0x40, 0x41 });
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_FORM_OPEN, kBootManagerFormOpenQuestion), EFI_SUCCESS);
  UINT16 BootCurrent = 0;
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, 2), EFI_SUCCESS);
  ASSERT_TRUE (TargetRan (&BootCurrent));
  EXPECT_EQ (BootCurrent, 0x41);

  // A goes away behind the page's back: question 2 still boots B, question 1 boots nothing.
  SetOrder ({ 0x41 });
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, 2), EFI_SUCCESS);
  ASSERT_TRUE (TargetRan (&BootCurrent));
  EXPECT_EQ (BootCurrent, 0x41);
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, 1), EFI_SUCCESS);
  EXPECT_FALSE (TargetRan (&BootCurrent));
  // Past the list, and 0: nothing.
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, 0x7FFF), EFI_SUCCESS);
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, 0), EFI_SUCCESS);
  EXPECT_FALSE (TargetRan (&BootCurrent));
}

TEST_F (BootManagerPageTest, CallbackRefusesWhatItDoesNotHandle)
{
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EXPECT_EQ (BootManagerCallback (&gBootManagerPrivate.ConfigAccess, EFI_BROWSER_ACTION_CHANGED, 1, 0, nullptr,
                                  &Request),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, 1), EFI_UNSUPPORTED);
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_RETRIEVE, 1), EFI_UNSUPPORTED);
  // The form open of another question does nothing.
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_FORM_OPEN, 1), EFI_SUCCESS);
}

TEST_F (BootManagerPageTest, FormSetCarriesTheFrontPageClass)
{
  std::vector<IFR_OP> FormSets = FormSetOpCodes (gBootManagerPrivate.HiiHandle);
  ASSERT_EQ (FormSets.size (), 1u);
  EXPECT_EQ (FormSets[0].Bytes.size (), 23u + 16u);
  EXPECT_EQ (memcmp (FormSets[0].Bytes.data () + 23, &FrontPageClassGuid, 16), 0);
  EXPECT_EQ (Text (FormSets[0].U16 (18)), u"Boot Manager");
  std::vector<std::u16string> Subtitles = setuptest::Prompts (gBootManagerPrivate.HiiHandle, Form (), EFI_IFR_SUBTITLE_OP);
  EXPECT_EQ (Subtitles[1], u"Boot Manager Menu");
}

}  // namespace
