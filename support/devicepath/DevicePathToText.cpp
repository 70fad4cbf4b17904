// Device path to text: one converter per node kind, chosen by a table of (type, sub-type) rows.
//
// Each converter reads fixed offsets of its node, so each row names the shortest node it can
// read; a shorter node takes the generic form. Converters work on a pool copy of the node
// followed by kDevicePathNodeGuard zero bytes, so a string field without its NUL ends at the
// node's end.
#include "DevicePathInternal.h"

#include <Guid/PcAnsi.h>
#include <Protocol/DebugPort.h>
#include <Protocol/RamDisk.h>

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

// Adds one formatted piece to the end of the text. Count is in characters and leaves out the NUL,
// while Capacity is in bytes, hence the factors of 2 throughout. The returned pointer is only good
// until the next append, since growing may move the buffer.
CHAR16 *
DevicePathTextAppendArgs (DevicePathTextBuffer *Text, const CHAR16 *Format, const PRINT_ARGS &Arguments)
{
  ASSERT (Text != NULL && Format != NULL);
  // Once an allocation has failed, every later append does nothing. Converters can therefore chain
  // appends without checking each result, and FinishText looks at the flag once at the end.
  if (Text->OutOfMemory) {
    return Text->Str;
  }
  // The arguments are walked twice, here to measure and below to print. Both passes must see the
  // same Format and Arguments, or the room reserved would not match what is written.
  UINTN Length = UnicodeFormatLength (Format, Arguments);
  // Old text, new piece and one NUL, in bytes. With Count 10 and Length 5 this gives 20 + 10 + 2 =
  // 32.
  UINTN Needed = 2 * Text->Count + 2 * Length + 2;
  if (Text->Capacity < Needed) {
    // At least doubles, so a long path costs few reallocations.
    UINTN   NewCapacity = MAX (2 * Text->Count + 4 * Length + 4, 2 * Text->Capacity);
    // Only 2 * Count bytes are carried over, so the old NUL is left behind; the print below writes
    // a new one after the added piece. On the first append Str is NULL and Count is 0, so nothing
    // is copied.
    CHAR16 *NewStr      = static_cast<CHAR16 *> (ReallocatePool (2 * Text->Count, NewCapacity, Text->Str));
    if (NewStr == NULL) {
      // ReallocatePool keeps the old block when it fails, so Str and Capacity stay as they were
      // and FinishText can still release the block.
      Text->OutOfMemory = TRUE;
      return Text->Str;
    }
    Text->Str      = NewStr;
    Text->Capacity = NewCapacity;
  }
  // Only the bytes this piece needs: the engine's buffer-size limit then never applies to the
  // whole text.
  UnicodeFormatPrintArgs (Text->Str + Text->Count, 2 * Length + 2, Format, Arguments);
  // Count moves on by the characters without the NUL, so the next piece overwrites that NUL and
  // the text stays one string.
  Text->Count += Length;
  return Text->Str;
}

namespace {

// What every converter must keep to: Node is the guarded copy made by ConvertNode, at least as
// long as the row's minimum, and is freed right after the call, so no pointer into it may be kept.
// There is no return value; a converter that runs out of memory sets Text->OutOfMemory.
typedef VOID (*DEVICE_PATH_TO_TEXT) (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN DisplayOnly,
                                     BOOLEAN AllowShortcuts);

// One row of the lookup table. FindConverter matches Type and SubType against the first two bytes
// of the node.
struct DevicePathToTextRow {
  UINT8                Type;
  UINT8                SubType;
  // Counts the whole node including its 4-byte header, so 4 means that a node without any payload
  // is accepted.
  UINT16               MinLength;   // shortest node the converter reads
  DEVICE_PATH_TO_TEXT  Converter;
};

// Maps a node type to the word the generic form starts with. A NULL Name marks the closing entry.
struct DevicePathGenericName {
  UINT8          Type;
  const CHAR16  *Name;
};

constexpr DevicePathGenericName DevicePathGenericNames[] = {
  { HARDWARE_DEVICE_PATH,  u"HardwarePath" },
  { ACPI_DEVICE_PATH,      u"AcpiPath" },
  { MESSAGING_DEVICE_PATH, u"Msg" },
  { MEDIA_DEVICE_PATH,     u"MediaPath" },
  { BBS_DEVICE_PATH,       u"BbsPath" },
  { 0,                     NULL },
};

UINTN
NodeLength (const UINT8 *Node)
{
  // The 16-bit length sits at offset 2, behind type and sub-type, and includes the 4 header bytes.
  // Bytes 14 00 there mean 20, that is 16 bytes of payload.
  return DevicePathField16 (Node, 2);
}

// A GUID field; the engine reads it unaligned.
const EFI_GUID *
GuidAt (const UINT8 *Node, UINTN Offset)
{
  // The pointer may be misaligned, so it is only good as a %g argument. Code here that passes a
  // GUID to CompareGuid copies it into a local EFI_GUID first.
  return reinterpret_cast<const EFI_GUID *> (Node + Offset);
}

// Prints bytes in memory order, two digits each with no separator. The leading zero matters: 01 20
// gives 0120, and without it the byte borders could not be told from the text.
VOID
AppendBytes (DevicePathTextBuffer *Text, const UINT8 *Bytes, UINTN Count)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    DevicePathTextAppend (Text, u"%02x", Bytes[Index]);
  }
}

// The fallback for nodes without a row and for nodes too short for their converter. It reads just
// the header and the bytes that the length covers, so any node of at least 4 bytes will do. A
// messaging node of sub-type 99 with payload 01 20 gives Msg(99,0120); a bare node of type 9,
// sub-type 1 gives Path(9,1).
VOID
GenericToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts)
{
  const CHAR16 *Name = NULL;
  for (const DevicePathGenericName &Entry : DevicePathGenericNames) {
    // The NULL test keeps the closing entry, whose Type is 0, from matching a node of type 0. Such
    // a node takes the Path form, which prints the type as a number.
    if (Entry.Name != NULL && Entry.Type == Node[0]) {
      Name = Entry.Name;
      break;
    }
  }
  if (Name != NULL) {
    DevicePathTextAppend (Text, u"%s(%d", Name, Node[1]);
  } else {
    DevicePathTextAppend (Text, u"Path(%d,%d", Node[0], Node[1]);
  }
  UINTN Length = NodeLength (Node);
  // A node that is only a header gets no comma and no bytes. The test also keeps Length - 4 from
  // being zero or wrapping around.
  if (Length > sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
    DevicePathTextAppend (Text, u",");
    AppendBytes (Text, Node + 4, Length - 4);
  }
  DevicePathTextAppend (Text, u")");
}

// ---- Hardware --------------------------------------------------------------------------------

VOID
PciToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const PCI_DEVICE_PATH *Pci = reinterpret_cast<const PCI_DEVICE_PATH *> (Node);
  // The device is printed before the function, the reverse of their order in the node.
  DevicePathTextAppend (Text, u"Pci(0x%x,0x%x)", Pci->Device, Pci->Function);
}

VOID
PcCardToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  DevicePathTextAppend (Text, u"PcCard(0x%x)", reinterpret_cast<const PCCARD_DEVICE_PATH *> (Node)->FunctionNumber);
}

VOID
MemMapToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const MEMMAP_DEVICE_PATH *Map = reinterpret_cast<const MEMMAP_DEVICE_PATH *> (Node);
  DevicePathTextAppend (Text, u"MemoryMapped(0x%x,0x%lx,0x%lx)", Map->MemoryType, Map->StartingAddress,
                        Map->EndingAddress);
}

