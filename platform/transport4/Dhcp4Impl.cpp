// DHCP4 children: the client of RFC 2131 (DORA with retransmission, INIT-REBOOT, renewal at T1
// and rebinding at T2, release) over a UDP endpoint on port 68 that starts from 0.0.0.0. Only one
// child of a service is configured at a time (one client per interface). Every message the
// client sends asks for broadcast replies: Dovrik drops a unicast to an address it does not hold.
#include "platform/transport4/Dhcp4Packet.h"
#include "platform/transport4/Transport4.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINT32 kDefaultTimeouts[] = { 4, 8, 16, 32 };   // seconds, RFC 2131 4.1
constexpr UINT32 kMaxTries          = 16;                 // of a configured schedule
constexpr UINT32 kMaxRestarts       = 4;                  // NAKs before the exchange fails
constexpr UINT32 kMinRenewRetry     = 60;                 // seconds, RFC 2131 4.4.5
constexpr UINT32 kInfiniteLease     = 0xFFFFFFFF;
constexpr UINT32 kEndless           = 0xFFFFFFFF;   // a try count: retries until the state moves on

}  // namespace

struct DHCP4_INSTANCE {
  static constexpr UINT32 SIGNATURE = T4Signature ("T4D4");
  UINT32                     Signature;
  LIST_ENTRY                 Link;          // in the service's DHCP4 children
  T4_SERVICE                *Service;
  EFI_HANDLE                 Handle;
  EFI_DHCP4_PROTOCOL         Protocol;
  BOOLEAN                    InDestroy;
  BOOLEAN                    Configured;
  EFI_DHCP4_CONFIG_DATA      Config;        // points into the copies below
  UINT32                     DiscoverTimeouts[kMaxTries];
  UINT32                     RequestTimeouts[kMaxTries];
  EFI_DHCP4_PACKET_OPTION  **Options;       // one pool block: pointers, then the options
  EFI_DHCP4_STATE            State;
  UINT32                     Epoch;         // moves on at every reset: a callback may reset
  UDP_IO                    *Io;
  EFI_EVENT                  Timer;         // T4_TICK periodic
  UINT32                     Xid;
  UINT32                     ClientAddress; // host order
  UINT32                     ServerAddress;
  UINT32                     RouterAddress;
  UINT32                     SubnetMask;
  UINT32                     LeaseTime;     // seconds
  UINT32                     T1;
  UINT32                     T2;
  UINT32                     Offered;       // yiaddr of the offer taken
  EFI_DHCP4_PACKET          *Reply;         // the last ACK
  EFI_DHCP4_PACKET          *Sending;       // what the retransmission repeats
  UINT32                     SendTo;        // its destination
  const UINT32              *Schedule;      // seconds per try
  UINT32                     TryCount;
  UINT32                     TryIndex;
  UINT32                     TicksLeft;     // until the next retry or the end
  UINT32                     ExchangeTicks; // since the exchange began (the secs field)
  UINT32                     LeaseTicks;    // since the lease began
  UINT32                     Restarts;
  UINT32                     RenewRetry;    // seconds between automatic renewal requests
  BOOLEAN                    ManualRenew;   // RenewRebind runs: its schedule, back to Bound on time-out
  EFI_EVENT                  StartEvent;
  BOOLEAN                    StartPending;
  EFI_STATUS                 StartResult;
  EFI_EVENT                  RenewEvent;
  BOOLEAN                    RenewPending;
  EFI_STATUS                 RenewResult;
};

