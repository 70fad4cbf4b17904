// The shell-parameters protocol (UEFI Shell Specification 2.2): a command's arguments and its
// standard files.
#pragma once

#include <Protocol/Shell.h>

inline EFI_GUID gEfiShellParametersProtocolGuid = { 0x752F3136, 0x4E16, 0x4FDC, { 0xA2, 0x2A, 0xE5, 0xF4, 0x68, 0x12, 0xF4, 0xCA } };

struct EFI_SHELL_PARAMETERS_PROTOCOL {
  CHAR16            **Argv;   // Argc pool strings; NULL when Argc is 0
  UINTN               Argc;
  SHELL_FILE_HANDLE   StdIn;
  SHELL_FILE_HANDLE   StdOut;
  SHELL_FILE_HANDLE   StdErr;
};
static_assert (sizeof (EFI_SHELL_PARAMETERS_PROTOCOL) == 5 * sizeof (VOID *));
