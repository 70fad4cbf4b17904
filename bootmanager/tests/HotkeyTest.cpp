// Boot hot keys: sequences of one to three keys with shift states, the boot option a completed
// sequence picks, the continue key, and the stop of the service; also through hostfw's console.
#include "BmTestSupport.h"

#include "devices/console/Console.h"

#include <support/base/UefiBootServicesTableLib.h>

using namespace bmtest;

namespace {

const std::u16string kPath = u"PciRoot(0x0)/Pci(0x1,0x0)/Sata(0x0,0xFFFF,0x0)";
constexpr UINT16 kScanF2 = 0x0C;
constexpr UINT32 kShiftValid = 0x80000000, kLeftControl = 0x00000008;

EFI_KEY_DATA
Key (CHAR16 Character, UINT16 Scan = 0, UINT32 Shift = 0)
{
  EFI_KEY_DATA Data = {};
  Data.Key.ScanCode              = Scan;
  Data.Key.UnicodeChar           = Character;
  Data.KeyState.KeyShiftState    = Shift;
  return Data;
}

UINTN mTriggered = 0;

VOID EFIAPI
CountTrigger (EFI_EVENT, VOID *)
{
  mTriggered++;
}

class BmHotkeyTest : public BmMachineTest {
protected:
  void SetUp () override
  {
    BmMachineTest::SetUp ();
    PutVariable (u"Boot0001", LoadOptionBytes (1, u"One", PathFromText (kPath)));
    PutVariable (u"Boot0002", LoadOptionBytes (1, u"Two", PathFromText (kPath)));
    mTriggered = 0;
  }
  void TearDown () override
  {
    BmStopHotkeyService ();
    BmClearPendingHotkey ();
    BmMachineTest::TearDown ();
  }
  // The triggered event counts its signals (after the first registration made it).
  void CountTriggers ()
  {
    gBS->CloseEvent (BmHotkeyTriggeredEvent);
    ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountTrigger, nullptr, &BmHotkeyTriggeredEvent),
               EFI_SUCCESS);
  }
  void Press (const EFI_KEY_DATA &Pressed)
  {
    EFI_KEY_DATA Copy = Pressed;
    EXPECT_EQ (BmHotkeyCallback (&Copy), EFI_SUCCESS);
  }
  UINTN Pending () const { return BmPendingHotkeyOption.OptionNumber; }
};

TEST_F (BmHotkeyTest, SequencesSharingAFirstKeyBothAdvance)
{
  const EFI_KEY_DATA Ab[] = { Key (u'a'), Key (u'b') };
  const EFI_KEY_DATA Ac[] = { Key (u'a'), Key (u'c') };
  ASSERT_EQ (BmRegisterHotkey (FALSE, 1, Ab, 2), EFI_SUCCESS);
  ASSERT_EQ (BmRegisterHotkey (FALSE, 2, Ac, 2), EFI_SUCCESS);
  CountTriggers ();
  Press (Key (u'a'));
  Press (Key (u'x'));   // a wrong key resets both
  Press (Key (u'c'));
  EXPECT_EQ (Pending (), BmOptionNumberNone);
  Press (Key (u'a'));
  Press (Key (u'c'));
  EXPECT_EQ (Pending (), 2u);
  EXPECT_EQ (std::u16string ((const char16_t *)BmPendingHotkeyOption.Description), u"Two");
  EXPECT_EQ (mTriggered, 1u);

  // One completed boot hot key wins until it is consumed.
  Press (Key (u'a'));
  Press (Key (u'b'));
  EXPECT_EQ (Pending (), 2u);
  EXPECT_EQ (mTriggered, 1u);
  BmClearPendingHotkey ();
  Press (Key (u'a'));
  Press (Key (u'b'));
  EXPECT_EQ (Pending (), 1u);
}

TEST_F (BmHotkeyTest, ShiftStatesCountOnlyWhenThePressedKeyHasOne)
{
  const EFI_KEY_DATA ControlF2[] = { Key (0, kScanF2, kShiftValid | kLeftControl) };
  ASSERT_EQ (BmRegisterHotkey (FALSE, 1, ControlF2, 1), EFI_SUCCESS);
  Press (Key (0, kScanF2, kShiftValid));   // a valid shift state without Control
  EXPECT_EQ (Pending (), BmOptionNumberNone);
  Press (Key (0, kScanF2, 0));             // no valid shift state: matches
  EXPECT_EQ (Pending (), 1u);
  BmClearPendingHotkey ();
  Press (Key (0, kScanF2, kShiftValid | kLeftControl));
  EXPECT_EQ (Pending (), 1u);
}

