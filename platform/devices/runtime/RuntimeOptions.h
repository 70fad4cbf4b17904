// The runtime services' options: Opts.Device<RuntimeOptions> () (core/Core.h).
#pragma once

#include <string>

namespace hostfw {

struct RuntimeOptions {
  std::string VarsFile;              // --vars FILE; empty: variables in memory only
  unsigned    VarsRefuseWrite = 0;   // --vars-refuse-write N; 0: none
};

}  // namespace hostfw
