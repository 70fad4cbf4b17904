// mode on the console's text modes and sermode on hostfw's serial port.
#include <shell/testmachine/Debug1Machine.h>

#include "devices/serial/SerialPort.h"

#include <shell/commands/debug/debug1/Debug1Handlers.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstdio>

namespace {

using debug1test::Debug1Test;

// Text is compared for equality after several runs in a row, so it holds just the latest command's
// output. The listing comes first, while the console still has the mode it started in.
TEST_F (Debug1Test, ModeListsAndSelectsBySize)
{
  EXPECT_EQ (Run (ShellCommandRunMode, "mode"), SHELL_SUCCESS);
  EXPECT_EQ (Text, "Available modes for console output device.\r\n  Col    80 Row    25  *\r\n");
  EXPECT_EQ (Run (ShellCommandRunMode, "mode 80 25"), SHELL_SUCCESS);
  // Mode 0 is the one the listing already marks with an asterisk, so this checks that choosing it
  // succeeds and leaves it selected, not that the mode changes.
  EXPECT_EQ (gST->ConOut->Mode->Mode, 0);
  // 80x50 does not fit this console: its QueryMode fails, so it is neither listed nor selected.
  EXPECT_EQ (Run (ShellCommandRunMode, "mode 80 50"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Text, "mode: No matching mode found to set\r\n");
  // Hexadecimal where the text is not decimal: 50 is 0x50 = 80 columns.
  EXPECT_EQ (Run (ShellCommandRunMode, "mode 0x50 0x19"), SHELL_SUCCESS);
}

TEST_F (Debug1Test, ModeOperandErrors)
{
  // An operand that is not a number yields two messages: "mode 80 zz" first names 'zz' and then
  // still reports that no mode matched. "mode 81 25" parses cleanly and gives the second message
  // alone.
  struct {
    const char  *Line;
    SHELL_STATUS Result;
    const char  *Text;
  } Cases[] = {
    { "mode 80", SHELL_INVALID_PARAMETER, "mode: Too few arguments.\r\n" },
    { "mode 80 25 1", SHELL_INVALID_PARAMETER, "mode: Too many arguments.\r\n" },
    { "mode 81 25", SHELL_INVALID_PARAMETER, "mode: No matching mode found to set\r\n" },
    { "mode 80 zz", SHELL_INVALID_PARAMETER,
      "mode: Invalid argument - 'zz'\r\nmode: No matching mode found to set\r\n" },
    { "mode -x", SHELL_INVALID_PARAMETER, "mode: Unknown flag - '-x'\r\n" },
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ (Run (ShellCommandRunMode, Case.Line), Case.Result) << Case.Line;
    EXPECT_EQ (Text, Case.Text) << Case.Line;
  }
}

// Tests of sermode that need the serial ports. SetUp looks up the first port's handle number at
// run time, because commands address a port by that number and nothing here fixes its value.
class SerModeTest : public Debug1Test {
protected:
  void SetUp () override
  {
    Debug1Test::SetUp ();
    // The ports must be installed before the two lookups below, which ask for the protocol and the
    // handle that the installation provides.
    hostfw::SerialInstall ();
    Port   = hostfw::SerialPortProtocol ();
    Number = HandleParsingHandleToIndex (hostfw::SerialPortHandle ());
    char Buffer[16];
    // sermode takes its handle operand in hexadecimal without a prefix, so the number is formatted
    // once here and spliced into the command lines. A number of 26 becomes "1A".
    snprintf (Buffer, sizeof (Buffer), "%zX", (size_t)Number);
    Hex = Buffer;
  }
  void TearDown () override
  {
    // The broken state is set through a free function of hostfw and not held in this fixture, so
    // it is cleared here to keep it from reaching the next test. The handle index list is dropped
    // for the same reason, before the base class takes its machine down.
    hostfw::SerialPortSetBroken (false);
    HandleParsingFreeIndexList ();
    Debug1Test::TearDown ();
  }
  // Builds the line sermode prints for a port. Code is the handle's number and PortIndex selects
  // the handle value shown in parentheses, so the caller must pass two that belong together.
  // Settings of 9600, 'E', 8 and "1" end the line with "(9600, E, 8, 1)".
  std::string Line (UINTN Code, UINT64 Baud, char Parity, int Data, const char *Stop, size_t PortIndex = 0)
  {
    char Buffer[96];
    snprintf (Buffer, sizeof (Buffer), "%zX(%08zX) - (%llu, %c, %d, %s)\r\n", (size_t)Code,
              (size_t)hostfw::SerialPortHandle (PortIndex), (unsigned long long)Baud, Parity, Data, Stop);
    return Buffer;
  }
  // The listing's line of the second port, untouched by the tests.
  std::string SecondPortLine ()
  {
    return Line (HandleParsingHandleToIndex (hostfw::SerialPortHandle (1)), 115200, 'N', 8, "1", 1);
  }
  // Points at the port's live protocol, so a test can read the settings a command left in Mode, or
  // plant its own there.
  EFI_SERIAL_IO_PROTOCOL *Port   = nullptr;
  UINTN                   Number = 0;
  std::string             Hex;
};

TEST_F (SerModeTest, SetsAndReadsBack)
{
  // The commands below name the port by this number, so the test stops at once if the lookup gave
  // 0.
  ASSERT_NE (Number, 0u);
  EXPECT_EQ (Run (ShellCommandRunSerMode, "sermode"), SHELL_SUCCESS);
  EXPECT_EQ (Text, Line (Number, 115200, 'N', 8, "1") + SecondPortLine ());
  EXPECT_EQ (Run (ShellCommandRunSerMode, "sermode " + Hex + " 9600 e 8 1"), SHELL_SUCCESS);
  char Done[64];
  // This message pads the handle to two digits while the listing does not: handle 7 is "07" here
  // and "7" in Line.
  snprintf (Done, sizeof (Done), "Mode set on handle %02zX successfully.\r\n", (size_t)Number);
  EXPECT_EQ (Text, Done);
  EXPECT_EQ (Port->Mode->BaudRate, 9600u);
  EXPECT_EQ (Port->Mode->Parity, (UINT32)EvenParity);
  EXPECT_EQ (Port->Mode->DataBits, 8u);
  EXPECT_EQ (Port->Mode->StopBits, (UINT32)OneStopBit);
  EXPECT_EQ (Port->Mode->ReceiveFifoDepth, 16u);   // kept as the port had it
  EXPECT_EQ (Run (ShellCommandRunSerMode, "sermode " + Hex), SHELL_SUCCESS);
  EXPECT_EQ (Text, Line (Number, 9600, 'E', 8, "1"));
  // 15 is one and a half stop bits, which this port takes with 5 data bits; 5 and 6 data bits
  // are valid Serial I/O settings.
  EXPECT_EQ (Run (ShellCommandRunSerMode, "sermode " + Hex + " 300 S 5 15"), SHELL_SUCCESS);
  EXPECT_EQ (Run (ShellCommandRunSerMode, "sermode " + Hex), SHELL_SUCCESS);
  EXPECT_EQ (Text, Line (Number, 300, 'S', 5, "1.5"));
  EXPECT_EQ (Run (ShellCommandRunSerMode, "sermode " + Hex + " 2400 o 6 2"), SHELL_SUCCESS);
  EXPECT_EQ (Port->Mode->DataBits, 6u);
  EXPECT_EQ (Port->Mode->StopBits, (UINT32)TwoStopBits);
}

TEST_F (SerModeTest, BadValuesLeaveThePortAsItWas)
{
  const std::string H = Hex;
  // The bad operand sits in a different position from row to row. In "9600 e 8 3" the first three
  // settings are valid, so the row also shows that nothing is applied before the last one has been
  // checked.
  struct {
    std::string  Line;
    SHELL_STATUS Result;
    std::string  Text;
  } Cases[] = {
    { "sermode " + H + " 9600 ev 8 1", SHELL_INVALID_PARAMETER, "sermode: Invalid argument - 'ev'\r\n" },
    { "sermode " + H + " 9600 x 8 1", SHELL_INVALID_PARAMETER, "sermode: Invalid argument - 'x'\r\n" },
    { "sermode " + H + " 9600 e 4 1", SHELL_INVALID_PARAMETER, "sermode: Invalid argument - '4'\r\n" },
    { "sermode " + H + " 9600 e 9 1", SHELL_INVALID_PARAMETER, "sermode: Invalid argument - '9'\r\n" },
    { "sermode " + H + " 9600 e 8 3", SHELL_INVALID_PARAMETER, "sermode: Invalid argument - '3'\r\n" },
    { "sermode " + H + " fast e 8 1", SHELL_INVALID_PARAMETER, "sermode: Invalid argument - 'fast'\r\n" },
    { "sermode " + H + " 9600 e 8", SHELL_INVALID_PARAMETER, "sermode: Too few arguments.\r\n" },
    { "sermode " + H + " 9600 e 8 1 1", SHELL_INVALID_PARAMETER, "sermode: Too many arguments.\r\n" },
    { "sermode -q", SHELL_INVALID_PARAMETER, "sermode: Unknown flag - '-q'\r\n" },
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ (Run (ShellCommandRunSerMode, Case.Line), Case.Result) << Case.Line;
    EXPECT_EQ (Text, Case.Text) << Case.Line;
    EXPECT_EQ (Port->Mode->BaudRate, 115200u) << Case.Line;
    EXPECT_EQ (Port->Mode->Parity, (UINT32)NoParity) << Case.Line;
  }
  char Message[128];
  // The port refuses what it cannot do: an odd baud rate, 1.5 stop bits with 8 data bits.
  for (const char *Settings : { " 1234 n 8 1", " 9600 n 8 15" }) {
    // These settings pass the command's own checks, hence SHELL_UNSUPPORTED and not
    // SHELL_INVALID_PARAMETER. Settings starts with a blank, which separates it from the handle
    // number.
    EXPECT_EQ (Run (ShellCommandRunSerMode, "sermode " + H + Settings), SHELL_UNSUPPORTED) << Settings;
    snprintf (Message, sizeof (Message),
              "sermode: One or more of the new settings is not supported on handle %02zX.\r\n", (size_t)Number);
    EXPECT_EQ (Text, Message);
  }
  // Comes last because the cases above need a working port; TearDown switches it back.
  hostfw::SerialPortSetBroken (true);
  EXPECT_EQ (Run (ShellCommandRunSerMode, "sermode " + H + " 9600 n 8 1"), SHELL_ACCESS_DENIED);
  snprintf (Message, sizeof (Message),
            "sermode: The serial device on handle %02zX is not functioning correctly.\r\n", (size_t)Number);
  EXPECT_EQ (Text, Message);
  EXPECT_EQ (Port->Mode->BaudRate, 115200u);
}

TEST_F (SerModeTest, UnknownCodesAndOtherHandles)
{
  // Written straight into Mode, since sermode would not set such codes. Both lie past the last
  // value the Serial I/O protocol defines, 5 for parity and 3 for stop bits, so the listing has to
  // fall back to 'U' and "Unknown".
  Port->Mode->Parity   = 7;
  Port->Mode->StopBits = 4;
  EXPECT_EQ (Run (ShellCommandRunSerMode, "sermode"), SHELL_SUCCESS);
  EXPECT_EQ (Text, Line (Number, 115200, 'U', 8, "Unknown") + SecondPortLine ());
  // Handle 1 is the firmware's image, not a serial port.
  ASSERT_NE (Number, 1u);
  // The same wrong handle gives two results: a query finds no port to list and returns
  // SHELL_NOT_FOUND, while a request to set values rejects the handle itself.
  EXPECT_EQ (Run (ShellCommandRunSerMode, "sermode 1"), SHELL_NOT_FOUND);
  EXPECT_EQ (Text, "sermode: No serial port or specified serial port found.\r\n");
  EXPECT_EQ (Run (ShellCommandRunSerMode, "sermode 1 9600 n 8 1"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Text, "sermode: Handle 01 is not a serial device handle.\r\n");
}

// Uses the base fixture, so SerialInstall is not called. The second command shows that the lack of
// ports is reported ahead of any complaint about handle 6B.
TEST_F (Debug1Test, SerModeWithoutPorts)
{
  EXPECT_EQ (Run (ShellCommandRunSerMode, "sermode"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Text, "sermode: No serial ports found.\r\n");
  EXPECT_EQ (Run (ShellCommandRunSerMode, "sermode 6B 9600 e 8 1"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Text, "sermode: No serial ports found.\r\n");
}

}  // namespace
