// The TCP engine over lwIP's TCP (see TcpCore.h).
//
// A connection holds at most one pcb. lwIP calls back with the connection as argument until the
// engine detaches (tcp_arg NULL and no callbacks) and hands the pcb back: tcp_abort for a reset,
// tcp_close once a graceful close has gone as far as the user waits for (our FIN acknowledged),
// after which lwIP alone runs FIN-WAIT-2 and TIME-WAIT. The err callback means lwIP freed the
// pcb itself (reset, time-out, or the last acknowledgement of a close).
//
// Received data stays in lwIP's pbufs until a receive token takes it, and the window opens only
// by what was taken (tcp_recved): a peer can never make us hold more than a window.
#include "TcpCore.h"

#include "lwip/init.h"
#include "lwip/pbuf.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/sys.h"
#include "lwip/tcp.h"
#include "lwip/timeouts.h"

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINT32 kTickMs              = 50;    // the stack's timer period
constexpr UINT32 kDefaultBacklog      = 5;
constexpr UINT32 kDefaultConnectTime  = 75;    // seconds
constexpr UINT32 kDefaultFinTime      = 60;
constexpr UINT32 kDefaultKeepInterval = 75;
constexpr UINT32 kDefaultKeepProbes   = 9;

// Received data not yet taken: lwIP's pbuf chains in arrival order (one chain's length is 16
// bits, a window is more).
struct RxChunk {
  RxChunk      *Next;
  struct pbuf  *Data;
};

// The engine's own queue node for one caller token. It holds only a pointer, so the token and the
// buffers it names must stay valid until the token's event is signalled; the node itself is freed
// just before that.
struct TokenEntry {
  LIST_ENTRY           Link;
  TcpCompletionToken  *Token;
  UINT32               Done;   // transmit: bytes handed to lwIP
};

}  // namespace

// One endpoint through its whole life. Once configured it has either Listener (passive) or Pcb
// (active or accepted), never both. After the end both are NULL and Over stays set until the next
// configure clears it.
struct TcpConnection {
  LIST_ENTRY          Link;          // every connection of the image
  const TcpFrontOps  *Ops;
  VOID               *Front;
  BOOLEAN             Configured;
  TcpEndpoint         Endpoint;
  TcpOptions          Options;
  struct tcp_pcb     *Pcb;           // the connection's pcb, NULL when none
  struct tcp_pcb     *Listener;      // passive: the listening pcb
  TcpState            Ended;         // the state without a pcb
  BOOLEAN             Connecting;    // a connect token is pending in SYN-SENT
  BOOLEAN             Closing;       // graceful close asked for
  BOOLEAN             FinSent;
  BOOLEAN             PeerFin;
  BOOLEAN             Over;          // was connected (or tried) and has ended
  EFI_STATUS          EndStatus;     // what pending tokens get once the connection has ended
  RxChunk            *RxQueue;
  RxChunk            *RxLast;
  UINT32              Deadline;      // sys_now () of the connect or close limit, 0: none
  LIST_ENTRY          ConnectTokens;
  LIST_ENTRY          AcceptTokens;
  LIST_ENTRY          TxTokens;
  LIST_ENTRY          RxTokens;
  LIST_ENTRY          CloseTokens;
  LIST_ENTRY          Pending;       // passive: accepted connections not yet given out
  UINT32              PendingCount;
  LIST_ENTRY          PendingLink;   // on the listener's Pending
  TcpConnection      *Parent;        // the listener while pending
};

