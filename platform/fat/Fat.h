// The FAT image's three drivers: Disk I/O on every block device, a child block device per MBR or
// GPT partition, and the FAT12/16/32 file system (simple file system and file protocols) on the
// Disk I/O of every partition or whole-disk volume.
//
//   DiskIo.cpp      byte-granular I/O over block I/O, with a bounce buffer for partial blocks
//   Partition.cpp   MBR (with extended partitions) and GPT (both headers, CRCs) children
//   FatVolume.cpp   boot sector, the FAT and its cache, cluster chains, data I/O, FSInfo
//   FatDir.cpp      directory entries: long names, short-name generation, lookup, add, remove
//   FatFile.cpp     the file protocol
//   FatInfo.cpp     GetInfo/SetInfo: file, file-system and volume-label records, rename
//   FatDrivers.cpp  the three driver bindings and their names
#pragma once

#include <Uefi.h>

#include <Guid/FileInfo.h>
#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DiskIo.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/PartitionInfo.h>
#include <Protocol/SimpleFileSystem.h>
#include <support/base/BaseLib.h>

constexpr UINT32
FatSignature (const char (&Text)[5])
{
  return (UINT32)(UINT8)Text[0] | (UINT32)(UINT8)Text[1] << 8 | (UINT32)(UINT8)Text[2] << 16 |
         (UINT32)(UINT8)Text[3] << 24;
}

// ---- Disk I/O ----------------------------------------------------------------------------------

struct DISK_IO {
  static constexpr UINT32 SIGNATURE = FatSignature ("DkIo");
  UINT32                 Signature;
  EFI_DISK_IO_PROTOCOL   DiskIo;
  EFI_BLOCK_IO_PROTOCOL *BlockIo;
  UINT8                 *Bounce;        // BounceSize bytes, page aligned
  UINTN                  BounceSize;
};

// ---- Partitions --------------------------------------------------------------------------------

struct PARTITION {
  static constexpr UINT32 SIGNATURE = FatSignature ("Part");
  UINT32                       Signature;
  EFI_HANDLE                   Handle;
  EFI_BLOCK_IO_PROTOCOL        BlockIo;
  EFI_BLOCK_IO_MEDIA           Media;
  EFI_BLOCK_IO_PROTOCOL       *ParentBlockIo;
  UINT64                       Start;          // first block on the parent
  EFI_DEVICE_PATH_PROTOCOL    *DevicePath;
  EFI_PARTITION_INFO_PROTOCOL  Info;
};

// A partition found in a table, before it gets a handle.
struct FOUND_PARTITION {
  UINT32                      Number;          // GPT entry index + 1; MBR 1-4, logical 5...
  UINT64                      Start;
  UINT64                      Blocks;
  UINT8                       Signature[16];
  UINT8                       MbrType;
  UINT8                       SignatureType;
  EFI_PARTITION_INFO_PROTOCOL Info;
};

// The most partitions one disk gets children for (GPT entries, logical MBR partitions).
constexpr UINT32 PARTITION_MAX = 1024;
constexpr UINT32 PARTITION_MAX_LOGICAL = 128;

// Reads the partition tables of a disk (GPT first, then MBR) into Found (PARTITION_MAX room);
// the count found.
UINT32 PartitionScan (EFI_BLOCK_IO_PROTOCOL *BlockIo, EFI_DISK_IO_PROTOCOL *DiskIo, FOUND_PARTITION *Found);

// ---- FAT on-disk records -----------------------------------------------------------------------

#pragma pack(push, 1)
struct FAT_DIRENT {
  UINT8  Name[11];
  UINT8  Attributes;
  UINT8  CaseFlags;         // 0x08: base in lower case, 0x10: extension in lower case
  UINT8  CreateTenths;
  UINT16 CreateTime;
  UINT16 CreateDate;
  UINT16 AccessDate;
  UINT16 FirstClusterHigh;
  UINT16 WriteTime;
  UINT16 WriteDate;
  UINT16 FirstClusterLow;
  UINT32 FileSize;
};

