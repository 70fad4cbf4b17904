// lwIP's platform routines (see LwipPort.h and include/arch/cc.h).
#include "LwipPort.h"

#include "lwip/arch.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/prot/tcp.h"
#include "lwip/sys.h"
#include "lwip/tcp.h"
#include "lwiphooks.h"

#include <Protocol/Rng.h>

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

UINT32  gClock;
UINT8   gKey[16];
BOOLEAN gKeyed;
UINT64  gRandomCounter;

UINT64
Rotate (UINT64 Value, UINTN Count)
{
  return (Value << Count) | (Value >> (64 - Count));
}

UINT64
ReadLittle64 (const UINT8 *Bytes)
{
  UINT64 Value = 0;
  for (UINTN Index = 0; Index < 8; Index++) {
    Value |= (UINT64)Bytes[Index] << (8 * Index);
  }
  return Value;
}

struct SipState {
  UINT64 V0, V1, V2, V3;

  VOID
  Round ()
  {
    V0 += V1; V1 = Rotate (V1, 13); V1 ^= V0; V0 = Rotate (V0, 32);
    V2 += V3; V3 = Rotate (V3, 16); V3 ^= V2;
    V0 += V3; V3 = Rotate (V3, 21); V3 ^= V0;
    V2 += V1; V1 = Rotate (V1, 17); V1 ^= V2; V2 = Rotate (V2, 32);
  }

  VOID
  Compress (UINT64 Word)
  {
    V3 ^= Word;
    Round ();
    Round ();
    V0 ^= Word;
  }
};

// The platform's RNG when there is one; otherwise whatever differs between boots and runs: the
// time of day, the monotonic count, where the pool and the stack are.
VOID
MakeKey ()
{
  if (gKeyed) {
    return;
  }
  EFI_RNG_PROTOCOL *Rng = nullptr;
  if (gBS != nullptr && !EFI_ERROR (gBS->LocateProtocol (&gEfiRngProtocolGuid, nullptr, (VOID **)&Rng)) &&
      Rng != nullptr && !EFI_ERROR (Rng->GetRNG (Rng, nullptr, sizeof (gKey), gKey))) {
    gKeyed = TRUE;
    return;
  }
  struct {
    EFI_TIME Time;
    UINT64   Count;
    UINTN    Stack;
    UINTN    Pool;
    UINTN    Image;
  } Entropy = {};
  if (gRT != nullptr) {
    gRT->GetTime (&Entropy.Time, nullptr);
  }
  if (gBS != nullptr) {
    gBS->GetNextMonotonicCount (&Entropy.Count);
  }
  Entropy.Stack = (UINTN)&Entropy;
  VOID *Probe   = AllocatePool (1);
  Entropy.Pool  = (UINTN)Probe;
  FreePool (Probe);
  Entropy.Image = (UINTN)&gKey;
  static const UINT8 Seed[16] = { 0x6c, 0x77, 0x49, 0x50, 0x20, 0x49, 0x53, 0x4e,
                                  0x20, 0x6b, 0x65, 0x79, 0x20, 0x76, 0x31, 0x00 };
  UINT64 Low  = LwipPortSipHash (Seed, &Entropy, sizeof (Entropy));
  Entropy.Count ^= Low;
  UINT64 High = LwipPortSipHash (Seed, &Entropy, sizeof (Entropy));
  CopyMem (gKey, &Low, sizeof (Low));
  CopyMem (gKey + 8, &High, sizeof (High));
  gKeyed = TRUE;
}

VOID
AppendAddress (UINT8 *Tuple, UINTN *Length, const ip_addr_t *Address)
{
  if (IP_IS_V6 (Address)) {
    Tuple[(*Length)++] = 6;
    CopyMem (Tuple + *Length, ip_2_ip6 (Address)->addr, 16);
    *Length += 16;
  } else {
    Tuple[(*Length)++] = 4;
    CopyMem (Tuple + *Length, &ip_2_ip4 (Address)->addr, 4);
    *Length += 4;
  }
}

}  // namespace

UINT64
LwipPortSipHash (const UINT8 Key[16], const VOID *Data, UINTN Length)
{
  const UINT8 *Bytes = (const UINT8 *)Data;
  UINT64       K0    = ReadLittle64 (Key);
  UINT64       K1    = ReadLittle64 (Key + 8);
  SipState     State = { K0 ^ 0x736f6d6570736575ULL, K1 ^ 0x646f72616e646f6dULL,
                         K0 ^ 0x6c7967656e657261ULL, K1 ^ 0x7465646279746573ULL };
  UINTN Whole = Length & ~(UINTN)7;
  for (UINTN Offset = 0; Offset < Whole; Offset += 8) {
    State.Compress (ReadLittle64 (Bytes + Offset));
  }
  UINT64 Last = (UINT64)(Length & 0xFF) << 56;
  for (UINTN Index = 0; Index < (Length & 7); Index++) {
    Last |= (UINT64)Bytes[Whole + Index] << (8 * Index);
  }
  State.Compress (Last);
  State.V2 ^= 0xFF;
  for (UINTN Index = 0; Index < 4; Index++) {
    State.Round ();
  }
  return State.V0 ^ State.V1 ^ State.V2 ^ State.V3;
}

VOID
LwipPortClockAdvance (UINT32 Milliseconds)
{
  gClock += Milliseconds;
}

