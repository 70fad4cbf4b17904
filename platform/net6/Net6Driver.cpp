// The driver binding: Net6 starts on every handle with a managed-network service binding, makes
// its managed-network child for EtherType 0x86DD, brings lwIP's netif up on it and installs the
// IP6, DHCP6, DNS6 and TCP6 service bindings and the IP6 configuration protocol on the handle.
#include "platform/net6/Net6.h"

#include <network/lib/NetLib.h>
#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

EFI_STATUS EFIAPI
Net6Supported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  // Any IP6 service binding on the handle counts, whoever installed it, so two IPv6 stacks do not
  // share one interface. Both opens merely test for presence and need no matching close.
  if (!EFI_ERROR (gBS->OpenProtocol (Controller, &gEfiIp6ServiceBindingProtocolGuid, NULL, This->DriverBindingHandle,
                                     Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_ALREADY_STARTED;
  }
  return gBS->OpenProtocol (Controller, &gEfiManagedNetworkServiceBindingProtocolGuid, NULL,
                            This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

// Also cleans up after a start that failed halfway: the record begins zeroed, so the NULL checks
// tell how far it got. Net6ServiceStop is therefore reached even when Net6ServiceStart never ran.
VOID
Net6FreeService (NET6_SERVICE *Service)
{
  Net6ServiceStop (Service);
  if (Service->Mnp != NULL) {
    // The order is the reverse of the opening: the managed-network child is reset, its protocol
    // closed, and then the child destroyed.
    Service->Mnp->Configure (Service->Mnp, NULL);
    gBS->CloseProtocol (Service->MnpChild, &gEfiManagedNetworkProtocolGuid, Service->ImageHandle, Service->Controller);
  }
  if (Service->MnpChild != NULL) {
    NetLibDestroyChild (Service->Controller, Service->ImageHandle, &gEfiManagedNetworkServiceBindingProtocolGuid,
                        Service->MnpChild);
  }
  Service->Signature = 0;
  FreePool (Service);
}

EFI_STATUS EFIAPI
Net6Start (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  NET6_SERVICE *Service = static_cast<NET6_SERVICE *> (AllocateZeroPool (sizeof (NET6_SERVICE)));
  if (Service == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Service->Signature    = NET6_SERVICE::SIGNATURE;
  Service->ImageHandle  = This->DriverBindingHandle;
  Service->Controller   = Controller;
  // The templates are copied into the record so that each interface has its own binding
  // structures. Net6Stop relies on this to get from the installed Ip6Binding back to the service.
  Service->Ip6Binding   = gNet6Ip6BindingTemplate;
  Service->Dhcp6Binding = gNet6Dhcp6BindingTemplate;
  Service->Dns6Binding  = gNet6Dns6BindingTemplate;
  Service->Tcp6Binding  = gNet6Tcp6BindingTemplate;
  Service->Ip6Config    = gNet6ConfigTemplate;
  Service->Policy       = Ip6ConfigPolicyAutomatic;
  Service->DadTransmits = 1;
  // A zeroed list head is not an empty list; it has to point at itself before anything walks or
  // inserts.
  InitializeListHead (&Service->Link);
  InitializeListHead (&Service->Ip6Children);
  InitializeListHead (&Service->Dhcp6Children);
  InitializeListHead (&Service->Dns6Children);
  InitializeListHead (&Service->Tcp6Children);

  EFI_STATUS Status = NetLibOpenManagedNetwork (Controller, Service->ImageHandle, NET6_ETHER_TYPE,
                                                NET_MNP_RECEIVE_UNICAST | NET_MNP_RECEIVE_MULTICAST, &Service->MnpChild,
                                                &Service->Mnp, &Service->SnpMode);
  // The mode data is looked at only after a successful open, which fills it in. Six address bytes
  // and a 14-byte header (two addresses and a two-byte type) are what the rest of the service is
  // started with.
  if (!EFI_ERROR (Status) && (Service->SnpMode.HwAddressSize != 6 || Service->SnpMode.MediaHeaderSize != 14)) {
    Status = EFI_UNSUPPORTED;   // Ethernet only
  }
  if (!EFI_ERROR (Status)) {
    // The DUID is derived from the hardware address, so it can be made only now, and it is ready
    // before the service starts.
    Dhcp6MakeDuidLl (Service->SnpMode.CurrentAddress.Addr, Service->Duid);
    Status = Net6ServiceStart (Service);
  }
  if (!EFI_ERROR (Status)) {
    // Comes last so that nobody can find the bindings before the service runs. The call installs
    // all five interfaces or none, so the failure path has nothing to uninstall and only frees the
    // service.
    Status = gBS->InstallMultipleProtocolInterfaces (
      &Controller, &gEfiIp6ServiceBindingProtocolGuid, &Service->Ip6Binding, &gEfiIp6ConfigProtocolGuid,
      &Service->Ip6Config, &gEfiDhcp6ServiceBindingProtocolGuid, &Service->Dhcp6Binding,
      &gEfiDns6ServiceBindingProtocolGuid, &Service->Dns6Binding, &gEfiTcp6ServiceBindingProtocolGuid,
      &Service->Tcp6Binding, NULL);
  }
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "Net6: not started on a managed network: %r\n", Status));
    Net6FreeService (Service);
    return Status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Net6Stop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren, EFI_HANDLE *ChildHandleBuffer)
{
  // Called for the NIC, or for the managed-network child the service holds open on it.
  EFI_HANDLE Nic = NetLibFindNicHandle (Controller, &gEfiManagedNetworkProtocolGuid);
  if (Nic == NULL) {
    Nic = Controller;
  }
  EFI_SERVICE_BINDING_PROTOCOL *Binding = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (Nic, &gEfiIp6ServiceBindingProtocolGuid, (VOID **)&Binding,
                                    This->DriverBindingHandle, Nic, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    // Without the binding there is no service left to stop, so a repeated call succeeds.
    return EFI_SUCCESS;
  }
  NET6_SERVICE *Service = RecordFromInterface<&NET6_SERVICE::Ip6Binding> (Binding);
  // With children given, only those are destroyed and the service stays up; the teardown below
  // belongs to a call with a count of zero.
  if (NumberOfChildren > 0) {
    // Children of any of the service's bindings: each binding refuses what is not its own.
    EFI_STATUS Result = EFI_SUCCESS;
    for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
      EFI_HANDLE Child = ChildHandleBuffer[Index];
      // The bindings are tried in turn and the chain ends at the first that accepts the child. A
      // DNS6 child is refused twice, then destroyed by the third. Only a child refused by all four
      // counts as a failure, and the loop still goes on to the rest.
      if (EFI_ERROR (Service->Ip6Binding.DestroyChild (&Service->Ip6Binding, Child)) &&
          EFI_ERROR (Service->Dhcp6Binding.DestroyChild (&Service->Dhcp6Binding, Child)) &&
          EFI_ERROR (Service->Dns6Binding.DestroyChild (&Service->Dns6Binding, Child)) &&
          EFI_ERROR (Service->Tcp6Binding.DestroyChild (&Service->Tcp6Binding, Child))) {
        Result = EFI_DEVICE_ERROR;
      }
    }
    return Result;
  }
  // Children go before the bindings that made them, and IP6 children last, after those of the
  // protocols that run over it.
  Net6Tcp6DestroyAll (Service);
  Net6Dns6DestroyAll (Service);
  Net6Dhcp6DestroyAll (Service);
  Net6Ip6DestroyAll (Service);
  EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces (
    Nic, &gEfiIp6ServiceBindingProtocolGuid, &Service->Ip6Binding, &gEfiIp6ConfigProtocolGuid, &Service->Ip6Config,
    &gEfiDhcp6ServiceBindingProtocolGuid, &Service->Dhcp6Binding, &gEfiDns6ServiceBindingProtocolGuid,
    &Service->Dns6Binding, &gEfiTcp6ServiceBindingProtocolGuid, &Service->Tcp6Binding, NULL);
  // If an interface is still in use the uninstall fails and the record must stay, because the
  // installed structures lie inside it. Freeing comes only after they are off the handle.
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Net6FreeService (Service);
  return EFI_SUCCESS;
}

}   // namespace

