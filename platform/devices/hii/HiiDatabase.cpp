// The HII database: registered package lists with their packages in the stored order, package
// notifications, listing and export in the package-list layout.
#include "devices/hii/HiiInternal.h"

#include <Protocol/DevicePath.h>

#include <memory>

namespace hostfw::hii {

namespace {

struct NOTIFY {
  EFI_HANDLE                    Handle;
  UINT8                         PackageType;
  EFI_GUID                      PackageGuid;   // GUID packages only
  EFI_HII_DATABASE_NOTIFY       Function;
  EFI_HII_DATABASE_NOTIFY_TYPE  Types;
};

struct DATABASE {
  std::vector<std::unique_ptr<PACKAGE_LIST>> Lists;
  std::vector<NOTIFY>                        Notifies;
  UINTN                                      NextList   = 1;
  UINTN                                      NextNotify = 1;
};

// Handles are values no pointer of ours has: a stale one is found nowhere instead of aliasing
// a list that reused its memory.
constexpr uintptr_t kListHandleBase   = 0x4849'4C00'0000ULL;
constexpr uintptr_t kNotifyHandleBase = 0x4849'4E00'0000ULL;

constexpr EFI_HII_DATABASE_NOTIFY_TYPE kNotifyTypes =
  EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK | EFI_HII_DATABASE_NOTIFY_EXPORT_PACK |
  EFI_HII_DATABASE_NOTIFY_ADD_PACK;

DATABASE &
Database ()
{
  static DATABASE *Instance = new DATABASE;
  return *Instance;
}

EFI_GUID
GuidAt (const UINT8 *Data)
{
  EFI_GUID Guid;
  std::memcpy (&Guid, Data, sizeof (Guid));
  return Guid;
}

// The package's kind for notifications and updates: its type, and for GUID packages the GUID.
bool
SameKind (const Bytes &Left, const Bytes &Right)
{
  if (PackageType (Left.data ()) != PackageType (Right.data ())) {
    return false;
  }
  return PackageType (Left.data ()) != EFI_HII_PACKAGE_TYPE_GUID || std::memcmp (Left.data () + 4, Right.data () + 4, 16) == 0;
}

bool
NotifyMatches (const NOTIFY &Notify, const Bytes &Package, EFI_HII_DATABASE_NOTIFY_TYPE Type)
{
  if ((Notify.Types & Type) == 0) {
    return false;
  }
  if (Notify.PackageType == EFI_HII_PACKAGE_TYPE_ALL) {
    return true;
  }
  if (Notify.PackageType != PackageType (Package.data ())) {
    return false;
  }
  return Notify.PackageType != EFI_HII_PACKAGE_TYPE_GUID ||
         std::memcmp (&Notify.PackageGuid, Package.data () + 4, sizeof (EFI_GUID)) == 0;
}

// Calls every registration that matches. Each call sees its own copy of the package, so that a
// listener changing the database cannot pull the bytes from under another.
void
NotifyPackage (EFI_HII_DATABASE_NOTIFY_TYPE Type, EFI_HII_HANDLE Handle, const Bytes &Package)
{
  std::vector<NOTIFY> Matching;
  for (const NOTIFY &Notify : Database ().Notifies) {
    if (NotifyMatches (Notify, Package, Type)) {
      Matching.push_back (Notify);
    }
  }
  for (const NOTIFY &Notify : Matching) {
    if (FindPackageList (Handle) == nullptr) {
      return;   // a listener removed the list: nobody else hears of its packages
    }
    bool Registered = std::any_of (Database ().Notifies.begin (), Database ().Notifies.end (),
                                   [&Notify] (const NOTIFY &Entry) { return Entry.Handle == Notify.Handle; });
    if (!Registered) {
      continue;
    }
    Bytes    Copy = Package;
    UINT8    Kind = PackageType (Copy.data ());
    EFI_GUID Guid = Kind == EFI_HII_PACKAGE_TYPE_GUID ? GuidAt (Copy.data () + 4) : EFI_GUID{};
    ImageCallScope Scope (reinterpret_cast<const void *> (Notify.Function));
    Notify.Function (Kind, Kind == EFI_HII_PACKAGE_TYPE_GUID ? &Guid : nullptr,
                     reinterpret_cast<const EFI_HII_PACKAGE_HEADER *> (Copy.data ()), Handle, Type);
  }
}

// Notifies each package of the list that is still registered, in order; stops when the list goes.
void
NotifyPackages (EFI_HII_DATABASE_NOTIFY_TYPE Type, EFI_HII_HANDLE Handle, std::vector<Bytes> Packages)
{
  bool Wanted = std::any_of (Database ().Notifies.begin (), Database ().Notifies.end (),
                             [Type] (const NOTIFY &Entry) { return (Entry.Types & Type) != 0; });
  for (size_t Index = 0; Wanted && Index < Packages.size () && FindPackageList (Handle) != nullptr; Index++) {
    NotifyPackage (Type, Handle, Packages[Index]);
  }
}

std::vector<Bytes>
PackageBytes (const PACKAGE_LIST &List)
{
  std::vector<Bytes> Result;
  for (const PACKAGE &Package : List.Packages) {
    Result.push_back (Package.Data ());
  }
  return Result;
}

// A device-path package holding the device path of DriverHandle, when it has one.
std::optional<Bytes>
DriverDevicePathPackage (EFI_HANDLE DriverHandle)
{
  VOID *Interface = nullptr;
  if (EFI_ERROR (CoreHandleProtocol (DriverHandle, &gEfiDevicePathProtocolGuid, &Interface)) || Interface == nullptr) {
    return std::nullopt;
  }
  const UINT8 *Path = static_cast<const UINT8 *> (Interface);
  size_t       Size = DevicePathBytes (Path, 0x10000);
  if (Size == 0) {
    return std::nullopt;
  }
  Bytes Package;
  Package.reserve (4 + Size);
  Package.resize (4);
  Package.insert (Package.end (), Path, Path + Size);
  SetPackageHeader (Package, EFI_HII_PACKAGE_DEVICE_PATH);
  return Package;
}

size_t
ExportSize (const std::vector<PACKAGE_LIST *> &Lists)
{
  size_t Size = 0;
  for (const PACKAGE_LIST *List : Lists) {
    Size += sizeof (EFI_HII_PACKAGE_LIST_HEADER) + sizeof (EFI_HII_PACKAGE_HEADER);
    for (const PACKAGE &Package : List->Packages) {
      Size += Package.Data ().size ();
    }
  }
  return Size;
}

void
ExportList (const PACKAGE_LIST &List, UINT8 *Out)
{
  size_t Size = ExportSize ({ const_cast<PACKAGE_LIST *> (&List) });
  std::memcpy (Out, &List.Guid, sizeof (EFI_GUID));
  LeWrite32 (Out + 16, (UINT32)Size);
  size_t Offset = sizeof (EFI_HII_PACKAGE_LIST_HEADER);
  for (const PACKAGE &Package : List.Packages) {
    std::memcpy (Out + Offset, Package.Data ().data (), Package.Data ().size ());
    Offset += Package.Data ().size ();
  }
  LeWrite32 (Out + Offset, sizeof (EFI_HII_PACKAGE_HEADER) | ((UINT32)EFI_HII_PACKAGE_END << EFI_HII_PACKAGE_TYPE_SHIFT));
}

// The lists of Handle (every list for NULL); nullopt for a handle not in the database.
std::optional<std::vector<PACKAGE_LIST *>>
ExportedLists (EFI_HII_HANDLE Handle)
{
  if (Handle == nullptr) {
    return AllPackageLists ();
  }
  PACKAGE_LIST *List = FindPackageList (Handle);
  if (List == nullptr) {
    return std::nullopt;
  }
  return std::vector<PACKAGE_LIST *>{ List };
}

bool
ListHolds (const PACKAGE_LIST &List, UINT8 Type, const EFI_GUID *Guid)
{
  if (Type == EFI_HII_PACKAGE_TYPE_ALL) {
    return true;
  }
  for (const PACKAGE &Package : List.Packages) {
    if (Package.Type () == Type &&
        (Type != EFI_HII_PACKAGE_TYPE_GUID || std::memcmp (Guid, Package.Data ().data () + 4, sizeof (EFI_GUID)) == 0)) {
      return true;
    }
  }
  return false;
}

// ---- The protocol ------------------------------------------------------------------------------

EFI_STATUS EFIAPI
HiiNewPackageList (const EFI_HII_DATABASE_PROTOCOL *This, const EFI_HII_PACKAGE_LIST_HEADER *PackageList,
                   EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle)
{
  if (PackageList == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (DriverHandle != nullptr && !HandleIsValid (DriverHandle)) {
    return EFI_INVALID_PARAMETER;
  }
  Bytes      Copy;
  EFI_STATUS Status = CopyCallerPackageList (PackageList, &Copy);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  auto List = std::make_unique<PACKAGE_LIST> ();
  Status    = SplitPackageList (Copy, &List->Packages);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  List->Guid         = GuidAt (Copy.data ());
  List->DriverHandle = DriverHandle;
  // One list of a GUID per driver handle: a driver registering its list twice is refused. The
  // same list on other handles (one per controller of a driver) and lists of no driver may repeat.
  for (const PACKAGE_LIST *Known : AllPackageLists ()) {
    if (DriverHandle != nullptr && Known->DriverHandle == DriverHandle && std::memcmp (&Known->Guid, &List->Guid, sizeof (EFI_GUID)) == 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  bool HasPath       = std::any_of (List->Packages.begin (), List->Packages.end (),
                                    [] (const PACKAGE &Package) { return Package.Type () == EFI_HII_PACKAGE_DEVICE_PATH; });
  if (DriverHandle != nullptr && !HasPath) {
    if (std::optional<Bytes> Path = DriverDevicePathPackage (DriverHandle)) {
      List->Packages.push_back (PACKAGE{ std::move (*Path) });
    }
  }
  DATABASE &Db = Database ();
  List->Handle = reinterpret_cast<EFI_HII_HANDLE> (kListHandleBase + 16 * Db.NextList++);
  EFI_HII_HANDLE NewHandle = List->Handle;
  std::vector<Bytes> Added = PackageBytes (*List);
  Db.Lists.push_back (std::move (List));
  NotifyPackages (EFI_HII_DATABASE_NOTIFY_NEW_PACK, NewHandle, std::move (Added));
  *Handle = NewHandle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiRemovePackageList (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle)
{
  PACKAGE_LIST *List = FindPackageList (Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  NotifyPackages (EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, Handle, PackageBytes (*List));
  auto &Lists = Database ().Lists;
  for (auto Entry = Lists.begin (); Entry != Lists.end (); ++Entry) {
    if ((*Entry)->Handle == Handle) {
      Lists.erase (Entry);
      break;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiUpdatePackageList (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                      const EFI_HII_PACKAGE_LIST_HEADER *PackageList)
{
  if (PackageList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (FindPackageList (Handle) == nullptr) {
    return EFI_NOT_FOUND;
  }
  Bytes      Copy;
  EFI_STATUS Status = CopyCallerPackageList (PackageList, &Copy);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  std::vector<PACKAGE> NewPackages;
  Status = SplitPackageList (Copy, &NewPackages);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  auto Replaced = [&NewPackages] (const PACKAGE &Old) {
    return std::any_of (NewPackages.begin (), NewPackages.end (),
                        [&Old] (const PACKAGE &New) { return SameKind (Old.Data (), New.Data ()); });
  };
  std::vector<Bytes> Removed;
  for (const PACKAGE &Package : FindPackageList (Handle)->Packages) {
    if (Replaced (Package)) {
      Removed.push_back (Package.Data ());
    }
  }
  NotifyPackages (EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, Handle, std::move (Removed));
  PACKAGE_LIST *List = FindPackageList (Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;   // a listener removed the list meanwhile
  }
  std::erase_if (List->Packages, Replaced);
  std::vector<Bytes> Added;
  for (PACKAGE &Package : NewPackages) {
    Added.push_back (Package.Data ());
    List->Packages.push_back (std::move (Package));
  }
  NotifyPackages (EFI_HII_DATABASE_NOTIFY_ADD_PACK, Handle, std::move (Added));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiListPackageLists (const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *PackageGuid,
                     UINTN *HandleBufferLength, EFI_HII_HANDLE *Handle)
{
  if (HandleBufferLength == nullptr || (*HandleBufferLength != 0 && Handle == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HII_HANDLE> Found;
  for (PACKAGE_LIST *List : AllPackageLists ()) {
    if (ListHolds (*List, PackageType, PackageGuid)) {
      Found.push_back (List->Handle);
    }
  }
  if (Found.empty ()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Found.size () * sizeof (EFI_HII_HANDLE);
  if (*HandleBufferLength < Needed) {
    *HandleBufferLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy (Handle, Found.data (), Needed);
  *HandleBufferLength = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiExportPackageLists (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *BufferSize,
                       EFI_HII_PACKAGE_LIST_HEADER *Buffer)
{
  if (BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::optional<std::vector<PACKAGE_LIST *>> Lists = ExportedLists (Handle);
  if (!Lists) {
    return EFI_NOT_FOUND;
  }
  size_t Size = ExportSize (*Lists);
  if (*BufferSize < Size) {
    *BufferSize = Size;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Listeners see each package before it goes out and may change the lists; export what is
  // there once they have all run.
  std::vector<std::pair<EFI_HII_HANDLE, std::vector<Bytes>>> Exported;
  for (PACKAGE_LIST *List : *Lists) {
    Exported.emplace_back (List->Handle, PackageBytes (*List));
  }
  for (auto &[ListHandle, Packages] : Exported) {
    NotifyPackages (EFI_HII_DATABASE_NOTIFY_EXPORT_PACK, ListHandle, std::move (Packages));
  }
  Lists = ExportedLists (Handle);
  if (!Lists) {
    return EFI_NOT_FOUND;
  }
  Size = ExportSize (*Lists);
  if (*BufferSize < Size) {
    *BufferSize = Size;
    return EFI_BUFFER_TOO_SMALL;
  }
  UINT8 *Out = reinterpret_cast<UINT8 *> (Buffer);
  for (const PACKAGE_LIST *List : *Lists) {
    ExportList (*List, Out);
    Out += ExportSize ({ const_cast<PACKAGE_LIST *> (List) });
  }
  *BufferSize = Size;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiRegisterPackageNotify (const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *PackageGuid,
                          EFI_HII_DATABASE_NOTIFY PackageNotifyFn, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
                          EFI_HANDLE *NotifyHandle)
{
  if (NotifyHandle == nullptr || PackageNotifyFn == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (NotifyType == 0 || (NotifyType & ~kNotifyTypes) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  DATABASE &Db = Database ();
  NOTIFY    Notify{ reinterpret_cast<EFI_HANDLE> (kNotifyHandleBase + 16 * Db.NextNotify++), PackageType,
                    PackageGuid != nullptr ? *PackageGuid : EFI_GUID{}, PackageNotifyFn, NotifyType };
  Db.Notifies.push_back (Notify);
  *NotifyHandle = Notify.Handle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiUnregisterPackageNotify (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HANDLE NotificationHandle)
{
  auto &Notifies = Database ().Notifies;
  for (auto Entry = Notifies.begin (); Entry != Notifies.end (); ++Entry) {
    if (Entry->Handle == NotificationHandle) {
      Notifies.erase (Entry);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
HiiGetPackageListHandle (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE PackageListHandle,
                         EFI_HANDLE *DriverHandle)
{
  if (DriverHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PACKAGE_LIST *List = FindPackageList (PackageListHandle);
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (List->DriverHandle == nullptr) {
    return EFI_NOT_FOUND;
  }
  *DriverHandle = List->DriverHandle;
  return EFI_SUCCESS;
}

}  // namespace

// Keyboard layouts (HiiKeyboard.cpp).
EFI_STATUS EFIAPI HiiFindKeyboardLayouts (const EFI_HII_DATABASE_PROTOCOL *This, UINT16 *KeyGuidBufferLength,
                                          EFI_GUID *KeyGuidBuffer);
EFI_STATUS EFIAPI HiiGetKeyboardLayout (const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid,
                                        UINT16 *KeyboardLayoutLength, EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout);
EFI_STATUS EFIAPI HiiSetKeyboardLayout (const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid);

EFI_HII_DATABASE_PROTOCOL gHiiDatabase = {
  .NewPackageList          = HiiNewPackageList,
  .RemovePackageList       = HiiRemovePackageList,
  .UpdatePackageList       = HiiUpdatePackageList,
  .ListPackageLists        = HiiListPackageLists,
  .ExportPackageLists      = HiiExportPackageLists,
  .RegisterPackageNotify   = HiiRegisterPackageNotify,
  .UnregisterPackageNotify = HiiUnregisterPackageNotify,
  .FindKeyboardLayouts     = HiiFindKeyboardLayouts,
  .GetKeyboardLayout       = HiiGetKeyboardLayout,
  .SetKeyboardLayout       = HiiSetKeyboardLayout,
  .GetPackageListHandle    = HiiGetPackageListHandle,
};

PACKAGE_LIST *
FindPackageList (EFI_HII_HANDLE Handle)
{
  if (Handle == nullptr) {
    return nullptr;
  }
  for (const auto &List : Database ().Lists) {
    if (List->Handle == Handle) {
      return List.get ();
    }
  }
  return nullptr;
}

std::vector<PACKAGE_LIST *>
AllPackageLists ()
{
  std::vector<PACKAGE_LIST *> Result;
  for (const auto &List : Database ().Lists) {
    Result.push_back (List.get ());
  }
  return Result;
}

void
AddCreatedPackage (EFI_HII_HANDLE Handle, Bytes Package)
{
  PACKAGE_LIST *List = FindPackageList (Handle);
  if (List == nullptr) {
    return;
  }
  List->Packages.push_back (PACKAGE{ Package });
  NotifyPackages (EFI_HII_DATABASE_NOTIFY_NEW_PACK, Handle, { std::move (Package) });
}

void
DatabaseReset ()
{
  DATABASE &Db = Database ();
  Db.Lists.clear ();
  Db.Notifies.clear ();
}

}  // namespace hostfw::hii
