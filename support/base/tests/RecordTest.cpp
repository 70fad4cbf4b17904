// The checked container-of, and the programming-error checks that must stop the image.
#include <gtest/gtest.h>

#include <functional>

#include <support/base/BaseLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// The base library's debug report may name the image.
const CHAR8 *const gEfiCallerBaseName = "FwBaseTest";

namespace {

struct TEST_INTERFACE {
  UINT64 Revision;
};

struct TEST_RECORD {
  static constexpr UINT32 SIGNATURE = SIGNATURE_32 ('T', 's', 'R', 'c');
  UINT32         Signature;
  UINT8          Padding[13];   // puts the interface at an offset that is neither 0 nor 8
  TEST_INTERFACE First;
  TEST_INTERFACE Second;
};

TEST (RecordTest, FindsTheRecordFromEitherMember)
{
  TEST_RECORD Record = {};
  Record.Signature   = TEST_RECORD::SIGNATURE;
  EXPECT_EQ (RecordFromInterface<&TEST_RECORD::First> (&Record.First), &Record);
  EXPECT_EQ (RecordFromInterface<&TEST_RECORD::Second> (&Record.Second), &Record);
  EXPECT_EQ (RecordFromInterface<&TEST_RECORD::Second> (nullptr), nullptr);
}

// Each of these is a caller's programming error: the image must stop (a failed assertion ends
// in CpuDeadLoop, which traps outside hostfw), never carry on with a bad pointer or value.
struct DEATH_CASE {
  const char           *Name;
  std::function<void ()> Call;
};

TEST (RecordDeathTest, ProgrammingErrorsStop)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  static TEST_RECORD Freed = {};   // a record whose signature was cleared when it was freed
  static TEST_RECORD Foreign = {};
  Foreign.Signature = SIGNATURE_32 ('O', 't', 'h', 'r');
  static LIST_ENTRY EmptyHead;
  InitializeListHead (&EmptyHead);

  const DEATH_CASE Cases[] = {
    { "freed record",    [] { RecordFromInterface<&TEST_RECORD::First> (&Freed.First); } },
    { "foreign record",  [] { RecordFromInterface<&TEST_RECORD::Second> (&Foreign.Second); } },
    { "remove the head of an empty list", [] { RemoveEntryList (&EmptyHead); } },
    { "shift by 64",     [] { LShiftU64 (1, 64); } },
    { "divide by zero",  [] { DivU64x32 (1, 0); } },
    { "signed quotient out of range", [] { DivS64x64Remainder (-MAX_INT64 - 1, -1, nullptr); } },
    { "length of NULL",  [] { StrLen (nullptr); } },
  };
  for (const DEATH_CASE &Case : Cases) {
    EXPECT_DEATH (Case.Call (), "") << Case.Name;
  }
}

}  // namespace
