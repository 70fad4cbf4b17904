// hostfw as a program: an image finds every platform driver by its binding and names, the
// partition driver on the disk with its children, and disconnects and reconnects the disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct RunResult {
  int         Code = -1;
  std::string Out;
};

RunResult
RunHostfw (const std::string &Arguments)
{
  std::string Command = std::string ("timeout 60 '") + HOSTFW_PROGRAM + "' --no-drivers --clock virtual --strict " +
                        Arguments + " '" + DRIVERS_APP + "' </dev/null 2>/dev/null";
  RunResult Result;
  FILE     *Pipe = popen (Command.c_str (), "r");
  if (Pipe == nullptr) {
    return Result;
  }
  char Buffer[512];
  while (fgets (Buffer, sizeof (Buffer), Pipe) != nullptr) {
    for (const char *Char = Buffer; *Char != 0; Char++) {
      if (*Char != '\r') {
        Result.Out += *Char;
      }
    }
  }
  int Status  = pclose (Pipe);
  Result.Code = WIFEXITED (Status) ? WEXITSTATUS (Status) : -1;
  return Result;
}

TEST (DriversRun, AnImageSeesTheDriversAndTheirChildren)
{
  char Template[] = "/tmp/hostfw-drivers-run-XXXXXX";
  ASSERT_NE (mkdtemp (Template), nullptr);
  std::string Scratch = Template;
  // Two MBR partitions of 128 blocks on a disk of 2048 blocks.
  std::string Disk (2048 * 512, '\0');
  for (int Slot = 0; Slot < 2; Slot++) {
    size_t Record       = 446 + 16 * Slot;
    Disk[Record + 4]    = (char)0x83;
    Disk[Record + 8]    = (char)(Slot == 0 ? 64 : 192);
    Disk[Record + 12]   = (char)128;
  }
  Disk[510] = 0x55;
  Disk[511] = (char)0xAA;
  std::ofstream (Scratch + "/disk.img", std::ios::binary) << Disk;

  RunResult Result = RunHostfw ("--fs '" + Scratch + "' --disk '" + Scratch + "/disk.img'");
  [[maybe_unused]] int Ignored = system (("rm -rf '" + Scratch + "'").c_str ());
  EXPECT_EQ (Result.Code, 0) << Result.Out;
  for (const char *Line : {
         "driver Hosted Console Driver (firmware)\n",
         "driver Host Directory File System Driver (firmware)\n",
         "driver Disk Image Block I/O Driver (firmware)\n",
         "driver GPT and MBR Partition Driver (firmware)\n",
         "driver Unicode Collation Driver (firmware)\n",
         "driver HII Database Driver (firmware)\n",
         "driver Device Path Protocols Driver (firmware)\n",
         "disk by GPT and MBR Partition Driver\n  child MBR partition 1\n  child MBR partition 2\n",
         // Already started: nothing new; stopped and started again: the same two partitions.
         "connect error 0x0e\ndisconnect success 0x00\npartitions 0\nreconnect success 0x00\npartitions 2\n",
       }) {
    EXPECT_NE (Result.Out.find (Line), std::string::npos) << Line << "in:\n" << Result.Out;
  }
}

}  // namespace
