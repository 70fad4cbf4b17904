// The entry every image exports: sets the image's globals, then runs the image's own entry.
#include <support/base/UefiBootServicesTableLib.h>

#if defined(FW_TARGET_HOST)
#define FW_EXPORT __attribute__ ((visibility ("default")))
#else
#define FW_EXPORT
#endif

extern "C" FW_EXPORT EFI_STATUS EFIAPI
EfiMain (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  gImageHandle = ImageHandle;
  gST          = SystemTable;
  gBS          = SystemTable->BootServices;
  gRT          = SystemTable->RuntimeServices;
  return ImageEntryPoint (ImageHandle, SystemTable);
}
