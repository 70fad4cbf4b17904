// Multi-instance device paths: instances appended and taken apart again.
#include "HiiTestSupport.h"

#include <hii/UefiUtilityLib.h>

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>

#include <cstring>

using namespace hiitest;

namespace {

// VenHw(<Seed...>) nodes followed by an end node of EndSubType.
BYTES
Path (std::initializer_list<UINT8> Seeds, UINT8 EndSubType = END_ENTIRE_DEVICE_PATH_SUBTYPE)
{
  BYTES Bytes;
  for (UINT8 Seed : Seeds) {
    BYTES Node = { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0 };
    Node.insert (Node.end (), 16, Seed);
    Bytes.insert (Bytes.end (), Node.begin (), Node.end ());
  }
  Bytes.insert (Bytes.end (), { END_DEVICE_PATH_TYPE, EndSubType, 4, 0 });
  return Bytes;
}

BYTES
Concat (const BYTES &First, const BYTES &Second)
{
  BYTES All = First;
  All.insert (All.end (), Second.begin (), Second.end ());
  return All;
}

BYTES
Take (EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Size)
{
  if (Path == nullptr) {
    return {};
  }
  BYTES Bytes ((UINT8 *)Path, (UINT8 *)Path + Size);
  FreePool (Path);
  return Bytes;
}

EFI_DEVICE_PATH_PROTOCOL *
AsPath (BYTES &Bytes)
{
  return (EFI_DEVICE_PATH_PROTOCOL *)Bytes.data ();
}

class DevicePathInstanceTest : public HiiMachineTest {};

TEST_F (DevicePathInstanceTest, InstancesAreAppended)
{
  BYTES A = Path ({ 1, 2 });
  BYTES B = Path ({ 3 });
  EFI_DEVICE_PATH_PROTOCOL *Copy = AppendDevicePathInstance (nullptr, AsPath (A));
  EXPECT_EQ (Take (Copy, GetDevicePathSize (Copy)), A);

  // A's nodes, one end-of-instance node, B with its end.
  EFI_DEVICE_PATH_PROTOCOL *Both     = AppendDevicePathInstance (AsPath (A), AsPath (B));
  BYTES                     Expected = Concat (Path ({ 1, 2 }, END_INSTANCE_DEVICE_PATH_SUBTYPE), B);
  ASSERT_NE (Both, nullptr);
  EXPECT_EQ (GetDevicePathSize (Both), A.size () + B.size ());
  BYTES BothBytes = Take (Both, A.size () + B.size ());
  EXPECT_EQ (BothBytes, Expected);

  // A third instance after the two.
  EFI_DEVICE_PATH_PROTOCOL *Three = AppendDevicePathInstance (AsPath (BothBytes), AsPath (A));
  EXPECT_EQ (Take (Three, BothBytes.size () + A.size ()),
             Concat (Concat (Path ({ 1, 2 }, END_INSTANCE_DEVICE_PATH_SUBTYPE), Path ({ 3 }, END_INSTANCE_DEVICE_PATH_SUBTYPE)), A));

  BYTES Invalid = { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 2, 0 };   // a node shorter than its header
  EXPECT_EQ (AppendDevicePathInstance (AsPath (A), nullptr), nullptr);
  EXPECT_EQ (AppendDevicePathInstance (AsPath (Invalid), AsPath (A)), nullptr);
  EXPECT_EQ (AppendDevicePathInstance (AsPath (A), AsPath (Invalid)), nullptr);
}

TEST_F (DevicePathInstanceTest, InstancesAreTakenApartInOrder)
{
  BYTES Multi  = Concat (Concat (Path ({ 1, 2 }, END_INSTANCE_DEVICE_PATH_SUBTYPE), Path ({ 3 }, END_INSTANCE_DEVICE_PATH_SUBTYPE)),
                         Path ({ 4 }));
  BYTES Before = Multi;
  EFI_DEVICE_PATH_PROTOCOL *Next = AsPath (Multi);
  UINTN                     Size = 0;

  EFI_DEVICE_PATH_PROTOCOL *First = GetNextDevicePathInstance (&Next, &Size);
  EXPECT_EQ (Size, 44u);
  EXPECT_EQ (Take (First, Size), Path ({ 1, 2 }));
  EXPECT_EQ ((UINT8 *)Next, Multi.data () + 44);

  EFI_DEVICE_PATH_PROTOCOL *Second = GetNextDevicePathInstance (&Next, &Size);
  EXPECT_EQ (Size, 24u);
  EXPECT_EQ (Take (Second, Size), Path ({ 3 }));

  EFI_DEVICE_PATH_PROTOCOL *Third = GetNextDevicePathInstance (&Next, &Size);
  EXPECT_EQ (Take (Third, Size), Path ({ 4 }));
  EXPECT_EQ (Next, nullptr);
  EXPECT_EQ (GetNextDevicePathInstance (&Next, &Size), nullptr);
  EXPECT_EQ (Size, 0u);
  // The input is read only.
  EXPECT_EQ (Multi, Before);
}

TEST_F (DevicePathInstanceTest, SingleEmptyAndInvalidPaths)
{
  BYTES                     Single = Path ({ 9 });
  EFI_DEVICE_PATH_PROTOCOL *Next   = AsPath (Single);
  UINTN                     Size   = 0;
  EFI_DEVICE_PATH_PROTOCOL *Copy = GetNextDevicePathInstance (&Next, &Size);
  EXPECT_EQ (Take (Copy, Size), Single);
  EXPECT_EQ (Next, nullptr);

  // The empty path is one instance without nodes.
  BYTES End = Path ({});
  Next      = AsPath (End);
  Copy      = GetNextDevicePathInstance (&Next, &Size);
  EXPECT_EQ (Size, 4u);
  EXPECT_EQ (Take (Copy, Size), End);

  EXPECT_EQ (GetNextDevicePathInstance (nullptr, &Size), nullptr);
  EXPECT_EQ (Size, 0u);

  // An invalid path gives nothing and ends the walk.
  BYTES Invalid = { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 0, 0 };
  Next          = AsPath (Invalid);
  Size          = 7;
  EXPECT_EQ (GetNextDevicePathInstance (&Next, &Size), nullptr);
  EXPECT_EQ (Size, 0u);
  EXPECT_EQ (Next, nullptr);
}

using DevicePathInstanceDeathTest = DevicePathInstanceTest;

TEST_F (DevicePathInstanceDeathTest, SizeIsRequired)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  BYTES                     Single = Path ({ 9 });
  EFI_DEVICE_PATH_PROTOCOL *Next   = AsPath (Single);
  EXPECT_EXIT (GetNextDevicePathInstance (&Next, nullptr), ::testing::ExitedWithCode (3), "Size != \\(\\(void \\*\\) 0\\)");
}

}  // namespace
