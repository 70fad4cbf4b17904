// Load options: the in-memory record, the stored EFI_LOAD_OPTION form of Boot####, Driver####,
// SysPrep#### and PlatformRecovery####, and the order variables.
#include "BmInternal.h"

#include <Protocol/VariableLock.h>

namespace {

struct LOAD_OPTION_NAMES {
  const CHAR16 *Prefix;
  const CHAR16 *OrderName;   // NULL: the type has no order variable
};

constexpr LOAD_OPTION_NAMES mLoadOptionNames[LoadOptionTypeMax] = {
  { u"Driver", u"DriverOrder" },
  { u"SysPrep", u"SysPrepOrder" },
  { u"Boot", u"BootOrder" },
  { u"PlatformRecovery", NULL },
};

BOOLEAN
IsUpperHexDigit (CHAR16 Character)
{
  return (Character >= u'0' && Character <= u'9') || (Character >= u'A' && Character <= u'F');
}

BOOLEAN
HasOrderVariable (UINT32 OptionType)
{
  return OptionType < LoadOptionTypeMax && mLoadOptionNames[OptionType].OrderName != NULL;
}

}  // namespace

const CHAR16 *
BmLoadOptionPrefix (UINT32 OptionType)
{
  return OptionType < LoadOptionTypeMax ? mLoadOptionNames[OptionType].Prefix : NULL;
}

const CHAR16 *
BmLoadOptionOrderName (UINT32 OptionType)
{
  return OptionType < LoadOptionTypeMax ? mLoadOptionNames[OptionType].OrderName : NULL;
}

VOID
BmMakeOptionName (CHAR16 *Name, UINT32 OptionType, UINTN OptionNumber)
{
  ASSERT (OptionType < LoadOptionTypeMax);
  UnicodeFormatPrint (Name, kBmOptionNameLength * sizeof (CHAR16), u"%s%04x", mLoadOptionNames[OptionType].Prefix,
                      (UINT32)OptionNumber);
}

EFI_STATUS
BmDeleteVariable (const CHAR16 *Name, const EFI_GUID *VendorGuid)
{
  return gRT->SetVariable ((CHAR16 *)Name, (EFI_GUID *)VendorGuid, 0, 0, NULL);
}

EFI_STATUS
BmReadOrderVariable (const CHAR16 *Name, UINT16 **Order, UINTN *Count)
{
  VOID *Value = NULL;
  UINTN Size  = 0;
  EFI_STATUS Status = ReadGlobalVariable (Name, &Value, &Size);
  if (Status == EFI_NOT_FOUND) {
    *Order = NULL;
    *Count = 0;
    return EFI_SUCCESS;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Size == 0 || Size % sizeof (UINT16) != 0) {
    FreePool (Value);
    return EFI_VOLUME_CORRUPTED;
  }
  *Order = (UINT16 *)Value;
  *Count = Size / sizeof (UINT16);
  return EFI_SUCCESS;
}

EFI_STATUS
BmWriteOrderVariable (const CHAR16 *Name, const UINT16 *Order, UINTN Count)
{
  return gRT->SetVariable ((CHAR16 *)Name, &gEfiGlobalVariableGuid, Count == 0 ? 0 : kBmOptionVariableAttributes,
                           Count * sizeof (UINT16), (VOID *)Order);
}