struct FAT_LFN {
  UINT8  Ordinal;
  UINT8  Name1[10];
  UINT8  Attributes;        // FAT_ATTR_LFN
  UINT8  Type;              // 0
  UINT8  Checksum;
  UINT8  Name2[12];
  UINT16 FirstCluster;      // 0
  UINT8  Name3[4];
};
#pragma pack(pop)
static_assert (sizeof (FAT_DIRENT) == 32 && sizeof (FAT_LFN) == 32 && offsetof (FAT_DIRENT, FileSize) == 28 &&
               offsetof (FAT_LFN, Checksum) == 13 && offsetof (FAT_LFN, Name3) == 28);

constexpr UINT8 FAT_ATTR_READ_ONLY = 0x01;
constexpr UINT8 FAT_ATTR_HIDDEN    = 0x02;
constexpr UINT8 FAT_ATTR_SYSTEM    = 0x04;
constexpr UINT8 FAT_ATTR_VOLUME_ID = 0x08;
constexpr UINT8 FAT_ATTR_DIRECTORY = 0x10;
constexpr UINT8 FAT_ATTR_ARCHIVE   = 0x20;
constexpr UINT8 FAT_ATTR_LFN       = 0x0F;
constexpr UINT8 FAT_ATTR_LFN_MASK  = 0x3F;
constexpr UINT8 FAT_DELETED        = 0xE5;
constexpr UINT32 FAT_LFN_CHARS     = 13;
constexpr UINT32 FAT_NAME_MAX      = 255;
// A directory holds at most 65536 entries (2 MiB).
constexpr UINT32 FAT_DIR_MAX_ENTRIES = 65536;
constexpr UINT64 FAT_FILE_MAX        = 0xFFFFFFFFull;

// ---- Volume and open files ---------------------------------------------------------------------

enum FAT_TYPE { Fat12 = 12, Fat16 = 16, Fat32 = 32 };

// FAT sectors kept in memory, direct-mapped by sector number.
constexpr UINT32 FAT_CACHE_SLOTS = 64;

struct FAT_OFILE;

struct FAT_VOLUME {
  static constexpr UINT32 SIGNATURE = FatSignature ("FatV");
  UINT32                           Signature;
  EFI_HANDLE                       Handle;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL  FileSystem;
  EFI_DISK_IO_PROTOCOL            *DiskIo;
  EFI_BLOCK_IO_PROTOCOL           *BlockIo;
  UINT32                           MediaId;
  BOOLEAN                          ReadOnly;
  BOOLEAN                          Released;     // the driver stopped; freed when the last file closes
  FAT_TYPE                         Type;
  UINT32                           SectorSize;
  UINT32                           ClusterSize;
  UINT64                           FatOffset;    // bytes from the volume's start
  UINT32                           FatSectors;   // per FAT
  UINT8                            FatCount;
  UINT64                           RootOffset;   // FAT12/16: the fixed root directory
  UINT32                           RootEntries;
  UINT32                           RootCluster;  // FAT32
  UINT64                           DataOffset;
  UINT32                           ClusterCount;
  UINT32                           MaxCluster;   // ClusterCount + 1
  UINT32                           FreeCount;
  UINT32                           NextFree;
  UINT64                           FsInfoOffset; // 0: none
  UINT32                           LabelOffset;  // of the label in the boot sector
  UINT8                           *Cache;        // FAT_CACHE_SLOTS sectors
  UINT32                           CacheSector[FAT_CACHE_SLOTS];   // ~0u: empty
  BOOLEAN                          CacheDirty[FAT_CACHE_SLOTS];
  BOOLEAN                          FsInfoDirty;
  UINT8                           *ClusterBuffer;   // one cluster of zeros (growth, new directories)
  UINT8                           *DirCache;        // one sector of directory entries
  UINT64                           DirCacheOffset;  // ~0ull: empty
  LIST_ENTRY                       OFiles;
  UINT32                           OpenFiles;    // file handles
  FAT_OFILE                       *Root;
};

