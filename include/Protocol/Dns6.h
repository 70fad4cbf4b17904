// DNS6 protocol and its service binding: host name to address, address to host name and general
// record lookups over IPv6, with a resolver cache per interface.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/ServiceBinding.h>

inline EFI_GUID gEfiDns6ServiceBindingProtocolGuid = { 0x7F1647C8, 0xB76E, 0x44B2, { 0xA5, 0x65, 0xF7, 0x0F, 0xF1, 0x9C, 0xD1, 0x9E } };
inline EFI_GUID gEfiDns6ProtocolGuid = { 0xCA37BC1F, 0xA327, 0x4AE9, { 0x82, 0x8A, 0x8C, 0x40, 0xD8, 0x50, 0x6A, 0x17 } };

typedef struct {
  BOOLEAN            EnableDnsCache;
  UINT8              Protocol;         // 17 (UDP) or 6 (TCP)
  EFI_IPv6_ADDRESS   StationIp;        // unspecified: chosen by source address selection
  UINT16             LocalPort;        // 0: a free port is chosen
  UINT32             DnsServerCount;
  EFI_IPv6_ADDRESS  *DnsServerList;    // NULL with a 0 count: the servers the interface learnt
  UINT32             RetryCount;
  UINT32             RetryInterval;    // seconds
} EFI_DNS6_CONFIG_DATA;

typedef struct {
  CHAR16            *HostName;
  EFI_IPv6_ADDRESS  *IpAddress;
  UINT32             Timeout;   // seconds the entry stays valid
} EFI_DNS6_CACHE_ENTRY;

typedef struct {
  EFI_DNS6_CONFIG_DATA   DnsConfigData;
  UINT32                 DnsServerCount;
  EFI_IPv6_ADDRESS      *DnsServerList;
  UINT32                 DnsCacheCount;
  EFI_DNS6_CACHE_ENTRY  *DnsCacheList;
} EFI_DNS6_MODE_DATA;

typedef struct {
  UINT32             IpCount;
  EFI_IPv6_ADDRESS  *IpList;
} DNS6_HOST_TO_ADDR_DATA;

typedef struct {
  CHAR16  *HostName;
} DNS6_ADDR_TO_HOST_DATA;

typedef struct {
  CHAR8   *QName;
  UINT16   QType;
  UINT16   QClass;
  UINT32   TTL;
  UINT16   DataLength;
  CHAR8   *RData;
} DNS6_RESOURCE_RECORD;

typedef struct {
  UINTN                  RRCount;
  DNS6_RESOURCE_RECORD  *RRList;
} DNS6_GENERAL_LOOKUP_DATA;

// The response data, set by the protocol on success, is allocated by it and freed by the caller.
typedef struct {
  EFI_EVENT   Event;
  EFI_STATUS  Status;
  UINT32      RetryCount;      // 0: the configured count
  UINT32      RetryInterval;   // seconds; 0: the configured interval
  union {
    DNS6_HOST_TO_ADDR_DATA    *H2AData;
    DNS6_ADDR_TO_HOST_DATA    *A2HData;
    DNS6_GENERAL_LOOKUP_DATA  *GLookupData;
  } RspData;
} EFI_DNS6_COMPLETION_TOKEN;

struct EFI_DNS6_PROTOCOL;
typedef EFI_DNS6_PROTOCOL *DNS6_THIS;

typedef EFI_STATUS (EFIAPI *EFI_DNS6_GET_MODE_DATA) (DNS6_THIS This, EFI_DNS6_MODE_DATA *DnsModeData);
// DnsConfigData NULL: the child is reset to unconfigured.
typedef EFI_STATUS (EFIAPI *EFI_DNS6_CONFIGURE) (DNS6_THIS This, EFI_DNS6_CONFIG_DATA *DnsConfigData);
typedef EFI_STATUS (EFIAPI *EFI_DNS6_HOST_NAME_TO_IP) (DNS6_THIS This, CHAR16 *HostName,
                                                       EFI_DNS6_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_DNS6_IP_TO_HOST_NAME) (DNS6_THIS This, EFI_IPv6_ADDRESS IpAddress,
                                                       EFI_DNS6_COMPLETION_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_DNS6_GENERAL_LOOKUP) (DNS6_THIS This, CHAR8 *QName, UINT16 QType, UINT16 QClass,
                                                      EFI_DNS6_COMPLETION_TOKEN *Token);
// DeleteFlag: remove the entry; Override: replace an existing entry for the same name.
typedef EFI_STATUS (EFIAPI *EFI_DNS6_UPDATE_DNS_CACHE) (DNS6_THIS This, BOOLEAN DeleteFlag, BOOLEAN Override,
                                                        EFI_DNS6_CACHE_ENTRY DnsCacheEntry);
typedef EFI_STATUS (EFIAPI *EFI_DNS6_POLL) (DNS6_THIS This);
// Token NULL: every pending token of the child.
typedef EFI_STATUS (EFIAPI *EFI_DNS6_CANCEL) (DNS6_THIS This, EFI_DNS6_COMPLETION_TOKEN *Token);

struct EFI_DNS6_PROTOCOL {
  EFI_DNS6_GET_MODE_DATA     GetModeData;
  EFI_DNS6_CONFIGURE         Configure;
  EFI_DNS6_HOST_NAME_TO_IP   HostNameToIp;
  EFI_DNS6_IP_TO_HOST_NAME   IpToHostName;
  EFI_DNS6_GENERAL_LOOKUP    GeneralLookUp;
  EFI_DNS6_UPDATE_DNS_CACHE  UpdateDnsCache;
  EFI_DNS6_POLL              Poll;
  EFI_DNS6_CANCEL            Cancel;
};

static_assert (sizeof (EFI_DNS6_CONFIG_DATA) == 40 && sizeof (EFI_DNS6_COMPLETION_TOKEN) == 32);
