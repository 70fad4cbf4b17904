// SCSI I/O protocol: SCSI request packets sent to one logical unit, produced by a SCSI bus driver
// for every device it finds on a channel.
#pragma once

#include <Uefi/UefiSpec.h>

// Carries a SCSI command to one device and brings back its data, status and sense bytes. The
// caller fills a request packet with the command block, buffers, direction and timeout and passes
// it to ExecuteScsiCommand, which writes the results into the same packet. The outcome has three
// layers: the returned EFI_STATUS, the host adapter's status and the target's status. The type
// constants are for comparing with what GetDeviceType reports.
inline EFI_GUID gEfiScsiIoProtocolGuid = { 0x932F47E6, 0x2362, 0x4002, { 0x80, 0x3E, 0x3C, 0xD5, 0x4B, 0x13, 0x8F, 0x85 } };

// Peripheral device types (the low five bits of the first INQUIRY byte).
constexpr UINT8 EFI_SCSI_IO_TYPE_DISK          = 0x00;
constexpr UINT8 EFI_SCSI_IO_TYPE_TAPE          = 0x01;
constexpr UINT8 EFI_SCSI_IO_TYPE_PRINTER       = 0x02;
constexpr UINT8 EFI_SCSI_IO_TYPE_PROCESSOR     = 0x03;
constexpr UINT8 EFI_SCSI_IO_TYPE_WORM          = 0x04;
constexpr UINT8 EFI_SCSI_IO_TYPE_CDROM         = 0x05;
constexpr UINT8 EFI_SCSI_IO_TYPE_SCANNER       = 0x06;
constexpr UINT8 EFI_SCSI_IO_TYPE_OPTICAL       = 0x07;
constexpr UINT8 EFI_SCSI_IO_TYPE_MEDIUMCHANGER = 0x08;
constexpr UINT8 EFI_SCSI_IO_TYPE_COMMUNICATION = 0x09;
constexpr UINT8 MFI_EFI_SCSI_IO_TYPE_A         = 0x0A;
constexpr UINT8 MFI_EFI_SCSI_IO_TYPE_B         = 0x0B;
constexpr UINT8 MFI_EFI_SCSI_IO_TYPE_RAID      = 0x0C;
constexpr UINT8 MFI_EFI_SCSI_IO_TYPE_SES       = 0x0D;
constexpr UINT8 MFI_EFI_SCSI_IO_TYPE_RBC       = 0x0E;
constexpr UINT8 MFI_EFI_SCSI_IO_TYPE_OCRW      = 0x0F;
constexpr UINT8 MFI_EFI_SCSI_IO_TYPE_BRIDGE    = 0x10;
constexpr UINT8 MFI_EFI_SCSI_IO_TYPE_OSD       = 0x11;
// The two RESERVED constants are the ends of a range, 0x12 to 0x1E, not types of their own.
constexpr UINT8 EFI_SCSI_IO_TYPE_RESERVED_LOW  = 0x12;
constexpr UINT8 EFI_SCSI_IO_TYPE_RESERVED_HIGH = 0x1E;
// The largest value five bits can hold.
constexpr UINT8 EFI_SCSI_IO_TYPE_UNKNOWN       = 0x1F;

// Directions are seen from the host: READ fills InDataBuffer, WRITE sends OutDataBuffer, and
// BIDIRECTIONAL uses both.
constexpr UINT8 EFI_SCSI_IO_DATA_DIRECTION_READ          = 0;
constexpr UINT8 EFI_SCSI_IO_DATA_DIRECTION_WRITE         = 1;
constexpr UINT8 EFI_SCSI_IO_DATA_DIRECTION_BIDIRECTIONAL = 2;

// HostAdapterStatus values.
constexpr UINT8 EFI_SCSI_IO_STATUS_HOST_ADAPTER_OK                    = 0x00;
// Nonzero values report trouble in the adapter or on the bus, so look at this status before
// relying on TargetStatus.
constexpr UINT8 EFI_SCSI_IO_STATUS_HOST_ADAPTER_TIMEOUT_COMMAND       = 0x09;
constexpr UINT8 EFI_SCSI_IO_STATUS_HOST_ADAPTER_TIMEOUT               = 0x0B;
constexpr UINT8 EFI_SCSI_IO_STATUS_HOST_ADAPTER_MESSAGE_REJECT        = 0x0D;
constexpr UINT8 EFI_SCSI_IO_STATUS_HOST_ADAPTER_BUS_RESET             = 0x0E;
constexpr UINT8 EFI_SCSI_IO_STATUS_HOST_ADAPTER_PARITY_ERROR          = 0x0F;
constexpr UINT8 EFI_SCSI_IO_STATUS_HOST_ADAPTER_REQUEST_SENSE_FAILED  = 0x10;
constexpr UINT8 EFI_SCSI_IO_STATUS_HOST_ADAPTER_SELECTION_TIMEOUT     = 0x11;
constexpr UINT8 EFI_SCSI_IO_STATUS_HOST_ADAPTER_DATA_OVERRUN_UNDERRUN = 0x12;
constexpr UINT8 EFI_SCSI_IO_STATUS_HOST_ADAPTER_BUS_FREE              = 0x13;
constexpr UINT8 EFI_SCSI_IO_STATUS_HOST_ADAPTER_PHASE_ERROR           = 0x14;
constexpr UINT8 EFI_SCSI_IO_STATUS_HOST_ADAPTER_OTHER                 = 0x7F;