namespace {

DHCP4_INSTANCE *
InstanceOf (EFI_DHCP4_PROTOCOL *This)
{
  return RecordFromInterface<&DHCP4_INSTANCE::Protocol> (This);
}

BOOLEAN
UsableUnicast (UINT32 Address)
{
  INTN Class = NetIp4AddressClass (Address);
  return Address != 0 && Class >= IP4_ADDR_CLASSA && Class <= IP4_ADDR_CLASSC && (Address >> 24) != 0;
}

UINT32
ClassMask (UINT32 Address)
{
  switch (NetIp4AddressClass (Address)) {
    case IP4_ADDR_CLASSA: return 0xFF000000;
    case IP4_ADDR_CLASSB: return 0xFFFF0000;
    default: return 0xFFFFFF00;
  }
}

VOID
FreeConfig (DHCP4_INSTANCE *Instance)
{
  FreePool (Instance->Options);
  Instance->Options = NULL;
  ZeroMem (&Instance->Config, sizeof (Instance->Config));
}

EFI_STATUS
CopyConfig (DHCP4_INSTANCE *Instance, const EFI_DHCP4_CONFIG_DATA *Config)
{
  UINTN Bytes = Config->OptionCount * sizeof (EFI_DHCP4_PACKET_OPTION *);
  for (UINT32 Index = 0; Index < Config->OptionCount; Index++) {
    Bytes += 2 + Config->OptionList[Index]->Length;
  }
  EFI_DHCP4_PACKET_OPTION **Options = NULL;
  if (Config->OptionCount != 0) {
    Options = (EFI_DHCP4_PACKET_OPTION **)AllocatePool (Bytes);
    if (Options == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINT8 *At = (UINT8 *)(Options + Config->OptionCount);
    for (UINT32 Index = 0; Index < Config->OptionCount; Index++) {
      UINT32 Size    = 2 + Config->OptionList[Index]->Length;
      CopyMem (At, Config->OptionList[Index], Size);
      Options[Index] = (EFI_DHCP4_PACKET_OPTION *)At;
      At            += Size;
    }
  }
  FreeConfig (Instance);
  Instance->Config = *Config;
  Instance->Options           = Options;
  Instance->Config.OptionList = Options;
  for (UINT32 Index = 0; Index < Config->DiscoverTryCount; Index++) {
    Instance->DiscoverTimeouts[Index] = Config->DiscoverTimeout[Index];
  }
  for (UINT32 Index = 0; Index < Config->RequestTryCount; Index++) {
    Instance->RequestTimeouts[Index] = Config->RequestTimeout[Index];
  }
  Instance->Config.DiscoverTimeout = Config->DiscoverTryCount != 0 ? Instance->DiscoverTimeouts : NULL;
  Instance->Config.RequestTimeout  = Config->RequestTryCount != 0 ? Instance->RequestTimeouts : NULL;
  return EFI_SUCCESS;
}

// The user's callback; EFI_SUCCESS without one. A replacement packet for a message about to be
// sent is taken (and freed) when it is well formed; for other events it is ignored.
EFI_STATUS
CallUser (DHCP4_INSTANCE *Instance, EFI_DHCP4_EVENT Event, EFI_DHCP4_PACKET *Packet, EFI_DHCP4_PACKET **Replacement)
{
  if (Instance->Config.Dhcp4Callback == NULL) {
    return EFI_SUCCESS;
  }
  EFI_DHCP4_PACKET *NewPacket = NULL;
  EFI_STATUS Status = Instance->Config.Dhcp4Callback (&Instance->Protocol, Instance->Config.CallbackContext,
                                                      Instance->State, Event, Packet,
                                                      Replacement != NULL ? &NewPacket : NULL);
  if (Replacement != NULL && NewPacket != NULL && NewPacket != Packet) {
    UINT32 Count = 0;
    if (NewPacket->Length <= DHCP4_MAX_PACKET && !EFI_ERROR (Dhcp4WalkOptions (NewPacket, &Count, NULL, 0))) {
      *Replacement = Dhcp4CopyPacket (NewPacket);
    }
    FreePool (NewPacket);
  }
  return Status;
}

VOID
Complete (DHCP4_INSTANCE *Instance, EFI_STATUS Status)
{
  if (Instance->StartPending) {
    Instance->StartPending = FALSE;
    Instance->StartResult  = Status;
    if (Instance->StartEvent != NULL) {
      gBS->SignalEvent (Instance->StartEvent);
      Instance->StartEvent = NULL;
    }
  }
  if (Instance->RenewPending) {
    Instance->RenewPending = FALSE;
    Instance->RenewResult  = Status;
    if (Instance->RenewEvent != NULL) {
      gBS->SignalEvent (Instance->RenewEvent);
      Instance->RenewEvent = NULL;
    }
  }
}

VOID
DropSending (DHCP4_INSTANCE *Instance)
{
  FreePool (Instance->Sending);
  Instance->Sending = NULL;
}

VOID
ForgetLease (DHCP4_INSTANCE *Instance)
{
  Instance->ClientAddress = 0;
  Instance->ServerAddress = 0;
  Instance->RouterAddress = 0;
  Instance->SubnetMask    = 0;
  Instance->LeaseTime     = 0;
  Instance->T1            = 0;
  Instance->T2            = 0;
  FreePool (Instance->Reply);
  Instance->Reply = NULL;
}

// The endpoint on port 68 from 0.0.0.0 (Station 0) or from the leased address.
EFI_STATUS
ConfigureIo (DHCP4_INSTANCE *Instance, UINT32 Station, UINT32 Mask)
{
  UDP_IO_CONFIG Config   = {};
  Config.Station         = Station;
  Config.Mask            = Station == 0 ? 0 : Mask;
  Config.LocalPort       = DHCP4_CLIENT_PORT;
  Config.AcceptBroadcast = TRUE;
  Config.TimeToLive      = 64;
  EFI_STATUS Status      = UdpIoConfigure (Instance->Io, &Config);
  if (!EFI_ERROR (Status) && Station != 0 && Instance->RouterAddress != 0) {
    EFI_IPv4_ADDRESS Zero   = {};
    EFI_IPv4_ADDRESS Router = T4ToEfi (Instance->RouterAddress);
    Instance->Io->Ip4->Routes (Instance->Io->Ip4, FALSE, &Zero, &Zero, &Router);
  }
  return Status;
}

VOID
Reset (DHCP4_INSTANCE *Instance, EFI_DHCP4_STATE State)
{
  Instance->Epoch++;
  Instance->State       = State;
  Instance->ManualRenew = FALSE;
  DropSending (Instance);
  UdpIoConfigure (Instance->Io, NULL);
}

VOID
Fail (DHCP4_INSTANCE *Instance, EFI_STATUS Status)
{
  CallUser (Instance, Dhcp4Fail, NULL, NULL);
  ForgetLease (Instance);
  Reset (Instance, Dhcp4Init);
  Complete (Instance, Status);
}

VOID
Transmit (DHCP4_INSTANCE *Instance)
{
  if (Instance->Sending == NULL) {
    return;
  }
  UINT32 Seconds = Instance->ExchangeTicks / T4_TICKS_PER_SECOND;
  Instance->Sending->Dhcp4.Header.Seconds = SwapBytes16 ((UINT16)(Seconds > 0xFFFF ? 0xFFFF : Seconds));
  EFI_STATUS Status = UdpIoSend (Instance->Io, Instance->SendTo, DHCP4_SERVER_PORT, 0, 0,
                                 (const UINT8 *)&Instance->Sending->Dhcp4, Instance->Sending->Length, NULL, NULL);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "Transport4: DHCP message not sent: %r\n", Status));
  }
}

