// Ip4Probe: a test application over Dovrik on the first interface that has it.
//   Ip4Probe [-shutdown] [-join GROUP] [SECONDS]
// Connects the managed networks (for firmware that loaded Dovrik without connecting it), gives
// the interface 127.10.0.2/24 (the static policy), prints its name, address and routes, sends
// three echo requests to 127.10.0.1 through an IP4 child and prints the replies, then lets the
// machine run for SECONDS (10 by default; 0 ends at once) so that a peer can talk to it, with the
// child a member of GROUP for -join; -shutdown then turns the machine off.
#include <Protocol/Ip4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/SimpleNetwork.h>
#include <network/lib/NetLib.h>
#include <Protocol/LoadedImage.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "Ip4Probe";

namespace {

UINTN Seconds (EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      Image->LoadOptions == NULL) {
    return 10;
  }
  // The last word of the options, when it is a number.
  const CHAR16 *Text = (const CHAR16 *)Image->LoadOptions;
  UINTN Length = Image->LoadOptionsSize / sizeof (CHAR16);
  UINTN Start  = 0;
  for (UINTN Index = 0; Index < Length && Text[Index] != 0; Index++) {
    if (Text[Index] == u' ') {
      Start = Index + 1;
    }
  }
  UINTN Value = 0;
  BOOLEAN Digits = FALSE;
  for (UINTN Index = Start; Index < Length && Text[Index] >= u'0' && Text[Index] <= u'9'; Index++) {
    Value  = Value * 10 + (Text[Index] - u'0');
    Digits = TRUE;
  }
  return Digits && Value <= 3600 ? Value : 10;
}

BOOLEAN WantsShutdown (EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      Image->LoadOptions == NULL) {
    return FALSE;
  }
  const CHAR16 *Text   = (const CHAR16 *)Image->LoadOptions;
  UINTN         Length = Image->LoadOptionsSize / sizeof (CHAR16);
  for (UINTN Index = 0; Index + 9 <= Length; Index++) {
    if (CompareMem (&Text[Index], u"-shutdown", 9 * sizeof (CHAR16)) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// The address after -join, when the options hold one.
BOOLEAN JoinGroup (EFI_HANDLE ImageHandle, EFI_IPv4_ADDRESS *Group) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      Image->LoadOptions == NULL) {
    return FALSE;
  }
  const CHAR16 *Text   = (const CHAR16 *)Image->LoadOptions;
  UINTN         Length = Image->LoadOptionsSize / sizeof (CHAR16);
  for (UINTN Index = 0; Index + 6 <= Length; Index++) {
    if (CompareMem (&Text[Index], u"-join ", 6 * sizeof (CHAR16)) != 0) {
      continue;
    }
    CHAR8 Address[16] = {};
    for (UINTN Out = 0, In = Index + 6; Out + 1 < sizeof (Address) && In < Length &&
                                        ((Text[In] >= u'0' && Text[In] <= u'9') || Text[In] == u'.'); Out++, In++) {
      Address[Out] = (CHAR8)Text[In];
    }
    return !EFI_ERROR (NetLibAsciiStrToIp4 (Address, Group));
  }
  return FALSE;
}

VOID EFIAPI Done (EFI_EVENT, VOID *Context) { *(BOOLEAN *)Context = TRUE; }

// Waits up to Milliseconds for Flag, polling the child.
BOOLEAN WaitFor (EFI_IP4_PROTOCOL *Ip4, volatile BOOLEAN *Flag, UINTN Milliseconds) {
  for (UINTN Step = 0; Step < Milliseconds / 10 && !*Flag; Step++) {
    Ip4->Poll (Ip4);
    gBS->Stall (10000);
  }
  return *Flag;
}

