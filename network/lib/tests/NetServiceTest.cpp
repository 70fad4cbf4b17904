// Service children, NIC and MAC lookup, VLAN ids, MAC text, media detection (with and without
// the adapter information protocol, with a time-out on the virtual clock), deferred calls, the
// TPL try-lock, protocol-notify events and the default unload, on the hosted core.
#include <network/lib/NetLib.h>

#include <Protocol/AdapterInformation.h>
#include <Protocol/ComponentName.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/ManagedNetwork.h>
#include <support/DebugLib.h>
#include <support/NetworkLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/debugport/Pl011.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>


namespace {

// A NIC whose simple network protocol records its calls.
struct FAKE_NIC {
  EFI_SIMPLE_NETWORK_PROTOCOL Snp  = {};
  EFI_SIMPLE_NETWORK_MODE     Mode = {};
  // The value SnpInitialize stores in MediaPresent. A test can thus make the cached state differ
  // from what a restart of the interface finds.
  BOOLEAN                     MediaAfterInitialize = TRUE;
  // Names of the calls in order, compared as a whole, so a missing, extra or misplaced call fails
  // the test.
  std::vector<std::string>    Calls;
};

// The protocol functions below reach the fake through this pointer, which SetUp must set before
// the library makes a call.
FAKE_NIC *gNic = nullptr;
EFI_GUID  gMarkerGuid = { 0x1D3B2A60, 0x44C1, 0x4E0B, { 0x9A, 0x51, 0x0C, 0x7E, 0x2D, 0x11, 0x83, 0x5F } };

EFI_STATUS EFIAPI SnpStart (SNP_THIS) { gNic->Calls.push_back ("Start"); gNic->Mode.State = EfiSimpleNetworkStarted; return EFI_SUCCESS; }
EFI_STATUS EFIAPI SnpStop (SNP_THIS) { gNic->Calls.push_back ("Stop"); gNic->Mode.State = EfiSimpleNetworkStopped; return EFI_SUCCESS; }
// Like a device coming up, it refreshes the media state and drops the receive filters; code that
// restarts a running interface has to save the filters first and set them again.
EFI_STATUS EFIAPI SnpInitialize (SNP_THIS, UINTN, UINTN) {
  gNic->Calls.push_back ("Initialize");
  gNic->Mode.State        = EfiSimpleNetworkInitialized;
  gNic->Mode.MediaPresent = gNic->MediaAfterInitialize;
  gNic->Mode.ReceiveFilterSetting = 0;
  return EFI_SUCCESS;
}
// Goes back to started, not stopped, so a full stop takes Shutdown and then Stop.
EFI_STATUS EFIAPI SnpShutdown (SNP_THIS) { gNic->Calls.push_back ("Shutdown"); gNic->Mode.State = EfiSimpleNetworkStarted; return EFI_SUCCESS; }
// Records the arguments as text, for example "ReceiveFilters 5 2 0 2" for enable 5, disable 2, no
// reset and two multicast addresses.
EFI_STATUS EFIAPI SnpReceiveFilters (SNP_THIS, UINT32 Enable, UINT32 Disable, BOOLEAN Reset, UINTN Count, EFI_MAC_ADDRESS *) {
  gNic->Calls.push_back ("ReceiveFilters " + std::to_string (Enable) + " " + std::to_string (Disable) + " " +
                         std::to_string (Reset) + " " + std::to_string (Count));
  gNic->Mode.ReceiveFilterSetting = Enable;
  return EFI_SUCCESS;
}
// Leaves Mode untouched, so after this call the library still sees the MediaPresent that the test
// set.
EFI_STATUS EFIAPI SnpGetStatus (SNP_THIS, UINT32 *, VOID **) { gNic->Calls.push_back ("GetStatus"); return EFI_SUCCESS; }

// Adapter information answering a scripted series of media states.
struct FAKE_AIP {
  EFI_ADAPTER_INFORMATION_PROTOCOL Aip = {};
  std::vector<EFI_STATUS>          States;   // one per call; the last repeats
  // Any value but EFI_SUCCESS is returned at once, without a block, and States is not consulted.
  EFI_STATUS                       Answer = EFI_SUCCESS;
  // Counts failed reads too, and selects the entry of States, so setting it to 0 restarts the
  // script.
  size_t                           Reads  = 0;
};
FAKE_AIP *gAip = nullptr;

EFI_STATUS EFIAPI AipGetInformation (EFI_ADAPTER_INFORMATION_PROTOCOL *, EFI_GUID *Type, VOID **Block, UINTN *Size) {
  gAip->Reads++;
  if (gAip->Answer != EFI_SUCCESS) {
    return gAip->Answer;
  }
  // The protocol hands over a block that the caller frees, so it must come from the pool.
  auto *State        = (EFI_ADAPTER_INFO_MEDIA_STATE *)AllocatePool (sizeof (EFI_ADAPTER_INFO_MEDIA_STATE));
  // Reads already includes this call. With three states, reads 1 to 3 use entries 0 to 2 and read
  // 4 gives min (3, 2) = 2. States must hold an entry by now, because size () - 1 wraps when it is
  // empty.
  size_t Index       = std::min (gAip->Reads - 1, gAip->States.size () - 1);
  State->MediaState  = gAip->States[Index];
  *Block             = State;
  *Size              = sizeof (*State);
  return EFI_SUCCESS;
}

#pragma pack(push, 1)
// Packed, because a device path is walked by adding each node's length to its address; padding
// would put the next node in the wrong place.
struct MAC_PATH {
  MAC_ADDR_DEVICE_PATH      Mac;
  EFI_DEVICE_PATH_PROTOCOL  End;
};
struct VLAN_PATH {
  MAC_ADDR_DEVICE_PATH      Mac;
  VLAN_DEVICE_PATH          Vlan;
  EFI_DEVICE_PATH_PROTOCOL  End;
};
#pragma pack(pop)

constexpr UINT8 kMac[6] = { 0x52, 0x54, 0x00, 0x12, 0x34, 0xAB };

MAC_ADDR_DEVICE_PATH MacNode () {
  MAC_ADDR_DEVICE_PATH Node = {};
  // The length is stored as low byte and high byte. The node has 4 + 32 + 1 = 37 bytes, so the
  // high byte is 0.
  Node.Header = { MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, { sizeof (Node), 0 } };
  // Six of the 32 address bytes are used; the others stay zero from the initializer.
  memcpy (Node.MacAddress.Addr, kMac, 6);
  Node.IfType = 1;
  return Node;
}

// The end node is a bare header, hence the length of 4.
constexpr EFI_DEVICE_PATH_PROTOCOL kEnd = { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { 4, 0 } };

// A managed-network service whose children report the NIC's mode as not yet started.
EFI_SIMPLE_NETWORK_MODE      gServiceMode = {};
EFI_MANAGED_NETWORK_PROTOCOL gMnp         = {};
int                          gChildren    = 0;
// Fills Mode and still returns an error status, as an unconfigured child does. A caller that gives
// up on any error would miss the address.
EFI_STATUS EFIAPI MnpGetModeData (MNP_THIS, EFI_MANAGED_NETWORK_CONFIG_DATA *, EFI_SIMPLE_NETWORK_MODE *Mode) {
  *Mode = gServiceMode;
  return EFI_NOT_STARTED;
}
// With a null Child the install creates a new handle. gChildren rises here and falls in
// SbDestroyChild, so it shows the children still alive.
EFI_STATUS EFIAPI SbCreateChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *Child) {
  gChildren++;
  return gBS->InstallProtocolInterface (Child, &gEfiManagedNetworkProtocolGuid, EFI_NATIVE_INTERFACE, &gMnp);
}
EFI_STATUS EFIAPI SbDestroyChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE Child) {
  gChildren--;
  // This is the one protocol on the child, so its removal ends the handle as well.
  return gBS->UninstallProtocolInterface (Child, &gEfiManagedNetworkProtocolGuid, &gMnp);
}
EFI_SERVICE_BINDING_PROTOCOL gService = { SbCreateChild, SbDestroyChild };

