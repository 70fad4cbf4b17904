// Expanding short-form device paths on hostfw's disks, partitions and directories: the hard-drive
// cache "HDDP", file-path and media short forms, USB WWID and class forms, URI and load-file
// paths, and RAM disks of downloaded disk images.
#include "FakeDevices.h"

#include "devices/storage/Storage.h"

#include <Protocol/RamDisk.h>
#include <Protocol/SimpleFileSystem.h>

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <hii/UefiUtilityLib.h>

#include <filesystem>

using namespace bmtest;

namespace {

std::vector<std::u16string>
Expansions (const std::u16string &ShortForm, size_t Limit = 20)
{
  BYTES Path = PathFromText (ShortForm);
  std::vector<std::u16string> Results;
  EFI_DEVICE_PATH_PROTOCOL *Previous = nullptr;
  for (size_t Round = 0; Round < Limit; Round++) {
    EFI_DEVICE_PATH_PROTOCOL *Next = BmExpandLoadOptionPath (AsPath (Path), Previous);
    FreePool (Previous);
    if (Next == nullptr) {
      break;
    }
    Results.push_back (PathText (Next));
    Previous = Next;
  }
  return Results;
}

// The HDDP instances as text, most recent first.
std::vector<std::u16string>
CachedInstances ()
{
  BYTES Cache;
  if (!GetVariable (u"HDDP", &Cache, nullptr, BmHddpVariableGuid)) {
    return {};
  }
  return InstanceTexts ((const EFI_DEVICE_PATH_PROTOCOL *)Cache.data ());
}

// The text of a device path without its leading controller part: its hard-drive node on.
std::u16string
HardDriveShortForm (const std::u16string &FullText)
{
  return FullText.substr (FullText.find (u"HD("));
}

// Four disks of four partitions and a directory holding the boot file; a partition gets a file
// system (the directory's) when the test asks.
class BmExpandDiskTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    std::vector<std::string> Disks;
    for (UINT32 Disk = 0; Disk < 4; Disk++) {
      std::string Path = mScratch / ("disk" + std::to_string (Disk) + ".img");
      MakeMbrDisk (Path, 0xD15C0000 + Disk, 4);
      Disks.push_back (Path);
    }
    WriteHostFile (mScratch / "files/boot.efi", { 1, 2, 3 });
    StartMachine ({ { mScratch / "files" }, Disks });
    ASSERT_EQ (hostfw::StoragePartitions ().size (), 16u);
  }
  void TearDown () override { StopMachine (); }

  // Partition Index (0-15) carries the directory's file system; its full path as text.
  std::u16string Bootable (size_t Index)
  {
    hostfw::BlockDevice *Partition = hostfw::StoragePartitions ()[Index];
    EXPECT_EQ (gBS->InstallProtocolInterface (&Partition->Handle, &gEfiSimpleFileSystemProtocolGuid,
                                              EFI_NATIVE_INTERFACE, &hostfw::StorageVolumes ()[0]->FileSystem),
               EFI_SUCCESS);
    return PathText ((const EFI_DEVICE_PATH_PROTOCOL *)Partition->DevicePath.data ());
  }

  ScratchDirectory mScratch;
};

TEST_F (BmExpandDiskTest, HardDriveShortFormIsResolvedAndCached)
{
  const std::u16string Full = Bootable (6);
  EXPECT_EQ (Expansions (HardDriveShortForm (Full) + u"/\\boot.efi"),
             (std::vector<std::u16string> { Full + u"/\\boot.efi" }));
  EXPECT_EQ (CachedInstances (), (std::vector<std::u16string> { Full }));

  // Resolved again from the cache: nothing to rewrite.
  VariableWriteSpy Spy;
  EXPECT_EQ (Expansions (HardDriveShortForm (Full) + u"/\\boot.efi").size (), 1u);
  EXPECT_TRUE (Spy.Writes ().empty ());
}

