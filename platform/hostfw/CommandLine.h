// hostfw's command line: hostfw [options] [IMAGE [ARGS...]].
#pragma once

#include "core/Core.h"

#include <string>
#include <vector>

namespace hostfw {

enum class CommandLineResult { Run, Help, UsageError };

// Parses Arguments (without the program name) into Opts; a usage error leaves its message in Error.
CommandLineResult ParseCommandLine (const std::vector<std::string> &Arguments, Options &Opts, std::string &Error);

// The text of --help.
std::string UsageText ();

// IMAGE's load options: the image's file name, then each argument after one blank, an argument
// with a blank (or an empty one) in double quotes; UTF-8 in, UCS-2 out, NUL-terminated.
std::u16string ImageCommandLine (const std::string &ImageFileName, const std::vector<std::string> &Arguments);

}  // namespace hostfw
