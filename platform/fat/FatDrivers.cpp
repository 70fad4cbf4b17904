// The FAT image's driver bindings (Disk I/O, partitions, file system) and their English names;
// the file system's Start mounts a volume and installs the simple file system protocol.
#include "platform/fat/Fat.h"

#include <support/UefiLib.h>
#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Works only on the interface embedded in a FAT_VOLUME, because the record is found from the
// address of that member. The TPL is raised so that no other file operation of this driver cuts in
// while the root is opened.
EFI_STATUS EFIAPI
FatOpenVolume (EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root)
{
  if (This == nullptr || Root == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FAT_VOLUME *Volume = RecordFromInterface<&FAT_VOLUME::FileSystem> (This);
  if (Volume->Released) {
    return EFI_MEDIA_CHANGED;
  }
  EFI_TPL    Old    = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS Status = FatOpenRoot (Volume, Root);
  gBS->RestoreTPL (Old);
  return Status;
}

EFI_STATUS EFIAPI
FatSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining)
{
  VOID      *Interface = nullptr;
  // Opening BY_DRIVER is the real test: it fails when this or another driver already manages the
  // disk. The protocol is closed again at once, since Supported must leave the controller as it
  // found it.
  EFI_STATUS Status    = gBS->OpenProtocol (Controller, &gEfiDiskIoProtocolGuid, &Interface, This->DriverBindingHandle,
                                            Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  gBS->CloseProtocol (Controller, &gEfiDiskIoProtocolGuid, This->DriverBindingHandle, Controller);
  if (!EFI_ERROR (gBS->OpenProtocol (Controller, &gEfiSimpleFileSystemProtocolGuid, nullptr, This->DriverBindingHandle,
                                     Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_UNSUPPORTED;   // the firmware serves this volume already
  }
  // Only tests that Block I/O is present; whether the volume really is FAT is found out by
  // FatMount in FatStart.
  return gBS->OpenProtocol (Controller, &gEfiBlockIoProtocolGuid, nullptr, This->DriverBindingHandle, Controller,
                            EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

EFI_STATUS EFIAPI
FatStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining)
{
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  EFI_DISK_IO_PROTOCOL  *DiskIo  = nullptr;
  // Opened with GET_PROTOCOL, which records no ownership and so needs no matching close on the
  // error paths.
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo,
                                         This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Claims the controller for this driver. The claim lasts until FatStop, and each failure below
  // has to close it again.
  Status = gBS->OpenProtocol (Controller, &gEfiDiskIoProtocolGuid, (VOID **)&DiskIo, This->DriverBindingHandle,
                              Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_TPL     Old    = gBS->RaiseTPL (TPL_CALLBACK);
  FAT_VOLUME *Volume = nullptr;
  Status             = FatMount (DiskIo, BlockIo, &Volume);
  if (!EFI_ERROR (Status)) {
    // The volume must be complete before the protocol is installed, because installing can notify
    // others that call FatOpenVolume right away.
    Volume->Handle     = Controller;
    Volume->FileSystem = { EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION, FatOpenVolume };
    Status = gBS->InstallProtocolInterface (&Controller, &gEfiSimpleFileSystemProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &Volume->FileSystem);
    if (EFI_ERROR (Status)) {
      FatUnmount (Volume);
    }
  }
  gBS->RestoreTPL (Old);
  if (EFI_ERROR (Status)) {
    gBS->CloseProtocol (Controller, &gEfiDiskIoProtocolGuid, This->DriverBindingHandle, Controller);
    // A volume that cannot be mounted is reported as unsupported, whatever the mount error; only
    // lack of memory is passed on as such.
    return Status == EFI_OUT_OF_RESOURCES ? Status : EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

// Finds the volume again through the installed protocol, so the driver needs no list of its
// volumes. Open files do not prevent the stop.
EFI_STATUS EFIAPI
FatStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren, EFI_HANDLE *Children)
{
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&FileSystem,
                                         This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    return EFI_DEVICE_ERROR;
  }
  FAT_VOLUME *Volume = RecordFromInterface<&FAT_VOLUME::FileSystem> (FileSystem);
  // Comes first: if the firmware refuses to remove the protocol, the volume is still unchanged and
  // stays in service.
  Status             = gBS->UninstallProtocolInterface (Controller, &gEfiSimpleFileSystemProtocolGuid, &Volume->FileSystem);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_TPL Old = gBS->RaiseTPL (TPL_CALLBACK);
  // The last write-out for this volume. Once Released is set, CloseHandle no longer flushes, as
  // the disk protocol is given up below.
  FatFlushVolume (Volume);
  // Files still open answer EFI_MEDIA_CHANGED; the volume goes with the last of them.
  Volume->Released = TRUE;
  // Otherwise CloseHandle unmounts when the last handle closes.
  if (Volume->OpenFiles == 0) {
    FatUnmount (Volume);
  }
  gBS->RestoreTPL (Old);
  gBS->CloseProtocol (Controller, &gEfiDiskIoProtocolGuid, This->DriverBindingHandle, Controller);
  return EFI_SUCCESS;
}

// Same order as Bindings in FatInstallDrivers, which uses one index for both arrays.
ENGLISH_DRIVER_NAME mNames[] = { EnglishDriverName (u"Disk I/O Driver"), EnglishDriverName (u"MBR and GPT Partition Driver"),
                                 EnglishDriverName (u"FAT File System Driver") };

}  // namespace

EFI_DRIVER_BINDING_PROTOCOL gFatDriverBinding = { FatSupported, FatStart, FatStop, 0x10, nullptr, nullptr };

EFI_STATUS
FatInstallDrivers (EFI_HANDLE ImageHandle)
{
  EFI_DRIVER_BINDING_PROTOCOL *Bindings[] = { &gDiskIoDriverBinding, &gPartitionDriverBinding, &gFatDriverBinding };
  for (UINTN Index = 0; Index < 3; Index++) {
    Bindings[Index]->ImageHandle         = ImageHandle;
    // A handle can carry a given protocol only once, so the first binding goes on the image's own
    // handle and a null handle makes the firmware create a new one for each of the others.
    Bindings[Index]->DriverBindingHandle = Index == 0 ? ImageHandle : nullptr;
    EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (
      &Bindings[Index]->DriverBindingHandle, &gEfiDriverBindingProtocolGuid, Bindings[Index],
      &gEfiComponentName2ProtocolGuid, &mNames[Index].Name2, &gEfiComponentNameProtocolGuid, &mNames[Index].Name,
      nullptr);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}
