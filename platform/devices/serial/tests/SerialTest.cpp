// The serial port: SetAttributes takes what the UART can do and refuses the rest unchanged,
// written bytes come back (up to one FIFO), and a broken port answers EFI_DEVICE_ERROR.
#include "devices/serial/SerialPort.h"

#include <gtest/gtest.h>

#include <cstring>

namespace hostfw {
namespace {

// Starts a fresh machine with new serial ports for each test and drives one port through its
// protocol, as a program would. SetUp initialises the core before it installs the drivers and then
// the ports, because SerialInstall needs the boot services and a driver to manage its handles. The
// tests look at returned statuses, at the public Mode and at the bytes read back. Within a test
// the steps build on each other, so a later check often relies on the settings left by an earlier
// call.
class SerialTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    Options Opts;
    Opts.Strict = true;
    Opts.Clock  = ClockMode::Virtual;
    CoreInitialize (Opts);
    PlatformDriversInstall ();
    SerialInstall ();
    // Asserted rather than expected, since a null Port would crash the test body.
    ASSERT_EQ (BootServices ()->LocateProtocol (&gEfiSerialIoProtocolGuid, nullptr, (VOID **)&Port), EFI_SUCCESS);
  }
  // Clears the flag on port 0, the default index and the one the test breaks.
  void TearDown () override { SerialPortSetBroken (false); }
  EFI_SERIAL_IO_PROTOCOL *Port = nullptr;
};

TEST_F (SerialTest, AttributesAcceptedAndRefused)
{
  EXPECT_EQ (Port->Mode->BaudRate, 115200u);
  // Each value differs from its default, so a field that was not stored would show in the checks
  // below.
  EXPECT_EQ (Port->SetAttributes (Port, 9600, 8, 5000, EvenParity, 7, TwoStopBits), EFI_SUCCESS);
  EXPECT_EQ (Port->Mode->BaudRate, 9600u);
  EXPECT_EQ (Port->Mode->ReceiveFifoDepth, 8u);
  EXPECT_EQ (Port->Mode->Timeout, 5000u);
  EXPECT_EQ (Port->Mode->Parity, (UINT32)EvenParity);
  EXPECT_EQ (Port->Mode->DataBits, 7u);
  EXPECT_EQ (Port->Mode->StopBits, (UINT32)TwoStopBits);
  // Zeros select the defaults.
  EXPECT_EQ (Port->SetAttributes (Port, 0, 0, 0, DefaultParity, 0, DefaultStopBits), EFI_SUCCESS);
  EXPECT_EQ (Port->Mode->BaudRate, 115200u);
  EXPECT_EQ (Port->Mode->Parity, (UINT32)NoParity);
  EXPECT_EQ (Port->Mode->DataBits, 8u);
  EXPECT_EQ (Port->Mode->StopBits, (UINT32)OneStopBit);
  // Sets the state that the refused calls must leave alone: 300 baud, 5 data bits, one and a half
  // stop bits. It is also the only accepted use of one and a half stop bits here.
  EXPECT_EQ (Port->SetAttributes (Port, 300, 0, 0, NoParity, 5, OneFiveStopBits), EFI_SUCCESS);

  // Each row has one fault, and its zeros pick defaults, so no other check can cause the refusal.
  // Parity is a plain integer here to hold 6, one past SpaceParity.
  struct {
    UINT64             Baud;
    UINT32             Fifo;
    UINT32             Timeout;
    UINT32             Parity;
    UINT8              Data;
    EFI_STOP_BITS_TYPE Stop;
  } Refused[] = {
    { 1234, 0, 0, NoParity, 8, OneStopBit },          // not a UART rate
    { 9600, 17, 0, NoParity, 8, OneStopBit },         // deeper than the FIFO
    { 9600, 0, 100000001, NoParity, 8, OneStopBit },  // timeout too long
    { 9600, 0, 0, 6, 8, OneStopBit },                 // no such parity
    { 9600, 0, 0, NoParity, 4, OneStopBit },
    { 9600, 0, 0, NoParity, 9, OneStopBit },
    { 9600, 0, 0, NoParity, 8, (EFI_STOP_BITS_TYPE)4 },
    { 9600, 0, 0, NoParity, 8, OneFiveStopBits },     // 1.5 only with 5 data bits
    { 9600, 0, 0, NoParity, 5, TwoStopBits },         // 2 not with 5 data bits
  };
  for (const auto &Case : Refused) {
    EXPECT_EQ (Port->SetAttributes (Port, Case.Baud, Case.Fifo, Case.Timeout, (EFI_PARITY_TYPE)Case.Parity, Case.Data,
                                    Case.Stop),
               EFI_INVALID_PARAMETER)
        << Case.Baud << " " << Case.Fifo << " " << Case.Parity << " " << (int)Case.Data << " " << Case.Stop;
    // No row uses 300 baud, so even a partly stored row would be noticed.
    EXPECT_EQ (Port->Mode->BaudRate, 300u);
    EXPECT_EQ (Port->Mode->DataBits, 5u);
    EXPECT_EQ (Port->Mode->StopBits, (UINT32)OneFiveStopBits);
  }
}

