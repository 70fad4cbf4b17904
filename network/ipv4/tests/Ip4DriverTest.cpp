// Dovrik through its driver binding over a faked platform: the service and its stored
// configuration, the configuration protocol, children, the output path with fragmentation, the
// input path with reassembly and its bounds, ICMP and IGMP.
#include "Ip4Fakes.h"

#include <algorithm>

namespace ip4test {

// It sits outside the unnamed namespace, so it has external linkage and other translation units of
// the test program can refer to it by name.
FakePlatform *gPlatform = nullptr;

namespace {

constexpr UINT32 kSelf = Addr (127, 10, 0, 2);
constexpr UINT32 kPeer = Addr (127, 10, 0, 1);
constexpr UINT32 kMask = Addr (255, 255, 255, 0);
// The key of the driver's stored configuration for the fixture's controller. Tests read it to see
// what was persisted and write it before Start to plant a record of their own.
const std::u16string kVariable = u"525400123456";

// Byte N holds (N * 7 + 3) mod 256. Because 7 is odd, the sequence repeats only after 256 bytes,
// so data moved by 1480 bytes (200 mod 256) or 1440 bytes (160 mod 256) no longer compares equal.
Bytes Pattern (size_t Size) {
  Bytes Out (Size);
  for (size_t Index = 0; Index < Size; Index++) {
    Out[Index] = (UINT8)(Index * 7 + 3);
  }
  return Out;
}

// ---- Service and stored configuration ----

TEST_F (Ip4Test, FirstStartWritesTheDefaultVariableAndASecondStartIsRefused) {
  ASSERT_EQ (Start (), EFI_SUCCESS);
  ASSERT_EQ (Platform.Variables.count (kVariable), 1u);
  // Little-endian layout: two checksum bytes, an item count of 1, then one 12-byte descriptor
  // (offset 16, size 4, type 1), then the item itself at byte 16. That item is the policy with
  // value 0, static.
  const Bytes Expected = { 0, 0, 1, 0, 16, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0 };
  Bytes Stored = Platform.Variables[kVariable];
  ASSERT_EQ (Stored.size (), 20u);
  // The two checksum bytes are left out here and verified by the sum over the whole record, so the
  // expected bytes need no precomputed checksum.
  EXPECT_EQ (Bytes (Stored.begin () + 2, Stored.end ()), Bytes (Expected.begin () + 2, Expected.end ()));
  EXPECT_EQ (NetBytesOnesSum (Stored.data (), (UINT32)Stored.size ()), 0xFFFF);
  EXPECT_EQ (Service ()->MaxPacketSize, 1480u);
  EXPECT_EQ (Start (), EFI_ALREADY_STARTED);
  // Counted after the refused second start, so a child created by that attempt and not released
  // would show up here as 2.
  EXPECT_EQ (Platform.MnpChildren, 1);
  EXPECT_EQ (Platform.MnpConfig.ProtocolTypeFilter, 0x0800);
  EXPECT_NE (Platform.RxToken, nullptr) << "a receive is posted";
  EXPECT_EQ (Platform.GroupCalls, std::vector<std::string> ({ "join 00:00:01" }));
}

TEST_F (Ip4Test, StoredStaticAddressComesBackAfterARestart) {
  ASSERT_EQ (Start (), EFI_SUCCESS);
  ASSERT_EQ (SetStatic (kSelf, kMask), EFI_SUCCESS);
  EFI_IPv4_ADDRESS Gateway = Efi (kPeer);
  ASSERT_EQ (Config ()->SetData (Config (), Ip4Config2DataTypeGateway, sizeof (Gateway), &Gateway), EFI_SUCCESS);
  // The snapshot is taken before the driver stops. Comparing it after the restart shows that
  // loading a usable record leaves the stored bytes as they were.
  Bytes Stored = Platform.Variables[kVariable];
  StopDriver ();
  ASSERT_EQ (Start (), EFI_SUCCESS);
  EXPECT_EQ (Platform.Variables[kVariable], Stored);
  EXPECT_EQ (Service ()->DefaultInterface->Address, kSelf);
  EXPECT_EQ (Service ()->State, IP4_SERVICE_CONFIGED);
  // The two routes are the subnet route that comes with the address and the default route through
  // the stored gateway. A count of 1 would mean that the gateway was not restored.
  EXPECT_EQ (Service ()->DefaultRouteTable->TotalNum, 2u);
}

// A stored record whose checksum holds but whose content cannot be applied.
Bytes StoredRecord (UINT32 Type, Bytes Data, UINT32 Policy) {
  // The size is 4 bytes of checksum and count, two 12-byte descriptors, the data and a 4-byte
  // policy. With 8 data bytes that gives 40 in all, the data at 28 and the policy at 36.
  Bytes Out (4 + 24 + 4 + Data.size ());
  // Values go in through memcpy in host byte order, so the target offset need not be aligned.
  // Callers must keep the offset and width inside Out, since nothing here checks it.
  auto Put32 = [&] (size_t At, UINT32 Value) { memcpy (&Out[At], &Value, 4); };
  auto Put16 = [&] (size_t At, UINT16 Value) { memcpy (&Out[At], &Value, 2); };
  Put16 (2, 2);
  // Both items are placed backwards from the end: the policy in the last four bytes, the data just
  // before it. The descriptors written below point at these two offsets.
  size_t PolicyAt = Out.size () - 4;
  size_t DataAt   = PolicyAt - Data.size ();
  Put16 (4, (UINT16)PolicyAt);
  Put32 (8, 4);
  Put32 (12, 1);
  Put16 (16, (UINT16)DataAt);
  Put32 (20, (UINT32)Data.size ());
  Put32 (24, Type);
  std::copy (Data.begin (), Data.end (), Out.begin () + DataAt);
  Put32 (PolicyAt, Policy);
  // The checksum has to come last, when all other bytes are in place and its own field is still
  // zero. Storing the complement makes the ones' complement sum of the whole record 0xFFFF.
  Put16 (0, (UINT16)~NetBytesOnesSum (Out.data (), (UINT32)Out.size ()));
  return Out;
}

TEST_F (Ip4Test, UnusableStoredConfigurationStartsWithDefaults) {
  struct {
    Bytes       Stored;
    const char *Why;
  } const Cases[] = {
    { StoredRecord (Ip4Config2DataTypeManualAddress, { 224, 0, 0, 5, 255, 0, 0, 0 }, 0), "a class D address" },
    { StoredRecord (Ip4Config2DataTypeManualAddress, { 10, 0, 0, 5, 255, 0, 255, 0 }, 0), "a non-contiguous mask" },
    { StoredRecord (Ip4Config2DataTypeGateway, { 127, 10, 0, 1, 127, 10, 0, 1 }, 0), "a gateway twice" },
    { StoredRecord (Ip4Config2DataTypeDnsServer, { 0, 0, 0, 0 }, 0), "DNS server 0.0.0.0" },
    { StoredRecord (Ip4Config2DataTypeDnsServer, { 1, 2, 3, 4 }, 7), "policy 7" },
  };
  for (const auto &Case : Cases) {
    // The record is planted anew in each round, which also overwrites what the SetStatic call of
    // the previous round stored.
    Platform.Variables[kVariable] = Case.Stored;
    ASSERT_EQ (Start (), EFI_SUCCESS) << Case.Why;
    // Policy 0 is what the defaults give, so this holds even for the record that carries policy 7.
    // One unusable item makes the driver reject the policy of the record along with it.
    EXPECT_EQ (Service ()->Config.Policy, Ip4Config2PolicyStatic) << Case.Why;
    UINTN Size = 64;
    UINT8 Data[64];
    EXPECT_EQ (Config ()->GetData (Config (), Ip4Config2DataTypeManualAddress, &Size, Data), EFI_NOT_FOUND) << Case.Why;
    // GetData uses Size for input and output, so it is set again before the second query instead
    // of relying on what the first left in it.
    Size = sizeof (Data);
    EXPECT_EQ (Config ()->GetData (Config (), Ip4Config2DataTypeDnsServer, &Size, Data), EFI_NOT_FOUND) << Case.Why;
    // The defaults work: a valid address can be set.
    EXPECT_EQ (SetStatic (kSelf, kMask), EFI_SUCCESS) << Case.Why;
    StopDriver ();
  }
}

TEST_F (Ip4Test, VariableWithABadChecksumIsReplacedByTheDefaults) {
  Bytes Broken = StoredRecord (Ip4Config2DataTypeDnsServer, { 1, 2, 3, 4 }, 0);
  // Flipping bits in the checksum field alone keeps the content well formed, so the checksum is
  // the reason for rejection.
  Broken[0] ^= 0x55;
  Platform.Variables[kVariable] = Broken;
  ASSERT_EQ (Start (), EFI_SUCCESS);
  // The planted record is 4 + 24 + 4 + 4 = 36 bytes long. A size of 20 therefore shows that the
  // default record, which holds just the policy, was written over it.
  EXPECT_EQ (Platform.Variables[kVariable].size (), 20u);
}

TEST_F (Ip4Test, InterfacesAreNamedByTheSmallestFreeIndex) {
  // Two more controllers beside the fixture's.
  MacPath Paths[2] = { this->Path, this->Path };
  auto MakeController = [&] (UINT8 Last) {
    // Last must be 0x57 or 0x58, which select slots 0 and 1. The paths live in the enclosing test
    // because the handle database keeps the pointer it is given, not a copy.
    MacPath *Path = &Paths[Last - 0x57];
    Path->Mac.MacAddress.Addr[5] = Last;
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ (gBS->InstallMultipleProtocolInterfaces (&Handle, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                                       &Platform.MnpBinding, &gEfiArpServiceBindingProtocolGuid,
                                                       &Platform.ArpBinding, &gEfiDevicePathProtocolGuid, Path, nullptr),
               EFI_SUCCESS);
    return Handle;
  };
  // The name is read by stepping from the public protocol pointer back to the driver's record that
  // contains it, so Handle must already have been started.
  auto NameOf = [] (EFI_HANDLE Handle) {
    EFI_IP4_CONFIG2_PROTOCOL *Cfg = nullptr;
    EXPECT_EQ (gBS->HandleProtocol (Handle, &gEfiIp4Config2ProtocolGuid, (VOID **)&Cfg), EFI_SUCCESS);
    return std::u16string ((char16_t *)RecordFromInterface<&Ip4Config2Record::Protocol> (Cfg)->InterfaceInfo.Name);
  };
  EFI_HANDLE Second = MakeController (0x57);
  EFI_HANDLE Third  = MakeController (0x58);
  ASSERT_EQ (Start (), EFI_SUCCESS);
  ASSERT_EQ (gIp4DriverBinding.Start (&gIp4DriverBinding, Second, nullptr), EFI_SUCCESS);
  EXPECT_EQ (NameOf (Platform.Controller), u"eth0");
  EXPECT_EQ (NameOf (Second), u"eth1");
  // Stopping the fixture's controller frees index 0 while the second controller still holds index
  // 1. The third must then become eth0; a plain counter would give eth2.
  StopDriver ();
  ASSERT_EQ (gIp4DriverBinding.Start (&gIp4DriverBinding, Third, nullptr), EFI_SUCCESS);
  EXPECT_EQ (NameOf (Third), u"eth0");
  // The fixture's controller is already stopped at this point, but the two added by this test are
  // still bound and have to be stopped one by one.
  for (EFI_HANDLE Handle : { Second, Third }) {
    EXPECT_EQ (StopOn (Handle), EFI_SUCCESS);
  }
  Pump ();
}

TEST_F (Ip4Test, LosingTheArpChildRebuildsTheDefaultInterface) {
  ASSERT_EQ (Start (), EFI_SUCCESS);
  ASSERT_EQ (SetStatic (kSelf, kMask), EFI_SUCCESS);
  Ip4Interface *Old = Service ()->DefaultInterface;
  ASSERT_NE (Old->ArpHandle, nullptr);
  // Stop is called on the ARP child's handle with zero children, not on the controller. The driver
  // must take this as the loss of one ARP child and not as a request to take the service down.
  EXPECT_EQ (gIp4DriverBinding.Stop (&gIp4DriverBinding, Old->ArpHandle, 0, nullptr), EFI_SUCCESS);
  Pump ();
  ASSERT_NE (Service (), nullptr) << "the service stays";
  EXPECT_FALSE (Service ()->DefaultInterface->Configured);
  EXPECT_EQ (Service ()->State, IP4_SERVICE_UNSTARTED);
  // The replacement interface has no address yet and so holds no ARP child. A count of 1 would
  // mean that the old interface's child had leaked.
  EXPECT_EQ (Platform.ArpChildren, 0);
  EXPECT_NE (Platform.RxToken, nullptr) << "a receive is posted on the new interface";
  // Children with the default address still configure (and wait for a mapping).
  EFI_IP4_PROTOCOL *Ip4 = nullptr;
  NewChild (&Ip4);
  EFI_IP4_CONFIG_DATA Data = ChildConfig (17);
  // EFI_NO_MAPPING is the answer for an accepted configuration that still has no address, so it
  // shows that the rebuilt interface takes new children.
  EXPECT_EQ (Ip4->Configure (Ip4, &Data), EFI_NO_MAPPING);
}

// ---- Configuration protocol ----

TEST_F (Ip4Test, ManualAddressGivesTheInterfaceItsRouteAndInterfaceInfo) {
  ASSERT_EQ (Start (), EFI_SUCCESS);
  ASSERT_EQ (SetStatic (Addr (192, 168, 1, 10), Addr (255, 255, 255, 0)), EFI_SUCCESS);
  EXPECT_EQ (Service ()->State, IP4_SERVICE_CONFIGED);
  EXPECT_EQ (Platform.ArpChildren, 1);
  // A zero size with a null buffer asks for the required length. The driver reports 128 bytes of
  // fixed data plus 12 for one route, which holds three 4-byte addresses: subnet, mask and
  // gateway.
  UINTN Size = 0;
  EXPECT_EQ (Config ()->GetData (Config (), Ip4Config2DataTypeInterfaceInfo, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 128u + 12u);
  Bytes Buffer (Size);
  ASSERT_EQ (Config ()->GetData (Config (), Ip4Config2DataTypeInterfaceInfo, &Size, Buffer.data ()), EFI_SUCCESS);
  // Info is only a view into Buffer, so Buffer must stay alive and keep its size while the fields
  // are read.
  auto *Info = (EFI_IP4_CONFIG2_INTERFACE_INFO *)Buffer.data ();
  EXPECT_EQ (std::u16string ((char16_t *)Info->Name), u"eth0");
  EXPECT_EQ (Ip4FromEfi (Info->StationAddress), Addr (192, 168, 1, 10));
  EXPECT_EQ (Info->RouteTableSize, 1u);
  EXPECT_EQ (Ip4FromEfi (Info->RouteTable[0].SubnetAddress), Addr (192, 168, 1, 0));
  EXPECT_EQ (Ip4FromEfi (Info->RouteTable[0].SubnetMask), Addr (255, 255, 255, 0));
}

TEST_F (Ip4Test, ConfigurationDataChecks) {
  ASSERT_EQ (Start (), EFI_SUCCESS);
  ASSERT_EQ (SetStatic (Addr (192, 168, 1, 10), Addr (255, 255, 255, 0)), EFI_SUCCESS);
  struct {
    EFI_IP4_CONFIG2_DATA_TYPE Type;
    Bytes                     Data;
    EFI_STATUS                Status;
    const char               *Why;
  } const Cases[] = {
    { Ip4Config2DataTypeGateway, { 192, 168, 1, 1, 192, 168, 1, 1 }, EFI_INVALID_PARAMETER, "a gateway twice" },
    { Ip4Config2DataTypeGateway, { 192, 168, 1, 255 }, EFI_INVALID_PARAMETER, "the subnet broadcast" },
    { Ip4Config2DataTypeGateway, { 192, 168, 1 }, EFI_BAD_BUFFER_SIZE, "three bytes" },
    { Ip4Config2DataTypeGateway, { 192, 168, 1, 1 }, EFI_SUCCESS, "one gateway" },
    { Ip4Config2DataTypeDnsServer, { 0, 0, 0, 0 }, EFI_INVALID_PARAMETER, "DNS 0.0.0.0" },
    { Ip4Config2DataTypeDnsServer, { 255, 255, 255, 255 }, EFI_INVALID_PARAMETER, "DNS 255.255.255.255" },
    { Ip4Config2DataTypeDnsServer, { 192, 168, 1, 53 }, EFI_SUCCESS, "a DNS server" },
    { Ip4Config2DataTypePolicy, { 2, 0, 0, 0 }, EFI_INVALID_PARAMETER, "policy 2" },
    { Ip4Config2DataTypePolicy, { 0, 0 }, EFI_BAD_BUFFER_SIZE, "a short policy" },
    { Ip4Config2DataTypeInterfaceInfo, Bytes (128), EFI_WRITE_PROTECTED, "interface info is read-only" },
    { Ip4Config2DataTypeManualAddress, { 10, 0, 0, 0, 255, 0, 0, 0 }, EFI_INVALID_PARAMETER, "the subnet address" },
    { Ip4Config2DataTypeManualAddress, Bytes (7), EFI_BAD_BUFFER_SIZE, "seven bytes" },
  };
  for (const auto &Case : Cases) {
    // SetData takes a pointer to non-const data, so each case is copied out of the const table.
    Bytes Data = Case.Data;
    EXPECT_EQ (Config ()->SetData (Config (), Case.Type, Data.size (), Data.data ()), Case.Status) << Case.Why;
  }
  // Ip4Config2DataTypeMaximum marks the end of the enumeration and is no item of its own, so the
  // type is refused although size and data look plausible.
  EXPECT_EQ (Config ()->SetData (Config (), Ip4Config2DataTypeMaximum, 4, (VOID *)"abcd"), EFI_UNSUPPORTED);
  EXPECT_EQ (Config ()->SetData (Config (), Ip4Config2DataTypeGateway, 4, nullptr), EFI_INVALID_PARAMETER);
  // The same DNS list again: success, no write.
  int Writes = Platform.VariableWrites;
  // This is the list that the table above already put in force. The write counter was read after
  // the loop, so a rewrite of identical data would raise it by one.
  Bytes Dns = { 192, 168, 1, 53 };
  EXPECT_EQ (Config ()->SetData (Config (), Ip4Config2DataTypeDnsServer, Dns.size (), Dns.data ()), EFI_SUCCESS);
  EXPECT_EQ (Platform.VariableWrites, Writes);
}

TEST_F (Ip4Test, SamePolicyTwiceSignalsWithoutAWriteAndDhcpProtectsTheAddressItems) {
  ASSERT_EQ (Start (), EFI_SUCCESS);
  // The notify function is a lambda without captures, as a plain function pointer is needed, so
  // the counter reaches it through the event's context pointer.
  int Signals = 0;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, [] (EFI_EVENT, VOID *Count) { ++*(int *)Count; }, &Signals,
                               &Event),
             EFI_SUCCESS);
  ASSERT_EQ (Config ()->RegisterDataNotify (Config (), Ip4Config2DataTypePolicy, Event), EFI_SUCCESS);
  // One event can be registered only once for a data type. Without this check a single change
  // could signal the same event twice.
  EXPECT_EQ (Config ()->RegisterDataNotify (Config (), Ip4Config2DataTypePolicy, Event), EFI_ACCESS_DENIED);
  int Writes = Platform.VariableWrites;
  // Static is already the policy after a first start. Setting it again must signal the listener
  // but leave the variable alone.
  EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyStatic;
  EXPECT_EQ (Config ()->SetData (Config (), Ip4Config2DataTypePolicy, sizeof (Policy), &Policy), EFI_SUCCESS);
  // The counter is read without a Pump in between, so the notification is expected to have run by
  // the time SetData returns.
  EXPECT_EQ (Signals, 1);
  EXPECT_EQ (Platform.VariableWrites, Writes);

