// The deferred-procedure-call protocol: one queue per task priority level, run from the highest
// level down to the caller's. Entries come from a free list, so a call queued at TPL_HIGH_LEVEL
// allocates nothing.
#include "platform/link/Link.h"

#include <support/DebugLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

struct DPC_ENTRY {
  LIST_ENTRY         Link;
  EFI_DPC_PROCEDURE  Procedure;
  VOID              *Context;
};

constexpr UINTN DPC_LEVELS     = TPL_HIGH_LEVEL + 1;
constexpr UINTN DPC_BATCH      = 64;

LIST_ENTRY mQueues[DPC_LEVELS];
LIST_ENTRY mFree;
UINTN      mQueued = 0;
BOOLEAN    mReady  = FALSE;

VOID
DpcInitializeLists ()
{
  for (LIST_ENTRY &Queue : mQueues) {
    InitializeListHead (&Queue);
  }
  InitializeListHead (&mFree);
  mReady = TRUE;
}

// Adds a batch of free entries; only below TPL_NOTIFY's ceiling may pool memory be allocated.
BOOLEAN
DpcGrow ()
{
  DPC_ENTRY *Batch = (DPC_ENTRY *)AllocateZeroPool (sizeof (DPC_ENTRY) * DPC_BATCH);
  if (Batch == NULL) {
    return FALSE;
  }
  EFI_TPL Old = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  for (UINTN Index = 0; Index < DPC_BATCH; Index++) {
    InsertTailList (&mFree, &Batch[Index].Link);
  }
  gBS->RestoreTPL (Old);
  return TRUE;
}

}  // namespace

EFI_DPC_PROTOCOL gLinkDpc = { LinkQueueDpc, LinkDispatchDpc };

EFI_STATUS EFIAPI
LinkQueueDpc (EFI_DPC_PROTOCOL *This, EFI_TPL DpcTpl, EFI_DPC_PROCEDURE DpcProcedure, VOID *DpcContext)
{
  if (This == NULL || DpcProcedure == NULL || DpcTpl < TPL_APPLICATION || DpcTpl > TPL_HIGH_LEVEL) {
    return EFI_INVALID_PARAMETER;
  }
  if (!mReady) {
    DpcInitializeLists ();
  }
  EFI_TPL Old = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  if (IsListEmpty (&mFree)) {
    gBS->RestoreTPL (Old);
    if (Old > TPL_NOTIFY || !DpcGrow ()) {
      return EFI_OUT_OF_RESOURCES;
    }
    Old = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  }
  DPC_ENTRY *Entry = BASE_CR (GetFirstNode (&mFree), DPC_ENTRY, Link);
  RemoveEntryList (&Entry->Link);
  Entry->Procedure = DpcProcedure;
  Entry->Context   = DpcContext;
  InsertTailList (&mQueues[DpcTpl], &Entry->Link);
  mQueued++;
  gBS->RestoreTPL (Old);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
LinkDispatchDpc (EFI_DPC_PROTOCOL *This)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (!mReady) {
    return EFI_NOT_FOUND;
  }
  EFI_TPL    Caller = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  EFI_STATUS Status = EFI_NOT_FOUND;
  while (mQueued > 0) {
    // The highest level with work at or above the caller's.
    UINTN Level = TPL_HIGH_LEVEL;
    while (Level > Caller && IsListEmpty (&mQueues[Level])) {
      Level--;
    }
    if (IsListEmpty (&mQueues[Level])) {
      break;
    }
    DPC_ENTRY *Entry = BASE_CR (GetFirstNode (&mQueues[Level]), DPC_ENTRY, Link);
    RemoveEntryList (&Entry->Link);
    mQueued--;
    EFI_DPC_PROCEDURE Procedure = Entry->Procedure;
    VOID             *Context   = Entry->Context;
    InsertTailList (&mFree, &Entry->Link);
    // Run at the entry's level: down to the caller's, then up to it.
    gBS->RestoreTPL (Caller);
    EFI_TPL Run = gBS->RaiseTPL ((EFI_TPL)Level);
    Procedure (Context);
    gBS->RestoreTPL (Run);
    gBS->RaiseTPL (TPL_HIGH_LEVEL);
    Status = EFI_SUCCESS;
  }
  gBS->RestoreTPL (Caller);
  return Status;
}

EFI_STATUS
LinkDpcInstall ()
{
  DpcInitializeLists ();
  EFI_HANDLE Handle = NULL;
  return gBS->InstallProtocolInterface (&Handle, &gEfiDpcProtocolGuid, EFI_NATIVE_INTERFACE, &gLinkDpc);
}
