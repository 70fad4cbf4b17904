// Device path to text: every converter, the generic forms, the switches, instances, and nodes
// too short for their kind or with unterminated strings.
#include "DevicePathTestSupport.h"

#include <Guid/PcAnsi.h>
#include <Protocol/DebugPort.h>
#include <Protocol/RamDisk.h>

#include <cstdio>

using namespace devpath_test;

// Checks the exact text that device path nodes and paths produce. Builder functions and the kCases
// table supply raw nodes with the expected string and switches, and EveryNodeKind runs each row
// through both the path and the node conversion, which must agree. The other tests build their own
// bytes for what a single row cannot show: separators, invalid lengths, very long paths and failed
// allocations. Texts returned by the library belong to the caller; ToText frees them itself, while
// a test that calls DevicePathNodeToText directly has to use FreePool.
const CHAR8 *const gEfiCallerBaseName = "DevicePathToTextTest";

namespace {

class DevicePathToTextTest : public DevicePathTest {};

// Must match GUID_TEXT digit for digit. The first three fields are numbers and the last eight are
// single bytes, so the text shows the numbers in reading order although memory holds them low byte
// first.
constexpr EFI_GUID kGuid = { 0x12345678, 0x9ABC, 0xDEF0, { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF } };
// A macro rather than a constant, so that the compiler can join it with the neighbouring u""
// literals in the table.
#define GUID_TEXT u"12345678-9ABC-DEF0-0123-456789ABCDEF"

// The values are bits: Both is DisplayOnly | Shortcuts, 1 | 2 = 3, and Full sets neither. A new
// switch would need the value 4.
enum Switches { Full = 0, DisplayOnly = 1, Shortcuts = 2, Both = 3 };

// One row of kCases. Its initialisers are positional, so a field may not be moved without
// rewriting the table.
struct ToTextCase {
  const char     *Name;
  ByteVector      Node;       // one node (or several, with Multi)
  // A mask of the enum values above, kept as int so that single bits can be tested with &.
  int             Switches;
  // The complete text, compared for equality. An empty string means that the conversion succeeds
  // and writes nothing, which is different from a NULL result.
  std::u16string  Text;
};

// The low half of Hid packs three letters of five bits each, counted from A = 1. In 0x41D0 they
// are 16, 14 and 16, which is PNP, so 0x0A0341D0 reads PNP0A03. An Hid with other letters, such as
// 0x12345678, is expected as a plain hex number.
ByteVector Acpi (uint32_t Hid, uint32_t Uid) { return Node (2, 1, Cat ({ Le32 (Hid), Le32 (Uid) })); }

ByteVector
AcpiEx (uint32_t Hid, uint32_t Uid, uint32_t Cid, const char *HidStr, const char *UidStr, const char *CidStr)
{
  // An ID of 0 appears in the full form as @@@0000, because a letter value of 0 falls on the
  // character just before A. The text also puts CID ahead of UID, the reverse of the order stored
  // here.
  return Node (2, 2, Cat ({ Le32 (Hid), Le32 (Uid), Le32 (Cid), AsciiZ (HidStr), AsciiZ (UidStr), AsciiZ (CidStr) }));
}

ByteVector
Ipv4Node (uint16_t Protocol, uint8_t Static, bool Long)
{
  // The local address is stored first but printed after the remote one, which is also the only
  // address in the display form. The ports 80 and 8080 are nonzero on purpose: none of the
  // expected texts contains them.
  ByteVector Data = Cat ({ { 192, 168, 0, 2 }, { 192, 168, 0, 1 }, Le16 (80), Le16 (8080), Le16 (Protocol), { Static } });
  // Gateway and mask lengthen the node from 19 to 27 bytes. Without them the text has to stop
  // after the local address rather than print zeros.
  if (Long) {
    Append (Data, { 192, 168, 0, 254, 255, 255, 255, 0 });
  }
  return Node (3, 12, Data);
}

// The three addresses differ in their last byte, so a text with two of them exchanged does not
// match.
const ByteVector kV6Remote = { 0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01 };
const ByteVector kV6Local  = { 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02 };
const ByteVector kV6Gate   = { 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE };
// The expected form always has eight groups of four upper-case digits; runs of zeros are not
// shortened to "::".
#define V6_REMOTE u"2001:0DB8:0000:0000:0000:0000:0000:0001"
#define V6_LOCAL  u"FE80:0000:0000:0000:0000:0000:0000:0002"
#define V6_GATE   u"FE80:0000:0000:0000:0000:0000:0000:00FE"

ByteVector
Ipv6Node (uint8_t Origin, bool Long)
{
  // Ends at the address origin, which makes a 43-byte node. Of the origins used here, 0 is Static,
  // 1 is StatelessAutoConfigure and 7 is StatefulAutoConfigure.
  ByteVector Data = Cat ({ kV6Local, kV6Remote, Le16 (0), Le16 (0), Le16 (17), { Origin } });
  // Adds the prefix length, 64, printed as 0x40, and then the gateway, for a total of 60 bytes.
  if (Long) {
    Append (Data, { 64 });
    Append (Data, kV6Gate);
  }
  return Node (3, 13, Data);
}

// Baud 0 and data bits 0 are expected as DEFAULT, parity 0 and stop bits 0 as D, and values
// without a name as x. Parity 5 is S, and stop bits 2 means 1.5.
ByteVector Uart (uint64_t Baud, uint8_t Data, uint8_t Parity, uint8_t Stop) { return Node (3, 14, Cat ({ Le32 (0), Le64 (Baud), { Data, Parity, Stop } })); }
ByteVector Vendor (uint8_t Type, uint8_t SubType, const EFI_GUID &Guid, const ByteVector &Data = {}) { return Node (Type, SubType, Cat ({ GuidBytes (Guid), Data })); }

ByteVector
Sas (uint16_t Topology)
{
  // The reserved value 7 is stored right after the GUID but printed last. Topology 0x0142 has 2 in
  // its low four bits, so the second byte counts as a drive bay: 1 is stored and 0x2 is printed.
  // With 1 in the low four bits, as in 0x0031, the bay is printed as 0.
  return Vendor (3, 10, gEfiSasDevicePathGuid, Cat ({ Le32 (7), Le64 (0x5000), Le64 (1), Le16 (Topology), Le16 (2) }));
}

ByteVector
SasEx (uint16_t Topology)
{
  // Address and LUN are byte lists, not Le64 values, because this text shows them in stored order:
  // 01 first gives 0x0102030405060708. In topology 0x0031, bit 4 selects SATA, bit 5 External, and
  // the clear bit 6 Direct. A low nibble of 3, as in 0x0003, makes the whole value appear as a raw
  // number.
  return Node (3, 22, Cat ({ { 1, 2, 3, 4, 5, 6, 7, 8 }, { 0, 0, 0, 0, 0, 0, 0, 5 }, Le16 (Topology), Le16 (2) }));
}

ByteVector
Iscsi (uint16_t Protocol, uint16_t Options, const ByteVector &Name)
{
  // Name comes last and the caller decides whether it ends in a NUL, so rows can test both. In
  // Options 0x0802, bit 1 gives CRC32C for the header digest and bit 11 gives None for
  // authentication. 0x1008 sets bit 3, the data digest, and bit 12, CHAP_UNI. With neither
  // authentication bit the text says CHAP_BI.
  return Node (3, 19, Cat ({ Le16 (Protocol), Le16 (Options), { 0, 0, 0, 0, 0, 0, 0, 1 }, Le16 (1), Name }));
}

// The protocol is fixed at 2. Known classes get their own name and drop the class number; class
// 254 is also decided by the subclass, so 254/1 and 254/3 have names while 254/4 falls back to
// UsbClass.
ByteVector UsbClassNode (uint8_t Class, uint8_t SubClass) { return Node (3, 15, Cat ({ Le16 (0x46D), Le16 (0xC52B), { Class, SubClass, 2 } })); }

ByteVector
HardDrive (uint32_t Number, const ByteVector &Signature, uint8_t MbrType, uint8_t SignatureType)
{
  ByteVector Padded = Signature;
  // The signature field is 16 bytes wide whatever it holds. Zero padding lets rows pass four bytes
  // for MBR or none at all, and keeps the two type bytes at the end of the 42-byte node.
  Padded.resize (16, 0);
  return Node (4, 1, Cat ({ Le32 (Number), Le64 (0x800), Le64 (0x100000), Padded, { MbrType, SignatureType } }));
}

// The instance number 3 is expected in decimal. Only a type GUID without a name of its own is
// printed after it.
ByteVector RamDisk (const EFI_GUID &Type) { return Node (4, 9, Cat ({ Le64 (0x10000000), Le64 (0x10FFFFFF), GuidBytes (Type), Le16 (3) })); }
// Text is taken as it comes, with or without a NUL, so that a description running to the node's
// end can be tested.
ByteVector Bbs (uint16_t Type, const ByteVector &Text) { return Node (5, 1, Cat ({ Le16 (Type), Le16 (0x10), Text })); }

ByteVector
Ascii (const char *Text)   // without its NUL
{
  // For strings whose end is the end of the node. A conversion that searched for a NUL would read
  // beyond it.
  return ByteVector (Text, Text + std::strlen (Text));
}

ByteVector
Ucs2 (const char16_t *Text)   // without its NUL
{
  ByteVector Bytes = Ucs2Z (Text);
  // Drops the two bytes of the terminator. Ucs2Z adds them even to an empty string, so the
  // subtraction cannot go below zero.
  Bytes.resize (Bytes.size () - 2);
  return Bytes;
}

const ToTextCase kCases[] = {
  // Hardware
  { "pci", Node (1, 1, { 0, 1 }), Full, u"Pci(0x1,0x0)" },
  { "pc card", Node (1, 2, { 3 }), Full, u"PcCard(0x3)" },
  { "memory mapped", Node (1, 3, Cat ({ Le32 (11), Le64 (0x1000), Le64 (0x1FFF) })), Full, u"MemoryMapped(0xB,0x1000,0x1FFF)" },
  { "vendor hw", Vendor (1, 4, kGuid), Full, u"VenHw(" GUID_TEXT u")" },
  { "vendor hw with data", Vendor (1, 4, kGuid, { 0xAB, 0x01 }), Full, u"VenHw(" GUID_TEXT u",AB01)" },
  { "controller", Node (1, 5, Le32 (2)), Full, u"Ctrl(0x2)" },
  { "bmc", Node (1, 6, Cat ({ { 1 }, Le64 (0xFED0) })), Full, u"BMC(0x1,0xFED0)" },
  // ACPI
  { "pci root", Acpi (0x0A0341D0, 0), Full, u"PciRoot(0x0)" },
  { "pcie root", Acpi (0x0A0841D0, 1), DisplayOnly, u"PcieRoot(0x1)" },
  { "floppy", Acpi (0x060441D0, 0), Full, u"Floppy(0x0)" },
  { "keyboard", Acpi (0x030141D0, 0), Full, u"Keyboard(0x0)" },
  { "serial", Acpi (0x050141D0, 1), Full, u"Serial(0x1)" },
  { "parallel", Acpi (0x040141D0, 0), Full, u"ParallelPort(0x0)" },
  { "other pnp", Acpi (0x0A0541D0, 2), Full, u"Acpi(PNP0A05,0x2)" },
  { "not pnp", Acpi (0x12345678, 0), Full, u"Acpi(0x12345678,0x0)" },
  { "acpi ex", AcpiEx (0x0A0341D0, 1, 0x0A0841D0, "H", "U", "C"), Full, u"AcpiEx(PNP0A03,PNP0A08,0x1,H,C,U)" },
  { "acpi ex display root", AcpiEx (0x0A0341D0, 1, 0x0A0841D0, "H", "U", "C"), DisplayOnly, u"PciRoot(0x1)" },
  { "acpi ex display root by cid", AcpiEx (0x0A0541D0, 0, 0x0A0341D0, "", "root0", ""), DisplayOnly, u"PciRoot(root0)" },
  { "acpi ex display pcie", AcpiEx (0x0A0541D0, 2, 0x0A0841D0, "", "", ""), DisplayOnly, u"PcieRoot(0x2)" },
  { "acpi exp", AcpiEx (0x0A0541D0, 0, 0, "", "uid", ""), Full, u"AcpiExp(PNP0A05,0,uid)" },
  { "acpi exp with cid", AcpiEx (0x0A0541D0, 0, 0x0A0641D0, "", "uid", ""), DisplayOnly, u"AcpiExp(PNP0A05,PNP0A06,uid)" },
  { "acpi ex display strings", AcpiEx (0, 0, 0, "ABC0001", "X", ""), DisplayOnly, u"AcpiEx(ABC0001,,X)" },
  { "acpi ex display numbers", AcpiEx (0x0A0541D0, 5, 0x0A0641D0, "h", "", "c"), DisplayOnly, u"AcpiEx(PNP0A05,PNP0A06,0x5)" },
  { "acpi ex zero ids", AcpiEx (0, 0, 0, "ABC0001", "X", ""), Full, u"AcpiEx(@@@0000,@@@0000,0x0,ABC0001,,X)" },
  { "acpi adr", Node (2, 3, Le32 (0x80010100)), Full, u"AcpiAdr(0x80010100)" },
  { "acpi adr two", Node (2, 3, Cat ({ Le32 (1), Le32 (2) })), Full, u"AcpiAdr(0x1,0x2)" },
  // Messaging
  { "ata", Node (3, 1, Cat ({ { 0, 0 }, Le16 (0) })), Full, u"Ata(Primary,Master,0x0)" },
  { "ata secondary slave", Node (3, 1, Cat ({ { 1, 1 }, Le16 (3) })), Full, u"Ata(Secondary,Slave,0x3)" },
  { "ata display", Node (3, 1, Cat ({ { 0, 0 }, Le16 (0) })), DisplayOnly, u"Ata(0x0)" },
  { "scsi", Node (3, 2, Cat ({ Le16 (1), Le16 (2) })), Full, u"Scsi(0x1,0x2)" },
  { "fibre", Node (3, 3, Cat ({ Le32 (0), Le64 (0x1122), Le64 (3) })), Full, u"Fibre(0x1122,0x3)" },
  { "fibre ex", Node (3, 21, Cat ({ Le32 (0), { 1, 2, 3, 4, 5, 6, 7, 8 }, { 9, 10, 11, 12, 13, 14, 15, 16 } })), Full,
    u"FibreEx(0x0102030405060708,0x090A0B0C0D0E0F10)" },
  { "sas ex no topology", SasEx (0), Full, u"SasEx(0x0102030405060708,0x0000000000000005,0x2,NoTopology,0,0,0)" },
  { "sas ex sata external", SasEx (0x0031), Full, u"SasEx(0x0102030405060708,0x0000000000000005,0x2,SATA,External,Direct,0)" },
  { "sas ex bay", SasEx (0x0342), Full, u"SasEx(0x0102030405060708,0x0000000000000005,0x2,SAS,Internal,Expanded,0x4)" },
  { "sas ex raw", SasEx (0x0003), Full, u"SasEx(0x0102030405060708,0x0000000000000005,0x2,0x3,0,0,0)" },
  { "nvme", Node (3, 23, Cat ({ Le32 (1), { 1, 2, 3, 4, 5, 6, 7, 8 } })), Full, u"NVMe(0x1,08-07-06-05-04-03-02-01)" },
  { "ufs", Node (3, 25, { 1, 2 }), Full, u"UFS(0x1,0x2)" },
  { "sd", Node (3, 26, { 3 }), Full, u"SD(0x3)" },
  { "emmc", Node (3, 29, { 0 }), Full, u"eMMC(0x0)" },
  { "1394", Node (3, 4, Cat ({ Le32 (0), Le64 (0xABC) })), Full, u"I1394(0000000000000ABC)" },
  { "usb", Node (3, 5, { 1, 2 }), Full, u"USB(0x1,0x2)" },
  { "usb wwid", Node (3, 16, Cat ({ Le16 (1), Le16 (0x1234), Le16 (0x5678), Ucs2 (u"SN1") })), Full,
    u"UsbWwid(0x1234,0x5678,0x1,\"SN1\")" },
  { "usb wwid with nul", Node (3, 16, Cat ({ Le16 (1), Le16 (0x1234), Le16 (0x5678), Ucs2Z (u"SN1") })), Full,
    u"UsbWwid(0x1234,0x5678,0x1,\"SN1\")" },
  { "usb wwid odd length", Node (3, 16, Cat ({ Le16 (1), Le16 (0x1234), Le16 (0x5678), Ucs2 (u"SN"), { 'x' } })), Full,
    u"UsbWwid(0x1234,0x5678,0x1,\"SN\")" },
  { "unit", Node (3, 17, { 5 }), Full, u"Unit(0x5)" },
  { "usb hid", UsbClassNode (3, 1), Full, u"UsbHID(0x46D,0xC52B,0x1,0x2)" },
  { "usb wireless", UsbClassNode (224, 1), Full, u"UsbWireless(0x46D,0xC52B,0x1,0x2)" },
  { "usb dfu", UsbClassNode (254, 1), Full, u"UsbDeviceFirmwareUpdate(0x46D,0xC52B,0x2)" },
  { "usb test", UsbClassNode (254, 3), Full, u"UsbTestAndMeasurement(0x46D,0xC52B,0x2)" },
  { "usb class 254/4", UsbClassNode (254, 4), Full, u"UsbClass(0x46D,0xC52B,0xFE,0x4,0x2)" },
  { "usb class", UsbClassNode (0xFF, 1), Full, u"UsbClass(0x46D,0xC52B,0xFF,0x1,0x2)" },
  { "sata", Node (3, 18, Cat ({ Le16 (0), Le16 (0xFFFF), Le16 (0) })), Full, u"Sata(0x0,0xFFFF,0x0)" },
  { "i2o", Node (3, 6, Le32 (7)), Full, u"I2O(0x7)" },
  { "mac ethernet", Node (3, 11, Cat ({ { 0, 0x11, 0x22, 0x33, 0x44, 0x55 }, Zeros (26), { 1 } })), Full, u"MAC(001122334455,0x1)" },
  { "mac other type", Node (3, 11, Cat ({ { 0, 0x11, 0x22, 0x33, 0x44, 0x55 }, Zeros (25), { 0xEE }, { 6 } })), Full,
    u"MAC(001122334455" + std::u16string (50, u'0') + u"EE,0x6)" },
  { "ipv4", Ipv4Node (6, 1, true), Full, u"IPv4(192.168.0.1,TCP,Static,192.168.0.2,192.168.0.254,255.255.255.0)" },
  { "ipv4 display", Ipv4Node (6, 1, true), DisplayOnly, u"IPv4(192.168.0.1)" },
  { "ipv4 19 bytes", Ipv4Node (17, 0, false), Full, u"IPv4(192.168.0.1,UDP,DHCP,192.168.0.2)" },
  { "ipv4 other protocol", Ipv4Node (1, 0, false), Full, u"IPv4(192.168.0.1,0x1,DHCP,192.168.0.2)" },
  { "ipv6", Ipv6Node (1, true), Full, u"IPv6(" V6_REMOTE u",UDP,StatelessAutoConfigure," V6_LOCAL u",0x40," V6_GATE u")" },
  { "ipv6 display", Ipv6Node (0, true), DisplayOnly, u"IPv6(" V6_REMOTE u")" },
  { "ipv6 43 bytes", Ipv6Node (0, false), Full, u"IPv6(" V6_REMOTE u",UDP,Static," V6_LOCAL u")" },
  { "ipv6 stateful", Ipv6Node (7, false), Full, u"IPv6(" V6_REMOTE u",UDP,StatefulAutoConfigure," V6_LOCAL u")" },
  { "infiniband", Node (3, 9, Cat ({ Le32 (1), GuidBytes (kGuid), Le64 (2), Le64 (3), Le64 (4) })), Full,
    u"Infiniband(0x1," GUID_TEXT u",0x2,0x3,0x4)" },
  { "uart", Uart (115200, 8, 1, 1), Full, u"Uart(115200,8,N,1)" },
  { "uart defaults", Uart (0, 0, 0, 0), Full, u"Uart(DEFAULT,DEFAULT,D,D)" },
  { "uart others", Uart (9600, 7, 9, 7), Full, u"Uart(9600,7,x,x)" },
  { "uart 1.5 and 2", Uart (9600, 7, 5, 2), Full, u"Uart(9600,7,S,1.5)" },
  { "vt100 shortcut", Vendor (3, 10, gEfiVT100Guid), Shortcuts, u"VenVt100()" },
  { "vt100 without shortcut", Vendor (3, 10, gEfiVT100Guid), Full, u"VenMsg(DFA66065-B419-11D3-9A2D-0090273FC14D)" },
  { "pc ansi", Vendor (3, 10, gEfiPcAnsiGuid), Shortcuts, u"VenPcAnsi()" },
  { "vt100 plus", Vendor (3, 10, gEfiVT100PlusGuid), Both, u"VenVt100Plus()" },
  { "vt utf8", Vendor (3, 10, gEfiVTUTF8Guid), Shortcuts, u"VenUtf8()" },
  { "debug port", Vendor (3, 10, gEfiDebugPortProtocolGuid), Shortcuts, u"DebugPort()" },
  { "flow none", Vendor (3, 10, gEfiUartDevicePathGuid, Le32 (0)), Shortcuts, u"UartFlowCtrl(None)" },
  { "flow hardware", Vendor (3, 10, gEfiUartDevicePathGuid, Le32 (5)), Shortcuts, u"UartFlowCtrl(Hardware)" },
  { "flow xonxoff", Vendor (3, 10, gEfiUartDevicePathGuid, Le32 (2)), Shortcuts, u"UartFlowCtrl(XonXoff)" },
  { "flow 3 writes nothing", Vendor (3, 10, gEfiUartDevicePathGuid, Le32 (3)), Shortcuts, u"" },
  { "flow too short", Vendor (3, 10, gEfiUartDevicePathGuid, { 1 }), Shortcuts, u"VenMsg(37499A9D-542F-4C89-A026-35DA142094E4,01)" },
  { "sas", Sas (0), Shortcuts, u"SAS(0x5000,0x1,0x2,NoTopology,0,0,0,0x7)" },
  { "sas topology", Sas (0x0031), Shortcuts, u"SAS(0x5000,0x1,0x2,SATA,External,Direct,0,0x7)" },
  { "sas bay", Sas (0x0142), Shortcuts, u"SAS(0x5000,0x1,0x2,SAS,Internal,Expanded,0x2,0x7)" },
  { "sas raw", Sas (0x0083), Shortcuts, u"SAS(0x5000,0x1,0x2,0x83,0,0,0,0x7)" },
  { "iscsi", Iscsi (0, 0x0802, AsciiZ ("iqn.x")), Full, u"iSCSI(iqn.x,0x1,0x0000000000000001,CRC32C,None,None,TCP)" },
  { "iscsi chap uni", Iscsi (1, 0x1008, AsciiZ ("t")), Full, u"iSCSI(t,0x1,0x0000000000000001,None,CRC32C,CHAP_UNI,reserved)" },
  { "iscsi chap bi, name without nul", Iscsi (0, 0, Ascii ("iqn.y")), Full,
    u"iSCSI(iqn.y,0x1,0x0000000000000001,None,None,CHAP_BI,TCP)" },
  { "vlan", Node (3, 20, Le16 (100)), Full, u"Vlan(100)" },
  { "dns v4", Node (3, 31, Cat ({ { 0 }, { 8, 8, 8, 8 }, Zeros (12), { 1, 1, 1, 1 }, Zeros (12) })), Full, u"Dns(8.8.8.8,1.1.1.1)" },
  { "dns v6", Node (3, 31, Cat ({ { 1 }, kV6Remote })), Full, u"Dns(" V6_REMOTE u")" },
  { "uri", Node (3, 24, Ascii ("http://a/b")), Full, u"Uri(http://a/b)" },
  { "uri empty", Node (3, 24), Full, u"Uri()" },
  { "bluetooth", Node (3, 27, { 1, 2, 3, 4, 5, 6 }), Full, u"Bluetooth(010203040506)" },
  { "wifi", Node (3, 28, Cat ({ Ascii ("home"), Zeros (28) })), Full, u"Wi-Fi(home)" },
  { "wifi 32 characters", Node (3, 28, ByteVector (32, 'A')), Full, u"Wi-Fi(AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA)" },
  { "bluetooth le", Node (3, 30, { 1, 2, 3, 4, 5, 6, 1 }), Full, u"BluetoothLE(010203040506,0x01)" },
  // Media
  { "hd gpt", HardDrive (1, GuidBytes (kGuid), 2, 2), Full, u"HD(1,GPT," GUID_TEXT u",0x800,0x100000)" },
  { "hd mbr", HardDrive (2, Le32 (0x1234), 1, 1), DisplayOnly, u"HD(2,MBR,0x00001234,0x800,0x100000)" },
  { "hd no signature", HardDrive (3, {}, 0, 0), Full, u"HD(3,0,0,0x800,0x100000)" },
  { "cdrom", Node (4, 2, Cat ({ Le32 (1), Le64 (0x10), Le64 (0x20) })), Full, u"CDROM(0x1,0x10,0x20)" },
  { "cdrom display", Node (4, 2, Cat ({ Le32 (1), Le64 (0x10), Le64 (0x20) })), DisplayOnly, u"CDROM(0x1)" },
  { "vendor media", Vendor (4, 3, kGuid, { 0x5A }), Full, u"VenMedia(" GUID_TEXT u",5A)" },
  { "media protocol", Node (4, 5, GuidBytes (kGuid)), Full, u"Media(" GUID_TEXT u")" },
  { "file path", Node (4, 4, Ucs2Z (u"\\EFI\\BOOT\\BOOTAA64.EFI")), Full, u"\\EFI\\BOOT\\BOOTAA64.EFI" },
  { "fv", Node (4, 7, GuidBytes (kGuid)), Full, u"Fv(" GUID_TEXT u")" },
  { "fv file", Node (4, 6, GuidBytes (kGuid)), Full, u"FvFile(" GUID_TEXT u")" },
  { "offset", Node (4, 8, Cat ({ Le32 (0), Le64 (0x100), Le64 (0x1FF) })), Full, u"Offset(0x100,0x1FF)" },
  { "virtual disk", RamDisk (gEfiVirtualDiskGuid), Full, u"VirtualDisk(0x10000000,0x10FFFFFF,3)" },
  { "virtual cd", RamDisk (gEfiVirtualCdGuid), Full, u"VirtualCD(0x10000000,0x10FFFFFF,3)" },
  { "persistent disk", RamDisk (gEfiPersistentVirtualDiskGuid), Full, u"PersistentVirtualDisk(0x10000000,0x10FFFFFF,3)" },
  { "persistent cd", RamDisk (gEfiPersistentVirtualCdGuid), Full, u"PersistentVirtualCD(0x10000000,0x10FFFFFF,3)" },
  { "ram disk", RamDisk (kGuid), Full, u"RamDisk(0x10000000,0x10FFFFFF,3," GUID_TEXT u")" },
  // BIOS boot specification
  { "bbs", Bbs (2, AsciiZ ("Disk")), Full, u"BBS(HD,Disk,0x10)" },
  { "bbs display", Bbs (6, AsciiZ ("Net")), DisplayOnly, u"BBS(Network,Net)" },
  { "bbs other type, no nul", Bbs (0x80, Ascii ("Disk")), Full, u"BBS(0x80,Disk,0x10)" },
  // Generic forms
  { "generic hardware", Node (1, 9, { 1, 2 }), Full, u"HardwarePath(9,0102)" },
  { "generic messaging", Node (3, 0x7E), Full, u"Msg(126)" },
  { "generic media", Node (4, 0x20, { 0xFF }), Full, u"MediaPath(32,FF)" },
  { "generic bbs", Node (5, 2, { 0 }), Full, u"BbsPath(2,00)" },
  { "generic acpi nvdimm", Node (2, 4, Le32 (1)), Full, u"AcpiPath(4,01000000)" },
  { "unknown type", Node (0x20, 1, { 0xAB }), Full, u"Path(32,1,AB)" },
  // Nodes too short for their kind take the generic form.
  { "short pci", Node (1, 1, { 7 }), Full, u"HardwarePath(1,07)" },
  { "short acpi", Node (2, 1, Le32 (0x0A0341D0)), Full, u"AcpiPath(1,D041030A)" },
  { "short acpi ex", Node (2, 2, Le32 (1)), Full, u"AcpiPath(2,01000000)" },
  { "short ipv4", Node (3, 12, Zeros (14)), Full, u"Msg(12,0000000000000000000000000000)" },
  { "short mac", Node (3, 11, Zeros (2)), Full, u"Msg(11,0000)" },
  { "short vendor", Node (3, 10, { 1, 2, 3 }), Shortcuts, u"Msg(10,010203)" },
  { "short hard drive", Node (4, 1, Zeros (37)), Full, u"MediaPath(1," + std::u16string (74, u'0') + u")" },
  { "short bbs", Node (5, 1, { 1, 0, 0 }), Full, u"BbsPath(1,010000)" },
  // The display-only form of a node too short for its full form, from the fields it reads; the
  // generic form only where that form would read past the node.
  { "short ipv4 display", Node (3, 12, Cat ({ { 10, 0, 0, 2 }, { 10, 0, 0, 1 }, Le16 (80), Le16 (8080) })), DisplayOnly,
    u"IPv4(10.0.0.1)" },
  { "ipv4 remote address only, display", Node (3, 12, Cat ({ { 10, 0, 0, 2 }, { 10, 0, 0, 1 } })), DisplayOnly,
    u"IPv4(10.0.0.1)" },
  { "ipv4 remote address cut, display", Node (3, 12, { 10, 0, 0, 2, 10, 0, 0 }), DisplayOnly, u"Msg(12,0A0000020A0000)" },
  { "short ipv6 display", Node (3, 13, Cat ({ kV6Local, kV6Remote, Le16 (0) })), DisplayOnly, u"IPv6(" V6_REMOTE u")" },
  { "ipv6 remote address cut, display", Node (3, 13, Cat ({ kV6Local, Zeros (15) })), DisplayOnly,
    u"Msg(13,FE800000000000000000000000000002" + std::u16string (30, u'0') + u")" },
  { "short ipv6", Node (3, 13, Cat ({ kV6Local, kV6Remote, Le16 (0) })), Full,
    u"Msg(13,FE80000000000000000000000000000220010DB80000000000000000000000010000)" },
  { "short cdrom display", Node (4, 2, Le32 (3)), DisplayOnly, u"CDROM(0x3)" },
  { "short cdrom", Node (4, 2, Le32 (3)), Full, u"MediaPath(2,03000000)" },
  { "cdrom boot entry cut, display", Node (4, 2, { 3, 0 }), DisplayOnly, u"MediaPath(2,0300)" },
  // Strings that run to the node's end.
  { "acpi ex strings without nul", Node (2, 2, Cat ({ Le32 (0), Le32 (0), Le32 (0), Ascii ("HID") })), Full,
    u"AcpiEx(@@@0000,@@@0000,0x0,HID,,)" },
  { "acpi ex two strings", Node (2, 2, Cat ({ Le32 (0), Le32 (0), Le32 (0), AsciiZ ("H"), Ascii ("U") })), Full,
    u"AcpiEx(@@@0000,@@@0000,0x0,H,,U)" },
};

// Runs the whole table through both entry points; the case name in each message identifies the
// row.
TEST_F (DevicePathToTextTest, EveryNodeKind)
{
  for (const ToTextCase &Case : kCases) {
    // The end node is needed for the path conversion. The node conversion below uses the same
    // buffer and must not let that end node show in its text.
    ByteVector Bytes = Path ({ Case.Node });
    std::u16string Text = ToText (Bytes, (Case.Switches & DisplayOnly) != 0, (Case.Switches & Shortcuts) != 0);
    // Narrow makes failures readable. It maps characters from 0x80 up to '?', so an expected text
    // outside ASCII would need a direct comparison.
    EXPECT_EQ (Narrow (Text), Narrow (Case.Text)) << Case.Name;
    // The node conversion gives the same text.
    CHAR16 *NodeText = DevicePathNodeToText (reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Bytes.data ()),
                                             (Case.Switches & DisplayOnly) != 0, (Case.Switches & Shortcuts) != 0);
    // ASSERT, because the next line builds a string from the pointer. It also requires a node that
    // writes nothing, such as flow control 3, to give an empty string and not NULL.
    ASSERT_NE (NodeText, nullptr) << Case.Name;
    EXPECT_EQ (Narrow (NodeText), Narrow (Case.Text)) << Case.Name << " (node)";
    FreePool (NodeText);
  }
}