  Policy = Ip4Config2PolicyDhcp;
  EXPECT_EQ (Config ()->SetData (Config (), Ip4Config2DataTypePolicy, sizeof (Policy), &Policy), EFI_SUCCESS);
  EXPECT_EQ (Signals, 2);
  // A real change is written exactly once: Writes was read before the unchanged policy was set,
  // and the total has grown by one since.
  EXPECT_EQ (Platform.VariableWrites, Writes + 1);
  // This pair is accepted under the static policy, so the refusal that follows comes from the DHCP
  // policy and not from the values.
  EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual = { Efi (kSelf), Efi (kMask) };
  EXPECT_EQ (Config ()->SetData (Config (), Ip4Config2DataTypeManualAddress, sizeof (Manual), &Manual), EFI_WRITE_PROTECTED);
  EFI_IPv4_ADDRESS Dns = Efi (kPeer);
  EXPECT_EQ (Config ()->SetData (Config (), Ip4Config2DataTypeDnsServer, sizeof (Dns), &Dns), EFI_WRITE_PROTECTED);
  EXPECT_EQ (Config ()->UnregisterDataNotify (Config (), Ip4Config2DataTypePolicy, Event), EFI_SUCCESS);
  EXPECT_EQ (Config ()->UnregisterDataNotify (Config (), Ip4Config2DataTypePolicy, Event), EFI_NOT_FOUND);
  // The event is closed only after it has been unregistered, so the driver no longer holds it and
  // cannot signal a closed event.
  gBS->CloseEvent (Event);
}

// ---- Children ----

TEST_F (Ip4Test, DefaultAddressUnderStaticPolicySwitchesToDhcp) {
  ASSERT_EQ (Start (), EFI_SUCCESS);
  EFI_IP4_PROTOCOL *Ip4 = nullptr;
  NewChild (&Ip4);
  EFI_IP4_CONFIG_DATA Data = ChildConfig (17);
  // Configure has a side effect here: a child that asks for the default address while no address
  // is set moves the whole service to DHCP. It returns EFI_NO_MAPPING because the address is still
  // to come.
  EXPECT_EQ (Ip4->Configure (Ip4, &Data), EFI_NO_MAPPING);
  EXPECT_EQ (Service ()->Config.Policy, Ip4Config2PolicyDhcp);
  EFI_IP4_MODE_DATA Mode = {};
  EXPECT_EQ (Ip4->GetModeData (Ip4, &Mode, nullptr, nullptr), EFI_SUCCESS);
  // Started and configured are separate states. The child counts as started once Configure has
  // accepted its data, but is not configured until the default address exists.
  EXPECT_TRUE (Mode.IsStarted);
  EXPECT_FALSE (Mode.IsConfigured);
  EXPECT_EQ (Mode.IcmpTypeCount, 23u);
}

// A transmit token with its event and a signal counter. The event's context and
// Token.Packet.TxData point into the object itself, so it must not be copied or moved, and it has
// to outlive a pending send because the destructor closes the event.
struct TOKEN {
  EFI_IP4_COMPLETION_TOKEN Token  = {};
  EFI_IP4_TRANSMIT_DATA    TxData = {};
  int                      Signals = 0;
  TOKEN () {
    gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, [] (EFI_EVENT, VOID *Count) { ++*(int *)Count; }, &Signals,
                      &Token.Event);
    Token.Packet.TxData = &TxData;
  }
  ~TOKEN () { gBS->CloseEvent (Token.Event); }
  // Describes Payload as one fragment without copying it, so the bytes must stay valid and
  // unchanged until the send completes. Both length fields are set to the same value; the tests
  // break that match on purpose afterwards.
  void Data (UINT32 Destination, Bytes &Payload) {
    TxData.DestinationAddress             = Efi (Destination);
    TxData.TotalDataLength                = (UINT32)Payload.size ();
    TxData.FragmentCount                  = 1;
    TxData.FragmentTable[0].FragmentLength = (UINT32)Payload.size ();
    TxData.FragmentTable[0].FragmentBuffer = Payload.data ();
  }
};

