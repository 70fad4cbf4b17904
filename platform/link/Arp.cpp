// ARP (RFC 826) on every managed network: one MNP child for type 0x0806 per service, a cache
// shared by the service's children, requests with retries, and answers for every configured
// station address.
#include "platform/link/Link.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINT16 ARP_OP_REQUEST = 1;
constexpr UINT16 ARP_OP_REPLY   = 2;
// Upper bound for software address lengths. ArpConfigure and ArpProcess both refuse anything
// longer, which is what lets the fixed arrays Station, Sw and Packet be filled without further
// length checks.
constexpr UINT32 ARP_MAX_SW     = 16;
constexpr UINT32 ARP_HEAD_SIZE  = 8;

struct ARP_SERVICE;

// One child of the service, as handed to a protocol user. It carries its own station address and
// timing settings, but the cache it works on belongs to the service, so a mapping one child
// resolves is found by others with the same address type and length.
struct ARP_INSTANCE {
  static constexpr UINT32 SIGNATURE = LinkSignature ("ArpI");
  UINT32               Signature;
  LIST_ENTRY           Link;            // in the service's Children
  ARP_SERVICE         *Service;
  EFI_HANDLE           Handle;
  EFI_ARP_PROTOCOL     Arp;
  BOOLEAN              Configured;
  BOOLEAN              InDestroy;
  EFI_ARP_CONFIG_DATA  Config;          // StationAddress points to Station
  UINT8                Station[ARP_MAX_SW];
};

// One caller waiting for an address.
struct ARP_USER_REQUEST {
  LIST_ENTRY     Link;
  ARP_INSTANCE  *Instance;
  // Signalled once, when the request is completed, cancelled or given up; the record is freed
  // right after.
  EFI_EVENT      Event;
  // The caller's own buffer, kept as a bare pointer. It must stay valid until Event is signalled,
  // because ArpCompleteRequests writes the hardware address there.
  VOID          *HwOut;
};

// One mapping, or a deny rule, in the shared cache. Software addresses are compared together with
// SwType and SwLength. When SwKnown is FALSE the entry is a deny rule found by Hw instead, and Sw
// holds nothing to compare.
struct ARP_ENTRY {
  LIST_ENTRY  Link;                     // in the service's Cache
  UINT16      SwType;
  UINT8       SwLength;
  UINT8       Sw[ARP_MAX_SW];
  UINT8       Hw[sizeof (EFI_MAC_ADDRESS)];
  BOOLEAN     HwKnown;                  // resolved (or a deny entry by hardware address)
  BOOLEAN     Deny;
  BOOLEAN     Static;
  BOOLEAN     SwKnown;                  // FALSE: a deny entry by hardware address only
  UINT64      ExpiresAt;                // 0: never
  UINT32      RetriesLeft;
  // Compared with the service's Now, like ExpiresAt, so both deadlines are met on a timer tick and
  // not between two ticks.
  UINT64      NextRetryAt;
  UINT64      RetryTimeout;
  LIST_ENTRY  Requests;                 // ARP_USER_REQUEST while unresolved
};

// State of ARP on one network controller, made by ArpStart and released by ArpFreeService. The
// children, the timer and the receive path all work on the same Cache, and they do so at
// TPL_CALLBACK to keep out of each other's way.
struct ARP_SERVICE {
  static constexpr UINT32 SIGNATURE = LinkSignature ("ArpS");
  UINT32                                Signature;
  EFI_HANDLE                            ImageHandle;
  EFI_HANDLE                            Controller;
  EFI_HANDLE                            MnpChild;
  EFI_MANAGED_NETWORK_PROTOCOL         *Mnp;
  // Filled once in ArpStart. Its HwAddressSize is the length used for the hardware address copies
  // and comparisons, and ArpStart refuses a size of zero.
  EFI_SIMPLE_NETWORK_MODE               Mode;
  EFI_SERVICE_BINDING_PROTOCOL          ServiceBinding;
  LIST_ENTRY                            Children;
  UINTN                                 ChildCount;
  LIST_ENTRY                            Cache;
  // Kept in step with Cache by ArpNewEntry and ArpFreeEntry; entries must be linked and unlinked
  // through those two or the limit check goes wrong.
  UINTN                                 CacheCount;
  // The single receive token, used again for each frame. It is posted anew after ArpOnFrameDpc has
  // finished with the previous frame.
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN  RxToken;
  EFI_EVENT                             Timer;
  UINT64                                Now;        // 100 ns units, advanced by the timer
  BOOLEAN                               Stopping;   // no receive is posted again
};

// Network byte order: the bytes 08 06 give 0x0806, whatever the alignment of the field in the
// packet.
UINT16 ReadBe16 (const UINT8 *Bytes) { return (UINT16)(Bytes[0] << 8 | Bytes[1]); }
VOID   WriteBe16 (UINT8 *Bytes, UINT16 Value) { Bytes[0] = (UINT8)(Value >> 8); Bytes[1] = (UINT8)Value; }

ARP_INSTANCE *InstanceOf (EFI_ARP_PROTOCOL *This) { return RecordFromInterface<&ARP_INSTANCE::Arp> (This); }

// ---- Sending -------------------------------------------------------------------------------------

struct ARP_TX {
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN  Token;
  EFI_MANAGED_NETWORK_TRANSMIT_DATA     TxData;
  EFI_MAC_ADDRESS                       Destination;
  // Room for the largest packet: the 8-byte head and two pairs of hardware and software address.
  // With a 32-byte EFI_MAC_ADDRESS and ARP_MAX_SW of 16 that is 8 + 2 * 48 = 104 bytes.
  UINT8                                 Packet[ARP_HEAD_SIZE + 2 * (sizeof (EFI_MAC_ADDRESS) + ARP_MAX_SW)];
};

// Releases what ArpSend allocated. The managed network holds the token, the transmit data and the
// packet by pointer until the transmit completes, so this must not happen earlier.
VOID EFIAPI
ArpFreeTx (VOID *Context)
{
  ARP_TX *Tx = (ARP_TX *)Context;
  gBS->CloseEvent (Tx->Token.Event);
  FreePool (Tx);
}

