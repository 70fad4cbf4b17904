// Device registers: MMIO accesses dispatched to the device model that claims the address.
#include "MachineInternal.h"

#include <iterator>
#include <map>

namespace hostfw {

namespace {

struct MMIO_WINDOW {
  UINT64     Size;
  MmioDevice Device;
};

std::map<UINT64, MMIO_WINDOW> mWindows;   // by base address

bool
WidthValid (UINT32 Width)
{
  return Width == 1 || Width == 2 || Width == 4 || Width == 8;
}

// The window holding [Address, Address + Width), or nullptr.
std::map<UINT64, MMIO_WINDOW>::iterator
FindWindow (UINT64 Address, UINT32 Width)
{
  auto Next = mWindows.upper_bound (Address);
  if (Next == mWindows.begin ()) {
    return mWindows.end ();
  }
  auto Window = std::prev (Next);
  UINT64 Offset = Address - Window->first;
  if (Offset >= Window->second.Size || Window->second.Size - Offset < Width) {
    return mWindows.end ();
  }
  return Window;
}

}  // namespace

void
MmioRegister (UINT64 Base, UINT64 Size, MmioDevice Device)
{
  if (Size == 0 || Base + Size < Base) {
    Fatal ("MMIO window 0x%llx size 0x%llx is not valid", (unsigned long long)Base, (unsigned long long)Size);
  }
  auto Next = mWindows.lower_bound (Base);
  bool Overlaps = (Next != mWindows.end () && Next->first < Base + Size);
  if (Next != mWindows.begin ()) {
    auto Previous = std::prev (Next);
    Overlaps = Overlaps || Previous->first + Previous->second.Size > Base;
  }
  if (Overlaps) {
    Fatal ("MMIO window 0x%llx size 0x%llx overlaps another device", (unsigned long long)Base,
           (unsigned long long)Size);
  }
  mWindows[Base] = MMIO_WINDOW{ Size, std::move (Device) };
}

void
MmioUnregister (UINT64 Base)
{
  mWindows.erase (Base);
}

void
MmioTeardown ()
{
  mWindows.clear ();
}

bool
MmioClaimed (UINT64 Address, UINT32 Width)
{
  return WidthValid (Width) && FindWindow (Address, Width) != mWindows.end ();
}

UINT64
MmioRead (UINT64 Address, UINT32 Width)
{
  auto Window = WidthValid (Width) ? FindWindow (Address, Width) : mWindows.end ();
  if (Window == mWindows.end () || !Window->second.Device.Read) {
    Fatal ("MMIO read of %u bytes at 0x%llx: no device there", Width, (unsigned long long)Address);
  }
  // A copy: the device may unregister itself while it answers.
  auto   Read  = Window->second.Device.Read;
  UINT64 Value = Read (Address - Window->first, Width);
  return Width == 8 ? Value : Value & ((1ULL << (Width * 8)) - 1);
}

void
MmioWrite (UINT64 Address, UINT32 Width, UINT64 Value)
{
  auto Window = WidthValid (Width) ? FindWindow (Address, Width) : mWindows.end ();
  if (Window == mWindows.end () || !Window->second.Device.Write) {
    Fatal ("MMIO write of %u bytes at 0x%llx: no device there", Width, (unsigned long long)Address);
  }
  if (Width != 8) {
    Value &= (1ULL << (Width * 8)) - 1;
  }
  auto Write = Window->second.Device.Write;
  Write (Address - Window->first, Width, Value);
}

}  // namespace hostfw
