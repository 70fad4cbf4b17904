// --disk images made by the tests: GPT and MBR partitions as child handles, damaged tables, the
// block I/O rules of disks and partitions, disk information, and images made by sfdisk.
#include "StorageTestSupport.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <random>
#include "devices/storage/StorageOptions.h"

namespace {

using namespace storagetest;

// Builds partition tables byte by byte and checks what the storage code makes of them. MakeGpt and
// MakeMbr return whole images in memory, which tests damage or mark as needed. Scan then runs
// PartitionScan on the bytes alone, while SaveImage and BootMachine take an image through a file
// to installed handles, which DiskAndPartitions collects. DiskTest resets the machine after each
// test. SfdiskTest repeats the main checks on tables written by another program.
constexpr UINT32 kBlock = 512;

// Used as a partition type that is not the EFI system partition, so the System flag must come out
// as 0.
EFI_GUID mBasicDataGuid = { 0xEBD0A0A2, 0xB9E5, 0x4433, { 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7 } };
EFI_GUID mFirstUnique   = { 0x11111111, 0x2222, 0x4333, { 0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77 } };
// Also serves as the disk GUID in MakeGpt, besides naming partitions.
EFI_GUID mSecondUnique  = { 0xAAAAAAAA, 0xBBBB, 0x4CCC, { 0x8D, 0xDD, 0xEE, 0xEE, 0xFF, 0xFF, 0x00, 0x01 } };

// CRC-32 as GPT uses it, bit by bit (independent of the core's table-driven one).
UINT32
ReferenceCrc32 (const UINT8 *Bytes, size_t Size)
{
  UINT32 Crc = 0xFFFFFFFF;
  for (size_t Index = 0; Index < Size; Index++) {
    Crc ^= Bytes[Index];
    for (int Bit = 0; Bit < 8; Bit++) {
      // Subtracting the low bit from 0 gives a mask: all ones when the bit is 1, zero when it is
      // 0. The polynomial is thus mixed in just when a 1 is shifted out, without a branch.
      Crc = (Crc >> 1) ^ (0xEDB88320U & (0U - (Crc & 1)));
    }
  }
  return ~Crc;
}

// Writes the low Size bytes of Value, lowest first, as both table formats store numbers: 0xAA55 at
// offset 510 puts 0x55 there and 0xAA at 511. The range must lie inside Image.
void
Put (std::vector<UINT8> *Image, size_t Offset, UINT64 Value, size_t Size)
{
  for (size_t Index = 0; Index < Size; Index++) {
    (*Image)[Offset + Index] = (UINT8)(Value >> (8 * Index));
  }
}

// Fills one of the four 16-byte records of an MBR or EBR sector and signs the sector. Slot 1 of
// sector 0 starts at 446 + 16 = 462, so its type is at 466. Start is stored as given; what it is
// relative to is the caller's business.
void
PutMbrRecord (std::vector<UINT8> *Image, size_t Sector, int Slot, UINT8 Type, UINT64 Start, UINT64 Size)
{
  size_t Offset = Sector * kBlock + 446 + 16 * (size_t)Slot;
  (*Image)[Offset + 4] = Type;
  Put (Image, Offset + 8, Start, 4);
  Put (Image, Offset + 12, Size, 4);
  Put (Image, Sector * kBlock + 510, 0xAA55, 2);
}

// Last is inclusive, as in a GPT entry: 2048 to 4095 is 2048 blocks.
struct GptPart {
  EFI_GUID Type;
  EFI_GUID Unique;
  UINT64   First;
  UINT64   Last;
};

// A GPT disk of Blocks blocks: protective MBR, primary header and 128 entries at LBA 1-33,
// backup entries and header at the end.
std::vector<UINT8>
MakeGpt (UINT64 Blocks, const std::vector<GptPart> &Parts)
{
  std::vector<UINT8> Image (Blocks * kBlock, 0);
  PutMbrRecord (&Image, 0, 0, 0xEE, 1, Blocks - 1);
  // 128 entries of 128 bytes are 16384 bytes, or 32 blocks. On 8192 blocks the primary array fills
  // 2 to 33 and the backup 8159 to 8190, just before the backup header at 8191.
  std::vector<UINT8> Entries (128 * 128, 0);
  for (size_t Index = 0; Index < Parts.size (); Index++) {
    UINT8 *Entry = Entries.data () + Index * 128;
    memcpy (Entry, &Parts[Index].Type, 16);
    memcpy (Entry + 16, &Parts[Index].Unique, 16);
    memcpy (Entry + 32, &Parts[Index].First, 8);
    memcpy (Entry + 40, &Parts[Index].Last, 8);
    // The name field starts at byte 56 in 16-bit characters; the zero bytes after the letter
    // complete it and end the name.
    Entry[56] = 'P';
  }
  UINT32 EntriesCrc = ReferenceCrc32 (Entries.data (), Entries.size ());
  // The two headers differ in their own block, the other header's block and the block of their
  // entry array, so each needs its own CRC. The array and its CRC are the same for both.
  for (int Copy = 0; Copy < 2; Copy++) {
    UINT64 HeaderLba = Copy == 0 ? 1 : Blocks - 1;
    UINT64 EntryLba  = Copy == 0 ? 2 : Blocks - 33;
    memcpy (Image.data () + EntryLba * kBlock, Entries.data (), Entries.size ());
    size_t Header = HeaderLba * kBlock;
    Put (&Image, Header, EFI_PTAB_HEADER_ID, 8);
    Put (&Image, Header + 8, 0x00010000, 4);
    Put (&Image, Header + 12, 92, 4);
    Put (&Image, Header + 24, HeaderLba, 8);
    Put (&Image, Header + 32, Copy == 0 ? Blocks - 1 : 1, 8);
    // The usable range is what the scan holds entries against. For 8192 blocks it is 34 to 8158,
    // which leaves out the tables at both ends.
    Put (&Image, Header + 40, 34, 8);
    Put (&Image, Header + 48, Blocks - 34, 8);
    memcpy (Image.data () + Header + 56, &mSecondUnique, 16);
    Put (&Image, Header + 72, EntryLba, 8);
    Put (&Image, Header + 80, 128, 4);
    Put (&Image, Header + 84, 128, 4);
    Put (&Image, Header + 88, EntriesCrc, 4);
    // Must be the last write to the header: the CRC covers all 92 bytes, with its own field at 16
    // still zero.
    Put (&Image, Header + 16, ReferenceCrc32 (Image.data () + Header, 92), 4);
  }
  return Image;
}

struct Logical {
  UINT8  Type;
  UINT64 Ebr;      // absolute block of its EBR
  // With an EBR at 4096 and an offset of 63 the partition starts at 4159.
  UINT64 Offset;   // the partition's start relative to the EBR
  UINT64 Size;
};

// An MBR disk: the primaries as given, plus an EBR chain for the logical partitions of the
// extended partition [ExtendedStart, ExtendedStart + ExtendedSize).
std::vector<UINT8>
MakeMbr (UINT64 Blocks, const std::vector<std::array<UINT64, 3>> &Primaries, UINT64 ExtendedStart,
         const std::vector<Logical> &Logicals)
{
  std::vector<UINT8> Image (Blocks * kBlock, 0);
  Put (&Image, 440, 0x12345678, 4);
  // Signs the sector even when there are no primaries, in which case PutMbrRecord is not called
  // for it.
  Put (&Image, 510, 0xAA55, 2);
  // Each primary is { type, start, size } in blocks, and its position is its slot, so at most four
  // fit. The extended partition has to be listed among them by the caller.
  for (size_t Slot = 0; Slot < Primaries.size (); Slot++) {
    PutMbrRecord (&Image, 0, (int)Slot, (UINT8)Primaries[Slot][0], Primaries[Slot][1], Primaries[Slot][2]);
  }
  for (size_t Index = 0; Index < Logicals.size (); Index++) {
    const Logical &Part = Logicals[Index];
    PutMbrRecord (&Image, Part.Ebr, 0, Part.Type, Part.Offset, Part.Size);
    if (Index + 1 < Logicals.size ()) {
      // Links are relative to the start of the extended partition, unlike Offset, which is
      // relative to the EBR itself. With ExtendedStart 4096 and the next EBR at 6144 the link is
      // 2048. The last EBR keeps an empty second slot, which ends the chain.
      PutMbrRecord (&Image, Part.Ebr, 1, 0x05, Logicals[Index + 1].Ebr - ExtendedStart, 1);
    }
  }
  return Image;
}

// Runs the scan without booting a machine. Reads beyond the image fail as they would at the end of
// a file, and a caller that does not care about notes still gives PartitionScan a list to write
// to.
std::vector<FoundPartition>
Scan (const std::vector<UINT8> &Image, std::vector<std::string> *Notes = nullptr)
{
  std::vector<std::string> Ignored;
  BlockReader Read = [&Image] (UINT64 Lba, UINT64 Count, void *Buffer) {
    if ((Lba + Count) * kBlock > Image.size ()) {
      return false;
    }
    memcpy (Buffer, Image.data () + Lba * kBlock, Count * kBlock);
    return true;
  };
  return PartitionScan (Read, kBlock, Image.size () / kBlock - 1, Notes != nullptr ? Notes : &Ignored);
}

class DiskTest : public ::testing::Test {
protected:
  ScratchDirectory Scratch;

