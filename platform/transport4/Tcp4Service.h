// TCP4 of the Transport4 image for one controller that carries Dovrik's IP4 service binding. The
// driver creates it in Start, installs the returned service binding with UDP4, DHCP4 and DNS4 in
// one call, and destroys it in Stop after uninstalling the binding.
#pragma once

#include <Uefi.h>

#include <Protocol/ServiceBinding.h>

struct Tcp4Service;

// Binding points into the service and lives as long as it.
EFI_STATUS Tcp4ServiceCreate (EFI_HANDLE Image, EFI_HANDLE Controller, Tcp4Service **Service,
                              EFI_SERVICE_BINDING_PROTOCOL **Binding);

// Aborts and destroys the children that remain, then frees the service.
VOID       Tcp4ServiceDestroy (Tcp4Service *Service);

// The child handles of the service (for the driver's Stop with children); NULL when none.
BOOLEAN    Tcp4ServiceOwnsChild (Tcp4Service *Service, EFI_HANDLE Child);
