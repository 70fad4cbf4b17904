// Booting an option: the Boot#### it boots under, BootCurrent while the image runs and gone after,
// ready-to-boot, the load options the image gets, the images refused, load failures, and the
// memory-type information kept for the next boot.
#include "BmTestSupport.h"

#include "devices/recorders/Recorders.h"
#include "devices/firmwarevolume/FirmwareVolume.h"
#include "devices/tables/Tables.h"
#include "images/BootTargetApp.h"

#include <Guid/EventGroup.h>
#include <Guid/MemoryTypeInformation.h>
#include <Protocol/BootLogo.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/SimpleFileSystem.h>

#include <hii/UefiUtilityLib.h>

#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace bmtest;

namespace {

// What BootTargetApp left: BootCurrent while it ran and its load options; false when it did not run.
bool
TargetRan (UINT16 *BootCurrent, BYTES *LoadOptions)
{
  BYTES Record;
  if (!GetVariable (BM_TEST_BOOT_TARGET_VARIABLE, &Record, nullptr, gBmTestBootTargetGuid) || Record.size () < 2) {
    return false;
  }
  memcpy (BootCurrent, Record.data (), 2);
  LoadOptions->assign (Record.begin () + 2, Record.end ());
  DeleteVariable (BM_TEST_BOOT_TARGET_VARIABLE, gBmTestBootTargetGuid);
  return true;
}

UINTN mReadyToBootSignals = 0;

VOID EFIAPI
CountReadyToBoot (EFI_EVENT, VOID *)
{
  mReadyToBootSignals++;
}

// Two host directories as file systems: the first holds the boot target as \boot.efi and as the
// removable-media default file; the second a file that is no image.
class BmBootTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    char Template[] = "/tmp/bmtest-boot-XXXXXX";
    ASSERT_NE (mkdtemp (Template), nullptr);
    mRoot = Template;
    BYTES Image = ReadHostFile (ImagePath ("BootTargetApp"));
    ASSERT_FALSE (Image.empty ()) << "BootTargetApp missing: build the tree first";
    WriteHostFile (mRoot + "/one/boot.efi", Image);
    WriteHostFile (mRoot + "/one/EFI/BOOT/BOOTAA64.EFI", Image);
    WriteHostFile (mRoot + "/two/boot.efi", BYTES (4096, 'x'));
    StartMachine ({ { mRoot + "/one", mRoot + "/two" } });
    mReadyToBootSignals = 0;
    ASSERT_EQ (gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountReadyToBoot, nullptr,
                                   &gEfiEventReadyToBootGuid, &mReadyToBoot),
               EFI_SUCCESS);
  }
  void TearDown () override
  {
    StopMachine ();
    std::filesystem::remove_all (mRoot);
  }

  // The n-th file system's device path followed by Name ("" : the volume itself).
  std::u16string VolumePath (UINTN Index, const std::u16string &Name = u"")
  {
    UINTN       Count   = 0;
    EFI_HANDLE *Handles = nullptr;
    EXPECT_EQ (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles),
               EFI_SUCCESS);
    std::u16string Text = PathText (GetHandleDevicePath (Handles[Index]));
    FreePool (Handles);
    return Name.empty () ? Text : Text + u"/" + Name;
  }

  std::string mRoot;
  EFI_EVENT   mReadyToBoot = nullptr;
};

size_t
CountPerformance (const char *Token, UINT32 Identifier)
{
  size_t Count = 0;
  for (const hostfw::PerformanceRecord &Record : hostfw::PerformanceRecords ()) {
    Count += Record.String == Token && Record.Identifier == Identifier;
  }
  return Count;
}

const hostfw::StatusCodeRecord *
FindStatusCode (UINT32 Value)
{
  for (const hostfw::StatusCodeRecord &Record : hostfw::StatusCodeRecords ()) {
    if (Record.Value == Value) {
      return &Record;
    }
  }
  return nullptr;
}

