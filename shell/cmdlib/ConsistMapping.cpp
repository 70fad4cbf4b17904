// Consistent mapping names: the hardware-instance table, the node encoders and the name.
#include "shell/cmdlib/ConsistMapping.h"

#include <Guid/PcAnsi.h>
#include <Protocol/BlockIo.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/UsbIo.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/SortLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINTN kCatFormatScratchSize = 4096;

constexpr const CHAR16 *mMediaNames[MappingMediaMax] = { u"F", u"FP", u"HD", u"CD" };

// EISA product numbers of the ACPI nodes left out of a hardware path: keyboard, parallel port,
// serial port and floppy controller.
constexpr UINT16 mExcludedPnpIds[] = { 0x0301, 0x0401, 0x0501, 0x0604 };

const UINT8 *
NodeBytes (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return reinterpret_cast<const UINT8 *> (Node);
}

// A node that belongs in a hardware-instance path.
BOOLEAN
IsHardwareInstanceNode (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  if (DevicePathType (Node) == HARDWARE_DEVICE_PATH) {
    return TRUE;
  }
  if (DevicePathType (Node) != ACPI_DEVICE_PATH) {
    return FALSE;
  }
  if (DevicePathNodeLength (Node) < 8) {
    return TRUE;
  }
  UINT16 ProductId = ReadUnaligned16 (NodeBytes (Node) + 6);
  for (UINT16 Excluded : mExcludedPnpIds) {
    if (ProductId == Excluded) {
      return FALSE;
    }
  }
  return TRUE;
}

// ---- Serializers: one per node kind that adds to a name ------------------------------------------

typedef EFI_STATUS (*CONSIST_MAP_SERIALIZER) (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item,
                                              const EFI_DEVICE_PATH_PROTOCOL *DevicePath);

// Bytes as lower-case hexadecimal pairs, appended as one text piece.
EFI_STATUS
AppendHexBytes (MappingItem *Item, const UINT8 *Bytes, UINTN Count)
{
  CHAR16 Text[2 * 32 + 1];
  ASSERT (Count <= 32);
  for (UINTN Index = 0; Index < Count; Index++) {
    UnicodeFormatPrint (Text + 2 * Index, sizeof (Text) - 4 * Index, u"%02x", (UINT32)Bytes[Index]);
  }
  Text[2 * Count] = 0;
  return ConsistMapAppendText (Item, Text);
}

// Appends the numbers in order, stopping at the first failure.
template <typename... Numbers>
EFI_STATUS
AppendNumbers (MappingItem *Item, Numbers... Values)
{
  EFI_STATUS Status = EFI_SUCCESS;
  ((Status = EFI_ERROR (Status) ? Status : ConsistMapAppendNumber (Item, (UINT64)Values)), ...);
  return Status;
}

EFI_STATUS
SerialAcpi (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  const auto *Acpi = reinterpret_cast<const ACPI_HID_DEVICE_PATH *> (Node);
  if (Acpi->HID != EISA_PNP_ID (0x0604)) {
    return EFI_SUCCESS;
  }
  Item->MediaType = MappingMediaFloppy;
  return ConsistMapAppendNumber (Item, Acpi->UID);
}

EFI_STATUS
SerialAtapi (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  const auto *Atapi = reinterpret_cast<const ATAPI_DEVICE_PATH *> (Node);
  return ConsistMapAppendNumber (Item, (UINT64)Atapi->PrimarySecondary * 2 + Atapi->SlaveMaster);
}

EFI_STATUS
SerialScsi (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  const auto *Scsi = reinterpret_cast<const SCSI_DEVICE_PATH *> (Node);
  return AppendNumbers (Item, Scsi->Pun, Scsi->Lun);
}

EFI_STATUS
SerialFibre (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  const auto *Fibre = reinterpret_cast<const FIBRECHANNEL_DEVICE_PATH *> (Node);
  return AppendNumbers (Item, Fibre->WWN, Fibre->Lun);
}

EFI_STATUS
Serial1394 (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  const auto *F1394 = reinterpret_cast<const F1394_DEVICE_PATH *> (Node);
  CHAR16      Text[17];
  UnicodeFormatPrint (Text, sizeof (Text), u"%lx", (UINT64)F1394->Guid);
  return ConsistMapAppendText (Item, Text);
}