// Shows how node texts are joined: a slash between nodes, a comma where an instance ends, and
// nothing for the final end node.
TEST_F (DevicePathToTextTest, PathsAndInstances)
{
  ByteVector Root  = Acpi (0x0A0341D0, 0);
  // Function first, then device, hence Pci(0x1,0x0) for the bytes 0, 1.
  ByteVector Pci1  = Node (1, 1, { 0, 1 });
  ByteVector Pci2  = Node (1, 1, { 0, 2 });
  EXPECT_EQ (ToText (Path ({ Root, Pci1 })), u"PciRoot(0x0)/Pci(0x1,0x0)");
  // Built with Cat because the path has an end node in its middle; Path could add only the last
  // one.
  ByteVector Multi = Cat ({ Root, Pci1, kEndInstance, Root, Pci2, kEndEntire });
  EXPECT_EQ (ToText (Multi), u"PciRoot(0x0)/Pci(0x1,0x0),PciRoot(0x0)/Pci(0x2,0x0)");
  // A UART flow-control node of value 3 leaves only its separator.
  ByteVector Flow3 = Vendor (3, 10, gEfiUartDevicePathGuid, Le32 (3));
  EXPECT_EQ (ToText (Path ({ Pci1, Flow3, Pci2 }), false, true), u"Pci(0x1,0x0)//Pci(0x2,0x0)");
  // A terminal at the end of a serial port, with and without shortcuts.
  ByteVector Terminal = Path ({ Root, Node (1, 1, { 0, 0x1F }), Uart (115200, 8, 1, 1), Vendor (3, 10, gEfiVT100Guid) });
  // Shortcuts alone decide how the terminal node is written. The next check turns display-only on
  // and shortcuts off, and the GUID form returns.
  EXPECT_EQ (ToText (Terminal, false, true), u"PciRoot(0x0)/Pci(0x1F,0x0)/Uart(115200,8,N,1)/VenVt100()");
  EXPECT_EQ (ToText (Terminal, true, false),
             u"PciRoot(0x0)/Pci(0x1F,0x0)/Uart(115200,8,N,1)/VenMsg(DFA66065-B419-11D3-9A2D-0090273FC14D)");
  // A valid path without nodes gives an empty string; NULL is kept for missing or invalid input.
  EXPECT_EQ (ToText (kEndEntire), u"");
  // Calls the library directly, since ToText takes a byte vector and cannot pass a null pointer.
  EXPECT_EQ (DevicePathToText (nullptr, FALSE, FALSE), nullptr);
  EXPECT_EQ (DevicePathNodeToText (nullptr, FALSE, FALSE), nullptr);
}

