// Validation, size, copy, append, node builders, file paths and instances of device paths.
#include "DevicePathTestSupport.h"

#include <support/base/BaseMemoryLib.h>

using namespace devpath_test;

// Exercises the device-path library on byte vectors that spell out each node, comparing every
// result byte for byte with a hand-built path. AsPath lends a vector to the library as a path, and
// Take turns a returned pool path back into a vector and frees it. The fixture installs fresh fake
// boot services before each test and fails a test that leaves pool allocated, so each result must
// be freed exactly once.
const CHAR8 *const gEfiCallerBaseName = "DevicePathUtilitiesTest";

namespace {

class DevicePathUtilities : public DevicePathTest {};

// Gives a view, not a copy: the pointer lasts only while the vector lives and keeps its storage.
// The non-const reference keeps temporaries from being passed.
EFI_DEVICE_PATH_PROTOCOL *
AsPath (ByteVector &Bytes)
{
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Bytes.data ());
}

// Takes ownership of Path. NULL becomes an empty vector, so a failed call shows up as a mismatch
// against any non-empty expected path.
ByteVector
Take (EFI_DEVICE_PATH_PROTOCOL *Path)
{
  if (Path == nullptr) {
    return {};
  }
  // The size comes from walking the nodes, so it and the copy must be taken before the pool is
  // freed.
  UINTN          Size = GetDevicePathSize (Path);
  const uint8_t *Raw  = reinterpret_cast<const uint8_t *> (Path);
  ByteVector     Bytes (Raw, Raw + Size);
  FreePool (Path);
  return Bytes;
}

// Nodes without an end node, so they can be joined freely: the PCI nodes are 4 + 2 = 6 bytes, the
// ACPI node 4 + 8 = 12.
const ByteVector kPci0     = Node (1, 1, { 0, 0 });
const ByteVector kPci1     = Node (1, 1, { 0, 1 });
const ByteVector kAcpiRoot = Node (2, 1, Cat ({ Le32 (0x0A0341D0), Le32 (0) }));

// Size doubles as the expected verdict. Zero is free to mean invalid because the shortest valid
// path, a lone end node, is already 4 bytes.
struct ValidationCase {
  const char *Name;
  ByteVector  Bytes;
  UINTN       Size;   // 0: invalid
};

TEST_F (DevicePathUtilities, ValidationAndSize)
{
  ByteVector FileNode = Node (4, 4, Ucs2Z (u"\\EFI"));
  ByteVector BadFile  = FileNode;
  // Only the high byte of the last 16-bit character changes, turning 0x0000 into 0x7800, while the
  // node length stays correct.
  BadFile.back ()     = 'x';   // the name's NUL is gone
  ByteVector MultiInstance = Cat ({ kAcpiRoot, kPci0, kEndInstance, kAcpiRoot, kPci1, kEndEntire });

  // Lengths 3 and 0 are below the 4-byte header, and a walk could not advance past a node of
  // length 0. The last row shows that an end node must be exactly 4 bytes.
  const ValidationCase Cases[] = {
    { "end node alone", kEndEntire, 4 },
    { "two nodes", Path ({ kAcpiRoot, kPci0 }), 12 + 6 + 4 },
    { "file path", Path ({ FileNode }), FileNode.size () + 4 },
    { "multi-instance counts its end-of-instance node", MultiInstance, 2 * (12 + 6 + 4) },
    { "node length 3", Path ({ { 1, 1, 3, 0 } }), 0 },
    { "node length 0", Path ({ { 1, 1, 0, 0 } }), 0 },
    { "file path without its NUL", Path ({ BadFile }), 0 },
    { "final end node of length 5", Cat ({ kPci0, { 0x7F, 0xFF, 5, 0, 0 } }), 0 },
  };
  for (const ValidationCase &Case : Cases) {
    // The table is const and AsPath needs a mutable vector, hence the copy.
    ByteVector Bytes = Case.Bytes;
    EXPECT_EQ (ValidateDevicePath (AsPath (Bytes)), Case.Size != 0) << Case.Name;
    EXPECT_EQ (GetDevicePathSize (AsPath (Bytes)), Case.Size) << Case.Name;
    EXPECT_EQ (GetDevicePathSizeBounded (AsPath (Bytes), Bytes.size ()), Case.Size) << Case.Name;
    EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePath (AsPath (Bytes));
    EXPECT_EQ (Copy != nullptr, Case.Size != 0) << Case.Name;
    if (Copy != nullptr) {
      EXPECT_EQ (CompareMem (Copy, Bytes.data (), Case.Size), 0) << Case.Name;
    }
    FreePool (Copy);
  }
  EXPECT_EQ (GetDevicePathSize (nullptr), 0u);
  EXPECT_EQ (DuplicateDevicePath (nullptr), nullptr);
}

