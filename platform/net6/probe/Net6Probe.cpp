// Net6Probe: a test application over Net6 on the first interface with the IPv6 configuration.
//   Net6Probe [-tcp6 ADDRESS PORT BYTES] [-ping6 ADDRESS] [-dhcp6] [-dns6 NAME SERVER] [-serve SECONDS]
//             [-shutdown]
// -tcp6 first configures a TCP6 child at once (EFI_NO_MAPPING while duplicate address detection
// runs), then again with polls until it is accepted, connects to ADDRESS:PORT, sends BYTES bytes
// of a pattern (in chunks, each received back before the next) and checks that the same bytes
// come back, then closes.
// Waits (at most 10 s) until the interface has a valid address and prints it, then: -ping6 sends
// three echo requests to ADDRESS through an IP6 child (the checksum left to it); -dhcp6 sends
// an information request for the DNS servers and the boot file URL and prints the reply's
// options; -dns6 makes SERVER the interface's DNS server and looks NAME up through a DNS6 child;
// -serve lets the machine run so that a peer can talk to it; -shutdown turns the machine off.
#include <Protocol/Dhcp6.h>
#include <Protocol/DevicePath.h>
#include <Protocol/Dns6.h>
#include <Protocol/Tcp6.h>
#include <Protocol/Ip6Config.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleNetwork.h>
#include <network/lib/NetLib.h>
#include <support/DevicePathLib.h>
#include <support/NetworkLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// EDK II library code refers to this symbol, which the EDK II build would otherwise generate.
const CHAR8 *const gEfiCallerBaseName = "Net6Probe";

namespace {

constexpr UINTN kMaxWords = 16;

// Word points into Text of the same structure, so it is passed by reference; the pointers in a
// copy would still lead to the original.
struct Words {
  CHAR16 Text[256];
  CHAR16 *Word[kMaxWords];
  UINTN   Count;
};

// The load options split at blanks (hostfw puts the image's name first, U-Boot does not).
VOID
SplitOptions (EFI_HANDLE ImageHandle, Words *Out)
{
  // Zeroing also sets the result of the early return (no words) and the terminator behind the last
  // word.
  ZeroMem (Out, sizeof (*Out));
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      Image->LoadOptions == NULL) {
    return;
  }
  // LoadOptionsSize counts bytes. 600 bytes are 300 characters, cut to 255 so that Text[255] stays
  // the terminating zero.
  const UINTN Length = MIN (Image->LoadOptionsSize / sizeof (CHAR16), (UINTN)255);
  CopyMem (Out->Text, Image->LoadOptions, Length * sizeof (CHAR16));
  BOOLEAN InWord = FALSE;
  for (UINTN Index = 0; Index < Length && Out->Text[Index] != 0; Index++) {
    // Each blank becomes the end of the word before it, and a word starts at the first other
    // character after one, so several blanks in a row make no empty words. Words past the
    // sixteenth are dropped.
    if (Out->Text[Index] == u' ') {
      Out->Text[Index] = 0;
      InWord           = FALSE;
    } else if (!InWord && Out->Count < kMaxWords) {
      Out->Word[Out->Count++] = &Out->Text[Index];
      InWord                  = TRUE;
    }
  }
}

// Gives the word Offset places behind the first exact match of Flag, or NULL if the flag is
// missing or too few words follow. With "-dns6 host server", Offset 1 gives "host", 2 gives
// "server" and 3 gives NULL.
const CHAR16 *
After (const Words &Options, const CHAR16 *Flag, UINTN Offset)
{
  for (UINTN Index = 0; Index + Offset < Options.Count; Index++) {
    if (StrCmp (Options.Word[Index], Flag) == 0) {
      return Options.Word[Index + Offset];
    }
  }
  return NULL;
}

// Offset 0 returns the flag itself, so the test works for a flag in the last place too.
BOOLEAN
Has (const Words &Options, const CHAR16 *Flag)
{
  return After (Options, Flag, 0) != NULL;
}

