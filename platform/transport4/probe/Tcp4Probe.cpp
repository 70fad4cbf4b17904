// Tcp4Probe: a test application over TCP4 on the first interface with Dovrik.
//   Tcp4Probe [-static A.B.C.D] (-connect A.B.C.D PORT | -listen PORT) [-send BYTES] [-recv BYTES]
//             [-abort] [-wait SECONDS] [-timeout SECONDS] [-retries N] [-block BYTES] [-vlan ID]
//             [-gateway A.B.C.D] [-shutdown]
// -static gives the interface A.B.C.D/24 (the static policy) and the child that station; a
// child then connects to the peer (-connect) or waits up to -wait seconds (20) for one
// (-listen), sends BYTES of the test pattern, receives BYTES and checks them against it, and
// closes (gracefully, or with -abort a reset). -timeout bounds each wait for data (30 s);
// -retries sets the child's data retries (the retransmissions before it gives up); -block is
// how much one transmit and one receive token carry (64 KiB). -vlan works on VLAN ID of the first
// NIC (made through its VLAN configuration protocol); -gateway adds the child a default route.
// Without TCP4 on the interface (no Transport4 driver loaded) the probe makes the service itself.
//
// The pattern: byte i is (j * j * 7 + j) mod 256 with j = i mod 65521.
#include "platform/transport4/Tcp4Service.h"

#include <Protocol/Ip4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/SimpleNetwork.h>
#include <Protocol/Tcp4.h>
#include <Protocol/VlanConfig.h>
#include <support/DevicePathLib.h>
#include <network/lib/NetLib.h>
#include <platform/probe/ProbeWords.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Runs one TCP connection from the command line and checks the bytes that cross it.
// ImageEntryPoint turns the load options into an Options, and Run finds an interface, makes and
// configures a child and connects or accepts. The connected child then goes through Exchange and
// CloseChild, and everything made on the way is taken down in reverse. Operations that finish
// later share one scheme: a token on the stack whose event runs SetFlag on a local flag, while a
// loop polls the child until the flag is set or time runs out. A token still pending at a timeout
// is cancelled before its event is closed and its stack frame ends.
const CHAR8 *const gEfiCallerBaseName = "Tcp4Probe";

