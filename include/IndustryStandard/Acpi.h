// ACPI tables hostfw builds or fixes (ACPI specification 6.x, chapter 5): the root pointer, the
// common description header, the XSDT, the FADT and the FACS. Little-endian, byte-packed.
#pragma once

#include <Uefi/UefiBaseType.h>

#pragma pack(push, 1)

#define EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER_SIGNATURE  SIGNATURE_64 ('R', 'S', 'D', ' ', 'P', 'T', 'R', ' ')
#define EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER_REVISION  0x02

// The root pointer: Checksum covers the first 20 bytes, ExtendedChecksum all Length bytes.
typedef struct {
  UINT64  Signature;          // 0 "RSD PTR "
  UINT8   Checksum;           // 8
  UINT8   OemId[6];           // 9
  UINT8   Revision;           // 15
  UINT32  RsdtAddress;        // 16
  UINT32  Length;             // 20: 36
  UINT64  XsdtAddress;        // 24
  UINT8   ExtendedChecksum;   // 32
  UINT8   Reserved[3];        // 33
} EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER;

static_assert (sizeof (EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER) == 36 &&
               offsetof (EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER, RsdtAddress) == 16 &&
               offsetof (EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER, XsdtAddress) == 24 &&
               offsetof (EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER, ExtendedChecksum) == 32);

#define EFI_ACPI_RSDP_CHECKSUM_LENGTH  20

// The header of every table but the FACS: the bytes of Length sum to 0.
typedef struct {
  UINT32  Signature;         // 0
  UINT32  Length;            // 4
  UINT8   Revision;          // 8
  UINT8   Checksum;          // 9
  UINT8   OemId[6];          // 10
  UINT64  OemTableId;        // 16
  UINT32  OemRevision;       // 24
  UINT32  CreatorId;         // 28
  UINT32  CreatorRevision;   // 32
} EFI_ACPI_DESCRIPTION_HEADER;

static_assert (sizeof (EFI_ACPI_DESCRIPTION_HEADER) == 36 &&
               offsetof (EFI_ACPI_DESCRIPTION_HEADER, Checksum) == 9 &&
               offsetof (EFI_ACPI_DESCRIPTION_HEADER, OemTableId) == 16);

#define EFI_ACPI_DESCRIPTION_HEADER_CHECKSUM_OFFSET  9

// Generic address structure.
typedef struct {
  UINT8   AddressSpaceId;      // 0
  UINT8   RegisterBitWidth;    // 1
  UINT8   RegisterBitOffset;   // 2
  UINT8   AccessSize;          // 3
  UINT64  Address;             // 4
} EFI_ACPI_GENERIC_ADDRESS_STRUCTURE;

static_assert (sizeof (EFI_ACPI_GENERIC_ADDRESS_STRUCTURE) == 12);

// The Fixed ACPI Description Table, revision 6 layout. Older revisions are shorter: a field lies
// in a table only when its end is within the table's Length.
typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER         Header;                 // 0
  UINT32                              FirmwareCtrl;           // 36: FACS, 32-bit
  UINT32                              Dsdt;                   // 40: DSDT, 32-bit
  UINT8                               Reserved0;              // 44
  UINT8                               PreferredPmProfile;     // 45
  UINT16                              SciInt;                 // 46
  UINT32                              SmiCmd;                 // 48
  UINT8                               AcpiEnable;             // 52
  UINT8                               AcpiDisable;            // 53
  UINT8                               S4BiosReq;              // 54
  UINT8                               PstateCnt;              // 55
  UINT32                              Pm1aEvtBlk;             // 56
  UINT32                              Pm1bEvtBlk;             // 60
  UINT32                              Pm1aCntBlk;             // 64
  UINT32                              Pm1bCntBlk;             // 68
  UINT32                              Pm2CntBlk;              // 72
  UINT32                              PmTmrBlk;               // 76
  UINT32                              Gpe0Blk;                // 80
  UINT32                              Gpe1Blk;                // 84
  UINT8                               Pm1EvtLen;              // 88
  UINT8                               Pm1CntLen;              // 89
  UINT8                               Pm2CntLen;              // 90
  UINT8                               PmTmrLen;               // 91
  UINT8                               Gpe0BlkLen;             // 92
  UINT8                               Gpe1BlkLen;             // 93
  UINT8                               Gpe1Base;               // 94
  UINT8                               CstCnt;                 // 95
  UINT16                              PLvl2Lat;               // 96
  UINT16                              PLvl3Lat;               // 98
  UINT16                              FlushSize;              // 100
  UINT16                              FlushStride;            // 102
  UINT8                               DutyOffset;             // 104
  UINT8                               DutyWidth;              // 105
  UINT8                               DayAlrm;                // 106
  UINT8                               MonAlrm;                // 107
  UINT8                               Century;                // 108
  UINT16                              IaPcBootArch;           // 109
  UINT8                               Reserved1;              // 111
  UINT32                              Flags;                  // 112
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE  ResetReg;               // 116
  UINT8                               ResetValue;             // 128
  UINT16                              ArmBootArch;            // 129
  UINT8                               MinorVersion;           // 131
  UINT64                              XFirmwareCtrl;          // 132: FACS, 64-bit
  UINT64                              XDsdt;                  // 140: DSDT, 64-bit
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE  XPm1aEvtBlk;            // 148
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE  XPm1bEvtBlk;            // 160
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE  XPm1aCntBlk;            // 172
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE  XPm1bCntBlk;            // 184
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE  XPm2CntBlk;             // 196
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE  XPmTmrBlk;              // 208
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE  XGpe0Blk;               // 220
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE  XGpe1Blk;               // 232
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE  SleepControlReg;        // 244
  EFI_ACPI_GENERIC_ADDRESS_STRUCTURE  SleepStatusReg;         // 256
  UINT64                              HypervisorVendorIdentity;  // 268
} EFI_ACPI_6_0_FIXED_ACPI_DESCRIPTION_TABLE;

