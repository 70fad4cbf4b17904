// The bounded capability walks of the pci command (no console output: also built for fuzzing).
#include "shell/commands/debug/debug1/Pci.h"

namespace {

// Finds capabilities in a memory image of the configuration space. One function follows the 8-bit
// pointers in the first 256 bytes, the other the 12-bit offsets from 0x100 up. Both check range
// and alignment before they read a header and mark visited positions, so a list that loops or
// points astray ends the walk.
constexpr UINTN  kConfigSize      = 256;
constexpr UINT32 kMaxCapabilities = 48;   // (0x100 - 0x40) / 4
constexpr UINTN  kExtendedBase    = 0x100;
constexpr UINTN  kExtendedSize    = 0x1000 - kExtendedBase;

UINT16
Read16 (const UINT8 *Bytes)
{
  return (UINT16)(Bytes[0] | Bytes[1] << 8);
}

}  // namespace

UINT8
PciFindExpressCapability (const UINT8 *Config)
{
  if ((Read16 (Config + 6) & 0x10) == 0) {
    return 0;
  }
  UINT8 Type    = Config[0x0E] & 0x7F;
  // CardBus bridges (type 2) keep the pointer at 0x14; for other unknown types, 0 fails the loop's
  // first test.
  UINT8 Pointer = Type <= 1 ? Config[0x34] : Type == 2 ? Config[0x14] : 0;
  BOOLEAN Seen[kConfigSize] = {};
  for (UINT32 Steps = 0; Steps < kMaxCapabilities && Pointer >= 0x40 && Pointer % 4 == 0 && !Seen[Pointer]; Steps++) {
    if (Config[Pointer] == 0x10) {
      return Pointer;
    }
    Seen[Pointer] = TRUE;
    Pointer       = Config[Pointer + 1];
  }
  return 0;
}

UINTN
PciExtendedCapabilityWalk (const UINT8 *Extended, UINT16 Filter, PCI_EXTENDED_VISIT Visit, VOID *Context)
{
  BOOLEAN Seen[kExtendedSize / 4] = {};
  UINTN   Count                   = 0;
  UINTN   Offset                  = kExtendedBase;
  while (Offset >= kExtendedBase && Offset + 4 <= 0x1000 && Offset % 4 == 0 && !Seen[(Offset - kExtendedBase) / 4]) {
    Seen[(Offset - kExtendedBase) / 4] = TRUE;
    const UINT8 *Cap = Extended + (Offset - kExtendedBase);
    UINT16       Id  = (UINT16)Read16 (Cap);
    if (Id == 0 || (Cap[2] & 0x0F) == 0) {
      break;
    }
    if (Filter == 0xFFFF || Filter == Id) {
      // The last argument is the room left: a capability at 0x148 gets 0xEB8.
      Visit (Context, Id, (UINT32)Offset, Cap, 0x1000 - Offset);
      Count++;
    }
    Offset = Read16 (Cap + 2) >> 4;
    if (Offset == 0) {
      break;
    }
  }
  return Count;
}

