// SMBIOS entry points and the structures hostfw builds (DMTF SMBIOS reference specification 3.x).
// Every structure starts with the 4-byte header; its strings follow the formatted area, each
// NUL-terminated, the set ended by one more NUL (two NULs when there is no string).
#pragma once

#include <Uefi/UefiBaseType.h>

#pragma pack(push, 1)

// The 2.1 (32-bit) entry point, "_SM_".
typedef struct {
  UINT8   AnchorString[4];               // 0x00 "_SM_"
  UINT8   EntryPointStructureChecksum;   // 0x04 over EntryPointLength bytes
  UINT8   EntryPointLength;              // 0x05 0x1F
  UINT8   MajorVersion;                  // 0x06
  UINT8   MinorVersion;                  // 0x07
  UINT16  MaxStructureSize;              // 0x08
  UINT8   EntryPointRevision;            // 0x0A
  UINT8   FormattedArea[5];              // 0x0B
  UINT8   IntermediateAnchorString[5];   // 0x10 "_DMI_"
  UINT8   IntermediateChecksum;          // 0x15 over the 15 bytes from 0x10
  UINT16  TableLength;                   // 0x16
  UINT32  TableAddress;                  // 0x18
  UINT16  NumberOfSmbiosStructures;      // 0x1C
  UINT8   SmbiosBcdRevision;             // 0x1E
} SMBIOS_TABLE_ENTRY_POINT;

static_assert (sizeof (SMBIOS_TABLE_ENTRY_POINT) == 0x1F &&
               offsetof (SMBIOS_TABLE_ENTRY_POINT, IntermediateAnchorString) == 0x10 &&
               offsetof (SMBIOS_TABLE_ENTRY_POINT, TableAddress) == 0x18);

// The 3.0 (64-bit) entry point, "_SM3_".
typedef struct {
  UINT8   AnchorString[5];               // 0x00 "_SM3_"
  UINT8   EntryPointStructureChecksum;   // 0x05 over EntryPointLength bytes
  UINT8   EntryPointLength;              // 0x06 0x18
  UINT8   MajorVersion;                  // 0x07
  UINT8   MinorVersion;                  // 0x08
  UINT8   DocRev;                        // 0x09
  UINT8   EntryPointRevision;            // 0x0A 1
  UINT8   Reserved;                      // 0x0B
  UINT32  TableMaximumSize;              // 0x0C
  UINT64  TableAddress;                  // 0x10
} SMBIOS_TABLE_3_0_ENTRY_POINT;

static_assert (sizeof (SMBIOS_TABLE_3_0_ENTRY_POINT) == 0x18 &&
               offsetof (SMBIOS_TABLE_3_0_ENTRY_POINT, TableMaximumSize) == 0x0C &&
               offsetof (SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress) == 0x10);

typedef UINT8  SMBIOS_TABLE_STRING;   // a 1-based string number, 0 for none
typedef UINT16 SMBIOS_HANDLE;

typedef struct {
  UINT8          Type;
  UINT8          Length;   // the formatted area, this header included
  SMBIOS_HANDLE  Handle;
} SMBIOS_STRUCTURE;

static_assert (sizeof (SMBIOS_STRUCTURE) == 4);

#define SMBIOS_TYPE_BIOS_INFORMATION                 0
#define SMBIOS_TYPE_SYSTEM_INFORMATION               1
#define SMBIOS_TYPE_BASEBOARD_INFORMATION            2
#define SMBIOS_TYPE_SYSTEM_ENCLOSURE                 3
#define SMBIOS_TYPE_PROCESSOR_INFORMATION            4
#define SMBIOS_TYPE_PHYSICAL_MEMORY_ARRAY            16
#define SMBIOS_TYPE_MEMORY_DEVICE                    17
#define SMBIOS_TYPE_MEMORY_ARRAY_MAPPED_ADDRESS      19
#define SMBIOS_TYPE_SYSTEM_BOOT_INFORMATION          32
#define SMBIOS_TYPE_END_OF_TABLE                     127

