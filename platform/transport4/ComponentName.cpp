// The driver's name, in English, through both component name protocols.
#include "platform/transport4/Transport4.h"

#include <support/UefiLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

ENGLISH_DRIVER_NAME mName = EnglishDriverName (u"Transport4 UDP4, DHCP4 and DNS4 Driver");

}  // namespace

EFI_STATUS
Transport4InstallNames (EFI_HANDLE DriverHandle)
{
  return EnglishDriverNameInstall (&DriverHandle, &mName);
}
