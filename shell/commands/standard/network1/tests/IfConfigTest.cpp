// ifconfig against scripted IPv4 configurations: its command line, the listing, renewing, and
// the set keywords with the calls they make.
#include "FakeIp4.h"

#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

namespace network1test {
namespace {

// The tests script the FakeNic objects, run the command through IfConfig, and then compare the
// status, the printed Output and the Sets recorded on each interface. Output holds the text of the
// latest run only, while Sets grows from run to run until a test clears it.
class IfConfigTest : public Network1Machine {
protected:
  // eth0 configured by DHCP with two routes and a DNS server; eth1 static, unplugged, bare.
  void TwoNics ()
  {
    FakeNic &Eth0 = AddNic (u"eth0", "192.0.2.5", "255.255.255.0");
    Eth0.Policy   = Ip4Config2PolicyDhcp;
    // Each route is subnet, mask and gateway. The second, with subnet and mask zero, is the
    // default route, and its gateway is the one the listing shows as default gateway.
    Eth0.Routes   = { { Ip ("192.0.2.0"), Ip ("255.255.255.0"), Ip ("0.0.0.0") },
                      { Ip ("0.0.0.0"), Ip ("0.0.0.0"), Ip ("192.0.2.1") } };
    Eth0.Dns      = { Ip ("192.0.2.53") };
    FakeNic &Eth1 = AddNic (u"eth1", "0.0.0.0", "0.0.0.0");
    // The address differs from eth0's, and its last byte AB shows that the listing prints hex
    // digits in upper case and pads zero bytes to two digits.
    Eth1.Mac      = { 0x02, 0x00, 0x00, 0x00, 0x00, 0xAB };
    Eth1.MediaState = EFI_NO_MEDIA;
  }

  static std::vector<UINT8> Bytes (std::initializer_list<const char *> Addresses)
  {
    std::vector<UINT8> Out;
    for (const char *Text : Addresses) {
      EFI_IPv4_ADDRESS Address = Ip (Text);
      Out.insert (Out.end (), Address.Addr, Address.Addr + 4);
    }
    return Out;
  }

