// Simple text input and input ex through the protocols: scripted, piped and terminal keys,
// control keys in both protocols, key notifications, waits, and the end of input.
#include "ConsoleTestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>

namespace hostfw {
namespace {

class ConInTest : public ConsoleFixture {
protected:
  void Install (const std::string &Script, int InputFd = -1, bool Terminal = false)
  {
    StartMachine ();
    CONSOLE_CONFIG Config;
    Config.ScriptedKeys  = Script;
    Config.InputFd       = InputFd;
    Config.InputTerminal = Terminal;
    Config.OutputFd      = Output.Fd ();
    InstallConsole (Config);
  }
  EFI_STATUS Read (EFI_INPUT_KEY *Key) { return In->ReadKeyStroke (In, Key); }
  EFI_STATUS ReadEx (EFI_KEY_DATA *Key) { return InEx->ReadKeyStrokeEx (InEx, Key); }

  MemoryFile Output;
};

TEST_F (ConInTest, ScriptedKeysInOrderThenNotReady)
{
  Install ("ab\r\x1b[A\x1b[24~\x7f");
  const EFI_INPUT_KEY Expected[] = { { 0, u'a' }, { 0, u'b' }, { 0, CHAR_CARRIAGE_RETURN },
                                     { SCAN_UP, 0 }, { SCAN_F12, 0 }, { 0, CHAR_BACKSPACE } };
  for (const EFI_INPUT_KEY &Want : Expected) {
    EFI_INPUT_KEY Key = { 0xFFFF, 0xFFFF };
    ASSERT_EQ (Read (&Key), EFI_SUCCESS);
    EXPECT_EQ (Key.ScanCode, Want.ScanCode);
    EXPECT_EQ (Key.UnicodeChar, Want.UnicodeChar);
  }
  EFI_INPUT_KEY Key;
  EXPECT_EQ (Read (&Key), EFI_NOT_READY);
  EXPECT_FALSE (ConsolePoll ());   // the script is over and nothing else will come
  EXPECT_EQ (Read (nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (ConInTest, ControlLettersInBothProtocols)
{
  Install ("\x03\x03X\x1b[1;5C");
  EFI_INPUT_KEY Key;
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, 0x03);   // the control character
  EXPECT_EQ (Key.ScanCode, SCAN_NULL);

  EFI_KEY_DATA Data;
  ASSERT_EQ (ReadEx (&Data), EFI_SUCCESS);
  EXPECT_EQ (Data.Key.UnicodeChar, u'c');   // the letter, with the control key
  EXPECT_EQ (Data.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED);
  EXPECT_EQ (Data.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID);

  ASSERT_EQ (ReadEx (&Data), EFI_SUCCESS);
  EXPECT_EQ (Data.Key.UnicodeChar, u'X');
  EXPECT_EQ (Data.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID);   // no shift for a capital

  ASSERT_EQ (Read (&Key), EFI_SUCCESS);   // Ctrl+Right: simple input has the scan code only
  EXPECT_EQ (Key.ScanCode, SCAN_RIGHT);
  EXPECT_EQ (Key.UnicodeChar, 0);
}

// A long script is read in chunks; a sequence cut by a chunk's end is still one key.
TEST_F (ConInTest, LongScriptAcrossReadChunks)
{
  Install (std::string (65535, 'a') + "\x1b[A!");
  EFI_INPUT_KEY Key;
  for (int Index = 0; Index < 65535; Index++) {
    ASSERT_EQ (Read (&Key), EFI_SUCCESS);
    ASSERT_EQ (Key.UnicodeChar, u'a');
  }
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_EQ (Key.ScanCode, SCAN_UP);
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, u'!');
}

// A script's keys are typed one by one: a device reset loses none of them.
TEST_F (ConInTest, ResetKeepsScriptedKeys)
{
  Install ("ab");
  EXPECT_TRUE (ConsolePoll ());
  ASSERT_EQ (In->Reset (In, TRUE), EFI_SUCCESS);
  ASSERT_EQ (InEx->Reset (InEx, FALSE), EFI_SUCCESS);
  EFI_INPUT_KEY Key;
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, u'a');
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, u'b');
}

TEST_F (ConInTest, ScriptFirstThenPipe)
{
  int Pipe[2];
  ASSERT_EQ (pipe (Pipe), 0);
  Install ("1", Pipe[0]);
  ASSERT_EQ (write (Pipe[1], "2\xe2\x86\x90", 4), 4);
  EFI_INPUT_KEY Key;
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, u'1');
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, u'2');
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, ARROW_LEFT);
  EXPECT_EQ (Read (&Key), EFI_NOT_READY);
  EXPECT_TRUE (ConsolePoll ());   // the pipe is open: more may come

  ASSERT_EQ (write (Pipe[1], "\x1b", 1), 1);   // Esc at the end of input
  close (Pipe[1]);
  EXPECT_FALSE (ConsolePoll () && ConsolePoll ());
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_EQ (Key.ScanCode, SCAN_ESC);
  EXPECT_FALSE (ConsolePoll ());
  close (Pipe[0]);
}