// Type 0.
typedef struct {
  SMBIOS_STRUCTURE     Hdr;
  SMBIOS_TABLE_STRING  Vendor;                                  // 0x04
  SMBIOS_TABLE_STRING  BiosVersion;                             // 0x05
  UINT16               BiosSegment;                             // 0x06
  SMBIOS_TABLE_STRING  BiosReleaseDate;                         // 0x08
  UINT8                BiosSize;                                // 0x09 (n + 1) x 64 KiB; 0xFF: extended
  UINT64               BiosCharacteristics;                     // 0x0A
  UINT8                BiosCharacteristicsExtensionBytes[2];    // 0x12
  UINT8                SystemBiosMajorRelease;                  // 0x14
  UINT8                SystemBiosMinorRelease;                  // 0x15
  UINT8                EmbeddedControllerFirmwareMajorRelease;  // 0x16
  UINT8                EmbeddedControllerFirmwareMinorRelease;  // 0x17
  UINT16               ExtendedBiosSize;                        // 0x18
} SMBIOS_TABLE_TYPE0;

static_assert (sizeof (SMBIOS_TABLE_TYPE0) == 0x1A && offsetof (SMBIOS_TABLE_TYPE0, BiosCharacteristics) == 0x0A);

// Type 1.
typedef struct {
  SMBIOS_STRUCTURE     Hdr;
  SMBIOS_TABLE_STRING  Manufacturer;   // 0x04
  SMBIOS_TABLE_STRING  ProductName;    // 0x05
  SMBIOS_TABLE_STRING  Version;        // 0x06
  SMBIOS_TABLE_STRING  SerialNumber;   // 0x07
  GUID                 Uuid;           // 0x08
  UINT8                WakeUpType;     // 0x18
  SMBIOS_TABLE_STRING  SKUNumber;      // 0x19
  SMBIOS_TABLE_STRING  Family;         // 0x1A
} SMBIOS_TABLE_TYPE1;

static_assert (sizeof (SMBIOS_TABLE_TYPE1) == 0x1B && offsetof (SMBIOS_TABLE_TYPE1, WakeUpType) == 0x18);

// Type 3, without contained elements (Contained Element Count 0): the SKU string number follows.
typedef struct {
  SMBIOS_STRUCTURE     Hdr;
  SMBIOS_TABLE_STRING  Manufacturer;                  // 0x04
  UINT8                Type;                          // 0x05
  SMBIOS_TABLE_STRING  Version;                       // 0x06
  SMBIOS_TABLE_STRING  SerialNumber;                  // 0x07
  SMBIOS_TABLE_STRING  AssetTag;                      // 0x08
  UINT8                BootupState;                   // 0x09
  UINT8                PowerSupplyState;              // 0x0A
  UINT8                ThermalState;                  // 0x0B
  UINT8                SecurityStatus;                // 0x0C
  UINT32               OemDefined;                    // 0x0D
  UINT8                Height;                        // 0x11
  UINT8                NumberofPowerCords;            // 0x12
  UINT8                ContainedElementCount;         // 0x13
  UINT8                ContainedElementRecordLength;  // 0x14
  SMBIOS_TABLE_STRING  SKUNumber;                     // 0x15 when the count is 0
} SMBIOS_TABLE_TYPE3;

static_assert (sizeof (SMBIOS_TABLE_TYPE3) == 0x16 && offsetof (SMBIOS_TABLE_TYPE3, Height) == 0x11);

// Type 4 (SMBIOS 3.0 layout).
typedef struct {
  SMBIOS_STRUCTURE     Hdr;
  SMBIOS_TABLE_STRING  Socket;                      // 0x04
  UINT8                ProcessorType;               // 0x05
  UINT8                ProcessorFamily;             // 0x06
  SMBIOS_TABLE_STRING  ProcessorManufacturer;       // 0x07
  UINT64               ProcessorId;                 // 0x08
  SMBIOS_TABLE_STRING  ProcessorVersion;            // 0x10
  UINT8                Voltage;                     // 0x11
  UINT16               ExternalClock;               // 0x12
  UINT16               MaxSpeed;                    // 0x14
  UINT16               CurrentSpeed;                // 0x16
  UINT8                Status;                      // 0x18
  UINT8                ProcessorUpgrade;            // 0x19
  UINT16               L1CacheHandle;               // 0x1A
  UINT16               L2CacheHandle;               // 0x1C
  UINT16               L3CacheHandle;               // 0x1E
  SMBIOS_TABLE_STRING  SerialNumber;                // 0x20
  SMBIOS_TABLE_STRING  AssetTag;                    // 0x21
  SMBIOS_TABLE_STRING  PartNumber;                  // 0x22
  UINT8                CoreCount;                   // 0x23
  UINT8                EnabledCoreCount;            // 0x24
  UINT8                ThreadCount;                 // 0x25
  UINT16               ProcessorCharacteristics;    // 0x26
  UINT16               ProcessorFamily2;            // 0x28
  UINT16               CoreCount2;                  // 0x2A
  UINT16               EnabledCoreCount2;           // 0x2C
  UINT16               ThreadCount2;                // 0x2E
} SMBIOS_TABLE_TYPE4;

