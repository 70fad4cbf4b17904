// TCP4 for the driver tests: no service, so the driver installs the other three (the image links
// the real one, FwTcp4).
#include "platform/transport4/Tcp4Service.h"

EFI_STATUS
Tcp4ServiceCreate (EFI_HANDLE, EFI_HANDLE, Tcp4Service **, EFI_SERVICE_BINDING_PROTOCOL **)
{
  return EFI_UNSUPPORTED;
}

VOID
Tcp4ServiceDestroy (Tcp4Service *)
{
}

BOOLEAN
Tcp4ServiceOwnsChild (Tcp4Service *, EFI_HANDLE)
{
  return FALSE;
}
