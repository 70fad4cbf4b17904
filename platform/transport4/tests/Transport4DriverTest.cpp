// The Transport4 driver over a fake of Dovrik's IP4 service on the hosted core (virtual clock): the
// service bindings it installs, the DHCP4 client's exchanges (an offer passed over, the schedule
// of retries, NAKs, renewal at T1, rebinding at T2, the lease running out, Stop and Release) and
// DNS4's retries, server checks and cache. The fake records every datagram sent and delivers the
// replies a scripted server gives.
#include "platform/transport4/Dhcp4Packet.h"
#include "platform/transport4/Transport4.h"

#include <Protocol/SimpleNetwork.h>
#include <Protocol/Tcp4.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/debugport/Pl011.h"
#include "devices/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>


namespace {

using Bytes = std::vector<UINT8>;

// The same address appears as text in the NIC's device path in SetUp, and the lease test compares
// it with the client address the DHCP4 driver reports, so the three must change together.
constexpr UINT8  kMac[6]  = { 0x52, 0x54, 0x00, 0x12, 0x34, 0x56 };
constexpr UINT32 kServer  = 0x7F0A0001;   // 127.10.0.1
constexpr UINT32 kOther   = 0x7F0A0003;
constexpr UINT32 kLeased  = 0x7F0A006F;   // 127.10.0.111
// One second in the units of hostfw::ClockNow: Run multiplies by it and the schedule checks divide
// by it.
constexpr UINT64 kSecond  = 10000000;     // 100 ns units

// Reads four bytes in network order, so 7F 0A 00 01 gives 0x7F0A0001. The first byte is widened to
// UINT32 before the shift, since a promoted int shifted by 24 would run into its sign bit for
// bytes of 0x80 and up.
UINT32 Read32 (const UINT8 *At) { return (UINT32)At[0] << 24 | (UINT32)At[1] << 16 | (UINT32)At[2] << 8 | At[3]; }

// ---- A fake of Dovrik's IP4 service ------------------------------------------------------------

struct SENT {
  // Virtual clock at the moment of Transmit, in 100 ns units; the retry test subtracts its own
  // start from it.
  UINT64 At;
  UINT32 Source;        // the child's station when it sent
  UINT32 Destination;
  UINT16 SourcePort;
  UINT16 DestinationPort;
  Bytes  Payload;       // after the UDP header
};

// One IP4 child as the driver sees it, plus what the tests want to inspect. FakeCreateChild
// allocates it and FakeDestroyChild deletes it.
struct FAKE_CHILD {
  // Must stay the first member: ChildOf casts the protocol pointer the driver passes back to the
  // whole child, which works only while both share one address.
  EFI_IP4_PROTOCOL          Ip4 = {};
  EFI_HANDLE                Handle = nullptr;
  bool                      Configured = false;
  EFI_IP4_CONFIG_DATA       Config = {};
  // The single receive token posted and not yet completed, or null. The token belongs to the
  // caller; the fake just remembers its address.
  EFI_IP4_COMPLETION_TOKEN *Rx = nullptr;
  // Counts calls to Routes, whether they add or delete a route.
  UINT32                    Routes = 0;
};

// A datagram waiting to be handed out, its addresses in host order until Deliver converts them.
struct DELIVERY {
  UINT32 Source;
  UINT32 Destination;
  Bytes  Datagram;   // UDP header and payload
};

// Everything one received datagram needs, in one allocation: Data points at Header and into
// Bytes_, so the object has to stay where it is until the receiver signals RecycleSignal and
// FreeRx deletes it.
struct RX_WRAP {
  EFI_IP4_RECEIVE_DATA Data;
  EFI_IP4_HEADER       Header;
  Bytes                Bytes_;
};

// A destroyed child leaves a null slot instead of being erased. Loops therefore have to skip
// nulls, and TearDown can check that no slot still holds a child.
std::vector<FAKE_CHILD *>               gChildren;
std::vector<SENT>                       gSent;
// Replies wait here until Deliver runs, so a scripted server can answer from inside FakeTransmit
// without calling back into the driver in the middle of its send.
std::deque<DELIVERY>                    gInbox;
// The scripted server, called from FakeTransmit for each datagram recorded. Empty means that
// nobody answers.
std::function<void (const SENT &)>      gServer;
// Counts creations and is not lowered on destruction, so it tells how many children the driver
// asked for, not how many are alive.
size_t                                  gChildrenMade = 0;
UINT32                                  gDefaultAddress = 0;   // Dovrik's default interface's, 0: none yet

FAKE_CHILD *ChildOf (EFI_IP4_PROTOCOL *This) { return (FAKE_CHILD *)This; }

// Fills in the default address at query time and leaves the stored Config alone, so a later change
// of gDefaultAddress shows in the next call. FakeTransmit takes a datagram's source address from
// here too.
EFI_STATUS EFIAPI
FakeGetModeData (EFI_IP4_PROTOCOL *This, EFI_IP4_MODE_DATA *Mode, EFI_MANAGED_NETWORK_CONFIG_DATA *,
                 EFI_SIMPLE_NETWORK_MODE *)
{
  if (Mode != nullptr) {
    *Mode              = {};
    Mode->IsConfigured = ChildOf (This)->Configured;
    Mode->ConfigData   = ChildOf (This)->Config;
    if (Mode->ConfigData.UseDefaultAddress) {
      Mode->ConfigData.StationAddress = T4ToEfi (gDefaultAddress);
    }
  }
  return EFI_SUCCESS;
}

// Completes a posted receive with EFI_ABORTED, as a reset or a cancel does; without one posted it
// does nothing.
VOID
AbortRx (FAKE_CHILD *Child)
{
  if (Child->Rx != nullptr) {
    EFI_IP4_COMPLETION_TOKEN *Token = Child->Rx;
    // Cleared before the signal, because the token's notification may run inside SignalEvent and
    // post a new receive. Cleared afterwards, that new token would first be refused and then
    // forgotten.
    Child->Rx                       = nullptr;
    Token->Status                   = EFI_ABORTED;
    gBS->SignalEvent (Token->Event);
  }
}

// A null Config resets the child: the waiting receive is aborted and the child may be configured
// anew. The old Config stays readable, but Configured says whether it counts.
EFI_STATUS EFIAPI
FakeConfigure (EFI_IP4_PROTOCOL *This, EFI_IP4_CONFIG_DATA *Config)
{
  FAKE_CHILD *Child = ChildOf (This);
  if (Config == nullptr) {
    AbortRx (Child);
    Child->Configured = false;
    return EFI_SUCCESS;
  }
  if (Child->Configured) {
    return EFI_ALREADY_STARTED;
  }
  // 17 is UDP. The driver's UDP4, DHCP4 and DNS4 children all travel over it, so another protocol
  // number here is an error of the driver.
  EXPECT_EQ (Config->DefaultProtocol, 17);
  Child->Config     = *Config;
  Child->Configured = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeGroups (EFI_IP4_PROTOCOL *, BOOLEAN, EFI_IPv4_ADDRESS *) { return EFI_SUCCESS; }

// Takes additions and deletions alike and ignores the addresses; a test can tell just that a route
// call was made and how often.
EFI_STATUS EFIAPI
FakeRoutes (EFI_IP4_PROTOCOL *This, BOOLEAN, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *)
{
  ChildOf (This)->Routes++;
  return EFI_SUCCESS;
}

// Joins the fragments, checks the UDP length, records the datagram, completes the token and then
// lets the server react, all before returning. On the two early failures the token is not
// signalled, so the caller learns of them from the returned status alone.
EFI_STATUS EFIAPI
FakeTransmit (EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token)
{
  FAKE_CHILD *Child = ChildOf (This);
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  // A child on the default address cannot send while there is none. The last DNS test relies on
  // this status travelling up to the lookup's token.
  if (Child->Config.UseDefaultAddress && gDefaultAddress == 0) {
    return EFI_NO_MAPPING;
  }
  // The UDP header and the payload may come in separate buffers, so they are joined before any
  // field is read.
  Bytes Datagram;
  for (UINT32 Index = 0; Index < Token->Packet.TxData->FragmentCount; Index++) {
    auto *Piece = (const UINT8 *)Token->Packet.TxData->FragmentTable[Index].FragmentBuffer;
    Datagram.insert (Datagram.end (), Piece, Piece + Token->Packet.TxData->FragmentTable[Index].FragmentLength);
  }
  EXPECT_GE (Datagram.size (), 8u);
  // The length field at bytes 4 and 5 covers the 8 header bytes as well: a payload of 5 bytes must
  // say 13.
  EXPECT_EQ ((size_t)(Datagram[4] << 8 | Datagram[5]), Datagram.size ());
  EFI_IP4_MODE_DATA Mode = {};
  // Asked through the mode data and not read from Config, so that a child using the default
  // address is recorded with that address as its source.
  FakeGetModeData (This, &Mode, nullptr, nullptr);
  SENT Sent = { hostfw::ClockNow (), T4FromEfi (Mode.ConfigData.StationAddress),
                T4FromEfi (Token->Packet.TxData->DestinationAddress), (UINT16)(Datagram[0] << 8 | Datagram[1]),
                (UINT16)(Datagram[2] << 8 | Datagram[3]), Bytes (Datagram.begin () + 8, Datagram.end ()) };
  gSent.push_back (Sent);
  Token->Status = EFI_SUCCESS;
  // The send completes before the server sees the datagram. Whatever the server replies sits in
  // gInbox until the next Deliver.
  gBS->SignalEvent (Token->Event);
  if (gServer) {
    gServer (Sent);
  }
  return EFI_SUCCESS;
}

// Holds one token at a time. The driver has to post again after each completion, or it misses the
// datagrams that follow.
EFI_STATUS EFIAPI
FakeReceive (EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token)
{
  FAKE_CHILD *Child = ChildOf (This);
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  if (Child->Rx != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  Child->Rx = Token;
  return EFI_SUCCESS;
}

// The token argument is ignored: a child has at most one receive posted, and sends complete within
// FakeTransmit, so there is nothing else to cancel.
EFI_STATUS EFIAPI
FakeCancel (EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *)
{
  AbortRx (ChildOf (This));
  return EFI_SUCCESS;
}

// Runs when the receiver signals RecycleSignal, and frees the datagram together with the event
// itself. The fragment pointers in the receive data are dead from then on, and the event must not
// be signalled again.
VOID EFIAPI
FreeRx (EFI_EVENT Event, VOID *Context)
{
  delete (RX_WRAP *)Context;
  gBS->CloseEvent (Event);
}

// Hands each queued datagram to every configured child with a receive posted.
VOID
Deliver ()
{
  while (!gInbox.empty ()) {
    // Copied and popped before delivery, because a notification may send, and the server's answer
    // then appends to this queue. The loop picks such answers up in the same call.
    DELIVERY Delivery = gInbox.front ();
    gInbox.pop_front ();
    // Walks by index and rereads the size: a notification may create a child, and the push_back
    // could move the vector's storage under an iterator.
    for (size_t Index = 0; Index < gChildren.size (); Index++) {
      FAKE_CHILD *Child = gChildren[Index];
      // A child that is not ready misses the datagram for good, as it has already left the queue.
      // There is no filter on address or port here, so sorting out what is not theirs is left to
      // the driver's children.
      if (Child == nullptr || !Child->Configured || Child->Rx == nullptr) {
        continue;
      }
      auto *Wrap                               = new RX_WRAP ();
      // A copy for each child, since each receiver recycles its own at its own time.
      Wrap->Bytes_                             = Delivery.Datagram;
      Wrap->Header.SourceAddress               = T4ToEfi (Delivery.Source);
      Wrap->Header.DestinationAddress          = T4ToEfi (Delivery.Destination);
      Wrap->Data.Header                        = &Wrap->Header;
      // An IPv4 header without options.
      Wrap->Data.HeaderLength                  = 20;
      Wrap->Data.DataLength                    = (UINT32)Wrap->Bytes_.size ();
      Wrap->Data.FragmentCount                 = 1;
      Wrap->Data.FragmentTable[0].FragmentLength = (UINT32)Wrap->Bytes_.size ();
      Wrap->Data.FragmentTable[0].FragmentBuffer = Wrap->Bytes_.data ();
      // The wrapper is the event's context, so signalling the event is all a receiver needs to do
      // to give the buffers back.
      gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, FreeRx, Wrap, &Wrap->Data.RecycleSignal);
      EFI_IP4_COMPLETION_TOKEN *Token = Child->Rx;
      // Emptied before the signal so that the notification can post the next receive at once. With
      // several datagrams queued, that is how one pass hands them all to the same child.
      Child->Rx                       = nullptr;
      Token->Status                   = EFI_SUCCESS;
      Token->Packet.RxData            = &Wrap->Data;
      gBS->SignalEvent (Token->Event);
    }
  }
}

// Together with Run, the one way replies reach the driver. Calls that wait inside the driver, such
// as Start with a null event, get their answers because they poll.
EFI_STATUS EFIAPI
FakePoll (EFI_IP4_PROTOCOL *)
{
  Deliver ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeCreateChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *Handle)
{
  auto *Child = new FAKE_CHILD ();
  // Positional, so the order must match the members of EFI_IP4_PROTOCOL.
  Child->Ip4  = { FakeGetModeData, FakeConfigure, FakeGroups, FakeRoutes, FakeTransmit, FakeReceive, FakeCancel,
                  FakePoll };
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (Handle, &gEfiIp4ProtocolGuid, &Child->Ip4, nullptr);
  // On failure the child is freed and does not enter gChildren, so no caller can find a
  // half-installed one.
  if (EFI_ERROR (Status)) {
    delete Child;
    return Status;
  }
  // Read after the install, which fills in *Handle when the caller passed a null one.
  Child->Handle = *Handle;
  gChildren.push_back (Child);
  gChildrenMade++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeDestroyChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE Handle)
{
  // A reference to the slot, so that it can be set to null below.
  for (FAKE_CHILD *&Child : gChildren) {
    if (Child != nullptr && Child->Handle == Handle) {
      // The driver must withdraw its receive by Cancel or a null Configure before it destroys the
      // child; otherwise the token would stay pending with nobody left to complete it.
      EXPECT_EQ (Child->Rx, nullptr) << "a receive token still posted at destruction";
      gBS->UninstallMultipleProtocolInterfaces (Handle, &gEfiIp4ProtocolGuid, &Child->Ip4, nullptr);
      delete Child;
      Child = nullptr;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Installed on the NIC's handle in SetUp, where the driver finds it to make its IP4 children.
EFI_SERVICE_BINDING_PROTOCOL gIp4Binding = { FakeCreateChild, FakeDestroyChild };

// A UDP datagram from a server (checksum 0: none).
VOID
Send (UINT32 Source, UINT16 SourcePort, UINT32 Destination, UINT16 DestinationPort, const Bytes &Payload)
{
  // The eight header bytes: source port, destination port, length and checksum, high byte first.
  // The length includes the header, so a payload of 2 bytes is sent as 0, 10.
  Bytes Datagram = { (UINT8)(SourcePort >> 8), (UINT8)SourcePort, (UINT8)(DestinationPort >> 8), (UINT8)DestinationPort,
                     (UINT8)((Payload.size () + 8) >> 8), (UINT8)(Payload.size () + 8), 0, 0 };
  Datagram.insert (Datagram.end (), Payload.begin (), Payload.end ());
  // Queued, not delivered: the driver sees it at the next Poll or Run. The UDP test uses the gap
  // to spoil a checksum with gInbox.back.
  gInbox.push_back ({ Source, Destination, Datagram });
}

// ---- DHCP messages -----------------------------------------------------------------------------

UINT8
TypeOf (const Bytes &Message)
{
  // Options start at 240, after the 236 fixed bytes of a BOOTP message and the 4 bytes of the
  // magic cookie. Each is a tag, a length and the value; tag 0 is a lone padding byte and 255 ends
  // the list.
  for (size_t At = 240; At + 1 < Message.size () && Message[At] != 255;) {
    if (Message[At] == 0) {
      At++;
      continue;
    }
    if (Message[At] == 53) {
      // The message type is one byte behind tag and length: with 53, 1, 5 at offset 240 the result
      // is the 5 at 242.
      return Message[At + 2];
    }
    At += 2 + Message[At + 1];
  }
  // No type found, as in a payload shorter than 240 bytes. 0 is not a DHCP message type, so it
  // cannot be taken for one.
  return 0;
}

// With an empty Value the option merely has to be present; otherwise its whole value must match,
// length included. The first option with the tag decides.
bool
HasOption (const Bytes &Message, UINT8 Tag, const Bytes &Value = {})
{
  for (size_t At = 240; At + 1 < Message.size () && Message[At] != 255;) {
    if (Message[At] == 0) {
      At++;
      continue;
    }
    if (Message[At] == Tag) {
      return Value.empty () || Bytes (Message.begin () + At + 2, Message.begin () + At + 2 + Message[At + 1]) == Value;
    }
    At += 2 + Message[At + 1];
  }
  return false;
}

// Network byte order: a lease of 3600, which is 0x0E10, becomes 0, 0, 14, 16.
Bytes
Be32 (UINT32 Value)
{
  return { (UINT8)(Value >> 24), (UINT8)(Value >> 16), (UINT8)(Value >> 8), (UINT8)Value };
}

// A server's answer to Request: Type, Offered, from Server, with a lease of Lease seconds.
Bytes
Answer (const Bytes &Request, UINT8 Type, UINT32 Offered, UINT32 Server, UINT32 Lease = 3600)
{
  // Starting from the request's own first 240 bytes keeps the transaction id, the client's
  // hardware address and the magic cookie, by which a client recognises a reply to its message.
  Bytes Message (Request.begin (), Request.begin () + 240);
  // Operation 2 marks a reply; the copied request had 1.
  Message[0] = 2;
  // Offset 16 is yiaddr, the address given to the client. A NAK passes 0 here.
  std::memcpy (&Message[16], Be32 (Offered).data (), 4);
  Bytes Options = { 53, 1, Type, 54, 4 };
  for (UINT8 Byte : Be32 (Server)) {
    Options.push_back (Byte);
  }
  // A NAK grants nothing, so the lease time, mask, router and DNS server are left out.
  if (Type != DHCP4_MSG_NAK) {
    Bytes Rest = { 51, 4 };
    for (UINT8 Byte : Be32 (Lease)) {
      Rest.push_back (Byte);
    }
    Rest.insert (Rest.end (), { 1, 4, 255, 255, 255, 0, 3, 4, 127, 10, 0, 1, 6, 4, 127, 10, 0, 1 });
    Options.insert (Options.end (), Rest.begin (), Rest.end ());
  }
  Options.push_back (255);
  Message.insert (Message.end (), Options.begin (), Options.end ());
  return Message;
}

// Broadcast to the client port, which reaches a client that has no address yet. The datagram's
// source is Server as well, matching option 54 when the caller passes the same one to Answer.
VOID
Reply (UINT32 Server, const Bytes &Message)
{
  Send (Server, DHCP4_SERVER_PORT, 0xFFFFFFFF, DHCP4_CLIENT_PORT, Message);
}

// Type 0 takes everything sent to the port, which is what the DNS and UDP tests use, as their
// payloads carry no DHCP type. The result holds copies and stays valid while gSent grows.
std::vector<SENT>
SentTo (UINT16 Port, UINT8 Type = 0)
{
  std::vector<SENT> Out;
  for (const SENT &Sent : gSent) {
    if (Sent.DestinationPort == Port && (Type == 0 || TypeOf (Sent.Payload) == Type)) {
      Out.push_back (Sent);
    }
  }
  return Out;
}

struct CALLBACK_LOG {
  std::vector<EFI_DHCP4_EVENT> Events;
  // How many offers the callback turns down before it accepts one.
  UINTN                        Skip = 0;
  UINTN                        Offers = 0;
};

EFI_STATUS EFIAPI
Callback (EFI_DHCP4_PROTOCOL *, VOID *Context, EFI_DHCP4_STATE, EFI_DHCP4_EVENT Event, EFI_DHCP4_PACKET *,
          EFI_DHCP4_PACKET **)
{
  auto *Log = (CALLBACK_LOG *)Context;
  Log->Events.push_back (Event);
  if (Event == Dhcp4RcvdOffer) {
    // EFI_NOT_READY makes the client go on waiting for offers, EFI_SUCCESS takes this one. With
    // Skip at 1 the first offer gives 1 <= 1 and is passed over, the second 2 <= 1 and is
    // accepted; with Skip at 0 the first is taken.
    return ++Log->Offers <= Log->Skip ? EFI_NOT_READY : EFI_SUCCESS;
  }
  return EFI_SUCCESS;
}

// Context must point to a bool that lives as long as the event does.
VOID EFIAPI SetFlag (EFI_EVENT, VOID *Context) { *(bool *)Context = true; }

// ---- The fixture -------------------------------------------------------------------------------

class Transport4DriverTest : public ::testing::Test {
protected:
  EFI_SIMPLE_NETWORK_PROTOCOL Snp  = {};
  EFI_SIMPLE_NETWORK_MODE     Mode = {};
  EFI_HANDLE                  Nic  = nullptr;
  EFI_DEVICE_PATH_PROTOCOL   *NicPath = nullptr;
  CALLBACK_LOG                Log;

  void SetUp () override {
    hostfw::Options Opts;
    Opts.Strict = true;
    // Time passes on the virtual clock as Run stalls, so a test can step through a lease of 100 s.
    Opts.Clock  = hostfw::ClockMode::Virtual;
    hostfw::CoreInitialize (Opts);
    hostfw::FirmwareGlobalsSet ();
    hostfw::DebugPortInstall ();
    hostfw::RuntimeInstall ();
    // The fake's state is global and outlives a fixture, so what an earlier test left has to be
    // cleared here.
    gChildren.clear ();
    gSent.clear ();
    gInbox.clear ();
    gServer         = nullptr;
    gChildrenMade   = 0;
    gDefaultAddress = 0;
    Mode.HwAddressSize = 6;
    // Interface type 1 is Ethernet, which goes with the six address bytes above.
    Mode.IfType        = 1;
    Mode.MediaPresent  = TRUE;
    std::memcpy (Mode.CurrentAddress.Addr, kMac, 6);
    Snp.Mode = &Mode;
    NicPath  = DevicePathFromText (u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)");
    ASSERT_NE (NicPath, nullptr);
    // The handle needs the IP4 service binding before the driver is connected, since the driver
    // builds its children on it. The device path is the stem of the path the UDP children carry.
    ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Nic, &gEfiSimpleNetworkProtocolGuid, &Snp,
                                                       &gEfiIp4ServiceBindingProtocolGuid, &gIp4Binding,
                                                       &gEfiDevicePathProtocolGuid, NicPath, nullptr),
               EFI_SUCCESS);
    // The driver must be registered before ConnectController, which can start just the drivers it
    // finds.
    ASSERT_EQ (Transport4InstallDriver (gImageHandle), EFI_SUCCESS);
    ASSERT_EQ (gBS->ConnectController (Nic, nullptr, nullptr, TRUE), EFI_SUCCESS);
  }

  void TearDown () override {
    // Whatever the driver sends while it stops gets no answer.
    gServer = nullptr;
    // The driver stops with its children; no IP4 child of the fake is left.
    EXPECT_EQ (gBS->DisconnectController (Nic, nullptr, nullptr), EFI_SUCCESS);
    for (FAKE_CHILD *Child : gChildren) {
      EXPECT_EQ (Child, nullptr) << "an IP4 child left behind";
    }
    // Stopped, the driver holds no pool (its binding and names are static).
    gBS->UninstallMultipleProtocolInterfaces (Nic, &gEfiDevicePathProtocolGuid, NicPath, nullptr);
    // The path was allocated by DevicePathFromText and is the fixture's own. It is freed after it
    // is uninstalled, so the handle does not keep a dead pointer, and before the leak count, which
    // would include it.
    FreePool (NicPath);
    EXPECT_EQ (hostfw::MemoryReportLeaks (hostfw::CurrentImage ()), 0u);
    hostfw::CoreTeardown ();
    // The tables belonged to the core just torn down; the next SetUp sets the globals again.
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }

  // Returns null in place of an error status, so a test can also use it to show that a protocol is
  // absent.
  template <typename T> T *Protocol (EFI_HANDLE Handle, EFI_GUID *Guid) {
    VOID *Interface = nullptr;
    return EFI_ERROR (gBS->HandleProtocol (Handle, Guid, &Interface)) ? nullptr : (T *)Interface;
  }

  EFI_HANDLE NewChild (EFI_GUID *Binding) {
    auto *Sb = Protocol<EFI_SERVICE_BINDING_PROTOCOL> (Nic, Binding);
    EXPECT_NE (Sb, nullptr);
    // A null handle asks CreateChild to make a new one.
    EFI_HANDLE Child = nullptr;
    EXPECT_EQ (Sb->CreateChild (Sb, &Child), EFI_SUCCESS);
    return Child;
  }

  // Configures a client whose callback writes to Log. Tries of 0 and null Timeouts leave the retry
  // schedule to the driver. A Timeouts array belongs to the test and should outlast the exchange.
  EFI_DHCP4_PROTOCOL *NewDhcp (EFI_HANDLE *Handle = nullptr, UINT32 Tries = 0, UINT32 *Timeouts = nullptr) {
    EFI_HANDLE Child = NewChild (&gEfiDhcp4ServiceBindingProtocolGuid);
    if (Handle != nullptr) {
      *Handle = Child;
    }
    auto *Dhcp = Protocol<EFI_DHCP4_PROTOCOL> (Child, &gEfiDhcp4ProtocolGuid);
    // Option 55, three bytes long: asks for the mask (1), router (3) and DNS server (6). This
    // array and Config are locals, so their addresses mean nothing once the function returns.
    UINT8                    RequestList[] = { 55, 3, 1, 3, 6 };
    EFI_DHCP4_PACKET_OPTION *Option        = (EFI_DHCP4_PACKET_OPTION *)RequestList;
    EFI_DHCP4_CONFIG_DATA    Config        = {};
    Config.DiscoverTryCount = Tries;
    Config.DiscoverTimeout  = Timeouts;
    Config.OptionCount      = 1;
    Config.OptionList       = &Option;
    Config.Dhcp4Callback    = Callback;
    Config.CallbackContext  = &Log;
    EXPECT_EQ (Dhcp->Configure (Dhcp, &Config), EFI_SUCCESS);
    return Dhcp;
  }

  // Lets Seconds of virtual time pass, the fake delivering what its server sent.
  void Run (double Seconds) {
    UINT64 End = hostfw::ClockNow () + (UINT64)(Seconds * kSecond);
    while (hostfw::ClockNow () < End) {
      Deliver ();
      // Stall takes microseconds, so a step is 10 ms and a second takes 100 steps. Timers of the
      // driver that fall due run as the clock moves, and their replies go out in the next round.
      gBS->Stall (10000);
    }
    // Hands over what the last step provoked, so a test can check right after Run.
    Deliver ();
  }

  // A server at kServer that offers kLeased and acknowledges requests for it.
  void ServeLease (UINT32 Lease = 3600) {
    // Lease is captured by value because the server outlives this call. Any REQUEST is
    // acknowledged, the first one and a renewal alike, so a renewal brings a full new lease.
    gServer = [Lease] (const SENT &Sent) {
      UINT8 Type = TypeOf (Sent.Payload);
      if (Type == DHCP4_MSG_DISCOVER) {
        Reply (kServer, Answer (Sent.Payload, DHCP4_MSG_OFFER, kLeased, kServer, Lease));
      } else if (Type == DHCP4_MSG_REQUEST) {
        Reply (kServer, Answer (Sent.Payload, DHCP4_MSG_ACK, kLeased, kServer, Lease));
      }
    };
  }

  void Destroy (EFI_GUID *Binding, EFI_HANDLE Child) {
    auto *Sb = Protocol<EFI_SERVICE_BINDING_PROTOCOL> (Nic, Binding);
    EXPECT_EQ (Sb->DestroyChild (Sb, Child), EFI_SUCCESS);
  }
};

TEST_F (Transport4DriverTest, ServiceBindingsAreInstalledTogetherAndChildrenAreTracked)
{
  for (EFI_GUID *Guid : { &gEfiUdp4ServiceBindingProtocolGuid, &gEfiDhcp4ServiceBindingProtocolGuid,
                          &gEfiDns4ServiceBindingProtocolGuid }) {
    EXPECT_NE (Protocol<VOID> (Nic, Guid), nullptr);
  }
  EXPECT_EQ (Protocol<VOID> (Nic, &gEfiTcp4ServiceBindingProtocolGuid), nullptr);   // not built yet
  // Children of each kind; the driver's Stop destroys them (TearDown checks nothing is left).
  NewChild (&gEfiUdp4ServiceBindingProtocolGuid);
  NewDhcp ();
  NewChild (&gEfiDns4ServiceBindingProtocolGuid);
  // One IP4 child for each of the three, none shared.
  EXPECT_EQ (gChildrenMade, 3u);
}

TEST_F (Transport4DriverTest, StartWithoutEventRunsTheExchangeAndTheCallbackPassesOverAnOffer)
{
  Log.Skip = 1;
  gServer  = [] (const SENT &Sent) {
    UINT8 Type = TypeOf (Sent.Payload);
    if (Type == DHCP4_MSG_DISCOVER) {
      Reply (kOther, Answer (Sent.Payload, DHCP4_MSG_OFFER, 0x7F0A00C8, kOther));
      Reply (kServer, Answer (Sent.Payload, DHCP4_MSG_OFFER, kLeased, kServer));
    } else if (Type == DHCP4_MSG_REQUEST && HasOption (Sent.Payload, 54, Be32 (kServer))) {
      Reply (kOther, Answer (Sent.Payload, DHCP4_MSG_NAK, 0, kOther));   // not the server chosen: ignored
      Reply (kServer, Answer (Sent.Payload, DHCP4_MSG_ACK, kLeased, kServer, 600));
    }
  };
  EFI_DHCP4_PROTOCOL *Dhcp = NewDhcp ();
  // With a null event Start returns after the exchange is over, which is why no Run is needed.
  ASSERT_EQ (Dhcp->Start (Dhcp, nullptr), EFI_SUCCESS);
  EXPECT_EQ (Log.Offers, 2u);
  std::vector<SENT> Sent = SentTo (DHCP4_SERVER_PORT);
  // One DISCOVER and one REQUEST; a retry would show as a third.
  ASSERT_EQ (Sent.size (), 2u);
  for (const SENT &Message : Sent) {
    EXPECT_EQ (Message.Source, 0u);   // from 0.0.0.0
    EXPECT_EQ (Message.Destination, 0xFFFFFFFFu);
    EXPECT_EQ (Message.SourcePort, DHCP4_CLIENT_PORT);
    // Byte 10 is the high byte of the flags, and 0x80 the broadcast bit: without an address the
    // client has to ask for broadcast replies.
    EXPECT_EQ (Message.Payload[10], 0x80) << "no broadcast flag";
    EXPECT_TRUE (HasOption (Message.Payload, 55, { 1, 3, 6 }));
  }
  // Option 50 asks for the address of the accepted offer.
  EXPECT_TRUE (HasOption (Sent[1].Payload, 50, Be32 (kLeased)));
  EFI_DHCP4_MODE_DATA Mode = {};
  ASSERT_EQ (Dhcp->GetModeData (Dhcp, &Mode), EFI_SUCCESS);
  EXPECT_EQ (Mode.State, Dhcp4Bound);
  EXPECT_EQ (T4FromEfi (Mode.ClientAddress), kLeased);
  EXPECT_EQ (T4FromEfi (Mode.SubnetMask), 0xFFFFFF00u);
  EXPECT_EQ (T4FromEfi (Mode.RouterAddress), kServer);
  EXPECT_EQ (T4FromEfi (Mode.ServerAddress), kServer);
  EXPECT_EQ (Mode.LeaseTime, 600u);
  EXPECT_EQ (std::memcmp (Mode.ClientMacAddress.Addr, kMac, 6), 0);
  ASSERT_NE (Mode.ReplyPacket, nullptr);
  // Parse: the count first, then the options, pointing into the reply.
  UINT32 Count = 0;
  // Without an array Parse reports just how many options there are; the second call then needs
  // room for that many pointers.
  ASSERT_EQ (Dhcp->Parse (Dhcp, Mode.ReplyPacket, &Count, nullptr), EFI_BUFFER_TOO_SMALL);
  // The six options Answer wrote; the end mark does not count.
  EXPECT_EQ (Count, 6u);
  std::vector<EFI_DHCP4_PACKET_OPTION *> Options (Count);
  ASSERT_EQ (Dhcp->Parse (Dhcp, Mode.ReplyPacket, &Count, Options.data ()), EFI_SUCCESS);
  EXPECT_EQ (Options[5]->OpCode, 6);
  EXPECT_EQ (Read32 (Options[5]->Data), kServer);
  // The endpoint now sends from the lease, with a route through the router.
  FAKE_CHILD *Ip = nullptr;
  // Keeps the last child still alive, whether the driver reconfigured its first one or made
  // another.
  for (FAKE_CHILD *Child : gChildren) {
    Ip = Child != nullptr ? Child : Ip;
  }
  ASSERT_NE (Ip, nullptr);
  EXPECT_EQ (T4FromEfi (Ip->Config.StationAddress), kLeased);
  EXPECT_EQ (Ip->Routes, 1u);
  // Stop keeps the lease: nothing is released.
  EXPECT_EQ (Dhcp->Stop (Dhcp), EFI_SUCCESS);
  EXPECT_EQ (SentTo (DHCP4_SERVER_PORT, DHCP4_MSG_RELEASE).size (), 0u);
  ASSERT_EQ (Dhcp->GetModeData (Dhcp, &Mode), EFI_SUCCESS);
  EXPECT_EQ (Mode.State, Dhcp4Stopped);
  // A stopped client has to be configured again before it can start.
  EXPECT_EQ (Dhcp->Start (Dhcp, nullptr), EFI_NOT_STARTED);
}

TEST_F (Transport4DriverTest, WithoutAnswerTheDiscoverScheduleRunsOutWithTimeout)
{
  UINT32 Timeouts[] = { 1, 2, 3 };
  EFI_DHCP4_PROTOCOL *Dhcp  = NewDhcp (nullptr, 3, Timeouts);
  UINT64              Began = hostfw::ClockNow ();
  // The three sends come at 0, 0+1 and 1+2 seconds; the last wait of 3 s ends the exchange at 6 s.
  EXPECT_EQ (Dhcp->Start (Dhcp, nullptr), EFI_TIMEOUT);
  std::vector<SENT> Sent = SentTo (DHCP4_SERVER_PORT, DHCP4_MSG_DISCOVER);
  ASSERT_EQ (Sent.size (), 3u);
  const UINT64 Expected[] = { 0, 1, 3 };   // seconds after the start
  for (size_t Index = 0; Index < 3; Index++) {
    EXPECT_NEAR ((double)(Sent[Index].At - Began) / kSecond, (double)Expected[Index], 0.2) << Index;
  }
  EXPECT_NEAR ((double)(hostfw::ClockNow () - Began) / kSecond, 6.0, 0.3);
  EXPECT_EQ (Log.Events.back (), Dhcp4Fail);
  EFI_DHCP4_MODE_DATA Mode = {};
  Dhcp->GetModeData (Dhcp, &Mode);
  EXPECT_EQ (Mode.State, Dhcp4Init);
}

TEST_F (Transport4DriverTest, TheLeaseIsRenewedAtT1RebindsAtT2AndIsLostAtItsEnd)
{
  // Answer sends no T1 or T2, so the defaults apply: half of the 100 s, and seven eighths.
  ServeLease (100);   // T1 50 s, T2 87.5 s
  EFI_DHCP4_PROTOCOL *Dhcp = NewDhcp ();
  bool       Done  = false;
  EFI_EVENT  Event = nullptr;
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlag, &Done, &Event), EFI_SUCCESS);
  ASSERT_EQ (Dhcp->Start (Dhcp, Event), EFI_SUCCESS);
  // Refused while the first exchange is still going on.
  EXPECT_EQ (Dhcp->Start (Dhcp, Event), EFI_ALREADY_STARTED);
  Run (0.5);
  ASSERT_TRUE (Done);
  gBS->CloseEvent (Event);
  size_t Before = gSent.size ();
  // Brings the clock to 49.5 s after the start, just short of T1; the next Run passes it, to 51 s.
  Run (49);
  EXPECT_EQ (gSent.size (), Before) << "a request before T1";
  Run (1.5);
  std::vector<SENT> Requests = SentTo (DHCP4_SERVER_PORT, DHCP4_MSG_REQUEST);
  // The REQUEST of the first exchange and the renewal.
  ASSERT_EQ (Requests.size (), 2u);
  const SENT &Renew = Requests.back ();
  EXPECT_EQ (Renew.Destination, kServer) << "renewal is unicast to the server";
  EXPECT_EQ (Renew.Source, kLeased);
  EXPECT_EQ (Read32 (&Renew.Payload[12]), kLeased);   // ciaddr
  // A renewal names its address in ciaddr, so neither the requested address (50) nor the server
  // (54) belongs in it.
  EXPECT_FALSE (HasOption (Renew.Payload, 50));
  EXPECT_FALSE (HasOption (Renew.Payload, 54));
  EFI_DHCP4_MODE_DATA Mode = {};
  Dhcp->GetModeData (Dhcp, &Mode);
  EXPECT_EQ (Mode.State, Dhcp4Bound);

  // The server goes away: rebinding at T2 (broadcast), the lease lost at its end.
  gServer = nullptr;
  // The renewal at about 50 s began a new lease: its T1 falls at 100 s, T2 at 137.5 s and its end
  // at 150 s. This Run stops at 138 s, just after T2, and the next at 152 s, just after the end.
  Run (87);
  Dhcp->GetModeData (Dhcp, &Mode);
  EXPECT_EQ (Mode.State, Dhcp4Rebinding);
  EXPECT_EQ (SentTo (DHCP4_SERVER_PORT, DHCP4_MSG_REQUEST).back ().Destination, 0xFFFFFFFFu);
  Run (14);
  Dhcp->GetModeData (Dhcp, &Mode);
  EXPECT_EQ (Mode.State, Dhcp4Init);
  EXPECT_EQ (T4FromEfi (Mode.ClientAddress), 0u);
  // Renewing twice: at T1 of the first lease (answered) and of the renewed one (not).
  std::vector<EFI_DHCP4_EVENT> Expected = { Dhcp4EnterRenewing, Dhcp4EnterRenewing, Dhcp4EnterRebinding,
                                            Dhcp4AddressLost };
  std::vector<EFI_DHCP4_EVENT> Seen;
  // Picks out the events that mark the lease's phases; the log also holds those of the exchange.
  for (EFI_DHCP4_EVENT Event : Log.Events) {
    if (Event == Dhcp4EnterRenewing || Event == Dhcp4EnterRebinding || Event == Dhcp4AddressLost) {
      Seen.push_back (Event);
    }
  }
  EXPECT_EQ (Seen, Expected);
}

TEST_F (Transport4DriverTest, NaksRestartTheExchangeABoundedNumberOfTimes)
{
  gServer = [] (const SENT &Sent) {
    UINT8 Type = TypeOf (Sent.Payload);
    if (Type == DHCP4_MSG_DISCOVER) {
      Reply (kServer, Answer (Sent.Payload, DHCP4_MSG_OFFER, kLeased, kServer));
    } else if (Type == DHCP4_MSG_REQUEST) {
      Reply (kServer, Answer (Sent.Payload, DHCP4_MSG_NAK, 0, kServer));
    }
  };
  EFI_DHCP4_PROTOCOL *Dhcp = NewDhcp ();
  EXPECT_EQ (Dhcp->Start (Dhcp, nullptr), EFI_TIMEOUT);
  // Each NAK sends the client back to DISCOVER. After five rounds it gives up, and equal counts
  // show that no round repeated a message.
  EXPECT_EQ (SentTo (DHCP4_SERVER_PORT, DHCP4_MSG_DISCOVER).size (), 5u);
  EXPECT_EQ (SentTo (DHCP4_SERVER_PORT, DHCP4_MSG_REQUEST).size (), 5u);
}

TEST_F (Transport4DriverTest, OneClientAtATimeAndReleaseGivesTheLeaseBack)
{
  ServeLease ();
  EFI_HANDLE          First = nullptr;
  EFI_DHCP4_PROTOCOL *Dhcp  = NewDhcp (&First);
  EFI_HANDLE          Second = NewChild (&gEfiDhcp4ServiceBindingProtocolGuid);
  auto               *Other  = Protocol<EFI_DHCP4_PROTOCOL> (Second, &gEfiDhcp4ProtocolGuid);
  EFI_DHCP4_CONFIG_DATA Config = {};
  // The first client is configured on this interface, so the second is refused, and being
  // unconfigured it cannot start either.
  EXPECT_EQ (Other->Configure (Other, &Config), EFI_ACCESS_DENIED);
  EXPECT_EQ (Other->Start (Other, nullptr), EFI_NOT_STARTED);
  EXPECT_EQ (Dhcp->Release (Dhcp), EFI_ACCESS_DENIED);       // nothing held yet
  EXPECT_EQ (Dhcp->RenewRebind (Dhcp, FALSE, nullptr), EFI_ACCESS_DENIED);
  ASSERT_EQ (Dhcp->Start (Dhcp, nullptr), EFI_SUCCESS);
  // FALSE asks for a renewal and not a rebinding; the null event makes the call wait for its
  // outcome.
  EXPECT_EQ (Dhcp->RenewRebind (Dhcp, FALSE, nullptr), EFI_SUCCESS);
  EXPECT_EQ (Dhcp->Release (Dhcp), EFI_SUCCESS);
  std::vector<SENT> Released = SentTo (DHCP4_SERVER_PORT, DHCP4_MSG_RELEASE);
  ASSERT_EQ (Released.size (), 1u);
  EXPECT_EQ (Released[0].Destination, kServer);
  EXPECT_EQ (Released[0].Payload[10], 0) << "a release asks for no broadcast";
  EXPECT_TRUE (HasOption (Released[0].Payload, 54, Be32 (kServer)));
  EFI_DHCP4_MODE_DATA Mode = {};
  Dhcp->GetModeData (Dhcp, &Mode);
  EXPECT_EQ (Mode.State, Dhcp4Init);
  // The reply goes with the lease, so no packet of a released lease is shown.
  EXPECT_EQ (Mode.ReplyPacket, nullptr);
  // Once the first lets go of the interface the second may configure.
  EXPECT_EQ (Dhcp->Configure (Dhcp, nullptr), EFI_SUCCESS);
  EXPECT_EQ (Other->Configure (Other, &Config), EFI_SUCCESS);
  Destroy (&gEfiDhcp4ServiceBindingProtocolGuid, First);
}

TEST_F (Transport4DriverTest, DestroyingARunningClientCompletesItsStart)
{
  EFI_HANDLE          Child = nullptr;
  EFI_DHCP4_PROTOCOL *Dhcp  = NewDhcp (&Child);
  bool                Done  = false;
  EFI_EVENT           Event = nullptr;
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlag, &Done, &Event), EFI_SUCCESS);
  ASSERT_EQ (Dhcp->Start (Dhcp, Event), EFI_SUCCESS);
  // With no server the client is left waiting for offers.
  Run (1);
  EXPECT_EQ (Dhcp->Configure (Dhcp, nullptr), EFI_ACCESS_DENIED);   // selecting
  Destroy (&gEfiDhcp4ServiceBindingProtocolGuid, Child);
  // Destruction must signal the event given to Start, or a caller waiting on it would wait for
  // ever.
  EXPECT_TRUE (Done);
  gBS->CloseEvent (Event);
  Run (10);   // no timer of the child left
}