UINT32
LwipPortTupleHash (const ip_addr_t *LocalIp, UINT16 LocalPort, const ip_addr_t *RemoteIp, UINT16 RemotePort)
{
  MakeKey ();
  UINT8 Tuple[2 * 17 + 4];
  UINTN Length = 0;
  AppendAddress (Tuple, &Length, LocalIp);
  AppendAddress (Tuple, &Length, RemoteIp);
  Tuple[Length++] = (UINT8)(LocalPort >> 8);
  Tuple[Length++] = (UINT8)LocalPort;
  Tuple[Length++] = (UINT8)(RemotePort >> 8);
  Tuple[Length++] = (UINT8)RemotePort;
  return (UINT32)LwipPortSipHash (gKey, Tuple, Length);
}

extern "C" {

u32_t
sys_now (void)
{
  return gClock;
}

u32_t
FwLwipTcpIsn (const ip_addr_t *LocalIp, u16_t LocalPort, const ip_addr_t *RemoteIp, u16_t RemotePort)
{
  // The clock in 4-microsecond steps: 250 a millisecond.
  return gClock * 250u + LwipPortTupleHash (LocalIp, LocalPort, RemoteIp, RemotePort);
}

// lwIP takes the window of a segment only when its sequence number is not below that of the
// segment the window last came from (snd_wl1), yet it measures the window from the latest
// acknowledgement (lastack). A retransmission that follows a later segment (the hole before it
// filled) acknowledges new data but is refused as a window update: lwIP then moves the old
// window forward by what the acknowledgement took and sends past the peer's edge, and a peer
// that drops segments beyond its window drops our acknowledgements with them (their sequence
// number is beyond it too): both ends wait for each other. A segment that acknowledges new
// data was sent after every segment with a lower acknowledgement, so its window is the
// peer's current one: lwIP is made to take it.
err_t
FwLwipTcpInPacket (struct tcp_pcb *Pcb, const struct tcp_hdr *Header)
{
  // A listening pcb comes here too: its state is all it shares with a connection's.
  if (Pcb == nullptr || Pcb->state < ESTABLISHED || Pcb->state == TIME_WAIT || (TCPH_FLAGS (Header) & TCP_ACK) == 0) {
    return ERR_OK;
  }
  u32_t Seq = Header->seqno;
  u32_t Ack = Header->ackno;
  if (TCP_SEQ_GT (Ack, Pcb->lastack) && TCP_SEQ_LEQ (Ack, Pcb->snd_nxt) && TCP_SEQ_GT (Ack, Pcb->snd_wl2) &&
      TCP_SEQ_LT (Seq, Pcb->snd_wl1)) {
    Pcb->snd_wl1 = Seq - 1;
  }
  return ERR_OK;
}

// lwIP numbers a bare acknowledgement with snd_nxt, which a zero-window probe moves one past
// what the peer has taken. A peer with its window shut accepts no sequence number but the one
// it expects next, and drops the acknowledgement as it would any segment outside its window:
// it never learns what we received, keeps retransmitting, and never opens its window again.
// A bare acknowledgement therefore carries no number past the peer's window as last announced
// (its right edge, at least the last byte it acknowledged).
u32_t *
FwLwipTcpOutOptions (const struct pbuf *Packet, struct tcp_hdr *Header, const struct tcp_pcb *Pcb, u32_t *Options)
{
  if (Pcb == nullptr || Pcb->state < ESTABLISHED || Pcb->state == TIME_WAIT ||
      (TCPH_FLAGS (Header) & (TCP_SYN | TCP_FIN | TCP_RST)) != 0 || Packet->tot_len != TCPH_HDRLEN_BYTES (Header)) {
    return Options;
  }
  u32_t Seq  = lwip_ntohl (Header->seqno);
  u32_t Edge = Pcb->snd_wl2 + Pcb->snd_wnd;
  if (TCP_SEQ_LT (Edge, Pcb->lastack)) {
    Edge = Pcb->lastack;
  }
  if (TCP_SEQ_GT (Seq, Edge)) {
    Header->seqno = lwip_htonl (Edge);
  }
  return Options;
}

// A keyed counter: unpredictable without the key, never the same twice in a run.
uint32_t
FwLwipRand (void)
{
  MakeKey ();
  UINT64 Counter = ++gRandomCounter;
  return (uint32_t)LwipPortSipHash (gKey, &Counter, sizeof (Counter));
}

void
FwLwipAssert (const char *Message, const char *File, int Line)
{
  DebugAssertReport (File, (UINTN)Line, Message);
}

void *
FwLwipMalloc (size_t Size)
{
  return AllocatePool (Size);
}

void *
FwLwipCalloc (size_t Count, size_t Size)
{
  if (Size != 0 && Count > (size_t)-1 / Size) {
    return nullptr;
  }
  return AllocateZeroPool (Count * Size);
}

void
FwLwipFree (void *Buffer)
{
  FreePool (Buffer);
}

size_t
FwLwipStrlen (const char *String)
{
  return AsciiStrLen (String);
}

int
FwLwipStrncmp (const char *First, const char *Second, size_t Length)
{
  return (int)AsciiStrnCmp (First, Second, Length);
}

int
FwLwipAtoi (const char *String)
{
  UINT32 Value = 0;
  for (; *String >= '0' && *String <= '9'; String++) {
    Value = MIN (Value * 10 + (UINT32)(*String - '0'), 0x7FFFFFFFu);
  }
  return (int)Value;
}

}  // extern "C"
