// Test support for the FAT image's drivers: a machine on the hosted core with a RAM disk (block
// I/O over a byte vector, loaded from and saved to an image file), the three drivers connected to
// it, and helpers for the simple file system they give.
#pragma once

#include "platform/fat/Fat.h"

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/debugport/Pl011.h"
#include "devices/runtime/Runtime.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fattest {

using Bytes = std::vector<UINT8>;

struct RamDisk {
  EFI_BLOCK_IO_PROTOCOL     BlockIo = {};
  EFI_BLOCK_IO_MEDIA        Media   = {};
  Bytes                     Data;
  EFI_HANDLE                Handle = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Path   = nullptr;
  // Reads and Writes go up once per successful call that moves data, whatever its length; refused
  // and zero-length calls are not counted.
  UINT32                    Reads = 0, Writes = 0, Flushes = 0;
};

inline RamDisk *
DiskOf (EFI_BLOCK_IO_PROTOCOL *This)
{
  // Steps back from the member to the struct around it, so This must be the BlockIo inside a
  // RamDisk and not a copy of the protocol.
  return reinterpret_cast<RamDisk *> (reinterpret_cast<UINT8 *> (This) - offsetof (RamDisk, BlockIo));
}

inline EFI_STATUS
RamCheck (RamDisk *Disk, UINT32 MediaId, EFI_LBA Lba, UINTN Size, VOID *Buffer)
{
  // The media id comes first, so a caller with a stale id learns of the change before its other
  // arguments are judged.
  if (MediaId != Disk->Media.MediaId) {
    return EFI_MEDIA_CHANGED;
  }
  if (Buffer == nullptr || Size % Disk->Media.BlockSize != 0) {
    return Buffer == nullptr ? EFI_INVALID_PARAMETER : EFI_BAD_BUFFER_SIZE;
  }
  // An IoAlign of 0 or 1 asks for no alignment, and the test before the modulo also keeps a zero
  // from becoming the divisor.
  if (Disk->Media.IoAlign > 1 && ((UINTN)Buffer % Disk->Media.IoAlign) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Blocks = Size / Disk->Media.BlockSize;
  // Compares by subtraction, so that a huge Lba or Size cannot wrap a sum back into range. With
  // LastBlock 127 and Lba 120, 8 blocks pass (7 > 7 is false) and 9 fail (8 > 7). Zero blocks pass
  // if Lba itself is on the disk.
  if (Lba > Disk->Media.LastBlock || (Blocks > 0 && Blocks - 1 > Disk->Media.LastBlock - Lba)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI RamReset (EFI_BLOCK_IO_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
inline EFI_STATUS EFIAPI
RamRead (EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN Size, VOID *Buffer)
{
  RamDisk   *Disk   = DiskOf (This);
  EFI_STATUS Status = RamCheck (Disk, MediaId, Lba, Size, Buffer);
  if (!EFI_ERROR (Status) && Size > 0) {
    memcpy (Buffer, Disk->Data.data () + Lba * Disk->Media.BlockSize, Size);
    Disk->Reads++;
  }
  return Status;
}
inline EFI_STATUS EFIAPI
RamWrite (EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN Size, VOID *Buffer)
{
  RamDisk   *Disk   = DiskOf (This);
  EFI_STATUS Status = RamCheck (Disk, MediaId, Lba, Size, Buffer);
  // Tested after RamCheck, so a bad argument keeps its own error even on a read-only disk, while a
  // valid write of zero bytes still reports the protection.
  if (!EFI_ERROR (Status) && Disk->Media.ReadOnly) {
    Status = EFI_WRITE_PROTECTED;
  }
  if (!EFI_ERROR (Status) && Size > 0) {
    memcpy (Disk->Data.data () + Lba * Disk->Media.BlockSize, Buffer, Size);
    Disk->Writes++;
  }
  return Status;
}
inline EFI_STATUS EFIAPI RamFlush (EFI_BLOCK_IO_PROTOCOL *This) { DiskOf (This)->Flushes++; return EFI_SUCCESS; }

// A missing file, an empty one and a short read all give an empty vector, so callers cannot tell
// them apart.
inline Bytes
ReadFile (const std::string &Path)
{
  Bytes Data;
  FILE *In = fopen (Path.c_str (), "rb");
  if (In == nullptr) {
    return Data;
  }
  fseek (In, 0, SEEK_END);
  long Size = ftell (In);
  fseek (In, 0, SEEK_SET);
  Data.resize (Size > 0 ? (size_t)Size : 0);
  if (!Data.empty () && fread (Data.data (), 1, Data.size (), In) != Data.size ()) {
    Data.clear ();
  }
  fclose (In);
  return Data;
}

inline void
WriteFile (const std::string &Path, const Bytes &Data)
{
  FILE *Out = fopen (Path.c_str (), "wb");
  if (Out != nullptr) {
    if (!Data.empty ()) {
      fwrite (Data.data (), 1, Data.size (), Out);
    }
    fclose (Out);
  }
}

// Returns the exit code of Command, or -1 when the pipe cannot be opened or the shell did not exit
// normally. Command is shell text, so its caller does the quoting.
inline int
Shell (const std::string &Command, std::string *Output = nullptr)
{
  std::string Full = "timeout 60 " + Command + " 2>&1";
  FILE       *Pipe = popen (Full.c_str (), "r");
  if (Pipe == nullptr) {
    return -1;
  }
  std::string Text;
  char        Line[4096];
  // Reads to the end of the output before pclose, so a command that prints more than the pipe
  // holds can still finish.
  while (fgets (Line, sizeof (Line), Pipe) != nullptr) {
    Text += Line;
  }
  int Status = pclose (Pipe);
  if (Output != nullptr) {
    *Output = Text;
  }
  return WIFEXITED (Status) ? WEXITSTATUS (Status) : -1;
}

// The hosted machine with the FAT image's drivers installed.
inline void
MachineStart ()
{
  hostfw::Options Opts;
  // Any detected misuse of a service becomes fatal, so a driver's mistake ends the test instead of
  // passing unnoticed.
  Opts.Strict = true;
  Opts.Clock  = hostfw::ClockMode::Virtual;
  hostfw::CoreInitialize (Opts);
  hostfw::FirmwareGlobalsSet ();
  hostfw::DebugPortInstall ();
  hostfw::RuntimeInstall ();
  FatInstallDrivers (gImageHandle);
}

inline void
MachineStop ()
{
  hostfw::CoreTeardown ();
  // Cleared after the teardown, so that nothing goes on to call through the tables of a machine
  // that is gone.
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
}

// Installs Disk (its Data set) with a device path of its own and connects it.
inline EFI_STATUS
DiskInstall (RamDisk *Disk, UINT32 BlockSize = 512, UINT32 Number = 0)
{
  Disk->Media.MediaId      = 1;
  Disk->Media.MediaPresent = TRUE;
  Disk->Media.BlockSize    = BlockSize;
  // Data must hold at least one whole block, as the subtraction would wrap otherwise; 65536 bytes
  // in blocks of 512 give 127. A partial block at the end is out of reach.
  Disk->Media.LastBlock    = Disk->Data.size () / BlockSize - 1;
  Disk->BlockIo = { EFI_BLOCK_IO_PROTOCOL_REVISION, &Disk->Media, RamReset, RamRead, RamWrite, RamFlush };
  // Number becomes the last digit of the GUID, so it must be 0 to 9, and disks installed together
  // need different numbers to have different paths.
  std::u16string PathText = u"VenHw(8E4C2A10-6B2F-4D3A-9C1E-5F7A3B2D1C0" + std::u16string (1, (char16_t)(u'0' + Number)) + u")";
  Disk->Path = DevicePathFromText (PathText.c_str ());
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (&Disk->Handle, &gEfiBlockIoProtocolGuid, &Disk->BlockIo,
                                                              &gEfiDevicePathProtocolGuid, Disk->Path, nullptr);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Connects recursively, so that drivers also bind to the child handles made on the way, such as
  // partitions. An error here leaves the disk installed, and DiskRemove is still needed.
  return gBS->ConnectController (Disk->Handle, nullptr, nullptr, TRUE);
}

inline void
DiskRemove (RamDisk *Disk)
{
  // The drivers let go first, then the protocols are removed, and only then is the path freed,
  // since the handle refers to it until that point.
  gBS->DisconnectController (Disk->Handle, nullptr, nullptr);
  gBS->UninstallMultipleProtocolInterfaces (Disk->Handle, &gEfiBlockIoProtocolGuid, &Disk->BlockIo,
                                            &gEfiDevicePathProtocolGuid, Disk->Path, nullptr);
  FreePool (Disk->Path);
  // A null handle makes the next DiskInstall create a new one, so the same RamDisk can be used
  // again.
  Disk->Handle = nullptr;
  Disk->Path   = nullptr;
}

// Every simple file system on the machine, in handle order.
inline std::vector<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>
FileSystems ()
{
  std::vector<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *> Found;
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles))) {
    return Found;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    VOID *Fs = nullptr;
    gBS->HandleProtocol (Handles[Index], &gEfiSimpleFileSystemProtocolGuid, &Fs);
    Found.push_back ((EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *)Fs);
  }
  // Only the handle array belongs to the caller. The interfaces in Found stay with their drivers
  // and are good only until those disconnect.
  gBS->FreePool (Handles);
  return Found;
}

}  // namespace fattest