// The media type a USB mass-storage interface tells; a failure to find or ask the device is the
// serializer's failure, so the device gets no name.
EFI_STATUS
UsbMediaType (MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *> (DevicePath);
  EFI_HANDLE                Handle    = NULL;
  EFI_STATUS                Status    = gBS->LocateDevicePath (&gEfiUsbIoProtocolGuid, &Remaining, &Handle);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_USB_IO_PROTOCOL *UsbIo = NULL;
  Status = gBS->OpenProtocol (Handle, &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **> (&UsbIo), gImageHandle, NULL,
                              EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_USB_INTERFACE_DESCRIPTOR Interface;
  ZeroMem (&Interface, sizeof (Interface));
  Status = UsbIo->UsbGetInterfaceDescriptor (UsbIo, &Interface);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Interface.InterfaceClass != USB_MASS_STORE_CLASS || Item->MediaType != MappingMediaUnknown) {
    return EFI_SUCCESS;
  }
  switch (Interface.InterfaceSubClass) {
    case USB_MASS_STORE_SCSI:
      Item->MediaType = MappingMediaHardDisk;
      break;
    case USB_MASS_STORE_UFI:
    case USB_MASS_STORE_8070I:
      Item->MediaType = MappingMediaFloppy;
      break;
    case USB_MASS_STORE_8020I:
      Item->MediaType = MappingMediaCdRom;
      break;
    default:
      break;
  }
  return EFI_SUCCESS;
}

EFI_STATUS
SerialUsb (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  const auto *Usb    = reinterpret_cast<const USB_DEVICE_PATH *> (Node);
  EFI_STATUS  Status = AppendNumbers (Item, Usb->ParentPortNumber, Usb->InterfaceNumber);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return UsbMediaType (Item, DevicePath);
}

EFI_STATUS
SerialI2o (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  return ConsistMapAppendNumber (Item, reinterpret_cast<const I2O_DEVICE_PATH *> (Node)->Tid);
}

EFI_STATUS
SerialMac (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  const auto *Mac   = reinterpret_cast<const MAC_ADDR_DEVICE_PATH *> (Node);
  UINTN       Count = (Mac->IfType == 0 || Mac->IfType == 1) ? 6 : sizeof (Mac->MacAddress);
  return AppendHexBytes (Item, reinterpret_cast<const UINT8 *> (&Mac->MacAddress), Count);
}

EFI_STATUS
SerialIpv4 (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  const auto *Ip     = reinterpret_cast<const IPv4_DEVICE_PATH *> (Node);
  EFI_STATUS  Status = AppendHexBytes (Item, reinterpret_cast<const UINT8 *> (&Ip->LocalIpAddress), 4);
  if (!EFI_ERROR (Status)) {
    Status = ConsistMapAppendNumber (Item, Ip->LocalPort);
  }
  if (!EFI_ERROR (Status)) {
    Status = AppendHexBytes (Item, reinterpret_cast<const UINT8 *> (&Ip->RemoteIpAddress), 4);
  }
  if (!EFI_ERROR (Status)) {
    Status = ConsistMapAppendNumber (Item, Ip->RemotePort);
  }
  return Status;
}

EFI_STATUS
SerialIpv6 (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  const auto *Ip     = reinterpret_cast<const IPv6_DEVICE_PATH *> (Node);
  EFI_STATUS  Status = AppendHexBytes (Item, reinterpret_cast<const UINT8 *> (&Ip->LocalIpAddress), 16);
  if (!EFI_ERROR (Status)) {
    Status = ConsistMapAppendNumber (Item, Ip->LocalPort);
  }
  if (!EFI_ERROR (Status)) {
    Status = AppendHexBytes (Item, reinterpret_cast<const UINT8 *> (&Ip->RemoteIpAddress), 16);
  }
  if (!EFI_ERROR (Status)) {
    Status = ConsistMapAppendNumber (Item, Ip->RemotePort);
  }
  return Status;
}

EFI_STATUS
SerialInfiniBand (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  const auto *Ib     = reinterpret_cast<const INFINIBAND_DEVICE_PATH *> (Node);
  EFI_STATUS  Status = AppendHexBytes (Item, Ib->PortGid, sizeof (Ib->PortGid));
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return AppendNumbers (Item, Ib->ServiceId, Ib->TargetPortId, Ib->DeviceId);
}

EFI_STATUS
SerialUart (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  const auto *Uart = reinterpret_cast<const UART_DEVICE_PATH *> (Node);
  return AppendNumbers (Item, Uart->BaudRate, Uart->DataBits, Uart->Parity, Uart->StopBits);
}