namespace {

constexpr UINTN  kMaxWords   = 32;
constexpr UINT32 kChunk      = 64 * 1024;
// The largest -block. At 64 MiB it fits the UINT32 that Options.Block and the fragment lengths
// use, so the cast in ParseOptions loses nothing.
constexpr UINT64 kMaxBlock   = 64ull << 20;
// The pattern's period in bytes. It is not a multiple of 256, so data that is 64 KiB out of place
// shows up: offset 65536 has j = 15 and holds 1590 mod 256 = 54, while offset 0 holds 0.
constexpr UINT32 kPatternLen = 65521;

// The parsed command line, with the defaults that hold for absent words. It keeps numbers and
// addresses and no pointers into the words. Port serves both -connect and -listen, since
// ParseOptions accepts just one of them. Station is given to the child even without -static, which
// decides only whether the interface is configured with it too.
struct Options {
  UINT8    Station[4] = { 127, 10, 0, 2 };
  BOOLEAN  Static     = FALSE;
  BOOLEAN  Connect    = FALSE;
  UINT8    Remote[4]  = {};
  UINT16   Port       = 0;
  BOOLEAN  Listen     = FALSE;
  UINT64   Send       = 0;
  UINT64   Recv       = 0;
  BOOLEAN  Abort      = FALSE;
  UINTN    Wait       = 20;
  UINTN    Timeout    = 30;
  // Zero means that no TCP option block is handed to the child at all, so the stack's own settings
  // apply.
  UINT32   Retries    = 0;
  UINT32   Block      = kChunk;
  UINT16   Vlan       = 0;
  BOOLEAN  Gateway    = FALSE;
  UINT8    Router[4]  = {};
  BOOLEAN  Shutdown   = FALSE;
};

// Accepts only a whole decimal word from 0 to Limit inclusive. End must have moved, which refuses
// an empty word, and must stand on the terminator, which refuses "12x". NULL gives FALSE, so
// callers can pass the word after the last one without a test of their own. Value may already be
// written when the result is FALSE.
BOOLEAN
ParseNumber (const CHAR16 *Text, UINT64 Limit, UINT64 *Value)
{
  CHAR16 *End = NULL;
  return Text != NULL && StrDecimalToUint64S (Text, &End, Value) == RETURN_SUCCESS && End != Text && *End == 0 &&
         *Value <= Limit;
}

// Fills Out word by word and returns TRUE only when exactly one of -connect and -listen was given.
// An option with a missing or unusable argument matches no branch and ends in the "bad option"
// one: "-listen 0" fails on Value != 0 and is reported there. Words parsed before the failure stay
// in Out, so an earlier -shutdown still counts.
BOOLEAN
ParseOptions (UINTN Count, CHAR16 *Words[], Options *Out)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    const CHAR16 *Word = Words[Index];
    const CHAR16 *Next = Index + 1 < Count ? Words[Index + 1] : NULL;
    UINT64        Value = 0;
    if (StrCmp (Word, u"-static") == 0 && Next != NULL && ProbeParseIp (Next, Out->Station)) {
      Out->Static = TRUE;
      Index++;
    } else if (StrCmp (Word, u"-connect") == 0 && Next != NULL && ProbeParseIp (Next, Out->Remote) && Index + 2 < Count &&
               ParseNumber (Words[Index + 2], 65535, &Value) && Value != 0) {
      Out->Connect = TRUE;
      Out->Port    = (UINT16)Value;
      // Two arguments were used, the address and the port; the loop's own increment then moves
      // past the option itself.
      Index += 2;
    } else if (StrCmp (Word, u"-listen") == 0 && ParseNumber (Next, 65535, &Value) && Value != 0) {
      Out->Listen = TRUE;
      Out->Port   = (UINT16)Value;
      Index++;
    } else if (StrCmp (Word, u"-send") == 0 && ParseNumber (Next, 1ull << 40, &Out->Send)) {
      Index++;
    } else if (StrCmp (Word, u"-recv") == 0 && ParseNumber (Next, 1ull << 40, &Out->Recv)) {
      Index++;
    } else if (StrCmp (Word, u"-wait") == 0 && ParseNumber (Next, 3600, &Value)) {
      Out->Wait = (UINTN)Value;
      Index++;
    } else if (StrCmp (Word, u"-timeout") == 0 && ParseNumber (Next, 3600, &Value)) {
      Out->Timeout = (UINTN)Value;
      Index++;
    } else if (StrCmp (Word, u"-retries") == 0 && ParseNumber (Next, 100, &Value)) {
      Out->Retries = (UINT32)Value;
      Index++;
    } else if (StrCmp (Word, u"-block") == 0 && ParseNumber (Next, kMaxBlock, &Value) && Value != 0) {
      Out->Block = (UINT32)Value;
      Index++;
    } else if (StrCmp (Word, u"-vlan") == 0 && ParseNumber (Next, 4094, &Value) && Value != 0) {
      Out->Vlan = (UINT16)Value;
      Index++;
    } else if (StrCmp (Word, u"-gateway") == 0 && Next != NULL && ProbeParseIp (Next, Out->Router)) {
      Out->Gateway = TRUE;
      Index++;
    } else if (StrCmp (Word, u"-abort") == 0) {
      Out->Abort = TRUE;
    } else if (StrCmp (Word, u"-shutdown") == 0) {
      Out->Shutdown = TRUE;
    } else if (Word[0] == u'-') {
      EfiLibPrint (u"tcp4probe: bad option %s\r\n", Word);
      return FALSE;
    }
  }
  // Both FALSE (no mode chosen) and both TRUE (two modes) are refused here without a message of
  // their own; the caller prints the usage.
  return Out->Connect != Out->Listen;
}

// The network statuses by name (the print library knows the others).
const CHAR16 *
NetworkStatus (EFI_STATUS Status)
{
  switch (Status) {
    case EFI_NETWORK_UNREACHABLE: return u"Network Unreachable";
    case EFI_HOST_UNREACHABLE:    return u"Host Unreachable";
    case EFI_CONNECTION_FIN:      return u"Connection Fin";
    case EFI_CONNECTION_RESET:    return u"Connection Reset";
    case EFI_CONNECTION_REFUSED:  return u"Connection Refused";
    default:                      return NULL;
  }
}

