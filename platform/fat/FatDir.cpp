// Directory entries: reading them with their long names (checked against the short entry's
// checksum and the sequence of ordinals), finding a name, adding a name with its long-name entries
// and a unique short name, and removing entries.
#include "platform/fat/Fat.h"

#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Twenty entries of 13 characters give 260 places, enough for 255. FatDirNext sizes its Long
// buffer from this constant and rejects higher ordinals, so raising one without the other would
// let a directory entry write past the buffer.
constexpr UINT32 kLfnMaxEntries = 20;   // 255 characters

// Where entry Index of Dir lies on the volume; EFI_END_OF_FILE past the directory's end.
EFI_STATUS
EntryOffset (FAT_OFILE *Dir, UINT32 Index, UINT64 *Offset)
{
  FAT_VOLUME *Volume = Dir->Volume;
  if (Index >= FAT_DIR_MAX_ENTRIES) {
    return EFI_END_OF_FILE;
  }
  // Only the root has no Parent. Unless the volume is FAT32, its root is a fixed array of
  // RootEntries slots outside the cluster area, so the offset is plain arithmetic; the other
  // directories are cluster chains, handled below.
  if (Dir->Parent == nullptr && Volume->Type != Fat32) {
    if (Index >= Volume->RootEntries) {
      return EFI_END_OF_FILE;
    }
    *Offset = Volume->RootOffset + (UINT64)Index * sizeof (FAT_DIRENT);
    return EFI_SUCCESS;
  }
  // With 32-byte entries and 4096-byte clusters, index 200 is byte 6400: cluster 1 of the chain,
  // 2304 bytes into it.
  UINT64 Byte    = (UINT64)Index * sizeof (FAT_DIRENT);
  UINT32 Cluster = 0;
  EFI_STATUS Status = FatClusterAt (Dir, (UINT32)(Byte / Volume->ClusterSize), &Cluster);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  *Offset = FatClusterOffset (Volume, Cluster) + Byte % Volume->ClusterSize;
  return EFI_SUCCESS;
}

// Folds ASCII letters and the Latin-1 letters 0xE0 to 0xFE, which lie 0x20 above their capitals.
// 0xF7 is the division sign and has no capital. Other characters come back unchanged, so names
// that differ only in the case of, say, Greek letters count as different.
CHAR16
UpperCase (CHAR16 Char)
{
  if ((Char >= u'a' && Char <= u'z') || (Char >= 0xE0 && Char <= 0xFE && Char != 0xF7)) {
    return (CHAR16)(Char - 0x20);
  }
  return Char;
}

// Expects a character already put through UpperCase, since lower-case letters fail here. Blank and
// period fail too, so callers must deal with those first.
BOOLEAN
ShortChar (CHAR16 Char)
{
  return (Char >= u'A' && Char <= u'Z') || (Char >= u'0' && Char <= u'9') ||
         (Char != 0 && FatCharIn (u"$%'-_@~`!(){}^#&", Char));
}

// Name as a short name of its own (8.3, one case per part): the 11 bytes and the case flags.
BOOLEAN
FitsShort (const CHAR16 *Name, UINT8 *Short, UINT8 *CaseFlags)
{
  UINTN Length = StrLen (Name);
  UINTN Dot    = Length;
  // Dot stays equal to Length while no period has been seen; a second period rules the name out.
  for (UINTN At = 0; At < Length; At++) {
    if (Name[At] == u'.') {
      if (Dot != Length) {
        return FALSE;
      }
      Dot = At;
    }
  }
  UINTN Base = Dot, Ext = Dot == Length ? 0 : Length - Dot - 1;
  // Refuses an empty base (".txt"), parts that are too long, and a trailing period ("name."),
  // which the 11 bytes could not reproduce.
  if (Base == 0 || Base > 8 || Ext > 3 || (Dot != Length && Ext == 0)) {
    return FALSE;
  }
  SetMem (Short, 11, ' ');
  *CaseFlags = 0;
  for (UINTN Part = 0; Part < 2; Part++) {
    UINTN   From = Part == 0 ? 0 : Dot + 1, Count = Part == 0 ? Base : Ext;
    BOOLEAN Lower = FALSE, Upper = FALSE;
    for (UINTN At = 0; At < Count; At++) {
      CHAR16 Char = Name[From + At];
      Lower       = Lower || (Char >= u'a' && Char <= u'z');
      Upper       = Upper || (Char >= u'A' && Char <= u'Z');
      CHAR16 Up   = UpperCase (Char);
      // Characters above 0x7F are left to the long name, because a single byte in the short name
      // has no fixed meaning without a code page.
      if (!ShortChar (Up) || Up > 0x7F) {
        return FALSE;
      }
      Short[(Part == 0 ? 0 : 8) + At] = (UINT8)Up;
    }
    if (Lower && Upper) {
      return FALSE;
    }
    if (Lower) {
      *CaseFlags |= Part == 0 ? 0x08 : 0x10;
    }
  }
  return Short[0] != FAT_DELETED;
}

