// The PCD tests' machine: a fresh strict hostfw core per test with the driver's file in the
// firmware volume and the PEI database in the HOB list.
#include "PcdTestMachine.h"

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/debugport/Pl011.h"
#include "devices/firmwarevolume/FirmwareVolume.h"
#include "devices/runtime/Runtime.h"
#include "devices/tables/Tables.h"

#include <Protocol/LoadedImage.h>

#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace pcdtest {

namespace {

EFI_LOADED_IMAGE_PROTOCOL mLoadedImage;

UINT32
Read32 (const BYTES &Bytes, size_t Offset)
{
  UINT32 Value = 0;
  memcpy (&Value, Bytes.data () + Offset, sizeof Value);
  return Value;
}

}  // namespace

BYTES
TestDatabase (const std::string &Name)
{
  std::ifstream Stream (std::string (PCD_TEST_DATA_DIR) + "/" + Name, std::ios::binary);
  BYTES         Bytes ((std::istreambuf_iterator<char> (Stream)), std::istreambuf_iterator<char> ());
  EXPECT_FALSE (Bytes.empty ()) << "generated database " << Name << " missing";
  return Bytes;
}

size_t
DataValueOffset (const BYTES &Database, size_t Index)
{
  return Read32 (Database, Read32 (Database, 40) + 4 * Index) & PcdOffsetMask;
}

void
PcdMachineTest::SetUp ()
{
  mLogPath = testing::TempDir () + "pcd-debug-" + std::to_string (getpid ()) + ".log";
  unlink (mLogPath.c_str ());
  hostfw::Options Opts;
  Opts.Strict       = true;
  Opts.Clock        = hostfw::ClockMode::Virtual;
  Opts.DebugLogFile = mLogPath;
  hostfw::CoreInitialize (Opts);
  hostfw::SetExitThrows (true);
  hostfw::VariablesForget ();
  hostfw::HobListForget ();
  hostfw::FirmwareVolumeForget ();
  hostfw::FirmwareGlobalsSet ();
  hostfw::PlatformDriversInstall ();
  hostfw::DebugPortInstall ();
  hostfw::RuntimeInstall ();
}

void
PcdMachineTest::TearDown ()
{
  hostfw::FirmwareVolumeForget ();
  hostfw::HobListForget ();
  hostfw::CoreTeardown ();
  hostfw::SetExitThrows (false);
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
  unlink (mLogPath.c_str ());
}

EFI_STATUS
PcdMachineTest::Start (const BYTES &Dxe, const BYTES &Pei, bool InUseOnly)
{
  if (!Pei.empty ()) {
    UINT32 Length = Pei.size () >= 24 ? Read32 (Pei, 20) : 0;
    UINT32 Zeroed = Pei.size () >= 40 ? Read32 (Pei, 36) : 0;
    BYTES  InUse (Pei.begin (), Pei.begin () + std::min<size_t> (Length, Pei.size ()));
    InUse.resize (InUse.size () + Zeroed, 0);
    hostfw::HobListAddGuidHob (PcdDatabaseHobGuid, InUse.data (), InUse.size ());
    if (!InUseOnly) {
      hostfw::HobListAddGuidHob (PcdDatabaseHobGuid, Pei.data (), Pei.size ());
    }
  }
  hostfw::TablesInstall ();
  hostfw::FirmwareVolumeAddFile (PcdDriverFileGuid, EFI_FV_FILETYPE_DRIVER, { { EFI_SECTION_RAW, Dxe } });
  hostfw::FirmwareVolumeInstall ();

  memset (&mLoadedImage, 0, sizeof mLoadedImage);
  mLoadedImage.Revision     = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  mLoadedImage.SystemTable  = gST;
  mLoadedImage.DeviceHandle = hostfw::FirmwareVolumeHandle ();
  mImageHandle              = nullptr;
  EXPECT_EQ (gBS->InstallProtocolInterface (&mImageHandle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &mLoadedImage),
             EFI_SUCCESS);
  EFI_STATUS Status = PcdDriverStart (mImageHandle);
  Pcd     = nullptr;
  EfiPcd  = nullptr;
  Info    = nullptr;
  EfiInfo = nullptr;
  gBS->LocateProtocol (&gPcdProtocolGuid, nullptr, (VOID **)&Pcd);
  gBS->LocateProtocol (&gEfiPcdProtocolGuid, nullptr, (VOID **)&EfiPcd);
  gBS->LocateProtocol (&gGetPcdInfoProtocolGuid, nullptr, (VOID **)&Info);
  gBS->LocateProtocol (&gEfiGetPcdInfoProtocolGuid, nullptr, (VOID **)&EfiInfo);
  return Status;
}

std::string
PcdMachineTest::DebugLog ()
{
  std::ifstream Stream (mLogPath, std::ios::binary);
  return std::string ((std::istreambuf_iterator<char> (Stream)), std::istreambuf_iterator<char> ());
}

void
PcdMachineTest::ExpectAssertion (const std::function<void ()> &Call, const std::string &Text)
{
  EXPECT_EXIT (
      {
        hostfw::SetExitThrows (false);
        Call ();
      },
      testing::ExitedWithCode (hostfw::ExitFatal), "");
  std::string Log = DebugLog ();
  EXPECT_NE (Log.find ("ASSERT ["), std::string::npos) << Log;
  EXPECT_NE (Log.find (Text), std::string::npos) << Log;
}

bool
PcdMachineTest::ReadVariable (const CHAR16 *Name, const EFI_GUID &Guid, BYTES *Data, UINT32 *Attributes)
{
  UINTN  Size      = 0;
  UINT32 Attribute = 0;
  if (gRT->GetVariable ((CHAR16 *)Name, (EFI_GUID *)&Guid, nullptr, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return false;
  }
  Data->resize (Size);
  EXPECT_EQ (gRT->GetVariable ((CHAR16 *)Name, (EFI_GUID *)&Guid, &Attribute, &Size, Data->data ()), EFI_SUCCESS);
  if (Attributes != nullptr) {
    *Attributes = Attribute;
  }
  return true;
}

}  // namespace pcdtest
