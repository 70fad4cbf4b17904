// Handles and protocol interfaces: install, reinstall, uninstall, the multiple forms, the
// searches and the protocol notifies.
#include "HandleTestSupport.h"


using namespace hostfw;
using namespace handletest;

namespace {

// The tests put protocols on handles and read them back through the search services, checking the
// order of results, what a failed call leaves behind and when a handle ceases to exist. Interfaces
// are mostly addresses of local integers or null, because only the pointer itself is compared.
// Order matters throughout: handles are listed by creation, a protocol's handles by installation.
class HandleTest : public CoreFixture {};

// Copies the GUIDs out and then frees only the array, which is the caller's; the GUIDs it points
// to are not freed. A failed call gives an empty list, so an invalid handle has to be checked for
// separately.
std::vector<EFI_GUID> ProtocolsOf (EFI_HANDLE Handle)
{
  EFI_GUID **Guids = nullptr;
  UINTN      Count = 0;
  std::vector<EFI_GUID> Result;
  if (CoreProtocolsPerHandle (Handle, &Guids, &Count) == EFI_SUCCESS) {
    for (UINTN Index = 0; Index < Count; Index++) {
      Result.push_back (*Guids[Index]);
    }
    CoreFreePool (Guids);
  }
  return Result;
}

// A bytewise comparison is enough because the members, 4 + 2 + 2 + 8 bytes, fill the 16 bytes of
// an EFI_GUID without padding.
bool SameGuid (const EFI_GUID &A, const EFI_GUID &B)
{
  return std::memcmp (&A, &B, sizeof A) == 0;
}

TEST_F (HandleTest, InstallCreatesHandleKeepsOrderAndRemovesItWithLastProtocol)
{
  int        Alpha = 1, Beta = 2;
  EFI_HANDLE Handle = MakeHandle (gAlphaGuid, &Alpha);
  ASSERT_NE (Handle, nullptr);
  // The handle argument is both input and output: null asks for a new handle, any other value
  // names the one to extend. A copy shows whether the call changed it.
  EFI_HANDLE Same = Handle;
  EXPECT_EQ (CoreInstallProtocolInterface (&Same, &gBetaGuid, EFI_NATIVE_INTERFACE, &Beta), EFI_SUCCESS);
  EXPECT_EQ (Same, Handle);
  // A protocol may be installed once per handle, whatever the interface.
  EXPECT_EQ (CoreInstallProtocolInterface (&Same, &gAlphaGuid, EFI_NATIVE_INTERFACE, &Beta), EFI_INVALID_PARAMETER);

  auto Guids = ProtocolsOf (Handle);
  ASSERT_EQ (Guids.size (), 2u);
  EXPECT_TRUE (SameGuid (Guids[0], gAlphaGuid));
  EXPECT_TRUE (SameGuid (Guids[1], gBetaGuid));

  VOID *Found = nullptr;
  // Beta was also offered for the Alpha GUID in the refused install, so this lookup shows that the
  // proper Beta entry is still the one found.
  EXPECT_EQ (CoreHandleProtocol (Handle, &gBetaGuid, &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, &Beta);

  EXPECT_EQ (CoreUninstallProtocolInterface (Handle, &gAlphaGuid, &Alpha), EFI_SUCCESS);
  // One protocol is left, and that keeps the handle alive; the next uninstall takes the last one
  // and the handle with it.
  EXPECT_TRUE (HandleIsValid (Handle));
  EXPECT_EQ (CoreUninstallProtocolInterface (Handle, &gBetaGuid, &Beta), EFI_SUCCESS);
  EXPECT_FALSE (HandleIsValid (Handle));
  EFI_GUID **Guids2 = nullptr;
  UINTN      Count  = 0;
  // A removed handle is an error, not a handle with an empty list.
  EXPECT_EQ (CoreProtocolsPerHandle (Handle, &Guids2, &Count), EFI_INVALID_PARAMETER);

  // The address of a removed handle is never handed out again.
  for (int Index = 0; Index < 64; Index++) {
    EXPECT_NE (MakeHandle (gGammaGuid, nullptr), Handle);
  }
  EXPECT_FALSE (HandleIsValid (Handle));
}

TEST_F (HandleTest, BadHandlesAndArgumentsAreRejected)
{
  int        Alpha  = 1;
  EFI_HANDLE Handle = MakeHandle (gAlphaGuid, &Alpha);
  // Loses its only protocol in the next statement, which turns a once valid handle into a stale
  // one.
  EFI_HANDLE Stale  = MakeHandle (gBetaGuid, nullptr);
  ASSERT_EQ (CoreUninstallProtocolInterface (Stale, &gBetaGuid, nullptr), EFI_SUCCESS);
  int        Local   = 0;
  EFI_HANDLE Foreign = &Local;
  VOID      *Found   = nullptr;

  // Four kinds of bad handle: null, removed, a foreign address, and the address of an installed
  // interface. The core knows the last one, but not as a handle.
  for (EFI_HANDLE Bad : {EFI_HANDLE (nullptr), Stale, Foreign, EFI_HANDLE (&Alpha)}) {
    EFI_HANDLE Copy = Bad;
    // Null is left out because for an install it is a request for a new handle and would succeed.
    if (Bad != nullptr) {
      EXPECT_EQ (CoreInstallProtocolInterface (&Copy, &gGammaGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_INVALID_PARAMETER);
    }
    EXPECT_EQ (CoreUninstallProtocolInterface (Bad, &gAlphaGuid, &Alpha), EFI_INVALID_PARAMETER);
    EXPECT_EQ (CoreReinstallProtocolInterface (Bad, &gAlphaGuid, &Alpha, &Alpha), EFI_INVALID_PARAMETER);
    EXPECT_EQ (CoreHandleProtocol (Bad, &gAlphaGuid, &Found), EFI_INVALID_PARAMETER);
    EXPECT_EQ (CoreOpenProtocol (Bad, &gAlphaGuid, &Found, nullptr, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
               EFI_INVALID_PARAMETER);
    EXPECT_EQ (CoreConnectController (Bad, nullptr, nullptr, TRUE), EFI_INVALID_PARAMETER);
    EXPECT_EQ (CoreDisconnectController (Bad, nullptr, nullptr), EFI_INVALID_PARAMETER);
    // The final nullptr closes the argument list; the pairs before it are read as GUID and
    // interface.
    EXPECT_EQ (CoreUninstallMultipleProtocolInterfaces (Bad, &gAlphaGuid, &Alpha, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_FALSE (HandleIsValid (Bad));
  }

  EXPECT_EQ (CoreInstallProtocolInterface (nullptr, &gGammaGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_INVALID_PARAMETER);
  EFI_HANDLE Fresh = nullptr;
  EXPECT_EQ (CoreInstallProtocolInterface (&Fresh, nullptr, EFI_NATIVE_INTERFACE, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreInstallProtocolInterface (&Fresh, &gGammaGuid, static_cast<EFI_INTERFACE_TYPE> (1), nullptr),
             EFI_INVALID_PARAMETER);
  // Two installs failed with this variable; neither may leave a handle in it.
  EXPECT_EQ (Fresh, nullptr);
  EXPECT_EQ (CoreUninstallProtocolInterface (Handle, nullptr, &Alpha), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreReinstallProtocolInterface (Handle, nullptr, &Alpha, &Alpha), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreHandleProtocol (Handle, nullptr, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreHandleProtocol (Handle, &gAlphaGuid, nullptr), EFI_INVALID_PARAMETER);
  // The handle pointer is null here. Of the two arguments after the GUID, the first is Gamma's
  // interface and the second ends the list.
  EXPECT_EQ (CoreInstallMultipleProtocolInterfaces (nullptr, &gGammaGuid, nullptr, nullptr), EFI_INVALID_PARAMETER);

  // Not found: an interface other than the installed one, a protocol not on the handle.
  int Other = 0;
  // The handle and the protocol are right and only the interface differs. An uninstall has to name
  // the pointer that was installed, so a caller can't remove somebody else's interface.
  EXPECT_EQ (CoreUninstallProtocolInterface (Handle, &gAlphaGuid, &Other), EFI_NOT_FOUND);
  EXPECT_EQ (CoreUninstallProtocolInterface (Handle, &gBetaGuid, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ (CoreReinstallProtocolInterface (Handle, &gAlphaGuid, &Other, &Alpha), EFI_NOT_FOUND);
  // The same missing protocol gives EFI_NOT_FOUND when uninstalling but EFI_UNSUPPORTED when
  // asking for the interface.
  EXPECT_EQ (CoreHandleProtocol (Handle, &gBetaGuid, &Found), EFI_UNSUPPORTED);
  EXPECT_EQ (Found, nullptr);
  EXPECT_TRUE (HandleIsValid (Handle));
}

TEST_F (HandleTest, InstallMultipleIsAllOrNothing)
{
  int        Alpha = 1, Beta = 2, Gamma = 3;
  EFI_HANDLE Handle = nullptr;
  // The third pair repeats the first protocol: nothing stays installed, the handle stays NULL.
  EXPECT_EQ (CoreInstallMultipleProtocolInterfaces (&Handle, &gAlphaGuid, &Alpha, &gBetaGuid, &Beta, &gAlphaGuid,
                                                    &Gamma, nullptr),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Handle, nullptr);
  // The handle made for the first pair has to go too; otherwise an empty handle would remain that
  // no caller knows of.
  EXPECT_TRUE (NewHandles ().empty ());

  ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&Handle, &gAlphaGuid, &Alpha, &gBetaGuid, &Beta, nullptr),
             EFI_SUCCESS);
  // On an existing handle a failure keeps what was there before.
  EFI_HANDLE Same = Handle;
  // Gamma goes on first and is taken off again when Beta turns out to be there already, which
  // brings the count from 3 back to 2.
  EXPECT_EQ (CoreInstallMultipleProtocolInterfaces (&Same, &gGammaGuid, &Gamma, &gBetaGuid, &Beta, nullptr),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Same, Handle);
  EXPECT_EQ (ProtocolsOf (Handle).size (), 2u);

  // A device path that some handle already has is refused.
  DevicePathBytes Path ({1, 2});
  // Equal bytes at another address, so the refusal below must come from comparing contents and not
  // pointers.
  DevicePathBytes Copy ({1, 2});
  // Path is a prefix of this one. Only a complete match counts as already present, so a child's
  // path may extend its parent's.
  DevicePathBytes Longer ({1, 2, 3});
  EFI_HANDLE      First = nullptr;
  ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&First, &gEfiDevicePathProtocolGuid, Path.Path (), nullptr),
             EFI_SUCCESS);
  EFI_HANDLE Second = nullptr;
  // The path is the second pair, so the refusal must also cover Gamma, which comes before it;
  // Second stays null.
  EXPECT_EQ (CoreInstallMultipleProtocolInterfaces (&Second, &gGammaGuid, &Gamma, &gEfiDevicePathProtocolGuid,
                                                    Copy.Path (), nullptr),
             EFI_ALREADY_STARTED);
  EXPECT_EQ (Second, nullptr);
  EXPECT_EQ (CoreInstallMultipleProtocolInterfaces (&Second, &gEfiDevicePathProtocolGuid, Longer.Path (), nullptr),
             EFI_SUCCESS);
}

TEST_F (HandleTest, UninstallMultipleIsAllOrNothing)
{
  int        Alpha = 1, Beta = 2, Gamma = 3, Other = 4;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&Handle, &gAlphaGuid, &Alpha, &gBetaGuid, &Beta, &gGammaGuid,
                                                    &Gamma, nullptr),
             EFI_SUCCESS);
  // The second pair names the wrong interface, so Alpha has to stay on the handle although its own
  // pair is correct.
  EXPECT_EQ (CoreUninstallMultipleProtocolInterfaces (Handle, &gAlphaGuid, &Alpha, &gBetaGuid, &Other, nullptr),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (ProtocolsOf (Handle).size (), 3u);

  // Beta held exclusively: Alpha was removed first and comes back in its old place.
  int        AgentTag = 0;
  EFI_HANDLE Agent    = MakeHandle (gGammaGuid, &AgentTag);
  VOID      *Found    = nullptr;
  // An exclusive open stops Beta from being uninstalled until the agent closes it, so the call
  // below fails halfway through its list.
  ASSERT_EQ (CoreOpenProtocol (Handle, &gBetaGuid, &Found, Agent, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE), EFI_SUCCESS);
  EXPECT_EQ (CoreUninstallMultipleProtocolInterfaces (Handle, &gAlphaGuid, &Alpha, &gBetaGuid, &Beta, nullptr),
             EFI_INVALID_PARAMETER);
  auto Guids = ProtocolsOf (Handle);
  // Size and positions together show that Alpha was put back at the front. Simply installing it
  // again would have given Beta, Gamma, Alpha.
  ASSERT_EQ (Guids.size (), 3u);
  EXPECT_TRUE (SameGuid (Guids[0], gAlphaGuid));
  EXPECT_TRUE (SameGuid (Guids[1], gBetaGuid));

  // With the exclusive open gone the same kind of call succeeds, and since it removes all three
  // protocols the handle goes as well.
  ASSERT_EQ (CoreCloseProtocol (Handle, &gBetaGuid, Agent, nullptr), EFI_SUCCESS);
  EXPECT_EQ (CoreUninstallMultipleProtocolInterfaces (Handle, &gAlphaGuid, &Alpha, &gBetaGuid, &Beta, &gGammaGuid,
                                                      &Gamma, nullptr),
             EFI_SUCCESS);
  EXPECT_FALSE (HandleIsValid (Handle));
}

TEST_F (HandleTest, LocateHandleSearchesAndSizes)
{
  int        Tag[3] = {};
  EFI_HANDLE A = MakeHandle (gGammaGuid, &Tag[0]);
  EFI_HANDLE B = MakeHandle (gBetaGuid, &Tag[1]);
  EFI_HANDLE C = MakeHandle (gGammaGuid, &Tag[2]);
  // Alpha goes on C before B: the protocol's order is the order of installation.
  EXPECT_EQ (CoreInstallProtocolInterface (&C, &gAlphaGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
  // B is older than C as a handle but gets Alpha later, so the two orders differ and the search
  // below shows which one it follows.
  EXPECT_EQ (CoreInstallProtocolInterface (&B, &gAlphaGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);

  UINTN Size = 0;
  EXPECT_EQ (CoreLocateHandle (ByProtocol, &gAlphaGuid, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  // Two handles carry Alpha, so the size asked for is two pointers, 16 bytes on a 64-bit host. The
  // call writes it although it fails.
  EXPECT_EQ (Size, 2 * sizeof (EFI_HANDLE));
  // Size is now large enough, so the complaint is no longer about space but about the null buffer.
  EXPECT_EQ (CoreLocateHandle (ByProtocol, &gAlphaGuid, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  EFI_HANDLE Buffer[8] = {};
  Size = sizeof Buffer;
  ASSERT_EQ (CoreLocateHandle (ByProtocol, &gAlphaGuid, nullptr, &Size, Buffer), EFI_SUCCESS);
  // Went in as room for eight handles and comes back as the bytes really used, two handles.
  EXPECT_EQ (Size, 2 * sizeof (EFI_HANDLE));
  EXPECT_EQ (Buffer[0], C);
  EXPECT_EQ (Buffer[1], B);

  VOID *Interface = nullptr;
  EXPECT_EQ (CoreLocateProtocol (&gGammaGuid, nullptr, &Interface), EFI_SUCCESS);
  // Both A and C have Gamma; the interface returned is that of A, where it was installed first.
  EXPECT_EQ (Interface, &Tag[0]);

  // All handles in order of creation.
  UINTN AllSize = 0;
  // The qualifier is needed: AllHandles is a search type in the global namespace and also a
  // function in hostfw, and the using directive makes both visible.
  ASSERT_EQ (CoreLocateHandle (::AllHandles, nullptr, nullptr, &AllSize, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<EFI_HANDLE> All (AllSize / sizeof (EFI_HANDLE));
  ASSERT_EQ (CoreLocateHandle (::AllHandles, nullptr, nullptr, &AllSize, All.data ()), EFI_SUCCESS);
  ASSERT_GE (All.size (), 3u);
  // Only the last three entries are compared, since handles may exist from before this test.
  EXPECT_EQ (std::vector<EFI_HANDLE> (All.end () - 3, All.end ()), (std::vector<EFI_HANDLE>{A, B, C}));
  EXPECT_EQ (All, hostfw::AllHandles ());

  EFI_GUID Unused = {0x0BADBAD0, 0, 0, {0}};
  Size            = sizeof Buffer;
  EXPECT_EQ (CoreLocateHandle (ByProtocol, &Unused, nullptr, &Size, Buffer), EFI_NOT_FOUND);
  EXPECT_EQ (CoreLocateProtocol (&Unused, nullptr, &Interface), EFI_NOT_FOUND);
  // Interface still held the address of Tag[0] from the earlier lookup, so the null here was
  // written by the failed call.
  EXPECT_EQ (Interface, nullptr);

  // Size is a pointer so that a row can leave it out altogether; the other rows share the local
  // variable.
  struct BadCase {
    EFI_LOCATE_SEARCH_TYPE Type;
    EFI_GUID              *Protocol;
    VOID                  *Key;
    UINTN                 *Size;
  } Cases[] = {
    {ByProtocol, nullptr, nullptr, &Size},                                  // no protocol
    {ByRegisterNotify, &gAlphaGuid, nullptr, &Size},                        // no registration
    {ByRegisterNotify, &gAlphaGuid, &Tag[0], &Size},                        // not a registration
    {static_cast<EFI_LOCATE_SEARCH_TYPE> (3), &gAlphaGuid, nullptr, &Size},  // no such search
    {::AllHandles, nullptr, nullptr, nullptr},                              // no size
  };
  for (const BadCase &Case : Cases) {
    // Reset for each row, as a search may write to it and a leftover value could make the next row
    // fail for another reason.
    Size = sizeof Buffer;
    EXPECT_EQ (CoreLocateHandle (Case.Type, Case.Protocol, Case.Key, Case.Size, Buffer), EFI_INVALID_PARAMETER)
      << "search type " << Case.Type;
  }
  EXPECT_EQ (CoreLocateProtocol (nullptr, nullptr, &Interface), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreLocateProtocol (&gAlphaGuid, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (HandleTest, LocateHandleBufferReturnsPoolArray)
{
  EFI_HANDLE A = MakeHandle (gAlphaGuid, nullptr);
  EFI_HANDLE B = MakeHandle (gAlphaGuid, nullptr);
  UINTN       Count  = 0;
  EFI_HANDLE *Buffer = nullptr;
  ASSERT_EQ (CoreLocateHandleBuffer (ByProtocol, &gAlphaGuid, nullptr, &Count, &Buffer), EFI_SUCCESS);
  ASSERT_EQ (Count, 2u);
  EXPECT_EQ (Buffer[0], A);
  EXPECT_EQ (Buffer[1], B);
  // The array comes from the pool and belongs to the caller, who has to free it after use.
  EXPECT_EQ (CoreFreePool (Buffer), EFI_SUCCESS);

  Count  = 5;
  // Filled with values that are not valid results, to show that a failed search sets the count to
  // 0 and the pointer to null. This address never came from the pool and must not be freed.
  Buffer = &A;
  EXPECT_EQ (CoreLocateHandleBuffer (ByProtocol, &gBetaGuid, nullptr, &Count, &Buffer), EFI_NOT_FOUND);
  EXPECT_EQ (Count, 0u);
  EXPECT_EQ (Buffer, nullptr);
  EXPECT_EQ (CoreLocateHandleBuffer (ByProtocol, nullptr, nullptr, &Count, &Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreLocateHandleBuffer (::AllHandles, nullptr, nullptr, nullptr, &Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreLocateHandleBuffer (::AllHandles, nullptr, nullptr, &Count, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (HandleTest, LocateDevicePathFindsLongestPrefix)
{
  DevicePathBytes Root ({1});
  DevicePathBytes Mid ({1, 2});
  DevicePathBytes Other ({1, 2, 9});
  DevicePathBytes Deep ({1, 2, 3});   // the best match, but without the searched protocol
  EFI_HANDLE RootHandle = nullptr, MidHandle = nullptr, OtherHandle = nullptr, DeepHandle = nullptr;
  ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&RootHandle, &gEfiDevicePathProtocolGuid, Root.Path (), &gAlphaGuid,
                                                    nullptr, nullptr),
             EFI_SUCCESS);
  ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&MidHandle, &gEfiDevicePathProtocolGuid, Mid.Path (), &gAlphaGuid,
                                                    nullptr, nullptr),
             EFI_SUCCESS);
  ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&OtherHandle, &gEfiDevicePathProtocolGuid, Other.Path (),
                                                    &gAlphaGuid, nullptr, nullptr),
             EFI_SUCCESS);
  ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&DeepHandle, &gEfiDevicePathProtocolGuid, Deep.Path (), nullptr),
             EFI_SUCCESS);

  // One node longer than Deep, so Root, Mid and Deep are all prefixes of it while Other differs in
  // its third node.
  DevicePathBytes           Search ({1, 2, 3, 4});
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Search.Path ();
  EFI_HANDLE                Device    = nullptr;
  ASSERT_EQ (CoreLocateDevicePath (&gAlphaGuid, &Remaining, &Device), EFI_SUCCESS);
  EXPECT_EQ (Device, MidHandle);
  // Each node takes 8 bytes, and Mid matches two of them, so the remaining path starts at offset
  // 16, at node 3.
  EXPECT_EQ (reinterpret_cast<UINT8 *> (Remaining), Search.Bytes.data () + 16);

  // The device path protocol itself: the deepest handle, and its remaining path.
  Remaining = Search.Path ();
  ASSERT_EQ (CoreLocateDevicePath (&gEfiDevicePathProtocolGuid, &Remaining, &Device), EFI_SUCCESS);
  EXPECT_EQ (Device, DeepHandle);
  // Deep does carry this protocol and matches three nodes, 3 * 8 = 24 bytes.
  EXPECT_EQ (reinterpret_cast<UINT8 *> (Remaining), Search.Bytes.data () + 24);

  // A whole match leaves the end node.
  DevicePathBytes Exact ({1, 2, 9});
  Remaining = Exact.Path ();
  ASSERT_EQ (CoreLocateDevicePath (&gAlphaGuid, &Remaining, &Device), EFI_SUCCESS);
  EXPECT_EQ (Device, OtherHandle);
  // All three nodes are used up. Remaining never becomes null; a caller recognises a full match by
  // the type of the node it points to.
  EXPECT_EQ (Remaining->Type, END_DEVICE_PATH_TYPE);

  DevicePathBytes Elsewhere ({7, 1});
  Remaining = Elsewhere.Path ();
  Device    = nullptr;
  EXPECT_EQ (CoreLocateDevicePath (&gAlphaGuid, &Remaining, &Device), EFI_NOT_FOUND);
  // On failure the caller's path pointer stays where it was, so the same variable can be used for
  // another search.
  EXPECT_EQ (Remaining, Elsewhere.Path ());
  EXPECT_EQ (Device, nullptr);

  // A match with nowhere to put the handle, a missing path, a node of length 0.
  Remaining = Search.Path ();
  // The path does match, so the null output is what gets refused.
  EXPECT_EQ (CoreLocateDevicePath (&gAlphaGuid, &Remaining, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreLocateDevicePath (&gAlphaGuid, nullptr, &Device), EFI_INVALID_PARAMETER);
  // Unlike the call before, the pointer to the path is valid here and the path it holds is null;
  // both are checked.
  EFI_DEVICE_PATH_PROTOCOL *Null = nullptr;
  EXPECT_EQ (CoreLocateDevicePath (&gAlphaGuid, &Null, &Device), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreLocateDevicePath (nullptr, &Remaining, &Device), EFI_INVALID_PARAMETER);
  DevicePathBytes Broken ({1, 2});
  // The second node starts at offset 8 and its length field follows the type and subtype bytes,
  // hence 10. A walk that adds a length of 0 would stay on this node for ever.
  Broken.Bytes[10] = 0;   // the second node's length
  Remaining        = Broken.Path ();
  EXPECT_EQ (CoreLocateDevicePath (&gAlphaGuid, &Remaining, &Device), EFI_INVALID_PARAMETER);
}

// The device path index follows every change of the paths and of the searched protocol's order.
TEST_F (HandleTest, LocateDevicePathFollowsReinstallAndUninstall)
{
  DevicePathBytes Shared ({4, 5});
  DevicePathBytes SameBytes ({4, 5});   // equal to Shared, at another address
  DevicePathBytes Moved ({6});
  int             FirstAlpha = 0, SecondAlpha = 0, NewAlpha = 0;
  EFI_HANDLE      First = nullptr, Second = nullptr;
  ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&First, &gAlphaGuid, &FirstAlpha, &gEfiDevicePathProtocolGuid,
                                                    Shared.Path (), nullptr),
             EFI_SUCCESS);
  // An equal path goes in through the single-protocol service (the multiple one refuses it).
  ASSERT_EQ (CoreInstallProtocolInterface (&Second, &gAlphaGuid, EFI_NATIVE_INTERFACE, &SecondAlpha), EFI_SUCCESS);
  ASSERT_EQ (CoreInstallProtocolInterface (&Second, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, SameBytes.Path ()),
             EFI_SUCCESS);

  DevicePathBytes Search ({4, 5, 7});
  // Starts from the full path and a null device each time, so no call sees what the previous one
  // left. The second value returned is the number of path bytes matched, which for the nodes 4 and
  // 5 is 16.
  auto Locate = [&Search] (EFI_GUID *Protocol, EFI_HANDLE *Device) {
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Search.Path ();
    *Device = nullptr;
    EFI_STATUS Status = CoreLocateDevicePath (Protocol, &Remaining, Device);
    return std::make_pair (Status, reinterpret_cast<UINT8 *> (Remaining) - Search.Bytes.data ());
  };
  EFI_HANDLE Device = nullptr;
  // Equal matches: the first in Alpha's order; a reinstall moves an interface to its end.
  EXPECT_EQ (Locate (&gAlphaGuid, &Device), std::make_pair (EFI_SUCCESS, (ptrdiff_t)16));
  // Both handles match the same 16 bytes, so length can't decide; First got Alpha before Second
  // did.
  EXPECT_EQ (Device, First);
  // Only Alpha is replaced and the path stays as it is. First now stands behind Second in Alpha's
  // order, which is enough to change the result of the next search.
  ASSERT_EQ (CoreReinstallProtocolInterface (First, &gAlphaGuid, &FirstAlpha, &NewAlpha), EFI_SUCCESS);
  Locate (&gAlphaGuid, &Device);
  EXPECT_EQ (Device, Second);

  // A reinstalled path is found by its new bytes only.
  ASSERT_EQ (CoreReinstallProtocolInterface (Second, &gEfiDevicePathProtocolGuid, SameBytes.Path (), Moved.Path ()),
             EFI_SUCCESS);
  Locate (&gAlphaGuid, &Device);
  // Second has moved to the path {6} and no longer matches {4, 5, 7}. First is found although it
  // comes later in the order.
  EXPECT_EQ (Device, First);
  DevicePathBytes MovedSearch ({6, 1});
  EFI_DEVICE_PATH_PROTOCOL *Remaining = MovedSearch.Path ();
  ASSERT_EQ (CoreLocateDevicePath (&gAlphaGuid, &Remaining, &Device), EFI_SUCCESS);
  EXPECT_EQ (Device, Second);

  // Uninstalled: neither the path nor, with its last protocol, the handle is found.
  ASSERT_EQ (CoreUninstallProtocolInterface (First, &gEfiDevicePathProtocolGuid, Shared.Path ()), EFI_SUCCESS);
  // First still has Alpha but no path, and Second has Alpha under another path; a result needs
  // both on one handle.
  EXPECT_EQ (Locate (&gAlphaGuid, &Device).first, EFI_NOT_FOUND);
  ASSERT_EQ (CoreUninstallMultipleProtocolInterfaces (Second, &gAlphaGuid, &SecondAlpha, &gEfiDevicePathProtocolGuid,
                                                      Moved.Path (), nullptr),
             EFI_SUCCESS);
  Remaining = MovedSearch.Path ();
  // Searches for the path protocol itself, so a stale index entry for {6} would be found even
  // though Alpha is gone.
  EXPECT_EQ (CoreLocateDevicePath (&gEfiDevicePathProtocolGuid, &Remaining, &Device), EFI_NOT_FOUND);
  // A path installed again after all that is found once more.
  EFI_HANDLE Again = nullptr;
  ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&Again, &gAlphaGuid, &FirstAlpha, &gEfiDevicePathProtocolGuid,
                                                    Shared.Path (), nullptr),
             EFI_SUCCESS);
  Locate (&gAlphaGuid, &Device);
  // First kept its reinstalled Alpha and exists still, but it has no path, so only the new handle
  // can be the result.
  EXPECT_EQ (Device, Again);
}

// A bus with many children: installs (each checks its path with LocateDevicePath), searches and
// the teardown keep the indexes right. How the cost grows is measured by make bench.
TEST_F (HandleTest, ManyHandlesStayIndexed)
{
  constexpr UINT32 kChildren = 10000;
  DevicePathBytes  RootPath ({1});
  int              Bus = 0;
  EFI_HANDLE       Root = nullptr;
  ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&Root, &gEfiDevicePathProtocolGuid, RootPath.Path (), &gAlphaGuid,
                                                    &Bus, nullptr),
             EFI_SUCCESS);
  EFI_HANDLE Agent = MakeHandle (gGammaGuid, nullptr);
  std::vector<DevicePathBytes> Paths;
  // The core keeps pointers to these paths. Reserving the full size keeps the elements from being
  // moved while the vector grows.
  Paths.reserve (kChildren);
  std::vector<EFI_HANDLE> Children (kChildren, nullptr);
  for (UINT32 Index = 0; Index < kChildren; Index++) {
    // Child numbers run from 2 to 10001, so no two paths are equal and the check for an existing
    // path lets each of them through.
    Paths.emplace_back (DevicePathBytes ({1, Index + 2}));
    ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&Children[Index], &gEfiDevicePathProtocolGuid,
                                                      Paths[Index].Path (), &gBetaGuid, nullptr, nullptr),
               EFI_SUCCESS);
    VOID *Interface = nullptr;
    // Leaves one open record per child on the bus's Alpha, with the child as controller. The end
    // of the test checks what becomes of these 10000 records.
    ASSERT_EQ (CoreOpenProtocol (Root, &gAlphaGuid, &Interface, Agent, Children[Index],
                                 EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
               EFI_SUCCESS);
  }
  // Every seventh child is looked up, 1429 in all, which spreads the searches over the whole
  // range.
  for (UINT32 Index = 0; Index < kChildren; Index += 7) {
    // The extra node makes this a search for a prefix and not for an equal path.
    DevicePathBytes           Search ({1, Index + 2, 3});
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Search.Path ();
    EFI_HANDLE                Device    = nullptr;
    ASSERT_EQ (CoreLocateDevicePath (&gBetaGuid, &Remaining, &Device), EFI_SUCCESS);
    ASSERT_EQ (Device, Children[Index]);
    VOID *Interface = nullptr;
    ASSERT_EQ (CoreLocateProtocol (&gAlphaGuid, nullptr, &Interface), EFI_SUCCESS);
  }
  UINTN Size = 0;
  EXPECT_EQ (CoreLocateHandle (ByProtocol, &gBetaGuid, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  // Not one child may be missing or listed twice: 10000 pointers, 80000 bytes on a 64-bit host.
  EXPECT_EQ (Size, kChildren * sizeof (EFI_HANDLE));
  for (UINT32 Index = 0; Index < kChildren; Index++) {
    ASSERT_EQ (CoreUninstallMultipleProtocolInterfaces (Children[Index], &gEfiDevicePathProtocolGuid,
                                                        Paths[Index].Path (), &gBetaGuid, nullptr, nullptr),
               EFI_SUCCESS);
  }
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  // Starts at 1 so that the 0 below has to come from the call.
  UINTN                                Count   = 1;
  ASSERT_EQ (CoreOpenProtocolInformation (Root, &gAlphaGuid, &Entries, &Count), EFI_SUCCESS);
  EXPECT_EQ (Count, 0u);   // the children's records went with them
  // Called even though the count is 0; the test doesn't assume that an empty result comes without
  // a buffer.
  CoreFreePool (Entries);
}

// ---- Protocol notifies ----------------------------------------------------------------------

struct NotifyCounter {
  int Calls = 0;
};

VOID EFIAPI CountNotify (EFI_EVENT, VOID *Context)
{
  static_cast<NotifyCounter *> (Context)->Calls++;
}

TEST_F (HandleTest, NotifyReportsEachNewHandleOnce)
{
  NotifyCounter Counter;
  EFI_EVENT     Event = nullptr;
  ASSERT_EQ (CoreCreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &Counter, &Event), EFI_SUCCESS);
  VOID *Registration = nullptr;
  EXPECT_EQ (CoreRegisterProtocolNotify (nullptr, Event, &Registration), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreRegisterProtocolNotify (&gAlphaGuid, nullptr, &Registration), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreRegisterProtocolNotify (&gAlphaGuid, Event, nullptr), EFI_INVALID_PARAMETER);

  int        Old = 0;
  EFI_HANDLE Existing = MakeHandle (gAlphaGuid, &Old);   // before the registration: not new
  ASSERT_EQ (CoreRegisterProtocolNotify (&gAlphaGuid, Event, &Registration), EFI_SUCCESS);

  EFI_HANDLE Found = nullptr;
  UINTN      Size  = sizeof Found;
  // A registration starts out empty: Existing has Alpha but was there before and is not reported.
  EXPECT_EQ (CoreLocateHandle (ByRegisterNotify, nullptr, Registration, &Size, &Found), EFI_NOT_FOUND);

  int        Tag[3] = {};
  EFI_HANDLE First  = MakeHandle (gAlphaGuid, &Tag[0]);
  EFI_HANDLE Second = MakeHandle (gAlphaGuid, &Tag[1]);
  EFI_HANDLE Gone   = MakeHandle (gAlphaGuid, &Tag[2]);
  MakeHandle (gBetaGuid, nullptr);
  // One call for each of the three Alpha installs; the Beta handle doesn't count. The notification
  // has run by the time MakeHandle returns, because TPL_CALLBACK is above the level of the test.
  EXPECT_EQ (Counter.Calls, 3);
  // Gone was reported by the event but not fetched yet. Uninstalling the protocol also takes it
  // out of the registration's list.
  ASSERT_EQ (CoreUninstallProtocolInterface (Gone, &gAlphaGuid, &Tag[2]), EFI_SUCCESS);

  // One handle per call, oldest first; a too small buffer does not use one up.
  Size = 0;
  EXPECT_EQ (CoreLocateHandle (ByRegisterNotify, nullptr, Registration, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, sizeof (EFI_HANDLE));
  // Size was set to one handle by the failed call before, so it fits now; this call uses First up.
  ASSERT_EQ (CoreLocateHandle (ByRegisterNotify, nullptr, Registration, &Size, &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, First);
  VOID *Interface = nullptr;
  ASSERT_EQ (CoreLocateProtocol (&gAlphaGuid, Registration, &Interface), EFI_SUCCESS);
  // A lookup by registration through CoreLocateProtocol draws on the same list as
  // CoreLocateHandle. First has been taken, so this is Second's interface.
  EXPECT_EQ (Interface, &Tag[1]);
  // Three handles were announced and two fetched; the third was Gone, so nothing is left.
  EXPECT_EQ (CoreLocateProtocol (&gAlphaGuid, Registration, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ (Interface, nullptr);

  // A reinstall makes a handle new again.
  int Replacement = 0;
  ASSERT_EQ (CoreReinstallProtocolInterface (Existing, &gAlphaGuid, &Old, &Replacement), EFI_SUCCESS);
  // The reinstall signals the event just as an install does, 3 + 1 calls, though no new handle was
  // created.
  EXPECT_EQ (Counter.Calls, 4);
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ (CoreLocateHandleBuffer (ByRegisterNotify, nullptr, Registration, &Count, &Handles), EFI_SUCCESS);
  ASSERT_EQ (Count, 1u);
  EXPECT_EQ (Handles[0], Existing);
  CoreFreePool (Handles);
  // The buffer form uses up its entry too, so asking again finds nothing.
  EXPECT_EQ (CoreLocateHandleBuffer (ByRegisterNotify, nullptr, Registration, &Count, &Handles), EFI_NOT_FOUND);
  (void)Second;

  // Closing the event ends the registration.
  ASSERT_EQ (CoreCloseEvent (Event), EFI_SUCCESS);
  MakeHandle (gAlphaGuid, nullptr);
  EXPECT_EQ (Counter.Calls, 4);
  Size = sizeof Found;
  // A registration that has ended gives EFI_INVALID_PARAMETER, whereas a live one with an empty
  // list gave EFI_NOT_FOUND above.
  EXPECT_EQ (CoreLocateHandle (ByRegisterNotify, nullptr, Registration, &Size, &Found), EFI_INVALID_PARAMETER);
}

TEST_F (HandleTest, UnregisteredNotifyIsNeitherSignalledNorUsable)
{
  NotifyCounter Counter;
  EFI_EVENT     Event = nullptr;
  ASSERT_EQ (CoreCreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &Counter, &Event), EFI_SUCCESS);
  VOID *Registration = nullptr;
  ASSERT_EQ (CoreRegisterProtocolNotify (&gAlphaGuid, Event, &Registration), EFI_SUCCESS);
  // Ends the registration while the event stays open, the counterpart to closing the event. The
  // event could still be signalled by hand, but installs no longer reach it.
  UnregisterProtocolNotifies (Event);
  MakeHandle (gAlphaGuid, nullptr);
  EXPECT_EQ (Counter.Calls, 0);
  VOID *Interface = nullptr;
  EXPECT_EQ (CoreLocateProtocol (&gAlphaGuid, Registration, &Interface), EFI_INVALID_PARAMETER);
  CoreCloseEvent (Event);
}

TEST_F (HandleTest, InstallMultipleNotifiesAfterTheWholeSet)
{
  // The notify sees both protocols already installed.
  struct Seen {
    // Filled in by CoreRegisterProtocolNotify after the event has been created. The notification
    // therefore reads it through its Context each time instead of getting it as a value.
    VOID *Registration = nullptr;
    bool  BetaThere    = false;
    int   Calls        = 0;
  } State;
  EFI_EVENT Event = nullptr;
  // The lambda captures nothing, which is what lets it convert to a plain function pointer;
  // everything it needs comes through State.
  ASSERT_EQ (CoreCreateEvent (
               EVT_NOTIFY_SIGNAL, TPL_NOTIFY,
               [] (EFI_EVENT, VOID *Context) {
                 auto      *S      = static_cast<Seen *> (Context);
                 EFI_HANDLE Handle = nullptr;
                 UINTN      Size   = sizeof Handle;
                 S->Calls++;
                 // Asks the registration for the new handle, as a driver would, and then looks for
                 // the second protocol on it.
                 if (CoreLocateHandle (ByRegisterNotify, nullptr, S->Registration, &Size, &Handle) == EFI_SUCCESS) {
                   VOID *Beta   = nullptr;
                   S->BetaThere = CoreHandleProtocol (Handle, &gBetaGuid, &Beta) == EFI_SUCCESS;
                 }
               },
               &State, &Event),
             EFI_SUCCESS);
  ASSERT_EQ (CoreRegisterProtocolNotify (&gAlphaGuid, Event, &State.Registration), EFI_SUCCESS);
  EFI_HANDLE Handle = nullptr;
  // Alpha comes first, so a notification sent right after its install would find Beta missing.
  // Null interfaces are allowed inside the list; only a null in the place of a GUID ends it.
  ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&Handle, &gAlphaGuid, nullptr, &gBetaGuid, nullptr, nullptr),
             EFI_SUCCESS);
  EXPECT_EQ (State.Calls, 1);
  EXPECT_TRUE (State.BetaThere);
  // State is a local variable, so the event that points to it is closed before the test returns.
  CoreCloseEvent (Event);
}

}  // namespace
