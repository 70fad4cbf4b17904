// The Boot Maintenance Manager in the test process on hostfw's core and devices (its serial ports
// included): the initial values of "BmmData", ExtractConfig, the commit through RouteConfig with
// configurations built from changed copies of the storage, the callback's page rules, and the
// commit with each of its writes refused in turn.
#include "SetupTestSupport.h"

#include "../BootMaint.h"

#include <Guid/GlobalVariable.h>
#include <Guid/PcAnsi.h>

#include <devices/runtime/Runtime.h>
#include <devices/serial/SerialPort.h>

#include <hii/HiiConfigLib.h>
#include <hii/HiiLib.h>

#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <functional>

using namespace setuptest;
using bmtest::BYTES;
using bmtest::GetOrder;
using bmtest::GetVariable;
using bmtest::HasVariable;
using bmtest::LoadOptionBytes;
using bmtest::PathFromText;
using bmtest::PutOrder;
using bmtest::PutVariable;

namespace {

const std::u16string kFile   = u"VenHw(11111111-2222-3333-4444-555555555555)/\\EFI\\app.efi";
const std::u16string kSerial0 = u"PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0501,0x0)";
const std::u16string kSerial1 = u"PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0501,0x1)";

std::u16string
Name (const char16_t *Prefix, UINTN Number)
{
  char16_t Text[16];
  for (int Digit = 0; Digit < 4; Digit++) {
    Text[3 - Digit] = u"0123456789ABCDEF"[(Number >> (4 * Digit)) & 0xF];
  }
  Text[4] = 0;
  return Prefix + std::u16string (Text);
}

void
PutOption (const char16_t *Prefix, UINTN Number, const std::u16string &Description, UINT32 Attributes = LOAD_OPTION_ACTIVE)
{
  PutVariable (Name (Prefix, Number), LoadOptionBytes (Attributes, Description, PathFromText (kFile)));
}

BYTES
Terminal (const std::u16string &Serial, const std::u16string &Uart, const char16_t *Type = u"VenVt100()")
{
  return PathFromText (Serial + u"/" + Uart + u"/" + Type);
}

// Instances joined into one multi-instance path.
BYTES
Multi (const std::vector<BYTES> &Instances)
{
  BYTES Path;
  for (const BYTES &Instance : Instances) {
    if (!Path.empty ()) {
      Path[Path.size () - 3] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
    }
    Path.insert (Path.end (), Instance.begin (), Instance.end ());
  }
  return Path;
}

class BootMaintTest : public ::testing::Test {
protected:
  void SetUp () override { bmtest::StartMachine (); }
  void TearDown () override
  {
    hostfw::VariablesRefuseWrite (0);
    if (mInstalled) {
      BootMaintTeardown ();
    }
    bmtest::StopMachine ();
  }
  // Serial ports first: the menus are built from the devices present.
  void Install ()
  {
    hostfw::SerialInstall ();
    BootMaintInstall ();
    mInstalled = TRUE;
    ASSERT_NE (mBmmCallbackInfo.BmmHiiHandle, nullptr);
  }
  BMM_FAKE_NV_DATA &Fake () { return mBmmCallbackInfo.BmmFakeNvData; }
  // RouteConfig with the storage as Change leaves a copy of it.
  EFI_STATUS Route (const std::function<void (BMM_FAKE_NV_DATA &)> &Change, EFI_STRING *Progress = nullptr)
  {
    BMM_FAKE_NV_DATA Data = Fake ();
    Change (Data);
    CHAR16 *Header = HiiBuildVarstoreConfigHeader (&BootMaintFormSetGuid, kBmmVarstoreName, mBmmCallbackInfo.BmmDriverHandle);
    std::u16string Request = std::u16string (Header) + u"&OFFSET=0&WIDTH=0000000000000DF8";
    FreePool (Header);
    EFI_STRING Config = nullptr;
    EFI_STRING Ignore = nullptr;
    EXPECT_EQ (gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Request.c_str (), (UINT8 *)&Data, sizeof (Data),
                                                 &Config, &Ignore),
               EFI_SUCCESS);
    mConfig             = Config;
    FreePool (Config);
    EFI_STRING Progress_ = nullptr;
    EFI_STATUS Status   = BootMaintRouteConfig (&mBmmCallbackInfo.BmmConfigAccess, mConfig.c_str (), &Progress_);
    if (Progress != nullptr) {
      *Progress = Progress_;
    }
    return Status;
  }
  EFI_STATUS Callback (EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Question, UINT8 Boolean = 0)
  {
    EFI_IFR_TYPE_VALUE Value = {};
    Value.b                  = Boolean;
    mRequest                 = EFI_BROWSER_ACTION_REQUEST_NONE;
    return BootMaintCallback (&mBmmCallbackInfo.BmmConfigAccess, Action, Question, EFI_IFR_TYPE_BOOLEAN, &Value,
                              &mRequest);
  }
  BOOLEAN                    mInstalled = FALSE;
  std::u16string             mConfig;
  EFI_BROWSER_ACTION_REQUEST mRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
};

