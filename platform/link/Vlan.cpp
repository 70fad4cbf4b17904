// The VLAN configuration protocol on the NIC's handle: Set makes the VLAN's child controller
// at once, and the list is kept in a non-volatile variable named by the NIC's MAC address.
#include "platform/link/Link.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// The vendor of the saved VLAN lists: this platform's own.
EFI_GUID mVlanVariableGuid = { 0x5C0D4A3E, 0x8B21, 0x4F67, { 0xA4, 0x1D, 0x2E, 0x93, 0x70, 0xC5, 0x18, 0x6B } };

// This also sizes the List buffers of VlanSave and VlanLoadSaved, so raising it grows both stack
// frames by one EFI_VLAN_FIND_DATA for each extra VLAN.
constexpr UINTN VLAN_LIMIT = 100;

// This has to be the VlanConfig member inside an MNP_DEVICE, because the device is found from that
// member's address. Called with the template below itself, it would give a pointer to no device.
MNP_DEVICE *
DeviceOf (EFI_VLAN_CONFIG_PROTOCOL *This)
{
  return RecordFromInterface<&MNP_DEVICE::VlanConfig> (This);
}

// "VLAN" and the MAC address in upper-case hexadecimal.
VOID
VariableName (MNP_DEVICE *Device, CHAR16 (&Name)[80])
{
  // The name has to come out the same at each start, or VlanLoadSaved would not find what VlanSave
  // wrote. A NIC with the permanent address 52:54:00:12:34:56 gives "VLAN525400123456".
  static constexpr CHAR16 Hex[] = u"0123456789ABCDEF";
  const EFI_SIMPLE_NETWORK_MODE *Mode = Device->Snp->Mode;
  UINTN Length = 0;
  for (CHAR16 Character : u"VLAN") {
    // The range covers the literal's terminating zero too, and a zero copied here would end the
    // name before the address.
    if (Character != 0) {
      Name[Length++] = Character;
    }
  }
  // 32 address bytes at most give 4 + 64 characters and the terminator, 69 in all, which fits the
  // 80 of Name.
  for (UINT32 Index = 0; Index < Mode->HwAddressSize && Index < 32; Index++) {
    Name[Length++] = Hex[Mode->PermanentAddress.Addr[Index] >> 4];
    Name[Length++] = Hex[Mode->PermanentAddress.Addr[Index] & 15];
  }
  Name[Length] = 0;
}

// Writes the whole list anew from the device's services, so it has to run after a change to them.
// A failed write is only logged: callers still report success, and the VLANs work until the next
// start.
VOID
VlanSave (MNP_DEVICE *Device)
{
  EFI_VLAN_FIND_DATA List[VLAN_LIMIT];
  UINTN              Count = 0;
  for (LIST_ENTRY *S = GetFirstNode (&Device->Services); !IsNull (&Device->Services, S); S = GetNextNode (&Device->Services, S)) {
    MNP_SERVICE *Service = BASE_CR (S, MNP_SERVICE, Link);
    // The service with VlanId 0 is the NIC's own and is not part of the saved list.
    if (Service->VlanId != 0 && Count < VLAN_LIMIT) {
      List[Count++] = { Service->VlanId, Service->Priority };
    }
  }
  CHAR16 Name[80];
  VariableName (Device, Name);
  // With no VLAN left the size is 0, which deletes the variable. EFI_NOT_FOUND then only means
  // that there was none to delete.
  EFI_STATUS Status = gRT->SetVariable (Name, &mVlanVariableGuid,
                                        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                        Count * sizeof (EFI_VLAN_FIND_DATA), Count > 0 ? List : NULL);
  if (EFI_ERROR (Status) && !(Count == 0 && Status == EFI_NOT_FOUND)) {
    DEBUG ((DEBUG_WARN, "Link: the VLAN list is not saved: %r\n", Status));
  }
}

