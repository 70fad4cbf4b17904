#include <support/base/BaseLib.h>

#include <support/DebugLib.h>

LIST_ENTRY *
InitializeListHead (LIST_ENTRY *ListHead)
{
  ASSERT (ListHead != NULL);
  ListHead->ForwardLink = ListHead;
  ListHead->BackLink    = ListHead;
  return ListHead;
}

LIST_ENTRY *
InsertHeadList (LIST_ENTRY *ListHead, LIST_ENTRY *Entry)
{
  ASSERT (ListHead != NULL && Entry != NULL);
  Entry->ForwardLink             = ListHead->ForwardLink;
  Entry->BackLink                = ListHead;
  Entry->ForwardLink->BackLink   = Entry;
  ListHead->ForwardLink          = Entry;
  return ListHead;
}

LIST_ENTRY *
InsertTailList (LIST_ENTRY *ListHead, LIST_ENTRY *Entry)
{
  ASSERT (ListHead != NULL && Entry != NULL);
  Entry->ForwardLink           = ListHead;
  Entry->BackLink              = ListHead->BackLink;
  Entry->BackLink->ForwardLink = Entry;
  ListHead->BackLink           = Entry;
  return ListHead;
}

LIST_ENTRY *
GetFirstNode (const LIST_ENTRY *List)
{
  ASSERT (List != NULL);
  return List->ForwardLink;
}

LIST_ENTRY *
GetNextNode (const LIST_ENTRY *List, const LIST_ENTRY *Node)
{
  ASSERT (List != NULL && Node != NULL);
  return Node->ForwardLink;
}

LIST_ENTRY *
GetPreviousNode (const LIST_ENTRY *List, const LIST_ENTRY *Node)
{
  ASSERT (List != NULL && Node != NULL);
  return Node->BackLink;
}

BOOLEAN
IsListEmpty (const LIST_ENTRY *ListHead)
{
  ASSERT (ListHead != NULL);
  return ListHead->ForwardLink == ListHead;
}

BOOLEAN
IsNull (const LIST_ENTRY *List, const LIST_ENTRY *Node)
{
  ASSERT (List != NULL && Node != NULL);
  return List == Node;
}

BOOLEAN
IsNodeAtEnd (const LIST_ENTRY *List, const LIST_ENTRY *Node)
{
  ASSERT (List != NULL && Node != NULL);
  return !IsNull (List, Node) && List->BackLink == Node;
}

LIST_ENTRY *
SwapListEntries (LIST_ENTRY *FirstEntry, LIST_ENTRY *SecondEntry)
{
  ASSERT (FirstEntry != NULL && SecondEntry != NULL);
  if (FirstEntry == SecondEntry) {
    return SecondEntry;
  }
  // Take SecondEntry out and put it in front of FirstEntry; then move FirstEntry to where
  // SecondEntry was.
  LIST_ENTRY *Anchor = SecondEntry->BackLink;
  RemoveEntryList (SecondEntry);
  InsertTailList (FirstEntry, SecondEntry);   // before FirstEntry
  if (Anchor == FirstEntry) {
    return SecondEntry;
  }
  RemoveEntryList (FirstEntry);
  InsertHeadList (Anchor, FirstEntry);   // after Anchor
  return SecondEntry;
}

LIST_ENTRY *
RemoveEntryList (const LIST_ENTRY *Entry)
{
  ASSERT (Entry != NULL);
  ASSERT (Entry->ForwardLink != Entry);
  Entry->ForwardLink->BackLink = Entry->BackLink;
  Entry->BackLink->ForwardLink = Entry->ForwardLink;
  return Entry->ForwardLink;
}