// ---- Initial values --------------------------------------------------------------------------

TEST_F (BootMaintTest, TerminalSettingsBecomeTableRows)
{
  // 57600 baud, 7 data bits, even parity, two stop bits on the first port; a rate the table does
  // not have on the second, which then shows 115200.
  PutVariable (u"ConOut", Multi ({ Terminal (kSerial0, u"Uart(57600,7,E,2)"),
                                    Terminal (kSerial1, u"Uart(12345,8,N,1)", u"VenPcAnsi()") }));
  PutVariable (u"ConIn", Terminal (kSerial0, u"Uart(57600,7,E,2)"));
  // ErrOut is read last: its UART nodes would win.
  bmtest::DeleteVariable (u"ErrOut");
  Install ();
  ASSERT_EQ (SerialTerminalMenu.MenuNumber, 2u);
  struct {
    UINTN Terminal;
    UINT8 Baud, Data, Parity, Stop, Type;
  } const Expected[] = { { 0, 1, 2, 1, 2, 1 }, { 1, 0, 3, 0, 0, 0 } };
  for (const auto &Row : Expected) {
    SCOPED_TRACE (Row.Terminal);
    EXPECT_EQ (Fake ().COMBaudRate[Row.Terminal], Row.Baud);
    EXPECT_EQ (Fake ().COMDataRate[Row.Terminal], Row.Data);
    EXPECT_EQ (Fake ().COMParity[Row.Terminal], Row.Parity);
    EXPECT_EQ (Fake ().COMStopBits[Row.Terminal], Row.Stop);
    EXPECT_EQ (Fake ().COMTermType[Row.Terminal], Row.Type);
  }
  // Console check boxes: the console devices first, then the terminals.
  UINTN Consoles = ConsoleOutMenu.MenuNumber;
  EXPECT_EQ (Fake ().ConOutSelected[Consoles], 1);
  EXPECT_EQ (Fake ().ConOutSelected[Consoles + 1], 1);
  EXPECT_EQ (Fake ().ConInSelected[ConsoleInpMenu.MenuNumber], 1);
  EXPECT_EQ (Fake ().ConInSelected[ConsoleInpMenu.MenuNumber + 1], 0);
  EXPECT_EQ (Fake ().BootNextSelection, kBootNextNone);
  EXPECT_EQ (memcmp (&Fake (), &mBmmCallbackInfo.BmmSavedNvData, sizeof (BMM_FAKE_NV_DATA)), 0);
}