// Sends a new message: the user may replace or refuse it; then the schedule starts over.
BOOLEAN
Send (DHCP4_INSTANCE *Instance, EFI_DHCP4_PACKET *Packet, EFI_DHCP4_EVENT Event, UINT32 Destination,
      const UINT32 *Schedule, UINT32 TryCount)
{
  if (Packet == NULL) {
    Fail (Instance, EFI_OUT_OF_RESOURCES);
    return FALSE;
  }
  UINT32            Epoch       = Instance->Epoch;
  EFI_DHCP4_PACKET *Replacement = NULL;
  EFI_STATUS        Status      = Event != 0 ? CallUser (Instance, Event, Packet, &Replacement) : EFI_SUCCESS;
  if (Replacement != NULL) {
    FreePool (Packet);
    Packet = Replacement;
  }
  if (Instance->Epoch != Epoch) {
    FreePool (Packet);
    return FALSE;
  }
  if (Status == EFI_ABORTED) {
    FreePool (Packet);
    Fail (Instance, EFI_ABORTED);
    return FALSE;
  }
  DropSending (Instance);
  Instance->Sending   = Packet;
  Instance->SendTo    = Destination;
  Instance->Schedule  = Schedule;
  Instance->TryCount  = TryCount;
  Instance->TryIndex  = 0;
  Instance->TicksLeft = (Schedule[0] != 0 ? Schedule[0] : 1) * T4_TICKS_PER_SECOND;
  Transmit (Instance);
  return TRUE;
}

DHCP4_REQUEST_FIELDS
Fields (DHCP4_INSTANCE *Instance, UINT8 Type)
{
  DHCP4_REQUEST_FIELDS Fields = {};
  Fields.MessageType          = Type;
  Fields.Xid                  = Instance->Xid;
  Fields.HwType               = Instance->Service->HwType;
  Fields.HwLength             = Instance->Service->HwLength;
  Fields.HwAddress            = Instance->Service->HwAddress;
  return Fields;
}

EFI_DHCP4_PACKET *
Build (DHCP4_INSTANCE *Instance, const DHCP4_REQUEST_FIELDS *Fields)
{
  return Dhcp4BuildMessage (Fields, Instance->Config.OptionCount, Instance->Config.OptionList);
}

VOID
DiscoverSchedule (DHCP4_INSTANCE *Instance, const UINT32 **Schedule, UINT32 *Count)
{
  if (Instance->Config.DiscoverTryCount != 0) {
    *Schedule = Instance->DiscoverTimeouts;
    *Count    = Instance->Config.DiscoverTryCount;
  } else {
    *Schedule = kDefaultTimeouts;
    *Count    = ARRAY_SIZE (kDefaultTimeouts);
  }
}

VOID
RequestSchedule (DHCP4_INSTANCE *Instance, const UINT32 **Schedule, UINT32 *Count)
{
  if (Instance->Config.RequestTryCount != 0) {
    *Schedule = Instance->RequestTimeouts;
    *Count    = Instance->Config.RequestTryCount;
  } else {
    *Schedule = kDefaultTimeouts;
    *Count    = ARRAY_SIZE (kDefaultTimeouts);
  }
}

VOID
BeginDiscover (DHCP4_INSTANCE *Instance)
{
  Instance->State         = Dhcp4Selecting;
  Instance->Xid           = T4Random ();
  Instance->ExchangeTicks = 0;
  Instance->Offered       = 0;
  const UINT32 *Schedule;
  UINT32        Count;
  DiscoverSchedule (Instance, &Schedule, &Count);
  DHCP4_REQUEST_FIELDS Message = Fields (Instance, DHCP4_MSG_DISCOVER);
  Send (Instance, Build (Instance, &Message), Dhcp4SendDiscover, 0xFFFFFFFF, Schedule, Count);
}

VOID
BeginReboot (DHCP4_INSTANCE *Instance)
{
  Instance->State         = Dhcp4Rebooting;
  Instance->Xid           = T4Random ();
  Instance->ExchangeTicks = 0;
  Instance->Offered       = T4FromEfi (Instance->Config.ClientAddress);
  const UINT32 *Schedule;
  UINT32        Count;
  RequestSchedule (Instance, &Schedule, &Count);
  DHCP4_REQUEST_FIELDS Message = Fields (Instance, DHCP4_MSG_REQUEST);
  Message.RequestedIp          = Instance->Offered;
  Send (Instance, Build (Instance, &Message), Dhcp4SendRequest, 0xFFFFFFFF, Schedule, Count);
}

