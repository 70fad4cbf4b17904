// ping: ICMP echo requests through an IPv4 child of the first configured interface, a line per
// reply or time-out, and the statistics at the end.
#include "shell/commands/standard/network1/Network1Commands.h"

#include <Protocol/Ip4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/ServiceBinding.h>
#include <shell/lib/ShellLib.h>
#include <support/NetworkLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Parses the ping command line, binds an IPv4 child to a suitable interface and exchanges echo
// messages until every request is answered or expired, or the user breaks off. ShellPing sets
// everything up and then only polls; the work happens in event callbacks that share one
// PingPrivate and end the loop by changing its Status. A one-second timer sends requests and
// expires old ones, the receive callback matches replies against the list of outstanding requests,
// and a faster timer supplies the clock for both. The receive must be posted before the first
// request, and the clock calibrated before any time stamp is taken. One cleanup guard releases
// whatever had been built, whichever way the run ends.
constexpr UINT32 kPingIp4 = 1;
constexpr UINT32 kPingIp6 = 2;

constexpr UINT32 kDefaultCount = 10;
// Keeps the 16-bit counters and sequence numbers in PingPrivate from wrapping, since at most this
// many requests are sent.
constexpr UINT32 kMaxCount     = 10000;
constexpr UINT32 kDefaultSize  = 16;
// Must not drop below the 12 bytes of PingIcmpEcho: the header is copied into a buffer of the
// requested size without a further check.
constexpr UINT32 kMinSize      = 16;
constexpr UINT32 kMaxSize      = 32768;

constexpr UINT32 kRequestTimeoutMs = 5000;
// SetTimer counts in 100 ns units, so 10000 of them make one millisecond.
constexpr UINT64 kOneMs            = 10000;      // 100 ns units
constexpr UINT64 kOneSecond        = 10000000;   // 100 ns units

constexpr UINT8 kIcmpEchoRequest = 8;
constexpr UINT8 kIcmpEchoReply   = 0;
constexpr UINT8 kIcmpProtocol    = 1;

#pragma pack(push, 1)
// Sits at the start of each message; the rest of the buffer stays zero. Sequence number and time
// stamp can remain in host order because the peer returns them unchanged and only this code
// interprets them.
struct PingIcmpEcho {
  UINT8  Type;          // 0
  UINT8  Code;          // 1
  UINT16 Checksum;      // 2
  UINT16 Identifier;    // 4
  UINT16 SequenceNum;   // 6, host order
  UINT32 TimeStamp;     // 8, host order
};
#pragma pack(pop)
static_assert (sizeof (PingIcmpEcho) == 12 && offsetof (PingIcmpEcho, SequenceNum) == 6);

// One outstanding request. It stays on TxList until its reply arrives, it expires, its transmit
// fails or the run is cleaned up, and it owns the event and the buffers its token points to.
struct PingTxInfo {
  LIST_ENTRY               Link;
  UINT16                   SequenceNum;
  UINT32                   TimeStamp;
  EFI_IP4_COMPLETION_TOKEN Token;
};

// State of one run, allocated zeroed so that PingCleanUp can tell from null handles, events and
// pointers which steps were reached.
struct PingPrivate {
  static constexpr UINT32 SIGNATURE = SignatureOf ("Ping");
  UINT32                        Signature;
  EFI_HANDLE                    NicHandle;
  EFI_HANDLE                    IpChildHandle;
  EFI_SERVICE_BINDING_PROTOCOL *ServiceBinding;
  EFI_IP4_PROTOCOL             *IpProtocol;
  // These four are filled in only after Configure succeeds, so a null Cancel means that no token
  // can have been handed to the driver.
  EFI_IP4_TRANSMIT              Transmit;
  EFI_IP4_RECEIVE               Receive;
  EFI_IP4_CANCEL                Cancel;
  EFI_IP4_POLL                  Poll;
  // EFI_NOT_READY keeps the loop in ShellPing running; any other value ends it.
  EFI_STATUS                    Status;
  LIST_ENTRY                    TxList;
  // Counts requests that are settled, not just answered: a time-out raises both this and
  // FailedCount. The answered ones are the difference.
  UINT16                        RxCount;
  UINT16                        TxCount;
  UINT16                        FailedCount;
  UINT64                        RttSum;
  UINT64                        RttMin;
  UINT64                        RttMax;
  UINT32                        SendNum;
  UINT32                        BufferSize;
  UINT32                        IpChoice;
  // Milliseconds per tick, from PingCalibrateTimer; it turns tick differences into the times
  // compared and printed.
  UINT32                        TimerPeriod;
  // Volatile because CountTick changes it from a timer event while other code is reading it.
  volatile UINT32               RttTimerTick;
  EFI_EVENT                     RttTimer;
  EFI_EVENT                     Timer;
  // Both addresses have 16 bytes, but IPv4 uses only the first four.
  UINT8                         SrcAddress[16];
  UINT8                         DstAddress[16];
  // A single receive token serves the whole run and is posted again after each datagram.
  EFI_IP4_COMPLETION_TOKEN      RxToken;
};