// The basis of a generated short name: upper case, invalid characters as '_', blanks and extra
// periods dropped, the base cut to 8 and the extension to 3. *BaseLength is the base's length.
VOID
ShortBasis (const CHAR16 *Name, UINT8 *Short, UINTN *BaseLength)
{
  UINTN Length = StrLen (Name);
  UINTN Start  = 0;
  // Leading periods are skipped so that ".profile" yields the base PROFILE and not an empty base
  // with an extension.
  while (Start < Length && Name[Start] == u'.') {
    Start++;
  }
  UINTN Dot = Length;
  // Searches backwards, as only the last period separates the extension; earlier ones are dropped
  // from the base. Without a period Dot stays at Length and the extension loop does not run.
  for (UINTN At = Length; At > Start; At--) {
    if (Name[At - 1] == u'.') {
      Dot = At - 1;
      break;
    }
  }
  SetMem (Short, 11, ' ');
  UINTN Base = 0;
  for (UINTN At = Start; At < Dot && Base < 8; At++) {
    CHAR16 Char = UpperCase (Name[At]);
    if (Char == u' ' || Char == u'.') {
      continue;
    }
    Short[Base++] = ShortChar (Char) && Char < 0x80 ? (UINT8)Char : (UINT8)'_';
  }
  // A base of nothing but blanks and periods still needs one character, as a short name cannot
  // start with padding.
  if (Base == 0) {
    Short[Base++] = '_';
  }
  UINTN Ext = 0;
  for (UINTN At = Dot + 1; At < Length && Ext < 3; At++) {
    CHAR16 Char = UpperCase (Name[At]);
    if (Char == u' ' || Char == u'.') {
      continue;
    }
    Short[8 + Ext++] = ShortChar (Char) && Char < 0x80 ? (UINT8)Char : (UINT8)'_';
  }
  *BaseLength = Base;
}

// Some entry of Dir has the short name Short.
EFI_STATUS
ShortNameTaken (FAT_OFILE *Dir, const UINT8 *Short, BOOLEAN *Taken)
{
  *Taken = FALSE;
  for (UINT32 At = 0; At < FAT_DIR_MAX_ENTRIES; At++) {
    FAT_DIRENT Entry;
    EFI_STATUS Status = FatDirRead (Dir, At, &Entry);
    if (Status == EFI_END_OF_FILE) {
      return EFI_SUCCESS;
    }
    if (EFI_ERROR (Status)) {
      return Status;
    }
    if (Entry.Name[0] == 0) {
      return EFI_SUCCESS;
    }
    if (Entry.Name[0] != FAT_DELETED && (Entry.Attributes & FAT_ATTR_LFN_MASK) != FAT_ATTR_LFN &&
        CompareMem (Entry.Name, Short, 11) == 0) {
      *Taken = TRUE;
      return EFI_SUCCESS;
    }
  }
  return EFI_SUCCESS;
}

