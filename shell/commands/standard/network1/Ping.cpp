// ping: ICMP echo requests through an IPv4 (or, with "-_ip6", an IPv6) child of the first
// configured interface, a line per reply or time-out, and the statistics at the end.
#include "shell/commands/standard/network1/Network1Commands.h"

#include <Protocol/Ip4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/Ip6.h>
#include <Protocol/Ip6Config.h>
#include <Protocol/ServiceBinding.h>
#include <shell/lib/ShellLib.h>
#include <support/NetworkLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINT32 kPingIp4 = 1;
constexpr UINT32 kPingIp6 = 2;

constexpr UINT32 kDefaultCount = 10;
constexpr UINT32 kMaxCount     = 10000;
constexpr UINT32 kDefaultSize  = 16;
constexpr UINT32 kMinSize      = 16;
constexpr UINT32 kMaxSize      = 32768;

constexpr UINT32 kRequestTimeoutMs = 5000;
constexpr UINT64 kOneMs            = 10000;      // 100 ns units
constexpr UINT64 kOneSecond        = 10000000;   // 100 ns units

constexpr UINT8 kIcmpEchoRequest = 8;
constexpr UINT8 kIcmpEchoReply   = 0;
constexpr UINT8 kIcmpProtocol    = 1;
constexpr UINT8 kIcmp6EchoRequest = 128;
constexpr UINT8 kIcmp6EchoReply   = 129;
constexpr UINT8 kIcmp6Protocol    = 58;

#pragma pack(push, 1)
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

// The two families' tokens share their first members (event, status); the packet is the
// family's own.
union PingToken {
  EFI_IP4_COMPLETION_TOKEN Ip4;
  EFI_IP6_COMPLETION_TOKEN Ip6;
};
static_assert (offsetof (EFI_IP4_COMPLETION_TOKEN, Status) == offsetof (EFI_IP6_COMPLETION_TOKEN, Status) &&
               offsetof (EFI_IP4_COMPLETION_TOKEN, Packet) == offsetof (EFI_IP6_COMPLETION_TOKEN, Packet));

struct PingTxInfo {
  LIST_ENTRY Link;
  UINT16     SequenceNum;
  UINT32     TimeStamp;
  PingToken  Token;
};

struct PingPrivate {
  static constexpr UINT32 SIGNATURE = SignatureOf ("Ping");
  UINT32                        Signature;
  EFI_HANDLE                    NicHandle;
  EFI_HANDLE                    IpChildHandle;
  EFI_SERVICE_BINDING_PROTOCOL *ServiceBinding;
  // The child's protocol and its members, of the family IpChoice names.
  EFI_IP4_PROTOCOL             *IpProtocol;
  EFI_IP4_TRANSMIT              Transmit;
  EFI_IP4_RECEIVE               Receive;
  EFI_IP4_CANCEL                Cancel;
  EFI_IP4_POLL                  Poll;
  EFI_IP6_PROTOCOL             *Ip6Protocol;
  EFI_IP6_TRANSMIT              Transmit6;
  EFI_IP6_RECEIVE               Receive6;
  EFI_IP6_CANCEL                Cancel6;
  EFI_IP6_POLL                  Poll6;
  EFI_STATUS                    Status;
  LIST_ENTRY                    TxList;
  UINT16                        RxCount;
  UINT16                        TxCount;
  UINT16                        FailedCount;
  UINT64                        RttSum;
  UINT64                        RttMin;
  UINT64                        RttMax;
  UINT32                        SendNum;
  UINT32                        BufferSize;
  UINT32                        IpChoice;
  UINT32                        TimerPeriod;
  volatile UINT32               RttTimerTick;
  EFI_EVENT                     RttTimer;
  EFI_EVENT                     Timer;
  UINT8                         SrcAddress[16];
  UINT8                         DstAddress[16];
  PingToken                     RxToken;
};

BOOLEAN
PingIsIp6 (const PingPrivate *Private)
{
  return Private->IpChoice == kPingIp6;
}

BOOLEAN
PingHasChild (const PingPrivate *Private)
{
  return PingIsIp6 (Private) ? Private->Ip6Protocol != NULL : Private->IpProtocol != NULL;
}

