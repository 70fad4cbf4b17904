// Driver configuration protocols, versions 1 and 2 (UEFI specification 11.3).
#pragma once

#include <Uefi/UefiSpec.h>

inline EFI_GUID gEfiDriverConfigurationProtocolGuid  = { 0x107A772B, 0xD5E1, 0x11D4, { 0x9A, 0x46, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } };
inline EFI_GUID gEfiDriverConfiguration2ProtocolGuid = { 0xBFD7DC1D, 0x24F1, 0x40D9, { 0x82, 0xE7, 0x2E, 0x09, 0xBB, 0x6B, 0x4E, 0xBE } };

// What the caller must do after SetOptions or ForceDefaults.
typedef UINT32 EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED;
constexpr EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED EfiDriverConfigurationActionNone              = 0;
constexpr EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED EfiDriverConfigurationActionStopController    = 1;
constexpr EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED EfiDriverConfigurationActionRestartController = 2;
constexpr EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED EfiDriverConfigurationActionRestartPlatform   = 3;

// Default types of ForceDefaults; 0x4000-0xFFFF are custom types.
constexpr UINT32 EFI_DRIVER_CONFIGURATION_STANDARD_DEFAULTS      = 0;
constexpr UINT32 EFI_DRIVER_CONFIGURATION_MANUFACTURING_DEFAULTS = 1;
constexpr UINT32 EFI_DRIVER_CONFIGURATION_SAFE_DEFAULTS          = 2;

// Both versions share one layout; version 1 uses ISO 639-2 codes, version 2 RFC 4646.
struct EFI_DRIVER_CONFIGURATION2_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_DRIVER_CONFIGURATION2_SET_OPTIONS) (
  EFI_DRIVER_CONFIGURATION2_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle, CHAR8 *Language,
  EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);
typedef EFI_STATUS (EFIAPI *EFI_DRIVER_CONFIGURATION2_OPTIONS_VALID) (
  EFI_DRIVER_CONFIGURATION2_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle);
typedef EFI_STATUS (EFIAPI *EFI_DRIVER_CONFIGURATION2_FORCE_DEFAULTS) (
  EFI_DRIVER_CONFIGURATION2_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle, UINT32 DefaultType,
  EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);

struct EFI_DRIVER_CONFIGURATION2_PROTOCOL {
  EFI_DRIVER_CONFIGURATION2_SET_OPTIONS     SetOptions;
  EFI_DRIVER_CONFIGURATION2_OPTIONS_VALID   OptionsValid;
  EFI_DRIVER_CONFIGURATION2_FORCE_DEFAULTS  ForceDefaults;
  CHAR8                                    *SupportedLanguages;
};

typedef EFI_DRIVER_CONFIGURATION2_PROTOCOL EFI_DRIVER_CONFIGURATION_PROTOCOL;
