// lwIP with our configuration on the hosted core: the keyed hash behind initial sequence numbers,
// and a TCP connection between two netifs of one stack (memory, timers and options as the images
// use them).
#include "platform/lwip/LwipPort.h"

#include "lwip/init.h"
#include "lwip/ip4.h"
#include "lwip/netif.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
#include "lwip/timeouts.h"

#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

// Checks the keyed hash, the initial sequence numbers and a whole TCP connection inside one lwIP
// stack. A sent packet goes through WireOutput into the queue of gWire, and Pump later hands it to
// the other netif's input, where the TCP callbacks run. Time stands still until a test advances
// the port's clock, and lwIP's timers run only when sys_check_timeouts is called after that. The
// tests share the stack, so the connection test takes its pcbs and netifs down again.
extern "C" u32_t FwLwipTcpIsn (const ip_addr_t *, u16_t, const ip_addr_t *, u16_t);

namespace {

// One machine and one stack for the program, as in an image: lwIP has no way to start over.
class LwipTest : public ::testing::Test {
protected:
  static void SetUpTestSuite () {
    hostfw::Options Opts;
    Opts.Strict = true;
    Opts.Clock  = hostfw::ClockMode::Virtual;
    hostfw::CoreInitialize (Opts);
    // lwIP allocates from the firmware's pool allocator, so the core and the global tables must be
    // in place before lwip_init.
    hostfw::FirmwareGlobalsSet ();
    lwip_init ();
  }