EFI_STATUS
PingTransmit (PingPrivate *Private, PingToken *Token)
{
  return PingIsIp6 (Private) ? Private->Transmit6 (Private->Ip6Protocol, &Token->Ip6)
                             : Private->Transmit (Private->IpProtocol, &Token->Ip4);
}

EFI_STATUS
PingCancel (PingPrivate *Private, PingToken *Token)
{
  if (!PingHasChild (Private) || (PingIsIp6 (Private) ? Private->Cancel6 == NULL : Private->Cancel == NULL)) {
    return EFI_NOT_STARTED;
  }
  return PingIsIp6 (Private) ? Private->Cancel6 (Private->Ip6Protocol, &Token->Ip6)
                             : Private->Cancel (Private->IpProtocol, &Token->Ip4);
}

VOID
PingPoll (PingPrivate *Private)
{
  if (PingIsIp6 (Private)) {
    Private->Poll6 (Private->Ip6Protocol);
  } else {
    Private->Poll (Private->IpProtocol);
  }
}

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

VOID EFIAPI
EmptyNotify (EFI_EVENT, VOID *)
{
}

VOID EFIAPI
CountTick (EFI_EVENT, VOID *Context)
{
  volatile UINT32 *Counter = static_cast<volatile UINT32 *> (Context);
  *Counter                 = *Counter + 1;
}

VOID
FreeTxInfo (const PingPrivate *Private, PingTxInfo *TxInfo)
{
  if (TxInfo->Token.Ip4.Event != NULL) {
    gBS->CloseEvent (TxInfo->Token.Ip4.Event);
  }
  if (PingIsIp6 (Private)) {
    if (TxInfo->Token.Ip6.Packet.TxData != NULL) {
      FreePool (TxInfo->Token.Ip6.Packet.TxData->FragmentTable[0].FragmentBuffer);
      FreePool (TxInfo->Token.Ip6.Packet.TxData);
    }
  } else if (TxInfo->Token.Ip4.Packet.TxData != NULL) {
    FreePool (TxInfo->Token.Ip4.Packet.TxData->FragmentTable[0].FragmentBuffer);
    FreePool (TxInfo->Token.Ip4.Packet.TxData);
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
  TxInfo->SequenceNum = (UINT16)(Private->TxCount + 1);

  const BOOLEAN Ip6     = PingIsIp6 (Private);
  UINT8        *Message = static_cast<UINT8 *> (AllocateZeroPool (Private->BufferSize));
  VOID         *TxData  = AllocateZeroPool (Ip6 ? sizeof (EFI_IP6_TRANSMIT_DATA) : sizeof (EFI_IP4_TRANSMIT_DATA));
  if (Message == NULL || TxData == NULL) {
    FreePool (Message);
    FreePool (TxData);
    FreePool (TxInfo);
    return EFI_OUT_OF_RESOURCES;
  }
  PingIcmpEcho Echo = {};
  Echo.Type         = Ip6 ? kIcmp6EchoRequest : kIcmpEchoRequest;
  Echo.SequenceNum  = TxInfo->SequenceNum;
  Echo.TimeStamp    = TxInfo->TimeStamp;
  CopyMem (Message, &Echo, sizeof (Echo));
  if (Ip6) {
    // The checksum covers the IPv6 pseudo-header: the IPv6 layer fills it in.
    auto *Data6                             = static_cast<EFI_IP6_TRANSMIT_DATA *> (TxData);
    Data6->DataLength                       = Private->BufferSize;
    Data6->FragmentCount                    = 1;
    Data6->FragmentTable[0].FragmentLength = Private->BufferSize;
    Data6->FragmentTable[0].FragmentBuffer = Message;
    TxInfo->Token.Ip6.Packet.TxData         = Data6;
  } else {
    Echo.Checksum = InternetChecksum (Message, Private->BufferSize);
    CopyMem (Message, &Echo, sizeof (Echo));
    auto *Data4 = static_cast<EFI_IP4_TRANSMIT_DATA *> (TxData);
    CopyMem (&Data4->DestinationAddress, Private->DstAddress, sizeof (EFI_IPv4_ADDRESS));
    Data4->TotalDataLength                  = Private->BufferSize;
    Data4->FragmentCount                    = 1;
    Data4->FragmentTable[0].FragmentLength = Private->BufferSize;
    Data4->FragmentTable[0].FragmentBuffer = Message;
    TxInfo->Token.Ip4.Packet.TxData         = Data4;
  }
  TxInfo->Token.Ip4.Status = EFI_ABORTED;
  if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, EmptyNotify, NULL, &TxInfo->Token.Ip4.Event))) {
    TxInfo->Token.Ip4.Event = NULL;
    FreeTxInfo (Private, TxInfo);
    return EFI_OUT_OF_RESOURCES;
  }

  InsertTailList (&Private->TxList, &TxInfo->Link);
  EFI_STATUS Status = PingTransmit (Private, &TxInfo->Token);
  if (EFI_ERROR (Status)) {
    RemoveEntryList (&TxInfo->Link);
    FreeTxInfo (Private, TxInfo);
    return Status;
  }
  Private->TxCount += 1;
  return EFI_SUCCESS;
}

