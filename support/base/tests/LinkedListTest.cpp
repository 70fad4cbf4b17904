// Doubly linked lists: insertion at both ends, removal, swapping, and the end and head tests.
#include <gtest/gtest.h>

#include <vector>

#include <support/base/BaseLib.h>

namespace {

struct ITEM {
  int        Value;
  LIST_ENTRY Link;
};

class LinkedListTest : public ::testing::Test {
protected:
  LIST_ENTRY mHead;
  ITEM       mItems[5];

  void
  SetUp () override
  {
    InitializeListHead (&mHead);
    for (int Index = 0; Index < 5; Index++) {
      mItems[Index].Value = Index;
    }
  }

  // A list of the first Count items in order.
  void
  Fill (int Count)
  {
    for (int Index = 0; Index < Count; Index++) {
      InsertTailList (&mHead, &mItems[Index].Link);
    }
  }

  // The values front to back; the back links must give the same order reversed.
  std::vector<int>
  Values ()
  {
    std::vector<int> Forward;
    for (LIST_ENTRY *Node = GetFirstNode (&mHead); !IsNull (&mHead, Node); Node = GetNextNode (&mHead, Node)) {
      Forward.push_back (BASE_CR (Node, ITEM, Link)->Value);
      if (Forward.size () > 10) {
        ADD_FAILURE () << "list does not return to its head";
        break;
      }
    }
    std::vector<int> Backward;
    for (LIST_ENTRY *Node = GetPreviousNode (&mHead, &mHead); !IsNull (&mHead, Node);
         Node = GetPreviousNode (&mHead, Node)) {
      Backward.insert (Backward.begin (), BASE_CR (Node, ITEM, Link)->Value);
      if (Backward.size () > 10) {
        break;
      }
    }
    EXPECT_EQ (Forward, Backward) << "forward and back links disagree";
    return Forward;
  }
};

TEST_F (LinkedListTest, EmptyList)
{
  EXPECT_TRUE (IsListEmpty (&mHead));
  EXPECT_EQ (GetFirstNode (&mHead), &mHead);
  EXPECT_TRUE (IsNull (&mHead, GetFirstNode (&mHead)));
  EXPECT_FALSE (IsNodeAtEnd (&mHead, &mHead));   // the head is never the end node
  LIST_ENTRY Static = INITIALIZE_LIST_HEAD_VARIABLE (Static);
  EXPECT_TRUE (IsListEmpty (&Static));
}

TEST_F (LinkedListTest, InsertAtBothEnds)
{
  InsertTailList (&mHead, &mItems[1].Link);
  InsertTailList (&mHead, &mItems[2].Link);
  InsertHeadList (&mHead, &mItems[0].Link);
  InsertTailList (&mHead, &mItems[3].Link);
  EXPECT_FALSE (IsListEmpty (&mHead));
  EXPECT_EQ (Values (), (std::vector<int> { 0, 1, 2, 3 }));
  // Inserting "at the head" of an element puts the new one right after it.
  InsertHeadList (&mItems[1].Link, &mItems[4].Link);
  EXPECT_EQ (Values (), (std::vector<int> { 0, 1, 4, 2, 3 }));
}

TEST_F (LinkedListTest, NodeAtEnd)
{
  Fill (3);
  EXPECT_FALSE (IsNodeAtEnd (&mHead, &mItems[0].Link));
  EXPECT_FALSE (IsNodeAtEnd (&mHead, &mItems[1].Link));
  EXPECT_TRUE (IsNodeAtEnd (&mHead, &mItems[2].Link));
  EXPECT_FALSE (IsNodeAtEnd (&mHead, &mHead));
  EXPECT_TRUE (IsNull (&mHead, GetNextNode (&mHead, &mItems[2].Link)));
}

TEST_F (LinkedListTest, RemoveTable)
{
  struct REMOVE_CASE {
    int              Count;
    int              Removed;
    int              Next;   // value of the returned node, -1 for the head
    std::vector<int> After;
  };
  const REMOVE_CASE Cases[] = {
    { 3, 0, 1,  { 1, 2 } },
    { 3, 1, 2,  { 0, 2 } },
    { 3, 2, -1, { 0, 1 } },
    { 1, 0, -1, {} },
  };
  for (const REMOVE_CASE &Case : Cases) {
    SetUp ();
    Fill (Case.Count);
    LIST_ENTRY *Next = RemoveEntryList (&mItems[Case.Removed].Link);
    int         NextValue = IsNull (&mHead, Next) ? -1 : BASE_CR (Next, ITEM, Link)->Value;
    EXPECT_EQ (NextValue, Case.Next) << "removing " << Case.Removed << " of " << Case.Count;
    EXPECT_EQ (Values (), Case.After) << "removing " << Case.Removed << " of " << Case.Count;
    EXPECT_EQ (IsListEmpty (&mHead), Case.After.empty ());
  }
}

TEST_F (LinkedListTest, SwapTable)
{
  struct SWAP_CASE {
    int              Count;
    int              First;
    int              Second;
    std::vector<int> After;
  };
  const SWAP_CASE Cases[] = {
    { 4, 1, 2, { 0, 2, 1, 3 } },   // neighbours in order
    { 4, 2, 1, { 0, 2, 1, 3 } },   // neighbours reversed
    { 4, 0, 3, { 3, 1, 2, 0 } },   // first and last
    { 4, 3, 0, { 3, 1, 2, 0 } },
    { 5, 1, 3, { 0, 3, 2, 1, 4 } },
    { 2, 0, 1, { 1, 0 } },
    { 2, 1, 0, { 1, 0 } },
    { 3, 1, 1, { 0, 1, 2 } },      // an entry with itself
  };
  for (const SWAP_CASE &Case : Cases) {
    SetUp ();
    Fill (Case.Count);
    LIST_ENTRY *Result = SwapListEntries (&mItems[Case.First].Link, &mItems[Case.Second].Link);
    EXPECT_EQ (Result, &mItems[Case.Second].Link);
    EXPECT_EQ (Values (), Case.After) << "swapping " << Case.First << " and " << Case.Second;
  }
}

}  // namespace