// Shared by the hardware, messaging and media vendor nodes, which differ only in TypeWord: Hw, Msg
// or Media. All three rows ask for 20 bytes, so the GUID is inside the node; whatever follows it
// is printed as raw hexadecimal after a comma.
VOID
VendorToText (DevicePathTextBuffer *Text, const UINT8 *Node, const CHAR16 *TypeWord)
{
  EFI_GUID Guid = reinterpret_cast<const VENDOR_DEVICE_PATH *> (Node)->Guid;
  DevicePathTextAppend (Text, u"Ven%s(%g", TypeWord, &Guid);
  UINTN Length = NodeLength (Node);
  // A node of exactly 20 bytes has no vendor data and closes right after the GUID. One of 22 bytes
  // adds a comma and four digits.
  if (Length > sizeof (VENDOR_DEVICE_PATH)) {
    DevicePathTextAppend (Text, u",");
    AppendBytes (Text, Node + sizeof (VENDOR_DEVICE_PATH), Length - sizeof (VENDOR_DEVICE_PATH));
  }
  DevicePathTextAppend (Text, u")");
}

VOID
VenHwToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  VendorToText (Text, Node, u"Hw");
}

VOID
ControllerToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  DevicePathTextAppend (Text, u"Ctrl(0x%x)", reinterpret_cast<const CONTROLLER_DEVICE_PATH *> (Node)->ControllerNumber);
}

VOID
BmcToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const BMC_DEVICE_PATH *Bmc = reinterpret_cast<const BMC_DEVICE_PATH *> (Node);
  // The 8-byte address follows a single interface byte at offset 4, so it starts at offset 5 and
  // has to be read unaligned. That also gives the row's minimum: 5 + 8 = 13.
  DevicePathTextAppend (Text, u"BMC(0x%x,0x%lx)", Bmc->InterfaceType, ReadUnaligned64 (Bmc->BaseAddress));
}

// ---- ACPI ------------------------------------------------------------------------------------

struct AcpiPnpName {
  UINT16         Number;
  const CHAR16  *Keyword;
};

constexpr AcpiPnpName mAcpiPnpNames[] = {
  { 0x0A03, u"PciRoot" },
  { 0x0A08, u"PcieRoot" },
  { 0x0604, u"Floppy" },
  { 0x0301, u"Keyboard" },
  { 0x0501, u"Serial" },
  { 0x0401, u"ParallelPort" },
};

// Chooses between three forms. An identifier whose low half is not the PNP vendor code is printed
// raw with eight digits. For a PNP identifier the upper half is looked up: 0x0A0341D0 has number
// 0x0A03 and with UID 0 gives PciRoot(0x0). A number not in the table, such as 0x0103, gives
// Acpi(PNP0103,0x0).
VOID
AcpiToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const ACPI_HID_DEVICE_PATH *Acpi = reinterpret_cast<const ACPI_HID_DEVICE_PATH *> (Node);
  UINT32                      Hid  = Acpi->HID;
  UINT32                      Uid  = Acpi->UID;
  if ((Hid & PNP_EISA_ID_MASK) != PNP_EISA_ID_CONST) {
    DevicePathTextAppend (Text, u"Acpi(0x%08x,0x%x)", Hid, Uid);
    return;
  }
  UINT16 Number = (UINT16)EISA_ID_TO_NUM (Hid);
  for (const AcpiPnpName &Entry : mAcpiPnpNames) {
    if (Entry.Number == Number) {
      DevicePathTextAppend (Text, u"%s(0x%x)", Entry.Keyword, Uid);
      return;
    }
  }
  DevicePathTextAppend (Text, u"Acpi(PNP%04x,0x%x)", Number, Uid);
}

// A compressed EISA identifier as text: three 5-bit letters and four hexadecimal digits.
VOID
EisaIdToText (UINT32 Id, CHAR16 (&IdText)[8])
{
  // For 0x0A0341D0 the low half 0x41D0 splits into the 5-bit values 16, 14 and 16, which become P,
  // N and P after adding 0x40. The upper half gives the digits from the top nibble down, so the
  // result is PNP0A03. An Id of 0 gives @@@0000, which is why some callers test for 0 before they
  // use the text.
  constexpr char Digits[] = "0123456789ABCDEF";
  IdText[0] = (CHAR16)(((Id >> 10) & 0x1F) + 0x40);
  IdText[1] = (CHAR16)(((Id >> 5) & 0x1F) + 0x40);
  IdText[2] = (CHAR16)((Id & 0x1F) + 0x40);
  for (UINTN Index = 0; Index < 4; Index++) {
    IdText[3 + Index] = (CHAR16)Digits[(Id >> (28 - 4 * Index)) & 0xF];
  }
  IdText[7] = 0;
}

// Tries the forms from shortest to fullest: a root bridge keyword (display only), AcpiExp when the
// UID string is the only string present, the short AcpiEx (display only), then AcpiEx with all six
// fields. Each form returns, so their order decides which one a node gets.
VOID
AcpiExToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN DisplayOnly, BOOLEAN)
{
  const ACPI_EXTENDED_HID_DEVICE_PATH *Acpi = reinterpret_cast<const ACPI_EXTENDED_HID_DEVICE_PATH *> (Node);
  UINT32                               Hid  = Acpi->HID;
  UINT32                               Uid  = Acpi->UID;
  UINT32                               Cid  = Acpi->CID;
  // The strings end at the node's end at the latest (the guard bytes are zero).
  const CHAR8 *HidStr = reinterpret_cast<const CHAR8 *> (Node + sizeof (ACPI_EXTENDED_HID_DEVICE_PATH));
  // The node stores the strings in the order HID, UID, CID, while the text lists CID before UID.
  // Each start depends on the end of the string before it. In a 16-byte node all three fall into
  // the guard and are empty, which takes three of its four zero bytes.
  const CHAR8 *UidStr = HidStr + AsciiStrLen (HidStr) + 1;
  const CHAR8 *CidStr = UidStr + AsciiStrLen (UidStr) + 1;
  CHAR16 HidText[8];
  CHAR16 CidText[8];
  EisaIdToText (Hid, HidText);
  EisaIdToText (Cid, CidText);

  if (DisplayOnly) {
    UINT32 HidNumber = EISA_ID_TO_NUM (Hid);
    UINT32 CidNumber = EISA_ID_TO_NUM (Cid);
    const CHAR16 *Keyword = NULL;
    // The HID decides before the CID. A PCI Express root often has HID 0x0A08 and CID 0x0A03; the
    // last condition keeps that pair out of this branch so that it becomes PcieRoot below.
    if (HidNumber == 0x0A03 || (CidNumber == 0x0A03 && HidNumber != 0x0A08)) {
      Keyword = u"PciRoot";
    } else if (HidNumber == 0x0A08 || CidNumber == 0x0A08) {
      Keyword = u"PcieRoot";
    }
    if (Keyword != NULL) {
      // A numeric UID wins over the UID string. With UID 0 the string goes between the
      // parentheses, and if that is empty too the result is, for example, PciRoot().
      if (Uid != 0) {
        DevicePathTextAppend (Text, u"%s(0x%x)", Keyword, Uid);
      } else {
        DevicePathTextAppend (Text, u"%s(%a)", Keyword, UidStr);
      }
      return;
    }
  }
  if (*HidStr == 0 && *CidStr == 0 && *UidStr != 0) {
    // A CID of 0 is written as a plain 0, because EisaIdToText would turn it into @@@0000.
    if (Cid == 0) {
      DevicePathTextAppend (Text, u"AcpiExp(%s,0,%a)", HidText, UidStr);
    } else {
      DevicePathTextAppend (Text, u"AcpiExp(%s,%s,%a)", HidText, CidText, UidStr);
    }
    return;
  }
  // The short form prints one value for each of HID, CID and UID: the number when it is not 0,
  // otherwise the matching string.
  if (DisplayOnly) {
    if (Hid == 0) {
      DevicePathTextAppend (Text, u"AcpiEx(%a,", HidStr);
    } else {
      DevicePathTextAppend (Text, u"AcpiEx(%s,", HidText);
    }
    if (Cid == 0) {
      DevicePathTextAppend (Text, u"%a,", CidStr);
    } else {
      DevicePathTextAppend (Text, u"%s,", CidText);
    }
    if (Uid == 0) {
      DevicePathTextAppend (Text, u"%a)", UidStr);
    } else {
      DevicePathTextAppend (Text, u"0x%x)", Uid);
    }
    return;
  }
  DevicePathTextAppend (Text, u"AcpiEx(%s,%s,0x%x,%a,%a,%a)", HidText, CidText, Uid, HidStr, CidStr, UidStr);
}

