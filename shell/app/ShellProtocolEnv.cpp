// The shell protocol's members for variables, aliases, GUID names and help text.
#include <shell/app/ShellProtocol.h>

#include <shell/app/ShellEnvVar.h>
#include <shell/app/ShellInfo.h>
#include <shell/app/ShellManParser.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>

#include <Protocol/UnicodeCollation.h>

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINT32 kVolatileAtts    = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNonVolatileAtts = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_NON_VOLATILE;
constexpr UINTN  kFirstNameSize   = 128;

constexpr const CHAR16 *kReadOnlyNames[] = {
  u"cwd", u"lasterror", u"profiles", u"uefishellsupport", u"uefishellversion", u"uefiversion",
};

UINT32
AttributesFor (BOOLEAN Volatile)
{
  return Volatile ? kVolatileAtts : kNonVolatileAtts;
}

template <typename T>
T *
PendingFree (T *Buffer)
{
  return static_cast<T *> (ShellAddPendingFree (Buffer));
}

BOOLEAN
IsReadOnlyName (const CHAR16 *Name)
{
  for (const CHAR16 *ReadOnly : kReadOnlyNames) {
    if (StrCmp (Name, ReadOnly) == 0) {
      return TRUE;
    }
  }
  BOOLEAN NoNest = (ShellInfoObject.ShellInitSettings.StartFlags & SHELL_START_NO_NEST) != 0;
  return !NoNest && StrCmp (Name, u"nonesting") == 0;
}

// A copy with 'A'..'Z' lowered; NULL without memory.
CHAR16 *
LowerCaseCopy (const CHAR16 *Text)
{
  auto *Copy = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Text), Text));
  if (Copy == NULL) {
    return NULL;
  }
  for (CHAR16 *Character = Copy; *Character != u'\0'; Character++) {
    if (*Character >= u'A' && *Character <= u'Z') {
      *Character = (CHAR16)(*Character - u'A' + u'a');
    }
  }
  return Copy;
}

// Writes Text (with its terminator when WithTerminator) as the variable Name. An existing variable
// with other attributes is deleted first, as the firmware wants; when the new value cannot then be
// written the old one is put back, so a failure never loses it.
EFI_STATUS
ReplaceVariable (const CHAR16 *Name, EFI_GUID *Guid, UINT32 Atts, const CHAR16 *Text, BOOLEAN WithTerminator)
{
  UINTN      Extra   = WithTerminator ? sizeof (CHAR16) : 0;
  UINT32     OldAtts = 0;
  CHAR16    *Old     = ShellReadVariable (Name, Guid, &OldAtts);
  EFI_STATUS Status  = EFI_SUCCESS;
  BOOLEAN    Moved   = Old != NULL && (OldAtts & EFI_VARIABLE_NON_VOLATILE) != (Atts & EFI_VARIABLE_NON_VOLATILE);
  if (Moved) {
    Status = gRT->SetVariable (const_cast<CHAR16 *> (Name), Guid, 0, 0, NULL);
  }
  if (!EFI_ERROR (Status)) {
    Status = gRT->SetVariable (const_cast<CHAR16 *> (Name), Guid, Atts, StrLen (Text) * sizeof (CHAR16) + Extra,
                               const_cast<CHAR16 *> (Text));
    if (EFI_ERROR (Status) && Moved) {
      gRT->SetVariable (const_cast<CHAR16 *> (Name), Guid, OldAtts, StrLen (Old) * sizeof (CHAR16) + Extra, Old);
    }
  }
  FreePool (Old);
  return Status;
}

}  // namespace

CHAR16 *
ShellReadVariable (const CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes)
{
  UINTN  Size = 0;
  UINT32 Atts = 0;
  if (gRT->GetVariable (const_cast<CHAR16 *> (Name), Guid, &Atts, &Size, NULL) != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  auto *Value = static_cast<CHAR16 *> (AllocateZeroPool (Size + sizeof (CHAR16)));
  if (Value == NULL) {
    return NULL;
  }
  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *> (Name), Guid, &Atts, &Size, Value))) {
    FreePool (Value);
    return NULL;
  }
  if (Attributes != NULL) {
    *Attributes = Atts;
  }
  return Value;
}

INTN
ShellCompareNoCase (const CHAR16 *Left, const CHAR16 *Right)
{
  if (gShellCmdUnicodeCollation != NULL) {
    return gShellCmdUnicodeCollation->StriColl (gShellCmdUnicodeCollation, const_cast<CHAR16 *> (Left),
                                                const_cast<CHAR16 *> (Right));
  }
  return StrCmp (Left, Right);
}

// ---- Environment -------------------------------------------------------------------------------

const CHAR16 *EFIAPI
EfiShellGetEnv (const CHAR16 *Name)
{
  return EfiShellGetEnvEx (Name, NULL);
}

