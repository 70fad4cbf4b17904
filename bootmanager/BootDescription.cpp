// Boot descriptions: six built-in describers tried in a fixed order, "UEFI " before the answer,
// and describers registered by others that may replace it.
#include "BmInternal.h"

#include <Protocol/BlockIo.h>
#include <Protocol/DiskInfo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/NvmExpressPassthru.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/UsbIo.h>

namespace {

// The AHCI interface of the disk information protocol this library recognises:
// 9E498932-4ABC-45AF-A34D-0247787BE7C6.
EFI_GUID mDiskInfoAhciInterfaceGuid = { 0x9E498932, 0x4ABC, 0x45AF, { 0xA3, 0x4D, 0x02, 0x47, 0x78, 0x7B, 0xE7, 0xC6 } };

// 8DEEC992-D39C-4A5C-AB6B-986E14242B9D: the SD/MMC interface of the disk information protocol.
EFI_GUID mDiskInfoSdMmcInterfaceGuid = { 0x8DEEC992, 0xD39C, 0x4A5C, { 0xAB, 0x6B, 0x98, 0x6E, 0x14, 0x24, 0x2B, 0x9D } };

constexpr UINT16 kUsbLanguageEnglish = 0x0409;
constexpr UINTN  kAtaSerialOffset = 20, kAtaSerialLength = 20;
constexpr UINTN  kAtaModelOffset = 54, kAtaModelLength = 40;
constexpr UINTN  kScsiInquirySize = 96;
constexpr UINTN  kScsiVendorOffset = 8, kScsiVendorLength = 8;
constexpr UINTN  kScsiProductOffset = 16, kScsiProductLength = 16;
constexpr UINT64 kNvmeIdentifyTimeout = 50000000;   // 5 s in 100 ns units
constexpr UINTN  kNetworkDescriptionBufferSize = 72;

struct BM_BOOT_DESCRIPTION_HANDLER_RECORD {
  static constexpr UINT32 SIGNATURE = SignatureOf ("bmdh");
  UINTN                    Signature;
  LIST_ENTRY               Link;
  BmBootDescriptionHandler Handler;
};

LIST_ENTRY mBootDescriptionHandlers = INITIALIZE_LIST_HEAD_VARIABLE (mBootDescriptionHandlers);

// Count characters of Bytes (ASCII, or with SwapPairs the two bytes of each word swapped) into Text.
VOID
AppendBytesAsText (CHAR16 *Text, UINTN *Length, const UINT8 *Bytes, UINTN Count, BOOLEAN SwapPairs, BOOLEAN StopAtNul)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT8 Byte = SwapPairs ? Bytes[Index ^ 1] : Bytes[Index];
    if (StopAtNul && Byte == 0) {
      break;
    }
    Text[(*Length)++] = Byte;
  }
  Text[*Length] = 0;
}

// Two fields of a device's identification as text, a blank between them, blanks squeezed.
CHAR16 *
JoinIdentificationFields (const UINT8 *First, UINTN FirstLength, const UINT8 *Second, UINTN SecondLength,
                          BOOLEAN SwapPairs, BOOLEAN StopAtNul)
{
  CHAR16 *Text = (CHAR16 *)AllocateZeroPool ((FirstLength + 1 + SecondLength + 1) * sizeof (CHAR16));
  if (Text == NULL) {
    return NULL;
  }
  UINTN Length = 0;
  AppendBytesAsText (Text, &Length, First, FirstLength, SwapPairs, StopAtNul);
  Text[Length++] = u' ';
  AppendBytesAsText (Text, &Length, Second, SecondLength, SwapPairs, StopAtNul);
  return BmSqueezeSpaces (Text);
}