// Prints a status under the name NetworkStatus has for it, and leaves the rest to the print
// library's %r. A new network status needs a case in NetworkStatus to be printed by name.
VOID
Report (const CHAR16 *What, EFI_STATUS Status)
{
  const CHAR16 *Name = NetworkStatus (Status);
  if (Name != NULL) {
    EfiLibPrint (u"tcp4probe: %s: %s\r\n", What, Name);
  } else {
    EfiLibPrint (u"tcp4probe: %s: %r\r\n", What, Status);
  }
}

// The notify function of each token event here. Context is the address of a local BOOLEAN, so the
// event has to be closed before that variable goes out of scope. The flag is volatile because it
// changes behind the back of the loop that reads it.
VOID EFIAPI
SetFlag (EFI_EVENT, VOID *Context)
{
  *(volatile BOOLEAN *)Context = TRUE;
}

// Polls the child until Flag is set or Seconds pass.
BOOLEAN
WaitFor (EFI_TCP4_PROTOCOL *Tcp, volatile BOOLEAN *Flag, UINTN Seconds)
{
  // One step is a poll and a stall of 1 ms, so 20 seconds are 20000 steps. The time spent inside
  // Poll is not counted, which makes Seconds a lower bound for a full wait. With 0 seconds there
  // is no poll, and the result is the flag as it stands.
  for (UINTN Step = 0; Step < Seconds * 1000 && !*Flag; Step++) {
    Tcp->Poll (Tcp);
    // Looks again because Poll itself may have completed the token; the last stall is then saved.
    if (!*Flag) {
      gBS->Stall (1000);
    }
  }
  return *Flag;
}

// The pattern from stream offset Offset into Buffer.
VOID
FillPattern (UINT8 *Buffer, UINT32 Length, UINT64 Offset)
{
  // Starts within the period, so a block can begin at any stream offset and still continue the
  // block before it.
  UINT32 J = (UINT32)(Offset % kPatternLen);
  for (UINT32 Index = 0; Index < Length; Index++) {
    // J * J * 7 can exceed 32 bits and wrap, but the low 8 bits stay right because 256 divides
    // 2^32. J = 3 gives 66, and J = 65520 gives 240, after which the pattern starts again at 0.
    Buffer[Index] = (UINT8)(J * J * 7 + J);
    if (++J == kPatternLen) {
      J = 0;
    }
  }
}

// Where Buffer first differs from the pattern at Offset, or Length.
UINT32
CheckPattern (const UINT8 *Buffer, UINT32 Length, UINT64 Offset)
{
  UINT32 J = (UINT32)(Offset % kPatternLen);
  for (UINT32 Index = 0; Index < Length; Index++) {
    // This must be the same formula, cast and wrap as in FillPattern; a change to one without the
    // other makes every transfer look corrupt.
    if (Buffer[Index] != (UINT8)(J * J * 7 + J)) {
      return Index;
    }
    if (++J == kPatternLen) {
      J = 0;
    }
  }
  return Length;
}

