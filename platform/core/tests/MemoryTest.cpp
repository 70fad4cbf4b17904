// Pages, pool and the memory map of hostfw's core.
#include "core/Core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace hostfw;

namespace {

constexpr UINT64 kPage     = 0x1000;
// This is the first address behind the arena, so the last page starts at kArenaEnd - kPage.
constexpr UINT64 kArenaEnd = kArenaBase + kArenaSize;

// Sets up the clock, memory and events without a whole machine, and the tests call the Core
// functions directly. Each test starts with an unused arena, which the exact addresses and page
// counts below depend on. Teardown runs in the reverse order, events before memory.
class MemoryTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    ClockInitialize (ClockMode::Virtual);
    MemoryInitialize ();
    EventInitialize ();
  }

  void TearDown () override
  {
    // DamagedBlockIsAFatalReport turns throwing on. Resetting it here keeps that from leaking into
    // later tests, even when a test stops early.
    SetExitThrows (false);
    EventTeardown ();
    MemoryTeardown ();
  }
};

// A copy of the memory map with the key from the same call, so it stays as it was when the map
// changes later.
struct MapView {
  std::vector<EFI_MEMORY_DESCRIPTOR> Entries;
  UINTN                              Key = 0;
};

MapView ReadMap ()
{
  MapView View;
  UINTN   Size = 0;
  UINTN   DescriptorSize = 0;
  UINT32  Version = 0;
  // The first call has no room and fails, but it reports the size needed and the descriptor size
  // for the second.
  EXPECT_EQ (CoreGetMemoryMap (&Size, nullptr, &View.Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (DescriptorSize, 48u);
  EXPECT_EQ (Version, 1u);
  // The exact size is enough because no pages or pool are allocated from the arena between the two
  // calls.
  std::vector<UINT8> Buffer (Size);
  EXPECT_EQ (CoreGetMemoryMap (&Size, (EFI_MEMORY_DESCRIPTOR *)Buffer.data (), &View.Key, &DescriptorSize, &Version),
             EFI_SUCCESS);
  // The step is the reported descriptor size of 48 bytes, not sizeof (EFI_MEMORY_DESCRIPTOR),
  // which is 40. Indexing the buffer as an array would go wrong from the second entry on.
  for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
    EFI_MEMORY_DESCRIPTOR Entry;
    memcpy (&Entry, Buffer.data () + Offset, sizeof (Entry));
    View.Entries.push_back (Entry);
  }
  return View;
}

// The descriptor covering Address, or one of type 0xFFFFFFFF.
EFI_MEMORY_DESCRIPTOR Covering (const MapView &View, UINT64 Address)
{
  for (const EFI_MEMORY_DESCRIPTOR &Entry : View.Entries) {
    // The end is exclusive: an entry of 2 pages at 0x10000 covers 0x10000 to 0x11FFF, and 0x12000
    // belongs to the next one.
    if (Address >= Entry.PhysicalStart && Address < Entry.PhysicalStart + Entry.NumberOfPages * kPage) {
      return Entry;
    }
  }
  EFI_MEMORY_DESCRIPTOR None = {};
  None.Type = 0xFFFFFFFF;
  return None;
}

// ---- Pages -----------------------------------------------------------------------------------

TEST_F (MemoryTest, AllocatePagesRejectsBadArguments)
{
  // The types are plain UINT32 so that the table can hold values outside the enums. They are cast
  // at the call.
  struct Case {
    UINT32     AllocateType;
    UINT32     MemoryType;
    UINTN      Pages;
    bool       NullMemory;
    EFI_STATUS Expected;
  } const Cases[] = {
    { AllocateAnyPages,   EfiBootServicesData,    1, false, EFI_SUCCESS },
    { MaxAllocateType,    EfiBootServicesData,    1, false, EFI_INVALID_PARAMETER },
    { 0x1234,             EfiBootServicesData,    1, false, EFI_INVALID_PARAMETER },
    { AllocateAnyPages,   EfiMaxMemoryType,       1, false, EFI_INVALID_PARAMETER },
    { AllocateAnyPages,   0x6FFFFFFF,             1, false, EFI_INVALID_PARAMETER },
    { AllocateAnyPages,   EfiConventionalMemory,  1, false, EFI_INVALID_PARAMETER },
    { AllocateAnyPages,   EfiPersistentMemory,    1, false, EFI_INVALID_PARAMETER },
    { AllocateAnyPages,   0x70000000,             1, false, EFI_SUCCESS },     // OEM range
    { AllocateAnyPages,   0x80000001,             1, false, EFI_SUCCESS },     // OS range
    { AllocateAnyPages,   EfiRuntimeServicesData, 1, false, EFI_SUCCESS },
    { AllocateAnyPages,   EfiBootServicesData,    0, false, EFI_INVALID_PARAMETER },
    { AllocateAnyPages,   EfiBootServicesData,    1, true,  EFI_INVALID_PARAMETER },
    { AllocateAnyPages,   EfiBootServicesData,    kArenaSize / kPage + 1, false, EFI_OUT_OF_RESOURCES },
    { AllocateMaxAddress, EfiBootServicesData,    ~(UINTN)0 / kPage, false, EFI_OUT_OF_RESOURCES },
  };
  for (const Case &Row : Cases) {
    // The value is a marker that must survive a failed call. For the AllocateMaxAddress row it is
    // also the limit, set so high that the failure has to come from the size: 2^52 - 1 pages are
    // 0xFFFFFFFFFFFFF000 bytes, and adding an address to that can wrap.
    EFI_PHYSICAL_ADDRESS Memory = 0xFFFFFFFFFFFFF000ULL;
    EFI_STATUS Status = CoreAllocatePages ((EFI_ALLOCATE_TYPE)Row.AllocateType, (EFI_MEMORY_TYPE)Row.MemoryType,
                                           Row.Pages, Row.NullMemory ? nullptr : &Memory);
    EXPECT_EQ (Status, Row.Expected) << "type " << Row.AllocateType << " memory type " << Row.MemoryType
                                     << " pages " << Row.Pages;
    if (Status == EFI_SUCCESS) {
      // Freeing at once gives the next row an empty arena, so the row with one page too many fails
      // on the arena's size and not on leftovers.
      EXPECT_EQ (CoreFreePages (Memory, Row.Pages), EFI_SUCCESS);
    } else {
      EXPECT_EQ (Memory, 0xFFFFFFFFFFFFF000ULL) << "output changed on failure";
    }
  }
}

TEST_F (MemoryTest, AnyPagesComeFromTheTopOfTheArena)
{
  EFI_PHYSICAL_ADDRESS First = 0, Second = 0;
  ASSERT_EQ (CoreAllocatePages (AllocateAnyPages, EfiLoaderData, 3, &First), EFI_SUCCESS);
  ASSERT_EQ (CoreAllocatePages (AllocateAnyPages, EfiLoaderData, 2, &Second), EFI_SUCCESS);
  // Pages are handed out from the top down: the first 3 pages end at kArenaEnd, and the next 2 end
  // where those begin.
  EXPECT_EQ (First, kArenaEnd - 3 * kPage);
  EXPECT_EQ (Second, First - 2 * kPage);
  // The pages are usable memory.
  memset ((void *)First, 0x5A, 3 * kPage);
  // The last byte of the third page is read back to show that the whole range holds data.
  EXPECT_EQ (((UINT8 *)First)[3 * kPage - 1], 0x5A);
}

TEST_F (MemoryTest, AllocateAddressNeedsAFreeAlignedRangeInMemory)
{
  // Four pages from offset 0x100000 take up 0x100000 to 0x103FFF. The addresses below are chosen
  // around these two ends.
  EFI_PHYSICAL_ADDRESS Memory = kArenaBase + 0x100000;
  ASSERT_EQ (CoreAllocatePages (AllocateAddress, EfiACPIReclaimMemory, 4, &Memory), EFI_SUCCESS);
  EXPECT_EQ (Memory, kArenaBase + 0x100000);

  const UINT64 Addresses[] = {
    kArenaBase + 0x100000,              // taken
    kArenaBase + 0x100000 - 2 * kPage,  // overlaps its start
    kArenaBase + 0x100000 + 3 * kPage,  // overlaps its end
    kArenaBase + 0x200800,              // not page aligned
    0x1000,                             // below memory
    kArenaBase - kPage,                 // straddles the arena's start
    kArenaEnd - kPage,                  // runs past the arena's end
    kArenaEnd,
    0xFFFFFFFFFFFFF000ULL,              // the end would wrap around
  };
  // Each try asks for 4 pages. Starting 2 pages early, for example, covers 0xFE000 to 0x101FFF and
  // hits the first two taken pages. At the highest address, adding 0x4000 wraps to 0x3000, which a
  // plain comparison of ends would let through.
  for (UINT64 Address : Addresses) {
    EFI_PHYSICAL_ADDRESS Try = Address;
    // All these refusals give EFI_NOT_FOUND, the unaligned address included, where
    // EFI_INVALID_PARAMETER might be expected.
    EXPECT_EQ (CoreAllocatePages (AllocateAddress, EfiBootServicesData, 4, &Try), EFI_NOT_FOUND)
      << std::hex << Address;
    // The address is an in and out parameter, so a failed call must hand back what it was given.
    EXPECT_EQ (Try, Address);
  }
  // Right behind the allocation is free.
  EFI_PHYSICAL_ADDRESS Next = kArenaBase + 0x104000;
  EXPECT_EQ (CoreAllocatePages (AllocateAddress, EfiBootServicesData, 1, &Next), EFI_SUCCESS);
}

TEST_F (MemoryTest, MaxAddressKeepsTheWholeRangeAtOrBelowTheLimit)
{
  // Max is the highest address that the last byte may have, so it counts as usable itself. With
  // Max at offset 0xFFF one page just fits, and with 0xFFE it is one byte short.
  struct Case {
    UINT64 Max;
    UINTN  Pages;
    UINT64 Expected;   // 0: no memory
  } const Cases[] = {
    { kArenaBase + 0x10000 - 1, 2, kArenaBase + 0xE000 },
    { kArenaBase + 0x5800,      1, kArenaBase + 0x4000 },   // the page at 0x5000 would end past it
    { kArenaBase + 0x0FFF,      1, kArenaBase },
    { kArenaBase + 0x0FFE,      1, 0 },
    { kArenaBase - 1,           1, 0 },
    { 0xFFFFFFFFFFFFFFFFULL,    1, kArenaEnd - kPage },
  };
  for (const Case &Row : Cases) {
    // The limit goes in through the same variable that brings back the address, so it is set anew
    // for each row.
    EFI_PHYSICAL_ADDRESS Memory = Row.Max;
    EFI_STATUS Status = CoreAllocatePages (AllocateMaxAddress, EfiBootServicesData, Row.Pages, &Memory);
    // Zero can stand for failure because it is not an address in the arena.
    if (Row.Expected == 0) {
      EXPECT_EQ (Status, EFI_OUT_OF_RESOURCES) << std::hex << Row.Max;
      continue;
    }
    ASSERT_EQ (Status, EFI_SUCCESS) << std::hex << Row.Max;
    // The highest fitting range is expected, not just one below the limit. For 2 pages and a limit
    // at offset 0xFFFF that is 0xE000 to 0xFFFF.
    EXPECT_EQ (Memory, Row.Expected) << std::hex << Row.Max;
    EXPECT_LE (Memory + Row.Pages * kPage - 1, Row.Max);
    // A range left in place would push the result of a later row further down.
    EXPECT_EQ (CoreFreePages (Memory, Row.Pages), EFI_SUCCESS);
  }
}

TEST_F (MemoryTest, MaxAddressSkipsRangesInUse)
{
  EFI_PHYSICAL_ADDRESS Blocker = kArenaBase + 0x3000;
  ASSERT_EQ (CoreAllocatePages (AllocateAddress, EfiBootServicesData, 2, &Blocker), EFI_SUCCESS);  // 0x3000-0x4FFF
  // The limit is the last byte of the blocker, so the best spot for 2 pages is taken and the
  // search has to go on below it.
  EFI_PHYSICAL_ADDRESS Memory = kArenaBase + 0x4FFF;
  ASSERT_EQ (CoreAllocatePages (AllocateMaxAddress, EfiBootServicesData, 2, &Memory), EFI_SUCCESS);
  // The next free pair under the blocker is 0x1000 to 0x2FFF.
  EXPECT_EQ (Memory, kArenaBase + 0x1000);
  Memory = kArenaBase + 0x4FFF;
  // Below the limit just the page at offset 0 is left, one too few for this request.
  EXPECT_EQ (CoreAllocatePages (AllocateMaxAddress, EfiBootServicesData, 2, &Memory), EFI_OUT_OF_RESOURCES);
}

TEST_F (MemoryTest, FreePagesChecksWhatItIsGiven)
{
  EFI_PHYSICAL_ADDRESS Memory = 0;
  ASSERT_EQ (CoreAllocatePages (AllocateAnyPages, EfiBootServicesData, 4, &Memory), EFI_SUCCESS);
  VOID *Pool = nullptr;
  ASSERT_EQ (CoreAllocatePool (EfiBootServicesData, 64, &Pool), EFI_SUCCESS);
  // Clearing the low 12 bits gives the start of the page that holds the block. That page is in
  // use, but by pool, so FreePages must not accept it.
  UINT64 PoolPage = (UINT64)(UINTN)Pool & ~(kPage - 1);

  // Refused calls are reported on stderr, which is captured so that the text can be checked.
  testing::internal::CaptureStderr ();
  EXPECT_EQ (CoreFreePages (Memory + 0x10, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreFreePages (Memory, 0), EFI_INVALID_PARAMETER);
  // The 4 pages are the topmost of the arena, so the fifth would lie behind its end.
  EXPECT_EQ (CoreFreePages (Memory, 5), EFI_NOT_FOUND);                  // one page too many
  EXPECT_EQ (CoreFreePages (Memory - kPage, 2), EFI_NOT_FOUND);          // starts before it
  EXPECT_EQ (CoreFreePages (kArenaBase, 1), EFI_NOT_FOUND);              // never allocated
  EXPECT_EQ (CoreFreePages (0x10000, 1), EFI_NOT_FOUND);                 // not memory
  EXPECT_EQ (CoreFreePages (PoolPage, 1), EFI_NOT_FOUND);                // pool, not pages
  std::string Log = testing::internal::GetCapturedStderr ();
  // The log covers all the calls above, so this shows that the service is named at least once, not
  // once per call.
  EXPECT_NE (Log.find ("FreePages"), std::string::npos) << Log;

  // Freeing all 4 pages still works, so none of the refused calls gave back a part of them.
  EXPECT_EQ (CoreFreePages (Memory, 4), EFI_SUCCESS);
  testing::internal::CaptureStderr ();
  EXPECT_EQ (CoreFreePages (Memory, 4), EFI_NOT_FOUND);                  // twice
  Log = testing::internal::GetCapturedStderr ();
  EXPECT_NE (Log.find ("not allocated"), std::string::npos) << Log;
  EXPECT_EQ (CoreFreePool (Pool), EFI_SUCCESS);
}

TEST_F (MemoryTest, PartOfAnAllocationCanBeFreed)
{
  EFI_PHYSICAL_ADDRESS Memory = kArenaBase + 0x40000;
  ASSERT_EQ (CoreAllocatePages (AllocateAddress, EfiLoaderCode, 8, &Memory), EFI_SUCCESS);
  // The neighbour starts right behind the 8 pages, at offset 0x48000, with the same type, so one
  // free can span both allocations.
  EFI_PHYSICAL_ADDRESS Neighbour = Memory + 8 * kPage;
  ASSERT_EQ (CoreAllocatePages (AllocateAddress, EfiLoaderCode, 2, &Neighbour), EFI_SUCCESS);

  EXPECT_EQ (CoreFreePages (Memory, 2), EFI_SUCCESS);                 // head
  // Three pages from page 7 on are the last page of the first allocation and both pages of the
  // second. Freed pages may belong to several allocations as long as each is allocated.
  EXPECT_EQ (CoreFreePages (Memory + 7 * kPage, 3), EFI_SUCCESS);     // tail and the neighbour
  EXPECT_EQ (CoreFreePages (Memory + 4 * kPage, 1), EFI_SUCCESS);     // a hole

  // Counted from Memory, pages 2, 3, 5 and 6 are still allocated. The checks look on both sides of
  // each cut.
  MapView View = ReadMap ();
  EXPECT_EQ (Covering (View, Memory).Type, (UINT32)EfiConventionalMemory);
  EXPECT_EQ (Covering (View, Memory + 2 * kPage).Type, (UINT32)EfiLoaderCode);
  EXPECT_EQ (Covering (View, Memory + 4 * kPage).Type, (UINT32)EfiConventionalMemory);
  EXPECT_EQ (Covering (View, Memory + 6 * kPage).Type, (UINT32)EfiLoaderCode);
  EXPECT_EQ (Covering (View, Memory + 7 * kPage).Type, (UINT32)EfiConventionalMemory);

  // Pages 2 and 3 are allocated but page 4 is free, so the whole call is refused. The next line
  // frees 2 and 3, which shows that the refusal did not free them halfway.
  EXPECT_EQ (CoreFreePages (Memory + 2 * kPage, 3), EFI_NOT_FOUND);   // spans the hole
  EXPECT_EQ (CoreFreePages (Memory + 2 * kPage, 2), EFI_SUCCESS);
  EXPECT_EQ (CoreFreePages (Memory + 5 * kPage, 2), EFI_SUCCESS);
  // The split pieces have to leave the bookkeeping as well, or they would be counted as leaks
  // here.
  EXPECT_EQ (MemoryReportLeaks (CurrentImage ()), 0u);
}

// ---- Pool ------------------------------------------------------------------------------------

TEST_F (MemoryTest, AllocatePoolRejectsBadArguments)
{
  const UINT32 BadTypes[] = { EfiMaxMemoryType, 0x12345678, 0x6FFFFFFF, EfiConventionalMemory, EfiPersistentMemory };
  for (UINT32 Type : BadTypes) {
    // An invented address serves as a marker. It is compared and not dereferenced, and a failed
    // call must leave it alone.
    VOID *Buffer = (VOID *)0x1234;
    EXPECT_EQ (CoreAllocatePool ((EFI_MEMORY_TYPE)Type, 16, &Buffer), EFI_INVALID_PARAMETER) << Type;
    EXPECT_EQ (Buffer, (VOID *)0x1234);
  }
  EXPECT_EQ (CoreAllocatePool (EfiBootServicesData, 16, nullptr), EFI_INVALID_PARAMETER);
  VOID *Buffer = nullptr;
  // A block also needs room for its header and the guard behind its data, so a request as large as
  // the whole arena cannot fit.
  EXPECT_EQ (CoreAllocatePool (EfiBootServicesData, kArenaSize, &Buffer), EFI_OUT_OF_RESOURCES);
  // The size is 2^64 - 9. Adding the 32 header bytes without a check would wrap to 23, and a tiny
  // block would be returned for a huge request.
  EXPECT_EQ (CoreAllocatePool (EfiBootServicesData, ~(UINTN)0 - 8, &Buffer), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Buffer, nullptr);
}

TEST_F (MemoryTest, PoolBlocksAreAlignedUsableAndTyped)
{
  std::vector<VOID *> Blocks;
  const UINT32 Types[] = { EfiBootServicesData, EfiLoaderData, EfiRuntimeServicesData, 0x80000000 };
  // Sizes 0, 7, 14 up to 294 give 43 sizes with 4 types each, 172 blocks in all. Most sizes are
  // not multiples of 8, which tests the alignment, and size 0 must give a block that can be freed
  // like the others.
  for (UINTN Size = 0; Size < 300; Size += 7) {
    for (UINT32 Type : Types) {
      VOID *Buffer = nullptr;
      ASSERT_EQ (CoreAllocatePool ((EFI_MEMORY_TYPE)Type, Size, &Buffer), EFI_SUCCESS);
      EXPECT_EQ ((UINTN)Buffer % 8, 0u);
      EXPECT_TRUE (MemoryRangeAccessible ((UINT64)(UINTN)Buffer, Size));
      // Filling the whole requested size shows up blocks that overlap: the header or guard of a
      // neighbour would be damaged, and the frees below would report it.
      memset (Buffer, 0xEE, Size);
      Blocks.push_back (Buffer);
    }
  }
  // Pool lives in pages of its own type.
  MapView View = ReadMap ();
  for (size_t Index = 0; Index < Blocks.size (); Index++) {
    // Blocks were stored with the types in turn, so Index % 4 gives the type: block 6 has the
    // third, EfiRuntimeServicesData.
    EXPECT_EQ (Covering (View, (UINT64)(UINTN)Blocks[Index]).Type, Types[Index % 4]);
  }
  VOID *Large = nullptr;
  // Three megabytes and 5 bytes is far larger than the blocks above and no multiple of 8 or of a
  // page.
  ASSERT_EQ (CoreAllocatePool (EfiBootServicesData, 3 * 1024 * 1024 + 5, &Large), EFI_SUCCESS);
  memset (Large, 0x11, 3 * 1024 * 1024 + 5);
  Blocks.push_back (Large);
  for (VOID *Buffer : Blocks) {
    EXPECT_EQ (CoreFreePool (Buffer), EFI_SUCCESS);
  }
  // Every chunk went back: the arena is one free range again.
  View = ReadMap ();
  // A single descriptor is possible only when no pool page is left over, as one page of another
  // type would split the range.
  ASSERT_EQ (View.Entries.size (), 1u);
  EXPECT_EQ (View.Entries[0].NumberOfPages, kArenaSize / kPage);
}

TEST_F (MemoryTest, FreePoolOfWhatIsNotALiveBlock)
{
  VOID *Block = nullptr, *Other = nullptr;
  // Both blocks are small and of one type, so they share a chunk. Other stays allocated while
  // Block is freed, which keeps the memory of Block readable for the poison checks.
  ASSERT_EQ (CoreAllocatePool (EfiBootServicesData, 40, &Block), EFI_SUCCESS);
  ASSERT_EQ (CoreAllocatePool (EfiBootServicesData, 40, &Other), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Pages = 0;
  ASSERT_EQ (CoreAllocatePages (AllocateAnyPages, EfiBootServicesData, 1, &Pages), EFI_SUCCESS);
  int OnStack = 0;

  // Reason is a piece of the message, so each row checks that the right cause was found and not
  // just that the pointer was refused.
  struct Case {
    VOID       *Buffer;
    const char *Reason;
  } const Cases[] = {
    { nullptr,                    "NULL" },
    { (UINT8 *)Block + 8,         "a pointer into" },
    { (UINT8 *)Block - 8,         "a pointer into" },   // its header
    { (VOID *)(UINTN)Pages,       "AllocatePages" },
    { &OnStack,                   "not pool memory" },
    { (VOID *)0xDEAD0000,         "not pool memory" },
  };
  for (const Case &Row : Cases) {
    // Each row captures its own output, so a message from one row cannot satisfy the next.
    testing::internal::CaptureStderr ();
    EXPECT_EQ (CoreFreePool (Row.Buffer), EFI_INVALID_PARAMETER) << Row.Reason;
    std::string Log = testing::internal::GetCapturedStderr ();
    EXPECT_NE (Log.find ("misuse"), std::string::npos) << Log;
    EXPECT_NE (Log.find (Row.Reason), std::string::npos) << Log;
  }

  // The block frees normally after the attempts inside it and in its header, so these changed
  // nothing.
  EXPECT_EQ (CoreFreePool (Block), EFI_SUCCESS);
  // Freed pool is poisoned (its chunk stays: Other still lives in it).
  EXPECT_EQ (((UINT8 *)Block)[0], 0xAF);
  // Byte 39 is the last of the 40 requested, so the poison has to reach the end of the data.
  EXPECT_EQ (((UINT8 *)Block)[39], 0xAF);
  testing::internal::CaptureStderr ();
  // The second free gets its own message, so a freed block must still be told apart from memory
  // that was not pool.
  EXPECT_EQ (CoreFreePool (Block), EFI_INVALID_PARAMETER);
  std::string Log = testing::internal::GetCapturedStderr ();
  EXPECT_NE (Log.find ("already freed"), std::string::npos) << Log;

  EXPECT_EQ (CoreFreePool (Other), EFI_SUCCESS);
  EXPECT_EQ (CoreFreePages (Pages, 1), EFI_SUCCESS);
}

TEST_F (MemoryTest, DamagedBlockIsAFatalReport)
{
  // A fatal report would otherwise end the test process. As an exception it can be caught and
  // checked for each row.
  SetExitThrows (true);
  // The first three rows damage the header, in the 32 bytes before the data. The last two damage
  // the first and the last of the 8 bytes behind it.
  struct Case {
    const char *What;
    long        Offset;   // from the data, relative to its size when positive past the end
    bool        PastEnd;
    const char *Message;
  } const Cases[] = {
    { "signature", -32, false, "header" },
    { "size",      -24, false, "header" },
    { "owner",     -16, false, "header" },
    { "tail",       0,  true,  "past the end" },
    { "tail end",   7,  true,  "past the end" },
  };
  for (const Case &Row : Cases) {
    UINT8 *Buffer = nullptr;
    // With an odd size the guard has to start right at byte 21. If it began at the next multiple
    // of 8, the "tail" row would go unnoticed.
    ASSERT_EQ (CoreAllocatePool (EfiBootServicesData, 21, (VOID **)&Buffer), EFI_SUCCESS);
    // For the last row this is Buffer + 28, and for "signature" it is Buffer - 32. Flipping one
    // bit there is enough to need a report, and flipping it again restores the byte.
    UINT8 *Target = Row.PastEnd ? Buffer + 21 + Row.Offset : Buffer + Row.Offset;
    *Target ^= 0x40;
    try {
      CoreFreePool (Buffer);
      // Reached when the damage went unnoticed and the block was freed as if it were whole.
      ADD_FAILURE () << Row.What << ": no fatal report";
    } catch (const MachineExitException &Exit) {
      EXPECT_EQ (Exit.Code, ExitFatal) << Row.What;
      EXPECT_NE (Exit.Message.find (Row.Message), std::string::npos) << Exit.Message;
    }
    *Target ^= 0x40;   // repaired, the block frees normally
    // This works only if the failed free stopped before it changed the block or its bookkeeping.
    EXPECT_EQ (CoreFreePool (Buffer), EFI_SUCCESS) << Row.What;
  }
}

// ---- Memory map ------------------------------------------------------------------------------

TEST_F (MemoryTest, MemoryMapArguments)
{
  UINTN  Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  EXPECT_EQ (CoreGetMemoryMap (nullptr, nullptr, &Key, &DescriptorSize, &Version), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreGetMemoryMap (&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  EXPECT_GT (Size, 0u);
  EXPECT_EQ (Size % 48, 0u);
  UINTN Needed = Size;
  // Room for one descriptor more than needed lets the last call check that Size comes back smaller
  // than it went in.
  std::vector<UINT8> Buffer (Needed + 48);
  // One byte short must be refused, and Size must then name the full need again so that the caller
  // can retry.
  Size = Needed - 1;
  EXPECT_EQ (CoreGetMemoryMap (&Size, (EFI_MEMORY_DESCRIPTOR *)Buffer.data (), &Key, &DescriptorSize, &Version),
             EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, Needed);
  Size = Needed + 48;
  // A null buffer with enough size is an invalid parameter, while with size 0 it is
  // EFI_BUFFER_TOO_SMALL. The size therefore has to be checked first, or the usual size query
  // would break.
  EXPECT_EQ (CoreGetMemoryMap (&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreGetMemoryMap (&Size, (EFI_MEMORY_DESCRIPTOR *)Buffer.data (), &Key, &DescriptorSize, &Version),
             EFI_SUCCESS);
  EXPECT_EQ (Size, Needed);
  // The key handed out with the map is the one that the core holds at that moment, which is what
  // ExitBootServices is later given.
  EXPECT_EQ (Key, MemoryMapKey ());
}

TEST_F (MemoryTest, MemoryMapIsTrueSortedAndMerged)
{
  EFI_PHYSICAL_ADDRESS Low = kArenaBase + 0x10000;
  ASSERT_EQ (CoreAllocatePages (AllocateAddress, EfiLoaderCode, 2, &Low), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Adjacent = Low + 2 * kPage;   // same type, right behind: one descriptor
  ASSERT_EQ (CoreAllocatePages (AllocateAddress, EfiLoaderCode, 3, &Adjacent), EFI_SUCCESS);
  // The code pages take up offsets 0x10000 to 0x14FFF, so this one lies at 0x15000. It touches
  // them but has another type and must stay a descriptor of its own.
  EFI_PHYSICAL_ADDRESS Runtime = Adjacent + 3 * kPage;
  ASSERT_EQ (CoreAllocatePages (AllocateAddress, EfiRuntimeServicesData, 1, &Runtime), EFI_SUCCESS);
  MemoryAddRange (0x1C0A0000, 0x1000, EfiMemoryMappedIO, EFI_MEMORY_UC | EFI_MEMORY_RUNTIME);
  // The range runs from 0x70000800 to 0x70001FFF. Its start is rounded down to 0x70000000, which
  // gives the 2 pages checked below.
  MemoryAddRange (0x70000800, 0x1800, EfiBootServicesCode, EFI_MEMORY_WB);   // page-rounded

  MapView View = ReadMap ();
  ASSERT_FALSE (View.Entries.empty ());
  UINT64 ArenaPages = 0;
  for (size_t Index = 0; Index < View.Entries.size (); Index++) {
    const EFI_MEMORY_DESCRIPTOR &Entry = View.Entries[Index];
    EXPECT_EQ (Entry.PhysicalStart % kPage, 0u);
    EXPECT_GT (Entry.NumberOfPages, 0u);
    if (Entry.PhysicalStart >= kArenaBase && Entry.PhysicalStart < kArenaEnd) {
      // Summing the pages shows gaps: together the descriptors in the arena have to account for
      // all of its pages, free ones included.
      ArenaPages += Entry.NumberOfPages;
    }
    if (Index > 0) {
      const EFI_MEMORY_DESCRIPTOR &Previous = View.Entries[Index - 1];
      UINT64 PreviousEnd = Previous.PhysicalStart + Previous.NumberOfPages * kPage;
      // Equal addresses are fine, as one range may begin where the last one ends.
      EXPECT_LE (PreviousEnd, Entry.PhysicalStart) << "unsorted or overlapping at " << Index;
      // Neighbours that touch must differ in type or attributes. If they agree in both, they
      // should have been one descriptor.
      EXPECT_FALSE (PreviousEnd == Entry.PhysicalStart && Previous.Type == Entry.Type &&
                    Previous.Attribute == Entry.Attribute)
        << "unmerged neighbours at " << Index;
    }
  }
  EXPECT_EQ (ArenaPages, kArenaSize / kPage);

  EFI_MEMORY_DESCRIPTOR Code = Covering (View, Low);
  EXPECT_EQ (Code.Type, (UINT32)EfiLoaderCode);
  EXPECT_EQ (Code.PhysicalStart, Low);
  // The allocations of 2 and 3 pages appear as one descriptor of 5 that starts at the lower one.
  EXPECT_EQ (Code.NumberOfPages, 5u);
  EFI_MEMORY_DESCRIPTOR Data = Covering (View, Runtime);
  EXPECT_EQ (Data.Type, (UINT32)EfiRuntimeServicesData);
  EXPECT_NE (Data.Attribute & EFI_MEMORY_RUNTIME, 0u);
  EXPECT_EQ (Covering (View, Low - 1).Type, (UINT32)EfiConventionalMemory);
  EFI_MEMORY_DESCRIPTOR Mmio = Covering (View, 0x1C0A0000);
  EXPECT_EQ (Mmio.Type, (UINT32)EfiMemoryMappedIO);
  EXPECT_EQ (Mmio.Attribute, EFI_MEMORY_UC | EFI_MEMORY_RUNTIME);
  EFI_MEMORY_DESCRIPTOR Rounded = Covering (View, 0x70000000);
  EXPECT_EQ (Rounded.Type, (UINT32)EfiBootServicesCode);
  EXPECT_EQ (Rounded.NumberOfPages, 2u);

  // A range is taken out again by its start address. Covering then finds no entry and returns its
  // marker type.
  MemoryRemoveRange (0x1C0A0000);
  EXPECT_EQ (Covering (ReadMap (), 0x1C0A0000).Type, 0xFFFFFFFFu);
}

TEST_F (MemoryTest, MapKeyChangesWithTheMap)
{
  UINTN Key = ReadMap ().Key;
  // Reading the map does not count as a change, or a caller could not get a key that is still good
  // afterwards.
  EXPECT_EQ (ReadMap ().Key, Key);

  EFI_PHYSICAL_ADDRESS Memory = 0;
  ASSERT_EQ (CoreAllocatePages (AllocateAnyPages, EfiBootServicesData, 1, &Memory), EFI_SUCCESS);
  UINTN AfterAllocate = ReadMap ().Key;
  EXPECT_NE (AfterAllocate, Key);
  ASSERT_EQ (CoreFreePages (Memory, 1), EFI_SUCCESS);
  UINTN AfterFree = ReadMap ().Key;
  EXPECT_NE (AfterFree, AfterAllocate);
  // After the free the map looks as it did at the start, yet the key is a third value. It follows
  // the changes and not the contents, so an old key does not become valid again.
  EXPECT_NE (AfterFree, Key);
  EXPECT_EQ (CoreFreePages (Memory, 1), EFI_NOT_FOUND);   // a failure changes nothing
  EXPECT_EQ (MemoryMapKey (), AfterFree);
  MemoryAddRange (0x18000000, 0x1000, EfiReservedMemoryType, 0);
  // Ranges added outside the arena are part of the map and change the key too.
  EXPECT_NE (MemoryMapKey (), AfterFree);
}

TEST_F (MemoryTest, RangeAccessibility)
{
  EFI_PHYSICAL_ADDRESS Memory = kArenaBase + 0x80000;
  ASSERT_EQ (CoreAllocatePages (AllocateAddress, EfiBootServicesData, 2, &Memory), EFI_SUCCESS);
  // The allocation follows directly on the first and has another type, so a range can cross from
  // one into the other.
  EFI_PHYSICAL_ADDRESS Next = Memory + 2 * kPage;
  ASSERT_EQ (CoreAllocatePages (AllocateAddress, EfiLoaderData, 1, &Next), EFI_SUCCESS);
  // The start and size are not page aligned on purpose. The memory map rounds such a range to
  // whole pages, but the accessibility check has to keep to its exact bytes.
  MemoryAddRange (0x18000010, 0x20, EfiLoaderCode, EFI_MEMORY_WB);
  MemoryAddRange (0x1C0A0000, 0x1000, EfiMemoryMappedIO, EFI_MEMORY_UC);

  // The second row starts 10 bytes in and ends exactly with the third page, and the third row is
  // one byte longer than the three pages. In the wrapping row the end comes out as 0x10, below the
  // start, so comparing ends alone would give a wrong answer.
  struct Case {
    UINT64 Address;
    UINT64 Size;
    bool   Expected;
  } const Cases[] = {
    { Memory,                 2 * kPage,  true },
    { Memory + 10,            3 * kPage - 10, true },   // across two allocations
    { Memory,                 3 * kPage + 1, false },   // one byte into free memory
    { Memory - 1,             2,          false },
    { kArenaBase,             1,          false },      // free
    { 0x18000010,             0x20,       true },
    { 0x18000000,             0x20,       false },      // registered exactly, not by page
    { 0x1C0A0000,             4,          false },      // a device window is not memory
    { 0xFFFFFFFFFFFFFFF0ULL,  0x20,       false },      // wraps
    { 0,                      0,          false },
  };
  for (const Case &Row : Cases) {
    EXPECT_EQ (MemoryRangeAccessible (Row.Address, Row.Size), Row.Expected)
      << std::hex << Row.Address << "+" << Row.Size;
  }
}

TEST_F (MemoryTest, LeaksAreListedForTheirImage)
{
  VOID *Pool = nullptr;
  EFI_PHYSICAL_ADDRESS Pages = 0;
  ASSERT_EQ (CoreAllocatePool (EfiLoaderData, 77, &Pool), EFI_SUCCESS);
  ASSERT_EQ (CoreAllocatePages (AllocateAnyPages, EfiLoaderData, 3, &Pages), EFI_SUCCESS);

  testing::internal::CaptureStderr ();
  // The count is of allocations, not pages: one pool block and one run of 3 pages make 2.
  EXPECT_EQ (MemoryReportLeaks (CurrentImage ()), 2u);
  std::string Log = testing::internal::GetCapturedStderr ();
  EXPECT_NE (Log.find ("77 bytes"), std::string::npos) << Log;
  EXPECT_NE (Log.find ("3 pages"), std::string::npos) << Log;
  // An invented handle owns nothing, so the list has to go by image and not show all live memory.
  EXPECT_EQ (MemoryReportLeaks ((EFI_HANDLE)0x4321), 0u);
  // Listed once: neither a second listing nor the one at exit repeats them.
  EXPECT_EQ (MemoryReportLeaks (CurrentImage ()), 0u);
  EXPECT_EQ (MemoryReportAllLeaks (), 0u);

  // Being listed does not free anything. Both allocations are still live and are given back
  // normally.
  EXPECT_EQ (CoreFreePool (Pool), EFI_SUCCESS);
  EXPECT_EQ (CoreFreePages (Pages, 3), EFI_SUCCESS);
  EXPECT_EQ (MemoryReportLeaks (CurrentImage ()), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F (MemoryTest, FreedPagesAreOffLimitsUnderTheSanitizer)
{
  EFI_PHYSICAL_ADDRESS Memory = 0;
  ASSERT_EQ (CoreAllocatePages (AllocateAnyPages, EfiBootServicesData, 2, &Memory), EFI_SUCCESS);
  ((volatile UINT8 *)Memory)[2 * kPage - 1] = 1;
  // Freeing the second page alone means that the first has to stay writable, which the next write
  // checks.
  ASSERT_EQ (CoreFreePages (Memory + kPage, 1), EFI_SUCCESS);
  ((volatile UINT8 *)Memory)[kPage - 1] = 1;   // the half still allocated
  // The write to the first freed byte is made in a child process, because the sanitizer ends the
  // process that does it.
  EXPECT_DEATH (((volatile UINT8 *)Memory)[kPage] = 1, "use-after-poison");
}
#endif

TEST_F (MemoryTest, TeardownGivesAFreshArena)
{
  VOID *Pool = nullptr;
  ASSERT_EQ (CoreAllocatePool (EfiBootServicesData, 100, &Pool), EFI_SUCCESS);
  // The block is still allocated here, so teardown has to cope with live memory. Setting up again
  // right after also leaves TearDown something to take down.
  MemoryTeardown ();
  MemoryInitialize ();
  // The pointer comes from the old arena. The new one must not know it, even though it may lie at
  // an address inside the arena.
  EXPECT_EQ (CoreFreePool (Pool), EFI_INVALID_PARAMETER);
  MapView View = ReadMap ();
  // One free descriptor that starts at kArenaBase shows that nothing of the old block is left in
  // the new map.
  ASSERT_EQ (View.Entries.size (), 1u);
  EXPECT_EQ (View.Entries[0].Type, (UINT32)EfiConventionalMemory);
  EXPECT_EQ (View.Entries[0].PhysicalStart, kArenaBase);
}

}  // namespace