bool
HasStatusCode (UINT32 Value)
{
  return FindStatusCode (Value) != nullptr;
}

TEST_F (BmBootTest, BootsAListedOptionUnderItsNumber)
{
  const BYTES Data = { 'h', 'i', 0 };
  BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"Target", VolumePath (0, u"\\boot.efi"), 1, Data);
  ASSERT_EQ (BmStoreNewLoadOption (&Option), EFI_SUCCESS);
  PutOrder (u"BootOrder", { (UINT16)Option.OptionNumber });
  BmBootOption (&Option);
  EXPECT_EQ (Option.Status, EFI_SUCCESS);
  UINT16 BootCurrent = 0;
  BYTES  LoadOptions;
  ASSERT_TRUE (TargetRan (&BootCurrent, &LoadOptions));
  EXPECT_EQ (BootCurrent, Option.OptionNumber);
  EXPECT_EQ (LoadOptions, Data);
  EXPECT_FALSE (HasVariable (u"BootCurrent"));
  EXPECT_EQ (mReadyToBootSignals, 1u);
  EXPECT_EQ (CountPerformance ("BdsAttempt", (UINT32)Option.OptionNumber), 2u);   // start and end
  BmReleaseLoadOption (&Option);
}

struct LOGO_CALL {
  bool  Called = false;
  VOID *Blt    = nullptr;
  UINTN X = 1, Y = 1, Width = 1, Height = 1;
};
LOGO_CALL mLogoCall;

EFI_STATUS EFIAPI
FakeSetBootLogo (EFI_BOOT_LOGO_PROTOCOL *, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt, UINTN X, UINTN Y, UINTN Width, UINTN Height)
{
  mLogoCall = { true, Blt, X, Y, Width, Height };
  return EFI_SUCCESS;
}

// After the image returns, the boot logo is cleared: no logo, no place, no size.
TEST_F (BmBootTest, BootLogoIsClearedAfterTheImageReturns)
{
  static EFI_BOOT_LOGO_PROTOCOL Logo = { FakeSetBootLogo };
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiBootLogoProtocolGuid, EFI_NATIVE_INTERFACE, &Logo), EFI_SUCCESS);
  mLogoCall = {};
  BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"Target", VolumePath (0, u"\\boot.efi"));
  BmBootOption (&Option);
  EXPECT_TRUE (mLogoCall.Called);
  EXPECT_EQ (mLogoCall.Blt, nullptr);
  EXPECT_EQ (mLogoCall.X + mLogoCall.Y + mLogoCall.Width + mLogoCall.Height, 0u);
  BmReleaseLoadOption (&Option);
}

TEST_F (BmBootTest, UnknownPathGetsATemporaryBootOptionOutsideTheOrder)
{
  PutOrder (u"BootOrder", { 0 });
  PutVariable (u"Boot0000", LoadOptionBytes (1, u"Other", PathFromText (VolumePath (1, u"\\other.efi"))));
  PutVariable (u"BootNext", { 1, 0 });
  BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"Chosen file", VolumePath (0, u"\\boot.efi"));
  BmBootOption (&Option);
  EXPECT_EQ (Option.Status, EFI_SUCCESS);
  EXPECT_EQ (Option.OptionNumber, BmOptionNumberNone);
  UINT16 BootCurrent = 0;
  BYTES  LoadOptions;
  ASSERT_TRUE (TargetRan (&BootCurrent, &LoadOptions));
  EXPECT_EQ (BootCurrent, 2);   // 0 is listed, 1 is BootNext's
  EXPECT_TRUE (HasVariable (u"Boot0002"));
  EXPECT_EQ (GetOrder (u"BootOrder"), (std::vector<UINT16> { 0 }));

  // The same option again boots under its temporary number; another one gets the next free one.
  BmBootOption (&Option);
  ASSERT_TRUE (TargetRan (&BootCurrent, &LoadOptions));
  EXPECT_EQ (BootCurrent, 2);
  BmLoadOptionRecord Other = MakeOption (BmOptionNumberNone, u"Another file", VolumePath (0, u"\\EFI\\BOOT\\BOOTAA64.EFI"));
  BmBootOption (&Other);
  ASSERT_TRUE (TargetRan (&BootCurrent, &LoadOptions));
  EXPECT_EQ (BootCurrent, 3);
  EXPECT_EQ (GetOrder (u"BootOrder"), (std::vector<UINT16> { 0 }));
  BmReleaseLoadOption (&Other);
  BmReleaseLoadOption (&Option);
}