// The bounded forms never read past the buffer: each case is cut short of what the bytes claim.
TEST_F (DevicePathUtilities, BoundedFormsStayInsideTheBuffer)
{
  ByteVector Whole = Path ({ kAcpiRoot, kPci0 });
  // Whole is 22 bytes. Cut 0 passes an empty buffer whose data pointer may be null, cut 18 keeps
  // both nodes intact but no end node, and cut 21 splits the end node.
  for (size_t Cut = 0; Cut < Whole.size (); Cut++) {
    ByteVector Short (Whole.begin (), Whole.begin () + Cut);   // its own allocation, no end node
    const EFI_DEVICE_PATH_PROTOCOL *Path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *> (Short.data ());
    EXPECT_FALSE (ValidateDevicePathBounded (Path, Short.size ())) << "cut at " << Cut;
    EXPECT_EQ (GetDevicePathSizeBounded (Path, Short.size ()), 0u) << "cut at " << Cut;
    EXPECT_EQ (DuplicateDevicePathBounded (Path, Short.size ()), nullptr) << "cut at " << Cut;
    EXPECT_EQ (DevicePathToTextBounded (Path, Short.size (), FALSE, FALSE), nullptr) << "cut at " << Cut;
  }
  // A node whose length points past the buffer.
  ByteVector Long = Path ({ Node (1, 1, { 0, 0 }) });
  // Overwrites the low length byte, so a 6-byte node in a 10-byte buffer claims 64 bytes.
  Long[2]         = 0x40;
  EXPECT_EQ (GetDevicePathSizeBounded (AsPath (Long), Long.size ()), 0u);
  // The whole buffer is fine.
  EXPECT_EQ (GetDevicePathSizeBounded (AsPath (Whole), Whole.size ()), Whole.size ());
  EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePathBounded (AsPath (Whole), Whole.size ());
  EXPECT_EQ (Take (Copy), Whole);
  CHAR16 *Text = DevicePathToTextBounded (AsPath (Whole), Whole.size (), FALSE, FALSE);
  ASSERT_NE (Text, nullptr);
  EXPECT_EQ (std::u16string (Text), u"PciRoot(0x0)/Pci(0x0,0x0)");
  FreePool (Text);
}

TEST_F (DevicePathUtilities, NodeAccessors)
{
  ByteVector Bytes = Cat ({ kPci1, kEndInstance, kEndEntire });
  const uint8_t *First = Bytes.data ();
  EXPECT_EQ (DevicePathType (First), 1);
  EXPECT_EQ (DevicePathSubType (First), 1);
  EXPECT_EQ (DevicePathNodeLength (First), 6u);
  const EFI_DEVICE_PATH_PROTOCOL *Instance = NextDevicePathNode (First);
  EXPECT_EQ (reinterpret_cast<const uint8_t *> (Instance), First + 6);
  // Both end nodes share the end type, but only the end-entire node finishes the path.
  EXPECT_TRUE (IsDevicePathEndType (Instance));
  EXPECT_FALSE (IsDevicePathEnd (Instance));
  EXPECT_TRUE (IsDevicePathEnd (NextDevicePathNode (Instance)));

  // Unaligned: the node starts at an odd address.
  ByteVector Odd = Cat ({ { 0 }, kPci1 });
  // Odd[0] is padding, so the node's length field lies at Odd[3] and Odd[4], low byte first. Only
  // the field is written, so a length beyond the buffer does no harm here.
  SetDevicePathNodeLength (Odd.data () + 1, 0x1234);
  EXPECT_EQ (DevicePathNodeLength (Odd.data () + 1), 0x1234u);
  EXPECT_EQ (Odd[3], 0x34);
  EXPECT_EQ (Odd[4], 0x12);
  uint8_t End[4] = {};
  SetDevicePathEndNode (End);
  EXPECT_EQ (ByteVector (End, End + 4), kEndEntire);
}