// Runs at TPL_NOTIFY when the transmit is complete, so it just queues the release for TPL_CALLBACK
// and leaves its own event open while it is being notified.
VOID EFIAPI
ArpOnSent (EFI_EVENT Event, VOID *Context)
{
  LinkQueueDpc (&gLinkDpc, TPL_CALLBACK, ArpFreeTx, Context);
}

// Builds one packet and sends it without waiting. Nothing is reported back: when memory, the event
// or the transmit fails, the packet is simply not sent, and a lost request is made up for by the
// retries of ArpOnTimer.
VOID
ArpSend (ARP_SERVICE *Service, UINT16 Operation, UINT16 SwType, UINT8 SwLength, const UINT8 *SenderSw,
         const UINT8 *TargetHw, const UINT8 *TargetSw, const UINT8 *Destination)
{
  UINT32  HwLength = Service->Mode.HwAddressSize;
  ARP_TX *Tx       = (ARP_TX *)AllocateZeroPool (sizeof (ARP_TX));
  if (Tx == NULL) {
    return;
  }
  if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, ArpOnSent, Tx, &Tx->Token.Event))) {
    FreePool (Tx);
    return;
  }
  UINT8 *Packet = Tx->Packet;
  WriteBe16 (Packet, (UINT16)Service->Mode.IfType);
  WriteBe16 (Packet + 2, SwType);
  Packet[4] = (UINT8)HwLength;
  Packet[5] = SwLength;
  WriteBe16 (Packet + 6, Operation);
  // Address fields have no fixed offsets; they follow from both lengths. For Ethernet and IPv4 (6
  // and 4 bytes) the sender's pair is at 8 and 14, the target's pair at 18 and 24, and the packet
  // ends at 28.
  UINT8 *Field = Packet + ARP_HEAD_SIZE;
  CopyMem (Field, Service->Mode.CurrentAddress.Addr, HwLength);
  CopyMem (Field + HwLength, SenderSw, SwLength);
  // A request does not know the target's hardware address and passes NULL; the field then keeps
  // the zeros of AllocateZeroPool.
  if (TargetHw != NULL) {
    CopyMem (Field + HwLength + SwLength, TargetHw, HwLength);
  }
  CopyMem (Field + 2 * HwLength + SwLength, TargetSw, SwLength);
  CopyMem (Tx->Destination.Addr, Destination, HwLength);
  Tx->TxData.DestinationAddress              = &Tx->Destination;
  Tx->TxData.ProtocolType                    = ETHER_TYPE_ARP;
  Tx->TxData.DataLength                      = ARP_HEAD_SIZE + 2 * (HwLength + SwLength);
  Tx->TxData.FragmentCount                   = 1;
  Tx->TxData.FragmentTable[0].FragmentLength = Tx->TxData.DataLength;
  Tx->TxData.FragmentTable[0].FragmentBuffer = Packet;
  Tx->Token.Packet.TxData                    = &Tx->TxData;
  // A refused transmit does not signal the event, so ArpOnSent will not run and the record is
  // released here. After a successful call it must not be touched any more.
  if (EFI_ERROR (Service->Mnp->Transmit (Service->Mnp, &Tx->Token))) {
    gBS->CloseEvent (Tx->Token.Event);
    FreePool (Tx);
  }
}

// Any configured child of the service for this software address type: the sender of requests.
ARP_INSTANCE *
ArpSenderFor (ARP_SERVICE *Service, UINT16 SwType, UINT8 SwLength)
{
  // The child that began a resolution may have been reset or destroyed since, so retries go out in
  // the name of the first child that fits. With no such child there is no station address to send
  // from, and the timer gives the entry up.
  for (LIST_ENTRY *C = GetFirstNode (&Service->Children); !IsNull (&Service->Children, C); C = GetNextNode (&Service->Children, C)) {
    ARP_INSTANCE *Instance = BASE_CR (C, ARP_INSTANCE, Link);
    if (Instance->Configured && Instance->Config.SwAddressType == SwType && Instance->Config.SwAddressLength == SwLength) {
      return Instance;
    }
  }
  return NULL;
}

VOID
ArpSendRequest (ARP_SERVICE *Service, ARP_ENTRY *Entry, ARP_INSTANCE *Sender)
{
  ArpSend (Service, ARP_OP_REQUEST, Entry->SwType, Entry->SwLength, Sender->Station, NULL, Entry->Sw,
           Service->Mode.BroadcastAddress.Addr);
}

// ---- The cache -----------------------------------------------------------------------------------

ARP_ENTRY *
ArpFindBySw (ARP_SERVICE *Service, UINT16 SwType, UINT8 SwLength, const UINT8 *Sw)
{
  for (LIST_ENTRY *E = GetFirstNode (&Service->Cache); !IsNull (&Service->Cache, E); E = GetNextNode (&Service->Cache, E)) {
    ARP_ENTRY *Entry = BASE_CR (E, ARP_ENTRY, Link);
    // SwKnown is tested first because a deny entry by hardware address has zeros in Sw, which
    // could otherwise pass for a real address. Type and length come before the bytes, as equal
    // bytes of another protocol are a different address.
    if (Entry->SwKnown && Entry->SwType == SwType && Entry->SwLength == SwLength && CompareMem (Entry->Sw, Sw, SwLength) == 0) {
      return Entry;
    }
  }
  return NULL;
}

