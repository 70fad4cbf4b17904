// The Link driver over a fake simple network on the hosted core: deferred calls, managed network
// children (filters, groups, tokens, background polling), VLAN children with 802.1Q tagging, ARP
// both ways with retries and failure, and malformed frames.
#include "platform/link/Link.h"

#include <Protocol/ComponentName.h>

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>
#include <support/DevicePathLib.h>

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/debugport/Pl011.h"
#include "devices/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;

// The same address as in the MAC node of the device path that SetUp gives the NIC.
constexpr UINT8 kOurMac[6]   = { 0x52, 0x54, 0x00, 0x12, 0x34, 0x56 };
constexpr UINT8 kPeerMac[6]  = { 0x02, 0x00, 0x00, 0x00, 0x00, 0x01 };
constexpr UINT8 kBroadcast[6] = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
constexpr UINT8 kOurIp[4]    = { 127, 10, 0, 2 };
constexpr UINT8 kPeerIp[4]   = { 127, 10, 0, 1 };

// A NIC whose frames are vectors: Sent collects what was transmitted, Inbox what Receive gives.
struct FAKE_NIC {
  EFI_SIMPLE_NETWORK_PROTOCOL Snp  = {};
  EFI_SIMPLE_NETWORK_MODE     Mode = {};
  std::vector<Bytes>          Sent;
  std::deque<Bytes>           Inbox;
  // The buffer handed over by the last transmit, until GetStatus gives it back.
  VOID                       *PendingTx = nullptr;
  UINT32                      FilterCalls = 0;
  // What ReceiveFilters returns. A test sets it to an error to play a NIC without filters.
  EFI_STATUS                  FilterAnswer = EFI_SUCCESS;
};
// The protocol functions have no context but this pointer, which SetUp aims at the fixture's NIC,
// so only one fake NIC can exist at a time.
FAKE_NIC *gNic = nullptr;

