// Files named on the command line: opened without blocking (a FIFO or a device never stalls the
// boot), a regular file required, and no more read than their format allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostfw {

enum class RegularFileResult { Read, Missing, Failed };

// Reads Path whole when it is a regular file of at most MaxSize bytes. Missing: no such file (a
// symbolic link to nothing is Failed). Failed: Error says why, starting with the path.
RegularFileResult RegularFileRead (const std::string &Path, size_t MaxSize, std::vector<uint8_t> *Bytes,
                                   std::string *Error);

// Opens Path for reading as above and returns the descriptor (blocking again), or -1 with
// Error. Size (optional) receives the file's size.
int RegularFileOpen (const std::string &Path, std::string *Error, uint64_t *Size = nullptr);

}  // namespace hostfw