EFI_STATUS
PingPostReceive (PingPrivate *Private)
{
  return PingIsIp6 (Private) ? Private->Receive6 (Private->Ip6Protocol, &Private->RxToken.Ip6)
                             : Private->Receive (Private->IpProtocol, &Private->RxToken.Ip4);
}

// Copies the first Size bytes of a received datagram, across its fragments (either family's
// fragment table: both are a length and a buffer).
template <typename Fragments>
BOOLEAN
ReadReplyHeader (UINT32 FragmentCount, const Fragments *Table, VOID *Header, UINTN Size)
{
  UINT8 *Out  = static_cast<UINT8 *> (Header);
  UINTN  Have = 0;
  for (UINT32 Index = 0; Index < FragmentCount && Have < Size; Index++) {
    const Fragments &Fragment = Table[Index];
    UINTN                        Take     = Fragment.FragmentLength;
    if (Fragment.FragmentBuffer == NULL) {
      return FALSE;
    }
    if (Take > Size - Have) {
      Take = Size - Have;
    }
    CopyMem (Out + Have, Fragment.FragmentBuffer, Take);
    Have += Take;
  }
  return Have == Size;
}

// The echo reply of the packet the receive token brought, when the packet is one: from the
// target (any sender for a multicast target), of BufferSize bytes, type and code of a reply.
// *HopLimit gets the reply's hop limit (IPv6) or 0 (IPv4); *Recycle the packet's recycle event.
BOOLEAN
PingTakeReply (PingPrivate *Private, PingIcmpEcho *Reply, UINT32 *HopLimit, EFI_EVENT *Recycle)
{
  *HopLimit = 0;
  if (PingIsIp6 (Private)) {
    EFI_IP6_RECEIVE_DATA *RxData = Private->RxToken.Ip6.Packet.RxData;
    if (RxData == NULL) {
      return FALSE;
    }
    Private->RxToken.Ip6.Packet.RxData = NULL;
    *Recycle                           = RxData->RecycleSignal;
    if (RxData->Header == NULL || RxData->Header->NextHeader != kIcmp6Protocol ||
        RxData->DataLength != Private->BufferSize) {
      return FALSE;
    }
    if (Private->DstAddress[0] != 0xFF &&
        CompareMem (&RxData->Header->SourceAddress, Private->DstAddress, sizeof (EFI_IPv6_ADDRESS)) != 0) {
      return FALSE;
    }
    *HopLimit = RxData->Header->HopLimit;
    return ReadReplyHeader (RxData->FragmentCount, RxData->FragmentTable, Reply, sizeof (*Reply)) &&
           Reply->Type == kIcmp6EchoReply && Reply->Code == 0;
  }
  EFI_IP4_RECEIVE_DATA *RxData = Private->RxToken.Ip4.Packet.RxData;
  if (RxData == NULL) {
    return FALSE;
  }
  Private->RxToken.Ip4.Packet.RxData = NULL;
  *Recycle                           = RxData->RecycleSignal;
  return RxData->Header != NULL && RxData->DataLength == Private->BufferSize &&
         (Ip4IsMulticast (Private->DstAddress) ||
          CompareMem (&RxData->Header->SourceAddress, Private->DstAddress, sizeof (EFI_IPv4_ADDRESS)) == 0) &&
         ReadReplyHeader (RxData->FragmentCount, RxData->FragmentTable, Reply, sizeof (*Reply)) &&
         Reply->Type == kIcmpEchoReply && Reply->Code == 0;
}