VOID
AcpiAdrToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  DevicePathTextAppend (Text, u"AcpiAdr(0x%x", reinterpret_cast<const ACPI_ADR_DEVICE_PATH *> (Node)->ADR);
  // The row's minimum of 8 covers the header and the first ADR, so the subtraction cannot wrap. A
  // 16-byte node gives (16 - 8) / 4 = 2 further values; leftover bytes that do not fill a 32-bit
  // value are dropped.
  UINTN Further = (NodeLength (Node) - sizeof (ACPI_ADR_DEVICE_PATH)) / sizeof (UINT32);
  for (UINTN Index = 0; Index < Further; Index++) {
    DevicePathTextAppend (Text, u",0x%x", DevicePathField32 (Node, sizeof (ACPI_ADR_DEVICE_PATH) + sizeof (UINT32) * Index));
  }
  DevicePathTextAppend (Text, u")");
}

// ---- Messaging -------------------------------------------------------------------------------

VOID
AtapiToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN DisplayOnly, BOOLEAN)
{
  const ATAPI_DEVICE_PATH *Atapi = reinterpret_cast<const ATAPI_DEVICE_PATH *> (Node);
  UINT16                   Lun   = Atapi->Lun;
  if (DisplayOnly) {
    DevicePathTextAppend (Text, u"Ata(0x%x)", Lun);
    return;
  }
  // Only the value 1 selects Secondary or Slave; any other value prints as Primary or Master.
  DevicePathTextAppend (Text, u"Ata(%s,%s,0x%x)", Atapi->PrimarySecondary == 1 ? u"Secondary" : u"Primary",
                        Atapi->SlaveMaster == 1 ? u"Slave" : u"Master", Lun);
}

VOID
ScsiToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const SCSI_DEVICE_PATH *Scsi = reinterpret_cast<const SCSI_DEVICE_PATH *> (Node);
  DevicePathTextAppend (Text, u"Scsi(0x%x,0x%x)", Scsi->Pun, Scsi->Lun);
}

VOID
FibreToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const FIBRECHANNEL_DEVICE_PATH *Fibre = reinterpret_cast<const FIBRECHANNEL_DEVICE_PATH *> (Node);
  DevicePathTextAppend (Text, u"Fibre(0x%lx,0x%lx)", Fibre->WWN, Fibre->Lun);
}

VOID
FibreExToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const FIBRECHANNELEX_DEVICE_PATH *Fibre = reinterpret_cast<const FIBRECHANNELEX_DEVICE_PATH *> (Node);
  DevicePathTextAppend (Text, u"FibreEx(0x");
  // WWN and LUN are byte arrays here, so they are printed in storage order with all leading zeros
  // kept. FibreToText instead prints its fields as 64-bit numbers, without padding.
  AppendBytes (Text, Fibre->WWN, sizeof (Fibre->WWN));
  DevicePathTextAppend (Text, u",0x");
  AppendBytes (Text, Fibre->Lun, sizeof (Fibre->Lun));
  DevicePathTextAppend (Text, u")");
}

// The SAS topology word; the vendor SAS form ends each item with a comma, SAS Ex does not.
VOID
SasTopologyToText (DevicePathTextBuffer *Text, UINT16 Topology, BOOLEAN TrailingComma)
{
  const CHAR16 *End = TrailingComma ? u"," : u"";
  // Bits 0-3 tell how much of the word is meaningful, and bit 7 marks a form that is not decoded.
  // If all of these are 0 there is no topology to print. The first two branches pad with 0,0,0 so
  // that every branch yields four items.
  if ((Topology & 0x8F) == 0) {
    DevicePathTextAppend (Text, u"NoTopology,0,0,0%s", End);
  } else if ((Topology & 0xF) > 2 || (Topology & BIT7) != 0) {
    // A low nibble above 2 or a set bit 7 leaves the other bits without a known meaning, so the
    // whole word is printed as a number: 0x80 gives 0x80,0,0,0.
    DevicePathTextAppend (Text, u"0x%x,0,0,0%s", Topology, End);
  } else {
    DevicePathTextAppend (Text, u"%s,%s,%s,", (Topology & BIT4) != 0 ? u"SATA" : u"SAS",
                          (Topology & BIT5) != 0 ? u"External" : u"Internal",
                          (Topology & BIT6) != 0 ? u"Expanded" : u"Direct");
    // With a low nibble of 1 the upper byte carries no drive bay, so the fourth item is 0. With 2
    // the bay is the upper byte plus one: 0x0352 gives SATA,Internal,Expanded,0x4.
    if ((Topology & 0xF) == 1) {
      DevicePathTextAppend (Text, u"0%s", End);
    } else {
      DevicePathTextAppend (Text, u"0x%x%s", ((Topology >> 8) & 0xFF) + 1, End);
    }
  }
}

VOID
SasExToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const SASEX_DEVICE_PATH *Sas = reinterpret_cast<const SASEX_DEVICE_PATH *> (Node);
  DevicePathTextAppend (Text, u"SasEx(0x");
  AppendBytes (Text, Sas->SasAddress, sizeof (Sas->SasAddress));
  DevicePathTextAppend (Text, u",0x");
  AppendBytes (Text, Sas->Lun, sizeof (Sas->Lun));
  DevicePathTextAppend (Text, u",0x%x,", Sas->RelativeTargetPort);
  SasTopologyToText (Text, Sas->DeviceTopologyInfo, FALSE);
  DevicePathTextAppend (Text, u")");
}

VOID
NvmeToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const NVME_NAMESPACE_DEVICE_PATH *Nvme = reinterpret_cast<const NVME_NAMESPACE_DEVICE_PATH *> (Node);
  const UINT8                      *Eui  = reinterpret_cast<const UINT8 *> (&Nvme->NamespaceUuid);
  // The identifier bytes are printed from the highest address down, so stored bytes 01 to 08 in
  // namespace 1 give NVMe(0x1,08-07-06-05-04-03-02-01).
  DevicePathTextAppend (Text, u"NVMe(0x%x,%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x)", Nvme->NamespaceId,
                        Eui[7], Eui[6], Eui[5], Eui[4], Eui[3], Eui[2], Eui[1], Eui[0]);
}

VOID
UfsToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const UFS_DEVICE_PATH *Ufs = reinterpret_cast<const UFS_DEVICE_PATH *> (Node);
  DevicePathTextAppend (Text, u"UFS(0x%x,0x%x)", Ufs->Pun, Ufs->Lun);
}

VOID
SdToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  DevicePathTextAppend (Text, u"SD(0x%x)", reinterpret_cast<const SD_DEVICE_PATH *> (Node)->SlotNumber);
}

VOID
EmmcToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  DevicePathTextAppend (Text, u"eMMC(0x%x)", reinterpret_cast<const EMMC_DEVICE_PATH *> (Node)->SlotNumber);
}

VOID
F1394ToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  // Padded to sixteen digits and written without 0x, unlike most numbers in these texts.
  DevicePathTextAppend (Text, u"I1394(%016lx)", reinterpret_cast<const F1394_DEVICE_PATH *> (Node)->Guid);
}

