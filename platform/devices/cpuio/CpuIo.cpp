// The CPU I/O 2 device.
#include "devices/cpuio/CpuIo.h"
#include "devices/drivers/PlatformDrivers.h"

namespace hostfw {

namespace {

// Offers the checked address space as the CPU I/O 2 protocol. The four entry points differ just in
// the space and direction they pass to AddressSpaceTransfer, which does the checking and the
// moving, and they ignore the protocol pointer because they keep no state. CpuIoInstall publishes
// the single static instance.
EFI_STATUS EFIAPI
CpuIoMemRead (EFI_CPU_IO2_PROTOCOL *, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count, VOID *Buffer)
{
  return AddressSpaceTransfer (ADDRESS_SPACE::Memory, false, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI
CpuIoMemWrite (EFI_CPU_IO2_PROTOCOL *, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count, VOID *Buffer)
{
  return AddressSpaceTransfer (ADDRESS_SPACE::Memory, true, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI
CpuIoIoRead (EFI_CPU_IO2_PROTOCOL *, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count, VOID *Buffer)
{
  return AddressSpaceTransfer (ADDRESS_SPACE::Io, false, Width, Address, Count, Buffer);
}

EFI_STATUS EFIAPI
CpuIoIoWrite (EFI_CPU_IO2_PROTOCOL *, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count, VOID *Buffer)
{
  return AddressSpaceTransfer (ADDRESS_SPACE::Io, true, Width, Address, Count, Buffer);
}

// The initialisers are positional: memory before I/O, and read before write within each pair.
EFI_CPU_IO2_PROTOCOL mCpuIo2 = { { CpuIoMemRead, CpuIoMemWrite }, { CpuIoIoRead, CpuIoIoWrite } };

}  // namespace

EFI_CPU_IO2_PROTOCOL *
CpuIo2Protocol ()
{
  return &mCpuIo2;
}

const PLATFORM_DRIVER gCpuIo2Driver = ServiceDriver ("CpuIo2", u"CPU I/O 2 Driver");

void
CpuIoInstall ()
{
  // A null handle makes InstallProtocolInterface create a new one and return it here.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices ()->InstallProtocolInterface (&Handle, &gEfiCpuIo2ProtocolGuid,
                                                                  EFI_NATIVE_INTERFACE, &mCpuIo2);
  // A failure is logged and leaves the machine running without the protocol; the driver is not
  // given a handle that was never set up.
  if (EFI_ERROR (Status)) {
    DebugLog ("cpuio: installing the protocol failed (0x%llx)", (unsigned long long)Status);
    return;
  }
  PlatformDriverManage (gCpuIo2Driver, Handle, &gEfiCpuIo2ProtocolGuid, "CPU I/O");
}

HOSTFW_DEVICE (mCpuIoDevice) = DEVICE {
  .Name = "cpuio", .Order = DEVICE_ORDER_CPU_IO, .Install = CpuIoInstall, .Drivers = { &gCpuIo2Driver } };

}  // namespace hostfw
