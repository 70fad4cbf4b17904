// The in-process machine of the boot manager library's tests and its helpers.
#include "BmTestSupport.h"
#include "FakeDevices.h"

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/collation/Collation.h"
#include "devices/console/Console.h"
#include "devices/debugport/Pl011.h"
#include "devices/devicepath/DevicePathProtocols.h"
#include "devices/hii/Hii.h"
#include "devices/recorders/Recorders.h"
#include "devices/runtime/Runtime.h"
#include "devices/storage/Storage.h"
#include "devices/tables/Tables.h"

#include <hii/HiiLib.h>
#include <hii/UefiUtilityLib.h>

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>
#include "devices/storage/StorageOptions.h"
#include "devices/tables/TablesOptions.h"

namespace bmtest {

namespace {

std::string mDebugLogFile;

// The runtime services the library sees while a spy is alive.
EFI_RUNTIME_SERVICES                      mSpyServices;
EFI_RUNTIME_SERVICES                     *mRealServices = nullptr;
std::vector<std::u16string>               mWrites;
std::map<std::u16string, EFI_STATUS>      mFailures;

EFI_STATUS EFIAPI
SpySetVariable (CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN Size, VOID *Data)
{
  std::u16string Text = Name != nullptr ? std::u16string (Name) : u"<null>";
  mWrites.push_back (Text);
  auto Failure = mFailures.find (Text);
  if (Failure != mFailures.end () && Size != 0) {
    return Failure->second;
  }
  return mRealServices->SetVariable (Name, Guid, Attributes, Size, Data);
}

}  // namespace

void
StartMachine (const MACHINE_SETUP &Setup)
{
  mDebugLogFile = "/tmp/bmtest-debug-" + std::to_string (getpid ()) + ".log";
  hostfw::Options Opts;
  Opts.Strict       = true;
  Opts.Clock        = hostfw::ClockMode::Virtual;
  Opts.DebugLogFile = mDebugLogFile;
  Opts.Device<hostfw::StorageOptions> ().FileSystems = Setup.FileSystems;
  Opts.Device<hostfw::StorageOptions> ().Disks       = Setup.Disks;
  Opts.Device<hostfw::TablesOptions> ().SmbiosFile   = Setup.SmbiosFile;
  Opts.NoReboot     = true;
  hostfw::CoreInitialize (Opts);
  hostfw::SetExitThrows (true);
  hostfw::FirmwareGlobalsSet ();
  hostfw::PlatformDriversInstall ();
  hostfw::DebugPortInstall ();
  hostfw::CONSOLE_CONFIG Console;
  Console.ScriptedKeys = Setup.Keys;
  hostfw::ConsoleInstallWith (Console);
  hostfw::VariablesForget ();
  hostfw::RuntimeInstall ();
  hostfw::CollationInstall ();
  hostfw::HiiInstall ();
  hostfw::StorageInstall ();
  hostfw::TablesInstall ();
  hostfw::RecordersInstall ();
  hostfw::DevicePathProtocolsInstall ();

  gST          = hostfw::SystemTable ();
  gBS          = hostfw::BootServices ();
  gRT          = hostfw::RuntimeServices ();
  gImageHandle = hostfw::FirmwareImage ();
  ASSERT_EQ (HiiLibInitialize (), EFI_SUCCESS);
  UefiUtilityLibReset ();
  BmLibReset ();
}

void
StopMachine ()
{
  hostfw::ConsoleFinish ();
  hostfw::CoreTeardown ();
  hostfw::SetExitThrows (false);
  FakeDevicesForget ();
  gST          = nullptr;
  gBS          = nullptr;
  gRT          = nullptr;
  gImageHandle = nullptr;
  unlink (mDebugLogFile.c_str ());
}

std::string
DebugLog ()
{
  std::ifstream In (mDebugLogFile, std::ios::binary);
  return std::string (std::istreambuf_iterator<char> (In), std::istreambuf_iterator<char> ());
}

// ---- Variables -------------------------------------------------------------------------------

void
PutVariable (const std::u16string &Name, const BYTES &Data, UINT32 Attributes, const EFI_GUID &Guid)
{
  EFI_GUID Vendor = Guid;
  ASSERT_EQ (hostfw::RuntimeServices ()->SetVariable ((CHAR16 *)Name.c_str (), &Vendor, Attributes, Data.size (),
                                                     (VOID *)Data.data ()),
             EFI_SUCCESS)
      << std::string (Name.begin (), Name.end ());
}

bool
GetVariable (const std::u16string &Name, BYTES *Data, UINT32 *Attributes, const EFI_GUID &Guid)
{
  EFI_GUID Vendor = Guid;
  UINTN    Size   = 0;
  UINT32   Stored = 0;
  EFI_RUNTIME_SERVICES *Services = hostfw::RuntimeServices ();
  if (Services->GetVariable ((CHAR16 *)Name.c_str (), &Vendor, &Stored, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return false;
  }
  BYTES Bytes (Size);
  if (EFI_ERROR (Services->GetVariable ((CHAR16 *)Name.c_str (), &Vendor, &Stored, &Size, Bytes.data ()))) {
    return false;
  }
  if (Data != nullptr) {
    *Data = Bytes;
  }
  if (Attributes != nullptr) {
    *Attributes = Stored;
  }
  return true;
}

bool
HasVariable (const std::u16string &Name, const EFI_GUID &Guid)
{
  return GetVariable (Name, nullptr, nullptr, Guid);
}

void
DeleteVariable (const std::u16string &Name, const EFI_GUID &Guid)
{
  EFI_GUID Vendor = Guid;
  hostfw::RuntimeServices ()->SetVariable ((CHAR16 *)Name.c_str (), &Vendor, 0, 0, nullptr);
}

void
PutOrder (const std::u16string &Name, const std::vector<UINT16> &Numbers)
{
  BYTES Bytes ((const UINT8 *)Numbers.data (), (const UINT8 *)Numbers.data () + Numbers.size () * 2);
  PutVariable (Name, Bytes);
}

std::vector<UINT16>
GetOrder (const std::u16string &Name)
{
  BYTES Bytes;
  if (!GetVariable (Name, &Bytes)) {
    return {};
  }
  std::vector<UINT16> Numbers (Bytes.size () / 2);
  memcpy (Numbers.data (), Bytes.data (), Numbers.size () * 2);
  return Numbers;
}

VariableWriteSpy::VariableWriteSpy ()
{
  mRealServices = gRT;
  mSpyServices  = *gRT;
  mSpyServices.SetVariable = SpySetVariable;
  mWrites.clear ();
  mFailures.clear ();
  gRT = &mSpyServices;
}

VariableWriteSpy::~VariableWriteSpy ()
{
  gRT = mRealServices;
  mFailures.clear ();
}

const std::vector<std::u16string> &
VariableWriteSpy::Writes () const
{
  return mWrites;
}

void
VariableWriteSpy::FailWritesOf (const std::u16string &Name, EFI_STATUS Status)
{
  mFailures[Name] = Status;
}

// ---- Device paths and load options -----------------------------------------------------------

BYTES
PathBytes (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  UINTN Size = GetDevicePathSize (Path);
  return BYTES ((const UINT8 *)Path, (const UINT8 *)Path + Size);
}

BYTES
PathFromText (const std::u16string &Text)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromText (Text.c_str ());
  EXPECT_NE (Path, nullptr) << std::string (Text.begin (), Text.end ());
  if (Path == nullptr) {
    return {};
  }
  BYTES Bytes = PathBytes (Path);
  FreePool (Path);
  return Bytes;
}

std::vector<std::u16string>
InstanceTexts (const EFI_DEVICE_PATH_PROTOCOL *MultiInstancePath)
{
  std::vector<std::u16string> Texts;
  EFI_DEVICE_PATH_PROTOCOL *Walk = (EFI_DEVICE_PATH_PROTOCOL *)MultiInstancePath;
  while (Walk != nullptr) {
    UINTN Size = 0;
    EFI_DEVICE_PATH_PROTOCOL *Instance = GetNextDevicePathInstance (&Walk, &Size);
    if (Instance == nullptr) {
      break;
    }
    Texts.push_back (PathText (Instance));
    FreePool (Instance);
  }
  return Texts;
}

std::u16string
PathText (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  if (Path == nullptr) {
    return u"<null>";
  }
  return TakeString (DevicePathToText (Path, FALSE, FALSE));
}

BYTES
LoadOptionBytes (UINT32 Attributes, const std::u16string &Description, const BYTES &FilePathList,
                 const BYTES &OptionalData)
{
  const size_t TextSize = (Description.size () + 1) * sizeof (char16_t);
  const UINT16 Length   = (UINT16)FilePathList.size ();
  BYTES        Bytes (6 + TextSize + FilePathList.size () + OptionalData.size ());
  UINT8       *At = Bytes.data ();
  memcpy (At, &Attributes, 4);
  memcpy (At + 4, &Length, 2);
  memcpy (At + 6, Description.c_str (), TextSize);
  At = std::copy (FilePathList.begin (), FilePathList.end (), At + 6 + TextSize);
  std::copy (OptionalData.begin (), OptionalData.end (), At);
  return Bytes;
}

BmLoadOptionRecord
MakeOption (UINTN Number, const std::u16string &Description, const std::u16string &Text, UINT32 Attributes,
            const BYTES &OptionalData)
{
  BmLoadOptionRecord Option = {};
  BYTES Path = PathFromText (Text);
  EXPECT_EQ (BmInitLoadOption (&Option, Number, LoadOptionTypeBoot, Attributes, Description.c_str (), AsPath (Path),
                               OptionalData.empty () ? nullptr : OptionalData.data (), (UINT32)OptionalData.size ()),
             EFI_SUCCESS);
  return Option;
}

std::u16string
TakeString (CHAR16 *String)
{
  if (String == nullptr) {
    return u"<null>";
  }
  std::u16string Copy (String);
  FreePool (String);
  return Copy;
}

}  // namespace bmtest