// Half the time left to the next step, at least a minute (RFC 2131 4.4.5); the tick checks T2
// and the end of the lease on its own.
UINT32
RenewInterval (DHCP4_INSTANCE *Instance)
{
  UINT32 Elapsed = Instance->LeaseTicks / T4_TICKS_PER_SECOND;
  UINT32 Until   = Instance->State == Dhcp4Rebinding ? Instance->LeaseTime : Instance->T2;
  UINT32 Half    = Until > Elapsed ? (Until - Elapsed) / 2 : 0;
  return Half > kMinRenewRetry ? Half : kMinRenewRetry;
}

// A request for the lease held: unicast to its server (renewing) or broadcast (rebinding).
VOID
BeginRenew (DHCP4_INSTANCE *Instance, BOOLEAN Rebind)
{
  Instance->State         = Rebind ? Dhcp4Rebinding : Dhcp4Renewing;
  Instance->Xid           = T4Random ();
  Instance->ExchangeTicks = 0;
  DHCP4_REQUEST_FIELDS Message = Fields (Instance, DHCP4_MSG_REQUEST);
  Message.ClientAddress        = Instance->ClientAddress;
  const UINT32 *Schedule = &Instance->RenewRetry;
  UINT32        Count    = kEndless;
  if (Instance->ManualRenew) {
    RequestSchedule (Instance, &Schedule, &Count);
  } else {
    Instance->RenewRetry = RenewInterval (Instance);
  }
  Send (Instance, Build (Instance, &Message), Dhcp4SendRequest, Rebind ? 0xFFFFFFFF : Instance->ServerAddress,
        Schedule, Count);
}

VOID
LoseLease (DHCP4_INSTANCE *Instance)
{
  CallUser (Instance, Dhcp4AddressLost, NULL, NULL);
  ForgetLease (Instance);
  Reset (Instance, Dhcp4Init);
  Complete (Instance, EFI_ABORTED);
}

VOID
OnTimeout (DHCP4_INSTANCE *Instance)
{
  switch (Instance->State) {
    case Dhcp4Selecting:
    case Dhcp4Requesting:
      Fail (Instance, EFI_TIMEOUT);
      return;
    case Dhcp4Rebooting:
      BeginDiscover (Instance);
      return;
    case Dhcp4Renewing:
    case Dhcp4Rebinding:
      if (Instance->ManualRenew) {
        // The lease still holds: back to it.
        Instance->ManualRenew = FALSE;
        Instance->State       = Dhcp4Bound;
        DropSending (Instance);
        Complete (Instance, EFI_TIMEOUT);
      }
      return;
    default:
      return;
  }
}

VOID
OnTick (DHCP4_INSTANCE *Instance)
{
  Instance->ExchangeTicks++;
  if (Instance->State == Dhcp4Bound || Instance->State == Dhcp4Renewing || Instance->State == Dhcp4Rebinding) {
    Instance->LeaseTicks++;
    UINT32 Elapsed = Instance->LeaseTicks / T4_TICKS_PER_SECOND;
    if (Instance->LeaseTime != kInfiniteLease && Instance->LeaseTicks % T4_TICKS_PER_SECOND == 0) {
      if (Elapsed >= Instance->LeaseTime) {
        LoseLease (Instance);
        return;
      }
      if (Elapsed >= Instance->T2 && Instance->State != Dhcp4Rebinding && !Instance->ManualRenew) {
        CallUser (Instance, Dhcp4EnterRebinding, NULL, NULL);
        BeginRenew (Instance, TRUE);
        return;
      }
      if (Elapsed >= Instance->T1 && Instance->State == Dhcp4Bound) {
        CallUser (Instance, Dhcp4EnterRenewing, NULL, NULL);
        BeginRenew (Instance, FALSE);
        return;
      }
    }
  }
  if (Instance->Sending == NULL || Instance->TicksLeft == 0 || --Instance->TicksLeft != 0) {
    return;
  }
  Instance->TryIndex++;
  if (Instance->TryIndex >= Instance->TryCount) {
    OnTimeout (Instance);
    return;
  }
  UINT32 Next;
  if (Instance->TryCount == kEndless) {
    Instance->TryIndex   = 0;
    Instance->RenewRetry = RenewInterval (Instance);
    Next                 = Instance->RenewRetry;
  } else {
    Next = Instance->Schedule[Instance->TryIndex];
  }
  Instance->TicksLeft = (Next != 0 ? Next : 1) * T4_TICKS_PER_SECOND;
  Transmit (Instance);
}

VOID EFIAPI
OnTimer (EFI_EVENT, VOID *Context)
{
  OnTick ((DHCP4_INSTANCE *)Context);
}