// A unique short name for Name with a numeric tail ("NAME~1.EXT"), or without one when the basis
// lost nothing and is free.
EFI_STATUS
MakeShortName (FAT_OFILE *Dir, const CHAR16 *Name, UINT8 *Short)
{
  UINTN BaseLength = 0;
  ShortBasis (Name, Short, &BaseLength);
  UINT8 Exact[11];
  UINT8 Flags = 0;
  BOOLEAN Taken = FALSE;
  EFI_STATUS Status;
  UINT8 Upper[11];
  if (FitsShort (Name, Exact, &Flags)) {
    CopyMem (Upper, Exact, 11);
    if (EFI_ERROR (Status = ShortNameTaken (Dir, Upper, &Taken))) {
      return Status;
    }
    if (!Taken) {
      CopyMem (Short, Upper, 11);
      return EFI_SUCCESS;
    }
  }
  UINT8 Basis[11];
  CopyMem (Basis, Short, 11);
  // The directory holds at most FAT_DIR_MAX_ENTRIES names and the candidates all differ, so one
  // more candidate than that is bound to include a free one.
  for (UINT32 Tail = 1; Tail <= FAT_DIR_MAX_ENTRIES + 1; Tail++) {
    CHAR8 Digits[8];
    UINTN Count = 0;
    // Produces the digits in reverse, 12 as '2', '1'; the copy loop below turns them round.
    for (UINT32 Value = Tail; Value > 0; Value /= 10) {
      Digits[Count++] = (CHAR8)('0' + Value % 10);
    }
    // Base, '~' and digits must fit in 8 bytes. MYLONGFI with tail 1 keeps 6 characters, MYLONG~1;
    // with tail 12 it keeps 5, MYLON~12. Count must not exceed 7, or the unsigned subtraction
    // wraps.
    UINTN Keep = BaseLength < 7 - Count ? BaseLength : 7 - Count;
    CopyMem (Short, Basis, 11);
    // Blanks the rest of the base first, so that no letters of the basis remain behind a short
    // tail; the extension in bytes 8 to 10 is untouched.
    SetMem (Short + Keep, 8 - Keep, ' ');
    Short[Keep] = '~';
    for (UINTN At = 0; At < Count; At++) {
      Short[Keep + 1 + At] = (UINT8)Digits[Count - 1 - At];
    }
    if (EFI_ERROR (Status = ShortNameTaken (Dir, Short, &Taken))) {
      return Status;
    }
    if (!Taken) {
      return EFI_SUCCESS;
    }
  }
  return EFI_VOLUME_FULL;
}

// Stores 13 characters of Name, starting at From, in the three separate fields of a long-name
// entry, low byte first. GetLfnChars is the inverse, and both must keep the 5, 6, 2 split.
VOID
PutLfnChars (FAT_LFN *Lfn, const CHAR16 *Name, UINTN Length, UINTN From)
{
  UINT8 *Parts[3]  = { Lfn->Name1, Lfn->Name2, Lfn->Name3 };
  UINTN  Counts[3] = { 5, 6, 2 };
  UINTN  At        = From;
  for (UINTN Part = 0; Part < 3; Part++) {
    for (UINTN Index = 0; Index < Counts[Part]; Index++, At++) {
      // After the name comes one 0 and then 0xFFFF as filler. A 15-character name puts characters
      // 13 and 14, a 0 and ten fillers in its second entry; a 13-character name fills its entry
      // and gets no terminator at all.
      UINT16 Char = At < Length ? Name[At] : At == Length ? 0 : 0xFFFF;
      Parts[Part][Index * 2]     = (UINT8)Char;
      Parts[Part][Index * 2 + 1] = (UINT8)(Char >> 8);
    }
  }
}

// Copies all 13 places, terminator and filler included, so Name needs room for From + 13
// characters. The caller finds the real end.
VOID
GetLfnChars (const FAT_LFN *Lfn, CHAR16 *Name, UINTN From)
{
  const UINT8 *Parts[3]  = { Lfn->Name1, Lfn->Name2, Lfn->Name3 };
  UINTN        Counts[3] = { 5, 6, 2 };
  UINTN        At        = From;
  for (UINTN Part = 0; Part < 3; Part++) {
    for (UINTN Index = 0; Index < Counts[Part]; Index++, At++) {
      Name[At] = (CHAR16)(Parts[Part][Index * 2] | Parts[Part][Index * 2 + 1] << 8);
    }
  }
}

}  // namespace