// RFC 5952 text: lower-case groups, the longest run of two or more zero groups as "::".
VOID
Ip6Text (const EFI_IPv6_ADDRESS &Address, CHAR16 *Text, UINTN Size)
{
  UINT16 Groups[8];
  for (UINTN Index = 0; Index < 8; Index++) {
    // The address is in network byte order: the bytes 0x20 0x01 make the group 0x2001.
    Groups[Index] = (UINT16)(Address.Addr[2 * Index] << 8 | Address.Addr[2 * Index + 1]);
  }
  INTN BestStart = -1, BestLength = 0;
  for (INTN Index = 0; Index < 8;) {
    INTN Run = 0;
    while (Index + Run < 8 && Groups[Index + Run] == 0) {
      Run++;
    }
    // The strict comparison keeps the first of two equally long runs, and a single zero group is
    // not shortened: 2001:db8:0:0:1:0:0:1 becomes 2001:db8::1:0:0:1.
    if (Run > BestLength && Run >= 2) {
      BestStart  = Index;
      BestLength = Run;
    }
    Index += Run == 0 ? 1 : Run;
  }
  UINTN At = 0;
  Text[0]  = 0;
  for (INTN Index = 0; Index < 8; Index++) {
    if (Index == BestStart) {
      At += UnicodeFormatPrint (Text + At, Size - At * sizeof (CHAR16), u"::");
      // Goes to the last group of the run; the loop's own step then leaves it.
      Index += BestLength - 1;
      continue;
    }
    // No colon before the first group or right after "::", which brings its own. For fe80::1 the
    // run starts at 1 with length 6: group 0 prints "fe80", the run "::", and group 7 equals 1 +
    // 6, so "1" follows without a colon. Without a run the sum is -1, which no index equals.
    const BOOLEAN Colon = Index != 0 && Index != BestStart + BestLength;
    if (Colon) {
      At += UnicodeFormatPrint (Text + At, Size - At * sizeof (CHAR16), u":%x", (UINT32)Groups[Index]);
    } else {
      At += UnicodeFormatPrint (Text + At, Size - At * sizeof (CHAR16), u"%x", (UINT32)Groups[Index]);
    }
  }
  // PrintLib's %x writes upper-case digits, so they are lowered afterwards.
  for (CHAR16 *Char = Text; *Char != 0; Char++) {
    if (*Char >= u'A' && *Char <= u'F') {
      *Char = (CHAR16)(*Char + (u'a' - u'A'));
    }
  }
}

// Takes the first handle that carries the IPv6 configuration. The same handle then serves as the
// controller on which all test children are created. *Config keeps the caller's NULL if the
// protocol can't be fetched, so the caller checks both results.
EFI_HANDLE
FindInterface (EFI_IP6_CONFIG_PROTOCOL **Config)
{
  EFI_HANDLE *Handles = NULL;
  UINTN       Count   = 0;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiIp6ConfigProtocolGuid, NULL, &Count, &Handles)) ||
      Count == 0) {
    return NULL;
  }
  EFI_HANDLE Handle = Handles[0];
  FreePool (Handles);
  gBS->HandleProtocol (Handle, &gEfiIp6ConfigProtocolGuid, (VOID **)Config);
  return Handle;
}

// Waits for a valid address; prints the interface's name, first address and routes.
BOOLEAN
WaitForAddress (EFI_IP6_CONFIG_PROTOCOL *Config)
{
  // 1000 steps of 10 ms make the 10 s limit, not counting the time spent in the calls.
  for (UINTN Step = 0; Step < 1000; Step++) {
    // A size of 0 asks for the length needed, which varies with the addresses and routes. It is
    // asked for anew in each step because the lists can grow while the interface comes up.
    UINTN Size = 0;
    if (Config->GetData (Config, Ip6ConfigDataTypeInterfaceInfo, &Size, NULL) == EFI_BUFFER_TOO_SMALL) {
      auto *Info = static_cast<EFI_IP6_CONFIG_INTERFACE_INFO *> (AllocateZeroPool (Size));
      if (Info != NULL && !EFI_ERROR (Config->GetData (Config, Ip6ConfigDataTypeInterfaceInfo, &Size, Info)) &&
          Info->AddressInfoCount != 0) {
        // The longest text, eight groups of four digits with seven colons, has 39 characters and a
        // terminator, so 48 are enough.
        CHAR16 Text[48];
        Ip6Text (Info->AddressInfo[0].Address, Text, sizeof (Text));
        EfiLibPrint (u"net6probe: %s %s/%u, %u routes\r\n", Info->Name, Text, (UINT32)Info->AddressInfo[0].PrefixLength,
                     Info->RouteCount);
        FreePool (Info);
        return TRUE;
      }
      FreePool (Info);
    }
    gBS->Stall (10000);
  }
  EfiLibPrint (u"net6probe: no valid address\r\n");
  return FALSE;
}

