// iSCSI initiator name protocol (UEFI specification 16.2): reads and sets the platform's one
// iSCSI initiator name (ASCII, with its NUL).
#pragma once

#include <Uefi/UefiSpec.h>

inline EFI_GUID gEfiIScsiInitiatorNameProtocolGuid = { 0x59324945, 0xEC44, 0x4C0D, { 0xB1, 0xCD, 0x9D, 0xB1, 0x39, 0xDF, 0x07, 0x0C } };

struct EFI_ISCSI_INITIATOR_NAME_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_ISCSI_INITIATOR_NAME_GET) (EFI_ISCSI_INITIATOR_NAME_PROTOCOL *This,
                                                           UINTN *BufferSize, VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_ISCSI_INITIATOR_NAME_SET) (EFI_ISCSI_INITIATOR_NAME_PROTOCOL *This,
                                                           UINTN *BufferSize, VOID *Buffer);

struct EFI_ISCSI_INITIATOR_NAME_PROTOCOL {
  EFI_ISCSI_INITIATOR_NAME_GET  Get;
  EFI_ISCSI_INITIATOR_NAME_SET  Set;
};
