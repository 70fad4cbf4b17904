// DNS4 children: A queries over a UDP endpoint to the configured servers (or those Dovrik
// learnt), each retried a bounded number of times on the next server, answers read strictly and
// kept in the service's cache for their TTL.
#include "platform/transport4/Transport4.h"

#include <Protocol/Ip4Config2.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Resolves host names to IPv4 addresses for the children of a service. Dns4HostNameToIp completes
// a token at once from the cache, or queues a query and hands it to SendQuery; after that
// OnDatagram, OnTimer, SendQuery or CancelQueries ends it through Finish, the one place that
// unlinks a queued query, fills its token, signals the event and frees it. The cache hangs off the
// service and is shared by its children, while pending queries belong to one child. The protocol
// functions raise to TPL_CALLBACK before they touch either list.
constexpr UINT32 kDefaultRetries  = 3;
constexpr UINT32 kMaxRetries      = 10;
constexpr UINT32 kDefaultInterval = 2;    // seconds
constexpr UINT32 kMaxInterval     = 60;
constexpr UINT32 kMaxServers      = 16;
constexpr UINT32 kMaxQueries      = 32;   // pending per child

// One child. Protocol is embedded in the record, so InstanceOf can get from the pointer a caller
// holds back to the whole instance.
struct DNS4_INSTANCE {
  static constexpr UINT32 SIGNATURE = T4Signature ("T4N4");
  UINT32               Signature;
  LIST_ENTRY           Link;       // in the service's DNS4 children
  T4_SERVICE          *Service;
  EFI_HANDLE           Handle;
  EFI_DNS4_PROTOCOL    Protocol;
  BOOLEAN              InDestroy;
  // Cleared by each Dns4Configure that passes its parameter checks, and set again only when the
  // UDP endpoint took the settings or merely lacks an address.
  BOOLEAN              Configured;
  EFI_DNS4_CONFIG_DATA Config;     // DnsServerList points at Servers
  // The child's own copy, so the caller's array need not outlive Dns4Configure. Only the first
  // Config.DnsServerListCount entries count; the rest may be left over from an earlier
  // configuration.
  EFI_IPv4_ADDRESS     Servers[kMaxServers];
  UDP_IO              *Io;
  EFI_EVENT            Timer;
  LIST_ENTRY           Queries;
  // Must equal the length of Queries: the insert in Dns4HostNameToIp and the removal in Finish
  // change both together.
  UINT32               QueryCount;
};

// One lookup in flight, owned by the Queries list until Finish frees it. The token stays the
// caller's and has to remain valid until its event is signalled.
struct DNS4_QUERY {
  LIST_ENTRY                 Link;
  EFI_DNS4_COMPLETION_TOKEN *Token;
  // The name as asked, without a final dot: the key for the cache. Encoded holds the same name as
  // wire labels, which is what replies are matched against.
  CHAR16                     HostName[DNS4_MAX_TEXT_NAME + 1];
  UINT8                      Encoded[DNS4_MAX_NAME];
  UINT32                     EncodedLength;
  UINT16                     Id;
  UINT8                      Message[DNS4_MAX_MESSAGE];
  UINT32                     Length;
  UINT32                     Server;      // index of the server asked last
  UINT32                     TriesLeft;   // sends still allowed
  UINT32                     Interval;    // seconds between them
  // Timer ticks until the next send or the timeout; SendQuery reloads it from Interval.
  UINT32                     TicksLeft;
};

DNS4_INSTANCE *
InstanceOf (EFI_DNS4_PROTOCOL *This)
{
  return RecordFromInterface<&DNS4_INSTANCE::Protocol> (This);
}

// Compares without regard to ASCII case, as DNS names require. Both terminators must be reached
// together, so a name never equals its own prefix: at the end of the shorter one, 0 differs from a
// letter.
BOOLEAN
SameText (const CHAR16 *First, const CHAR16 *Second)
{
  for (;; First++, Second++) {
    CHAR16 A = *First >= u'A' && *First <= u'Z' ? (CHAR16)(*First + 32) : *First;
    CHAR16 B = *Second >= u'A' && *Second <= u'Z' ? (CHAR16)(*Second + 32) : *Second;
    if (A != B) {
      return FALSE;
    }
    if (A == 0) {
      return TRUE;
    }
  }
}