// Sends Send bytes and receives Recv bytes at the same time, one transmit and one receive
// outstanding; prints what happened.
EFI_STATUS
Exchange (EFI_TCP4_PROTOCOL *Tcp, const Options &Opt)
{
  // Each direction has its own block, since a transmit and a receive may be pending together and
  // the stack may use both buffers until their tokens complete.
  UINT8 *Out = (UINT8 *)AllocatePool (Opt.Block);
  UINT8 *In  = (UINT8 *)AllocatePool (Opt.Block);
  if (Out == NULL || In == NULL) {
    EfiLibPrint (u"tcp4probe: no memory for blocks of %u bytes\r\n", Opt.Block);
    if (Out != NULL) {
      FreePool (Out);
    }
    if (In != NULL) {
      FreePool (In);
    }
    return EFI_OUT_OF_RESOURCES;
  }
  volatile BOOLEAN  Sent = FALSE, Got = FALSE;
  EFI_TCP4_IO_TOKEN TxToken = {}, RxToken = {};
  gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlag, (VOID *)&Sent, &TxToken.CompletionToken.Event);
  gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlag, (VOID *)&Got, &RxToken.CompletionToken.Event);
  EFI_TCP4_TRANSMIT_DATA TxData = {};
  EFI_TCP4_RECEIVE_DATA  RxData = {};
  TxToken.Packet.TxData = &TxData;
  RxToken.Packet.RxData = &RxData;
  UINT64     Sent64 = 0, Got64 = 0;
  BOOLEAN    TxBusy = FALSE, RxBusy = FALSE, Bad = FALSE;
  EFI_STATUS Status = EFI_SUCCESS;
  // Counts rounds in a row without a completion. Any completed token sets it back, so -timeout
  // bounds a standstill and not the length of the whole transfer.
  UINTN      Idle   = 0;
  // Sent64 grows only on completion, and TxBusy keeps the loop going for a transmit still under
  // way. A pattern mismatch ends the receiving but lets the sending finish. With neither -send nor
  // -recv the body does not run at all.
  while ((Sent64 < Opt.Send || TxBusy || (Got64 < Opt.Recv && !Bad)) && !EFI_ERROR (Status)) {
    if (!TxBusy && Sent64 < Opt.Send) {
      // The last block is the remainder: 100000 bytes in blocks of 65536 go out as 65536 and then
      // 34464.
      UINT32 Length = (UINT32)MIN ((UINT64)Opt.Block, Opt.Send - Sent64);
      FillPattern (Out, Length, Sent64);
      TxData.Push          = TRUE;
      TxData.DataLength    = Length;
      TxData.FragmentCount = 1;
      TxData.FragmentTable[0].FragmentLength = Length;
      TxData.FragmentTable[0].FragmentBuffer = Out;
      // Cleared before the call, because the token may complete inside Transmit; clearing it
      // afterwards could wipe out that signal and leave the loop waiting.
      Sent   = FALSE;
      Status = Tcp->Transmit (Tcp, &TxToken);
      if (EFI_ERROR (Status)) {
        Report (u"transmit", Status);
        break;
      }
      TxBusy = TRUE;
    }
    if (!RxBusy && Got64 < Opt.Recv && !Bad) {
      UINT32 Length = (UINT32)MIN ((UINT64)Opt.Block, Opt.Recv - Got64);
      // Receive reports the count it got in these same length fields, so each request has to set
      // the full size again. Otherwise one short receive would shrink the ones that follow.
      RxData = {};
      RxData.DataLength    = Length;
      RxData.FragmentCount = 1;
      RxData.FragmentTable[0].FragmentLength = Length;
      RxData.FragmentTable[0].FragmentBuffer = In;
      Got    = FALSE;
      Status = Tcp->Receive (Tcp, &RxToken);
      if (EFI_ERROR (Status)) {
        Report (u"receive", Status);
        break;
      }
      RxBusy = TRUE;
    }
    Tcp->Poll (Tcp);
    BOOLEAN Progress = FALSE;
    if (TxBusy && Sent) {
      TxBusy   = FALSE;
      Progress = TRUE;
      Status   = TxToken.CompletionToken.Status;
      if (EFI_ERROR (Status)) {
        Report (u"transmit completed", Status);
        break;
      }
      // DataLength still holds what was asked for in this transmit, and the next FillPattern
      // starts from the new total. Out is not refilled before this point, since TxBusy holds the
      // next transmit back.
      Sent64 += TxData.DataLength;
    }
    if (RxBusy && Got) {
      RxBusy   = FALSE;
      Progress = TRUE;
      Status   = RxToken.CompletionToken.Status;
      if (EFI_ERROR (Status)) {
        Report (u"receive completed", Status);
        break;
      }
      // A receive may complete with less than a full block. Only this many bytes of In are fresh,
      // and the next request asks for what is then still missing.
      UINT32 Length = RxData.FragmentTable[0].FragmentLength;
      UINT32 Good   = CheckPattern (In, Length, Got64);
      if (Good != Length) {
        // Got64 is still the offset of this block's first byte, so the sum is the position in the
        // whole stream: 65536 received before and a difference at index 10 print 65546.
        EfiLibPrint (u"tcp4probe: pattern mismatch at byte %lu\r\n", Got64 + Good);
        Bad = TRUE;
      }
      Got64 += Length;
    }
    if (Progress) {
      Idle = 0;
    } else {
      gBS->Stall (200);
      // 5000 stalls of 200 microseconds make one second, so the default of 30 gives up after
      // 150000 idle rounds. The error status then ends the loop.
      if (++Idle >= Opt.Timeout * 5000) {
        EfiLibPrint (u"tcp4probe: no progress for %u s\r\n", (UINT32)Opt.Timeout);
        Status = EFI_TIMEOUT;
      }
    }
  }
  // Reached with a busy token after an error or a timeout. NULL cancels everything pending, which
  // has to happen before the events are closed and the buffers freed, because the tokens refer to
  // both.
  if (TxBusy || RxBusy) {
    Tcp->Cancel (Tcp, NULL);
  }
  gBS->CloseEvent (TxToken.CompletionToken.Event);
  gBS->CloseEvent (RxToken.CompletionToken.Event);
  FreePool (Out);
  FreePool (In);
  EfiLibPrint (u"tcp4probe: sent %lu bytes\r\n", Sent64);
  if (Opt.Recv != 0) {
    EfiLibPrint (u"tcp4probe: received %lu bytes, pattern %s\r\n", Got64, Bad ? u"wrong" : u"ok");
  }
  // Wrong data outranks a transport error, so a mismatch is reported even if the connection failed
  // as well.
  return Bad ? EFI_CRC_ERROR : Status;
}

