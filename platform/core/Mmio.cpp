// Device registers: MMIO windows and I/O port ranges, each access dispatched to the device model
// that claims the address.
#include "MachineInternal.h"
#include "core/AddressSpace.h"

#include <iterator>
#include <map>

namespace hostfw {

namespace {

struct REGISTER_RANGE {
  UINT64     Size;
  MmioDevice Device;
};

using RANGES = std::map<UINT64, REGISTER_RANGE>;   // by base address

RANGES mWindows;
RANGES mPorts;

bool
WidthValid (UINT32 Width)
{
  return Width == 1 || Width == 2 || Width == 4 || Width == 8;
}

UINT64
WidthMask (UINT32 Width)
{
  return Width == 8 ? MAX_UINT64 : (1ULL << (Width * 8)) - 1;
}

// The range holding [Address, Address + Width), or Ranges.end ().
RANGES::iterator
FindRange (RANGES &Ranges, UINT64 Address, UINT32 Width)
{
  auto Next = Ranges.upper_bound (Address);
  if (!WidthValid (Width) || Next == Ranges.begin ()) {
    return Ranges.end ();
  }
  auto   Range  = std::prev (Next);
  UINT64 Offset = Address - Range->first;
  if (Offset >= Range->second.Size || Range->second.Size - Offset < Width) {
    return Ranges.end ();
  }
  return Range;
}

void
AddRange (RANGES &Ranges, const char *What, UINT64 Base, UINT64 Size, UINT64 Limit, MmioDevice Device)
{
  if (Size == 0 || Base > Limit || Limit - Base < Size - 1) {
    Fatal ("%s 0x%llx size 0x%llx is not valid", What, (unsigned long long)Base, (unsigned long long)Size);
  }
  auto Next     = Ranges.lower_bound (Base);
  bool Overlaps = (Next != Ranges.end () && Next->first - Base < Size);
  if (Next != Ranges.begin ()) {
    auto Previous = std::prev (Next);
    Overlaps      = Overlaps || Previous->second.Size > Base - Previous->first;
  }
  if (Overlaps) {
    Fatal ("%s 0x%llx size 0x%llx overlaps another device", What, (unsigned long long)Base, (unsigned long long)Size);
  }
  Ranges[Base] = REGISTER_RANGE{ Size, std::move (Device) };
}

bool
RangeClaimed (RANGES &Ranges, UINT64 Address, UINT32 Width)
{
  auto Range = FindRange (Ranges, Address, Width);
  return Range != Ranges.end () && Range->second.Device.Read && Range->second.Device.Write;
}

UINT64
ReadRange (RANGES &Ranges, const char *What, UINT64 Address, UINT32 Width)
{
  auto Range = FindRange (Ranges, Address, Width);
  if (Range == Ranges.end () || !Range->second.Device.Read) {
    Fatal ("%s read of %u bytes at 0x%llx: no device there", What, Width, (unsigned long long)Address);
  }
  // A copy: the device may unregister itself while it answers.
  auto Read = Range->second.Device.Read;
  return Read (Address - Range->first, Width) & WidthMask (Width);
}

void
WriteRange (RANGES &Ranges, const char *What, UINT64 Address, UINT32 Width, UINT64 Value)
{
  auto Range = FindRange (Ranges, Address, Width);
  if (Range == Ranges.end () || !Range->second.Device.Write) {
    Fatal ("%s write of %u bytes at 0x%llx: no device there", What, Width, (unsigned long long)Address);
  }
  auto Write = Range->second.Device.Write;
  Write (Address - Range->first, Width, Value & WidthMask (Width));
}

}  // namespace

void
MmioRegister (UINT64 Base, UINT64 Size, MmioDevice Device)
{
  AddRange (mWindows, "MMIO window", Base, Size, MAX_UINT64, std::move (Device));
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
  mPorts.clear ();
}

bool
MmioClaimed (UINT64 Address, UINT32 Width)
{
  return RangeClaimed (mWindows, Address, Width);
}

UINT64
MmioRead (UINT64 Address, UINT32 Width)
{
  return ReadRange (mWindows, "MMIO", Address, Width);
}

void
MmioWrite (UINT64 Address, UINT32 Width, UINT64 Value)
{
  WriteRange (mWindows, "MMIO", Address, Width, Value);
}

void
IoPortRegister (UINT64 Base, UINT64 Size, MmioDevice Device)
{
  AddRange (mPorts, "I/O ports", Base, Size, kIoPortLimit - 1, std::move (Device));
}

void
IoPortUnregister (UINT64 Base)
{
  mPorts.erase (Base);
}

bool
IoPortClaimed (UINT64 Port, UINT32 Width)
{
  return RangeClaimed (mPorts, Port, Width);
}

UINT64
IoPortRead (UINT64 Port, UINT32 Width)
{
  return ReadRange (mPorts, "I/O port", Port, Width);
}

void
IoPortWrite (UINT64 Port, UINT32 Width, UINT64 Value)
{
  WriteRange (mPorts, "I/O port", Port, Width, Value);
}

}  // namespace hostfw