// The servers to ask: the configured ones, else those of the interface's IPv4 configuration.
UINT32
ServerList (DNS4_INSTANCE *Instance, EFI_IPv4_ADDRESS *Servers)
{
  // Servers must have room for kMaxServers entries. The list is worked out anew on each call, so
  // learnt servers that change while a query is pending are used from its next send on.
  if (Instance->Config.DnsServerListCount != 0) {
    CopyMem (Servers, Instance->Servers, (UINTN)Instance->Config.DnsServerListCount * sizeof (EFI_IPv4_ADDRESS));
    return (UINT32)Instance->Config.DnsServerListCount;
  }
  EFI_IP4_CONFIG2_PROTOCOL *Config = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (Instance->Service->Controller, &gEfiIp4Config2ProtocolGuid, (VOID **)&Config))) {
    return 0;
  }
  UINTN Size = kMaxServers * sizeof (EFI_IPv4_ADDRESS);
  EFI_IPv4_ADDRESS Learnt[kMaxServers];
  if (EFI_ERROR (Config->GetData (Config, Ip4Config2DataTypeDnsServer, &Size, Learnt))) {
    return 0;
  }
  UINT32 Count = 0;
  for (UINTN Index = 0; Index < Size / sizeof (EFI_IPv4_ADDRESS); Index++) {
    // Unset entries are dropped and the rest moved together, so the count may be smaller than what
    // was read, even 0.
    if (T4FromEfi (Learnt[Index]) != 0) {
      Servers[Count++] = Learnt[Index];
    }
  }
  return Count;
}

BOOLEAN
IsServer (DNS4_INSTANCE *Instance, UINT32 Address)
{
  EFI_IPv4_ADDRESS Servers[kMaxServers];
  UINT32           Count = ServerList (Instance, Servers);
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (T4FromEfi (Servers[Index]) == Address) {
      return TRUE;
    }
  }
  return FALSE;
}

// Adds or renews one name and address pair; a name with three addresses takes three entries.
// *Result is set on every path.
VOID
CacheAdd (T4_SERVICE *Service, const CHAR16 *HostName, UINT32 Address, UINT32 Seconds, BOOLEAN Override,
          EFI_STATUS *Result)
{
  for (LIST_ENTRY *Entry = GetFirstNode (&Service->DnsCache); !IsNull (&Service->DnsCache, Entry);
       Entry = GetNextNode (&Service->DnsCache, Entry)) {
    auto *Cached = BASE_CR (Entry, T4_DNS_CACHE_ENTRY, Link);
    if (Cached->Address == Address && SameText (Cached->HostName, HostName)) {
      if (!Override) {
        *Result = EFI_ACCESS_DENIED;
        return;
      }
      // Renewing an entry leaves its place in the list, so the head stays the entry inserted
      // first, not the one renewed longest ago.
      Cached->Remaining = Seconds;
      *Result           = EFI_SUCCESS;
      return;
    }
  }
  if (Service->DnsCacheCount >= T4_DNS_CACHE_LIMIT) {
    // The oldest entry makes room.
    auto *Oldest = BASE_CR (GetFirstNode (&Service->DnsCache), T4_DNS_CACHE_ENTRY, Link);
    // Eviction comes before the allocation, so when that fails the cache is one entry shorter and
    // the new pair is not in it.
    RemoveEntryList (&Oldest->Link);
    FreePool (Oldest);
    Service->DnsCacheCount--;
  }
  auto *Cached = (T4_DNS_CACHE_ENTRY *)AllocateZeroPool (sizeof (T4_DNS_CACHE_ENTRY));
  if (Cached == NULL) {
    *Result = EFI_OUT_OF_RESOURCES;
    return;
  }
  StrCpyS (Cached->HostName, ARRAY_SIZE (Cached->HostName), HostName);
  Cached->Address   = Address;
  Cached->Remaining = Seconds;
  InsertTailList (&Service->DnsCache, &Cached->Link);
  Service->DnsCacheCount++;
  *Result = EFI_SUCCESS;
}

