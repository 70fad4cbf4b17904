// bcfg: the command line, dump, add/addp/addh, rm, mv, mod/modf/modp/modh and -opt.
//
// Everything read from a variable is checked before use. A malformed option or order variable
// is reported and never written back; an option or Key#### number is taken only when neither
// the order list nor an existing variable uses it.
#include "shell/commands/standard/bcfg/Bcfg.h"

#include <Guid/GlobalVariable.h>
#include <Protocol/LoadedImage.h>

#include <bootmanager/BootManagerLib.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/commands/strings/ShellCommandStrings.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <shell/lib/ShellLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr const CHAR16 *kName = u"bcfg";

constexpr ShellOptionItem mBcfgOptions[] = {
  { u"-v", ShellOptionFlag },
  { u"-opt", ShellOptionMultiValue },
  { NULL, ShellOptionFlag },
};

// Hot-key record: KeyData, BootOptionCrc, BootOption, then ScanCode/UnicodeChar pairs.
constexpr UINTN kKeyOptionHeaderSize = 10;
constexpr UINTN kOptionNameChars     = 16;

// Keyword comparison, ignoring the case of ASCII letters.
INTN
StriCmp (const CHAR16 *Left, const CHAR16 *Right)
{
  auto Lower = [] (CHAR16 C) -> CHAR16 { return (C >= u'A' && C <= u'Z') ? (CHAR16)(C - u'A' + u'a') : C; };
  for (; *Left != 0 && Lower (*Left) == Lower (*Right); Left++, Right++) {
  }
  return (INTN)Lower (*Left) - (INTN)Lower (*Right);
}

EFI_HII_HANDLE
BcfgHiiHandle ()
{
  return ShellCommandGroupHiiHandle[ShellGroupBcfg];
}

template <typename... Args>
VOID
Message (EFI_STRING_ID Id, Args... Arguments)
{
  ShellLibPrintHii (-1, -1, NULL, Id, BcfgHiiHandle (), Arguments...);
}

const CHAR16 *
Prefix (BcfgOrderKind Kind)
{
  return Kind == BcfgOrderBoot ? u"Boot" : u"Driver";
}

const CHAR16 *
OrderName (BcfgOrderKind Kind)
{
  return Kind == BcfgOrderBoot ? u"BootOrder" : u"DriverOrder";
}

VOID
OptionName (CHAR16 (&Name)[kOptionNameChars], BcfgOrderKind Kind, UINT16 Number)
{
  UnicodeFormatPrint (Name, sizeof (Name), u"%s%04X", Prefix (Kind), Number);
}

// The whole variable in new pool memory (NULL when it cannot be read).
UINT8 *
ReadVariable (const CHAR16 *Name, UINTN *Size, EFI_STATUS *Status)
{
  UINTN      DataSize = 0;
  EFI_STATUS Result   = gRT->GetVariable (const_cast<CHAR16 *> (Name), &gEfiGlobalVariableGuid, NULL, &DataSize, NULL);
  UINT8     *Data     = NULL;
  if (Result == EFI_BUFFER_TOO_SMALL) {
    Data = static_cast<UINT8 *> (AllocateZeroPool (DataSize));
    if (Data == NULL) {
      Result = EFI_OUT_OF_RESOURCES;
    } else {
      Result = gRT->GetVariable (const_cast<CHAR16 *> (Name), &gEfiGlobalVariableGuid, NULL, &DataSize, Data);
      if (EFI_ERROR (Result)) {
        FreePool (Data);
        Data = NULL;
      }
    }
  } else if (!EFI_ERROR (Result)) {
    // A variable of no bytes cannot exist; treat such an answer as unreadable.
    Result = EFI_NOT_FOUND;
  }
  if (Status != NULL) {
    *Status = Result;
  }
  *Size = Data != NULL ? DataSize : 0;
  return Data;
}

BOOLEAN
VariableExists (const CHAR16 *Name)
{
  UINTN      DataSize = 0;
  EFI_STATUS Status   = gRT->GetVariable (const_cast<CHAR16 *> (Name), &gEfiGlobalVariableGuid, NULL, &DataSize, NULL);
  return Status != EFI_NOT_FOUND;
}

EFI_STATUS
WriteVariable (const CHAR16 *Name, UINTN Size, const VOID *Data)
{
  return gRT->SetVariable (const_cast<CHAR16 *> (Name), &gEfiGlobalVariableGuid,
                           Size == 0 ? 0 : kBmOptionVariableAttributes, Size, const_cast<VOID *> (Data));
}

// A word as a hexadecimal number; FALSE (message 5 with it) when it is not one.
BOOLEAN
HexWord (const CHAR16 *Word, UINT64 *Value)
{
  if (Word == NULL || !ShellLibIsNumber (Word, TRUE) || EFI_ERROR (ShellLibStringToUint64 (Word, Value, TRUE, FALSE))) {
    Message (STR_BCFG_PARAM_INV, kName, Word != NULL ? Word : u"");
    return FALSE;
  }
  return TRUE;
}

// A hexadecimal option number or position: a value past 16 bits is refused (message 5), never
// folded onto a low number (10000 would name option 0).
BOOLEAN
HexWord16 (const CHAR16 *Word, UINT16 *Number)
{
  UINT64 Value = 0;
  if (!HexWord (Word, &Value)) {
    return FALSE;
  }
  if (Value > 0xFFFF) {
    Message (STR_BCFG_PARAM_INV, kName, Word);
    return FALSE;
  }
  *Number = (UINT16)Value;
  return TRUE;
}

