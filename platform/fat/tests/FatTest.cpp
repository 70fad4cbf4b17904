// The FAT image's drivers on a RAM disk, checked against mtools and fsck.fat: volumes made with
// mkfs.fat and filled with mcopy read back byte for byte (FAT12/16/32, whole disk, MBR with a
// logical partition, GPT, 4 KiB sectors); what the driver writes passes `fsck.fat -n` and reads
// back with mtools; hostile images fail cleanly.
#include "FatTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace fattest;

namespace {

// Keeps just the low byte of each UTF-16 unit, so names compare correctly as long as they are
// plain ASCII, as the names in these tests are.
std::string
Narrow (const CHAR16 *Text)
{
  std::string Out;
  for (; *Text != 0; Text++) {
    Out += (char)*Text;
  }
  return Out;
}

// Widens byte by byte without decoding UTF-8; one ASCII character becomes one CHAR16.
std::u16string
Wide (const std::string &Text)
{
  return std::u16string (Text.begin (), Text.end ());
}

// The generator is seeded, so the same Size and Seed give the same bytes on each call. Tests rely
// on this to rebuild expected contents later instead of keeping them.
Bytes
Pattern (size_t Size, unsigned Seed)
{
  std::mt19937 Random (Seed);
  Bytes        Data (Size);
  for (UINT8 &Byte : Data) {
    Byte = (UINT8)Random ();
  }
  return Data;
}

// Fixture with one temporary host folder and one RAM disk per test. The usual order is MakeTree,
// MakeVolume, Attach, OpenRoot, work through the protocols, close the handles, Detach, then checks
// on the image with host tools.
class FatTest : public ::testing::Test {
protected:
  std::string Dir;
  RamDisk     Disk;

  void SetUp () override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char Template[] = "/tmp/fat-test-XXXXXX";
    ASSERT_NE (mkdtemp (Template), nullptr);
    Dir = Template;
    MachineStart ();
  }
  void TearDown () override {
    // The disk goes while the machine still runs; the handle check skips this where no disk is
    // installed.
    if (Disk.Handle != nullptr) {
      DiskRemove (&Disk);
    }
    MachineStop ();
    Shell ("rm -rf " + Dir);
  }

  // Adds no shell quoting. The paths that reach Shell through it have no spaces; names with spaces
  // go to ReadFile and WriteFile instead.
  std::string Path (const std::string &Name) { return Dir + "/" + Name; }

  // A FAT volume of Megabytes made by mkfs.fat with Options, filled from the folder tree/.
  void MakeVolume (const std::string &Image, int Megabytes, const std::string &Options, bool Fill = true) {
    // The image starts as zeros of the full size, and mkfs.fat takes the volume's size from the
    // file. A failed ASSERT here returns from this helper only; the calling test goes on.
    ASSERT_EQ (Shell ("truncate -s " + std::to_string (Megabytes) + "M " + Image), 0);
    std::string Output;
    ASSERT_EQ (Shell ("mkfs.fat " + Options + " " + Image, &Output), 0) << Output;
    if (Fill) {
      // The shell expands the star, so the contents of tree land in the volume's root, not a
      // folder named tree.
      ASSERT_EQ (Shell ("mcopy -s -i " + Image + " " + Path ("tree") + "/* ::/", &Output), 0) << Output;
    }
  }

  // The host tree the volumes are filled from: sizes around cluster bounds, long and mixed-case
  // names, nested folders, an empty file.
  std::map<std::string, Bytes> MakeTree () {
    // Tests repeat these sizes and seeds in their own Pattern calls, so a change here has to be
    // made there too. 4096 bytes end exactly on a cluster bound for clusters up to 4 KiB, while
    // 70001 bytes leave the last cluster partly filled.
    std::map<std::string, Bytes> Files = {
      { "empty.txt", {} },
      { "one.bin", Pattern (1, 1) },
      { "sector.bin", Pattern (512, 2) },
      { "cluster4k.bin", Pattern (4096, 3) },
      { "odd.bin", Pattern (70001, 4) },
      { "A rather long file name with spaces.dat", Pattern (3000, 5) },
      { "MiXeD.TxT", Pattern (10, 6) },
      { "dir1/inner.txt", Pattern (100, 7) },
      { "dir1/dir2/deep file.txt", Pattern (9000, 8) },
      { "dir1/dir2/big.bin", Pattern (300000, 9) },
    };
    Shell ("mkdir -p " + Path ("tree/dir1/dir2"));
    for (const auto &[Name, Data] : Files) {
      WriteFile (Path ("tree/" + Name), Data);
    }
    return Files;
  }

  // Uses EXPECT and an explicit return because the ASSERT macros need a void function. The size
  // check keeps the index below in range; callers have to test the result for null.
  EFI_FILE_PROTOCOL *OpenRoot (size_t Index = 0) {
    auto Systems = FileSystems ();
    EXPECT_GT (Systems.size (), Index);
    if (Systems.size () <= Index) {
      return nullptr;
    }
    EFI_FILE_PROTOCOL *Root = nullptr;
    EXPECT_EQ (Systems[Index]->OpenVolume (Systems[Index], &Root), EFI_SUCCESS);
    return Root;
  }

  // Reads from the current position until a read returns zero bytes or fails. On failure the bytes
  // gathered by earlier reads are returned, and StatusOut holds the status of the last read, which
  // is how a caller tells an error from the end of the file.
  static Bytes ReadAll (EFI_FILE_PROTOCOL *File, EFI_STATUS *StatusOut = nullptr) {
    Bytes Data;
    // 7000 is no multiple of the sector size, so reads start and stop inside sectors: odd.bin
    // takes ten full chunks and then one of a single byte.
    UINT8 Chunk[7000];
    for (;;) {
      UINTN      Size   = sizeof (Chunk);
      EFI_STATUS Status = File->Read (File, &Size, Chunk);
      if (StatusOut != nullptr) {
        *StatusOut = Status;
      }
      if (EFI_ERROR (Status) || Size == 0) {
        return Data;
      }
      Data.insert (Data.end (), Chunk, Chunk + Size);
    }
  }

