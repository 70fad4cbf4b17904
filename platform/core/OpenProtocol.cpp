// Open-protocol records: OpenProtocol, CloseProtocol, HandleProtocol, OpenProtocolInformation,
// ProtocolsPerHandle and the clean-up of an agent's records.
#include "HandleInternal.h"

#include <algorithm>

namespace hostfw {

using namespace handle;

namespace {

constexpr UINT32 kByDriverExclusive = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;

// The parameter rules of each attribute value; EFI_SUCCESS when the handles fit.
EFI_STATUS CheckOpenHandles (EFI_HANDLE Handle, EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle,
                             UINT32 Attributes)
{
  bool AgentValid      = LookupHandle (AgentHandle) != nullptr;
  bool ControllerValid = LookupHandle (ControllerHandle) != nullptr;
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      return AgentValid && ControllerValid && Handle != ControllerHandle ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case kByDriverExclusive:
      return AgentValid && ControllerValid ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      return AgentValid && (ControllerHandle == nullptr || ControllerValid) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
      // Optional here, but a record never names a handle that does not exist.
      return (AgentHandle == nullptr || AgentValid) && (ControllerHandle == nullptr || ControllerValid)
               ? EFI_SUCCESS
               : EFI_INVALID_PARAMETER;
    default:
      return EFI_INVALID_PARAMETER;
  }
}

// What the records already on the interface say about a new open with Attributes by AgentHandle:
// EFI_SUCCESS, EFI_ALREADY_STARTED or EFI_ACCESS_DENIED; OthersByDriver tells that drivers of
// other agents hold it BY_DRIVER (an exclusive open disconnects them first).
EFI_STATUS CheckOpenConflicts (const ProtocolInterface *Entry, EFI_HANDLE AgentHandle, UINT32 Attributes,
                               bool *OthersByDriver)
{
  *OthersByDriver = false;
  if ((Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) == 0) {
    return EFI_SUCCESS;
  }
  bool Exclusive = false;
  bool ByDriver  = false;
  for (const OpenRecord &Open : Entry->Opens) {
    if ((Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 && Open.Attributes == Attributes &&
        Open.AgentHandle == AgentHandle) {
      return EFI_ALREADY_STARTED;
    }
    if ((Open.Attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0) {
      Exclusive = true;
    }
    if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
      ByDriver = true;
      if (Open.AgentHandle != AgentHandle) {
        *OthersByDriver = true;
      }
    }
  }
  if (Exclusive) {
    return EFI_ACCESS_DENIED;
  }
  if (ByDriver && Attributes == EFI_OPEN_PROTOCOL_BY_DRIVER) {
    return EFI_ACCESS_DENIED;
  }
  if (ByDriver && !*OthersByDriver) {
    // Only the agent's own non-exclusive BY_DRIVER open stands in the way of its exclusive one.
    return EFI_ACCESS_DENIED;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI CoreOpenProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle,
                                    EFI_HANDLE ControllerHandle, UINT32 Attributes)
{
  CheckTpl ("OpenProtocol", TPL_NOTIFY);
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool WantInterface = Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
  if (WantInterface) {
    if (Interface == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *Interface = nullptr;
  }

  const EFI_GUID Guid = *Protocol;
  DatabaseLock   Lock;
  // Twice at most: once more after the drivers in the way of an exclusive open were disconnected.
  for (int Attempt = 0;; Attempt++) {
    HandleRecord *Record = LookupHandle (Handle);
    if (Record == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS Status = CheckOpenHandles (Handle, AgentHandle, ControllerHandle, Attributes);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    ProtocolInterface *Entry = FindProtocol (Record, Guid);
    if (Entry == nullptr) {
      return EFI_UNSUPPORTED;
    }
    // Also on EFI_ALREADY_STARTED: a driver asked to create another child goes on with it.
    if (WantInterface) {
      *Interface = Entry->Interface;
    }

    bool OthersByDriver = false;
    Status = CheckOpenConflicts (Entry, AgentHandle, Attributes, &OthersByDriver);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    if (OthersByDriver) {
      if (Attempt > 0) {
        return EFI_ACCESS_DENIED;
      }
      Lock.Release ();
      bool Disconnected = DisconnectDriverOpens (Handle, Guid, AgentHandle);
      Lock.Acquire ();
      if (!Disconnected) {
        return EFI_ACCESS_DENIED;
      }
      continue;
    }

    if (AgentHandle == nullptr) {
      return EFI_SUCCESS;
    }
    // A handle the interface's records never named has no record to count (a new child's open
    // need not look through its siblings').
    auto &Named       = Entry->Named;
    bool  MaybeExists = Named.count (static_cast<HandleRecord *> (AgentHandle)) != 0 &&
                       (ControllerHandle == nullptr || Named.count (static_cast<HandleRecord *> (ControllerHandle)) != 0);
    for (OpenRecord &Open : Entry->Opens) {
      if (!MaybeExists) {
        break;
      }
      if (Open.AgentHandle == AgentHandle && Open.ControllerHandle == ControllerHandle &&
          Open.Attributes == Attributes) {
        if (Open.OpenCount != UINT32_MAX) {
          Open.OpenCount++;
        }
        return EFI_SUCCESS;
      }
    }
    AddOpenLocked (Entry, {AgentHandle, ControllerHandle, Attributes, 1});
    return EFI_SUCCESS;
  }
}

EFI_STATUS EFIAPI CoreCloseProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                     EFI_HANDLE ControllerHandle)
{
  CheckTpl ("CloseProtocol", TPL_NOTIFY);
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DatabaseLock  Lock;
  HandleRecord *Record = LookupHandle (Handle);
  if (Record == nullptr || LookupHandle (AgentHandle) == nullptr ||
      (ControllerHandle != nullptr && LookupHandle (ControllerHandle) == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolInterface *Entry = FindProtocol (Record, *Protocol);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto  &Opens = Entry->Opens;
  size_t Count = Opens.size ();
  Opens.erase (std::remove_if (Opens.begin (), Opens.end (),
                               [=] (const OpenRecord &Open) {
                                 return Open.AgentHandle == AgentHandle && Open.ControllerHandle == ControllerHandle;
                               }),
               Opens.end ());
  return Opens.size () == Count ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreHandleProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface)
{
  // The firmware is the agent; before its image handle exists nobody is, and no record is kept.
  EFI_HANDLE Agent = FirmwareImage ();
  if (!HandleIsValid (Agent)) {
    Agent = nullptr;
  }
  return CoreOpenProtocol (Handle, Protocol, Interface, Agent, nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

EFI_STATUS EFIAPI CoreOpenProtocolInformation (EFI_HANDLE Handle, EFI_GUID *Protocol,
                                               EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer, UINTN *EntryCount)
{
  CheckTpl ("OpenProtocolInformation", TPL_NOTIFY);
  if (Protocol == nullptr || EntryBuffer == nullptr || EntryCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DatabaseLock  Lock;
  HandleRecord *Record = LookupHandle (Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolInterface *Entry = FindProtocol (Record, *Protocol);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Never a zero-sized request: the caller frees the buffer even when it holds no entry.
  size_t Count  = Entry->Opens.size ();
  VOID  *Buffer = nullptr;
  if (EFI_ERROR (CoreAllocatePool (EfiBootServicesData,
                                   std::max<size_t> (Count, 1) * sizeof (EFI_OPEN_PROTOCOL_INFORMATION_ENTRY),
                                   &Buffer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Entries = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *> (Buffer);
  for (size_t Index = 0; Index < Count; Index++) {
    const OpenRecord &Open   = Entry->Opens[Index];
    Entries[Index].AgentHandle      = Open.AgentHandle;
    Entries[Index].ControllerHandle = Open.ControllerHandle;
    Entries[Index].Attributes       = Open.Attributes;
    Entries[Index].OpenCount        = Open.OpenCount;
  }
  *EntryBuffer = Entries;
  *EntryCount  = Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreProtocolsPerHandle (EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount)
{
  CheckTpl ("ProtocolsPerHandle", TPL_NOTIFY);
  if (ProtocolBuffer == nullptr || ProtocolBufferCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DatabaseLock  Lock;
  HandleRecord *Record = LookupHandle (Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  size_t Count  = Record->Protocols.size ();
  VOID  *Buffer = nullptr;
  if (EFI_ERROR (CoreAllocatePool (EfiBootServicesData, std::max<size_t> (Count, 1) * sizeof (EFI_GUID *), &Buffer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The GUIDs live in the protocol entries, which outlast every handle.
  auto **Guids = static_cast<EFI_GUID **> (Buffer);
  for (size_t Index = 0; Index < Count; Index++) {
    Guids[Index] = &Record->Protocols[Index]->Protocol->Guid;
  }
  *ProtocolBuffer      = Guids;
  *ProtocolBufferCount = Count;
  return EFI_SUCCESS;
}

void CloseProtocolsOfAgent (EFI_HANDLE Image)
{
  if (Image == nullptr) {
    return;
  }
  DatabaseLock Lock;
  // A handle that is gone named no record any more.
  if (HandleRecord *Record = LookupHandle (Image)) {
    PurgeOpensNamingLocked (Record, false);
  }
}

}  // namespace hostfw