// Looks just at deny entries without a software address. A deny entry that has one is found
// through ArpFindBySw, where ArpProcess checks Deny itself.
BOOLEAN
ArpHwDenied (ARP_SERVICE *Service, const UINT8 *Hw)
{
  for (LIST_ENTRY *E = GetFirstNode (&Service->Cache); !IsNull (&Service->Cache, E); E = GetNextNode (&Service->Cache, E)) {
    ARP_ENTRY *Entry = BASE_CR (E, ARP_ENTRY, Link);
    if (Entry->Deny && !Entry->SwKnown && CompareMem (Entry->Hw, Hw, Service->Mode.HwAddressSize) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// Signals every waiting caller (the address copied when the entry is resolved) and frees them.
// Only those of Instance when it is given, only those of Event when that is given.
UINTN
ArpCompleteRequests (ARP_SERVICE *Service, ARP_ENTRY *Entry, ARP_INSTANCE *Instance, EFI_EVENT Event)
{
  UINTN       Count = 0;
  LIST_ENTRY *Link  = GetFirstNode (&Entry->Requests);
  while (!IsNull (&Entry->Requests, Link)) {
    ARP_USER_REQUEST *Request = BASE_CR (Link, ARP_USER_REQUEST, Link);
    // The next link is taken before the request is freed below; the loop could not go on from
    // freed memory.
    Link                      = GetNextNode (&Entry->Requests, Link);
    if ((Instance != NULL && Request->Instance != Instance) || (Event != NULL && Request->Event != Event)) {
      continue;
    }
    RemoveEntryList (&Request->Link);
    // Without a resolved address the caller's buffer is left alone but its event is still
    // signalled. A caller therefore learns of failure or cancellation from its buffer being
    // unchanged, not from the event.
    if (Entry->HwKnown && !Entry->Deny) {
      CopyMem (Request->HwOut, Entry->Hw, Service->Mode.HwAddressSize);
    }
    gBS->SignalEvent (Request->Event);
    FreePool (Request);
    Count++;
  }
  return Count;
}

// Completes all waiting requests before the entry goes, so no caller is left waiting on an event
// that nothing would signal. The entry is gone on return: loops over the cache must have fetched
// their next link already.
VOID
ArpFreeEntry (ARP_SERVICE *Service, ARP_ENTRY *Entry)
{
  ArpCompleteRequests (Service, Entry, NULL, NULL);
  RemoveEntryList (&Entry->Link);
  Service->CacheCount--;
  FreePool (Entry);
}

// Links a zeroed entry at the tail of the cache, or returns NULL when no room can be made or
// memory is short. The caller fills in the key and the state before it lowers the TPL, since the
// timer would otherwise see a half-made entry.
ARP_ENTRY *
ArpNewEntry (ARP_SERVICE *Service)
{
  if (Service->CacheCount >= ARP_CACHE_LIMIT) {
    // Full: the oldest dynamic entry that nobody waits for makes room.
    for (LIST_ENTRY *E = GetFirstNode (&Service->Cache); !IsNull (&Service->Cache, E); E = GetNextNode (&Service->Cache, E)) {
      ARP_ENTRY *Entry = BASE_CR (E, ARP_ENTRY, Link);
      // New entries go to the tail, so the walk from the head meets the oldest first. Age here is
      // time since creation; a refresh does not move an entry. Static entries and those with
      // waiting callers are passed over, so a cache full of them leaves no room.
      if (!Entry->Static && IsListEmpty (&Entry->Requests)) {
        ArpFreeEntry (Service, Entry);
        break;
      }
    }
    if (Service->CacheCount >= ARP_CACHE_LIMIT) {
      return NULL;
    }
  }
  ARP_ENTRY *Entry = (ARP_ENTRY *)AllocateZeroPool (sizeof (ARP_ENTRY));
  if (Entry == NULL) {
    return NULL;
  }
  InitializeListHead (&Entry->Requests);
  InsertTailList (&Service->Cache, &Entry->Link);
  Service->CacheCount++;
  return Entry;
}

// The lifetime for a dynamic entry: the child's own setting, or the default when that is zero or
// when no child is concerned, as for a packet addressed to another station.
UINT64
ArpEntryTimeout (const ARP_INSTANCE *Instance)
{
  return Instance != NULL && Instance->Config.EntryTimeOut != 0 ? Instance->Config.EntryTimeOut : ARP_DEFAULT_ENTRY_TIMEOUT;
}

// A sender's mapping learnt from a packet: resolves a pending entry or refreshes a dynamic one.
VOID
ArpLearn (ARP_SERVICE *Service, ARP_ENTRY *Entry, const UINT8 *Hw, ARP_INSTANCE *Owner)
{
  // Entries set by ArpAdd as static or deny are the user's word and are not changed by what
  // arrives from the network.
  if (Entry->Static || Entry->Deny) {
    return;
  }
  CopyMem (Entry->Hw, Hw, Service->Mode.HwAddressSize);
  // HwKnown and Hw must be set before the requests are completed, because ArpCompleteRequests
  // copies the address out only from a resolved entry.
  Entry->HwKnown   = TRUE;
  Entry->ExpiresAt = Service->Now + ArpEntryTimeout (Owner);
  ArpCompleteRequests (Service, Entry, NULL, NULL);
}

// ---- Receiving -------------------------------------------------------------------------------------

VOID ArpPostReceive (ARP_SERVICE *Service);

// Handles one received packet: checks it, drops denied senders and our own frames, updates the
// cache with the sender's mapping, and answers a request for one of the children's addresses.
// Nothing of Packet is kept by reference, as the buffer is given back right after.
VOID
ArpProcess (ARP_SERVICE *Service, const UINT8 *Packet, UINT32 Length)
{
  UINT32 HwLength = Service->Mode.HwAddressSize;
  // The length is checked in two steps: the head must be there before the address lengths can be
  // read from it, and then the whole packet is measured with those lengths.
  if (Length < ARP_HEAD_SIZE) {
    return;
  }
  UINT16 HwType = ReadBe16 (Packet), SwType = ReadBe16 (Packet + 2), Operation = ReadBe16 (Packet + 6);
  UINT8  SwLength = Packet[5];
  // Length may be greater than needed, since short Ethernet frames are padded: 28 bytes of ARP for
  // IPv4 can arrive as 46. The bounds on SwLength also protect the copy into Entry->Sw.
  if (HwType != Service->Mode.IfType || Packet[4] != HwLength || SwLength == 0 || SwLength > ARP_MAX_SW ||
      Length < ARP_HEAD_SIZE + 2 * (HwLength + SwLength) || (Operation != ARP_OP_REQUEST && Operation != ARP_OP_REPLY)) {
    return;
  }
  const UINT8 *SenderHw = Packet + ARP_HEAD_SIZE;
  const UINT8 *SenderSw = SenderHw + HwLength;
  const UINT8 *TargetSw = SenderSw + SwLength + HwLength;
  // A broadcast request can come back to its sender; learning from it would put our own address
  // into the cache.
  if (ArpHwDenied (Service, SenderHw) || CompareMem (SenderHw, Service->Mode.CurrentAddress.Addr, HwLength) == 0) {
    return;
  }
  ARP_INSTANCE *Owner = NULL;   // the child whose station address is the target
  for (LIST_ENTRY *C = GetFirstNode (&Service->Children); !IsNull (&Service->Children, C); C = GetNextNode (&Service->Children, C)) {
    ARP_INSTANCE *Instance = BASE_CR (C, ARP_INSTANCE, Link);
    if (Instance->Configured && Instance->Config.SwAddressType == SwType && Instance->Config.SwAddressLength == SwLength &&
        CompareMem (Instance->Station, TargetSw, SwLength) == 0) {
      Owner = Instance;
      break;
    }
  }
  // RFC 826: merge what is known, then add the sender when the packet is for us.
  ARP_ENTRY *Entry = ArpFindBySw (Service, SwType, SwLength, SenderSw);
  // Leaving here also means that a denied sender gets no answer to its request.
  if (Entry != NULL && Entry->Deny) {
    return;
  }
  if (Entry != NULL) {
    ArpLearn (Service, Entry, SenderHw, Owner);
  } else if (Owner != NULL) {
    Entry = ArpNewEntry (Service);
    if (Entry != NULL) {
      Entry->SwType   = SwType;
      Entry->SwLength = SwLength;
      Entry->SwKnown  = TRUE;
      CopyMem (Entry->Sw, SenderSw, SwLength);
      ArpLearn (Service, Entry, SenderHw, Owner);
    }
  }
  // The answer goes straight to the asker, not to the broadcast address. It is sent even when the
  // cache had no room for the sender.
  if (Owner != NULL && Operation == ARP_OP_REQUEST) {
    ArpSend (Service, ARP_OP_REPLY, SwType, SwLength, Owner->Station, SenderHw, SenderSw, SenderHw);
  }
}

// Processes a frame at TPL_CALLBACK, the level at which the cache is used, and then posts the
// receive again. This closes the loop ArpPostReceive, ArpOnFrame, ArpOnFrameDpc.
VOID EFIAPI
ArpOnFrameDpc (VOID *Context)
{
  ARP_SERVICE *Service = (ARP_SERVICE *)Context;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN &Token = Service->RxToken;
  if (Token.Status == EFI_ABORTED) {
    return;   // cancelled: the service is going away
  }
  EFI_MANAGED_NETWORK_RECEIVE_DATA *Rx = Token.Packet.RxData;
  if (!EFI_ERROR (Token.Status) && Rx != NULL) {
    ArpProcess (Service, (const UINT8 *)Rx->PacketData, Rx->DataLength);
    // Gives the receive buffer back to the managed network. The packet must not be read after
    // this, so it follows ArpProcess.
    gBS->SignalEvent (Rx->RecycleEvent);
  }
  Token.Packet.RxData = NULL;
  if (!Service->Stopping) {
    ArpPostReceive (Service);
  }
}

// Runs at TPL_NOTIFY, above the level that guards the cache, so it touches no entry and passes the
// work on as a DPC.
VOID EFIAPI
ArpOnFrame (EFI_EVENT Event, VOID *Context)
{
  // Cancelling the receive in ArpFreeService completes the token as aborted. A DPC queued at that
  // point would hold a service that is about to be freed.
  if (((ARP_SERVICE *)Context)->RxToken.Status == EFI_ABORTED) {
    return;
  }
  LinkQueueDpc (&gLinkDpc, TPL_CALLBACK, ArpOnFrameDpc, Context);
}

VOID
ArpPostReceive (ARP_SERVICE *Service)
{
  // The token is reused, so the status of the previous frame is cleared before posting; both
  // receive handlers decide by this field.
  Service->RxToken.Status = EFI_NOT_READY;
  EFI_STATUS Status = Service->Mnp->Receive (Service->Mnp, &Service->RxToken);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "Link: ARP cannot receive: %r\n", Status));
  }
}

