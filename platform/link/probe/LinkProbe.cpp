// LinkProbe: a test application over the Link driver's protocols on the first NIC.
//   LinkProbe [-vlan ID] [-station A.B.C.D] [-resolve A.B.C.D] [-send TYPE COUNT]
//             [-count TYPE1 TYPE2] [-serve SECONDS] [-media] [-shutdown]
// -vlan makes VLAN ID on the NIC (VLAN config Set) and works on its child; -resolve asks ARP and
// prints the answer; -send broadcasts COUNT frames of TYPE; -count makes two managed network
// children for the two types and prints what each received; -serve keeps ARP answering; -media
// prints the media state as the managed network and the adapter information protocol see it.
#include <Protocol/AdapterInformation.h>
#include <Protocol/Arp.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/SimpleNetwork.h>
#include <Protocol/VlanConfig.h>
#include <network/lib/NetLib.h>
#include <platform/probe/ProbeWords.h>
#include <support/DevicePathLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "LinkProbe";

namespace {

constexpr UINTN MAX_WORDS = 16;

// Children the probe made, destroyed before it returns.
struct MADE {
  // Service and Binding name the service binding that made Child, and NetLibDestroyChild needs the
  // same pair to destroy it.
  EFI_HANDLE  Service;
  EFI_GUID   *Binding;
  EFI_HANDLE  Child;
};
MADE   mMade[8];
// The used entries are mMade[0] up to mMadeCount - 1. ImageEntryPoint empties them from the end,
// so the newest child goes first.
UINTN  mMadeCount = 0;
// Set by ProbeSplitWords and freed at the end of ImageEntryPoint.
CHAR16 *mWords    = NULL;

VOID
Remember (EFI_HANDLE Service, EFI_GUID *Binding, EFI_HANDLE Child)
{
  // A child beyond the eighth would not be recorded and so not destroyed. One run makes five at
  // most: one for ARP, one for -send, one for -media and two for -count.
  if (mMadeCount < 8) {
    mMade[mMadeCount++] = { Service, Binding, Child };
  }
}

// Zero means "not asked for" in the numeric options: VlanId 0 keeps to the NIC itself, SendCount 0
// sends nothing and a CountTypes entry of 0 ends the counting list. Station has a usable default,
// since Resolve configures ARP with it in every run.
struct OPTIONS {
  UINTN     VlanId      = 0;
  UINT8     Station[4]  = { 127, 10, 0, 2 };
  BOOLEAN   Resolve     = FALSE;
  UINT8     Target[4]   = {};
  UINTN     SendType    = 0;
  UINTN     SendCount   = 0;
  UINTN     CountTypes[2] = {};
  UINTN     Serve       = 0;
  BOOLEAN   Media       = FALSE;
  BOOLEAN   Shutdown    = FALSE;
};

// Returns FALSE at the first word it can't use, and the probe then ends before it touches a NIC.
BOOLEAN
ParseOptions (EFI_HANDLE ImageHandle, OPTIONS &Options)
{
  CHAR16 *Words[MAX_WORDS] = {};
  UINTN   Count            = ProbeSplitWords (ImageHandle, &mWords, Words, MAX_WORDS);
  // hostfw and shells put the image's name first; U-Boot passes only the arguments.
  for (UINTN Index = Count > 0 && Words[0][0] != u'-' ? 1 : 0; Index < Count; Index++) {
    const CHAR16 *Word = Words[Index];
    // An option that lacks its value fails this test, falls through to the last branch and is
    // reported as unknown.
    BOOLEAN       Next = Index + 1 < Count;
    if (StrCmp (Word, u"-vlan") == 0 && Next) {
      Options.VlanId = StrDecimalToUintn (Words[++Index]);
    } else if (StrCmp (Word, u"-station") == 0 && Next) {
      if (!ProbeParseIp (Words[++Index], Options.Station)) {
        return FALSE;
      }
    } else if (StrCmp (Word, u"-resolve") == 0 && Next) {
      // Resolve becomes TRUE only with a target that parsed, so the Resolve function can rely on
      // Target when the flag is set.
      Options.Resolve = ProbeParseIp (Words[++Index], Options.Target);
      if (!Options.Resolve) {
        return FALSE;
      }
    } else if (StrCmp (Word, u"-send") == 0 && Index + 2 < Count) {
      // The frame type is read as hexadecimal and the number of frames as decimal, so "-send 88B5
      // 10" sends ten frames of type 0x88B5.
      Options.SendType  = StrHexToUintn (Words[++Index]);
      Options.SendCount = StrDecimalToUintn (Words[++Index]);
    } else if (StrCmp (Word, u"-count") == 0 && Index + 2 < Count) {
      Options.CountTypes[0] = StrHexToUintn (Words[++Index]);
      Options.CountTypes[1] = StrHexToUintn (Words[++Index]);
    } else if (StrCmp (Word, u"-serve") == 0 && Next) {
      Options.Serve = StrDecimalToUintn (Words[++Index]);
    } else if (StrCmp (Word, u"-media") == 0) {
      Options.Media = TRUE;
    } else if (StrCmp (Word, u"-shutdown") == 0) {
      Options.Shutdown = TRUE;
    } else {
      EfiLibPrint (u"probe: unknown option %s\r\n", Word);
      return FALSE;
    }
  }
  return TRUE;
}

// The handle whose managed network the probe uses: the first NIC's, or its VLAN's.
EFI_HANDLE
FindService (UINTN VlanId)
{
  // Searching by the VLAN protocol rather than by the simple network finds a NIC that the Link
  // driver has already bound; the connect in ImageEntryPoint has to come first for that.
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiVlanConfigProtocolGuid, NULL, &Count, &Handles)) || Count == 0) {
    EfiLibPrint (u"probe: no NIC with the VLAN configuration protocol\r\n");
    return NULL;
  }
  // The handle is copied out before its array is freed. Further NICs are ignored.
  EFI_HANDLE Nic = Handles[0];
  FreePool (Handles);
  if (VlanId == 0) {
    return Nic;
  }
  EFI_VLAN_CONFIG_PROTOCOL *Vlan = NULL;
  gBS->HandleProtocol (Nic, &gEfiVlanConfigProtocolGuid, (VOID **)&Vlan);
  // Set also succeeds for a VLAN that exists, so the probe can run again with the same ID; the
  // VLAN's priority then becomes 0. The VLAN is not removed at the end and stays in the saved
  // list.
  EFI_STATUS Status = Vlan->Set (Vlan, (UINT16)VlanId, 0);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"probe: VLAN %u refused: %r\r\n", (UINT32)VlanId, Status);
    return NULL;
  }
  // The child's device path is the NIC's with a VLAN node after it, so the same path is built here
  // to look the child up.
  VLAN_DEVICE_PATH Node = {};
  Node.Header.Type      = MESSAGING_DEVICE_PATH;
  Node.Header.SubType   = MSG_VLAN_DP;
  SetDevicePathNodeLength (&Node.Header, sizeof (Node));
  Node.VlanId                     = (UINT16)VlanId;
  EFI_DEVICE_PATH_PROTOCOL *Path  = AppendDevicePathNode (GetHandleDevicePath (Nic), &Node.Header);
  // LocateDevicePath moves the pointer it is given, so a second one is passed and Path is kept for
  // FreePool.
  EFI_DEVICE_PATH_PROTOCOL *Left  = Path;
  EFI_HANDLE                Child = NULL;
  Status = gBS->LocateDevicePath (&gEfiManagedNetworkServiceBindingProtocolGuid, &Left, &Child);
  // LocateDevicePath accepts the handle that matches the longest part of the path, which can be
  // the NIC itself with the VLAN node left over. Only a path used up to its end means the VLAN's
  // child. Left points into Path, so this is read before Path is freed.
  BOOLEAN Whole = !EFI_ERROR (Status) && IsDevicePathEnd (Left);
  FreePool (Path);
  if (!Whole) {
    EfiLibPrint (u"probe: no VLAN %u child (%r)\r\n", (UINT32)VlanId, Status);
    return NULL;
  }
  // Resolve needs the ARP service binding on this handle, so drivers get the chance to bind to the
  // new child first.
  gBS->ConnectController (Child, NULL, NULL, TRUE);
  EfiLibPrint (u"probe: VLAN %u child made\r\n", (UINT32)VlanId);
  return Child;
}

