// Installs the five HII protocols on one handle of a new machine, and the pool helpers that give
// callers their results.
#include "devices/hii/HiiInternal.h"
#include "devices/drivers/PlatformDrivers.h"

namespace hostfw {

namespace {

EFI_HANDLE mHiiHandle = nullptr;

}  // namespace

EFI_HII_DATABASE_PROTOCOL       *HiiDatabaseProtocol () { return &hii::gHiiDatabase; }
EFI_HII_STRING_PROTOCOL         *HiiStringProtocol () { return &hii::gHiiString; }
EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRoutingProtocol () { return &hii::gHiiConfigRouting; }
EFI_HII_FONT_PROTOCOL           *HiiFontProtocol () { return &hii::gHiiFont; }
EFI_HII_IMAGE_PROTOCOL          *HiiImageProtocol () { return &hii::gHiiImage; }

EFI_HANDLE
HiiHandle ()
{
  return mHiiHandle;
}

void
HiiInstall ()
{
  // A new machine starts with an empty database.
  hii::DatabaseReset ();
  hii::KeyboardReset ();
  hii::ImagePackageListsReset ();
  mHiiHandle = nullptr;
  if (BootServices () == nullptr) {
    return;
  }
  ImageHooksAdd (IMAGE_HOOKS { .Loaded = HiiImageLoaded, .Unloading = HiiUninstallImagePackageList });
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = CoreInstallMultipleProtocolInterfaces (
    &Handle, &gEfiHiiDatabaseProtocolGuid, &hii::gHiiDatabase, &gEfiHiiStringProtocolGuid, &hii::gHiiString,
    &gEfiHiiConfigRoutingProtocolGuid, &hii::gHiiConfigRouting, &gEfiHiiFontProtocolGuid, &hii::gHiiFont,
    &gEfiHiiImageProtocolGuid, &hii::gHiiImage, nullptr);
  if (EFI_ERROR (Status)) {
    DebugLog ("hii: installing the protocols failed (0x%llx)", (unsigned long long)Status);
    return;
  }
  mHiiHandle = Handle;
  PlatformDriverManage (gHiiDriver, Handle, &gEfiHiiDatabaseProtocolGuid,
                        "HII database, strings, configuration routing, fonts and images");
}

const PLATFORM_DRIVER gHiiDriver = ServiceDriver ("HiiDatabase", u"HII Database Driver");

HOSTFW_DEVICE (mHii) = DEVICE { .Name = "hii", .Order = DEVICE_ORDER_HII, .Install = HiiInstall, .Drivers = { &gHiiDriver } };

namespace hii {

void *
PoolAllocate (size_t Size)
{
  VOID *Buffer = nullptr;
  if (EFI_ERROR (CoreAllocatePool (EfiBootServicesData, Size, &Buffer))) {
    return nullptr;
  }
  return Buffer;
}

void
PoolFree (void *Buffer)
{
  if (Buffer != nullptr) {
    CoreFreePool (Buffer);
  }
}

CHAR16 *
PoolString (std::u16string_view Text)
{
  auto *Copy = static_cast<CHAR16 *> (PoolAllocate ((Text.size () + 1) * sizeof (CHAR16)));
  if (Copy != nullptr) {
    std::memcpy (Copy, Text.data (), Text.size () * sizeof (CHAR16));
    Copy[Text.size ()] = 0;
  }
  return Copy;
}

}  // namespace hii

}  // namespace hostfw