TEST_F (BmBootTest, EqualListedOptionLendsItsNumber)
{
  const std::u16string Path = VolumePath (0, u"\\boot.efi");
  PutVariable (u"Boot0005", LoadOptionBytes (1, u"Target", PathFromText (Path)));
  PutOrder (u"BootOrder", { 5 });
  BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"Target", Path);
  BmBootOption (&Option);
  UINT16 BootCurrent = 0;
  BYTES  LoadOptions;
  ASSERT_TRUE (TargetRan (&BootCurrent, &LoadOptions));
  EXPECT_EQ (BootCurrent, 5);
  EXPECT_FALSE (HasVariable (u"Boot0000"));
  BmReleaseLoadOption (&Option);
}

TEST_F (BmBootTest, EnumeratedTagIsNotPassedAsLoadOptions)
{
  BYTES Tag ((const UINT8 *)&BmEnumeratedOptionTag, (const UINT8 *)&BmEnumeratedOptionTag + 16);
  BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"Disk", VolumePath (0), 1, Tag);
  BmBootOption (&Option);   // a media path: the removable-media default file
  EXPECT_EQ (Option.Status, EFI_SUCCESS);
  UINT16 BootCurrent = 0;
  BYTES  LoadOptions;
  ASSERT_TRUE (TargetRan (&BootCurrent, &LoadOptions));
  EXPECT_TRUE (LoadOptions.empty ());
  BmReleaseLoadOption (&Option);
}

TEST_F (BmBootTest, ImageErrorIsTheOptionsStatus)
{
  const char Text[] = "status=8000000000000007";
  BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"Fails", VolumePath (0, u"\\boot.efi"), 1,
                                          BYTES (Text, Text + sizeof Text));
  BmBootOption (&Option);
  EXPECT_EQ (Option.Status, EFI_DEVICE_ERROR);
  EXPECT_TRUE (HasStatusCode (0x03051003));
  EXPECT_FALSE (HasVariable (u"BootCurrent"));
  BmReleaseLoadOption (&Option);
}

// A lone file-path node is tried on every file system: the second holds no image and is skipped,
// the first boots. Refused buffers and missing files end in EFI_NOT_FOUND, with BootCurrent and
// the attempt's performance entry closed.
TEST_F (BmBootTest, RefusedImagesAndMissingFiles)
{
  BmLoadOptionRecord Short = MakeOption (BmOptionNumberNone, u"Short", u"\\boot.efi");
  BmBootOption (&Short);
  EXPECT_EQ (Short.Status, EFI_SUCCESS);
  UINT16 BootCurrent = 0;
  BYTES  LoadOptions;
  EXPECT_TRUE (TargetRan (&BootCurrent, &LoadOptions));

  for (const std::u16string &Path : { VolumePath (1, u"\\boot.efi"), VolumePath (0, u"\\missing.efi") }) {
    SCOPED_TRACE (std::string (Path.begin (), Path.end ()));
    hostfw::RecordsClear ();
    BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"No image", Path);
    BmBootOption (&Option);
    EXPECT_EQ (Option.Status, EFI_NOT_FOUND);
    EXPECT_FALSE (TargetRan (&BootCurrent, &LoadOptions));
    EXPECT_FALSE (HasVariable (u"BootCurrent"));
    // Load-failure data: four zero bytes, then the failing status.
    const hostfw::StatusCodeRecord *Failure = FindStatusCode (0x03051002);
    ASSERT_NE (Failure, nullptr);
    EXPECT_EQ (Failure->Type, (EFI_STATUS_CODE_TYPE)(EFI_ERROR_CODE | EFI_ERROR_MINOR));
    BYTES Expected (12, 0);
    EFI_STATUS NotFound = EFI_NOT_FOUND;
    memcpy (&Expected[4], &NotFound, 8);
    EXPECT_EQ (Failure->Data, Expected);
    size_t Attempts = 0;
    for (const hostfw::PerformanceRecord &Record : hostfw::PerformanceRecords ()) {
      Attempts += Record.String == "BdsAttempt";
    }
    EXPECT_EQ (Attempts, 2u);
    BmReleaseLoadOption (&Option);
  }
}