// ---- DNS4 --------------------------------------------------------------------------------------

Bytes
DnsAnswer (const Bytes &Query, UINT32 Address, UINT32 Ttl, UINT16 Id)
{
  // Copying the query keeps its question section, to which the answer's name refers.
  Bytes Message (Query);
  Message[0] = (UINT8)(Id >> 8);
  Message[1] = (UINT8)Id;
  // 0x8180: a response, recursion desired and available, no error.
  Message[2] = 0x81;
  Message[3] = 0x80;
  // The low byte of the answer count: one record.
  Message[7] = 1;
  // 0xC0, 12 is a compressed name pointing to offset 12, the question right behind the DNS header.
  // Type 1 is an A record, class 1 the internet.
  Bytes Record = { 0xC0, 12, 0, 1, 0, 1 };
  for (UINT8 Byte : Be32 (Ttl)) {
    Record.push_back (Byte);
  }
  // The length of the data that follows: one IPv4 address.
  Record.insert (Record.end (), { 0, 4 });
  for (UINT8 Byte : Be32 (Address)) {
    Record.push_back (Byte);
  }
  Message.insert (Message.end (), Record.begin (), Record.end ());
  return Message;
}

// The driver keeps a pointer to Token while a lookup runs, so the object must stay put until Done
// is set.
struct LOOKUP {
  EFI_DNS4_COMPLETION_TOKEN Token = {};
  bool                      Done  = false;
};

