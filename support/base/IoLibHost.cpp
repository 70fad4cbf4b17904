// Host MMIO: every access goes to hostfw's device models.
#include <support/base/IoLib.h>

#include <support/base/HostServices.h>

static UINT64
HostRead (UINTN Address, UINT32 Width)
{
  const HOST_SERVICES_TABLE *Table = HostServicesGet ();
  return Table != NULL ? Table->MmioRead (Address, Width) : MAX_UINT64;
}

static VOID
HostWrite (UINTN Address, UINT32 Width, UINT64 Value)
{
  const HOST_SERVICES_TABLE *Table = HostServicesGet ();
  if (Table != NULL) {
    Table->MmioWrite (Address, Width, Value);
  }
}

UINT8 MmioRead8 (UINTN Address) { return (UINT8)HostRead (Address, 1); }
UINT16 MmioRead16 (UINTN Address) { return (UINT16)HostRead (Address, 2); }
UINT32 MmioRead32 (UINTN Address) { return (UINT32)HostRead (Address, 4); }
UINT64 MmioRead64 (UINTN Address) { return HostRead (Address, 8); }
UINT8 MmioWrite8 (UINTN Address, UINT8 Value) { HostWrite (Address, 1, Value); return Value; }
UINT16 MmioWrite16 (UINTN Address, UINT16 Value) { HostWrite (Address, 2, Value); return Value; }
UINT32 MmioWrite32 (UINTN Address, UINT32 Value) { HostWrite (Address, 4, Value); return Value; }
UINT64 MmioWrite64 (UINTN Address, UINT64 Value) { HostWrite (Address, 8, Value); return Value; }
UINT32 MmioOr32 (UINTN Address, UINT32 OrData) { return MmioWrite32 (Address, MmioRead32 (Address) | OrData); }
UINT32 MmioAnd32 (UINTN Address, UINT32 AndData) { return MmioWrite32 (Address, MmioRead32 (Address) & AndData); }
