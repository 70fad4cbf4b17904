// The PL011 debug port and the assertion report, below every other library: the report is put
// together here without the format engine, so the base routines can assert.
#include <support/DebugLib.h>

#include <support/base/BaseLib.h>
#include <support/base/IoLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#if defined(FW_TARGET_HOST)
#include <support/base/HostServices.h>
#endif

#ifndef FW_DEBUG_PORT_BASE
#error "FW_DEBUG_PORT_BASE (the PL011's MMIO base) is a build setting"
#endif

namespace {

constexpr UINTN mUartBase = FW_DEBUG_PORT_BASE;

// PL011 registers, as offsets from the base.
enum : UINTN {
  UartDataRegister     = 0x000,   // UARTDR, written a byte at a time
  UartErrorClear       = 0x004,   // UARTECR
  UartFlags            = 0x018,   // UARTFR
  UartIntegerDivisor   = 0x024,   // UARTIBRD
  UartFractionDivisor  = 0x028,   // UARTFBRD
  UartLineControl      = 0x02C,   // UARTLCR_H
  UartControl          = 0x030,   // UARTCR
};

constexpr UINT32 UartFlagTransmitFull  = BIT5;
constexpr UINT32 UartFlagTransmitEmpty = BIT7;
constexpr UINT32 UartControlEnable     = BIT0;
constexpr UINT32 UartControlRunning    = 0x301;   // UART, transmit and receive enabled
constexpr UINT32 UartLine8N1Fifo       = 0x70;    // 8 data bits, FIFOs on, no parity, 1 stop bit
// 115200 baud from the 24 MHz reference: 24000000 / (16 * 115200) = 13.02, 0.02 * 64 rounds to 1.
constexpr UINT32 UartDivisorInteger    = 13;
constexpr UINT32 UartDivisorFraction   = 1;

// On the host a port exists only inside hostfw; a unit test without the machine drops its log
// instead of waiting for ever on a register nobody answers.
BOOLEAN
DebugPortPresent ()
{
#if defined(FW_TARGET_HOST)
  return HostServicesGet () != NULL;
#else
  return TRUE;
#endif
}

}  // namespace

VOID
DebugPortWrite (const CHAR8 *Text, UINTN Length)
{
  if (!DebugPortPresent ()) {
    return;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    while ((MmioRead32 (mUartBase + UartFlags) & UartFlagTransmitFull) != 0) {
    }
    MmioWrite8 (mUartBase + UartDataRegister, (UINT8)Text[Index]);
  }
}

BOOLEAN DebugLevelEnabled (UINTN ErrorLevel) { return (ErrorLevel & DebugLevelFilter) != 0; }
BOOLEAN DebugCodeEnabled () { return TRUE; }
BOOLEAN DebugPrintEnabled () { return TRUE; }
BOOLEAN DebugAssertEnabled () { return TRUE; }

EFI_STATUS
Pl011UartInitialize ()
{
  if (!DebugPortPresent ()) {
    return EFI_SUCCESS;
  }
  if ((MmioRead32 (mUartBase + UartControl) & UartControlEnable) != 0 &&
      MmioRead32 (mUartBase + UartLineControl) == UartLine8N1Fifo &&
      MmioRead32 (mUartBase + UartIntegerDivisor) == UartDivisorInteger &&
      MmioRead32 (mUartBase + UartFractionDivisor) == UartDivisorFraction) {
    return EFI_SUCCESS;
  }
  while ((MmioRead32 (mUartBase + UartFlags) & UartFlagTransmitEmpty) == 0) {
  }
  // The line-control write latches the divisors, so it comes after both.
  MmioWrite32 (mUartBase + UartControl, 0);
  MmioWrite32 (mUartBase + UartIntegerDivisor, UartDivisorInteger);
  MmioWrite32 (mUartBase + UartFractionDivisor, UartDivisorFraction);
  MmioWrite32 (mUartBase + UartLineControl, UartLine8N1Fifo);
  MmioWrite32 (mUartBase + UartErrorClear, 0);
  MmioWrite32 (mUartBase + UartControl, UartControlRunning);
  return EFI_SUCCESS;
}

namespace {

// One report of at most DebugMessageBufferSize - 1 characters, cut as a formatted message is.
struct REPORT {
  CHAR8 Text[DebugMessageBufferSize];
  UINTN Length;

  VOID Add (const CHAR8 *Piece)
  {
    for (; Piece != NULL && *Piece != '\0' && Length < sizeof (Text) - 1; Piece++) {
      Text[Length++] = *Piece;
    }
  }
  VOID AddDecimal (UINT32 Value)
  {
    CHAR8 Digits[11];
    UINTN Start = sizeof (Digits) - 1;
    Digits[Start] = '\0';
    do {
      Digits[--Start] = (CHAR8)('0' + Value % 10);
      Value /= 10;
    } while (Value != 0);
    Add (Digits + Start);
  }
};

}  // namespace

VOID
DebugAssertReport (const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description)
{
  REPORT Report = {};
  Report.Add ("ASSERT [");
  Report.Add (gEfiCallerBaseName);
  Report.Add ("] ");
  Report.Add (FileName);
  Report.Add ("(");
  Report.AddDecimal ((UINT32)LineNumber);
  Report.Add ("): ");
  Report.Add (Description);
  Report.Add ("\r\n");
  DebugPortWrite (Report.Text, Report.Length);
  for (;;) {
    CpuDeadLoop ();
  }
}
