// A FAT volume: the boot sector checked and read, the FAT through a small cache of its sectors,
// cluster chains walked with a bound (a chain can never be longer than the volume has clusters),
// file data in runs of adjacent clusters, and the FSInfo sector kept true.
#include "platform/fat/Fat.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// The fields are put together byte by byte, so B needs no alignment; the boot sector has 16-bit
// fields at odd offsets such as 11.
UINT16 Le16 (const UINT8 *B) { return (UINT16)(B[0] | B[1] << 8); }
// Each byte is widened to UINT32 before its shift, because B[3] << 24 on a plain int could run
// into the sign bit.
UINT32 Le32 (const UINT8 *B) { return (UINT32)B[0] | (UINT32)B[1] << 8 | (UINT32)B[2] << 16 | (UINT32)B[3] << 24; }
VOID   PutLe32 (UINT8 *B, UINT32 V) { B[0] = (UINT8)V; B[1] = (UINT8)(V >> 8); B[2] = (UINT8)(V >> 16); B[3] = (UINT8)(V >> 24); }

// No FAT sector can have this number: FatSectors is a UINT32, so the highest sector index is one
// below it.
constexpr UINT32 kEmptySlot = ~0u;

// A power of two has a single bit set, which Value - 1 clears: 8 & 7 is 0, while 12 & 11 is 8.
// Zero is ruled out separately.
BOOLEAN
PowerOfTwo (UINT32 Value)
{
  return Value != 0 && (Value & (Value - 1)) == 0;
}

// The cache slot holding FAT sector Sector (read in when needed).
EFI_STATUS
CacheSlot (FAT_VOLUME *Volume, UINT32 Sector, UINT8 **Data, UINT32 *SlotOut)
{
  // Each sector has just one slot it can occupy, so loading another sector with the same remainder
  // evicts it. A returned Data pointer therefore holds only until the next lookup.
  UINT32 Slot = Sector % FAT_CACHE_SLOTS;
  UINT8 *Page = Volume->Cache + (UINTN)Slot * Volume->SectorSize;
  if (Volume->CacheSector[Slot] != Sector) {
    if (Volume->CacheDirty[Slot]) {
      // A changed sector is written to each FAT copy before its slot is reused. On a write error
      // the slot keeps its sector and stays dirty, so the change is not lost.
      for (UINT8 Copy = 0; Copy < Volume->FatCount; Copy++) {
        UINT64 Offset = Volume->FatOffset + ((UINT64)Copy * Volume->FatSectors + Volume->CacheSector[Slot]) *
                                              Volume->SectorSize;
        EFI_STATUS Status = FatDiskWrite (Volume, Offset, Volume->SectorSize, Page);
        if (EFI_ERROR (Status)) {
          return Status;
        }
      }
      Volume->CacheDirty[Slot] = FALSE;
    }
    // The slot is marked empty before the read, since a failed read may leave the page half
    // overwritten; it must not then pass for the old sector or the new one.
    Volume->CacheSector[Slot] = kEmptySlot;
    EFI_STATUS Status = FatDiskRead (Volume, Volume->FatOffset + (UINT64)Sector * Volume->SectorSize,
                                     Volume->SectorSize, Page);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Volume->CacheSector[Slot] = Sector;
  }
  *Data = Page;
  if (SlotOut != nullptr) {
    *SlotOut = Slot;
  }
  return EFI_SUCCESS;
}

// Turns a byte offset within the FAT into a pointer into the cache. A caller that writes through
// Byte must then set CacheDirty for Slot, or the change is dropped on eviction.
EFI_STATUS
FatByte (FAT_VOLUME *Volume, UINT64 Offset, UINT8 **Byte, UINT32 *Slot)
{
  UINT8     *Page   = nullptr;
  EFI_STATUS Status = CacheSlot (Volume, (UINT32)(Offset / Volume->SectorSize), &Page, Slot);
  if (!EFI_ERROR (Status)) {
    *Byte = Page + Offset % Volume->SectorSize;
  }
  return Status;
}