VOID
UsbToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const USB_DEVICE_PATH *Usb = reinterpret_cast<const USB_DEVICE_PATH *> (Node);
  DevicePathTextAppend (Text, u"USB(0x%x,0x%x)", Usb->ParentPortNumber, Usb->InterfaceNumber);
}

VOID
UsbWwidToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  // The serial number fills the node; it need not end in a NUL, so print a terminated copy.
  const USB_WWID_DEVICE_PATH *Wwid       = reinterpret_cast<const USB_WWID_DEVICE_PATH *> (Node);
  // The minimum of 10 keeps the subtraction from wrapping. A 16-byte node holds (16 - 10) / 2 = 3
  // characters, and a 10-byte node gives an empty serial between the quotes. An odd last byte is
  // dropped.
  UINTN                       Characters = (NodeLength (Node) - sizeof (USB_WWID_DEVICE_PATH)) / sizeof (CHAR16);
  CHAR16                     *Serial     = static_cast<CHAR16 *> (AllocateZeroPool ((Characters + 1) * sizeof (CHAR16)));
  if (Serial == NULL) {
    // Nothing was appended, so the buffer cannot know of this failure by itself. Setting the flag
    // makes the whole conversion return NULL instead of a text with a node left out.
    Text->OutOfMemory = TRUE;
    return;
  }
  CopyMem (Serial, Node + sizeof (USB_WWID_DEVICE_PATH), Characters * sizeof (CHAR16));
  DevicePathTextAppend (Text, u"UsbWwid(0x%x,0x%x,0x%x,\"%s\")", Wwid->VendorId, Wwid->ProductId,
                        Wwid->InterfaceNumber, Serial);
  FreePool (Serial);
}

VOID
LogicalUnitToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  DevicePathTextAppend (Text, u"Unit(0x%x)", reinterpret_cast<const DEVICE_LOGICAL_UNIT_DEVICE_PATH *> (Node)->Lun);
}

// Pairs a USB class code with the keyword that stands for it in the text.
struct UsbClassName {
  UINT8          Class;
  const CHAR16  *Name;
};

constexpr UsbClassName mUsbClassNames[] = {
  { 1,   u"UsbAudio" },
  { 2,   u"UsbCDCControl" },
  { 3,   u"UsbHID" },
  { 6,   u"UsbImage" },
  { 7,   u"UsbPrinter" },
  { 8,   u"UsbMassStorage" },
  { 9,   u"UsbHub" },
  { 10,  u"UsbCDCData" },
  { 11,  u"UsbSmartCard" },
  { 14,  u"UsbVideo" },
  { 220, u"UsbDiagnostic" },
  { 224, u"UsbWireless" },
};

// Class 254, by sub-class 1-3.
constexpr const CHAR16 *mUsbApplicationClassNames[] = {
  u"UsbDeviceFirmwareUpdate",
  u"UsbIrdaBridge",
  u"UsbTestAndMeasurement",
};

// The more the keyword says, the fewer numbers follow. A class from the table leaves out the
// class: class 8, sub-class 6, protocol 0x50 gives UsbMassStorage with vendor, product, 0x6 and
// 0x50. Class 254 with a named sub-class leaves out both. Everything else prints all five numbers
// under UsbClass.
VOID
UsbClassToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const USB_CLASS_DEVICE_PATH *Usb       = reinterpret_cast<const USB_CLASS_DEVICE_PATH *> (Node);
  UINT16                       VendorId  = Usb->VendorId;
  UINT16                       ProductId = Usb->ProductId;
  UINT8                        Class     = Usb->DeviceClass;
  UINT8                        SubClass  = Usb->DeviceSubClass;
  UINT8                        Protocol  = Usb->DeviceProtocol;
  for (const UsbClassName &Entry : mUsbClassNames) {
    if (Entry.Class == Class) {
      DevicePathTextAppend (Text, u"%s(0x%x,0x%x,0x%x,0x%x)", Entry.Name, VendorId, ProductId, SubClass, Protocol);
      return;
    }
  }
  // Sub-classes count from 1 and the array from 0, so 2 picks entry 1, UsbIrdaBridge. The lower
  // bound keeps 0 from wrapping the index, and the upper bound follows the array's size, so the
  // names must stay in sub-class order.
  if (Class == 254 && SubClass >= 1 && SubClass <= ARRAY_SIZE (mUsbApplicationClassNames)) {
    DevicePathTextAppend (Text, u"%s(0x%x,0x%x,0x%x)", mUsbApplicationClassNames[SubClass - 1], VendorId,
                          ProductId, Protocol);
    return;
  }
  DevicePathTextAppend (Text, u"UsbClass(0x%x,0x%x,0x%x,0x%x,0x%x)", VendorId, ProductId, Class, SubClass, Protocol);
}

VOID
SataToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const SATA_DEVICE_PATH *Sata = reinterpret_cast<const SATA_DEVICE_PATH *> (Node);
  DevicePathTextAppend (Text, u"Sata(0x%x,0x%x,0x%x)", Sata->HBAPortNumber, Sata->PortMultiplierPortNumber, Sata->Lun);
}

VOID
I2oToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  DevicePathTextAppend (Text, u"I2O(0x%x)", reinterpret_cast<const I2O_DEVICE_PATH *> (Node)->Tid);
}

VOID
MacToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const MAC_ADDR_DEVICE_PATH *Mac    = reinterpret_cast<const MAC_ADDR_DEVICE_PATH *> (Node);
  UINT8                       IfType = Mac->IfType;
  DevicePathTextAppend (Text, u"MAC(");
  // The address field is 32 bytes wide whatever the interface. For interface types 0 and 1 only
  // the first 6 bytes are printed, as twelve digits; for other types all 32 are, since the node
  // does not say how many count.
  AppendBytes (Text, Mac->MacAddress.Addr, (IfType == 0 || IfType == 1) ? 6 : sizeof (Mac->MacAddress));
  DevicePathTextAppend (Text, u",0x%x)", IfType);
}

VOID
Ipv4AddressToText (DevicePathTextBuffer *Text, const UINT8 *Address)
{
  DevicePathTextAppend (Text, u"%d.%d.%d.%d", Address[0], Address[1], Address[2], Address[3]);
}

// Writes all eight groups with four digits each and does not shorten runs of zeros to a double
// colon, so the loopback address comes out as seven groups of 0000 and then 0001.
VOID
Ipv6AddressToText (DevicePathTextBuffer *Text, const UINT8 *Address)
{
  for (UINTN Group = 0; Group < 8; Group++) {
    DevicePathTextAppend (Text, u"%s%02x%02x", Group == 0 ? u"" : u":", Address[2 * Group], Address[2 * Group + 1]);
  }
}

// Named only for the two common IP protocol numbers, 6 and 17; others print as a number, so 1
// gives 0x1.
VOID
IpProtocolToText (DevicePathTextBuffer *Text, UINT16 Protocol)
{
  if (Protocol == 6) {
    DevicePathTextAppend (Text, u"TCP");
  } else if (Protocol == 17) {
    DevicePathTextAppend (Text, u"UDP");
  } else {
    DevicePathTextAppend (Text, u"0x%x", Protocol);
  }
}

// The remote address comes first and is all that the display form shows. That is why
// DevicePathDisplayTable can accept a shorter node for this form; reading another field before the
// DisplayOnly test would break that.
VOID
Ipv4ToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN DisplayOnly, BOOLEAN)
{
  const IPv4_DEVICE_PATH *Ip = reinterpret_cast<const IPv4_DEVICE_PATH *> (Node);
  DevicePathTextAppend (Text, u"IPv4(");
  Ipv4AddressToText (Text, Ip->RemoteIpAddress.Addr);
  if (!DisplayOnly) {
    DevicePathTextAppend (Text, u",");
    IpProtocolToText (Text, Ip->Protocol);
    DevicePathTextAppend (Text, u",%s,", Ip->StaticIpAddress ? u"Static" : u"DHCP");
    Ipv4AddressToText (Text, Ip->LocalIpAddress.Addr);
    // Gateway and subnet mask are the last 8 bytes of the 27-byte structure, and the row accepts
    // nodes from 19 bytes up. A node of 19 to 26 bytes is printed without them, because they would
    // lie partly or wholly outside the node.
    if (NodeLength (Node) >= sizeof (IPv4_DEVICE_PATH)) {
      DevicePathTextAppend (Text, u",");
      Ipv4AddressToText (Text, Ip->GatewayIpAddress.Addr);
      DevicePathTextAppend (Text, u",");
      Ipv4AddressToText (Text, Ip->SubnetMask.Addr);
    }
  }
  DevicePathTextAppend (Text, u")");
}

