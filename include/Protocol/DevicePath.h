// Device path protocol: the node header and the node types of the UEFI specification (chapter 10).
#pragma once

#include <Uefi/UefiBaseType.h>

inline EFI_GUID gEfiDevicePathProtocolGuid = { 0x09576E91, 0x6D3F, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } };
inline EFI_GUID gEfiLoadedImageDevicePathProtocolGuid = { 0xBC62157E, 0x3E33, 0x4FEC, { 0x99, 0x20, 0x2D, 0x3B, 0x36, 0xD7, 0x50, 0xDF } };

#pragma pack(push, 1)

struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8  Type;
  UINT8  SubType;
  UINT8  Length[2];   // little-endian, the whole node with this header
};

typedef EFI_DEVICE_PATH_PROTOCOL EFI_DEVICE_PATH;

static_assert (sizeof (EFI_DEVICE_PATH_PROTOCOL) == 4);

#define HARDWARE_DEVICE_PATH   0x01
#define ACPI_DEVICE_PATH       0x02
#define MESSAGING_DEVICE_PATH  0x03
#define MEDIA_DEVICE_PATH      0x04
#define BBS_DEVICE_PATH        0x05
#define END_DEVICE_PATH_TYPE   0x7F

#define END_ENTIRE_DEVICE_PATH_SUBTYPE    0xFF
#define END_INSTANCE_DEVICE_PATH_SUBTYPE  0x01
#define END_DEVICE_PATH_LENGTH            (sizeof (EFI_DEVICE_PATH_PROTOCOL))

// Hardware
#define HW_PCI_DP         0x01
#define HW_PCCARD_DP      0x02
#define HW_MEMMAP_DP      0x03
#define HW_VENDOR_DP      0x04
#define HW_CONTROLLER_DP  0x05
#define HW_BMC_DP         0x06

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT8                     Function;
  UINT8                     Device;
} PCI_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT8                     FunctionNumber;
} PCCARD_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    MemoryType;
  EFI_PHYSICAL_ADDRESS      StartingAddress;
  EFI_PHYSICAL_ADDRESS      EndingAddress;
} MEMMAP_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  EFI_GUID                  Guid;
} VENDOR_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    ControllerNumber;
} CONTROLLER_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT8                     InterfaceType;
  UINT8                     BaseAddress[8];
} BMC_DEVICE_PATH;

static_assert (sizeof (PCI_DEVICE_PATH) == 6 && sizeof (MEMMAP_DEVICE_PATH) == 24 &&
               sizeof (VENDOR_DEVICE_PATH) == 20 && sizeof (CONTROLLER_DEVICE_PATH) == 8 &&
               sizeof (BMC_DEVICE_PATH) == 13);

// ACPI
#define ACPI_DP           0x01
#define ACPI_EXTENDED_DP  0x02
#define ACPI_ADR_DP       0x03
#define ACPI_NVDIMM_DP    0x04

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    HID;
  UINT32                    UID;
} ACPI_HID_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    HID;
  UINT32                    UID;
  UINT32                    CID;
  // HIDSTR, UIDSTR and CIDSTR follow as NUL-terminated ASCII strings.
} ACPI_EXTENDED_HID_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    ADR;   // more 32-bit _ADR values may follow
} ACPI_ADR_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    NFITDeviceHandle;
} ACPI_NVDIMM_DEVICE_PATH;

static_assert (sizeof (ACPI_HID_DEVICE_PATH) == 12 && sizeof (ACPI_EXTENDED_HID_DEVICE_PATH) == 16 &&
               sizeof (ACPI_ADR_DEVICE_PATH) == 8);

#define PNP_EISA_ID_CONST       0x41d0
#define EISA_ID(Name, Num)      ((UINT32)((Name) | (Num) << 16))
#define EISA_PNP_ID(PNPId)      (EISA_ID (PNP_EISA_ID_CONST, (PNPId)))
#define EFI_PNP_ID(PNPId)       (EISA_ID (PNP_EISA_ID_CONST, (PNPId)))
#define PNP_EISA_ID_MASK        0xffff
#define EISA_ID_TO_NUM(Id)      ((Id) >> 16)

