// The firmware volume: sections read by file name, the file walk, and images loaded from a
// firmware-volume file path.
#include "core/tests/MachineTestSupport.h"
#include "devices/firmwarevolume/FirmwareVolume.h"

#include <Protocol/LoadedImage.h>

#include <cstring>

using namespace hostfw;
using namespace machinetest;

namespace {

constexpr EFI_GUID kDataFile  = { 0x0C3C3B7E, 0x4A61, 0x4E0E, { 0x9D, 0x3A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66 } };
constexpr EFI_GUID kImageFile = { 0x7A1B2C3D, 0x1111, 0x4222, { 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66 } };
constexpr EFI_GUID kNoFile    = { 0x00000001, 0x0002, 0x0003, { 0, 0, 0, 0, 0, 0, 0, 4 } };

class FirmwareVolumeTest : public MachineFixture {
protected:
  void SetUp () override
  {
    MachineFixture::SetUp ();
    FirmwareVolumeAddFile (kDataFile, EFI_FV_FILETYPE_FREEFORM,
                           { { EFI_SECTION_RAW, { 1, 2, 3, 4, 5 } }, { EFI_SECTION_USER_INTERFACE, { 'x', 0 } },
                             { EFI_SECTION_RAW, { 9 } } });
    FirmwareVolumeInstall ();
    ASSERT_EQ (BS->HandleProtocol (FirmwareVolumeHandle (), &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&Volume),
               EFI_SUCCESS);
  }
  void TearDown () override
  {
    FirmwareVolumeForget ();
    MachineFixture::TearDown ();
  }

