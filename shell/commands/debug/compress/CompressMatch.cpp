// The match finder: a suffix trie over the window giving, for each position, the longest earlier
// match (the most recent one among equals), kept up to date as the window slides.
#include "CompressInternal.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>

namespace compress {

namespace {

constexpr UINTN kPositionMask = 0x7FFF;

UINTN
ChildHead (UINTN Node, UINT8 Byte)
{
  return kChildHeads + Node + 16 * (UINTN)Byte;
}

// A node's stored position as a text offset: positions at or after Pos lie in the previous half.
UINTN
OffsetBefore (const COMPRESS_STATE *State, UINTN Position)
{
  return Position >= State->Pos ? Position - kWindowSize : Position;
}

// The child of Node whose edge starts with Byte, or kNil. Several (node, byte) pairs share a
// chain: the walk stops at the first node whose parent is Node (kNil's parent is set to Node).
UINT16
FindChild (COMPRESS_STATE *State, UINTN Node, UINT8 Byte)
{
  UINT16 Child        = State->Next[ChildHead (Node, Byte)];
  State->Parent[kNil] = (UINT16)Node;
  while (State->Parent[Child] != Node) {
    Child = State->Next[Child];
  }
  return Child;
}

void
AddChild (COMPRESS_STATE *State, UINTN Node, UINT8 Byte, UINTN Child)
{
  UINTN  Head  = ChildHead (Node, Byte);
  UINT16 First = State->Next[Head];
  State->Next[Head]      = (UINT16)Child;
  State->Next[Child]     = First;
  State->Previous[First] = (UINT16)Child;
  State->Previous[Child] = (UINT16)Head;
  State->Parent[Child]   = (UINT16)Node;
  State->ChildCount[Node]++;
}

// NewNode takes OldNode's place in its sibling chain (the parent is left to the caller).
void
ReplaceInChain (COMPRESS_STATE *State, UINTN OldNode, UINTN NewNode)
{
  UINT16 Before = State->Previous[OldNode];
  UINT16 After  = State->Next[OldNode];
  State->Previous[NewNode] = Before;
  State->Next[Before]      = (UINT16)NewNode;
  State->Next[NewNode]     = After;
  State->Previous[After]   = (UINT16)NewNode;
}

void
Unlink (COMPRESS_STATE *State, UINTN Node)
{
  UINT16 Before = State->Previous[Node];
  UINT16 After  = State->Next[Node];
  State->Next[Before]    = After;
  State->Previous[After] = Before;
}

// The strings of Pos and of Candidate (through node Node, below Parent) first differ at Length:
// a new internal node at that level takes Node's place and holds both.
void
Split (COMPRESS_STATE *State, UINTN Node, UINTN Candidate)
{
  UINT16 Inner    = State->FreeNode;
  State->FreeNode = State->Next[Inner];
  ASSERT (Inner != kNil && Inner < kWindowSize);
  State->ChildCount[Inner] = 0;
  ReplaceInChain (State, Node, Inner);
  State->Parent[Inner]   = State->Parent[Node];
  State->Level[Inner]    = (UINT8)State->MatchLength;
  State->Position[Inner] = (UINT16)State->Pos;
  AddChild (State, Inner, State->Text[Candidate + State->MatchLength], Node);
  AddChild (State, Inner, State->Text[State->Pos + State->MatchLength], State->Pos);
}

// Inserts the leaf of Pos, setting MatchLength and MatchPosition to its longest match.
void
InsertLeaf (COMPRESS_STATE *State)
{
  const UINTN Pos = State->Pos;
  UINTN       Node;
  UINTN       Child;

  if (State->MatchLength >= 4) {
    // Pos continues the previous match: start below the deepest node that the string after the
    // previous match position shares MatchLength - 1 bytes with.
    State->MatchLength--;
    Child = (State->MatchPosition + 1) | kWindowSize;
    while (State->Parent[Child] == kNil) {
      Child = State->Next[Child];   // a replaced leaf links to its replacement
    }
    Node = State->Parent[Child];
    while (State->Level[Node] >= State->MatchLength) {
      Child = Node;
      Node  = State->Parent[Node];
    }
    UINTN Up = Node;
    while ((State->Position[Up] & kRefreshFlag) != 0) {
      State->Position[Up] = (UINT16)Pos;
      Up                  = State->Parent[Up];
    }
    if (Up < kWindowSize) {
      State->Position[Up] = (UINT16)(Pos | kRefreshFlag);
    }
  } else {
    Node  = kRootBase + State->Text[Pos];
    Child = FindChild (State, Node, State->Text[Pos + 1]);
    if (Child == kNil) {
      AddChild (State, Node, State->Text[Pos + 1], Pos);
      State->MatchLength = 1;
      return;
    }
    State->MatchLength = 2;
  }

  for (;;) {
    UINTN Limit;
    UINTN Candidate;
    if (Child >= kWindowSize) {
      Limit     = kMaxMatch;
      Candidate = Child;
    } else {
      Limit     = State->Level[Child];
      Candidate = State->Position[Child] & kPositionMask;
    }
    Candidate            = OffsetBefore (State, Candidate);
    State->MatchPosition = Candidate;
    for (; State->MatchLength < Limit; State->MatchLength++) {
      if (State->Text[Pos + State->MatchLength] != State->Text[Candidate + State->MatchLength]) {
        Split (State, Child, Candidate);
        return;
      }
    }
    if (Child >= kWindowSize) {
      break;   // a full-length match at a leaf: Pos replaces it
    }
    State->Position[Child] = (UINT16)Pos;
    Node                   = Child;
    UINT8 Byte             = State->Text[Pos + State->MatchLength];
    Child                  = FindChild (State, Node, Byte);
    if (Child == kNil) {
      AddChild (State, Node, Byte, Pos);
      return;
    }
    State->MatchLength++;
  }

  ReplaceInChain (State, Child, Pos);
  State->Parent[Pos]   = (UINT16)Node;
  State->Parent[Child] = kNil;
  State->Next[Child]   = (UINT16)Pos;
}

// Removes the leaf of Pos (the oldest position, whose slot Pos reuses); an inner node left with
// one child goes too, its child taking its place.
void
DeleteLeaf (COMPRESS_STATE *State)
{
  const UINTN Pos = State->Pos;
  if (State->Parent[Pos] == kNil) {
    return;
  }
  UINTN Inner = State->Parent[Pos];
  Unlink (State, Pos);
  State->Parent[Pos] = kNil;
  if (Inner >= kWindowSize || --State->ChildCount[Inner] > 1) {
    return;
  }

  // Carry the most recent position up to the ancestors still waiting for it.
  UINTN Own    = OffsetBefore (State, State->Position[Inner] & kPositionMask);
  UINTN Recent = Own;
  UINTN Up     = State->Parent[Inner];
  UINTN Stored;
  while (((Stored = State->Position[Up]) & kRefreshFlag) != 0) {
    Stored = OffsetBefore (State, Stored & kPositionMask);
    if (Stored > Recent) {
      Recent = Stored;
    }
    State->Position[Up] = (UINT16)(Recent | kWindowSize);
    Up                  = State->Parent[Up];
  }
  if (Up < kWindowSize) {
    Stored = OffsetBefore (State, Stored);
    if (Stored > Recent) {
      Recent = Stored;
    }
    State->Position[Up] = (UINT16)(Recent | kWindowSize | kRefreshFlag);
  }

  UINT16 Remaining = FindChild (State, Inner, State->Text[Own + State->Level[Inner]]);
  ASSERT (Remaining != kNil);
  Unlink (State, Remaining);
  ReplaceInChain (State, Inner, Remaining);
  State->Parent[Remaining] = State->Parent[Inner];
  State->Parent[Inner]     = kNil;
  State->Next[Inner]       = State->FreeNode;
  State->FreeNode          = (UINT16)Inner;
}

UINTN
ReadSource (COMPRESS_STATE *State, UINT8 *Destination, UINTN Size)
{
  UINT64 Left = State->SourceSize - State->SourceRead;
  if (Size > Left) {
    Size = (UINTN)Left;
  }
  CopyMem (Destination, State->Source + State->SourceRead, Size);
  State->SourceRead += Size;
  return Size;
}

}  // namespace

void
CompressInitializeTrie (COMPRESS_STATE *State)
{
  for (UINTN Root = kRootBase; Root < kRootBase + 256; Root++) {
    State->Level[Root]    = 1;
    State->Position[Root] = kNil;
  }
  for (UINTN Leaf = kWindowSize; Leaf < kLeafLimit; Leaf++) {
    State->Parent[Leaf] = kNil;
  }
  for (UINTN Head = kChildHeads; Head < kNextSize; Head++) {
    State->Next[Head] = kNil;
  }
  State->FreeNode = 1;
  for (UINTN Inner = 1; Inner < kWindowSize - 1; Inner++) {
    State->Next[Inner] = (UINT16)(Inner + 1);
  }
  State->Next[kWindowSize - 1] = kNil;
}

void
CompressStartText (COMPRESS_STATE *State)
{
  State->Remainder   = ReadSource (State, &State->Text[kWindowSize], kWindowSize + kMaxMatch);
  State->MatchLength = 0;
  State->Pos         = kWindowSize;
  InsertLeaf (State);
}

void
CompressAdvance (COMPRESS_STATE *State)
{
  State->Remainder--;
  State->Pos++;
  if (State->Pos == 2 * kWindowSize) {
    CopyMem (&State->Text[0], &State->Text[kWindowSize], kWindowSize + kMaxMatch);
    State->Remainder += ReadSource (State, &State->Text[kWindowSize + kMaxMatch], kWindowSize);
    State->Pos = kWindowSize;
  }
  DeleteLeaf (State);
  InsertLeaf (State);
}

}  // namespace compress