// What a restarted hostfw gets: everything the image has not read, not a byte more.
TEST_F (ConInTest, UnreadInputForTheNextBoot)
{
  int Pipe[2];
  ASSERT_EQ (pipe (Pipe), 0);
  Install ("a\x1b[Bb\r", Pipe[0]);
  ASSERT_EQ (write (Pipe[1], "\ncd", 3), 3);
  EFI_INPUT_KEY Key;
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_TRUE (ConsolePoll ());   // the arrow is decoded and queued, not yet read
  EXPECT_EQ (ConsoleInputRemaining (), "\x1b[Bb\r\ncd");
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);   // the CR; its LF is not a key of its own
  EXPECT_EQ (Key.UnicodeChar, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ (ConsoleInputRemaining (), "cd");
  close (Pipe[1]);
  close (Pipe[0]);
}

TEST_F (ConInTest, SetStateIsReportedWithKeys)
{
  Install ("kl");
  EFI_KEY_TOGGLE_STATE State = EFI_CAPS_LOCK_ACTIVE;
  EXPECT_EQ (InEx->SetState (InEx, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (InEx->SetState (InEx, &State), EFI_UNSUPPORTED);   // not marked valid
  State = EFI_TOGGLE_STATE_VALID | EFI_CAPS_LOCK_ACTIVE | EFI_NUM_LOCK_ACTIVE;
  EXPECT_EQ (InEx->SetState (InEx, &State), EFI_SUCCESS);
  EFI_KEY_DATA Data;
  ASSERT_EQ (ReadEx (&Data), EFI_SUCCESS);   // 'k' may have been decoded before: read both
  ASSERT_EQ (ReadEx (&Data), EFI_SUCCESS);
  EXPECT_EQ (Data.Key.UnicodeChar, u'l');
  EXPECT_EQ (Data.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID | EFI_CAPS_LOCK_ACTIVE | EFI_NUM_LOCK_ACTIVE);
}

TEST_F (ConInTest, TerminalInRawModeAndRestored)
{
  int Master = -1, Slave = -1;
  ASSERT_EQ (openpty (&Master, &Slave, nullptr, nullptr, nullptr), 0);
  struct termios Before;
  ASSERT_EQ (tcgetattr (Slave, &Before), 0);
  ASSERT_NE (Before.c_lflag & ICANON, 0u);

  Install ("", Slave, true);
  struct termios Raw;
  ASSERT_EQ (tcgetattr (Slave, &Raw), 0);
  EXPECT_EQ (Raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ (Raw.c_iflag & ICRNL, 0u);

  // Enter arrives as CR and stays CR; Ctrl+C is a key, not a signal.
  ASSERT_EQ (write (Master, "\r\x03\x1b[B", 6), 6);
  std::this_thread::sleep_for (std::chrono::milliseconds (20));
  EFI_INPUT_KEY Key;
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, CHAR_CARRIAGE_RETURN);
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, 0x03);
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_EQ (Key.ScanCode, SCAN_DOWN);

  // A lone ESC waits briefly for the rest of a sequence, then is the Esc key.
  ASSERT_EQ (write (Master, "\x1b", 1), 1);
  EXPECT_EQ (Read (&Key), EFI_NOT_READY);
  std::this_thread::sleep_for (std::chrono::milliseconds (80));
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_EQ (Key.ScanCode, SCAN_ESC);
  EXPECT_TRUE (ConsolePoll ());   // a terminal does not end

  ConsoleFinish ();
  struct termios After;
  ASSERT_EQ (tcgetattr (Slave, &After), 0);
  EXPECT_EQ (After.c_lflag, Before.c_lflag);
  EXPECT_EQ (After.c_iflag, Before.c_iflag);
  close (Master);
  close (Slave);
}

// Key notifications: registration rules, then calls as keys arrive.
int            gNotifyCount = 0;
EFI_KEY_DATA   gNotifiedKey;
EFI_STATUS EFIAPI
CountNotify (EFI_KEY_DATA *Key)
{
  gNotifyCount++;
  gNotifiedKey = *Key;
  return EFI_SUCCESS;
}

int gOtherCount = 0;
EFI_STATUS EFIAPI
OtherNotify (EFI_KEY_DATA *Key)
{
  gOtherCount++;
  return EFI_SUCCESS;
}

TEST_F (ConInTest, RegisterKeyNotifyArguments)
{
  Install ("");
  EFI_KEY_DATA Key = {};
  Key.Key.UnicodeChar = u'c';
  VOID *Handle = nullptr, *Again = nullptr;
  EXPECT_EQ (InEx->RegisterKeyNotify (InEx, nullptr, CountNotify, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ (InEx->RegisterKeyNotify (InEx, &Key, nullptr, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ (InEx->RegisterKeyNotify (InEx, &Key, CountNotify, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ (InEx->RegisterKeyNotify (InEx, &Key, CountNotify, &Handle), EFI_SUCCESS);
  ASSERT_EQ (InEx->RegisterKeyNotify (InEx, &Key, CountNotify, &Again), EFI_SUCCESS);
  EXPECT_EQ (Handle, Again);   // the same registration
  int Unknown = 0;
  EXPECT_EQ (InEx->UnregisterKeyNotify (InEx, &Unknown), EFI_INVALID_PARAMETER);
  EXPECT_EQ (InEx->UnregisterKeyNotify (InEx, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (InEx->UnregisterKeyNotify (InEx, Handle), EFI_SUCCESS);
  EXPECT_EQ (InEx->UnregisterKeyNotify (InEx, Handle), EFI_INVALID_PARAMETER);   // gone
}

TEST_F (ConInTest, NotificationsRunAsKeysArrive)
{
  Install ("ab\x03q\x03");
  gNotifyCount = 0;
  gOtherCount  = 0;
  EFI_KEY_DATA CtrlC = {};
  CtrlC.Key.UnicodeChar          = u'c';
  CtrlC.KeyState.KeyShiftState   = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;
  EFI_KEY_DATA AnyQ = {};
  AnyQ.Key.UnicodeChar = u'q';   // no state marked valid: any 'q'
  VOID *CtrlCHandle = nullptr, *QHandle = nullptr;
  ASSERT_EQ (InEx->RegisterKeyNotify (InEx, &CtrlC, CountNotify, &CtrlCHandle), EFI_SUCCESS);
  ASSERT_EQ (InEx->RegisterKeyNotify (InEx, &AnyQ, OtherNotify, &QHandle), EFI_SUCCESS);

  EFI_INPUT_KEY Key;
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);   // 'a'
  EXPECT_EQ (gNotifyCount, 0);
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);   // 'b': Ctrl+C is typed next
  // The image is busy; a service that lets time pass runs the poll hook and the notification.
  BootServices ()->Stall (10);
  EXPECT_EQ (gNotifyCount, 1);
  EXPECT_EQ (gNotifiedKey.Key.UnicodeChar, u'c');
  EXPECT_EQ (gNotifiedKey.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED);
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);   // the key is still read as usual
  EXPECT_EQ (Key.UnicodeChar, 0x03);

  ASSERT_EQ (Read (&Key), EFI_SUCCESS);   // 'q'
  EXPECT_EQ (gOtherCount, 1);
  ASSERT_EQ (InEx->UnregisterKeyNotify (InEx, CtrlCHandle), EFI_SUCCESS);
  BootServices ()->Stall (10);
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);   // the second Ctrl+C: nobody is told
  EXPECT_EQ (gNotifyCount, 1);
}

TEST_F (ConInTest, WaitForKeyEvents)
{
  int Pipe[2];
  ASSERT_EQ (pipe (Pipe), 0);
  Install ("", Pipe[0]);
  EFI_BOOT_SERVICES *Services = BootServices ();
  EXPECT_EQ (Services->CheckEvent (In->WaitForKey), EFI_NOT_READY);
  EXPECT_EQ (Services->CheckEvent (InEx->WaitForKeyEx), EFI_NOT_READY);
  ASSERT_EQ (write (Pipe[1], "z", 1), 1);
  UINTN Index = 99;
  ASSERT_EQ (Services->WaitForEvent (1, &In->WaitForKey, &Index), EFI_SUCCESS);
  EXPECT_EQ (Index, 0u);
  EXPECT_EQ (Services->CheckEvent (InEx->WaitForKeyEx), EFI_SUCCESS);
  EFI_KEY_DATA Data;
  ASSERT_EQ (ReadEx (&Data), EFI_SUCCESS);
  EXPECT_EQ (Data.Key.UnicodeChar, u'z');
  EXPECT_EQ (Services->CheckEvent (In->WaitForKey), EFI_NOT_READY);
  close (Pipe[1]);
  close (Pipe[0]);
}

// When input has ended, a wait for a key can never end: the machine ends instead.
TEST_F (ConInTest, EndOfInputEndsAWait)
{
  Install ("k");
  EFI_INPUT_KEY Key;
  ASSERT_EQ (Read (&Key), EFI_SUCCESS);
  EXPECT_FALSE (ConsolePoll ());
  SetExitThrows (true);
  UINTN Index = 0;
  EXPECT_THROW (BootServices ()->WaitForEvent (1, &In->WaitForKey, &Index), MachineExitException);
  SetExitThrows (false);
}

}  // namespace
}  // namespace hostfw