// Both handles start as NULL. DriverBindingHandle has to be set before the driver is connected,
// since Net6Supported, Net6Start and Net6Stop pass it as the agent when opening protocols.
EFI_DRIVER_BINDING_PROTOCOL gNet6DriverBinding = { Net6Supported, Net6Start, Net6Stop, 0x10, NULL, NULL };

// Ties a protocol child to the service's managed-network child. Service->ImageHandle holds the
// driver binding handle, as set in Net6Start, so the opens are recorded under the same agent.
EFI_STATUS
Net6InstallChild (NET6_SERVICE *Service, EFI_GUID *Guid, VOID *Interface, EFI_HANDLE *Handle)
{
  return NetLibInstallChild (Service->MnpChild, &gEfiManagedNetworkProtocolGuid, Service->ImageHandle, Guid, Interface,
                             Handle);
}

// Counterpart of Net6InstallChild; it needs the same GUID and interface pointer that were
// installed on the handle.
EFI_STATUS
Net6UninstallChild (NET6_SERVICE *Service, EFI_GUID *Guid, VOID *Interface, EFI_HANDLE Handle)
{
  return NetLibUninstallChild (Service->MnpChild, &gEfiManagedNetworkProtocolGuid, Service->ImageHandle, Guid,
                               Interface, Handle);
}