TEST_F (Ip4Test, TransmitChecksAndTokenBookkeeping) {
  StartConfigured ();
  EFI_IP4_PROTOCOL *Ip4 = nullptr;
  NewChild (&Ip4);
  EFI_IP4_CONFIG_DATA Data = ChildConfig (17);
  // With fragmentation forbidden, 2000 bytes cannot go out when one packet carries at most 1480,
  // so Transmit must refuse them up front.
  Data.DoNotFragment = TRUE;
  ASSERT_EQ (Ip4->Configure (Ip4, &Data), EFI_SUCCESS);

  Bytes Big (2000), Small (100);
  TOKEN Oversized;
  Oversized.Data (kPeer, Big);
  EXPECT_EQ (Ip4->Transmit (Ip4, &Oversized.Token), EFI_BAD_BUFFER_SIZE) << "DF over the packet size";
  TOKEN Mismatch;
  Mismatch.Data (kPeer, Small);
  Mismatch.TxData.TotalDataLength = 101;
  EXPECT_EQ (Ip4->Transmit (Ip4, &Mismatch.Token), EFI_INVALID_PARAMETER);
  // The lone fragment still says 100 bytes, so this total is both too large and inconsistent. The
  // expected status shows that the size limit is reported in preference to the mismatch.
  Mismatch.TxData.TotalDataLength = 65536;
  EXPECT_EQ (Ip4->Transmit (Ip4, &Mismatch.Token), EFI_BAD_BUFFER_SIZE);
  Mismatch.TxData.TotalDataLength = 100;
  Mismatch.TxData.FragmentTable[0].FragmentLength = 0;
  EXPECT_EQ (Ip4->Transmit (Ip4, &Mismatch.Token), EFI_INVALID_PARAMETER);

  // A token used twice while the first send is pending.
  Platform.AutoCompleteTx = false;
  TOKEN Once;
  Once.Data (kPeer, Small);
  ASSERT_EQ (Ip4->Transmit (Ip4, &Once.Token), EFI_SUCCESS);
  // Transmit must find that the same token is already queued. The refusal leaves its status at
  // EFI_NOT_READY, because the first send still owns the token.
  EXPECT_EQ (Ip4->Transmit (Ip4, &Once.Token), EFI_ACCESS_DENIED);
  EXPECT_EQ (Once.Token.Status, EFI_NOT_READY);
  TOKEN Unknown;
  EXPECT_EQ (Ip4->Cancel (Ip4, &Unknown.Token), EFI_NOT_FOUND);
  // Cancel only starts the ending of the send. The Pump that follows lets it finish, and the
  // counter then shows that the token was signalled once and not a second time for the frame
  // itself.
  EXPECT_EQ (Ip4->Cancel (Ip4, &Once.Token), EFI_SUCCESS);
  Pump ();
  EXPECT_EQ (Once.Token.Status, EFI_ABORTED);
  EXPECT_EQ (Once.Signals, 1);
  // The frame had already been handed to the network when its token was cancelled, so it counts as
  // sent. It is the only one, which also shows that the refused transmits put nothing on the wire.
  ASSERT_EQ (Platform.Sent.size (), 1u);
  Bytes &Wire = Platform.Sent[0].Data;
  // 20 bytes of header without options plus the 100-byte payload.
  EXPECT_EQ (Wire.size (), 120u);
  EXPECT_EQ (Be16 (Wire, 6), 0x4000) << "DF on the wire";
  EXPECT_EQ (Be32 (Wire, 12), kSelf);
  // Summed over a header that includes its own correct checksum field, the result is 0. The other
  // wire checks in these tests use the same rule.
  EXPECT_EQ (WireChecksum (Wire.data (), 20), 0);
}

