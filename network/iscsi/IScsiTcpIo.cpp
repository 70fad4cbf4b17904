// A synchronous layer over the TCP4 and TCP6 protocols: one child with fixed options, an active
// connect bounded by an event, a packet sent as one transmit, a packet filled to its last byte,
// abort and destruction. Every token completes into a flag polled here.
#include "IScsiImpl.h"

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINT64 kTcp6ConfigureWait = 100000000;   // 10 s for the station address to become usable

// Both versions' tables start alike up to Configure and share the token layouts; the calls below
// pick the member of the right version.
EFI_STATUS
TcpConnect (TCP_IO *TcpIo, EFI_TCP4_PROTOCOL *Tcp)
{
  return TcpIo->TcpVersion == 4 ? Tcp->Connect (Tcp, &TcpIo->ConnToken)
                                : ((EFI_TCP6_PROTOCOL *)Tcp)->Connect ((EFI_TCP6_PROTOCOL *)Tcp,
                                                                      (EFI_TCP6_CONNECTION_TOKEN *)&TcpIo->ConnToken);
}

EFI_STATUS
TcpPoll (TCP_IO *TcpIo, EFI_TCP4_PROTOCOL *Tcp)
{
  return TcpIo->TcpVersion == 4 ? Tcp->Poll (Tcp) : ((EFI_TCP6_PROTOCOL *)Tcp)->Poll ((EFI_TCP6_PROTOCOL *)Tcp);
}

EFI_STATUS
TcpCancel (TCP_IO *TcpIo, EFI_TCP4_PROTOCOL *Tcp, EFI_TCP4_COMPLETION_TOKEN *Token)
{
  return TcpIo->TcpVersion == 4 ? Tcp->Cancel (Tcp, Token)
                                : ((EFI_TCP6_PROTOCOL *)Tcp)->Cancel ((EFI_TCP6_PROTOCOL *)Tcp,
                                                                     (EFI_TCP6_COMPLETION_TOKEN *)Token);
}

EFI_STATUS
TcpTransmit (TCP_IO *TcpIo, EFI_TCP4_PROTOCOL *Tcp, EFI_TCP4_IO_TOKEN *Token)
{
  return TcpIo->TcpVersion == 4 ? Tcp->Transmit (Tcp, Token)
                                : ((EFI_TCP6_PROTOCOL *)Tcp)->Transmit ((EFI_TCP6_PROTOCOL *)Tcp, (EFI_TCP6_IO_TOKEN *)Token);
}

EFI_STATUS
TcpReceive (TCP_IO *TcpIo, EFI_TCP4_PROTOCOL *Tcp, EFI_TCP4_IO_TOKEN *Token)
{
  return TcpIo->TcpVersion == 4 ? Tcp->Receive (Tcp, Token)
                                : ((EFI_TCP6_PROTOCOL *)Tcp)->Receive ((EFI_TCP6_PROTOCOL *)Tcp, (EFI_TCP6_IO_TOKEN *)Token);
}

EFI_STATUS
TcpClose (TCP_IO *TcpIo, EFI_TCP4_PROTOCOL *Tcp)
{
  return TcpIo->TcpVersion == 4 ? Tcp->Close (Tcp, &TcpIo->CloseToken)
                                : ((EFI_TCP6_PROTOCOL *)Tcp)->Close ((EFI_TCP6_PROTOCOL *)Tcp,
                                                                    (EFI_TCP6_CLOSE_TOKEN *)&TcpIo->CloseToken);
}

EFI_STATUS
TcpUnconfigure (TCP_IO *TcpIo, EFI_TCP4_PROTOCOL *Tcp)
{
  return TcpIo->TcpVersion == 4 ? Tcp->Configure (Tcp, nullptr)
                                : ((EFI_TCP6_PROTOCOL *)Tcp)->Configure ((EFI_TCP6_PROTOCOL *)Tcp, nullptr);
}

EFI_GUID *
ServiceBindingGuid (UINT8 Version)
{
  return Version == 4 ? &gEfiTcp4ServiceBindingProtocolGuid : &gEfiTcp6ServiceBindingProtocolGuid;
}

