// Storage test application: what an image sees of the machine's storage, one line per fact.
//   "fs N" for each simple file system, then "  NAME ATTRIBUTE SIZE" for each root entry, then
//   "  wrote STATUS" and "  read TEXT" after writing and reading back \made\by-image.txt
//   "blk LOGICAL LASTBLOCK PARTITION" for each block I/O handle (PARTITION 0 for a whole disk)
#include <Guid/FileInfo.h>
#include <Protocol/BlockIo.h>
#include <Protocol/SimpleFileSystem.h>
#include <platform/tests/images/TestImagePrint.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "StorageApp";

namespace {

constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

VOID
ListRoot (EFI_FILE_PROTOCOL *Root)
{
  UINT64 Buffer[128];   // aligned room for one EFI_FILE_INFO with a long name
  for (;;) {
    UINTN      Size   = sizeof (Buffer);
    EFI_STATUS Status = Root->Read (Root, &Size, Buffer);
    if (EFI_ERROR (Status) || Size == 0) {
      return;
    }
    EFI_FILE_INFO *Info = (EFI_FILE_INFO *)Buffer;
    TestPrint (u"  %s %s %lu\r\n", Info->FileName, TestLowerHex (Info->Attribute).Text, Info->FileSize);
  }
}

VOID
WriteAndReadBack (EFI_FILE_PROTOCOL *Root)
{
  EFI_FILE_PROTOCOL *Directory = NULL;
  EFI_FILE_PROTOCOL *File      = NULL;
  EFI_STATUS Status = Root->Open (Root, &Directory, (CHAR16 *)u"made", kCreate, EFI_FILE_DIRECTORY);
  if (!EFI_ERROR (Status)) {
    Status = Directory->Open (Directory, &File, (CHAR16 *)u"by-image.txt", kCreate, 0);
    Directory->Close (Directory);
  }
  if (!EFI_ERROR (Status)) {
    CHAR8 Text[] = "written by StorageApp";
    UINTN Size   = sizeof (Text) - 1;
    Status       = File->Write (File, &Size, Text);
    File->Close (File);
  }
  TestPrint (u"  wrote 0x%s\r\n", TestLowerHex (Status).Text);
  if (EFI_ERROR (Root->Open (Root, &File, (CHAR16 *)u"\\MADE\\BY-IMAGE.TXT", EFI_FILE_MODE_READ, 0))) {
    return;
  }
  CHAR8  Bytes[64];
  UINTN  Size = sizeof (Bytes) - 1;
  CHAR16 Text[64];
  if (!EFI_ERROR (File->Read (File, &Size, Bytes))) {
    for (UINTN Index = 0; Index < Size; Index++) {
      Text[Index] = (CHAR16)(UINT8)Bytes[Index];
    }
    Text[Size] = 0;
    TestPrint (u"  read %s\r\n", Text);
  }
  File->Close (File);
}

UINT32
PartitionNumber (EFI_HANDLE Handle)
{
  EFI_DEVICE_PATH_PROTOCOL *Node = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Node))) {
    return 0;
  }
  for (UINTN Guard = 0; Guard < 32 && Node->Type != END_DEVICE_PATH_TYPE; Guard++) {
    UINT16 Length = (UINT16)(Node->Length[0] | Node->Length[1] << 8);
    if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_HARDDRIVE_DP) {
      return ((HARDDRIVE_DEVICE_PATH *)Node)->PartitionNumber;
    }
    if (Length < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
      break;
    }
    Node = (EFI_DEVICE_PATH_PROTOCOL *)((UINT8 *)Node + Length);
  }
  return 0;
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  if (!EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleFileSystemProtocolGuid, NULL, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
      EFI_FILE_PROTOCOL               *Root       = NULL;
      TestPrint (u"fs %lu\r\n", Index);
      if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiSimpleFileSystemProtocolGuid, (VOID **)&FileSystem)) ||
          EFI_ERROR (FileSystem->OpenVolume (FileSystem, &Root))) {
        continue;
      }
      ListRoot (Root);
      WriteAndReadBack (Root);
      Root->Close (Root);
    }
    gBS->FreePool (Handles);
  }
  if (!EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiBlockIoProtocolGuid, NULL, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
      if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo))) {
        continue;
      }
      TestPrint (u"blk %d %lu %u\r\n", BlockIo->Media->LogicalPartition ? 1 : 0, BlockIo->Media->LastBlock,
                 PartitionNumber (Handles[Index]));
    }
    gBS->FreePool (Handles);
  }
  return EFI_SUCCESS;
}