// Called by the DHCPv6 driver for a reply to the information request. EFI_SUCCESS ends the
// exchange, EFI_NOT_READY makes the driver go on waiting for another reply.
EFI_STATUS EFIAPI
OnReply (EFI_DHCP6_PROTOCOL *Dhcp6, VOID *, EFI_DHCP6_PACKET *Packet)
{
  UINT32 Count = 0;
  // Without a list Parse only counts: EFI_BUFFER_TOO_SMALL means there are options and Count holds
  // their number. The second call fills the array of pointers.
  if (Dhcp6->Parse (Dhcp6, Packet, &Count, NULL) != EFI_BUFFER_TOO_SMALL) {
    EfiLibPrint (u"net6probe: dhcp6: a reply without options\r\n");
    return EFI_NOT_READY;
  }
  auto **List = static_cast<EFI_DHCP6_PACKET_OPTION **> (AllocateZeroPool (Count * sizeof (VOID *)));
  if (List == NULL || EFI_ERROR (Dhcp6->Parse (Dhcp6, Packet, &Count, List))) {
    FreePool (List);
    return EFI_NOT_READY;
  }
  EfiLibPrint (u"net6probe: dhcp6: reply with %u options\r\n", Count);
  for (UINT32 Index = 0; Index < Count; Index++) {
    // An option is a two-byte code, a two-byte length and the data, in network byte order, so it
    // is read bytewise. 00 17 00 20 is code 23 with 32 bytes of data.
    const UINT8 *Header = reinterpret_cast<const UINT8 *> (List[Index]);
    const UINT16 Code   = (UINT16)(Header[0] << 8 | Header[1]);
    const UINT16 Length = (UINT16)(Header[2] << 8 | Header[3]);
    if (Code == 23) {
      // Option 23 is a list of DNS server addresses of 16 bytes each. Only whole ones are read: a
      // length of 32 gives two servers, 40 also gives two and leaves the last 8 bytes.
      for (UINT16 At = 0; At + 16 <= Length; At += 16) {
        EFI_IPv6_ADDRESS Server;
        CopyMem (&Server, Header + 4 + At, 16);
        CHAR16 Text[48];
        Ip6Text (Server, Text, sizeof (Text));
        EfiLibPrint (u"net6probe: dhcp6: dns server %s\r\n", Text);
      }
    } else if (Code == 59 && Length < 200) {
      // The URL in option 59 has no terminator, so it is copied to get one. The length check above
      // leaves room for it.
      CHAR8 Url[201];
      CopyMem (Url, Header + 4, Length);
      Url[Length] = 0;
      EfiLibPrint (u"net6probe: dhcp6: boot file %a\r\n", Url);
    }
  }
  FreePool (List);
  return EFI_SUCCESS;
}

// Waits up to Milliseconds for Flag, polling the child.
BOOLEAN
WaitFor (EFI_IP6_PROTOCOL *Ip6, volatile BOOLEAN *Flag, UINTN Milliseconds)
{
  // Steps of 10 ms, so 2000 means 200 polls. Flag is volatile because Done sets it from an event
  // notification, outside this loop's flow.
  for (UINTN Step = 0; Step < Milliseconds / 10 && !*Flag; Step++) {
    Ip6->Poll (Ip6);
    gBS->Stall (10000);
  }
  return *Flag;
}

VOID EFIAPI Done (EFI_EVENT, VOID *Context);

