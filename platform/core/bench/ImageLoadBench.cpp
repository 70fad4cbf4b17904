// ImageLoadBench: what one image load costs, and how much of it is the child process that tries
// the image before hostfw maps it (the first load of an image's bytes; later loads of the same
// bytes skip it). Prints medians over many rounds; `make bench` runs it.
//   ImageLoadBench [IMAGE [ROUNDS]]   (no IMAGE: two test images of the build tree, small and large)
#include "core/ImageInternal.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace hostfw;

namespace {

double
MedianMilliseconds (size_t Rounds, const std::function<bool ()> &Round)
{
  std::vector<double> Times;
  for (size_t Index = 0; Index < Rounds; Index++) {
    auto Start = std::chrono::steady_clock::now ();
    if (!Round ()) {
      return -1;
    }
    Times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now () - Start).count ());
  }
  std::sort (Times.begin (), Times.end ());
  return Times[Times.size () / 2];
}

// Loads and unloads Path Rounds times on a fresh machine, then tries it in a child as often.
int
Measure (const std::string &Path, size_t Rounds)
{
  std::ifstream      File (Path, std::ios::binary | std::ios::ate);
  std::vector<UINT8> Bytes (File ? (size_t)File.tellg () : 0);
  File.seekg (0);
  File.read (reinterpret_cast<char *> (Bytes.data ()), (std::streamsize)Bytes.size ());
  if (!File || Bytes.empty () || Rounds == 0) {
    fprintf (stderr, "ImageLoadBench: cannot read %s\n", Path.c_str ());
    return 2;
  }

  Options Opts;
  Opts.Clock        = ClockMode::Virtual;
  Opts.DebugLogFile = "/dev/null";
  CoreInitialize (Opts);
  EFI_BOOT_SERVICES *Services = BootServices ();

  // The first load tries the image in a child; the rounds after it load bytes already tried.
  auto   FirstStart = std::chrono::steady_clock::now ();
  EFI_HANDLE First  = nullptr;
  bool   FirstGood  = Services->LoadImage (FALSE, FirmwareImage (), nullptr, Bytes.data (), Bytes.size (), &First) ==
                        EFI_SUCCESS &&
                      Services->UnloadImage (First) == EFI_SUCCESS;
  double FirstLoad  = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now () - FirstStart).count ();
  double Load = MedianMilliseconds (Rounds, [&] () {
    EFI_HANDLE Image = nullptr;
    return Services->LoadImage (FALSE, FirmwareImage (), nullptr, Bytes.data (), Bytes.size (), &Image) == EFI_SUCCESS &&
           Services->UnloadImage (Image) == EFI_SUCCESS;
  });

  // The child's part alone, on an in-memory copy as LoadImage makes one.
  int Copy = memfd_create ("bench.efi", MFD_CLOEXEC);
  if (Copy < 0 || write (Copy, Bytes.data (), Bytes.size ()) != (ssize_t)Bytes.size ()) {
    fprintf (stderr, "ImageLoadBench: no in-memory copy\n");
    return 1;
  }
  std::string Probe = "/proc/self/fd/" + std::to_string (Copy);
  double      Child = MedianMilliseconds (Rounds, [&] () { return ImageProbeInChild (Probe).empty (); });
  close (Copy);
  CoreTeardown ();

  if (!FirstGood || Load < 0 || Child < 0) {
    fprintf (stderr, "ImageLoadBench: %s does not load\n", Path.c_str ());
    return 1;
  }
  std::string Name = Path.substr (Path.find_last_of ('/') + 1);
  printf ("image load and unload, %s (%zu KB): first %.3f ms, then median of %zu: %.3f ms\n", Name.c_str (),
          Bytes.size () / 1024, FirstLoad, Rounds, Load);
  printf ("  the child process trying the image (first load only), alone: median %.3f ms\n", Child);
  return 0;
}

// build/host/images, beside build/host/bench where this program lives.
std::string
ImagesDirectory ()
{
  char    Path[PATH_MAX];
  ssize_t Length = readlink ("/proc/self/exe", Path, sizeof (Path) - 1);
  std::string Program (Path, Length > 0 ? (size_t)Length : 0);
  return Program.substr (0, Program.find_last_of ('/')) + "/../images";
}

}  // namespace

int
main (int argc, char **argv)
{
  size_t Rounds = argc > 2 ? (size_t)std::strtoul (argv[2], nullptr, 10) : 200;
  if (argc > 1) {
    return Measure (argv[1], Rounds);
  }
  for (const char *Image : { "TestExitApp", "FormatApp" }) {
    if (int Status = Measure (ImagesDirectory () + "/" + Image + ".efi", Rounds); Status != 0) {
      return Status;
    }
  }
  return 0;
}
