// Compression speed and ratio of the encoder over 4 MiB inputs: bytes out and MB/s, the best of
// a few runs. Figures only; nothing passes or fails.
#include <shell/commands/debug/compress/EfiCompress.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "CompressInputs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

const CHAR8 *const gEfiCallerBaseName = "CompressBench";

namespace {

// A zero-size request becomes one byte because malloc may return null for size 0, which would be
// reported here as out of resources.
EFI_STATUS EFIAPI
BenchAllocatePool (EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer)
{
  *Buffer = std::malloc (Size == 0 ? 1 : Size);
  return *Buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI
BenchFreePool (VOID *Buffer)
{
  std::free (Buffer);
  return EFI_SUCCESS;
}

// Static storage starts zeroed, and main fills in just the two pool services, so code under
// measurement that calls another service through gBS would jump through a null pointer.
EFI_BOOT_SERVICES mBootServices;

void
Measure (const char *Name, const std::vector<uint8_t> &Source)
{
  UINT64 Size = 0;
  // With no buffer and size 0 this call only yields the full size, so its status is ignored. If it
  // fails to allocate, Size stays 0 and the loop below reports the failure.
  EfiCompressBuffer (Source.data (), Source.size (), nullptr, &Size);
  std::vector<uint8_t> Output (Size);
  double               Best = 1e9;
  for (int Run = 0; Run < 3; Run++) {
    // Reset for each run, since the call overwrites it with the result's size.
    UINT64 Offered = Output.size ();
    auto   Start   = std::chrono::steady_clock::now ();
    if (EfiCompressBuffer (Source.data (), Source.size (), Output.data (), &Offered) != EFI_SUCCESS) {
      std::printf ("%s: compression failed\n", Name);
      return;
    }
    double Seconds = std::chrono::duration<double> (std::chrono::steady_clock::now () - Start).count ();
    Best           = Seconds < Best ? Seconds : Best;
  }
  // Speed counts input bytes in units of 10^6: 4194304 bytes in 0.5 s print as 8.4 MB/s.
  std::printf ("eficompress %-24s %8zu -> %8zu bytes (%5.1f%%), %6.1f MB/s\n", Name, Source.size (),
               Output.size (), 100.0 * (double)Output.size () / (double)Source.size (),
               (double)Source.size () / 1e6 / Best);
}

}  // namespace

int
main ()
{
  mBootServices.AllocatePool = BenchAllocatePool;
  mBootServices.FreePool     = BenchFreePool;
  gBS                        = &mBootServices;

  constexpr size_t kSize = 4 << 20;
  // One generator feeds the calls in turn, so reordering them changes the inputs and the figures.
  std::mt19937     Random (4);
  Measure ("4 MiB mixed text+binary", compressinputs::Mixed (Random, kSize));
  Measure ("4 MiB text", compressinputs::Text (Random, kSize));
  Measure ("4 MiB random", compressinputs::RandomBytes (Random, kSize));
  Measure ("4 MiB one byte", std::vector<uint8_t> (kSize, 0));
  return 0;
}
