// The front page: its language one-of, banner lines, linked form sets, callback and entry.
#include "SetupTestSupport.h"

#include "../frontpage/FrontPageInternal.h"

#include <Protocol/FormBrowser2.h>
#include <Protocol/Smbios.h>

#include <hii/HiiLib.h>
#include <hii/UefiUtilityLib.h>

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/runtime/Runtime.h"

#include <cstring>

using namespace setuptest;

namespace {

class FrontPageTest : public ::testing::Test {
protected:
  void Start (const bmtest::MACHINE_SETUP &Setup = {})
  {
    StartBare (Setup);
    FrontPageConstructors ();
    RegisterFrontPage ();
  }
  void StartBare (const bmtest::MACHINE_SETUP &Setup = {})
  {
    bmtest::StartMachine (Setup);
    mStarted = true;
  }
  void TearDown () override
  {
    if (!mStarted) {
      return;
    }
    if (gFrontPagePrivate.HiiHandle != nullptr) {
      UnregisterFrontPage ();
      FrontPageFormRelease ();
      FrontPageTeardownPages ();
    }
    bmtest::StopMachine ();
    mStarted = false;
  }
  bool mStarted = false;
  std::vector<IFR_OP> Form () const { return FormOpCodes (gFrontPagePrivate.HiiHandle, kFrontPageFormId); }
  std::u16string      Line (EFI_STRING_ID Id) const { return Text (gFrontPagePrivate.HiiHandle, Id); }
};

struct LANGUAGE_CASE {
  const char                 *Name;
  const char                 *PlatformLangCodes;   // nullptr: absent
  const char                 *PlatformLang;
  std::vector<std::u16string> Options;
  int                         Default;             // option with the DEFAULT flag, -1 none
};

const LANGUAGE_CASE mLanguageCases[] = {
  { "codes-missing", nullptr, nullptr,
    { u"Standard English", u"Standard Fran\u00e7ais", u"English", u"Fran\u00e7ais" }, -1 },
  { "codes-missing-french", nullptr, "fr-FR",
    { u"Standard English", u"Standard Fran\u00e7ais", u"English", u"Fran\u00e7ais" }, 3 },
  // A code without a string of its own is shown as the code.
  { "unknown-code", "en-US;de-DE", "de-DE", { u"English", u"de-DE" }, 1 },
};

TEST_F (FrontPageTest, LanguageOneOfOffersEveryCode)
{
  for (const LANGUAGE_CASE &Case : mLanguageCases) {
    SCOPED_TRACE (Case.Name);
    Start ();
    // The platform's own variables, written as the platform would.
    auto Set = [] (const std::u16string &Name, const char *Value) {
      UINT32 Attributes = Value != nullptr ? EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS : 0;
      hostfw::VariableSetInternal (Name, gEfiGlobalVariableGuid, Attributes, Value,
                                   Value != nullptr ? strlen (Value) + 1 : 0);
    };
    Set (u"PlatformLangCodes", Case.PlatformLangCodes);
    Set (u"PlatformLang", Case.PlatformLang);
    ASSERT_EQ (UpdateFrontPageForm (), EFI_SUCCESS);
    std::vector<IFR_OP> OneOf = OfKind (Form (), EFI_IFR_ONE_OF_OP);
    ASSERT_EQ (OneOf.size (), 1u);
    EXPECT_EQ (OneOf[0].U16 (6), kFrontPageLanguageQuestion);
    EXPECT_EQ (Prompts (gFrontPagePrivate.HiiHandle, Form (), EFI_IFR_ONE_OF_OPTION_OP), Case.Options);
    std::vector<IFR_OP> Options = OfKind (Form (), EFI_IFR_ONE_OF_OPTION_OP);
    int                 Default = -1;
    for (size_t Index = 0; Index < Options.size (); Index++) {
      EXPECT_EQ (Options[Index].Bytes[6], Index) << "value of option " << Index;
      if ((Options[Index].Bytes[4] & EFI_IFR_OPTION_DEFAULT) != 0) {
        Default = (int)Index;
      }
    }
    EXPECT_EQ (Default, Case.Default);
    TearDown ();
  }
}

TEST_F (FrontPageTest, CallbackChangesLanguageOnlyAndAnswersItsQuestions)
{
  Start ();
  bmtest::DeleteVariable (u"PlatformLang");
  ASSERT_EQ (UpdateFrontPageForm (), EFI_SUCCESS);
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_IFR_TYPE_VALUE         Value   = {};
  auto Call = [&] (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Question, UINT8 Position) {
    Value.u8 = Position;
    Request  = EFI_BROWSER_ACTION_REQUEST_NONE;
    return FrontPageCallback (&gFrontPagePrivate.ConfigAccess, Action, Question, EFI_IFR_TYPE_NUM_SIZE_8, &Value,
                              &Request);
  };
  EXPECT_EQ (Call (EFI_BROWSER_ACTION_CHANGED, kFrontPageLanguageQuestion, 3), EFI_SUCCESS);
  BYTES Lang;
  ASSERT_TRUE (bmtest::GetVariable (u"PlatformLang", &Lang));
  EXPECT_EQ (std::string (Lang.begin (), Lang.end ()), std::string ("fr-FR", 6));
  // The form is not rebuilt: the one-of still has its options of before.
  EXPECT_EQ (OfKind (Form (), EFI_IFR_ONE_OF_OPTION_OP).size (), 4u);
  EXPECT_EQ (Call (EFI_BROWSER_ACTION_RETRIEVE, kFrontPageLanguageQuestion, 0), EFI_SUCCESS);
  EXPECT_EQ (Value.u8, 3);
  // A position past the list writes nothing.
  EXPECT_EQ (Call (EFI_BROWSER_ACTION_CHANGED, kFrontPageLanguageQuestion, 4), EFI_SUCCESS);
  ASSERT_TRUE (bmtest::GetVariable (u"PlatformLang", &Lang));
  EXPECT_EQ (std::string (Lang.begin (), Lang.end ()), std::string ("fr-FR", 6));

  EXPECT_EQ (Call (EFI_BROWSER_ACTION_CHANGED, kFrontPageContinueQuestion, 0), EFI_SUCCESS);
  EXPECT_EQ (Request, EFI_BROWSER_ACTION_REQUEST_EXIT);
  EXPECT_EQ (Call (EFI_BROWSER_ACTION_CHANGED, 0x1003, 0), EFI_UNSUPPORTED);
  EXPECT_EQ (Call (EFI_BROWSER_ACTION_FORM_OPEN, kFrontPageContinueQuestion, 0), EFI_UNSUPPORTED);
  EXPECT_EQ (Call (EFI_BROWSER_ACTION_RETRIEVE, kFrontPageContinueQuestion, 0), EFI_UNSUPPORTED);
  EXPECT_EQ (FrontPageCallback (&gFrontPagePrivate.ConfigAccess, EFI_BROWSER_ACTION_CHANGED, kFrontPageLanguageQuestion,
                                0, nullptr, &Request),
             EFI_INVALID_PARAMETER);
  // Reset: a cold reset at once (the test machine ends instead of rebooting).
  try {
    Call (EFI_BROWSER_ACTION_CHANGED, kFrontPageResetQuestion, 0);
    ADD_FAILURE () << "no reset";
  } catch (const hostfw::MachineExitException &Exit) {
    EXPECT_EQ (Exit.Code, 4);
  }
}

TEST_F (FrontPageTest, FormHoldsNineBannerLinesThenTheSection)
{
  Start ();
  ASSERT_EQ (UpdateFrontPageForm (), EFI_SUCCESS);
  std::vector<IFR_OP> Ops = Form ();
  const UINT16 Expected[][3] = { { 3, 1, 0 }, { 4, 2, 0 }, { 5, 2, 2 }, { 7, 3, 0 }, { 6, 3, 2 },
                                 { 14, 4, 0 }, { 15, 4, 2 }, { 16, 5, 0 }, { 17, 5, 2 } };
  ASSERT_GE (Ops.size (), 11u);
  for (size_t Row = 0; Row < 9; Row++) {
    SCOPED_TRACE (Row);
    ASSERT_EQ (Ops[Row].OpCode, EFI_IFR_GUID_OP);
    ASSERT_EQ (Ops[Row].Bytes.size (), 24u);
    EXPECT_EQ (Ops[Row].Bytes[18], IFR_EXTENSION_OP_BANNER);
    EXPECT_EQ (Ops[Row].U16 (19), Expected[Row][0]);
    EXPECT_EQ (Ops[Row].U16 (21), Expected[Row][1]);
    EXPECT_EQ (Ops[Row].Bytes[23], Expected[Row][2]);
  }
  // The section: one-of, subtitle, the linked gotos, subtitle, Continue and Reset, the end label.
  std::vector<IFR_OP> Actions = OfKind (Ops, EFI_IFR_ACTION_OP);
  ASSERT_EQ (Actions.size (), 2u);
  EXPECT_EQ (Actions[0].U16 (6), kFrontPageContinueQuestion);
  EXPECT_EQ (Actions[1].U16 (6), kFrontPageResetQuestion);
  EXPECT_EQ (Ops.back ().OpCode, EFI_IFR_GUID_OP);
  EXPECT_EQ (Ops.back ().U16 (19), kFrontPageLabelEnd);
}

// A record of the formatted area Formatted (header included) and its strings.
BYTES
SmbiosRecord (BYTES Formatted, const std::vector<std::string> &Strings)
{
  Formatted[1] = (UINT8)Formatted.size ();
  for (const std::string &String : Strings) {
    Formatted.insert (Formatted.end (), String.begin (), String.end ());
    Formatted.push_back (0);
  }
  if (Strings.empty ()) {
    Formatted.push_back (0);
  }
  Formatted.push_back (0);
  return Formatted;
}

void
AddSmbios (BYTES Record)
{
  EFI_SMBIOS_PROTOCOL *Smbios = nullptr;
  ASSERT_EQ (gBS->LocateProtocol (&gEfiSmbiosProtocolGuid, nullptr, (VOID **)&Smbios), EFI_SUCCESS);
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  ASSERT_EQ (Smbios->Add (Smbios, nullptr, &Handle, (EFI_SMBIOS_TABLE_HEADER *)Record.data ()), EFI_SUCCESS);
}

BYTES
MemoryRange (UINT32 Start, UINT32 End, UINT64 ExtendedStart = 0, UINT64 ExtendedEnd = 0)
{
  BYTES Record (0x1F, 0);
  Record[0] = SMBIOS_TYPE_MEMORY_ARRAY_MAPPED_ADDRESS;
  auto Put  = [&] (size_t Offset, UINT64 Value, size_t Bytes) {
    for (size_t Index = 0; Index < Bytes; Index++) {
      Record[Offset + Index] = (UINT8)(Value >> (8 * Index));
    }
  };
  Put (4, Start, 4);
  Put (8, End, 4);
  Put (0x0F, ExtendedStart, 8);
  Put (0x17, ExtendedEnd, 8);
  return SmbiosRecord (Record, {});
}

TEST_F (FrontPageTest, BannerFromSmbiosFixtureAndAddedRecords)
{
  Start ({ .SmbiosFile = SmbiosFixture ("qemu-virt-filled.bin") });
  // 1 GiB below 4 GiB in KB, and 3 GiB above it through the extended addresses.
  AddSmbios (MemoryRange (0, 0x000FFFFF));
  AddSmbios (MemoryRange (0xFFFFFFFF, 0, 0x100000000ull, 0x1BFFFFFFFull));
  UpdateFrontPageBannerStrings (gFrontPagePrivate.HiiHandle);
  EXPECT_EQ (Line (STR_FRONT_PAGE_COMPUTER_MODEL), u"PeerBoard");
  EXPECT_EQ (Line (STR_FRONT_PAGE_CPU_MODEL), u"A1");
  EXPECT_EQ (Line (STR_FRONT_PAGE_CPU_SPEED), u"2.50 GHz");
  EXPECT_EQ (Line (STR_FRONT_PAGE_MEMORY_SIZE), u"4096 MB RAM");
  // The fixture's type 0 shows the firmware's own version text, not the SMBIOS one.
  EXPECT_EQ (Line (STR_FRONT_PAGE_BIOS_VERSION), kFirmwareVersionText);
  EXPECT_EQ (Line (STR_CUSTOMIZE_BANNER_LINE5_LEFT), u"");
}

TEST_F (FrontPageTest, BannerProcessorIsTheFirstPopulatedOne)
{
  Start ({ .SmbiosFile = SmbiosFixture ("qemu-virt-default.bin") });
  // The fixture's processors go; an empty socket comes first, then two populated ones.
  auto Processor = [] (UINT16 Speed, UINT8 Status, const char *Version) {
    BYTES Record (0x30, 0);
    Record[0]    = SMBIOS_TYPE_PROCESSOR_INFORMATION;
    Record[0x10] = 1;
    Record[0x16] = (UINT8)Speed;
    Record[0x17] = (UINT8)(Speed >> 8);
    Record[0x18] = Status;
    return SmbiosRecord (Record, { Version });
  };
  EFI_SMBIOS_PROTOCOL *Smbios = nullptr;
  ASSERT_EQ (gBS->LocateProtocol (&gEfiSmbiosProtocolGuid, nullptr, (VOID **)&Smbios), EFI_SUCCESS);
  for (;;) {
    EFI_SMBIOS_HANDLE        Handle = SMBIOS_HANDLE_PI_RESERVED;
    EFI_SMBIOS_TYPE          Type   = SMBIOS_TYPE_PROCESSOR_INFORMATION;
    EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
    if (Smbios->GetNext (Smbios, &Handle, &Type, &Record, nullptr) != EFI_SUCCESS) {
      break;
    }
    ASSERT_EQ (Smbios->Remove (Smbios, Handle), EFI_SUCCESS);
  }
  AddSmbios (Processor (3000, 0x00, "Empty socket"));
  AddSmbios (Processor (1999, 0x41, "First"));
  AddSmbios (Processor (800, 0x41, "Second"));
  UpdateFrontPageBannerStrings (gFrontPagePrivate.HiiHandle);
  EXPECT_EQ (Line (STR_FRONT_PAGE_CPU_MODEL), u"First");
  EXPECT_EQ (Line (STR_FRONT_PAGE_CPU_SPEED), u"1.99 GHz");
}

TEST_F (FrontPageTest, SpeedAndMemoryTexts)
{
  Start ();
  const struct {
    UINT16         Mhz;
    std::u16string Text;
  } Speeds[] = { { 1999, u"1.99 GHz" }, { 800, u"0.80 GHz" }, { 2400, u"2.40 GHz" }, { 0, u"0.00 GHz" },
                 { 65535, u"65.53 GHz" } };
  for (const auto &Row : Speeds) {
    CHAR16 Buffer[16] = {};
    ProcessorSpeedText (Row.Mhz, Buffer, sizeof (Buffer));
    EXPECT_EQ (std::u16string (Buffer), Row.Text) << Row.Mhz;
  }
  const struct {
    BYTES  Record;
    UINT64 Megabytes;
  } Ranges[] = {
    { MemoryRange (0, 0x3FFFFF), 4096 },                               // KB addresses
    { MemoryRange (0xFFFFFFFF, 0, 0, 0xFFFFFFFFFull), 65536 },          // extended, bytes
    { MemoryRange (0xFFFFFFFF, 0, 0x2000000000ull, 0x1000000000ull), 0 },   // ends before it starts
  };
  for (const auto &Row : Ranges) {
    EXPECT_EQ (MemoryRangeMegabytes ((const SMBIOS_STRUCTURE *)Row.Record.data ()), Row.Megabytes);
  }
}

TEST_F (FrontPageTest, TestKeyWarningFollowsToken2)
{
  for (BOOLEAN TestKey : { TRUE, FALSE }) {
    Start ();
    {
      FakePcd Pcd (TestKey);
      UpdateFrontPageBannerStrings (gFrontPagePrivate.HiiHandle);
    }
    EXPECT_EQ (Line (STR_CUSTOMIZE_BANNER_LINE5_LEFT), TestKey ? u"WARNING: Test key detected." : u"");
    EXPECT_EQ (Line (STR_CUSTOMIZE_BANNER_LINE5_RIGHT), u"");
    TearDown ();
  }
}

TEST_F (FrontPageTest, SmbiosOptionalStrings)
{
  Start ();
  const CHAR8 Area[] = "one\0two\0";
  const struct {
    UINT8          Index;
    std::u16string Text;
  } Rows[] = { { 0, u"" }, { 1, u"one" }, { 2, u"two" }, { 3, u"Missing String" } };
  for (const auto &Row : Rows) {
    EXPECT_EQ (bmtest::TakeString (GetSmbiosOptionalString (Area, Area + sizeof (Area), Row.Index)), Row.Text);
  }
}

TEST_F (FrontPageTest, NineLinkedFormSetsGrowTheDriverList)
{
  Start ();
  // The Boot Manager, Device Manager and Boot Maintenance Manager are three; six more, the last
  // on a driver handle with a device path.
  EFI_HANDLE Driver = HandleWithPath (u"VenHw(11111111-2222-3333-4444-555555555555)");
  for (UINT32 Index = 0; Index < 6; Index++) {
    EFI_GUID Guid = { 0xABCD0000 + Index, 0x1, 0x2, { 3, 4, 5, 6, 7, 8, 9, 10 } };
    RegisterFormSet (Guid, FrontPageClassGuid, u"Linked " + std::u16string (1, u'1' + Index),
                     Index == 5 ? Driver : nullptr);
  }
  EFI_GUID Other = { 0xABCDFFFF, 0x1, 0x2, { 3, 4, 5, 6, 7, 8, 9, 10 } };
  RegisterFormSet (Other, PlatformSetupFormSetGuid, u"Not linked");
  ASSERT_EQ (UpdateFrontPageForm (), EFI_SUCCESS);
  std::vector<IFR_OP> Gotos = OfKind (Form (), EFI_IFR_REF_OP);
  ASSERT_EQ (Gotos.size (), 9u);
  EXPECT_EQ (gHiiDriverListCapacity, 16u);
  EXPECT_EQ (Gotos[8].U16 (6), 0x2008);
  std::vector<std::u16string> Titles = Prompts (gFrontPagePrivate.HiiHandle, Form (), EFI_IFR_REF_OP);
  EXPECT_EQ (Titles[0], u"Device Manager");   // the pages link in their install order
  EXPECT_EQ (Titles[8], u"Linked 6");
  // The goto of a list on a handle with a path names that path (REF4, 35 bytes).
  EXPECT_EQ (Gotos[8].Bytes.size (), 35u);
  EXPECT_EQ (Line (Gotos[8].U16 (33)), u"VenHw(11111111-2222-3333-4444-555555555555)");
  EXPECT_EQ (Gotos[0].Bytes.size (), 35u);   // the Device Manager's vendor path
}

// A string stored in every language of the list finds its id in each package: the two-letter
// languages hold every id too (a firmware whose SetString does not check the id faults on one
// that is missing).
TEST_F (FrontPageTest, EveryLanguageHoldsEveryString)
{
  Start ();
  CHAR8 *Languages = HiiListLanguages (gFrontPagePrivate.HiiHandle);
  ASSERT_NE (Languages, nullptr);
  std::string List = Languages;
  FreePool (Languages);
  EXPECT_EQ (List, "en-US;fr-FR;en;fr");
  for (size_t Start = 0; Start < List.size ();) {
    size_t      End      = List.find (';', Start);
    std::string Language = List.substr (Start, End == std::string::npos ? std::string::npos : End - Start);
    UINTN       Size     = 0;
    EXPECT_EQ (gHiiString->GetString (gHiiString, Language.c_str (), gFrontPagePrivate.HiiHandle, STR_BLANK, nullptr,
                                      &Size, nullptr),
               EFI_BUFFER_TOO_SMALL)
        << Language;
    Start = End == std::string::npos ? List.size () : End + 1;
  }
  EXPECT_NE (HiiStoreString (gFrontPagePrivate.HiiHandle, STR_CUSTOMIZE_BANNER_LINE4_LEFT, u"x"), 0);
}

TEST_F (FrontPageTest, FakeConfigAccessSlots)
{
  Start ();
  CHAR16      Request[] = u"GUID=00";
  EFI_STRING  Progress  = nullptr;
  EFI_STRING  Results   = nullptr;
  EXPECT_EQ (FakeExtractConfig (nullptr, Request, &Progress, &Results), EFI_NOT_FOUND);
  EXPECT_EQ (Progress, Request);
  EXPECT_EQ (FakeExtractConfig (nullptr, Request, nullptr, &Results), EFI_INVALID_PARAMETER);
  EXPECT_EQ (FakeRouteConfig (nullptr, Request, &Progress), EFI_NOT_FOUND);
  EXPECT_EQ (FakeRouteConfig (nullptr, nullptr, &Progress), EFI_INVALID_PARAMETER);
}

// ---- The entry, with a browser that answers SendForm at once -----------------------------------

EFI_BROWSER_ACTION_REQUEST mAnswer = EFI_BROWSER_ACTION_REQUEST_NONE;
std::vector<EFI_GUID>      mShownFormSets;
size_t                     mLinkedAtSend = 0;

EFI_STATUS EFIAPI
FakeSendForm (const EFI_FORM_BROWSER2_PROTOCOL *, EFI_HII_HANDLE *Handles, UINTN Count, const EFI_GUID *FormSet,
              EFI_FORM_ID, const EFI_SCREEN_DESCRIPTOR *, EFI_BROWSER_ACTION_REQUEST *Request)
{
  mShownFormSets.push_back (*FormSet);
  mLinkedAtSend = OfKind (FormOpCodes (Handles[0], kFrontPageFormId), EFI_IFR_REF_OP).size ();
  if (Request != nullptr) {
    *Request = mAnswer;
  }
  return EFI_SUCCESS;
}

EFI_FORM_BROWSER2_PROTOCOL mBrowser = { FakeSendForm, nullptr };

size_t
RegisteredLists ()
{
  EFI_HII_HANDLE *Handles = HiiListAllHandles ();
  size_t          Count   = 0;
  while (Handles != nullptr && Handles[Count] != nullptr) {
    Count++;
  }
  FreePool (Handles);
  return Count;
}

TEST_F (FrontPageTest, EntryShowsTheFrontPageOnceAndRemovesEverything)
{
  StartBare ();
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiFormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE, &mBrowser),
             EFI_SUCCESS);
  HiiLibInitialize ();
  size_t Before  = RegisteredLists ();
  mAnswer        = EFI_BROWSER_ACTION_REQUEST_EXIT;
  mShownFormSets = {};
  EXPECT_EQ (FrontPageEntry (gImageHandle, gST), EFI_SUCCESS);
  ASSERT_EQ (mShownFormSets.size (), 1u);
  EXPECT_TRUE (CompareGuid (&mShownFormSets[0], &FrontPageFormSetGuid));
  EXPECT_EQ (mLinkedAtSend, 3u);   // Boot Manager, Device Manager, Boot Maintenance Manager
  EXPECT_EQ (RegisteredLists (), Before);
  EXPECT_EQ (gFrontPagePrivate.HiiHandle, nullptr);
}