TEST_F (Ip4Test, TransmitTimesOutOnTheVirtualClock) {
  StartConfigured ();
  EFI_IP4_PROTOCOL *Ip4 = nullptr;
  NewChild (&Ip4);
  EFI_IP4_CONFIG_DATA Data = ChildConfig (17);
  // The timeout is given in microseconds, so this is 2 seconds. The token must still be pending
  // after 1 second and be aborted by the time 3 have passed.
  Data.TransmitTimeout     = 2000000;
  ASSERT_EQ (Ip4->Configure (Ip4, &Data), EFI_SUCCESS);
  Bytes Payload (10);
  TOKEN Token;
  Token.Data (Addr (127, 10, 0, 9), Payload);   // never resolved
  ASSERT_EQ (Ip4->Transmit (Ip4, &Token.Token), EFI_SUCCESS);
  EXPECT_EQ (Platform.ArpRequests, 1);
  Advance (1);
  EXPECT_EQ (Token.Signals, 0);
  Advance (2);
  EXPECT_EQ (Token.Signals, 1);
  EXPECT_EQ (Token.Token.Status, EFI_ABORTED);
  // The destination was never resolved, so the datagram must be dropped with its token and not
  // sent late.
  EXPECT_TRUE (Platform.Sent.empty ());
}

TEST_F (Ip4Test, FramesWaitForOneArpRequestAndFailWithNoMapping) {
  StartConfigured ();
  EFI_IP4_PROTOCOL *Ip4 = nullptr;
  NewChild (&Ip4);
  EFI_IP4_CONFIG_DATA Data = ChildConfig (17);
  ASSERT_EQ (Ip4->Configure (Ip4, &Data), EFI_SUCCESS);
  Bytes Payload (10);
  TOKEN First, Second, Third;
  First.Data (Addr (127, 10, 0, 7), Payload);
  Second.Data (Addr (127, 10, 0, 7), Payload);
  Third.Data (Addr (127, 10, 0, 8), Payload);
  ASSERT_EQ (Ip4->Transmit (Ip4, &First.Token), EFI_SUCCESS);
  ASSERT_EQ (Ip4->Transmit (Ip4, &Second.Token), EFI_SUCCESS);
  ASSERT_EQ (Ip4->Transmit (Ip4, &Third.Token), EFI_SUCCESS);
  EXPECT_EQ (Platform.ArpRequests, 2);
  ArpAnswer (Addr (127, 10, 0, 7), 7);
  // One answer releases both frames waiting for that address and leaves the third, whose address
  // is still unresolved, in its queue.
  EXPECT_EQ (Platform.Sent.size (), 2u);
  EXPECT_EQ (Platform.Sent[0].Dst.Addr[5], 7);
  // Bytes 4 and 5 of the header hold the identification. The earlier datagram has the lower
  // number, so a lower value in the first frame shows that the queue kept its order.
  EXPECT_LT (Be16 (Platform.Sent[0].Data, 4), Be16 (Platform.Sent[1].Data, 4) + 0u) << "in the order queued";
  EXPECT_EQ (First.Token.Status, EFI_SUCCESS);
  // An answer of 0 ends the wait without a hardware address: the waiting token must complete with
  // an error instead of staying queued.
  ArpAnswer (Addr (127, 10, 0, 8), 0);
  EXPECT_EQ (Third.Token.Status, EFI_NO_MAPPING);
  EXPECT_EQ (Third.Signals, 1);
}

// ---- Output path ----

TEST_F (Ip4Test, FragmentsGoOutLastFirstWithTheirOffsets) {
  StartConfigured ();
  EFI_IP4_PROTOCOL *Ip4 = nullptr;
  NewChild (&Ip4);
  EFI_IP4_CONFIG_DATA Data = ChildConfig (17);
  ASSERT_EQ (Ip4->Configure (Ip4, &Data), EFI_SUCCESS);
  // Each fragment carries up to 1480 bytes, or 185 units of 8. So 4000 bytes split at 0, 1480 and
  // 2960, and the last piece has offset 370 and no more-fragments bit (0x2000). 1480 bytes fit in
  // one frame with a field of 0; one byte more needs a second frame at offset 185.
  struct {
    size_t                 Size;
    std::vector<UINT16>    Fields;   // fragment fields in wire order
  } const Cases[] = {
    { 4000, { 370, 0x2000 | 185, 0x2000 | 0 } },
    { 1480, { 0 } },
    { 1481, { 185, 0x2000 } },
  };
  for (const auto &Case : Cases) {
    // Cleared per case, so that the frame count and the indexes below concern this datagram only.
    Platform.Sent.clear ();
    Bytes Payload = Pattern (Case.Size);
    TOKEN Token;
    Token.Data (kPeer, Payload);
    ASSERT_EQ (Ip4->Transmit (Ip4, &Token.Token), EFI_SUCCESS) << Case.Size;
    // Completes the send while Token and Payload, both local to this round, still exist.
    Pump ();
    EXPECT_EQ (Token.Signals, 1);
    ASSERT_EQ (Platform.Sent.size (), Case.Fields.size ()) << Case.Size;
    Bytes Joined (Case.Size);
    for (size_t Index = 0; Index < Case.Fields.size (); Index++) {
      const Bytes &Wire = Platform.Sent[Index].Data;
      EXPECT_EQ (Be16 (Wire, 6), Case.Fields[Index]) << Case.Size << " frame " << Index;
      EXPECT_EQ (Be16 (Wire, 2), Wire.size ());
      EXPECT_EQ (WireChecksum (Wire.data (), 20), 0);
      EXPECT_LE (Wire.size (), 1500u);
      // The receiver groups fragments by this number, so a different value in one frame would make
      // the datagram impossible to reassemble.
      EXPECT_EQ (Be16 (Wire, 4), Be16 (Platform.Sent[0].Data, 4)) << "one identification";
      // The low 13 bits are the offset in units of 8 bytes and the top three are flags. For 0x2000
      // | 185 this gives 1480. The copy then skips the 20-byte IP header.
      size_t Offset = (Be16 (Wire, 6) & 0x1FFF) * 8u;
      std::copy (Wire.begin () + 20, Wire.end (), Joined.begin () + Offset);
    }
    EXPECT_EQ (Joined, Payload) << Case.Size;
  }
}

// ---- Input path ----

struct RECEIVER {
  // On completion the driver points Packet.RxData at buffers that it owns. They stay lent to the
  // receiver until the recycle event is signalled.
  EFI_IP4_COMPLETION_TOKEN Token   = {};
  int                      Signals = 0;
  RECEIVER () {
    gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, [] (EFI_EVENT, VOID *Count) { ++*(int *)Count; }, &Signals,
                      &Token.Event);
  }
  ~RECEIVER () { gBS->CloseEvent (Token.Event); }
  // Joins the pieces of the fragment table in order, since a reassembled datagram may arrive in
  // several buffers. Call it only on a token that completed with data, because RxData is
  // dereferenced without a check.
  Bytes Payload () const {
    Bytes Out;
    for (UINT32 Index = 0; Index < Token.Packet.RxData->FragmentCount; Index++) {
      auto *Data = (UINT8 *)Token.Packet.RxData->FragmentTable[Index].FragmentBuffer;
      Out.insert (Out.end (), Data, Data + Token.Packet.RxData->FragmentTable[Index].FragmentLength);
    }
    return Out;
  }
  // Gives the buffers back, after which the data must not be read. Clearing the pointer makes a
  // second call do nothing, so the same delivery is not recycled twice.
  void Recycle () {
    if (Token.Packet.RxData != nullptr) {
      gBS->SignalEvent (Token.Packet.RxData->RecycleSignal);
      Token.Packet.RxData = nullptr;
    }
  }
};

