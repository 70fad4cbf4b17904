// The loadpcirom command: load and start the UEFI driver images of PCI option ROM files.
#include "shell/commands/debug/debug1/Debug1Commands.h"

#include <Protocol/Decompress.h>
#include <Protocol/LoadedImage.h>
#include <support/DevicePathLib.h>
#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr ShellOptionItem mOptions[] = { { u"-nc", ShellOptionFlag }, { nullptr, ShellOptionFlag } };
constexpr const CHAR16   *mName      = u"loadpcirom";

constexpr UINT16 kRomSignature     = 0xAA55;
constexpr UINT32 kEfiRomSignature  = 0x0EF1;
constexpr UINT8  kCodeTypeEfi      = 3;
constexpr UINT8  kLastImage        = 0x80;
constexpr UINTN  kRomHeaderSize    = 26;
constexpr UINTN  kPcirSize         = 24;
constexpr UINT64 kRomUnit          = 512;

UINT16
Read16 (const UINT8 *Bytes)
{
  return (UINT16)(Bytes[0] | Bytes[1] << 8);
}

UINT32
Read32 (const UINT8 *Bytes)
{
  return (UINT32)Read16 (Bytes) | (UINT32)Read16 (Bytes + 2) << 16;
}

// The expanded copy of a compressed image (NULL when it does not decompress).
UINT8 *
Decompressed (const UINT8 *Source, UINT32 SourceSize, UINT32 *Size)
{
  EFI_DECOMPRESS_PROTOCOL *Decompress = NULL;
  UINT32                   ScratchSize = 0;
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiDecompressProtocolGuid, NULL, (VOID **)&Decompress)) ||
      EFI_ERROR (Decompress->GetInfo (Decompress, const_cast<UINT8 *> (Source), SourceSize, Size, &ScratchSize))) {
    return NULL;
  }
  UINT8 *Destination = static_cast<UINT8 *> (AllocatePool (*Size));
  VOID  *Scratch     = AllocatePool (ScratchSize);
  if (Destination == NULL || Scratch == NULL ||
      EFI_ERROR (Decompress->Decompress (Decompress, const_cast<UINT8 *> (Source), SourceSize, Destination, *Size,
                                         Scratch, ScratchSize))) {
    if (Destination != NULL) {
      FreePool (Destination);
    }
    Destination = NULL;
  }
  if (Scratch != NULL) {
    FreePool (Scratch);
  }
  return Destination;
}

// Loads and starts one image's code; Result takes the start's status.
VOID
LoadOne (const UINT8 *Code, UINT32 CodeSize, const CHAR16 *FileName, UINTN Index, EFI_STATUS *Result)
{
  CHAR16                   *Name       = EfiLibCatFormat (NULL, u"%s[%d]", FileName, (INT32)Index);
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = Name != NULL ? BuildFileDevicePath (NULL, Name) : NULL;
  EFI_HANDLE                Image      = NULL;
  if (DevicePath == NULL ||
      EFI_ERROR (gBS->LoadImage (TRUE, gImageHandle, DevicePath, const_cast<UINT8 *> (Code), CodeSize, &Image))) {
    ShellLibPrintHii (-1, -1, NULL, STR_LOADPCIROM_LOAD_FAIL, Debug1HiiHandle, mName, FileName, (INT32)Index);
  } else {
    EFI_STATUS Status = gBS->StartImage (Image, NULL, NULL);
    if (EFI_ERROR (Status)) {
      ShellLibPrintHii (-1, -1, NULL, STR_LOADPCIROM_START_FAIL, Debug1HiiHandle, mName, FileName, (INT32)Index);
    } else {
      *Result = Status;
    }
  }
  if (DevicePath != NULL) {
    FreePool (DevicePath);
  }
  if (Name != NULL) {
    FreePool (Name);
  }
}

}  // namespace