// Messaging and media vendor nodes: the GUID; a SAS node adds its addressing. Vendor data after
// the GUID is not encoded.
EFI_STATUS
SerialVendor (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  const auto *Vendor = reinterpret_cast<const VENDOR_DEVICE_PATH *> (Node);
  EFI_GUID    Guid;
  CopyMem (&Guid, &Vendor->Guid, sizeof (Guid));
  EFI_STATUS Status = ConsistMapAppendGuid (Item, &Guid);
  if (EFI_ERROR (Status) || !CompareGuid (&Guid, &gEfiSasDevicePathGuid) ||
      DevicePathNodeLength (Node) < sizeof (SAS_DEVICE_PATH)) {
    return Status;
  }
  const auto *Sas = reinterpret_cast<const SAS_DEVICE_PATH *> (Node);
  return AppendNumbers (Item, Sas->SasAddress, Sas->Lun, Sas->DeviceTopology, Sas->RelativeTargetPort);
}

EFI_STATUS
SerialLun (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  return ConsistMapAppendNumber (Item, reinterpret_cast<const DEVICE_LOGICAL_UNIT_DEVICE_PATH *> (Node)->Lun);
}

EFI_STATUS
SerialSata (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  const auto *Sata = reinterpret_cast<const SATA_DEVICE_PATH *> (Node);
  return AppendNumbers (Item, Sata->HBAPortNumber, Sata->PortMultiplierPortNumber, Sata->Lun);
}

EFI_STATUS
SerialHardDrive (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  if (Item->MediaType == MappingMediaUnknown) {
    Item->MediaType = MappingMediaHardDisk;
  }
  return ConsistMapAppendNumber (Item, reinterpret_cast<const HARDDRIVE_DEVICE_PATH *> (Node)->PartitionNumber);
}

EFI_STATUS
SerialCdRom (const EFI_DEVICE_PATH_PROTOCOL *Node, MappingItem *Item, const EFI_DEVICE_PATH_PROTOCOL *)
{
  Item->MediaType = MappingMediaCdRom;
  return ConsistMapAppendNumber (Item, reinterpret_cast<const CDROM_DEVICE_PATH *> (Node)->BootEntry);
}

struct CONSIST_MAP_NODE_KIND {
  UINT8                  Type;
  UINT8                  SubType;
  UINT16                 MinimumLength;   // a shorter node adds nothing
  CONSIST_MAP_SERIALIZER Serializer;      // NULL: the node adds nothing
};

constexpr CONSIST_MAP_NODE_KIND mNodeKinds[] = {
  { HARDWARE_DEVICE_PATH, HW_PCI_DP, 4, NULL },
  { ACPI_DEVICE_PATH, ACPI_DP, sizeof (ACPI_HID_DEVICE_PATH), SerialAcpi },
  { MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, sizeof (ATAPI_DEVICE_PATH), SerialAtapi },
  { MESSAGING_DEVICE_PATH, MSG_SCSI_DP, sizeof (SCSI_DEVICE_PATH), SerialScsi },
  { MESSAGING_DEVICE_PATH, MSG_FIBRECHANNEL_DP, sizeof (FIBRECHANNEL_DEVICE_PATH), SerialFibre },
  { MESSAGING_DEVICE_PATH, MSG_1394_DP, sizeof (F1394_DEVICE_PATH), Serial1394 },
  { MESSAGING_DEVICE_PATH, MSG_USB_DP, sizeof (USB_DEVICE_PATH), SerialUsb },
  { MESSAGING_DEVICE_PATH, MSG_I2O_DP, sizeof (I2O_DEVICE_PATH), SerialI2o },
  { MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, sizeof (MAC_ADDR_DEVICE_PATH), SerialMac },
  { MESSAGING_DEVICE_PATH, MSG_IPv4_DP, offsetof (IPv4_DEVICE_PATH, Protocol), SerialIpv4 },
  { MESSAGING_DEVICE_PATH, MSG_IPv6_DP, offsetof (IPv6_DEVICE_PATH, Protocol), SerialIpv6 },
  { MESSAGING_DEVICE_PATH, MSG_INFINIBAND_DP, sizeof (INFINIBAND_DEVICE_PATH), SerialInfiniBand },
  { MESSAGING_DEVICE_PATH, MSG_UART_DP, sizeof (UART_DEVICE_PATH), SerialUart },
  { MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, sizeof (VENDOR_DEVICE_PATH), SerialVendor },
  { MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP, sizeof (DEVICE_LOGICAL_UNIT_DEVICE_PATH), SerialLun },
  { MESSAGING_DEVICE_PATH, MSG_SATA_DP, sizeof (SATA_DEVICE_PATH), SerialSata },
  { MESSAGING_DEVICE_PATH, MSG_ISCSI_DP, 4, NULL },
  { MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, sizeof (HARDDRIVE_DEVICE_PATH), SerialHardDrive },
  { MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, sizeof (CDROM_DEVICE_PATH), SerialCdRom },
  { MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, sizeof (VENDOR_DEVICE_PATH), SerialVendor },
};

