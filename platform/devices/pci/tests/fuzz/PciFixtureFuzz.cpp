// Any text as a --pci fixture, and any bytes as one configuration space: the reader, the write
// masks and the capability walks must end without a crash or a read outside the 4 KiB space.
#include "devices/pci/PciBus.h"

#include <cstdint>
#include <string>

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  hostfw::PCI_TOPOLOGY Topology;
  std::string          Error;
  if (hostfw::PciTopologyParse (std::string ((const char *)Data, Size), &Topology, &Error)) {
    for (auto &[Key, Function] : Topology.Functions) {
      hostfw::PciExtendedCapabilityOffsets (Function.Config);
    }
  }
  hostfw::PCI_FUNCTION Raw;
  for (size_t Index = 0; Index < Size && Index < hostfw::kPciConfigSize; Index++) {
    Raw.Config[Index] = Data[Index];
  }
  hostfw::PciWriteMaskSet (Raw);
  hostfw::PciExpressCapability (Raw.Config);
  return 0;
}
