// hostfw [options] [IMAGE [ARGS...]]: boots the hosted UEFI machine, loads the driver images,
// connects every controller and starts IMAGE (or the boot manager path).
#include "BootOptions.h"
#include "CommandLine.h"
#include "Deliverables.h"
#include "FirmwareBoot.h"
#include "core/HostUtil.h"
#include "devices/Devices.h"
#include "devices/firmwarevolume/FirmwareVolume.h"

#include <Guid/EventGroup.h>
#include <Protocol/LoadedImage.h>
#include <support/PrintLib.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace hostfw;

namespace {

// The boot manager path when neither the front page nor a boot option started: the demo.
const char *const kBootImages[] = { "ProbeApp" };

// The run is over: what an operating system's loader would do next starts with ExitBootServices,
// so drivers get the exit-boot-services event (an iSCSI session resets its connection). The
// services themselves stay: hostfw's own teardown still needs them.
void
SignalEndOfBoot ()
{
  SignalEventGroup (gEfiEventExitBootServicesGuid);
}

// The status in hexadecimal, with its name from the format engine's table when it has one.
std::string
StatusText (EFI_STATUS Status)
{
  char Text[64];
  snprintf (Text, sizeof (Text), "0x%016llX", (unsigned long long)Status);
  const CHAR8 *Name = EFI_ERROR (Status) ? PrintStatusTextOf (Status) : nullptr;
  return Name != nullptr ? std::string (Text) + " (" + Name + ")" : std::string (Text);
}

bool
IsFile (const std::string &Path)
{
  struct stat Status;
  return stat (Path.c_str (), &Status) == 0 && S_ISREG (Status.st_mode);
}

// build/host/images, beside build/host/bin where hostfw lives.
std::string
ImagesDirectory ()
{
  char    Path[PATH_MAX];
  ssize_t Length = readlink ("/proc/self/exe", Path, sizeof (Path) - 1);
  if (Length <= 0) {
    return "images";
  }
  std::string Program (Path, (size_t)Length);
  size_t      Slash = Program.find_last_of ('/');
  return (Slash == std::string::npos ? std::string (".") : Program.substr (0, Slash)) + "/../images";
}

std::string
FileNameOf (const std::string &Path)
{
  size_t Slash = Path.find_last_of ('/');
  return Slash == std::string::npos ? Path : Path.substr (Slash + 1);
}

std::string
ExitDataText (UINTN Size, const CHAR16 *Data)
{
  std::string Text;
  for (UINTN Index = 0; Index < Size / sizeof (CHAR16) && Data[Index] != 0; Index++) {
    CHAR16 Character = Data[Index];
    AppendUtf8 (Text, Character >= 0x20 || Character == '\n' ? Character : u' ');
  }
  return Text;
}

// Loads one driver image from the firmware volume and starts it; a driver that fails does not
// stop the boot.
void
StartDriver (const std::string &Path)
{
  EFI_HANDLE Image  = nullptr;
  EFI_STATUS Status = FirmwareVolumeLoadDriver (Path, FirmwareImage (), &Image);
  if (EFI_ERROR (Status)) {
    fprintf (stderr, "hostfw: cannot load driver %s: %s\n", Path.c_str (), StatusText (Status).c_str ());
    return;
  }
  std::string Name = ImageName (Image);
  Status           = CoreStartImage (Image, nullptr, nullptr);
  if (EFI_ERROR (Status)) {
    DebugLog ("driver %s returned %s", Name.c_str (), StatusText (Status).c_str ());
  }
}

}  // namespace