// The addresses as typed, kept for messages only. They are set for the duration of one command and
// cleared before it returns.
const CHAR16 *mDstString = NULL;
const CHAR16 *mSrcString = NULL;

constexpr ShellOptionItem mPingOptions[] = {
  { u"-l", ShellOptionValue },   { u"-n", ShellOptionValue }, { u"-s", ShellOptionValue },
  { u"-_s", ShellOptionValue },  { u"-_ip6", ShellOptionFlag }, { NULL, ShellOptionFlag },
};

// RFC 1071 over Length bytes taken as 16-bit words in memory order, an odd last byte alone.
UINT16
InternetChecksum (const UINT8 *Data, UINTN Length)
{
  // 32 bits are enough: the largest message has 16384 words, whose sum stays below 2^30 even if
  // each is 0xFFFF.
  UINT32 Sum = 0;
  UINTN  Index = 0;
  for (; Index + 1 < Length; Index += 2) {
    UINT16 Word;
    CopyMem (&Word, Data + Index, sizeof (Word));
    Sum += Word;
  }
  if (Index < Length) {
    UINT16 Word = 0;
    CopyMem (&Word, Data + Index, 1);
    Sum += Word;
  }
  // One fold can produce a new carry, hence the loop: 0x2FFFE becomes 0x10000, then 0x0001, and
  // the result is 0xFFFE.
  while ((Sum >> 16) != 0) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return (UINT16)~Sum;
}

BOOLEAN
Ip4IsLinkLocal (const UINT8 *Address)
{
  return Address[0] == 169 && Address[1] == 254 && Address[2] >= 1 && Address[2] <= 254;
}

BOOLEAN
Ip4IsMulticast (const UINT8 *Address)
{
  return Address[0] >= 224 && Address[0] <= 239;
}

