// Driver diagnostics protocols, versions 1 and 2 (UEFI specification 11.4).
#pragma once

#include <Uefi/UefiSpec.h>

inline EFI_GUID gEfiDriverDiagnosticsProtocolGuid  = { 0x0784924F, 0xE296, 0x11D4, { 0x9A, 0x49, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } };
inline EFI_GUID gEfiDriverDiagnostics2ProtocolGuid = { 0x4D330321, 0x025F, 0x4AAC, { 0x90, 0xD8, 0x5E, 0xD9, 0x00, 0x17, 0x3B, 0x63 } };

typedef UINT32 EFI_DRIVER_DIAGNOSTIC_TYPE;
constexpr EFI_DRIVER_DIAGNOSTIC_TYPE EfiDriverDiagnosticTypeStandard      = 0;
constexpr EFI_DRIVER_DIAGNOSTIC_TYPE EfiDriverDiagnosticTypeExtended      = 1;
constexpr EFI_DRIVER_DIAGNOSTIC_TYPE EfiDriverDiagnosticTypeManufacturing = 2;

// Both versions share one layout; version 1 uses ISO 639-2 codes, version 2 RFC 4646.
struct EFI_DRIVER_DIAGNOSTICS2_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_DRIVER_DIAGNOSTICS2_RUN_DIAGNOSTICS) (
  EFI_DRIVER_DIAGNOSTICS2_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
  EFI_DRIVER_DIAGNOSTIC_TYPE DiagnosticType, CHAR8 *Language, EFI_GUID **ErrorType, UINTN *BufferSize,
  CHAR16 **Buffer);

struct EFI_DRIVER_DIAGNOSTICS2_PROTOCOL {
  EFI_DRIVER_DIAGNOSTICS2_RUN_DIAGNOSTICS  RunDiagnostics;
  CHAR8                                   *SupportedLanguages;
};

typedef EFI_DRIVER_DIAGNOSTICS2_PROTOCOL EFI_DRIVER_DIAGNOSTICS_PROTOCOL;