VOID EFIAPI
PingOnEchoReply (EFI_EVENT, VOID *Context)
{
  PingPrivate *Private = static_cast<PingPrivate *> (Context);
  if (Private == NULL || Private->Status == EFI_ABORTED || Private->Signature != PingPrivate::SIGNATURE) {
    return;
  }
  if (PingIsIp6 (Private) ? Private->RxToken.Ip6.Packet.RxData == NULL : Private->RxToken.Ip4.Packet.RxData == NULL) {
    return;
  }
  // The token is posted again below; the datagram it brought is the one to recycle.
  PingIcmpEcho Reply    = {};
  UINT32       HopLimit = 0;
  EFI_EVENT    Recycle  = NULL;
  if (PingTakeReply (Private, &Reply, &HopLimit, &Recycle)) {
    for (LIST_ENTRY *Entry = GetFirstNode (&Private->TxList); !IsNull (&Private->TxList, Entry);
         Entry = GetNextNode (&Private->TxList, Entry)) {
      PingTxInfo *TxInfo = BASE_CR (Entry, PingTxInfo, Link);
      if (TxInfo->SequenceNum != Reply.SequenceNum || TxInfo->TimeStamp != Reply.TimeStamp) {
        continue;
      }
      Private->RxCount += 1;
      RemoveEntryList (&TxInfo->Link);
      FreeTxInfo (Private, TxInfo);
      const UINT32 Now = Private->RttTimerTick;
      UINT64       Rtt = Now < Reply.TimeStamp ? 0 : (UINT64)(Now - Reply.TimeStamp) * Private->TimerPeriod;
      Private->RttSum += Rtt;
      if (Rtt < Private->RttMin) {
        Private->RttMin = Rtt;
      }
      if (Rtt > Private->RttMax) {
        Private->RttMax = Rtt;
      }
      ShellLibPrintHii (-1, -1, NULL, network1::kStrPingReplyInfo, network1::HiiHandle (), (int)Private->BufferSize,
                        mDstString, (int)Reply.SequenceNum, (int)HopLimit, (int)Rtt,
                        (int)(Rtt + Private->TimerPeriod));
      break;
    }
  }

  if (Private->RxCount < Private->SendNum) {
    Private->RxToken.Ip4.Status = EFI_ABORTED;
    EFI_STATUS Status           = PingPostReceive (Private);
    if (EFI_ERROR (Status)) {
      ShellLibPrintHii (-1, -1, NULL, network1::kStrPingReceive, network1::HiiHandle (), Status);
      Private->Status = EFI_ABORTED;
    }
  } else {
    Private->Status = EFI_SUCCESS;
  }
  if (Recycle != NULL) {
    gBS->SignalEvent (Recycle);
  }
}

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
    if (EFI_ERROR (Status) && Private->TxCount != 0) {
      ShellLibPrintHii (-1, -1, NULL, network1::kStrPingSendRequest, network1::HiiHandle (),
                        (int)(Private->TxCount + 1));
    }
  }
  const UINT32 Now = Private->RttTimerTick;
  for (LIST_ENTRY *Entry = GetFirstNode (&Private->TxList); !IsNull (&Private->TxList, Entry);) {
    PingTxInfo *TxInfo = BASE_CR (Entry, PingTxInfo, Link);
    Entry              = GetNextNode (&Private->TxList, Entry);
    if (Now < TxInfo->TimeStamp || (UINT64)(Now - TxInfo->TimeStamp) * Private->TimerPeriod <= kRequestTimeoutMs) {
      continue;
    }
    if (EFI_ERROR (TxInfo->Token.Ip4.Status)) {
      PingCancel (Private, &TxInfo->Token);
    }
    ShellLibPrintHii (-1, -1, NULL, network1::kStrPingTimeout, network1::HiiHandle (), (int)TxInfo->SequenceNum);
    RemoveEntryList (&TxInfo->Link);
    FreeTxInfo (Private, TxInfo);
    Private->RxCount += 1;
    Private->FailedCount += 1;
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
  gBS->CloseEvent (Event);
  if (Ticks == 0) {
    return 0;
  }
  // Stalls that run long (a busy host) let more ticks than stalls pass: the timer was asked for
  // 1 ms, so a quotient below one means one, not a timer that does not work.
  const UINT32 Period = Stalls / Ticks;
  return Period == 0 ? 1 : Period;
}