namespace bmtest {

void
MakeMbrDisk (const std::string &Path, UINT32 Signature, UINTN Partitions)
{
  constexpr UINT32 kBlocks = 8192;
  BYTES Mbr (512, 0);
  memcpy (&Mbr[440], &Signature, 4);
  for (UINTN Index = 0; Index < Partitions && Index < 4; Index++) {
    UINT8 *Entry = &Mbr[446 + 16 * Index];
    Entry[4] = 0x0C;
    UINT32 Start = (UINT32)(2048 + Index * 1024), Size = 1024;
    memcpy (Entry + 8, &Start, 4);
    memcpy (Entry + 12, &Size, 4);
  }
  Mbr[510] = 0x55;
  Mbr[511] = 0xAA;
  BYTES Image (kBlocks * 512, 0);
  memcpy (Image.data (), Mbr.data (), 512);
  WriteHostFile (Path, Image);
}

ScratchDirectory::ScratchDirectory ()
{
  char Template[] = "/tmp/bmtest-XXXXXX";
  if (mkdtemp (Template) != nullptr) {
    Path = Template;
  }
}

ScratchDirectory::~ScratchDirectory ()
{
  if (!Path.empty ()) {
    std::error_code Ignored;
    std::filesystem::remove_all (Path, Ignored);
  }
}

void
WriteHostFile (const std::string &Path, const BYTES &Bytes)
{
  std::filesystem::create_directories (std::filesystem::path (Path).parent_path ());
  std::ofstream Out (Path, std::ios::binary);
  Out.write ((const char *)Bytes.data (), (std::streamsize)Bytes.size ());
}

BYTES
ReadHostFile (const std::string &Path)
{
  std::ifstream In (Path, std::ios::binary);
  return BYTES (std::istreambuf_iterator<char> (In), std::istreambuf_iterator<char> ());
}

std::string
ImagePath (const std::string &Name)
{
  char    Path[PATH_MAX];
  ssize_t Length = readlink ("/proc/self/exe", Path, sizeof (Path) - 1);
  std::string Program (Path, Length > 0 ? (size_t)Length : 0);
  return Program.substr (0, Program.find_last_of ('/')) + "/../images/" + Name + ".efi";
}

}  // namespace bmtest
