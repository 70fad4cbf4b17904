// The serial port.
#include "devices/serial/SerialPort.h"
#include "devices/drivers/PlatformDrivers.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace hostfw {

namespace {

// Simulates UART-like ports in memory behind the Serial I/O protocol. SerialInstall builds the
// ports and publishes each on its own handle; from then on the protocol functions find their port
// again by the address of the protocol they are called on. Bytes written go into the port's queue
// and reads take them out in the same order, so nothing leaves the process. The functions check
// their arguments first and the broken flag next, and change the port only after both, so a
// refused call leaves settings, controls and queue as they were.
constexpr UINT64 kDefaultBaudRate  = 115200;
// Both the default receive depth and the largest one SerialSetAttributes accepts.
constexpr UINT32 kFifoDepth        = 16;
// Timeouts are in microseconds, as the Serial I/O protocol has them: one second here, and at most
// 100 seconds below.
constexpr UINT32 kDefaultTimeout   = 1000000;
constexpr UINT32 kMaxTimeout       = 100000000;
constexpr UINT32 kDefaultDataBits  = 8;
constexpr UINT64 kBaudRates[]      = { 50,   75,   110,  134,  150,  300,   600,   1200,  1800, 2000,
                                       2400, 3600, 4800, 7200, 9600, 19200, 38400, 57600, 115200 };
// The bits a caller may set. The others that SerialGetControl reports, such as clear to send, are
// worked out there and refused by SerialSetControl.
constexpr UINT32 kWritableControls = EFI_SERIAL_REQUEST_TO_SEND | EFI_SERIAL_DATA_TERMINAL_READY |
                                     EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE | EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE |
                                     EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE;

// Must stay at its address once installed: Protocol points at Mode in the same object, callers
// hold the address of Protocol, and the bytes of Path serve as the installed device path. Copying
// the object or resizing Path would leave those pointers aimed at the wrong memory.
struct SERIAL_PORT {
  EFI_SERIAL_IO_PROTOCOL Protocol;
  SERIAL_IO_MODE         Mode;
  UINT32                 Controls = 0;
  std::deque<UINT8>      Line;   // sent and not yet read back
  bool                   Broken = false;
  EFI_HANDLE             Handle = nullptr;
  std::vector<UINT8>     Path;
};

// Owns the ports. An entry is null until the first SerialInstall, which later replaces the
// objects.
SERIAL_PORT *mPorts[kSerialPortCount] = {};

// The port of a protocol instance, or nullptr.
SERIAL_PORT *
PortOf (EFI_SERIAL_IO_PROTOCOL *This)
{
  // Compares addresses only and never reads through This, so a null or foreign pointer simply
  // finds no port.
  for (SERIAL_PORT *Port : mPorts) {
    if (Port != nullptr && This == &Port->Protocol) {
      return Port;
    }
  }
  return nullptr;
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

// Drops unread bytes and the control bits along with the settings. A broken port keeps its state,
// since the flag is tested first, and a reset does not clear that flag.
EFI_STATUS EFIAPI
SerialReset (EFI_SERIAL_IO_PROTOCOL *This)
{
  SERIAL_PORT *Port = PortOf (This);
  if (Port == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Port->Broken) {
    return EFI_DEVICE_ERROR;
  }
  SetDefaults (Port->Mode);
  Port->Controls = 0;
  Port->Line.clear ();
  return EFI_SUCCESS;
}

// Zero asks for the default of each setting. A UART of this kind takes 5 to 8 data bits, one
// and a half stop bits only with 5 data bits and two stop bits only with more.
EFI_STATUS EFIAPI
SerialSetAttributes (EFI_SERIAL_IO_PROTOCOL *This, UINT64 BaudRate, UINT32 ReceiveFifoDepth, UINT32 Timeout,
                     EFI_PARITY_TYPE Parity, UINT8 DataBits, EFI_STOP_BITS_TYPE StopBits)
{
  SERIAL_PORT *Port = PortOf (This);
  if (Port == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BaudRate         = BaudRate == 0 ? kDefaultBaudRate : BaudRate;
  ReceiveFifoDepth = ReceiveFifoDepth == 0 ? kFifoDepth : ReceiveFifoDepth;
  Timeout          = Timeout == 0 ? kDefaultTimeout : Timeout;
  // The enums become unsigned, so one upper bound in the check below also catches negative values.
  UINT32 Par       = Parity == DefaultParity ? (UINT32)NoParity : (UINT32)Parity;
  UINT32 Data      = DataBits == 0 ? kDefaultDataBits : DataBits;
  UINT32 Stop      = StopBits == DefaultStopBits ? (UINT32)OneStopBit : (UINT32)StopBits;
  // Runs on the values after defaults are filled in. Zero data bits with two stop bits therefore
  // passes as 8 and 2, while zero data bits with one and a half is refused.
  if (std::find (std::begin (kBaudRates), std::end (kBaudRates), BaudRate) == std::end (kBaudRates) ||
      ReceiveFifoDepth > kFifoDepth || Timeout > kMaxTimeout || Par > SpaceParity || Data < 5 || Data > 8 ||
      Stop > TwoStopBits || (Stop == OneFiveStopBits && Data != 5) || (Stop == TwoStopBits && Data == 5)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Port->Broken) {
    return EFI_DEVICE_ERROR;
  }
  // The queue is not trimmed to a smaller depth: with 16 unread bytes and a new depth of 8, they
  // all stay readable, and new bytes are dropped until fewer than 8 remain.
  Port->Mode.BaudRate         = BaudRate;
  Port->Mode.ReceiveFifoDepth = ReceiveFifoDepth;
  Port->Mode.Timeout          = Timeout;
  Port->Mode.Parity           = Par;
  Port->Mode.DataBits         = Data;
  Port->Mode.StopBits         = Stop;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SerialSetControl (EFI_SERIAL_IO_PROTOCOL *This, UINT32 Control)
{
  SERIAL_PORT *Port = PortOf (This);
  if (Port == nullptr || (Control & ~kWritableControls) != 0) {
    return Port != nullptr ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
  }
  if (Port->Broken) {
    return EFI_DEVICE_ERROR;
  }
  // Replaces the whole set, so a bit left out is switched off. The loopback and flow control bits
  // are only stored and reported; reads and writes loop back whatever they say.
  Port->Controls = Control;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SerialGetControl (EFI_SERIAL_IO_PROTOCOL *This, UINT32 *Control)
{
  SERIAL_PORT *Port = PortOf (This);
  if (Port == nullptr || Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Port->Broken) {
    return EFI_DEVICE_ERROR;
  }
  // The loopback wires the modem lines back: CTS follows RTS and DSR and CD follow DTR.
  UINT32 Lines = Port->Controls;
  if ((Lines & EFI_SERIAL_REQUEST_TO_SEND) != 0) {
    Lines |= EFI_SERIAL_CLEAR_TO_SEND;
  }
  if ((Lines & EFI_SERIAL_DATA_TERMINAL_READY) != 0) {
    Lines |= EFI_SERIAL_DATA_SET_READY | EFI_SERIAL_CARRIER_DETECT;
  }
  // A write reaches the queue before it returns, so there is never output waiting.
  Lines |= EFI_SERIAL_OUTPUT_BUFFER_EMPTY;
  if (Port->Line.empty ()) {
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
  SERIAL_PORT *Port = PortOf (This);
  // A null buffer is accepted when the size is zero; the loop then does nothing.
  if (Port == nullptr || BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Port->Broken) {
    *BufferSize = 0;
    return EFI_DEVICE_ERROR;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *> (Buffer);
  for (UINTN Index = 0; Index < *BufferSize; Index++) {
    // Dropped bytes are not reported: 20 bytes into an empty queue of depth 16 keep the first 16,
    // yet BufferSize stays 20 and the answer is success.
    if (Port->Line.size () < Port->Mode.ReceiveFifoDepth) {
      Port->Line.push_back (Bytes[Index]);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SerialRead (EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  SERIAL_PORT *Port = PortOf (This);
  if (Port == nullptr || BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Port->Broken) {
    *BufferSize = 0;
    return EFI_DEVICE_ERROR;
  }
  UINT8 *Bytes = static_cast<UINT8 *> (Buffer);
  UINTN  Count = 0;
  // Takes what is there and never waits; the Timeout setting plays no part.
  while (Count < *BufferSize && !Port->Line.empty ()) {
    Bytes[Count++] = Port->Line.front ();
    Port->Line.pop_front ();
  }
  // Has to be worked out before BufferSize is overwritten with the count. Asking for 32 with 16
  // queued gives 16 and EFI_TIMEOUT; asking for 16 gives EFI_SUCCESS.
  bool Short  = Count < *BufferSize;
  *BufferSize = Count;
  return Short ? EFI_TIMEOUT : EFI_SUCCESS;
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to this file.
const PLATFORM_DRIVER gSerialDriver = ServiceDriver ("SerialPort", u"Serial Port Driver");

// Also null for an index out of range and for a port whose installation failed, although
// SerialPortProtocol still answers for the latter.
EFI_HANDLE
SerialPortHandle (size_t Index)
{
  return Index < kSerialPortCount && mPorts[Index] != nullptr ? mPorts[Index]->Handle : nullptr;
}

EFI_SERIAL_IO_PROTOCOL *
SerialPortProtocol (size_t Index)
{
  return Index < kSerialPortCount && mPorts[Index] != nullptr ? &mPorts[Index]->Protocol : nullptr;
}

// Does nothing for a port that does not exist. The flag lasts until it is cleared here or
// SerialInstall makes new ports.
void
SerialPortSetBroken (bool Broken, size_t Index)
{
  if (Index < kSerialPortCount && mPorts[Index] != nullptr) {
    mPorts[Index]->Broken = Broken;
  }
}

// PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0501,Index)/Uart(115200,8,N,1): an ISA serial port behind
// the platform's LPC bridge, its UID the port's index.
std::vector<UINT8>
SerialPortDevicePath (size_t Index)
{
  std::vector<UINT8> Path = {
    0x02, 0x01, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0,   // PciRoot(0x0): PNP0A03, UID 0
    0x01, 0x01, 6, 0, 0x00, 0x1F,                          // Pci(0x1F,0x0)
    0x02, 0x01, 12, 0, 0xD0, 0x41, 0x01, 0x05,             // Acpi(PNP0501, UID)
    (UINT8)Index, (UINT8)(Index >> 8), 0, 0,
    0x03, 0x0E, 19, 0, 0, 0, 0, 0,                         // Uart: reserved, then the settings
  };
  // Lowest byte first: 115200 is 0x1C200 and gives 00 C2 01 and five zeros. The path states the
  // default settings and does not follow SerialSetAttributes.
  UINT64 Baud = kDefaultBaudRate;
  for (int Byte = 0; Byte < 8; Byte++) {
    Path.push_back ((UINT8)(Baud >> (8 * Byte)));
  }
  Path.push_back ((UINT8)kDefaultDataBits);
  Path.push_back ((UINT8)NoParity);
  Path.push_back ((UINT8)OneStopBit);
  Path.insert (Path.end (), { 0x7F, 0xFF, 4, 0 });
  return Path;
}

// Each machine gets new ports with the default settings.
void
SerialInstall ()
{
  for (size_t Index = 0; Index < kSerialPortCount; Index++) {
    // Frees the ports of the machine before, so protocol pointers obtained from them must not be
    // used any more.
    delete mPorts[Index];
    SERIAL_PORT *Port = mPorts[Index] = new SERIAL_PORT;
    Port->Protocol = { EFI_SERIAL_IO_PROTOCOL_REVISION, SerialReset, SerialSetAttributes, SerialSetControl,
                       SerialGetControl,                SerialWrite, SerialRead,          &Port->Mode };
    Port->Mode     = {};
    SetDefaults (Port->Mode);
    Port->Path        = SerialPortDevicePath (Index);
    // The null handle asks for a new one, which is written back to the port. Path is filled before
    // this call because its data pointer is what gets installed.
    EFI_STATUS Status = BootServices ()->InstallMultipleProtocolInterfaces (
        &Port->Handle, &gEfiSerialIoProtocolGuid, &Port->Protocol, &gEfiDevicePathProtocolGuid, Port->Path.data (),
        nullptr);
    // The port object stays in mPorts without a handle, and the loop goes on with the next port.
    if (EFI_ERROR (Status)) {
      DebugLog ("serial: installing the protocols of port %zu failed (0x%llx)", Index, (unsigned long long)Status);
      Port->Handle = nullptr;
      continue;
    }
    PlatformDriverManage (gSerialDriver, Port->Handle, &gEfiSerialIoProtocolGuid, "serial port");
  }
}

HOSTFW_DEVICE (mSerialDevice) = DEVICE {
  .Name = "serial", .Order = DEVICE_ORDER_SERIAL, .Install = SerialInstall, .Drivers = { &gSerialDriver } };

}  // namespace hostfw
