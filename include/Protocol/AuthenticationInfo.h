// Authentication information protocol (UEFI specification 36.5): authentication data of a
// controller, read and set by its controller handle.
#pragma once

#include <Uefi/UefiSpec.h>

inline EFI_GUID gEfiAuthenticationInfoProtocolGuid = { 0x7671D9D0, 0x53DB, 0x4173, { 0xAA, 0x69, 0x23, 0x27, 0xF2, 0x1F, 0x0B, 0xC7 } };

struct EFI_AUTHENTICATION_INFO_PROTOCOL;

// *Buffer: new pool memory that the caller frees.
typedef EFI_STATUS (EFIAPI *EFI_AUTHENTICATION_INFO_PROTOCOL_GET) (EFI_AUTHENTICATION_INFO_PROTOCOL *This,
                                                                   EFI_HANDLE ControllerHandle, VOID **Buffer);
typedef EFI_STATUS (EFIAPI *EFI_AUTHENTICATION_INFO_PROTOCOL_SET) (EFI_AUTHENTICATION_INFO_PROTOCOL *This,
                                                                   EFI_HANDLE ControllerHandle, VOID *Buffer);

struct EFI_AUTHENTICATION_INFO_PROTOCOL {
  EFI_AUTHENTICATION_INFO_PROTOCOL_GET  Get;
  EFI_AUTHENTICATION_INFO_PROTOCOL_SET  Set;
};