// Establishes FreeCount by reading every entry of the FAT rather than taking the figure stored in
// the FSInfo sector. A FAT that cannot be read thus already fails the mount.
EFI_STATUS
CountFree (FAT_VOLUME *Volume)
{
  UINT32 Free = 0;
  for (UINT32 Cluster = 2; Cluster <= Volume->MaxCluster; Cluster++) {
    UINT32     Value  = 0;
    EFI_STATUS Status = FatGetEntry (Volume, Cluster, &Value);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    if (Value == 0) {
      Free++;
    }
  }
  Volume->FreeCount = Free;
  Volume->NextFree  = 2;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS
FatDiskRead (FAT_VOLUME *Volume, UINT64 Offset, UINTN Size, VOID *Buffer)
{
  return Volume->DiskIo->ReadDisk (Volume->DiskIo, Volume->MediaId, Offset, Size, Buffer);
}

EFI_STATUS
FatDiskWrite (FAT_VOLUME *Volume, UINT64 Offset, UINTN Size, const VOID *Buffer)
{
  if (Volume->ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  // The cached directory sector is dropped if the write overlaps it. With 512-byte sectors and the
  // cache at 4096, a write of 100 bytes at 4000 ends at 4100 and does. This happens before the
  // write, so even a failed one leaves no stale copy behind.
  if (Volume->DirCacheOffset != ~0ull && Offset < Volume->DirCacheOffset + Volume->SectorSize &&
      Volume->DirCacheOffset < Offset + Size) {
    Volume->DirCacheOffset = ~0ull;
  }
  return Volume->DiskIo->WriteDisk (Volume->DiskIo, Volume->MediaId, Offset, Size, (VOID *)Buffer);
}

// Gives the raw entry, not yet judged as link, end or free. Entries 0 and 1 can be read too,
// though they stand for no cluster; FatSetEntry refuses them.
EFI_STATUS
FatGetEntry (FAT_VOLUME *Volume, UINT32 Cluster, UINT32 *Value)
{
  if (Cluster > Volume->MaxCluster) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINT8     *Low = nullptr, *High = nullptr;
  EFI_STATUS Status;
  switch (Volume->Type) {
    case Fat12: {
      // Two 12-bit entries share three bytes. Clusters 4 and 5 with values 0x123 and 0x456 are
      // stored from offset 6 as 23 61 45: cluster 4 reads 0x6123 and keeps the low 12 bits,
      // cluster 5 reads 0x4561 from offset 7 and shifts right by 4.
      UINT64 Offset = Cluster + Cluster / 2;
      if (EFI_ERROR (Status = FatByte (Volume, Offset, &Low, nullptr))) {
        return Status;
      }
      // The first byte is copied out because the second lookup may load another sector. With
      // 512-byte sectors, cluster 341 has its bytes at offsets 511 and 512.
      UINT8 First = *Low;
      if (EFI_ERROR (Status = FatByte (Volume, Offset + 1, &High, nullptr))) {
        return Status;
      }
      UINT32 Pair = First | (UINT32)*High << 8;
      *Value      = (Cluster & 1) ? Pair >> 4 : Pair & 0xFFF;
      return EFI_SUCCESS;
    }
    case Fat16:
      if (EFI_ERROR (Status = FatByte (Volume, (UINT64)Cluster * 2, &Low, nullptr))) {
        return Status;
      }
      *Value = Le16 (Low);
      return EFI_SUCCESS;
    default:
      if (EFI_ERROR (Status = FatByte (Volume, (UINT64)Cluster * 4, &Low, nullptr))) {
        return Status;
      }
      *Value = Le32 (Low) & 0x0FFFFFFF;
      return EFI_SUCCESS;
  }
}

// Changes go to the cache only and reach the disk on eviction or in FatFlushVolume. Chain changes
// must pass through here, as this is where the free count follows them.
EFI_STATUS
FatSetEntry (FAT_VOLUME *Volume, UINT32 Cluster, UINT32 Value)
{
  if (Cluster < 2 || Cluster > Volume->MaxCluster) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINT32 Old = 0;
  EFI_STATUS Status = FatGetEntry (Volume, Cluster, &Old);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Only a change between free and used moves the count; relinking a used cluster leaves it alone.
  // The test for zero keeps the count from wrapping.
  if (Old == 0 && Value != 0 && Volume->FreeCount > 0) {
    Volume->FreeCount--;
  } else if (Old != 0 && Value == 0) {
    Volume->FreeCount++;
  }
  Volume->FsInfoDirty = TRUE;
  UINT8 *Byte = nullptr;
  UINT32 Slot = 0;
  switch (Volume->Type) {
    case Fat12: {
      UINT64 Offset = Cluster + Cluster / 2;
      if (EFI_ERROR (Status = FatByte (Volume, Offset, &Byte, &Slot))) {
        return Status;
      }
      *Byte = (Cluster & 1) ? (UINT8)((*Byte & 0x0F) | (Value << 4)) : (UINT8)Value;
      // Marked dirty before the second byte is looked up, since that lookup may use another slot
      // and overwrite Slot.
      Volume->CacheDirty[Slot] = TRUE;
      if (EFI_ERROR (Status = FatByte (Volume, Offset + 1, &Byte, &Slot))) {
        return Status;
      }
      *Byte = (Cluster & 1) ? (UINT8)(Value >> 4) : (UINT8)((*Byte & 0xF0) | ((Value >> 8) & 0x0F));
      Volume->CacheDirty[Slot] = TRUE;
      return EFI_SUCCESS;
    }
    case Fat16:
      if (EFI_ERROR (Status = FatByte (Volume, (UINT64)Cluster * 2, &Byte, &Slot))) {
        return Status;
      }
      Byte[0] = (UINT8)Value;
      Byte[1] = (UINT8)(Value >> 8);
      Volume->CacheDirty[Slot] = TRUE;
      return EFI_SUCCESS;
    default:
      if (EFI_ERROR (Status = FatByte (Volume, (UINT64)Cluster * 4, &Byte, &Slot))) {
        return Status;
      }
      // The top four bits are reserved and kept.
      PutLe32 (Byte, (Le32 (Byte) & 0xF0000000) | (Value & 0x0FFFFFFF));
      Volume->CacheDirty[Slot] = TRUE;
      return EFI_SUCCESS;
  }
}

// End marks are a range, not one value. FatMount caps the cluster count so that no valid cluster
// number falls into it.
BOOLEAN
FatIsEnd (FAT_VOLUME *Volume, UINT32 Value)
{
  switch (Volume->Type) {
    case Fat12: return Value >= 0xFF8;
    case Fat16: return Value >= 0xFFF8;
    default:    return Value >= 0x0FFFFFF8;
  }
}

UINT32
FatEndMark (FAT_VOLUME *Volume)
{
  switch (Volume->Type) {
    case Fat12: return 0xFFF;
    case Fat16: return 0xFFFF;
    default:    return 0x0FFFFFFF;
  }
}

// Follows one link. EFI_END_OF_FILE is the normal end of a chain, and *Next is written only on
// success, so callers may pass the same variable in and out.
EFI_STATUS
FatNextCluster (FAT_VOLUME *Volume, UINT32 Cluster, UINT32 *Next)
{
  if (Cluster < 2 || Cluster > Volume->MaxCluster) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINT32     Value  = 0;
  EFI_STATUS Status = FatGetEntry (Volume, Cluster, &Value);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (FatIsEnd (Volume, Value)) {
    return EFI_END_OF_FILE;
  }
  // This also catches the bad-cluster mark: 0xFF7 on FAT12 is 4087, while MaxCluster is at most
  // 4085 there.
  if (Value < 2 || Value > Volume->MaxCluster) {
    DEBUG ((DEBUG_WARN, "Fat: cluster %u links to %u\n", Cluster, Value));
    return EFI_VOLUME_CORRUPTED;
  }
  *Next = Value;
  return EFI_SUCCESS;
}

// Finds the cluster at position Index of the chain, counted from 0. EFI_END_OF_FILE means that the
// chain is shorter, or that there is none.
EFI_STATUS
FatClusterAt (FAT_OFILE *OFile, UINT32 Index, UINT32 *Cluster)
{
  FAT_VOLUME *Volume = OFile->Volume;
  if (OFile->FirstCluster == 0) {
    return EFI_END_OF_FILE;
  }
  if (Index >= Volume->ClusterCount) {
    return EFI_VOLUME_CORRUPTED;   // no chain is that long
  }
  UINT32 At = 0, Current = OFile->FirstCluster;
  // Links lead only forward, so the remembered position helps just for the same or a later index.
  // With the hint at 40, index 42 takes two steps, while index 10 starts again from the first
  // cluster.
  if (OFile->HintCluster != 0 && OFile->HintIndex <= Index) {
    At      = OFile->HintIndex;
    Current = OFile->HintCluster;
  }
  if (Current < 2 || Current > Volume->MaxCluster) {
    return EFI_VOLUME_CORRUPTED;
  }
  while (At < Index) {
    EFI_STATUS Status = FatNextCluster (Volume, Current, &Current);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    At++;
  }
  // Both halves of the hint are set together and only after a complete walk, so an error leaves
  // the former pair intact.
  OFile->HintIndex   = At;
  OFile->HintCluster = Current;
  *Cluster           = Current;
  return EFI_SUCCESS;
}

// A chain of N clusters takes N steps, the last one meeting the end mark. More steps than the
// volume has clusters can only mean a loop, so the walk always ends.
EFI_STATUS
FatChainLength (FAT_OFILE *OFile, UINT32 *Length)
{
  FAT_VOLUME *Volume = OFile->Volume;
  *Length = 0;
  if (OFile->FirstCluster == 0) {
    return EFI_SUCCESS;
  }
  UINT32 Current = OFile->FirstCluster;
  if (Current < 2 || Current > Volume->MaxCluster) {
    return EFI_VOLUME_CORRUPTED;
  }
  for (UINT32 Count = 1; Count <= Volume->ClusterCount; Count++) {
    EFI_STATUS Status = FatNextCluster (Volume, Current, &Current);
    if (Status == EFI_END_OF_FILE) {
      *Length = Count;
      return EFI_SUCCESS;
    }
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  DEBUG ((DEBUG_WARN, "Fat: a cluster chain loops\n"));
  return EFI_VOLUME_CORRUPTED;
}

EFI_STATUS
FatFreeChain (FAT_VOLUME *Volume, UINT32 First)
{
  UINT32 Current = First;
  for (UINT32 Count = 0; Count <= Volume->ClusterCount; Count++) {
    if (Current < 2 || Current > Volume->MaxCluster) {
      return EFI_VOLUME_CORRUPTED;
    }
    UINT32     Value  = 0;
    // The link must be read before the entry is cleared, as it is the only way to the rest of the
    // chain.
    EFI_STATUS Status = FatGetEntry (Volume, Current, &Value);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    // Clusters already released read as 0, so a chain that loops back on itself stops here as
    // well.
    if (Value == 0) {
      return EFI_VOLUME_CORRUPTED;   // a free cluster inside a chain
    }
    if (EFI_ERROR (Status = FatSetEntry (Volume, Current, 0))) {
      return Status;
    }
    // Keeps the search start at or below the lowest cluster just released, so that freed room is
    // found early.
    if (Current < Volume->NextFree) {
      Volume->NextFree = Current;
    }
    if (FatIsEnd (Volume, Value)) {
      return EFI_SUCCESS;
    }
    Current = Value;
  }
  return EFI_VOLUME_CORRUPTED;
}

namespace {

// Takes a free cluster and marks it as the end of a chain at once, so the next search cannot take
// it again. Linking it to a file is left to the caller.
EFI_STATUS
AllocateCluster (FAT_VOLUME *Volume, UINT32 *Cluster)
{
  if (Volume->FreeCount == 0) {
    return EFI_VOLUME_FULL;
  }
  // NextFree can be one past MaxCluster after the last cluster was taken; the search then starts
  // again at 2.
  UINT32 Start = Volume->NextFree >= 2 && Volume->NextFree <= Volume->MaxCluster ? Volume->NextFree : 2;
  for (UINT32 Step = 0; Step < Volume->ClusterCount; Step++) {
    // The search wraps round and tries each cluster once. With 100 clusters and Start 100, the
    // candidates are 100, 101, 2, 3 and so on up to 99.
    UINT32 Candidate = 2 + (Start - 2 + Step) % Volume->ClusterCount;
    UINT32 Value     = 0;
    EFI_STATUS Status = FatGetEntry (Volume, Candidate, &Value);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    if (Value == 0) {
      if (EFI_ERROR (Status = FatSetEntry (Volume, Candidate, FatEndMark (Volume)))) {
        return Status;
      }
      Volume->NextFree = Candidate + 1;
      *Cluster         = Candidate;
      return EFI_SUCCESS;
    }
  }
  // A full pass found nothing, so the count is set to match and later calls fail at once.
  Volume->FreeCount = 0;
  return EFI_VOLUME_FULL;
}

}  // namespace

UINT64
FatClusterOffset (FAT_VOLUME *Volume, UINT32 Cluster)
{
  // Cluster numbers begin at 2, so cluster 2 lies at DataOffset itself. A smaller number would
  // wrap in the subtraction; callers must have checked the range.
  return Volume->DataOffset + (UINT64)(Cluster - 2) * Volume->ClusterSize;
}

// Grows or shrinks the chain to exactly Clusters clusters. The file size and the directory entry
// are not touched here; with Zero set, new clusters are cleared on disk.
EFI_STATUS
FatSetChainLength (FAT_OFILE *OFile, UINT32 Clusters, BOOLEAN Zero)
{
  FAT_VOLUME *Volume = OFile->Volume;
  UINT32      Length = 0;
  EFI_STATUS  Status = FatChainLength (OFile, &Length);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The hint could name a cluster that is about to be freed, so it is forgotten before the chain
  // changes.
  OFile->HintIndex   = 0;
  OFile->HintCluster = 0;
  if (Clusters == Length) {
    return EFI_SUCCESS;
  }
  if (Clusters < Length) {
    if (Clusters == 0) {
      Status              = FatFreeChain (Volume, OFile->FirstCluster);
      OFile->FirstCluster = 0;
      return Status;
    }
    UINT32 Last = 0, Rest = 0;
    // The order is essential: Rest is read before the end mark overwrites the only link to it, and
    // the kept part is ended before the remainder is freed.
    if (EFI_ERROR (Status = FatClusterAt (OFile, Clusters - 1, &Last)) ||
        EFI_ERROR (Status = FatNextCluster (Volume, Last, &Rest)) ||
        EFI_ERROR (Status = FatSetEntry (Volume, Last, FatEndMark (Volume)))) {
      return Status;
    }
    // FatClusterAt has just set the hint again while looking for the last cluster to keep.
    OFile->HintIndex   = 0;
    OFile->HintCluster = 0;
    return FatFreeChain (Volume, Rest);
  }
  // A request that cannot fit is refused before a single cluster is taken.
  if (Clusters - Length > Volume->FreeCount) {
    return EFI_VOLUME_FULL;
  }
  UINT32 Last = 0;
  if (Length > 0 && EFI_ERROR (Status = FatClusterAt (OFile, Length - 1, &Last))) {
    return Status;
  }
  for (UINT32 Count = Length; Count < Clusters; Count++) {
    UINT32 New = 0;
    if (EFI_ERROR (Status = AllocateCluster (Volume, &New))) {
      return Status;
    }
    // The cluster is cleared before it is linked, so old disk contents never become part of the
    // file. ClusterBuffer serves as the source of zeros and must therefore stay all zero.
    if (Zero && EFI_ERROR (Status = FatDiskWrite (Volume, FatClusterOffset (Volume, New), Volume->ClusterSize,
                                                  Volume->ClusterBuffer))) {
      FatSetEntry (Volume, New, 0);
      return Status;
    }
    // Last is 0 only for a file without clusters, as 0 is no valid cluster number; the first new
    // one then starts the chain.
    if (Last == 0) {
      OFile->FirstCluster = New;
    } else if (EFI_ERROR (Status = FatSetEntry (Volume, Last, New))) {
      return Status;
    }
    Last = New;
  }
  OFile->HintIndex   = 0;
  OFile->HintCluster = 0;
  return EFI_SUCCESS;
}

// Moves Size bytes between Buffer and existing clusters. It neither extends the chain nor looks at
// the file size, so the caller must keep the range within the file.
EFI_STATUS
FatDataIo (FAT_OFILE *OFile, BOOLEAN Write, UINT64 Position, UINTN Size, VOID *Buffer)
{
  FAT_VOLUME *Volume = OFile->Volume;
  UINT8      *Cursor = (UINT8 *)Buffer;
  while (Size > 0) {
    UINT32 Index  = (UINT32)(Position / Volume->ClusterSize);
    UINT32 Within = (UINT32)(Position % Volume->ClusterSize);
    UINT32 First  = 0;
    EFI_STATUS Status = FatClusterAt (OFile, Index, &First);
    if (EFI_ERROR (Status)) {
      return Status == EFI_END_OF_FILE ? EFI_VOLUME_CORRUPTED : Status;   // the chain is shorter than the file
    }
    // A run of adjacent clusters goes in one transfer.
    UINT64 Run  = Volume->ClusterSize - Within;
    UINT32 Last = First;
    while (Run < Size) {
      UINT32 Next = 0;
      // An error in looking ahead just ends the run. The next round asks FatClusterAt for the same
      // place, and that call reports it.
      if (FatNextCluster (Volume, Last, &Next) != EFI_SUCCESS || Next != Last + 1) {
        break;
      }
      Last = Next;
      Run += Volume->ClusterSize;
      // FatClusterAt left the hint at First; moving it along with the run lets the next lookup
      // begin at the run's last cluster.
      OFile->HintIndex++;
      OFile->HintCluster = Last;
    }
    UINTN Bytes = Run < Size ? (UINTN)Run : Size;
    UINT64 Offset = FatClusterOffset (Volume, First) + Within;
    Status = Write ? FatDiskWrite (Volume, Offset, Bytes, Cursor) : FatDiskRead (Volume, Offset, Bytes, Cursor);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Cursor   += Bytes;
    Position += Bytes;
    Size     -= Bytes;
  }
  return EFI_SUCCESS;
}

// Writes the changed FAT sectors first and the FSInfo figures after them. On an error the flags of
// whatever was not written remain set, so a later call tries again.
EFI_STATUS
FatFlushVolume (FAT_VOLUME *Volume)
{
  if (Volume->ReadOnly) {
    return EFI_SUCCESS;
  }
  for (UINT32 Slot = 0; Slot < FAT_CACHE_SLOTS; Slot++) {
    if (!Volume->CacheDirty[Slot]) {
      continue;
    }
    for (UINT8 Copy = 0; Copy < Volume->FatCount; Copy++) {
      UINT64 Offset = Volume->FatOffset + ((UINT64)Copy * Volume->FatSectors + Volume->CacheSector[Slot]) *
                                            Volume->SectorSize;
      EFI_STATUS Status = FatDiskWrite (Volume, Offset, Volume->SectorSize,
                                        Volume->Cache + (UINTN)Slot * Volume->SectorSize);
      if (EFI_ERROR (Status)) {
        return Status;
      }
    }
    Volume->CacheDirty[Slot] = FALSE;
  }
  if (Volume->FsInfoOffset != 0 && Volume->FsInfoDirty) {
    UINT8 Fields[8];
    PutLe32 (Fields, Volume->FreeCount);
    // NextFree may point one past the last cluster, which must not reach the disk as a hint; 2 is
    // stored instead.
    PutLe32 (Fields + 4, Volume->NextFree <= Volume->MaxCluster ? Volume->NextFree : 2);
    // Only the free count at byte 488 and the next-free hint at 492 are written; the rest of the
    // sector stays as it is.
    EFI_STATUS Status = FatDiskWrite (Volume, Volume->FsInfoOffset + 488, sizeof (Fields), Fields);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  Volume->FsInfoDirty = FALSE;
  return EFI_SUCCESS;
}

// Reads and checks the boot sector before anything is allocated, then builds the volume, counts
// its free clusters and opens the root. *Out is set only on success.
EFI_STATUS
FatMount (EFI_DISK_IO_PROTOCOL *DiskIo, EFI_BLOCK_IO_PROTOCOL *BlockIo, FAT_VOLUME **Out)
{
  EFI_BLOCK_IO_MEDIA *Media = BlockIo->Media;
  if (!Media->MediaPresent || Media->BlockSize == 0) {
    return EFI_NO_MEDIA;
  }
  UINT8      Boot[512];
  EFI_STATUS Status = DiskIo->ReadDisk (DiskIo, Media->MediaId, 0, sizeof (Boot), Boot);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINT32 SectorSize = Le16 (Boot + 11);
  UINT32 PerCluster = Boot[13];
  UINT32 Reserved   = Le16 (Boot + 14);
  UINT32 FatCount   = Boot[16];
  UINT32 RootEntries = Le16 (Boot + 17);
  // The 16-bit field is used when it is not zero, otherwise the 32-bit one; the FAT size below
  // works the same way.
  UINT32 Total      = Le16 (Boot + 19) != 0 ? Le16 (Boot + 19) : Le32 (Boot + 32);
  UINT32 FatSectors = Le16 (Boot + 22) != 0 ? Le16 (Boot + 22) : Le32 (Boot + 36);
  // These limits guard the arithmetic that follows: no divisor is zero, and a cluster is at most 1
  // MiB, so its size fits in 32 bits.
  if ((Boot[0] != 0xEB && Boot[0] != 0xE9) || Le16 (Boot + 510) != 0xAA55 || SectorSize < 512 || SectorSize > 4096 ||
      !PowerOfTwo (SectorSize) || !PowerOfTwo (PerCluster) || (UINT64)SectorSize * PerCluster > 1024 * 1024 ||
      Reserved == 0 || FatCount == 0 || FatCount > 4 || Total == 0 || FatSectors == 0) {
    return EFI_UNSUPPORTED;
  }
  // Rounds up to whole sectors: 512 entries of 32 bytes in 512-byte sectors take 32. With 1
  // reserved sector and two FATs of 200 sectors, Meta is then 1 + 400 + 32 = 433.
  UINT64 RootSectors = ((UINT64)RootEntries * 32 + SectorSize - 1) / SectorSize;
  UINT64 Meta        = Reserved + (UINT64)FatCount * FatSectors + RootSectors;
  UINT64 VolumeBytes = (Media->LastBlock + 1) * (UINT64)Media->BlockSize;
  // Checked before the subtraction below, which would wrap if the metadata were larger than the
  // volume.
  if (Meta >= Total || (UINT64)Total * SectorSize > VolumeBytes) {
    DEBUG ((DEBUG_WARN, "Fat: the boot sector describes a volume that does not fit\n"));
    return EFI_VOLUME_CORRUPTED;
  }
  UINT64   Clusters = (Total - Meta) / PerCluster;
  // The cluster count alone decides the type. With 204800 sectors, 433 of them metadata and 4 to a
  // cluster, there are 51091 clusters: FAT16.
  FAT_TYPE Type     = Clusters < 4085 ? Fat12 : Clusters < 65525 ? Fat16 : Fat32;
  // The layout must agree with that type: FAT32 has a zero 16-bit FAT size and no fixed root
  // directory, the other two have both. The upper limit keeps cluster numbers below the FAT32 end
  // marks.
  if (Clusters == 0 || Clusters > 0x0FFFFFF5 || (Type == Fat32) != (Le16 (Boot + 22) == 0) ||
      (Type == Fat32 && RootEntries != 0) || (Type != Fat32 && RootEntries == 0)) {
    return EFI_VOLUME_CORRUPTED;
  }
  // The FAT must have an entry for every cluster.
  UINT64 FatBits = (UINT64)FatSectors * SectorSize * 8;
  // Type doubles as the width of an entry in bits. In the example 200 sectors hold 819200 bits, or
  // 51200 entries of 16 bits, enough for 51091 clusters and the two unused entries at the start.
  if (FatBits / (UINT32)Type < Clusters + 2) {
    return EFI_VOLUME_CORRUPTED;
  }
  auto *Volume = (FAT_VOLUME *)AllocateZeroPool (sizeof (FAT_VOLUME));
  if (Volume == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Volume->Signature    = FAT_VOLUME::SIGNATURE;
  Volume->DiskIo       = DiskIo;
  Volume->BlockIo      = BlockIo;
  Volume->MediaId      = Media->MediaId;
  Volume->ReadOnly     = Media->ReadOnly;
  Volume->Type         = Type;
  Volume->SectorSize   = SectorSize;
  Volume->ClusterSize  = SectorSize * PerCluster;
  Volume->FatOffset    = (UINT64)Reserved * SectorSize;
  Volume->FatSectors   = FatSectors;
  Volume->FatCount     = (UINT8)FatCount;
  Volume->RootOffset   = Volume->FatOffset + (UINT64)FatCount * FatSectors * SectorSize;
  Volume->RootEntries  = RootEntries;
  Volume->DataOffset   = Meta * SectorSize;
  Volume->ClusterCount = (UINT32)Clusters;
  // Clusters are numbered from 2, so 100 of them run from 2 to 101.
  Volume->MaxCluster   = (UINT32)Clusters + 1;
  // The label field exists only with the extended boot signature.
  Volume->LabelOffset  = Boot[Type == Fat32 ? 66 : 38] == 0x29 ? (Type == Fat32 ? 71 : 43) : 0;
  // Set up before the first call that can lead to FatUnmount, which walks this list.
  InitializeListHead (&Volume->OFiles);
  // A zeroed slot would claim to hold sector 0, so each one is marked empty.
  for (UINT32 &Sector : Volume->CacheSector) {
    Sector = kEmptySlot;
  }
  if (Type == Fat32) {
    // FAT mirroring off: only the active FAT is read and written.
    UINT16 ExtFlags = Le16 (Boot + 40);
    if ((ExtFlags & 0x80) != 0) {
      UINT32 Active = ExtFlags & 0x0F;
      if (Active >= FatCount) {
        FreePool (Volume);
        return EFI_VOLUME_CORRUPTED;
      }
      Volume->FatOffset += (UINT64)Active * FatSectors * SectorSize;
      Volume->FatCount   = 1;
    }
    Volume->RootCluster = Le32 (Boot + 44);
    UINT32 InfoSector   = Le16 (Boot + 48);
    if (Volume->RootCluster < 2 || Volume->RootCluster > Volume->MaxCluster) {
      FreePool (Volume);
      return EFI_VOLUME_CORRUPTED;
    }
    UINT8 Info[512];
    // A missing, unreadable or unrecognized FSInfo sector does not stop the mount. FsInfoOffset
    // then stays 0, and FatFlushVolume writes no figures.
    if (InfoSector != 0 && InfoSector < Reserved &&
        !EFI_ERROR (DiskIo->ReadDisk (DiskIo, Media->MediaId, (UINT64)InfoSector * SectorSize, sizeof (Info), Info)) &&
        Le32 (Info) == 0x41615252 && Le32 (Info + 484) == 0x61417272) {
      Volume->FsInfoOffset = (UINT64)InfoSector * SectorSize;
    }
  }
  Volume->Cache         = (UINT8 *)AllocatePool ((UINTN)FAT_CACHE_SLOTS * SectorSize);
  Volume->ClusterBuffer = (UINT8 *)AllocateZeroPool (Volume->ClusterSize);
  Volume->DirCache       = (UINT8 *)AllocatePool (SectorSize);
  Volume->DirCacheOffset = ~0ull;
  if (Volume->Cache == nullptr || Volume->ClusterBuffer == nullptr || Volume->DirCache == nullptr) {
    FatUnmount (Volume);
    return EFI_OUT_OF_RESOURCES;
  }
  Status = CountFree (Volume);
  if (EFI_ERROR (Status)) {
    FatUnmount (Volume);
    return Status;
  }
  // The free count on disk is refreshed with the first change.
  Volume->FsInfoDirty = FALSE;
  auto *Root = (FAT_OFILE *)AllocateZeroPool (sizeof (FAT_OFILE));
  if (Root == nullptr) {
    FatUnmount (Volume);
    return EFI_OUT_OF_RESOURCES;
  }
  // The root's Parent stays null from the zeroed allocation, and that is how the other functions
  // recognize it.
  Root->Volume       = Volume;
  Root->References   = 1;   // the volume's own
  Root->Directory    = TRUE;
  // The root of a FAT12 or FAT16 volume has no cluster chain; it is the fixed area described by
  // RootOffset and RootEntries.
  Root->FirstCluster = Type == Fat32 ? Volume->RootCluster : 0;
  Root->Entry.Attributes = FAT_ATTR_DIRECTORY;
  InsertTailList (&Volume->OFiles, &Root->Link);
  Volume->Root = Root;
  *Out         = Volume;
  DEBUG ((DEBUG_INFO, "Fat: FAT%u volume, %u clusters of %u bytes\n", (UINT32)Type, Volume->ClusterCount,
          Volume->ClusterSize));
  return EFI_SUCCESS;
}

VOID
FatUnmount (FAT_VOLUME *Volume)
{
  if (Volume == nullptr) {
    return;
  }
  // The flush needs the cache, so it comes before the memory is given back. Its result is not
  // passed on.
  FatFlushVolume (Volume);
  // Every file still listed is freed whatever its reference count, the root included, so no handle
  // may be used after this.
  while (!IsListEmpty (&Volume->OFiles)) {
    LIST_ENTRY *Node = GetFirstNode (&Volume->OFiles);
    RemoveEntryList (Node);
    FreePool (BASE_CR (Node, FAT_OFILE, Link));
  }
  FreePool (Volume->Cache);
  FreePool (Volume->ClusterBuffer);
  FreePool (Volume->DirCache);
  FreePool (Volume);
}

// ---- Volume label: the root's volume-id entry, mirrored in the boot sector ---------------------

namespace {

// The root's volume-label entry: its index, or EFI_NOT_FOUND.
EFI_STATUS
FindLabelEntry (FAT_VOLUME *Volume, UINT32 *Index, FAT_DIRENT *Entry)
{
  for (UINT32 At = 0; At < FAT_DIR_MAX_ENTRIES; At++) {
    EFI_STATUS Status = FatDirRead (Volume->Root, At, Entry);
    if (EFI_ERROR (Status)) {
      return Status == EFI_END_OF_FILE ? EFI_NOT_FOUND : Status;
    }
    // A first byte of 0 marks the end of the used entries, so nothing after it needs reading.
    if (Entry->Name[0] == 0) {
      return EFI_NOT_FOUND;
    }
    // Long-name entries carry the volume-id bit as well, so they are ruled out by their full
    // attribute pattern before that bit is tested.
    if (Entry->Name[0] != FAT_DELETED && (Entry->Attributes & FAT_ATTR_LFN_MASK) != FAT_ATTR_LFN &&
        (Entry->Attributes & (FAT_ATTR_VOLUME_ID | FAT_ATTR_DIRECTORY)) == FAT_ATTR_VOLUME_ID) {
      *Index = At;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

}  // namespace

// Label must have room for 12 characters. A volume without a label entry yields an empty string
// and success; the copy in the boot sector is not consulted.
EFI_STATUS
FatReadLabel (FAT_VOLUME *Volume, CHAR16 *Label)
{
  FAT_DIRENT Entry;
  UINT32     Index = 0;
  UINT8      Name[11];
  EFI_STATUS Status = FindLabelEntry (Volume, &Index, &Entry);
  if (Status == EFI_SUCCESS) {
    CopyMem (Name, Entry.Name, 11);
  } else if (Status == EFI_NOT_FOUND) {
    Label[0] = 0;
    return EFI_SUCCESS;
  } else {
    return Status;
  }
  UINTN Length = 11;
  // The name is padded with spaces on disk: "DATA" is stored as 11 bytes, and Length drops from 11
  // to 4.
  while (Length > 0 && Name[Length - 1] == ' ') {
    Length--;
  }
  for (UINTN At = 0; At < Length; At++) {
    Label[At] = Name[At] >= 0x20 && Name[At] < 0x7F ? Name[At] : u'_';
  }
  Label[Length] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS
FatWriteLabel (FAT_VOLUME *Volume, const CHAR16 *Label)
{
  if (Volume->ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  // Looks at no more than 12 characters: a result of 12 means that the label is too long, whatever
  // its real length.
  UINTN Length = StrnLenS (Label, 12);
  if (Length > 11) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Name[11];
  // Filled with spaces first, so a short label comes out padded as the disk format wants it. The
  // whole label is checked here before anything is written.
  SetMem (Name, sizeof (Name), ' ');
  for (UINTN At = 0; At < Length; At++) {
    CHAR16 Char = CharToUpper (Label[At]);
    if (Char < 0x20 || Char >= 0x7F || FatCharIn (u"\"*+,./:;<=>?[\\]|", Char)) {
      return EFI_INVALID_PARAMETER;
    }
    Name[At] = (UINT8)Char;
  }
  FAT_DIRENT Entry;
  UINT32     Index  = 0;
  EFI_STATUS Status = FindLabelEntry (Volume, &Index, &Entry);
  if (EFI_ERROR (Status) && Status != EFI_NOT_FOUND) {
    return Status;
  }
  // An empty label removes the entry, and having none to remove counts as success. The boot sector
  // then gets the conventional "NO NAME" text.
  if (Length == 0) {
    if (Status == EFI_SUCCESS) {
      Entry.Name[0] = FAT_DELETED;
      Status        = FatDirWrite (Volume->Root, Index, &Entry);
    } else {
      Status = EFI_SUCCESS;
    }
    CopyMem (Name, "NO NAME    ", 11);
  } else if (Status == EFI_SUCCESS) {
    CopyMem (Entry.Name, Name, 11);
    FatNow (&Entry.WriteDate, &Entry.WriteTime, &Entry.CreateTenths);
    Status = FatDirWrite (Volume->Root, Index, &Entry);
  } else {
    ZeroMem (&Entry, sizeof (Entry));
    CopyMem (Entry.Name, Name, 11);
    Entry.Attributes = FAT_ATTR_VOLUME_ID;
    FatNow (&Entry.WriteDate, &Entry.WriteTime, &Entry.CreateTenths);
    Entry.CreateTenths = 0;
    FAT_FOUND Found;
    // A label entry carries no long name: added as a bare short entry.
    Status = FatDirAdd (Volume->Root, nullptr, &Entry, &Found);
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The boot sector copy follows only after the directory entry was written, and is skipped where
  // the boot sector has no label field.
  return Volume->LabelOffset == 0 ? EFI_SUCCESS : FatDiskWrite (Volume, Volume->LabelOffset, 11, Name);
}
