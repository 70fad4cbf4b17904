// Route tables by prefix length, chained child to service, with a (destination, source) cache.
#include "Ip4Impl.h"

#include <support/DebugLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

UINT32 CacheBucket (UINT32 Dest, UINT32 Src) { return (Dest ^ Src) % IP4_ROUTE_CACHE_HASH; }

BOOLEAN RouteMatches (const Ip4RouteEntry *Route, UINT32 Dest, UINT32 Netmask) {
  return ((Route->Dest ^ Dest) & Netmask) == 0;
}

Ip4RouteEntry *FindRoute (Ip4RouteTable *Table, UINT32 Dest, UINT32 Netmask, UINT32 NextHop) {
  LIST_ENTRY *List = &Table->RouteArea[NetMaskToPrefixLength (Netmask)];
  LIST_ENTRY *Entry;
  IP4_LIST_FOR_EACH (Entry, List) {
    Ip4RouteEntry *Route = BASE_CR (Entry, Ip4RouteEntry, Link);
    if (RouteMatches (Route, Dest, Netmask) && Route->NextHop == NextHop) {
      return Route;
    }
  }
  return nullptr;
}

}   // namespace

Ip4RouteTable *
Ip4NewRouteTable ()
{
  auto *Table = (Ip4RouteTable *)AllocateZeroPool (sizeof (Ip4RouteTable));
  if (Table == nullptr) {
    return nullptr;
  }
  Table->RefCnt = 1;
  for (LIST_ENTRY &Head : Table->RouteArea) {
    InitializeListHead (&Head);
  }
  for (LIST_ENTRY &Head : Table->Cache) {
    InitializeListHead (&Head);
  }
  return Table;
}

VOID
Ip4ReleaseRouteEntry (Ip4RouteEntry *Entry)
{
  ASSERT (Entry != nullptr && Entry->RefCnt > 0);
  if (--Entry->RefCnt == 0) {
    FreePool (Entry);
  }
}

VOID
Ip4ReleaseCacheEntry (Ip4CacheEntry *Entry)
{
  ASSERT (Entry != nullptr && Entry->RefCnt > 0);
  if (--Entry->RefCnt == 0) {
    FreePool (Entry);
  }
}

VOID
Ip4ReleaseRouteTable (Ip4RouteTable *Table)
{
  ASSERT (Table->RefCnt > 0);
  if (--Table->RefCnt > 0) {
    return;
  }
  for (LIST_ENTRY &Head : Table->RouteArea) {
    while (!IsListEmpty (&Head)) {
      LIST_ENTRY *Entry = Head.ForwardLink;
      RemoveEntryList (Entry);
      Ip4ReleaseRouteEntry (BASE_CR (Entry, Ip4RouteEntry, Link));
    }
  }
  for (LIST_ENTRY &Head : Table->Cache) {
    while (!IsListEmpty (&Head)) {
      LIST_ENTRY *Entry = Head.ForwardLink;
      RemoveEntryList (Entry);
      Ip4ReleaseCacheEntry (BASE_CR (Entry, Ip4CacheEntry, Link));
    }
  }
  FreePool (Table);
}

