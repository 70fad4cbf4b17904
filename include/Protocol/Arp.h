// Address resolution protocol (UEFI specification 29.2) and its service binding: a shared cache
// of software-to-hardware address mappings per managed network, resolved by ARP requests.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/ServiceBinding.h>

inline EFI_GUID gEfiArpServiceBindingProtocolGuid = { 0xF44C00EE, 0x1F2C, 0x4A00, { 0xAA, 0x09, 0x1C, 0x9F, 0x3E, 0x08, 0x00, 0xA3 } };
inline EFI_GUID gEfiArpProtocolGuid = { 0xF4B427BB, 0xBA21, 0x4F16, { 0xBC, 0x4E, 0x43, 0xE4, 0x16, 0xAB, 0x61, 0x9C } };

// One cache entry as Find returns it: this header, then the software address, then the
// hardware address.
typedef struct {
  UINT32   Size;              // bytes of the whole entry
  BOOLEAN  DenyFlag;
  BOOLEAN  StaticFlag;
  UINT16   HwAddressType;
  UINT16   SwAddressType;
  UINT8    SwAddressLength;
  UINT8    HwAddressLength;
} EFI_ARP_FIND_DATA;

static_assert (sizeof (EFI_ARP_FIND_DATA) == 12);

typedef struct {
  UINT16   SwAddressType;     // host byte order (0x0800 for IPv4)
  UINT8    SwAddressLength;
  VOID    *StationAddress;    // network byte order
  UINT32   EntryTimeOut;      // 100 ns units; 0: the default
  UINT32   RetryCount;        // 0: the default
  UINT32   RetryTimeOut;      // 100 ns units; 0: the default
} EFI_ARP_CONFIG_DATA;

struct EFI_ARP_PROTOCOL;

// ConfigData NULL: the instance is reset to unconfigured and its requests are cancelled.
typedef EFI_STATUS (EFIAPI *EFI_ARP_CONFIGURE) (EFI_ARP_PROTOCOL *This, EFI_ARP_CONFIG_DATA *ConfigData);
typedef EFI_STATUS (EFIAPI *EFI_ARP_ADD) (EFI_ARP_PROTOCOL *This, BOOLEAN DenyFlag, VOID *TargetSwAddress,
                                          VOID *TargetHwAddress, UINT32 TimeoutValue, BOOLEAN Overwrite);
// AddressBuffer NULL: every entry. *Entries: new pool memory that the caller frees.
typedef EFI_STATUS (EFIAPI *EFI_ARP_FIND) (EFI_ARP_PROTOCOL *This, BOOLEAN BySwAddress, VOID *AddressBuffer,
                                           UINT32 *EntryLength, UINT32 *EntryCount, EFI_ARP_FIND_DATA **Entries,
                                           BOOLEAN Refresh);
typedef EFI_STATUS (EFIAPI *EFI_ARP_DELETE) (EFI_ARP_PROTOCOL *This, BOOLEAN BySwAddress, VOID *AddressBuffer);
typedef EFI_STATUS (EFIAPI *EFI_ARP_FLUSH) (EFI_ARP_PROTOCOL *This);
// ResolvedEvent NULL: EFI_NOT_READY while the address is not in the cache.
typedef EFI_STATUS (EFIAPI *EFI_ARP_REQUEST) (EFI_ARP_PROTOCOL *This, VOID *TargetSwAddress, EFI_EVENT ResolvedEvent,
                                              VOID *TargetHwAddress);
// Both NULL: every pending request of the instance.
typedef EFI_STATUS (EFIAPI *EFI_ARP_CANCEL) (EFI_ARP_PROTOCOL *This, VOID *TargetSwAddress, EFI_EVENT ResolvedEvent);

struct EFI_ARP_PROTOCOL {
  EFI_ARP_CONFIGURE  Configure;
  EFI_ARP_ADD        Add;
  EFI_ARP_FIND       Find;
  EFI_ARP_DELETE     Delete;
  EFI_ARP_FLUSH      Flush;
  EFI_ARP_REQUEST    Request;
  EFI_ARP_CANCEL     Cancel;
};