CHAR16 *
BmGetUsbDescription (EFI_HANDLE Handle)
{
  EFI_USB_IO_PROTOCOL      *UsbIo = NULL;
  EFI_USB_DEVICE_DESCRIPTOR Device;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiUsbIoProtocolGuid, (VOID **)&UsbIo)) ||
      EFI_ERROR (UsbIo->UsbGetDeviceDescriptor (UsbIo, &Device))) {
    return NULL;
  }
  const UINT8 Indexes[] = { Device.StrManufacturer, Device.StrProduct, Device.StrSerialNumber };
  CHAR16 *Strings[3]    = {};
  UINTN   Size          = 0;
  BOOLEAN AllEmpty      = TRUE;
  for (UINTN Index = 0; Index < 3; Index++) {
    if (Indexes[Index] != 0 &&
        EFI_ERROR (UsbIo->UsbGetStringDescriptor (UsbIo, kUsbLanguageEnglish, Indexes[Index], &Strings[Index]))) {
      Strings[Index] = NULL;
    }
    if (Strings[Index] != NULL && Strings[Index][0] != 0) {
      AllEmpty = FALSE;
    }
    Size += Strings[Index] == NULL ? sizeof (CHAR16) : StrSize (Strings[Index]);
  }
  CHAR16 *Description = AllEmpty ? NULL : (CHAR16 *)AllocateZeroPool (Size);
  if (Description != NULL) {
    for (UINTN Index = 0; Index < 3; Index++) {
      if (Strings[Index] != NULL) {
        StrCatS (Description, Size / sizeof (CHAR16), Strings[Index]);
      }
      if (Index < 2) {
        StrCatS (Description, Size / sizeof (CHAR16), u" ");
      }
    }
    BmSqueezeSpaces (Description);
  }
  for (CHAR16 *String : Strings) {
    FreePool (String);
  }
  return Description;
}

CHAR16 *
BmGetDiskInfoDescription (EFI_HANDLE Handle)
{
  EFI_DISK_INFO_PROTOCOL *DiskInfo = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiDiskInfoProtocolGuid, (VOID **)&DiskInfo))) {
    return NULL;
  }
  if (CompareGuid (&DiskInfo->Interface, &gEfiDiskInfoIdeInterfaceGuid) ||
      CompareGuid (&DiskInfo->Interface, &mDiskInfoAhciInterfaceGuid)) {
    UINT8  Identify[EFI_DISK_INFO_ATA_IDENTIFY_SIZE] = {};
    UINT32 Size = sizeof Identify;
    if (EFI_ERROR (DiskInfo->Identify (DiskInfo, Identify, &Size))) {
      return NULL;
    }
    return JoinIdentificationFields (Identify + kAtaModelOffset, kAtaModelLength, Identify + kAtaSerialOffset,
                                     kAtaSerialLength, TRUE, FALSE);
  }
  if (CompareGuid (&DiskInfo->Interface, &gEfiDiskInfoScsiInterfaceGuid)) {
    UINT8  Inquiry[kScsiInquirySize] = {};
    UINT32 Size = sizeof Inquiry;
    if (EFI_ERROR (DiskInfo->Inquiry (DiskInfo, Inquiry, &Size))) {
      return NULL;
    }
    return JoinIdentificationFields (Inquiry + kScsiVendorOffset, kScsiVendorLength, Inquiry + kScsiProductOffset,
                                     kScsiProductLength, FALSE, TRUE);
  }
  if (CompareGuid (&DiskInfo->Interface, &mDiskInfoSdMmcInterfaceGuid)) {
    const EFI_DEVICE_PATH_PROTOCOL *Node = GetHandleDevicePath (Handle);
    while (Node != NULL && !IsDevicePathEnd (Node) && DevicePathType (Node) != MESSAGING_DEVICE_PATH) {
      Node = NextDevicePathNode (Node);
    }
    if (Node == NULL || IsDevicePathEnd (Node)) {
      return NULL;
    }
    if (DevicePathSubType (Node) == MSG_SD_DP) {
      return DevicePathStrDuplicate (u"SD Device");
    }
    if (DevicePathSubType (Node) == MSG_EMMC_DP) {
      return DevicePathStrDuplicate (u"eMMC Device");
    }
  }
  return NULL;
}

