// make bench: ls over directories of 1,000 and 10,000 files, cp -r of a tree of 2,000 files, and
// ls -r, cp -r and cd down chains of 20 and 200 directories (figures only, nothing is checked
// against a time).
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

// A chain of Depth directories holds Depth paths of up to Depth names: the work of a walk down
// it is the sum of its path lengths, Depth (Depth + 1) / 2 names; the ratio printed divides the
// times by that (1.0: the cost grows as the paths do, no faster).
TEST_F (Level2Bench, DeepTrees)
{
  const int Depths[2] = { 20, 200 };
  for (int Depth : Depths) {
    std::string Path = "chain" + std::to_string (Depth);
    MakeHostDirectory (FirstVolume / Path);
    for (int Level = 0; Level < Depth; Level++) {
      Path += "/d" + std::to_string (Level);
      MakeHostDirectory (FirstVolume / Path);
    }
    WriteHostFile (FirstVolume / (Path + "/leaf.txt"), "x");
  }
  BootLevel2 ();
  double Times[3][2];
  for (int Index = 0; Index < 2; Index++) {
    std::string Chain = "chain" + std::to_string (Depths[Index]);
    ChangeTo ("fs0:\\");
    Times[0][Index] = Seconds (ShellCommandRunLs, "ls -r " + Chain);
    Times[1][Index] = Seconds (ShellCommandRunCp, "cp -r -q " + Chain + " fs1:\\");
    auto Start = std::chrono::steady_clock::now ();
    EXPECT_EQ (Run (ShellCommandRunCd, "cd " + Chain), SHELL_SUCCESS);
    for (int Level = 0; Level < Depths[Index]; Level++) {
      EXPECT_EQ (Run (ShellCommandRunCd, "cd d" + std::to_string (Level)), SHELL_SUCCESS);
    }
    for (int Level = 0; Level <= Depths[Index]; Level++) {
      EXPECT_EQ (Run (ShellCommandRunCd, "cd .."), SHELL_SUCCESS);
    }
    Times[2][Index] = std::chrono::duration<double> (std::chrono::steady_clock::now () - Start).count ();
  }
  double Work = (200.0 * 201 / 2) / (20.0 * 21 / 2);
  const char *Names[3] = { "ls -r", "cp -r", "cd down and up" };
  for (int Row = 0; Row < 3; Row++) {
    printf ("%-15s depth 20: %.3f s; depth 200: %.3f s; ratio %.1f for x%.0f path names (%.2f per name)\n", Names[Row],
            Times[Row][0], Times[Row][1], Times[Row][0] > 0 ? Times[Row][1] / Times[Row][0] : 0.0, Work,
            Times[Row][0] > 0 ? Times[Row][1] / Times[Row][0] / Work : 0.0);
  }
}

}  // namespace
}  // namespace shelltest
