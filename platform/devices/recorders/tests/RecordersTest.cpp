// The recorders: calls through the located protocols come back as records.
#include "devices/Devices.h"
#include "devices/recorders/Recorders.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace hostfw;

namespace {

// Drives the recorders through the protocol pointers that the core's lookup returns, so that both
// the installation and the recording are exercised. Results are read back with StatusCodeRecords,
// PerformanceRecords and RecordsDropped, which take no instance: the tests share that state and
// depend on the fixture starting a new boot for each of them. The order is initialize, install,
// locate, call, then tear down.
EFI_GUID mCaller   = { 0x462CAA21, 0x7614, 0x4503, { 0x83, 0x6E, 0x8A, 0xB6, 0xF4, 0x66, 0x23, 0x31 } };
EFI_GUID mDataType = { 0x9A4E9246, 0xD553, 0x11D5, { 0x87, 0xE2, 0x00, 0x06, 0x29, 0x45, 0xC3, 0xB9 } };

class RecordersTest : public ::testing::Test {
protected:
  EFI_STATUS_CODE_PROTOCOL         *StatusCode  = nullptr;
  PERFORMANCE_MEASUREMENT_PROTOCOL *Performance = nullptr;

  void SetUp () override
  {
    Options Opts;
    Opts.Strict = true;
    Opts.Clock  = ClockMode::Virtual;
    CoreInitialize (Opts);
    RecordersInstall ();
    // A failed ASSERT in SetUp keeps the test body from running, so the tests use both pointers
    // without a null check.
    ASSERT_EQ (CoreLocateProtocol (&gEfiStatusCodeRuntimeProtocolGuid, nullptr, (VOID **)&StatusCode), EFI_SUCCESS);
    ASSERT_EQ (CoreLocateProtocol (&gPerformanceMeasurementProtocolGuid, nullptr, (VOID **)&Performance), EFI_SUCCESS);
  }

  void TearDown () override { CoreTeardown (); }
};

TEST_F (RecordersTest, StatusCodesAreRecordedWithTheirData)
{
  ASSERT_EQ (StatusCode->ReportStatusCode (EFI_PROGRESS_CODE, 0x03051006, 0, &mCaller, nullptr), EFI_SUCCESS);
  // The payload has to lie directly behind the header, because the recorder takes the Size bytes
  // that follow it. Size is 3, the payload alone without the header.
  struct {
    EFI_STATUS_CODE_DATA Header;
    UINT8                Bytes[3];
  } Data = { { sizeof (EFI_STATUS_CODE_DATA), 3, mDataType }, { 7, 8, 9 } };
  ASSERT_EQ (StatusCode->ReportStatusCode (EFI_ERROR_CODE | EFI_ERROR_MINOR, 0x0305800F, 2, nullptr, &Data.Header),
             EFI_SUCCESS);

  const std::vector<StatusCodeRecord> &Records = StatusCodeRecords ();
  // This has to be fatal: with fewer than two records, the indexing below would run out of bounds.
  ASSERT_EQ (Records.size (), 2u);
  EXPECT_EQ (Records[0].Type, (UINT32)EFI_PROGRESS_CODE);
  EXPECT_EQ (Records[0].Value, 0x03051006u);
  EXPECT_TRUE (Records[0].HasCallerId);
  EXPECT_EQ (memcmp (&Records[0].CallerId, &mCaller, sizeof (EFI_GUID)), 0);
  EXPECT_FALSE (Records[0].HasData);
  EXPECT_EQ (Records[1].Type, (UINT32)(EFI_ERROR_CODE | EFI_ERROR_MINOR));
  EXPECT_EQ (Records[1].Instance, 2u);
  EXPECT_FALSE (Records[1].HasCallerId);
  ASSERT_TRUE (Records[1].HasData);
  EXPECT_EQ (memcmp (&Records[1].DataType, &mDataType, sizeof (EFI_GUID)), 0);
  EXPECT_EQ (Records[1].Data, (std::vector<UINT8>{ 7, 8, 9 }));
}

TEST_F (RecordersTest, PerformanceEntriesAreRecorded)
{
  // A handle and a pointer to a GUID arrive through the same untyped CallerIdentifier, and the
  // recorder has to tell them apart.
  EFI_HANDLE Handle = FirmwareImage ();
  ASSERT_EQ (Performance->CreatePerformanceMeasurement (&mCaller, nullptr, "BdsAttempt", 0, 0, 3, PerfEntry),
             EFI_SUCCESS);
  ASSERT_EQ (Performance->CreatePerformanceMeasurement (Handle, &mDataType, nullptr, 1234, 0x4000, 1, PerfStartEntry),
             EFI_SUCCESS);
  // Rejected calls must leave no record: four calls are made in this test, and the size check
  // below expects 2.
  EXPECT_EQ (Performance->CreatePerformanceMeasurement (nullptr, nullptr, "x", 0, 0, 0, PerfEntry), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Performance->CreatePerformanceMeasurement (&mCaller, nullptr, "x", 0, 0, 0, (PERF_MEASUREMENT_ATTRIBUTE)3),
             EFI_INVALID_PARAMETER);

  const std::vector<PerformanceRecord> &Records = PerformanceRecords ();
  ASSERT_EQ (Records.size (), 2u);
  EXPECT_FALSE (Records[0].CallerIsHandle);
  EXPECT_EQ (memcmp (&Records[0].CallerGuid, &mCaller, sizeof (EFI_GUID)), 0);
  EXPECT_EQ (Records[0].String, "BdsAttempt");
  EXPECT_EQ (Records[0].Identifier, 3u);
  EXPECT_EQ (Records[0].Attribute, PerfEntry);
  EXPECT_FALSE (Records[0].HasGuid);
  EXPECT_TRUE (Records[1].CallerIsHandle);
  EXPECT_EQ (Records[1].CallerIdentifier, Handle);
  EXPECT_TRUE (Records[1].HasGuid);
  EXPECT_EQ (Records[1].TimeStamp, 1234u);
  EXPECT_EQ (Records[1].Address, 0x4000u);
  EXPECT_EQ (Records[1].Attribute, PerfStartEntry);
}

TEST_F (RecordersTest, RecordsBelongToOneBootAndAreBounded)
{
  // With the limit at 10000 this makes 10005 calls: the first 10000 are recorded and the last 5
  // only raise the dropped count.
  for (size_t Index = 0; Index < kMaxRecords + 5; Index++) {
    StatusCode->ReportStatusCode (EFI_PROGRESS_CODE, (UINT32)Index, 0, nullptr, nullptr);
  }
  EXPECT_EQ (StatusCodeRecords ().size (), kMaxRecords);
  EXPECT_EQ (RecordsDropped (), 5u);
  // Ends the boot that SetUp began; the fixture's TearDown ends the second one. StatusCode and
  // Performance were located in the first boot, so they must not be used from here on.
  CoreTeardown ();
  Options Opts;
  Opts.Strict = true;
  CoreInitialize (Opts);
  RecordersInstall ();
  EXPECT_TRUE (StatusCodeRecords ().empty ());
  EXPECT_EQ (RecordsDropped (), 0u);
}

}  // namespace