EFI_STATUS EFIAPI SnpStart (SNP_THIS) { gNic->Mode.State = EfiSimpleNetworkStarted; return EFI_SUCCESS; }
EFI_STATUS EFIAPI SnpStop (SNP_THIS) { gNic->Mode.State = EfiSimpleNetworkStopped; return EFI_SUCCESS; }
EFI_STATUS EFIAPI SnpInitialize (SNP_THIS, UINTN, UINTN) { gNic->Mode.State = EfiSimpleNetworkInitialized; return EFI_SUCCESS; }
// Shutdown goes back to started, not to stopped, as the simple network's states require: a stop
// has to follow.
EFI_STATUS EFIAPI SnpShutdown (SNP_THIS) { gNic->Mode.State = EfiSimpleNetworkStarted; return EFI_SUCCESS; }
// Enable replaces the whole setting and Disable is ignored. The mode changes only when the call
// succeeds, so the tests can read from it what the driver last got through.
EFI_STATUS EFIAPI SnpReceiveFilters (SNP_THIS, UINT32 Enable, UINT32 Disable, BOOLEAN, UINTN Count, EFI_MAC_ADDRESS *) {
  gNic->FilterCalls++;
  if (gNic->FilterAnswer == EFI_SUCCESS) {
    gNic->Mode.ReceiveFilterSetting = Enable;
    gNic->Mode.MCastFilterCount     = (UINT32)Count;
  }
  return gNic->FilterAnswer;
}
// Hands the transmitted buffer back exactly once. A driver that waits for its buffer gets it on
// the first call after a transmit.
EFI_STATUS EFIAPI SnpGetStatus (SNP_THIS, UINT32 *Interrupts, VOID **TxBuf) {
  if (Interrupts != nullptr) {
    *Interrupts = 0;
  }
  if (TxBuf != nullptr) {
    *TxBuf          = gNic->PendingTx;
    gNic->PendingTx = nullptr;
  }
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SnpTransmit (SNP_THIS, UINTN HeaderSize, UINTN Size, VOID *Buffer, EFI_MAC_ADDRESS *, EFI_MAC_ADDRESS *, UINT16 *) {
  // A header size of 0 says that the frame already has its media header, so the driver has to
  // build it, VLAN tag included.
  EXPECT_EQ (HeaderSize, 0u);
  // A copy is kept, since the driver may reuse its buffer after GetStatus.
  gNic->Sent.emplace_back ((UINT8 *)Buffer, (UINT8 *)Buffer + Size);
  gNic->PendingTx = Buffer;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SnpReceive (SNP_THIS, UINTN *HeaderSize, UINTN *Size, VOID *Buffer, EFI_MAC_ADDRESS *, EFI_MAC_ADDRESS *, UINT16 *) {
  if (gNic->Inbox.empty ()) {
    return EFI_NOT_READY;
  }
  // Copied before pop_front, which destroys the element.
  Bytes Frame = gNic->Inbox.front ();
  if (Frame.size () > *Size) {
    *Size = Frame.size ();
    gNic->Inbox.pop_front ();   // as a NIC that drops what does not fit
    return EFI_BUFFER_TOO_SMALL;
  }
  gNic->Inbox.pop_front ();
  // An empty vector's data may be null, which memcpy must not be given even for a length of 0.
  if (!Frame.empty ()) {
    memcpy (Buffer, Frame.data (), Frame.size ());
  }
  *Size = Frame.size ();
  if (HeaderSize != nullptr) {
    *HeaderSize = 14;
  }
  return EFI_SUCCESS;
}

// Builds the expected or incoming bytes independently of the driver. Vlan is the whole 16-bit tag
// value, with the priority in its top three bits, and -1 leaves the tag out. Nothing is padded, so
// that tests can make frames that are too short.
Bytes
EtherFrame (const UINT8 *Destination, const UINT8 *Source, UINT16 Type, const Bytes &Payload, int Vlan = -1)
{
  Bytes Frame (Destination, Destination + 6);
  Frame.insert (Frame.end (), Source, Source + 6);
  if (Vlan >= 0) {
    Frame.push_back (0x81);
    Frame.push_back (0x00);
    Frame.push_back ((UINT8)(Vlan >> 8));
    Frame.push_back ((UINT8)Vlan);
  }
  // The type goes high byte first, as on the wire: 0x0806 becomes 08 06.
  Frame.push_back ((UINT8)(Type >> 8));
  Frame.push_back ((UINT8)Type);
  Frame.insert (Frame.end (), Payload.begin (), Payload.end ());
  return Frame;
}

// A frame as it goes on the wire: padded to the Ethernet minimum.
Bytes
Padded (Bytes Frame)
{
  // 60 bytes is the minimum without the 4-byte checksum. An ARP frame is 14 + 28 = 42 bytes, so it
  // gets 18 zeros.
  if (Frame.size () < 60) {
    Frame.resize (60, 0);
  }
  return Frame;
}

// Operation 1 is a request and 2 a reply. The fixed part says Ethernet, IPv4 and address lengths 6
// and 4; with the addresses it makes 8 + 6 + 4 + 6 + 4 = 28 bytes.
Bytes
ArpPacket (UINT16 Operation, const UINT8 *SenderMac, const UINT8 *SenderIp, const UINT8 *TargetMac, const UINT8 *TargetIp)
{
  Bytes Packet = { 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, (UINT8)Operation };
  Packet.insert (Packet.end (), SenderMac, SenderMac + 6);
  Packet.insert (Packet.end (), SenderIp, SenderIp + 4);
  Packet.insert (Packet.end (), TargetMac, TargetMac + 6);
  Packet.insert (Packet.end (), TargetIp, TargetIp + 4);
  return Packet;
}

// The defaults suit an ordinary protocol's child: its own unicast frames and broadcasts of one
// type. Type 0 lets every type through.
constexpr EFI_MANAGED_NETWORK_CONFIG_DATA
Filter (UINT16 Type, BOOLEAN Unicast = TRUE, BOOLEAN Broadcast = TRUE, BOOLEAN Multicast = FALSE, BOOLEAN Promiscuous = FALSE)
{
  EFI_MANAGED_NETWORK_CONFIG_DATA Config = {};
  Config.ProtocolTypeFilter       = Type;
  Config.EnableUnicastReceive     = Unicast;
  Config.EnableBroadcastReceive   = Broadcast;
  Config.EnableMulticastReceive   = Multicast;
  Config.EnablePromiscuousReceive = Promiscuous;
  return Config;
}

// Deferred calls queued by token notifications, recorded in order.
std::vector<std::string> gDpcLog;

// Context is a string literal in each use, so the pointer is still good when the call runs later.
VOID EFIAPI RecordDpc (VOID *Context) { gDpcLog.push_back ((const char *)Context); }
// The notification only queues the call. An entry in gDpcLog therefore shows that the queue was
// dispatched as well as that the event was signaled.
VOID EFIAPI QueueFromNotify (EFI_EVENT, VOID *Context) { LinkQueueDpc (&gLinkDpc, TPL_CALLBACK, RecordDpc, Context); }

// One managed network child with its receive token.
struct CHILD {
  EFI_HANDLE                            Handle = nullptr;
  EFI_MANAGED_NETWORK_PROTOCOL         *Mnp    = nullptr;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN  Token  = {};
  std::vector<Bytes>                    Got;   // the payloads received, in order
};

// Receives without end: each completed frame posts the token again. A cancelled token has the
// status EFI_ABORTED and is not posted again, so after a Cancel the child has no token and its
// frames queue.
VOID EFIAPI
ChildReceived (EFI_EVENT, VOID *Context)
{
  CHILD *Child = (CHILD *)Context;
  if (Child->Token.Status == EFI_SUCCESS && Child->Token.Packet.RxData != nullptr) {
    EFI_MANAGED_NETWORK_RECEIVE_DATA *Rx = Child->Token.Packet.RxData;
    // The payload is copied first, since the data belongs to the driver again once RecycleEvent is
    // signaled.
    Child->Got.emplace_back ((UINT8 *)Rx->PacketData, (UINT8 *)Rx->PacketData + Rx->DataLength);
    gBS->SignalEvent (Rx->RecycleEvent);
    // Cleared before the token goes back, so that a later completion without data can't be taken
    // for this frame.
    Child->Token.Packet.RxData = nullptr;
    Child->Mnp->Receive (Child->Mnp, &Child->Token);   // the next one at once
  }
}

class LinkTest : public ::testing::Test {
protected:
  FAKE_NIC   Nic;
  EFI_HANDLE NicHandle = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *NicPath = nullptr;
  std::vector<CHILD *> Children;

  // Builds a new core for each test, with the fake NIC on its own handle and the drivers connected
  // to it. What a test changes in the NIC's mode afterwards is seen by the driver only when it
  // reads the mode again.
  void SetUp () override {
    hostfw::Options Opts;
    Opts.Strict = true;
    // Time moves only as the code stalls, so a test can pass seconds of time-outs without really
    // waiting.
    Opts.Clock  = hostfw::ClockMode::Virtual;
    hostfw::CoreInitialize (Opts);
    hostfw::FirmwareGlobalsSet ();
    hostfw::DebugPortInstall ();
    hostfw::RuntimeInstall ();
    gNic = &Nic;
    // The null slots are functions the fake does not provide; a driver change that calls one of
    // them crashes the test.
    Nic.Snp = { EFI_SIMPLE_NETWORK_PROTOCOL_REVISION, SnpStart, SnpStop, SnpInitialize, nullptr, SnpShutdown,
                SnpReceiveFilters, nullptr, nullptr, nullptr, nullptr, SnpGetStatus, SnpTransmit, SnpReceive, nullptr,
                &Nic.Mode };
    Nic.Mode.HwAddressSize       = 6;
    Nic.Mode.MediaHeaderSize     = 14;
    Nic.Mode.MaxPacketSize       = 1500;
    Nic.Mode.IfType              = 1;
    // Up to eight multicast addresses fit the hardware filter.
    Nic.Mode.MaxMCastFilterCount = 8;
    // All five receive filter bits: unicast, multicast, broadcast, promiscuous and promiscuous
    // multicast.
    Nic.Mode.ReceiveFilterMask   = 0x1F;
    Nic.Mode.MediaPresent        = TRUE;
    memcpy (Nic.Mode.CurrentAddress.Addr, kOurMac, 6);
    memcpy (Nic.Mode.PermanentAddress.Addr, kOurMac, 6);
    memcpy (Nic.Mode.BroadcastAddress.Addr, kBroadcast, 6);
    // The VLAN test looks for this same text with "/Vlan(5)" after it, so the two have to change
    // together.
    NicPath = DevicePathFromText (u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)");
    ASSERT_NE (NicPath, nullptr);
    ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&NicHandle, &gEfiSimpleNetworkProtocolGuid, &Nic.Snp,
                                                       &gEfiDevicePathProtocolGuid, NicPath, nullptr),
               EFI_SUCCESS);
    ASSERT_EQ (LinkInstallDrivers (gImageHandle), EFI_SUCCESS);
    // The recursive connect is what lets ARP bind too: it sits on the managed network's binding,
    // which exists only once the first driver has started.
    ASSERT_EQ (gBS->ConnectController (NicHandle, nullptr, nullptr, TRUE), EFI_SUCCESS);
    // The log is global and would otherwise carry entries over from the test before.
    gDpcLog.clear ();
  }

  void TearDown () override {
    for (CHILD *Child : Children) {
      delete Child;
    }
    hostfw::CoreTeardown ();
    // The services are gone with the core, so the pointers are cleared until the next SetUp fills
    // them.
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }

  // Gives nullptr when the handle lacks the protocol, which some tests use to check that one is
  // gone.
  template <typename T> T *Protocol (EFI_HANDLE Handle, EFI_GUID *Guid) {
    VOID *Interface = nullptr;
    return EFI_ERROR (gBS->HandleProtocol (Handle, Guid, &Interface)) ? nullptr : (T *)Interface;
  }

  // Makes, configures and arms a child. Its token is posted already on return, so frames go
  // straight to Got. A test that needs them queued cancels the token first.
  CHILD *NewChild (EFI_HANDLE Service, EFI_MANAGED_NETWORK_CONFIG_DATA Config) {
    CHILD *Child = new CHILD;
    // Listed at once, so that TearDown frees it even if a later step fails.
    Children.push_back (Child);
    auto *Sb = Protocol<EFI_SERVICE_BINDING_PROTOCOL> (Service, &gEfiManagedNetworkServiceBindingProtocolGuid);
    EXPECT_NE (Sb, nullptr);
    EXPECT_EQ (Sb->CreateChild (Sb, &Child->Handle), EFI_SUCCESS);
    Child->Mnp = Protocol<EFI_MANAGED_NETWORK_PROTOCOL> (Child->Handle, &gEfiManagedNetworkProtocolGuid);
    EXPECT_EQ (Child->Mnp->Configure (Child->Mnp, &Config), EFI_SUCCESS);
    EXPECT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ChildReceived, Child, &Child->Token.Event), EFI_SUCCESS);
    EXPECT_EQ (Child->Mnp->Receive (Child->Mnp, &Child->Token), EFI_SUCCESS);
    return Child;
  }

  // Lets 50 ms of virtual time pass: the poll and ARP timers run.
  void Wait (UINTN Milliseconds = 50) { gBS->Stall (Milliseconds * 1000); }

  // The transmit data, the address and the token are all locals, so this works only because the
  // frame is complete when Transmit returns; the check of Token.Status below holds the driver to
  // that.
  EFI_STATUS Send (CHILD *Child, const UINT8 *Destination, UINT16 Type, const Bytes &Payload) {
    EFI_MANAGED_NETWORK_TRANSMIT_DATA    TxData = {};
    EFI_MAC_ADDRESS                      Mac    = {};
    memcpy (Mac.Addr, Destination, 6);
    TxData.DestinationAddress              = &Mac;
    TxData.ProtocolType                    = Type;
    TxData.DataLength                      = (UINT32)Payload.size ();
    TxData.FragmentCount                   = 1;
    TxData.FragmentTable[0].FragmentLength = (UINT32)Payload.size ();
    TxData.FragmentTable[0].FragmentBuffer = (VOID *)Payload.data ();
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token = {};
    // Each signaled token leaves "sent" in gDpcLog, once its deferred call has been dispatched.
    EXPECT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, QueueFromNotify, (VOID *)"sent", &Token.Event), EFI_SUCCESS);
    Token.Packet.TxData = &TxData;
    EFI_STATUS Status   = Child->Mnp->Transmit (Child->Mnp, &Token);
    if (!EFI_ERROR (Status)) {
      EXPECT_EQ (Token.Status, EFI_SUCCESS);
    }
    // A refused transmit closes its event here too, as the status is returned only afterwards.
    gBS->CloseEvent (Token.Event);
    return Status;
  }
};