EFI_STATUS EFIAPI
VlanSet (EFI_VLAN_CONFIG_PROTOCOL *This, UINT16 VlanId, UINT8 Priority)
{
  if (This == NULL || VlanId > MAX_VLAN_ID || Priority > MAX_VLAN_PRIORITY) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_DEVICE *Device = DeviceOf (This);
  if (VlanId == 0) {
    return EFI_INVALID_PARAMETER;   // 0 is the untagged service on the NIC itself
  }
  // For a VLAN that exists, only the priority changes: its service, handle and children stay.
  MNP_SERVICE *Service = MnpFindService (Device, VlanId);
  if (Service != NULL) {
    Service->Priority = Priority;
    VlanSave (Device);
    return EFI_SUCCESS;
  }
  UINTN Count = 0;
  for (LIST_ENTRY *S = GetFirstNode (&Device->Services); !IsNull (&Device->Services, S); S = GetNextNode (&Device->Services, S)) {
    Count++;
  }
  // Count includes the untagged service. With it and 99 VLANs Count is 100 and one more is
  // allowed; with 100 VLANs it is 101 and the call is refused, so VlanSave's list can hold them
  // all.
  if (Count > VLAN_LIMIT) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (MnpCreateService (Device, VlanId, Priority) == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  VlanSave (Device);
  return EFI_SUCCESS;
}

// Counts the matches, then allocates and fills with the same test, so the two conditions have to
// stay alike or Index could run past the array. A null VlanId selects every VLAN. The outputs are
// written only on success, and the caller frees the array.
EFI_STATUS EFIAPI
VlanFind (EFI_VLAN_CONFIG_PROTOCOL *This, UINT16 *VlanId, UINT16 *NumberOfVlan, EFI_VLAN_FIND_DATA **Entries)
{
  if (This == NULL || NumberOfVlan == NULL || Entries == NULL || (VlanId != NULL && *VlanId > MAX_VLAN_ID)) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_DEVICE *Device = DeviceOf (This);
  UINT16      Count  = 0;
  for (LIST_ENTRY *S = GetFirstNode (&Device->Services); !IsNull (&Device->Services, S); S = GetNextNode (&Device->Services, S)) {
    MNP_SERVICE *Service = BASE_CR (S, MNP_SERVICE, Link);
    Count += Service->VlanId != 0 && (VlanId == NULL || *VlanId == Service->VlanId);
  }
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  auto *List = (EFI_VLAN_FIND_DATA *)AllocateZeroPool (Count * sizeof (EFI_VLAN_FIND_DATA));
  if (List == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16 Index = 0;
  for (LIST_ENTRY *S = GetFirstNode (&Device->Services); !IsNull (&Device->Services, S); S = GetNextNode (&Device->Services, S)) {
    MNP_SERVICE *Service = BASE_CR (S, MNP_SERVICE, Link);
    if (Service->VlanId != 0 && (VlanId == NULL || *VlanId == Service->VlanId)) {
      List[Index++] = { Service->VlanId, Service->Priority };
    }
  }
  *NumberOfVlan = Count;
  *Entries      = List;
  return EFI_SUCCESS;
}

// VLAN 0, the NIC's own service, is answered with EFI_NOT_FOUND and so can't be removed here.
EFI_STATUS EFIAPI
VlanRemove (EFI_VLAN_CONFIG_PROTOCOL *This, UINT16 VlanId)
{
  if (This == NULL || VlanId > MAX_VLAN_ID) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_DEVICE  *Device  = DeviceOf (This);
  MNP_SERVICE *Service = VlanId != 0 ? MnpFindService (Device, VlanId) : NULL;
  if (Service == NULL) {
    return EFI_NOT_FOUND;
  }
  // The VLAN's users go first (they hold its managed network children).
  gBS->DisconnectController (Service->Handle, NULL, NULL);
  // Children that the disconnect left are destroyed one by one. The loop takes the first node each
  // time, so it relies on DestroyChild unlinking it; on a failure the service and the saved list
  // are left as they are.
  while (!IsListEmpty (&Service->Children)) {
    MNP_INSTANCE *Instance = BASE_CR (GetFirstNode (&Service->Children), MNP_INSTANCE, Link);
    if (EFI_ERROR (Service->ServiceBinding.DestroyChild (&Service->ServiceBinding, Instance->Handle))) {
      return EFI_DEVICE_ERROR;
    }
  }
  // The service goes before the filters are worked out and the list is saved, since VlanSave
  // writes whatever services are still linked.
  MnpDestroyService (Service);
  MnpUpdateFilters (Device);
  VlanSave (Device);
  return EFI_SUCCESS;
}

}  // namespace

const EFI_VLAN_CONFIG_PROTOCOL gVlanConfigTemplate = { VlanSet, VlanFind, VlanRemove };

// Recreates the saved VLANs on a device. The error of the variable read, such as EFI_NOT_FOUND on
// a NIC that never had a VLAN, goes back to the caller. The variable itself is not rewritten.
EFI_STATUS
VlanLoadSaved (MNP_DEVICE *Device)
{
  CHAR16 Name[80];
  VariableName (Device, Name);
  EFI_VLAN_FIND_DATA List[VLAN_LIMIT];
  // Size goes in as the buffer's capacity and comes back as the bytes read. The division below
  // drops an incomplete entry at the end.
  UINTN              Size = sizeof (List);
  EFI_STATUS         Status = gRT->GetVariable (Name, &mVlanVariableGuid, NULL, &Size, List);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Size / sizeof (EFI_VLAN_FIND_DATA); Index++) {
    UINT16 Id = List[Index].VlanId;
    // Saved entries are held to the limits VlanSet applies. A VLAN listed twice is made once, with
    // the first entry's priority, and one bad entry does not stop the others.
    if (Id != 0 && Id <= MAX_VLAN_ID && List[Index].Priority <= MAX_VLAN_PRIORITY && MnpFindService (Device, Id) == NULL) {
      MnpCreateService (Device, Id, List[Index].Priority);
    }
  }
  return EFI_SUCCESS;
}