// ---- Device paths of files and handles ----------------------------------------------------------

// The path of a file (add, addp, modf, modp): a copy of the whole path, or with FromHardDrive
// the part from its first hard-drive node. *Result NULL on failure, with the status to return.
SHELL_STATUS
FileDevicePath (const CHAR16 *FileName, BOOLEAN FromHardDrive, EFI_DEVICE_PATH_PROTOCOL **Result)
{
  *Result                   = NULL;
  EFI_SHELL_FILE_INFO *List = NULL;
  EFI_STATUS Status         = ShellLibOpenFileList (FileName, EFI_FILE_MODE_READ, &List);
  SCOPE_GUARD FreeList ([&List] {
    if (List != NULL) {
      ShellLibFreeFileList (&List);
    }
  });
  if (EFI_ERROR (Status) || List == NULL || IsListEmpty (&List->Link)) {
    Message (STR_BCFG_FILE_OPEN_FAIL, kName, FileName);
    return SHELL_INVALID_PARAMETER;
  }
  LIST_ENTRY *First = GetFirstNode (&List->Link);
  if (!IsNull (&List->Link, GetNextNode (&List->Link, First))) {
    Message (STR_BCFG_FILE_MULTIPLE, kName, FileName);
    return SHELL_INVALID_PARAMETER;
  }
  const EFI_SHELL_FILE_INFO *File = reinterpret_cast<const EFI_SHELL_FILE_INFO *> (First);
  if (EFI_ERROR (File->Status)) {
    Message (STR_BCFG_FILE_NOT_OPENED, kName, FileName);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = gEfiShellProtocol->GetDevicePathFromFilePath (File->FullName);
  if (Path == NULL) {
    Message (STR_BCFG_FILE_NO_PATH, kName, File->FullName);
    return SHELL_UNSUPPORTED;
  }
  POOL_OWNER  FreePath (Path);
  const EFI_DEVICE_PATH_PROTOCOL *Start = Path;
  if (FromHardDrive) {
    while (!IsDevicePathEnd (Start) &&
           !(DevicePathType (Start) == MEDIA_DEVICE_PATH && DevicePathSubType (Start) == MEDIA_HARDDRIVE_DP)) {
      Start = NextDevicePathNode (Start);
    }
    if (IsDevicePathEnd (Start)) {
      return SHELL_INVALID_PARAMETER;
    }
  }
  *Result = DuplicateDevicePath (Start);
  if (*Result == NULL) {
    Message (STR_BCFG_ALLOC_FAIL, kName);
    return SHELL_OUT_OF_RESOURCES;
  }
  return SHELL_SUCCESS;
}

// Whether the handle has a driver (device or bus), a parent controller or a child controller.
BOOLEAN
HasRelationships (EFI_HANDLE Handle)
{
  UINTN       Drivers = 0, Parents = 0, Children = 0;
  EFI_HANDLE *List    = NULL;
  if (!EFI_ERROR (HandleParsingFindByRelationship (NULL, Handle, HandleRelationDriverBinding | HandleRelationDeviceDriver,
                                                   &Drivers, &List)) && List != NULL) {
    FreePool (List);
  }
  List = NULL;
  if (!EFI_ERROR (HandleParsingFindByRelationship (NULL, Handle, HandleRelationParent, &Parents, &List)) &&
      List != NULL) {
    FreePool (List);
  }
  List = NULL;
  if (!EFI_ERROR (HandleParsingFindChildControllers (Handle, &Children, &List)) && List != NULL) {
    FreePool (List);
  }
  return Drivers != 0 || Parents != 0 || Children != 0;
}

EFI_DEVICE_PATH_PROTOCOL *
HandleOwnPath (EFI_HANDLE Handle)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **> (&Path)))) {
    return NULL;
  }
  return Path;
}

// ---- Operations ---------------------------------------------------------------------------------

SHELL_STATUS
Dump (const BcfgRequest &Request, UINT16 OrderCount, BOOLEAN Verbose)
{
  if (OrderCount == 0) {
    Message (STR_BCFG_NONE);
    return SHELL_SUCCESS;
  }
  UINTN Errors = 0;
  for (UINT16 Position = 0; Position < OrderCount; Position++) {
    CHAR16 Name[kOptionNameChars];
    OptionName (Name, Request.OrderKind, Request.OrderList[Position]);
    UINTN  Size     = 0;
    UINT8 *Variable = ReadVariable (Name, &Size, NULL);
    if (Variable == NULL) {
      Message (STR_BCFG_READ_FAIL, kName, Name);
      Errors++;
      continue;
    }
    POOL_OWNER  FreeVariable (Variable);
    UINTN DescriptionSize = 0;
    if (!BmValidateLoadOption (Variable, Size, &DescriptionSize, NULL)) {
      Message (STR_BCFG_VAR_CORRUPT, kName, Name);
      Errors++;
      continue;
    }
    UINTN   PathListLength = BmLoadOptionHeaderOf (Variable)->FilePathListLength;
    UINTN   DataOffset     = kBmLoadOptionHeaderSize + DescriptionSize + PathListLength;
    CHAR16 *PathText       = DevicePathToTextBounded (
        reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *> (Variable + kBmLoadOptionHeaderSize + DescriptionSize),
        PathListLength, TRUE, FALSE);
    // The description is copied so that its alignment does not depend on the variable's.
    CHAR16 *Description = static_cast<CHAR16 *> (AllocateCopyPool (DescriptionSize, Variable + kBmLoadOptionHeaderSize));
    Message (STR_BCFG_LOAD_OPTIONS, (UINT32)Position, Name, Description != NULL ? Description : u"",
             static_cast<const CHAR16 *> (PathText), (CHAR16)(DataOffset < Size ? u'Y' : u'N'));
    if (Verbose && DataOffset < Size) {
      ShellCmdDumpHex (2, 0, Size - DataOffset, Variable + DataOffset);
    }
    if (Description != NULL) {
      FreePool (Description);
    }
    if (PathText != NULL) {
      FreePool (PathText);
    }
  }
  return Errors != 0 ? SHELL_INVALID_PARAMETER : SHELL_SUCCESS;
}

