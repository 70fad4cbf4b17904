// Package lists built from compiled packages, registered, listed, exported and removed.
#include "HiiTestSupport.h"

#include <hii/HiiLib.h>

#include <support/base/MemoryAllocationLib.h>

#include <cstring>

using namespace hiitest;

namespace {

EFI_GUID mListGuid = { 0x3A1B2C4D, 0x5E6F, 0x4701, { 0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9 } };
EFI_GUID mFormSetA = { 0x11111111, 0x2222, 0x4333, { 0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77 } };
EFI_GUID mFormSetB = { 0x88888888, 0x9999, 0x4AAA, { 0x8B, 0xBB, 0xCC, 0xCC, 0xDD, 0xDD, 0xEE, 0xEE } };

// A form-set op-code (23 bytes, no class GUID) opening a scope.
BYTES
FormSetOpCode (const EFI_GUID &Guid, EFI_STRING_ID Title)
{
  BYTES OpCode = { EFI_IFR_FORM_SET_OP, 0x80 | 23 };
  OpCode.insert (OpCode.end (), (const UINT8 *)&Guid, (const UINT8 *)&Guid + 16);
  OpCode.insert (OpCode.end (), { (UINT8)Title, (UINT8)(Title >> 8), 0, 0, 0 });
  return OpCode;
}

BYTES
FormsPackage (const std::vector<BYTES> &OpCodes)
{
  BYTES Body;
  for (const BYTES &OpCode : OpCodes) {
    Body.insert (Body.end (), OpCode.begin (), OpCode.end ());
  }
  return Package (EFI_HII_PACKAGE_FORMS, Body);
}

const BYTES kEnd = { EFI_IFR_END_OP, 2 };

std::vector<EFI_HII_HANDLE>
AllHandles ()
{
  std::vector<EFI_HII_HANDLE> Handles;
  EFI_HII_HANDLE *Array = HiiListAllHandles ();
  if (Array == nullptr) {
    return Handles;
  }
  for (UINTN Index = 0; Array[Index] != nullptr; Index++) {
    Handles.push_back (Array[Index]);
  }
  FreePool (Array);
  return Handles;
}

class PackageListsTest : public HiiMachineTest {};

TEST_F (PackageListsTest, OneStringPackageGivesTheListOfTheExample)
{
  // A 0x48-byte string package: a size word of 0x4C, a list of 20 + 0x48 + 4 = 96 bytes.
  BYTES Strings  = StringPackage ("en-US", { u"Hi there" });
  BYTES Compiled = CompiledPackage (Strings);
  ASSERT_EQ (Strings.size (), 0x48u);
  ASSERT_EQ (Compiled[0], 0x4C);

  EFI_HII_HANDLE Handle = HiiAddPackageList (&mListGuid, nullptr, Compiled.data (), NULL);
  ASSERT_NE (Handle, nullptr);
  BYTES Expected = PackageList (mListGuid, { Strings });
  ASSERT_EQ (Expected.size (), 96u);
  EXPECT_EQ (memcmp (Expected.data () + 92, "\x04\x00\x00\xDF", 4), 0);
  EXPECT_EQ (ExportList (Handle), Expected);
  HiiRemovePackageList (Handle);
}

TEST_F (PackageListsTest, PackagesGoBackToBackInTheirOrder)
{
  BYTES Strings = StringPackage ("en-US", { u"One", u"Two" });
  BYTES Forms   = FormsPackage ({ FormSetOpCode (mFormSetA, 1), kEnd });
  BYTES First   = CompiledPackage (Forms);
  BYTES Second  = CompiledPackage (Strings);
  // The size words are read unaligned: the second package starts at an odd address.
  BYTES Odd (Second.size () + 1);
  memcpy (Odd.data () + 1, Second.data (), Second.size ());

  EFI_HII_HANDLE Handle = HiiAddPackageList (&mListGuid, nullptr, First.data (), Odd.data () + 1, nullptr);
  ASSERT_NE (Handle, nullptr);
  EXPECT_EQ (ExportList (Handle), PackageList (mListGuid, { Forms, Strings }));
  HiiRemovePackageList (Handle);
}

TEST_F (PackageListsTest, NothingToRegisterGivesNull)
{
  BYTES Empty   = CompiledPackage ({});   // a size word of 4: no bytes
  BYTES Broken  = { 3, 0, 0, 0 };         // a size word below its own size
  BYTES Strings = CompiledPackage (StringPackage ("en-US", { u"x" }));

  EXPECT_EQ (HiiAddPackageList (&mListGuid, nullptr, NULL), nullptr);
  EXPECT_EQ (HiiAddPackageList (&mListGuid, nullptr, Empty.data (), NULL), nullptr);
  EXPECT_EQ (HiiAddPackageList (&mListGuid, nullptr, Strings.data (), Broken.data (), NULL), nullptr);
  EXPECT_TRUE (AllHandles ().empty ());
  EXPECT_EQ (HiiListAllHandles (), nullptr);
}

TEST_F (PackageListsTest, RefusedListGivesNull)
{
  BYTES Strings = CompiledPackage (StringPackage ("en-US", { u"x" }));
  DatabaseProtocolSpy Spy;
  Spy->NewPackageListStatus = EFI_OUT_OF_RESOURCES;
  EXPECT_EQ (HiiAddPackageList (&mListGuid, nullptr, Strings.data (), NULL), nullptr);
}

TEST_F (PackageListsTest, HandlesAreListedAndRemoved)
{
  BYTES Strings = CompiledPackage (StringPackage ("en-US", { u"x" }));
  EFI_HII_HANDLE First  = HiiAddPackageList (&mListGuid, nullptr, Strings.data (), NULL);
  EFI_HII_HANDLE Second = HiiAddPackageList (&mFormSetA, nullptr, Strings.data (), NULL);
  ASSERT_NE (First, nullptr);
  ASSERT_NE (Second, nullptr);
  EXPECT_EQ (AllHandles (), (std::vector<EFI_HII_HANDLE>{ First, Second }));

  HiiRemovePackageList (First);
  EXPECT_EQ (AllHandles (), (std::vector<EFI_HII_HANDLE>{ Second }));
  UINTN Size = 0;
  EXPECT_EQ (gHiiDatabase->ExportPackageLists (gHiiDatabase, First, &Size, nullptr), EFI_NOT_FOUND);
  HiiRemovePackageList (Second);
  EXPECT_EQ (HiiListAllHandles (), nullptr);
}

TEST_F (PackageListsTest, FormSetsOfEveryFormsPackageAreCollectedInOrder)
{
  BYTES SetA = FormSetOpCode (mFormSetA, 5);
  BYTES SetB = FormSetOpCode (mFormSetB, 6);
  BYTES Strings  = CompiledPackage (StringPackage ("en-US", { u"x" }));
  // The first package's form set comes after another op-code; each package's first form set only.
  BYTES FormsA   = CompiledPackage (FormsPackage ({ { EFI_IFR_VERSION_OP, 2 }, SetA, kEnd, SetB, kEnd }));
  BYTES FormsB   = CompiledPackage (FormsPackage ({ SetB, kEnd }));
  EFI_HII_HANDLE Handle = HiiAddPackageList (&mListGuid, nullptr, FormsA.data (), Strings.data (), FormsB.data (), NULL);
  ASSERT_NE (Handle, nullptr);

  UINT8 *Buffer = nullptr;
  UINTN  Size   = 0;
  ASSERT_EQ (HiiCollectFormSetOpCodes (Handle, &Buffer, &Size), EFI_SUCCESS);
  BYTES Expected = SetA;
  Expected.insert (Expected.end (), SetB.begin (), SetB.end ());
  EXPECT_EQ (BYTES (Buffer, Buffer + Size), Expected);
  FreePool (Buffer);
  HiiRemovePackageList (Handle);
}

TEST_F (PackageListsTest, ListsWithoutFormSetsGiveNotFound)
{
  BYTES Strings = CompiledPackage (StringPackage ("en-US", { u"x" }));
  // A zero-length op-code ends the walk of its package before the form set.
  BYTES Forms   = CompiledPackage (FormsPackage ({ { EFI_IFR_VERSION_OP, 0 }, FormSetOpCode (mFormSetA, 1), kEnd }));
  for (const BYTES *Second : std::vector<const BYTES *>{ nullptr, &Forms }) {
    EFI_HII_HANDLE Handle = HiiAddPackageList (&mListGuid, nullptr, Strings.data (),
                                               Second != nullptr ? Second->data () : nullptr, NULL);
    ASSERT_NE (Handle, nullptr);
    UINT8 *Buffer = (UINT8 *)1;
    UINTN  Size   = 7;
    EXPECT_EQ (HiiCollectFormSetOpCodes (Handle, &Buffer, &Size), EFI_NOT_FOUND);
    EXPECT_EQ (Buffer, nullptr);
    EXPECT_EQ (Size, 0u);
    HiiRemovePackageList (Handle);
  }
  UINT8 *Buffer = nullptr;
  UINTN  Size   = 0;
  EXPECT_EQ (HiiCollectFormSetOpCodes ((EFI_HII_HANDLE)0x1234, &Buffer, &Size), EFI_NOT_FOUND);
}

using PackageListsDeathTest = PackageListsTest;

TEST_F (PackageListsDeathTest, MisuseIsAnAssertion)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  BYTES Strings = CompiledPackage (StringPackage ("en-US", { u"x" }));
  EXPECT_EXIT (HiiAddPackageList (nullptr, nullptr, Strings.data (), NULL), ::testing::ExitedWithCode (3),
               "ASSERT \\[hostfw\\] .*PackageLists.cpp\\([0-9]+\\): PackageListGuid != \\(\\(void \\*\\) 0\\)");
  EXPECT_EXIT (HiiRemovePackageList ((EFI_HII_HANDLE)0x1234), ::testing::ExitedWithCode (3), "ASSERT_EFI_ERROR");
}

}  // namespace
