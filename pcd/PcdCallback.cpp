// Set-callbacks, the walks over tokens and token spaces, and token information.
#include "PcdDatabase.h"

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

// The token number a callback registration names.
UINTN
CallbackTokenNumber (const EFI_GUID *Guid, UINTN TokenNumber)
{
  return Guid != NULL ? PcdExTokenToLocal (Guid, TokenNumber) : TokenNumber;
}

LIST_ENTRY *
CallbackList (UINTN TokenNumber)
{
  PCD_ASSERT_TEXT (TokenNumber >= 1 && TokenNumber <= mPcdTotalTokenCount, "TokenNumber + 1 < mPcdTotalTokenCount + 1");
  return &mCallbackFnTable[TokenNumber - 1];
}

PCD_CALLBACK_ENTRY *
FindCallback (LIST_ENTRY *List, PCD_PROTOCOL_CALLBACK Function)
{
  for (LIST_ENTRY *Node = GetFirstNode (List); !IsNull (List, Node); Node = GetNextNode (List, Node)) {
    PCD_CALLBACK_ENTRY *Entry = BASE_CR (Node, PCD_CALLBACK_ENTRY, Node);
    if (Entry->CallbackFn == Function) {
      return Entry;
    }
  }
  return NULL;
}

// The next ExTokenNumber of Guid's space after *ExTokenNumber (0: the first) in one database.
EFI_STATUS
PcdExNextToken (const UINT8 *Database, const EFI_GUID *Guid, UINTN *ExTokenNumber)
{
  const PCD_DATABASE_HEADER *Header = PcdHeader (Database);
  UINTN                      GuidIndex = 0;
  if (!PcdGuidIndex (Database, Guid, &GuidIndex)) {
    return EFI_NOT_FOUND;
  }
  auto EntryNumber = [Database, Header] (UINTN Index) { return PcdRead32 (Database, Header->ExMapTableOffset + 8 * Index); };
  auto EntryGuid   = [Database, Header] (UINTN Index) { return PcdRead16 (Database, Header->ExMapTableOffset + 8 * Index + 6); };
  UINTN First = 0;
  while (First < Header->ExTokenCount && EntryGuid (First) != GuidIndex) {
    First++;
  }
  if (First == Header->ExTokenCount) {
    return EFI_NOT_FOUND;
  }
  if (*ExTokenNumber == 0) {
    *ExTokenNumber = EntryNumber (First);
    return EFI_SUCCESS;
  }
  for (UINTN Index = First; Index < Header->ExTokenCount; Index++) {
    if (EntryNumber (Index) != *ExTokenNumber || EntryGuid (Index) != GuidIndex) {
      continue;
    }
    for (UINTN Next = Index + 1; Next < Header->ExTokenCount; Next++) {
      if (EntryGuid (Next) == GuidIndex) {
        *ExTokenNumber = EntryNumber (Next);
        return EFI_SUCCESS;
      }
    }
    *ExTokenNumber = 0;
    return EFI_NOT_FOUND;
  }
  return EFI_NOT_FOUND;
}

// Appends to List (Count entries so far) the token spaces of Database's ex table not in it yet.
VOID
PcdDistinctTokenSpaces (const UINT8 *Database, const EFI_GUID **List, UINTN *Count)
{
  const PCD_DATABASE_HEADER *Header = PcdHeader (Database);
  for (UINTN Index = 0; Index < Header->ExTokenCount; Index++) {
    const EFI_GUID *Space = PcdGuidEntry (Database, PcdRead16 (Database, Header->ExMapTableOffset + 8 * Index + 6));
    BOOLEAN         Known = FALSE;
    for (UINTN Listed = 0; Listed < *Count && !Known; Listed++) {
      Known = CompareGuid (List[Listed], Space);
    }
    if (!Known) {
      List[(*Count)++] = Space;
    }
  }
}

EFI_PCD_TYPE
PcdTypeFromToken (UINT32 Word)
{
  struct DATUM_TYPE {
    UINT32       Datum;
    EFI_PCD_TYPE Type;
  };
  static constexpr DATUM_TYPE kTypes[] = {
    { 0, EFI_PCD_TYPE_PTR }, { 2, EFI_PCD_TYPE_16 }, { 4, EFI_PCD_TYPE_32 }, { 8, EFI_PCD_TYPE_64 },
  };
  UINT32 Datum = (Word & PcdDatumMask) >> PcdDatumShift;
  if (Datum == 1) {
    return (Word & PcdBooleanBit) != 0 ? EFI_PCD_TYPE_BOOL : EFI_PCD_TYPE_8;
  }
  for (const DATUM_TYPE &Entry : kTypes) {
    if (Entry.Datum == Datum) {
      return Entry.Type;
    }
  }
  PCD_ASSERT_FALSE ();
  return EFI_PCD_TYPE_8;
}

