// What the login learns from the network: a target host name through a fake DNS4 on the hosted
// core (its server list from the interface's configuration, a bounded wait), and an IPv6
// session's address, prefix and gateway from a fake TCP6 child's IPv6 mode data.
#include <network/iscsi/IScsiImpl.h>

#include <Protocol/Dns4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/Ip6.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/debugport/Pl011.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A handle exists only while some protocol is installed on it. This GUID gives the test's image
// handle one that nothing else looks up.
EFI_GUID gImageMarker = { 0x5D3A7E10, 0x2C4B, 0x4F19, { 0x8A, 0x61, 0x0E, 0x93, 0xD2, 0x47, 0xB5, 0x1C } };

// ---- A DNS4 service with one behaviour per test ----

enum class Answer { Address, NoAddress, Error, Never };

// Carries both the script for the fake service and what it saw. Mode and PollsBeforeAnswer steer
// the answer, the other members record calls. All children share this one state, so a single
// lookup can be pending at a time.
struct DNS_FAKE {
  Answer                      Mode = Answer::Address;
  UINT32                      PollsBeforeAnswer = 3;
  // Counts over the whole test, not per lookup. Once it has reached PollsBeforeAnswer, a later
  // lookup is answered at its first poll.
  UINT32                      Polls = 0;
  UINT32                      Lookups = 0;
  UINT32                      Cancels = 0;
  UINT32                      Children = 0;
  std::u16string              Name;
  UINTN                       Servers = 0;
  EFI_IPv4_ADDRESS            FirstServer = {};
  EFI_IPv4_ADDRESS            Station = {};
  BOOLEAN                     Configured = FALSE;
  // Belongs to the caller and is valid only until the lookup completes or is cancelled, so both
  // paths clear it.
  EFI_DNS4_COMPLETION_TOKEN  *Pending = nullptr;
} gDns;

// Finishes the pending lookup as the current mode asks. The pointer is cleared before the event is
// signalled, so no later poll can complete the same token again.
VOID
Complete ()
{
  EFI_DNS4_COMPLETION_TOKEN *Token = gDns.Pending;
  gDns.Pending = nullptr;
  if (gDns.Mode == Answer::Error) {
    Token->Status = EFI_NOT_FOUND;
  } else {
    // The answer comes from pool because the receiver of a DNS response owns and frees it. In the
    // NoAddress mode the zeroed structure stays as it is: success with a count of 0 and a null
    // list.
    auto *Data = (DNS_HOST_TO_ADDR_DATA *)AllocateZeroPool (sizeof (DNS_HOST_TO_ADDR_DATA));
    if (gDns.Mode == Answer::Address) {
      Data->IpCount = 2;
      Data->IpList  = (EFI_IPv4_ADDRESS *)AllocateZeroPool (2 * sizeof (EFI_IPv4_ADDRESS));
      // Two addresses are returned so that the test can tell that the first, ending in 77, is
      // taken.
      Data->IpList[0] = { { 127, 10, 0, 77 } };
      Data->IpList[1] = { { 127, 10, 0, 78 } };
    }
    Token->RspData.H2AData = Data;
    Token->Status          = EFI_SUCCESS;
  }
  gBS->SignalEvent (Token->Event);
}

// A null configuration means reset. It clears only Configured; the recorded servers and station
// address stay readable after the lookup has cleaned up.
EFI_STATUS EFIAPI DnsConfigure (EFI_DNS4_PROTOCOL *, EFI_DNS4_CONFIG_DATA *Config) {
  gDns.Configured = Config != nullptr;
  if (Config != nullptr) {
    gDns.Servers = Config->DnsServerListCount;
    if (Config->DnsServerListCount > 0) {
      // The entry is copied, since the list belongs to the caller and may be gone when the test
      // looks.
      gDns.FirstServer = Config->DnsServerList[0];
    }
    gDns.Station = Config->StationIp;
  }
  return EFI_SUCCESS;
}

// Only records the request and returns. The answer comes later from DnsPoll, which makes the
// caller go through its waiting loop.
EFI_STATUS EFIAPI DnsHostNameToIp (EFI_DNS4_PROTOCOL *, CHAR16 *HostName, EFI_DNS4_COMPLETION_TOKEN *Token) {
  if (!gDns.Configured) {
    return EFI_NOT_STARTED;
  }
  gDns.Lookups++;
  gDns.Name    = (const char16_t *)HostName;
  gDns.Pending = Token;
  return EFI_SUCCESS;
}

