// make bench: ls over directories of 1,000 and 10,000 files and cp -r of a tree of 2,000 files
// (figures only, nothing is checked against a time).
#include <shell/testmachine/Level2Machine.h>

#include <chrono>
#include <cstdio>

namespace shelltest {
namespace {

class Level2Bench : public Level2Test {
protected:
  double Seconds (ShellCommandHandler Handler, const std::string &Line)
  {
    auto         Start  = std::chrono::steady_clock::now ();
    SHELL_STATUS Result = Run (Handler, Line);
    double       Taken  = std::chrono::duration<double> (std::chrono::steady_clock::now () - Start).count ();
    EXPECT_EQ (Result, SHELL_SUCCESS) << Line;
    return Taken;
  }
};

TEST_F (Level2Bench, LsGrowth)
{
  MakeHostDirectory (FirstVolume / "k1");
  MakeHostDirectory (FirstVolume / "k10");
  for (int Index = 0; Index < 10000; Index++) {
    std::string Name = "file" + std::to_string (Index) + ".txt";
    if (Index < 1000) {
      WriteHostFile (FirstVolume / ("k1/" + Name), "x");
    }
    WriteHostFile (FirstVolume / ("k10/" + Name), "x");
  }
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  double Small = Seconds (ShellCommandRunLs, "ls k1");
  double Large = Seconds (ShellCommandRunLs, "ls k10");
  printf ("ls 1,000 files: %.3f s; ls 10,000 files: %.3f s; ratio %.1f\n", Small, Large, Small > 0 ? Large / Small : 0.0);
}

TEST_F (Level2Bench, CopyTree)
{
  MakeHostDirectory (FirstVolume / "tree");
  for (int Dir = 0; Dir < 20; Dir++) {
    std::string Sub = "tree/d" + std::to_string (Dir);
    MakeHostDirectory (FirstVolume / Sub);
    for (int Index = 0; Index < 100; Index++) {
      WriteHostFile (FirstVolume / (Sub + "/f" + std::to_string (Index)), std::string (512, 'c'));
    }
  }
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  printf ("cp -r of 2,000 files: %.3f s\n", Seconds (ShellCommandRunCp, "cp -r -q tree fs1:\\"));
}

}  // namespace
}  // namespace shelltest
