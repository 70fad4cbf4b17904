// help [pattern|special] [-usage] [-section names] [-verbose|-v]: manual pages of the commands.
#include "shell/commands/standard/level3/Level3Frame.h"

#include <Protocol/ShellDynamicCommand.h>
#include <hii/HiiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "shell/commands/handleparsing/HandleParsingLib.h"

namespace {

// The entry with the null name ends the table. -section is the multi-value option: its value holds
// all the words after it, separated by blanks, and HelpRun takes them apart again.
constexpr ShellOptionItem mHelpOptions[] = {
  { u"-usage", ShellOptionFlag },
  { u"-section", ShellOptionMultiValue },
  { u"-verbose", ShellOptionFlag },
  { u"-v", ShellOptionFlag },
  { nullptr, ShellOptionFlag },
};

// Orders the names of the list and tests words for equality. The collation protocol ignores case
// but the StrCmp fallback does not, so without the protocol "LS" and "ls" are different names.
INTN
HelpCollate (const CHAR16 *Left, const CHAR16 *Right)
{
  if (gShellCmdUnicodeCollation != NULL) {
    return gShellCmdUnicodeCollation->StriColl (gShellCmdUnicodeCollation, const_cast<CHAR16 *> (Left),
                                                const_cast<CHAR16 *> (Right));
  }
  return StrCmp (Left, Right);
}

// Name is plain text and Pattern may hold wildcards, so the argument order matters. Without the
// collation protocol nothing expands wildcards, and the pattern has to equal the name.
BOOLEAN
HelpMatch (const CHAR16 *Name, const CHAR16 *Pattern)
{
  if (gShellCmdUnicodeCollation == NULL) {
    return HelpCollate (Name, Pattern) == 0;
  }
  return gShellCmdUnicodeCollation->MetaiMatch (gShellCmdUnicodeCollation, const_cast<CHAR16 *> (Name),
                                                const_cast<CHAR16 *> (Pattern));
}

// Name matches Pattern directly or through the alias that Pattern names.
BOOLEAN
HelpNameMatches (const CHAR16 *Name, const CHAR16 *Pattern)
{
  if (HelpMatch (Name, Pattern)) {
    return TRUE;
  }
  // With cat as an alias of type, the pattern "cat" fails above, GetAlias turns it into "type",
  // and the second match succeeds.
  const CHAR16 *Command = gEfiShellProtocol != NULL ? gEfiShellProtocol->GetAlias (Pattern, NULL) : NULL;
  return Command != NULL && HelpMatch (Name, Command);
}

}  // namespace

// Keeps *Buffer as a sorted run of NUL-terminated names, building a larger copy for each insertion
// and freeing the old one, so pointers into the old buffer are dead after a name is added. The
// caller starts with NULL and 0 and frees the last buffer. Null and empty names are skipped,
// because an empty string marks the end of the list.
EFI_STATUS
HelpInsertSortedName (CHAR16 **Buffer, UINTN *BufferSize, const CHAR16 *Name)
{
  if (Name == NULL || Name[0] == u'\0') {
    return EFI_SUCCESS;
  }
  UINTN   NameSize = StrSize (Name);
  UINTN   OldSize  = *Buffer != NULL ? *BufferSize : 0;
  // One spare character keeps the list ended by an empty string.
  CHAR16 *Grown    = (CHAR16 *)AllocateZeroPool (OldSize + NameSize + sizeof (CHAR16));
  if (Grown == NULL) {
    return EFI_SUCCESS;
  }
  if (OldSize != 0) {
    CopyMem (Grown, *Buffer, OldSize);
    FreePool (*Buffer);
  }
  UINTN Offset = 0;   // in characters
  // The test <= 0 puts an equal name behind the one already there, so duplicates stay in the list.
  while (Offset * sizeof (CHAR16) < OldSize && Grown[Offset] != u'\0' && HelpCollate (Grown + Offset, Name) <= 0) {
    Offset += StrLen (Grown + Offset) + 1;
  }
  // Opens a gap by moving the tail up; the two ranges may overlap, which CopyMem allows. Adding
  // "help" (10 bytes) to "cd", "ls" (12 bytes): Offset stops at 3, Used is 12 - 6 = 6, "ls" moves
  // up 10 bytes and the list becomes 22 bytes.
  UINTN Used = OldSize - Offset * sizeof (CHAR16);
  CopyMem ((UINT8 *)(Grown + Offset) + NameSize, Grown + Offset, Used);
  CopyMem (Grown + Offset, Name, NameSize);
  *Buffer     = Grown;
  *BufferSize = OldSize + NameSize;
  return EFI_SUCCESS;
}