// "space.token" of a token, or the space name alone; NULL without a name table.
CHAR8 *
PcdBuildName (UINTN TokenNumber, BOOLEAN SpaceOnly)
{
  const UINT8 *Database = PcdDatabaseOf (TokenNumber)->Bytes;
  const PCD_DATABASE_HEADER *Header = PcdHeader (Database);
  if (Header->PcdNameTableOffset == 0) {
    return NULL;
  }
  UINTN        Index = PcdIsPeiToken (TokenNumber) ? TokenNumber - 1 : TokenNumber - mPcdDatabase.PeiLocalTokenCount - 1;
  UINTN        Entry = Header->PcdNameTableOffset + 8 * Index;
  const CHAR8 *Space = (const CHAR8 *)Database + Header->StringTableOffset + PcdRead32 (Database, Entry);
  const CHAR8 *Token = (const CHAR8 *)Database + Header->StringTableOffset + PcdRead32 (Database, Entry + 4);
  UINTN        SpaceSize = AsciiStrSize (Space);
  if (SpaceOnly) {
    CHAR8 *Name = (CHAR8 *)AllocateCopyPool (SpaceSize, Space);
    ASSERT (Name != NULL);
    return Name;
  }
  UINTN  TokenSize = AsciiStrSize (Token);
  CHAR8 *Name      = (CHAR8 *)AllocateZeroPool (SpaceSize + TokenSize);
  ASSERT (Name != NULL);
  CopyMem (Name, Space, SpaceSize - 1);
  Name[SpaceSize - 1] = '.';
  CopyMem (Name + SpaceSize, Token, TokenSize);
  return Name;
}

VOID
FillInfo (UINTN TokenNumber, EFI_PCD_INFO *PcdInfo)
{
  PcdInfo->PcdSize = DxePcdGetSize (TokenNumber);
  PcdInfo->PcdType = PcdTypeFromToken (PcdLocalTokenWord (PcdIsPeiToken (TokenNumber), TokenNumber));
  PcdInfo->PcdName = PcdBuildName (TokenNumber, FALSE);
}