// Completes the lookup once enough polls have been made; with the default of 3 the third poll
// answers. The count goes up before the comparison.
EFI_STATUS EFIAPI DnsPoll (EFI_DNS4_PROTOCOL *) {
  gDns.Polls++;
  if (gDns.Pending != nullptr && gDns.Mode != Answer::Never && gDns.Polls >= gDns.PollsBeforeAnswer) {
    Complete ();
  }
  // Moves the virtual clock on by 1000 microseconds per poll. Without it no time would pass in a
  // polling loop, and the lookup that is never answered could not reach its time-out.
  gBS->Stall (1000);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DnsCancel (EFI_DNS4_PROTOCOL *, EFI_DNS4_COMPLETION_TOKEN *Token) {
  gDns.Cancels++;
  // The token is forgotten without being signalled, so a later poll cannot write to memory the
  // caller has already released.
  gDns.Pending = nullptr;
  return EFI_SUCCESS;
}

EFI_DNS4_PROTOCOL mDns = { nullptr, DnsConfigure, DnsHostNameToIp, nullptr, nullptr, nullptr, DnsPoll, DnsCancel };

// Installs the shared interface on the caller's handle, which the boot services create when it is
// null. Only a successful install is counted, so Children matches the handles that really carry
// the protocol.
EFI_STATUS EFIAPI DnsCreateChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *Child) {
  EFI_STATUS Status = gBS->InstallProtocolInterface (Child, &gEfiDns4ProtocolGuid, EFI_NATIVE_INTERFACE, &mDns);
  gDns.Children += EFI_ERROR (Status) ? 0 : 1;
  return Status;
}

// The count drops only if the uninstall works. A child that is still held open therefore shows up
// in TearDown.
EFI_STATUS EFIAPI DnsDestroyChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE Child) {
  EFI_STATUS Status = gBS->UninstallProtocolInterface (Child, &gEfiDns4ProtocolGuid, &mDns);
  gDns.Children -= EFI_ERROR (Status) ? 0 : 1;
  return Status;
}

EFI_SERVICE_BINDING_PROTOCOL mDnsBinding = { DnsCreateChild, DnsDestroyChild };

// Follows the usual size protocol: a buffer smaller than the two addresses, 8 bytes, gets the
// needed size and EFI_BUFFER_TOO_SMALL, and the caller asks again. Only the DNS server list is
// available.
EFI_STATUS EFIAPI Config2GetData (EFI_IP4_CONFIG2_PROTOCOL *, EFI_IP4_CONFIG2_DATA_TYPE Type, UINTN *Size, VOID *Data) {
  if (Type != Ip4Config2DataTypeDnsServer) {
    return EFI_UNSUPPORTED;
  }
  static const EFI_IPv4_ADDRESS kServers[] = { { { 127, 10, 0, 53 } }, { { 127, 10, 0, 54 } } };
  if (*Size < sizeof (kServers)) {
    *Size = sizeof (kServers);
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy (Data, kServers, sizeof (kServers));
  *Size = sizeof (kServers);
  return EFI_SUCCESS;
}

// The null members must not be called; reading data is the only service offered here.
EFI_IP4_CONFIG2_PROTOCOL mConfig2 = { nullptr, Config2GetData, nullptr, nullptr };

class IScsiNetworkTest : public ::testing::Test {
protected:
  EFI_HANDLE         Controller = nullptr;
  EFI_HANDLE         Image      = nullptr;
  IScsiAttemptConfig Attempt    = {};
  // Only its address matters, as a non-null interface pointer for the image handle. The value is
  // never read.
  UINT8              Marker;

  void SetUp () override {
    hostfw::Options Opts;
    Opts.Strict = true;
    Opts.Clock  = hostfw::ClockMode::Virtual;
    hostfw::CoreInitialize (Opts);
    hostfw::FirmwareGlobalsSet ();
    hostfw::DebugPortInstall ();
    // The fake's state is global, so each test starts from a fresh copy with the Address mode and
    // zero counts.
    gDns = DNS_FAKE ();
    ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Controller, &gEfiDns4ServiceBindingProtocolGuid, &mDnsBinding,
                                                       &gEfiIp4Config2ProtocolGuid, &mConfig2, nullptr),
               EFI_SUCCESS);
    ASSERT_EQ (gBS->InstallProtocolInterface (&Image, &gImageMarker, EFI_NATIVE_INTERFACE, &Marker), EFI_SUCCESS);
    Attempt.SessionConfigData.InitiatorIpAddress.v4 = { { 127, 10, 0, 50 } };
    Attempt.SessionConfigData.InitiatorNetmask      = { { 255, 255, 255, 0 } };
  }

  void TearDown () override {
    // Checked before the core is torn down, while the count still describes live handles.
    EXPECT_EQ (gDns.Children, 0u);   // the DNS child never outlives the lookup
    hostfw::CoreTeardown ();
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }

  EFI_STATUS Resolve (const char *Name) { return IScsiDnsResolve (Image, Controller, &Attempt, Name, FALSE); }
  // The last octet is enough, as the addresses used here differ only there: 77 or 78 from the
  // answer, 9 as the earlier value.
  UINT8 TargetHost () const { return Attempt.SessionConfigData.TargetIpAddress.v4.Addr[3]; }
};

