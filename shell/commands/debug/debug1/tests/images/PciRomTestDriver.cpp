// The driver image inside the option ROMs of the loadpcirom tests. Each start appends its file
// path (as loadpcirom named it) and ';' to the volatile variable "RomDriverStarts"; its driver
// binding refuses every controller but records the first probe in "RomDriverProbed".
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/LoadedImage.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "PciRomTestDriver";

namespace {

// Has to equal the kTestGuid that the tests read with; otherwise they find neither variable.
EFI_GUID mTestGuid = { 0x12345678, 0x1234, 0x5678, { 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45, 0x67 } };
// Without the non-volatile bit the variables don't outlive a reset. Both writers of this driver
// use the same set, as UEFI refuses to rewrite an existing variable with different attributes.
constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Each probe writes the same single byte, so only the existence of the variable tells the test
// anything. The refusal keeps the firmware from going on to RomStart.
EFI_STATUS EFIAPI
RomSupported (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *)
{
  UINT8 One = 1;
  gRT->SetVariable (const_cast<CHAR16 *> (u"RomDriverProbed"), &mTestGuid, kVolatile, 1, &One);
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
RomStart (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
RomStop (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, UINTN, EFI_HANDLE *)
{
  return EFI_UNSUPPORTED;
}

// Static because the installed protocol is this very object, used after the entry point has
// returned. The two NULL handles are filled in by ImageEntryPoint before the installation.
EFI_DRIVER_BINDING_PROTOCOL mBinding = { RomSupported, RomStart, RomStop, 0x10, NULL, NULL };

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *)
{
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  // The path is read as a file path node below, so its type and subtype are checked before the
  // cast.
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded)) ||
      Loaded->FilePath == NULL || Loaded->FilePath->Type != MEDIA_DEVICE_PATH ||
      Loaded->FilePath->SubType != MEDIA_FILEPATH_DP) {
    return EFI_NOT_FOUND;
  }
  UINT8  Starts[512];
  UINTN  Size   = sizeof (Starts);
  UINT32 Atts   = 0;
  // The first start finds no variable and begins an empty list; later starts append to what
  // earlier ones stored.
  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *> (u"RomDriverStarts"), &mTestGuid, &Atts, &Size, Starts))) {
    Size = 0;
  }
  const FILEPATH_DEVICE_PATH *File = reinterpret_cast<const FILEPATH_DEVICE_PATH *> (Loaded->FilePath);
  for (const CHAR16 *Name = File->PathName; *Name != 0 && Size + 4 <= sizeof (Starts); Name++) {
    // Starts is a byte array without CHAR16 alignment, so characters go in through CopyMem rather
    // than a CHAR16 pointer.
    CopyMem (Starts + Size, Name, sizeof (CHAR16));
    Size += sizeof (CHAR16);
  }
  const CHAR16 End = u';';
  CopyMem (Starts + Size, &End, sizeof (CHAR16));
  Size += sizeof (CHAR16);
  gRT->SetVariable (const_cast<CHAR16 *> (u"RomDriverStarts"), &mTestGuid, kVolatile, Size, Starts);
  mBinding.ImageHandle         = ImageHandle;
  mBinding.DriverBindingHandle = ImageHandle;
  // DriverBindingHandle already holds the image handle, so the protocol is added there and no new
  // handle is made.
  return gBS->InstallProtocolInterface (&mBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                        EFI_NATIVE_INTERFACE, &mBinding);
}
