// The PCI root bridge I/O protocol of segment 0 over the bus model and the checked address space,
// its resources, its device and its --pci option.
#include "core/AddressSpace.h"
#include "devices/drivers/PlatformDrivers.h"
#include "devices/pci/PciBus.h"

#include <IndustryStandard/Acpi.h>
#include <Protocol/DevicePath.h>

#include <cstdio>
#include <cstring>

namespace hostfw {

namespace {

// Memory and port accesses pass an argument check, a window check and the address space's own
// check before any transfer; configuration accesses pass the argument check and their own range
// checks, then go to the bus model. PciInstall resets the file-wide state, loads the topology from
// the --pci file or the built-in one, gives it to the bus model, and only then publishes the
// protocol and device path on a new handle. The resource list, handle and attributes are single
// variables, so there is one bridge. The option handler merely validates its file; PciInstall
// loads it again.
constexpr UINT64 kSupportedAttributes =
  EFI_PCI_ATTRIBUTE_MEMORY_WRITE_COMBINE | EFI_PCI_ATTRIBUTE_MEMORY_CACHED | EFI_PCI_ATTRIBUTE_DUAL_ADDRESS_CYCLE;

#pragma pack(push, 1)
// Packed because RbConfiguration hands this out as a byte stream that callers walk descriptor by
// descriptor: each of the three takes 46 bytes, so the end tag must sit at offset 138 with no
// padding before it.
struct ROOT_BRIDGE_RESOURCES {
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Mmio;
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Io;
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Bus;
  EFI_ACPI_END_TAG_DESCRIPTOR       End;
};
struct ROOT_BRIDGE_DEVICE_PATH {
  ACPI_HID_DEVICE_PATH     Acpi;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

// Holds the last value RbSetAttributes accepted, for RbGetAttributes to report; no access in this
// file consults it.
UINT64 mAttributes = 0;
// Set only after the protocol is installed, so null means that no bridge has been published.
EFI_HANDLE mHandle = nullptr;
// Null until PciInstall has allocated the list. RbConfiguration returns this very pointer, not a
// copy, so every caller shares the block.
ROOT_BRIDGE_RESOURCES *mResources = nullptr;

EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR
Descriptor (UINT8 Type, UINT64 Minimum, UINT64 Maximum, UINT64 Granularity)
{
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR D = {};
  D.Desc                 = ACPI_QWORD_ADDRESS_SPACE_DESCRIPTOR;
  // The length field leaves out the tag byte and its own two bytes: 46 - 3 = 43, or 0x2B.
  D.Len                  = (UINT16)(sizeof (D) - 3);
  D.ResType              = Type;
  D.AddrSpaceGranularity = Granularity;
  D.AddrRangeMin         = Minimum;
  D.AddrRangeMax         = Maximum;
  // Both ends are inclusive, hence the + 1: buses 0 to 0xFF give a length of 0x100.
  D.AddrLen              = Maximum - Minimum + 1;
  return D;
}

// Width, buffer and alignment checks shared by every access; Units is the number of distinct
// addresses touched (1 for FIFO widths).
EFI_STATUS
AccessCheck (UINT32 Width, UINT64 Address, UINTN Count, const VOID *Buffer, IO_STEP *Step, UINT64 *Units)
{
  // The width is decoded first because the alignment test below divides by Step->Size. A null
  // buffer is refused even when Count is 0.
  if (!IoWidthDecode (Width, Step) || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Misalignment has its own status, unlike the other bad arguments: a 16-bit access at register 1
  // gives EFI_UNSUPPORTED.
  if (Address % Step->Size != 0) {
    return EFI_UNSUPPORTED;
  }
  *Units = Step->StepAddress ? Count : (Count != 0 ? 1 : 0);
  return EFI_SUCCESS;
}

// Mem and Io: the whole range inside the bridge's window and covered by the address space.
EFI_STATUS
WindowCheck (ADDRESS_SPACE Space, UINT32 Width, UINT64 Address, UINTN Count, const VOID *Buffer)
{
  IO_STEP    Step {};
  UINT64     Units  = 0;
  EFI_STATUS Status = AccessCheck (Width, Address, Count, Buffer, &Step, &Units);
  // A zero count ends here with the success of the argument check, without a look at the window.
  if (EFI_ERROR (Status) || Units == 0) {
    return Status;
  }
  UINT64 Base  = Space == ADDRESS_SPACE::Memory ? kPciMmioBase : kPciIoBase;
  UINT64 Limit = Space == ADDRESS_SPACE::Memory ? kPciMmioLimit : kPciIoLimit;
  // Dividing the room left, rather than multiplying the count, cannot overflow, and the earlier
  // tests keep the subtraction from wrapping. Four bytes below the end hold (3 + 1) / 4 = 1 dword,
  // so a count of 2 is refused.
  if (Address < Base || Address > Limit || Units > (Limit - Address + 1) / Step.Size) {
    return EFI_INVALID_PARAMETER;
  }
  return AddressSpaceCheck (Space, Width, Address, Count, Buffer);
}

EFI_STATUS
WindowAccess (ADDRESS_SPACE Space, bool Write, UINT32 Width, UINT64 Address, UINTN Count, VOID *Buffer)
{
  // The whole range is checked before the first unit moves, so a refused access transfers nothing.
  EFI_STATUS Status = WindowCheck (Space, Width, Address, Count, Buffer);
  return EFI_ERROR (Status) ? Status : AddressSpaceTransfer (Space, Write, Width, Address, Count, Buffer);
}

EFI_STATUS
ConfigAccess (bool Write, UINT32 Width, UINT64 Address, UINTN Count, VOID *Buffer)
{
  // The low half of the address holds the bus in bits 24-31, the device in 16-23, the function in
  // 8-15 and the register in 0-7; the high half holds the extended register.
  UINT32 Bus      = (UINT32)(Address >> 24) & 0xFF;
  UINT32 Device   = (UINT32)(Address >> 16) & 0xFF;
  UINT32 Function = (UINT32)(Address >> 8) & 0xFF;
  UINT64 Extended = Address >> 32;
  // A nonzero high half replaces the register byte altogether: 0x100 there with 0x34 in the low
  // byte selects register 0x100.
  UINT64 Register = Extended != 0 ? Extended : (Address & 0xFF);
  IO_STEP    Step {};
  UINT64     Units  = 0;
  // Alignment is judged on the chosen register alone, so a register byte that the extended form
  // overrides has no effect on it.
  EFI_STATUS Status = AccessCheck (Width, Register, Count, Buffer, &Step, &Units);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Testing Register against the space's size first keeps the subtraction from wrapping. At 0xFFC
  // one dword fits; a count of 2 fails for a stepping width but passes for a FIFO width, whose
  // Units is 1.
  if (Bus > kPciBusLimit || Device > kPciMaxDevice || Function > kPciMaxFunction || Register >= kPciConfigSize ||
      Units > (kPciConfigSize - Register) / Step.Size) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Bytes = (UINT8 *)Buffer;
  // Runs over Count, not Units: a FIFO access repeats on one register while its buffer advances,
  // and a fill access does the reverse.
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT32 Offset = (UINT32)Register + (Step.StepAddress ? (UINT32)Index * Step.Size : 0);
    UINT8 *Memory = Bytes + (Step.StepBuffer ? Index * Step.Size : 0);
    // Zeroed because memcpy sets only the low Step.Size bytes, on a little-endian host; memcpy
    // also lets the caller's buffer have any alignment.
    UINT64 Value  = 0;
    if (Write) {
      memcpy (&Value, Memory, Step.Size);
      PciBusWrite (Bus, Device, Function, Offset, Step.Size, Value);
    } else {
      Value = PciBusRead (Bus, Device, Function, Offset, Step.Size);
      memcpy (Memory, &Value, Step.Size);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS
Poll (ADDRESS_SPACE Space, UINT32 Width, UINT64 Address, UINT64 Mask, UINT64 Value, UINT64 Delay, UINT64 *Result)
{
  // Refuses the FIFO and fill widths, which follow the four plain ones in the enumeration.
  if (Result == nullptr || Width > EfiPciWidthUint64) {
    return EFI_INVALID_PARAMETER;
  }
  // Delay counts 100 ns units; the bus is read again every 10 us.
  for (UINT64 Waited = 0;; Waited += 100) {
    *Result           = 0;
    // One unit is read straight into the 64-bit result, cleared just before so that a narrow read
    // leaves no old upper bytes to upset the comparison.
    EFI_STATUS Status = WindowAccess (Space, false, Width, Address, 1, Result);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    // A zero Delay means a single read that succeeds whether or not the value matches.
    if ((*Result & Mask) == Value || Delay == 0) {
      return EFI_SUCCESS;
    }
    // Tested after the read, so the bus gets a last look at the deadline: a Delay of 1000 makes 11
    // reads with 10 stalls between them, 100 us in all.
    if (Waited >= Delay) {
      return EFI_TIMEOUT;
    }
    BootServices ()->Stall (10);
  }
}

EFI_STATUS EFIAPI
RbPollMem (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address,
           UINT64 Mask, UINT64 Value, UINT64 Delay, UINT64 *Result)
{
  return Poll (ADDRESS_SPACE::Memory, Width, Address, Mask, Value, Delay, Result);
}

EFI_STATUS EFIAPI
RbPollIo (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address,
          UINT64 Mask, UINT64 Value, UINT64 Delay, UINT64 *Result)
{
  return Poll (ADDRESS_SPACE::Io, Width, Address, Mask, Value, Delay, Result);
}

EFI_STATUS EFIAPI
RbMemRead (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address,
           UINTN Count, VOID *Buffer)
{
  return WindowAccess (ADDRESS_SPACE::Memory, false, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI
RbMemWrite (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address,
            UINTN Count, VOID *Buffer)
{
  return WindowAccess (ADDRESS_SPACE::Memory, true, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI
RbIoRead (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address,
          UINTN Count, VOID *Buffer)
{
  return WindowAccess (ADDRESS_SPACE::Io, false, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI
RbIoWrite (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address,
           UINTN Count, VOID *Buffer)
{
  return WindowAccess (ADDRESS_SPACE::Io, true, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI
RbPciRead (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address,
           UINTN Count, VOID *Buffer)
{
  return ConfigAccess (false, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI
RbPciWrite (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address,
            UINTN Count, VOID *Buffer)
{
  return ConfigAccess (true, Width, Address, Count, Buffer);
}

// Unit by unit through the bridge's memory window; overlapping ranges copy as if through a
// temporary buffer.
EFI_STATUS EFIAPI
RbCopyMem (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 DestAddress,
           UINT64 SrcAddress, UINTN Count)
{
  // Beyond refusing FIFO and fill widths, this bound makes 1 << Width below the true unit size: 1,
  // 2, 4 or 8.
  if (Width > EfiPciWidthUint64) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64     Unit   = 0;
  // Both ranges are checked before anything moves, so a bad destination leaves memory untouched.
  // Unit serves here only as a non-null buffer.
  EFI_STATUS Status = WindowCheck (ADDRESS_SPACE::Memory, Width, SrcAddress, Count, &Unit);
  if (!EFI_ERROR (Status)) {
    Status = WindowCheck (ADDRESS_SPACE::Memory, Width, DestAddress, Count, &Unit);
  }
  if (EFI_ERROR (Status) || Count == 0 || DestAddress == SrcAddress) {
    return Status;
  }
  UINT64 Size     = 1ULL << Width;
  // When the destination starts inside the source, copying upwards would overwrite units not yet
  // read. Three 2-byte units moved up by 2 bytes overlap, as 2 < 6, and go in the order 2, 1, 0.
  bool   Backward = DestAddress > SrcAddress && DestAddress - SrcAddress < Count * Size;
  for (UINTN Step = 0; Step < Count; Step++) {
    UINT64 Index = Backward ? Count - 1 - Step : Step;
    AddressSpaceTransfer (ADDRESS_SPACE::Memory, false, Width, SrcAddress + Index * Size, 1, &Unit);
    AddressSpaceTransfer (ADDRESS_SPACE::Memory, true, Width, DestAddress + Index * Size, 1, &Unit);
  }
  return EFI_SUCCESS;
}

// Bus-master addresses are host addresses: mapping is the identity.
EFI_STATUS EFIAPI
RbMap (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION Operation, VOID *HostAddress,
       UINTN *NumberOfBytes, EFI_PHYSICAL_ADDRESS *DeviceAddress, VOID **Mapping)
{
  if (Operation >= EfiPciOperationMaximum || HostAddress == nullptr || NumberOfBytes == nullptr ||
      DeviceAddress == nullptr || Mapping == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *DeviceAddress = (EFI_PHYSICAL_ADDRESS)(uintptr_t)HostAddress;
  *Mapping       = HostAddress;
  // NumberOfBytes stays as the caller gave it, which tells the caller that the whole buffer is
  // mapped.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RbUnmap (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, VOID *)
{
  // RbMap allocates nothing, so there is nothing to release.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RbAllocateBuffer (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                  VOID **HostAddress, UINT64 Attributes)
{
  if (HostAddress == nullptr || (MemoryType != EfiBootServicesData && MemoryType != EfiRuntimeServicesData)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & ~kSupportedAttributes) != 0) {
    return EFI_UNSUPPORTED;
  }
  // AllocateAddress is refused: the caller can bound the address but not choose it.
  if (Type != AllocateAnyPages && Type != AllocateMaxAddress) {
    return EFI_INVALID_PARAMETER;
  }
  // Without the dual address cycle attribute the buffer must lie below 4 GiB, where a 32-bit bus
  // master can reach it.
  EFI_PHYSICAL_ADDRESS Address = (Attributes & EFI_PCI_ATTRIBUTE_DUAL_ADDRESS_CYCLE) != 0 ? MAX_UINT64 : 0xFFFFFFFFULL;
  // On input *HostAddress is the caller's ceiling. It can only lower the limit, and null counts as
  // no ceiling.
  if (Type == AllocateMaxAddress && *HostAddress != nullptr && (UINT64)(uintptr_t)*HostAddress < Address) {
    Address = (UINT64)(uintptr_t)*HostAddress;
  }
  // AllocateMaxAddress is used for both accepted types, since AllocateAnyPages would ignore the 4
  // GiB limit. Address goes in as the ceiling and comes back as the base.
  EFI_STATUS Status = BootServices ()->AllocatePages (AllocateMaxAddress, MemoryType, Pages, &Address);
  if (!EFI_ERROR (Status)) {
    *HostAddress = (VOID *)(uintptr_t)Address;
  }
  return Status;
}

EFI_STATUS EFIAPI
RbFreeBuffer (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINTN Pages, VOID *HostAddress)
{
  return BootServices ()->FreePages ((EFI_PHYSICAL_ADDRESS)(uintptr_t)HostAddress, Pages);
}

EFI_STATUS EFIAPI
RbFlush (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *)
{
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RbGetAttributes (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINT64 *Supports, UINT64 *Attributes)
{
  // Either pointer may be null when the caller wants one value, but not both.
  if (Supports == nullptr && Attributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Supports != nullptr) {
    *Supports = kSupportedAttributes;
  }
  if (Attributes != nullptr) {
    *Attributes = mAttributes;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RbSetAttributes (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINT64 Attributes, UINT64 *, UINT64 *)
{
  // One unsupported bit refuses the whole request and leaves the stored attributes as they were.
  if ((Attributes & ~kSupportedAttributes) != 0) {
    return EFI_UNSUPPORTED;
  }
  mAttributes = Attributes;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RbConfiguration (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, VOID **Resources)
{
  if (Resources == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mResources == nullptr) {
    return EFI_NOT_READY;
  }
  *Resources = mResources;
  return EFI_SUCCESS;
}

EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL mRootBridge = {
  .ParentHandle   = nullptr,
  .PollMem        = RbPollMem,
  .PollIo         = RbPollIo,
  .Mem            = { RbMemRead, RbMemWrite },
  .Io             = { RbIoRead, RbIoWrite },
  .Pci            = { RbPciRead, RbPciWrite },
  .CopyMem        = RbCopyMem,
  .Map            = RbMap,
  .Unmap          = RbUnmap,
  .AllocateBuffer = RbAllocateBuffer,
  .FreeBuffer     = RbFreeBuffer,
  .Flush          = RbFlush,
  .GetAttributes  = RbGetAttributes,
  .SetAttributes  = RbSetAttributes,
  .Configuration  = RbConfiguration,
  .SegmentNumber  = 0,
};

// Each node's length is stored low byte first, and packing puts the end node directly after the
// ACPI node, where a device path walk looks for it. PNP0A03 is the standard ID of a PCI root
// bridge.
ROOT_BRIDGE_DEVICE_PATH mDevicePath = {
  { { ACPI_DEVICE_PATH, ACPI_DP, { sizeof (ACPI_HID_DEVICE_PATH), 0 } }, EISA_PNP_ID (0x0A03), 0 },
  { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { END_DEVICE_PATH_LENGTH, 0 } },
};

const std::string kPciOption = "--pci";

bool
PciOptionApply (const std::string &Value, Options &Opts, std::string &Error)
{
  // Loaded only to report a bad file while options are parsed; the result is dropped and the path
  // alone is kept.
  PCI_TOPOLOGY Topology;
  std::string  Why;
  if (!PciTopologyLoad (Value, &Topology, &Why)) {
    Error = kPciOption + " " + Why;
    return false;
  }
  // Assignment replaces an earlier value, so the last --pci given wins; a refused file never gets
  // here and leaves Opts alone.
  Opts.DeviceValues[kPciOption] = { Value };
  return true;
}

}  // namespace

EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *
PciRootBridge ()
{
  return &mRootBridge;
}

EFI_HANDLE
PciRootBridgeHandle ()
{
  return mHandle;
}

const PLATFORM_DRIVER gPciRootBridgeDriver = ServiceDriver ("PciRootBridgeIo", u"PCI Root Bridge I/O Driver");

void
PciInstall ()
{
  // Installation can run several times in one process, as the tests do, so nothing from an earlier
  // run may show through.
  mHandle     = nullptr;
  mResources  = nullptr;
  mAttributes = 0;
  // Removed before the choice below, or a file topology would follow a built-in one with the
  // latter's registers still installed.
  PciDefaultRegistersRemove ();
  const Options &Opts  = MachineOptions ();
  auto           Given = Opts.DeviceValues.find (kPciOption);
  PCI_TOPOLOGY   Topology;
  if (Given == Opts.DeviceValues.end () || Given->second.empty ()) {
    Topology = PciDefaultTopology ();
    PciDefaultRegistersInstall ();
  } else {
    std::string Error;
    // The file is read anew here and may have changed since the option was accepted, so failure
    // still has to be handled.
    if (!PciTopologyLoad (Given->second.back (), &Topology, &Error)) {
      fprintf (stderr, "hostfw: %s %s\n", kPciOption.c_str (), Error.c_str ());
      MachineExit (ExitUsage);
    }
  }
  // Done before the protocol is published, so that a client's first configuration read finds the
  // functions.
  PciBusSet (std::move (Topology));

  VOID *Pool = nullptr;
  if (EFI_ERROR (CoreAllocatePool (EfiBootServicesData, sizeof (ROOT_BRIDGE_RESOURCES), &Pool))) {
    DebugLog ("pci: no memory for the root bridge's resources");
    return;
  }
  // Filled before the protocol is installed, so a client that can locate the bridge does not get
  // EFI_NOT_READY from it.
  mResources  = (ROOT_BRIDGE_RESOURCES *)Pool;
  *mResources = ROOT_BRIDGE_RESOURCES {
    Descriptor (ACPI_ADDRESS_SPACE_TYPE_MEM, kPciMmioBase, kPciMmioLimit, 32),
    Descriptor (ACPI_ADDRESS_SPACE_TYPE_IO, kPciIoBase, kPciIoLimit, 0),
    Descriptor (ACPI_ADDRESS_SPACE_TYPE_BUS, 0, kPciBusLimit, 0),
    { ACPI_END_TAG_DESCRIPTOR, 0 },
  };
  // A null handle asks the boot services to create a new one for the two protocols.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices ()->InstallMultipleProtocolInterfaces (
    &Handle, &gEfiPciRootBridgeIoProtocolGuid, &mRootBridge, &gEfiDevicePathProtocolGuid, &mDevicePath, nullptr);
  if (EFI_ERROR (Status)) {
    DebugLog ("pci: installing the root bridge failed (0x%llx)", (unsigned long long)Status);
    return;
  }
  mHandle = Handle;
  PlatformDriverManage (gPciRootBridgeDriver, Handle, &gEfiPciRootBridgeIoProtocolGuid, "PCI Root Bridge 0");
}

// The option's name here must stay equal to kPciOption, the key under which its value is stored
// and looked up.
HOSTFW_DEVICE (mPciDevice) = DEVICE {
  .Name    = "pci",
  .Order   = DEVICE_ORDER_PCI,
  .Install = PciInstall,
  .Drivers = { &gPciRootBridgeDriver },
  .Options = {
    { "--pci", "FILE",
      "PCI functions of segment 0, instead of the built-in root port, endpoint and\n"
      "                          two-function device: a text file of at most 1 MiB, each function a line\n"
      "                          '[0000:]BB:DD.F [text]' followed by rows 'OFF: XX XX ...' of hexadecimal\n"
      "                          bytes at offset OFF (0-fff) of its 4 KiB configuration space, as\n"
      "                          lspci -xxxx prints them; bytes not given are 0, '#' lines are comments",
      PciOptionApply },
  },
};

}  // namespace hostfw