TEST_F (IScsiNetworkTest, HostNameResolvesToTheFirstAddress) {
  EXPECT_EQ (Resolve ("target.bed.test"), EFI_SUCCESS);
  EXPECT_EQ (TargetHost (), 77);
  EXPECT_EQ (gDns.Name, u"target.bed.test");
  EXPECT_EQ (gDns.Servers, 2u);                       // the interface's DNS servers
  EXPECT_EQ (gDns.FirstServer.Addr[3], 53);
  EXPECT_EQ (gDns.Station.Addr[3], 50);               // from the attempt's own address
  EXPECT_FALSE (gDns.Configured);                     // unconfigured again afterwards
}

TEST_F (IScsiNetworkTest, FailedLookupsLeaveTheTargetAsItWas) {
  struct CASE {
    const char *Name;
    Answer      Mode;
    EFI_STATUS  Expected;
  };
  const CASE Cases[] = {
    { "an answer without addresses", Answer::NoAddress, EFI_DEVICE_ERROR },
    { "the server's error", Answer::Error, EFI_NOT_FOUND },
    { "no answer at all", Answer::Never, EFI_TIMEOUT },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    gDns.Mode = Case.Mode;
    Attempt.SessionConfigData.TargetIpAddress.v4 = { { 127, 10, 0, 9 } };
    UINT64 Start = hostfw::ClockNow ();
    EXPECT_EQ (Resolve ("target.bed.test"), Case.Expected);
    EXPECT_EQ (TargetHost (), 9);
    // Clock units are 100 ns, so the limit is 21 seconds of virtual time.
    EXPECT_LE (hostfw::ClockNow () - Start, 21ULL * 10000000);   // the wait is bounded
    // Only the lookup without an answer still has a token outstanding, and that one must be
    // cancelled before its memory goes away. The completed ones need no cancel.
    EXPECT_EQ (gDns.Cancels, Case.Mode == Answer::Never ? 1u : 0u);
    gDns.Cancels = 0;
  }
}

TEST_F (IScsiNetworkTest, NamesTheLookupCannotHoldAreRefusedWhole) {
  std::string Longest (110, 'a');   // with ".x": 112 characters, one more than the lookup holds
  // 109 characters plus ".x" make 111, which is the longest name accepted.
  EXPECT_EQ (Resolve ((Longest.substr (0, 109) + ".x").c_str ()), EFI_SUCCESS);
  EXPECT_EQ (gDns.Lookups, 1u);
  EXPECT_EQ (Resolve ((Longest + ".x").c_str ()), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Resolve (""), EFI_INVALID_PARAMETER);
  // The count is still 1, so the two refused names never reached the DNS service. A shortened name
  // would have asked for a different host.
  EXPECT_EQ (gDns.Lookups, 1u);
}

// ---- IPv6 mode data of a TCP6 child ----

struct MODE_FAKE {
  // With this FALSE the mode data reports an interface that is not ready, which the reader has to
  // refuse.
  BOOLEAN                           Configured = TRUE;
  EFI_IPv6_ADDRESS                  Station    = {};
  std::vector<EFI_IP6_ADDRESS_INFO> Addresses;
  std::vector<EFI_IP6_ROUTE_TABLE>  Routes;
} gMode;

// Gives the caller its own pool copy, which it can free without touching gMode. An empty vector
// becomes a null pointer, matching the count of 0 reported beside it.
template <typename T>
T *
PoolCopy (const std::vector<T> &Items)
{
  return Items.empty () ? nullptr : (T *)AllocateCopyPool (Items.size () * sizeof (T), Items.data ());
}

// Fills the mode data anew on each call from gMode, so a test can change the vectors and read
// again. The connection state and the other outputs are left untouched.
EFI_STATUS EFIAPI Tcp6GetModeData (EFI_TCP6_PROTOCOL *, EFI_TCP6_CONNECTION_STATE *, EFI_TCP6_CONFIG_DATA *,
                                   EFI_IP6_MODE_DATA *Mode, EFI_MANAGED_NETWORK_CONFIG_DATA *, EFI_SIMPLE_NETWORK_MODE *) {
  ZeroMem (Mode, sizeof (*Mode));
  Mode->IsStarted                 = TRUE;
  Mode->IsConfigured              = gMode.Configured;
  Mode->ConfigData.StationAddress = gMode.Station;
  Mode->AddressCount = (UINT32)gMode.Addresses.size ();
  Mode->AddressList  = PoolCopy (gMode.Addresses);
  Mode->RouteCount   = (UINT32)gMode.Routes.size ();
  Mode->RouteTable   = PoolCopy (gMode.Routes);
  Mode->GroupCount   = 1;
  Mode->GroupTable   = (EFI_IPv6_ADDRESS *)AllocateZeroPool (sizeof (EFI_IPv6_ADDRESS));
  return EFI_SUCCESS;
}

