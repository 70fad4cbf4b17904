// hostfw as a program: an image with the boot manager library refreshes the boot options of the
// machine, lists them and boots Boot0000, the removable-media default file on a directory; the
// variable file keeps the options for the next runs, in which hostfw's own boot manager path
// (an independent reader of the variables) boots BootNext, then BootOrder.
#include "BmTestSupport.h"

#include <cstdio>
#include <sys/wait.h>

using namespace bmtest;

namespace {

struct RUN_RESULT {
  int         Code = -1;
  std::string Out;
};

RUN_RESULT
RunHostfw (const std::string &Arguments, const std::string &Words, const std::string &ErrorFile, bool WithApp = true)
{
  std::string Image   = WithApp ? std::string (" '") + BM_BOOT_APP + "' " + Words : "";
  std::string Command = std::string ("timeout 60 '") + HOSTFW_PROGRAM + "' --no-drivers --clock virtual " + Arguments +
                        Image + " </dev/null 2>'" + ErrorFile + "'";
  RUN_RESULT Result;
  FILE *Pipe = popen (Command.c_str (), "r");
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

std::string
Text (const BYTES &Bytes)
{
  return std::string (Bytes.begin (), Bytes.end ());
}

TEST (BmBootRun, RefreshListAndBootThroughBootOrder)
{
  ScratchDirectory Scratch;
  WriteHostFile (Scratch / "volume/EFI/BOOT/BOOTAA64.EFI", ReadHostFile (BOOT_TARGET_APP));
  std::string Options = "--fs '" + (Scratch / "volume") + "' --vars '" + (Scratch / "vars.bin") + "'";
  RUN_RESULT First = RunHostfw (Options, "memtypes refresh list boot 0000 memtypes", Scratch / "stderr.txt");
  EXPECT_EQ (First.Code, 0) << Text (ReadHostFile (Scratch / "stderr.txt"));
  EXPECT_EQ (First.Out, "memtypes: none\n"
                        "Boot0000 UEFI Non-Block Boot Device\n"
                        "BootTargetApp ran as Boot0000\n"
                        "status: Success\n"
                        "memtypes: 10 entries\n");   // kept for the next boot, nine types and the end

  // The next run finds the option in the variable file; a refresh there changes nothing.
  RUN_RESULT Second = RunHostfw (Options, "refresh list boot 0000 boot 0001", Scratch / "stderr.txt");
  EXPECT_EQ (Second.Code, 0) << Text (ReadHostFile (Scratch / "stderr.txt"));
  EXPECT_EQ (Second.Out, "Boot0000 UEFI Non-Block Boot Device\n"
                         "BootTargetApp ran as Boot0000\n"
                         "status: Success\n"
                         "Boot0001: Not Found\n");

  // A second option, named by BootNext: hostfw's boot path boots it once, then BootOrder's first.
  RUN_RESULT Add = RunHostfw (Options, "addfile /EFI/BOOT/BOOTAA64.EFI bootnext 0001 list", Scratch / "stderr.txt");
  EXPECT_EQ (Add.Out, "added Boot0001\n"
                      "BootNext 0001: Success\n"
                      "Boot0000 UEFI Non-Block Boot Device\n"
                      "Boot0001 \\EFI\\BOOT\\BOOTAA64.EFI\n");
  RUN_RESULT Next = RunHostfw (Options, "", Scratch / "stderr.txt", false);
  EXPECT_EQ (Next.Code, 0) << Text (ReadHostFile (Scratch / "stderr.txt"));
  EXPECT_EQ (Next.Out, "BootTargetApp ran as Boot0001\n");
  RUN_RESULT Order = RunHostfw (Options, "", Scratch / "stderr.txt", false);
  EXPECT_EQ (Order.Code, 0) << Text (ReadHostFile (Scratch / "stderr.txt"));
  EXPECT_EQ (Order.Out, "BootTargetApp ran as Boot0000\n");
}

}  // namespace
