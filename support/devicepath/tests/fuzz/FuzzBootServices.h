// The boot services a fuzz target needs: pool over malloc, so the address sanitizer sees every
// overrun, and the leak sanitizer every pool buffer a conversion forgets.
#pragma once

#include <Uefi.h>

#include <support/base/UefiBootServicesTableLib.h>

#include <cstdlib>
#include <cstring>

namespace devpath_fuzz {

inline EFI_STATUS EFIAPI
FuzzAllocatePool (EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer)
{
  *Buffer = std::malloc (Size == 0 ? 1 : Size);
  if (*Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memset (*Buffer, 0xA5, Size);   // fresh pool is not zero
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI
FuzzFreePool (VOID *Buffer)
{
  std::free (Buffer);
  return EFI_SUCCESS;
}

inline void
FuzzInstallBootServices ()
{
  static EFI_BOOT_SERVICES BootServices;
  BootServices.AllocatePool = FuzzAllocatePool;
  BootServices.FreePool     = FuzzFreePool;
  gBS = &BootServices;
}

// A property that must hold: a failure is a crash the fuzzer reports with its input.
#define FUZZ_CHECK(Condition) \
  do {                        \
    if (!(Condition)) {       \
      __builtin_trap ();      \
    }                         \
  } while (0)

}  // namespace devpath_fuzz