EFI_GUID *
ProtocolGuid (UINT8 Version)
{
  return Version == 4 ? &gEfiTcp4ProtocolGuid : &gEfiTcp6ProtocolGuid;
}

BOOLEAN
Signalled (EFI_EVENT Event)
{
  return Event != nullptr && !EFI_ERROR (gBS->CheckEvent (Event));
}

EFI_TCP4_OPTION
ControlOptions ()
{
  EFI_TCP4_OPTION Option = {};
  Option.ReceiveBufferSize     = 0x200000;
  Option.SendBufferSize        = 0x200000;
  Option.DataRetries           = 6;
  Option.KeepAliveProbes       = 4;
  Option.EnableWindowScaling   = TRUE;
  return Option;
}

}   // namespace

VOID EFIAPI
TcpIoNotify (EFI_EVENT Event, VOID *Context)
{
  if (Event != nullptr && Context != nullptr) {
    *(BOOLEAN *)Context = TRUE;
  }
}

EFI_STATUS
TcpIoCreate (EFI_HANDLE Image, EFI_HANDLE Controller, UINT8 TcpVersion, TcpIoConfigData *ConfigData, TCP_IO *TcpIo)
{
  if (TcpVersion != 4 && TcpVersion != 6) {
    return EFI_UNSUPPORTED;
  }
  ZeroMem (TcpIo, sizeof (*TcpIo));
  TcpIo->TcpVersion = TcpVersion;
  TcpIo->Image      = Image;
  TcpIo->Controller = Controller;
  EFI_STATUS Status = NetLibCreateChild (Controller, Image, ServiceBindingGuid (TcpVersion), &TcpIo->Handle);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  VOID *Interface = nullptr;
  Status = gBS->OpenProtocol (TcpIo->Handle, ProtocolGuid (TcpVersion), &Interface, Image, Controller,
                              EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status) || Interface == nullptr) {
    NetLibDestroyChild (Controller, Image, ServiceBindingGuid (TcpVersion), TcpIo->Handle);
    TcpIo->Handle = nullptr;
    return EFI_ERROR (Status) ? Status : EFI_DEVICE_ERROR;
  }
  TcpIo->Tcp.Tcp4 = (EFI_TCP4_PROTOCOL *)Interface;
  EFI_TCP4_OPTION Option = ControlOptions ();

  if (TcpVersion == 4) {
    const TcpIoConfig4 &Config = ConfigData->Tcp4IoConfigData;
    EFI_TCP4_CONFIG_DATA Tcp4Config = {};
    Tcp4Config.TypeOfService                 = 8;
    Tcp4Config.TimeToLive                    = 255;
    Tcp4Config.AccessPoint.UseDefaultAddress = FALSE;
    Tcp4Config.AccessPoint.StationAddress    = Config.LocalIp;
    Tcp4Config.AccessPoint.SubnetMask        = Config.SubnetMask;
    Tcp4Config.AccessPoint.StationPort       = Config.StationPort;
    Tcp4Config.AccessPoint.RemoteAddress     = Config.RemoteIp;
    Tcp4Config.AccessPoint.RemotePort        = Config.RemotePort;
    Tcp4Config.AccessPoint.ActiveFlag        = Config.ActiveFlag;
    Tcp4Config.ControlOption                 = &Option;
    Status = TcpIo->Tcp.Tcp4->Configure (TcpIo->Tcp.Tcp4, &Tcp4Config);
    if (!EFI_ERROR (Status) && (Config.Gateway.Addr[0] | Config.Gateway.Addr[1] | Config.Gateway.Addr[2] | Config.Gateway.Addr[3]) != 0) {
      EFI_IPv4_ADDRESS Zero = {};
      EFI_IPv4_ADDRESS Gateway = Config.Gateway;
      Status = TcpIo->Tcp.Tcp4->Routes (TcpIo->Tcp.Tcp4, FALSE, &Zero, &Zero, &Gateway);
    }
  } else {
    const TcpIoConfig6 &Config = ConfigData->Tcp6IoConfigData;
    EFI_TCP6_CONFIG_DATA Tcp6Config = {};
    Tcp6Config.TrafficClass              = 0;
    Tcp6Config.HopLimit                  = 255;
    Tcp6Config.AccessPoint.StationPort   = Config.StationPort;
    Tcp6Config.AccessPoint.RemoteAddress = Config.RemoteIp;
    Tcp6Config.AccessPoint.RemotePort    = Config.RemotePort;
    Tcp6Config.AccessPoint.ActiveFlag    = Config.ActiveFlag;
    Tcp6Config.ControlOption             = (EFI_TCP6_OPTION *)&Option;
    Status = TcpIo->Tcp.Tcp6->Configure (TcpIo->Tcp.Tcp6, &Tcp6Config);
    if (Status == EFI_NO_MAPPING) {
      EFI_EVENT Timer = nullptr;
      if (!EFI_ERROR (gBS->CreateEvent (EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Timer))) {
        gBS->SetTimer (Timer, TimerRelative, kTcp6ConfigureWait);
        while (Status == EFI_NO_MAPPING && !Signalled (Timer)) {
          TcpIo->Tcp.Tcp6->Poll (TcpIo->Tcp.Tcp6);
          Status = TcpIo->Tcp.Tcp6->Configure (TcpIo->Tcp.Tcp6, &Tcp6Config);
        }
        gBS->CloseEvent (Timer);
      }
    }
  }
  if (EFI_ERROR (Status)) {
    TcpIoDestroy (TcpIo);
    return Status;
  }

  struct TOKEN_EVENT {
    EFI_EVENT *Event;
    BOOLEAN   *Flag;
  };
  const TOKEN_EVENT Events[] = {
    { &TcpIo->ConnToken.CompletionToken.Event, &TcpIo->ConnDone },
    { &TcpIo->ListenToken.CompletionToken.Event, &TcpIo->ListenDone },
    { &TcpIo->TxToken.CompletionToken.Event, &TcpIo->TxDone },
    { &TcpIo->RxToken.CompletionToken.Event, &TcpIo->RxDone },
    { &TcpIo->CloseToken.CompletionToken.Event, &TcpIo->CloseDone },
  };
  for (const TOKEN_EVENT &Entry : Events) {
    Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, TcpIoNotify, Entry.Flag, Entry.Event);
    if (EFI_ERROR (Status)) {
      TcpIoDestroy (TcpIo);
      return Status;
    }
  }
  TcpIo->RxToken.Packet.RxData = (EFI_TCP4_RECEIVE_DATA *)AllocateZeroPool (sizeof (EFI_TCP4_RECEIVE_DATA));
  if (TcpIo->RxToken.Packet.RxData == nullptr) {
    TcpIoDestroy (TcpIo);
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

EFI_STATUS
TcpIoConnect (TCP_IO *TcpIo, EFI_EVENT TimeoutEvent)
{
  if (TcpIo == nullptr || TcpIo->Tcp.Tcp4 == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TCP4_PROTOCOL *Tcp = TcpIo->Tcp.Tcp4;
  TcpIo->ConnDone = FALSE;
  EFI_STATUS Status = TcpConnect (TcpIo, Tcp);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  while (!TcpIo->ConnDone && !Signalled (TimeoutEvent)) {
    TcpPoll (TcpIo, Tcp);
  }
  if (!TcpIo->ConnDone) {
    TcpCancel (TcpIo, Tcp, &TcpIo->ConnToken.CompletionToken);
    return EFI_TIMEOUT;
  }
  return TcpIo->ConnToken.CompletionToken.Status;
}

EFI_STATUS
TcpIoSend (TCP_IO *TcpIo, NetBuf *Packet)
{
  if (TcpIo == nullptr || TcpIo->Tcp.Tcp4 == nullptr || Packet == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (TcpIo->TcpVersion != 4 && TcpIo->TcpVersion != 6) {
    return EFI_UNSUPPORTED;
  }
  UINTN Size = offsetof (EFI_TCP4_TRANSMIT_DATA, FragmentTable) + Packet->BlockOpNum * sizeof (EFI_TCP4_FRAGMENT_DATA);
  auto *TxData = (EFI_TCP4_TRANSMIT_DATA *)AllocateZeroPool (Size);
  if (TxData == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  TxData->Push          = TRUE;
  TxData->Urgent        = FALSE;
  TxData->DataLength    = Packet->TotalSize;
  TxData->FragmentCount = Packet->BlockOpNum;
  NetBufListFragments (Packet, (NetFragment *)TxData->FragmentTable, &TxData->FragmentCount);
  EFI_TCP4_PROTOCOL *Tcp = TcpIo->ListenDone ? TcpIo->AcceptedTcp.Tcp4 : TcpIo->Tcp.Tcp4;
  if (Tcp == nullptr) {
    FreePool (TxData);
    return EFI_DEVICE_ERROR;
  }
  TcpIo->TxDone              = FALSE;
  TcpIo->TxToken.Packet.TxData = TxData;
  EFI_STATUS Status = TcpTransmit (TcpIo, Tcp, &TcpIo->TxToken);
  if (!EFI_ERROR (Status)) {
    // A peer that stops taking data (a closed window) cannot hold the sender for ever.
    EFI_EVENT Timer = nullptr;
    if (!EFI_ERROR (gBS->CreateEvent (EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Timer))) {
      gBS->SetTimer (Timer, TimerRelative, ISCSI_CMD_DEFAULT_TIMEOUT);
    }
    while (!TcpIo->TxDone && !Signalled (Timer)) {
      TcpPoll (TcpIo, Tcp);
    }
    if (Timer != nullptr) {
      gBS->CloseEvent (Timer);
    }
    if (TcpIo->TxDone) {
      Status = TcpIo->TxToken.CompletionToken.Status;
    } else {
      TcpCancel (TcpIo, Tcp, &TcpIo->TxToken.CompletionToken);
      Status = EFI_TIMEOUT;
    }
    TcpIo->TxDone = FALSE;
  }
  TcpIo->TxToken.Packet.TxData = nullptr;
  FreePool (TxData);
  return Status;
}

static_assert (sizeof (NetFragment) == sizeof (EFI_TCP4_FRAGMENT_DATA) &&
               offsetof (NetFragment, Bulk) == offsetof (EFI_TCP4_FRAGMENT_DATA, FragmentBuffer));

EFI_STATUS
TcpIoReceiveAll (TCP_IO *TcpIo, NetBuf *Packet, EFI_EVENT TimeoutEvent)
{
  if (TcpIo == nullptr || TcpIo->Tcp.Tcp4 == nullptr || Packet == nullptr || TcpIo->RxToken.Packet.RxData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (TcpIo->TcpVersion != 4 && TcpIo->TcpVersion != 6) {
    return EFI_UNSUPPORTED;
  }
  EFI_TCP4_PROTOCOL *Tcp = TcpIo->ListenDone ? TcpIo->AcceptedTcp.Tcp4 : TcpIo->Tcp.Tcp4;
  if (Tcp == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  UINT32 FragmentCount = Packet->BlockOpNum;
  auto *Fragments = (NetFragment *)AllocateZeroPool (FragmentCount * sizeof (NetFragment));
  if (Fragments == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  NetBufListFragments (Packet, Fragments, &FragmentCount);
  EFI_TCP4_RECEIVE_DATA *RxData = TcpIo->RxToken.Packet.RxData;
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINT32 Index = 0; Index < FragmentCount && !EFI_ERROR (Status); Index++) {
    UINT8 *Next = Fragments[Index].Bulk;
    UINT32 Left = Fragments[Index].Len;
    while (Left > 0) {
      RxData->UrgentFlag                     = FALSE;
      RxData->DataLength                     = Left;
      RxData->FragmentCount                  = 1;
      RxData->FragmentTable[0].FragmentLength = Left;
      RxData->FragmentTable[0].FragmentBuffer = Next;
      TcpIo->RxDone = FALSE;
      Status = TcpReceive (TcpIo, Tcp, &TcpIo->RxToken);
      if (EFI_ERROR (Status)) {
        break;
      }
      while (!TcpIo->RxDone && !Signalled (TimeoutEvent)) {
        TcpPoll (TcpIo, Tcp);
      }
      if (!TcpIo->RxDone) {
        TcpCancel (TcpIo, Tcp, &TcpIo->RxToken.CompletionToken);
        Status = EFI_TIMEOUT;
        break;
      }
      TcpIo->RxDone = FALSE;
      Status = TcpIo->RxToken.CompletionToken.Status;
      if (EFI_ERROR (Status)) {
        break;
      }
      // What the peer's TCP says it placed, never more than was asked for.
      UINT32 Received = RxData->FragmentTable[0].FragmentLength;
      if (Received == 0 || Received > Left) {
        Status = EFI_DEVICE_ERROR;
        break;
      }
      Next += Received;
      Left -= Received;
    }
  }
  RxData->FragmentTable[0].FragmentBuffer = nullptr;
  FreePool (Fragments);
  return Status;
}

VOID
TcpIoAbort (TCP_IO *TcpIo)
{
  if (TcpIo == nullptr || TcpIo->Tcp.Tcp4 == nullptr) {
    return;
  }
  EFI_TCP4_PROTOCOL *Tcp = TcpIo->Tcp.Tcp4;
  TcpIo->CloseDone               = FALSE;
  TcpIo->CloseToken.AbortOnClose = TRUE;
  if (EFI_ERROR (TcpClose (TcpIo, Tcp))) {
    return;
  }
  // A reset needs no answer from the peer; the wait is bounded all the same.
  EFI_EVENT Timer = nullptr;
  if (EFI_ERROR (gBS->CreateEvent (EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Timer))) {
    return;
  }
  gBS->SetTimer (Timer, TimerRelative, ISCSI_ABORT_TIMEOUT);
  while (!TcpIo->CloseDone && !Signalled (Timer)) {
    TcpPoll (TcpIo, Tcp);
  }
  if (!TcpIo->CloseDone) {
    TcpCancel (TcpIo, Tcp, &TcpIo->CloseToken.CompletionToken);
  }
  gBS->CloseEvent (Timer);
}

EFI_STATUS
TcpIoDestroy (TCP_IO *TcpIo)
{
  EFI_EVENT *Events[] = { &TcpIo->ConnToken.CompletionToken.Event, &TcpIo->ListenToken.CompletionToken.Event,
                          &TcpIo->TxToken.CompletionToken.Event, &TcpIo->RxToken.CompletionToken.Event,
                          &TcpIo->CloseToken.CompletionToken.Event };
  for (EFI_EVENT *Event : Events) {
    if (*Event != nullptr) {
      gBS->CloseEvent (*Event);
      *Event = nullptr;
    }
  }
  if (TcpIo->RxToken.Packet.RxData != nullptr) {
    FreePool (TcpIo->RxToken.Packet.RxData);
    TcpIo->RxToken.Packet.RxData = nullptr;
  }
  if (TcpIo->Tcp.Tcp4 != nullptr) {
    TcpUnconfigure (TcpIo, TcpIo->Tcp.Tcp4);
    gBS->CloseProtocol (TcpIo->Handle, ProtocolGuid (TcpIo->TcpVersion), TcpIo->Image, TcpIo->Controller);
    TcpIo->Tcp.Tcp4 = nullptr;
  }
  if (TcpIo->ListenDone && TcpIo->AcceptedTcp.Tcp4 != nullptr) {
    TcpUnconfigure (TcpIo, TcpIo->AcceptedTcp.Tcp4);
    gBS->CloseProtocol (TcpIo->ListenToken.NewChildHandle, ProtocolGuid (TcpIo->TcpVersion), TcpIo->Image,
                        TcpIo->Controller);
    TcpIo->AcceptedTcp.Tcp4 = nullptr;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (TcpIo->Handle != nullptr) {
    Status = NetLibDestroyChild (TcpIo->Controller, TcpIo->Image, ServiceBindingGuid (TcpIo->TcpVersion), TcpIo->Handle);
    TcpIo->Handle = nullptr;
  }
  return Status;
}
