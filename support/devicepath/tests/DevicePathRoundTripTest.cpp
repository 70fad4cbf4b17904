// Bytes -> text -> bytes: identity for the full forms of every node kind, and the documented
// cases where the text form cannot carry everything back.
#include "DevicePathTestSupport.h"

#include <Guid/PcAnsi.h>
#include <Protocol/DebugPort.h>
#include <Protocol/RamDisk.h>

using namespace devpath_test;

// Turns device paths into text with ToText, reads that text back with FromText and compares the
// bytes with the expected ones. Small builders lay out each node byte by byte, so the input never
// comes from the converters under test. IdentityNodes feeds the test that demands the same bytes
// back, and a table of AsymmetryCase rows pins the result where the text drops or replaces a
// field. Comparisons cover whole paths, because FromText returns everything up to and with the end
// node. A node that changes in the round trip therefore belongs in the table, not in
// IdentityNodes.
const CHAR8 *const gEfiCallerBaseName = "DevicePathRoundTripTest";

namespace {

class DevicePathRoundTrip : public DevicePathTest {};

// All sixteen bytes differ, so a swapped byte or field shows up in the comparison.
constexpr EFI_GUID kGuid = { 0x12345678, 0x9ABC, 0xDEF0, { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF } };

// In an Hid such as 0x0A0341D0 the low half, 0x41D0, packs the letters PNP and the high half is
// the number 0A03.
ByteVector Acpi (uint32_t Hid, uint32_t Uid) { return Node (2, 1, Cat ({ Le32 (Hid), Le32 (Uid) })); }
// The node stores the function before the device, so Pci (0x1F, 7) gives the data bytes 07 1F. The
// arguments follow the order of the text instead.
ByteVector Pci (uint8_t Device, uint8_t Function) { return Node (1, 1, { Function, Device }); }
// One layout serves the vendor nodes of hardware (1, 4), messaging (3, 10) and media (4, 3). Data
// has no length of its own; it runs to the end that the node header gives.
ByteVector Vendor (uint8_t Type, uint8_t SubType, const EFI_GUID &Guid, const ByteVector &Data = {}) { return Node (Type, SubType, Cat ({ GuidBytes (Guid), Data })); }
// Four reserved bytes, eight for the baud rate and three single bytes make 15, so the node is 19
// bytes long with its header.
ByteVector Uart (uint64_t Baud, uint8_t Data, uint8_t Parity, uint8_t Stop) { return Node (3, 14, Cat ({ Le32 (0), Le64 (Baud), { Data, Parity, Stop } })); }

ByteVector
Ascii (const char *Text)
{
  // Leaves out the NUL, unlike AsciiZ: the URI node's string ends with the node, and the Wi-Fi row
  // pads its name to 32 bytes itself.
  return ByteVector (Text, Text + std::strlen (Text));
}

// Stored in network order, which is also the order of the text: 2001:DB8::1.
const ByteVector kV6A = { 0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01 };
// FE80::ABCD:2 has a nonzero group in its second half besides the last one, so a misplaced group
// cannot pass for zero padding.
const ByteVector kV6B = { 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0, 0x02 };

ByteVector
AcpiEx (uint32_t Hid, uint32_t Uid, uint32_t Cid, const char *HidStr, const char *UidStr, const char *CidStr)
{
  // The node holds UID before CID, both as numbers and as strings, while the AcpiEx text puts CID
  // before UID. Distinct strings such as H, U and C reveal a mix-up.
  return Node (2, 2, Cat ({ Le32 (Hid), Le32 (Uid), Le32 (Cid), AsciiZ (HidStr), AsciiZ (UidStr), AsciiZ (CidStr) }));
}

// Nodes whose full text form (DisplayOnly off) reads back to the same bytes.
std::vector<ByteVector>
IdentityNodes ()
{
  // A row belongs here only if every byte can be recovered from the text. That is why the AcpiExp
  // rows have UID 0, the IP rows have zero ports, and the MAC row of type 1 has 26 zero bytes
  // after the six that are printed; the row of type 6 may fill all 32. The last two rows are each
  // one byte short of their kind: 14 data bytes where the IPv4 node needs 15, and 37 where the
  // hard drive node needs 38. They must survive through the generic form.
  return {
    Pci (0x1F, 7),
    Node (1, 2, { 3 }),
    Node (1, 3, Cat ({ Le32 (11), Le64 (0x1000), Le64 (0xFFFFFFFFFFFFFFFFull) })),
    Vendor (1, 4, kGuid),
    Vendor (1, 4, kGuid, { 0, 0xAB, 0x01 }),
    Node (1, 5, Le32 (0xFFFFFFFF)),
    Node (1, 6, Cat ({ { 1 }, Le64 (0xFED00000) })),
    Acpi (0x0A0341D0, 0), Acpi (0x0A0841D0, 1), Acpi (0x060441D0, 2), Acpi (0x030141D0, 0),
    Acpi (0x050141D0, 1), Acpi (0x040141D0, 0), Acpi (0x0A0541D0, 9), Acpi (0x12345678, 3),
    AcpiEx (0x0A0341D0, 1, 0x0A0841D0, "H", "U", "C"),
    AcpiEx (0, 0, 0, "ABC0001", "X", ""),
    AcpiEx (0x0A0541D0, 0, 0, "", "uid", ""),          // AcpiExp with CID 0
    AcpiEx (0x0A0541D0, 0, 0x0A0641D0, "", "uid", ""), // AcpiExp with a CID
    Node (2, 3, Le32 (0x80010100)), Node (2, 3, Cat ({ Le32 (1), Le32 (2), Le32 (3) })),
    Node (3, 1, Cat ({ { 1, 0 }, Le16 (3) })),
    Node (3, 2, Cat ({ Le16 (1), Le16 (2) })),
    Node (3, 3, Cat ({ Le32 (0), Le64 (0x1122334455667788ull), Le64 (3) })),
    Node (3, 21, Cat ({ Le32 (0), { 1, 2, 3, 4, 5, 6, 7, 8 }, { 9, 10, 11, 12, 13, 14, 15, 16 } })),
    Node (3, 22, Cat ({ { 1, 2, 3, 4, 5, 6, 7, 8 }, { 0, 0, 0, 0, 0, 0, 0, 5 }, Le16 (0), Le16 (2) })),
    Node (3, 22, Cat ({ Zeros (8), Zeros (8), Le16 (0x0031), Le16 (2) })),
    Node (3, 22, Cat ({ Zeros (8), Zeros (8), Le16 (0x0742), Le16 (2) })),
    Node (3, 22, Cat ({ Zeros (8), Zeros (8), Le16 (0x0083), Le16 (2) })),
    Node (3, 23, Cat ({ Le32 (1), { 1, 2, 3, 4, 5, 6, 7, 8 } })),
    Node (3, 25, { 1, 2 }), Node (3, 26, { 3 }), Node (3, 29, { 0 }),
    Node (3, 4, Cat ({ Le32 (0), Le64 (0xABC) })),
    Node (3, 5, { 1, 2 }),
    Node (3, 16, Cat ({ Le16 (1), Le16 (0x1234), Le16 (0x5678), { 'S', 0, 'N', 0 } })),
    Node (3, 16, Cat ({ Le16 (1), Le16 (0x1234), Le16 (0x5678) })),
    Node (3, 17, { 5 }),
    Node (3, 15, Cat ({ Le16 (0x46D), Le16 (0xC52B), { 3, 1, 2 } })),
    Node (3, 15, Cat ({ Le16 (0xFFFF), Le16 (0xFFFF), { 0xFF, 0xFF, 0xFF } })),
    Node (3, 15, Cat ({ Le16 (1), Le16 (2), { 254, 2, 3 } })),
    Node (3, 15, Cat ({ Le16 (1), Le16 (2), { 254, 9, 3 } })),
    Node (3, 18, Cat ({ Le16 (0), Le16 (0xFFFF), Le16 (0) })),
    Node (3, 6, Le32 (7)),
    Node (3, 11, Cat ({ { 0, 0x11, 0x22, 0x33, 0x44, 0x55 }, Zeros (26), { 1 } })),
    Node (3, 11, Cat ({ ByteVector (32, 0x5A), { 6 } })),
    Node (3, 12, Cat ({ { 192, 168, 0, 2 }, { 192, 168, 0, 1 }, Le16 (0), Le16 (0), Le16 (6), { 1 },
                        { 192, 168, 0, 254, 255, 255, 255, 0 } })),
    Node (3, 12, Cat ({ { 10, 0, 0, 2 }, { 10, 0, 0, 1 }, Le16 (0), Le16 (0), Le16 (99), { 0 }, Zeros (8) })),
    Node (3, 13, Cat ({ kV6B, kV6A, Le16 (0), Le16 (0), Le16 (17), { 2, 64 }, kV6B })),
    Node (3, 9, Cat ({ Le32 (1), GuidBytes (kGuid), Le64 (2), Le64 (3), Le64 (4) })),
    Uart (115200, 8, 1, 1), Uart (9600, 7, 5, 2), Uart (1, 5, 0, 0),
    Vendor (3, 10, kGuid, { 1, 2, 3 }),
    Vendor (3, 10, gEfiPcAnsiGuid), Vendor (3, 10, gEfiVT100Guid), Vendor (3, 10, gEfiVT100PlusGuid),
    Vendor (3, 10, gEfiVTUTF8Guid), Vendor (3, 10, gEfiDebugPortProtocolGuid),
    Vendor (3, 10, gEfiUartDevicePathGuid, Le32 (0)), Vendor (3, 10, gEfiUartDevicePathGuid, Le32 (2)),
    Vendor (3, 10, gEfiSasDevicePathGuid, Cat ({ Le32 (7), Le64 (0x5000), Le64 (1), Le16 (0x0031), Le16 (2) })),
    Vendor (3, 10, gEfiSasDevicePathGuid, Cat ({ Le32 (0), Le64 (1), Le64 (2), Le16 (0x0142), Le16 (3) })),
    Vendor (3, 10, gEfiSasDevicePathGuid, Cat ({ Le32 (0), Le64 (1), Le64 (2), Le16 (0), Le16 (3) })),
    Node (3, 19, Cat ({ Le16 (0), Le16 (0x0802), { 0, 0, 0, 0, 0, 0, 0, 1 }, Le16 (1), AsciiZ ("iqn.2004-01.x:y") })),
    Node (3, 19, Cat ({ Le16 (1), Le16 (0x100A), Zeros (8), Le16 (0), AsciiZ ("t") })),
    Node (3, 20, Le16 (4095)),
    Node (3, 31, Cat ({ { 0 }, { 8, 8, 8, 8 }, Zeros (12), { 1, 1, 1, 1 }, Zeros (12) })),
    Node (3, 31, Cat ({ { 1 }, kV6A, kV6B })),
    Node (3, 24, Ascii ("http://192.168.0.1/boot.efi")),
    Node (3, 27, { 1, 2, 3, 4, 5, 6 }),
    Node (3, 28, Cat ({ Ascii ("home"), Zeros (28) })),
    Node (3, 30, { 1, 2, 3, 4, 5, 6, 1 }),
    Node (4, 1, Cat ({ Le32 (1), Le64 (0x800), Le64 (0x100000), GuidBytes (kGuid), { 2, 2 } })),
    Node (4, 1, Cat ({ Le32 (2), Le64 (0x3F), Le64 (0x100), Le32 (0xCAFEBABE), Zeros (12), { 1, 1 } })),
    Node (4, 1, Cat ({ Le32 (3), Le64 (1), Le64 (2), Zeros (16), { 0, 0 } })),
    Node (4, 2, Cat ({ Le32 (1), Le64 (0x10), Le64 (0x20) })),
    Vendor (4, 3, kGuid, { 0x5A }),
    Node (4, 5, GuidBytes (kGuid)),
    Node (4, 4, Ucs2Z (u"\\EFI\\BOOT\\BOOTAA64.EFI")),
    Node (4, 7, GuidBytes (kGuid)), Node (4, 6, GuidBytes (kGuid)),
    Node (4, 8, Cat ({ Le32 (0), Le64 (0x100), Le64 (0x1FF) })),
    Node (4, 9, Cat ({ Le64 (0x10000000), Le64 (0x10FFFFFF), GuidBytes (gEfiVirtualDiskGuid), Le16 (0) })),
    Node (4, 9, Cat ({ Le64 (0x10000000), Le64 (0x10FFFFFF), GuidBytes (gEfiVirtualCdGuid), Le16 (1) })),
    Node (4, 9, Cat ({ Le64 (1), Le64 (2), GuidBytes (gEfiPersistentVirtualDiskGuid), Le16 (2) })),
    Node (4, 9, Cat ({ Le64 (1), Le64 (2), GuidBytes (gEfiPersistentVirtualCdGuid), Le16 (3) })),
    Node (4, 9, Cat ({ Le64 (1), Le64 (2), GuidBytes (kGuid), Le16 (4) })),
    Node (5, 1, Cat ({ Le16 (2), Le16 (0x10), AsciiZ ("Disk") })),
    Node (5, 1, Cat ({ Le16 (0x80), Le16 (0), AsciiZ ("") })),
    // Generic forms, including nodes too short for their kind.
    Node (1, 9, { 1, 2 }), Node (2, 4, Le32 (1)), Node (3, 0x7E), Node (4, 0x20, { 0xFF }), Node (5, 2, { 0 }),
    Node (0x20, 1, { 0xAB }), Node (1, 1, { 7 }), Node (3, 12, Zeros (14)), Node (4, 1, Zeros (37)),
  };
}

// Each node makes its trip alone in a path, so a failure names one converter pair.
TEST_F (DevicePathRoundTrip, FullFormsAreIdentity)
{
  for (const ByteVector &N : IdentityNodes ()) {
    // Shortcuts change the text of some vendor nodes, for example VenVt100() against VenMsg with a
    // GUID. Both spellings have to parse to the same bytes.
    for (bool Shortcuts : { false, true }) {
      ByteVector     Bytes = Path ({ N });
      std::u16string Text  = ToText (Bytes, false, Shortcuts);
      bool           Ok    = false;
      // Comparing hex strings makes a failure print readable bytes. The call also sets Ok, so this
      // line must stay ahead of the check on Ok.
      EXPECT_EQ (Hex (FromText (Text, &Ok)), Hex (Bytes)) << Narrow (Text) << (Shortcuts ? " (shortcuts)" : "");
      // FromText returns no bytes at all for a NULL result. This check tells such a refusal from a
      // path that was parsed wrongly.
      EXPECT_TRUE (Ok) << Narrow (Text);
    }
  }
}

// Covers what single nodes cannot: separators between nodes, several instances, an instance
// without nodes at the end, and a path that is nothing but its end node.
TEST_F (DevicePathRoundTrip, PathsAndInstances)
{
  ByteVector Root = Acpi (0x0A0341D0, 0);
  // Rows with several instances use Cat and write their end nodes out, since Path adds only the
  // final one. In the third row nothing stands between the two end nodes, and that empty instance
  // has to come back too.
  const ByteVector Paths[] = {
    Path ({ Root, Pci (1, 0), Node (3, 18, Cat ({ Le16 (0), Le16 (0xFFFF), Le16 (0) })),
            Node (4, 1, Cat ({ Le32 (1), Le64 (0x800), Le64 (0x100000), GuidBytes (kGuid), { 2, 2 } })),
            Node (4, 4, Ucs2Z (u"\\EFI\\BOOT\\BOOTAA64.EFI")) }),
    Cat ({ Root, Pci (1, 0), kEndInstance, Root, Pci (2, 0), Uart (115200, 8, 1, 1), Vendor (3, 10, gEfiVT100Guid),
           kEndInstance, Root, kEndEntire }),
    Cat ({ Root, kEndInstance, kEndEntire }),
    kEndEntire,
  };
  for (const ByteVector &Bytes : Paths) {
    for (bool Shortcuts : { false, true }) {
      std::u16string Text = ToText (Bytes, false, Shortcuts);
      // The bare end node has empty text. The parser is then given "/" instead, which must read
      // back as an end node alone.
      EXPECT_EQ (Hex (FromText (Text.empty () ? u"/" : Text)), Hex (Bytes)) << Narrow (Text);
    }
  }
}

// Where text and bytes are not one-to-one: each row gives the bytes that come back.
struct AsymmetryCase {
  // Appears only in failure messages.
  const char *Name;
  ByteVector  Node;
  // Handed to ToText together with Shortcuts; a display-only text may leave out fields that the
  // full form has.
  bool        DisplayOnly;
  bool        Shortcuts;
  ByteVector  Back;   // the node read back from the text (empty: none)
};

// Pins the exact loss for each row, so a change in what the text carries fails here even if it
// looks like an improvement.
TEST_F (DevicePathRoundTrip, DocumentedAsymmetries)
{
  // A 27-byte node: 4 of header, 15 up to the static flag and 8 zero bytes for gateway and mask.
  // It is the expected result of two rows and the input of the display row.
  const ByteVector Ipv4Long = Node (3, 12, Cat ({ { 10, 0, 0, 2 }, { 10, 0, 0, 1 }, Le16 (0), Le16 (0), Le16 (6), { 1 }, Zeros (8) }));
  // In the display rows the few printed values land in the first fields of the node and the rest
  // become zero. The ATA node 1, 1, 3 prints only its 3, which returns as the first byte, giving
  // 3, 0, 0. The ACPI root even changes its kind, from an extended node (2, 2) to the plain one
  // (2, 1).
  const AsymmetryCase Cases[] = {
    // DEFAULT stands for baud 0 and data bits 0 in the text, and reads back as 115200 and 8.
    { "uart default", Uart (0, 0, 1, 1), false, false, Uart (115200, 8, 1, 1) },
    // Parity and stop bits beyond the named values print as x and read back as 0.
    { "uart x", Uart (9600, 8, 9, 9), false, false, Uart (9600, 8, 0, 0) },
    // An older 19-byte IPv4 node comes back as a 27-byte node with zero gateway and mask.
    { "ipv4 19 bytes", Node (3, 12, Cat ({ { 10, 0, 0, 2 }, { 10, 0, 0, 1 }, Le16 (0), Le16 (0), Le16 (6), { 1 } })), false,
      false, Ipv4Long },
    // Ports are not part of the text.
    { "ipv4 ports", Node (3, 12, Cat ({ { 10, 0, 0, 2 }, { 10, 0, 0, 1 }, Le16 (80), Le16 (8080), Le16 (6), { 1 }, Zeros (8) })),
      false, false, Ipv4Long },
    // An older 43-byte IPv6 node comes back as 60 bytes.
    { "ipv6 43 bytes", Node (3, 13, Cat ({ kV6B, kV6A, Le16 (0), Le16 (0), Le16 (6), { 0 } })), false, false,
      Node (3, 13, Cat ({ kV6B, kV6A, Le16 (0), Le16 (0), Le16 (6), { 0 }, Zeros (17) })) },
    // Display-only forms drop fields.
    { "ata display", Node (3, 1, Cat ({ { 1, 1 }, Le16 (3) })), true, false, Node (3, 1, Cat ({ { 3, 0 }, Le16 (0) })) },
    { "cdrom display", Node (4, 2, Cat ({ Le32 (1), Le64 (0x10), Le64 (0x20) })), true, false,
      Node (4, 2, Cat ({ Le32 (1), Le64 (0), Le64 (0) })) },
    { "ipv4 display", Ipv4Long, true, false, Node (3, 12, Cat ({ Zeros (4), { 10, 0, 0, 1 }, Zeros (15) })) },
    { "bbs display", Node (5, 1, Cat ({ Le16 (2), Le16 (0x10), AsciiZ ("Disk") })), true, false,
      Node (5, 1, Cat ({ Le16 (2), Le16 (0), AsciiZ ("Disk") })) },
    { "acpi ex display root", AcpiEx (0x0A0341D0, 1, 0, "", "", ""), true, false, Acpi (0x0A0341D0, 1) },
    // AcpiExp carries no UID.
    { "acpi exp uid", AcpiEx (0x0A0541D0, 5, 0, "", "u", ""), false, false, AcpiEx (0x0A0541D0, 0, 0, "", "u", "") },
    // A serial number's NUL is not part of the text.
    { "usb wwid nul", Node (3, 16, Cat ({ Le16 (1), Le16 (2), Le16 (3), { 'S', 0, 0, 0 } })), false, false,
      Node (3, 16, Cat ({ Le16 (1), Le16 (2), Le16 (3), { 'S', 0 } })) },
    // Any iSCSI protocol but TCP reads back as 1; MBR partitions as MBR type 1.
    { "iscsi protocol", Node (3, 19, Cat ({ Le16 (5), Le16 (0), Zeros (8), Le16 (0), AsciiZ ("t") })), false, false,
      Node (3, 19, Cat ({ Le16 (1), Le16 (0), Zeros (8), Le16 (0), AsciiZ ("t") })) },
    { "hd mbr type", Node (4, 1, Cat ({ Le32 (1), Le64 (1), Le64 (2), Le32 (7), Zeros (12), { 2, 1 } })), false, false,
      Node (4, 1, Cat ({ Le32 (1), Le64 (1), Le64 (2), Le32 (7), Zeros (12), { 1, 1 } })) },
    // A flow-control value of 3 has no text at all.
    { "flow control 3", Vendor (3, 10, gEfiUartDevicePathGuid, Le32 (3)), false, true, {} },
    // Topology bits outside the decoded ones are lost.
    { "sas ex topology", Node (3, 22, Cat ({ Zeros (16), Le16 (0x0070), Le16 (0) })), false, false,
      Node (3, 22, Cat ({ Zeros (16), Le16 (0), Le16 (0) })) },
  };
  for (const AsymmetryCase &Case : Cases) {
    std::u16string Text = ToText (Path ({ Case.Node }), Case.DisplayOnly, Case.Shortcuts);
    // An empty Back means the node vanishes, so only the end node is expected.
    ByteVector     Expected = Case.Back.empty () ? kEndEntire : Path ({ Case.Back });
    // The flow-control row yields empty text and takes the "/" route, as in the test above.
    EXPECT_EQ (Hex (FromText (Text.empty () ? u"/" : Text)), Hex (Expected)) << Case.Name << ": " << Narrow (Text);
    // Guards the table itself: a row whose expected bytes equal its input loses nothing and
    // belongs in IdentityNodes.
    EXPECT_NE (Expected, Path ({ Case.Node })) << Case.Name << " is no asymmetry";
  }
  // A file name with ',' or '/' in it reads back as several nodes or instances.
  std::u16string Text = ToText (Path ({ Node (4, 4, Ucs2Z (u"a,b/c")) }));
  // The comma turns into an end-of-instance node and the slash starts a new node in the same
  // instance. One 16-byte file node thus returns as three 8-byte nodes with a 4-byte separator
  // after the first.
  EXPECT_EQ (Hex (FromText (Text)), Hex (Cat ({ Node (4, 4, Ucs2Z (u"a")), kEndInstance, Node (4, 4, Ucs2Z (u"b")),
                                                 Node (4, 4, Ucs2Z (u"c")), kEndEntire })));
}

}  // namespace