class NetServiceTest : public ::testing::Test {
protected:
  FAKE_NIC   Nic;
  FAKE_AIP   Aip;
  MAC_PATH   NicPath  = { MacNode (), kEnd };
  VLAN_PATH  VlanPath = {};
  EFI_HANDLE NicHandle  = nullptr;
  EFI_HANDLE VlanHandle = nullptr;

  // Virtual so that a derived fixture can choose another clock. SetUp calls it, not a constructor,
  // so the override takes effect.
  virtual hostfw::ClockMode Clock () const { return hostfw::ClockMode::Virtual; }

  void SetUp () override {
    hostfw::Options Opts;
    Opts.Strict = true;
    Opts.Clock  = Clock ();
    // The core comes first: the installs below go through gBS.
    hostfw::CoreInitialize (Opts);
    hostfw::FirmwareGlobalsSet ();
    hostfw::DebugPortInstall ();
    gNic = &Nic;
    gAip = &Aip;
    // Filled by position, so the order must follow the protocol's members. The null entries are
    // functions that the library must not call in these tests.
    Nic.Snp = { EFI_SIMPLE_NETWORK_PROTOCOL_REVISION, SnpStart, SnpStop, SnpInitialize, nullptr, SnpShutdown,
                SnpReceiveFilters, nullptr, nullptr, nullptr, nullptr, SnpGetStatus, nullptr, nullptr, nullptr,
                &Nic.Mode };
    Nic.Mode.HwAddressSize         = 6;
    Nic.Mode.MediaPresentSupported = TRUE;
    Nic.Mode.MediaPresent          = TRUE;
    // The same address as in the device path nodes, so the expected text is the same from either
    // source.
    memcpy (Nic.Mode.CurrentAddress.Addr, kMac, 6);
    Aip.Aip.GetInformation = AipGetInformation;
    ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&NicHandle, &gEfiSimpleNetworkProtocolGuid, &Nic.Snp,
                                                       &gEfiDevicePathProtocolGuid, &NicPath, nullptr),
               EFI_SUCCESS);
    VlanPath.Mac  = MacNode ();
    VlanPath.Vlan = { { MESSAGING_DEVICE_PATH, MSG_VLAN_DP, { sizeof (VLAN_DEVICE_PATH), 0 } }, 5 };
    VlanPath.End  = kEnd;
    // This handle has a device path and no simple network protocol, so the library has to find the
    // NIC by way of the path.
    ASSERT_EQ (gBS->InstallProtocolInterface (&VlanHandle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, &VlanPath),
               EFI_SUCCESS);
    gMnp.GetModeData = MnpGetModeData;
    gChildren        = 0;
  }

  void TearDown () override {
    // Catches a library call that created a service child and did not destroy it, also on paths
    // where the test never sees the child.
    EXPECT_EQ (gChildren, 0);
    hostfw::CoreTeardown ();
    // Cleared after the teardown, so that the next test does not begin with this core's table
    // pointers.
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }

  // Called by the tests that want the protocol; without it, media detection has to rely on the
  // simple network interface.
  void InstallAdapterInformation () {
    ASSERT_EQ (gBS->InstallProtocolInterface (&NicHandle, &gEfiAdapterInformationProtocolGuid, EFI_NATIVE_INTERFACE,
                                              &Aip.Aip),
               EFI_SUCCESS);
  }
};

