// IPv6 configuration protocol: the policy, the interface identifier, the addresses, the gateways
// and the DNS servers of one interface, with change notification per data type.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/Ip6.h>

inline EFI_GUID gEfiIp6ConfigProtocolGuid = { 0x937FE521, 0x95AE, 0x4D1A, { 0x89, 0x29, 0x48, 0xBC, 0xD9, 0x0A, 0xD3, 0x1A } };

// A fixed 32-bit width: callers and stored variables may hold any value.
typedef enum : UINT32 {
  Ip6ConfigDataTypeInterfaceInfo,            // EFI_IP6_CONFIG_INTERFACE_INFO, read-only
  Ip6ConfigDataTypeAltInterfaceId,           // EFI_IP6_CONFIG_INTERFACE_ID
  Ip6ConfigDataTypePolicy,                   // EFI_IP6_CONFIG_POLICY
  Ip6ConfigDataTypeDupAddrDetectTransmits,   // EFI_IP6_CONFIG_DUP_ADDR_DETECT_TRANSMITS
  Ip6ConfigDataTypeManualAddress,            // an array of EFI_IP6_CONFIG_MANUAL_ADDRESS
  Ip6ConfigDataTypeGateway,                  // an array of EFI_IPv6_ADDRESS
  Ip6ConfigDataTypeDnsServer,                // an array of EFI_IPv6_ADDRESS
  Ip6ConfigDataTypeMaximum
} EFI_IP6_CONFIG_DATA_TYPE;

constexpr UINTN EFI_IP6_CONFIG_INTERFACE_INFO_NAME_SIZE = 32;

typedef struct {
  CHAR16                 Name[EFI_IP6_CONFIG_INTERFACE_INFO_NAME_SIZE];
  UINT8                  IfType;
  UINT32                 HwAddressSize;
  EFI_MAC_ADDRESS        HwAddress;
  UINT32                 AddressInfoCount;
  EFI_IP6_ADDRESS_INFO  *AddressInfo;
  UINT32                 RouteCount;
  EFI_IP6_ROUTE_TABLE   *RouteTable;
} EFI_IP6_CONFIG_INTERFACE_INFO;

// The alternative interface identifier used after a duplicate link-local address.
typedef struct {
  UINT8  Id[8];
} EFI_IP6_CONFIG_INTERFACE_ID;

typedef enum : UINT32 {
  Ip6ConfigPolicyManual,
  Ip6ConfigPolicyAutomatic
} EFI_IP6_CONFIG_POLICY;

typedef struct {
  UINT32  DupAddrDetectTransmits;   // 0: no duplicate address detection
} EFI_IP6_CONFIG_DUP_ADDR_DETECT_TRANSMITS;

typedef struct {
  EFI_IPv6_ADDRESS  Address;
  BOOLEAN           IsAnycast;
  UINT8             PrefixLength;
} EFI_IP6_CONFIG_MANUAL_ADDRESS;

struct EFI_IP6_CONFIG_PROTOCOL;
typedef EFI_IP6_CONFIG_PROTOCOL *IP6_CONFIG_THIS;

typedef EFI_STATUS (EFIAPI *EFI_IP6_CONFIG_SET_DATA) (IP6_CONFIG_THIS This, EFI_IP6_CONFIG_DATA_TYPE DataType,
                                                      UINTN DataSize, VOID *Data);
typedef EFI_STATUS (EFIAPI *EFI_IP6_CONFIG_GET_DATA) (IP6_CONFIG_THIS This, EFI_IP6_CONFIG_DATA_TYPE DataType,
                                                      UINTN *DataSize, VOID *Data);
typedef EFI_STATUS (EFIAPI *EFI_IP6_CONFIG_REGISTER_NOTIFY) (IP6_CONFIG_THIS This, EFI_IP6_CONFIG_DATA_TYPE DataType,
                                                             EFI_EVENT Event);
typedef EFI_STATUS (EFIAPI *EFI_IP6_CONFIG_UNREGISTER_NOTIFY) (IP6_CONFIG_THIS This,
                                                               EFI_IP6_CONFIG_DATA_TYPE DataType, EFI_EVENT Event);

struct EFI_IP6_CONFIG_PROTOCOL {
  EFI_IP6_CONFIG_SET_DATA           SetData;
  EFI_IP6_CONFIG_GET_DATA           GetData;
  EFI_IP6_CONFIG_REGISTER_NOTIFY    RegisterDataNotify;
  EFI_IP6_CONFIG_UNREGISTER_NOTIFY  UnregisterDataNotify;
};

static_assert (sizeof (EFI_IP6_CONFIG_INTERFACE_INFO) == 136 && sizeof (EFI_IP6_CONFIG_MANUAL_ADDRESS) == 18);
