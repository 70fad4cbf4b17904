// The command library's vocabulary and run state: built-in commands with their profiles,
// dynamic commands, built-in aliases, the script stack, the exit request and the collation that
// every case-insensitive comparison of the library uses.
#include "shell/cmdlib/ShellMapList.h"

#include <Guid/GlobalVariable.h>
#include <support/DebugLib.h>
#include <support/SortLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Keeps the shell's commands and aliases in two sorted lists and its running scripts in a stack,
// all as process-wide state of this file. ShellCmdLibConstructor must run first: it resets the
// state and picks the collation on which sorting and lookups depend. Registration copies the
// strings and inserts them in order, and lookups walk the lists, while dynamic commands are
// searched for in the protocol database. ShellCmdLibDestructor frees what the lists and the stack
// own.
LIST_ENTRY mCommandList = { &mCommandList, &mCommandList };
LIST_ENTRY mAliasList   = { &mAliasList, &mAliasList };
LIST_ENTRY mScriptStack = { &mScriptStack, &mScriptStack };
BOOLEAN    mExitRequested;
BOOLEAN    mExitScriptOnly;
UINT64     mExitCode;

// StrSize counts bytes with the NUL, so the copy is terminated. String must not be null, and the
// caller frees the result.
CHAR16 *
Duplicate (const CHAR16 *String)
{
  return static_cast<CHAR16 *> (AllocateCopyPool (StrSize (String), String));
}

// <0, 0, >0 ignoring case, through the library's collation (the sort library's without one).
INTN
CompareNoCase (const CHAR16 *Left, const CHAR16 *Right)
{
  if (gShellCmdUnicodeCollation != NULL) {
    return gShellCmdUnicodeCollation->StriColl (gShellCmdUnicodeCollation, const_cast<CHAR16 *> (Left),
                                                const_cast<CHAR16 *> (Right));
  }
  // The sort library's comparison takes pointers to the elements, here the addresses of the two
  // string pointers.
  return CompareStringsNoCase (&Left, &Right);
}

// Puts Link at the front of List and moves it back past every entry whose key sorts before it.
template <typename KeyOf>
VOID
InsertSorted (LIST_ENTRY *List, LIST_ENTRY *Link, KeyOf Key)
{
  InsertHeadList (List, Link);
  // Next is fetched again from Link each time, because a swap gives Link a new neighbour.
  // Inserting "dir" into "cls", "ls" starts as dir, cls, ls; cls moves in front, then ls sorts
  // after dir and the loop stops.
  for (LIST_ENTRY *Next = GetNextNode (List, Link); !IsNull (List, Next); Next = GetNextNode (List, Link)) {
    INTN Order = CompareNoCase (Key (Link), Key (Next));
    if (Order < 0) {
      break;
    }
    if (Order > 0) {
      // Swap: Next goes before Link.
      RemoveEntryList (Next);
      // InsertTailList with an entry in place of the head puts Next directly before that entry.
      InsertTailList (Link, Next);
    } else {
      break;   // an equal key stays in front of the one already listed
    }
  }
}

ShellCommandEntry *
CommandOf (const LIST_ENTRY *Link)
{
  return BASE_CR (Link, ShellCommandEntry, Link);
}

ShellAliasEntry *
AliasOf (const LIST_ENTRY *Link)
{
  return BASE_CR (Link, ShellAliasEntry, Link);
}

// Appends ";Profile;" (or "Profile;" to a list that exists) unless the list holds Profile already.
EFI_STATUS
AddProfile (const CHAR16 *Profile)
{
  if (*Profile == u'\0' || (mProfileList != NULL && StrStr (mProfileList, Profile) != NULL)) {
    return EFI_SUCCESS;
  }
  UINTN Used   = mProfileList == NULL ? 0 : StrLen (mProfileList);
  // Counts the leading semicolon of a new list, the closing one and the NUL. A first profile "abc"
  // needs 0 + 1 + 3 + 2 = 6 characters, or 12 bytes, for ";abc;". Adding "de" later needs 5 + 0 +
  // 2 + 2 = 9.
  UINTN Needed = (Used + (mProfileList == NULL ? 1 : 0) + StrLen (Profile) + 2) * sizeof (CHAR16);
  if (Needed > mProfileListSize) {
    // Takes twice the need, so that several profiles can follow without another reallocation.
    UINTN   NewSize = Needed * 2;
    CHAR16 *Grown   = static_cast<CHAR16 *> (ReallocatePool (mProfileListSize, NewSize, mProfileList));
    if (Grown == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    // A first allocation holds no string yet, and StrCatS needs a terminated one to append to.
    if (mProfileList == NULL) {
      Grown[0] = u'\0';
    }
    // The globals change only once the memory is there, so a failed growth leaves the old list in
    // use.
    mProfileList     = Grown;
    mProfileListSize = NewSize;
  }
  if (Used == 0) {
    StrCatS (mProfileList, mProfileListSize / sizeof (CHAR16), u";");
  }
  StrCatS (mProfileList, mProfileListSize / sizeof (CHAR16), Profile);
  StrCatS (mProfileList, mProfileListSize / sizeof (CHAR16), u";");
  return EFI_SUCCESS;
}

}  // namespace

