// Fuzz target: arbitrary bytes as a UCS-2 <ConfigResp> for the browser's ConfigToBlock, with a
// block of the size the first byte gives. Progress must stay inside the string; a success
// writes only inside the block.
#include "FuzzServices.h"

#include "platform/browser/Browser.h"

#include <cstdlib>
#include <cstring>
#include <vector>

const CHAR8 *const gEfiCallerBaseName = "ConfigToBlockFuzz";

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  browserfuzz::Install ();
  if (Size == 0) {
    return 0;
  }
  UINTN               BlockSize = Data[0];
  std::vector<CHAR16> Text ((Size - 1) / 2 + 1, 0);
  std::memcpy (Text.data (), Data + 1, ((Size - 1) / 2) * 2);
  std::vector<UINT8> Block (BlockSize);
  UINTN              Given    = BlockSize;
  EFI_STRING         Progress = nullptr;
  EFI_STATUS Status = gBrowserConfigRouting.ConfigToBlock (&gBrowserConfigRouting, Text.data (), Block.data (), &Given,
                                                           &Progress);
  if (Progress < Text.data () || Progress > Text.data () + Text.size ()) {
    std::abort ();
  }
  if (Status == EFI_BUFFER_TOO_SMALL && Given <= BlockSize) {
    std::abort ();   // too small, yet the size asked for fits
  }
  if (Status == EFI_SUCCESS && BlockSize != 0 && Given >= BlockSize) {
    std::abort ();   // the highest byte written lies outside the block
  }
  // The request the response would answer converts back.
  if (Status == EFI_SUCCESS) {
    EFI_STRING Config = nullptr;
    gBrowserConfigRouting.BlockToConfig (&gBrowserConfigRouting, Text.data (), Block.data (), Block.size (), &Config,
                                         &Progress);
    std::free (Config);
  }
  return 0;
}
