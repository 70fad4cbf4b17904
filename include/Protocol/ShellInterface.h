// The older shell interface protocol of EFI 1.10 shells, which the shell library falls back to
// when an image runs under such a shell: the image's arguments and standard files.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

inline EFI_GUID gEfiShellInterfaceGuid = { 0x47C7B223, 0xC42A, 0x11D2, { 0x8E, 0x57, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } };

struct EFI_SHELL_ARG_INFO {
  UINT32  Attributes;
};

struct EFI_SHELL_INTERFACE {
  EFI_HANDLE                  ImageHandle;
  EFI_LOADED_IMAGE_PROTOCOL  *Info;
  CHAR16                    **Argv;
  UINTN                       Argc;
  CHAR16                    **RedirArgv;
  UINTN                       RedirArgc;   // 0: the output is not redirected
  EFI_FILE_PROTOCOL          *StdIn;
  EFI_FILE_PROTOCOL          *StdOut;
  EFI_FILE_PROTOCOL          *StdErr;
  EFI_SHELL_ARG_INFO         *ArgInfo;
  BOOLEAN                     EchoOn;
};