// Invalid paths give NULL instead of a walk past the buffer (or for ever, on a zero length).
TEST_F (DevicePathToTextTest, InvalidPathsGiveNull)
{
  // With a length of 0 the next node would be the same node again, so the walk would never
  // advance.
  EXPECT_EQ (ToText (Path ({ { 1, 1, 0, 0 } })), u"<NULL>");
  // A length of 3 is less than the four-byte header, and the next node would start inside this
  // one.
  EXPECT_EQ (ToText (Path ({ { 1, 1, 3, 0 } })), u"<NULL>");
  ByteVector Unterminated = Node (4, 4, Ucs2 (u"ab"));
  // Here the file name fills the node without a NUL. Inside a path that makes the whole path
  // invalid, whereas the node conversion further down accepts such a name.
  EXPECT_EQ (ToText (Path ({ Unterminated })), u"<NULL>");
  ByteVector ShortNode = { 1, 1, 2, 0 };
  // The same length rule holds for a node on its own: 2 is less than the header, so the result is
  // NULL.
  EXPECT_EQ (DevicePathNodeToText (reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (ShortNode.data ()), FALSE, FALSE), nullptr);
  // A node alone, without a path around it, may lack anything after it.
  ByteVector Unterminated2 = Node (4, 4, Ucs2 (u"abc"));
  // A single byte leaves the last character only half present.
  Unterminated2.push_back ('d');
  // The header length has to cover the added byte: 4 + 6 = 10 becomes 11. Changing the low byte is
  // enough at this size, as nothing carries into the high one.
  Unterminated2[2]++;
  CHAR16 *Text = DevicePathNodeToText (reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Unterminated2.data ()), FALSE, FALSE);
  ASSERT_NE (Text, nullptr);
  // The lone last byte counts as a character whose high byte is zero. The USB serial number
  // differs: its odd byte is dropped, as the table expects.
  EXPECT_EQ (Narrow (Text), "abcd");
  FreePool (Text);
}