VOID
TakeOffer (DHCP4_INSTANCE *Instance, EFI_DHCP4_PACKET *Offer)
{
  UINT32 Server = 0;
  UINT32 Offered = T4FromEfi (Offer->Dhcp4.Header.YourAddr);
  if (!Dhcp4OptionUint32 (Offer, DHCP4_TAG_SERVER_ID, &Server) || !UsableUnicast (Server) ||
      !UsableUnicast (Offered)) {
    return;
  }
  UINT32     Epoch  = Instance->Epoch;
  EFI_STATUS Status = CallUser (Instance, Dhcp4RcvdOffer, Offer, NULL);
  if (Instance->Epoch != Epoch) {
    return;
  }
  if (Status == EFI_ABORTED) {
    Fail (Instance, EFI_ABORTED);
    return;
  }
  if (Status != EFI_SUCCESS) {
    return;   // EFI_NOT_READY: passed over, the client waits for another offer
  }
  Status = CallUser (Instance, Dhcp4SelectOffer, Offer, NULL);
  if (Instance->Epoch != Epoch) {
    return;
  }
  if (Status == EFI_ABORTED) {
    Fail (Instance, EFI_ABORTED);
    return;
  }
  if (Status != EFI_SUCCESS) {
    return;
  }
  Instance->Offered       = Offered;
  Instance->ServerAddress = Server;
  Instance->State         = Dhcp4Requesting;
  const UINT32 *Schedule;
  UINT32        Count;
  RequestSchedule (Instance, &Schedule, &Count);
  DHCP4_REQUEST_FIELDS Message = Fields (Instance, DHCP4_MSG_REQUEST);
  Message.RequestedIp          = Offered;
  Message.ServerId             = Server;
  Send (Instance, Build (Instance, &Message), Dhcp4SendRequest, 0xFFFFFFFF, Schedule, Count);
}

// An ACK for the lease asked for; FALSE when its terms are unusable (the message is dropped).
BOOLEAN
TakeAck (DHCP4_INSTANCE *Instance, EFI_DHCP4_PACKET *Ack)
{
  UINT32 Address = T4FromEfi (Ack->Dhcp4.Header.YourAddr);
  UINT32 Mask    = 0;
  UINT32 Lease   = kInfiniteLease;
  UINT32 Server  = Instance->ServerAddress;
  UINT32 Expected = Instance->State == Dhcp4Renewing || Instance->State == Dhcp4Rebinding ? Instance->ClientAddress
                                                                                          : Instance->Offered;
  if (!UsableUnicast (Address) || (Expected != 0 && Address != Expected)) {
    return FALSE;
  }
  if (!Dhcp4OptionUint32 (Ack, DHCP4_TAG_NETMASK, &Mask)) {
    Mask = ClassMask (Address);
  }
  INTN Prefix = NetMaskToPrefixLength (Mask);
  if (Prefix == 0 || Prefix > 30 || !NetIp4IsHostAddress (Address, Mask)) {
    return FALSE;
  }
  Dhcp4OptionUint32 (Ack, DHCP4_TAG_LEASE, &Lease);
  Dhcp4OptionUint32 (Ack, DHCP4_TAG_SERVER_ID, &Server);
  UINT32 T1 = Lease == kInfiniteLease ? kInfiniteLease : Lease / 2;
  UINT32 T2 = Lease == kInfiniteLease ? kInfiniteLease : (UINT32)((UINT64)Lease * 7 / 8);
  UINT32 Value = 0;
  if (Dhcp4OptionUint32 (Ack, DHCP4_TAG_T1, &Value) && Value <= Lease) {
    T1 = Value;
  }
  if (Dhcp4OptionUint32 (Ack, DHCP4_TAG_T2, &Value) && Value <= Lease && Value >= T1) {
    T2 = Value;
  }
  T1 = T1 > T2 ? T2 : T1;
  UINT32 Router = 0;
  EFI_DHCP4_PACKET_OPTION *Routers = Dhcp4FindOption (Ack, DHCP4_TAG_ROUTER);
  if (Routers != NULL && Routers->Length >= 4 && Routers->Length % 4 == 0) {
    Router = (UINT32)Routers->Data[0] << 24 | (UINT32)Routers->Data[1] << 16 | (UINT32)Routers->Data[2] << 8 |
             Routers->Data[3];
    Router = UsableUnicast (Router) && ((Router ^ Address) & Mask) == 0 ? Router : 0;
  }
  UINT32     Epoch  = Instance->Epoch;
  EFI_STATUS Status = CallUser (Instance, Dhcp4RcvdAck, Ack, NULL);
  if (Instance->Epoch != Epoch) {
    return TRUE;
  }
  if (Status == EFI_ABORTED) {
    Fail (Instance, EFI_ABORTED);
    return TRUE;
  }
  FreePool (Instance->Reply);
  Instance->Reply         = Ack;
  Instance->ClientAddress = Address;
  Instance->SubnetMask    = Mask;
  Instance->RouterAddress = Router;
  Instance->ServerAddress = Server;
  Instance->LeaseTime     = Lease;
  Instance->T1            = T1;
  Instance->T2            = T2;
  Instance->LeaseTicks    = 0;
  Instance->Restarts      = 0;
  Instance->ManualRenew   = FALSE;
  Instance->State         = Dhcp4Bound;
  DropSending (Instance);
  if (UdpIoStation (Instance->Io, NULL) != Address) {
    ConfigureIo (Instance, Address, Mask);
  }
  CallUser (Instance, Dhcp4BoundCompleted, NULL, NULL);
  if (Instance->Epoch == Epoch) {
    Complete (Instance, EFI_SUCCESS);
  }
  return TRUE;
}

