// QuickSortRange: in-place quick sort with the last element as pivot.
#include <support/SortLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>

namespace {

VOID
SwapElements (UINT8 *First, UINT8 *Second, UINTN ElementSize, VOID *Scratch)
{
  if (First == Second) {
    return;   // an element already in its slot stays; no copy onto itself
  }
  CopyMem (Scratch, First, ElementSize);
  CopyMem (First, Second, ElementSize);
  CopyMem (Second, Scratch, ElementSize);
}

}  // namespace

VOID
QuickSortRange (VOID *BufferToSort, UINTN Count, UINTN ElementSize, SORT_COMPARE CompareFunction, VOID *Buffer)
{
  // Nothing to sort needs no buffer: an empty list may come as NULL.
  if (Count < 2 || ElementSize == 0) {
    return;
  }
  ASSERT_RETURN (BufferToSort != NULL);
  ASSERT_RETURN (CompareFunction != NULL);
  ASSERT_RETURN (Buffer != NULL);
  UINT8 *Base = (UINT8 *)BufferToSort;
  while (Count >= 2 && ElementSize != 0) {
    UINT8 *Pivot    = Base + (Count - 1) * ElementSize;
    UINTN  NextSwap = 0;
    for (UINTN Index = 0; Index < Count - 1; Index++) {
      UINT8 *Element = Base + Index * ElementSize;
      if (CompareFunction (Element, Pivot) <= 0) {
        SwapElements (Base + NextSwap * ElementSize, Element, ElementSize, Buffer);
        NextSwap++;
      }
    }
    SwapElements (Base + NextSwap * ElementSize, Pivot, ElementSize, Buffer);

    // The two parts are independent, so sorting the smaller one first gives the same result as
    // low-then-high; recursing only into the smaller one bounds the depth by log2 (Count).
    UINT8 *High      = Base + (NextSwap + 1) * ElementSize;
    UINTN  LowCount  = NextSwap;
    UINTN  HighCount = Count - NextSwap - 1;
    if (LowCount <= HighCount) {
      QuickSortRange (Base, LowCount, ElementSize, CompareFunction, Buffer);
      Base  = High;
      Count = HighCount;
    } else {
      QuickSortRange (High, HighCount, ElementSize, CompareFunction, Buffer);
      Count = LowCount;
    }
  }
}
