// The storage device's drivers (file systems, disk images, partitions), what their Stop takes
// away and their Start puts back, its options and its registration.
#include "devices/storage/Storage.h"
#include "devices/drivers/PlatformDrivers.h"

#include <cstdlib>
#include <string>
#include "devices/storage/StorageOptions.h"

namespace hostfw {

namespace {

// TRUE when Interface is Guid's interface on Handle (read without leaving an open record).
bool
Installed (EFI_HANDLE Handle, EFI_GUID *Guid, const void *Interface)
{
  // Comparing the pointer, not just the GUID, keeps Release from acting on an interface that
  // someone else installed on the handle.
  VOID *Found = nullptr;
  return !EFI_ERROR (CoreOpenProtocol (Handle, Guid, &Found, nullptr, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
         Found == Interface;
}

// Maps a controller handle back to the volume made for it. The drivers keep no state of their own
// per controller, so Release and Restart both start from this lookup.
HostVolume *
VolumeOf (EFI_HANDLE Controller)
{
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
  // Only the protocol leaves the handle. The HostVolume stays in StorageVolumes (), so
  // FileSystemRestart can install the same interface again.
  HostVolume *Volume = VolumeOf (Controller);
  if (Volume == nullptr || !Installed (Controller, &gEfiSimpleFileSystemProtocolGuid, &Volume->FileSystem)) {
    return EFI_SUCCESS;   // nothing of the driver's is left there
  }
  return CoreUninstallProtocolInterface (Controller, &gEfiSimpleFileSystemProtocolGuid, &Volume->FileSystem);
}

EFI_STATUS
FileSystemRestart (EFI_HANDLE Controller)
{
  HostVolume *Volume = VolumeOf (Controller);
  if (Volume == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  // The install call takes a pointer to the handle, as it could also create one. Since this copy
  // is the existing controller, the protocol is added to that.
  EFI_HANDLE Handle = Controller;
  return CoreInstallProtocolInterface (&Handle, &gEfiSimpleFileSystemProtocolGuid, EFI_NATIVE_INTERFACE,
                                       &Volume->FileSystem);
}

// ---- Disk images: block I/O and disk information on the disk handle --------------------------

EFI_STATUS
DiskRelease (EFI_HANDLE Controller)
{
  // The block I/O stands for both protocols in this check, since they are installed and removed
  // together. A second Release therefore finds nothing and succeeds.
  BlockDevice *Disk = DiskOf (Controller);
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
  // Both protocols go on in one call, which undoes the first if the second fails, so the handle
  // does not end up with only one of them.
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
  // Goes through the disk's partition table again and returns no status, so Start succeeds even
  // for a disk without partitions.
  StoragePartitionsInstall (Disk);
  return EFI_SUCCESS;
}

// Removes one child handle. The child must match together with its parent, so a partition of
// another disk answers EFI_NOT_FOUND.
EFI_STATUS
PartitionRemoveChild (EFI_HANDLE Controller, EFI_HANDLE Child)
{
  for (BlockDevice *Partition : StoragePartitions ()) {
    if (Partition->Handle != Child || Partition->Parent == nullptr || Partition->Parent->Handle != Controller) {
      continue;
    }
    // The three protocols are removed as a unit: if one cannot be, the call puts the others back
    // and the child stays whole.
    EFI_STATUS Status = BootServices ()->UninstallMultipleProtocolInterfaces (
      Child, &gEfiDevicePathProtocolGuid, Partition->DevicePath.data (), &gEfiBlockIoProtocolGuid,
      &Partition->BlockIo, &gEfiPartitionInfoProtocolGuid, &Partition->PartitionInfo, nullptr);
    if (!EFI_ERROR (Status)) {
      // Cleared only on success. The record stays in StoragePartitions () but no longer matches a
      // child; after a failure the handle is kept, so the removal can be tried again.
      Partition->Handle = nullptr;
    }
    return Status;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

const PLATFORM_DRIVER gFileSystemDriver = {
  .ImageName = "HostDirectoryFileSystem", .DriverName = u"Host Directory File System Driver", .BusDriver = false,
  .Stoppable = true, .Release = FileSystemRelease, .Restart = FileSystemRestart };
const PLATFORM_DRIVER gDiskImageDriver = {
  .ImageName = "DiskImageBlockIo", .DriverName = u"Disk Image Block I/O Driver", .BusDriver = false,
  .Stoppable = true, .Release = DiskRelease, .Restart = DiskRestart };
// The one bus driver of the three. It sets RemoveChild and no Release, because what it adds are
// child handles and not protocols on the disk's own handle.
const PLATFORM_DRIVER gPartitionDriver = {
  .ImageName = "PartitionDriver", .DriverName = u"GPT and MBR Partition Driver", .BusDriver = true,
  .Stoppable = true, .Restart = PartitionRestart, .RemoveChild = PartitionRemoveChild };

HOSTFW_DEVICE (mStorage) = DEVICE {
  .Name    = "storage",
  .Order   = DEVICE_ORDER_STORAGE,
  .Install = StorageInstall,
  .Drivers = { &gFileSystemDriver, &gDiskImageDriver, &gPartitionDriver },
  .Options = {
    { "--fs", "DIR", "a host directory as a file system (repeatable, in order)",
      [] (const std::string &Value, Options &Opts, std::string &) { Opts.Device<StorageOptions> ().FileSystems.push_back (Value); return true; } },
    { "--disk", "IMG", "a disk image as a block device (repeatable)",
      [] (const std::string &Value, Options &Opts, std::string &) { Opts.Device<StorageOptions> ().Disks.push_back (Value); return true; } },
    { kDiskAlignOption, "BYTES", "the I/O alignment every disk asks of its buffers (a power of 2; default none)",
      [] (const std::string &Value, Options &Opts, std::string &Error) {
        // Base 0 takes decimal and 0x notation, so 4096 and 0x1000 are the same. End shows where
        // parsing stopped.
        char              *End   = nullptr;
        unsigned long long Align = strtoull (Value.c_str (), &End, 0);
        // *End catches trailing text such as "4096k". Zero needs its own test because 0 & (0 - 1)
        // is 0 as well. 512 & 511 is 0 and passes; 768 & 767 is 512 and is refused.
        if (Value.empty () || *End != 0 || Align == 0 || Align > 0x10000 || (Align & (Align - 1)) != 0) {
          Error = std::string (kDiskAlignOption) + " takes a power of 2 up to 65536, not '" + Value + "'";
          return false;
        }
        // Assigned, not appended as for --fs and --disk, so when the option is repeated the last
        // value holds for every disk.
        Opts.DeviceValues[kDiskAlignOption] = { Value };
        return true;
      } },
    { kFsNoRenameOption, "", "the --fs volumes refuse renames and moves (as some FAT drivers do)",
      [] (const std::string &, Options &Opts, std::string &) {
        Opts.DeviceValues[kFsNoRenameOption] = { "" };
        return true;
      } },
  },
};

}  // namespace hostfw