// Takes ownership: the text is copied and its pool memory freed, so the pointer must not be used
// again.
std::u16string Take (CHAR16 *Text) {
  std::u16string Out ((char16_t *)Text);
  FreePool (Text);
  return Out;
}

TEST_F (NetServiceTest, MacTextAndVlanIds) {
  CHAR16 *Text = nullptr;
  ASSERT_EQ (NetLibFormatMacString (NicHandle, &Text), EFI_SUCCESS);
  EXPECT_EQ (Take (Text), u"5254001234AB");
  // The NIC's path has no VLAN node, and 0 stands for that.
  EXPECT_EQ (NetLibFindVlanId (NicHandle), 0);
  // The VLAN child reaches the NIC along its device path.
  EXPECT_EQ (NetLibFindSnpHandle (VlanHandle, nullptr), NicHandle);
  EXPECT_EQ (NetLibFindVlanId (VlanHandle), 5);
  ASSERT_EQ (NetLibFormatMacString (VlanHandle, &Text), EFI_SUCCESS);
  // The VLAN id follows a backslash, padded to four digits: 5 becomes 0005.
  EXPECT_EQ (Take (Text), u"5254001234AB\\0005");

  // Without a simple network anywhere, through a managed-network child (EFI_NOT_STARTED is fine).
  EFI_HANDLE Service = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Service, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                            EFI_NATIVE_INTERFACE, &gService),
             EFI_SUCCESS);
  gServiceMode.HwAddressSize = 6;
  // Differs from kMac, so the text expected below can come from the service's mode data alone and
  // not from the NIC.
  memcpy (gServiceMode.CurrentAddress.Addr, "\x02\x00\x00\x00\x00\x07", 6);
  ASSERT_EQ (NetLibFormatMacString (Service, &Text), EFI_SUCCESS);
  EXPECT_EQ (Take (Text), u"020000000007");

  // This handle has nothing but the marker protocol: no network interface, no device path and no
  // service. The last check asks for some error, not a particular one.
  EFI_HANDLE Bare = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Bare, &gMarkerGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
  EXPECT_EQ (NetLibFindSnpHandle (Bare, nullptr), nullptr);
  EXPECT_NE (NetLibFormatMacString (Bare, &Text), EFI_SUCCESS);
}