// The high half counts only on FAT32; on the other types that field is not part of the cluster
// number and must be ignored.
UINT32
FatFirstClusterOf (const FAT_DIRENT *Entry, FAT_TYPE Type)
{
  UINT32 Low = Entry->FirstClusterLow;
  return Type == Fat32 ? ((UINT32)Entry->FirstClusterHigh << 16 | Low) : Low;
}

VOID
FatSetFirstCluster (FAT_DIRENT *Entry, UINT32 Cluster)
{
  Entry->FirstClusterLow  = (UINT16)Cluster;
  Entry->FirstClusterHigh = (UINT16)(Cluster >> 16);
}

// Entry receives one raw directory entry, which may be short, long-name, deleted or the end mark.
// Reading goes through a one-sector cache shared by the whole volume, so a scan costs one disk
// read per sector and not one per entry.
EFI_STATUS
FatDirRead (FAT_OFILE *Dir, UINT32 Index, VOID *Entry)
{
  FAT_VOLUME *Volume = Dir->Volume;
  UINT64      Offset = 0;
  EFI_STATUS  Status = EntryOffset (Dir, Index, &Offset);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Rounds down to the sector: with 512-byte sectors, offset 1632 lies in the sector at 1536, 96
  // bytes in.
  UINT64 Sector = Offset - Offset % Volume->SectorSize;
  if (Volume->DirCacheOffset != Sector) {
    // Marks the cache as empty before the read. If the read fails halfway, the old offset would
    // otherwise vouch for a buffer that no longer matches it.
    Volume->DirCacheOffset = ~0ull;
    if (EFI_ERROR (Status = FatDiskRead (Volume, Sector, Volume->SectorSize, Volume->DirCache))) {
      return Status;
    }
    Volume->DirCacheOffset = Sector;
  }
  CopyMem (Entry, Volume->DirCache + (Offset - Sector), sizeof (FAT_DIRENT));
  return EFI_SUCCESS;
}

// Replaces an existing slot and never grows the directory. EFI_END_OF_FILE becomes
// EFI_VOLUME_CORRUPTED, so a missing slot is not mistaken for the normal end of a scan.
EFI_STATUS
FatDirWrite (FAT_OFILE *Dir, UINT32 Index, const VOID *Entry)
{
  UINT64     Offset = 0;
  EFI_STATUS Status = EntryOffset (Dir, Index, &Offset);
  if (EFI_ERROR (Status)) {
    return Status == EFI_END_OF_FILE ? EFI_VOLUME_CORRUPTED : Status;
  }
  return FatDiskWrite (Dir->Volume, Offset, sizeof (FAT_DIRENT), Entry);
}

UINT8
FatChecksum (const UINT8 *ShortName)
{
  UINT8 Sum = 0;
  for (UINTN At = 0; At < 11; At++) {
    // Rotates the 8-bit sum right by one and adds the next byte, dropping the carry. After 'A' the
    // sum is 0x41; with 'B' it becomes 0xA0 + 0x42 = 0xE2.
    Sum = (UINT8)(((Sum & 1) << 7) + (Sum >> 1) + ShortName[At]);
  }
  return Sum;
}