// Messaging
#define MSG_ATAPI_DP                0x01
#define MSG_SCSI_DP                 0x02
#define MSG_FIBRECHANNEL_DP         0x03
#define MSG_1394_DP                 0x04
#define MSG_USB_DP                  0x05
#define MSG_I2O_DP                  0x06
#define MSG_INFINIBAND_DP           0x09
#define MSG_VENDOR_DP               0x0a
#define MSG_MAC_ADDR_DP             0x0b
#define MSG_IPv4_DP                 0x0c
#define MSG_IPv6_DP                 0x0d
#define MSG_UART_DP                 0x0e
#define MSG_USB_CLASS_DP            0x0f
#define MSG_USB_WWID_DP             0x10
#define MSG_DEVICE_LOGICAL_UNIT_DP  0x11
#define MSG_SATA_DP                 0x12
#define MSG_ISCSI_DP                0x13
#define MSG_VLAN_DP                 0x14
#define MSG_FIBRECHANNELEX_DP       0x15
#define MSG_SASEX_DP                0x16
#define MSG_NVME_NAMESPACE_DP       0x17
#define MSG_URI_DP                  0x18
#define MSG_UFS_DP                  0x19
#define MSG_SD_DP                   0x1A
#define MSG_BLUETOOTH_DP            0x1b
#define MSG_WIFI_DP                 0x1C
#define MSG_EMMC_DP                 0x1D
#define MSG_BLUETOOTH_LE_DP         0x1E
#define MSG_DNS_DP                  0x1F
#define MSG_NVDIMM_NAMESPACE_DP     0x20
#define MSG_REST_SERVICE_DP         0x21
#define MSG_NVME_OF_NAMESPACE_DP    0x22

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT8                     ParentPortNumber;
  UINT8                     InterfaceNumber;
} USB_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT16                    Pun;
  UINT16                    Lun;
} SCSI_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  EFI_MAC_ADDRESS           MacAddress;
  UINT8                     IfType;
} MAC_ADDR_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  EFI_IPv4_ADDRESS          LocalIpAddress;
  EFI_IPv4_ADDRESS          RemoteIpAddress;
  UINT16                    LocalPort;
  UINT16                    RemotePort;
  UINT16                    Protocol;
  BOOLEAN                   StaticIpAddress;
  EFI_IPv4_ADDRESS          GatewayIpAddress;
  EFI_IPv4_ADDRESS          SubnetMask;
} IPv4_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  EFI_IPv6_ADDRESS          LocalIpAddress;
  EFI_IPv6_ADDRESS          RemoteIpAddress;
  UINT16                    LocalPort;
  UINT16                    RemotePort;
  UINT16                    Protocol;
  UINT8                     IpAddressOrigin;
  UINT8                     PrefixLength;
  EFI_IPv6_ADDRESS          GatewayIpAddress;
} IPv6_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    Reserved;
  UINT64                    BaudRate;
  UINT8                     DataBits;
  UINT8                     Parity;
  UINT8                     StopBits;
} UART_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT16                    HBAPortNumber;
  UINT16                    PortMultiplierPortNumber;
  UINT16                    Lun;
} SATA_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT16                    NetworkProtocol;
  UINT16                    LoginOption;
  UINT64                    Lun;
  UINT16                    TargetPortalGroupTag;
  // the iSCSI target name follows, not NUL-terminated
} ISCSI_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT16                    VlanId;
} VLAN_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    NamespaceId;
  UINT64                    NamespaceUuid;
} NVME_NAMESPACE_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  // the URI follows, not NUL-terminated
} URI_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT8                     PrimarySecondary;   // 0 primary, 1 secondary
  UINT8                     SlaveMaster;        // 0 master, 1 slave
  UINT16                    Lun;
} ATAPI_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    Reserved;
  UINT64                    WWN;
  UINT64                    Lun;
} FIBRECHANNEL_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    Reserved;
  UINT8                     WWN[8];   // most significant byte first
  UINT8                     Lun[8];
} FIBRECHANNELEX_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT8                     SasAddress[8];   // most significant byte first
  UINT8                     Lun[8];
  UINT16                    DeviceTopologyInfo;
  UINT16                    RelativeTargetPort;
} SASEX_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    Reserved;
  UINT64                    Guid;
} F1394_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    Tid;
} I2O_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    ResourceFlags;
  UINT8                     PortGid[16];
  UINT64                    ServiceId;
  UINT64                    TargetPortId;
  UINT64                    DeviceId;
} INFINIBAND_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT16                    VendorId;
  UINT16                    ProductId;
  UINT8                     DeviceClass;
  UINT8                     DeviceSubClass;
  UINT8                     DeviceProtocol;
} USB_CLASS_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT16                    InterfaceNumber;
  UINT16                    VendorId;
  UINT16                    ProductId;
  // the serial number follows as UCS-2 characters up to the node's end
} USB_WWID_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT8                     Lun;
} DEVICE_LOGICAL_UNIT_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT8                     Pun;
  UINT8                     Lun;
} UFS_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT8                     SlotNumber;
} SD_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT8                     SlotNumber;
} EMMC_DEVICE_PATH;