// A variable write that fails is reported with the variable's record: GUID, name size, data size,
// status, attributes, four bytes, the name, the data; the boot goes on.
TEST_F (BmBootTest, FailedVariableWriteIsReportedAndTheBootGoesOn)
{
  BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"Target", VolumePath (0, u"\\boot.efi"));
  {
    VariableWriteSpy Spy;
    Spy.FailWritesOf (u"BootCurrent", EFI_OUT_OF_RESOURCES);
    BmBootOption (&Option);
  }
  EXPECT_EQ (Option.Status, EFI_SUCCESS);
  const hostfw::StatusCodeRecord *Record = FindStatusCode (0x03058002);
  ASSERT_NE (Record, nullptr);
  const EFI_GUID VariableData = { 0xF6EE6DBB, 0xD67F, 0x4EA0, { 0x8B, 0x96, 0x6A, 0x71, 0xB1, 0x9D, 0x84, 0xAD } };
  EXPECT_EQ (memcmp (&Record->DataType, &VariableData, sizeof VariableData), 0);
  const BYTES &Data = Record->Data;
  ASSERT_EQ (Data.size (), 48u + 24 + 2);   // "BootCurrent" with its NUL, a UINT16
  UINT64 NameSize = 0, DataSize = 0, Status = 0;
  UINT32 Attributes = 0;
  memcpy (&NameSize, &Data[16], 8);
  memcpy (&DataSize, &Data[24], 8);
  memcpy (&Status, &Data[32], 8);
  memcpy (&Attributes, &Data[40], 4);
  EXPECT_EQ (memcmp (&Data[0], &gEfiGlobalVariableGuid, 16), 0);
  EXPECT_EQ (NameSize, 24u);
  EXPECT_EQ (DataSize, 2u);
  EXPECT_EQ (Status, (UINT64)EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Attributes, (UINT32)(EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS));
  EXPECT_EQ (std::u16string ((const char16_t *)&Data[48]), u"BootCurrent");
  BmReleaseLoadOption (&Option);
}

TEST_F (BmBootTest, BbsAndWrongKindsAreRefusedUntouched)
{
  BmLoadOptionRecord Bbs = MakeOption (BmOptionNumberNone, u"Legacy", u"BBS(HD,Disk,0x0)");
  BmBootOption (&Bbs);
  EXPECT_EQ (Bbs.Status, EFI_UNSUPPORTED);
  EXPECT_FALSE (HasVariable (u"BootCurrent"));
  BmReleaseLoadOption (&Bbs);

  BmLoadOptionRecord Driver = MakeOption (BmOptionNumberNone, u"Driver", VolumePath (0, u"\\boot.efi"));
  Driver.OptionType = LoadOptionTypeDriver;
  BmBootOption (&Driver);
  EXPECT_EQ (Driver.Status, EFI_INVALID_PARAMETER);
  BmReleaseLoadOption (&Driver);
  BmBootOption (nullptr);
}

// ---- Firmware volumes ------------------------------------------------------------------------

