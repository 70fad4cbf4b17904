// Checked access by physical address: RAM, MMIO windows and I/O ports.
#include "devices/cpuio/AddressSpace.h"

#include <cstring>
#include <iterator>
#include <map>

namespace hostfw {

namespace {

// Breaks a request of width code, address and count into units of 1, 2, 4 or 8 bytes and carries
// them to RAM, an MMIO device or a registered port model. AddressSpaceTransfer first has
// AddressSpaceCheck prove the whole request; UnitRead and UnitWrite then rely on that proof. The
// port models live in one map keyed by first port, whose ranges IoPortRegister keeps non-empty and
// disjoint.
struct PORT_RANGE {
  UINT64     Size;
  MmioDevice Device;
};

std::map<UINT64, PORT_RANGE> &
Ports ()
{
  static auto *Ranges = new std::map<UINT64, PORT_RANGE>;   // never destroyed
  return *Ranges;
}

std::map<UINT64, PORT_RANGE>::iterator
FindPorts (UINT64 Port, UINT32 Width)
{
  auto &Ranges = Ports ();
  // The range before the first one starting above Port is the only one that can hold it, since
  // ranges never overlap.
  auto  Next   = Ranges.upper_bound (Port);
  if (Next == Ranges.begin ()) {
    return Ranges.end ();
  }
  auto   Range  = std::prev (Next);
  UINT64 Offset = Port - Range->first;
  // For a range at 0x200 of size 0x10, port 0x20C has offset 0xC: a width of 4 just fits, 8 does
  // not. Testing the offset first keeps the subtraction from wrapping.
  if (Offset >= Range->second.Size || Range->second.Size - Offset < Width) {
    return Ranges.end ();
  }
  return Range;
}

UINT64
UnitMask (UINT32 Size)
{
  // Shifting a 64-bit value by 64 is undefined, so 8 bytes are a case of their own.
  return Size >= 8 ? MAX_UINT64 : (1ULL << (Size * 8)) - 1;
}

// RAM is read and written byte by byte outside the sanitizer's view: a checked address may lie in
// a pool block's header, which the sanitizer keeps poisoned.
__attribute__ ((no_sanitize ("address"))) void
RamCopy (volatile UINT8 *Destination, const volatile UINT8 *Source, UINT32 Size)
{
  for (UINT32 Index = 0; Index < Size; Index++) {
    Destination[Index] = Source[Index];
  }
}

// RAM: all of the arena, whatever the map says of each page now (it is mapped throughout), and the
// ranges outside it the map lists as memory (images, tables).
bool
RamCovered (UINT64 Address, UINT64 Size)
{
  // Wraps for an address below the arena, but the result counts only once Address >= kArenaBase
  // holds.
  UINT64 Offset = Address - kArenaBase;
  return (Address >= kArenaBase && Offset < kArenaSize && kArenaSize - Offset >= Size) ||
         MemoryRangeAccessible (Address, Size);
}

bool
UnitCovered (ADDRESS_SPACE Space, UINT64 Address, UINT32 Size)
{
  if (Space == ADDRESS_SPACE::Io) {
    return IoPortClaimed (Address, Size);
  }
  return RamCovered (Address, Size) || MmioClaimed (Address, Size);
}

void
UnitRead (ADDRESS_SPACE Space, UINT64 Address, UINT32 Size, UINT8 *Out)
{
  UINT64 Value = 0;
  if (Space == ADDRESS_SPACE::Io) {
    auto   Range = FindPorts (Address, Size);
    auto   Read  = Range->second.Device.Read;
    UINT64 Base  = Range->first;
    // A model without a Read callback reads as all ones, 0xFF for one byte.
    Value        = Read ? Read (Address - Base, Size) & UnitMask (Size) : UnitMask (Size);
  } else if (RamCovered (Address, Size)) {
    RamCopy (Out, (const volatile UINT8 *)(uintptr_t)Address, Size);
    return;
  } else {
    Value = MmioRead (Address, Size);
  }
  // Takes the low Size bytes of Value, which come first on a little-endian host.
  memcpy (Out, &Value, Size);
}

void
UnitWrite (ADDRESS_SPACE Space, UINT64 Address, UINT32 Size, const UINT8 *In)
{
  UINT64 Value = 0;
  memcpy (&Value, In, Size);
  if (Space == ADDRESS_SPACE::Io) {
    auto   Range = FindPorts (Address, Size);
    auto   Write = Range->second.Device.Write;
    UINT64 Base  = Range->first;
    // Without a Write callback the value is dropped and the transfer still succeeds.
    if (Write) {
      Write (Address - Base, Size, Value & UnitMask (Size));
    }
  } else if (RamCovered (Address, Size)) {
    RamCopy ((volatile UINT8 *)(uintptr_t)Address, In, Size);
  } else {
    MmioWrite (Address, Size, Value);
  }
}

}  // namespace

void
IoPortRegister (UINT64 Base, UINT64 Size, MmioDevice Device)
{
  if (Size == 0 || Base >= kIoPortLimit || kIoPortLimit - Base < Size) {
    Fatal ("I/O ports 0x%llx size 0x%llx are not valid", (unsigned long long)Base, (unsigned long long)Size);
  }
  auto &Ranges = Ports ();
  auto  Next   = Ranges.lower_bound (Base);
  // Only the two neighbours can overlap the new range. With 0x200-0x20F taken, base 0x208 fails on
  // the previous range, which ends at 0x210.
  bool  Overlaps = Next != Ranges.end () && Next->first < Base + Size;
  if (Next != Ranges.begin ()) {
    auto Previous = std::prev (Next);
    Overlaps      = Overlaps || Previous->first + Previous->second.Size > Base;
  }
  if (Overlaps) {
    Fatal ("I/O ports 0x%llx size 0x%llx overlap another device", (unsigned long long)Base, (unsigned long long)Size);
  }
  Ranges[Base] = PORT_RANGE { Size, std::move (Device) };
}

void
IoPortUnregister (UINT64 Base)
{
  Ports ().erase (Base);
}

bool
IoPortClaimed (UINT64 Port, UINT32 Width)
{
  return FindPorts (Port, Width) != Ports ().end ();
}

bool
IoWidthDecode (UINT32 Width, IO_STEP *Step)
{
  if (Width >= 12) {
    return false;
  }
  // The low two bits give the size, the group of four the stepping: code 5 is 2 bytes at a fixed
  // address, code 9 is 2 bytes at advancing addresses from one buffer unit.
  Step->Size        = 1U << (Width & 3);
  Step->StepAddress = Width < 4 || Width >= 8;
  Step->StepBuffer  = Width < 8;
  return true;
}

EFI_STATUS
AddressSpaceCheck (ADDRESS_SPACE Space, UINT32 Width, UINT64 Address, UINTN Count, const VOID *Buffer)
{
  IO_STEP Step {};
  if (!IoWidthDecode (Width, &Step) || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Address % Step.Size != 0) {
    return EFI_UNSUPPORTED;
  }
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  // Units at distinct addresses: all of them, or the one a FIFO access repeats.
  UINT64 Units = Step.StepAddress ? Count : 1;
  // The division guards the multiplication. One 8-byte unit at 0xFFFFFFFFFFFFFFF8 ends on the last
  // address and passes; two would wrap.
  if (Units > MAX_UINT64 / Step.Size || Units * Step.Size - 1 > MAX_UINT64 - Address) {
    return EFI_UNSUPPORTED;
  }
  UINT64 Span = Units * Step.Size;
  if (Space == ADDRESS_SPACE::Io && (Address >= kIoPortLimit || kIoPortLimit - Address < Span)) {
    return EFI_UNSUPPORTED;
  }
  if (Space == ADDRESS_SPACE::Memory && RamCovered (Address, Span)) {
    return EFI_SUCCESS;
  }
  // Going unit by unit lets a request cross from one range into the next, provided each unit is
  // covered by itself.
  for (UINT64 Unit = 0; Unit < Units; Unit++) {
    if (!UnitCovered (Space, Address + Unit * Step.Size, Step.Size)) {
      return EFI_UNSUPPORTED;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS
AddressSpaceTransfer (ADDRESS_SPACE Space, bool Write, UINT32 Width, UINT64 Address, UINTN Count, VOID *Buffer)
{
  EFI_STATUS Status = AddressSpaceCheck (Space, Width, Address, Count, Buffer);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  IO_STEP Step {};
  // Cannot fail here, as the check has already decoded the same width.
  IoWidthDecode (Width, &Step);
  UINT8 *Bytes = (UINT8 *)Buffer;
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT64 Unit   = Address + (Step.StepAddress ? Index * Step.Size : 0);
    UINT8 *Memory = Bytes + (Step.StepBuffer ? Index * Step.Size : 0);
    if (Write) {
      UnitWrite (Space, Unit, Step.Size, Memory);
    } else {
      UnitRead (Space, Unit, Step.Size, Memory);
    }
  }
  return EFI_SUCCESS;
}

}  // namespace hostfw