// Closes the connection gracefully or with a reset, and polls for up to Seconds until the token
// completes. The result is the token's status, the error of Close itself, or EFI_TIMEOUT. The
// child stays in existence; Run destroys it.
EFI_STATUS
CloseChild (EFI_TCP4_PROTOCOL *Tcp, BOOLEAN Abort, UINTN Seconds)
{
  volatile BOOLEAN     Closed = FALSE;
  EFI_TCP4_CLOSE_TOKEN Token  = {};
  Token.AbortOnClose = Abort;
  gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlag, (VOID *)&Closed, &Token.CompletionToken.Event);
  EFI_STATUS Status = Tcp->Close (Tcp, &Token);
  if (!EFI_ERROR (Status)) {
    // Read before the first poll, so it tells whether the token completed during Close itself.
    // WaitFor would hide the difference.
    BOOLEAN AtOnce = Closed;
    if (WaitFor (Tcp, &Closed, Seconds)) {
      Status = Token.CompletionToken.Status;
    } else {
      Status = EFI_TIMEOUT;
      Tcp->Cancel (Tcp, NULL);
    }
    if (Abort) {
      EfiLibPrint (u"tcp4probe: abort %s\r\n", AtOnce ? u"completed at once" : u"completed later");
    }
  }
  Report (u"close", Status);
  gBS->CloseEvent (Token.CompletionToken.Event);
  return Status;
}