// A number used by neither the order list nor an existing variable; FALSE when none is left.
BOOLEAN
FreeOptionNumber (const BcfgRequest &Request, UINT16 OrderCount, UINT16 *Number)
{
  for (UINT32 Candidate = 0; Candidate <= 0xFFFF; Candidate++) {
    BOOLEAN Listed = FALSE;
    for (UINT16 Position = 0; Position < OrderCount && !Listed; Position++) {
      Listed = Request.OrderList[Position] == Candidate;
    }
    if (Listed) {
      continue;
    }
    CHAR16 Name[kOptionNameChars];
    OptionName (Name, Request.OrderKind, (UINT16)Candidate);
    if (!VariableExists (Name)) {
      *Number = (UINT16)Candidate;
      return TRUE;
    }
  }
  return FALSE;
}

// The path of a handle for addh.
SHELL_STATUS
HandleDevicePathForAdd (const BcfgRequest &Request, EFI_DEVICE_PATH_PROTOCOL **Result)
{
  *Result           = NULL;
  EFI_HANDLE Handle = HandleParsingIndexToHandle (Request.HandleNumber);
  if (Handle == NULL) {
    Message (STR_BCFG_PARAM_INV, kName, u"Handle Number");
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN Related = HasRelationships (Handle);
  if (Request.OrderKind == BcfgOrderBoot) {
    EFI_DEVICE_PATH_PROTOCOL *Own = Related ? HandleOwnPath (Handle) : NULL;
    if (Own == NULL) {
      Message (STR_BCFG_HANDLE_NO_PATH, kName, (UINT32)Request.HandleNumber);
      return SHELL_INVALID_PARAMETER;
    }
    *Result = DuplicateDevicePath (Own);
  } else {
    if (Related || HandleOwnPath (Handle) != NULL || EFI_ERROR (BcfgDriverImagePath (Handle, Result))) {
      Message (STR_BCFG_PARAM_INV, kName, u"Handle Number");
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (*Result == NULL) {
    Message (STR_BCFG_ALLOC_FAIL, kName);
    return SHELL_OUT_OF_RESOURCES;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
Add (const BcfgRequest &Request, UINT16 OrderCount)
{
  const CHAR16 *Description = Request.Description != NULL ? Request.Description : u"";
  if ((Request.Operation != BcfgOpAddh && Request.FileName == NULL) ||
      (Request.Operation == BcfgOpAddh && Request.HandleNumber == 0)) {
    return SHELL_INVALID_PARAMETER;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  SHELL_STATUS Result            = Request.Operation == BcfgOpAddh
                                       ? HandleDevicePathForAdd (Request, &Path)
                                       : FileDevicePath (Request.FileName, Request.Operation == BcfgOpAddp, &Path);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  POOL_OWNER  FreePath (Path);

  UINT16 Number = 0;
  if (!FreeOptionNumber (Request, OrderCount, &Number)) {
    Message (STR_BCFG_NO_TARGET, kName);
    return SHELL_INVALID_PARAMETER;
  }
  Message (STR_BCFG_TARGET, (UINT32)Number);

  CHAR16 Name[kOptionNameChars];
  OptionName (Name, Request.OrderKind, Number);
  UINTN  DescriptionSize = StrSize (Description);
  UINTN  PathSize        = GetDevicePathSize (Path);
  UINTN  Size            = kBmLoadOptionHeaderSize + DescriptionSize + PathSize;
  UINT8 *Variable        = PathSize <= 0xFFFF ? static_cast<UINT8 *> (AllocateZeroPool (Size)) : NULL;
  if (Variable == NULL) {
    Message (STR_BCFG_SET_VAR_FAIL, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  POOL_OWNER  FreeVariable (Variable);
  BmLoadOptionHeaderOf (Variable)->Attributes         = LOAD_OPTION_ACTIVE;
  BmLoadOptionHeaderOf (Variable)->FilePathListLength = (UINT16)PathSize;
  CopyMem (Variable + kBmLoadOptionHeaderSize, Description, DescriptionSize);
  CopyMem (Variable + kBmLoadOptionHeaderSize + DescriptionSize, Path, PathSize);
  if (EFI_ERROR (WriteVariable (Name, Size, Variable))) {
    Message (STR_BCFG_SET_VAR_FAIL, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }

  UINT16  Position = Request.Number1 < OrderCount ? Request.Number1 : OrderCount;
  UINT16 *NewOrder = static_cast<UINT16 *> (AllocateZeroPool (((UINTN)OrderCount + 1) * sizeof (UINT16)));
  if (NewOrder == NULL) {
    // The new option stays outside the order; nothing else changed.
    Message (STR_BCFG_WRITE_FAIL, kName, OrderName (Request.OrderKind));
    return SHELL_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeOrder (NewOrder);
  CopyMem (NewOrder, Request.OrderList, Position * sizeof (UINT16));
  NewOrder[Position] = Number;
  CopyMem (NewOrder + Position + 1, Request.OrderList + Position, (OrderCount - Position) * sizeof (UINT16));
  if (EFI_ERROR (WriteVariable (OrderName (Request.OrderKind), ((UINTN)OrderCount + 1) * sizeof (UINT16), NewOrder))) {
    Message (STR_BCFG_WRITE_FAIL, kName, OrderName (Request.OrderKind));
    return SHELL_INVALID_PARAMETER;
  }
  EfiLibPrint (u"bcfg: Add %s as %x\n", static_cast<const CHAR16 *> (Name), (UINT32)Position);
  return SHELL_SUCCESS;
}

SHELL_STATUS
Remove (const BcfgRequest &Request, UINT16 OrderCount)
{
  CHAR16 Name[kOptionNameChars];
  OptionName (Name, Request.OrderKind, Request.OrderList[Request.Number1]);
  // The order is rewritten first: a failure after it leaves an unlisted option, never an order
  // that names a deleted one.
  UINT16 *NewOrder = static_cast<UINT16 *> (AllocateZeroPool ((UINTN)OrderCount * sizeof (UINT16)));
  if (NewOrder == NULL) {
    Message (STR_BCFG_WRITE_FAIL, kName, OrderName (Request.OrderKind));
    return SHELL_INVALID_PARAMETER;
  }
  POOL_OWNER  FreeOrder (NewOrder);
  CopyMem (NewOrder, Request.OrderList, Request.Number1 * sizeof (UINT16));
  CopyMem (NewOrder + Request.Number1, Request.OrderList + Request.Number1 + 1,
           (OrderCount - Request.Number1 - 1) * sizeof (UINT16));
  if (EFI_ERROR (WriteVariable (OrderName (Request.OrderKind), ((UINTN)OrderCount - 1) * sizeof (UINT16), NewOrder))) {
    Message (STR_BCFG_WRITE_FAIL, kName, OrderName (Request.OrderKind));
    return SHELL_INVALID_PARAMETER;
  }
  EFI_STATUS Status = WriteVariable (Name, 0, NULL);
  if (EFI_ERROR (Status) && Status != EFI_NOT_FOUND) {
    Message (STR_BCFG_WRITE_FAIL, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
Move (const BcfgRequest &Request, UINT16 OrderCount)
{
  UINT16 *NewOrder = static_cast<UINT16 *> (AllocateCopyPool ((UINTN)OrderCount * sizeof (UINT16), Request.OrderList));
  if (NewOrder == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeOrder (NewOrder);
  UINT16 Moved = NewOrder[Request.Number1];
  CopyMem (NewOrder + Request.Number1, NewOrder + Request.Number1 + 1,
           (OrderCount - Request.Number1 - 1) * sizeof (UINT16));
  CopyMem (NewOrder + Request.Number2 + 1, NewOrder + Request.Number2,
           (OrderCount - Request.Number2 - 1) * sizeof (UINT16));
  NewOrder[Request.Number2] = Moved;
  if (EFI_ERROR (WriteVariable (OrderName (Request.OrderKind), (UINTN)OrderCount * sizeof (UINT16), NewOrder))) {
    Message (STR_BCFG_WRITE_FAIL, kName, OrderName (Request.OrderKind));
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

const CHAR16 *
SkipBlanks (const CHAR16 *Text)
{
  while (*Text == u' ') {
    Text++;
  }
  return Text;
}

// A number at Text (stopping at a blank) below Limit; FALSE when there is none.
BOOLEAN
NumberAt (const CHAR16 *Text, UINT64 Limit, UINT64 *Value)
{
  return *Text != 0 && *Text != u' ' && !EFI_ERROR (ShellLibStringToUint64 (Text, Value, FALSE, TRUE)) &&
         *Value < Limit;
}

const CHAR16 *
AfterWord (const CHAR16 *Text)
{
  while (*Text != 0 && *Text != u' ') {
    Text++;
  }
  return Text;
}

// -opt with a hot key: the Key#### record for the boot option at OptionIndex.
SHELL_STATUS
AddHotKey (const BcfgRequest &Request, UINT16 OptionIndex, const CHAR16 *Rest)
{
  UINT64 KeyData = 0;
  if (!NumberAt (Rest, 0x100000000ULL, &KeyData) || *AfterWord (Rest) != u' ') {
    Message (STR_BCFG_PARAM_INV, kName, Rest);
    return SHELL_INVALID_PARAMETER;
  }
  UINTN  KeyCount = (UINTN)(KeyData >> 30) & 3;
  UINTN  Size     = kKeyOptionHeaderSize + KeyCount * 2 * sizeof (UINT16);
  UINT8 *Record   = static_cast<UINT8 *> (AllocateZeroPool (Size));
  if (Record == NULL) {
    Message (STR_BCFG_NO_MEM, kName);
    return SHELL_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeRecord (Record);
  const CHAR16 *Cursor = SkipBlanks (AfterWord (Rest));
  for (UINTN Key = 0; Key < KeyCount; Key++) {
    UINT64 ScanCode = 0, Character = 0;
    if (!NumberAt (Cursor, 0x10000, &ScanCode) || *AfterWord (Cursor) != u' ') {
      Message (STR_BCFG_PARAM_INV, kName, Cursor);
      return SHELL_INVALID_PARAMETER;
    }
    Cursor = SkipBlanks (AfterWord (Cursor));
    if (!NumberAt (Cursor, 0x10000, &Character)) {
      Message (STR_BCFG_PARAM_INV, kName, Cursor);
      return SHELL_INVALID_PARAMETER;
    }
    Cursor = SkipBlanks (AfterWord (Cursor));
    WriteUnaligned16 (Record + kKeyOptionHeaderSize + Key * 4, (UINT16)ScanCode);
    WriteUnaligned16 (Record + kKeyOptionHeaderSize + Key * 4 + 2, (UINT16)Character);
  }
  UINT16 BootOption = Request.OrderList[OptionIndex];
  CHAR16 BootName[kOptionNameChars];
  OptionName (BootName, BcfgOrderBoot, BootOption);
  UINT32 Crc         = 0;
  UINTN  OptionSize  = 0;
  UINT8 *BootVariable = ReadVariable (BootName, &OptionSize, NULL);
  if (BootVariable != NULL) {
    if (EFI_ERROR (gBS->CalculateCrc32 (BootVariable, OptionSize, &Crc))) {
      Crc = 0;
    }
    FreePool (BootVariable);
  }
  WriteUnaligned32 (Record, (UINT32)KeyData);
  WriteUnaligned32 (Record + 4, Crc);
  WriteUnaligned16 (Record + 8, BootOption);

  for (UINT32 Number = 0; Number <= 0xFFFF; Number++) {
    CHAR16 KeyName[kOptionNameChars];
    UnicodeFormatPrint (KeyName, sizeof (KeyName), u"Key%04X", Number);
    if (VariableExists (KeyName)) {
      continue;
    }
    if (EFI_ERROR (WriteVariable (KeyName, Size, Record))) {
      Message (STR_BCFG_SET_VAR_FAIL, kName, KeyName);
      return SHELL_INVALID_PARAMETER;
    }
    return SHELL_SUCCESS;
  }
  Message (STR_BCFG_KEY_ALL_USED, kName);
  return SHELL_INVALID_PARAMETER;
}

// The contents of a file as optional data (NULL with the status set on failure).
UINT8 *
FileData (const CHAR16 *FileName, UINTN *Size, SHELL_STATUS *Result)
{
  *Result = SHELL_SUCCESS;
  *Size   = 0;
  if (EFI_ERROR (ShellLibFileExists (FileName))) {
    Message (STR_BCFG_FILE_NOT_FOUND, kName, FileName);
    *Result = SHELL_INVALID_PARAMETER;
    return NULL;
  }
  SHELL_FILE_HANDLE File = NULL;
  if (EFI_ERROR (ShellLibOpenFileByName (FileName, &File, EFI_FILE_MODE_READ, 0))) {
    *Result = SHELL_INVALID_PARAMETER;
    return NULL;
  }
  SCOPE_GUARD CloseFile ([&File] { ShellLibCloseFile (&File); });
  UINT64 FileSize = 0;
  if (EFI_ERROR (ShellLibGetFileSize (File, &FileSize)) || FileSize > 0xFFFFFFFFULL) {
    *Result = SHELL_INVALID_PARAMETER;
    return NULL;
  }
  UINT8 *Data = static_cast<UINT8 *> (AllocateZeroPool ((UINTN)FileSize + 1));
  if (Data == NULL) {
    Message (STR_BCFG_NO_MEM, kName);
    *Result = SHELL_OUT_OF_RESOURCES;
    return NULL;
  }
  UINTN ReadSize = (UINTN)FileSize;
  if (EFI_ERROR (ShellLibReadFile (File, &ReadSize, Data)) || ReadSize != FileSize) {
    FreePool (Data);
    *Result = SHELL_INVALID_PARAMETER;
    return NULL;
  }
  *Size = ReadSize;
  return Data;
}

// Replaces the optional data of the option at OptionIndex.
SHELL_STATUS
SetOptionalData (const BcfgRequest &Request, UINT16 OptionIndex, const UINT8 *Data, UINTN DataSize)
{
  CHAR16 Name[kOptionNameChars];
  OptionName (Name, Request.OrderKind, Request.OrderList[OptionIndex]);
  UINTN  Size     = 0;
  UINT8 *Variable = ReadVariable (Name, &Size, NULL);
  if (Variable == NULL) {
    Message (STR_BCFG_SET_VAR_FAIL, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  POOL_OWNER  FreeVariable (Variable);
  UINTN DescriptionSize = 0;
  if (!BmValidateLoadOption (Variable, Size, &DescriptionSize, NULL)) {
    Message (STR_BCFG_VAR_CORRUPT, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  UINTN  Kept       = kBmLoadOptionHeaderSize + DescriptionSize + BmLoadOptionHeaderOf (Variable)->FilePathListLength;
  UINT8 *NewOption  = static_cast<UINT8 *> (AllocateZeroPool (Kept + DataSize));
  if (NewOption == NULL) {
    Message (STR_BCFG_SET_VAR_FAIL, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  POOL_OWNER  FreeNew (NewOption);
  CopyMem (NewOption, Variable, Kept);
  CopyMem (NewOption + Kept, Data, DataSize);
  if (EFI_ERROR (WriteVariable (Name, Kept + DataSize, NewOption))) {
    Message (STR_BCFG_SET_VAR_FAIL, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
Optional (const BcfgRequest &Request, UINT16 OrderCount)
{
  const CHAR16 *Text  = SkipBlanks (Request.OptionText);
  UINT64        Index = 0;
  if (!NumberAt (Text, OrderCount, &Index) || *AfterWord (Text) != u' ') {
    Message (STR_BCFG_PARAM_INV, kName, u"Option Index");
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *Rest = SkipBlanks (AfterWord (Text));
  if (*Rest == u'"') {
    const CHAR16 *Closing = StrStr (Rest + 1, u"\"");
    if (Closing == NULL || Closing[1] != 0) {
      Message (STR_BCFG_PARAM_INV, kName, Rest);
      return SHELL_INVALID_PARAMETER;
    }
    UINTN   Characters = (UINTN)(Closing - Rest - 1);
    CHAR16 *Data       = static_cast<CHAR16 *> (AllocateZeroPool ((Characters + 1) * sizeof (CHAR16)));
    if (Data == NULL) {
      Message (STR_BCFG_ALLOC_FAIL, kName);
      return SHELL_OUT_OF_RESOURCES;
    }
    POOL_OWNER  FreeData (Data);
    CopyMem (Data, Rest + 1, Characters * sizeof (CHAR16));
    return SetOptionalData (Request, (UINT16)Index, reinterpret_cast<const UINT8 *> (Data),
                            (Characters + 1) * sizeof (CHAR16));
  }
  if (*Rest == 0 || StrStr (Rest, u" ") == NULL) {
    SHELL_STATUS Result   = SHELL_SUCCESS;
    UINTN        DataSize = 0;
    UINT8       *Data     = FileData (Rest, &DataSize, &Result);
    if (Data == NULL) {
      if (Result == SHELL_INVALID_PARAMETER && !EFI_ERROR (ShellLibFileExists (Rest))) {
        CHAR16 Name[kOptionNameChars];
        OptionName (Name, Request.OrderKind, Request.OrderList[Index]);
        Message (STR_BCFG_SET_VAR_FAIL, kName, Name);
      }
      return Result;
    }
    POOL_OWNER  FreeData (Data);
    return SetOptionalData (Request, (UINT16)Index, Data, DataSize);
  }
  if (Request.OrderKind != BcfgOrderBoot) {
    Message (STR_BCFG_BOOT_ONLY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  return AddHotKey (Request, (UINT16)Index, Rest);
}

// ---- Command line -------------------------------------------------------------------------------

CHAR16 *
CopyWord (const CHAR16 *Word)
{
  return Word != NULL ? static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Word), Word)) : NULL;
}

// Number1 as a position in the order list.
BOOLEAN
Position (const CHAR16 *Word, UINT16 OrderCount, UINT16 *Number)
{
  if (!HexWord16 (Word, Number)) {
    return FALSE;
  }
  if (*Number >= OrderCount) {
    Message (STR_BCFG_NUMBER_RANGE, kName, (UINT32)OrderCount);
    return FALSE;
  }
  return TRUE;
}

SHELL_STATUS
ParseOperations (const ShellOptionPackage *Package, BcfgRequest *Request, UINT16 OrderCount)
{
  UINTN   Count   = ShellLibGetPositionalCount (Package);
  BOOLEAN Verbose = ShellLibGetOptionFlag (Package, u"-v");
  for (UINTN Word = 2; Word < Count; Word++) {
    const CHAR16 *Current = ShellLibGetPositional (Package, Word);
    UINTN         Left    = Count - Word - 1;
    auto Next             = [&] () -> const CHAR16 * { return Word + 1 < Count ? ShellLibGetPositional (Package, ++Word) : NULL; };
    UINT64 Value          = 0;
    if (StriCmp (Current, u"dump") == 0) {
      Request->Operation = BcfgOpDump;
      if (Count > 3) {
        Message (STR_BCFG_TOO_MANY, kName);
        return SHELL_INVALID_PARAMETER;
      }
    } else if (Verbose) {
      Message (STR_BCFG_PARAM_INV, kName, u"-v (without dump)");
      return SHELL_INVALID_PARAMETER;
    } else if (StriCmp (Current, u"add") == 0 || StriCmp (Current, u"addp") == 0 || StriCmp (Current, u"addh") == 0) {
      Request->Operation = StriCmp (Current, u"add") == 0 ? BcfgOpAdd : StriCmp (Current, u"addp") == 0 ? BcfgOpAddp : BcfgOpAddh;
      SHELL_STATUS Result = SHELL_SUCCESS;
      if (Left < 3) {
        Message (STR_BCFG_TOO_FEW, kName);
        Result = SHELL_INVALID_PARAMETER;
      }
      if (!HexWord16 (Next (), &Request->Number1)) {
        return SHELL_INVALID_PARAMETER;
      }
      const CHAR16 *Target = Next ();
      if (Request->Operation == BcfgOpAddh) {
        if (Target == NULL || !HexWord (Target, &Value)) {
          return SHELL_INVALID_PARAMETER;
        }
        Request->HandleNumber = (UINTN)Value;
      } else if (Target != NULL) {
        Request->FileName = CopyWord (Target);
      }
      const CHAR16 *Description = Next ();
      if (Description != NULL) {
        Request->Description = CopyWord (Description);
      }
      if (Result != SHELL_SUCCESS) {
        return Result;
      }
    } else if (StriCmp (Current, u"rm") == 0) {
      Request->Operation = BcfgOpRm;
      if (Left < 1) {
        Message (STR_BCFG_TOO_FEW, kName);
        return SHELL_INVALID_PARAMETER;
      }
      if (!Position (Next (), OrderCount, &Request->Number1)) {
        return SHELL_INVALID_PARAMETER;
      }
    } else if (StriCmp (Current, u"mv") == 0) {
      Request->Operation = BcfgOpMv;
      if (Left < 2) {
        Message (STR_BCFG_TOO_FEW, kName);
        return SHELL_INVALID_PARAMETER;
      }
      if (!Position (Next (), OrderCount, &Request->Number1) || !HexWord16 (Next (), &Request->Number2)) {
        return SHELL_INVALID_PARAMETER;
      }
      if (Request->Number2 == Request->Number1 || Request->Number2 >= OrderCount) {
        Message (STR_BCFG_NUMBER_RANGE, kName, (UINT32)OrderCount);
        return SHELL_INVALID_PARAMETER;
      }
    } else if (StriCmp (Current, u"mod") == 0 || StriCmp (Current, u"modf") == 0 || StriCmp (Current, u"modp") == 0 ||
               StriCmp (Current, u"modh") == 0) {
      Request->Operation = StriCmp (Current, u"mod") == 0    ? BcfgOpMod
                           : StriCmp (Current, u"modf") == 0 ? BcfgOpModf
                           : StriCmp (Current, u"modp") == 0 ? BcfgOpModp
                                                             : BcfgOpModh;
      if (Left < 2) {
        Message (STR_BCFG_TOO_FEW, kName);
        return SHELL_INVALID_PARAMETER;
      }
      if (!Position (Next (), OrderCount, &Request->Number1)) {
        return SHELL_INVALID_PARAMETER;
      }
      const CHAR16 *Argument = Next ();
      if (Request->Operation == BcfgOpMod) {
        Request->Description = CopyWord (Argument);
      } else if (Request->Operation == BcfgOpModh) {
        if (!HexWord (Argument, &Value)) {
          return SHELL_INVALID_PARAMETER;
        }
        Request->HandleNumber = (UINTN)Value;
      } else {
        Request->FileName = CopyWord (Argument);
      }
    } else {
      Message (STR_BCFG_PARAM_INV, kName, Current);
      return SHELL_INVALID_PARAMETER;
    }
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
Run (const ShellOptionPackage *Package, BcfgRequest *Request)
{
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (ShellLibGetOptionFlag (Package, u"-opt")) {
    Request->OptionText = ShellLibGetOptionValue (Package, u"-opt");
    if (Request->OptionText == NULL) {
      Message (STR_BCFG_NO_VALUE, kName, u"-opt");
      Result = SHELL_INVALID_PARAMETER;
    }
    Request->Operation = BcfgOpOpt;
  }
  UINTN Count = ShellLibGetPositionalCount (Package);
  if (Count < (Request->Operation == BcfgOpOpt ? 2U : 3U)) {
    Message (STR_BCFG_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *Kind = ShellLibGetPositional (Package, 1);
  if (StriCmp (Kind, u"driver") == 0) {
    Request->OrderKind = BcfgOrderDriver;
  } else if (StriCmp (Kind, u"boot") == 0) {
    Request->OrderKind = BcfgOrderBoot;
  } else {
    Message (STR_BCFG_DRIVER_BOOT, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (Result != SHELL_SUCCESS) {
    return Result;
  }

  // The order variable; one whose size is odd (or past 0xFFFF entries) is not ours to rewrite.
  UINTN      OrderSize = 0;
  EFI_STATUS Status    = EFI_SUCCESS;
  UINT8     *Order     = ReadVariable (OrderName (Request->OrderKind), &OrderSize, &Status);
  if (Order == NULL && Status == EFI_OUT_OF_RESOURCES) {
    return SHELL_OUT_OF_RESOURCES;
  }
  if (Order != NULL && ((OrderSize % sizeof (UINT16)) != 0 || OrderSize / sizeof (UINT16) > 0xFFFF)) {
    FreePool (Order);
    Message (STR_BCFG_VAR_CORRUPT, kName, OrderName (Request->OrderKind));
    return SHELL_INVALID_PARAMETER;
  }
  if (Order != NULL) {
    Request->OrderList = static_cast<UINT16 *> (AllocateZeroPool (OrderSize + 8));
    if (Request->OrderList == NULL) {
      FreePool (Order);
      return SHELL_OUT_OF_RESOURCES;
    }
    CopyMem (Request->OrderList, Order, OrderSize);
    FreePool (Order);
  }
  UINT16 OrderCount = (UINT16)(OrderSize / sizeof (UINT16));

  Result = ParseOperations (Package, Request, OrderCount);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  switch (Request->Operation) {
    case BcfgOpDump:
      return Dump (*Request, OrderCount, ShellLibGetOptionFlag (Package, u"-v"));
    case BcfgOpAdd:
    case BcfgOpAddp:
    case BcfgOpAddh:
      return Add (*Request, OrderCount);
    case BcfgOpRm:
      return Remove (*Request, OrderCount);
    case BcfgOpMv:
      return Move (*Request, OrderCount);
    case BcfgOpOpt:
      return Optional (*Request, OrderCount);
    case BcfgOpMod:
    case BcfgOpModf:
    case BcfgOpModp:
    case BcfgOpModh:
      return BcfgModify (Request, OrderCount);
    default:
      return SHELL_SUCCESS;
  }
}

}  // namespace

EFI_STATUS
BcfgDriverImagePath (EFI_HANDLE DriverHandle, EFI_DEVICE_PATH_PROTOCOL **DevicePath)
{
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  EFI_STATUS Status = gBS->OpenProtocol (DriverHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **> (&Image),
                                         gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePathOfDevice = NULL;
  Status = gBS->OpenProtocol (Image->DeviceHandle, &gEfiDevicePathProtocolGuid,
                              reinterpret_cast<VOID **> (&DevicePathOfDevice), gImageHandle, NULL,
                              EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!EFI_ERROR (Status)) {
    *DevicePath = AppendDevicePath (DevicePathOfDevice, Image->FilePath);
    gBS->CloseProtocol (Image->DeviceHandle, &gEfiDevicePathProtocolGuid, gImageHandle, NULL);
    if (*DevicePath == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
    }
  }
  gBS->CloseProtocol (DriverHandle, &gEfiLoadedImageProtocolGuid, gImageHandle, NULL);
  return Status;
}

SHELL_STATUS
BcfgModify (const BcfgRequest *CurrentOperation, UINT16 OrderCount)
{
  const BcfgRequest &Request = *CurrentOperation;
  BOOLEAN            IsBoot  = Request.OrderKind == BcfgOrderBoot;
  if ((Request.Operation == BcfgOpMod && Request.Description == NULL) ||
      ((Request.Operation == BcfgOpModf || Request.Operation == BcfgOpModp) && Request.FileName == NULL) ||
      (Request.Operation == BcfgOpModh && Request.HandleNumber == 0) || Request.Number1 >= OrderCount) {
    return SHELL_INVALID_PARAMETER;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  SCOPE_GUARD FreePath ([&Path] {
    if (Path != NULL) {
      FreePool (Path);
    }
  });
  if (Request.Operation == BcfgOpModf || Request.Operation == BcfgOpModp) {
    SHELL_STATUS Result = FileDevicePath (Request.FileName, Request.Operation == BcfgOpModp, &Path);
    if (Result != SHELL_SUCCESS) {
      return Result;
    }
  } else if (Request.Operation == BcfgOpModh) {
    EFI_HANDLE Handle = HandleParsingIndexToHandle (Request.HandleNumber);
    if (Handle == NULL) {
      Message (STR_BCFG_PARAM_INV, kName, u"Handle Number");
      return SHELL_INVALID_PARAMETER;
    }
    EFI_DEVICE_PATH_PROTOCOL *Own = HandleOwnPath (Handle);
    if (HasRelationships (Handle) || Own != NULL) {
      if (!IsBoot) {
        Message (STR_BCFG_PARAM_INV, kName, u"Handle should point to driver image.");
        return SHELL_NOT_FOUND;
      }
      if (Own == NULL) {
        Message (STR_BCFG_HANDLE_NO_PATH, kName, (UINT32)Request.HandleNumber);
        return SHELL_NOT_FOUND;
      }
      Path = DuplicateDevicePath (Own);
    } else {
      if (IsBoot) {
        Message (STR_BCFG_PARAM_INV, kName, u"Handle should point to controller.");
        return SHELL_NOT_FOUND;
      }
      if (EFI_ERROR (BcfgDriverImagePath (Handle, &Path))) {
        Path = NULL;
        return SHELL_NOT_FOUND;
      }
    }
    if (Path == NULL) {
      Message (STR_BCFG_ALLOC_FAIL, kName);
      return SHELL_OUT_OF_RESOURCES;
    }
  }

  CHAR16 Name[kOptionNameChars];
  OptionName (Name, Request.OrderKind, Request.OrderList[Request.Number1]);
  UINT32             Type   = 0;
  UINT16             Number = 0;
  BmLoadOptionRecord Option = {};
  if (!BmSplitLoadOptionName (Name, &Type, &Number) ||
      EFI_ERROR (BmParseLoadOptionVariable (Name, &gEfiGlobalVariableGuid, &Option))) {
    Message (STR_BCFG_NONE);
    return SHELL_NOT_FOUND;
  }
  SCOPE_GUARD ReleaseOption ([&Option] { BmReleaseLoadOption (&Option); });
  if (Request.Operation == BcfgOpMod) {
    CHAR16 *Description = CopyWord (Request.Description);
    if (Description == NULL) {
      Message (STR_BCFG_SET_VAR_FAIL, kName, Name);
      return SHELL_INVALID_PARAMETER;
    }
    FreePool (Option.Description);
    Option.Description = Description;
  } else {
    FreePool (Option.FilePath);
    Option.FilePath = Path;
    Path            = NULL;
  }
  if (EFI_ERROR (BmWriteLoadOptionVariable (&Option))) {
    Message (STR_BCFG_SET_VAR_FAIL, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI
ShellCommandRunBcfg (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellOptionPackage *Package = NULL;
  CHAR16             *Problem = NULL;
  EFI_STATUS Status           = ShellLibParseCommandLine (mBcfgOptions, &Package, &Problem, TRUE);
  if (EFI_ERROR (Status)) {
    if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
      Message (STR_BCFG_PROBLEM, kName, Problem);
      FreePool (Problem);
      return SHELL_INVALID_PARAMETER;
    }
    return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
  }
  BcfgRequest  Request;
  SHELL_STATUS Result = Run (Package, &Request);
  ShellLibFreeOptionPackage (Package);
  if (Request.FileName != NULL) {
    FreePool (Request.FileName);
  }
  if (Request.Description != NULL) {
    FreePool (Request.Description);
  }
  if (Request.OrderList != NULL) {
    FreePool (Request.OrderList);
  }
  return Result;
}
