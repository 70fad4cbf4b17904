// ver [-s|-terse|-t] [-_pa]: the shell's and the firmware's versions.
#include "shell/commands/standard/level3/Level3Frame.h"

#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr ShellOptionItem mVerOptions[] = {
  { u"-s", ShellOptionFlag },
  { u"-terse", ShellOptionFlag },
  { u"-t", ShellOptionFlag },
  { u"-_pa", ShellOptionFlag },
  { nullptr, ShellOptionFlag },
};

SHELL_STATUS
VerPrint (const ShellOptionPackage *Package)
{
  if (ShellLibGetPositionalCount (Package) > 1) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_TOO_MANY, Level3HiiHandle, u"ver");
    return SHELL_INVALID_PARAMETER;
  }
  // -t and -terse are one option under two names; neither goes with -s.
  BOOLEAN      Terse  = ShellLibGetOptionFlag (Package, u"-terse") || ShellLibGetOptionFlag (Package, u"-t");
  SHELL_STATUS Result = SHELL_SUCCESS;
  // Without the shell protocol both numbers are shown as 0 instead of being read through a null
  // pointer.
  UINT32       Major  = gEfiShellProtocol != NULL ? gEfiShellProtocol->MajorVersion : 0;
  UINT32       Minor  = gEfiShellProtocol != NULL ? gEfiShellProtocol->MinorVersion : 0;
  // The version line starts at column 0 of the cursor's present row. Without a console mode to
  // ask, Row is -1, the value the other calls pass for no fixed position.
  INT32        Row    = gST->ConOut != NULL && gST->ConOut->Mode != NULL ? gST->ConOut->Mode->CursorRow : -1;
  if (ShellLibGetOptionFlag (Package, u"-s")) {
    if (Terse) {
      ShellLibPrintHii (-1, -1, NULL, STR_L3_FLAG_CONFLICT, Level3HiiHandle, u"ver", u"-t or -terse", u"-s");
      Result = SHELL_INVALID_PARAMETER;
    } else {
      ShellLibPrintHii (0, Row, NULL, STR_VER_OUTPUT_SIMPLE, Level3HiiHandle, (INT32)Major, (INT32)Minor);
    }
  } else {
    ShellLibPrintHii (0, Row, NULL, STR_VER_OUTPUT_MAIN_SHELL, Level3HiiHandle, u"Interactive", (INT32)Major,
                      (INT32)Minor);
    if (!Terse) {
      ShellLibPrintHii (-1, -1, NULL, STR_VER_OUTPUT_SUPPLIER, Level3HiiHandle, u"Corvel");
      // The vendor pointer may be null and the message takes a string, so empty text takes its
      // place.
      const CHAR16 *Vendor = gST->FirmwareVendor != NULL ? gST->FirmwareVendor : u"";
      // The table revision holds the major number in its upper 16 bits and the minor in its lower
      // 16: 0x00020046 gives 2 and 70.
      ShellLibPrintHii (-1, -1, NULL, STR_VER_OUTPUT_MAIN_UEFI, Level3HiiHandle, (INT32)(gST->Hdr.Revision >> 16),
                        (INT32)(gST->Hdr.Revision & 0xFFFF), Vendor, (UINT32)gST->FirmwareRevision);
    }
  }
  if (ShellLibGetOptionFlag (Package, u"-_pa")) {
    ShellLibPrintFormat (-1, -1, u"%d\r\n", (INT32)64);
  }
  return Result;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunVer (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  Level3Reinitialize (TRUE);
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level3ParseCommandLine (u"ver", mVerOptions, &Package);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  // VerPrint has more than one way out, so the package is freed here, after it returns.
  Result = VerPrint (Package);
  ShellLibFreeOptionPackage (Package);
  return Result;
}
