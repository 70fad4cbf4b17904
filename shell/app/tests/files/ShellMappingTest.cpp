// Mappings on hostfw's file systems and disks: FSn:, BLKn: and consistent names, "path", the
// map members, current directories and shell paths to device paths and back.
#include <shell/testmachine/ShellMachine.h>

#include <shell/app/ShellInfo.h>
#include <shell/app/ShellProtocol.h>
#include <shell/app/ShellProtocolFiles.h>
#include <shell/cmdlib/ShellMapList.h>
#include <shell/lib/ShellLib.h>

#include <Protocol/BlockIo.h>

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

namespace {

using namespace shelltest;

std::vector<std::string>
MapNames ()
{
  std::vector<std::string> Names;
  for (LIST_ENTRY *Link = GetFirstNode (&ShellMapList); !IsNull (&ShellMapList, Link);
       Link = GetNextNode (&ShellMapList, Link)) {
    Names.push_back (Narrow (reinterpret_cast<ShellMapEntry *> (Link)->MapName));
  }
  return Names;
}

std::string
PathText (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  CHAR16     *Text   = DevicePathToText (Path, FALSE, FALSE);
  std::string Result = Narrow (Text);
  FreePool (Text);
  return Result;
}

// The name in the last node of a device path, when it is a file-path node.
std::string
LastFileNode (EFI_DEVICE_PATH_PROTOCOL *Path)
{
  if (Path == nullptr) {
    return "<null>";
  }
  const EFI_DEVICE_PATH_PROTOCOL *Last = nullptr;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    Last = Node;
  }
  if (Last == nullptr || DevicePathType (Last) != MEDIA_DEVICE_PATH || DevicePathSubType (Last) != MEDIA_FILEPATH_DP) {
    return "<no file node>";
  }
  std::u16string Name;
  const UINT8   *Bytes = reinterpret_cast<const UINT8 *> (Last) + 4;
  for (UINTN Offset = 0; Offset + 1 < DevicePathNodeLength (Last) - 4; Offset += 2) {
    CHAR16 Character = (CHAR16)(Bytes[Offset] | Bytes[Offset + 1] << 8);
    if (Character == 0) {
      break;
    }
    Name.push_back (Character);
  }
  return Narrow (Name.c_str ());
}

class ShellMappingTest : public ShellMachine {
protected:
  ScratchDirectory Disks;
};