  // Every file under Dir (names joined by '/'), its bytes; folders recursed into.
  static void Walk (EFI_FILE_PROTOCOL *DirFile, const std::string &Prefix, std::map<std::string, Bytes> *Files,
                    int Depth = 0) {
    // Bounds the recursion should folders ever lead back to themselves; the test tree goes no
    // deeper than 2. The ASSERT ends this level only, and the outer levels carry on with their
    // loops.
    ASSERT_LT (Depth, 8);
    UINT8 Buffer[1024];
    for (;;) {
      // Size goes in as the buffer's capacity and comes back as the record's length, so it is
      // reset for each read. Reading a folder yields one EFI_FILE_INFO at a time, and zero bytes
      // at the end.
      UINTN Size = sizeof (Buffer);
      ASSERT_EQ (DirFile->Read (DirFile, &Size, Buffer), EFI_SUCCESS);
      if (Size == 0) {
        return;
      }
      auto       *Info = (EFI_FILE_INFO *)Buffer;
      std::string Name = Narrow (Info->FileName);
      // Following these two would walk the same folder again or climb back to its parent.
      if (Name == "." || Name == "..") {
        continue;
      }
      EFI_FILE_PROTOCOL *Child = nullptr;
      // The name in the record is relative to the folder being read, so it is opened through that
      // folder's handle and not through the root.
      ASSERT_EQ (DirFile->Open (DirFile, &Child, Info->FileName, EFI_FILE_MODE_READ, 0), EFI_SUCCESS) << Name;
      if (Info->Attribute & EFI_FILE_DIRECTORY) {
        Walk (Child, Prefix + Name + "/", Files, Depth + 1);
      } else {
        Bytes Data = ReadAll (Child);
        // Ties the size in the folder's listing to the bytes that a read really delivers.
        EXPECT_EQ (Data.size (), Info->FileSize) << Name;
        (*Files)[Prefix + Name] = Data;
      }
      Child->Close (Child);
    }
  }

  // Opens Name, creating it if needed, and writes Data from position 0. It does not truncate: an
  // existing longer file would keep its tail. Attributes are for a file that gets created. When
  // the write fails, the handle is still closed and the write's status is returned.
  EFI_STATUS Write (EFI_FILE_PROTOCOL *Root, const std::u16string &Name, const Bytes &Data, UINT64 Attributes = 0) {
    EFI_FILE_PROTOCOL *File   = nullptr;
    EFI_STATUS         Status = Root->Open (Root, &File, (CHAR16 *)Name.c_str (),
                                            EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, Attributes);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    UINTN Size = Data.size ();
    Status     = File->Write (File, &Size, (VOID *)Data.data ());
    File->Close (File);
    return Status;
  }

  // Loads a copy of the image into memory, so the host file keeps its old contents until Detach
  // saves over it. The media fields are set before the install so that they are in place when
  // drivers look at the disk, and they are set on each call, so a test can attach again after
  // DiskRemove.
  void Attach (const std::string &Image, UINT32 BlockSize = 512, UINT32 IoAlign = 0, bool ReadOnly = false) {
    Disk.Data          = ReadFile (Image);
    Disk.Media.IoAlign = IoAlign;
    Disk.Media.ReadOnly = ReadOnly;
    ASSERT_EQ (DiskInstall (&Disk, BlockSize), EFI_SUCCESS);
  }

  // Disconnects the disk (the volume is written out) and saves its bytes to Image.
  void Detach (const std::string &Image) {
    DiskRemove (&Disk);
    WriteFile (Image, Disk.Data);
  }

  // The -n option checks without repairing. The second test looks for the message about a wrong
  // free-cluster count in the output, so such a count fails the test whatever the exit status is.
  void ExpectClean (const std::string &Image) {
    std::string Output;
    EXPECT_EQ (Shell ("fsck.fat -n " + Image, &Output), 0) << Output;
    EXPECT_EQ (Output.find ("Free cluster summary"), std::string::npos) << Output;
  }
};

// ---- Reading volumes that mkfs.fat and mcopy made ------------------------------------------------

struct Layout {
  // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char *Name;
  const char *Mkfs;       // mkfs.fat options
  // Size of the volume when Table is empty. With a table, the disk is 2 MiB larger than this and
  // the volume gets the size of its partition.
  int         Megabytes;
  const char *Table;      // sfdisk script ("" : the volume is the whole disk)
  // Block size of the RAM disk. The partition code in the test counts in 512-byte sectors, so a
  // layout with a Table needs 512 here.
  UINT32      BlockSize;
};

// A volume's FAT type follows from its cluster count, so sizes and cluster sizes belong together.
// FAT32 needs at least 65525 clusters: 40 MiB in one-sector clusters gives about 80,000. FAT16
// needs at least 4085: 20 MiB in 4 KiB clusters gives a little over 5,100. In the logical layout
// the partition at 2048 is left unformatted, and the one at 10240 lies inside the extended
// partition at 8192.
const Layout kLayouts[] = {
  { "Fat12WholeDisk", "-F 12 -n SMALL", 4, "", 512 },
  { "Fat16Mbr", "-F 16", 20, "label: dos\nstart=2048, type=6\n", 512 },
  { "Fat32Gpt", "-F 32 -s 1", 40, "label: gpt\nstart=2048, type=uefi\n", 512 },
  { "Fat16Logical", "-F 16", 20, "label: dos\nstart=2048, size=4096, type=83\nstart=8192, type=5\nstart=10240, type=6\n", 512 },
  { "Fat16FourKSectors", "-F 16 -S 4096 -s 1", 20, "", 4096 },
};

// FatTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class FatLayoutTest : public FatTest, public ::testing::WithParamInterface<Layout> {};

