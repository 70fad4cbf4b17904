// What the login learns from the network around it: the address of a target given by host name
// (DNS4 or DNS6 on the controller) and, for IPv6 sessions, the initiator's address, prefix and
// gateway as the TCP6 child's IPv6 instance configured them.
#include "IScsiImpl.h"

#include <Protocol/Dns4.h>
#include <Protocol/Dns6.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/Ip6.h>
#include <Protocol/Ip6Config.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Fills in addresses that a login needs but the stored attempt lacks. IScsiDnsResolve takes the
// interface's DNS servers, starts a DNS4 or DNS6 child, waits with polling for the answer, and
// writes the first address into the attempt's TargetIpAddress. IScsiReadIpv6ModeData then takes
// the initiator's address, prefix and gateway from the TCP6 instance. It picks the gateway by the
// target address, so a target given by name has to be resolved first.
constexpr UINTN  kHostNameSize     = 224;                 // bytes of the UCS-2 name with its NUL
constexpr UINT32 kDnsRetryCount    = 2;
constexpr UINT32 kDnsRetryInterval = 3;                   // seconds
constexpr UINT64 kDnsTimeout       = 20ULL * 10000000;   // the most a lookup may take in all

// Both macros give a plain byte pointer to a field, so the compiler checks neither type nor size;
// each CopyMem must pass the right length itself.
#define ATTEMPT_BYTES(Attempt, Field) ((UINT8 *)(Attempt) + offsetof (IScsiAttemptConfig, Field))
#define SESSION_BYTES(Attempt, Field) \
  (ATTEMPT_BYTES (Attempt, SessionConfigData) + offsetof (IScsiSessionConfigData, Field))

// Runs at TPL_NOTIFY when the lookup completes and only sets the flag that WaitForAnswer watches.
VOID EFIAPI
SetDone (EFI_EVENT, VOID *Context)
{
  *(BOOLEAN *)Context = TRUE;
}

// The DNS servers the interface's configuration protocol holds, in new pool memory (NULL, 0
// without any).
VOID *
ReadDnsServers (EFI_HANDLE Controller, BOOLEAN Ipv6, UINTN *Size)
{
  *Size        = 0;
  VOID *Config = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (Controller, Ipv6 ? &gEfiIp6ConfigProtocolGuid : &gEfiIp4Config2ProtocolGuid,
                                      &Config)) ||
      Config == nullptr) {
    return nullptr;
  }
  // Hides which protocol is in use, so the size query and the read below are written once for both
  // IP versions.
  auto GetData = [Config, Ipv6] (UINTN *DataSize, VOID *Data) {
    if (Ipv6) {
      auto *Ip6Config = (EFI_IP6_CONFIG_PROTOCOL *)Config;
      return Ip6Config->GetData (Ip6Config, Ip6ConfigDataTypeDnsServer, DataSize, Data);
    }
    auto *Ip4Config = (EFI_IP4_CONFIG2_PROTOCOL *)Config;
    return Ip4Config->GetData (Ip4Config, Ip4Config2DataTypeDnsServer, DataSize, Data);
  };
  UINTN Needed = 0;
  // No configured servers is a normal case: the caller gets NULL and size 0, and the lookup goes
  // on with an empty list.
  if (GetData (&Needed, nullptr) != EFI_BUFFER_TOO_SMALL || Needed == 0) {
    return nullptr;
  }
  VOID *List = AllocateZeroPool (Needed);
  if (List == nullptr) {
    return nullptr;
  }
  // Needed may be changed by this call, and its final value is what the caller receives as the
  // size.
  if (EFI_ERROR (GetData (&Needed, List))) {
    FreePool (List);
    return nullptr;
  }
  *Size = Needed;
  return List;
}