namespace {

// The installed dynamic commands; *Count of them, in handle order.
EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL **
HelpDynamicCommands (UINTN *Count)
{
  *Count              = 0;
  EFI_HANDLE *Handles = HandleParsingGetHandlesByProtocol (&gEfiShellDynamicCommandProtocolGuid);
  if (Handles == NULL) {
    return NULL;
  }
  UINTN Total = 0;
  while (Handles[Total] != NULL) {
    Total++;
  }
  auto **Commands = (EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL **)AllocateZeroPool ((Total + 1) * sizeof (VOID *));
  if (Commands != NULL) {
    for (UINTN Index = 0; Index < Total; Index++) {
      VOID *Interface = NULL;
      if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiShellDynamicCommandProtocolGuid, &Interface)) ||
          Interface == NULL) {
        break;
      }
      Commands[(*Count)++] = (EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *)Interface;
    }
  }
  FreePool (Handles);
  return Commands;
}

// Word is "special", a pattern, or the name of a command.
BOOLEAN
HelpNamesCommands (const CHAR16 *Word)
{
  // A value ending in a blank gives an empty last word, which names nothing.
  if (*Word == 0) {
    return FALSE;
  }
  if (HelpCollate (Word, u"special") == 0 || StrStr (Word, u"*") != NULL || StrStr (Word, u"?") != NULL) {
    return TRUE;
  }
  return ShellCmdIsOnCommandList (Word) || ShellCmdFindDynamicCommand (Word) != NULL;
}

