// The platform drivers: their names, and what Stop takes away and Start puts back for each.
#include "devices/drivers/PlatformDriversImpl.h"
#include "devices/storage/Storage.h"

namespace hostfw::drivers {

namespace {

// TRUE when Interface is Guid's interface on Handle (read without leaving an open record).
bool
Installed (EFI_HANDLE Handle, EFI_GUID *Guid, const void *Interface)
{
  VOID *Found = nullptr;
  // The pointers are compared because another interface may be installed on the handle under the
  // same GUID; that one does not count.
  return !EFI_ERROR (CoreOpenProtocol (Handle, Guid, &Found, nullptr, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
         Found == Interface;
}

HostVolume *
VolumeOf (EFI_HANDLE Controller)
{
  // Handles are compared at each call, so the answer follows the storage code's current list;
  // nothing is cached here. The caller must expect NULL.
  for (HostVolume *Volume : StorageVolumes ()) {
    if (Volume->Handle == Controller) {
      return Volume;
    }
  }
  return nullptr;
}

BlockDevice *
DiskOf (EFI_HANDLE Controller)
{
  for (BlockDevice *Disk : StorageDisks ()) {
    if (Disk->Handle == Controller) {
      return Disk;
    }
  }
  return nullptr;
}

// ---- File systems: the simple file system on the volume handle ------------------------------

EFI_STATUS
FileSystemRelease (EFI_HANDLE Controller)
{
  HostVolume *Volume = VolumeOf (Controller);
  if (Volume == nullptr || !Installed (Controller, &gEfiSimpleFileSystemProtocolGuid, &Volume->FileSystem)) {
    return EFI_SUCCESS;   // nothing of the driver's is left there
  }
  // On an error PlatformDriverStop returns before closing its BY_DRIVER open, so the controller
  // stays started.
  return CoreUninstallProtocolInterface (Controller, &gEfiSimpleFileSystemProtocolGuid, &Volume->FileSystem);
}

EFI_STATUS
FileSystemRestart (EFI_HANDLE Controller)
{
  HostVolume *Volume = VolumeOf (Controller);
  if (Volume == nullptr) {
    // PlatformDriverStart answers a failed restart by clearing Started and closing the open it has
    // just made.
    return EFI_DEVICE_ERROR;
  }
  // The install call takes the handle by address; as it is not NULL, the protocol goes onto the
  // existing handle and no new one is made.
  EFI_HANDLE Handle = Controller;
  return CoreInstallProtocolInterface (&Handle, &gEfiSimpleFileSystemProtocolGuid, EFI_NATIVE_INTERFACE,
                                       &Volume->FileSystem);
}

// ---- Disk images: block I/O and disk information on the disk handle --------------------------

EFI_STATUS
DiskRelease (EFI_HANDLE Controller)
{
  BlockDevice *Disk = DiskOf (Controller);
  // Block I/O stands for the pair: disk information is installed and uninstalled together with it.
  if (Disk == nullptr || !Installed (Controller, &gEfiBlockIoProtocolGuid, &Disk->BlockIo)) {
    return EFI_SUCCESS;
  }
  // The partition driver above is stopped by the core first: it holds the block I/O BY_DRIVER.
  return BootServices ()->UninstallMultipleProtocolInterfaces (Controller, &gEfiBlockIoProtocolGuid, &Disk->BlockIo,
                                                               &gEfiDiskInfoProtocolGuid, &Disk->DiskInfo, nullptr);
}

EFI_STATUS
DiskRestart (EFI_HANDLE Controller)
{
  BlockDevice *Disk = DiskOf (Controller);
  if (Disk == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  EFI_HANDLE Handle = Controller;
  // All or nothing: if one protocol cannot be installed, the call takes the other off again, so a
  // failed Start leaves no half-equipped disk.
  return BootServices ()->InstallMultipleProtocolInterfaces (&Handle, &gEfiBlockIoProtocolGuid, &Disk->BlockIo,
                                                             &gEfiDiskInfoProtocolGuid, &Disk->DiskInfo, nullptr);
}

// ---- Partitions: a child handle per partition of the disk -------------------------------------

EFI_STATUS
PartitionRestart (EFI_HANDLE Controller)
{
  BlockDevice *Disk = DiskOf (Controller);
  if (Disk == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  // PlatformDriverStart has set Started by now; PlatformDriverAddChild refuses children of a
  // controller that is not started.
  StoragePartitionsInstall (Disk);
  return EFI_SUCCESS;
}

EFI_STATUS
PartitionRemoveChild (EFI_HANDLE Controller, EFI_HANDLE Child)
{
  for (BlockDevice *Partition : StoragePartitions ()) {
    // Both the child and its parent disk must match, so a partition named with another disk's
    // controller is left alone and ends in EFI_NOT_FOUND.
    if (Partition->Handle != Child || Partition->Parent == nullptr || Partition->Parent->Handle != Controller) {
      continue;
    }
    EFI_STATUS Status = BootServices ()->UninstallMultipleProtocolInterfaces (
      Child, &gEfiDevicePathProtocolGuid, Partition->DevicePath.data (), &gEfiBlockIoProtocolGuid,
      &Partition->BlockIo, &gEfiPartitionInfoProtocolGuid, &Partition->PartitionInfo, nullptr);
    // A failed uninstall puts back what it had removed, so the child is whole again and its handle
    // is kept; StopChild then reopens the controller for it.
    if (!EFI_ERROR (Status)) {
      // The handle is gone with its last protocol, and its address may be used again; a stale
      // value could match a later child.
      Partition->Handle = nullptr;
    }
    return Status;
  }
  return EFI_NOT_FOUND;
}

// Stop lets go of a service handle and Start takes it again; the service itself never goes.
constexpr DRIVER_DESCRIPTION
ServiceDriver (PlatformDriverId Id, const char *ImageName, const char16_t *DriverName)
{
  // Not a bus driver, stoppable, and with no hooks: Stop only closes the BY_DRIVER open and Start
  // only takes it again.
  return { Id, ImageName, DriverName, false, true, nullptr, nullptr, nullptr };
}

// DescriptionOf indexes this by Id, so the order matters. The console row is not stoppable, so
// Stop without children gives EFI_UNSUPPORTED. The partition row has no release hook: Stop refuses
// while live children remain, and they go one at a time through PartitionRemoveChild.
constexpr DRIVER_DESCRIPTION mDrivers[] = {
  { PlatformDriverId::Console, "ConsoleDriver", u"Hosted Console Driver", false, false, nullptr, nullptr, nullptr },
  { PlatformDriverId::FileSystem, "HostDirectoryFileSystem", u"Host Directory File System Driver", false, true,
    FileSystemRelease, FileSystemRestart, nullptr },
  { PlatformDriverId::DiskImage, "DiskImageBlockIo", u"Disk Image Block I/O Driver", false, true, DiskRelease,
    DiskRestart, nullptr },
  { PlatformDriverId::Partition, "PartitionDriver", u"GPT and MBR Partition Driver", true, true, nullptr,
    PartitionRestart, PartitionRemoveChild },
  ServiceDriver (PlatformDriverId::Collation, "UnicodeCollation", u"Unicode Collation Driver"),
  ServiceDriver (PlatformDriverId::Hii, "HiiDatabase", u"HII Database Driver"),
  ServiceDriver (PlatformDriverId::DevicePath, "DevicePathProtocols", u"Device Path Protocols Driver"),
  ServiceDriver (PlatformDriverId::Variables, "VariableServices", u"Variable Services Driver"),
  ServiceDriver (PlatformDriverId::Smbios, "SmbiosProtocol", u"SMBIOS Protocol Driver"),
  ServiceDriver (PlatformDriverId::Acpi, "AcpiTableProtocol", u"ACPI Table Protocol Driver"),
  ServiceDriver (PlatformDriverId::Recorders, "StatusCodeRecorder", u"Status Code and Performance Recorder Driver"),
};

// Catches a row missing at the end, which TableInOrder () would not see as it checks only the rows
// present.
static_assert (sizeof (mDrivers) / sizeof (mDrivers[0]) == (size_t)PlatformDriverId::Count);

constexpr bool
TableInOrder ()
{
  for (size_t Index = 0; Index < sizeof (mDrivers) / sizeof (mDrivers[0]); Index++) {
    // With the FileSystem and DiskImage rows swapped, index 1 would hold Id 2 and the build would
    // stop.
    if ((size_t)mDrivers[Index].Id != Index) {
      return false;
    }
  }
  return true;
}

static_assert (TableInOrder (), "one row per PlatformDriverId, in its order");

}  // namespace

const DRIVER_DESCRIPTION &
DescriptionOf (PlatformDriverId Id)
{
  // An Id out of range gets row 0, the console, so the reference is valid for any value: with 11
  // rows, 10 gives the recorder and 11 gives the console.
  return mDrivers[(size_t)Id < (size_t)PlatformDriverId::Count ? (size_t)Id : 0];
}

}  // namespace hostfw::drivers
