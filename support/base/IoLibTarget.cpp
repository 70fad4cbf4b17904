// Target MMIO: volatile accesses of the given width.
#include <support/base/IoLib.h>

template <typename T>
static T
Read (UINTN Address)
{
  return *(volatile T *)Address;
}

template <typename T>
static T
Write (UINTN Address, T Value)
{
  *(volatile T *)Address = Value;
  return Value;
}

UINT8 MmioRead8 (UINTN Address) { return Read<UINT8> (Address); }
UINT16 MmioRead16 (UINTN Address) { return Read<UINT16> (Address); }
UINT32 MmioRead32 (UINTN Address) { return Read<UINT32> (Address); }
UINT64 MmioRead64 (UINTN Address) { return Read<UINT64> (Address); }
UINT8 MmioWrite8 (UINTN Address, UINT8 Value) { return Write (Address, Value); }
UINT16 MmioWrite16 (UINTN Address, UINT16 Value) { return Write (Address, Value); }
UINT32 MmioWrite32 (UINTN Address, UINT32 Value) { return Write (Address, Value); }
UINT64 MmioWrite64 (UINTN Address, UINT64 Value) { return Write (Address, Value); }
UINT32 MmioOr32 (UINTN Address, UINT32 OrData) { return MmioWrite32 (Address, MmioRead32 (Address) | OrData); }
UINT32 MmioAnd32 (UINTN Address, UINT32 AndData) { return MmioWrite32 (Address, MmioRead32 (Address) & AndData); }
