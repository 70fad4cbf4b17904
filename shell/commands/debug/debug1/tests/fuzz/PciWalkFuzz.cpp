// Fuzz target: arbitrary bytes as a function's configuration space (256 bytes of header, then
// the extended space). Both capability walks must end, stay inside the space and visit each
// extended capability at most once.
#include <shell/commands/debug/debug1/Pci.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Visits {
  std::vector<bool> Seen = std::vector<bool> (0x1000);
  const UINT8      *Extended;
};

VOID
Visit (VOID *Context, UINT16, UINT32 Offset, const UINT8 *Cap, UINTN Left)
{
  Visits &State = *(Visits *)Context;
  if (Offset < 0x100 || Offset + 4 > 0x1000 || Offset % 4 != 0 || State.Seen[Offset] ||
      Cap != State.Extended + (Offset - 0x100) || Left != 0x1000 - Offset) {
    std::abort ();
  }
  State.Seen[Offset] = true;
  volatile UINT8 Touch = Cap[0] ^ Cap[Left - 1];
  (void)Touch;
}

}  // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  std::vector<UINT8> Config (0x1000);
  std::memcpy (Config.data (), Data, Size < Config.size () ? Size : Config.size ());
  UINT8 Express = PciFindExpressCapability (Config.data ());
  if (Express != 0 && (Express < 0x40 || Express % 4 != 0 || Config[Express] != 0x10)) {
    std::abort ();
  }
  // Separate buffers so that ASan sees any read outside either.
  std::vector<UINT8> Header (Config.begin (), Config.begin () + 0x100);
  std::vector<UINT8> Extended (Config.begin () + 0x100, Config.end ());
  PciFindExpressCapability (Header.data ());
  UINT16 Filter = Size >= 2 ? (UINT16)(Data[0] | Data[1] << 8) : 0xFFFF;
  Visits State;
  State.Extended = Extended.data ();
  if (PciExtendedCapabilityWalk (Extended.data (), 0xFFFF, Visit, &State) > 0x3C0) {
    std::abort ();
  }
  Visits Filtered;
  Filtered.Extended = Extended.data ();
  PciExtendedCapabilityWalk (Extended.data (), Filter, Visit, &Filtered);
  return 0;
}