const CHAR16 *EFIAPI
EfiShellGetEnvEx (const CHAR16 *Name, UINT32 *Attributes)
{
  if (Name == NULL) {
    UINTN Size = 2 * sizeof (CHAR16);
    for (LIST_ENTRY *Link = GetFirstNode (&ShellEnvCache); !IsNull (&ShellEnvCache, Link);
         Link = GetNextNode (&ShellEnvCache, Link)) {
      Size += StrSize (BASE_CR (Link, ShellEnvVarNode, Link)->Key);
    }
    auto *Names = static_cast<CHAR16 *> (AllocateZeroPool (Size));
    if (Names == NULL) {
      return NULL;
    }
    CHAR16 *Next = Names;
    for (LIST_ENTRY *Link = GetFirstNode (&ShellEnvCache); !IsNull (&ShellEnvCache, Link);
         Link = GetNextNode (&ShellEnvCache, Link)) {
      const CHAR16 *Key = BASE_CR (Link, ShellEnvVarNode, Link)->Key;
      CopyMem (Next, Key, StrSize (Key));
      Next += StrLen (Key) + 1;
    }
    return PendingFree (Names);
  }
  ShellEnvVarNode *Node = ShellEnvCacheFind (Name);
  if (Node != NULL) {
    if (Attributes != NULL) {
      *Attributes = Node->Atts;
    }
    return PendingFree (static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Node->Val), Node->Val)));
  }
  CHAR16 *Value = ShellReadVariable (Name, &ShellVariableGuid, Attributes);
  if (Value == NULL) {
    return NULL;
  }
  // Set by another program: the whole cache is read again.
  ShellEnvListFree (&ShellEnvCache);
  ShellEnvCacheInitialize ();
  EFI_STATUS Status = ShellEnvListLoad (&ShellEnvCache);
  ASSERT_EFI_ERROR (Status);
  return PendingFree (Value);
}

EFI_STATUS EFIAPI
EfiShellSetEnv (const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile)
{
  if (Name == NULL || *Name == u'\0' || IsReadOnlyName (Name)) {
    return EFI_INVALID_PARAMETER;
  }
  return ShellInternalSetEnv (Name, Value, Volatile);
}

EFI_STATUS
ShellInternalSetEnv (const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile)
{
  if (Name == NULL || *Name == u'\0') {
    return EFI_INVALID_PARAMETER;
  }
  if (Value == NULL || *Value == u'\0') {
    EFI_STATUS Status = gRT->SetVariable (const_cast<CHAR16 *> (Name), &ShellVariableGuid, 0, 0, NULL);
    if (!EFI_ERROR (Status)) {
      ShellEnvCacheRemove (Name);
    }
    return Status;
  }
  // The old value stays stored and cached until the new one is written.
  UINT32     Atts   = AttributesFor (Volatile);
  EFI_STATUS Status = ReplaceVariable (Name, &ShellVariableGuid, Atts, Value, FALSE);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = ShellEnvCacheSet (Name, Value, StrSize (Value), Atts);
  if (EFI_ERROR (Status)) {
    ShellEnvCacheRemove (Name);   // the store holds the new value; the next read reloads it
  }
  return Status;
}

// ---- Aliases -----------------------------------------------------------------------------------

const CHAR16 *EFIAPI
EfiShellGetAlias (const CHAR16 *Alias, BOOLEAN *Volatile)
{
  if (Alias != NULL) {
    CHAR16 *Name = LowerCaseCopy (Alias);
    if (Name == NULL) {
      return NULL;
    }
    UINT32  Atts  = 0;
    CHAR16 *Value = ShellReadVariable (Name, &ShellAliasGuid, &Atts);
    FreePool (Name);
    if (Value != NULL && Volatile != NULL) {
      *Volatile = (Atts & EFI_VARIABLE_NON_VOLATILE) == 0;
    }
    return PendingFree (Value);
  }

  UINTN   NameSize = kFirstNameSize;
  auto   *Name     = static_cast<CHAR16 *> (AllocateZeroPool (NameSize));
  CHAR16 *List     = NULL;
  UINTN   ListChars = 0;   // without the terminator
  if (Name == NULL) {
    return NULL;
  }
  EFI_GUID Guid = {};
  for (;;) {
    UINTN      Size   = NameSize;
    EFI_STATUS Status = gRT->GetNextVariableName (&Size, Name, &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      UINTN NewSize = Size > NameSize * 2 ? Size : NameSize * 2;
      auto *Grown   = static_cast<CHAR16 *> (ReallocatePool (NameSize, NewSize, Name));   // keeps the last name
      if (Grown == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
      } else {
        Name     = Grown;
        NameSize = NewSize;
        continue;
      }
    }
    if (Status == EFI_NOT_FOUND) {
      break;
    }
    if (EFI_ERROR (Status)) {
      FreePool (Name);
      FreePool (List);
      return NULL;
    }
    if (!CompareGuid (&Guid, &ShellAliasGuid)) {
      continue;
    }
    UINTN Length   = StrLen (Name);
    UINTN OldSize  = List != NULL ? (ListChars + 1) * sizeof (CHAR16) : 0;
    UINTN NewChars = ListChars + Length + 1;   // the name and its ';'
    auto *Grown    = static_cast<CHAR16 *> (ReallocatePool (OldSize, (NewChars + 1) * sizeof (CHAR16), List));
    if (Grown == NULL) {
      FreePool (Name);
      FreePool (List);
      return NULL;
    }
    List = Grown;
    CopyMem (List + ListChars, Name, Length * sizeof (CHAR16));
    List[NewChars - 1] = u';';
    List[NewChars]     = u'\0';
    ListChars          = NewChars;
  }
  FreePool (Name);
  return PendingFree (List);
}