// Reads the interface information of a configuration protocol (size query first) into a pool
// buffer of *InfoSize bytes: EFI_NOT_STARTED passes through without a message, any other failure
// prints message 10.
template <typename ConfigProtocol, typename DataType>
EFI_STATUS
PingReadInterfaceInfo (ConfigProtocol *Config, DataType Type, UINTN MinimumSize, VOID **Info, UINTN *InfoSize)
{
  UINTN      Size   = 0;
  EFI_STATUS Status = Config->GetData (Config, Type, &Size, NULL);
  if (Status == EFI_NOT_STARTED) {
    return Status;
  }
  if (Status != EFI_BUFFER_TOO_SMALL || Size < MinimumSize) {
    Status = Status == EFI_BUFFER_TOO_SMALL || !EFI_ERROR (Status) ? EFI_BAD_BUFFER_SIZE : Status;
    ShellLibPrintHii (-1, -1, NULL, network1::kStrPingGetData, network1::HiiHandle (), Status);
    return Status;
  }
  VOID *Buffer = AllocateZeroPool (Size);
  if (Buffer == NULL) {
    ShellLibPrintHii (-1, -1, NULL, network1::kStrPingGetData, network1::HiiHandle (), EFI_OUT_OF_RESOURCES);
    return EFI_OUT_OF_RESOURCES;
  }
  Status = Config->GetData (Config, Type, &Size, Buffer);
  if (EFI_ERROR (Status)) {
    ShellLibPrintHii (-1, -1, NULL, network1::kStrPingGetData, network1::HiiHandle (), Status);
    FreePool (Buffer);
    return Status;
  }
  *Info     = Buffer;
  *InfoSize = Size;
  return EFI_SUCCESS;
}

// Whether an IPv4 interface qualifies (with an unspecified source: a station address that is set
// and not link-local; with a source: that station address).
BOOLEAN
PingIp4Qualifies (PingPrivate *Private, const EFI_IP4_CONFIG2_INTERFACE_INFO *Info, BOOLEAN Unspecified)
{
  const UINT8 *Station = Info->StationAddress.Addr;
  return Unspecified ? !IsZero (Station, 4) && !Ip4IsLinkLocal (Station)
                     : CompareMem (Station, Private->SrcAddress, sizeof (EFI_IPv4_ADDRESS)) == 0;
}

