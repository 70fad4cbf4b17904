// Device path from text: the number rules, every keyword, splitting into nodes and instances,
// the file-path fallback, and text that would need a node longer than 0xFFFF bytes.
#include "DevicePathTestSupport.h"

#include <Guid/PcAnsi.h>
#include <Protocol/DebugPort.h>
#include <Protocol/RamDisk.h>

using namespace devpath_test;

const CHAR8 *const gEfiCallerBaseName = "DevicePathFromTextTest";

namespace {

class DevicePathFromTextTest : public DevicePathTest {};

constexpr EFI_GUID kGuid = { 0x12345678, 0x9ABC, 0xDEF0, { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF } };
#define GUID_TEXT u"12345678-9ABC-DEF0-0123-456789ABCDEF"

ByteVector Acpi (uint32_t Hid, uint32_t Uid) { return Node (2, 1, Cat ({ Le32 (Hid), Le32 (Uid) })); }
ByteVector Pci (uint8_t Device, uint8_t Function) { return Node (1, 1, { Function, Device }); }
ByteVector Vendor (uint8_t Type, uint8_t SubType, const EFI_GUID &Guid, const ByteVector &Data = {}) { return Node (Type, SubType, Cat ({ GuidBytes (Guid), Data })); }
ByteVector FilePath (const char16_t *Name) { return Node (4, 4, Ucs2Z (Name)); }

ByteVector
Ascii (const char *Text)
{
  return ByteVector (Text, Text + std::strlen (Text));
}

TEST_F (DevicePathFromTextTest, NumberRules)
{
  struct NumberCase {
    const char16_t *Text;
    UINT64          Value;
  };
  const NumberCase Cases[] = {
    { u"0x10", 16 },   { u"010", 10 },     { u"x10", 0 },       { u"", 0 },
    { u" 0X1f", 31 },  { u"\t 12abc", 12 }, { u"00x10", 16 },   { u"0x", 0 },
    { u"-1", 0 },      { u"0xFFFFFFFFFFFFFFFF", MAX_UINT64 },
    { u"0x1FFFFFFFFFFFFFFFF", MAX_UINT64 },       // saturates
    { u"99999999999999999999999", MAX_UINT64 },   // saturates
  };
  for (const NumberCase &Case : Cases) {
    EXPECT_EQ (DevicePathTextNumber64 (Case.Text), Case.Value) << Narrow (Case.Text);
    EXPECT_EQ (DevicePathTextNumber (Case.Text), (UINTN)Case.Value) << Narrow (Case.Text);
  }
  EXPECT_TRUE (DevicePathTextIsHex (u"x10"));
  EXPECT_TRUE (DevicePathTextIsHex (u"  000X1"));
  EXPECT_FALSE (DevicePathTextIsHex (u"010"));

  EXPECT_EQ (DevicePathTextEisaId (u"PNP0A03"), 0x0A0341D0u);
  EXPECT_EQ (DevicePathTextEisaId (u"pnp0a03"), 0x0A0341D0u);
  EXPECT_EQ (DevicePathTextEisaId (u"XYZ1234"), 0x1234u << 16 | (24u << 10) | (25u << 5) | 26u);
  EXPECT_EQ (DevicePathTextEisaId (u"0x12345678"), 0x12345678u);
  EXPECT_EQ (DevicePathTextEisaId (u"AB"), 0u);
  EXPECT_EQ (DevicePathTextEisaId (u""), 0u);

  CHAR16  List[]  = u"a,,b";
  CHAR16 *Cursor  = List;
  EXPECT_EQ (std::u16string (DevicePathTextNextParam (&Cursor)), u"a");
  EXPECT_EQ (std::u16string (DevicePathTextNextParam (&Cursor)), u"");
  EXPECT_EQ (std::u16string (DevicePathTextNextParam (&Cursor)), u"b");
  EXPECT_EQ (std::u16string (DevicePathTextNextParam (&Cursor)), u"");
  EXPECT_EQ (std::u16string (DevicePathTextSplit (&Cursor, u'-')), u"");

  CHAR8  Ascii[8] = {};
  CHAR8 *Position = Ascii;
  DevicePathTextToAscii (u"ab", &Position);
  DevicePathTextToAscii (u"c", &Position);
  EXPECT_EQ (Position, Ascii + 5);
  EXPECT_EQ (std::memcmp (Ascii, "ab\0c\0", 5), 0);
}

struct FromTextCase {
  const char16_t *Text;
  ByteVector      Path;   // the whole path, end node included
};

std::vector<FromTextCase>
KeywordCases ()
{
  ByteVector Sas0031 = Vendor (3, 10, gEfiSasDevicePathGuid, Cat ({ Le32 (7), Le64 (0x5000), Le64 (1), Le16 (0x0031), Le16 (2) }));
  ByteVector SasBay  = Vendor (3, 10, gEfiSasDevicePathGuid, Cat ({ Le32 (0), Le64 (1), Le64 (2), Le16 (0x0142), Le16 (3) }));
  ByteVector Ipv6    = Node (3, 13, Cat ({ { 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2 },
                                           { 0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 },
                                           Le16 (0), Le16 (0), Le16 (6), { 1, 64 },
                                           { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 2, 3, 4 } }));
  return {
    { u"Path(1,9,0102)", Path ({ Node (1, 9, { 1, 2 }) }) },
    { u"Path(32,1,010)", Path ({ Node (32, 1, { 1 }) }) },   // an odd last digit is dropped
    { u"HardwarePath(9,0102)", Path ({ Node (1, 9, { 1, 2 }) }) },
    { u"PciRoot(0x0)/Pci(0x1,0x0)", Path ({ Acpi (0x0A0341D0, 0), Pci (1, 0) }) },
    { u"Pci(0x1FF,2)", Path ({ Pci (0xFF, 2) }) },   // cut to the field's width
    { u"PcCard(3)", Path ({ Node (1, 2, { 3 }) }) },
    { u"MemoryMapped(11,0x1000,0x1FFF)", Path ({ Node (1, 3, Cat ({ Le32 (11), Le64 (0x1000), Le64 (0x1FFF) })) }) },
    { u"VenHw(" GUID_TEXT u",AB01)", Path ({ Vendor (1, 4, kGuid, { 0xAB, 0x01 }) }) },
    { u"VenHw(" GUID_TEXT u",ABC)", Path ({ Vendor (1, 4, kGuid, { 0, 0 }) }) },   // odd digits: zero data
    { u"VenHw(" GUID_TEXT u",zz)", Path ({ Vendor (1, 4, kGuid, { 0 }) }) },       // not hexadecimal
    { u"VenHw(not-a-guid)", Path ({ Vendor (1, 4, EFI_GUID{}) }) },
    { u"Ctrl(2)", Path ({ Node (1, 5, Le32 (2)) }) },
    { u"BMC(1,FED0)", Path ({ Node (1, 6, Cat ({ { 1 }, Le64 (0xFED0) })) }) },   // always hexadecimal
    { u"AcpiPath(4,01000000)", Path ({ Node (2, 4, Le32 (1)) }) },
    { u"Acpi(PNP0A03,0)", Path ({ Acpi (0x0A0341D0, 0) }) },
    { u"Acpi(0x12345678,0x0)", Path ({ Acpi (0x12345678, 0) }) },
    { u"PcieRoot(1)", Path ({ Acpi (0x0A0841D0, 1) }) },
    { u"Floppy(0)", Path ({ Acpi (0x060441D0, 0) }) },
    { u"Keyboard(0)", Path ({ Acpi (0x030141D0, 0) }) },
    { u"Serial(1)", Path ({ Acpi (0x050141D0, 1) }) },
    { u"ParallelPort(0)", Path ({ Acpi (0x040141D0, 0) }) },
    { u"AcpiEx(PNP0A03,PNP0A08,0x1,H,C,U)",
      Path ({ Node (2, 2, Cat ({ Le32 (0x0A0341D0), Le32 (1), Le32 (0x0A0841D0), AsciiZ ("H"), AsciiZ ("U"), AsciiZ ("C") })) }) },
    { u"AcpiExp(PNP0A05,0,uid)",
      Path ({ Node (2, 2, Cat ({ Le32 (0x0A0541D0), Le32 (0), Le32 (0), AsciiZ (""), AsciiZ ("uid"), AsciiZ ("") })) }) },
    { u"AcpiExp(PNP0A05,PNP0A06,uid)",
      Path ({ Node (2, 2, Cat ({ Le32 (0x0A0541D0), Le32 (0), Le32 (0x0A0641D0), AsciiZ (""), AsciiZ ("uid"), AsciiZ ("") })) }) },
    { u"AcpiAdr(0x1,0x2)", Path ({ Node (2, 3, Cat ({ Le32 (1), Le32 (2) })) }) },
    { u"AcpiAdr(1,,3)", Path ({ Node (2, 3, Le32 (1)) }) },   // stops at the first empty parameter
    { u"Msg(126)", Path ({ Node (3, 126) }) },
    { u"Ata(Secondary,Slave,3)", Path ({ Node (3, 1, Cat ({ { 1, 1 }, Le16 (3) })) }) },
    { u"Ata(0,1,0)", Path ({ Node (3, 1, Cat ({ { 0, 1 }, Le16 (0) })) }) },
    { u"Scsi(1,2)", Path ({ Node (3, 2, Cat ({ Le16 (1), Le16 (2) })) }) },
    { u"Fibre(0x1122,3)", Path ({ Node (3, 3, Cat ({ Le32 (0), Le64 (0x1122), Le64 (3) })) }) },
    { u"FibreEx(0x0102030405060708,0x090A0B0C0D0E0F10)",
      Path ({ Node (3, 21, Cat ({ Le32 (0), { 1, 2, 3, 4, 5, 6, 7, 8 }, { 9, 10, 11, 12, 13, 14, 15, 16 } })) }) },
    { u"I1394(ABC)", Path ({ Node (3, 4, Cat ({ Le32 (0), Le64 (0xABC) })) }) },
    { u"USB(1,2)", Path ({ Node (3, 5, { 1, 2 }) }) },
    { u"I2O(7)", Path ({ Node (3, 6, Le32 (7)) }) },
    { u"Infiniband(1," GUID_TEXT u",2,3,4)", Path ({ Node (3, 9, Cat ({ Le32 (1), GuidBytes (kGuid), Le64 (2), Le64 (3), Le64 (4) })) }) },
    { u"VenMsg(" GUID_TEXT u")", Path ({ Vendor (3, 10, kGuid) }) },
    { u"VenPcAnsi()", Path ({ Vendor (3, 10, gEfiPcAnsiGuid) }) },
    { u"VenVt100()", Path ({ Vendor (3, 10, gEfiVT100Guid) }) },
    { u"VenVt100Plus()", Path ({ Vendor (3, 10, gEfiVT100PlusGuid) }) },
    { u"VenUtf8()", Path ({ Vendor (3, 10, gEfiVTUTF8Guid) }) },
    { u"UartFlowCtrl(XonXoff)", Path ({ Vendor (3, 10, gEfiUartDevicePathGuid, Le32 (2)) }) },
    { u"UartFlowCtrl(Hardware)", Path ({ Vendor (3, 10, gEfiUartDevicePathGuid, Le32 (1)) }) },
    { u"UartFlowCtrl(Other)", Path ({ Vendor (3, 10, gEfiUartDevicePathGuid, Le32 (0)) }) },
    { u"SAS(0x5000,0x1,0x2,SATA,External,Direct,0,0x7)", Path ({ Sas0031 }) },
    { u"SAS(1,2,3,SAS,Internal,Expanded,2)", Path ({ SasBay }) },
    { u"SasEx(0x0102030405060708,0x5,0x2,NoTopology,0,0,0)",
      Path ({ Node (3, 22, Cat ({ { 1, 2, 3, 4, 5, 6, 7, 8 }, { 0, 0, 0, 0, 0, 0, 0, 5 }, Le16 (0), Le16 (2) })) }) },
    { u"SasEx(0x1,0x5,0x2,0x83,0,0,0)",
      Path ({ Node (3, 22, Cat ({ { 0, 0, 0, 0, 0, 0, 0, 1 }, { 0, 0, 0, 0, 0, 0, 0, 5 }, Le16 (0x83), Le16 (2) })) }) },
    { u"NVMe(0x1,08-07-06-05-04-03-02-01)", Path ({ Node (3, 23, Cat ({ Le32 (1), { 1, 2, 3, 4, 5, 6, 7, 8 } })) }) },
    { u"UFS(1,2)", Path ({ Node (3, 25, { 1, 2 }) }) },
    { u"SD(3)", Path ({ Node (3, 26, { 3 }) }) },
    { u"eMMC(0)", Path ({ Node (3, 29, { 0 }) }) },
    { u"DebugPort()", Path ({ Vendor (3, 10, gEfiDebugPortProtocolGuid) }) },
    { u"MAC(001122334455,0x1)", Path ({ Node (3, 11, Cat ({ { 0, 0x11, 0x22, 0x33, 0x44, 0x55 }, Zeros (26), { 1 } })) }) },
    { u"MAC(00112233445566778899,0x1)", Path ({ Node (3, 11, Cat ({ { 0, 0x11, 0x22, 0x33, 0x44, 0x55 }, Zeros (26), { 1 } })) }) },
    { u"MAC(0011223344556677,6)", Path ({ Node (3, 11, Cat ({ { 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77 }, Zeros (24), { 6 } })) }) },
    { u"IPv4(192.168.0.1,TCP,Static,192.168.0.2,192.168.0.254,255.255.255.0)",
      Path ({ Node (3, 12, Cat ({ { 192, 168, 0, 2 }, { 192, 168, 0, 1 }, Le16 (0), Le16 (0), Le16 (6), { 1 },
                                  { 192, 168, 0, 254, 255, 255, 255, 0 } })) }) },
    { u"IPv4(10.0.0.1,UDP,DHCP,10.0.0.2,10.0.0.254)",   // a gateway without a mask: both zero
      Path ({ Node (3, 12, Cat ({ { 10, 0, 0, 2 }, { 10, 0, 0, 1 }, Le16 (0), Le16 (0), Le16 (17), { 0 }, Zeros (8) })) }) },
    { u"IPv4(300.1.1.1,0x1)", Path ({ Node (3, 12, Cat ({ Zeros (12), Le16 (1), Zeros (9) })) }) },
    { u"IPv6(2001:db8::1,TCP,StatelessAutoConfigure,fe80::2,64,::ffff:1.2.3.4)", Path ({ Ipv6 }) },
    { u"Uart(DEFAULT,DEFAULT,N,1)", Path ({ Node (3, 14, Cat ({ Le32 (0), Le64 (115200), { 8, 1, 1 } })) }) },
    { u"Uart(9600,7,S,1.5)", Path ({ Node (3, 14, Cat ({ Le32 (0), Le64 (9600), { 7, 5, 2 } })) }) },
    { u"Uart(9600,7,E,2)", Path ({ Node (3, 14, Cat ({ Le32 (0), Le64 (9600), { 7, 2, 3 } })) }) },
    { u"UsbClass(,,3,,)", Path ({ Node (3, 15, Cat ({ Le16 (0xFFFF), Le16 (0xFFFF), { 3, 0xFF, 0xFF } })) }) },
    { u"UsbHID(0x46D,0xC52B,1,2)", Path ({ Node (3, 15, Cat ({ Le16 (0x46D), Le16 (0xC52B), { 3, 1, 2 } })) }) },
    { u"UsbWireless(1,2,3,4)", Path ({ Node (3, 15, Cat ({ Le16 (1), Le16 (2), { 224, 3, 4 } })) }) },
    { u"UsbDeviceFirmwareUpdate(1,2,3)", Path ({ Node (3, 15, Cat ({ Le16 (1), Le16 (2), { 254, 1, 3 } })) }) },
    { u"UsbTestAndMeasurement(1,2,)", Path ({ Node (3, 15, Cat ({ Le16 (1), Le16 (2), { 254, 3, 0xFF } })) }) },
    { u"UsbWwid(0x1234,0x5678,0x1,\"SN1\")", Path ({ Node (3, 16, Cat ({ Le16 (1), Le16 (0x1234), Le16 (0x5678), { 'S', 0, 'N', 0, '1', 0 } })) }) },
    { u"UsbWwid(1,2,3,\")", Path ({ Node (3, 16, Cat ({ Le16 (3), Le16 (1), Le16 (2), { '"', 0 } })) }) },
    { u"Unit(5)", Path ({ Node (3, 17, { 5 }) }) },
    { u"iSCSI(iqn.x,0x1,0x1,CRC32C,None,None,TCP)",
      Path ({ Node (3, 19, Cat ({ Le16 (0), Le16 (0x0802), { 0, 0, 0, 0, 0, 0, 0, 1 }, Le16 (1), AsciiZ ("iqn.x") })) }) },
    { u"iSCSI(t,0,0,None,CRC32C,CHAP_UNI,UDP)",
      Path ({ Node (3, 19, Cat ({ Le16 (1), Le16 (0x1008), Zeros (8), Le16 (0), AsciiZ ("t") })) }) },
    { u"Vlan(100)", Path ({ Node (3, 20, Le16 (100)) }) },
    { u"Dns(8.8.8.8,1.1.1.1)", Path ({ Node (3, 31, Cat ({ { 0 }, { 8, 8, 8, 8 }, Zeros (12), { 1, 1, 1, 1 }, Zeros (12) })) }) },
    { u"Dns(::1)", Path ({ Node (3, 31, Cat ({ { 1 }, Zeros (15), { 1 } })) }) },
    { u"Dns()", kEndEntire },   // no address: no node
    { u"Uri(http://a/b)", Path ({ Node (3, 24, Ascii ("http://a/b")) }) },
    { u"Bluetooth(0102030405060708)", Path ({ Node (3, 27, { 1, 2, 3, 4, 5, 6 }) }) },
    { u"Wi-Fi(home)", Path ({ Node (3, 28, Cat ({ Ascii ("home"), Zeros (28) })) }) },
    { u"Wi-Fi(AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA)", Path ({ Node (3, 28, ByteVector (32, 'A')) }) },
    { u"BluetoothLE(010203040506,0x01)", Path ({ Node (3, 30, { 1, 2, 3, 4, 5, 6, 1 }) }) },
    { u"MediaPath(32,FF)", Path ({ Node (4, 32, { 0xFF }) }) },
    { u"HD(1,GPT," GUID_TEXT u",0x800,0x100000)",
      Path ({ Node (4, 1, Cat ({ Le32 (1), Le64 (0x800), Le64 (0x100000), GuidBytes (kGuid), { 2, 2 } })) }) },
    { u"HD(1,MBR,0x1234,0x3F,0x100)",
      Path ({ Node (4, 1, Cat ({ Le32 (1), Le64 (0x3F), Le64 (0x100), Le32 (0x1234), Zeros (12), { 1, 1 } })) }) },
    { u"HD(3,0,0,0x1,0x2)", Path ({ Node (4, 1, Cat ({ Le32 (3), Le64 (1), Le64 (2), Zeros (16), { 0, 0 } })) }) },
    { u"CDROM(1,0x10,0x20)", Path ({ Node (4, 2, Cat ({ Le32 (1), Le64 (0x10), Le64 (0x20) })) }) },
    { u"VenMedia(" GUID_TEXT u",5A)", Path ({ Vendor (4, 3, kGuid, { 0x5A }) }) },
    { u"Media(" GUID_TEXT u")", Path ({ Node (4, 5, GuidBytes (kGuid)) }) },
    { u"Fv(" GUID_TEXT u")", Path ({ Node (4, 7, GuidBytes (kGuid)) }) },
    { u"FvFile(" GUID_TEXT u")", Path ({ Node (4, 6, GuidBytes (kGuid)) }) },
    { u"Offset(0x100,0x1FF)", Path ({ Node (4, 8, Cat ({ Le32 (0), Le64 (0x100), Le64 (0x1FF) })) }) },
    { u"RamDisk(0x1000,0x1FFF,3," GUID_TEXT u")", Path ({ Node (4, 9, Cat ({ Le64 (0x1000), Le64 (0x1FFF), GuidBytes (kGuid), Le16 (3) })) }) },
    { u"VirtualCD(0x1000,0x1FFF,0)", Path ({ Node (4, 9, Cat ({ Le64 (0x1000), Le64 (0x1FFF), GuidBytes (gEfiVirtualCdGuid), Le16 (0) })) }) },
    { u"PersistentVirtualDisk(1,2,0)", Path ({ Node (4, 9, Cat ({ Le64 (1), Le64 (2), GuidBytes (gEfiPersistentVirtualDiskGuid), Le16 (0) })) }) },
    { u"BbsPath(2,00)", Path ({ Node (5, 2, { 0 }) }) },
    { u"BBS(HD,Disk,0x10)", Path ({ Node (5, 1, Cat ({ Le16 (2), Le16 (0x10), AsciiZ ("Disk") })) }) },
    { u"BBS(0x80,,0)", Path ({ Node (5, 1, Cat ({ Le16 (0x80), Le16 (0), AsciiZ ("") })) }) },
    { u"Sata(0,,0)", Path ({ Node (3, 18, Cat ({ Le16 (0), Le16 (0xFFFF), Le16 (0) })) }) },
    { u"Sata(1,2,3)", Path ({ Node (3, 18, Cat ({ Le16 (1), Le16 (2), Le16 (3) })) }) },
  };
}

TEST_F (DevicePathFromTextTest, EveryKeyword)
{
  for (const FromTextCase &Case : KeywordCases ()) {
    bool       Ok    = false;
    ByteVector Bytes = FromText (Case.Text, &Ok);
    EXPECT_TRUE (Ok) << Narrow (Case.Text);
    EXPECT_EQ (Hex (Bytes), Hex (Case.Path)) << Narrow (Case.Text);
    // A single node's text gives the same node through the node conversion.
    if (Case.Path.size () > 4 && Case.Path.size () == 4 + (size_t)(Case.Path[2] | Case.Path[3] << 8)) {
      EFI_DEVICE_PATH_PROTOCOL *Node = DevicePathNodeFromText (Case.Text);
      ASSERT_NE (Node, nullptr) << Narrow (Case.Text);
      const uint8_t *Raw = reinterpret_cast<const uint8_t *> (Node);
      EXPECT_EQ (Hex (ByteVector (Raw, Raw + DevicePathNodeLength (Node))),
                 Hex (ByteVector (Case.Path.begin (), Case.Path.end () - 4)))
        << Narrow (Case.Text) << " (node)";
      FreePool (Node);
    }
  }
}

TEST_F (DevicePathFromTextTest, SplittingAndFallback)
{
  const FromTextCase Cases[] = {
    // No keyword: one file-path node holding the text.
    { u"\\EFI\\BOOT\\BOOTAA64.EFI", Path ({ FilePath (u"\\EFI\\BOOT\\BOOTAA64.EFI") }) },
    { u"Foo(1)", Path ({ FilePath (u"Foo(1)") }) },
    { u"pci(0,0)", Path ({ FilePath (u"pci(0,0)") }) },   // keywords are case-sensitive
    // Instances and leading separators.
    { u"Pci(0,0),Pci(1,0)", Cat ({ Pci (0, 0), kEndInstance, Pci (1, 0), kEndEntire }) },
    { u",/Pci(0,0)", Path ({ Pci (0, 0) }) },
    { u"Pci(0,0),", Cat ({ Pci (0, 0), kEndInstance, kEndEntire }) },
    { u"PciRoot(0)/Pci(1,0)/\\EFI\\X", Path ({ Acpi (0x0A0341D0, 0), Pci (1, 0), FilePath (u"\\EFI\\X") }) },
    { u"/", kEndEntire },
    // Unbalanced parentheses end the conversion with what was built.
    { u"Pci(1", kEndEntire },
    { u"PciRoot(0)/Pci(1", Path ({ Acpi (0x0A0341D0, 0) }) },
    { u"PciRoot(0)/a)b", Path ({ Acpi (0x0A0341D0, 0) }) },
    { u"Pci((1)", kEndEntire },
    // Nodes that would leave the path invalid add nothing.
    { u"Pci(0,0)/Path(127,255)/Pci(1,0)", Path ({ Pci (0, 0), Pci (1, 0) }) },
    { u"Pci(0,0)/Path(127,255,0102)/Pci(1,0)", Path ({ Pci (0, 0), Pci (1, 0) }) },
    { u"MediaPath(4,41)/Pci(1,0)", Path ({ Pci (1, 0) }) },
    { u"MediaPath(4,410000)", Path ({ Node (4, 4, { 0x41, 0, 0 }) }) },
  };
  for (const FromTextCase &Case : Cases) {
    bool       Ok    = false;
    ByteVector Bytes = FromText (Case.Text, &Ok);
    EXPECT_TRUE (Ok) << Narrow (Case.Text);
    EXPECT_EQ (Hex (Bytes), Hex (Case.Path)) << Narrow (Case.Text);
  }
  // The node conversion does no splitting: an unbalanced keyword text is a file path.
  EFI_DEVICE_PATH_PROTOCOL *Node = DevicePathNodeFromText (u"Pci(1");
  ASSERT_NE (Node, nullptr);
  const uint8_t *Raw = reinterpret_cast<const uint8_t *> (Node);
  EXPECT_EQ (ByteVector (Raw, Raw + DevicePathNodeLength (Node)), FilePath (u"Pci(1"));
  FreePool (Node);

  EXPECT_EQ (DevicePathFromText (nullptr), nullptr);
  EXPECT_EQ (DevicePathFromText (u""), nullptr);
  EXPECT_EQ (DevicePathNodeFromText (nullptr), nullptr);
  EXPECT_EQ (DevicePathNodeFromText (u""), nullptr);
  EXPECT_EQ (DevicePathNodeFromText (u"Dns()"), nullptr);
}

// Node lengths are 16 bits: text needing a longer node is refused, the longest that fits is not.
TEST_F (DevicePathFromTextTest, NodesNeverOutgrowSixteenBits)
{
  struct LengthCase {
    const char     *Name;
    std::u16string  Fits;
    std::u16string  TooLong;
  };
  const std::u16string Guid = GUID_TEXT;
  const LengthCase Cases[] = {
    { "file path", std::u16string (32764, u'a'), std::u16string (32765, u'a') },
    { "uri", u"Uri(" + std::u16string (0xFFFB, u'u') + u")", u"Uri(" + std::u16string (0xFFFC, u'u') + u")" },
    { "vendor data", u"VenHw(" + Guid + u"," + std::u16string (2 * (0xFFFF - 20), u'A') + u")",
      u"VenHw(" + Guid + u"," + std::u16string (2 * (0xFFFF - 20) + 2, u'A') + u")" },
    { "path data", u"Path(1,9," + std::u16string (2 * (0xFFFF - 4), u'0') + u")",
      u"Path(1,9," + std::u16string (2 * (0xFFFF - 4) + 2, u'0') + u")" },
    { "iscsi name", u"iSCSI(" + std::u16string (0xFFFF - 19, u'n') + u",0,0,None,None,None,TCP)",
      u"iSCSI(" + std::u16string (0xFFFF - 18, u'n') + u",0,0,None,None,None,TCP)" },
    { "usb wwid serial", u"UsbWwid(1,2,3," + std::u16string ((0xFFFF - 10) / 2, u's') + u")",
      u"UsbWwid(1,2,3," + std::u16string ((0xFFFF - 10) / 2 + 1, u's') + u")" },
    { "bbs description", u"BBS(HD," + std::u16string (0xFFFF - 9, u'd') + u",0)",
      u"BBS(HD," + std::u16string (0xFFFF - 8, u'd') + u",0)" },
    { "acpi ex strings", u"AcpiEx(PNP0A03,0,0," + std::u16string (0xFFFF - 19, u'h') + u",,)",
      u"AcpiEx(PNP0A03,0,0," + std::u16string (0xFFFF - 19, u'h') + u",c,)" },
  };
  for (const LengthCase &Case : Cases) {
    bool       Ok    = false;
    ByteVector Bytes = FromText (Case.Fits, &Ok);
    EXPECT_TRUE (Ok) << Case.Name;
    EXPECT_GE (Bytes.size (), 0xFFFBu) << Case.Name;
    for (const std::u16string &Text : { Case.TooLong, u"Pci(0,0)/" + Case.TooLong + u"/Pci(1,0)" }) {
      FromText (Text, &Ok);
      EXPECT_FALSE (Ok) << Case.Name;
      EXPECT_EQ (DevicePathNodeFromText (Case.TooLong.c_str ()), nullptr) << Case.Name;
    }
  }
  // Many addresses in one DNS node, and many further ADRs.
  std::u16string Dns = u"Dns(1.1.1.1";
  for (int Index = 0; Index < 4096; Index++) {
    Dns += u",1.1.1.1";
  }
  bool Ok = true;
  FromText (Dns + u")", &Ok);
  EXPECT_FALSE (Ok);
  std::u16string Adr = u"AcpiAdr(1";
  for (int Index = 0; Index < 16384; Index++) {
    Adr += u",1";
  }
  FromText (Adr + u")", &Ok);
  EXPECT_FALSE (Ok);
  // Text beyond the string length limit.
  std::u16string Huge (1000001, u'/');
  FromText (Huge, &Ok);
  EXPECT_FALSE (Ok);
}

TEST_F (DevicePathFromTextTest, LongTextAndOutOfMemory)
{
  // Many nodes: built without quadratic copying.
  std::u16string Text;
  for (int Index = 0; Index < 20000; Index++) {
    Text += u"Pci(0,1)/";
  }
  bool       Ok    = false;
  ByteVector Bytes = FromText (Text, &Ok);
  ASSERT_TRUE (Ok);
  EXPECT_EQ (Bytes.size (), 20000u * 6 + 4);

  for (long FailAfter = 0; FailAfter < 8; FailAfter++) {
    State ().FailAfter = FailAfter;
    EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromText (u"PciRoot(0)/Pci(1,0),\\EFI\\X");
    State ().FailAfter = -1;
    if (Path != nullptr) {
      EXPECT_EQ (GetDevicePathSize (Path), 12u + 6 + 4 + 18 + 4);
      FreePool (Path);
    }
  }
}

}  // namespace
