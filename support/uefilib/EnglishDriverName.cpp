// A driver's English name through both component name protocols.
#include <support/UefiLib.h>

#include <support/base/BaseLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// The language must match Supported exactly. On success the caller gets a pointer into Names, not
// a copy, so it must not free the text; on failure *DriverName is not written.
EFI_STATUS
Answer (const ENGLISH_DRIVER_NAME *Names, const CHAR8 *Language, const CHAR8 *Supported, CHAR16 **DriverName)
{
  if (Language == nullptr || DriverName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (AsciiStrCmp (Language, Supported) != 0) {
    return EFI_UNSUPPORTED;
  }
  *DriverName = const_cast<CHAR16 *> (Names->Text);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI
EnglishDriverNameGet2 (EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName)
{
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // BASE_CR steps back from the embedded Name2 member to its ENGLISH_DRIVER_NAME, so This must
  // point into such a record. This protocol uses RFC 4646 tags, hence "en".
  return Answer (BASE_CR (This, ENGLISH_DRIVER_NAME, Name2), Language, "en", DriverName);
}

EFI_STATUS EFIAPI
EnglishDriverNameGet1 (EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName)
{
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The older protocol uses ISO 639-2 codes, hence "eng" for the same text.
  return Answer (BASE_CR (This, ENGLISH_DRIVER_NAME, Name), Language, "eng", DriverName);
}

EFI_STATUS EFIAPI
EnglishDriverNoControllerName (EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *, CHAR16 **)
{
  return EFI_UNSUPPORTED;
}

// The handle database stores the two interface pointers, so Names must stay in place while they
// are installed. If one interface fails to install, the call removes the other again.
EFI_STATUS
EnglishDriverNameInstall (EFI_HANDLE *Handle, ENGLISH_DRIVER_NAME *Names)
{
  return gBS->InstallMultipleProtocolInterfaces (Handle, &gEfiComponentName2ProtocolGuid, &Names->Name2,
                                                 &gEfiComponentNameProtocolGuid, &Names->Name, nullptr);
}
