// bcfg: shows and edits the Boot####/Driver#### options, BootOrder/DriverOrder, the optional data
// of an option and Key#### hot keys.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Protocol/Shell.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include "BcfgCommandsStrings.h"

enum BcfgOrderKind : UINT8 {
  BcfgOrderBoot   = 0,
  BcfgOrderDriver = 1,
  BcfgOrderNone   = 2,
};

enum BcfgOperation : UINT8 {
  BcfgOpDump = 0,
  BcfgOpAdd  = 1,
  BcfgOpAddp = 2,
  BcfgOpAddh = 3,
  BcfgOpRm   = 4,
  BcfgOpMv   = 5,
  BcfgOpOpt  = 6,
  BcfgOpMod  = 7,
  BcfgOpModf = 8,
  BcfgOpModp = 9,
  BcfgOpModh = 10,
  BcfgOpNone = 11,
};

// One parsed command line.
struct BcfgRequest {
  BcfgOrderKind  OrderKind    = BcfgOrderNone;
  BcfgOperation  Operation    = BcfgOpNone;
  UINT16         Number1      = 0;   // position in the order list (add: insert position)
  UINT16         Number2      = 0;   // mv: target position
  UINTN          HandleNumber = 0;   // addh, modh
  CHAR16        *FileName     = NULL;   // pool copy
  CHAR16        *Description  = NULL;   // pool copy
  UINT16        *OrderList    = NULL;   // pool copy of the order variable, 8 spare zero bytes after it
  const CHAR16  *OptionText   = NULL;   // the -opt value (not owned)
};

SHELL_STATUS EFIAPI ShellCommandRunBcfg (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The loaded image's device path followed by its file path, in new pool memory.
EFI_STATUS BcfgDriverImagePath (EFI_HANDLE DriverHandle, EFI_DEVICE_PATH_PROTOCOL **DevicePath);

// mod, modf, modp and modh.
SHELL_STATUS BcfgModify (const BcfgRequest *CurrentOperation, UINT16 OrderCount);

