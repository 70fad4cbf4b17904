// libFuzzer target over a volume image: the input is XORed onto the first 4096 bytes (boot sector,
// both FATs, the root directory and the first data clusters) of a small, valid FAT12 volume with a
// file, a long-named file of two clusters and a folder. The volume (or whatever partitions the
// bytes now describe) is connected, every folder walked and every file read, then a file is
// created, written, grown, renamed and deleted and a folder made; nothing may crash or hang.
#include "../FatTestSupport.h"

#include <cstdlib>

using namespace fattest;

namespace {

constexpr size_t kVolumeSize = 64 * 1024;

// Stores the low byte first, as FAT does, one byte at a time so that At need not be aligned.
void Put16 (Bytes &V, size_t At, UINT16 Value) { V[At] = (UINT8)Value; V[At + 1] = (UINT8)(Value >> 8); }
void Put32 (Bytes &V, size_t At, UINT32 Value) { Put16 (V, At, (UINT16)Value); Put16 (V, At + 2, (UINT16)(Value >> 16)); }

// Fills one 32-byte directory entry. Name must be the 11 bytes of the on-disk form, padded with
// blanks and without a dot; fields not set here keep the zeros of the new volume.
void
Entry (Bytes &V, size_t At, const char *Name, UINT8 Attributes, UINT16 Cluster, UINT32 Size)
{
  memcpy (&V[At], Name, 11);
  V[At + 11] = Attributes;
  Put16 (V, At + 24, (1 << 5) | 1);   // 1980-01-01
  Put16 (V, At + 26, Cluster);
  Put32 (V, At + 28, Size);
}

// Sets one 12-bit entry in both FAT copies. Two entries share three bytes, so the nibble of the
// neighbour is kept. For cluster 3 and value 4, At is 512 + 3 + 1 = 516: byte 516 keeps its low
// nibble, which belongs to cluster 2, and goes from 0x0F to 0x4F, and byte 517 becomes 0.
void
SetFat12 (Bytes &V, UINT32 Cluster, UINT16 Value)
{
  for (size_t Fat : { 512u, 1024u }) {
    size_t At = Fat + Cluster + Cluster / 2;
    if (Cluster & 1) {
      V[At]     = (UINT8)((V[At] & 0x0F) | (Value << 4));
      V[At + 1] = (UINT8)(Value >> 4);
    } else {
      V[At]     = (UINT8)Value;
      V[At + 1] = (UINT8)((V[At + 1] & 0xF0) | ((Value >> 8) & 0x0F));
    }
  }
}

Bytes
BaseVolume ()
{
  // The layout in sectors is: 0 boot, 1 and 2 the FATs, 3 the root directory (16 entries of 32
  // bytes fill it), and data from 4. That leaves 124 clusters, well inside the FAT12 range.
  Bytes V (kVolumeSize, 0);
  V[0] = 0xEB; V[1] = 0x3C; V[2] = 0x90;
  memcpy (&V[3], "FUZZTEST", 8);
  Put16 (V, 11, 512);
  V[13] = 1;                 // sectors per cluster
  Put16 (V, 14, 1);          // reserved
  V[16] = 2;                 // FATs
  Put16 (V, 17, 16);         // root entries
  Put16 (V, 19, kVolumeSize / 512);
  V[21] = 0xF8;
  Put16 (V, 22, 1);          // sectors per FAT
  V[36] = 0x80;
  V[38] = 0x29;
  memcpy (&V[43], "FUZZ       FAT12   ", 19);
  V[510] = 0x55; V[511] = 0xAA;
  SetFat12 (V, 0, 0xFF8);
  SetFat12 (V, 1, 0xFFF);
  SetFat12 (V, 2, 0xFFF);    // HELLO.TXT
  SetFat12 (V, 3, 4);        // the long-named file: 3 -> 4
  SetFat12 (V, 4, 0xFFF);
  SetFat12 (V, 5, 0xFFF);    // SUB
  SetFat12 (V, 6, 0xFFF);    // SUB\INNER.BIN
  // Data starts with cluster 2, so cluster N lies at Data + (N - 2) * 512; SUB in cluster 5 is at
  // Data + 3 * 512.
  const size_t Root = 3 * 512, Data = 4 * 512;
  Entry (V, Root, "FUZZ       ", 0x08, 0, 0);
  Entry (V, Root + 32, "HELLO   TXT", 0x20, 2, 100);
  // "Long name.txt" in one long-name entry before its short entry.
  const char16_t Long[] = u"Long name.txt";
  UINT8          Short[11];
  memcpy (Short, "LONGNA~1TXT", 11);
  // The checksum ties the long-name entry to the short entry after it. With a wrong one the long
  // name would be taken as an orphan.
  UINT8 Sum = FatChecksum (Short);
  size_t Lfn = Root + 64;
  // Sequence number 1 with the 0x40 flag that marks the last long-name entry, here also the only
  // one.
  V[Lfn]      = 0x41;
  V[Lfn + 11] = 0x0F;
  V[Lfn + 13] = Sum;
  // Byte offsets of the 13 characters in a long-name entry, which lie in three separate runs. The
  // name has exactly 13, so it needs no terminator or padding.
  const size_t Slots[13] = { 1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30 };
  for (size_t Index = 0; Index < 13; Index++) {
    Put16 (V, Lfn + Slots[Index], (UINT16)Long[Index]);
  }
  Entry (V, Root + 96, "LONGNA~1TXT", 0x20, 3, 700);
  Entry (V, Root + 128, "SUB        ", 0x10, 5, 0);
  for (size_t At = 0; At < 100; At++) {
    V[Data + At] = (UINT8)('a' + At % 26);
  }
  Entry (V, Data + 3 * 512, ".          ", 0x10, 5, 0);
  // A parent that is the root directory is written as cluster 0.
  Entry (V, Data + 3 * 512 + 32, "..         ", 0x10, 0, 0);
  Entry (V, Data + 3 * 512 + 64, "INNER   BIN", 0x20, 6, 10);
  return V;
}

// Damaged directories and cluster chains can loop, so all the work is bounded: 64 entries per
// folder, folders down to depth 4, and 16 reads of 8 KiB per file. Errors end or skip a step and
// are not reported, as they are expected on damaged volumes.
void
WalkAndRead (EFI_FILE_PROTOCOL *Dir, int Depth)
{
  UINT8 Buffer[1024];
  for (int Count = 0; Count < 64; Count++) {
    UINTN Size = sizeof (Buffer);
    if (EFI_ERROR (Dir->Read (Dir, &Size, Buffer)) || Size == 0) {
      return;
    }
    auto *Info = (EFI_FILE_INFO *)Buffer;
    // Skips "." and "..", which would lead the walk back into folders it is already in, and with
    // them any other name that starts with a dot.
    if (Info->FileName[0] == u'.') {
      continue;
    }
    EFI_FILE_PROTOCOL *Child = nullptr;
    if (EFI_ERROR (Dir->Open (Dir, &Child, Info->FileName, EFI_FILE_MODE_READ, 0))) {
      continue;
    }
    if (Info->Attribute & EFI_FILE_DIRECTORY) {
      if (Depth < 4) {
        WalkAndRead (Child, Depth + 1);
      }
    } else {
      UINT8 Data[8192];
      for (int Chunk = 0; Chunk < 16; Chunk++) {
        UINTN Read = sizeof (Data);
        if (EFI_ERROR (Child->Read (Child, &Read, Data)) || Read == 0) {
          break;
        }
      }
    }
    Child->Close (Child);
  }
}

void
Exercise (EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs)
{
  EFI_FILE_PROTOCOL *Root = nullptr;
  if (EFI_ERROR (Fs->OpenVolume (Fs, &Root))) {
    return;
  }
  WalkAndRead (Root, 0);
  UINT8 Info[512];
  UINTN Size = sizeof (Info);
  Root->GetInfo (Root, &gEfiFileSystemInfoGuid, &Size, Info);
  EFI_FILE_PROTOCOL *File = nullptr;
  if (!EFI_ERROR (Root->Open (Root, &File, (CHAR16 *)u"SUB\\A new file with a long name.txt",
                              EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0))) {
    static UINT8 Payload[3000];
    UINTN        Bytes = sizeof (Payload);
    File->Write (File, &Bytes, Payload);
    // Moves past the end of the 3000 bytes just written, so the next write has to extend the file
    // over a gap, to 9010 bytes.
    File->SetPosition (File, 9000);
    Bytes = 10;
    File->Write (File, &Bytes, Payload);
    Size = sizeof (Info);
    if (!EFI_ERROR (File->GetInfo (File, &gEfiFileInfoGuid, &Size, Info))) {
      auto *FileInfo = (EFI_FILE_INFO *)Info;
      // The leading backslash makes the new name absolute, so this moves the file from SUB to the
      // root as well as renaming it.
      StrCpyS (FileInfo->FileName, 64, u"\\moved.txt");
      FileInfo->Size = SIZE_OF_EFI_FILE_INFO + StrSize (FileInfo->FileName);
      File->SetInfo (File, &gEfiFileInfoGuid, FileInfo->Size, FileInfo);
    }
    // Delete closes the handle whether or not it succeeds, so no Close may follow.
    File->Delete (File);
  }
  if (!EFI_ERROR (Root->Open (Root, &File, (CHAR16 *)u"HELLO.TXT", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    UINTN Bytes = 4;
    File->SetPosition (File, 50);
    File->Write (File, &Bytes, (VOID *)"zzzz");
    File->Delete (File);
  }
  if (!EFI_ERROR (Root->Open (Root, &File, (CHAR16 *)u"Made", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE |
                                                            EFI_FILE_MODE_CREATE, EFI_FILE_DIRECTORY))) {
    File->Close (File);
  }
  Root->Close (Root);
}

}  // namespace

// Runs once per process: all inputs share this machine, so each run has to take its disk away
// again.
extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  hostfw::Options Opts;
  Opts.Clock = hostfw::ClockMode::Virtual;
  hostfw::CoreInitialize (Opts);
  hostfw::FirmwareGlobalsSet ();
  hostfw::DebugPortInstall ();
  hostfw::RuntimeInstall ();
  FatInstallDrivers (gImageHandle);
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  // Built once and copied for each run, so no input sees what an earlier one wrote.
  static const Bytes Base = BaseVolume ();
  RamDisk Disk;
  Disk.Data = Base;
  for (size_t At = 0; At < Size && At < 4096; At++) {
    // XOR leaves the valid volume in place where the input is zero or has ended, so short inputs
    // damage only its first bytes.
    Disk.Data[At] ^= Data[At];
  }
  // The status is ignored because a damaged volume may well fail to connect. The handle shows
  // whether the disk itself was installed.
  DiskInstall (&Disk);
  if (Disk.Handle == nullptr) {
    abort ();
  }
  for (EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs : FileSystems ()) {
    Exercise (Fs);
  }
  DiskRemove (&Disk);
  if (Disk.Data.size () != kVolumeSize) {
    abort ();
  }
  return 0;
}
