// OpenProtocol attributes and their conflicts, CloseProtocol, the open records, and the
// uninstall and reinstall rules that depend on them.
#include "HandleTestSupport.h"

using namespace hostfw;
using namespace handletest;

namespace {

class OpenProtocolTest : public CoreFixture {
 protected:
  void SetUp () override
  {
    CoreFixture::SetUp ();
    Device     = MakeHandle (gAlphaGuid, &DeviceIo);
    AgentOne   = MakeHandle (gGammaGuid, nullptr);
    AgentTwo   = MakeHandle (gGammaGuid, nullptr);
    Controller = MakeHandle (gGammaGuid, nullptr);
  }

  EFI_STATUS Open (EFI_HANDLE Agent, EFI_HANDLE ControllerHandle, UINT32 Attributes, VOID **Interface = nullptr)
  {
    VOID *Ignored = nullptr;
    return CoreOpenProtocol (Device, &gAlphaGuid, Interface != nullptr ? Interface : &Ignored, Agent,
                             ControllerHandle, Attributes);
  }

  int        DeviceIo = 7;
  EFI_HANDLE Device = nullptr, AgentOne = nullptr, AgentTwo = nullptr, Controller = nullptr;
};

TEST_F (OpenProtocolTest, ParameterRules)
{
  EFI_HANDLE Stale = MakeHandle (gBetaGuid, nullptr);
  ASSERT_EQ (CoreUninstallProtocolInterface (Stale, &gBetaGuid, nullptr), EFI_SUCCESS);
  struct Case {
    const char *What;
    EFI_HANDLE  Agent;
    EFI_HANDLE  ControllerHandle;
    UINT32      Attributes;
  } Cases[] = {
    {"no attribute", AgentOne, Controller, 0},
    {"two attributes", AgentOne, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL | EFI_OPEN_PROTOCOL_TEST_PROTOCOL},
    {"unknown bit", AgentOne, Controller, 0x40},
    {"child: no agent", nullptr, Controller, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER},
    {"child: no controller", AgentOne, nullptr, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER},
    {"child: itself", AgentOne, Device, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER},
    {"driver: no agent", nullptr, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER},
    {"driver: stale agent", Stale, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER},
    {"driver: no controller", AgentOne, nullptr, EFI_OPEN_PROTOCOL_BY_DRIVER},
    {"driver exclusive: stale controller", AgentOne, Stale,
     EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE},
    {"exclusive: no agent", nullptr, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE},
    {"get: stale agent", Stale, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL},
  };
  for (const Case &Row : Cases) {
    EXPECT_EQ (Open (Row.Agent, Row.ControllerHandle, Row.Attributes), EFI_INVALID_PARAMETER) << Row.What;
  }
  EXPECT_TRUE (OpenInfo (Device, gAlphaGuid).empty ());

  VOID *Interface = &Interface;
  EXPECT_EQ (CoreOpenProtocol (Device, nullptr, &Interface, AgentOne, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreOpenProtocol (Device, &gAlphaGuid, nullptr, AgentOne, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreOpenProtocol (Stale, &gAlphaGuid, &Interface, AgentOne, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Interface, nullptr);
  // Test mode needs no interface pointer; an absent protocol is EFI_UNSUPPORTED.
  EXPECT_EQ (CoreOpenProtocol (Device, &gAlphaGuid, nullptr, AgentOne, Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
             EFI_SUCCESS);
  EXPECT_EQ (CoreOpenProtocol (Device, &gBetaGuid, nullptr, AgentOne, Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
             EFI_UNSUPPORTED);
  Interface = &Interface;
  EXPECT_EQ (CoreOpenProtocol (Device, &gBetaGuid, &Interface, AgentOne, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
             EFI_UNSUPPORTED);
  EXPECT_EQ (Interface, nullptr);
}

TEST_F (OpenProtocolTest, RecordsCountsAndClose)
{
  VOID *Interface = nullptr;
  ASSERT_EQ (Open (AgentOne, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL, &Interface), EFI_SUCCESS);
  EXPECT_EQ (Interface, &DeviceIo);
  ASSERT_EQ (Open (AgentOne, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_SUCCESS);
  ASSERT_EQ (Open (AgentOne, Controller, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL), EFI_SUCCESS);
  ASSERT_EQ (Open (AgentTwo, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL), EFI_SUCCESS);
  ASSERT_EQ (Open (nullptr, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_SUCCESS);   // no agent: no record

  auto Info = OpenInfo (Device, gAlphaGuid);
  ASSERT_EQ (Info.size (), 3u);
  EXPECT_EQ (Info[0].AgentHandle, AgentOne);
  EXPECT_EQ (Info[0].ControllerHandle, Controller);
  EXPECT_EQ (Info[0].Attributes, UINT32 (EFI_OPEN_PROTOCOL_GET_PROTOCOL));
  EXPECT_EQ (Info[0].OpenCount, 2u);
  EXPECT_EQ (Info[1].Attributes, UINT32 (EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL));
  EXPECT_EQ (Info[2].AgentHandle, AgentTwo);
  EXPECT_EQ (Info[2].OpenCount, 1u);

  // One close drops every record of that agent and controller.
  EXPECT_EQ (CoreCloseProtocol (Device, &gAlphaGuid, AgentOne, Controller), EFI_SUCCESS);
  EXPECT_EQ (CoreCloseProtocol (Device, &gAlphaGuid, AgentOne, Controller), EFI_NOT_FOUND);
  EXPECT_EQ (CoreCloseProtocol (Device, &gAlphaGuid, AgentTwo, Controller), EFI_NOT_FOUND);
  EXPECT_EQ (CoreCloseProtocol (Device, &gBetaGuid, AgentTwo, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ (CoreCloseProtocol (Device, &gAlphaGuid, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreCloseProtocol (Device, nullptr, AgentTwo, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreCloseProtocol (nullptr, &gAlphaGuid, AgentTwo, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (OpenInfo (Device, gAlphaGuid).size (), 1u);

  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN                                Count   = 0;
  EXPECT_EQ (CoreOpenProtocolInformation (Device, &gBetaGuid, &Entries, &Count), EFI_NOT_FOUND);
  EXPECT_EQ (CoreOpenProtocolInformation (Device, &gAlphaGuid, nullptr, &Count), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreOpenProtocolInformation (nullptr, &gAlphaGuid, &Entries, &Count), EFI_INVALID_PARAMETER);

  // The records of an agent that goes away go with it.
  CloseProtocolsOfAgent (AgentTwo);
  ASSERT_EQ (CoreOpenProtocolInformation (Device, &gAlphaGuid, &Entries, &Count), EFI_SUCCESS);
  EXPECT_EQ (Count, 0u);
  EXPECT_EQ (CoreFreePool (Entries), EFI_SUCCESS);
}

// A record never names a handle that is gone: the children and agents of a removed handle are
// not handed to anyone later.
TEST_F (OpenProtocolTest, RecordsNamingARemovedHandleGoWithIt)
{
  EFI_HANDLE Child = MakeHandle (gBetaGuid, nullptr);
  ASSERT_EQ (Open (AgentOne, Child, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER), EFI_SUCCESS);
  ASSERT_EQ (Open (AgentTwo, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_SUCCESS);
  ASSERT_EQ (Open (AgentOne, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_SUCCESS);
  ASSERT_EQ (CoreUninstallProtocolInterface (Child, &gBetaGuid, nullptr), EFI_SUCCESS);
  ASSERT_EQ (CoreUninstallProtocolInterface (AgentTwo, &gGammaGuid, nullptr), EFI_SUCCESS);
  auto Info = OpenInfo (Device, gAlphaGuid);
  ASSERT_EQ (Info.size (), 1u);
  EXPECT_EQ (Info[0].ControllerHandle, Controller);
  EXPECT_EQ (CoreCloseProtocol (Device, &gAlphaGuid, AgentOne, Child), EFI_INVALID_PARAMETER);
}

TEST_F (OpenProtocolTest, HandleProtocolRecordsTheFirmwareAsAgent)
{
  VOID *Interface = nullptr;
  ASSERT_EQ (CoreHandleProtocol (Device, &gAlphaGuid, &Interface), EFI_SUCCESS);
  EXPECT_EQ (Interface, &DeviceIo);
  auto Info = OpenInfo (Device, gAlphaGuid);
  if (HandleIsValid (FirmwareImage ())) {
    ASSERT_EQ (Info.size (), 1u);
    EXPECT_EQ (Info[0].AgentHandle, FirmwareImage ());
    EXPECT_EQ (Info[0].ControllerHandle, nullptr);
    EXPECT_EQ (Info[0].Attributes, UINT32 (EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL));
  }
}

TEST_F (OpenProtocolTest, ByDriverAndExclusiveConflicts)
{
  VOID *Interface = nullptr;
  ASSERT_EQ (Open (AgentOne, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);
  // The same driver again learns it already has it, and still gets the interface.
  EXPECT_EQ (Open (AgentOne, Device, EFI_OPEN_PROTOCOL_BY_DRIVER, &Interface), EFI_ALREADY_STARTED);
  EXPECT_EQ (Interface, &DeviceIo);
  EXPECT_EQ (Open (AgentTwo, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_ACCESS_DENIED);
  // Non-exclusive uses go on beside a driver.
  EXPECT_EQ (Open (AgentTwo, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_SUCCESS);
  EXPECT_EQ (Open (AgentTwo, Controller, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER), EFI_SUCCESS);
  ASSERT_EQ (CoreCloseProtocol (Device, &gAlphaGuid, AgentOne, Controller), EFI_SUCCESS);

  // An exclusive holder shuts out every driver and every other exclusive open, itself included.
  ASSERT_EQ (Open (AgentOne, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE), EFI_SUCCESS);
  for (UINT32 Attributes : {UINT32 (EFI_OPEN_PROTOCOL_BY_DRIVER), UINT32 (EFI_OPEN_PROTOCOL_EXCLUSIVE),
                            UINT32 (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)}) {
    EXPECT_EQ (Open (AgentTwo, Controller, Attributes), EFI_ACCESS_DENIED) << Attributes;
    EXPECT_EQ (Open (AgentOne, Controller, Attributes), EFI_ACCESS_DENIED) << Attributes;
  }
  EXPECT_EQ (Open (AgentTwo, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_SUCCESS);
  ASSERT_EQ (CoreCloseProtocol (Device, &gAlphaGuid, AgentOne, nullptr), EFI_SUCCESS);

  ASSERT_EQ (Open (AgentOne, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE), EFI_SUCCESS);
  EXPECT_EQ (Open (AgentOne, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE),
             EFI_ALREADY_STARTED);
  EXPECT_EQ (Open (AgentTwo, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE),
             EFI_ACCESS_DENIED);
}

// A driver holding the interface BY_DRIVER, to be pushed aside by exclusive opens and uninstalls.
class OpenByDriverTest : public OpenProtocolTest {
 protected:
  void SetUp () override
  {
    OpenProtocolTest::SetUp ();
    Driver.Name = "dev";
    Driver.Log  = &Log;
    Driver.ManageProtocol (&gAlphaGuid);
    Driver.Install (0x10);
    ASSERT_EQ (CoreConnectController (Device, nullptr, nullptr, FALSE), EFI_SUCCESS);
    Log.clear ();
  }

  bool DriverHolds ()
  {
    for (const auto &Entry : OpenInfo (Device, gAlphaGuid)) {
      if (Entry.AgentHandle == Driver.Handle () && Entry.Attributes == EFI_OPEN_PROTOCOL_BY_DRIVER) {
        return true;
      }
    }
    return false;
  }

  FakeDriver               Driver;
  std::vector<std::string> Log;
};

TEST_F (OpenByDriverTest, ExclusiveOpenDisconnectsTheDriver)
{
  ASSERT_TRUE (DriverHolds ());
  EXPECT_EQ (Open (AgentOne, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_ACCESS_DENIED);
  EXPECT_EQ (Open (AgentOne, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE), EFI_SUCCESS);
  EXPECT_EQ (Log, (std::vector<std::string>{"dev:Stop(0)"}));
  EXPECT_FALSE (DriverHolds ());
}

TEST_F (OpenByDriverTest, ExclusiveOpenFailsWhenTheDriverWillNotStop)
{
  Driver.OnStop = [] (EFI_HANDLE, UINTN, EFI_HANDLE *) { return EFI_DEVICE_ERROR; };
  EXPECT_EQ (Open (AgentOne, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE),
             EFI_ACCESS_DENIED);
  EXPECT_TRUE (DriverHolds ());
  // A Stop that claims success but keeps the interface open does not make the open loop.
  Driver.OnStop = [] (EFI_HANDLE, UINTN, EFI_HANDLE *) { return EFI_SUCCESS; };
  EXPECT_EQ (Open (AgentOne, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE),
             EFI_ACCESS_DENIED);
  EXPECT_EQ (Log, (std::vector<std::string>{"dev:Stop(0)", "dev:Stop(0)"}));
}

TEST_F (OpenByDriverTest, UninstallDisconnectsDriverAndDropsPlainOpens)
{
  ASSERT_EQ (Open (AgentOne, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_SUCCESS);
  ASSERT_EQ (Open (AgentTwo, nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL), EFI_SUCCESS);
  EXPECT_EQ (CoreUninstallProtocolInterface (Device, &gAlphaGuid, &DeviceIo), EFI_SUCCESS);
  EXPECT_EQ (Log, (std::vector<std::string>{"dev:Stop(0)"}));
  EXPECT_FALSE (HandleIsValid (Device));
}

TEST_F (OpenByDriverTest, UninstallRefusedWhileHeldAndDriverComesBack)
{
  // The driver gives the interface up, but an exclusive user holds on to it.
  ASSERT_EQ (CoreDisconnectController (Device, nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ (Open (AgentOne, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE), EFI_SUCCESS);
  EXPECT_EQ (CoreUninstallProtocolInterface (Device, &gAlphaGuid, &DeviceIo), EFI_ACCESS_DENIED);
  EXPECT_TRUE (HandleIsValid (Device));
  ASSERT_EQ (CoreCloseProtocol (Device, &gAlphaGuid, AgentOne, nullptr), EFI_SUCCESS);
  ASSERT_EQ (CoreConnectController (Device, nullptr, nullptr, FALSE), EFI_SUCCESS);
  Log.clear ();

  // A driver whose Stop fails keeps the interface; the uninstall is refused and it stays bound.
  Driver.OnStop = [] (EFI_HANDLE, UINTN, EFI_HANDLE *) { return EFI_DEVICE_ERROR; };
  EXPECT_EQ (CoreUninstallProtocolInterface (Device, &gAlphaGuid, &DeviceIo), EFI_ACCESS_DENIED);
  EXPECT_TRUE (DriverHolds ());
  VOID *Interface = nullptr;
  EXPECT_EQ (CoreHandleProtocol (Device, &gAlphaGuid, &Interface), EFI_SUCCESS);
  EXPECT_EQ (Log.front (), "dev:Stop(0)");
}

TEST_F (OpenByDriverTest, ReinstallRestartsTheDriverOnTheNewInterface)
{
  VOID *Seen = nullptr;
  auto  Start = Driver.OnStart;
  Driver.OnStart = [&] (EFI_HANDLE ControllerHandle, EFI_DEVICE_PATH_PROTOCOL *Remaining) {
    EFI_STATUS Status = Start (ControllerHandle, Remaining);
    CoreOpenProtocol (ControllerHandle, &gAlphaGuid, &Seen, Driver.Handle (), ControllerHandle,
                      EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    return Status;
  };
  int Replacement = 9;
  ASSERT_EQ (CoreReinstallProtocolInterface (Device, &gAlphaGuid, &DeviceIo, &Replacement), EFI_SUCCESS);
  EXPECT_EQ (Log, (std::vector<std::string>{"dev:Stop(0)", "dev:Supported", "dev:Start"}));
  EXPECT_EQ (Seen, &Replacement);
  EXPECT_TRUE (DriverHolds ());

  Driver.OnStop = [] (EFI_HANDLE, UINTN, EFI_HANDLE *) { return EFI_DEVICE_ERROR; };
  int Third = 0;
  EXPECT_EQ (CoreReinstallProtocolInterface (Device, &gAlphaGuid, &Replacement, &Third), EFI_ACCESS_DENIED);
  VOID *Interface = nullptr;
  EXPECT_EQ (CoreHandleProtocol (Device, &gAlphaGuid, &Interface), EFI_SUCCESS);
  EXPECT_EQ (Interface, &Replacement);
}

}  // namespace