// Builds the disk with host tools only, then walks it through the driver. Equal file counts plus a
// match for each expected name mean that nothing is missing and nothing extra shows up.
TEST_P (FatLayoutTest, ReadsEveryFileMtoolsCopied) {
  const Layout &L     = GetParam ();
  auto          Files = MakeTree ();
  std::string   Image = Path ("disk.img");
  if (L.Table[0] == 0) {
    MakeVolume (Image, L.Megabytes, L.Mkfs);
  } else {
    // The volume goes into the last partition the table makes.
    ASSERT_EQ (Shell ("truncate -s " + std::to_string (L.Megabytes + 2) + "M " + Image), 0);
    WriteFile (Path ("table"), Bytes (L.Table, L.Table + strlen (L.Table)));
    ASSERT_EQ (Shell ("sfdisk -q " + Image + " < " + Path ("table")), 0);
    std::string Dump;
    // The table leaves sizes out, so sfdisk picks them and they have to be read back. The last
    // "start=" line is the last partition, and sed reduces it to two numbers. For Fat16Mbr, a 22
    // MiB disk has 45056 sectors, so a start of 2048 leaves a size of 43008.
    ASSERT_EQ (Shell ("sfdisk -d " + Image + " | grep 'start=' | tail -1 | sed -E 's/.*start= *([0-9]+), size= *([0-9]+).*/\\1 \\2/'",
                      &Dump), 0);
    unsigned long long Start = 0, Size = 0;
    // The pipeline's exit status is that of sed, so an sfdisk failure would not show there;
    // demanding two parsed numbers catches it.
    ASSERT_EQ (sscanf (Dump.c_str (), "%llu %llu", &Start, &Size), 2) << Dump;
    std::string Part = Path ("part.img");
    // The volume is built in a file of exactly the partition's size and then copied into place, so
    // mkfs.fat and mcopy need no offset.
    ASSERT_EQ (Shell ("truncate -s " + std::to_string (Size * 512) + " " + Part), 0);
    std::string Output;
    ASSERT_EQ (Shell (std::string ("mkfs.fat ") + L.Mkfs + " " + Part, &Output), 0) << Output;
    ASSERT_EQ (Shell ("mcopy -s -i " + Part + " " + Path ("tree") + "/* ::/", &Output), 0) << Output;
    // Without notrunc, dd would cut the image off behind the copied volume and lose the backup GPT
    // at the end of the disk.
    ASSERT_EQ (Shell ("dd if=" + Part + " of=" + Image + " bs=512 seek=" + std::to_string (Start) +
                    " conv=notrunc status=none"), 0);
  }
  // The last argument asks for transfer buffers aligned to 8 bytes. The byte arrays these tests
  // read into promise no such alignment, so the read path has to cope with that.
  Attach (Image, L.BlockSize, 8);
  auto Systems = FileSystems ();
  // Exactly one, also for the layout with several partitions: those without a FAT volume must not
  // yield a file system.
  ASSERT_EQ (Systems.size (), 1u);
  EFI_FILE_PROTOCOL *Root = OpenRoot ();
  ASSERT_NE (Root, nullptr);
  std::map<std::string, Bytes> Seen;
  Walk (Root, "", &Seen);
  EXPECT_EQ (Seen.size (), Files.size ());
  for (const auto &[Name, Data] : Files) {
    // The count comes first because Seen[Name] would insert an empty entry for a missing name, and
    // an empty file would then seem to match.
    ASSERT_TRUE (Seen.count (Name)) << Name;
    EXPECT_TRUE (Seen[Name] == Data) << Name;
  }
  // Names are found whatever their case, and by their short alias too.
  EFI_FILE_PROTOCOL *File = nullptr;
  EXPECT_EQ (Root->Open (Root, &File, (CHAR16 *)u"\\DIR1\\Dir2\\DEEP FILE.TXT", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  File->Close (File);
  // The alias comes from the long name with its spaces dropped and letters in upper case, cut to
  // six characters, with a number added: "A rather long..." gives ARATHE, then ~1, then DAT.
  EXPECT_EQ (Root->Open (Root, &File, (CHAR16 *)u"ARATHE~1.DAT", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  File->Close (File);
  // Dot components are resolved along the path, so this one leads to dir1\inner.txt.
  EXPECT_EQ (Root->Open (Root, &File, (CHAR16 *)u"dir1\\..\\dir1\\.\\inner.txt", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  File->Close (File);
  EXPECT_EQ (Root->Open (Root, &File, (CHAR16 *)u"missing.txt", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
  Root->Close (Root);
}

INSTANTIATE_TEST_SUITE_P (Layouts, FatLayoutTest, ::testing::ValuesIn (kLayouts),
                          [] (const auto &Info) { return std::string (Info.param.Name); });

// ---- Writing: fsck.fat and mtools check the result ----------------------------------------------

class FatWriteTest : public FatTest, public ::testing::WithParamInterface<int> {};

// Makes changes through the driver while Expect models what the volume should hold, then lets
// fsck.fat and mtools judge the saved image. The blocks depend on their order: later ones change,
// move or rename what earlier ones left behind, and Expect follows step by step.
TEST_P (FatWriteTest, WhatTheDriverWritesPassesFsckAndReadsBackWithMtools) {
  int         Type  = GetParam ();
  std::string Image = Path ("volume.img");
  MakeTree ();
  // FAT32 needs the one-sector clusters: with 8 sectors per cluster, 40 MiB would hold only about
  // 10,000 clusters, too few for that type.
  MakeVolume (Image, Type == 32 ? 40 : Type == 16 ? 20 : 4, "-F " + std::to_string (Type) + (Type == 32 ? " -s 1" : ""));
  Attach (Image);
  EFI_FILE_PROTOCOL *Root = OpenRoot ();
  ASSERT_NE (Root, nullptr);
  std::map<std::string, Bytes> Expect;

  // New files: a short name, a lower-case short name, long names, an empty file, a multi-cluster one.
  Expect["NEW.TXT"]                              = Pattern (123, 10);
  Expect["lower.txt"]                            = Pattern (5000, 11);
  Expect["A new file with a long name.bin"]      = Pattern (100000, 12);
  Expect["zero"]                                 = {};
  for (const auto &[Name, Data] : Expect) {
    ASSERT_EQ (Write (Root, Wide (Name), Data), EFI_SUCCESS) << Name;
  }
  // A folder with files, one of them moved in from the root and renamed.
  EFI_FILE_PROTOCOL *Folder = nullptr;
  // The directory attribute together with the create mode makes a folder instead of a file.
  ASSERT_EQ (Root->Open (Root, &Folder, (CHAR16 *)u"New Folder", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE |
                                                                     EFI_FILE_MODE_CREATE, EFI_FILE_DIRECTORY),
             EFI_SUCCESS);
  ASSERT_EQ (Write (Folder, u"inside.txt", Pattern (777, 13)), EFI_SUCCESS);
  Expect["New Folder/inside.txt"] = Pattern (777, 13);
  Folder->Close (Folder);
  {
    EFI_FILE_PROTOCOL *File = nullptr;
    ASSERT_EQ (Root->Open (Root, &File, (CHAR16 *)u"lower.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0),
               EFI_SUCCESS);
    UINT8 Buffer[1024];
    UINTN Size = sizeof (Buffer);
    ASSERT_EQ (File->GetInfo (File, &gEfiFileInfoGuid, &Size, Buffer), EFI_SUCCESS);
    auto *Info = (EFI_FILE_INFO *)Buffer;
    // A new name that starts with a backslash is a path from the root, so this SetInfo both moves
    // and renames the file. The limit of 200 counts characters: 400 bytes, which fit behind the
    // fixed part of the record in the 1024-byte buffer.
    StrCpyS (Info->FileName, 200, u"\\New Folder\\Moved and renamed.txt");
    // The record's length has to follow the new name. StrSize counts bytes including the
    // terminator: 33 characters give 68, and the 80 bytes before FileName bring the record to 148.
    Info->Size = SIZE_OF_EFI_FILE_INFO + StrSize (Info->FileName);
    ASSERT_EQ (File->SetInfo (File, &gEfiFileInfoGuid, Info->Size, Info), EFI_SUCCESS);
    File->Close (File);
    Expect["New Folder/Moved and renamed.txt"] = Expect["lower.txt"];
    Expect.erase ("lower.txt");
  }
  // Overwrite in the middle, extend past the end with a gap (zeros), truncate through SetInfo.
  {
    EFI_FILE_PROTOCOL *File = nullptr;
    ASSERT_EQ (Root->Open (Root, &File, (CHAR16 *)u"odd.bin", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0), EFI_SUCCESS);
    // Data is the model of the file and gets the same changes as the file itself, so it must be
    // kept in step with each write below.
    Bytes Data = Pattern (70001, 4);
    Bytes Patch (3000, 0xAB);
    // The patch covers bytes 1000 to 3999 and so begins and ends inside a sector. The bytes around
    // it in those sectors must survive.
    ASSERT_EQ (File->SetPosition (File, 1000), EFI_SUCCESS);
    UINTN Size = Patch.size ();
    ASSERT_EQ (File->Write (File, &Size, Patch.data ()), EFI_SUCCESS);
    std::copy (Patch.begin (), Patch.end (), Data.begin () + 1000);
    // The file ends at 70001, so bytes 70001 to 79999 become a gap of 9999 zeros once the write
    // happens, and the file ends up with 80004 bytes.
    ASSERT_EQ (File->SetPosition (File, 80000), EFI_SUCCESS);
    Size = 4;
    ASSERT_EQ (File->Write (File, &Size, (VOID *)"tail"), EFI_SUCCESS);
    Data.resize (80000, 0);
    Data.insert (Data.end (), { 't', 'a', 'i', 'l' });
    Expect["odd.bin"] = Data;
    File->Close (File);

    ASSERT_EQ (Root->Open (Root, &File, (CHAR16 *)u"dir1\\dir2\\big.bin", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0),
               EFI_SUCCESS);
    UINT8 Buffer[1024];
    Size = sizeof (Buffer);
    ASSERT_EQ (File->GetInfo (File, &gEfiFileInfoGuid, &Size, Buffer), EFI_SUCCESS);
    ((EFI_FILE_INFO *)Buffer)->FileSize = 4097;
    // 4097 is one byte more than eight 512-byte sectors. With one-sector clusters the shortened
    // chain must keep nine clusters, as rounding down would lose the last byte. The name is
    // unchanged, so the size from GetInfo still fits the record.
    ASSERT_EQ (File->SetInfo (File, &gEfiFileInfoGuid, Size, Buffer), EFI_SUCCESS);
    File->Close (File);
    Bytes Big = Pattern (300000, 9);
    Big.resize (4097);
    Expect["dir1/dir2/big.bin"] = Big;
  }
  // Delete a file and an emptied folder; a folder with files in it stays.
  {
    EFI_FILE_PROTOCOL *File = nullptr;
    ASSERT_EQ (Root->Open (Root, &File, (CHAR16 *)u"one.bin", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0), EFI_SUCCESS);
    // Delete closes the handle whatever it returns, so no Close follows here or after the refused
    // folder below, and File can be reused at once.
    EXPECT_EQ (File->Delete (File), EFI_SUCCESS);
    ASSERT_EQ (Root->Open (Root, &File, (CHAR16 *)u"dir1", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0), EFI_SUCCESS);
    EXPECT_EQ (File->Delete (File), EFI_WARN_DELETE_FAILURE);
  }
  // The label, through the file-system record.
  {
    UINT8 Buffer[256] = {};
    auto *Info        = (EFI_FILE_SYSTEM_INFO *)Buffer;
    // A FAT label has at most 11 characters; 12 leaves room for the terminator.
    StrCpyS (Info->VolumeLabel, 12, u"NEWLABEL");
    Info->Size = SIZE_OF_EFI_FILE_SYSTEM_INFO + StrSize (Info->VolumeLabel);
    EXPECT_EQ (Root->SetInfo (Root, &gEfiFileSystemInfoGuid, Info->Size, Info), EFI_SUCCESS);
    UINTN Size = sizeof (Buffer);
    // Reads the label back through a different information type from the one that set it. This
    // record is nothing but the string, so the buffer can be taken as text directly.
    ASSERT_EQ (Root->GetInfo (Root, &gEfiFileSystemVolumeLabelInfoIdGuid, &Size, Buffer), EFI_SUCCESS);
    EXPECT_EQ (Narrow ((CHAR16 *)Buffer), "NEWLABEL");
  }
  // A folder moved into another one: its ".." follows (fsck checks it).
  {
    // The folder goes from dir1 to New Folder, and its ".." entry stores the parent's first
    // cluster, which therefore has to change. This comes after big.bin was shortened, so the entry
    // moved in Expect already has the 4097-byte contents.
    EFI_FILE_PROTOCOL *Moved = nullptr;
    ASSERT_EQ (Root->Open (Root, &Moved, (CHAR16 *)u"dir1\\dir2", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0),
               EFI_SUCCESS);
    UINT8 Buffer[1024];
    UINTN Size = sizeof (Buffer);
    ASSERT_EQ (Moved->GetInfo (Moved, &gEfiFileInfoGuid, &Size, Buffer), EFI_SUCCESS);
    auto *Info = (EFI_FILE_INFO *)Buffer;
    StrCpyS (Info->FileName, 200, u"\\New Folder\\dir2");
    Info->Size = SIZE_OF_EFI_FILE_INFO + StrSize (Info->FileName);
    ASSERT_EQ (Moved->SetInfo (Moved, &gEfiFileInfoGuid, Info->Size, Info), EFI_SUCCESS);
    Moved->Close (Moved);
    Expect["New Folder/dir2/big.bin"] = Expect["dir1/dir2/big.bin"];
    Expect.erase ("dir1/dir2/big.bin");
  }
  Root->Close (Root);
  Detach (Image);

  ExpectClean (Image);
  std::string Output;
  EXPECT_EQ (Shell ("mdir -i " + Image + " ::/", &Output), 0);
  EXPECT_NE (Output.find ("NEWLABEL"), std::string::npos) << Output;
  EXPECT_NE (Output.find ("A new file with a long name.bin"), std::string::npos) << Output;
  // Copies the whole volume, subfolders included, to the host folder out; -n suppresses the
  // question about overwriting.
  ASSERT_EQ (Shell ("mcopy -s -n -i " + Image + " ::/ " + Path ("out")), 0);
  // Files whose contents the test never touched. One of them is listed under New Folder because
  // its folder was moved.
  std::map<std::string, Bytes> Unchanged = {
    { "empty.txt", {} }, { "sector.bin", Pattern (512, 2) }, { "MiXeD.TxT", Pattern (10, 6) },
    { "New Folder/dir2/deep file.txt", Pattern (9000, 8) }, { "dir1/inner.txt", Pattern (100, 7) },
  };
  // insert leaves existing keys alone, so an expectation recorded by the steps above would win
  // over one listed here.
  Expect.insert (Unchanged.begin (), Unchanged.end ());
  for (const auto &[Name, Data] : Expect) {
    EXPECT_TRUE (ReadFile (Path ("out/" + Name)) == Data) << Name;
  }
  // Comparing the expected files cannot reveal leftovers, so the deleted name and the old name of
  // the moved file are checked for absence.
  EXPECT_NE (Shell ("test -e " + Path ("out/one.bin")), 0);
  EXPECT_NE (Shell ("test -e " + Path ("out/lower.txt")), 0);
}

INSTANTIATE_TEST_SUITE_P (Types, FatWriteTest, ::testing::Values (12, 16, 32),
                          [] (const auto &Info) { return "Fat" + std::to_string (Info.param); });

// Many long names with one prefix: unique short names, a folder that grows cluster by cluster,
// and a fixed root that fills up with EFI_VOLUME_FULL and nothing broken.
TEST_F (FatTest, FoldersGrowShortNamesStayUniqueAndAFullRootIsRefused) {
  std::string Image = Path ("volume.img");
  // The root gets 64 entries of 32 bytes and cannot grow. One-sector clusters hold 16 entries
  // each, which makes the subfolder below need a new cluster often.
  MakeVolume (Image, 2, "-F 12 -r 64 -s 1", false);
  Attach (Image);
  EFI_FILE_PROTOCOL *Root = OpenRoot ();
  ASSERT_NE (Root, nullptr);
  EFI_FILE_PROTOCOL *Folder = nullptr;
  ASSERT_EQ (Root->Open (Root, &Folder, (CHAR16 *)u"many", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE |
                                                               EFI_FILE_MODE_CREATE, EFI_FILE_DIRECTORY),
             EFI_SUCCESS);
  // The names share their beginning, so unique short names have to come from the numeric tail. A
  // name of 28 to 30 characters takes three long-name entries of 13 characters plus the short one.
  // With "." and ".." that makes 602 entries, or 38 clusters.
  for (int Index = 0; Index < 150; Index++) {
    ASSERT_EQ (Write (Folder, Wide ("Long file name number " + std::to_string (Index) + ".text"),
                      Pattern (10, Index)), EFI_SUCCESS) << Index;
  }
  Folder->Close (Folder);
  EFI_STATUS Status = EFI_SUCCESS;
  int        Made   = 0;
  // Made counts the refused attempt as well. The files are empty and take no clusters, so it is
  // the root that runs out and not the data area. Each name needs at least two entries, so no more
  // than 32 files can fit; the limit of 100 merely ends the loop if no error ever comes.
  for (; Made < 100 && !EFI_ERROR (Status); Made++) {
    Status = Write (Root, Wide ("root file " + std::to_string (Made)), {});
  }
  EXPECT_EQ (Status, EFI_VOLUME_FULL);
  EXPECT_LT (Made, 64);
  Root->Close (Root);
  Detach (Image);
  ExpectClean (Image);
  std::string Output;
  ASSERT_EQ (Shell ("mdir -i " + Image + " ::/many", &Output), 0);
  EXPECT_NE (Output.find ("152 files"), std::string::npos) << Output;   // with . and ..
  EXPECT_NE (Output.find ("Long file name number 149.text"), std::string::npos);
  WriteFile (Path ("77"), Pattern (10, 77));
  // File 77 was written with its own number as the seed, so its contents show that it was not
  // mixed up with a neighbour. The pipeline's exit status is that of cmp.
  EXPECT_EQ (Shell ("mtype -i " + Image + " '::/many/Long file name number 77.text' | cmp -s - " + Path ("77")), 0);
}

TEST_F (FatTest, AFullVolumeRefusesTheWriteAndStaysConsistent) {
  std::string Image = Path ("volume.img");
  MakeVolume (Image, 1, "-F 12", false);
  Attach (Image);
  EFI_FILE_PROTOCOL *Root = OpenRoot ();
  ASSERT_NE (Root, nullptr);
  EXPECT_EQ (Write (Root, u"fits.bin", Pattern (100000, 1)), EFI_SUCCESS);
  // 2,000,000 bytes exceed the whole 1 MiB volume, so the write must fail however much is free.
  EXPECT_EQ (Write (Root, u"too big.bin", Pattern (2000000, 2)), EFI_VOLUME_FULL);
  UINT8 Buffer[256];
  UINTN Size = sizeof (Buffer);
  ASSERT_EQ (Root->GetInfo (Root, &gEfiFileSystemInfoGuid, &Size, Buffer), EFI_SUCCESS);
  // About 900,000 bytes should be free after fits.bin. A failed write that kept the clusters it
  // had claimed would leave far less than this bound.
  EXPECT_GT (((EFI_FILE_SYSTEM_INFO *)Buffer)->FreeSpace, 500000u);
  Root->Close (Root);
  Detach (Image);
  ExpectClean (Image);
  WriteFile (Path ("fits"), Pattern (100000, 1));
  EXPECT_EQ (Shell ("mtype -i " + Image + " ::/fits.bin | cmp -s - " + Path ("fits")), 0);
  // The file was made before its write failed: it stays, empty, and holds no cluster (fsck).
  std::string Output;
  EXPECT_EQ (Shell ("mtype -i " + Image + " '::/too big.bin' | wc -c", &Output), 0);
  EXPECT_EQ (Output, "0\n");
}

TEST_F (FatTest, ReadOnlyMediaReadsAndRefusesWrites) {
  MakeTree ();
  std::string Image = Path ("volume.img");
  MakeVolume (Image, 4, "-F 12");
  Attach (Image, 512, 0, true);
  EFI_FILE_PROTOCOL *Root = OpenRoot ();
  ASSERT_NE (Root, nullptr);
  EFI_FILE_PROTOCOL *File = nullptr;
  // Asking for write mode is refused at open already, before any data is written.
  EXPECT_EQ (Root->Open (Root, &File, (CHAR16 *)u"one.bin", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0),
             EFI_WRITE_PROTECTED);
  ASSERT_EQ (Root->Open (Root, &File, (CHAR16 *)u"one.bin", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EXPECT_TRUE (ReadAll (File) == Pattern (1, 1));
  UINTN Size = 1;
  // This handle was opened for reading only, yet the media's state decides the status: on a
  // writable disk the same call gives EFI_ACCESS_DENIED.
  EXPECT_EQ (File->Write (File, &Size, (VOID *)"x"), EFI_WRITE_PROTECTED);
  File->Close (File);
  Root->Close (Root);
}

// Argument checks of the file protocol: open modes, renames onto another file or into the
// folder itself, a folder's size, positions of folders, a read past the end.
TEST_F (FatTest, RefusesWhatTheFileProtocolForbids) {
  MakeTree ();
  std::string Image = Path ("volume.img");
  MakeVolume (Image, 4, "-F 12");
  Attach (Image);
  EFI_FILE_PROTOCOL *Root = OpenRoot ();
  ASSERT_NE (Root, nullptr);
  EFI_FILE_PROTOCOL *File = nullptr;
  // The protocol accepts three mode combinations: read, read with write, and read with write and
  // create. Write alone and create without write are therefore invalid, whether or not the file
  // exists.
  EXPECT_EQ (Root->Open (Root, &File, (CHAR16 *)u"x", EFI_FILE_MODE_WRITE, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Root->Open (Root, &File, (CHAR16 *)u"x", EFI_FILE_MODE_READ | EFI_FILE_MODE_CREATE, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Root->Open (Root, &File, (CHAR16 *)u"bad:name", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE |
                                                               EFI_FILE_MODE_CREATE, 0), EFI_INVALID_PARAMETER);
  // Create makes the last component of a path only; a missing parent folder is an error and is not
  // created on the way.
  EXPECT_EQ (Root->Open (Root, &File, (CHAR16 *)u"nodir\\new.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE |
                                                                    EFI_FILE_MODE_CREATE, 0), EFI_NOT_FOUND);
  // A read-only file refuses to be opened for writing.
  ASSERT_EQ (Write (Root, u"locked.txt", Pattern (5, 1), EFI_FILE_READ_ONLY), EFI_SUCCESS);
  EXPECT_EQ (Root->Open (Root, &File, (CHAR16 *)u"locked.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0),
             EFI_ACCESS_DENIED);

  ASSERT_EQ (Root->Open (Root, &File, (CHAR16 *)u"dir1", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0), EFI_SUCCESS);
  UINT8 Buffer[1024];
  UINTN Size = sizeof (Buffer);
  ASSERT_EQ (File->GetInfo (File, &gEfiFileInfoGuid, &Size, Buffer), EFI_SUCCESS);
  auto *Info = (EFI_FILE_INFO *)Buffer;
  EXPECT_TRUE (Info->Attribute & EFI_FILE_DIRECTORY);
  // Moving dir1 below its own subfolder would cut both off from the root in a closed loop.
  StrCpyS (Info->FileName, 100, u"dir1\\dir2\\inside");
  Info->Size = SIZE_OF_EFI_FILE_INFO + StrSize (Info->FileName);
  EXPECT_EQ (File->SetInfo (File, &gEfiFileInfoGuid, Info->Size, Info), EFI_ACCESS_DENIED);
  // The target name belongs to an existing file, and a rename must not replace it.
  StrCpyS (Info->FileName, 100, u"MiXeD.TxT");
  Info->Size = SIZE_OF_EFI_FILE_INFO + StrSize (Info->FileName);
  EXPECT_EQ (File->SetInfo (File, &gEfiFileInfoGuid, Info->Size, Info), EFI_ACCESS_DENIED);
  // The original name is put back so that the cleared directory attribute is the only change being
  // refused.
  StrCpyS (Info->FileName, 100, u"dir1");
  Info->Size      = SIZE_OF_EFI_FILE_INFO + StrSize (Info->FileName);
  Info->Attribute = 0;
  EXPECT_EQ (File->SetInfo (File, &gEfiFileInfoGuid, Info->Size, Info), EFI_ACCESS_DENIED);
  // A folder's position can be set to 0, to restart its listing, and to nothing else.
  EXPECT_EQ (File->SetPosition (File, 5), EFI_UNSUPPORTED);
  EXPECT_EQ (File->Write (File, &Size, Buffer), EFI_UNSUPPORTED);
  File->Close (File);

  ASSERT_EQ (Root->Open (Root, &File, (CHAR16 *)u"sector.bin", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  // Setting a position past the end succeeds, and the read from there is what fails. At 512,
  // exactly the end, a read would succeed with zero bytes, which is what ReadAll relies on.
  EXPECT_EQ (File->SetPosition (File, 513), EFI_SUCCESS);
  Size = sizeof (Buffer);
  EXPECT_EQ (File->Read (File, &Size, Buffer), EFI_DEVICE_ERROR);
  // All bits set is the protocol's value for "go to the end", so the position reported next is the
  // file's size, 512.
  EXPECT_EQ (File->SetPosition (File, ~0ull), EFI_SUCCESS);
  UINT64 Position = 0;
  EXPECT_EQ (File->GetPosition (File, &Position), EFI_SUCCESS);
  EXPECT_EQ (Position, 512u);
  Size = 1;
  EXPECT_EQ (File->Write (File, &Size, Buffer), EFI_ACCESS_DENIED);
  File->Close (File);
  Root->Close (Root);
}

// FAT32 with mirroring off: the active FAT (here the second) is the one that counts.
TEST_F (FatTest, Fat32WithMirroringOffUsesTheActiveFat) {
  auto        Files = MakeTree ();
  std::string Image = Path ("volume.img");
  MakeVolume (Image, 40, "-F 32 -s 1");
  Bytes  Volume     = ReadFile (Image);
  // These are little-endian boot sector fields: the reserved sector count at 14, which is where
  // the first FAT starts, and FAT32's sectors per FAT at 36. The cast keeps the top byte from
  // being shifted into the sign of an int.
  UINT32 Reserved   = Volume[14] | Volume[15] << 8;
  UINT32 FatSectors = Volume[36] | Volume[37] << 8 | Volume[38] << 16 | (UINT32)Volume[39] << 24;
  // Bit 7 turns mirroring off, and the low four bits give the number of the active FAT, counted
  // from zero: 0x81 selects the second one.
  Volume[40]        = 0x81;
  memset (&Volume[(size_t)Reserved * 512], 0xEE, (size_t)FatSectors * 512);   // the first FAT is garbage
  WriteFile (Image, Volume);
  Attach (Image);
  EFI_FILE_PROTOCOL *Root = OpenRoot ();
  ASSERT_NE (Root, nullptr);
  std::map<std::string, Bytes> Seen;
  Walk (Root, "", &Seen);
  EXPECT_TRUE (Seen == Files);
  // 20000 bytes take 40 one-sector clusters, so the driver also has to find free clusters and link
  // them in the active FAT.
  EXPECT_EQ (Write (Root, u"after.bin", Pattern (20000, 1)), EFI_SUCCESS);
  Root->Close (Root);
  Detach (Image);
  Volume = ReadFile (Image);
  EXPECT_EQ (Volume[(size_t)Reserved * 512 + 100], 0xEE);   // the inactive FAT is left alone
}

// ---- Hostile volumes ------------------------------------------------------------------------------

// Offsets of a FAT16 volume made by mkfs.fat, read from its boot sector.
struct Geometry {
  // Byte offsets from the start of the volume, not sector numbers.
  UINT64 Fat, Root, Data;
  UINT32 ClusterSize;
  // The regions follow each other: reserved sectors, FATs, fixed root, data. For example, one
  // reserved sector, two FATs of 160 sectors and 512 root entries give Fat = 512, Root = 512 + 2 *
  // 160 * 512 = 164352 and Data = 164352 + 512 * 32 = 180736.
  explicit Geometry (const Bytes &V) {
    UINT32 Sector = V[11] | V[12] << 8, Reserved = V[14] | V[15] << 8, FatSectors = V[22] | V[23] << 8;
    UINT32 RootEntries = V[17] | V[18] << 8;
    Fat         = (UINT64)Reserved * Sector;
    Root        = Fat + (UINT64)V[16] * FatSectors * Sector;
    Data        = Root + (UINT64)RootEntries * 32;
    ClusterSize = Sector * V[13];
  }
  // The root entry whose short name is Name (11 bytes).
  size_t Entry (const Bytes &V, const char *Name) const {
    // Names are compared in their stored form, eight plus three characters padded with spaces and
    // without a dot, so odd.bin is "ODD     BIN".
    for (size_t At = Root; At < Data; At += 32) {
      if (memcmp (&V[At], Name, 11) == 0) {
        return At;
      }
    }
    // Zero means not found; it cannot be a real entry because the boot sector is there.
    return 0;
  }
  // Bytes 26 and 27 of an entry hold the low 16 bits of the first cluster, which is the whole
  // number on FAT16.
  UINT16 FirstCluster (const Bytes &V, size_t Entry) const { return (UINT16)(V[Entry + 26] | V[Entry + 27] << 8); }
  // A FAT16 link takes two bytes, low byte first. Only the first FAT is changed; other copies keep
  // the intact chain.
  void SetLink (Bytes &V, UINT32 Cluster, UINT16 Value) const {
    V[Fat + Cluster * 2]     = (UINT8)Value;
    V[Fat + Cluster * 2 + 1] = (UINT8)(Value >> 8);
  }
};

// One way to damage a healthy FAT16 volume and what the driver should make of it.
struct Corruption {
  const char *Name;
  void (*Apply) (Bytes &Volume, const Geometry &G);
  // When false, no file system may appear and the test ends there, so the fields below do not
  // matter.
  bool        Mounts;
  EFI_STATUS  ReadOdd;       // reading odd.bin (70001 bytes, several clusters)
  bool        ListsRoot;     // the root's listing ends
};

// The first five break the boot sector, so the volume must not mount; the others mount and damage
// a chain or the root folder. LargerThanTheDisk clears the 16-bit sector count so that the 32-bit
// one applies, and sets that to 0x00FFFFFF, about 16.7 million sectors on a disk of 40960. The
// chain cases count on mcopy giving odd.bin consecutive clusters on a fresh volume.
const Corruption kCorruptions[] = {
  { "BytesPerSectorZero", [] (Bytes &V, const Geometry &) { V[11] = V[12] = 0; }, false, 0, false },
  { "ThreeSectorsPerCluster", [] (Bytes &V, const Geometry &) { V[13] = 3; }, false, 0, false },
  { "NoFats", [] (Bytes &V, const Geometry &) { V[16] = 0; }, false, 0, false },
  { "LargerThanTheDisk", [] (Bytes &V, const Geometry &) { V[19] = V[20] = 0; V[32] = V[33] = V[34] = 0xFF; V[35] = 0; },
    false, 0, false },
  { "NoSignature", [] (Bytes &V, const Geometry &) { V[510] = 0; }, false, 0, false },
  { "ChainLoopsBack",
    [] (Bytes &V, const Geometry &G) {
      UINT16 First = G.FirstCluster (V, G.Entry (V, "ODD     BIN"));
      // The fourth cluster points back to the first. A reader that trusts the file's size would
      // still stop after 70001 bytes, so the expected error means that the loop itself is noticed.
      G.SetLink (V, First + 3, First);
    },
    true, EFI_VOLUME_CORRUPTED, true },
  { "LinkOutOfRange",
    [] (Bytes &V, const Geometry &G) {
      UINT16 First = G.FirstCluster (V, G.Entry (V, "ODD     BIN"));
      // 0xFFF0 lies below FAT16's end-of-chain marks, which start at 0xFFF8, and above the
      // volume's roughly 40,000 clusters, so it is neither an end nor a valid link.
      G.SetLink (V, First + 1, 0xFFF0);
    },
    true, EFI_VOLUME_CORRUPTED, true },
  { "FreeClusterInChain",
    [] (Bytes &V, const Geometry &G) {
      UINT16 First = G.FirstCluster (V, G.Entry (V, "ODD     BIN"));
      // Zero marks a free cluster, which must never occur inside a chain.
      G.SetLink (V, First + 1, 0);
    },
    true, EFI_VOLUME_CORRUPTED, true },
  { "FirstClusterPastTheEnd",
    [] (Bytes &V, const Geometry &G) {
      size_t At = G.Entry (V, "ODD     BIN");
      // Here the bad number is in the folder entry, so the check has to happen before any link is
      // followed.
      V[At + 26] = V[At + 27] = 0xFF;
    },
    true, EFI_VOLUME_CORRUPTED, true },
  { "SizeLongerThanTheChain",
    [] (Bytes &V, const Geometry &G) {
      size_t At = G.Entry (V, "ODD     BIN");
      // Byte 30 holds bits 16 to 23 of the size. The size becomes 0x101171, or 1,053,041 bytes,
      // while the chain still has 137 clusters, or 70,144 bytes.
      V[At + 30] = 0x10;   // 1 MiB more
    },
    true, EFI_VOLUME_CORRUPTED, true },
  { "GarbageEntries",
    [] (Bytes &V, const Geometry &G) {
      // Long-name entries with wrong checksums and ordinals, then control bytes in a short name.
      for (size_t At = G.Root + 32 * 40; At < G.Root + 32 * 60; At++) {
        // Derived from the offset alone, so the garbage is the same in each run on the same
        // layout.
        V[At] = (UINT8)(At * 37);
      }
      for (size_t At = G.Root + 32 * 40; At < G.Root + 32 * 50; At += 32) {
        // Byte 11 is the attribute, and 0x0F marks a long-name entry. The first ten of the twenty
        // garbage entries become long-name entries; the rest keep their arbitrary attribute.
        V[At + 11] = 0x0F;
      }
    },
    true, EFI_SUCCESS, true },
};

class FatHostileTest : public FatTest, public ::testing::WithParamInterface<Corruption> {};

// Starts from a healthy volume, applies one corruption, then lists, reads, extends and deletes.
// Apart from the status of reading odd.bin, what counts is that each step returns.
TEST_P (FatHostileTest, FailsCleanlyWithoutHangingOrCrashing) {
  const Corruption &C = GetParam ();
  MakeTree ();
  std::string Image = Path ("volume.img");
  MakeVolume (Image, 20, "-F 16 -s 1");
  Bytes    Volume = ReadFile (Image);
  // Has to be computed before the corruption is applied, since some corruptions overwrite the very
  // fields it reads.
  Geometry G (Volume);
  C.Apply (Volume, G);
  WriteFile (Image, Volume);
  Attach (Image);
  auto Systems = FileSystems ();
  ASSERT_EQ (Systems.size (), C.Mounts ? 1u : 0u);
  if (!C.Mounts) {
    return;
  }
  EFI_FILE_PROTOCOL *Root = OpenRoot ();
  ASSERT_NE (Root, nullptr);
  // The listing ends.
  UINT8 Buffer[1024];
  int   Entries = 0;
  // The root's entry count is a 16-bit field, so no fixed root can list 70000 entries. Reaching
  // the cap means a listing that does not end, reported as a failure instead of a hang.
  for (; Entries < 70000; Entries++) {
    UINTN Size = sizeof (Buffer);
    if (EFI_ERROR (Root->Read (Root, &Size, Buffer)) || Size == 0) {
      break;
    }
  }
  EXPECT_LT (Entries, 70000);
  EFI_FILE_PROTOCOL *File = nullptr;
  // The driver may also refuse the damaged file at open; the checks inside apply only when it
  // opens.
  if (Root->Open (Root, &File, (CHAR16 *)u"odd.bin", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0) == EFI_SUCCESS) {
    EFI_STATUS Status = EFI_SUCCESS;
    ReadAll (File, &Status);
    EXPECT_EQ (Status, C.ReadOdd);
    // Growing and deleting walk the chain too: they end, with an error or not.
    UINTN Size = 4;
    // The position is past the end in most cases, so the write has to extend the damaged chain.
    // Delete then closes the handle, which leaves File free for the next open.
    File->SetPosition (File, 200000);
    File->Write (File, &Size, (VOID *)"more");
    File->Delete (File);
  }
  // The other files stay readable.
  ASSERT_EQ (Root->Open (Root, &File, (CHAR16 *)u"cluster4k.bin", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EXPECT_TRUE (ReadAll (File) == Pattern (4096, 3));
  File->Close (File);
  Root->Close (Root);
}

INSTANTIATE_TEST_SUITE_P (Corruptions, FatHostileTest, ::testing::ValuesIn (kCorruptions),
                          [] (const auto &Info) { return std::string (Info.param.Name); });

// ---- Partitions -----------------------------------------------------------------------------------

TEST_F (FatTest, GptWithADamagedPrimaryHeaderUsesTheBackup) {
  std::string Image = Path ("disk.img");
  ASSERT_EQ (Shell ("truncate -s 8M " + Image), 0);
  // The script makes two adjacent partitions: the first covers 4096 sectors from 2048, and the
  // second starts at 6144 and takes the rest.
  WriteFile (Path ("table"), Bytes ({ 'l', 'a', 'b', 'e', 'l', ':', ' ', 'g', 'p', 't', '\n', 's', 't', 'a', 'r', 't',
                                      '=', '2', '0', '4', '8', ',', ' ', 's', 'i', 'z', 'e', '=', '4', '0', '9', '6',
                                      '\n', 's', 't', 'a', 'r', 't', '=', '6', '1', '4', '4', '\n' }));
  ASSERT_EQ (Shell ("sfdisk -q " + Image + " < " + Path ("table")), 0);
  Bytes Data = ReadFile (Image);
  Data[512 + 100] ^= 0xFF;   // the primary header's CRC no longer matches
  WriteFile (Image, Data);
  Attach (Image);
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = nullptr;
  // Counts partitions by their information protocol and not by file systems, because neither
  // partition is formatted.
  ASSERT_EQ (gBS->LocateHandleBuffer (ByProtocol, &gEfiPartitionInfoProtocolGuid, nullptr, &Count, &Handles),
             EFI_SUCCESS);
  EXPECT_EQ (Count, 2u);
  gBS->FreePool (Handles);
}

TEST_F (FatTest, MbrChainsThatLoopOrLeaveTheDiskGiveNoStrayPartitions) {
  // A primary partition, an extended one whose second boot record links back to the first.
  Bytes Data (8 * 1024 * 1024, 0);
  // Fills one 16-byte slot of the partition table in the given block: type at byte 4, start at 8,
  // size at 12, then the 0x55 0xAA signature that makes the block count as a boot record. Slot 1
  // of block 4096 starts at byte 4096 * 512 + 446 + 16 = 2097614.
  auto  Entry = [&] (size_t Block, int Slot, UINT8 Type, UINT32 Start, UINT32 Size) {
    UINT8 *E = &Data[Block * 512 + 446 + Slot * 16];
    E[4]     = Type;
    memcpy (E + 8, &Start, 4);
    memcpy (E + 12, &Size, 4);
    Data[Block * 512 + 510] = 0x55;
    Data[Block * 512 + 511] = 0xAA;
  };
  Entry (0, 0, 0x06, 2048, 2048);
  Entry (0, 1, 0x05, 4096, 8192);
  // A logical partition's start is relative to its own boot record, so this one begins at 4096 +
  // 64 = 4160. The links in slot 1 are relative to the start of the extended partition instead:
  // 4096 + 2048 = 6144.
  Entry (4096, 0, 0x06, 64, 1000);        // logical 5
  Entry (4096, 1, 0x05, 2048, 4000);      // next record at 6144
  Entry (6144, 0, 0x06, 64, 1000);        // logical 6
  Entry (6144, 1, 0x05, 0, 4000);         // links back to the first record: the chain ends
  WriteFile (Path ("disk.img"), Data);
  Attach (Path ("disk.img"));
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ (gBS->LocateHandleBuffer (ByProtocol, &gEfiPartitionInfoProtocolGuid, nullptr, &Count, &Handles),
             EFI_SUCCESS);
  // The primary and the two logical partitions. The extended one is only a container and is not
  // counted, and following the loop would have added repeats.
  EXPECT_EQ (Count, 3u);
  gBS->FreePool (Handles);
  // The disk has to be gone before Attach installs it again with the changed table.
  DiskRemove (&Disk);

  // An entry past the disk's end: the block is no partition table at all.
  Entry (0, 2, 0x06, 16000, 100000);
  // The disk has 16384 sectors and the new entry would end at 116000. Data still holds the earlier
  // valid entries, and they are expected to vanish along with the bad one.
  WriteFile (Path ("disk.img"), Data);
  Attach (Path ("disk.img"));
  // With no handle found, no buffer is returned, so there is nothing to free here.
  EXPECT_EQ (gBS->LocateHandleBuffer (ByProtocol, &gEfiPartitionInfoProtocolGuid, nullptr, &Count, &Handles),
             EFI_NOT_FOUND);
}

}  // namespace