TEST_F (NetServiceTest, ChildrenAndTheNicHandle) {
  EFI_HANDLE Service = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Service, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                            EFI_NATIVE_INTERFACE, &gService),
             EFI_SUCCESS);
  EFI_HANDLE Child = nullptr;
  ASSERT_EQ (NetLibCreateChild (Service, gImageHandle, &gEfiManagedNetworkServiceBindingProtocolGuid, &Child),
             EFI_SUCCESS);
  EXPECT_EQ (gChildren, 1);
  EXPECT_EQ (NetLibDestroyChild (Service, gImageHandle, &gEfiManagedNetworkServiceBindingProtocolGuid, Child),
             EFI_SUCCESS);
  // The NIC handle does not carry the service binding protocol, so there is nothing to create a
  // child from.
  EXPECT_EQ (NetLibCreateChild (NicHandle, gImageHandle, &gEfiManagedNetworkServiceBindingProtocolGuid, &Child),
             EFI_UNSUPPORTED);

  // The controller that opened the NIC's protocol by driver.
  EXPECT_EQ (NetLibFindNicHandle (NicHandle, &gEfiSimpleNetworkProtocolGuid), nullptr);
  VOID *Interface = nullptr;
  // Service merely plays the part of the controller here; gImageHandle is the agent. The close
  // below names the same pair, as an open is identified by both.
  ASSERT_EQ (gBS->OpenProtocol (NicHandle, &gEfiSimpleNetworkProtocolGuid, &Interface, gImageHandle, Service,
                                EFI_OPEN_PROTOCOL_BY_DRIVER),
             EFI_SUCCESS);
  EXPECT_EQ (NetLibFindNicHandle (NicHandle, &gEfiSimpleNetworkProtocolGuid), Service);
  gBS->CloseProtocol (NicHandle, &gEfiSimpleNetworkProtocolGuid, gImageHandle, Service);
}

TEST_F (NetServiceTest, MediaPresenceRestartsTheInterfaceAndLeavesItAsFound) {
  // A row with media already reported stops after GetStatus. The others bring the interface up to
  // refresh the state, then return it to where it was: a stopped one is started and initialized,
  // then shut down and stopped. The 3 in the last row is none of the states stopped, started or
  // initialized, so it ends in an error with no further calls.
  struct {
    UINT32                    State;
    BOOLEAN                   ModeSays;
    EFI_STATUS                Status;
    BOOLEAN                   Present;
    std::vector<std::string>  Calls;
    UINT32                    StateAfter;
  } const Cases[] = {
    { EfiSimpleNetworkInitialized, TRUE, EFI_SUCCESS, TRUE, { "GetStatus" }, EfiSimpleNetworkInitialized },
    { EfiSimpleNetworkStopped, FALSE, EFI_SUCCESS, TRUE,
      { "GetStatus", "Start", "Initialize", "Shutdown", "Stop" }, EfiSimpleNetworkStopped },
    { EfiSimpleNetworkStarted, FALSE, EFI_SUCCESS, TRUE, { "GetStatus", "Initialize", "Shutdown" }, EfiSimpleNetworkStarted },
    { EfiSimpleNetworkInitialized, FALSE, EFI_SUCCESS, TRUE,
      { "GetStatus", "Shutdown", "Stop", "Start", "Initialize", "ReceiveFilters 5 2 0 2" }, EfiSimpleNetworkInitialized },
    { 3, FALSE, EFI_DEVICE_ERROR, FALSE, { "GetStatus" }, 3 },
  };
  for (const auto &Case : Cases) {
    Nic.Calls.clear ();
    Nic.Mode.State                = Case.State;
    Nic.Mode.MediaPresent         = Case.ModeSays;
    // With mask 7 and setting 5, the filters to disable are 7 less 5, which is 2; this gives the
    // "5 2 0 2" in the table. SnpInitialize clears the setting, so these numbers are right only if
    // the library read it before the restart.
    Nic.Mode.ReceiveFilterMask    = 0x7;
    Nic.Mode.ReceiveFilterSetting = 0x5;
    Nic.Mode.MCastFilterCount     = 2;
    BOOLEAN Present               = FALSE;
    EXPECT_EQ (NetLibDetectMediaPresent (NicHandle, &Present), Case.Status) << Case.State;
    EXPECT_EQ (Present, Case.Present) << Case.State;
    EXPECT_EQ (Nic.Calls, Case.Calls) << Case.State;
    // Checks that the calls really lead back to the state found, which the list of names alone
    // does not show.
    EXPECT_EQ (Nic.Mode.State, Case.StateAfter);
  }
  // State is still 3 from the last row, which gave EFI_DEVICE_ERROR; getting EFI_UNSUPPORTED now
  // shows that media support is checked before the state.
  Nic.Mode.MediaPresentSupported = FALSE;
  BOOLEAN Present = FALSE;
  EXPECT_EQ (NetLibDetectMediaPresent (NicHandle, &Present), EFI_UNSUPPORTED);
}

