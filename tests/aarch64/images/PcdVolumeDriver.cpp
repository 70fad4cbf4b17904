// Test driver for firmware without firmware volumes: reads "\EFI\TESTS\Kelvath.efi" and its
// database "\EFI\TESTS\Kelvath.raw" from its own disk, serves them as the PCD driver's file of a
// firmware volume (the PE32 and the raw section), and loads and starts Kelvath from that volume.
#include "TestSupport.h"

#include <Protocol/DevicePath.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/SimpleFileSystem.h>
#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>

// Reads a driver image and its database into pool, publishes a small firmware volume protocol
// whose section reads hand out those bytes, then loads and starts the image under a path inside
// that volume. ReadFiles has to fill mImage and mDatabase before the volume is installed, since
// VolumeReadSection serves straight from them. The protocol, the device paths and the two buffers
// are globals because the started driver and the firmware may use them after ImageEntryPoint has
// returned.
const CHAR8 *const gEfiCallerBaseName = "PcdVolumeDriver";

namespace {

using TestImage::SetNode;

constexpr EFI_GUID kVolumeName = { 0x2B7C4E1A, 0x6D3F, 0x4A58, { 0x9E, 0x21, 0x7C, 0x5B, 0x3A, 0x18, 0xF0, 0x64 } };
// This GUID is both the file name in mFilePath and the one name VolumeReadSection accepts, so the
// two uses must stay the same.
constexpr EFI_GUID kPcdDriverFile = { 0x80CF7257, 0x87AB, 0x47F9, { 0xA3, 0xFE, 0xD5, 0x0B, 0x76, 0xD8, 0x95, 0x41 } };

// A pool buffer and its count of valid bytes; the allocation behind Data may be larger than Size.
struct FILE_BYTES {
  UINT8 *Data;
  UINTN  Size;
};
FILE_BYTES mImage;
FILE_BYTES mDatabase;

// Device path nodes are walked by their length fields, so the members must follow each other
// without gaps up to the end node.
struct VOLUME_PATH {
  MEDIA_FW_VOL_DEVICE_PATH  Volume;
  EFI_DEVICE_PATH_PROTOCOL  End;
};
// Begins with the same volume node as VOLUME_PATH, so that the firmware can match the front of
// this path to the volume's handle.
struct FILE_PATH {
  MEDIA_FW_VOL_DEVICE_PATH           Volume;
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH  File;
  EFI_DEVICE_PATH_PROTOCOL           End;
};

VOLUME_PATH mVolumePath;
FILE_PATH   mFilePath;

// Reads until a read returns no bytes, doubling the buffer when it is full, so the file's size
// need not be known. A 100 KB file fills the first 64 KB, moves to a 128 KB buffer, adds 36 KB and
// ends with an empty read. Bytes is written only on success, and the caller then owns the buffer.
EFI_STATUS
ReadWholeFile (EFI_FILE_PROTOCOL *Root, const CHAR16 *Name, FILE_BYTES *Bytes)
{
  EFI_FILE_PROTOCOL *File   = NULL;
  EFI_STATUS         Status = Root->Open (Root, &File, (CHAR16 *)Name, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  SCOPE_GUARD CloseFile ([File] { File->Close (File); });
  UINTN  Capacity = 64 * 1024;
  UINT8 *Data     = (UINT8 *)AllocatePool (Capacity);
  UINTN  Size     = 0;
  for (;;) {
    if (Data == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    // Never zero here, because a full buffer is enlarged before the next round; a request for zero
    // bytes would look like the end of the file.
    UINTN Chunk = Capacity - Size;
    Status      = File->Read (File, &Chunk, Data + Size);
    if (EFI_ERROR (Status)) {
      FreePool (Data);
      return Status;
    }
    Size += Chunk;
    if (Chunk == 0) {
      break;
    }
    if (Size == Capacity) {
      UINT8 *Larger = (UINT8 *)AllocatePool (2 * Capacity);
      if (Larger != NULL) {
        CopyMem (Larger, Data, Size);
      }
      // The old buffer goes even when the larger one could not be allocated; Data is then NULL and
      // the check at the top of the loop returns the error.
      FreePool (Data);
      Data = Larger;
      Capacity *= 2;
    }
  }
  *Bytes = { Data, Size };
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
VolumeReadSection (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid, EFI_SECTION_TYPE SectionType,
                   UINTN SectionInstance, VOID **Buffer, UINTN *BufferSize, UINT32 *AuthenticationStatus)
{
  if (NameGuid == NULL || Buffer == NULL || BufferSize == NULL || AuthenticationStatus == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const FILE_BYTES *Section = NULL;
  if (CompareGuid (NameGuid, &kPcdDriverFile) && SectionInstance == 0) {
    // Two section types exist, one instance of each; any other type leaves Section NULL and is
    // answered with not found.
    Section = SectionType == EFI_SECTION_RAW ? &mDatabase : SectionType == EFI_SECTION_PE32 ? &mImage : NULL;
  }
  if (Section == NULL) {
    return EFI_NOT_FOUND;
  }
  // A NULL *Buffer asks for a fresh pool copy. The caller can free it without touching the global
  // bytes, which later reads still need.
  if (*Buffer == NULL) {
    *Buffer = AllocateCopyPool (Section->Size, Section->Data);
    if (*Buffer == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    *BufferSize = Section->Size;
  } else {
    // A caller's own buffer gets as much as fits: with 100 bytes of room for a 300-byte section,
    // 100 are copied, *BufferSize becomes 300 and the warning is returned. EFI_ERROR does not
    // count a warning as an error, so callers must test for it by itself.
    UINTN Copied = *BufferSize < Section->Size ? *BufferSize : Section->Size;
    CopyMem (*Buffer, Section->Data, Copied);
    if (Copied < Section->Size) {
      *BufferSize = Section->Size;
      return EFI_WARN_BUFFER_TOO_SMALL;
    }
    *BufferSize = Section->Size;
  }
  *AuthenticationStatus = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
VolumeGetAttributes (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, EFI_FV_ATTRIBUTES *Attributes)
{
  if (Attributes == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Attributes = EFI_FV2_READ_ENABLE_CAP | EFI_FV2_READ_STATUS | EFI_FV2_MEMORY_MAPPED;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
VolumeSetAttributes (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, EFI_FV_ATTRIBUTES *Attributes)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
VolumeReadFile (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid, VOID **Buffer, UINTN *BufferSize,
                EFI_FV_FILETYPE *FoundType, EFI_FV_FILE_ATTRIBUTES *FileAttributes, UINT32 *AuthenticationStatus)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
VolumeWriteFile (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, UINT32 NumberOfFiles, EFI_FV_WRITE_POLICY WritePolicy,
                 EFI_FV_WRITE_FILE_DATA *FileData)
{
  return EFI_WRITE_PROTECTED;
}

EFI_STATUS EFIAPI
VolumeGetNextFile (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, VOID *Key, EFI_FV_FILETYPE *FileType, EFI_GUID *NameGuid,
                   EFI_FV_FILE_ATTRIBUTES *Attributes, UINTN *Size)
{
  // Enumeration finds nothing: the file can be reached only by its name, through
  // VolumeReadSection.
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
VolumeGetInfo (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *InformationType, UINTN *BufferSize,
               VOID *Buffer)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
VolumeSetInfo (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *InformationType, UINTN BufferSize,
               const VOID *Buffer)
{
  return EFI_UNSUPPORTED;
}

EFI_FIRMWARE_VOLUME2_PROTOCOL mVolume = {
  .GetVolumeAttributes = VolumeGetAttributes,
  .SetVolumeAttributes = VolumeSetAttributes,
  .ReadFile            = VolumeReadFile,
  .ReadSection         = VolumeReadSection,
  .WriteFile           = VolumeWriteFile,
  .GetNextFile         = VolumeGetNextFile,
  .KeySize             = sizeof (UINTN),
  .ParentHandle        = NULL,
  .GetInfo             = VolumeGetInfo,
  .SetInfo             = VolumeSetInfo,
};

// Goes from this image to the device it was loaded from, and from there to the file system and its
// root; a failed step skips those after it.
EFI_STATUS
ReadFiles (EFI_HANDLE ImageHandle)
{
  EFI_LOADED_IMAGE_PROTOCOL       *Image      = NULL;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
  EFI_FILE_PROTOCOL               *Root       = NULL;
  EFI_STATUS Status = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image);
  if (!EFI_ERROR (Status)) {
    Status = gBS->HandleProtocol (Image->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&FileSystem);
  }
  if (!EFI_ERROR (Status)) {
    Status = FileSystem->OpenVolume (FileSystem, &Root);
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  SCOPE_GUARD CloseRoot ([Root] { Root->Close (Root); });
  Status = ReadWholeFile (Root, u"\\EFI\\TESTS\\Kelvath.efi", &mImage);
  if (!EFI_ERROR (Status)) {
    Status = ReadWholeFile (Root, u"\\EFI\\TESTS\\Kelvath.raw", &mDatabase);
  }
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS Status = ReadFiles (ImageHandle);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"pcd volume: cannot read the driver's files: %r\r\n", Status);
    return Status;
  }
  EfiLibPrint (u"pcd volume: Kelvath.efi and Kelvath.raw read\r\n");

  SetNode (&mVolumePath.Volume.Header, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, sizeof (MEDIA_FW_VOL_DEVICE_PATH));
  mVolumePath.Volume.FvName = kVolumeName;
  SetNode (&mVolumePath.End, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH);
  // A NULL handle makes the firmware create a new one; the value returned is compared with
  // Kelvath's device handle further down.
  EFI_HANDLE Volume = NULL;
  Status = gBS->InstallMultipleProtocolInterfaces (&Volume, &gEfiFirmwareVolume2ProtocolGuid, &mVolume,
                                                   &gEfiDevicePathProtocolGuid, &mVolumePath, NULL);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"pcd volume: cannot install the volume: %r\r\n", Status);
    return Status;
  }

  // Copied rather than built again, so both paths carry the identical volume node; it must already
  // be filled in.
  mFilePath.Volume = mVolumePath.Volume;
  SetNode (&mFilePath.File.Header, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, sizeof (MEDIA_FW_VOL_FILEPATH_DEVICE_PATH));
  mFilePath.File.FvFileName = kPcdDriverFile;
  SetNode (&mFilePath.End, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH);
  EFI_HANDLE Kelvath = NULL;
  // The image bytes come from memory, so the path only says where the image belongs and the
  // volume's ReadFile is not needed for loading.
  Status = gBS->LoadImage (FALSE, ImageHandle, (EFI_DEVICE_PATH_PROTOCOL *)&mFilePath, mImage.Data, mImage.Size,
                           &Kelvath);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"pcd volume: cannot load Kelvath: %r\r\n", Status);
    return Status;
  }
  // A firmware that does not know volume paths leaves the device handle unset or elsewhere;
  // Kelvath finds its database through it.
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  // This has to happen between LoadImage and StartImage, because Kelvath's entry point runs inside
  // StartImage.
  if (!EFI_ERROR (gBS->HandleProtocol (Kelvath, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded)) &&
      Loaded->DeviceHandle != Volume) {
    EfiLibPrint (u"pcd volume: the firmware gave Kelvath no volume device; set to the volume\r\n");
    Loaded->DeviceHandle = Volume;
  }
  Status = gBS->StartImage (Kelvath, NULL, NULL);
  EfiLibPrint (u"pcd volume: Kelvath started: %r\r\n", Status);
  // Success is returned whatever Kelvath's own status was: an error would make the firmware unload
  // this image, whose functions the installed protocol points to.
  return EFI_SUCCESS;
}