const CONSIST_MAP_NODE_KIND *
NodeKindOf (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  for (const CONSIST_MAP_NODE_KIND &Kind : mNodeKinds) {
    if (Kind.Type == DevicePathType (Node) && Kind.SubType == DevicePathSubType (Node)) {
      return &Kind;
    }
  }
  return NULL;
}

BOOLEAN
HandleHasProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol)
{
  VOID *Interface = NULL;
  return !EFI_ERROR (gBS->HandleProtocol (Handle, Protocol, &Interface));
}

BOOLEAN
DevicePathsEqual (EFI_DEVICE_PATH_PROTOCOL *Left, EFI_DEVICE_PATH_PROTOCOL *Right)
{
  return CompareDevicePathsByText (&Left, &Right) == 0;
}

}  // namespace

// ---- Encoders ----------------------------------------------------------------------------------

EFI_STATUS
ConsistMapCatFormatArgs (MAPPING_TEXT *Text, const CHAR16 *Format, const PRINT_ARGS &Arguments)
{
  CHAR16 *Scratch = static_cast<CHAR16 *> (AllocateZeroPool (kCatFormatScratchSize));
  if (Scratch == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeScratch (Scratch);
  UnicodeFormatPrintArgs (Scratch, kCatFormatScratchSize, Format, Arguments);

  UINTN OldLength = Text->Str != NULL ? StrLen (Text->Str) : 0;
  UINTN NewSize   = (OldLength + StrLen (Scratch) + 1) * sizeof (CHAR16);
  if (NewSize > Text->Size) {
    CHAR16 *Grown = static_cast<CHAR16 *> (ReallocatePool (Text->Size, NewSize, Text->Str));
    if (Grown == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (Text->Str == NULL) {
      Grown[0] = 0;
    }
    Text->Str  = Grown;
    Text->Size = NewSize;
  }
  StrCatS (Text->Str, Text->Size / sizeof (CHAR16), Scratch);
  return EFI_SUCCESS;
}

EFI_STATUS
ConsistMapAppendNumber (MappingItem *Item, UINT64 Number)
{
  EFI_STATUS Status;
  if (Item->Digital) {
    Status = ConsistMapCatFormat (&Item->Csd, u"%ld", Number);
  } else {
    // Base 25 in the letters a (0) to y (24), most significant first.
    CHAR16 Letters[16];
    UINTN  Count = 0;
    do {
      Letters[Count++] = (CHAR16)(u'a' + Number % 25);
      Number /= 25;
    } while (Number != 0);
    CHAR16 Text[16];
    for (UINTN Index = 0; Index < Count; Index++) {
      Text[Index] = Letters[Count - 1 - Index];
    }
    Text[Count] = 0;
    Status      = ConsistMapCatFormat (&Item->Csd, u"%s", static_cast<const CHAR16 *> (Text));
  }
  Item->Digital = !Item->Digital;
  return Status;
}

EFI_STATUS
ConsistMapAppendText (MappingItem *Item, const CHAR16 *Text)
{
  for (const CHAR16 *Char = Text; *Char != 0; Char++) {
    if (HexDigitValue (*Char) < 0) {
      continue;
    }
    UINT32 Value = (UINT32)HexDigitValue (*Char);
    EFI_STATUS Status;
    if (Item->Digital) {
      // '1' is written as 16 so that it never starts a two-digit letter value.
      Status = ConsistMapCatFormat (&Item->Csd, u"%d", Value == 1 ? 16u : Value);
    } else {
      Status = ConsistMapCatFormat (&Item->Csd, u"%c", (UINT32)(u'a' + Value));
    }
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  Item->Digital = !Item->Digital;
  return EFI_SUCCESS;
}

EFI_STATUS
ConsistMapAppendGuid (MappingItem *Item, const EFI_GUID *Guid)
{
  CHAR16 Text[40];
  UnicodeFormatPrint (Text, sizeof (Text), u"%g", Guid);
  return ConsistMapAppendText (Item, Text);
}

// ---- Hardware paths and the table ---------------------------------------------------------------

EFI_DEVICE_PATH_PROTOCOL *
ShellCmdGetHiDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  ASSERT (DevicePath != NULL);
  if (DevicePath == NULL || !ValidateDevicePath (DevicePath)) {
    return NULL;
  }
  // First pass: the size; second pass: the bytes.
  UINTN Size = END_DEVICE_PATH_LENGTH;
  UINTN Skipped = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (IsHardwareInstanceNode (Node)) {
      Size += Skipped * END_DEVICE_PATH_LENGTH + DevicePathNodeLength (Node);
    } else {
      Skipped++;
    }
  }
  UINT8 *Path = static_cast<UINT8 *> (AllocatePool (Size));
  if (Path == NULL) {
    return NULL;
  }
  UINT8 *Write = Path;
  Skipped      = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (!IsHardwareInstanceNode (Node)) {
      Skipped++;
      continue;
    }
    for (UINTN Index = 0; Index < Skipped; Index++) {
      auto *End    = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Write);
      End->Type    = END_DEVICE_PATH_TYPE;
      End->SubType = END_INSTANCE_DEVICE_PATH_SUBTYPE;
      SetDevicePathNodeLength (End, END_DEVICE_PATH_LENGTH);
      Write += END_DEVICE_PATH_LENGTH;
    }
    CopyMem (Write, Node, DevicePathNodeLength (Node));
    Write += DevicePathNodeLength (Node);
  }
  SetDevicePathEndNode (Write);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Path);
}

