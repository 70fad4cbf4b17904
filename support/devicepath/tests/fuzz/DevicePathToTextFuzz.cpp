// Fuzz target: arbitrary bytes as a device path of known size. The first byte picks the
// DisplayOnly and AllowShortcuts switches. Checks: no read past the buffer, validation and the
// text agree, a valid path copies exactly, and the text reads back to a valid path.
#include "FuzzBootServices.h"

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>

#include <vector>

using namespace devpath_fuzz;

const CHAR8 *const gEfiCallerBaseName = "DevicePathToTextFuzz";

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  FuzzInstallBootServices ();
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  if (Size < 1) {
    return 0;
  }
  BOOLEAN DisplayOnly    = (Data[0] & 1) != 0;
  BOOLEAN AllowShortcuts = (Data[0] & 2) != 0;
  // The path in a buffer of its exact size: any read beyond it is a sanitizer report.
  std::vector<uint8_t>      Buffer (Data + 1, Data + Size);
  Buffer.shrink_to_fit ();
  UINTN                     BufferSize = Buffer.size ();
  EFI_DEVICE_PATH_PROTOCOL *Path       = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Buffer.data ());
  if (BufferSize == 0) {
    FUZZ_CHECK (DevicePathToTextBounded (Path, 0, DisplayOnly, AllowShortcuts) == nullptr);
    return 0;
  }

  UINTN PathSize = GetDevicePathSizeBounded (Path, BufferSize);
  FUZZ_CHECK (PathSize <= BufferSize);
  FUZZ_CHECK ((PathSize != 0) == (ValidateDevicePathBounded (Path, BufferSize) != 0));
  if (PathSize != 0) {
    FUZZ_CHECK (GetDevicePathSize (Path) == PathSize);
    EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePathBounded (Path, BufferSize);
    FUZZ_CHECK (Copy != nullptr && std::memcmp (Copy, Path, PathSize) == 0);
    EFI_DEVICE_PATH_PROTOCOL *Twice = AppendDevicePath (Copy, Path);
    FUZZ_CHECK (Twice != nullptr && GetDevicePathSize (Twice) == 2 * PathSize - END_DEVICE_PATH_LENGTH);
    FreePool (Twice);
    FreePool (Copy);
  }

  CHAR16 *Text = DevicePathToTextBounded (Path, BufferSize, DisplayOnly, AllowShortcuts);
  FUZZ_CHECK ((Text != nullptr) == (PathSize != 0));
  if (Text != nullptr) {
    EFI_DEVICE_PATH_PROTOCOL *Back = DevicePathFromText (Text);
    // Any text this library writes reads back (an empty text is no path at all).
    FUZZ_CHECK ((Back != nullptr) == (Text[0] != 0));
    if (Back != nullptr) {
      FUZZ_CHECK (GetDevicePathSize (Back) != 0);
    }
    FreePool (Back);
    FreePool (Text);
  }

  // The first node alone, when it lies within the buffer.
  if (BufferSize >= sizeof (EFI_DEVICE_PATH_PROTOCOL) && DevicePathNodeLength (Path) <= BufferSize) {
    CHAR16 *NodeText = DevicePathNodeToText (Path, DisplayOnly, AllowShortcuts);
    FUZZ_CHECK ((NodeText != nullptr) == (DevicePathNodeLength (Path) >= sizeof (EFI_DEVICE_PATH_PROTOCOL)));
    FreePool (NodeText);
  }
  return 0;
}
