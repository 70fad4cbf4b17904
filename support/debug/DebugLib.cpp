// The debug log on the PL011 UART and the assertion report.
#include <support/DebugLib.h>

#include <support/PrintLib.h>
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

}  // namespace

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

VOID
DebugPrintMessageArgs (UINTN ErrorLevel, const CHAR8 *Format, const PRINT_ARGS &Arguments)
{
  ASSERT (Format != NULL);
  if ((ErrorLevel & DebugPrintLevelMask) == 0) {
    return;
  }
  CHAR8 Buffer[DebugMessageBufferSize];
  UINTN Length = AsciiFormatPrintArgs (Buffer, sizeof (Buffer), Format, Arguments);
  DebugPortWrite (Buffer, Length);
}

VOID
DebugPrintMessageV (UINTN ErrorLevel, const CHAR8 *Format, VA_LIST Marker)
{
  ASSERT (Format != NULL);
  if ((ErrorLevel & DebugPrintLevelMask) == 0) {
    return;
  }
  CHAR8 Buffer[DebugMessageBufferSize];
  UINTN Length = AsciiFormatPrintV (Buffer, sizeof (Buffer), Format, Marker);
  DebugPortWrite (Buffer, Length);
}

VOID
DebugAssertReport (const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description)
{
  CHAR8 Buffer[DebugMessageBufferSize];
  UINTN Length = AsciiFormatPrint (Buffer, sizeof (Buffer), "ASSERT [%a] %a(%d): %a\n", gEfiCallerBaseName, FileName,
                                   (INT32)LineNumber, Description);
  DebugPortWrite (Buffer, Length);
  for (;;) {
    CpuDeadLoop ();
  }
}