VOID
Ipv6ToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN DisplayOnly, BOOLEAN)
{
  const IPv6_DEVICE_PATH *Ip = reinterpret_cast<const IPv6_DEVICE_PATH *> (Node);
  DevicePathTextAppend (Text, u"IPv6(");
  Ipv6AddressToText (Text, Ip->RemoteIpAddress.Addr);
  if (!DisplayOnly) {
    DevicePathTextAppend (Text, u",");
    IpProtocolToText (Text, Ip->Protocol);
    UINT8 Origin = Ip->IpAddressOrigin;
    DevicePathTextAppend (Text, u",%s,", Origin == 0 ? u"Static" : Origin == 1 ? u"StatelessAutoConfigure" : u"StatefulAutoConfigure");
    Ipv6AddressToText (Text, Ip->LocalIpAddress.Addr);
    // Works as in Ipv4ToText: the row accepts 43 bytes, while prefix length and gateway need the
    // full 60. A node in between ends after the local address.
    if (NodeLength (Node) >= sizeof (IPv6_DEVICE_PATH)) {
      DevicePathTextAppend (Text, u",0x%x,", Ip->PrefixLength);
      Ipv6AddressToText (Text, Ip->GatewayIpAddress.Addr);
    }
  }
  DevicePathTextAppend (Text, u")");
}

VOID
InfinibandToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const INFINIBAND_DEVICE_PATH *Ib = reinterpret_cast<const INFINIBAND_DEVICE_PATH *> (Node);
  // The 16-byte port GID is printed in GUID form.
  DevicePathTextAppend (Text, u"Infiniband(0x%x,%g,0x%lx,0x%lx,0x%lx)", Ib->ResourceFlags,
                        GuidAt (Node, OFFSET_OF (INFINIBAND_DEVICE_PATH, PortGid)), Ib->ServiceId, Ib->TargetPortId,
                        Ib->DeviceId);
}

// A value of 0 means the default: DEFAULT for baud rate and data bits, D for parity and stop bits.
// Baud rate 115200 with 8 data bits, parity 1 and stop bits 1 gives Uart(115200,8,N,1).
VOID
UartToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const UART_DEVICE_PATH *Uart     = reinterpret_cast<const UART_DEVICE_PATH *> (Node);
  UINT64                  BaudRate = Uart->BaudRate;
  UINT8                   DataBits = Uart->DataBits;
  UINT8                   Parity   = Uart->Parity;
  UINT8                   StopBits = Uart->StopBits;
  if (BaudRate == 0) {
    DevicePathTextAppend (Text, u"Uart(DEFAULT,");
  } else {
    DevicePathTextAppend (Text, u"Uart(%ld,", BaudRate);
  }
  if (DataBits == 0) {
    DevicePathTextAppend (Text, u"DEFAULT,");
  } else {
    DevicePathTextAppend (Text, u"%d,", DataBits);
  }
  constexpr char ParityLetters[] = "DNEOMS";
  // Parity is used as an index into the six letters, so values above 5 are caught first and print
  // x.
  DevicePathTextAppend (Text, u"%c,", (UINTN)(Parity <= 5 ? ParityLetters[Parity] : 'x'));
  // Each text brings its own closing parenthesis, as does the x) used for values of 4 and up, so
  // nothing may be appended after it.
  constexpr const CHAR16 *StopBitTexts[] = { u"D)", u"1)", u"1.5)", u"2)" };
  DevicePathTextAppend (Text, u"%s", StopBits < ARRAY_SIZE (StopBitTexts) ? StopBitTexts[StopBits] : u"x)");
}

VOID
VenMsgToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN AllowShortcuts)
{
  // Known GUIDs get short names only if the caller allows it; otherwise, and for GUIDs not listed,
  // the node prints as VenMsg with its GUID and data.
  if (AllowShortcuts) {
    EFI_GUID Guid   = reinterpret_cast<const VENDOR_DEVICE_PATH *> (Node)->Guid;
    UINTN    Length = NodeLength (Node);
    if (CompareGuid (&Guid, &gEfiPcAnsiGuid)) {
      DevicePathTextAppend (Text, u"VenPcAnsi()");
      return;
    }
    if (CompareGuid (&Guid, &gEfiVT100Guid)) {
      DevicePathTextAppend (Text, u"VenVt100()");
      return;
    }
    if (CompareGuid (&Guid, &gEfiVT100PlusGuid)) {
      DevicePathTextAppend (Text, u"VenVt100Plus()");
      return;
    }
    if (CompareGuid (&Guid, &gEfiVTUTF8Guid)) {
      DevicePathTextAppend (Text, u"VenUtf8()");
      return;
    }
    // The row only promises the 20 bytes up to the end of the GUID, so the fields behind it need a
    // length test of their own. A node that is too short falls through to the VenMsg form. The SAS
    // test below does the same.
    if (CompareGuid (&Guid, &gEfiUartDevicePathGuid) && Length >= sizeof (UART_FLOW_CONTROL_DEVICE_PATH)) {
      constexpr const CHAR16 *FlowTexts[] = { u"None", u"Hardware", u"XonXoff" };
      // Only the two low bits choose the name. They can hold 0 to 3 while there are three names,
      // so the range test has to come before the index.
      UINT32 Map = reinterpret_cast<const UART_FLOW_CONTROL_DEVICE_PATH *> (Node)->FlowControlMap & 3;
      if (Map < ARRAY_SIZE (FlowTexts)) {
        DevicePathTextAppend (Text, u"UartFlowCtrl(%s)", FlowTexts[Map]);
      }
      return;
    }
    if (CompareGuid (&Guid, &gEfiSasDevicePathGuid) && Length >= sizeof (SAS_DEVICE_PATH)) {
      const SAS_DEVICE_PATH *Sas = reinterpret_cast<const SAS_DEVICE_PATH *> (Node);
      DevicePathTextAppend (Text, u"SAS(0x%lx,0x%lx,0x%x,", Sas->SasAddress, Sas->Lun, Sas->RelativeTargetPort);
      // TRUE makes the topology end in a comma, so the next append starts directly with the last
      // number.
      SasTopologyToText (Text, Sas->DeviceTopology, TRUE);
      DevicePathTextAppend (Text, u"0x%x)", Sas->Reserved);
      return;
    }
    if (CompareGuid (&Guid, &gEfiDebugPortProtocolGuid)) {
      DevicePathTextAppend (Text, u"DebugPort()");
      return;
    }
  }
  VendorToText (Text, Node, u"Msg");
}

