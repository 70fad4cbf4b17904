// Consistent mapping names: the encoders, the hardware-instance paths, the worked names, and
// devices hostfw lacks (a CD-ROM, a floppy, USB sticks) installed on handles of their own.
#include <shell/testmachine/ShellMachine.h>

#include <Protocol/BlockIo.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/UsbIo.h>

#include <shell/cmdlib/ConsistMapping.h>
#include <shell/cmdlib/ShellMapList.h>

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

using namespace shelltest;

EFI_DEVICE_PATH_PROTOCOL *
Path (const char16_t *Text)
{
  EFI_DEVICE_PATH_PROTOCOL *Result = DevicePathFromText (Text);
  EXPECT_NE (Result, nullptr) << Narrow (Text);
  return Result;
}

std::string
TakeName (CHAR16 *Name)
{
  std::string Result = Narrow (Name);
  FreePool (Name);
  return Result;
}

class ShellConsistMappingTest : public ShellMachine {
protected:
  // Installs Text's device path with Protocol (and Interface) on a new handle; the path stays
  // in pool with the machine.
  EFI_HANDLE Install (const char16_t *Text, EFI_GUID *Protocol, VOID *Interface)
  {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = Path (Text);
    mPaths.push_back (DevicePath);
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ (gBS->InstallMultipleProtocolInterfaces (&Handle, &gEfiDevicePathProtocolGuid, DevicePath, Protocol,
                                                       Interface, nullptr),
               EFI_SUCCESS);
    return Handle;
  }

  std::vector<EFI_DEVICE_PATH_PROTOCOL *> mPaths;
  EFI_BLOCK_IO_PROTOCOL                   mBlockIo = {};
};

TEST_F (ShellConsistMappingTest, Encoders)
{
  BootVolumes ();
  struct CASE {
    UINT64      Number;
    const char *Letters;
  };
  const CASE Cases[] = { { 0, "a" }, { 24, "y" }, { 25, "ba" }, { 650, "bba" }, { 0xFFFF, "eevk" } };
  for (const CASE &Case : Cases) {
    MappingItem Item = {};
    ASSERT_EQ (ConsistMapAppendNumber (&Item, Case.Number), EFI_SUCCESS);
    EXPECT_EQ (Narrow (Item.Csd.Str), Case.Letters) << Case.Number;
    EXPECT_TRUE (Item.Digital);
    ASSERT_EQ (ConsistMapAppendNumber (&Item, Case.Number), EFI_SUCCESS);   // the toggle: digits now
    EXPECT_EQ (Narrow (Item.Csd.Str), Case.Letters + std::to_string (Case.Number)) << Case.Number;
    EXPECT_FALSE (Item.Digital);
    FreePool (Item.Csd.Str);
  }

  MappingItem Digits = { 0, MappingMediaUnknown, { nullptr, 0 }, TRUE };
  ASSERT_EQ (ConsistMapAppendText (&Digits, u"1f"), EFI_SUCCESS);
  EXPECT_EQ (Narrow (Digits.Csd.Str), "1615");
  ASSERT_EQ (ConsistMapAppendText (&Digits, u"1f-g0"), EFI_SUCCESS);   // letters now; others add nothing
  EXPECT_EQ (Narrow (Digits.Csd.Str), "1615bpa");
  FreePool (Digits.Csd.Str);

  MappingItem Guid   = {};
  EFI_GUID    Value  = { 0x01234567, 0x89AB, 0xCDEF, { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF } };
  ASSERT_EQ (ConsistMapAppendGuid (&Guid, &Value), EFI_SUCCESS);
  EXPECT_EQ (Narrow (Guid.Csd.Str), "abcdefghijklmnopabcdefghijklmnop");
  FreePool (Guid.Csd.Str);
}

