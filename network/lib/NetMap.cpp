// A key/value map in insertion order; dropped items are kept for reuse.
#include "NetLib.h"

#include <support/DebugLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

constexpr UINTN NET_MAP_INCREAMENT = 64;   // items allocated when none is left for reuse

NetMapItem *ItemFromLink (LIST_ENTRY *Link) {
  return (NetMapItem *)((UINT8 *)Link - offsetof (NetMapItem, Link));
}

}  // namespace

VOID NetMapSetup (NetMap *Map) {
  ASSERT (Map != NULL);
  InitializeListHead (&Map->Used);
  InitializeListHead (&Map->Recycled);
  Map->Count = 0;
}

VOID NetMapRelease (NetMap *Map) {
  ASSERT (Map != NULL);
  while (!IsListEmpty (&Map->Used)) {
    LIST_ENTRY *Link = Map->Used.ForwardLink;
    RemoveEntryList (Link);
    Map->Count--;
    FreePool (ItemFromLink (Link));
  }
  while (!IsListEmpty (&Map->Recycled)) {
    LIST_ENTRY *Link = Map->Recycled.ForwardLink;
    RemoveEntryList (Link);
    FreePool (ItemFromLink (Link));
  }
  ASSERT (Map->Count == 0);
}

BOOLEAN NetMapIsVacant (const NetMap *Map) {
  ASSERT (Map != NULL);
  return Map->Count == 0;
}

BOOLEAN NetItemInMap (NetMap *Map, NetMapItem *Item) {
  for (LIST_ENTRY *Link = Map->Used.ForwardLink; Link != &Map->Used; Link = Link->ForwardLink) {
    if (Link == &Item->Link) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS NetMapAppend (NetMap *Map, VOID *Key, VOID *Value) {
  ASSERT ((Map != NULL) && (Key != NULL));
  if (IsListEmpty (&Map->Recycled)) {
    for (UINTN Index = 0; Index < NET_MAP_INCREAMENT; Index++) {
      NetMapItem *Item = (NetMapItem *)AllocatePool (sizeof (NetMapItem));
      if (Item == NULL) {
        break;
      }
      InsertHeadList (&Map->Recycled, &Item->Link);
    }
    if (IsListEmpty (&Map->Recycled)) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  LIST_ENTRY *Link = Map->Recycled.ForwardLink;
  RemoveEntryList (Link);
  NetMapItem *Item = ItemFromLink (Link);
  Item->Key        = Key;
  Item->Value      = Value;
  InsertTailList (&Map->Used, &Item->Link);
  Map->Count++;
  return EFI_SUCCESS;
}

NetMapItem *NetMapLookupKey (NetMap *Map, VOID *Key) {
  ASSERT ((Map != NULL) && (Key != NULL));
  for (LIST_ENTRY *Link = Map->Used.ForwardLink; Link != &Map->Used; Link = Link->ForwardLink) {
    NetMapItem *Item = ItemFromLink (Link);
    if (Item->Key == Key) {
      return Item;
    }
  }
  return NULL;
}

VOID *NetMapDropItem (NetMap *Map, NetMapItem *Item) {
  ASSERT ((Map != NULL) && (Item != NULL) && NetItemInMap (Map, Item));
  RemoveEntryList (&Item->Link);
  Map->Count--;
  InsertHeadList (&Map->Recycled, &Item->Link);
  return Item->Key;
}

EFI_STATUS NetMapForEach (NetMap *Map, NET_MAP_CALLBACK CallBack, VOID *Arg) {
  ASSERT ((Map != NULL) && (CallBack != NULL));
  LIST_ENTRY *Link = Map->Used.ForwardLink;
  while (Link != &Map->Used) {
    LIST_ENTRY *Next   = Link->ForwardLink;   // the callback may drop the current item
    EFI_STATUS  Status = CallBack (Map, ItemFromLink (Link), Arg);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Link = Next;
  }
  return EFI_SUCCESS;
}
