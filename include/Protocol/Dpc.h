// The platform's deferred-procedure-call protocol: work queued at a task priority level and run
// when the queue is dispatched. Network drivers' event notifications queue their processing here;
// the link layer dispatches the queue after completing tokens. The GUID is this platform's own.
#pragma once

#include <Uefi/UefiSpec.h>

inline EFI_GUID gEfiDpcProtocolGuid = { 0xE4CE7B3C, 0x7FB6, 0x412C, { 0x89, 0xF0, 0x4D, 0x90, 0x77, 0x1B, 0x4F, 0xF0 } };

typedef VOID (EFIAPI *EFI_DPC_PROCEDURE) (VOID *DpcContext);

struct EFI_DPC_PROTOCOL;

// DpcTpl: TPL_APPLICATION to TPL_HIGH_LEVEL; the procedure runs at that level.
typedef EFI_STATUS (EFIAPI *EFI_DPC_QUEUE_DPC) (EFI_DPC_PROTOCOL *This, EFI_TPL DpcTpl,
                                               EFI_DPC_PROCEDURE DpcProcedure, VOID *DpcContext);
// Runs every queued procedure whose level is at or above the current TPL; EFI_NOT_FOUND when
// none ran.
typedef EFI_STATUS (EFIAPI *EFI_DPC_DISPATCH_DPC) (EFI_DPC_PROTOCOL *This);

struct EFI_DPC_PROTOCOL {
  EFI_DPC_QUEUE_DPC     QueueDpc;
  EFI_DPC_DISPATCH_DPC  DispatchDpc;
};
