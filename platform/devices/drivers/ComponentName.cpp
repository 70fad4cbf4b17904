// Both component name protocols of the platform drivers: English names only, as "en" and "en-US"
// (version 2, RFC 4646 tags) and "eng" (version 1, ISO 639-2 codes).
#include "devices/drivers/PlatformDriversImpl.h"

namespace hostfw::drivers {

namespace {

// The longest language tag read from a caller; a longer one is no tag of ours.
constexpr size_t kMaxLanguageLength = 64;

CHAR8
AsciiLower (CHAR8 Char)
{
  return Char >= 'A' && Char <= 'Z' ? (CHAR8)(Char - 'A' + 'a') : Char;
}

bool
SameIgnoringCase (const CHAR8 *Left, const CHAR8 *Right, size_t Length)
{
  for (size_t Index = 0; Index < Length; Index++) {
    if (AsciiLower (Left[Index]) != AsciiLower (Right[Index])) {
      return false;
    }
  }
  return true;
}

// Version 1 takes the first three characters of Language (callers may point into a longer list
// of codes); version 2 the whole tag. Either is compared with each code of the driver's list.
bool
LanguageSupported (const CHAR8 *Language, bool Iso639)
{
  const CHAR8 *Supported = Iso639 ? gSupportedLanguages : gSupportedLanguages2;
  size_t       Length    = 0;
  while (Length <= kMaxLanguageLength && Language[Length] != 0 && !(Iso639 && Length == 3)) {
    Length++;
  }
  if (Length == 0 || Length > kMaxLanguageLength || (Iso639 && Length != 3)) {
    return false;
  }
  for (const CHAR8 *Code = Supported; *Code != 0;) {
    size_t CodeLength = 0;
    if (Iso639) {
      CodeLength = 3;
    } else {
      while (Code[CodeLength] != 0 && Code[CodeLength] != ';') {
        CodeLength++;
      }
    }
    if (CodeLength == Length && SameIgnoringCase (Code, Language, Length)) {
      return true;
    }
    Code += CodeLength;
    if (!Iso639 && *Code == ';') {
      Code++;
    }
  }
  return false;
}

DRIVER *
NameDriver (EFI_COMPONENT_NAME2_PROTOCOL *This, const char *Service, bool *Iso639)
{
  DRIVER *Driver = DriverOfComponentName (This, Iso639);
  if (Driver == nullptr) {
    Misuse ("%s called on %p, which is no component name protocol of hostfw", Service, (void *)This);
  }
  return Driver;
}

}  // namespace

EFI_STATUS EFIAPI
PlatformDriverGetDriverName (EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName)
{
  bool    Iso639 = false;
  DRIVER *Driver = NameDriver (This, "GetDriverName", &Iso639);
  if (Driver == nullptr || Language == nullptr || DriverName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!LanguageSupported (Language, Iso639)) {
    return EFI_UNSUPPORTED;
  }
  // The caller must not write through it, as with any driver's name.
  *DriverName = const_cast<CHAR16 *> (Driver->Description->DriverName);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PlatformDriverGetControllerName (EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                 CHAR8 *Language, CHAR16 **ControllerName)
{
  bool    Iso639 = false;
  DRIVER *Driver = NameDriver (This, "GetControllerName", &Iso639);
  if (Driver == nullptr || !HandleIsValid (Controller) || (Child != nullptr && !HandleIsValid (Child)) ||
      Language == nullptr || ControllerName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CONTROLLER *Record = FindController (*Driver, Controller);
  if (Record == nullptr || !Record->Started || !LanguageSupported (Language, Iso639)) {
    return EFI_UNSUPPORTED;
  }
  const std::u16string *Name = Record->Name;
  if (Child != nullptr) {
    CHILD *Entry = Driver->Description->BusDriver ? FindChild (*Record, Child) : nullptr;
    if (Entry == nullptr) {
      return EFI_UNSUPPORTED;
    }
    Name = Entry->Name;
  }
  *ControllerName = const_cast<CHAR16 *> (Name->c_str ());
  return EFI_SUCCESS;
}

}  // namespace hostfw::drivers