TEST_F (ShellMappingTest, DefaultAndConsistentNamesForVolumesAndDisks)
{
  std::string FirstDisk  = Disks / "one.img";
  std::string SecondDisk = Disks / "two.img";
  if (!MakeGptDisk (FirstDisk, 2) || !MakeGptDisk (SecondDisk, 1)) {
    GTEST_SKIP () << "sfdisk cannot make the disk images";
  }
  Boot ({ { FirstVolume.Path, SecondVolume.Path }, { FirstDisk, SecondDisk }, {} });

  // Volumes are partitions on Pci(0x1,0x0) (hardware path 0), SATA ports 0 and 1; the disks sit on
  // Pci(0x2,0x0) and carry no file system, so they get default names only.
  const std::vector<std::string> Expected = {
    "FS0:", "HD0a65535a1:", "FS1:", "HD0b65535a1:", "BLK0:", "BLK1:", "BLK2:", "BLK3:", "BLK4:",
  };
  EXPECT_EQ (MapNames (), Expected);
  EXPECT_EQ (Variable (u"path"), "FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\;FS1:\\efi\\tools\\;FS1:\\efi\\boot\\;FS1:\\");

  // BLKn: follow the device-path text: a disk, then its partitions, then the next disk.
  const char *BlockPaths[] = {
    "PciRoot(0x0)/Pci(0x2,0x0)/Sata(0x0,0xFFFF,0x0)",
    "PciRoot(0x0)/Pci(0x2,0x0)/Sata(0x0,0xFFFF,0x0)/HD(1,",
    "PciRoot(0x0)/Pci(0x2,0x0)/Sata(0x0,0xFFFF,0x0)/HD(2,",
    "PciRoot(0x0)/Pci(0x2,0x0)/Sata(0x1,0xFFFF,0x0)",
    "PciRoot(0x0)/Pci(0x2,0x0)/Sata(0x1,0xFFFF,0x0)/HD(1,",
  };
  for (UINTN Index = 0; Index < 5; Index++) {
    std::u16string Name = Wide ("BLK" + std::to_string (Index) + ":");
    std::string    Text = PathText (Shell->GetDevicePathFromMap (Name.c_str ()));
    EXPECT_EQ (Text.rfind (BlockPaths[Index], 0), 0u) << Text;
    EXPECT_EQ (Text.find ("/HD(") != std::string::npos, strchr (BlockPaths[Index], 'H') != nullptr) << Text;
  }

  // A partition is named by the driver of its disk, as that disk's child.
  EFI_DEVICE_PATH_PROTOCOL *Partition = DuplicateDevicePath (Shell->GetDevicePathFromMap (u"BLK1:"));
  EFI_DEVICE_PATH_PROTOCOL *Rest      = Partition;
  EFI_HANDLE                Handle    = NULL;
  ASSERT_EQ (gBS->LocateDevicePath (&gEfiBlockIoProtocolGuid, &Rest, &Handle), EFI_SUCCESS);
  FreePool (Partition);
  CHAR16 *DeviceName = nullptr;
  ASSERT_EQ (Shell->GetDeviceName (Handle, EFI_DEVICE_NAME_USE_COMPONENT_NAME, (CHAR8 *)"en", &DeviceName), EFI_SUCCESS);
  EXPECT_EQ (Narrow (DeviceName), "GPT partition 1");
  FreePool (DeviceName);

  // Both names of a volume, in list order; the path is ended after its instance.
  EFI_DEVICE_PATH_PROTOCOL *Copy   = DuplicateDevicePath (Shell->GetDevicePathFromMap (u"fs1"));
  EFI_DEVICE_PATH_PROTOCOL *Walker = Copy;
  EXPECT_EQ (Narrow (Shell->GetMapFromDevicePath (&Walker)), "FS1:;HD0b65535a1:");
  EXPECT_TRUE (IsDevicePathEnd (Walker));
  FreePool (Copy);

  // A rebuild gives the same names and "path" again, nothing older kept.
  ShellInternalSetEnv (u"path", u"stale:\\", TRUE);
  ASSERT_EQ (ShellCmdCreateInitialMappings (), EFI_SUCCESS);
  EXPECT_EQ (MapNames (), Expected);
  EXPECT_EQ (Variable (u"path"), "FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\;FS1:\\efi\\tools\\;FS1:\\efi\\boot\\;FS1:\\");
}

TEST_F (ShellMappingTest, FindMapEntryNeedsTheColon)
{
  BootVolumes ();
  EXPECT_NE (ShellCmdFindMapEntry (u"fs0:"), nullptr);
  EXPECT_EQ (ShellCmdFindMapEntry (u"FS0"), nullptr);
  EXPECT_NE (Shell->GetDevicePathFromMap (u"FS0"), nullptr);   // the member adds the colon
  EXPECT_EQ (Shell->GetDevicePathFromMap (u"FS9:"), nullptr);
}

