// IPv4 configuration II protocol (UEFI specification 28.5): the policy, the addresses, the
// gateways and the DNS servers of one interface, with change notification per data type.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/Ip4.h>

inline EFI_GUID gEfiIp4Config2ProtocolGuid = { 0x5B446ED1, 0xE30B, 0x4FAA, { 0x87, 0x1A, 0x36, 0x54, 0xEC, 0xA3, 0x60, 0x80 } };

// A fixed 32-bit width: callers and stored variables may hold any value.
typedef enum : UINT32 {
  Ip4Config2DataTypeInterfaceInfo,
  Ip4Config2DataTypePolicy,
  Ip4Config2DataTypeManualAddress,
  Ip4Config2DataTypeGateway,
  Ip4Config2DataTypeDnsServer,
  Ip4Config2DataTypeMaximum
} EFI_IP4_CONFIG2_DATA_TYPE;

constexpr UINTN EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE = 32;

typedef struct {
  CHAR16                Name[EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE];
  UINT8                 IfType;
  UINT32                HwAddressSize;
  EFI_MAC_ADDRESS       HwAddress;
  EFI_IPv4_ADDRESS      StationAddress;
  EFI_IPv4_ADDRESS      SubnetMask;
  UINT32                RouteTableSize;
  EFI_IP4_ROUTE_TABLE  *RouteTable;
} EFI_IP4_CONFIG2_INTERFACE_INFO;

typedef enum : UINT32 {
  Ip4Config2PolicyStatic,
  Ip4Config2PolicyDhcp,
  Ip4Config2PolicyMax
} EFI_IP4_CONFIG2_POLICY;

typedef struct {
  EFI_IPv4_ADDRESS  Address;
  EFI_IPv4_ADDRESS  SubnetMask;
} EFI_IP4_CONFIG2_MANUAL_ADDRESS;

struct EFI_IP4_CONFIG2_PROTOCOL;
typedef EFI_IP4_CONFIG2_PROTOCOL *IP4_CONFIG2_THIS;

typedef EFI_STATUS (EFIAPI *EFI_IP4_CONFIG2_SET_DATA) (IP4_CONFIG2_THIS This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                       UINTN DataSize, VOID *Data);
typedef EFI_STATUS (EFIAPI *EFI_IP4_CONFIG2_GET_DATA) (IP4_CONFIG2_THIS This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                       UINTN *DataSize, VOID *Data);
typedef EFI_STATUS (EFIAPI *EFI_IP4_CONFIG2_REGISTER_NOTIFY) (IP4_CONFIG2_THIS This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                              EFI_EVENT Event);
typedef EFI_STATUS (EFIAPI *EFI_IP4_CONFIG2_UNREGISTER_NOTIFY) (IP4_CONFIG2_THIS This,
                                                                EFI_IP4_CONFIG2_DATA_TYPE DataType, EFI_EVENT Event);

struct EFI_IP4_CONFIG2_PROTOCOL {
  EFI_IP4_CONFIG2_SET_DATA           SetData;
  EFI_IP4_CONFIG2_GET_DATA           GetData;
  EFI_IP4_CONFIG2_REGISTER_NOTIFY    RegisterDataNotify;
  EFI_IP4_CONFIG2_UNREGISTER_NOTIFY  UnregisterDataNotify;
};

static_assert (sizeof (EFI_IP4_CONFIG2_INTERFACE_INFO) == 128);
