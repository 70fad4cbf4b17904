// Transport4Probe: a test application over the Transport4 driver's protocols on the first NIC.
//   Transport4Probe [-static A.B.C.D] [-dhcp] [-skip N] [-renew] [-policy] [-wait SECONDS]
//                   [-resolve NAME]... [-server A.B.C.D] [-twice] [-time] [-shutdown]
// -static gives the interface A.B.C.D/24 through Dovrik's configuration; -dhcp runs a DHCP4
// child synchronously, its offer callback passing over the first N offers (-skip), prints the
// lease and with -renew renews it; -policy sets Dovrik's DHCP policy instead and waits up to
// SECONDS (-wait, 10 by default) for the address; -resolve asks DNS4 for each NAME in turn (the
// servers: -server, else the interface's) and with -twice asks for the first again, from the cache;
// -time prints how long the DHCP4 child took to its lease.
#include <Protocol/Dhcp4.h>
#include <Protocol/Dns4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/SimpleNetwork.h>
#include <network/lib/NetLib.h>
#include <platform/probe/ProbeWords.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Exercises DHCP4, DNS4 and the IPv4 configuration of one network handle and prints what each
// returns. ImageEntryPoint parses the words into OPTIONS, connects the network layers from the
// bottom up and takes the first handle with a DHCP4 service. Configure, RunDhcp and RunDns then
// follow in that order, each only if nothing before it failed. The DHCP4 and DNS4 parts each make
// a child, configure it, use it, reset it and destroy it. The names to resolve point into the text
// held by mWords, so that text has to outlive the DNS part.
const CHAR8 *const gEfiCallerBaseName = "Transport4Probe";