TEST_F (NetServiceTest, MediaStateFromTheAdapterOrTheInterface) {
  EFI_STATUS State = EFI_ABORTED;
  Nic.Mode.MediaPresent = FALSE;
  Nic.Mode.State        = EfiSimpleNetworkStarted;
  // Keeps the restart from finding media, so the answer from the interface stays negative.
  Nic.MediaAfterInitialize = FALSE;
  EXPECT_EQ (NetLibGetMediaState (NicHandle, &State), EFI_SUCCESS);
  EXPECT_EQ (State, EFI_NO_MEDIA);

  InstallAdapterInformation ();
  Aip.States = { EFI_NOT_READY };
  // The return value tells whether the question could be answered; the media state itself is in
  // State. A successful call can therefore report EFI_NOT_READY.
  EXPECT_EQ (NetLibGetMediaState (NicHandle, &State), EFI_SUCCESS);
  EXPECT_EQ (State, EFI_NOT_READY);
  Aip.Answer = EFI_UNSUPPORTED;   // the media-state type unsupported: the interface is asked
  EXPECT_EQ (NetLibGetMediaState (NicHandle, &State), EFI_SUCCESS);
  EXPECT_EQ (State, EFI_NO_MEDIA);
  // Other errors are passed on. Unlike EFI_UNSUPPORTED, they do not make the library ask the
  // interface.
  Aip.Answer = EFI_DEVICE_ERROR;
  EXPECT_EQ (NetLibGetMediaState (NicHandle, &State), EFI_DEVICE_ERROR);
}

// The wait polls its timer with CheckEvent (it may run above TPL_APPLICATION, where WaitForEvent is
// refused), and polling moves only a real clock: a few hundred milliseconds of real time.
class NetServiceRealClockTest : public NetServiceTest {
protected:
  hostfw::ClockMode Clock () const override { return hostfw::ClockMode::Real; }
};

TEST_F (NetServiceRealClockTest, MediaWaitPollsEachIntervalUntilTheTimeOut) {
  InstallAdapterInformation ();
  EFI_STATUS State = EFI_ABORTED;
  // The state pointer is required, even with a time-out of zero.
  EXPECT_EQ (NetLibDetectMediaWaitTimeout (NicHandle, 0, nullptr), EFI_INVALID_PARAMETER);

  // Below one interval: read once, success even when not ready.
  Aip.States = { EFI_NOT_READY };
  EXPECT_EQ (NetLibDetectMediaWaitTimeout (NicHandle, NET_MEDIA_DETECT_INTERVAL - 1, &State), EFI_SUCCESS);
  EXPECT_EQ (State, EFI_NOT_READY);
  EXPECT_EQ (Aip.Reads, 1u);

  // Never ready within five intervals: five more reads, then a time-out.
  Aip.Reads = 0;
  EXPECT_EQ (NetLibDetectMediaWaitTimeout (NicHandle, 5 * NET_MEDIA_DETECT_INTERVAL, &State), EFI_TIMEOUT);
  // One read at once and one at the end of each of the five intervals: 1 + 5 = 6.
  EXPECT_EQ (Aip.Reads, 6u);

  // Ready on the third read.
  Aip.Reads  = 0;
  Aip.States = { EFI_NOT_READY, EFI_NOT_READY, EFI_SUCCESS };
  // The limit of 50 intervals is not reached: the wait ends at the third read, two intervals in.
  EXPECT_EQ (NetLibDetectMediaWaitTimeout (NicHandle, 50 * NET_MEDIA_DETECT_INTERVAL, &State), EFI_SUCCESS);
  EXPECT_EQ (State, EFI_SUCCESS);
  EXPECT_EQ (Aip.Reads, 3u);

  Aip.Answer = EFI_UNSUPPORTED;   // no media block: the interface's answer, no waiting
  Nic.Mode.MediaPresent = TRUE;
  EXPECT_EQ (NetLibDetectMediaWaitTimeout (NicHandle, 50 * NET_MEDIA_DETECT_INTERVAL, &State), EFI_SUCCESS);
  EXPECT_EQ (State, EFI_SUCCESS);
}