typedef struct {
  UINT8  Address[6];
} BLUETOOTH_ADDRESS;

typedef struct {
  UINT8  Address[6];
  UINT8  Type;
} BLUETOOTH_LE_ADDRESS;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  BLUETOOTH_ADDRESS         BD_ADDR;
} BLUETOOTH_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT8                     SSId[32];   // not NUL-terminated when all 32 bytes are used
} WIFI_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  BLUETOOTH_LE_ADDRESS      Address;
} BLUETOOTH_LE_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT8                     IsIPv6;
  // 16-byte EFI_IP_ADDRESS slots follow up to the node's end
} DNS_DEVICE_PATH;

// Messaging vendor nodes with a fixed GUID (see Guid/PcAnsi.h).
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  EFI_GUID                  Guid;             // gEfiUartDevicePathGuid
  UINT32                    FlowControlMap;   // bits 0-1: 0 none, 1 hardware, 2 XON/XOFF
} UART_FLOW_CONTROL_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  EFI_GUID                  Guid;             // gEfiSasDevicePathGuid
  UINT32                    Reserved;
  UINT64                    SasAddress;
  UINT64                    Lun;
  UINT16                    DeviceTopology;
  UINT16                    RelativeTargetPort;
} SAS_DEVICE_PATH;

static_assert (sizeof (ATAPI_DEVICE_PATH) == 8 && sizeof (FIBRECHANNEL_DEVICE_PATH) == 24 &&
               sizeof (FIBRECHANNELEX_DEVICE_PATH) == 24 && sizeof (SASEX_DEVICE_PATH) == 24 &&
               sizeof (F1394_DEVICE_PATH) == 16 && sizeof (I2O_DEVICE_PATH) == 8 &&
               sizeof (INFINIBAND_DEVICE_PATH) == 48 && sizeof (USB_CLASS_DEVICE_PATH) == 11 &&
               sizeof (USB_WWID_DEVICE_PATH) == 10 && sizeof (DEVICE_LOGICAL_UNIT_DEVICE_PATH) == 5 &&
               sizeof (UFS_DEVICE_PATH) == 6 && sizeof (SD_DEVICE_PATH) == 5 &&
               sizeof (EMMC_DEVICE_PATH) == 5 && sizeof (BLUETOOTH_DEVICE_PATH) == 10 &&
               sizeof (WIFI_DEVICE_PATH) == 36 && sizeof (BLUETOOTH_LE_DEVICE_PATH) == 11 &&
               sizeof (DNS_DEVICE_PATH) == 5 && sizeof (UART_FLOW_CONTROL_DEVICE_PATH) == 24 &&
               sizeof (SAS_DEVICE_PATH) == 44);
static_assert (offsetof (SASEX_DEVICE_PATH, DeviceTopologyInfo) == 20 && offsetof (SAS_DEVICE_PATH, SasAddress) == 24 &&
               offsetof (SAS_DEVICE_PATH, DeviceTopology) == 40 && offsetof (INFINIBAND_DEVICE_PATH, ServiceId) == 24 &&
               offsetof (USB_WWID_DEVICE_PATH, VendorId) == 6);

#define UART_FLOW_CONTROL_HARDWARE  0x00000001
#define UART_FLOW_CONTROL_XON_XOFF  0x00000002

// SAS and SAS Ex topology word: bits 0-3 bytes of topology information, bit 4 SATA, bit 5 external,
// bit 6 expanded, bits 8-15 the drive bay less one.
#define SAS_DEVICE_TOPOLOGY_NONE  0x0000

static_assert (sizeof (USB_DEVICE_PATH) == 6 && sizeof (SCSI_DEVICE_PATH) == 8 &&
               sizeof (MAC_ADDR_DEVICE_PATH) == 37 && sizeof (IPv4_DEVICE_PATH) == 27 &&
               sizeof (IPv6_DEVICE_PATH) == 60 && sizeof (UART_DEVICE_PATH) == 19 &&
               sizeof (SATA_DEVICE_PATH) == 10 && sizeof (ISCSI_DEVICE_PATH) == 18 &&
               sizeof (VLAN_DEVICE_PATH) == 6 && sizeof (NVME_NAMESPACE_DEVICE_PATH) == 16);
