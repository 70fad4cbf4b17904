// Searches of the handle database: LocateHandle(Buffer), LocateProtocol, LocateDevicePath, and
// the protocol notifies behind ByRegisterNotify.
#include "HandleInternal.h"

#include <algorithm>
#include <utility>

namespace hostfw {

namespace handle {

namespace {

// A pending queue is compacted past this length, so that registrations nobody reads through
// ByRegisterNotify stay small.
constexpr size_t kPendingCompactLength = 256;

// Device paths longer than this are taken as malformed.
constexpr INT64 kMaxDevicePathSize = 1 << 20;

// A registration key is a raw pointer from the caller, so it is looked up in LiveNotifies before
// anything behind it is read. A pointer that was not handed out, or whose record was dropped
// since, gives nullptr. The database lock must be held.
NotifyRecord *LookupNotify (VOID *Registration)
{
  if (Registration == nullptr || Db ().LiveNotifies.count (Registration) == 0) {
    return nullptr;
  }
  auto *Notify = static_cast<NotifyRecord *> (Registration);
  // The event may have been closed since the registration. Pruning unlinks the record but does not
  // free it, since NotifyRecords owns it; the key merely stops being found.
  if (!EventIsValid (Notify->Event)) {
    PruneNotifiesLocked (Notify->Protocol);
    return nullptr;
  }
  return Notify;
}

// The interface a pending entry stands for, or nullptr once it was uninstalled or reinstalled.
ProtocolInterface *PendingInterface (const NotifyRecord *Notify, const PendingInstall &Pending)
{
  if (Db ().Live.count (Pending.Handle) == 0) {
    return nullptr;
  }
  ProtocolInterface *Entry = FindProtocol (Pending.Handle, Notify->Protocol->Guid);
  // The serial tells installs apart: with an entry queued at serial 7 and the interface now at
  // serial 9, the entry for 7 is stale and only one queued with 9 still counts.
  return Entry != nullptr && Entry->Serial == Pending.Serial ? Entry : nullptr;
}

// Drops stale entries from the front; the next new handle is then at the front, if any.
void SkipStalePending (NotifyRecord *Notify)
{
  // Only the front is cleaned. Stale entries behind a live one stay until they reach the front or
  // NotifyInstallLocked compacts the queue.
  while (!Notify->Pending.empty () && PendingInterface (Notify, Notify->Pending.front ()) == nullptr) {
    Notify->Pending.pop_front ();
  }
}

// Handles carrying Guid with their interfaces, in the order the interfaces were installed.

// The handles a search finds; for ByRegisterNotify at most one, its registration in *Notify
// (the entry is consumed by the caller once it was handed out).
EFI_STATUS SearchLocked (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                         std::vector<EFI_HANDLE> *Result, NotifyRecord **Notify)
{
  *Notify = nullptr;
  switch (SearchType) {
    case ::AllHandles:
      for (const auto &Item : Db ().Handles) {
        Result->push_back (Item.second);
      }
      break;
    case ::ByProtocol:
      if (Protocol == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      for (ProtocolInterface *Entry : InstalledLocked (*Protocol)) {
        Result->push_back (Entry->Handle);
      }
      break;
    case ::ByRegisterNotify: {
      if (SearchKey == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      NotifyRecord *Registration = LookupNotify (SearchKey);
      if (Registration == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      // The entry is only looked at here. Callers that fail later, on a short buffer or a failed
      // allocation, leave it queued, and the next call finds the same handle again.
      SkipStalePending (Registration);
      if (!Registration->Pending.empty ()) {
        Result->push_back (Registration->Pending.front ().Handle);
        *Notify = Registration;
      }
      break;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
  return Result->empty () ? EFI_NOT_FOUND : EFI_SUCCESS;
}

}  // namespace

// Drops the protocol's registrations whose event is no longer valid. Each leaves LiveNotifies as
// well as the protocol's list, so LookupNotify refuses its key from then on.
void PruneNotifiesLocked (ProtocolEntry *Entry)
{
  auto &Notifies = Entry->Notifies;
  for (auto It = Notifies.begin (); It != Notifies.end ();) {
    if (EventIsValid ((*It)->Event)) {
      ++It;
      continue;
    }
    Db ().LiveNotifies.erase (*It);
    (*It)->Pending.clear ();
    It = Notifies.erase (It);
  }
}

// Queues the new interface for every registration of its protocol and signals their events.
// Pruning comes first, so that no closed event is signalled. No lock is taken here; the caller
// must hold it.
void NotifyInstallLocked (HandleRecord *Record, ProtocolInterface *Interface)
{
  ProtocolEntry *Entry = Interface->Protocol;
  PruneNotifiesLocked (Entry);
  for (NotifyRecord *Notify : Entry->Notifies) {
    // Compaction removes stale entries only. If 256 live ones are queued, the queue keeps growing
    // and each further install scans it again.
    if (Notify->Pending.size () >= kPendingCompactLength) {
      auto &Pending = Notify->Pending;
      Pending.erase (std::remove_if (Pending.begin (), Pending.end (),
                                     [Notify] (const PendingInstall &Item) {
                                       return PendingInterface (Notify, Item) == nullptr;
                                     }),
                     Pending.end ());
    }
    // The entry is queued before the signal, so whoever reacts to the event already finds it.
    Notify->Pending.push_back ({Record, Interface->Serial});
    CoreSignalEvent (Notify->Event);
  }
}

// Counts the bytes of the nodes before the first node of type END_DEVICE_PATH_TYPE, without that
// node; its subtype is not looked at. Nodes of 12 and 6 bytes and an end node give 18, an end node
// alone gives 0, and a malformed path gives -1.
INT64 DevicePathInstanceSize (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  INT64 Size = 0;
  for (;;) {
    if (Path->Type == END_DEVICE_PATH_TYPE) {
      return Size;
    }
    UINT16 Length = static_cast<UINT16> (Path->Length[0] | (Path->Length[1] << 8));
    // A length below the node header is refused, since a length of 0 would keep the loop on the
    // same node forever. The size cap stops a walk through memory that holds no end node.
    if (Length < sizeof (EFI_DEVICE_PATH_PROTOCOL) || Size + Length > kMaxDevicePathSize) {
      return -1;
    }
    Size += Length;
    Path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *> (reinterpret_cast<const UINT8 *> (Path) + Length);
  }
}

}  // namespace handle

using namespace handle;

void UnregisterProtocolNotifies (EFI_EVENT Event)
{
  DatabaseLock Lock;
  for (auto &Protocol : Db ().Protocols) {
    auto &Notifies = Protocol.second->Notifies;
    for (auto It = Notifies.begin (); It != Notifies.end ();) {
      if ((*It)->Event != Event) {
        ++It;
        continue;
      }
      Db ().LiveNotifies.erase (*It);
      (*It)->Pending.clear ();
      It = Notifies.erase (It);
    }
  }
}

EFI_STATUS EFIAPI CoreRegisterProtocolNotify (EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration)
{
  CheckTpl ("RegisterProtocolNotify", TPL_NOTIFY);
  if (Protocol == nullptr || Registration == nullptr || Event == nullptr || !EventIsValid (Event)) {
    return EFI_INVALID_PARAMETER;
  }
  DatabaseLock Lock;
  auto         Notify = std::make_unique<NotifyRecord> ();
  Notify->Protocol    = FindProtocolEntry (*Protocol, true);
  Notify->Event       = Event;
  // The raw pointer is taken before the move empties Notify. It becomes the caller's key, and
  // LiveNotifies holds it so that LookupNotify can recognise it.
  NotifyRecord *Key   = Notify.get ();
  Db ().NotifyRecords.push_back (std::move (Notify));
  Db ().LiveNotifies.insert (Key);
  Key->Protocol->Notifies.push_back (Key);
  *Registration = Key;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreLocateHandle (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                    UINTN *BufferSize, EFI_HANDLE *Buffer)
{
  CheckTpl ("LocateHandle", TPL_NOTIFY);
  if (BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DatabaseLock            Lock;
  std::vector<EFI_HANDLE> Found;
  NotifyRecord           *Notify = nullptr;
  EFI_STATUS              Status = SearchLocked (SearchType, Protocol, SearchKey, &Found, &Notify);
  if (Status == EFI_NOT_FOUND) {
    *BufferSize = 0;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINTN Needed = Found.size () * sizeof (EFI_HANDLE);
  // The size is compared before Buffer is checked, so a call with size 0 and no buffer learns the
  // size needed, 24 bytes for three 8-byte handles. Such a call does not consume a queued
  // registration entry.
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::copy (Found.begin (), Found.end (), Buffer);
  *BufferSize = Needed;
  if (Notify != nullptr) {
    Notify->Pending.pop_front ();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreLocateHandleBuffer (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                          UINTN *NoHandles, EFI_HANDLE **Buffer)
{
  CheckTpl ("LocateHandleBuffer", TPL_NOTIFY);
  if (NoHandles == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NoHandles = 0;
  *Buffer    = nullptr;
  DatabaseLock            Lock;
  std::vector<EFI_HANDLE> Found;
  NotifyRecord           *Notify = nullptr;
  EFI_STATUS              Status = SearchLocked (SearchType, Protocol, SearchKey, &Found, &Notify);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  VOID *Copy = nullptr;
  // Found is not empty here, as SearchLocked turns an empty result into EFI_NOT_FOUND. The block
  // is charged to the running image, and the caller has to free it.
  if (EFI_ERROR (CoreAllocatePool (EfiBootServicesData, Found.size () * sizeof (EFI_HANDLE), &Copy))) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::copy (Found.begin (), Found.end (), static_cast<EFI_HANDLE *> (Copy));
  if (Notify != nullptr) {
    Notify->Pending.pop_front ();
  }
  *NoHandles = Found.size ();
  *Buffer    = static_cast<EFI_HANDLE *> (Copy);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreLocateProtocol (EFI_GUID *Protocol, VOID *Registration, VOID **Interface)
{
  CheckTpl ("LocateProtocol", TPL_NOTIFY);
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  DatabaseLock Lock;
  // Without a registration the first installed interface is returned, however often one asks. With
  // one, each successful call uses up an entry of the same queue that LocateHandle reads.
  if (Registration == nullptr) {
    ProtocolEntry *Entry = FindProtocolEntry (*Protocol, false);
    if (Entry == nullptr || Entry->Installed.empty ()) {
      return EFI_NOT_FOUND;
    }
    *Interface = Entry->Installed.begin ()->second->Interface;
    return EFI_SUCCESS;
  }

  NotifyRecord *Notify = LookupNotify (Registration);
  if (Notify == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!GuidEqual (Notify->Protocol->Guid, *Protocol)) {
    return EFI_NOT_FOUND;
  }
  // After this the front entry, if any, is live, and the lock is held until the return; that is
  // why the result of PendingInterface below can be dereferenced unchecked.
  SkipStalePending (Notify);
  if (Notify->Pending.empty ()) {
    return EFI_NOT_FOUND;
  }
  *Interface = PendingInterface (Notify, Notify->Pending.front ())->Interface;
  Notify->Pending.pop_front ();
  return EFI_SUCCESS;
}

// Finds the handle that carries Protocol and whose device path is the longest whole-node prefix of
// the caller's path. On success *DevicePath moves past the matched bytes to the rest; on failure
// neither output changes.
EFI_STATUS EFIAPI CoreLocateDevicePath (EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device)
{
  CheckTpl ("LocateDevicePath", TPL_NOTIFY);
  if (Protocol == nullptr || DevicePath == nullptr || *DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Source     = *DevicePath;
  INT64                           SourceSize = DevicePathInstanceSize (Source);
  if (SourceSize < 0) {
    return EFI_INVALID_PARAMETER;
  }

  // The node boundaries of Source and the key of the bytes before each, shortest first.
  std::vector<std::pair<size_t, UINT64>> Prefixes;
  {
    auto  *Bytes  = reinterpret_cast<const UINT8 *> (Source);
    size_t Offset = 0;
    // Offset 0 is recorded too, so a handle whose path has no nodes can match as a last resort.
    // Nodes of 12 and 6 bytes give the offsets 0, 12 and 18, each with its own key, in a single
    // pass.
    UINT64 Key    = DevicePathKey (Bytes, 0);
    for (;;) {
      Prefixes.emplace_back (Offset, Key);
      if (Offset == static_cast<size_t> (SourceSize)) {
        break;
      }
      // The lengths were checked by DevicePathInstanceSize, so the offsets land exactly on
      // SourceSize.
      size_t Length = static_cast<size_t> (Bytes[Offset + 2] | (Bytes[Offset + 3] << 8));
      // The key continues over the next node's bytes (the same hash as DevicePathKey of the whole).
      for (size_t Index = Offset; Index < Offset + Length; Index++) {
        Key = (Key ^ Bytes[Index]) * 0x100000001B3ULL;
      }
      Offset += Length;
    }
  }

  DatabaseLock  Lock;
  INT64         BestSize   = -1;
  HandleRecord *BestHandle = nullptr;
  // The longest match wins; among equally long ones, the first handle in the protocol's order.
  for (auto Prefix = Prefixes.rbegin (); Prefix != Prefixes.rend () && BestHandle == nullptr; ++Prefix) {
    auto Same = Db ().Paths.find (Prefix->second);
    if (Same == Db ().Paths.end ()) {
      continue;
    }
    UINT64 BestSerial = 0;
    for (ProtocolInterface *PathEntry : Same->second) {
      const auto &Bytes = PathEntry->PathBytes;
      // Different paths may share a key, so the bytes decide.
      if (Bytes.size () != Prefix->first || std::memcmp (Bytes.data (), Source, Bytes.size ()) != 0) {
        continue;
      }
      ProtocolInterface *Entry = FindProtocol (PathEntry->Handle, *Protocol);
      if (Entry != nullptr && (BestHandle == nullptr || Entry->Serial < BestSerial)) {
        BestHandle = PathEntry->Handle;
        BestSerial = Entry->Serial;
        BestSize   = static_cast<INT64> (Prefix->first);
      }
    }
  }
  // Checked before Device, so a missing match is reported as EFI_NOT_FOUND even when Device is
  // nullptr.
  if (BestHandle == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Device     = BestHandle;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (reinterpret_cast<UINT8 *> (*DevicePath) + BestSize);
  return EFI_SUCCESS;
}

}  // namespace hostfw