SHELL_STATUS
HelpRun (const ShellOptionPackage *Package)
{
  BOOLEAN Usage   = ShellLibGetOptionFlag (Package, u"-usage");
  BOOLEAN Section = ShellLibGetOptionFlag (Package, u"-section");
  BOOLEAN Verbose = ShellLibGetOptionFlag (Package, u"-verbose") || ShellLibGetOptionFlag (Package, u"-v");
  if (Usage && Section && Verbose) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_PARAM_CONFLICT, Level3HiiHandle, u"help");
    return SHELL_INVALID_PARAMETER;
  }
  if (ShellLibGetPositionalCount (Package) > 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_TOO_MANY, Level3HiiHandle, u"help");
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *Pattern  = ShellLibGetPositional (Package, 1);
  const CHAR16 *Sections = NULL;
  BOOLEAN       Brief    = FALSE;
  // "-section" takes every word after it, the command too ("help -section NAME ls"): a last
  // word that names commands is the pattern, not a section.
  CHAR16 *Split = NULL;
  if (Pattern == NULL && Section && ShellLibGetOptionValue (Package, u"-section") != NULL) {
    const CHAR16 *Value = ShellLibGetOptionValue (Package, u"-section");
    // The value belongs to Package and is const, so the cut is made in a copy. For "NAME ls" Last
    // ends on the blank at index 4; a NUL written there leaves "NAME" as the sections and "ls" as
    // the pattern. A single word has no blank, so Last stays NULL and the copy is dropped.
    Split               = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Value), Value));
    CHAR16 *Last        = NULL;
    for (CHAR16 *Walk = Split; Walk != NULL && *Walk != 0; Walk++) {
      Last = *Walk == u' ' ? Walk : Last;
    }
    if (Last != NULL && HelpNamesCommands (Last + 1)) {
      *Last   = 0;
      Pattern = Last + 1;
    } else if (Split != NULL) {
      FreePool (Split);
      Split = NULL;
    }
  }
  // Split is captured by value, so the guard has to come after its last assignment. Pattern and
  // Sections may point into this copy, hence it lives until HelpRun returns.
  SCOPE_GUARD FreeSplit ([Split] {
    if (Split != NULL) {
      FreePool (Split);
    }
  });
  // A bare help asks for the NAME section of all commands in brief form. With -? and no pattern
  // the page shown is that of help itself.
  if (Pattern == NULL && !ShellLibGetOptionFlag (Package, u"-?")) {
    Pattern  = u"*";
    Sections = u"NAME";
    Brief    = TRUE;
  } else {
    if (Pattern == NULL) {
      Pattern = u"help";
    }
    // Two of the three options may come together: -section goes before -usage, and -usage before
    // -verbose. With -verbose alone Sections stays NULL.
    if (Section) {
      Sections = Split != NULL ? Split : ShellLibGetOptionValue (Package, u"-section");
    } else if (Usage) {
      Sections = u"NAME,SYNOPSIS";
    } else if (!Verbose) {
      Sections = u"NAME,SYNOPSIS,OPTIONS,DESCRIPTION,EXAMPLES";
    }
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (HelpCollate (Pattern, u"special") == 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_HELP_SC_HEADER, Level3HiiHandle);
    EFI_STRING Table = HiiFetchString (Level3HiiHandle, STR_HELP_SC_DATA);
    if (Table != NULL) {
      // The table goes through %s because a percent sign in it would otherwise be read as a format
      // code.
      ShellLibPrintFormat (-1, -1, u"%s", Table);
      FreePool (Table);
    }
    return SHELL_SUCCESS;
  }

  CHAR16 *Names     = NULL;
  UINTN   NamesSize = 0;
  const LIST_ENTRY *Commands = ShellCmdGetCommandList ();
  for (LIST_ENTRY *Link = GetFirstNode (Commands); !IsNull (Commands, Link); Link = GetNextNode (Commands, Link)) {
    HelpInsertSortedName (&Names, &NamesSize, BASE_CR (Link, ShellCommandEntry, Link)->CommandString);
  }
  UINTN                                DynamicCount = 0;
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL **Dynamic      = HelpDynamicCommands (&DynamicCount);
  for (UINTN Index = 0; Index < DynamicCount; Index++) {
    HelpInsertSortedName (&Names, &NamesSize, Dynamic[Index]->CommandName);
  }

  BOOLEAN Found = FALSE;
  // Offset counts characters and NamesSize bytes. The 22-byte list "cd", "help", "ls" is visited
  // at 0, 3 and 8; the next offset, 11, stands for 22 bytes and ends the loop.
  for (UINTN Offset = 0; Names != NULL && Offset * sizeof (CHAR16) < NamesSize && Names[Offset] != u'\0';
       Offset += StrLen (Names + Offset) + 1) {
    if (ShellLibGetExecutionBreak ()) {
      break;
    }
    const CHAR16 *Name = Names + Offset;
    if (!HelpNameMatches (Name, Pattern)) {
      continue;
    }
    // Set by a matching name, before its page is printed, so the fallback after the loop runs only
    // when no name matched.
    Found             = TRUE;
    EFI_STATUS Status = ShellLibPrintCommandHelp (Name, Sections, Brief);
    if (!EFI_ERROR (Status)) {
      continue;
    }
    BOOLEAN Printed = FALSE;
    for (UINTN Index = 0; Index < DynamicCount && !ShellLibGetExecutionBreak (); Index++) {
      const CHAR16 *DynamicName = Dynamic[Index]->CommandName;
      if (DynamicName == NULL || !HelpNameMatches (DynamicName, Name)) {
        continue;
      }
      Status = ShellLibPrintCommandHelp (DynamicName, Sections, Brief);
      if (EFI_ERROR (Status)) {
        ShellLibPrintHii (-1, -1, NULL, Status == EFI_DEVICE_ERROR ? STR_HELP_INV : STR_HELP_NF, Level3HiiHandle,
                          DynamicName);
      } else {
        Printed = TRUE;
      }
    }
    if (!Printed) {
      ShellLibPrintHii (-1, -1, NULL, Status == EFI_DEVICE_ERROR ? STR_HELP_INV : STR_HELP_NF, Level3HiiHandle, Name);
    }
  }
  if (!Found) {
    // The word fits no listed command, but a page may still exist under that name, so it is tried
    // as typed before SHELL_NOT_FOUND is given.
    EFI_STATUS Status = ShellLibPrintCommandHelp (Pattern, Sections, FALSE);
    if (EFI_ERROR (Status)) {
      ShellLibPrintHii (-1, -1, NULL, Status == EFI_DEVICE_ERROR ? STR_HELP_INV : STR_HELP_NF, Level3HiiHandle,
                        Pattern);
      Result = SHELL_NOT_FOUND;
    }
  }
  if (StrCmp (Pattern, u"*") == 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_HELP_COMMAND, Level3HiiHandle);
  }
  if (Names != NULL) {
    FreePool (Names);
  }
  if (Dynamic != NULL) {
    FreePool (Dynamic);
  }
  return Result;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunHelp (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  Level3Reinitialize (TRUE);
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level3ParseCommandLine (u"help", mHelpOptions, &Package);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  Result = HelpRun (Package);
  ShellLibFreeOptionPackage (Package);
  return Result;
}
