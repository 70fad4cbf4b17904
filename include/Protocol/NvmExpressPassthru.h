// NVM Express pass-through protocol (UEFI specification 13.15): NVMe commands sent to a controller.
#pragma once

#include <Uefi/UefiSpec.h>

// Sends one NVMe command to a controller through a single firmware call. The caller fills a
// command, points a packet at it, at a completion record and at its buffers, and hands the packet
// to PassThru. The completion dwords carry the controller's answer, so they are worth reading only
// after the command has finished.
inline EFI_GUID gEfiNvmExpressPassThruProtocolGuid = { 0x52C78312, 0x8EDC, 0x4233, { 0x98, 0xF2, 0x1A, 0x1A, 0xA5, 0xE3, 0x88, 0xA5 } };

typedef struct {
  UINT32  Attributes;
  UINT32  IoAlign;
  UINT32  NvmeVersion;
} EFI_NVM_EXPRESS_PASS_THRU_MODE;

// Flags: which command dwords are valid.
#define CDW2_VALID   0x01
#define CDW3_VALID   0x02
#define CDW10_VALID  0x04
#define CDW11_VALID  0x08
#define CDW12_VALID  0x10
#define CDW13_VALID  0x20
#define CDW14_VALID  0x40
#define CDW15_VALID  0x80

#define NVME_ADMIN_IDENTIFY_CMD  0x06
#define NVME_ADMIN_QUEUE         0x00

typedef struct {
  UINT32  Cdw0;     // bits 0-7 the opcode, 8-9 the fused operation
  // A mask of the CDWn_VALID bits. A command that supplies Cdw10 and Cdw11 sets 0x04 | 0x08 =
  // 0x0C.
  UINT32  Flags;
  UINT32  Nsid;
  UINT32  Cdw2;
  UINT32  Cdw3;
  UINT32  Cdw10;
  UINT32  Cdw11;
  UINT32  Cdw12;
  UINT32  Cdw13;
  UINT32  Cdw14;
  UINT32  Cdw15;
} EFI_NVM_EXPRESS_COMMAND;

typedef struct {
  UINT32  DW0;
  UINT32  DW1;
  UINT32  DW2;
  UINT32  DW3;
} EFI_NVM_EXPRESS_COMPLETION;

typedef struct {
  UINT64                       CommandTimeout;   // 100 ns units; 0 waits for ever
  VOID                        *TransferBuffer;
  // The structure is not packed: with 64-bit pointers, four padding bytes follow this field to
  // align MetadataBuffer.
  UINT32                       TransferLength;
  VOID                        *MetadataBuffer;
  UINT32                       MetadataLength;
  UINT8                        QueueType;
  EFI_NVM_EXPRESS_COMMAND     *NvmeCmd;
  EFI_NVM_EXPRESS_COMPLETION  *NvmeCompletion;
} EFI_NVM_EXPRESS_PASS_THRU_COMMAND_PACKET;

// Identify Controller data: serial number at 4 (20 bytes), model number at 24 (40 bytes).
#define NVME_IDENTIFY_SIZE          4096
// The serial number fills bytes 4 to 23, so the model number at 24 follows directly. Both are
// space-padded ASCII without a terminating NUL, so copy by size.
#define NVME_IDENTIFY_SERIAL_OFFSET 4
#define NVME_IDENTIFY_SERIAL_SIZE   20
#define NVME_IDENTIFY_MODEL_OFFSET  24
#define NVME_IDENTIFY_MODEL_SIZE    40

struct EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_NVM_EXPRESS_PASS_THRU_PASSTHRU) (EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL *This,
                                                                 UINT32 NamespaceId,
                                                                 EFI_NVM_EXPRESS_PASS_THRU_COMMAND_PACKET *Packet,
                                                                 EFI_EVENT Event);

struct EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL {
  EFI_NVM_EXPRESS_PASS_THRU_MODE      *Mode;
  EFI_NVM_EXPRESS_PASS_THRU_PASSTHRU   PassThru;
  // Untyped slots keep the table's layout; a call through one needs a cast to the right function
  // type.
  VOID                                *GetNextNamespace;
  VOID                                *BuildDevicePath;
  VOID                                *GetNamespace;
};