// Retries, failures and expiry, every 100 ms.
VOID EFIAPI
ArpOnTimer (EFI_EVENT Event, VOID *Context)
{
  ARP_SERVICE *Service = (ARP_SERVICE *)Context;
  Service->Now += ARP_TIMER_INTERVAL;
  LIST_ENTRY *Link = GetFirstNode (&Service->Cache);
  while (!IsNull (&Service->Cache, Link)) {
    ARP_ENTRY *Entry = BASE_CR (Link, ARP_ENTRY, Link);
    // ArpFreeEntry below may release the entry, so the next link is read first.
    Link             = GetNextNode (&Service->Cache, Link);
    if (!Entry->HwKnown && Entry->SwKnown) {
      if (Service->Now < Entry->NextRetryAt) {
        continue;
      }
      ARP_INSTANCE *Sender = ArpSenderFor (Service, Entry->SwType, Entry->SwLength);
      if (Entry->RetriesLeft == 0 || Sender == NULL) {
        ArpFreeEntry (Service, Entry);   // failed: the callers are told with their address left as it was
        continue;
      }
      // The first request was sent by ArpRequest, so RetriesLeft counts the further ones. With a
      // count of 2 and a timeout T, requests leave at 0, T and 2T, and at 3T the entry is given
      // up.
      Entry->RetriesLeft--;
      Entry->NextRetryAt = Service->Now + Entry->RetryTimeout;
      ArpSendRequest (Service, Entry, Sender);
    } else if (!Entry->Static && Entry->ExpiresAt != 0 && Service->Now >= Entry->ExpiresAt) {
      ArpFreeEntry (Service, Entry);
    }
  }
}

// ---- The protocol ------------------------------------------------------------------------------------

EFI_STATUS EFIAPI
ArpConfigure (EFI_ARP_PROTOCOL *This, EFI_ARP_CONFIG_DATA *ConfigData)
{
  if (This == NULL || (ConfigData != NULL && (ConfigData->SwAddressLength == 0 || ConfigData->StationAddress == NULL ||
                                              ConfigData->SwAddressLength > ARP_MAX_SW))) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_INSTANCE *Instance = InstanceOf (This);
  // ArpOnTimer and the receive DPC work at this level too, so raising to it keeps them away from
  // the lists. Every way out after this point has to restore the old level.
  EFI_TPL       Old      = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS    Status   = EFI_SUCCESS;
  // A NULL configuration resets the child: its own waiting requests are completed unresolved,
  // while those of other children stay. The cache entries stay as well, since they are shared.
  if (ConfigData == NULL) {
    if (Instance->Configured) {
      for (LIST_ENTRY *E = GetFirstNode (&Instance->Service->Cache); !IsNull (&Instance->Service->Cache, E);
           E = GetNextNode (&Instance->Service->Cache, E)) {
        ArpCompleteRequests (Instance->Service, BASE_CR (E, ARP_ENTRY, Link), Instance, NULL);
      }
      Instance->Configured = FALSE;
    }
  } else if (Instance->Configured &&
             (ConfigData->SwAddressType != Instance->Config.SwAddressType ||
              ConfigData->SwAddressLength != Instance->Config.SwAddressLength ||
              CompareMem (ConfigData->StationAddress, Instance->Station, ConfigData->SwAddressLength) != 0)) {
    Status = EFI_ACCESS_DENIED;
  } else {
    Instance->Config = *ConfigData;
    CopyMem (Instance->Station, ConfigData->StationAddress, ConfigData->SwAddressLength);
    // The copied structure still points to the caller's buffer, which need not outlive the call,
    // so the pointer is turned to the child's own copy.
    Instance->Config.StationAddress = Instance->Station;
    Instance->Configured            = TRUE;
  }
  gBS->RestoreTPL (Old);
  return Status;
}

