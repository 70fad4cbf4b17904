// UDP4 children: the EFI_UDP4_PROTOCOL over one UDP endpoint each, a bounded queue of datagrams
// that arrived before a receive token, and the child's NIC path with an IPv4 node once configured.
#include "platform/transport4/Transport4.h"

#include <network/lib/NetReceive.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

struct UDP4_INSTANCE {
  static constexpr UINT32 SIGNATURE = T4Signature ("T4U4");
  UINT32                    Signature;
  LIST_ENTRY                Link;         // in the service's UDP4 children
  T4_SERVICE               *Service;
  EFI_HANDLE                Handle;
  EFI_UDP4_PROTOCOL         Protocol;
  BOOLEAN                   InDestroy;
  UDP_IO                   *Io;
  BOOLEAN                   Configured;
  EFI_UDP4_CONFIG_DATA      Config;
  LIST_ENTRY                RxTokens;     // UDP4_TOKEN waiting for a datagram
  LIST_ENTRY                RxQueue;      // UDP4_RX_WRAP not yet handed out
  UINT32                    RxQueueCount;
  LIST_ENTRY                TxTokens;     // UDP4_TOKEN being sent
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;   // installed on Handle while configured
};

struct UDP4_TOKEN {
  LIST_ENTRY                 Link;
  UDP4_INSTANCE             *Instance;
  EFI_UDP4_COMPLETION_TOKEN *Token;
  BOOLEAN                    Cancelled;
};

// One received datagram as the receiver sees it; freed by its recycle signal.
struct UDP4_RX_WRAP {
  LIST_ENTRY            Link;   // in RxQueue while queued
  EFI_UDP4_RECEIVE_DATA RxData;
  UINT8                 Data[1];
};

UDP4_INSTANCE *
InstanceOf (EFI_UDP4_PROTOCOL *This)
{
  return RecordFromInterface<&UDP4_INSTANCE::Protocol> (This);
}

VOID
FreeWrap (UDP4_RX_WRAP *Wrap)
{
  gBS->CloseEvent (Wrap->RxData.RecycleSignal);
  FreePool (Wrap);
}

// Hands queued datagrams to waiting tokens.
VOID
Dispatch (UDP4_INSTANCE *Instance)
{
  NetDeliverReceived<UDP4_TOKEN, UDP4_RX_WRAP> (&Instance->RxTokens, &Instance->RxQueue, &Instance->RxQueueCount);
}

VOID
OnDatagram (UDP_IO *, const UDP_IO_DATAGRAM *Datagram, VOID *Context)
{
  auto *Instance = (UDP4_INSTANCE *)Context;
  if (!Instance->Configured || Instance->RxQueueCount >= T4_UDP_RX_QUEUE_LIMIT) {
    return;
  }
  if (!Instance->Config.AcceptBroadcast && (Datagram->Destination == 0xFFFFFFFF)) {
    return;
  }
  auto *Wrap = (UDP4_RX_WRAP *)AllocateZeroPool (offsetof (UDP4_RX_WRAP, Data) + Datagram->Length + 1);
  if (Wrap == NULL) {
    return;
  }
  if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, NetFreeOnSignal, Wrap, &Wrap->RxData.RecycleSignal))) {
    FreePool (Wrap);
    return;
  }
  CopyMem (Wrap->Data, Datagram->Data, Datagram->Length);
  gRT->GetTime (&Wrap->RxData.TimeStamp, NULL);
  Wrap->RxData.UdpSession.SourceAddress              = T4ToEfi (Datagram->Source);
  Wrap->RxData.UdpSession.SourcePort                 = Datagram->SourcePort;
  Wrap->RxData.UdpSession.DestinationAddress         = T4ToEfi (Datagram->Destination);
  Wrap->RxData.UdpSession.DestinationPort            = Datagram->DestinationPort;
  Wrap->RxData.DataLength                            = Datagram->Length;
  Wrap->RxData.FragmentCount                         = 1;
  Wrap->RxData.FragmentTable[0].FragmentLength       = Datagram->Length;
  Wrap->RxData.FragmentTable[0].FragmentBuffer       = Wrap->Data;
  InsertTailList (&Instance->RxQueue, &Wrap->Link);
  Instance->RxQueueCount++;
  Dispatch (Instance);
}

VOID
OnSent (EFI_STATUS Status, VOID *Context)
{
  auto *Token = (UDP4_TOKEN *)Context;
  RemoveEntryList (&Token->Link);
  if (!Token->Cancelled) {
    Token->Token->Status = Status;
    gBS->SignalEvent (Token->Token->Event);
  }
  FreePool (Token);
}