BOOLEAN
IsZero (const UINT8 *Address, UINTN Size)
{
  for (UINTN Index = 0; Index < Size; Index++) {
    if (Address[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

// An EVT_NOTIFY_SIGNAL event must have a notify function. A finished transmit needs no action, as
// the request stays listed until its reply or time-out.
VOID EFIAPI
EmptyNotify (EFI_EVENT, VOID *)
{
}

// Serves both the calibration counter and the round-trip clock; the context is the counter itself,
// which must outlive the event.
VOID EFIAPI
CountTick (EFI_EVENT, VOID *Context)
{
  volatile UINT32 *Counter = static_cast<volatile UINT32 *> (Context);
  *Counter                 = *Counter + 1;
}

// Does not touch the list, so a linked entry has to be removed first. A null event or null TxData
// marks a request that was only partly built.
VOID
FreeTxInfo (PingTxInfo *TxInfo)
{
  if (TxInfo->Token.Event != NULL) {
    gBS->CloseEvent (TxInfo->Token.Event);
  }
  if (TxInfo->Token.Packet.TxData != NULL) {
    FreePool (TxInfo->Token.Packet.TxData->FragmentTable[0].FragmentBuffer);
    FreePool (TxInfo->Token.Packet.TxData);
  }
  FreePool (TxInfo);
}

EFI_STATUS
PingSendEchoRequest (PingPrivate *Private)
{
  PingTxInfo *TxInfo = static_cast<PingTxInfo *> (AllocateZeroPool (sizeof (PingTxInfo)));
  if (TxInfo == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  TxInfo->TimeStamp   = Private->RttTimerTick;
  // Numbers start at 1. TxCount rises only after a successful transmit, so a request that failed
  // to go out has its number used again by the next attempt.
  TxInfo->SequenceNum = (UINT16)(Private->TxCount + 1);

  UINT8                 *Message = static_cast<UINT8 *> (AllocateZeroPool (Private->BufferSize));
  EFI_IP4_TRANSMIT_DATA *TxData  = static_cast<EFI_IP4_TRANSMIT_DATA *> (AllocateZeroPool (sizeof (*TxData)));
  if (Message == NULL || TxData == NULL) {
    FreePool (Message);
    FreePool (TxData);
    FreePool (TxInfo);
    return EFI_OUT_OF_RESOURCES;
  }
  PingIcmpEcho Echo = {};
  Echo.Type         = kIcmpEchoRequest;
  Echo.SequenceNum  = TxInfo->SequenceNum;
  Echo.TimeStamp    = TxInfo->TimeStamp;
  CopyMem (Message, &Echo, sizeof (Echo));
  // The checksum covers the whole message with its own field still zero, which is why the header
  // is copied in once before the sum and again after it.
  Echo.Checksum = InternetChecksum (Message, Private->BufferSize);
  CopyMem (Message, &Echo, sizeof (Echo));

  CopyMem (&TxData->DestinationAddress, Private->DstAddress, sizeof (EFI_IPv4_ADDRESS));
  TxData->TotalDataLength                = Private->BufferSize;
  TxData->FragmentCount                  = 1;
  TxData->FragmentTable[0].FragmentLength = Private->BufferSize;
  TxData->FragmentTable[0].FragmentBuffer = Message;
  TxInfo->Token.Packet.TxData             = TxData;
  // Preset to an error so that PingOnTimerRoutine can tell a token the driver has not completed
  // from one that was sent.
  TxInfo->Token.Status                    = EFI_ABORTED;
  if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, EmptyNotify, NULL, &TxInfo->Token.Event))) {
    TxInfo->Token.Event = NULL;
    FreeTxInfo (TxInfo);
    return EFI_OUT_OF_RESOURCES;
  }

  // Linked before Transmit so that a reply handled before that call returns already finds its
  // entry; a failed transmit takes it off again.
  InsertTailList (&Private->TxList, &TxInfo->Link);
  EFI_STATUS Status = Private->Transmit (Private->IpProtocol, &TxInfo->Token);
  if (EFI_ERROR (Status)) {
    RemoveEntryList (&TxInfo->Link);
    FreeTxInfo (TxInfo);
    return Status;
  }
  Private->TxCount += 1;
  return EFI_SUCCESS;
}

// Each completion delivers one datagram, so the token has to be posted again for the next one.
EFI_STATUS
PingPostReceive (PingPrivate *Private)
{
  return Private->Receive (Private->IpProtocol, &Private->RxToken);
}

// Copies the first Size bytes of a received datagram, across its fragments.
BOOLEAN
ReadReplyHeader (const EFI_IP4_RECEIVE_DATA *RxData, VOID *Header, UINTN Size)
{
  UINT8 *Out  = static_cast<UINT8 *> (Header);
  UINTN  Have = 0;
  for (UINT32 Index = 0; Index < RxData->FragmentCount && Have < Size; Index++) {
    const EFI_IP4_FRAGMENT_DATA &Fragment = RxData->FragmentTable[Index];
    UINTN                        Take     = Fragment.FragmentLength;
    if (Fragment.FragmentBuffer == NULL) {
      return FALSE;
    }
    // Takes no more than is still wanted: for 12 bytes from two 8-byte fragments it copies 8, then
    // 4.
    if (Take > Size - Have) {
      Take = Size - Have;
    }
    CopyMem (Out + Have, Fragment.FragmentBuffer, Take);
    Have += Take;
  }
  // FALSE when the fragments ran out before the header was complete.
  return Have == Size;
}

// Settles the request a datagram answers, then either posts the receive again or ends the run. A
// datagram that matches nothing is dropped and recycled without being counted.
VOID EFIAPI
PingOnEchoReply (EFI_EVENT, VOID *Context)
{
  PingPrivate *Private = static_cast<PingPrivate *> (Context);
  if (Private == NULL || Private->Status == EFI_ABORTED || Private->Signature != PingPrivate::SIGNATURE) {
    return;
  }
  EFI_IP4_RECEIVE_DATA *RxData = Private->RxToken.Packet.RxData;
  if (RxData == NULL) {
    return;
  }
  // The token is posted again below; the datagram it brought is the one to recycle.
  Private->RxToken.Packet.RxData = NULL;

  PingIcmpEcho Reply = {};
  // Only an echo reply of exactly the size sent is considered. It must come from the target,
  // except for a multicast target, where the answers carry the addresses of the individual hosts.
  if (RxData->Header != NULL && RxData->DataLength == Private->BufferSize &&
      (Ip4IsMulticast (Private->DstAddress) ||
       CompareMem (&RxData->Header->SourceAddress, Private->DstAddress, sizeof (EFI_IPv4_ADDRESS)) == 0) &&
      ReadReplyHeader (RxData, &Reply, sizeof (Reply)) && Reply.Type == kIcmpEchoReply && Reply.Code == 0) {
    for (LIST_ENTRY *Entry = GetFirstNode (&Private->TxList); !IsNull (&Private->TxList, Entry);
         Entry = GetNextNode (&Private->TxList, Entry)) {
      PingTxInfo *TxInfo = BASE_CR (Entry, PingTxInfo, Link);
      // Both values must match. A duplicate, or a reply that comes after its request expired,
      // finds no entry and changes no counter.
      if (TxInfo->SequenceNum != Reply.SequenceNum || TxInfo->TimeStamp != Reply.TimeStamp) {
        continue;
      }
      Private->RxCount += 1;
      RemoveEntryList (&TxInfo->Link);
      FreeTxInfo (TxInfo);
      const UINT32 Now = Private->RttTimerTick;
      // A request stamped at tick 1000 and answered at tick 1012 with a period of 1 gives 12 ms. A
      // stamp later than the present tick counts as 0, which keeps the unsigned subtraction from
      // wrapping.
      UINT64       Rtt = Now < Reply.TimeStamp ? 0 : (UINT64)(Now - Reply.TimeStamp) * Private->TimerPeriod;
      Private->RttSum += Rtt;
      if (Rtt < Private->RttMin) {
        Private->RttMin = Rtt;
      }
      if (Rtt > Private->RttMax) {
        Private->RttMax = Rtt;
      }
      // The clock resolves no finer than one tick, so a range is printed, such as 12 to 13 for the
      // case above.
      ShellLibPrintHii (-1, -1, NULL, network1::kStrPingReplyInfo, network1::HiiHandle (), (int)Private->BufferSize,
                        mDstString, (int)Reply.SequenceNum, 0, (int)Rtt, (int)(Rtt + Private->TimerPeriod));
      // The walk has to stop here, since the entry has been freed and its link can no longer be
      // followed.
      break;
    }
  }

  // Expired requests count too: with ten requests, eight replies and two time-outs settle the run.
  if (Private->RxCount < Private->SendNum) {
    Private->RxToken.Status = EFI_ABORTED;
    EFI_STATUS Status       = PingPostReceive (Private);
    if (EFI_ERROR (Status)) {
      ShellLibPrintHii (-1, -1, NULL, network1::kStrPingReceive, network1::HiiHandle (), Status);
      Private->Status = EFI_ABORTED;
    }
  } else {
    Private->Status = EFI_SUCCESS;
  }
  // The datagram's buffers belong to the driver and may be reused once this is signalled, so it
  // comes after the last read of RxData.
  if (RxData->RecycleSignal != NULL) {
    gBS->SignalEvent (RxData->RecycleSignal);
  }
}

// Runs once a second: sends the next request while some remain, then expires those without a
// reply.
VOID EFIAPI
PingOnTimerRoutine (EFI_EVENT, VOID *Context)
{
  PingPrivate *Private = static_cast<PingPrivate *> (Context);
  if (Private->Signature != PingPrivate::SIGNATURE) {
    Private->Status = EFI_NOT_FOUND;
    return;
  }
  if (Private->TxCount < Private->SendNum) {
    EFI_STATUS Status = PingSendEchoRequest (Private);
    // Silent as long as nothing has gone out, since ShellPing lets a first attempt fail with
    // EFI_NOT_READY and leaves the retry to this timer.
    if (EFI_ERROR (Status) && Private->TxCount != 0) {
      ShellLibPrintHii (-1, -1, NULL, network1::kStrPingSendRequest, network1::HiiHandle (),
                        (int)(Private->TxCount + 1));
    }
  }
  const UINT32 Now = Private->RttTimerTick;
  for (LIST_ENTRY *Entry = GetFirstNode (&Private->TxList); !IsNull (&Private->TxList, Entry);) {
    PingTxInfo *TxInfo = BASE_CR (Entry, PingTxInfo, Link);
    // The successor is fetched first because the entry may be freed below.
    Entry              = GetNextNode (&Private->TxList, Entry);
    // With a period of 1, an age of 5000 ticks is still waiting and 5001 has expired. As the check
    // runs once a second, a time-out can be noticed up to about a second late.
    if (Now < TxInfo->TimeStamp || (UINT64)(Now - TxInfo->TimeStamp) * Private->TimerPeriod <= kRequestTimeoutMs) {
      continue;
    }
    // An error here means the driver has not completed the token, so it must give the token up
    // before its memory is freed.
    if (EFI_ERROR (TxInfo->Token.Status)) {
      Private->Cancel (Private->IpProtocol, &TxInfo->Token);
    }
    ShellLibPrintHii (-1, -1, NULL, network1::kStrPingTimeout, network1::HiiHandle (), (int)TxInfo->SequenceNum);
    RemoveEntryList (&TxInfo->Link);
    FreeTxInfo (TxInfo);
    Private->RxCount += 1;
    Private->FailedCount += 1;
    // An empty list alone is not the end, since more requests may still have to be sent.
    if (IsListEmpty (&Private->TxList) && Private->TxCount == Private->SendNum) {
      Private->Status = EFI_TIMEOUT;
    }
  }
}

// Milliseconds per tick of a 1 ms periodic timer, measured against Stall; 0 when no timer runs.
UINT32
PingCalibrateTimer ()
{
  volatile UINT32 Ticks = 0;
  EFI_EVENT       Event = NULL;
  if (EFI_ERROR (gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, CountTick, (VOID *)&Ticks, &Event))) {
    return 0;
  }
  // Holds back callbacks at TPL_CALLBACK during the measurement, while CountTick at TPL_NOTIFY
  // still gets through.
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  UINT32  Stalls = 0;
  if (!EFI_ERROR (gBS->SetTimer (Event, TimerPeriodic, kOneMs))) {
    // Bounded: a timer that never fires gives up after a second of stalls.
    while (Ticks <= 9 && Stalls < 1000) {
      gBS->Stall (1000);
      Stalls += 1;
    }
  }
  gBS->RestoreTPL (OldTpl);
  gBS->SetTimer (Event, TimerCancel, 0);
  // The event holds a pointer to the local Ticks, so it must be closed before this function
  // returns.
  gBS->CloseEvent (Event);
  if (Ticks == 0) {
    return 0;
  }
  // Stalls that run long (a busy host) let more ticks than stalls pass: the timer was asked for
  // 1 ms, so a quotient below one means one, not a timer that does not work.
  const UINT32 Period = Stalls / Ticks;
  // Ten ticks during 100 stalls give 10 ms per tick; ten ticks during 8 stalls give 0, which is
  // raised to 1.
  return Period == 0 ? 1 : Period;
}

// Picks the first interface that qualifies and records its handle; a message for every failure.
SHELL_STATUS
PingFindInterface (PingPrivate *Private)
{
  EFI_HANDLE *Handles = NULL;
  UINTN       Count   = 0;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiIp4ServiceBindingProtocolGuid, NULL, &Count, &Handles)) ||
      Count == 0) {
    return SHELL_ACCESS_DENIED;
  }
  SCOPE_GUARD FreeHandles ([Handles] { FreePool (Handles); });

  // True when no source was given, but also when it was given as 0.0.0.0.
  const BOOLEAN Unspecified = IsZero (Private->SrcAddress, sizeof (EFI_IPv4_ADDRESS));
  // The automatic choice below skips link-local stations, so a link-local target requires an
  // explicit source.
  if (Unspecified && Ip4IsLinkLocal (Private->DstAddress)) {
    ShellLibPrintHii (-1, -1, NULL, network1::kStrPingInvalidSource, network1::HiiHandle ());
    return SHELL_ACCESS_DENIED;
  }

  for (UINTN Index = 0; Index < Count && Private->NicHandle == NULL; Index++) {
    // Media is checked only for an automatic choice; a source named by the user is matched by
    // address alone.
    if (Unspecified) {
      // The state it reports: a NIC that cannot detect media leaves it at present.
      EFI_STATUS MediaState = EFI_SUCCESS;
      NetLibGetMediaState (Handles[Index], &MediaState);
      if (MediaState != EFI_SUCCESS) {
        continue;
      }
    }
    EFI_SERVICE_BINDING_PROTOCOL *Binding = NULL;
    EFI_IP4_CONFIG2_PROTOCOL     *Config  = NULL;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiIp4ServiceBindingProtocolGuid, (VOID **)&Binding)) ||
        EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiIp4Config2ProtocolGuid, (VOID **)&Config))) {
      return SHELL_ACCESS_DENIED;
    }
    UINTN      Size   = 0;
    // The first call only asks for the size, so EFI_BUFFER_TOO_SMALL is the expected answer.
    // EFI_NOT_STARTED moves on to the next interface, while any other result ends the search.
    EFI_STATUS Status = Config->GetData (Config, Ip4Config2DataTypeInterfaceInfo, &Size, NULL);
    if (Status == EFI_NOT_STARTED) {
      continue;
    }
    if (Status != EFI_BUFFER_TOO_SMALL || Size < sizeof (EFI_IP4_CONFIG2_INTERFACE_INFO)) {
      // A too-small status here means the reported size cannot hold the structure, so a bad size
      // is shown in its place.
      ShellLibPrintHii (-1, -1, NULL, network1::kStrPingGetData, network1::HiiHandle (),
                        Status == EFI_BUFFER_TOO_SMALL ? EFI_BAD_BUFFER_SIZE : Status);
      return SHELL_ACCESS_DENIED;
    }
    auto *Info = static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *> (AllocateZeroPool (Size));
    if (Info == NULL) {
      ShellLibPrintHii (-1, -1, NULL, network1::kStrPingGetData, network1::HiiHandle (), EFI_OUT_OF_RESOURCES);
      return SHELL_ACCESS_DENIED;
    }
    SCOPE_GUARD FreeInfo ([Info] { FreePool (Info); });
    Status = Config->GetData (Config, Ip4Config2DataTypeInterfaceInfo, &Size, Info);
    if (EFI_ERROR (Status)) {
      ShellLibPrintHii (-1, -1, NULL, network1::kStrPingGetData, network1::HiiHandle (), Status);
      return SHELL_ACCESS_DENIED;
    }
    const UINT8 *Station = Info->StationAddress.Addr;
    // Without a source, the first station address that is neither zero nor link-local wins; with
    // one, the four bytes must be equal.
    const BOOLEAN Qualifies =
      Unspecified ? !IsZero (Station, 4) && !Ip4IsLinkLocal (Station)
                  : CompareMem (Station, Private->SrcAddress, sizeof (EFI_IPv4_ADDRESS)) == 0;
    if (Qualifies) {
      Private->NicHandle      = Handles[Index];
      Private->ServiceBinding = Binding;
    }
  }
  if (Private->NicHandle == NULL) {
    ShellLibPrintHii (-1, -1, NULL, network1::kStrPingNoSource, network1::HiiHandle (), u"ping");
    return SHELL_ACCESS_DENIED;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
PingCreateIpChild (PingPrivate *Private)
{
  // The handle is still null, which asks the driver to create a new one. It is reset on failure so
  // that PingCleanUp does not try to destroy a child.
  EFI_STATUS Status = Private->ServiceBinding->CreateChild (Private->ServiceBinding, &Private->IpChildHandle);
  if (EFI_ERROR (Status)) {
    Private->IpChildHandle = NULL;
    return SHELL_ACCESS_DENIED;
  }
  Status = gBS->OpenProtocol (Private->IpChildHandle, &gEfiIp4ProtocolGuid, (VOID **)&Private->IpProtocol,
                              gImageHandle, Private->IpChildHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status) || Private->IpProtocol == NULL) {
    Private->IpProtocol = NULL;
    return SHELL_ACCESS_DENIED;
  }
  // RawData stays FALSE, so the driver builds the IP header and a message starts directly with its
  // ICMP part. UseDefaultAddress takes the station address from the interface's own configuration.
  EFI_IP4_CONFIG_DATA Config = {};
  Config.DefaultProtocol     = kIcmpProtocol;
  Config.AcceptIcmpErrors    = TRUE;
  Config.UseDefaultAddress   = TRUE;
  Config.TimeToLive          = 128;
  Status                     = Private->IpProtocol->Configure (Private->IpProtocol, &Config);
  if (EFI_ERROR (Status)) {
    ShellLibPrintHii (-1, -1, NULL, network1::kStrPingConfig, network1::HiiHandle (), Status);
    return SHELL_ACCESS_DENIED;
  }
  Private->Transmit = Private->IpProtocol->Transmit;
  Private->Receive  = Private->IpProtocol->Receive;
  Private->Cancel   = Private->IpProtocol->Cancel;
  Private->Poll     = Private->IpProtocol->Poll;
  return SHELL_SUCCESS;
}

