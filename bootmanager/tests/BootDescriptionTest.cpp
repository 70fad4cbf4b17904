// Boot descriptions of each describer, and the refresh of boot options from the devices present:
// order, unique names, the tag, vanished devices, and options of users and other tools left alone.
#include "FakeDevices.h"

#include <Protocol/SimpleFileSystem.h>

#include <filesystem>

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

using namespace bmtest;

namespace {

const EFI_GUID kAhci = { 0x9E498932, 0x4ABC, 0x45AF, { 0xA3, 0x4D, 0x02, 0x47, 0x78, 0x7B, 0xE7, 0xC6 } };
const EFI_GUID kSdMmc = { 0x8DEEC992, 0xD39C, 0x4A5C, { 0xAB, 0x6B, 0x98, 0x6E, 0x14, 0x24, 0x2B, 0x9D } };
const EFI_GUID kOtherInterface = { 0x11111111, 0x2222, 0x3333, { 4, 4, 4, 4, 4, 4, 4, 4 } };

std::u16string
Describe (FAKE_DEVICE *Device)
{
  return TakeString (BmMakeBootDescription (Device->Handle));
}

TEST (BmSqueezeSpaces, LeadingRunsAndOneTrailingBlank)
{
  const struct {
    const char16_t *In;
    const char16_t *Out;
  } Cases[] = {
    { u"  WDC   WD10 ", u"WDC WD10 " },
    { u"a  b   c", u"a b c" },
    { u"    ", u"" },
    { u"", u"" },
    { u"x", u"x" },
  };
  for (const auto &Case : Cases) {
    std::u16string Text = Case.In;
    UINTN Length = 99;
    BmSqueezeSpaces ((CHAR16 *)Text.data (), &Length);
    EXPECT_EQ (std::u16string (Text.c_str ()), Case.Out);
    EXPECT_EQ (Length, std::char_traits<char16_t>::length (Case.Out));
  }
}

TEST_F (BmMachineTest, UsbStringsThenTheGenericName)
{
  FAKE_DEVICE *Stick = AddDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)")
                           ->WithUsb (0x0781, 0x5567, u"SanMaker ", u" Cruzer", u"  4C53")
                           ->WithBlockIo (TRUE);
  EXPECT_EQ (Describe (Stick), u"UEFI SanMaker Cruzer 4C53");
  // No strings at all: the later describers, then the generic name of the USB node.
  FAKE_DEVICE *Bare = AddDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)")->WithUsb (1, 2, u"", u"", u"")->WithBlockIo (TRUE);
  EXPECT_EQ (Describe (Bare), u"UEFI USB Device");
  // Only a serial number.
  FAKE_DEVICE *Serial = AddDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)")->WithUsb (1, 2, u"", u"", u"XYZ");
  EXPECT_EQ (Describe (Serial), u"UEFI XYZ");
}

TEST_F (BmMachineTest, DiskInformationDescriptions)
{
  FAKE_DEVICE *Ata = AddDevice (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)")
                         ->WithDiskInfo (kAhci, AtaIdentify ("  WDC   WD10EZEX ", "   WD-123"))
                         ->WithBlockIo (FALSE);
  // Model words, one blank, the serial number, at most one trailing blank.
  EXPECT_EQ (Describe (Ata), u"UEFI WDC WD10EZEX WD-123 ");

  BYTES Inquiry (96, 0);
  memcpy (&Inquiry[8], "QEMU\0xyz", 8);
  memcpy (&Inquiry[16], "QEMU HARDDISK   ", 16);
  FAKE_DEVICE *Scsi = AddDevice (u"PciRoot(0x0)/Pci(0x3,0x0)/Scsi(0x0,0x0)")
                          ->WithDiskInfo (gEfiDiskInfoScsiInterfaceGuid, Inquiry)
                          ->WithBlockIo (FALSE);
  EXPECT_EQ (Describe (Scsi), u"UEFI QEMU QEMU HARDDISK ");

  FAKE_DEVICE *Sd   = AddDevice (u"PciRoot(0x0)/Pci(0x4,0x0)/SD(0x0)")->WithDiskInfo (kSdMmc, {})->WithBlockIo (TRUE);
  FAKE_DEVICE *Emmc = AddDevice (u"PciRoot(0x0)/Pci(0x4,0x1)/eMMC(0x0)")->WithDiskInfo (kSdMmc, {})->WithBlockIo (FALSE);
  EXPECT_EQ (Describe (Sd), u"UEFI SD Device");
  EXPECT_EQ (Describe (Emmc), u"UEFI eMMC Device");

  // An interface the describer does not know: the generic name.
  FAKE_DEVICE *Other = AddDevice (u"PciRoot(0x0)/Pci(0x5,0x0)/Sata(0x0,0xFFFF,0x0)")
                           ->WithDiskInfo (kOtherInterface, {})
                           ->WithBlockIo (FALSE);
  EXPECT_EQ (Describe (Other), u"UEFI Hard Drive");
}