// Waits for the lookup, polling the instance, for at most kDnsTimeout.
template <typename DnsProtocol, typename Token>
EFI_STATUS
WaitForAnswer (DnsProtocol *Dns, Token *Completion, const BOOLEAN *Done)
{
  EFI_EVENT Timer = nullptr;
  EFI_STATUS Status = gBS->CreateEvent (EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Timer);
  if (EFI_ERROR (Status)) {
    // The token lives on the caller's stack, so the request must be cancelled before any return
    // that leaves it pending.
    Dns->Cancel (Dns, Completion);
    return Status;
  }
  gBS->SetTimer (Timer, TimerRelative, kDnsTimeout);
  while (!*Done && gBS->CheckEvent (Timer) == EFI_NOT_READY) {
    // Polling moves the packets along while this loop holds the processor.
    Dns->Poll (Dns);
  }
  gBS->CloseEvent (Timer);
  // The flag is looked at again, so an answer that arrives just as the time runs out is still
  // used.
  if (!*Done) {
    Dns->Cancel (Dns, Completion);
    return EFI_TIMEOUT;
  }
  // Done only says that the lookup has ended; whether it found anything is in the token's status.
  return Completion->Status;
}

}   // namespace

EFI_STATUS
IScsiDnsResolve (EFI_HANDLE Image, EFI_HANDLE Controller, IScsiAttemptConfig *Attempt, const CHAR8 *HostName,
                 BOOLEAN Ipv6)
{
  // A name the lookup buffer cannot hold whole is refused rather than resolved cut.
  CHAR16 Name[kHostNameSize / sizeof (CHAR16)];
  UINTN  NameLength = AsciiStrnLenS (HostName, ISCSI_URL_SIZE);
  // The buffer holds 112 characters with the NUL, so 111 is the longest name accepted. An empty
  // name is refused as well.
  if (NameLength == 0 || NameLength >= ARRAY_SIZE (Name) || AsciiStrToUnicodeStrS (HostName, Name, ARRAY_SIZE (Name)) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_GUID *ServiceBinding = Ipv6 ? &gEfiDns6ServiceBindingProtocolGuid : &gEfiDns4ServiceBindingProtocolGuid;
  EFI_GUID *ProtocolGuid   = Ipv6 ? &gEfiDns6ProtocolGuid : &gEfiDns4ProtocolGuid;
  UINTN  ServersSize = 0;
  VOID  *Servers     = ReadDnsServers (Controller, Ipv6, &ServersSize);
  EFI_HANDLE Child   = nullptr;
  EFI_STATUS Status  = NetLibCreateChild (Controller, Image, ServiceBinding, &Child);
  if (EFI_ERROR (Status)) {
    if (Servers != nullptr) {
      FreePool (Servers);
    }
    return Status;
  }
  VOID *Dns = nullptr;
  // From here on errors are carried in Status instead of returned, so that every path reaches the
  // cleanup at the end.
  Status = gBS->OpenProtocol (Child, ProtocolGuid, &Dns, Image, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  BOOLEAN   Done  = FALSE;
  EFI_EVENT Event = nullptr;
  if (!EFI_ERROR (Status)) {
    Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, SetDone, &Done, &Event);
  }
  if (!EFI_ERROR (Status) && !Ipv6) {
    auto *Dns4 = (EFI_DNS4_PROTOCOL *)Dns;
    EFI_DNS4_CONFIG_DATA Config = {};
    Config.DnsServerListCount = ServersSize / sizeof (EFI_IPv4_ADDRESS);
    Config.DnsServerList      = (EFI_IPv4_ADDRESS *)Servers;
    Config.EnableDnsCache     = TRUE;
    Config.Protocol           = 17;
    // DNS4 runs with the attempt's own address and netmask, so these must be set before the
    // lookup, for example by IScsiRunDhcp4.
    CopyMem (&Config.StationIp, SESSION_BYTES (Attempt, InitiatorIpAddress), sizeof (EFI_IPv4_ADDRESS));
    CopyMem (&Config.SubnetMask, SESSION_BYTES (Attempt, InitiatorNetmask), sizeof (EFI_IPv4_ADDRESS));
    Config.RetryCount    = kDnsRetryCount;
    Config.RetryInterval = kDnsRetryInterval;
    Status = Dns4->Configure (Dns4, &Config);
    if (!EFI_ERROR (Status)) {
      EFI_DNS4_COMPLETION_TOKEN Token = {};
      Token.Event  = Event;
      Token.Status = EFI_NOT_READY;
      Status = Dns4->HostNameToIp (Dns4, Name, &Token);
      if (!EFI_ERROR (Status)) {
        Status = WaitForAnswer (Dns4, &Token, &Done);
      }
      // The response data is read only once the event has fired. It is fetched even when Status is
      // an error, so that it can be freed below.
      DNS_HOST_TO_ADDR_DATA *Answer = Done ? Token.RspData.H2AData : nullptr;
      if (!EFI_ERROR (Status)) {
        if (Answer == nullptr || Answer->IpCount == 0 || Answer->IpList == nullptr) {
          Status = EFI_DEVICE_ERROR;
        } else {
          // An IPv4 result covers four of the sixteen bytes; clearing first removes the rest of an
          // older address.
          ZeroMem (SESSION_BYTES (Attempt, TargetIpAddress), sizeof (EFI_IP_ADDRESS));
          CopyMem (SESSION_BYTES (Attempt, TargetIpAddress), &Answer->IpList[0], sizeof (EFI_IPv4_ADDRESS));
        }
      }
      if (Answer != nullptr) {
        if (Answer->IpList != nullptr) {
          // The answer and its address list are separate pool blocks that belong to this caller,
          // so the list goes first, while the answer still points to it.
          FreePool (Answer->IpList);
        }
        FreePool (Answer);
      }
      // Resets the instance while its event and server list still exist; both are released further
      // down.
      Dns4->Configure (Dns4, nullptr);
    }
  } else if (!EFI_ERROR (Status)) {
    auto *Dns6 = (EFI_DNS6_PROTOCOL *)Dns;
    // StationIp stays zero, which leaves the choice of source address to the IPv6 driver.
    EFI_DNS6_CONFIG_DATA Config = {};
    Config.EnableDnsCache = TRUE;
    Config.Protocol       = 17;
    Config.DnsServerCount = (UINT32)(ServersSize / sizeof (EFI_IPv6_ADDRESS));
    Config.DnsServerList  = (EFI_IPv6_ADDRESS *)Servers;
    Config.RetryCount     = kDnsRetryCount;
    Config.RetryInterval  = kDnsRetryInterval;
    Status = Dns6->Configure (Dns6, &Config);
    if (!EFI_ERROR (Status)) {
      EFI_DNS6_COMPLETION_TOKEN Token = {};
      Token.Event  = Event;
      Token.Status = EFI_NOT_READY;
      Status = Dns6->HostNameToIp (Dns6, Name, &Token);
      if (!EFI_ERROR (Status)) {
        Status = WaitForAnswer (Dns6, &Token, &Done);
      }
      DNS6_HOST_TO_ADDR_DATA *Answer = Done ? Token.RspData.H2AData : nullptr;
      if (!EFI_ERROR (Status)) {
        if (Answer == nullptr || Answer->IpCount == 0 || Answer->IpList == nullptr) {
          Status = EFI_DEVICE_ERROR;
        } else {
          // Sixteen bytes fill the whole address field, so no clearing is needed as in the IPv4
          // branch.
          CopyMem (SESSION_BYTES (Attempt, TargetIpAddress), &Answer->IpList[0], sizeof (EFI_IPv6_ADDRESS));
        }
      }
      if (Answer != nullptr) {
        if (Answer->IpList != nullptr) {
          FreePool (Answer->IpList);
        }
        FreePool (Answer);
      }
      Dns6->Configure (Dns6, nullptr);
    }
  }
  if (Event != nullptr) {
    gBS->CloseEvent (Event);
  }
  // Dns is still null if the protocol could not be opened, and then there is nothing to close.
  if (Dns != nullptr) {
    gBS->CloseProtocol (Child, ProtocolGuid, Image, Controller);
  }
  NetLibDestroyChild (Controller, Image, ServiceBinding, Child);
  if (Servers != nullptr) {
    FreePool (Servers);
  }
  return Status;
}

namespace {

// Tells whether the first PrefixLength bits of both addresses agree. A length of 0 covers every
// address, and one above 128 covers none.
BOOLEAN
PrefixCovers (const EFI_IPv6_ADDRESS *Network, const EFI_IPv6_ADDRESS *Address, UINT8 PrefixLength)
{
  if (PrefixLength > 128) {
    return FALSE;
  }
  // Whole bytes are compared first, then the bits left over. A prefix of 20 gives 2 bytes and 4
  // bits, so the mask for the third byte is 0xF0.
  UINTN Bytes = PrefixLength / 8;
  UINTN Bits  = PrefixLength % 8;
  if (CompareMem (Network->Addr, Address->Addr, Bytes) != 0) {
    return FALSE;
  }
  // Also keeps a prefix of 128 from reading Addr[16], one byte past the end.
  if (Bits == 0) {
    return TRUE;
  }
  UINT8 Mask = (UINT8)(0xFF << (8 - Bits));
  return (Network->Addr[Bytes] & Mask) == (Address->Addr[Bytes] & Mask);
}

// Frees the arrays GetModeData allocated for the caller. Null entries are skipped, so Mode must be
// zeroed before the call that fills it.
VOID
FreeIp6ModeData (EFI_IP6_MODE_DATA *Mode)
{
  VOID *Arrays[] = { Mode->AddressList, Mode->GroupTable, Mode->RouteTable, Mode->NeighborCache, Mode->PrefixTable,
                     Mode->IcmpTypeList };
  for (VOID *Array : Arrays) {
    if (Array != nullptr) {
      FreePool (Array);
    }
  }
}

}   // namespace

EFI_STATUS
IScsiReadIpv6ModeData (IScsiConnection *Conn)
{
  EFI_TCP6_PROTOCOL *Tcp6 = Conn->TcpIo.Tcp.Tcp6;
  if (Tcp6 == nullptr) {
    return EFI_ABORTED;
  }
  // Zeroed so that FreeIp6ModeData finds null pointers if the call below fails before filling
  // them.
  EFI_IP6_MODE_DATA Mode = {};
  EFI_STATUS Status = Tcp6->GetModeData (Tcp6, nullptr, nullptr, &Mode, nullptr, nullptr);
  if (EFI_ERROR (Status)) {
    FreeIp6ModeData (&Mode);
    return Status;
  }
  if (!Mode.IsConfigured) {
    FreeIp6ModeData (&Mode);
    return EFI_ABORTED;
  }
  IScsiAttemptConfig *Attempt = Conn->Session->Attempt;
  const EFI_IPv6_ADDRESS &Station = Mode.ConfigData.StationAddress;
  CopyMem (SESSION_BYTES (Attempt, InitiatorIpAddress), &Station, sizeof (Station));
  // Stays 0 if the station address is not in the address list.
  UINT8 Prefix = 0;
  for (UINT32 Index = 0; Index < Mode.AddressCount && Mode.AddressList != nullptr; Index++) {
    if (CompareMem (&Mode.AddressList[Index].Address, &Station, sizeof (Station)) == 0) {
      Prefix = Mode.AddressList[Index].PrefixLength;
      break;
    }
  }
  Attempt->SessionConfigData.PrefixLength = Prefix;
  EFI_IPv6_ADDRESS Target;
  CopyMem (&Target, SESSION_BYTES (Attempt, TargetIpAddress), sizeof (Target));
  const EFI_IP6_ROUTE_TABLE *Best = nullptr;
  for (UINT32 Index = 0; Index < Mode.RouteCount && Mode.RouteTable != nullptr; Index++) {
    const EFI_IP6_ROUTE_TABLE &Route = Mode.RouteTable[Index];
    // Default routes, with prefix 0, are left out, and the longest matching prefix wins: a /64
    // replaces a /48 found earlier. Between equal lengths the first one stays.
    if (Route.PrefixLength != 0 && PrefixCovers (&Route.Destination, &Target, Route.PrefixLength) &&
        (Best == nullptr || Route.PrefixLength > Best->PrefixLength)) {
      Best = &Route;
    }
  }
  // Without a matching route the attempt keeps the gateway it had.
  if (Best != nullptr) {
    CopyMem (SESSION_BYTES (Attempt, InitiatorGateway), &Best->Gateway, sizeof (EFI_IPv6_ADDRESS));
  }
  // Best and Station point into Mode, so the arrays are freed only after everything has been
  // copied out.
  FreeIp6ModeData (&Mode);
  return EFI_SUCCESS;
}
