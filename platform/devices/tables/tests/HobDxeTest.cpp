// The HOB list and the DXE services table.
#include "TablesTestSupport.h"

#include <Guid/DxeServices.h>
#include <Guid/HobList.h>

using namespace hostfw;

namespace {

EFI_GUID mHobGuid = { 0xEA296D92, 0x0B69, 0x423C, { 0x8C, 0x28, 0x33, 0xB4, 0xE0, 0xA9, 0x12, 0x68 } };

class HobDxeTest : public ::testing::Test {
protected:
  void TearDown () override
  {
    HobListForget ();
    CoreTeardown ();
  }
};

struct Hob {
  UINT16             Type;
  UINT16             Length;
  const UINT8       *Bytes;
};

// Every HOB up to and with the end HOB; fails the test on a length that breaks the walk.
std::vector<Hob>
WalkHobs (const void *List)
{
  std::vector<Hob> Hobs;
  const UINT8 *At = (const UINT8 *)List;
  for (int Count = 0; Count < 100; Count++) {
    EFI_HOB_GENERIC_HEADER Header;
    memcpy (&Header, At, sizeof Header);
    Hobs.push_back ({ Header.HobType, Header.HobLength, At });
    if (Header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return Hobs;
    }
    EXPECT_GE (Header.HobLength, sizeof (EFI_HOB_GENERIC_HEADER));
    EXPECT_EQ (Header.HobLength % 8, 0);
    if (Header.HobLength < sizeof (EFI_HOB_GENERIC_HEADER)) {
      break;
    }
    At += Header.HobLength;
  }
  ADD_FAILURE () << "no end HOB";
  return Hobs;
}

TEST_F (HobDxeTest, TheHobListStartsWithTheHandOffAndEnds)
{
  const UINT8 Data[] = { 1, 2, 3, 4, 5 };
  HobListAddGuidHob (mHobGuid, Data, sizeof Data);
  BootWithTables ();
  void *List = ConfigurationTable (gEfiHobListGuid);
  ASSERT_NE (List, nullptr);
  EXPECT_LT ((UINT64)(uintptr_t)List, SIZE_4GB);
  std::vector<Hob> Hobs = WalkHobs (List);
  ASSERT_GE (Hobs.size (), 2u);

  EFI_HOB_HANDOFF_INFO_TABLE Handoff;
  memcpy (&Handoff, Hobs[0].Bytes, sizeof Handoff);
  EXPECT_EQ (Handoff.Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ (Handoff.Header.HobLength, sizeof (EFI_HOB_HANDOFF_INFO_TABLE));
  EXPECT_EQ (Handoff.Version, (UINT32)EFI_HOB_HANDOFF_TABLE_VERSION);
  EXPECT_EQ (Handoff.BootMode, (UINT32)BOOT_WITH_FULL_CONFIGURATION);
  EXPECT_EQ (Handoff.EfiEndOfHobList, (UINT64)(uintptr_t)Hobs.back ().Bytes);
  EXPECT_EQ (Handoff.EfiMemoryBottom, kArenaBase);

  int GuidHobs = 0;
  for (const Hob &Entry : Hobs) {
    if (Entry.Type == EFI_HOB_TYPE_GUID_EXTENSION) {
      EFI_HOB_GUID_TYPE Header;
      memcpy (&Header, Entry.Bytes, sizeof Header);
      EXPECT_EQ (memcmp (&Header.Name, &mHobGuid, sizeof (EFI_GUID)), 0);
      EXPECT_EQ (Entry.Length, 32);   // 24 + 5, rounded up to 8
      EXPECT_EQ (memcmp (Entry.Bytes + sizeof Header, Data, sizeof Data), 0);
      GuidHobs++;
    }
    if (Entry.Type == EFI_HOB_TYPE_RESOURCE_DESCRIPTOR) {
      EFI_HOB_RESOURCE_DESCRIPTOR Resource;
      memcpy (&Resource, Entry.Bytes, sizeof Resource);
      EXPECT_EQ (Resource.ResourceType, (UINT32)EFI_RESOURCE_SYSTEM_MEMORY);
      EXPECT_EQ (Resource.PhysicalStart, kArenaBase);
      EXPECT_EQ (Resource.ResourceLength, kArenaSize);
    }
  }
  EXPECT_EQ (GuidHobs, 1);
}

TEST_F (HobDxeTest, AGuidHobAddedLaterRepublishesTheList)
{
  BootWithTables ();
  const UINT8 Data[16] = { 9 };
  HobListAddGuidHob (mHobGuid, Data, sizeof Data);
  HobListAddGuidHob (mHobGuid, Data, 8);
  void *After = ConfigurationTable (gEfiHobListGuid);
  ASSERT_NE (After, nullptr);
  int GuidHobs = 0;
  for (const Hob &Entry : WalkHobs (After)) {
    GuidHobs += Entry.Type == EFI_HOB_TYPE_GUID_EXTENSION ? 1 : 0;
  }
  EXPECT_EQ (GuidHobs, 2);
}

TEST_F (HobDxeTest, DxeServicesHaveNothingToDispatch)
{
  BootWithTables ();
  DXE_SERVICES *Dxe = (DXE_SERVICES *)ConfigurationTable (gEfiDxeServicesTableGuid);
  ASSERT_NE (Dxe, nullptr);
  EXPECT_EQ (Dxe->Hdr.Signature, DXE_SERVICES_SIGNATURE);
  EXPECT_EQ (Dxe->Hdr.HeaderSize, sizeof (DXE_SERVICES));
  DXE_SERVICES Copy = *Dxe;
  Copy.Hdr.CRC32 = 0;
  EXPECT_EQ (Crc32 (&Copy, sizeof Copy), Dxe->Hdr.CRC32);

  EXPECT_EQ (Dxe->Dispatch (), EFI_NOT_FOUND);
  EXPECT_EQ (Dxe->Dispatch (), EFI_NOT_FOUND);
  EXPECT_EQ (Dxe->Schedule (nullptr, &mHobGuid), EFI_NOT_FOUND);
  EFI_PHYSICAL_ADDRESS Base = 0;
  EXPECT_EQ (Dxe->AddMemorySpace (EfiGcdMemoryTypeSystemMemory, 0x100000000ULL, 0x1000, 0), EFI_UNSUPPORTED);
  EXPECT_EQ (Dxe->AllocateMemorySpace (EfiGcdAllocateAnySearchBottomUp, EfiGcdMemoryTypeSystemMemory, 12, 0x1000,
                                       &Base, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ (Dxe->SetMemorySpaceAttributes (kArenaBase, 0x1000, EFI_MEMORY_WB), EFI_UNSUPPORTED);
}

TEST_F (HobDxeTest, TheMemorySpaceMapCoversTheAddressSpace)
{
  BootWithTables ();
  DXE_SERVICES *Dxe = (DXE_SERVICES *)ConfigurationTable (gEfiDxeServicesTableGuid);
  ASSERT_NE (Dxe, nullptr);
  UINTN Count = 0;
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Map = nullptr;
  ASSERT_EQ (Dxe->GetMemorySpaceMap (&Count, &Map), EFI_SUCCESS);
  ASSERT_GT (Count, 1u);
  UINT64 Next = 0;
  bool ArenaIsMemory = false;
  for (UINTN Index = 0; Index < Count; Index++) {
    EXPECT_EQ (Map[Index].BaseAddress, Next) << Index;
    Next = Map[Index].BaseAddress + Map[Index].Length;
    if (Map[Index].BaseAddress <= kArenaBase && kArenaBase < Next) {
      ArenaIsMemory = Map[Index].GcdMemoryType == EfiGcdMemoryTypeSystemMemory;
    }
  }
  EXPECT_EQ (Next, 1ULL << 48);
  EXPECT_TRUE (ArenaIsMemory);
  EXPECT_EQ (CoreFreePool (Map), EFI_SUCCESS);

  EFI_GCD_MEMORY_SPACE_DESCRIPTOR Descriptor = {};
  ASSERT_EQ (Dxe->GetMemorySpaceDescriptor (kArenaBase + kArenaSize - 1, &Descriptor), EFI_SUCCESS);
  EXPECT_EQ (Descriptor.GcdMemoryType, EfiGcdMemoryTypeSystemMemory);
  EXPECT_EQ (Dxe->GetMemorySpaceDescriptor (kArenaBase, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Dxe->GetMemorySpaceMap (nullptr, &Map), EFI_INVALID_PARAMETER);
}

}  // namespace