TEST_F (BmExpandDiskTest, CacheMovesTheUsedInstanceToTheFrontAndKeepsTwelve)
{
  std::vector<std::u16string> Resolved;
  for (size_t Index = 0; Index < 13; Index++) {
    Resolved.push_back (Bootable (Index));
    ASSERT_EQ (Expansions (HardDriveShortForm (Resolved.back ()) + u"/\\boot.efi").size (), 1u) << Index;
  }
  // The 13th resolution dropped the oldest; the newest is first.
  std::vector<std::u16string> Cache = CachedInstances ();
  ASSERT_EQ (Cache.size (), 12u);
  EXPECT_EQ (Cache.front (), Resolved[12]);
  EXPECT_EQ (Cache.back (), Resolved[1]);

  // Resolving through the third cached instance moves it to the front.
  EXPECT_EQ (Expansions (HardDriveShortForm (Cache[2]) + u"/\\boot.efi").size (), 1u);
  std::vector<std::u16string> After = CachedInstances ();
  ASSERT_EQ (After.size (), 12u);
  EXPECT_EQ (After[0], Cache[2]);
  EXPECT_EQ (After[1], Cache[0]);
  EXPECT_EQ (After[2], Cache[1]);
  EXPECT_EQ (After[3], Cache[3]);
}

TEST_F (BmExpandDiskTest, UnmatchedPartitionLeavesTheCacheAlone)
{
  const std::u16string Full = Bootable (0);
  ASSERT_EQ (Expansions (HardDriveShortForm (Full) + u"/\\boot.efi").size (), 1u);
  VariableWriteSpy Spy;
  // A signature no disk has, and a partition that matches but holds no file system.
  EXPECT_TRUE (Expansions (u"HD(1,MBR,0x0BADBEEF,0x800,0x400)/\\boot.efi").empty ());
  std::u16string NoFileSystem = PathText ((const EFI_DEVICE_PATH_PROTOCOL *)hostfw::StoragePartitions ()[9]->DevicePath.data ());
  EXPECT_TRUE (Expansions (HardDriveShortForm (NoFileSystem) + u"/\\boot.efi").empty ());
  for (const std::u16string &Name : Spy.Writes ()) {
    EXPECT_NE (Name, u"HDDP");
  }
  EXPECT_EQ (CachedInstances (), (std::vector<std::u16string> { Full }));
}

TEST_F (BmExpandDiskTest, MalformedCacheIsDeletedAndRebuilt)
{
  for (const BYTES &Bad : { BYTES { 1, 2, 3 }, BYTES { 0x04, 0x01, 0x00, 0x00 }, BYTES { 0x7F, 0x01, 4, 0 } }) {
    PutVariable (u"HDDP", Bad, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, BmHddpVariableGuid);
    EXPECT_TRUE (Expansions (u"HD(1,MBR,0x0BADBEEF,0x800,0x400)/\\boot.efi").empty ());
    EXPECT_FALSE (HasVariable (u"HDDP", BmHddpVariableGuid));
  }
  const std::u16string Full = Bootable (3);
  EXPECT_EQ (Expansions (HardDriveShortForm (Full) + u"/\\boot.efi").size (), 1u);
  EXPECT_EQ (CachedInstances (), (std::vector<std::u16string> { Full }));
}

// A disk's own path (a media path on block I/O): the default file on each of its file systems,
// in handle order, after block 0 was read once.
TEST_F (BmExpandDiskTest, MediaPathOfADiskGivesEachFileSystem)
{
  const std::u16string First  = Bootable (4);
  const std::u16string Second = Bootable (6);
  std::u16string Disk = First.substr (0, First.find (u"/HD("));
  EXPECT_EQ (Expansions (Disk), (std::vector<std::u16string> { First + u"/\\EFI\\BOOT\\BOOTAA64.EFI",
                                                              Second + u"/\\EFI\\BOOT\\BOOTAA64.EFI" }));
  // A path that ends at a file system: its default file only.
  EXPECT_EQ (Expansions (First), (std::vector<std::u16string> { First + u"/\\EFI\\BOOT\\BOOTAA64.EFI" }));
}

TEST (BmExpand, FilePathShortFormTriesRemovableThenFixedThenOtherFileSystems)
{
  ScratchDirectory Scratch;
  std::filesystem::create_directories (Scratch / "d");
  StartMachine ({ { Scratch / "d" } });
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = &hostfw::StorageVolumes ()[0]->FileSystem;
  AddDevice (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)")->WithBlockIo (FALSE)->WithProtocol (&gEfiSimpleFileSystemProtocolGuid, FileSystem);
  AddDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)")->WithBlockIo (TRUE)->WithProtocol (&gEfiSimpleFileSystemProtocolGuid, FileSystem);
  std::u16string Volume = PathText ((const EFI_DEVICE_PATH_PROTOCOL *)hostfw::StorageVolumes ()[0]->DevicePath.data ());
  EXPECT_EQ (Expansions (u"\\x.efi"),
             (std::vector<std::u16string> { u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)/\\x.efi",
                                            u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)/\\x.efi",
                                            Volume + u"/\\x.efi" }));
  StopMachine ();
}