// Two separate checks on how the text is built up: exact output at a large size, and a clean
// result when memory runs out on the way.
TEST_F (DevicePathToTextTest, LongPathsAndOutOfMemory)
{
  // Many nodes: the text grows without quadratic copying and stays exact.
  ByteVector     Many;
  std::u16string Expected;
  for (int Index = 0; Index < 5000; Index++) {
    // The mask keeps the device number between 0 and 31, so the texts mix one-digit and two-digit
    // numbers and the pieces vary in length.
    Append (Many, Node (1, 1, { 0, (uint8_t)(Index & 0x1F) }));
    // Puts the separator between nodes only, with none in front of the first.
    if (Index != 0) {
      Expected += u"/";
    }
    char Piece[32];
    // %X gives upper-case digits without padding, like the library's own text. The longest piece,
    // Pci(0x1F,0x0), has 13 characters and fits easily.
    snprintf (Piece, sizeof (Piece), "Pci(0x%X,0x0)", Index & 0x1F);
    for (const char *C = Piece; *C != 0; C++) {
      Expected += (char16_t)*C;
    }
  }
  Append (Many, kEndEntire);
  // A plain comparison inside EXPECT_TRUE, so that a failure does not print two strings of more
  // than 67000 characters.
  EXPECT_TRUE (ToText (Many) == Expected);

  // A failed allocation anywhere gives NULL and frees what was built.
  ByteVector Small = Path ({ Acpi (0x0A0341D0, 0), Node (1, 1, { 0, 1 }),
                             Node (3, 16, Cat ({ Le16 (1), Le16 (2), Le16 (3), Ucs2 (u"S") })) });
  // Moves the point of failure along step by step, so that it strikes at different stages of the
  // conversion.
  for (long FailAfter = 0; FailAfter < 12; FailAfter++) {
    State ().FailAfter = FailAfter;
    std::u16string Text = ToText (Small);
    // Put back before the check, so that the setting does not outlast this one conversion.
    State ().FailAfter = -1;
    // Both outcomes are allowed because the test does not fix how many allocations a conversion
    // makes. A shortened text is never accepted: the result is complete or NULL.
    EXPECT_TRUE (Text == u"<NULL>" || Text == u"PciRoot(0x0)/Pci(0x1,0x0)/UsbWwid(0x2,0x3,0x1,\"S\")") << FailAfter;
  }
}

}  // namespace
