// TCP4 over a fake IP4 service on the hosted core: two controllers, each with a TCP4 service,
// wired back to back through the fake's children (what one child transmits, the child of the
// destination station receives, in two fragments). Connections both ways through Accept, data
// byte for byte, graceful close, abort, refusal, time-outs, the argument checks, routes, and
// hostile segments.
#include "platform/transport4/Tcp4Service.h"
#include "platform/transport4/TcpCore.h"

#include "lwip/inet_chksum.h"
#include "lwip/prot/tcp.h"

#include <Protocol/DevicePath.h>
#include <Protocol/Ip4.h>
#include <Protocol/Tcp4.h>

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;

EFI_IPv4_ADDRESS
Ip (UINT8 A, UINT8 B, UINT8 C, UINT8 D)
{
  return { { A, B, C, D } };
}

const EFI_IPv4_ADDRESS kStationA = Ip (127, 10, 0, 2);
const EFI_IPv4_ADDRESS kStationB = Ip (127, 10, 0, 1);
const EFI_IPv4_ADDRESS kMask     = Ip (255, 255, 255, 0);

// ---- The fake IP4 service -----------------------------------------------------------------------

struct Datagram {
  // There is no IP header here: Data starts at the first byte of the TCP header, so filters find
  // the sequence number at offset 4 and the flags at offset 13.
  EFI_IPv4_ADDRESS Src, Dst;
  UINT8            Tos, Ttl, Protocol;
  Bytes            Data;
};

struct FakeIp4Child;

// FakeTransmit appends to Queue and Pump takes from it, so a segment sent from inside a receive
// notification waits its turn instead of re-entering the receiving stack. The protocol functions
// get no context but their This pointer and reach the wire through gWire.
struct Wire {
  std::deque<Datagram>          Queue;
  std::vector<FakeIp4Child *>   Children;
  // Pump asks it after taking a datagram off the queue and before looking for a receiver. An empty
  // function lets everything pass, and a datagram it refuses is counted neither in Delivered nor
  // in Dropped.
  std::function<bool (Datagram &)> Filter;   // false: dropped
  UINT32                        RouteAdds = 0, RouteDeletes = 0;
  UINT32                        Delivered = 0;
  UINT32                        Dropped = 0;   // no receive token at the destination
  // A station's MaxPacketSize (1480 when not here): more in one datagram and Dovrik would
  // fragment it.
  std::vector<std::pair<EFI_IPv4_ADDRESS, UINT32>> MaxPacketSizes;
  UINT32                        Largest[2] = {};   // the largest datagram from 127.10.0.2, from others
};
// Set by SetUp before the services exist and cleared at the very end of TearDown. The fake and
// Pump use it without a null check, so nothing may transmit, create children or pump outside that
// span.
Wire *gWire;

UINT32
MaxPacketSizeOf (const EFI_IPv4_ADDRESS &Station)
{
  // The table is searched on each call, so a change to it affects the check in FakeTransmit at
  // once, while a caller of GetModeData keeps the size it was told earlier.
  for (const auto &Entry : gWire->MaxPacketSizes) {
    if (memcmp (&Entry.first, &Station, 4) == 0) {
      return Entry.second;
    }
  }
  return 1480;
}

struct FakeIp4Child {
  // Must stay the first member: FakeFrom turns the protocol pointer back into the child with a
  // plain cast.
  EFI_IP4_PROTOCOL           Protocol;
  EFI_HANDLE                 Handle = nullptr;
  EFI_IP4_CONFIG_DATA        Config = {};
  BOOLEAN                    Configured = FALSE;
  EFI_IPv4_ADDRESS           Default;
  // The one pending receive, owned by whoever queued it. It is set back to null before the token's
  // event is signalled.
  EFI_IP4_COMPLETION_TOKEN  *RxToken = nullptr;
};

FakeIp4Child *
FakeFrom (EFI_IP4_PROTOCOL *This)
{
  return (FakeIp4Child *)This;
}