EFI_STATUS EFIAPI
ArpAdd (EFI_ARP_PROTOCOL *This, BOOLEAN DenyFlag, VOID *TargetSwAddress, VOID *TargetHwAddress, UINT32 TimeoutValue,
        BOOLEAN Overwrite)
{
  // A mapping needs both addresses; a deny entry needs at least one. So an entry with just a
  // hardware address is bound to be a deny entry.
  if (This == NULL || (TargetSwAddress == NULL && TargetHwAddress == NULL) ||
      (!DenyFlag && (TargetSwAddress == NULL || TargetHwAddress == NULL))) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  ARP_SERVICE *Service = Instance->Service;
  UINT32       HwSize  = Service->Mode.HwAddressSize;
  EFI_TPL      Old     = gBS->RaiseTPL (TPL_CALLBACK);
  ARP_ENTRY   *Entry   = NULL;
  if (TargetSwAddress != NULL) {
    Entry = ArpFindBySw (Service, Instance->Config.SwAddressType, Instance->Config.SwAddressLength, (const UINT8 *)TargetSwAddress);
  } else {
    for (LIST_ENTRY *E = GetFirstNode (&Service->Cache); !IsNull (&Service->Cache, E); E = GetNextNode (&Service->Cache, E)) {
      ARP_ENTRY *Each = BASE_CR (E, ARP_ENTRY, Link);
      if (!Each->SwKnown && CompareMem (Each->Hw, TargetHwAddress, HwSize) == 0) {
        Entry = Each;
      }
    }
  }
  // An entry still being resolved is no obstacle: it has neither an address nor a deny mark, so it
  // may be filled in without Overwrite.
  if (Entry != NULL && !Overwrite && (Entry->HwKnown || Entry->Deny)) {
    gBS->RestoreTPL (Old);
    return EFI_ACCESS_DENIED;
  }
  if (Entry == NULL) {
    Entry = ArpNewEntry (Service);
    if (Entry == NULL) {
      gBS->RestoreTPL (Old);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  Entry->SwType   = Instance->Config.SwAddressType;
  Entry->SwLength = Instance->Config.SwAddressLength;
  Entry->SwKnown  = TargetSwAddress != NULL;
  if (Entry->SwKnown) {
    CopyMem (Entry->Sw, TargetSwAddress, Entry->SwLength);
  }
  ZeroMem (Entry->Hw, sizeof (Entry->Hw));
  if (TargetHwAddress != NULL) {
    CopyMem (Entry->Hw, TargetHwAddress, HwSize);
  }
  Entry->Deny      = DenyFlag;
  Entry->HwKnown   = TargetHwAddress != NULL;
  // A zero timeout makes the entry static, which ArpLearn, the eviction in ArpNewEntry and
  // ArpFlush leave alone. Otherwise the value counts from Now in the same 100 ns units.
  Entry->Static    = TimeoutValue == 0;
  Entry->ExpiresAt = TimeoutValue == 0 ? 0 : Service->Now + TimeoutValue;
  // Callers may already be waiting on an entry that was pending. They get the new address, or, for
  // a deny entry, just their event.
  ArpCompleteRequests (Service, Entry, NULL, NULL);
  gBS->RestoreTPL (Old);
  return EFI_SUCCESS;
}

// Decides whether an entry is visible to a child and fits the search. Entries of another software
// address type or length are hidden; deny entries by hardware address alone have no type and are
// visible to all children. The first test also guarantees that Address, when compared as a
// software address, is read at the child's own length.
BOOLEAN
ArpMatches (ARP_SERVICE *Service, ARP_ENTRY *Entry, const ARP_INSTANCE *Instance, BOOLEAN BySw, const VOID *Address)
{
  if (Entry->SwKnown && (Entry->SwType != Instance->Config.SwAddressType || Entry->SwLength != Instance->Config.SwAddressLength)) {
    return FALSE;
  }
  // No address means everything of substance: resolved and deny entries, but not those still
  // waiting for an answer.
  if (Address == NULL) {
    return Entry->HwKnown || Entry->Deny;
  }
  if (BySw) {
    return Entry->SwKnown && CompareMem (Entry->Sw, Address, Entry->SwLength) == 0;
  }
  return Entry->HwKnown && CompareMem (Entry->Hw, Address, Service->Mode.HwAddressSize) == 0;
}

EFI_STATUS EFIAPI
ArpFind (EFI_ARP_PROTOCOL *This, BOOLEAN BySwAddress, VOID *AddressBuffer, UINT32 *EntryLength, UINT32 *EntryCount,
         EFI_ARP_FIND_DATA **Entries, BOOLEAN Refresh)
{
  if (This == NULL || (!Refresh && EntryCount == NULL && EntryLength == NULL) ||
      (Entries != NULL && (EntryLength == NULL || EntryCount == NULL))) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  ARP_SERVICE *Service = Instance->Service;
  UINT32       HwSize  = Service->Mode.HwAddressSize;
  UINT32       SwSize  = Instance->Config.SwAddressLength;
  // Each record is the fixed structure followed directly by the software and then the hardware
  // address. For IPv4 on Ethernet that is 12 + 4 + 6 = 22 bytes, and the caller steps through the
  // list by this size.
  UINT32       Size    = sizeof (EFI_ARP_FIND_DATA) + SwSize + HwSize;
  EFI_TPL      Old     = gBS->RaiseTPL (TPL_CALLBACK);
  UINT32       Count   = 0;
  // First pass: counts the matches and refreshes the dynamic ones if asked. The second pass fills
  // a buffer of exactly that count, so both must run under the same raised TPL with no change to
  // the cache in between.
  for (LIST_ENTRY *E = GetFirstNode (&Service->Cache); !IsNull (&Service->Cache, E); E = GetNextNode (&Service->Cache, E)) {
    ARP_ENTRY *Entry = BASE_CR (E, ARP_ENTRY, Link);
    if (ArpMatches (Service, Entry, Instance, BySwAddress, AddressBuffer)) {
      Count++;
      if (Refresh && !Entry->Static) {
        Entry->ExpiresAt = Service->Now + ArpEntryTimeout (Instance);
      }
    }
  }
  // The output parameters are not written on this path or when memory runs out.
  if (Count == 0) {
    gBS->RestoreTPL (Old);
    return EFI_NOT_FOUND;
  }
  UINT8 *List = NULL;
  if (Entries != NULL) {
    List = (UINT8 *)AllocateZeroPool ((UINTN)Size * Count);
    if (List == NULL) {
      gBS->RestoreTPL (Old);
      return EFI_OUT_OF_RESOURCES;
    }
    UINT8 *Out = List;
    for (LIST_ENTRY *E = GetFirstNode (&Service->Cache); !IsNull (&Service->Cache, E); E = GetNextNode (&Service->Cache, E)) {
      ARP_ENTRY *Entry = BASE_CR (E, ARP_ENTRY, Link);
      if (!ArpMatches (Service, Entry, Instance, BySwAddress, AddressBuffer)) {
        continue;
      }
      // Built in a local and copied out, because records of 22 bytes, for example, do not all
      // start at an aligned address.
      EFI_ARP_FIND_DATA Data = { Size, Entry->Deny, Entry->Static, (UINT16)Service->Mode.IfType,
                                 Instance->Config.SwAddressType, (UINT8)SwSize, (UINT8)HwSize };
      CopyMem (Out, &Data, sizeof (Data));
      CopyMem (Out + sizeof (Data), Entry->Sw, SwSize);
      CopyMem (Out + sizeof (Data) + SwSize, Entry->Hw, HwSize);
      Out += Size;
    }
  }
  gBS->RestoreTPL (Old);
  if (EntryLength != NULL) {
    *EntryLength = Size;
  }
  if (EntryCount != NULL) {
    *EntryCount = Count;
  }
  // The list is handed over to the caller, who frees it; the service keeps no reference to it.
  if (Entries != NULL) {
    *Entries = (EFI_ARP_FIND_DATA *)List;
  }
  return EFI_SUCCESS;
}

// Deletes the matching resolved or deny entries (Dynamic only: the dynamic ones).
EFI_STATUS
ArpDeleteWhere (ARP_INSTANCE *Instance, BOOLEAN BySw, const VOID *Address, BOOLEAN DynamicOnly)
{
  ARP_SERVICE *Service = Instance->Service;
  EFI_TPL      Old     = gBS->RaiseTPL (TPL_CALLBACK);
  UINTN        Count   = 0;
  LIST_ENTRY  *Link    = GetFirstNode (&Service->Cache);
  while (!IsNull (&Service->Cache, Link)) {
    ARP_ENTRY *Entry = BASE_CR (Link, ARP_ENTRY, Link);
    Link             = GetNextNode (&Service->Cache, Link);
    // Deleting an entry goes through ArpFreeEntry, so any callers still waiting on it are
    // signalled too.
    if (ArpMatches (Service, Entry, Instance, BySw, Address) && !(DynamicOnly && Entry->Static)) {
      ArpFreeEntry (Service, Entry);
      Count++;
    }
  }
  gBS->RestoreTPL (Old);
  return Count == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ArpDelete (EFI_ARP_PROTOCOL *This, BOOLEAN BySwAddress, VOID *AddressBuffer)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  return ArpDeleteWhere (Instance, BySwAddress, AddressBuffer, FALSE);
}

EFI_STATUS EFIAPI
ArpFlush (EFI_ARP_PROTOCOL *This)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  // A NULL address selects by state and not by value, so the TRUE for a software address has no
  // effect here; static entries are spared.
  return ArpDeleteWhere (Instance, TRUE, NULL, TRUE);
}

// Answers at once from a fixed rule or the cache, signalling ResolvedEvent if given and returning
// success. Otherwise it returns EFI_NOT_READY and the event follows later. Without an event the
// resolution is still started, and the caller can ask again until the address is there.
EFI_STATUS EFIAPI
ArpRequest (EFI_ARP_PROTOCOL *This, VOID *TargetSwAddress, EFI_EVENT ResolvedEvent, VOID *TargetHwAddress)
{
  if (This == NULL || TargetHwAddress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  ARP_SERVICE *Service = Instance->Service;
  UINT32       HwSize  = Service->Mode.HwAddressSize;
  const UINT8 *Sw      = (const UINT8 *)TargetSwAddress;
  BOOLEAN      Ip4     = Instance->Config.SwAddressType == ETHER_TYPE_IP4 && Instance->Config.SwAddressLength == 4;
  // No address, or the IPv4 limited broadcast: the broadcast address; an IPv4 group: its MAC.
  if (Sw == NULL || (Ip4 && Sw[0] == 0xFF && Sw[1] == 0xFF && Sw[2] == 0xFF && Sw[3] == 0xFF)) {
    CopyMem (TargetHwAddress, Service->Mode.BroadcastAddress.Addr, HwSize);
  } else if (Ip4 && (Sw[0] & 0xF0) == 0xE0) {
    EFI_IP_ADDRESS  Group = {};
    EFI_MAC_ADDRESS Mac   = {};
    CopyMem (Group.v4.Addr, Sw, 4);
    EFI_STATUS Status = Service->Mnp->McastIpToMac (Service->Mnp, FALSE, &Group, &Mac);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    CopyMem (TargetHwAddress, Mac.Addr, HwSize);
  } else {
    EFI_TPL    Old   = gBS->RaiseTPL (TPL_CALLBACK);
    ARP_ENTRY *Entry = ArpFindBySw (Service, Instance->Config.SwAddressType, Instance->Config.SwAddressLength, Sw);
    if (Entry != NULL && Entry->Deny) {
      gBS->RestoreTPL (Old);
      return EFI_ACCESS_DENIED;
    }
    if (Entry == NULL || !Entry->HwKnown) {
      ARP_USER_REQUEST *Request = NULL;
      if (ResolvedEvent != NULL) {
        // Allocated before the entry, so that a failure here leaves no new entry behind and sends
        // nothing.
        Request = (ARP_USER_REQUEST *)AllocateZeroPool (sizeof (ARP_USER_REQUEST));
        if (Request == NULL) {
          gBS->RestoreTPL (Old);
          return EFI_OUT_OF_RESOURCES;
        }
      }
      if (Entry == NULL) {   // a new resolution: the first request goes out now
        Entry = ArpNewEntry (Service);
        if (Entry == NULL) {
          FreePool (Request);
          gBS->RestoreTPL (Old);
          return EFI_OUT_OF_RESOURCES;
        }
        Entry->SwType       = Instance->Config.SwAddressType;
        Entry->SwLength     = Instance->Config.SwAddressLength;
        Entry->SwKnown      = TRUE;
        CopyMem (Entry->Sw, Sw, Entry->SwLength);
        // The retry plan comes from the child that opens the entry. Later requests for the same
        // address join this entry and its running schedule, without another packet being sent.
        Entry->RetriesLeft  = Instance->Config.RetryCount != 0 ? Instance->Config.RetryCount : ARP_DEFAULT_RETRY_COUNT;
        Entry->RetryTimeout = Instance->Config.RetryTimeOut != 0 ? Instance->Config.RetryTimeOut : ARP_DEFAULT_RETRY_TIMEOUT;
        Entry->NextRetryAt  = Service->Now + Entry->RetryTimeout;
        ArpSendRequest (Service, Entry, Instance);
      }
      if (Request != NULL) {
        Request->Instance = Instance;
        Request->Event    = ResolvedEvent;
        Request->HwOut    = TargetHwAddress;
        InsertTailList (&Entry->Requests, &Request->Link);
      }
      gBS->RestoreTPL (Old);
      return EFI_NOT_READY;
    }
    // The address is copied under the raised TPL, since the timer could free the entry as soon as
    // the level drops. The event is signalled after that.
    CopyMem (TargetHwAddress, Entry->Hw, HwSize);
    gBS->RestoreTPL (Old);
  }
  if (ResolvedEvent != NULL) {
    gBS->SignalEvent (ResolvedEvent);
  }
  return EFI_SUCCESS;
}

// Takes either both an address and an event, or neither; with neither, all waiting requests of
// this child are cancelled. Cancelled events are signalled, and requests of other children are
// untouched. The entry itself stays, so its resolution goes on.
EFI_STATUS EFIAPI
ArpCancel (EFI_ARP_PROTOCOL *This, VOID *TargetSwAddress, EFI_EVENT ResolvedEvent)
{
  if (This == NULL || (TargetSwAddress != NULL && ResolvedEvent == NULL) || (TargetSwAddress == NULL && ResolvedEvent != NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  ARP_SERVICE *Service = Instance->Service;
  EFI_TPL      Old     = gBS->RaiseTPL (TPL_CALLBACK);
  UINTN        Count   = 0;
  for (LIST_ENTRY *E = GetFirstNode (&Service->Cache); !IsNull (&Service->Cache, E); E = GetNextNode (&Service->Cache, E)) {
    ARP_ENTRY *Entry = BASE_CR (E, ARP_ENTRY, Link);
    if (TargetSwAddress == NULL || (Entry->SwKnown && Entry->SwType == Instance->Config.SwAddressType &&
                                    CompareMem (Entry->Sw, TargetSwAddress, Entry->SwLength) == 0)) {
      Count += ArpCompleteRequests (Service, Entry, Instance, ResolvedEvent);
    }
  }
  gBS->RestoreTPL (Old);
  return Count == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

constexpr EFI_ARP_PROTOCOL mArpTemplate = { ArpConfigure, ArpAdd, ArpFind, ArpDelete, ArpFlush, ArpRequest, ArpCancel };

// ---- Service binding and driver binding -------------------------------------------------------------

ARP_SERVICE *ServiceOf (EFI_SERVICE_BINDING_PROTOCOL *This) { return RecordFromInterface<&ARP_SERVICE::ServiceBinding> (This); }

// Supplies the ARP-specific parts to the shared child-handling templates: where the service is
// found, which image acts, what a child hangs on and how it is wound down.
struct ARP_KIND : LINK_CHILD_KIND<ARP_KIND, &ARP_INSTANCE::Arp, &mArpTemplate, &gEfiArpProtocolGuid> {
  static ARP_SERVICE *
  ServiceOf (EFI_SERVICE_BINDING_PROTOCOL *This)
  {
    return RecordFromInterface<&ARP_SERVICE::ServiceBinding> (This);
  }
  static EFI_HANDLE ImageOf (ARP_SERVICE *Service) { return Service->ImageHandle; }
  // Each child hangs below the service's managed-network child.
  static LINK_CHILD_PARENT
  ParentOf (ARP_SERVICE *Service)
  {
    return { Service->MnpChild, &gEfiManagedNetworkProtocolGuid, Service->ImageHandle };
  }
  // Resetting with a NULL configuration completes the child's waiting requests; left in the cache,
  // they would point to an instance that no longer exists.
  static VOID Abort (ARP_INSTANCE *Instance) { ArpConfigure (&Instance->Arp, NULL); }
};

EFI_STATUS EFIAPI
ArpCreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle)
{
  return NetServiceCreateChild<ARP_KIND> (This, ChildHandle);
}

EFI_STATUS EFIAPI
ArpDestroyChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle)
{
  return NetServiceDestroyChild<ARP_KIND> (This, ChildHandle);
}

// Both opens are tests and leave nothing open. A controller that already has the ARP service
// binding is reported as started; otherwise it fits if it offers managed network children.
EFI_STATUS EFIAPI
ArpSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  if (!EFI_ERROR (gBS->OpenProtocol (Controller, &gEfiArpServiceBindingProtocolGuid, NULL, This->DriverBindingHandle,
                                     Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_ALREADY_STARTED;
  }
  return gBS->OpenProtocol (Controller, &gEfiManagedNetworkServiceBindingProtocolGuid, NULL, This->DriverBindingHandle,
                            Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

// Takes the service down in the reverse sense of ArpStart. It also cleans up after a start that
// failed halfway, hence the test before each step; only the cache list has to be initialised in
// any case. The children must be gone already.
VOID
ArpFreeService (ARP_SERVICE *Service)
{
  if (Service->Timer != NULL) {
    gBS->CloseEvent (Service->Timer);
  }
  // Set before the DPCs are dispatched, so that a frame processed there does not post the receive
  // again just before it is cancelled.
  Service->Stopping = TRUE;
  if (Service->Mnp != NULL) {
    LinkDispatchDpc (&gLinkDpc);   // a frame already received is processed first
    Service->Mnp->Cancel (Service->Mnp, NULL);
    Service->Mnp->Configure (Service->Mnp, NULL);
    // The protocol is closed before its child is destroyed further down, as an open reference from
    // this driver would stand in the way.
    gBS->CloseProtocol (Service->MnpChild, &gEfiManagedNetworkProtocolGuid, Service->ImageHandle, Service->Controller);
  }
  if (Service->RxToken.Event != NULL) {
    gBS->CloseEvent (Service->RxToken.Event);
  }
  if (Service->MnpChild != NULL) {
    NetLibDestroyChild (Service->Controller, Service->ImageHandle, &gEfiManagedNetworkServiceBindingProtocolGuid,
                        Service->MnpChild);
  }
  // Emptied after the receive path and the timer are shut, when nothing can add entries any more.
  while (!IsListEmpty (&Service->Cache)) {
    ArpFreeEntry (Service, BASE_CR (GetFirstNode (&Service->Cache), ARP_ENTRY, Link));
  }
  Service->Signature = 0;
  FreePool (Service);
}

EFI_STATUS EFIAPI
ArpStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  ARP_SERVICE *Service = (ARP_SERVICE *)AllocateZeroPool (sizeof (ARP_SERVICE));
  if (Service == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Service->Signature      = ARP_SERVICE::SIGNATURE;
  Service->ImageHandle    = This->DriverBindingHandle;
  Service->Controller     = Controller;
  Service->ServiceBinding = { ArpCreateChild, ArpDestroyChild };
  // Done before the first step that can fail, because ArpFreeService walks the cache on every
  // failure.
  InitializeListHead (&Service->Children);
  InitializeListHead (&Service->Cache);
  // Requests from others arrive as broadcasts and answers to ours as unicasts, so both kinds are
  // received.
  EFI_STATUS Status = NetLibOpenManagedNetwork (Controller, Service->ImageHandle, ETHER_TYPE_ARP,
                                                NET_MNP_RECEIVE_UNICAST | NET_MNP_RECEIVE_BROADCAST, &Service->MnpChild,
                                                &Service->Mnp, &Service->Mode);
  // With a length of zero every hardware address comparison would come out equal, and ArpProcess
  // would drop each frame as its own.
  if (!EFI_ERROR (Status) && Service->Mode.HwAddressSize == 0) {
    Status = EFI_UNSUPPORTED;
  }
  if (!EFI_ERROR (Status)) {
    Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, ArpOnFrame, Service, &Service->RxToken.Event);
  }
  if (!EFI_ERROR (Status)) {
    Status = gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ArpOnTimer, Service, &Service->Timer);
  }
  if (!EFI_ERROR (Status)) {
    Status = gBS->SetTimer (Service->Timer, TimerPeriodic, ARP_TIMER_INTERVAL);
  }
  if (!EFI_ERROR (Status)) {
    Status = gBS->InstallProtocolInterface (&Controller, &gEfiArpServiceBindingProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &Service->ServiceBinding);
  }
  if (EFI_ERROR (Status)) {
    ArpFreeService (Service);
    return Status;
  }
  // Comes last, once the event and the service exist and no failure path is left that would free
  // them under a posted token.
  ArpPostReceive (Service);
  return EFI_SUCCESS;
}

// Works in two stages, as the driver model calls it: first with the child handles to destroy, then
// with none to take down the service itself.
EFI_STATUS EFIAPI
ArpStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren, EFI_HANDLE *ChildHandleBuffer)
{
  // Called for the NIC, or for the managed network child ARP holds open on it.
  EFI_HANDLE Nic = NetLibFindNicHandle (Controller, &gEfiManagedNetworkProtocolGuid);
  if (Nic == NULL) {
    Nic = Controller;
  }
  EFI_SERVICE_BINDING_PROTOCOL *Sb = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (Nic, &gEfiArpServiceBindingProtocolGuid, (VOID **)&Sb, This->DriverBindingHandle, Nic,
                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    // Nothing of ours is installed on this controller, so there is nothing left to stop.
    return EFI_SUCCESS;
  }
  ARP_SERVICE *Service = ServiceOf (Sb);
  if (NumberOfChildren > 0) {
    EFI_STATUS Result = EFI_SUCCESS;
    for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
      if (EFI_ERROR (ArpDestroyChild (Sb, ChildHandleBuffer[Index]))) {
        Result = EFI_DEVICE_ERROR;
      }
    }
    return Result;
  }
  // Takes the head each time, since destroying a child unlinks it. A child that cannot be
  // destroyed ends the call, as the loop would otherwise meet the same one forever.
  while (!IsListEmpty (&Service->Children)) {
    ARP_INSTANCE *Instance = BASE_CR (GetFirstNode (&Service->Children), ARP_INSTANCE, Link);
    if (EFI_ERROR (ArpDestroyChild (Sb, Instance->Handle))) {
      return EFI_DEVICE_ERROR;
    }
  }
  // Uninstalled before the memory is freed, so that no one can find the interface afterwards. If
  // the uninstall is refused, the service stays whole and goes on running.
  EFI_STATUS Status = gBS->UninstallProtocolInterface (Nic, &gEfiArpServiceBindingProtocolGuid, Sb);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  ArpFreeService (Service);
  return EFI_SUCCESS;
}

}  // namespace

// The two handles are empty here and must be filled in before the binding is used: ArpStart takes
// DriverBindingHandle as the agent for everything it opens.
EFI_DRIVER_BINDING_PROTOCOL gArpDriverBinding = { ArpSupported, ArpStart, ArpStop, 0x10, NULL, NULL };
