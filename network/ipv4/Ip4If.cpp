// One IPv4 address on the link: its ARP child, frames to the managed network, next-hop MAC
// resolution with a queue of frames per address being resolved, and the posted receive.
#include "Ip4Impl.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

VOID FreeFrameToken (Ip4FrameSendToken *Token) {
  gBS->CloseEvent (Token->MnpToken.Event);
  Token->Signature = 0;
  FreePool (Token);
}

VOID EFIAPI OnFrameSentDpc (VOID *Context) {
  auto *Token = (Ip4FrameSendToken *)Context;
  ASSERT (Token->Signature == Ip4FrameSendToken::SIGNATURE);
  RemoveEntryList (&Token->Link);
  Token->CallBack (Token->Child, Token->Packet, Token->MnpToken.Status, 0, Token->Context);
  FreeFrameToken (Token);
}

VOID EFIAPI OnFrameSent (EFI_EVENT, VOID *Context) { QueueDpc (TPL_CALLBACK, OnFrameSentDpc, Context); }

Ip4FrameSendToken *NewFrameToken (Ip4Interface *Interface, Ip4Child *Child, NetBuf *Packet,
                                  IP4_FRAME_CALLBACK CallBack, VOID *Context, Ip4Service *Service) {
  UINT32 Count = Packet->BlockOpNum;
  auto *Token  = (Ip4FrameSendToken *)AllocateZeroPool (sizeof (Ip4FrameSendToken) +
                                                       Count * sizeof (EFI_MANAGED_NETWORK_FRAGMENT_DATA));
  if (Token == nullptr) {
    return nullptr;
  }
  Token->Signature = Ip4FrameSendToken::SIGNATURE;
  InitializeListHead (&Token->Link);
  Token->Interface = Interface;
  Token->Service   = Service;
  Token->Child     = Child;
  Token->CallBack  = CallBack;
  Token->Packet    = Packet;
  Token->Context   = Context;
  CopyMem (&Token->SrcMac, &Interface->Mac, sizeof (EFI_MAC_ADDRESS));
  Token->MnpToken.Status = EFI_NOT_READY;
  if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnFrameSent, Token, &Token->MnpToken.Event))) {
    FreePool (Token);
    return nullptr;
  }
  EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData = &Token->MnpTxData;
  TxData->DestinationAddress = &Token->DstMac;
  TxData->SourceAddress      = &Token->SrcMac;
  TxData->ProtocolType       = 0x0800;
  TxData->DataLength         = Packet->TotalSize;
  TxData->HeaderLength       = 0;
  UINT32 FragmentCount       = Count;
  static_assert (sizeof (NetFragment) == sizeof (EFI_MANAGED_NETWORK_FRAGMENT_DATA));
  NetBufListFragments (Packet, (NetFragment *)TxData->FragmentTable, &FragmentCount);
  TxData->FragmentCount = (UINT16)FragmentCount;
  Token->MnpToken.Packet.TxData = TxData;
  return Token;
}

EFI_STATUS TransmitNow (Ip4Interface *Interface, Ip4FrameSendToken *Token) {
  InsertTailList (&Interface->SentFrames, &Token->Link);
  EFI_STATUS Status = Interface->Mnp->Transmit (Interface->Mnp, &Token->MnpToken);
  if (EFI_ERROR (Status)) {
    RemoveEntryList (&Token->Link);
  }
  return Status;
}

VOID ReleaseArpWait (Ip4ArpWait *Wait, EFI_STATUS Status) {
  while (!IsListEmpty (&Wait->Frames)) {
    LIST_ENTRY *Entry = Wait->Frames.ForwardLink;
    RemoveEntryList (Entry);
    auto *Token = BASE_CR (Entry, Ip4FrameSendToken, Link);
    Token->CallBack (Token->Child, Token->Packet, Status, 0, Token->Context);
    FreeFrameToken (Token);
  }
  gBS->CloseEvent (Wait->OnResolved);
  Wait->Signature = 0;
  FreePool (Wait);
}

