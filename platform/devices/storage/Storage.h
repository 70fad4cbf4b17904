// hostfw's storage: host directories as FAT-like simple file systems (--fs DIR) and disk images
// as block devices with a child handle per GPT or MBR partition (--disk IMG).
//
//   StorageInstall.cpp    handles and device paths of both kinds
//   HostNames.cpp         host names <-> UCS-2, FAT name rules, case-insensitive comparison
//   HostVolume.cpp        a directory as a volume: paths kept beneath it, attributes, label
//   HostFile.cpp          the file protocol over a volume
//   HostFileInfo.cpp      EFI_FILE_INFO, the file-system records, times, SetInfo
//   BlockDevice.cpp       block I/O over an image file or a partition of it, disk information
//   PartitionTable.cpp    GPT (with CRC checks and the backup header) and MBR (with EBR chains)
//   StorageDriver.cpp     the three drivers' Stop and Start, the options, the registration
#pragma once

#include "devices/Devices.h"

#include <Guid/FileInfo.h>
#include <Protocol/BlockIo.h>
#include <Protocol/DiskInfo.h>
#include <Protocol/PartitionInfo.h>
#include <Protocol/SimpleFileSystem.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace hostfw {

// Device options kept in Options::DeviceValues: every disk's I/O alignment, and volumes that
// refuse renames (tests of firmware whose file systems do both).
constexpr const char *kDiskAlignOption  = "--disk-align";
constexpr const char *kFsNoRenameOption = "--fs-no-rename";

// ---- Names (HostNames.cpp) --------------------------------------------------------------------

// FAT's longest name, in characters.
constexpr size_t kFatNameMax = 255;

// A host name (UTF-8 bytes) as UCS-2; false when it is not valid UTF-8, needs a character outside
// the basic plane, or is no valid FAT long name (such entries stay invisible on the volume).
bool HostNameToUefi (const std::string &Host, std::u16string *Name);
// A UCS-2 name as UTF-8; false for an unpaired surrogate.
bool UefiNameToHost (const std::u16string &Name, std::string *Host);
// A FAT long name: 1..255 characters, no control character, none of \ / : * ? " < > |.
bool FatNameValid (const std::u16string &Name);
// FAT drops trailing periods and blanks of a name ("a.txt. " is "a.txt").
std::u16string FatNameTrim (const std::u16string &Name);
bool NamesEqualIgnoringCase (const std::u16string &Left, const std::u16string &Right);
// A UCS-2 string of at most MaxLength characters ending at a NUL; false when no NUL comes first.
bool BoundedString (const CHAR16 *String, size_t MaxLength, std::u16string *Out);

// ---- Volumes (HostVolume.cpp) -----------------------------------------------------------------

// The FAT attribute bits a host file cannot carry in its mode, plus a creation time that the
// host cannot set; kept in the extended attribute "user.hostfw.fat" of the file or, where the
// host refuses extended attributes, in memory for the life of the machine.
struct StoredAttributes {
  bool   Present = false;       // false: nothing stored (defaults apply)
  UINT8  Attributes = 0;        // EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE
  bool   HasCreateTime = false;
  INT64  CreateSeconds = 0;
  UINT32 CreateNanoseconds = 0;
};

struct HostFile;

struct HostVolume {
  static constexpr UINT32 kSignature = 0x6C6F5648;   // "HVol"
  UINT32                          Signature = kSignature;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL FileSystem;
  std::string                     Directory;        // as given with --fs
  int                             RootFd = -1;      // O_PATH descriptor of the directory
  EFI_HANDLE                      Handle = nullptr;
  std::vector<UINT8>              DevicePath;
  EFI_PARTITION_INFO_PROTOCOL     PartitionInfo;
  bool                            ExtendedAttributes = true;   // false once the host refused them
  std::map<std::pair<dev_t, ino_t>, StoredAttributes> MemoryAttributes;
  bool                            HasMemoryLabel = false;
  std::u16string                  MemoryLabel;
};

// Opens Path (host names joined by '/', "" for the root) beneath the volume's root: symbolic
// links are followed only while they stay inside; -1 with errno (EXDEV for an escape) otherwise.
int VolumeOpen (HostVolume *Volume, const std::string &Path, int Flags, mode_t Mode = 0);
// Tests: false makes paths be walked one name at a time with links refused, as on a kernel
// without openat2.
void VolumeUseOpenat2 (bool Use);
// Reopens an O_PATH descriptor of a regular file (for reading, or reading and writing) or of a
// directory (for reading) so that its data and extended attributes can be used; -1 with errno
// when that is not possible.
int VolumeReopen (int PathFd, bool Write = false);
std::string VolumeJoin (const std::vector<std::string> &Components);
std::string VolumeJoin (const std::vector<std::string> &Components, const std::string &Name);

