// The driver's name, in English, through both component name protocols.
#include "platform/transport4/Transport4.h"

#include <Protocol/ComponentName.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr CHAR16 kDriverName[] = u"Transport4 UDP4, DHCP4 and DNS4 Driver";

EFI_STATUS
Answer (const CHAR8 *Language, const CHAR8 *Supported, CHAR16 **DriverName)
{
  if (Language == NULL || DriverName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (AsciiStrCmp (Language, Supported) != 0) {
    return EFI_UNSUPPORTED;
  }
  *DriverName = (CHAR16 *)kDriverName;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
GetDriverName2 (EFI_COMPONENT_NAME2_PROTOCOL *, CHAR8 *Language, CHAR16 **DriverName)
{
  return Answer (Language, "en", DriverName);
}

EFI_STATUS EFIAPI
GetDriverName1 (EFI_COMPONENT_NAME_PROTOCOL *, CHAR8 *Language, CHAR16 **DriverName)
{
  return Answer (Language, "eng", DriverName);
}

EFI_STATUS EFIAPI
GetControllerName2 (EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *, CHAR16 **)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
GetControllerName1 (EFI_COMPONENT_NAME_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *, CHAR16 **)
{
  return EFI_UNSUPPORTED;
}

EFI_COMPONENT_NAME2_PROTOCOL mName2 = { GetDriverName2, GetControllerName2, (CHAR8 *)"en" };
EFI_COMPONENT_NAME_PROTOCOL  mName1 = { GetDriverName1, GetControllerName1, (CHAR8 *)"eng" };

}  // namespace

EFI_STATUS
Transport4InstallNames (EFI_HANDLE DriverHandle)
{
  return gBS->InstallMultipleProtocolInterfaces (&DriverHandle, &gEfiComponentName2ProtocolGuid, &mName2,
                                                 &gEfiComponentNameProtocolGuid, &mName1, NULL);
}