// hostfw's firmware volume holding BootTargetApp as the PE32 section of one file.
const EFI_GUID kTargetFile = { 0x6D1E4A70, 0x28C3, 0x4F5B, { 0x9A, 0x11, 0x3E, 0x70, 0xC2, 0x84, 0x5D, 0x96 } };

std::u16string
GuidText (const EFI_GUID &Guid)
{
  CHAR16 Text[40];
  UnicodeFormatPrint (Text, sizeof Text, u"%g", &Guid);
  return (const char16_t *)Text;
}

class BmFirmwareVolumeTest : public BmBootTest {
protected:
  void SetUp () override
  {
    BmBootTest::SetUp ();
    hostfw::FirmwareVolumeForget ();
    hostfw::FirmwareVolumeAddFile (kTargetFile, EFI_FV_FILETYPE_APPLICATION,
                                   { { EFI_SECTION_PE32, ReadHostFile (ImagePath ("BootTargetApp")) } });
    hostfw::FirmwareVolumeInstall ();
    std::u16string File = PathText ((const EFI_DEVICE_PATH_PROTOCOL *)hostfw::FirmwareVolumeFilePath (kTargetFile).data ());
    kVolumeText = File.substr (0, File.find (u"/FvFile("));
  }
  void TearDown () override
  {
    BmBootTest::TearDown ();
    hostfw::FirmwareVolumeForget ();
  }
  std::u16string kVolumeText;
};

TEST_F (BmFirmwareVolumeTest, BootsThePe32SectionOfAFirmwareFile)
{
  for (const std::u16string &Path : { kVolumeText + u"/FvFile(" + GuidText (kTargetFile) + u")",
                                      u"MemoryMapped(0xB,0x900000,0x9FFFFF)/FvFile(" + GuidText (kTargetFile) + u")" }) {
    SCOPED_TRACE (std::string (Path.begin (), Path.end ()));
    BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"Built in", Path);
    BmBootOption (&Option);
    EXPECT_EQ (Option.Status, EFI_SUCCESS);
    UINT16 BootCurrent = 0;
    BYTES  LoadOptions;
    EXPECT_TRUE (TargetRan (&BootCurrent, &LoadOptions));
    BmReleaseLoadOption (&Option);
  }
}

// The front page's own file: no ready-to-boot, and the hot-key service stops first.
TEST_F (BmFirmwareVolumeTest, BootManagerMenuStopsTheHotkeysInsteadOfReadyToBoot)
{
  const std::u16string Menu = kVolumeText + u"/FvFile(" + GuidText (TalvaneFileGuid) + u")";
  EXPECT_TRUE (BmIsBootManagerMenuPath (AsPath (PathFromText (Menu))));
  EXPECT_FALSE (BmIsBootManagerMenuPath (AsPath (PathFromText (kVolumeText + u"/FvFile(" + GuidText (kTargetFile) + u")"))));
  EXPECT_FALSE (BmIsBootManagerMenuPath (AsPath (PathFromText (VolumePath (0, u"\\boot.efi")))));
  EFI_KEY_DATA F2 = {};
  F2.Key.ScanCode = 0x0C;
  ASSERT_EQ (BmRegisterHotkey (FALSE, 1, &F2, 1), EFI_SUCCESS);
  BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"Front page", Menu);
  BmBootOption (&Option);
  EXPECT_EQ (Option.Status, EFI_NOT_FOUND);   // this volume holds no such file
  EXPECT_EQ (mReadyToBootSignals, 0u);
  EXPECT_TRUE (IsListEmpty (&BmHotkeyList));
  BmReleaseLoadOption (&Option);
}

// ---- Images accepted -------------------------------------------------------------------------