TEST_F (Transport4DriverTest, DnsRetriesOnTheNextServerChecksRepliesAndCaches)
{
  // The DNS child uses the default address, so without this its sends would fail with
  // EFI_NO_MAPPING.
  gDefaultAddress = kLeased;
  EFI_HANDLE Child = NewChild (&gEfiDns4ServiceBindingProtocolGuid);
  auto      *Dns   = Protocol<EFI_DNS4_PROTOCOL> (Child, &gEfiDns4ProtocolGuid);
  EFI_IPv4_ADDRESS Servers[] = { T4ToEfi (kServer), T4ToEfi (kOther) };
  EFI_DNS4_CONFIG_DATA Config = {};
  Config.DnsServerListCount = 2;
  Config.DnsServerList      = Servers;
  Config.UseDefaultSetting  = TRUE;
  Config.EnableDnsCache     = TRUE;
  Config.Protocol           = 17;
  // Two retries after the first send make three queries, at 0, 1 and 2 s, with the timeout a
  // second after the last.
  Config.RetryCount         = 2;
  Config.RetryInterval      = 1;
  // The token is null and the child not yet configured; it is the bad parameter that is reported.
  EXPECT_EQ (Dns->HostNameToIp (Dns, (CHAR16 *)u"a.test", nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ (Dns->Configure (Dns, &Config), EFI_SUCCESS);

  // Nobody answers: three sends, the servers in turn, a second apart, then EFI_TIMEOUT.
  LOOKUP Lost;
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, SetFlag, &Lost.Done, &Lost.Token.Event), EFI_SUCCESS);
  ASSERT_EQ (Dns->HostNameToIp (Dns, (CHAR16 *)u"lost.test", &Lost.Token), EFI_SUCCESS);
  Run (4);
  ASSERT_TRUE (Lost.Done);
  EXPECT_EQ (Lost.Token.Status, EFI_TIMEOUT);
  std::vector<SENT> Queries = SentTo (DNS4_SERVER_PORT);
  ASSERT_EQ (Queries.size (), 3u);
  EXPECT_EQ (Queries[0].Destination, kServer);
  EXPECT_EQ (Queries[1].Destination, kOther);
  EXPECT_EQ (Queries[2].Destination, kServer);
  EXPECT_EQ (Queries[0].Payload, Queries[1].Payload);   // the same question and id
  gBS->CloseEvent (Lost.Token.Event);

  // Answers: from a stranger, with another id (both ignored), then the right one.
  gServer = [] (const SENT &Sent) {
    if (Sent.DestinationPort != DNS4_SERVER_PORT) {
      return;
    }
    UINT16 Id = (UINT16)(Sent.Payload[0] << 8 | Sent.Payload[1]);
    Send (0x7F0A0063, 53, Sent.Source, Sent.SourcePort, DnsAnswer (Sent.Payload, 0x01010101, 60, Id));
    // The right server, but the id differs in its lowest bit.
    Send (Sent.Destination, 53, Sent.Source, Sent.SourcePort, DnsAnswer (Sent.Payload, 0x02020202, 60, Id ^ 1));
    Send (Sent.Destination, 53, Sent.Source, Sent.SourcePort, DnsAnswer (Sent.Payload, 0x7F0A004D, 5, Id));
  };
  LOOKUP Found;
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, SetFlag, &Found.Done, &Found.Token.Event), EFI_SUCCESS);
  ASSERT_EQ (Dns->HostNameToIp (Dns, (CHAR16 *)u"target.test", &Found.Token), EFI_SUCCESS);
  Run (0.2);
  ASSERT_TRUE (Found.Done);
  ASSERT_EQ (Found.Token.Status, EFI_SUCCESS);
  ASSERT_NE (Found.Token.RspData.H2AData, nullptr);
  ASSERT_EQ (Found.Token.RspData.H2AData->IpCount, 1u);
  EXPECT_EQ (T4FromEfi (Found.Token.RspData.H2AData->IpList[0]), 0x7F0A004Du);
  // The response comes from the pool and is the caller's to free: first the list, then the
  // structure that points to it. TearDown's leak count would show either one.
  FreePool (Found.Token.RspData.H2AData->IpList);
  FreePool (Found.Token.RspData.H2AData);

  // From the cache (no query), while its TTL of 5 s lasts; asked again after it.
  size_t Asked = SentTo (DNS4_SERVER_PORT).size ();
  Found.Done   = false;
  // Written in capitals on purpose of the check: names match regardless of case, so this must hit
  // the entry for target.test.
  ASSERT_EQ (Dns->HostNameToIp (Dns, (CHAR16 *)u"TARGET.test", &Found.Token), EFI_SUCCESS);
  Run (0.05);
  EXPECT_TRUE (Found.Done);
  EXPECT_EQ (SentTo (DNS4_SERVER_PORT).size (), Asked);
  FreePool (Found.Token.RspData.H2AData->IpList);
  FreePool (Found.Token.RspData.H2AData);
  // Longer than the 5 s TTL, so the entry has run out and the next lookup must send a query.
  Run (6);
  Found.Done = false;
  ASSERT_EQ (Dns->HostNameToIp (Dns, (CHAR16 *)u"target.test", &Found.Token), EFI_SUCCESS);
  Run (0.2);
  EXPECT_TRUE (Found.Done);
  EXPECT_EQ (SentTo (DNS4_SERVER_PORT).size (), Asked + 1);
  FreePool (Found.Token.RspData.H2AData->IpList);
  FreePool (Found.Token.RspData.H2AData);
  gBS->CloseEvent (Found.Token.Event);
  EXPECT_EQ (Dns->Configure (Dns, nullptr), EFI_SUCCESS);
}

