// The storage devices of the hosted machine. Each --fs directory is a GPT partition of its own
// disk on the SATA controller at Pci(0x1,0x0):
//   PciRoot(0x0)/Pci(0x1,0x0)/Sata(N,0xFFFF,0x0)/HD(1,GPT,<GUID from the directory's path>,0x800,size)
// carrying the simple file system and partition information. Each --disk image is a disk on the
// controller at Pci(0x2,0x0), PciRoot(0x0)/Pci(0x2,0x0)/Sata(N,0xFFFF,0x0), with block I/O and
// disk information, and a child handle per partition with its HD() node, block I/O and
// partition information.
#include "devices/storage/Storage.h"
#include "devices/drivers/PlatformDrivers.h"
#include "core/TestInputs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include "devices/storage/StorageOptions.h"

namespace hostfw {

namespace {

// Turns the directory and image options into UEFI handles. StorageInstall drops what an earlier
// start left behind, then runs VolumeInstall for the directories and DiskInstall for the images,
// with the option's position as SATA port. DiskInstall goes on to StoragePartitionsInstall, which
// scans the image and hands what it finds to PartitionInstall. All share one process-wide State
// (), which VolumeOpenVolume searches to recognise a volume. Device paths are byte vectors built
// front to back: controller nodes, a hard drive node for partitions, then the end node.
constexpr UINT8  kFileSystemController = 0x1;
constexpr UINT8  kDiskController       = 0x2;
constexpr UINT64 kVolumeStart          = 0x800;   // where a partition usually starts on a disk

// Volumes are allocated in VolumeInstall and deleted in StorageForget. Disks and Partitions come
// from the block device functions; StorageForget drops these pointers without deleting them
// itself. An entry is added after its protocols are installed, so its Handle is set.
struct StorageState {
  std::vector<HostVolume *>  Volumes;
  std::vector<BlockDevice *> Disks;
  std::vector<BlockDevice *> Partitions;
};

StorageState &
State ()
{
  // Never destroyed: volumes and disks may be used until the process ends.
  static auto *S = new StorageState;
  return *S;
}

// Copies the raw bytes, so Node must be a packed UEFI structure: in a device path each node
// follows the last without a gap.
template <typename Node>
void
PutNode (std::vector<UINT8> *Path, const Node &Value)
{
  const auto *Bytes = reinterpret_cast<const UINT8 *> (&Value);
  Path->insert (Path->end (), Bytes, Bytes + sizeof (Node));
}

// A node's length is two little-endian bytes, and the callers here write 0 as the high one. That
// holds for nodes below 256 bytes: a hard drive node of 42 bytes is stored as 42, 0.
constexpr UINT8
LengthLow (size_t Size)
{
  return (UINT8)Size;
}

EFI_STATUS EFIAPI
VolumeOpenVolume (EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root)
{
  // The volume is found by comparing addresses, so a copy of the protocol structure is not
  // recognised and ends in Misuse. A null Root on a known volume is a plain parameter error.
  for (HostVolume *Volume : State ().Volumes) {
    if (&Volume->FileSystem == This) {
      if (Root == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      return FileOpenRoot (Volume, Root);
    }
  }
  Misuse ("OpenVolume called on %p, which is no file system of hostfw", (void *)This);
  return EFI_INVALID_PARAMETER;
}

UINT64
Fnv1a (const std::string &Text, UINT64 Seed)
{
  // Seed alters the starting value, which lets VolumeSignature take two different 64-bit halves
  // from one text. Bytes are read as unsigned, so characters from 0x80 up are not sign-extended
  // into the hash.
  UINT64 Hash = 0xCBF29CE484222325ULL ^ Seed;
  for (unsigned char Char : Text) {
    Hash ^= Char;
    Hash *= 0x100000001B3ULL;
  }
  return Hash;
}

// A version-4-shaped GUID that stays the same for the same directory from run to run, so that
// boot options naming the partition keep finding it.
void
VolumeSignature (const std::string &Key, UINT8 *Signature)
{
  UINT64 Halves[2] = { Fnv1a (Key, 0), Fnv1a (Key, 0x9E3779B97F4A7C15ULL) };
  memcpy (Signature, Halves, 16);
  // The GUID's third field is stored low byte first, so the version digit is the high half of byte
  // 7: 0x3C becomes 0x4C. The variant is the top two bits of byte 8: 0xFF becomes 0xBF.
  Signature[7] = (UINT8)((Signature[7] & 0x0F) | 0x40);
  Signature[8] = (UINT8)((Signature[8] & 0x3F) | 0x80);
}

bool
VolumeInstall (const std::string &Directory, UINT16 Port)
{
  // O_PATH needs no read permission on the directory itself, so success here does not prove that
  // it can be listed; VolumeReopen below tests that.
  int RootFd = open (Directory.c_str (), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (RootFd < 0) {
    fprintf (stderr, "hostfw: --fs %s: %s\n", Directory.c_str (), strerror (errno));
    return false;
  }
  TestInputDirectory (Directory);
  // A directory that cannot be listed would be an empty volume: say so now.
  int Listing = VolumeReopen (RootFd);
  if (Listing < 0) {
    fprintf (stderr, "hostfw: --fs %s: cannot read the directory: %s\n", Directory.c_str (), strerror (errno));
    close (RootFd);
    return false;
  }
  close (Listing);
  auto *Volume       = new HostVolume;
  Volume->FileSystem = { EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION, VolumeOpenVolume };
  Volume->Directory  = Directory;
  Volume->RootFd     = RootFd;

  char        Resolved[PATH_MAX];
  // The GUID is derived from the resolved path, so a relative name or a symbolic link gives the
  // same one as the full path. If resolving fails, the text as given is used.
  std::string Key = realpath (Directory.c_str (), Resolved) != nullptr ? std::string (Resolved) : Directory;
  // With /data at ports 0 and 1 the keys are /data and /data#1. A third at port 2 becomes /data#2:
  // after the first match Key no longer equals /data, so the suffix is not added again for port 1.
  for (HostVolume *Other : State ().Volumes) {
    char OtherResolved[PATH_MAX];
    if (realpath (Other->Directory.c_str (), OtherResolved) != nullptr && Key == OtherResolved) {
      Key += "#" + std::to_string (Port);   // the same directory twice: two partitions all the same
    }
  }
  FoundPartition Partition;
  Partition.Number = 1;
  Partition.Start  = kVolumeStart;
  struct statvfs FileSystem;
  UINT64         Bytes = fstatvfs (RootFd, &FileSystem) == 0 ? (UINT64)FileSystem.f_blocks * FileSystem.f_frsize : 0;
  // At least one block is reported, even when the size is unknown, because EndingLBA below is
  // inclusive: 0 blocks would put it before StartingLBA. One block gives 0x800 for both.
  Partition.Blocks        = Bytes / 512 > 0 ? Bytes / 512 : 1;
  Partition.MbrType       = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
  Partition.SignatureType = SIGNATURE_TYPE_GUID;
  VolumeSignature (Key, Partition.Signature);

  EFI_PARTITION_INFO_PROTOCOL &Info = Volume->PartitionInfo;
  Info                              = {};
  Info.Revision                     = EFI_PARTITION_INFO_PROTOCOL_REVISION;
  Info.Type                         = PARTITION_TYPE_GPT;
  Info.System                       = 1;   // the machine's FAT volumes are its system partitions
  EFI_PARTITION_ENTRY Entry         = {};
  Entry.PartitionTypeGUID           = gEfiPartTypeSystemPartGuid;
  memcpy (&Entry.UniquePartitionGUID, Partition.Signature, sizeof (EFI_GUID));
  Entry.StartingLBA = Partition.Start;
  Entry.EndingLBA   = Partition.Start + Partition.Blocks - 1;
  std::string    Base = Key.substr (Key.find_last_of ('/') + 1);
  std::u16string Name;
  if (!HostNameToUefi (Base, &Name)) {
    Name = u"hostfw";
  }
  // At most 35 of the field's 36 characters are filled, and Entry started zeroed, so the name ends
  // in a null character.
  memcpy (Entry.PartitionName, Name.data (), std::min<size_t> (Name.size (), 35) * sizeof (CHAR16));
  Info.Info.Gpt = Entry;

  // The path must be complete before the install: the handle database keeps the pointer from data
  // (), and a later append could move the bytes.
  Volume->DevicePath = StorageControllerPath (kFileSystemController, Port);
  DevicePathAppendHardDrive (&Volume->DevicePath, Partition);
  DevicePathAppendEnd (&Volume->DevicePath);

  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices ()->InstallMultipleProtocolInterfaces (
    &Handle, &gEfiDevicePathProtocolGuid, Volume->DevicePath.data (), &gEfiSimpleFileSystemProtocolGuid,
    &Volume->FileSystem, &gEfiPartitionInfoProtocolGuid, &Volume->PartitionInfo, nullptr);
  // The volume is not in State () yet, so it is released here. Returning true keeps this from
  // counting as an unusable option, and StorageInstall goes on.
  if (EFI_ERROR (Status)) {
    DebugLog ("storage: --fs %s: installing the protocols failed (0x%llx)", Directory.c_str (),
              (unsigned long long)Status);
    close (RootFd);
    delete Volume;
    return true;
  }
  Volume->Handle = Handle;
  State ().Volumes.push_back (Volume);
  PlatformDriverManage (gFileSystemDriver, Handle, &gEfiDevicePathProtocolGuid, "Host directory " + Directory);
  return true;
}

// Needs Disk->Handle to be set, as the new handle is registered as its child. The path starts with
// the same three nodes as the disk's. A failure is logged, and the caller continues with the next
// partition.
void
PartitionInstall (BlockDevice *Disk, const FoundPartition &Partition)
{
  BlockDevice *Device = BlockDeviceOpenPartition (Disk, Partition);
  Device->DevicePath  = StorageControllerPath (kDiskController, (UINT16)Disk->Port);
  DevicePathAppendHardDrive (&Device->DevicePath, Partition);
  DevicePathAppendEnd (&Device->DevicePath);
  EFI_BOOT_SERVICES *Services = BootServices ();
  EFI_HANDLE         Handle   = nullptr;
  EFI_STATUS         Status   = Services->InstallMultipleProtocolInterfaces (
    &Handle, &gEfiDevicePathProtocolGuid, Device->DevicePath.data (), &gEfiBlockIoProtocolGuid, &Device->BlockIo,
    &gEfiPartitionInfoProtocolGuid, &Device->PartitionInfo, nullptr);
  if (EFI_ERROR (Status)) {
    DebugLog ("storage: --disk %s: installing partition %u failed (0x%llx)", Disk->Image.c_str (),
              (unsigned)Partition.Number, (unsigned long long)Status);
    return;
  }
  Device->Handle = Handle;
  State ().Partitions.push_back (Device);
  // The partition is a child of the disk, made by the partition driver.
  const char *Kind = Partition.Info.Type == PARTITION_TYPE_GPT   ? "GPT"
                     : Partition.Info.Type == PARTITION_TYPE_MBR ? "MBR"
                                                                 : "Other";
  PlatformDriverAddChild (gPartitionDriver, Disk->Handle, Handle,
                          std::string (Kind) + " partition " + std::to_string (Partition.Number));
}

bool
DiskInstall (const std::string &Image, UINT32 Port)
{
  std::string  Error;
  BlockDevice *Disk = BlockDeviceOpenDisk (Image, Port, &Error);
  if (Disk == nullptr) {
    fprintf (stderr, "hostfw: --disk %s: %s\n", Image.c_str (), Error.c_str ());
    return false;
  }
  Disk->DevicePath = StorageControllerPath (kDiskController, (UINT16)Port);
  DevicePathAppendEnd (&Disk->DevicePath);
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices ()->InstallMultipleProtocolInterfaces (
    &Handle, &gEfiDevicePathProtocolGuid, Disk->DevicePath.data (), &gEfiBlockIoProtocolGuid, &Disk->BlockIo,
    &gEfiDiskInfoProtocolGuid, &Disk->DiskInfo, nullptr);
  if (EFI_ERROR (Status)) {
    DebugLog ("storage: --disk %s: installing the protocols failed (0x%llx)", Image.c_str (), (unsigned long long)Status);
    return true;
  }
  Disk->Handle = Handle;
  // The handle and the partition driver's registration come before the scan, because
  // PartitionInstall adds children to gPartitionDriver under Disk->Handle.
  State ().Disks.push_back (Disk);
  PlatformDriverManage (gDiskImageDriver, Handle, &gEfiDevicePathProtocolGuid, "Disk image " + Image);
  PlatformDriverManage (gPartitionDriver, Handle, &gEfiBlockIoProtocolGuid, "Partitions of " + Image);
  StoragePartitionsInstall (Disk);
  return true;
}

}  // namespace

void
StoragePartitionsInstall (BlockDevice *Disk)
{
  const std::string &Image     = Disk->Image;
  const UINT32       BlockSize = Disk->Media.BlockSize;
  // Lba and Count are in the disk's block size: at 512 bytes, block 2 with a count of 32 reads
  // 16384 bytes from offset 1024. A short read is reported as a failure, not as a partly filled
  // buffer.
  BlockReader  Read      = [Disk, BlockSize] (UINT64 Lba, UINT64 Count, void *Buffer) {
    size_t Size = (size_t)(Count * BlockSize);
    return pread (Disk->Fd, Buffer, Size, (off_t)(Lba * BlockSize)) == (ssize_t)Size;
  };
  std::vector<std::string>    Notes;
  std::vector<FoundPartition> Partitions = PartitionScan (Read, BlockSize, Disk->Media.LastBlock, &Notes);
  for (const std::string &Note : Notes) {
    DebugLog ("storage: --disk %s: %s", Image.c_str (), Note.c_str ());
  }
  for (const FoundPartition &Partition : Partitions) {
    PartitionInstall (Disk, Partition);
  }
}

namespace {

// After this, pointers taken earlier from StorageVolumes () are dangling. On a first start the
// lists are empty and only the two outer forget calls have anything to do.
void
StorageForget ()
{
  FilesForget ();
  for (HostVolume *Volume : State ().Volumes) {
    close (Volume->RootFd);
    Volume->Signature = 0;
    delete Volume;
  }
  State ().Volumes.clear ();
  State ().Disks.clear ();
  State ().Partitions.clear ();
  BlockDevicesForget ();
}

}  // namespace

// The result has no end node, so that a hard drive node can still follow; callers finish it with
// DevicePathAppendEnd. The nodes take 12, 6 and 10 bytes, and a complete partition path 28 + 42 +
// 4 = 74.
std::vector<UINT8>
StorageControllerPath (UINT8 PciDevice, UINT16 Port)
{
  std::vector<UINT8>   Path;
  ACPI_HID_DEVICE_PATH Root = { { ACPI_DEVICE_PATH, ACPI_DP, { LengthLow (sizeof (ACPI_HID_DEVICE_PATH)), 0 } },
                                EISA_PNP_ID (0x0A03), 0 };
  // This node holds the function number before the device number, hence the 0 ahead of PciDevice.
  PCI_DEVICE_PATH      Pci  = { { HARDWARE_DEVICE_PATH, HW_PCI_DP, { LengthLow (sizeof (PCI_DEVICE_PATH)), 0 } }, 0,
                                PciDevice };
  SATA_DEVICE_PATH     Sata = { { MESSAGING_DEVICE_PATH, MSG_SATA_DP, { LengthLow (sizeof (SATA_DEVICE_PATH)), 0 } },
                                Port, 0xFFFF, 0 };
  PutNode (&Path, Root);
  PutNode (&Path, Pci);
  PutNode (&Path, Sata);
  return Path;
}

// Belongs between StorageControllerPath and DevicePathAppendEnd, since nodes are only added at the
// back. The size is a count of blocks, not the last block.
void
DevicePathAppendHardDrive (std::vector<UINT8> *Path, const FoundPartition &Partition)
{
  HARDDRIVE_DEVICE_PATH Node = {};
  Node.Header                = { MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, { LengthLow (sizeof (HARDDRIVE_DEVICE_PATH)), 0 } };
  Node.PartitionNumber       = Partition.Number;
  Node.PartitionStart        = Partition.Start;
  Node.PartitionSize         = Partition.Blocks;
  memcpy (Node.Signature, Partition.Signature, sizeof (Node.Signature));
  Node.MBRType       = Partition.MbrType;
  Node.SignatureType = Partition.SignatureType;
  PutNode (Path, Node);
}

void
DevicePathAppendEnd (std::vector<UINT8> *Path)
{
  EFI_DEVICE_PATH_PROTOCOL End = { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { END_DEVICE_PATH_LENGTH, 0 } };
  PutNode (Path, End);
}

// Refers to the live list, whose contents change when StorageInstall runs again.
const std::vector<HostVolume *> &
StorageVolumes ()
{
  return State ().Volumes;
}

const std::vector<BlockDevice *> &
StorageDisks ()
{
  return State ().Disks;
}

const std::vector<BlockDevice *> &
StoragePartitions ()
{
  return State ().Partitions;
}

void
StorageInstall ()
{
  StorageForget ();   // a machine restarted in the same process starts from nothing
  if (BootServices () == nullptr) {
    return;
  }
  // Every unusable --fs and --disk is named, then the machine does not start: a volume left out
  // would move every later one.
  const StorageOptions &Opts = MachineOptions ().Device<StorageOptions> ();
  bool                  Good = true;
  for (size_t Index = 0; Index < Opts.FileSystems.size (); Index++) {
    // The call stands left of && so that it runs even when Good is already false. The port is the
    // option's position, so a rejected directory at 0 leaves the next one at port 1.
    Good = VolumeInstall (Opts.FileSystems[Index], (UINT16)Index) && Good;
  }
  for (size_t Index = 0; Index < Opts.Disks.size (); Index++) {
    Good = DiskInstall (Opts.Disks[Index], (UINT32)Index) && Good;
  }
  if (!Good) {
    MachineExit (ExitUsage);
  }
}

}  // namespace hostfw