// A pool answer (the record and its address list), NULL when out of memory.
DNS_HOST_TO_ADDR_DATA *
NewAnswer (const UINT32 *Addresses, UINT32 Count)
{
  // Count is at least 1 in both callers. The record and its list are separate pool blocks that
  // pass to the token's owner; nothing here frees them once they are handed out.
  auto *Answer = (DNS_HOST_TO_ADDR_DATA *)AllocateZeroPool (sizeof (DNS_HOST_TO_ADDR_DATA));
  auto *List   = (EFI_IPv4_ADDRESS *)AllocateZeroPool (Count * sizeof (EFI_IPv4_ADDRESS));
  if (Answer == NULL || List == NULL) {
    FreePool (Answer);
    FreePool (List);
    return NULL;
  }
  for (UINT32 Index = 0; Index < Count; Index++) {
    List[Index] = T4ToEfi (Addresses[Index]);
  }
  Answer->IpCount = Count;
  Answer->IpList  = List;
  return Answer;
}

// Query is freed here, so no caller may touch it afterwards. Answer is read only for EFI_SUCCESS,
// which is why the failing paths can pass NULL.
VOID
Finish (DNS4_INSTANCE *Instance, DNS4_QUERY *Query, EFI_STATUS Status, const DNS4_ANSWER *Answer)
{
  // The query leaves the list before the event is signalled: code run by the event can cancel or
  // start lookups and must not meet a query that is about to be freed.
  RemoveEntryList (&Query->Link);
  Instance->QueryCount--;
  Query->Token->RspData.H2AData = NULL;
  if (Status == EFI_SUCCESS) {
    Query->Token->RspData.H2AData = NewAnswer (Answer->Addresses, Answer->Count);
    Status                        = Query->Token->RspData.H2AData != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    // An answer with a TTL of 0 is for this lookup only and is not cached.
    if (Instance->Config.EnableDnsCache && Answer->Ttl != 0) {
      for (UINT32 Index = 0; Index < Answer->Count; Index++) {
        EFI_STATUS Ignored;
        // The key is the name that was asked, not the end of a CNAME chain, so the next lookup of
        // the alias hits. Override is TRUE so that a fresh answer renews the time of a pair
        // already cached.
        CacheAdd (Instance->Service, Query->HostName, Answer->Addresses[Index], Answer->Ttl, TRUE, &Ignored);
      }
    }
  }
  Query->Token->Status = Status;
  // Signalled after the status and data are in place, since the event's notify function may read
  // the token right away.
  gBS->SignalEvent (Query->Token->Event);
  FreePool (Query);
}

// Sends the query once and restarts its wait. It may end and free the query, so callers must not
// use it after the call.
VOID
SendQuery (DNS4_INSTANCE *Instance, DNS4_QUERY *Query)
{
  EFI_IPv4_ADDRESS Servers[kMaxServers];
  UINT32           Count = ServerList (Instance, Servers);
  if (Count == 0) {
    Finish (Instance, Query, EFI_NO_MAPPING, NULL);
    return;
  }
  // OnTimer only increments the index; the remainder wraps it and also fits it to a list that has
  // shrunk. With two servers the sends go to 0, 1, 0, 1.
  Query->Server    = Query->Server % Count;
  Query->TicksLeft = Query->Interval * T4_TICKS_PER_SECOND;
  Query->TriesLeft--;
  EFI_STATUS Status = UdpIoSend (Instance->Io, T4FromEfi (Servers[Query->Server]), DNS4_SERVER_PORT, 0, 0,
                                 Query->Message, Query->Length, NULL, NULL);
  // Other send failures are not acted on: the query stays queued and the timer moves it to the
  // next server as if no reply had come.
  if (Status == EFI_NO_MAPPING) {
    Finish (Instance, Query, Status, NULL);   // the interface has no address yet: no retry helps
  }
}

VOID EFIAPI
OnTimer (EFI_EVENT, VOID *Context)
{
  auto *Instance = (DNS4_INSTANCE *)Context;
  for (LIST_ENTRY *Entry = GetFirstNode (&Instance->Queries); !IsNull (&Instance->Queries, Entry);) {
    auto       *Query = BASE_CR (Entry, DNS4_QUERY, Link);
    // Fetched before the query is handled, because both Finish and SendQuery can free the entry
    // that holds the link.
    LIST_ENTRY *Next  = GetNextNode (&Instance->Queries, Entry);
    if (Query->TicksLeft != 0 && --Query->TicksLeft == 0) {
      // Checked only once the wait after the last send has run out, so the last server asked gets
      // a full interval too. With 4 sends 2 seconds apart, the sends fall at about 0, 2, 4 and 6
      // seconds and the timeout at 8.
      if (Query->TriesLeft == 0) {
        Finish (Instance, Query, EFI_TIMEOUT, NULL);
      } else {
        Query->Server++;   // the next server gets the retry
        SendQuery (Instance, Query);
      }
    }
    Entry = Next;
  }
}