static_assert (sizeof (SMBIOS_TABLE_TYPE4) == 0x30 && offsetof (SMBIOS_TABLE_TYPE4, ProcessorFamily2) == 0x28);

// Type 16.
typedef struct {
  SMBIOS_STRUCTURE  Hdr;
  UINT8             Location;                      // 0x04
  UINT8             Use;                           // 0x05
  UINT8             MemoryErrorCorrection;         // 0x06
  UINT32            MaximumCapacity;               // 0x07 KiB; 0x80000000: extended
  UINT16            MemoryErrorInformationHandle;  // 0x0B
  UINT16            NumberOfMemoryDevices;         // 0x0D
  UINT64            ExtendedMaximumCapacity;       // 0x0F bytes
} SMBIOS_TABLE_TYPE16;

static_assert (sizeof (SMBIOS_TABLE_TYPE16) == 0x17 && offsetof (SMBIOS_TABLE_TYPE16, NumberOfMemoryDevices) == 0x0D);

// Type 17 (SMBIOS 2.8 layout).
typedef struct {
  SMBIOS_STRUCTURE     Hdr;
  UINT16               MemoryArrayHandle;             // 0x04
  UINT16               MemoryErrorInformationHandle;  // 0x06
  UINT16               TotalWidth;                    // 0x08
  UINT16               DataWidth;                     // 0x0A
  UINT16               Size;                          // 0x0C MiB (bit 15 clear); 0x7FFF: extended
  UINT8                FormFactor;                    // 0x0E
  UINT8                DeviceSet;                     // 0x0F
  SMBIOS_TABLE_STRING  DeviceLocator;                 // 0x10
  SMBIOS_TABLE_STRING  BankLocator;                   // 0x11
  UINT8                MemoryType;                    // 0x12
  UINT16               TypeDetail;                    // 0x13
  UINT16               Speed;                         // 0x15
  SMBIOS_TABLE_STRING  Manufacturer;                  // 0x17
  SMBIOS_TABLE_STRING  SerialNumber;                  // 0x18
  SMBIOS_TABLE_STRING  AssetTag;                      // 0x19
  SMBIOS_TABLE_STRING  PartNumber;                    // 0x1A
  UINT8                Attributes;                    // 0x1B
  UINT32               ExtendedSize;                  // 0x1C
  UINT16               ConfiguredMemoryClockSpeed;    // 0x20
  UINT16               MinimumVoltage;                // 0x22
  UINT16               MaximumVoltage;                // 0x24
  UINT16               ConfiguredVoltage;             // 0x26
} SMBIOS_TABLE_TYPE17;

static_assert (sizeof (SMBIOS_TABLE_TYPE17) == 0x28 && offsetof (SMBIOS_TABLE_TYPE17, ExtendedSize) == 0x1C);

// Type 19.
typedef struct {
  SMBIOS_STRUCTURE  Hdr;
  UINT32            StartingAddress;          // 0x04 KiB; 0xFFFFFFFF: extended
  UINT32            EndingAddress;            // 0x08 KiB, inclusive
  UINT16            MemoryArrayHandle;        // 0x0C
  UINT8             PartitionWidth;           // 0x0E
  UINT64            ExtendedStartingAddress;  // 0x0F bytes
  UINT64            ExtendedEndingAddress;    // 0x17 bytes
} SMBIOS_TABLE_TYPE19;

static_assert (sizeof (SMBIOS_TABLE_TYPE19) == 0x1F && offsetof (SMBIOS_TABLE_TYPE19, ExtendedEndingAddress) == 0x17);

// Type 32.
typedef struct {
  SMBIOS_STRUCTURE  Hdr;
  UINT8             Reserved[6];   // 0x04
  UINT8             BootStatus;    // 0x0A
} SMBIOS_TABLE_TYPE32;

static_assert (sizeof (SMBIOS_TABLE_TYPE32) == 0x0B);

// Type 127.
typedef struct {
  SMBIOS_STRUCTURE  Hdr;
} SMBIOS_TABLE_TYPE127;

#pragma pack(pop)
