// The line editor: the Read member of the shell's standard input. It reads key strokes from the
// console input and edits one line in place on the screen, over as many wrapped rows as the
// screen allows: insert and overwrite, deletion, a history of the last lines, Tab completion of
// file names, Page Up and Page Down through the console logger, and F7's list of the history.
#pragma once

#include <Uefi.h>

#include <Protocol/SimpleFileSystem.h>

// Reads one line into Buffer (*BufferSize bytes). On return Buffer holds the line with its NUL
// and *BufferSize its length in bytes without the NUL. A buffer below 4 bytes: *BufferSize 4 and
// EFI_BUFFER_TOO_SMALL. A failing key read ends the call with an empty line and that status.
EFI_STATUS EFIAPI ShellLineEditorRead (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);

// Frees every line of ShellInfoObject.HistoryList (the shell's exit path).
VOID ShellLineEditorFreeHistory ();