// Rebuilds the readable name: padding cut, period put in only when there is an extension, and
// lower case restored from the flags that FitsShort computes. Text needs room for 13 characters:
// 8, a period, 3 and the terminator.
VOID
FatShortNameText (const FAT_DIRENT *Entry, CHAR16 *Text)
{
  UINTN Length = 0;
  UINTN Base   = 8;
  while (Base > 0 && Entry->Name[Base - 1] == ' ') {
    Base--;
  }
  UINTN Ext = 3;
  while (Ext > 0 && Entry->Name[8 + Ext - 1] == ' ') {
    Ext--;
  }
  for (UINTN At = 0; At < Base; At++) {
    // A first byte of 0x05 stands for a real character equal to the deletion mark, which could not
    // be stored as itself without the entry looking deleted.
    UINT8  Byte = At == 0 && Entry->Name[0] == 0x05 ? FAT_DELETED : Entry->Name[At];
    CHAR16 Char = Byte < 0x20 ? u'_' : (CHAR16)Byte;
    if ((Entry->CaseFlags & 0x08) && Char >= u'A' && Char <= u'Z') {
      Char = (CHAR16)(Char + 0x20);
    }
    Text[Length++] = Char;
  }
  if (Ext > 0) {
    Text[Length++] = u'.';
    for (UINTN At = 0; At < Ext; At++) {
      CHAR16 Char = Entry->Name[8 + At] < 0x20 ? u'_' : (CHAR16)Entry->Name[8 + At];
      if ((Entry->CaseFlags & 0x10) && Char >= u'A' && Char <= u'Z') {
        Char = (CHAR16)(Char + 0x20);
      }
      Text[Length++] = Char;
    }
  }
  Text[Length] = 0;
}

// Steps to the next file or directory at or after *Index, "." and ".." included, and leaves *Index
// just behind it, so repeated calls walk the directory. EFI_NOT_FOUND is the normal end. After a
// read error *Index is unchanged.
EFI_STATUS
FatDirNext (FAT_OFILE *Dir, UINT32 *Index, FAT_FOUND *Found)
{
  CHAR16  Long[kLfnMaxEntries * FAT_LFN_CHARS + 1];
  BOOLEAN LongValid = FALSE;
  UINT8   Expect = 0, Sum = 0;
  UINT32  LongStart = 0;
  for (UINT32 At = *Index; At < FAT_DIR_MAX_ENTRIES; At++) {
    FAT_DIRENT Entry;
    EFI_STATUS Status = FatDirRead (Dir, At, &Entry);
    if (Status == EFI_END_OF_FILE) {
      *Index = At;
      return EFI_NOT_FOUND;
    }
    if (EFI_ERROR (Status)) {
      return Status;
    }
    if (Entry.Name[0] == 0) {
      *Index = At;
      return EFI_NOT_FOUND;
    }
    // A deleted entry between the long-name entries and their short entry breaks the sequence, so
    // the part collected so far is given up.
    if (Entry.Name[0] == FAT_DELETED) {
      LongValid = FALSE;
      continue;
    }
    if ((Entry.Attributes & FAT_ATTR_LFN_MASK) == FAT_ATTR_LFN) {
      const FAT_LFN *Lfn = (const FAT_LFN *)&Entry;
      UINT8 Ordinal = Lfn->Ordinal & 0x3F;
      // Long-name entries are stored last part first, and the one marked 0x40 opens the sequence.
      // For a 15-character name the ordinal bytes are 0x42, 0x01, then the short entry follows.
      if (Lfn->Ordinal & 0x40) {
        LongValid = Ordinal >= 1 && Ordinal <= kLfnMaxEntries;
        Expect    = Ordinal;
        Sum       = Lfn->Checksum;
        LongStart = At;
        if (LongValid) {
          // Terminates behind the highest part, for names that fill their last entry exactly and
          // carry no 0 of their own.
          Long[Ordinal * FAT_LFN_CHARS] = 0;
          GetLfnChars (Lfn, Long, (UINTN)(Ordinal - 1) * FAT_LFN_CHARS);
        }
      } else if (LongValid && Ordinal == Expect - 1 && Ordinal >= 1 && Lfn->Checksum == Sum) {
        Expect = Ordinal;
        GetLfnChars (Lfn, Long, (UINTN)(Ordinal - 1) * FAT_LFN_CHARS);
      } else {
        LongValid = FALSE;
      }
      continue;
    }
    // Must come after the long-name test, because the long-name attribute combination includes the
    // volume label bit.
    if (Entry.Attributes & FAT_ATTR_VOLUME_ID) {
      LongValid = FALSE;
      continue;   // the label, not a file
    }
    Found->Index = At;
    Found->Entry = Entry;
    FatShortNameText (&Entry, Found->ShortName);
    // Expect == 1 shows that the parts are complete down to the first. The checksum ties them to
    // this short entry: software that knows no long names can replace the short entry and leave
    // stale parts in front of it.
    BOOLEAN UseLong = LongValid && Expect == 1 && Sum == FatChecksum (Entry.Name);
    if (UseLong) {
      UINTN Length = 0;
      while (Length < FAT_NAME_MAX && Long[Length] != 0) {
        Length++;
      }
      Long[Length] = 0;
      // Names on disk are held to the same rules as names being created; one that fails falls back
      // to the short name and remains reachable.
      UseLong      = FatNameValid (Long);
    }
    if (UseLong) {
      CopyMem (Found->Name, Long, (StrLen (Long) + 1) * sizeof (CHAR16));
      Found->LfnStart = LongStart;
    } else {
      CopyMem (Found->Name, Found->ShortName, sizeof (Found->ShortName));
      // Without a usable long name the range for FatDirRemove covers just the short entry.
      Found->LfnStart = At;
    }
    *Index = At + 1;
    return EFI_SUCCESS;
  }
  *Index = FAT_DIR_MAX_ENTRIES;
  return EFI_NOT_FOUND;
}

