// Network interface identifier protocol: locates a network interface's UNDI entry point (or its
// S/W UNDI image) and says what it supports.
#pragma once

#include <Uefi/UefiSpec.h>

// The 3.1 interface; the older GUID names the same structure at an earlier revision.
inline EFI_GUID gEfiNetworkInterfaceIdentifierProtocolGuid_31 = { 0x1ACED566, 0x76ED, 0x4218, { 0xBC, 0x81, 0x76, 0x7F, 0x1F, 0x97, 0x7A, 0x89 } };
inline EFI_GUID gEfiNetworkInterfaceIdentifierProtocolGuid = { 0xE18541CD, 0xF755, 0x4F73, { 0x92, 0x8D, 0x64, 0x3C, 0x8A, 0x79, 0xB2, 0x29 } };

constexpr UINT64 EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL_REVISION = 0x00020000;
constexpr UINT64 EFI_NETWORK_INTERFACE_IDENTIFIER_INTERFACE_REVISION = EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL_REVISION;

typedef enum : UINT8 {
  EfiNetworkInterfaceUndi = 1
} EFI_NETWORK_INTERFACE_TYPE;

typedef struct {
  UINT64   Revision;
  UINT64   Id;              // the !PXE structure (H/W UNDI) or the S/W UNDI's entry
  UINT64   ImageAddr;       // the unrelocated S/W UNDI image; 0 for H/W UNDI
  UINT32   ImageSize;
  CHAR8    StringId[4];     // "UNDI"
  UINT8    Type;            // EFI_NETWORK_INTERFACE_TYPE
  UINT8    MajorVer;
  UINT8    MinorVer;
  BOOLEAN  Ipv6Supported;
  UINT16   IfNum;           // the interface number on a multi-interface UNDI
} EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL;

static_assert (sizeof (EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL) == 40);
