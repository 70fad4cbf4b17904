// The HII protocol pointers of the image.
#include <hii/HiiLib.h>

#include <support/base/UefiBootServicesTableLib.h>

EFI_HII_DATABASE_PROTOCOL       *gHiiDatabase      = NULL;
EFI_HII_STRING_PROTOCOL         *gHiiString        = NULL;
EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting = NULL;
EFI_HII_FONT_PROTOCOL           *gHiiFont          = NULL;
EFI_HII_IMAGE_PROTOCOL          *gHiiImage         = NULL;

namespace {

template <typename Protocol>
Protocol *
HiiLocate (EFI_GUID *Guid)
{
  VOID *Interface = NULL;
  if (EFI_ERROR (gBS->LocateProtocol (Guid, NULL, &Interface))) {
    return NULL;
  }
  return static_cast<Protocol *> (Interface);
}

}  // namespace

EFI_STATUS
HiiLibInitialize ()
{
  gHiiDatabase      = HiiLocate<EFI_HII_DATABASE_PROTOCOL> (&gEfiHiiDatabaseProtocolGuid);
  gHiiString        = HiiLocate<EFI_HII_STRING_PROTOCOL> (&gEfiHiiStringProtocolGuid);
  gHiiConfigRouting = HiiLocate<EFI_HII_CONFIG_ROUTING_PROTOCOL> (&gEfiHiiConfigRoutingProtocolGuid);
  gHiiFont          = HiiLocate<EFI_HII_FONT_PROTOCOL> (&gEfiHiiFontProtocolGuid);
  gHiiImage         = HiiLocate<EFI_HII_IMAGE_PROTOCOL> (&gEfiHiiImageProtocolGuid);
  return (gHiiDatabase != NULL && gHiiString != NULL) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

BOOLEAN
HiiLibReady ()
{
  if (gHiiDatabase == NULL || gHiiString == NULL) {
    HiiLibInitialize ();
  }
  return gHiiDatabase != NULL && gHiiString != NULL;
}