// Three echo requests of 40 bytes to Target; prints each reply (other ICMPv6 messages the child
// sees, neighbour discovery among them, are passed over).
EFI_STATUS
RunPing6 (EFI_HANDLE ImageHandle, EFI_HANDLE Nic, const CHAR16 *TargetText)
{
  EFI_IPv6_ADDRESS Target;
  if (EFI_ERROR (NetLibStrToIp6 (TargetText, &Target))) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HANDLE Child  = NULL;
  EFI_STATUS Status = NetLibCreateChild (Nic, ImageHandle, &gEfiIp6ServiceBindingProtocolGuid, &Child);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_IP6_PROTOCOL *Ip6 = NULL;
  Status                = gBS->HandleProtocol (Child, &gEfiIp6ProtocolGuid, (VOID **)&Ip6);
  if (!EFI_ERROR (Status)) {
    // StationAddress stays zero, which leaves the choice of the source address to the driver.
    // Protocol 58 is ICMPv6.
    EFI_IP6_CONFIG_DATA Config = {};
    Config.DefaultProtocol     = 58;
    Config.DestinationAddress  = Target;
    Config.HopLimit            = 64;
    Status                     = Ip6->Configure (Ip6, &Config);
  }
  UINT32 Replies = 0;
  // A failed Configure or Transmit ends the loop through Status; a missing reply does not, so the
  // remaining requests are still sent.
  for (UINT16 Sequence = 1; !EFI_ERROR (Status) && Sequence <= 3; Sequence++) {
    // An ICMPv6 echo request: type 128, code 0, the checksum, a two-byte identifier and the
    // sequence number with its high byte first, then 32 bytes of data that hold their own index (8
    // to 39).
    UINT8 Request[8 + 32] = { 128, 0, 0, 0, 0x44, 0x50, (UINT8)(Sequence >> 8), (UINT8)Sequence };
    for (UINTN Index = 8; Index < sizeof (Request); Index++) {
      Request[Index] = (UINT8)Index;
    }
    volatile BOOLEAN         Received = FALSE, Sent = FALSE;
    EFI_IP6_COMPLETION_TOKEN RxToken = {}, TxToken = {};
    gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Done, (VOID *)&Received, &RxToken.Event);
    gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Done, (VOID *)&Sent, &TxToken.Event);
    EFI_IP6_TRANSMIT_DATA TxData             = {};
    TxData.DataLength                        = sizeof (Request);
    TxData.FragmentCount                     = 1;
    TxData.FragmentTable[0].FragmentLength   = sizeof (Request);
    TxData.FragmentTable[0].FragmentBuffer   = Request;
    TxToken.Packet.TxData                    = &TxData;
    Status                                   = Ip6->Transmit (Ip6, &TxToken);
    BOOLEAN Answered                         = FALSE;
    if (!EFI_ERROR (Status)) {
      WaitFor (Ip6, &Sent, 2000);
      // Other ICMPv6 messages may arrive before the reply, so up to eight are looked at, with a
      // wait of up to 2 s for each. The first wait that runs out ends the search.
      for (UINTN Tries = 0; Tries < 8 && !Answered; Tries++) {
        // The same token is used for each receive, so its flag must be cleared before the token is
        // handed over again.
        Received = FALSE;
        if (EFI_ERROR (Ip6->Receive (Ip6, &RxToken)) || !WaitFor (Ip6, &Received, 2000)) {
          break;
        }
        EFI_IP6_RECEIVE_DATA *RxData = RxToken.Packet.RxData;
        if (RxToken.Status == EFI_SUCCESS && RxData != NULL) {
          const UINT8 *Reply = (const UINT8 *)RxData->FragmentTable[0].FragmentBuffer;
          // Type 129 is the echo reply. The length is checked first because the sequence number is
          // in bytes 6 and 7; comparing it passes over a late answer to an earlier request.
          if (RxData->DataLength >= 8 && Reply[0] == 129 && (UINT16)(Reply[6] << 8 | Reply[7]) == Sequence) {
            CHAR16 From[48];
            Ip6Text (RxData->Header->SourceAddress, From, sizeof (From));
            EfiLibPrint (u"net6probe: reply from %s: seq %u, %u bytes, hops %u\r\n", From, (UINT32)Sequence,
                         RxData->DataLength, (UINT32)RxData->Header->HopLimit);
            Answered = TRUE;
            Replies++;
          }
          // The buffer is the driver's and goes back with this signal, so the header and data must
          // not be read after it. Messages that were passed over are returned as well.
          gBS->SignalEvent (RxData->RecycleSignal);
        }
      }
    }
    if (!Answered) {
      EfiLibPrint (u"net6probe: no reply to seq %u (%r)\r\n", (UINT32)Sequence, Status);
      // A receive may still be pending after a timeout. It has to be cancelled before its event is
      // closed and the token on the stack goes out of scope.
      Ip6->Cancel (Ip6, NULL);
    }
    gBS->CloseEvent (RxToken.Event);
    gBS->CloseEvent (TxToken.Event);
  }
  if (Ip6 != NULL) {
    Ip6->Configure (Ip6, NULL);
  }
  NetLibDestroyChild (Nic, ImageHandle, &gEfiIp6ServiceBindingProtocolGuid, Child);
  // An error of the protocol comes first; otherwise all three replies are needed, so two of three
  // give EFI_TIMEOUT.
  return EFI_ERROR (Status) ? Status : Replies == 3 ? EFI_SUCCESS : EFI_TIMEOUT;
}

