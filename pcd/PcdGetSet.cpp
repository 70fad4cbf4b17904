// Get and set of every storage kind: token numbers, ex-token lookup, pointer sizes and the
// variable-backed (HII) tokens.
#include "PcdDatabase.h"

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// The fields of an HII-variable entry and where its default lies.
struct HII_TOKEN {
  const CHAR16   *Name;
  const EFI_GUID *Guid;
  UINTN           DefaultAt;        // database offset of the default value
  UINT16          Offset;           // in the variable
  UINT32          Attributes;
};

HII_TOKEN
HiiTokenOf (const UINT8 *Database, UINT32 Word)
{
  UINTN     Entry = Word & PcdOffsetMask;
  HII_TOKEN Token;
  Token.Name       = PcdStringAt (Database, PcdRead32 (Database, Entry));
  Token.Guid       = PcdGuidEntry (Database, PcdRead16 (Database, Entry + 8));
  Token.Offset     = PcdRead16 (Database, Entry + 10);
  Token.Attributes = PcdRead32 (Database, Entry + 12);
  UINT32 Default   = PcdRead32 (Database, Entry + 4);
  Token.DefaultAt  = (Word & PcdKindMask) == PcdKindHiiString ? PcdHeader (Database)->StringTableOffset + Default
                                                              : Default;
  return Token;
}

BOOLEAN
IsHiiKind (UINT32 Word)
{
  return (Word & PcdKindMask) == PcdKindHii || (Word & PcdKindMask) == PcdKindHiiString;
}

VOID
AssertTokenInRange (UINTN TokenNumber)
{
  PCD_ASSERT_TEXT (TokenNumber >= 1 && TokenNumber <= mPcdTotalTokenCount, "TokenNumber + 1 < mPcdTotalTokenCount + 1");
}

// The value of an HII token: its default with the variable's bytes over it, in the database's
// copy for read values; the default itself is left as built.
VOID *
HiiTokenValue (PCD_DATABASE_VIEW *View, UINTN TokenNumber, UINT32 Word, UINTN GetSize)
{
  HII_TOKEN Token   = HiiTokenOf (View->Bytes, Word);
  UINTN     MaxSize = GetSize;
  if (GetSize == 0) {
    PcdGetPtrTypeSize (TokenNumber, &MaxSize);
  }
  UINT8 *Value = View->HiiValues + Token.DefaultAt;
  CopyMem (Value, View->Bytes + Token.DefaultAt, MaxSize);

  UINTN      VariableSize = 0;
  EFI_STATUS Status       = gRT->GetVariable ((CHAR16 *)Token.Name, (EFI_GUID *)Token.Guid, NULL, &VariableSize, NULL);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    UINT8 *Buffer = (UINT8 *)AllocatePool (VariableSize);
    ASSERT (Buffer != NULL);
    Status = gRT->GetVariable ((CHAR16 *)Token.Name, (EFI_GUID *)Token.Guid, NULL, &VariableSize, Buffer);
    ASSERT (Status == 0);
    if (VariableSize >= (UINTN)Token.Offset + GetSize) {
      UINTN Copied = GetSize;
      if (GetSize == 0) {
        Copied = VariableSize - Token.Offset < MaxSize ? VariableSize - Token.Offset : MaxSize;
      }
      CopyMem (Value, Buffer + Token.Offset, Copied);
    }
    FreePool (Buffer);
  } else if (Status != EFI_NOT_FOUND) {
    PCD_ASSERT_TEXT (FALSE, "Status == ((RETURN_STATUS)(0x8000000000000000ULL | (14)))");
  }
  return Value;
}