TEST_F (SerialTest, LoopbackControlsAndBrokenPort)
{
  UINT32 Control = 0;
  ASSERT_EQ (Port->GetControl (Port, &Control), EFI_SUCCESS);
  // A new port has nothing to read and no request to send, hence no clear to send.
  EXPECT_NE (Control & EFI_SERIAL_INPUT_BUFFER_EMPTY, 0u);
  EXPECT_EQ (Control & EFI_SERIAL_CLEAR_TO_SEND, 0u);
  EXPECT_EQ (Port->SetControl (Port, EFI_SERIAL_REQUEST_TO_SEND | EFI_SERIAL_DATA_TERMINAL_READY), EFI_SUCCESS);
  // Clear to send is an input. The read of the controls after this also shows that the refused
  // call kept the two bits set before it.
  EXPECT_EQ (Port->SetControl (Port, EFI_SERIAL_CLEAR_TO_SEND), EFI_UNSUPPORTED);
  ASSERT_EQ (Port->GetControl (Port, &Control), EFI_SUCCESS);
  EXPECT_NE (Control & EFI_SERIAL_CLEAR_TO_SEND, 0u);
  EXPECT_NE (Control & EFI_SERIAL_DATA_SET_READY, 0u);

  // Twenty bytes into a 16-byte FIFO: the first 16 come back, then the read times out short.
  char  Sent[] = "0123456789abcdefghij";
  UINTN Size   = 20;
  EXPECT_EQ (Port->Write (Port, &Size, Sent), EFI_SUCCESS);
  // The size stays 20 although the last four bytes were dropped; only reading back shows the loss.
  EXPECT_EQ (Size, 20u);
  char Back[32] = {};
  Size          = sizeof (Back);
  EXPECT_EQ (Port->Read (Port, &Size, Back), EFI_TIMEOUT);
  EXPECT_EQ (std::string (Back, Size), "0123456789abcdef");
  // The queue is empty now, so the read answers at once with no bytes.
  Size = 4;
  EXPECT_EQ (Port->Read (Port, &Size, Back), EFI_TIMEOUT);
  EXPECT_EQ (Size, 0u);
  EXPECT_EQ (Port->Write (Port, nullptr, Sent), EFI_INVALID_PARAMETER);

  SerialPortSetBroken (true);
  Size = 1;
  EXPECT_EQ (Port->Write (Port, &Size, Sent), EFI_DEVICE_ERROR);
  EXPECT_EQ (Size, 0u);
  // The settings are valid, so the error comes from the broken flag and not from the argument
  // check, and the old baud rate must survive.
  EXPECT_EQ (Port->SetAttributes (Port, 9600, 0, 0, NoParity, 8, OneStopBit), EFI_DEVICE_ERROR);
  EXPECT_EQ (Port->Mode->BaudRate, 115200u);
  EXPECT_EQ (Port->Reset (Port), EFI_DEVICE_ERROR);
}

}  // namespace
}  // namespace hostfw
