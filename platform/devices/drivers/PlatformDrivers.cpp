// The platform drivers' records: their images and protocols on each machine, and the calls
// devices make when they have started on a controller or made a child.
#include "devices/drivers/PlatformDriversImpl.h"

#include <Protocol/LoadedImage.h>

#include <algorithm>
#include <cstring>

namespace hostfw {

namespace drivers {

CHAR8 gSupportedLanguages2[] = "en;en-US";
CHAR8 gSupportedLanguages[]  = "eng";

namespace {

// One record per registered driver, in PlatformDriverList () order; a deque keeps them in place.
std::deque<DRIVER> &
Drivers ()
{
  // Never destroyed: a driver may be called until the process ends.
  static auto *Records = new std::deque<DRIVER>;
  return *Records;
}

// \hostfw\<Name> as a file-path node and the end node.
std::vector<UINT8>
DriverFilePath (const char *Name)
{
  std::u16string Text = u"\\hostfw\\";
  for (const char *Char = Name; *Char != 0; Char++) {
    Text.push_back ((char16_t)(unsigned char)*Char);
  }
  return FilePathOfText (Text);
}

// TRUE when Driver's handle is alive on this machine and still carries its binding (a handle of
// a machine torn down is not live; its address may name a new handle, but never with this binding).
bool
DriverLive (DRIVER &Driver)
{
  if (Driver.Handle == nullptr || !HandleIsValid (Driver.Handle)) {
    return false;
  }
  VOID *Binding = nullptr;
  // No agent: no open record is left on the driver's handle.
  EFI_STATUS Status = CoreOpenProtocol (Driver.Handle, &gEfiDriverBindingProtocolGuid, &Binding, nullptr, nullptr,
                                        EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  return !EFI_ERROR (Status) && Binding == &Driver.Binding;
}

void
DriverCreate (DRIVER &Driver, const PLATFORM_DRIVER &Description)
{
  Driver.Description = &Description;
  Driver.Handle      = nullptr;
  Driver.Controllers.clear ();
  Driver.Names.clear ();

  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = ImageRegisterBuiltIn (Description.ImageName, DriverFilePath (Description.ImageName), &Handle);
  if (EFI_ERROR (Status)) {
    DebugLog ("drivers: no image for %s (0x%llx)", Description.ImageName, (unsigned long long)Status);
    return;
  }
  Driver.Binding        = { PlatformDriverSupported, PlatformDriverStart, PlatformDriverStop, kDriverVersion, Handle,
                            Handle };
  Driver.ComponentName2 = { PlatformDriverGetDriverName, PlatformDriverGetControllerName, gSupportedLanguages2 };
  Driver.ComponentName  = { PlatformDriverGetDriverName, PlatformDriverGetControllerName, gSupportedLanguages };
  Status = CoreInstallMultipleProtocolInterfaces (&Handle, &gEfiDriverBindingProtocolGuid, &Driver.Binding,
                                                  &gEfiComponentName2ProtocolGuid, &Driver.ComponentName2,
                                                  &gEfiComponentNameProtocolGuid, &Driver.ComponentName, nullptr);
  if (EFI_ERROR (Status)) {
    // The image stays, without a binding: nothing will call into it.
    DebugLog ("drivers: no driver binding for %s (0x%llx)", Description.ImageName, (unsigned long long)Status);
    return;
  }
  Driver.Handle = Handle;
}

// Creates every driver when this machine has none yet.
void
EnsureDrivers ()
{
  std::deque<DRIVER> &Records = Drivers ();
  if (BootServices () == nullptr || FirmwareImage () == nullptr || (!Records.empty () && DriverLive (Records[0]))) {
    return;
  }
  std::vector<const PLATFORM_DRIVER *> List = PlatformDriverList ();
  // Records of an earlier machine are made anew in place: a stale pointer into them finds a
  // record that no longer matches its protocol instead of freed memory.
  Records.resize (std::max (Records.size (), List.size ()));
  for (size_t Index = 0; Index < List.size (); Index++) {
    DriverCreate (Records[Index], *List[Index]);
  }
}

// UTF-8 as UCS-2; a byte sequence that is no character, or one outside the basic plane, is U+FFFD.
std::u16string
Utf8ToUcs2 (const std::string &Text)
{
  std::u16string Result;
  for (size_t Index = 0; Index < Text.size ();) {
    unsigned char Lead  = (unsigned char)Text[Index];
    size_t        Extra = Lead < 0x80 ? 0 : Lead >= 0xC2 && Lead <= 0xDF ? 1 : Lead >= 0xE0 && Lead <= 0xEF ? 2
                          : Lead >= 0xF0 && Lead <= 0xF4 ? 3 : SIZE_MAX;
    if (Extra == SIZE_MAX || Index + Extra >= Text.size () + (Extra == 0 ? 1 : 0)) {
      Result.push_back (u'\uFFFD');
      Index++;
      continue;
    }
    UINT32 Code  = Extra == 0 ? Lead : Lead & (0x3Fu >> Extra);
    bool   Valid = true;
    for (size_t Next = 1; Next <= Extra && Valid; Next++) {
      unsigned char Byte = (unsigned char)Text[Index + Next];
      Valid              = (Byte & 0xC0) == 0x80;
      Code               = (Code << 6) | (Byte & 0x3Fu);
    }
    if (!Valid) {
      Result.push_back (u'\uFFFD');
      Index++;
      continue;
    }
    bool Usable = Code != 0 && Code <= 0xFFFF && !(Code >= 0xD800 && Code <= 0xDFFF) && !(Extra == 2 && Code < 0x800);
    Result.push_back (Usable ? (char16_t)Code : u'\uFFFD');
    Index += Extra + 1;
  }
  return Result;
}

}  // namespace

DRIVER *
DriverOf (const PLATFORM_DRIVER &Description)
{
  EnsureDrivers ();
  for (DRIVER &Driver : Drivers ()) {
    if (Driver.Description == &Description) {
      return &Driver;
    }
  }
  return nullptr;
}

DRIVER *
DriverOfBinding (const EFI_DRIVER_BINDING_PROTOCOL *This)
{
  for (DRIVER &Driver : Drivers ()) {
    if (This != nullptr && This == &Driver.Binding && Driver.Handle != nullptr) {
      return &Driver;
    }
  }
  return nullptr;
}

DRIVER *
DriverOfComponentName (const EFI_COMPONENT_NAME2_PROTOCOL *This, bool *Iso639)
{
  for (DRIVER &Driver : Drivers ()) {
    if (This != nullptr && Driver.Handle != nullptr && (This == &Driver.ComponentName2 || This == &Driver.ComponentName)) {
      *Iso639 = This == &Driver.ComponentName;
      return &Driver;
    }
  }
  return nullptr;
}

CONTROLLER *
FindController (DRIVER &Driver, EFI_HANDLE Controller)
{
  for (auto &Entry : Driver.Controllers) {
    if (Controller != nullptr && Entry->Handle == Controller) {
      return Entry.get ();
    }
  }
  return nullptr;
}

CHILD *
FindChild (CONTROLLER &Controller, EFI_HANDLE Child)
{
  for (CHILD &Entry : Controller.Children) {
    if (Child != nullptr && Entry.Handle == Child) {
      return &Entry;
    }
  }
  return nullptr;
}

const std::u16string *
KeepName (DRIVER &Driver, const std::string &Utf8)
{
  Driver.Names.push_back (Utf8ToUcs2 (Utf8));
  return &Driver.Names.back ();
}

}  // namespace drivers

using namespace drivers;

void
PlatformDriversInstall ()
{
  EnsureDrivers ();
}

std::vector<const PLATFORM_DRIVER *>
PlatformDriverList ()
{
  std::vector<const PLATFORM_DRIVER *> List;
  for (const DEVICE *Device : RegisteredDevices ()) {
    List.insert (List.end (), Device->Drivers.begin (), Device->Drivers.end ());
  }
  return List;
}

const PLATFORM_DRIVER *
PlatformDriverNamed (const std::string &ImageName)
{
  for (const PLATFORM_DRIVER *Driver : PlatformDriverList ()) {
    if (ImageName == Driver->ImageName) {
      return Driver;
    }
  }
  return nullptr;
}

EFI_HANDLE
PlatformDriverHandle (const PLATFORM_DRIVER &Description)
{
  DRIVER *Driver = DriverOf (Description);
  return Driver != nullptr ? Driver->Handle : nullptr;
}

EFI_STATUS
PlatformDriverManage (const PLATFORM_DRIVER &Description, EFI_HANDLE Controller, EFI_GUID *Protocol,
                      const std::string &Name)
{
  if (Protocol == nullptr || !HandleIsValid (Controller)) {
    return EFI_INVALID_PARAMETER;
  }
  DRIVER *Found = DriverOf (Description);
  if (Found == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DRIVER &Driver = *Found;
  if (Driver.Handle == nullptr) {
    return EFI_NOT_READY;
  }
  VOID      *Interface = nullptr;
  EFI_STATUS Status    = CoreOpenProtocol (Controller, Protocol, &Interface, Driver.Handle, Controller,
                                           EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status) && Status != EFI_ALREADY_STARTED) {
    DebugLog ("drivers: %s cannot hold its controller (0x%llx)", Driver.Description->ImageName,
              (unsigned long long)Status);
    return Status;
  }
  CONTROLLER *Record = FindController (Driver, Controller);
  if (Record == nullptr) {
    Driver.Controllers.push_back (std::make_unique<CONTROLLER> ());
    Record         = Driver.Controllers.back ().get ();
    Record->Handle = Controller;
  }
  Record->Protocol = *Protocol;
  Record->Name     = KeepName (Driver, Name);
  Record->Started  = true;
  return EFI_SUCCESS;
}

EFI_STATUS
PlatformDriverAddChild (const PLATFORM_DRIVER &Description, EFI_HANDLE Controller, EFI_HANDLE Child,
                        const std::string &Name)
{
  DRIVER *Found = DriverOf (Description);
  if (Found == nullptr || !HandleIsValid (Controller) || !HandleIsValid (Child) || Child == Controller) {
    return EFI_INVALID_PARAMETER;
  }
  DRIVER     &Driver = *Found;
  CONTROLLER *Record = FindController (Driver, Controller);
  if (Driver.Handle == nullptr || !Driver.Description->BusDriver || Record == nullptr || !Record->Started) {
    return EFI_INVALID_PARAMETER;
  }
  VOID      *Interface = nullptr;
  EFI_STATUS Status    = CoreOpenProtocol (Controller, &Record->Protocol, &Interface, Driver.Handle, Child,
                                           EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (CHILD *Known = FindChild (*Record, Child)) {
    Known->Name = KeepName (Driver, Name);
    return EFI_SUCCESS;
  }
  Record->Children.push_back ({ Child, KeepName (Driver, Name) });
  return EFI_SUCCESS;
}

}  // namespace hostfw
