// A UDP endpoint over one IP4 child of Dovrik: the UDP header and checksum (RFC 768) on the way
// out, the header checks and the port filter on the way in. Every entry raises to TPL_CALLBACK,
// the level of the IP4 child's completions.
#include "platform/transport4/Transport4.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

struct UDP_IO_TX {
  LIST_ENTRY               Link;     // in the endpoint's Pending
  UDP_IO                  *Io;
  EFI_IP4_COMPLETION_TOKEN Token;
  EFI_IP4_OVERRIDE_DATA    Override;
  UDP_IO_SENT              Done;
  VOID                    *Context;
  EFI_IP4_TRANSMIT_DATA    TxData;   // one fragment: Data
  UINT32                   Length;
  UINT8                    Data[1];  // Length bytes: header and payload
};

UINT32
SumBytes (UINT32 Sum, const UINT8 *Data, UINT32 Length)
{
  for (UINT32 Index = 0; Index + 1 < Length; Index += 2) {
    Sum += (UINT32)Data[Index] << 8 | Data[Index + 1];
  }
  if ((Length & 1) != 0) {
    Sum += (UINT32)Data[Length - 1] << 8;
  }
  return Sum;
}

// The UDP checksum over the pseudo header and Datagram (header included, its checksum field as
// it stands); a sum that holds gives 0.
UINT16
UdpChecksum (UINT32 Source, UINT32 Destination, const UINT8 *Datagram, UINT32 Length)
{
  UINT8 Pseudo[12] = { (UINT8)(Source >> 24), (UINT8)(Source >> 16), (UINT8)(Source >> 8), (UINT8)Source,
                       (UINT8)(Destination >> 24), (UINT8)(Destination >> 16), (UINT8)(Destination >> 8),
                       (UINT8)Destination, 0, T4_UDP_PROTOCOL, (UINT8)(Length >> 8), (UINT8)Length };
  UINT32 Sum = SumBytes (SumBytes (0, Pseudo, sizeof (Pseudo)), Datagram, Length);
  while ((Sum >> 16) != 0) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return (UINT16)~Sum;
}

BOOLEAN
PortTaken (T4_SERVICE *Service, UDP_IO *Self, UINT16 Port, BOOLEAN AllowDuplicate)
{
  for (LIST_ENTRY *Entry = GetFirstNode (&Service->Endpoints); !IsNull (&Service->Endpoints, Entry);
       Entry = GetNextNode (&Service->Endpoints, Entry)) {
    UDP_IO *Other = BASE_CR (Entry, UDP_IO, Link);
    if (Other != Self && Other->Configured && Other->Config.LocalPort == Port &&
        !(AllowDuplicate && Other->Config.AllowDuplicatePort)) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS
ChoosePort (T4_SERVICE *Service, UDP_IO *Io, UINT16 *Port)
{
  constexpr UINT32 Range = 65536 - T4_EPHEMERAL_FIRST;
  if (Service->NextPort < T4_EPHEMERAL_FIRST) {
    Service->NextPort = (UINT16)(T4_EPHEMERAL_FIRST + T4Random () % Range);
  }
  for (UINT32 Tried = 0; Tried < Range; Tried++) {
    UINT16 Candidate  = Service->NextPort;
    Service->NextPort = Candidate == 0xFFFF ? T4_EPHEMERAL_FIRST : (UINT16)(Candidate + 1);
    if (!PortTaken (Service, Io, Candidate, FALSE)) {
      *Port = Candidate;
      return EFI_SUCCESS;
    }
  }
  return EFI_OUT_OF_RESOURCES;
}

VOID
PostReceive (UDP_IO *Io)
{
  if (!Io->Configured || Io->RxPosted) {
    return;
  }
  Io->RxToken.Status        = EFI_NOT_READY;
  Io->RxToken.Packet.RxData = NULL;
  EFI_STATUS Status         = Io->Ip4->Receive (Io->Ip4, &Io->RxToken);
  Io->RxPosted              = !EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "Transport4: UDP receive not posted: %r\n", Status));
  }
}

