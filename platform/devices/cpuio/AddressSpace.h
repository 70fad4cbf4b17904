// The hosted machine's physical address spaces as the CPU sees them: memory (RAM of the arena as
// the memory map describes it, and the MMIO windows of the device models) and I/O ports (the port
// models devices register here). Every access is checked first; an address nothing covers is an
// error status, never a fault.
#pragma once

#include "core/Core.h"
#include "devices/Devices.h"

#include <Protocol/CpuIo2.h>

namespace hostfw {

enum class ADDRESS_SPACE { Memory, Io };

constexpr UINT64 kIoPortLimit = 0x10000;   // ports 0 to 0xFFFF

// A port model answering [Base, Base + Size) of I/O space; offsets given to it are from Base.
void IoPortRegister (UINT64 Base, UINT64 Size, MmioDevice Device);
void IoPortUnregister (UINT64 Base);
bool IoPortClaimed (UINT64 Port, UINT32 Width);

// How a width code of the CPU I/O 2 and PCI root bridge protocols (0-3 plain, 4-7 FIFO, 8-11
// fill) steps: the unit's size, whether the device address and the buffer advance per unit.
struct IO_STEP {
  UINT32 Size;
  bool   StepAddress;
  bool   StepBuffer;
};
// False for a code of 12 or more.
bool IoWidthDecode (UINT32 Width, IO_STEP *Step);

// Checks Count units of Step at Address in Space: EFI_INVALID_PARAMETER for an invalid width or a
// NULL buffer, EFI_UNSUPPORTED for an address not aligned to the unit, a range that wraps or any
// unit nothing covers. Nothing is accessed.
EFI_STATUS AddressSpaceCheck (ADDRESS_SPACE Space, UINT32 Width, UINT64 Address, UINTN Count, const VOID *Buffer);

// AddressSpaceCheck, then the transfer between the units and Buffer; on an error nothing moved.
EFI_STATUS AddressSpaceTransfer (ADDRESS_SPACE Space, bool Write, UINT32 Width, UINT64 Address, UINTN Count,
                                 VOID *Buffer);

// The CPU I/O 2 protocol of this machine (its device installs it on a handle of its own).
EFI_CPU_IO2_PROTOCOL *CpuIo2Protocol ();
void CpuIoInstall ();
extern const PLATFORM_DRIVER gCpuIo2Driver;

}  // namespace hostfw