// The handle of VLAN Id on the first NIC with the VLAN configuration protocol, made there and
// connected; NULL when that fails.
EFI_HANDLE
MakeVlan (UINT16 Id)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiVlanConfigProtocolGuid, NULL, &Count, &Handles)) ||
      Count == 0) {
    EfiLibPrint (u"tcp4probe: no NIC with VLANs\r\n");
    return NULL;
  }
  EFI_HANDLE                Nic  = Handles[0];
  EFI_VLAN_CONFIG_PROTOCOL *Vlan = NULL;
  // Only the buffer goes; the handle copied into Nic stays valid without it.
  FreePool (Handles);
  EFI_STATUS Status = gBS->HandleProtocol (Nic, &gEfiVlanConfigProtocolGuid, (VOID **)&Vlan);
  if (!EFI_ERROR (Status)) {
    Status = Vlan->Set (Vlan, Id, 0);
  }
  EfiLibPrint (u"tcp4probe: VLAN %u: %r\r\n", (UINT32)Id, Status);
  if (EFI_ERROR (Status)) {
    return NULL;
  }
  VLAN_DEVICE_PATH Node = {};
  Node.Header.Type    = MESSAGING_DEVICE_PATH;
  Node.Header.SubType = MSG_VLAN_DP;
  SetDevicePathNodeLength (&Node.Header, sizeof (Node));
  Node.VlanId = Id;
  // The VLAN's own handle is searched for by its path, which is the NIC's path with a VLAN node
  // for Id at the end. AppendDevicePathNode builds a new path, hence the FreePool below.
  EFI_DEVICE_PATH_PROTOCOL *Path  = AppendDevicePathNode (GetHandleDevicePath (Nic), &Node.Header);
  EFI_DEVICE_PATH_PROTOCOL *Left  = Path;
  EFI_HANDLE                Child = NULL;
  Status = Path != NULL ? gBS->LocateDevicePath (&gEfiManagedNetworkServiceBindingProtocolGuid, &Left, &Child)
                        : EFI_OUT_OF_RESOURCES;
  // LocateDevicePath settles for the longest match, which could be the untagged NIC, and leaves
  // Left at what it did not match. Only an empty rest means the VLAN itself was found. Left points
  // into Path, so this has to be worked out before Path is freed.
  BOOLEAN Whole = !EFI_ERROR (Status) && IsDevicePathEnd (Left);
  if (Path != NULL) {
    FreePool (Path);
  }
  if (!Whole) {
    return NULL;
  }
  gBS->ConnectController (Child, NULL, NULL, TRUE);
  return Child;
}

// The interface's handle (Dovrik's IP4 service binding), after connecting every NIC.
EFI_HANDLE
FindInterface ()
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  // The order matters: connecting the simple network handles can create the managed network ones,
  // which the second round then finds. A layer without handles is skipped.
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
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiIp4Config2ProtocolGuid, NULL, &Count, &Handles)) ||
      Count == 0) {
    return NULL;
  }
  // The first handle with the IPv4 configuration protocol wins; with several interfaces the order
  // of the handle buffer decides.
  EFI_HANDLE Interface = Handles[0];
  FreePool (Handles);
  return Interface;
}

// Gives the interface Station with a /24 mask. The static policy has to come first, since a manual
// address is refused while the DHCP policy is in force. The first failure is kept and skips the
// address. Run prints the result but goes on whatever it is.
EFI_STATUS
SetStatic (EFI_HANDLE Interface, const UINT8 Station[4])
{
  EFI_IP4_CONFIG2_PROTOCOL *Config = NULL;
  EFI_STATUS Status = gBS->HandleProtocol (Interface, &gEfiIp4Config2ProtocolGuid, (VOID **)&Config);
  EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyStatic;
  if (!EFI_ERROR (Status)) {
    Status = Config->SetData (Config, Ip4Config2DataTypePolicy, sizeof (Policy), &Policy);
  }
  EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual = {};
  CopyMem (Manual.Address.Addr, Station, 4);
  Manual.SubnetMask = { { 255, 255, 255, 0 } };
  if (!EFI_ERROR (Status)) {
    Status = Config->SetData (Config, Ip4Config2DataTypeManualAddress, sizeof (Manual), &Manual);
  }
  return Status;
}