TEST_F (ShellMappingTest, ShellPathsToDevicePaths)
{
  BootVolumes ();
  struct CASE {
    const char16_t *Path;
    const char     *FileNode;
  };
  const CASE Cases[] = {
    { u"fs0:\\", "\\" },
    { u"fs0:/", "\\" },
    { u"fs0:x", "x" },   // one character after the mapping is a file, not the root
    { u"fs0:", "" },
    { u"fs0:\\efi\\boot", "\\efi\\boot" },
    { u"HD0b65535a1:\\a.txt", "\\a.txt" },
    // The firmware gets the path cleaned: a ".." at the root stays there.
    { u"fs0:\\..\\a.txt", "\\a.txt" },
    { u"fs0:\\..\\..\\", "\\" },
    { u"fs0:\\efi\\..\\..\\boot\\.\\x", "\\boot\\x" },
    { u"fs0:/a//b", "\\a\\b" },
  };
  for (const CASE &Case : Cases) {
    EFI_DEVICE_PATH_PROTOCOL *Path = Shell->GetDevicePathFromFilePath (Case.Path);
    EXPECT_EQ (LastFileNode (Path), Case.FileNode) << Narrow (Case.Path);
    FreePool (Path);
  }
  EXPECT_EQ (Shell->GetDevicePathFromFilePath (u"fs7:\\a"), nullptr);
  EXPECT_EQ (Shell->GetDevicePathFromFilePath (u"BLK0:\\a"), nullptr);   // no disks: no such mapping

  // Relative paths start at the current directory; a leading '\' at its mapping's root.
  ASSERT_EQ (Shell->SetCurDir (NULL, u"fs0:\\a\\b"), EFI_SUCCESS);
  struct RELATIVE {
    const char16_t *Path;
    const char     *ShellPath;
  };
  const RELATIVE Relative[] = {
    { u"\\dir", "FS0:\\dir" },
    { u"dir", "FS0:\\a\\b\\dir" },
    { u"dir\\x.txt", "FS0:\\a\\b\\dir\\x.txt" },
  };
  for (const RELATIVE &Case : Relative) {
    EFI_DEVICE_PATH_PROTOCOL *Path = Shell->GetDevicePathFromFilePath (Case.Path);
    ASSERT_NE (Path, nullptr) << Narrow (Case.Path);
    CHAR16 *Back = Shell->GetFilePathFromDevicePath (Path);
    EXPECT_EQ (Narrow (Back), Case.ShellPath);
    FreePool (Back);
    FreePool (Path);
  }
  // A device path with a node that is not a file path has no shell path.
  EFI_DEVICE_PATH_PROTOCOL *Disk = DuplicateDevicePath (Shell->GetDevicePathFromMap (u"fs0:"));
  EXPECT_EQ (Narrow (Shell->GetFilePathFromDevicePath (Disk)), "FS0:");
  FreePool (Disk);
}

TEST_F (ShellMappingTest, CurrentDirectories)
{
  BootVolumes ();
  EXPECT_EQ (Shell->SetCurDir (NULL, NULL), EFI_INVALID_PARAMETER);

  // A mapping name makes that mapping current; its directory follows, without a final '\'.
  ASSERT_EQ (Shell->SetCurDir (NULL, u"fs1:\\tools\\"), EFI_SUCCESS);
  EXPECT_EQ (Variable (u"cwd"), "FS1:\\tools");
  EXPECT_EQ (Narrow (Shell->GetCurDir (NULL)), "FS1:\\tools");
  EXPECT_EQ (Narrow (Shell->GetCurDir (u"fs1:")), "FS1:\\tools");
  EXPECT_EQ (Narrow (Shell->GetCurDir (u"fs0:")), "FS0:");

  // Another mapping and back: a bare name keeps that mapping's directory.
  ASSERT_EQ (Shell->SetCurDir (NULL, u"fs0:\\a\\.\\b\\..\\c"), EFI_SUCCESS);
  EXPECT_EQ (Variable (u"cwd"), "FS0:\\a\\c");
  ASSERT_EQ (Shell->SetCurDir (NULL, u"fs1:"), EFI_SUCCESS);
  EXPECT_EQ (Variable (u"cwd"), "FS1:\\tools");

  // With a file system named, its directory changes; "cwd" only while it is current.
  ASSERT_EQ (Shell->SetCurDir (u"fs0:", u"x"), EFI_SUCCESS);
  EXPECT_EQ (Narrow (Shell->GetCurDir (u"fs0:")), "FS0:\\x");
  EXPECT_EQ (Variable (u"cwd"), "FS1:\\tools");
  ASSERT_EQ (Shell->SetCurDir (u"fs1", u"y\\"), EFI_SUCCESS);
  EXPECT_EQ (Variable (u"cwd"), "FS1:\\y");
  EXPECT_EQ (Shell->SetCurDir (u"fs1:", u"fs0:\\z"), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Shell->SetCurDir (u"fs9:", u"z"), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Shell->SetCurDir (NULL, u"fs9:\\z"), EFI_NOT_FOUND);

  // The root is the empty directory.
  ASSERT_EQ (Shell->SetCurDir (NULL, u"fs1:\\"), EFI_SUCCESS);
  EXPECT_EQ (Variable (u"cwd"), "FS1:");
}