// ---- Deferred calls ------------------------------------------------------------------------------

const char *const kHigh = "high", *const kNotify = "notify", *const kCallback = "callback", *const kApp = "application";

TEST_F (LinkTest, DeferredCallsRunHighestLevelFirstAndOnlyAtOrAboveTheCaller) {
  auto *Dpc = Protocol<EFI_DPC_PROTOCOL> (nullptr, &gEfiDpcProtocolGuid);
  ASSERT_EQ (gBS->LocateProtocol (&gEfiDpcProtocolGuid, nullptr, (VOID **)&Dpc), EFI_SUCCESS);
  // With nothing queued there is nothing to run, and the dispatcher says so.
  EXPECT_EQ (Dpc->DispatchDpc (Dpc), EFI_NOT_FOUND);
  EXPECT_EQ (Dpc->QueueDpc (Dpc, TPL_CALLBACK, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Dpc->QueueDpc (Dpc, TPL_HIGH_LEVEL + 1, RecordDpc, (VOID *)kHigh), EFI_INVALID_PARAMETER);
  // Queued neither in rising nor in falling order, so the expected log can come only from sorting
  // by level.
  ASSERT_EQ (Dpc->QueueDpc (Dpc, TPL_APPLICATION, RecordDpc, (VOID *)kApp), EFI_SUCCESS);
  ASSERT_EQ (Dpc->QueueDpc (Dpc, TPL_CALLBACK, RecordDpc, (VOID *)kCallback), EFI_SUCCESS);
  ASSERT_EQ (Dpc->QueueDpc (Dpc, TPL_HIGH_LEVEL, RecordDpc, (VOID *)kHigh), EFI_SUCCESS);
  ASSERT_EQ (Dpc->QueueDpc (Dpc, TPL_NOTIFY, RecordDpc, (VOID *)kNotify), EFI_SUCCESS);
  // At TPL_CALLBACK a dispatch runs only calls of that level or above, so three of the four run
  // and the application's stays queued.
  EFI_TPL Old = gBS->RaiseTPL (TPL_CALLBACK);
  EXPECT_EQ (Dpc->DispatchDpc (Dpc), EFI_SUCCESS);
  gBS->RestoreTPL (Old);
  EXPECT_EQ (gDpcLog, (std::vector<std::string>{ kHigh, kNotify, kCallback }));
  // Back at the application level, the remaining call runs too.
  EXPECT_EQ (Dpc->DispatchDpc (Dpc), EFI_SUCCESS);
  EXPECT_EQ (gDpcLog.back (), kApp);
  // More calls than one batch of entries, queued at the highest level.
  Old = gBS->RaiseTPL (TPL_NOTIFY);
  for (int Index = 0; Index < 200; Index++) {
    ASSERT_EQ (Dpc->QueueDpc (Dpc, TPL_NOTIFY, RecordDpc, (VOID *)kNotify), EFI_SUCCESS);
  }
  gBS->RestoreTPL (Old);
  // Cleared after the queuing, so the 200 entries counted below come from the one dispatch that
  // follows.
  gDpcLog.clear ();
  EXPECT_EQ (Dpc->DispatchDpc (Dpc), EFI_SUCCESS);
  EXPECT_EQ (gDpcLog.size (), 200u);
}

TEST_F (LinkTest, BothDriversAreNamedInEnglish) {
  auto *Mnp = Protocol<EFI_COMPONENT_NAME2_PROTOCOL> (gMnpDriverBinding.DriverBindingHandle, &gEfiComponentName2ProtocolGuid);
  auto *Arp = Protocol<EFI_COMPONENT_NAME_PROTOCOL> (gArpDriverBinding.DriverBindingHandle, &gEfiComponentNameProtocolGuid);
  ASSERT_NE (Mnp, nullptr);
  ASSERT_NE (Arp, nullptr);
  CHAR16 *Name = nullptr;
  // The newer protocol takes the short language code "en" and the older one the three-letter
  // "eng"; each driver is asked through one of them.
  ASSERT_EQ (Mnp->GetDriverName (Mnp, (CHAR8 *)"en", &Name), EFI_SUCCESS);
  EXPECT_EQ (std::u16string (Name), u"Managed Network Driver");
  ASSERT_EQ (Arp->GetDriverName (Arp, (CHAR8 *)"eng", &Name), EFI_SUCCESS);
  EXPECT_EQ (std::u16string (Name), u"ARP Network Service Driver");
  EXPECT_EQ (Mnp->GetDriverName (Mnp, (CHAR8 *)"fr", &Name), EFI_UNSUPPORTED);
}

// ---- Managed network ---------------------------------------------------------------------------------

TEST_F (LinkTest, ChildrenGetOnlyTheFramesTheirFiltersSelect) {
  CHILD *Ip  = NewChild (NicHandle, Filter (0x0800));
  CHILD *All = NewChild (NicHandle, Filter (0, TRUE, FALSE));   // every type, unicast only
  CHILD *Promiscuous = NewChild (NicHandle, Filter (0x88B5, FALSE, FALSE, FALSE, TRUE));
  // A unicast address that is not the NIC's. Only a promiscuous child may see frames sent to it.
  const UINT8 kOther[6] = { 0x02, 0x99, 0x99, 0x99, 0x99, 0x99 };
  // The lowest bit of the first byte is set, which makes it a group address.
  const UINT8 kGroup[6] = { 0x01, 0x00, 0x5E, 0x00, 0x00, 0x01 };
  struct { const UINT8 *Destination; UINT16 Type; UINT8 Mark; } Frames[] = {
    { kOurMac, 0x0800, 1 }, { kBroadcast, 0x0800, 2 }, { kOurMac, 0x0806, 3 }, { kOther, 0x0800, 4 },
    { kGroup, 0x0800, 5 }, { kOther, 0x88B5, 6 }, { kBroadcast, 0x88B5, 7 },
  };
  // The mark fills the payload, so its first byte tells which frame reached a child.
  for (const auto &Frame : Frames) {
    Nic.Inbox.push_back (EtherFrame (Frame.Destination, kPeerMac, Frame.Type, Bytes (46, Frame.Mark)));
  }
  Wait ();
  auto Marks = [] (CHILD *Child) {
    std::vector<int> Result;
    for (const Bytes &Payload : Child->Got) {
      Result.push_back (Payload[0]);
    }
    return Result;
  };
  // Frame 4 is for another station and 5 for a group not joined, so only the NIC's own unicast and
  // the broadcast of type 0x0800 remain.
  EXPECT_EQ (Marks (Ip), (std::vector<int>{ 1, 2 }));
  // Every type is taken, but the broadcasts 2 and 7 are not, because this child has broadcast off.
  EXPECT_EQ (Marks (All), (std::vector<int>{ 1, 3 }));
  // Promiscuous lifts the address filter only: 6 for a stranger arrives, but frames of other types
  // still do not.
  EXPECT_EQ (Marks (Promiscuous), (std::vector<int>{ 6, 7 }));
  EXPECT_EQ (MnpOutstandingFrames (), 0u) << "every recycled frame is freed";
  // A group frame reaches a child only once it joined the group.
  CHILD *Group = NewChild (NicHandle, Filter (0x0800, TRUE, FALSE, TRUE));
  EFI_MAC_ADDRESS Mac = {};
  memcpy (Mac.Addr, kGroup, 6);
  // The multicast flag is on, but the group is not joined yet, so frame 8 must not arrive, even
  // later.
  Nic.Inbox.push_back (EtherFrame (kGroup, kPeerMac, 0x0800, Bytes (46, 8)));
  Wait ();
  EXPECT_TRUE (Group->Got.empty ());
  EXPECT_EQ (Group->Mnp->Groups (Group->Mnp, TRUE, &Mac), EFI_SUCCESS);
  EXPECT_EQ (Group->Mnp->Groups (Group->Mnp, TRUE, &Mac), EFI_ALREADY_STARTED);
  // Joining also reaches the hardware: the driver gives the NIC the one address and turns its
  // multicast filter on.
  EXPECT_EQ (Nic.Mode.MCastFilterCount, 1u);
  EXPECT_NE (Nic.Mode.ReceiveFilterSetting & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST, 0u);
  Nic.Inbox.push_back (EtherFrame (kGroup, kPeerMac, 0x0800, Bytes (46, 9)));
  Wait ();
  EXPECT_EQ (Marks (Group), (std::vector<int>{ 9 }));
  EXPECT_EQ (Group->Mnp->Groups (Group->Mnp, FALSE, &Mac), EFI_SUCCESS);
  EXPECT_EQ (Group->Mnp->Groups (Group->Mnp, FALSE, &Mac), EFI_NOT_FOUND);
  // The NIC's own address begins with 0x52, whose lowest bit is clear. It is no group address and
  // can't be joined.
  EXPECT_EQ (Group->Mnp->Groups (Group->Mnp, TRUE, (EFI_MAC_ADDRESS *)&Nic.Mode.CurrentAddress), EFI_INVALID_PARAMETER);
}

// Frames wait in a child's queue for its receive time-out of the poll timer's clock, however often
// the child polls meanwhile.
TEST_F (LinkTest, QueuedFramesAgeByTimeNotByPolls) {
  EFI_MANAGED_NETWORK_CONFIG_DATA Config = Filter (0x0800);
  Config.ReceivedQueueTimeoutValue       = 1000000;   // 1 s
  CHILD *Ip = NewChild (NicHandle, Config);
  ASSERT_EQ (Ip->Mnp->Cancel (Ip->Mnp, &Ip->Token), EFI_SUCCESS);   // frames now queue
  Nic.Inbox.push_back (EtherFrame (kOurMac, kPeerMac, 0x0800, Bytes (46, 1)));
  // Nothing stalls in this loop, so the virtual clock stands still. If polls counted as time, 500
  // of them would use up the time-out.
  for (int Poll = 0; Poll < 500; Poll++) {
    Ip->Mnp->Poll (Ip->Mnp);
  }
  // With 20 ms gone out of the 1 s, the frame still has to be there.
  Wait (20);
  ASSERT_EQ (Ip->Mnp->Receive (Ip->Mnp, &Ip->Token), EFI_SUCCESS);
  Wait (20);
  ASSERT_EQ (Ip->Got.size (), 1u) << "500 polls in no time dropped the queued frame";
  // The time-out itself still holds: a frame queued longer than 1 s is dropped.
  ASSERT_EQ (Ip->Mnp->Cancel (Ip->Mnp, &Ip->Token), EFI_SUCCESS);
  Nic.Inbox.push_back (EtherFrame (kOurMac, kPeerMac, 0x0800, Bytes (46, 2)));
  // 1200 ms is past the 1 s, so the second frame is dropped before a token asks for it.
  Wait (1200);
  ASSERT_EQ (Ip->Mnp->Receive (Ip->Mnp, &Ip->Token), EFI_SUCCESS);
  Wait (20);
  EXPECT_EQ (Ip->Got.size (), 1u);
  // Dropping a frame from the queue has to free it just as recycling does.
  EXPECT_EQ (MnpOutstandingFrames (), 0u);
}

// A peer's burst of a whole TCP window (128 KiB in full-size segments, with room to spare) waits
// for a child that takes its frames a token at a time: none is dropped (a queue of 64 lost a third
// of it, and TCP crawled through retransmissions).
TEST_F (LinkTest, QueueHoldsAWindowsBurst) {
  EFI_MANAGED_NETWORK_CONFIG_DATA Config = Filter (0x0800);
  CHILD *Ip = NewChild (NicHandle, Config);
  ASSERT_EQ (Ip->Mnp->Cancel (Ip->Mnp, &Ip->Token), EFI_SUCCESS);   // frames now queue
  // 131072 / 1428 is 91 whole segments, and 40 to spare make 131 frames, about twice the 64 of the
  // shorter queue.
  const UINT32 Burst = (128 * 1024) / 1428 + 40;
  for (UINT32 Index = 0; Index < Burst; Index++) {
    // The payload is the largest the NIC allows, and its first byte is the frame's number; 131
    // stays below 256, so no number occurs twice.
    Nic.Inbox.push_back (EtherFrame (kOurMac, kPeerMac, 0x0800, Bytes (1500, (UINT8)Index)));
  }
  // The child has no token in this time, so the whole burst has to go from the NIC into its queue.
  Wait (20);
  ASSERT_EQ (Ip->Mnp->Receive (Ip->Mnp, &Ip->Token), EFI_SUCCESS);   // reposted at each completion
  Wait (50);
  ASSERT_EQ (Ip->Got.size (), Burst);
  for (UINT32 Index = 0; Index < Burst; Index++) {
    EXPECT_EQ (Ip->Got[Index][0], (UINT8)Index) << "frame " << Index << " out of order";
  }
}

TEST_F (LinkTest, GroupsAndMulticastMapping) {
  CHILD *Child = NewChild (NicHandle, Filter (0x0800, TRUE, TRUE, TRUE));
  struct { BOOLEAN Ipv6; std::vector<UINT8> Ip; EFI_STATUS Status; std::vector<UINT8> Mac; } Cases[] = {
    { FALSE, { 224, 0, 0, 1 }, EFI_SUCCESS, { 0x01, 0x00, 0x5E, 0x00, 0x00, 0x01 } },
    { FALSE, { 239, 255, 130, 7 }, EFI_SUCCESS, { 0x01, 0x00, 0x5E, 0x7F, 0x82, 0x07 } },
    { FALSE, { 127, 10, 0, 1 }, EFI_INVALID_PARAMETER, {} },
    { TRUE, { 0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0x12, 0x34, 0x56 }, EFI_SUCCESS, { 0x33, 0x33, 0xFF, 0x12, 0x34, 0x56 } },
    { TRUE, { 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }, EFI_INVALID_PARAMETER, {} },
  };
  for (const auto &Case : Cases) {
    EFI_IP_ADDRESS  Ip  = {};
    EFI_MAC_ADDRESS Mac = {};
    // Copies 4 or 16 bytes, so the same union serves both families.
    memcpy (&Ip, Case.Ip.data (), Case.Ip.size ());
    EXPECT_EQ (Child->Mnp->McastIpToMac (Child->Mnp, Case.Ipv6, &Ip, &Mac), Case.Status);
    if (Case.Status == EFI_SUCCESS) {
      EXPECT_EQ (Bytes (Mac.Addr, Mac.Addr + 6), Case.Mac);
    }
  }
}

TEST_F (LinkTest, TokensCompleteThroughDeferredCallsWithoutAnExplicitDispatch) {
  // Set up by hand, since NewChild would configure the child and post a token, and the state
  // before that is tested here.
  CHILD *Child = new CHILD;
  Children.push_back (Child);
  auto *Sb = Protocol<EFI_SERVICE_BINDING_PROTOCOL> (NicHandle, &gEfiManagedNetworkServiceBindingProtocolGuid);
  ASSERT_EQ (Sb->CreateChild (Sb, &Child->Handle), EFI_SUCCESS);
  Child->Mnp = Protocol<EFI_MANAGED_NETWORK_PROTOCOL> (Child->Handle, &gEfiManagedNetworkProtocolGuid);
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token = {};
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, QueueFromNotify, (VOID *)"received", &Token.Event), EFI_SUCCESS);
  EXPECT_EQ (Child->Mnp->Receive (Child->Mnp, &Token), EFI_NOT_STARTED);
  EFI_MANAGED_NETWORK_CONFIG_DATA Config = Filter (0x0800);
  EFI_SIMPLE_NETWORK_MODE         Mode   = {};
  // The call reports that the child is not configured, yet fills in the NIC's mode.
  EXPECT_EQ (Child->Mnp->GetModeData (Child->Mnp, &Config, &Mode), EFI_NOT_STARTED);
  EXPECT_EQ (Mode.MaxPacketSize, 1500u);
  // GetModeData was given Config to write to, so it is set again before it is used.
  Config = Filter (0x0800);
  ASSERT_EQ (Child->Mnp->Configure (Child->Mnp, &Config), EFI_SUCCESS);
  EXPECT_EQ (Child->Mnp->Receive (Child->Mnp, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ (Child->Mnp->Receive (Child->Mnp, &Token), EFI_SUCCESS);
  // A token that is still pending can't be posted a second time.
  EXPECT_EQ (Child->Mnp->Receive (Child->Mnp, &Token), EFI_ACCESS_DENIED);
  // A frame that came before the token waits in the queue; one after it arrives by background polling.
  Nic.Inbox.push_back (EtherFrame (kOurMac, kPeerMac, 0x0800, Bytes (46, 1)));
  Wait ();
  // Nothing in the test dispatches deferred calls, so the entry shows that the background poll
  // does it.
  ASSERT_EQ (gDpcLog, (std::vector<std::string>{ "received" }));
  EXPECT_EQ (Token.Status, EFI_SUCCESS);
  EXPECT_EQ (Token.Packet.RxData->ProtocolType, 0x0800);
  // The 14 bytes of the Ethernet header are reported apart from the 46 of data.
  EXPECT_EQ (Token.Packet.RxData->HeaderLength, 14u);
  EXPECT_EQ (Token.Packet.RxData->DataLength, 46u);
  EXPECT_EQ (memcmp (Token.Packet.RxData->SourceAddress, kPeerMac, 6), 0);
  gBS->SignalEvent (Token.Packet.RxData->RecycleEvent);
  // Cancel completes the token with EFI_ABORTED.
  ASSERT_EQ (Child->Mnp->Receive (Child->Mnp, &Token), EFI_SUCCESS);
  // Cancelling signals the token's event as well, which adds a second "received" to the log.
  EXPECT_EQ (Child->Mnp->Cancel (Child->Mnp, &Token), EFI_SUCCESS);
  EXPECT_EQ (Token.Status, EFI_ABORTED);
  EXPECT_EQ (Child->Mnp->Cancel (Child->Mnp, &Token), EFI_NOT_FOUND);
  // Poll takes a frame in at once, its token completed and its deferred call run before Poll returns.
  ASSERT_EQ (Child->Mnp->Receive (Child->Mnp, &Token), EFI_SUCCESS);
  Nic.Inbox.push_back (EtherFrame (kOurMac, kPeerMac, 0x0800, Bytes (46, 2)));
  EXPECT_EQ (Child->Mnp->Poll (Child->Mnp), EFI_SUCCESS);
  EXPECT_EQ (Token.Status, EFI_SUCCESS);
  // One entry for the first frame, one for the cancelled token and one for this frame. There is no
  // Wait before the check, so Poll itself has run the call.
  EXPECT_EQ (gDpcLog.size (), 3u);
  gBS->SignalEvent (Token.Packet.RxData->RecycleEvent);
  // Nothing is left in the inbox, and Poll reports that no frame came.
  EXPECT_EQ (Child->Mnp->Poll (Child->Mnp), EFI_NOT_READY);
  // Reset: unconfigured again; destroying the child leaves nothing behind.
  EXPECT_EQ (Child->Mnp->Configure (Child->Mnp, nullptr), EFI_SUCCESS);
  EXPECT_EQ (Child->Mnp->Poll (Child->Mnp), EFI_NOT_STARTED);
  // The child is destroyed before its token's event is closed, so the driver can't signal a closed
  // event.
  EXPECT_EQ (Sb->DestroyChild (Sb, Child->Handle), EFI_SUCCESS);
  EXPECT_EQ (MnpOutstandingFrames (), 0u);
  gBS->CloseEvent (Token.Event);
}

TEST_F (LinkTest, TransmitBuildsTheHeaderAndRefusesBadTransmitData) {
  CHILD *Child = NewChild (NicHandle, Filter (0x0800));
  // No source address is given, so the expected frame carries the NIC's own.
  ASSERT_EQ (Send (Child, kPeerMac, 0x0800, Bytes (50, 0xAB)), EFI_SUCCESS);
  EXPECT_EQ (gDpcLog, (std::vector<std::string>{ "sent" })) << "the completion's deferred call ran in Transmit";
  ASSERT_EQ (Nic.Sent.size (), 1u);
  EXPECT_EQ (Nic.Sent[0], EtherFrame (kPeerMac, kOurMac, 0x0800, Bytes (50, 0xAB)));
  // One byte more than the NIC's MaxPacketSize of 1500.
  EXPECT_EQ (Send (Child, kPeerMac, 0x0800, Bytes (1501, 0)), EFI_INVALID_PARAMETER);
  // Fragments whose lengths do not add up, an empty fragment, a caller-built header of the wrong size.
  UINT8 Data[64] = {};
  // In turn: 10 + 5 is not 20; the lengths add up, but the second fragment is empty; 15 + 15
  // matches 20 of data and 10 of header, but the media header is 14 bytes; and no data with no
  // fragment at all.
  struct { UINT32 DataLength; UINT16 HeaderLength; bool OwnHeader; UINT32 First, Second; } Cases[] = {
    { 20, 0, false, 10, 5 }, { 20, 0, false, 20, 0 }, { 20, 10, true, 15, 15 }, { 0, 0, false, 0, 0 },
  };
  for (const auto &Case : Cases) {
    // The structure ends in a table of one fragment, so the second needs extra room behind it.
    // calloc leaves the fields not set below at zero.
    EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData =
      (EFI_MANAGED_NETWORK_TRANSMIT_DATA *)calloc (1, sizeof (EFI_MANAGED_NETWORK_TRANSMIT_DATA) + sizeof (EFI_MANAGED_NETWORK_FRAGMENT_DATA));
    EFI_MAC_ADDRESS Mac = {};
    // With a header of its own, the frame already has its destination, and the separate one stays
    // null.
    TxData->DestinationAddress = Case.OwnHeader ? nullptr : &Mac;
    TxData->DataLength         = Case.DataLength;
    TxData->HeaderLength       = Case.HeaderLength;
    TxData->FragmentCount      = Case.First == 0 ? 0 : 2;
    TxData->FragmentTable[0]   = { Case.First, Data };
    TxData->FragmentTable[1]   = { Case.Second, Data };
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token = {};
    gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, QueueFromNotify, (VOID *)"bad", &Token.Event);
    Token.Packet.TxData = TxData;
    EXPECT_EQ (Child->Mnp->Transmit (Child->Mnp, &Token), EFI_INVALID_PARAMETER) << Case.DataLength << "/" << Case.First;
    gBS->CloseEvent (Token.Event);
    free (TxData);
  }
  // Still only the first good frame: none of the refused ones reached the NIC.
  EXPECT_EQ (Nic.Sent.size (), 1u);
  // A frame whose fragments carry the media header goes out as given.
  Bytes Frame = EtherFrame (kPeerMac, kOurMac, 0x88B5, Bytes (46, 7));
  EFI_MANAGED_NETWORK_TRANSMIT_DATA TxData = {};
  TxData.HeaderLength                     = 14;
  // DataLength leaves the header out: the fragment has 60 bytes, 14 of header and 46 of data.
  TxData.DataLength                       = 46;
  TxData.FragmentCount                    = 1;
  TxData.FragmentTable[0]                 = { (UINT32)Frame.size (), Frame.data () };
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token = {};
  gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, QueueFromNotify, (VOID *)"raw", &Token.Event);
  Token.Packet.TxData = &TxData;
  EXPECT_EQ (Child->Mnp->Transmit (Child->Mnp, &Token), EFI_SUCCESS);
  EXPECT_EQ (Nic.Sent.back (), Frame);
  gBS->CloseEvent (Token.Event);
}