EFI_STATUS EFIAPI
EfiShellSetAlias (const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Replace, BOOLEAN Volatile)
{
  const CHAR16 *Named = Alias != NULL ? Alias : Command;
  if (Named != NULL && ShellCmdIsOnAliasList (Named)) {
    return EFI_ACCESS_DENIED;   // built-in aliases are neither changed nor deleted
  }
  if (Command == NULL || *Command == u'\0') {
    return EFI_INVALID_PARAMETER;
  }
  // Replace guards the alias being defined (not one that happens to be named like Command).
  if (Alias != NULL && !Replace && EfiShellGetAlias (Alias, NULL) != NULL) {
    return EFI_ACCESS_DENIED;
  }
  return ShellInternalSetAlias (Command, Alias, Volatile);
}

EFI_STATUS
ShellInternalSetAlias (const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Volatile)
{
  if (Command == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Name = LowerCaseCopy (Alias != NULL ? Alias : Command);
  if (Name == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Alias == NULL) {
    EFI_STATUS Status = gRT->SetVariable (Name, &ShellAliasGuid, 0, 0, NULL);
    FreePool (Name);
    return Status;
  }
  EFI_STATUS Status = ReplaceVariable (Name, &ShellAliasGuid, AttributesFor (Volatile), Command, TRUE);
  FreePool (Name);
  return Status;
}

// ---- GUID names ----------------------------------------------------------------------------------

EFI_STATUS EFIAPI
EfiShellRegisterGuidName (const EFI_GUID *Guid, const CHAR16 *GuidName)
{
  return HandleParsingRegisterGuidName (Guid, GuidName);
}

EFI_STATUS EFIAPI
EfiShellGetGuidName (const EFI_GUID *Guid, const CHAR16 **GuidName)
{
  if (Guid == NULL || GuidName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Name = HandleParsingGuidToName (Guid, NULL);
  if (Name == NULL || *Name == u'\0') {
    FreePool (Name);
    return EFI_NOT_FOUND;
  }
  Name = PendingFree (Name);
  if (Name == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  *GuidName = Name;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
EfiShellGetGuidFromName (const CHAR16 *GuidName, EFI_GUID *Guid)
{
  if (GuidName == NULL || Guid == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_GUID  *Found  = NULL;
  EFI_STATUS Status = HandleParsingGuidFromName (GuidName, NULL, &Found);
  if (!EFI_ERROR (Status) && Found != NULL) {
    CopyGuid (Guid, Found);
  }
  return Status;
}

// ---- Help text ---------------------------------------------------------------------------------

EFI_STATUS EFIAPI
EfiShellGetHelpText (const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText)
{
  if (Command == NULL || HelpText == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const LIST_ENTRY *Commands = ShellCmdGetCommandList ();
  for (const LIST_ENTRY *Link = Commands->ForwardLink; Link != Commands; Link = Link->ForwardLink) {
    const auto *Entry = BASE_CR (Link, ShellCommandEntry, Link);
    if (ShellCompareNoCase (Command, Entry->CommandString) != 0) {
      continue;
    }
    const CHAR16 *ManFile = Entry->GetManFileName != NULL ? Entry->GetManFileName () : NULL;
    if (ManFile != NULL) {
      return ShellProcessManFile (ManFile, Command, Sections, HelpText);
    }
    break;
  }
  UINTN Length = StrLen (Command);
  if (Length > 4 && Command[Length - 4] == u'.' && (Command[Length - 3] | 0x20) == u'e' &&
      (Command[Length - 2] | 0x20) == u'f' && (Command[Length - 1] | 0x20) == u'i') {
    auto *Base = static_cast<CHAR16 *> (AllocateZeroPool ((Length - 3) * sizeof (CHAR16)));
    if (Base == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem (Base, Command, (Length - 4) * sizeof (CHAR16));
    EFI_STATUS Status = ShellProcessManFile (Base, Base, Sections, HelpText);
    FreePool (Base);
    return Status;
  }
  return ShellProcessManFile (Command, Command, Sections, HelpText);
}