// Waits in steps of 10 ms and drops the remainder: 25 gives 20 ms, and anything under 10 returns
// at once.
VOID
Wait (UINTN Milliseconds)
{
  for (UINTN Step = 0; Step < Milliseconds / 10; Step++) {
    gBS->Stall (10000);
  }
}

// Runs in every probe, since the configured ARP child is also what answers for the station address
// during -serve. Only the part after Configure depends on -resolve. An error returned here makes
// ImageEntryPoint skip sending, media, counting and serving.
EFI_STATUS
Resolve (EFI_HANDLE ImageHandle, EFI_HANDLE Service, const OPTIONS &Options, EFI_ARP_PROTOCOL **ArpOut)
{
  EFI_HANDLE Child  = NULL;
  EFI_STATUS Status = NetLibCreateChild (Service, ImageHandle, &gEfiArpServiceBindingProtocolGuid, &Child);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"probe: no ARP service: %r\r\n", Status);
    return Status;
  }
  // Recorded before anything else can fail, so that a refused configuration still leaves the child
  // to the clean-up.
  Remember (Service, &gEfiArpServiceBindingProtocolGuid, Child);
  EFI_ARP_PROTOCOL *Arp = NULL;
  gBS->HandleProtocol (Child, &gEfiArpProtocolGuid, (VOID **)&Arp);
  // The IPv4 protocol type with 4-byte addresses; the three zeros leave the time-outs and the
  // retry count to the driver's defaults.
  EFI_ARP_CONFIG_DATA Config = { 0x0800, 4, (VOID *)Options.Station, 0, 0, 0 };
  Status                     = Arp->Configure (Arp, &Config);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"probe: ARP configure: %r\r\n", Status);
    return Status;
  }
  *ArpOut = Arp;
  if (!Options.Resolve) {
    return EFI_SUCCESS;
  }
  // Zero is the mark for "no answer", tested below.
  UINT8     Mac[6]   = {};
  EFI_EVENT Resolved = NULL;
  // An event without a notify function, to be polled with CheckEvent.
  gBS->CreateEvent (0, TPL_NOTIFY, NULL, NULL, &Resolved);
  // The first call shows what ARP answers without waiting: success when the address is already
  // known, EFI_NOT_READY when it has to ask on the wire. Only in the second case is the request
  // repeated with an event to wait on.
  Status = Arp->Request (Arp, (VOID *)Options.Target, NULL, Mac);
  EfiLibPrint (u"probe: request without an event: %r\r\n", Status);
  if (Status == EFI_NOT_READY) {
    Status = Arp->Request (Arp, (VOID *)Options.Target, Resolved, Mac);
    // 500 steps of 10 ms, so it gives up after 5 s.
    for (UINTN Step = 0; Step < 500 && gBS->CheckEvent (Resolved) == EFI_NOT_READY; Step++) {
      gBS->Stall (10000);
    }
  }
  gBS->CloseEvent (Resolved);
  UINT8 Zero[6] = {};
  // The event is signaled for a failed request as well, so the address decides: if it is still
  // zero there was no answer.
  if (CompareMem (Mac, Zero, 6) == 0) {
    EfiLibPrint (u"probe: no answer from %d.%d.%d.%d\r\n", Options.Target[0], Options.Target[1], Options.Target[2],
                 Options.Target[3]);
    return EFI_NOT_FOUND;
  }
  EfiLibPrint (u"probe: %d.%d.%d.%d is at %02x:%02x:%02x:%02x:%02x:%02x\r\n", Options.Target[0], Options.Target[1],
               Options.Target[2], Options.Target[3], Mac[0], Mac[1], Mac[2], Mac[3], Mac[4], Mac[5]);
  return EFI_SUCCESS;
}