  // The policy is recorded as the raw bytes of a 32-bit value, so it is compared in the machine's
  // own byte order.
  static std::vector<UINT8> PolicyBytes (UINT32 Policy)
  {
    return std::vector<UINT8> ((const UINT8 *)&Policy, (const UINT8 *)&Policy + 4);
  }
};

// Printed once before the first interface and once after each one, so a listing of two interfaces
// holds three.
const char kSeparator[] = "\n-----------------------------------------------------------------\n";

// The exact text for eth0 as TwoNics sets it up. An empty line follows the DNS server list here,
// and eth1 with its empty list has none.
const char kEth0[] = "\nname         : eth0\n"
                     "Media State  : Media present\n"
                     "policy       : dhcp\n"
                     "mac addr     : 52:54:00:12:34:56\n"
                     "\nipv4 address : 192.0.2.5\n"
                     "\nsubnet mask  : 255.255.255.0\n"
                     "\ndefault gateway: 192.0.2.1\n"
                     "\n  Routes (2 entries):\n"
                     "    Entry[0]\n"
                     "     Subnet : 192.0.2.0\n"
                     "     Netmask: 255.255.255.0\n"
                     "     Gateway: 0.0.0.0\n"
                     "    Entry[1]\n"
                     "     Subnet : 0.0.0.0\n"
                     "     Netmask: 0.0.0.0\n"
                     "     Gateway: 192.0.2.1\n"
                     "\nDNS server   : \n"
                     "     192.0.2.53\n"
                     "\n";

const char kEth1[] = "\nname         : eth1\n"
                     "Media State  : Media disconnected\n"
                     "policy       : static\n"
                     "mac addr     : 02:00:00:00:00:AB\n"
                     "\nipv4 address : 0.0.0.0\n"
                     "\nsubnet mask  : 0.0.0.0\n"
                     "\ndefault gateway: 0.0.0.0\n"
                     "\n  Routes (0 entries):\n"
                     "\nDNS server   : \n";

TEST_F (IfConfigTest, CommandLineErrors)
{
  TwoNics ();
  // An empty command line and -b alone give the same message, because -b only changes how a
  // listing is shown and does not choose an action.
  const struct {
    std::vector<std::u16string> Args;
    SHELL_STATUS                Result;
    const char                 *Output;
  } Cases[] = {
    { {}, SHELL_INVALID_PARAMETER, "Flags lack. Please type 'ifConfig -?' for help info.\n" },
    { { u"-b" }, SHELL_INVALID_PARAMETER, "Flags lack. Please type 'ifConfig -?' for help info.\n" },
    { { u"-l", u"-r" }, SHELL_INVALID_PARAMETER, "ifconfig: Parameters conflict.\n" },
    { { u"-l", u"-s", u"eth0", u"dhcp" }, SHELL_INVALID_PARAMETER, "ifconfig: Parameters conflict.\n" },
    { { u"-c", u"eth0" }, SHELL_INVALID_PARAMETER, "The option '-c' is unsupported now.\n" },
    { { u"-s" }, SHELL_INVALID_PARAMETER, "Lack interface name.\n" },
    { { u"-s", u"eth0" }, SHELL_INVALID_PARAMETER, "Lack interface config option.\n" },
    { { u"-x" }, SHELL_INVALID_PARAMETER, "ifconfig: Invalid argument - '-x'\n" },
    { { u"-s", u"eth9", u"dhcp" }, SHELL_INVALID_PARAMETER, "Invalid interface name.\n" },
    { { u"-r", u"eth9" }, SHELL_INVALID_PARAMETER, "Invalid interface name.\n" },
  };
  for (const auto &Case : Cases) {
    // The expected text is added to a failure, since the loop would otherwise not tell which row
    // went wrong.
    EXPECT_EQ (IfConfig (Case.Args), Case.Result) << Case.Output;
    EXPECT_EQ (Output, Case.Output);
  }
  // Rows such as "-s eth9 dhcp" are refused before a set call reaches either interface.
  EXPECT_TRUE (Nics[0]->Sets.empty ());
  EXPECT_TRUE (Nics[1]->Sets.empty ());
}

TEST_F (IfConfigTest, ListsEveryInterface)
{
  TwoNics ();
  ASSERT_EQ (IfConfig ({ u"-l" }), SHELL_SUCCESS);
  EXPECT_EQ (Output, std::string (kSeparator) + kEth0 + kSeparator + kEth1 + kSeparator);
  // -b may stand beside -l without a conflict, and a name limits the listing to that interface.
  ASSERT_EQ (IfConfig ({ u"-b", u"-l", u"eth1" }), SHELL_SUCCESS);
  EXPECT_EQ (Output, std::string (kSeparator) + kEth1 + kSeparator);
  // Names are compared exactly.
  ASSERT_EQ (IfConfig ({ u"-l", u"ETH0" }), SHELL_SUCCESS);
  // A name without a match still ends in success: the message comes first, then the one separator
  // that would precede the first interface.
  EXPECT_EQ (Output, std::string ("Invalid interface name.\n") + kSeparator);
  ASSERT_EQ (IfConfig ({ u"-l", u"eth9" }), SHELL_SUCCESS);
  EXPECT_EQ (Output, std::string ("Invalid interface name.\n") + kSeparator);
}

TEST_F (IfConfigTest, UnreadableInterface)
{
  TwoNics ();
  Nics[1]->InfoStatus = EFI_DEVICE_ERROR;
  // Although eth0 can be read, nothing is printed for it: the failure on eth1 ends the command
  // before the listing starts.
  EXPECT_EQ (IfConfig ({ u"-l" }), SHELL_NOT_FOUND);
  EXPECT_EQ (Output, "");
  // The unreadable interface is not reached when the name matches first.
  EXPECT_EQ (IfConfig ({ u"-l", u"eth0" }), SHELL_SUCCESS);
}

TEST_F (IfConfigTest, Renew)
{
  TwoNics ();
  ASSERT_EQ (IfConfig ({ u"-r" }), SHELL_SUCCESS);
  // Without a name, each interface gets a single set to DHCP, whether it was on DHCP before, like
  // eth0, or static, like eth1.
  for (FakeNic *Nic : Nics) {
    ASSERT_EQ (Nic->Sets.size (), 1u);
    EXPECT_EQ (Nic->Sets[0].Type, Ip4Config2DataTypePolicy);
    EXPECT_EQ (Nic->Sets[0].Data, PolicyBytes (Ip4Config2PolicyDhcp));
    // Cleared so that the counts for the next run start at zero.
    Nic->Sets.clear ();
  }
  ASSERT_EQ (IfConfig ({ u"-r", u"eth1" }), SHELL_SUCCESS);
  EXPECT_TRUE (Nics[0]->Sets.empty ());
  // With a name, the policy goes to static first and then to DHCP, which makes two sets where the
  // run without a name made one.
  ASSERT_EQ (Nics[1]->Sets.size (), 2u);
  EXPECT_EQ (Nics[1]->Sets[0].Data, PolicyBytes (Ip4Config2PolicyStatic));
  EXPECT_EQ (Nics[1]->Sets[1].Data, PolicyBytes (Ip4Config2PolicyDhcp));

  // A policy that cannot be written on one interface is enough to make the whole command fail.
  Nics[0]->PolicyStatus = EFI_WRITE_PROTECTED;
  EXPECT_EQ (IfConfig ({ u"-r" }), SHELL_ACCESS_DENIED);
  EXPECT_EQ (Output, "ifconfig: Access denied.\n");
}

TEST_F (IfConfigTest, SetDhcpAndDns)
{
  TwoNics ();
  FakeNic &Eth1 = *Nics[1];
  ASSERT_EQ (IfConfig ({ u"-s", u"eth1", u"dhcp" }), SHELL_SUCCESS);
  EXPECT_EQ (Output, "");
  ASSERT_EQ (Eth1.Sets.size (), 1u);
  EXPECT_EQ (Eth1.Sets[0].Data, PolicyBytes (Ip4Config2PolicyDhcp));
  EXPECT_TRUE (Nics[0]->Sets.empty ());

  Eth1.Sets.clear ();
  ASSERT_EQ (IfConfig ({ u"-s", u"eth1", u"dns", u"192.168.0.8", u"192.168.0.9" }), SHELL_SUCCESS);
  // Both servers go out in a single call; a call for each server would give two sets here.
  ASSERT_EQ (Eth1.Sets.size (), 1u);
  EXPECT_EQ (Eth1.Sets[0].Type, Ip4Config2DataTypeDnsServer);
  EXPECT_EQ (Eth1.Sets[0].Data, Bytes ({ "192.168.0.8", "192.168.0.9" }));

  Eth1.Sets.clear ();
  // The first address is good and the second lacks a part. Nothing is set, so the whole list has
  // to be parsed before the call is made.
  EXPECT_EQ (IfConfig ({ u"-s", u"eth1", u"dns", u"192.168.0.8", u"192.168.0" }), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "Invalid ipv4 address: '192.168.0'\n");
  EXPECT_TRUE (Eth1.Sets.empty ());

  // Another failure code than the write protection in Renew, yet the command maps it to the same
  // status and text.
  Eth1.DnsStatus = EFI_UNSUPPORTED;
  EXPECT_EQ (IfConfig ({ u"-s", u"eth1", u"dns", u"192.168.0.8" }), SHELL_ACCESS_DENIED);
  EXPECT_EQ (Output, "ifconfig: Access denied.\n");
  Eth1.PolicyStatus = EFI_UNSUPPORTED;
  EXPECT_EQ (IfConfig ({ u"-s", u"eth1", u"dhcp" }), SHELL_ACCESS_DENIED);
  EXPECT_EQ (Output, "ifconfig: Access denied.\n");
}

TEST_F (IfConfigTest, SetStatic)
{
  TwoNics ();
  FakeNic     &Eth0    = *Nics[0];
  // The time is taken before the command so that its wait for the address can be measured.
  const UINT64 Started = NowMsPublic ();
  ASSERT_EQ (IfConfig ({ u"-s", u"eth0", u"static", u"192.168.0.5", u"255.255.255.0", u"192.168.0.1" }),
             SHELL_SUCCESS);
  EXPECT_EQ (Output, "");
  const UINT64 Waited = NowMsPublic () - Started;
  // The lower bound shows that the command really waits until the address is applied, and the
  // upper one leaves 100 ms for everything else.
  EXPECT_GE (Waited, 1000u) << "waits for the address to be applied";
  EXPECT_LT (Waited, 1100u) << "and no longer";
  // The order matters: policy first, then address with mask, then gateway. The asserted count also
  // guards the indexes used below.
  ASSERT_EQ (Eth0.Sets.size (), 3u);
  EXPECT_EQ (Eth0.Sets[0].Data, PolicyBytes (Ip4Config2PolicyStatic));
  EXPECT_EQ (Eth0.Sets[1].Type, Ip4Config2DataTypeManualAddress);
  EXPECT_EQ (Eth0.Sets[1].Data, Bytes ({ "192.168.0.5", "255.255.255.0" }));
  EXPECT_EQ (Eth0.Sets[2].Type, Ip4Config2DataTypeGateway);
  EXPECT_EQ (Eth0.Sets[2].Data, Bytes ({ "192.168.0.1" }));

  // An address taken at once needs no wait; one never applied fails after 5 seconds.
  Eth0.Sets.clear ();
  // The set call itself now reports success, so the command can go straight on to the gateway.
  Eth0.ManualStatus = EFI_SUCCESS;
  ASSERT_EQ (IfConfig ({ u"-s", u"eth0", u"static", u"10.0.0.5", u"255.0.0.0", u"10.0.0.1" }), SHELL_SUCCESS);
  EXPECT_EQ (Eth0.Sets.size (), 3u);

  Eth0.Sets.clear ();
  Eth0.ManualStatus = EFI_NOT_READY;
  // -1 means that the address is never applied, so the command has to give up by itself.
  Eth0.ApplyAfterMs = -1;
  const UINT64 Again = NowMsPublic ();
  EXPECT_EQ (IfConfig ({ u"-s", u"eth0", u"static", u"10.0.0.5", u"255.0.0.0", u"10.0.0.1" }), SHELL_ACCESS_DENIED);
  EXPECT_EQ (Output, "Failed to set address.\n");
  EXPECT_GE (NowMsPublic () - Again, 5000u);
  EXPECT_LT (NowMsPublic () - Again, 5100u);
  // The two sets are the policy and the address. The policy has already been changed when the
  // address fails, and the test does not expect it to be put back.
  EXPECT_EQ (Eth0.Sets.size (), 2u) << "no gateway after a failed address";

  Eth0.Sets.clear ();
  // An error other than EFI_NOT_READY is a refusal of the address and gives the same message as
  // the time-out.
  Eth0.ManualStatus = EFI_INVALID_PARAMETER;
  EXPECT_EQ (IfConfig ({ u"-s", u"eth0", u"static", u"10.0.0.5", u"255.0.0.0", u"10.0.0.1" }), SHELL_ACCESS_DENIED);
  EXPECT_EQ (Output, "Failed to set address.\n");
}

TEST_F (IfConfigTest, StaticArgumentErrors)
{
  TwoNics ();
  // The arguments are those after "-s eth0 static". Fewer than three are reported as lacking,
  // before their form matters, and with three the first malformed one is named.
  const struct {
    std::vector<std::u16string> Args;
    const char                 *Output;
  } Cases[] = {
    { { u"10.0.0.5", u"255.0.0.0" }, "Lack interface config option.\n" },
    { { u"10.0.0.5" }, "Lack interface config option.\n" },
    { {}, "Lack interface config option.\n" },
    { { u"10.0.0", u"255.0.0.0", u"10.0.0.1" }, "Invalid ipv4 address: '10.0.0'\n" },
    { { u"10.0.0.5", u"255.0.0.0", u"gateway" }, "Invalid ipv4 address: 'gateway'\n" },
  };
  for (const auto &Case : Cases) {
    std::vector<std::u16string> Args = { u"-s", u"eth0", u"static" };
    Args.insert (Args.end (), Case.Args.begin (), Case.Args.end ());
    EXPECT_EQ (IfConfig (Args), SHELL_INVALID_PARAMETER) << Case.Output;
    EXPECT_EQ (Output, Case.Output);
  }
  // Not even the policy is touched when an argument is bad, so eth0 keeps its DHCP configuration.
  EXPECT_TRUE (Nics[0]->Sets.empty ());
}

TEST_F (IfConfigTest, GatewayCheck)
{
  TwoNics ();
  const struct {
    const char16_t *Mask;
    const char16_t *Gateway;
    bool            Accepted;
  } Cases[] = {
    { u"255.255.255.0", u"192.168.0.1", true },
    { u"255.255.255.0", u"192.168.0.0", false },     // host part all zeros
    { u"255.255.255.0", u"192.168.0.255", false },   // host part all ones
    { u"255.255.255.0", u"0.0.0.0", false },
    { u"255.255.255.0", u"255.255.255.255", false },
    { u"255.255.255.0", u"10.9.9.9", true },         // outside the subnet is allowed
    { u"255.255.255.252", u"192.168.0.7", false },   // /30: broadcast
    { u"255.255.255.252", u"192.168.0.6", true },
    { u"255.255.255.254", u"192.168.0.4", true },    // /31 and /32: no host-part check
    { u"255.255.255.255", u"0.0.0.0", true },
    { u"0.0.0.0", u"0.0.0.0", true },
    { u"255.0.255.0", u"10.0.1.0", true },           // not contiguous: no host-part check
    { u"255.0.255.0", u"0.0.0.0", false },
  };
  for (const auto &Case : Cases) {
    Nics[0]->Sets.clear ();
    // The address is taken at once, so the accepted rows do not each wait for it.
    Nics[0]->ManualStatus = EFI_SUCCESS;
    SHELL_STATUS Result = IfConfig ({ u"-s", u"eth0", u"static", u"192.168.0.5", Case.Mask, Case.Gateway });
    // Narrowed for the comparison with Output, which is a char string; the addresses are plain
    // ASCII, so no character is lost.
    std::string  Gateway (Case.Gateway, Case.Gateway + std::char_traits<char16_t>::length (Case.Gateway));
    if (Case.Accepted) {
      EXPECT_EQ (Result, SHELL_SUCCESS) << Gateway;
      EXPECT_EQ (Output, "");
      EXPECT_EQ (Nics[0]->Sets.size (), 3u);
    } else {
      EXPECT_EQ (Result, SHELL_INVALID_PARAMETER) << Gateway;
      EXPECT_EQ (Output, "Invalid gateway address: '" + Gateway + "'\n");
      // The gateway is checked ahead of the first set call, so a refused one leaves policy and
      // address as they were.
      EXPECT_TRUE (Nics[0]->Sets.empty ());
    }
  }
}

TEST_F (IfConfigTest, KeywordRules)
{
  TwoNics ();
  FakeNic &Eth0 = *Nics[0];
  // Sets is the number of set calls a row should cause. A skipped word does not make the command
  // fail, so a row can succeed with 0 sets. After the conflict with dhcp only the word static is
  // dropped, and its three operands are then read as keywords of their own. "Permanent" is matched
  // in any case, unlike DHCP, and ends the run: the dns after it is not carried out, which leaves
  // 1 set.
  const struct {
    std::vector<std::u16string> Args;
    SHELL_STATUS                Result;
    const char                 *Output;
    size_t                      Sets;
  } Cases[] = {
    { { u"dhcp", u"static", u"1.2.3.4", u"255.0.0.0", u"1.0.0.1" }, SHELL_SUCCESS,
      "Conflict commands. Bad command static is skipped.\n"
      "Unknown commands. Bad command 1.2.3.4 is skipped.\n"
      "Unknown commands. Bad command 255.0.0.0 is skipped.\n"
      "Unknown commands. Bad command 1.0.0.1 is skipped.\n",
      1 },
    { { u"dhcp", u"dhcp" }, SHELL_SUCCESS, "Duplicate commands. Bad command dhcp is skipped.\n", 1 },
    { { u"DHCP" }, SHELL_SUCCESS, "Unknown commands. Bad command DHCP is skipped.\n", 0 },
    { { u"permanent" }, SHELL_SUCCESS, "The option 'PERMANENT' is unsupported now.\n", 0 },
    { { u"dhcp", u"Permanent", u"dns", u"1.1.1.1" }, SHELL_SUCCESS, "The option 'PERMANENT' is unsupported now.\n", 1 },
    { { u"dhcp", u"dns", u"192.0.2.53" }, SHELL_SUCCESS, "", 2 },
    // dns takes every argument after it, keywords included.
    { { u"dns", u"192.0.2.53", u"dhcp" }, SHELL_INVALID_PARAMETER, "Invalid ipv4 address: 'dhcp'\n", 0 },
  };
  for (const auto &Case : Cases) {
    Eth0.Sets.clear ();
    std::vector<std::u16string> Args = { u"-s", u"eth0" };
    Args.insert (Args.end (), Case.Args.begin (), Case.Args.end ());
    EXPECT_EQ (IfConfig (Args), Case.Result) << Case.Output;
    EXPECT_EQ (Output, Case.Output);
    // In the last row the bad server address fails the command with no set made, although dhcp is
    // a valid keyword elsewhere.
    EXPECT_EQ (Eth0.Sets.size (), Case.Sets) << Case.Output;
  }
}

}   // namespace
}   // namespace network1test