// ---- Set-up ----------------------------------------------------------------------------------

EFI_STATUS
ShellCmdLibInitialize ()
{
  CHAR8 *PlatformLang = EfiLibGetPlatformLanguage ();
  // A collation that is already set is kept, so calling this again does not change the order the
  // lists were sorted in.
  if (gShellCmdUnicodeCollation == NULL) {
    EFI_HANDLE *Handles = NULL;
    UINTN       Count   = 0;
    if (!EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiUnicodeCollation2ProtocolGuid, NULL, &Count, &Handles))) {
      EFI_UNICODE_COLLATION_PROTOCOL *First = NULL;
      for (UINTN Index = 0; Index < Count && gShellCmdUnicodeCollation == NULL; Index++) {
        EFI_UNICODE_COLLATION_PROTOCOL *Collation = NULL;
        if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiUnicodeCollation2ProtocolGuid,
                                            reinterpret_cast<VOID **> (&Collation))) ||
            Collation == NULL) {
          continue;
        }
        // Remembers the first usable collation as the fallback for the case that none matches the
        // language.
        if (First == NULL) {
          First = Collation;
        }
        if (PlatformLang != NULL && Collation->SupportedLanguages != NULL) {
          // FALSE selects language codes of the "en-US" form. The returned string serves only as a
          // yes or no and is freed at once.
          CHAR8 *Best = EfiLibBestLanguage (Collation->SupportedLanguages, FALSE, PlatformLang, NULL);
          if (Best != NULL) {
            gShellCmdUnicodeCollation = Collation;
            FreePool (Best);
          }
        }
      }
      // Without "PlatformLang", or with no collation of that language, the first one serves.
      if (gShellCmdUnicodeCollation == NULL) {
        gShellCmdUnicodeCollation = First;
      }
      FreePool (Handles);
    }
  }
  FreePool (PlatformLang);
  // Fails only when no collation was found at all; a mismatch in language alone still succeeds
  // through the fallback.
  return gShellCmdUnicodeCollation != NULL ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// Resets the lists and the profile list without freeing anything, so whatever an earlier run
// registered must have gone through ShellCmdLibDestructor before. Commands and aliases can be
// registered only after this call, since it would drop earlier ones.
EFI_STATUS
ShellCmdLibConstructor (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  InitializeListHead (&ShellMapList);
  InitializeListHead (&mCommandList);
  InitializeListHead (&mAliasList);
  InitializeListHead (&mScriptStack);
  ShellCurrentMapping = NULL;
  ShellEchoState      = TRUE;
  mExitRequested      = FALSE;
  mExitScriptOnly     = FALSE;
  mExitCode           = 0;
  mProfileList        = NULL;
  mProfileListSize    = 0;
  return ShellCmdLibInitialize ();
}

EFI_STATUS
ShellCmdLibDestructor (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  while (!IsListEmpty (&mCommandList)) {
    ShellCommandEntry *Entry = CommandOf (GetFirstNode (&mCommandList));
    RemoveEntryList (&Entry->Link);
    FreePool (Entry->CommandString);
    FreePool (Entry);
  }
  while (!IsListEmpty (&mAliasList)) {
    ShellAliasEntry *Entry = AliasOf (GetFirstNode (&mAliasList));
    RemoveEntryList (&Entry->Link);
    FreePool (Entry->CommandString);
    FreePool (Entry->Alias);
    FreePool (Entry);
  }
  // Each call pops and deletes the top script and returns the one below it, so the loop ends when
  // the stack is empty.
  while (ShellCmdSetNewScript (NULL) != NULL) {
  }
  ShellCmdFreeMapList ();
  ShellCmdFreeFileHandleList ();
  FreePool (mProfileList);
  mProfileList              = NULL;
  mProfileListSize          = 0;
  // Cleared so that the next ShellCmdLibInitialize searches again; it would otherwise keep this
  // pointer.
  gShellCmdUnicodeCollation = NULL;
  ShellCurrentMapping       = NULL;
  return EFI_SUCCESS;
}

// ---- Commands, aliases, profiles -------------------------------------------------------------

