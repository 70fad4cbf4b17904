// The console's options: Opts.Device<ConsoleOptions> () (core/Core.h).
#pragma once

#include <Uefi.h>

#include <string>

namespace hostfw {

struct ConsoleOptions {
  std::string ScreenFile;    // --screen FILE
  std::string KeysFile;      // --keys FILE: scripted key strokes
  UINTN       Columns = 0;   // --mode COLSxROWS; 0: the terminal's, else 80x25
  UINTN       Rows    = 0;
};

}  // namespace hostfw