  // Runs after a failed ASSERT too, so a test that left exits throwing or a machine running does
  // not affect the next one.
  void TearDown () override
  {
    SetExitThrows (false);
    CoreTeardown ();
  }

  std::string SaveImage (const std::string &Name, const std::vector<UINT8> &Image)
  {
    std::string Path = Scratch / Name;
    WriteHostFile (Path, std::string (Image.begin (), Image.end ()));
    return Path;
  }

  // The handles whose device path begins with the disk's own path, the disk first.
  static std::vector<EFI_HANDLE> DiskAndPartitions (EFI_HANDLE Disk)
  {
    std::vector<EFI_HANDLE> Result;
    // Partitions are recognised by path alone, not by the driver model's child records. PathNodes
    // leaves out the end node; with it, the disk's path would not be a prefix of a longer one.
    auto *DiskPath = ProtocolOf<EFI_DEVICE_PATH_PROTOCOL> (Disk, &gEfiDevicePathProtocolGuid);
    std::vector<PathNode> DiskNodes = PathNodes (DiskPath);
    for (EFI_HANDLE Handle : HandlesWith (&gEfiBlockIoProtocolGuid)) {
      std::vector<PathNode> Nodes = PathNodes (ProtocolOf<EFI_DEVICE_PATH_PROTOCOL> (Handle, &gEfiDevicePathProtocolGuid));
      // A shorter path cannot hold the disk's nodes, and checking this first keeps Nodes[Index] in
      // range.
      bool Prefix = Nodes.size () >= DiskNodes.size ();
      for (size_t Index = 0; Prefix && Index < DiskNodes.size (); Index++) {
        Prefix = Nodes[Index].Bytes == DiskNodes[Index].Bytes;
      }
      if (Prefix) {
        Result.push_back (Handle);
      }
    }
    return Result;
  }