// A deferred-call queue that runs its calls on dispatch.
std::vector<std::pair<EFI_DPC_PROCEDURE, VOID *>> gQueued;
// Stores the call and ignores the requested level, so nothing runs until a dispatch.
EFI_STATUS EFIAPI FakeQueueDpc (EFI_DPC_PROTOCOL *, EFI_TPL, EFI_DPC_PROCEDURE Procedure, VOID *Context) {
  gQueued.push_back ({ Procedure, Context });
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakeDispatchDpc (EFI_DPC_PROTOCOL *) {
  if (gQueued.empty ()) {
    return EFI_NOT_FOUND;
  }
  // The queue is copied and emptied before the calls run. A procedure may then queue another call
  // without disturbing this loop, and the new call waits for the next dispatch.
  auto Calls = gQueued;
  gQueued.clear ();
  for (auto &Call : Calls) {
    Call.first (Call.second);
  }
  return EFI_SUCCESS;
}
VOID EFIAPI CountCall (VOID *Context) { *(int *)Context += 1; }

int          gNotified = 0;
VOID EFIAPI  OnInstall (EFI_EVENT, VOID *Context) { gNotified++; }

TEST_F (NetServiceTest, DeferredCallsLocksAndNotifyEvents) {
  EFI_DPC_PROTOCOL Dpc    = { FakeQueueDpc, FakeDispatchDpc };
  EFI_HANDLE       Handle = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiDpcProtocolGuid, EFI_NATIVE_INTERFACE, &Dpc), EFI_SUCCESS);
  // Has to follow the installation, as the library needs the protocol to be present.
  ASSERT_EQ (NetLibInitializeDpc (), EFI_SUCCESS);
  int Count = 0;
  EXPECT_EQ (QueueDpc (TPL_CALLBACK, CountCall, &Count), EFI_SUCCESS);
  EXPECT_EQ (Count, 0);
  EXPECT_EQ (DeferredCallDispatch (), EFI_SUCCESS);
  EXPECT_EQ (Count, 1);
  // The first dispatch emptied the queue, and the protocol's answer for an empty queue comes
  // through unchanged.
  EXPECT_EQ (DeferredCallDispatch (), EFI_NOT_FOUND);

  TplLock Lock = TPL_LOCK_INIT (TPL_NOTIFY);
  EXPECT_EQ (TplLockTryAcquire (&Lock), EFI_SUCCESS);
  EXPECT_EQ (hostfw::CurrentTpl (), (EFI_TPL)TPL_NOTIFY);
  // A second try is refused instead of waiting. The release then has to bring back the level from
  // before the first acquire, TPL_APPLICATION.
  EXPECT_EQ (TplLockTryAcquire (&Lock), EFI_ACCESS_DENIED);
  TplLockRelease (&Lock);
  EXPECT_EQ (hostfw::CurrentTpl (), (EFI_TPL)TPL_APPLICATION);

  // Signalled once at creation, then once per installation.
  gNotified           = 0;
  VOID     *Registration = nullptr;
  EFI_EVENT Event = CreateProtocolNotifyEvent (&gEfiManagedNetworkServiceBindingProtocolGuid, OnInstall, nullptr,
                                               &Registration);
  ASSERT_NE (Event, nullptr);
  // The count is 1 although nothing has installed the protocol yet, so a notify function must cope
  // with finding none.
  EXPECT_EQ (gNotified, 1);
  EFI_HANDLE Service = nullptr;
  gBS->InstallProtocolInterface (&Service, &gEfiManagedNetworkServiceBindingProtocolGuid, EFI_NATIVE_INTERFACE, &gService);
  EXPECT_EQ (gNotified, 2);
  gBS->CloseEvent (Event);
}