// Whether an IPv6 interface qualifies. With an unspecified source its first address that is
// neither unspecified nor link-local becomes the source; with a source, one of its addresses
// must be it. The address list is read within the size GetData reported.
BOOLEAN
PingIp6Qualifies (PingPrivate *Private, const EFI_IP6_CONFIG_INTERFACE_INFO *Info, UINTN Size, BOOLEAN Unspecified)
{
  const UINT8 *Start = reinterpret_cast<const UINT8 *> (Info);
  const UINT8 *List  = reinterpret_cast<const UINT8 *> (Info->AddressInfo);
  if (Info->AddressInfoCount == 0 || List == NULL || List < Start || List > Start + Size ||
      (UINTN)(Start + Size - List) / sizeof (EFI_IP6_ADDRESS_INFO) < Info->AddressInfoCount) {
    return FALSE;
  }
  for (UINT32 Index = 0; Index < Info->AddressInfoCount; Index++) {
    EFI_IPv6_ADDRESS Address;
    CopyMem (&Address, List + Index * sizeof (EFI_IP6_ADDRESS_INFO), sizeof (Address));
    if (Unspecified) {
      if (!NetIp6IsUnspecified (&Address) && !NetIp6IsLinkLocal (&Address)) {
        CopyMem (Private->SrcAddress, &Address, sizeof (Address));
        return TRUE;
      }
    } else if (CompareMem (&Address, Private->SrcAddress, sizeof (Address)) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// Picks the first interface that qualifies and records its handle; a message for every failure.
SHELL_STATUS
PingFindInterface (PingPrivate *Private)
{
  const BOOLEAN   Ip6        = PingIsIp6 (Private);
  const EFI_GUID *BindingGuid = Ip6 ? &gEfiIp6ServiceBindingProtocolGuid : &gEfiIp4ServiceBindingProtocolGuid;
  EFI_HANDLE     *Handles     = NULL;
  UINTN           Count       = 0;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, const_cast<EFI_GUID *> (BindingGuid), NULL, &Count, &Handles)) ||
      Count == 0) {
    return SHELL_ACCESS_DENIED;
  }
  SCOPE_GUARD FreeHandles ([Handles] { FreePool (Handles); });

  const BOOLEAN Unspecified = IsZero (Private->SrcAddress, Ip6 ? sizeof (EFI_IPv6_ADDRESS) : sizeof (EFI_IPv4_ADDRESS));
  const BOOLEAN LinkLocal   = Ip6 ? NetIp6IsLinkLocal (reinterpret_cast<const EFI_IPv6_ADDRESS *> (Private->DstAddress))
                                  : Ip4IsLinkLocal (Private->DstAddress);
  if (Unspecified && LinkLocal) {
    ShellLibPrintHii (-1, -1, NULL, network1::kStrPingInvalidSource, network1::HiiHandle ());
    return SHELL_ACCESS_DENIED;
  }

  for (UINTN Index = 0; Index < Count && Private->NicHandle == NULL; Index++) {
    if (Unspecified) {
      // The state it reports: a NIC that cannot detect media leaves it at present.
      EFI_STATUS MediaState = EFI_SUCCESS;
      NetLibGetMediaState (Handles[Index], &MediaState);
      if (MediaState != EFI_SUCCESS) {
        continue;
      }
    }
    EFI_SERVICE_BINDING_PROTOCOL *Binding = NULL;
    VOID                         *Config  = NULL;
    const EFI_GUID *ConfigGuid = Ip6 ? &gEfiIp6ConfigProtocolGuid : &gEfiIp4Config2ProtocolGuid;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], const_cast<EFI_GUID *> (BindingGuid), (VOID **)&Binding)) ||
        EFI_ERROR (gBS->HandleProtocol (Handles[Index], const_cast<EFI_GUID *> (ConfigGuid), &Config))) {
      return SHELL_ACCESS_DENIED;
    }
    VOID      *Info   = NULL;
    UINTN      Size   = 0;
    EFI_STATUS Status = Ip6 ? PingReadInterfaceInfo (static_cast<EFI_IP6_CONFIG_PROTOCOL *> (Config),
                                                     Ip6ConfigDataTypeInterfaceInfo,
                                                     sizeof (EFI_IP6_CONFIG_INTERFACE_INFO), &Info, &Size)
                            : PingReadInterfaceInfo (static_cast<EFI_IP4_CONFIG2_PROTOCOL *> (Config),
                                                     Ip4Config2DataTypeInterfaceInfo,
                                                     sizeof (EFI_IP4_CONFIG2_INTERFACE_INFO), &Info, &Size);
    if (Status == EFI_NOT_STARTED) {
      continue;
    }
    if (EFI_ERROR (Status)) {
      return SHELL_ACCESS_DENIED;
    }
    SCOPE_GUARD FreeInfo ([Info] { FreePool (Info); });
    const BOOLEAN Qualifies =
      Ip6 ? PingIp6Qualifies (Private, static_cast<const EFI_IP6_CONFIG_INTERFACE_INFO *> (Info), Size, Unspecified)
          : PingIp4Qualifies (Private, static_cast<const EFI_IP4_CONFIG2_INTERFACE_INFO *> (Info), Unspecified);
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
  EFI_STATUS Status = Private->ServiceBinding->CreateChild (Private->ServiceBinding, &Private->IpChildHandle);
  if (EFI_ERROR (Status)) {
    Private->IpChildHandle = NULL;
    return SHELL_ACCESS_DENIED;
  }
  if (PingIsIp6 (Private)) {
    Status = gBS->OpenProtocol (Private->IpChildHandle, &gEfiIp6ProtocolGuid, (VOID **)&Private->Ip6Protocol,
                                gImageHandle, Private->IpChildHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    if (EFI_ERROR (Status) || Private->Ip6Protocol == NULL) {
      Private->Ip6Protocol = NULL;
      return SHELL_ACCESS_DENIED;
    }
    EFI_IP6_CONFIG_DATA Config = {};
    Config.DefaultProtocol     = kIcmp6Protocol;
    Config.AcceptIcmpErrors    = TRUE;
    CopyMem (&Config.DestinationAddress, Private->DstAddress, sizeof (EFI_IPv6_ADDRESS));
    CopyMem (&Config.StationAddress, Private->SrcAddress, sizeof (EFI_IPv6_ADDRESS));
    Config.HopLimit = 128;
    Status          = Private->Ip6Protocol->Configure (Private->Ip6Protocol, &Config);
    if (EFI_ERROR (Status)) {
      ShellLibPrintHii (-1, -1, NULL, network1::kStrPingConfig, network1::HiiHandle (), Status);
      return SHELL_ACCESS_DENIED;
    }
    Private->Transmit6 = Private->Ip6Protocol->Transmit;
    Private->Receive6  = Private->Ip6Protocol->Receive;
    Private->Cancel6   = Private->Ip6Protocol->Cancel;
    Private->Poll6     = Private->Ip6Protocol->Poll;
    return SHELL_SUCCESS;
  }
  Status = gBS->OpenProtocol (Private->IpChildHandle, &gEfiIp4ProtocolGuid, (VOID **)&Private->IpProtocol,
                              gImageHandle, Private->IpChildHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status) || Private->IpProtocol == NULL) {
    Private->IpProtocol = NULL;
    return SHELL_ACCESS_DENIED;
  }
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