TEST_F (BootMaintTest, MenusSkipMissingAndHiddenOptionsAndKnowBootNext)
{
  PutOption (u"Boot", 1, u"one");
  PutOption (u"Boot", 2, u"hidden", LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN);
  PutOption (u"Boot", 4, u"four");
  PutOrder (u"BootOrder", { 1, 2, 3, 4 });   // Boot0003 is missing
  UINT16 BootNext = 4;
  PutVariable (u"BootNext", BYTES ((UINT8 *)&BootNext, (UINT8 *)&BootNext + 2));
  PutOption (u"Driver", 7, u"driver");
  PutOrder (u"DriverOrder", { 6, 7 });
  Install ();
  ASSERT_EQ (BootOptionMenu.MenuNumber, 2u);
  EXPECT_EQ (Fake ().BootNextSelection, 1u);
  EXPECT_EQ (Fake ().BootOptionOrder[0], 2u);
  EXPECT_EQ (Fake ().BootOptionOrder[1], 5u);
  EXPECT_EQ (Fake ().BootOptionOrder[2], 0u);
  ASSERT_EQ (DriverOptionMenu.MenuNumber, 1u);
  EXPECT_EQ (Fake ().DriverOptionOrder[0], 8u);
  EXPECT_EQ (Fake ().DriverReconnect, 1);
}

TEST_F (BootMaintTest, TimeoutComesFromTheSavedVariableWithoutAPcdService)
{
  UINT16 Timeout = 42;
  PutVariable (u"Timeout", BYTES ((UINT8 *)&Timeout, (UINT8 *)&Timeout + 2));
  Install ();
  EXPECT_EQ (Fake ().AutoBootTimeout, 42);
}

// ---- ExtractConfig ---------------------------------------------------------------------------