VOID
TakeNak (DHCP4_INSTANCE *Instance, EFI_DHCP4_PACKET *Nak)
{
  UINT32 Server = 0;
  if (Dhcp4OptionUint32 (Nak, DHCP4_TAG_SERVER_ID, &Server) && Instance->ServerAddress != 0 &&
      Instance->State != Dhcp4Rebinding && Instance->State != Dhcp4Rebooting && Server != Instance->ServerAddress) {
    return;   // another server's answer to a request meant for ours
  }
  UINT32     Epoch  = Instance->Epoch;
  EFI_STATUS Status = CallUser (Instance, Dhcp4RcvdNak, Nak, NULL);
  if (Instance->Epoch != Epoch) {
    return;
  }
  if (Status == EFI_ABORTED) {
    Fail (Instance, EFI_ABORTED);
    return;
  }
  if (Instance->State == Dhcp4Renewing || Instance->State == Dhcp4Rebinding) {
    LoseLease (Instance);
    return;
  }
  if (++Instance->Restarts > kMaxRestarts) {
    Fail (Instance, EFI_TIMEOUT);
    return;
  }
  BeginDiscover (Instance);
}

VOID
OnDatagram (UDP_IO *, const UDP_IO_DATAGRAM *Datagram, VOID *Context)
{
  auto *Instance = (DHCP4_INSTANCE *)Context;
  if (Datagram->SourcePort != DHCP4_SERVER_PORT || Instance->Sending == NULL) {
    return;
  }
  EFI_DHCP4_PACKET *Packet = Dhcp4AcceptReply (Datagram->Data, Datagram->Length, Instance->Xid,
                                               Instance->Service->HwAddress, Instance->Service->HwLength);
  if (Packet == NULL) {
    return;
  }
  UINT8 Type = Dhcp4MessageType (Packet);
  switch (Instance->State) {
    case Dhcp4Selecting:
      if (Type == DHCP4_MSG_OFFER) {
        TakeOffer (Instance, Packet);
      }
      break;
    case Dhcp4Requesting:
    case Dhcp4Rebooting:
    case Dhcp4Renewing:
    case Dhcp4Rebinding:
      if (Type == DHCP4_MSG_ACK && TakeAck (Instance, Packet)) {
        return;   // kept as the reply
      }
      if (Type == DHCP4_MSG_NAK) {
        TakeNak (Instance, Packet);
      }
      break;
    default:
      break;
  }
  FreePool (Packet);
}

BOOLEAN
Busy (EFI_DHCP4_STATE State)
{
  return State != Dhcp4Stopped && State != Dhcp4Init && State != Dhcp4InitReboot && State != Dhcp4Bound;
}

// Runs the machine until Done is cleared, for the forms without an event. The clock is the
// service's timer; the loop ends in any case after the longest exchange the schedules allow.
EFI_STATUS
WaitFor (DHCP4_INSTANCE *Instance, BOOLEAN *Pending, EFI_STATUS *Result)
{
  UINT64 Limit = 0;
  for (UINT32 Pass = 0; Pass < 2; Pass++) {
    const UINT32 *Schedule;
    UINT32        Count;
    if (Pass == 0) {
      DiscoverSchedule (Instance, &Schedule, &Count);
    } else {
      RequestSchedule (Instance, &Schedule, &Count);
    }
    for (UINT32 Index = 0; Index < Count; Index++) {
      Limit += Schedule[Index];
    }
  }
  Limit = (Limit * (kMaxRestarts + 1) + 10) * 1000;   // milliseconds
  for (UINT64 Waited = 0; *Pending && Waited < Limit; Waited++) {
    UdpIoPoll (Instance->Io);
    gBS->Stall (1000);
  }
  if (*Pending) {
    EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
    Fail (Instance, EFI_TIMEOUT);
    gBS->RestoreTPL (OldTpl);
  }
  return *Result;
}

// ---- Protocol --------------------------------------------------------------------------------