VOID
OnDatagram (UDP_IO *, const UDP_IO_DATAGRAM *Datagram, VOID *Context)
{
  auto *Instance = (DNS4_INSTANCE *)Context;
  // Any server of the list may answer, not just the one asked last: retries keep the id and the
  // message, so a late reply from an earlier server still completes the query.
  if (Datagram->SourcePort != DNS4_SERVER_PORT || !IsServer (Instance, Datagram->Source)) {
    return;
  }
  for (LIST_ENTRY *Entry = GetFirstNode (&Instance->Queries); !IsNull (&Instance->Queries, Entry);
       Entry = GetNextNode (&Instance->Queries, Entry)) {
    auto       *Query  = BASE_CR (Entry, DNS4_QUERY, Link);
    DNS4_ANSWER Answer = {};
    EFI_STATUS  Status = Dns4ReadReply (Datagram->Data, Datagram->Length, Query->Id, Query->Encoded,
                                        Query->EncodedLength, &Answer);
    // EFI_NOT_READY means the datagram does not belong to this query, so the next one is tried.
    // Any other status ends the query, errors included: a server failure is reported at once and
    // not retried elsewhere.
    if (Status != EFI_NOT_READY) {
      Finish (Instance, Query, Status, &Answer);
      // One datagram answers one query, and Entry is freed by now, so the loop cannot go on.
      return;
    }
  }
}

// Aborts the query of Token, or every query when Token is NULL. *Found is only ever set to TRUE,
// so the caller has to clear it first.
VOID
CancelQueries (DNS4_INSTANCE *Instance, EFI_DNS4_COMPLETION_TOKEN *Token, BOOLEAN *Found)
{
  for (LIST_ENTRY *Entry = GetFirstNode (&Instance->Queries); !IsNull (&Instance->Queries, Entry);) {
    auto       *Query = BASE_CR (Entry, DNS4_QUERY, Link);
    LIST_ENTRY *Next  = GetNextNode (&Instance->Queries, Entry);
    if (Token == NULL || Query->Token == Token) {
      Finish (Instance, Query, EFI_ABORTED, NULL);
      *Found = TRUE;
    }
    Entry = Next;
  }
}

// ---- Protocol --------------------------------------------------------------------------------

