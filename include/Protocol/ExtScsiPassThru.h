// Extended SCSI Pass Thru protocol (UEFI specification 15.7): SCSI request packets sent to the
// targets and logical units of one SCSI channel.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/DevicePath.h>

inline EFI_GUID gEfiExtScsiPassThruProtocolGuid = { 0x143B7632, 0xB81B, 0x4CB7, { 0xAB, 0xD3, 0xB6, 0x25, 0xA5, 0xB9, 0xBF, 0xFE } };

constexpr UINTN  TARGET_MAX_BYTES                               = 0x10;
constexpr UINT32 EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_PHYSICAL    = 0x0001;
constexpr UINT32 EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_LOGICAL     = 0x0002;
constexpr UINT32 EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_NONBLOCKIO  = 0x0004;

constexpr UINT8 EFI_EXT_SCSI_DATA_DIRECTION_READ          = 0;
constexpr UINT8 EFI_EXT_SCSI_DATA_DIRECTION_WRITE         = 1;
constexpr UINT8 EFI_EXT_SCSI_DATA_DIRECTION_BIDIRECTIONAL = 2;

typedef struct {
  UINT32  AdapterId;
  UINT32  Attributes;
  UINT32  IoAlign;
} EFI_EXT_SCSI_PASS_THRU_MODE;

typedef struct {
  UINT64  Timeout;             // 100 ns units; 0: wait indefinitely
  VOID   *InDataBuffer;
  VOID   *OutDataBuffer;
  VOID   *SenseData;
  VOID   *Cdb;
  UINT32  InTransferLength;    // in: the buffer's size; out: the bytes transferred
  UINT32  OutTransferLength;
  UINT8   CdbLength;
  UINT8   DataDirection;
  UINT8   HostAdapterStatus;
  UINT8   TargetStatus;
  UINT8   SenseDataLength;
} EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET;

struct EFI_EXT_SCSI_PASS_THRU_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_EXT_SCSI_PASS_THRU_PASSTHRU) (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, UINT8 *Target,
                                                              UINT64 Lun,
                                                              EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet,
                                                              EFI_EVENT Event);
typedef EFI_STATUS (EFIAPI *EFI_EXT_SCSI_PASS_THRU_GET_NEXT_TARGET_LUN) (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This,
                                                                         UINT8 **Target, UINT64 *Lun);
typedef EFI_STATUS (EFIAPI *EFI_EXT_SCSI_PASS_THRU_BUILD_DEVICE_PATH) (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This,
                                                                       UINT8 *Target, UINT64 Lun,
                                                                       EFI_DEVICE_PATH_PROTOCOL **DevicePath);
typedef EFI_STATUS (EFIAPI *EFI_EXT_SCSI_PASS_THRU_GET_TARGET_LUN) (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This,
                                                                    EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                                    UINT8 **Target, UINT64 *Lun);
typedef EFI_STATUS (EFIAPI *EFI_EXT_SCSI_PASS_THRU_RESET_CHANNEL) (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This);
typedef EFI_STATUS (EFIAPI *EFI_EXT_SCSI_PASS_THRU_RESET_TARGET_LUN) (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This,
                                                                      UINT8 *Target, UINT64 Lun);
typedef EFI_STATUS (EFIAPI *EFI_EXT_SCSI_PASS_THRU_GET_NEXT_TARGET) (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This,
                                                                     UINT8 **Target);

struct EFI_EXT_SCSI_PASS_THRU_PROTOCOL {
  EFI_EXT_SCSI_PASS_THRU_MODE                *Mode;
  EFI_EXT_SCSI_PASS_THRU_PASSTHRU             PassThru;
  EFI_EXT_SCSI_PASS_THRU_GET_NEXT_TARGET_LUN  GetNextTargetLun;
  EFI_EXT_SCSI_PASS_THRU_BUILD_DEVICE_PATH    BuildDevicePath;
  EFI_EXT_SCSI_PASS_THRU_GET_TARGET_LUN       GetTargetLun;
  EFI_EXT_SCSI_PASS_THRU_RESET_CHANNEL        ResetChannel;
  EFI_EXT_SCSI_PASS_THRU_RESET_TARGET_LUN     ResetTargetLun;
  EFI_EXT_SCSI_PASS_THRU_GET_NEXT_TARGET      GetNextTarget;
};