static_assert (offsetof (IPv4_DEVICE_PATH, StaticIpAddress) == 18 && offsetof (IPv4_DEVICE_PATH, GatewayIpAddress) == 19 &&
               offsetof (IPv6_DEVICE_PATH, IpAddressOrigin) == 42 && offsetof (IPv6_DEVICE_PATH, GatewayIpAddress) == 44 &&
               offsetof (UART_DEVICE_PATH, BaudRate) == 8 && offsetof (MAC_ADDR_DEVICE_PATH, IfType) == 36);

// Older IPv4 and IPv6 nodes end before the gateway address.
#define IPv4_DEVICE_PATH_OLD_LENGTH  19
#define IPv6_DEVICE_PATH_OLD_LENGTH  43

// Media
#define MEDIA_HARDDRIVE_DP               0x01
#define MEDIA_CDROM_DP                   0x02
#define MEDIA_VENDOR_DP                  0x03
#define MEDIA_FILEPATH_DP                0x04
#define MEDIA_PROTOCOL_DP                0x05
#define MEDIA_PIWG_FW_FILE_DP            0x06
#define MEDIA_PIWG_FW_VOL_DP             0x07
#define MEDIA_RELATIVE_OFFSET_RANGE_DP   0x08
#define MEDIA_RAM_DISK_DP                0x09

#define MBR_TYPE_PCAT                        0x01
#define MBR_TYPE_EFI_PARTITION_TABLE_HEADER  0x02
#define NO_DISK_SIGNATURE     0x00
#define SIGNATURE_TYPE_MBR    0x01
#define SIGNATURE_TYPE_GUID   0x02

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    PartitionNumber;
  UINT64                    PartitionStart;
  UINT64                    PartitionSize;
  UINT8                     Signature[16];
  UINT8                     MBRType;
  UINT8                     SignatureType;
} HARDDRIVE_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    BootEntry;
  UINT64                    PartitionStart;
  UINT64                    PartitionSize;
} CDROM_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  CHAR16                    PathName[1];   // NUL-terminated, fills the node
} FILEPATH_DEVICE_PATH;

#define SIZE_OF_FILEPATH_DEVICE_PATH  offsetof (FILEPATH_DEVICE_PATH, PathName)

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  EFI_GUID                  Protocol;
} MEDIA_PROTOCOL_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  EFI_GUID                  FvFileName;
} MEDIA_FW_VOL_FILEPATH_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  EFI_GUID                  FvName;
} MEDIA_FW_VOL_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    Reserved;
  UINT64                    StartingOffset;
  UINT64                    EndingOffset;
} MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    StartingAddr[2];
  UINT32                    EndingAddr[2];
  EFI_GUID                  TypeGuid;
  UINT16                    Instance;
} MEDIA_RAM_DISK_DEVICE_PATH;

static_assert (sizeof (HARDDRIVE_DEVICE_PATH) == 42 && sizeof (CDROM_DEVICE_PATH) == 24 &&
               SIZE_OF_FILEPATH_DEVICE_PATH == 4 && sizeof (MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH) == 24 &&
               sizeof (MEDIA_RAM_DISK_DEVICE_PATH) == 38);
static_assert (offsetof (HARDDRIVE_DEVICE_PATH, Signature) == 24 && offsetof (HARDDRIVE_DEVICE_PATH, SignatureType) == 41 &&
               offsetof (MEDIA_RAM_DISK_DEVICE_PATH, Instance) == 36 && sizeof (MEDIA_PROTOCOL_DEVICE_PATH) == 20 &&
               sizeof (MEDIA_FW_VOL_DEVICE_PATH) == 20 && sizeof (MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20);

// BIOS boot specification
#define BBS_BBS_DP  0x01

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT16                    DeviceType;
  UINT16                    StatusFlag;
  CHAR8                     String[1];
} BBS_BBS_DEVICE_PATH;

static_assert (sizeof (BBS_BBS_DEVICE_PATH) == 9 && offsetof (BBS_BBS_DEVICE_PATH, String) == 8);

#define BBS_TYPE_FLOPPY            0x01
#define BBS_TYPE_HARDDRIVE         0x02
#define BBS_TYPE_CDROM             0x03
#define BBS_TYPE_PCMCIA            0x04
#define BBS_TYPE_USB               0x05
#define BBS_TYPE_EMBEDDED_NETWORK  0x06

#pragma pack(pop)
