/*
 * Parses a command's options, reinitialises the shell libraries and keeps the execution break for
 * one run of a command. The break functions share mBreakSeen: once a poll of the event succeeds,
 * Level3Break answers from the flag without polling again, until the flag is cleared.
 */
#include "shell/commands/standard/level3/Level3Frame.h"

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

SHELL_STATUS
Level3ParseCommandLine (const CHAR16 *Name, const ShellOptionItem *Table, ShellOptionPackage **Package,
                        BOOLEAN AllowNumbers)
{
  CHAR16    *Problem = NULL;
  *Package           = NULL;
  EFI_STATUS Status  = ShellLibParseCommandLine (Table, Package, &Problem, AllowNumbers);
  // Here this status stands for an unknown flag, with Problem holding its text; other errors print
  // nothing in this function.
  if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_UNKNOWN_FLAG, Level3HiiHandle, Name, Problem);
  }
  if (Problem != NULL) {
    FreePool (Problem);
  }
  if (EFI_ERROR (Status)) {
    return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

VOID
Level3Reinitialize (BOOLEAN CommandLib)
{
  ShellLibReinitialize ();
  if (CommandLib) {
    ShellCmdLibInitialize ();
  }
}

namespace {

BOOLEAN mBreakSeen = FALSE;

}  // namespace

VOID
Level3BreakReset ()
{
  mBreakSeen = FALSE;
}

BOOLEAN
Level3Break ()
{
  if (!mBreakSeen) {
    mBreakSeen = ShellLibGetExecutionBreak ();
  }
  return mBreakSeen;
}

BOOLEAN
Level3BreakEnd ()
{
  // Polls once more if no break was seen so far, so one that came after the last test still
  // counts.
  if (!Level3Break ()) {
    return FALSE;
  }
  if (gEfiShellProtocol != NULL && gEfiShellProtocol->ExecutionBreak != NULL) {
    gBS->SignalEvent (gEfiShellProtocol->ExecutionBreak);
  }
  mBreakSeen = FALSE;
  return TRUE;
}
