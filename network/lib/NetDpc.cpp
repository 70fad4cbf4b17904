// Deferred calls through the platform's deferred-procedure-call protocol.
#include "NetLib.h"

#include <Protocol/Dpc.h>
#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {
// Set by NetLibInitializeDpc, which must run first: QueueDpc and DeferredCallDispatch check it and
// give EFI_NOT_READY while it is NULL.
EFI_DPC_PROTOCOL *mDpc = NULL;
}

EFI_STATUS NetLibInitializeDpc () {
  EFI_STATUS Status = gBS->LocateProtocol (&gEfiDpcProtocolGuid, NULL, (VOID **)&mDpc);
  ASSERT_EFI_ERROR (Status);
  return Status;
}

EFI_STATUS QueueDpc (EFI_TPL DpcTpl, EFI_DPC_PROCEDURE DpcProcedure, VOID *DpcContext) {
  ASSERT_RETURN (mDpc != NULL, EFI_NOT_READY);
  // Only queues the procedure; it runs at DpcTpl on a later dispatch.
  return mDpc->QueueDpc (mDpc, DpcTpl, DpcProcedure, DpcContext);
}

EFI_STATUS DeferredCallDispatch () {
  ASSERT_RETURN (mDpc != NULL, EFI_NOT_READY);
  return mDpc->DispatchDpc (mDpc);
}
