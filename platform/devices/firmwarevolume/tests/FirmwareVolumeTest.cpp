// The firmware volume: sections read by file name, the file walk, and images loaded from a
// firmware-volume file path.
#include "core/tests/MachineTestSupport.h"
#include "devices/firmwarevolume/FirmwareVolume.h"

#include <Protocol/LoadedImage.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace hostfw;
using namespace machinetest;

namespace {

// A freeform file with two raw sections around a user interface section and no PE32 section, so
// one file serves the instance counting, the short buffer and the load that finds no image.
constexpr EFI_GUID kDataFile  = { 0x0C3C3B7E, 0x4A61, 0x4E0E, { 0x9D, 0x3A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66 } };
constexpr EFI_GUID kImageFile = { 0x7A1B2C3D, 0x1111, 0x4222, { 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66 } };
// Not added to the volume by any test, so a lookup of it has to end in EFI_NOT_FOUND.
constexpr EFI_GUID kNoFile    = { 0x00000001, 0x0002, 0x0003, { 0, 0, 0, 0, 0, 0, 0, 4 } };

class FirmwareVolumeTest : public MachineFixture {
protected:
  // The file is added before the volume is installed, as a driver would need it. The three
  // sections matter by position: raw instance 0 is { 1, 2, 3, 4, 5 }, raw instance 1 is { 9 }, and
  // the user interface section lies between them.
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
    // The files belong to the process and not to one boot, so without this a file added by one
    // test would still be in the volume of the next and turn up in its file walk.
    FirmwareVolumeForget ();
    MachineFixture::TearDown ();
  }

  // Reads one section and hands its bytes back as a vector, with the call's status in *Status. An
  // empty result alone does not tell failure from an empty section, so callers check the status as
  // well.
  std::vector<UINT8> Section (const EFI_GUID &File, EFI_SECTION_TYPE Type, UINTN Instance, EFI_STATUS *Status)
  {
    // A null buffer asks ReadSection to allocate one from pool; the caller then owns it.
    VOID  *Buffer = nullptr;
    UINTN  Size   = 0;
    UINT32 Auth   = 0xFF;
    *Status       = Volume->ReadSection (Volume, &File, Type, Instance, &Buffer, &Size, &Auth);
    // A failed read must not leave an allocation behind, hence the check that the pointer is still
    // null.
    if (EFI_ERROR (*Status)) {
      EXPECT_EQ (Buffer, nullptr);
      return {};
    }
    // The bytes are copied out before the pool buffer is freed, so the result stays valid after
    // the call.
    std::vector<UINT8> Bytes ((UINT8 *)Buffer, (UINT8 *)Buffer + Size);
    EXPECT_EQ (BS->FreePool (Buffer), EFI_SUCCESS);
    return Bytes;
  }

  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
};

// Walks a table of lookups. Instances count from 0 among the sections that match the type, so raw
// instance 1 is { 9 }, the file's third section, while instance 1 of EFI_SECTION_ALL is its second
// one.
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

// A buffer that is not null is the caller's own and is not replaced. With room for 3 of 5 bytes
// the call fills the 3, reports 5 as the size and returns a warning, which EFI_ERROR does not
// count as an error.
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
  // Here the address of the buffer pointer itself is null, which differs from a null buffer: there
  // is nowhere to return an allocation.
  EXPECT_EQ (Volume->ReadSection (Volume, &kDataFile, EFI_SECTION_RAW, 0, nullptr, &Size, &Auth),
             EFI_INVALID_PARAMETER);
}

TEST_F (FirmwareVolumeTest, ReadFileAndTheFileWalk)
{
  // Added after the volume was installed, so this also shows that the installed protocol sees
  // later files.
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
    // A key of zero starts a walk at the first file. GetNextFile updates it, so the same variable
    // has to be passed through the whole walk and reset for the next filter.
    UINTN                 Key = 0;
    std::vector<EFI_GUID> Found;
    // The bound ends the test with a wrong count if the walk never reports its end, where an open
    // loop would hang.
    for (int Guard = 0; Guard < 10; Guard++) {
      // The type is both input and output: the call writes the found file's type over it. Set once
      // outside the loop, the ALL filter would become FREEFORM after kDataFile and the walk would
      // miss kImageFile.
      EFI_FV_FILETYPE Filter = Each.Filter;
      EFI_GUID        Name;
      if (Volume->GetNextFile (Volume, &Key, &Filter, &Name, &Attr, &Size) != EFI_SUCCESS) {
        break;
      }
      Found.push_back (Name);
    }
    // The sizes must agree before the names are compared, because the loop below indexes both
    // lists with one counter. The names are expected in the order the files were added.
    ASSERT_EQ (Found.size (), Each.Names.size ()) << "filter " << (int)Each.Filter;
    for (size_t Index = 0; Index < Found.size (); Index++) {
      EXPECT_EQ (memcmp (&Found[Index], &Each.Names[Index], sizeof (EFI_GUID)), 0);
    }
  }
}

