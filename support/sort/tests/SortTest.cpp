// Quick sort order and result order, its stack depth on sorted input, and the comparators:
// strings through a collation protocol installed in the fake firmware, device paths by text.
#include <support/SortLib.h>

#include <Protocol/UnicodeCollation.h>
#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "FakeUefi.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <random>
#include <string>
#include <vector>

const CHAR8 *const gEfiCallerBaseName = "SortTest";

namespace {

using fakeuefi::FakeUefiTest;
using fakeuefi::Uefi;

struct ELEMENT {
  INT32 Key;
  INT32 Tag;   // tells equal keys apart
};

INTN EFIAPI
CompareKeys (const VOID *Buffer1, const VOID *Buffer2)
{
  return (INTN)((const ELEMENT *)Buffer1)->Key - (INTN)((const ELEMENT *)Buffer2)->Key;
}

// The sort as its steps read: last element as pivot, low part then high part.
void
ReferenceSort (ELEMENT *Elements, size_t Count)
{
  if (Count < 2) {
    return;
  }
  size_t NextSwap = 0;
  for (size_t Index = 0; Index + 1 < Count; Index++) {
    if (Elements[Index].Key <= Elements[Count - 1].Key) {
      std::swap (Elements[NextSwap++], Elements[Index]);
    }
  }
  std::swap (Elements[NextSwap], Elements[Count - 1]);
  ReferenceSort (Elements, NextSwap);
  ReferenceSort (Elements + NextSwap + 1, Count - NextSwap - 1);
}

bool
operator== (const ELEMENT &A, const ELEMENT &B)
{
  return A.Key == B.Key && A.Tag == B.Tag;
}

void
Sort (std::vector<ELEMENT> &Elements)
{
  ELEMENT Scratch;
  QuickSortRange (Elements.data (), Elements.size (), sizeof (ELEMENT), CompareKeys, &Scratch);
}

TEST (QuickSortRange, SmallCases)
{
  std::vector<ELEMENT> One = { { 5, 0 } };
  Sort (One);
  EXPECT_EQ (One, (std::vector<ELEMENT>{ { 5, 0 } }));
  std::vector<ELEMENT> Three = { { 3, 0 }, { 1, 1 }, { 2, 2 } };
  Sort (Three);
  EXPECT_EQ (Three, (std::vector<ELEMENT>{ { 1, 1 }, { 2, 2 }, { 3, 0 } }));
  QuickSortRange (NULL, 0, sizeof (ELEMENT), CompareKeys, NULL);   // an empty list may be NULL
  // Size 0 changes nothing.
  ELEMENT Scratch;
  QuickSortRange (Three.data (), 3, 0, CompareKeys, &Scratch);
  EXPECT_EQ (Three[0].Key, 1);
}

// Same permutation as the plain algorithm, for equal keys too: the order of results is kept.
TEST (QuickSortRange, SameResultsAsTheAlgorithm)
{
  std::mt19937 Random (7);
  for (int Round = 0; Round < 2000; Round++) {
    std::vector<ELEMENT> Elements (Random () % 40);
    INT32                Range = 1 + Random () % 8;
    for (size_t Index = 0; Index < Elements.size (); Index++) {
      Elements[Index] = { (INT32)(Random () % Range), (INT32)Index };
    }
    std::vector<ELEMENT> Expected = Elements;
    ReferenceSort (Expected.data (), Expected.size ());
    Sort (Elements);
    ASSERT_EQ (Elements, Expected) << "round " << Round;
    ASSERT_TRUE (std::is_sorted (Elements.begin (), Elements.end (),
                                 [] (const ELEMENT &A, const ELEMENT &B) { return A.Key < B.Key; }));
  }
  // Equal elements stay a permutation of themselves.
  std::vector<ELEMENT> Equal (50);
  for (size_t Index = 0; Index < Equal.size (); Index++) {
    Equal[Index] = { 1, (INT32)Index };
  }
  Sort (Equal);
  std::vector<INT32> Tags;
  for (const ELEMENT &Element : Equal) {
    Tags.push_back (Element.Tag);
  }
  std::sort (Tags.begin (), Tags.end ());
  for (size_t Index = 0; Index < Tags.size (); Index++) {
    EXPECT_EQ (Tags[Index], (INT32)Index);
  }
}

const char *mDeepest;

INTN EFIAPI
CompareAndMeasure (const VOID *Buffer1, const VOID *Buffer2)
{
  char Here;
  mDeepest = std::min<const char *> (mDeepest, &Here);
  return CompareKeys (Buffer1, Buffer2);
}

// Sorted input makes every low part all but one element: the stack must not follow.
TEST (QuickSortRange, StackStaysShallowOnSortedInput)
{
  for (bool Reversed : { false, true }) {
    std::vector<ELEMENT> Elements (4000);
    for (size_t Index = 0; Index < Elements.size (); Index++) {
      Elements[Index] = { Reversed ? (INT32)(Elements.size () - Index) : (INT32)Index, 0 };
    }
    char Top;
    mDeepest = &Top;
    ELEMENT Scratch;
    QuickSortRange (Elements.data (), Elements.size (), sizeof (ELEMENT), CompareAndMeasure, &Scratch);
    EXPECT_LT (&Top - mDeepest, 8192) << (Reversed ? "reversed" : "sorted");
    EXPECT_EQ (Elements.front ().Key, Reversed ? 1 : 0);
  }
}

// A collation that folds ASCII case, as the hosted one does for these strings.
INTN EFIAPI
FakeStriColl (EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String1, CHAR16 *String2)
{
  for (;; String1++, String2++) {
    CHAR16 A = (CHAR16)std::towupper (*String1), B = (CHAR16)std::towupper (*String2);
    if (A != B || A == 0) {
      return (INTN)A - (INTN)B;
    }
  }
}

EFI_UNICODE_COLLATION_PROTOCOL mCollation = { FakeStriColl };

class ComparatorTest : public FakeUefiTest {
protected:
  void
  SetUp () override
  {
    FakeUefiTest::SetUp ();
    Uefi ().InstallProtocol (gEfiUnicodeCollation2ProtocolGuid, &mCollation);
  }
};

INTN
Compare (const CHAR16 *A, const CHAR16 *B)
{
  return CompareStringsNoCase (&A, &B);
}

TEST_F (ComparatorTest, StringsWithoutRegardToCase)
{
  EXPECT_EQ (Compare (u"Shell", u"sHELL"), 0);
  EXPECT_LT (Compare (u"alias", u"Cls"), 0);
  EXPECT_GT (Compare (u"map", u"Ls"), 0);
  EXPECT_LT (Compare (u"", u"a"), 0);

  std::vector<const CHAR16 *> Names = { u"vol", u"Alias", u"cd", u"attrib", u"CLS" };
  const CHAR16               *Scratch;
  QuickSortRange (Names.data (), Names.size (), sizeof (CHAR16 *), CompareStringsNoCase, &Scratch);
  std::vector<std::u16string> Sorted (Names.begin (), Names.end ());
  EXPECT_EQ (Sorted, (std::vector<std::u16string>{ u"Alias", u"attrib", u"cd", u"CLS", u"vol" }));
}

using ComparatorDeathTest = FakeUefiTest;

// Without the collation protocol the first comparison is a status assertion.
TEST_F (ComparatorDeathTest, MissingCollationIsAStatusAssertion)
{
  EXPECT_DEATH (Compare (u"a", u"b"), "ASSERT_EFI_ERROR \\(Status = Not Found\\).*!EFI_ERROR \\(Status\\)");
}

std::vector<UINT8>
PciPath (UINT8 Device)
{
  // PciRoot(0x0)/Pci(Device,0x0)
  return { 2, 1, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0, 1, 1, 6, 0, 0, Device, 0x7F, 0xFF, 4, 0 };
}

TEST_F (ComparatorTest, DevicePathsByText)
{
  std::vector<UINT8>        Second = PciPath (2), First = PciPath (1), Again = PciPath (1);
  EFI_DEVICE_PATH_PROTOCOL *P2 = (EFI_DEVICE_PATH_PROTOCOL *)Second.data ();
  EFI_DEVICE_PATH_PROTOCOL *P1 = (EFI_DEVICE_PATH_PROTOCOL *)First.data ();
  EFI_DEVICE_PATH_PROTOCOL *P1Again = (EFI_DEVICE_PATH_PROTOCOL *)Again.data ();
  EFI_DEVICE_PATH_PROTOCOL *Null    = NULL;
  EXPECT_GT (CompareDevicePathsByText (&P2, &P1), 0);
  EXPECT_LT (CompareDevicePathsByText (&P1, &P2), 0);
  EXPECT_EQ (CompareDevicePathsByText (&P1, &P1Again), 0);
  EXPECT_EQ (CompareDevicePathsByText (&Null, &Null), 0);
  EXPECT_LT (CompareDevicePathsByText (&Null, &P1), 0);
  EXPECT_GT (CompareDevicePathsByText (&P1, &Null), 0);

  std::vector<EFI_DEVICE_PATH_PROTOCOL *> Paths = { P2, NULL, P1 };
  SortDevicePathPointers (Paths.data (), Paths.size ());
  EXPECT_EQ (Paths, (std::vector<EFI_DEVICE_PATH_PROTOCOL *>{ NULL, P1, P2 }));
  SortDevicePathPointers (NULL, 0);   // an empty list is no error

  // Without a scratch element the array stays as it is.
  Paths                       = { P2, P1 };
  Uefi ().FailAllocationsFrom = Uefi ().Allocations;
  SortDevicePathPointers (Paths.data (), Paths.size ());
  EXPECT_EQ (Paths, (std::vector<EFI_DEVICE_PATH_PROTOCOL *>{ P2, P1 }));
}

}  // namespace