// Copes with a run that stopped at any stage. Tokens are cancelled before their memory or events
// are released, and the child goes last because Cancel works through its protocol.
VOID
PingCleanUp (PingPrivate *Private)
{
  while (!IsListEmpty (&Private->TxList)) {
    PingTxInfo *TxInfo = BASE_CR (GetFirstNode (&Private->TxList), PingTxInfo, Link);
    if (Private->Cancel != NULL) {
      Private->Cancel (Private->IpProtocol, &TxInfo->Token);
    }
    RemoveEntryList (&TxInfo->Link);
    FreeTxInfo (TxInfo);
  }
  if (Private->RttTimer != NULL) {
    gBS->SetTimer (Private->RttTimer, TimerCancel, 0);
    gBS->CloseEvent (Private->RttTimer);
  }
  if (Private->Timer != NULL) {
    gBS->SetTimer (Private->Timer, TimerCancel, 0);
    gBS->CloseEvent (Private->Timer);
  }
  if (Private->RxToken.Event != NULL) {
    if (Private->Cancel != NULL) {
      Private->Cancel (Private->IpProtocol, &Private->RxToken);
    }
    gBS->CloseEvent (Private->RxToken.Event);
  }
  if (Private->IpChildHandle != NULL) {
    if (Private->IpProtocol != NULL) {
      gBS->CloseProtocol (Private->IpChildHandle, &gEfiIp4ProtocolGuid, gImageHandle, Private->IpChildHandle);
    }
    Private->ServiceBinding->DestroyChild (Private->ServiceBinding, Private->IpChildHandle);
  }
  Private->Signature = 0;
  FreePool (Private);
}