BOOLEAN MacIsZero (const EFI_MAC_ADDRESS &Mac, UINT32 Length) {
  for (UINT32 Index = 0; Index < Length && Index < sizeof (Mac.Addr); Index++) {
    if (Mac.Addr[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

VOID EFIAPI OnArpDoneDpc (VOID *Context) {
  auto *Wait = (Ip4ArpWait *)Context;
  ASSERT (Wait->Signature == Ip4ArpWait::SIGNATURE);
  Ip4Interface *Interface = Wait->Interface;
  if (Interface == nullptr) {
    // Its interface went away after the resolution fired.
    ReleaseArpWait (Wait, EFI_ABORTED);
    return;
  }
  RemoveEntryList (&Wait->Link);

  if (!MacIsZero (Wait->Mac, Interface->HwAddressLength)) {
    while (!IsListEmpty (&Wait->Frames)) {
      LIST_ENTRY *Entry = Wait->Frames.ForwardLink;
      RemoveEntryList (Entry);
      auto *Token = BASE_CR (Entry, Ip4FrameSendToken, Link);
      CopyMem (&Token->DstMac, &Wait->Mac, sizeof (EFI_MAC_ADDRESS));
      EFI_STATUS Status = TransmitNow (Interface, Token);
      if (EFI_ERROR (Status)) {
        Token->CallBack (Token->Child, Token->Packet, Status, 0, Token->Context);
        FreeFrameToken (Token);
      }
    }
    ReleaseArpWait (Wait, EFI_SUCCESS);
    return;
  }

  if (Interface->SubnetMask != IP4_ALLONE_ADDRESS) {
    ReleaseArpWait (Wait, EFI_NO_MAPPING);
    return;
  }

  // A host-only subnet: the destination may be behind a gateway its route names.
  UINT32 Destination = Ip4Ntohl (Wait->Ip);
  while (!IsListEmpty (&Wait->Frames)) {
    LIST_ENTRY *Entry = Wait->Frames.ForwardLink;
    RemoveEntryList (Entry);
    auto *Token           = BASE_CR (Entry, Ip4FrameSendToken, Link);
    Ip4CacheEntry *Cache  = nullptr;
    if (Token->Child != nullptr && Token->Child->RouteTable != nullptr) {
      Cache = Ip4LookupCache (Token->Child->RouteTable, Destination, Interface->Address);
    }
    if (Cache == nullptr && Token->Service->DefaultRouteTable != nullptr) {
      Cache = Ip4LookupCache (Token->Service->DefaultRouteTable, Destination, Interface->Address);
    }
    BOOLEAN Resent = FALSE;
    if (Cache != nullptr) {
      Ip4RouteEntry *Route = Cache->Tag;
      if (Route != nullptr && Route->NextHop != 0 && Route->NextHop != Destination) {
        Cache->NextHop = Route->NextHop;
        Resent = !EFI_ERROR (Ip4SendFrameOnLink (Interface, Token->Child, Token->Packet, Route->NextHop,
                                                 Token->CallBack, Token->Context, Token->Service));
      }
      Ip4ReleaseCacheEntry (Cache);
    }
    if (!Resent) {
      Token->CallBack (Token->Child, Token->Packet, EFI_NO_MAPPING, 0, Token->Context);
      FreeFrameToken (Token);
      ReleaseArpWait (Wait, EFI_NO_MAPPING);
      return;
    }
    FreeFrameToken (Token);
  }
  ReleaseArpWait (Wait, EFI_SUCCESS);
}

VOID EFIAPI OnArpResolved (EFI_EVENT, VOID *Context) {
  auto *Wait = (Ip4ArpWait *)Context;
  if (!Wait->DpcQueued) {
    Wait->DpcQueued = TRUE;
    QueueDpc (TPL_CALLBACK, OnArpDoneDpc, Context);
  }
}

VOID FreeReceiveRequest (Ip4FrameReceiveRequest *Request) {
  gBS->CloseEvent (Request->MnpToken.Event);
  Request->Signature = 0;
  FreePool (Request);
}

VOID EFIAPI OnReceiveBufferRecycled (VOID *Arg) {
  auto *Request = (Ip4FrameReceiveRequest *)Arg;
  gBS->SignalEvent (Request->MnpToken.Packet.RxData->RecycleEvent);
  FreeReceiveRequest (Request);
}

VOID EFIAPI OnFrameReceivedDpc (VOID *Context) {
  auto *Request = (Ip4FrameReceiveRequest *)Context;
  ASSERT (Request->Signature == Ip4FrameReceiveRequest::SIGNATURE);
  if (Request->Interface != nullptr) {
    Request->Interface->ReceiveRequest = nullptr;
  }
  EFI_MANAGED_NETWORK_RECEIVE_DATA *RxData = Request->MnpToken.Packet.RxData;
  IP4_FRAME_CALLBACK CallBack = Request->CallBack;
  VOID              *Arg      = Request->Context;
  if (EFI_ERROR (Request->MnpToken.Status) || RxData == nullptr) {
    EFI_STATUS Status = EFI_ERROR (Request->MnpToken.Status) ? Request->MnpToken.Status : EFI_DEVICE_ERROR;
    FreeReceiveRequest (Request);
    CallBack (nullptr, nullptr, Status, 0, Arg);
    return;
  }
  NetFragment Fragment = { RxData->DataLength, (UINT8 *)RxData->PacketData };
  NetBuf *Packet = NetBufFromFragments (&Fragment, 1, IP4_MAX_HEADLEN, 0, OnReceiveBufferRecycled, Request);
  if (Packet == nullptr) {
    gBS->SignalEvent (RxData->RecycleEvent);
    FreeReceiveRequest (Request);
    CallBack (nullptr, nullptr, EFI_OUT_OF_RESOURCES, 0, Arg);
    return;
  }
  UINT32 Flag = (RxData->BroadcastFlag ? 1 : 0) | (RxData->MulticastFlag ? 2 : 0) | (RxData->PromiscuousFlag ? 4 : 0);
  CallBack (nullptr, Packet, EFI_SUCCESS, Flag, Arg);
}

VOID EFIAPI OnFrameReceived (EFI_EVENT, VOID *Context) { QueueDpc (TPL_CALLBACK, OnFrameReceivedDpc, Context); }

}   // namespace

BOOLEAN
Ip4IsChildFrame (Ip4FrameSendToken *Token, VOID *Context)
{
  return Token->Child == (Ip4Child *)Context;
}

Ip4Interface *
Ip4NewInterface (EFI_MANAGED_NETWORK_PROTOCOL *Mnp, EFI_HANDLE Controller, EFI_HANDLE Image)
{
  if (Mnp == nullptr) {
    return nullptr;
  }
  auto *Interface = (Ip4Interface *)AllocateZeroPool (sizeof (Ip4Interface));
  if (Interface == nullptr) {
    return nullptr;
  }
  Interface->Signature = Ip4Interface::SIGNATURE;
  InitializeListHead (&Interface->Link);
  Interface->RefCnt     = 1;
  Interface->Controller = Controller;
  Interface->Image      = Image;
  Interface->Mnp        = Mnp;
  InitializeListHead (&Interface->ArpQues);
  InitializeListHead (&Interface->SentFrames);
  InitializeListHead (&Interface->IpInstances);
  EFI_SIMPLE_NETWORK_MODE Mode;
  EFI_STATUS Status = Mnp->GetModeData (Mnp, nullptr, &Mode);
  if (EFI_ERROR (Status) && Status != EFI_NOT_STARTED) {
    FreePool (Interface);
    return nullptr;
  }
  CopyMem (&Interface->Mac, &Mode.CurrentAddress, sizeof (EFI_MAC_ADDRESS));
  CopyMem (&Interface->BroadcastMac, &Mode.BroadcastAddress, sizeof (EFI_MAC_ADDRESS));
  Interface->HwAddressLength = Mode.HwAddressSize;
  return Interface;
}

EFI_STATUS
Ip4AssignAddress (Ip4Interface *Interface, UINT32 Address, UINT32 SubnetMask)
{
  Interface->Address          = Address;
  Interface->SubnetMask       = SubnetMask;
  Interface->BroadcastAddress = Address | ~SubnetMask;
  if (Interface->ArpHandle != nullptr) {
    if (Interface->Arp != nullptr) {
      gBS->CloseProtocol (Interface->ArpHandle, &gEfiArpProtocolGuid, Interface->Image, Interface->Controller);
    }
    NetLibDestroyChild (Interface->Controller, Interface->Image, &gEfiArpServiceBindingProtocolGuid,
                        Interface->ArpHandle);
    Interface->Arp       = nullptr;
    Interface->ArpHandle = nullptr;
  }
  if (Address == 0) {
    Interface->Configured = TRUE;
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = NetLibCreateChild (Interface->Controller, Interface->Image, &gEfiArpServiceBindingProtocolGuid,
                                         &Interface->ArpHandle);
  if (EFI_ERROR (Status)) {
    Interface->ArpHandle = nullptr;
    return Status;
  }
  Status = gBS->OpenProtocol (Interface->ArpHandle, &gEfiArpProtocolGuid, (VOID **)&Interface->Arp,
                              Interface->Image, Interface->Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (!EFI_ERROR (Status)) {
    UINT32 Station = Ip4Ntohl (Address);
    EFI_ARP_CONFIG_DATA Config = { 0x0800, 4, &Station, 0, 0, 0 };
    Status = Interface->Arp->Configure (Interface->Arp, &Config);
    if (!EFI_ERROR (Status)) {
      Interface->Configured = TRUE;
      return EFI_SUCCESS;
    }
    gBS->CloseProtocol (Interface->ArpHandle, &gEfiArpProtocolGuid, Interface->Image, Interface->Controller);
  }
  NetLibDestroyChild (Interface->Controller, Interface->Image, &gEfiArpServiceBindingProtocolGuid, Interface->ArpHandle);
  Interface->Arp       = nullptr;
  Interface->ArpHandle = nullptr;
  return Status;
}

EFI_STATUS
Ip4SendFrameOnLink (Ip4Interface *Interface, Ip4Child *Child, NetBuf *Packet, UINT32 NextHop,
                    IP4_FRAME_CALLBACK CallBack, VOID *Context, Ip4Service *Service)
{
  ASSERT (Interface->Configured);
  Ip4FrameSendToken *Token = NewFrameToken (Interface, Child, Packet, CallBack, Context, Service);
  if (Token == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status;
  if (NextHop == IP4_ALLONE_ADDRESS) {
    CopyMem (&Token->DstMac, &Interface->BroadcastMac, sizeof (EFI_MAC_ADDRESS));
  } else if (Ip4IsMulticast (NextHop)) {
    Status = Ip4MulticastMac (Interface->Mnp, Ip4Ntohl (NextHop), &Token->DstMac);
    if (EFI_ERROR (Status)) {
      FreeFrameToken (Token);
      return Status;
    }
  } else {
    if (Interface->Arp == nullptr) {
      FreeFrameToken (Token);
      return EFI_NO_MAPPING;
    }
    UINT32 Target = Ip4Ntohl (NextHop);
    Status = Interface->Arp->Request (Interface->Arp, &Target, nullptr, &Token->DstMac);
    if (Status == EFI_NOT_READY) {
      LIST_ENTRY *Entry;
      IP4_LIST_FOR_EACH (Entry, &Interface->ArpQues) {
        auto *Wait = BASE_CR (Entry, Ip4ArpWait, Link);
        if (Wait->Ip == Target) {
          InsertTailList (&Wait->Frames, &Token->Link);
          return EFI_SUCCESS;
        }
      }
      auto *Wait = (Ip4ArpWait *)AllocateZeroPool (sizeof (Ip4ArpWait));
      if (Wait == nullptr) {
        FreeFrameToken (Token);
        return EFI_OUT_OF_RESOURCES;
      }
      Wait->Signature = Ip4ArpWait::SIGNATURE;
      InitializeListHead (&Wait->Frames);
      Wait->Interface = Interface;
      Wait->Ip        = Target;
      if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnArpResolved, Wait, &Wait->OnResolved))) {
        FreePool (Wait);
        FreeFrameToken (Token);
        return EFI_OUT_OF_RESOURCES;
      }
      Status = Interface->Arp->Request (Interface->Arp, &Wait->Ip, Wait->OnResolved, &Wait->Mac);
      if (EFI_ERROR (Status) && Status != EFI_NOT_READY) {
        ReleaseArpWait (Wait, EFI_NO_MAPPING);
        FreeFrameToken (Token);
        return Status;
      }
      InsertHeadList (&Wait->Frames, &Token->Link);
      InsertHeadList (&Interface->ArpQues, &Wait->Link);
      if (Status == EFI_SUCCESS) {
        // Resolved between the two requests: the event may never fire.
        gBS->SignalEvent (Wait->OnResolved);
      }
      return EFI_SUCCESS;
    }
    if (EFI_ERROR (Status)) {
      FreeFrameToken (Token);
      return Status;
    }
  }
  Status = TransmitNow (Interface, Token);
  if (EFI_ERROR (Status)) {
    FreeFrameToken (Token);
  }
  return Status;
}

EFI_STATUS
Ip4PostReceive (Ip4Interface *Interface, VOID *Context)
{
  if (Interface->ReceiveRequest != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  auto *Request = (Ip4FrameReceiveRequest *)AllocateZeroPool (sizeof (Ip4FrameReceiveRequest));
  if (Request == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Request->Signature       = Ip4FrameReceiveRequest::SIGNATURE;
  Request->Interface       = Interface;
  Request->CallBack        = Ip4OnDatagramArrival;
  Request->Context         = Context;
  Request->MnpToken.Status = EFI_NOT_READY;
  if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnFrameReceived, Request, &Request->MnpToken.Event))) {
    FreePool (Request);
    return EFI_OUT_OF_RESOURCES;
  }
  Interface->ReceiveRequest = Request;
  EFI_STATUS Status = Interface->Mnp->Receive (Interface->Mnp, &Request->MnpToken);
  if (EFI_ERROR (Status)) {
    Interface->ReceiveRequest = nullptr;
    FreeReceiveRequest (Request);
  }
  return Status;
}

VOID
Ip4StopReceive (Ip4Interface *Interface)
{
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  Ip4FrameReceiveRequest *Request = Interface->ReceiveRequest;
  if (Request != nullptr) {
    Interface->ReceiveRequest = nullptr;
    Request->Interface        = nullptr;   // detached: its completion no longer touches the interface
    Interface->Mnp->Cancel (Interface->Mnp, &Request->MnpToken);
  }
  gBS->RestoreTPL (OldTpl);
}

VOID
Ip4DropFrames (Ip4Interface *Interface, EFI_STATUS IoStatus, IP4_FRAME_FILTER Filter, VOID *Context)
{
  LIST_ENTRY *Entry, *Next;
  IP4_LIST_FOR_EACH_SAFE (Entry, Next, &Interface->ArpQues) {
    auto *Wait = BASE_CR (Entry, Ip4ArpWait, Link);
    LIST_ENTRY *Frame, *FrameNext;
    IP4_LIST_FOR_EACH_SAFE (Frame, FrameNext, &Wait->Frames) {
      auto *Token = BASE_CR (Frame, Ip4FrameSendToken, Link);
      if (Filter == nullptr || Filter (Token, Context)) {
        RemoveEntryList (Frame);
        Token->CallBack (Token->Child, Token->Packet, IoStatus, 0, Token->Context);
        FreeFrameToken (Token);
      }
    }
    if (IsListEmpty (&Wait->Frames) && Interface->Arp != nullptr) {
      Interface->Arp->Cancel (Interface->Arp, &Wait->Ip, Wait->OnResolved);
    }
  }
  IP4_LIST_FOR_EACH_SAFE (Entry, Next, &Interface->SentFrames) {
    auto *Token = BASE_CR (Entry, Ip4FrameSendToken, Link);
    if (Filter == nullptr || Filter (Token, Context)) {
      Interface->Mnp->Cancel (Interface->Mnp, &Token->MnpToken);
    }
  }
}

EFI_STATUS
Ip4ReleaseInterface (Ip4Interface *Interface, Ip4Child *Child)
{
  Ip4DropFrames (Interface, EFI_ABORTED, Ip4IsChildFrame, Child);
  ASSERT (Interface->RefCnt > 0);
  if (--Interface->RefCnt > 0) {
    return EFI_SUCCESS;
  }
  Ip4DropFrames (Interface, EFI_ABORTED, Ip4IsChildFrame, nullptr);
  Ip4StopReceive (Interface);
  // The cancelled frames complete through deferred calls: run them while the interface lives.
  DeferredCallDispatch ();
  while (!IsListEmpty (&Interface->SentFrames)) {
    LIST_ENTRY *Entry = Interface->SentFrames.ForwardLink;
    RemoveEntryList (Entry);
    InitializeListHead (Entry);
  }
  // Wait records left: free them now unless their resolution already queued a deferred call.
  while (!IsListEmpty (&Interface->ArpQues)) {
    LIST_ENTRY *Entry = Interface->ArpQues.ForwardLink;
    RemoveEntryList (Entry);
    auto *Wait = BASE_CR (Entry, Ip4ArpWait, Link);
    if (Wait->DpcQueued) {
      Wait->Interface = nullptr;
    } else {
      ReleaseArpWait (Wait, EFI_ABORTED);
    }
  }
  if (Interface->ArpHandle != nullptr) {
    if (Interface->Arp != nullptr) {
      gBS->CloseProtocol (Interface->ArpHandle, &gEfiArpProtocolGuid, Interface->Image, Interface->Controller);
    }
    NetLibDestroyChild (Interface->Controller, Interface->Image, &gEfiArpServiceBindingProtocolGuid,
                        Interface->ArpHandle);
  }
  RemoveEntryList (&Interface->Link);
  Interface->Signature = 0;
  FreePool (Interface);
  return EFI_SUCCESS;
}