EFI_STATUS
RunDhcp6 (EFI_HANDLE ImageHandle, EFI_HANDLE Nic)
{
  EFI_HANDLE Child  = NULL;
  EFI_STATUS Status = NetLibCreateChild (Nic, ImageHandle, &gEfiDhcp6ServiceBindingProtocolGuid, &Child);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_DHCP6_PROTOCOL *Dhcp6 = NULL;
  // Opened by driver with Nic as the controller, which ties the child to the interface. The close
  // below has to name the same agent and controller and comes before the child is destroyed.
  Status = gBS->OpenProtocol (Child, &gEfiDhcp6ProtocolGuid, (VOID **)&Dhcp6, ImageHandle, Nic,
                              EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (!EFI_ERROR (Status)) {
    // An option request option in wire format: code 6, length 6, then the codes 23 (DNS servers),
    // 59 (boot file URL) and 60 (boot file parameters), each as two bytes with the high one first.
    UINT8 Request[4 + 6] = { 0, 6, 0, 6, 0, 23, 0, 59, 0, 60 };
    // In the order of the fields: first timeout 1 s, at most 3 retransmissions, longest timeout 2
    // s, 10 s in all.
    EFI_DHCP6_RETRANSMISSION Retransmission = { 1, 3, 2, 10 };
    // With no timeout event the call returns only when the exchange is over. Request and
    // Retransmission can therefore live on the stack, and OnReply has run by the time Status is
    // known.
    Status = Dhcp6->InfoRequest (Dhcp6, TRUE, reinterpret_cast<EFI_DHCP6_PACKET_OPTION *> (Request), 0, NULL,
                                 &Retransmission, NULL, OnReply, NULL);
    gBS->CloseProtocol (Child, &gEfiDhcp6ProtocolGuid, ImageHandle, Nic);
  }
  NetLibDestroyChild (Nic, ImageHandle, &gEfiDhcp6ServiceBindingProtocolGuid, Child);
  return Status;
}

// The notification shared by all the events here. Context is the flag of the waiting function,
// which must outlive the event.
VOID EFIAPI
Done (EFI_EVENT, VOID *Context)
{
  *static_cast<volatile BOOLEAN *> (Context) = TRUE;
}

EFI_STATUS
RunDns6 (EFI_HANDLE ImageHandle, EFI_HANDLE Nic, EFI_IP6_CONFIG_PROTOCOL *Config, const CHAR16 *Name,
         const CHAR16 *ServerText)
{
  EFI_IPv6_ADDRESS Server;
  if (EFI_ERROR (NetLibStrToIp6 (ServerText, &Server))) {
    return EFI_INVALID_PARAMETER;
  }
  // Set on the interface, since the child's configuration below names no server and so falls back
  // to the interface's list. The setting is not taken back afterwards.
  EFI_STATUS Status = Config->SetData (Config, Ip6ConfigDataTypeDnsServer, sizeof (Server), &Server);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_HANDLE Child = NULL;
  Status           = NetLibCreateChild (Nic, ImageHandle, &gEfiDns6ServiceBindingProtocolGuid, &Child);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_DNS6_PROTOCOL *Dns6 = NULL;
  Status = gBS->OpenProtocol (Child, &gEfiDns6ProtocolGuid, (VOID **)&Dns6, ImageHandle, Nic, EFI_OPEN_PROTOCOL_BY_DRIVER);
  volatile BOOLEAN          Finished = FALSE;
  EFI_DNS6_COMPLETION_TOKEN Token    = {};
  if (!EFI_ERROR (Status)) {
    EFI_DNS6_CONFIG_DATA Data = {};
    Data.EnableDnsCache       = TRUE;
    // 17 is UDP, which carries the queries.
    Data.Protocol             = 17;
    Data.RetryCount           = 2;
    Data.RetryInterval        = 1;
    Status                    = Dns6->Configure (Dns6, &Data);
  }
  if (!EFI_ERROR (Status)) {
    Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Done, (VOID *)&Finished, &Token.Event);
  }
  // Twice: the second answer comes from the cache.
  for (UINTN Round = 0; Round < 2 && !EFI_ERROR (Status); Round++) {
    Finished = FALSE;
    Status   = Dns6->HostNameToIp (Dns6, const_cast<CHAR16 *> (Name), &Token);
    // 2000 steps of 5 ms, about 10 s for each round.
    for (UINTN Step = 0; Step < 2000 && !EFI_ERROR (Status) && !Finished; Step++) {
      Dns6->Poll (Dns6);
      gBS->Stall (5000);
    }
    if (!EFI_ERROR (Status)) {
      // The token's status means something only after its event has fired; until then the result
      // is a timeout.
      Status = Finished ? Token.Status : EFI_TIMEOUT;
    }
    if (!EFI_ERROR (Status) && Token.RspData.H2AData != NULL) {
      for (UINT32 Index = 0; Index < Token.RspData.H2AData->IpCount; Index++) {
        CHAR16 Text[48];
        Ip6Text (Token.RspData.H2AData->IpList[Index], Text, sizeof (Text));
        EfiLibPrint (u"net6probe: %s is %s\r\n", Name, Text);
      }
      // The answer belongs to the caller: first the address list, then the structure that points
      // to it. The pointer is cleared so that the next round can't take the old answer for a new
      // one.
      FreePool (Token.RspData.H2AData->IpList);
      FreePool (Token.RspData.H2AData);
      Token.RspData.H2AData = NULL;
    }
  }
  if (Token.Event != NULL) {
    gBS->CloseEvent (Token.Event);
  }
  if (Dns6 != NULL) {
    Dns6->Configure (Dns6, NULL);
    gBS->CloseProtocol (Child, &gEfiDns6ProtocolGuid, ImageHandle, Nic);
  }
  NetLibDestroyChild (Nic, ImageHandle, &gEfiDns6ServiceBindingProtocolGuid, Child);
  return Status;
}

// Handed from Tcp6Start to Tcp6Exchange. Child is filled as soon as it exists, so the entry point
// can destroy it even when a later step failed.
struct Tcp6Run {
  EFI_TCP6_PROTOCOL *Tcp6;
  EFI_HANDLE         Child;
};