TEST (BmExpand, UsbWwidMatchesTheTailOfTheSerialNumber)
{
  ScratchDirectory Scratch;
  std::filesystem::create_directories (Scratch / "d");
  StartMachine ({ { Scratch / "d" } });
  auto Stick = [] (const char16_t *Port, const std::u16string &Serial) {
    return AddDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(" + std::u16string (Port) + u",0x0)")
        ->WithUsb (0x0781, 0x5567, u"Maker", u"Stick", Serial)
        ->WithBlockIo (TRUE)
        ->WithProtocol (&gEfiSimpleFileSystemProtocolGuid, &hostfw::StorageVolumes ()[0]->FileSystem);
  };
  Stick (u"0x1", u"AB12345678");
  Stick (u"0x2", u"99945678");
  Stick (u"0x3", u"5678X");
  std::vector<std::u16string> Found = Expansions (u"UsbWwid(0x781,0x5567,0x0,\"45678\")");
  EXPECT_EQ (Found, (std::vector<std::u16string> { u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)/\\EFI\\BOOT\\BOOTAA64.EFI",
                                                   u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)/\\EFI\\BOOT\\BOOTAA64.EFI" }));
  // Longer than any device's serial number: nothing; another product: nothing.
  EXPECT_TRUE (Expansions (u"UsbWwid(0x781,0x5567,0x0,\"1299945678\")").empty ());
  EXPECT_TRUE (Expansions (u"UsbWwid(0x781,0x5568,0x0,\"45678\")").empty ());
  // The class form: mass storage of any vendor.
  EXPECT_EQ (Expansions (u"UsbClass(0xFFFF,0xFFFF,0x8,0x6,0x50)").size (), 3u);
  EXPECT_TRUE (Expansions (u"UsbClass(0xFFFF,0xFFFF,0x3,0xFF,0xFF)").empty ());
  StopMachine ();
}

// ---- Load files, URIs and RAM disks ----------------------------------------------------------

// A RAM disk protocol that registers a disk as a child handle with block I/O and a file system,
// and unregisters it again.
struct FAKE_RAM_DISK {
  EFI_RAM_DISK_PROTOCOL Protocol;
  std::vector<std::pair<FAKE_DEVICE *, UINT64>> Disks;   // device, start
  UINTN Unregistered = 0;
};
FAKE_RAM_DISK                    mRamDisk;
EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *mRamDiskFileSystem = nullptr;

EFI_STATUS EFIAPI
FakeRamDiskUnregister (EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  for (auto &Disk : mRamDisk.Disks) {
    if (Disk.first != nullptr && PathBytes (DevicePath) == Disk.first->Path) {
      VOID *FileSystem = nullptr;
      gBS->HandleProtocol (Disk.first->Handle, &gEfiSimpleFileSystemProtocolGuid, &FileSystem);
      gBS->UninstallMultipleProtocolInterfaces (Disk.first->Handle, &gEfiDevicePathProtocolGuid, Disk.first->Path.data (),
                                                &gEfiBlockIoProtocolGuid, &Disk.first->BlockIo,
                                                &gEfiSimpleFileSystemProtocolGuid, FileSystem, nullptr);
      Disk.first = nullptr;
      mRamDisk.Unregistered++;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// A load file serving a disk image: the size first, then the download, registered as a RAM disk.
LOAD_FILE_HANDLER
DiskImageServer (const std::u16string &HandlePath, UINTN ImageSize, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr)
{
  return [HandlePath, ImageSize, FileSystem] (const EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *Size, VOID *Buffer) -> EFI_STATUS {
    if (Buffer == nullptr || *Size < ImageSize) {
      *Size = ImageSize;
      return EFI_WARN_FILE_SYSTEM;
    }
    UINT64 Start = (UINT64)(UINTN)Buffer, End = Start + ImageSize - 1;
    CHAR16 Node[96];
    UnicodeFormatPrint (Node, sizeof Node, u"/RamDisk(0x%lx,0x%lx,0,77AB535A-45FC-624B-5560-F7B281D1F96E)", Start, End);
    FAKE_DEVICE *Disk = AddDevice (HandlePath + (const char16_t *)Node)->WithBlockIo (TRUE);
    Disk->WithProtocol (&gEfiSimpleFileSystemProtocolGuid, FileSystem != nullptr ? FileSystem : mRamDiskFileSystem);
    mRamDisk.Disks.push_back ({ Disk, Start });
    return EFI_SUCCESS;
  };
}

LOAD_FILE_HANDLER
PlainFileServer (UINTN FileSize)
{
  return [FileSize] (const EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *Size, VOID *Buffer) -> EFI_STATUS {
    if (Buffer == nullptr || *Size < FileSize) {
      *Size = FileSize;
      return EFI_BUFFER_TOO_SMALL;
    }
    memset (Buffer, 0, FileSize);
    *Size = FileSize;
    return EFI_SUCCESS;
  };
}

class BmLoadFileTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    std::filesystem::create_directories (mScratch / "d");
    WriteHostFile (mScratch / "boot/EFI/BOOT/BOOTAA64.EFI", ReadHostFile (ImagePath ("BootTargetApp")));
    StartMachine ({ { mScratch / "d", mScratch / "boot" } });
    mRamDisk            = {};
    mRamDisk.Protocol   = { nullptr, FakeRamDiskUnregister };
    mRamDiskFileSystem  = &hostfw::StorageVolumes ()[0]->FileSystem;
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiRamDiskProtocolGuid, EFI_NATIVE_INTERFACE, &mRamDisk.Protocol),
               EFI_SUCCESS);
  }
  void TearDown () override { StopMachine (); }

  ScratchDirectory mScratch;
};