int
main (int argc, char **argv)
{
  Options                  Opts;
  std::string              Error;
  std::vector<std::string> Arguments (argv + 1, argv + argc);
  switch (ParseCommandLine (Arguments, Opts, Error)) {
    case CommandLineResult::Help:
      fputs (UsageText ().c_str (), stdout);
      return ExitSuccess;
    case CommandLineResult::UsageError:
      fprintf (stderr, "hostfw: %s\nusage: hostfw [options] [IMAGE [ARGS...]] (hostfw --help for more)\n",
               Error.c_str ());
      return ExitUsage;
    case CommandLineResult::Run:
      break;
  }
  for (const std::string &Path : Opts.Drivers) {
    if (!IsFile (Path)) {
      fprintf (stderr, "hostfw: no driver image %s\n", Path.c_str ());
      return ExitUsage;
    }
  }
  if (!Opts.Image.empty () && !IsFile (Opts.Image)) {
    fprintf (stderr, "hostfw: no image %s\n", Opts.Image.c_str ());
    return ExitUsage;
  }

  const std::string Images  = ImagesDirectory ();
  std::vector<std::string> Drivers = Opts.Drivers;
  if (Opts.DefaultDrivers) {
    // Those of the deliverables' lists that were built next to hostfw, in the lists' order.
    auto AddBuilt = [&] (const char *Name) {
      std::string Path = Images + "/" + Name + ".efi";
      if (IsFile (Path)) {
        Drivers.push_back (Path);
      }
    };
    for (const char *Name : kPlatformDrivers) {
      AddBuilt (Name);
    }
    for (const char *Name : kSuiteDrivers) {
      AddBuilt (Name);
    }
    for (const char *Name : kPlatformLateDrivers) {
      AddBuilt (Name);
    }
  }
  std::string Boot = Opts.Image;
  for (const char *Name : kBootImages) {
    std::string Path = Images + "/" + Name + ".efi";
    if (Boot.empty () && IsFile (Path)) {
      Boot = Path;
    }
  }

  // The images known now are tried by the dynamic loader side by side with the machine's start.
  std::vector<std::string> Ahead = Drivers;
  if (!Opts.Image.empty ()) {
    Ahead.push_back (Opts.Image);
  }
  ImageProbeAhead (Ahead);
  CoreInitialize (Opts);
  DevicesInstall ();
  FIRMWARE_IMAGES Firmware;
  if (Opts.Image.empty ()) {
    for (auto [Name, Path] : { std::pair { "Shell", &Firmware.Shell }, std::pair { "Talvane", &Firmware.FrontPage } }) {
      if (IsFile (Images + "/" + Name + ".efi")) {
        *Path = Images + "/" + Name + ".efi";
      }
    }
    FirmwareBootPrepare (Firmware);
  }
  for (const std::string &Path : Drivers) {
    StartDriver (Path);
  }
  ConnectAll ();

  if (Opts.Image.empty ()) {
    EFI_STATUS Result = EFI_SUCCESS;
    if (FirmwareBoot (Firmware, &Result)) {
      SignalEndOfBoot ();
      if (EFI_ERROR (Result)) {
        fprintf (stderr, "hostfw: the boot option returned %s\n", StatusText (Result).c_str ());
        MachineExit (ExitImageError);
      }
      MachineExit (ExitSuccess);
    }
  }
  if (Boot.empty ()) {
    fprintf (stderr, "hostfw: no image to boot in %s\n", Images.c_str ());
    MachineExit (ExitImageError);
  }

  EFI_HANDLE Image  = nullptr;
  EFI_STATUS Status = LoadImageFromHostFile (Boot, FirmwareImage (), &Image);
  if (EFI_ERROR (Status)) {
    fprintf (stderr, "hostfw: cannot load %s: %s\n", Boot.c_str (), StatusText (Status).c_str ());
    MachineExit (ExitImageError);
  }
  static std::u16string     CommandLine = ImageCommandLine (FileNameOf (Boot), Opts.ImageArgs);
  EFI_LOADED_IMAGE_PROTOCOL *Loaded     = nullptr;
  if (!EFI_ERROR (CoreHandleProtocol (Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded)) && Loaded != nullptr) {
    Loaded->LoadOptions     = CommandLine.data ();
    Loaded->LoadOptionsSize = (UINT32)((CommandLine.size () + 1) * sizeof (CHAR16));
  }
  std::string Name         = ImageName (Image);
  UINTN       ExitDataSize = 0;
  CHAR16     *ExitData     = nullptr;
  Status                   = CoreStartImage (Image, &ExitDataSize, &ExitData);
  SignalEndOfBoot ();
  if (ExitData != nullptr) {
    fprintf (stderr, "hostfw: %s exit data: %s\n", Name.c_str (), ExitDataText (ExitDataSize, ExitData).c_str ());
    CoreFreePool (ExitData);
  }
  if (EFI_ERROR (Status)) {
    fprintf (stderr, "hostfw: %s returned %s\n", Name.c_str (), StatusText (Status).c_str ());
    MachineExit (ExitImageError);
  }
  MachineExit (ExitSuccess);
}