// As U-Boot's: no receive filters, and a broadcast address left zero.
TEST_F (LinkTest, NicWithoutReceiveFiltersStillFiltersInSoftware) {
  // The driver is stopped while the mode changes, so that it starts with the zero broadcast
  // address.
  ASSERT_EQ (gBS->DisconnectController (NicHandle, nullptr, nullptr), EFI_SUCCESS);
  memset (Nic.Mode.BroadcastAddress.Addr, 0, 6);
  ASSERT_EQ (gBS->ConnectController (NicHandle, nullptr, nullptr, TRUE), EFI_SUCCESS);
  // Set before the first child is made, since a child's configuration makes the driver program the
  // filters.
  Nic.FilterAnswer = EFI_UNSUPPORTED;
  CHILD *Ip = NewChild (NicHandle, Filter (0x0800, TRUE, FALSE));
  // Taken after the first child has met the refusal. A second child must not make the driver ask
  // again.
  UINT32 Calls = Nic.FilterCalls;
  CHILD *Arp = NewChild (NicHandle, Filter (0x0806));
  EXPECT_EQ (Nic.FilterCalls, Calls) << "an unsupported NIC is asked once";
  // The child has broadcast off and the NIC filters nothing, so only the driver's own check can
  // keep this frame out.
  Nic.Inbox.push_back (EtherFrame (kBroadcast, kPeerMac, 0x0800, Bytes (46, 1)));
  Nic.Inbox.push_back (EtherFrame (kOurMac, kPeerMac, 0x0800, Bytes (46, 2)));
  Wait ();
  EXPECT_EQ (Ip->Got.size (), 1u);
  EXPECT_TRUE (Arp->Got.empty ());
  EFI_SIMPLE_NETWORK_MODE Mode = {};
  Ip->Mnp->GetModeData (Ip->Mnp, nullptr, &Mode);
  // The zero address of the NIC is replaced by the Ethernet broadcast in the mode that the
  // children see.
  EXPECT_EQ (Bytes (Mode.BroadcastAddress.Addr, Mode.BroadcastAddress.Addr + 6), Bytes (kBroadcast, kBroadcast + 6));
}