// Fixture for the input tests: an addressed service with one child configured for protocol 17,
// UDP. ICMP errors are switched on because one of the tests expects such an error to reach this
// child.
class Ip4InputTest : public Ip4Test {
protected:
  EFI_IP4_PROTOCOL *Ip4 = nullptr;
  void SetUp () override {
    Ip4Test::SetUp ();
    StartConfigured ();
    NewChild (&Ip4);
    EFI_IP4_CONFIG_DATA Data = ChildConfig (17);
    Data.AcceptIcmpErrors    = TRUE;
    ASSERT_EQ (Ip4->Configure (Ip4, &Data), EFI_SUCCESS);
  }
  // Frames delivered to a receive token, each recycled at once.
  std::vector<Bytes> Delivered (const std::vector<Bytes> &Frames, std::vector<EFI_STATUS> *Statuses = nullptr) {
    // All frames are injected before the first receive is posted, so deliveries come out of the
    // child's queue. The loop then takes them one at a time and stops at the first round without a
    // signal, or after 16.
    std::vector<Bytes> Out;
    for (const Bytes &Frame : Frames) {
      // Even a malformed frame is expected to be taken in. Rejecting it is the driver's job, and
      // it shows as a delivery that does not come.
      EXPECT_TRUE (Inject (Frame));
    }
    for (int Round = 0; Round < 16; Round++) {
      RECEIVER Receiver;
      EXPECT_EQ (Ip4->Receive (Ip4, &Receiver.Token), EFI_SUCCESS);
      Pump ();
      if (Receiver.Signals == 0) {
        // The driver still holds a pointer to this local token, so it must be cancelled and pumped
        // out before the object goes out of scope.
        EXPECT_EQ (Ip4->Cancel (Ip4, &Receiver.Token), EFI_SUCCESS);
        Pump ();
        break;
      }
      Out.push_back (Receiver.Payload ());
      if (Statuses != nullptr) {
        Statuses->push_back (Receiver.Token.Status);
      }
      Receiver.Recycle ();
      Pump ();
    }
    return Out;
  }
};

TEST_F (Ip4InputTest, HeaderChecksAndLinkPadding) {
  Bytes Payload = Pattern (64);
  DatagramSpec Good;
  Good.Payload = Payload;
  Bytes Padded = BuildDatagram (Good);
  // The frame is now four bytes longer than its total length field says. The child must still get
  // 64 bytes, which shows that the header and not the frame size sets the length.
  Padded.insert (Padded.end (), 4, 0);
  DatagramSpec ZeroSum = Good;
  ZeroSum.Checksum = 0;
  DatagramSpec BadSum = Good;
  BadSum.Checksum = 0x1234;
  DatagramSpec Long = Good;
  // The real datagram has 20 + 64 = 84 bytes, so a stated length of 200 would make the driver read
  // past the end of the frame.
  Long.TotalLength = 200;
  DatagramSpec Other = Good;
  Other.Dst = Addr (127, 10, 0, 77);
  DatagramSpec Version = Good;
  Bytes V6 = BuildDatagram (Version);
  // The high half of the byte is the version, now 6. The low half stays 5, a header of five 32-bit
  // words.
  V6[0] = 0x65;
  struct {
    Bytes       Frame;
    bool        Delivered;
    const char *Why;
  } const Cases[] = {
    { BuildDatagram (Good), true, "a valid datagram" },
    { Padded, true, "four bytes of link padding" },
    { BuildDatagram (ZeroSum), false, "a zero header checksum is verified too" },
    { BuildDatagram (BadSum), false, "a wrong checksum" },
    { BuildDatagram (Long), false, "total length past the frame" },
    { BuildDatagram (Other), false, "another host's address" },
    { V6, false, "version 6" },
    { Bytes (12, 0x45), false, "shorter than a header" },
  };
  for (const auto &Case : Cases) {
    auto Got = Delivered ({ Case.Frame });
    ASSERT_EQ (Got.size (), Case.Delivered ? 1u : 0u) << Case.Why;
    if (Case.Delivered) {
      EXPECT_EQ (Got[0], Payload) << Case.Why;
    }
    // Checked for dropped frames as well: if one bad frame left no receive posted, all later input
    // would stop.
    EXPECT_NE (Platform.RxToken, nullptr) << "receive re-posted after: " << Case.Why;
  }
}

// Cuts Payload into (start, length) pieces, in the order given. The offset is start / 8, and the
// more-fragments bit is set unless the piece reaches the end. For 3000 bytes, the piece { 1480,
// 1480 } gets 0x2000 | 185 and { 2960, 40 } gets 370. A start that is no multiple of 8 is rounded
// down: 1001 becomes 125 units, or 1000 bytes.
std::vector<Bytes> Fragments (const Bytes &Payload, std::vector<std::pair<size_t, size_t>> Pieces, UINT16 Id = 0x77) {
  std::vector<Bytes> Out;
  for (auto [Start, Length] : Pieces) {
    DatagramSpec Spec;
    Spec.Id       = Id;
    Spec.Payload  = Bytes (Payload.begin () + Start, Payload.begin () + Start + Length);
    Spec.Fragment = (UINT16)(Start / 8) | (Start + Length < Payload.size () ? 0x2000 : 0);
    Out.push_back (BuildDatagram (Spec));
  }
  return Out;
}

TEST_F (Ip4InputTest, Reassembly) {
  Bytes Payload = Pattern (3000);
  auto Reverse = Fragments (Payload, { { 2960, 40 }, { 1480, 1480 }, { 0, 1480 } });
  // The middle piece covers 800 to 2280 and so overlaps the first by 680 bytes and the last by
  // 800. All pieces are cut from the same payload, so the result does not depend on which copy of
  // a byte is kept.
  auto Overlap = Fragments (Payload, { { 0, 1480 }, { 800, 1480 }, { 1480, 1520 } });
  auto Inside  = Fragments (Payload, { { 0, 2000 }, { 800, 400 }, { 2000, 1000 } });
  auto Dup     = Fragments (Payload, { { 0, 1480 }, { 0, 1480 }, { 1480, 1520 } });
  // The small piece for 808 to 1208 is queued first, and the next one, 0 to 2400, swallows it
  // whole. This is the opposite order to the case of a small piece arriving inside a larger one.
  auto Cover   = Fragments (Payload, { { 808, 400 }, { 0, 2400 }, { 2400, 600 } });
  // Offsets count in units of 8 bytes, so a piece with more to follow must have a length divisible
  // by 8. 1001 is not, and no following offset could continue it.
  auto Odd     = Fragments (Payload, { { 0, 1001 }, { 1001, 1999 } });
  DatagramSpec Df;
  Df.Fragment = 0x4000 | 0x2000;
  Df.Payload  = Bytes (Payload.begin (), Payload.begin () + 8);
  DatagramSpec Past;
  Past.Fragment = 8190;   // 65520 + 16 bytes ends past 65535
  Past.Payload  = Bytes (16);
  struct {
    std::vector<Bytes> Frames;
    bool               Complete;
    const char        *Why;
  } const Cases[] = {
    { Reverse, true, "reverse order" },
    { Overlap, true, "overlaps at both ends" },
    { Inside, true, "a fragment inside a queued one" },
    { Dup, true, "a duplicate" },
    { Cover, true, "a fragment covering a queued one" },
    { Odd, false, "MF with 1001 bytes" },
    { { BuildDatagram (Df) }, false, "DF on a fragment" },
    { { BuildDatagram (Past) }, false, "past 65535" },
  };
  for (const auto &Case : Cases) {
    auto Got = Delivered (Case.Frames);
    ASSERT_EQ (Got.size (), Case.Complete ? 1u : 0u) << Case.Why;
    if (Case.Complete) {
      EXPECT_EQ (Got[0], Payload) << Case.Why;
    }
    // The cases share one identification. Pieces left over from a refused case would otherwise be
    // joined with those of the next.
    Ip4FlushReassembly (&Service ()->Reassembly);
  }
}

// A datagram holds 65,535 bytes at most, its header (the first fragment's) included: trains
// that reassemble to more are dropped, at the fragment that shows it or when they complete.
TEST_F (Ip4InputTest, ReassemblyStopsAtTheLargestDatagram) {
  // 40 bytes of the no-operation option are the most a header can carry: 20 + 40 = 60 bytes.
  const Bytes Nops (40, 0x01);
  // The limit covers the header of the reassembled datagram too. With 20 bytes of header the
  // largest payload is 65515, with 60 it is 65475. In the third case the payload alone would end
  // at 65535, but the header takes it over the limit.
  struct {
    size_t      PayloadLength;
    bool        OptionsFirst;   // 40 bytes of options on the first fragment only
    bool        Complete;
    const char *Why;
  } const Cases[] = {
    { 65535 - 20, false, true, "65,535 bytes in all" },
    { 65536 - 20, false, false, "65,536 bytes in all" },
    { 65535, false, false, "a payload ending at 65,535" },
    { 65535 - 60, true, true, "65,535 bytes with the first fragment's options" },
    { 65536 - 60, true, false, "65,536 bytes with the first fragment's options" },
  };
  for (const auto &Case : Cases) {
    Bytes Payload = Pattern (Case.PayloadLength);
    std::vector<Bytes> Frames;
    // 1440 is a multiple of 8, as all fragments but the last need, and together with a 60-byte
    // header it makes exactly 1500 bytes. The same step thus serves the cases with and without
    // options.
    for (size_t Start = 0; Start < Payload.size (); Start += 1440) {
      size_t       Length = std::min<size_t> (1440, Payload.size () - Start);
      DatagramSpec Spec;
      Spec.Id       = 0x55;
      Spec.Payload  = Bytes (Payload.begin () + Start, Payload.begin () + Start + Length);
      Spec.Fragment = (UINT16)(Start / 8) | (Start + Length < Payload.size () ? 0x2000 : 0);
      if (Start == 0 && Case.OptionsFirst) {
        Spec.Options = Nops;
      }
      Frames.push_back (BuildDatagram (Spec));
    }
    // The first fragment last: the size is known only once it arrives.
    std::rotate (Frames.begin (), Frames.begin () + 1, Frames.end ());
    auto Got = Delivered (Frames);
    ASSERT_EQ (Got.size (), Case.Complete ? 1u : 0u) << Case.Why;
    if (Case.Complete) {
      EXPECT_EQ (Got[0], Payload) << Case.Why;
    }
    // Removes whatever a refused train left queued. The check after it then shows that delivered
    // and dropped fragments alike have returned their receive buffers.
    Ip4FlushReassembly (&Service ()->Reassembly);
    EXPECT_EQ (Platform.RxOutstanding.size (), 0u) << "fragments held after: " << Case.Why;
  }
}