EFI_STATUS
ShellCmdRegisterCommand (const CHAR16 *CommandString, ShellCommandHandler CommandHandler,
                         ShellGetManFileName GetManFileName, UINTN MinimumSupportLevel, const CHAR16 *ProfileName,
                         BOOLEAN CanChangeLastError, EFI_HII_HANDLE HiiHandle, EFI_STRING_ID HelpStringId)
{
  ASSERT_RETURN (CommandString != NULL && CommandHandler != NULL && GetManFileName != NULL && ProfileName != NULL, EFI_INVALID_PARAMETER);
  if (MinimumSupportLevel > SHELL_SUPPORT_LEVEL) {
    return EFI_UNSUPPORTED;
  }
  // Covers built-in and dynamic commands, ignoring case, so a name can be registered once only,
  // whichever way it is spelt.
  if (ShellCmdIsOnCommandList (CommandString)) {
    return EFI_ALREADY_STARTED;
  }
  auto *Entry = static_cast<ShellCommandEntry *> (AllocateZeroPool (sizeof (ShellCommandEntry)));
  CHAR16 *Name = Duplicate (CommandString);
  if (Entry == NULL || Name == NULL) {
    FreePool (Entry);
    FreePool (Name);
    return EFI_OUT_OF_RESOURCES;
  }
  // Done before the command is linked in, so a failure here can free the entry without touching
  // the list.
  if (EFI_ERROR (AddProfile (ProfileName))) {
    FreePool (Entry);
    FreePool (Name);
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->CommandString  = Name;
  Entry->GetManFileName = GetManFileName;
  Entry->CommandHandler = CommandHandler;
  Entry->LastError      = CanChangeLastError;
  Entry->HiiHandle      = HiiHandle;
  Entry->ManFormatHelp  = HelpStringId;
  // Inserted only when its name is set, because the sort key is read from the entry itself.
  InsertSorted (&mCommandList, &Entry->Link, [] (LIST_ENTRY *Link) { return CommandOf (Link)->CommandString; });
  return EFI_SUCCESS;
}

// Returns the registry's own entry, which the caller must not free and which stays valid until the
// destructor runs. A null name finds nothing.
const ShellCommandEntry *
ShellCmdFindCommand (const CHAR16 *CommandString)
{
  if (CommandString == NULL) {
    return NULL;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&mCommandList); !IsNull (&mCommandList, Link);
       Link = GetNextNode (&mCommandList, Link)) {
    if (CompareNoCase (CommandOf (Link)->CommandString, CommandString) == 0) {
      return CommandOf (Link);
    }
  }
  return NULL;
}

BOOLEAN
ShellCmdIsOnCommandList (const CHAR16 *CommandString)
{
  if (CommandString == NULL) {
    return FALSE;
  }
  return ShellCmdFindCommand (CommandString) != NULL || ShellCmdFindDynamicCommand (CommandString) != NULL;
}

const LIST_ENTRY *
ShellCmdGetCommandList ()
{
  return &mCommandList;
}

// Searches the protocol database on every call, so a command counts as soon as its protocol is
// installed and no longer once it is removed.
EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *
ShellCmdFindDynamicCommand (const CHAR16 *CommandString)
{
  if (CommandString == NULL) {
    return NULL;
  }
  EFI_HANDLE *Handles = EfiLibLocateHandles (&gEfiShellDynamicCommandProtocolGuid);
  if (Handles == NULL) {
    return NULL;
  }
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Found = NULL;
  // The handle array ends with a null handle, and the loop also stops at the first match.
  for (EFI_HANDLE *Handle = Handles; *Handle != NULL && Found == NULL; Handle++) {
    EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Command = NULL;
    if (!EFI_ERROR (gBS->HandleProtocol (*Handle, &gEfiShellDynamicCommandProtocolGuid,
                                         reinterpret_cast<VOID **> (&Command))) &&
        Command != NULL && Command->CommandName != NULL && CompareNoCase (CommandString, Command->CommandName) == 0) {
      Found = Command;
    }
  }
  // Only the array of handles is freed; the interface returned belongs to whoever installed it.
  FreePool (Handles);
  return Found;
}