// Three echo requests to 127.10.0.1 through an IP4 child of Service; prints each reply. The
// child stays (joined to Group when there is one) until Serve seconds have passed.
VOID Ping (EFI_HANDLE ImageHandle, EFI_HANDLE Service, const EFI_IPv4_ADDRESS *Group, UINTN Serve) {
  EFI_HANDLE Child = NULL;
  EFI_STATUS Status = NetLibCreateChild (Service, ImageHandle, &gEfiIp4ServiceBindingProtocolGuid, &Child);
  EFI_IP4_PROTOCOL *Ip4 = NULL;
  if (!EFI_ERROR (Status)) {
    Status = gBS->HandleProtocol (Child, &gEfiIp4ProtocolGuid, (VOID **)&Ip4);
  }
  if (!EFI_ERROR (Status)) {
    EFI_IP4_CONFIG_DATA Config = {};
    Config.DefaultProtocol   = 1;
    Config.UseDefaultAddress = TRUE;
    Config.TimeToLive        = 64;
    Status = Ip4->Configure (Ip4, &Config);
  }
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"ip4probe: no IP4 child (%r)\r\n", Status);
  }
  for (UINT16 Sequence = 1; !EFI_ERROR (Status) && Sequence <= 3; Sequence++) {
    UINT8 Request[8 + 32] = { 8, 0, 0, 0, 0x44, 0x50, (UINT8)(Sequence >> 8), (UINT8)Sequence };
    for (UINTN Index = 8; Index < sizeof (Request); Index++) {
      Request[Index] = (UINT8)Index;
    }
    UINT16 Sum = (UINT16)~NetBytesOnesSum (Request, sizeof (Request));
    CopyMem (Request + 2, &Sum, 2);
    volatile BOOLEAN Received = FALSE, Sent = FALSE;
    EFI_IP4_COMPLETION_TOKEN RxToken = {}, TxToken = {};
    gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Done, (VOID *)&Received, &RxToken.Event);
    gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Done, (VOID *)&Sent, &TxToken.Event);
    EFI_IP4_TRANSMIT_DATA TxData = {};
    TxData.DestinationAddress             = { { 127, 10, 0, 1 } };
    TxData.TotalDataLength                = sizeof (Request);
    TxData.FragmentCount                  = 1;
    TxData.FragmentTable[0].FragmentLength = sizeof (Request);
    TxData.FragmentTable[0].FragmentBuffer = Request;
    TxToken.Packet.TxData = &TxData;
    Ip4->Receive (Ip4, &RxToken);
    Status = Ip4->Transmit (Ip4, &TxToken);
    if (!EFI_ERROR (Status)) {
      WaitFor (Ip4, &Sent, 2000);
      WaitFor (Ip4, &Received, 2000);
    }
    EFI_IP4_RECEIVE_DATA *RxData = Received ? RxToken.Packet.RxData : NULL;
    if (RxData != NULL && RxToken.Status == EFI_SUCCESS && RxData->DataLength >= 8) {
      const UINT8 *Reply = (const UINT8 *)RxData->FragmentTable[0].FragmentBuffer;
      const UINT8 *From  = RxData->Header->SourceAddress.Addr;
      EfiLibPrint (u"ip4probe: reply from %u.%u.%u.%u: type %u, seq %u, %u bytes\r\n", (UINT32)From[0], (UINT32)From[1],
                   (UINT32)From[2], (UINT32)From[3], (UINT32)Reply[0], (UINT32)((Reply[6] << 8) | Reply[7]),
                   RxData->DataLength);
      gBS->SignalEvent (RxData->RecycleSignal);
    } else {
      EfiLibPrint (u"ip4probe: no reply to seq %u (%r)\r\n", (UINT32)Sequence, EFI_ERROR (Status) ? Status : RxToken.Status);
      Ip4->Cancel (Ip4, NULL);
      Status = EFI_SUCCESS;
    }
    gBS->CloseEvent (RxToken.Event);
    gBS->CloseEvent (TxToken.Event);
  }
  if (Ip4 != NULL && Group != NULL) {
    EfiLibPrint (u"ip4probe: join %u.%u.%u.%u: %r\r\n", (UINT32)Group->Addr[0], (UINT32)Group->Addr[1],
                 (UINT32)Group->Addr[2], (UINT32)Group->Addr[3], Ip4->Groups (Ip4, TRUE, (EFI_IPv4_ADDRESS *)Group));
  }
  EfiLibPrint (u"ip4probe: serving for %u s\r\n", (UINT32)Serve);
  for (UINTN Step = 0; Step < Serve * 100; Step++) {
    if (Ip4 != NULL) {
      Ip4->Poll (Ip4);
    }
    gBS->Stall (10000);
  }
  if (Child != NULL) {
    NetLibDestroyChild (Service, ImageHandle, &gEfiIp4ServiceBindingProtocolGuid, Child);
  }
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  // The NICs, then the managed networks on them (firmware that connects one driver per pass).
  EFI_GUID *const Layers[] = { &gEfiSimpleNetworkProtocolGuid, &gEfiManagedNetworkServiceBindingProtocolGuid };
  for (EFI_GUID *Guid : Layers) {
    if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, Guid, NULL, &Count, &Handles))) {
      continue;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      gBS->ConnectController (Handles[Index], NULL, NULL, TRUE);
    }
    FreePool (Handles);
  }
  EFI_STATUS  Status  = gBS->LocateHandleBuffer (ByProtocol, &gEfiIp4Config2ProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR (Status) || Count == 0) {
    EfiLibPrint (u"ip4probe: no IPv4 interface (%r)\r\n", Status);
    return EFI_NOT_FOUND;
  }
  EFI_IP4_CONFIG2_PROTOCOL *Config  = NULL;
  EFI_HANDLE                Service = Handles[0];
  gBS->HandleProtocol (Service, &gEfiIp4Config2ProtocolGuid, (VOID **)&Config);
  FreePool (Handles);
  EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyStatic;
  Status = Config->SetData (Config, Ip4Config2DataTypePolicy, sizeof (Policy), &Policy);
  EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual = { { { 127, 10, 0, 2 } }, { { 255, 255, 255, 0 } } };
  if (!EFI_ERROR (Status)) {
    Status = Config->SetData (Config, Ip4Config2DataTypeManualAddress, sizeof (Manual), &Manual);
  }
  EfiLibPrint (u"ip4probe: static address: %r\r\n", Status);
  UINTN Size = 0;
  Config->GetData (Config, Ip4Config2DataTypeInterfaceInfo, &Size, NULL);
  auto *Info = (EFI_IP4_CONFIG2_INTERFACE_INFO *)AllocateZeroPool (Size);
  if (Info != NULL && !EFI_ERROR (Config->GetData (Config, Ip4Config2DataTypeInterfaceInfo, &Size, Info))) {
    const UINT8 *Address = Info->StationAddress.Addr;
    EfiLibPrint (u"ip4probe: %s %u.%u.%u.%u, %u routes\r\n", Info->Name, (UINT32)Address[0], (UINT32)Address[1],
                 (UINT32)Address[2], (UINT32)Address[3], Info->RouteTableSize);
  }
  if (Info != NULL) {
    FreePool (Info);
  }
  EFI_IPv4_ADDRESS Group = {};
  BOOLEAN          Join  = JoinGroup (ImageHandle, &Group);
  Ping (ImageHandle, Service, Join ? &Group : NULL, Seconds (ImageHandle));
  EfiLibPrint (u"ip4probe: done\r\n");
  if (WantsShutdown (ImageHandle)) {
    gRT->ResetSystem (EfiResetShutdown, Status, 0, NULL);
  }
  return Status;
}