CHAR16 *
BmGetNetworkDescription (EFI_HANDLE Handle)
{
  VOID *LoadFile = NULL;
  const EFI_DEVICE_PATH_PROTOCOL *Node = GetHandleDevicePath (Handle);
  if (Node == NULL || EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiLoadFileProtocolGuid, &LoadFile))) {
    return NULL;
  }
  while (!IsDevicePathEnd (Node) && !BmNodeIs (Node, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP)) {
    Node = NextDevicePathNode (Node);
  }
  if (IsDevicePathEnd (Node) || DevicePathNodeLength (Node) < 4 + 6) {
    return NULL;
  }
  const UINT8 *Mac = (const UINT8 *)Node + 4;
  Node = NextDevicePathNode (Node);

  // What may follow, in this order, each optional: VLAN, Wi-Fi, IPv4 or IPv6, DNS, URI.
  BOOLEAN HasVlan = FALSE;
  UINT16  VlanId  = 0;
  if (BmNodeIs (Node, MESSAGING_DEVICE_PATH, MSG_VLAN_DP) && DevicePathNodeLength (Node) >= sizeof (VLAN_DEVICE_PATH)) {
    HasVlan = TRUE;
    VlanId  = ReadUnaligned16 ((const UINT8 *)Node + 4);
    Node    = NextDevicePathNode (Node);
  }
  if (BmNodeIs (Node, MESSAGING_DEVICE_PATH, MSG_WIFI_DP)) {
    Node = NextDevicePathNode (Node);
  }
  UINTN IpVersion = 4;
  if (BmNodeIs (Node, MESSAGING_DEVICE_PATH, MSG_IPv4_DP) || BmNodeIs (Node, MESSAGING_DEVICE_PATH, MSG_IPv6_DP)) {
    IpVersion = DevicePathSubType (Node) == MSG_IPv6_DP ? 6 : 4;
    Node      = NextDevicePathNode (Node);
  }
  if (BmNodeIs (Node, MESSAGING_DEVICE_PATH, MSG_DNS_DP)) {
    Node = NextDevicePathNode (Node);
  }
  const CHAR16 *Kind = BmNodeIs (Node, MESSAGING_DEVICE_PATH, MSG_URI_DP) ? u"HTTP" : u"PXE";

  CHAR16 *Text = (CHAR16 *)AllocateZeroPool (kNetworkDescriptionBufferSize);
  if (Text == NULL) {
    return NULL;
  }
  if (HasVlan) {
    UnicodeFormatPrint (Text, kNetworkDescriptionBufferSize, u"%sv%d (MAC:%02x%02x%02x%02x%02x%02x VLAN%d)", Kind,
                        (UINT32)IpVersion, Mac[0], Mac[1], Mac[2], Mac[3], Mac[4], Mac[5], (UINT32)VlanId);
  } else {
    UnicodeFormatPrint (Text, kNetworkDescriptionBufferSize, u"%sv%d (MAC:%02x%02x%02x%02x%02x%02x)", Kind, (UINT32)IpVersion,
                        Mac[0], Mac[1], Mac[2], Mac[3], Mac[4], Mac[5]);
  }
  return Text;
}

CHAR16 *
BmGetLoadFileDescription (EFI_HANDLE Handle)
{
  VOID *LoadFile = NULL;
  const EFI_DEVICE_PATH_PROTOCOL *Node = GetHandleDevicePath (Handle);
  if (Node == NULL || EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiLoadFileProtocolGuid, &LoadFile))) {
    return NULL;
  }
  for (; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (BmNodeIs (Node, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP)) {
      UINTN NameSize = DevicePathNodeLength (Node) - SIZE_OF_FILEPATH_DEVICE_PATH;
      CHAR16 *Name = (CHAR16 *)AllocateZeroPool (NameSize + sizeof (CHAR16));
      if (Name != NULL) {
        CopyMem (Name, (const UINT8 *)Node + SIZE_OF_FILEPATH_DEVICE_PATH, NameSize);
      }
      return Name;
    }
  }
  return NULL;
}

