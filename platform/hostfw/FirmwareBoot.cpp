// hostfw's firmware boot: the shell and the front page as files of the firmware volume, the
// shell's boot option, and the rounds of front page and boot options.
#include "FirmwareBoot.h"
#include "BootOptions.h"

#include "devices/console/Console.h"
#include "devices/firmwarevolume/FirmwareVolume.h"
#include "core/RegularFile.h"

#include <Guid/GlobalVariable.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace hostfw {

// B0B5B8D4-6E3A-4C2F-9C71-2F4E8A1D5C03
const EFI_GUID kShellFileGuid = { 0xB0B5B8D4, 0x6E3A, 0x4C2F, { 0x9C, 0x71, 0x2F, 0x4E, 0x8A, 0x1D, 0x5C, 0x03 } };
// The front page's own file GUID (its status codes name it as their caller).
const EFI_GUID kFrontPageFileGuid = { 0x462CAA21, 0x7614, 0x4503, { 0x83, 0x6E, 0x8A, 0xB6, 0xF4, 0x66, 0x23, 0x31 } };

namespace {

constexpr size_t kMaxImageFileSize = 256u << 20;   // LoadImage's own limit
constexpr UINT32 kLoadOptionActive = 0x00000001;
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
const char16_t   kShellDescription[] = u"UEFI Shell";

// The image file whole, in one read (a byte at a time costs seconds for a sanitized shell); empty
// when it cannot be read, as a file of no image.
std::vector<UINT8>
ReadFile (const std::string &Path)
{
  std::vector<UINT8> Bytes;
  std::string        Error;
  if (RegularFileRead (Path, kMaxImageFileSize, &Bytes, &Error) != RegularFileResult::Read) {
    Bytes.clear ();
  }
  return Bytes;
}

bool
GetVariable (const std::u16string &Name, std::vector<UINT8> *Data)
{
  UINTN Size = 0;
  if (RuntimeServices ()->GetVariable ((CHAR16 *)Name.c_str (), &gEfiGlobalVariableGuid, nullptr, &Size, nullptr) !=
      EFI_BUFFER_TOO_SMALL) {
    return false;
  }
  Data->assign (Size, 0);
  return RuntimeServices ()->GetVariable ((CHAR16 *)Name.c_str (), &gEfiGlobalVariableGuid, nullptr, &Size,
                                          Data->data ()) == EFI_SUCCESS;
}

std::u16string
OptionName (unsigned Number)
{
  char Text[16];
  snprintf (Text, sizeof Text, "Boot%04X", Number);
  return std::u16string (Text, Text + strlen (Text));
}

// True when a Boot#### variable holds Path among its bytes (its file path list).
bool
OptionBootsPath (const std::vector<UINT8> &Option, const std::vector<UINT8> &Path)
{
  return Option.size () >= Path.size () &&
         std::search (Option.begin (), Option.end (), Path.begin (), Path.end ()) != Option.end ();
}

void
AddShellOption ()
{
  std::vector<UINT8> Path = FirmwareVolumeFilePath (kShellFileGuid);
  int                Free = -1;
  for (unsigned Number = 0; Number <= 0xFFFF; Number++) {
    std::vector<UINT8> Option;
    if (!GetVariable (OptionName (Number), &Option)) {
      if (Free < 0) {
        Free = (int)Number;
      }
      // Options are numbered from 0 up: past a run of free numbers nothing more is looked at.
      if (Number > (unsigned)Free + 64) {
        break;
      }
      continue;
    }
    if (OptionBootsPath (Option, Path)) {
      return;
    }
  }
  if (Free < 0) {
    return;
  }
  std::vector<UINT8> Option = { kLoadOptionActive, 0, 0, 0, (UINT8)Path.size (), (UINT8)(Path.size () >> 8) };
  const UINT8       *Description = (const UINT8 *)kShellDescription;
  Option.insert (Option.end (), Description, Description + sizeof kShellDescription);
  Option.insert (Option.end (), Path.begin (), Path.end ());
  std::u16string Name = OptionName ((unsigned)Free);
  if (RuntimeServices ()->SetVariable ((CHAR16 *)Name.c_str (), &gEfiGlobalVariableGuid, kNvBsRt, Option.size (),
                                       Option.data ()) != EFI_SUCCESS) {
    return;
  }
  std::vector<UINT8> Order;
  GetVariable (u"BootOrder", &Order);
  if (Order.size () % 2 != 0) {
    return;   // a malformed BootOrder is left as it is
  }
  Order.push_back ((UINT8)Free);
  Order.push_back ((UINT8)(Free >> 8));
  RuntimeServices ()->SetVariable ((CHAR16 *)u"BootOrder", &gEfiGlobalVariableGuid, kNvBsRt, Order.size (),
                                   Order.data ());
}

// Starts the front page from the firmware volume; false when it cannot be loaded.
bool
RunFrontPage (EFI_STATUS *Result)
{
  std::vector<UINT8> Path  = FirmwareVolumeFilePath (kFrontPageFileGuid);
  EFI_HANDLE         Image = nullptr;
  EFI_STATUS Status = CoreLoadImage (TRUE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)Path.data (), nullptr, 0, &Image);
  if (EFI_ERROR (Status)) {
    DebugLog ("boot: the front page cannot be loaded (0x%llx)", (unsigned long long)Status);
    return false;
  }
  UINTN   ExitDataSize = 0;
  CHAR16 *ExitData     = nullptr;
  *Result              = CoreStartImage (Image, &ExitDataSize, &ExitData);
  if (ExitData != nullptr) {
    CoreFreePool (ExitData);
  }
  return true;
}

}  // namespace

void
FirmwareBootPrepare (const FIRMWARE_IMAGES &Images)
{
  if (!Images.FrontPage.empty ()) {
    FirmwareVolumeAddFile (kFrontPageFileGuid, EFI_FV_FILETYPE_APPLICATION,
                           { { EFI_SECTION_PE32, ReadFile (Images.FrontPage) } });
  }
  if (!Images.Shell.empty ()) {
    FirmwareVolumeAddFile (kShellFileGuid, EFI_FV_FILETYPE_APPLICATION, { { EFI_SECTION_PE32, ReadFile (Images.Shell) } });
    AddShellOption ();
  }
}

bool
FirmwareBoot (const FIRMWARE_IMAGES &Images, EFI_STATUS *Result)
{
  bool Started = BootNextOption (Result);
  if (Started && !EFI_ERROR (*Result)) {
    return true;
  }
  for (;;) {
    UINT64 KeysBefore = ConsoleKeysTaken ();
    bool   Menu       = !Images.FrontPage.empty () && RunFrontPage (Result);
    bool   Booted     = BootOrderOptions (Result);
    Started           = Started || Menu || Booted;
    if (!Booted || ConsoleKeysTaken () == KeysBefore) {
      return Started;
    }
  }
}

}  // namespace hostfw
