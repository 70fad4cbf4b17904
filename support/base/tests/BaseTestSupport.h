// Helpers of the base library's unit tests: one table row serves both string widths.
#pragma once

#include <string>

#include <support/base/BaseLib.h>

namespace FwBaseTest {

// An ASCII test text in the character width under test.
template <typename Char>
std::basic_string<Char>
Text (const char *Ascii)
{
  std::basic_string<Char> Result;
  for (; *Ascii != 0; Ascii++) {
    Result.push_back ((Char)(unsigned char)*Ascii);
  }
  return Result;
}

// The text of a buffer up to its NUL, shown as ASCII in failure messages.
template <typename Char>
std::string
Show (const Char *String)
{
  std::string Result;
  for (; *String != 0; String++) {
    Result.push_back (*String < 0x80 ? (char)*String : '?');
  }
  return Result;
}

}  // namespace FwBaseTest