CHAR16 *
BmGetNvmeDescription (EFI_HANDLE Handle)
{
  const EFI_DEVICE_PATH_PROTOCOL *Path = GetHandleDevicePath (Handle);
  EFI_HANDLE Controller = NULL;
  const EFI_DEVICE_PATH_PROTOCOL *Node = NULL;
  EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL *PassThru = NULL;
  if (Path == NULL || EFI_ERROR (BmLocateDevicePath (&gEfiNvmExpressPassThruProtocolGuid, Path, &Controller, &Node)) ||
      !BmNodeIs (Node, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP) ||
      DevicePathNodeLength (Node) < sizeof (NVME_NAMESPACE_DEVICE_PATH) ||
      EFI_ERROR (gBS->HandleProtocol (Controller, &gEfiNvmExpressPassThruProtocolGuid, (VOID **)&PassThru))) {
    return NULL;
  }
  UINT8 *Identify = (UINT8 *)AllocateZeroPool (NVME_IDENTIFY_SIZE);
  if (Identify == NULL) {
    return NULL;
  }
  POOL_OWNER  FreeIdentify (Identify);
  EFI_NVM_EXPRESS_COMMAND    Command    = {};
  EFI_NVM_EXPRESS_COMPLETION Completion = {};
  Command.Cdw0  = NVME_ADMIN_IDENTIFY_CMD;
  Command.Nsid  = 0;
  Command.Cdw10 = 1;
  Command.Flags = CDW10_VALID;
  EFI_NVM_EXPRESS_PASS_THRU_COMMAND_PACKET Packet = {};
  Packet.CommandTimeout = kNvmeIdentifyTimeout;
  Packet.TransferBuffer = Identify;
  Packet.TransferLength = NVME_IDENTIFY_SIZE;
  Packet.QueueType      = NVME_ADMIN_QUEUE;
  Packet.NvmeCmd        = &Command;
  Packet.NvmeCompletion = &Completion;
  if (EFI_ERROR (PassThru->PassThru (PassThru, 0, &Packet, NULL))) {
    return NULL;
  }
  // Model, serial number, namespace id (at most 10 digits).
  UINTN Capacity = NVME_IDENTIFY_MODEL_SIZE + 1 + NVME_IDENTIFY_SERIAL_SIZE + 1 + 10 + 1;
  CHAR16 *Text = (CHAR16 *)AllocateZeroPool (Capacity * sizeof (CHAR16));
  if (Text == NULL) {
    return NULL;
  }
  UINTN Length = 0;
  AppendBytesAsText (Text, &Length, Identify + NVME_IDENTIFY_MODEL_OFFSET, NVME_IDENTIFY_MODEL_SIZE, FALSE, FALSE);
  Text[Length++] = u' ';
  AppendBytesAsText (Text, &Length, Identify + NVME_IDENTIFY_SERIAL_OFFSET, NVME_IDENTIFY_SERIAL_SIZE, FALSE, FALSE);
  Text[Length++] = u' ';
  UINT32 NamespaceId = ReadUnaligned32 ((const UINT8 *)Node + 4);
  UnicodeValueToText (Text + Length, (Capacity - Length) * sizeof (CHAR16), 0, NamespaceId, 0);
  return BmSqueezeSpaces (Text);
}

// A messaging node followed only by logical-unit nodes and the end.
BOOLEAN
IsLastMessagingNode (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  for (Node = NextDevicePathNode (Node); !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (!BmNodeIs (Node, MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP)) {
      return FALSE;
    }
  }
  return TRUE;
}

CHAR16 *
BmGetGenericDescription (EFI_HANDLE Handle)
{
  const CHAR16 *Answer = NULL;
  const EFI_DEVICE_PATH_PROTOCOL *Node = GetHandleDevicePath (Handle);
  for (; Node != NULL && Answer == NULL; Node = NextDevicePathNode (Node)) {
    if (IsDevicePathEnd (Node)) {
      VOID *FileSystem = NULL;
      Answer = EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiSimpleFileSystemProtocolGuid, &FileSystem))
                   ? u"Misc Device" : u"Non-Block Boot Device";
      break;
    }
    BOOLEAN HasBlockIo = FALSE;
    BOOLEAN Removable  = BmIsRemovableMedium (Handle, &HasBlockIo);
    if (DevicePathType (Node) == ACPI_DEVICE_PATH && DevicePathNodeLength (Node) >= 8 &&
        ReadUnaligned16 ((const UINT8 *)Node + 6) == 0x0604) {
      Answer = u"Floppy";
    } else if (DevicePathType (Node) == MESSAGING_DEVICE_PATH && IsLastMessagingNode (Node)) {
      switch (DevicePathSubType (Node)) {
        case MSG_SCSI_DP:
          Answer = u"SCSI Device";
          break;
        case MSG_USB_DP:
          Answer = u"USB Device";
          break;
        case MSG_ATAPI_DP:
        case MSG_SATA_DP:
          // A disk without block I/O is a driver's fault, not the description's: left undecided.
          if (HasBlockIo) {
            Answer = Removable ? u"DVD/CDROM" : u"Hard Drive";
          }
          break;
        default:
          break;
      }
    } else if (BmNodeIs (Node, HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP)) {
      Answer = !HasBlockIo ? u"Misc Device" : (Removable ? u"Removable Disk" : u"Hard Drive");
    }
  }
  return DevicePathStrDuplicate (Answer == NULL ? u"Misc Device" : Answer);
}

