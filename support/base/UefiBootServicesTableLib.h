// The image's view of the firmware, set by the image entry before anything else runs.
#pragma once

#include <Uefi.h>

extern EFI_HANDLE            gImageHandle;
extern EFI_SYSTEM_TABLE     *gST;
extern EFI_BOOT_SERVICES    *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// The image's base name ("Shell", "Talvane", ...), defined once per image.
extern const CHAR8 *const gEfiCallerBaseName;

// The image's own entry, called by EfiMain after the globals above are set.
EFI_STATUS EFIAPI ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