// Every check reads only bytes inside the file: the header and the PCI data structure must lie
// in it, the image (ImageLength units) must fit in what is left, and the code must lie within
// the image before anything is loaded. An image length of 0 ends the walk (it would not advance).
EFI_STATUS
PciRomLoadImages (const VOID *RomBuffer, UINT64 RomSize, const CHAR16 *FileName)
{
  const UINT8 *Rom    = static_cast<const UINT8 *> (RomBuffer);
  EFI_STATUS   Result = EFI_NOT_FOUND;
  UINT64       Offset = 0;
  for (UINTN Index = 0; Offset < RomSize; Index++) {
    const UINT8 *Image = Rom + Offset;
    UINT64       Left  = RomSize - Offset;
    if (Left < 2 || Read16 (Image) != kRomSignature) {
      ShellLibPrintHii (-1, -1, NULL, STR_LOADPCIROM_CORRUPT_FILE, Debug1HiiHandle, mName, FileName, (INT32)Index);
      break;
    }
    if (Left < kRomHeaderSize) {
      break;
    }
    UINT16 PcirOffset = Read16 (Image + 24);
    if (PcirOffset == 0 || PcirOffset % 4 != 0 || PcirOffset + kPcirSize > Left) {
      break;
    }
    const UINT8 *Pcir        = Image + PcirOffset;
    UINT64       ImageLength = Read16 (Pcir + 16) * kRomUnit;
    if (Read32 (Pcir) != SignatureOf ("PCIR") || ImageLength == 0 || ImageLength > Left) {
      break;
    }
    UINT64 InitSize     = Read16 (Image + 2) * kRomUnit;
    UINT16 Subsystem    = Read16 (Image + 8);
    UINT16 Compression  = Read16 (Image + 12);
    UINT16 CodeOffset   = Read16 (Image + 22);
    if (Pcir[20] == kCodeTypeEfi && Read32 (Image + 4) == kEfiRomSignature && (Subsystem == 11 || Subsystem == 12) &&
        InitSize <= ImageLength && CodeOffset < InitSize && Compression <= 1) {
      const UINT8 *Code     = Image + CodeOffset;
      UINT32       CodeSize = (UINT32)(InitSize - CodeOffset);
      UINT8       *Expanded = NULL;
      if (Compression == 1) {
        Expanded = Decompressed (Code, CodeSize, &CodeSize);
      }
      if (Compression == 0 || Expanded != NULL) {
        LoadOne (Expanded != NULL ? Expanded : Code, CodeSize, FileName, Index, &Result);
      }
      if (Expanded != NULL) {
        FreePool (Expanded);
      }
    }
    if ((Pcir[21] & kLastImage) != 0) {
      break;
    }
    Offset += ImageLength;
  }
  return Result;
}

namespace {

SHELL_STATUS
LoadFile (EFI_SHELL_FILE_INFO *File)
{
  if (EFI_ERROR (File->Status) || File->Handle == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, Debug1HiiHandle, mName, File->FullName);
    return SHELL_INVALID_PARAMETER;
  }
  if (File->Info == NULL || (File->Info->Attribute & EFI_FILE_DIRECTORY) != 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_NO_DIRECTORIES, Debug1HiiHandle, mName, File->FullName);
    return SHELL_INVALID_PARAMETER;
  }
  UINT64 FileSize = File->Info->FileSize;
  UINTN  Size     = (UINTN)FileSize;
  VOID  *Buffer   = Size == FileSize ? AllocatePool (Size != 0 ? Size : 1) : NULL;
  if (Buffer == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_OUT_MEM, Debug1HiiHandle, mName);
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  UINTN        Read   = Size;
  if (EFI_ERROR (ShellLibReadFile (File->Handle, &Read, Buffer)) || Read != Size) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_READ_FAIL, Debug1HiiHandle, mName, File->FullName);
    Result = SHELL_INVALID_PARAMETER;
  } else {
    EFI_STATUS Status = PciRomLoadImages (Buffer, Size, File->FileName);
    ShellLibPrintHii (-1, -1, NULL, STR_LOADPCIROM_LOAD_IMAGE, Debug1HiiHandle, File->FileName, Status);
  }
  FreePool (Buffer);
  return Result;
}

VOID
ConnectAll ()
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR (gBS->LocateHandleBuffer (AllHandles, NULL, NULL, &Count, &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count && !ShellLibGetExecutionBreak (); Index++) {
    gBS->ConnectController (Handles[Index], NULL, NULL, TRUE);
  }
  FreePool (Handles);
}

SHELL_STATUS
RunLoadPciRom (const ShellOptionPackage *Package)
{
  UINTN Count = ShellLibGetPositionalCount (Package);
  if (Count < 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_FEW, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_STATUS         Result = SHELL_SUCCESS;
  EFI_SHELL_FILE_INFO *List   = NULL;
  // Read only: a ROM on read-only media loads as well.
  for (UINTN Position = 1; Position < Count; Position++) {
    const CHAR16 *Operand = ShellLibGetPositional (Package, Position);
    if (EFI_ERROR (ShellLibOpenFileList (Operand, EFI_FILE_MODE_READ, &List))) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, Debug1HiiHandle, mName, Operand);
      Result = SHELL_ACCESS_DENIED;
    }
  }
  if (Result == SHELL_SUCCESS && (List == NULL || IsListEmpty (&List->Link))) {
    ShellLibPrintHii (-1, -1, NULL, STR_FILE_NOT_SPEC, Debug1HiiHandle, mName);
    Result = SHELL_NOT_FOUND;
  }
  if (Result == SHELL_SUCCESS) {
    for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link) && !ShellLibGetExecutionBreak ();
         Link = GetNextNode (&List->Link, Link)) {
      SHELL_STATUS FileResult = LoadFile (reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link));
      if (FileResult != SHELL_SUCCESS) {
        Result = FileResult;
      }
    }
  }
  if (List != NULL) {
    ShellLibFreeFileList (&List);
  }
  if (!ShellLibGetOptionFlag (Package, u"-nc")) {
    ConnectAll ();
  }
  return Result;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunLoadPciRom (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Debug1RunCommand (mName, mOptions, FALSE, RunLoadPciRom);
}