EFI_STATUS
Ip4InsertRoute (Ip4RouteTable *Table, UINT32 Dest, UINT32 Netmask, UINT32 NextHop)
{
  if (FindRoute (Table, Dest, Netmask, NextHop) != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  auto *Route = (Ip4RouteEntry *)AllocateZeroPool (sizeof (Ip4RouteEntry));
  if (Route == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Route->RefCnt  = 1;
  Route->Dest    = Dest;
  Route->Netmask = Netmask;
  Route->NextHop = NextHop;
  Route->Flag    = NextHop == 0 ? IP4_DIRECT_ROUTE : 0;
  InsertHeadList (&Table->RouteArea[NetMaskToPrefixLength (Netmask)], &Route->Link);
  Table->TotalNum++;
  return EFI_SUCCESS;
}

EFI_STATUS
Ip4RemoveRoute (Ip4RouteTable *Table, UINT32 Dest, UINT32 Netmask, UINT32 NextHop)
{
  Ip4RouteEntry *Route = FindRoute (Table, Dest, Netmask, NextHop);
  if (Route == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (LIST_ENTRY &Head : Table->Cache) {
    LIST_ENTRY *Entry, *Next;
    IP4_LIST_FOR_EACH_SAFE (Entry, Next, &Head) {
      Ip4CacheEntry *Cache = BASE_CR (Entry, Ip4CacheEntry, Link);
      if (Cache->Tag == Route) {
        RemoveEntryList (Entry);
        Ip4ReleaseCacheEntry (Cache);
      }
    }
  }
  RemoveEntryList (&Route->Link);
  Ip4ReleaseRouteEntry (Route);
  Table->TotalNum--;
  return EFI_SUCCESS;
}

Ip4CacheEntry *
Ip4LookupCache (Ip4RouteTable *Table, UINT32 Dest, UINT32 Src)
{
  LIST_ENTRY *Entry;
  IP4_LIST_FOR_EACH (Entry, &Table->Cache[CacheBucket (Dest, Src)]) {
    Ip4CacheEntry *Cache = BASE_CR (Entry, Ip4CacheEntry, Link);
    if (Cache->Dest == Dest && Cache->Src == Src) {
      Cache->RefCnt++;
      return Cache;
    }
  }
  return nullptr;
}

Ip4CacheEntry *
Ip4ResolveNextHop (Ip4RouteTable *Table, UINT32 Dest, UINT32 Src, UINT32 SubnetMask, BOOLEAN AlwaysTryDest)
{
  LIST_ENTRY *Bucket = &Table->Cache[CacheBucket (Dest, Src)];
  LIST_ENTRY *Entry;
  IP4_LIST_FOR_EACH (Entry, Bucket) {
    Ip4CacheEntry *Cache = BASE_CR (Entry, Ip4CacheEntry, Link);
    if (Cache->Dest == Dest && Cache->Src == Src) {
      RemoveEntryList (Entry);
      InsertHeadList (Bucket, Entry);
      Cache->RefCnt++;
      return Cache;
    }
  }

  Ip4RouteEntry *Route = nullptr;
  for (INTN Length = 32; Length >= 0 && Route == nullptr; Length--) {
    for (Ip4RouteTable *Cur = Table; Cur != nullptr && Route == nullptr; Cur = Cur->Next) {
      IP4_LIST_FOR_EACH (Entry, &Cur->RouteArea[Length]) {
        Ip4RouteEntry *Candidate = BASE_CR (Entry, Ip4RouteEntry, Link);
        if (RouteMatches (Candidate, Dest, Candidate->Netmask)) {
          Route = Candidate;
          break;
        }
      }
    }
  }

  UINT32 NextHop;
  if (Route == nullptr) {
    if (!AlwaysTryDest || SubnetMask != IP4_ALLONE_ADDRESS) {
      return nullptr;
    }
    NextHop = Dest;
  } else if ((Route->Flag & IP4_DIRECT_ROUTE) != 0 || SubnetMask == IP4_ALLONE_ADDRESS) {
    NextHop = Dest;
  } else {
    NextHop = Route->NextHop;
  }

  auto *Cache = (Ip4CacheEntry *)AllocateZeroPool (sizeof (Ip4CacheEntry));
  if (Cache == nullptr) {
    return nullptr;
  }
  Cache->RefCnt  = 2;   // the bucket's and the caller's
  Cache->Dest    = Dest;
  Cache->Src     = Src;
  Cache->NextHop = NextHop;
  Cache->Tag     = Route;
  InsertHeadList (Bucket, &Cache->Link);

  UINT32 Count = 0;
  LIST_ENTRY *Next;
  IP4_LIST_FOR_EACH_SAFE (Entry, Next, Bucket) {
    if (++Count > IP4_ROUTE_CACHE_MAX) {
      RemoveEntryList (Entry);
      Ip4ReleaseCacheEntry (BASE_CR (Entry, Ip4CacheEntry, Link));
    }
  }
  return Cache;
}

EFI_STATUS
Ip4BuildEfiRouteTable (Ip4RouteTable *Table, BOOLEAN Chained, EFI_IP4_ROUTE_TABLE **Out, UINT32 *Count)
{
  UINT32 Total = 0;
  for (Ip4RouteTable *Cur = Table; Cur != nullptr; Cur = Chained ? Cur->Next : nullptr) {
    Total += Cur->TotalNum;
  }
  *Out   = nullptr;
  *Count = 0;
  if (Total == 0) {
    return EFI_SUCCESS;
  }
  auto *Routes = (EFI_IP4_ROUTE_TABLE *)AllocatePool (Total * sizeof (EFI_IP4_ROUTE_TABLE));
  if (Routes == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 Index = 0;
  for (INTN Length = 32; Length >= 0; Length--) {
    for (Ip4RouteTable *Cur = Table; Cur != nullptr; Cur = Chained ? Cur->Next : nullptr) {
      LIST_ENTRY *Entry;
      IP4_LIST_FOR_EACH (Entry, &Cur->RouteArea[Length]) {
        Ip4RouteEntry *Route = BASE_CR (Entry, Ip4RouteEntry, Link);
        Routes[Index].SubnetAddress  = Ip4ToEfi (Route->Dest & Route->Netmask);
        Routes[Index].SubnetMask     = Ip4ToEfi (Route->Netmask);
        Routes[Index].GatewayAddress = Ip4ToEfi (Route->NextHop);
        Index++;
      }
    }
  }
  *Out   = Routes;
  *Count = Index;
  return EFI_SUCCESS;
}
