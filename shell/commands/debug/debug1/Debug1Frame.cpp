// What every Debug1 handler shares: library set-up, parsing, GUID text and output files.
#include "shell/commands/debug/debug1/Debug1Commands.h"

#include <shell/lib/ShellLibFileTable.h>
#include <support/DebugLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Reads Digits hexadecimal digits from Text; FALSE when one is not a digit.
BOOLEAN
ReadHex (const CHAR16 *Text, UINTN Digits, UINT64 *Value)
{
  UINT64 Result = 0;
  for (UINTN Index = 0; Index < Digits; Index++) {
    if (!ShellLibIsHexDigit (Text[Index])) {
      return FALSE;
    }
    Result = Result << 4 | (UINT64)HexDigitValue (Text[Index]);
  }
  *Value = Result;
  return TRUE;
}

}  // namespace


BOOLEAN
Debug1ReadNumber (const CHAR16 *Text, UINT64 *Value)
{
  BOOLEAN ForceHex = !ShellLibIsHexOrDecimalNumber (Text, FALSE, FALSE, FALSE);
  return !EFI_ERROR (ShellLibStringToUint64 (Text, Value, ForceHex, FALSE));
}

VOID
Debug1Reinitialize ()
{
  EFI_STATUS Status = ShellLibReinitialize ();
  ASSERT_EFI_ERROR (Status);
  Status = ShellCmdLibInitialize ();
  ASSERT_EFI_ERROR (Status);
}

SHELL_STATUS
Debug1ParseCommandLine (const CHAR16 *Name, const ShellOptionItem *Table, ShellOptionPackage **Package)
{
  CHAR16    *Problem = NULL;
  EFI_STATUS Status  = ShellLibParseCommandLine (Table, Package, &Problem, TRUE);
  if (Status == EFI_VOLUME_CORRUPTED) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PROBLEM, Debug1HiiHandle, Name, Problem);
    if (Problem != NULL) {
      FreePool (Problem);
    }
    return SHELL_INVALID_PARAMETER;
  }
  if (Problem != NULL) {
    FreePool (Problem);
  }
  if (Status == EFI_OUT_OF_RESOURCES) {
    return SHELL_OUT_OF_RESOURCES;
  }
  // Any other failure is reported, never an assertion: the command line is outside input.
  if (EFI_ERROR (Status)) {
    ShellLibPrintHii (-1, -1, NULL, STR_SMBIOSVIEW_PARSE_FAILED, Debug1HiiHandle, Name, Status);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
Debug1RunCommand (const CHAR16 *Name, const ShellOptionItem *Table, BOOLEAN Reinitialize,
                  SHELL_STATUS (*Run) (const ShellOptionPackage *Package))
{
  if (Reinitialize) {
    Debug1Reinitialize ();
  }
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Debug1ParseCommandLine (Name, Table, &Package);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  Result = Run (Package);
  ShellLibFreeOptionPackage (Package);
  return Result;
}

BOOLEAN
Debug1TextToGuid (const CHAR16 *Text, EFI_GUID *Guid)
{
  if (Text == NULL || StrLen (Text) != 36 || Text[8] != u'-' || Text[13] != u'-' || Text[18] != u'-' ||
      Text[23] != u'-') {
    return FALSE;
  }
  UINT64   Data1, Data2, Data3, Pair;
  EFI_GUID Result;
  if (!ReadHex (Text, 8, &Data1) || !ReadHex (Text + 9, 4, &Data2) || !ReadHex (Text + 14, 4, &Data3)) {
    return FALSE;
  }
  Result.Data1 = (UINT32)Data1;
  Result.Data2 = (UINT16)Data2;
  Result.Data3 = (UINT16)Data3;
  // Two bytes before the last dash, six after it.
  constexpr UINTN mByteOffsets[8] = { 19, 21, 24, 26, 28, 30, 32, 34 };
  for (UINTN Index = 0; Index < 8; Index++) {
    if (!ReadHex (Text + mByteOffsets[Index], 2, &Pair)) {
      return FALSE;
    }
    Result.Data4[Index] = (UINT8)Pair;
  }
  *Guid = Result;
  return TRUE;
}

SHELL_STATUS
Debug1ReadGuidOption (const CHAR16 *Name, const ShellOptionPackage *Package, EFI_GUID *Guid)
{
  if (!ShellLibGetOptionFlag (Package, u"-guid")) {
    return SHELL_SUCCESS;
  }
  const CHAR16 *Text = ShellLibGetOptionValue (Package, u"-guid");
  if (Text == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_NO_VALUE, Debug1HiiHandle, Name, u"-guid");
    return SHELL_INVALID_PARAMETER;
  }
  if (!Debug1TextToGuid (Text, Guid)) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, Name, Text);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

EFI_STATUS
Debug1CreateOutputFile (const CHAR16 *Name, SHELL_FILE_HANDLE *Handle)
{
  SHELL_FILE_HANDLE File   = NULL;
  EFI_STATUS        Status = ShellLibOpenFileByName (Name, &File,
                                                     EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // An existing longer file would keep its tail after what is written.
  EFI_FILE_INFO *Info = ShellLibGetFileInfo (File);
  if (Info == NULL) {
    ShellLibCloseFile (&File);
    return EFI_DEVICE_ERROR;
  }
  if (Info->FileSize != 0) {
    Info->FileSize = 0;
    Status         = ShellFileFunctions ().SetFileInfo (File, Info);
  }
  FreePool (Info);
  if (EFI_ERROR (Status)) {
    ShellLibCloseFile (&File);
    return Status;
  }
  *Handle = File;
  return EFI_SUCCESS;
}
