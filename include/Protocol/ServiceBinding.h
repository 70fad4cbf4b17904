// Service binding protocol (UEFI specification 11.6): creates and destroys the children of a
// network service. Every service has its own GUID for this interface.
#pragma once

#include <Uefi/UefiSpec.h>

struct EFI_SERVICE_BINDING_PROTOCOL;

// *ChildHandle NULL: a new handle is made; otherwise the child protocol goes on that handle.
typedef EFI_STATUS (EFIAPI *EFI_SERVICE_BINDING_CREATE_CHILD) (EFI_SERVICE_BINDING_PROTOCOL *This,
                                                               EFI_HANDLE *ChildHandle);
typedef EFI_STATUS (EFIAPI *EFI_SERVICE_BINDING_DESTROY_CHILD) (EFI_SERVICE_BINDING_PROTOCOL *This,
                                                                EFI_HANDLE ChildHandle);

struct EFI_SERVICE_BINDING_PROTOCOL {
  EFI_SERVICE_BINDING_CREATE_CHILD   CreateChild;
  EFI_SERVICE_BINDING_DESTROY_CHILD  DestroyChild;
};