// Turns down any controller, so the bindings in the next test never start managing one.
EFI_STATUS EFIAPI NoSupported (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *) {
  return EFI_UNSUPPORTED;
}

TEST_F (NetServiceTest, DefaultUnloadRemovesTheImagesBindingsAndNames) {
  EFI_HANDLE                  Image   = nullptr;
  EFI_HANDLE                  Other   = nullptr;
  // A marker protocol with no interface is enough to obtain a real handle that can stand for an
  // image.
  ASSERT_EQ (gBS->InstallProtocolInterface (&Image, &gMarkerGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
  // The two bindings differ in their image handle, and that field decides which one the unload
  // removes.
  EFI_DRIVER_BINDING_PROTOCOL Mine    = { NoSupported, nullptr, nullptr, 0x10, Image, nullptr };
  EFI_DRIVER_BINDING_PROTOCOL Theirs  = { NoSupported, nullptr, nullptr, 0x10, gImageHandle, nullptr };
  EFI_COMPONENT_NAME2_PROTOCOL Name2  = {};
  EFI_HANDLE                  Binding = nullptr;
  ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Binding, &gEfiDriverBindingProtocolGuid, &Mine,
                                                     &gEfiComponentName2ProtocolGuid, &Name2, nullptr),
             EFI_SUCCESS);
  // The handle exists only after the install, so the field is filled in afterwards.
  Mine.DriverBindingHandle = Binding;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Other, &gEfiDriverBindingProtocolGuid, EFI_NATIVE_INTERFACE, &Theirs),
             EFI_SUCCESS);
  Theirs.DriverBindingHandle = Other;
  EXPECT_EQ (NetLibDefaultUnload (Image), EFI_SUCCESS);
  VOID *Interface = nullptr;
  // Both protocols gone, and with them the handle.
  EXPECT_TRUE (EFI_ERROR (gBS->HandleProtocol (Binding, &gEfiDriverBindingProtocolGuid, &Interface)));
  EXPECT_TRUE (EFI_ERROR (gBS->HandleProtocol (Binding, &gEfiComponentName2ProtocolGuid, &Interface)));
  // The binding of the other image must survive, which shows that the unload does not remove every
  // binding it finds.
  EXPECT_EQ (gBS->HandleProtocol (Other, &gEfiDriverBindingProtocolGuid, &Interface), EFI_SUCCESS);
}

// A plain test without the fixture, since these conversions are used here with no core set up.
TEST (NetAddressTextTest, WideTextAndIpv6Tests) {
  EFI_IPv4_ADDRESS Ip4 = {};
  EXPECT_EQ (NetLibStrToIp4 (u"127.10.0.1", &Ip4), EFI_SUCCESS);
  EXPECT_EQ (Ip4.Addr[0], 127);
  EXPECT_EQ (Ip4.Addr[3], 1);
  // A valid address followed by a prefix length is refused as a whole, not cut at the slash.
  EXPECT_EQ (NetLibStrToIp4 (u"127.10.0.1/24", &Ip4), EFI_INVALID_PARAMETER);
  EFI_IPv6_ADDRESS Ip6 = {};
  ASSERT_EQ (NetLibStrToIp6 (u"fe80::5054:ff:fe12:3456", &Ip6), EFI_SUCCESS);
  EXPECT_TRUE (NetIp6IsLinkLocal (&Ip6));
  EXPECT_FALSE (NetIp6IsUnspecified (&Ip6));
  EXPECT_EQ (NetLibStrToIp6 (u"fe80::1/64", &Ip6), EFI_INVALID_PARAMETER);   // no prefix length
  // The address begins with fe80, but its fourth group is 1; the 54 bits after the ten-bit prefix
  // have to be zero for link-local.
  ASSERT_EQ (NetLibStrToIp6 (u"fe80:0:0:1::1", &Ip6), EFI_SUCCESS);
  EXPECT_FALSE (NetIp6IsLinkLocal (&Ip6));   // not fe80::/64
  // The shortest form: all eight groups are left out, which gives sixteen zero bytes.
  ASSERT_EQ (NetLibStrToIp6 (u"::", &Ip6), EFI_SUCCESS);
  EXPECT_TRUE (NetIp6IsUnspecified (&Ip6));
}

}  // namespace
