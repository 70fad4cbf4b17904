// TPL locks, the HOB list, the PCD service, the global-variable reader, and status codes and
// performance entries read back from hostfw's recorders.
#include "HiiTestSupport.h"

#include "core/Core.h"
#include "devices/recorders/Recorders.h"

#include <Guid/ConfigurationTables.h>
#include <Guid/GlobalVariable.h>
#include <Guid/HobList.h>
#include <hii/UefiUtilityLib.h>

#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

using namespace hiitest;

namespace {

bool
SameGuid (const EFI_GUID &First, const EFI_GUID &Second)
{
  return memcmp (&First, &Second, sizeof (EFI_GUID)) == 0;
}

class PlatformServicesTest : public HiiMachineTest {
protected:
  void SetUp () override
  {
    HiiMachineTest::SetUp ();
    hostfw::RecordsClear ();
  }
};

// ---- Locks --------------------------------------------------------------------------------------

TEST_F (PlatformServicesTest, LockRaisesTheTplUntilReleased)
{
  TplLock Lock = TPL_LOCK_INIT (TPL_NOTIFY);
  EXPECT_EQ (Lock.Tpl, (EFI_TPL)TPL_NOTIFY);
  EXPECT_EQ (Lock.OwnerTpl, (EFI_TPL)TPL_APPLICATION);
  EXPECT_EQ (Lock.Lock, EfiLockReleased);

  ASSERT_EQ (hostfw::CurrentTpl (), (EFI_TPL)TPL_APPLICATION);
  TplLockAcquire (&Lock);
  EXPECT_EQ (hostfw::CurrentTpl (), (EFI_TPL)TPL_NOTIFY);
  EXPECT_EQ (Lock.Lock, EfiLockAcquired);
  EXPECT_EQ (Lock.OwnerTpl, (EFI_TPL)TPL_APPLICATION);

  // A second lock taken meanwhile saves the notify level and gives it back.
  TplLock Inner = TPL_LOCK_INIT (TPL_NOTIFY);
  TplLockAcquire (&Inner);
  EXPECT_EQ (Inner.OwnerTpl, (EFI_TPL)TPL_NOTIFY);
  TplLockRelease (&Inner);
  EXPECT_EQ (hostfw::CurrentTpl (), (EFI_TPL)TPL_NOTIFY);

  TplLockRelease (&Lock);
  EXPECT_EQ (hostfw::CurrentTpl (), (EFI_TPL)TPL_APPLICATION);
  EXPECT_EQ (Lock.Lock, EfiLockReleased);
}

TEST_F (PlatformServicesTest, EmptyNotifyServesAsAnEventsFunction)
{
  EFI_EVENT Event = nullptr;
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, EmptyEventNotify, nullptr, &Event), EFI_SUCCESS);
  EXPECT_EQ (gBS->SignalEvent (Event), EFI_SUCCESS);
  EXPECT_EQ (gBS->CloseEvent (Event), EFI_SUCCESS);
}

// ---- Variables, HOBs, PCD -----------------------------------------------------------------------

TEST_F (PlatformServicesTest, GlobalVariablesAreRead)
{
  SetPlatformLanguage ("fr-FR");
  VOID *Value = nullptr;
  UINTN Size  = 0;
  ASSERT_EQ (ReadGlobalVariable (u"PlatformLang", &Value, &Size), EFI_SUCCESS);
  EXPECT_EQ (Size, 6u);
  EXPECT_STREQ ((const char *)Value, "fr-FR");
  FreePool (Value);
  Value = (VOID *)1;
  EXPECT_EQ (ReadGlobalVariable (u"NoSuchVariable", &Value), EFI_NOT_FOUND);
  EXPECT_EQ (Value, nullptr);
}

TEST_F (PlatformServicesTest, HobListStartsWithTheHandOff)
{
  VOID *Table = nullptr;
  ASSERT_EQ (EfiLibGetConfigurationTable (&gEfiHobListGuid, &Table), EFI_SUCCESS);
  VOID *First = HobListStart ();
  EXPECT_EQ (First, Table);
  EXPECT_EQ (((EFI_HOB_GENERIC_HEADER *)First)->HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ (HobListStart (), First);
}

UINT16 EFIAPI
PcdGet16 (UINTN TokenNumber)
{
  return TokenNumber == 1 ? 5 : 0;
}

TEST_F (PlatformServicesTest, PcdServiceIsLocatedOnceAndKept)
{
  PCD_PROTOCOL Pcd = {};
  Pcd.TokenGet16   = PcdGet16;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gPcdProtocolGuid, EFI_NATIVE_INTERFACE, &Pcd), EFI_SUCCESS);
  PCD_PROTOCOL *Service = PcdLocateService ();
  EXPECT_EQ (Service, &Pcd);
  EXPECT_EQ (Service->TokenGet16 (1), 5);
  // Kept: gone from the handle database, still the same pointer.
  ASSERT_EQ (gBS->UninstallProtocolInterface (Handle, &gPcdProtocolGuid, &Pcd), EFI_SUCCESS);
  EXPECT_EQ (PcdLocateService (), &Pcd);
}

