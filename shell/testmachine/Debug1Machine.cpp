// The Debug1 command tests' configuration of the machine.
#include "shell/testmachine/Debug1Machine.h"

namespace debug1test {

// Must stay equal to kTestGuidText, which spells the same value as text: change both together.
EFI_GUID kTestGuid = { 0x12345678, 0x1234, 0x5678, { 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45, 0x67 } };
const char16_t *kTestGuidText = u"12345678-1234-5678-9ABC-DEF001234567";

void
Debug1Test::SetUp ()
{
  VarsPath                      = SecondVolume / "vars.bin";
  // Positional initialisers follow the field order of SHELL_MACHINE; the false here is NoReboot.
  shelltest::SHELL_MACHINE Machine = { { FirstVolume.Path }, Disks, Keys, VarsPath, false, DeviceValues };
  Machine.Decompress            = true;
  Machine.Groups                = { ShellGroupDebug1 };
  Boot (Machine);
}

}  // namespace debug1test
