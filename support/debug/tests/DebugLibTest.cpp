// The debug log and the assertion report, over a PL011 register model behind a fake host
// services table (the image's MMIO path: IoLib -> HostServices).
#include <support/DebugLib.h>
#include <Host/HostAbi.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// The assertion reports expected below carry this name in brackets after the word ASSERT.
const CHAR8 *const gEfiCallerBaseName = "DebugLibTest";

namespace {

constexpr UINT64 kBase = FW_DEBUG_PORT_BASE;

enum : UINT32 { Dr = 0x000, Ecr = 0x004, Fr = 0x018, Ibrd = 0x024, Fbrd = 0x028, LcrH = 0x02C, Cr = 0x030 };

struct ACCESS {
  bool   Write;
  UINT32 Offset;
  UINT32 Width;
  UINT64 Value;
  // Lets whole access lists be compared with EXPECT_EQ; Width takes part, so a store of the right
  // value with the wrong size is a mismatch.
  bool operator== (const ACCESS &Other) const
  {
    return Write == Other.Write && Offset == Other.Offset && Width == Other.Width && Value == Other.Value;
  }
};

// googletest finds this operator by the argument's type and uses it to print a mismatch; a 4-byte
// write of 0x301 to Cr reads "write 30/4=301".
std::ostream &
operator<< (std::ostream &Stream, const ACCESS &Access)
{
  return Stream << (Access.Write ? "write " : "read ") << std::hex << Access.Offset << "/" << Access.Width << "="
                << Access.Value;
}

// The PL011 as the debug log sees it: registers, a transmit FIFO that can be held full or busy
// for a number of flag reads, and every access in order.
struct UART_MODEL {
  std::map<UINT32, UINT32> Registers;
  std::vector<ACCESS>      Accesses;
  std::string              Transmitted;
  UINT32                   FullReads = 0;   // flag reads that still report the FIFO full
  UINT32                   BusyReads = 0;   // flag reads that still report the FIFO not empty

  // A flag read is computed from the two counters and uses up one count of each, so polling moves
  // the model forward without a clock. With FullReads 1 and BusyReads 2, three reads of Fr give
  // BIT5, then 0, then BIT7.
  UINT64
  Read (UINT32 Offset, UINT32 Width)
  {
    UINT64 Value = 0;
    if (Offset == Fr) {
      Value = 0;
      if (FullReads > 0) {
        FullReads--;
        Value |= BIT5;
      }
      if (BusyReads > 0) {
        BusyReads--;
      } else {
        Value |= BIT7;
      }
    } else {
      // A register that was not set before reads as 0, because the map's index operator adds a
      // zero entry.
      Value = Registers[Offset];
    }
    Accesses.push_back ({ false, Offset, Width, Value });
    return Value;
  }

  void
  Write (UINT32 Offset, UINT32 Width, UINT64 Value)
  {
    Accesses.push_back ({ true, Offset, Width, Value });
    // Data bytes are collected as text and never stored as a register, so Transmitted holds
    // exactly what went out, in order.
    if (Offset == Dr) {
      Transmitted += (char)Value;
    } else {
      Registers[Offset] = (UINT32)Value;
    }
  }

  std::vector<ACCESS>
  Writes () const
  {
    std::vector<ACCESS> Result;
    for (const ACCESS &Access : Accesses) {
      if (Access.Write) {
        Result.push_back (Access);
      }
    }
    return Result;
  }
};

// The host callbacks get no context argument, so the model and the jump target are reached through
// globals; SetUp points mUart at the fixture's own model before each test.
UART_MODEL   *mUart;
std::jmp_buf  mDeadLoopExit;
bool          mDeadLoopReached;

// Turns an absolute address into a register offset within the 4 KiB window at kBase: kBase + 0x18
// becomes a read of Fr.
UINT64 EFIAPI
FakeMmioRead (UINT64 Address, UINT32 Width)
{
  EXPECT_GE (Address, kBase);
  EXPECT_LT (Address, kBase + 0x1000);
  return mUart->Read ((UINT32)(Address - kBase), Width);
}

VOID EFIAPI
FakeMmioWrite (UINT64 Address, UINT32 Width, UINT64 Value)
{
  EXPECT_GE (Address, kBase);
  EXPECT_LT (Address, kBase + 0x1000);
  mUart->Write ((UINT32)(Address - kBase), Width, Value);
}

// Stands in for a loop that never returns: it jumps back to the setjmp in EXPECT_DEAD_LOOP, so
// code after a failed assertion does not run. The flag is set first because the jump leaves the
// function.
VOID EFIAPI
FakeDeadLoop (EFI_HANDLE ImageHandle)
{
  mDeadLoopReached = true;
  std::longjmp (mDeadLoopExit, 1);
}

class DebugLibTest : public ::testing::Test {
protected:
  // Builds the chain by which the services are found: gST, its single configuration table entry,
  // the GUID in that entry, then the table with its signature and revision. All parts are fixture
  // members, so they live as long as the test body.
  void
  SetUp () override
  {
    mUart            = &Uart;
    mDeadLoopReached = false;
    Services.Signature = HOST_SERVICES_TABLE_SIGNATURE;
    Services.Revision  = HOST_SERVICES_TABLE_REVISION;
    Services.MmioRead  = FakeMmioRead;
    Services.MmioWrite = FakeMmioWrite;
    Services.DeadLoop  = FakeDeadLoop;
    Entry.VendorGuid   = gHostServicesTableGuid;
    Entry.VendorTable  = &Services;
    std::memset (&System, 0, sizeof (System));
    System.NumberOfTableEntries = 1;
    System.ConfigurationTable   = &Entry;
    gST                         = &System;
  }

