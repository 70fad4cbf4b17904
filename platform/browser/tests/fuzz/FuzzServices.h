// The few boot services the browser's code reaches in a fuzz run: pool memory over malloc, and
// no protocols at all.
#pragma once

#include <support/base/UefiBootServicesTableLib.h>

#include <cstdlib>

namespace browserfuzz {

inline EFI_STATUS EFIAPI
AllocatePool (EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer)
{
  *Buffer = std::malloc (Size == 0 ? 1 : Size);
  return *Buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI
FreePool (VOID *Buffer)
{
  std::free (Buffer);
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI
LocateProtocol (EFI_GUID *, VOID *, VOID **Interface)
{
  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

inline EFI_STATUS EFIAPI
HandleProtocol (EFI_HANDLE, EFI_GUID *, VOID **Interface)
{
  *Interface = nullptr;
  return EFI_UNSUPPORTED;
}

inline void
Install ()
{
  static EFI_BOOT_SERVICES Services;
  static EFI_SYSTEM_TABLE  Table;
  Services.AllocatePool   = AllocatePool;
  Services.FreePool       = FreePool;
  Services.LocateProtocol = LocateProtocol;
  Services.HandleProtocol = HandleProtocol;
  Table.BootServices      = &Services;
  gBS                     = &Services;
  gST                     = &Table;
}

}  // namespace browserfuzz
