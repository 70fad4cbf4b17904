// What the test images of the shell's execution tests leave behind: volatile variables of one
// vendor GUID, each a UCS-2 text without terminator.
#pragma once

#include <Uefi.h>

#include <support/base/BaseLib.h>
#include <support/base/UefiBootServicesTableLib.h>

inline EFI_GUID ExecTestRecordGuid = { 0x3C9E51A4, 0x7B20, 0x4D6F, { 0x8A, 0x13, 0x5E, 0xC4, 0x27, 0x90, 0xB1, 0x6D } };

inline VOID
ExecTestRecord (const CHAR16 *Name, const CHAR16 *Text)
{
  gRT->SetVariable (const_cast<CHAR16 *> (Name), &ExecTestRecordGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                    StrLen (Text) * sizeof (CHAR16), const_cast<CHAR16 *> (Text));
}