TEST_F (DevicePathUtilities, Append)
{
  ByteVector A = Path ({ kAcpiRoot, kPci0 });
  ByteVector B = Path ({ kPci1 });
  EXPECT_EQ (Take (AppendDevicePath (AsPath (A), AsPath (B))), Path ({ kAcpiRoot, kPci0, kPci1 }));
  EXPECT_EQ (Take (AppendDevicePath (nullptr, AsPath (B))), B);
  EXPECT_EQ (Take (AppendDevicePath (AsPath (A), nullptr)), A);
  // A NULL input counts as an empty path, so two of them give a lone end node rather than NULL.
  EXPECT_EQ (Take (AppendDevicePath (nullptr, nullptr)), kEndEntire);

  // End-of-instance nodes inside First stay where they are.
  ByteVector Multi = Cat ({ kPci0, kEndInstance, kPci1, kEndEntire });
  EXPECT_EQ (Take (AppendDevicePath (AsPath (Multi), AsPath (B))), Cat ({ kPci0, kEndInstance, kPci1, kPci1, kEndEntire }));

  ByteVector Invalid = Path ({ { 1, 1, 3, 0 } });
  EXPECT_EQ (AppendDevicePath (AsPath (A), AsPath (Invalid)), nullptr);
  EXPECT_EQ (AppendDevicePath (AsPath (Invalid), AsPath (A)), nullptr);
}

TEST_F (DevicePathUtilities, AppendNodeAndCreateNode)
{
  ByteVector A    = Path ({ kAcpiRoot });
  // This local hides the Node builder for the rest of the test. It holds a bare node with no end
  // node after it, since the call relies on the node's own length.
  ByteVector Node = kPci1;
  EXPECT_EQ (Take (AppendDevicePathNode (AsPath (A), AsPath (Node))), Path ({ kAcpiRoot, kPci1 }));
  EXPECT_EQ (Take (AppendDevicePathNode (nullptr, AsPath (Node))), Path ({ kPci1 }));
  EXPECT_EQ (Take (AppendDevicePathNode (AsPath (A), nullptr)), A);
  EXPECT_EQ (Take (AppendDevicePathNode (nullptr, nullptr)), kEndEntire);
  ByteVector Short = { 1, 1, 3, 0 };
  EXPECT_EQ (AppendDevicePathNode (AsPath (A), AsPath (Short)), nullptr);

  EXPECT_EQ (CreateDeviceNode (1, 1, 3), nullptr);
  EFI_DEVICE_PATH_PROTOCOL *Header = CreateDeviceNode (3, 5, 4);
  ASSERT_NE (Header, nullptr);
  EXPECT_EQ (ByteVector (reinterpret_cast<uint8_t *> (Header), reinterpret_cast<uint8_t *> (Header) + 4),
             (ByteVector{ 3, 5, 4, 0 }));
  FreePool (Header);
  EFI_DEVICE_PATH_PROTOCOL *Zeroed = CreateDeviceNode (1, 4, 20);
  ASSERT_NE (Zeroed, nullptr);
  // The fake pool fills new memory with 0xA5, so 16 zero bytes after the header prove that
  // CreateDeviceNode cleared them.
  EXPECT_TRUE (IsZeroBuffer (reinterpret_cast<uint8_t *> (Zeroed) + 4, 16));
  FreePool (Zeroed);
}

