// What BootTargetApp leaves behind for the boot tests.
#pragma once

#include <Uefi/UefiBaseType.h>

// 3B6C0E52-91D4-4A7F-8E21-6F0D5C9A2B47
inline EFI_GUID gBmTestBootTargetGuid = { 0x3B6C0E52, 0x91D4, 0x4A7F, { 0x8E, 0x21, 0x6F, 0x0D, 0x5C, 0x9A, 0x2B, 0x47 } };
#define BM_TEST_BOOT_TARGET_VARIABLE  u"BootTargetRan"
