// The mode command: list the console's text modes or select one by its size.
#include "shell/commands/debug/debug1/Debug1Commands.h"

#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr ShellOptionItem mNoOptions[] = { { nullptr, ShellOptionFlag } };
constexpr const CHAR16   *mName        = u"mode";

SHELL_STATUS
ListModes ()
{
  ShellLibPrintHii (-1, -1, NULL, STR_MODE_LIST_HEAD, Debug1HiiHandle);
  for (INT32 Mode = 0; Mode < gST->ConOut->Mode->MaxMode; Mode++) {
    UINTN Columns = 0, Rows = 0;
    if (!EFI_ERROR (gST->ConOut->QueryMode (gST->ConOut, (UINTN)Mode, &Columns, &Rows))) {
      ShellLibPrintHii (-1, -1, NULL, STR_MODE_LIST_ITEM, Debug1HiiHandle, Columns, Rows,
                        Mode == gST->ConOut->Mode->Mode ? u'*' : u' ');
    }
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
SetMode (const CHAR16 *ColumnsText, const CHAR16 *RowsText)
{
  UINT64 Columns = 0, Rows = 0;
  BOOLEAN Valid  = Debug1ReadNumber (ColumnsText, &Columns);
  if (!Valid) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, ColumnsText);
  } else if (!(Valid = Debug1ReadNumber (RowsText, &Rows))) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, RowsText);
  }
  for (INT32 Mode = 0; Valid && Mode < gST->ConOut->Mode->MaxMode; Mode++) {
    UINTN ModeColumns = 0, ModeRows = 0;
    if (EFI_ERROR (gST->ConOut->QueryMode (gST->ConOut, (UINTN)Mode, &ModeColumns, &ModeRows)) ||
        ModeColumns != Columns || ModeRows != Rows) {
      continue;
    }
    if (EFI_ERROR (gST->ConOut->SetMode (gST->ConOut, (UINTN)Mode))) {
      ShellLibPrintHii (-1, -1, NULL, STR_MODE_SET_FAIL, Debug1HiiHandle, mName);
      return SHELL_INVALID_PARAMETER;
    }
    return SHELL_SUCCESS;
  }
  ShellLibPrintHii (-1, -1, NULL, STR_MODE_NO_MATCH, Debug1HiiHandle, mName);
  return SHELL_INVALID_PARAMETER;
}

SHELL_STATUS
RunMode (const ShellOptionPackage *Package)
{
  UINTN Count = ShellLibGetPositionalCount (Package);
  if (Count > 3) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_MANY, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  if (Count == 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_FEW, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  if (Count < 2) {
    return ListModes ();
  }
  return SetMode (ShellLibGetPositional (Package, 1), ShellLibGetPositional (Package, 2));
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunMode (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Debug1RunCommand (mName, mNoOptions, TRUE, RunMode);
}