namespace {

constexpr UINTN MAX_WORDS = 32;
CHAR16         *mWords    = NULL;   // the split load options, freed before the probe returns

// What the command line asked for; everything is off until its word is seen. Names holds pointers
// to the words and not copies, with NameCount entries in use. Wait is in seconds and Skip is a
// number of offers.
struct OPTIONS {
  BOOLEAN       Static      = FALSE;
  UINT8         Station[4]  = {};
  BOOLEAN       Dhcp        = FALSE;
  UINTN         Skip        = 0;
  BOOLEAN       Renew       = FALSE;
  BOOLEAN       Policy      = FALSE;
  UINTN         Wait        = 10;
  const CHAR16 *Names[8]    = {};
  UINTN         NameCount   = 0;
  BOOLEAN       Server      = FALSE;
  UINT8         ServerIp[4] = {};
  BOOLEAN       Twice       = FALSE;
  BOOLEAN       Shutdown    = FALSE;
  BOOLEAN       Timing      = FALSE;
};

// Fills Options and returns FALSE at the first word it can't use. mWords is set here and has to be
// freed by the caller whatever the result. An option that needs an argument but stands last fails
// its Next test and is reported as unknown.
BOOLEAN
ParseOptions (EFI_HANDLE ImageHandle, OPTIONS &Options)
{
  CHAR16 *Words[MAX_WORDS] = {};
  UINTN   Count            = ProbeSplitWords (ImageHandle, &mWords, Words, MAX_WORDS);
  // hostfw and shells put the image's name first; U-Boot passes only the arguments.
  for (UINTN Index = Count > 0 && Words[0][0] != u'-' ? 1 : 0; Index < Count; Index++) {
    const CHAR16 *Word = Words[Index];
    BOOLEAN       Next = Index + 1 < Count;
    if (StrCmp (Word, u"-static") == 0 && Next) {
      // Increments Index inside the call, so the address is not looked at again as an option. A
      // malformed address ends the parse.
      Options.Static = ProbeParseIp (Words[++Index], Options.Station);
      if (!Options.Static) {
        return FALSE;
      }
    } else if (StrCmp (Word, u"-dhcp") == 0) {
      Options.Dhcp = TRUE;
    } else if (StrCmp (Word, u"-skip") == 0 && Next) {
      // Text without leading digits converts to 0, which here means that no offer is passed over.
      Options.Skip = StrDecimalToUintn (Words[++Index]);
    } else if (StrCmp (Word, u"-renew") == 0) {
      Options.Renew = TRUE;
    } else if (StrCmp (Word, u"-policy") == 0) {
      Options.Policy = TRUE;
    } else if (StrCmp (Word, u"-wait") == 0 && Next) {
      Options.Wait = StrDecimalToUintn (Words[++Index]);
    } else if (StrCmp (Word, u"-resolve") == 0 && Next && Options.NameCount < ARRAY_SIZE (Options.Names)) {
      Options.Names[Options.NameCount++] = Words[++Index];
    } else if (StrCmp (Word, u"-server") == 0 && Next) {
      Options.Server = ProbeParseIp (Words[++Index], Options.ServerIp);
      if (!Options.Server) {
        return FALSE;
      }
    } else if (StrCmp (Word, u"-twice") == 0) {
      Options.Twice = TRUE;
    } else if (StrCmp (Word, u"-shutdown") == 0) {
      Options.Shutdown = TRUE;
    } else if (StrCmp (Word, u"-time") == 0) {
      Options.Timing = TRUE;
    } else {
      EfiLibPrint (u"t4probe: unknown option %s\r\n", Word);
      return FALSE;
    }
  }
  return TRUE;
}

VOID
PrintIp (const CHAR16 *Label, const EFI_IPv4_ADDRESS &Address)
{
  EfiLibPrint (u" %s %u.%u.%u.%u", Label, (UINT32)Address.Addr[0], (UINT32)Address.Addr[1], (UINT32)Address.Addr[2],
               (UINT32)Address.Addr[3]);
}

// Milliseconds of the day from the real-time clock (for the time a lease takes).
UINT64
NowMs ()
{
  // Zeroed so that a clock that can't be read gives 0 and not stack contents.
  EFI_TIME Time = {};
  gRT->GetTime (&Time, NULL);
  // 01:02:03 and a half is 3723 seconds and becomes 3723500. The cast keeps the sum in 64 bits. A
  // clock that leaves Nanosecond at 0 moves in steps of 1000, so short times then print as 0 or
  // 1000.
  return ((UINT64)Time.Hour * 3600 + Time.Minute * 60 + Time.Second) * 1000 + Time.Nanosecond / 1000000;
}

// ---- DHCP4 -------------------------------------------------------------------------------------

struct SKIPPER {
  UINTN Skip;
  // Offers received so far, the current one included once OfferCallback has counted it.
  UINTN Seen;
};

// Called by the DHCP4 driver at each event; only offers matter, and the rest are let through. For
// an offer, EFI_NOT_READY tells the driver to keep collecting and EFI_SUCCESS to stop and request.
// With -skip 2 the first and second offers get EFI_NOT_READY and the third EFI_SUCCESS. The count
// lives in the SKIPPER on RunDhcp's stack, which stays in place until the child is reset.
EFI_STATUS EFIAPI
OfferCallback (EFI_DHCP4_PROTOCOL *, VOID *Context, EFI_DHCP4_STATE, EFI_DHCP4_EVENT Event, EFI_DHCP4_PACKET *Packet,
               EFI_DHCP4_PACKET **)
{
  auto *Skipper = (SKIPPER *)Context;
  if (Event != Dhcp4RcvdOffer || Packet == NULL) {
    return EFI_SUCCESS;
  }
  Skipper->Seen++;
  const UINT8 *Offered = Packet->Dhcp4.Header.YourAddr.Addr;
  BOOLEAN      Skipped = Skipper->Seen <= Skipper->Skip;
  EfiLibPrint (u"t4probe: offer %u of %u.%u.%u.%u: %s\r\n", (UINT32)Skipper->Seen, (UINT32)Offered[0],
               (UINT32)Offered[1], (UINT32)Offered[2], (UINT32)Offered[3], Skipped ? u"passed over" : u"taken");
  return Skipped ? EFI_NOT_READY : EFI_SUCCESS;
}

// Prints the child's present lease, and then the first DNS server of each matching option in the
// server's reply. It is called after the start and again after a renewal, so the two outputs can
// be compared.
VOID
PrintLease (EFI_DHCP4_PROTOCOL *Dhcp4)
{
  EFI_DHCP4_MODE_DATA Mode = {};
  Dhcp4->GetModeData (Dhcp4, &Mode);
  // Two short lines: the console wraps at its width.
  EfiLibPrint (u"t4probe: lease state %u", (UINT32)Mode.State);
  PrintIp (u"address", Mode.ClientAddress);
  PrintIp (u"mask", Mode.SubnetMask);
  EfiLibPrint (u"\r\nt4probe: lease");
  PrintIp (u"router", Mode.RouterAddress);
  PrintIp (u"server", Mode.ServerAddress);
  EfiLibPrint (u" time %u\r\n", Mode.LeaseTime);
  UINT32 Count = 0;
  // The first Parse gets no list and a count of 0, so a reply with options answers
  // EFI_BUFFER_TOO_SMALL and puts their number in Count. The second call fills a list of that
  // size. Any other answer means there is nothing to list.
  if (Mode.ReplyPacket != NULL && Dhcp4->Parse (Dhcp4, Mode.ReplyPacket, &Count, NULL) == EFI_BUFFER_TOO_SMALL) {
    auto **List = (EFI_DHCP4_PACKET_OPTION **)AllocateZeroPool (Count * sizeof (EFI_DHCP4_PACKET_OPTION *));
    if (List != NULL && !EFI_ERROR (Dhcp4->Parse (Dhcp4, Mode.ReplyPacket, &Count, List))) {
      for (UINT32 Index = 0; Index < Count; Index++) {
        // The length is tested before four bytes of Data are read. An option with several
        // addresses prints only its first.
        if (List[Index]->OpCode == 6 && List[Index]->Length >= 4) {
          EfiLibPrint (u"t4probe: dns server %u.%u.%u.%u\r\n", (UINT32)List[Index]->Data[0],
                       (UINT32)List[Index]->Data[1], (UINT32)List[Index]->Data[2], (UINT32)List[Index]->Data[3]);
        }
      }
    }
    // Frees just the array of pointers; the options it points at lie inside the reply packet.
    FreePool (List);
  }
}

// Takes a child through configure, start, an optional renewal, stop and reset. The result is that
// of Configure or Start; failures to renew or stop are only printed.
EFI_STATUS
RunDhcp (EFI_HANDLE ImageHandle, EFI_HANDLE Nic, const OPTIONS &Options)
{
  EFI_HANDLE Child  = NULL;
  EFI_STATUS Status = NetLibCreateChild (Nic, ImageHandle, &gEfiDhcp4ServiceBindingProtocolGuid, &Child);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"t4probe: no DHCP4 service: %r\r\n", Status);
    return Status;
  }
  EFI_DHCP4_PROTOCOL *Dhcp4 = NULL;
  gBS->HandleProtocol (Child, &gEfiDhcp4ProtocolGuid, (VOID **)&Dhcp4);
  // Laid out as a packet option: the first byte is read as OpCode, the second as Length, and the
  // rest as Data. The length byte, 4, has to match the number of bytes after it. The 6 among them
  // is the option PrintLease looks for in the reply.
  UINT8 Request[2 + 4]             = { 55, 4, 1, 3, 6, 17 };
  EFI_DHCP4_PACKET_OPTION *Option  = (EFI_DHCP4_PACKET_OPTION *)Request;
  SKIPPER                  Skipper = { Options.Skip, 0 };
  EFI_DHCP4_CONFIG_DATA    Config  = {};
  Config.OptionCount               = 1;
  // OptionList is an array of pointers, so the address of this single pointer serves as a list
  // with OptionCount 1.
  Config.OptionList                = &Option;
  Config.Dhcp4Callback             = OfferCallback;
  Config.CallbackContext           = &Skipper;
  Status                           = Dhcp4->Configure (Dhcp4, &Config);
  if (!EFI_ERROR (Status)) {
    UINT64 Started = NowMs ();
    // Without an event Start blocks until the lease is bound or the attempt fails. The time taken
    // around the call is therefore the whole time to the lease, and the lease can be printed right
    // after it.
    Status         = Dhcp4->Start (Dhcp4, NULL);
    UINT64 Took    = NowMs () - Started;
    EfiLibPrint (u"t4probe: dhcp start: %r\r\n", Status);
    if (Options.Timing) {
      EfiLibPrint (u"t4probe: lease after %u ms\r\n", (UINT32)Took);
    }
  }
  if (!EFI_ERROR (Status)) {
    PrintLease (Dhcp4);
    if (Options.Renew) {
      // FALSE asks for a renewal rather than a rebind, and the missing event makes this call block
      // as well, so PrintLease shows the state after it.
      EfiLibPrint (u"t4probe: renew: %r\r\n", Dhcp4->RenewRebind (Dhcp4, FALSE, NULL));
      PrintLease (Dhcp4);
    }
  }
  // Stop and the reset below run after a failed start too, so the child is idle before it is
  // destroyed. The callback and its context on this stack are let go with the configuration.
  EfiLibPrint (u"t4probe: stop: %r\r\n", Dhcp4->Stop (Dhcp4));
  Dhcp4->Configure (Dhcp4, NULL);
  NetLibDestroyChild (Nic, ImageHandle, &gEfiDhcp4ServiceBindingProtocolGuid, Child);
  return Status;
}

