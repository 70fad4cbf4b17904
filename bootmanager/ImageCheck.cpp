// The image check of the boot path. The one build-time switch between the two platforms' image
// kinds is BmIsPlatformImage below.
#include "BmInternal.h"

namespace {

constexpr UINT16 kDosSignature       = 0x5A4D;       // "MZ"
constexpr UINT32 kPeSignature        = 0x00004550;   // "PE\0\0"
constexpr UINTN  kPeHeaderOffsetAt   = 60;
constexpr UINTN  kPeHeadersNeeded    = 264;          // signature, file header, optional header to Subsystem and beyond
constexpr UINT16 kMachineAArch64     = 0xAA64;
constexpr UINT16 kMachineEbc         = 0x0EBC;
constexpr UINT16 kPe32Magic          = 0x10B;
constexpr UINT16 kPe32PlusMagic      = 0x20B;
constexpr UINT16 kSubsystemEfiApplication = 10;

constexpr UINT8  kElfClass64   = 2;
constexpr UINT8  kElfDataLsb   = 1;
constexpr UINT16 kElfSharedObject = 3;
#if defined(__aarch64__)
constexpr UINT16 kElfHostMachine = 183;   // EM_AARCH64
#else
constexpr UINT16 kElfHostMachine = 62;    // EM_X86_64
#endif

}  // namespace

BOOLEAN
BmIsAArch64PeApplication (const VOID *Buffer, UINTN Size)
{
  const UINT8 *Bytes = (const UINT8 *)Buffer;
  if (Bytes == NULL || Size < 64 || ReadUnaligned16 (Bytes) != kDosSignature) {
    return FALSE;
  }
  UINT32 PeOffset = ReadUnaligned32 (Bytes + kPeHeaderOffsetAt);
  if (PeOffset >= Size || (UINT64)PeOffset + kPeHeadersNeeded > Size) {
    return FALSE;
  }
  const UINT8 *Pe = Bytes + PeOffset;
  UINT16 Machine  = ReadUnaligned16 (Pe + 4);
  UINT16 Magic    = ReadUnaligned16 (Pe + 24);
  return ReadUnaligned32 (Pe) == kPeSignature && (Machine == kMachineAArch64 || Machine == kMachineEbc) &&
         (Magic == kPe32Magic || Magic == kPe32PlusMagic) && ReadUnaligned16 (Pe + 92) == kSubsystemEfiApplication;
}

BOOLEAN
BmIsHostImage (const VOID *Buffer, UINTN Size)
{
  const UINT8 *Bytes = (const UINT8 *)Buffer;
  return Bytes != NULL && Size >= 64 && Bytes[0] == 0x7F && Bytes[1] == 'E' && Bytes[2] == 'L' && Bytes[3] == 'F' &&
         Bytes[4] == kElfClass64 && Bytes[5] == kElfDataLsb && ReadUnaligned16 (Bytes + 16) == kElfSharedObject &&
         ReadUnaligned16 (Bytes + 18) == kElfHostMachine;
}

BOOLEAN
BmIsPlatformImage (const VOID *Buffer, UINTN Size)
{
#if defined(FW_TARGET_AARCH64)
  return BmIsAArch64PeApplication (Buffer, Size);
#else
  return BmIsHostImage (Buffer, Size);
#endif
}
