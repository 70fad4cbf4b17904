// DNS4 protocol and its service binding: host name to address, address to host name and general
// record lookups over IPv4, with a resolver cache per interface.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/ServiceBinding.h>

inline EFI_GUID gEfiDns4ServiceBindingProtocolGuid = { 0xB625B186, 0xE063, 0x44F7, { 0x89, 0x05, 0x6A, 0x74, 0xDC, 0x6F, 0x52, 0xB4 } };
inline EFI_GUID gEfiDns4ProtocolGuid = { 0xAE3D28CC, 0xE05B, 0x4FA1, { 0xA0, 0x11, 0x7E, 0xB5, 0x5A, 0x3F, 0x14, 0x01 } };

typedef struct {
  UINTN              DnsServerListCount;
  EFI_IPv4_ADDRESS  *DnsServerList;       // NULL with a 0 count: the servers the interface learnt
  BOOLEAN            UseDefaultSetting;   // TRUE: the interface's own station address
  BOOLEAN            EnableDnsCache;
  UINT8              Protocol;            // 17 (UDP) or 6 (TCP)
  EFI_IPv4_ADDRESS   StationIp;
  EFI_IPv4_ADDRESS   SubnetMask;
  UINT16             LocalPort;           // 0: a free port is chosen
  UINT32             RetryCount;
  UINT32             RetryInterval;       // seconds
} EFI_DNS4_CONFIG_DATA;

typedef struct {
  CHAR16            *HostName;
  EFI_IPv4_ADDRESS  *IpAddress;
  UINT32             Timeout;   // seconds the entry stays valid
} EFI_DNS4_CACHE_ENTRY;

typedef struct {
  EFI_DNS4_CONFIG_DATA   DnsConfigData;
  UINT32                 DnsServerCount;
  EFI_IPv4_ADDRESS      *DnsServerList;
  UINT32                 DnsCacheCount;
  EFI_DNS4_CACHE_ENTRY  *DnsCacheList;
} EFI_DNS4_MODE_DATA;

typedef struct {
  UINT32             IpCount;
  EFI_IPv4_ADDRESS  *IpList;
} DNS_HOST_TO_ADDR_DATA;

typedef struct {
  CHAR16  *HostName;
} DNS_ADDR_TO_HOST_DATA;

typedef struct {
  CHAR8   *QName;
  UINT16   QType;
  UINT16   QClass;
  UINT32   TTL;
  UINT16   DataLength;
  CHAR8   *RData;
} DNS_RESOURCE_RECORD;

typedef struct {
  UINTN                 RRCount;
  DNS_RESOURCE_RECORD  *RRList;
} DNS_GENERAL_LOOKUP_DATA;

// The response data, set by the protocol on success, is allocated by it and freed by the caller.
typedef struct {
  EFI_EVENT   Event;
  EFI_STATUS  Status;
  UINT32      RetryCount;      // 0: the configured count
  UINT32      RetryInterval;   // seconds; 0: the configured interval
  union {
    DNS_HOST_TO_ADDR_DATA    *H2AData;
    DNS_ADDR_TO_HOST_DATA    *A2HData;
    DNS_GENERAL_LOOKUP_DATA  *GLookupData;
  } RspData;
} EFI_DNS4_COMPLETION_TOKEN;

struct EFI_DNS4_PROTOCOL;
typedef EFI_DNS4_PROTOCOL *DNS4_THIS;

typedef EFI_STATUS (EFIAPI *EFI_DNS4_GET_MODE_DATA) (DNS4_THIS This, EFI_DNS4_MODE_DATA *DnsModeData);
// DnsConfigData NULL: the child is reset to unconfigured.
typedef EFI_STATUS (EFIAPI *EFI_DNS4_CONFIGURE) (DNS4_THIS This, EFI_DNS4_CONFIG_DATA *DnsConfigData);
typedef EFI_STATUS (EFIAPI *EFI_DNS4_HOST_NAME_TO_IP) (DNS4_THIS This, CHAR16 *HostName,
                                                       EFI_DNS4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_DNS4_IP_TO_HOST_NAME) (DNS4_THIS This, EFI_IPv4_ADDRESS IpAddress,
                                                       EFI_DNS4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_DNS4_GENERAL_LOOKUP) (DNS4_THIS This, CHAR8 *QName, UINT16 QType, UINT16 QClass,
                                                      EFI_DNS4_COMPLETION_TOKEN *Token);
// DeleteFlag: remove the entry; Override: replace an existing entry for the same name.
typedef EFI_STATUS (EFIAPI *EFI_DNS4_UPDATE_DNS_CACHE) (DNS4_THIS This, BOOLEAN DeleteFlag, BOOLEAN Override,
                                                        EFI_DNS4_CACHE_ENTRY DnsCacheEntry);
typedef EFI_STATUS (EFIAPI *EFI_DNS4_POLL) (DNS4_THIS This);
// Token NULL: every pending token of the child.
typedef EFI_STATUS (EFIAPI *EFI_DNS4_CANCEL) (DNS4_THIS This, EFI_DNS4_COMPLETION_TOKEN *Token);

struct EFI_DNS4_PROTOCOL {
  EFI_DNS4_GET_MODE_DATA     GetModeData;
  EFI_DNS4_CONFIGURE         Configure;
  EFI_DNS4_HOST_NAME_TO_IP   HostNameToIp;
  EFI_DNS4_IP_TO_HOST_NAME   IpToHostName;
  EFI_DNS4_GENERAL_LOOKUP    GeneralLookUp;
  EFI_DNS4_UPDATE_DNS_CACHE  UpdateDnsCache;
  EFI_DNS4_POLL              Poll;
  EFI_DNS4_CANCEL            Cancel;
};

static_assert (sizeof (EFI_DNS4_CONFIG_DATA) == 40 && sizeof (EFI_DNS4_COMPLETION_TOKEN) == 32);