// Writes Size bytes of Data at the token's place in its variable, creating the variable from
// every token's defaults when it does not exist.
EFI_STATUS
HiiTokenStore (const UINT8 *Database, UINT32 Word, const VOID *Data, UINTN Size)
{
  HII_TOKEN  Token        = HiiTokenOf (Database, Word);
  UINTN      VariableSize = 0;
  EFI_STATUS Status       = gRT->GetVariable ((CHAR16 *)Token.Name, (EFI_GUID *)Token.Guid, NULL, &VariableSize, NULL);
  UINTN      End          = (UINTN)Token.Offset + Size;
  if (Status == EFI_BUFFER_TOO_SMALL) {
    UINTN  NewSize = VariableSize > End ? VariableSize : End;
    UINT8 *Buffer  = (UINT8 *)AllocateZeroPool (NewSize);
    ASSERT (Buffer != NULL);
    UINT32 Attributes = 0;
    Status = gRT->GetVariable ((CHAR16 *)Token.Name, (EFI_GUID *)Token.Guid, &Attributes, &VariableSize, Buffer);
    ASSERT_EFI_ERROR (Status);
    CopyMem (Buffer + Token.Offset, Data, Size);
    Status = gRT->SetVariable ((CHAR16 *)Token.Name, (EFI_GUID *)Token.Guid,
                               Token.Attributes != 0 ? Token.Attributes : Attributes, NewSize, Buffer);
    FreePool (Buffer);
    return Status;
  }
  if (Status == EFI_NOT_FOUND) {
    UINTN Built = 0;
    PcdBuildHiiVariableImage (Token.Guid, Token.Name, &Built, NULL);
    UINTN  NewSize = Built > End ? Built : End;
    UINT8 *Buffer  = (UINT8 *)AllocateZeroPool (NewSize);
    ASSERT (Buffer != NULL);
    PcdBuildHiiVariableImage (Token.Guid, Token.Name, &Built, Buffer);
    CopyMem (Buffer + Token.Offset, Data, Size);
    Status = gRT->SetVariable ((CHAR16 *)Token.Name, (EFI_GUID *)Token.Guid,
                               Token.Attributes != 0 ? Token.Attributes : PcdHiiDefaultAttributes, NewSize, Buffer);
    FreePool (Buffer);
  }
  return Status;
}

// The size rules of a set, before callbacks and store: a pointer set above the maximum gets the
// maximum back; a fixed-size set must have the token's size.
EFI_STATUS
SetSizeCheck (UINTN TokenNumber, UINTN *Size, BOOLEAN IsPointer)
{
  if (IsPointer) {
    UINTN MaxSize = 0;
    PcdGetPtrTypeSize (TokenNumber, &MaxSize);
    if (*Size > MaxSize) {
      *Size = MaxSize;
      return EFI_INVALID_PARAMETER;
    }
    return EFI_SUCCESS;
  }
  return *Size == DxePcdGetSize (TokenNumber) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS
SetStore (UINTN TokenNumber, VOID *Data, UINTN *Size, BOOLEAN IsPointer)
{
  PCD_DATABASE_VIEW *View   = PcdDatabaseOf (TokenNumber);
  UINT32             Word   = PcdLocalTokenWord (PcdIsPeiToken (TokenNumber), TokenNumber);
  UINTN              Offset = Word & PcdOffsetMask;
  switch (Word & PcdKindMask) {
    case PcdKindData:
      if (IsPointer) {
        if (!PcdSetPtrTypeSize (TokenNumber, Size)) {
          return EFI_INVALID_PARAMETER;
        }
        CopyMem (View->Bytes + Offset, Data, *Size);
        return EFI_SUCCESS;
      }
      if (*Size == 1 || *Size == 2 || *Size == 4 || *Size == 8) {
        CopyMem (View->Bytes + Offset, Data, *Size);
        return EFI_SUCCESS;
      }
      PCD_ASSERT_FALSE ();
      return EFI_NOT_FOUND;
    case PcdKindString:
      if (!PcdSetPtrTypeSize (TokenNumber, Size)) {
        return EFI_INVALID_PARAMETER;
      }
      CopyMem (View->Bytes + PcdHeader (View->Bytes)->StringTableOffset + PcdRead32 (View->Bytes, Offset), Data, *Size);
      return EFI_SUCCESS;
    case PcdKindVpd:
      PCD_ASSERT_FALSE ();   // VPD tokens are read-only
      return EFI_INVALID_PARAMETER;
    case PcdKindHii:
    case PcdKindHiiString:
      if (IsPointer && !PcdSetPtrTypeSize (TokenNumber, Size)) {
        return EFI_INVALID_PARAMETER;
      }
      return HiiTokenStore (View->Bytes, Word, Data, *Size);
    default:
      PCD_ASSERT_FALSE ();
      return EFI_NOT_FOUND;
  }
}

// The token number of (Guid, ExTokenNumber) in one database, or 0; *GuidFound tells whether the
// database knows the GUID.
UINTN
ExTokenIn (const UINT8 *Database, const EFI_GUID *Guid, UINTN ExTokenNumber, BOOLEAN *GuidFound)
{
  const PCD_DATABASE_HEADER *Header    = PcdHeader (Database);
  UINTN                      GuidIndex = 0;
  *GuidFound                           = PcdGuidIndex (Database, Guid, &GuidIndex);
  if (!*GuidFound) {
    return 0;
  }
  for (UINTN Index = 0; Index < Header->ExTokenCount; Index++) {
    UINTN Entry = Header->ExMapTableOffset + 8 * Index;
    if (PcdRead32 (Database, Entry) == ExTokenNumber && PcdRead16 (Database, Entry + 6) == GuidIndex) {
      return PcdRead16 (Database, Entry + 4);
    }
  }
  return 0;
}

// The size check, then the callbacks (when Announce) with (Guid, CallbackToken), then the store.
// The size is checked first: callbacks must not announce a value that is then refused.
EFI_STATUS
CheckedSet (UINTN TokenNumber, const EFI_GUID *Guid, UINTN CallbackToken, BOOLEAN Announce, VOID *Data, UINTN *Size,
            BOOLEAN IsPointer)
{
  AssertTokenInRange (TokenNumber);
  EFI_STATUS Status = SetSizeCheck (TokenNumber, Size, IsPointer);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Callbacks run before the value changes, outside the lock.
  if (Announce) {
    PcdInvokeSetCallbacks (TokenNumber, Guid, CallbackToken, Data, *Size);
  }
  TplLockAcquire (&mPcdDatabaseLock);
  Status = SetStore (TokenNumber, Data, Size, IsPointer);
  TplLockRelease (&mPcdDatabaseLock);
  return Status;
}

// The token number of (Guid, ExTokenNumber), PEI first, or 0; *DxeKnowsGuid tells whether the
// DXE GUID table holds Guid.
UINTN
FindExToken (const EFI_GUID *Guid, UINTN ExTokenNumber, BOOLEAN *DxeKnowsGuid)
{
  BOOLEAN GuidFound = FALSE;
  *DxeKnowsGuid     = FALSE;
  if (!mPcdDatabase.PeiDatabaseEmpty) {
    UINTN TokenNumber = ExTokenIn (mPcdDatabase.Pei.Bytes, Guid, ExTokenNumber, &GuidFound);
    if (TokenNumber != 0) {
      return TokenNumber;
    }
  }
  return ExTokenIn (mPcdDatabase.Dxe.Bytes, Guid, ExTokenNumber, DxeKnowsGuid);
}

}  // namespace

