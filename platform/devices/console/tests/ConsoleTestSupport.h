// A console installed over in-memory files, for the console's tests.
#pragma once

#include "devices/console/ConsoleImpl.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace hostfw {

// An in-memory file whose bytes a test reads back.
class MemoryFile {
public:
  MemoryFile () : mFd (memfd_create ("console-test", 0)) {}
  ~MemoryFile () { close (mFd); }
  int Fd () const { return mFd; }
  std::string Text () const
  {
    std::string Bytes;
    char        Buffer[4096];
    off_t       Offset = 0;
    for (;;) {
      ssize_t Size = pread (mFd, Buffer, sizeof (Buffer), Offset);
      if (Size <= 0) {
        return Bytes;
      }
      Bytes.append (Buffer, (size_t)Size);
      Offset += Size;
    }
  }
  // The bytes written since the last call.
  std::string TakeNew ()
  {
    std::string All  = Text ();
    std::string New  = All.substr (mTaken);
    mTaken           = All.size ();
    return New;
  }

private:
  int    mFd;
  size_t mTaken = 0;
};

// A machine with the console only. Strict: any misuse of a service fails the test.
class ConsoleFixture : public ::testing::Test {
protected:
  void StartMachine ()
  {
    Options Opts;
    Opts.Strict = true;
    CoreInitialize (Opts);
  }
  void InstallConsole (CONSOLE_CONFIG Config)
  {
    ConsoleInstallWith (Config);
    EFI_SYSTEM_TABLE *Table = SystemTable ();
    ASSERT_NE (Table, nullptr);
    Out  = Table->ConOut;
    Err  = Table->StdErr;
    In   = Table->ConIn;
    InEx = ConsoleInExProtocol ();
  }
  void TearDown () override
  {
    ConsoleFinish ();
    CoreTeardown ();
  }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL   *Out  = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL   *Err  = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL    *In   = nullptr;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InEx = nullptr;
};

}  // namespace hostfw