TEST_F (Transport4DriverTest, DnsRefusesBadNamesAndConfigurations)
{
  gDefaultAddress = kLeased;
  EFI_HANDLE Child = NewChild (&gEfiDns4ServiceBindingProtocolGuid);
  auto      *Dns   = Protocol<EFI_DNS4_PROTOCOL> (Child, &gEfiDns4ProtocolGuid);
  EFI_IPv4_ADDRESS     Broadcast = T4ToEfi (0xFFFFFFFF);
  EFI_DNS4_CONFIG_DATA Config    = {};
  Config.DnsServerListCount      = 1;
  Config.DnsServerList           = &Broadcast;
  Config.UseDefaultSetting       = TRUE;
  Config.Protocol                = 17;
  EXPECT_EQ (Dns->Configure (Dns, &Config), EFI_INVALID_PARAMETER);
  EFI_IPv4_ADDRESS Server = T4ToEfi (kServer);
  Config.DnsServerList    = &Server;
  // 6 is TCP, which is refused as unsupported and not as an invalid parameter.
  Config.Protocol         = 6;
  EXPECT_EQ (Dns->Configure (Dns, &Config), EFI_UNSUPPORTED);
  Config.Protocol = 17;
  ASSERT_EQ (Dns->Configure (Dns, &Config), EFI_SUCCESS);
  EFI_DNS4_COMPLETION_TOKEN Token = {};
  bool                      Done  = false;
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, SetFlag, &Done, &Token.Event), EFI_SUCCESS);
  // An empty name, one with an empty label and one with a character outside ASCII are refused. A
  // lone hyphen is accepted, and with no server its lookup stays pending for the Cancel below.
  for (const CHAR16 *Name : { u"", u"a..b", u"caf\u00e9.test", u"-" }) {
    EFI_STATUS Expected = Name[0] == u'-' ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    EXPECT_EQ (Dns->HostNameToIp (Dns, (CHAR16 *)Name, &Token), Expected);
  }
  EXPECT_EQ (Dns->Cancel (Dns, &Token), EFI_SUCCESS);
  EXPECT_TRUE (Done);
  EXPECT_EQ (Token.Status, EFI_ABORTED);
  // The token was completed by the first Cancel, so there is nothing left to find.
  EXPECT_EQ (Dns->Cancel (Dns, &Token), EFI_NOT_FOUND);
  gBS->CloseEvent (Token.Event);
}