// ---- DNS4 --------------------------------------------------------------------------------------

VOID EFIAPI
SetFlag (EFI_EVENT, VOID *Context)
{
  *(volatile BOOLEAN *)Context = TRUE;
}

// Resolves one name and prints its addresses on one line. The request is asynchronous, so this
// polls until the token's event has set Done. The result is the error of the call, EFI_TIMEOUT, or
// the status the driver left in the token.
EFI_STATUS
Resolve (EFI_DNS4_PROTOCOL *Dns4, const CHAR16 *Name)
{
  volatile BOOLEAN          Done  = FALSE;
  EFI_DNS4_COMPLETION_TOKEN Token = {};
  EFI_STATUS Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, SetFlag, (VOID *)&Done, &Token.Event);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // A placeholder until the driver completes the token; it is read only after Done was seen.
  Token.Status = EFI_NOT_READY;
  Status       = Dns4->HostNameToIp (Dns4, (CHAR16 *)Name, &Token);
  // 30000 steps with a stall of 1 ms give a lookup about 30 seconds. A refused request skips the
  // loop.
  for (UINTN Step = 0; !EFI_ERROR (Status) && !Done && Step < 30000; Step++) {
    Dns4->Poll (Dns4);
    gBS->Stall (1000);
  }
  if (!EFI_ERROR (Status) && !Done) {
    // The token and the flag are on this stack, so a lookup that is still pending has to be
    // withdrawn before the function returns.
    Dns4->Cancel (Dns4, &Token);
    Status = EFI_TIMEOUT;
  }
  Status = EFI_ERROR (Status) ? Status : Token.Status;
  EfiLibPrint (u"t4probe: %s: %r", Name, Status);
  if (!EFI_ERROR (Status) && Token.RspData.H2AData != NULL) {
    for (UINT32 Index = 0; Index < Token.RspData.H2AData->IpCount; Index++) {
      PrintIp (u"", Token.RspData.H2AData->IpList[Index]);
    }
    // The answer belongs to the caller. The address list goes first, because its pointer is stored
    // in the structure freed next.
    FreePool (Token.RspData.H2AData->IpList);
    FreePool (Token.RspData.H2AData);
  }
  EfiLibPrint (u"\r\n");
  gBS->CloseEvent (Token.Event);
  return Status;
}