// A directory entry as found: where it is and what it says.
struct FAT_FOUND {
  UINT32     Index;         // of the short entry
  UINT32     LfnStart;      // first long-name entry (== Index when none)
  FAT_DIRENT Entry;
  CHAR16     Name[FAT_NAME_MAX + 1];
  CHAR16     ShortName[13];
};

// One open file or directory, shared by every handle on it.
struct FAT_OFILE {
  LIST_ENTRY  Link;              // in the volume's OFiles
  UINT32      References;        // handles and open children
  FAT_VOLUME *Volume;
  FAT_OFILE  *Parent;            // NULL for the root
  UINT32      EntryIndex;        // the short entry in Parent
  UINT32      LfnStart;
  FAT_DIRENT  Entry;
  CHAR16      Name[FAT_NAME_MAX + 1];
  BOOLEAN     Directory;
  BOOLEAN     Deleted;
  UINT32      FirstCluster;      // 0: none (or the FAT12/16 root)
  UINT64      Size;              // files
  BOOLEAN     ChainChecked;      // the chain was found long enough for Size, without a loop
  UINT32      HintIndex;         // the last cluster walked to: its index in the chain and number
  UINT32      HintCluster;
};

struct FAT_IFILE {
  static constexpr UINT32 SIGNATURE = FatSignature ("FatI");
  UINT32             Signature;
  EFI_FILE_PROTOCOL  File;
  FAT_OFILE         *OFile;
  UINT64             Position;      // files: bytes; directories: the next entry index
  BOOLEAN            Writable;
};

// Volume (FatVolume.cpp).
EFI_STATUS FatMount (EFI_DISK_IO_PROTOCOL *DiskIo, EFI_BLOCK_IO_PROTOCOL *BlockIo, FAT_VOLUME **Volume);
VOID       FatUnmount (FAT_VOLUME *Volume);
EFI_STATUS FatDiskRead (FAT_VOLUME *Volume, UINT64 Offset, UINTN Size, VOID *Buffer);
EFI_STATUS FatDiskWrite (FAT_VOLUME *Volume, UINT64 Offset, UINTN Size, const VOID *Buffer);
EFI_STATUS FatGetEntry (FAT_VOLUME *Volume, UINT32 Cluster, UINT32 *Value);
EFI_STATUS FatSetEntry (FAT_VOLUME *Volume, UINT32 Cluster, UINT32 Value);
BOOLEAN    FatIsEnd (FAT_VOLUME *Volume, UINT32 Value);
UINT32     FatEndMark (FAT_VOLUME *Volume);
// The cluster after Cluster: EFI_END_OF_FILE at the chain's end, EFI_VOLUME_CORRUPTED for a free,
// bad or out-of-range link.
EFI_STATUS FatNextCluster (FAT_VOLUME *Volume, UINT32 Cluster, UINT32 *Next);
// The Index-th cluster of OFile's chain (EFI_END_OF_FILE when the chain is shorter).
EFI_STATUS FatClusterAt (FAT_OFILE *OFile, UINT32 Index, UINT32 *Cluster);
// The number of clusters in OFile's chain.
EFI_STATUS FatChainLength (FAT_OFILE *OFile, UINT32 *Length);
// Makes OFile's chain Clusters long (new clusters zeroed when Zero); updates FirstCluster.
EFI_STATUS FatSetChainLength (FAT_OFILE *OFile, UINT32 Clusters, BOOLEAN Zero);
EFI_STATUS FatFreeChain (FAT_VOLUME *Volume, UINT32 First);
UINT64     FatClusterOffset (FAT_VOLUME *Volume, UINT32 Cluster);
// Reads or writes Size bytes of OFile's data at Position (within its allocated chain).
EFI_STATUS FatDataIo (FAT_OFILE *OFile, BOOLEAN Write, UINT64 Position, UINTN Size, VOID *Buffer);
// Writes the FAT cache to every FAT copy and the FSInfo sector.
EFI_STATUS FatFlushVolume (FAT_VOLUME *Volume);
EFI_STATUS FatReadLabel (FAT_VOLUME *Volume, CHAR16 *Label);   // 12 characters of room
EFI_STATUS FatWriteLabel (FAT_VOLUME *Volume, const CHAR16 *Label);

