// Component name protocols, versions 1 and 2 (UEFI specification 11.5).
#pragma once

#include <Uefi/UefiSpec.h>

inline EFI_GUID gEfiComponentNameProtocolGuid = { 0x107A772C, 0xD5E1, 0x11D4, { 0x9A, 0x46, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } };
inline EFI_GUID gEfiComponentName2ProtocolGuid = { 0x6A7A5CFF, 0xE8D9, 0x4F70, { 0xBA, 0xDA, 0x75, 0xAB, 0x30, 0x25, 0xCE, 0x14 } };

// Both versions share one layout; version 1 uses ISO 639-2 codes, version 2 RFC 4646.
struct EFI_COMPONENT_NAME2_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_COMPONENT_NAME2_GET_DRIVER_NAME) (EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                                  CHAR8 *Language, CHAR16 **DriverName);
typedef EFI_STATUS (EFIAPI *EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME) (EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                                      EFI_HANDLE ControllerHandle,
                                                                      EFI_HANDLE ChildHandle, CHAR8 *Language,
                                                                      CHAR16 **ControllerName);

struct EFI_COMPONENT_NAME2_PROTOCOL {
  EFI_COMPONENT_NAME2_GET_DRIVER_NAME      GetDriverName;
  EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME  GetControllerName;
  CHAR8                                   *SupportedLanguages;
};

typedef EFI_COMPONENT_NAME2_PROTOCOL EFI_COMPONENT_NAME_PROTOCOL;
typedef EFI_COMPONENT_NAME2_GET_DRIVER_NAME EFI_COMPONENT_NAME_GET_DRIVER_NAME;
typedef EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME EFI_COMPONENT_NAME_GET_CONTROLLER_NAME;