TEST_F (ShellMappingTest, CurrentMappingNeverOutlivesItsEntry)
{
  BootVolumes ();
  ASSERT_EQ (Shell->SetCurDir (NULL, u"fs1:\\d"), EFI_SUCCESS);

  // SetMap of the current name to another device: the name stays current, on the new device.
  EFI_DEVICE_PATH_PROTOCOL *First = DuplicateDevicePath (Shell->GetDevicePathFromMap (u"fs0:"));
  ASSERT_EQ (Shell->SetMap (First, u"fs1:"), EFI_SUCCESS);
  EXPECT_EQ (ShellCurrentMapping, ShellCmdFindMapEntry (u"fs1:"));
  EXPECT_EQ (Shell->SetMap (First, u"fs1"), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Shell->SetMap (NULL, u"nothere:"), EFI_NOT_FOUND);

  // Deleting the current mapping leaves none; relative names then resolve to nothing.
  ASSERT_EQ (Shell->SetMap (NULL, u"FS1:"), EFI_SUCCESS);
  EXPECT_EQ (ShellCurrentMapping, nullptr);
  EXPECT_EQ (Shell->SetCurDir (NULL, u"x"), EFI_NOT_FOUND);

  // A name of 200 characters is a name like any other.
  std::u16string Long (199, u'n');
  Long += u":";
  ASSERT_EQ (Shell->SetMap (First, Long.c_str ()), EFI_SUCCESS);
  EXPECT_NE (Shell->GetDevicePathFromMap (Long.c_str ()), nullptr);
  ASSERT_EQ (Shell->SetCurDir (NULL, (Long + u"\\deep").c_str ()), EFI_SUCCESS);
  EXPECT_EQ (Variable (u"cwd"), Narrow ((Long + u"\\deep").c_str ()));
  FreePool (First);

  // A "cwd" without a mapping name: the rebuild picks no current mapping, and a relative path
  // has nothing to stand on.
  ShellInternalSetEnv (u"cwd", u"nomapping", TRUE);
  EXPECT_EQ (ShellCmdCreateInitialMappings (), EFI_UNSUPPORTED);
  EXPECT_EQ (ShellCurrentMapping, nullptr);
  EXPECT_EQ (Shell->GetDevicePathFromFilePath (u"a.txt"), nullptr);
  EXPECT_EQ (Shell->SetCurDir (NULL, u"x"), EFI_NOT_FOUND);
  ASSERT_EQ (ShellCmdCreateInitialMappings (), EFI_SUCCESS);
}