BOOLEAN
FatCharIn (const CHAR16 *Set, CHAR16 Char)
{
  for (; *Set != 0; Set++) {
    if (*Set == Char) {
      return TRUE;
    }
  }
  return FALSE;
}

// Names of different length need no special case: the terminator of the shorter one fails to match
// a character of the other.
BOOLEAN
FatNamesEqual (const CHAR16 *Left, const CHAR16 *Right)
{
  for (;; Left++, Right++) {
    if (UpperCase (*Left) != UpperCase (*Right)) {
      return FALSE;
    }
    if (*Left == 0) {
      return TRUE;
    }
  }
}

BOOLEAN
FatNameValid (const CHAR16 *Name)
{
  // The limit on the count keeps the scan from running on through an overlong string; such a name
  // gives FAT_NAME_MAX + 1 and is refused.
  UINTN Length = StrnLenS (Name, FAT_NAME_MAX + 1);
  if (Length == 0 || Length > FAT_NAME_MAX || StrCmp (Name, u".") == 0 || StrCmp (Name, u"..") == 0) {
    return FALSE;
  }
  for (UINTN At = 0; At < Length; At++) {
    if (Name[At] < 0x20 || FatCharIn (u"\"*/:<>?\\|", Name[At])) {
      return FALSE;
    }
  }
  return TRUE;
}

// Matches either name of an entry without regard to case, so "MYLONG~1.TEX" finds the same file as
// its long name. The dot entries are skipped, as FatWalkPath resolves them itself. Found is
// overwritten by each entry visited and is meaningful only on success.
EFI_STATUS
FatDirFind (FAT_OFILE *Dir, const CHAR16 *Name, FAT_FOUND *Found)
{
  UINT32 Index = 0;
  for (;;) {
    EFI_STATUS Status = FatDirNext (Dir, &Index, Found);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    if (StrCmp (Found->Name, u".") == 0 || StrCmp (Found->Name, u"..") == 0) {
      continue;
    }
    if (FatNamesEqual (Found->Name, Name) || FatNamesEqual (Found->ShortName, Name)) {
      return EFI_SUCCESS;
    }
  }
}

