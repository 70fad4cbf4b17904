// The machine of the level-2 command tests.
#include "Level2Machine.h"

#include "devices/hii/Hii.h"

#include <hii/HiiLib.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/commands/groups/ShellCommandGroups.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace shelltest {

void
Level2Test::BootLevel2 (const SHELL_MACHINE &Machine)
{
  Boot (Machine);
  hostfw::HiiInstall ();
  ASSERT_EQ (HiiLibInitialize (), EFI_SUCCESS);
  const ShellCommandGroup &Group = ShellCommandGroups[ShellGroupLevel2];
  ShellCommandGroupHiiHandle[ShellGroupLevel2] = HiiAddPackageList (&Group.PackageListGuid, gImageHandle, Group.Package);
  ASSERT_NE (ShellCommandGroupHiiHandle[ShellGroupLevel2], nullptr);
  mSeen = 0;
}

void
Level2Test::TearDown ()
{
  ShellCommandGroupHiiHandle[ShellGroupLevel2] = nullptr;
  if (Parameters != nullptr) {
    Parameters->Argv = nullptr;
    Parameters->Argc = 0;
  }
  ShellFilesTest::TearDown ();
}

SHELL_STATUS
Level2Test::Run (ShellCommandHandler Handler, const std::string &Line)
{
  mWords.clear ();
  size_t Start = 0;
  while (Start < Line.size ()) {
    size_t End = Line.find (' ', Start);
    if (End == std::string::npos) {
      End = Line.size ();
    }
    if (End > Start) {
      mWords.push_back (Wide (Line.substr (Start, End - Start)));
    }
    Start = End + 1;
  }
  mArgv.clear ();
  for (auto &Word : mWords) {
    mArgv.push_back (reinterpret_cast<CHAR16 *> (Word.data ()));
  }
  Parameters->Argv   = mArgv.data ();
  Parameters->Argc   = mArgv.size ();
  SHELL_STATUS Result = Handler (nullptr, gST);
  EndCommandLine ();
  std::string All = Output ();
  Out   = All.substr (mSeen);
  mSeen = All.size ();
  return Result;
}

void
Level2Test::ChangeTo (const std::string &Path)
{
  ASSERT_EQ (Shell->SetCurDir (nullptr, reinterpret_cast<const CHAR16 *> (Wide (Path).c_str ())), EFI_SUCCESS);
}

}  // namespace shelltest
