// cls [background [foreground]] | -sfo: clears the console, optionally with new colours.
#include "shell/commands/standard/level3/Level3Frame.h"

#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr ShellOptionItem mClsOptions[] = {
  { u"-sfo", ShellOptionFlag },
  { nullptr, ShellOptionFlag },
};

BOOLEAN
IsDecimalDigit (CHAR16 Character)
{
  return Character >= u'0' && Character <= u'9';
}

SHELL_STATUS
ClsRun (const ShellOptionPackage *Package)
{
  UINTN                            Count  = ShellLibGetPositionalCount (Package);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  UINTN                            Current = ConOut != NULL && ConOut->Mode != NULL ? (UINTN)ConOut->Mode->Attribute : 0x07;
  if (ShellLibGetOptionFlag (Package, u"-sfo")) {
    if (Count > 1) {
      ShellLibPrintHii (-1, -1, NULL, STR_L3_TOO_MANY, Level3HiiHandle, u"cls");
      return SHELL_INVALID_PARAMETER;
    }
    ShellLibPrintHii (-1, -1, NULL, STR_L3_SFO_HEADER, Level3HiiHandle, u"cls");
    ShellLibPrintHii (-1, -1, NULL, STR_CLS_OUTPUT_SFO, Level3HiiHandle, (INT32)Current, (INT32)(Current & 0x0F),
                      (INT32)((Current >> 4) & 0x07));
    return SHELL_SUCCESS;
  }
  if (Count <= 1) {
    ConOut->ClearScreen (ConOut);
    return SHELL_SUCCESS;
  }
  if (Count > 3) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_TOO_MANY, Level3HiiHandle, u"cls");
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *BackText = ShellLibGetPositional (Package, 1);
  if (StrLen (BackText) != 1 || !IsDecimalDigit (BackText[0]) || ShellLibStringToUintn (BackText) > 7) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_PARAM_INV, Level3HiiHandle, u"cls", BackText);
    return SHELL_INVALID_PARAMETER;
  }
  UINTN Background = ShellLibStringToUintn (BackText);
  UINTN Foreground = Current & 0x0F;
  if (Count == 3) {
    const CHAR16 *ForeText = ShellLibGetPositional (Package, 2);
    if (StrLen (ForeText) > 2 || !IsDecimalDigit (ForeText[0]) || ShellLibStringToUintn (ForeText) > 15) {
      ShellLibPrintHii (-1, -1, NULL, STR_L3_PARAM_INV, Level3HiiHandle, u"cls", ForeText);
      return SHELL_INVALID_PARAMETER;
    }
    Foreground = ShellLibStringToUintn (ForeText);
  }
  ConOut->SetAttribute (ConOut, (Foreground | (Background << 4)) & 0x7F);
  ConOut->ClearScreen (ConOut);
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunCls (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  Level3Reinitialize (FALSE);
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level3ParseCommandLine (u"cls", mClsOptions, &Package);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  Result = ClsRun (Package);
  ShellLibFreeOptionPackage (Package);
  return Result;
}
