// What ping and ifconfig share: the group's package.
#include "shell/commands/standard/network1/Network1Commands.h"

#include <shell/commands/strings/ShellCommandStrings.h>

namespace network1 {

EFI_HII_HANDLE
HiiHandle ()
{
  return ShellCommandGroupHiiHandle[ShellGroupNetwork1];
}

}   // namespace network1