// Resolves the names in turn on one child, so later lookups can use what earlier ones left in its
// cache. It relies on at least one name being present, which ImageEntryPoint checks before the
// call.
EFI_STATUS
RunDns (EFI_HANDLE ImageHandle, EFI_HANDLE Nic, const OPTIONS &Options)
{
  EFI_HANDLE Child  = NULL;
  EFI_STATUS Status = NetLibCreateChild (Nic, ImageHandle, &gEfiDns4ServiceBindingProtocolGuid, &Child);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"t4probe: no DNS4 service: %r\r\n", Status);
    return Status;
  }
  EFI_DNS4_PROTOCOL *Dns4 = NULL;
  gBS->HandleProtocol (Child, &gEfiDns4ProtocolGuid, (VOID **)&Dns4);
  EFI_IPv4_ADDRESS     Server = {};
  EFI_DNS4_CONFIG_DATA Config = {};
  CopyMem (Server.Addr, Options.ServerIp, 4);
  // Without -server the list is empty and the driver falls back on the interface's servers. Server
  // is a local and stays in place until the child is reset.
  Config.DnsServerListCount = Options.Server ? 1 : 0;
  Config.DnsServerList      = Options.Server ? &Server : NULL;
  Config.UseDefaultSetting  = TRUE;
  Config.EnableDnsCache     = TRUE;
  Config.Protocol           = 17;
  Config.RetryCount         = 2;
  Config.RetryInterval      = 1;
  Status                    = Dns4->Configure (Dns4, &Config);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"t4probe: dns configure: %r\r\n", Status);
  } else {
    for (UINTN Index = 0; Index < Options.NameCount; Index++) {
      EFI_STATUS Result = Resolve (Dns4, Options.Names[Index]);
      // The first name alone decides the result. If the first resolves and the second fails, the
      // failure is printed but the function still returns success.
      Status            = Index == 0 ? Result : Status;
    }
    if (Options.Twice) {
      EFI_DNS4_MODE_DATA Mode = {};
      // The mode data comes with lists allocated for the caller. The names and addresses inside
      // the cache entries have to be freed before the array that holds their pointers.
      if (!EFI_ERROR (Dns4->GetModeData (Dns4, &Mode))) {
        EfiLibPrint (u"t4probe: cache holds %u\r\n", Mode.DnsCacheCount);
        for (UINT32 Index = 0; Index < Mode.DnsCacheCount; Index++) {
          FreePool (Mode.DnsCacheList[Index].HostName);
          FreePool (Mode.DnsCacheList[Index].IpAddress);
        }
        FreePool (Mode.DnsCacheList);
        FreePool (Mode.DnsServerList);
        FreePool (Mode.DnsConfigData.DnsServerList);
      }
      // Asks on the same child, before the reset, while its cache is still there. The result is
      // printed and does not change Status.
      Resolve (Dns4, Options.Names[0]);
    }
    Dns4->Configure (Dns4, NULL);
  }
  NetLibDestroyChild (Nic, ImageHandle, &gEfiDns4ServiceBindingProtocolGuid, Child);
  return Status;
}