  std::vector<UINT8> Section (const EFI_GUID &File, EFI_SECTION_TYPE Type, UINTN Instance, EFI_STATUS *Status)
  {
    VOID  *Buffer = nullptr;
    UINTN  Size   = 0;
    UINT32 Auth   = 0xFF;
    *Status       = Volume->ReadSection (Volume, &File, Type, Instance, &Buffer, &Size, &Auth);
    if (EFI_ERROR (*Status)) {
      EXPECT_EQ (Buffer, nullptr);
      return {};
    }
    std::vector<UINT8> Bytes ((UINT8 *)Buffer, (UINT8 *)Buffer + Size);
    EXPECT_EQ (BS->FreePool (Buffer), EFI_SUCCESS);
    return Bytes;
  }

  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
};

TEST_F (FirmwareVolumeTest, ReadSectionByFileNameTypeAndInstance)
{
  struct {
    const EFI_GUID    *File;
    EFI_SECTION_TYPE   Type;
    UINTN              Instance;
    EFI_STATUS         Status;
    std::vector<UINT8> Bytes;
  } Cases[] = {
    { &kDataFile, EFI_SECTION_RAW, 0, EFI_SUCCESS, { 1, 2, 3, 4, 5 } },
    { &kDataFile, EFI_SECTION_RAW, 1, EFI_SUCCESS, { 9 } },
    { &kDataFile, EFI_SECTION_RAW, 2, EFI_NOT_FOUND, {} },
    { &kDataFile, EFI_SECTION_ALL, 1, EFI_SUCCESS, { 'x', 0 } },   // every type counts
    { &kDataFile, EFI_SECTION_PE32, 0, EFI_NOT_FOUND, {} },
    { &kNoFile, EFI_SECTION_RAW, 0, EFI_NOT_FOUND, {} },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (::testing::Message () << "type " << (int)Case.Type << " instance " << Case.Instance);
    EFI_STATUS Status = EFI_SUCCESS;
    EXPECT_EQ (Section (*Case.File, Case.Type, Case.Instance, &Status), Case.Bytes);
    EXPECT_EQ (Status, Case.Status);
  }
}

TEST_F (FirmwareVolumeTest, ACallersBufferGetsWhatFitsAndTheWholeSize)
{
  UINT8  Small[3] = {};
  VOID  *Buffer   = Small;
  UINTN  Size     = sizeof Small;
  UINT32 Auth     = 0;
  EXPECT_EQ (Volume->ReadSection (Volume, &kDataFile, EFI_SECTION_RAW, 0, &Buffer, &Size, &Auth),
             EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 5u);
  EXPECT_EQ (std::vector<UINT8> (Small, Small + 3), std::vector<UINT8> ({ 1, 2, 3 }));
  EXPECT_EQ (Volume->ReadSection (Volume, &kDataFile, EFI_SECTION_RAW, 0, nullptr, &Size, &Auth),
             EFI_INVALID_PARAMETER);
}

TEST_F (FirmwareVolumeTest, ReadFileAndTheFileWalk)
{
  FirmwareVolumeAddFile (kImageFile, EFI_FV_FILETYPE_DRIVER, { { EFI_SECTION_PE32, { 7, 7 } } });
  EFI_FV_FILETYPE        Type  = 0;
  EFI_FV_FILE_ATTRIBUTES Attr  = 0;
  UINT32                 Auth  = 0;
  VOID                  *Bytes = nullptr;
  UINTN                  Size  = 0;
  ASSERT_EQ (Volume->ReadFile (Volume, &kImageFile, &Bytes, &Size, &Type, &Attr, &Auth), EFI_SUCCESS);
  // One section: its 4-byte header (size 6, type PE32), then the contents.
  EXPECT_EQ (std::vector<UINT8> ((UINT8 *)Bytes, (UINT8 *)Bytes + Size),
             std::vector<UINT8> ({ 6, 0, 0, EFI_SECTION_PE32, 7, 7 }));
  EXPECT_EQ (Type, EFI_FV_FILETYPE_DRIVER);
  BS->FreePool (Bytes);

  struct Walk {
    EFI_FV_FILETYPE        Filter;
    std::vector<EFI_GUID>  Names;
  } Walks[] = {
    { EFI_FV_FILETYPE_ALL, { kDataFile, kImageFile } },
    { EFI_FV_FILETYPE_DRIVER, { kImageFile } },
    { EFI_FV_FILETYPE_APPLICATION, {} },
  };
  for (const Walk &Each : Walks) {
    UINTN                 Key = 0;
    std::vector<EFI_GUID> Found;
    for (int Guard = 0; Guard < 10; Guard++) {
      EFI_FV_FILETYPE Filter = Each.Filter;
      EFI_GUID        Name;
      if (Volume->GetNextFile (Volume, &Key, &Filter, &Name, &Attr, &Size) != EFI_SUCCESS) {
        break;
      }
      Found.push_back (Name);
    }
    ASSERT_EQ (Found.size (), Each.Names.size ()) << "filter " << (int)Each.Filter;
    for (size_t Index = 0; Index < Found.size (); Index++) {
      EXPECT_EQ (memcmp (&Found[Index], &Each.Names[Index], sizeof (EFI_GUID)), 0);
    }
  }
}

TEST_F (FirmwareVolumeTest, AnImageLoadsFromAFirmwareVolumeFilePath)
{
  FirmwareVolumeAddFile (kImageFile, EFI_FV_FILETYPE_APPLICATION, { { EFI_SECTION_PE32, ImageBytes ("TestExitApp") } });
  std::vector<UINT8> Path  = FirmwareVolumeFilePath (kImageFile);
  EFI_HANDLE         Image = nullptr;
  ASSERT_EQ (BS->LoadImage (FALSE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)Path.data (), nullptr, 0, &Image),
             EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  ASSERT_EQ (BS->HandleProtocol (Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded), EFI_SUCCESS);
  EXPECT_EQ (Loaded->DeviceHandle, FirmwareVolumeHandle ());
  // The file part of the path: the FvFile node alone.
  const UINT8 *FilePath = (const UINT8 *)Loaded->FilePath;
  EXPECT_EQ (FilePath[0], MEDIA_DEVICE_PATH);
  EXPECT_EQ (FilePath[1], MEDIA_PIWG_FW_FILE_DP);
  EXPECT_EQ (memcmp (FilePath + 4, &kImageFile, sizeof (EFI_GUID)), 0);
  EXPECT_EQ (BS->UnloadImage (Image), EFI_SUCCESS);

  // A file without an image section, and a file the volume does not have.
  std::vector<UINT8> NoImage = FirmwareVolumeFilePath (kDataFile);
  EXPECT_EQ (BS->LoadImage (FALSE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)NoImage.data (), nullptr, 0, &Image),
             EFI_NOT_FOUND);
  std::vector<UINT8> Missing = FirmwareVolumeFilePath (kNoFile);
  EXPECT_EQ (BS->LoadImage (FALSE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)Missing.data (), nullptr, 0, &Image),
             EFI_NOT_FOUND);
}

}  // namespace