// The state of one receiving child. The driver holds the address of Token and the event holds that
// of the COUNTER, so it must stay in place until the token is cancelled and the event closed.
struct COUNTER {
  EFI_MANAGED_NETWORK_PROTOCOL         *Mnp = NULL;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN  Token = {};
  UINTN                                 Frames = 0;
  UINTN                                 Foreign = 0;   // frames of another type
  UINT16                                Type = 0;
};

VOID EFIAPI
Counted (EFI_EVENT Event, VOID *Context)
{
  COUNTER *Counter = (COUNTER *)Context;
  // A cancelled token arrives here with EFI_ABORTED and is not posted again, which is what ends
  // the cycle of receive and repost.
  if (Counter->Token.Status == EFI_SUCCESS && Counter->Token.Packet.RxData != NULL) {
    Counter->Frames++;
    // Adds 1 when the comparison is true. It stays 0 as long as the driver's type filter works.
    Counter->Foreign += Counter->Token.Packet.RxData->ProtocolType != Counter->Type;
    // Signaling RecycleEvent gives the frame back to the driver, so RxData is not touched after
    // it.
    gBS->SignalEvent (Counter->Token.Packet.RxData->RecycleEvent);
    // The same token is posted again for the next frame.
    Counter->Mnp->Receive (Counter->Mnp, &Counter->Token);
  }
}

