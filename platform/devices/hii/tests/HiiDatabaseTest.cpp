// The hosted HII database: registration, export in the package-list layout, updates, removal,
// listing, notifications, device-path packages, keyboard layouts and refused input.
#include "HiiTestSupport.h"

#include <algorithm>

#include <sys/mman.h>
#include <unistd.h>

using namespace hiitest;

namespace {

// Drives the HII database protocol through its function table and compares what comes back, byte
// for byte, with package lists built in memory by the helpers. Most tests follow one path: build a
// list, add it to get a handle, act on that handle, then export it to see what the database now
// holds. The notification tests go through a second fixture, whose callbacks write to file-level
// globals because the callback signature has no context argument; that fixture resets them before
// a test runs. Order matters throughout, since lists, packages and handles are expected back in
// the order they were registered.
class HiiDatabaseTest : public HiiTest {};

// Two forms packages of different length, 8 bytes (4 header, 4 body) and 10 bytes, so a test can
// tell the replaced package from its replacement by content and by export size.
const Bytes kForms  = Package (EFI_HII_PACKAGE_FORMS, { 0x0E, 0x02, 0x29, 0x02 });
const Bytes kFormsB = Package (EFI_HII_PACKAGE_FORMS, { 0x0E, 0x82, 0x29, 0x02, 0x29, 0x02 });

TEST_F (HiiDatabaseTest, ExportIsTheRegisteredLayout)
{
  // Text, a skip and a two-string block in one package: the export has to give back the original
  // block sequence, not an equivalent one rebuilt from the strings.
  Bytes English = StringPackage ("en-US", Blocks ({ Ucs2 (u"Hello"), Skip1 (2), Ucs2s ({ u"a", u"b" }) }));
  Bytes First   = PackageList ({ English, kForms, GuidPackage (kOtherGuid, { 1, 2, 3 }) });
  // Second gets its own list GUID, and the comparison of Both further down relies on One being
  // added before Two.
  Bytes Second  = PackageList ({ kFormsB }, kOtherGuid);
  EFI_HII_HANDLE One = Add (First);
  EFI_HII_HANDLE Two = Add (Second);
  ASSERT_NE (One, nullptr);
  ASSERT_NE (Two, nullptr);
  EXPECT_NE (One, Two);
  EXPECT_EQ (Export (One), First);
  EXPECT_EQ (Export (Two), Second);
  // Every list, back to back in the order of registration.
  Bytes Both = First;
  Both.insert (Both.end (), Second.begin (), Second.end ());
  EXPECT_EQ (Export (nullptr), Both);

  // A buffer one byte short is refused with the size needed, and not written.
  Bytes Short (First.size () - 1, 0xAA);
  // Size goes in as the room available and comes back as the room needed, so it must be set again
  // before the next call that depends on it.
  UINTN Size = Short.size ();
  EXPECT_EQ (Db->ExportPackageLists (Db, One, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *> (Short.data ())),
             EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, First.size ());
  EXPECT_EQ (Short, Bytes (First.size () - 1, 0xAA));
  // A null buffer is accepted as a size probe when Size is 0. With a nonzero Size the caller
  // claims room that isn't there, which is a parameter error and not EFI_BUFFER_TOO_SMALL.
  Size = 4;
  EXPECT_EQ (Db->ExportPackageLists (Db, One, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Db->ExportPackageLists (Db, One, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (HiiDatabaseTest, TheCallersListIsCopied)
{
  Bytes          List   = PackageList ({ StringPackage ("en-US", Ucs2 (u"Kept")) });
  // Taken before the caller's buffer is wiped, because List itself is all zeros by the time the
  // export is compared.
  Bytes          Copy   = List;
  EFI_HII_HANDLE Handle = Add (List);
  // Overwriting the buffer after registration would show up in both the export and the string
  // lookup if the database still pointed into it.
  std::fill (List.begin (), List.end (), 0);
  EXPECT_EQ (Export (Handle), Copy);
  EXPECT_EQ (Get (Handle, "en-US", 1), "Kept");
}

// One refused list; What is printed when an expectation fails, since the loop gives no other hint
// of which entry was being tried.
struct MALFORMED_CASE {
  const char *What;
  Bytes       List;
};

// Overwrites the length word of the list header, which follows the 16-byte GUID, and leaves the
// real bytes alone. The list is taken by value, so the caller's copy keeps its true length.
Bytes
WithLength (Bytes List, UINT32 Length)
{
  std::memcpy (List.data () + 16, &Length, 4);
  return List;
}

// Forges the two offsets in a string package's header: the header size at byte 4 and the start of
// the string blocks at byte 8. For "en-US" the fixed part takes 46 bytes and the language with its
// NUL 6, so the consistent value for both is 52; the cases below use values around it.
Bytes
StringPackageWithHeader (UINT32 HdrSize, UINT32 InfoOffset)
{
  Bytes Package = StringPackage ("en-US", Ucs2 (u"x"));
  std::memcpy (Package.data () + 4, &HdrSize, 4);
  std::memcpy (Package.data () + 8, &InfoOffset, 4);
  return Package;
}

// The package without its last byte, its length word telling the truth.
Bytes
WithoutLastByte (Bytes Package)
{
  Package.pop_back ();
  // Only the low byte of the 24-bit length is rewritten, which is enough while the package is
  // shorter than 256 bytes. Longer packages would need the other two length bytes set as well.
  Package[0] = (UINT8)Package.size ();
  return Package;
}

TEST_F (HiiDatabaseTest, MalformedListsAreRefused)
{
  // 20 bytes of list header, 8 of forms package and 4 of end package make 32 bytes. Cutting the
  // last 4 gives NoEnd, whose length word is then set to 28 so that the missing end package is its
  // one defect.
  Bytes Good = PackageList ({ kForms });
  Bytes NoEnd (Good.begin (), Good.end () - 4);
  Bytes Layout;   // one layout claiming more bytes than its package holds
  Put16 (Layout, 1);
  // The layout claims 200 bytes, but after its own length word there are just 21 more: GUID (16),
  // descriptor string offset (4) and descriptor count (1).
  Put16 (Layout, 200);
  Layout.resize (Layout.size () + 16 + 4 + 1, 0);
  // The list around a broken package is otherwise well formed, so a refusal points at the named
  // defect. Some numbers: a length of 20 can't hold the 20-byte header plus the 4-byte end
  // package; a header size of 51 cuts the language after "en-US", before its NUL; ids start at 1,
  // so skipping 0xFFFF puts the next string at 0x10000; an extended block needs 3 bytes for its
  // header but states 2; a 9 by 9 image at 24 bits needs 243 bytes of pixels and has 3.
  const MALFORMED_CASE Cases[] = {
    { "length below header and end package", WithLength (Good, 20) },
    { "no end package", WithLength (NoEnd, (UINT32)NoEnd.size ()) },
    { "end package not last", PackageList ({ Package (EFI_HII_PACKAGE_END, {}), kForms }) },
    { "end package longer than 4", PackageList ({ Package (EFI_HII_PACKAGE_END, { 0, 0 }) }) },
    { "package length 0", PackageList ({ Bytes{ 0, 0, 0, EFI_HII_PACKAGE_FORMS } }) },
    { "package past the list", PackageList ({ Bytes{ 0xFF, 0, 0, EFI_HII_PACKAGE_FORMS } }) },
    { "reserved package type", PackageList ({ Package (0x03, { 1, 2 }) }) },
    { "the ALL type in a package", PackageList ({ Package (EFI_HII_PACKAGE_TYPE_ALL, {}) }) },
    { "GUID package without its GUID", PackageList ({ Package (EFI_HII_PACKAGE_TYPE_GUID, { 1, 2, 3 }) }) },
    { "string header larger than the package", PackageList ({ StringPackageWithHeader (500, 500) }) },
    { "string blocks before the header's end", PackageList ({ StringPackageWithHeader (53, 40) }) },
    { "string language without NUL", PackageList ({ StringPackageWithHeader (51, 53) }) },
    { "string blocks without an end block", PackageList ({ WithoutLastByte (StringPackage ("en", Ucs2 (u"x"))) }) },
    // The end block's 0 is only half of a UCS-2 NUL.
    { "UCS-2 text without NUL", PackageList ({ StringPackage ("en", Bytes{ EFI_HII_SIBT_STRING_UCS2, 'a', 0, 'b' }) }) },
    { "skip beyond id 0xFFFF", PackageList ({ StringPackage ("en", Blocks ({ Skip2 (0xFFFF), Ucs2 (u"x") })) }) },
    { "extended block shorter than its header", PackageList ({ StringPackage ("en", Bytes{ EFI_HII_SIBT_EXT1, 0x99, 2 }) }) },
    { "unknown string block", PackageList ({ StringPackage ("en", Bytes{ 0x55 }) }) },
    { "device path without end node", PackageList ({ Package (EFI_HII_PACKAGE_DEVICE_PATH, { 1, 4, 4, 0 }) }) },
    { "device path node past the package", PackageList ({ Package (EFI_HII_PACKAGE_DEVICE_PATH, { 1, 4, 40, 0, 0x7F, 0xFF, 4, 0 }) }) },
    { "keyboard layout past the package", PackageList ({ Package (EFI_HII_PACKAGE_KEYBOARD_LAYOUT, Layout) }) },
    { "image block past the package", PackageList ({ Package (EFI_HII_PACKAGE_IMAGES, { 12, 0, 0, 0, 0, 0, 0, 0,
                                                                                       EFI_HII_IIBT_IMAGE_24BIT, 9, 0, 9, 0, 1, 2, 3 }) }) },
    { "simple font with more glyphs than bytes", PackageList ({ Package (EFI_HII_PACKAGE_SIMPLE_FONTS, { 1, 0, 0, 0 }) }) },
  };
  for (const MALFORMED_CASE &Case : Cases) {
    // Reset to null for each case, so the check after the call shows that a refused list gives out
    // no handle.
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ (Db->NewPackageList (Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *> (Case.List.data ()),
                                   nullptr, &Handle),
               EFI_INVALID_PARAMETER)
      << Case.What;
    EXPECT_EQ (Handle, nullptr) << Case.What;
  }
  // Nothing was registered before the loop, so EFI_NOT_FOUND for all types shows that none of the
  // refused lists left a partial entry behind.
  UINTN Size = 0;
  EXPECT_EQ (Db->ListPackageLists (Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr), EFI_NOT_FOUND);

  EFI_HII_HANDLE Handle = nullptr;
  // Null arguments are checked apart from the table, as they are about the call and not the
  // contents of a list. The second call passes a well-formed list, so the missing handle pointer
  // is the reason for its refusal.
  EXPECT_EQ (Db->NewPackageList (Db, nullptr, nullptr, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Db->NewPackageList (Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *> (Good.data ()), nullptr,
                                 nullptr),
             EFI_INVALID_PARAMETER);
  // A driver handle that is no handle.
  EXPECT_EQ (Db->NewPackageList (Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *> (Good.data ()),
                                 reinterpret_cast<EFI_HANDLE> (0x1234), &Handle),
             EFI_INVALID_PARAMETER);
}

// A length running into memory that cannot be read is refused, not a fault.
TEST_F (HiiDatabaseTest, ListRunningIntoUnreadableMemory)
{
  size_t Page = (size_t)sysconf (_SC_PAGESIZE);
  // Two adjacent pages, the second made unreadable below. Reading even one byte past the end of
  // the first page raises a fault, which would end the test process.
  auto  *Area = static_cast<UINT8 *> (mmap (nullptr, 2 * Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE (Area, MAP_FAILED);
  ASSERT_EQ (mprotect (Area + Page, Page, PROT_NONE), 0);
  // The list really has 32 bytes but claims 0x1000 (4096), so a parser that trusts the length
  // walks out of the readable page.
  Bytes List = WithLength (PackageList ({ kForms }), 0x1000);
  // Placed so that its last byte is the last byte of the readable page. The header and packages
  // can be read in full, and the claimed length then runs 4064 bytes into the unreadable page.
  UINT8 *At  = Area + Page - List.size ();
  std::memcpy (At, List.data (), List.size ());
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_EQ (Db->NewPackageList (Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *> (At), nullptr, &Handle),
             EFI_INVALID_PARAMETER);
  munmap (Area, 2 * Page);
}

TEST_F (HiiDatabaseTest, RemovedAndUnknownHandlesAreRefused)
{
  EFI_HII_HANDLE Handle = Add (PackageList ({ StringPackage ("en-US", Ucs2 (u"x")) }));
  ASSERT_EQ (Db->RemovePackageList (Db, Handle), EFI_SUCCESS);
  // A handle that was valid once, an invented value and null must all be treated alike, without
  // the value being dereferenced as a pointer.
  for (EFI_HII_HANDLE Stale : { Handle, reinterpret_cast<EFI_HII_HANDLE> (0x1234), (EFI_HII_HANDLE) nullptr }) {
    EXPECT_EQ (Db->RemovePackageList (Db, Stale), EFI_NOT_FOUND);
    Bytes List = PackageList ({ kForms });
    EXPECT_EQ (Update (Stale, List), EFI_NOT_FOUND);
    EFI_HANDLE Driver = nullptr;
    // This call answers an unknown handle with EFI_INVALID_PARAMETER, unlike its neighbours.
    // EFI_NOT_FOUND from it means that the list exists but has no driver, as the driver handle
    // test shows.
    EXPECT_EQ (Db->GetPackageListHandle (Db, Stale, &Driver), EFI_INVALID_PARAMETER);
    EFI_STATUS Status;
    Get (Stale, "en-US", 1, &Status);
    EXPECT_EQ (Status, EFI_NOT_FOUND);
    UINTN Size = 0;
    EXPECT_EQ (Strings->GetLanguages (Strings, Stale, nullptr, &Size), EFI_NOT_FOUND);
    EFI_STRING_ID Id = 0;
    EXPECT_EQ (Strings->NewString (Strings, Stale, &Id, "en-US", nullptr, u"y", nullptr), EFI_NOT_FOUND);
    EXPECT_EQ (Strings->SetString (Strings, Stale, 1, "en-US", u"y", nullptr), EFI_NOT_FOUND);
  }
  UINTN Size = 0;
  // Null is left out of the loop's calls for export because there it means every list and not a
  // bad handle.
  EXPECT_EQ (Db->ExportPackageLists (Db, Handle, &Size, nullptr), EFI_NOT_FOUND);
  // With no list left, exporting everything gives nothing.
  EXPECT_EQ (Db->ExportPackageLists (Db, nullptr, &Size, nullptr), EFI_SUCCESS);
  EXPECT_EQ (Size, 0u);
}

TEST_F (HiiDatabaseTest, DriverHandleGivesTheDevicePathPackage)
{
  // The same bytes serve as the device path installed on the driver handle and as the body of the
  // package expected in the export.
  Bytes      Path   = VendorPath (kOtherGuid);
  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ (hostfw::BootServices ()->InstallProtocolInterface (&Driver, &gEfiDevicePathProtocolGuid,
                                                                 EFI_NATIVE_INTERFACE, Path.data ()),
             EFI_SUCCESS);
  Bytes          List   = PackageList ({ kForms });
  EFI_HII_HANDLE Handle = Add (List, Driver);
  // The database adds the device-path package itself, after the caller's packages and before the
  // end package, and the list length grows with it.
  Bytes          Wanted = PackageList ({ kForms, Package (EFI_HII_PACKAGE_DEVICE_PATH, Path) });
  EXPECT_EQ (Export (Handle), Wanted);
  EFI_HANDLE Found = nullptr;
  EXPECT_EQ (Db->GetPackageListHandle (Db, Handle, &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, Driver);
  EXPECT_EQ (Db->GetPackageListHandle (Db, Handle, nullptr), EFI_INVALID_PARAMETER);

  // The same list again on the same driver is refused; on another driver it is a list of its own.
  EFI_HII_HANDLE Twice = nullptr;
  EXPECT_EQ (Db->NewPackageList (Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *> (List.data ()), Driver, &Twice),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Twice, nullptr);
  // A second handle with an identical device path. That the list is accepted here shows that
  // duplicates are told apart by the driver handle and not by the path's contents.
  EFI_HANDLE Other = nullptr;
  ASSERT_EQ (hostfw::BootServices ()->InstallProtocolInterface (&Other, &gEfiDevicePathProtocolGuid,
                                                                 EFI_NATIVE_INTERFACE, Path.data ()),
             EFI_SUCCESS);
  EXPECT_NE (Add (List, Other), nullptr);

  // A list that brings its own device-path package keeps it and gets no second one.
  Bytes          Own       = PackageList ({ Package (EFI_HII_PACKAGE_DEVICE_PATH, VendorPath (kListGuid)) }, kOtherGuid);
  EFI_HII_HANDLE OwnHandle = Add (Own, Driver);
  EXPECT_EQ (Export (OwnHandle), Own);

  // Without a driver handle: no device-path package, and no driver to report.
  EFI_HII_HANDLE Bare = Add (List);
  EXPECT_EQ (Export (Bare), List);
  EXPECT_EQ (Db->GetPackageListHandle (Db, Bare, &Found), EFI_NOT_FOUND);

  // Listing by the device-path type finds the lists that carry one, the added ones included.
  UINTN Size = 0;
  // Probe with Size 0 to learn the number of bytes, then size the vector in handles; the second
  // call reuses Size as the room available.
  ASSERT_EQ (Db->ListPackageLists (Db, EFI_HII_PACKAGE_DEVICE_PATH, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<EFI_HII_HANDLE> WithPath (Size / sizeof (EFI_HII_HANDLE));
  ASSERT_EQ (Db->ListPackageLists (Db, EFI_HII_PACKAGE_DEVICE_PATH, nullptr, &Size, WithPath.data ()), EFI_SUCCESS);
  // The three are the lists of Driver, Other and OwnHandle, in that order. Bare was added last and
  // has no device path, so it must be absent.
  EXPECT_EQ (WithPath.size (), 3u);
  EXPECT_EQ (WithPath.front (), Handle);
  EXPECT_EQ (WithPath.back (), OwnHandle);
  EXPECT_EQ (std::count (WithPath.begin (), WithPath.end (), Bare), 0);
}

TEST_F (HiiDatabaseTest, UpdateReplacesPackagesOfTheSameKinds)
{
  Bytes English = StringPackage ("en-US", Ucs2 (u"x"));
  Bytes GuidA   = GuidPackage (kListGuid, { 1 });
  Bytes GuidB   = GuidPackage (kOtherGuid, { 2 });
  Bytes GuidA2  = GuidPackage (kListGuid, { 3, 3 });
  // Forms appear twice, on both sides of the GUID packages, so the update has to remove every
  // package of the type and not stop at the first.
  EFI_HII_HANDLE Handle = Add (PackageList ({ English, kForms, GuidA, GuidB, kForms }));
  // Forms are matched by type alone, GUID packages by type and GUID. GuidA2 therefore replaces
  // GuidA but leaves GuidB, and the strings stay because the update brings none.
  ASSERT_EQ (Update (Handle, PackageList ({ kFormsB, GuidA2 })), EFI_SUCCESS);
  // Both forms packages and the GUID package of the same GUID went; the new ones come last.
  EXPECT_EQ (Export (Handle), PackageList ({ English, GuidB, kFormsB, GuidA2 }));
  EXPECT_EQ (Update (Handle, PackageList ({})), EFI_SUCCESS);   // no package: nothing replaced
  EXPECT_EQ (Db->UpdatePackageList (Db, Handle, nullptr), EFI_INVALID_PARAMETER);
  // 23 is one byte less than the smallest possible list: 20 for the header and 4 for the end
  // package.
  Bytes Broken = WithLength (PackageList ({ kForms }), 23);
  EXPECT_EQ (Update (Handle, Broken), EFI_INVALID_PARAMETER);
  // Same contents as before the three calls above: the empty update changed nothing, and the
  // refused ones didn't remove any package before failing.
  EXPECT_EQ (Export (Handle), PackageList ({ English, GuidB, kFormsB, GuidA2 }));
}

TEST_F (HiiDatabaseTest, ListByTypeAndGuid)
{
  EFI_HII_HANDLE Strings1 = Add (PackageList ({ StringPackage ("en-US", Ucs2 (u"x")) }));
  EFI_HII_HANDLE Forms    = Add (PackageList ({ kForms, GuidPackage (kOtherGuid) }));
  EFI_HII_HANDLE Both     = Add (PackageList ({ kForms, StringPackage ("fr-FR", Ucs2 (u"y")) }));
  // Probes for the size and then fetches the handles. Any probe status other than
  // EFI_BUFFER_TOO_SMALL gives an empty vector, so a type with no match compares equal to
  // Handles{}.
  auto           List     = [this] (UINT8 Type, const EFI_GUID *Guid) {
    UINTN Size = 0;
    EFI_STATUS Status = Db->ListPackageLists (Db, Type, Guid, &Size, nullptr);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      return std::vector<EFI_HII_HANDLE>{};
    }
    std::vector<EFI_HII_HANDLE> Handles (Size / sizeof (EFI_HII_HANDLE));
    EXPECT_EQ (Db->ListPackageLists (Db, Type, Guid, &Size, Handles.data ()), EFI_SUCCESS);
    return Handles;
  };
  using Handles = std::vector<EFI_HII_HANDLE>;
  EXPECT_EQ (List (EFI_HII_PACKAGE_TYPE_ALL, nullptr), (Handles{ Strings1, Forms, Both }));
  EXPECT_EQ (List (EFI_HII_PACKAGE_STRINGS, nullptr), (Handles{ Strings1, Both }));
  EXPECT_EQ (List (EFI_HII_PACKAGE_FORMS, nullptr), (Handles{ Forms, Both }));
  EXPECT_EQ (List (EFI_HII_PACKAGE_TYPE_GUID, &kOtherGuid), (Handles{ Forms }));
  EXPECT_EQ (List (EFI_HII_PACKAGE_TYPE_GUID, &kListGuid), Handles{});

  // Room for one handle where three match: the call reports the full size and writes nothing, not
  // even the one handle that would fit.
  UINTN          Size = sizeof (EFI_HII_HANDLE);
  EFI_HII_HANDLE One  = nullptr;
  EXPECT_EQ (Db->ListPackageLists (Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, &One), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 3 * sizeof (EFI_HII_HANDLE));
  EXPECT_EQ (One, nullptr);
  Size = 0;
  EXPECT_EQ (Db->ListPackageLists (Db, EFI_HII_PACKAGE_FONTS, nullptr, &Size, nullptr), EFI_NOT_FOUND);
  // The GUID argument and the GUID package type go together: the type without a GUID is refused,
  // and so is a GUID with another type. The remaining calls lack the size pointer, or claim room
  // with a null buffer.
  EXPECT_EQ (Db->ListPackageLists (Db, EFI_HII_PACKAGE_TYPE_GUID, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Db->ListPackageLists (Db, EFI_HII_PACKAGE_FORMS, &kOtherGuid, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Db->ListPackageLists (Db, EFI_HII_PACKAGE_FORMS, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  Size = 8;
  EXPECT_EQ (Db->ListPackageLists (Db, EFI_HII_PACKAGE_FORMS, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
}

// ---- Notifications -------------------------------------------------------------------------------

struct NOTIFICATION {
  UINT8                        Type;
  bool                         HasGuid;
  // A copy of the whole package, header included, so that it can be compared after the callback
  // has returned and the database has moved on.
  Bytes                        Package;
  EFI_HII_HANDLE               Handle;
  EFI_HII_DATABASE_NOTIFY_TYPE NotifyType;
  UINTN                        ExportSizeSeen;   // the list's export size as the listener saw it
};

// Filled by RecordNotify in the order of the calls. Tests clear it between steps so that indexes
// start at 0 for the change being looked at.
std::vector<NOTIFICATION> gNotifications;
// The database the callbacks call back into, set by the fixture's SetUp. It must be set before any
// listener can be called.
EFI_HII_DATABASE_PROTOCOL *gNotifyDb = nullptr;

EFI_STATUS EFIAPI
RecordNotify (UINT8 PackageType, const EFI_GUID *PackageGuid, const EFI_HII_PACKAGE_HEADER *Package,
              EFI_HII_HANDLE Handle, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType)
{
  const UINT8 *Raw    = reinterpret_cast<const UINT8 *> (Package);
  UINT32       Length = Package->Length;
  // Size 0 with a null buffer makes this a pure size probe from within the notification. It
  // records whether the list is in the database at that moment, and how large it is, and it
  // doesn't set off export notifications of its own.
  UINTN        Size   = 0;
  gNotifyDb->ExportPackageLists (gNotifyDb, Handle, &Size, nullptr);
  gNotifications.push_back ({ PackageType, PackageGuid != nullptr, Bytes (Raw, Raw + Length), Handle, NotifyType, Size });
  return EFI_SUCCESS;
}

class HiiNotifyTest : public HiiTest {
protected:
  void SetUp () override
  {
    // The base fixture has to run first, as Db is taken from it below.
    HiiTest::SetUp ();
    gNotifications.clear ();
    gNotifyDb = Db;
  }

  // Registers RecordNotify for a type and a mask of events, and returns the registration handle,
  // which is needed only by tests that unregister again.
  EFI_HANDLE Register (UINT8 Type, const EFI_GUID *Guid, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType)
  {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ (Db->RegisterPackageNotify (Db, Type, Guid, RecordNotify, NotifyType, &Handle), EFI_SUCCESS);
    return Handle;
  }
};

TEST_F (HiiNotifyTest, EachChangeIsNotifiedToItsListeners)
{
  Bytes English = StringPackage ("en-US", Ucs2 (u"x"));
  Bytes GuidA   = GuidPackage (kListGuid, { 7 });
  Bytes GuidB   = GuidPackage (kOtherGuid, { 8 });
  // The three listeners differ in both package type and events, so each operation below reaches a
  // known one: adding reaches the strings listener, exporting the GUID listener, updating and
  // removing the forms listener.
  Register (EFI_HII_PACKAGE_STRINGS, nullptr, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  Register (EFI_HII_PACKAGE_FORMS, nullptr, EFI_HII_DATABASE_NOTIFY_ADD_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  Register (EFI_HII_PACKAGE_TYPE_GUID, &kListGuid, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);

  Bytes          List   = PackageList ({ English, kForms, GuidA, GuidB });
  EFI_HII_HANDLE Handle = Add (List);
  // The forms listener stays silent although the list has forms: packages that arrive with a new
  // list are reported as NEW_PACK, while ADD_PACK is for those brought by an update.
  ASSERT_EQ (gNotifications.size (), 1u);   // the strings package, once it is in the database
  EXPECT_EQ (gNotifications[0].Type, EFI_HII_PACKAGE_STRINGS);
  EXPECT_EQ (gNotifications[0].Package, English);
  EXPECT_EQ (gNotifications[0].Handle, Handle);
  EXPECT_EQ (gNotifications[0].NotifyType, (UINTN)EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  EXPECT_EQ (gNotifications[0].ExportSizeSeen, List.size ());

  gNotifications.clear ();
  Export (Handle);   // the size probe tells nobody; the export tells the GUID listener of its GUID
  ASSERT_EQ (gNotifications.size (), 1u);
  EXPECT_EQ (gNotifications[0].Package, GuidA);
  EXPECT_TRUE (gNotifications[0].HasGuid);
  EXPECT_EQ (gNotifications[0].NotifyType, (UINTN)EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);

  gNotifications.clear ();
  // One replaced package gives two calls, the removal of the old one and then the addition of the
  // new one.
  ASSERT_EQ (Update (Handle, PackageList ({ kFormsB })), EFI_SUCCESS);
  ASSERT_EQ (gNotifications.size (), 2u);
  EXPECT_EQ (gNotifications[0].NotifyType, (UINTN)EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  EXPECT_EQ (gNotifications[0].Package, kForms);
  EXPECT_EQ (gNotifications[0].ExportSizeSeen, List.size ());   // still there while being removed
  EXPECT_EQ (gNotifications[1].NotifyType, (UINTN)EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  EXPECT_EQ (gNotifications[1].Package, kFormsB);

  gNotifications.clear ();
  ASSERT_EQ (Db->RemovePackageList (Db, Handle), EFI_SUCCESS);
  ASSERT_EQ (gNotifications.size (), 1u);
  EXPECT_EQ (gNotifications[0].NotifyType, (UINTN)EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  // The package reported is the one from the update, not the one the list was created with.
  EXPECT_EQ (gNotifications[0].Package, kFormsB);
  // A nonzero size means that the list could still be exported from inside the callback, so
  // removal notifies first and deletes afterwards.
  EXPECT_NE (gNotifications[0].ExportSizeSeen, 0u);
}

TEST_F (HiiNotifyTest, NewStringPackageIsNotifiedAndUnregisteredListenersAreNot)
{
  EFI_HANDLE     Listener = Register (EFI_HII_PACKAGE_TYPE_ALL, nullptr, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  EFI_HII_HANDLE Handle   = Add (PackageList ({ kForms }));
  // Shows that the listener for all types works for forms too, before the log is cleared for the
  // step under test.
  ASSERT_EQ (gNotifications.size (), 1u);
  gNotifications.clear ();
  // NewString in a language the list lacks creates that language's package.
  EFI_STRING_ID Id = 0;
  ASSERT_EQ (Strings->NewString (Strings, Handle, &Id, "de-DE", nullptr, u"Hallo", nullptr), EFI_SUCCESS);
  ASSERT_EQ (gNotifications.size (), 1u);
  EXPECT_EQ (gNotifications[0].Type, EFI_HII_PACKAGE_STRINGS);

  gNotifications.clear ();
  ASSERT_EQ (Db->UnregisterPackageNotify (Db, Listener), EFI_SUCCESS);
  // The registration handle is dead after the first call, and a second one must report that
  // instead of touching the freed registration.
  EXPECT_EQ (Db->UnregisterPackageNotify (Db, Listener), EFI_NOT_FOUND);
  Add (PackageList ({ kForms }));
  EXPECT_TRUE (gNotifications.empty ());
}

TEST_F (HiiNotifyTest, BadRegistrationsAreRefused)
{
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ (Db->RegisterPackageNotify (Db, EFI_HII_PACKAGE_FORMS, nullptr, RecordNotify, EFI_HII_DATABASE_NOTIFY_NEW_PACK,
                                        nullptr),
             EFI_INVALID_PARAMETER);
  // One argument is wrong in each call: no callback here, then a GUID type without a GUID, a GUID
  // with a type that takes none, an empty event mask, and 0x10, a bit above the four defined
  // events (1, 2, 4 and 8).
  EXPECT_EQ (Db->RegisterPackageNotify (Db, EFI_HII_PACKAGE_FORMS, nullptr, nullptr, EFI_HII_DATABASE_NOTIFY_NEW_PACK,
                                        &Handle),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Db->RegisterPackageNotify (Db, EFI_HII_PACKAGE_TYPE_GUID, nullptr, RecordNotify,
                                        EFI_HII_DATABASE_NOTIFY_NEW_PACK, &Handle),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Db->RegisterPackageNotify (Db, EFI_HII_PACKAGE_FORMS, &kListGuid, RecordNotify,
                                        EFI_HII_DATABASE_NOTIFY_NEW_PACK, &Handle),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Db->RegisterPackageNotify (Db, EFI_HII_PACKAGE_FORMS, nullptr, RecordNotify, 0, &Handle),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Db->RegisterPackageNotify (Db, EFI_HII_PACKAGE_FORMS, nullptr, RecordNotify, 0x10, &Handle),
             EFI_INVALID_PARAMETER);
  // Handle was shared by all the refused calls, so null here covers every one of them that was
  // given a place to store it.
  EXPECT_EQ (Handle, nullptr);
  EXPECT_EQ (Db->UnregisterPackageNotify (Db, reinterpret_cast<EFI_HANDLE> (0x1234)), EFI_NOT_FOUND);
}

// Listeners that change the database while it calls them.
EFI_HII_HANDLE gGrowOnExport = nullptr;

EFI_STATUS EFIAPI
GrowOnExport (UINT8 PackageType, const EFI_GUID *PackageGuid, const EFI_HII_PACKAGE_HEADER *Package,
              EFI_HII_HANDLE Handle, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType)
{
  // The added package carries kOtherGuid while the listener is registered for kListGuid, so it
  // doesn't match the listener itself. A repeated call replaces the same package and doesn't grow
  // the list further.
  Bytes Extra = PackageList ({ GuidPackage (kOtherGuid, Bytes (100, 0x55)) });
  gNotifyDb->UpdatePackageList (gNotifyDb, gGrowOnExport, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *> (Extra.data ()));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RemoveOnNew (UINT8 PackageType, const EFI_GUID *PackageGuid, const EFI_HII_PACKAGE_HEADER *Package,
             EFI_HII_HANDLE Handle, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType)
{
  // Deletes the list while the database is still going through its packages to notify about them,
  // so the database must not use the list or its packages after this returns.
  gNotifyDb->RemovePackageList (gNotifyDb, Handle);
  return EFI_SUCCESS;
}

TEST_F (HiiNotifyTest, ListenersChangingTheDatabase)
{
  // An export listener that grows the list: the probed size no longer fits, and the caller is
  // told the new size instead of getting a buffer overrun.
  Bytes List    = PackageList ({ GuidPackage (kListGuid) });
  gGrowOnExport = Add (List);
  EFI_HANDLE Grow = nullptr;
  ASSERT_EQ (Db->RegisterPackageNotify (Db, EFI_HII_PACKAGE_TYPE_GUID, &kListGuid, GrowOnExport,
                                        EFI_HII_DATABASE_NOTIFY_EXPORT_PACK, &Grow),
             EFI_SUCCESS);
  // Exactly the size that was right before the export began; the listener makes it too small
  // during the call.
  Bytes Out (List.size ());
  UINTN Size = Out.size ();
  EXPECT_EQ (Db->ExportPackageLists (Db, gGrowOnExport, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *> (Out.data ())),
             EFI_BUFFER_TOO_SMALL);
  // The growth is one GUID package: 4 bytes of header, 16 of GUID and 100 of data, 120 in all.
  EXPECT_EQ (Size, List.size () + 4 + 16 + 100);
  ASSERT_EQ (Db->UnregisterPackageNotify (Db, Grow), EFI_SUCCESS);

  // A listener that removes the list it is told about: the others are not called for it.
  EFI_HANDLE Remove = nullptr;
  ASSERT_EQ (Db->RegisterPackageNotify (Db, EFI_HII_PACKAGE_FORMS, nullptr, RemoveOnNew,
                                        EFI_HII_DATABASE_NOTIFY_NEW_PACK, &Remove),
             EFI_SUCCESS);
  // Registered after RemoveOnNew, and the test relies on that order: if this listener were called
  // first, it would record the package before the list is gone.
  Register (EFI_HII_PACKAGE_TYPE_ALL, nullptr, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  // Two forms packages, so the test also covers the second one, which must not be reported once
  // the first has led to the removal.
  EFI_HII_HANDLE Gone = Add (PackageList ({ kForms, kFormsB }));
  // Adding still succeeds and gives a handle, but the handle is already stale, as the probe below
  // shows.
  EXPECT_NE (Gone, nullptr);
  UINTN Probe = 0;
  EXPECT_EQ (Db->ExportPackageLists (Db, Gone, &Probe, nullptr), EFI_NOT_FOUND);
  EXPECT_TRUE (gNotifications.empty ());
}

// ---- Keyboard layouts ----------------------------------------------------------------------------

Bytes
KeyboardLayout (const EFI_GUID &Guid, CHAR16 Unicode)
{
  // Builds a layout with a single key: 2 bytes of length, 16 of GUID, 4 of string offset and 1 of
  // count make 23, and the key descriptor of 16 follows. The description strings therefore start
  // at 39, the value stored as offset.
  Bytes Layout;
  Put16 (Layout, 0);   // length, set below
  Layout.resize (2 + sizeof (EFI_GUID));
  std::memcpy (Layout.data () + 2, &Guid, sizeof (EFI_GUID));
  Put32 (Layout, 23 + 16);   // the descriptor strings after the one descriptor
  Layout.push_back (1);
  Put32 (Layout, EfiKeyC1);
  // The four characters are plain, shifted, AltGr and shifted AltGr. Subtracting 0x20 gives the
  // capital for a lower-case ASCII letter, 'a' (0x61) to 'A' (0x41), so callers must pass one.
  for (CHAR16 Char : { Unicode, (CHAR16)(Unicode - 0x20), (CHAR16)0, (CHAR16)0 }) {
    Put16 (Layout, Char);
  }
  Put16 (Layout, EFI_NULL_MODIFIER);
  Put16 (Layout, EFI_AFFECTED_BY_STANDARD_SHIFT);
  Put16 (Layout, 1);
  PutText (Layout, u"en-US");
  // Removes the 16-bit NUL after the language, because language and description are separated by a
  // space and share the NUL at the end.
  Layout.pop_back ();
  Layout.pop_back ();
  Put16 (Layout, u' ');
  PutText (Layout, u"Test layout");
  // The length word was written as 0, so setting its low byte is enough while the layout stays
  // under 256 bytes; this one has 77.
  Layout[0] = (UINT8)Layout.size ();
  return Layout;
}

// Counts calls of the event callback below; the keyboard test sets it to 0 before it changes the
// layout.
UINTN gLayoutSignals = 0;

VOID EFIAPI
CountLayoutSignal (EFI_EVENT Event, VOID *Context)
{
  gLayoutSignals++;
}

TEST_F (HiiDatabaseTest, KeyboardLayouts)
{
  UINT16 Length = 0;
  EXPECT_EQ (Db->FindKeyboardLayouts (Db, &Length, nullptr), EFI_NOT_FOUND);
  Bytes First  = KeyboardLayout (kListGuid, u'a');
  Bytes Second = KeyboardLayout (kOtherGuid, u'q');
  Bytes Body;
  // The package body is a layout count followed by the layouts back to back. They have no separate
  // index, so the second is found through the length word of the first.
  Put16 (Body, 2);
  Body.insert (Body.end (), First.begin (), First.end ());
  Body.insert (Body.end (), Second.begin (), Second.end ());
  EFI_HII_HANDLE Handle = Add (PackageList ({ Package (EFI_HII_PACKAGE_KEYBOARD_LAYOUT, Body) }));

  // Room for one GUID of two. The length is in bytes, and the 32 reported by the refused call is
  // the room passed to the next one.
  Length = sizeof (EFI_GUID);
  EFI_GUID Guids[2];
  EXPECT_EQ (Db->FindKeyboardLayouts (Db, &Length, Guids), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Length, 2 * sizeof (EFI_GUID));
  ASSERT_EQ (Db->FindKeyboardLayouts (Db, &Length, Guids), EFI_SUCCESS);
  EXPECT_EQ (std::memcmp (&Guids[0], &kListGuid, sizeof (EFI_GUID)), 0);
  EXPECT_EQ (std::memcmp (&Guids[1], &kOtherGuid, sizeof (EFI_GUID)), 0);

  Length = 0;
  EXPECT_EQ (Db->GetKeyboardLayout (Db, &kOtherGuid, &Length, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Length, Second.size ());
  Bytes Out (Length);
  ASSERT_EQ (Db->GetKeyboardLayout (Db, &kOtherGuid, &Length, reinterpret_cast<EFI_HII_KEYBOARD_LAYOUT *> (Out.data ())),
             EFI_SUCCESS);
  // Asking for the second layout shows that the lookup goes by GUID and doesn't return the first
  // one in the package.
  EXPECT_EQ (Out, Second);
  Length = 0;
  EXPECT_EQ (Db->GetKeyboardLayout (Db, nullptr, &Length, nullptr), EFI_NOT_FOUND);   // none chosen yet
  EXPECT_EQ (Db->GetKeyboardLayout (Db, &kListGuid, nullptr, nullptr), EFI_INVALID_PARAMETER);

  EFI_EVENT Event = nullptr;
  // The event joins the group of the keyboard layout GUID, which the database signals on a change.
  // It must exist before SetKeyboardLayout is called, or the first signal is missed.
  ASSERT_EQ (hostfw::BootServices ()->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountLayoutSignal, nullptr,
                                                     &gEfiHiiKeyBoardLayoutGuid, &Event),
             EFI_SUCCESS);
  gLayoutSignals = 0;
  EXPECT_EQ (Db->SetKeyboardLayout (Db, &kListGuid), EFI_SUCCESS);
  EXPECT_EQ (gLayoutSignals, 1u);
  EXPECT_EQ (Db->SetKeyboardLayout (Db, &kListGuid), EFI_SUCCESS);   // no change, no signal
  EXPECT_EQ (gLayoutSignals, 1u);
  // Differs from a registered GUID in Data1 alone, so a comparison that skips that field would
  // wrongly find it.
  EFI_GUID Unknown = kListGuid;
  Unknown.Data1++;
  EXPECT_EQ (Db->SetKeyboardLayout (Db, &Unknown), EFI_NOT_FOUND);
  EXPECT_EQ (Db->SetKeyboardLayout (Db, nullptr), EFI_INVALID_PARAMETER);
  // Out was sized for the second layout and fits the first as well, since the two differ in GUID
  // and characters but not in length. Getting First back also shows that the two refused calls
  // didn't change the current layout.
  Length = (UINT16)Out.size ();
  ASSERT_EQ (Db->GetKeyboardLayout (Db, nullptr, &Length, reinterpret_cast<EFI_HII_KEYBOARD_LAYOUT *> (Out.data ())),
             EFI_SUCCESS);
  EXPECT_EQ (Bytes (Out.begin (), Out.begin () + Length), First);

  // The current layout goes with its package list.
  ASSERT_EQ (Db->RemovePackageList (Db, Handle), EFI_SUCCESS);
  EXPECT_EQ (Db->GetKeyboardLayout (Db, nullptr, &Length, reinterpret_cast<EFI_HII_KEYBOARD_LAYOUT *> (Out.data ())),
             EFI_NOT_FOUND);
  // Closed so that a later layout change can't call the callback again.
  hostfw::BootServices ()->CloseEvent (Event);
}

}  // namespace