EFI_STATUS EFIAPI
Dhcp4GetModeData (DHCP4_THIS This, EFI_DHCP4_MODE_DATA *Mode)
{
  if (This == NULL || Mode == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_INSTANCE *Instance = InstanceOf (This);
  EFI_TPL         OldTpl   = gBS->RaiseTPL (TPL_CALLBACK);
  ZeroMem (Mode, sizeof (*Mode));
  Mode->State         = Instance->State;
  Mode->ConfigData    = Instance->Config;
  Mode->ClientAddress = T4ToEfi (Instance->ClientAddress);
  CopyMem (&Mode->ClientMacAddress, Instance->Service->HwAddress, Instance->Service->HwLength);
  Mode->ServerAddress = T4ToEfi (Instance->ServerAddress);
  Mode->RouterAddress = T4ToEfi (Instance->RouterAddress);
  Mode->SubnetMask    = T4ToEfi (Instance->SubnetMask);
  Mode->LeaseTime     = Instance->LeaseTime;
  Mode->ReplyPacket   = Instance->Reply;
  gBS->RestoreTPL (OldTpl);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Dhcp4Configure (DHCP4_THIS This, EFI_DHCP4_CONFIG_DATA *Config)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Config != NULL &&
      ((Config->DiscoverTryCount != 0 && Config->DiscoverTimeout == NULL) ||
       (Config->RequestTryCount != 0 && Config->RequestTimeout == NULL) || Config->DiscoverTryCount > kMaxTries ||
       Config->RequestTryCount > kMaxTries || !Dhcp4OptionsValid (Config->OptionCount, Config->OptionList) ||
       (T4FromEfi (Config->ClientAddress) != 0 && !UsableUnicast (T4FromEfi (Config->ClientAddress))))) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_INSTANCE *Instance = InstanceOf (This);
  EFI_TPL         OldTpl   = gBS->RaiseTPL (TPL_CALLBACK);
  T4_SERVICE     *Service  = Instance->Service;
  EFI_STATUS      Status   = EFI_SUCCESS;
  if (Busy (Instance->State) || (Service->ActiveDhcp != NULL && Service->ActiveDhcp != Instance)) {
    Status = EFI_ACCESS_DENIED;
  } else if (Config == NULL) {
    ForgetLease (Instance);
    Reset (Instance, Dhcp4Stopped);
    FreeConfig (Instance);
    Instance->Configured = FALSE;
    Service->ActiveDhcp  = NULL;
  } else {
    Status = CopyConfig (Instance, Config);
    if (!EFI_ERROR (Status)) {
      Instance->Configured = TRUE;
      Service->ActiveDhcp  = Instance;
      if (Instance->State != Dhcp4Bound) {
        ForgetLease (Instance);
        Reset (Instance, T4FromEfi (Config->ClientAddress) != 0 ? Dhcp4InitReboot : Dhcp4Init);
      }
    }
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS EFIAPI
Dhcp4Start (DHCP4_THIS This, EFI_EVENT CompletionEvent)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_INSTANCE *Instance = InstanceOf (This);
  EFI_TPL         OldTpl   = gBS->RaiseTPL (TPL_CALLBACK);
  if (Instance->State == Dhcp4Stopped || !Instance->Configured) {
    gBS->RestoreTPL (OldTpl);
    return EFI_NOT_STARTED;
  }
  if (Instance->State != Dhcp4Init && Instance->State != Dhcp4InitReboot) {
    gBS->RestoreTPL (OldTpl);
    return EFI_ALREADY_STARTED;
  }
  EFI_STATUS Status = ConfigureIo (Instance, 0, 0);
  if (EFI_ERROR (Status)) {
    gBS->RestoreTPL (OldTpl);
    return Status;
  }
  Instance->StartPending = TRUE;
  Instance->StartResult  = EFI_NOT_READY;
  Instance->StartEvent   = CompletionEvent;
  Instance->Restarts     = 0;
  if (Instance->State == Dhcp4InitReboot) {
    BeginReboot (Instance);
  } else {
    BeginDiscover (Instance);
  }
  if (CompletionEvent != NULL) {
    // Read before the level drops: the completion's notify may destroy the child.
    Status = Instance->StartPending || !EFI_ERROR (Instance->StartResult) ? EFI_SUCCESS : Instance->StartResult;
    gBS->RestoreTPL (OldTpl);
    return Status;
  }
  gBS->RestoreTPL (OldTpl);
  return WaitFor (Instance, &Instance->StartPending, &Instance->StartResult);
}

EFI_STATUS EFIAPI
Dhcp4RenewRebind (DHCP4_THIS This, BOOLEAN RebindRequest, EFI_EVENT CompletionEvent)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_INSTANCE *Instance = InstanceOf (This);
  EFI_TPL         OldTpl   = gBS->RaiseTPL (TPL_CALLBACK);
  if (Instance->State == Dhcp4Stopped) {
    gBS->RestoreTPL (OldTpl);
    return EFI_NOT_STARTED;
  }
  if (Instance->State != Dhcp4Bound) {
    gBS->RestoreTPL (OldTpl);
    return EFI_ACCESS_DENIED;
  }
  Instance->RenewPending = TRUE;
  Instance->RenewResult  = EFI_NOT_READY;
  Instance->RenewEvent   = CompletionEvent;
  Instance->ManualRenew  = TRUE;
  BeginRenew (Instance, RebindRequest);
  gBS->RestoreTPL (OldTpl);
  if (CompletionEvent != NULL) {
    return EFI_SUCCESS;
  }
  return WaitFor (Instance, &Instance->RenewPending, &Instance->RenewResult);
}

VOID
OnReleaseSent (EFI_STATUS, VOID *Context)
{
  *(BOOLEAN *)Context = TRUE;
}