EFI_STATUS EFIAPI
Dns4GetModeData (DNS4_THIS This, EFI_DNS4_MODE_DATA *Mode)
{
  if (This == NULL || Mode == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  DNS4_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  // Held until the cache has been copied, so that the list cannot outgrow the array sized from
  // DnsCacheCount.
  EFI_TPL          OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  T4_SERVICE      *Service = Instance->Service;
  EFI_IPv4_ADDRESS Servers[kMaxServers];
  UINT32           Count    = ServerList (Instance, Servers);
  UINTN            Configured = Instance->Config.DnsServerListCount * sizeof (EFI_IPv4_ADDRESS);
  auto *ConfigList = (EFI_IPv4_ADDRESS *)AllocateCopyPool (Configured + 1, Instance->Servers);
  auto *ServerCopy = (EFI_IPv4_ADDRESS *)AllocateCopyPool (Count * sizeof (EFI_IPv4_ADDRESS) + 1, Servers);
  // The extra byte keeps the request above zero for an empty cache, so NULL here means that memory
  // ran out.
  auto *Cache      = (EFI_DNS4_CACHE_ENTRY *)AllocateZeroPool (Service->DnsCacheCount * sizeof (EFI_DNS4_CACHE_ENTRY) + 1);
  BOOLEAN Failed   = ConfigList == NULL || ServerCopy == NULL || Cache == NULL;
  UINT32  Cached   = 0;
  for (LIST_ENTRY *Entry = GetFirstNode (&Service->DnsCache); !Failed && !IsNull (&Service->DnsCache, Entry);
       Entry = GetNextNode (&Service->DnsCache, Entry)) {
    auto *Item                = BASE_CR (Entry, T4_DNS_CACHE_ENTRY, Link);
    EFI_IPv4_ADDRESS Address  = T4ToEfi (Item->Address);
    Cache[Cached].HostName    = (CHAR16 *)AllocateCopyPool (StrSize (Item->HostName), Item->HostName);
    Cache[Cached].IpAddress   = (EFI_IPv4_ADDRESS *)AllocateCopyPool (sizeof (Address), &Address);
    Cache[Cached].Timeout     = Item->Remaining;
    Failed                    = Cache[Cached].HostName == NULL || Cache[Cached].IpAddress == NULL;
    // Counts the entry that failed as well, so the cleanup below reaches whichever half of it was
    // allocated.
    Cached++;
  }
  gBS->RestoreTPL (OldTpl);
  if (Failed) {
    for (UINT32 Index = 0; Cache != NULL && Index < Cached; Index++) {
      FreePool (Cache[Index].HostName);
      FreePool (Cache[Index].IpAddress);
    }
    FreePool (Cache);
    FreePool (ConfigList);
    FreePool (ServerCopy);
    return EFI_OUT_OF_RESOURCES;
  }
  Mode->DnsConfigData               = Instance->Config;
  // Replaces the pointer into the instance with the pool copy. Mode is written only after every
  // allocation succeeded, and the lists in it then belong to the caller.
  Mode->DnsConfigData.DnsServerList = ConfigList;
  Mode->DnsServerCount              = Count;
  Mode->DnsServerList               = ServerCopy;
  Mode->DnsCacheCount               = Cached;
  Mode->DnsCacheList                = Cache;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Dns4Configure (DNS4_THIS This, EFI_DNS4_CONFIG_DATA *Config)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  DNS4_INSTANCE *Instance = InstanceOf (This);
  if (Config != NULL) {
    // All checks come before anything is changed, so a rejected configuration leaves the child and
    // its pending queries as they were.
    if ((Config->DnsServerListCount != 0 && Config->DnsServerList == NULL) ||
        Config->DnsServerListCount > kMaxServers) {
      return EFI_INVALID_PARAMETER;
    }
    for (UINTN Index = 0; Index < Config->DnsServerListCount; Index++) {
      UINT32 Server = T4FromEfi (Config->DnsServerList[Index]);
      // Servers must be unicast: the class limit turns away multicast and reserved addresses.
      if (Server == 0 || Server == 0xFFFFFFFF || NetIp4AddressClass (Server) > IP4_ADDR_CLASSC) {
        return EFI_INVALID_PARAMETER;
      }
    }
    if (!Config->UseDefaultSetting) {
      UINT32 Station = T4FromEfi (Config->StationIp);
      UINT32 Mask    = T4FromEfi (Config->SubnetMask);
      // Prefix lengths run from 0 to 32, so 33 marks a value that is not a mask.
      if (Mask == 0 || NetMaskToPrefixLength (Mask) == 33 || !NetIp4IsHostAddress (Station, Mask)) {
        return EFI_INVALID_PARAMETER;
      }
    }
    if (Config->Protocol != T4_UDP_PROTOCOL) {
      // TCP (6) is a valid choice this driver does not offer; other values are simply wrong.
      return Config->Protocol == 6 ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
    }
  }
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  BOOLEAN Found  = FALSE;
  // Pending queries end with EFI_ABORTED before the endpoint is reset, since they were sent under
  // the old settings. The old configuration is gone from here on, even if the new one fails.
  CancelQueries (Instance, NULL, &Found);
  UdpIoConfigure (Instance->Io, NULL);
  Instance->Configured = FALSE;
  if (Config == NULL) {
    ZeroMem (&Instance->Config, sizeof (Instance->Config));
    gBS->RestoreTPL (OldTpl);
    return EFI_SUCCESS;
  }
  UDP_IO_CONFIG Io     = {};
  Io.UseDefaultAddress = Config->UseDefaultSetting;
  Io.Station           = T4FromEfi (Config->StationIp);
  Io.Mask              = T4FromEfi (Config->SubnetMask);
  Io.LocalPort         = Config->LocalPort;
  Io.TimeToLive        = 64;
  EFI_STATUS Status    = UdpIoConfigure (Instance->Io, &Io);
  // EFI_NO_MAPPING still counts as configured: the settings are kept while the interface waits for
  // its address. The caller sees that status, and lookups sent too early finish with it.
  if (!EFI_ERROR (Status) || Status == EFI_NO_MAPPING) {
    Instance->Config = *Config;
    CopyMem (Instance->Servers, Config->DnsServerList, (UINTN)Config->DnsServerListCount * sizeof (EFI_IPv4_ADDRESS));
    // The structure copy brought in the caller's pointer; it must point at the child's own array.
    Instance->Config.DnsServerList = Instance->Servers;
    Instance->Configured           = TRUE;
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS EFIAPI
Dns4HostNameToIp (DNS4_THIS This, CHAR16 *HostName, EFI_DNS4_COMPLETION_TOKEN *Token)
{
  if (This == NULL || HostName == NULL || Token == NULL || Token->Event == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  DNS4_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  CHAR8 Name[DNS4_MAX_TEXT_NAME + 2];
  UINTN Length = 0;
  for (; HostName[Length] != 0; Length++) {
    // Lets through up to 254 characters, one more than a name may have, to leave room for a final
    // dot; Dns4EncodeName rejects 254 without one. The upper bound also makes the narrowing to
    // CHAR8 lossless.
    if (Length > DNS4_MAX_TEXT_NAME || HostName[Length] > 0x7E) {
      return EFI_INVALID_PARAMETER;
    }
    Name[Length] = (CHAR8)HostName[Length];
  }
  Name[Length] = 0;
  auto *Query  = (DNS4_QUERY *)AllocateZeroPool (sizeof (DNS4_QUERY));
  if (Query == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Done before the cache is searched, so a malformed name fails the same way whether or not
  // anything is cached.
  if (EFI_ERROR (Dns4EncodeName (Name, Query->Encoded, &Query->EncodedLength))) {
    FreePool (Query);
    return EFI_INVALID_PARAMETER;
  }
  // The cache and the replies know the name without a final dot.
  if (Length > 0 && Name[Length - 1] == '.') {
    Length--;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Query->HostName[Index] = (CHAR16)Name[Index];
  }
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  if (Instance->Config.EnableDnsCache) {
    UINT32 Found[DNS4_MAX_ADDRESSES];
    UINT32 Count = 0;
    for (LIST_ENTRY *Entry = GetFirstNode (&Instance->Service->DnsCache);
         !IsNull (&Instance->Service->DnsCache, Entry) && Count < DNS4_MAX_ADDRESSES;
         Entry = GetNextNode (&Instance->Service->DnsCache, Entry)) {
      auto *Cached = BASE_CR (Entry, T4_DNS_CACHE_ENTRY, Link);
      // An entry can be added with a timeout of 0 and stay listed until the next tick; it must not
      // answer lookups.
      if (Cached->Remaining != 0 && SameText (Cached->HostName, Query->HostName)) {
        Found[Count++] = Cached->Address;
      }
    }
    if (Count != 0) {
      Token->RspData.H2AData = NewAnswer (Found, Count);
      Token->Status          = Token->RspData.H2AData != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
      // A hit completes the token before this function returns, so callers must be ready for the
      // event by then. Running out of memory is reported in the token, not in the return value.
      gBS->SignalEvent (Token->Event);
      gBS->RestoreTPL (OldTpl);
      FreePool (Query);
      return EFI_SUCCESS;
    }
  }
  for (LIST_ENTRY *Entry = GetFirstNode (&Instance->Queries); !IsNull (&Instance->Queries, Entry);
       Entry = GetNextNode (&Instance->Queries, Entry)) {
    // A token can stand for one pending query only, as Finish writes its result into it and
    // Dns4Cancel finds the query by it.
    if (BASE_CR (Entry, DNS4_QUERY, Link)->Token == Token) {
      gBS->RestoreTPL (OldTpl);
      FreePool (Query);
      return EFI_ACCESS_DENIED;
    }
  }
  if (Instance->QueryCount >= kMaxQueries) {
    gBS->RestoreTPL (OldTpl);
    FreePool (Query);
    return EFI_OUT_OF_RESOURCES;
  }
  // A nonzero value in the token wins over the configuration, then come the defaults and the upper
  // limits. Token 0 and configuration 0 give 3 retries; a token asking for 50 gets 10.
  UINT32 Retries   = Token->RetryCount != 0 ? Token->RetryCount : Instance->Config.RetryCount;
  UINT32 Interval  = Token->RetryInterval != 0 ? Token->RetryInterval : Instance->Config.RetryInterval;
  Retries          = Retries == 0 ? kDefaultRetries : Retries > kMaxRetries ? kMaxRetries : Retries;
  Interval         = Interval == 0 ? kDefaultInterval : Interval > kMaxInterval ? kMaxInterval : Interval;
  Query->Token     = Token;
  // The first send is not a retry: 3 retries make 4 sends.
  Query->TriesLeft = Retries + 1;
  Query->Interval  = Interval;
  // An id no other query of the child uses.
  for (BOOLEAN Unique = FALSE; !Unique;) {
    // Replies are told apart by id first, so pending queries must not share one. At most 31 others
    // are pending here, against 65536 ids, so the loop soon ends.
    Query->Id = (UINT16)T4Random ();
    Unique    = TRUE;
    for (LIST_ENTRY *Entry = GetFirstNode (&Instance->Queries); !IsNull (&Instance->Queries, Entry);
         Entry = GetNextNode (&Instance->Queries, Entry)) {
      Unique = Unique && BASE_CR (Entry, DNS4_QUERY, Link)->Id != Query->Id;
    }
  }
  Dns4BuildQuery (Query->Id, Query->Encoded, Query->EncodedLength, Query->Message, &Query->Length);
  // Set before the send, because SendQuery may already finish the token and its result must not be
  // overwritten.
  Token->Status          = EFI_NOT_READY;
  Token->RspData.H2AData = NULL;
  // Finish unlinks the query and lowers the count, so both must be in place before SendQuery can
  // call it.
  InsertTailList (&Instance->Queries, &Query->Link);
  Instance->QueryCount++;
  SendQuery (Instance, Query);
  gBS->RestoreTPL (OldTpl);
  // Success means the lookup was accepted; a missing server or interface address shows in the
  // token's status.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Dns4IpToHostName (DNS4_THIS This, EFI_IPv4_ADDRESS, EFI_DNS4_COMPLETION_TOKEN *Token)
{
  return This == NULL || Token == NULL ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
Dns4GeneralLookUp (DNS4_THIS This, CHAR8 *QName, UINT16, UINT16, EFI_DNS4_COMPLETION_TOKEN *Token)
{
  return This == NULL || QName == NULL || Token == NULL ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
Dns4UpdateDnsCache (DNS4_THIS This, BOOLEAN DeleteFlag, BOOLEAN Override, EFI_DNS4_CACHE_ENTRY Entry)
{
  // The length test keeps the name within the cache entry's buffer. No configuration is needed, as
  // the cache belongs to the service and a change is seen by all its children.
  if (This == NULL || Entry.HostName == NULL || Entry.IpAddress == NULL ||
      StrnLenS (Entry.HostName, DNS4_MAX_TEXT_NAME + 1) > DNS4_MAX_TEXT_NAME || Entry.HostName[0] == 0) {
    return EFI_INVALID_PARAMETER;
  }
  T4_SERVICE *Service = InstanceOf (This)->Service;
  UINT32      Address = T4FromEfi (*Entry.IpAddress);
  EFI_TPL     OldTpl  = gBS->RaiseTPL (TPL_CALLBACK);
  // Stands when a deletion matches nothing; CacheAdd overwrites it on the other path.
  EFI_STATUS  Status  = EFI_NOT_FOUND;
  if (DeleteFlag) {
    for (LIST_ENTRY *Link = GetFirstNode (&Service->DnsCache); !IsNull (&Service->DnsCache, Link);
         Link = GetNextNode (&Service->DnsCache, Link)) {
      auto *Cached = BASE_CR (Link, T4_DNS_CACHE_ENTRY, Link);
      if (Cached->Address == Address && SameText (Cached->HostName, Entry.HostName)) {
        RemoveEntryList (&Cached->Link);
        FreePool (Cached);
        Service->DnsCacheCount--;
        Status = EFI_SUCCESS;
        // The entry is freed, so the loop must not step on from its link.
        break;
      }
    }
  } else {
    CacheAdd (Service, Entry.HostName, Address, Entry.Timeout, Override, &Status);
  }
  gBS->RestoreTPL (OldTpl);
  return Status;
}

EFI_STATUS EFIAPI
Dns4Poll (DNS4_THIS This)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  DNS4_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  return UdpIoPoll (Instance->Io);
}

EFI_STATUS EFIAPI
Dns4Cancel (DNS4_THIS This, EFI_DNS4_COMPLETION_TOKEN *Token)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  DNS4_INSTANCE *Instance = InstanceOf (This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  EFI_TPL OldTpl = gBS->RaiseTPL (TPL_CALLBACK);
  BOOLEAN Found  = FALSE;
  CancelQueries (Instance, Token, &Found);
  gBS->RestoreTPL (OldTpl);
  // Cancelling everything succeeds even with nothing pending; a named token that is not pending is
  // an error.
  return Found || Token == NULL ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Filled by position, so the order must follow the members of EFI_DNS4_PROTOCOL.
constexpr EFI_DNS4_PROTOCOL mDns4Protocol = {
  Dns4GetModeData, Dns4Configure, Dns4HostNameToIp, Dns4IpToHostName,
  Dns4GeneralLookUp, Dns4UpdateDnsCache, Dns4Poll, Dns4Cancel,
};

struct DNS4_KIND : T4_CHILD_KIND<&DNS4_INSTANCE::Protocol, &mDns4Protocol, &gEfiDns4ProtocolGuid, T4_BINDING_DNS4> {
  static EFI_STATUS
  Init (DNS4_INSTANCE *Instance)
  {
    // Comes before the timer and endpoint are opened, since their callbacks walk this list.
    InitializeListHead (&Instance->Queries);
    return T4OpenChildIo (Instance->Service, OnDatagram, OnTimer, Instance, &Instance->Io, &Instance->Timer);
  }

  static VOID Fini (DNS4_INSTANCE *Instance) { T4CloseChildIo (Instance->Io, Instance->Timer); }

  static VOID
  Abort (DNS4_INSTANCE *Instance)
  {
    // The timer goes first, so no tick can resend or time out a query while all are being aborted.
    gBS->CloseEvent (Instance->Timer);
    BOOLEAN Found = FALSE;
    CancelQueries (Instance, NULL, &Found);
  }
};

}  // namespace

// Takes one second off every entry. Remaining is in seconds, so lifetimes hold only if this is
// called once a second.
VOID
Dns4CacheTick (T4_SERVICE *Service)
{
  for (LIST_ENTRY *Entry = GetFirstNode (&Service->DnsCache); !IsNull (&Service->DnsCache, Entry);) {
    auto       *Cached = BASE_CR (Entry, T4_DNS_CACHE_ENTRY, Link);
    LIST_ENTRY *Next   = GetNextNode (&Service->DnsCache, Entry);
    // An entry with 1 left expires now, and one with 0 goes too instead of wrapping round. One
    // added with 2 survives the first call and is removed by the second.
    if (Cached->Remaining <= 1) {
      RemoveEntryList (&Cached->Link);
      FreePool (Cached);
      Service->DnsCacheCount--;
    } else {
      Cached->Remaining--;
    }
    Entry = Next;
  }
}

// Empties the cache whatever time the entries have left. Pending queries are not touched and can
// fill it again.
VOID
Dns4CacheFlush (T4_SERVICE *Service)
{
  while (!IsListEmpty (&Service->DnsCache)) {
    auto *Cached = BASE_CR (GetFirstNode (&Service->DnsCache), T4_DNS_CACHE_ENTRY, Link);
    RemoveEntryList (&Cached->Link);
    FreePool (Cached);
  }
  Service->DnsCacheCount = 0;
}

EFI_STATUS EFIAPI
Dns4CreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle)
{
  return NetServiceCreateChild<DNS4_KIND> (This, ChildHandle);
}

EFI_STATUS EFIAPI
Dns4DestroyChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle)
{
  return NetServiceDestroyChild<DNS4_KIND> (This, ChildHandle);
}