// Carries out the whole test on one interface and returns the first failure. After the child is
// created, each step runs only while Status is good, which also keeps Tcp from being used while it
// is still NULL. The code that destroys the children and the service is reached on every path from
// there on.
EFI_STATUS
Run (EFI_HANDLE ImageHandle, const Options &Opt)
{
  EFI_HANDLE Interface = FindInterface ();
  if (Interface != NULL && Opt.Vlan != 0) {
    Interface = MakeVlan (Opt.Vlan);
    EFI_IP4_CONFIG2_PROTOCOL *Config = NULL;
    // The VLAN handle has to carry its own IPv4 configuration. Without it the probe stops here and
    // does not fall back to the untagged interface.
    if (Interface != NULL &&
        EFI_ERROR (gBS->HandleProtocol (Interface, &gEfiIp4Config2ProtocolGuid, (VOID **)&Config))) {
      Interface = NULL;
    }
  }
  if (Interface == NULL) {
    EfiLibPrint (u"tcp4probe: no IPv4 interface\r\n");
    return EFI_NOT_FOUND;
  }
  if (Opt.Static) {
    EfiLibPrint (u"tcp4probe: static address: %r\r\n", SetStatic (Interface, Opt.Station));
  }
  EFI_SERVICE_BINDING_PROTOCOL *Binding = NULL;
  // Stays NULL when the interface already offers TCP4, and so decides at the end whether there is
  // a service to destroy.
  Tcp4Service                  *Own     = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (Interface, &gEfiTcp4ServiceBindingProtocolGuid, (VOID **)&Binding))) {
    EFI_STATUS Status = Tcp4ServiceCreate (ImageHandle, Interface, &Own, &Binding);
    EfiLibPrint (u"tcp4probe: no TCP4 on the interface, the probe's own: %r\r\n", Status);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  EFI_HANDLE         Child = NULL;
  EFI_TCP4_PROTOCOL *Tcp   = NULL;
  EFI_STATUS         Status = Binding->CreateChild (Binding, &Child);
  if (!EFI_ERROR (Status)) {
    Status = gBS->HandleProtocol (Child, &gEfiTcp4ProtocolGuid, (VOID **)&Tcp);
  }
  EFI_TCP4_OPTION      Option = {};
  Option.ReceiveBufferSize   = 0x200000;
  Option.SendBufferSize      = 0x200000;
  Option.DataRetries         = Opt.Retries;
  Option.EnableWindowScaling = TRUE;
  EFI_TCP4_CONFIG_DATA Config = {};
  Config.TimeToLive    = 64;
  // The option block counts only with -retries. Without it the 2 MiB buffers and the window
  // scaling set above are not asked for either.
  Config.ControlOption = Opt.Retries != 0 ? &Option : NULL;
  CopyMem (Config.AccessPoint.StationAddress.Addr, Opt.Station, 4);
  Config.AccessPoint.SubnetMask = { { 255, 255, 255, 0 } };
  Config.AccessPoint.ActiveFlag = Opt.Connect;
  if (Opt.Connect) {
    CopyMem (Config.AccessPoint.RemoteAddress.Addr, Opt.Remote, 4);
    // StationPort stays 0 on the connecting side, which leaves the choice of a local port to the
    // stack. The listening side sets only its own port, and its zero remote address and port
    // accept any peer.
    Config.AccessPoint.RemotePort = Opt.Port;
  } else {
    Config.AccessPoint.StationPort = Opt.Port;
  }
  if (!EFI_ERROR (Status)) {
    Status = Tcp->Configure (Tcp, &Config);
    EfiLibPrint (u"tcp4probe: configure: %r\r\n", Status);
  }
  if (!EFI_ERROR (Status) && Opt.Gateway) {
    EFI_IPv4_ADDRESS Any = {}, Router;
    CopyMem (Router.Addr, Opt.Router, 4);
    // FALSE adds the route. An all-zero address with an all-zero mask matches every destination,
    // which makes it the default route.
    Status = Tcp->Routes (Tcp, FALSE, &Any, &Any, &Router);
    EfiLibPrint (u"tcp4probe: default route: %r\r\n", Status);
  }
  if (!EFI_ERROR (Status)) {
    EFI_IP4_MODE_DATA Ip4Mode = {};
    if (!EFI_ERROR (Tcp->GetModeData (Tcp, NULL, NULL, &Ip4Mode, NULL, NULL))) {
      EfiLibPrint (u"tcp4probe: MaxPacketSize %u\r\n", Ip4Mode.MaxPacketSize);
    }
  }
  // The child that carries the data. When connecting it is Tcp itself and PeerHandle stays NULL;
  // when listening it becomes the new child. That keeps the cleanup from destroying one child
  // twice.
  EFI_TCP4_PROTOCOL *Peer       = Tcp;
  EFI_HANDLE         PeerHandle = NULL;
  if (!EFI_ERROR (Status) && Opt.Connect) {
    volatile BOOLEAN          Done  = FALSE;
    EFI_TCP4_CONNECTION_TOKEN Token = {};
    gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlag, (VOID *)&Done, &Token.CompletionToken.Event);
    Status = Tcp->Connect (Tcp, &Token);
    if (!EFI_ERROR (Status)) {
      Status = WaitFor (Tcp, &Done, Opt.Wait) ? Token.CompletionToken.Status : EFI_TIMEOUT;
      if (!Done) {
        // Token and Done live in this block, so a connect still pending must be withdrawn before
        // the block ends.
        Tcp->Cancel (Tcp, NULL);
      }
    }
    Report (u"connect", Status);
    gBS->CloseEvent (Token.CompletionToken.Event);
  } else if (!EFI_ERROR (Status)) {
    volatile BOOLEAN      Done  = FALSE;
    EFI_TCP4_LISTEN_TOKEN Token = {};
    gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlag, (VOID *)&Done, &Token.CompletionToken.Event);
    Status = Tcp->Accept (Tcp, &Token);
    EfiLibPrint (u"tcp4probe: listening on port %u\r\n", (UINT32)Opt.Port);
    if (!EFI_ERROR (Status)) {
      Status = WaitFor (Tcp, &Done, Opt.Wait) ? Token.CompletionToken.Status : EFI_TIMEOUT;
      if (!Done) {
        Tcp->Cancel (Tcp, NULL);
      }
    }
    if (!EFI_ERROR (Status)) {
      // Accept delivers the connection as a separate child, while Tcp goes on as the listener. The
      // probe owns that child from here on and has to destroy it, even if its protocol can't be
      // opened.
      PeerHandle = Token.NewChildHandle;
      Status     = gBS->HandleProtocol (PeerHandle, &gEfiTcp4ProtocolGuid, (VOID **)&Peer);
      EFI_TCP4_CONFIG_DATA Mode = {};
      if (!EFI_ERROR (Status) && !EFI_ERROR (Peer->GetModeData (Peer, NULL, &Mode, NULL, NULL, NULL))) {
        const UINT8 *From = Mode.AccessPoint.RemoteAddress.Addr;
        EfiLibPrint (u"tcp4probe: accepted %u.%u.%u.%u:%u\r\n", (UINT32)From[0], (UINT32)From[1], (UINT32)From[2],
                     (UINT32)From[3], (UINT32)Mode.AccessPoint.RemotePort);
      }
    }
    Report (u"accept", Status);
    gBS->CloseEvent (Token.CompletionToken.Event);
  }
  if (!EFI_ERROR (Status)) {
    Status = Exchange (Peer, Opt);
    // The connection is closed even when the exchange failed. The exchange's error is the one
    // kept, and the close status counts only after a good exchange.
    EFI_STATUS Closed = CloseChild (Peer, Opt.Abort, Opt.Timeout);
    if (!EFI_ERROR (Status)) {
      Status = Closed;
    }
  }
  // The accepted child goes first, then the one made here, and the probe's own service last,
  // because Binding belongs to that service and is still needed for both children.
  if (PeerHandle != NULL) {
    Binding->DestroyChild (Binding, PeerHandle);
  }
  if (Child != NULL) {
    Binding->DestroyChild (Binding, Child);
  }
  if (Own != NULL) {
    Tcp4ServiceDestroy (Own);
  }
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *)
{
  CHAR16 *Text = NULL;
  CHAR16 *Words[kMaxWords];
  UINTN   Count = ProbeSplitWords (ImageHandle, &Text, Words, kMaxWords);
  Options Opt;
  EFI_STATUS Status;
  if (!ParseOptions (Count, Words, &Opt)) {
    EfiLibPrint (u"tcp4probe: usage: Tcp4Probe [-static IP] (-connect IP PORT | -listen PORT) [-send N] [-recv N] [-abort]\r\n");
    Status = EFI_INVALID_PARAMETER;
  } else {
    Status = Run (ImageHandle, Opt);
  }
  // Freed only after parsing and the run are over, since the word list was split out of this text.
  if (Text != NULL) {
    FreePool (Text);
  }
  Report (u"done", Status);
  if (Opt.Shutdown) {
    gRT->ResetSystem (EfiResetShutdown, Status, 0, NULL);
  }
  return Status;
}