EFI_STATUS EFIAPI
FakeGetModeData (EFI_IP4_PROTOCOL *This, EFI_IP4_MODE_DATA *Mode, EFI_MANAGED_NETWORK_CONFIG_DATA *, EFI_SIMPLE_NETWORK_MODE *)
{
  FakeIp4Child *Child = FakeFrom (This);
  if (Mode != nullptr) {
    *Mode = {};
    Mode->IsStarted     = Child->Configured;
    Mode->IsConfigured  = Child->Configured;
    // Before the first Configure the station address is zero, which the tests never list in
    // MaxPacketSizes, so the size reported then is 1480.
    Mode->MaxPacketSize = MaxPacketSizeOf (Child->Config.StationAddress);
    Mode->ConfigData    = Child->Config;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeConfigure (EFI_IP4_PROTOCOL *This, EFI_IP4_CONFIG_DATA *Config)
{
  FakeIp4Child *Child = FakeFrom (This);
  // Unconfiguring clears the flag and nothing else. The last Config stays readable, and a pending
  // receive token stays queued until FakeCancel completes it.
  if (Config == nullptr) {
    Child->Configured = FALSE;
    return EFI_SUCCESS;
  }
  Child->Config = *Config;
  // The resolved address replaces the caller's in the stored copy, because GetModeData reports it
  // from there and Pump compares destinations with it.
  if (Config->UseDefaultAddress) {
    Child->Config.StationAddress = Child->Default;
    Child->Config.SubnetMask     = kMask;
  }
  Child->Configured = TRUE;
  return EFI_SUCCESS;
}

// Calls are counted and no table is kept. Pump finds a receiver by its station address alone, so a
// peer beyond the subnet is reached without a route.
EFI_STATUS EFIAPI
FakeRoutes (EFI_IP4_PROTOCOL *, BOOLEAN Delete, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *)
{
  (Delete ? gWire->RouteDeletes : gWire->RouteAdds)++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeTransmit (EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token)
{
  FakeIp4Child *Child = FakeFrom (This);
  EFI_IP4_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  // The source address, type of service, time to live and protocol are taken from the override
  // data and not from the child's configuration, so each transmit has to carry it.
  EXPECT_NE (TxData->OverrideData, nullptr);
  Datagram D;
  D.Src      = TxData->OverrideData->SourceAddress;
  D.Dst      = TxData->DestinationAddress;
  D.Tos      = TxData->OverrideData->TypeOfService;
  D.Ttl      = TxData->OverrideData->TimeToLive;
  D.Protocol = TxData->OverrideData->Protocol;
  EXPECT_EQ (memcmp (&D.Src, &Child->Config.StationAddress, 4), 0);
  // The fragments are copied into one buffer of the datagram's own, so the sender may release or
  // reuse its memory as soon as the token is signalled below.
  for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
    const UINT8 *Data = (const UINT8 *)TxData->FragmentTable[Index].FragmentBuffer;
    D.Data.insert (D.Data.end (), Data, Data + TxData->FragmentTable[Index].FragmentLength);
  }
  EXPECT_EQ (D.Data.size (), TxData->TotalDataLength);
  EXPECT_LE (D.Data.size (), MaxPacketSizeOf (D.Src)) << "a segment Dovrik would fragment";
  UINT32 &Largest = gWire->Largest[D.Src.Addr[3] == 2 && D.Src.Addr[2] == 0 ? 0 : 1];
  Largest = std::max (Largest, (UINT32)D.Data.size ());
  gWire->Queue.push_back (std::move (D));
  // The transmit completes inside the call, whatever becomes of the datagram later. The status has
  // to be stored before the signal, since the notification may read it.
  Token->Status = EFI_SUCCESS;
  gBS->SignalEvent (Token->Event);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeReceive (EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token)
{
  FakeIp4Child *Child = FakeFrom (This);
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  // One receive at a time: a second token is refused while the first is pending. A datagram that
  // arrives between two receives finds no token and is dropped by Pump.
  if (Child->RxToken != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  Child->RxToken = Token;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeCancel (EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token)
{
  FakeIp4Child *Child = FakeFrom (This);
  // A null Token cancels whatever is pending. The slot is emptied before the event is signalled,
  // so the notification may queue a new receive. When nothing matches, the call still reports
  // success.
  if (Child->RxToken != nullptr && (Token == nullptr || Token == Child->RxToken)) {
    EFI_IP4_COMPLETION_TOKEN *Rx = Child->RxToken;
    Child->RxToken = nullptr;
    Rx->Status     = EFI_ABORTED;
    gBS->SignalEvent (Rx->Event);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakePoll (EFI_IP4_PROTOCOL *)
{
  // Polling moves nothing; datagrams travel when a test calls Pump.
  return EFI_SUCCESS;
}

// What a receive token gets: the wire header, the data in two fragments, a recycle event that
// frees it all.
struct RxWrap {
  // The receive data ends in a fragment table declared with one element. Second lies directly
  // behind it and so serves as FragmentTable[1]. Header and Data sit in the same allocation, so a
  // single delete releases everything the receiver was shown.
  EFI_IP4_RECEIVE_DATA   RxData;
  EFI_IP4_FRAGMENT_DATA  Second;
  EFI_IP4_HEADER         Header;
  Bytes                  Data;
};

VOID EFIAPI
OnRecycle (EFI_EVENT Event, VOID *Context)
{
  // Runs when the receiver signals RecycleSignal. From then on the header and both fragments are
  // gone, so the receiver must have finished with them and must signal just once.
  gBS->CloseEvent (Event);
  delete (RxWrap *)Context;
}

// Delivers queued datagrams to the receive tokens of their destinations; true when any moved.
bool
Pump ()
{
  bool Moved = false;
  // One call takes at most 4096 datagrams, counting those that receivers queue in answer while it
  // runs. Callers repeat it until it returns false, which means the queue was empty on entry.
  for (size_t Round = 0; Round < 4096 && !gWire->Queue.empty (); Round++) {
    Datagram D = std::move (gWire->Queue.front ());
    gWire->Queue.pop_front ();
    // Set before the filter and the search for a receiver, so a datagram that is filtered out or
    // finds no token counts as movement as well.
    Moved = true;
    if (gWire->Filter && !gWire->Filter (D)) {
      continue;
    }
    UINT32 Before = gWire->Delivered;
    for (FakeIp4Child *Child : gWire->Children) {
      if (!Child->Configured || memcmp (&Child->Config.StationAddress, &D.Dst, 4) != 0 || Child->RxToken == nullptr) {
        continue;
      }
      RxWrap *Wrap = new RxWrap;
      // A copy in the wrapper, because the receiver may hold the fragments until it recycles them,
      // long after D has gone.
      Wrap->Data   = D.Data;
      Wrap->Header = {};
      Wrap->Header.Version = 4;
      Wrap->Header.HeaderLength = 5;
      Wrap->Header.TypeOfService = D.Tos;
      Wrap->Header.TimeToLive = D.Ttl;
      Wrap->Header.Protocol = D.Protocol;
      Wrap->Header.SourceAddress = D.Src;
      Wrap->Header.DestinationAddress = D.Dst;
      EFI_IP4_RECEIVE_DATA *RxData = &Wrap->RxData;
      *RxData = {};
      RxData->HeaderLength = 20;
      RxData->Header       = &Wrap->Header;
      RxData->DataLength   = (UINT32)Wrap->Data.size ();
      // Half goes into each fragment, the odd byte into the second: 41 bytes become 20 and 21. A
      // bare 20-byte acknowledgement becomes 10 and 10, so the TCP header itself is split and the
      // receiver has to gather it.
      UINT32 First         = RxData->DataLength / 2;
      RxData->FragmentCount = 2;
      RxData->FragmentTable[0] = { First, Wrap->Data.data () };
      Wrap->Second             = { RxData->DataLength - First, Wrap->Data.data () + First };
      static_assert (offsetof (RxWrap, Second) == offsetof (RxWrap, RxData) + sizeof (EFI_IP4_RECEIVE_DATA));
      gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnRecycle, Wrap, &RxData->RecycleSignal);
      EFI_IP4_COMPLETION_TOKEN *Token = Child->RxToken;
      // Emptied before the signal, because the notification may queue the next receive at once.
      // FakeReceive would refuse it while the old token was still here, and clearing the slot
      // afterwards would lose the new one.
      Child->RxToken        = nullptr;
      Token->Status         = EFI_SUCCESS;
      Token->Packet.RxData  = RxData;
      gWire->Delivered++;
      gBS->SignalEvent (Token->Event);
      // A datagram goes to one child. Leaving the loop here also matters because a notification
      // that creates or destroys a child changes Children and would invalidate the iterator.
      break;
    }
    if (Before == gWire->Delivered) {
      gWire->Dropped++;
    }
  }
  return Moved;
}

struct FakeIp4Service {
  // Must stay the first member, since FakeCreateChild casts the binding pointer back to this
  // structure to find Default.
  EFI_SERVICE_BINDING_PROTOCOL Binding;
  EFI_IPv4_ADDRESS             Default;
};

EFI_STATUS EFIAPI
FakeCreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *Handle)
{
  FakeIp4Child *Child = new FakeIp4Child;
  // The third entry, Groups, is null: a caller of it would jump through a null pointer.
  Child->Protocol = { FakeGetModeData, FakeConfigure, nullptr, FakeRoutes, FakeTransmit, FakeReceive, FakeCancel, FakePoll };
  Child->Default  = ((FakeIp4Service *)This)->Default;
  // Child->Handle is still null here, so the interface goes onto a new handle. The child joins the
  // wire after this has succeeded, so a failed creation leaves nothing behind for Pump to find.
  EFI_STATUS Status = gBS->InstallProtocolInterface (&Child->Handle, &gEfiIp4ProtocolGuid, EFI_NATIVE_INTERFACE, &Child->Protocol);
  if (EFI_ERROR (Status)) {
    delete Child;
    return Status;
  }
  gWire->Children.push_back (Child);
  *Handle = Child->Handle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeDestroyChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE Handle)
{
  for (auto It = gWire->Children.begin (); It != gWire->Children.end (); ++It) {
    if ((*It)->Handle == Handle) {
      FakeIp4Child *Child = *It;
      // The interface is uninstalled before the child leaves the wire. If that is refused, for
      // instance because a driver still has the protocol open, the child stays complete and the
      // caller gets the status.
      EFI_STATUS Status = gBS->UninstallProtocolInterface (Handle, &gEfiIp4ProtocolGuid, &Child->Protocol);
      if (EFI_ERROR (Status)) {
        return Status;
      }
      // Erasing invalidates the loop's iterator, which is why the function returns from inside the
      // loop.
      gWire->Children.erase (It);
      delete Child;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// ---- Fixture ---------------------------------------------------------------------------------

struct Controller {
  EFI_HANDLE                    Handle = nullptr;
  // Held by value, while the handle database keeps the address of its Binding. A Controller must
  // therefore stay where it is until TearDown has uninstalled it.
  FakeIp4Service                Ip4;
  Tcp4Service                  *Service = nullptr;
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
};

// A flag set by a token's event.
struct Flag {
  EFI_EVENT Event = nullptr;
  BOOLEAN   Set   = FALSE;
  // The event carries the address of Set, so a Flag must not be copied or moved, and it has to
  // outlive any token that uses its event. Set stays TRUE until the user clears it.
  Flag () { gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Notify, &Set, &Event); }
  ~Flag () { gBS->CloseEvent (Event); }
  static VOID EFIAPI Notify (EFI_EVENT, VOID *Context) { *(BOOLEAN *)Context = TRUE; }
};

// One machine for the program: lwIP cannot start over, and its memory is the core's.
class Tcp4Test : public ::testing::Test {
protected:
  static void SetUpTestSuite () {
    hostfw::Options Opts;
    Opts.Strict = true;
    // Time passes in gBS->Stall, so the helpers below drive the timers of both stacks, and long
    // time-outs do not have to be waited out in real time.
    Opts.Clock  = hostfw::ClockMode::Virtual;
    hostfw::CoreInitialize (Opts);
    hostfw::FirmwareGlobalsSet ();
  }

  static void TearDownTestSuite () {
    hostfw::CoreTeardown ();
    // These globals belong to the core that was just torn down; null keeps them from pointing at
    // its tables.
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }

  // New for each test, so counters, filter, sizes and queue start empty, although the core and
  // lwIP below carry on from one test to the next.
  Wire       W;
  Controller A, B;

  void SetUp () override {
    // Has to come before the controllers are made: a service that creates an IP4 child lands in
    // FakeCreateChild, which appends to gWire->Children.
    gWire = &W;
    // The two paths must differ, as they do in PCI device and MAC address, because the boot
    // services refuse to install a device path that another handle already carries.
    MakeController (A, u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)", kStationA);
    MakeController (B, u"PciRoot(0x0)/Pci(0x4,0x0)/MAC(525400123457,0x1)", kStationB);
  }

  void TearDown () override {
    for (Controller *C : { &A, &B }) {
      // The TCP4 service goes first, while the IP4 service binding it uses is still installed.
      // Many tests leave TCP4 children behind, so this call also has to release those.
      Tcp4ServiceDestroy (C->Service);
      gBS->UninstallMultipleProtocolInterfaces (C->Handle, &gEfiIp4ServiceBindingProtocolGuid, &C->Ip4.Binding,
                                                &gEfiDevicePathProtocolGuid, GetHandleDevicePath (C->Handle), nullptr);
    }
    // Each IP4 child created through the binding must have been given back by now, including those
    // of accepted connections.
    EXPECT_TRUE (W.Children.empty ());
    // TIME-WAIT and the rest of lwIP's own close run out before the next case.
    RunFor (5000);
    gWire = nullptr;
  }

  void MakeController (Controller &C, const CHAR16 *Path, EFI_IPv4_ADDRESS Default) {
    C.Ip4.Binding = { FakeCreateChild, FakeDestroyChild };
    C.Ip4.Default = Default;
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevicePathFromText (Path);
    ASSERT_NE (DevicePath, nullptr);
    ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&C.Handle, &gEfiIp4ServiceBindingProtocolGuid, &C.Ip4.Binding,
                                                       &gEfiDevicePathProtocolGuid, DevicePath, nullptr),
               EFI_SUCCESS);
    ASSERT_EQ (Tcp4ServiceCreate (gImageHandle, C.Handle, &C.Service, &C.Binding), EFI_SUCCESS);
  }

  EFI_TCP4_PROTOCOL *NewChild (Controller &C, EFI_HANDLE *Handle = nullptr) {
    EFI_HANDLE Child = nullptr;
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used here. If the
    // creation fails the handle stays null and so does the result.
    EXPECT_EQ (C.Binding->CreateChild (C.Binding, &Child), EFI_SUCCESS);
    if (Handle != nullptr) {
      *Handle = Child;
    }
    return Protocol (Child);
  }

  static EFI_TCP4_PROTOCOL *Protocol (EFI_HANDLE Handle) {
    VOID *Interface = nullptr;
    return EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiTcp4ProtocolGuid, &Interface)) ? nullptr : (EFI_TCP4_PROTOCOL *)Interface;
  }

  static EFI_TCP4_CONFIG_DATA Config (EFI_IPv4_ADDRESS Station, UINT16 Port, EFI_IPv4_ADDRESS Remote, UINT16 RemotePort,
                                      BOOLEAN Active) {
    // Zeroed first, so ControlOption is null and UseDefaultAddress is FALSE unless a test changes
    // them. A Port of 0 leaves the choice of the local port to the service.
    EFI_TCP4_CONFIG_DATA Data = {};
    Data.TypeOfService            = 8;
    Data.TimeToLive               = 64;
    Data.AccessPoint.StationAddress = Station;
    Data.AccessPoint.SubnetMask   = kMask;
    Data.AccessPoint.StationPort  = Port;
    Data.AccessPoint.RemoteAddress = Remote;
    Data.AccessPoint.RemotePort   = RemotePort;
    Data.AccessPoint.ActiveFlag   = Active;
    return Data;
  }

  // Lets virtual time pass in 10 ms steps, moving the wire, until Done or Milliseconds.
  static bool RunUntil (const std::function<bool ()> &Done, UINT32 Milliseconds = 20000) {
    for (UINT32 Elapsed = 0; Elapsed <= Milliseconds; Elapsed += 10) {
      // The wire is emptied before Done is asked, so answers to answers have arrived too and a
      // condition that needs no timer is met without time passing. Both limits are included: 2500
      // ms means 251 stalls, or 2510 ms.
      while (Pump ()) {
      }
      if (Done ()) {
        return true;
      }
      gBS->Stall (10000);
    }
    // The last stall may have fired a timer that completed a token, so Done gets one more look.
    return Done ();
  }

  static void RunFor (UINT32 Milliseconds) {
    RunUntil ([] { return false; }, Milliseconds);
  }

  // A connection: client on A (active), the server child B accepted on port 3260.
  struct Pair {
    EFI_TCP4_PROTOCOL *Listener = nullptr, *Client = nullptr, *Server = nullptr;
    EFI_HANDLE         ServerHandle = nullptr;
  };

  // The listener is configured and its accept queued before the client starts, so the first SYN
  // finds a listener. The listener stays open afterwards, and the tests use it to check that it
  // still listens.
  void Connect (Pair &P, UINT16 Port = 3260, EFI_TCP4_OPTION *Option = nullptr, EFI_IPv4_ADDRESS Server = kStationB) {
    P.Listener = NewChild (B);
    EFI_TCP4_CONFIG_DATA Passive = Config (Server, Port, {}, 0, FALSE);
    ASSERT_EQ (P.Listener->Configure (P.Listener, &Passive), EFI_SUCCESS);
    Flag                  Accepted;
    EFI_TCP4_LISTEN_TOKEN Listen = {};
    Listen.CompletionToken.Event = Accepted.Event;
    ASSERT_EQ (P.Listener->Accept (P.Listener, &Listen), EFI_SUCCESS);

    P.Client = NewChild (A);
    EFI_TCP4_CONFIG_DATA Active = Config (kStationA, 0, Server, Port, TRUE);
    Active.ControlOption = Option;
    ASSERT_EQ (P.Client->Configure (P.Client, &Active), EFI_SUCCESS);
    Flag                      Connected;
    EFI_TCP4_CONNECTION_TOKEN Token = {};
    Token.CompletionToken.Event = Connected.Event;
    ASSERT_EQ (P.Client->Connect (P.Client, &Token), EFI_SUCCESS);
    // Both tokens and their flags are locals of this function, so it waits for both completions
    // before it returns.
    ASSERT_TRUE (RunUntil ([&] { return Connected.Set && Accepted.Set; }));
    ASSERT_EQ (Token.CompletionToken.Status, EFI_SUCCESS);
    ASSERT_EQ (Listen.CompletionToken.Status, EFI_SUCCESS);
    // The new handle means something only once the accept has completed with success, hence the
    // checks above. It belongs to B's service binding, through which some tests destroy it.
    P.ServerHandle = Listen.NewChildHandle;
    P.Server       = Protocol (P.ServerHandle);
    ASSERT_NE (P.Server, nullptr);
  }
};

// Sends Data as transmits of at most Chunk bytes (three fragments each) while Receiver
// collects into Out with receives of at most ReadSize bytes.
void
Transfer (EFI_TCP4_PROTOCOL *Sender, EFI_TCP4_PROTOCOL *Receiver, const Bytes &Data, Bytes &Out, UINT32 Chunk,
          UINT32 ReadSize)
{
  // One loop plays both ends with at most one transmit and one receive outstanding. The flags are
  // set by the notifications and looked at after the wire has been emptied.
  Flag Sent, Got;
  size_t Offset = 0;
  bool   TxBusy = false, RxBusy = false;
  // More continues the one-element fragment table at the end of Data, so the three fragments lie
  // side by side in memory.
  struct { EFI_TCP4_TRANSMIT_DATA Data; EFI_TCP4_FRAGMENT_DATA More[2]; } Tx = {};
  EFI_TCP4_IO_TOKEN TxToken = {}, RxToken = {};
  TxToken.CompletionToken.Event = Sent.Event;
  TxToken.Packet.TxData         = &Tx.Data;
  EFI_TCP4_RECEIVE_DATA RxData = {};
  Bytes Buffer (ReadSize);
  RxToken.CompletionToken.Event = Got.Event;
  RxToken.Packet.RxData         = &RxData;
  // The limit on rounds turns a stalled connection into a short Out, which the caller's comparison
  // reports, instead of an endless loop.
  for (int Round = 0; Round < 200000 && Out.size () < Data.size (); Round++) {
    if (!TxBusy && Offset < Data.size ()) {
      UINT32 Length = (UINT32)std::min<size_t> (Chunk, Data.size () - Offset);
      // The last fragment takes the remainder: 100000 bytes are sent as 33333, 33333 and 33334.
      // The fragments point into Data, which must stay unchanged until the token completes.
      UINT32 Third  = Length / 3;
      Tx.Data.Push          = TRUE;
      Tx.Data.DataLength    = Length;
      Tx.Data.FragmentCount = 3;
      Tx.Data.FragmentTable[0] = { Third, (VOID *)(Data.data () + Offset) };
      Tx.More[0]            = { Third, (VOID *)(Data.data () + Offset + Third) };
      Tx.More[1]            = { Length - 2 * Third, (VOID *)(Data.data () + Offset + 2 * Third) };
      // Cleared before the call, because the transmit may complete inside it; clearing afterwards
      // would wipe out the completion.
      Sent.Set = FALSE;
      ASSERT_EQ (Sender->Transmit (Sender, &TxToken), EFI_SUCCESS);
      Offset += Length;
      TxBusy  = true;
    }
    if (!RxBusy) {
      // Built anew for each receive, because completion replaces the requested lengths with the
      // number of bytes that arrived.
      RxData = {};
      RxData.DataLength    = ReadSize;
      RxData.FragmentCount = 1;
      RxData.FragmentTable[0] = { ReadSize, Buffer.data () };
      Got.Set = FALSE;
      ASSERT_EQ (Receiver->Receive (Receiver, &RxToken), EFI_SUCCESS);
      RxBusy = true;
    }
    while (Pump ()) {
    }
    if (TxBusy && Sent.Set) {
      ASSERT_EQ (TxToken.CompletionToken.Status, EFI_SUCCESS);
      TxBusy = false;
    }
    if (RxBusy && Got.Set) {
      ASSERT_EQ (RxToken.CompletionToken.Status, EFI_SUCCESS);
      // With one fragment, the total and the fragment's length must both state what arrived. Zero
      // bytes with a success status would be wrong, since the end of the stream has its own
      // status.
      ASSERT_EQ (RxData.DataLength, RxData.FragmentTable[0].FragmentLength);
      ASSERT_GT (RxData.DataLength, 0u);
      Out.insert (Out.end (), Buffer.begin (), Buffer.begin () + RxData.DataLength);
      RxBusy = false;
    }
    // Time passes only when neither side can go on: a transmit is outstanding or no data is left,
    // and a receive is pending. Otherwise the next round starts at once with more work.
    if ((TxBusy || Offset >= Data.size ()) && RxBusy) {
      gBS->Stall (1000);
    }
  }
  // A receive is still pending here only when the rounds ran out. Its token, buffer and event are
  // locals, so it is taken back before they disappear.
  if (RxBusy) {
    Receiver->Cancel (Receiver, &RxToken.CompletionToken);
  }
  ASSERT_FALSE (TxBusy);
}

Bytes
Pattern (size_t Size, UINT32 Seed)
{
  Bytes Data (Size);
  // A fixed seed gives the same bytes on each run, so a failure can be repeated. The callers use
  // different seeds for the two directions, which exposes data that ends up on the wrong side.
  std::mt19937 Random (Seed);
  for (UINT8 &Byte : Data) {
    Byte = (UINT8)Random ();
  }
  return Data;
}

EFI_STATUS
CloseAndWait (Tcp4Test *, EFI_TCP4_PROTOCOL *Tcp, BOOLEAN Abort, bool *Immediate = nullptr)
{
  Flag                 Closed;
  EFI_TCP4_CLOSE_TOKEN Token = {};
  Token.CompletionToken.Event = Closed.Event;
  Token.AbortOnClose          = Abort;
  EFI_STATUS Status = Tcp->Close (Tcp, &Token);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Read before the wire or the clock moves, so it tells whether the close completed inside the
  // call itself.
  if (Immediate != nullptr) {
    *Immediate = Closed.Set;
  }
  // Waits for at most 3000 steps of 10 ms, 30 seconds of virtual time. The EFI_TIMEOUT returned
  // after that is this helper's own and did not come from the token.
  for (int Step = 0; Step < 3000 && !Closed.Set; Step++) {
    while (Pump ()) {
    }
    gBS->Stall (10000);
  }
  return Closed.Set ? Token.CompletionToken.Status : EFI_TIMEOUT;
}

TEST_F (Tcp4Test, ConnectAcceptMoveAMegabyteEachWayAndCloseGracefully) {
  Pair P;
  Connect (P);

  EFI_TCP4_CONNECTION_STATE State;
  EFI_TCP4_CONFIG_DATA      Mode = {};
  EFI_TCP4_OPTION           Option = {};
  // The caller supplies the place for the options. The check below that the pointer is still the
  // same shows that GetModeData fills this structure and does not hand out one of its own.
  Mode.ControlOption = &Option;
  ASSERT_EQ (P.Client->GetModeData (P.Client, &State, &Mode, nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ (State, Tcp4StateEstablished);
  // The client was configured with port 0, so this is a port the service picked, and it has to
  // come from the range that starts at 49152.
  EXPECT_GE (Mode.AccessPoint.StationPort, 0xC000);
  EXPECT_EQ (memcmp (&Mode.AccessPoint.StationAddress, &kStationA, 4), 0);
  EXPECT_EQ (Mode.ControlOption, &Option);
  ASSERT_EQ (P.Server->GetModeData (P.Server, &State, &Mode, nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ (State, Tcp4StateEstablished);
  // The listener was configured with no remote address, so the accepted child must have taken this
  // one from the connection.
  EXPECT_EQ (memcmp (&Mode.AccessPoint.RemoteAddress, &kStationA, 4), 0);
  EXPECT_EQ (Mode.AccessPoint.StationPort, 3260);
  ASSERT_EQ (P.Listener->GetModeData (P.Listener, &State, nullptr, nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ (State, Tcp4StateListen);

  // The accepted child's path: the controller's and an IPv4 node with both ends.
  EFI_DEVICE_PATH_PROTOCOL *Path = GetHandleDevicePath (P.ServerHandle);
  ASSERT_NE (Path, nullptr);
  // Stops at the last node before the end node, which is the one the service appended to the
  // controller's path.
  while (!IsDevicePathEnd (NextDevicePathNode (Path))) {
    Path = NextDevicePathNode (Path);
  }
  ASSERT_EQ (DevicePathType (Path), MESSAGING_DEVICE_PATH);
  ASSERT_EQ (DevicePathSubType (Path), MSG_IPv4_DP);
  IPv4_DEVICE_PATH Node;
  // Device path nodes are packed and may lie at any alignment, so the node is copied out before
  // its fields are read.
  memcpy (&Node, Path, sizeof (Node));
  EXPECT_EQ (memcmp (&Node.LocalIpAddress, &kStationB, 4), 0);
  EXPECT_EQ (memcmp (&Node.RemoteIpAddress, &kStationA, 4), 0);
  EXPECT_EQ (Node.LocalPort, 3260);
  EXPECT_EQ (Node.Protocol, 6);
  EXPECT_TRUE (Node.StaticIpAddress);

  Bytes Up = Pattern (1 << 20, 1), Down = Pattern (1 << 20, 2), GotUp, GotDown;
  // The sizes of transmits and receives are deliberately out of step, 100000 against 49152 here
  // and 65536 against 7777 below, so the data has to arrive whole whatever the boundaries.
  Transfer (P.Client, P.Server, Up, GotUp, 100000, 48 * 1024);
  EXPECT_TRUE (GotUp == Up);
  Transfer (P.Server, P.Client, Down, GotDown, 1 << 16, 7777);
  EXPECT_TRUE (GotDown == Down);

  // The client ends; the server sees the end, then closes its side.
  Flag                  Got;
  UINT8                 Byte;
  EFI_TCP4_RECEIVE_DATA RxData = {};
  RxData.DataLength    = 1;
  RxData.FragmentCount = 1;
  RxData.FragmentTable[0] = { 1, &Byte };
  EFI_TCP4_IO_TOKEN Rx = {};
  Rx.CompletionToken.Event = Got.Event;
  Rx.Packet.RxData         = &RxData;
  // Queued before the client closes, so the end of the stream has to complete a receive that is
  // already waiting.
  ASSERT_EQ (P.Server->Receive (P.Server, &Rx), EFI_SUCCESS);
  // The graceful close completes while the server's side is still open: it does not wait for the
  // server's own end.
  EXPECT_EQ (CloseAndWait (this, P.Client, FALSE), EFI_SUCCESS);
  ASSERT_TRUE (RunUntil ([&] { return Got.Set != FALSE; }));
  EXPECT_EQ (Rx.CompletionToken.Status, EFI_CONNECTION_FIN);
  // Once the end has been seen, a further receive is refused in the call itself and no token is
  // queued.
  EXPECT_EQ (P.Server->Receive (P.Server, &Rx), EFI_CONNECTION_FIN);
  EXPECT_EQ (CloseAndWait (this, P.Server, FALSE), EFI_SUCCESS);
  ASSERT_EQ (P.Server->GetModeData (P.Server, &State, nullptr, nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ (State, Tcp4StateClosed);
}

// The segments of both ends fit the smaller end's MaxPacketSize (a VLAN's 1476, less), the peer
// on the station's subnet or beyond it (lwIP knows no route there; the station's own netif
// holds the size).
TEST_F (Tcp4Test, SegmentsFitTheSmallerMaxPacketSize) {
  const struct {
    EFI_IPv4_ADDRESS Server;
    UINT32           Ours;
  } Cases[] = {
    { kStationB, 1476 }, { kStationB, 1000 }, { Ip (127, 10, 1, 1), 1476 }, { Ip (127, 10, 1, 1), 576 },
  };
  // Each case listens on a port of its own, 4000 to 4003, so a case does not meet the listener or
  // connection of the one before.
  UINT16 Port = 4000;
  for (const auto &Case : Cases) {
    SCOPED_TRACE (::testing::Message () << "server 127.10." << (UINT32)Case.Server.Addr[2] << "." << (UINT32)Case.Server.Addr[3]
                                        << ", ours " << Case.Ours);
    // Set before Connect, because the service reads the size when the station is set up. Only A is
    // limited, B keeps 1480, so B's segments stay small only if A announces its limit in the
    // handshake.
    W.MaxPacketSizes = { { kStationA, Case.Ours } };
    // The maxima are kept for the life of the wire, so without this a later, smaller case would
    // see the sizes of an earlier one.
    W.Largest[0] = W.Largest[1] = 0;
    Pair P;
    Connect (P, Port++, nullptr, Case.Server);
    Bytes Up = Pattern (256 * 1024, 3), Down = Pattern (256 * 1024, 4), GotUp, GotDown;
    Transfer (P.Client, P.Server, Up, GotUp, 1 << 16, 1 << 16);
    Transfer (P.Server, P.Client, Down, GotDown, 1 << 16, 1 << 16);
    EXPECT_TRUE (GotUp == Up);
    EXPECT_TRUE (GotDown == Down);
    // Full-sized segments, not merely small ones.
    EXPECT_EQ (W.Largest[0], Case.Ours);
    EXPECT_EQ (W.Largest[1], Case.Ours);
    EXPECT_EQ (CloseAndWait (this, P.Client, TRUE), EFI_SUCCESS);
    ASSERT_EQ (B.Binding->DestroyChild (B.Binding, P.ServerHandle), EFI_SUCCESS);
    // Each case's IP4 children go with their TCP4 children (the stations' sizes are read once).
    for (EFI_TCP4_PROTOCOL *Tcp : { P.Listener, P.Client }) {
      ASSERT_EQ (Tcp->Configure (Tcp, nullptr), EFI_SUCCESS);
    }
  }
}

// B takes nothing of what A sends (its window shuts, A probes it) while A receives B's data and
// acknowledges it: no segment of A's is numbered past B's window as B last announced it (a
// strict peer drops such a segment, acknowledgement and all, and both ends then wait for each
// other); once B reads, A's bytes arrive whole.
TEST_F (Tcp4Test, SegmentsStayInsideThePeersWindowWhileItIsShut) {
  Pair P;
  Connect (P);
  UINT32 Edge = 0, Past = 0, Probes = 0;
  bool   Known = false;
  // The filter drops nothing. It reads the segments as they pass and keeps its counts in locals of
  // this test.
  W.Filter = [&] (Datagram &D) {
    if (D.Protocol != 6 || D.Data.size () < 20) {
      return true;
    }
    auto Word = [&] (size_t At) {
      return (UINT32)D.Data[At] << 24 | (UINT32)D.Data[At + 1] << 16 | (UINT32)D.Data[At + 2] << 8 | D.Data[At + 3];
    };
    UINT32 Seq = Word (4), Ack = Word (8), Window = (UINT32)D.Data[14] << 8 | D.Data[15];
    UINT8  Flags  = D.Data[13];
    // The upper four bits of byte 12 give the header length in 32-bit words: 0x50 gives 5 words,
    // 20 bytes, and what remains is data.
    UINT32 Length = (UINT32)D.Data.size () - (D.Data[12] >> 4) * 4;
    if (memcmp (&D.Src, &kStationB, 4) == 0 && (Flags & TCP_ACK) != 0 && (Flags & TCP_SYN) == 0) {
      // The first sequence number beyond what B will take; with a window of 0 it equals Ack.
      // Segments with SYN are left out because the window in them is not scaled.
      Edge  = Ack + (Window << TCP_RCV_SCALE);
      Known = true;
    } else if (memcmp (&D.Src, &kStationA, 4) == 0 && Known && (Flags & (TCP_SYN | TCP_RST)) == 0) {
      // A probe is a single byte numbered exactly at the edge. The count proves later that the
      // window really shut, without which the test would pass for nothing.
      Probes += Length == 1 && Seq == Edge;
      // The signed difference copes with sequence numbers that wrap: Seq 5 against Edge 0xFFFFFFFB
      // gives 10, which is past it. A segment exactly at the edge is allowed.
      Past += (INT32)(Seq - Edge) > 0;
    }
    return true;
  };
  Bytes Up = Pattern (512 * 1024, 5), Down = Pattern (64 * 1024, 6), GotDown;
  Flag  Sent;
  EFI_TCP4_TRANSMIT_DATA TxData = {};
  TxData.DataLength       = (UINT32)Up.size ();
  TxData.FragmentCount    = 1;
  TxData.FragmentTable[0] = { (UINT32)Up.size (), Up.data () };
  EFI_TCP4_IO_TOKEN Tx = {};
  Tx.CompletionToken.Event = Sent.Event;
  Tx.Packet.TxData         = &TxData;
  // No receive is queued on the server, so the 512 KiB fill its buffers and its window closes with
  // part of the data still on A's side.
  ASSERT_EQ (P.Client->Transmit (P.Client, &Tx), EFI_SUCCESS);
  RunFor (3000);   // B's window shuts; A's persist timer probes it
  Transfer (P.Server, P.Client, Down, GotDown, 8 * 1024, 4 * 1024);
  EXPECT_TRUE (GotDown == Down);
  RunFor (4000);
  EXPECT_GT (Probes, 0u) << "B's window never shut";
  EXPECT_EQ (Past, 0u) << "segments numbered past B's window";
  Bytes GotUp;
  Flag  Got;
  Bytes Buffer (64 * 1024);
  EFI_TCP4_RECEIVE_DATA RxData = {};
  EFI_TCP4_IO_TOKEN     Rx     = {};
  Rx.CompletionToken.Event = Got.Event;
  Rx.Packet.RxData         = &RxData;
  // The server now reads, which reopens the window. The stream must continue without a gap, the
  // byte used for probing included.
  for (int Round = 0; Round < 1000 && GotUp.size () < Up.size (); Round++) {
    RxData = {};
    RxData.DataLength       = (UINT32)Buffer.size ();
    RxData.FragmentCount    = 1;
    RxData.FragmentTable[0] = { (UINT32)Buffer.size (), Buffer.data () };
    Got.Set                 = FALSE;
    ASSERT_EQ (P.Server->Receive (P.Server, &Rx), EFI_SUCCESS);
    ASSERT_TRUE (RunUntil ([&] { return Got.Set != FALSE; }));
    ASSERT_EQ (Rx.CompletionToken.Status, EFI_SUCCESS);
    GotUp.insert (GotUp.end (), Buffer.begin (), Buffer.begin () + RxData.DataLength);
  }
  EXPECT_TRUE (GotUp == Up);
  ASSERT_TRUE (RunUntil ([&] { return Sent.Set != FALSE; }));
  EXPECT_EQ (Tx.CompletionToken.Status, EFI_SUCCESS);
  EXPECT_EQ (Past, 0u);
  // The filter refers to locals of this test, and TearDown goes on pumping the wire after they are
  // gone.
  W.Filter = nullptr;
}

TEST_F (Tcp4Test, AbortCompletesAtOnceAndThePeerSeesAReset) {
  Pair P;
  Connect (P);
  Flag                  Got;
  UINT8                 Buffer[16];
  EFI_TCP4_RECEIVE_DATA RxData = {};
  RxData.DataLength    = sizeof (Buffer);
  RxData.FragmentCount = 1;
  RxData.FragmentTable[0] = { sizeof (Buffer), Buffer };
  EFI_TCP4_IO_TOKEN Rx = {};
  Rx.CompletionToken.Event = Got.Event;
  Rx.Packet.RxData         = &RxData;
  ASSERT_EQ (P.Server->Receive (P.Server, &Rx), EFI_SUCCESS);

  // The client's own pending receive ends with the abort.
  Flag                  Mine;
  // The copy names the same Buffer as the server's receive. No data is sent in this test, so
  // neither receive writes to it.
  EFI_TCP4_RECEIVE_DATA MyData = RxData;
  EFI_TCP4_IO_TOKEN     MyRx   = {};
  MyRx.CompletionToken.Event = Mine.Event;
  MyRx.Packet.RxData         = &MyData;
  ASSERT_EQ (P.Client->Receive (P.Client, &MyRx), EFI_SUCCESS);

  bool Immediate = false;
  EXPECT_EQ (CloseAndWait (this, P.Client, TRUE, &Immediate), EFI_SUCCESS);
  // An abort does not wait for the peer, so its token must be complete before a single datagram
  // has moved.
  EXPECT_TRUE (Immediate);
  EXPECT_TRUE (Mine.Set);
  EXPECT_EQ (MyRx.CompletionToken.Status, EFI_ABORTED);
  ASSERT_TRUE (RunUntil ([&] { return Got.Set != FALSE; }));
  EXPECT_EQ (Rx.CompletionToken.Status, EFI_CONNECTION_RESET);
  // The reset is remembered: a later receive fails in the call itself and is not queued.
  EXPECT_EQ (P.Server->Receive (P.Server, &Rx), EFI_CONNECTION_RESET);

  // Unconfigured, the child can be configured and used again.
  ASSERT_EQ (P.Client->Configure (P.Client, nullptr), EFI_SUCCESS);
  EFI_TCP4_CONFIG_DATA Active = Config (kStationA, 0, kStationB, 3260, TRUE);
  EXPECT_EQ (P.Client->Configure (P.Client, &Active), EFI_SUCCESS);
}

TEST_F (Tcp4Test, ConnectionToAPortWithoutListenerIsRefused) {
  EFI_TCP4_PROTOCOL   *Client = NewChild (A);
  EFI_TCP4_CONFIG_DATA Active = Config (kStationA, 0, kStationB, 9, TRUE);
  ASSERT_EQ (Client->Configure (Client, &Active), EFI_SUCCESS);
  // B's stack must exist to answer with a reset: a listener on another port gives it a netif.
  EFI_TCP4_PROTOCOL   *Other   = NewChild (B);
  EFI_TCP4_CONFIG_DATA Passive = Config (kStationB, 80, {}, 0, FALSE);
  // Without a configured IP4 child for B's station, Pump would drop the SYN and the connect would
  // end by time-out instead of by refusal.
  ASSERT_EQ (Other->Configure (Other, &Passive), EFI_SUCCESS);
  Flag                      Connected;
  EFI_TCP4_CONNECTION_TOKEN Token = {};
  Token.CompletionToken.Event = Connected.Event;
  ASSERT_EQ (Client->Connect (Client, &Token), EFI_SUCCESS);
  ASSERT_TRUE (RunUntil ([&] { return Connected.Set != FALSE; }));
  EXPECT_EQ (Token.CompletionToken.Status, EFI_CONNECTION_REFUSED);
  EFI_TCP4_CONNECTION_STATE State;
  Client->GetModeData (Client, &State, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ (State, Tcp4StateClosed);
}

TEST_F (Tcp4Test, SilentPeerTimesOutConnectAndData) {
  // Connect: nothing comes back, the connection time-out ends it.
  EFI_TCP4_PROTOCOL   *Client = NewChild (A);
  EFI_TCP4_CONFIG_DATA Active = Config (kStationA, 0, kStationB, 3260, TRUE);
  EFI_TCP4_OPTION      Option = {};
  // In seconds. The two waits below bracket it: still pending after about 2.5 s, complete within
  // about one second more.
  Option.ConnectionTimeout = 3;
  Option.DataRetries       = 3;
  Active.ControlOption     = &Option;
  ASSERT_EQ (Client->Configure (Client, &Active), EFI_SUCCESS);
  W.Filter = [] (Datagram &) { return false; };
  Flag                      Connected;
  EFI_TCP4_CONNECTION_TOKEN Token = {};
  Token.CompletionToken.Event = Connected.Event;
  ASSERT_EQ (Client->Connect (Client, &Token), EFI_SUCCESS);
  EXPECT_FALSE (RunUntil ([&] { return Connected.Set != FALSE; }, 2500));
  ASSERT_TRUE (RunUntil ([&] { return Connected.Set != FALSE; }, 1000));
  EXPECT_EQ (Token.CompletionToken.Status, EFI_TIMEOUT);
  // The wire has to work again for the handshake below; it is cut once more after the connection
  // stands.
  W.Filter = nullptr;

  // Data: the peer stops answering after the handshake; the retransmissions run out.
  Pair P;
  Connect (P, 3260, &Option);
  W.Filter = [] (Datagram &) { return false; };
  Flag                   Sent, Got;
  UINT8                  Buffer[100] = {};
  EFI_TCP4_TRANSMIT_DATA TxData = {};
  TxData.DataLength    = sizeof (Buffer);
  TxData.FragmentCount = 1;
  TxData.FragmentTable[0] = { sizeof (Buffer), Buffer };
  EFI_TCP4_IO_TOKEN Tx = {};
  Tx.CompletionToken.Event = Sent.Event;
  Tx.Packet.TxData         = &TxData;
  ASSERT_EQ (P.Client->Transmit (P.Client, &Tx), EFI_SUCCESS);
  EFI_TCP4_RECEIVE_DATA RxData = {};
  RxData.DataLength    = sizeof (Buffer);
  RxData.FragmentCount = 1;
  RxData.FragmentTable[0] = { sizeof (Buffer), Buffer };
  EFI_TCP4_IO_TOKEN Rx = {};
  Rx.CompletionToken.Event = Got.Event;
  Rx.Packet.RxData         = &RxData;
  // The failure is observed through this receive. The connection's end must complete it with the
  // time-out even though the unanswered data was sent by another token.
  ASSERT_EQ (P.Client->Receive (P.Client, &Rx), EFI_SUCCESS);
  ASSERT_TRUE (RunUntil ([&] { return Got.Set != FALSE; }, 600000));
  EXPECT_EQ (Rx.CompletionToken.Status, EFI_TIMEOUT);
  W.Filter = nullptr;
}

TEST_F (Tcp4Test, CallsAreCheckedAgainstTheStateAndTheirArguments) {
  EFI_TCP4_PROTOCOL *Tcp = NewChild (A);
  Flag               Done;
  UINT8              Buffer[8];
  EFI_TCP4_RECEIVE_DATA RxData = {};
  RxData.DataLength    = sizeof (Buffer);
  RxData.FragmentCount = 1;
  RxData.FragmentTable[0] = { sizeof (Buffer), Buffer };
  EFI_TCP4_IO_TOKEN Io = {};
  Io.CompletionToken.Event = Done.Event;
  Io.Packet.RxData         = &RxData;
  EFI_TCP4_CONNECTION_TOKEN Connect = {};
  Connect.CompletionToken.Event = Done.Event;
  // Nothing has been configured yet, so these calls must fail before they queue a token; the same
  // tokens are used again further down.
  EXPECT_EQ (Tcp->Receive (Tcp, &Io), EFI_NOT_STARTED);
  EXPECT_EQ (Tcp->Connect (Tcp, &Connect), EFI_NOT_STARTED);
  EXPECT_EQ (Tcp->Poll (Tcp), EFI_NOT_STARTED);
  EFI_TCP4_CONFIG_DATA Mode;
  // Asking for the configuration is what fails here, since there is none to report.
  EXPECT_EQ (Tcp->GetModeData (Tcp, nullptr, &Mode, nullptr, nullptr, nullptr), EFI_NOT_STARTED);

  struct { const char *Name; EFI_TCP4_CONFIG_DATA Data; EFI_STATUS Expected; } Cases[] = {
    { "station 0.0.0.0", Config (Ip (0, 0, 0, 0), 0, kStationB, 80, TRUE), EFI_INVALID_PARAMETER },
    { "broadcast station", Config (Ip (127, 10, 0, 255), 0, kStationB, 80, TRUE), EFI_INVALID_PARAMETER },
    { "multicast station", Config (Ip (224, 0, 0, 1), 0, kStationB, 80, TRUE), EFI_INVALID_PARAMETER },
    { "active without remote address", Config (kStationA, 0, Ip (0, 0, 0, 0), 80, TRUE), EFI_INVALID_PARAMETER },
    { "active without remote port", Config (kStationA, 0, kStationB, 0, TRUE), EFI_INVALID_PARAMETER },
    { "multicast remote", Config (kStationA, 0, Ip (239, 1, 1, 1), 80, TRUE), EFI_INVALID_PARAMETER },
  };
  // The cases share one child, so a refused Configure must leave it unconfigured. Otherwise the
  // next case, and the good configuration after the loop, would be denied. The broadcast case has
  // 255 as the host part under the /24 mask.
  for (auto &Case : Cases) {
    EXPECT_EQ (Tcp->Configure (Tcp, &Case.Data), Case.Expected) << Case.Name;
  }
  EFI_TCP4_CONFIG_DATA Good = Config (kStationA, 0, kStationB, 80, TRUE);
  ASSERT_EQ (Tcp->Configure (Tcp, &Good), EFI_SUCCESS);
  // Even the same configuration is refused; a configured child must first be reset with a null
  // one.
  EXPECT_EQ (Tcp->Configure (Tcp, &Good), EFI_ACCESS_DENIED);
  // Lengths that disagree with the fragments.
  RxData.DataLength = 9;
  // Nine bytes are asked for with one fragment of eight. The transmit below errs the other way,
  // with a length of 4 and a fragment of 8.
  EXPECT_EQ (Tcp->Receive (Tcp, &Io), EFI_INVALID_PARAMETER);
  RxData.DataLength = 8;
  RxData.FragmentCount = 0;
  EXPECT_EQ (Tcp->Receive (Tcp, &Io), EFI_INVALID_PARAMETER);
  RxData.FragmentCount = 1;
  EFI_TCP4_TRANSMIT_DATA TxData = {};
  TxData.DataLength    = 4;
  TxData.FragmentCount = 1;
  TxData.FragmentTable[0] = { 8, Buffer };
  EFI_TCP4_IO_TOKEN Tx = {};
  Tx.CompletionToken.Event = Done.Event;
  Tx.Packet.TxData         = &TxData;
  EXPECT_EQ (Tcp->Transmit (Tcp, &Tx), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Tcp->Transmit (Tcp, nullptr), EFI_INVALID_PARAMETER);
  // Accept on an active child, a token that is not pending, one queued twice.
  EFI_TCP4_LISTEN_TOKEN Listen = {};
  Listen.CompletionToken.Event = Done.Event;
  EXPECT_EQ (Tcp->Accept (Tcp, &Listen), EFI_ACCESS_DENIED);
  // The receives with this token were all refused, so it must not have stayed in a queue.
  EXPECT_EQ (Tcp->Cancel (Tcp, &Io.CompletionToken), EFI_NOT_FOUND);
  // A receive may be queued once the child is configured, before it is connected. Cancelling it
  // then signals the event and leaves EFI_ABORTED in the token.
  ASSERT_EQ (Tcp->Receive (Tcp, &Io), EFI_SUCCESS);
  EXPECT_EQ (Tcp->Receive (Tcp, &Io), EFI_ACCESS_DENIED);
  EXPECT_EQ (Tcp->Cancel (Tcp, &Io.CompletionToken), EFI_SUCCESS);
  EXPECT_TRUE (Done.Set);
  EXPECT_EQ (Io.CompletionToken.Status, EFI_ABORTED);

  // Two listeners on one port: the second is refused.
  EFI_TCP4_PROTOCOL   *First = NewChild (B), *Second = NewChild (B);
  EFI_TCP4_CONFIG_DATA Passive = Config (kStationB, 3260, {}, 0, FALSE);
  ASSERT_EQ (First->Configure (First, &Passive), EFI_SUCCESS);
  EXPECT_EQ (Second->Configure (Second, &Passive), EFI_ACCESS_DENIED);
}

TEST_F (Tcp4Test, RoutesAreSharedByTheChildrenOfAStation) {
  EFI_TCP4_PROTOCOL   *One = NewChild (A), *Two = NewChild (A);
  EFI_TCP4_CONFIG_DATA Active = Config (kStationA, 0, kStationB, 80, TRUE);
  ASSERT_EQ (One->Configure (One, &Active), EFI_SUCCESS);
  // Two children may share one configuration here because port 0 lets the service give each a
  // local port of its own.
  ASSERT_EQ (Two->Configure (Two, &Active), EFI_SUCCESS);
  EFI_IPv4_ADDRESS Zero = {}, Gateway = Ip (127, 10, 0, 254);
  // A route is held per child but handed to IP4 once. Both children add it and one add is seen;
  // One deletes its share and IP4 sees nothing, because Two still holds the route; resetting Two
  // gives up the last share and brings the one delete.
  EXPECT_EQ (One->Routes (One, FALSE, &Zero, &Zero, &Gateway), EFI_SUCCESS);
  EXPECT_EQ (Two->Routes (Two, FALSE, &Zero, &Zero, &Gateway), EFI_SUCCESS);
  EXPECT_EQ (One->Routes (One, FALSE, &Zero, &Zero, &Gateway), EFI_ACCESS_DENIED);
  EXPECT_EQ (W.RouteAdds, 1u);
  EXPECT_EQ (One->Routes (One, TRUE, &Zero, &Zero, &Gateway), EFI_SUCCESS);
  EXPECT_EQ (One->Routes (One, TRUE, &Zero, &Zero, &Gateway), EFI_NOT_FOUND);
  EXPECT_EQ (W.RouteDeletes, 0u);
  ASSERT_EQ (Two->Configure (Two, nullptr), EFI_SUCCESS);
  EXPECT_EQ (W.RouteDeletes, 1u);
  // Both children share one IP4 child of the controller.
  EXPECT_EQ (W.Children.size (), 1u);
}

TEST_F (Tcp4Test, DefaultAddressComesFromTheIp4Configuration) {
  EFI_TCP4_PROTOCOL   *Tcp    = NewChild (A);
  // Station and mask are both zero, which is accepted because UseDefaultAddress is set. The
  // address read back below is the Default that controller A gave its fake IP4 service.
  EFI_TCP4_CONFIG_DATA Active = Config ({}, 0, kStationB, 80, TRUE);
  Active.AccessPoint.UseDefaultAddress = TRUE;
  Active.AccessPoint.SubnetMask        = {};
  ASSERT_EQ (Tcp->Configure (Tcp, &Active), EFI_SUCCESS);
  EFI_TCP4_CONFIG_DATA Mode = {};
  ASSERT_EQ (Tcp->GetModeData (Tcp, nullptr, &Mode, nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE (Mode.AccessPoint.UseDefaultAddress);
  EXPECT_EQ (memcmp (&Mode.AccessPoint.StationAddress, &kStationA, 4), 0);
}

// Segments for an established connection, crafted: the right ports with garbage, resets with
// sequence numbers all over the space, a zero window. The connection either survives or ends
// with a reset; nothing crashes, every token completes.
TEST_F (Tcp4Test, HostileSegmentsNeverBreakTheStack) {
  Pair P;
  Connect (P);
  EFI_TCP4_CONFIG_DATA Mode = {};
  ASSERT_EQ (P.Client->GetModeData (P.Client, nullptr, &Mode, nullptr, nullptr, nullptr), EFI_SUCCESS);
  UINT16 ClientPort = Mode.AccessPoint.StationPort;
  std::mt19937 Random (7);
  // The segment is filled with random bytes and then gets its fixed fields, so the acknowledgement
  // number, the urgent pointer, options and data remain random.
  auto Segment = [&] (UINT8 Flags, UINT32 Seq, UINT16 Window, size_t Extra, bool GoodSum) {
    Datagram D;
    D.Src = kStationB;
    D.Dst = kStationA;
    D.Tos = 0;
    D.Ttl = 64;
    D.Protocol = 6;
    D.Data.resize (20 + Extra);
    for (UINT8 &Byte : D.Data) {
      Byte = (UINT8)Random ();
    }
    D.Data[0] = 3260 >> 8; D.Data[1] = 3260 & 0xFF;
    D.Data[2] = ClientPort >> 8; D.Data[3] = ClientPort & 0xFF;
    D.Data[4] = Seq >> 24; D.Data[5] = Seq >> 16; D.Data[6] = Seq >> 8; D.Data[7] = (UINT8)Seq;
    // Half of the time the header length is 5 words, otherwise 5 to 15. It can claim more than is
    // there: 15 words are 60 bytes, while a segment with no extra bytes has 20.
    D.Data[12] = (UINT8)((5 + (Random () % 2 ? (Random () % 11) : 0)) << 4);
    D.Data[13] = Flags;
    D.Data[14] = Window >> 8; D.Data[15] = Window & 0xFF;
    // The field must be zero while the sum is taken over the segment. When GoodSum is false it
    // stays zero.
    D.Data[16] = D.Data[17] = 0;
    if (GoodSum) {
      struct pbuf *Packet = pbuf_alloc (PBUF_RAW, (u16_t)D.Data.size (), PBUF_RAM);
      pbuf_take (Packet, D.Data.data (), (u16_t)D.Data.size ());
      ip_addr_t Src, Dst;
      IP_ADDR4 (&Src, 127, 10, 0, 1);
      IP_ADDR4 (&Dst, 127, 10, 0, 2);
      u16_t Sum = ip_chksum_pseudo (Packet, 6, Packet->tot_len, &Src, &Dst);
      pbuf_free (Packet);
      // lwIP returns the sum in the byte order it has on the wire, so it is copied without
      // swapping.
      memcpy (&D.Data[16], &Sum, 2);
    }
    return D;
  };
  for (int Round = 0; Round < 3000; Round++) {
    UINT8 Flags = (UINT8)Random () & 0x3F;
    // About a third of the segments announce a zero window. One in four keeps its checksum field
    // at zero, and the rest carry a matching sum so that they get past that check into the state
    // machine.
    W.Queue.push_back (Segment (Flags, (UINT32)Random (), (UINT16)(Random () % 3 == 0 ? 0 : Random ()),
                                Random () % 64, Random () % 4 != 0));
    if (Round % 97 == 0) {
      W.Queue.push_back (Segment (TCP_RST, (UINT32)Random (), 0, 0, true));
    }
    // Segments pile up for 16 rounds and then arrive in one burst, after which a little time
    // passes so that timers run between the bursts.
    if (Round % 16 == 0) {
      while (Pump ()) {
      }
      gBS->Stall (1000);
    }
  }
  while (Pump ()) {
  }
  // Whatever state that left, both ends can still be aborted and the children destroyed.
  EXPECT_EQ (CloseAndWait (this, P.Client, TRUE), EFI_SUCCESS);
  EXPECT_EQ (CloseAndWait (this, P.Server, TRUE), EFI_SUCCESS);
  EXPECT_EQ (B.Binding->DestroyChild (B.Binding, P.ServerHandle), EFI_SUCCESS);
}

}  // namespace