// ---- Dovrik's configuration ----------------------------------------------------------------------

EFI_STATUS
Configure (EFI_IP4_CONFIG2_PROTOCOL *Config, const OPTIONS &Options)
{
  // With neither -static nor -policy nothing is changed and this is the result. With both, the
  // DHCP policy is set last and replaces the static one, and its status replaces the earlier one.
  EFI_STATUS Status = EFI_SUCCESS;
  if (Options.Static) {
    EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyStatic;
    // The policy goes first, since a manual address is refused while the DHCP policy is in force.
    Status = Config->SetData (Config, Ip4Config2DataTypePolicy, sizeof (Policy), &Policy);
    EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual = {};
    CopyMem (Manual.Address.Addr, Options.Station, 4);
    Manual.SubnetMask = { { 255, 255, 255, 0 } };
    if (!EFI_ERROR (Status)) {
      Status = Config->SetData (Config, Ip4Config2DataTypeManualAddress, sizeof (Manual), &Manual);
    }
    EfiLibPrint (u"t4probe: static address: %r\r\n", Status);
  }
  if (Options.Policy) {
    EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyDhcp;
    Status = Config->SetData (Config, Ip4Config2DataTypePolicy, sizeof (Policy), &Policy);
    EfiLibPrint (u"t4probe: dhcp policy: %r\r\n", Status);
    // Room for the record and a few routes after it.
    UINT8 Buffer[sizeof (EFI_IP4_CONFIG2_INTERFACE_INFO) + 16 * sizeof (EFI_IP4_ROUTE_TABLE)] = {};
    auto *Info = (EFI_IP4_CONFIG2_INTERFACE_INFO *)Buffer;
    // 100 steps of 10 ms make a second, so the default of 10 allows 1000 reads. If setting the
    // policy failed there is no wait.
    for (UINTN Step = 0; !EFI_ERROR (Status) && Step < Options.Wait * 100; Step++) {
      // GetData changes Size to what it wrote, so each read has to offer the whole buffer again.
      UINTN Size = sizeof (Buffer);
      if (!EFI_ERROR (Config->GetData (Config, Ip4Config2DataTypeInterfaceInfo, &Size, Info)) &&
          Info->StationAddress.Addr[0] != 0) {
        break;
      }
      gBS->Stall (10000);
    }
    // Printed whether or not an address came; running out of time leaves Status as it was, and the
    // address then shows as zeros.
    EfiLibPrint (u"t4probe: %s", Info->Name);
    PrintIp (u"address", Info->StationAddress);
    PrintIp (u"mask", Info->SubnetMask);
    EfiLibPrint (u"\r\n");
    EFI_IPv4_ADDRESS Servers[4] = {};
    UINTN            Size       = sizeof (Servers);
    if (!EFI_ERROR (Config->GetData (Config, Ip4Config2DataTypeDnsServer, &Size, Servers))) {
      // Size now holds the bytes written: 8 bytes are two servers. The array takes four, and a
      // longer list makes GetData fail, so that none is printed.
      for (UINTN Index = 0; Index < Size / sizeof (EFI_IPv4_ADDRESS); Index++) {
        EfiLibPrint (u"t4probe:");
        PrintIp (u"dns", Servers[Index]);
        EfiLibPrint (u"\r\n");
      }
    }
  }
  return Status;
}

}  // namespace