TEST_F (FrontPageTest, EntryWithoutBrowserShowsNothingAndStillTearsDown)
{
  StartBare ();
  HiiLibInitialize ();
  size_t Before = RegisteredLists ();
  EXPECT_EQ (FrontPageEntry (gImageHandle, gST), EFI_SUCCESS);
  EXPECT_EQ (RegisteredLists (), Before);
}

}  // namespace

namespace {

EFI_STATUS EFIAPI
RefuseNewPackageList (const EFI_HII_DATABASE_PROTOCOL *, const EFI_HII_PACKAGE_LIST_HEADER *, EFI_HANDLE,
                      EFI_HII_HANDLE *)
{
  return EFI_INVALID_PARAMETER;
}

// A database that takes no package list (as one that knows no forms packages): every page is
// left out, nothing is shown, nothing asserts, the handles are left without the pages' protocols.
TEST_F (FrontPageTest, DatabaseThatRefusesFormsLeavesThePagesOut)
{
  StartBare ();
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiFormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE, &mBrowser),
             EFI_SUCCESS);
  HiiLibInitialize ();
  // The entry locates the database itself: the refusal goes into the installed protocol.
  auto Saved                   = gHiiDatabase->NewPackageList;
  gHiiDatabase->NewPackageList = RefuseNewPackageList;
  mShownFormSets               = {};
  UINTN       Before  = 0;
  EFI_HANDLE *Handles = nullptr;
  gBS->LocateHandleBuffer (ByProtocol, &gEfiHiiConfigAccessProtocolGuid, nullptr, &Before, &Handles);
  FreePool (Handles);
  EXPECT_EQ (FrontPageEntry (gImageHandle, gST), EFI_SUCCESS);
  gHiiDatabase->NewPackageList = Saved;
  EXPECT_TRUE (mShownFormSets.empty ());
  for (const char *Page : { "File Explorer", "Device Manager", "Boot Manager", "Boot Maintenance Manager", "front" }) {
    EXPECT_NE (bmtest::DebugLog ().find (std::string ("refused the ") + Page + " page"), std::string::npos) << Page;
  }
  UINTN After = 0;
  gBS->LocateHandleBuffer (ByProtocol, &gEfiHiiConfigAccessProtocolGuid, nullptr, &After, &Handles);
  FreePool (Handles);
  EXPECT_EQ (After, Before);
}

// Last of the file: the machine ends inside the entry, so the pages' records still name handles
// of that machine.
TEST_F (FrontPageTest, ResetRequestPopsUpUntilEnterThenResets)
{
  StartBare ({ .Keys = "xy\r" });
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiFormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE, &mBrowser),
             EFI_SUCCESS);
  mAnswer = EFI_BROWSER_ACTION_REQUEST_RESET;
  try {
    FrontPageEntry (gImageHandle, gST);
    ADD_FAILURE () << "no reset";
  } catch (const hostfw::MachineExitException &Exit) {
    EXPECT_EQ (Exit.Code, 4);
  }
  EXPECT_NE (bmtest::DebugLog ().find ("cold reset"), std::string::npos);
  // The three keys were all read: the popup came back twice before Enter.
  EFI_INPUT_KEY Key;
  EXPECT_EQ (gST->ConIn->ReadKeyStroke (gST->ConIn, &Key), EFI_NOT_READY);
  // The machine ended inside the entry: its pages are the machine's to drop.
  gFrontPagePrivate.HiiHandle = nullptr;
}

}  // namespace
