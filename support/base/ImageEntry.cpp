// The entry every image exports: sets the image's globals, then runs the image's own entry.
// Compiled into each image with its FW_IMAGE_NAME and kind (FW_IMAGE_KIND_DRIVER for drivers).
#include <support/base/UefiBootServicesTableLib.h>

#if defined(FW_TARGET_HOST)
#include <support/base/HostServices.h>

#define FW_EXPORT __attribute__ ((visibility ("default")))

#if defined(FW_IMAGE_KIND_DRIVER)
#define FW_IMAGE_SUBSYSTEM  HOST_IMAGE_SUBSYSTEM_BOOT_SERVICE_DRIVER
#else
#define FW_IMAGE_SUBSYSTEM  HOST_IMAGE_SUBSYSTEM_APPLICATION
#endif

#if !defined(FW_IMAGE_NAME)
#define FW_IMAGE_NAME  ""
#endif

// hostfw reads the image's kind and name from this note (the PE header carries them on AArch64).
__attribute__ ((section (".note.hostfw.image"), used, aligned (4)))
static const HOST_IMAGE_NOTE mHostImageNote = {
  sizeof (HOST_IMAGE_NOTE_OWNER),
  sizeof (HOST_IMAGE_NOTE_DESCRIPTOR),
  HOST_IMAGE_NOTE_TYPE,
  HOST_IMAGE_NOTE_OWNER,
  { FW_IMAGE_SUBSYSTEM, FW_IMAGE_NAME },
};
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