  // The system table is a member of the fixture; clearing gST keeps the pointer from outliving it.
  void TearDown () override { gST = nullptr; }

  // The port as Pl011UartInitialize leaves it.
  void
  SetUpPort ()
  {
    // Assigning the map replaces every register, so values changed by an earlier step of the same
    // test are gone.
    Uart.Registers = { { Cr, 0x301 }, { LcrH, 0x70 }, { Ibrd, 13 }, { Fbrd, 1 } };
  }

  UART_MODEL              Uart;
  HOST_SERVICES_TABLE     Services = {};
  EFI_CONFIGURATION_TABLE Entry    = {};
  EFI_SYSTEM_TABLE        System   = {};
};

// Runs Code, which must end in the dead loop after an assertion report.
#define EXPECT_DEAD_LOOP(Code)                 \
  do {                                         \
    if (setjmp (mDeadLoopExit) == 0) {         \
      Code;                                    \
    }                                          \
    EXPECT_TRUE (mDeadLoopReached);            \
  } while (0)

// The order is part of the expectation: Cr is cleared first and gets its working value last, so
// the other registers change while it is 0. LcrH follows the two divisor registers because a PL011
// takes up new divisors with the write to LcrH.
const std::vector<ACCESS> kSetUpWrites = {
  { true, Cr, 4, 0 },    { true, Ibrd, 4, 13 }, { true, Fbrd, 4, 1 },
  { true, LcrH, 4, 0x70 }, { true, Ecr, 4, 0 },   { true, Cr, 4, 0x301 },
};

TEST_F (DebugLibTest, SetUpProgramsAResetPortAfterTheFifoDrains)
{
  Uart.Registers = { { Cr, 0x300 } };   // the PL011's reset state
  // Three flag reads show a busy FIFO, so the fourth is the first to carry BIT7 and only then may
  // a write follow.
  Uart.BusyReads = 3;
  EXPECT_EQ (Pl011UartInitialize (), EFI_SUCCESS);
  EXPECT_EQ (Uart.Writes (), kSetUpWrites);
  // No write before the flag register reported an empty FIFO.
  size_t FirstWrite = 0;
  while (!Uart.Accesses[FirstWrite].Write) {
    FirstWrite++;
  }
  ASSERT_GT (FirstWrite, 0u);
  // The access just before the first write must be the flag read that ended the wait.
  const ACCESS &Last = Uart.Accesses[FirstWrite - 1];
  EXPECT_EQ (Last.Offset, (UINT32)Fr);
  EXPECT_NE (Last.Value & BIT7, 0u);
  EXPECT_EQ (Uart.BusyReads, 0u);
}

TEST_F (DebugLibTest, SetUpLeavesAPortAlreadySetUpAlone)
{
  SetUpPort ();
  Uart.BusyReads = 1000;   // a drain wait would be seen
  EXPECT_EQ (Pl011UartInitialize (), EFI_SUCCESS);
  EXPECT_TRUE (Uart.Writes ().empty ());
  for (const ACCESS &Access : Uart.Accesses) {
    EXPECT_NE (Access.Offset, (UINT32)Fr);
  }
}

TEST_F (DebugLibTest, SetUpReprogramsAPortThatDiffersInAnyValue)
{
  // Each row departs from the finished state in one register. SetUpPort at the top of the loop
  // restores the others, and the full sequence is expected each time, not just a write of the
  // register that differs.
  const std::pair<UINT32, UINT32> Differences[] = { { Cr, 0x300 }, { LcrH, 0x60 }, { Ibrd, 26 }, { Fbrd, 3 } };
  for (const auto &[Offset, Value] : Differences) {
    SetUpPort ();
    Uart.Registers[Offset] = Value;
    Uart.Accesses.clear ();
    EXPECT_EQ (Pl011UartInitialize (), EFI_SUCCESS);
    EXPECT_EQ (Uart.Writes (), kSetUpWrites) << "register " << Offset;
  }
}

TEST_F (DebugLibTest, LevelFilter)
{
  // One enabled bit is enough: DebugLevelInfo alone is dropped, but combined with DebugLevelLoad
  // it is written.
  struct {
    UINTN Level;
    bool  Written;
  } const Cases[] = {
    { DebugLevelInfo, false },  { DebugLevelInfo | DebugLevelLoad, true }, { DebugLevelError, true },
    { DebugLevelWarn, true },   { DEBUG_VERBOSE, false },                   { 0x8, true },
    { 0, false },
  };
  for (const auto &Case : Cases) {
    Uart.Transmitted.clear ();
    DebugPrintMessage (Case.Level, "level %lx", (UINT64)Case.Level);
    EXPECT_EQ (!Uart.Transmitted.empty (), Case.Written) << std::hex << Case.Level;
  }
  EXPECT_FALSE (DebugLevelEnabled (0));
  // Bits 32 to 63 do not enable a level by themselves; 0x100000040 below counts through its low
  // bit 0x40.
  EXPECT_FALSE (DebugLevelEnabled (0xFFFFFFFF00000000ULL));
  EXPECT_TRUE (DebugLevelEnabled (1));
  EXPECT_TRUE (DebugLevelEnabled (0x100000040ULL));
  EXPECT_TRUE (DebugCodeEnabled () && DebugPrintEnabled () && DebugAssertEnabled ());
}

TEST_F (DebugLibTest, MessagesAreWrittenBytewiseWithLineEnds)
{
  // The first byte has to wait through five full reports; the check at the end that the counter
  // reached 0 shows that the writer polled through them all.
  Uart.FullReads = 5;
  DEBUG ((DEBUG_ERROR, "x=%d %a\n", 42, "ok"));
  // The newline goes out as two bytes, so the eight formatted characters become nine stores.
  EXPECT_EQ (Uart.Transmitted, "x=42 ok\r\n");
  // Every byte is an 8-bit store made after a flag read that showed room in the FIFO.
  for (size_t Index = 0; Index < Uart.Accesses.size (); Index++) {
    const ACCESS &Access = Uart.Accesses[Index];
    if (Access.Write) {
      EXPECT_EQ (Access.Offset, (UINT32)Dr);
      EXPECT_EQ (Access.Width, 1u);
      // Fatal on purpose, since Index - 1 below would wrap around at 0.
      ASSERT_GT (Index, 0u);
      EXPECT_EQ (Uart.Accesses[Index - 1].Offset, (UINT32)Fr);
      EXPECT_EQ (Uart.Accesses[Index - 1].Value & BIT5, 0u);
    }
  }
  EXPECT_EQ (Uart.FullReads, 0u);
}

TEST_F (DebugLibTest, LongMessagesAreCutAt255Characters)
{
  // The limit holds for the formatted result: the same 300 characters are cut alike when they are
  // the format itself and when they come in through %a.
  std::string Long (300, 'z');
  DebugPrintMessage (DebugLevelError, Long.c_str ());
  EXPECT_EQ (Uart.Transmitted, std::string (255, 'z'));
  Uart.Transmitted.clear ();
  DebugPrintMessage (DebugLevelError, "%a", Long.c_str ());
  EXPECT_EQ (Uart.Transmitted, std::string (255, 'z'));
}

TEST_F (DebugLibTest, StatusAssertionReport)
{
  EFI_STATUS Status = EFI_NOT_FOUND;
  // Line must stay directly above the assertion, because the report is compared with this computed
  // line number.
  UINTN      Line   = __LINE__ + 1;
  EXPECT_DEAD_LOOP (ASSERT_EFI_ERROR (Status));
  EXPECT_EQ (Uart.Transmitted, std::string ("\r\nASSERT_EFI_ERROR (Status = Not Found)\r\nASSERT [DebugLibTest] ") +
                                 __FILE__ + "(" + std::to_string (Line) + "): !EFI_ERROR (Status)\r\n");
  Uart.Transmitted.clear ();
  mDeadLoopReached = false;
  // The warning must neither print nor reach the dead loop, so both traces of the first part are
  // reset before it.
  Status           = EFI_WARN_STALE_DATA;
  ASSERT_EFI_ERROR (Status);   // a warning is no error
  EXPECT_FALSE (mDeadLoopReached);
  EXPECT_EQ (Uart.Transmitted, "");
}

TEST_F (DebugLibTest, AssertionNamesTheExpressionAsExpanded)
{
  const VOID *Node = nullptr;
  UINTN       Line = __LINE__ + 1;
  // The report shows the expression after macro expansion, so NULL appears as ((void *) 0).
  EXPECT_DEAD_LOOP (ASSERT (Node != NULL));
  EXPECT_EQ (Uart.Transmitted, std::string ("ASSERT [DebugLibTest] ") + __FILE__ + "(" + std::to_string (Line) +
                                 "): Node != ((void *) 0)\r\n");
  Uart.Transmitted.clear ();
  // A bare nullptr is reported in the same form as NULL, while the word inside the string literal
  // is left as written.
  EXPECT_DEAD_LOOP (ASSERT (Node != nullptr && "nullptr" != nullptr));
  EXPECT_NE (Uart.Transmitted.find ("): Node != ((void *) 0) && \"nullptr\" != ((void *) 0)\r\n"), std::string::npos)
    << Uart.Transmitted;
}

// Exercises the form of ASSERT_RETURN with a result value; CheckedStore covers the form without
// one, for a function returning VOID.
INTN
CheckedLength (const CHAR8 *Text)
{
  ASSERT_RETURN (Text != NULL, -1);
  return (INTN)AsciiStrLen (Text);
}

VOID
CheckedStore (UINTN *Out, UINTN Value)
{
  ASSERT_RETURN (Out != NULL);
  *Out = Value;
}

TEST_F (DebugLibTest, AssertReturnReportsTheFailedTestOnly)
{
  UINTN Stored = 0;
  EXPECT_EQ (CheckedLength ("four"), 4);
  CheckedStore (&Stored, 7);
  EXPECT_EQ (Stored, 7u);
  EXPECT_EQ (Uart.Transmitted, "");
  EXPECT_FALSE (mDeadLoopReached);

  // The fake dead loop jumps out of CheckedLength, so the fallback value -1 is not seen here; only
  // the report is checked.
  EXPECT_DEAD_LOOP (CheckedLength (nullptr));
  EXPECT_NE (Uart.Transmitted.find ("): Text != ((void *) 0)\r\n"), std::string::npos) << Uart.Transmitted;
  Uart.Transmitted.clear ();
  mDeadLoopReached = false;
  EXPECT_DEAD_LOOP (CheckedStore (nullptr, 7));
  EXPECT_NE (Uart.Transmitted.find ("): Out != ((void *) 0)\r\n"), std::string::npos) << Uart.Transmitted;
}

TEST_F (DebugLibTest, LibraryAssertionsNameTheirSourceFromTheTopOfTheTree)
{
  // The bracketed name is the one defined in this file although the failing ASSERT sits in the
  // library source, whose path is reported.
  EXPECT_DEAD_LOOP (DebugPrintMessage (DebugLevelError, (const CHAR8 *)nullptr));
  // rfind with position 0 tests for a prefix; the line number after the parenthesis is left open
  // so that edits to the library do not break the test.
  EXPECT_TRUE (Uart.Transmitted.rfind ("ASSERT [DebugLibTest] support/debug/DebugLib.cpp(", 0) == 0) << Uart.Transmitted;
  EXPECT_NE (Uart.Transmitted.find ("): Format != ((void *) 0)\r\n"), std::string::npos) << Uart.Transmitted;
}

TEST_F (DebugLibTest, LongAssertionReportsAreCut)
{
  std::string Description (400, 'd');
  EXPECT_DEAD_LOOP (DebugAssertReport ("f.cpp", 7, Description.c_str ()));
  // The cut covers the whole report: the prefix up to the description takes 32 characters, which
  // leaves room for 223 of the 400.
  EXPECT_EQ (Uart.Transmitted.size (), 255u);
  EXPECT_EQ (Uart.Transmitted.rfind ("ASSERT [DebugLibTest] f.cpp(7): ddd", 0), 0u);
}

TEST_F (DebugLibTest, NoPortOutsideTheMachine)
{
  // Without a system table the services cannot be found; set-up still reports success and no
  // register is touched.
  gST = nullptr;   // a unit test without hostfw: the log is dropped, nothing waits
  EXPECT_EQ (Pl011UartInitialize (), EFI_SUCCESS);
  DebugPrintMessage (DebugLevelError, "dropped\n");
  EXPECT_TRUE (Uart.Accesses.empty ());
}

}  // namespace