BYTES
PeImage (UINT16 Machine, UINT16 Magic, UINT16 Subsystem, UINT32 PeOffset = 0x80, size_t Size = 0x200)
{
  BYTES Image (Size, 0);
  Image[0] = 'M';
  Image[1] = 'Z';
  memcpy (&Image[60], &PeOffset, 4);
  if (PeOffset + 94 <= Size) {
    memcpy (&Image[PeOffset], "PE\0\0", 4);
    memcpy (&Image[PeOffset + 4], &Machine, 2);
    memcpy (&Image[PeOffset + 24], &Magic, 2);
    memcpy (&Image[PeOffset + 92], &Subsystem, 2);
  }
  return Image;
}

struct PE_CASE {
  const char *What;
  BYTES       Image;
  BOOLEAN     Accepted;
};

TEST (BmImageCheck, AArch64PeApplicationsOnly)
{
  const PE_CASE Cases[] = {
    { "AArch64 PE32+ application", PeImage (0xAA64, 0x20B, 10), TRUE },
    { "EBC PE32 application", PeImage (0x0EBC, 0x10B, 10), TRUE },
    { "x64 machine", PeImage (0x8664, 0x20B, 10), FALSE },
    { "boot-service driver", PeImage (0xAA64, 0x20B, 11), FALSE },
    { "bad optional-header magic", PeImage (0xAA64, 0x107, 10), FALSE },
    { "PE header offset past the end", PeImage (0xAA64, 0x20B, 10, 0x1000), FALSE },
    { "headers cut short", PeImage (0xAA64, 0x20B, 10, 0x80, 0x80 + 263), FALSE },
    { "headers just fit", PeImage (0xAA64, 0x20B, 10, 0x80, 0x80 + 264), TRUE },
    { "63 bytes", BYTES (63, 'M'), FALSE },
  };
  for (const PE_CASE &Case : Cases) {
    EXPECT_EQ (BmIsAArch64PeApplication (Case.Image.data (), Case.Image.size ()), Case.Accepted) << Case.What;
  }
  BYTES NoMz = PeImage (0xAA64, 0x20B, 10);
  NoMz[0]    = 'N';
  EXPECT_FALSE (BmIsAArch64PeApplication (NoMz.data (), NoMz.size ()));
  EXPECT_FALSE (BmIsAArch64PeApplication (nullptr, 0));
}

// The AArch64 tree's own images (when it is built beside this one): applications are accepted,
// drivers are not. make test-aarch64 runs it after building them, with FW_REQUIRE_AARCH64_IMAGES
// set: there their absence fails.
TEST (BmImageCheck, RealAArch64Images)
{
  const char *Directory = getenv ("FW_AARCH64_IMAGE_DIR");
  std::string Images    = Directory != nullptr ? Directory : ImagePath ("x").substr (0, ImagePath ("x").rfind ("/images/")) + "/../aarch64/images";
  BYTES Application = ReadHostFile (Images + "/BootTargetApp.efi");
  BYTES Driver      = ReadHostFile (Images + "/EchoDriver.efi");
  if (Application.empty () || Driver.empty ()) {
    ASSERT_EQ (getenv ("FW_REQUIRE_AARCH64_IMAGES"), nullptr) << "no AArch64 images in " << Images;
    GTEST_SKIP () << "no AArch64 images in " << Images << " (set FW_AARCH64_IMAGE_DIR)";
  }
  EXPECT_TRUE (BmIsAArch64PeApplication (Application.data (), Application.size ()));
  EXPECT_FALSE (BmIsAArch64PeApplication (Driver.data (), Driver.size ()));
  EXPECT_FALSE (BmIsHostImage (Application.data (), Application.size ()));
}

TEST (BmImageCheck, HostImagesOnTheHost)
{
  BYTES Image = ReadHostFile (ImagePath ("BootTargetApp"));
  ASSERT_FALSE (Image.empty ());
  EXPECT_TRUE (BmIsPlatformImage (Image.data (), Image.size ()));
  EXPECT_FALSE (BmIsPlatformImage (Image.data (), 63));
  BYTES Pe = PeImage (0xAA64, 0x20B, 10);
  EXPECT_FALSE (BmIsPlatformImage (Pe.data (), Pe.size ()));
}

