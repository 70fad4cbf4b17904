// SCSI bus and SCSI disk drivers: the bus driver makes a child with the SCSI I/O protocol for every
// logical unit behind an Extended SCSI Pass Thru protocol; the disk driver gives block I/O and disk
// information on the SCSI I/O of every direct-access device.
#pragma once

#include <Uefi.h>

#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DiskInfo.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/ExtScsiPassThru.h>
#include <Protocol/ScsiIo.h>
#include <support/base/BaseLib.h>

constexpr UINT32
ScsiSignature (const char (&Text)[5])
{
  return (UINT32)(UINT8)Text[0] | (UINT32)(UINT8)Text[1] << 8 | (UINT32)(UINT8)Text[2] << 16 |
         (UINT32)(UINT8)Text[3] << 24;
}

// Operation codes.
constexpr UINT8 SCSI_OP_TEST_UNIT_READY  = 0x00;
constexpr UINT8 SCSI_OP_REQUEST_SENSE    = 0x03;
constexpr UINT8 SCSI_OP_INQUIRY          = 0x12;
constexpr UINT8 SCSI_OP_MODE_SENSE6      = 0x1A;
constexpr UINT8 SCSI_OP_READ_CAPACITY10  = 0x25;
constexpr UINT8 SCSI_OP_READ10           = 0x28;
constexpr UINT8 SCSI_OP_WRITE10          = 0x2A;
constexpr UINT8 SCSI_OP_SYNC_CACHE10     = 0x35;
constexpr UINT8 SCSI_OP_READ16           = 0x88;
constexpr UINT8 SCSI_OP_WRITE16          = 0x8A;
constexpr UINT8 SCSI_OP_SYNC_CACHE16     = 0x91;
constexpr UINT8 SCSI_OP_SERVICE_ACTION_IN16 = 0x9E;
constexpr UINT8 SCSI_SA_READ_CAPACITY16  = 0x10;

// Sense keys.
constexpr UINT8 SCSI_SENSE_NO_SENSE        = 0x0;
constexpr UINT8 SCSI_SENSE_RECOVERED_ERROR = 0x1;
constexpr UINT8 SCSI_SENSE_NOT_READY       = 0x2;
constexpr UINT8 SCSI_SENSE_MEDIUM_ERROR    = 0x3;
constexpr UINT8 SCSI_SENSE_HARDWARE_ERROR  = 0x4;
constexpr UINT8 SCSI_SENSE_ILLEGAL_REQUEST = 0x5;
constexpr UINT8 SCSI_SENSE_UNIT_ATTENTION  = 0x6;
constexpr UINT8 SCSI_SENSE_DATA_PROTECT    = 0x7;
constexpr UINT8 SCSI_SENSE_ABORTED_COMMAND = 0xB;

constexpr UINT8 SCSI_ASC_MEDIUM_NOT_PRESENT = 0x3A;
constexpr UINT8 SCSI_ASC_NOT_READY          = 0x04;
constexpr UINT8 SCSI_ASC_MEDIUM_CHANGED     = 0x28;

constexpr UINT32 SCSI_SENSE_BUFFER_SIZE = 252;
constexpr UINT32 SCSI_INQUIRY_SIZE      = 96;
// Command time-outs, in 100 ns units.
constexpr UINT64 SCSI_TIMEOUT_SHORT = 30ull * 10000000;    // INQUIRY, TEST UNIT READY, capacity
constexpr UINT64 SCSI_TIMEOUT_IO    = 60ull * 10000000;    // READ, WRITE, SYNCHRONIZE CACHE

// ---- Bus driver --------------------------------------------------------------------------------

struct SCSI_BUS;

// One logical unit: the child handle with its SCSI I/O protocol.
struct SCSI_DEVICE {
  static constexpr UINT32 SIGNATURE = ScsiSignature ("ScDv");
  UINT32                           Signature;
  LIST_ENTRY                       Link;            // in the bus's Devices
  SCSI_BUS                        *Bus;
  EFI_HANDLE                       Handle;
  EFI_SCSI_IO_PROTOCOL             ScsiIo;
  EFI_DEVICE_PATH_PROTOCOL        *DevicePath;
  UINT8                            Target[TARGET_MAX_BYTES];
  UINT64                           Lun;
  UINT8                            DeviceType;
  BOOLEAN                          Removable;
};

// A channel the bus driver manages: the controller with the pass-thru.
struct SCSI_BUS {
  static constexpr UINT32 SIGNATURE = ScsiSignature ("ScBs");
  UINT32                           Signature;
  EFI_HANDLE                       Controller;
  EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru;
  EFI_DEVICE_PATH_PROTOCOL        *DevicePath;      // the controller's
  LIST_ENTRY                       Devices;
  UINT32                           Marker;          // the private protocol that finds the record
};

// The most logical units one channel gets children for; GetNextTargetLun stops there.
constexpr UINT32 SCSI_BUS_MAX_DEVICES = 512;

extern EFI_DRIVER_BINDING_PROTOCOL gScsiBusDriverBinding;
extern EFI_DRIVER_BINDING_PROTOCOL gScsiDiskDriverBinding;

// A buffer of Size bytes aligned for an adapter that asks for IoAlign (pages: at most 4096).
VOID *ScsiAllocateAligned (UINTN Size, UINT32 IoAlign);
VOID  ScsiFreeAligned (VOID *Buffer, UINTN Size);

// ---- Disk driver -------------------------------------------------------------------------------

struct SCSI_DISK {
  static constexpr UINT32 SIGNATURE = ScsiSignature ("ScDk");
  UINT32                 Signature;
  EFI_HANDLE             Handle;
  EFI_SCSI_IO_PROTOCOL  *ScsiIo;
  EFI_BLOCK_IO_PROTOCOL  BlockIo;
  EFI_BLOCK_IO_MEDIA     Media;
  EFI_DISK_INFO_PROTOCOL DiskInfo;       // the SCSI interface: the unit's INQUIRY data
  UINT8                  Inquiry[SCSI_INQUIRY_SIZE];
  UINT32                 InquirySize;
  BOOLEAN                Use16;          // READ/WRITE(16): the disk has more than 2^32 blocks
  UINT32                 MaxBlocks;      // the most blocks one command moves (shrinks on EFI_BAD_BUFFER_SIZE)
  UINT8                 *Scratch;        // one page, aligned for the adapter: small replies and sense data
  UINT8                 *Sense;          // in Scratch
};

// The most bytes one READ or WRITE moves before the adapter says less.
constexpr UINT32 SCSI_DISK_MAX_TRANSFER = 4u * 1024 * 1024;
// How often a command is sent again after a unit attention, a busy target or an aborted command.
constexpr UINT32 SCSI_DISK_RETRIES = 8;

// What the sense data of a failed command comes to.
struct SCSI_SENSE_INFO {
  UINT8 Key;
  UINT8 Asc;
  UINT8 Ascq;
};
// Reads the key and codes of fixed (0x70/0x71) and descriptor (0x72/0x73) sense data; FALSE when
// Length bytes hold neither.
BOOLEAN ScsiParseSense (const UINT8 *Sense, UINTN Length, SCSI_SENSE_INFO *Info);

EFI_STATUS ScsiInstallNames (EFI_HANDLE BusHandle, EFI_HANDLE DiskHandle);
// Installs both drivers (and their names) for the image ImageHandle.
EFI_STATUS ScsiInstallDrivers (EFI_HANDLE ImageHandle);
