// The built-in PCI topology and the register files behind its BARs.
#include "devices/cpuio/AddressSpace.h"
#include "devices/pci/PciBus.h"

#include <memory>

namespace hostfw {

namespace {

constexpr UINT16 kVendor = 0x1F0A;

// Where the default functions' BARs point, with their sizes.
constexpr UINT64 kEndpointBar   = kPciMmioBase;            // 01:00.0 BAR0, 64-bit memory
constexpr UINT64 kEndpointSize  = 0x4000;
constexpr UINT64 kFunction1Bar  = kPciMmioBase + 0x10000;  // 00:02.1 BAR0, 32-bit memory
constexpr UINT64 kFunction1Size = 0x1000;
constexpr UINT64 kFunction0Io   = 0x1000;                  // 00:02.0 BAR0, I/O
constexpr UINT64 kFunction0Size = 0x20;

class ConfigBuilder {
public:
  ConfigBuilder (UINT8 BusNumber, UINT8 Device, UINT8 Function)
  {
    F.Bus      = BusNumber;
    F.Device   = Device;
    F.Function = Function;
  }
  ConfigBuilder &Put (UINT32 Offset, UINT64 Value, UINT32 Size)
  {
    for (UINT32 Index = 0; Index < Size; Index++) {
      F.Config[Offset + Index] = (UINT8)(Value >> (8 * Index));
    }
    return *this;
  }
  ConfigBuilder &Header (UINT16 DeviceId, UINT32 ClassCode, UINT8 HeaderType)
  {
    Put (PciVendorId, kVendor, 2).Put (2, DeviceId, 2);
    Put (PciCommand, 0x0006, 2).Put (PciStatus, PciStatusCapabilities, 2);
    Put (0x08, 0x01, 1).Put (PciClassCode, ClassCode, 3).Put (PciHeaderType, HeaderType, 1);
    Put (PciCapabilityPtr, 0x40, 1);
    return *this;
  }
  // The PCI Express capability at 0x40, version 2, last in the standard list.
  ConfigBuilder &Express (UINT16 Capabilities, UINT32 DeviceCap, UINT16 DeviceControl, UINT32 LinkCap,
                          UINT16 LinkStatus)
  {
    Put (0x40, PciCapIdExpress, 1).Put (0x41, 0, 1).Put (0x42, Capabilities, 2);
    Put (0x44, DeviceCap, 4).Put (0x48, DeviceControl, 2);
    Put (0x4C, LinkCap, 4).Put (0x50, 0x0040, 2).Put (0x52, LinkStatus, 2);   // common clock
    Put (0x64, 0x0000081F, 4);                                             // device cap 2
    Put (0x6C, 0x0000000E, 4);                                             // link cap 2: 2.5-8 GT/s
    Put (0x70, LinkStatus & 0xF, 2);                                        // target link speed
    return *this;
  }
  // An extended capability at Offset; its next pointer is Next.
  ConfigBuilder &Extended (UINT32 Offset, UINT16 Id, UINT8 Version, UINT32 Next)
  {
    return Put (Offset, (UINT32)Id | (UINT32)Version << 16 | Next << 20, 4);
  }
  PCI_FUNCTION Done ()
  {
    PciWriteMaskSet (F);
    return F;
  }

private:
  PCI_FUNCTION F;
};

// Link: 8 GT/s, x4, ASPM L0s and L1, exit latencies 1-2 us and 4-8 us; Port is the port number.
constexpr UINT32
LinkCap (UINT32 Port, bool ActiveReporting)
{
  return 3 | 4 << 4 | 3 << 10 | 5 << 12 | 3 << 15 | (ActiveReporting ? 1U << 20 : 0) | Port << 24;
}

PCI_FUNCTION
RootPort ()
{
  ConfigBuilder B (0, 1, 0);
  B.Header (0x0100, 0x060400, 0x01);
  B.Put (0x18, 0x000100, 3);                       // buses 0 -> 1 .. 1
  B.Put (0x1C, 0x00F0, 2);                         // no I/O window
  B.Put (0x20, (kEndpointBar >> 16 & 0xFFF0) | ((kEndpointBar + 0xFFFFF) >> 16 & 0xFFF0) << 16, 4);
  B.Put (0x24, 0x0001FFF1, 4);                     // no prefetchable window
  // Root port, slot implemented; device cap: 256-byte payloads, 8-bit tags; 128-byte payloads,
  // 512-byte read requests; link active; slot 3 with button, power controller, both indicators,
  // hot-plug, 25 W; indicators off / on, power on; card present.
  B.Express (0x0142, 0x00008021, 0x2000, LinkCap (1, true), 0x2043);
  B.Put (0x54, 0x5B | 25 << 7 | 0 << 15 | 3U << 19, 4);
  B.Put (0x58, 0x00C0 | 0x0100, 2).Put (0x5A, 0x0040, 2);
  B.Put (0x5C, 0x0000, 2).Put (0x5E, 0x0001, 2);   // root control; CRS visibility
  B.Extended (0x100, 0x0001, 2, 0x148);            // advanced error reporting
  B.Put (0x108, 0x00062030, 4).Put (0x10C, 0x00462030, 4).Put (0x114, 0x00002000, 4).Put (0x118, 0x000000A0, 4);
  B.Extended (0x148, 0x0019, 1, 0x000);            // secondary PCI Express, 4 lanes
  B.Put (0x154, 0x7F007F00, 4).Put (0x158, 0x7F007F00, 4);
  return B.Done ();
}

PCI_FUNCTION
Endpoint ()
{
  ConfigBuilder B (1, 0, 0);
  B.Header (0x0200, 0x010802, 0x00);               // NVM Express controller
  B.Put (PciBar0, kEndpointBar | 0x4, 4).Put (PciBar0 + 4, kEndpointBar >> 32, 4);
  B.Put (0x2C, kVendor, 2).Put (0x2E, 0x0201, 2);  // subsystem
  B.Put (0x3C, 0x00, 1).Put (0x3D, 0x01, 1);
  // Endpoint; 512-byte payloads, 8-bit tags, L0s up to 1 us, L1 up to 64 us, FLR; 256-byte
  // payloads, 512-byte read requests, relaxed ordering, no snoop; link x4 at 8 GT/s.
  B.Express (0x0002, 0x10008D22, 0x2830, LinkCap (0, false), 0x0043);
  B.Extended (0x100, 0x0001, 2, 0x148);
  B.Put (0x108, 0x00462030, 4).Put (0x10C, 0x00062030, 4).Put (0x114, 0x0000E000, 4).Put (0x118, 0x000000A0, 4);
  B.Extended (0x148, 0x0003, 1, 0x158);            // device serial number
  B.Put (0x14C, 0x0123456789ABCDEFULL, 8);
  B.Extended (0x158, 0x0018, 1, 0x000);            // latency tolerance reporting
  B.Put (0x15C, 0x1003, 2).Put (0x15E, 0x1003, 2);
  return B.Done ();
}

PCI_FUNCTION
MultiFunction (UINT8 Function)
{
  ConfigBuilder B (0, 2, Function);
  if (Function == 0) {
    B.Header (0x0300, 0x020000, 0x80);             // Ethernet controller, multi-function
    B.Put (PciBar0, kFunction0Io | 0x1, 4).Put (PciCommand, 0x0007, 2);
  } else {
    B.Header (0x0301, 0x0C0330, 0x80);             // USB xHCI controller
    B.Put (PciBar0, kFunction1Bar, 4);
  }
  B.Put (0x3D, 0x01 + Function, 1);
  // Root complex integrated endpoints: no link; 128-byte payloads.
  B.Express (0x0092, 0x10000000, 0x2000, 0, 0);
  if (Function == 0) {
    B.Extended (0x100, 0x000E, 1, 0x000);          // ARI, next function 1
    B.Put (0x104, 0x0100, 2);
  } else {
    B.Extended (0x100, 0x000B, 1, 0x000);          // vendor specific, 16 bytes
    B.Put (0x104, 0x01000001, 4).Put (0x108, 0x5A5AA5A5, 4);
  }
  return B.Done ();
}

// A register file: memory that keeps what is written, as the devices' BARs show.
MmioDevice
RegisterFile (UINT64 Size)
{
  auto Bytes = std::make_shared<std::vector<UINT8>> (Size, 0);
  return MmioDevice {
    [Bytes] (UINT64 Offset, UINT32 Width) {
      UINT64 Value = 0;
      for (UINT32 Index = 0; Index < Width; Index++) {
        Value |= (UINT64)(*Bytes)[Offset + Index] << (8 * Index);
      }
      return Value;
    },
    [Bytes] (UINT64 Offset, UINT32 Width, UINT64 Value) {
      for (UINT32 Index = 0; Index < Width; Index++) {
        (*Bytes)[Offset + Index] = (UINT8)(Value >> (8 * Index));
      }
    },
  };
}

}  // namespace

PCI_TOPOLOGY
PciDefaultTopology ()
{
  PCI_TOPOLOGY Topology;
  for (PCI_FUNCTION Function : { RootPort (), Endpoint (), MultiFunction (0), MultiFunction (1) }) {
    Topology.Functions[PciKey (Function.Bus, Function.Device, Function.Function)] = Function;
  }
  return Topology;
}

void
PciDefaultRegistersInstall ()
{
  MmioRegister (kEndpointBar, kEndpointSize, RegisterFile (kEndpointSize));
  MmioRegister (kFunction1Bar, kFunction1Size, RegisterFile (kFunction1Size));
  IoPortRegister (kFunction0Io, kFunction0Size, RegisterFile (kFunction0Size));
}

void
PciDefaultRegistersRemove ()
{
  MmioUnregister (kEndpointBar);
  MmioUnregister (kFunction1Bar);
  IoPortUnregister (kFunction0Io);
}

}  // namespace hostfw