// Waits (polling, at most Milliseconds) for Flag.
BOOLEAN
WaitTcp (EFI_TCP6_PROTOCOL *Tcp6, volatile BOOLEAN *Flag, UINTN Milliseconds)
{
  // Polls about once a millisecond. The second look at the flag saves the stall when the poll
  // itself completed the operation, which counts in a transfer with many small receives.
  for (UINTN Step = 0; Step < Milliseconds && !*Flag; Step++) {
    Tcp6->Poll (Tcp6);
    if (!*Flag) {
      gBS->Stall (1000);
    }
  }
  return *Flag;
}

// Multiplying by 7 makes neighbouring bytes differ, and the added high part makes blocks of 256
// differ: offset 0 gives 0, offset 1 gives 7, offset 256 gives 1792 + 1, cut to 1. Data shifted by
// 256 bytes is thus noticed.
UINT8
Pattern (UINT64 Offset)
{
  return (UINT8)((Offset * 7 + (Offset >> 8)) & 0xFF);
}

// The child made and configured before the address is valid: the first answer is printed, then
// Poll and Configure again for at most 10 s.
EFI_STATUS
Tcp6Start (EFI_HANDLE ImageHandle, EFI_HANDLE Nic, const CHAR16 *AddressText, const CHAR16 *PortText, Tcp6Run *Run)
{
  // The station address and port stay zero, so the driver chooses both.
  EFI_TCP6_CONFIG_DATA Config = {};
  if (EFI_ERROR (NetLibStrToIp6 (AddressText, &Config.AccessPoint.RemoteAddress))) {
    return EFI_INVALID_PARAMETER;
  }
  Config.HopLimit               = 255;
  Config.AccessPoint.RemotePort = (UINT16)StrDecimalToUintn (PortText);
  Config.AccessPoint.ActiveFlag = TRUE;
  EFI_STATUS Status = NetLibCreateChild (Nic, ImageHandle, &gEfiTcp6ServiceBindingProtocolGuid, &Run->Child);
  if (!EFI_ERROR (Status)) {
    Status = gBS->HandleProtocol (Run->Child, &gEfiTcp6ProtocolGuid, (VOID **)&Run->Tcp6);
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = Run->Tcp6->Configure (Run->Tcp6, &Config);
  EfiLibPrint (u"net6probe: tcp6: first configure: %r\r\n", Status);
  // Only EFI_NO_MAPPING is tried again; success or any other error ends the loop. The polls move
  // the interface's timers on, which duplicate address detection needs. If 1000 steps of 10 ms
  // don't suffice, EFI_NO_MAPPING is returned.
  for (UINTN Step = 0; Status == EFI_NO_MAPPING && Step < 1000; Step++) {
    Run->Tcp6->Poll (Run->Tcp6);
    gBS->Stall (10000);
    Status = Run->Tcp6->Configure (Run->Tcp6, &Config);
  }
  return Status;
}

// Needs a child that Tcp6Start has configured. After an error Status skips the remaining transfer
// steps, but the close and the clean-up at the end run in every case.
EFI_STATUS
Tcp6Exchange (Tcp6Run *Run, UINTN Bytes)
{
  EFI_TCP6_PROTOCOL *Tcp6 = Run->Tcp6;
  volatile BOOLEAN   Connected = FALSE, Sent = FALSE, Received = FALSE, Closed = FALSE;
  EFI_TCP6_CONNECTION_TOKEN Connect = {};
  EFI_TCP6_IO_TOKEN         Tx = {}, Rx = {};
  EFI_TCP6_CLOSE_TOKEN      Close = {};
  gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Done, (VOID *)&Connected, &Connect.CompletionToken.Event);
  gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Done, (VOID *)&Sent, &Tx.CompletionToken.Event);
  gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Done, (VOID *)&Received, &Rx.CompletionToken.Event);
  gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Done, (VOID *)&Closed, &Close.CompletionToken.Event);
  // Connect only starts the handshake; its result is in the token once the event has fired.
  EFI_STATUS Status = Tcp6->Connect (Tcp6, &Connect);
  if (!EFI_ERROR (Status)) {
    Status = WaitTcp (Tcp6, &Connected, 10000) ? Connect.CompletionToken.Status : EFI_TIMEOUT;
  }
  EfiLibPrint (u"net6probe: tcp6: connect: %r\r\n", Status);
  if (!EFI_ERROR (Status)) {
    EFI_TCP6_CONFIG_DATA Config = {};
    EFI_IP6_MODE_DATA    Mode   = {};
    Tcp6->GetModeData (Tcp6, NULL, &Config, &Mode, NULL, NULL);
    CHAR16 Local[48];
    Ip6Text (Config.AccessPoint.StationAddress, Local, sizeof (Local));
    EfiLibPrint (u"net6probe: tcp6: from %s, %u addresses, %u routes\r\n", Local, Mode.AddressCount, Mode.RouteCount);
    // GetModeData allocated these lists for the caller, so each is freed here.
    FreePool (Mode.AddressList);
    FreePool (Mode.GroupTable);
    FreePool (Mode.RouteTable);
    FreePool (Mode.NeighborCache);
    FreePool (Mode.PrefixTable);
    FreePool (Mode.IcmpTypeList);
    EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
    if (!EFI_ERROR (gBS->HandleProtocol (Run->Child, &gEfiDevicePathProtocolGuid, (VOID **)&Path))) {
      EFI_DEVICE_PATH_PROTOCOL *Last = Path;
      // Stops at the last node before the end node. For a child of Net6 this is the IPv6 node that
      // UpdatePath appended.
      for (EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
        Last = Node;
      }
      EfiLibPrint (u"net6probe: tcp6: path ends with type %u sub-type %u, %u bytes\r\n", (UINT32)Last->Type,
                   (UINT32)Last->SubType, (UINT32)DevicePathNodeLength (Last));
    }
  }
  UINT8 *Out = static_cast<UINT8 *> (AllocatePool (Bytes));
  UINT8 *In  = static_cast<UINT8 *> (AllocateZeroPool (Bytes));
  if (Out == NULL || In == NULL) {
    Status = EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; !EFI_ERROR (Status) && Index < Bytes; Index++) {
    Out[Index] = Pattern (Index);
  }
  // In chunks of 256 KiB: each is sent in one transmit and received back (as it arrives) before
  // the next, as a request and its answer would be.
  constexpr UINTN        kChunk = 256 * 1024;
  EFI_TCP6_TRANSMIT_DATA TxData = {};
  EFI_TCP6_RECEIVE_DATA  RxData = {};
  UINTN                  Got    = 0;
  for (UINTN Start = 0; !EFI_ERROR (Status) && Start < Bytes; Start += kChunk) {
    // 600000 bytes go as 262144, 262144 and 75712.
    const UINTN Length                     = MIN (kChunk, Bytes - Start);
    Sent                                   = FALSE;
    TxData.Push                            = TRUE;
    TxData.DataLength                      = (UINT32)Length;
    TxData.FragmentCount                   = 1;
    TxData.FragmentTable[0].FragmentLength = (UINT32)Length;
    TxData.FragmentTable[0].FragmentBuffer = Out + Start;
    Tx.Packet.TxData                       = &TxData;
    Status                                 = Tcp6->Transmit (Tcp6, &Tx);
    // One receive may bring less than was asked for, so it is repeated until the chunk is
    // complete. After 1440 of 262144 bytes the next one asks for 260704.
    for (UINTN Rounds = 0; !EFI_ERROR (Status) && Got < Start + Length && Rounds < 10000; Rounds++) {
      Received                               = FALSE;
      // DataLength is the room on the way in and the number of bytes received on the way out, so
      // it is set again in each round. It stops at the end of the chunk, so Got doesn't run past
      // the data sent so far.
      RxData.DataLength                      = (UINT32)(Start + Length - Got);
      RxData.FragmentCount                   = 1;
      RxData.FragmentTable[0].FragmentLength = RxData.DataLength;
      RxData.FragmentTable[0].FragmentBuffer = In + Got;
      Rx.Packet.RxData                       = &RxData;
      Status                                 = Tcp6->Receive (Tcp6, &Rx);
      if (!EFI_ERROR (Status)) {
        Status = WaitTcp (Tcp6, &Received, 10000) ? Rx.CompletionToken.Status : EFI_TIMEOUT;
      }
      if (!EFI_ERROR (Status)) {
        Got += RxData.DataLength;
      }
    }
    if (!EFI_ERROR (Status)) {
      // Waited for only after the echo is in: the polls of the receive loop drive the transmit
      // too, so both directions move at once. Sent must be set before TxData and the token are
      // used for the next chunk.
      Status = WaitTcp (Tcp6, &Sent, 10000) ? Tx.CompletionToken.Status : EFI_TIMEOUT;
    }
  }
  if (!EFI_ERROR (Status)) {
    Status = CompareMem (In, Out, Bytes) == 0 ? EFI_SUCCESS : EFI_CRC_ERROR;
    EfiLibPrint (u"net6probe: tcp6: %u bytes back: %r\r\n", (UINT32)Got, Status);
  }
  // After an error the connection is aborted instead of closed in order, as the peer may no longer
  // answer.
  Close.AbortOnClose = EFI_ERROR (Status);
  // Comes before the buffers are freed, since an operation that timed out may still refer to them.
  if (!EFI_ERROR (Tcp6->Close (Tcp6, &Close))) {
    WaitTcp (Tcp6, &Closed, 10000);
  }
  FreePool (Out);
  FreePool (In);
  gBS->CloseEvent (Connect.CompletionToken.Event);
  gBS->CloseEvent (Tx.CompletionToken.Event);
  gBS->CloseEvent (Rx.CompletionToken.Event);
  gBS->CloseEvent (Close.CompletionToken.Event);
  return Status;
}

}   // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *)
{
  Words Options;
  SplitOptions (ImageHandle, &Options);
  // Firmware that loaded Net6 without connecting it (U-Boot): the NICs, then the managed
  // networks on them (firmware that connects one driver per pass).
  EFI_GUID *const Layers[] = { &gEfiSimpleNetworkProtocolGuid, &gEfiManagedNetworkServiceBindingProtocolGuid };
  // The order matters: managed networks appear only once the NICs are connected, so the handles of
  // the second layer are looked up after the first one is done. The results are ignored, as a
  // controller that is already connected is no obstacle.
  for (EFI_GUID *Guid : Layers) {
    EFI_HANDLE *Handles = NULL;
    UINTN       Count   = 0;
    if (!EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, Guid, NULL, &Count, &Handles))) {
      for (UINTN Index = 0; Index < Count; Index++) {
        gBS->ConnectController (Handles[Index], NULL, NULL, TRUE);
      }
      FreePool (Handles);
    }
  }
  EFI_IP6_CONFIG_PROTOCOL *Config = NULL;
  EFI_HANDLE               Nic    = FindInterface (&Config);
  if (Nic == NULL || Config == NULL) {
    EfiLibPrint (u"net6probe: no IPv6 interface\r\n");
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // A TCP6 child is configured before the address can be valid.
  const CHAR16 *TcpTarget = After (Options, u"-tcp6", 1);
  const CHAR16 *TcpPort   = After (Options, u"-tcp6", 2);
  const CHAR16 *TcpBytes  = After (Options, u"-tcp6", 3);
  // Without all three words the test is left out and Status stays EFI_SUCCESS.
  if (TcpTarget != NULL && TcpPort != NULL && TcpBytes != NULL) {
    Tcp6Run Tcp = {};
    Status      = Tcp6Start (ImageHandle, Nic, TcpTarget, TcpPort, &Tcp);
    EfiLibPrint (u"net6probe: tcp6: configure: %r\r\n", Status);
    if (!EFI_ERROR (Status)) {
      // At most 64 MiB (67108864 bytes), which is also the size of each of the two buffers
      // allocated for the exchange.
      Status = Tcp6Exchange (&Tcp, MIN (StrDecimalToUintn (TcpBytes), (UINTN)(64u << 20)));
    }
    if (Tcp.Child != NULL) {
      NetLibDestroyChild (Nic, ImageHandle, &gEfiTcp6ServiceBindingProtocolGuid, Tcp.Child);
    }
  }
  // From here a failed step skips the waits and tests that check Status, and the first error
  // becomes the application's result.
  if (!EFI_ERROR (Status)) {
    Status = WaitForAddress (Config) ? EFI_SUCCESS : EFI_NOT_READY;
  }
  if (!EFI_ERROR (Status)) {
    const CHAR16 *Target = After (Options, u"-ping6", 1);
    if (Target != NULL) {
      Status = RunPing6 (ImageHandle, Nic, Target);
      EfiLibPrint (u"net6probe: ping6: %r\r\n", Status);
    }
    if (!EFI_ERROR (Status) && Has (Options, u"-dhcp6")) {
      Status = RunDhcp6 (ImageHandle, Nic);
      EfiLibPrint (u"net6probe: dhcp6: %r\r\n", Status);
    }
    const CHAR16 *Name   = After (Options, u"-dns6", 1);
    const CHAR16 *Server = After (Options, u"-dns6", 2);
    if (!EFI_ERROR (Status) && Name != NULL && Server != NULL) {
      Status = RunDns6 (ImageHandle, Nic, Config, Name, Server);
      EfiLibPrint (u"net6probe: dns6: %r\r\n", Status);
    }
    const CHAR16 *Serve = After (Options, u"-serve", 1);
    // Doesn't look at Status, so a peer can still reach the machine after a failed ping, DHCPv6 or
    // DNS test; a valid address is needed all the same.
    if (Serve != NULL) {
      const UINTN Seconds = MIN (StrDecimalToUintn (Serve), (UINTN)120);
      EfiLibPrint (u"net6probe: serving for %u s\r\n", (UINT32)Seconds);
      // Nothing is polled here: timer events go on during the stall, and the network stack has to
      // live on them.
      gBS->Stall (Seconds * 1000000);
    }
  }
  EfiLibPrint (u"net6probe: done\r\n");
  if (Has (Options, u"-shutdown")) {
    // Doesn't return when the shutdown works; the result of the tests goes along as the reset
    // status.
    gRT->ResetSystem (EfiResetShutdown, Status, 0, NULL);
  }
  return Status;
}