TEST_F (Transport4DriverTest, DnsWithoutAnAddressYetFailsAtOnceWithNoMapping)
{
  EFI_HANDLE Child = NewChild (&gEfiDns4ServiceBindingProtocolGuid);
  auto      *Dns   = Protocol<EFI_DNS4_PROTOCOL> (Child, &gEfiDns4ProtocolGuid);
  EFI_IPv4_ADDRESS     Server = T4ToEfi (kServer);
  EFI_DNS4_CONFIG_DATA Config = {};
  Config.DnsServerListCount   = 1;
  Config.DnsServerList        = &Server;
  Config.UseDefaultSetting    = TRUE;
  Config.Protocol             = 17;
  ASSERT_EQ (Dns->Configure (Dns, &Config), EFI_SUCCESS);
  LOOKUP Lookup;
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, SetFlag, &Lookup.Done, &Lookup.Token.Event), EFI_SUCCESS);
  // The call itself succeeds and the failure arrives through the token. Done is already set
  // without a Run, so the lookup does not spend its retries first.
  ASSERT_EQ (Dns->HostNameToIp (Dns, (CHAR16 *)u"target.test", &Lookup.Token), EFI_SUCCESS);
  EXPECT_TRUE (Lookup.Done);
  EXPECT_EQ (Lookup.Token.Status, EFI_NO_MAPPING);
  gBS->CloseEvent (Lookup.Token.Event);
}