VOID
IscsiToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const ISCSI_DEVICE_PATH *Iscsi       = reinterpret_cast<const ISCSI_DEVICE_PATH *> (Node);
  UINT16                   LoginOption = Iscsi->LoginOption;
  // The name follows the 18 fixed bytes but is printed first. It has no length of its own; a NUL
  // in the node or the guard ends it, and an 18-byte node gives an empty name.
  const CHAR8             *TargetName  = reinterpret_cast<const CHAR8 *> (Node + sizeof (ISCSI_DEVICE_PATH));
  DevicePathTextAppend (Text, u"iSCSI(%a,0x%x,0x", TargetName, Iscsi->TargetPortalGroupTag);
  // The LUN is printed byte by byte in storage order, not as a 64-bit number, so its sixteen
  // digits do not depend on byte order.
  AppendBytes (Text, reinterpret_cast<const UINT8 *> (&Iscsi->Lun), sizeof (Iscsi->Lun));
  DevicePathTextAppend (Text, u",%s,", (LoginOption & BIT1) != 0 ? u"CRC32C" : u"None");
  DevicePathTextAppend (Text, u"%s,", (LoginOption & BIT3) != 0 ? u"CRC32C" : u"None");
  // The bit 0x0800 is tested first and wins if both are set. With the digest bits, a LoginOption
  // of 0x1002 gives CRC32C,None,CHAP_UNI, and 0 gives None,None,CHAP_BI.
  const CHAR16 *Authentication = (LoginOption & 0x0800) != 0   ? u"None"
                                 : (LoginOption & 0x1000) != 0 ? u"CHAP_UNI"
                                                               : u"CHAP_BI";
  DevicePathTextAppend (Text, u"%s,", Authentication);
  DevicePathTextAppend (Text, u"%s)", Iscsi->NetworkProtocol == 0 ? u"TCP" : u"reserved");
}

VOID
VlanToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  DevicePathTextAppend (Text, u"Vlan(%d)", reinterpret_cast<const VLAN_DEVICE_PATH *> (Node)->VlanId);
}

VOID
DnsToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  BOOLEAN IsIpv6 = reinterpret_cast<const DNS_DEVICE_PATH *> (Node)->IsIPv6 != 0;
  // Every entry takes 16 bytes, even for IPv4, where only its first 4 are used. A 37-byte node
  // gives (37 - 5) / 16 = 2 addresses; a 5-byte node gives Dns().
  UINTN   Count  = (NodeLength (Node) - sizeof (DNS_DEVICE_PATH)) / sizeof (EFI_IP_ADDRESS);
  DevicePathTextAppend (Text, u"Dns(");
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Index != 0) {
      DevicePathTextAppend (Text, u",");
    }
    const UINT8 *Address = Node + sizeof (DNS_DEVICE_PATH) + Index * sizeof (EFI_IP_ADDRESS);
    if (IsIpv6) {
      Ipv6AddressToText (Text, Address);
    } else {
      Ipv4AddressToText (Text, Address);
    }
  }
  DevicePathTextAppend (Text, u")");
}

VOID
UriToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  // Not NUL-terminated in the node: the guard ends it.
  DevicePathTextAppend (Text, u"Uri(%a)", reinterpret_cast<const CHAR8 *> (Node + sizeof (URI_DEVICE_PATH)));
}

VOID
BluetoothToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const UINT8 *Address = reinterpret_cast<const BLUETOOTH_DEVICE_PATH *> (Node)->BD_ADDR.Address;
  DevicePathTextAppend (Text, u"Bluetooth(%02x%02x%02x%02x%02x%02x)", Address[0], Address[1], Address[2], Address[3],
                        Address[4], Address[5]);
}

VOID
WifiToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const WIFI_DEVICE_PATH *Wifi = reinterpret_cast<const WIFI_DEVICE_PATH *> (Node);
  // A network name may fill all 32 bytes and then has no NUL. The copy is one byte longer and
  // starts zeroed, so %a stops there instead of reading on.
  CHAR8                   SsId[sizeof (Wifi->SSId) + 1] = {};
  CopyMem (SsId, Wifi->SSId, sizeof (Wifi->SSId));
  DevicePathTextAppend (Text, u"Wi-Fi(%a)", SsId);
}

VOID
BluetoothLeToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const BLUETOOTH_LE_ADDRESS *Le      = &reinterpret_cast<const BLUETOOTH_LE_DEVICE_PATH *> (Node)->Address;
  const UINT8                *Address = Le->Address;
  DevicePathTextAppend (Text, u"BluetoothLE(%02x%02x%02x%02x%02x%02x,0x%02x)", Address[0], Address[1], Address[2],
                        Address[3], Address[4], Address[5], Le->Type);
}

// ---- Media -----------------------------------------------------------------------------------

VOID
HardDriveToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const HARDDRIVE_DEVICE_PATH *Hd              = reinterpret_cast<const HARDDRIVE_DEVICE_PATH *> (Node);
  INT32                        PartitionNumber = (INT32)Hd->PartitionNumber;
  UINT8                        SignatureType   = Hd->SignatureType;
  UINTN                        Signature       = OFFSET_OF (HARDDRIVE_DEVICE_PATH, Signature);
  // The signature type decides how the 16 signature bytes are read: MBR uses the first 4 as a
  // number, GPT all 16 as a GUID. Any other type prints its number and a 0 in place of the
  // signature. Start and size follow in every case.
  if (SignatureType == SIGNATURE_TYPE_MBR) {
    DevicePathTextAppend (Text, u"HD(%d,%s,0x%08x,", PartitionNumber, u"MBR", DevicePathField32 (Node, Signature));
  } else if (SignatureType == SIGNATURE_TYPE_GUID) {
    DevicePathTextAppend (Text, u"HD(%d,%s,%g,", PartitionNumber, u"GPT", GuidAt (Node, Signature));
  } else {
    DevicePathTextAppend (Text, u"HD(%d,%d,0,", PartitionNumber, SignatureType);
  }
  DevicePathTextAppend (Text, u"0x%lx,0x%lx)", Hd->PartitionStart, Hd->PartitionSize);
}

VOID
CdromToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN DisplayOnly, BOOLEAN)
{
  const CDROM_DEVICE_PATH *Cdrom = reinterpret_cast<const CDROM_DEVICE_PATH *> (Node);
  // The display form reads no further than BootEntry, which matches the shorter minimum for this
  // node in DevicePathDisplayTable.
  if (DisplayOnly) {
    DevicePathTextAppend (Text, u"CDROM(0x%x)", Cdrom->BootEntry);
    return;
  }
  DevicePathTextAppend (Text, u"CDROM(0x%x,0x%lx,0x%lx)", Cdrom->BootEntry, Cdrom->PartitionStart, Cdrom->PartitionSize);
}

VOID
VenMediaToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  VendorToText (Text, Node, u"Media");
}

VOID
MediaProtocolToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  DevicePathTextAppend (Text, u"Media(%g)", GuidAt (Node, OFFSET_OF (MEDIA_PROTOCOL_DEVICE_PATH, Protocol)));
}

VOID
FilePathToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  // The copy is pool memory, so the name at offset 4 is 2-byte aligned; the guard ends it.
  DevicePathTextAppend (Text, u"%s", reinterpret_cast<const FILEPATH_DEVICE_PATH *> (Node)->PathName);
}

VOID
FvToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  DevicePathTextAppend (Text, u"Fv(%g)", GuidAt (Node, OFFSET_OF (MEDIA_FW_VOL_DEVICE_PATH, FvName)));
}

VOID
FvFileToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  DevicePathTextAppend (Text, u"FvFile(%g)", GuidAt (Node, OFFSET_OF (MEDIA_FW_VOL_FILEPATH_DEVICE_PATH, FvFileName)));
}

VOID
OffsetToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH *Range =
    reinterpret_cast<const MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH *> (Node);
  DevicePathTextAppend (Text, u"Offset(0x%lx,0x%lx)", Range->StartingOffset, Range->EndingOffset);
}

// Pairs a RAM disk type GUID with its keyword.
struct RamDiskTypeName {
  const EFI_GUID *Type;
  const CHAR16   *Keyword;
};

