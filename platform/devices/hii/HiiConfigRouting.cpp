// Configuration routing: each <ConfigRequest> or <ConfigResp> of a multiple one goes to the
// configuration access of the driver whose device path its PATH names. That driver is the one a
// package list with that device-path package was registered for; failing that, a handle whose
// own device path is the PATH and that carries configuration access.
#include "devices/hii/HiiInternal.h"

#include <Protocol/DevicePath.h>

namespace hostfw::hii {

namespace {

bool
HandleHasPath (EFI_HANDLE Handle, const Bytes &Path)
{
  VOID *Interface = nullptr;
  if (EFI_ERROR (CoreHandleProtocol (Handle, &gEfiDevicePathProtocolGuid, &Interface)) || Interface == nullptr) {
    return false;
  }
  const UINT8 *Raw = static_cast<const UINT8 *> (Interface);
  return Bytes (Raw, Raw + DevicePathBytes (Raw, 0x10000)) == Path;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL *
ConfigAccessOf (EFI_HANDLE Handle)
{
  VOID *Interface = nullptr;
  if (Handle == nullptr || EFI_ERROR (CoreHandleProtocol (Handle, &gEfiHiiConfigAccessProtocolGuid, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *> (Interface);
}

EFI_HII_CONFIG_ACCESS_PROTOCOL *
FindConfigAccess (const Bytes &Path)
{
  if (Path.empty () || DevicePathBytes (Path.data (), Path.size ()) != Path.size ()) {
    return nullptr;
  }
  for (const PACKAGE_LIST *List : AllPackageLists ()) {
    for (const PACKAGE &Package : List->Packages) {
      if (Package.Type () == EFI_HII_PACKAGE_DEVICE_PATH &&
          DevicePathBytes (Package.Data ().data () + 4, Package.Data ().size () - 4) == Path.size () &&
          std::memcmp (Package.Data ().data () + 4, Path.data (), Path.size ()) == 0) {
        if (EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = ConfigAccessOf (List->DriverHandle)) {
          return Access;
        }
      }
    }
  }
  for (EFI_HANDLE Handle : AllHandles ()) {
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = ConfigAccessOf (Handle);
    if (Access != nullptr && HandleHasPath (Handle, Path)) {
      return Access;
    }
  }
  return nullptr;
}

enum class ROUTE { Extract, Route };

// Hands every part of Text to its driver. Extract gathers the drivers' results, joined by '&'.
EFI_STATUS
RouteParts (ROUTE Kind, const CHAR16 *Text, EFI_STRING *Progress, std::u16string *Results)
{
  std::u16string_view                    View  = StringView (Text);
  std::vector<std::pair<size_t, size_t>> Parts = SplitMultiConfig (View);
  if (Parts.empty () || Parts[0].first != 0) {
    return EFI_INVALID_PARAMETER;   // *Progress stays at the start
  }
  for (const auto &[Start, Length] : Parts) {
    CHAR16 *PartStart = const_cast<CHAR16 *> (Text) + Start;
    // The '&' before the next part is not the driver's.
    std::u16string               Part (View.substr (Start, Length));
    std::optional<CONFIG_HEADER> Header = ParseConfigHeader (Part);
    if (!Header) {
      *Progress = PartStart;
      return EFI_INVALID_PARAMETER;
    }
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = FindConfigAccess (Header->Path);
    if (Access == nullptr) {
      *Progress = PartStart;
      return EFI_NOT_FOUND;
    }
    EFI_STRING DriverProgress = nullptr;
    EFI_STRING DriverResults  = nullptr;
    EFI_STATUS Status;
    if (Kind == ROUTE::Extract) {
      ImageCallScope Scope (reinterpret_cast<const void *> (Access->ExtractConfig));
      Status = Access->ExtractConfig (Access, Part.c_str (), &DriverProgress, &DriverResults);
    } else {
      ImageCallScope Scope (reinterpret_cast<const void *> (Access->RouteConfig));
      Status = Access->RouteConfig (Access, Part.c_str (), &DriverProgress);
    }
    if (EFI_ERROR (Status)) {
      // The driver's progress, moved from our copy into the caller's string.
      bool Inside = DriverProgress >= Part.data () && DriverProgress <= Part.data () + Part.size ();
      *Progress   = Inside ? PartStart + (DriverProgress - Part.data ()) : PartStart;
      return Status;
    }
    if (Kind == ROUTE::Extract) {
      if (DriverResults == nullptr) {
        *Progress = PartStart;
        return EFI_DEVICE_ERROR;   // success without results: the driver broke its contract
      }
      *Results += Results->empty () ? u"" : u"&";
      *Results += StringView (DriverResults);
      PoolFree (DriverResults);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiExtractConfig (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *Request, EFI_STRING *Progress,
                  EFI_STRING *Results)
{
  if (Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<CHAR16 *> (Request);
  if (Request == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Gathered;
  EFI_STATUS     Status = RouteParts (ROUTE::Extract, Request, Progress, &Gathered);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  CHAR16 *Copy = PoolString (Gathered);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Results  = Copy;
  *Progress = const_cast<CHAR16 *> (Request) + StringView (Request).size ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiRouteConfig (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *Configuration, EFI_STRING *Progress)
{
  if (Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<CHAR16 *> (Configuration);
  if (Configuration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = RouteParts (ROUTE::Route, Configuration, Progress, nullptr);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  *Progress = const_cast<CHAR16 *> (Configuration) + StringView (Configuration).size ();
  return EFI_SUCCESS;
}

// Every driver that registered a package list with a device path is asked for all it holds
// (a NULL request); drivers that fail are left out.
EFI_STATUS EFIAPI
HiiExportConfig (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results)
{
  if (Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Drivers;
  for (const PACKAGE_LIST *List : AllPackageLists ()) {
    bool HasPath = std::any_of (List->Packages.begin (), List->Packages.end (),
                                [] (const PACKAGE &Package) { return Package.Type () == EFI_HII_PACKAGE_DEVICE_PATH; });
    if (HasPath && List->DriverHandle != nullptr &&
        std::find (Drivers.begin (), Drivers.end (), List->DriverHandle) == Drivers.end ()) {
      Drivers.push_back (List->DriverHandle);
    }
  }
  std::u16string Gathered;
  for (EFI_HANDLE Driver : Drivers) {
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = ConfigAccessOf (Driver);
    if (Access == nullptr) {
      continue;
    }
    EFI_STRING DriverProgress = nullptr;
    EFI_STRING DriverResults  = nullptr;
    EFI_STATUS Status;
    {
      ImageCallScope Scope (reinterpret_cast<const void *> (Access->ExtractConfig));
      Status = Access->ExtractConfig (Access, nullptr, &DriverProgress, &DriverResults);
    }
    if (EFI_ERROR (Status) || DriverResults == nullptr) {
      continue;
    }
    Gathered += Gathered.empty () ? u"" : u"&";
    Gathered += StringView (DriverResults);
    PoolFree (DriverResults);
  }
  CHAR16 *Copy = PoolString (Gathered);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Results = Copy;
  return EFI_SUCCESS;
}

}  // namespace

EFI_HII_CONFIG_ROUTING_PROTOCOL gHiiConfigRouting = {
  .ExtractConfig = HiiExtractConfig,
  .ExportConfig  = HiiExportConfig,
  .RouteConfig   = HiiRouteConfig,
  .BlockToConfig = HiiBlockToConfig,
  .ConfigToBlock = HiiConfigToBlock,
  .GetAltConfig  = HiiGetAltConfig,
};

}  // namespace hostfw::hii