TEST_F (BootMaintTest, ExtractConfig)
{
  Install ();
  const EFI_HII_CONFIG_ACCESS_PROTOCOL *This = &mBmmCallbackInfo.BmmConfigAccess;
  EFI_STRING Progress = nullptr;
  EFI_STRING Results  = nullptr;
  EXPECT_EQ (BootMaintExtractConfig (This, u"GUID=00", nullptr, &Results), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BootMaintExtractConfig (This, u"GUID=00", &Progress, nullptr), EFI_INVALID_PARAMETER);

  // Another varstore: not found, Progress at the request.
  CHAR16 *Other = HiiBuildVarstoreConfigHeader (&BootMaintFormSetGuid, u"Other", NULL);
  EXPECT_EQ (BootMaintExtractConfig (This, Other, &Progress, &Results), EFI_NOT_FOUND);
  EXPECT_EQ (Progress, Other);
  FreePool (Other);

  // NULL asks for everything (and is tested before any header is read).
  ASSERT_EQ (BootMaintExtractConfig (This, nullptr, &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ (Progress, nullptr);
  std::u16string Whole (Results);
  FreePool (Results);
  EXPECT_TRUE (HiiConfigHeaderMatches (Whole.c_str (), &BootMaintFormSetGuid, kBmmVarstoreName));
  EXPECT_NE (Whole.find (u"&OFFSET=0&WIDTH=0000000000000DF8&VALUE="), std::u16string::npos) << std::string (Whole.begin (), Whole.end ());

  // A header alone: the whole varstore, Progress at the request's end.
  CHAR16 *Header = HiiBuildVarstoreConfigHeader (&BootMaintFormSetGuid, kBmmVarstoreName, mBmmCallbackInfo.BmmDriverHandle);
  ASSERT_EQ (BootMaintExtractConfig (This, Header, &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ (Progress, Header + StrLen (Header));
  EXPECT_EQ (std::u16string (Results), Whole);
  FreePool (Results);
  FreePool (Header);
}

// ---- Commit ----------------------------------------------------------------------------------

TEST_F (BootMaintTest, DeletingTheBootNextOptionDeletesBootNext)
{
  PutOption (u"Boot", 1, u"one");
  PutOption (u"Boot", 2, u"two");
  PutOrder (u"BootOrder", { 1, 2 });
  UINT16 BootNext = 2;
  PutVariable (u"BootNext", BYTES ((UINT8 *)&BootNext, (UINT8 *)&BootNext + 2));
  Install ();
  ASSERT_EQ (Route ([] (BMM_FAKE_NV_DATA &Data) { Data.BootOptionDel[1] = 1; }), EFI_SUCCESS);
  EXPECT_FALSE (HasVariable (u"Boot0002"));
  EXPECT_FALSE (HasVariable (u"BootNext"));
  EXPECT_EQ (GetOrder (u"BootOrder"), (std::vector<UINT16>{ 1 }));
  EXPECT_EQ (BootOptionMenu.MenuNumber, 1u);
}

TEST_F (BootMaintTest, APartialOrderListMovesItsOptionsToTheFront)
{
  for (UINTN Number : { 1, 2, 3, 4 }) {
    PutOption (u"Boot", Number, u"option");
  }
  PutOrder (u"BootOrder", { 1, 2, 3, 4 });
  Install ();
  bmtest::VariableWriteSpy Spy;
  ASSERT_EQ (Route ([] (BMM_FAKE_NV_DATA &Data) {
               ZeroMem (Data.BootOptionOrder, sizeof (Data.BootOptionOrder));
               Data.BootOptionOrder[0] = 3 + 1;
               Data.BootOptionOrder[1] = 1 + 1;
             }),
             EFI_SUCCESS);
  EXPECT_EQ (GetOrder (u"BootOrder"), (std::vector<UINT16>{ 3, 1, 2, 4 }));
  EXPECT_EQ (Spy.Writes (), (std::vector<std::u16string>{ u"BootOrder" }));
}

TEST_F (BootMaintTest, DriverOrderIsWrittenWithExactlyItsEntries)
{
  PutOption (u"Driver", 5, u"five");
  PutOption (u"Driver", 6, u"six");
  PutOrder (u"DriverOrder", { 5, 6, 9 });   // Driver0009 is missing
  Install ();
  ASSERT_EQ (Route ([] (BMM_FAKE_NV_DATA &Data) {
               Data.DriverOptionOrder[0] = 6 + 1;
               Data.DriverOptionOrder[1] = 5 + 1;
             }),
             EFI_SUCCESS);
  // No zero tail naming Driver0000; the unreadable entry keeps its place behind.
  EXPECT_EQ (GetOrder (u"DriverOrder"), (std::vector<UINT16>{ 6, 5, 9 }));
}

TEST_F (BootMaintTest, TimeoutAloneWritesOnlyTimeout)
{
  PutOption (u"Boot", 1, u"one");
  PutOrder (u"BootOrder", { 1 });
  Install ();
  bmtest::VariableWriteSpy Spy;
  ASSERT_EQ (Route ([] (BMM_FAKE_NV_DATA &Data) { Data.AutoBootTimeout = 9; }), EFI_SUCCESS);
  EXPECT_EQ (Spy.Writes (), (std::vector<std::u16string>{ u"Timeout" }));
  // Committed: the same data again writes nothing.
  ASSERT_EQ (Route ([] (BMM_FAKE_NV_DATA &) {}), EFI_SUCCESS);
  EXPECT_EQ (Spy.Writes ().size (), 1u);
}

TEST_F (BootMaintTest, AFailedWriteStopsWithProgressAndKeepsTheSavedCopy)
{
  Install ();
  bmtest::VariableWriteSpy Spy;
  Spy.FailWritesOf (u"Timeout", EFI_DEVICE_ERROR);
  EFI_STRING Progress = nullptr;
  EXPECT_EQ (Route ([] (BMM_FAKE_NV_DATA &Data) { Data.AutoBootTimeout = 9; }, &Progress), EFI_DEVICE_ERROR);
  // The whole varstore came in one block: no "&OFFSET=0000" to point at.
  EXPECT_EQ (Progress, nullptr);
  EXPECT_NE (mBmmCallbackInfo.BmmSavedNvData.AutoBootTimeout, 9);
}

TEST_F (BootMaintTest, NewOptionsTakeTheirNameAndAttributes)
{
  for (UINTN Number : { 0, 1, 2 }) {
    PutOption (u"Boot", Number, u"option");
  }
  PutOrder (u"BootOrder", { 0, 1, 2 });
  Install ();
  BYTES File = PathFromText (kFile);
  auto Choose = [&File] { mBmmCallbackInfo.NewOption->FilePathList = DuplicateDevicePath ((EFI_DEVICE_PATH_PROTOCOL *)File.data ()); };

  // An empty description: the option's name; the optional data with its NUL.
  Choose ();
  ASSERT_EQ (Route ([] (BMM_FAKE_NV_DATA &Data) { StrCpyS (Data.NewBootOptionalData, 127, u"-x"); }), EFI_SUCCESS);
  BmLoadOptionRecord Option = {};
  ASSERT_EQ (BmParseLoadOptionVariable (u"Boot0003", &gEfiGlobalVariableGuid, &Option), EFI_SUCCESS);
  EXPECT_EQ (std::u16string (Option.Description), u"Boot0003");
  EXPECT_EQ (Option.Attributes, (UINT32)LOAD_OPTION_ACTIVE);
  EXPECT_EQ (Option.OptionalDataSize, 6u);
  BmReleaseLoadOption (&Option);
  EXPECT_EQ (GetOrder (u"BootOrder"), (std::vector<UINT16>{ 0, 1, 2, 3 }));

  struct {
    UINT8  Reconnect;
    UINT32 Attributes;
  } const Drivers[] = { { 1, LOAD_OPTION_ACTIVE | LOAD_OPTION_FORCE_RECONNECT }, { 0, LOAD_OPTION_ACTIVE } };
  UINTN Number = 0;
  for (const auto &Driver : Drivers) {
    Choose ();
    ASSERT_EQ (Route ([&] (BMM_FAKE_NV_DATA &Data) {
                 StrCpyS (Data.NewDriverDescription, 100, Driver.Reconnect ? u"reconnecting" : u"plain");
                 Data.DriverReconnect = Driver.Reconnect;
               }),
               EFI_SUCCESS);
    ASSERT_EQ (BmParseLoadOptionVariable (Name (u"Driver", Number).c_str (), &gEfiGlobalVariableGuid, &Option),
               EFI_SUCCESS);
    EXPECT_EQ (Option.Attributes, Driver.Attributes) << (int)Driver.Reconnect;
    BmReleaseLoadOption (&Option);
    Number++;
  }
  EXPECT_EQ (GetOrder (u"DriverOrder"), (std::vector<UINT16>{ 0, 1 }));
}

TEST_F (BootMaintTest, NoConsoleOutputIsRefusedAndConOutKept)
{
  // The refusal's message waits for a key.
  bmtest::StopMachine ();
  bmtest::StartMachine ({ .Keys = "x" });
  Install ();
  BYTES Before;
  ASSERT_TRUE (GetVariable (u"ConOut", &Before));
  EFI_STRING Progress = nullptr;
  EXPECT_EQ (Route ([] (BMM_FAKE_NV_DATA &Data) { ZeroMem (Data.ConOutSelected, sizeof (Data.ConOutSelected)); },
                    &Progress),
             EFI_INVALID_PARAMETER);
  BYTES After;
  ASSERT_TRUE (GetVariable (u"ConOut", &After));
  EXPECT_EQ (After, Before);
  // ConIn may be emptied: it is deleted.
  ASSERT_EQ (Route ([] (BMM_FAKE_NV_DATA &Data) {
               ZeroMem (Data.ConInSelected, sizeof (Data.ConInSelected));
               Data.ConOutSelected[0] = 1;
             }),
             EFI_SUCCESS);
  EXPECT_FALSE (HasVariable (u"ConIn"));
}

TEST_F (BootMaintTest, TerminalAttributesAreWrittenIntoTheConsoleVariables)
{
  Install ();
  // The arrays change as the attribute page's one-ofs leave them; the callback applies them.
  Fake ().COMBaudRate[0] = 1;   // 57600
  Fake ().COMDataRate[0] = 2;   // 7
  Fake ().COMParity[0]   = 1;   // even
  Fake ().COMStopBits[0] = 2;   // two
  Fake ().COMFlowCtrl[0] = 1;   // hardware
  mBmmCallbackInfo.CurrentTerminal = 0;
  BMM_FAKE_NV_DATA Changed         = Fake ();
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, kQuestionBaudRateBase), EFI_SUCCESS);
  ASSERT_EQ (Route ([&Changed] (BMM_FAKE_NV_DATA &Data) { Data = Changed; }), EFI_SUCCESS);
  BYTES ConOut;
  ASSERT_TRUE (GetVariable (u"ConOut", &ConOut));
  std::vector<std::u16string> Texts = bmtest::InstanceTexts ((EFI_DEVICE_PATH_PROTOCOL *)ConOut.data ());
  ASSERT_EQ (Texts.size (), 2u);
  BYTES Expected = Terminal (kSerial0, u"Uart(57600,7,E,2)/UartFlowCtrl(Hardware)");
  EXPECT_EQ (Texts[1], bmtest::PathText ((EFI_DEVICE_PATH_PROTOCOL *)Expected.data ()));
  // The terminal's own path follows.
  BYTES Own = PathFromText (kSerial0 + u"/Uart(57600,7,E,2)");
  EXPECT_EQ (bmtest::PathText (SerialTerminalMenu.Entries[0]->Terminal ()->DevicePath),
             bmtest::PathText ((EFI_DEVICE_PATH_PROTOCOL *)Own.data ()));
  // Read back at the next start: the flow control with the rest.
  ASSERT_EQ (BuildSerialTerminalMenu (), EFI_SUCCESS);
  BMM_TERMINAL_CONTEXT *Again = SerialTerminalMenu.Entries[0]->Terminal ();
  EXPECT_TRUE (Again->IsConOut);
  EXPECT_EQ (Again->FlowControl, 1);
  EXPECT_EQ (Again->BaudRate, 57600u);
}

TEST_F (BootMaintTest, MissingBootOrderIsNothingToReorder)
{
  Install ();
  bmtest::DeleteVariable (u"BootOrder");
  EXPECT_EQ (Route ([] (BMM_FAKE_NV_DATA &Data) { Data.BootOptionOrder[0] = 1; }), EFI_SUCCESS);
  EXPECT_FALSE (HasVariable (u"BootOrder"));
}

// Every write of one commit refused in turn: the machine stays bootable whatever failed.
TEST_F (BootMaintTest, EachRefusedWriteLeavesABootableMachine)
{
  for (unsigned Nth = 1; Nth <= 12; Nth++) {
    SCOPED_TRACE (Nth);
    if (mInstalled) {
      BootMaintTeardown ();
      bmtest::StopMachine ();
      bmtest::StartMachine ();
    }
    for (UINTN Number : { 1, 2, 3 }) {
      PutOption (u"Boot", Number, u"option");
    }
    PutOrder (u"BootOrder", { 1, 2, 3 });
    Install ();
    BYTES File = PathFromText (kFile);
    mBmmCallbackInfo.NewOption->FilePathList = DuplicateDevicePath ((EFI_DEVICE_PATH_PROTOCOL *)File.data ());
    hostfw::VariablesRefuseWrite (Nth);
    Route ([] (BMM_FAKE_NV_DATA &Data) {
      Data.BootOptionDel[0]  = 1;
      Data.AutoBootTimeout   = 3;
      Data.COMBaudRate[0]    = 4;
      Data.ConOutSelected[0] = 1;
      StrCpyS (Data.NewBootDescription, 100, u"added");
    });
    hostfw::VariablesRefuseWrite (0);
    for (UINT16 Number : GetOrder (u"BootOrder")) {
      EXPECT_TRUE (HasVariable (Name (u"Boot", Number))) << Number;
    }
    for (const char16_t *Console : { u"ConIn", u"ConOut", u"ErrOut" }) {
      EXPECT_TRUE (HasVariable (Console)) << std::string (Console, Console + 6);
    }
  }
}

// ---- Callback --------------------------------------------------------------------------------

TEST_F (BootMaintTest, DeleteBoxesFollowTheirPage)
{
  PutOption (u"Boot", 1, u"one");
  PutOption (u"Boot", 2, u"two");
  PutOrder (u"BootOrder", { 1, 2 });
  Install ();
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kFormBootDelId), EFI_SUCCESS);
  EXPECT_EQ (OfKind (FormOpCodes (mBmmCallbackInfo.BmmHiiHandle, kFormBootDelId), EFI_IFR_CHECKBOX_OP).size (), 2u);
  // Discard from the delete page unticks every box.
  Fake ().BootOptionDel[0] = 1;
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kQuestionDiscard), EFI_SUCCESS);
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, kQuestionDiscard), EFI_SUCCESS);
  EXPECT_EQ (mRequest, EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT);
  EXPECT_EQ (Fake ().BootOptionDel[0], 0);
  // A box set in the browser's copy but never touched is cleared before a commit elsewhere.
  Fake ().BootOptionDel[1] = 1;
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kFormBootChgId), EFI_SUCCESS);
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kQuestionCommit), EFI_SUCCESS);
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, kQuestionCommit), EFI_SUCCESS);
  EXPECT_EQ (mRequest, EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT);
  EXPECT_EQ (Fake ().BootOptionDel[1], 0);
  // A box the user ticked stays.
  Fake ().BootOptionDel[1] = 1;
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, kQuestionBootDelBase + 1, 1), EFI_SUCCESS);
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGED, kQuestionCommit), EFI_SUCCESS);
  EXPECT_EQ (Fake ().BootOptionDel[1], 1);
}