// Every pending token completed with EFI_ABORTED, the queue emptied.
VOID
AbortAll (UDP4_INSTANCE *Instance)
{
  while (!IsListEmpty (&Instance->RxTokens)) {
    auto *Token = BASE_CR (GetFirstNode (&Instance->RxTokens), UDP4_TOKEN, Link);
    RemoveEntryList (&Token->Link);
    Token->Token->Status = EFI_ABORTED;
    gBS->SignalEvent (Token->Token->Event);
    FreePool (Token);
  }
  for (LIST_ENTRY *Entry = GetFirstNode (&Instance->TxTokens); !IsNull (&Instance->TxTokens, Entry);
       Entry = GetNextNode (&Instance->TxTokens, Entry)) {
    auto *Token = BASE_CR (Entry, UDP4_TOKEN, Link);
    if (!Token->Cancelled) {
      Token->Cancelled     = TRUE;
      Token->Token->Status = EFI_ABORTED;
      gBS->SignalEvent (Token->Token->Event);
    }
  }
  while (!IsListEmpty (&Instance->RxQueue)) {
    auto *Wrap = BASE_CR (GetFirstNode (&Instance->RxQueue), UDP4_RX_WRAP, Link);
    RemoveEntryList (&Wrap->Link);
    FreeWrap (Wrap);
  }
  Instance->RxQueueCount = 0;
}

VOID
RemovePath (UDP4_INSTANCE *Instance)
{
  if (Instance->DevicePath != NULL) {
    gBS->UninstallProtocolInterface (Instance->Handle, &gEfiDevicePathProtocolGuid, Instance->DevicePath);
    FreePool (Instance->DevicePath);
    Instance->DevicePath = NULL;
  }
}

VOID
InstallPath (UDP4_INSTANCE *Instance)
{
  if (Instance->Service->DevicePath == NULL) {
    return;
  }
  IPv4_DEVICE_PATH Node = {};
  Node.Header.Type      = MESSAGING_DEVICE_PATH;
  Node.Header.SubType   = MSG_IPv4_DP;
  SetDevicePathNodeLength (&Node, sizeof (Node));
  UINT32 Mask             = 0;
  UINT32 Station          = UdpIoStation (Instance->Io, &Mask);
  Node.LocalIpAddress     = T4ToEfi (Station);
  Node.RemoteIpAddress    = Instance->Config.RemoteAddress;
  Node.LocalPort          = Instance->Io->Config.LocalPort;
  Node.RemotePort         = Instance->Config.RemotePort;
  Node.Protocol           = T4_UDP_PROTOCOL;
  Node.StaticIpAddress    = !Instance->Config.UseDefaultAddress;
  Node.SubnetMask         = T4ToEfi (Mask);
  EFI_DEVICE_PATH_PROTOCOL *Path = AppendDevicePathNode (Instance->Service->DevicePath, &Node.Header);
  if (Path == NULL) {
    return;
  }
  if (EFI_ERROR (gBS->InstallProtocolInterface (&Instance->Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                                Path))) {
    FreePool (Path);
    return;
  }
  Instance->DevicePath = Path;
}