UINTN
DxePcdGetSize (UINTN TokenNumber)
{
  AssertTokenInRange (TokenNumber);
  UINTN Size = (PcdLocalTokenWord (PcdIsPeiToken (TokenNumber), TokenNumber) & PcdDatumMask) >> PcdDatumShift;
  if (Size != 0) {
    return Size;
  }
  UINTN MaxSize = 0;
  return PcdGetPtrTypeSize (TokenNumber, &MaxSize);
}

UINTN
PcdGetPtrTypeSize (UINTN TokenNumber, UINTN *MaxSize)
{
  UINT32 LocalTokenNumber = PcdLocalTokenWord (PcdIsPeiToken (TokenNumber), TokenNumber);
  PCD_ASSERT_TEXT ((LocalTokenNumber & PcdDatumMask) == 0,
                   "(LocalTokenNumber & ((0x0U << 24) | (0x1U << 24) | (0x2U << 24) | (0x4U << 24) | (0x8U << 24))) == (0x0U << 24)");
  const PCD_SIZE_ENTRY *Entry = PcdSizeEntry (TokenNumber);
  *MaxSize = Entry->MaxSize;
  return (LocalTokenNumber & PcdKindMask) == PcdKindVpd ? Entry->MaxSize : Entry->CurrentSize;
}

BOOLEAN
PcdSetPtrTypeSize (UINTN TokenNumber, UINTN *CurrentSize)
{
  UINT32 LocalTokenNumber = PcdLocalTokenWord (PcdIsPeiToken (TokenNumber), TokenNumber);
  PCD_ASSERT_TEXT ((LocalTokenNumber & PcdDatumMask) == 0,
                   "(LocalTokenNumber & ((0x0U << 24) | (0x1U << 24) | (0x2U << 24) | (0x4U << 24) | (0x8U << 24))) == (0x0U << 24)");
  if ((LocalTokenNumber & PcdKindMask) == PcdKindVpd) {
    PCD_ASSERT_FALSE ();
    return FALSE;
  }
  PCD_SIZE_ENTRY *Entry = PcdSizeEntry (TokenNumber);
  if (*CurrentSize <= Entry->MaxSize && *CurrentSize != MAX_UINTN) {
    Entry->CurrentSize = (UINT16)*CurrentSize;
    return TRUE;
  }
  *CurrentSize = Entry->MaxSize;
  return FALSE;
}

