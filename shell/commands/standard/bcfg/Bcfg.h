// bcfg: shows and edits the Boot####/Driver#### options, BootOrder/DriverOrder, the optional data
// of an option and Key#### hot keys.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Protocol/Shell.h>
#include <Uefi/UefiInternalFormRepresentation.h>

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

// Message ids of the bcfg package.
constexpr EFI_STRING_ID kStrBcfgNoMem         = 2;
constexpr EFI_STRING_ID kStrBcfgProblem       = 3;
constexpr EFI_STRING_ID kStrBcfgNoValue       = 4;
constexpr EFI_STRING_ID kStrBcfgParamInv      = 5;
constexpr EFI_STRING_ID kStrBcfgDriverBoot    = 6;
constexpr EFI_STRING_ID kStrBcfgBootOnly      = 7;
constexpr EFI_STRING_ID kStrBcfgTooFew        = 8;
constexpr EFI_STRING_ID kStrBcfgTooMany       = 9;
constexpr EFI_STRING_ID kStrBcfgFileOpenFail  = 10;
constexpr EFI_STRING_ID kStrBcfgFileNotFound  = 11;
constexpr EFI_STRING_ID kStrBcfgAllocFail     = 12;
constexpr EFI_STRING_ID kStrBcfgWriteFail     = 13;
constexpr EFI_STRING_ID kStrBcfgReadFail      = 14;
constexpr EFI_STRING_ID kStrBcfgVarCorrupt    = 15;
constexpr EFI_STRING_ID kStrBcfgHandleNoPath  = 16;
constexpr EFI_STRING_ID kStrBcfgFileMultiple  = 17;
constexpr EFI_STRING_ID kStrBcfgFileNotOpened = 18;
constexpr EFI_STRING_ID kStrBcfgFileNoPath    = 19;
constexpr EFI_STRING_ID kStrBcfgNoTarget      = 20;
constexpr EFI_STRING_ID kStrBcfgTarget        = 21;
constexpr EFI_STRING_ID kStrBcfgSetVarFail    = 22;
constexpr EFI_STRING_ID kStrBcfgKeyAllUsed    = 23;
constexpr EFI_STRING_ID kStrBcfgNumberRange   = 24;
constexpr EFI_STRING_ID kStrBcfgNone          = 25;
constexpr EFI_STRING_ID kStrBcfgLoadOptions   = 26;