const std::u16string kNic1 = u"PciRoot(0x0)/Pci(0x2,0x0)/MAC(001122334455,0x1)/IPv4(0.0.0.0,0x0,DHCP,0.0.0.0,0.0.0.0,0.0.0.0)/Uri()";
const std::u16string kNic2 = u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(001122334466,0x1)/IPv4(0.0.0.0,0x0,DHCP,0.0.0.0,0.0.0.0,0.0.0.0)/Uri()";

TEST_F (BmLoadFileTest, UriGivesEveryLoadFileInHandleOrder)
{
  AddDevice (kNic1)->WithLoadFile (PlainFileServer (100));
  AddDevice (kNic2)->WithLoadFile (PlainFileServer (100));
  EXPECT_EQ (Expansions (u"Uri(http://example.com/boot.efi)"), (std::vector<std::u16string> { kNic1, kNic2 }));
  // A full path to the load file is its single candidate.
  EXPECT_EQ (Expansions (kNic2), (std::vector<std::u16string> { kNic2 }));
}

TEST_F (BmLoadFileTest, DiskImagesBecomeRamDisksAndSkippedOnesAreReleased)
{
  AddDevice (kNic1)->WithLoadFile (DiskImageServer (kNic1, 3 * 4096 + 5));
  AddDevice (kNic2)->WithLoadFile (DiskImageServer (kNic2, 4096));
  BYTES Uri = PathFromText (u"Uri(http://example.com/disk.img)");
  EFI_DEVICE_PATH_PROTOCOL *First = BmExpandLoadOptionPath (AsPath (Uri), nullptr);
  ASSERT_NE (First, nullptr);
  std::u16string FirstText = PathText (First);
  EXPECT_EQ (FirstText.substr (0, kNic1.size () + 13), kNic1 + u"/VirtualDisk(");
  EXPECT_NE (FirstText.find (u"\\EFI\\BOOT\\BOOTAA64.EFI"), std::u16string::npos);
  EXPECT_EQ (mRamDisk.Unregistered, 0u);

  // The boot path refuses it and releases its disk; the next candidate downloads NIC 1's image
  // again (to the same pages), passes over it releasing that disk, and gives NIC 2's.
  EFI_DEVICE_PATH_PROTOCOL *FirstDisk = BmGetRamDiskPath (First);
  ASSERT_NE (FirstDisk, nullptr);
  EXPECT_EQ (PathText (FirstDisk).find (u"\\EFI"), std::u16string::npos);
  BmReleaseRamDisk (FirstDisk);
  FreePool (FirstDisk);
  EXPECT_EQ (mRamDisk.Unregistered, 1u);
  EFI_DEVICE_PATH_PROTOCOL *Second = BmExpandLoadOptionPath (AsPath (Uri), First);
  ASSERT_NE (Second, nullptr);
  EXPECT_EQ (PathText (Second).substr (0, kNic2.size () + 13), kNic2 + u"/VirtualDisk(");
  EXPECT_EQ (mRamDisk.Unregistered, 2u);
  EXPECT_EQ (BmExpandLoadOptionPath (AsPath (Uri), Second), nullptr);
  EXPECT_EQ (BmGetRamDiskPath (AsPath (PathFromText (kNic1))), nullptr);
  FreePool (First);
  FreePool (Second);
  // Whatever is still registered is released through its own path.
  for (auto &Disk : mRamDisk.Disks) {
    if (Disk.first != nullptr) {
      EFI_DEVICE_PATH_PROTOCOL *Path = BmGetRamDiskPath ((EFI_DEVICE_PATH_PROTOCOL *)Disk.first->Path.data ());
      ASSERT_NE (Path, nullptr);
      BmReleaseRamDisk (Path);
      FreePool (Path);
    }
  }
}

