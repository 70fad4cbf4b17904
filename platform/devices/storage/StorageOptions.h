// The storage device's options: Opts.Device<StorageOptions> () (core/Core.h).
#pragma once

#include <string>
#include <vector>

namespace hostfw {

struct StorageOptions {
  std::vector<std::string> FileSystems;   // --fs DIR, in order
  std::vector<std::string> Disks;         // --disk IMG, in order
};

}  // namespace hostfw
