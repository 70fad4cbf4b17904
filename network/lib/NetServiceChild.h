// The CreateChild and DestroyChild of a service binding whose children are one pool record each,
// for drivers that keep their children on a list of the service. What differs per protocol comes
// from a KIND, a struct of static members:
//
//   using INSTANCE = ...;                 the child's record: Signature (and SIGNATURE), Link,
//                                         Service, Handle, InDestroy and the protocol
//   static constexpr auto Interface       = &INSTANCE::Protocol;   the protocol member
//   static constexpr const auto *Template = &mProtocol;            its table
//   static EFI_GUID *Guid ();
//   static SERVICE  *ServiceOf (EFI_SERVICE_BINDING_PROTOCOL *This);   NULL: not a binding of KIND
//   static EFI_HANDLE ImageOf (SERVICE *Service);                     the driver's handle
//   static EFI_STATUS Attach (INSTANCE *, EFI_HANDLE *ChildHandle);   installs the protocol, sets
//                                                                      Handle, puts Link on the list
//   static EFI_STATUS Detach (INSTANCE *, EFI_HANDLE ChildHandle);    uninstalls; on failure as before
//   static EFI_STATUS Init (INSTANCE *);   the child's own resources; undoes itself on failure
//   static VOID       Fini (INSTANCE *);   gives them back when the child cannot be attached
//   static VOID       Stop (INSTANCE *);   a destroyed child, at the caller's TPL
//   static VOID       Abort (INSTANCE *);  then at TPL_CALLBACK, before it leaves the list
//   static VOID       Forget (INSTANCE *); still at TPL_CALLBACK, once it has left the list
//   static VOID       Release (INSTANCE *);  then at the caller's TPL, before the record is freed
//
// NET_CHILD_HOOKS gives the last six as nothing to do; NET_CHILD_PROTOCOL the first four from
// the protocol member, table and GUID.
#pragma once

#include <Uefi.h>

#include <Protocol/ServiceBinding.h>
#include <support/base/BaseLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

struct NET_CHILD_HOOKS {
  template <typename INSTANCE>
  static EFI_STATUS Init (INSTANCE *)
  {
    return EFI_SUCCESS;
  }
  template <typename INSTANCE> static VOID Fini (INSTANCE *) {}
  template <typename INSTANCE> static VOID Stop (INSTANCE *) {}
  template <typename INSTANCE> static VOID Abort (INSTANCE *) {}
  template <typename INSTANCE> static VOID Forget (INSTANCE *) {}
  template <typename INSTANCE> static VOID Release (INSTANCE *) {}
};

// A child whose handle has lost its protocol (or that is given up): stopped and off the list.
template <typename KIND>
VOID
NetServiceStopChild (typename KIND::INSTANCE *Instance)
{
  KIND::Stop (Instance);
  EFI_TPL Old = gBS->RaiseTPL (TPL_CALLBACK);
  KIND::Abort (Instance);
  RemoveEntryList (&Instance->Link);
  KIND::Forget (Instance);
  gBS->RestoreTPL (Old);
}

// The protocol part of a KIND: the record's protocol member, the protocol's table and GUID.
template <auto ProtocolMember, auto ProtocolTable, EFI_GUID *ProtocolGuid>
struct NET_CHILD_PROTOCOL : NET_CHILD_HOOKS {
  using INSTANCE                        = typename MemberPointerTraits<decltype (ProtocolMember)>::RecordType;
  static constexpr auto        Interface = ProtocolMember;
  static constexpr const auto *Template  = ProtocolTable;
  static EFI_GUID *Guid () { return ProtocolGuid; }
};

template <typename KIND>
EFI_STATUS EFIAPI
NetServiceCreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle)
{
  using INSTANCE = typename KIND::INSTANCE;
  if (This == NULL || ChildHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Service = KIND::ServiceOf (This);
  if (Service == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  INSTANCE *Instance = static_cast<INSTANCE *> (AllocateZeroPool (sizeof (INSTANCE)));
  if (Instance == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Instance->Signature        = INSTANCE::SIGNATURE;
  Instance->Service          = Service;
  Instance->*KIND::Interface = *KIND::Template;
  EFI_STATUS Status          = KIND::Init (Instance);
  if (EFI_ERROR (Status)) {
    FreePool (Instance);
    return Status;
  }
  Status = KIND::Attach (Instance, ChildHandle);
  if (EFI_ERROR (Status)) {
    KIND::Fini (Instance);
    FreePool (Instance);
    return Status;
  }
  return EFI_SUCCESS;
}

template <typename KIND>
EFI_STATUS EFIAPI
NetServiceDestroyChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle)
{
  using INSTANCE = typename KIND::INSTANCE;
  if (This == NULL || ChildHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Service  = KIND::ServiceOf (This);
  VOID *Protocol = NULL;
  if (Service == NULL || EFI_ERROR (gBS->OpenProtocol (ChildHandle, KIND::Guid (), &Protocol, KIND::ImageOf (Service),
                                                       ChildHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_UNSUPPORTED;
  }
  using PROTOCOL     = typename MemberPointerTraits<decltype (KIND::Interface)>::MemberType;
  INSTANCE *Instance = RecordFromInterface<KIND::Interface> (static_cast<PROTOCOL *> (Protocol));
  if (Instance->Service != Service) {
    return EFI_INVALID_PARAMETER;
  }
  if (Instance->InDestroy) {
    return EFI_SUCCESS;   // the driver holding the child stops it from inside the uninstall
  }
  Instance->InDestroy = TRUE;
  EFI_STATUS Status   = KIND::Detach (Instance, ChildHandle);
  if (EFI_ERROR (Status)) {
    Instance->InDestroy = FALSE;
    return Status;
  }
  NetServiceStopChild<KIND> (Instance);
  KIND::Release (Instance);
  Instance->Signature = 0;
  FreePool (Instance);
  return EFI_SUCCESS;
}

// Destroys every child on Children; one still open by someone is stopped and forgotten here (its
// record stays with its handle).
template <typename KIND>
VOID
NetServiceDestroyChildren (EFI_SERVICE_BINDING_PROTOCOL *Binding, LIST_ENTRY *Children)
{
  using INSTANCE = typename KIND::INSTANCE;
  while (!IsListEmpty (Children)) {
    INSTANCE *Instance = BASE_CR (GetFirstNode (Children), INSTANCE, Link);
    if (EFI_ERROR (NetServiceDestroyChild<KIND> (Binding, Instance->Handle))) {
      NetServiceStopChild<KIND> (Instance);
    }
  }
}
