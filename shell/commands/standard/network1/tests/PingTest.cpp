// ping against scripted IPv4 children: its command line, the interface it picks, the echo
// requests it builds, replies, time-outs, Ctrl-C and the failures of the network below.
#include "FakeIp4.h"

#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

namespace network1test {
namespace {

// The tests script one or more FakeNic objects, run the command through Ping, and compare the
// status, the Output of that run and what the children recorded. Children keeps an entry for each
// child created, also after it has been destroyed, so the messages can be read when the run is
// over.
class PingTest : public Network1Machine {};

// The real Stall while SlowStall is installed. It has to be set before SlowStall takes its place
// in the boot services table.
EFI_STALL mStall = nullptr;

// A busy host: every stall takes twice as long as asked.
EFI_STATUS EFIAPI
SlowStall (UINTN Microseconds)
{
  // Calls the saved pointer; gBS->Stall leads to this function during the test and would recurse
  // without end.
  return mStall (2 * Microseconds);
}

// The sequence sits in bytes 6 and 7 and is read in the machine's byte order, without a swap. The
// message must be at least eight bytes long.
UINT16
SequenceOf (const std::vector<UINT8> &Message)
{
  UINT16 Sequence;
  memcpy (&Sequence, &Message[6], 2);
  return Sequence;
}

// The ones' complement sum of the 16-bit words, checksum field included, which is 0xFFFF for a
// correct message. For type 8, sequence 1 and zeros elsewhere the words are 0x0008 and 0x0001, the
// checksum is 0xFFF6, and together they give 0xFFFF.
UINT16
Fold (const std::vector<UINT8> &Message)
{
  UINT32 Sum = 0;
  for (size_t Index = 0; Index + 1 < Message.size (); Index += 2) {
    Sum += (UINT32)Message[Index] | ((UINT32)Message[Index + 1] << 8);
  }
  // An odd last byte counts as the low half of a word whose high half is zero.
  if (Message.size () % 2 != 0) {
    Sum += Message.back ();
  }
  // One pass is not always enough, because adding the carry can carry again: 0x1FFFF becomes
  // 0x10000 and then 1.
  while (Sum >> 16) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return (UINT16)Sum;
}

TEST_F (PingTest, CommandLineErrors)
{
  // A usable interface is present, so the errors below come from the command line and not from a
  // missing network.
  AddNic (u"eth0", "192.0.2.5", "255.255.255.0");
  // The numbers lie just outside the limits: 0 and 10001 for the count, 15 and 32769 for the size.
  // -_ip6 is the one row with SHELL_UNSUPPORTED, though its text is that of an invalid argument.
  const struct {
    std::vector<std::u16string> Args;
    SHELL_STATUS                Result;
    const char                 *Output;
  } Cases[] = {
    { { u"-n", u"0", u"192.0.2.1" }, SHELL_INVALID_PARAMETER, "ping: Invalid argument - '0'\n" },
    { { u"-n", u"10001", u"192.0.2.1" }, SHELL_INVALID_PARAMETER, "ping: Invalid argument - '10001'\n" },
    { { u"-n", u"many", u"192.0.2.1" }, SHELL_INVALID_PARAMETER, "ping: Invalid argument - 'many'\n" },
    { { u"-l", u"15", u"192.0.2.1" }, SHELL_INVALID_PARAMETER, "ping: Invalid argument - '15'\n" },
    { { u"-l", u"32769", u"192.0.2.1" }, SHELL_INVALID_PARAMETER, "ping: Invalid argument - '32769'\n" },
    { { u"-s", u"192.0.2", u"192.0.2.1" }, SHELL_INVALID_PARAMETER, "ping: Invalid argument - '192.0.2'\n" },
    { { u"-_s", u"300.1.1.1", u"192.0.2.1" }, SHELL_INVALID_PARAMETER, "ping: Invalid argument - '300.1.1.1'\n" },
    { { u"192.0.2.1x" }, SHELL_INVALID_PARAMETER, "ping: Invalid argument - '192.0.2.1x'\n" },
    { { u"-x", u"192.0.2.1" }, SHELL_INVALID_PARAMETER, "ping: Invalid argument - '-x'\n" },
    { {}, SHELL_INVALID_PARAMETER, "ping: Too few arguments.\n" },
    { { u"-n", u"4" }, SHELL_INVALID_PARAMETER, "ping: Too few arguments.\n" },
    { { u"192.0.2.1", u"192.0.2.2" }, SHELL_INVALID_PARAMETER, "ping: Too many arguments.\n" },
    { { u"-_ip6", u"2001:db8::1" }, SHELL_UNSUPPORTED, "ping: Invalid argument - '-_ip6'\n" },
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ (Ping (Case.Args), Case.Result) << Case.Output;
    EXPECT_EQ (Output, Case.Output);
  }
  EXPECT_TRUE (Nics[0]->Children.empty ()) << "a bad command line creates no IPv4 child";
}

// The limits themselves pass the checks: the run goes on to the interfaces (none here).
TEST_F (PingTest, LimitsAreAccepted)
{
  // No interface has been added, so an accepted line ends in access denied with no output, while a
  // refused one would print a message. In the last row -s takes precedence over -_s, whose bad
  // value is not reported.
  const std::vector<std::vector<std::u16string>> Cases = {
    { u"-n", u"1", u"192.0.2.1" },    { u"-n", u"10000", u"192.0.2.1" }, { u"-l", u"16", u"192.0.2.1" },
    { u"-l", u"32768", u"192.0.2.1" }, { u"-s", u"192.0.2.5", u"-_s", u"bad", u"192.0.2.1" },
  };
  for (const auto &Args : Cases) {
    EXPECT_EQ (Ping (Args), SHELL_ACCESS_DENIED);
    EXPECT_EQ (Output, "");
  }
}

TEST_F (PingTest, FourRepliesOutOfFour)
{
  FakeNic &Nic = AddNic (u"eth0", "192.0.2.5", "255.255.255.0");
  ASSERT_EQ (Ping ({ u"-n", u"4", u"192.0.2.1" }), SHELL_SUCCESS);
  // rfind with position 0 can match only at the start, so this demands that the output begins with
  // the line.
  EXPECT_EQ (Output.rfind ("Ping 192.0.2.1 16 data bytes.\n", 0), 0u) << Output;
  for (int Sequence = 1; Sequence <= 4; Sequence++) {
    // The text stops at "time" because the measured value after it varies from run to run.
    std::string Line = "16 bytes from 192.0.2.1 : icmp_seq=" + std::to_string (Sequence) + " ttl=0 time";
    EXPECT_NE (Output.find (Line), std::string::npos) << Line << "\n" << Output;
  }
  EXPECT_NE (Output.find ("\n4 packets transmitted, 4 received, 0% packet loss, time "), std::string::npos) << Output;
  EXPECT_NE (Output.find ("\nRtt(round trip time) min="), std::string::npos) << Output;
  EXPECT_EQ (Output.find ("timeout"), std::string::npos) << Output;

  ASSERT_EQ (Nic.Children.size (), 1u);
  const FakeChild &Child = *Nic.Children[0];
  // Protocol number 1 is ICMP.
  EXPECT_EQ (Child.Config.DefaultProtocol, 1);
  EXPECT_TRUE (Child.Config.AcceptIcmpErrors);
  EXPECT_FALSE (Child.Config.AcceptBroadcast);
  EXPECT_FALSE (Child.Config.AcceptPromiscuous);
  EXPECT_TRUE (Child.Config.UseDefaultAddress);
  EXPECT_EQ (Child.Config.TimeToLive, 128);
  EXPECT_EQ (memcmp (&Child.Target, "\xC0\x00\x02\x01", 4), 0);
  ASSERT_EQ (Child.Sent.size (), 4u);
  for (size_t Index = 0; Index < Child.Sent.size (); Index++) {
    const std::vector<UINT8> &Message = Child.Sent[Index];
    // An assertion and not an expectation, because the checks below index up to byte 15.
    ASSERT_EQ (Message.size (), 16u);
    EXPECT_EQ (Message[0], 8);
    EXPECT_EQ (Message[1], 0);
    EXPECT_EQ (Message[4] | Message[5], 0) << "identifier 0";
    EXPECT_EQ (SequenceOf (Message), Index + 1) << "sequence in the machine's order";
    EXPECT_EQ (Fold (Message), 0xFFFF) << "Internet checksum over the message";
    // Bytes 8 to 11 are left unchecked; everything behind them has to be zero.
    for (size_t Byte = 12; Byte < 16; Byte++) {
      EXPECT_EQ (Message[Byte], 0);
    }
  }
  // The receive token has to be withdrawn before the child goes away, or it would still be pending
  // on a destroyed child.
  EXPECT_GE (Child.Cancels, 1u) << "the receive token is cancelled at the end";
}

// The RTT the reply lines and the statistics report follows the reply delay.
TEST_F (PingTest, RoundTripTimes)
{
  FakeNic &Nic     = AddNic (u"eth0", "192.0.2.5", "255.255.255.0");
  Nic.ReplyDelayMs = 40;
  ASSERT_EQ (Ping ({ u"-n", u"2", u"-l", u"1000", u"192.0.2.1" }), SHELL_SUCCESS);
  EXPECT_NE (Output.find ("Ping 192.0.2.1 1000 data bytes."), std::string::npos) << Output;
  const size_t At = Output.find ("1000 bytes from 192.0.2.1 : icmp_seq=1 ttl=0 time");
  ASSERT_NE (At, std::string::npos) << Output;
  int Low = 0, High = 0;
  // Parses from the found line on. Both numbers must convert, so a change in the form of the time
  // range fails here and not in the comparisons below.
  ASSERT_EQ (sscanf (Output.c_str () + At, "1000 bytes from 192.0.2.1 : icmp_seq=1 ttl=0 time%d~%dms", &Low, &High), 2);
  // The reply is due after 40 ms; the range allows 1 ms below and 2 ms above for the resolution of
  // the tick.
  EXPECT_GE (Low, 39);
  EXPECT_LE (Low, 42);
  // The time is given as a range one millisecond wide, for instance 40~41ms.
  EXPECT_EQ (High, Low + 1);
  // The size given with -l is that of the whole ICMP message, its header included.
  EXPECT_EQ (Nic.Children[0]->Sent[0].size (), 1000u);
  EXPECT_EQ (Fold (Nic.Children[0]->Sent[0]), 0xFFFF);
}

// More timer ticks than stalls during the calibration still give a working 1 ms tick.
TEST_F (PingTest, SlowStallsDoNotStopTheRun)
{
  AddNic (u"eth0", "192.0.2.5", "255.255.255.0");
  mStall      = gBS->Stall;
  gBS->Stall  = SlowStall;
  SHELL_STATUS Result = Ping ({ u"-n", u"2", u"192.0.2.1" });
  // Put back before the assertion, which leaves the test on failure; the boot services table is
  // shared, so later tests would otherwise run with slow stalls.
  gBS->Stall  = mStall;
  ASSERT_EQ (Result, SHELL_SUCCESS);
  EXPECT_NE (Output.find ("icmp_seq=2 ttl=0 time"), std::string::npos) << Output;
  EXPECT_NE (Output.find ("\n2 packets transmitted, 2 received, 0% packet loss"), std::string::npos) << Output;
}

TEST_F (PingTest, UnansweredRequestTimesOut)
{
  FakeNic &Nic   = AddNic (u"eth0", "192.0.2.5", "255.255.255.0");
  // The list holds sequence numbers counted from 1, so the first and third requests are answered.
  Nic.Unanswered = { 2 };
  ASSERT_EQ (Ping ({ u"-n", u"3", u"192.0.2.1" }), SHELL_SUCCESS);
  EXPECT_NE (Output.find ("Echo request sequence 2 timeout.\n"), std::string::npos) << Output;
  EXPECT_EQ (Output.find ("icmp_seq=2 "), std::string::npos) << Output;
  // One lost request out of three is 33.3 percent, and the expected figure is 34, not 33.
  EXPECT_NE (Output.find ("\n3 packets transmitted, 2 received, 34% packet loss"), std::string::npos) << Output;
  EXPECT_NE (Output.find ("Rtt(round trip time)"), std::string::npos);
}

// Replies from another address are not the target's: every request times out.
TEST_F (PingTest, RepliesFromAnotherSourceAreIgnored)
{
  FakeNic &Nic    = AddNic (u"eth0", "192.0.2.5", "255.255.255.0");
  Nic.WrongSource = true;
  ASSERT_EQ (Ping ({ u"-n", u"1", u"192.0.2.1" }), SHELL_SUCCESS);
  // The output is compared as a whole, which also shows that no round trip line appears when
  // nothing was received and that the total time is then 0.
  EXPECT_EQ (Output, "Ping 192.0.2.1 16 data bytes.\nEcho request sequence 1 timeout.\n"
                     "\n1 packets transmitted, 0 received, 100% packet loss, time 0ms\n");
}

TEST_F (PingTest, CtrlCEndsTheRunWithStatistics)
{
  FakeNic &Nic         = AddNic (u"eth0", "192.0.2.5", "255.255.255.0");
  // Replies would take 100 seconds, so none can arrive before the break that follows the second
  // send.
  Nic.ReplyDelayMs     = 100000;
  Nic.BreakAfterSends  = 2;
  const UINT64 Started = NowMsPublic ();
  ASSERT_EQ (Ping ({ u"192.0.2.1" }), SHELL_SUCCESS);
  // The bound lies far below the reply delay, so the run must end on the break.
  EXPECT_LT (NowMsPublic () - Started, 3000u);
  // Only the requests really sent are counted, and without a reply there is no round trip line.
  EXPECT_NE (Output.find ("\n2 packets transmitted, 0 received, 100% packet loss"), std::string::npos) << Output;
  EXPECT_EQ (Output.find ("Rtt"), std::string::npos);
}

TEST_F (PingTest, LinkLocalTargetNeedsSource)
{
  AddNic (u"eth0", "169.254.10.5", "255.255.0.0");
  // The source is demanded even though there is just one interface to choose from.
  EXPECT_EQ (Ping ({ u"169.254.10.1" }), SHELL_ACCESS_DENIED);
  EXPECT_EQ (Output, "Ping: Require source interface option\n");
  // 169.254.0.x and 169.254.255.x are outside the link-local range the check uses.
  EXPECT_EQ (Ping ({ u"-n", u"1", u"169.254.0.1" }), SHELL_ACCESS_DENIED);
  // The target passes the link-local check, but the only interface has a link-local address and is
  // not chosen unless -s names it.
  EXPECT_EQ (Output, "ping: No configured interfaces were found.\n");
  EXPECT_EQ (Ping ({ u"-n", u"1", u"-s", u"169.254.10.5", u"169.254.10.1" }), SHELL_SUCCESS);
  EXPECT_EQ (Output.rfind ("Ping 169.254.10.1 16 data bytes.\n", 0), 0u) << Output;
  EXPECT_NE (Output.find ("1 received"), std::string::npos) << Output;
}

TEST_F (PingTest, InterfaceChoice)
{
  // Each of the first four has one reason to be passed over: no media, no address, a link-local
  // address, and information that cannot be read because it is not started. The usable one comes
  // last, so the search has to get past all of them.
  FakeNic &Unplugged  = AddNic (u"eth0", "192.0.2.5", "255.255.255.0");
  FakeNic &Unset      = AddNic (u"eth1", "0.0.0.0", "0.0.0.0");
  FakeNic &LinkLocal  = AddNic (u"eth2", "169.254.7.7", "255.255.0.0");
  FakeNic &Stopped    = AddNic (u"eth3", "203.0.113.9", "255.255.255.0");
  FakeNic &Configured = AddNic (u"eth4", "198.51.100.5", "255.255.255.0");
  Unplugged.MediaState = EFI_NO_MEDIA;
  Stopped.InfoStatus   = EFI_NOT_STARTED;

  // The target lies in the subnet of the unplugged eth0, yet eth4 serves it: the choice does not
  // go by subnet.
  ASSERT_EQ (Ping ({ u"-n", u"1", u"192.0.2.1" }), SHELL_SUCCESS) << Output;
  EXPECT_EQ (Configured.Children.size (), 1u);
  for (FakeNic *Other : { &Unplugged, &Unset, &LinkLocal, &Stopped }) {
    EXPECT_TRUE (Other->Children.empty ());
  }
  // A source picks its interface whatever the media says.
  ASSERT_EQ (Ping ({ u"-n", u"1", u"-s", u"192.0.2.5", u"192.0.2.1" }), SHELL_SUCCESS) << Output;
  EXPECT_EQ (Unplugged.Children.size (), 1u);
  // "-_s" stands in for "-s".
  ASSERT_EQ (Ping ({ u"-n", u"1", u"-_s", u"198.51.100.5", u"192.0.2.1" }), SHELL_SUCCESS) << Output;
  // The count runs over the whole test: one child from the first ping and one from this.
  EXPECT_EQ (Configured.Children.size (), 2u);

  // No interface holds this source, so the command fails and does not fall back on eth4.
  EXPECT_EQ (Ping ({ u"-s", u"192.0.2.77", u"192.0.2.1" }), SHELL_ACCESS_DENIED);
  EXPECT_EQ (Output, "ping: No configured interfaces were found.\n");

  // Unlike EFI_NOT_STARTED, a device error ends the search at once, although eth4 further on has
  // the requested source.
  Unplugged.InfoStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ (Ping ({ u"-s", u"198.51.100.5", u"192.0.2.1" }), SHELL_ACCESS_DENIED);
  EXPECT_EQ (Output, "GetData Device Error\n");
}

// A NIC that cannot tell its media (no adapter information, no media detection in its simple
// network, as on some firmware) keeps the preset state and serves a ping without a source.
TEST_F (PingTest, NicWithoutMediaDetection)
{
  FakeNic &Nic   = AddNic (u"eth0", "192.0.2.5", "255.255.255.0");
  Nic.MediaState = EFI_UNSUPPORTED;
  ASSERT_EQ (Ping ({ u"-n", u"1", u"192.0.2.1" }), SHELL_SUCCESS) << Output;
  EXPECT_EQ (Nic.Children.size (), 1u);
  EXPECT_NE (Output.find ("1 received"), std::string::npos) << Output;
}

TEST_F (PingTest, NetworkFailures)
{
  // Configure is the result of configuring the child, FirstSend that of the first transmit. A
  // failed configuration ends the run before the "Ping" heading; a failed first send ends it after
  // the heading, with a text that depends on the status.
  const struct {
    EFI_STATUS  Configure;
    EFI_STATUS  FirstSend;
    bool        WithSource;
    const char *Output;
  } Cases[] = {
    { EFI_DEVICE_ERROR, EFI_SUCCESS, false, "Config Device Error\n" },
    { EFI_SUCCESS, EFI_NOT_FOUND, false, "Ping 192.0.2.1 16 data bytes.\nThere are no sources in 192.0.2.1's multicast domain.\n" },
    { EFI_SUCCESS, EFI_NO_MAPPING, true,
      "Ping 192.0.2.1 16 data bytes.\nThere is no route to the destination '192.0.2.1' from the source '192.0.2.5' was found.\n" },
    { EFI_SUCCESS, EFI_DEVICE_ERROR, false, "Ping 192.0.2.1 16 data bytes.\nping: Network function failed with Device Error\n" },
  };
  FakeNic &Nic = AddNic (u"eth0", "192.0.2.5", "255.255.255.0");
  for (const auto &Case : Cases) {
    Nic.ConfigureStatus = Case.Configure;
    // Set again for each row, since the same interface serves all of them.
    Nic.TransmitResults = { Case.FirstSend };
    std::vector<std::u16string> Args = { u"-n", u"2", u"192.0.2.1" };
    if (Case.WithSource) {
      // The message for EFI_NO_MAPPING names the source, so this row gives one on the command
      // line.
      Args.insert (Args.begin (), { u"-s", u"192.0.2.5" });
    }
    EXPECT_EQ (Ping (Args), SHELL_ACCESS_DENIED) << Case.Output;
    EXPECT_EQ (Output, Case.Output);
    EXPECT_EQ (Nic.ChildrenAlive, 0u) << "the child is destroyed after a failure";
  }
}

// A send that fails later is reported and the run still ends after the count.
TEST_F (PingTest, LaterSendFailure)
{
  FakeNic &Nic        = AddNic (u"eth0", "192.0.2.5", "255.255.255.0");
  // The results are used in the order of the sends: the first succeeds and the second fails.
  Nic.TransmitResults = { EFI_SUCCESS, EFI_DEVICE_ERROR };
  ASSERT_EQ (Ping ({ u"-n", u"2", u"192.0.2.1" }), SHELL_SUCCESS);
  EXPECT_NE (Output.find ("Echo request sequence 2 did not complete successfully.\n"), std::string::npos) << Output;
  // The failed send still counts as transmitted, and both replies are expected in the statistics.
  EXPECT_NE (Output.find ("\n2 packets transmitted, 2 received, 0% packet loss"), std::string::npos) << Output;
}

}   // namespace
}   // namespace network1test