// Parses a literal and reports a bad one with its text. EXPECT is used because the ASSERT macros
// cannot return from a function with a result.
EFI_IPv6_ADDRESS
Ip6 (const char *Text)
{
  EFI_IPv6_ADDRESS Address = {};
  EXPECT_EQ (NetLibAsciiStrToIp6 (Text, &Address), EFI_SUCCESS) << Text;
  return Address;
}

// Drives the reader directly with a hand-built session and connection, without a login.
// GetModeData is the only function set in the TCP6 protocol, so any other call would go through a
// null pointer.
TEST_F (IScsiNetworkTest, Ipv6SessionTakesItsAddressPrefixAndGatewayFromTheMode) {
  EFI_TCP6_PROTOCOL Tcp6 = {};
  Tcp6.GetModeData = Tcp6GetModeData;
  IScsiSession    Session = {};
  IScsiConnection Conn    = {};
  Session.Attempt       = &Attempt;
  Conn.Session          = &Session;
  Conn.UseIpv6          = TRUE;
  Conn.TcpIo.Tcp.Tcp6   = &Tcp6;
  EFI_IPv6_ADDRESS Target = Ip6 ("2001:db8:1:2::7");
  // Copied by offset as raw bytes, because the attempt record is packed and its address members
  // need not be aligned.
  std::memcpy ((UINT8 *)&Attempt.SessionConfigData + offsetof (IScsiSessionConfigData, TargetIpAddress), &Target,
               sizeof (Target));

  gMode = MODE_FAKE ();
  gMode.Station   = Ip6 ("2001:db8:1:2::50");
  gMode.Addresses = { { Ip6 ("fe80::50"), 64 }, { Ip6 ("2001:db8:1:2::50"), 64 } };
  // Each entry is gateway, destination, prefix length. For target 2001:db8:1:2::7 the /32 and both
  // /48 routes match. The /64 is longer but its third group is 9 instead of 1, so the choice is
  // 2001:db8::b.
  gMode.Routes    = {
    { Ip6 ("fe80::1"), Ip6 ("::"), 0 },                      // a default route: never taken
    { Ip6 ("2001:db8::a"), Ip6 ("2001:db8::"), 32 },
    { Ip6 ("2001:db8::b"), Ip6 ("2001:db8:1::"), 48 },       // longest cover: this one
    { Ip6 ("2001:db8::c"), Ip6 ("2001:db8:1::"), 48 },       // a tie: the first wins
    { Ip6 ("2001:db8::d"), Ip6 ("2001:db8:9::"), 64 },       // does not cover the target
  };
  EXPECT_EQ (IScsiReadIpv6ModeData (&Conn), EFI_SUCCESS);
  // Reads an address back by offset into an aligned local, the counterpart of the copy above.
  auto Field = [this] (size_t Offset) {
    EFI_IPv6_ADDRESS Address;
    std::memcpy (&Address, (UINT8 *)&Attempt.SessionConfigData + Offset, sizeof (Address));
    return Address;
  };
  EFI_IPv6_ADDRESS Station = Field (offsetof (IScsiSessionConfigData, InitiatorIpAddress));
  EFI_IPv6_ADDRESS Gateway = Field (offsetof (IScsiSessionConfigData, InitiatorGateway));
  EXPECT_EQ (std::memcmp (&Station, &gMode.Station, sizeof (Station)), 0);
  EXPECT_EQ (Attempt.SessionConfigData.PrefixLength, 64);
  EFI_IPv6_ADDRESS Expected = Ip6 ("2001:db8::b");
  EXPECT_EQ (std::memcmp (&Gateway, &Expected, sizeof (Gateway)), 0);

  // No route covers the target: the gateway stays; a station without its entry: prefix 0.
  gMode.Routes    = { { Ip6 ("2001:db8::d"), Ip6 ("2001:db8:9::"), 64 } };
  gMode.Addresses = {};
  EXPECT_EQ (IScsiReadIpv6ModeData (&Conn), EFI_SUCCESS);
  Gateway = Field (offsetof (IScsiSessionConfigData, InitiatorGateway));
  // Expected still holds 2001:db8::b from the first read, so this proves that the earlier gateway
  // was neither cleared nor replaced.
  EXPECT_EQ (std::memcmp (&Gateway, &Expected, sizeof (Gateway)), 0);
  EXPECT_EQ (Attempt.SessionConfigData.PrefixLength, 0);

  gMode.Configured = FALSE;
  EXPECT_EQ (IScsiReadIpv6ModeData (&Conn), EFI_ABORTED);
}

}   // namespace