TEST_F (BootMaintTest, OrderPageKeepsTheUsersOrderAndModePageNeedsAReset)
{
  PutOption (u"Boot", 1, u"one");
  PutOption (u"Boot", 2, u"two");
  PutOrder (u"BootOrder", { 1, 2 });
  Install ();
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kFormBootChgId), EFI_SUCCESS);
  Fake ().BootOptionOrder[0] = 3;
  Fake ().BootOptionOrder[1] = 2;
  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kFormBootChgId), EFI_SUCCESS);
  std::vector<IFR_OP> Options = OfKind (FormOpCodes (mBmmCallbackInfo.BmmHiiHandle, kFormBootChgId), EFI_IFR_ONE_OF_OPTION_OP);
  ASSERT_EQ (Options.size (), 2u);
  EXPECT_EQ (Options[0].Bytes[6], 3);   // UINT32 value v = option number + 1
  EXPECT_EQ (Options[1].Bytes[6], 2);

  ASSERT_EQ (Callback (EFI_BROWSER_ACTION_CHANGING, kFormConModeId), EFI_SUCCESS);
  std::vector<IFR_OP> OneOfs = OfKind (FormOpCodes (mBmmCallbackInfo.BmmHiiHandle, kFormConModeId), EFI_IFR_ONE_OF_OP);
  ASSERT_EQ (OneOfs.size (), 1u);
  EXPECT_EQ (OneOfs[0].U16 (6), kQuestionConMode);
  EXPECT_EQ (OneOfs[0].Bytes[12], EFI_IFR_FLAG_RESET_REQUIRED);
}

TEST_F (BootMaintTest, CallbackRefusesWhatItDoesNotHandle)
{
  Install ();
  EXPECT_EQ (Callback (EFI_BROWSER_ACTION_RETRIEVE, kQuestionTimeout), EFI_UNSUPPORTED);
  EFI_BROWSER_ACTION_REQUEST Request;
  EXPECT_EQ (BootMaintCallback (&mBmmCallbackInfo.BmmConfigAccess, EFI_BROWSER_ACTION_CHANGING, kFormBootDelId, 0,
                                nullptr, &Request),
             EFI_INVALID_PARAMETER);
  EFI_IFR_TYPE_VALUE Value = {};
  EXPECT_EQ (BootMaintCallback (&mBmmCallbackInfo.BmmConfigAccess, EFI_BROWSER_ACTION_CHANGED, kQuestionCommit, 0,
                                &Value, nullptr),
             EFI_INVALID_PARAMETER);
}

}  // namespace
