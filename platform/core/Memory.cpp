// Pages, pool and the memory map. Everything comes from one arena mapped at kArenaBase; the
// bookkeeping lives outside the arena, so a stray pointer handed to a service is looked up
// before anything behind it is read.
#include "Core.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HOSTFW_POISON(Address, Size)    ASAN_POISON_MEMORY_REGION ((void *)(Address), (Size))
#define HOSTFW_UNPOISON(Address, Size)  ASAN_UNPOISON_MEMORY_REGION ((void *)(Address), (Size))
#else
#define HOSTFW_POISON(Address, Size)    ((void)(Address), (void)(Size))
#define HOSTFW_UNPOISON(Address, Size)  ((void)(Address), (void)(Size))
#endif

namespace hostfw {
namespace {

constexpr UINT64 kPageSize     = 0x1000;
constexpr UINT64 kPageMask     = kPageSize - 1;
constexpr UINT64 kArenaEnd     = kArenaBase + kArenaSize;
constexpr UINT64 kArenaPages   = kArenaSize / kPageSize;
constexpr UINTN  kDescriptorSize = 48;   // larger than the record, as callers must expect
constexpr UINT64 kArenaAttributes = EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB;
constexpr UINT8  kFreedPoison  = 0xAF;
constexpr UINT64 kChunkPages   = 16;     // pool grows by 64 KiB chunks; larger blocks get their own
constexpr UINT64 kPoolAlign    = 16;

// GetMemoryMap copies a whole record into each 48-byte slot, so the slot must not be smaller, and
// a multiple of 8 keeps the 64-bit fields of the following slots aligned.
static_assert (kDescriptorSize >= sizeof (EFI_MEMORY_DESCRIPTOR) && kDescriptorSize % 8 == 0);

constexpr UINT32 kPoolLiveSignature  = SIGNATURE_32 ('p', 'l', 'h', 'd');
constexpr UINT32 kPoolFreedSignature = SIGNATURE_32 ('p', 'l', 'f', 'r');
constexpr UINT8  kPoolTail[8]        = { 'p', 'l', 't', 'l', 0x5A, 0xA5, 0x3C, 0xC3 };

// In front of every pool block, inside the arena.
struct POOL_HEADER {
  UINT32 Signature;
  UINT32 Type;
  UINT64 Size;
  UINT64 Owner;
  UINT64 Check;     // mixes the fields above and the block's address
};
// The data starts right behind the header, so a header size that is a multiple of kPoolAlign keeps
// the data as aligned as the block itself.
static_assert (sizeof (POOL_HEADER) == 32 && sizeof (POOL_HEADER) % kPoolAlign == 0);

// Bytes a block needs besides the caller's data: 32 for the header and 8 for the tail, 40 in all,
// before rounding to kPoolAlign.
constexpr UINT64 kPoolOverhead = sizeof (POOL_HEADER) + sizeof (kPoolTail);

// One allocation of pages, or what is left of it after a partial free. Ranges never overlap; arena
// pages without a range are free.
struct PageRange {
  UINT64     Pages;
  UINT32     Type;
  EFI_HANDLE Owner;
  bool       Pool;      // a pool chunk: not freeable with FreePages, not an image's leak
  // Order of allocation, drawn from the same counter as that of the pool blocks, so leaks of both
  // kinds can be sorted together.
  UINT64     Sequence;
  bool       Listed = false;   // already listed as a leak
};

// The record kept outside the arena. CoreFreePool compares the header in the arena with it, so an
// overwritten header is noticed and its values are not relied on.
struct PoolBlock {
  UINT64     Size;
  UINT32     Type;
  EFI_HANDLE Owner;
  UINT64     Sequence;
  UINT64     ChunkBase;
  UINT64     BlockSize;   // header, data, tail and padding
  bool       Listed = false;   // already listed as a leak
};

struct PoolChunk {
  UINT32                   Type;
  UINT64                   Size;
  // Sum of BlockSize over the live blocks. Size - Used is the total of the extents in Free, and
  // when Used falls to 0 the chunk is given back.
  UINT64                   Used;
  std::map<UINT64, UINT64> Free;   // start -> size, coalesced
  // No free extent is larger (an upper bound, exact after a failed walk): a request above it
  // skips the walk.
  UINT64                   LargestFree = ~0ull;
};

// A range outside the arena, kept as exact bytes. BuildMap rounds it to pages for the map;
// MemoryRangeAccessible does not.
struct AddedRange {
  UINT64 Size;
  UINT32 Type;
  UINT64 Attribute;
};

struct MemoryState {
  std::map<UINT64, PageRange>  Pages;    // by base; pool chunks included
  std::map<UINT64, PoolChunk>  Chunks;   // by base
  std::map<UINT64, PoolBlock>  Blocks;   // by data address
  std::map<UINT64, AddedRange> Added;    // by address as registered
  // Names of images whose leaks were listed as they ended: their blocks outlive the image, and
  // the listing at exit still names them.
  std::map<EFI_HANDLE, std::string> EndedImages;
  // Changes with each page range claimed or freed and each registered range added or removed. A
  // pool block carved from an existing chunk leaves it alone.
  UINT64                       MapKey   = 1;
  UINT64                       Sequence = 0;
};

// nullptr before the first use and after a teardown. The helpers below read it directly, so a
// service goes through State () first or checks for nullptr itself.
MemoryState *mMemory = nullptr;

struct MEMORY_TYPE_NAME {
  UINT32      Type;
  const char *Name;
};

constexpr MEMORY_TYPE_NAME mMemoryTypeNames[] = {
  { EfiReservedMemoryType,      "EfiReservedMemoryType" },
  { EfiLoaderCode,              "EfiLoaderCode" },
  { EfiLoaderData,              "EfiLoaderData" },
  { EfiBootServicesCode,        "EfiBootServicesCode" },
  { EfiBootServicesData,        "EfiBootServicesData" },
  { EfiRuntimeServicesCode,     "EfiRuntimeServicesCode" },
  { EfiRuntimeServicesData,     "EfiRuntimeServicesData" },
  { EfiConventionalMemory,      "EfiConventionalMemory" },
  { EfiUnusableMemory,          "EfiUnusableMemory" },
  { EfiACPIReclaimMemory,       "EfiACPIReclaimMemory" },
  { EfiACPIMemoryNVS,           "EfiACPIMemoryNVS" },
  { EfiMemoryMappedIO,          "EfiMemoryMappedIO" },
  { EfiMemoryMappedIOPortSpace, "EfiMemoryMappedIOPortSpace" },
  { EfiPalCode,                 "EfiPalCode" },
  { EfiPersistentMemory,        "EfiPersistentMemory" },
  { EfiUnacceptedMemoryType,    "EfiUnacceptedMemoryType" },
};

std::string MemoryTypeName (UINT32 Type)
{
  for (const MEMORY_TYPE_NAME &Entry : mMemoryTypeNames) {
    if (Entry.Type == Type) {
      return Entry.Name;
    }
  }
  char Text[32];
  snprintf (Text, sizeof (Text), "type 0x%08X", Type);
  return Text;
}

std::string OwnerName (EFI_HANDLE Owner)
{
  std::string Name = ImageName (Owner);
  if (!Name.empty ()) {
    return Name;
  }
  if (mMemory != nullptr) {
    auto Ended = mMemory->EndedImages.find (Owner);
    if (Ended != mMemory->EndedImages.end ()) {
      return Ended->second + " (unloaded)";
    }
  }
  char Text[48];
  snprintf (Text, sizeof (Text), Owner == nullptr ? "no image" : "image %p", Owner);
  return Text;
}

// Types a caller may allocate: the UEFI memory types except free memory and the kinds
// that only describe hardware, plus the OEM (0x70000000..) and OS (0x80000000..) ranges.
bool IsAllocatableType (UINT32 Type)
{
  if (Type >= EfiMaxMemoryType) {
    return Type >= 0x70000000u;
  }
  return Type != EfiConventionalMemory && Type != EfiPersistentMemory && Type != EfiUnacceptedMemoryType;
}

UINT64 RangeAttributes (UINT32 Type)
{
  if (Type == EfiRuntimeServicesCode || Type == EfiRuntimeServicesData) {
    return kArenaAttributes | EFI_MEMORY_RUNTIME;
  }
  return kArenaAttributes;
}

// The block's address is the seed, so a header copied from another block fails the check just as
// one with a changed field does. Check itself is left out of the mix.
UINT64 HeaderCheck (const POOL_HEADER &Header, UINT64 Address)
{
  UINT64 Value = 0x9E3779B97F4A7C15ULL ^ Address;
  for (UINT64 Part : { (UINT64)Header.Signature, (UINT64)Header.Type, Header.Size, Header.Owner }) {
    Value ^= Part;
    Value *= 0xBF58476D1CE4E5B9ULL;
    Value ^= Value >> 31;
  }
  return Value;
}

// Creates the arena on first use, so a service works even before MemoryInitialize was called.
MemoryState &State ()
{
  if (mMemory == nullptr) {
    MemoryInitialize ();
  }
  return *mMemory;
}

void MapChanged ()
{
  mMemory->MapKey++;
}

// ---- Page ranges ---------------------------------------------------------------------------

// The highest free run of Pages pages in the arena that ends at or below LimitEnd.
bool FindFreeTopDown (UINT64 Pages, UINT64 LimitEnd, UINT64 *Base)
{
  // Example in pages from kArenaBase, with an arena of 10 pages and ranges at 6-7 and at 9: for 2
  // pages the gap above 9 is empty, the gap at 8 holds only 1, and the gap below 6 gives pages
  // 4-5.
  MemoryState &M = *mMemory;
  UINT64 Size = Pages * kPageSize;
  UINT64 CursorEnd = std::min (LimitEnd, kArenaEnd);
  auto It = M.Pages.lower_bound (CursorEnd);
  for (;;) {
    UINT64 GapStart = kArenaBase;
    auto Previous = It;
    if (It != M.Pages.begin ()) {
      Previous = std::prev (It);
      UINT64 PreviousEnd = Previous->first + Previous->second.Pages * kPageSize;
      // Can only happen on the first lap; later CursorEnd is the start of a range, and ranges do
      // not overlap.
      if (PreviousEnd > CursorEnd) {       // straddles the limit
        CursorEnd = Previous->first;
        It = Previous;
        continue;
      }
      GapStart = PreviousEnd;
    }
    // A limit below the arena makes CursorEnd smaller than GapStart; the first test keeps the
    // unsigned difference from wrapping.
    if (CursorEnd >= GapStart && CursorEnd - GapStart >= Size) {
      *Base = CursorEnd - Size;
      return true;
    }
    if (It == M.Pages.begin ()) {
      return false;
    }
    CursorEnd = Previous->first;
    It = Previous;
  }
}

bool RangeIsFree (UINT64 Base, UINT64 Pages)
{
  MemoryState &M = *mMemory;
  // Comparing page counts by division avoids the overflow that Base + Pages * kPageSize could have
  // with a huge Pages.
  if (Base < kArenaBase || Base >= kArenaEnd || Pages > (kArenaEnd - Base) / kPageSize) {
    return false;
  }
  UINT64 End = Base + Pages * kPageSize;
  auto It = M.Pages.lower_bound (Base);
  // Two neighbours are enough, since ranges do not overlap: the first range at or above Base must
  // start at End or later, and the one before it must end at Base or earlier.
  if (It != M.Pages.end () && It->first < End) {
    return false;
  }
  if (It != M.Pages.begin ()) {
    auto Previous = std::prev (It);
    if (Previous->first + Previous->second.Pages * kPageSize > Base) {
      return false;
    }
  }
  return true;
}

void ClaimPages (UINT64 Base, UINT64 Pages, UINT32 Type, EFI_HANDLE Owner, bool Pool)
{
  MemoryState &M = *mMemory;
  M.Pages[Base] = PageRange { Pages, Type, Owner, Pool, ++M.Sequence };
  HOSTFW_UNPOISON (Base, Pages * kPageSize);
  MapChanged ();
}

// Only fills and poisons the memory; the callers take the range out of the tables. The fill comes
// first, as writing after HOSTFW_POISON would itself be reported under the sanitizer.
void ReleasePages (UINT64 Base, UINT64 Size)
{
  memset ((void *)Base, kFreedPoison, Size);
  HOSTFW_POISON (Base, Size);
}

// The page range containing Address, or end.
std::map<UINT64, PageRange>::iterator RangeContaining (UINT64 Address)
{
  MemoryState &M = *mMemory;
  // upper_bound gives the first range above Address, so the one before it is the only candidate. A
  // range of 2 pages at 0x5000 contains 0x6FFF but not 0x7000.
  auto It = M.Pages.upper_bound (Address);
  if (It == M.Pages.begin ()) {
    return M.Pages.end ();
  }
  --It;
  if (Address - It->first < It->second.Pages * kPageSize) {
    return It;
  }
  return M.Pages.end ();
}

// ---- Pool ----------------------------------------------------------------------------------

bool CarveFromChunk (PoolChunk &Chunk, UINT64 BlockSize, UINT64 *Start)
{
  // The free total may be large enough while no single extent is, which LargestFree or the walk
  // below finds out.
  if (Chunk.Size - Chunk.Used < BlockSize || Chunk.LargestFree < BlockSize) {
    return false;
  }
  UINT64 Largest = 0;
  for (auto It = Chunk.Free.begin (); It != Chunk.Free.end (); ++It) {
    Largest = std::max (Largest, It->second);
    if (It->second >= BlockSize) {
      UINT64 ExtentStart = It->first;
      UINT64 Remainder   = It->second - BlockSize;
      // First fit, taken from the start of the extent: 0x60 bytes out of 0x400 at 0x10000 give the
      // block 0x10000 and leave 0x3A0 at 0x10060. LargestFree stays as it was and remains an upper
      // bound.
      Chunk.Free.erase (It);
      if (Remainder != 0) {
        Chunk.Free[ExtentStart + BlockSize] = Remainder;
      }
      Chunk.Used += BlockSize;
      *Start = ExtentStart;
      return true;
    }
  }
  // The walk saw each extent and none fits, so the exact maximum is known; smaller requests are
  // still tried.
  Chunk.LargestFree = Largest;
  return false;
}

// Merges the extent with free neighbours on both sides, so that no two extents touch. With 0x20
// bytes free at 0x100 and 0x40 at 0x160, returning 0x40 at 0x120 leaves one extent of 0xA0 at
// 0x100. Chunk.Used is left to the caller.
void ReturnToChunk (PoolChunk &Chunk, UINT64 Start, UINT64 Size)
{
  auto Next = Chunk.Free.lower_bound (Start);
  if (Next != Chunk.Free.end () && Start + Size == Next->first) {
    Size += Next->second;
    Next = Chunk.Free.erase (Next);
  }
  if (Next != Chunk.Free.begin ()) {
    auto Previous = std::prev (Next);
    if (Previous->first + Previous->second == Start) {
      Previous->second += Size;
      Chunk.LargestFree = std::max (Chunk.LargestFree, Previous->second);
      return;
    }
  }
  Chunk.Free[Start] = Size;
  Chunk.LargestFree = std::max (Chunk.LargestFree, Size);
}

// Why Address is not a live pool block, for the misuse report.
std::string DescribeNonBlock (UINT64 Address)
{
  MemoryState &M = *mMemory;
  if (Address == 0) {
    return "a NULL pointer";
  }
  // The block just below Address, or the one whose header Address points into.
  auto It = M.Blocks.upper_bound (Address);
  for (auto Candidate : { It, It == M.Blocks.begin () ? M.Blocks.end () : std::prev (It) }) {
    if (Candidate == M.Blocks.end ()) {
      continue;
    }
    UINT64 BlockStart = Candidate->first - sizeof (POOL_HEADER);
    if (Address >= BlockStart && Address < BlockStart + Candidate->second.BlockSize) {
      char Text[160];
      snprintf (Text, sizeof (Text), "a pointer into the %llu-byte pool block at 0x%llx (allocated by %s)",
                (unsigned long long)Candidate->second.Size, (unsigned long long)Candidate->first,
                OwnerName (Candidate->second.Owner).c_str ());
      return Text;
    }
  }
  if (Address < kArenaBase || Address >= kArenaEnd) {
    return "not pool memory";
  }
  auto Range = RangeContaining (Address);
  if (Range == M.Pages.end ()) {
    return "free memory";
  }
  if (!Range->second.Pool) {
    return "memory from AllocatePages, not pool";
  }
  // Inside a pool chunk, so the header position is mapped and not poisoned.
  UINT64 HeaderAddress = Address - sizeof (POOL_HEADER);
  if (HeaderAddress >= Range->first && HeaderAddress % kPoolAlign == 0) {
    POOL_HEADER Header;
    memcpy (&Header, (const void *)HeaderAddress, sizeof (Header));
    // Recognised only while the old header is intact. If the free emptied its chunk, the pages are
    // gone as well and the answer above is "free memory", unless they were allocated again.
    if (Header.Signature == kPoolFreedSignature) {
      return "a pool block that was already freed";
    }
  }
  return "not a pool block";
}

EFI_STATUS AllocatePagesFor (EFI_ALLOCATE_TYPE Type, UINT32 MemoryType, UINT64 Pages, UINT64 *Address,
                             EFI_HANDLE Owner, bool Pool)
{
  UINT64 Base = 0;
  switch (Type) {
    case AllocateAnyPages:
    case AllocateMaxAddress: {
      UINT64 LimitEnd = kArenaEnd;
      // The address names the last byte allowed: 0x12345FFF gives the limit 0x12346000, 0x12345678
      // gives 0x12345000. The test against kArenaEnd - 1 also keeps *Address + 1 from overflowing.
      if (Type == AllocateMaxAddress && *Address < kArenaEnd - 1) {
        LimitEnd = (*Address + 1) & ~kPageMask;
      }
      if (Pages > kArenaPages || !FindFreeTopDown (Pages, LimitEnd, &Base)) {
        return EFI_OUT_OF_RESOURCES;
      }
      break;
    }
    case AllocateAddress:
      Base = *Address;
      if ((Base & kPageMask) != 0 || !RangeIsFree (Base, Pages)) {
        return EFI_NOT_FOUND;
      }
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  ClaimPages (Base, Pages, MemoryType, Owner, Pool);
  *Address = Base;
  return EFI_SUCCESS;
}

void FreeChunk (UINT64 Base)
{
  MemoryState &M = *mMemory;
  auto It = M.Chunks.find (Base);
  ReleasePages (Base, It->second.Size);
  M.Chunks.erase (It);
  M.Pages.erase (Base);
  MapChanged ();
}

struct MapEntry {
  UINT64 Start;
  UINT64 End;
  UINT32 Type;
  UINT64 Attribute;
};

// Builds the map from three sources: the ranges in use, the gaps between them as conventional
// memory, and the registered ranges. The arena alone gives at least one entry, so the map is never
// empty.
std::vector<MapEntry> BuildMap ()
{
  MemoryState &M = *mMemory;
  std::vector<MapEntry> Entries;
  UINT64 Cursor = kArenaBase;
  for (const auto &[Base, Range] : M.Pages) {
    if (Base > Cursor) {
      Entries.push_back ({ Cursor, Base, EfiConventionalMemory, kArenaAttributes });
    }
    Entries.push_back ({ Base, Base + Range.Pages * kPageSize, Range.Type, RangeAttributes (Range.Type) });
    Cursor = Base + Range.Pages * kPageSize;
  }
  if (Cursor < kArenaEnd) {
    Entries.push_back ({ Cursor, kArenaEnd, EfiConventionalMemory, kArenaAttributes });
  }
  for (const auto &[Address, Range] : M.Added) {
    UINT64 Start = Address & ~kPageMask;
    UINT64 End   = Address + Range.Size;
    // The end is rounded up, except in the last page of the address space, where rounding up would
    // wrap to 0 and it is rounded down. A range of 0x20 bytes at 0xFED00010 becomes 0xFED00000 to
    // 0xFED01000.
    End = End > MAX_UINT64 - kPageMask ? (MAX_UINT64 & ~kPageMask) : ((End + kPageMask) & ~kPageMask);
    if (End > Start) {
      Entries.push_back ({ Start, End, Range.Type, Range.Attribute });
    }
  }
  std::sort (Entries.begin (), Entries.end (),
             [] (const MapEntry &A, const MapEntry &B) { return A.Start < B.Start; });

  // Page rounding of registered ranges may overlap a neighbour: the earlier entry keeps the page.
  std::vector<MapEntry> Merged;
  for (MapEntry Entry : Entries) {
    if (!Merged.empty ()) {
      MapEntry &Last = Merged.back ();
      // After 0x1000-0x3000, an entry 0x2000-0x5000 is cut to start at 0x3000, and an entry
      // 0x2000-0x3000 disappears.
      if (Entry.Start < Last.End) {
        Entry.Start = Last.End;
        if (Entry.Start >= Entry.End) {
          continue;
        }
      }
      // Touching entries of equal type and attributes become one, so the map does not show where
      // one allocation ends and the next begins.
      if (Entry.Start == Last.End && Entry.Type == Last.Type && Entry.Attribute == Last.Attribute) {
        Last.End = Entry.End;
        continue;
      }
    }
    Merged.push_back (Entry);
  }
  return Merged;
}

// Label: "leak" for an image that ended, "in use at exit" for the memory of an image still loaded
// when the machine ends (a resident driver's records are no leak).
size_t ReportLeaksOf (EFI_HANDLE Image, const char *Label = "leak")
{
  MemoryState &M = *mMemory;
  struct Leak {
    UINT64      Sequence;
    std::string Text;
  };
  std::vector<Leak> Leaks;
  std::string Name = OwnerName (Image);
  char Text[256];
  // A leak is listed once: the listing at exit leaves out what an image's unload listed.
  for (auto &[Address, Block] : M.Blocks) {
    if (Block.Owner == Image && !Block.Listed) {
      Block.Listed = true;
      snprintf (Text, sizeof (Text), "%s: %s: pool 0x%llx, %llu bytes, %s", Label, Name.c_str (),
                (unsigned long long)Address, (unsigned long long)Block.Size, MemoryTypeName (Block.Type).c_str ());
      Leaks.push_back ({ Block.Sequence, Text });
    }
  }
  for (auto &[Base, Range] : M.Pages) {
    if (!Range.Pool && Range.Owner == Image && !Range.Listed) {
      Range.Listed = true;
      snprintf (Text, sizeof (Text), "%s: %s: pages 0x%llx, %llu pages, %s", Label, Name.c_str (),
                (unsigned long long)Base, (unsigned long long)Range.Pages, MemoryTypeName (Range.Type).c_str ());
      Leaks.push_back ({ Range.Sequence, Text });
    }
  }
  std::sort (Leaks.begin (), Leaks.end (), [] (const Leak &A, const Leak &B) { return A.Sequence < B.Sequence; });
  for (const Leak &Entry : Leaks) {
    DebugLog ("%s", Entry.Text.c_str ());
  }
  return Leaks.size ();
}

}  // namespace

// ---- Lifetime --------------------------------------------------------------------------------

void MemoryInitialize ()
{
  if (mMemory != nullptr) {
    MemoryTeardown ();
  }
  void *Arena = mmap ((void *)kArenaBase, kArenaSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (Arena == MAP_FAILED || Arena != (void *)kArenaBase) {
    int Error = errno;
    if (Arena != MAP_FAILED) {
      munmap (Arena, kArenaSize);   // an old kernel took the address as a hint only
    }
    Fatal ("cannot map the memory arena at 0x%llx (%llu MiB): %s", (unsigned long long)kArenaBase,
           (unsigned long long)(kArenaSize >> 20), strerror (Error != 0 ? Error : EEXIST));
  }
  HOSTFW_POISON (kArenaBase, kArenaSize);
  mMemory = new MemoryState ();
}

void MemoryTeardown ()
{
  if (mMemory == nullptr) {
    return;
  }
  // Lifted before the unmap, so that memory mapped here later is not still marked as poisoned.
  HOSTFW_UNPOISON (kArenaBase, kArenaSize);
  munmap ((void *)kArenaBase, kArenaSize);
  delete mMemory;
  mMemory = nullptr;
}

// ---- Pages -----------------------------------------------------------------------------------

EFI_STATUS EFIAPI CoreAllocatePages (EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                     EFI_PHYSICAL_ADDRESS *Memory)
{
  if ((UINT32)Type >= MaxAllocateType || !IsAllocatableType ((UINT32)MemoryType) || Memory == nullptr ||
      Pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  State ();
  // A copy, so *Memory changes on success only. For AllocateAnyPages the value read is ignored.
  UINT64 Address = *Memory;
  EFI_STATUS Status = AllocatePagesFor (Type, (UINT32)MemoryType, Pages, &Address, CurrentImage (), false);
  if (Status == EFI_SUCCESS) {
    *Memory = Address;
  }
  return Status;
}

EFI_STATUS EFIAPI CoreFreePages (EFI_PHYSICAL_ADDRESS Memory, UINTN Pages)
{
  MemoryState &M = State ();
  if ((Memory & kPageMask) != 0 || Pages == 0 || Pages > kArenaPages) {
    Misuse ("FreePages (0x%llx, %llu): %s", (unsigned long long)Memory, (unsigned long long)Pages,
            (Memory & kPageMask) != 0 ? "the address is not page aligned" : "invalid number of pages");
    return EFI_INVALID_PARAMETER;
  }

  // The range must be covered, without a hole, by ranges from AllocatePages; a part of an
  // allocation may be freed (aligned allocation frees the slack around what it keeps).
  UINT64 End = Memory + Pages * kPageSize;
  const char *Problem = nullptr;
  // A very high Memory could make End wrap to a small value, but Memory >= kArenaEnd has then
  // already refused it.
  if (Memory < kArenaBase || Memory >= kArenaEnd || End > kArenaEnd) {
    Problem = "not arena memory";
  } else {
    // A first pass that changes nothing: a bad page anywhere in the range refuses the whole
    // request, so a failing call frees no part of it.
    UINT64 Cursor = Memory;
    auto It = RangeContaining (Memory);
    while (Problem == nullptr && Cursor < End) {
      if (It == M.Pages.end () || It->first > Cursor) {
        Problem = "pages not allocated";
      } else if (It->second.Pool) {
        Problem = "pages belong to pool";
      } else {
        Cursor = It->first + It->second.Pages * kPageSize;
        ++It;
      }
    }
  }
  if (Problem != nullptr) {
    Misuse ("FreePages (0x%llx, %llu): %s", (unsigned long long)Memory, (unsigned long long)Pages, Problem);
    return EFI_NOT_FOUND;
  }

  auto It = RangeContaining (Memory);
  while (It != M.Pages.end () && It->first < End) {
    UINT64    Base     = It->first;
    PageRange Range    = It->second;
    UINT64    RangeEnd = Base + Range.Pages * kPageSize;
    It = M.Pages.erase (It);
    // Freeing pages 2-3 of an allocation of pages 0-7 leaves a head of pages 0-1 and a tail of
    // pages 4-7. Both are copies, so they keep the owner, type and sequence of the original.
    if (Base < Memory) {
      PageRange Head = Range;
      Head.Pages = (Memory - Base) / kPageSize;
      M.Pages[Base] = Head;
    }
    if (RangeEnd > End) {
      PageRange Tail = Range;
      Tail.Pages = (RangeEnd - End) / kPageSize;
      It = M.Pages.emplace (End, Tail).first;
      break;
    }
  }
  ReleasePages (Memory, End - Memory);
  MapChanged ();
  return EFI_SUCCESS;
}

// ---- Pool ------------------------------------------------------------------------------------

EFI_STATUS EFIAPI CoreAllocatePool (EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer)
{
  if (!IsAllocatableType ((UINT32)PoolType) || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MemoryState &M = State ();
  // Keeps the rounding below from overflowing for a huge Size.
  if (Size > kArenaSize) {
    return EFI_OUT_OF_RESOURCES;
  }
  // 100 bytes need 140 with the overhead and round up to 144; a request of 0 bytes still takes 48
  // and so gets an address of its own.
  UINT64 BlockSize = (Size + kPoolOverhead + kPoolAlign - 1) & ~(kPoolAlign - 1);

  UINT64 BlockStart = 0;
  UINT64 ChunkBase  = 0;
  bool   Found      = false;
  for (auto &[Base, Chunk] : M.Chunks) {
    if (Chunk.Type == (UINT32)PoolType && CarveFromChunk (Chunk, BlockSize, &BlockStart)) {
      ChunkBase = Base;
      Found = true;
      break;
    }
  }
  if (!Found) {
    UINT64 Pages = (BlockSize + kPageMask) / kPageSize;
    // Blocks up to 16 KiB open a 16-page chunk that later requests of the same type can share. A
    // larger one gets just the pages it needs: a block of 20000 bytes gets 5.
    if (Pages < kChunkPages && BlockSize <= kChunkPages * kPageSize / 4) {
      Pages = kChunkPages;
    }
    UINT64 Base = 0;
    if (AllocatePagesFor (AllocateAnyPages, (UINT32)PoolType, Pages, &Base, nullptr, true) != EFI_SUCCESS) {
      return EFI_OUT_OF_RESOURCES;
    }
    PoolChunk &Chunk = M.Chunks[Base];
    Chunk.Type = (UINT32)PoolType;
    Chunk.Size = Pages * kPageSize;
    Chunk.Used = 0;
    Chunk.Free[Base] = Chunk.Size;
    // Cannot fail: the chunk is new, has one extent and was sized for BlockSize.
    CarveFromChunk (Chunk, BlockSize, &BlockStart);
    ChunkBase = Base;
  }

  EFI_HANDLE Owner = CurrentImage ();
  POOL_HEADER Header = { kPoolLiveSignature, (UINT32)PoolType, Size, (UINT64)(UINTN)Owner, 0 };
  Header.Check = HeaderCheck (Header, BlockStart);
  memcpy ((void *)BlockStart, &Header, sizeof (Header));
  UINT64 Data = BlockStart + sizeof (POOL_HEADER);
  // The tail directly follows the requested size, before any padding, so even the first byte
  // written past the end lands in it.
  memcpy ((void *)(Data + Size), kPoolTail, sizeof (kPoolTail));
  M.Blocks[Data] = PoolBlock { Size, (UINT32)PoolType, Owner, ++M.Sequence, ChunkBase, BlockSize };
  *Buffer = (VOID *)Data;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreFreePool (VOID *Buffer)
{
  MemoryState &M = State ();
  UINT64 Data = (UINT64)(UINTN)Buffer;
  // Looked up in the table before the arena is touched, so a foreign pointer ends as a misuse
  // report and not as a fault.
  auto It = M.Blocks.find (Data);
  if (It == M.Blocks.end ()) {
    Misuse ("FreePool (%p): %s", Buffer, DescribeNonBlock (Data).c_str ());
    return EFI_INVALID_PARAMETER;
  }

  const PoolBlock &Block = It->second;
  UINT64 BlockStart = Data - sizeof (POOL_HEADER);
  POOL_HEADER Header;
  memcpy (&Header, (const void *)BlockStart, sizeof (Header));
  if (Header.Signature != kPoolLiveSignature || Header.Size != Block.Size || Header.Type != Block.Type ||
      Header.Owner != (UINT64)(UINTN)Block.Owner || Header.Check != HeaderCheck (Header, BlockStart)) {
    Fatal ("FreePool (%p): the pool header was overwritten (a %llu-byte block allocated by %s)", Buffer,
           (unsigned long long)Block.Size, OwnerName (Block.Owner).c_str ());
  }
  if (memcmp ((const void *)(Data + Block.Size), kPoolTail, sizeof (kPoolTail)) != 0) {
    Fatal ("FreePool (%p): written past the end of a %llu-byte pool block allocated by %s", Buffer,
           (unsigned long long)Block.Size, OwnerName (Block.Owner).c_str ());
  }

  // The header keeps the freed signature so a second free can be told apart; the rest is poison.
  Header.Signature = kPoolFreedSignature;
  // Check is not recomputed, so the freed header no longer agrees with HeaderCheck;
  // DescribeNonBlock goes by the signature alone.
  memcpy ((void *)BlockStart, &Header, sizeof (Header));
  memset ((void *)Data, kFreedPoison, Block.BlockSize - sizeof (POOL_HEADER));

  // Copied out, since Block refers into the table entry that is about to be erased.
  UINT64 ChunkBase = Block.ChunkBase;
  UINT64 BlockSize = Block.BlockSize;
  M.Blocks.erase (It);
  PoolChunk &Chunk = M.Chunks.at (ChunkBase);
  ReturnToChunk (Chunk, BlockStart, BlockSize);
  Chunk.Used -= BlockSize;
  // Chunk must not be used after this: FreeChunk erases the record it refers to.
  if (Chunk.Used == 0) {
    FreeChunk (ChunkBase);
  }
  return EFI_SUCCESS;
}

// ---- Memory map ------------------------------------------------------------------------------

EFI_STATUS EFIAPI CoreGetMemoryMap (UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                                    UINTN *DescriptorSize, UINT32 *DescriptorVersion)
{
  if (MemoryMapSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MemoryState &M = State ();
  std::vector<MapEntry> Entries = BuildMap ();
  UINTN Needed = Entries.size () * kDescriptorSize;
  if (DescriptorSize != nullptr) {
    *DescriptorSize = kDescriptorSize;
  }
  if (DescriptorVersion != nullptr) {
    *DescriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  }
  // Tested before MemoryMap is, so a call with size 0 and no buffer returns the size needed. The
  // descriptor size and version are set by then, the map key only on success.
  if (*MemoryMapSize < Needed) {
    *MemoryMapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (MemoryMap == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Out = (UINT8 *)MemoryMap;
  for (const MapEntry &Entry : Entries) {
    // Zeroed so that the bytes behind the record are 0. Callers have to step by *DescriptorSize
    // and not by the size of the structure.
    UINT8 Descriptor[kDescriptorSize] = {};
    EFI_MEMORY_DESCRIPTOR Record = {};
    Record.Type          = Entry.Type;
    Record.PhysicalStart = Entry.Start;
    Record.VirtualStart  = 0;
    Record.NumberOfPages = (Entry.End - Entry.Start) / kPageSize;
    Record.Attribute     = Entry.Attribute;
    memcpy (Descriptor, &Record, sizeof (Record));
    memcpy (Out, Descriptor, kDescriptorSize);
    Out += kDescriptorSize;
  }
  *MemoryMapSize = Needed;
  if (MapKey != nullptr) {
    *MapKey = M.MapKey;
  }
  return EFI_SUCCESS;
}

UINTN MemoryMapKey ()
{
  return State ().MapKey;
}

void MemoryAddRange (UINT64 Address, UINT64 Size, EFI_MEMORY_TYPE Type, UINT64 Attribute)
{
  MemoryState &M = State ();
  // A sum that wraps is refused, which includes a range ending exactly at the top of the address
  // space, where the sum is 0.
  if (Size == 0 || Address + Size < Address) {
    return;
  }
  if (Address < kArenaEnd && Address + Size > kArenaBase) {
    DebugLog ("memory range 0x%llx+0x%llx overlaps the arena; not added", (unsigned long long)Address,
              (unsigned long long)Size);
    return;
  }
  M.Added[Address] = AddedRange { Size, (UINT32)Type, Attribute };
  MapChanged ();
}

void MemoryRemoveRange (UINT64 Address)
{
  MemoryState &M = State ();
  // Address must be the start as registered; another address inside the range removes nothing.
  if (M.Added.erase (Address) != 0) {
    MapChanged ();
  }
}

bool MemoryRangeAccessible (UINT64 Address, UINT64 Size)
{
  if (mMemory == nullptr) {
    return false;
  }
  MemoryState &M = *mMemory;
  // An empty range is checked like one byte, so its address must still lie in memory.
  if (Size == 0) {
    Size = 1;
  }
  if (Address + Size < Address) {
    return false;
  }
  UINT64 End    = Address + Size;
  UINT64 Cursor = Address;
  // Walks from range to range, since the bytes may span several adjacent ones; the first gap ends
  // it. Pool chunks count as a whole, free parts included.
  while (Cursor < End) {
    UINT64 Next = Cursor;
    auto Range = RangeContaining (Cursor);
    if (Range != M.Pages.end ()) {
      Next = Range->first + Range->second.Pages * kPageSize;
    } else {
      // Registered ranges are checked by their exact bytes; device windows are not memory.
      auto It = M.Added.upper_bound (Cursor);
      // Registered ranges may overlap, so lower ones are tried too. With 0x100 bytes at 0x1000 and
      // 0x10 at 0x1080, address 0x10A0 is missed by the nearer range and found in the other.
      while (It != M.Added.begin ()) {
        --It;
        const AddedRange &Added = It->second;
        if (Cursor - It->first < Added.Size && Added.Type != EfiMemoryMappedIO &&
            Added.Type != EfiMemoryMappedIOPortSpace) {
          Next = It->first + Added.Size;
          break;
        }
      }
    }
    if (Next <= Cursor) {
      return false;
    }
    Cursor = Next;
  }
  return true;
}

// ---- Leaks -----------------------------------------------------------------------------------

size_t MemoryReportLeaks (EFI_HANDLE Image)
{
  if (mMemory == nullptr) {
    return 0;
  }
  std::string Name = ImageName (Image);
  if (!Name.empty ()) {
    // Noted while the image still has a name, for later listings by OwnerName and so that
    // MemoryReportAllLeaks can tell that it ended.
    mMemory->EndedImages[Image] = Name;
  }
  return ReportLeaksOf (Image);
}

size_t MemoryReportAllLeaks ()
{
  if (mMemory == nullptr) {
    return 0;
  }
  MemoryState &M = *mMemory;
  // Owners in the order of their first live allocation; hostfw's own memory lives as long as
  // the machine and is not a leak.
  std::map<EFI_HANDLE, UINT64> FirstOf;
  auto Note = [&] (EFI_HANDLE Owner, UINT64 Sequence) {
    if (Owner != FirmwareImage ()) {
      auto [It, Inserted] = FirstOf.emplace (Owner, Sequence);
      It->second = std::min (It->second, Sequence);
    }
  };
  for (const auto &[Address, Block] : M.Blocks) {
    Note (Block.Owner, Block.Sequence);
  }
  for (const auto &[Base, Range] : M.Pages) {
    if (!Range.Pool) {
      Note (Range.Owner, Range.Sequence);
    }
  }
  std::map<UINT64, EFI_HANDLE> FirstSequence;
  for (const auto &[Owner, Sequence] : FirstOf) {
    // Different owners cannot collide here, since each allocation draws a new number; the parts of
    // a split page range share one, but they share their owner too.
    FirstSequence[Sequence] = Owner;
  }
  size_t Count = 0;
  for (const auto &[Sequence, Owner] : FirstSequence) {
    const bool Ended = M.EndedImages.count (Owner) != 0 || ImageName (Owner).empty ();
    // An image still loaded is reported only with Verbose. Items already listed at its unload are
    // skipped by ReportLeaksOf and not counted again.
    if (Ended || MachineOptions ().Verbose) {
      Count += ReportLeaksOf (Owner, Ended ? "leak" : "in use at exit");
    }
  }
  return Count;
}

}  // namespace hostfw
