// Stall, watchdog, monotonic count, CRC-32 and the memory helpers of hostfw's core.
#include "core/Core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace hostfw;

namespace {

constexpr UINT64 kSecond = 10000000;   // 100 ns units

class MiscTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    ClockInitialize (ClockMode::Virtual);
    MemoryInitialize ();
    EventInitialize ();
  }

  void TearDown () override
  {
    SetExitThrows (false);
    EventTeardown ();
    MemoryTeardown ();
  }
};

TEST_F (MiscTest, StallAdvancesTheVirtualClockExactly)
{
  UINT64 Start = ClockNow ();
  EXPECT_EQ (CoreStall (0), EFI_SUCCESS);
  EXPECT_EQ (ClockNow (), Start);
  EXPECT_EQ (CoreStall (1), EFI_SUCCESS);
  EXPECT_EQ (ClockNow (), Start + 10);
  EXPECT_EQ (CoreStall (3 * 1000 * 1000), EFI_SUCCESS);
  EXPECT_EQ (ClockNow (), Start + 10 + 3 * kSecond);
}

TEST_F (MiscTest, StallOnTheRealClockWaits)
{
  ClockInitialize (ClockMode::Real);
  UINT64 Start = ClockNow ();
  EXPECT_EQ (CoreStall (2000), EFI_SUCCESS);
  EXPECT_GE (ClockNow () - Start, 20000u);
}

TEST_F (MiscTest, WatchdogFiresAfterItsTimeout)
{
  SetExitThrows (true);
  CHAR16 Text[] = u"stuck in test";
  ASSERT_EQ (CoreSetWatchdogTimer (2, 0x10001, sizeof (Text), Text), EFI_SUCCESS);
  EXPECT_EQ (CoreStall (1500 * 1000), EFI_SUCCESS);
  try {
    CoreStall (1000 * 1000);
    ADD_FAILURE () << "the watchdog did not fire";
  } catch (const MachineExitException &Exit) {
    EXPECT_EQ (Exit.Code, ExitFatal);
    EXPECT_NE (Exit.Message.find ("watchdog"), std::string::npos) << Exit.Message;
    EXPECT_NE (Exit.Message.find ("stuck in test"), std::string::npos) << Exit.Message;
    EXPECT_NE (Exit.Message.find ("0x10001"), std::string::npos) << Exit.Message;
  }
  EXPECT_EQ (ClockNow (), 2 * kSecond);   // fired at its deadline, not at the end of the stall
}

TEST_F (MiscTest, WatchdogIsResetAndDisabled)
{
  SetExitThrows (true);
  ASSERT_EQ (CoreSetWatchdogTimer (2, 0x10000, 0, nullptr), EFI_SUCCESS);
  CoreStall (1500 * 1000);
  ASSERT_EQ (CoreSetWatchdogTimer (2, 0x10000, 0, nullptr), EFI_SUCCESS);   // restarts the count
  CoreStall (1500 * 1000);
  EXPECT_EQ (CoreSetWatchdogTimer (0, 0, 0, nullptr), EFI_SUCCESS);         // off; the code is moot
  EXPECT_NO_THROW (CoreStall (10 * 1000 * 1000));
}

TEST_F (MiscTest, WatchdogCodesOfTheFirmwareAreReserved)
{
  // hostfw itself may use the firmware's codes; an image may not.
  EFI_STATUS Status = CoreSetWatchdogTimer (300, 0x0000, 0, nullptr);
  EXPECT_EQ (Status, CurrentImage () == FirmwareImage () ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreSetWatchdogTimer (300, 0x10000, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ (CoreSetWatchdogTimer (0, 0, 0, nullptr), EFI_SUCCESS);
}

TEST_F (MiscTest, MonotonicCount)
{
  UINT64 First = 0, Second = 0;
  EXPECT_EQ (CoreGetNextMonotonicCount (nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreGetNextHighMonotonicCount (nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ (CoreGetNextMonotonicCount (&First), EFI_SUCCESS);
  ASSERT_EQ (CoreGetNextMonotonicCount (&Second), EFI_SUCCESS);
  EXPECT_EQ (Second, First + 1);

  UINT32 High = 0;
  ASSERT_EQ (CoreGetNextHighMonotonicCount (&High), EFI_SUCCESS);
  EXPECT_EQ (High, (UINT32)(Second >> 32) + 1);
  UINT64 Third = 0;
  ASSERT_EQ (CoreGetNextMonotonicCount (&Third), EFI_SUCCESS);
  EXPECT_EQ (Third >> 32, High);
  EXPECT_GT (Third, Second);
}

TEST_F (MiscTest, Crc32)
{
  struct Case {
    const char *Text;
    UINT32      Expected;
  } const Cases[] = {
    { "123456789",                                   0xCBF43926 },
    { "a",                                           0xE8B7BE43 },
    { "The quick brown fox jumps over the lazy dog", 0x414FA339 },
  };
  for (const Case &Row : Cases) {
    UINT32 Value = 0;
    EXPECT_EQ (CoreCalculateCrc32 ((VOID *)Row.Text, strlen (Row.Text), &Value), EFI_SUCCESS);
    EXPECT_EQ (Value, Row.Expected) << Row.Text;
    EXPECT_EQ (Crc32 (Row.Text, strlen (Row.Text)), Row.Expected) << Row.Text;
  }
  EXPECT_EQ (Crc32 ("", 0), 0u);
  UINT32 Value = 0x1234;
  char Byte = 'x';
  EXPECT_EQ (CoreCalculateCrc32 (nullptr, 1, &Value), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreCalculateCrc32 (&Byte, 0, &Value), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreCalculateCrc32 (&Byte, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Value, 0x1234u);
}

TEST_F (MiscTest, CopyMemHandlesOverlapAndSetMemFills)
{
  char Forward[] = "abcdefghij";
  CoreCopyMem (Forward + 2, Forward, 6);
  EXPECT_STREQ (Forward, "ababcdefij");
  char Backward[] = "abcdefghij";
  CoreCopyMem (Backward, Backward + 3, 7);
  EXPECT_STREQ (Backward, "defghijhij");

  char Buffer[8] = "1234567";
  CoreSetMem (Buffer + 1, 5, 'z');
  EXPECT_STREQ (Buffer, "1zzzzz7");
  CoreSetMem (Buffer, 0, 'q');
  CoreCopyMem (Buffer, Buffer + 1, 0);
  EXPECT_STREQ (Buffer, "1zzzzz7");

  // A NULL buffer is reported, never followed.
  testing::internal::CaptureStderr ();
  CoreCopyMem (nullptr, Buffer, 4);
  CoreSetMem (nullptr, 4, 0);
  std::string Log = testing::internal::GetCapturedStderr ();
  EXPECT_NE (Log.find ("CopyMem"), std::string::npos) << Log;
  EXPECT_NE (Log.find ("SetMem"), std::string::npos) << Log;
}

}  // namespace