EFI_STATUS
ShellCmdInitConsistMapTable (EFI_DEVICE_PATH_PROTOCOL ***Table)
{
  ASSERT (Table != NULL);
  UINTN       HandleCount = 0;
  EFI_HANDLE *Handles     = NULL;
  EFI_STATUS  Status = gBS->LocateHandleBuffer (ByProtocol, &gEfiDevicePathProtocolGuid, NULL, &HandleCount, &Handles);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  POOL_OWNER  FreeHandles (Handles);

  auto **Paths = static_cast<EFI_DEVICE_PATH_PROTOCOL **> (AllocateZeroPool ((HandleCount + 1) * sizeof (VOID *)));
  if (Paths == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Count = 0;
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = GetHandleDevicePath (Handles[Index]);
    if (DevicePath == NULL) {
      continue;
    }
    if (!HandleHasProtocol (Handles[Index], &gEfiBlockIoProtocolGuid) &&
        !HandleHasProtocol (Handles[Index], &gEfiSimpleFileSystemProtocolGuid)) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *HiPath = ShellCmdGetHiDevicePath (DevicePath);
    if (HiPath == NULL) {
      continue;
    }
    BOOLEAN Known = FALSE;
    for (UINTN Seen = 0; Seen < Count && !Known; Seen++) {
      Known = DevicePathsEqual (Paths[Seen], HiPath);
    }
    if (Known) {
      FreePool (HiPath);
    } else {
      Paths[Count++] = HiPath;
    }
  }
  SortDevicePathPointers (Paths, Count);
  *Table = Paths;
  return EFI_SUCCESS;
}

EFI_STATUS
ShellCmdFreeConsistMapTable (EFI_DEVICE_PATH_PROTOCOL **Table)
{
  ASSERT_RETURN (Table != NULL, EFI_INVALID_PARAMETER);
  for (UINTN Index = 0; Table[Index] != NULL; Index++) {
    FreePool (Table[Index]);
  }
  FreePool (Table);
  return EFI_SUCCESS;
}

CHAR16 *
ShellCmdGetConsistentMapName (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_DEVICE_PATH_PROTOCOL **Table)
{
  ASSERT_RETURN (DevicePath != NULL && Table != NULL, NULL);
  EFI_DEVICE_PATH_PROTOCOL *HiPath = ShellCmdGetHiDevicePath (DevicePath);
  if (HiPath == NULL) {
    return NULL;
  }
  UINTN Index = 0;
  while (Table[Index] != NULL && !DevicePathsEqual (Table[Index], HiPath)) {
    Index++;
  }
  FreePool (HiPath);
  if (Table[Index] == NULL) {
    return NULL;
  }

  MappingItem Item = { Index, MappingMediaUnknown, { NULL, 0 }, FALSE };
  POOL_SLOT   FreeCsd (Item.Csd.Str);
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    const CONSIST_MAP_NODE_KIND *Kind = NodeKindOf (Node);
    if (Kind == NULL || Kind->Serializer == NULL || DevicePathNodeLength (Node) < Kind->MinimumLength) {
      continue;
    }
    if (EFI_ERROR (Kind->Serializer (Node, &Item, DevicePath))) {
      return NULL;
    }
  }

  MAPPING_TEXT Name = { NULL, 0 };
  EFI_STATUS   Status = ConsistMapCatFormat (&Name, u"%s%d%s:", mMediaNames[Item.MediaType], (UINT32)Item.Hi,
                                             static_cast<const CHAR16 *> (Item.Csd.Str != NULL ? Item.Csd.Str : u""));
  if (EFI_ERROR (Status)) {
    FreePool (Name.Str);
    return NULL;
  }
  return Name.Str;
}