// The result is NULL when the child can't be made or configured. In the second case it is already
// recorded and gets destroyed with the rest.
EFI_MANAGED_NETWORK_PROTOCOL *
NewMnp (EFI_HANDLE ImageHandle, EFI_HANDLE Service, UINT16 Type)
{
  EFI_HANDLE Child = NULL;
  if (EFI_ERROR (NetLibCreateChild (Service, ImageHandle, &gEfiManagedNetworkServiceBindingProtocolGuid, &Child))) {
    return NULL;
  }
  Remember (Service, &gEfiManagedNetworkServiceBindingProtocolGuid, Child);
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = NULL;
  gBS->HandleProtocol (Child, &gEfiManagedNetworkProtocolGuid, (VOID **)&Mnp);
  // What is not set stays zero: no multicast, no promiscuous reception and no time-outs of the
  // child's own.
  EFI_MANAGED_NETWORK_CONFIG_DATA Config = {};
  Config.ProtocolTypeFilter              = Type;
  Config.EnableUnicastReceive            = TRUE;
  Config.EnableBroadcastReceive          = TRUE;
  return EFI_ERROR (Mnp->Configure (Mnp, &Config)) ? NULL : Mnp;
}

VOID
SendFrames (EFI_MANAGED_NETWORK_PROTOCOL *Mnp, UINT16 Type, UINTN Count)
{
  // 46 bytes of payload and the 14-byte header make 60, the Ethernet minimum without its checksum,
  // so the frame needs no padding.
  UINT8                             Payload[46] = { 'l', 'i', 'n', 'k' };
  EFI_MAC_ADDRESS                   Broadcast   = {};
  // HeaderLength and SourceAddress stay zero, so the driver builds the header and puts in its own
  // address.
  EFI_MANAGED_NETWORK_TRANSMIT_DATA TxData      = {};
  SetMem (Broadcast.Addr, 6, 0xFF);
  TxData.DestinationAddress = &Broadcast;
  TxData.ProtocolType       = Type;
  TxData.DataLength         = sizeof (Payload);
  TxData.FragmentCount      = 1;
  TxData.FragmentTable[0]   = { sizeof (Payload), Payload };
  UINTN Sent = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token = {};
    gBS->CreateEvent (0, TPL_NOTIFY, NULL, NULL, &Token.Event);
    Token.Packet.TxData = &TxData;
    // The fifth byte numbers the frames, and starts again at 0 with the 257th.
    Payload[4]          = (UINT8)Index;
    // Only a frame whose token is complete when Transmit returns counts as sent. There is no wait
    // for a later completion.
    if (!EFI_ERROR (Mnp->Transmit (Mnp, &Token)) && Token.Status == EFI_SUCCESS) {
      Sent++;
    }
    gBS->CloseEvent (Token.Event);
  }
  EfiLibPrint (u"probe: sent %u frames of type %04x\r\n", (UINT32)Sent, (UINT32)Type);
}

