// A shell protocol reduced to what the console code calls: file reads and writes forwarded to
// the file protocol, a current directory, FindFiles over a table of names, and the
// ExecutionBreak event. Shared by the console unit tests and the console test image.
#pragma once

#include <Uefi.h>

#include <Protocol/Shell.h>

struct CONSOLE_TEST_FILE {
  const CHAR16 *Name;
  BOOLEAN       Directory;
};

// Fills ShellInfoObject (protocol, insert mode, page break off, scroll-back screens) and creates
// the ExecutionBreak event. Files is the table FindFiles answers from (copied).
EFI_STATUS ConsoleTestShellStart (const CHAR16 *CurrentDirectory, const CONSOLE_TEST_FILE *Files, UINTN FileCount);
VOID       ConsoleTestShellStop ();

// The last pattern FindFiles was given (empty before the first call).
const CHAR16 *ConsoleTestShellLastPattern ();
// TRUE once ExecutionBreak was signalled; clears it.
BOOLEAN ConsoleTestShellTakeBreak ();