VOID
RamDiskToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN, BOOLEAN)
{
  const RamDiskTypeName Names[] = {
    { &gEfiVirtualDiskGuid,           u"VirtualDisk" },
    { &gEfiVirtualCdGuid,             u"VirtualCD" },
    { &gEfiPersistentVirtualDiskGuid, u"PersistentVirtualDisk" },
    { &gEfiPersistentVirtualCdGuid,   u"PersistentVirtualCD" },
  };
  const MEDIA_RAM_DISK_DEVICE_PATH *Disk     = reinterpret_cast<const MEDIA_RAM_DISK_DEVICE_PATH *> (Node);
  UINT64                            Start    = ReadUnaligned64 (Disk->StartingAddr);
  UINT64                            End      = ReadUnaligned64 (Disk->EndingAddr);
  UINT16                            Instance = Disk->Instance;
  EFI_GUID                          Type     = Disk->TypeGuid;
  // A known type is told by its keyword, so the GUID is left out. An unknown one prints as RamDisk
  // with the GUID as a fourth item, so the type can still be read from the text.
  for (const RamDiskTypeName &Entry : Names) {
    if (CompareGuid (&Type, Entry.Type)) {
      DevicePathTextAppend (Text, u"%s(0x%lx,0x%lx,%d)", Entry.Keyword, Start, End, Instance);
      return;
    }
  }
  DevicePathTextAppend (Text, u"RamDisk(0x%lx,0x%lx,%d,%g)", Start, End, Instance, &Type);
}

// ---- BIOS boot specification and end of instance ---------------------------------------------

VOID
BbsToText (DevicePathTextBuffer *Text, const UINT8 *Node, BOOLEAN DisplayOnly, BOOLEAN)
{
  constexpr const CHAR16 *TypeNames[] = { u"Floppy", u"HD", u"CDROM", u"PCMCIA", u"USB", u"Network" };
  const BBS_BBS_DEVICE_PATH *Bbs         = reinterpret_cast<const BBS_BBS_DEVICE_PATH *> (Node);
  UINT16                     DeviceType  = Bbs->DeviceType;
  const CHAR8               *Description = Bbs->String;   // the guard ends it
  // Types 1 to 6 map to entries 0 to 5, so 2 gives HD. Others, such as 0x80, are printed as a
  // number. With an 8-byte node the description is empty: type 2 with status 0 gives BBS(HD,,0x0).
  if (DeviceType >= 1 && DeviceType <= ARRAY_SIZE (TypeNames)) {
    DevicePathTextAppend (Text, u"BBS(%s,%a", TypeNames[DeviceType - 1], Description);
  } else {
    DevicePathTextAppend (Text, u"BBS(0x%x,%a", DeviceType, Description);
  }
  if (DisplayOnly) {
    DevicePathTextAppend (Text, u")");
  } else {
    DevicePathTextAppend (Text, u",0x%x)", Bbs->StatusFlag);
  }
}

// The comma separates the instances of a multi-instance path. PathToText compares against this
// function and checks for the comma, so that no slash is put on either side of it.
VOID
EndInstanceToText (DevicePathTextBuffer *Text, const UINT8 *, BOOLEAN, BOOLEAN)
{
  DevicePathTextAppend (Text, u",");
}

// MinLength must cover every fixed field the converter reads without checking the length itself;
// the guard is only four bytes and does not make up for a value that is too small. Fields past the
// minimum, such as the IPv4 gateway, need their own test in the converter. The closing row has no
// converter and is skipped by the search.
constexpr DevicePathToTextRow DevicePathToTextTable[] = {
  { HARDWARE_DEVICE_PATH,  HW_PCI_DP,                      6,  PciToText },
  { HARDWARE_DEVICE_PATH,  HW_PCCARD_DP,                   5,  PcCardToText },
  { HARDWARE_DEVICE_PATH,  HW_MEMMAP_DP,                   24, MemMapToText },
  { HARDWARE_DEVICE_PATH,  HW_VENDOR_DP,                   20, VenHwToText },
  { HARDWARE_DEVICE_PATH,  HW_CONTROLLER_DP,               8,  ControllerToText },
  { HARDWARE_DEVICE_PATH,  HW_BMC_DP,                      13, BmcToText },
  { ACPI_DEVICE_PATH,      ACPI_DP,                        12, AcpiToText },
  { ACPI_DEVICE_PATH,      ACPI_EXTENDED_DP,               16, AcpiExToText },
  { ACPI_DEVICE_PATH,      ACPI_ADR_DP,                    8,  AcpiAdrToText },
  { MESSAGING_DEVICE_PATH, MSG_ATAPI_DP,                   8,  AtapiToText },
  { MESSAGING_DEVICE_PATH, MSG_SCSI_DP,                    8,  ScsiToText },
  { MESSAGING_DEVICE_PATH, MSG_FIBRECHANNEL_DP,            24, FibreToText },
  { MESSAGING_DEVICE_PATH, MSG_FIBRECHANNELEX_DP,          24, FibreExToText },
  { MESSAGING_DEVICE_PATH, MSG_SASEX_DP,                   24, SasExToText },
  { MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP,          16, NvmeToText },
  { MESSAGING_DEVICE_PATH, MSG_UFS_DP,                     6,  UfsToText },
  { MESSAGING_DEVICE_PATH, MSG_SD_DP,                      5,  SdToText },
  { MESSAGING_DEVICE_PATH, MSG_EMMC_DP,                    5,  EmmcToText },
  { MESSAGING_DEVICE_PATH, MSG_1394_DP,                    16, F1394ToText },
  { MESSAGING_DEVICE_PATH, MSG_USB_DP,                     6,  UsbToText },
  { MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP,                10, UsbWwidToText },
  { MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP,     5,  LogicalUnitToText },
  { MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP,               11, UsbClassToText },
  { MESSAGING_DEVICE_PATH, MSG_SATA_DP,                    10, SataToText },
  { MESSAGING_DEVICE_PATH, MSG_I2O_DP,                     8,  I2oToText },
  { MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP,                37, MacToText },
  { MESSAGING_DEVICE_PATH, MSG_IPv4_DP,                    19, Ipv4ToText },
  { MESSAGING_DEVICE_PATH, MSG_IPv6_DP,                    43, Ipv6ToText },
  { MESSAGING_DEVICE_PATH, MSG_INFINIBAND_DP,              48, InfinibandToText },
  { MESSAGING_DEVICE_PATH, MSG_UART_DP,                    19, UartToText },
  { MESSAGING_DEVICE_PATH, MSG_VENDOR_DP,                  20, VenMsgToText },
  { MESSAGING_DEVICE_PATH, MSG_ISCSI_DP,                   18, IscsiToText },
  { MESSAGING_DEVICE_PATH, MSG_VLAN_DP,                    6,  VlanToText },
  { MESSAGING_DEVICE_PATH, MSG_DNS_DP,                     5,  DnsToText },
  { MESSAGING_DEVICE_PATH, MSG_URI_DP,                     4,  UriToText },
  { MESSAGING_DEVICE_PATH, MSG_BLUETOOTH_DP,               10, BluetoothToText },
  { MESSAGING_DEVICE_PATH, MSG_WIFI_DP,                    36, WifiToText },
  { MESSAGING_DEVICE_PATH, MSG_BLUETOOTH_LE_DP,            11, BluetoothLeToText },
  { MEDIA_DEVICE_PATH,     MEDIA_HARDDRIVE_DP,             42, HardDriveToText },
  { MEDIA_DEVICE_PATH,     MEDIA_CDROM_DP,                 24, CdromToText },
  { MEDIA_DEVICE_PATH,     MEDIA_VENDOR_DP,                20, VenMediaToText },
  { MEDIA_DEVICE_PATH,     MEDIA_PROTOCOL_DP,              20, MediaProtocolToText },
  { MEDIA_DEVICE_PATH,     MEDIA_FILEPATH_DP,              4,  FilePathToText },
  { MEDIA_DEVICE_PATH,     MEDIA_PIWG_FW_VOL_DP,           20, FvToText },
  { MEDIA_DEVICE_PATH,     MEDIA_PIWG_FW_FILE_DP,          20, FvFileToText },
  { MEDIA_DEVICE_PATH,     MEDIA_RELATIVE_OFFSET_RANGE_DP, 24, OffsetToText },
  { MEDIA_DEVICE_PATH,     MEDIA_RAM_DISK_DP,              38, RamDiskToText },
  { BBS_DEVICE_PATH,       BBS_BBS_DP,                     8,  BbsToText },
  { END_DEVICE_PATH_TYPE,  END_INSTANCE_DEVICE_PATH_SUBTYPE, 4, EndInstanceToText },
  { 0,                     0,                              0,  NULL },
};