// Directories (FatDir.cpp).
UINT32     FatFirstClusterOf (const FAT_DIRENT *Entry, FAT_TYPE Type);
VOID       FatSetFirstCluster (FAT_DIRENT *Entry, UINT32 Cluster);
EFI_STATUS FatDirRead (FAT_OFILE *Dir, UINT32 Index, VOID *Entry);
EFI_STATUS FatDirWrite (FAT_OFILE *Dir, UINT32 Index, const VOID *Entry);
// The next used entry from *Index on (long name assembled); EFI_NOT_FOUND at the end.
EFI_STATUS FatDirNext (FAT_OFILE *Dir, UINT32 *Index, FAT_FOUND *Found);
EFI_STATUS FatDirFind (FAT_OFILE *Dir, const CHAR16 *Name, FAT_FOUND *Found);
// Adds an entry named Name (long-name entries and a unique short name made for it) from the
// short entry Entry; *Found describes it afterwards.
EFI_STATUS FatDirAdd (FAT_OFILE *Dir, const CHAR16 *Name, const FAT_DIRENT *Entry, FAT_FOUND *Found);
EFI_STATUS FatDirRemove (FAT_OFILE *Dir, UINT32 LfnStart, UINT32 Index);
BOOLEAN    FatDirIsEmpty (FAT_OFILE *Dir);
// A name a file can get: 1-255 characters, none of the reserved ones, not "." or "..".
BOOLEAN    FatNameValid (const CHAR16 *Name);
BOOLEAN    FatNamesEqual (const CHAR16 *Left, const CHAR16 *Right);
BOOLEAN    FatCharIn (const CHAR16 *Set, CHAR16 Char);
UINT8      FatChecksum (const UINT8 *ShortName);
VOID       FatShortNameText (const FAT_DIRENT *Entry, CHAR16 *Text);
// Today's date and time as FAT stamps.
VOID       FatNow (UINT16 *Date, UINT16 *Time, UINT8 *Tenths);
VOID       FatTimeToEfi (UINT16 Date, UINT16 Time, UINT8 Tenths, EFI_TIME *Out);
BOOLEAN    FatTimeFromEfi (const EFI_TIME *Time, UINT16 *Date, UINT16 *Stamp);

// Open files (FatFile.cpp, FatInfo.cpp).
FAT_OFILE *FatOFileOpen (FAT_OFILE *Parent, const FAT_FOUND *Found);
VOID       FatOFileRelease (FAT_OFILE *OFile);
EFI_STATUS FatOFileUpdateEntry (FAT_OFILE *OFile);
EFI_STATUS FatOpenRoot (FAT_VOLUME *Volume, EFI_FILE_PROTOCOL **Root);
EFI_STATUS FatResize (FAT_OFILE *OFile, UINT64 Size);
EFI_STATUS FatGetInfo (FAT_IFILE *IFile, EFI_GUID *Type, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS FatSetInfo (FAT_IFILE *IFile, EFI_GUID *Type, UINTN BufferSize, VOID *Buffer);
EFI_STATUS FatBuildFileInfo (FAT_VOLUME *Volume, const FAT_DIRENT *Entry, const CHAR16 *Name, BOOLEAN Root,
                             UINTN *BufferSize, VOID *Buffer);
// Walks Path from Start: the directory it ends in (referenced) and the last name in it (empty
// when the path names that directory).
EFI_STATUS FatWalkPath (FAT_OFILE *Start, const CHAR16 *Path, FAT_OFILE **Dir, CHAR16 *Last);

// Drivers (FatDrivers.cpp).
extern EFI_DRIVER_BINDING_PROTOCOL gDiskIoDriverBinding;
extern EFI_DRIVER_BINDING_PROTOCOL gPartitionDriverBinding;
extern EFI_DRIVER_BINDING_PROTOCOL gFatDriverBinding;
EFI_STATUS FatInstallDrivers (EFI_HANDLE ImageHandle);