// ---- UDP4 --------------------------------------------------------------------------------------

struct UDP_RX {
  EFI_UDP4_COMPLETION_TOKEN Token = {};
  bool                      Done  = false;
};

// A station address is given outright, so these children do not depend on gDefaultAddress. Port 0
// asks the driver to choose one.
EFI_UDP4_CONFIG_DATA
UdpConfig (UINT16 Port, BOOLEAN AllowDuplicate = FALSE)
{
  EFI_UDP4_CONFIG_DATA Config = {};
  Config.AcceptBroadcast      = TRUE;
  Config.AllowDuplicatePort   = AllowDuplicate;
  Config.TimeToLive           = 64;
  Config.StationAddress       = T4ToEfi (kLeased);
  Config.SubnetMask           = T4ToEfi (0xFFFFFF00);
  Config.StationPort          = Port;
  return Config;
}

TEST_F (Transport4DriverTest, UdpChildrenSendReceiveAndCarryTheirPath)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EFI_HANDLE Child = NewChild (&gEfiUdp4ServiceBindingProtocolGuid);
  auto      *Udp   = Protocol<EFI_UDP4_PROTOCOL> (Child, &gEfiUdp4ProtocolGuid);
  EFI_UDP4_CONFIG_DATA Config = UdpConfig (4000);
  EXPECT_EQ (Udp->Receive (Udp, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ (Udp->Configure (Udp, &Config), EFI_SUCCESS);
  EXPECT_EQ (Udp->Configure (Udp, &Config), EFI_ALREADY_STARTED);
  // The NIC's path with an IPv4 node of the child's addresses and ports.
  ASSERT_EQ (gBS->HandleProtocol (Child, &gEfiDevicePathProtocolGuid, (VOID **)&Path), EFI_SUCCESS);
  CHAR16 *Text = DevicePathToText (Path, FALSE, FALSE);
  ASSERT_NE (Text, nullptr);
  EXPECT_EQ (std::u16string (Text), u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/"
                                    u"IPv4(0.0.0.0,UDP,Static,127.10.0.111,0.0.0.0,255.255.255.0)");
  FreePool (Text);
  IPv4_DEVICE_PATH Node;   // copied out: nodes are packed at any alignment
  // The IPv4 node is the last before the 4-byte end node, so it starts at the total size less 4
  // and less its own size.
  std::memcpy (&Node, (const UINT8 *)Path + GetDevicePathSize (Path) - 4 - sizeof (Node), sizeof (Node));
  EXPECT_EQ (Node.LocalPort, 4000);
  EXPECT_EQ (Node.Protocol, 17);
  EFI_HANDLE Second = NewChild (&gEfiUdp4ServiceBindingProtocolGuid);
  auto      *Other  = Protocol<EFI_UDP4_PROTOCOL> (Second, &gEfiUdp4ProtocolGuid);
  // Same address and port, and neither child allows duplicates.
  EXPECT_EQ (Other->Configure (Other, &Config), EFI_ACCESS_DENIED);
  EFI_UDP4_CONFIG_DATA Free = UdpConfig (0);
  ASSERT_EQ (Other->Configure (Other, &Free), EFI_SUCCESS);
  EFI_UDP4_CONFIG_DATA Chosen = {};
  ASSERT_EQ (Other->GetModeData (Other, &Chosen, nullptr, nullptr, nullptr), EFI_SUCCESS);
  // The driver chose a port, and GetModeData reports that one in place of the 0 asked for.
  EXPECT_GE (Chosen.StationPort, T4_EPHEMERAL_FIRST);

  // Out: the fragments gathered behind a header with the ports and a checksum that holds.
  UINT8 Hello[] = { 'h', 'e', 'l', 'l', 'o' };
  EFI_UDP4_SESSION_DATA Session = {};
  Session.DestinationAddress    = T4ToEfi (kServer);
  Session.DestinationPort       = 9;
  // EFI_UDP4_TRANSMIT_DATA has room for one fragment of its own; the second needs the extra space
  // behind it.
  UINT8                  Tx[sizeof (EFI_UDP4_TRANSMIT_DATA) + sizeof (EFI_UDP4_FRAGMENT_DATA)] = {};
  auto                  *TxData = (EFI_UDP4_TRANSMIT_DATA *)Tx;
  TxData->UdpSessionData        = &Session;
  TxData->DataLength            = 5;
  TxData->FragmentCount         = 2;
  // The text is split as "he" and "llo", so the payload check shows that the pieces are joined in
  // order.
  TxData->FragmentTable[0]      = { 2, Hello };
  TxData->FragmentTable[1]      = { 3, Hello + 2 };
  bool                      Sent  = false;
  EFI_UDP4_COMPLETION_TOKEN Token = {};
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlag, &Sent, &Token.Event), EFI_SUCCESS);
  Token.Packet.TxData = TxData;
  ASSERT_EQ (Udp->Transmit (Udp, &Token), EFI_SUCCESS);
  Run (0.05);
  EXPECT_TRUE (Sent);
  EXPECT_EQ (Token.Status, EFI_SUCCESS);
  ASSERT_EQ (SentTo (9).size (), 1u);
  EXPECT_EQ (SentTo (9)[0].Payload, Bytes (Hello, Hello + 5));
  EXPECT_EQ (SentTo (9)[0].SourcePort, 4000);
  TxData->DataLength = 4;   // the fragments say 5
  EXPECT_EQ (Udp->Transmit (Udp, &Token), EFI_INVALID_PARAMETER);
  gBS->CloseEvent (Token.Event);

  // In: a datagram for another port, one with a checksum that does not hold, then one for ours.
  UDP_RX Rx;
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlag, &Rx.Done, &Rx.Token.Event), EFI_SUCCESS);
  ASSERT_EQ (Udp->Receive (Udp, &Rx.Token), EFI_SUCCESS);
  // The token is already waiting, so it cannot be queued twice.
  EXPECT_EQ (Udp->Receive (Udp, &Rx.Token), EFI_ACCESS_DENIED);
  Send (kServer, 9, kLeased, 4001, { 1 });
  Send (kServer, 9, kLeased, 4000, { 2 });
  gInbox.back ().Datagram[6] = 0x12;   // a checksum that does not hold
  gInbox.back ().Datagram[7] = 0x34;
  Run (0.05);
  // Both datagrams were dropped and the token is still posted for the next one.
  EXPECT_FALSE (Rx.Done);
  Send (kServer, 9, kLeased, 4000, { 3, 4 });
  Run (0.05);
  ASSERT_TRUE (Rx.Done);
  ASSERT_EQ (Rx.Token.Status, EFI_SUCCESS);
  EFI_UDP4_RECEIVE_DATA *RxData = Rx.Token.Packet.RxData;
  EXPECT_EQ (RxData->DataLength, 2u);
  EXPECT_EQ (((UINT8 *)RxData->FragmentTable[0].FragmentBuffer)[1], 4);
  EXPECT_EQ (T4FromEfi (RxData->UdpSession.SourceAddress), kServer);
  EXPECT_EQ (RxData->UdpSession.SourcePort, 9);
  // Hands the receive buffers back to the driver; RxData must not be touched after this.
  gBS->SignalEvent (RxData->RecycleSignal);

  // Queued without a token up to a bound; Configure (NULL) aborts a waiting token.
  for (UINT8 Index = 0; Index < 40; Index++) {
    Send (kServer, 9, kLeased, 4000, { Index });
  }
  Run (0.05);
  Rx.Done = false;
  ASSERT_EQ (Udp->Receive (Udp, &Rx.Token), EFI_SUCCESS);
  Run (0.01);
  ASSERT_TRUE (Rx.Done);
  // The oldest datagram comes first. That payload 0 survived shows that it is the newcomers which
  // are dropped at the bound.
  EXPECT_EQ (((UINT8 *)Rx.Token.Packet.RxData->FragmentTable[0].FragmentBuffer)[0], 0);
  gBS->SignalEvent (Rx.Token.Packet.RxData->RecycleSignal);
  EXPECT_EQ (Udp->Configure (Udp, nullptr), EFI_SUCCESS);   // frees the 31 still queued
  // The child's device path describes a configuration, so a reset takes it away.
  EXPECT_NE (gBS->HandleProtocol (Child, &gEfiDevicePathProtocolGuid, (VOID **)&Path), EFI_SUCCESS);
  Rx.Done = false;
  EXPECT_EQ (Udp->Receive (Udp, &Rx.Token), EFI_NOT_STARTED);
  // The reset gave port 4000 back, so the same configuration works again.
  ASSERT_EQ (Udp->Configure (Udp, &Config), EFI_SUCCESS);
  ASSERT_EQ (Udp->Receive (Udp, &Rx.Token), EFI_SUCCESS);
  EXPECT_EQ (Udp->Configure (Udp, nullptr), EFI_SUCCESS);
  EXPECT_TRUE (Rx.Done);
  EXPECT_EQ (Rx.Token.Status, EFI_ABORTED);
  gBS->CloseEvent (Rx.Token.Event);
}

}  // namespace
