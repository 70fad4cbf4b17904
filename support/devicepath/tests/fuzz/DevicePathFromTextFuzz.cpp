// Fuzz target: arbitrary text as a device path's text form (each input byte one character, up to
// the first NUL). Checks: every path built is valid, converts back to text, and no node exceeds
// its 16-bit length.
#include "FuzzBootServices.h"

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>

#include <vector>

using namespace devpath_fuzz;

const CHAR8 *const gEfiCallerBaseName = "DevicePathFromTextFuzz";

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  FuzzInstallBootServices ();
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  std::vector<CHAR16> Text;
  for (size_t Index = 0; Index < Size && Data[Index] != 0; Index++) {
    Text.push_back (Data[Index]);
  }
  Text.push_back (0);
  Text.shrink_to_fit ();

  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromText (Text.data ());
  FUZZ_CHECK ((Path != nullptr) || Text[0] == 0 || Text.size () > 0x8000);
  if (Path != nullptr) {
    UINTN PathSize = GetDevicePathSize (Path);
    FUZZ_CHECK (PathSize != 0);
    for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
      FUZZ_CHECK (DevicePathNodeLength (Node) >= sizeof (EFI_DEVICE_PATH_PROTOCOL));
    }
    for (BOOLEAN DisplayOnly : { FALSE, TRUE }) {
      CHAR16 *Back = DevicePathToTextBounded (Path, PathSize, DisplayOnly, !DisplayOnly);
      FUZZ_CHECK (Back != nullptr);
      FreePool (Back);
    }
    FreePool (Path);
  }

  EFI_DEVICE_PATH_PROTOCOL *Node = DevicePathNodeFromText (Text.data ());
  if (Node != nullptr) {
    FUZZ_CHECK (DevicePathNodeLength (Node) >= sizeof (EFI_DEVICE_PATH_PROTOCOL));
    CHAR16 *NodeText = DevicePathNodeToText (Node, FALSE, TRUE);
    FUZZ_CHECK (NodeText != nullptr);
    FreePool (NodeText);
    FreePool (Node);
  }
  return 0;
}
