// hostfw's debug port: a PL011 UART register model whose transmitted bytes go to the debug log.
// The transmit FIFO is always empty and never full, so a byte written to DR is sent at once.
// Tests inspect the registers and the accesses the firmware made.
#pragma once

#include "devices/Devices.h"

#include <string>
#include <vector>

namespace hostfw {

#ifdef FW_DEBUG_PORT_BASE
constexpr UINT64 kDebugPortBase = FW_DEBUG_PORT_BASE;
#else
constexpr UINT64 kDebugPortBase = 0x1C0A0000ULL;
#endif
constexpr UINT64 kDebugPortSize = 0x1000;

// Register offsets from the base.
enum PL011_REGISTER : UINT32 {
  Pl011Dr    = 0x000,   // data
  Pl011Ecr   = 0x004,   // receive status / error clear
  Pl011Fr    = 0x018,   // flags (read only)
  Pl011Ilpr  = 0x020,
  Pl011Ibrd  = 0x024,   // integer baud-rate divisor
  Pl011Fbrd  = 0x028,   // fractional baud-rate divisor
  Pl011LcrH  = 0x02C,   // line control
  Pl011Cr    = 0x030,   // control
  Pl011Ifls  = 0x034,
  Pl011Imsc  = 0x038,
  Pl011Ris   = 0x03C,
  Pl011Mis   = 0x040,
  Pl011Icr   = 0x044,
  Pl011Dmacr = 0x048,
};

// Flag register bits.
constexpr UINT32 kPl011FrBusy = 1u << 3;
constexpr UINT32 kPl011FrRxfe = 1u << 4;
constexpr UINT32 kPl011FrTxff = 1u << 5;
constexpr UINT32 kPl011FrTxfe = 1u << 7;

struct PL011_REGISTERS {
  UINT32 Ecr;
  UINT32 Ilpr;
  UINT32 Ibrd;
  UINT32 Fbrd;
  UINT32 LcrH;
  UINT32 Cr;
  UINT32 Ifls;
  UINT32 Imsc;
  UINT32 Dmacr;
};

// One register access, except data-register writes (those are the transmitted bytes).
struct PL011_ACCESS {
  bool   Write;
  UINT32 Offset;
  UINT32 Width;
  UINT64 Value;   // written, or read back
};

// Resets the model and registers it at the debug port's base.
void DebugPortInstall ();

// The model's register interface as DebugPortInstall () registers it (offsets from the base).
MmioDevice DebugPortDevice ();

const PL011_REGISTERS &DebugPortRegisters ();
// The most recent accesses (at most kDebugPortAccessLimit), oldest first.
constexpr size_t kDebugPortAccessLimit = 4096;
std::vector<PL011_ACCESS> DebugPortAccesses ();
// The bytes written to DR since the last reset (the first kDebugPortCaptureLimit of them).
constexpr size_t kDebugPortCaptureLimit = 1u << 20;
const std::string &DebugPortTransmitted ();
// Returns the model to a freshly reset PL011 and forgets accesses and bytes.
void DebugPortReset ();
// Tests of a writer's wait loop: the next Reads reads of FR report the FIFO full, not empty.
void DebugPortHoldTransmitter (UINT32 Reads);

}  // namespace hostfw
