// VLAN configuration protocol (UEFI specification 29.5): the VLANs of one NIC, each a child
// controller of its own with a managed network service.
#pragma once

#include <Uefi/UefiSpec.h>

inline EFI_GUID gEfiVlanConfigProtocolGuid = { 0x9E23D768, 0xD2F3, 0x4366, { 0x9F, 0xC3, 0x3A, 0x7A, 0xBA, 0x86, 0x43, 0x74 } };

constexpr UINT16 MAX_VLAN_ID       = 4094;
constexpr UINT8  MAX_VLAN_PRIORITY = 7;

typedef struct {
  UINT16  VlanId;
  UINT8   Priority;
} EFI_VLAN_FIND_DATA;

static_assert (sizeof (EFI_VLAN_FIND_DATA) == 4);

struct EFI_VLAN_CONFIG_PROTOCOL;

// Adds VlanId or changes its priority.
typedef EFI_STATUS (EFIAPI *EFI_VLAN_CONFIG_SET) (EFI_VLAN_CONFIG_PROTOCOL *This, UINT16 VlanId, UINT8 Priority);
// VlanId NULL: every VLAN. *Entries: new pool memory that the caller frees.
typedef EFI_STATUS (EFIAPI *EFI_VLAN_CONFIG_FIND) (EFI_VLAN_CONFIG_PROTOCOL *This, UINT16 *VlanId, UINT16 *NumberOfVlan,
                                                   EFI_VLAN_FIND_DATA **Entries);
typedef EFI_STATUS (EFIAPI *EFI_VLAN_CONFIG_REMOVE) (EFI_VLAN_CONFIG_PROTOCOL *This, UINT16 VlanId);

struct EFI_VLAN_CONFIG_PROTOCOL {
  EFI_VLAN_CONFIG_SET     Set;
  EFI_VLAN_CONFIG_FIND    Find;
  EFI_VLAN_CONFIG_REMOVE  Remove;
};
