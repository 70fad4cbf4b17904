// Driver health: the records collected, repairs, configuration forms through the setup browser,
// reconnects ten levels deep at most, and the one warm reset tried for a controller that will not
// disconnect.
#include "FakeDevices.h"

#include "core/Core.h"
#include "devices/console/Console.h"

#include <Protocol/DriverBinding.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiDatabase.h>

#include <hii/HiiLib.h>

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <functional>
#include <map>

using namespace bmtest;

namespace {

// A driver health protocol answering from a table of (controller, child) -> status; the driver
// as a whole answers WholeStatus. Repair moves an entry to RepairedStatus.
struct FAKE_HEALTH {
  // The callbacks ignore their This argument and read mHealth directly, so there can be one such
  // driver at a time.
  EFI_DRIVER_HEALTH_PROTOCOL Protocol;
  EFI_HANDLE                 Handle = nullptr;
  // Not healthy by default, so that the collector goes on to ask about single controllers; a test
  // that wants the short way sets it to Healthy.
  EFI_DRIVER_HEALTH_STATUS   WholeStatus = EfiDriverHealthStatusFailed;
  // A null child stands for the controller itself. Pairs that are not in the table answer
  // EFI_UNSUPPORTED.
  std::map<std::pair<EFI_HANDLE, EFI_HANDLE>, EFI_DRIVER_HEALTH_STATUS> Statuses;
  EFI_DRIVER_HEALTH_STATUS   RepairedStatus = EfiDriverHealthStatusHealthy;
  EFI_STATUS                 RepairResult   = EFI_SUCCESS;
  UINTN                      ControllerQueries = 0;
  UINTN                      Repairs = 0;
  std::function<void ()>     OnQuery;
};
FAKE_HEALTH mHealth;

EFI_STATUS EFIAPI
FakeGetHealthStatus (EFI_DRIVER_HEALTH_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child,
                     EFI_DRIVER_HEALTH_STATUS *Status, EFI_DRIVER_HEALTH_HII_MESSAGE **Messages, EFI_HII_HANDLE *Form)
{
  // A null controller asks about the driver as a whole. This neither counts as a controller query
  // nor runs OnQuery, and leaves the messages and the form untouched.
  if (Controller == nullptr) {
    *Status = mHealth.WholeStatus;
    return EFI_SUCCESS;
  }
  mHealth.ControllerQueries++;
  // The hook runs before the lookup, so a status it changes is already the answer to this same
  // query.
  if (mHealth.OnQuery) {
    mHealth.OnQuery ();
  }
  auto Found = mHealth.Statuses.find ({ Controller, Child });
  if (Found == mHealth.Statuses.end ()) {
    return EFI_UNSUPPORTED;
  }
  *Status = Found->second;
  // Both outputs are optional. Null results mean that the driver offers no messages and names no
  // form, so the caller has to look for a form on its own.
  if (Messages != nullptr) {
    *Messages = nullptr;
  }
  if (Form != nullptr) {
    *Form = nullptr;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeRepair (EFI_DRIVER_HEALTH_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child, EFI_DRIVER_HEALTH_REPAIR_NOTIFY Notify)
{
  // Attempts are counted, including those that RepairResult makes fail.
  mHealth.Repairs++;
  if (Notify != nullptr) {
    // These two numbers reach the console as "1/2", which the repair test looks for.
    Notify (1, 2);
  }
  // A failed repair leaves the status as it was. A successful one also creates the entry if the
  // pair had none.
  if (!EFI_ERROR (mHealth.RepairResult)) {
    mHealth.Statuses[{ Controller, Child }] = mHealth.RepairedStatus;
  }
  return mHealth.RepairResult;
}

void
InstallHealth ()
{
  // Clears the handle as well, so every installation makes a new one. SetUp calls this, so tests
  // fill in statuses afterwards.
  mHealth = {};
  mHealth.Protocol = { FakeGetHealthStatus, FakeRepair };
  ASSERT_EQ (gBS->InstallProtocolInterface (&mHealth.Handle, &gEfiDriverHealthProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &mHealth.Protocol),
             EFI_SUCCESS);
}

// ---- Setup browser --------------------------------------------------------------------------

struct FAKE_BROWSER {
  EFI_FORM_BROWSER2_PROTOCOL  Protocol;
  // Holds every attempt in order, the refused ones too.
  std::vector<EFI_HII_HANDLE> Shown;
  EFI_HII_HANDLE              Knows = nullptr;   // the one package list holding the form set
  EFI_GUID                    FormSet = {};
};
FAKE_BROWSER mBrowser;

EFI_STATUS EFIAPI
FakeSendForm (const EFI_FORM_BROWSER2_PROTOCOL *, EFI_HII_HANDLE *Handles, UINTN Count, const EFI_GUID *FormSetGuid,
              EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *, EFI_BROWSER_ACTION_REQUEST *)
{
  // The package lists have to be offered one per call, because the answer below depends on the
  // first handle alone.
  EXPECT_EQ (Count, 1u);
  mBrowser.Shown.push_back (Handles[0]);
  mBrowser.FormSet = *FormSetGuid;
  return Handles[0] == mBrowser.Knows ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_HII_HANDLE
AddEmptyPackageList (UINT8 Seed)
{
  // The smallest complete list: a 16-byte GUID and a 4-byte total length, then a 4-byte end
  // package, 24 bytes in all. The zeroed array supplies the upper bytes of both lengths.
  UINT8 List[24] = {};
  // Makes the GUIDs of two lists differ, so that they are separate lists in the database.
  List[0]  = Seed;
  List[16] = sizeof List;
  List[20] = 4;
  List[23] = EFI_HII_PACKAGE_END;
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_EQ (gHiiDatabase->NewPackageList (gHiiDatabase, (EFI_HII_PACKAGE_LIST_HEADER *)List, nullptr, &Handle),
             EFI_SUCCESS);
  return Handle;
}

// ---- A controller whose driver refuses to stop ------------------------------------------------

struct STUBBORN_DRIVER {
  EFI_DRIVER_BINDING_PROTOCOL Binding;
  // Set this before connecting: while it is null the driver accepts no real controller.
  EFI_HANDLE                  Controller = nullptr;
  EFI_STATUS                  StopStatus = EFI_DEVICE_ERROR;
};
STUBBORN_DRIVER mStubborn;

EFI_STATUS EFIAPI
StubbornSupported (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  return Controller == mStubborn.Controller ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
StubbornStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  VOID *Interface = nullptr;
  // Opening BY_DRIVER records this driver as the one managing the controller. Without that record
  // a disconnect would find nothing to stop and would never reach StubbornStop.
  return gBS->OpenProtocol (Controller, &gEfiDevicePathProtocolGuid, &Interface, This->DriverBindingHandle, Controller,
                            EFI_OPEN_PROTOCOL_BY_DRIVER);
}

EFI_STATUS EFIAPI
StubbornStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *)
{
  // Returning early leaves the protocol open, so the controller stays managed and the next
  // disconnect meets the same refusal.
  if (EFI_ERROR (mStubborn.StopStatus)) {
    return mStubborn.StopStatus;
  }
  // Agent and controller must be the same handles as in StubbornStart, or the open record would
  // not be found.
  return gBS->CloseProtocol (Controller, &gEfiDevicePathProtocolGuid, This->DriverBindingHandle, Controller);
}

class BmDriverHealthTest : public BmMachineTest {
protected:
  void SetUp () override
  {
    // The base class has to come first: the two steps after it need a running machine with boot
    // services.
    BmMachineTest::SetUp ();
    InstallHealth ();
    mController = AddDevice (u"PciRoot(0x0)/Pci(0x5,0x0)")->Handle;
  }
  EFI_HANDLE mController = nullptr;
};

TEST_F (BmDriverHealthTest, HealthyDriverIsOneRecordWithoutControllers)
{
  mHealth.WholeStatus = EfiDriverHealthStatusHealthy;
  UINTN Count = 0;
  BmDriverHealthRecord *Records = BmGetAllDriverHealth (&Count);
  ASSERT_EQ (Count, 1u);
  EXPECT_EQ (Records[0].ControllerHandle, nullptr);
  EXPECT_EQ (Records[0].HealthStatus, (UINT32)EfiDriverHealthStatusHealthy);
  // The whole-driver answer was enough, so no controller was asked.
  EXPECT_EQ (mHealth.ControllerQueries, 0u);
  BmFreeDriverHealth (Records, Count);
}

TEST_F (BmDriverHealthTest, UnhealthyDriverIsAskedPerControllerAndChild)
{
  EFI_HANDLE Child = AddDevice (u"PciRoot(0x0)/Pci(0x5,0x0)/Ctrl(0x0)")->Handle;
  mHealth.Statuses[{ mController, nullptr }] = EfiDriverHealthStatusFailed;
  mHealth.Statuses[{ mController, Child }]   = EfiDriverHealthStatusRepairRequired;
  UINTN Count = 0;
  BmDriverHealthRecord *Records = BmGetAllDriverHealth (&Count);
  // Other pairs answer EFI_UNSUPPORTED and leave no record, so just the two table entries remain,
  // the controller before its child.
  ASSERT_EQ (Count, 2u);
  EXPECT_EQ (Records[0].ChildHandle, nullptr);
  EXPECT_EQ (Records[1].ChildHandle, Child);
  EXPECT_EQ (Records[1].HealthStatus, (UINT32)EfiDriverHealthStatusRepairRequired);
  BmFreeDriverHealth (Records, Count);
  // 4 is the value of EfiDriverHealthStatusReconnectRequired.
  EXPECT_EQ (BmDriverHealthStatusText (4), std::u16string (u"Reconnect Required"));
}

TEST_F (BmDriverHealthTest, RepairThenConfigurationThroughTheBrowser)
{
  // The status goes through three stages: repair required, then configuration required once
  // FakeRepair has run, then healthy once the browser has been called twice.
  mHealth.Statuses[{ mController, nullptr }] = EfiDriverHealthStatusRepairRequired;
  mHealth.RepairedStatus = EfiDriverHealthStatusConfigurationRequired;
  mBrowser = {};
  mBrowser.Protocol.SendForm = FakeSendForm;
  EFI_HII_HANDLE First  = AddEmptyPackageList (1);
  EFI_HII_HANDLE Second = AddEmptyPackageList (2);
  // The first list is refused with EFI_NOT_FOUND, which forces the search on to the second.
  mBrowser.Knows = Second;
  EFI_HANDLE Browser = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Browser, &gEfiFormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &mBrowser.Protocol),
             EFI_SUCCESS);
  // The form "configures" the controller.
  mHealth.OnQuery = [this] {
    // Two attempts mean that the second list has been shown. From then on the controller reports
    // healthy, which ends the demand for configuration.
    if (mBrowser.Shown.size () >= 2) {
      mHealth.Statuses[{ mController, nullptr }] = EfiDriverHealthStatusHealthy;
    }
  };
  BmRepairAllControllers (0);
  EXPECT_EQ (mHealth.Repairs, 1u);
  ASSERT_GE (mBrowser.Shown.size (), 2u);
  EXPECT_EQ (mBrowser.Shown[0], First);
  EXPECT_EQ (mBrowser.Shown[1], Second);   // stops at the first that shows the form set
  EXPECT_TRUE (CompareGuid (&mBrowser.FormSet, &BmDriverHealthFormSetGuid));
  std::string Screen;
  for (const std::string &Row : hostfw::ConsoleScreenRows ()) {
    Screen += Row + "\n";
  }
  EXPECT_NE (Screen.find ("[BDS]RepairNotify: 1/2"), std::string::npos) << Screen;
}

TEST_F (BmDriverHealthTest, EndlessReconnectStopsAfterTenLevels)
{
  // Neither a repair nor a hook changes this entry, so each reconnect finds the same demand again
  // and only the depth limit ends it.
  mHealth.Statuses[{ mController, nullptr }] = EfiDriverHealthStatusReconnectRequired;
  BmRepairAllControllers (0);
  EXPECT_NE (DebugLog ().find ("[BmRepairAllControllers:583] Repair failed after 10 retries."), std::string::npos);
}

// A reconnect whose disconnect fails resets once; while the fault stays, later boots only report
// it; once it is gone, the marker goes too.
TEST_F (BmDriverHealthTest, StuckControllerResetsOnlyOnce)
{
  mStubborn = {};
  mStubborn.Controller = mController;
  mStubborn.Binding    = { StubbornSupported, StubbornStart, StubbornStop, 0x10, gImageHandle, nullptr };
  ASSERT_EQ (gBS->InstallProtocolInterface (&mStubborn.Binding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                            EFI_NATIVE_INTERFACE, &mStubborn.Binding),
             EFI_SUCCESS);
  // The driver must already manage the controller, or there would be nothing to refuse the
  // disconnect.
  ASSERT_EQ (gBS->ConnectController (mController, nullptr, nullptr, FALSE), EFI_SUCCESS);
  mHealth.Statuses[{ mController, nullptr }] = EfiDriverHealthStatusReconnectRequired;

  // A reset leaves the call as an exception, so nothing after it runs. The marker found next must
  // have been written before the reset.
  EXPECT_THROW (BmRepairAllControllers (0), hostfw::MachineExitException);
  EXPECT_TRUE (HasVariable (BM_REPAIR_RESET_VARIABLE_NAME, BmHddpVariableGuid));

  // The next boot: the same fault is reported, no reset.
  EXPECT_NO_THROW (BmRepairAllControllers (0));
  // A second call on the same machine plays the next boot: the variable is still there, and so is
  // the driver that will not stop.
  EXPECT_NE (DebugLog ().find ("cannot be disconnected for a reconnect; a reset did not help"), std::string::npos);
  EXPECT_TRUE (HasVariable (BM_REPAIR_RESET_VARIABLE_NAME, BmHddpVariableGuid));

  // The driver lets go now: the reconnect works and the marker is deleted.
  mStubborn.StopStatus = EFI_SUCCESS;
  mHealth.OnQuery = [] {};
  // With the driver as a whole healthy too, this pass asks for no reconnect; the marker has to go
  // all the same.
  mHealth.Statuses[{ mController, nullptr }] = EfiDriverHealthStatusHealthy;
  mHealth.WholeStatus = EfiDriverHealthStatusHealthy;
  EXPECT_NO_THROW (BmRepairAllControllers (0));
  EXPECT_FALSE (HasVariable (BM_REPAIR_RESET_VARIABLE_NAME, BmHddpVariableGuid));
}

TEST_F (BmDriverHealthTest, RebootRequiredResets)
{
  mHealth.Statuses[{ mController, nullptr }] = EfiDriverHealthStatusRebootRequired;
  EXPECT_THROW (BmRepairAllControllers (0), hostfw::MachineExitException);
  // Not a stuck controller: no marker, the next boot resets again.
  EXPECT_FALSE (HasVariable (BM_REPAIR_RESET_VARIABLE_NAME, BmHddpVariableGuid));
  // Unlike the stuck controller, this status resets on every pass, since nothing is remembered
  // between them.
  EXPECT_THROW (BmRepairAllControllers (0), hostfw::MachineExitException);
}

TEST_F (BmDriverHealthTest, ControllerNameFallsBackToTheDevicePath)
{
  // The health driver's handle carries only the health protocol, so it has no name to offer and
  // the controller's path text is used.
  EXPECT_EQ (TakeString (BmGetControllerName (mHealth.Handle, mController, nullptr)), u"PciRoot(0x0)/Pci(0x5,0x0)");
}

}  // namespace