EFI_STATUS
BmInitLoadOption (BmLoadOptionRecord *Option, UINTN OptionNumber, UINT32 OptionType, UINT32 Attributes,
                  const CHAR16 *Description, const EFI_DEVICE_PATH_PROTOCOL *FilePath, const UINT8 *OptionalData,
                  UINT32 OptionalDataSize)
{
  if (Option == NULL || Description == NULL || FilePath == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if ((OptionalData == NULL) != (OptionalDataSize == 0) || OptionType >= LoadOptionTypeMax) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *DescriptionCopy = (CHAR16 *)AllocateCopyPool (StrSize (Description), Description);
  EFI_DEVICE_PATH_PROTOCOL *PathCopy = DuplicateDevicePath (FilePath);
  UINT8 *DataCopy = OptionalData == NULL ? NULL : (UINT8 *)AllocateCopyPool (OptionalDataSize, OptionalData);
  if (DescriptionCopy == NULL || PathCopy == NULL || (OptionalData != NULL && DataCopy == NULL)) {
    FreePool (DescriptionCopy);
    FreePool (PathCopy);
    FreePool (DataCopy);
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroMem (Option, sizeof (*Option));
  Option->OptionNumber     = OptionNumber;
  Option->OptionType       = OptionType;
  Option->Attributes       = Attributes;
  Option->Description      = DescriptionCopy;
  Option->FilePath         = PathCopy;
  Option->OptionalData     = DataCopy;
  Option->OptionalDataSize = OptionalDataSize;
  return EFI_SUCCESS;
}

EFI_STATUS
BmWriteLoadOptionVariable (const BmLoadOptionRecord *Option)
{
  if (Option == NULL || Option->OptionNumber == BmOptionNumberNone || Option->OptionNumber > 0xFFFF ||
      Option->FilePath == NULL || Option->OptionType >= LoadOptionTypeMax) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Description = Option->Description == NULL ? u"" : Option->Description;
  UINTN DescriptionSize = StrSize (Description);
  UINTN PathSize        = GetDevicePathSize (Option->FilePath);
  // The list length is a 16-bit field.
  if (PathSize == 0 || PathSize > 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = kBmLoadOptionHeaderSize + DescriptionSize + PathSize + Option->OptionalDataSize;
  UINT8 *Variable = (UINT8 *)AllocatePool (Size);
  ASSERT_RETURN (Variable != NULL, EFI_OUT_OF_RESOURCES);
  POOL_OWNER  FreeVariable (Variable);
  BmLoadOptionHeaderOf (Variable)->Attributes         = Option->Attributes;
  BmLoadOptionHeaderOf (Variable)->FilePathListLength = (UINT16)PathSize;
  CopyMem (Variable + kBmLoadOptionHeaderSize, Description, DescriptionSize);
  CopyMem (Variable + kBmLoadOptionHeaderSize + DescriptionSize, Option->FilePath, PathSize);
  if (Option->OptionalDataSize != 0) {
    CopyMem (Variable + kBmLoadOptionHeaderSize + DescriptionSize + PathSize, Option->OptionalData,
             Option->OptionalDataSize);
  }

  CHAR16 Name[kBmOptionNameLength];
  BmMakeOptionName (Name, Option->OptionType, Option->OptionNumber);
  if (Option->OptionType != LoadOptionTypePlatformRecovery) {
    return gRT->SetVariable (Name, &gEfiGlobalVariableGuid, kBmOptionVariableAttributes, Size, Variable);
  }
  // Volatile and locked. The lock is requested after the write: a variable service that locks
  // at once would refuse the write otherwise.
  EFI_STATUS Status = gRT->SetVariable (Name, &gEfiGlobalVariableGuid,
                                        EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, Size, Variable);
  VARIABLE_LOCK_PROTOCOL *VariableLock = NULL;
  if (!EFI_ERROR (Status) &&
      !EFI_ERROR (gBS->LocateProtocol (&gVariableLockProtocolGuid, NULL, (VOID **)&VariableLock))) {
    EFI_STATUS LockStatus = VariableLock->RequestToLock (VariableLock, Name, &gEfiGlobalVariableGuid);
    ASSERT_EFI_ERROR (LockStatus);
  }
  return Status;
}

BOOLEAN
BmSplitLoadOptionName (const CHAR16 *VariableName, UINT32 *OptionType, UINT16 *OptionNumber)
{
  if (VariableName == NULL) {
    return FALSE;
  }
  UINTN Length = StrnLenS (VariableName, kBmOptionNameLength + 1);
  if (Length <= 4 || Length > kBmOptionNameLength - 1) {
    return FALSE;
  }
  for (UINT32 Type = 0; Type < LoadOptionTypeMax; Type++) {
    const CHAR16 *Prefix = mLoadOptionNames[Type].Prefix;
    UINTN PrefixLength   = StrLen (Prefix);
    if (Length != PrefixLength + 4 || StrnCmp (VariableName, Prefix, PrefixLength) != 0) {
      continue;
    }
    UINT16 Number = 0;
    for (UINTN Index = PrefixLength; Index < Length; Index++) {
      if (!IsUpperHexDigit (VariableName[Index])) {
        return FALSE;
      }
      Number = (UINT16)(Number * 16 + (UINT16)HexDigitValue (VariableName[Index]));
    }
    if (OptionType != NULL) {
      *OptionType = Type;
    }
    if (OptionNumber != NULL) {
      *OptionNumber = Number;
    }
    return TRUE;
  }
  return FALSE;
}

BOOLEAN
BmValidateLoadOption (const UINT8 *Variable, UINTN Size, UINTN *DescriptionSize, UINTN *FilePathSize)
{
  if (Variable == NULL || Size <= kBmLoadOptionHeaderSize) {
    return FALSE;
  }
  UINTN FilePathListLength = BmLoadOptionHeaderOf (Variable)->FilePathListLength;
  if (FilePathListLength == 0) {
    return FALSE;
  }
  // The description ends with a NUL character lying wholly inside the variable.
  UINTN DescriptionBytes = 0;
  BOOLEAN Terminated     = FALSE;
  for (UINTN Offset = kBmLoadOptionHeaderSize; Offset + sizeof (CHAR16) <= Size; Offset += sizeof (CHAR16)) {
    if (ReadUnaligned16 (Variable + Offset) == 0) {
      DescriptionBytes = Offset + sizeof (CHAR16) - kBmLoadOptionHeaderSize;
      Terminated       = TRUE;
      break;
    }
  }
  if (!Terminated || kBmLoadOptionHeaderSize + DescriptionBytes + FilePathListLength > Size) {
    return FALSE;
  }
  // Nodes up to the first end-of-entire-path node, all within FilePathListLength.
  const UINT8 *List = Variable + kBmLoadOptionHeaderSize + DescriptionBytes;
  UINTN Walked      = 0;
  for (;;) {
    if (Walked + sizeof (EFI_DEVICE_PATH_PROTOCOL) > FilePathListLength) {
      return FALSE;
    }
    const UINT8 *Node = List + Walked;
    UINTN NodeLength  = ReadUnaligned16 (Node + 2);
    if (NodeLength < sizeof (EFI_DEVICE_PATH_PROTOCOL) || Walked + NodeLength > FilePathListLength) {
      return FALSE;
    }
    Walked += NodeLength;
    if (Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      break;
    }
  }
  if (DescriptionSize != NULL) {
    *DescriptionSize = DescriptionBytes;
  }
  if (FilePathSize != NULL) {
    *FilePathSize = Walked;
  }
  return TRUE;
}

EFI_STATUS
BmParseLoadOptionVariable (const CHAR16 *VariableName, const EFI_GUID *VendorGuid, BmLoadOptionRecord *Option)
{
  UINT32 OptionType   = 0;
  UINT16 OptionNumber = 0;
  if (Option == NULL || VendorGuid == NULL || !BmSplitLoadOptionName (VariableName, &OptionType, &OptionNumber)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Variable = NULL;
  UINTN  Size     = 0;
  EfiLibGetVariableAlloc (VariableName, VendorGuid, (VOID **)&Variable, &Size);
  if (Variable == NULL) {
    return EFI_NOT_FOUND;
  }
  POOL_OWNER  FreeVariable (Variable);
  ASSERT (((UINTN)(Variable + kBmLoadOptionHeaderSize) & 0x00000001) == 0);

  UINTN DescriptionSize = 0;
  UINTN FilePathSize    = 0;
  if (!BmValidateLoadOption (Variable, Size, &DescriptionSize, &FilePathSize)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN FilePathListLength = BmLoadOptionHeaderOf (Variable)->FilePathListLength;
  UINTN DataOffset         = kBmLoadOptionHeaderSize + DescriptionSize + FilePathListLength;
  UINT32 DataSize          = (UINT32)(Size - DataOffset);

  // The first path may be followed by more within the list; the record keeps the first one.
  EFI_DEVICE_PATH_PROTOCOL *FilePath = DuplicateDevicePathBounded (
      (const EFI_DEVICE_PATH_PROTOCOL *)(Variable + kBmLoadOptionHeaderSize + DescriptionSize), FilePathSize);
  if (FilePath == NULL) {
    // Structurally sound but not a valid path (a file-path node without its NUL, say).
    return EFI_INVALID_PARAMETER;
  }
  POOL_OWNER  FreePath (FilePath);
  EFI_STATUS Status = BmInitLoadOption (Option, OptionNumber, OptionType, BmLoadOptionHeaderOf (Variable)->Attributes,
                                        (const CHAR16 *)(Variable + kBmLoadOptionHeaderSize), FilePath,
                                        DataSize == 0 ? NULL : Variable + DataOffset, DataSize);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  CopyGuid (&Option->VendorGuid, VendorGuid);
  return EFI_SUCCESS;
}

BmLoadOptionRecord *
BmLoadBootOptions (UINTN *Count)
{
  ASSERT (Count != NULL);
  *Count = 0;
  UINT16 *Order     = NULL;
  UINTN   OrderSize = 0;
  if (EFI_ERROR (BmReadOrderVariable (u"BootOrder", &Order, &OrderSize)) || Order == NULL) {
    return NULL;
  }
  POOL_SLOT   FreeOrder (Order);
  BmLoadOptionRecord *Options = (BmLoadOptionRecord *)AllocateZeroPool (OrderSize * sizeof (BmLoadOptionRecord));
  ASSERT_RETURN (Options != NULL, NULL);
  UINTN Kept = 0;
  for (UINTN Index = 0; Index < OrderSize; Index++) {
    CHAR16 Name[kBmOptionNameLength];
    BmMakeOptionName (Name, LoadOptionTypeBoot, Order[Index]);
    EFI_STATUS Status = BmParseLoadOptionVariable (Name, &gEfiGlobalVariableGuid, &Options[Kept]);
    if (!EFI_ERROR (Status)) {
      ASSERT (Options[Kept].OptionNumber == Order[Index]);
      Kept++;
    } else if (Status == EFI_NOT_FOUND) {
      DEBUG ((DEBUG_INFO, "[Bds] %s doesn't exist - Update ****Order variable to remove the reference!!", Name));
      BmRemoveLoadOption (Order[Index], LoadOptionTypeBoot);
    } else {
      // Another tool's entry that this library cannot read: left alone, never deleted.
      DEBUG ((DEBUG_ERROR, "[Bds] %s is malformed - skipped\n", Name));
    }
  }
  if (Kept == 0) {
    FreePool (Options);
    return NULL;
  }
  BmLoadOptionRecord *Shrunk = (BmLoadOptionRecord *)ReallocatePool (
      OrderSize * sizeof (BmLoadOptionRecord), Kept * sizeof (BmLoadOptionRecord), Options);
  if (Shrunk != NULL) {
    Options = Shrunk;
  }
  *Count = Kept;
  return Options;
}

EFI_STATUS
BmPickFreeOptionNumber (UINT32 OptionType, UINT16 *FreeOptionNumber)
{
  ASSERT (OptionType == LoadOptionTypeDriver || OptionType == LoadOptionTypeSysPrep ||
          OptionType == LoadOptionTypeBoot);
  ASSERT (FreeOptionNumber != NULL);
  UINT16 *Order = NULL;
  UINTN   Count = 0;
  EFI_STATUS Status = BmReadOrderVariable (mLoadOptionNames[OptionType].OrderName, &Order, &Count);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  POOL_SLOT   FreeOrder (Order);
  UINT16 *BootNext   = NULL;
  UINTN  BootNextSize = 0;
  if (OptionType == LoadOptionTypeBoot) {
    ReadGlobalVariable (u"BootNext", (VOID **)&BootNext, &BootNextSize);
  }
  POOL_SLOT   FreeBootNext (BootNext);
  BOOLEAN HasBootNext = BootNext != NULL && BootNextSize == sizeof (UINT16);

  // A number is used when the order or BootNext names it, or when its variable exists: an
  // option outside the order (BootNext's, a temporary one, another tool's) is never overwritten.
  for (UINTN Candidate = 0; Candidate <= 0xFFFF; Candidate++) {
    BOOLEAN Used = HasBootNext && Candidate == *BootNext;
    for (UINTN Index = 0; !Used && Index < Count; Index++) {
      Used = Order[Index] == Candidate;
    }
    if (!Used) {
      CHAR16 Name[kBmOptionNameLength];
      BmMakeOptionName (Name, OptionType, Candidate);
      UINTN DataSize = 0;
      Used = gRT->GetVariable (Name, &gEfiGlobalVariableGuid, NULL, &DataSize, NULL) == EFI_BUFFER_TOO_SMALL;
    }
    if (!Used) {
      *FreeOptionNumber = (UINT16)Candidate;
      return EFI_SUCCESS;
    }
  }
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS
BmStoreNewLoadOption (BmLoadOptionRecord *Option)
{
  if (Option == NULL || !HasOrderVariable (Option->OptionType)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Option->OptionNumber == BmOptionNumberNone) {
    UINT16 Number = 0;
    EFI_STATUS Status = BmPickFreeOptionNumber (Option->OptionType, &Number);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Option->OptionNumber = Number;
  } else if (Option->OptionNumber > 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *OrderName = mLoadOptionNames[Option->OptionType].OrderName;
  UINT16 *Order = NULL;
  UINTN   Count = 0;
  EFI_STATUS Status = BmReadOrderVariable (OrderName, &Order, &Count);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  POOL_SLOT   FreeOrder (Order);
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Order[Index] == Option->OptionNumber) {
      return EFI_ALREADY_STARTED;
    }
  }
  UINT16 *NewOrder = (UINT16 *)AllocatePool ((Count + 1) * sizeof (UINT16));
  ASSERT_RETURN (NewOrder != NULL, EFI_OUT_OF_RESOURCES);
  POOL_OWNER  FreeNewOrder (NewOrder);
  if (Count != 0) {
    CopyMem (NewOrder, Order, Count * sizeof (UINT16));
  }
  NewOrder[Count] = (UINT16)Option->OptionNumber;
  Status = BmWriteOrderVariable (OrderName, NewOrder, Count + 1);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = BmWriteLoadOptionVariable (Option);
  if (EFI_ERROR (Status)) {
    BmRemoveLoadOption (Option->OptionNumber, Option->OptionType);
    return Status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS
BmRemoveLoadOption (UINTN OptionNumber, UINT32 OptionType)
{
  if (OptionType >= LoadOptionTypeMax || OptionNumber > 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  if (HasOrderVariable (OptionType)) {
    const CHAR16 *OrderName = mLoadOptionNames[OptionType].OrderName;
    UINT16 *Order = NULL;
    UINTN   Count = 0;
    if (!EFI_ERROR (BmReadOrderVariable (OrderName, &Order, &Count))) {
      for (UINTN Index = 0; Index < Count; Index++) {
        if (Order[Index] == OptionNumber) {
          CopyMem (&Order[Index], &Order[Index + 1], (Count - Index - 1) * sizeof (UINT16));
          // The option is kept while the order still names it: an order naming a missing
          // option would be left behind by a failed write.
          EFI_STATUS Status = BmWriteOrderVariable (OrderName, Order, Count - 1);
          if (EFI_ERROR (Status)) {
            FreePool (Order);
            return Status;
          }
          break;
        }
      }
      FreePool (Order);
    }
  }
  CHAR16 Name[kBmOptionNameLength];
  BmMakeOptionName (Name, OptionType, OptionNumber);
  return BmDeleteVariable (Name, &gEfiGlobalVariableGuid);
}

BOOLEAN
BmSameOptionContent (const BmLoadOptionRecord *First, const BmLoadOptionRecord *Second)
{
  if (First->OptionType != Second->OptionType || StrCmp (First->Description, Second->Description) != 0) {
    return FALSE;
  }
  UINTN PathSize = GetDevicePathSize (First->FilePath);
  if (PathSize == 0 || GetDevicePathSize (Second->FilePath) != PathSize ||
      CompareMem (First->FilePath, Second->FilePath, PathSize) != 0) {
    return FALSE;
  }
  return First->OptionalDataSize == Second->OptionalDataSize &&
         (First->OptionalDataSize == 0 ||
          CompareMem (First->OptionalData, Second->OptionalData, First->OptionalDataSize) == 0);
}

INTN
BmLookupLoadOption (const BmLoadOptionRecord *Key, const BmLoadOptionRecord *Array, UINTN Count)
{
  if (Key == NULL || Array == NULL) {
    return -1;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Key->Attributes == Array[Index].Attributes && BmSameOptionContent (Key, &Array[Index])) {
      return (INTN)Index;
    }
  }
  return -1;
}

BOOLEAN
BmIsEnumeratedOption (const BmLoadOptionRecord *Option)
{
  return Option->OptionalDataSize == sizeof (EFI_GUID) &&
         CompareGuid ((const EFI_GUID *)Option->OptionalData, &BmEnumeratedOptionTag);
}

EFI_STATUS
BmReleaseLoadOption (BmLoadOptionRecord *Option)
{
  if (Option == NULL) {
    return EFI_NOT_FOUND;
  }
  FreePool (Option->Description);
  FreePool (Option->FilePath);
  FreePool (Option->OptionalData);
  return EFI_SUCCESS;
}

EFI_STATUS
BmReleaseLoadOptions (BmLoadOptionRecord *Array, UINTN Count)
{
  if (Array == NULL) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    BmReleaseLoadOption (&Array[Index]);
  }
  FreePool (Array);
  return EFI_SUCCESS;
}
