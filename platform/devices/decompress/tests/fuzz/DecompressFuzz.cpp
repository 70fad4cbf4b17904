// The decoder over any bytes: GetInfo, then Decompress into buffers of exactly the sizes asked
// for (heap blocks, so the sanitizer sees any access past them). Every status is fine; a crash,
// a read past the input or a write past the destination is not.
#include "devices/decompress/Decompress.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  if (Size > UINT32_MAX) {
    return 0;
  }
  // A copy of exactly Size bytes: the input buffer itself may be larger.
  std::vector<uint8_t> Source (Data, Data + Size);
  UINT32               DestinationSize, ScratchSize;
  if (hostfw::DecompressGetInfo (Source.data (), (UINT32)Size, &DestinationSize, &ScratchSize) != EFI_SUCCESS) {
    return 0;
  }
  // The stated size is the input's to choose: keep the fuzzer's memory bounded.
  if (DestinationSize > (16U << 20)) {
    return 0;
  }
  std::vector<uint8_t> Destination (DestinationSize);
  std::vector<uint8_t> Scratch (ScratchSize);
  hostfw::DecompressStream (Source.data (), (UINT32)Size, Destination.data (), DestinationSize, Scratch.data (),
                            ScratchSize);
  return 0;
}