// Takes copies of both strings, so the caller keeps its own. Names are not checked for duplicates:
// an equal alias goes in front of the one already listed.
EFI_STATUS
ShellCmdRegisterAlias (const CHAR16 *Command, const CHAR16 *Alias)
{
  ASSERT_RETURN (Command != NULL && Alias != NULL, EFI_INVALID_PARAMETER);
  auto   *Entry       = static_cast<ShellAliasEntry *> (AllocateZeroPool (sizeof (ShellAliasEntry)));
  CHAR16 *CommandCopy = Duplicate (Command);
  CHAR16 *AliasCopy   = Duplicate (Alias);
  if (Entry == NULL || CommandCopy == NULL || AliasCopy == NULL) {
    FreePool (Entry);
    FreePool (CommandCopy);
    FreePool (AliasCopy);
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->CommandString = CommandCopy;
  Entry->Alias         = AliasCopy;
  InsertSorted (&mAliasList, &Entry->Link, [] (LIST_ENTRY *Link) { return AliasOf (Link)->Alias; });
  return EFI_SUCCESS;
}

// Matches either half of a pair, ignoring case. After registering "dir" with the alias "ls", both
// "DIR" and "LS" give TRUE.
BOOLEAN
ShellCmdIsOnAliasList (const CHAR16 *Name)
{
  if (Name == NULL) {
    return FALSE;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&mAliasList); !IsNull (&mAliasList, Link); Link = GetNextNode (&mAliasList, Link)) {
    if (CompareNoCase (AliasOf (Link)->CommandString, Name) == 0 || CompareNoCase (AliasOf (Link)->Alias, Name) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

const LIST_ENTRY *
ShellCmdGetAliasList ()
{
  return &mAliasList;
}

// ---- Scripts, exit, echo ---------------------------------------------------------------------

ShellScriptFile *
ShellCmdGetCurrentScript ()
{
  if (IsListEmpty (&mScriptStack)) {
    return NULL;
  }
  return BASE_CR (GetFirstNode (&mScriptStack), ShellScriptStackEntry, Link)->Data;
}

// Pushes a script or, given null, pops and deletes the top one, and returns the script then on
// top. The stack owns a pushed script, so it and its parts must come from the pool and the caller
// must not free it.
ShellScriptFile *
ShellCmdSetNewScript (ShellScriptFile *Script)
{
  if (Script != NULL) {
    auto *Node = static_cast<ShellScriptStackEntry *> (AllocateZeroPool (sizeof (ShellScriptStackEntry)));
    if (Node == NULL) {
      // Nothing was pushed, so the script still belongs to the caller.
      return NULL;
    }
    Node->Data = Script;
    InsertHeadList (&mScriptStack, &Node->Link);
  } else if (!IsListEmpty (&mScriptStack)) {
    // The node is unlinked before its script is deleted, so the stack never shows a freed script
    // as the current one.
    auto *Node = BASE_CR (GetFirstNode (&mScriptStack), ShellScriptStackEntry, Link);
    RemoveEntryList (&Node->Link);
    ShellCmdDeleteScript (Node->Data);
    FreePool (Node);
  }
  return ShellCmdGetCurrentScript ();
}

// Frees the record and everything it points to: arguments, lines, loop variables and name. The
// script must already be off the stack.
VOID
ShellCmdDeleteScript (ShellScriptFile *Script)
{
  if (Script == NULL) {
    return;
  }
  if (Script->Argv != NULL) {
    for (UINTN Index = 0; Index < Script->Argc; Index++) {
      FreePool (Script->Argv[Index]);
    }
    FreePool (Script->Argv);
  }
  // A record whose lists were never initialised has none to free.
  if (Script->LineList.ForwardLink != NULL) {
    while (!IsListEmpty (&Script->LineList)) {
      auto *Line = BASE_CR (GetFirstNode (&Script->LineList), ShellScriptLine, Link);
      // Unlinked before it is freed, because the loop takes its next entry from the head of the
      // list.
      RemoveEntryList (&Line->Link);
      FreePool (Line->Text);
      FreePool (Line->FlowData);
      FreePool (Line);
    }
  }
  if (Script->LoopVariables.ForwardLink != NULL) {
    while (!IsListEmpty (&Script->LoopVariables)) {
      auto *Variable = BASE_CR (GetFirstNode (&Script->LoopVariables), ShellLoopVariable, Link);
      RemoveEntryList (&Variable->Link);
      FreePool (Variable->Name);
      FreePool (Variable->Value);
      FreePool (Variable);
    }
  }
  FreePool (Script->ScriptName);
  FreePool (Script);
}

// Works as a switch: a second call withdraws the request. After (TRUE, 5) an exit of the script
// alone is pending with code 5; a following (FALSE, 0) leaves no request and code 0.
VOID
ShellCmdRegisterExit (BOOLEAN ScriptOnly, UINT64 ExitCode)
{
  mExitRequested  = !mExitRequested;
  mExitScriptOnly = mExitRequested ? ScriptOnly : FALSE;
  mExitCode       = ExitCode;
}

BOOLEAN
ShellCmdGetExit ()
{
  return mExitRequested;
}

// FALSE can mean an exit from the whole shell or no request at all, so ShellCmdGetExit has to be
// asked as well.
BOOLEAN
ShellCmdGetScriptExit ()
{
  return mExitScriptOnly;
}

// Holds the code of the latest ShellCmdRegisterExit call, even one that withdrew the request, and
// 0 before the first.
UINT64
ShellCmdGetExitCode ()
{
  return mExitCode;
}