typedef CHAR16 *(*BM_BUILT_IN_DESCRIBER) (EFI_HANDLE Handle);

constexpr BM_BUILT_IN_DESCRIBER mBuiltInDescribers[] = {
  BmGetUsbDescription,
  BmGetDiskInfoDescription,
  BmGetNetworkDescription,
  BmGetLoadFileDescription,
  BmGetNvmeDescription,
  BmGetGenericDescription,
};

}  // namespace

CHAR16 *
BmSqueezeSpaces (CHAR16 *String, UINTN *Length)
{
  ASSERT (String != NULL);
  UINTN Out = 0;
  for (UINTN In = 0; String[In] != 0; In++) {
    if (String[In] == u' ' && (Out == 0 || String[Out - 1] == u' ')) {
      continue;
    }
    String[Out++] = String[In];
  }
  String[Out] = 0;
  if (Length != NULL) {
    *Length = Out;
  }
  return String;
}

CHAR16 *
BmMakeBootDescription (EFI_HANDLE Handle)
{
  CHAR16 *Answer = NULL;
  for (BM_BUILT_IN_DESCRIBER Describer : mBuiltInDescribers) {
    Answer = Describer (Handle);
    if (Answer != NULL) {
      break;
    }
  }
  ASSERT (Answer != NULL);
  UINTN   Size        = StrSize (Answer) + 5 * sizeof (CHAR16);
  CHAR16 *Description = (CHAR16 *)AllocateZeroPool (Size);
  ASSERT_RETURN (Description != NULL, Answer);
  StrCpyS (Description, Size / sizeof (CHAR16), u"UEFI ");
  StrCatS (Description, Size / sizeof (CHAR16), Answer);
  FreePool (Answer);

  for (LIST_ENTRY *Link = GetFirstNode (&mBootDescriptionHandlers); !IsNull (&mBootDescriptionHandlers, Link);
       Link = GetNextNode (&mBootDescriptionHandlers, Link)) {
    BM_BOOT_DESCRIPTION_HANDLER_RECORD *Record = BASE_CR (Link, BM_BOOT_DESCRIPTION_HANDLER_RECORD, Link);
    if (Record->Signature != BM_BOOT_DESCRIPTION_HANDLER_RECORD::SIGNATURE) {
      DebugAssertReport (__FILE__, __LINE__, "CR has Bad Signature");
    }
    CHAR16 *Replacement = Record->Handler (Handle, Description);
    if (Replacement != NULL) {
      FreePool (Description);
      return Replacement;
    }
  }
  return Description;
}

EFI_STATUS
BmRegisterBootDescriptionHandler (BmBootDescriptionHandler Handler)
{
  if (Handler == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&mBootDescriptionHandlers); !IsNull (&mBootDescriptionHandlers, Link);
       Link = GetNextNode (&mBootDescriptionHandlers, Link)) {
    if (BASE_CR (Link, BM_BOOT_DESCRIPTION_HANDLER_RECORD, Link)->Handler == Handler) {
      return EFI_ALREADY_STARTED;
    }
  }
  BM_BOOT_DESCRIPTION_HANDLER_RECORD *Record =
      (BM_BOOT_DESCRIPTION_HANDLER_RECORD *)AllocateZeroPool (sizeof (BM_BOOT_DESCRIPTION_HANDLER_RECORD));
  if (Record == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Record->Signature = BM_BOOT_DESCRIPTION_HANDLER_RECORD::SIGNATURE;
  Record->Handler   = Handler;
  InsertTailList (&mBootDescriptionHandlers, &Record->Link);
  return EFI_SUCCESS;
}

EFI_STATUS
BmUnregisterBootDescriptionHandler (BmBootDescriptionHandler Handler)
{
  for (LIST_ENTRY *Link = GetFirstNode (&mBootDescriptionHandlers); !IsNull (&mBootDescriptionHandlers, Link);
       Link = GetNextNode (&mBootDescriptionHandlers, Link)) {
    BM_BOOT_DESCRIPTION_HANDLER_RECORD *Record = BASE_CR (Link, BM_BOOT_DESCRIPTION_HANDLER_RECORD, Link);
    if (Record->Handler == Handler) {
      RemoveEntryList (Link);
      Record->Signature = 0;
      FreePool (Record);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