TEST_F (Ip4InputTest, UnfinishedDatagramsAgeAndTheTableStaysBounded) {
  Bytes Payload = Pattern (3000);
  auto Pieces = Fragments (Payload, { { 0, 1480 }, { 1480, 1520 } });
  EXPECT_TRUE (Inject (Pieces[0]));
  EXPECT_EQ (Service ()->Reassembly.QueueCount, 1u);
  Advance (121);
  EXPECT_EQ (Service ()->Reassembly.QueueCount, 0u) << "forgotten after 120 s";
  // The matching second half arrives after the first has been forgotten, so it must open a new,
  // incomplete queue and deliver nothing.
  EXPECT_TRUE (Delivered ({ Pieces[1] }).empty ());
  Ip4FlushReassembly (&Service ()->Reassembly);

  // A flood of first fragments, each of its own datagram: the oldest go.
  for (UINT16 Id = 0; Id < 500; Id++) {
    // Only the first 8-byte piece is injected. Each identification differs, so none of the 500
    // datagrams can complete and each would need a queue of its own.
    auto First = Fragments (Payload, { { 0, 8 }, { 8, 2992 } }, Id);
    EXPECT_TRUE (Inject (First[0]));
  }
  EXPECT_LE (Service ()->Reassembly.QueueCount, IP4_REASSEMBLY_MAX_QUEUES);
  EXPECT_LE (Platform.RxOutstanding.size (), (size_t)IP4_REASSEMBLY_MAX_FRAGMENTS);
  // Many pieces of one datagram: the fragment bound holds as well.
  for (UINT16 Index = 0; Index < 400; Index++) {
    DatagramSpec Spec;
    Spec.Id       = 9999;
    // The offset advances by 2 units, 16 bytes, while each piece holds only 8. The gaps keep the
    // pieces apart and the datagram unfinished. The highest offset, 399 * 2 = 798, still fits in
    // 13 bits.
    Spec.Fragment = (UINT16)(0x2000 | (Index * 2));
    Spec.Payload  = Bytes (8, (UINT8)Index);
    EXPECT_TRUE (Inject (BuildDatagram (Spec)));
  }
  EXPECT_LE (Service ()->Reassembly.FragmentCount, IP4_REASSEMBLY_MAX_FRAGMENTS);
  EXPECT_LE (Platform.RxOutstanding.size (), (size_t)IP4_REASSEMBLY_MAX_FRAGMENTS);
  // A new datagram still completes: the flood makes room for it.
  auto Fresh = Fragments (Payload, { { 0, 8 }, { 8, 2992 } }, 12345);
  // The table is at its limits when these two pieces arrive, so older fragments have to give way
  // without breaking the datagram that is being completed.
  auto Got   = Delivered (Fresh);
  ASSERT_EQ (Got.size (), 1u);
  EXPECT_EQ (Got[0], Payload);
  Ip4FlushReassembly (&Service ()->Reassembly);
}

// Each payload is filled with its own index, so a delivered datagram tells which one it was. The
// index stays below 100 and fits in a byte.
TEST_F (Ip4InputTest, AChildThatNeverReceivesKeepsABoundedQueue) {
  for (UINT16 Index = 0; Index < 100; Index++) {
    DatagramSpec Spec;
    Spec.Id      = Index;
    Spec.Payload = Bytes (32, (UINT8)Index);
    EXPECT_TRUE (Inject (BuildDatagram (Spec)));
  }
  // Counts the lent receive buffers, not just the queue entries: a datagram pushed out of the
  // queue must also give its buffer back.
  EXPECT_LE (Platform.RxOutstanding.size (), (size_t)IP4_CHILD_MAX_QUEUED);
  auto Got = Delivered ({});
  ASSERT_EQ (Got.size (), 16u);   // Delivered takes at most 16
  // With a bound of N, the datagrams 100 - N to 99 remain, so the first one delivered carries the
  // value 100 - N.
  EXPECT_EQ (Got[0], Bytes (32, (UINT8)(100 - IP4_CHILD_MAX_QUEUED))) << "the oldest went";
}

// ---- ICMP ----

TEST_F (Ip4InputTest, EchoRequestsAreAnsweredWhenTheirChecksumHolds) {
  // The echo identifier 0x1234 and the sequence number 7, followed by 56 data bytes. The reply has
  // to return all of it unchanged.
  Bytes Body = { 0x12, 0x34, 0x00, 0x07 };
  Bytes Data = Pattern (56);
  Body.insert (Body.end (), Data.begin (), Data.end ());
  struct {
    Bytes       Message;
    bool        Answered;
    const char *Why;
  } const Cases[] = {
    { Icmp (8, 0, Body), true, "an echo request" },
    { Icmp (8, 0, Body, 0), false, "a zero checksum that does not hold" },
    { Icmp (8, 0, Body, 0xBEEF), false, "a wrong checksum" },
    { Icmp (8, 0, {}), false, "shorter than a query" },
  };
  for (const auto &Case : Cases) {
    Platform.Sent.clear ();
    DatagramSpec Spec;
    Spec.Protocol = 1;
    Spec.Payload  = Case.Message;
    EXPECT_TRUE (Inject (BuildDatagram (Spec)));
    Pump ();
    ASSERT_EQ (Platform.Sent.size (), Case.Answered ? 1u : 0u) << Case.Why;
    if (Case.Answered) {
      const Bytes &Reply = Platform.Sent[0].Data;
      EXPECT_EQ (Be32 (Reply, 16), kPeer);
      EXPECT_EQ (Be32 (Reply, 12), kSelf);
      EXPECT_EQ (Reply[9], 1);
      EXPECT_EQ (Reply[20], 0) << "echo reply";
      // Skips 20 bytes of IP header and 4 of ICMP type, code and checksum. The rest must match the
      // identifier, sequence number and data of the request.
      EXPECT_EQ (Bytes (Reply.begin () + 24, Reply.end ()), Body);
      EXPECT_EQ (WireChecksum (Reply.data () + 20, Reply.size () - 20), 0);
    }
  }
  // A zero checksum field that holds (the rest sums to 0xFFFF) is answered.
  Bytes Holds = { 0x12, 0x34, 0x00, 0x07 };
  Bytes Probe = Icmp (8, 0, Holds);
  // Fix is the checksum of the short message. Appended as one more data word, it brings the sum of
  // everything outside the checksum field to 0xFFFF, so the correct value for that field becomes
  // 0. This works because the body before it has an even length.
  UINT16 Fix = Be16 (Probe, 2);
  Holds.push_back ((UINT8)(Fix >> 8));
  Holds.push_back ((UINT8)Fix);
  Platform.Sent.clear ();
  DatagramSpec Spec;
  Spec.Protocol = 1;
  Spec.Payload  = Icmp (8, 0, Holds, 0);
  // Proves the construction before it is used: the message verifies with a checksum field of 0,
  // unlike the earlier case where 0 was simply wrong.
  ASSERT_EQ (WireChecksum (Spec.Payload.data (), Spec.Payload.size ()), 0);
  EXPECT_TRUE (Inject (BuildDatagram (Spec)));
  Pump ();
  EXPECT_EQ (Platform.Sent.size (), 1u);
}

TEST_F (Ip4InputTest, IcmpErrorsReachChildrenAndInvalidTypesAreDropped) {
  // An ICMP error quotes the start of the datagram that caused it. This one looks like UDP sent by
  // this host, which is how the error finds its way to the child configured for protocol 17.
  DatagramSpec Inner;
  Inner.Src      = kSelf;
  Inner.Dst      = Addr (127, 10, 0, 50);
  Inner.Protocol = 17;
  Inner.Payload  = Bytes (8);
  Bytes Embedded = BuildDatagram (Inner);
  // The four bytes between the ICMP checksum and the quoted datagram, left at zero here.
  Bytes Body = { 0, 0, 0, 0 };
  Body.insert (Body.end (), Embedded.begin (), Embedded.end ());
  std::vector<EFI_STATUS> Statuses;
  DatagramSpec Spec;
  Spec.Protocol = 1;
  Spec.Payload  = Icmp (3, 3, Body);
  auto Got = Delivered ({ BuildDatagram (Spec) }, &Statuses);
  ASSERT_EQ (Got.size (), 1u);
  EXPECT_EQ (Statuses[0], EFI_ICMP_ERROR);
  // The body is the one just delivered as an error, so the type is the only difference in content
  // and must be the reason nothing arrives.
  for (UINT8 Type : { 1, 2, 6, 7, 9, 10, 14, 17, 200 }) {
    Spec.Payload = Icmp (Type, 0, Body);
    EXPECT_TRUE (Delivered ({ BuildDatagram (Spec) }).empty ()) << (int)Type;
  }
}