TEST_F (ShellMappingTest, SetMapRefusesDevicesWithoutStorage)
{
  BootVolumes ();
  std::vector<UINT8> Vendor = { 0x01, 0x04, 20, 0 };
  Vendor.resize (20, 0x5A);
  Vendor.insert (Vendor.end (), { 0x7F, 0xFF, 4, 0 });
  EXPECT_EQ (Shell->SetMap (reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Vendor.data ()), u"v:"), EFI_INVALID_PARAMETER);
  // A node shorter than its header: refused wherever a device path comes in.
  std::vector<UINT8> Broken = { 0x01, 0x01, 2, 0, 0x7F, 0xFF, 4, 0 };
  auto              *Bad    = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Broken.data ());
  EXPECT_EQ (Shell->SetMap (Bad, u"bad:"), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Shell->GetFilePathFromDevicePath (Bad), nullptr);
  EFI_DEVICE_PATH_PROTOCOL *Walker = Bad;
  EXPECT_EQ (Shell->GetMapFromDevicePath (&Walker), nullptr);
  SHELL_FILE_HANDLE Root = nullptr;
  EXPECT_EQ (Shell->OpenRoot (Bad, &Root), EFI_NOT_FOUND);
  EXPECT_EQ (Shell->OpenRoot (NULL, &Root), EFI_NOT_FOUND);
  EXPECT_EQ (Shell->SetMap (NULL, NULL), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Shell->SetMap (NULL, u""), EFI_INVALID_PARAMETER);
}

TEST_F (ShellMappingTest, DeviceNames)
{
  BootVolumes ();
  EFI_DEVICE_PATH_PROTOCOL *Path   = DuplicateDevicePath (Shell->GetDevicePathFromMap (u"fs0:"));
  EFI_DEVICE_PATH_PROTOCOL *Walker = Path;
  EFI_HANDLE                Volume = NULL;
  ASSERT_EQ (gBS->LocateDevicePath (&gEfiSimpleFileSystemProtocolGuid, &Walker, &Volume), EFI_SUCCESS);
  FreePool (Path);

  CHAR16 *Name = nullptr;
  ASSERT_EQ (Shell->GetDeviceName (Volume, EFI_DEVICE_NAME_USE_DEVICE_PATH, NULL, &Name), EFI_SUCCESS);
  EXPECT_EQ (Narrow (Name).rfind ("PciRoot(0x0)/Pci(0x1,0x0)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,", 0), 0u) << Narrow (Name);
  FreePool (Name);
  // The platform driver that manages the volume names it.
  ASSERT_EQ (Shell->GetDeviceName (Volume, EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH,
                                   (CHAR8 *)"en", &Name),
             EFI_SUCCESS);
  EXPECT_EQ (Narrow (Name), "Host directory " + FirstVolume.Path);
  FreePool (Name);
  EXPECT_EQ (Shell->GetDeviceName (Volume, 0, NULL, &Name), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Shell->GetDeviceName (NULL, EFI_DEVICE_NAME_USE_DEVICE_PATH, NULL, &Name), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Shell->GetDeviceName (Volume, EFI_DEVICE_NAME_USE_DEVICE_PATH, NULL, NULL), EFI_INVALID_PARAMETER);
}

TEST_F (ShellMappingTest, RebuildWithNoFileSystemsLeft)
{
  BootVolumes ();
  ASSERT_EQ (Shell->SetCurDir (NULL, u"fs0:\\a"), EFI_SUCCESS);
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles),
             EFI_SUCCESS);
  for (UINTN Index = 0; Index < Count; Index++) {
    VOID *FileSystem = nullptr;
    gBS->HandleProtocol (Handles[Index], &gEfiSimpleFileSystemProtocolGuid, &FileSystem);
    if (gBS->UninstallProtocolInterface (Handles[Index], &gEfiSimpleFileSystemProtocolGuid, FileSystem) != EFI_SUCCESS) {
      FreePool (Handles);
      GTEST_SKIP () << "the volumes' file systems cannot be removed";
    }
  }
  FreePool (Handles);

  // The old entries are gone, the current mapping with them.
  EXPECT_EQ (ShellCmdCreateInitialMappings (), EFI_NOT_FOUND);
  EXPECT_TRUE (MapNames ().empty ());
  EXPECT_EQ (ShellCurrentMapping, nullptr);
  EXPECT_EQ (Shell->SetCurDir (NULL, u"x"), EFI_NOT_FOUND);
  EXPECT_EQ (Shell->GetCurDir (NULL), nullptr);
  EXPECT_EQ (Shell->GetDevicePathFromFilePath (u"x"), nullptr);
}

}  // namespace