// GetInfo of (Guid, ExTokenNumber) in one database.
EFI_STATUS
PcdExTokenInfo (const UINT8 *Database, const EFI_GUID *Guid, UINTN ExTokenNumber, EFI_PCD_INFO *PcdInfo)
{
  const PCD_DATABASE_HEADER *Header    = PcdHeader (Database);
  UINTN                      GuidIndex = 0;
  if (!PcdGuidIndex (Database, Guid, &GuidIndex)) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < Header->ExTokenCount; Index++) {
    UINTN Entry = Header->ExMapTableOffset + 8 * Index;
    if (PcdRead16 (Database, Entry + 6) != GuidIndex) {
      continue;
    }
    UINTN TokenNumber = PcdRead16 (Database, Entry + 4);
    if (ExTokenNumber == 0) {
      PcdInfo->PcdType = EFI_PCD_TYPE_8;
      PcdInfo->PcdSize = 0;
      PcdInfo->PcdName = PcdBuildName (TokenNumber, TRUE);
      return EFI_SUCCESS;
    }
    if (PcdRead32 (Database, Entry) == ExTokenNumber) {
      FillInfo (TokenNumber, PcdInfo);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

BOOLEAN
InPeiExRangeOrPastDxe (UINTN TokenNumber)
{
  UINTN PeiCount = mPcdDatabase.PeiLocalTokenCount;
  return (TokenNumber > mPcdDatabase.PeiNexTokenCount && TokenNumber <= PeiCount) ||
         TokenNumber > PeiCount + mPcdDatabase.DxeNexTokenCount;
}

}  // namespace

VOID
PcdInvokeSetCallbacks (UINTN TokenNumber, const EFI_GUID *Guid, UINTN CallbackToken, VOID *Data, UINTN Size)
{
  LIST_ENTRY *List = CallbackList (TokenNumber);
  for (LIST_ENTRY *Node = GetFirstNode (List); !IsNull (List, Node); Node = GetNextNode (List, Node)) {
    BASE_CR (Node, PCD_CALLBACK_ENTRY, Node)->CallbackFn (Guid, CallbackToken, Data, Size);
  }
}

EFI_STATUS EFIAPI
PcdCallbackOnSet (const EFI_GUID *Guid, UINTN TokenNumber, PCD_PROTOCOL_CALLBACK CallBackFunction)
{
  if (CallBackFunction == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  TplLockAcquire (&mPcdDatabaseLock);
  LIST_ENTRY *List = CallbackList (CallbackTokenNumber (Guid, TokenNumber));
  if (FindCallback (List, CallBackFunction) == NULL) {
    PCD_CALLBACK_ENTRY *FnTableEntry = (PCD_CALLBACK_ENTRY *)AllocatePool (sizeof (PCD_CALLBACK_ENTRY));
    ASSERT (FnTableEntry != NULL);
    FnTableEntry->CallbackFn = CallBackFunction;
    InsertTailList (List, &FnTableEntry->Node);
  }
  TplLockRelease (&mPcdDatabaseLock);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PcdCancelCallback (const EFI_GUID *Guid, UINTN TokenNumber, PCD_PROTOCOL_CALLBACK CallBackFunction)
{
  if (CallBackFunction == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  TplLockAcquire (&mPcdDatabaseLock);
  PCD_CALLBACK_ENTRY *Entry = FindCallback (CallbackList (CallbackTokenNumber (Guid, TokenNumber)), CallBackFunction);
  if (Entry != NULL) {
    RemoveEntryList (&Entry->Node);
    FreePool (Entry);
  }
  TplLockRelease (&mPcdDatabaseLock);
  return Entry != NULL ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI
PcdGetNextToken (const EFI_GUID *Guid, UINTN *TokenNumber)
{
  if (Guid == NULL) {
    if (InPeiExRangeOrPastDxe (*TokenNumber)) {
      return EFI_NOT_FOUND;
    }
    UINTN Next     = *TokenNumber + 1;
    UINTN PeiCount = mPcdDatabase.PeiLocalTokenCount;
    if (Next > mPcdDatabase.PeiNexTokenCount && Next <= PeiCount) {
      if (mPcdDatabase.DxeNexTokenCount > 0) {
        *TokenNumber = PeiCount + 1;
        return EFI_SUCCESS;
      }
      *TokenNumber = 0;
      return EFI_NOT_FOUND;
    }
    if (Next > PeiCount + mPcdDatabase.DxeNexTokenCount) {
      *TokenNumber = 0;
      return EFI_NOT_FOUND;
    }
    *TokenNumber = Next;
    return EFI_SUCCESS;
  }
  if (mPcdDatabase.PeiExMapTableEmpty && mPcdDatabase.DxeExMapTableEmpty) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (!mPcdDatabase.PeiExMapTableEmpty) {
    Status = PcdExNextToken (mPcdDatabase.Pei.Bytes, Guid, TokenNumber);
    if (!EFI_ERROR (Status)) {
      return Status;
    }
  }
  if (!mPcdDatabase.DxeExMapTableEmpty) {
    return PcdExNextToken (mPcdDatabase.Dxe.Bytes, Guid, TokenNumber);
  }
  return Status;
}

EFI_STATUS EFIAPI
PcdGetNextTokenSpace (const EFI_GUID **Guid)
{
  ASSERT (Guid != NULL);
  if (mPcdDatabase.PeiExMapTableEmpty && mPcdDatabase.DxeExMapTableEmpty) {
    return EFI_NOT_FOUND;
  }
  if (mTokenSpaceList[0] == NULL) {
    mTokenSpaceCount = 0;
    if (!mPcdDatabase.PeiExMapTableEmpty) {
      PcdDistinctTokenSpaces (mPcdDatabase.Pei.Bytes, mTokenSpaceList, &mTokenSpaceCount);
    }
    PcdDistinctTokenSpaces (mPcdDatabase.Dxe.Bytes, mTokenSpaceList, &mTokenSpaceCount);
  }
  if (*Guid == NULL) {
    *Guid = mTokenSpaceList[0];
    return EFI_SUCCESS;
  }
  for (UINTN Index = 0; Index < mTokenSpaceCount; Index++) {
    if (CompareGuid (*Guid, mTokenSpaceList[Index])) {
      if (Index + 1 == mTokenSpaceCount) {
        *Guid = NULL;
        return EFI_NOT_FOUND;
      }
      *Guid = mTokenSpaceList[Index + 1];
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
PcdGetInfo (const EFI_GUID *Guid, UINTN TokenNumber, EFI_PCD_INFO *PcdInfo)
{
  ASSERT (PcdInfo != NULL);
  if (Guid != NULL) {
    if (mPcdDatabase.PeiExMapTableEmpty && mPcdDatabase.DxeExMapTableEmpty) {
      return EFI_NOT_FOUND;
    }
    EFI_STATUS Status = EFI_NOT_FOUND;
    if (!mPcdDatabase.PeiExMapTableEmpty) {
      Status = PcdExTokenInfo (mPcdDatabase.Pei.Bytes, Guid, TokenNumber, PcdInfo);
      if (!EFI_ERROR (Status)) {
        return Status;
      }
    }
    if (!mPcdDatabase.DxeExMapTableEmpty) {
      Status = PcdExTokenInfo (mPcdDatabase.Dxe.Bytes, Guid, TokenNumber, PcdInfo);
    }
    return Status;
  }
  if (InPeiExRangeOrPastDxe (TokenNumber)) {
    return EFI_NOT_FOUND;
  }
  if (TokenNumber == 0) {
    PcdInfo->PcdType = EFI_PCD_TYPE_8;
    PcdInfo->PcdSize = 0;
    PcdInfo->PcdName = NULL;
    return EFI_SUCCESS;
  }
  FillInfo (TokenNumber, PcdInfo);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PcdTokenGetInfo (UINTN TokenNumber, EFI_PCD_INFO *PcdInfo)
{
  return PcdGetInfo (NULL, TokenNumber, PcdInfo);
}

UINTN EFIAPI
PcdGetSku ()
{
  return (UINTN)PcdHeader (mPcdDatabase.Dxe.Bytes)->SystemSkuId;
}