TEST_F (Ip4InputTest, RedirectsOnlyFromTheCurrentFirstHop) {
  // A route through 127.10.0.1 for 10.0.0.0/8, used once so that it is cached.
  EFI_IPv4_ADDRESS Subnet = Efi (Addr (10, 0, 0, 0)), Mask = Efi (Addr (255, 0, 0, 0)), Gateway = Efi (kPeer);
  // FALSE means that the route is added, not deleted.
  ASSERT_EQ (Ip4->Routes (Ip4, FALSE, &Subnet, &Mask, &Gateway), EFI_SUCCESS);
  Bytes Payload (10);
  TOKEN Token;
  Token.Data (Addr (10, 1, 2, 3), Payload);
  ASSERT_EQ (Ip4->Transmit (Ip4, &Token.Token), EFI_SUCCESS);
  Pump ();
  Ip4Child *Child = RecordFromInterface<&Ip4Child::Protocol> (Ip4);
  auto NextHop = [&] {
    // The lookup takes a reference on the entry. The hop is copied out first and the reference
    // then released, so repeated calls do not pin the entry. A failed lookup yields 0, which
    // matches none of the expected gateways.
    Ip4CacheEntry *Entry = Ip4LookupCache (Child->RouteTable, Addr (10, 1, 2, 3), kSelf);
    EXPECT_NE (Entry, nullptr);
    UINT32 Hop = Entry != nullptr ? Entry->NextHop : 0;
    if (Entry != nullptr) {
      Ip4ReleaseCacheEntry (Entry);
    }
    return Hop;
  };
  ASSERT_EQ (NextHop (), kPeer);
  DatagramSpec Inner;
  // The quoted datagram repeats the source and destination of the one sent above, so the redirect
  // refers to the route entry that is in the cache.
  Inner.Src     = kSelf;
  Inner.Dst     = Addr (10, 1, 2, 3);
  Inner.Payload = Bytes (8);
  Bytes Embedded = BuildDatagram (Inner);
  // Builds an ICMP redirect of type 5, code 1, for a single host. The proposed gateway goes in
  // network byte order into the four bytes before the quoted datagram.
  auto Redirect = [&] (UINT32 From, UINT32 NewGateway) {
    Bytes Body = { (UINT8)(NewGateway >> 24), (UINT8)(NewGateway >> 16), (UINT8)(NewGateway >> 8), (UINT8)NewGateway };
    Body.insert (Body.end (), Embedded.begin (), Embedded.end ());
    DatagramSpec Spec;
    Spec.Src      = From;
    Spec.Protocol = 1;
    Spec.Payload  = Icmp (5, 1, Body);
    EXPECT_TRUE (Inject (BuildDatagram (Spec)));
  };
  // The two refused redirects come before the valid one. Once that is accepted the first hop is no
  // longer kPeer, and a later message from kPeer would be refused for another reason.
  Redirect (Addr (127, 10, 0, 66), Addr (127, 10, 0, 5));
  EXPECT_EQ (NextHop (), kPeer) << "not from the current first hop";
  Redirect (kPeer, Addr (192, 168, 9, 9));
  EXPECT_EQ (NextHop (), kPeer) << "a gateway off the subnet";
  Redirect (kPeer, Addr (127, 10, 0, 5));
  EXPECT_EQ (NextHop (), Addr (127, 10, 0, 5));
}

// ---- IGMP ----

TEST_F (Ip4InputTest, GroupsReportAndLeave) {
  EFI_IPv4_ADDRESS Group = Efi (Addr (239, 1, 2, 3));
  EXPECT_EQ (Ip4->Groups (Ip4, TRUE, &Group), EFI_SUCCESS);
  EXPECT_EQ (Ip4->Groups (Ip4, TRUE, &Group), EFI_ALREADY_STARTED);
  Pump ();
  ASSERT_EQ (Platform.Sent.size (), 1u);
  const Bytes &Report = Platform.Sent[0].Data;
  // 0x46 is version 4 with a header of six 32-bit words, 24 bytes. The IGMP message therefore
  // starts at byte 24 and its group address at byte 28.
  EXPECT_EQ (Report[0], 0x46) << "with the router alert option";
  EXPECT_EQ (Be32 (Report, 20), 0x94040000u);
  EXPECT_EQ (Report[8], 1) << "TTL 1";
  EXPECT_EQ (Report[24], 0x16);
  EXPECT_EQ (Be32 (Report, 28), Addr (239, 1, 2, 3));
  EXPECT_EQ (WireChecksum (Report.data () + 24, 8), 0);
  EXPECT_EQ (Platform.Sent[0].Dst.Addr[0], 0x01);
  Advance (10);
  EXPECT_EQ (Platform.Sent.size (), 2u) << "the unsolicited report is repeated";

  // A general query with 2 s: a report within 2 s, unless another member answers first.
  auto Igmp = [] (UINT8 Type, UINT8 Time, UINT32 Address) {
    Bytes Message = { Type, Time, 0, 0, (UINT8)(Address >> 24), (UINT8)(Address >> 16), (UINT8)(Address >> 8), (UINT8)Address };
    UINT16 Sum = WireChecksum (Message.data (), 8);
    Message[2] = (UINT8)(Sum >> 8);
    Message[3] = (UINT8)Sum;
    DatagramSpec Spec;
    Spec.Protocol = 2;
    Spec.Dst      = Address != 0 ? Address : Addr (224, 0, 0, 1);
    Spec.Payload  = Message;
    return BuildDatagram (Spec);
  };
  EXPECT_TRUE (Inject (Igmp (0x11, 20, 0)));
  Advance (2);
  EXPECT_EQ (Platform.Sent.size (), 3u);
  EXPECT_TRUE (Inject (Igmp (0x11, 100, 0)));
  // Arrives while our own answer to the 10-second query is still due and must cancel it. The
  // following 11 seconds cover the whole answer window, so a report that was only delayed would be
  // seen.
  EXPECT_TRUE (Inject (Igmp (0x16, 0, Addr (239, 1, 2, 3))));
  Advance (11);
  EXPECT_EQ (Platform.Sent.size (), 3u) << "suppressed by another member's report";
  EXPECT_TRUE (Inject (Igmp (0x11, 20, Addr (224, 0, 0, 1))));
  Advance (3);
  EXPECT_EQ (Platform.Sent.size (), 3u) << "a query for 224.0.0.1 schedules nothing";

  // The last report was not ours: no leave.
  EXPECT_EQ (Ip4->Groups (Ip4, FALSE, &Group), EFI_SUCCESS);
  EXPECT_EQ (Ip4->Groups (Ip4, FALSE, &Group), EFI_NOT_FOUND);
  Pump ();
  EXPECT_EQ (Platform.Sent.size (), 3u);
  // Join again and leave: the leave goes to 224.0.0.2.
  EXPECT_EQ (Ip4->Groups (Ip4, TRUE, &Group), EFI_SUCCESS);
  // This time the last report came from this host, so a leave message is due. The join adds frame
  // 4 and the leave frame 5, which is index 4 below.
  EXPECT_EQ (Ip4->Groups (Ip4, FALSE, &Group), EFI_SUCCESS);
  Pump ();
  ASSERT_EQ (Platform.Sent.size (), 5u);
  EXPECT_EQ (Platform.Sent[4].Data[24], 0x17);
  EXPECT_EQ (Be32 (Platform.Sent[4].Data, 16), Addr (224, 0, 0, 2));
}

}   // namespace
}   // namespace ip4test