BOOLEAN
Accepted (const UDP_IO *Io, const UDP_IO_DATAGRAM *Datagram)
{
  const UDP_IO_CONFIG *Config = &Io->Config;
  if (!Config->AcceptAnyPort && Datagram->DestinationPort != Config->LocalPort) {
    return FALSE;
  }
  if (Config->RemoteAddress != 0 && Datagram->Source != Config->RemoteAddress) {
    return FALSE;
  }
  return Config->RemotePort == 0 || Datagram->SourcePort == Config->RemotePort;
}

VOID
Deliver (UDP_IO *Io, const EFI_IP4_RECEIVE_DATA *RxData)
{
  if (RxData->Header == NULL || RxData->DataLength < T4_UDP_HEADER_SIZE || RxData->DataLength > 0xFFFF) {
    return;
  }
  UINT8 *Datagram = (UINT8 *)AllocatePool (RxData->DataLength);
  if (Datagram == NULL) {
    return;
  }
  UINT32 Copied = 0;
  for (UINT32 Index = 0; Index < RxData->FragmentCount && Copied < RxData->DataLength; Index++) {
    UINT32 Take = RxData->FragmentTable[Index].FragmentLength;
    Take        = Take > RxData->DataLength - Copied ? RxData->DataLength - Copied : Take;
    CopyMem (Datagram + Copied, RxData->FragmentTable[Index].FragmentBuffer, Take);
    Copied += Take;
  }
  UINT32 UdpLength = (UINT32)Datagram[4] << 8 | Datagram[5];
  UDP_IO_DATAGRAM Received = {};
  Received.Source          = T4FromEfi (RxData->Header->SourceAddress);
  Received.Destination     = T4FromEfi (RxData->Header->DestinationAddress);
  Received.SourcePort      = (UINT16)(Datagram[0] << 8 | Datagram[1]);
  Received.DestinationPort = (UINT16)(Datagram[2] << 8 | Datagram[3]);
  Received.Data            = Datagram + T4_UDP_HEADER_SIZE;
  Received.Length          = UdpLength - T4_UDP_HEADER_SIZE;
  BOOLEAN Sound = Copied == RxData->DataLength && UdpLength >= T4_UDP_HEADER_SIZE && UdpLength <= Copied &&
                  ((Datagram[6] == 0 && Datagram[7] == 0) ||   // no checksum sent
                   UdpChecksum (Received.Source, Received.Destination, Datagram, UdpLength) == 0);
  if (Sound && Accepted (Io, &Received) && Io->Receive != NULL) {
    Io->Receive (Io, &Received, Io->Context);
  }
  FreePool (Datagram);
}

VOID EFIAPI
OnReceived (EFI_EVENT, VOID *Context)
{
  auto *Io = (UDP_IO *)Context;
  if (Io->RxToken.Status == EFI_NOT_READY) {
    return;   // a completion of an earlier posting, the token posted again since
  }
  Io->RxPosted = FALSE;
  EFI_IP4_RECEIVE_DATA *RxData = Io->RxToken.Packet.RxData;
  if (!EFI_ERROR (Io->RxToken.Status) && RxData != NULL) {
    Io->RxToken.Packet.RxData = NULL;
    Deliver (Io, RxData);
    gBS->SignalEvent (RxData->RecycleSignal);
  }
  if (Io->RxToken.Status != EFI_ABORTED) {
    PostReceive (Io);
  }
}

VOID
FinishSend (UDP_IO_TX *Tx, EFI_STATUS Status)
{
  RemoveEntryList (&Tx->Link);
  gBS->CloseEvent (Tx->Token.Event);
  if (Tx->Done != NULL) {
    Tx->Done (Status, Tx->Context);
  }
  FreePool (Tx);
}

VOID EFIAPI
OnSent (EFI_EVENT, VOID *Context)
{
  auto *Tx = (UDP_IO_TX *)Context;
  FinishSend (Tx, Tx->Token.Status);
}

// Completes what is still pending (after the IP4 child was reset, which aborted it).
VOID
AbortPending (UDP_IO *Io)
{
  while (!IsListEmpty (&Io->Pending)) {
    FinishSend (BASE_CR (GetFirstNode (&Io->Pending), UDP_IO_TX, Link), EFI_ABORTED);
  }
}

}  // namespace