// A URI boot whose first download holds no image: that disk is released before the next
// candidate, whose image boots; the disk it booted from is released after the image returned.
TEST_F (BmLoadFileTest, BootReleasesTheDiskOfARefusedImage)
{
  AddDevice (kNic1)->WithLoadFile (DiskImageServer (kNic1, 2 * 4096));
  AddDevice (kNic2)->WithLoadFile (DiskImageServer (kNic2, 2 * 4096, &hostfw::StorageVolumes ()[1]->FileSystem));
  BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"HTTP", u"Uri(http://example.com/disk.img)");
  BmBootOption (&Option);
  EXPECT_EQ (Option.Status, EFI_SUCCESS);
  EXPECT_TRUE (HasVariable (u"BootTargetRan", { 0x3B6C0E52, 0x91D4, 0x4A7F, { 0x8E, 0x21, 0x6F, 0x0D, 0x5C, 0x9A, 0x2B, 0x47 } }));
  size_t StillRegistered = 0;
  for (auto &Disk : mRamDisk.Disks) {
    StillRegistered += Disk.first != nullptr;
  }
  EXPECT_EQ (StillRegistered, 0u) << mRamDisk.Disks.size () << " disks registered";
  BmReleaseLoadOption (&Option);
}

// A stored option may name a RAM disk of any address: a refused image behind it releases nothing
// that the RAM disk protocol did not register, and nothing crashes.
TEST_F (BmLoadFileTest, RamDiskNamedByAStoredPathIsNotFreedBlindly)
{
  AddDevice (kNic1)->WithLoadFile ([] (const EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *, VOID *) { return EFI_NOT_FOUND; });
  const std::u16string Disk = kNic1 + u"/VirtualDisk(0x12340000,0x12340FFF,0)";
  AddDevice (Disk)->WithBlockIo (TRUE)->WithProtocol (&gEfiSimpleFileSystemProtocolGuid, mRamDiskFileSystem);
  BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"Stored", Disk + u"/\\missing.efi");
  BmBootOption (&Option);
  EXPECT_EQ (Option.Status, EFI_NOT_FOUND);
  EXPECT_EQ (mRamDisk.Unregistered, 0u);
  BmReleaseLoadOption (&Option);
  // A RAM disk node too short to hold its addresses is no RAM disk.
  BYTES Short = PathFromText (kNic1);
  Short.insert (Short.end () - 4, { MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, 4, 0 });
  EXPECT_EQ (BmGetRamDiskPath (AsPath (Short)), nullptr);
}

TEST_F (BmLoadFileTest, LoadFileThatServesNothingGivesNothing)
{
  AddDevice (kNic1)->WithLoadFile ([] (const EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *, VOID *) { return EFI_NOT_FOUND; });
  EXPECT_TRUE (Expansions (u"Uri(http://example.com/x)").empty ());
  EXPECT_TRUE (Expansions (kNic1).empty ());
  // A disk image that no RAM disk takes: the pages are freed, nothing is returned.
  AddDevice (kNic2)->WithLoadFile ([] (const EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *Size, VOID *Buffer) {
    *Size = 8192;
    return Buffer == nullptr ? EFI_WARN_FILE_SYSTEM : EFI_SUCCESS;
  });
  EXPECT_TRUE (Expansions (kNic2).empty ());
}

}  // namespace