// Chooses a short name, finds room, then writes the long-name entries and the short entry. A null
// Name keeps the short name already in Entry and writes no long-name entries. It does not check
// that Name is absent or valid; CreateIn relies on FatOpen having done both.
EFI_STATUS
FatDirAdd (FAT_OFILE *Dir, const CHAR16 *Name, const FAT_DIRENT *Entry, FAT_FOUND *Found)
{
  FAT_VOLUME *Volume = Dir->Volume;
  FAT_DIRENT  Short  = *Entry;
  UINTN       Length = Name == nullptr ? 0 : StrLen (Name);
  UINT32      Longs  = 0;
  EFI_STATUS  Status;
  if (Name != nullptr) {
    UINT8   Exact[11];
    UINT8   Flags = 0;
    BOOLEAN Taken = TRUE;
    if (FitsShort (Name, Exact, &Flags) && !EFI_ERROR (ShortNameTaken (Dir, Exact, &Taken)) && !Taken) {
      CopyMem (Short.Name, Exact, 11);
      Short.CaseFlags = Flags;
    } else {
      if (EFI_ERROR (Status = MakeShortName (Dir, Name, Short.Name))) {
        return Status;
      }
      Short.CaseFlags = 0;
      // Rounds up: 13 characters take one long-name entry, 14 take two.
      Longs           = (UINT32)((Length + FAT_LFN_CHARS - 1) / FAT_LFN_CHARS);
    }
  }
  // The first run of free entries long enough; the directory grows by a cluster when it has none.
  UINT32 Needed = Longs + 1, Run = 0, Start = 0;
  for (UINT32 At = 0;; At++) {
    FAT_DIRENT Slot;
    Status = FatDirRead (Dir, At, &Slot);
    if (Status == EFI_END_OF_FILE) {
      // A fixed root cannot grow, and no directory may exceed FAT_DIR_MAX_ENTRIES slots once the
      // new cluster is counted.
      if ((Dir->Parent == nullptr && Volume->Type != Fat32) ||
          (UINT64)At + Volume->ClusterSize / sizeof (FAT_DIRENT) > FAT_DIR_MAX_ENTRIES) {
        return EFI_VOLUME_FULL;
      }
      UINT32 Clusters = 0;
      if (EFI_ERROR (Status = FatChainLength (Dir, &Clusters)) ||
          EFI_ERROR (Status = FatSetChainLength (Dir, Clusters + 1, TRUE))) {
        return Status;
      }
      if (Dir->Parent != nullptr) {
        // A directory's entry keeps its first cluster (it had one already: "." lives there).
        FatOFileUpdateEntry (Dir);
      }
      // Reads the same index again, now the first slot of the new cluster. Run is kept, so free
      // slots at the end of the old cluster join those of the new one.
      Status = FatDirRead (Dir, At, &Slot);
    }
    if (EFI_ERROR (Status)) {
      return Status;
    }
    if (Slot.Name[0] == 0 || Slot.Name[0] == FAT_DELETED) {
      if (Run++ == 0) {
        Start = At;
      }
      if (Run == Needed) {
        break;
      }
    } else {
      Run = 0;
    }
  }
  // Can only be computed once the short name is final, since it covers all 11 bytes.
  UINT8 Sum = FatChecksum (Short.Name);
  for (UINT32 Ordinal = Longs; Ordinal >= 1; Ordinal--) {
    FAT_LFN Lfn = {};
    Lfn.Ordinal    = (UINT8)(Ordinal | (Ordinal == Longs ? 0x40 : 0));
    Lfn.Attributes = FAT_ATTR_LFN;
    Lfn.Checksum   = Sum;
    PutLfnChars (&Lfn, Name, Length, (UINTN)(Ordinal - 1) * FAT_LFN_CHARS);
    // The highest ordinal goes first. With Longs = 3, ordinal 3 goes to Start, 1 to Start + 2 and
    // the short entry to Start + 3, the order FatDirNext expects.
    if (EFI_ERROR (Status = FatDirWrite (Dir, Start + (Longs - Ordinal), &Lfn))) {
      return Status;
    }
  }
  if (EFI_ERROR (Status = FatDirWrite (Dir, Start + Longs, &Short))) {
    return Status;
  }
  Found->Index    = Start + Longs;
  Found->LfnStart = Start;
  Found->Entry    = Short;
  FatShortNameText (&Short, Found->ShortName);
  if (Name != nullptr) {
    CopyMem (Found->Name, Name, (Length + 1) * sizeof (CHAR16));
  } else {
    CopyMem (Found->Name, Found->ShortName, sizeof (Found->ShortName));
  }
  return EFI_SUCCESS;
}