TEST_F (DevicePathUtilities, BuildFileDevicePath)
{
  // No device: one file-path node of 4 + 14 bytes and the end node, 22 bytes.
  ByteVector Expected = Path ({ Node (4, 4, Ucs2Z (u"\\EFI\\X")) });
  ASSERT_EQ (Expected.size (), 22u);
  EXPECT_EQ (Take (BuildFileDevicePath (nullptr, u"\\EFI\\X")), Expected);

  // A device with a path: the device's nodes come first.
  ByteVector DevicePath = Path ({ kAcpiRoot, kPci1 });
  EFI_HANDLE Device     = reinterpret_cast<EFI_HANDLE> (0x1000);
  // The handle is only a map key and is never dereferenced. The map keeps a raw pointer, so
  // DevicePath must outlive the lookups below.
  State ().DevicePaths[Device] = AsPath (DevicePath);
  EXPECT_EQ (Take (BuildFileDevicePath (Device, u"\\EFI\\X")), Path ({ kAcpiRoot, kPci1, Node (4, 4, Ucs2Z (u"\\EFI\\X")) }));
  // The very pointer that was installed comes back, not a copy, so it must not be freed.
  EXPECT_EQ (GetHandleDevicePath (Device), AsPath (DevicePath));

  // A device without a path counts as none.
  EFI_HANDLE Bare = reinterpret_cast<EFI_HANDLE> (0x2000);
  EXPECT_EQ (GetHandleDevicePath (Bare), nullptr);
  EXPECT_EQ (Take (BuildFileDevicePath (Bare, u"\\EFI\\X")), Expected);

  // The longest name that fits a 16-bit node length, and one character more.
  std::u16string Longest (32764, u'a');
  EFI_DEVICE_PATH_PROTOCOL *Fits = BuildFileDevicePath (nullptr, Longest.c_str ());
  ASSERT_NE (Fits, nullptr);
  EXPECT_EQ (DevicePathNodeLength (Fits), 0xFFFEu);
  FreePool (Fits);
  std::u16string TooLong (32765, u'a');
  EXPECT_EQ (BuildFileDevicePath (nullptr, TooLong.c_str ()), nullptr);
}

TEST_F (DevicePathUtilities, StrDuplicate)
{
  CHAR16 *Copy = DevicePathStrDuplicate (u"PciRoot(0)");
  ASSERT_NE (Copy, nullptr);
  EXPECT_EQ (std::u16string (Copy), u"PciRoot(0)");
  FreePool (Copy);
}

// Every routine that allocates gives NULL, leaks nothing and leaves its input alone when the
// pool runs dry at any of its allocations.
TEST_F (DevicePathUtilities, OutOfMemoryAtEveryAllocation)
{
  ByteVector A = Path ({ kAcpiRoot, kPci0 });
  ByteVector B = Path ({ kPci1 });
  const ByteVector Original = A;
  for (long FailAfter = 0; FailAfter < 3; FailAfter++) {
    // Each successful allocation counts this down, so it is set again before every call. A call
    // needing no more than FailAfter allocations succeeds, so results are freed here, not
    // compared; leaks surface in the fixture's teardown.
    State ().FailAfter = FailAfter;
    FreePool (AppendDevicePath (AsPath (A), AsPath (B)));
    State ().FailAfter = FailAfter;
    FreePool (AppendDevicePathNode (AsPath (A), AsPath (B)));
    State ().FailAfter = FailAfter;
    FreePool (BuildFileDevicePath (nullptr, u"\\a"));
    State ().FailAfter = FailAfter;
    FreePool (DuplicateDevicePath (AsPath (A)));
  }
  // At zero the fake refuses without counting further, so both calls below fail on their first
  // allocation.
  State ().FailAfter = 0;
  EXPECT_EQ (AppendDevicePath (AsPath (A), AsPath (B)), nullptr);
  EXPECT_EQ (CreateDeviceNode (1, 1, 6), nullptr);
  State ().FailAfter = -1;
  EXPECT_EQ (A, Original);
}

}  // namespace