// ---- VLAN ----------------------------------------------------------------------------------------

TEST_F (LinkTest, VlanChildIsMadeAtOnceAndTagsBothWays) {
  auto *Vlan = Protocol<EFI_VLAN_CONFIG_PROTOCOL> (NicHandle, &gEfiVlanConfigProtocolGuid);
  ASSERT_NE (Vlan, nullptr);
  // 4095 is reserved by 802.1Q, and a priority has three bits, so 8 is the first value that does
  // not fit.
  EXPECT_EQ (Vlan->Set (Vlan, 4095, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Vlan->Set (Vlan, 5, 8), EFI_INVALID_PARAMETER);
  ASSERT_EQ (Vlan->Set (Vlan, 5, 3), EFI_SUCCESS);
  // The child: the NIC's path and Vlan(5), with a managed network of its own.
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromText (u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/Vlan(5)");
  EFI_DEVICE_PATH_PROTOCOL *Left = Path;
  EFI_HANDLE                VlanHandle = nullptr;
  ASSERT_EQ (gBS->LocateDevicePath (&gEfiManagedNetworkServiceBindingProtocolGuid, &Left, &VlanHandle), EFI_SUCCESS);
  // A rest of the path would mean that the NIC's own handle was found instead of the child.
  EXPECT_TRUE (IsDevicePathEnd (Left));
  EXPECT_NE (VlanHandle, NicHandle);
  EXPECT_EQ (NetLibFindVlanId (VlanHandle), 5);
  FreePool (Path);
  UINT16              Count   = 0;
  EFI_VLAN_FIND_DATA *Entries = nullptr;
  ASSERT_EQ (Vlan->Find (Vlan, nullptr, &Count, &Entries), EFI_SUCCESS);
  ASSERT_EQ (Count, 1);
  EXPECT_EQ (Entries[0].VlanId, 5);
  EXPECT_EQ (Entries[0].Priority, 3);
  FreePool (Entries);
  // Asking for one VLAN that does not exist is answered like an empty list.
  UINT16 Missing = 6;
  EXPECT_EQ (Vlan->Find (Vlan, &Missing, &Count, &Entries), EFI_NOT_FOUND);

  CHILD *Tagged   = NewChild (VlanHandle, Filter (0x0800));
  CHILD *Untagged = NewChild (NicHandle, Filter (0x0800));
  ASSERT_EQ (Send (Tagged, kPeerMac, 0x0800, Bytes (46, 1)), EFI_SUCCESS);
  ASSERT_EQ (Nic.Sent.size (), 1u);
  // The tag holds the priority in its top three bits and the ID below: 3 << 13 | 5 is 0x6005, so
  // 60 05 follows 81 00 in the frame.
  EXPECT_EQ (Nic.Sent[0], EtherFrame (kPeerMac, kOurMac, 0x0800, Bytes (46, 1), 3 << 13 | 5));
  // An incoming tag with priority 0 still belongs to VLAN 5: the child is chosen by the ID,
  // whatever priority it was made with.
  Nic.Inbox.push_back (EtherFrame (kOurMac, kPeerMac, 0x0800, Bytes (46, 2), 5));
  Nic.Inbox.push_back (EtherFrame (kOurMac, kPeerMac, 0x0800, Bytes (46, 3), 7));   // no such VLAN
  Nic.Inbox.push_back (EtherFrame (kOurMac, kPeerMac, 0x0800, Bytes (46, 4)));
  Wait ();
  ASSERT_EQ (Tagged->Got.size (), 1u);
  EXPECT_EQ (Tagged->Got[0], Bytes (46, 2)) << "the tag is taken out";
  // The child on the NIC itself sees only the untagged frame, neither VLAN 5's nor that of the
  // unknown VLAN 7.
  ASSERT_EQ (Untagged->Got.size (), 1u);
  EXPECT_EQ (Untagged->Got[0][0], 4);

  // The list is kept: a new start of the driver finds VLAN 5 again.
  ASSERT_EQ (gBS->DisconnectController (NicHandle, nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ (gBS->ConnectController (NicHandle, nullptr, nullptr, TRUE), EFI_SUCCESS);
  // The disconnect took the old interface away, so it has to be fetched again from the handle.
  Vlan = Protocol<EFI_VLAN_CONFIG_PROTOCOL> (NicHandle, &gEfiVlanConfigProtocolGuid);
  ASSERT_EQ (Vlan->Find (Vlan, nullptr, &Count, &Entries), EFI_SUCCESS);
  // Set was not called after the restart, so this VLAN can come only from the saved variable.
  EXPECT_EQ (Count, 1);
  FreePool (Entries);
  EXPECT_EQ (Vlan->Remove (Vlan, 5), EFI_SUCCESS);
  EXPECT_EQ (Vlan->Remove (Vlan, 5), EFI_NOT_FOUND);
  EXPECT_EQ (Vlan->Find (Vlan, nullptr, &Count, &Entries), EFI_NOT_FOUND);
}

// ---- ARP -------------------------------------------------------------------------------------------

class ArpTest : public LinkTest {
protected:
  EFI_HANDLE        ArpHandle = nullptr;
  EFI_ARP_PROTOCOL *Arp       = nullptr;

  // Adds an ARP child configured for kOurIp to the base fixture. No managed network child is made,
  // so the tests that follow show ARP working with no other user on the NIC.
  void SetUp () override {
    LinkTest::SetUp ();
    auto *Sb = Protocol<EFI_SERVICE_BINDING_PROTOCOL> (NicHandle, &gEfiArpServiceBindingProtocolGuid);
    ASSERT_NE (Sb, nullptr) << "ARP binds to the managed network's handle";
    ASSERT_EQ (Sb->CreateChild (Sb, &ArpHandle), EFI_SUCCESS);
    Arp = Protocol<EFI_ARP_PROTOCOL> (ArpHandle, &gEfiArpProtocolGuid);
    // IPv4 addresses of 4 bytes; the zeros choose the driver's default time-outs and retry count.
    EFI_ARP_CONFIG_DATA Config = { 0x0800, 4, (VOID *)kOurIp, 0, 0, 0 };
    ASSERT_EQ (Arp->Configure (Arp, &Config), EFI_SUCCESS);
  }
};

TEST_F (ArpTest, RequestResolvesThroughTheWireAndCachesTheAnswer) {
  UINT8 Mac[6] = {};
  // Without an event the call does not wait, but it does send the request, as the next line
  // checks.
  EXPECT_EQ (Arp->Request (Arp, (VOID *)kPeerIp, nullptr, Mac), EFI_NOT_READY);
  ASSERT_EQ (Nic.Sent.size (), 1u);
  const UINT8 kZero[6] = {};
  // The target's hardware address is zero because it is what is being asked for. The 42 bytes are
  // padded to 60.
  EXPECT_EQ (Nic.Sent[0], Padded (EtherFrame (kBroadcast, kOurMac, 0x0806, ArpPacket (1, kOurMac, kOurIp, kZero, kPeerIp))));
  EFI_EVENT Resolved = nullptr;
  ASSERT_EQ (gBS->CreateEvent (0, TPL_NOTIFY, nullptr, nullptr, &Resolved), EFI_SUCCESS);
  EXPECT_EQ (Arp->Request (Arp, (VOID *)kPeerIp, Resolved, Mac), EFI_NOT_READY);
  EXPECT_EQ (Nic.Sent.size (), 1u) << "one request on the wire per address";
  Nic.Inbox.push_back (EtherFrame (kOurMac, kPeerMac, 0x0806, ArpPacket (2, kPeerMac, kPeerIp, kOurMac, kOurIp)));
  Wait ();
  // The address is in Mac by the time the event is signaled, so the waiting code may read it right
  // away.
  EXPECT_EQ (gBS->CheckEvent (Resolved), EFI_SUCCESS);
  EXPECT_EQ (Bytes (Mac, Mac + 6), Bytes (kPeerMac, kPeerMac + 6));
  UINT8 Again[6] = {};
  // The first request would have left a second frame in Sent if the answer had not been cached.
  EXPECT_EQ (Arp->Request (Arp, (VOID *)kPeerIp, nullptr, Again), EFI_SUCCESS);
  EXPECT_EQ (memcmp (Again, kPeerMac, 6), 0);
  // Broadcast and multicast need no resolution.
  const UINT8 kAll[4] = { 255, 255, 255, 255 }, kGroup[4] = { 224, 0, 0, 1 };
  EXPECT_EQ (Arp->Request (Arp, (VOID *)kAll, nullptr, Again), EFI_SUCCESS);
  EXPECT_EQ (memcmp (Again, kBroadcast, 6), 0);
  EXPECT_EQ (Arp->Request (Arp, (VOID *)kGroup, nullptr, Again), EFI_SUCCESS);
  EXPECT_EQ (Again[0], 0x01);
  // Find lists the entry, Delete removes it.
  UINT32 Length = 0, Count = 0;
  EFI_ARP_FIND_DATA *Entries = nullptr;
  ASSERT_EQ (Arp->Find (Arp, TRUE, (VOID *)kPeerIp, &Length, &Count, &Entries, FALSE), EFI_SUCCESS);
  EXPECT_EQ (Count, 1u);
  // One entry is the fixed structure, then 4 bytes of IP address and 6 of MAC address, which is
  // where the 10 comes from. The MAC address therefore begins 4 bytes behind the structure.
  EXPECT_EQ (Length, sizeof (EFI_ARP_FIND_DATA) + 10);
  EXPECT_EQ (memcmp ((UINT8 *)Entries + sizeof (EFI_ARP_FIND_DATA) + 4, kPeerMac, 6), 0);
  FreePool (Entries);
  EXPECT_EQ (Arp->Delete (Arp, TRUE, (VOID *)kPeerIp), EFI_SUCCESS);
  // Entries may be null when only the lengths or the existence matter.
  EXPECT_EQ (Arp->Find (Arp, TRUE, (VOID *)kPeerIp, &Length, &Count, nullptr, FALSE), EFI_NOT_FOUND);
  gBS->CloseEvent (Resolved);
}

TEST_F (ArpTest, RequestsForOurStationsAreAnswered) {
  // A second child with another station address: both are answered.
  auto *Sb = Protocol<EFI_SERVICE_BINDING_PROTOCOL> (NicHandle, &gEfiArpServiceBindingProtocolGuid);
  EFI_HANDLE Second = nullptr;
  ASSERT_EQ (Sb->CreateChild (Sb, &Second), EFI_SUCCESS);
  auto *Other = Protocol<EFI_ARP_PROTOCOL> (Second, &gEfiArpProtocolGuid);
  const UINT8 kSecondIp[4] = { 127, 10, 0, 3 }, kStranger[4] = { 127, 10, 0, 9 };
  EFI_ARP_CONFIG_DATA Config = { 0x0800, 4, (VOID *)kSecondIp, 0, 0, 0 };
  ASSERT_EQ (Other->Configure (Other, &Config), EFI_SUCCESS);
  // Configuring with null resets the child, and it can then be configured afresh.
  EXPECT_EQ (Other->Configure (Other, nullptr), EFI_SUCCESS);
  ASSERT_EQ (Other->Configure (Other, &Config), EFI_SUCCESS);
  Config.StationAddress = (VOID *)kOurIp;
  // The station address of a configured child can't be changed without such a reset. The refused
  // call leaves kSecondIp in force, as the second answer below shows.
  EXPECT_EQ (Other->Configure (Other, &Config), EFI_ACCESS_DENIED);
  const UINT8 kZero[6] = {};
  // Three broadcast requests, for both stations and for an address nobody here has.
  for (const UINT8 *Target : { kOurIp, kSecondIp, kStranger }) {
    Nic.Inbox.push_back (EtherFrame (kBroadcast, kPeerMac, 0x0806, ArpPacket (1, kPeerMac, kPeerIp, kZero, Target)));
  }
  Wait ();
  ASSERT_EQ (Nic.Sent.size (), 2u) << "no answer for an address that is not ours";
  // The answer goes to the asker alone and not to the broadcast address, with the asker as its
  // target.
  EXPECT_EQ (Nic.Sent[0], Padded (EtherFrame (kPeerMac, kOurMac, 0x0806, ArpPacket (2, kOurMac, kOurIp, kPeerMac, kPeerIp))));
  EXPECT_EQ (Nic.Sent[1], Padded (EtherFrame (kPeerMac, kOurMac, 0x0806, ArpPacket (2, kOurMac, kSecondIp, kPeerMac, kPeerIp))));
  // The asker was learnt.
  UINT8 Mac[6] = {};
  // Success without an event means that the address was in the cache, though this side had not
  // asked for it.
  EXPECT_EQ (Arp->Request (Arp, (VOID *)kPeerIp, nullptr, Mac), EFI_SUCCESS);
  EXPECT_EQ (memcmp (Mac, kPeerMac, 6), 0);
}

TEST_F (ArpTest, FailureAndCancelSignalWithTheAddressLeftZero) {
  EFI_EVENT Failed = nullptr, Cancelled = nullptr;
  ASSERT_EQ (gBS->CreateEvent (0, TPL_NOTIFY, nullptr, nullptr, &Failed), EFI_SUCCESS);
  ASSERT_EQ (gBS->CreateEvent (0, TPL_NOTIFY, nullptr, nullptr, &Cancelled), EFI_SUCCESS);
  UINT8 Mac[6] = {}, Other[6] = {};
  const UINT8 kAbsent[4] = { 127, 10, 0, 77 }, kLater[4] = { 127, 10, 0, 78 };
  EXPECT_EQ (Arp->Request (Arp, (VOID *)kAbsent, Failed, Mac), EFI_NOT_READY);
  EXPECT_EQ (Arp->Request (Arp, (VOID *)kLater, Cancelled, Other), EFI_NOT_READY);
  // An address without the event does not tell which request is meant, so it is refused.
  EXPECT_EQ (Arp->Cancel (Arp, (VOID *)kLater, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Arp->Cancel (Arp, (VOID *)kLater, Cancelled), EFI_SUCCESS);
  // Cancelling signals the event, so whoever waits on it is released.
  EXPECT_EQ (gBS->CheckEvent (Cancelled), EFI_SUCCESS);
  EXPECT_EQ (Arp->Cancel (Arp, (VOID *)kLater, Cancelled), EFI_NOT_FOUND);
  Wait (500);
  // Half a second is too short for all retries, so the request is still open. Failure may be
  // reported only after the last one.
  EXPECT_EQ (gBS->CheckEvent (Failed), EFI_NOT_READY);
  Wait (3000);
  EXPECT_EQ (gBS->CheckEvent (Failed), EFI_SUCCESS);
  // The signal is the same as for an answer. The address left at zero is how the caller tells them
  // apart.
  EXPECT_EQ (Bytes (Mac, Mac + 6), Bytes (6, 0));
  size_t Requests = 0;
  for (const Bytes &Frame : Nic.Sent) {
    // The target's IP address is at 14 + 24 = 38: the Ethernet header, then 8 fixed bytes and 6 +
    // 4 + 6 of addresses. The length of 42 guards the compare, and requests for kLater are not
    // counted.
    Requests += Frame.size () >= 42 && memcmp (&Frame[38], kAbsent, 4) == 0;
  }
  // The first request and its repeats.
  EXPECT_EQ (Requests, 1 + ARP_DEFAULT_RETRY_COUNT);
  gBS->CloseEvent (Failed);
  gBS->CloseEvent (Cancelled);
}

TEST_F (ArpTest, StaticAndDenyEntries) {
  const UINT8 kStaticIp[4] = { 127, 10, 0, 50 }, kDenied[4] = { 127, 10, 0, 51 };
  const UINT8 kStaticMac[6] = { 0x02, 0, 0, 0, 0, 0x50 };
  UINT8 Mac[6] = {};
  // An entry that does not deny has to say which hardware address it stands for.
  EXPECT_EQ (Arp->Add (Arp, FALSE, (VOID *)kStaticIp, nullptr, 0, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Arp->Add (Arp, FALSE, (VOID *)kStaticIp, (VOID *)kStaticMac, 0, FALSE), EFI_SUCCESS);
  // The last argument, FALSE, forbids overwriting, so the first address stays, as the request
  // below shows.
  EXPECT_EQ (Arp->Add (Arp, FALSE, (VOID *)kStaticIp, (VOID *)kPeerMac, 0, FALSE), EFI_ACCESS_DENIED);
  EXPECT_EQ (Arp->Request (Arp, (VOID *)kStaticIp, nullptr, Mac), EFI_SUCCESS);
  EXPECT_EQ (memcmp (Mac, kStaticMac, 6), 0);
  EXPECT_EQ (Arp->Add (Arp, TRUE, (VOID *)kDenied, nullptr, 0, FALSE), EFI_SUCCESS);
  // A denied address fails at once instead of being asked for.
  EXPECT_EQ (Arp->Request (Arp, (VOID *)kDenied, nullptr, Mac), EFI_ACCESS_DENIED);
  // Flush keeps the static entries.
  EXPECT_EQ (Arp->Flush (Arp), EFI_NOT_FOUND);
  EXPECT_EQ (Arp->Request (Arp, (VOID *)kStaticIp, nullptr, Mac), EFI_SUCCESS);
  // Static and denied addresses are both settled without a frame on the wire.
  EXPECT_EQ (Nic.Sent.size (), 0u);
}

// ---- Malformed input -------------------------------------------------------------------------------

TEST_F (ArpTest, MalformedFramesAreDroppedAndNothingBreaks) {
  // Takes every type and every destination, so that as much of the noise as possible passes
  // through a child's queue and is recycled.
  CHILD *Everything = NewChild (NicHandle, Filter (0, TRUE, TRUE, TRUE, TRUE));
  auto *Vlan = Protocol<EFI_VLAN_CONFIG_PROTOCOL> (NicHandle, &gEfiVlanConfigProtocolGuid);
  // The VLAN has to exist, or the noise tagged with ID 5 below would be dropped before it gets to
  // a service.
  ASSERT_EQ (Vlan->Set (Vlan, 5, 0), EFI_SUCCESS);
  const UINT8 kZero[6] = {};
  Bytes Good = ArpPacket (1, kPeerMac, kPeerIp, kZero, kOurIp);
  std::vector<Bytes> Frames = {
    {}, Bytes (1, 0), Bytes (13, 0xFF), Bytes (14, 0xFF),                          // runts
    EtherFrame (kBroadcast, kPeerMac, 0x8100, {}),                                  // a tag cut off
    EtherFrame (kBroadcast, kPeerMac, 0x8100, { 0x0F }),
    EtherFrame (kBroadcast, kPeerMac, 0x0806, Bytes (Good.begin (), Good.begin () + 20)),   // a short ARP
    EtherFrame (kBroadcast, kPeerMac, 0x0806, Bytes (8, 0)),
    Bytes (1600, 0xAA),                                                            // larger than the buffer
    EtherFrame (kBroadcast, kPeerMac, 0x0806, Good, 0xFFF),                         // a VLAN nobody has
  };
  Bytes BadLengths = Good;
  // Byte 5 is the length of the software addresses. Code that trusted it would read far behind the
  // 28 bytes of the packet.
  BadLengths[5] = 200;   // a software address longer than the packet
  Frames.push_back (EtherFrame (kBroadcast, kPeerMac, 0x0806, BadLengths));
  // A fixed seed gives the same frames in each run, so a failure can be repeated.
  std::mt19937 Random (36);
  for (int Index = 0; Index < 300; Index++) {
    // Lengths from 0 to 1529, which includes runts and frames longer than the 1514 of a full
    // Ethernet frame.
    Bytes Frame (Random () % 1530);
    for (UINT8 &Byte : Frame) {
      Byte = (UINT8)Random ();
    }
    // Every third frame is tagged for VLAN 5 and every third looks like ARP, so the noise gets
    // past the type check. The rest keeps its random type.
    if (Index % 3 == 0 && Frame.size () > 18) {   // tagged noise, and ARP-looking noise
      Frame[12] = 0x81, Frame[13] = 0x00, Frame[14] = 0x00, Frame[15] = 0x05;
    } else if (Index % 3 == 1 && Frame.size () > 14) {
      Frame[12] = 0x08, Frame[13] = 0x06;
    }
    Frames.push_back (Frame);
  }
  for (const Bytes &Frame : Frames) {
    Nic.Inbox.push_back (Frame);
  }
  // At most 20 rounds of 50 ms, so a driver that stopped taking frames fails the test below
  // instead of hanging it.
  for (int Round = 0; Round < 20 && !Nic.Inbox.empty (); Round++) {
    Wait ();
  }
  EXPECT_TRUE (Nic.Inbox.empty ());
  // Every dropped or recycled frame has been freed. A leak in an error path would show here.
  EXPECT_EQ (MnpOutstandingFrames (), 0u);
  // Still working: a good request is answered.
  Nic.Sent.clear ();
  Nic.Inbox.push_back (EtherFrame (kBroadcast, kPeerMac, 0x0806, Good));
  Wait ();
  ASSERT_FALSE (Nic.Sent.empty ());
  EXPECT_EQ (Nic.Sent.back (), Padded (EtherFrame (kPeerMac, kOurMac, 0x0806, ArpPacket (2, kOurMac, kOurIp, kPeerMac, kPeerIp))));
  // Some of the noise was well-formed enough to be delivered, so the run did not pass by dropping
  // everything.
  EXPECT_FALSE (Everything->Got.empty ());
}

// Disconnects while a child with a pending token, an ARP child and a VLAN are all still there:
// none of them is taken down by the test first.
TEST_F (ArpTest, DisconnectingTheNicTakesEverythingDown) {
  CHILD *Child = NewChild (NicHandle, Filter (0x0800));
  (void)Child;
  auto *Vlan = Protocol<EFI_VLAN_CONFIG_PROTOCOL> (NicHandle, &gEfiVlanConfigProtocolGuid);
  ASSERT_EQ (Vlan->Set (Vlan, 9, 0), EFI_SUCCESS);
  EXPECT_EQ (gBS->DisconnectController (NicHandle, nullptr, nullptr), EFI_SUCCESS);
  // The services that the drivers put on the NIC's handle are all gone, so nobody can make a child
  // on a stopped driver.
  EXPECT_EQ (Protocol<VOID> (NicHandle, &gEfiManagedNetworkServiceBindingProtocolGuid), nullptr);
  EXPECT_EQ (Protocol<VOID> (NicHandle, &gEfiArpServiceBindingProtocolGuid), nullptr);
  EXPECT_EQ (Protocol<VOID> (NicHandle, &gEfiVlanConfigProtocolGuid), nullptr);
  // A new connect brings them back, which shows that the teardown left nothing that blocks a fresh
  // start.
  ASSERT_EQ (gBS->ConnectController (NicHandle, nullptr, nullptr, TRUE), EFI_SUCCESS);
  EXPECT_NE (Protocol<VOID> (NicHandle, &gEfiArpServiceBindingProtocolGuid), nullptr);
}

}  // namespace
