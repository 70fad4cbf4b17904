// The shell library's file operations: the shell protocol's members when the library holds the
// protocol, else the file-handle routines (which the shell protocol itself uses for them).
#pragma once

#include <Protocol/Shell.h>

struct SHELL_FILE_FUNCTIONS {
  EFI_SHELL_GET_FILE_INFO     GetFileInfo;
  EFI_SHELL_SET_FILE_INFO     SetFileInfo;
  EFI_SHELL_READ_FILE         ReadFile;
  EFI_SHELL_WRITE_FILE        WriteFile;
  EFI_SHELL_CLOSE_FILE        CloseFile;
  EFI_SHELL_DELETE_FILE       DeleteFile;
  EFI_SHELL_GET_FILE_POSITION GetFilePosition;
  EFI_SHELL_SET_FILE_POSITION SetFilePosition;
  EFI_SHELL_FLUSH_FILE        FlushFile;
  EFI_SHELL_GET_FILE_SIZE     GetFileSize;
};

// The table in use: filled by ShellLibLocateProtocols; the file-handle routines until then.
const SHELL_FILE_FUNCTIONS &ShellFileFunctions ();