// ---- Status codes -------------------------------------------------------------------------------

TEST_F (PlatformServicesTest, ProgressCodesCarryTheCallerAndNoData)
{
  ASSERT_EQ (StatusCodeProgress (0x03051006), EFI_SUCCESS);
  const std::vector<hostfw::StatusCodeRecord> &Records = hostfw::StatusCodeRecords ();
  ASSERT_EQ (Records.size (), 1u);
  EXPECT_EQ (Records[0].Type, (UINT32)EFI_PROGRESS_CODE);
  EXPECT_EQ (Records[0].Value, 0x03051006u);
  EXPECT_EQ (Records[0].Instance, 0u);
  ASSERT_TRUE (Records[0].HasCallerId);
  EXPECT_TRUE (SameGuid (Records[0].CallerId, TalvaneFileGuid));
  EXPECT_FALSE (Records[0].HasData);
}

TEST_F (PlatformServicesTest, DataGoesBehindItsHeader)
{
  EFI_GUID DataType = { 0x9A4E9246, 0xD553, 0x11D5, { 0x87, 0xE2, 0x00, 0x06, 0x29, 0x45, 0xC3, 0xB9 } };
  std::vector<UINT8> Small = { 1, 2, 3 };
  std::vector<UINT8> Edge (492, 0x5A);     // the largest that fits the buffer on the stack
  std::vector<UINT8> Large (1000, 0xA5);   // pool memory
  ASSERT_EQ (StatusCodeReportWithData (EFI_ERROR_CODE | EFI_ERROR_MINOR, 0x0305800F, nullptr, Small.data (), 3),
             EFI_SUCCESS);
  ASSERT_EQ (StatusCodeReportWithData (EFI_DEBUG_CODE, 7, &DataType, Edge.data (), Edge.size ()), EFI_SUCCESS);
  ASSERT_EQ (StatusCodeReportWithData (EFI_PROGRESS_CODE, 8, &DataType, Large.data (), Large.size ()), EFI_SUCCESS);

  const std::vector<hostfw::StatusCodeRecord> &Records = hostfw::StatusCodeRecords ();
  ASSERT_EQ (Records.size (), 3u);
  EXPECT_EQ (Records[0].Type, (UINT32)(EFI_ERROR_CODE | EFI_ERROR_MINOR));
  EXPECT_TRUE (SameGuid (Records[0].CallerId, TalvaneFileGuid));
  ASSERT_TRUE (Records[0].HasData);
  EXPECT_TRUE (SameGuid (Records[0].DataType, gEfiStatusCodeSpecificDataGuid));
  EXPECT_EQ (Records[0].Data, Small);
  EXPECT_TRUE (SameGuid (Records[1].DataType, DataType));
  EXPECT_EQ (Records[1].Data, Edge);
  EXPECT_EQ (Records[2].Data, Large);
}

TEST_F (PlatformServicesTest, StatusCodesThatCannotBeReported)
{
  std::vector<UINT8> Large (1000, 0xA5);
  std::vector<UINT8> Huge (0x10000, 0);
  // No such class of code.
  EXPECT_EQ (StatusCodeReportWithData (0x05, 1, nullptr, Large.data (), 4), EFI_UNSUPPORTED);
  // Above TPL_NOTIFY pool memory is not asked for.
  EFI_TPL Old = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  EFI_STATUS Status = StatusCodeReportWithData (EFI_ERROR_CODE, 1, nullptr, Large.data (), Large.size ());
  gBS->RestoreTPL (Old);
  EXPECT_EQ (Status, EFI_OUT_OF_RESOURCES);
  // More than the header's 16-bit size can tell.
  EXPECT_EQ (StatusCodeReportWithData (EFI_ERROR_CODE, 1, nullptr, Huge.data (), Huge.size ()), EFI_INVALID_PARAMETER);
  EXPECT_TRUE (hostfw::StatusCodeRecords ().empty ());
}