  static EFI_BLOCK_IO_PROTOCOL *BlockIo (EFI_HANDLE Handle)
  {
    return ProtocolOf<EFI_BLOCK_IO_PROTOCOL> (Handle, &gEfiBlockIoProtocolGuid);
  }
};

TEST_F (DiskTest, GptPartitionsBecomeChildHandles)
{
  std::vector<UINT8> Image = MakeGpt (8192, { { gEfiPartTypeSystemPartGuid, mFirstUnique, 2048, 4095 },
                                              { mBasicDataGuid, mSecondUnique, 4096, 6143 } });
  // Marks block 4096, the first of the second partition, so that a read through that partition's
  // handle can be told from one at the wrong place.
  memcpy (Image.data () + 4096 * kBlock, "second partition", 16);
  std::string Path = SaveImage ("gpt.img", Image);
  BootMachine ({}, { Path });

  ASSERT_EQ (StorageDisks ().size (), 1u);
  EFI_HANDLE              Disk    = StorageDisks ()[0]->Handle;
  std::vector<EFI_HANDLE> Handles = DiskAndPartitions (Disk);
  ASSERT_EQ (Handles.size (), 3u);
  EXPECT_EQ (Handles[0], Disk);
  EFI_BLOCK_IO_MEDIA *DiskMedia = BlockIo (Disk)->Media;
  EXPECT_EQ (DiskMedia->BlockSize, 512u);
  EXPECT_EQ (DiskMedia->LastBlock, 8191u);
  EXPECT_FALSE (DiskMedia->LogicalPartition);
  EXPECT_FALSE (DiskMedia->ReadOnly);
  EXPECT_NE (ProtocolOf<EFI_DISK_INFO_PROTOCOL> (Disk, &gEfiDiskInfoProtocolGuid), nullptr);

  // Both partitions have 2048 blocks, so size and last block are checked as constants below: 4095
  // - 2048 + 1 and 6143 - 4096 + 1.
  struct {
    UINT32    Number;
    UINT64    Start;
    EFI_GUID *Unique;
    UINT8     System;
  } Expected[] = { { 1, 2048, &mFirstUnique, 1 }, { 2, 4096, &mSecondUnique, 0 } };
  for (size_t Index = 0; Index < 2; Index++) {
    EFI_HANDLE            Handle = Handles[Index + 1];
    std::vector<PathNode> Nodes  = PathNodes (ProtocolOf<EFI_DEVICE_PATH_PROTOCOL> (Handle, &gEfiDevicePathProtocolGuid));
    ASSERT_EQ (Nodes.size (), 4u);
    ASSERT_EQ (Nodes[3].SubType, MEDIA_HARDDRIVE_DP);
    HARDDRIVE_DEVICE_PATH HardDrive = HardDriveNode (Nodes[3]);
    EXPECT_EQ (HardDrive.PartitionNumber, Expected[Index].Number);
    EXPECT_EQ (HardDrive.PartitionStart, Expected[Index].Start);
    EXPECT_EQ (HardDrive.PartitionSize, 2048u);
    EXPECT_EQ (memcmp (HardDrive.Signature, Expected[Index].Unique, 16), 0);
    EXPECT_EQ (HardDrive.MBRType, MBR_TYPE_EFI_PARTITION_TABLE_HEADER);
    EXPECT_EQ (HardDrive.SignatureType, SIGNATURE_TYPE_GUID);

    auto *Info = ProtocolOf<EFI_PARTITION_INFO_PROTOCOL> (Handle, &gEfiPartitionInfoProtocolGuid);
    ASSERT_NE (Info, nullptr);
    EXPECT_EQ (Info->Type, (UINT32)PARTITION_TYPE_GPT);
    EXPECT_EQ (Info->System, Expected[Index].System);
    EXPECT_EQ (Info->Info.Gpt.StartingLBA, Expected[Index].Start);

    EFI_BLOCK_IO_MEDIA *Media = BlockIo (Handle)->Media;
    EXPECT_TRUE (Media->LogicalPartition);
    EXPECT_EQ (Media->LastBlock, 2047u);
    // A partition shares its disk's media id, so a change of media would show on both.
    EXPECT_EQ (Media->MediaId, DiskMedia->MediaId);
  }

  // The second partition's block 0 is the disk's block 4096; its end is its own.
  EFI_BLOCK_IO_PROTOCOL *Second = BlockIo (Handles[2]);
  std::vector<UINT8>     Block (kBlock);
  ASSERT_EQ (Second->ReadBlocks (Second, Second->Media->MediaId, 0, kBlock, Block.data ()), EFI_SUCCESS);
  EXPECT_EQ (memcmp (Block.data (), "second partition", 16), 0);
  EFI_BLOCK_IO_PROTOCOL *First = BlockIo (Handles[1]);
  memset (Block.data (), 0x5A, kBlock);
  // Block 2047 of the first partition is disk block 2048 + 2047 = 4095, its last. Block 2048 would
  // be disk block 4096, in the second partition, so it must be refused though the disk has it; so
  // must two blocks starting at 2047.
  EXPECT_EQ (First->WriteBlocks (First, First->Media->MediaId, 2047, kBlock, Block.data ()), EFI_SUCCESS);
  EXPECT_EQ (First->WriteBlocks (First, First->Media->MediaId, 2048, kBlock, Block.data ()), EFI_INVALID_PARAMETER);
  EXPECT_EQ (First->WriteBlocks (First, First->Media->MediaId, 2047, 2 * kBlock, std::vector<UINT8> (1024).data ()),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (First->FlushBlocks (First), EFI_SUCCESS);
  std::string Written = ReadHostFile (Path);
  // Read back from the host file: the permitted write landed in block 4095, and the refused ones
  // left the marker in 4096 intact.
  EXPECT_EQ ((UINT8)Written[4095 * kBlock], 0x5A);
  EXPECT_EQ ((UINT8)Written[4096 * kBlock], (UINT8)'s');

  // The partitions are children of the disk.
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN                                Count   = 0;
  ASSERT_EQ (BootServices ()->OpenProtocolInformation (Disk, &gEfiBlockIoProtocolGuid, &Entries, &Count), EFI_SUCCESS);
  size_t Children = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    // For a child entry ControllerHandle is the child, not the disk. Other openers of the disk's
    // block I/O may be listed as well, so the matches are counted instead of comparing Count.
    if (Entries[Index].Attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER &&
        (Entries[Index].ControllerHandle == Handles[1] || Entries[Index].ControllerHandle == Handles[2])) {
      Children++;
    }
  }
  BootServices ()->FreePool (Entries);
  EXPECT_EQ (Children, 2u);
}

TEST_F (DiskTest, DamagedGptFallsBackToTheBackup)
{
  const std::vector<GptPart> Parts = { { gEfiPartTypeSystemPartGuid, mFirstUnique, 2048, 4095 },
                                       { mBasicDataGuid, mSecondUnique, 4096, 6143 } };
  // Offsets are bytes in the image. The primary header is block 1, at 512, with its CRC at 16; 2 *
  // 512 + 40 is the last block of the first entry. Byte 30 lies in a header's own block number, so
  // flipping it breaks that header's CRC. With one copy damaged, both partitions must still be
  // found.
  struct {
    const char *What;
    size_t      Offset;   // byte flipped; SIZE_MAX for none
    size_t      Second;   // another byte flipped
    size_t      Partitions;
    const char *Note;     // expected among the notes, or nullptr
  } Cases[] = {
    { "intact", SIZE_MAX, SIZE_MAX, 2, nullptr },
    { "primary header CRC", 512 + 16, SIZE_MAX, 2, "using the backup GPT header" },
    { "primary signature", 512, SIZE_MAX, 2, "primary GPT header: no signature" },
    { "primary entry array", 2 * 512 + 40, SIZE_MAX, 2, "primary GPT header: entry array CRC mismatch" },
    { "both headers", 512 + 30, 8191 * 512 + 30, 0, "backup GPT header: header CRC mismatch" },
  };
  for (const auto &Case : Cases) {
    std::vector<UINT8> Image = MakeGpt (8192, Parts);
    // The intact case passes SIZE_MAX twice and flips nothing. XOR with 0xFF changes the byte
    // whatever it held.
    for (size_t Offset : { Case.Offset, Case.Second }) {
      if (Offset != SIZE_MAX) {
        Image[Offset] ^= 0xFF;
      }
    }
    std::vector<std::string>    Notes;
    std::vector<FoundPartition> Found = Scan (Image, &Notes);
    EXPECT_EQ (Found.size (), Case.Partitions) << Case.What;
    if (Case.Note != nullptr) {
      bool Seen = false;
      for (const std::string &Note : Notes) {
        // The note must match in full, but others may stand beside it, since falling back can
        // produce several.
        Seen = Seen || Note == Case.Note;
      }
      EXPECT_TRUE (Seen) << Case.What << ": " << (Notes.empty () ? "" : Notes[0]);
    }
    if (Found.size () == 2) {
      EXPECT_EQ (Found[1].Start, 4096u) << Case.What;
      EXPECT_EQ (memcmp (Found[1].Signature, &mSecondUnique, 16), 0) << Case.What;
    }
  }

  // Entries outside the usable blocks or on top of another are left out.
  std::vector<UINT8> Image = MakeGpt (8192, { { mBasicDataGuid, mFirstUnique, 2048, 4095 },
                                              { mBasicDataGuid, mSecondUnique, 3000, 5000 },
                                              { mBasicDataGuid, mSecondUnique, 6000, 8190 },
                                              { mBasicDataGuid, mSecondUnique, 7000, 6000 },
                                              { mBasicDataGuid, mSecondUnique, 1000, 2048 },   // ends inside 1
                                              { mBasicDataGuid, mSecondUnique, 4096, 4200 },   // next to 1
                                              { mBasicDataGuid, mSecondUnique, 1500, 4500 },   // holds 1 and 6
                                              { mBasicDataGuid, mSecondUnique, 100, 1999 },    // before 1
                                              { mBasicDataGuid, mSecondUnique, 1999, 1999 } });  // 8's last block
  std::vector<FoundPartition> Found = Scan (Image);
  std::vector<UINT32>         Numbers;
  for (const FoundPartition &Partition : Found) {
    Numbers.push_back (Partition.Number);
  }
  // Entry 2 overlaps 1, 3 ends at 8190 beyond the last usable block 8158, 4 ends before it starts,
  // 5 and 7 share blocks with 1, and 9 lies in 8. Entries 6 and 8 only touch 1, at 4096 and 1999.
  // The numbers stay those of the table slots, with gaps.
  EXPECT_EQ (Numbers, (std::vector<UINT32>{ 1, 6, 8 }));

  // A machine with a disk whose tables are both gone still has the disk.
  Image = MakeGpt (8192, Parts);
  // Byte 20 is a reserved field after the CRC, so nothing but the checksum gives the damage away.
  Image[512 + 20] ^= 1;
  Image[8191 * 512 + 20] ^= 1;
  BootMachine ({}, { SaveImage ("broken.img", Image) });
  ASSERT_EQ (StorageDisks ().size (), 1u);
  EXPECT_EQ (DiskAndPartitions (StorageDisks ()[0]->Handle).size (), 1u);
}

TEST_F (DiskTest, MbrPrimaryAndLogicalPartitions)
{
  // The logical partitions start at 4096 + 63 = 4159 and 6144 + 63 = 6207. The second slot is the
  // extended partition [4096, 8192) that holds them.
  std::vector<UINT8> Image = MakeMbr (16384, { { 0xEF, 2048, 2048 }, { 0x05, 4096, 4096 }, { 0x83, 8192, 1024 } },
                                      4096, { { 0x83, 4096, 63, 1000 }, { 0x07, 6144, 63, 1000 } });
  memcpy (Image.data () + 6207 * kBlock, "logical six", 11);
  BootMachine ({}, { SaveImage ("mbr.img", Image) });
  ASSERT_EQ (StorageDisks ().size (), 1u);
  std::vector<EFI_HANDLE> Handles = DiskAndPartitions (StorageDisks ()[0]->Handle);
  // The disk and four partitions. The extended one gets no handle, yet its slot still counts: the
  // primaries are 1 and 3, and the logical ones start at 5.
  ASSERT_EQ (Handles.size (), 5u);

  struct {
    UINT32 Number;
    UINT64 Start;
    UINT64 Size;
    UINT8  Type;
  } Expected[] = { { 1, 2048, 2048, 0xEF }, { 3, 8192, 1024, 0x83 }, { 5, 4159, 1000, 0x83 }, { 6, 6207, 1000, 0x07 } };
  for (size_t Index = 0; Index < 4; Index++) {
    EFI_HANDLE            Handle = Handles[Index + 1];
    std::vector<PathNode> Nodes  = PathNodes (ProtocolOf<EFI_DEVICE_PATH_PROTOCOL> (Handle, &gEfiDevicePathProtocolGuid));
    ASSERT_EQ (Nodes.size (), 4u);
    HARDDRIVE_DEVICE_PATH HardDrive = HardDriveNode (Nodes[3]);
    EXPECT_EQ (HardDrive.PartitionNumber, Expected[Index].Number);
    EXPECT_EQ (HardDrive.PartitionStart, Expected[Index].Start);
    EXPECT_EQ (HardDrive.PartitionSize, Expected[Index].Size);
    EXPECT_EQ (HardDrive.MBRType, MBR_TYPE_PCAT);
    EXPECT_EQ (HardDrive.SignatureType, SIGNATURE_TYPE_MBR);
    // The disk signature 0x12345678 from MakeMbr, low byte first. The other 12 bytes must be zero,
    // because the node's field has room for a 16-byte GUID.
    const UINT8 Signature[16] = { 0x78, 0x56, 0x34, 0x12 };
    EXPECT_EQ (memcmp (HardDrive.Signature, Signature, 16), 0);
    auto *Info = ProtocolOf<EFI_PARTITION_INFO_PROTOCOL> (Handle, &gEfiPartitionInfoProtocolGuid);
    ASSERT_NE (Info, nullptr);
    EXPECT_EQ (Info->Type, (UINT32)PARTITION_TYPE_MBR);
    EXPECT_EQ (Info->Info.Mbr.OSIndicator, Expected[Index].Type);
    EXPECT_EQ (Info->System, Expected[Index].Type == 0xEF ? 1 : 0);
    EXPECT_EQ (BlockIo (Handle)->Media->LastBlock, Expected[Index].Size - 1);
  }
  // Reads through the last handle to show that a logical partition's block 0 is EBR plus offset,
  // block 6207, and not the EBR.
  EFI_BLOCK_IO_PROTOCOL *Six = BlockIo (Handles[4]);
  std::vector<UINT8>     Block (kBlock);
  ASSERT_EQ (Six->ReadBlocks (Six, Six->Media->MediaId, 0, kBlock, Block.data ()), EFI_SUCCESS);
  EXPECT_EQ (memcmp (Block.data (), "logical six", 11), 0);
}

TEST_F (DiskTest, MalformedMbrTablesEndCleanly)
{
  // Numbers lists what must survive, by slot from 1. On 64 blocks, 8 + 100 runs past the end; 20
  // to 27 overlaps 8 to 23, while 30 to 37 is free; type 0 or size 0 means an unused slot; and a
  // logical partition at 9 to 48 leaves its extended partition, which ends at 23.
  struct {
    const char        *What;
    std::vector<UINT8> Image;
    std::vector<UINT32> Numbers;
  } Cases[] = {
    { "no signature", std::vector<UINT8> (64 * kBlock, 0), {} },
    { "beyond the disk", MakeMbr (64, { { 0x83, 8, 100 }, { 0x83, 8, 8 } }, 0, {}), { 2 } },
    { "overlapping", MakeMbr (64, { { 0x83, 8, 16 }, { 0x0C, 20, 8 }, { 0x0C, 30, 8 } }, 0, {}), { 1, 3 } },
    { "empty slots", MakeMbr (64, { { 0x00, 8, 16 }, { 0x83, 30, 0 }, { 0x83, 40, 8 } }, 0, {}), { 3 } },
    { "logical outside its extended", MakeMbr (64, { { 0x05, 8, 16 } }, 8, { { 0x83, 8, 1, 40 } }), {} },
  };
  for (auto &Case : Cases) {
    std::vector<UINT32> Numbers;
    for (const FoundPartition &Found : Scan (Case.Image)) {
      Numbers.push_back (Found.Number);
    }
    EXPECT_EQ (Numbers, Case.Numbers) << Case.What;
  }

  // An EBR chain that links back to its start ends after one round.
  std::vector<UINT8> Loop = MakeMbr (64, { { 0x05, 8, 32 } }, 8, { { 0x83, 8, 1, 4 }, { 0x83, 16, 1, 4 } });
  // Links count from the extended partition's start at 8, so a link of 8 is block 8 + 8 = 16, the
  // second EBR again.
  PutMbrRecord (&Loop, 16, 1, 0x05, 8, 1);   // the second EBR links to itself
  std::vector<std::string>    Notes;
  std::vector<FoundPartition> Found = Scan (Loop, &Notes);
  // Both logical partitions are found once, as 5 and 6, before the repeated EBR stops the walk.
  // The stop must also leave a note.
  ASSERT_EQ (Found.size (), 2u);
  EXPECT_EQ (Found[1].Number, 6u);
  ASSERT_FALSE (Notes.empty ());
  EXPECT_NE (Notes.back ().find ("loops"), std::string::npos) << Notes.back ();

  // Random tables behind a valid signature never crash or hang the scan.
  std::mt19937 Random (12345);
  for (int Round = 0; Round < 300; Round++) {
    std::vector<UINT8> Image (128 * kBlock);
    for (UINT8 &Byte : Image) {
      Byte = (UINT8)Random ();
    }
    // Sector 0 is signed in each round, so the scan gets past the first check; the next signed
    // sectors follow 1 to 8 blocks apart, which gives links a fair chance of hitting another
    // table.
    for (UINT64 Sector = 0; Sector < 128; Sector += 1 + Random () % 8) {
      Put (&Image, Sector * kBlock + 510, 0xAA55, 2);
      for (int Slot = 0; Slot < 4; Slot++) {
        size_t Offset = Sector * kBlock + 446 + 16 * Slot;
        // About a third of the records are extended, a sixth protective and the other half
        // ordinary, so that chains and GPT detection are exercised too.
        Image[Offset + 4] = (UINT8)(Random () % 3 == 0 ? 0x05 : Random () % 4 == 0 ? 0xEE : 0x83);
        // Starts and sizes go up to 159 on a disk of 128 blocks, so some records point past its
        // end. The check below demands that no such partition is reported.
        Put (&Image, Offset + 8, Random () % 160, 4);
        Put (&Image, Offset + 12, Random () % 160, 4);
      }
    }
    for (const FoundPartition &Partition : Scan (Image)) {
      EXPECT_LE (Partition.Start + Partition.Blocks, 128u) << "round " << Round;
    }
  }
}

TEST_F (DiskTest, BlockIoRules)
{
  std::vector<UINT8> Image (64 * kBlock, 0);
  for (size_t Index = 0; Index < Image.size (); Index++) {
    // Each byte holds its block's number, so the first byte of a read tells which block it came
    // from; 64 blocks fit in a byte.
    Image[Index] = (UINT8)(Index / kBlock);
  }
  std::string ReadOnlyPath = SaveImage ("ro.img", Image);
  // Without write permission the second image must come up as a read-only disk instead of being
  // refused.
  ASSERT_EQ (chmod (ReadOnlyPath.c_str (), 0444), 0);
  BootMachine ({}, { SaveImage ("rw.img", Image), ReadOnlyPath });
  ASSERT_EQ (StorageDisks ().size (), 2u);
  EFI_BLOCK_IO_PROTOCOL *Disk  = BlockIo (StorageDisks ()[0]->Handle);
  UINT32                 Media = Disk->Media->MediaId;
  EXPECT_EQ (Disk->Revision, EFI_BLOCK_IO_PROTOCOL_REVISION3);
  EXPECT_EQ (Disk->Media->LastBlock, 63u);

  // Holds the largest request among the cases, 4 blocks.
  std::vector<UINT8> Buffer (4 * kBlock);
  // A request is judged by its end: 60 + 4 = 64 just fits, 61 + 4 = 65 does not. For ~0ULL the sum
  // wraps round to 0, so it must be refused by a check that survives the overflow. A size of 0
  // succeeds, and a size that is not a multiple of 512 is a buffer size error.
  struct {
    UINT32     MediaId;
    EFI_LBA    Lba;
    UINTN      Size;
    bool       NullBuffer;
    EFI_STATUS Expected;
  } Cases[] = {
    { Media, 0, kBlock, false, EFI_SUCCESS },
    { Media, 60, 4 * kBlock, false, EFI_SUCCESS },          // up to the last block
    { Media, 61, 4 * kBlock, false, EFI_INVALID_PARAMETER },  // one past it
    { Media, 64, kBlock, false, EFI_INVALID_PARAMETER },
    { Media, ~0ULL, kBlock, false, EFI_INVALID_PARAMETER },
    { Media, 0, 100, false, EFI_BAD_BUFFER_SIZE },
    { Media, 0, kBlock + 1, false, EFI_BAD_BUFFER_SIZE },
    { Media, 0, 0, false, EFI_SUCCESS },
    { Media, 0, kBlock, true, EFI_INVALID_PARAMETER },
    { Media + 1, 0, kBlock, false, EFI_MEDIA_CHANGED },
  };
  for (const auto &Case : Cases) {
    VOID *Data = Case.NullBuffer ? nullptr : Buffer.data ();
    // The read comes before the write with the same buffer, so a write that succeeds puts back
    // what the block already held. The check of blocks 7 and 8 below depends on this.
    EXPECT_EQ (Disk->ReadBlocks (Disk, Case.MediaId, Case.Lba, Case.Size, Data), Case.Expected)
      << "read lba " << Case.Lba << " size " << Case.Size;
    EXPECT_EQ (Disk->WriteBlocks (Disk, Case.MediaId, Case.Lba, Case.Size, Data), Case.Expected)
      << "write lba " << Case.Lba << " size " << Case.Size;
  }
  ASSERT_EQ (Disk->ReadBlocks (Disk, Media, 7, 2 * kBlock, Buffer.data ()), EFI_SUCCESS);
  EXPECT_EQ (Buffer[0], 7);
  EXPECT_EQ (Buffer[kBlock], 8);
  EXPECT_EQ (Disk->Reset (Disk, TRUE), EFI_SUCCESS);

  EFI_BLOCK_IO_PROTOCOL *ReadOnly = BlockIo (StorageDisks ()[1]->Handle);
  EXPECT_TRUE (ReadOnly->Media->ReadOnly);
  EXPECT_EQ (ReadOnly->ReadBlocks (ReadOnly, ReadOnly->Media->MediaId, 3, kBlock, Buffer.data ()), EFI_SUCCESS);
  EXPECT_EQ (Buffer[0], 3);
  EXPECT_EQ (ReadOnly->WriteBlocks (ReadOnly, ReadOnly->Media->MediaId, 3, kBlock, Buffer.data ()), EFI_WRITE_PROTECTED);
  // A wrong media id is reported ahead of write protection, so the result is not
  // EFI_WRITE_PROTECTED here.
  EXPECT_EQ (ReadOnly->WriteBlocks (ReadOnly, ReadOnly->Media->MediaId + 1, 3, kBlock, Buffer.data ()), EFI_MEDIA_CHANGED);
  EXPECT_EQ (ReadOnly->FlushBlocks (ReadOnly), EFI_SUCCESS);
  EXPECT_EQ (ReadHostFile (ReadOnlyPath), std::string (Image.begin (), Image.end ()));

  SetExitThrows (true);
  // The copy has valid function pointers but another address, and a call through it must be taken
  // as misuse. Exits throw from here on, so the test sees an exception and the process goes on.
  EFI_BLOCK_IO_PROTOCOL Fake = *Disk;
  EXPECT_THROW (Fake.ReadBlocks (&Fake, Media, 0, kBlock, Buffer.data ()), MachineExitException);
}

// --disk-align: a power of 2 up to 64 KiB, which every disk then asks of its buffers.
TEST_F (DiskTest, DiskAlignOption)
{
  const DEVICE_OPTION *Option = FindDeviceOption (kDiskAlignOption);
  ASSERT_NE (Option, nullptr);
  // Covers an empty text, zero, a value that is not a power of 2, text, a size suffix, and 131072,
  // which is a power of 2 but twice the limit of 65536. The good value below shows that
  // hexadecimal is accepted.
  for (const char *Bad : { "", "0", "3", "x", "12k", "131072" }) {
    Options     Opts;
    std::string Error;
    EXPECT_FALSE (Option->Apply (Bad, Opts, Error)) << Bad;
    EXPECT_NE (Error.find ("--disk-align takes a power of 2"), std::string::npos) << Error;
  }
  std::vector<UINT8> Image (8 * kBlock, 0);
  Options            Opts;
  std::string        Error;
  ASSERT_TRUE (Option->Apply ("0x1000", Opts, Error)) << Error;
  // The machine is started by hand because the alignment must already be in the options.
  // CoreInitialize comes first, since StorageInstall takes its options from the machine.
  Opts.Strict = true;
  Opts.Clock  = ClockMode::Virtual;
  Opts.Device<StorageOptions> ().Disks = { SaveImage ("aligned.img", Image) };
  CoreInitialize (Opts);
  StorageInstall ();
  ASSERT_EQ (StorageDisks ().size (), 1u);
  EFI_BLOCK_IO_PROTOCOL *Disk = BlockIo (StorageDisks ()[0]->Handle);
  EXPECT_EQ (Disk->Media->IoAlign, 0x1000u);
  std::vector<UINT8> Buffer (2 * kBlock + 0x2000);
  // Moves up to the next multiple of 0x1000: a remainder of 0x10 adds 0xFF0. The outer remainder
  // turns the 0x1000 of an already aligned buffer into 0. The extra 0x2000 bytes leave room for
  // this shift and for the 8 bytes added below.
  UINT8 *Aligned = Buffer.data () + (0x1000 - (uintptr_t)Buffer.data () % 0x1000) % 0x1000;
  EXPECT_EQ (Disk->ReadBlocks (Disk, Disk->Media->MediaId, 0, kBlock, Aligned), EFI_SUCCESS);
  // A pointer 8 bytes further on suits ordinary data but not the 0x1000 asked for, and must be
  // refused before any transfer.
  EXPECT_EQ (Disk->ReadBlocks (Disk, Disk->Media->MediaId, 0, kBlock, Aligned + 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Disk->WriteBlocks (Disk, Disk->Media->MediaId, 0, kBlock, Aligned + 8), EFI_INVALID_PARAMETER);
}

TEST_F (DiskTest, DiskInformationIdentifiesAnAhciDisk)
{
  std::vector<UINT8> Image (100 * kBlock, 0);
  BootMachine ({}, { SaveImage ("a.img", Image), SaveImage ("b.img", Image) });
  ASSERT_EQ (StorageDisks ().size (), 2u);
  // The second disk is used because its port is 1: a channel stuck at 0 would go unnoticed on the
  // first.
  auto *Info = ProtocolOf<EFI_DISK_INFO_PROTOCOL> (StorageDisks ()[1]->Handle, &gEfiDiskInfoProtocolGuid);
  ASSERT_NE (Info, nullptr);
  EXPECT_EQ (memcmp (&Info->Interface, &gEfiDiskInfoAhciInterfaceGuid, sizeof (EFI_GUID)), 0);

  UINT8  Identify[EFI_DISK_INFO_ATA_IDENTIFY_SIZE];
  // Too small on purpose. The failed call must store the size needed, so that the same variable
  // works for the second call.
  UINT32 Size = 16;
  EXPECT_EQ (Info->Identify (Info, Identify, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, sizeof (Identify));
  ASSERT_EQ (Info->Identify (Info, Identify, &Size), EFI_SUCCESS);
  // The 512 bytes must add up to 0 modulo 256. Byte 511 holds the checksum that brings this about,
  // and 0xA5 in byte 510 says that it is present.
  UINT8 Sum = 0;
  for (UINT8 Byte : Identify) {
    Sum = (UINT8)(Sum + Byte);
  }
  EXPECT_EQ (Sum, 0);
  EXPECT_EQ (Identify[510], 0xA5);
  // ATA words are two bytes, low one first, so word 100 is bytes 200 and 201.
  EXPECT_EQ (Identify[200] | Identify[201] << 8, 100);   // word 100: sectors for 48-bit addressing
  EXPECT_EQ (Identify[167] & 0x04, 0x04);                 // word 83 bit 10: 48-bit addressing

  // Starting at 9, a value no result here uses, shows that both are really written.
  UINT32 Channel = 9, Device = 9;
  EXPECT_EQ (Info->WhichIde (Info, &Channel, &Device), EFI_SUCCESS);
  EXPECT_EQ (Channel, 1u);
  EXPECT_EQ (Device, 0u);
  UINT8  Data[64];
  UINT32 DataSize = sizeof (Data);
  // SCSI inquiry and sense data do not exist for an ATA disk, so both calls must say that there is
  // nothing to find.
  EXPECT_EQ (Info->Inquiry (Info, Data, &DataSize), EFI_NOT_FOUND);
  EXPECT_EQ (Info->SenseData (Info, Data, &DataSize, Data), EFI_NOT_FOUND);
}

TEST_F (DiskTest, UnusableImagesAreAllReportedAndTheMachineDoesNotStart)
{
  std::string Tiny = SaveImage ("tiny.img", std::vector<UINT8> (100, 0));
  SetExitThrows (true);
  testing::internal::CaptureStderr ();
  // Stays -1 if the machine starts after all, so that the comparison with ExitUsage fails.
  int Code = -1;
  try {
    // Three images that fail in different ways: a missing file, one of 100 bytes, and a directory.
    // Looking for all three messages shows that the first failure did not end the loop in
    // StorageInstall.
    BootMachine ({}, { Scratch / "missing.img", Tiny, Scratch.Path });
  } catch (const MachineExitException &Exit) {
    Code = Exit.Code;
  }
  SetExitThrows (false);
  std::string Error = testing::internal::GetCapturedStderr ();
  EXPECT_EQ (Code, ExitUsage);
  EXPECT_TRUE (StorageDisks ().empty ());
  EXPECT_NE (Error.find ("--disk " + Tiny + ": smaller than one block"), std::string::npos) << Error;
  EXPECT_NE (Error.find ("missing.img"), std::string::npos) << Error;
  EXPECT_NE (Error.find ("not a regular file"), std::string::npos) << Error;
}

// sfdisk as an independent maker of tables: its partitions, with their GUIDs, are ours.
class SfdiskTest : public DiskTest {
protected:
  // A skip in SetUp keeps the test body from running, so the suite passes on a host without the
  // tool.
  void SetUp () override
  {
    if (system ("command -v sfdisk >/dev/null 2>&1") != 0) {
      GTEST_SKIP () << "sfdisk is not installed";
    }
  }

  // The script passes through a single-quoted shell printf, which turns its \n into line breaks;
  // it must therefore hold no quote or percent sign. The image is 32768 blocks, 16 MiB. EXPECT is
  // used because an ASSERT cannot return from a function with a result.
  std::string Make (const std::string &Name, const std::string &Script)
  {
    std::string Path    = SaveImage (Name, std::vector<UINT8> (32768 * kBlock, 0));
    std::string Command = "printf '" + Script + "' | sfdisk -q '" + Path + "' >/dev/null 2>&1";
    EXPECT_EQ (system (Command.c_str ()), 0) << Command;
    return Path;
  }

  // Returns what the command prints, or an empty text if it cannot be started. Trailing line
  // breaks and spaces are cut, so the result compares directly with a value.
  static std::string Output (const std::string &Command)
  {
    std::string Text;
    FILE       *Pipe = popen (Command.c_str (), "r");
    char        Buffer[256];
    while (Pipe != nullptr && fgets (Buffer, sizeof (Buffer), Pipe) != nullptr) {
      Text += Buffer;
    }
    if (Pipe != nullptr) {
      pclose (Pipe);
    }
    while (!Text.empty () && (Text.back () == '\n' || Text.back () == ' ')) {
      Text.pop_back ();
    }
    return Text;
  }

  // The first three fields are printed as numbers, so their stored bytes appear reversed, as GUIDs
  // are written. Copying first avoids reading through a pointer that may not be aligned. The 36
  // characters and the null fit in 40.
  static std::string GuidText (const UINT8 *Bytes)
  {
    EFI_GUID Guid;
    memcpy (&Guid, Bytes, sizeof (Guid));
    char Text[40];
    snprintf (Text, sizeof (Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
              Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
              Guid.Data4[6], Guid.Data4[7]);
    return Text;
  }
};

TEST_F (SfdiskTest, GptImage)
{
  // Type U is sfdisk's short name for the EFI system partition and L for Linux data, hence System
  // 1 for the first and 0 for the second.
  std::string Path = Make ("gpt.img", "label: gpt\\nstart=2048, size=4096, type=U\\nstart=8192, size=2048, type=L\\n");
  BootMachine ({}, { Path });
  ASSERT_EQ (StorageDisks ().size (), 1u);
  std::vector<EFI_HANDLE> Handles = DiskAndPartitions (StorageDisks ()[0]->Handle);
  ASSERT_EQ (Handles.size (), 3u);
  UINT64 Starts[] = { 2048, 8192 }, Sizes[] = { 4096, 2048 };
  for (int Index = 0; Index < 2; Index++) {
    HARDDRIVE_DEVICE_PATH HardDrive = HardDriveNode (
      PathNodes (ProtocolOf<EFI_DEVICE_PATH_PROTOCOL> (Handles[Index + 1], &gEfiDevicePathProtocolGuid))[3]);
    EXPECT_EQ (HardDrive.PartitionNumber, (UINT32)Index + 1);
    EXPECT_EQ (HardDrive.PartitionStart, Starts[Index]);
    EXPECT_EQ (HardDrive.PartitionSize, Sizes[Index]);
    std::string Expected = Output ("sfdisk --part-uuid '" + Path + "' " + std::to_string (Index + 1));
    // GuidText prints capitals, so the tool's text is raised to match and case does not affect the
    // comparison.
    for (char &Char : Expected) {
      Char = (char)toupper ((unsigned char)Char);
    }
    EXPECT_EQ (GuidText (HardDrive.Signature), Expected);
    auto *Info = ProtocolOf<EFI_PARTITION_INFO_PROTOCOL> (Handles[Index + 1], &gEfiPartitionInfoProtocolGuid);
    EXPECT_EQ (Info->System, Index == 0 ? 1 : 0);
  }
}

TEST_F (SfdiskTest, MbrImageWithLogicalPartitions)
{
  std::string Path = Make ("mbr.img", "label: dos\\nstart=2048, size=2048, type=ef\\nstart=4096, size=16384, type=5\\n"
                                      "start=6144, size=1024, type=83\\nstart=10240, size=2048, type=83\\n");
  BootMachine ({}, { Path });
  ASSERT_EQ (StorageDisks ().size (), 1u);
  std::vector<EFI_HANDLE> Handles = DiskAndPartitions (StorageDisks ()[0]->Handle);
  // The disk, one primary and two logical partitions; the extended partition in slot 2 is again
  // left out.
  ASSERT_EQ (Handles.size (), 4u);
  // The starts are those in the script: sfdisk places the EBRs itself, and the scan must add up
  // link and offset to arrive at the same blocks.
  UINT32 Numbers[] = { 1, 5, 6 };
  UINT64 Starts[] = { 2048, 6144, 10240 }, Sizes[] = { 2048, 1024, 2048 };
  for (int Index = 0; Index < 3; Index++) {
    HARDDRIVE_DEVICE_PATH HardDrive = HardDriveNode (
      PathNodes (ProtocolOf<EFI_DEVICE_PATH_PROTOCOL> (Handles[Index + 1], &gEfiDevicePathProtocolGuid))[3]);
    EXPECT_EQ (HardDrive.PartitionNumber, Numbers[Index]);
    EXPECT_EQ (HardDrive.PartitionStart, Starts[Index]);
    EXPECT_EQ (HardDrive.PartitionSize, Sizes[Index]);
    EXPECT_EQ (HardDrive.MBRType, MBR_TYPE_PCAT);
  }
  // sfdisk numbers the logical partitions 5 and 6 as well.
  std::string Dump = Output ("sfdisk -d '" + Path + "'");
  // A dump names each partition as the image path followed by its number, so this finds the line
  // of partition 6.
  size_t      Line = Dump.find (Path + "6 : start=");
  ASSERT_NE (Line, std::string::npos) << Dump;
  unsigned long long Start = 0;
  // The 10 skips the text "6 : start=" after the path; the conversion passes over the blanks
  // before the number.
  EXPECT_EQ (sscanf (Dump.c_str () + Line + Path.size () + 10, "%llu", &Start), 1);
  EXPECT_EQ (Start, 10240u);
}

}  // namespace
