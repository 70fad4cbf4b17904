// Reading database images: the checks an image passes before the driver uses it, and the token
// word and table lookups every other routine goes through.
#include "PcdDatabase.h"

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>

namespace {

// Largest database the driver takes: far above what a build produces, small enough that no
// offset arithmetic below overflows.
constexpr UINT64 kMaxDatabaseSize = 16u << 20;

BOOLEAN
InRange (UINT64 Offset, UINT64 Count, UINT64 EntrySize, UINT64 Limit)
{
  // Divided, not multiplied: a count from the image may be as large as 2^64 - 1.
  return Offset <= Limit && (EntrySize == 0 || Count <= (Limit - Offset) / EntrySize);
}

// A NUL-terminated string of Width-byte characters at Offset, ending within Limit.
BOOLEAN
StringInRange (const UINT8 *Image, UINT64 Offset, UINTN Width, UINT64 Limit)
{
  if (Width == 2 && (Offset & 1) != 0) {
    return FALSE;   // UCS-2 names are handed to the variable services as CHAR16 pointers
  }
  for (UINT64 At = Offset; At <= Limit && Limit - At >= Width; At += Width) {
    if (Image[At] == 0 && (Width == 1 || Image[At + 1] == 0)) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS
Refuse (const CHAR8 *What, const CHAR8 *Reason)
{
  DEBUG ((DEBUG_ERROR, "Kelvath - %a database refused: %a.\n", What, Reason));
  return EFI_VOLUME_CORRUPTED;
}

BOOLEAN
KindValid (UINT32 Word)
{
  static constexpr UINT32 kKinds[] = { PcdKindData, PcdKindString, PcdKindVpd, PcdKindHii, PcdKindHiiString };
  for (UINT32 Kind : kKinds) {
    if ((Word & PcdKindMask) == Kind) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN
DatumValid (UINT32 Datum)
{
  return Datum == 0 || Datum == 1 || Datum == 2 || Datum == 4 || Datum == 8;
}

// Checks the token at Index and its value; *PointerIndex counts the pointer tokens before it.
const CHAR8 *
TokenProblem (const UINT8 *Image, UINT64 Length, UINT64 MemorySize, UINTN Index, UINTN *PointerIndex)
{
  const PCD_DATABASE_HEADER *Header = PcdHeader (Image);
  UINT32 Word   = PcdRead32 (Image, Header->LocalTokenNumberTableOffset + 4 * Index);
  UINT32 Datum  = (Word & PcdDatumMask) >> PcdDatumShift;
  UINT64 Offset = Word & PcdOffsetMask;
  if (!KindValid (Word)) {
    return "a token of an unknown storage kind";
  }
  if (!DatumValid (Datum)) {
    return "a token of an unknown datum type";
  }
  if ((Word & PcdKindMask) == PcdKindString && Datum != PcdDatumPointer) {
    return "a string token of a fixed size";
  }
  UINT64 Size = Datum;
  if (Datum == PcdDatumPointer) {
    UINT64 Pair = Header->SizeTableOffset + 4 * (UINT64)*PointerIndex;
    if (!InRange (Pair, 1, 4, Length)) {
      return "a pointer token without its size-table entry";
    }
    UINT16 Max     = PcdRead16 (Image, (UINTN)Pair);
    UINT16 Current = PcdRead16 (Image, (UINTN)Pair + 2);
    if (Current > Max) {
      return "a pointer token whose size is above its maximum";
    }
    Size = Max;
    (*PointerIndex)++;
  }
  UINT64 Strings = Header->StringTableOffset;
  switch (Word & PcdKindMask) {
    case PcdKindData:
      return InRange (Offset, 1, Size, MemorySize) ? NULL : "a value past the image";
    case PcdKindString:
      if (!InRange (Offset, 1, 4, MemorySize)) {
        return "a string token's offset past the image";
      }
      return InRange (Strings + PcdRead32 (Image, (UINTN)Offset), 1, Size, MemorySize) ? NULL
                                                                                        : "a string value past the image";
    case PcdKindVpd:
      return InRange (Offset, 1, 4, MemorySize) ? NULL : "a VPD token's offset past the image";
    default: {
      if (!InRange (Offset, 1, PcdHiiEntrySize, MemorySize)) {
        return "an HII-variable entry past the image";
      }
      UINT32 Name         = PcdRead32 (Image, (UINTN)Offset);
      UINT32 Default      = PcdRead32 (Image, (UINTN)Offset + 4);
      UINT16 GuidIndex    = PcdRead16 (Image, (UINTN)Offset + 8);
      UINT64 DefaultStart = (Word & PcdKindMask) == PcdKindHiiString ? Strings + Default : Default;
      if (!StringInRange (Image, Strings + Name, 2, MemorySize)) {
        return "a variable name past the image";
      }
      if (!InRange (DefaultStart, 1, Size, MemorySize)) {
        return "an HII default past the image";
      }
      return GuidIndex < Header->GuidTableCount ? NULL : "a vendor GUID index past the GUID table";
    }
  }
}

}  // namespace

EFI_STATUS
PcdDatabaseHeaderCheck (const CHAR8 *What, const UINT8 *Image, UINTN Size, UINTN *MemorySize)
{
  if (Image == NULL || Size < sizeof (PCD_DATABASE_HEADER)) {
    return Refuse (What, "shorter than its header");
  }
  const PCD_DATABASE_HEADER *Header = PcdHeader (Image);
  EFI_GUID Signature;
  CopyMem (&Signature, &Header->Signature, sizeof Signature);
  if (!CompareGuid (&Signature, &PcdDatabaseSignatureGuid) || PcdRead32 (Image, 16) != PcdDatabaseBuildVersion) {
    return Refuse (What, "wrong signature or build version");
  }
  UINT64 Length = PcdRead32 (Image, 20);
  UINT64 Total  = Length + PcdRead32 (Image, 36);
  if (Length < sizeof (PCD_DATABASE_HEADER) || Length > Size || Total > kMaxDatabaseSize) {
    return Refuse (What, "a length past the image");
  }
  *MemorySize = (UINTN)Total;
  return EFI_SUCCESS;
}

EFI_STATUS
PcdDatabaseCheck (const CHAR8 *What, const UINT8 *Image, UINTN Size, UINTN FirstToken)
{
  UINTN      Checked = 0;
  EFI_STATUS Status  = PcdDatabaseHeaderCheck (What, Image, Size, &Checked);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Checked > Size) {
    return Refuse (What, "its zeroed area past the memory it lies in");
  }
  PCD_DATABASE_HEADER Header;
  CopyMem (&Header, Image, sizeof Header);
  UINT64 Length = Header.Length;
  UINT64 Memory = Checked;
  if (!InRange (Header.LocalTokenNumberTableOffset, Header.LocalTokenCount, 4, Length)) {
    return Refuse (What, "the local-token table past the image");
  }
  if (Header.ExTokenCount > Header.LocalTokenCount || !InRange (Header.ExMapTableOffset, Header.ExTokenCount, 8, Length)) {
    return Refuse (What, "the ex-token table past the image");
  }
  if (!InRange (Header.GuidTableOffset, Header.GuidTableCount, 16, Length)) {
    return Refuse (What, "the GUID table past the image");
  }
  // Size pairs and GUIDs are read through typed pointers.
  if ((Header.SizeTableOffset & 1) != 0 || (Header.GuidTableOffset & 3) != 0) {
    return Refuse (What, "a misaligned size or GUID table");
  }
  if (Header.StringTableOffset > Length) {
    return Refuse (What, "the string table past the image");
  }
  if (!InRange (Header.SkuIdTableOffset, 1, 8, Length) ||
      !InRange (Header.SkuIdTableOffset + 8, PcdRead64 (Image, Header.SkuIdTableOffset), 8, Length)) {
    return Refuse (What, "the SKU-id table past the image");
  }
  UINTN PointerIndex = 0;
  for (UINTN Index = 0; Index < Header.LocalTokenCount; Index++) {
    const CHAR8 *Problem = TokenProblem (Image, Length, Memory, Index, &PointerIndex);
    if (Problem != NULL) {
      return Refuse (What, Problem);
    }
  }
  // Each ex entry names one of this database's ex tokens, which follow its other tokens.
  UINTN FirstEx = FirstToken + Header.LocalTokenCount - Header.ExTokenCount;
  for (UINTN Index = 0; Index < Header.ExTokenCount; Index++) {
    UINTN  Entry       = Header.ExMapTableOffset + 8 * Index;
    UINT16 TokenNumber = PcdRead16 (Image, Entry + 4);
    if (TokenNumber < FirstEx || TokenNumber >= FirstToken + Header.LocalTokenCount ||
        PcdRead16 (Image, Entry + 6) >= Header.GuidTableCount) {
      return Refuse (What, "an ex token with a token number or GUID index out of range");
    }
  }
  if (Header.PcdNameTableOffset != 0) {
    if (!InRange (Header.PcdNameTableOffset, Header.LocalTokenCount, 8, Length)) {
      return Refuse (What, "the name table past the image");
    }
    for (UINTN Index = 0; Index < 2 * (UINTN)Header.LocalTokenCount; Index++) {
      UINT64 Name = (UINT64)Header.StringTableOffset + PcdRead32 (Image, Header.PcdNameTableOffset + 4 * Index);
      if (!StringInRange (Image, Name, 1, Memory)) {
        return Refuse (What, "a token name past the image");
      }
    }
  }
  return EFI_SUCCESS;
}

BOOLEAN
PcdIsPeiToken (UINTN TokenNumber)
{
  return TokenNumber <= mPcdDatabase.PeiLocalTokenCount;
}

PCD_DATABASE_VIEW *
PcdDatabaseOf (UINTN TokenNumber)
{
  return PcdIsPeiToken (TokenNumber) ? &mPcdDatabase.Pei : &mPcdDatabase.Dxe;
}

UINT32
PcdLocalTokenWord (BOOLEAN IsPeiDb, UINTN TokenNumber)
{
  const UINT8 *Database = IsPeiDb ? mPcdDatabase.Pei.Bytes : mPcdDatabase.Dxe.Bytes;
  UINTN        Index    = IsPeiDb ? TokenNumber - 1 : TokenNumber - mPcdDatabase.PeiLocalTokenCount - 1;
  return PcdRead32 (Database, PcdHeader (Database)->LocalTokenNumberTableOffset + 4 * Index);
}

PCD_SIZE_ENTRY *
PcdSizeEntry (UINTN TokenNumber)
{
  BOOLEAN IsPei    = PcdIsPeiToken (TokenNumber);
  UINT8  *Database = PcdDatabaseOf (TokenNumber)->Bytes;
  UINTN   First    = IsPei ? 1 : mPcdDatabase.PeiLocalTokenCount + 1;
  UINTN   Pointers = 0;
  for (UINTN Number = First; Number < TokenNumber; Number++) {
    if ((PcdLocalTokenWord (IsPei, Number) & PcdDatumMask) == 0) {
      Pointers++;
    }
  }
  return (PCD_SIZE_ENTRY *)(Database + PcdHeader (Database)->SizeTableOffset + 4 * Pointers);
}

BOOLEAN
PcdIsNexToken (UINTN TokenNumber)
{
  UINTN PeiCount = mPcdDatabase.PeiLocalTokenCount;
  return (TokenNumber >= 1 && TokenNumber <= mPcdDatabase.PeiNexTokenCount) ||
         (TokenNumber > PeiCount && TokenNumber <= PeiCount + mPcdDatabase.DxeNexTokenCount);
}

const EFI_GUID *
PcdGuidEntry (const UINT8 *Database, UINTN Index)
{
  return (const EFI_GUID *)(Database + PcdHeader (Database)->GuidTableOffset + 16 * Index);
}

const CHAR16 *
PcdStringAt (const UINT8 *Database, UINT32 StringOffset)
{
  return (const CHAR16 *)(Database + PcdHeader (Database)->StringTableOffset + StringOffset);
}

BOOLEAN
PcdGuidIndex (const UINT8 *Database, const EFI_GUID *Guid, UINTN *Index)
{
  for (UINTN GuidIndex = 0; GuidIndex < PcdHeader (Database)->GuidTableCount; GuidIndex++) {
    if (CompareGuid (PcdGuidEntry (Database, GuidIndex), Guid)) {
      *Index = GuidIndex;
      return TRUE;
    }
  }
  return FALSE;
}