TEST (StatusCodeWithoutRecorderTest, AbsentProtocolIsTriedAgain)
{
  StartMachine ();
  // Only this machine: the recorders' protocols removed, then put back.
  VOID *Interface = nullptr;
  ASSERT_EQ (gBS->LocateProtocol (&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  EFI_HANDLE Handle = nullptr;
  UINTN      Size   = sizeof (Handle);
  ASSERT_EQ (gBS->LocateHandle (ByProtocol, &gEfiStatusCodeRuntimeProtocolGuid, nullptr, &Size, &Handle), EFI_SUCCESS);
  ASSERT_EQ (gBS->UninstallProtocolInterface (Handle, &gEfiStatusCodeRuntimeProtocolGuid, Interface), EFI_SUCCESS);
  UINT8 Byte = 1;
  EXPECT_EQ (StatusCodeProgress (1), EFI_UNSUPPORTED);
  EXPECT_EQ (StatusCodeReportWithData (EFI_ERROR_CODE, 2, nullptr, &Byte, 1), EFI_UNSUPPORTED);
  ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiStatusCodeRuntimeProtocolGuid, EFI_NATIVE_INTERFACE, Interface),
             EFI_SUCCESS);
  EXPECT_EQ (StatusCodeProgress (3), EFI_SUCCESS);
  ASSERT_EQ (hostfw::StatusCodeRecords ().size (), 1u);
  EXPECT_EQ (hostfw::StatusCodeRecords ()[0].Value, 3u);

  // The same for the performance measurement protocol.
  ASSERT_EQ (gBS->LocateProtocol (&gPerformanceMeasurementProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  Size = sizeof (Handle);
  ASSERT_EQ (gBS->LocateHandle (ByProtocol, &gPerformanceMeasurementProtocolGuid, nullptr, &Size, &Handle), EFI_SUCCESS);
  ASSERT_EQ (gBS->UninstallProtocolInterface (Handle, &gPerformanceMeasurementProtocolGuid, Interface), EFI_SUCCESS);
  EXPECT_EQ (PerfLocateService (), EFI_NOT_FOUND);
  EXPECT_EQ (PerfLogMeasurement ("Token", 1), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (PerfLogBootAttempt (gImageHandle, 1), EFI_NOT_FOUND);
  ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gPerformanceMeasurementProtocolGuid, EFI_NATIVE_INTERFACE,
                                            Interface),
             EFI_SUCCESS);
  EXPECT_EQ (PerfLocateService (), EFI_SUCCESS);
  EXPECT_EQ (hostfw::PerformanceRecords ().size (), 0u);
  StopMachine ();
}

// ---- Performance ----------------------------------------------------------------------------------

TEST_F (PlatformServicesTest, PerformanceEntriesAreLogged)
{
  EXPECT_TRUE (PerfMeasurementEnabled ());
  EXPECT_EQ (PerfLocateService (), EFI_SUCCESS);
  ASSERT_EQ (PerfLogMeasurement ("Connect", 7), EFI_SUCCESS);
  ASSERT_EQ (PerfLogBootAttempt (gImageHandle, 0x0003), EFI_SUCCESS);

  const std::vector<hostfw::PerformanceRecord> &Records = hostfw::PerformanceRecords ();
  ASSERT_EQ (Records.size (), 2u);
  EXPECT_FALSE (Records[0].CallerIsHandle);
  EXPECT_TRUE (SameGuid (Records[0].CallerGuid, TalvaneFileGuid));
  EXPECT_FALSE (Records[0].HasGuid);
  EXPECT_EQ (Records[0].String, "Connect");
  EXPECT_EQ (Records[0].Address, 0u);
  EXPECT_EQ (Records[0].Identifier, 7u);
  EXPECT_EQ (Records[0].Attribute, PerfEntry);

  EXPECT_TRUE (Records[1].CallerIsHandle);
  EXPECT_EQ (Records[1].CallerIdentifier, gImageHandle);
  EXPECT_EQ (Records[1].String, "BdsAttempt");
  EXPECT_EQ (Records[1].Identifier, 3u);
  EXPECT_EQ (Records[1].Attribute, PerfEndEntry);
}

using PlatformServicesDeathTest = PlatformServicesTest;

TEST_F (PlatformServicesDeathTest, MisuseIsAnAssertion)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  TplLock Lock = TPL_LOCK_INIT (TPL_CALLBACK);
  EXPECT_EXIT (TplLockRelease (&Lock), ::testing::ExitedWithCode (3), "Lock->Lock == EfiLockAcquired");
  EXPECT_EXIT ({
    TplLockAcquire (&Lock);
    TplLockAcquire (&Lock);
  }, ::testing::ExitedWithCode (3), "Lock->Lock == EfiLockReleased");
  EXPECT_EXIT (PcdLocateService (), ::testing::ExitedWithCode (3), "mPcd != \\(\\(void \\*\\) 0\\)");
  UINT8 Byte = 0;
  EXPECT_EXIT (StatusCodeReportWithData (EFI_ERROR_CODE, 1, nullptr, nullptr, 4), ::testing::ExitedWithCode (3),
               "ASSERT");
  EXPECT_EXIT (StatusCodeReportWithData (EFI_ERROR_CODE, 1, nullptr, &Byte, 0), ::testing::ExitedWithCode (3),
               "ASSERT");
}

}  // namespace
