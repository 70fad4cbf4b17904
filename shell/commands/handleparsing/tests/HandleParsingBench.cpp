// make bench: what one protocol-name lookup costs, both ways (figures only, nothing is checked
// against a time). A name that no row has walks every row.
#include <shell/commands/handleparsing/HandleParsingLib.h>

#include "devices/Devices.h"
#include "devices/collation/Collation.h"
#include "devices/hii/Hii.h"
#include "devices/runtime/Runtime.h"

#include <hii/HiiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Median over Rounds rounds of Calls calls, in microseconds per call.
double
MicrosecondsPerCall (const std::function<void ()> &Call, int Calls, int Rounds = 5)
{
  std::vector<double> Figures;
  for (int Round = 0; Round < Rounds; Round++) {
    auto Start = std::chrono::steady_clock::now ();
    // The clock is read once around the whole batch and the span divided by Calls, so reading it
    // adds next to nothing to a figure.
    for (int Index = 0; Index < Calls; Index++) {
      Call ();
    }
    Figures.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now () - Start).count () /
                       Calls);
  }
  std::sort (Figures.begin (), Figures.end ());
  // With the default five rounds this is index 2, the third smallest. Rounds must be at least 1,
  // or there is no element to read.
  return Figures[Figures.size () / 2];
}

}  // namespace

int
main ()
{
  hostfw::Options Opts;
  Opts.Clock = hostfw::ClockMode::Virtual;
  hostfw::CoreInitialize (Opts);
  hostfw::RuntimeInstall ();
  hostfw::CollationInstall ();
  hostfw::HiiInstall ();
  gST          = hostfw::SystemTable ();
  gBS          = hostfw::BootServices ();
  gRT          = hostfw::RuntimeServices ();
  gImageHandle = hostfw::FirmwareImage ();
  if (EFI_ERROR (HiiLibInitialize ())) {
    std::fprintf (stderr, "HandleParsingBench: no HII database\n");
    return 1;
  }
  HandleParsingLibConstructor (gImageHandle, gST);

  EFI_GUID *Found = nullptr;
  // The very first call also registers the string package and fetches the names of all 298 static
  // rows. That cost falls into one round of five, so the median leaves it out and shows a lookup
  // with the names already fetched.
  double    Last  = MicrosecondsPerCall ([&Found] { HandleParsingGuidFromName (u"GetPcdInfoProtocol", nullptr, &Found); }, 20);
  double    Miss  = MicrosecondsPerCall ([&Found] { HandleParsingGuidFromName (u"NoSuchName", nullptr, &Found); }, 20);
  // This row must have a GUID: for a null one the name lookup returns at once and the figure would
  // time nothing. The timed call includes the pool copy of the name and its release.
  const EFI_GUID *BlockIo = HandleParsingProtocolTable[37].Guid;
  double ToName = MicrosecondsPerCall ([BlockIo] { FreePool (HandleParsingGuidToName (BlockIo, nullptr)); }, 200);
  std::printf ("protocol names: name to GUID %.1f us (last row), %.1f us (no row); GUID to name %.1f us\n", Last, Miss,
               ToName);

  HandleParsingLibDestructor (gImageHandle, gST);
  hostfw::CoreTeardown ();
  return 0;
}