VOID *
PcdGetWorker (UINTN TokenNumber, UINTN GetSize)
{
  TplLockAcquire (&mPcdDatabaseLock);
  ASSERT (TokenNumber > 0);
  AssertTokenInRange (TokenNumber);
  PCD_ASSERT_TEXT ((GetSize == DxePcdGetSize (TokenNumber)) || (GetSize == 0),
                   "(GetSize == DxePcdGetSize (TokenNumber + 1)) || (GetSize == 0)");
  PCD_DATABASE_VIEW *View   = PcdDatabaseOf (TokenNumber);
  UINT32             Word   = PcdLocalTokenWord (PcdIsPeiToken (TokenNumber), TokenNumber);
  UINTN              Offset = Word & PcdOffsetMask;
  VOID              *Result = NULL;
  switch (Word & PcdKindMask) {
    case PcdKindData:
      Result = View->Bytes + Offset;
      break;
    case PcdKindString:
      Result = View->Bytes + PcdHeader (View->Bytes)->StringTableOffset + PcdRead32 (View->Bytes, Offset);
      break;
    case PcdKindVpd:
      if (!mVpdBaseAddressKnown) {
        // The database has no VPD base token: VPD tokens cannot be read.
        DEBUG ((DEBUG_ERROR, "Kelvath - Token %d is a VPD token, and no VPD base address is known.\n", (UINT32)TokenNumber));
        break;
      }
      ASSERT (mVpdBaseAddress != 0);
      Result = (VOID *)(mVpdBaseAddress + PcdRead32 (View->Bytes, Offset));
      break;
    case PcdKindHii:
    case PcdKindHiiString:
      Result = HiiTokenValue (View, TokenNumber, Word, GetSize);
      break;
    default:
      PCD_ASSERT_FALSE ();
      break;
  }
  TplLockRelease (&mPcdDatabaseLock);
  return Result;
}

UINTN
PcdFindExToken (const EFI_GUID *Guid, UINTN ExTokenNumber)
{
  BOOLEAN DxeKnowsGuid = FALSE;
  return FindExToken (Guid, ExTokenNumber, &DxeKnowsGuid);
}

UINTN
PcdExTokenToLocal (const EFI_GUID *Guid, UINTN ExTokenNumber)
{
  BOOLEAN DxeKnowsGuid = FALSE;
  UINTN   TokenNumber  = FindExToken (Guid, ExTokenNumber, &DxeKnowsGuid);
  if (TokenNumber == 0) {
    PCD_ASSERT_TEXT (DxeKnowsGuid, "MatchGuid != ((void *) 0)");
    PCD_ASSERT_FALSE ();
  }
  return TokenNumber;
}

VOID *
PcdExGetWorker (const EFI_GUID *Guid, UINTN ExTokenNumber, UINTN GetSize)
{
  return PcdGetWorker (PcdExTokenToLocal (Guid, ExTokenNumber), GetSize);
}

EFI_STATUS
PcdSetWorker (UINTN TokenNumber, VOID *Data, UINTN *Size, BOOLEAN IsPointer)
{
  // An ex token's callbacks are called by PcdExSetWorker, with its GUID.
  return CheckedSet (TokenNumber, NULL, TokenNumber, PcdIsNexToken (TokenNumber), Data, Size, IsPointer);
}

EFI_STATUS
PcdExSetWorker (UINTN ExTokenNumber, const EFI_GUID *Guid, VOID *Data, UINTN *Size, BOOLEAN IsPointer)
{
  return CheckedSet (PcdExTokenToLocal (Guid, ExTokenNumber), Guid, ExTokenNumber, TRUE, Data, Size, IsPointer);
}

VOID
PcdBuildHiiVariableImage (const EFI_GUID *VendorGuid, const CHAR16 *VariableName, UINTN *Size, UINT8 *Buffer)
{
  *Size = 0;
  for (UINTN TokenNumber = 1; TokenNumber <= mPcdTotalTokenCount; TokenNumber++) {
    BOOLEAN IsPei = PcdIsPeiToken (TokenNumber);
    UINT32  Word  = PcdLocalTokenWord (IsPei, TokenNumber);
    if (!IsHiiKind (Word)) {
      continue;
    }
    const UINT8 *Database = PcdDatabaseOf (TokenNumber)->Bytes;
    HII_TOKEN    Token    = HiiTokenOf (Database, Word);
    if (!CompareGuid (Token.Guid, VendorGuid) || StrCmp (Token.Name, VariableName) != 0) {
      continue;
    }
    UINTN TokenSize = DxePcdGetSize (TokenNumber);
    UINTN End       = Token.Offset + TokenSize;
    *Size           = End > *Size ? End : *Size;
    if (Buffer != NULL) {
      CopyMem (Buffer + Token.Offset, Database + Token.DefaultAt, TokenSize);
    }
  }
}