// How a name looked up in a directory turned out.
enum class LookupResult { Found, Missing, Invisible };
// Finds Name in the directory Components: the exact host name first, else the first entry (in
// byte order) equal to it ignoring case. Invisible: the entry exists but is not a regular file or
// directory inside the volume (a device, a socket, a link leading out).
LookupResult VolumeLookup (HostVolume *Volume, const std::vector<std::string> &Components, const std::u16string &Name,
                           std::string *HostName);
// The visible entries of the directory Components in byte order of their host names.
bool VolumeList (HostVolume *Volume, const std::vector<std::string> &Components, std::vector<std::string> *Names);

bool VolumeReadOnly (HostVolume *Volume);
StoredAttributes AttributesLoad (HostVolume *Volume, int Fd, const struct stat &Stat);
bool AttributesStore (HostVolume *Volume, int Fd, const struct stat &Stat, const StoredAttributes &Stored);
void AttributesForget (HostVolume *Volume, const struct stat &Stat);
std::u16string VolumeLabel (HostVolume *Volume);
EFI_STATUS VolumeSetLabel (HostVolume *Volume, const std::u16string &Label);

// An errno of a host call as the status the file protocol answers with.
EFI_STATUS StatusFromErrno (int Error);

// ---- Files (HostFile.cpp, HostFileInfo.cpp) ---------------------------------------------------

// The largest file FAT can hold; writes and resizes beyond it answer EFI_VOLUME_FULL.
constexpr UINT64 kFatFileSizeMax = 0xFFFFFFFFULL;

struct HostFile {
  static constexpr UINT32 kSignature = 0x6C694648;   // "HFil"
  UINT32                   Signature = kSignature;
  EFI_FILE_PROTOCOL        File;
  HostVolume              *Volume = nullptr;
  std::vector<std::string> Components;     // host names from the root; empty for the root
  int                      Fd = -1;        // O_RDONLY or O_RDWR (files), O_RDONLY (directories)
  bool                     Directory = false;
  bool                     Writable = false;
  bool                     Deleted = false;   // deleted through another handle
  UINT64                   Position = 0;
  // A directory being read: the entries (".", ".." and host names) taken at position 0.
  bool                     ListingTaken = false;
  std::vector<std::string> Listing;
  size_t                   ListingIndex = 0;
};

// Opens the root of Volume (OpenVolume).
EFI_STATUS FileOpenRoot (HostVolume *Volume, EFI_FILE_PROTOCOL **Root);
// Closes every file handle still open (a machine torn down).
void FilesForget ();
// The file Components named was deleted through Deleter: the other handles of it answer
// EFI_DEVICE_ERROR from now on.
void FilesMarkDeleted (const HostFile *Deleter, const std::vector<std::string> &Components);
// Components (a file or a directory) was renamed to Renamed: every handle of it or beneath it
// follows.
void FilesRenamed (HostVolume *Volume, const std::vector<std::string> &Components,
                   const std::vector<std::string> &Renamed);
// The live file handle behind a protocol pointer, or nullptr (a misuse is reported).
HostFile *FileFromProtocol (EFI_FILE_PROTOCOL *This, const char *Service);