TEST_F (BmHotkeyTest, ContinueKeyAndUnreadableOptionsPickNothing)
{
  const EFI_KEY_DATA Enter[] = { Key (u'\r') };
  const EFI_KEY_DATA Three[] = { Key (u'1'), Key (u'2'), Key (u'3') };
  const EFI_KEY_DATA Nine[]  = { Key (u'9') };
  ASSERT_EQ (BmRegisterHotkey (TRUE, 0, Enter, 1), EFI_SUCCESS);
  ASSERT_EQ (BmRegisterHotkey (FALSE, 7, Three, 3), EFI_SUCCESS);   // Boot0007 does not exist
  PutVariable (u"Boot0009", { 1, 0, 0, 0, 0, 0 });                    // malformed
  ASSERT_EQ (BmRegisterHotkey (FALSE, 9, Nine, 1), EFI_SUCCESS);
  CountTriggers ();
  Press (Key (u'\r'));
  EXPECT_EQ (mTriggered, 1u);
  EXPECT_EQ (Pending (), BmOptionNumberNone);
  for (CHAR16 Character : { u'1', u'2', u'3', u'9' }) {
    Press (Key (Character));
  }
  EXPECT_EQ (mTriggered, 3u);
  EXPECT_EQ (Pending (), BmOptionNumberNone);
  BYTES After;
  ASSERT_TRUE (GetVariable (u"Boot0009", &After));
  EXPECT_EQ (After, (BYTES { 1, 0, 0, 0, 0, 0 }));

  EXPECT_EQ (BmRegisterHotkey (FALSE, 1, Three, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BmRegisterHotkey (FALSE, 1, Three, 4), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BmRegisterHotkey (FALSE, 1, nullptr, 1), EFI_INVALID_PARAMETER);
}

TEST_F (BmHotkeyTest, StopEmptiesTheListAndUnregisters)
{
  const EFI_KEY_DATA F2[] = { Key (0, kScanF2) };
  ASSERT_EQ (BmRegisterHotkey (FALSE, 1, F2, 1), EFI_SUCCESS);
  BmStopHotkeyService ();
  EXPECT_TRUE (IsListEmpty (&BmHotkeyList));
  EXPECT_EQ (BmHotkeyTriggeredEvent, nullptr);
  Press (Key (0, kScanF2));
  EXPECT_EQ (Pending (), BmOptionNumberNone);
}

// F2 typed on hostfw's console reaches the callback through the key notification. The console
// holds one decoded key at a time: the 'x' before F2 is taken first.
TEST (BmHotkeyConsole, KeyTypedOnTheConsolePicksTheOption)
{
  StartMachine ({ {}, {}, "x\x1bOQ" });
  PutVariable (u"Boot0001", LoadOptionBytes (1, u"One", PathFromText (kPath)));
  // The console's keys carry a valid shift state: the hot key names "no modifier" the same way.
  const EFI_KEY_DATA F2[] = { Key (0, kScanF2, kShiftValid) };
  ASSERT_EQ (BmRegisterHotkey (FALSE, 1, F2, 1), EFI_SUCCESS);
  EFI_INPUT_KEY Typed = {};
  for (int Round = 0; Round < 10 && gST->ConIn->ReadKeyStroke (gST->ConIn, &Typed) != EFI_SUCCESS; Round++) {
    hostfw::ConsolePoll ();
  }
  EXPECT_EQ (Typed.UnicodeChar, u'x');
  for (int Round = 0; Round < 10 && hostfw::ConsolePoll (); Round++) {
    gBS->Stall (1000);
  }
  gBS->Stall (1000);
  EXPECT_EQ (BmPendingHotkeyOption.OptionNumber, 1u);
  BmStopHotkeyService ();
  BmClearPendingHotkey ();
  StopMachine ();
}

}  // namespace
