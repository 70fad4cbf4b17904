// The PCI bus model of the hosted machine: the functions of segment 0, each with a 4 KiB
// configuration space and a write mask, from a fixture file (--pci) or the built-in topology;
// the PCI root bridge I/O protocol over it.
//
//   PciBus.cpp         the model, its write masks and the fixture file reader
//   PciDefault.cpp     the built-in topology and the register files behind its BARs
//   RootBridgeIo.cpp   the root bridge protocol, its resources and its install
#pragma once

#include "core/Core.h"
#include "devices/Devices.h"

#include <Protocol/PciRootBridgeIo.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace hostfw {

constexpr UINT32 kPciConfigSize   = 0x1000;
constexpr UINT32 kPciMaxDevice    = 31;
constexpr UINT32 kPciMaxFunction  = 7;
constexpr size_t kPciFileLimit    = 1 << 20;   // bytes of a --pci file
constexpr size_t kPciFunctionLimit = 256;      // functions of a --pci file

// Resources the root bridge decodes.
constexpr UINT64 kPciMmioBase  = 0x20000000ULL;
constexpr UINT64 kPciMmioLimit = 0x2FFFFFFFULL;
constexpr UINT64 kPciIoBase    = 0x0000;
constexpr UINT64 kPciIoLimit   = 0xFFFF;
constexpr UINT32 kPciBusLimit  = 0xFF;

// Offsets of the configuration header and the PCI Express capability used here.
enum : UINT32 {
  PciVendorId = 0x00, PciCommand = 0x04, PciStatus = 0x06, PciClassCode = 0x09, PciHeaderType = 0x0E,
  PciBar0 = 0x10, PciCapabilityPtr = 0x34, PciInterruptLine = 0x3C,
  PciStatusCapabilities = 0x10, PciCapIdExpress = 0x10, PciExtendedStart = 0x100,
};

struct PCI_FUNCTION {
  UINT8                              Bus      = 0;
  UINT8                              Device   = 0;
  UINT8                              Function = 0;
  std::array<UINT8, kPciConfigSize>  Config {};
  std::array<UINT8, kPciConfigSize>  WriteMask {};   // bits software may change
};

using PCI_KEY = UINT32;   // Bus << 8 | Device << 3 | Function
constexpr PCI_KEY
PciKey (UINT32 Bus, UINT32 Device, UINT32 Function)
{
  return Bus << 8 | Device << 3 | Function;
}

struct PCI_TOPOLOGY {
  std::map<PCI_KEY, PCI_FUNCTION> Functions;
};

// Offsets of the capabilities of the standard list (0x40-0xFF), in list order; bounded against
// loops and offsets outside the header.
std::vector<UINT32> PciCapabilityOffsets (const std::array<UINT8, kPciConfigSize> &Config);
// Offset of the PCI Express capability, or 0.
UINT32 PciExpressCapability (const std::array<UINT8, kPciConfigSize> &Config);
// Offsets of the extended capabilities (0x100-0xFFF) in chain order, bounded the same way.
std::vector<UINT32> PciExtendedCapabilityOffsets (const std::array<UINT8, kPciConfigSize> &Config);
// Sets Function's write mask from its header type and capabilities: command, cache line size,
// latency timer, interrupt line, a bridge's bus numbers and windows, the control registers of
// the PCI Express capability, the bodies of other capabilities. IDs, BARs (resources are fixed by
// the platform), status and capability headers stay read-only.
void PciWriteMaskSet (PCI_FUNCTION &Function);

// Reads a fixture (format in the README and hostfw --help); false with Error ("line N: ...").
bool PciTopologyParse (const std::string &Text, PCI_TOPOLOGY *Topology, std::string *Error);
// Reads the --pci file Path: a regular file of at most kPciFileLimit bytes, then the parse; Error
// starts with the path.
bool PciTopologyLoad (const std::string &Path, PCI_TOPOLOGY *Topology, std::string *Error);
// The built-in topology: a root port with a slot (00:01.0), an endpoint behind it (01:00.0), a
// two-function device (00:02.0, 00:02.1).
PCI_TOPOLOGY PciDefaultTopology ();
// The register files behind the default topology's BARs (MMIO windows and I/O ports).
void PciDefaultRegistersInstall ();
void PciDefaultRegistersRemove ();

// Configuration access of the machine's bus: an absent function reads all ones and ignores
// writes. Offset + Size must lie within the 4 KiB space.
void PciBusSet (PCI_TOPOLOGY Topology);
UINT64 PciBusRead (UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Offset, UINT32 Size);
void PciBusWrite (UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Offset, UINT32 Size, UINT64 Value);

// The root bridge of segment 0 and its handle (after the device installed).
EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *PciRootBridge ();
EFI_HANDLE PciRootBridgeHandle ();
// The device's install: the bus from --pci or the default topology, the root bridge's handle.
void PciInstall ();
extern const PLATFORM_DRIVER gPciRootBridgeDriver;

}  // namespace hostfw
