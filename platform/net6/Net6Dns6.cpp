// DNS6 children: host names to IPv6 addresses with AAAA queries over lwIP's UDP, each server in
// turn with the configured retries, and a small cache per service. Replies are taken only from
// the server asked, on port 53, with the query's id and question.
#include "platform/net6/Net6.h"

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "lwip/ip6.h"
#include "lwip/timeouts.h"

namespace {

// Fallbacks for a token and a configuration that both leave the value at zero: three sends to a
// server, two seconds apart, so a silent server costs six seconds before the next is tried.
constexpr UINT32 kDefaultRetries    = 3;
constexpr UINT32 kDefaultIntervalMs = 2000;

// Steps back from the Dns6 member to the record around it, so This must be the interface embedded
// in a child; a copy of the protocol structure would lead to unrelated memory.
NET6_DNS6_INSTANCE *
InstanceOf (EFI_DNS6_PROTOCOL *This)
{
  return RecordFromInterface<&NET6_DNS6_INSTANCE::Dns6> (This);
}

// Folds ASCII letters alone: 'A' (0x41) becomes 'a' (0x61), while digits, dots and anything beyond
// ASCII pass through unchanged.
CHAR16
Lower (CHAR16 Char)
{
  return Char >= u'A' && Char <= u'Z' ? (CHAR16)(Char + (u'a' - u'A')) : Char;
}

BOOLEAN
SameHost (const CHAR16 *First, const CHAR16 *Second)
{
  // Runs until both strings have ended, so a length difference shows up as a mismatch: "ab"
  // against "abc" compares 0 with 'c' in the third step and stops there. A trailing dot counts
  // too, so "host." and "host" are different entries.
  for (; *First != 0 || *Second != 0; First++, Second++) {
    if (Lower (*First) != Lower (*Second)) {
      return FALSE;
    }
  }
  return TRUE;
}

// The servers a child asks: its own, else those the interface's configuration holds.
UINT32
Servers (NET6_DNS6_INSTANCE *Instance, const EFI_IPv6_ADDRESS **List)
{
  // The list is handed out by pointer, not copied, and is looked up again at each use. An index
  // kept in a query therefore has to be checked against the count returned with the list.
  if (Instance->Config.DnsServerCount != 0) {
    *List = Instance->Servers;
    return Instance->Config.DnsServerCount;
  }
  *List = Instance->Service->DnsServers;
  return Instance->Service->DnsServerCount;
}

// The answer's record and list in pool: the caller frees both.
EFI_STATUS
Answer (EFI_DNS6_COMPLETION_TOKEN *Token, const EFI_IPv6_ADDRESS *Addresses, UINT32 Count)
{
  DNS6_HOST_TO_ADDR_DATA *Data = static_cast<DNS6_HOST_TO_ADDR_DATA *> (AllocateZeroPool (sizeof (*Data)));
  EFI_IPv6_ADDRESS       *List = static_cast<EFI_IPv6_ADDRESS *> (AllocateZeroPool (Count * sizeof (EFI_IPv6_ADDRESS)));
  if (Data == NULL || List == NULL) {
    FreePool (Data);
    FreePool (List);
    return EFI_OUT_OF_RESOURCES;
  }
  // The addresses are copied because the source is a cache entry or a parsed reply that the caller
  // of this function still owns. The token is written last, so a failed allocation leaves its
  // response pointer as it was.
  CopyMem (List, Addresses, Count * sizeof (EFI_IPv6_ADDRESS));
  Data->IpCount          = Count;
  Data->IpList           = List;
  Token->RspData.H2AData = Data;
  return EFI_SUCCESS;
}

// Declared ahead because the calls form a ring: the timer calls Net6Dns6Next, which may call
// Net6Dns6Complete, which has to name the timer in order to cancel it.
VOID Net6Dns6OnTimer (void *Argument);

// The single way out for a query that has been put on its instance's list. It frees the query, so
// no caller may touch it afterwards; whatever is needed from it must be used or copied first.
VOID
Net6Dns6Complete (NET6_DNS_QUERY *Query, EFI_STATUS Status)
{
  // lwIP finds a timeout by handler and argument together, so this cancels this query's timer and
  // leaves those of other queries running. Left armed, it would fire with a pointer to freed
  // memory.
  sys_untimeout (Net6Dns6OnTimer, Query);
  if (Query->Pcb != NULL) {
    udp_remove (Query->Pcb);
  }
  RemoveEntryList (&Query->Link);
  // Status is stored and the query unlinked before the signal, because a notify function at a
  // higher TPL can run inside SignalEvent and look at the token at once.
  Query->Token->Status = Status;
  gBS->SignalEvent (Query->Token->Event);
  FreePool (Query);
}

VOID
Net6Dns6Remember (NET6_SERVICE *Service, const CHAR16 *Host, const Dns6Answer &Reply)
{
  // A zero TTL means the answer may be used for this lookup but not kept, so it takes no slot from
  // an entry that is still useful.
  if (Reply.Ttl == 0) {
    return;
  }
  NET6_DNS_CACHE_ENTRY *Slot = &Service->Cache[0];
  // An entry with the same name wins wherever it stands, which keeps a host from occupying two
  // slots. Otherwise the scan ends with the smallest ExpiresMs: with expiries of 9000, 4000 and
  // 7000 the second slot is overwritten, even if it has not expired yet.
  for (NET6_DNS_CACHE_ENTRY &Entry : Service->Cache) {
    if (Entry.Count != 0 && SameHost (Entry.Name, Host)) {
      Slot = &Entry;
      break;
    }
    if (Entry.ExpiresMs < Slot->ExpiresMs) {
      Slot = &Entry;   // the first to expire (or an empty one) makes room
    }
  }
  StrCpyS (Slot->Name, sizeof (Slot->Name) / sizeof (CHAR16), Host);
  Slot->Count = Reply.Count;
  CopyMem (Slot->Addresses, Reply.Addresses, Reply.Count * sizeof (EFI_IPv6_ADDRESS));
  // Seconds become an absolute time in milliseconds: a TTL of 300 expires 300000 ms from now. The
  // cast widens before multiplying, since 5,000,000 seconds would already exceed 32 bits as
  // milliseconds.
  Slot->ExpiresMs = Net6NowMs () + (UINT64)Reply.Ttl * 1000;
}

// Makes one attempt at the query's current server and arms no timer; Net6Dns6Next does that on
// success and treats any error here as a reason to move on to the next server.
EFI_STATUS
Net6Dns6Send (NET6_DNS_QUERY *Query)
{
  NET6_SERVICE           *Service = Query->Instance->Service;
  const EFI_IPv6_ADDRESS *List    = NULL;
  const UINT32            Count   = Servers (Query->Instance, &List);
  if (Query->Server >= Count) {
    return EFI_NOT_FOUND;
  }
  ip_addr_t Destination;
  Net6ToLwip (&List[Query->Server], Service, &Destination);
  const ip_addr_t *Source = NULL;
  ip_addr_t        Station;
  // A configured station address is used only while the interface really owns it; if not, the send
  // fails with EFI_NO_MAPPING instead of falling back to another address. An all-zero one leaves
  // the choice to lwIP, which picks by destination and may find none.
  if (!IsZeroBuffer (Query->Instance->Config.StationIp.Addr, 16)) {
    Net6ToLwip (&Query->Instance->Config.StationIp, Service, &Station);
    Source = Net6IsOwnAddress (Service, &Query->Instance->Config.StationIp) ? &Station : NULL;
  } else {
    Source = ip6_select_source_address (&Service->Netif, ip_2_ip6 (&Destination));
  }
  if (Source == NULL) {
    return EFI_NO_MAPPING;
  }
  // PBUF_TRANSPORT leaves room in front of the payload for the UDP, IP and link headers. The
  // packet is built anew for each try from the message stored in the query, so retries carry the
  // same id.
  struct pbuf *Packet = pbuf_alloc (PBUF_TRANSPORT, (u16_t)Query->QueryLength, PBUF_RAM);
  if (Packet == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  pbuf_take (Packet, Query->Query, (u16_t)Query->QueryLength);
  err_t Error = udp_sendto_if_src (Query->Pcb, Packet, &Destination, DNS_PORT, &Service->Netif, Source);
  // Sending does not take over the caller's reference, so the buffer is released here whether or
  // not the send worked.
  pbuf_free (Packet);
  return Error == ERR_OK ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

// Sends to the current server while it has tries left, then to the next; EFI_TIMEOUT when none
// is left.
VOID
Net6Dns6Next (NET6_DNS_QUERY *Query, BOOLEAN NextServer)
{
  const EFI_IPv6_ADDRESS *List = NULL;
  const UINT32            Count = Servers (Query->Instance, &List);
  // With two silent servers and the defaults, the sends go out at 0, 2 and 4 seconds to the first
  // and at 6, 8 and 10 to the second; at 12 seconds the query ends. A send that fails at once uses
  // up no waiting time, because the loop goes straight to the next server.
  for (;;) {
    if (NextServer || Query->TriesLeft == 0) {
      Query->Server++;
      // Each server gets a full set of tries. The token's count comes first, then the instance's,
      // then the default, with zero meaning "not given" at both levels.
      Query->TriesLeft = Query->Token->RetryCount != 0             ? Query->Token->RetryCount
                         : Query->Instance->Config.RetryCount != 0 ? Query->Instance->Config.RetryCount
                                                                   : kDefaultRetries;
      NextServer       = FALSE;
    }
    if (Query->Server >= Count) {
      // The query is gone after this call, so the function must return at once. This can also
      // happen on the very first pass, when no server could be sent to.
      Net6Dns6Complete (Query, EFI_TIMEOUT);
      return;
    }
    Query->TriesLeft--;
    if (!EFI_ERROR (Net6Dns6Send (Query))) {
      sys_timeout (Query->IntervalMs, Net6Dns6OnTimer, Query);
      return;
    }
    NextServer = TRUE;   // this server cannot be reached: the next one
  }
}

// Runs when the interval passes without a usable reply. The timer has already fired, so it needs
// no cancelling before Net6Dns6Next arms another.
VOID
Net6Dns6OnTimer (void *Argument)
{
  Net6Dns6Next (static_cast<NET6_DNS_QUERY *> (Argument), FALSE);
}

// lwIP hands over the packet with the call, so each path has to free it. A datagram that is turned
// away here leaves the query and its timer as they were, and a later genuine reply can still
// complete it.
VOID
Net6Dns6Recv (void *Argument, struct udp_pcb *, struct pbuf *Packet, const ip_addr_t *From, u16_t Port)
{
  NET6_DNS_QUERY         *Query = static_cast<NET6_DNS_QUERY *> (Argument);
  const EFI_IPv6_ADDRESS *List  = NULL;
  const UINT32            Count = Servers (Query->Instance, &List);
  // Only the server asked last is accepted: once the query has moved on, a late answer from an
  // earlier server is dropped. The size limit also bounds the allocation below.
  if (Port != DNS_PORT || Query->Server >= Count || !IP_IS_V6 (From) ||
      CompareMem (ip_2_ip6 (From)->addr, List[Query->Server].Addr, 16) != 0 || Packet->tot_len > 4096) {
    pbuf_free (Packet);
    return;
  }
  const UINT32 Length  = Packet->tot_len;
  // The parser needs one contiguous buffer, while a pbuf may be a chain of pieces. An empty
  // datagram still gets one byte, so that a NULL result can only mean lack of memory.
  UINT8       *Message = static_cast<UINT8 *> (AllocatePool (Length == 0 ? 1 : Length));
  if (Message == NULL) {
    pbuf_free (Packet);
    return;
  }
  pbuf_copy_partial (Packet, Message, (u16_t)Length, 0);
  pbuf_free (Packet);
  Dns6Answer *Reply = static_cast<Dns6Answer *> (AllocateZeroPool (sizeof (Dns6Answer)));
  EFI_STATUS  Status =
    Reply == NULL ? EFI_OUT_OF_RESOURCES
                  : Dns6ParseReply (Message, Length, Query->Id, Query->Name, Query->NameLength, DNS_TYPE_AAAA, Reply);
  FreePool (Message);
  switch (Status) {
    case EFI_SUCCESS:
      if (Query->Instance->Config.EnableDnsCache) {
        // Must come before completion, which frees the query and the host name in it.
        Net6Dns6Remember (Query->Instance->Service, Query->HostName, *Reply);
      }
      // Answer runs first, as an argument, while the query still exists. If it cannot allocate,
      // its error becomes the token's status and the lookup ends without data.
      Net6Dns6Complete (Query, Answer (Query->Token, Reply->Addresses, Reply->Count));
      break;
    // The server's answer is that there is no such data, which is final: the remaining servers are
    // not asked.
    case EFI_NOT_FOUND:
      Net6Dns6Complete (Query, EFI_NOT_FOUND);
      break;
    case EFI_DEVICE_ERROR:
      // The timer of the last send is still pending here, unlike in Net6Dns6OnTimer. Without
      // cancelling it, the query would have two timers once the next server is tried, and would
      // run through its tries too fast.
      sys_untimeout (Net6Dns6OnTimer, Query);
      Net6Dns6Next (Query, TRUE);
      break;
    default:   // not ours, or malformed: wait for another
      break;
  }
  FreePool (Reply);
}

// ---- The protocol ------------------------------------------------------------------------------

VOID
Net6Dns6CancelAll (NET6_DNS6_INSTANCE *Instance, EFI_DNS6_COMPLETION_TOKEN *Token, BOOLEAN *Found)
{
  for (LIST_ENTRY *Link = GetFirstNode (&Instance->Queries); !IsNull (&Instance->Queries, Link);) {
    NET6_DNS_QUERY *Query = BASE_CR (Link, NET6_DNS_QUERY, Link);
    // The following link is fetched before completion because that frees the entry being looked
    // at.
    Link                  = GetNextNode (&Instance->Queries, Link);
    if (Token == NULL || Query->Token == Token) {
      Net6Dns6Complete (Query, EFI_ABORTED);
      *Found = TRUE;
    }
  }
}

EFI_STATUS EFIAPI
Net6Dns6GetModeData (EFI_DNS6_PROTOCOL *This, EFI_DNS6_MODE_DATA *Mode)
{
  if (This == NULL || Mode == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_DNS6_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  ZeroMem (Mode, sizeof (*Mode));
  const EFI_IPv6_ADDRESS *List  = NULL;
  const UINT32            Count = Servers (Instance, &List);
  EFI_IPv6_ADDRESS *Copy = Count == 0 ? NULL : static_cast<EFI_IPv6_ADDRESS *> (AllocateZeroPool (Count * 16));
  EFI_IPv6_ADDRESS *Own  = Instance->Config.DnsServerCount == 0
                             ? NULL
                             : static_cast<EFI_IPv6_ADDRESS *> (AllocateZeroPool (Instance->Config.DnsServerCount * 16));
  if ((Count != 0 && Copy == NULL) || (Instance->Config.DnsServerCount != 0 && Own == NULL)) {
    FreePool (Copy);
    FreePool (Own);
    return EFI_OUT_OF_RESOURCES;
  }
  // The caller gets two separate pool copies to free: the servers in effect, which may come from
  // the interface, and the instance's own. With no servers of its own and two on the interface,
  // DnsServerList holds 32 bytes and the list inside DnsConfigData is NULL.
  CopyMem (Copy, List, Count * 16);
  CopyMem (Own, Instance->Servers, Instance->Config.DnsServerCount * 16);
  Mode->DnsConfigData               = Instance->Config;
  Mode->DnsConfigData.DnsServerList = Own;
  Mode->DnsServerCount              = Count;
  Mode->DnsServerList               = Copy;
  return EFI_SUCCESS;
}

// Checks everything before changing anything, so a refused configuration leaves the old one and
// its pending queries running. A NULL Config only aborts the queries and leaves the child
// unconfigured.
EFI_STATUS EFIAPI
Net6Dns6Configure (EFI_DNS6_PROTOCOL *This, EFI_DNS6_CONFIG_DATA *Config)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_DNS6_INSTANCE *Instance = InstanceOf (This);
  if (Config != NULL) {
    if ((Config->DnsServerCount != 0 && Config->DnsServerList == NULL) || Config->StationIp.Addr[0] == 0xFF) {
      return EFI_INVALID_PARAMETER;
    }
    if (Config->Protocol != 17 || Config->DnsServerCount > NET6_MAX_DNS_SERVERS) {
      return EFI_UNSUPPORTED;   // UDP only
    }
    for (UINT32 Index = 0; Index < Config->DnsServerCount; Index++) {
      const EFI_IPv6_ADDRESS &Server = Config->DnsServerList[Index];
      if (IsZeroBuffer (Server.Addr, 16) || Server.Addr[0] == 0xFF) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  EFI_TPL Old   = gBS->RaiseTPL (TPL_CALLBACK);
  BOOLEAN Found = FALSE;
  // Pending queries read the instance's servers, retries and station address at each step, so they
  // are ended before those values change underneath them.
  Net6Dns6CancelAll (Instance, NULL, &Found);
  Instance->Configured = FALSE;
  if (Config != NULL) {
    Instance->Config = *Config;
    CopyMem (Instance->Servers, Config->DnsServerList, Config->DnsServerCount * sizeof (EFI_IPv6_ADDRESS));
    // Points the stored configuration at the instance's own array, since the caller's list need
    // not outlive this call.
    Instance->Config.DnsServerList = Instance->Servers;
    Instance->Configured           = TRUE;
  }
  gBS->RestoreTPL (Old);
  return EFI_SUCCESS;
}

// EFI_SUCCESS means the lookup was accepted, not that it succeeded: the outcome is in the token's
// status once its event is signalled. An error return leaves the event unsignalled.
EFI_STATUS EFIAPI
Net6Dns6HostNameToIp (EFI_DNS6_PROTOCOL *This, CHAR16 *HostName, EFI_DNS6_COMPLETION_TOKEN *Token)
{
  if (This == NULL || HostName == NULL || Token == NULL || Token->Event == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_DNS6_INSTANCE *Instance = InstanceOf (This);
  NET6_SERVICE       *Service  = Instance->Service;
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  // ASCII only, at most a whole name long.
  CHAR8 Ascii[DNS_MAX_NAME + 1];
  UINTN Length = 0;
  for (; HostName[Length] != 0; Length++) {
    // The length is tested before the store, so a name of exactly DNS_MAX_NAME characters fits and
    // its terminator takes the extra element; one more character is refused.
    if (Length >= DNS_MAX_NAME || HostName[Length] > 0x7E) {
      return EFI_INVALID_PARAMETER;
    }
    Ascii[Length] = (CHAR8)HostName[Length];
  }
  Ascii[Length] = 0;
  NET6_DNS_QUERY *Query = static_cast<NET6_DNS_QUERY *> (AllocateZeroPool (sizeof (NET6_DNS_QUERY)));
  if (Query == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR (Dns6EncodeName (Ascii, Query->Name, &Query->NameLength))) {
    FreePool (Query);
    return EFI_INVALID_PARAMETER;
  }
  CopyMem (Query->HostName, HostName, (Length + 1) * sizeof (CHAR16));
  Token->RspData.H2AData = NULL;

  EFI_TPL Old = gBS->RaiseTPL (TPL_CALLBACK);
  if (Instance->Config.EnableDnsCache) {
    for (const NET6_DNS_CACHE_ENTRY &Entry : Service->Cache) {
      // Expired entries are skipped but stay in place until Net6Dns6Remember reuses them. The
      // cache belongs to the service, so a child can be answered from what another child learned.
      if (Entry.Count != 0 && Entry.ExpiresMs > Net6NowMs () && SameHost (Entry.Name, HostName)) {
        EFI_STATUS Status = Answer (Token, Entry.Addresses, Entry.Count);
        gBS->RestoreTPL (Old);
        FreePool (Query);
        if (!EFI_ERROR (Status)) {
          Token->Status = EFI_SUCCESS;
          // A hit completes the token before the function returns, with the TPL already restored,
          // so the caller's notify function may run before it sees the return value.
          gBS->SignalEvent (Token->Event);
        }
        return Status;
      }
    }
  }
  const EFI_IPv6_ADDRESS *List = NULL;
  if (Servers (Instance, &List) == 0) {
    gBS->RestoreTPL (Old);
    FreePool (Query);
    return EFI_NOT_FOUND;   // nobody to ask
  }
  Query->Instance   = Instance;
  Query->Token      = Token;
  Query->Id         = (UINT16)LWIP_RAND ();
  // Intervals are given in seconds and kept in milliseconds for lwIP's timer: a token's 5 becomes
  // 5000. The token outranks the instance, as with the retry count.
  Query->IntervalMs = Token->RetryInterval != 0             ? Token->RetryInterval * 1000
                      : Instance->Config.RetryInterval != 0 ? Instance->Config.RetryInterval * 1000
                                                            : kDefaultIntervalMs;
  Dns6BuildQuery (Query->Id, Query->Name, Query->NameLength, DNS_TYPE_AAAA, Query->Query, &Query->QueryLength);
  Query->Pcb = udp_new_ip_type (IPADDR_TYPE_V6);
  if (Query->Pcb == NULL) {
    gBS->RestoreTPL (Old);
    FreePool (Query);
    return EFI_OUT_OF_RESOURCES;
  }
  udp_bind_netif (Query->Pcb, &Service->Netif);
  // A LocalPort of zero lets lwIP choose a free port; a fixed one that is already taken makes the
  // bind fail. The address stays open because Net6Dns6Send names the source for each packet.
  if (udp_bind (Query->Pcb, IP6_ADDR_ANY, Instance->Config.LocalPort) != ERR_OK) {
    udp_remove (Query->Pcb);
    gBS->RestoreTPL (Old);
    FreePool (Query);
    return EFI_ACCESS_DENIED;
  }
  udp_recv (Query->Pcb, Net6Dns6Recv, Query);
  // Status and list entry must be in place before the first send, because Net6Dns6Next may
  // complete the query right away. Setting them afterwards would overwrite the final status and
  // link freed memory.
  Token->Status = EFI_NOT_READY;
  InsertTailList (&Instance->Queries, &Query->Link);
  // The first server, from its first try.
  Query->Server    = (UINT32)-1;
  // The server index starts one below zero, so the increment in Net6Dns6Next wraps it to 0 and
  // loads the tries there.
  Query->TriesLeft = 0;
  Net6Dns6Next (Query, TRUE);
  gBS->RestoreTPL (Old);
  return EFI_SUCCESS;
}

// This and the next two calls refuse without touching the token, so a caller must not wait for its
// event.
EFI_STATUS EFIAPI
Net6Dns6IpToHostName (EFI_DNS6_PROTOCOL *This, EFI_IPv6_ADDRESS, EFI_DNS6_COMPLETION_TOKEN *)
{
  return This == NULL ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
Net6Dns6GeneralLookUp (EFI_DNS6_PROTOCOL *This, CHAR8 *, UINT16, UINT16, EFI_DNS6_COMPLETION_TOKEN *)
{
  return This == NULL ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
Net6Dns6UpdateCache (EFI_DNS6_PROTOCOL *This, BOOLEAN, BOOLEAN, EFI_DNS6_CACHE_ENTRY)
{
  return This == NULL ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
Net6Dns6Poll (EFI_DNS6_PROTOCOL *This)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_DNS6_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  Net6ServicePoll (Instance->Service);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Net6Dns6Cancel (EFI_DNS6_PROTOCOL *This, EFI_DNS6_COMPLETION_TOKEN *Token)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_DNS6_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  EFI_TPL Old   = gBS->RaiseTPL (TPL_CALLBACK);
  BOOLEAN Found = FALSE;
  Net6Dns6CancelAll (Instance, Token, &Found);
  gBS->RestoreTPL (Old);
  // A token that has already completed is no longer on the list and gives EFI_NOT_FOUND.
  // Cancelling everything succeeds even when nothing was pending.
  return Found || Token == NULL ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Filled by position, so the order must match the members of EFI_DNS6_PROTOCOL.
constexpr EFI_DNS6_PROTOCOL mDns6Template = {
  Net6Dns6GetModeData, Net6Dns6Configure,   Net6Dns6HostNameToIp, Net6Dns6IpToHostName,
  Net6Dns6GeneralLookUp, Net6Dns6UpdateCache, Net6Dns6Poll,       Net6Dns6Cancel,
};

// ---- Service binding -----------------------------------------------------------------------------

struct NET6_DNS6_KIND : NET6_CHILD_KIND<&NET6_DNS6_INSTANCE::Dns6, &mDns6Template, &gEfiDns6ProtocolGuid,
                                        &NET6_SERVICE::Dns6Binding, &NET6_SERVICE::Dns6Children> {
  static EFI_STATUS
  Init (NET6_DNS6_INSTANCE *Instance)
  {
    InitializeListHead (&Instance->Queries);
    return EFI_SUCCESS;
  }

  // Unconfiguring aborts each pending query, which removes the sockets and timers that still point
  // at the instance before its memory can go.
  static VOID Stop (NET6_DNS6_INSTANCE *Instance) { Net6Dns6Configure (&Instance->Dns6, NULL); }
};

}   // namespace

const EFI_SERVICE_BINDING_PROTOCOL gNet6Dns6BindingTemplate = { NetServiceCreateChild<NET6_DNS6_KIND>,
                                                                NetServiceDestroyChild<NET6_DNS6_KIND> };

VOID
Net6Dns6DestroyAll (NET6_SERVICE *Service)
{
  NetServiceDestroyChildren<NET6_DNS6_KIND> (&Service->Dns6Binding, &Service->Dns6Children);
}