// hostfw's disks give the disk information interface 9E498932-...-0247787BE7C4, which this
// library does not take for AHCI (...E7C6): they are described by their device path.
TEST_F (BmMachineTest, HostfwDiskDescription)
{
  ScratchDirectory Scratch;
  MakeMbrDisk (Scratch / "disk.img", 0x12345678, 1);
  StopMachine ();
  StartMachine ({ {}, { Scratch / "disk.img" } });
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ (gBS->LocateHandleBuffer (ByProtocol, &gEfiDiskInfoProtocolGuid, nullptr, &Count, &Handles), EFI_SUCCESS);
  ASSERT_EQ (Count, 1u);
  EXPECT_EQ (TakeString (BmMakeBootDescription (Handles[0])), u"UEFI Hard Drive");
  FreePool (Handles);
}

TEST_F (BmMachineTest, NetworkDescriptions)
{
  auto NoFile = [] (const EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *, VOID *) { return EFI_NOT_FOUND; };
  const struct {
    const char16_t *Path;
    const char16_t *Description;
  } Cases[] = {
    { u"PciRoot(0x0)/Pci(0x2,0x0)/MAC(00A0c9123456,0x1)", u"UEFI PXEv4 (MAC:00A0C9123456)" },
    { u"PciRoot(0x0)/Pci(0x2,0x0)/MAC(00A0C9123456,0x1)/IPv4(0.0.0.0)", u"UEFI PXEv4 (MAC:00A0C9123456)" },
    { u"PciRoot(0x0)/Pci(0x2,0x0)/MAC(00A0C9123456,0x1)/IPv6(::)", u"UEFI PXEv6 (MAC:00A0C9123456)" },
    { u"PciRoot(0x0)/Pci(0x2,0x0)/MAC(00A0C9123456,0x1)/IPv4(0.0.0.0)/Uri()", u"UEFI HTTPv4 (MAC:00A0C9123456)" },
    { u"PciRoot(0x0)/Pci(0x2,0x0)/MAC(aabbccddeeff,0x1)/Vlan(5)/IPv6(::)/Uri()",
      u"UEFI HTTPv6 (MAC:AABBCCDDEEFF VLAN5)" },
  };
  for (const auto &Case : Cases) {
    FAKE_DEVICE *Nic = AddDevice ((const char16_t *)Case.Path)->WithLoadFile (NoFile);
    EXPECT_EQ (Describe (Nic), Case.Description) << std::string (Case.Path, Case.Path + 40);
  }
  // A load file that names a file: that name.
  FAKE_DEVICE *Named = AddDevice (u"VenHw(12345678-1234-1234-1234-123456789ABC)/\\images\\net.efi")->WithLoadFile (NoFile);
  EXPECT_EQ (Describe (Named), u"UEFI \\images\\net.efi");
}

TEST_F (BmMachineTest, NvmeNamespaceDescription)
{
  BYTES Identify (4096, 0);
  memcpy (&Identify[4], "SN-0042             ", 20);
  memcpy (&Identify[24], "Fast  NVMe Disk                         ", 40);
  FAKE_DEVICE *Controller = AddDevice (u"PciRoot(0x0)/Pci(0x6,0x0)")->WithNvme (Identify);
  FAKE_DEVICE *Namespace  = AddDevice (u"PciRoot(0x0)/Pci(0x6,0x0)/NVMe(0x7,00-00-00-00-00-00-00-00)")->WithBlockIo (FALSE);
  EXPECT_EQ (Describe (Namespace), u"UEFI Fast NVMe Disk SN-0042 7");
  EXPECT_EQ (Controller->LastNvmeCommand.Cdw0, 0x06u);
  EXPECT_EQ (Controller->LastNvmeCommand.Cdw10, 1u);
  EXPECT_EQ (Controller->LastNvmeCommand.Flags, (UINT32)CDW10_VALID);
  EXPECT_EQ (Controller->LastNvmeCommand.Nsid, 0u);
  EXPECT_EQ (Controller->LastNvmeTimeout, 50000000u);
}

