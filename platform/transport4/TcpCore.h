// The TCP engine behind the platform's TCP4 and TCP6 protocols: one TcpConnection per protocol
// child over one lwIP pcb, with the UEFI token queues (connect, accept, transmit, receive, close)
// and their completion rules. It knows nothing of IPv4 or IPv6 records, handles or device paths:
// a front (Tcp4Service.cpp; a TCP6 front the same way) turns the protocol's records into a
// TcpEndpoint and TcpOptions, provides the netif lwIP sends through, and passes the tokens on.
//
// The TCP4 and TCP6 token records share one layout (a completion token of event and status; the
// receive and transmit data with their fragment tables; the close and listen tokens), which the
// TcpToken types below repeat: a front casts its protocol's tokens to them.
//
// Every call at TPL_CALLBACK or below; each raises to TPL_CALLBACK itself around its lwIP calls,
// and tokens are signalled from there.
#pragma once

#include <Uefi.h>

#include "platform/lwip/LwipPort.h"

#include "lwip/ip_addr.h"
#include "lwip/netif.h"

// ---- Tokens (layout of EFI_TCP4_* and EFI_TCP6_*) ------------------------------------------

struct TcpCompletionToken {
  EFI_EVENT   Event;
  EFI_STATUS  Status;
};

struct TcpListenToken {
  TcpCompletionToken  CompletionToken;
  EFI_HANDLE          NewChildHandle;
};

struct TcpFragment {
  UINT32  FragmentLength;
  VOID   *FragmentBuffer;
};

// Receive data and transmit data differ only in their first fields' names.
struct TcpReceiveData {
  BOOLEAN      UrgentFlag;
  UINT32       DataLength;
  UINT32       FragmentCount;
  TcpFragment  FragmentTable[1];
};

struct TcpTransmitData {
  BOOLEAN      Push;
  BOOLEAN      Urgent;
  UINT32       DataLength;
  UINT32       FragmentCount;
  TcpFragment  FragmentTable[1];
};

struct TcpIoToken {
  TcpCompletionToken  CompletionToken;
  union {
    TcpReceiveData   *RxData;
    TcpTransmitData  *TxData;
  } Packet;
};

struct TcpCloseToken {
  TcpCompletionToken  CompletionToken;
  BOOLEAN             AbortOnClose;
};

// ---- Configuration ---------------------------------------------------------------------------

// The control options both protocols share (times in seconds; 0: the engine's default).
struct TcpOptions {
  UINT32   ReceiveBufferSize;
  UINT32   SendBufferSize;
  UINT32   MaxSynBackLog;        // accepted connections waiting for Accept
  UINT32   ConnectionTimeout;    // active open: SYN-SENT for at most this long
  UINT32   DataRetries;          // retransmissions of one segment before the connection times out
  UINT32   FinTimeout;           // graceful close: waiting for the peer's FIN
  UINT32   TimeWaitTimeout;
  UINT32   KeepAliveProbes;
  UINT32   KeepAliveTime;        // 0: no keep-alive
  UINT32   KeepAliveInterval;
  BOOLEAN  EnableNagle;
};

// Both ends of a connection. A passive endpoint listens on LocalPort (LocalIp any or the
// station) and takes only RemoteIp/RemotePort when they are not zero.
struct TcpEndpoint {
  ip_addr_t      LocalIp;
  UINT16         LocalPort;      // 0: a random one
  ip_addr_t      RemoteIp;
  UINT16         RemotePort;
  BOOLEAN        Active;
  struct netif  *Netif;          // every segment leaves through it and arrives on it
  UINT8          Tos;            // type of service / traffic class
  UINT8          Ttl;            // time to live / hop limit
};

// The connection states, numbered as both protocols' connection-state enumerations.
enum TcpState : UINT32 {
  TcpStateClosed = 0, TcpStateListen, TcpStateSynSent, TcpStateSynReceived, TcpStateEstablished,
  TcpStateFinWait1, TcpStateFinWait2, TcpStateClosing, TcpStateTimeWait, TcpStateCloseWait, TcpStateLastAck
};

struct TcpConnection;

