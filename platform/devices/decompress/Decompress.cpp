// The decompress device: the protocol over the decoder on a handle of its own, its driver and its
// registration.
#include "devices/decompress/Decompress.h"
#include "devices/drivers/PlatformDrivers.h"

namespace hostfw {

namespace {

// This goes unused: the decoder keeps no state between calls, so the one static instance can serve
// each caller. The two outputs are written only on success.
EFI_STATUS EFIAPI
DecompressProtocolGetInfo (EFI_DECOMPRESS_PROTOCOL *This, VOID *Source, UINT32 SourceSize, UINT32 *DestinationSize,
                           UINT32 *ScratchSize)
{
  return DecompressGetInfo (Source, SourceSize, DestinationSize, ScratchSize);
}

EFI_STATUS EFIAPI
DecompressProtocolDecompress (EFI_DECOMPRESS_PROTOCOL *This, VOID *Source, UINT32 SourceSize, VOID *Destination,
                              UINT32 DestinationSize, VOID *Scratch, UINT32 ScratchSize)
{
  // The trace argument is left at its null default, so nothing is recorded and the code tables
  // live in the caller's Scratch, which must have at least the size GetInfo reported.
  return DecompressStream (Source, SourceSize, Destination, DestinationSize, Scratch, ScratchSize);
}

// Filled by position: the order must stay GetInfo, then Decompress.
EFI_DECOMPRESS_PROTOCOL mDecompress = { DecompressProtocolGetInfo, DecompressProtocolDecompress };

EFI_HANDLE mDecompressHandle = nullptr;

}  // namespace

EFI_DECOMPRESS_PROTOCOL *
DecompressProtocol ()
{
  return &mDecompress;
}

EFI_HANDLE
DecompressHandle ()
{
  return mDecompressHandle;
}

void
DecompressInstall ()
{
  EFI_BOOT_SERVICES *Services = BootServices ();
  // Cleared before the first possible return, so a repeated install that fails can't leave an
  // earlier handle visible.
  mDecompressHandle           = nullptr;
  if (Services == nullptr) {
    return;
  }
  // A null handle asks the boot service to create a new one.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = Services->InstallProtocolInterface (&Handle, &gEfiDecompressProtocolGuid, EFI_NATIVE_INTERFACE,
                                                          &mDecompress);
  if (EFI_ERROR (Status)) {
    DebugLog ("decompress: installing the protocol failed (0x%llx)", (unsigned long long)Status);
    return;
  }
  mDecompressHandle = Handle;
  PlatformDriverManage (gDecompressDriver, Handle, &gEfiDecompressProtocolGuid, "UEFI decompression");
}

// The extern declaration in the header gives this const object external linkage, and lets the
// install above use it before its definition.
const PLATFORM_DRIVER gDecompressDriver = ServiceDriver ("Decompress", u"UEFI Decompress Driver");

HOSTFW_DEVICE (mDecompressDevice) = DEVICE {
  .Name = "decompress", .Order = DEVICE_ORDER_DECOMPRESS, .Install = DecompressInstall, .Drivers = { &gDecompressDriver } };

}  // namespace hostfw
