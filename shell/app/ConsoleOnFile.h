// Console on a file: a text output that writes to a shell file and a text input that delivers
// the characters of a shell file as key strokes. A redirected command gets them in the system
// table in place of the console; each is installed on a handle of its own.
#pragma once

#include <Uefi.h>

#include <Protocol/Shell.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

struct ShellConOutOnFile {
  static constexpr UINT32 SIGNATURE = SignatureOf ("ShCo");

  UINT32                           Signature;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  Protocol;         // Mode: a pool copy of the replaced console's
  SHELL_FILE_HANDLE                FileHandle;       // where the text goes
  EFI_HANDLE                       ConOutHandle;     // the handle created for this object
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ReplacedConOut;   // answers QueryMode
};

struct ShellConInOnFile {
  static constexpr UINT32 SIGNATURE = SignatureOf ("ShCi");

  UINT32                          Signature;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL  Protocol;
  SHELL_FILE_HANDLE               FileHandle;       // where the characters come from
  EFI_HANDLE                      ConInHandle;      // the handle created for this object
  UINT64                          RemainingBytes;   // bytes of the file not yet delivered
  BOOLEAN                         TagSkipped;       // ASCII input: the wrapper's file tag was passed over
};

// NULL for a NULL argument, no memory or a failed install. The file handle stays the caller's.
ShellConOutOnFile *ShellCreateConOutOnFile (SHELL_FILE_HANDLE FileHandle, EFI_HANDLE *HandleLocation,
                                            EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ReplacedConOut);
EFI_STATUS         ShellCloseConOutOnFile (ShellConOutOnFile *ConOut);

ShellConInOnFile *ShellCreateConInOnFile (SHELL_FILE_HANDLE FileHandle, EFI_HANDLE *HandleLocation);
EFI_STATUS        ShellCloseConInOnFile (ShellConInOnFile *ConIn);