// EFI_FILE_INFO of the file behind Fd, named Name, as bytes.
EFI_STATUS FileInfoBuild (HostVolume *Volume, int Fd, bool Root, const std::u16string &Name, std::vector<UINT8> *Info);
EFI_STATUS FileGetInfo (HostFile *File, const EFI_GUID &Type, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS FileSetInfo (HostFile *File, const EFI_GUID &Type, UINTN BufferSize, const VOID *Buffer);
// Resolves Path (UEFI separators) from Start: components stay beneath the root, ".." at the
// root stays there. On success *Parent names the directory and *Name the last element (empty
// when the path names Parent itself); *Found tells whether that element exists.
// A last element that is no valid FAT name is never found.
EFI_STATUS FileResolve (HostVolume *Volume, const std::vector<std::string> &Start, const std::u16string &Path,
                        std::vector<std::string> *Parent, std::u16string *Name, std::string *HostName,
                        LookupResult *Found);
// The longest path the file protocol takes, in characters.
constexpr size_t kPathMax = 4096;

// ---- Times (HostFileInfo.cpp) -----------------------------------------------------------------

// A host time (seconds and nanoseconds since 1970 UTC) as EFI_TIME in UTC (TimeZone 0).
EFI_TIME TimeFromHost (INT64 Seconds, UINT32 Nanoseconds);
// EFI_TIME to host time: an unspecified zone is the machine clock's zone; false for an invalid time.
bool TimeToHost (const EFI_TIME &Time, INT64 *Seconds, UINT32 *Nanoseconds);
bool TimeIsZero (const EFI_TIME &Time);

// ---- Partitions (PartitionTable.cpp) ----------------------------------------------------------

struct FoundPartition {
  UINT32                      Number = 0;     // GPT entry index + 1; MBR 1-4, logical 5...
  UINT64                      Start  = 0;     // first block on the disk
  UINT64                      Blocks = 0;
  UINT8                       Signature[16] = {};
  UINT8                       MbrType       = 0;
  UINT8                       SignatureType = 0;
  EFI_PARTITION_INFO_PROTOCOL Info          = {};
};

// Reads Count blocks from Lba into Buffer; false on a host error.
using BlockReader = std::function<bool (UINT64 Lba, UINT64 Count, void *Buffer)>;

// The partitions of a disk of LastBlock + 1 blocks of BlockSize bytes. Problems found on the way
// (bad CRC, the backup header used, an entry outside the disk) are added to *Notes.
std::vector<FoundPartition> PartitionScan (const BlockReader &Read, UINT32 BlockSize, UINT64 LastBlock,
                                           std::vector<std::string> *Notes);

// ---- Block devices (BlockDevice.cpp) ----------------------------------------------------------

struct BlockDevice {
  static constexpr UINT32 kSignature = 0x6B6C4248;   // "HBlk"
  UINT32                      Signature = kSignature;
  EFI_BLOCK_IO_PROTOCOL       BlockIo;
  EFI_BLOCK_IO_MEDIA          Media;
  EFI_DISK_INFO_PROTOCOL      DiskInfo;        // whole disks only
  EFI_PARTITION_INFO_PROTOCOL PartitionInfo;   // partitions only
  UINT8                       Identify[EFI_DISK_INFO_ATA_IDENTIFY_SIZE];
  std::string                 Image;
  int                         Fd = -1;         // shared by a disk and its partitions; the disk closes it
  UINT64                      FirstBlock = 0;  // where the device starts in the image
  UINT32                      Port = 0;        // the SATA port of the disk
  BlockDevice                *Parent = nullptr;
  EFI_HANDLE                  Handle = nullptr;
  std::vector<UINT8>          DevicePath;
};

// Opens Image as a disk on SATA port Port: nullptr (and *Error) when it cannot be used.
BlockDevice *BlockDeviceOpenDisk (const std::string &Image, UINT32 Port, std::string *Error);
// A partition of Disk as its own block device.
BlockDevice *BlockDeviceOpenPartition (BlockDevice *Disk, const FoundPartition &Partition);
// Every block device made so far, then forgets them.
void BlockDevicesForget ();

// ---- Device paths (StorageInstall.cpp) -----------------------------------------------------------

// PciRoot(0x0)/Pci(Device,0x0)/Sata(Port,0xFFFF,0x0), without the end node.
std::vector<UINT8> StorageControllerPath (UINT8 PciDevice, UINT16 Port);
void DevicePathAppendHardDrive (std::vector<UINT8> *Path, const FoundPartition &Partition);
void DevicePathAppendEnd (std::vector<UINT8> *Path);

// The volumes and disks StorageInstall () made (tests look at them).
const std::vector<HostVolume *> &StorageVolumes ();
const std::vector<BlockDevice *> &StorageDisks ();
// Every partition device made so far; one whose child handle was removed has a NULL Handle.
const std::vector<BlockDevice *> &StoragePartitions ();

// Reads Disk's partition table and installs a child handle per partition (what the partition
// driver's Start does; devices/drivers/PlatformDrivers.h).
void StoragePartitionsInstall (BlockDevice *Disk);

// Installs a volume per --fs directory and a disk per --disk image (StorageInstall.cpp).
void StorageInstall ();

// ---- Drivers, options and registration (StorageDriver.cpp) ----------------------------------

extern const PLATFORM_DRIVER gFileSystemDriver;   // the simple file system of each volume
extern const PLATFORM_DRIVER gDiskImageDriver;    // block I/O and disk information of each disk
extern const PLATFORM_DRIVER gPartitionDriver;    // a child handle per partition of each disk

}  // namespace hostfw