// LoadImage gets no source buffer, only the device path, so the image bytes have to come from the
// PE32 section of the file that the path names.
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
  // A device path node starts with a type byte, a subtype byte and a two-byte length, so the
  // file's GUID begins at byte 4.
  EXPECT_EQ (FilePath[0], MEDIA_DEVICE_PATH);
  EXPECT_EQ (FilePath[1], MEDIA_PIWG_FW_FILE_DP);
  EXPECT_EQ (memcmp (FilePath + 4, &kImageFile, sizeof (EFI_GUID)), 0);
  EXPECT_EQ (BS->UnloadImage (Image), EFI_SUCCESS);

  // A file without an image section, and a file the volume does not have.
  std::vector<UINT8> NoImage = FirmwareVolumeFilePath (kDataFile);
  // The file exists here but holds only raw and user interface sections; the missing file below
  // gives the same status for a different reason.
  EXPECT_EQ (BS->LoadImage (FALSE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)NoImage.data (), nullptr, 0, &Image),
             EFI_NOT_FOUND);
  std::vector<UINT8> Missing = FirmwareVolumeFilePath (kNoFile);
  EXPECT_EQ (BS->LoadImage (FALSE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)Missing.data (), nullptr, 0, &Image),
             EFI_NOT_FOUND);
}

// A driver tried ahead is loaded from the copy that was checked and tried (its file is not read
// again), and its section gives those bytes; one that failed its try fails its load. In a process
// of its own, where no batch was tried before.
TEST_F (FirmwareVolumeTest, ADriverTriedAheadLoadsFromItsCheckedCopy)
{
  // The threadsafe style runs the test program again for the child, so SetUp runs there afresh and
  // no earlier test's state is inherited, as a plain fork would do.
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  // Runs in the child only and leaves through _exit, with a code that tells the failed step: 2 for
  // preparing the files, 3 to 6 for the checks in order, 7 for the final unload.
  auto Run = [this] () {
    char Folder[] = "/tmp/volume-ahead-XXXXXX";
    if (mkdtemp (Folder) == nullptr) {
      _exit (2);
    }
    std::vector<UINT8> Good    = ImageBytes ("TestExitApp");
    std::vector<UINT8> NoEntry = Good;
    const char         Entry[] = "EfiMain";
    // Changes each "EfiMain" to "EfiMaiX" in place, so the file keeps its length and offsets but
    // no longer has the entry name. The search length leaves out the terminating zero. Searching
    // again from the same position moves on, since the changed bytes no longer match.
    for (auto At = NoEntry.begin ();
         (At = std::search (At, NoEntry.end (), Entry, Entry + sizeof Entry - 1)) != NoEntry.end ();) {
      At[6] = 'X';
    }
    auto Write = [&Folder] (const char *Name, const std::vector<UINT8> &Bytes) {
      std::string Path = std::string (Folder) + "/" + Name;
      FILE       *Out  = fopen (Path.c_str (), "wb");
      // The result of fclose counts too, because buffered bytes may reach the file only then.
      if (Out == nullptr || fwrite (Bytes.data (), 1, Bytes.size (), Out) != Bytes.size () || fclose (Out) != 0) {
        _exit (2);
      }
      return Path;
    };
    std::string GoodPath = Write ("Good.efi", Good);
    std::string BadPath  = Write ("Bad.efi", NoEntry);
    // Must come before the rename below: it is the copy taken here that the later load is expected
    // to use.
    ImageProbeAhead ({ GoodPath, BadPath });
    // Replaced (a new file, as a build writes it): the copy tried ahead stays what is loaded.
    if (rename (Write ("New.efi", { 'n', 'o' }).c_str (), GoodPath.c_str ()) != 0) {
      _exit (2);
    }
    EFI_HANDLE Image = nullptr;
    if (FirmwareVolumeLoadDriver (GoodPath, FirmwareImage (), &Image) != EFI_SUCCESS) {
      _exit (3);
    }
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
    if (BS->HandleProtocol (Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded) != EFI_SUCCESS ||
        Loaded->DeviceHandle != FirmwareVolumeHandle ()) {
      _exit (4);
    }
    // The file's name in the volume is made by the load, so it is read back from the loaded
    // image's FvFile node to look up the section.
    EFI_GUID   File;
    memcpy (&File, (const UINT8 *)Loaded->FilePath + 4, sizeof File);
    EFI_STATUS Status = EFI_SUCCESS;
    // The file on disk now holds just 'n', 'o', so equality with Good shows that the section came
    // from the earlier copy.
    if (Section (File, EFI_SECTION_PE32, 0, &Status) != Good) {
      _exit (5);
    }
    EFI_HANDLE Bad = nullptr;
    if (FirmwareVolumeLoadDriver (BadPath, FirmwareImage (), &Bad) != EFI_LOAD_ERROR || Bad != nullptr) {
      _exit (6);
    }
    // New.efi was renamed over Good.efi, so these two are the files left, and rmdir needs the
    // folder empty.
    for (const std::string &Path : { GoodPath, BadPath }) {
      unlink (Path.c_str ());
    }
    rmdir (Folder);
    _exit (BS->UnloadImage (Image) == EFI_SUCCESS ? 0 : 7);
  };
  // The parent only compares the child's exit code; a code other than 0 fails the test and names
  // the step.
  EXPECT_EXIT (Run (), ::testing::ExitedWithCode (0), "");
}

}  // namespace

