// dmpstore over 200 and over 2,000 variables: the time of a dump and of a save, and the ratio
// that shows how they grow. Figures only; nothing passes or fails.
#include <shell/testmachine/Debug1Machine.h>

#include <shell/commands/debug/debug1/Debug1Commands.h>
#include <support/PrintLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace debug1test;

class DmpStoreBench : public Debug1Test {};

TEST_F (DmpStoreBench, Figures)
{
  double Previous[2] = { 0, 0 };
  UINTN  Set         = 0;
  for (UINTN Count : { 200u, 2000u }) {
    for (; Set < Count; Set++) {
      CHAR16 Name[32];
      UnicodeFormatPrint (Name, sizeof (Name), u"BenchVariable%05u", (UINT32)Set);
      std::string Data (64, (char)Set);
      gRT->SetVariable (Name, &kTestGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Data.size (), Data.data ());
    }
    double Seconds[2];
    const char *Lines[2] = { "dmpstore -all", "dmpstore -all -s fs0:\\bench.bin" };
    for (int Index = 0; Index < 2; Index++) {
      auto Start = std::chrono::steady_clock::now ();
      Run (ShellCommandRunDmpStore, Lines[Index]);
      Seconds[Index] = std::chrono::duration<double> (std::chrono::steady_clock::now () - Start).count ();
    }
    std::printf ("dmpstore %5zu variables: dump %7.3f s, save %7.3f s", (size_t)Count, Seconds[0], Seconds[1]);
    if (Previous[0] > 0) {
      std::printf ("  (x%.1f and x%.1f for x10 variables)", Seconds[0] / Previous[0], Seconds[1] / Previous[1]);
    }
    std::printf ("\n");
    Previous[0] = Seconds[0];
    Previous[1] = Seconds[1];
  }
}

}  // namespace