VOID
PrintMedia (EFI_HANDLE ImageHandle, EFI_HANDLE Service)
{
  // The child is there only for GetModeData, which needs a configured instance to succeed; no
  // token is posted on it.
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = NewMnp (ImageHandle, Service, 0x88B7);
  EFI_SIMPLE_NETWORK_MODE       Mode = {};
  if (Mnp != NULL && !EFI_ERROR (Mnp->GetModeData (Mnp, NULL, &Mode))) {
    EfiLibPrint (u"probe: managed network: %s\r\n", Mode.MediaPresent ? u"media present" : u"no media");
  }
  EFI_ADAPTER_INFORMATION_PROTOCOL *Aip   = NULL;
  EFI_DEVICE_PATH_PROTOCOL         *Path  = GetHandleDevicePath (Service);
  EFI_HANDLE                        Found = NULL;
  // The search goes by device path, so for a VLAN's child it can end at the NIC's handle, whose
  // path is the beginning of the child's.
  if (Path != NULL && !EFI_ERROR (gBS->LocateDevicePath (&gEfiAdapterInformationProtocolGuid, &Path, &Found)) &&
      !EFI_ERROR (gBS->HandleProtocol (Found, &gEfiAdapterInformationProtocolGuid, (VOID **)&Aip))) {
    VOID  *Block = NULL;
    UINTN  Size  = 0;
    if (!EFI_ERROR (Aip->GetInformation (Aip, &gEfiAdapterInfoMediaStateGuid, &Block, &Size))) {
      // MediaState is an EFI_STATUS, which is why %r prints it. GetInformation allocates Block and
      // leaves freeing it to the caller.
      EfiLibPrint (u"probe: adapter information: %r\r\n", ((EFI_ADAPTER_INFO_MEDIA_STATE *)Block)->MediaState);
      FreePool (Block);
    }
  } else {
    EfiLibPrint (u"probe: no adapter information\r\n");
  }
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  OPTIONS Options;
  if (!ParseOptions (ImageHandle, Options)) {
    return EFI_INVALID_PARAMETER;
  }
  // A firmware that loaded the Link driver after its own connect (U-Boot) binds it here.
  UINTN       NicCount = 0;
  EFI_HANDLE *Nics     = NULL;
  if (!EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleNetworkProtocolGuid, NULL, &NicCount, &Nics))) {
    for (UINTN Index = 0; Index < NicCount; Index++) {
      // The result is ignored: whether a NIC is usable shows in FindService, which looks for the
      // protocol the driver installs.
      gBS->ConnectController (Nics[Index], NULL, NULL, TRUE);
    }
    FreePool (Nics);
  }
  EFI_STATUS Status = EFI_SUCCESS;
  EFI_HANDLE Service = FindService (Options.VlanId);
  if (Service == NULL) {
    Status = EFI_NOT_FOUND;
  }
  EFI_ARP_PROTOCOL *Arp = NULL;
  // Status carries the first failure through the steps below, each of which is skipped once it is
  // an error. The printing and clean-up at the end run in either case.
  if (!EFI_ERROR (Status)) {
    Status = Resolve (ImageHandle, Service, Options, &Arp);
  }
  if (!EFI_ERROR (Status) && Options.SendCount > 0) {
    EFI_MANAGED_NETWORK_PROTOCOL *Mnp = NewMnp (ImageHandle, Service, (UINT16)Options.SendType);
    if (Mnp != NULL) {
      SendFrames (Mnp, (UINT16)Options.SendType, Options.SendCount);
    }
  }
  if (!EFI_ERROR (Status) && Options.Media) {
    PrintMedia (ImageHandle, Service);
  }
  // Declared outside the loop, because the tokens posted in it stay with the driver until the
  // Cancel further down.
  COUNTER Counters[2];
  // The loop ends at the first type 0, so with a first type of 0 the second is not counted either.
  for (UINTN Index = 0; !EFI_ERROR (Status) && Index < 2 && Options.CountTypes[Index] != 0; Index++) {
    COUNTER &Counter = Counters[Index];
    Counter.Type     = (UINT16)Options.CountTypes[Index];
    Counter.Mnp      = NewMnp (ImageHandle, Service, Counter.Type);
    if (Counter.Mnp != NULL) {
      // Counted is a signal notification at TPL_CALLBACK, so it can run while Wait stalls at the
      // application level.
      gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Counted, &Counter, &Counter.Token.Event);
      Counter.Mnp->Receive (Counter.Mnp, &Counter.Token);
    }
  }
  // With -count, this is the time in which frames are gathered. Without -serve the totals are
  // printed right after the tokens are posted.
  if (!EFI_ERROR (Status) && Options.Serve > 0) {
    EfiLibPrint (u"probe: serving for %u s\r\n", (UINT32)Options.Serve);
    Wait (Options.Serve * 1000);
  }
  for (UINTN Index = 0; Index < 2; Index++) {
    if (Counters[Index].Mnp != NULL) {
      EfiLibPrint (u"probe: type %04x: %u frames, %u of another type\r\n", (UINT32)Counters[Index].Type, (UINT32)Counters[Index].Frames,
                   (UINT32)Counters[Index].Foreign);
    }
  }
  EfiLibPrint (u"probe: %r\r\n", Status);
  for (UINTN Index = 0; Index < 2; Index++) {
    if (Counters[Index].Mnp != NULL) {
      // Cancel with NULL aborts all of the child's tokens. It has to come before the event is
      // closed, and before Counters goes out of scope.
      Counters[Index].Mnp->Cancel (Counters[Index].Mnp, NULL);
      gBS->CloseEvent (Counters[Index].Token.Event);
    }
  }
  // The children go after their tokens, the newest first.
  while (mMadeCount > 0) {
    MADE &Made = mMade[--mMadeCount];
    NetLibDestroyChild (Made.Service, ImageHandle, Made.Binding, Made.Child);
  }
  FreePool (mWords);
  if (Options.Shutdown) {
    // The probe's status goes along with the shutdown, so the platform can still see the result.
    // ResetSystem does not return.
    gRT->ResetSystem (EfiResetShutdown, Status, 0, NULL);
  }
  return Status;
}