TEST_F (BmMachineTest, GenericDescriptions)
{
  const struct {
    const char16_t *Path;
    int             BlockIo;   // -1 none, 0 fixed, 1 removable
    const char16_t *Description;
  } Cases[] = {
    { u"PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0604,0x0)", 1, u"UEFI Floppy" },
    { u"PciRoot(0x0)/Pci(0x3,0x0)/Scsi(0x0,0x0)", 0, u"UEFI SCSI Device" },
    { u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", 1, u"UEFI DVD/CDROM" },
    { u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)/Unit(0x0)", 0, u"UEFI Hard Drive" },
    { u"PciRoot(0x0)/Pci(0x1F,0x1)/Ata(Primary,Master,0x0)", 1, u"UEFI DVD/CDROM" },
    { u"VenHw(12345678-1234-1234-1234-123456789ABC)/Ctrl(0x0)", -1, u"UEFI Misc Device" },
    { u"VenHw(12345678-1234-1234-1234-123456789ABC)/Ctrl(0x1)", 1, u"UEFI Removable Disk" },
    { u"VenHw(12345678-1234-1234-1234-123456789ABC)/Ctrl(0x2)", 0, u"UEFI Hard Drive" },
    { u"VenHw(12345678-1234-1234-1234-123456789ABC)", -1, u"UEFI Misc Device" },
  };
  for (const auto &Case : Cases) {
    FAKE_DEVICE *Device = AddDevice ((const char16_t *)Case.Path);
    if (Case.BlockIo >= 0) {
      Device->WithBlockIo (Case.BlockIo == 1);
    }
    EXPECT_EQ (Describe (Device), Case.Description) << std::string (Case.Path, Case.Path + 30);
  }
}

CHAR16 *
ReplaceUsbNames (EFI_HANDLE Handle, const CHAR16 *Default)
{
  return StrCmp (Default, u"UEFI USB Device") == 0 ? DevicePathStrDuplicate (u"Platform stick") : nullptr;
}

TEST_F (BmMachineTest, RegisteredDescriberReplacesTheDefault)
{
  FAKE_DEVICE *Bare = AddDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)")->WithBlockIo (TRUE);
  FAKE_DEVICE *Disk = AddDevice (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)")->WithBlockIo (FALSE);
  ASSERT_EQ (BmRegisterBootDescriptionHandler (ReplaceUsbNames), EFI_SUCCESS);
  EXPECT_EQ (BmRegisterBootDescriptionHandler (ReplaceUsbNames), EFI_ALREADY_STARTED);
  EXPECT_EQ (Describe (Bare), u"Platform stick");
  EXPECT_EQ (Describe (Disk), u"UEFI Hard Drive");
  EXPECT_EQ (BmUnregisterBootDescriptionHandler (ReplaceUsbNames), EFI_SUCCESS);
  EXPECT_EQ (BmUnregisterBootDescriptionHandler (ReplaceUsbNames), EFI_NOT_FOUND);
  EXPECT_EQ (Describe (Bare), u"UEFI USB Device");
}

// ---- Refresh ---------------------------------------------------------------------------------

struct STORED {
  UINT16         Number;
  std::u16string Description;
  UINT32         Attributes;
  bool           Tagged;
};

std::vector<STORED>
StoredOptions ()
{
  std::vector<STORED> Result;
  UINTN Count = 0;
  BmLoadOptionRecord *Options = BmLoadBootOptions (&Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    const BmLoadOptionRecord &Option = Options[Index];
    Result.push_back ({ (UINT16)Option.OptionNumber, (const char16_t *)Option.Description, Option.Attributes,
                        Option.OptionalDataSize == 16 &&
                            memcmp (Option.OptionalData, &BmEnumeratedOptionTag, 16) == 0 });
  }
  if (Options != nullptr) {
    BmReleaseLoadOptions (Options, Count);
  }
  return Result;
}

std::vector<std::u16string>
Descriptions ()
{
  std::vector<std::u16string> Names;
  for (const STORED &Option : StoredOptions ()) {
    Names.push_back (Option.Description);
  }
  return Names;
}