EFI_STATUS
UdpIoCreate (T4_SERVICE *Service, UDP_IO_RECEIVE Receive, VOID *Context, UDP_IO **Out)
{
  auto *Io = (UDP_IO *)AllocateZeroPool (sizeof (UDP_IO));
  if (Io == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Io->Signature = UDP_IO::SIGNATURE;
  Io->Service   = Service;
  Io->Receive   = Receive;
  Io->Context   = Context;
  InitializeListHead (&Io->Pending);
  EFI_STATUS Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReceived, Io, &Io->RxToken.Event);
  if (EFI_ERROR (Status)) {
    FreePool (Io);
    return Status;
  }
  Status = NetLibCreateChild (Service->Controller, Service->Image, &gEfiIp4ServiceBindingProtocolGuid, &Io->IpChild);
  if (!EFI_ERROR (Status)) {
    Status = gBS->OpenProtocol (Io->IpChild, &gEfiIp4ProtocolGuid, (VOID **)&Io->Ip4, Service->Image,
                                Service->Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    if (EFI_ERROR (Status)) {
      NetLibDestroyChild (Service->Controller, Service->Image, &gEfiIp4ServiceBindingProtocolGuid, Io->IpChild);
    }
  }
  if (EFI_ERROR (Status)) {
    gBS->CloseEvent (Io->RxToken.Event);
    FreePool (Io);
    return Status;
  }
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  InsertTailList (&Service->Endpoints, &Io->Link);
  gBS->RestoreTPL (OldTpl);
  *Out = Io;
  return EFI_SUCCESS;
}

EFI_STATUS
UdpIoConfigure (UDP_IO *Io, const UDP_IO_CONFIG *Config)
{
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  if (Io->Configured) {
    Io->Ip4->Configure (Io->Ip4, NULL);
    Io->Configured = FALSE;
    Io->RxPosted   = FALSE;
    AbortPending (Io);
  }
  if (Config == NULL) {
    gBS->RestoreTPL (OldTpl);
    return EFI_SUCCESS;
  }
  UDP_IO_CONFIG Wanted = *Config;
  EFI_STATUS    Status = EFI_SUCCESS;
  if (Wanted.LocalPort == 0) {
    Status = ChoosePort (Io->Service, Io, &Wanted.LocalPort);
  } else if (PortTaken (Io->Service, Io, Wanted.LocalPort, Wanted.AllowDuplicatePort)) {
    Status = EFI_ACCESS_DENIED;
  }
  if (EFI_ERROR (Status)) {
    gBS->RestoreTPL (OldTpl);
    return Status;
  }
  EFI_IP4_CONFIG_DATA Ip = {};
  Ip.DefaultProtocol     = T4_UDP_PROTOCOL;
  Ip.AcceptIcmpErrors    = TRUE;
  Ip.AcceptBroadcast     = Wanted.AcceptBroadcast;
  Ip.AcceptPromiscuous   = Wanted.AcceptPromiscuous;
  Ip.UseDefaultAddress   = Wanted.UseDefaultAddress;
  Ip.StationAddress      = T4ToEfi (Wanted.Station);
  Ip.SubnetMask          = T4ToEfi (Wanted.Mask);
  Ip.TypeOfService       = Wanted.TypeOfService;
  Ip.TimeToLive          = Wanted.TimeToLive != 0 ? Wanted.TimeToLive : 64;
  Ip.DoNotFragment       = Wanted.DoNotFragment;
  Status                 = Io->Ip4->Configure (Io->Ip4, &Ip);
  // No mapping yet is a configured child that waits for its default address.
  if (EFI_ERROR (Status) && Status != EFI_NO_MAPPING) {
    gBS->RestoreTPL (OldTpl);
    return Status;
  }
  Io->Config     = Wanted;
  Io->Configured = TRUE;
  PostReceive (Io);
  gBS->RestoreTPL (OldTpl);
  return Status;
}

UINT32
UdpIoStation (UDP_IO *Io, UINT32 *Mask)
{
  EFI_IP4_MODE_DATA Mode = {};
  if (!Io->Configured || EFI_ERROR (Io->Ip4->GetModeData (Io->Ip4, &Mode, NULL, NULL))) {
    return 0;
  }
  if (Mask != NULL) {
    *Mask = T4FromEfi (Mode.ConfigData.SubnetMask);
  }
  return T4FromEfi (Mode.ConfigData.StationAddress);
}

EFI_STATUS
UdpIoSend (UDP_IO *Io, UINT32 Destination, UINT16 DestinationPort, UINT32 Gateway, UINT16 SourcePort,
           const UINT8 *Data, UINT32 Length, UDP_IO_SENT Done, VOID *Context)
{
  if (Length > T4_UDP_MAX_PAYLOAD || (Length != 0 && Data == NULL)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (!Io->Configured) {
    return EFI_NOT_STARTED;
  }
  UINT32 Total = Length + T4_UDP_HEADER_SIZE;
  auto  *Tx    = (UDP_IO_TX *)AllocateZeroPool (offsetof (UDP_IO_TX, Data) + Total);
  if (Tx == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnSent, Tx, &Tx->Token.Event);
  if (EFI_ERROR (Status)) {
    FreePool (Tx);
    return Status;
  }
  UINT16 Port   = SourcePort != 0 ? SourcePort : Io->Config.LocalPort;
  Tx->Io        = Io;
  Tx->Done      = Done;
  Tx->Context   = Context;
  Tx->Length    = Total;
  Tx->Data[0]   = (UINT8)(Port >> 8);
  Tx->Data[1]   = (UINT8)Port;
  Tx->Data[2]   = (UINT8)(DestinationPort >> 8);
  Tx->Data[3]   = (UINT8)DestinationPort;
  Tx->Data[4]   = (UINT8)(Total >> 8);
  Tx->Data[5]   = (UINT8)Total;
  CopyMem (Tx->Data + T4_UDP_HEADER_SIZE, Data, Length);

  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  UINT32  Mask   = 0;
  UINT32  Source = UdpIoStation (Io, &Mask);
  UINT16  Sum    = UdpChecksum (Source, Destination, Tx->Data, Total);
  Sum            = Sum == 0 ? 0xFFFF : Sum;
  Tx->Data[6]    = (UINT8)(Sum >> 8);
  Tx->Data[7]    = (UINT8)Sum;
  Tx->TxData.DestinationAddress              = T4ToEfi (Destination);
  Tx->TxData.TotalDataLength                 = Total;
  Tx->TxData.FragmentCount                   = 1;
  Tx->TxData.FragmentTable[0].FragmentLength = Total;
  Tx->TxData.FragmentTable[0].FragmentBuffer = Tx->Data;
  if (Gateway != 0) {
    Tx->Override.SourceAddress  = T4ToEfi (Source);
    Tx->Override.GatewayAddress = T4ToEfi (Gateway);
    Tx->Override.Protocol       = T4_UDP_PROTOCOL;
    Tx->Override.TypeOfService  = Io->Config.TypeOfService;
    Tx->Override.TimeToLive     = Io->Config.TimeToLive != 0 ? Io->Config.TimeToLive : 64;
    Tx->Override.DoNotFragment  = Io->Config.DoNotFragment;
    Tx->TxData.OverrideData     = &Tx->Override;
  }
  Tx->Token.Packet.TxData = &Tx->TxData;
  InsertTailList (&Io->Pending, &Tx->Link);
  Status = Io->Ip4->Transmit (Io->Ip4, &Tx->Token);
  if (EFI_ERROR (Status)) {
    RemoveEntryList (&Tx->Link);
    gBS->CloseEvent (Tx->Token.Event);
    FreePool (Tx);
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS
UdpIoPoll (UDP_IO *Io)
{
  return Io->Ip4->Poll (Io->Ip4);
}

VOID
UdpIoDestroy (UDP_IO *Io)
{
  if (Io == NULL) {
    return;
  }
  UdpIoConfigure (Io, NULL);
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  RemoveEntryList (&Io->Link);
  gBS->RestoreTPL (OldTpl);
  // Closed first: a completion the reset queued must not run on freed memory.
  gBS->CloseEvent (Io->RxToken.Event);
  NetLibDestroyChild (Io->Service->Controller, Io->Service->Image, &gEfiIp4ServiceBindingProtocolGuid, Io->IpChild);
  Io->Signature = 0;
  FreePool (Io);
}
