// The serial port.
#include "devices/serial/SerialPort.h"
#include "devices/drivers/PlatformDrivers.h"

#include <algorithm>
#include <deque>

namespace hostfw {

namespace {

constexpr UINT64 kDefaultBaudRate  = 115200;
constexpr UINT32 kFifoDepth        = 16;
constexpr UINT32 kDefaultTimeout   = 1000000;
constexpr UINT32 kMaxTimeout       = 100000000;
constexpr UINT32 kDefaultDataBits  = 8;
constexpr UINT64 kBaudRates[]      = { 50,   75,   110,  134,  150,  300,   600,   1200,  1800, 2000,
                                       2400, 3600, 4800, 7200, 9600, 19200, 38400, 57600, 115200 };
constexpr UINT32 kWritableControls = EFI_SERIAL_REQUEST_TO_SEND | EFI_SERIAL_DATA_TERMINAL_READY |
                                     EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE | EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE |
                                     EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE;

struct SERIAL_PORT {
  EFI_SERIAL_IO_PROTOCOL Protocol;
  SERIAL_IO_MODE         Mode;
  UINT32                 Controls = 0;
  std::deque<UINT8>      Line;   // sent and not yet read back
  bool                   Broken = false;
  EFI_HANDLE             Handle = nullptr;
};

SERIAL_PORT *mPort = nullptr;

bool
Known (EFI_SERIAL_IO_PROTOCOL *This)
{
  return mPort != nullptr && This == &mPort->Protocol;
}

void
SetDefaults (SERIAL_IO_MODE &Mode)
{
  Mode.Timeout          = kDefaultTimeout;
  Mode.BaudRate         = kDefaultBaudRate;
  Mode.ReceiveFifoDepth = kFifoDepth;
  Mode.DataBits         = kDefaultDataBits;
  Mode.Parity           = NoParity;
  Mode.StopBits         = OneStopBit;
}

EFI_STATUS EFIAPI
SerialReset (EFI_SERIAL_IO_PROTOCOL *This)
{
  if (!Known (This)) {
    return EFI_INVALID_PARAMETER;
  }
  if (mPort->Broken) {
    return EFI_DEVICE_ERROR;
  }
  SetDefaults (mPort->Mode);
  mPort->Controls = 0;
  mPort->Line.clear ();
  return EFI_SUCCESS;
}

// Zero asks for the default of each setting. A UART of this kind takes 5 to 8 data bits, one
// and a half stop bits only with 5 data bits and two stop bits only with more.
EFI_STATUS EFIAPI
SerialSetAttributes (EFI_SERIAL_IO_PROTOCOL *This, UINT64 BaudRate, UINT32 ReceiveFifoDepth, UINT32 Timeout,
                     EFI_PARITY_TYPE Parity, UINT8 DataBits, EFI_STOP_BITS_TYPE StopBits)
{
  if (!Known (This)) {
    return EFI_INVALID_PARAMETER;
  }
  BaudRate         = BaudRate == 0 ? kDefaultBaudRate : BaudRate;
  ReceiveFifoDepth = ReceiveFifoDepth == 0 ? kFifoDepth : ReceiveFifoDepth;
  Timeout          = Timeout == 0 ? kDefaultTimeout : Timeout;
  UINT32 Par       = Parity == DefaultParity ? (UINT32)NoParity : (UINT32)Parity;
  UINT32 Data      = DataBits == 0 ? kDefaultDataBits : DataBits;
  UINT32 Stop      = StopBits == DefaultStopBits ? (UINT32)OneStopBit : (UINT32)StopBits;
  if (std::find (std::begin (kBaudRates), std::end (kBaudRates), BaudRate) == std::end (kBaudRates) ||
      ReceiveFifoDepth > kFifoDepth || Timeout > kMaxTimeout || Par > SpaceParity || Data < 5 || Data > 8 ||
      Stop > TwoStopBits || (Stop == OneFiveStopBits && Data != 5) || (Stop == TwoStopBits && Data == 5)) {
    return EFI_INVALID_PARAMETER;
  }
  if (mPort->Broken) {
    return EFI_DEVICE_ERROR;
  }
  mPort->Mode.BaudRate         = BaudRate;
  mPort->Mode.ReceiveFifoDepth = ReceiveFifoDepth;
  mPort->Mode.Timeout          = Timeout;
  mPort->Mode.Parity           = Par;
  mPort->Mode.DataBits         = Data;
  mPort->Mode.StopBits         = Stop;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SerialSetControl (EFI_SERIAL_IO_PROTOCOL *This, UINT32 Control)
{
  if (!Known (This) || (Control & ~kWritableControls) != 0) {
    return Known (This) ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
  }
  if (mPort->Broken) {
    return EFI_DEVICE_ERROR;
  }
  mPort->Controls = Control;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SerialGetControl (EFI_SERIAL_IO_PROTOCOL *This, UINT32 *Control)
{
  if (!Known (This) || Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mPort->Broken) {
    return EFI_DEVICE_ERROR;
  }
  // The loopback wires the modem lines back: CTS follows RTS and DSR and CD follow DTR.
  UINT32 Lines = mPort->Controls;
  if ((Lines & EFI_SERIAL_REQUEST_TO_SEND) != 0) {
    Lines |= EFI_SERIAL_CLEAR_TO_SEND;
  }
  if ((Lines & EFI_SERIAL_DATA_TERMINAL_READY) != 0) {
    Lines |= EFI_SERIAL_DATA_SET_READY | EFI_SERIAL_CARRIER_DETECT;
  }
  Lines |= EFI_SERIAL_OUTPUT_BUFFER_EMPTY;
  if (mPort->Line.empty ()) {
    Lines |= EFI_SERIAL_INPUT_BUFFER_EMPTY;
  }
  *Control = Lines;
  return EFI_SUCCESS;
}

// The line holds at most one FIFO's worth that was not read back; more is dropped, as a UART
// drops what overruns its receiver.
EFI_STATUS EFIAPI
SerialWrite (EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  if (!Known (This) || BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (mPort->Broken) {
    *BufferSize = 0;
    return EFI_DEVICE_ERROR;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *> (Buffer);
  for (UINTN Index = 0; Index < *BufferSize; Index++) {
    if (mPort->Line.size () < mPort->Mode.ReceiveFifoDepth) {
      mPort->Line.push_back (Bytes[Index]);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SerialRead (EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  if (!Known (This) || BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (mPort->Broken) {
    *BufferSize = 0;
    return EFI_DEVICE_ERROR;
  }
  UINT8 *Bytes = static_cast<UINT8 *> (Buffer);
  UINTN  Count = 0;
  while (Count < *BufferSize && !mPort->Line.empty ()) {
    Bytes[Count++] = mPort->Line.front ();
    mPort->Line.pop_front ();
  }
  bool Short  = Count < *BufferSize;
  *BufferSize = Count;
  return Short ? EFI_TIMEOUT : EFI_SUCCESS;
}

}  // namespace

const PLATFORM_DRIVER gSerialDriver = ServiceDriver ("SerialPort", u"Serial Port Driver");

EFI_HANDLE
SerialPortHandle ()
{
  return mPort != nullptr ? mPort->Handle : nullptr;
}

EFI_SERIAL_IO_PROTOCOL *
SerialPortProtocol ()
{
  return mPort != nullptr ? &mPort->Protocol : nullptr;
}

void
SerialPortSetBroken (bool Broken)
{
  if (mPort != nullptr) {
    mPort->Broken = Broken;
  }
}

// Each machine gets a new port with the default settings.
void
SerialInstall ()
{
  delete mPort;
  mPort           = new SERIAL_PORT;
  mPort->Protocol = { EFI_SERIAL_IO_PROTOCOL_REVISION, SerialReset,      SerialSetAttributes, SerialSetControl,
                      SerialGetControl,                SerialWrite,      SerialRead,          &mPort->Mode };
  mPort->Mode     = {};
  SetDefaults (mPort->Mode);
  EFI_STATUS Status = BootServices ()->InstallProtocolInterface (&mPort->Handle, &gEfiSerialIoProtocolGuid,
                                                                  EFI_NATIVE_INTERFACE, &mPort->Protocol);
  if (EFI_ERROR (Status)) {
    DebugLog ("serial: installing the protocol failed (0x%llx)", (unsigned long long)Status);
    mPort->Handle = nullptr;
    return;
  }
  PlatformDriverManage (gSerialDriver, mPort->Handle, &gEfiSerialIoProtocolGuid, "serial port");
}

HOSTFW_DEVICE (mSerialDevice) = DEVICE {
  .Name = "serial", .Order = 64, .Install = SerialInstall, .Drivers = { &gSerialDriver } };

}  // namespace hostfw