// ---- Memory-type information ------------------------------------------------------------------

struct MEMORY_CASE {
  UINT32  Previous;
  UINT32  Current;
  BOOLEAN DefaultSettings;
  UINT32  Next;
};

TEST (BmMemoryTypeInformation, NextPageCounts)
{
  const MEMORY_CASE Cases[] = {
    { 100, 40, FALSE, 100 },   // more than 1.5 times the need: kept
    { 100, 40, TRUE, 50 },     // a default-settings boot shrinks it
    { 30, 40, FALSE, 50 },     // less than needed: 1.25 times the need
    { 0, 2, FALSE, 4 },        // 2 + 0, then at least 4
    { 0, 0, FALSE, 0 },
    { 60, 40, FALSE, 60 },     // exactly 1.5 times: kept
    { 40, 40, TRUE, 40 },
    { 1, 1, FALSE, 4 },
  };
  for (const MEMORY_CASE &Case : Cases) {
    EXPECT_EQ (BmNextMemoryTypePages (Case.Previous, Case.Current, Case.DefaultSettings), Case.Next)
        << Case.Previous << " " << Case.Current << " " << (int)Case.DefaultSettings;
  }
}

TEST_F (BmBootTest, MemoryTypeInformationIsKeptForTheNextBoot)
{
  const EFI_MEMORY_TYPE_INFORMATION Previous[] = { { EfiACPIReclaimMemory, 30 }, { EfiRuntimeServicesData, 100 },
                                                   { EfiBootServicesCode, 7 }, { EfiMaxMemoryType, 0 } };
  static EFI_MEMORY_TYPE_INFORMATION Current[] = { { EfiRuntimeServicesData, 40 }, { EfiACPIReclaimMemory, 40 },
                                                   { EfiMaxMemoryType, 0 } };
  hostfw::HobListAddGuidHob (gEfiMemoryTypeInformationGuid, Previous, sizeof Previous);
  ASSERT_EQ (gBS->InstallConfigurationTable (&gEfiMemoryTypeInformationGuid, Current), EFI_SUCCESS);

  BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"Target", VolumePath (0, u"\\boot.efi"));
  BmBootOption (&Option);
  BYTES  Stored;
  UINT32 Attributes = 0;
  ASSERT_TRUE (GetVariable (EFI_MEMORY_TYPE_INFORMATION_VARIABLE_NAME, &Stored, &Attributes,
                            gEfiMemoryTypeInformationGuid));
  EXPECT_EQ (Attributes, (UINT32)(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS));
  ASSERT_EQ (Stored.size (), sizeof Previous);
  EFI_MEMORY_TYPE_INFORMATION Next[4];
  memcpy (Next, Stored.data (), sizeof Next);
  EXPECT_EQ (Next[0].NumberOfPages, 50u);    // 30 < 40
  EXPECT_EQ (Next[1].NumberOfPages, 100u);   // 100 > 60, not a default-settings boot
  EXPECT_EQ (Next[2].NumberOfPages, 7u);     // not in this boot's table: left alone

  // Nothing changed and the variable exists: not written again.
  VariableWriteSpy Spy;
  hostfw::HobListForget ();
  hostfw::HobListAddGuidHob (gEfiMemoryTypeInformationGuid, Next, sizeof Next);
  hostfw::HobListInstall ();
  UefiUtilityLibReset ();
  BmBootOption (&Option);
  for (const std::u16string &Name : Spy.Writes ()) {
    EXPECT_NE (Name, EFI_MEMORY_TYPE_INFORMATION_VARIABLE_NAME);
  }
  gBS->InstallConfigurationTable (&gEfiMemoryTypeInformationGuid, nullptr);
  hostfw::HobListForget ();
  BmReleaseLoadOption (&Option);
}

}  // namespace