namespace ip4test {
namespace {

// A DHCP4 service whose one child follows a script: the test binds it and signals completion.
struct FakeDhcp {
  // One interface serves each child handle created below, and the callbacks find their state
  // through gDhcp, not through the This argument. Only one such service can be active at a time.
  EFI_DHCP4_PROTOCOL           Dhcp = {};
  EFI_SERVICE_BINDING_PROTOCOL Binding = {};
  EFI_DHCP4_MODE_DATA          Mode = {};
  std::vector<std::string>     Calls;
  Bytes                        Requested;   // the parameter request list configured
  EFI_EVENT                    Done = nullptr;
  int                          Children = 0;
  Bytes                        Reply;       // EFI_DHCP4_PACKET bytes
};
// Must point at a living FakeDhcp before the driver can reach any of the callbacks, and stay valid
// until the driver has been stopped.
FakeDhcp *gDhcp = nullptr;

EFI_STATUS EFIAPI DhcpGetModeData (DHCP4_THIS, EFI_DHCP4_MODE_DATA *Mode) {
  gDhcp->Calls.push_back ("GetModeData");
  *Mode = gDhcp->Mode;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI DhcpConfigure (DHCP4_THIS, EFI_DHCP4_CONFIG_DATA *Config) {
  gDhcp->Calls.push_back (Config != nullptr ? "Configure" : "Configure(NULL)");
  // Copies the option as raw bytes: code, length byte and data, 2 + Length in all. The copy is
  // needed because the option list belongs to the caller.
  if (Config != nullptr && Config->OptionCount == 1) {
    EFI_DHCP4_PACKET_OPTION *Option = Config->OptionList[0];
    gDhcp->Requested = Bytes ((UINT8 *)Option, (UINT8 *)Option + 2 + Option->Length);
  }
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI DhcpStart (DHCP4_THIS, EFI_EVENT Event) {
  gDhcp->Calls.push_back ("Start");
  // Starting does not finish anything. The event is kept so that the test itself decides when the
  // lease is bound.
  gDhcp->Done = Event;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI DhcpStop (DHCP4_THIS) {
  gDhcp->Calls.push_back ("Stop");
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI DhcpParse (DHCP4_THIS, EFI_DHCP4_PACKET *Packet, UINT32 *Count, EFI_DHCP4_PACKET_OPTION *List[]) {
  // The options after the magic cookie, up to the end option.
  std::vector<EFI_DHCP4_PACKET_OPTION *> Found;
  // Options are a code byte, a length byte and the data. For { 6, 8, ... } the step is 10 bytes,
  // which leads to the end marker 255. The loop also stops when fewer than two bytes remain.
  UINT8 *Option = Packet->Dhcp4.Option;
  UINT8 *End    = (UINT8 *)&Packet->Dhcp4 + Packet->Length;
  while (Option + 2 <= End && *Option != 255) {
    Found.push_back ((EFI_DHCP4_PACKET_OPTION *)Option);
    Option += 2 + Option[1];
  }
  // Works in two calls: with too little room, or no list at all, the caller gets the needed count
  // and EFI_BUFFER_TOO_SMALL. The second call then fills in pointers into the packet, which must
  // stay alive while they are used.
  if (*Count < Found.size () || List == nullptr) {
    *Count = (UINT32)Found.size ();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::copy (Found.begin (), Found.end (), List);
  *Count = (UINT32)Found.size ();
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI DhcpCreateChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *Child) {
  gDhcp->Children++;
  return gBS->InstallProtocolInterface (Child, &gEfiDhcp4ProtocolGuid, EFI_NATIVE_INTERFACE, &gDhcp->Dhcp);
}
EFI_STATUS EFIAPI DhcpDestroyChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE Child) {
  gDhcp->Children--;
  return gBS->UninstallProtocolInterface (Child, &gEfiDhcp4ProtocolGuid, &gDhcp->Dhcp);
}

TEST_F (Ip4Test, DhcpPolicyWaitsForTheServiceThenAppliesTheLease) {
  FakeDhcp Dhcp;
  gDhcp = &Dhcp;
  // The order follows the members of EFI_DHCP4_PROTOCOL. The null entries are RenewRebind,
  // Release, Build and TransmitReceive, so a driver that called one of them would crash the test.
  Dhcp.Dhcp    = { DhcpGetModeData, DhcpConfigure, DhcpStart, nullptr, nullptr, DhcpStop, nullptr, nullptr, DhcpParse };
  Dhcp.Binding = { DhcpCreateChild, DhcpDestroyChild };
  ASSERT_EQ (Start (), EFI_SUCCESS);
  EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyDhcp;
  ASSERT_EQ (Config ()->SetData (Config (), Ip4Config2DataTypePolicy, sizeof (Policy), &Policy), EFI_SUCCESS);
  EXPECT_EQ (Service ()->State, IP4_SERVICE_UNSTARTED) << "no DHCP4 service yet";
  EXPECT_TRUE (Dhcp.Calls.empty ());

  // The service appears: DHCP starts with the parameter request list.
  ASSERT_EQ (gBS->InstallProtocolInterface (&Platform.Controller, &gEfiDhcp4ServiceBindingProtocolGuid,
                                            EFI_NATIVE_INTERFACE, &Dhcp.Binding),
             EFI_SUCCESS);
  // Gives the driver the chance to react to the new protocol. The policy was set earlier, so
  // nothing else prompts it to start DHCP.
  Pump ();
  EXPECT_EQ (Dhcp.Calls, std::vector<std::string> ({ "GetModeData", "Configure", "Start" }));
  // Option 55 is the parameter request list, here with three entries: 1 subnet mask, 3 router, 6
  // DNS servers.
  EXPECT_EQ (Dhcp.Requested, Bytes ({ 55, 3, 1, 3, 6 }));
  EXPECT_EQ (Service ()->State, IP4_SERVICE_STARTED);
  EXPECT_EQ (Dhcp.Children, 1);

  // Bound: address, mask, router and the DNS servers of the reply.
  Bytes Options = { 6, 8, 127, 10, 0, 1, 127, 10, 0, 53, 255 };
  // The leading 8 bytes are the packet's Size and Length fields. The 236-byte header, 4 bytes of
  // cookie and 11 of options follow, so Size and Length come to 251.
  Dhcp.Reply.assign (8 + sizeof (EFI_DHCP4_HEADER) + 4 + Options.size (), 0);
  auto *Packet   = (EFI_DHCP4_PACKET *)Dhcp.Reply.data ();
  Packet->Size   = (UINT32)(Dhcp.Reply.size () - 8);
  Packet->Length = Packet->Size;
  std::copy (Options.begin (), Options.end (), Packet->Dhcp4.Option);
  // The whole lease is filled in before the event is signalled, because the driver fetches it with
  // GetModeData as soon as it learns that DHCP is done.
  Dhcp.Mode.State         = Dhcp4Bound;
  Dhcp.Mode.ClientAddress = Efi (Addr (127, 10, 0, 120));
  Dhcp.Mode.SubnetMask    = Efi (Addr (255, 255, 255, 0));
  Dhcp.Mode.RouterAddress = Efi (Addr (127, 10, 0, 1));
  Dhcp.Mode.ReplyPacket   = Packet;
  Dhcp.Calls.clear ();
  gBS->SignalEvent (Dhcp.Done);
  Pump ();
  EXPECT_EQ (Service ()->State, IP4_SERVICE_CONFIGED);
  EXPECT_EQ (Service ()->DefaultInterface->Address, Addr (127, 10, 0, 120));
  EXPECT_EQ (Service ()->DefaultRouteTable->TotalNum, 2u) << "the subnet and the default route";
  EXPECT_TRUE (Service ()->Config.DhcpSuccess);
  EXPECT_EQ (Dhcp.Children, 0) << "the DHCP child is gone once bound";
  // The order matters: the lease is read first, and only then is the DHCP child stopped and
  // unconfigured.
  EXPECT_EQ (Dhcp.Calls, std::vector<std::string> ({ "GetModeData", "Stop", "Configure(NULL)" }));
  Bytes Dns (8);
  UINTN Size = Dns.size ();
  ASSERT_EQ (Config ()->GetData (Config (), Ip4Config2DataTypeDnsServer, &Size, Dns.data ()), EFI_SUCCESS);
  EXPECT_EQ (Dns, Bytes ({ 127, 10, 0, 1, 127, 10, 0, 53 }));
  // The DNS servers learned by DHCP are not stored.
  const Bytes &Stored = Platform.Variables[kVariable];
  EXPECT_EQ (Stored.size (), 20u);

  // The cable comes back: DHCP runs again within 500 ms.
  Platform.Mode.MediaPresent = FALSE;
  // Lets the driver notice that the medium is gone. If the link came back before that, it would
  // see no change and DHCP would not run again.
  Advance (1);
  Platform.Mode.MediaPresent = TRUE;
  Dhcp.Calls.clear ();
  // Resets the fake to an unbound child, so that the driver has to run the full sequence and not
  // find the old lease.
  Dhcp.Mode = {};
  // The clock counts in units of 100 ns. It is moved by hand because Advance steps in whole
  // seconds, too coarse for this limit.
  hostfw::ClockAdvanceTo (hostfw::ClockNow () + 5000000);
  hostfw::PollTimers ();
  Pump ();
  EXPECT_EQ (Dhcp.Calls, std::vector<std::string> ({ "GetModeData", "Configure", "Start" }));
  // DHCP is still running here, so stopping the driver must also destroy the DHCP child.
  StopDriver ();
  EXPECT_EQ (Dhcp.Children, 0);
  // This comes after the driver has stopped, since that still calls the fake. Binding is a local
  // object, so it must leave the handle database before the test returns.
  gBS->UninstallProtocolInterface (Platform.Controller, &gEfiDhcp4ServiceBindingProtocolGuid, &Dhcp.Binding);
  gDhcp = nullptr;
}

}   // namespace
}   // namespace ip4test