// What a front does for the engine.
struct TcpFrontOps {
  // A passive connection accepted a peer: make a child for Accepted (configured, established)
  // and return its handle. An error refuses the peer (reset).
  EFI_STATUS (*AcceptChild) (VOID *FrontContext, TcpConnection *Accepted, EFI_HANDLE *ChildHandle);
};

// ---- The stack ---------------------------------------------------------------------------------

// The image's lwIP: initialised by the first acquire, with the periodic timer event that runs
// lwIP's timers and the connections' own time limits while any user holds it.
EFI_STATUS TcpStackAcquire ();
VOID       TcpStackRelease ();

// ---- Connections ---------------------------------------------------------------------------------

EFI_STATUS TcpConnectionCreate (const TcpFrontOps *Ops, VOID *FrontContext, TcpConnection **Connection);

// Ends whatever the connection does (a reset when connected), completes every pending token with
// EFI_ABORTED and frees it.
VOID       TcpConnectionDestroy (TcpConnection *Connection);

VOID      *TcpConnectionFrontContext (TcpConnection *Connection);
// Sets the front context of an accepted connection (AcceptChild gets the listener's).
VOID       TcpConnectionSetFrontContext (TcpConnection *Connection, VOID *FrontContext);

// Configures an unconfigured connection: an active one is ready to Connect, a passive one
// listens at once. EFI_ACCESS_DENIED when already configured or when the local port is taken (by
// a listener or a connection of the same address, TIME-WAIT included); EFI_INVALID_PARAMETER for
// an active endpoint without a remote address and port.
EFI_STATUS TcpConnectionConfigure (TcpConnection *Connection, const TcpEndpoint *Endpoint, const TcpOptions *Options);
// Back to unconfigured: resets a connection (and a listener's connections not yet accepted),
// completes pending tokens with EFI_ABORTED.
VOID       TcpConnectionReset (TcpConnection *Connection);
BOOLEAN    TcpConnectionConfigured (TcpConnection *Connection);

// The protocol calls, with the protocols' statuses (EFI_NOT_STARTED unconfigured, EFI_ACCESS_DENIED
// for a token already queued or a call the state does not allow):
//   Connect   active and not yet connected; the token completes with EFI_SUCCESS,
//             EFI_CONNECTION_REFUSED (a reset), EFI_TIMEOUT (the connection time-out) or
//             EFI_ABORTED.
//   Accept    passive; completes with the new child's handle (TcpFrontOps.AcceptChild).
//   Transmit  completes once all of its data is in the send buffer (so a graceful close after it
//             still delivers it); EFI_CONNECTION_RESET or EFI_TIMEOUT when the connection ends first.
//   Receive   completes with what has arrived (each fragment's length and DataLength set to the
//             bytes placed); EFI_CONNECTION_FIN after the peer's FIN once nothing is left,
//             EFI_CONNECTION_RESET or EFI_TIMEOUT when the connection ended that way.
//   Close     graceful: the queued data, then our FIN; completes once that is acknowledged (lwIP
//             alone waits out FIN-WAIT-2 and TIME-WAIT) or at the FIN time-out with a reset.
//             AbortOnClose: a reset, every token completed with EFI_ABORTED and the close token at
//             once.
EFI_STATUS TcpConnectionConnect (TcpConnection *Connection, TcpCompletionToken *Token);
EFI_STATUS TcpConnectionAccept (TcpConnection *Connection, TcpListenToken *Token);
EFI_STATUS TcpConnectionTransmit (TcpConnection *Connection, TcpIoToken *Token);
EFI_STATUS TcpConnectionReceive (TcpConnection *Connection, TcpIoToken *Token);
EFI_STATUS TcpConnectionClose (TcpConnection *Connection, TcpCloseToken *Token);
// NULL: every pending token. EFI_NOT_FOUND when Token is not pending.
EFI_STATUS TcpConnectionCancel (TcpConnection *Connection, TcpCompletionToken *Token);

TcpState   TcpConnectionState (TcpConnection *Connection);
// The endpoint as configured, with the local port chosen and, for an accepted connection, the
// peer's address and port.
VOID       TcpConnectionEndpoint (TcpConnection *Connection, TcpEndpoint *Endpoint, TcpOptions *Options);