namespace network1test {
namespace {

// Every way through both commands gives back the pool it took.
TEST_F (IfConfigTest, RunsLeaveNoPool)
{
  TwoNics ();
  // Request 2 gets no reply, so the first run passes through the time-out path as well as the
  // reply path.
  Nics[0]->Unanswered = { 2 };
  const std::vector<std::pair<ShellCommandHandler, std::vector<std::u16string>>> Runs = {
    { ShellCommandRunPing, { u"ping", u"-n", u"3", u"192.0.2.1" } },
    { ShellCommandRunPing, { u"ping", u"-n", u"0", u"192.0.2.1" } },
    { ShellCommandRunIfconfig, { u"ifconfig", u"-l" } },
    { ShellCommandRunIfconfig, { u"ifconfig", u"-r", u"eth0" } },
    { ShellCommandRunIfconfig, { u"ifconfig", u"-s", u"eth0", u"static", u"10.0.0.5", u"255.0.0.0", u"10.0.0.1" } },
    { ShellCommandRunIfconfig, { u"ifconfig", u"-s", u"eth0", u"dhcp", u"dns", u"10.0.0.8", u"10.0.0.9" } },
    { ShellCommandRunIfconfig, { u"ifconfig", u"-s", u"eth0", u"static", u"10.0.0.5", u"255.0.0.0", u"10.0.0.0" } },
    { ShellCommandRunIfconfig, { u"ifconfig", u"-s", u"eth9", u"dhcp" } },
  };
  for (const auto &Each : Runs) {
    // Each run is measured on its own, so a leak is tied to one row; element 1, the first argument
    // after the command name, labels it.
    EXPECT_EQ (AllocationsLeftBy ([&] { RunArgs (Each.first, Each.second, gImageHandle); }), 0u)
      << shelltest::Narrow ((const CHAR16 *)Each.second[1].c_str ());
  }
}

}   // namespace
}   // namespace network1test
