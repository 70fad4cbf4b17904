// The handle database behind Handle.cpp, OpenProtocol.cpp, Locate.cpp and DriverModel.cpp.
//
// A handle is the address of a HandleRecord. Records are never freed while the machine runs,
// so the address of a removed handle is never given to a new one: a stale handle stays
// invalid instead of silently naming someone else's. Every service looks a handle up in the
// live set before touching it.
//
// The database is changed only at TPL_NOTIFY (DatabaseLock), and no lock is held while a driver
// or any other firmware code runs: whoever calls out releases the lock, and looks everything up
// again afterwards.
#pragma once

#include "Core.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace hostfw::handle {

struct ProtocolEntry;
struct NotifyRecord;
struct HandleRecord;

// One open of a protocol interface (EFI_OPEN_PROTOCOL_INFORMATION_ENTRY), in order of opening.
struct OpenRecord {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  UINT32     Attributes;
  UINT32     OpenCount;
};

// A protocol interface installed on a handle.
struct ProtocolInterface {
  ProtocolEntry          *Protocol;
  HandleRecord           *Handle;
  VOID                   *Interface;
  UINT64                  Serial;   // install (or reinstall) order among all interfaces
  std::vector<OpenRecord> Opens;
  // Every handle its open records named (agents, controllers) since it was installed: a superset
  // of those they name now. Mirrored by HandleRecord::NamedBy.
  std::unordered_set<HandleRecord *> Named;
  // A device path interface: its first instance without the end node, as indexed
  // (Database::Paths), and that key; empty and 0 for other interfaces or a malformed path.
  std::vector<UINT8> PathBytes;
  UINT64             PathKey = 0;
  bool               PathIndexed = false;
};

struct HandleRecord {
  static constexpr UINT64 kSignature = SIGNATURE_64 ('H', 'W', 'H', 'A', 'N', 'D', 'L', 'E');
  UINT64 Signature = kSignature;
  UINT64 Serial    = 0;                                         // creation order
  std::vector<std::unique_ptr<ProtocolInterface>> Protocols;    // install order
  // Interfaces whose open records may name this handle (see ProtocolInterface::Named).
  std::unordered_set<ProtocolInterface *> NamedBy;
};

// A handle that became new for a notify registration; skipped later when the interface is gone.
struct PendingInstall {
  HandleRecord *Handle;
  UINT64        Serial;
};

struct NotifyRecord {
  ProtocolEntry             *Protocol;
  EFI_EVENT                  Event;
  std::deque<PendingInstall> Pending;
};

// One per protocol GUID ever seen: the GUID storage ProtocolsPerHandle points into and the
// notify registrations of that protocol. Lives until the database is torn down.
struct ProtocolEntry {
  EFI_GUID                   Guid;
  std::vector<NotifyRecord *> Notifies;
  std::map<UINT64, ProtocolInterface *> Installed;   // by serial: the protocol's order
};

struct GuidLess {
  bool operator() (const EFI_GUID &A, const EFI_GUID &B) const { return std::memcmp (&A, &B, sizeof (EFI_GUID)) < 0; }
};

struct Database {
  std::vector<std::unique_ptr<HandleRecord>>  Records;   // every handle ever made
  std::map<UINT64, HandleRecord *>            Handles;   // live handles by serial: creation order
  std::unordered_set<const void *>            Live;
  // Device path interfaces by a hash of their bytes (ProtocolInterface::PathKey).
  std::unordered_map<UINT64, std::vector<ProtocolInterface *>> Paths;
  std::map<EFI_GUID, std::unique_ptr<ProtocolEntry>, GuidLess> Protocols;
  std::vector<std::unique_ptr<NotifyRecord>>  NotifyRecords;   // every registration ever made
  std::unordered_set<const void *>            LiveNotifies;
  UINT64                                      NextSerial = 1;
  UINT64                                      StartCount = 0;  // successful driver Starts
};

Database &Db ();