// Prepares the handle and runs the chosen parts. The word text is freed on each way out, and in
// the normal case only after RunDns, which still reads the names from it.
EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *)
{
  OPTIONS Options;
  if (!ParseOptions (ImageHandle, Options)) {
    FreePool (mWords);
    return EFI_INVALID_PARAMETER;
  }
  // Firmware that offers a controller to each driver once per connect: every layer in turn.
  EFI_GUID *const Layers[] = { &gEfiSimpleNetworkProtocolGuid, &gEfiManagedNetworkServiceBindingProtocolGuid,
                               &gEfiIp4ServiceBindingProtocolGuid };
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  for (EFI_GUID *Guid : Layers) {
    if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, Guid, NULL, &Count, &Handles))) {
      continue;
    }
    // Each layer is looked up anew, after the one below was connected, so handles made by that
    // step are included.
    for (UINTN Index = 0; Index < Count; Index++) {
      gBS->ConnectController (Handles[Index], NULL, NULL, TRUE);
    }
    FreePool (Handles);
  }
  EFI_STATUS Status = gBS->LocateHandleBuffer (ByProtocol, &gEfiDhcp4ServiceBindingProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR (Status) || Count == 0) {
    EfiLibPrint (u"t4probe: no Transport4 service (%r)\r\n", Status);
    FreePool (mWords);
    return EFI_NOT_FOUND;
  }
  // One handle serves all parts: it is chosen for its DHCP4 service, and the configuration
  // protocol and the DNS4 service are then looked for on the same one.
  EFI_HANDLE Nic = Handles[0];
  FreePool (Handles);
  EFI_IP4_CONFIG2_PROTOCOL *Config = NULL;
  // A handle without the configuration protocol skips this part, and Status keeps the success of
  // the lookup above, so -dhcp and -resolve still run.
  if (!EFI_ERROR (gBS->HandleProtocol (Nic, &gEfiIp4Config2ProtocolGuid, (VOID **)&Config))) {
    Status = Configure (Config, Options);
  }
  if (!EFI_ERROR (Status) && Options.Dhcp) {
    Status = RunDhcp (ImageHandle, Nic, Options);
  }
  if (!EFI_ERROR (Status) && Options.NameCount != 0) {
    Status = RunDns (ImageHandle, Nic, Options);
  }
  EfiLibPrint (u"t4probe: done\r\n");
  FreePool (mWords);
  if (Options.Shutdown) {
    gRT->ResetSystem (EfiResetShutdown, Status, 0, NULL);
  }
  return Status;
}
