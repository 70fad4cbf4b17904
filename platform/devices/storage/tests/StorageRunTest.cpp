// hostfw as a program with --fs and --disk: an image lists a host directory, writes a file into
// it through the file protocol, and finds the disk and its partition.
#include "StorageTestSupport.h"

#include <cstdio>
#include <sys/wait.h>

namespace {

using namespace storagetest;

struct RunResult {
  int         Code = -1;
  std::string Out;
};

RunResult
RunHostfw (const std::string &Arguments, const std::string &ErrorFile)
{
  std::string Command = std::string ("timeout 60 '") + HOSTFW_PROGRAM + "' --no-drivers --clock virtual " + Arguments +
                        " '" + STORAGE_APP + "' </dev/null 2>'" + ErrorFile + "'";
  RunResult Result;
  FILE *Pipe = popen (Command.c_str (), "r");
  if (Pipe == nullptr) {
    return Result;
  }
  char Buffer[512];
  while (fgets (Buffer, sizeof (Buffer), Pipe) != nullptr) {
    Result.Out += Buffer;
  }
  int Status  = pclose (Pipe);
  Result.Code = WIFEXITED (Status) ? WEXITSTATUS (Status) : -1;
  std::string Clean;
  for (char Char : Result.Out) {
    if (Char != '\r') {
      Clean += Char;
    }
  }
  Result.Out = Clean;
  return Result;
}

TEST (StorageRun, AnImageUsesTheDirectoryAndTheDisk)
{
  ScratchDirectory Scratch;
  std::string      Volume = Scratch / "volume";
  ASSERT_EQ (mkdir (Volume.c_str (), 0755), 0);
  WriteHostFile (Volume + "/Hello.TXT", "hi");
  ASSERT_EQ (mkdir ((Volume + "/Sub").c_str (), 0755), 0);

  // One MBR partition of 128 blocks at block 64 on a disk of 2048 blocks.
  std::string Disk (2048 * 512, '\0');
  Disk[446 + 4] = (char)0x83;
  Disk[446 + 8] = 64;
  Disk[446 + 12] = (char)128;
  Disk[510] = 0x55;
  Disk[511] = (char)0xAA;
  WriteHostFile (Scratch / "disk.img", Disk);

  RunResult Result = RunHostfw ("--fs '" + Volume + "' --disk '" + (Scratch / "disk.img") + "'", Scratch / "stderr.txt");
  EXPECT_EQ (Result.Code, 0) << ReadHostFile (Scratch / "stderr.txt");
  const char *Expected = "fs 0\n"
                         "  Hello.TXT 20 2\n"
                         "  Sub 10 0\n"
                         "  wrote 0x0\n"
                         "  read written by StorageApp\n"
                         "blk 0 2047 0\n"
                         "blk 1 127 1\n";
  EXPECT_EQ (Result.Out, Expected);
  EXPECT_EQ (ReadHostFile (Volume + "/made/by-image.txt"), "written by StorageApp");
}

}  // namespace
