// A machine for the console unit tests: hostfw's core and devices with a virtual screen and
// scripted keys, the shell's string package, the reduced shell protocol and, when asked, the
// console logger in front of the console.
#pragma once

#include "ConsoleTestShell.h"

#include <shell/app/ConsoleLogger.h>
#include <shell/app/LineEditor.h>
#include <shell/app/ShellInfo.h>

#include "HiiTestSupport.h"
#include "devices/console/Console.h"

#include <ConsoleTestStrings.h>
#include <hii/HiiLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <string>
#include <vector>

namespace consoletest {

// Builds the machine a console test runs on and takes it down again. Start turns a SETUP, whose
// defaults give an 80 by 25 screen with the logger, into a running console, and TearDown undoes
// the steps in reverse order. Print, Screen and ReadLine work on that console, so a test calls
// Start first.
struct SETUP {
  UINTN                          Columns = 80;
  UINTN                          Rows    = 25;
  std::string                    Keys;
  bool                           Logger  = true;
  // Null starts the shell without a current directory.
  const char16_t                *CurrentDirectory = u"FS0:\\";
  std::vector<CONSOLE_TEST_FILE> Files;
};

inline constexpr EFI_GUID kStringsGuid = { 0x6C1F0B52, 0x3E7A, 0x4D19, { 0x9B, 0x2E, 0x51, 0x0A, 0xC4, 0x7D, 0x83, 0x16 } };

class ShellConsoleTest : public ::testing::Test {
protected:
  void
  Start (const SETUP &Setup)
  {
    hiitest::MACHINE_SETUP Machine;
    Machine.Columns = Setup.Columns;
    Machine.Rows    = Setup.Rows;
    Machine.Keys    = Setup.Keys;
    hiitest::StartMachine (Machine);
    // Clears what an earlier test left; ConsoleInfo stays null unless the logger is installed
    // below, which TearDown relies on.
    ShellInfoObject = {};
    ShellInfoObject.ShellHiiHandle = HiiAddPackageList (&kStringsGuid, nullptr, ConsoleTestStrings);
    ASSERT_NE (ShellInfoObject.ShellHiiHandle, nullptr);
    ASSERT_EQ (ConsoleTestShellStart (Setup.CurrentDirectory, Setup.Files.data (), Setup.Files.size ()), EFI_SUCCESS);
    if (Setup.Logger) {
      ASSERT_EQ (ConsoleLoggerInstall (3, gImageHandle, &ShellInfoObject.ConsoleInfo), EFI_SUCCESS);
    }
    mStarted = true;
  }

  void
  TearDown () override
  {
    // Tests that loop over cases call TearDown themselves, and the framework calls it once more at
    // the end; the flag turns that second call into nothing.
    if (!mStarted) {
      return;
    }
    mStarted = false;
    ShellLineEditorFreeHistory ();
    if (ShellInfoObject.ConsoleInfo != nullptr) {
      ConsoleLoggerUninstall (ShellInfoObject.ConsoleInfo);
      ShellInfoObject.ConsoleInfo = nullptr;
    }
    ConsoleTestShellStop ();
    HiiRemovePackageList (ShellInfoObject.ShellHiiHandle);
    hiitest::StopMachine ();
  }

  CONSOLE_INFO *
  Logger ()
  {
    return ShellInfoObject.ConsoleInfo;
  }

  std::vector<std::string>
  Screen ()
  {
    return hostfw::ConsoleScreenRows ();
  }

  void
  Print (const char16_t *Text)
  {
    gST->ConOut->OutputString (gST->ConOut, (CHAR16 *)Text);
  }

  // One line through the editor, with the console's cursor where it is.
  std::u16string
  ReadLine (EFI_STATUS *Status = nullptr, UINTN BufferSize = 4000)
  {
    // Filled with a non-zero value, so the NUL that ends the line has to come from the editor.
    std::vector<CHAR16> Buffer (BufferSize / 2 + 1, 0x5A5A);
    UINTN               Size   = BufferSize;
    EFI_STATUS          Result = ShellLineEditorRead (nullptr, &Size, Buffer.data ());
    if (Status != nullptr) {
      *Status = Result;
    }
    // In bytes, as the editor returned it.
    mLastSize = Size;
    return std::u16string (Buffer.data ());
  }

  UINTN mLastSize = 0;

private:
  bool mStarted = false;
};

}  // namespace consoletest
