// The records behind the platform drivers, shared by this folder's files only.
#pragma once

#include "devices/drivers/PlatformDrivers.h"

#include <Protocol/ComponentName.h>
#include <Protocol/DriverBinding.h>

#include <deque>
#include <memory>
#include <vector>

namespace hostfw::drivers {

struct CHILD {
  EFI_HANDLE            Handle;
  const std::u16string *Name;
};

struct CONTROLLER {
  EFI_HANDLE            Handle;
  EFI_GUID              Protocol;   // the protocol the driver holds BY_DRIVER
  const std::u16string *Name;
  bool                  Started;
  std::vector<CHILD>    Children;
};

struct DRIVER {
  const PLATFORM_DRIVER                   *Description = nullptr;
  EFI_HANDLE                               Handle      = nullptr;
  EFI_DRIVER_BINDING_PROTOCOL              Binding     = {};
  EFI_COMPONENT_NAME2_PROTOCOL             ComponentName2 = {};
  EFI_COMPONENT_NAME_PROTOCOL              ComponentName  = {};
  std::vector<std::unique_ptr<CONTROLLER>> Controllers;
  // Every name ever handed out: a caller may keep the pointer GetControllerName gave it.
  std::deque<std::u16string>               Names;
};

constexpr UINT32 kDriverVersion = 0x10;

// The record of a registered driver on this machine (nullptr for any other); the records are
// created (images and protocols) on first use, and again after the core was brought up anew.
DRIVER *DriverOf (const PLATFORM_DRIVER &Description);
// The record whose protocol This is, or nullptr.
DRIVER *DriverOfBinding (const EFI_DRIVER_BINDING_PROTOCOL *This);
DRIVER *DriverOfComponentName (const EFI_COMPONENT_NAME2_PROTOCOL *This, bool *Iso639);

CONTROLLER *FindController (DRIVER &Driver, EFI_HANDLE Controller);
CHILD      *FindChild (CONTROLLER &Controller, EFI_HANDLE Child);
const std::u16string *KeepName (DRIVER &Driver, const std::string &Utf8);

// The protocol tables (DriverBinding.cpp, ComponentName.cpp).
EFI_STATUS EFIAPI PlatformDriverSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                           EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
EFI_STATUS EFIAPI PlatformDriverStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                       EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
EFI_STATUS EFIAPI PlatformDriverStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                      UINTN NumberOfChildren, EFI_HANDLE *ChildHandleBuffer);
EFI_STATUS EFIAPI PlatformDriverGetDriverName (EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language,
                                               CHAR16 **DriverName);
EFI_STATUS EFIAPI PlatformDriverGetControllerName (EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller,
                                                   EFI_HANDLE Child, CHAR8 *Language, CHAR16 **ControllerName);

// The language lists of the two component name protocols.
extern CHAR8 gSupportedLanguages2[];   // "en;en-US"
extern CHAR8 gSupportedLanguages[];    // "eng"

}  // namespace hostfw::drivers