EFI_STATUS EFIAPI
Dhcp4Release (DHCP4_THIS This)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_INSTANCE *Instance = InstanceOf (This);
  EFI_TPL         OldTpl   = gBS->RaiseTPL (TPL_CALLBACK);
  if (Instance->State != Dhcp4Bound && Instance->State != Dhcp4Renewing && Instance->State != Dhcp4Rebinding &&
      Instance->State != Dhcp4InitReboot) {
    gBS->RestoreTPL (OldTpl);
    return EFI_ACCESS_DENIED;
  }
  volatile BOOLEAN Sent = TRUE;
  if (Instance->State != Dhcp4InitReboot && Instance->ClientAddress != 0 && Instance->ServerAddress != 0) {
    DropSending (Instance);
    Instance->Xid                = T4Random ();
    DHCP4_REQUEST_FIELDS Message = Fields (Instance, DHCP4_MSG_RELEASE);
    Message.ClientAddress        = Instance->ClientAddress;
    Message.ServerId             = Instance->ServerAddress;
    EFI_DHCP4_PACKET *Packet     = Dhcp4BuildMessage (&Message, 0, NULL);
    if (Packet != NULL) {
      Sent = FALSE;
      if (EFI_ERROR (UdpIoSend (Instance->Io, Instance->ServerAddress, DHCP4_SERVER_PORT, 0, 0,
                                (const UINT8 *)&Packet->Dhcp4, Packet->Length, OnReleaseSent, (VOID *)&Sent))) {
        Sent = TRUE;
      }
      FreePool (Packet);
    }
  }
  gBS->RestoreTPL (OldTpl);
  // The release leaves before the endpoint loses its address (at most half a second).
  for (UINT32 Waited = 0; !Sent && Waited < 500; Waited++) {
    UdpIoPoll (Instance->Io);
    gBS->Stall (1000);
  }
  OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  ForgetLease (Instance);
  Reset (Instance, Dhcp4Init);   // completes a send still pending with EFI_ABORTED
  Complete (Instance, EFI_ABORTED);
  gBS->RestoreTPL (OldTpl);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Dhcp4Stop (DHCP4_THIS This)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_INSTANCE *Instance = InstanceOf (This);
  EFI_TPL         OldTpl   = gBS->RaiseTPL (TPL_CALLBACK);
  // The lease is kept: nothing is released, the server may give it again.
  Reset (Instance, Dhcp4Stopped);
  Complete (Instance, EFI_ABORTED);
  gBS->RestoreTPL (OldTpl);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Dhcp4Build (DHCP4_THIS This, EFI_DHCP4_PACKET *SeedPacket, UINT32 DeleteCount, UINT8 *DeleteList, UINT32 AppendCount,
            EFI_DHCP4_PACKET_OPTION *AppendList[], EFI_DHCP4_PACKET **NewPacket)
{
  if (This == NULL || SeedPacket == NULL || NewPacket == NULL || (DeleteCount == 0 && AppendCount == 0)) {
    return EFI_INVALID_PARAMETER;
  }
  return Dhcp4RebuildPacket (SeedPacket, DeleteCount, DeleteList, AppendCount, AppendList, NewPacket);
}

EFI_STATUS EFIAPI
Dhcp4TransmitReceive (DHCP4_THIS This, EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *Token)
{
  return This == NULL || Token == NULL ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
Dhcp4Parse (DHCP4_THIS This, EFI_DHCP4_PACKET *Packet, UINT32 *OptionCount, EFI_DHCP4_PACKET_OPTION *PacketOptionList[])
{
  if (This == NULL || Packet == NULL || OptionCount == NULL || (*OptionCount != 0 && PacketOptionList == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Found = 0;
  if (EFI_ERROR (Dhcp4WalkOptions (Packet, &Found, NULL, 0))) {
    return EFI_INVALID_PARAMETER;
  }
  if (Found > *OptionCount) {
    *OptionCount = Found;
    return EFI_BUFFER_TOO_SMALL;
  }
  Dhcp4WalkOptions (Packet, &Found, PacketOptionList, Found);
  *OptionCount = Found;
  return EFI_SUCCESS;
}

constexpr EFI_DHCP4_PROTOCOL mDhcp4Protocol = {
  Dhcp4GetModeData, Dhcp4Configure, Dhcp4Start, Dhcp4RenewRebind, Dhcp4Release,
  Dhcp4Stop,        Dhcp4Build,     Dhcp4TransmitReceive, Dhcp4Parse,
};

struct DHCP4_KIND
  : T4_CHILD_KIND<&DHCP4_INSTANCE::Protocol, &mDhcp4Protocol, &gEfiDhcp4ProtocolGuid, T4_BINDING_DHCP4> {
  static EFI_STATUS
  Init (DHCP4_INSTANCE *Instance)
  {
    Instance->State = Dhcp4Stopped;
    return T4OpenChildIo (Instance->Service, OnDatagram, OnTimer, Instance, &Instance->Io, &Instance->Timer);
  }

  static VOID Fini (DHCP4_INSTANCE *Instance) { T4CloseChildIo (Instance->Io, Instance->Timer); }

  static VOID
  Abort (DHCP4_INSTANCE *Instance)
  {
    gBS->CloseEvent (Instance->Timer);
    Reset (Instance, Dhcp4Stopped);
    Complete (Instance, EFI_ABORTED);
    ForgetLease (Instance);
    FreeConfig (Instance);
    if (Instance->Service->ActiveDhcp == Instance) {
      Instance->Service->ActiveDhcp = NULL;
    }
  }
};

}  // namespace

EFI_STATUS EFIAPI
Dhcp4CreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle)
{
  return NetServiceCreateChild<DHCP4_KIND> (This, ChildHandle);
}

EFI_STATUS EFIAPI
Dhcp4DestroyChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle)
{
  return NetServiceDestroyChild<DHCP4_KIND> (This, ChildHandle);
}