namespace {

// Accepted connections that nobody has taken yet are on this list too, so OnTick applies the
// limits to them as well.
LIST_ENTRY gConnections = INITIALIZE_LIST_HEAD_VARIABLE (gConnections);
UINT32     gStackUsers;
BOOLEAN    gLwipReady;
EFI_EVENT  gTimer;

// Holds the TPL at which OnTick runs, so the timer cannot enter lwIP or walk the lists in the
// middle of a public call. The destructor restores the old level on every return path. RaiseTPL
// cannot lower the level, so callers must be at TPL_CALLBACK or below.
struct TplGuard {
  EFI_TPL Old;
  TplGuard () : Old (gBS->RaiseTPL (TPL_CALLBACK)) {}
  ~TplGuard () { gBS->RestoreTPL (Old); }
};

// Turns an option given in seconds into milliseconds, with zero meaning the default: (0, 75) gives
// 75000, (10, 75) gives 10000.
UINT32
Seconds (UINT32 Value, UINT32 Default)
{
  return (Value != 0 ? Value : Default) * 1000u;
}

// The signed difference keeps the test right when the 32-bit millisecond clock wraps: with now
// 0xFFFFFFF0 and Deadline 0x10 the difference is -32, so the limit has not passed. This holds
// while the two are less than 2^31 ms apart.
BOOLEAN
DeadlinePassed (UINT32 Deadline)
{
  return Deadline != 0 && (INT32)(sys_now () - Deadline) >= 0;
}

// Zero means no deadline, so a sum that lands exactly on zero becomes 1, one millisecond late,
// instead of switching the limit off.
UINT32
DeadlineIn (UINT32 Milliseconds)
{
  UINT32 Deadline = sys_now () + Milliseconds;
  return Deadline != 0 ? Deadline : 1;
}

// The node is unlinked and freed before the event is signalled, and the signal comes last: from
// then on the token belongs to its owner again, who may reuse or free it. Entry must not be used
// after this call.
VOID
Complete (LIST_ENTRY *Queue, TokenEntry *Entry, EFI_STATUS Status)
{
  RemoveEntryList (&Entry->Link);
  TcpCompletionToken *Token = Entry->Token;
  FreePool (Entry);
  Token->Status = Status;
  gBS->SignalEvent (Token->Event);
}

VOID
CompleteAll (LIST_ENTRY *Queue, EFI_STATUS Status)
{
  // The head is read afresh in each round because Complete frees the node it is given.
  while (!IsListEmpty (Queue)) {
    Complete (Queue, BASE_CR (GetFirstNode (Queue), TokenEntry, Link), Status);
  }
}

// Compares addresses only and never reads through Token, so a pointer that is not queued here is
// simply not found.
TokenEntry *
FindToken (LIST_ENTRY *Queue, TcpCompletionToken *Token)
{
  for (LIST_ENTRY *Link = GetFirstNode (Queue); !IsNull (Queue, Link); Link = GetNextNode (Queue, Link)) {
    TokenEntry *Entry = BASE_CR (Link, TokenEntry, Link);
    if (Entry->Token == Token) {
      return Entry;
    }
  }
  return nullptr;
}

// A token already queued, or another with its event: EFI_ACCESS_DENIED.
BOOLEAN
TokenQueued (TcpConnection *Connection, TcpCompletionToken *Token)
{
  LIST_ENTRY *Queues[] = { &Connection->ConnectTokens, &Connection->AcceptTokens, &Connection->TxTokens,
                           &Connection->RxTokens, &Connection->CloseTokens };
  for (LIST_ENTRY *Queue : Queues) {
    for (LIST_ENTRY *Link = GetFirstNode (Queue); !IsNull (Queue, Link); Link = GetNextNode (Queue, Link)) {
      TokenEntry *Entry = BASE_CR (Link, TokenEntry, Link);
      // Two queued tokens that shared an event would leave the owner unable to tell which one had
      // finished. All five queues are searched, so a transmit token cannot reuse the event of a
      // pending receive either.
      if (Entry->Token == Token || Entry->Token->Event == Token->Event) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

// Appends at the tail, so tokens of one kind complete in the order they were given. Status reads
// EFI_NOT_READY until Complete overwrites it; if the allocation fails the token is left untouched.
EFI_STATUS
Enqueue (LIST_ENTRY *Queue, TcpCompletionToken *Token)
{
  TokenEntry *Entry = (TokenEntry *)AllocateZeroPool (sizeof (TokenEntry));
  if (Entry == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->Token  = Token;
  Token->Status = EFI_NOT_READY;
  InsertTailList (Queue, &Entry->Link);
  return EFI_SUCCESS;
}

TcpState
FromLwip (enum tcp_state State)
{
  switch (State) {
    case LISTEN:      return TcpStateListen;
    case SYN_SENT:    return TcpStateSynSent;
    case SYN_RCVD:    return TcpStateSynReceived;
    case ESTABLISHED: return TcpStateEstablished;
    case FIN_WAIT_1:  return TcpStateFinWait1;
    case FIN_WAIT_2:  return TcpStateFinWait2;
    case CLOSE_WAIT:  return TcpStateCloseWait;
    case CLOSING:     return TcpStateClosing;
    case LAST_ACK:    return TcpStateLastAck;
    case TIME_WAIT:   return TcpStateTimeWait;
    // CLOSED lands here as well: an active connection that is configured but not yet connected has
    // a pcb in that state.
    default:          return TcpStateClosed;
  }
}

// After this lwIP can no longer reach the connection, which may be freed while the pcb lives on.
// It also keeps tcp_abort from calling OnError for an end the engine itself caused. Not for a
// listening pcb: lwIP asserts on that state in some of these setters, so StopListening clears its
// callbacks itself.
VOID
Detach (struct tcp_pcb *Pcb)
{
  tcp_arg (Pcb, nullptr);
  tcp_recv (Pcb, nullptr);
  tcp_sent (Pcb, nullptr);
  tcp_err (Pcb, nullptr);
  tcp_poll (Pcb, nullptr, 0);
}

VOID DestroyConnection (TcpConnection *Connection);

VOID Deliver (TcpConnection *Connection);

// The connection has ended (Status for what is still pending): the connect, transmit and close
// tokens complete; receive tokens still get the data that arrived before the end.
VOID
Ended (TcpConnection *Connection, EFI_STATUS Status)
{
  // The pcb must already be released or freed by lwIP when this runs; the pointer is only
  // forgotten here, not closed.
  Connection->Pcb        = nullptr;
  Connection->Over       = TRUE;
  Connection->Ended      = TcpStateClosed;
  Connection->Deadline   = 0;
  Connection->EndStatus  = Status;
  // Worked out before Connecting is cleared. A reset while the SYN is unanswered means nobody
  // listens there, so the connect token reports a refusal while the other tokens get the plain
  // status.
  BOOLEAN Refused        = Connection->Connecting && Status == EFI_CONNECTION_RESET;
  Connection->Connecting = FALSE;
  CompleteAll (&Connection->ConnectTokens, Refused ? EFI_CONNECTION_REFUSED : Status);
  CompleteAll (&Connection->TxTokens, Status);
  // A close token succeeds however the connection ended, even by time-out or reset, since the
  // connection is gone either way.
  CompleteAll (&Connection->CloseTokens, EFI_SUCCESS);
  // Last, because Deliver needs Over and EndStatus to complete the receive tokens that find no
  // more data.
  Deliver (Connection);
}

// Hands the pcb back to lwIP: a reset (abort) or a close that lwIP finishes by itself.
VOID
Release (TcpConnection *Connection, BOOLEAN Abort)
{
  struct tcp_pcb *Pcb = Connection->Pcb;
  if (Pcb == nullptr) {
    return;
  }
  // Cleared before lwIP is called, so a second Release does nothing. Callers follow up with Ended
  // to complete the tokens.
  Connection->Pcb = nullptr;
  Detach (Pcb);
  // tcp_close can fail, for instance for lack of memory, and then the pcb would still be ours with
  // nobody left to retry. The abort frees it in any case.
  if (Abort || tcp_close (Pcb) != ERR_OK) {
    tcp_abort (Pcb);
  }
}

VOID
PopRx (TcpConnection *Connection)
{
  RxChunk *Chunk = Connection->RxQueue;
  Connection->RxQueue = Chunk->Next;
  if (Connection->RxQueue == nullptr) {
    Connection->RxLast = nullptr;
  }
  // Data is NULL when Deliver has consumed the whole chain, and still set when the queue is
  // dropped. The queue must not be empty on entry.
  if (Chunk->Data != nullptr) {
    pbuf_free (Chunk->Data);
  }
  FreePool (Chunk);
}

VOID
DropRxQueue (TcpConnection *Connection)
{
  while (Connection->RxQueue != nullptr) {
    PopRx (Connection);
  }
}

// On TRUE the queue owns Data and will free it. On FALSE the caller still does, and OnRecv then
// leaves it with lwIP by returning ERR_MEM. The window is not opened here but in Deliver, when a
// token takes the bytes.
BOOLEAN
PushRx (TcpConnection *Connection, struct pbuf *Data)
{
  RxChunk *Chunk = (RxChunk *)AllocateZeroPool (sizeof (RxChunk));
  if (Chunk == nullptr) {
    return FALSE;
  }
  Chunk->Data = Data;
  if (Connection->RxLast != nullptr) {
    Connection->RxLast->Next = Chunk;
  } else {
    Connection->RxQueue = Chunk;
  }
  Connection->RxLast = Chunk;
  return TRUE;
}

// Pending receive tokens take what has arrived; with nothing left after the peer's FIN they
// complete with EFI_CONNECTION_FIN.
VOID
Deliver (TcpConnection *Connection)
{
  // A token completes as soon as there is some data; it does not wait until its buffers are full.
  // Queued chunks are never empty, so a completed token carries at least one byte.
  while (!IsListEmpty (&Connection->RxTokens) && Connection->RxQueue != nullptr) {
    TokenEntry     *Entry  = BASE_CR (GetFirstNode (&Connection->RxTokens), TokenEntry, Link);
    TcpReceiveData *RxData = ((TcpIoToken *)Entry->Token)->Packet.RxData;
    UINT32          Total  = 0;
    for (UINT32 Index = 0; Index < RxData->FragmentCount; Index++) {
      TcpFragment *Fragment = &RxData->FragmentTable[Index];
      UINT32       Want     = Fragment->FragmentLength;
      UINT32       Got      = 0;
      while (Got < Want && Connection->RxQueue != nullptr) {
        RxChunk *Chunk  = Connection->RxQueue;
        // Fragments and chunks need not line up. With one chunk of 1000 bytes and two fragments of
        // 600, the first takes 600 and leaves 400 in the chunk, the second takes those 400, and
        // the lengths become 600 and 400 with DataLength 1000. The cap at 0xFFFF keeps the cast
        // from cutting off high bits.
        UINT16   Take   = (UINT16)MIN ((UINT32)Chunk->Data->tot_len, MIN (Want - Got, 0xFFFFu));
        UINT16   Copied = pbuf_copy_partial (Chunk->Data, (UINT8 *)Fragment->FragmentBuffer + Got, Take, 0);
        Got += Copied;
        // Frees the pbufs that were read completely and moves the start of the next one forward,
        // so the following copy begins at offset 0 again.
        Chunk->Data = pbuf_free_header (Chunk->Data, Copied);
        // What remains may be an empty pbuf (lwIP chains those, e.g. a FIN's).
        if (Chunk->Data == nullptr || Chunk->Data->tot_len == 0) {
          PopRx (Connection);
        }
        // Once the connection has ended there may be data left but no pcb, and so no window to
        // open.
        if (Connection->Pcb != nullptr && Copied != 0) {
          tcp_recved (Connection->Pcb, Copied);
        }
      }
      // The caller's fragment length is overwritten with the bytes stored there; fragments past
      // the end of the data become 0.
      Fragment->FragmentLength = Got;
      Total += Got;
    }
    RxData->DataLength = Total;
    RxData->UrgentFlag = FALSE;
    Complete (&Connection->RxTokens, Entry, EFI_SUCCESS);
  }
  // The end is reported only after the last queued byte was taken. A FIN from the peer wins over a
  // later error: if a reset follows the FIN, waiting tokens still get EFI_CONNECTION_FIN.
  if (Connection->RxQueue == nullptr && (Connection->PeerFin || Connection->Over)) {
    EFI_STATUS Status = Connection->PeerFin || Connection->EndStatus == EFI_SUCCESS ? EFI_CONNECTION_FIN
                                                                                   : Connection->EndStatus;
    CompleteAll (&Connection->RxTokens, Status);
  }
}

// Queued transmit tokens go into lwIP's send buffer as far as it has room; a token completes
// once all of its data is there. Then the FIN of a graceful close.
VOID
PumpTx (TcpConnection *Connection)
{
  struct tcp_pcb *Pcb = Connection->Pcb;
  // Before the handshake is done tokens just wait in the queue, and OnConnected starts them.
  // CLOSE_WAIT is included because we may still send after the peer's FIN.
  if (Pcb == nullptr || (Pcb->state != ESTABLISHED && Pcb->state != CLOSE_WAIT)) {
    return;
  }
  BOOLEAN Wrote = FALSE;
  while (!IsListEmpty (&Connection->TxTokens)) {
    TokenEntry      *Entry  = BASE_CR (GetFirstNode (&Connection->TxTokens), TokenEntry, Link);
    TcpTransmitData *TxData = ((TcpIoToken *)Entry->Token)->Packet.TxData;
    // The fragment and offset where Done bytes end.
    UINT32 Skip  = Entry->Done;
    UINT32 Index = 0;
    while (Index < TxData->FragmentCount && Skip >= TxData->FragmentTable[Index].FragmentLength) {
      Skip -= TxData->FragmentTable[Index].FragmentLength;
      Index++;
    }
    BOOLEAN Full = FALSE;
    while (Index < TxData->FragmentCount) {
      UINT32 Room = tcp_sndbuf (Pcb);
      // lwIP limits both the bytes and the number of queued pbufs. At either limit the token stays
      // at the head with Done marking the place, and OnSent or the next tick goes on from there.
      if (Room == 0 || tcp_sndqueuelen (Pcb) >= TCP_SND_QUEUELEN - 1) {
        Full = TRUE;
        break;
      }
      TcpFragment *Fragment = &TxData->FragmentTable[Index];
      UINT32       Left     = Fragment->FragmentLength - Skip;
      UINT16       Chunk    = (UINT16)MIN (MIN (Left, Room), 0xFFFFu);
      // With more data to follow, in this token or the next, lwIP leaves out the PSH flag, so the
      // peer is pushed only at the end of a run.
      BOOLEAN      More     = Chunk < Left || Index + 1 < TxData->FragmentCount ||
                              GetNextNode (&Connection->TxTokens, &Entry->Link) != &Connection->TxTokens;
      // The copy lets the token complete, and its owner reuse the buffers, before the peer has
      // acknowledged the data.
      err_t Error = tcp_write (Pcb, (UINT8 *)Fragment->FragmentBuffer + Skip, Chunk,
                               TCP_WRITE_FLAG_COPY | (More ? TCP_WRITE_FLAG_MORE : 0));
      if (Error == ERR_MEM) {
        Full = TRUE;
        break;
      }
      // Any other error fails this token alone. Entry is freed by Complete, so it is cleared to
      // keep the code below from completing it a second time, and the loop moves on to the next
      // token.
      if (Error != ERR_OK) {
        Complete (&Connection->TxTokens, Entry, EFI_DEVICE_ERROR);
        Entry = nullptr;
        break;
      }
      Wrote        = TRUE;
      Entry->Done += Chunk;
      Skip        += Chunk;
      if (Skip == Fragment->FragmentLength) {
        Skip = 0;
        Index++;
      }
    }
    if (Full) {
      break;
    }
    if (Entry != nullptr) {
      Complete (&Connection->TxTokens, Entry, EFI_SUCCESS);
    }
  }
  // The FIN must follow all queued data, so it waits for the transmit queue to empty. Only the
  // sending side is shut, because the pcb is still needed to see the acknowledgement. If it fails,
  // FinSent stays clear and a later call tries again.
  if (Connection->Closing && !Connection->FinSent && IsListEmpty (&Connection->TxTokens)) {
    if (tcp_shutdown (Pcb, 0, 1) == ERR_OK) {
      Connection->FinSent = TRUE;
    }
    Wrote = TRUE;
  }
  // One tcp_output for the whole batch lets lwIP build full segments from several small writes.
  if (Wrote) {
    tcp_output (Pcb);
  }
}

// A graceful close is done once our FIN is acknowledged: lwIP finishes the rest alone.
VOID
CheckClose (TcpConnection *Connection)
{
  struct tcp_pcb *Pcb = Connection->Pcb;
  if (!Connection->FinSent || Pcb == nullptr) {
    return;
  }
  // FIN_WAIT_1 and CLOSING are left out because our FIN is not yet acknowledged there. LAST_ACK
  // does not end here either: lwIP frees that pcb itself and reports ERR_CLSD to OnError.
  if (Pcb->state == FIN_WAIT_2 || Pcb->state == TIME_WAIT || Pcb->state == CLOSED) {
    // Calling tcp_close even in FIN_WAIT_2 matters: it marks the receiving side closed, and
    // without that mark lwIP does not time the state out.
    Release (Connection, FALSE);
    DropRxQueue (Connection);
    Ended (Connection, EFI_SUCCESS);
  }
}

err_t
OnRecv (void *Arg, struct tcp_pcb *Pcb, struct pbuf *Data, err_t Error)
{
  TcpConnection *Connection = (TcpConnection *)Arg;
  // Without a connection the bytes are still acknowledged to the window and freed, since returning
  // ERR_OK means the pbuf was taken over.
  if (Connection == nullptr) {
    if (Data != nullptr) {
      tcp_recved (Pcb, Data->tot_len);
      pbuf_free (Data);
    }
    return ERR_OK;
  }
  // lwIP signals the peer's FIN with a NULL pbuf, after all data before it has been delivered.
  if (Data == nullptr) {
    Connection->PeerFin = TRUE;
  } else if (Data->tot_len == 0) {
    pbuf_free (Data);
  } else if (Connection->Closing) {
    // Closed for receiving: the data goes nowhere.
    tcp_recved (Pcb, Data->tot_len);
    pbuf_free (Data);
  } else if (!PushRx (Connection, Data)) {
    return ERR_MEM;   // lwIP keeps the data and offers it again
  }
  Deliver (Connection);
  // Last, because it may give up the pcb.
  CheckClose (Connection);
  return ERR_OK;
}

// Acknowledged bytes free room in the send buffer, so the queue is refilled first; the same
// acknowledgement may also have covered our FIN.
err_t
OnSent (void *Arg, struct tcp_pcb *Pcb, u16_t Length)
{
  TcpConnection *Connection = (TcpConnection *)Arg;
  if (Connection != nullptr) {
    PumpTx (Connection);
    CheckClose (Connection);
  }
  return ERR_OK;
}

// lwIP freed the pcb: a reset from the peer, a time-out, or the acknowledgement of our FIN
// after the peer's (LAST-ACK).
void
OnError (void *Arg, err_t Error)
{
  TcpConnection *Connection = (TcpConnection *)Arg;
  if (Connection == nullptr) {
    return;
  }
  // Must come first. The pcb is already freed, and DestroyConnection below would otherwise hand it
  // to tcp_abort through Release.
  Connection->Pcb = nullptr;
  EFI_STATUS Status;
  switch (Error) {
    case ERR_RST:  Status = Connection->Connecting ? EFI_CONNECTION_REFUSED : EFI_CONNECTION_RESET; break;
    case ERR_CLSD: Status = EFI_SUCCESS; break;
    // Our own aborts detach first and never arrive here, so ERR_ABRT means that lwIP gave up, for
    // example after too many retransmissions.
    case ERR_ABRT: Status = EFI_TIMEOUT; break;
    default:       Status = EFI_CONNECTION_RESET; break;
  }
  if (Connection->FinSent && Error == ERR_CLSD) {
    DropRxQueue (Connection);
  }
  if (Connection->Parent != nullptr) {
    // Reset before anyone accepted it.
    TcpConnection *Listener = Connection->Parent;
    // Unlinked and uncounted here because DestroyConnection does neither. A count left too high
    // would make OnAccept turn peers away for good.
    RemoveEntryList (&Connection->PendingLink);
    Listener->PendingCount--;
    Connection->Parent = nullptr;
    DestroyConnection (Connection);
    return;
  }
  Ended (Connection, Status);
}

// The send MSS from the netif the connection sends through. lwIP sizes it from the peer's
// option and the netif of the route to the peer, which for a peer beyond the station's subnet
// is none (no clamp: 1460-byte segments on a VLAN's 1476-byte IP4 child, which Dovrik then
// fragments) or another station's netif on the same subnet. Before any data is written: lwIP
// cuts segments as it takes the data.
VOID
ClampMss (TcpConnection *Connection, struct tcp_pcb *Pcb)
{
  // The result is the smaller of the current MSS and what the netif's MTU allows. For an IP4 MTU
  // of 1476 that is 1476 - 20 - 20 = 1436, so 1460 drops to 1436 while a peer's 536 stays.
  Pcb->mss = tcp_eff_send_mss_netif (Pcb->mss, Connection->Endpoint.Netif, &Pcb->remote_ip);
}

VOID
ApplyOptions (TcpConnection *Connection, struct tcp_pcb *Pcb)
{
  tcp_arg (Pcb, Connection);
  tcp_recv (Pcb, OnRecv);
  tcp_sent (Pcb, OnSent);
  tcp_err (Pcb, OnError);
  Pcb->tos = Connection->Endpoint.Tos;
  Pcb->ttl = Connection->Endpoint.Ttl != 0 ? Connection->Endpoint.Ttl : TCP_TTL;
  if (!Connection->Options.EnableNagle) {
    tcp_nagle_disable (Pcb);
  }
  // KeepAliveTime switches keep-alive on; at zero the interval and probe count are ignored. lwIP
  // wants milliseconds: a time of 7200 becomes 7200000, and an interval of 0 becomes 75000.
  if (Connection->Options.KeepAliveTime != 0) {
    ip_set_option (Pcb, SOF_KEEPALIVE);
    Pcb->keep_idle  = Connection->Options.KeepAliveTime * 1000u;
    Pcb->keep_intvl = Seconds (Connection->Options.KeepAliveInterval, kDefaultKeepInterval);
    Pcb->keep_cnt   = Connection->Options.KeepAliveProbes != 0 ? Connection->Options.KeepAliveProbes : kDefaultKeepProbes;
  }
}

// Expects zeroed memory and the raised TPL, as it links the connection into the list that OnTick
// walks.
VOID
InitConnection (TcpConnection *Connection, const TcpFrontOps *Ops, VOID *Front)
{
  Connection->Ops       = Ops;
  Connection->Front     = Front;
  Connection->EndStatus = EFI_SUCCESS;
  InitializeListHead (&Connection->ConnectTokens);
  InitializeListHead (&Connection->AcceptTokens);
  InitializeListHead (&Connection->TxTokens);
  InitializeListHead (&Connection->RxTokens);
  InitializeListHead (&Connection->CloseTokens);
  InitializeListHead (&Connection->Pending);
  InitializeListHead (&Connection->PendingLink);
  InsertTailList (&gConnections, &Connection->Link);
}

// Gives pending accepted connections to waiting accept tokens.
VOID
GiveOut (TcpConnection *Listener)
{
  while (!IsListEmpty (&Listener->AcceptTokens) && !IsListEmpty (&Listener->Pending)) {
    TcpConnection *Accepted = BASE_CR (GetFirstNode (&Listener->Pending), TcpConnection, PendingLink);
    // Detached from the listener before the front sees it, so that ending the accepted connection
    // no longer touches the listener's count.
    RemoveEntryList (&Accepted->PendingLink);
    InitializeListHead (&Accepted->PendingLink);
    Listener->PendingCount--;
    Accepted->Parent = nullptr;
    EFI_HANDLE Child  = nullptr;
    EFI_STATUS Status = Listener->Ops->AcceptChild (Listener->Front, Accepted, &Child);
    // On failure the engine frees the accepted connection itself, so AcceptChild must leave it
    // alive when it returns an error. The accept token stays at the head for the next pending
    // connection.
    if (EFI_ERROR (Status)) {
      DestroyConnection (Accepted);
      continue;
    }
    TokenEntry *Entry = BASE_CR (GetFirstNode (&Listener->AcceptTokens), TokenEntry, Link);
    ((TcpListenToken *)Entry->Token)->NewChildHandle = Child;
    // The handle is stored first, because the owner may read the token as soon as it is signalled.
    Complete (&Listener->AcceptTokens, Entry, EFI_SUCCESS);
  }
}

err_t
OnAccept (void *Arg, struct tcp_pcb *Pcb, err_t Error)
{
  TcpConnection *Listener = (TcpConnection *)Arg;
  // lwIP also calls with no pcb, when it could not allocate one for an incoming SYN; there is
  // nothing to abort then.
  if (Pcb == nullptr || Error != ERR_OK) {
    return ERR_VAL;
  }
  if (Listener == nullptr) {
    tcp_abort (Pcb);
    return ERR_ABRT;
  }
  const TcpEndpoint &Want = Listener->Endpoint;
  // An unset remote address or port matches any peer. The limit counts established connections
  // that no accept token has taken: with the default of 5, the sixth is reset while five are
  // waiting.
  BOOLEAN Refuse = (!ip_addr_isany (&Want.RemoteIp) && !ip_addr_cmp (&Want.RemoteIp, &Pcb->remote_ip)) ||
                   (Want.RemotePort != 0 && Want.RemotePort != Pcb->remote_port) ||
                   Listener->PendingCount >= (Listener->Options.MaxSynBackLog != 0 ? Listener->Options.MaxSynBackLog : kDefaultBacklog);
  TcpConnection *Accepted = Refuse ? nullptr : (TcpConnection *)AllocateZeroPool (sizeof (TcpConnection));
  if (Accepted == nullptr) {
    tcp_abort (Pcb);
    // After tcp_abort the callback must return ERR_ABRT, or lwIP goes on using the freed pcb.
    return ERR_ABRT;
  }
  // The accepted connection starts with the listener's front context; TcpConnectionSetFrontContext
  // can replace it.
  InitConnection (Accepted, Listener->Ops, Listener->Front);
  Accepted->Configured          = TRUE;
  Accepted->Endpoint            = Listener->Endpoint;
  Accepted->Endpoint.Active     = FALSE;
  Accepted->Endpoint.LocalIp    = Pcb->local_ip;
  Accepted->Endpoint.LocalPort  = Pcb->local_port;
  Accepted->Endpoint.RemoteIp   = Pcb->remote_ip;
  Accepted->Endpoint.RemotePort = Pcb->remote_port;
  Accepted->Options             = Listener->Options;
  Accepted->Pcb                 = Pcb;
  Accepted->Parent              = Listener;
  ApplyOptions (Accepted, Pcb);
  // Before GiveOut, since the new owner may transmit as soon as it has the connection, and
  // segments already cut keep their size.
  ClampMss (Accepted, Pcb);
  InsertTailList (&Listener->Pending, &Accepted->PendingLink);
  Listener->PendingCount++;
  GiveOut (Listener);
  return ERR_OK;
}

err_t
OnConnected (void *Arg, struct tcp_pcb *Pcb, err_t Error)
{
  TcpConnection *Connection = (TcpConnection *)Arg;
  if (Connection == nullptr) {
    return ERR_OK;
  }
  // From here on a reset counts as a reset and no longer as a refusal, and the connect limit must
  // not fire on a running connection.
  Connection->Connecting = FALSE;
  Connection->Deadline   = 0;
  ClampMss (Connection, Pcb);
  CompleteAll (&Connection->ConnectTokens, EFI_SUCCESS);
  // Sends what was queued during the handshake, after ClampMss has set the segment size.
  PumpTx (Connection);
  return ERR_OK;
}

// Ends every pending accepted connection of a listener and the listening pcb.
VOID
StopListening (TcpConnection *Connection)
{
  // These connections have their own pcbs and would outlive the listening one, and each holds a
  // Parent pointer to this listener.
  while (!IsListEmpty (&Connection->Pending)) {
    TcpConnection *Accepted = BASE_CR (GetFirstNode (&Connection->Pending), TcpConnection, PendingLink);
    RemoveEntryList (&Accepted->PendingLink);
    InitializeListHead (&Accepted->PendingLink);
    Accepted->Parent = nullptr;
    DestroyConnection (Accepted);
  }
  Connection->PendingCount = 0;
  if (Connection->Listener != nullptr) {
    tcp_arg (Connection->Listener, nullptr);
    tcp_accept (Connection->Listener, nullptr);
    tcp_close (Connection->Listener);
    Connection->Listener = nullptr;
  }
}

// Resets whatever runs and completes every token with Status (the close tokens with success).
VOID
Abandon (TcpConnection *Connection, EFI_STATUS Status)
{
  // Data is dropped and the receive tokens are completed before Ended runs, so the Deliver in
  // there finds nothing and no token gets data or a FIN in place of Status.
  StopListening (Connection);
  Release (Connection, TRUE);
  DropRxQueue (Connection);
  CompleteAll (&Connection->AcceptTokens, Status);
  CompleteAll (&Connection->RxTokens, Status);
  Ended (Connection, Status);
}

// The connection must already be off its listener's Pending list. Ending a listener leads back
// here once for each pending connection, which has no Pending entries of its own.
VOID
DestroyConnection (TcpConnection *Connection)
{
  Abandon (Connection, EFI_ABORTED);
  RemoveEntryList (&Connection->Link);
  FreePool (Connection);
}

// The connections' own limits, from the stack's timer: connect time-out, retransmissions of
// one segment, and how long a graceful close may wait.
VOID
CheckLimits (TcpConnection *Connection)
{
  struct tcp_pcb *Pcb = Connection->Pcb;
  if (Pcb == nullptr) {
    return;
  }
  // One field serves both limits: OnConnected clears the connect deadline before
  // TcpConnectionClose can set the one for a graceful close.
  BOOLEAN TimedOut = DeadlinePassed (Connection->Deadline);
  // With DataRetries 3 the fourth retransmission of a segment ends the connection. At 0 only
  // lwIP's own limit applies. SYN_SENT is left out because connecting has its own deadline.
  if (!TimedOut && Connection->Options.DataRetries != 0 && Pcb->state != SYN_SENT &&
      Pcb->nrtx > Connection->Options.DataRetries) {
    TimedOut = TRUE;
  }
  if (TimedOut) {
    Release (Connection, TRUE);
    DropRxQueue (Connection);
    Ended (Connection, EFI_TIMEOUT);
    return;
  }
  // The retry for a tcp_write or FIN that failed for lack of memory, where no acknowledgement may
  // be due to call OnSent.
  PumpTx (Connection);
  CheckClose (Connection);
}

VOID EFIAPI
OnTick (EFI_EVENT Event, VOID *Context)
{
  // The clock moves before the timeouts are checked, so that lwIP's timers and the deadlines below
  // see the same new time.
  LwipPortClockAdvance (kTickMs);
  sys_check_timeouts ();
  for (LIST_ENTRY *Link = GetFirstNode (&gConnections); !IsNull (&gConnections, Link);) {
    TcpConnection *Connection = BASE_CR (Link, TcpConnection, Link);
    // Read before CheckLimits, so the walk does not depend on this connection's link afterwards.
    Link = GetNextNode (&gConnections, Link);
    CheckLimits (Connection);
  }
}

}  // namespace

// ---- The stack -----------------------------------------------------------------------------------

EFI_STATUS
TcpStackAcquire ()
{
  TplGuard Tpl;
  if (gStackUsers == 0) {
    // lwip_init runs once for the image. When the last user leaves, only the timer goes, and a
    // later first user finds lwIP already set up.
    if (!gLwipReady) {
      lwip_init ();
      gLwipReady = TRUE;
    }
    EFI_STATUS Status = gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTick, nullptr, &gTimer);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    // SetTimer counts in units of 100 ns: 50 ms times 10000 is 500000.
    Status = gBS->SetTimer (gTimer, TimerPeriodic, kTickMs * 10000ull);
    if (EFI_ERROR (Status)) {
      gBS->CloseEvent (gTimer);
      gTimer = nullptr;
      return Status;
    }
  }
  // Counted only on success, so a failed acquire must not be paired with a release.
  gStackUsers++;
  return EFI_SUCCESS;
}

VOID
TcpStackRelease ()
{
  TplGuard Tpl;
  if (gStackUsers == 0) {
    return;
  }
  if (--gStackUsers == 0 && gTimer != nullptr) {
    gBS->CloseEvent (gTimer);
    gTimer = nullptr;
  }
}

// ---- Connections -------------------------------------------------------------------------------

EFI_STATUS
TcpConnectionCreate (const TcpFrontOps *Ops, VOID *FrontContext, TcpConnection **Connection)
{
  if (Ops == nullptr || Connection == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TcpConnection *New = (TcpConnection *)AllocateZeroPool (sizeof (TcpConnection));
  if (New == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  TplGuard Tpl;
  InitConnection (New, Ops, FrontContext);
  *Connection = New;
  return EFI_SUCCESS;
}

VOID
TcpConnectionDestroy (TcpConnection *Connection)
{
  if (Connection == nullptr) {
    return;
  }
  TplGuard Tpl;
  // A connection still waiting on a listener leaves that list first, as DestroyConnection does not
  // do it.
  if (Connection->Parent != nullptr) {
    RemoveEntryList (&Connection->PendingLink);
    Connection->Parent->PendingCount--;
    Connection->Parent = nullptr;
  }
  DestroyConnection (Connection);
}

VOID *
TcpConnectionFrontContext (TcpConnection *Connection)
{
  return Connection->Front;
}

VOID
TcpConnectionSetFrontContext (TcpConnection *Connection, VOID *FrontContext)
{
  Connection->Front = FrontContext;
}

BOOLEAN
TcpConnectionConfigured (TcpConnection *Connection)
{
  return Connection->Configured;
}

EFI_STATUS
TcpConnectionConfigure (TcpConnection *Connection, const TcpEndpoint *Endpoint, const TcpOptions *Options)
{
  if (Connection == nullptr || Endpoint == nullptr || Endpoint->Netif == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Tpl;
  if (Connection->Configured) {
    return EFI_ACCESS_DENIED;
  }
  if (Endpoint->Active && (ip_addr_isany (&Endpoint->RemoteIp) || Endpoint->RemotePort == 0)) {
    return EFI_INVALID_PARAMETER;
  }
  // All other options stay zero, which the code reads as its default or as switched off.
  TcpOptions Defaults = {};
  Defaults.EnableNagle = TRUE;
  Connection->Options  = Options != nullptr ? *Options : Defaults;
  Connection->Endpoint = *Endpoint;
  struct tcp_pcb *Pcb  = tcp_new_ip_type (IP_GET_TYPE (&Endpoint->LocalIp));
  if (Pcb == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Ties the pcb to the caller's netif, so lwIP does not choose another one by its routing.
  tcp_bind_netif (Pcb, Endpoint->Netif);
  err_t Error = tcp_bind (Pcb, &Endpoint->LocalIp, Endpoint->LocalPort);
  if (Error != ERR_OK) {
    tcp_abort (Pcb);
    return Error == ERR_USE ? EFI_ACCESS_DENIED : EFI_INVALID_PARAMETER;
  }
  // For a requested port of 0 lwIP has picked a free one, and this records it.
  Connection->Endpoint.LocalPort = Pcb->local_port;
  Pcb->tos = Endpoint->Tos;
  Pcb->ttl = Endpoint->Ttl != 0 ? Endpoint->Ttl : TCP_TTL;
  if (Endpoint->Active) {
    Connection->Pcb = Pcb;
    ApplyOptions (Connection, Pcb);
  } else {
    // lwIP takes the backlog as 8 bits: without the cap, 300 would turn into 44 instead of 255.
    UINT8           Backlog  = (UINT8)MIN (Connection->Options.MaxSynBackLog != 0 ? Connection->Options.MaxSynBackLog : kDefaultBacklog, 255u);
    // On success lwIP frees Pcb and returns a smaller listening pcb in its place, so Pcb must not
    // be used after that. On failure Pcb is still ours and has to be aborted.
    struct tcp_pcb *Listener = tcp_listen_with_backlog_and_err (Pcb, Backlog, &Error);
    if (Listener == nullptr) {
      tcp_abort (Pcb);
      return Error == ERR_USE ? EFI_ACCESS_DENIED : EFI_OUT_OF_RESOURCES;
    }
    Connection->Listener = Listener;
    tcp_arg (Listener, Connection);
    tcp_accept (Listener, OnAccept);
  }
  // A connection can be configured again after a reset, which leaves Over and perhaps the close
  // flags set from its earlier life. Set only here at the end, so a failed configure can simply be
  // repeated.
  Connection->Configured = TRUE;
  Connection->Ended      = TcpStateClosed;
  Connection->EndStatus  = EFI_SUCCESS;
  Connection->Closing    = FALSE;
  Connection->FinSent    = FALSE;
  Connection->PeerFin    = FALSE;
  Connection->Over       = FALSE;
  return EFI_SUCCESS;
}

VOID
TcpConnectionReset (TcpConnection *Connection)
{
  if (Connection == nullptr) {
    return;
  }
  TplGuard Tpl;
  // Completes all tokens with EFI_ABORTED; the connection itself stays allocated and can be
  // configured anew.
  Abandon (Connection, EFI_ABORTED);
  Connection->Configured = FALSE;
}

EFI_STATUS
TcpConnectionConnect (TcpConnection *Connection, TcpCompletionToken *Token)
{
  if (Connection == nullptr || Token == nullptr || Token->Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Tpl;
  if (!Connection->Configured) {
    return EFI_NOT_STARTED;
  }
  // Only a fresh pcb can connect. After a failed or ended attempt Pcb is NULL, and the connection
  // needs a reset and a new configure first.
  if (!Connection->Endpoint.Active || Connection->Pcb == nullptr || Connection->Pcb->state != CLOSED) {
    return EFI_ACCESS_DENIED;
  }
  if (TokenQueued (Connection, Token)) {
    return EFI_ACCESS_DENIED;
  }
  // Queued before tcp_connect, so running out of memory shows before a SYN goes out.
  EFI_STATUS Status = Enqueue (&Connection->ConnectTokens, Token);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  err_t Error = tcp_connect (Connection->Pcb, &Connection->Endpoint.RemoteIp, Connection->Endpoint.RemotePort, OnConnected);
  if (Error != ERR_OK) {
    // The error goes back as the return value, so the node is removed without signalling the
    // event.
    TokenEntry *Entry = FindToken (&Connection->ConnectTokens, Token);
    RemoveEntryList (&Entry->Link);
    FreePool (Entry);
    return Error == ERR_RTE ? EFI_NETWORK_UNREACHABLE : Error == ERR_MEM ? EFI_OUT_OF_RESOURCES : EFI_DEVICE_ERROR;
  }
  Connection->Connecting = TRUE;
  Connection->Deadline   = DeadlineIn (Seconds (Connection->Options.ConnectionTimeout, kDefaultConnectTime));
  return EFI_SUCCESS;
}

EFI_STATUS
TcpConnectionAccept (TcpConnection *Connection, TcpListenToken *Token)
{
  if (Connection == nullptr || Token == nullptr || Token->CompletionToken.Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Tpl;
  if (!Connection->Configured) {
    return EFI_NOT_STARTED;
  }
  if (Connection->Listener == nullptr || TokenQueued (Connection, &Token->CompletionToken)) {
    return EFI_ACCESS_DENIED;
  }
  EFI_STATUS Status = Enqueue (&Connection->AcceptTokens, &Token->CompletionToken);
  if (!EFI_ERROR (Status)) {
    // A connection may be waiting already, in which case the token completes before this call
    // returns.
    GiveOut (Connection);
  }
  return Status;
}

EFI_STATUS
TcpConnectionTransmit (TcpConnection *Connection, TcpIoToken *Token)
{
  if (Connection == nullptr || Token == nullptr || Token->CompletionToken.Event == nullptr ||
      Token->Packet.TxData == nullptr || Token->Packet.TxData->FragmentCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  TcpTransmitData *TxData = Token->Packet.TxData;
  // 64 bits, so the sum cannot wrap: two fragments of 0x80000000 bytes give 0x100000000, which
  // does not match a DataLength of 0.
  UINT64           Sum    = 0;
  for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
    if (TxData->FragmentTable[Index].FragmentBuffer == nullptr && TxData->FragmentTable[Index].FragmentLength != 0) {
      return EFI_INVALID_PARAMETER;
    }
    Sum += TxData->FragmentTable[Index].FragmentLength;
  }
  if (Sum != TxData->DataLength) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Tpl;
  if (!Connection->Configured) {
    return EFI_NOT_STARTED;
  }
  struct tcp_pcb *Pcb = Connection->Pcb;
  if (Pcb == nullptr || Connection->Closing || TokenQueued (Connection, &Token->CompletionToken)) {
    return EFI_ACCESS_DENIED;
  }
  if (Pcb->state != SYN_SENT && Pcb->state != SYN_RCVD && Pcb->state != ESTABLISHED && Pcb->state != CLOSE_WAIT) {
    return EFI_ACCESS_DENIED;
  }
  EFI_STATUS Status = Enqueue (&Connection->TxTokens, &Token->CompletionToken);
  if (!EFI_ERROR (Status)) {
    PumpTx (Connection);
  }
  return Status;
}

EFI_STATUS
TcpConnectionReceive (TcpConnection *Connection, TcpIoToken *Token)
{
  if (Connection == nullptr || Token == nullptr || Token->CompletionToken.Event == nullptr ||
      Token->Packet.RxData == nullptr || Token->Packet.RxData->FragmentCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  TcpReceiveData *RxData = Token->Packet.RxData;
  UINT64          Sum    = 0;
  for (UINT32 Index = 0; Index < RxData->FragmentCount; Index++) {
    if (RxData->FragmentTable[Index].FragmentBuffer == nullptr && RxData->FragmentTable[Index].FragmentLength != 0) {
      return EFI_INVALID_PARAMETER;
    }
    Sum += RxData->FragmentTable[Index].FragmentLength;
  }
  // A token without room would complete with success and no data, which says nothing to its owner.
  if (Sum != RxData->DataLength || Sum == 0) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Tpl;
  if (!Connection->Configured) {
    return EFI_NOT_STARTED;
  }
  if (TokenQueued (Connection, &Token->CompletionToken)) {
    return EFI_ACCESS_DENIED;
  }
  // Data that arrived before the end can still be read, so the end is reported only when the queue
  // is empty. Of the errors only a reset keeps its own status here.
  if (Connection->RxQueue == nullptr) {
    if (Connection->PeerFin) {
      return EFI_CONNECTION_FIN;
    }
    if (Connection->Over) {
      return Connection->EndStatus == EFI_CONNECTION_RESET ? EFI_CONNECTION_RESET : EFI_CONNECTION_FIN;
    }
  }
  if (Connection->Listener != nullptr || Connection->Closing) {
    return EFI_ACCESS_DENIED;
  }
  EFI_STATUS Status = Enqueue (&Connection->RxTokens, &Token->CompletionToken);
  if (!EFI_ERROR (Status)) {
    Deliver (Connection);
  }
  return Status;
}

EFI_STATUS
TcpConnectionClose (TcpConnection *Connection, TcpCloseToken *Token)
{
  if (Connection == nullptr || Token == nullptr || Token->CompletionToken.Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Tpl;
  if (!Connection->Configured) {
    return EFI_NOT_STARTED;
  }
  // One close at a time; a second one is refused while the first is pending.
  if (!IsListEmpty (&Connection->CloseTokens) || TokenQueued (Connection, &Token->CompletionToken)) {
    return EFI_ACCESS_DENIED;
  }
  EFI_STATUS Status = Enqueue (&Connection->CloseTokens, &Token->CompletionToken);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  struct tcp_pcb *Pcb = Connection->Pcb;
  // Without a finished or running handshake there is no FIN to exchange. The close token is
  // already queued, so Abandon completes it with success along with the rest.
  if (Token->AbortOnClose || Pcb == nullptr || Pcb->state == CLOSED || Pcb->state == SYN_SENT ||
      Connection->Listener != nullptr) {
    // A reset (or nothing to close gracefully): everything completes at once.
    Abandon (Connection, EFI_ABORTED);
    return EFI_SUCCESS;
  }
  // Set before PumpTx, which sends the FIN only when it sees this flag. Queued transmit tokens
  // still go out first, within the one deadline that covers both them and the FIN.
  Connection->Closing  = TRUE;
  Connection->Deadline = DeadlineIn (Seconds (Connection->Options.FinTimeout, kDefaultFinTime));
  DropRxQueue (Connection);
  // Nothing will arrive for these tokens any more, because OnRecv discards data while Closing is
  // set.
  CompleteAll (&Connection->RxTokens, EFI_ABORTED);
  PumpTx (Connection);
  CheckClose (Connection);
  return EFI_SUCCESS;
}

EFI_STATUS
TcpConnectionCancel (TcpConnection *Connection, TcpCompletionToken *Token)
{
  if (Connection == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Tpl;
  if (!Connection->Configured) {
    return EFI_NOT_STARTED;
  }
  LIST_ENTRY *Queues[] = { &Connection->ConnectTokens, &Connection->AcceptTokens, &Connection->TxTokens,
                           &Connection->RxTokens, &Connection->CloseTokens };
  // Cancelling gives tokens back but does not stop the connection: a handshake or a graceful close
  // that is under way continues without its token.
  if (Token == nullptr) {
    for (LIST_ENTRY *Queue : Queues) {
      CompleteAll (Queue, EFI_ABORTED);
    }
    return EFI_SUCCESS;
  }
  for (LIST_ENTRY *Queue : Queues) {
    TokenEntry *Entry = FindToken (Queue, Token);
    if (Entry != nullptr) {
      // A transmit already partly in lwIP's buffer keeps going: only the token is given back.
      Complete (Queue, Entry, EFI_ABORTED);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

TcpState
TcpConnectionState (TcpConnection *Connection)
{
  TplGuard Tpl;
  if (Connection->Listener != nullptr) {
    return TcpStateListen;
  }
  if (Connection->Pcb != nullptr) {
    return FromLwip (Connection->Pcb->state);
  }
  return Connection->Ended;
}

VOID
TcpConnectionEndpoint (TcpConnection *Connection, TcpEndpoint *Endpoint, TcpOptions *Options)
{
  TplGuard Tpl;
  if (Endpoint != nullptr) {
    *Endpoint = Connection->Endpoint;
    // After a connect with no fixed local address, lwIP has chosen one in the pcb, and the caller
    // sees that one. The stored endpoint keeps the wildcard.
    if (Connection->Pcb != nullptr) {
      Endpoint->LocalPort = Connection->Pcb->local_port;
      if (ip_addr_isany (&Endpoint->LocalIp)) {
        Endpoint->LocalIp = Connection->Pcb->local_ip;
      }
    }
  }
  if (Options != nullptr) {
    *Options = Connection->Options;
  }
}