VOID
PingCleanUp (PingPrivate *Private)
{
  while (!IsListEmpty (&Private->TxList)) {
    PingTxInfo *TxInfo = BASE_CR (GetFirstNode (&Private->TxList), PingTxInfo, Link);
    PingCancel (Private, &TxInfo->Token);
    RemoveEntryList (&TxInfo->Link);
    FreeTxInfo (Private, TxInfo);
  }
  if (Private->RttTimer != NULL) {
    gBS->SetTimer (Private->RttTimer, TimerCancel, 0);
    gBS->CloseEvent (Private->RttTimer);
  }
  if (Private->Timer != NULL) {
    gBS->SetTimer (Private->Timer, TimerCancel, 0);
    gBS->CloseEvent (Private->Timer);
  }
  if (Private->RxToken.Ip4.Event != NULL) {
    PingCancel (Private, &Private->RxToken);
    gBS->CloseEvent (Private->RxToken.Ip4.Event);
  }
  if (Private->IpChildHandle != NULL) {
    if (PingHasChild (Private)) {
      gBS->CloseProtocol (Private->IpChildHandle, PingIsIp6 (Private) ? &gEfiIp6ProtocolGuid : &gEfiIp4ProtocolGuid,
                          gImageHandle, Private->IpChildHandle);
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
  Private->RttMin     = ~(UINT64)0;
  Private->Status     = EFI_NOT_READY;
  CopyMem (Private->SrcAddress, SrcAddress, sizeof (Private->SrcAddress));
  CopyMem (Private->DstAddress, DstAddress, sizeof (Private->DstAddress));
  InitializeListHead (&Private->TxList);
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
    gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PingOnEchoReply, Private, &Private->RxToken.Ip4.Event);
  if (EFI_ERROR (Status)) {
    Private->RxToken.Ip4.Event = NULL;
    return SHELL_ACCESS_DENIED;
  }
  Private->RxToken.Ip4.Status = EFI_NOT_READY;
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
  if (EFI_ERROR (gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, CountTick,
                                   (VOID *)&Private->RttTimerTick, &Private->RttTimer))) {
    Private->RttTimer = NULL;
    return SHELL_ACCESS_DENIED;
  }
  if (EFI_ERROR (gBS->SetTimer (Private->RttTimer, TimerPeriodic, kOneMs))) {
    return SHELL_ACCESS_DENIED;
  }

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

  while (Private->Status == EFI_NOT_READY) {
    PingPoll (Private);
    if (ShellLibGetExecutionBreak ()) {
      Private->Status = EFI_ABORTED;
      break;
    }
  }
  gBS->SetTimer (Private->Timer, TimerCancel, 0);

  const UINT32 Answered = (UINT32)Private->RxCount - Private->FailedCount;
  if (Private->TxCount > 0) {
    const UINT32 Loss = 100 - (100 * Answered) / Private->TxCount;
    ShellLibPrintHii (-1, -1, NULL, network1::kStrPingStat, network1::HiiHandle (), (int)Private->TxCount,
                      (int)Answered, (int)Loss, (int)Private->RttSum);
  }
  if (Private->RxCount > Private->FailedCount) {
    const UINT64 Avg    = Private->RttSum / Answered;
    const UINT32 Period = Private->TimerPeriod;
    ShellLibPrintHii (-1, -1, NULL, network1::kStrPingRtt, network1::HiiHandle (), (int)Private->RttMin,
                      (int)(Private->RttMin + Period), (int)Private->RttMax, (int)(Private->RttMax + Period),
                      (int)Avg, (int)(Avg + Period));
  }
  return SHELL_SUCCESS;
}

}   // namespace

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
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  mDstString = NULL;
  mSrcString = NULL;

  auto Invalid = [] (const CHAR16 *Text) {
    ShellLibPrintHii (-1, -1, NULL, network1::kStrParamInv, network1::HiiHandle (), u"ping", Text);
    return SHELL_INVALID_PARAMETER;
  };

  const UINT32 IpChoice = ShellLibGetOptionFlag (Package, u"-_ip6") ? kPingIp6 : kPingIp4;
  // The text of an address of the chosen family into Address (16 bytes; IPv4 uses the first 4).
  auto ToAddress = [IpChoice] (const CHAR16 *Text, UINT8 *Address) {
    return IpChoice == kPingIp6 ? NetLibStrToIp6 (Text, reinterpret_cast<EFI_IPv6_ADDRESS *> (Address))
                                : NetLibStrToIp4 (Text, reinterpret_cast<EFI_IPv4_ADDRESS *> (Address));
  };

  UINT32        SendNumber = kDefaultCount;
  const CHAR16 *Value      = ShellLibGetOptionValue (Package, u"-n");
  if (Value != NULL) {
    const UINTN Number = ShellLibStringToUintn (Value);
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
  if (Value == NULL && !ShellLibGetOptionFlag (Package, u"-s")) {
    Value        = ShellLibGetOptionValue (Package, u"-_s");
    SourceOption = u"-_s";
  }
  if (Value != NULL) {
    mSrcString = Value;
    if (EFI_ERROR (ToAddress (Value, SrcAddress))) {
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
  if (Positionals < 2) {
    ShellLibPrintHii (-1, -1, NULL, network1::kStrTooFew, network1::HiiHandle (), u"ping");
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *Target = ShellLibGetPositional (Package, 1);
  if (EFI_ERROR (ToAddress (Target, DstAddress))) {
    return Invalid (Target);
  }
  mDstString = Target;

  SHELL_STATUS Result = ShellPing (SendNumber, BufferSize, SrcAddress, DstAddress, IpChoice);
  mDstString          = NULL;
  mSrcString          = NULL;
  return Result;
}