SHELL_STATUS
ShellPing (UINT32 SendNumber, UINT32 BufferSize, const UINT8 *SrcAddress, const UINT8 *DstAddress, UINT32 IpChoice)
{
  PingPrivate *Private = static_cast<PingPrivate *> (AllocateZeroPool (sizeof (PingPrivate)));
  if (Private == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  Private->Signature  = PingPrivate::SIGNATURE;
  Private->SendNum    = SendNumber;
  Private->BufferSize = BufferSize;
  Private->IpChoice   = IpChoice;
  // Starts at the largest value so that the first reply always sets the minimum.
  Private->RttMin     = ~(UINT64)0;
  Private->Status     = EFI_NOT_READY;
  CopyMem (Private->SrcAddress, SrcAddress, sizeof (Private->SrcAddress));
  CopyMem (Private->DstAddress, DstAddress, sizeof (Private->DstAddress));
  InitializeListHead (&Private->TxList);
  // Registered only after TxList is initialised: the cleanup walks that list, and zeroed links do
  // not form an empty one.
  SCOPE_GUARD CleanUp ([Private] { PingCleanUp (Private); });

  SHELL_STATUS Result = PingFindInterface (Private);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  Result = PingCreateIpChild (Private);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }

  ShellLibPrintHii (-1, -1, NULL, network1::kStrPingStart, network1::HiiHandle (), mDstString, (int)BufferSize);

  EFI_STATUS Status =
    gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PingOnEchoReply, Private, &Private->RxToken.Event);
  if (EFI_ERROR (Status)) {
    Private->RxToken.Event = NULL;
    return SHELL_ACCESS_DENIED;
  }
  Private->RxToken.Status = EFI_NOT_READY;
  // Posted before anything is sent, so that even a very quick reply finds a waiting token.
  Status                  = PingPostReceive (Private);
  if (EFI_ERROR (Status)) {
    ShellLibPrintHii (-1, -1, NULL, network1::kStrPingReceive, network1::HiiHandle (), Status);
    return SHELL_ACCESS_DENIED;
  }

  if (EFI_ERROR (gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PingOnTimerRoutine, Private,
                                   &Private->Timer))) {
    Private->Timer = NULL;
    return SHELL_ACCESS_DENIED;
  }

  Private->TimerPeriod = PingCalibrateTimer ();
  if (Private->TimerPeriod == 0) {
    return SHELL_ACCESS_DENIED;
  }
  Private->RttTimerTick = 0;
  // TPL_NOTIFY lets the clock advance while the send and receive callbacks run at TPL_CALLBACK.
  if (EFI_ERROR (gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, CountTick,
                                   (VOID *)&Private->RttTimerTick, &Private->RttTimer))) {
    Private->RttTimer = NULL;
    return SHELL_ACCESS_DENIED;
  }
  if (EFI_ERROR (gBS->SetTimer (Private->RttTimer, TimerPeriodic, kOneMs))) {
    return SHELL_ACCESS_DENIED;
  }

  // The first request goes out here and not from the timer, so a missing route or similar error is
  // reported at once. EFI_NOT_READY is tolerated because the timer tries again.
  Status = PingSendEchoRequest (Private);
  if (EFI_ERROR (Status) && Status != EFI_NOT_READY) {
    if (Status == EFI_NOT_FOUND) {
      ShellLibPrintHii (-1, -1, NULL, network1::kStrPingNoSourceIndo, network1::HiiHandle (), mDstString);
    } else if (Status == EFI_NO_MAPPING) {
      ShellLibPrintHii (-1, -1, NULL, network1::kStrPingNoRouteFound, network1::HiiHandle (), mDstString,
                        mSrcString);
    } else {
      ShellLibPrintHii (-1, -1, NULL, network1::kStrPingNetworkError, network1::HiiHandle (), u"ping", Status);
    }
    return SHELL_ACCESS_DENIED;
  }
  if (EFI_ERROR (gBS->SetTimer (Private->Timer, TimerPeriodic, kOneSecond))) {
    return SHELL_ACCESS_DENIED;
  }

  // Poll gives the driver a chance to process traffic; the callbacks change Status, and a user
  // break ends the loop from here.
  while (Private->Status == EFI_NOT_READY) {
    Private->Poll (Private->IpProtocol);
    if (ShellLibGetExecutionBreak ()) {
      Private->Status = EFI_ABORTED;
      break;
    }
  }
  // Stops further requests and time-outs from changing the counters while the statistics are
  // worked out.
  gBS->SetTimer (Private->Timer, TimerCancel, 0);

  const UINT32 Answered = (UINT32)Private->RxCount - Private->FailedCount;
  if (Private->TxCount > 0) {
    // Integer division rounds the answered share down and so the loss up: one answer to three
    // requests gives 100 - 33 = 67. TxCount may be zero if the user breaks off before a first
    // request succeeds.
    const UINT32 Loss = 100 - (100 * Answered) / Private->TxCount;
    ShellLibPrintHii (-1, -1, NULL, network1::kStrPingStat, network1::HiiHandle (), (int)Private->TxCount,
                      (int)Answered, (int)Loss, (int)Private->RttSum);
  }
  // Without an answer there is no average to divide for, and RttMin would still hold its starting
  // value.
  if (Private->RxCount > Private->FailedCount) {
    const UINT64 Avg    = Private->RttSum / Answered;
    const UINT32 Period = Private->TimerPeriod;
    ShellLibPrintHii (-1, -1, NULL, network1::kStrPingRtt, network1::HiiHandle (), (int)Private->RttMin,
                      (int)(Private->RttMin + Period), (int)Private->RttMax, (int)(Private->RttMax + Period),
                      (int)Avg, (int)(Avg + Period));
  }
  // Losses, time-outs and a break during polling also end here; the printed figures carry the
  // outcome.
  return SHELL_SUCCESS;
}

}   // namespace

