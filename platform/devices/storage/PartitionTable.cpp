// Partition tables of a disk: the GUID partition table behind a protective MBR (header and entry
// CRCs checked, the backup header used when the primary is damaged), else the legacy MBR with
// its primary partitions and the logical partitions of an extended partition's EBR chain.
#include "devices/storage/Storage.h"
#include "core/HostUtil.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>

namespace hostfw {

namespace {

// Caps the allocation that the entry count and entry size read from the disk can cause. 16 MiB
// still holds 131072 entries of 128 bytes.
constexpr UINT64 kMaxEntryBytes = 16ULL << 20;   // bound on a GPT entry array we read
constexpr int    kMaxLogical    = 128;           // bound on an EBR chain

bool
GuidEqual (const EFI_GUID &Left, const EFI_GUID &Right)
{
  return memcmp (&Left, &Right, sizeof (EFI_GUID)) == 0;
}

// Filled by GptRead and meaningful only when that returned true. Entries then holds exactly
// NumberOfPartitionEntries * SizeOfPartitionEntry bytes, which GptPartitions relies on when it
// indexes them.
struct GptTable {
  EFI_PARTITION_TABLE_HEADER Header;
  std::vector<UINT8>         Entries;
};

std::string
Hex (UINT64 Value)
{
  char Text[32];
  snprintf (Text, sizeof (Text), "0x%llx", (unsigned long long)Value);
  return Text;
}

// Reads and checks the GPT header at Lba and its entry array; *Why says what is wrong.
bool
GptRead (const BlockReader &Read, UINT32 BlockSize, UINT64 LastBlock, UINT64 Lba, GptTable *Table, std::string *Why)
{
  // Also covers a disk of one block: LastBlock is 0, so the primary header at block 1 is refused
  // without a read.
  if (Lba > LastBlock) {
    *Why = "beyond the disk";
    return false;
  }
  std::vector<UINT8> Block (BlockSize);
  if (!Read (Lba, 1, Block.data ())) {
    *Why = "unreadable";
    return false;
  }
  // A reference into *Table, so the fields are written before they are checked. After a failure
  // the caller must not use them; a second GptRead into the same table overwrites them.
  EFI_PARTITION_TABLE_HEADER &Header = Table->Header;
  memcpy (&Header, Block.data (), sizeof (Header));
  if (Header.Header.Signature != EFI_PTAB_HEADER_ID) {
    *Why = "no signature";
    return false;
  }
  // The lower bound makes the CRC cover every field used below, and the upper bound keeps the copy
  // for the CRC inside the one block read.
  if (Header.Header.HeaderSize < sizeof (Header) || Header.Header.HeaderSize > BlockSize) {
    *Why = "bad header size " + std::to_string (Header.Header.HeaderSize);
    return false;
  }
  // The header CRC is defined with its own field as zero. Zeroing it in a copy keeps the stored
  // value in Header for the comparison.
  std::vector<UINT8> Copy (Block.begin (), Block.begin () + Header.Header.HeaderSize);
  memset (Copy.data () + offsetof (EFI_TABLE_HEADER, CRC32), 0, sizeof (UINT32));
  if (Crc32 (Copy.data (), Copy.size ()) != Header.Header.CRC32) {
    *Why = "header CRC mismatch";
    return false;
  }
  // A header records the block it belongs to, so a primary header copied unchanged to the last
  // block fails here although its CRC matches.
  if (Header.MyLBA != Lba) {
    *Why = "MyLBA " + Hex (Header.MyLBA) + " is not " + Hex (Lba);
    return false;
  }
  if (Header.FirstUsableLBA > Header.LastUsableLBA || Header.LastUsableLBA > LastBlock) {
    *Why = "usable blocks " + Hex (Header.FirstUsableLBA) + "-" + Hex (Header.LastUsableLBA) + " outside the disk";
    return false;
  }
  UINT32 EntrySize = Header.SizeOfPartitionEntry;
  // A power of two has a single bit set: 256 & 255 is 0 and passes, 384 & 383 is 256 and fails.
  // The minimum keeps the fixed-size copy in GptPartitions within its entry.
  if (EntrySize < EFI_PARTITION_ENTRY_SIZE || (EntrySize & (EntrySize - 1)) != 0) {
    *Why = "bad entry size " + std::to_string (EntrySize);
    return false;
  }
  // Widened before multiplying, since the product of two 32-bit values from the disk can exceed 32
  // bits.
  UINT64 Bytes = (UINT64)Header.NumberOfPartitionEntries * EntrySize;
  if (Bytes > kMaxEntryBytes) {
    *Why = "entry array too large";
    return false;
  }
  UINT64 ArrayBlocks = (Bytes + BlockSize - 1) / BlockSize;
  UINT64 ArrayFirst  = Header.PartitionEntryLBA;
  // Compared by subtraction because ArrayFirst is an unchecked 64-bit value and adding to it could
  // wrap. With 128 entries of 128 bytes and 512-byte blocks the array takes 32 blocks; from block
  // 2 on a disk with LastBlock 1023 the test is 31 > 1021, so it fits.
  if (ArrayFirst < 1 || ArrayFirst > LastBlock || (ArrayBlocks > 0 && ArrayBlocks - 1 > LastBlock - ArrayFirst)) {
    *Why = "entry array outside the disk";
    return false;
  }
  UINT64 ArrayLast = ArrayFirst + (ArrayBlocks > 0 ? ArrayBlocks - 1 : 0);
  // Both ranges are inclusive. An array in blocks 2-33 passes with FirstUsableLBA 34 and fails
  // with 33. The backup's array may lie after LastUsableLBA instead, as long as it misses the
  // header's own block.
  if (ArrayBlocks > 0 && ((ArrayFirst <= Lba && Lba <= ArrayLast) ||
                          !(ArrayLast < Header.FirstUsableLBA || ArrayFirst > Header.LastUsableLBA))) {
    *Why = "entry array overlaps the header or the usable blocks";
    return false;
  }
  // Sized in whole blocks because Read fills whole blocks, then cut to Bytes because the CRC
  // covers the entries alone. 130 entries of 128 bytes are 16640 bytes: 33 blocks of 512 are read
  // (16896 bytes) and the last 256 dropped.
  Table->Entries.assign (ArrayBlocks * BlockSize, 0);
  if (ArrayBlocks > 0 && !Read (ArrayFirst, ArrayBlocks, Table->Entries.data ())) {
    *Why = "entry array unreadable";
    return false;
  }
  Table->Entries.resize (Bytes);
  if (Crc32 (Table->Entries.data (), Table->Entries.size ()) != Header.PartitionEntryArrayCRC32) {
    *Why = "entry array CRC mismatch";
    return false;
  }
  return true;
}

// Treats both ranges as half-open, so neighbours do not clash: 100 + 50 blocks ends where a
// partition at 150 begins. The MBR fields are 32 bits wide, so these 64-bit sums cannot wrap.
bool
Overlaps (const std::vector<FoundPartition> &Found, UINT64 Start, UINT64 Blocks)
{
  for (const FoundPartition &Other : Found) {
    if (Start < Other.Start + Other.Blocks && Other.Start < Start + Blocks) {
      return true;
    }
  }
  return false;
}

// Takes the entries in table order, so of two that overlap the earlier one wins. A bad entry is
// noted and skipped without giving up the others; an unused one is skipped silently.
std::vector<FoundPartition>
GptPartitions (const GptTable &Table, std::vector<std::string> *Notes)
{
  std::vector<FoundPartition> Found;
  std::map<UINT64, UINT64>    Taken;   // first block -> last block of each accepted partition
  const EFI_PARTITION_TABLE_HEADER &Header = Table.Header;
  for (UINT32 Index = 0; Index < Header.NumberOfPartitionEntries; Index++) {
    EFI_PARTITION_ENTRY Entry;
    // Steps by the size the header gives, which may exceed the structure; the extra bytes are
    // ignored.
    memcpy (&Entry, Table.Entries.data () + (size_t)Index * Header.SizeOfPartitionEntry, sizeof (Entry));
    if (GuidEqual (Entry.PartitionTypeGUID, gEfiPartTypeUnusedGuid)) {
      continue;
    }
    if (Entry.StartingLBA > Entry.EndingLBA || Entry.StartingLBA < Header.FirstUsableLBA ||
        Entry.EndingLBA > Header.LastUsableLBA) {
      Notes->push_back ("GPT entry " + std::to_string (Index + 1) + " lies outside the usable blocks");
      continue;
    }
    // EndingLBA is inclusive: 2048 to 4095 is 2048 blocks.
    UINT64 Blocks = Entry.EndingLBA - Entry.StartingLBA + 1;
    // The accepted partitions do not overlap: only the nearest one on either side can.
    auto After = Taken.lower_bound (Entry.StartingLBA);
    // With 100-199 and 300-399 taken, 200-299 fits: the next start 300 is past 299 and the
    // previous end 199 is before 200. 150-250 clashes with the previous one. An equal start is
    // found by lower_bound itself. The begin () test must precede std::prev.
    bool Clash = (After != Taken.end () && After->first <= Entry.EndingLBA) ||
                 (After != Taken.begin () && std::prev (After)->second >= Entry.StartingLBA);
    if (Clash) {
      Notes->push_back ("GPT entry " + std::to_string (Index + 1) + " overlaps an earlier one");
      continue;
    }
    FoundPartition Partition;
    // Follows the entry's place in the table, so skipped entries leave gaps: entries 0 and 2
    // become partitions 1 and 3.
    Partition.Number        = Index + 1;
    Partition.Start         = Entry.StartingLBA;
    Partition.Blocks        = Blocks;
    memcpy (Partition.Signature, &Entry.UniquePartitionGUID, sizeof (EFI_GUID));
    Partition.MbrType       = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    Partition.SignatureType = SIGNATURE_TYPE_GUID;
    Partition.Info.Revision = EFI_PARTITION_INFO_PROTOCOL_REVISION;
    Partition.Info.Type     = PARTITION_TYPE_GPT;
    Partition.Info.System   = GuidEqual (Entry.PartitionTypeGUID, gEfiPartTypeSystemPartGuid) ? 1 : 0;
    Partition.Info.Info.Gpt = Entry;
    Found.push_back (Partition);
    Taken.emplace (Entry.StartingLBA, Entry.EndingLBA);
  }
  return Found;
}

bool
ExtendedType (UINT8 Type)
{
  return Type == EXTENDED_DOS_PARTITION || Type == EXTENDED_WINDOWS_PARTITION || Type == EXTENDED_LINUX_PARTITION;
}

// Serves primary and logical partitions; both carry the disk's 4-byte signature, and the other 12
// bytes of Signature stay zero.
FoundPartition
MbrPartition (UINT32 Number, UINT64 Start, UINT64 Blocks, const UINT8 *DiskSignature, const MBR_PARTITION_RECORD &Record)
{
  FoundPartition Partition;
  Partition.Number        = Number;
  Partition.Start         = Start;
  Partition.Blocks        = Blocks;
  memcpy (Partition.Signature, DiskSignature, 4);
  Partition.MbrType       = MBR_TYPE_PCAT;
  Partition.SignatureType = SIGNATURE_TYPE_MBR;
  Partition.Info.Revision = EFI_PARTITION_INFO_PROTOCOL_REVISION;
  Partition.Info.Type     = PARTITION_TYPE_MBR;
  Partition.Info.System   = Record.OSIndicator == EFI_PARTITION ? 1 : 0;
  // The record is kept as it is on the disk. For a logical partition its start is still relative
  // to the EBR, so the absolute block is in Partition.Start.
  Partition.Info.Info.Mbr = Record;
  return Partition;
}

// The logical partitions of the extended partition [Start, Start + Blocks): each EBR holds one
// partition (relative to the EBR) and the link to the next EBR (relative to the extended one).
void
MbrLogical (const BlockReader &Read, UINT32 BlockSize, UINT64 Start, UINT64 Blocks, const UINT8 *DiskSignature,
            UINT32 *Number, std::vector<FoundPartition> *Found, std::vector<std::string> *Notes)
{
  // Holds the EBR blocks already read, so that a link back to one of them ends the walk instead of
  // reporting its partitions again.
  std::set<UINT64>   Visited;
  std::vector<UINT8> Block (BlockSize);
  UINT64             Ebr = Start;
  for (int Count = 0; Count < kMaxLogical; Count++) {
    if (!Visited.insert (Ebr).second) {
      Notes->push_back ("EBR chain loops at block " + Hex (Ebr));
      return;
    }
    MASTER_BOOT_RECORD Record;
    // Here and at the other early returns, the logical partitions found so far stay in *Found.
    if (!Read (Ebr, 1, Block.data ())) {
      Notes->push_back ("EBR at block " + Hex (Ebr) + " unreadable");
      return;
    }
    memcpy (&Record, Block.data (), sizeof (Record));
    if (Record.Signature != MBR_SIGNATURE) {
      Notes->push_back ("EBR at block " + Hex (Ebr) + " has no signature");
      return;
    }
    const MBR_PARTITION_RECORD &Logical = Record.Partition[0];
    // With an EBR at block 12000 and a relative start of 63, the partition begins at block 12063.
    UINT64 LogicalStart  = Ebr + LeRead32 (Logical.StartingLBA);
    UINT64 LogicalBlocks = LeRead32 (Logical.SizeInLBA);
    // An empty first record does not end the chain; the link is still followed.
    if (Logical.OSIndicator != 0 && LogicalBlocks != 0) {
      // A relative start of 0 would put the partition on top of its own EBR. Found holds the
      // primaries and the logical partitions accepted before.
      if (LeRead32 (Logical.StartingLBA) == 0 || LogicalStart + LogicalBlocks > Start + Blocks ||
          Overlaps (*Found, LogicalStart, LogicalBlocks)) {
        Notes->push_back ("logical partition at block " + Hex (LogicalStart) + " lies outside its extended partition");
      } else {
        // The number advances only for an accepted partition, so a refused one leaves no gap.
        Found->push_back (MbrPartition ((*Number)++, LogicalStart, LogicalBlocks, DiskSignature, Logical));
      }
    }
    const MBR_PARTITION_RECORD &Link = Record.Partition[1];
    UINT64 Next = LeRead32 (Link.StartingLBA);
    if (Link.OSIndicator == 0 || Next == 0) {
      return;
    }
    // Keeps the next EBR inside the extended partition, and so on the disk, since MbrPartitions
    // has checked that range.
    if (Next >= Blocks) {
      Notes->push_back ("EBR link beyond its extended partition");
      return;
    }
    // Counted from the extended partition, not from the current EBR: with Start 10000, a link of
    // 4000 in the EBR at 12000 leads to 14000.
    Ebr = Start + Next;
  }
  Notes->push_back ("EBR chain longer than " + std::to_string (kMaxLogical));
}

std::vector<FoundPartition>
MbrPartitions (const BlockReader &Read, UINT32 BlockSize, UINT64 LastBlock, const MASTER_BOOT_RECORD &Mbr,
               std::vector<std::string> *Notes)
{
  std::vector<FoundPartition> Found;
  // Logical numbers follow the four primary slots, used or not, and run on across several extended
  // partitions.
  UINT32                      NextLogical = 5;
  // Extended partitions are walked after the primaries, so that a logical partition overlapping
  // a primary one is the one refused.
  std::vector<std::pair<UINT64, UINT64>> Extended;
  for (UINT32 Slot = 0; Slot < MAX_MBR_PARTITIONS; Slot++) {
    const MBR_PARTITION_RECORD &Record = Mbr.Partition[Slot];
    UINT64 Start  = LeRead32 (Record.StartingLBA);
    UINT64 Blocks = LeRead32 (Record.SizeInLBA);
    if (Record.OSIndicator == 0 || Blocks == 0) {
      continue;
    }
    // Blocks is not zero here, so Blocks - 1 cannot wrap.
    if (Start == 0 || Start > LastBlock || Blocks - 1 > LastBlock - Start) {
      Notes->push_back ("MBR partition " + std::to_string (Slot + 1) + " lies outside the disk");
      continue;
    }
    if (Overlaps (Found, Start, Blocks)) {
      Notes->push_back ("MBR partition " + std::to_string (Slot + 1) + " overlaps an earlier one");
      continue;
    }
    if (ExtendedType (Record.OSIndicator)) {
      // An extended partition is not reported and must stay out of Found, or Overlaps would refuse
      // every logical partition inside it.
      Extended.push_back ({ Start, Blocks });
      continue;
    }
    Found.push_back (MbrPartition (Slot + 1, Start, Blocks, Mbr.UniqueMbrSignature, Record));
  }
  for (const auto &Range : Extended) {
    MbrLogical (Read, BlockSize, Range.first, Range.second, Mbr.UniqueMbrSignature, &NextLogical, &Found, Notes);
  }
  return Found;
}

}  // namespace

std::vector<FoundPartition>
PartitionScan (const BlockReader &Read, UINT32 BlockSize, UINT64 LastBlock, std::vector<std::string> *Notes)
{
  // A smaller block could not fill the record copied below.
  if (BlockSize < sizeof (MASTER_BOOT_RECORD)) {
    return {};
  }
  std::vector<UINT8> Block (BlockSize);
  if (!Read (0, 1, Block.data ())) {
    Notes->push_back ("block 0 unreadable");
    return {};
  }
  MASTER_BOOT_RECORD Mbr;
  memcpy (&Mbr, Block.data (), sizeof (Mbr));
  // A disk without the signature counts as unpartitioned, which is no problem worth a note.
  if (Mbr.Signature != MBR_SIGNATURE) {
    return {};
  }
  // One protective record in any slot selects the GPT, and the other MBR records are then ignored.
  bool Protective = false;
  for (const MBR_PARTITION_RECORD &Record : Mbr.Partition) {
    Protective = Protective || Record.OSIndicator == PMBR_GPT_PARTITION;
  }
  if (!Protective) {
    return MbrPartitions (Read, BlockSize, LastBlock, Mbr, Notes);
  }
  GptTable    Table;
  std::string Why;
  if (GptRead (Read, BlockSize, LastBlock, PRIMARY_PART_HEADER_LBA, &Table, &Why)) {
    return GptPartitions (Table, Notes);
  }
  Notes->push_back ("primary GPT header: " + Why);
  // The backup is sought in the disk's last block, not where the primary says, because the primary
  // has just failed its checks. When both fail, no partitions are reported and the MBR records are
  // not used instead.
  if (!GptRead (Read, BlockSize, LastBlock, LastBlock, &Table, &Why)) {
    Notes->push_back ("backup GPT header: " + Why);
    return {};
  }
  Notes->push_back ("using the backup GPT header");
  return GptPartitions (Table, Notes);
}

}  // namespace hostfw
