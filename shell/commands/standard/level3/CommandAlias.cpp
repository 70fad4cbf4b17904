// alias [-d name | -v name command | name [command]]: lists, shows, sets or deletes aliases.
#include "shell/commands/standard/level3/Level3Frame.h"

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

constexpr ShellOptionItem mAliasOptions[] = {
  { u"-v", ShellOptionFlag },
  { u"-d", ShellOptionValue },
  { nullptr, ShellOptionFlag },
};

SHELL_STATUS
AliasSetOne (const CHAR16 *CommandText, const CHAR16 *AliasName, BOOLEAN Replace, BOOLEAN Volatile)
{
  EFI_STATUS Status = gEfiShellProtocol->SetAlias (CommandText, AliasName, Replace, Volatile);
  if (!EFI_ERROR (Status)) {
    return SHELL_SUCCESS;
  }
  if (Status == EFI_ACCESS_DENIED) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_ACCESS_DENIED, Level3HiiHandle, u"alias");
    return SHELL_ACCESS_DENIED;
  }
  if (Status == EFI_NOT_FOUND) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_NOT_EXIST, Level3HiiHandle, u"alias", CommandText);
    return SHELL_NOT_FOUND;
  }
  ShellLibPrintHii (-1, -1, NULL, STR_L3_STATUS, Level3HiiHandle, u"alias", Status);
  return SHELL_DEVICE_ERROR;
}

SHELL_STATUS
AliasPrintOne (const CHAR16 *AliasName)
{
  BOOLEAN       Volatile = FALSE;
  const CHAR16 *Command  = gEfiShellProtocol->GetAlias (AliasName, &Volatile);
  if (Command == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_PARAM_INV, Level3HiiHandle, u"alias", AliasName);
    return SHELL_INVALID_PARAMETER;
  }
  if (ShellCmdIsOnAliasList (AliasName)) {
    Volatile = FALSE;
  }
  ShellLibPrintHii (-1, -1, NULL, STR_ALIAS_OUTPUT, Level3HiiHandle, Volatile ? u'*' : u' ', AliasName, Command);
  return SHELL_SUCCESS;
}

SHELL_STATUS
AliasPrintAll ()
{
  const CHAR16 *List = gEfiShellProtocol->GetAlias (NULL, NULL);
  if (List == NULL) {
    return SHELL_SUCCESS;
  }
  CHAR16 *Copy = (CHAR16 *)AllocateCopyPool (StrSize (List), List);
  if (Copy == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  for (CHAR16 *Walker = Copy; *Walker != u'\0';) {
    CHAR16 *End = Walker;
    while (*End != u'\0' && *End != u';') {
      End++;
    }
    BOOLEAN Last = *End == u'\0';
    *End         = u'\0';
    if (*Walker != u'\0') {
      Result = AliasPrintOne (Walker);
    }
    if (Last) {
      break;
    }
    Walker = End + 1;
  }
  FreePool (Copy);
  return Result;
}

SHELL_STATUS
AliasRun (const ShellOptionPackage *Package)
{
  UINTN         Count = ShellLibGetPositionalCount (Package);
  const CHAR16 *Name  = ShellLibGetPositional (Package, 1);
  const CHAR16 *Text  = ShellLibGetPositional (Package, 2);
  BOOLEAN       Vol   = ShellLibGetOptionFlag (Package, u"-v");
  if (ShellLibGetOptionFlag (Package, u"-d")) {
    const CHAR16 *Delete = ShellLibGetOptionValue (Package, u"-d");
    if (Vol || Count > 1) {
      ShellLibPrintHii (-1, -1, NULL, STR_L3_TOO_MANY, Level3HiiHandle, u"alias");
      return SHELL_INVALID_PARAMETER;
    }
    if (Delete == NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_L3_TOO_FEW, Level3HiiHandle, u"alias");
      return SHELL_INVALID_PARAMETER;
    }
    return AliasSetOne (Delete, NULL, TRUE, FALSE);
  }
  if (Vol && Count < 3) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_TOO_FEW, Level3HiiHandle, u"alias");
    return SHELL_INVALID_PARAMETER;
  }
  if (Count > 3) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_TOO_MANY, Level3HiiHandle, u"alias");
    return SHELL_INVALID_PARAMETER;
  }
  if (Count <= 1) {
    return AliasPrintAll ();
  }
  if (Count == 2) {
    return AliasPrintOne (Name);
  }
  // The command text loses one pair of enclosing quotes.
  UINTN   Length  = StrLen (Text);
  CHAR16 *Command = (CHAR16 *)AllocateCopyPool (StrSize (Text), Text);
  if (Command == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  if (Length >= 2 && Command[0] == u'"' && Command[Length - 1] == u'"') {
    Command[Length - 1] = u'\0';
    CopyMem (Command, Command + 1, (Length - 1) * sizeof (CHAR16));
  }
  SHELL_STATUS Result = AliasSetOne (Command, Name, FALSE, Vol);
  FreePool (Command);
  return Result;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunAlias (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  Level3Reinitialize (TRUE);
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level3ParseCommandLine (u"alias", mAliasOptions, &Package);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  Result = gEfiShellProtocol == NULL ? SHELL_UNSUPPORTED : AliasRun (Package);
  ShellLibFreeOptionPackage (Package);
  return Result;
}
