// Hand-off blocks (PI specification volume 3, chapter 5): the list that the HOB list
// configuration table points at. Every HOB starts with the generic header; the list ends with
// an end-of-list HOB. HobLength is a multiple of 8.
#pragma once

#include <Guid/ConfigurationTables.h>
#include <Uefi/UefiMultiPhase.h>

#define EFI_HOB_TYPE_HANDOFF              0x0001
#define EFI_HOB_TYPE_MEMORY_ALLOCATION    0x0002
#define EFI_HOB_TYPE_RESOURCE_DESCRIPTOR  0x0003
#define EFI_HOB_TYPE_GUID_EXTENSION       0x0004
#define EFI_HOB_TYPE_FV                   0x0005
#define EFI_HOB_TYPE_CPU                  0x0006
#define EFI_HOB_TYPE_MEMORY_POOL          0x0007
#define EFI_HOB_TYPE_FV2                  0x0009
#define EFI_HOB_TYPE_LOAD_PEIM_UNUSED     0x000A
#define EFI_HOB_TYPE_UEFI_CAPSULE         0x000B
#define EFI_HOB_TYPE_FV3                  0x000C
#define EFI_HOB_TYPE_UNUSED               0xFFFE
#define EFI_HOB_TYPE_END_OF_HOB_LIST      0xFFFF

#define EFI_HOB_HANDOFF_TABLE_VERSION  0x0009

typedef UINT32 EFI_BOOT_MODE;

#define BOOT_WITH_FULL_CONFIGURATION                   0x00
#define BOOT_WITH_MINIMAL_CONFIGURATION                0x01
#define BOOT_ASSUMING_NO_CONFIGURATION_CHANGES         0x02
#define BOOT_WITH_FULL_CONFIGURATION_PLUS_DIAGNOSTICS  0x03
#define BOOT_WITH_DEFAULT_SETTINGS                     0x04
#define BOOT_ON_S4_RESUME                              0x05
#define BOOT_ON_S5_RESUME                              0x06
#define BOOT_WITH_MFG_MODE_SETTINGS                    0x07
#define BOOT_ON_S2_RESUME                              0x10
#define BOOT_ON_S3_RESUME                              0x11
#define BOOT_ON_FLASH_UPDATE                           0x12
#define BOOT_IN_RECOVERY_MODE                          0x20

typedef struct {
  UINT16  HobType;     // 0
  UINT16  HobLength;   // 2: bytes of this HOB, header included
  UINT32  Reserved;    // 4
} EFI_HOB_GENERIC_HEADER;

static_assert (sizeof (EFI_HOB_GENERIC_HEADER) == 8);

// The first HOB of every list.
typedef struct {
  EFI_HOB_GENERIC_HEADER  Header;                // 0
  UINT32                  Version;               // 8
  EFI_BOOT_MODE           BootMode;              // 12
  EFI_PHYSICAL_ADDRESS    EfiMemoryTop;          // 16
  EFI_PHYSICAL_ADDRESS    EfiMemoryBottom;       // 24
  EFI_PHYSICAL_ADDRESS    EfiFreeMemoryTop;      // 32
  EFI_PHYSICAL_ADDRESS    EfiFreeMemoryBottom;   // 40
  EFI_PHYSICAL_ADDRESS    EfiEndOfHobList;       // 48: address of the end-of-list HOB
} EFI_HOB_HANDOFF_INFO_TABLE;

static_assert (sizeof (EFI_HOB_HANDOFF_INFO_TABLE) == 56 &&
               offsetof (EFI_HOB_HANDOFF_INFO_TABLE, BootMode) == 12 &&
               offsetof (EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList) == 48);

typedef struct {
  EFI_GUID              Name;                // 0
  EFI_PHYSICAL_ADDRESS  MemoryBaseAddress;   // 16
  UINT64                MemoryLength;        // 24
  EFI_MEMORY_TYPE       MemoryType;          // 32
  UINT8                 Reserved[4];         // 36
} EFI_HOB_MEMORY_ALLOCATION_HEADER;

typedef struct {
  EFI_HOB_GENERIC_HEADER            Header;
  EFI_HOB_MEMORY_ALLOCATION_HEADER  AllocDescriptor;
} EFI_HOB_MEMORY_ALLOCATION;

static_assert (sizeof (EFI_HOB_MEMORY_ALLOCATION_HEADER) == 40 && sizeof (EFI_HOB_MEMORY_ALLOCATION) == 48);

typedef UINT32 EFI_RESOURCE_TYPE;

#define EFI_RESOURCE_SYSTEM_MEMORY          0x00000000
#define EFI_RESOURCE_MEMORY_MAPPED_IO       0x00000001
#define EFI_RESOURCE_IO                     0x00000002
#define EFI_RESOURCE_FIRMWARE_DEVICE        0x00000003
#define EFI_RESOURCE_MEMORY_MAPPED_IO_PORT  0x00000004
#define EFI_RESOURCE_MEMORY_RESERVED        0x00000005
#define EFI_RESOURCE_IO_RESERVED            0x00000006

typedef UINT32 EFI_RESOURCE_ATTRIBUTE_TYPE;

#define EFI_RESOURCE_ATTRIBUTE_PRESENT                  0x00000001
#define EFI_RESOURCE_ATTRIBUTE_INITIALIZED              0x00000002
#define EFI_RESOURCE_ATTRIBUTE_TESTED                   0x00000004
#define EFI_RESOURCE_ATTRIBUTE_UNCACHEABLE              0x00000400
#define EFI_RESOURCE_ATTRIBUTE_WRITE_COMBINEABLE        0x00000800
#define EFI_RESOURCE_ATTRIBUTE_WRITE_THROUGH_CACHEABLE  0x00001000
#define EFI_RESOURCE_ATTRIBUTE_WRITE_BACK_CACHEABLE     0x00002000

typedef struct {
  EFI_HOB_GENERIC_HEADER       Header;              // 0
  EFI_GUID                     Owner;               // 8
  EFI_RESOURCE_TYPE            ResourceType;        // 24
  EFI_RESOURCE_ATTRIBUTE_TYPE  ResourceAttribute;   // 28
  EFI_PHYSICAL_ADDRESS         PhysicalStart;       // 32
  UINT64                       ResourceLength;      // 40
} EFI_HOB_RESOURCE_DESCRIPTOR;

static_assert (sizeof (EFI_HOB_RESOURCE_DESCRIPTOR) == 48 &&
               offsetof (EFI_HOB_RESOURCE_DESCRIPTOR, PhysicalStart) == 32);

// A GUID-named HOB: the data follow the 24-byte header.
typedef struct {
  EFI_HOB_GENERIC_HEADER  Header;   // 0
  EFI_GUID                Name;     // 8
} EFI_HOB_GUID_TYPE;

static_assert (sizeof (EFI_HOB_GUID_TYPE) == 24);

typedef struct {
  EFI_HOB_GENERIC_HEADER  Header;        // 0
  EFI_PHYSICAL_ADDRESS    BaseAddress;   // 8
  UINT64                  Length;        // 16
} EFI_HOB_FIRMWARE_VOLUME;

static_assert (sizeof (EFI_HOB_FIRMWARE_VOLUME) == 24);

typedef struct {
  EFI_HOB_GENERIC_HEADER  Header;              // 0
  UINT8                   SizeOfMemorySpace;   // 8: address bits
  UINT8                   SizeOfIoSpace;       // 9
  UINT8                   Reserved[6];         // 10
} EFI_HOB_CPU;

static_assert (sizeof (EFI_HOB_CPU) == 16);