static_assert (offsetof (EFI_ACPI_6_0_FIXED_ACPI_DESCRIPTION_TABLE, Dsdt) == 40 &&
               offsetof (EFI_ACPI_6_0_FIXED_ACPI_DESCRIPTION_TABLE, Flags) == 112 &&
               offsetof (EFI_ACPI_6_0_FIXED_ACPI_DESCRIPTION_TABLE, ArmBootArch) == 129 &&
               offsetof (EFI_ACPI_6_0_FIXED_ACPI_DESCRIPTION_TABLE, XFirmwareCtrl) == 132 &&
               offsetof (EFI_ACPI_6_0_FIXED_ACPI_DESCRIPTION_TABLE, XDsdt) == 140 &&
               sizeof (EFI_ACPI_6_0_FIXED_ACPI_DESCRIPTION_TABLE) == 276);

// The FACS has its own short header and no checksum; it is 64-byte aligned.
typedef struct {
  UINT32  Signature;   // 0 "FACS"
  UINT32  Length;      // 4
} EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE_HEADER;

#define EFI_ACPI_FACS_ALIGNMENT  64

#define EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE_SIGNATURE       SIGNATURE_32 ('F', 'A', 'C', 'P')
#define EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE_SIGNATURE    SIGNATURE_32 ('F', 'A', 'C', 'S')
#define EFI_ACPI_DIFFERENTIATED_SYSTEM_DESCRIPTION_TABLE_SIGNATURE  SIGNATURE_32 ('D', 'S', 'D', 'T')
#define EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_TABLE_SIGNATURE      SIGNATURE_32 ('R', 'S', 'D', 'T')
#define EFI_ACPI_EXTENDED_SYSTEM_DESCRIPTION_TABLE_SIGNATURE  SIGNATURE_32 ('X', 'S', 'D', 'T')

// The XSDT: the header followed by 64-bit table addresses (unaligned).
#define EFI_ACPI_XSDT_REVISION  0x01

#pragma pack(pop)

// QWORD address space descriptor and end tag of the ACPI resource data types.
#define ACPI_QWORD_ADDRESS_SPACE_DESCRIPTOR  0x8A
#define ACPI_END_TAG_DESCRIPTOR              0x79
#define ACPI_ADDRESS_SPACE_TYPE_MEM          0x00
#define ACPI_ADDRESS_SPACE_TYPE_IO           0x01
#define ACPI_ADDRESS_SPACE_TYPE_BUS          0x02

#pragma pack(push, 1)
typedef struct {
  UINT8  Desc;
  UINT16 Len;                    // of the rest: 0x2B
  UINT8  ResType;
  UINT8  GenFlag;
  UINT8  SpecificFlag;
  UINT64 AddrSpaceGranularity;
  UINT64 AddrRangeMin;
  UINT64 AddrRangeMax;
  UINT64 AddrTranslationOffset;
  UINT64 AddrLen;
} EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR;

typedef struct {
  UINT8 Desc;
  UINT8 Checksum;
} EFI_ACPI_END_TAG_DESCRIPTOR;
#pragma pack(pop)

static_assert (sizeof (EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR) == 46 && sizeof (EFI_ACPI_END_TAG_DESCRIPTOR) == 2);
