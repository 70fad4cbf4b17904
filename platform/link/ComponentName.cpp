// The names of the Link driver's two drivers, in English, through both component name protocols.
#include "platform/link/Link.h"

#include <Protocol/ComponentName.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

struct DRIVER_NAMES {
  EFI_COMPONENT_NAME2_PROTOCOL  Name2;
  EFI_COMPONENT_NAME_PROTOCOL   Name;
  const CHAR16                 *Text;
};

EFI_STATUS EFIAPI GetDriverName2 (EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName);
EFI_STATUS EFIAPI GetDriverName1 (EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName);

EFI_STATUS EFIAPI
GetControllerName (EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *, CHAR16 **)
{
  return EFI_UNSUPPORTED;
}

DRIVER_NAMES mNames[] = {
  { { GetDriverName2, GetControllerName, (CHAR8 *)"en" }, { GetDriverName1, GetControllerName, (CHAR8 *)"eng" },
    u"Managed Network Driver" },
  { { GetDriverName2, GetControllerName, (CHAR8 *)"en" }, { GetDriverName1, GetControllerName, (CHAR8 *)"eng" },
    u"ARP Network Service Driver" },
};

EFI_STATUS
Answer (const DRIVER_NAMES *Names, const CHAR8 *Language, const CHAR8 *Supported, CHAR16 **DriverName)
{
  if (Language == NULL || DriverName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (AsciiStrCmp (Language, Supported) != 0) {
    return EFI_UNSUPPORTED;
  }
  *DriverName = (CHAR16 *)Names->Text;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
GetDriverName2 (EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName)
{
  for (const DRIVER_NAMES &Names : mNames) {
    if (&Names.Name2 == This) {
      return Answer (&Names, Language, "en", DriverName);
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI
GetDriverName1 (EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName)
{
  for (const DRIVER_NAMES &Names : mNames) {
    if (&Names.Name == This) {
      return Answer (&Names, Language, "eng", DriverName);
    }
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace

EFI_STATUS
LinkInstallNames (EFI_HANDLE MnpHandle, EFI_HANDLE ArpHandle)
{
  EFI_HANDLE Handles[] = { MnpHandle, ArpHandle };
  for (UINTN Index = 0; Index < 2; Index++) {
    EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (&Handles[Index], &gEfiComponentName2ProtocolGuid,
                                                                &mNames[Index].Name2, &gEfiComponentNameProtocolGuid,
                                                                &mNames[Index].Name, NULL);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}
