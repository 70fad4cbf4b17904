// The platform drivers' binding: a driver supports only the controllers its device installed, is
// already started on each of them from installation on, and stops as its description says.
#include "devices/drivers/PlatformDriversImpl.h"

#include <algorithm>

namespace hostfw::drivers {

namespace {

DRIVER *
BindingDriver (EFI_DRIVER_BINDING_PROTOCOL *This, const char *Service)
{
  DRIVER *Driver = DriverOfBinding (This);
  if (Driver == nullptr) {
    Misuse ("%s called on %p, which is no driver binding of hostfw", Service, (void *)This);
  }
  return Driver;
}

// Takes Child away from Controller: the driver lets go of it, then its device removes it. On a
// failure the child stays as it was.
bool
StopChild (DRIVER &Driver, EFI_HANDLE Controller, EFI_HANDLE Child)
{
  CONTROLLER *Record = FindController (Driver, Controller);
  CHILD      *Entry  = Record != nullptr ? FindChild (*Record, Child) : nullptr;
  if (Entry == nullptr || Driver.Description->RemoveChild == nullptr) {
    return false;
  }
  EFI_GUID Protocol = Record->Protocol;
  CoreCloseProtocol (Controller, &Protocol, Driver.Handle, Child);
  EFI_STATUS Status = Driver.Description->RemoveChild (Controller, Child);
  if (EFI_ERROR (Status)) {
    VOID *Interface = nullptr;
    CoreOpenProtocol (Controller, &Protocol, &Interface, Driver.Handle, Child, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    return false;
  }
  // Looked up again: removing the child called out into the core and other drivers.
  if ((Record = FindController (Driver, Controller)) != nullptr) {
    auto &Children = Record->Children;
    Children.erase (std::remove_if (Children.begin (), Children.end (),
                                    [Child] (const CHILD &Known) { return Known.Handle == Child; }),
                    Children.end ());
  }
  return true;
}

// Supported and Start test a controller as a driver does: the BY_DRIVER open of the controller's
// protocol tells whether it is free, already ours (EFI_ALREADY_STARTED), or taken. On success the
// open is held and *Driver, *Record describe it.
EFI_STATUS
OpenControllerByDriver (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, const char *Service,
                        DRIVER **Driver, CONTROLLER **Record)
{
  *Driver = BindingDriver (This, Service);
  if (*Driver == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Record = FindController (**Driver, Controller);
  if (*Record == nullptr || !HandleIsValid (Controller)) {
    return EFI_UNSUPPORTED;
  }
  EFI_GUID Protocol  = (*Record)->Protocol;
  VOID    *Interface = nullptr;
  return CoreOpenProtocol (Controller, &Protocol, &Interface, (*Driver)->Handle, Controller,
                           EFI_OPEN_PROTOCOL_BY_DRIVER);
}

}  // namespace

EFI_STATUS EFIAPI
PlatformDriverSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                         EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath)
{
  DRIVER     *Driver = nullptr;
  CONTROLLER *Record = nullptr;
  EFI_STATUS  Status = OpenControllerByDriver (This, Controller, "Supported", &Driver, &Record);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_GUID Protocol = Record->Protocol;
  CoreCloseProtocol (Controller, &Protocol, Driver->Handle, Controller);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PlatformDriverStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                     EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath)
{
  DRIVER     *Driver = nullptr;
  CONTROLLER *Record = nullptr;
  EFI_STATUS  Status = OpenControllerByDriver (This, Controller, "Start", &Driver, &Record);
  if (EFI_ERROR (Status)) {
    return Status;   // EFI_ALREADY_STARTED when it runs there
  }
  EFI_GUID Protocol = Record->Protocol;
  // Started before producing: a bus driver's new children are added to a started controller.
  Record->Started = true;
  if (Driver->Description->Restart != nullptr) {
    Status = Driver->Description->Restart (Controller);
    if (EFI_ERROR (Status)) {
      if ((Record = FindController (*Driver, Controller)) != nullptr) {
        Record->Started = false;
      }
      CoreCloseProtocol (Controller, &Protocol, Driver->Handle, Controller);
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PlatformDriverStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                    EFI_HANDLE *ChildHandleBuffer)
{
  DRIVER *Driver = BindingDriver (This, "Stop");
  if (Driver == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CONTROLLER *Record = FindController (*Driver, Controller);
  if (Record == nullptr || !Record->Started) {
    return EFI_DEVICE_ERROR;   // not a controller this driver runs on
  }

  if (NumberOfChildren > 0) {
    if (ChildHandleBuffer == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // Copied first: the buffer is the caller's, and the list changes as children go.
    std::vector<EFI_HANDLE> Children (ChildHandleBuffer, ChildHandleBuffer + NumberOfChildren);
    bool                    AllStopped = true;
    for (EFI_HANDLE Child : Children) {
      AllStopped = StopChild (*Driver, Controller, Child) && AllStopped;
    }
    return AllStopped ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  }

  if (!Driver->Description->Stoppable) {
    return EFI_UNSUPPORTED;
  }
  // Children whose handles went some other way are no longer in the way.
  auto &Children = Record->Children;
  Children.erase (std::remove_if (Children.begin (), Children.end (),
                                  [] (const CHILD &Known) { return !HandleIsValid (Known.Handle); }),
                  Children.end ());
  if (!Children.empty ()) {
    return EFI_DEVICE_ERROR;
  }
  EFI_GUID Protocol = Record->Protocol;
  if (Driver->Description->Release != nullptr) {
    EFI_STATUS Status = Driver->Description->Release (Controller);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  CoreCloseProtocol (Controller, &Protocol, Driver->Handle, Controller);
  if ((Record = FindController (*Driver, Controller)) != nullptr) {
    Record->Started = false;
  }
  return EFI_SUCCESS;
}

}  // namespace hostfw::drivers