// TargetStatus values.
constexpr UINT8 EFI_SCSI_IO_STATUS_TARGET_GOOD                       = 0x00;
// The device has more to say about the command; the details are in the packet's SenseData.
constexpr UINT8 EFI_SCSI_IO_STATUS_TARGET_CHECK_CONDITION            = 0x02;
constexpr UINT8 EFI_SCSI_IO_STATUS_TARGET_CONDITION_MET              = 0x04;
constexpr UINT8 EFI_SCSI_IO_STATUS_TARGET_BUSY                       = 0x08;
constexpr UINT8 EFI_SCSI_IO_STATUS_TARGET_INTERMEDIATE               = 0x10;
constexpr UINT8 EFI_SCSI_IO_STATUS_TARGET_INTERMEDIATE_CONDITION_MET = 0x14;
constexpr UINT8 EFI_SCSI_IO_STATUS_TARGET_RESERVATION_CONFLICT       = 0x18;
constexpr UINT8 EFI_SCSI_IO_STATUS_TARGET_COMMOND_TERMINATED         = 0x22;   // the published spelling
// Same value as the line above, so a switch cannot have a case for both names.
constexpr UINT8 EFI_SCSI_IO_STATUS_TARGET_COMMAND_TERMINATED         = 0x22;
constexpr UINT8 EFI_SCSI_IO_STATUS_TARGET_QUEUE_FULL                 = 0x28;

// Serves as both input and output. A packet used again needs its transfer lengths and
// SenseDataLength set afresh, because the previous command may have lowered them. With a
// non-blocking request the packet and its buffers have to stay valid until the event is signalled.
typedef struct {
  UINT64  Timeout;             // 100 ns units; 0: wait indefinitely
  VOID   *InDataBuffer;
  VOID   *OutDataBuffer;
  VOID   *SenseData;
  VOID   *Cdb;
  UINT32  InTransferLength;    // in: the buffer's size; out: the bytes transferred
  // Goes both ways like InTransferLength, but for OutDataBuffer.
  UINT32  OutTransferLength;
  // Bytes in Cdb; 6 for a standard INQUIRY, for example.
  UINT8   CdbLength;
  UINT8   DataDirection;
  // This field and TargetStatus are results, filled in when the command has been carried out.
  UINT8   HostAdapterStatus;
  UINT8   TargetStatus;
  // In: the room in SenseData; out: the bytes written there. Being a UINT8, it limits sense data
  // to 255 bytes.
  UINT8   SenseDataLength;
} EFI_SCSI_IO_SCSI_REQUEST_PACKET;

struct EFI_SCSI_IO_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_SCSI_IO_PROTOCOL_GET_DEVICE_TYPE) (EFI_SCSI_IO_PROTOCOL *This, UINT8 *DeviceType);
// *Target: the device's target identifier, TARGET_MAX_BYTES bytes, owned by the protocol.
typedef EFI_STATUS (EFIAPI *EFI_SCSI_IO_PROTOCOL_GET_DEVICE_LOCATION) (EFI_SCSI_IO_PROTOCOL *This, UINT8 **Target,
                                                                       UINT64 *Lun);
// Reaches past this device: others on the same channel are reset too, so ResetDevice is the
// narrower choice for recovering a single one.
typedef EFI_STATUS (EFIAPI *EFI_SCSI_IO_PROTOCOL_RESET_BUS) (EFI_SCSI_IO_PROTOCOL *This);
typedef EFI_STATUS (EFIAPI *EFI_SCSI_IO_PROTOCOL_RESET_DEVICE) (EFI_SCSI_IO_PROTOCOL *This);
// Event NULL: blocking; otherwise non-blocking where supported, Event signalled on completion.
typedef EFI_STATUS (EFIAPI *EFI_SCSI_IO_PROTOCOL_EXEC_SCSI_CMD) (EFI_SCSI_IO_PROTOCOL *This,
                                                                 EFI_SCSI_IO_SCSI_REQUEST_PACKET *Packet,
                                                                 EFI_EVENT Event);

struct EFI_SCSI_IO_PROTOCOL {
  EFI_SCSI_IO_PROTOCOL_GET_DEVICE_TYPE      GetDeviceType;
  EFI_SCSI_IO_PROTOCOL_GET_DEVICE_LOCATION  GetDeviceLocation;
  EFI_SCSI_IO_PROTOCOL_RESET_BUS            ResetBus;
  EFI_SCSI_IO_PROTOCOL_RESET_DEVICE         ResetDevice;
  EFI_SCSI_IO_PROTOCOL_EXEC_SCSI_CMD        ExecuteScsiCommand;
  // Applies to the data and sense buffers of a packet; a value above 1 is a power of two that
  // their addresses have to be multiples of.
  UINT32                                    IoAlign;   // buffer alignment; 0 or 1: none
};

// 8 for Timeout + 4 * 8 for the pointers + 2 * 4 for the lengths + 5 single bytes = 53, rounded up
// to 56 for 8-byte alignment. With 4-byte pointers the sum differs, so this holds for 64-bit
// builds only.
static_assert (sizeof (EFI_SCSI_IO_SCSI_REQUEST_PACKET) == 56);
