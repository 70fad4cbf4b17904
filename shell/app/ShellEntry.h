// The shell application's entry point.
#pragma once

#include <Uefi.h>

// Runs the shell until an exit is requested; the exit code, or the status of the step that
// ended it.
EFI_STATUS EFIAPI ShellImageEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