// Raises to TPL_NOTIFY (or stays above it) for the life of the object, or until Release.
class DatabaseLock {
 public:
  DatabaseLock ();
  // Restoring the TPL runs notify functions; a fatal report they raise (a test's exception)
  // must reach the caller.
  ~DatabaseLock () noexcept (false);
  void Release ();
  void Acquire ();
  DatabaseLock (const DatabaseLock &) = delete;
  DatabaseLock &operator= (const DatabaseLock &) = delete;

 private:
  EFI_TPL OldTpl_ = TPL_APPLICATION;
  bool    Held_   = false;
};

inline bool GuidEqual (const EFI_GUID &A, const EFI_GUID &B)
{
  return std::memcmp (&A, &B, sizeof (EFI_GUID)) == 0;
}

// The live record of Handle, or nullptr (NULL, stale or foreign values alike).
HandleRecord *LookupHandle (EFI_HANDLE Handle);
ProtocolInterface *FindProtocol (HandleRecord *Record, const EFI_GUID &Guid);
ProtocolEntry *FindProtocolEntry (const EFI_GUID &Guid, bool Create);

// The interfaces of Guid, in the protocol's order (install or reinstall); empty for an unknown
// protocol.
std::vector<ProtocolInterface *> InstalledLocked (const EFI_GUID &Guid);

// Adds an open record to Interface, noting the handles it names.
void AddOpenLocked (ProtocolInterface *Interface, const OpenRecord &Open);

// Removes every open record naming Handle (as agent, or also as controller when AsController).
void PurgeOpensNamingLocked (HandleRecord *Handle, bool AsController);

// The hash Database::Paths is keyed by.
UINT64 DevicePathKey (const UINT8 *Bytes, size_t Size);

// Installs Guid/Interface on *Handle (creating the handle when *Handle is NULL) under the lock
// the caller holds, and queues the notifies; Position places it among the handle's protocols
// (SIZE_MAX: last). The caller checked the parameters.
EFI_STATUS InstallLocked (EFI_HANDLE *Handle, const EFI_GUID &Guid, VOID *Interface, size_t Position);

// Removes one interface record under the lock; removes the handle with its last protocol.
// Returns the interface's position on its handle.
size_t RemoveInterfaceLocked (HandleRecord *Record, ProtocolInterface *Interface);

// Disconnects every driver holding a BY_DRIVER open of Guid on Handle (other than SkipAgent),
// each once; false when a DisconnectController failed. Called without the lock.
bool DisconnectDriverOpens (EFI_HANDLE Handle, const EFI_GUID &Guid, EFI_HANDLE SkipAgent);

// Queues Interface as new for every registration of its protocol and signals their events.
void NotifyInstallLocked (HandleRecord *Record, ProtocolInterface *Interface);

// Drops the registrations whose event is no longer valid.
void PruneNotifiesLocked (ProtocolEntry *Entry);

// A service called above the highest TPL it allows is a misuse.
void CheckTpl (const char *Service, EFI_TPL Highest);

// ConnectController and DisconnectController without the caller's TPL check: the core's own
// calls (an uninstall at TPL_NOTIFY that disconnects drivers, the recursion into children).
EFI_STATUS ConnectControllerInternal (EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                      EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive);
EFI_STATUS DisconnectControllerInternal (EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                         EFI_HANDLE ChildHandle);

// Agents holding BY_DRIVER opens on any protocol of Record, in order of discovery.
std::vector<EFI_HANDLE> DriversManaging (HandleRecord *Record);
// Child handles opened BY_CHILD_CONTROLLER on Record's protocols (by Agent, or by anyone when
// Agent is NULL), each once, live ones only.
std::vector<EFI_HANDLE> ChildrenOf (HandleRecord *Record, EFI_HANDLE Agent);

// The size in bytes of the first instance of Path without its end node, or -1 when the nodes
// are malformed.
INT64 DevicePathInstanceSize (const EFI_DEVICE_PATH_PROTOCOL *Path);

inline bool IsEndOfEntirePath (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  return Path->Type == END_DEVICE_PATH_TYPE && Path->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

}  // namespace hostfw::handle