  static void TearDownTestSuite () {
    hostfw::CoreTeardown ();
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }
};

TEST_F (LwipTest, SipHashMatchesTheReferenceVectors) {
  UINT8 Key[16];
  UINT8 Message[64];
  for (UINTN Index = 0; Index < 16; Index++) {
    Key[Index] = (UINT8)Index;
  }
  for (UINTN Index = 0; Index < 64; Index++) {
    Message[Index] = (UINT8)Index;
  }
  // SipHash-2-4 with key 00..0f over the first N bytes of 00 01 02 ...
  struct { UINTN Length; UINT64 Hash; } Cases[] = {
    { 0, 0x726fdb47dd0e0e31ULL }, { 1, 0x74f839c593dc67fdULL }, { 7, 0xab0200f58b01d137ULL },
    { 8, 0x93f5f5799a932462ULL }, { 15, 0xa129ca6149be45e5ULL }, { 63, 0x958a324ceb064572ULL },
  };
  // SipHash takes 8-byte words and a last block with the remaining bytes: 7 is the longest tail
  // alone, 8 one word with an empty tail, 63 seven words and a tail of 7.
  for (const auto &Case : Cases) {
    EXPECT_EQ (LwipPortSipHash (Key, Message, Case.Length), Case.Hash) << Case.Length;
  }
}

TEST_F (LwipTest, InitialSequenceNumbersAreKeyedPerConnectionAndFollowTheClock) {
  ip_addr_t Local, Remote, Remote6;
  IP_ADDR4 (&Local, 127, 10, 0, 2);
  IP_ADDR4 (&Remote, 127, 10, 0, 1);
  IP_ADDR6 (&Remote6, PP_HTONL (0xfe800000), 0, 0, PP_HTONL (1));
  UINT32 Base = LwipPortTupleHash (&Local, 49152, &Remote, 3260);
  EXPECT_EQ (LwipPortTupleHash (&Local, 49152, &Remote, 3260), Base);
  EXPECT_NE (LwipPortTupleHash (&Local, 49153, &Remote, 3260), Base);
  EXPECT_NE (LwipPortTupleHash (&Local, 49152, &Remote, 3261), Base);
  // Swaps the addresses but not the ports: the hash must depend on which end is local.
  EXPECT_NE (LwipPortTupleHash (&Remote, 49152, &Local, 3260), Base);
  EXPECT_NE (LwipPortTupleHash (&Local, 49152, &Remote6, 3260), Base);

  UINT32 Before = FwLwipTcpIsn (&Local, 49152, &Remote, 3260);
  LwipPortClockAdvance (4);
  // 4 ms are 4000 microseconds, or 1000 steps of 4. The unsigned difference holds even when the
  // number wraps between the two calls.
  EXPECT_EQ (FwLwipTcpIsn (&Local, 49152, &Remote, 3260) - Before, 1000u);
}

// Two netifs of one stack wired back to back: what one sends, the other receives on the next
// Pump (never from inside the output call, as lwIP requires).
struct Wire {
  struct netif                  Netif[2];
  std::deque<std::pair<int, std::vector<UINT8>>> Queue;
};
// Points at a Wire on the test's stack, so it is valid only while that test runs.
Wire *gWire;

err_t
WireOutput (struct netif *Netif, struct pbuf *Packet, const ip4_addr_t *)
{
  // The packet remains the stack's after this returns and may be a chain of pbufs, so its bytes
  // are copied into one flat block.
  std::vector<UINT8> Bytes (Packet->tot_len);
  pbuf_copy_partial (Packet, Bytes.data (), Packet->tot_len, 0);
  gWire->Queue.emplace_back (Netif == &gWire->Netif[0] ? 1 : 0, std::move (Bytes));
  return ERR_OK;
}

err_t
WireInit (struct netif *Netif)
{
  Netif->output = WireOutput;
  // Leaves room for a full segment: 1460 bytes of TCP_MSS plus 20 each for the IPv4 and TCP
  // headers.
  Netif->mtu    = 1500;
  Netif->flags  = NETIF_FLAG_LINK_UP;
  return ERR_OK;
}

VOID
Pump (UINTN Rounds)
{
  // One round delivers one packet. Input may queue answers, which later rounds deliver, so Rounds
  // also bounds an endless exchange.
  for (UINTN Round = 0; Round < Rounds && !gWire->Queue.empty (); Round++) {
    auto [To, Bytes] = gWire->Queue.front ();
    gWire->Queue.pop_front ();
    struct pbuf *Packet = pbuf_alloc (PBUF_RAW, (u16_t)Bytes.size (), PBUF_RAM);
    pbuf_take (Packet, Bytes.data (), (u16_t)Bytes.size ());
    // The input function takes over the pbuf and frees it, so there is no pbuf_free here.
    gWire->Netif[To].input (Packet, &gWire->Netif[To]);
  }
}

struct Server {
  struct tcp_pcb *Connection = nullptr;
  std::string     Received;
};

TEST_F (LwipTest, TcpBetweenTwoNetifsMovesDataBothWaysAndCloses) {
  Wire W;
  gWire = &W;
  ip4_addr_t Address[2], Mask, Gateway;
  IP4_ADDR (&Address[0], 127, 10, 0, 2);
  IP4_ADDR (&Address[1], 127, 10, 0, 1);
  IP4_ADDR (&Mask, 255, 255, 255, 0);
  ip4_addr_set_zero (&Gateway);
  for (int Index = 0; Index < 2; Index++) {
    // The wire carries bare IP packets without Ethernet frames, hence ip4_input as the input
    // function.
    ASSERT_NE (netif_add (&W.Netif[Index], &Address[Index], &Mask, &Gateway, nullptr, WireInit, ip4_input), nullptr);
    netif_set_up (&W.Netif[Index]);
  }

  Server S;
  struct tcp_pcb *Listener = tcp_new ();
  ASSERT_EQ (tcp_bind (Listener, IP_ANY_TYPE, 3260), ERR_OK);
  // Both netifs lie in the same /24, so an address alone does not tell them apart. Binding each
  // pcb to its netif makes the traffic cross the wire.
  tcp_bind_netif (Listener, &W.Netif[1]);
  // On success tcp_listen frees the pcb it was given and returns another, so the old pointer must
  // not be used again.
  Listener = tcp_listen (Listener);
  ASSERT_NE (Listener, nullptr);
  tcp_arg (Listener, &S);
  tcp_accept (Listener, [] (void *Arg, struct tcp_pcb *Pcb, err_t) -> err_t {
    Server *Self     = (Server *)Arg;
    Self->Connection = Pcb;
    tcp_arg (Pcb, Self);
    tcp_recv (Pcb, [] (void *Arg, struct tcp_pcb *Pcb, struct pbuf *Data, err_t) -> err_t {
      Server *Self = (Server *)Arg;
      // A null Data means the peer has ended its side.
      if (Data == nullptr) {
        tcp_close (Pcb);
        Self->Connection = nullptr;
        return ERR_OK;
      }
      std::string Text (Data->tot_len, '\0');
      pbuf_copy_partial (Data, Text.data (), Data->tot_len, 0);
      Self->Received += Text;
      // Opens the receive window again. Without it the 300 KiB block would stall once a window's
      // worth had arrived.
      tcp_recved (Pcb, Data->tot_len);
      pbuf_free (Data);
      tcp_write (Pcb, "pong", 4, TCP_WRITE_FLAG_COPY);
      tcp_output (Pcb);
      return ERR_OK;
    });
    return ERR_OK;
  });

  std::string     Reply;
  bool            Connected = false;
  struct tcp_pcb *Client    = tcp_new ();
  tcp_bind_netif (Client, &W.Netif[0]);
  tcp_arg (Client, &Reply);
  tcp_recv (Client, [] (void *Arg, struct tcp_pcb *Pcb, struct pbuf *Data, err_t) -> err_t {
    if (Data != nullptr) {
      std::string Text (Data->tot_len, '\0');
      pbuf_copy_partial (Data, Text.data (), Data->tot_len, 0);
      *(std::string *)Arg += Text;
      tcp_recved (Pcb, Data->tot_len);
      pbuf_free (Data);
    }
    return ERR_OK;
  });
  ip_addr_t Peer;
  ip_addr_copy_from_ip4 (Peer, Address[1]);
  // lwIP takes plain function pointers, so the lambda cannot capture; the static pointer leads it
  // to Connected, as the pcb's argument is already Reply.
  static bool *gConnected;
  gConnected = &Connected;
  ASSERT_EQ (tcp_connect (Client, &Peer, 3260, [] (void *, struct tcp_pcb *, err_t) -> err_t {
    *gConnected = true;
    return ERR_OK;
  }), ERR_OK);
  EXPECT_GE (Client->local_port, 0xC000);
  Pump (100);
  ASSERT_TRUE (Connected);
  ASSERT_NE (S.Connection, nullptr);

  // A block larger than the window: it needs the peer's acknowledgements to get through.
  std::string Block (300 * 1024, '\0');
  for (size_t Index = 0; Index < Block.size (); Index++) {
    // Index * 7 alone repeats every 256 bytes. The second term breaks that: index 0 gives 0 but
    // index 256 gives 1792 + 1, low byte 1, so misplaced data shows.
    Block[Index] = (char)(Index * 7 + Index / 251);
  }
  size_t Sent = 0;
  // The bound turns a stalled transfer into a failed check instead of a hang.
  for (int Round = 0; Round < 10000 && S.Received.size () < Block.size (); Round++) {
    size_t Room = MIN ((size_t)tcp_sndbuf (Client), Block.size () - Sent);
    // tcp_write takes a 16-bit length, so 128 KiB of room is filled with at most 65535 bytes a
    // round. Sent moves only on ERR_OK; a refused piece is offered again next round.
    if (Room > 0 && tcp_write (Client, Block.data () + Sent, (u16_t)MIN (Room, (size_t)0xFFFF), TCP_WRITE_FLAG_COPY) == ERR_OK) {
      Sent += MIN (Room, (size_t)0xFFFF);
    }
    tcp_output (Client);
    Pump (1000);
    // Delayed acknowledgements go out from the timers.
    LwipPortClockAdvance (TCP_TMR_INTERVAL);
    sys_check_timeouts ();
    Pump (1000);
  }
  EXPECT_EQ (S.Received.size (), Block.size ());
  EXPECT_TRUE (S.Received == Block);
  EXPECT_FALSE (Reply.empty ());
  // How many replies come depends on how the data was split, so only their letters are checked.
  EXPECT_EQ (Reply.find_first_not_of ("pong"), std::string::npos);

  // The client ends its side, the server answers the end with its own, then the timers run the
  // connection out of TIME-WAIT.
  ASSERT_EQ (tcp_shutdown (Client, 0, 1), ERR_OK);
  Pump (100);
  EXPECT_EQ (S.Connection, nullptr);
  // The client ended first, so it is the side that waits here.
  EXPECT_EQ (Client->state, TIME_WAIT);
  ASSERT_EQ (tcp_close (Client), ERR_OK);
  // With lwIP's 60000 ms TCP_MSL and 250 ms interval this is 480 ticks, plus 8 to get past the
  // limit.
  for (UINTN Tick = 0; Tick < 2 * TCP_MSL / TCP_TMR_INTERVAL + 8; Tick++) {
    LwipPortClockAdvance (TCP_TMR_INTERVAL);
    sys_check_timeouts ();
    Pump (100);
  }
  EXPECT_EQ (tcp_active_pcbs, nullptr);
  EXPECT_EQ (tcp_tw_pcbs, nullptr);
  tcp_close (Listener);
  // lwIP keeps its netifs in a list, and these live in W, so they must leave it before W goes out
  // of scope.
  netif_remove (&W.Netif[0]);
  netif_remove (&W.Netif[1]);
}

}  // namespace
