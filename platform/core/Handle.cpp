// The handle database: handles, protocol interfaces on them, install, reinstall and uninstall.
#include "HandleInternal.h"

#include <algorithm>
#include <cstdarg>
#include <utility>

namespace hostfw {

namespace handle {

namespace {

Database *mDatabase = nullptr;

}  // namespace

// Creates the database on first use, so lookups after HandleTeardown find an empty one.
Database &Db ()
{
  if (mDatabase == nullptr) {
    mDatabase = new Database;
  }
  return *mDatabase;
}

// With no threads, the lock is a raised TPL: while it is held, notifications at TPL_NOTIFY or
// below stay queued. Code inside it can therefore keep record pointers from one step to the next.
DatabaseLock::DatabaseLock ()
{
  Acquire ();
}

// Releasing may run queued notifications, and an exception from one of them has to pass through; a
// destructor that is noexcept by default would end the process.
DatabaseLock::~DatabaseLock () noexcept (false)
{
  Release ();
}

// A second call on the same object does nothing. Separate lock objects may nest: the inner one
// restores the level that the outer one set.
void DatabaseLock::Acquire ()
{
  if (Held_) {
    return;
  }
  EFI_TPL Current = CurrentTpl ();
  // A caller already above TPL_NOTIFY keeps its level, since CoreRaiseTpl reports a request to go
  // lower as misuse.
  OldTpl_ = CoreRaiseTpl (Current > TPL_NOTIFY ? Current : TPL_NOTIFY);
  Held_   = true;
}

void DatabaseLock::Release ()
{
  if (!Held_) {
    return;
  }
  // Cleared before the restore, because that call can run notifications or unwind; the destructor
  // must not restore a second time.
  Held_ = false;
  CoreRestoreTpl (OldTpl_);
}

// Reports the misuse but returns no status, so the calling service carries on if Misuse returns.
void CheckTpl (const char *Service, EFI_TPL Highest)
{
  EFI_TPL Tpl = CurrentTpl ();
  if (Tpl > Highest) {
    Misuse ("%s at TPL %llu, above TPL %llu", Service, (unsigned long long)Tpl, (unsigned long long)Highest);
  }
}

// The pointer is compared with the live set before it is used as a record. RemoveInterfaceLocked
// takes a dead handle out of that set but leaves its record in Records, so the address is not
// given to a later handle.
HandleRecord *LookupHandle (EFI_HANDLE Handle)
{
  if (Handle == nullptr || Db ().Live.count (Handle) == 0) {
    return nullptr;
  }
  return static_cast<HandleRecord *> (Handle);
}

// There is at most one match, because InstallLocked refuses a protocol that the handle already
// carries.
ProtocolInterface *FindProtocol (HandleRecord *Record, const EFI_GUID &Guid)
{
  for (auto &Interface : Record->Protocols) {
    if (GuidEqual (Interface->Protocol->Guid, Guid)) {
      return Interface.get ();
    }
  }
  return nullptr;
}

// Lookups pass false for Create so that asking about an unknown protocol does not add an entry.
// The entry is held by a smart pointer and keeps its address while the map grows.
ProtocolEntry *FindProtocolEntry (const EFI_GUID &Guid, bool Create)
{
  auto &Protocols = Db ().Protocols;
  auto  Found     = Protocols.find (Guid);
  if (Found != Protocols.end ()) {
    return Found->second.get ();
  }
  if (!Create) {
    return nullptr;
  }
  auto Entry  = std::make_unique<ProtocolEntry> ();
  Entry->Guid = Guid;
  return Protocols.emplace (Guid, std::move (Entry)).first->second.get ();
}

// Returns a copy, so later installs do not disturb the caller's loop. The pointers in it are good
// only as long as the interfaces stay installed.
std::vector<ProtocolInterface *> InstalledLocked (const EFI_GUID &Guid)
{
  std::vector<ProtocolInterface *> Found;
  if (ProtocolEntry *Entry = FindProtocolEntry (Guid, false)) {
    Found.reserve (Entry->Installed.size ());
    for (const auto &Item : Entry->Installed) {
      Found.push_back (Item.second);
    }
  }
  return Found;
}

// Only narrows the search: different paths can share a key. That is why each key leads to a list
// and each entry keeps its own path bytes.
UINT64 DevicePathKey (const UINT8 *Bytes, size_t Size)
{
  UINT64 Hash = 0xCBF29CE484222325ULL;   // FNV-1a
  for (size_t Index = 0; Index < Size; Index++) {
    Hash = (Hash ^ Bytes[Index]) * 0x100000001B3ULL;
  }
  return Hash;
}

namespace {

// A device path is indexed by the bytes it has when it is installed (or reinstalled): a path's
// owner does not change it in place while it is installed.
void IndexPathLocked (ProtocolInterface *Entry)
{
  if (Entry->Interface == nullptr || !GuidEqual (Entry->Protocol->Guid, gEfiDevicePathProtocolGuid)) {
    return;
  }
  auto *Path = static_cast<const EFI_DEVICE_PATH_PROTOCOL *> (Entry->Interface);
  INT64 Size = DevicePathInstanceSize (Path);
  // A path without a usable size is still installed but not indexed; PathIndexed stays false, and
  // removing it later skips the index.
  if (Size < 0) {
    return;
  }
  auto *Bytes = reinterpret_cast<const UINT8 *> (Path);
  Entry->PathBytes.assign (Bytes, Bytes + Size);
  Entry->PathKey     = DevicePathKey (Bytes, static_cast<size_t> (Size));
  Entry->PathIndexed = true;
  Db ().Paths[Entry->PathKey].push_back (Entry);
}

// Goes by the stored key and not by the path itself, whose memory the owner may have changed or
// released by now.
void UnindexPathLocked (ProtocolInterface *Entry)
{
  if (!Entry->PathIndexed) {
    return;
  }
  auto &Paths = Db ().Paths;
  auto  Found = Paths.find (Entry->PathKey);
  if (Found != Paths.end ()) {
    auto &Same = Found->second;
    // The entry must be in this list, because PathIndexed is set only together with the insertion.
    // Erasing the end iterator would be undefined.
    Same.erase (std::find (Same.begin (), Same.end (), Entry));
    if (Same.empty ()) {
      Paths.erase (Found);
    }
  }
  Entry->PathBytes.clear ();
  Entry->PathKey     = 0;
  Entry->PathIndexed = false;
}

// Records the link in both directions: PurgeOpensNamingLocked can go from a handle straight to the
// interfaces that name it, without searching the database. The handle is cast without a lookup, so
// callers must pass a live one or null.
void NoteNamedLocked (ProtocolInterface *Interface, EFI_HANDLE Handle)
{
  if (Handle != nullptr) {
    auto *Record = static_cast<HandleRecord *> (Handle);
    Interface->Named.insert (Record);
    Record->NamedBy.insert (Interface);
  }
}

}  // namespace

// The interface takes the next serial: it counts as newly installed in the protocol's order.
static void RenumberLocked (ProtocolInterface *Entry)
{
  auto &Installed = Entry->Protocol->Installed;
  // The old serial is the key in this container, so the entry has to come out before the number
  // changes.
  Installed.erase (Entry->Serial);
  Entry->Serial = Db ().NextSerial++;
  Installed.emplace (Entry->Serial, Entry);
}

// The caller holds the lock. A null *Handle asks for a new handle; all checks come before the
// first change, so a refused install leaves the database as it was.
EFI_STATUS InstallLocked (EFI_HANDLE *Handle, const EFI_GUID &Guid, VOID *Interface, size_t Position)
{
  Database     &Data   = Db ();
  HandleRecord *Record = nullptr;
  if (*Handle != nullptr) {
    Record = LookupHandle (*Handle);
    if (Record == nullptr || FindProtocol (Record, Guid) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  } else {
    auto NewRecord    = std::make_unique<HandleRecord> ();
    // Handles and interfaces draw from one counter. If the next serial is 7, a new handle takes 7
    // and its first interface 8.
    NewRecord->Serial = Data.NextSerial++;
    Record            = NewRecord.get ();
    Data.Records.push_back (std::move (NewRecord));
    Data.Handles.emplace (Record->Serial, Record);
    Data.Live.insert (Record);
  }

  auto Entry       = std::make_unique<ProtocolInterface> ();
  Entry->Protocol  = FindProtocolEntry (Guid, true);
  Entry->Handle    = Record;
  Entry->Interface = Interface;
  Entry->Serial    = Data.NextSerial++;
  // Kept as a plain pointer because ownership moves into the handle's list below.
  ProtocolInterface *Installed = Entry.get ();
  // SIZE_MAX thus means at the end. The undo of a multiple uninstall passes the old index here to
  // restore the order.
  Position = std::min (Position, Record->Protocols.size ());
  Record->Protocols.insert (Record->Protocols.begin () + static_cast<std::ptrdiff_t> (Position), std::move (Entry));
  Installed->Protocol->Installed.emplace (Installed->Serial, Installed);
  IndexPathLocked (Installed);

  // Comes last, when the protocol list and the path index already contain the interface, so
  // whatever looks it up from here on finds it.
  NotifyInstallLocked (Record, Installed);
  *Handle = Record;
  return EFI_SUCCESS;
}

void AddOpenLocked (ProtocolInterface *Interface, const OpenRecord &Open)
{
  Interface->Opens.push_back (Open);
  NoteNamedLocked (Interface, Open.AgentHandle);
  NoteNamedLocked (Interface, Open.ControllerHandle);
}

// A handle that is gone must not linger in anyone's open records: a driver would later be
// handed it as a child, and OpenProtocolInformation would report it.
void PurgeOpensNamingLocked (HandleRecord *Gone, bool AsController)
{
  // A link can outlive its open record, since ReleaseInterface drops records without touching
  // Named. Such a visit simply removes nothing.
  for (ProtocolInterface *Interface : Gone->NamedBy) {
    auto &Opens = Interface->Opens;
    Opens.erase (std::remove_if (Opens.begin (), Opens.end (),
                                 [Gone, AsController] (const OpenRecord &Open) {
                                   return Open.AgentHandle == Gone || (AsController && Open.ControllerHandle == Gone);
                                 }),
                 Opens.end ());
  }
  // Without AsController, records that name the handle as controller remain, so the links must
  // remain too. With it the handle is gone and both ends are cut.
  if (AsController) {
    for (ProtocolInterface *Interface : Gone->NamedBy) {
      Interface->Named.erase (Gone);
    }
    Gone->NamedBy.clear ();
  }
}

// Returns the index the interface had, or the number of protocols when the handle does not carry
// it, in which case nothing changed.
size_t RemoveInterfaceLocked (HandleRecord *Record, ProtocolInterface *Interface)
{
  auto  &Protocols = Record->Protocols;
  size_t Position  = 0;
  while (Position < Protocols.size () && Protocols[Position].get () != Interface) {
    Position++;
  }
  if (Position == Protocols.size ()) {
    return Position;
  }
  Interface->Protocol->Installed.erase (Interface->Serial);
  UnindexPathLocked (Interface);
  // Has to happen before the interface is destroyed below. Otherwise NamedBy would keep a pointer
  // to freed memory, which a later purge would follow.
  for (HandleRecord *Named : Interface->Named) {
    Named->NamedBy.erase (Interface);
  }
  Protocols.erase (Protocols.begin () + static_cast<std::ptrdiff_t> (Position));

  // A handle exists only while it carries a protocol. Losing the last one makes it invalid at once
  // and clears it from the open records of other interfaces.
  if (Protocols.empty ()) {
    Database &Data = Db ();
    Data.Live.erase (Record);
    Data.Handles.erase (Record->Serial);
    Record->Signature = 0;
    Protocols.shrink_to_fit ();
    PurgeOpensNamingLocked (Record, true);
  }
  return Position;
}

// Each agent and controller is tried once: a Stop that succeeds without closing must not make
// this loop for ever.
bool DisconnectDriverOpens (EFI_HANDLE Handle, const EFI_GUID &Guid, EFI_HANDLE SkipAgent)
{
  // With records (A, C1), (A, C2) and (B, C1) there are three attempts. If A's Stop succeeds but
  // leaves (A, C1) behind, that pair is skipped from then on, so a true result does not prove that
  // no BY_DRIVER record remains.
  std::vector<std::pair<EFI_HANDLE, EFI_HANDLE>> Tried;
  for (;;) {
    std::pair<EFI_HANDLE, EFI_HANDLE> Next{nullptr, nullptr};
    {
      // Looked up afresh in each round, as the last Stop may have changed the records or removed
      // the interface. The lock ends with this block, before the driver is called.
      DatabaseLock       Lock;
      HandleRecord      *Record    = LookupHandle (Handle);
      ProtocolInterface *Interface = Record != nullptr ? FindProtocol (Record, Guid) : nullptr;
      if (Interface == nullptr) {
        return true;
      }
      for (const OpenRecord &Open : Interface->Opens) {
        std::pair<EFI_HANDLE, EFI_HANDLE> Candidate{Open.AgentHandle, Open.ControllerHandle};
        if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 && Open.AgentHandle != SkipAgent &&
            std::find (Tried.begin (), Tried.end (), Candidate) == Tried.end ()) {
          Next = Candidate;
          break;
        }
      }
    }
    if (Next.first == nullptr) {
      return true;
    }
    Tried.push_back (Next);
    // The record names the controller the driver manages while it uses this interface; that is
    // the controller to stop it on (the handle itself in the usual case). A driver that holds a
    // service's child BY_DRIVER on behalf of another controller (a network driver on a managed
    // network child) does not manage that controller: it is stopped on this handle, whose
    // interface it holds.
    EFI_HANDLE Controller = Next.second;
    {
      DatabaseLock  Lock;
      HandleRecord *Record = LookupHandle (Controller);
      std::vector<EFI_HANDLE> Managing = Record != nullptr ? DriversManaging (Record) : std::vector<EFI_HANDLE> ();
      if (std::find (Managing.begin (), Managing.end (), Next.first) == Managing.end ()) {
        Controller = Handle;
      }
    }
    // Gives up at the first driver that refuses. Those stopped before it stay disconnected until
    // the caller connects the handle again.
    if (EFI_ERROR (DisconnectControllerInternal (Controller, Next.first, nullptr))) {
      return false;
    }
  }
}

}  // namespace handle

using namespace handle;

namespace {

// Frees the interface (Guid, Interface) on Handle of its users: drivers that opened it BY_DRIVER
// are disconnected, then the GET, TEST and BY_HANDLE records are dropped. When nothing remains
// open, Finish runs under the same lock and the result is EFI_SUCCESS; otherwise the drivers are
// connected again and the result is EFI_ACCESS_DENIED.
template <typename FINISH>
EFI_STATUS ReleaseInterface (EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface, FINISH Finish)
{
  // Runs without the lock because it calls into drivers. Everything learned about the handle
  // before this call may be out of date afterwards.
  bool Disconnected = DisconnectDriverOpens (Handle, Guid, nullptr);
  {
    DatabaseLock       Lock;
    HandleRecord      *Record = LookupHandle (Handle);
    ProtocolInterface *Entry  = Record != nullptr ? FindProtocol (Record, Guid) : nullptr;
    // A driver may have removed or replaced the interface while it was being stopped, so the pair
    // is checked again before anything is dropped.
    if (Entry == nullptr || Entry->Interface != Interface) {
      return EFI_NOT_FOUND;
    }
    if (Disconnected) {
      constexpr UINT32 kDroppable =
        EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL | EFI_OPEN_PROTOCOL_GET_PROTOCOL | EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
      auto &Opens = Entry->Opens;
      // With one GET_PROTOCOL and one BY_CHILD_CONTROLLER record, the first is dropped and the
      // second remains, so the list is not empty and the interface stays.
      Opens.erase (std::remove_if (Opens.begin (), Opens.end (),
                                   [] (const OpenRecord &Open) { return (Open.Attributes & kDroppable) != 0; }),
                   Opens.end ());
      if (Opens.empty ()) {
        // Runs before the lock is released, so no notification can open the interface between the
        // test and its removal or replacement.
        Finish (Record, Entry);
        return EFI_SUCCESS;
      }
    }
  }
  // Outside the lock, since connecting starts drivers. Its result is ignored: the caller is told
  // about the refusal either way.
  ConnectControllerInternal (Handle, nullptr, nullptr, TRUE);
  return EFI_ACCESS_DENIED;
}

struct ProtocolPair {
  EFI_GUID *Guid;
  VOID     *Interface;
};

// The list ends at a null GUID, which has no interface after it: G1, I1, G2, I2, NULL gives two
// pairs. A null interface is an ordinary value and does not end the list. The caller does va_start
// and va_end.
std::vector<ProtocolPair> CollectPairs (va_list Args)
{
  std::vector<ProtocolPair> Pairs;
  for (;;) {
    EFI_GUID *Guid = va_arg (Args, EFI_GUID *);
    if (Guid == nullptr) {
      break;
    }
    VOID *Interface = va_arg (Args, VOID *);
    Pairs.push_back ({Guid, Interface});
  }
  return Pairs;
}

}  // namespace

void HandleInitialize ()
{
  HandleTeardown ();
  Db ();
}

void HandleTeardown ()
{
  delete mDatabase;
  mDatabase = nullptr;
}

bool HandleIsValid (EFI_HANDLE Handle)
{
  DatabaseLock Lock;
  return LookupHandle (Handle) != nullptr;
}

// A snapshot taken under the lock. Handles in it may be gone by the time the caller reaches them,
// so they need checking before use.
std::vector<EFI_HANDLE> AllHandles ()
{
  DatabaseLock            Lock;
  std::vector<EFI_HANDLE> Handles;
  Handles.reserve (Db ().Handles.size ());
  for (const auto &Item : Db ().Handles) {
    Handles.push_back (Item.second);
  }
  return Handles;
}

EFI_STATUS EFIAPI CoreInstallProtocolInterface (EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType,
                                                VOID *Interface)
{
  CheckTpl ("InstallProtocolInterface", TPL_NOTIFY);
  if (Handle == nullptr || Protocol == nullptr || InterfaceType != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  // Notifications up to TPL_NOTIFY wait until this lock goes out of scope; by then *Handle is set
  // and the interface can be found.
  DatabaseLock Lock;
  return InstallLocked (Handle, *Protocol, Interface, SIZE_MAX);
}

// EFI_INVALID_PARAMETER for a handle that is not in the database, EFI_NOT_FOUND when Interface is
// not what the handle carries for Protocol.
static EFI_STATUS CheckInstalled (EFI_HANDLE Handle, const EFI_GUID &Protocol, VOID *Interface)
{
  DatabaseLock  Lock;
  HandleRecord *Record = LookupHandle (Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolInterface *Entry = FindProtocol (Record, Protocol);
  if (Entry == nullptr || Entry->Interface != Interface) {
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreUninstallProtocolInterface (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface)
{
  CheckTpl ("UninstallProtocolInterface", TPL_NOTIFY);
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Checked before any driver is disturbed, so a wrong handle or interface costs no disconnect.
  // ReleaseInterface repeats the check, because this lock is already released by then.
  EFI_STATUS Status = CheckInstalled (Handle, *Protocol, Interface);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return ReleaseInterface (Handle, *Protocol, Interface,
                           [] (HandleRecord *Record, ProtocolInterface *Entry) { RemoveInterfaceLocked (Record, Entry); });
}

EFI_STATUS EFIAPI CoreReinstallProtocolInterface (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *OldInterface,
                                                  VOID *NewInterface)
{
  CheckTpl ("ReinstallProtocolInterface", TPL_NOTIFY);
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = CheckInstalled (Handle, *Protocol, OldInterface);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = ReleaseInterface (Handle, *Protocol, OldInterface,
                                        [NewInterface] (HandleRecord *Record, ProtocolInterface *Entry) {
                                          // A new serial: the interface counts as newly installed for
                                          // notifies and moves to the end of the protocol's order.
                                          UnindexPathLocked (Entry);
                                          // The order matters: the old path leaves the index while
                                          // its key is still stored, then the new interface is put
                                          // in and indexed under its own bytes.
                                          Entry->Interface = NewInterface;
                                          IndexPathLocked (Entry);
                                          RenumberLocked (Entry);
                                          NotifyInstallLocked (Record, Entry);
                                        });
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The release stopped the drivers that used the old interface; this offers them the new one. The
  // reinstall counts as done even if none connects.
  ConnectControllerInternal (Handle, nullptr, nullptr, TRUE);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreInstallMultipleProtocolInterfaces (EFI_HANDLE *Handle, ...)
{
  CheckTpl ("InstallMultipleProtocolInterfaces", TPL_NOTIFY);
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  va_list Args;
  va_start (Args, Handle);
  std::vector<ProtocolPair> Pairs = CollectPairs (Args);
  va_end (Args);

  // Held throughout, so that no notify runs before the whole set is installed (or rolled back).
  DatabaseLock Lock;
  EFI_HANDLE   Original = *Handle;
  EFI_STATUS   Status   = EFI_SUCCESS;
  size_t       Installed = 0;
  // Installed counts the pairs that are complete, so after a failure it is exactly the number to
  // undo.
  for (; Installed < Pairs.size (); Installed++) {
    const ProtocolPair &Pair = Pairs[Installed];
    if (GuidEqual (*Pair.Guid, gEfiDevicePathProtocolGuid) && Pair.Interface != nullptr) {
      // A separate pointer, because the lookup moves it past the part of the path that it matched.
      auto      *Remaining = static_cast<EFI_DEVICE_PATH_PROTOCOL *> (Pair.Interface);
      EFI_HANDLE Existing  = nullptr;
      // Only a full match is refused. If A/B is installed, installing A/B again leaves just the
      // end node and is an error, while A/B/C leaves C and goes ahead.
      if (CoreLocateDevicePath (&gEfiDevicePathProtocolGuid, &Remaining, &Existing) == EFI_SUCCESS &&
          IsEndOfEntirePath (Remaining)) {
        Status = EFI_ALREADY_STARTED;
        break;
      }
    }
    // Takes its own lock inside this one, which restores only to the level already held, so
    // notifications at TPL_NOTIFY still wait.
    Status = CoreInstallProtocolInterface (Handle, Pair.Guid, EFI_NATIVE_INTERFACE, Pair.Interface);
    if (EFI_ERROR (Status)) {
      break;
    }
  }
  if (EFI_ERROR (Status)) {
    // Nothing ran since these were installed (the lock is held), so nobody opened them.
    HandleRecord *Record = LookupHandle (*Handle);
    // Goes backwards from the last complete pair: if the third fails, pair 1 is removed and then
    // pair 0. A handle created by this call disappears with its last protocol; an existing one
    // keeps what it had before.
    while (Record != nullptr && Installed > 0) {
      Installed--;
      if (ProtocolInterface *Entry = FindProtocol (Record, *Pairs[Installed].Guid)) {
        RemoveInterfaceLocked (Record, Entry);
      }
    }
    *Handle = Original;
  }
  return Status;
}

EFI_STATUS EFIAPI CoreUninstallMultipleProtocolInterfaces (EFI_HANDLE Handle, ...)
{
  CheckTpl ("UninstallMultipleProtocolInterfaces", TPL_NOTIFY);
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  va_list Args;
  va_start (Args, Handle);
  std::vector<ProtocolPair> Pairs = CollectPairs (Args);
  va_end (Args);

  {
    DatabaseLock  Lock;
    HandleRecord *Record = LookupHandle (Handle);
    if (Record == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // The whole list is checked first, so a wrong pair anywhere in it fails the call before any
    // driver is stopped.
    for (const ProtocolPair &Pair : Pairs) {
      ProtocolInterface *Entry = FindProtocol (Record, *Pair.Guid);
      if (Entry == nullptr || Entry->Interface != Pair.Interface) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }

  struct Removed {
    EFI_GUID *Guid;
    VOID     *Interface;
    size_t    Position;
  };
  // What has been removed so far, with the index each interface had at the moment of its own
  // removal.
  std::vector<Removed> Done;
  for (const ProtocolPair &Pair : Pairs) {
    // Must be read before the uninstall, which closes the gap in the list. If the protocol is no
    // longer there, SIZE_MAX stays and the uninstall below fails.
    size_t Position = SIZE_MAX;
    {
      DatabaseLock  Lock;
      HandleRecord *Record = LookupHandle (Handle);
      if (Record != nullptr) {
        for (size_t Index = 0; Index < Record->Protocols.size (); Index++) {
          if (GuidEqual (Record->Protocols[Index]->Protocol->Guid, *Pair.Guid)) {
            Position = Index;
          }
        }
      }
    }
    // Called without the lock, since it stops drivers; the handle can change between pairs, and an
    // earlier full check does not guarantee success here.
    EFI_STATUS Status = CoreUninstallProtocolInterface (Handle, Pair.Guid, Pair.Interface);
    if (EFI_ERROR (Status)) {
      // Put back what was removed, each in its old place, and give its drivers back.
      {
        DatabaseLock Lock;
        // Undone in reverse so that the recorded indexes fit again. From [A, B, C], A was removed
        // at 0 and then B at 0; if C fails, B goes back to 0 and A to 0, which gives [A, B, C].
        for (auto Back = Done.rbegin (); Back != Done.rend (); ++Back) {
          // If the handle has died in the meantime, nothing can be put back on it: InstallLocked
          // accepts only live handles or null.
          if (LookupHandle (Handle) == nullptr) {
            break;
          }
          EFI_HANDLE Same = Handle;
          InstallLocked (&Same, *Back->Guid, Back->Interface, Back->Position);
        }
      }
      // After the lock is released, because this starts drivers. With nothing removed there is
      // nothing to give back.
      if (!Done.empty ()) {
        ConnectControllerInternal (Handle, nullptr, nullptr, TRUE);
      }
      return EFI_INVALID_PARAMETER;
    }
    Done.push_back ({Pair.Guid, Pair.Interface, Position});
  }
  return EFI_SUCCESS;
}

}  // namespace hostfw
