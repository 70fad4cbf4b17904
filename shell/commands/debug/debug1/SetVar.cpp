// The setvar command: show one UEFI variable, or set it from typed data items.
#include "shell/commands/debug/debug1/Debug1Commands.h"

#include <Guid/GlobalVariable.h>

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr ShellOptionItem mSetVarOptions[] = {
  { u"-guid", ShellOptionValue }, { u"-bs", ShellOptionFlag }, { u"-rt", ShellOptionFlag },
  { u"-nv", ShellOptionFlag },    { nullptr, ShellOptionFlag },
};

constexpr const CHAR16 *mName = u"setvar";

// Hands Count bytes out through Buffer, or reports the count.
EFI_STATUS
Deliver (const UINT8 *Bytes, UINTN Count, UINT8 *Buffer, UINTN *Size)
{
  if (Buffer == NULL || *Size < Count) {
    *Size = Count;
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem (Buffer, Bytes, Count);
  *Size = Count;
  return EFI_SUCCESS;
}

// Pairs of hexadecimal digits (already checked), one byte each, in text order.
EFI_STATUS
DeliverHexPairs (const CHAR16 *Text, UINT8 *Buffer, UINTN *Size)
{
  UINTN Count = StrLen (Text) / 2;
  if (Buffer == NULL || *Size < Count) {
    *Size = Count;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Buffer[Index] = (UINT8)(HexDigitValue (Text[Index * 2]) << 4 | HexDigitValue (Text[Index * 2 + 1]));
  }
  *Size = Count;
  return EFI_SUCCESS;
}

// The text as ASCII, one byte per character (the low byte), no terminator.
EFI_STATUS
DeliverAscii (const CHAR16 *Text, UINT8 *Buffer, UINTN *Size)
{
  UINTN Count = StrLen (Text);
  if (Buffer == NULL || *Size < Count) {
    *Size = Count;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Buffer[Index] = (UINT8)Text[Index];
  }
  *Size = Count;
  return EFI_SUCCESS;
}

// "0x" and up to 16 digits: the number little-endian in 1, 2, 4 or 8 bytes.
EFI_STATUS
ParseNumber (const CHAR16 *Digits, UINT8 *Buffer, UINTN *Size)
{
  UINTN Length = StrLen (Digits);
  if (Length > 16 || !SetVarIsHexString (Digits)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Value = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    Value = Value << 4 | (UINT64)HexDigitValue (Digits[Index]);
  }
  UINTN Count = Length == 0 ? 0 : Length <= 2 ? 1 : Length <= 4 ? 2 : Length <= 8 ? 4 : 8;
  UINT8 Bytes[8];
  for (UINTN Index = 0; Index < sizeof (Bytes); Index++) {
    Bytes[Index] = (UINT8)(Value >> (8 * Index));
  }
  return Deliver (Bytes, Count, Buffer, Size);
}

EFI_STATUS
ParseDevicePath (const CHAR16 *Text, UINT8 *Buffer, UINTN *Size)
{
  if (Text[0] == 0) {
    return EFI_NOT_FOUND;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromText (Text);
  if (Path == NULL) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = Deliver (reinterpret_cast<const UINT8 *> (Path), GetDevicePathSize (Path), Buffer, Size);
  FreePool (Path);
  return Status;
}

// The duplicated option's name, or NULL.
const CHAR16 *
DuplicateOption (const ShellOptionPackage *Package)
{
  if (Package == NULL) {
    return NULL;
  }
  const LIST_ENTRY *Head = &Package->Head;
  for (const LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
    const ShellOptionNode *Node = reinterpret_cast<const ShellOptionNode *> (Link);
    if (Node->Name == NULL) {
      continue;
    }
    for (const LIST_ENTRY *Other = Link->ForwardLink; Other != Head; Other = Other->ForwardLink) {
      const ShellOptionNode *Later = reinterpret_cast<const ShellOptionNode *> (Other);
      if (Later->Name != NULL && StrCmp (Node->Name, Later->Name) == 0) {
        return Node->Name;
      }
    }
  }
  return NULL;
}

// The variable's data into new pool memory; EFI_NOT_FOUND when it is missing or empty.
EFI_STATUS
ReadVariable (const CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINT8 **Data, UINTN *DataSize)
{
  UINTN      Size   = 0;
  EFI_STATUS Status = gRT->GetVariable (const_cast<CHAR16 *> (Name), Guid, Attributes, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }
  UINT8 *Buffer = static_cast<UINT8 *> (AllocatePool (Size));
  if (Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable (const_cast<CHAR16 *> (Name), Guid, Attributes, &Size, Buffer);
  if (EFI_ERROR (Status)) {
    FreePool (Buffer);
    return Status;
  }
  *Data     = Buffer;
  *DataSize = Size;
  return EFI_SUCCESS;
}

SHELL_STATUS
ShowVariable (const CHAR16 *Name, EFI_GUID *Guid)
{
  UINT32     Attributes = 0;
  UINT8     *Data       = NULL;
  UINTN      Size       = 0;
  if (EFI_ERROR (ReadVariable (Name, Guid, &Attributes, &Data, &Size))) {
    ShellLibPrintHii (-1, -1, NULL, STR_SETVAR_ERROR_GET, Debug1HiiHandle, mName, Guid, Name);
    return SHELL_ACCESS_DENIED;
  }
  ShellLibPrintHii (-1, -1, NULL, STR_SETVAR_PRINT, Debug1HiiHandle, Guid, Name, (UINT32)Size);
  for (UINTN Index = 0; Index < Size; Index++) {
    ShellLibPrintFormat (-1, -1, u"%02x ", (UINT32)Data[Index]);
  }
  ShellLibPrintFormat (-1, -1, u"\r\n");
  FreePool (Data);
  return SHELL_SUCCESS;
}

// Parses every item (sizing, then filling) and sets the variable; FALSE on any failure, after
// its message, with nothing written.
BOOLEAN
SetFromItems (const ShellOptionPackage *Package, const CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes)
{
  UINTN Count = ShellLibGetPositionalCount (Package);
  UINTN Total = 0;
  for (UINTN Position = 2; Position < Count; Position++) {
    const CHAR16 *Item = ShellLibGetPositional (Package, Position);
    if (Item[0] != u'=') {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, Item);
      return FALSE;
    }
    UINTN      Size   = 0;
    EFI_STATUS Status = SetVarParseItem (Item + 1, NULL, &Size);
    if (Status == EFI_NOT_FOUND) {
      ShellLibPrintHii (-1, -1, NULL, STR_SETVAR_ERROR_DPFT, Debug1HiiHandle, mName);
      return FALSE;
    }
    if (Status != EFI_BUFFER_TOO_SMALL && Status != EFI_SUCCESS) {
      if (Status == EFI_INVALID_PARAMETER) {
        ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, Item + 1);
      }
      return FALSE;
    }
    Total += Size;
  }
  UINT8 *Data = static_cast<UINT8 *> (AllocatePool (Total == 0 ? 1 : Total));
  if (Data == NULL) {
    return FALSE;
  }
  POOL_OWNER  FreeData (Data);
  UINTN Filled = 0;
  for (UINTN Position = 2; Position < Count; Position++) {
    UINTN Size = Total - Filled;
    if (EFI_ERROR (SetVarParseItem (ShellLibGetPositional (Package, Position) + 1, Data + Filled, &Size))) {
      return FALSE;
    }
    Filled += Size;
  }
  return !EFI_ERROR (gRT->SetVariable (const_cast<CHAR16 *> (Name), Guid, Attributes, Filled, Data));
}

SHELL_STATUS
RunSetVar (const ShellOptionPackage *Package)
{
  const CHAR16 *Duplicate = DuplicateOption (Package);
  if (Duplicate != NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_DUPLICATE, Debug1HiiHandle, mName, Duplicate);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *Name = ShellLibGetPositional (Package, 1);
  if (Name == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_FEW, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_GUID Guid = gEfiGlobalVariableGuid;
  if (Debug1ReadGuidOption (mName, Package, &Guid) != SHELL_SUCCESS) {
    return SHELL_INVALID_PARAMETER;
  }
  if (ShellLibGetPositionalCount (Package) <= 2) {
    return ShowVariable (Name, &Guid);
  }

  // Options are bits: -rt carries boot-service access with it.
  UINT32 Attributes = 0;
  if (ShellLibGetOptionFlag (Package, u"-bs")) {
    Attributes |= EFI_VARIABLE_BOOTSERVICE_ACCESS;
  }
  if (ShellLibGetOptionFlag (Package, u"-rt")) {
    Attributes |= EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  }
  if (ShellLibGetOptionFlag (Package, u"-nv")) {
    Attributes |= EFI_VARIABLE_NON_VOLATILE;
  }
  UINT32 Existing = 0;
  UINT8 *Old      = NULL;
  UINTN  OldSize  = 0;
  if (!EFI_ERROR (ReadVariable (Name, &Guid, &Existing, &Old, &OldSize))) {
    Attributes = Existing;
    FreePool (Old);
  }
  if (!SetFromItems (Package, Name, &Guid, Attributes)) {
    ShellLibPrintHii (-1, -1, NULL, STR_SETVAR_ERROR_SET, Debug1HiiHandle, mName, &Guid, Name);
    return SHELL_ACCESS_DENIED;
  }
  return SHELL_SUCCESS;
}

}  // namespace

BOOLEAN
SetVarIsHexString (const CHAR16 *Text)
{
  for (; *Text != 0; Text++) {
    if (!ShellLibIsHexDigit (*Text)) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_STATUS
SetVarParseItem (const CHAR16 *Text, UINT8 *Buffer, UINTN *Size)
{
  if (Text == NULL || Size == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X')) {
    return ParseNumber (Text + 2, Buffer, Size);
  }
  switch (Text[0]) {
    case u'H':
      if (StrLen (Text + 1) % 2 != 0 || !SetVarIsHexString (Text + 1)) {
        return EFI_INVALID_PARAMETER;
      }
      return DeliverHexPairs (Text + 1, Buffer, Size);
    case u'S':
      return DeliverAscii (Text + 1, Buffer, Size);
    case u'L':
      return Deliver (reinterpret_cast<const UINT8 *> (Text + 1), StrLen (Text + 1) * sizeof (CHAR16), Buffer, Size);
    case u'P':
      return ParseDevicePath (Text + 1, Buffer, Size);
    case u'-':
      if (Text[1] == u'-') {
        return ParseDevicePath (Text + 2, Buffer, Size);
      }
      break;
    default:
      break;
  }
  if (StrLen (Text) % 2 == 0 && SetVarIsHexString (Text)) {
    return DeliverHexPairs (Text, Buffer, Size);
  }
  return DeliverAscii (Text, Buffer, Size);
}

SHELL_STATUS EFIAPI
ShellCommandRunSetVar (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Debug1RunCommand (mName, mSetVarOptions, TRUE, RunSetVar);
}
