// Locks made of task priority levels, and the empty notification function.
#include <hii/UefiUtilityLib.h>

#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

VOID
TplLockAcquire (TplLock *Lock)
{
  ASSERT (Lock != NULL);
  ASSERT (Lock->Lock == EfiLockReleased);
  Lock->OwnerTpl = gBS->RaiseTPL (Lock->Tpl);
  Lock->Lock     = EfiLockAcquired;
}

VOID
TplLockRelease (TplLock *Lock)
{
  ASSERT (Lock != NULL);
  ASSERT (Lock->Lock == EfiLockAcquired);
  EFI_TPL OwnerTpl = Lock->OwnerTpl;
  Lock->Lock = EfiLockReleased;
  gBS->RestoreTPL (OwnerTpl);
}

VOID EFIAPI
EmptyEventNotify (EFI_EVENT Event, VOID *Context)
{
}