EFI_STATUS EFIAPI
Udp4GetModeData (UDP4_THIS This, EFI_UDP4_CONFIG_DATA *Config, EFI_IP4_MODE_DATA *Ip4Mode,
                 EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfig, EFI_SIMPLE_NETWORK_MODE *SnpMode)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE *Instance = InstanceOf (This);
  EFI_TPL        OldTpl   = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS     Status   = EFI_SUCCESS;
  if (Config != NULL) {
    if (Instance->Configured) {
      *Config             = Instance->Config;
      Config->StationPort = Instance->Io->Config.LocalPort;
    } else {
      Status = EFI_NOT_STARTED;
    }
  }
  if (Ip4Mode != NULL || MnpConfig != NULL || SnpMode != NULL) {
    EFI_STATUS Lower = Instance->Io->Ip4->GetModeData (Instance->Io->Ip4, Ip4Mode, MnpConfig, SnpMode);
    Status           = EFI_ERROR (Status) ? Status : Lower;
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS EFIAPI
Udp4Configure (UDP4_THIS This, EFI_UDP4_CONFIG_DATA *Config)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE *Instance = InstanceOf (This);
  if (Config != NULL && !Config->UseDefaultAddress) {
    UINT32 Station = T4FromEfi (Config->StationAddress);
    UINT32 Mask    = T4FromEfi (Config->SubnetMask);
    if (NetMaskToPrefixLength (Mask) == 33 || (Station != 0 && Mask != 0 && !NetIp4IsHostAddress (Station, Mask))) {
      return EFI_INVALID_PARAMETER;
    }
  }
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  if (Config == NULL) {
    AbortAll (Instance);
    UdpIoConfigure (Instance->Io, NULL);
    Instance->Configured = FALSE;
    RemovePath (Instance);
    gBS->RestoreTPL (OldTpl);
    return EFI_SUCCESS;
  }
  if (Instance->Configured) {
    gBS->RestoreTPL (OldTpl);
    return EFI_ALREADY_STARTED;
  }
  UDP_IO_CONFIG Io      = {};
  Io.UseDefaultAddress  = Config->UseDefaultAddress;
  Io.Station            = T4FromEfi (Config->StationAddress);
  Io.Mask               = T4FromEfi (Config->SubnetMask);
  Io.LocalPort          = Config->StationPort;
  Io.RemoteAddress      = T4FromEfi (Config->RemoteAddress);
  Io.RemotePort         = Config->RemotePort;
  Io.AcceptBroadcast    = Config->AcceptBroadcast;
  Io.AcceptAnyPort      = Config->AcceptAnyPort;
  Io.AllowDuplicatePort = Config->AllowDuplicatePort;
  Io.AcceptPromiscuous  = Config->AcceptPromiscuous;
  Io.TypeOfService      = Config->TypeOfService;
  Io.TimeToLive         = Config->TimeToLive;
  Io.DoNotFragment      = Config->DoNotFragment;
  EFI_STATUS Status     = UdpIoConfigure (Instance->Io, &Io);
  if (!EFI_ERROR (Status) || Status == EFI_NO_MAPPING) {
    Instance->Config     = *Config;
    Instance->Configured = TRUE;
    InstallPath (Instance);
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS EFIAPI
Udp4Groups (UDP4_THIS This, BOOLEAN JoinFlag, EFI_IPv4_ADDRESS *Group)
{
  if (This == NULL || (JoinFlag && Group == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  return Instance->Io->Ip4->Groups (Instance->Io->Ip4, JoinFlag, Group);
}

EFI_STATUS EFIAPI
Udp4Routes (UDP4_THIS This, BOOLEAN DeleteRoute, EFI_IPv4_ADDRESS *Subnet, EFI_IPv4_ADDRESS *Mask,
            EFI_IPv4_ADDRESS *Gateway)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  return Instance->Io->Ip4->Routes (Instance->Io->Ip4, DeleteRoute, Subnet, Mask, Gateway);
}

BOOLEAN
TokenPending (UDP4_INSTANCE *Instance, EFI_UDP4_COMPLETION_TOKEN *Token)
{
  LIST_ENTRY *Lists[] = { &Instance->RxTokens, &Instance->TxTokens };
  for (LIST_ENTRY *List : Lists) {
    for (LIST_ENTRY *Entry = GetFirstNode (List); !IsNull (List, Entry); Entry = GetNextNode (List, Entry)) {
      UDP4_TOKEN *Pending = BASE_CR (Entry, UDP4_TOKEN, Link);
      if (!Pending->Cancelled && (Pending->Token == Token || Pending->Token->Event == Token->Event)) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

EFI_STATUS EFIAPI
Udp4Transmit (UDP4_THIS This, EFI_UDP4_COMPLETION_TOKEN *Token)
{
  if (This == NULL || Token == NULL || Token->Event == NULL || Token->Packet.TxData == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE          *Instance = InstanceOf (This);
  EFI_UDP4_TRANSMIT_DATA *TxData   = Token->Packet.TxData;
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  if (TxData->FragmentCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Sum = 0;
  if (!NetFragmentsMatch (TxData, &Sum)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Sum > T4_UDP_MAX_PAYLOAD) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINT32 Destination = T4FromEfi (Instance->Config.RemoteAddress);
  UINT16 Port        = Instance->Config.RemotePort;
  UINT16 SourcePort  = 0;
  if (TxData->UdpSessionData != NULL) {
    if (T4FromEfi (TxData->UdpSessionData->DestinationAddress) != 0) {
      Destination = T4FromEfi (TxData->UdpSessionData->DestinationAddress);
    }
    if (TxData->UdpSessionData->DestinationPort != 0) {
      Port = TxData->UdpSessionData->DestinationPort;
    }
    SourcePort = TxData->UdpSessionData->SourcePort;
  }
  if (Destination == 0 || Port == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Gateway = TxData->GatewayAddress != NULL ? T4FromEfi (*TxData->GatewayAddress) : 0;
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  if (TokenPending (Instance, Token)) {
    gBS->RestoreTPL (OldTpl);
    return EFI_ACCESS_DENIED;
  }
  UINT8 *Data    = (UINT8 *)AllocatePool ((UINTN)Sum + 1);
  auto  *Pending = (UDP4_TOKEN *)AllocateZeroPool (sizeof (UDP4_TOKEN));
  if (Data == NULL || Pending == NULL) {
    FreePool (Data);
    FreePool (Pending);
    gBS->RestoreTPL (OldTpl);
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 At = 0;
  for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
    CopyMem (Data + At, TxData->FragmentTable[Index].FragmentBuffer, TxData->FragmentTable[Index].FragmentLength);
    At += TxData->FragmentTable[Index].FragmentLength;
  }
  Pending->Instance = Instance;
  Pending->Token    = Token;
  Token->Status     = EFI_NOT_READY;
  InsertTailList (&Instance->TxTokens, &Pending->Link);
  EFI_STATUS Status = UdpIoSend (Instance->Io, Destination, Port, Gateway, SourcePort, Data, At, OnSent, Pending);
  FreePool (Data);
  if (EFI_ERROR (Status)) {
    RemoveEntryList (&Pending->Link);
    FreePool (Pending);
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS EFIAPI
Udp4Receive (UDP4_THIS This, EFI_UDP4_COMPLETION_TOKEN *Token)
{
  if (This == NULL || Token == NULL || Token->Event == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  if (TokenPending (Instance, Token)) {
    gBS->RestoreTPL (OldTpl);
    return EFI_ACCESS_DENIED;
  }
  auto *Pending = (UDP4_TOKEN *)AllocateZeroPool (sizeof (UDP4_TOKEN));
  if (Pending == NULL) {
    gBS->RestoreTPL (OldTpl);
    return EFI_OUT_OF_RESOURCES;
  }
  Pending->Instance     = Instance;
  Pending->Token        = Token;
  Token->Status         = EFI_NOT_READY;
  Token->Packet.RxData  = NULL;
  InsertTailList (&Instance->RxTokens, &Pending->Link);
  Dispatch (Instance);
  gBS->RestoreTPL (OldTpl);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Udp4Cancel (UDP4_THIS This, EFI_UDP4_COMPLETION_TOKEN *Token)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  BOOLEAN Found  = FALSE;
  for (LIST_ENTRY *Entry = GetFirstNode (&Instance->RxTokens); !IsNull (&Instance->RxTokens, Entry);) {
    auto       *Pending = BASE_CR (Entry, UDP4_TOKEN, Link);
    LIST_ENTRY *Next    = GetNextNode (&Instance->RxTokens, Entry);
    if (Token == NULL || Pending->Token == Token) {
      RemoveEntryList (&Pending->Link);
      Pending->Token->Status = EFI_ABORTED;
      gBS->SignalEvent (Pending->Token->Event);
      FreePool (Pending);
      Found = TRUE;
    }
    Entry = Next;
  }
  for (LIST_ENTRY *Entry = GetFirstNode (&Instance->TxTokens); !IsNull (&Instance->TxTokens, Entry);
       Entry = GetNextNode (&Instance->TxTokens, Entry)) {
    auto *Pending = BASE_CR (Entry, UDP4_TOKEN, Link);
    if (!Pending->Cancelled && (Token == NULL || Pending->Token == Token)) {
      Pending->Cancelled     = TRUE;
      Pending->Token->Status = EFI_ABORTED;
      gBS->SignalEvent (Pending->Token->Event);
      Found = TRUE;
    }
  }
  gBS->RestoreTPL (OldTpl);
  return Found || Token == NULL ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
Udp4Poll (UDP4_THIS This)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return UdpIoPoll (InstanceOf (This)->Io);
}

constexpr EFI_UDP4_PROTOCOL mUdp4Protocol = {
  Udp4GetModeData, Udp4Configure, Udp4Groups, Udp4Routes, Udp4Transmit, Udp4Receive, Udp4Cancel, Udp4Poll,
};

struct UDP4_KIND : T4_CHILD_KIND<&UDP4_INSTANCE::Protocol, &mUdp4Protocol, &gEfiUdp4ProtocolGuid, T4_BINDING_UDP4> {
  static EFI_STATUS
  Init (UDP4_INSTANCE *Instance)
  {
    InitializeListHead (&Instance->RxTokens);
    InitializeListHead (&Instance->RxQueue);
    InitializeListHead (&Instance->TxTokens);
    return T4OpenChildIo (Instance->Service, OnDatagram, NULL, Instance, &Instance->Io, NULL);
  }

  static VOID Fini (UDP4_INSTANCE *Instance) { T4CloseChildIo (Instance->Io, NULL); }

  static VOID
  Abort (UDP4_INSTANCE *Instance)
  {
    AbortAll (Instance);
    RemovePath (Instance);
  }
};

}  // namespace

EFI_STATUS EFIAPI
Udp4CreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle)
{
  return NetServiceCreateChild<UDP4_KIND> (This, ChildHandle);
}

EFI_STATUS EFIAPI
Udp4DestroyChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle)
{
  return NetServiceDestroyChild<UDP4_KIND> (This, ChildHandle);
}