// Both ends are inclusive: LfnStart is the first long-name entry, or equals Index when there is
// none. Only the first byte changes, and the slots become free for FatDirAdd. Clusters are not
// touched; the caller frees them.
EFI_STATUS
FatDirRemove (FAT_OFILE *Dir, UINT32 LfnStart, UINT32 Index)
{
  for (UINT32 At = LfnStart; At <= Index; At++) {
    FAT_DIRENT Entry;
    EFI_STATUS Status = FatDirRead (Dir, At, &Entry);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Entry.Name[0] = FAT_DELETED;
    if (EFI_ERROR (Status = FatDirWrite (Dir, At, &Entry))) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

BOOLEAN
FatDirIsEmpty (FAT_OFILE *Dir)
{
  UINT32    Index = 0;
  FAT_FOUND Found;
  for (;;) {
    EFI_STATUS Status = FatDirNext (Dir, &Index, &Found);
    if (Status == EFI_NOT_FOUND) {
      return TRUE;
    }
    // A directory that cannot be read counts as not empty, so FatDelete does not remove it.
    if (EFI_ERROR (Status)) {
      return FALSE;
    }
    if (StrCmp (Found.Name, u".") != 0 && StrCmp (Found.Name, u"..") != 0) {
      return FALSE;
    }
  }
}

// ---- Times -----------------------------------------------------------------------------------

VOID
FatNow (UINT16 *Date, UINT16 *Time, UINT8 *Tenths)
{
  EFI_TIME Now = {};
  // Without a usable clock files still get a valid date, because FAT cannot express "unknown" for
  // a time and a month or day of 0 is not valid.
  if (gRT == nullptr || EFI_ERROR (gRT->GetTime (&Now, nullptr)) || !FatTimeFromEfi (&Now, Date, Time)) {
    *Date   = (1 << 5) | 1;   // 1980-01-01
    *Time   = 0;
    *Tenths = 0;
    return;
  }
  *Tenths = (UINT8)((Now.Second % 2) * 100 + Now.Nanosecond / 10000000);
}

VOID
FatTimeToEfi (UINT16 Date, UINT16 Time, UINT8 Tenths, EFI_TIME *Out)
{
  ZeroMem (Out, sizeof (*Out));
  // A date of 0 means that none was recorded and yields an all-zero EFI_TIME.
  if (Date == 0) {
    return;
  }
  Out->Year     = (UINT16)(1980 + (Date >> 9));
  Out->Month    = (UINT8)((Date >> 5) & 0x0F);
  Out->Day      = (UINT8)(Date & 0x1F);
  Out->Hour     = (UINT8)(Time >> 11);
  Out->Minute   = (UINT8)((Time >> 5) & 0x3F);
  // Recovers the odd second: a field of 18 with Tenths 150 gives 36 + 1 = 37. Values of 200 and
  // above are out of range and add nothing.
  Out->Second   = (UINT8)((Time & 0x1F) * 2 + (Tenths >= 100 && Tenths < 200 ? 1 : 0));
  Out->TimeZone = EFI_UNSPECIFIED_TIMEZONE;
}

BOOLEAN
FatTimeFromEfi (const EFI_TIME *Time, UINT16 *Date, UINT16 *Stamp)
{
  // The year is kept in 7 bits from 1980, hence 2107 as the last one. On FALSE neither output has
  // been written.
  if (Time->Year < 1980 || Time->Year > 2107 || Time->Month < 1 || Time->Month > 12 || Time->Day < 1 ||
      Time->Day > 31 || Time->Hour > 23 || Time->Minute > 59 || Time->Second > 59) {
    return FALSE;
  }
  *Date  = (UINT16)((Time->Year - 1980) << 9 | Time->Month << 5 | Time->Day);
  *Stamp = (UINT16)(Time->Hour << 11 | Time->Minute << 5 | Time->Second / 2);
  return TRUE;
}