// Adding or removing a row means changing this number as well, so a row lost by accident stops the
// build.
static_assert (ARRAY_SIZE (DevicePathToTextTable) == 50, "49 converters and the closing row");

// Nodes whose display-only form reads less than the full form: the shortest node that form takes.
struct DevicePathDisplayRow {
  UINT8  Type;
  UINT8  SubType;
  UINT16 MinLength;
};

// The values come to 12 for IPv4, 36 for IPv6 and 8 for the CD-ROM node. They hold only as long as
// those converters read nothing beyond the named field in their display form.
constexpr DevicePathDisplayRow DevicePathDisplayTable[] = {
  { MESSAGING_DEVICE_PATH, MSG_IPv4_DP,
    OFFSET_OF (IPv4_DEVICE_PATH, RemoteIpAddress) + sizeof (EFI_IPv4_ADDRESS) },
  { MESSAGING_DEVICE_PATH, MSG_IPv6_DP,
    OFFSET_OF (IPv6_DEVICE_PATH, RemoteIpAddress) + sizeof (EFI_IPv6_ADDRESS) },
  { MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, OFFSET_OF (CDROM_DEVICE_PATH, BootEntry) + sizeof (UINT32) },
};

// The shortest node Row's converter reads in the form asked for.
UINTN
ConverterMinLength (const DevicePathToTextRow &Row, BOOLEAN DisplayOnly)
{
  // A 14-byte IPv4 node shows the two limits at work: it meets the 12 bytes of the display form
  // and is printed as IPv4, but misses the 19 of the full form and goes to GenericToText.
  if (DisplayOnly) {
    for (const DevicePathDisplayRow &Display : DevicePathDisplayTable) {
      if (Display.Type == Row.Type && Display.SubType == Row.SubType) {
        return Display.MinLength;
      }
    }
  }
  return Row.MinLength;
}

// The converter for a node: its row's, or the generic one when there is no row or the node is
// too short for the form asked for.
DEVICE_PATH_TO_TEXT
FindConverter (const UINT8 *Node, BOOLEAN DisplayOnly)
{
  for (const DevicePathToTextRow &Row : DevicePathToTextTable) {
    if (Row.Converter != NULL && Row.Type == Node[0] && Row.SubType == Node[1]) {
      // The first row that matches ends the search, even if the node is too short for it. A PCI
      // node of 5 bytes with payload 00 misses the minimum of 6 and prints as HardwarePath(1,00).
      return (NodeLength (Node) >= ConverterMinLength (Row, DisplayOnly)) ? Row.Converter : GenericToText;
    }
  }
  return GenericToText;
}

// Runs Converter on a guarded copy of Node.
VOID
ConvertNode (DevicePathTextBuffer *Text, const UINT8 *Node, DEVICE_PATH_TO_TEXT Converter, BOOLEAN DisplayOnly,
             BOOLEAN AllowShortcuts)
{
  UINTN  Length = NodeLength (Node);
  // The zeroed allocation is what provides the guard: CopyMem fills the first Length bytes and the
  // last four stay 0. Length must already be known to be at least 4, because converters read the
  // header from the copy.
  UINT8 *Copy   = static_cast<UINT8 *> (AllocateZeroPool (Length + kDevicePathNodeGuard));
  if (Copy == NULL) {
    Text->OutOfMemory = TRUE;
    return;
  }
  CopyMem (Copy, Node, Length);
  Converter (Text, Copy, DisplayOnly, AllowShortcuts);
  FreePool (Copy);
}

// Ends a conversion: complete text goes to the caller, who then has to free it, and incomplete
// text is given up in favour of NULL, so a caller does not get a path that is cut short.
CHAR16 *
FinishText (DevicePathTextBuffer *Text)
{
  if (Text->OutOfMemory) {
    FreePool (Text->Str);
    return NULL;
  }
  // No piece was ever appended, as for a path that holds nothing but its end node. The caller then
  // gets an allocated empty string, so NULL is left to mean failure.
  if (Text->Str == NULL) {
    return static_cast<CHAR16 *> (AllocateZeroPool (sizeof (CHAR16)));
  }
  return Text->Str;
}

// DevicePath is valid.
CHAR16 *
PathToText (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts)
{
  // All zero is the empty state: no buffer, no characters, no capacity and no failure. The first
  // append allocates.
  DevicePathTextBuffer Text = {};
  // Nodes are followed by their own lengths, which is why the path must have been validated. The
  // end of an instance does not stop the loop; it has a converter of its own. A failed allocation
  // does stop it, since the text is lost anyway.
  for (const UINT8 *Node = reinterpret_cast<const UINT8 *> (DevicePath); !IsDevicePathEnd (Node) && !Text.OutOfMemory;
       Node = reinterpret_cast<const UINT8 *> (NextDevicePathNode (Node))) {
    DEVICE_PATH_TO_TEXT Converter = FindConverter (Node, DisplayOnly);
    // A slash goes between two nodes, but not before the first node, before an instance's comma or
    // after one. Two instances give, for example, PciRoot(0x0)/Pci(0x1,0x0),PciRoot(0x1). The
    // Count test comes first because Str is NULL while the text is empty.
    if (Text.Count > 0 && Converter != EndInstanceToText && Text.Str[Text.Count - 1] != u',') {
      DevicePathTextAppend (&Text, u"/");
    }
    ConvertNode (&Text, Node, Converter, DisplayOnly, AllowShortcuts);
  }
  return FinishText (&Text);
}

}  // namespace

CHAR16 *
DevicePathToText (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts)
{
  // An invalid path would be walked past its end (or for ever, through a zero length).
  if (DevicePath == NULL || !ValidateDevicePath (DevicePath)) {
    // NULL stands both for a path that was refused and for a lack of memory; the caller cannot
    // tell them apart.
    return NULL;
  }
  return PathToText (DevicePath, DisplayOnly, AllowShortcuts);
}

// Differs from DevicePathToText only in the check, which is given BufferSize. PathToText knows no
// limit and relies wholly on that check to stay inside the buffer.
CHAR16 *
DevicePathToTextBounded (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN BufferSize, BOOLEAN DisplayOnly,
                         BOOLEAN AllowShortcuts)
{
  if (DevicePath == NULL || !ValidateDevicePathBounded (DevicePath, BufferSize)) {
    return NULL;
  }
  return PathToText (DevicePath, DisplayOnly, AllowShortcuts);
}

// Converts a single node without looking for a neighbour, so no end node is needed and no
// separator is added. An end node is accepted too: one that ends an instance gives a comma, and
// the one that ends the whole path has no row and gives Path(127,255).
CHAR16 *
DevicePathNodeToText (const EFI_DEVICE_PATH_PROTOCOL *Node, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts)
{
  // Only the node's own length is checked here. Below 4 the copy would lack part of its header, so
  // type, sub-type or length would no longer be the node's own.
  if (Node == NULL || DevicePathNodeLength (Node) < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
    return NULL;
  }
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *> (Node);
  DevicePathTextBuffer Text = {};
  ConvertNode (&Text, Bytes, FindConverter (Bytes, DisplayOnly), DisplayOnly, AllowShortcuts);
  return FinishText (&Text);
}
