// ConnectController and DisconnectController with drivers written here: a bus driver that opens
// its controller BY_DRIVER and creates children, and a leaf driver that binds to the children.
#include "HandleTestSupport.h"

#include <Protocol/DriverFamilyOverride.h>
#include <Protocol/PlatformDriverOverride.h>

#include <deque>

using namespace hostfw;
using namespace handletest;

namespace {

// Controllers carry Alpha (the bus), children carry Beta and a device path below the bus's.
class DriverModelTest : public CoreFixture {
 protected:
  // Builds the controller and prepares both drivers but installs neither, so that a test decides
  // which drivers exist and when. The base class is set up before the first core call.
  // DriverOrderTest runs this too and then installs drivers of its own.
  void SetUp () override
  {
    CoreFixture::SetUp ();
    // Controller is null on entry, which asks the service for a new handle and has it written
    // back. The closing null ends the list of GUID and interface pairs.
    ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&Controller, &gAlphaGuid, &BusIo, &gEfiDevicePathProtocolGuid,
                                                      ControllerPath.Path (), nullptr),
               EFI_SUCCESS);
    Bus.Name  = "bus";
    Bus.Log   = &Log;
    Leaf.Name = "leaf";
    Leaf.Log  = &Log;
    // The leaf only has to bind to Beta, so naming the protocol is enough; the bus needs its three
    // callbacks written out because it also makes and destroys children.
    Leaf.ManageProtocol (&gBetaGuid);
    MakeBusDriver ();
  }

  // Start creates children 1..ChildCount, or only the one the remaining path names, or none
  // for an end node. Stop with children destroys them; Stop with none lets go of the bus.
  void MakeBusDriver ()
  {
    // Tries the same BY_DRIVER open that Start will make and returns its status. On a controller
    // that already has a driver the open fails, which is why a second connect starts nothing
    // there.
    Bus.OnSupported = [this] (EFI_HANDLE ControllerHandle, EFI_DEVICE_PATH_PROTOCOL *) {
      VOID      *Interface = nullptr;
      EFI_STATUS Status    = CoreOpenProtocol (ControllerHandle, &gAlphaGuid, &Interface, Bus.Handle (),
                                               ControllerHandle, EFI_OPEN_PROTOCOL_BY_DRIVER);
      // Closed only after a successful open. Left open, it would make the open in Start fail;
      // closed after a failed one, it would remove the opening that an earlier Start still holds,
      // since agent and controller are the same.
      if (!EFI_ERROR (Status)) {
        CoreCloseProtocol (ControllerHandle, &gAlphaGuid, Bus.Handle (), ControllerHandle);
      }
      return Status;
    };
    // The opening made here is kept on success. It is the record that Manages looks for, and
    // OnStop closes it.
    Bus.OnStart = [this] (EFI_HANDLE ControllerHandle, EFI_DEVICE_PATH_PROTOCOL *Remaining) {
      VOID      *Interface = nullptr;
      EFI_STATUS Status    = CoreOpenProtocol (ControllerHandle, &gAlphaGuid, &Interface, Bus.Handle (),
                                               ControllerHandle, EFI_OPEN_PROTOCOL_BY_DRIVER);
      if (EFI_ERROR (Status)) {
        return Status;
      }
      // With ChildCount 3 and a remaining path naming 2, number 1 is skipped, 2 is made and 3 is
      // skipped. A number above ChildCount makes no child, and Start still succeeds.
      for (UINT32 Number = 1; Number <= ChildCount; Number++) {
        if (Remaining != nullptr) {
          // An end node asks for the controller alone: it is bound and no child is made.
          if (Remaining->Type == END_DEVICE_PATH_TYPE) {
            break;
          }
          UINT32 Wanted = 0;
          // The number follows the 4-byte device path node header. It is copied out because a node
          // need not be aligned for a UINT32.
          std::memcpy (&Wanted, reinterpret_cast<UINT8 *> (Remaining) + 4, 4);
          if (Wanted != Number) {
            continue;
          }
        }
        MakeChild (ControllerHandle, Number);
      }
      return EFI_SUCCESS;
    };
    // A full disconnect calls this twice, first with the children and then with a count of zero,
    // and the second call comes only if the first succeeded.
    Bus.OnStop = [this] (EFI_HANDLE ControllerHandle, UINTN Count, EFI_HANDLE *Children) {
      if (Count == 0) {
        if (FailStop) {
          return EFI_DEVICE_ERROR;
        }
        return CoreCloseProtocol (ControllerHandle, &gAlphaGuid, Bus.Handle (), ControllerHandle);
      }
      // Fails before any child is touched, so the same handles are still there afterwards.
      if (FailChildStop) {
        return EFI_DEVICE_ERROR;
      }
      EFI_STATUS Result = EFI_SUCCESS;
      for (UINTN Index = 0; Index < Count; Index++) {
        EFI_HANDLE Child = Children[Index];
        VOID      *Path  = nullptr;
        // Uninstalling needs the very interface pointer that was installed, so the path is fetched
        // from the child first.
        CoreHandleProtocol (Child, &gEfiDevicePathProtocolGuid, &Path);
        // The child's opening of the bus protocol goes before the child itself, so no record is
        // left naming a handle that is gone.
        CoreCloseProtocol (ControllerHandle, &gAlphaGuid, Bus.Handle (), Child);
        // These are the child's only two protocols, and a handle ends with its last one. Beta was
        // installed with a null interface and is removed with the same.
        EFI_STATUS Status = CoreUninstallMultipleProtocolInterfaces (Child, &gBetaGuid, nullptr,
                                                                     &gEfiDevicePathProtocolGuid, Path, nullptr);
        // The child survived, so its opening is put back; otherwise Children would no longer list
        // it and a later disconnect could not find it. The loop goes on with the other children,
        // and the last failure is what Stop returns.
        if (EFI_ERROR (Status)) {
          VOID *Interface = nullptr;
          CoreOpenProtocol (ControllerHandle, &gAlphaGuid, &Interface, Bus.Handle (), Child,
                            EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
          Result = Status;
        }
      }
      return Result;
    };
  }

  // Makes a handle with Beta and the path {1, Number}, which is the controller's path {1} with the
  // child's number added, then ties it to the controller. The checks are EXPECT, so a failure is
  // reported and the handle is still returned.
  EFI_HANDLE MakeChild (EFI_HANDLE ControllerHandle, UINT32 Number)
  {
    ChildPaths.emplace_back (std::initializer_list<UINT32>{1, Number});
    EFI_HANDLE Child = nullptr;
    EXPECT_EQ (CoreInstallMultipleProtocolInterfaces (&Child, &gBetaGuid, nullptr, &gEfiDevicePathProtocolGuid,
                                                      ChildPaths.back ().Path (), nullptr),
               EFI_SUCCESS);
    VOID *Interface = nullptr;
    // This record is what makes the handle a child of the controller: Children reads it, and a
    // disconnect finds through it what to stop.
    EXPECT_EQ (CoreOpenProtocol (ControllerHandle, &gAlphaGuid, &Interface, Bus.Handle (), Child,
                                 EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
               EFI_SUCCESS);
    return Child;
  }

  // The children the bus driver created, in order.
  std::vector<EFI_HANDLE> Children ()
  {
    std::vector<EFI_HANDLE> Result;
    for (const auto &Entry : OpenInfo (Controller, gAlphaGuid)) {
      // The bus driver's own BY_DRIVER entry is in the same list and names the controller itself,
      // so it has to be left out.
      if (Entry.Attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) {
        Result.push_back (Entry.ControllerHandle);
      }
    }
    return Result;
  }

  static bool Manages (FakeDriver &Driver, EFI_HANDLE ControllerHandle, EFI_GUID &Guid)
  {
    for (const auto &Entry : OpenInfo (ControllerHandle, Guid)) {
      // Both parts are needed: the bus driver is also the agent of its children's entries, so the
      // agent alone would not show that it holds the controller.
      if (Entry.AgentHandle == Driver.Handle () && Entry.Attributes == EFI_OPEN_PROTOCOL_BY_DRIVER) {
        return true;
      }
    }
    return false;
  }

  // Only its address matters, as the Alpha interface; an uninstall of Alpha must pass the same
  // address.
  int                         BusIo = 0;
  DevicePathBytes             ControllerPath{1};
  EFI_HANDLE                  Controller = nullptr;
  FakeDriver                  Bus, Leaf;
  std::vector<std::string>    Log;
  // A deque, since adding at the end does not move the elements already there, and installed
  // children hold pointers to their paths. Entries stay after a child is destroyed.
  std::deque<DevicePathBytes> ChildPaths;
  // Read when Start runs, so a test may change it between two connects. The two flags below are
  // read in the same way when Stop runs.
  UINT32                      ChildCount    = 2;
  bool                        FailStop      = false;
  bool                        FailChildStop = false;
};

// The leaf wants Beta and the controller has only Alpha and a path, so it is asked and declines.
// The first connect comes before the install, hence two log lines for three connects.
TEST_F (DriverModelTest, ConnectStatusWithoutAMatchingDriver)
{
  EXPECT_EQ (CoreConnectController (Controller, nullptr, nullptr, TRUE), EFI_NOT_FOUND);   // no driver at all
  Leaf.Install (1);
  EXPECT_EQ (CoreConnectController (Controller, nullptr, nullptr, FALSE), EFI_NOT_FOUND);
  // Nothing to start, but nothing was asked for below the controller either.
  DevicePathBytes End (std::initializer_list<UINT32>{});
  EXPECT_EQ (CoreConnectController (Controller, nullptr, End.Path (), FALSE), EFI_SUCCESS);
  EXPECT_EQ (Log, (std::vector<std::string>{"leaf:Supported", "leaf:Supported"}));
}

TEST_F (DriverModelTest, ConnectCreatesChildrenAndRecursiveConnectsThem)
{
  Bus.Install (1);
  Leaf.Install (1);
  ASSERT_EQ (CoreConnectController (Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  auto Kids = Children ();
  ASSERT_EQ (Kids.size (), 2u);
  EXPECT_TRUE (Manages (Bus, Controller, gAlphaGuid));
  // Without recursion the children exist but have not been offered to any driver.
  EXPECT_FALSE (Manages (Leaf, Kids[0], gBetaGuid));

  // Already managed: nothing new starts on the controller, but its children are connected.
  EXPECT_EQ (CoreConnectController (Controller, nullptr, nullptr, TRUE), EFI_NOT_FOUND);
  EXPECT_TRUE (Manages (Leaf, Kids[0], gBetaGuid));
  EXPECT_TRUE (Manages (Leaf, Kids[1], gBetaGuid));
  // The same handles as before: the second connect did not make the children anew.
  EXPECT_EQ (Children (), Kids);
}

TEST_F (DriverModelTest, RemainingDevicePathChoosesTheChildren)
{
  Bus.Install (1);
  // An empty list gives a path with nothing but its end node.
  DevicePathBytes End (std::initializer_list<UINT32>{});
  ASSERT_EQ (CoreConnectController (Controller, nullptr, End.Path (), FALSE), EFI_SUCCESS);
  EXPECT_TRUE (Manages (Bus, Controller, gAlphaGuid));
  EXPECT_TRUE (Children ().empty ());

  // The bus must let go first, or its Supported would refuse and the next path would not reach
  // Start.
  ASSERT_EQ (CoreDisconnectController (Controller, nullptr, nullptr), EFI_SUCCESS);
  ChildCount = 3;
  // Relative to the controller: {2} here, {1, 2} as the child's full path below. With ChildCount
  // at 3 it is the path, not the count, that limits the result to one child.
  DevicePathBytes Second ({2});
  ASSERT_EQ (CoreConnectController (Controller, nullptr, Second.Path (), FALSE), EFI_SUCCESS);
  auto Kids = Children ();
  ASSERT_EQ (Kids.size (), 1u);
  // The child is found again by its full device path.
  DevicePathBytes           Full ({1, 2});
  // The service moves the pointer it is given past the part it matched, so it gets a variable of
  // its own.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Full.Path ();
  EFI_HANDLE                Found     = nullptr;
  ASSERT_EQ (CoreLocateDevicePath (&gBetaGuid, &Remaining, &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, Kids[0]);
}

TEST_F (DriverModelTest, DisconnectStopsChildrenFirst)
{
  Bus.Install (1);
  Leaf.Install (1);
  ASSERT_EQ (CoreConnectController (Controller, nullptr, nullptr, TRUE), EFI_SUCCESS);
  auto Kids = Children ();
  ASSERT_EQ (Kids.size (), 2u);
  // Drops the lines of the connect, so that the comparison below sees the disconnect alone.
  Log.clear ();

  ASSERT_EQ (CoreDisconnectController (Controller, nullptr, nullptr), EFI_SUCCESS);
  // The bus destroys both children (each uninstall disconnects the leaf driver), then lets go.
  EXPECT_EQ (Log, (std::vector<std::string>{"bus:Stop(2)", "leaf:Stop(0)", "leaf:Stop(0)", "bus:Stop(0)"}));
  EXPECT_FALSE (HandleIsValid (Kids[0]));
  EXPECT_FALSE (HandleIsValid (Kids[1]));
  EXPECT_TRUE (OpenInfo (Controller, gAlphaGuid).empty ());

  Log.clear ();
  EXPECT_EQ (CoreDisconnectController (Controller, nullptr, nullptr), EFI_SUCCESS);   // nobody manages it
  EXPECT_TRUE (Log.empty ());

  // Connecting again builds the same tree.
  ASSERT_EQ (CoreConnectController (Controller, nullptr, nullptr, TRUE), EFI_SUCCESS);
  EXPECT_EQ (Children ().size (), 2u);
}

TEST_F (DriverModelTest, DisconnectOneChildAtATime)
{
  Bus.Install (1);
  ASSERT_EQ (CoreConnectController (Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  auto Kids = Children ();
  ASSERT_EQ (Kids.size (), 2u);
  Log.clear ();

  // The second child still needs the bus, so there is no Stop(0) yet.
  ASSERT_EQ (CoreDisconnectController (Controller, Bus.Handle (), Kids[0]), EFI_SUCCESS);
  EXPECT_EQ (Log, (std::vector<std::string>{"bus:Stop(1)"}));
  EXPECT_FALSE (HandleIsValid (Kids[0]));
  EXPECT_TRUE (Manages (Bus, Controller, gAlphaGuid));

  // With its last child the driver lets go of the controller too.
  ASSERT_EQ (CoreDisconnectController (Controller, nullptr, Kids[1]), EFI_SUCCESS);
  // The log was not cleared in between, so the first Stop(1) belongs to the earlier call.
  EXPECT_EQ (Log, (std::vector<std::string>{"bus:Stop(1)", "bus:Stop(1)", "bus:Stop(0)"}));
  EXPECT_FALSE (Manages (Bus, Controller, gAlphaGuid));
}

TEST_F (DriverModelTest, DisconnectParameterRules)
{
  Bus.Install (1);
  EFI_HANDLE LeafHandle = Leaf.Install (1);
  ASSERT_EQ (CoreConnectController (Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EFI_HANDLE Plain = MakeHandle (gGammaGuid, nullptr);
  EFI_HANDLE Stale = MakeHandle (gGammaGuid, nullptr);
  // Gamma was the handle's only protocol, so the handle is gone and its old value serves as a
  // stale one.
  ASSERT_EQ (CoreUninstallProtocolInterface (Stale, &gGammaGuid, nullptr), EFI_SUCCESS);
  Log.clear ();

  // A null Driver or Child means that the caller names none, so a row tests the argument it fills
  // in.
  struct Case {
    const char *What;
    EFI_HANDLE  Driver;
    EFI_HANDLE  Child;
    EFI_STATUS  Expected;
  } Cases[] = {
    {"stale driver", Stale, nullptr, EFI_INVALID_PARAMETER},
    {"stale child", nullptr, Stale, EFI_INVALID_PARAMETER},
    {"driver without binding", Plain, nullptr, EFI_INVALID_PARAMETER},
    {"driver not managing it", LeafHandle, nullptr, EFI_SUCCESS},
    {"not a child", nullptr, Plain, EFI_NOT_FOUND},
    {"not a child of this driver", Bus.Handle (), Plain, EFI_NOT_FOUND},
  };
  // The controller is the same valid one in every row; a null controller is checked on its own
  // after the loop.
  for (const Case &Row : Cases) {
    EXPECT_EQ (CoreDisconnectController (Controller, Row.Driver, Row.Child), Row.Expected) << Row.What;
  }
  EXPECT_EQ (CoreDisconnectController (nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // No Stop ran for any row, and both children are still there.
  EXPECT_TRUE (Log.empty ());
  EXPECT_EQ (Children ().size (), 2u);
}

TEST_F (DriverModelTest, StopThatFailsLeavesTheDriverBound)
{
  Bus.Install (1);
  ASSERT_EQ (CoreConnectController (Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  auto Kids = Children ();

  // The children cannot be stopped: the controller is not stopped either.
  FailChildStop = true;
  Log.clear ();
  EXPECT_EQ (CoreDisconnectController (Controller, nullptr, nullptr), EFI_DEVICE_ERROR);
  // One line only: Stop(0) was not tried after the children failed to stop.
  EXPECT_EQ (Log, (std::vector<std::string>{"bus:Stop(2)"}));
  EXPECT_EQ (Children (), Kids);
  EXPECT_TRUE (Manages (Bus, Controller, gAlphaGuid));

  // The children go, the controller cannot be let go of.
  FailChildStop = false;
  FailStop      = true;
  // The failure does not bring the children back: they were destroyed by the first Stop, and only
  // the controller's own opening remains.
  EXPECT_EQ (CoreDisconnectController (Controller, nullptr, nullptr), EFI_DEVICE_ERROR);
  EXPECT_TRUE (Children ().empty ());
  EXPECT_TRUE (Manages (Bus, Controller, gAlphaGuid));
  // And so the bus protocol cannot be uninstalled; the driver stays bound.
  EXPECT_EQ (CoreUninstallProtocolInterface (Controller, &gAlphaGuid, &BusIo), EFI_ACCESS_DENIED);
  EXPECT_TRUE (Manages (Bus, Controller, gAlphaGuid));

  FailStop = false;
  EXPECT_EQ (CoreDisconnectController (Controller, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_FALSE (Manages (Bus, Controller, gAlphaGuid));
}

TEST_F (DriverModelTest, UninstallOfBusProtocolTearsTheTreeDown)
{
  Bus.Install (1);
  Leaf.Install (1);
  ASSERT_EQ (CoreConnectController (Controller, nullptr, nullptr, TRUE), EFI_SUCCESS);
  auto Kids = Children ();
  ASSERT_EQ (Kids.size (), 2u);
  // No disconnect is asked for here: the uninstall does it, and it can succeed because the bus
  // driver closes its opening.
  EXPECT_EQ (CoreUninstallProtocolInterface (Controller, &gAlphaGuid, &BusIo), EFI_SUCCESS);
  EXPECT_FALSE (HandleIsValid (Kids[0]));
  EXPECT_FALSE (HandleIsValid (Kids[1]));
  VOID *Interface = nullptr;
  // EFI_UNSUPPORTED and not EFI_INVALID_PARAMETER, because the handle lives on with its device
  // path.
  EXPECT_EQ (CoreHandleProtocol (Controller, &gAlphaGuid, &Interface), EFI_UNSUPPORTED);
}

TEST_F (DriverModelTest, ConnectAllConnectsTheWholeTree)
{
  Bus.Install (1);
  Leaf.Install (1);
  // The children do not exist when this is called, so the leaf can bind only if handles made along
  // the way are connected as well.
  ConnectAll ();
  auto Kids = Children ();
  ASSERT_EQ (Kids.size (), 2u);
  EXPECT_TRUE (Manages (Leaf, Kids[0], gBetaGuid));
  EXPECT_TRUE (Manages (Leaf, Kids[1], gBetaGuid));
}

// ---- The order in which drivers are offered a controller --------------------------------------

struct BusOverride {
  // Must stay the first member: GetDriver gets a pointer to it and casts that to the whole struct.
  EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL Protocol;
  std::vector<EFI_HANDLE>                   Images;

  static EFI_STATUS EFIAPI GetDriver (EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL *This, EFI_HANDLE *Image)
  {
    auto *Self = reinterpret_cast<BusOverride *> (This);
    return NextOf (Self->Images, Image);
  }

  // The image after *Image (the first for NULL), EFI_NOT_FOUND past the end.
  static EFI_STATUS NextOf (const std::vector<EFI_HANDLE> &Images, EFI_HANDLE *Image)
  {
    // With images A and B, null gives A, A gives B and B gives EFI_NOT_FOUND. The caller walks the
    // list by passing back the last answer, so no position is stored.
    size_t Next = 0;
    if (*Image != nullptr) {
      while (Next < Images.size () && Images[Next] != *Image) {
        Next++;
      }
      // Steps past the match. For a handle not in the list, Next is already the size and becomes
      // one more, which is why the test below is not for equality.
      Next++;
    }
    if (Next >= Images.size ()) {
      return EFI_NOT_FOUND;
    }
    *Image = Images[Next];
    return EFI_SUCCESS;
  }
};

// Walks its list as BusOverride does and ignores the controller, so it offers the same images for
// any of them. Protocol comes first here too, because of the cast.
struct PlatformOverride {
  EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL Protocol;
  std::vector<EFI_HANDLE>               Images;

  static EFI_STATUS EFIAPI GetDriver (EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL *This, EFI_HANDLE, EFI_HANDLE *Image)
  {
    return BusOverride::NextOf (reinterpret_cast<PlatformOverride *> (This)->Images, Image);
  }
};

// Gives a version and no list: the driver meant is the one whose handle carries this protocol. The
// cast again needs Protocol as the first member.
struct FamilyOverride {
  EFI_DRIVER_FAMILY_OVERRIDE_PROTOCOL Protocol;
  UINT32                              Version;

  static UINT32 EFIAPI GetVersion (EFI_DRIVER_FAMILY_OVERRIDE_PROTOCOL *This)
  {
    return reinterpret_cast<FamilyOverride *> (This)->Version;
  }
};

// Four drivers compete for Alpha on the one controller. It can be open BY_DRIVER for one of them
// at a time, so the one offered first gets it. The bus and leaf drivers of the base class are not
// installed.
class DriverOrderTest : public DriverModelTest {
 protected:
  void SetUp () override
  {
    DriverModelTest::SetUp ();
    // Neither sorted nor all different: install order alone cannot give the expected result, and
    // the two drivers at 0x20 show how a tie is settled.
    const UINT32 Versions[] = {0x10, 0x30, 0x20, 0x20};
    const char  *Names[]    = {"v10", "v30", "v20a", "v20b"};
    for (int Index = 0; Index < 4; Index++) {
      Drivers[Index].Name = Names[Index];
      Drivers[Index].Log  = &Log;
      Drivers[Index].ManageProtocol (&gAlphaGuid);
      Drivers[Index].Install (Versions[Index]);
    }
  }

  // The driver that got the controller, after a connect from scratch.
  std::string Winner (EFI_HANDLE *DriverList = nullptr)
  {
    // Succeeds also when no driver holds the controller, so the first call needs no special case.
    EXPECT_EQ (CoreDisconnectController (Controller, nullptr, nullptr), EFI_SUCCESS);
    // After the disconnect, so that its Stop lines are not part of what a test compares.
    Log.clear ();
    EXPECT_EQ (CoreConnectController (Controller, DriverList, nullptr, FALSE), EFI_SUCCESS);
    for (FakeDriver &Driver : Drivers) {
      if (Manages (Driver, Controller, gAlphaGuid)) {
        return Driver.Name;
      }
    }
    return "";
  }

  FakeDriver Drivers[4];
};

// The overrides are added one by one and stay installed, so each new winner has beaten all the
// earlier rules: bus over version, family over bus, platform over family, and last the caller's
// list.
TEST_F (DriverOrderTest, HighestVersionFirstThenOverrides)
{
  EXPECT_EQ (Winner (), "v30");
  // Everyone else is still asked once, highest version first, equal versions in install order.
  EXPECT_EQ (Log, (std::vector<std::string>{"v30:Supported", "v30:Start", "v20a:Supported", "v20b:Supported",
                                            "v10:Supported"}));

  // Names v20b, which loses to v30 by version and to v20a by install order.
  BusOverride Bus{{BusOverride::GetDriver}, {Drivers[3].Handle ()}};
  ASSERT_EQ (CoreInstallProtocolInterface (&Controller, &gEfiBusSpecificDriverOverrideProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &Bus.Protocol),
             EFI_SUCCESS);
  EXPECT_EQ (Winner (), "v20b");

  FamilyOverride Family{{FamilyOverride::GetVersion}, 1};
  // A copy, since the service takes the address of a handle. The protocol goes onto the existing
  // handle of v20a.
  EFI_HANDLE     FamilyImage = Drivers[2].Handle ();
  ASSERT_EQ (CoreInstallProtocolInterface (&FamilyImage, &gEfiDriverFamilyOverrideProtocolGuid, EFI_NATIVE_INTERFACE,
                                           &Family.Protocol),
             EFI_SUCCESS);
  EXPECT_EQ (Winner (), "v20a");

  // Names v10, the lowest version, so only the override can explain its winning. The other two
  // functions of the protocol are null.
  PlatformOverride Platform{{PlatformOverride::GetDriver, nullptr, nullptr}, {Drivers[0].Handle ()}};
  EFI_HANDLE       PlatformHandle = MakeHandle (gEfiPlatformDriverOverrideProtocolGuid, &Platform.Protocol);
  EXPECT_EQ (Winner (), "v10");

  // The caller's own list comes before all of them.
  EFI_HANDLE List[] = {Drivers[1].Handle (), nullptr};
  // The list names v30 and ends with null. By version alone it would win too, but the overrides
  // now favour v10.
  EXPECT_EQ (Winner (List), "v30");
  (void)PlatformHandle;
}

}  // namespace

namespace {

// Each service has a highest TPL; above it a call is a misuse, fatal with --strict.
TEST_F (DriverModelTest, ServicesAboveTheirTplAreMisuse)
{
  Bus.Install (1);
  // A fatal misuse now arrives as MachineExitException, which the test can catch, instead of
  // ending the process.
  SetExitThrows (true);
  EFI_TPL Old = CoreRaiseTpl (TPL_NOTIFY);
  EFI_HANDLE Handle = nullptr;
  // Allowed at TPL_NOTIFY, where connecting and disconnecting are not: the limits differ by
  // service.
  EXPECT_EQ (CoreInstallProtocolInterface (&Handle, &gGammaGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
  EXPECT_THROW (CoreConnectController (Controller, nullptr, nullptr, FALSE), MachineExitException);
  EXPECT_THROW (CoreDisconnectController (Controller, nullptr, nullptr), MachineExitException);
  CoreRestoreTpl (Old);
  Old = CoreRaiseTpl (TPL_HIGH_LEVEL);
  UINTN Size = 0;
  // The global qualifier picks the UEFI search type; hostfw has a function of the same name.
  EXPECT_THROW (CoreLocateHandle (::AllHandles, nullptr, nullptr, &Size, nullptr), MachineExitException);
  EXPECT_THROW (CoreUninstallProtocolInterface (Handle, &gGammaGuid, nullptr), MachineExitException);
  CoreRestoreTpl (Old);
  SetExitThrows (false);
  // The calls were refused before the bus driver was asked, and the connect below shows that the
  // core still works after the exceptions.
  EXPECT_TRUE (Log.empty ());
  EXPECT_EQ (CoreConnectController (Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);

  // A misuse in a notify function, run as the install lets go of the database, reaches the caller.
  EFI_EVENT Event = nullptr;
  ASSERT_EQ (CoreCreateEvent (
               EVT_NOTIFY_SIGNAL, TPL_NOTIFY,
               [] (EFI_EVENT, VOID *Context) {
                 // Runs at TPL_NOTIFY, a level at which the test above found this service refused.
                 CoreDisconnectController (*static_cast<EFI_HANDLE *> (Context), nullptr, nullptr);
               },
               &Controller, &Event),
             EFI_SUCCESS);
  VOID *Registration = nullptr;
  ASSERT_EQ (CoreRegisterProtocolNotify (&gBetaGuid, Event, &Registration), EFI_SUCCESS);
  SetExitThrows (true);
  EFI_HANDLE Another = nullptr;
  // Installing Beta on a new handle signals the registered event. Its function throws, and the
  // exception has to pass through the install to get here.
  EXPECT_THROW (CoreInstallProtocolInterface (&Another, &gBetaGuid, EFI_NATIVE_INTERFACE, nullptr),
                MachineExitException);
  // Switched back before the test ends, so the teardown does not run with exits that throw.
  SetExitThrows (false);
}

}  // namespace