TEST_F (ShellConsistMappingTest, WorkedNamesOverAGivenTable)
{
  BootVolumes ();
  EFI_DEVICE_PATH_PROTOCOL *Table[] = { Path (u"PciRoot(0x0)/Pci(0x1F,0x2)"), Path (u"PciRoot(0x0)/Pci(0x1,0x1)"),
                                        nullptr };
  EFI_DEVICE_PATH_PROTOCOL *Sata = Path (
    u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,11111111-2222-3333-4444-555555555555,0x800,0x1000)");
  EFI_DEVICE_PATH_PROTOCOL *CdRom  = Path (u"PciRoot(0x0)/Pci(0x1,0x1)/Ata(Secondary,Master,0x0)/CDROM(0x0,0x0,0x0)");
  EFI_DEVICE_PATH_PROTOCOL *Second = Path (
    u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(2,GPT,11111111-2222-3333-4444-666666666666,0x1800,0x1000)");
  EFI_DEVICE_PATH_PROTOCOL *Elsewhere = Path (u"PciRoot(0x0)/Pci(0x3,0x0)/Sata(0x0,0xFFFF,0x0)");
  EXPECT_EQ (TakeName (ShellCmdGetConsistentMapName (Sata, Table)), "HD0a65535a1:");
  EXPECT_EQ (TakeName (ShellCmdGetConsistentMapName (CdRom, Table)), "CD1c0:");
  EXPECT_EQ (TakeName (ShellCmdGetConsistentMapName (Second, Table)), "HD0a65535a2:");   // same disk, same Hi
  EXPECT_EQ (ShellCmdGetConsistentMapName (Elsewhere, Table), nullptr);   // not in the table: no name
  for (EFI_DEVICE_PATH_PROTOCOL *Each : { Table[0], Table[1], Sata, CdRom, Second, Elsewhere }) {
    FreePool (Each);
  }
}

TEST_F (ShellConsistMappingTest, HardwareInstancePaths)
{
  BootVolumes ();
  struct CASE {
    const char16_t *Path;
    const char     *Hardware;
  };
  const CASE Cases[] = {
    { u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", "PciRoot(0x0)/Pci(0x1F,0x2)" },
    // Keyboard, serial and floppy controllers are left out; a kept node follows one end-of-instance
    // node per node skipped before it.
    { u"PciRoot(0x0)/Acpi(PNP0604,0x1)", "PciRoot(0x0)" },
    { u"PciRoot(0x0)/Acpi(PNP0501,0x0)/Pci(0x2,0x0)", "PciRoot(0x0),Pci(0x2,0x0)" },
    { u"VenMedia(11111111-2222-3333-4444-555555555555)", "" },
  };
  for (const CASE &Case : Cases) {
    EFI_DEVICE_PATH_PROTOCOL *Full     = Path (Case.Path);
    EFI_DEVICE_PATH_PROTOCOL *Hardware = ShellCmdGetHiDevicePath (Full);
    ASSERT_NE (Hardware, nullptr);
    CHAR16 *Text = DevicePathToText (Hardware, FALSE, FALSE);
    EXPECT_EQ (Narrow (Text), Case.Hardware) << Narrow (Case.Path);
    FreePool (Text);
    FreePool (Hardware);
    FreePool (Full);
  }
}

TEST_F (ShellConsistMappingTest, DevicesHostfwLacks)
{
  BootVolumes ();
  // A CD-ROM that carries a file system (the first volume's, on a handle of its own), a floppy,
  // and two USB sticks: one whose USB device answers as SCSI mass storage, one without a USB
  // device on its path.
  VOID *FileSystem = nullptr;
  ASSERT_EQ (gBS->LocateProtocol (&gEfiSimpleFileSystemProtocolGuid, nullptr, &FileSystem), EFI_SUCCESS);
  Install (u"PciRoot(0x0)/Pci(0x1,0x1)/Ata(Secondary,Master,0x0)/CDROM(0x0,0x0,0x0)", &gEfiSimpleFileSystemProtocolGuid,
           FileSystem);
  Install (u"PciRoot(0x0)/Acpi(PNP0604,0x1)", &gEfiSimpleFileSystemProtocolGuid, FileSystem);

  static EFI_USB_IO_PROTOCOL UsbIo = {};
  UsbIo.UsbGetInterfaceDescriptor  = [] (EFI_USB_IO_PROTOCOL *, EFI_USB_INTERFACE_DESCRIPTOR *Descriptor) EFIAPI {
    *Descriptor                   = {};
    Descriptor->InterfaceClass    = 8;
    Descriptor->InterfaceSubClass = 6;
    return EFI_SUCCESS;
  };
  Install (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)", &gEfiUsbIoProtocolGuid, &UsbIo);
  Install (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)/HD(1,MBR,0x12345678,0x800,0x1000)",
           &gEfiSimpleFileSystemProtocolGuid, FileSystem);
  Install (u"PciRoot(0x0)/Pci(0x15,0x0)/USB(0x3,0x1)", &gEfiBlockIoProtocolGuid, &mBlockIo);

  ASSERT_EQ (ShellCmdCreateInitialMappings (), EFI_SUCCESS);
  std::vector<std::string> Names;
  for (LIST_ENTRY *Link = GetFirstNode (&ShellMapList); !IsNull (&ShellMapList, Link);
       Link = GetNextNode (&ShellMapList, Link)) {
    Names.push_back (Narrow (reinterpret_cast<ShellMapEntry *> (Link)->MapName));
  }
  // The table by text: PciRoot(0x0) (the floppy), Pci(0x1,0x0) (the volumes), Pci(0x1,0x1),
  // Pci(0x14,0x0), Pci(0x15,0x0).
  const std::vector<std::string> Expected = {
    "FS0:", "FP0b:",                   // PciRoot(0x0)/Floppy(0x1): the UID as a letter
    "FS1:", "HD1a65535a1:", "FS2:", "HD1b65535a1:",
    "FS3:", "CD2c0:",
    "FS4:", "HD3c0b:",                 // USB port 2 (c), interface 0, partition 1 (b): SCSI mass storage
    "BLK0:",                           // the stick without a USB device: block I/O, no name
  };
  EXPECT_EQ (Names, Expected);

  // Without an answer from the USB device the stick gets no consistent name.
  EFI_DEVICE_PATH_PROTOCOL **Table = nullptr;
  ASSERT_EQ (ShellCmdInitConsistMapTable (&Table), EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *Orphan = Path (u"PciRoot(0x0)/Pci(0x15,0x0)/USB(0x3,0x1)");
  EXPECT_EQ (ShellCmdGetConsistentMapName (Orphan, Table), nullptr);
  FreePool (Orphan);
  ShellCmdFreeConsistMapTable (Table);
}

}  // namespace