// Checks the whole command line before ShellPing touches the network; a rejected argument is named
// in the message.
SHELL_STATUS EFIAPI
ShellCommandRunPing (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  ShellOptionPackage *Package = NULL;
  CHAR16             *Problem = NULL;
  EFI_STATUS          Status  = ShellLibParseCommandLine (mPingOptions, &Package, &Problem, TRUE);
  if (EFI_ERROR (Status)) {
    ShellLibPrintHii (-1, -1, NULL, network1::kStrParamInv, network1::HiiHandle (), u"ping",
                      static_cast<const CHAR16 *> (Problem));
    FreePool (Problem);
    return SHELL_INVALID_PARAMETER;
  }
  // Keeps the package alive until ShellPing has returned, as the texts obtained from it are still
  // being printed during the run.
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  mDstString = NULL;
  mSrcString = NULL;

  auto Invalid = [] (const CHAR16 *Text) {
    ShellLibPrintHii (-1, -1, NULL, network1::kStrParamInv, network1::HiiHandle (), u"ping", Text);
    return SHELL_INVALID_PARAMETER;
  };

  const UINT32 IpChoice = ShellLibGetOptionFlag (Package, u"-_ip6") ? kPingIp6 : kPingIp4;
  if (IpChoice == kPingIp6) {
    // No IPv6 stack in this system yet: refused before anything is looked up.
    Invalid (u"-_ip6");
    return SHELL_UNSUPPORTED;
  }

  UINT32        SendNumber = kDefaultCount;
  const CHAR16 *Value      = ShellLibGetOptionValue (Package, u"-n");
  if (Value != NULL) {
    const UINTN Number = ShellLibStringToUintn (Value);
    // Checked at full width before narrowing: with 64-bit UINTN, 4294967297 is refused instead of
    // being cut down to 1.
    if (Number < 1 || Number > kMaxCount) {
      return Invalid (Value);
    }
    SendNumber = (UINT32)Number;
  } else if (ShellLibGetOptionFlag (Package, u"-n")) {
    return Invalid (u"-n");
  }

  UINT32 BufferSize = kDefaultSize;
  Value             = ShellLibGetOptionValue (Package, u"-l");
  if (Value != NULL) {
    const UINTN Number = ShellLibStringToUintn (Value);
    if (Number < kMinSize || Number > kMaxSize) {
      return Invalid (Value);
    }
    BufferSize = (UINT32)Number;
  } else if (ShellLibGetOptionFlag (Package, u"-l")) {
    return Invalid (u"-l");
  }

  UINT8 SrcAddress[16] = {};
  UINT8 DstAddress[16] = {};
  Value                = ShellLibGetOptionValue (Package, u"-s");
  const CHAR16 *SourceOption = u"-s";
  // -_s is consulted only if -s does not appear at all; a bare -s is an error even when -_s has a
  // value.
  if (Value == NULL && !ShellLibGetOptionFlag (Package, u"-s")) {
    Value        = ShellLibGetOptionValue (Package, u"-_s");
    SourceOption = u"-_s";
  }
  if (Value != NULL) {
    mSrcString = Value;
    // Fills the first four of 16 bytes. Without the option they stay zero, which PingFindInterface
    // takes as no source given.
    if (EFI_ERROR (NetLibStrToIp4 (Value, reinterpret_cast<EFI_IPv4_ADDRESS *> (SrcAddress)))) {
      return Invalid (Value);
    }
  } else if (ShellLibGetOptionFlag (Package, SourceOption)) {
    return Invalid (SourceOption);
  }

  const UINTN Positionals = ShellLibGetPositionalCount (Package);
  if (Positionals > 2) {
    ShellLibPrintHii (-1, -1, NULL, network1::kStrTooMany, network1::HiiHandle (), u"ping");
    return SHELL_INVALID_PARAMETER;
  }
  // The command name counts as positional 0, so exactly two are needed and the target is number 1.
  if (Positionals < 2) {
    ShellLibPrintHii (-1, -1, NULL, network1::kStrTooFew, network1::HiiHandle (), u"ping");
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *Target = ShellLibGetPositional (Package, 1);
  if (EFI_ERROR (NetLibStrToIp4 (Target, reinterpret_cast<EFI_IPv4_ADDRESS *> (DstAddress)))) {
    return Invalid (Target);
  }
  mDstString = Target;

  SHELL_STATUS Result = ShellPing (SendNumber, BufferSize, SrcAddress, DstAddress, IpChoice);
  // Cleared before the guard frees the package, so that no pointer to its text is left behind.
  mDstString          = NULL;
  mSrcString          = NULL;
  return Result;
}