// The machine's own devices (a disk and two directories) and fake ones: every bootable device
// gets a tagged option, removable media first, equal names numbered.
TEST (BmRefresh, EnumeratesEveryBootableDeviceOnce)
{
  ScratchDirectory Scratch;
  MakeMbrDisk (Scratch / "disk.img", 0xCAFE0001, 2);
  std::filesystem::create_directories (Scratch / "a");
  std::filesystem::create_directories (Scratch / "b");
  StartMachine ({ { Scratch / "a", Scratch / "b" }, { Scratch / "disk.img" } });
  auto Nothing = [] (const EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *, VOID *) { return EFI_NOT_FOUND; };
  for (int Stick = 0; Stick < 3; Stick++) {
    AddDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x" + std::u16string (1, (char16_t)(u'1' + Stick)) + u",0x0)")
        ->WithUsb (0x0781, 0x5567, u"Maker", u"Stick", u"")
        ->WithBlockIo (TRUE);
  }
  AddDevice (u"PciRoot(0x0)/Pci(0x2,0x0)/MAC(001122334455,0x1)/IPv4(0.0.0.0)")->WithLoadFile (Nothing);

  EXPECT_EQ (BmRefreshBootOptions (), EFI_SUCCESS);
  const std::vector<std::u16string> Expected = {
    // removable, although made last; no serial number leaves the blank before it
    u"UEFI Maker Stick ", u"UEFI Maker Stick  2", u"UEFI Maker Stick  3",
    u"UEFI Hard Drive",                                                   // fixed; its partitions are not
    u"UEFI Non-Block Boot Device", u"UEFI Non-Block Boot Device 2",       // file systems without block I/O
    u"UEFI PXEv4 (MAC:001122334455)",                                     // load file
  };
  EXPECT_EQ (Descriptions (), Expected);
  for (const STORED &Option : StoredOptions ()) {
    EXPECT_TRUE (Option.Tagged);
    EXPECT_EQ (Option.Attributes, (UINT32)LOAD_OPTION_ACTIVE);
  }
  EXPECT_EQ (GetOrder (u"BootOrder"), (std::vector<UINT16> { 0, 1, 2, 3, 4, 5, 6 }));

  // An unchanged machine: nothing is written.
  {
    VariableWriteSpy Spy;
    BmRefreshBootOptions ();
    EXPECT_TRUE (Spy.Writes ().empty ()) << Spy.Writes ().size () << " writes";
  }
  StopMachine ();
}

TEST_F (BmMachineTest, RefreshLeavesUsersAndOtherToolsAlone)
{
  FAKE_DEVICE *Disk = AddDevice (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)")->WithBlockIo (FALSE);
  BmRefreshBootOptions ();
  ASSERT_EQ (Descriptions (), (std::vector<std::u16string> { u"UEFI Hard Drive" }));

  // Another tool's option for a device that is gone, a tagged option of a gone device, a tagged
  // BBS option, and the user made the disk's option inactive and moved it last.
  const BYTES Tag ((const UINT8 *)&BmEnumeratedOptionTag, (const UINT8 *)&BmEnumeratedOptionTag + 16);
  const BYTES GonePath = PathFromText (u"PciRoot(0x0)/Pci(0x9,0x0)/Sata(0x3,0xFFFF,0x0)");
  PutVariable (u"Boot0001", LoadOptionBytes (1, u"OS loader", GonePath, { 'x' }));
  PutVariable (u"Boot0002", LoadOptionBytes (1, u"UEFI Gone", GonePath, Tag));
  PutVariable (u"Boot0003", LoadOptionBytes (1, u"Legacy", PathFromText (u"BBS(HD,Disk,0x0)"), Tag));
  BYTES Inactive;
  ASSERT_TRUE (GetVariable (u"Boot0000", &Inactive));
  Inactive[0] = 0;
  PutVariable (u"Boot0000", Inactive);
  PutOrder (u"BootOrder", { 1, 2, 3, 0 });

  BmRefreshBootOptions ();
  EXPECT_EQ (GetOrder (u"BootOrder"), (std::vector<UINT16> { 1, 3, 0 }));
  EXPECT_FALSE (HasVariable (u"Boot0002"));
  BYTES After;
  ASSERT_TRUE (GetVariable (u"Boot0000", &After));
  EXPECT_EQ (After, Inactive);   // still inactive, still in its place, not added again

  // The disk goes away: its tagged option goes too; the others stay.
  ASSERT_EQ (gBS->UninstallMultipleProtocolInterfaces (Disk->Handle, &gEfiBlockIoProtocolGuid, &Disk->BlockIo,
                                                       &gEfiDevicePathProtocolGuid, Disk->Path.data (), nullptr),
             EFI_SUCCESS);
  BmRefreshBootOptions ();
  EXPECT_EQ (GetOrder (u"BootOrder"), (std::vector<UINT16> { 1, 3 }));
}

}  // namespace
